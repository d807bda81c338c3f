#ifndef VISION_VCF_VCF_IMAGE3C_H_
#define VISION_VCF_VCF_IMAGE3C_H_

// vcf_Image3C, the interleaved Y, U, V byte image the precision detector
// scans: create resamples a part of a segmented luminance/chrominance image
// at a scale, fills the region outside the input with a border faded
// towards grey, and integrate builds the linear-sum and square-sum integral
// images the features read. An integral image has 4 x (width + 1) entries
// per row and height + 1 rows; entry (r, 4c + k) is the sum of channel k
// over the pixels above row r and left of column c (k = 3 is always 0).
// Sums wrap in 32 bits, so differences of corners are exact while the true
// rectangle sum fits.

#include "vision/ebs/ebs_arrays.h"
#include "vision/eim/eim_int_image.h"
#include "vision/eim/eim_segm_lc_byte_image.h"
#include "vision/ets/ets_fixed_vec.h"
#include "vision/ets/ets_shapes.h"
#include "vision/vcf/vcf_records.h"

class vcf_Image3C : public ebs_Object {
 public:
  vcf_Image3C() = default;
  vcf_Image3C(const vcf_Image3C& imageA) : ert_RefCounter(), ebs_Object(imageA) { *this = imageA; }

  // A vcf_Image3C, an eim_RGBByteImage (R, G, B into the channels) or an
  // eim_SegmLCByteImage at full chrominance resolution.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;
  virtual vcf_Image3C& operator=(const vcf_Image3C& imageA);

  // widthA x heightA pixels, contents undefined.
  void size(int32 widthA, int32 heightA);
  uint8* pixel(int32 xA, int32 yA) {
    return dataE.arrPtrE + 3 * (static_cast<int64>(yA) * widthE + xA);
  }
  const uint8* pixel(int32 xA, int32 yA) const {
    return dataE.arrPtrE + 3 * (static_cast<int64>(yA) * widthE + xA);
  }

  // Resamples the part partA (input coordinates) of srcA, an image reduced
  // octaveA times by 2:1 whose corner lies at input position (oxA, oyA), at
  // scaleA input pixels per output pixel, and fills the border with
  // softening softeningA. Returns (offset x, offset y, scale): output pixel
  // (u, v) lies at input position (offset x + u scale, offset y + v scale).
  ets_Float3DVec create(const eim_Image& srcA, int32 octaveA, int32 oxA, int32 oyA,
                        const ets_IntRect& partA, int32 colorFormatA, ebs_IntArr& bufA,
                        float scaleA, float softeningA);
  // Fills the border of the given widths around the inner block.
  void fillBorder(int32 leftA, int32 rightA, int32 topA, int32 bottomA, float softeningA);
  void integrate(eim_IntImage& linA, eim_IntImage& sqrA) const;

  int32 widthE = 0;
  int32 heightE = 0;
  // Three bytes per pixel, row by row.
  ebs_ByteArr dataE;
  int32 colorFormatE = vcf_NO_FORMAT;
};

// Throws signatureA's "log2SizeRatio != 0" error unless the chrominance
// plane of imageA has the luminance plane's size.
void vcf_checkFullChroma(const eim_SegmLCByteImage& imageA, const char* signatureA);

// dstA becomes the rectangle rectA of srcA reduced 2:1 (odd columns and
// rows dropped); srcA and dstA may be the same image.
void vcf_halveSegmLC(const eim_SegmLCByteImage& srcA, const ets_IntRect& rectA,
                     eim_SegmLCByteImage& dstA);

#endif  // VISION_VCF_VCF_IMAGE3C_H_
