#include "vision/vde/vde_detector.h"

#include "vision/egp/egp_library.h"
#include "vision/eim/eim_library.h"
#include "vision/vde/vde_library.h"

namespace {

constexpr int32 detectorIndex = 1;
constexpr int32 spatialGraphIndex = 0x0E;
constexpr int32 byteImageIndex = 0x05;

const ebs_ClassId& cid() { return vde_classIdArr[detectorIndex]; }

}  // namespace

bool vde_Detector::operator==(const ebs_Object& objectA) const { return objectA.isKindOf(cid()); }

ebs_Object& vde_Detector::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vde_Detector>(objectA, cid(), true);
}

const ebs_ClassId& vde_Detector::classId() const { return cid(); }

const egp_SpatialGraph& vde_Detector::refGraph() const {
  throw ert_Error("%s:\nfunction is not implemented in %s",
                  "const egp_SpatialGraph& vde_Detector::refGraph() const", classId().name);
}

egp_SpatialGraph& vde_Detector::refGraph() {
  return const_cast<egp_SpatialGraph&>(static_cast<const vde_Detector*>(this)->refGraph());
}

void vde_Detector::createHeatMap(const eim_Image&, eim_Image&) const {
  throw ert_Error("%s:\nFunction is not available in %s",
                  "void vde_Detector::createHeatMap( const eim_Image& inImageA, eim_Image& "
                  "outImageA ) const",
                  classId().name);
}

int32 vde_Detector::process(const eim_Image& imageA, const ets_IntRect& regionA,
                            vde_DetInfoArr& infoArrA) const {
  if (imageA.isKindOf(eim_classIdArr[byteImageIndex])) {
    return process(dynamic_cast<const eim_ByteImage&>(imageA), regionA, infoArrA);
  }
  throw ert_Error("%s:\n%s is not handled in %s",
                  "int32 process( const eim_Image& imageA, const ets_IntRect& regionA, "
                  "vde_DetInfoArr& infoArrA ) const",
                  imageA.classId().name, classId().name);
}

int32 vde_Detector::process(const eim_ByteImage& imageA, const ets_IntRect& regionA,
                            vde_DetInfoArr& infoArrA) const {
  return process(static_cast<const eim_Image&>(imageA), regionA, infoArrA);
}

int32 vde_Detector::process(const eim_ByteImage& imageA, vde_DetInfoArr& infoArrA) const {
  return process(imageA, ets_IntRect(0, 0, 0, 0), infoArrA);
}

void vde_Detector::setRange(float minDistA, float maxDistA) {
  setDistanceRange(minDistA, maxDistA);
}

bool vde_Detector::setDistanceRange(float minDistA, float maxDistA) {
  setRange(minDistA, maxDistA);
  return true;
}

bool vde_Detector::setRollRange(float, float) { return false; }
bool vde_Detector::setPanRange(float, float) { return false; }
bool vde_Detector::setTiltRange(float, float) { return false; }
bool vde_Detector::setSensitivity(float) { return false; }
bool vde_Detector::setMaxObjects(float) { return false; }
bool vde_Detector::appendObject(const ebs_Object&) { return false; }
bool vde_Detector::clearObjects() { return false; }

const ebs_ClassId& vde_Detector::graphClassId() const { return egp_classIdArr[spatialGraphIndex]; }

bool vde_Detector::createGraph(const vde_DetInfo&, egp_SpatialGraph&) const { return false; }

bool vde_Detector::createGraph(const vde_DetInfo& infoA, const eim_Image&, egp_SpatialGraph& graphA,
                               float* confPtrA) const {
  const bool created = createGraph(infoA, graphA);
  if (created && confPtrA != nullptr) *confPtrA = infoA.act;
  return created;
}

void vde_Detector::setSharedData(const ebs_Object&) {}
void vde_Detector::removeSharedData(const ebs_Object&) {}
