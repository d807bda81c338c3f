#include "vision/vde/testing/vde_scripted_tracker.h"

#include <sstream>

namespace {

std::string call(const char* nameA, std::initializer_list<float> argsA) {
  std::ostringstream text;
  text << nameA << "(";
  const char* separator = "";
  for (const float a : argsA) {
    text << separator << a;
    separator = ", ";
  }
  text << ")";
  return text.str();
}

}  // namespace

void vde_ScriptedTracker::reset() {
  record("reset()");
  nextFrameE = 0;
}

int32 vde_ScriptedTracker::process(const eim_Image& imageA, double timeStampA,
                                   vde_TrackInfoArr& infoArrA) const {
  std::ostringstream text;
  text << "process(" << imageA.classId().name << ", " << timeStampA << ")";
  record(text.str());
  infoArrA.size(0);
  if (framesE.empty()) return 0;
  const std::vector<vde_TrackInfo>& frame = framesE[std::min(nextFrameE, framesE.size() - 1)];
  ++nextFrameE;
  infoArrA.size(static_cast<int32>(frame.size()));
  for (size_t i = 0; i < frame.size(); ++i) infoArrA[static_cast<int32>(i)] = frame[i];
  return infoArrA.size();
}

bool vde_ScriptedTracker::setRegion(const ets_IntRect& regionA) {
  record(call("setRegion",
              {static_cast<float>(regionA.vecMin.x), static_cast<float>(regionA.vecMin.y),
               static_cast<float>(regionA.vecMax.x), static_cast<float>(regionA.vecMax.y)}));
  return true;
}

bool vde_ScriptedTracker::setDistanceRange(float minDistA, float maxDistA) {
  record(call("setDistanceRange", {minDistA, maxDistA}));
  return true;
}

bool vde_ScriptedTracker::setRollRange(float minA, float widthA) {
  record(call("setRollRange", {minA, widthA}));
  return true;
}

bool vde_ScriptedTracker::setPanRange(float minA, float widthA) {
  record(call("setPanRange", {minA, widthA}));
  return true;
}

bool vde_ScriptedTracker::setTiltRange(float minA, float widthA) {
  record(call("setTiltRange", {minA, widthA}));
  return true;
}

bool vde_ScriptedTracker::setSensitivity(float sensitivityA) {
  record(call("setSensitivity", {sensitivityA}));
  return true;
}

bool vde_ScriptedTracker::setSmoothness(float smoothnessA) {
  record(call("setSmoothness", {smoothnessA}));
  return true;
}

bool vde_ScriptedTracker::setQuality(float qualityA) {
  record(call("setQuality", {qualityA}));
  return true;
}

void vde_ScriptedTracker::setSharedData(const ebs_Object& dataA) {
  record(std::string("setSharedData(") + dataA.classId().name + ")");
}
