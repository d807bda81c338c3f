#include "vision/vbf/vbf_scan_detector.h"

#include "vision/vbf/vbf_library.h"

namespace {

constexpr int32 detectorIndex = 5;

[[noreturn]] void notImplemented(const char* signatureA, const ebs_Object& objectA) {
  throw ert_Error("%s:\nFunction is not implemented in %s", signatureA, objectA.classId().name);
}

}  // namespace

const ebs_ClassId& vbf_ScanDetectorTraits::classId() { return vbf_classIdArr[6]; }

float vbf_refDistance(const egp_SpatialGraph& graphA, int32 id1A, int32 id2A) {
  bool found1 = false;
  bool found2 = false;
  ets_Float3DVec pos1;
  ets_Float3DVec pos2;
  for (int32 i = 0; i < graphA.nodeCount() && !(found1 && found2); ++i) {
    const egp_SpatialNode& node = graphA.node(i);
    // A node of the first id is not also taken for the second one, so two
    // equal ids never give a distance.
    if (node.id == id1A) {
      if (!found1) {
        found1 = true;
        pos1 = node.pos;
      }
    } else if (!found2 && node.id == id2A) {
      found2 = true;
      pos2 = node.pos;
    }
  }
  if (!(found1 && found2)) return -1.0f;
  const float dx = pos1.x - pos2.x;
  const float dy = pos1.y - pos2.y;
  return std::sqrt(dx * dx + dy * dy);
}

bool vbf_Detector::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(vbf_classIdArr[detectorIndex]);
}

ebs_Object& vbf_Detector::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vbf_Detector>(objectA, vbf_classIdArr[detectorIndex], true);
}

const ebs_ClassId& vbf_Detector::classId() const { return vbf_classIdArr[detectorIndex]; }

int32 vbf_Detector::process(const eim_ByteImage&, ets_Float3DVecArr&, ebs_FloatArr&) const {
  notImplemented(
      "int32 vbf_Detector::process( const eim_ByteImage& imageA, ets_Float3DVecArr& ulsArrA, "
      "ebs_FloatArr& actArrA ) const",
      *this);
}

int32 vbf_Detector::process(const eim_ByteImage&, const ets_Float3DVecArr&, ets_Float3DVecArr&,
                            ebs_FloatArr&) const {
  notImplemented(
      "int32 vbf_Detector::process( const eim_ByteImage& imageA, const ets_Float3DVecArr& "
      "inUlsArrA, ets_Float3DVecArr& outUlsArrA, ebs_FloatArr& outActArrA ) const",
      *this);
}

int32 vbf_Detector::process(const eim_ByteImage& imageA, const ets_IntRect& regionA,
                            vde_DetInfoArr& infoArrA) const {
  ets_Float3DVecArr ulsArr;
  ebs_FloatArr actArr;
  const int32 n = process(imageA, ulsArr, actArr);
  infoArrA.size(0);
  const bool whole = regionA.vecMin.x == 0 && regionA.vecMin.y == 0 && regionA.vecMax.x == 0 &&
                     regionA.vecMax.y == 0;
  for (int32 i = 0; i < n; ++i) {
    const ets_Float3DVec& uls = ulsArr[i];
    const float cx = uls.x + 0.5f * static_cast<float>(patchWidth()) * uls.z;
    const float cy = uls.y + 0.5f * static_cast<float>(patchHeight()) * uls.z;
    if (!whole &&
        !(cx >= static_cast<float>(regionA.vecMin.x) && cx < static_cast<float>(regionA.vecMax.x) &&
          cy >= static_cast<float>(regionA.vecMin.y) &&
          cy < static_cast<float>(regionA.vecMax.y))) {
      continue;
    }
    infoArrA.append(vde_DetInfo(uls, 0, 1, actArr[i], 0, 0, 0));
  }
  return infoArrA.size();
}
