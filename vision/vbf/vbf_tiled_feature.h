#ifndef VISION_VBF_VBF_TILED_FEATURE_H_
#define VISION_VBF_VBF_TILED_FEATURE_H_

// The tiled 2 x 4 table member of the bit lookup family: the patch is taken
// in W >> 3 groups of eight columns; columns 2p and 2p + 1 of a group form
// tile pair p and rows 4k .. 4k + 3 row quad k, giving 32 tiles of 2 x 4
// pixels. A tile is a hit when the number of its pixels that differ from the
// pair's two pattern words plus the pair's 4-bit threshold of quad k (bits
// 4k .. 4k + 3 of its threshold word) stays below 8; tile (p, k) is bit
// 4k + p of the group's hit word. Each quad's four hit bits index 16 int16
// table entries; the activity is the sum of the entries times the factor.
//
// Data: 12 words per group (pattern, pattern, threshold for each pair),
// 128 table entries per group. Version 100 records hold the patterns and
// thresholds in two arrays, which reading merges.

#include "vision/vbf/vbf_feature.h"

class vbf_I04Tld2x4Ftr : public vbf_Feature {
 public:
  vbf_I04Tld2x4Ftr() = default;
  vbf_I04Tld2x4Ftr(const vbf_I04Tld2x4Ftr& featureA) : ert_RefCounter(), vbf_Feature(featureA) {
    *this = featureA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  virtual vbf_I04Tld2x4Ftr& operator=(const vbf_I04Tld2x4Ftr& featureA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Checks W and H (2 .. 32, 4 .. 32) and the array sizes.
  esm_InStream& read(esm_InStream& inA) override;
  int32 patchWidth() const override { return patchWidthE; }
  int32 patchHeight() const override { return patchHeightE; }
  float activity(const uint32* bitPatchA) const override;

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  ebs_IntArr dataArrE;
  ebs_ShortArr tableE;
  float activityFactorE = 0;
};

#endif  // VISION_VBF_VBF_TILED_FEATURE_H_
