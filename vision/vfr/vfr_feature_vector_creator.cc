#include "vision/vfr/vfr_feature_vector_creator.h"

#include "vision/ert/ert_error.h"
#include "vision/vfr/vfr_image_helpers.h"
#include "vision/vfr/vfr_library.h"

namespace {

constexpr int32 featureVectorCreatorIndex = 33;
constexpr uint32 allGroups = 0xFFFFFFFFu;

}  // namespace

const ebs_ClassId& vfr_FeatureVectorCreator::classId() const {
  return vfr_classIdArr[featureVectorCreatorIndex];
}

void vfr_FeatureVectorCreator::normalizeRefGraph(const egp_SpatialGraph& refGraphA,
                                                 float eyeDistanceA, int32 workWidthA,
                                                 const char* signatureA,
                                                 egp_SpatialGraph& workGraphA) {
  workGraphA = refGraphA;
  const float d = vfr_eyeDistance(workGraphA);
  if (d == -1.0f) throw ert_Error("%s:\nreference graph has no eye nodes", signatureA);
  // Every node is scaled about the centre of all nodes and moved, also one
  // in no group; the groups stay the reference's.
  egp_selectEveryNode(workGraphA);
  workGraphA.scale(workGraphA.center(allGroups), allGroups, eyeDistanceA / d);
  const float half = static_cast<float>(workWidthA >> 1);
  const ets_Float3DVec c = workGraphA.center(allGroups);
  workGraphA.translate(ets_Float3DVec(half - c.x, half - c.y, -c.z), allGroups);
  egp_copyGroups(refGraphA, workGraphA);
}
