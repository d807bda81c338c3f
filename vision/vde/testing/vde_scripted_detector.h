#ifndef VISION_VDE_TESTING_VDE_SCRIPTED_DETECTOR_H_
#define VISION_VDE_TESTING_VDE_SCRIPTED_DETECTOR_H_

// A detector for tests: it reports the detections it is given, places its
// reference graph by the detector contract (rotated about the window centre
// by the pose matrix, scaled by the window scale, moved to the window
// corner) and records every setter call as text, for example
// "setRollRange(-30, 60)". Its class is vde_Detector's, so it is never
// created from a record.

#include <string>
#include <vector>

#include "vision/vde/vde_detector.h"
#include "vision/vde/vde_pose.h"

class vde_ScriptedDetector : public vde_Detector {
 public:
  vde_ScriptedDetector() = default;
  vde_ScriptedDetector(int32 widthA, int32 heightA) : widthE(widthA), heightE(heightA) {}

  int32 patchWidth() const override { return widthE; }
  int32 patchHeight() const override { return heightE; }
  const egp_SpatialGraph& refGraph() const override { return refGraphE; }
  using vde_Detector::process;
  // Records the image's class and the region and keeps the objects held,
  // then reports the script: the next frame script while there are any (the
  // last one repeats), else the fixed detections.
  int32 process(const eim_Image& imageA, const ets_IntRect& regionA,
                vde_DetInfoArr& infoArrA) const override;
  bool setDistanceRange(float minDistA, float maxDistA) override;
  bool setRollRange(float minA, float widthA) override;
  bool setPanRange(float minA, float widthA) override;
  bool setTiltRange(float minA, float widthA) override;
  bool setSensitivity(float sensitivityA) override;
  bool setMaxObjects(float maxObjectsA) override;
  bool appendObject(const ebs_Object& objectA) override;
  bool clearObjects() override;
  void setSharedData(const ebs_Object& dataA) override;
  void removeSharedData(const ebs_Object& dataA) override;
  using vde_Detector::createGraph;
  bool createGraph(const vde_DetInfo& infoA, egp_SpatialGraph& graphA) const override;

  // The calls since the last clear, oldest first.
  const std::vector<std::string>& calls() const { return callsE; }
  void clearCalls() { callsE.clear(); }

  int32 widthE = 24;
  int32 heightE = 24;
  vde_EulerConvention conventionE = vde_EULER_CONVENTION_0;
  egp_SpatialGraph refGraphE;
  vde_DetInfoArr detectionsE;
  // One detection list per processed image, in order.
  std::vector<vde_DetInfoArr> frameScriptsE;
  // The frame script the next process call reports.
  mutable size_t frameE = 0;
  // The objects handed in by appendObject since the last clearObjects.
  std::vector<ebs_ObjectPtr> objectsE;
  // The objects held when process last ran.
  mutable std::vector<ebs_ObjectPtr> objectsAtProcessE;
  // What clearObjects answers: whether the detector keeps such a list.
  bool keepsObjectsE = true;
  bool failCreateGraphE = false;
  // What setRollRange answers: whether the detector covers roll itself.
  bool scansRollE = true;

 private:
  void record(const std::string& callA) const { callsE.push_back(callA); }

  mutable std::vector<std::string> callsE;
};

#endif  // VISION_VDE_TESTING_VDE_SCRIPTED_DETECTOR_H_
