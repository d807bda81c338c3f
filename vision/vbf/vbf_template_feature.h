#ifndef VISION_VBF_VBF_TEMPLATE_FEATURE_H_
#define VISION_VBF_VBF_TEMPLATE_FEATURE_H_

// The voting bit features: each stored template or probe adds its vote when
// the bit patch lies within its distance threshold of it (a Hamming
// distance not above the threshold) and subtracts the vote otherwise.
//
// - vbf_CoverFeature: whole-patch templates of W column words; two int16
//   values per template in tfcArrE, the threshold and the vote; the summed
//   votes times the activity factor.
// - vbf_FullFeature: whole-patch templates with a mask word before each
//   pattern word, so that only masked bits count; one int16 threshold and
//   one float vote per template, the votes summed in float.
// - vbf_Loose1x8Feature, vbf_Loose2x4Feature: probes of 8 pixels, three
//   int16 values each: the place (column in the low byte, row in bits 8 to
//   12), the code (expected bits in the low byte, threshold in the high
//   byte) and the vote. A 1 x 8 probe reads rows row .. row + 7 of its
//   column, a 2 x 4 probe rows row .. row + 3 of its column (low nibble) and
//   of the next one (high nibble); rows past 31 read 0.
//
// Reading checks what the evaluation indexes by: the template words for the
// template count, the probe triples and that every probe's columns lie
// inside the patch of W columns.

#include "vision/vbf/vbf_feature.h"

class vbf_CoverFeature : public vbf_PatchFeature {
 public:
  vbf_CoverFeature() = default;
  vbf_CoverFeature(const vbf_CoverFeature& featureA)
      : ert_RefCounter(), vbf_PatchFeature(featureA) {
    *this = featureA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  virtual vbf_CoverFeature& operator=(const vbf_CoverFeature& featureA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  float activity(const uint32* bitPatchA) const override;

  ebs_IntArr ptnArrE;
  ebs_ShortArr tfcArrE;
  float activityFactorE = 0;
};

class vbf_FullFeature : public vbf_PatchFeature {
 public:
  vbf_FullFeature() = default;
  vbf_FullFeature(const vbf_FullFeature& featureA) : ert_RefCounter(), vbf_PatchFeature(featureA) {
    *this = featureA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  virtual vbf_FullFeature& operator=(const vbf_FullFeature& featureA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  float activity(const uint32* bitPatchA) const override;

  ebs_IntArr mpArrE;
  ebs_ShortArr thrArrE;
  ebs_FloatArr ffcArrE;
};

// The two probe features share their fields and record.
class vbf_LooseFeature : public vbf_PatchFeature {
 public:
  vbf_LooseFeature() = default;
  vbf_LooseFeature(const vbf_LooseFeature& featureA)
      : ert_RefCounter(), vbf_PatchFeature(featureA) {
    assignFields(featureA);
  }

  using ebs_Object::operator=;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ebs_ShortArr dataE;
  float activityFactorE = 0;

 protected:
  void assignFields(const vbf_LooseFeature& featureA);
  // The summed votes of the probes, reading the 8 bits of a probe at
  // (columnA, rowA) with spotA.
  template <class Spot>
  float vote(const uint32* bitPatchA, Spot spotA) const;
  // Columns a probe reads from its place column on.
  virtual int32 probeColumns() const = 0;
};

class vbf_Loose1x8Feature : public vbf_LooseFeature {
 public:
  vbf_Loose1x8Feature() = default;
  vbf_Loose1x8Feature(const vbf_Loose1x8Feature& featureA)
      : ert_RefCounter(), vbf_LooseFeature(featureA) {}

  ebs_Object& operator=(const ebs_Object& objectA) override;
  virtual vbf_Loose1x8Feature& operator=(const vbf_Loose1x8Feature& featureA);
  const ebs_ClassId& classId() const override;
  float activity(const uint32* bitPatchA) const override;

 protected:
  int32 probeColumns() const override { return 1; }
};

class vbf_Loose2x4Feature : public vbf_LooseFeature {
 public:
  vbf_Loose2x4Feature() = default;
  vbf_Loose2x4Feature(const vbf_Loose2x4Feature& featureA)
      : ert_RefCounter(), vbf_LooseFeature(featureA) {}

  ebs_Object& operator=(const ebs_Object& objectA) override;
  virtual vbf_Loose2x4Feature& operator=(const vbf_Loose2x4Feature& featureA);
  const ebs_ClassId& classId() const override;
  float activity(const uint32* bitPatchA) const override;

 protected:
  int32 probeColumns() const override { return 2; }
};

#endif  // VISION_VBF_VBF_TEMPLATE_FEATURE_H_
