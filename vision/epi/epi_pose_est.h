#ifndef VISION_EPI_EPI_POSE_EST_H_
#define VISION_EPI_EPI_POSE_EST_H_

// epi_PoseEst estimates the 3D pose of a detected graph as the scaled
// rotation that best explains its 2D node positions as a weak-perspective
// projection of a 3D reference graph (matched by node id), and stores it as
// the graph's principal matrix. Every triangle of a list of reference-node
// triples is a hypothesis, solved in closed form together with its mirror
// in depth and scored by the rms reprojection error over the other nodes;
// the best pose is kept, or with a threshold the weighted mean of all poses
// at most that far off. Without any usable triangle a least-squares fit
// over all shared nodes stands in. The reference graph may be a file named
// by the record, loaded under the confined rules of record files.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ebs/ebs_value_types.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/epi/epi_module.h"
#include "vision/ets/ets_vec_arr.h"

// The frame of a reference triangle.
struct epi_PosEstCnv {
  // mA rotates the plane of e1A and e2A onto the x/y plane, e1A along x;
  // colinear vectors throw.
  static void computeFrontalMatrix(ets_Float3DMat& mA, const ets_Float3DVec& e1A,
                                   const ets_Float3DVec& e2A);
};

class epi_PoseEst : public epi_Module {
 public:
  epi_PoseEst() = default;
  epi_PoseEst(const epi_PoseEst& estA) : ert_RefCounter(), epi_Module(estA) { *this = estA; }

  using epi_Module::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  epi_PoseEst& operator=(const epi_PoseEst& estA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Versions up to 2.02; 2.00 and older carry the reference as content,
  // before 2.02 a discarded "trafo threshold".
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override;
  void free() override;
  void inProcess() const override;

  epi_DCRID inGraphIdE = epi_MAIN_SPATIAL_GRAPH;
  epi_DCRID outGraphIdE = epi_MAIN_SPATIAL_GRAPH;
  ebs_BitField selectGroupMaskE = 0xFFFFFFFFu;
  ebs_BitField evaluationGroupMaskE = 0xFFFFFFFFu;
  epi_PoseEstMode poseEstModeE = epi_LINEAR_RANSAC;
  ebs_ObjectFRef refGraphE;
  ets_Int3DVecArr triangleArrE;
  float maxAvgNodeDeviationE = 0;

  // Whether the last call found a pose by the triangles (or the fallback).
  bool poseFound() const { return poseFoundE; }

 private:
  // The reference graph, loaded when needed; null when not accessible.
  const egp_SpatialGraph* reference() const;
  void init() const;
  void linearRansacInit() const;
  void updateNodeMap(const egp_SpatialGraph& graphA) const;
  void linearRansac(egp_SpatialGraph& graphA) const;
  float nodeDeviation(const egp_SpatialGraph& graphA, const ets_Float3DMat& tA,
                      const ets_Float3DVec& qA, const ets_Float2DVec& p0A) const;
  void accumulatePose(const ets_Float3DMat& rA, float sA, float devA) const;
  void averagePose(egp_SpatialGraph& graphA) const;
  void fitAllNodes(egp_SpatialGraph& graphA) const;
  // Reference node jA maps to a graph node in the groups of maskA.
  bool usable(const egp_SpatialGraph& graphA, int32 jA, uint32 maskA) const;

  // Work data, rebuilt from the parameters.
  mutable bool initializedE = false;
  mutable ebs_IntArr nodeMapE;
  // The in graph's node ids the map was built for.
  mutable ebs_IntArr mappedIdsE;
  mutable ert_TmplArr<ets_Float3DMat> frontalArrE;
  mutable ets_Float2DVecArr uArrE;
  mutable ets_Float2DVecArr vArrE;
  mutable double sumScaleE = 0, sumZE = 0, sumYE = 0, sumXE = 0, sumWeightE = 0;
  mutable bool poseFoundE = false;
};

#endif  // VISION_EPI_EPI_POSE_EST_H_
