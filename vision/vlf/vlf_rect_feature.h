#ifndef VISION_VLF_VLF_RECT_FEATURE_H_
#define VISION_VLF_VLF_RECT_FEATURE_H_

// vlf_CompactRectFeature, the staged cascade of rectangle atoms. An atom is
// a Haar-like pattern of equal cells with fixed integer weights (one of 19
// types); its response on the sum table is normalised by the patch's
// standard deviation in Q14 fixed point and binned into a 16-entry table of
// signed bytes. Responses, products and stage sums wrap in 32 bits.

#include <functional>

#include "vision/ert/ert_tmpl_arr.h"
#include "vision/vlf/vlf_feature.h"

// What the compact features share.
// The atom count of the stage sizes just read; refuses negative sizes, fewer
// rejection thresholds than stages, and more atoms than the rest of the
// stream can hold at atomBytesA bytes each.
int32 vlf_stageAtoms(esm_InStream& inA, const ebs_ShortArr& stageSizeArrA,
                     const ebs_FloatArr& rejThrArrA, int64 atomBytesA, const char* signatureA);

// One rectangle atom: a plain value stored inside the feature.
class vlf_CompactRectData {
 public:
  // The record of class index 6; the atom is not an ebs_Object.
  const ebs_ClassId& classId() const;
  void write(esm_OutStream& outA) const;
  void read(esm_InStream& inA);

  // Whether the pattern lies inside the patch; throws for a type above 18.
  bool inside(int32 patchWidthA, int32 patchHeightA) const;
  void checkIntegrity(int32 patchWidthA, int32 patchHeightA) const;
  // The weighted cell sum times the argument weight, from the sum-table
  // entry of the patch's top-left corner.
  uint32 response(const uint32* intPtrA, int32 intWidthA) const;
  // The activation of a normalised argument.
  int32 activation(uint32 argA) const;
  // The atom of the patch turned right (clockwise) or left by 90 degrees, or
  // mirrored left-right or top-bottom; the extent is the patch's.
  void rotateRight(int32 patchHeightA);
  void rotateLeft(int32 patchWidthA);
  void mirrorX(int32 patchWidthA);
  void mirrorY(int32 patchHeightA);
  // The atom of the negated response: offset complemented, table reversed.
  void invert();

  uint8 xE = 0;
  uint8 yE = 0;
  // One cell's width and height.
  uint8 wE = 0;
  uint8 hE = 0;
  uint8 typeE = 0;
  uint8 actShiftE = 0;
  uint16 argWeightE = 0;
  int8 actArrE[16] = {};
  int32 argOffsetE = 0;
};

class vlf_CompactRectFeature : public vlf_Feature {
 public:
  vlf_CompactRectFeature() = default;
  vlf_CompactRectFeature(const vlf_CompactRectFeature& featureA)
      : ert_RefCounter(), vlf_Feature(featureA) {
    *this = featureA;
  }

  using vlf_Feature::evaluate;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Reads versions up to 1.01 (the ground variance from 1.01 on) and checks
  // the feature.
  esm_InStream& read(esm_InStream& inA) override;

  int32 atoms() const override { return dataArrE.size(); }
  int32 stages() const override { return stageSizeArrE.size(); }
  int32 activeStages() const override { return activeStagesE; }
  const vlf_Specs& specs() const override { return specsE; }
  int32 patchWidth() const override { return patchWidthE; }
  int32 patchHeight() const override { return patchHeightE; }
  void specs(const vlf_Specs& specsA) override { specsE = specsA; }
  void activeStages(int32 stagesA) override;
  void resetActiveStages() override { activeStagesE = stages(); }
  void checkIntegrity() const override;
  float activity(const vlf_Patch& patchA) const override;
  int32 evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const override;
  int32 evaluate(const vlf_Patch& patchA) const override;
  int32 evaluate(const vlf_Patch& patchA, float normA) const override;
  int32 evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA, float normA) const override;
  void roll(float angleA) override;
  void mirror(float angleA) override;
  virtual vlf_CompactRectFeature& operator=(const vlf_CompactRectFeature& featureA);

  // The patch variance (ground variance added) and its Q14 inverse root.
  float variance(const vlf_Patch& patchA) const;
  static int32 scale(float varianceA);

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  float invAreaE = 0;
  float groundVarianceE = 0;
  float minVarianceE = 0;
  ebs_ShortArr stageSizeArrE;
  ebs_FloatArr rejThrArrE;
  // Stored and copied only.
  ebs_FloatArr fprArrE;
  vlf_Specs specsE;
  int32 activeStagesE = 0;
  // Stage after stage.
  ert_TmplArr<vlf_CompactRectData> dataArrE;

 private:
  int32 stageSum(const vlf_Patch& patchA, int32 firstA, int32 countA, int32 scaleA) const;
  int32 cascade(const vlf_Patch& patchA, vlf_Opinion& opinionA, int32 scaleA) const;
  int32 cascade(const vlf_Patch& patchA, int32 scaleA) const;
  void turn(bool rightA);
};

#endif  // VISION_VLF_VLF_RECT_FEATURE_H_
