/*
 * Applies matrices whose rows are packed, quantised column spans, and affine maps built on them.
 * Row i covers the columns from offsArrE[i] on, so an output element is one dot product of that
 * row with the input from that column. The rows are stored as general objects beside public size
 * and offset fields, so checkRows runs after a record is read and again before map and convertTo,
 * whose loops use rowPtr without a null test. ets_CompactAlt leaves the matrix work to mat and
 * adds vec.
 */
#include "vision/ets/ets_compact_mat.h"

#include "vision/ets/ets_library.h"
#include "vision/ets/ets_map_records.h"
#include "vision/ets/ets_sparse_mat.h"

namespace {

// Has to stay equal to the index ets_CompactVec::classId uses, because rowPtr recognises rows by
// it.
constexpr int32 compactVecIndex = 38;
constexpr int32 compactMatIndex = 39;
constexpr int32 compactAltIndex = 40;

}  // namespace

// ---------------------------------------------------------------- ets_CompactMat

ets_CompactMat::ets_CompactMat(const ets_CompactMat& matA) : ert_RefCounter(), ets_VectorMap() {
  *this = matA;
}

// Copies the fields as they stand, without checkRows, so an inconsistent matrix can be copied and
// is refused only when it is used.
ets_CompactMat& ets_CompactMat::operator=(const ets_CompactMat& matA) {
  if (&matA == this) return *this;
  widthE = matA.widthE;
  heightE = matA.heightE;
  vecArrE = matA.vecArrE;
  offsArrE = matA.offsArrE;
  return *this;
}

ebs_Object& ets_CompactMat::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<ets_CompactMat>(objectA, ets_cid(compactMatIndex), true);
}

const ebs_ClassId& ets_CompactMat::classId() const { return ets_cid(compactMatIndex); }

esm_OutStream& ets_CompactMat::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ets_writeRowsBody(outA, widthE, heightE, vecArrE, offsArrE);
  return outA;
}

esm_InStream& ets_CompactMat::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ets_CompactMat>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ets_readRowsBody(inA, classId(), widthE, heightE, vecArrE, offsArrE);
    try {
      checkRows("esm_InStream& ets_CompactMat::read( esm_InStream& inA )");
    } catch (...) {
      // Sizes, rows and offsets are emptied together, so the fields never keep a mixture that
      // failed the check.
      widthE = 0;
      heightE = 0;
      vecArrE.free();
      offsArrE.free();
      throw;
    }
    return inA;
  });
}

ets_VectorMap& ets_CompactMat::operator=(const ets_VectorMap& mapA) {
  *this = static_cast<const ebs_Object&>(mapA);
  return *this;
}

const ets_VectorMap& ets_CompactMat::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  static constexpr const char* signature =
      "const ets_VectorMap& ets_CompactMat::map( const ets_FloatVec& inVecA, ets_FloatVec& "
      "outVecA ) const";
  if (inVecA.size() != widthE) {
    throw ert_Error("%s:\ninVecA has wrong size %i - it should be %i", signature, inVecA.size(),
                    widthE);
  }
  checkRows(signature);
  // The result is built in a local, so outVecA may be the same object as inVecA and keeps its
  // value when a check throws.
  ets_FloatVec out;
  out.size(heightE);
  // dot gets a bare pointer and no length; checkRows has shown that the span ends inside the
  // input. A row {1, 2} at offset 1 gives 1 * in[1] + 2 * in[2].
  for (int32 i = 0; i < heightE; ++i) out[i] = rowPtr(i)->dot(inVecA.arrPtrE + offsArrE[i]);
  outVecA = out;
  return *this;
}

void ets_CompactMat::convertTo(ets_SparseMat& sparseA) const {
  checkRows("void ets_CompactMat::convertTo( ets_SparseMat& sparseA ) const");
  sparseA.size(widthE, heightE);
  sparseA.offsArrE = offsArrE;
  for (int32 i = 0; i < heightE; ++i) rowPtr(i)->convertTo(sparseA.vecArrE[i]);
}

const ets_CompactVec& ets_CompactMat::row(int32 indexA) const {
  // The bound is the number of stored rows, not heightE, since the two can differ in a matrix that
  // was not checked.
  const ets_CompactVec* vec = indexA >= 0 && indexA < vecArrE.size() ? rowPtr(indexA) : nullptr;
  if (vec == nullptr) {
    throw ert_Error(
        "const ets_CompactVec& ets_CompactMat::row( int32 indexA ) const: row %i holds no "
        "ets_CompactVec",
        indexA);
  }
  return *vec;
}

void ets_CompactMat::checkRows(const char* signatureA) const {
  ets_checkSpans(signatureA, widthE, heightE, vecArrE.size(), offsArrE, [&](int32 iA) {
    // The null test must come before sizeE is read. With width 4, a row of 2 elements at offset 3
    // would end at 5 and is refused.
    const ets_CompactVec* vec = rowPtr(iA);
    if (vec == nullptr) {
      throw ert_Error("%s: row %i is not an ets_CompactVec", signatureA, iA);
    }
    return vec->sizeE;
  });
}

// indexA is not checked here. The pointer refers to an object held by vecArrE, so it must not
// outlive that row.
const ets_CompactVec* ets_CompactMat::rowPtr(int32 indexA) const {
  const ebs_Object* object = vecArrE[indexA].objectPtr.get();
  if (object == nullptr || !object->isKindOf(ets_cid(compactVecIndex))) return nullptr;
  return dynamic_cast<const ets_CompactVec*>(object);
}

// ---------------------------------------------------------------- ets_CompactAlt

ets_CompactAlt::ets_CompactAlt(const ets_CompactAlt& altA) : ert_RefCounter(), ets_VectorMap() {
  *this = altA;
}

ets_CompactAlt& ets_CompactAlt::operator=(const ets_CompactAlt& altA) {
  if (&altA == this) return *this;
  mat = altA.mat;
  vec = altA.vec;
  return *this;
}

ebs_Object& ets_CompactAlt::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<ets_CompactAlt>(objectA, ets_cid(compactAltIndex), true);
}

const ebs_ClassId& ets_CompactAlt::classId() const { return ets_cid(compactAltIndex); }

esm_OutStream& ets_CompactAlt::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ets_writeAltBody(outA, mat, vec);
  return outA;
}

esm_InStream& ets_CompactAlt::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ets_CompactAlt>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ets_readAltBody(inA, classId(), mat, vec);
    return inA;
  });
}

ets_VectorMap& ets_CompactAlt::operator=(const ets_VectorMap& mapA) {
  *this = static_cast<const ebs_Object&>(mapA);
  return *this;
}

const ets_VectorMap& ets_CompactAlt::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  // The sum is complete before outVecA is assigned, so an input of the wrong size, refused by
  // mat.map, leaves the output alone.
  outVecA = vec + mat.map(inVecA);
  return *this;
}
