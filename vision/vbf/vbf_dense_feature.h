#ifndef VISION_VBF_VBF_DENSE_FEATURE_H_
#define VISION_VBF_VBF_DENSE_FEATURE_H_

// The dense block features: at every column position x of the patch and
// every anchor row y, a block of bw x bh pixels is compared with stored
// cell patterns. Cell (dx, dy) (number dx * bh + dy) of the block anchored
// at row y differs when bit y of (col[x + dx] >> dy) XOR P differs; the
// anchor rows 0 .. H - bh are kept by a row mask. All 32 anchor rows of a
// column position are handled in one word.
//
// A position is a hit when
//   - exact members (2 x 2): every cell differs (the block is the complement
//     of the stored bits);
//   - threshold members: c(y) + t(y) is below 16 (below 8 for the 2 x 4
//     blocks, where rows 29 to 31 never count), or reaches 16 for the W16
//     members, with c(y) the number of differing cells and t(y) the 4-bit
//     field of the row in the four threshold words (field floor(y / 4) of
//     word y mod 4).
// The hits are scored by weight planes (L04: values 8, 4, 2, 1; L06: 32 down
// to 1), by a mask plane (L01), by 16-entry tables indexed by each nibble
// of the hit word (I04), or by one int16 weight per row less an offset
// (W16), and the score is scaled by the activity factor.
//
// Reading checks that W and H lie between the block size and 32 and that
// the arrays hold exactly the words and entries the layout asks for, since
// the evaluation reads them unchecked.

#include "vision/vbf/vbf_feature.h"

// How a member's record and data are arranged.
struct vbf_DenseLayout {
  int32 classIndex;
  int32 blockWidth, blockHeight;
  // Threshold test (false: exact complement match).
  bool thresholdE;
  // 16 or 8: the bound c + t must stay below for a hit; W16 members hit at
  // 16 and above.
  int32 hitBound;
  bool hitAtBoundE;
  // Int32 words of a unit after the patterns and thresholds: the mask
  // plane (L01) or the weight planes (L04, L06).
  bool maskPlaneE;
  int32 weightPlanes;
  // Int16 table of 16 entries per nibble of the anchor rows (I04).
  bool tableE;
  // Int16 weights per column position (W16), rows 0 .. rowWeights - 1.
  int32 rowWeights;
  // Patterns in ptnArrE (and thresholds in thrArrE) rather than dataArrE.
  bool separateArraysE;
  // Record layout extras.
  bool layersE;
  bool shiftE;
  // Ascii labels of W and H without the wide padding.
  bool shortSizeLabelsE;
};

class vbf_DenseFeature : public vbf_PatchFeature {
 public:
  explicit vbf_DenseFeature(const vbf_DenseLayout& layoutA) : layoutE(&layoutA) {}
  vbf_DenseFeature(const vbf_DenseFeature& featureA)
      : ert_RefCounter(), vbf_PatchFeature(featureA), layoutE(featureA.layoutE) {
    assignFields(featureA);
  }

  // The kind-checked assignment of the member's own class.
  using ebs_Object::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  float activity(const uint32* bitPatchA) const override;

  // Number of stacked layers (vbf_L06DnsNx4x4Ftr).
  int32 layersE = 0;
  ebs_IntArr dataArrE;
  ebs_IntArr ptnArrE;
  ebs_IntArr thrArrE;
  ebs_ShortArr ffcArrE;
  ebs_ShortArr tableE;
  float wShiftE = 0;
  float activityFactorE = 0;
  int32 sumOffsE = 0;

 protected:
  void assignFields(const vbf_DenseFeature& featureA);
  // Throws naming the class when a field breaks the layout.
  void checkLayout() const;

 private:
  int32 units() const;
  int32 wordsPerUnit() const;
  int32 patterns() const { return layoutE->blockWidth * layoutE->blockHeight; }

  const vbf_DenseLayout* layoutE;
};

// One class per member; each assigns only from its own class.
#define VBF_DENSE_FEATURE(NAME) VBF_LAYOUT_MEMBER(NAME, vbf_DenseFeature)

VBF_DENSE_FEATURE(vbf_L04Dns2x2Ftr)
VBF_DENSE_FEATURE(vbf_I04Dns2x2Ftr)
VBF_DENSE_FEATURE(vbf_L01Dns2x4Ftr)
VBF_DENSE_FEATURE(vbf_L04Dns2x4Ftr)
VBF_DENSE_FEATURE(vbf_I04Dns2x4Ftr)
VBF_DENSE_FEATURE(vbf_L04Dns3x3Ftr)
VBF_DENSE_FEATURE(vbf_L06Dns3x3Ftr)
VBF_DENSE_FEATURE(vbf_W16Dns3x3Ftr)
VBF_DENSE_FEATURE(vbf_L06Dns4x4Ftr)
VBF_DENSE_FEATURE(vbf_L06DnsNx4x4Ftr)
VBF_DENSE_FEATURE(vbf_W16Dns4x4Ftr)

#undef VBF_DENSE_FEATURE

#endif  // VISION_VBF_VBF_DENSE_FEATURE_H_
