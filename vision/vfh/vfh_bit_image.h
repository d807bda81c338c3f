#ifndef VISION_VFH_VFH_BIT_IMAGE_H_
#define VISION_VFH_VFH_BIT_IMAGE_H_

// Binary face-image templates: the normalised face reduced to one bit per
// pixel, set where the pixel is brighter than the mean of its square
// neighbourhood.
//
// vfh_BitImgCue holds the bits as one row of ceil(width / 32) words per
// image row (bit j of word w is pixel 32 w + j; bits past the width are 0)
// and, when its converter stores it, the face graph in template
// coordinates. It offers the 32 x 32 and 16 x 16 block access and block
// search the block-matching relators use; the cue itself compares nothing.
//
// vfh_BitImgConverter lays the face into the rectangle between two
// landmark nodes of its reference graph (vfh_TemplateFrame::buildRectangle),
// binarises it and puts an evc_IdCue with the vfh_BitImgCue into the
// carrier under epi_MAIN_VISUAL_CUE. One converter serves one thread at a
// time; cues are read-only while they are compared.

#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_int_image.h"
#include "vision/epi/epi_module.h"
#include "vision/evc/evc_cue.h"
#include "vision/vfh/vfh_template_frame.h"

class vfh_BitImgCue : public ebs_ObjectFrame<vfh_BitImgCue, evc_Cue> {
 public:
  vfh_BitImgCue() = default;
  vfh_BitImgCue(const vfh_BitImgCue& cueA) : ert_RefCounter(), ebs_ObjectFrame(cueA) {
    *this = cueA;
  }

  using ebs_ObjectFrame::operator=;
  virtual vfh_BitImgCue& operator=(const vfh_BitImgCue& cueA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // A width that does not match the image's words per row is refused.
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  int32 wordsPerRow() const { return imageE.widthE; }
  int32 rows() const { return imageE.heightE; }
  const uint32* row(int32 yA) const {
    return reinterpret_cast<const uint32*>(imageE.pixels()) +
           static_cast<int64>(yA) * imageE.widthE;
  }

  // Binarises imageA with box radius radiusA (negative radii throw): bit
  // (x, y) is set when pixel (x, y) times (2r + 1)^2 exceeds the sum of the
  // box around it, pixels outside the image counting 0.
  void fromByteImage(const eim_ByteImage& imageA, int32 radiusA);

  // The 32 x 32 block with top-left pixel (xA, yA), one word per row;
  // yA in [0, rows - 32], xA in [0, 32 (words per row - 1)].
  void getPatch32(int32 xA, int32 yA, uint32* arrA) const;
  // The number of bits in which that block differs from patchA.
  uint32 err32(int32 xA, int32 yA, const uint32* patchA) const;
  // The 16 x 16 block into 8 words, word k holding row 2k in its low and
  // row 2k + 1 in its high half; yA in [0, rows - 16], xA in
  // [0, 32 words per row - 16].
  void getPatch16(int32 xA, int32 yA, uint32* arrA) const;
  // The smallest block distance over the positions from (x0A, y0A) (each
  // raised to 0) within the extents, rows outer and the first position
  // winning a tie; positions from rows - B and 32 words per row - B on are
  // not searched. Without any position the distance is 0xFFFFFFFF and the
  // position stays as given.
  uint32 bestMatch32(int32 x0A, int32 y0A, int32 widthA, int32 heightA, const uint32* patchA,
                     int32& xA, int32& yA) const;
  uint32 bestMatch16(int32 x0A, int32 y0A, int32 widthA, int32 heightA, const uint32* patchA,
                     int32& xA, int32& yA) const;

  int32 widthE = 0;
  eim_IntImage imageE;
  ebs_ObjectRef refGraphE;
};

class vfh_BitImgConverter : public epi_Module {
 public:
  vfh_BitImgConverter() = default;
  vfh_BitImgConverter(const vfh_BitImgConverter& converterA)
      : ert_RefCounter(), epi_Module(converterA) {
    *this = converterA;
  }
  ~vfh_BitImgConverter() override = default;

  using epi_Module::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  // The module record, the version 1.02 alone, then the fields.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Versions up to 1.02; 1.00 lacks both minimum values, 1.01 the minimum
  // confidence.
  esm_InStream& read(esm_InStream& inA) override;
  void inProcess() const override;
  virtual vfh_BitImgConverter& operator=(const vfh_BitImgConverter& converterA);

  ebs_ObjectRef lmRefE;
  ebs_ObjectRef refGraphE;
  float eyeDistanceE = 0.0f;
  bool warpImageE = false;
  bool warpGraphE = true;
  int32 ulcIdE = 0;
  int32 llcIdE = 0;
  int32 filterRadiusE = 0;
  bool storeGraphE = true;
  float minEyeDistanceE = -1.0f;
  float minConfidenceE = -1.0f;

 private:
  mutable vfh_TemplateFrame frameE;
};

#endif  // VISION_VFH_VFH_BIT_IMAGE_H_
