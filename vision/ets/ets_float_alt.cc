/*
 * Holds an affine map as a dense matrix and a translation, and applies it by mapping through the
 * matrix and then adding the translation. Assignment from a general object tries the dense, sparse
 * and compact kinds in turn and leaves expansion of the matrix to ets_FloatMat. Write and read
 * handle the object header first and the two parts after it, in matching order.
 */
#include "vision/ets/ets_float_alt.h"

#include "vision/ets/ets_compact_mat.h"
#include "vision/ets/ets_library.h"
#include "vision/ets/ets_map_records.h"
#include "vision/ets/ets_sparse_mat.h"

namespace {

constexpr int32 floatAltIndex = 27;
constexpr int32 sparseAltIndex = 37;
constexpr int32 compactAltIndex = 40;

template <class T>
const T* kindOf(const ebs_Object& objectA, int32 indexA) {
  return objectA.isKindOf(ets_cid(indexA)) ? dynamic_cast<const T*>(&objectA) : nullptr;
}

}  // namespace

// The reference counter base is default-built rather than copied; the contents come from the
// assignment.
ets_FloatAlt::ets_FloatAlt(const ets_FloatAlt& altA) : ert_RefCounter(), ets_VectorMap() {
  *this = altA;
}

ets_FloatAlt& ets_FloatAlt::operator=(const ets_FloatAlt& altA) {
  if (&altA == this) return *this;
  mat = altA.mat;
  vec = altA.vec;
  return *this;
}

ebs_Object& ets_FloatAlt::operator=(const ebs_Object& objectA) {
  if (const auto* alt = kindOf<ets_FloatAlt>(objectA, floatAltIndex)) return *this = *alt;
  if (const auto* sparse = kindOf<ets_SparseAlt>(objectA, sparseAltIndex)) {
    vec = sparse->vec;
    // The cast selects the ebs_Object overload of the matrix assignment, which expands sparse rows
    // to dense ones.
    mat = static_cast<const ebs_Object&>(sparse->mat);
    return *this;
  }
  if (const auto* compact = kindOf<ets_CompactAlt>(objectA, compactAltIndex)) {
    vec = compact->vec;
    mat = static_cast<const ebs_Object&>(compact->mat);
    return *this;
  }
  ebs_throwCannotConvert("ets_FloatAlt", objectA, true);
}

// A sparse or compact map compares unequal here, even though assignment accepts it.
bool ets_FloatAlt::operator==(const ebs_Object& objectA) const {
  const auto* alt = kindOf<ets_FloatAlt>(objectA, floatAltIndex);
  return alt != nullptr && mat == static_cast<const ebs_Object&>(alt->mat) && vec == alt->vec;
}

const ebs_ClassId& ets_FloatAlt::classId() const { return ets_cid(floatAltIndex); }

esm_OutStream& ets_FloatAlt::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ets_writeAltBody(outA, mat, vec);
  return outA;
}

esm_InStream& ets_FloatAlt::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ets_FloatAlt>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ets_readAltBody(inA, classId(), mat, vec);
    return inA;
  });
}

void ets_FloatAlt::free() {
  mat.free();
  vec.free();
}

const ets_VectorMap& ets_FloatAlt::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  // The right side is evaluated before outVecA is assigned.
  outVecA = vec + mat.map(inVecA);
  return *this;
}
