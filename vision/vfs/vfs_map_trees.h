#ifndef VISION_VFS_VFS_MAP_TREES_H_
#define VISION_VFS_VFS_MAP_TREES_H_

// The feature-space vector maps that hold further maps by reference, so that
// a model is a tree of maps read from one file: a kernel-weighted mixture of
// maps, block-wise maps, two ranges with a map each, and a blend of two maps
// by a scalar weight. References that must hold a map of some kind and hold
// another are refused with an error when the map runs.
//
// Records as in vfs_maps.h (version 1.00; nested objects as their reference
// or array records).

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ets/ets_float_vec_arr.h"
#include "vision/ets/ets_maps.h"
#include "vision/ets/ets_vec.h"

// y = the parts mapArrE[i](m), each weighted by N k_i(w, vecArrE[i]) (the
// last kernel serves all further maps), then the fixed map's part weighted
// by N fixedWeightE and the bypass part m weighted by N bypassWeightE; N is
// one over the sum of the weights (0 when it is not positive), w the input
// after weightPreMapE and m after mainPreMapE. additiveE sums the parts,
// else they are concatenated; sphericE normalises each mapped part and the
// result.
class vfs_KernelMap : public ebs_ObjectFrame<vfs_KernelMap, ets_VectorMap> {
 public:
  vfs_KernelMap() = default;
  vfs_KernelMap(const vfs_KernelMap& mapA);
  vfs_KernelMap& operator=(const vfs_KernelMap& mapA);
  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;

  ets_FloatVecArr vecArrE;
  ebs_ObjectArr kernelArrE;
  ebs_ObjectArr mapArrE;
  bool sphericE = false;
  bool additiveE = true;
  ebs_ObjectRef mainPreMapE;
  ebs_ObjectRef weightPreMapE;
  ebs_ObjectRef fixedMapE;
  float fixedWeightE = 1.0f;
  float bypassWeightE = 0.0f;
};

// Consecutive input blocks of the sizes in sizeArrE, each mapped by its map
// of mapArrE and the results concatenated; an empty map drops its block.
// The sizes must add up to the input's size. outSizeE records the size of
// the last output.
class vfs_LocalMapArr : public ebs_ObjectFrame<vfs_LocalMapArr, ets_VectorMap> {
 public:
  vfs_LocalMapArr() = default;
  vfs_LocalMapArr(const vfs_LocalMapArr& mapA);
  vfs_LocalMapArr& operator=(const vfs_LocalMapArr& mapA);
  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;

  ebs_IntArr sizeArrE;
  ebs_ObjectArr mapArrE;
  mutable int32 outSizeE = 0;
};

// y = map1E(x[offs1E, offs1E + size1E)) followed by map2E(x[offs2E, offs2E +
// size2E)), an empty map contributing nothing.
class vfs_SplitMap : public ebs_ObjectFrame<vfs_SplitMap, ets_VectorMap> {
 public:
  vfs_SplitMap() = default;
  vfs_SplitMap(const vfs_SplitMap& mapA);
  vfs_SplitMap& operator=(const vfs_SplitMap& mapA);
  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;

  int32 offs1E = 0;
  int32 size1E = 0;
  int32 offs2E = 0;
  int32 size2E = 0;
  ebs_ObjectRef map1E;
  ebs_ObjectRef map2E;
  mutable int32 outSizeE = 0;
};

// y = a mapQE(m) + (1 - a) mapRE(m), a the scalar map of the input after
// weightPreMapE, m the input after mainPreMapE.
class vfs_BiMap : public ebs_ObjectFrame<vfs_BiMap, ets_VectorMap> {
 public:
  vfs_BiMap() = default;
  vfs_BiMap(const vfs_BiMap& mapA);
  vfs_BiMap& operator=(const vfs_BiMap& mapA);
  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;

  ebs_ObjectRef scalarMapE;
  ebs_ObjectRef mapQE;
  ebs_ObjectRef mapRE;
  ebs_ObjectRef weightPreMapE;
  ebs_ObjectRef mainPreMapE;
};

#endif  // VISION_VFS_VFS_MAP_TREES_H_
