#ifndef VISION_VDE_TESTING_VDE_SCRIPTED_TRACKER_H_
#define VISION_VDE_TESTING_VDE_SCRIPTED_TRACKER_H_

// A tracker for tests: each process call reports the next scripted frame of
// tracks (the last one again once the script is used up, none without a
// script) and records the image's class and the time stamp; every setter
// call is recorded as text, for example "setQuality(0.5)". Its class is
// vde_Tracker's, so it is never created from a record.

#include <string>
#include <vector>

#include "vision/vde/vde_tracker.h"

class vde_ScriptedTracker : public vde_Tracker {
 public:
  vde_ScriptedTracker() = default;

  void reset() override;
  int32 process(const eim_Image& imageA, double timeStampA,
                vde_TrackInfoArr& infoArrA) const override;
  bool setRegion(const ets_IntRect& regionA) override;
  bool setDistanceRange(float minDistA, float maxDistA) override;
  bool setRollRange(float minA, float widthA) override;
  bool setPanRange(float minA, float widthA) override;
  bool setTiltRange(float minA, float widthA) override;
  bool setSensitivity(float sensitivityA) override;
  bool setSmoothness(float smoothnessA) override;
  bool setQuality(float qualityA) override;
  void setSharedData(const ebs_Object& dataA) override;

  // Appends a frame to the script.
  void addFrame(const std::vector<vde_TrackInfo>& tracksA) { framesE.push_back(tracksA); }

  // The calls since the last clear, oldest first.
  const std::vector<std::string>& calls() const { return callsE; }
  void clearCalls() { callsE.clear(); }

  std::vector<std::vector<vde_TrackInfo>> framesE;

 private:
  void record(const std::string& callA) const { callsE.push_back(callA); }

  mutable size_t nextFrameE = 0;
  mutable std::vector<std::string> callsE;
};

#endif  // VISION_VDE_TESTING_VDE_SCRIPTED_TRACKER_H_
