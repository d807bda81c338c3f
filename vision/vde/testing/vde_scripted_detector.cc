#include "vision/vde/testing/vde_scripted_detector.h"

#include <algorithm>
#include <sstream>

namespace {

std::string call(const char* nameA, float aA, float bA) {
  std::ostringstream text;
  text << nameA << "(" << aA << ", " << bA << ")";
  return text.str();
}

std::string call(const char* nameA, float aA) {
  std::ostringstream text;
  text << nameA << "(" << aA << ")";
  return text.str();
}

}  // namespace

int32 vde_ScriptedDetector::process(const eim_Image& imageA, const ets_IntRect& regionA,
                                    vde_DetInfoArr& infoArrA) const {
  std::ostringstream text;
  text << "process(" << imageA.classId().name << ", " << regionA.vecMin.x << ", "
       << regionA.vecMin.y << ", " << regionA.vecMax.x << ", " << regionA.vecMax.y << ")";
  record(text.str());
  objectsAtProcessE = objectsE;
  if (frameScriptsE.empty()) {
    infoArrA = detectionsE;
  } else {
    infoArrA = frameScriptsE[std::min(frameE, frameScriptsE.size() - 1)];
    ++frameE;
  }
  return infoArrA.size();
}

bool vde_ScriptedDetector::setDistanceRange(float minDistA, float maxDistA) {
  record(call("setDistanceRange", minDistA, maxDistA));
  return true;
}

bool vde_ScriptedDetector::setRollRange(float minA, float widthA) {
  record(call("setRollRange", minA, widthA));
  return scansRollE;
}

bool vde_ScriptedDetector::setPanRange(float minA, float widthA) {
  record(call("setPanRange", minA, widthA));
  return true;
}

bool vde_ScriptedDetector::setTiltRange(float minA, float widthA) {
  record(call("setTiltRange", minA, widthA));
  return true;
}

bool vde_ScriptedDetector::setSensitivity(float sensitivityA) {
  record(call("setSensitivity", sensitivityA));
  return true;
}

bool vde_ScriptedDetector::setMaxObjects(float maxObjectsA) {
  record(call("setMaxObjects", maxObjectsA));
  return true;
}

bool vde_ScriptedDetector::appendObject(const ebs_Object& objectA) {
  record(std::string("appendObject(") + objectA.classId().name + ")");
  objectsE.push_back(objectA.clone());
  return true;
}

bool vde_ScriptedDetector::clearObjects() {
  record("clearObjects()");
  objectsE.clear();
  return keepsObjectsE;
}

void vde_ScriptedDetector::setSharedData(const ebs_Object& dataA) {
  record(std::string("setSharedData(") + dataA.classId().name + ")");
}

void vde_ScriptedDetector::removeSharedData(const ebs_Object& dataA) {
  record(std::string("removeSharedData(") + dataA.classId().name + ")");
}

bool vde_ScriptedDetector::createGraph(const vde_DetInfo& infoA, egp_SpatialGraph& graphA) const {
  if (failCreateGraphE) return false;
  const ets_Float3DMat mat = vde_poseMat({infoA.tilt, infoA.pan, infoA.roll}, conventionE);
  const ets_Float3DVec centre(widthE / 2.0f, heightE / 2.0f, 0);
  graphA = refGraphE;
  for (int32 i = 0; i < graphA.nodeCount(); ++i) {
    ets_Float3DVec& pos = graphA.node(i).pos;
    pos = mat.map(pos - centre) + centre;
    pos *= infoA.uls.z;
    pos += ets_Float3DVec(infoA.uls.x, infoA.uls.y, 0);
  }
  graphA.principalMat = mat;
  return true;
}
