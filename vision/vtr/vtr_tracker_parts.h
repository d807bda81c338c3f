#ifndef VISION_VTR_VTR_TRACKER_PARTS_H_
#define VISION_VTR_VTR_TRACKER_PARTS_H_

// What the tracks and the two trackers share: typed access to their
// attached parts, and the detector settings of the trackers (region,
// ranges, sensitivity, the two control values and the frame rate) with
// their record lines and the frame clock.

#include <type_traits>

#include "vision/ebs/ebs_object_ref.h"
#include "vision/esm/esm_stream.h"
#include "vision/ets/ets_shapes.h"
#include "vision/vde/vde_detector.h"
#include "vision/vde/vde_tracker.h"
#include "vision/vtr/vtr_filter.h"
#include "vision/vtr/vtr_flow.h"
#include "vision/vtr/vtr_revisor.h"

// The attached part, or null when the reference is empty; an object of
// another class throws.
vtr_Revisor* vtr_revisorOf(const ebs_ObjectRef& refA);
vtr_Flow* vtr_flowOf(const ebs_ObjectRef& refA);
vtr_Filter* vtr_filterOf(const ebs_ObjectRef& refA);
// The attached detector, or null when the reference is empty; an object
// that is not a detector throws "wrong detector (%s) attached" naming
// signatureA.
vde_Detector* vtr_detectorOf(const ebs_ObjectRef& refA, const char* signatureA);

// The lowest finite float, the time of "never".
constexpr double vtr_never = -3.4028234663852886e38;

// Blanks up to widthA after labelA; nothing in binary streams.
void vtr_writeLabel(esm_OutStream& outA, const char* labelA, size_t widthA);
// Expects labelA in text streams.
void vtr_readLabel(esm_InStream& inA, const char* labelA);
// The line end of text streams.
void vtr_endLine(esm_OutStream& outA);
// A record line: labelA padded to widthA, the value (a number, or an object
// that writes itself) and the line end; the reader expects the label and
// reads the value.
template <class T>
void vtr_writeLine(esm_OutStream& outA, const char* labelA, size_t widthA, const T& valueA) {
  vtr_writeLabel(outA, labelA, widthA);
  if constexpr (std::is_arithmetic_v<T>) {
    outA.write(valueA);
  } else {
    valueA.write(outA);
  }
  vtr_endLine(outA);
}
template <class T>
void vtr_readLine(esm_InStream& inA, const char* labelA, T& valueA) {
  vtr_readLabel(inA, labelA);
  if constexpr (std::is_arithmetic_v<T>) {
    inA.read(valueA);
  } else {
    valueA.read(inA);
  }
}

struct vtr_DetectorSettings {
  // Hands the ranges and the sensitivity (plus its offset) to detectorA.
  void handTo(vde_Detector& detectorA) const;
  // The lines from "scale range =" to "frame rate =", labels padded to
  // widthA, the two sensitivity labels to 30.
  void write(esm_OutStream& outA, size_t widthA) const;
  void read(esm_InStream& inA);
  // The optional region line: in text the region keeps its value when the
  // next label is not "region =".
  void writeRegion(esm_OutStream& outA, size_t widthA) const;
  void readRegion(esm_InStream& inA);

  // The setters of the tracker interface, which both trackers support; the
  // angle ranges are stored as [start, start + width].
  bool setRegion(const ets_IntRect& regionA) {
    regionE = regionA;
    return true;
  }
  bool setDistanceRange(float minDistA, float maxDistA) {
    scaleRangeE = vtr_Range(minDistA, maxDistA);
    return true;
  }
  bool setRollRange(float minA, float widthA) { return setAngles(rollRangeE, minA, widthA); }
  bool setPanRange(float minA, float widthA) { return setAngles(panRangeE, minA, widthA); }
  bool setTiltRange(float minA, float widthA) { return setAngles(tiltRangeE, minA, widthA); }
  bool setSensitivity(float sensitivityA) {
    sensitivityE = sensitivityA;
    return true;
  }
  // Values outside 0 ... 1 throw "<name> out of range" naming signatureA.
  void setQuality(float qualityA, const char* signatureA);
  void setSmoothness(float smoothnessA, const char* signatureA);

  // A time stamp before the clock starts a new sequence: the caller resets,
  // then takes nextClock.
  bool startsNewSequence(double clockA, double timeStampA) const {
    return timeStampA >= 0.0 && timeStampA < clockA;
  }
  // The time of the frame: a negative time stamp advances the clock by one
  // frame.
  double nextClock(double clockA, double timeStampA) const {
    return timeStampA < 0.0 ? clockA + 1.0 / frameRateE : timeStampA;
  }

  ets_IntRect regionE;
  vtr_Range scaleRangeE;
  vtr_Range rollRangeE;
  vtr_Range panRangeE;
  vtr_Range tiltRangeE;
  float sensitivityE = 0.0f;
  float sensitivityOffsetE = 0.0f;
  float qualityE = 1.0f;
  float smoothnessE = 0.0f;
  float frameRateE = 30.0f;

 private:
  static bool setAngles(vtr_Range& rangeA, float minA, float widthA) {
    rangeA = vtr_Range(minA, minA + widthA);
    return true;
  }
};

// A tracker whose region, ranges and sensitivity setters go to its
// detector settings.
class vtr_SettingsTracker : public vde_Tracker {
 public:
  vtr_SettingsTracker() = default;
  vtr_SettingsTracker(const vtr_SettingsTracker& trackerA)
      : ert_RefCounter(), vde_Tracker(trackerA) {}

  using vde_Tracker::operator=;
  bool setRegion(const ets_IntRect& regionA) override { return settingsE.setRegion(regionA); }
  bool setDistanceRange(float minDistA, float maxDistA) override {
    return settingsE.setDistanceRange(minDistA, maxDistA);
  }
  bool setRollRange(float minA, float widthA) override {
    return settingsE.setRollRange(minA, widthA);
  }
  bool setPanRange(float minA, float widthA) override {
    return settingsE.setPanRange(minA, widthA);
  }
  bool setTiltRange(float minA, float widthA) override {
    return settingsE.setTiltRange(minA, widthA);
  }
  bool setSensitivity(float sensitivityA) override {
    return settingsE.setSensitivity(sensitivityA);
  }

  vtr_DetectorSettings settingsE;
};

#endif  // VISION_VTR_VTR_TRACKER_PARTS_H_
