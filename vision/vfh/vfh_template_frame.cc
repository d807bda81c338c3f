#include "vision/vfh/vfh_template_frame.h"

#include "vision/egp/egp_graph_fit.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/vfr/vfr_image_helpers.h"

namespace {

constexpr uint32 allGroups = 0xFFFFFFFFu;

// Scales graphA about its centroid so that its eye nodes lie eyeDistanceA
// apart.
void scaleToEyeDistance(egp_SpatialGraph& graphA, float eyeDistanceA, const char* signatureA) {
  const float r = vfr_eyeDistance(graphA);
  if (r == -1.0f) throw ert_Error("%s:\nreference graph has no eye nodes", signatureA);
  graphA.scale(graphA.center(allGroups), allGroups, eyeDistanceA / r);
}

}  // namespace

uint32 vfh_TemplateFrame::patchMask(int32 patchBitA) {
  if (patchBitA == -1) return allGroups;
  if (patchBitA < 0 || patchBitA > 31) return 0;
  return 1u << patchBitA;
}

void vfh_TemplateFrame::build(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                              const egp_SpatialGraph& refGraphA, float eyeDistanceA,
                              int32 patchWidthA, int32 patchBitA, bool warpImageA,
                              const char* signatureA) {
  // Every node is a landmark, a node in no group included (the patch bit
  // -1 takes all nodes); the frame's graph keeps the reference's groups.
  workGraphE = refGraphA;
  egp_selectEveryNode(workGraphE);
  scaleToEyeDistance(workGraphE, eyeDistanceA, signatureA);

  const ebs_BitField mask = patchMask(patchBitA);
  const int32 p = patchWidthA;
  const int32 h = p / 2;
  ets_FloatRect box = workGraphE.boundingBox(mask);
  box.expand(static_cast<float>(h));
  // Truncated as the phone's processor converts, so that a degenerate
  // reference (coincident eyes) gives a size the image refuses rather than
  // an undefined conversion.
  widthE = ert_truncSat<int32>(box.vecMax.x - box.vecMin.x);
  heightE = ert_truncSat<int32>(box.vecMax.y - box.vecMin.y);
  workGraphE.translate(ets_Float3DVec(-box.vecMin.x, -box.vecMin.y, 0.0f));

  if (warpImageA) {
    egp_rbfMap2D(workGraphE, graphA, rbfMapE, ets_RIGID_MIRROR, ege_RBF_LINEAR, egp_EVERY_NODE);
    workImageE.warpInverse(imageA, rbfMapE, widthE, heightE);
  } else {
    const float hf = static_cast<float>(h);
    workGraphE.translate(ets_Float3DVec(hf, hf, 0.0f));
    const ets_Float2DAlt alt = egp_alt2D(graphA, workGraphE, ets_RIGID_MIRROR, egp_EVERY_NODE);
    // Summed in 64 bits and saturated, so that a frame wider than any image
    // reaches the image's own size refusal instead of wrapping.
    workImageE.warp(imageA, alt, ert_truncSat<int32>(static_cast<double>(widthE) + p),
                    ert_truncSat<int32>(static_cast<double>(heightE) + p));
    faceGraphE = graphA;
    egp_selectEveryNode(faceGraphE);
    faceGraphE.mapXY(alt, allGroups);
    egp_rbfMap2D(workGraphE, faceGraphE, rbfMapE, ets_RIGID_MIRROR, ege_RBF_THIN_PLATE_SPLINE,
                 egp_EVERY_NODE);
    workGraphE.mapXY(rbfMapE, allGroups);
  }

  pointsE.size(0);
  for (int32 i = 0; i < workGraphE.nodeCount(); ++i) {
    const egp_SpatialNode& node = workGraphE.node(i);
    if (node.inGroup(mask)) pointsE.appendDoubling(ets_Float2DVec(node.pos.x, node.pos.y));
  }
  egp_copyGroups(refGraphA, workGraphE);
}

void vfh_TemplateFrame::buildRectangle(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                                       const egp_SpatialGraph& refGraphA, float eyeDistanceA,
                                       int32 ulcIdA, int32 llcIdA, bool warpImageA, bool warpGraphA,
                                       const char* signatureA) {
  // Every node is a landmark, a node in no group included (the patch bit
  // -1 takes all nodes); the frame's graph keeps the reference's groups.
  workGraphE = refGraphA;
  egp_selectEveryNode(workGraphE);
  if (!warpImageA && warpGraphA) {
    faceGraphE = graphA;
    egp_selectEveryNode(faceGraphE);
    faceGraphE.mapXY(egp_alt2D(graphA, workGraphE, ets_RIGID_MIRROR, egp_EVERY_NODE), allGroups);
    egp_rbfMap2D(workGraphE, faceGraphE, rbfMapE, ets_RIGID_MIRROR, ege_RBF_THIN_PLATE_SPLINE,
                 egp_EVERY_NODE);
    workGraphE.mapXY(rbfMapE, allGroups);
  }
  scaleToEyeDistance(workGraphE, eyeDistanceA, signatureA);

  const int32 ulc = workGraphE.nodeIndex(ulcIdA);
  const int32 llc = workGraphE.nodeIndex(llcIdA);
  if (ulc < 0 || llc < 0) {
    throw ert_Error("%s:\nreference graph has no node %i", signatureA, ulc < 0 ? ulcIdA : llcIdA);
  }
  const ets_Float3DVec corner = workGraphE.node(ulc).pos;
  const ets_Float3DVec opposite = workGraphE.node(llc).pos;
  widthE = ert_truncSat<int32>(opposite.x - corner.x);
  heightE = ert_truncSat<int32>(opposite.y - corner.y);
  if (widthE <= 0 || heightE <= 0) {
    throw ert_Error("%s:\ntemplate rectangle %i x %i is empty", signatureA, widthE, heightE);
  }
  workGraphE.translate(ets_Float3DVec(-corner.x, -corner.y, 0.0f));

  if (warpImageA) {
    egp_rbfMap2D(workGraphE, graphA, rbfMapE, ets_RIGID_MIRROR, ege_RBF_LINEAR, egp_EVERY_NODE);
    workImageE.warpInverse(imageA, rbfMapE, widthE, heightE);
  } else {
    workImageE.warp(imageA, egp_alt2D(graphA, workGraphE, ets_RIGID_MIRROR, egp_EVERY_NODE), widthE,
                    heightE);
  }
  pointsE.size(0);
  egp_copyGroups(refGraphA, workGraphE);
}
