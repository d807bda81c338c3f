#ifndef VISION_VGC_VGC_RECT_FEATURE_H_
#define VISION_VGC_VGC_RECT_FEATURE_H_

// vgc_RectGenderFeature scores an upright face patch with a trained patch
// feature over summed-area tables. The reference graph, in patch
// coordinates, is aligned with the face's landmarks; the alignment gives
// the patch scale s, and the patch is placed upright (its rotation undone)
// around the aligned patch centre. A summed-area-table scanner is moved
// there, on the whole image or on a histogram-equalised cut-out of the
// patch with a margin, and the patch feature's score is squashed into
// (-1, 1). A face smaller than the reference (s < 1) scores 0.
//
// Record (after the class-id record): the short version header 1.01, then
// plain key lines in fixed order, "use subimage = " only from version 101
// on; binary the same fields without keys.

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_frame.h"
#include "vision/ets/ets_fixed_vec.h"
#include "vision/vgc/vgc_gender_feature.h"

// Where the patch lands on a face: the scale of the alignment and the
// image position of the upright patch's upper-left corner.
struct vgc_PatchPlacement {
  float scale = 0;
  double angle = 0;
  ets_Float2DVec corner;
};

class vgc_RectGenderFeature : public ebs_ObjectFrame<vgc_RectGenderFeature, vgc_GenderFeature> {
 public:
  vgc_RectGenderFeature() = default;
  vgc_RectGenderFeature(const vgc_RectGenderFeature& featureA)
      : ert_RefCounter(), ebs_ObjectFrame(featureA) {
    *this = featureA;
  }
  ~vgc_RectGenderFeature() override = default;

  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  virtual vgc_RectGenderFeature& operator=(const vgc_RectGenderFeature& featureA);

  // The scanner and the cut-out are local to the call: the feature itself
  // is only read.
  float value(const eim_ByteImage& imageA, const egp_SpatialGraph& graphA) const override;
  // The alignment of the reference graph with graphA and the patch corner
  // derived from it (the corner is only computed for a scale of 1 or more).
  vgc_PatchPlacement placement(const egp_SpatialGraph& graphA) const;

  // Element 0: the vpf_Feature that scores the patch.
  ebs_ObjectArr featureArrE;
  // In reference units.
  int32 patchWidthE = 28;
  int32 patchHeightE = 28;
  float scaleStepE = 1.18921f;
  // Handed to the scanner; also the margin of the cut-out.
  int32 borderWidthE = 2;
  int32 borderHeightE = 2;
  // In patch coordinates: the patch spans 0 .. patch width, 0 .. height.
  egp_SpatialGraph refGraphE;
  // Cut out and equalise the patch region before scanning.
  bool useSubimageE = false;
};

#endif  // VISION_VGC_VGC_RECT_FEATURE_H_
