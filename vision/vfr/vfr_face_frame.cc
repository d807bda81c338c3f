#include "vision/vfr/vfr_face_frame.h"

#include <cmath>

#include "vision/egp/egp_graph_fit.h"
#include "vision/egp/egp_library.h"
#include "vision/eim/eim_library.h"
#include "vision/ert/ert_error.h"
#include "vision/ets/ets_library.h"
#include "vision/ets/ets_maps.h"
#include "vision/vfr/vfr_feature_vector_creator.h"

namespace {

constexpr uint32 allGroups = 0xFFFFFFFFu;

int32 roundToInt(float vA) { return static_cast<int32>(std::lround(vA)); }

}  // namespace

const ebs_ClassId& vfr_byteImageCid() { return eim_classIdArr[5]; }
const ebs_ClassId& vfr_spatialGraphCid() { return egp_classIdArr[14]; }
const ebs_ClassId& vfr_vectorMapCid() { return ets_cid(0x23); }

const egp_SpatialGraph& vfr_refGraph(const ebs_ObjectRef& refA, const char* signatureA) {
  if (refA.isEmpty() || !refA.objectPtr->isKindOf(vfr_spatialGraphCid())) {
    throw ert_Error("%s:\nreference graph has no eye nodes", signatureA);
  }
  return dynamic_cast<const egp_SpatialGraph&>(*refA.objectPtr);
}

void vfr_checkByteImage(const eim_Image& imageA, const char* signatureA) {
  if (!imageA.isKindOf(vfr_byteImageCid())) {
    throw ert_Error("%s:\nimageA must be eim_ByteImage", signatureA);
  }
}

void vfr_applyVectorMap(const ebs_ObjectRef& mapRefA, ets_FloatVec& vecA, ets_FloatVec& workA) {
  if (mapRefA.isEmpty()) return;
  dynamic_cast<const ets_VectorMap&>(mapRefA.object(vfr_vectorMapCid())).map(vecA, workA);
  vecA = workA;
}

void vfr_FaceFrame::build(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                          const ebs_ObjectRef& refGraphA, float eyeDistanceA, int32 workWidthA,
                          bool backgroundSuppressionA, bool histEqualizationA,
                          const char* signatureA) {
  vfr_checkByteImage(imageA, signatureA);
  inGraphE = graphA;
  const egp_SpatialGraph& ref = vfr_refGraph(refGraphA, signatureA);
  vfr_FeatureVectorCreator::normalizeRefGraph(ref, eyeDistanceA, workWidthA, signatureA, refGraphE);
  const ets_Float2DAlt alt = egp_alt2D(inGraphE, refGraphE, ets_RIGID_L2);
  workImageE.warp(imageA, alt, workWidthA, workWidthA);
  // Every node is mapped and boxed, also one in no group; the fits pair by
  // the graphs' own groups, which the graphs keep.
  egp_selectEveryNode(inGraphE);
  inGraphE.mapXY(alt, allGroups);
  egp_copyGroups(graphA, inGraphE);

  egp_rbfMap2D(refGraphE, inGraphE, rbfMapE, ets_RIGID_L2, ege_RBF_THIN_PLATE_SPLINE);
  egp_selectEveryNode(refGraphE);
  refGraphE.mapXY(rbfMapE, allGroups);
  const ets_FloatRect box = refGraphE.boundingBox(allGroups);
  egp_copyGroups(ref, refGraphE);

  if (backgroundSuppressionA) {
    const ets_FloatPolygon hull = refGraphE.boundingPolygon();
    ets_IntPolygon polygon;
    polygon.size(hull.size());
    for (int32 i = 0; i < hull.size(); ++i) {
      polygon[i] = ets_Int2DVec(roundToInt(hull[i].x), roundToInt(hull[i].y));
    }
    bckSppE.suppress(workImageE, polygon);
  }
  if (histEqualizationA) {
    const ets_IntRect rect(roundToInt(box.vecMin.x), roundToInt(box.vecMin.y),
                           roundToInt(box.vecMax.x), roundToInt(box.vecMax.y));
    histEqE.equalize(workImageE, rect, workImageE);
  }
}
