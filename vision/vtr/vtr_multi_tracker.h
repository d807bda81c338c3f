#ifndef VISION_VTR_VTR_MULTI_TRACKER_H_
#define VISION_VTR_VTR_MULTI_TRACKER_H_

// vtr_MultiTracker follows any number of objects, one track (a copy of its
// prototype) each. Every frame all tracks follow their object; when a track
// is lost or the detection interval has passed, the detector runs over the
// region and its detections are assigned to the tracks greedily by graph
// similarity, the most similar pair first. Assigned detections restart
// their track, unassigned ones start new tracks with consecutive ids, and
// tracks that got no detection are dropped, unless blind regions hid them
// from the detector. Of two tracks with nearly the same graph the younger
// one is dropped. Without any track the raw detections are reported, with
// id -1.
//
// vtr_plainSim is the shape similarity used for that: m / (m + d), with m
// the smaller of the two graphs' rms spreads about their centroids and d
// the rms distance of corresponding nodes.

#include <vector>

#include "vision/ebs/ebs_object_ref.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/vde/vde_det_info.h"
#include "vision/vde/vde_tracker.h"
#include "vision/vtr/vtr_revisor.h"
#include "vision/vtr/vtr_track.h"
#include "vision/vtr/vtr_tracker_parts.h"

// Graphs of different node counts throw.
float vtr_plainSim(const egp_SpatialGraph& g1A, const egp_SpatialGraph& g2A);

class vtr_MultiTracker : public vtr_SettingsTracker {
 public:
  vtr_MultiTracker() = default;
  vtr_MultiTracker(const vtr_MultiTracker& trackerA)
      : ert_RefCounter(), vtr_SettingsTracker(trackerA) {
    *this = trackerA;
  }

  using vde_Tracker::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vde_Tracker& operator=(const vde_Tracker& trackerA) override;
  // Detector, prototype and blind region (deeply), the thresholds, the
  // interval, the region, the ranges and the five floats; the working state
  // stays.
  virtual vtr_MultiTracker& operator=(const vtr_MultiTracker& trackerA);
  // The kind-of test of this class.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Deletes every track; clock 0, ids start again at 0.
  void reset() override;
  // Returns the number of entries of infoArrA; without a detector 0, and
  // infoArrA is left alone.
  int32 process(const eim_Image& imageA, double timeStampA,
                vde_TrackInfoArr& infoArrA) const override;
  // Out of 0 ... 1 throws; the value goes to the prototype, not to the
  // existing tracks. Returns false.
  bool setSmoothness(float smoothnessA) override;
  // Out of 0 ... 1 throws; the value goes to the prototype, not to the
  // existing tracks.
  bool setQuality(float qualityA) override;
  // The detector and the prototype are told; tracks made later receive the
  // set, which is borrowed.
  void setSharedData(const ebs_Object& dataA) override;
  void removeSharedData(const ebs_Object& dataA) override;

  float detectionInterval() const { return detectionIntervalE.value(settingsE.qualityE); }
  int32 trackCount() const { return static_cast<int32>(tracksE.size()); }
  vtr_Track& track(int32 indexA) const {
    return dynamic_cast<vtr_Track&>(*tracksE[static_cast<size_t>(indexA)]);
  }

  ebs_ObjectRef detectorE;
  ebs_ObjectRef trackE;
  float matchGraphSimThrE = 0.0f;
  float identityGraphSimThrE = 0.0f;
  vtr_Range detectionIntervalE;
  // A vde_BoxParam.
  ebs_ObjectRef blindRegionE;

  // Working state.
  mutable double clockE = 0.0;
  mutable double lastDetectionTimeE = vtr_never;
  mutable vde_DetInfoArr detectionsE;
  // vtr_Track objects, in creation order.
  mutable std::vector<ebs_ObjectPtr> tracksE;
  mutable int32 nextTrackIdE = 0;
  const ebs_Object* sharedSetE = nullptr;

 private:
  vtr_Track* prototype() const;
  // One detection pass: the detector over the region, the assignment,
  // dropped and new tracks.
  void detectionPass(vde_Detector& detectorA, const eim_Image& imageA, double timeStampA) const;
  void removeDuplicates() const;
};

#endif  // VISION_VTR_VTR_MULTI_TRACKER_H_
