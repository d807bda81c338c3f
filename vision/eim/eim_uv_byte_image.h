#ifndef VISION_EIM_EIM_UV_BYTE_IMAGE_H_
#define VISION_EIM_EIM_UV_BYTE_IMAGE_H_

// eim_UVByteImage, the chrominance plane of a colour picture: (u, v) byte
// pairs centred on 128. Assignment, comparison, section copy with edge
// replication, mirroring, filling and its object record; no arithmetic,
// painting or resampling of its own.

#include "vision/eim/eim_image.h"

class eim_UVByteImage : public eim_PixelImage<ebs_UVByte> {
 public:
  eim_UVByteImage() = default;
  // widthA x heightA pixels (values unspecified), flagA the size policy.
  eim_UVByteImage(int32 widthA, int32 heightA, bool flagA);
  eim_UVByteImage(const eim_UVByteImage& imageA);
  ~eim_UVByteImage() override = default;

  eim_UVByteImage& operator=(const eim_UVByteImage& imageA);
  eim_Image& operator=(const eim_Image& imageA) override;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const eim_Image& imageA) const override;
  using eim_Image::operator==;
  const ebs_ClassId& classId() const override;
  eim_ImageType type() const override { return eim_UV_BYTE_IMAGE; }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using eim_PixelImage<ebs_UVByte>::copy;
  void copy(const eim_Image& imageA, const ets_IntRect& sectionA) override;
  // A section that shares nothing with this image only warns.
  void copy(int32 xA, int32 yA, const eim_Image& imageA, const ets_IntRect& sectionA) override;
  void mirrorX() override { mirrorPixelsX(); }
  void mirrorY() override { mirrorPixelsY(); }

  void fill(const ebs_UVByte& valueA) { fillPixels(valueA); }
};

typedef ert_TmplPtr<eim_UVByteImage> eim_UVByteImagePtr;

#endif  // VISION_EIM_EIM_UV_BYTE_IMAGE_H_
