#ifndef VISION_VIN_VIN_CONV_LAYERS_H_
#define VISION_VIN_VIN_CONV_LAYERS_H_

// The convolution layers: a multi-channel convolution with dilated taps
// (kernel spacing) and strides, without bias or activation, in float
// (vin_BundledConvLayer) and in 8 bits (vin_BundledConvInt8Layer).
//
// Output position (i, j) sees the window of kernel width x kernel height
// input positions at origin fOff + (i·step.x·F, j·step.y), taps kernel
// spacing positions apart; the window is gathered into kw·F x kh values and
// output channel r is its dot product with weight image r. The 8-bit form
// requantizes each int32 dot product into the result exponent; when the
// window holds a multiple of 16 values, taps are adjacent and no weight is
// -128, it sums in 16-bit SIMD lanes with the same results.

#include <cstdint>

#include "vision/vin/vin_net.h"
#include "vision/vin/vin_records.h"

// The geometry both forms store: channels, kernel, spacing, areas, step.
struct vin_ConvGeometry {
  int32 fBundleE = 0;
  int32 rBundleE = 0;
  vin_ImageSize kernelSizeE;
  ets_Int2DVec kernelSpacingE{1, 1};
  vin_ImageSize fAreaE;
  ets_Int2DVec stepE{1, 1};
  vin_ImageSize rSizeE;
  vin_ImageSize rAreaE;

  void assign(const vin_ConvGeometry& geometryA);
  // The labelled ascii lines, or the binary values, in declaration order.
  void write(esm_OutStream& outA) const;
  void readBinary(esm_InStream& inA);
  std::vector<vin_KeyedField> keyedFields();
  // kernel width · f bundle · kernel height.
  int64 windowCount() const { return vin_windowCount(kernelSizeE.w, fBundleE, kernelSizeE.h); }
  // The checks before a forward map writes: a window any tensor can hold,
  // rBundleE weight images holding a window each (weightSizeA( r ) values),
  // and the written block inside the result tensor.
  template <class WeightSize>
  void checkMap(int32 weightCountA, WeightSize weightSizeA, int32 resultWidthA, int32 resultHeightA,
                const vin_Offset& rOffA, const char* signatureA) const;
  // The window origin of output (i, j) from fOffA; beyond the int32 range
  // nothing fits.
  vin_Offset origin(const vin_Offset& fOffA, int32 iA, int32 jA, int32 widthA, int32 heightA,
                    const char* signatureA) const;
  // Every window the 8-bit map fetches from fImgA, in the map's order, with
  // the refusal of its fetch: the map checks them all before it writes, so a
  // refused map leaves its result (values and exponent) as it was.
  void checkWindows(const vin_Offset& fOffA, const vin_Int8Image& fImgA,
                    const char* signatureA) const;
};

class vin_BundledConvLayer : public vin_Net {
 public:
  vin_BundledConvLayer() = default;
  vin_BundledConvLayer(const vin_BundledConvLayer& layerA) : ert_RefCounter(), vin_Net() {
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
  // A vin_BundledConvInt8Layer with every weight image quantised.
  ebs_ObjectRef convertToInt8() const override;
  virtual vin_BundledConvLayer& operator=(const vin_BundledConvLayer& layerA);

  vin_ConvGeometry geometryE;
  vin_ImageArr weightImageArrE;
  int32 rExpE = -6;
};

class vin_BundledConvInt8Layer : public vin_Int8Net {
 public:
  vin_BundledConvInt8Layer() = default;
  vin_BundledConvInt8Layer(const vin_BundledConvInt8Layer& layerA)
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
  virtual vin_BundledConvInt8Layer& operator=(const vin_BundledConvInt8Layer& layerA);

  // Recomputes the fast-path flag from the fields; after every change of
  // them.
  void updateFastPath();
  bool fastPath() const { return fastPathE; }

  int32 rExpE = -6;
  vin_ConvGeometry geometryE;
  vin_Int8ImageArr weightImageArrE;

 private:
  bool fastPathE = false;
};

#endif  // VISION_VIN_VIN_CONV_LAYERS_H_
