#ifndef VISION_VDE_TESTING_VDE_SCRIPTED_PARTS_H_
#define VISION_VDE_TESTING_VDE_SCRIPTED_PARTS_H_

// Scripted components for tests of the landmarker, the local detector
// composites and whole models: a local detector that moves every node by a
// fixed offset and reports a fixed confidence, a graph operator that moves
// the graph, a light estimator, a linear scalar operator and a face
// detector with a record. Their classes belong to the test library that
// esa_init() registers, so model records can create them by class number.

#include <string>

#include "vision/egp/egp_graph_operator.h"
#include "vision/ets/ets_maps.h"
#include "vision/vde/testing/vde_scripted_detector.h"
#include "vision/vde/vde_estimators.h"
#include "vision/vde/vde_local_detector.h"

// The class records of the test library, in index order.
extern ebs_ClassId esa_classIdArr[];
constexpr int32 esa_classCount = 8;

class esa_ScriptedLocalDetector : public vde_LocalDetector {
 public:
  esa_ScriptedLocalDetector() = default;
  esa_ScriptedLocalDetector(float confA, const ets_Float3DVec& shiftA)
      : confE(confA), shiftE(shiftA) {}
  esa_ScriptedLocalDetector(const esa_ScriptedLocalDetector& detectorA)
      : ert_RefCounter(), vde_LocalDetector(detectorA) {
    *this = detectorA;
  }

  using vde_LocalDetector::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  esa_ScriptedLocalDetector& operator=(const esa_ScriptedLocalDetector& detectorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ets_Float2DVec refPose() const override { return refPoseE; }
  using vde_LocalDetector::process;
  // Output: the input with every node moved by the shift; the scripted
  // confidence. Records the image class and the input graph.
  float process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override;

  float confE = 1.0f;
  ets_Float3DVec shiftE;
  ets_Float2DVec refPoseE;
  mutable int32 runsE = 0;
  mutable std::string lastImageClassE;
  mutable egp_SpatialGraph lastInputE;
};

class esa_ScriptedGraphOperator : public egp_GraphOperator {
 public:
  esa_ScriptedGraphOperator() = default;
  esa_ScriptedGraphOperator(const esa_ScriptedGraphOperator& operatorA)
      : ert_RefCounter(), egp_GraphOperator(operatorA), offsetE(operatorA.offsetE) {}

  using egp_GraphOperator::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using egp_GraphOperator::operate;
  // Moves every node by the offset.
  void operate(egp_SpatialGraph& graphA) override;

  ets_Float3DVec offsetE;
};

class esa_ScriptedLightEstimator : public vde_LightEstimator {
 public:
  esa_ScriptedLightEstimator() = default;
  esa_ScriptedLightEstimator(const esa_ScriptedLightEstimator& estimatorA)
      : ert_RefCounter(), vde_LightEstimator(estimatorA) {}

  using vde_LightEstimator::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  // (image width, image height, node count).
  ets_FloatVec process(const eim_Image& imageA, const egp_SpatialGraph& graphA) const override;
};

class esa_LinearScalarOperator : public ets_ScalarOperator {
 public:
  esa_LinearScalarOperator() = default;
  esa_LinearScalarOperator(float aA, float bA) : aE(aA), bE(bA) {}
  esa_LinearScalarOperator(const esa_LinearScalarOperator& operatorA)
      : ert_RefCounter(), ets_ScalarOperator(operatorA), aE(operatorA.aE), bE(operatorA.bE) {}

  using ets_ScalarOperator::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // a v + b.
  float map(float valA) const override { return aE * valA + bE; }

  float aE = 1.0f;
  float bE = 0.0f;
};

// The scripted detector with a record: patch size, reference graph and
// detections.
class esa_ScriptedFaceDetector : public vde_ScriptedDetector {
 public:
  esa_ScriptedFaceDetector() = default;
  esa_ScriptedFaceDetector(const esa_ScriptedFaceDetector& detectorA)
      : ert_RefCounter(), vde_ScriptedDetector(detectorA) {}

  using vde_ScriptedDetector::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
};

#endif  // VISION_VDE_TESTING_VDE_SCRIPTED_PARTS_H_
