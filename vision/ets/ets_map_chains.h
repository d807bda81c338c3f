#ifndef VISION_ETS_ETS_MAP_CHAINS_H_
#define VISION_ETS_ETS_MAP_CHAINS_H_

// The generic maps: ets_Normalizer maps a vector to its unit-length copy;
// ets_VectorMapArr and ets_VectorMap2DArr apply a collection of vector maps,
// resp. of 2D point maps, one after the other: m[n-1](... m[1](m[0](in))),
// the empty chain being the identity.
//
// Records: the class-id record and the short version header ("1.00"); the
// chains then "map arr ref = " and the reference's record (the collection
// inline, "NULL", or a file named by the record, resolved by the confined
// rules of ebs_resolveRecordFile). A chain whose collection holds anything
// but maps of its kind is refused when read.

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ets/ets_maps.h"
#include "vision/ets/ets_vec.h"

class ets_Normalizer : public ets_VectorMap {
 public:
  ets_Normalizer() = default;
  ets_Normalizer(const ets_Normalizer&) : ert_RefCounter(), ets_VectorMap() {}

  ets_Normalizer& operator=(const ets_Normalizer& normalizerA);
  // Accepts normalisers only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ets_VectorMap& operator=(const ets_VectorMap& mapA) override;
  using ets_VectorMap::map;
  // outVecA = inVecA scaled to unit length (a zero vector stays).
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
};

class ets_VectorMapArr : public ets_VectorMap {
 public:
  ets_VectorMapArr() = default;
  ets_VectorMapArr(const ets_VectorMapArr& arrA);

  // Copies the maps deeply.
  ets_VectorMapArr& operator=(const ets_VectorMapArr& arrA);
  // Accepts chains and any ebs_ObjectCollection (holding a clone of it).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override;
  void free() override { mapArrRefE.objectPtr.release(); }

  ets_VectorMap& operator=(const ets_VectorMap& mapA) override;
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;

  // The number of maps; 0 for an empty reference.
  int32 size() const;
  // Map indexA; throws when it is no vector map.
  const ets_VectorMap& element(int32 indexA) const;

  ebs_ObjectRef mapArrRefE;
};

class ets_VectorMap2DArr : public ets_VectorMap2D {
 public:
  ets_VectorMap2DArr() = default;
  ets_VectorMap2DArr(const ets_VectorMap2DArr& arrA);

  ets_VectorMap2DArr& operator=(const ets_VectorMap2DArr& arrA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override;
  void free() override { mapArrRefE.objectPtr.release(); }

  ets_VectorMap2D& operator=(const ets_VectorMap2D& mapA) override;
  using ets_VectorMap2D::map;
  const ets_VectorMap2D& map(const ets_Float2DVec& inVecA, ets_Float2DVec& outVecA) const override;

  int32 size() const;
  const ets_VectorMap2D& element(int32 indexA) const;

  ebs_ObjectRef mapArrRefE;
};

#endif  // VISION_ETS_ETS_MAP_CHAINS_H_
