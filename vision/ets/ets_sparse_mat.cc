#include "vision/ets/ets_sparse_mat.h"

#include <cmath>

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/ets/ets_float_alt.h"
#include "vision/ets/ets_float_mat.h"
#include "vision/ets/ets_library.h"
#include "vision/ets/ets_map_records.h"

namespace {

constexpr int32 floatMatIndex = 17;
constexpr int32 floatAltIndex = 27;
constexpr int32 sparseMatIndex = 36;
constexpr int32 sparseAltIndex = 37;
// An element counts when it reaches this fraction of the row's root mean square.
constexpr double significance = 1e-5;

template <class T>
const T* kindOf(const ebs_Object& objectA, int32 indexA) {
  return objectA.isKindOf(ets_cid(indexA)) ? dynamic_cast<const T*>(&objectA) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- ets_SparseMat

ets_SparseMat::ets_SparseMat(const ets_SparseMat& matA) : ert_RefCounter(), ets_VectorMap() {
  *this = matA;
}

ets_SparseMat& ets_SparseMat::operator=(const ets_SparseMat& matA) {
  if (&matA == this) return *this;
  widthE = matA.widthE;
  heightE = matA.heightE;
  vecArrE = matA.vecArrE;
  offsArrE = matA.offsArrE;
  return *this;
}

ebs_Object& ets_SparseMat::operator=(const ebs_Object& objectA) {
  if (const auto* mat = kindOf<ets_SparseMat>(objectA, sparseMatIndex)) return *this = *mat;
  if (const auto* dense = kindOf<ets_FloatMat>(objectA, floatMatIndex)) {
    const int32 height = dense->height();
    size(dense->width(), height);
    for (int32 i = 0; i < height; ++i) row(i, (*dense)[i]);
    return *this;
  }
  ebs_throwCannotConvert("ets_SparseMat", objectA, true);
}

const ebs_ClassId& ets_SparseMat::classId() const { return ets_cid(sparseMatIndex); }

esm_OutStream& ets_SparseMat::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ets_writeRowsBody(outA, widthE, heightE, vecArrE, offsArrE);
  return outA;
}

esm_InStream& ets_SparseMat::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ets_SparseMat>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ets_readRowsBody(inA, classId(), widthE, heightE, vecArrE, offsArrE);
    try {
      checkRows("esm_InStream& ets_SparseMat::read( esm_InStream& inA )");
    } catch (...) {
      free();
      throw;
    }
    return inA;
  });
}

void ets_SparseMat::free() {
  widthE = 0;
  heightE = 0;
  vecArrE.free();
  offsArrE.free();
}

ets_VectorMap& ets_SparseMat::operator=(const ets_VectorMap& mapA) {
  *this = static_cast<const ebs_Object&>(mapA);
  return *this;
}

const ets_VectorMap& ets_SparseMat::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  static constexpr const char* signature =
      "const ets_VectorMap& ets_SparseMat::map( const ets_FloatVec& inVecA, ets_FloatVec& "
      "outVecA ) const";
  if (inVecA.size() != widthE) throw ert_Error("%s:\ninVecA has wrong size", signature);
  checkRows(signature);
  ets_FloatVec out;
  out.size(heightE);
  for (int32 i = 0; i < heightE; ++i) {
    const ets_FloatVec& span = vecArrE[i];
    out[i] = ebs_dotProduct(span.arrPtrE, inVecA.arrPtrE + offsArrE[i], span.size());
  }
  outVecA = out;
  return *this;
}

void ets_SparseMat::size(int32 widthA, int32 heightA) {
  widthE = widthA;
  heightE = heightA;
  vecArrE.size(heightA);
  for (int32 i = 0; i < heightA; ++i) vecArrE[i].size(0);
  offsArrE.size(heightA);
  offsArrE.fill(0);
}

void ets_SparseMat::row(int32 indexA, const ets_FloatVec& vecA) {
  static constexpr const char* signature =
      "ets_FloatVec ets_SparseMat::row( int32 indexA, const ets_FloatVec& vecA )";
  if (indexA < 0 || indexA >= heightE || indexA >= vecArrE.size() || indexA >= offsArrE.size()) {
    throw ert_Error("%s:\nindexA is out of range", signature);
  }
  if (vecA.size() != widthE) throw ert_Error("%s:\nvecA has wrong size", signature);
  const int32 n = vecA.size();
  const float norm = std::sqrt(ebs_dotProduct(vecA.arrPtrE, vecA.arrPtrE, n));
  const float s = norm == 0 ? 0.0f : std::sqrt(static_cast<float>(n)) / norm;
  int32 first = n, last = -1;
  for (int32 i = 0; i < n; ++i) {
    if (std::fabs(static_cast<double>(s) * vecA[i]) >= significance) {
      if (first == n) first = i;
      last = i;
    }
  }
  offsArrE[indexA] = first;
  vecArrE[indexA] = vecA.subVec(last - first + 1, first);
}

ets_FloatVec ets_SparseMat::row(int32 indexA) const {
  static constexpr const char* signature = "ets_FloatVec ets_SparseMat::row( int32 indexA ) const";
  if (indexA < 0 || indexA >= heightE || indexA >= vecArrE.size() || indexA >= offsArrE.size()) {
    throw ert_RangeError("%s:\nindexA is out of range", signature);
  }
  const ets_FloatVec& span = vecArrE[indexA];
  const int32 offset = offsArrE[indexA];
  if (offset < 0 || static_cast<int64>(offset) + span.size() > widthE) {
    throw ert_Error("%s:\nrow %i spans [%i, %i + %i), outside the width %i", signature, indexA,
                    offset, offset, span.size(), widthE);
  }
  ets_FloatVec dense;
  dense.size(widthE);
  dense.fill(0);
  for (int32 j = 0; j < span.size(); ++j) dense[offset + j] = span[j];
  return dense;
}

void ets_SparseMat::checkRows(const char* signatureA) const {
  ets_checkSpans(signatureA, widthE, heightE, vecArrE.size(), offsArrE,
                 [this](int32 iA) { return vecArrE[iA].size(); });
}

// ---------------------------------------------------------------- ets_SparseAlt

ets_SparseAlt::ets_SparseAlt(const ets_SparseAlt& altA) : ert_RefCounter(), ets_VectorMap() {
  *this = altA;
}

ets_SparseAlt& ets_SparseAlt::operator=(const ets_SparseAlt& altA) {
  if (&altA == this) return *this;
  mat = altA.mat;
  vec = altA.vec;
  return *this;
}

ebs_Object& ets_SparseAlt::operator=(const ebs_Object& objectA) {
  if (const auto* alt = kindOf<ets_SparseAlt>(objectA, sparseAltIndex)) return *this = *alt;
  if (const auto* dense = kindOf<ets_FloatAlt>(objectA, floatAltIndex)) {
    vec = dense->vec;
    mat = static_cast<const ebs_Object&>(dense->mat);
    return *this;
  }
  ebs_throwCannotConvert("ets_SparseAlt", objectA, true);
}

const ebs_ClassId& ets_SparseAlt::classId() const { return ets_cid(sparseAltIndex); }

esm_OutStream& ets_SparseAlt::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ets_writeAltBody(outA, mat, vec);
  return outA;
}

esm_InStream& ets_SparseAlt::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ets_SparseAlt>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ets_readAltBody(inA, classId(), mat, vec);
    return inA;
  });
}

void ets_SparseAlt::free() {
  vec.free();
  mat.free();
}

ets_VectorMap& ets_SparseAlt::operator=(const ets_VectorMap& mapA) {
  *this = static_cast<const ebs_Object&>(mapA);
  return *this;
}

const ets_VectorMap& ets_SparseAlt::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  outVecA = vec + mat.map(inVecA);
  return *this;
}
