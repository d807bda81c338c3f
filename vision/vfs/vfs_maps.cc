#include "vision/vfs/vfs_maps.h"

#include <math.h>

#include <vector>

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/ets/ets_compact_vec.h"
#include "vision/ets/ets_float_vec_arr.h"
#include "vision/ets/ets_library.h"
#include "vision/vfs/vfs_records.h"

namespace {

constexpr int32 projectorIndex = 1;
constexpr int32 polarMapIndex = 3;
constexpr int32 ldpMapIndex = 5;
constexpr int32 identityMapIndex = 7;
constexpr int32 subVecMapIndex = 11;
constexpr int32 transVecMapIndex = 12;
constexpr int32 floatMatIndex = 17;  // of the maths library's table
constexpr int32 floatVecIndex = 20;
constexpr int32 compactVecIndex = 38;
constexpr int32 version = 100;
constexpr int32 ldpVersion = 103;

void readVersion(esm_InStream& inA, const ebs_ClassId& cidA) {
  ebs_version(inA, cidA, version, true);
}

}  // namespace

// ---------------------------------------------------------------- vfs_Projector

vfs_Projector::vfs_Projector(const vfs_Projector& projectorA)
    : ert_RefCounter(), ebs_ObjectFrame(projectorA) {
  *this = projectorA;
}

vfs_Projector& vfs_Projector::operator=(const vfs_Projector& projectorA) {
  if (&projectorA != this) altE = projectorA.altE;
  return *this;
}

ebs_Object& vfs_Projector::operator=(const ebs_Object& objectA) {
  if (objectA.isKindOf(ets_cid(floatMatIndex))) {
    altE = dynamic_cast<const ets_FloatMat&>(objectA);
    return *this;
  }
  return vfs_assign(*this, objectA);
}

const ebs_ClassId& vfs_Projector::classId() const { return vfs_cid(projectorIndex); }

esm_OutStream& vfs_Projector::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), version, true);
  est_writeMember(outA, "alt = ", altE);
  return outA;
}

esm_InStream& vfs_Projector::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfs_Projector>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    readVersion(inA, classId());
    est_readMember(inA, "alt =", altE);
    return inA;
  });
}

const ets_VectorMap& vfs_Projector::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  const int32 n = inVecA.size();
  const int32 m = altE.height() > 0 ? altE[0].size() : 0;
  for (int32 i = 0; i < altE.height(); ++i) {
    if (altE[i].size() > n || altE[i].size() > m) {
      throw ert_Error(
          "%s:\nbasis row %i holds %i values, the input %i and the first row %i",
          "const ets_VectorMap& vfs_Projector::map( const ets_FloatVec& inVecA, ets_FloatVec& "
          "outVecA ) const",
          i, altE[i].size(), n, m);
    }
  }
  ets_FloatVec y;
  y.size(m);
  for (int32 j = 0; j < m; ++j) y[j] = 0;
  for (int32 i = 0; i < altE.height(); ++i) {
    const ets_FloatVec& r = altE[i];
    const float d = ebs_dotProduct(r.arrPtrE, inVecA.arrPtrE, r.size());
    for (int32 j = 0; j < r.size(); ++j) y[j] += d * r[j];
  }
  outVecA = y;
  return *this;
}

// ---------------------------------------------------------------- vfs_IdentityMap

const ebs_ClassId& vfs_IdentityMap::classId() const { return vfs_cid(identityMapIndex); }

esm_OutStream& vfs_IdentityMap::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), version, true);
  return outA;
}

esm_InStream& vfs_IdentityMap::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfs_IdentityMap>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    readVersion(inA, classId());
    return inA;
  });
}

const ets_VectorMap& vfs_IdentityMap::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  if (&outVecA != &inVecA) outVecA = inVecA;
  return *this;
}

// ---------------------------------------------------------------- vfs_SubVecMap

vfs_SubVecMap::vfs_SubVecMap(const vfs_SubVecMap& mapA) : ert_RefCounter(), ebs_ObjectFrame(mapA) {
  *this = mapA;
}

vfs_SubVecMap& vfs_SubVecMap::operator=(const vfs_SubVecMap& mapA) {
  offsetE = mapA.offsetE;
  sizeE = mapA.sizeE;
  return *this;
}

const ebs_ClassId& vfs_SubVecMap::classId() const { return vfs_cid(subVecMapIndex); }

esm_OutStream& vfs_SubVecMap::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), version, true);
  est_writeField(outA, "offset = ", offsetE);
  est_writeField(outA, "size =   ", sizeE);
  return outA;
}

esm_InStream& vfs_SubVecMap::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfs_SubVecMap>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    readVersion(inA, classId());
    est_readField(inA, "offset =", offsetE);
    est_readField(inA, "size =", sizeE);
    return inA;
  });
}

const ets_VectorMap& vfs_SubVecMap::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  const int64 n = inVecA.size();
  const int64 count = sizeE == -1 ? (n - offsetE > 0 ? n - offsetE : 0) : sizeE;
  // A negative offset or size would read before the input as well.
  if (offsetE < 0 || count < 0 || offsetE + count > n) {
    throw ert_Error("%s:\ninput vector too small",
                    "ets_VectorMap& vfs_SubVecMap::map( const ets_FloatVec& inVecA, "
                    "ets_FloatVec& outVecA ) const");
  }
  outVecA = inVecA.subVec(static_cast<int32>(count), offsetE);
  return *this;
}

// ---------------------------------------------------------------- vfs_TransVecMap

vfs_TransVecMap::vfs_TransVecMap(const vfs_TransVecMap& mapA)
    : ert_RefCounter(), ebs_ObjectFrame(mapA) {
  *this = mapA;
}

vfs_TransVecMap& vfs_TransVecMap::operator=(const vfs_TransVecMap& mapA) {
  if (&mapA != this) vecE = mapA.vecE;
  return *this;
}

const ebs_ClassId& vfs_TransVecMap::classId() const { return vfs_cid(transVecMapIndex); }

esm_OutStream& vfs_TransVecMap::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), version, true);
  est_writeMember(outA, "vec = ", vecE);
  return outA;
}

esm_InStream& vfs_TransVecMap::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfs_TransVecMap>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    readVersion(inA, classId());
    est_readMember(inA, "vec =", vecE);
    return inA;
  });
}

const ets_VectorMap& vfs_TransVecMap::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  if (&outVecA != &inVecA) outVecA = inVecA;
  outVecA += vecE;
  return *this;
}

// ---------------------------------------------------------------- vfs_PolarMap

vfs_PolarMap::vfs_PolarMap(const vfs_PolarMap& mapA) : ert_RefCounter(), ebs_ObjectFrame(mapA) {
  *this = mapA;
}

vfs_PolarMap& vfs_PolarMap::operator=(const vfs_PolarMap& mapA) {
  toPolarE = mapA.toPolarE;
  return *this;
}

const ebs_ClassId& vfs_PolarMap::classId() const { return vfs_cid(polarMapIndex); }

esm_OutStream& vfs_PolarMap::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), version, true);
  est_writeField(outA, "to polar = ", toPolarE);
  return outA;
}

esm_InStream& vfs_PolarMap::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfs_PolarMap>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    readVersion(inA, classId());
    est_readField(inA, "to polar =", toPolarE);
    return inA;
  });
}

const ets_VectorMap& vfs_PolarMap::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  const char* const signature =
      "const ets_VectorMap& vfs_PolarMap::map( const ets_FloatVec& inVecA, ets_FloatVec& outVecA "
      ") const";
  const int32 n = inVecA.size();
  ets_FloatVec y;
  y.size(n);
  if (toPolarE) {
    const float q = ebs_dotProduct(inVecA.arrPtrE, inVecA.arrPtrE, n);
    if (q == 0) {
      outVecA = inVecA;
      return *this;
    }
    if (n < 2 && inVecA[n - 1] < 0) {
      throw ert_Error("%s:\n%i values are too few for polar coordinates", signature, n);
    }
    const float invQ = 1.0f / q;
    float r = 1.0f;
    for (int32 i = 0; i < n; ++i) {
      const float x = inVecA[i];
      const float u = x * x * invQ;
      const float t = r * u;
      const double s = asin(sqrt(static_cast<double>(t < 1 ? t : 1.0f)));
      y[i] = static_cast<float>(x < 0 ? -s : s);
      // r is q over the squared length of (x_i+1 ...): r / (1 - t), written
      // as t / (u (1 - t)); a zero element (u = 0) keeps r.
      if (t < 1) {
        r = u != 0 ? t / (u * (1 - t)) : r / (1 - t);
      } else {
        r = 0;
      }
    }
    if (y[n - 1] < 0) {
      const double pi = M_PI;
      y[n - 2] = static_cast<float>((y[n - 2] >= 0 ? pi : -pi) - y[n - 2]);
    }
    y[n - 1] = sqrtf(q);
  } else {
    if (n < 1) throw ert_Error("%s:\nan empty vector has no radius", signature);
    const float r = inVecA[n - 1];
    float p = 1.0f;
    for (int32 i = 0; i + 1 < n; ++i) {
      const float s = static_cast<float>(sin(static_cast<double>(inVecA[i])));
      const float c = static_cast<float>(cos(static_cast<double>(inVecA[i])));
      y[i] = r * s * p;
      p = p * c;
    }
    y[n - 1] = r * p;
  }
  outVecA = y;
  return *this;
}

// ---------------------------------------------------------------- vfs_LdpMap

vfs_LdpMap::vfs_LdpMap(const vfs_LdpMap& mapA) : ert_RefCounter(), ebs_ObjectFrame(mapA) {
  *this = mapA;
}

vfs_LdpMap& vfs_LdpMap::operator=(const vfs_LdpMap& mapA) {
  if (&mapA == this) return *this;
  vecArrE = mapA.vecArrE;
  diagArrE = mapA.diagArrE;
  complementaryE = mapA.complementaryE;
  bijectiveE = mapA.bijectiveE;
  vecE = mapA.vecE;
  return *this;
}

const ebs_ClassId& vfs_LdpMap::classId() const { return vfs_cid(ldpMapIndex); }

esm_OutStream& vfs_LdpMap::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), ldpVersion, true);
  est_writeMember(outA, "vec arr =   ", vecArrE);
  est_writeMember(outA, "diag arr =      ", diagArrE);
  est_writeField(outA, "complementary = ", complementaryE);
  est_writeMember(outA, "vec = ", vecE);
  est_writeField(outA, "bijective = ", bijectiveE);
  return outA;
}

esm_InStream& vfs_LdpMap::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  const int32 v = ebs_version(inA, classId(), ldpVersion, true);
  vfs_LdpMap m(*this);  // fields an older record lacks keep their values
  if (v < 102) {
    // The vectors as rows of one array.
    ets_FloatVecArr rows;
    est_readMember(inA, "vec arr =", rows);
    m.vecArrE.size(rows.size());
    for (int32 i = 0; i < rows.size(); ++i) m.vecArrE[i] = rows[i];
  } else {
    est_readMember(inA, "vec arr =", m.vecArrE);
  }
  est_readMember(inA, "diag arr =", m.diagArrE);
  est_readField(inA, "complementary =", m.complementaryE);
  if (v > 100) est_readMember(inA, "vec =", m.vecE);
  if (v >= 103) est_readField(inA, "bijective =", m.bijectiveE);
  *this = m;
  return inA;
}

const ets_VectorMap& vfs_LdpMap::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  const char* const signature =
      "const ets_VectorMap& vfs_LdpMap::map( const ets_FloatVec& inVecA, ets_FloatVec& outVecA ) "
      "const";
  // The projection vectors as floats; elements of other classes are skipped.
  const int32 count = vecArrE.size();
  std::vector<ets_FloatVec> vecs(static_cast<size_t>(count));
  std::vector<bool> used(static_cast<size_t>(count), false);
  for (int32 i = 0; i < count; ++i) {
    if (vecArrE[i].isEmpty()) continue;
    const ebs_Object& o = *vecArrE[i].objectPtr;
    if (o.isKindOf(ets_cid(floatVecIndex))) {
      vecs[i] = dynamic_cast<const ets_FloatVec&>(o);
      used[i] = true;
    } else if (o.isKindOf(ets_cid(compactVecIndex))) {
      dynamic_cast<const ets_CompactVec&>(o).convertTo(vecs[i]);
      used[i] = true;
    }
  }
  const int32 inDim = count > 0 && used[0] ? vecs[0].size() : 0;
  const int32 n = inVecA.size();
  if (n != inDim) throw ert_Error("%s:\ninVecA.size() (%i) != inDimL (%i)", signature, n, inDim);
  for (int32 i = 0; i < count; ++i) {
    if (used[i] && vecs[i].size() != n) {
      throw ert_Error("%s:\nvecArrE[ %i ] holds %i values, inDimL %i", signature, i, vecs[i].size(),
                      n);
    }
  }
  if (diagArrE.size() > 0 && diagArrE.size() < count) {
    throw ert_Error("%s:\ndiagArrE holds %i factors for %i vectors", signature, diagArrE.size(),
                    count);
  }
  ets_FloatVec y, span;
  y.size(n);
  for (int32 j = 0; j < n; ++j) y[j] = 0;
  if (bijectiveE && !complementaryE) span = y;
  for (int32 i = 0; i < count; ++i) {
    if (!used[i]) continue;
    const ets_FloatVec& v = vecs[i];
    const float d = ebs_dotProduct(v.arrPtrE, inVecA.arrPtrE, n);
    const float f = diagArrE.size() > 0 ? d * diagArrE[i] : d;
    for (int32 j = 0; j < n; ++j) y[j] += f * v[j];
    if (span.size() > 0) {
      for (int32 j = 0; j < n; ++j) span[j] += d * v[j];
    }
  }
  if (complementaryE) {
    for (int32 j = 0; j < n; ++j) y[j] = inVecA[j] - y[j];
  } else if (bijectiveE) {
    for (int32 j = 0; j < n; ++j) y[j] += inVecA[j] - span[j];
  }
  if (vecE.size() > 0) y += vecE;
  outVecA = y;
  return *this;
}
