#include "vision/vfh/vfh_template_frame.h"

#include "vision/egp/egp_graph_fit.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/vfr/vfr_image_helpers.h"

namespace {

constexpr uint32 allGroups = 0xFFFFFFFFu;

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
  workGraphE = refGraphA;
  const float r = vfr_eyeDistance(workGraphE);
  if (r == -1.0f) throw ert_Error("%s:\nreference graph has no eye nodes", signatureA);
  workGraphE.scale(workGraphE.center(allGroups), allGroups, eyeDistanceA / r);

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
    egp_rbfMap2D(workGraphE, graphA, rbfMapE, ets_RIGID_MIRROR, ege_RBF_LINEAR);
    workImageE.warpInverse(imageA, rbfMapE, widthE, heightE);
  } else {
    const float hf = static_cast<float>(h);
    workGraphE.translate(ets_Float3DVec(hf, hf, 0.0f));
    const ets_Float2DAlt alt = egp_alt2D(graphA, workGraphE, ets_RIGID_MIRROR);
    workImageE.warp(imageA, alt, widthE + p, heightE + p);
    faceGraphE = graphA;
    faceGraphE.mapXY(alt, allGroups);
    egp_rbfMap2D(workGraphE, faceGraphE, rbfMapE, ets_RIGID_MIRROR, ege_RBF_THIN_PLATE_SPLINE);
    workGraphE.mapXY(rbfMapE, allGroups);
  }

  pointsE.size(0);
  for (int32 i = 0; i < workGraphE.nodeCount(); ++i) {
    const egp_SpatialNode& node = workGraphE.node(i);
    if (node.inGroup(mask)) pointsE.appendDoubling(ets_Float2DVec(node.pos.x, node.pos.y));
  }
}
