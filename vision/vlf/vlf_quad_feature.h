#ifndef VISION_VLF_VLF_QUAD_FEATURE_H_
#define VISION_VLF_VLF_QUAD_FEATURE_H_

// vlf_CompactQuadFeature and vlf_CompactWaveFeature, the staged cascades of
// quad and wave atoms, in floating point.
//
// A quad atom is a 4 x 4 grid of equal cells with a sign per cell from a
// 16-bit signature; its response is the signed cell sum over n x sigma of
// the grid. A wave atom correlates a discrete plane wave of integer
// frequency (kx, ky), optionally under a Gaussian window, with a cols x cols
// grid; its response is the wave energy over n^2 x sigma^2. Both bin the
// response through 15 ascending byte thresholds into 16 activation values,
// and test the grid's variance themselves. A wave stage whose activity
// exceeds its acceptance threshold accepts the patch early (status 1).

#include "vision/ert/ert_tmpl_arr.h"
#include "vision/vlf/vlf_feature.h"

// sin(2 pi k / 256); entry (k + 64) mod 256 is the cosine.
extern const float* const vlf_waveSinTable;
// exp(-9 ((k - 128) / 128)^2) for k = 0..256.
extern const float* const vlf_waveGaussTable;

// The binned activation shared by quad and wave atoms.
struct vlf_BinnedActivation {
  float argWeightE = 0;
  float argOffsetE = 0;
  uint8 actShiftE = 0;
  uint8 thrArrE[15] = {};
  int8 actArrE[16] = {};

  // The bin of the nearest integer to (responseA + offset) x weight, as its
  // activation value shifted and scaled by 2^-16.
  float activation(float responseA) const;
  void writeTail(esm_OutStream& outA) const;
  void readTail(esm_InStream& inA);
};

class vlf_CompactQuadData : public vlf_BinnedActivation {
 public:
  // The record of class index 8; the atom is not an ebs_Object.
  const ebs_ClassId& classId() const;
  void write(esm_OutStream& outA) const;
  // Recomputes the corner weights.
  void read(esm_InStream& inA);

  void checkIntegrity(int32 patchWidthA, int32 patchHeightA) const;
  bool getSig(uint16* sigPtrA, int32 rowA, int32 colA) const;
  void setSig(uint16* sigPtrA, int32 rowA, int32 colA, bool valA) const;
  // +1 or -1 for a cell of the grid, 0 outside it.
  int32 sign(int32 rowA, int32 colA) const;
  void updateCornerWeights();
  // From the table entries of the patch's top-left corner.
  float response(const uint32* sumPtrA, const uint32* sqSumPtrA, int32 intWidthA,
                 float minVarianceA) const;
  void rotateRight(int32 patchHeightA);
  void rotateLeft(int32 patchWidthA);
  void mirrorX(int32 patchWidthA);
  void mirrorY(int32 patchHeightA);

  uint8 xE = 0;
  uint8 yE = 0;
  uint8 wE = 0;
  uint8 hE = 0;
  // Bit row x 4 + column set: that cell counts +1, clear: -1.
  uint16 sigE = 0;
  // Summed-area corner weights of the 5 x 5 grid corners; not stored.
  int8 cornerWeightArrE[25] = {};

 private:
  // The cells moved by mapA from (row, column) to their new place.
  void remapSig(void (*mapA)(int32&, int32&));
};

class vlf_CompactWaveData : public vlf_BinnedActivation {
 public:
  // The record of class index 10; the atom is not an ebs_Object.
  const ebs_ClassId& classId() const;
  void write(esm_OutStream& outA) const;
  void read(esm_InStream& inA);

  // The grid inside the patch and its window inside the window table.
  void checkIntegrity(int32 patchWidthA, int32 patchHeightA, int32 colsA) const;
  float response(const uint32* sumPtrA, const uint32* sqSumPtrA, int32 intWidthA, int32 colsA,
                 float minVarianceA) const;
  void rotateRight(int32 patchHeightA, int32 colsA);
  void rotateLeft(int32 patchWidthA, int32 colsA);
  void mirrorX(int32 patchWidthA, int32 colsA);
  void mirrorY(int32 patchHeightA, int32 colsA);

  uint8 xE = 0;
  uint8 yE = 0;
  uint8 wE = 0;
  uint8 hE = 0;
  // Phase steps per cell column and row in 1/256 of a turn.
  int8 kxE = 0;
  int8 kyE = 0;
  uint8 gaussStartE = 0;
  // 0: no window.
  uint8 gaussStepE = 0;
};

// The fields and bookkeeping the two features share.
template <class Data>
class vlf_CompactGridFeature : public vlf_Feature {
 public:
  using vlf_Feature::evaluate;
  int32 atoms() const override { return dataArrE.size(); }
  int32 stages() const override { return stageSizeArrE.size(); }
  int32 activeStages() const override { return activeStagesE; }
  const vlf_Specs& specs() const override { return specsE; }
  int32 patchWidth() const override { return patchWidthE; }
  int32 patchHeight() const override { return patchHeightE; }
  void specs(const vlf_Specs& specsA) override { specsE = specsA; }
  void activeStages(int32 stagesA) override {
    activeStagesE = stagesA < stages() ? stagesA : stages();
  }
  void resetActiveStages() override { activeStagesE = stages(); }

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  float minVarianceE = 0;
  ebs_ShortArr stageSizeArrE;
  ebs_FloatArr rejThrArrE;
  ebs_FloatArr fprArrE;
  vlf_Specs specsE;
  int32 activeStagesE = 0;
  ert_TmplArr<Data> dataArrE;

 protected:
  vlf_CompactGridFeature() = default;
  vlf_CompactGridFeature(const vlf_CompactGridFeature& featureA)
      : ert_RefCounter(), vlf_Feature(featureA) {}
  void assignGrid(const vlf_CompactGridFeature& featureA);
  // The number of stages the evaluations run.
  int32 evaluatedStages() const { return activeStagesE < stages() ? activeStagesE : stages(); }
};

class vlf_CompactQuadFeature : public vlf_CompactGridFeature<vlf_CompactQuadData> {
 public:
  vlf_CompactQuadFeature() = default;
  vlf_CompactQuadFeature(const vlf_CompactQuadFeature& featureA)
      : ert_RefCounter(), vlf_CompactGridFeature(featureA) {
    *this = featureA;
  }

  using vlf_CompactGridFeature::evaluate;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  void checkIntegrity() const override;
  float activity(const vlf_Patch& patchA) const override;
  int32 evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const override;
  void roll(float angleA) override;
  void mirror(float angleA) override;
  virtual vlf_CompactQuadFeature& operator=(const vlf_CompactQuadFeature& featureA);

 private:
  float atomActivity(const vlf_Patch& patchA, int32 indexA) const;
};

class vlf_CompactWaveFeature : public vlf_CompactGridFeature<vlf_CompactWaveData> {
 public:
  vlf_CompactWaveFeature() = default;
  vlf_CompactWaveFeature(const vlf_CompactWaveFeature& featureA)
      : ert_RefCounter(), vlf_CompactGridFeature(featureA) {
    *this = featureA;
  }

  using vlf_CompactGridFeature::evaluate;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // An empty acceptance array becomes one largest float per stage.
  esm_InStream& read(esm_InStream& inA) override;

  // Also refuses a grid of no cells and acceptance thresholds missing for a
  // stage.
  void checkIntegrity() const override;
  float activity(const vlf_Patch& patchA) const override;
  int32 evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const override;
  void roll(float angleA) override;
  void mirror(float angleA) override;
  virtual vlf_CompactWaveFeature& operator=(const vlf_CompactWaveFeature& featureA);

  // Cells per grid side.
  int32 colsE = 0;
  ebs_FloatArr accThrArrE;

 private:
  float atomActivity(const vlf_Patch& patchA, int32 indexA) const;
};

#endif  // VISION_VLF_VLF_QUAD_FEATURE_H_
