#ifndef VISION_VTP_VTP_TOPOLOGY_FIT_H_
#define VISION_VTP_VTP_TOPOLOGY_FIT_H_

// Fits a vtp_Topology to the 2D evidence of a vtp_Detection:
// - the rigid fit estimates the rotation and scale (no translation) of the
//   mean shape that best explains the detections, by alternating small
//   linear solves;
// - the full shape fit finds the 3D shape that minimises the topology's
//   deformation energy plus the precision-weighted squared distances to the
//   detections, as one 3n x 3n linear system;
// - the isotropic shape fit does the same with every precision replaced by
//   a scalar weight, as one n x n system shared by x, y and z.
// As a pose estimator it returns the head's rotation for a landmark graph.
// A singular system makes a fit return the largest float, 3.4028235e38;
// callers treat any result above 1e30 as failure.

#include "vision/ebs/ebs_object_ref.h"
#include "vision/vde/vde_estimators.h"
#include "vision/vtp/vtp_topology.h"

// The result of a fit whose system could not be solved.
constexpr float vtp_fitFailure = 3.4028235e38f;

class vtp_TopologyFit : public vde_PoseEstimator {
 public:
  vtp_TopologyFit() = default;
  vtp_TopologyFit(const vtp_TopologyFit& fitA) : ert_RefCounter(), vde_PoseEstimator(fitA) {
    *this = fitA;
  }

  using vde_PoseEstimator::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vde_PoseEstimator& operator=(const vde_PoseEstimator& estimatorA) override;
  // A deep copy of the topology and the three settings; the work topology
  // stays.
  virtual vtp_TopologyFit& operator=(const vtp_TopologyFit& fitA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using vde_PoseEstimator::process;
  // The rigid fit's rotation for graphA, its scale divided out when the
  // determinant is positive.
  void process(const egp_SpatialGraph& graphA, ets_Float3DMat& outPoseMatA) const override;

  // Full shape fit: sets pA (3n) and returns the topology's energy of it.
  float fit(const vtp_Topology& topologyA, const vtp_Detection& detectionA, ets_FloatVec& pA) const;
  // Isotropic shape fit; pA stays untouched when the system is singular.
  float isotropicFit(const vtp_Topology& topologyA, const vtp_Detection& detectionA,
                     ets_FloatVec& pA) const;
  // Rigid fit of iterationsA passes: rigidA (the identity first) and the
  // residual of the last solve; 0 when no pass ran.
  float fit(const vtp_Topology& topologyA, const vtp_Detection& detectionA, int32 iterationsA,
            ets_Float3DMat& rigidA) const;

  // The rigid fit of the held topology with rigidIterationsE passes.
  ets_Float3DMat rigidMat(const vtp_Detection& detectionA) const;
  // The same for the graph's nodes as detections of defaultStdDevE.
  ets_Float3DMat rigidMat(const egp_SpatialGraph& graphA) const;
  // Holds a copy of topologyA scaled to the size of the face in graphA.
  void adaptTopology(const vtp_Topology& topologyA, const egp_SpatialGraph& graphA);
  // Rigid fit, the topology turned by it, then the shape fit that
  // isotropicFitE selects: rigidA and graphA (one node per topology node)
  // receive the result. A failed fit returns its result and leaves both.
  float fitGraph(const vtp_Detection& detectionA, ets_Float3DMat& rigidA, egp_SpatialGraph& graphA);

  // The vtp_Topology.
  ebs_ObjectRef topologyE;
  float defaultStdDevE = 1.0f;
  int32 rigidIterationsE = 10;
  bool isotropicFitE = false;

 private:
  const vtp_Topology& topology(const char* signatureA) const;

  vtp_Topology workTopologyE;
};

#endif  // VISION_VTP_VTP_TOPOLOGY_FIT_H_
