#ifndef VISION_EIM_EIM_INT_IMAGE_H_
#define VISION_EIM_EIM_INT_IMAGE_H_

// eim_IntImage, the signed 32-bit integer image: the float image's
// operations on int32 pixels. Arithmetic wraps; a float becomes an int32 by
// truncation toward zero, saturating at the int32 limits (NaN gives 0).
// It has no paint, bitmap export or warp.

#include "vision/eim/eim_image.h"

class eim_IntImage : public eim_PixelImage<int32> {
 public:
  eim_IntImage() = default;
  eim_IntImage(const eim_IntImage& imageA);
  ~eim_IntImage() override = default;

  eim_IntImage& operator=(const eim_IntImage& imageA);
  eim_Image& operator=(const eim_Image& imageA) override;
  using eim_PixelImage<int32>::operator=;
  bool operator==(const eim_Image& imageA) const override;
  bool operator==(const eim_IntImage& imageA) const { return samePixels(imageA); }
  using eim_Image::operator==;
  eim_Image& operator+=(const eim_Image& imageA) override;
  eim_Image& operator-=(const eim_Image& imageA) override;
  eim_Image& operator*=(const eim_Image& imageA) override;
  const ebs_ClassId& classId() const override;
  eim_ImageType type() const override { return eim_INT_IMAGE; }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using eim_PixelImage<int32>::rescale;
  ets_IntRect rescale(const eim_Image& imageA, const ets_IntRect& sectionA, int32 widthA,
                      int32 heightA) override;
  using eim_PixelImage<int32>::copy;
  void copy(const eim_Image& imageA, const ets_IntRect& sectionA) override;
  void copy(int32 xA, int32 yA, const eim_Image& imageA, const ets_IntRect& sectionA) override;
  using eim_PixelImage<int32>::rotate;
  // The centre must lie within the source, its right and bottom borders
  // included.
  void rotate(const eim_Image& imageA, float angleA, int32 xA, int32 yA) override;
  void mirrorX() override { mirrorPixelsX(); }
  void mirrorY() override { mirrorPixelsY(); }

  void fill(int32 valueA) { fillPixels(valueA); }

  // Scratch space of rescale, kept between calls; never stored or copied.
  eim_ImagePtr workImageE;
};

#endif  // VISION_EIM_EIM_INT_IMAGE_H_
