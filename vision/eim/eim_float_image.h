#ifndef VISION_EIM_EIM_FLOAT_IMAGE_H_
#define VISION_EIM_EIM_FLOAT_IMAGE_H_

// eim_FloatImage, the 32-bit float image: the working format of numeric
// image processing. Assignment from byte, float, complex, amplitude-phase
// and integer images (complex pixels give their magnitude), pixel
// arithmetic, section copies with edge replication, rescaling by halving
// and bilinear interpolation, rotation with periodic borders, the inverse
// affine warp with clamped borders, mirroring, a normalised byte rendering
// for painting, and its object record.

#include "vision/eim/eim_image.h"

class eim_FloatImage : public eim_PixelImage<float> {
 public:
  eim_FloatImage() = default;
  eim_FloatImage(const eim_FloatImage& imageA);
  ~eim_FloatImage() override = default;

  eim_FloatImage& operator=(const eim_FloatImage& imageA);
  eim_Image& operator=(const eim_Image& imageA) override;
  using eim_PixelImage<float>::operator=;
  bool operator==(const eim_Image& imageA) const override;
  // Exact: a NaN pixel never compares equal.
  bool operator==(const eim_FloatImage& imageA) const;
  using eim_Image::operator==;
  eim_Image& operator+=(const eim_Image& imageA) override;
  eim_Image& operator-=(const eim_Image& imageA) override;
  eim_Image& operator*=(const eim_Image& imageA) override;
  eim_Image& operator*=(float factorA);
  const ebs_ClassId& classId() const override;
  eim_ImageType type() const override { return eim_FLOAT_IMAGE; }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using eim_PixelImage<float>::paint;
  // The pixels scaled from min() .. max() to 0 .. 255, painted as bytes.
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const override;
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
             int32 heightA) const override;
  using eim_PixelImage<float>::rescale;
  ets_IntRect rescale(const eim_Image& imageA, const ets_IntRect& sectionA, int32 widthA,
                      int32 heightA) override;
  using eim_PixelImage<float>::copy;
  void copy(const eim_Image& imageA, const ets_IntRect& sectionA) override;
  void copy(int32 xA, int32 yA, const eim_Image& imageA, const ets_IntRect& sectionA) override;
  using eim_PixelImage<float>::rotate;
  void rotate(const eim_Image& imageA, float angleA, int32 xA, int32 yA) override;
  // Output pixel (x, y) samples imageA bilinearly at altA's inverse of
  // (x, y); positions outside read the nearest edge.
  eim_Image& warp(const eim_Image& imageA, const ets_Float2DAlt& altA, int32 widthA,
                  int32 heightA) override;
  void mirrorX() override { mirrorPixelsX(); }
  void mirrorY() override { mirrorPixelsY(); }

  // The largest and smallest pixel, NaN pixels passed over; an empty image
  // warns and gives 0.
  float max() const;
  float min() const;
  void fill(float valueA) { fillPixels(valueA); }

  // Scratch space of rescale, kept between calls; never stored or copied.
  eim_ImagePtr workImageE;
};

#endif  // VISION_EIM_EIM_FLOAT_IMAGE_H_
