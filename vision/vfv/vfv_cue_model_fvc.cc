/*
 * Gives the creators a common way to reach their cue model and to normalise a reference graph.
 * heldCueModel answers null for an empty reference or a foreign object, and checkedCueModel builds
 * on it to throw a separate message for each case. normalizeReference stands apart from both and
 * writes its result to workGraphA only.
 */
#include "vision/vfv/vfv_cue_model_fvc.h"

#include "vision/egp/egp_spatial_graph.h"
#include "vision/ert/ert_error.h"
#include "vision/vfv/vfv_graph_node_distance.h"
#include "vision/vfv/vfv_library.h"

namespace {

constexpr int32 cueModelIndex = 2;
constexpr int32 cueModelFvcIndex = 4;
constexpr uint32 allGroups = 0xFFFFFFFFu;

}  // namespace

const ebs_ClassId& vfv_CueModelFvc::classId() const { return vfv_classIdArr[cueModelFvcIndex]; }

vfr_FeatureVectorCreator& vfv_CueModelFvc::operator=(const vfr_FeatureVectorCreator& creatorA) {
  *this = static_cast<const ebs_Object&>(creatorA);
  return *this;
}

const vfv_CueModel& vfv_CueModelFvc::checkedCueModel(const ebs_ObjectRef& modelRefA,
                                                     const char* signatureA) {
  if (modelRefA.isEmpty()) throw ert_Error("%s:\ncue model missing", signatureA);
  const vfv_CueModel* model = heldCueModel(modelRefA);
  if (model == nullptr) throw ert_Error("%s:\ninvalid cue model", signatureA);
  return *model;
}

const vfv_CueModel* vfv_CueModelFvc::heldCueModel(const ebs_ObjectRef& modelRefA) {
  if (modelRefA.isEmpty() || !modelRefA.objectPtr->isKindOf(vfv_classIdArr[cueModelIndex])) {
    return nullptr;
  }
  // Null too when the class id matches but the C++ type does not.
  return dynamic_cast<const vfv_CueModel*>(modelRefA.objectPtr.get());
}

void vfv_CueModelFvc::normalizeReference(const egp_SpatialGraph& refGraphA, float eyeDistanceA,
                                         const char* signatureA, egp_SpatialGraph& workGraphA) {
  // A negative distance would mirror the reference through its centre and
  // sample every cue at the wrong place.
  const float d = vfv_graphNodeDistance(refGraphA);
  // Throwing before the copy leaves workGraphA untouched.
  if (d < 0) throw ert_Error("%s:\nreference graph has no eye nodes", signatureA);
  // Every node is a landmark, a node in no group included.
  workGraphA = refGraphA;
  egp_selectEveryNode(workGraphA);
  const ets_Float3DVec c = workGraphA.center(allGroups);
  workGraphA.translate(ets_Float3DVec(-c.x, -c.y, -c.z), allGroups);
  // Centring comes first, so scaling about the origin keeps the centroid there. An eye distance of
  // 60 over a measured 30 doubles every coordinate.
  workGraphA.scale(ets_Float3DVec(0.0f, 0.0f, 0.0f), allGroups, eyeDistanceA / d);
}
