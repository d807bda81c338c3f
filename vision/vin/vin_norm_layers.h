#ifndef VISION_VIN_VIN_NORM_LAYERS_H_
#define VISION_VIN_VIN_NORM_LAYERS_H_

// The normalisation layers: every position's F channel values divided by
// the square root of their sum of squares plus the ground, in float
// (vin_BundledNormLayer) and in 8 bits (vin_BundledNormInt8Layer, whose
// results always have the exponent -7).
//
// Row y of the r area reads x bundles positions of F values from column
// fOff.x of input row fOff.y + y and writes them from column rOff.x of
// result row rOff.y + y. The 8-bit form spends one square root and one
// division per position: m = 2^23·2^e / sqrt(2^(2e)·S + ground) carries the
// factor times 2^16, and each value becomes (m·q + 2^15) >> 16. It serves
// input exponents e from -15 to 0 and refuses the others.

#include "vision/vin/vin_net.h"
#include "vision/vin/vin_records.h"

// The fields both forms store.
struct vin_NormFields {
  vin_ImageSize rAreaE;
  int32 fBundleE = 0;
  float groundE = 0.01f;
  int32 xBundlesE = 0;

  void write(esm_OutStream& outA) const;
  // Reading checks the layout.
  void read(esm_InStream& inA, const char* signatureA);
  // Non-negative fields and rows of x bundles · f bundle values within the
  // r area's width.
  void checkLayout(const char* signatureA) const;
  // The layout, then the rows read and written inside the tensors.
  void checkMap(const vin_Offset& fOffA, const vin_Offset& rOffA, int32 fWidthA, int32 fHeightA,
                int32 rWidthA, int32 rHeightA, const char* signatureA) const;
  int32 rowValues() const { return xBundlesE * fBundleE; }
};

class vin_BundledNormLayer : public vin_Net {
 public:
  vin_BundledNormLayer() = default;
  vin_BundledNormLayer(const vin_BundledNormLayer& layerA) : ert_RefCounter(), vin_Net() {
    *this = layerA;
  }
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override {}

  const vin_ImageSize& fArea() const override { return fieldsE.rAreaE; }
  const vin_ImageSize& rArea() const override { return fieldsE.rAreaE; }
  void fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA, const vin_Image& fImgA,
              vin_Image& rImgA) const override;
  float minWeight() const override { return 0.0f; }
  float maxWeight() const override { return 0.0f; }
  bool containsNan() const override { return false; }
  ebs_ObjectRef convertToInt8() const override;
  virtual vin_BundledNormLayer& operator=(const vin_BundledNormLayer& layerA);

  vin_NormFields fieldsE;
};

class vin_BundledNormInt8Layer : public vin_Int8Net {
 public:
  vin_BundledNormInt8Layer() = default;
  vin_BundledNormInt8Layer(const vin_BundledNormInt8Layer& layerA)
      : ert_RefCounter(), vin_Int8Net() {
    *this = layerA;
  }
  ebs_Object& operator=(const ebs_Object& objectA) override;
  using vin_Int8Net::operator=;
  vin_Int8Net& operator=(const vin_Int8Net& netA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override {}

  const vin_ImageSize& fArea() const override { return fieldsE.rAreaE; }
  const vin_ImageSize& rArea() const override { return fieldsE.rAreaE; }
  void fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA, const vin_Int8Image& fImgA,
              vin_Int8Image& rImgA, ebs_ObjectStack& stackA) const override;
  virtual vin_BundledNormInt8Layer& operator=(const vin_BundledNormInt8Layer& layerA);

  vin_NormFields fieldsE;
};

#endif  // VISION_VIN_VIN_NORM_LAYERS_H_
