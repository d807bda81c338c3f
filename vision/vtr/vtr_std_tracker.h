#ifndef VISION_VTR_VTR_STD_TRACKER_H_
#define VISION_VTR_VTR_STD_TRACKER_H_

// vtr_StdTracker follows one object: it finds the strongest detection in
// its region, follows it with the flow from frame to frame, re-finds it
// near its graph with the revisor once the revision interval has passed or
// the flow has lost it, runs the detector again once the detection interval
// has passed, and smooths the reported graph with the optional filter. Its
// confidence is -1 before the first frame and after reset, positive while
// the object is tracked and 0 after a frame without it. It reports at most
// one track, with id 0. A time stamp before the clock starts a new
// sequence; a negative one advances the clock by one frame.

#include "vision/ebs/ebs_object_ref.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/vde/vde_det_info.h"
#include "vision/vde/vde_tracker.h"
#include "vision/vtr/vtr_revisor.h"
#include "vision/vtr/vtr_tracker_parts.h"

class vtr_StdTracker : public vtr_SettingsTracker {
 public:
  vtr_StdTracker() = default;
  vtr_StdTracker(const vtr_StdTracker& trackerA) : ert_RefCounter(), vtr_SettingsTracker(trackerA) {
    *this = trackerA;
  }

  using vde_Tracker::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vde_Tracker& operator=(const vde_Tracker& trackerA) override;
  // The parts (deeply), the ranges, the region and the five floats; the
  // working state stays.
  virtual vtr_StdTracker& operator=(const vtr_StdTracker& trackerA);
  // The kind-of test of this class.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Forgets the object: confidence -1, clock 0, no detection or revision
  // yet; resets the filter.
  void reset() override;
  // Returns the number of tracks reported (0 or 1); without a detector 0,
  // and infoArrA is left alone.
  int32 process(const eim_Image& imageA, double timeStampA,
                vde_TrackInfoArr& infoArrA) const override;
  // Out of 0 ... 1 throws; true only when a filter takes the value.
  bool setSmoothness(float smoothnessA) override;
  // Out of 0 ... 1 throws.
  bool setQuality(float qualityA) override;

  // The similarity threshold (by smoothness) and the two intervals (by
  // quality).
  float similarityThreshold() const { return graphSimThrE.value(settingsE.smoothnessE); }
  float detectionInterval() const { return detectionIntervalE.value(settingsE.qualityE); }
  float revisionInterval() const { return revisionIntervalE.value(settingsE.qualityE); }

  ebs_ObjectRef detectorE;
  ebs_ObjectRef revisorE;
  ebs_ObjectRef flowE;
  ebs_ObjectRef filterE;
  vtr_Range graphSimThrE;
  vtr_Range detectionIntervalE;
  vtr_Range revisionIntervalE;

  // Working state.
  mutable double clockE = 0.0;
  mutable egp_SpatialGraph graphE;
  mutable double lastDetectionTimeE = vtr_never;
  mutable double lastRevisionTimeE = vtr_never;
  mutable double confidenceE = -1.0;
  mutable vde_DetInfoArr detectionsE;
  mutable egp_SpatialGraph workE;

 private:
  // The strongest detection as a graph in outGraphA; returns its
  // confidence, 0 when there is none.
  float detect(vde_Detector& detectorA, const eim_Image& imageA, egp_SpatialGraph& outGraphA) const;
};

#endif  // VISION_VTR_VTR_STD_TRACKER_H_
