#ifndef VISION_VLF_VLF_PATCH_H_
#define VISION_VLF_VLF_PATCH_H_

// The window a cascade feature is evaluated on, the summed-area tables it
// reads, and the angle map the detectors pass their pose estimates through.
//
// A summed-area table of a W x H image holds (W + 1) x (H + 1) uint32
// entries, row after row; row 0 and column 0 are 0 and entry (x + 1, y + 1)
// is the sum over columns 0..x and rows 0..y. Entries wrap modulo 2^32, so a
// rectangle sum from four entries is exact while the true sum stays below
// 2^32.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_int_image.h"

// Fills the sum and square-sum tables of the widthA x heightA pixels whose
// rows start strideA bytes apart; both tables hold (widthA + 1) x (heightA + 1)
// entries.
void vlf_computeIntegrals(const uint8* pixelsA, int32 strideA, int32 widthA, int32 heightA,
                          uint32* sumA, uint32* sqSumA);
// The same into two 32-bit images resized to (width + 1) x (height + 1).
void vlf_computeIntegralImages(const eim_ByteImage& imageA, eim_IntImage& sumA,
                               eim_IntImage& sqSumA);

class vlf_Patch : public ebs_Object {
 public:
  vlf_Patch() = default;
  vlf_Patch(const vlf_Patch& patchA) : ert_RefCounter(), ebs_Object(patchA) { *this = patchA; }
  vlf_Patch(int32 widthA, int32 heightA, int32 imgWidthA, int32 imgHeightA, int32 intWidthA)
      : widthE(widthA),
        heightE(heightA),
        imgWidthE(imgWidthA),
        imgHeightE(imgHeightA),
        intWidthE(intWidthA) {}

  virtual vlf_Patch& operator=(const vlf_Patch& patchA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // The pointers become null.
  esm_InStream& read(esm_InStream& inA) override;

  // Covers the whole image and builds its tables into sumA and sqSumA,
  // which must outlive the patch's use.
  void init(const eim_ByteImage& imageA, ebs_IntArr& sumA, ebs_IntArr& sqSumA);
  // A widthA x heightA window at (0, 0) over imageA and its tables made by
  // vlf_computeIntegralImages, which must outlive the patch's use.
  void init(const eim_ByteImage& imageA, const eim_IntImage& sumA, const eim_IntImage& sqSumA,
            int32 widthA, int32 heightA);
  // False, changing nothing, when the moved patch would leave the image.
  bool moveBy(int32 dxA, int32 dyA);
  bool moveTo(int32 xA, int32 yA) {
    return moveBy(static_cast<int32>(static_cast<int64>(xA) - xE),
                  static_cast<int32>(static_cast<int64>(yA) - yE));
  }
  // One column right; false at the image's right edge.
  bool stepRight();

  int32 widthE = 0;
  int32 heightE = 0;
  // The image's size; its width is also the pixel row length.
  int32 imgWidthE = 0;
  int32 imgHeightE = 0;
  // Row length of the tables (image width + 1).
  int32 intWidthE = 0;
  int32 xE = 0;
  int32 yE = 0;
  int32 strideE = 1;
  // Pixel (x, y) and the table entries of corner (x, y); not owned, not stored.
  const uint8* imagePtrE = nullptr;
  const uint32* sumPtrE = nullptr;
  const uint32* sqSumPtrE = nullptr;
};

// A piecewise linear, odd-symmetric remapping of angles through anchors,
// ending at (90, 90); without anchors the identity.
class vlf_AngleMap : public ebs_Object {
 public:
  vlf_AngleMap() = default;
  vlf_AngleMap(const vlf_AngleMap& mapA) : ert_RefCounter(), ebs_Object(mapA) { *this = mapA; }

  virtual vlf_AngleMap& operator=(const vlf_AngleMap& mapA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Ascii also takes "anchor list:", "src -> dst" pairs and "end_of_list".
  // Anchors must be as many as their targets, strictly ascending and inside
  // (-90, 90), so that no segment of the map is empty.
  esm_InStream& read(esm_InStream& inA) override;

  float map(float angleA) const;

  ebs_FloatArr srcArrE;
  ebs_FloatArr dstArrE;
};

#endif  // VISION_VLF_VLF_PATCH_H_
