#ifndef VISION_VTR_VTR_TEST_PARTS_H_
#define VISION_VTR_VTR_TEST_PARTS_H_

// Scripted parts for the tests of tracks and trackers: a flow that moves
// the graph it was started on by a fixed shift per frame and reports the
// scripted confidences, a revisor that reports a scripted graph and
// confidence, and a filter that moves the graph by a fixed shift. All count
// their calls and copy themselves, so track
// prototypes holding them can be cloned. Square graph, detection and attach
// helpers complete the kit.

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "vision/ebs/ebs_object_ref.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/vde/vde_det_info.h"
#include "vision/vtr/vtr_filter.h"
#include "vision/vtr/vtr_flow.h"
#include "vision/vtr/vtr_revisor.h"

// Four nodes (ids 0 ... 3) at the corners of a square of side sizeA.
inline egp_SpatialGraph vtr_testSquare(float xA, float yA, float sizeA) {
  egp_SpatialGraph graph;
  const float corners[][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int32 i = 0; i < 4; ++i) {
    auto& node = static_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = i;
    node.pos = ets_Float3DVec(xA + sizeA * corners[i][0], yA + sizeA * corners[i][1], 0);
  }
  return graph;
}

// A detection at (xA, 0) of scale 1 and activity actA, and the detections
// of one frame of a scripted detector.
inline vde_DetInfo vtr_testDetection(float xA, float actA) {
  return vde_DetInfo(ets_Float3DVec(xA, 0, 1), 0, 1, actA, 0, 0, 0);
}
inline vde_DetInfoArr vtr_testFrame(std::initializer_list<vde_DetInfo> detectionsA) {
  vde_DetInfoArr arr;
  for (const vde_DetInfo& info : detectionsA) arr.appendDoubling(info);
  return arr;
}

// A new object held by refA; the returned pointer stays valid while refA
// holds it.
template <class T>
T* vtr_attach(ebs_ObjectRef& refA, T* objectA = new T) {
  objectA->unref();  // refA becomes the only owner
  refA.objectPtr = ebs_ObjectPtr(objectA);
  return objectA;
}

template <class T>
ebs_ObjectPtr vtr_copyOf(const T& objectA) {
  T* copy = new T(objectA);
  copy->unref();
  return ebs_ObjectPtr(copy);
}

class vtr_ScriptedFlow : public vtr_Flow {
 public:
  vtr_ScriptedFlow() = default;
  vtr_ScriptedFlow(const vtr_ScriptedFlow& flowA)
      : ert_RefCounter(), vtr_Flow(flowA), shiftE(flowA.shiftE), confidencesE(flowA.confidencesE) {}

  ebs_ObjectPtr clone() const override { return vtr_copyOf(*this); }
  void init(const eim_Image&, const egp_SpatialGraph& inGraphA) const override {
    ++initsE;
    currentE = inGraphA;
  }
  // The graph of the last init moved by the shift once more.
  float process(const eim_Image&, egp_SpatialGraph& outGraphA) const override {
    currentE.translate(shiftE);
    outGraphA = currentE;
    const float confidence =
        confidencesE.empty() ? 1.0f : confidencesE[std::min(runsE, confidencesE.size() - 1)];
    ++runsE;
    return confidence;
  }
  void setSharedData(const ebs_Object&) override { ++sharedE; }

  ets_Float3DVec shiftE;
  // One per process call; the last repeats; none means 1.
  std::vector<float> confidencesE;
  mutable size_t runsE = 0;
  mutable int32 initsE = 0;
  mutable int32 sharedE = 0;
  mutable egp_SpatialGraph currentE;
};

class vtr_ScriptedRevisor : public vtr_Revisor {
 public:
  vtr_ScriptedRevisor() = default;
  vtr_ScriptedRevisor(const vtr_ScriptedRevisor& revisorA)
      : ert_RefCounter(),
        vtr_Revisor(revisorA),
        needsDetectorE(revisorA.needsDetectorE),
        confidenceE(revisorA.confidenceE),
        graphE(revisorA.graphE) {}

  ebs_ObjectPtr clone() const override { return vtr_copyOf(*this); }
  bool needsDetector() const override { return needsDetectorE; }
  vde_Detector* detector() const override { return detectorPtrE; }
  void setDetector(vde_Detector* detectorPtrA) override { detectorPtrE = detectorPtrA; }
  // The scripted graph, or the input when none is scripted.
  float process(const eim_Image&, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override {
    ++runsE;
    outGraphA = graphE.nodeCount() > 0 ? graphE : inGraphA;
    return confidenceE;
  }

  bool needsDetectorE = true;
  float confidenceE = 1.0f;
  egp_SpatialGraph graphE;
  vde_Detector* detectorPtrE = nullptr;
  mutable int32 runsE = 0;
};

class vtr_ScriptedFilter : public vtr_Filter {
 public:
  vtr_ScriptedFilter() = default;
  vtr_ScriptedFilter(const vtr_ScriptedFilter& filterA)
      : ert_RefCounter(), vtr_Filter(filterA), shiftE(filterA.shiftE) {}

  ebs_ObjectPtr clone() const override { return vtr_copyOf(*this); }
  void reset() override { ++resetsE; }
  // The input moved by the shift.
  float process(float confidenceA, double, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override {
    ++runsE;
    outGraphA = inGraphA;
    outGraphA.translate(shiftE);
    return confidenceA;
  }
  float predict(double, egp_SpatialGraph&) const override { return 0.0f; }
  void smoothness(float smoothnessA) override { smoothnessE = smoothnessA; }

  ets_Float3DVec shiftE;
  float smoothnessE = -1.0f;
  int32 resetsE = 0;
  mutable int32 runsE = 0;
};

#endif  // VISION_VTR_VTR_TEST_PARTS_H_
