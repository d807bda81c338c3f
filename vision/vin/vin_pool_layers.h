#ifndef VISION_VIN_VIN_POOL_LAYERS_H_
#define VISION_VIN_VIN_POOL_LAYERS_H_

// The pooling layers: a convolution fused with max pooling
// (vin_BundledConvPoolFwdLayer, vin_BundledConvPoolInt8Layer) and
// channel-wise max pooling (vin_BundledMaxPoolLayer,
// vin_BundledMaxPoolInt8Layer), in the bundle layout of the convolution
// layers.
//
// Conv + pool: pooled output (px, py) keeps, per output channel, the
// largest convolution result over the pool window; the convolution window
// of pool tap (kx, ky) starts at column fOff.x + px·sx·pw + kx·sx and row
// fOff.y + py·sy·ph + ky (sx counts values, the taps' rows are consecutive
// whatever sy is). The 8-bit form takes the maximum over the raw int32
// sums and requantizes it once.
//
// Max pool: channel c of output (x, y) is the largest value of channel c
// over pw x ph positions from (fOff.x + x·sx·F, fOff.y + y·sy).
//
// Reading checks what the maps index by (non-negative shapes, enough weight
// images holding a window each, an r area holding the written block); the
// maps check the tensors they are given before they write.

#include "vision/vin/vin_net.h"
#include "vision/vin/vin_records.h"

// The geometry both conv + pool forms store.
struct vin_ConvPoolGeometry {
  int32 fBundleE = 0;
  int32 rBundleE = 0;
  vin_ImageSize kernelSizeE;
  vin_ImageSize fAreaE;
  ets_Int2DVec convStepE{1, 1};
  vin_ImageSize poolSizeE;
  vin_ImageSize poolStepsE;
  vin_ImageSize rAreaE;

  void assign(const vin_ConvPoolGeometry& geometryA);
  void write(esm_OutStream& outA) const;
  void readBinary(esm_InStream& inA);
  std::vector<vin_KeyedField> keyedFields();
  // kernel width · f bundle · kernel height.
  int64 windowCount() const { return vin_windowCount(kernelSizeE.w, fBundleE, kernelSizeE.h); }
  // Whether the map writes anything.
  bool writes() const { return poolStepsE.w > 0 && poolStepsE.h > 0 && rBundleE > 0; }
  // Whether the map fetches windows and so reads weights.
  bool convolves() const { return writes() && poolSizeE.w > 0 && poolSizeE.h > 0; }
  // Shapes, weights and r area; weightSizeA( r ) gives the values weight
  // image r holds.
  template <class WeightSize>
  void checkLayout(int32 weightCountA, WeightSize weightSizeA, const char* signatureA) const;
  // The window origin of pool tap (kx, ky) of output (px, py).
  vin_Offset origin(const vin_Offset& fOffA, int32 pxA, int32 pyA, int32 kxA, int32 kyA,
                    int32 widthA, int32 heightA, const char* signatureA) const;
  // Every window the map fetches from fImgA (a vin_Image or a
  // vin_Int8Image), in the map's order, with the refusal of its fetch: the
  // maps check them all before they write, so a refused map leaves its
  // result (values and exponent) as it was.
  template <class Tensor>
  void checkWindows(const vin_Offset& fOffA, const Tensor& fImgA, const char* signatureA) const;
};

class vin_BundledConvPoolFwdLayer : public vin_Net {
 public:
  vin_BundledConvPoolFwdLayer() = default;
  vin_BundledConvPoolFwdLayer(const vin_BundledConvPoolFwdLayer& layerA)
      : ert_RefCounter(), vin_Net() {
    *this = layerA;
  }
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { weightImageArrE.free(); }

  const vin_ImageSize& fArea() const override { return geometryE.fAreaE; }
  const vin_ImageSize& rArea() const override { return geometryE.rAreaE; }
  void fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA, const vin_Image& fImgA,
              vin_Image& rImgA) const override;
  float minWeight() const override { return weightImageArrE.min(); }
  float maxWeight() const override { return weightImageArrE.max(); }
  bool containsNan() const override { return weightImageArrE.containsNan(); }
  // A vin_BundledConvPoolInt8Layer with every weight image quantised.
  ebs_ObjectRef convertToInt8() const override;
  virtual vin_BundledConvPoolFwdLayer& operator=(const vin_BundledConvPoolFwdLayer& layerA);

  vin_ConvPoolGeometry geometryE;
  vin_ImageArr weightImageArrE;
  int32 rExpE = -6;
};

class vin_BundledConvPoolInt8Layer : public vin_Int8Net {
 public:
  vin_BundledConvPoolInt8Layer() { geometryE.convStepE = ets_Int2DVec(0, 0); }
  vin_BundledConvPoolInt8Layer(const vin_BundledConvPoolInt8Layer& layerA)
      : ert_RefCounter(), vin_Int8Net() {
    *this = layerA;
  }
  ebs_Object& operator=(const ebs_Object& objectA) override;
  using vin_Int8Net::operator=;
  vin_Int8Net& operator=(const vin_Int8Net& netA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  const vin_ImageSize& fArea() const override { return geometryE.fAreaE; }
  const vin_ImageSize& rArea() const override { return geometryE.rAreaE; }
  void fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA, const vin_Int8Image& fImgA,
              vin_Int8Image& rImgA, ebs_ObjectStack& stackA) const override;
  virtual vin_BundledConvPoolInt8Layer& operator=(const vin_BundledConvPoolInt8Layer& layerA);
  virtual int32 fBundle() const { return geometryE.fBundleE; }
  virtual int32 rBundle() const { return geometryE.rBundleE; }

  // Recomputes the fast-path flag (a window of a multiple of 16 values and
  // no weight of -128) after every change of the fields.
  void updateFastPath();
  bool fastPath() const { return fastPathE; }

  int32 rExpE = -6;
  vin_ConvPoolGeometry geometryE;
  vin_Int8ImageArr weightImageArrE;

 private:
  bool fastPathE = false;
};

// The fields both max-pool forms store.
struct vin_MaxPoolGeometry {
  int32 fBundleE = 0;
  vin_ImageSize fAreaE;
  vin_ImageSize poolAreaE;
  ets_Int2DVec stepE{0, 0};
  vin_ImageSize rAreaE;
  vin_ImageSize stepsE;

  void assign(const vin_MaxPoolGeometry& geometryA);
  void write(esm_OutStream& outA) const;
  void read(esm_InStream& inA, const char* signatureA);
  // Non-negative shapes and an r area holding the written block.
  void checkLayout(const char* signatureA) const;
  // The layout, then the input span and the written block inside the
  // tensors.
  void checkMap(const vin_Offset& fOffA, const vin_Offset& rOffA, int32 fWidthA, int32 fHeightA,
                int32 rWidthA, int32 rHeightA, const char* signatureA) const;
};

class vin_BundledMaxPoolLayer : public vin_Net {
 public:
  vin_BundledMaxPoolLayer() = default;
  vin_BundledMaxPoolLayer(const vin_BundledMaxPoolLayer& layerA) : ert_RefCounter(), vin_Net() {
    *this = layerA;
  }
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override {}

  const vin_ImageSize& fArea() const override { return geometryE.fAreaE; }
  const vin_ImageSize& rArea() const override { return geometryE.rAreaE; }
  void fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA, const vin_Image& fImgA,
              vin_Image& rImgA) const override;
  float minWeight() const override { return 0.0f; }
  float maxWeight() const override { return 0.0f; }
  bool containsNan() const override { return false; }
  ebs_ObjectRef convertToInt8() const override;
  virtual vin_BundledMaxPoolLayer& operator=(const vin_BundledMaxPoolLayer& layerA);

  vin_MaxPoolGeometry geometryE;
};

class vin_BundledMaxPoolInt8Layer : public vin_Int8Net {
 public:
  vin_BundledMaxPoolInt8Layer() = default;
  vin_BundledMaxPoolInt8Layer(const vin_BundledMaxPoolInt8Layer& layerA)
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

  const vin_ImageSize& fArea() const override { return geometryE.fAreaE; }
  const vin_ImageSize& rArea() const override { return geometryE.rAreaE; }
  void fwdMap(const vin_Offset& fOffA, const vin_Offset& rOffA, const vin_Int8Image& fImgA,
              vin_Int8Image& rImgA, ebs_ObjectStack& stackA) const override;
  virtual vin_BundledMaxPoolInt8Layer& operator=(const vin_BundledMaxPoolInt8Layer& layerA);

  vin_MaxPoolGeometry geometryE;
};

#endif  // VISION_VIN_VIN_POOL_LAYERS_H_
