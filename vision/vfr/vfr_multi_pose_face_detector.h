#ifndef VISION_VFR_VFR_MULTI_POSE_FACE_DETECTOR_H_
#define VISION_VFR_VFR_MULTI_POSE_FACE_DETECTOR_H_

// vfr_MultiPoseFaceDetector, the face finder over a channel-per-pose
// pyramid detector (vpf_PyramidSatDetector): in() scans every channel with
// its own distance range, multiplies the activity of frontal detections
// (tilt and pan exactly 0) by frontalAdjustFactorE, ranks them and merges
// overlapping detections across channels, the stronger kept; each out()
// hands over one face like the vde face finder: landmark graph (from the
// channel's reference graph), box, pose (tilt, pan, roll, 1.0), confidence
// (act + 1) / 2 and approval act > 0. Boxes and overlaps use a fixed 28 x
// 28 window, not the detector's own. As there, every out() rewrites the
// carrier set that the caller shares, so a face lasts until the next out().

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/epi/epi_module.h"
#include "vision/ets/ets_shapes.h"
#include "vision/vde/vde_det_info.h"

class vpf_PyramidSatDetector;

class vfr_MultiPoseFaceDetector : public ebs_ObjectFrame<vfr_MultiPoseFaceDetector, epi_Module> {
 public:
  // The side of the window that boxes and overlaps use.
  static constexpr int32 patchSize = 28;

  vfr_MultiPoseFaceDetector() = default;
  vfr_MultiPoseFaceDetector(const vfr_MultiPoseFaceDetector& detectorA)
      : ert_RefCounter(), ebs_ObjectFrame(detectorA) {
    *this = detectorA;
  }

  using ebs_ObjectFrame::operator=;
  // The module part and every setting, the detector cloned; then reset().
  virtual vfr_MultiPoseFaceDetector& operator=(const vfr_MultiPoseFaceDetector& detectorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void releaseWork() override;

  void inProcess() const override;
  void outProcess() const override;
  // The next run initialises against the detector again.
  void reset() override { initializedE = false; }
  using epi_Module::execute;
  const void* execute(const ebs_String& commandA, const void* argPtrA) override;
  bool canExecute(const ebs_String& commandA) const override;

  ebs_ObjectRef detectorRefE;
  ebs_FloatArr refDistanceScaleE;
  float overlapThresholdE = 0.25f;
  float frontalAdjustFactorE = 2.0f;
  float slantStartAngleDegE = 0.0f;
  float slantStepAngleDegE = 22.5f;
  int32 slantStepsE = 0;
  ets_IntRect scanRegionE;
  bool frontalTakeOverE = false;
  float minRefDistanceE = 0.0f;
  float maxRefDistanceE = -1.0f;

 private:
  // The attached pyramid detector; throws naming the inProcess signature.
  vpf_PyramidSatDetector& detector() const;
  // The channel count and the reference graphs of the channels, once.
  void init() const;

  mutable bool initializedE = false;
  mutable int32 channelCountE = 0;
  mutable ebs_ObjectList refGraphListE;
  mutable egp_SpatialGraph workGraphE;
  mutable vde_DetInfoArr resultListE;
  mutable ebs_IntArr orderE;
  mutable int32 cursorE = 0;
  mutable ebs_ObjectSet workSetE;
};

// The minimum reference distance of channel channelA of countA: minA,
// scaled by the channel's factor when scaleA holds one factor per channel.
float vfr_channelMinDistance(float minA, const ebs_FloatArr& scaleA, int32 channelA, int32 countA);

// The frontal favour and the merge across channels over sideA x sideA
// windows: frontal activities times frontalFactorA, then, strongest first,
// each detection kept unless it overlaps an earlier kept one by more than
// overlapA of the smaller box; with takeOverA a positive frontal detection
// replaces the non-frontal one it overlaps. listA becomes the kept list,
// strongest first.
void vfr_mergePoseDetections(vde_DetInfoArr& listA, int32 sideA, float overlapA,
                             float frontalFactorA, bool takeOverA);

#endif  // VISION_VFR_VFR_MULTI_POSE_FACE_DETECTOR_H_
