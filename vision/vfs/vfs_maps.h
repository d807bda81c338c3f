#ifndef VISION_VFS_VFS_MAPS_H_
#define VISION_VFS_VFS_MAPS_H_

// The vector maps of the feature-space library with which recognition models
// carry a feature vector into the spaces where templates are compared:
// reconstruction from a basis, the identity, sub-vectors, translations,
// hyperspherical coordinates and weighted projections onto vector sets.
// The maps that hold further maps are in vfs_map_trees.h.
//
// Records: the class-id record, the bare version (1.00 unless stated), then
// the fields, in ascii one line each, label and value, read back by the label
// without its trailing blanks; binary the values alone in the same order.

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_frame.h"
#include "vision/ets/ets_float_mat.h"
#include "vision/ets/ets_maps.h"
#include "vision/ets/ets_vec.h"

// Reconstruction from a basis: y = sum over the rows r of (r . x) r, y as
// long as the first row. A row longer than the input or than the first row
// is refused.
class vfs_Projector : public ebs_ObjectFrame<vfs_Projector, ets_VectorMap> {
 public:
  vfs_Projector() = default;
  vfs_Projector(const vfs_Projector& projectorA);
  vfs_Projector& operator=(const vfs_Projector& projectorA);
  // Also takes an ets_FloatMat, which becomes the basis.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { altE.free(); }
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;

  ets_FloatMat altE;
};

// y = x.
class vfs_IdentityMap : public ebs_ObjectFrame<vfs_IdentityMap, ets_VectorMap> {
 public:
  vfs_IdentityMap() = default;
  vfs_IdentityMap(const vfs_IdentityMap&) : ert_RefCounter(), ebs_ObjectFrame() {}
  vfs_IdentityMap& operator=(const vfs_IdentityMap&) { return *this; }
  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
};

// y = the sizeE values of x from offsetE on (sizeE -1: up to the end);
// "input vector too small" when they do not lie inside x.
class vfs_SubVecMap : public ebs_ObjectFrame<vfs_SubVecMap, ets_VectorMap> {
 public:
  vfs_SubVecMap() = default;
  vfs_SubVecMap(const vfs_SubVecMap& mapA);
  vfs_SubVecMap& operator=(const vfs_SubVecMap& mapA);
  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;

  int32 offsetE = 0;
  int32 sizeE = -1;
};

// y = x + vecE (an empty vecE changes nothing).
class vfs_TransVecMap : public ebs_ObjectFrame<vfs_TransVecMap, ets_VectorMap> {
 public:
  vfs_TransVecMap() = default;
  vfs_TransVecMap(const vfs_TransVecMap& mapA);
  vfs_TransVecMap& operator=(const vfs_TransVecMap& mapA);
  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;

  ets_FloatVec vecE;
};

// Hyperspherical coordinates: to polar form y_i is the angle whose sine is
// x_i over the length of (x_i ... x_n-1), the last angle folded into the
// one before it, and the last element the radius; back to Cartesian form
// the inverse. Polar form of an input whose last value is negative needs two
// values, Cartesian form one; shorter inputs are refused.
class vfs_PolarMap : public ebs_ObjectFrame<vfs_PolarMap, ets_VectorMap> {
 public:
  vfs_PolarMap() = default;
  vfs_PolarMap(const vfs_PolarMap& mapA);
  vfs_PolarMap& operator=(const vfs_PolarMap& mapA);
  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;

  bool toPolarE = true;
};

// Weighted projection onto a set of vectors (ets_FloatVec or ets_CompactVec
// elements; elements of other classes are skipped): y = sum (d_i f_i) v_i
// with d_i = v_i . x and f_i the factor of diagArrE (1 when it is empty);
// complementaryE gives x - y, bijectiveE adds the residual outside the
// span; vecE is added last. The input must have the first vector's size.
// Version 1.03; 1.00 and 1.01 stored the vectors as an ets_FloatVecArr,
// 1.00 had no "vec" field, versions below 1.03 no "bijective" field.
class vfs_LdpMap : public ebs_ObjectFrame<vfs_LdpMap, ets_VectorMap> {
 public:
  vfs_LdpMap() = default;
  vfs_LdpMap(const vfs_LdpMap& mapA);
  vfs_LdpMap& operator=(const vfs_LdpMap& mapA);
  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;

  ebs_ObjectArr vecArrE;
  ebs_FloatArr diagArrE;
  bool complementaryE = false;
  bool bijectiveE = false;
  ets_FloatVec vecE;
};

#endif  // VISION_VFS_VFS_MAPS_H_
