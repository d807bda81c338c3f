#ifndef VISION_EIM_EIM_SHORT_IMAGE_H_
#define VISION_EIM_EIM_SHORT_IMAGE_H_

// eim_ShortImage, the signed 16-bit image: the float image's operations on
// int16 pixels, the range import of complex and amplitude-phase images, and
// painting through a byte image. Storing a value keeps its low 16 bits
// (70000 becomes 4464); a float is first truncated to int32 (saturating,
// NaN giving 0).

#include "vision/eim/eim_image.h"

class eim_RGBByteImage;
class eim_SegmLCByteImage;

class eim_ShortImage : public eim_PixelImage<int16> {
 public:
  eim_ShortImage() = default;
  eim_ShortImage(const eim_ShortImage& imageA);
  ~eim_ShortImage() override = default;

  eim_ShortImage& operator=(const eim_ShortImage& imageA);
  eim_Image& operator=(const eim_Image& imageA) override;
  using eim_PixelImage<int16>::operator=;
  bool operator==(const eim_Image& imageA) const override;
  bool operator==(const eim_ShortImage& imageA) const { return samePixels(imageA); }
  using eim_Image::operator==;
  eim_Image& operator+=(const eim_Image& imageA) override;
  eim_Image& operator-=(const eim_Image& imageA) override;
  eim_Image& operator*=(const eim_Image& imageA) override;
  const ebs_ClassId& classId() const override;
  eim_ImageType type() const override { return eim_SHORT_IMAGE; }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using eim_PixelImage<int16>::paint;
  // Through a byte image of the range 0 .. 255; an empty image paints
  // nothing.
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const override;
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
             int32 heightA) const override;
  using eim_PixelImage<int16>::rescale;
  ets_IntRect rescale(const eim_Image& imageA, const ets_IntRect& sectionA, int32 widthA,
                      int32 heightA) override;
  using eim_PixelImage<int16>::copy;
  void copy(const eim_Image& imageA, const ets_IntRect& sectionA) override;
  // A section that shares nothing with this image only warns.
  void copy(int32 xA, int32 yA, const eim_Image& imageA, const ets_IntRect& sectionA) override;
  using eim_PixelImage<int16>::rotate;
  void rotate(const eim_Image& imageA, float angleA, int32 xA, int32 yA) override;
  void mirrorX() override { mirrorPixelsX(); }
  void mirrorY() override { mirrorPixelsY(); }

  // Maps the real part (1), imaginary part (2) or absolute value (3) of a
  // complex or amplitude-phase image so that minA .. maxA fills
  // -32767 .. 32767.
  eim_ShortImage& import(const eim_Image& imageA, ebs_CmplConvType typeA, float minA, float maxA);
  // The same range mapping, rounded half up, of an RGB image's blue (1),
  // green (2), red (3) channel or luminance (4), and of a segmented image's
  // luminance plane.
  eim_ShortImage& importRGB(const eim_RGBByteImage& imageA, int32 channelA, float minA, float maxA);
  eim_ShortImage& importSegmLC(const eim_SegmLCByteImage& imageA, float minA, float maxA);
  void fill(int16 valueA) { fillPixels(valueA); }

  // Scratch space of rescale, kept between calls; never stored or copied.
  eim_ImagePtr workImageE;
};

#endif  // VISION_EIM_EIM_SHORT_IMAGE_H_
