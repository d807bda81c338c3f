#include "vision/vlf/vlf_classifier_patch.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vision/ert/ert_error.h"
#include "vision/vlf/vlf_patch_image_trafo.h"
#include "vision/vop/vop_scalar_ops.h"

void vlf_ClassifierPatch::make(const vde_ImageTrafo& trafoA, const eim_Image& imageA,
                               const egp_SpatialGraph& graphA, const vlf_PatchSize& sizeA,
                               int32 borderA, const char* signatureA) {
  const int64 width = static_cast<int64>(sizeA.widthE) + 2 * static_cast<int64>(borderA);
  const int64 height = static_cast<int64>(sizeA.heightE) + 2 * static_cast<int64>(borderA);
  const int64 side = 2 * static_cast<int64>(borderA) + 1;
  constexpr int64 maxInt = std::numeric_limits<int32>::max();
  if (width > maxInt || height > maxInt || side > maxInt) {
    throw ert_Error("%s:\npatch size (%i x %i) with border %i is too large", signatureA,
                    sizeA.widthE, sizeA.heightE, borderA);
  }
  widthE = sizeA.widthE;
  heightE = sizeA.heightE;
  gridSideE = static_cast<int32>(side);
  imageE.size(static_cast<int32>(width), static_cast<int32>(height));
  trafoA.process(imageA, graphA, imageE);
  // A transform with a size of its own may ignore the one asked for; the
  // grid must still lie inside what it made.
  if (imageE.width() < width || imageE.height() < height) {
    throw ert_Error("%s:\npatch image (%i x %i) is smaller than patch size plus border (%i x %i)",
                    signatureA, imageE.width(), imageE.height(), static_cast<int32>(width),
                    static_cast<int32>(height));
  }
  vlf_computeIntegralImages(imageE, sumE, sqSumE);
}

void vlf_ClassifierPatch::checkFits(const vlf_Feature& featureA, const char* featureNameA,
                                    const char* signatureA) const {
  if (featureA.patchWidth() > widthE || featureA.patchHeight() > heightE) {
    throw ert_Error("%s:\n%s patch (%i x %i) exceeds patch size (%i x %i)", signatureA,
                    featureNameA, featureA.patchWidth(), featureA.patchHeight(), widthE, heightE);
  }
}

double vlf_ClassifierPatch::dampedValue(const vlf_Feature& featureA, int32 xA, int32 yA,
                                        int32 activeStagesA, float stageBaseA) const {
  vlf_Patch patch;
  patch.init(imageE, sumE, sqSumE, widthE, heightE);
  patch.moveTo(xA, yA);
  vlf_Opinion opinion;
  opinion.reset();
  featureA.evaluate(patch, opinion);
  double value = opinion.confidenceE;
  if (opinion.statusE == -1) {
    const int32 missed = std::max(activeStagesA - static_cast<int32>(opinion.stageE), 0);
    value *= std::pow(static_cast<double>(stageBaseA), missed);
  }
  return value;
}

double vlf_ClassifierPatch::gridMean(const vlf_Feature& featureA, float stageBaseA) const {
  const int32 k = featureA.activeStages();
  double sum = 0.0;
  for (int32 y = 0; y < gridSideE; ++y) {
    for (int32 x = 0; x < gridSideE; ++x) sum += dampedValue(featureA, x, y, k, stageBaseA);
  }
  const double n = static_cast<double>(gridSideE);
  return sum / (n * n);
}

ebs_ObjectRef vlf_legacyPatchTrafo(const ebs_ObjectRef& refGraphA, float refDistanceA) {
  ebs_ObjectRef ref;
  ref = vlf_PatchImageTrafo(refGraphA, false, -1, -1, vde_RefDistance(0, 1, refDistanceA),
                            ets_Float2DVec(0, 0));
  return ref;
}

ebs_ObjectRef vlf_legacyConfOperator(float factorA, float offsetA) {
  ebs_ObjectRef ref;
  ref = vop_LogitSclOp(factorA, offsetA, 0.0f, 1.0f);
  return ref;
}
