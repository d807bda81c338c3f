#ifndef VISION_VFS_VFS_SCALAR_MAPS_H_
#define VISION_VFS_VFS_SCALAR_MAPS_H_

// The feature-space scalar maps that turn a feature vector into one
// confidence value: a kernel similarity to a stored vector, a cascade of
// scalar maps with thresholds and a lookup in a two-dimensional confidence
// histogram over two projections.
//
// Records: the class-id record, the bare version 1.00, then the fields, in
// ascii one line each, label and value, read back by the label without its
// trailing blanks; binary the values alone.

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/ets/ets_maps.h"
#include "vision/ets/ets_vec.h"

// The kernel value of (v, vecE).
class vfs_KernelScalarMap : public ebs_ObjectFrame<vfs_KernelScalarMap, ets_ScalarMap> {
 public:
  vfs_KernelScalarMap() = default;
  vfs_KernelScalarMap(const vfs_KernelScalarMap& mapA);
  vfs_KernelScalarMap& operator=(const vfs_KernelScalarMap& mapA);
  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  float map(const ets_FloatVec& vecA) const override;

  ebs_ObjectRef kernelE;
  ets_FloatVec vecE;
};

// With K maps: 1 for none; otherwise the half-margins d = (s_i - thr_i) / 2
// are summed while they are not negative; a vector passing every stage
// scores their sum over K, one rejected at a stage the sum of the earlier
// half-margins over K, minus 1.
class vfs_CascadeMap : public ebs_ObjectFrame<vfs_CascadeMap, ets_ScalarMap> {
 public:
  vfs_CascadeMap() = default;
  vfs_CascadeMap(const vfs_CascadeMap& mapA);
  vfs_CascadeMap& operator=(const vfs_CascadeMap& mapA);
  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  float map(const ets_FloatVec& vecA) const override;

  ebs_ObjectArr mapArrE;
  ebs_FloatArr thrArrE;
};

// The histogram pixel at column round(a (W - 1)) and row round(b (H - 1))
// (ties to even) over 256, a = (vxE . v - txE + 1) / 2 and b likewise with
// vyE and tyE, each clamped to [0, 1]. A record with an empty histogram is
// refused.
class vfs_Hist2DScalarMap : public ebs_ObjectFrame<vfs_Hist2DScalarMap, ets_ScalarMap> {
 public:
  vfs_Hist2DScalarMap() = default;
  vfs_Hist2DScalarMap(const vfs_Hist2DScalarMap& mapA);
  vfs_Hist2DScalarMap& operator=(const vfs_Hist2DScalarMap& mapA);
  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  float map(const ets_FloatVec& vecA) const override;

  ets_FloatVec vxE;
  ets_FloatVec vyE;
  float txE = 0;
  float tyE = 0;
  eim_ByteImage confImageE;
};

#endif  // VISION_VFS_VFS_SCALAR_MAPS_H_
