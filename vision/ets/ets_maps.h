#ifndef VISION_ETS_ETS_MAPS_H_
#define VISION_ETS_ETS_MAPS_H_

// The abstract function objects through which the vision library composes
// its numeric processing: vector to vector, point to point, vector to score,
// value to value, value to flag and two vectors to a similarity. None has
// fields; each object assignment accepts any object of its own kind, and
// each record is the class-id record alone.

#include "vision/ebs/ebs_object.h"
#include "vision/ets/ets_fixed_vec.h"

class ets_FloatVec;

class ets_VectorMap : public ebs_Object {
 public:
  ets_VectorMap() = default;
  ets_VectorMap(const ets_VectorMap&) = default;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for any vector map.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  // Does nothing here; classes with fields route it to their assignment.
  virtual ets_VectorMap& operator=(const ets_VectorMap& mapA);
  virtual ets_FloatVec map(const ets_FloatVec& inVecA) const;
  virtual const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const = 0;
};

class ets_VectorMap2D : public ebs_Object {
 public:
  ets_VectorMap2D() = default;
  ets_VectorMap2D(const ets_VectorMap2D&) = default;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;

  virtual ets_VectorMap2D& operator=(const ets_VectorMap2D& mapA);
  // Forwards to mapOne; the transforms compute directly.
  virtual ets_Float2DVec map(const ets_Float2DVec& vecA) const;
  // Maps into (0, 0) with the two-argument map.
  virtual ets_Float2DVec mapOne(const ets_Float2DVec& vecA) const;
  virtual const ets_VectorMap2D& map(const ets_Float2DVec& inVecA,
                                     ets_Float2DVec& outVecA) const = 0;
};

class ets_VectorMap3D : public ebs_Object {
 public:
  ets_VectorMap3D() = default;
  ets_VectorMap3D(const ets_VectorMap3D&) = default;
  // Checks the kind; there is nothing to copy.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;

  virtual ets_Float3DVec map(const ets_Float3DVec& vecA) const;
  virtual ets_Float3DVec apply(const ets_Float3DVec& vecA) const;
  virtual ets_Float3DVec mapOne(const ets_Float3DVec& vecA) const;
  virtual const ets_VectorMap3D& map(const ets_Float3DVec& inVecA,
                                     ets_Float3DVec& outVecA) const = 0;
};

class ets_ScalarMap : public ebs_Object {
 public:
  ets_ScalarMap() = default;
  ets_ScalarMap(const ets_ScalarMap&) = default;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  virtual ets_ScalarMap& operator=(const ets_ScalarMap& mapA);
  // The score of a vector.
  virtual float map(const ets_FloatVec& vecA) const = 0;
};

class ets_ScalarOperator : public ebs_Object {
 public:
  ets_ScalarOperator() = default;
  ets_ScalarOperator(const ets_ScalarOperator&) = default;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  virtual ets_ScalarOperator& operator=(const ets_ScalarOperator& operatorA);
  virtual float map(float valA) const = 0;
};

class ets_FlagOperator : public ebs_Object {
 public:
  ets_FlagOperator() = default;
  ets_FlagOperator(const ets_FlagOperator&) = default;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  virtual ets_FlagOperator& operator=(const ets_FlagOperator& operatorA);
  // Whether the value is accepted.
  virtual bool flag(float valA) const = 0;
};

class ets_ScalarRelation : public ebs_Object {
 public:
  ets_ScalarRelation() = default;
  ets_ScalarRelation(const ets_ScalarRelation&) = default;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  virtual ets_ScalarRelation& operator=(const ets_ScalarRelation& relationA);
  // True for a relation that is the plain dot product.
  virtual bool isLinear() const { return false; }
  // The similarity of two vectors.
  virtual float relation(const ets_FloatVec& vec1A, const ets_FloatVec& vec2A) const = 0;
  virtual float relation(const ets_FloatVec& vecA) const { return relation(vecA, vecA); }
};

#endif  // VISION_ETS_ETS_MAPS_H_
