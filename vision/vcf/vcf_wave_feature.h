#ifndef VISION_VCF_VCF_WAVE_FEATURE_H_
#define VISION_VCF_VCF_WAVE_FEATURE_H_

// vcf_WaveFeature, a boosted cascade of wave atoms over the integral images
// of a scan image. A wave atom lays a grid of n x n equal cells (n = the
// feature's cols) on one channel of the patch, removes the mean cell sum
// and measures the energy A^2 + B^2 of one plane wave over the cells:
// kx and ky are the phase advances per cell column and row in 1/256 of a
// turn, the phases are centred on the grid, and an optional Gaussian
// window weighs column c and row r by the table entries gauss start +
// c * gauss step and gauss start + r * gauss step. The energy over the
// grid area's variance becomes an activity through 15 thresholds and a
// 16-entry table. Besides rejection thresholds, each stage has an
// acceptance threshold above which a patch is accepted at once.

#include <algorithm>

#include "vision/ert/ert_tmpl_arr.h"
#include "vision/vcf/vcf_atom_ops.h"
#include "vision/vcf/vcf_feature.h"

// sin(2 pi i / 256) for i = 0 .. 255.
const float* vcf_sineTable();
// exp(-9 ((i - 128) / 128)^2) for i = 0 .. 256, then three zeros (260
// entries).
const float* vcf_gaussTable();
constexpr int32 vcf_gaussTableSize = 260;

// One wave atom; a plain record living inside the feature.
struct vcf_WaveData {
  uint8 x = 0;
  uint8 y = 0;
  // Width and height of one cell; the grid covers n w x n h pixels.
  uint8 w = 0;
  uint8 h = 0;
  int8 kx = 0;
  int8 ky = 0;
  uint8 gaussStart = 0;
  // 0: no window.
  uint8 gaussStep = 0;
  float argWeight = 0;
  float argOffset = 0;
  uint8 actShift = 0;
  uint8 thrArr[15] = {};
  int8 actArr[16] = {};
  // Channel of the integral images, 0 .. 3.
  uint32 color = 0;

  // With the grid of colsA x colsA cells.
  void checkIntegrity(int32 patchWidthA, int32 patchHeightA, int32 colsA) const;
  void rotateRight(int32 patchHeightA, int32 colsA);
  void rotateLeft(int32 patchWidthA, int32 colsA);
  void mirrorX(int32 patchWidthA, int32 colsA);
  void mirrorY(int32 patchHeightA, int32 colsA);

  // The wave energy over the grid area's variance, or 0 when that variance
  // is at most minVarianceA.
  float argument(const uint32* linOriginA, const uint32* sqrOriginA, int32 intWidthA, int32 colsA,
                 float minVarianceA) const;
  float activity(const uint32* linOriginA, const uint32* sqrOriginA, int32 intWidthA, int32 colsA,
                 float minVarianceA) const;

  void write(esm_OutStream& outA) const;
  void read(esm_InStream& inA);
};

class vcf_WaveFeature : public vcf_AtomFeature<vcf_WaveData> {
 public:
  vcf_WaveFeature() = default;
  vcf_WaveFeature(const vcf_WaveFeature& featureA)
      : ert_RefCounter(), vcf_AtomFeature<vcf_WaveData>(featureA) {
    *this = featureA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // A record without acceptance thresholds never accepts early. Checks the
  // stages, the grid size, the channels, that every window stays inside
  // the Gaussian table and that every atom fits the patch.
  esm_InStream& read(esm_InStream& inA) override;

  void checkIntegrity() const override;
  float activity(const vcf_Patch& patchA) const override;
  int32 evaluate(const vcf_Patch& patchA, vcf_Opinion& opinionA) const override;
  using vcf_Feature::evaluate;
  void roll(float angleA) override;
  void mirror(float angleA) override;
  virtual vcf_WaveFeature& operator=(const vcf_WaveFeature& featureA);

  // Grid size n of every atom.
  int32 colsE = 0;
  ebs_FloatArr accThrArrE;

 private:
  // The record's members, read into this feature as they come.
  void readFields(esm_InStream& inA);
  void turn(bool rightA);
};

#endif  // VISION_VCF_VCF_WAVE_FEATURE_H_
