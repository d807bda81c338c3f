#ifndef VISION_VLF_VLF_CLASSIFIER_PATCH_H_
#define VISION_VLF_VLF_CLASSIFIER_PATCH_H_

// The work state the patch classifiers share: the normalised face patch
// an image transform cuts out, its summed-area tables, and the grid of
// offsets at which a staged feature is evaluated on it. A classifier with
// grid radius b evaluates its features at the (2 b + 1)² offsets of a patch
// image that is 2 b wider and higher than the feature patch; a patch the
// cascade rejected counts with its confidence damped by the stage base per
// active stage it did not pass.

#include "vision/ebs/ebs_object_ref.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_int_image.h"
#include "vision/vde/vde_image_trafo.h"
#include "vision/vlf/vlf_feature.h"
#include "vision/vlf/vlf_patch.h"

class vlf_ClassifierPatch {
 public:
  // Sizes the patch image to the feature patch plus the border on every
  // side, lets trafoA fill it from imageA and graphA and builds the tables.
  // Throws with signatureA when the sizes overflow or the transform leaves
  // an image too small for the grid.
  void make(const vde_ImageTrafo& trafoA, const eim_Image& imageA, const egp_SpatialGraph& graphA,
            const vlf_PatchSize& sizeA, int32 borderA, const char* signatureA);
  // Throws with signatureA unless featureA reads only inside the feature
  // patch the grid places.
  void checkFits(const vlf_Feature& featureA, const char* featureNameA,
                 const char* signatureA) const;
  // The number of offsets per grid row and column, 2 b + 1.
  int32 gridSide() const { return gridSideE; }
  // The damped confidence of featureA at offset (xA, yA), evaluated into a
  // freshly reset opinion; activeStagesA is the K of the damping.
  double dampedValue(const vlf_Feature& featureA, int32 xA, int32 yA, int32 activeStagesA,
                     float stageBaseA) const;
  // The mean damped confidence of featureA over the whole grid, rows outer.
  double gridMean(const vlf_Feature& featureA, float stageBaseA) const;

 private:
  eim_ByteImage imageE;
  eim_IntImage sumE;
  eim_IntImage sqSumE;
  int32 widthE = 0;
  int32 heightE = 0;
  int32 gridSideE = 1;
};

// The transform and logistic operator that stand for the reference graph,
// reference distance, factor and offset of the oldest classifier records:
// a face patch transform sized by its output image that puts the reference
// graph's nodes 0 and 1 refDistanceA apart, and a logistic operator into
// [0, 1].
ebs_ObjectRef vlf_legacyPatchTrafo(const ebs_ObjectRef& refGraphA, float refDistanceA);
ebs_ObjectRef vlf_legacyConfOperator(float factorA, float offsetA);

#endif  // VISION_VLF_VLF_CLASSIFIER_PATCH_H_
