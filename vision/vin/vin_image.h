#ifndef VISION_VIN_VIN_IMAGE_H_
#define VISION_VIN_VIN_IMAGE_H_

// The float tensors of the network runtime: offsets, areas and regions,
// the tensor vin_Image and the weight store vin_ImageArr.
//
// A tensor of B channels over W x H positions is an image of W·B columns and
// H rows: channel c of position (x, y) is element (x·B + c, y). Offsets and
// areas count elements, not positions.

#include <algorithm>

#include "vision/ebs/ebs_object.h"
#include "vision/eim/eim_float_image.h"
#include "vision/ert/ert_tmpl_arr.h"
#include "vision/ets/ets_fixed_vec.h"
#include "vision/ets/ets_vec.h"

typedef ets_Int2DVec vin_Offset;

class vin_Int8ImageArr;

class vin_ImageSize : public ebs_Object {
 public:
  vin_ImageSize() = default;
  vin_ImageSize(int32 wA, int32 hA) : w(wA), h(hA) {}
  vin_ImageSize(const vin_ImageSize& sizeA)
      : ert_RefCounter(), ebs_Object(), w(sizeA.w), h(sizeA.h) {}

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for any vin_ImageSize.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  ebs_Object& copy(const ebs_Object& objectA) override { return *this = objectA; }
  virtual vin_ImageSize& operator=(const vin_ImageSize& sizeA);

  // Whether areaA at offsetA lies inside w x h; an empty area at a valid
  // offset does.
  bool contains(const vin_Offset& offsetA, const vin_ImageSize& areaA) const;

  int32 w = 0;
  int32 h = 0;
};

class vin_Region : public ebs_Object {
 public:
  vin_Region() = default;
  vin_Region(const vin_Region& regionA) : ert_RefCounter(), ebs_Object() { *this = regionA; }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  ebs_Object& copy(const ebs_Object& objectA) override { return *this = objectA; }
  virtual vin_Region& operator=(const vin_Region& regionA);

  vin_Offset offset;
  vin_ImageSize size;
};

// The containment error of the window operations: "offset (x,y) and area
// (w,h) does not fit into image (W,H)" after signatureA.
[[noreturn]] void vin_throwNotContained(const char* signatureA, const vin_Offset& offsetA,
                                        int64 areaWidthA, int64 areaHeightA, int32 widthA,
                                        int32 heightA);
bool vin_contains(int32 widthA, int32 heightA, const vin_Offset& offsetA, int64 areaWidthA,
                  int64 areaHeightA);

// The refusals of vin_gatherWindow before anything is gathered: the area
// the window covers must lie inside the tensor (negative steps, sizes or
// bundles never fit) and the target must hold at most INT32_MAX elements.
// Returns the target's width.
int32 vin_checkWindow(int32 widthA, int32 heightA, const vin_Offset& offsetA,
                      const ets_Int2DVec& stepA, const vin_ImageSize& sizeA, int32 bundleA,
                      const char* signatureA);

// Gathers the strided window of a tensor of widthA x heightA elements:
// sizeA.w positions of bundleA elements each, stepA.x positions apart along
// a row, on sizeA.h rows stepA.y apart, into consecutive runs (the target
// is bundleA·sizeA.w x sizeA.h), after vin_checkWindow. sizeTargetA sizes
// the target and returns its elements.
template <class T, class SizeTarget>
void vin_gatherWindow(const T* elementsA, int32 widthA, int32 heightA, const vin_Offset& offsetA,
                      const ets_Int2DVec& stepA, const vin_ImageSize& sizeA, int32 bundleA,
                      const char* signatureA, SizeTarget sizeTargetA) {
  const int32 targetWidth =
      vin_checkWindow(widthA, heightA, offsetA, stepA, sizeA, bundleA, signatureA);
  T* target = sizeTargetA(targetWidth, sizeA.h);
  for (int32 j = 0; j < sizeA.h; ++j) {
    const T* row =
        elementsA + (static_cast<int64>(offsetA.y) + static_cast<int64>(j) * stepA.y) * widthA;
    for (int32 i = 0; i < sizeA.w; ++i) {
      const T* run = row + offsetA.x + static_cast<int64>(i) * stepA.x * bundleA;
      for (int32 c = 0; c < bundleA; ++c) *target++ = run[c];
    }
  }
}

class vin_Image : public eim_FloatImage {
 public:
  vin_Image() = default;
  explicit vin_Image(const vin_ImageSize& sizeA) { size(sizeA.w, sizeA.h); }
  vin_Image(const vin_ImageSize& sizeA, float valueA) { init(sizeA.w, sizeA.h, valueA); }
  vin_Image(const vin_Image& imageA) : ert_RefCounter(), eim_FloatImage(imageA) {}
  ~vin_Image() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  using eim_FloatImage::size;
  void size(int32 widthA, int32 heightA) override { eim_FloatImage::size(widthA, heightA); }
  void free() override { eim_FloatImage::free(); }

  virtual vin_Image& operator=(const vin_Image& imageA);
  // The float dot product over this image's elements; imageA holds at least
  // as many.
  virtual float dotProduct(const vin_Image& imageA) const;
  using eim_FloatImage::operator+=;
  using eim_FloatImage::operator-=;
  // Element-wise over equal element counts (not dimensions).
  virtual vin_Image& operator+=(const vin_Image& imageA);
  virtual vin_Image& operator-=(const vin_Image& imageA);

  void init(int32 widthA, int32 heightA, float valueA);
  bool contains(const vin_Offset& offsetA, const vin_ImageSize& areaA) const;
  void checkContains(const vin_Offset& offsetA, const vin_ImageSize& areaA,
                     const char* signatureA) const;
  void getSubImage(const vin_Offset& offsetA, const vin_ImageSize& sizeA, vin_Image& imageA) const;
  void getSubImage(const vin_Offset& offsetA, const ets_Int2DVec& stepA, const vin_ImageSize& sizeA,
                   int32 xBundleA, vin_Image& imageA) const;
  // The refusal getSubImage( offsetA, sizeA, ... ) would give, without
  // fetching: a map checks its windows before it writes anything.
  void checkSubImage(const vin_Offset& offsetA, const vin_ImageSize& sizeA) const;
  // The correlation of kernelA with the window of its size at offsetA; the
  // caller keeps the window inside.
  float dotProduct(const vin_Offset& offsetA, const vin_Image& kernelA) const;
  // The largest of the strided samples; an empty window gives -FLT_MAX.
  float max(const vin_Offset& offsetA, const ets_Int2DVec& stepA, const vin_ImageSize& sizeA) const;
  using eim_FloatImage::max;
  // A wA x hA view over vecA's elements, which must outlive it.
  vin_Image& refFromVec(int32 wA, int32 hA, const ets_FloatVec& vecA);
  void copyToVec(ets_FloatVec& vecA) const;
  bool containsNan() const;
};

class vin_ImageArr : public ebs_Object, public ert_TmplArr<vin_Image> {
 public:
  vin_ImageArr() = default;
  vin_ImageArr(const vin_ImageArr& arrA)
      : ert_RefCounter(), ebs_Object(), ert_TmplArr<vin_Image>() {
    *this = arrA;
  }
  ~vin_ImageArr() override = default;

  // Also takes any object collection, converting its float images.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  ebs_Object& copy(const ebs_Object& objectA) override { return *this = objectA; }
  void free() override { ert_TmplArr<vin_Image>::free(); }
  virtual vin_ImageArr& operator=(const vin_ImageArr& arrA);

  using ert_TmplArr<vin_Image>::size;
  // Over every element of every image; 0 for an empty array.
  float min() const;
  float max() const;
  bool containsNan() const;
  // Each image quantised with its own automatic exponent.
  void convertToInt8(vin_Int8ImageArr& arrA) const;
};

#endif  // VISION_VIN_VIN_IMAGE_H_
