/*
 * Gives the abstract map, operator and relation interfaces their common behaviour: class ids,
 * assignment from a general object and by-value forms of mapping. Object assignment goes through
 * kindOf, which yields a reference of the interface's own type or raises the error; all but the 3D
 * map then call their virtual same-type assignment, where a derived class can copy its fields. The
 * by-value maps create a result and hand it to the two-argument map of the concrete class. A class
 * must use one ets_cid index throughout its methods.
 */
#include "vision/ets/ets_maps.h"

#include "vision/ets/ets_library.h"
#include "vision/ets/ets_vec.h"

namespace {

// The interface's own kind of objectA, or the cannot-convert error; the
// vector, scalar, operator and relation messages put a blank before the colon.
template <class T>
const T& kindOf(const ebs_Object& objectA, int32 indexA, bool blankA) {
  return ebs_convertible<T>(objectA, ets_cid(indexA), blankA);
}

}  // namespace

// ---------------------------------------------------------------- ets_VectorMap

ebs_Object& ets_VectorMap::operator=(const ebs_Object& objectA) {
  // The reference from kindOf has the type ets_VectorMap, so overload resolution picks the virtual
  // same-type assignment. With a plain ebs_Object reference this function would call itself
  // without end.
  return *this = kindOf<ets_VectorMap>(objectA, 35, true);
}

bool ets_VectorMap::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(ets_cid(35));
}

const ebs_ClassId& ets_VectorMap::classId() const { return ets_cid(35); }

ets_VectorMap& ets_VectorMap::operator=(const ets_VectorMap&) { return *this; }

ets_FloatVec ets_VectorMap::map(const ets_FloatVec& inVecA) const {
  ets_FloatVec out;
  // The result starts default-constructed, so the concrete map has to set its size as well as its
  // values.
  map(inVecA, out);
  return out;
}

// ---------------------------------------------------------------- ets_VectorMap2D

ebs_Object& ets_VectorMap2D::operator=(const ebs_Object& objectA) {
  return *this = kindOf<ets_VectorMap2D>(objectA, 33, false);
}

const ebs_ClassId& ets_VectorMap2D::classId() const { return ets_cid(33); }

ets_VectorMap2D& ets_VectorMap2D::operator=(const ets_VectorMap2D&) { return *this; }

ets_Float2DVec ets_VectorMap2D::map(const ets_Float2DVec& vecA) const { return mapOne(vecA); }

ets_Float2DVec ets_VectorMap2D::mapOne(const ets_Float2DVec& vecA) const {
  ets_Float2DVec out(0, 0);
  map(vecA, out);
  return out;
}

// ---------------------------------------------------------------- ets_VectorMap3D

ebs_Object& ets_VectorMap3D::operator=(const ebs_Object& objectA) {
  // Called just for the error on a wrong kind. The reference is dropped, so a derived class with
  // fields has to override this assignment to copy them.
  kindOf<ets_VectorMap3D>(objectA, 34, false);
  return *this;
}

const ebs_ClassId& ets_VectorMap3D::classId() const { return ets_cid(34); }

ets_Float3DVec ets_VectorMap3D::map(const ets_Float3DVec& vecA) const { return mapOne(vecA); }

// Shares mapOne with the by-value map: overriding mapOne changes both, while overriding map leaves
// apply as it is.
ets_Float3DVec ets_VectorMap3D::apply(const ets_Float3DVec& vecA) const { return mapOne(vecA); }

ets_Float3DVec ets_VectorMap3D::mapOne(const ets_Float3DVec& vecA) const {
  ets_Float3DVec out(0, 0, 0);
  map(vecA, out);
  return out;
}

// ---------------------------------------------------------------- scalar interfaces

ebs_Object& ets_ScalarMap::operator=(const ebs_Object& objectA) {
  return *this = kindOf<ets_ScalarMap>(objectA, 45, true);
}

bool ets_ScalarMap::operator==(const ebs_Object& objectA) const {
  // Equality of kind alone: two scalar maps with different parameters compare equal unless the
  // derived class overrides this.
  return objectA.isKindOf(ets_cid(45));
}

const ebs_ClassId& ets_ScalarMap::classId() const { return ets_cid(45); }

ets_ScalarMap& ets_ScalarMap::operator=(const ets_ScalarMap&) { return *this; }

ebs_Object& ets_ScalarOperator::operator=(const ebs_Object& objectA) {
  return *this = kindOf<ets_ScalarOperator>(objectA, 49, true);
}

bool ets_ScalarOperator::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(ets_cid(49));
}

const ebs_ClassId& ets_ScalarOperator::classId() const { return ets_cid(49); }

ets_ScalarOperator& ets_ScalarOperator::operator=(const ets_ScalarOperator&) { return *this; }

ebs_Object& ets_FlagOperator::operator=(const ebs_Object& objectA) {
  return *this = kindOf<ets_FlagOperator>(objectA, 50, true);
}

bool ets_FlagOperator::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(ets_cid(50));
}

const ebs_ClassId& ets_FlagOperator::classId() const { return ets_cid(50); }

ets_FlagOperator& ets_FlagOperator::operator=(const ets_FlagOperator&) { return *this; }

ebs_Object& ets_ScalarRelation::operator=(const ebs_Object& objectA) {
  return *this = kindOf<ets_ScalarRelation>(objectA, 41, true);
}

bool ets_ScalarRelation::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(ets_cid(41));
}

const ebs_ClassId& ets_ScalarRelation::classId() const { return ets_cid(41); }

ets_ScalarRelation& ets_ScalarRelation::operator=(const ets_ScalarRelation&) { return *this; }
