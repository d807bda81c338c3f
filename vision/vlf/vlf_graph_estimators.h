#ifndef VISION_VLF_VLF_GRAPH_ESTIMATORS_H_
#define VISION_VLF_VLF_GRAPH_ESTIMATORS_H_

// Two small model parts that landmarker and tracker modules hold beside
// their detectors: a pose estimator that takes the head's facing direction
// from one point of each of two 3D model graphs fitted onto a landmark
// graph, and a graph merger that takes only listed node ids from each of two
// landmark graphs and blends the nodes both supply.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/egp/egp_graph_operator.h"
#include "vision/vde/vde_estimators.h"

class vlf_TwoPointPoseEstimator : public vde_PoseEstimator {
 public:
  vlf_TwoPointPoseEstimator() = default;
  vlf_TwoPointPoseEstimator(const vlf_TwoPointPoseEstimator& estimatorA)
      : ert_RefCounter(), vde_PoseEstimator(estimatorA) {
    *this = estimatorA;
  }

  using vde_PoseEstimator::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vde_PoseEstimator& operator=(const vde_PoseEstimator& estimatorA) override;
  // Clones both graphs, copies the ids and the flag.
  virtual vlf_TwoPointPoseEstimator& operator=(const vlf_TwoPointPoseEstimator& estimatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using vde_PoseEstimator::process;
  // d = T2(p2) - T1(p1), Tk the rigid projection of model k onto graphA and
  // p1, p2 the model points; normalised, it gives the rows (dz, 0, -dx),
  // (0, dz, -dy) and (dx, dy, dz): the identity for d = (0, 0, 1), the first
  // two rows left unnormalised otherwise. With the spheric correction the
  // depth of d is rebuilt from the scaled model distance of the two points.
  void process(const egp_SpatialGraph& graphA, ets_Float3DMat& outPoseMatA) const override;

  // egp_SpatialGraph models.
  ebs_ObjectRef graph1E;
  ebs_ObjectRef graph2E;
  int32 id1E = 0;
  int32 id2E = 0;
  bool sphericZCorrectionE = false;
};

class vlf_SelectiveGraphMerger : public egp_GraphMerger {
 public:
  vlf_SelectiveGraphMerger() = default;
  vlf_SelectiveGraphMerger(const vlf_SelectiveGraphMerger& mergerA)
      : ert_RefCounter(), egp_GraphMerger(mergerA) {
    *this = mergerA;
  }

  using egp_GraphMerger::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  egp_GraphMerger& operator=(const egp_GraphMerger& mergerA) override;
  virtual vlf_SelectiveGraphMerger& operator=(const vlf_SelectiveGraphMerger& mergerA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Every ascii label is optional; an absent one keeps its field.
  esm_InStream& read(esm_InStream& inA) override;

  using egp_GraphMerger::merge;
  // The nodes of graph1A listed in the first array, in node order, blended
  // by the node balance with graph2A's node of the same id when graph2A
  // supplies it through the second array; then graph2A's listed nodes that
  // graph1A did not supply. The principal matrices are blended by the mat
  // balance. Ids and positions only.
  void merge(const egp_SpatialGraph& graph1A, const egp_SpatialGraph& graph2A,
             egp_SpatialGraph& outA) override;

  ebs_IntArr idArr1E;
  ebs_IntArr idArr2E;
  float matBalanceE = 0.0f;
  float nodeBalanceE = 0.5f;
};

#endif  // VISION_VLF_VLF_GRAPH_ESTIMATORS_H_
