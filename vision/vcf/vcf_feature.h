#ifndef VISION_VCF_VCF_FEATURE_H_
#define VISION_VCF_VCF_FEATURE_H_

// vcf_Feature, the interface of every colour-patch cascade classifier, and
// vcf_Sequence, which chains features into one longer cascade.
//
// A feature holds stages of atoms; each stage adds its atoms' activities to
// a running total, which must not fall below the stage's rejection
// threshold. An opinion carried through several features accumulates
// activity and confidence across them, so each later feature's thresholds
// apply to the running total of the earlier ones. Status values: 0
// accepted, -1 rejected, 1 accepted early.

#include "vision/ebs/ebs_collections.h"
#include "vision/vcf/vcf_records.h"

class vcf_Feature : public ebs_Object {
 public:
  vcf_Feature() = default;
  vcf_Feature(const vcf_Feature& featureA) : ert_RefCounter(), ebs_Object(featureA) {}

  // True for any vcf_Feature.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  // The largest integer not above twice the translation deviation.
  virtual int32 scanStep() const;
  virtual int32 patchWidth() const = 0;
  virtual int32 patchHeight() const = 0;
  virtual int32 atoms() const;
  virtual int32 stages() const;
  virtual int32 activeStages() const;
  virtual float fpr(int32 stagesA) const;
  virtual const vcf_Specs& specs() const;
  virtual void specs(const vcf_Specs& specsA);
  virtual void activeStages(int32 stagesA);
  virtual void resetActiveStages();
  virtual void checkIntegrity() const;
  // The running total over all active stages, without rejection.
  virtual float activity(const vcf_Patch& patchA) const = 0;
  virtual int32 evaluate(const vcf_Patch& patchA, vcf_Opinion& opinionA) const = 0;
  // With a fresh opinion.
  virtual int32 evaluate(const vcf_Patch& patchA) const;
  // The forms given the patch's inverse standard deviation; only the
  // rectangle features use it.
  virtual int32 evaluate(const vcf_Patch& patchA, float invDevA) const;
  virtual int32 evaluate(const vcf_Patch& patchA, vcf_Opinion& opinionA, float invDevA) const;
  // Turns the feature in its patch by a multiple of 90 degrees.
  virtual void roll(float angleA) = 0;
  // 0: left-right mirror, 90: top-bottom mirror.
  virtual void mirror(float angleA) = 0;
};

// Reads a collection element as a feature: throws naming signatureA when it
// is empty or not a vcf_Feature.
const vcf_Feature& vcf_featureOf(const ebs_ObjectCollection& collectionA, int32 indexA,
                                 const char* signatureA);

class vcf_Sequence : public vcf_Feature {
 public:
  vcf_Sequence() = default;
  vcf_Sequence(const vcf_Sequence& sequenceA) : ert_RefCounter(), vcf_Feature(sequenceA) {
    *this = sequenceA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Every element must be a vcf_Feature.
  esm_InStream& read(esm_InStream& inA) override;

  int32 scanStep() const override;
  int32 patchWidth() const override;
  int32 patchHeight() const override;
  int32 atoms() const override;
  int32 stages() const override;
  int32 activeStages() const override;
  const vcf_Specs& specs() const override;
  void specs(const vcf_Specs& specsA) override;
  // The leading elements covering stagesA stages become active, the last of
  // them cut to the stages left.
  void activeStages(int32 stagesA) override;
  void resetActiveStages() override;
  void checkIntegrity() const override;
  float activity(const vcf_Patch& patchA) const override;
  int32 evaluate(const vcf_Patch& patchA, vcf_Opinion& opinionA) const override;
  int32 evaluate(const vcf_Patch& patchA) const override;
  int32 evaluate(const vcf_Patch& patchA, float invDevA) const override;
  int32 evaluate(const vcf_Patch& patchA, vcf_Opinion& opinionA, float invDevA) const override;
  void roll(float angleA) override;
  void mirror(float angleA) override;
  virtual vcf_Sequence& operator=(const vcf_Sequence& sequenceA);

  const vcf_Feature& element(int32 indexA) const;
  vcf_Feature& element(int32 indexA);

  // The chained features, owned.
  ebs_ObjectArr arrE;
  // Number of leading elements the evaluations run.
  int32 activeSizeE = 0;

 private:
  mutable vcf_Opinion workOpinionE;
};

#endif  // VISION_VCF_VCF_FEATURE_H_
