#ifndef VISION_EGE_EGE_CLUSTER_ARR_H_
#define VISION_EGE_EGE_CLUSTER_ARR_H_

// Arrays of point clusters held by value: the landmark sets of several
// shapes as one object. Assigning, copying and cloning an array copies every
// cluster; free() releases them.
//
// Record: the class-id record, "<class> version = 1.00 " and a line break,
// then "size = n ( ", the clusters' complete records separated by ", ", and
// " )"; binary: version, count, the clusters' records.

#include "vision/ege/ege_cluster2d.h"
#include "vision/ege/ege_cluster3d.h"

class ege_Cluster2DArr : public ert_TmplArr<ege_Cluster2D>, public ebs_Object {
 public:
  typedef ert_TmplArr<ege_Cluster2D> ClusterArr;

  ege_Cluster2DArr() = default;
  ege_Cluster2DArr(const ege_Cluster2DArr& arrA);

  virtual ege_Cluster2DArr& operator=(const ege_Cluster2DArr& arrA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Same count and every pair of clusters equal.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  using ClusterArr::size;
};

class ege_Cluster3DArr : public ert_TmplArr<ege_Cluster3D>, public ebs_Object {
 public:
  typedef ert_TmplArr<ege_Cluster3D> ClusterArr;

  ege_Cluster3DArr() = default;
  ege_Cluster3DArr(const ege_Cluster3DArr& arrA);

  virtual ege_Cluster3DArr& operator=(const ege_Cluster3DArr& arrA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  using ClusterArr::size;
};

#endif  // VISION_EGE_EGE_CLUSTER_ARR_H_
