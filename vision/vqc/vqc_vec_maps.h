#ifndef VISION_VQC_VQC_VEC_MAPS_H_
#define VISION_VQC_VQC_VEC_MAPS_H_

// The quantized-template library's own vector maps: the operator library's
// maps of the same names (vision/vop/vop_vec_maps.h) under this library's
// class numbers, with the same records and formulas. Two differ:
// vqc_SubVecMap never fails (it copies the part of the range that lies in
// the input), and vqc_VecMapArrChnVecMap runs its chain through a work
// vector and accepts only its own class in the object assignment.
//
// Threads: vqc_Fd2AbsVecMap and vqc_VecMapArrChnVecMap write work members
// inside map and serve one thread at a time.

#include "vision/vop/vop_vec_maps.h"
#include "vision/vqc/vqc_library.h"

// Map under entry IndexT of this library's class table.
template <class Map, int32 IndexT>
class vqc_TwinVecMap : public Map {
 public:
  vqc_TwinVecMap() = default;
  vqc_TwinVecMap(const vqc_TwinVecMap& mapA) : ert_RefCounter(), Map(mapA) {}
  vqc_TwinVecMap& operator=(const vqc_TwinVecMap& mapA) {
    Map::operator=(mapA);
    return *this;
  }
  using Map::operator=;
  const ebs_ClassId& classId() const override { return vqc_classIdArr[IndexT]; }
};

using vqc_VecMapPrlArrVecMap = vqc_TwinVecMap<vop_VecMapPrlArrVecMap, 6>;
using vqc_PrjVecMap = vqc_TwinVecMap<vop_PrjVecMap, 8>;
using vqc_L2NormVecMap = vqc_TwinVecMap<vop_L2NormVecMap, 9>;
using vqc_PairAvgVecMap = vqc_TwinVecMap<vop_PairAvgVecMap, 10>;
using vqc_AddVecMap = vqc_TwinVecMap<vop_AddVecMap, 11>;
using vqc_ScaleVecMap = vqc_TwinVecMap<vop_ScaleVecMap, 12>;
using vqc_IdentityVecMap = vqc_TwinVecMap<vop_IdentityVecMap, 13>;
using vqc_Fd2AbsVecMap = vqc_TwinVecMap<vop_Fd2AbsVecMap, 14>;

class vqc_SubVecMap : public vop_SubVecMap {
 public:
  vqc_SubVecMap() : vop_SubVecMap(true) {}
  vqc_SubVecMap(const vqc_SubVecMap& mapA) : ert_RefCounter(), vop_SubVecMap(mapA) {}
  vqc_SubVecMap& operator=(const vqc_SubVecMap& mapA) {
    vop_SubVecMap::operator=(mapA);
    return *this;
  }
  using vop_SubVecMap::operator=;
  const ebs_ClassId& classId() const override { return vqc_classIdArr[7]; }
};

class vqc_VecMapArrChnVecMap : public vop_VecMapArrChnVecMap {
 public:
  vqc_VecMapArrChnVecMap() = default;
  vqc_VecMapArrChnVecMap(const vqc_VecMapArrChnVecMap& mapA)
      : ert_RefCounter(), vop_VecMapArrChnVecMap(mapA) {}
  vqc_VecMapArrChnVecMap& operator=(const vqc_VecMapArrChnVecMap& mapA) {
    vop_VecMapArrChnVecMap::operator=(mapA);
    return *this;
  }
  ebs_Object& operator=(const ebs_Object& objectA) override;
  using vop_VecMapArrChnVecMap::operator=;
  const ebs_ClassId& classId() const override { return vqc_classIdArr[5]; }
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using vop_VecMapArrChnVecMap::map;

 private:
  mutable ets_FloatVec workVecE;
};

#endif  // VISION_VQC_VQC_VEC_MAPS_H_
