#ifndef VISION_VIN_VIN_FEATURE_H_
#define VISION_VIN_VIN_FEATURE_H_

// Network patch features: a network as one stage of a staged patch cascade.
// The patch becomes the network's input tensor, the network's first result
// times the factor is added to the opinion's activity, and the patch passes
// when the sum exceeds the rejection threshold. vin_Feature runs a float
// network on a float tensor, vin_Int8Feature an 8-bit network on an 8-bit
// tensor whose exponent carries the normalisation scale.
//
// A patch whose variance term is not positive (a flat patch without ground
// variance) is normalised to an all-zero tensor; the 8-bit form gives it the
// exponent -7 of the unnormalised tensor.

#include "vision/ebs/ebs_object_ref.h"
#include "vision/vin/vin_image.h"
#include "vision/vin/vin_int8_image.h"
#include "vision/vin/vin_net.h"
#include "vision/vlf/vlf_feature.h"

// Splits a positive finite scale into a mantissa in (0.25, 0.5] and a power
// of two with scaleA = mantissaA·2^expA.
void vin_splitScale(float scaleA, float& mantissaA, int32& expA);

// The members, record and stage logic both network features share; the
// leaves build the input tensor and run their kind of network.
class vin_NetFeatureBase : public vlf_Feature {
 public:
  vin_NetFeatureBase() = default;
  vin_NetFeatureBase(const vin_NetFeatureBase& featureA)
      : ert_RefCounter(), vlf_Feature(featureA) {}

  using vlf_Feature::evaluate;
  using vlf_Feature::operator=;
  int32 stages() const override { return 1; }
  int32 activeStages() const override { return 1; }
  const vlf_Specs& specs() const override { return specsE; }
  int32 patchWidth() const override { return patchWidthE; }
  int32 patchHeight() const override { return patchHeightE; }
  void specs(const vlf_Specs& specsA) override { specsE = specsA; }
  int32 evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const override;
  // Releases the network; the other members stay.
  void free() override { netE.objectPtr = ebs_ObjectPtr(); }

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  float groundVarianceE = 0;
  // Lower bound of the variance; the float feature only.
  float minVarianceE = 0;
  vlf_Specs specsE;
  float factorE = 1;
  float rejThrE = 0;
  bool normalizeVarianceE = false;
  ebs_ObjectRef netE;
  // A passed stage adds its margin to the confidence; otherwise a passed
  // stage adds margin + 1 and a rejected one 1 / (1 - margin).
  bool classicConfidenceE = true;

 protected:
  // The unscaled network value of the patch; a network is present.
  virtual float netValue(const vlf_Patch& patchA) const = 0;
  void assignFields(const vin_NetFeatureBase& featureA);
  void writeFields(esm_OutStream& outA) const;
  void readFields(esm_InStream& inA, const char* signatureA);
  float scaledActivity(const vlf_Patch& patchA, const char* signatureA) const;
  // Network present, of kind netIndexA, front area the patch size, a result.
  void checkNet(int32 netIndexA, const char* netNameA, const char* signatureA) const;
  // The network checked to be kind of netIndexA, so that evaluation never
  // runs a network of the wrong form.
  const ebs_Object& net(int32 netIndexA, const char* netNameA, const char* signatureA) const;
};

class vin_Feature : public vin_NetFeatureBase {
 public:
  vin_Feature() = default;
  vin_Feature(const vin_Feature& featureA) : ert_RefCounter(), vin_NetFeatureBase(featureA) {
    *this = featureA;
  }

  using vin_NetFeatureBase::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  virtual vin_Feature& operator=(const vin_Feature& featureA);

  void checkIntegrity() const override;
  float activity(const vlf_Patch& patchA) const override;
  void roll(float angleA) override;
  void mirror(float angleA) override;

  // The patch as the network's input: normalised to zero mean and unit
  // variance, or (pixel - 128)·0.0078.
  void inputTensor(const vlf_Patch& patchA, vin_Image& tensorA) const;

 protected:
  float netValue(const vlf_Patch& patchA) const override;
};

class vin_Int8Feature : public vin_NetFeatureBase {
 public:
  vin_Int8Feature() = default;
  vin_Int8Feature(const vin_Int8Feature& featureA)
      : ert_RefCounter(), vin_NetFeatureBase(featureA) {
    *this = featureA;
  }

  using vin_NetFeatureBase::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // A float network read with the record is replaced by its 8-bit form.
  esm_InStream& read(esm_InStream& inA) override;
  virtual vin_Int8Feature& operator=(const vin_Int8Feature& featureA);

  void checkIntegrity() const override;
  float activity(const vlf_Patch& patchA) const override;
  void roll(float angleA) override;
  void mirror(float angleA) override;

  // The patch as the network's input: pixel - 128 at exponent -7, or
  // normalised with the scale split into the elements and the exponent.
  void inputTensor(const vlf_Patch& patchA, vin_Int8Image& tensorA) const;

 protected:
  float netValue(const vlf_Patch& patchA) const override;
};

#endif  // VISION_VIN_VIN_FEATURE_H_
