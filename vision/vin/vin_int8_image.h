#ifndef VISION_VIN_VIN_INT8_IMAGE_H_
#define VISION_VIN_VIN_INT8_IMAGE_H_

// The 8-bit tensors of the network runtime: signed 8-bit elements with one
// power-of-two exponent for the whole tensor (element q stands for
// q·2^exp), their quantisation from float tensors and back, the window
// operations of the 8-bit layers, and the weight store vin_Int8ImageArr.
// Layout, offsets and areas are those of the float tensors (vin_image.h).

#include "vision/ebs/ebs_object.h"
#include "vision/eim/eim_image.h"
#include "vision/vin/vin_image.h"

class vin_Int8Image : public ebs_Object, public eim_TmplImage<int8> {
 public:
  vin_Int8Image() = default;
  vin_Int8Image(const vin_Int8Image& imageA)
      : ert_RefCounter(), ebs_Object(), eim_TmplImage<int8>() {
    *this = imageA;
  }
  ~vin_Int8Image() override = default;

  // A vin_Image is quantised with the automatic exponent.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  ebs_Object& copy(const ebs_Object& objectA) override { return *this = objectA; }
  // Releases the elements; the exponent stays.
  void free() override { freePixels(); }

  virtual vin_Int8Image& operator=(const vin_Int8Image& imageA);
  virtual vin_Int8Image& operator=(const vin_Image& imageA);
  // The int32 sum of q_k·p_k over this image's elements, exponents not
  // applied; imageA holds at least as many.
  virtual int32 dotProduct(const vin_Int8Image& imageA) const;
  virtual int8* data(int32 indexA) { return arrPtrE + indexA; }
  virtual const int8* data(int32 indexA) const { return arrPtrE + indexA; }

  int32 size() const { return sizeE; }
  // The exponent stays.
  void size(const vin_ImageSize& sizeA) { setPixelSize(sizeA.w, sizeA.h, "vin_Int8Image"); }
  void init(int32 widthA, int32 heightA, int8 valueA, int32 expA);
  void fill(int8 valueA, int32 expA);
  // Every element v becomes v·2^-expA rounded to nearest (ties to even) and
  // saturated to -128 .. 127; NaN becomes 0.
  void quantize(const vin_Image& imageA, int32 expA);
  // The smallest exponent that keeps the largest magnitude within 127, so
  // that it maps into (63.5, 127]. A tensor without a non-zero element gets
  // -7; a non-finite magnitude throws.
  void quantize(const vin_Image& imageA);
  // The exponent quantize( imageA ) chooses.
  static int32 automaticExponent(const vin_Image& imageA);
  // Element k as q_k·2^exp.
  void copyToVec(ets_FloatVec& vecA) const;

  bool contains(const vin_Offset& offsetA, const vin_ImageSize& areaA) const;
  void checkContains(const vin_Offset& offsetA, const vin_ImageSize& areaA,
                     const char* signatureA) const;
  // As the float forms; the target takes this image's exponent too.
  void getSubImage(const vin_Offset& offsetA, const vin_ImageSize& sizeA,
                   vin_Int8Image& imageA) const;
  void getSubImage(const vin_Offset& offsetA, const ets_Int2DVec& stepA, const vin_ImageSize& sizeA,
                   int32 xBundleA, vin_Int8Image& imageA) const;
  // The refusals the getSubImage of the same arguments would give, without
  // fetching: a map checks its windows before it writes anything.
  void checkSubImage(const vin_Offset& offsetA, const vin_ImageSize& sizeA) const;
  void checkSubImage(const vin_Offset& offsetA, const ets_Int2DVec& stepA,
                     const vin_ImageSize& sizeA, int32 xBundleA) const;
  // Per channel c < bundleA, the largest element c of the sizeA.w x sizeA.h
  // positions from offsetA (sizeA counts positions); no bounds test.
  void maxPool(const vin_Offset& offsetA, int32 bundleA, const vin_ImageSize& sizeA,
               int8* resultA) const;
  void maxPool2x2(const vin_Offset& offsetA, int32 bundleA, int8* resultA) const;
  void maxPool3x3(const vin_Offset& offsetA, int32 bundleA, int8* resultA) const;

  int32 expE = 0;
};

class vin_Int8ImageArr : public ebs_Object, public ert_TmplArr<vin_Int8Image> {
 public:
  vin_Int8ImageArr() = default;
  vin_Int8ImageArr(const vin_Int8ImageArr& arrA)
      : ert_RefCounter(), ebs_Object(), ert_TmplArr<vin_Int8Image>() {
    *this = arrA;
  }
  ~vin_Int8ImageArr() override = default;

  // Also takes any object collection, quantising its float tensors.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  ebs_Object& copy(const ebs_Object& objectA) override { return *this = objectA; }
  void free() override { ert_TmplArr<vin_Int8Image>::free(); }
  virtual vin_Int8ImageArr& operator=(const vin_Int8ImageArr& arrA);

  using ert_TmplArr<vin_Int8Image>::size;
  // Whether an element holds -128.
  bool containsMinus128() const;
};

#endif  // VISION_VIN_VIN_INT8_IMAGE_H_
