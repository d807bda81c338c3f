#ifndef VISION_EIM_EIM_RGB_BYTE_IMAGE_H_
#define VISION_EIM_EIM_RGB_BYTE_IMAGE_H_

// eim_RGBByteImage, the colour image of the vision library: a raster of
// (r, g, b) bytes. It converts from grey, RGB and segmented images and from
// bitmaps, exports into bitmaps (and so reads and writes image files),
// copies sections with edge replication, adds and subtracts with
// saturation, rescales by box halving and bilinear interpolation, warps
// affinely, mirrors and paints through a bitmap. Also the fixed-point
// colour conversions between RGB and luminance-chrominance bytes.

#include "vision/eim/eim_image.h"

// Luminance (19596 r + 38469 g + 7471 b + 32768) >> 16.
uint8 eim_rgbToY(const ebs_RGBByte& rgbA);
// Chrominance, each byte biased by 128 and clamped.
ebs_UVByte eim_rgbToUV(const ebs_RGBByte& rgbA);
// The colour of luminance yA and chrominance uvA, each channel clamped.
ebs_RGBByte eim_yuvToRGB(uint8 yA, const ebs_UVByte& uvA);

class eim_RGBByteImage : public eim_PixelImage<ebs_RGBByte> {
 public:
  eim_RGBByteImage() = default;
  eim_RGBByteImage(const eim_Image& imageA);
  // An image, or a bitmap object.
  explicit eim_RGBByteImage(const ebs_Object& objectA);
  eim_RGBByteImage(const eim_RGBByteImage& imageA);
  ~eim_RGBByteImage() override = default;

  eim_RGBByteImage& operator=(const eim_RGBByteImage& imageA);
  // From RGB, byte and segmented images.
  eim_Image& operator=(const eim_Image& imageA) override;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  eim_RGBByteImage& operator=(const egr_Bitmap& bitmapA);
  bool operator==(const eim_Image& imageA) const override;
  using eim_Image::operator==;
  // Channel by channel, saturating at 255 and 0.
  eim_Image& operator+=(const eim_Image& imageA) override;
  eim_Image& operator-=(const eim_Image& imageA) override;
  const ebs_ClassId& classId() const override;
  eim_ImageType type() const override { return eim_RGB_BYTE_IMAGE; }
  // An image-file io type writes and reads the file through a bitmap.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using eim_PixelImage<ebs_RGBByte>::paint;
  void paint(const egr_Graphics& graphicsA) const { paint(graphicsA, 0, 0); }
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const override;
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
             int32 heightA) const override;
  egr_Bitmap& convertTo(egr_Bitmap& bitmapA) const override;
  using eim_PixelImage<ebs_RGBByte>::rescale;
  ets_IntRect rescale(const eim_Image& imageA, const ets_IntRect& sectionA, int32 widthA,
                      int32 heightA) override;
  using eim_PixelImage<ebs_RGBByte>::copy;
  void copy(const eim_Image& imageA, const ets_IntRect& sectionA) override;
  // A section that shares nothing with this image only warns.
  void copy(int32 xA, int32 yA, const eim_Image& imageA, const ets_IntRect& sectionA) override;
  // From an RGB or a byte image, sampled bilinearly at altA's inverse;
  // positions outside read the nearest edge.
  eim_Image& warp(const eim_Image& imageA, const ets_Float2DAlt& altA, int32 widthA,
                  int32 heightA) override;
  void mirrorX() override { mirrorPixelsX(); }
  void mirrorY() override { mirrorPixelsY(); }

  void fill(const ebs_RGBByte& valueA) { fillPixels(valueA); }

  // Scratch space of rescale, kept between calls; never stored or copied.
  eim_ImagePtr workImageE;
};

class eim_ByteImage;
class eim_SegmLCByteImage;
// The conversions of the RGB image's assignment, one per source class.
void eim_assignRGB(eim_RGBByteImage& imageA, const eim_RGBByteImage& sourceA);
void eim_assignRGB(eim_RGBByteImage& imageA, const eim_ByteImage& sourceA);
void eim_assignRGB(eim_RGBByteImage& imageA, const eim_SegmLCByteImage& sourceA);

#endif  // VISION_EIM_EIM_RGB_BYTE_IMAGE_H_
