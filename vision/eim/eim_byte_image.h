#ifndef VISION_EIM_EIM_BYTE_IMAGE_H_
#define VISION_EIM_EIM_BYTE_IMAGE_H_

// eim_ByteImage, the 8-bit grey image that detectors, landmarkers and
// feature extractors work on: assignment from images and bitmaps, pixel
// arithmetic, section copies with edge replication, mirroring, rescaling by
// repeated halving and bilinear interpolation, wrap-around rotation,
// painting, export to bitmaps, and its object record with the lossless
// 4x4-patch code; streams of an image-file io type read and write the file
// through a bitmap. The affine warps are in eim_warp.h.
//
// The byte conversion of a float truncates toward zero to an unsigned
// 32-bit integer (negative values give 0) and keeps the low 8 bits.

#include "vision/ebs/ebs_arrays.h"
#include "vision/eim/eim_image.h"
#include "vision/ert/ert_numerics.h"

// The byte conversion.
inline uint8 eim_toByte(float valueA) { return static_cast<uint8>(ert_truncSat<uint32>(valueA)); }
inline uint8 eim_toByte(double valueA) { return static_cast<uint8>(ert_truncSat<uint32>(valueA)); }

class eim_ShortImage;

enum eim_CompressionType : int32 {
  eim_UNCOMPRESSED = 1,
  eim_4x4_PATCH = 2,
};

ebs_String& operator<<(ebs_String& stringA, eim_CompressionType compressionTypeA);
const ebs_String& operator>>(const ebs_String& stringA, eim_CompressionType& compressionTypeA);

class eim_ByteImage : public eim_PixelImage<uint8> {
 public:
  eim_ByteImage() = default;
  // widthA x heightA pixels (zero), flagA the size policy.
  eim_ByteImage(int32 widthA, int32 heightA, bool flagA);
  eim_ByteImage(const eim_Image& imageA);
  eim_ByteImage(const eim_ByteImage& imageA);
  ~eim_ByteImage() override = default;

  eim_ByteImage& operator=(const eim_ByteImage& imageA);
  eim_Image& operator=(const eim_Image& imageA) override;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // The bitmap's size, each pixel converted to grey by its pixel type.
  eim_ByteImage& operator=(const egr_Bitmap& bitmapA);
  bool operator==(const eim_Image& imageA) const override;
  using eim_Image::operator==;
  eim_Image& operator+=(const eim_Image& imageA) override;
  eim_Image& operator-=(const eim_Image& imageA) override;
  eim_Image& operator*=(const eim_Image& imageA) override;
  const ebs_ClassId& classId() const override;
  eim_ImageType type() const override { return eim_BYTE_IMAGE; }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using eim_PixelImage<uint8>::paint;
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const override;
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
             int32 heightA) const override;
  egr_Bitmap& convertTo(egr_Bitmap& bitmapA) const override;
  using eim_PixelImage<uint8>::rescale;
  ets_IntRect rescale(const eim_Image& imageA, const ets_IntRect& sectionA, int32 widthA,
                      int32 heightA) override;
  using eim_PixelImage<uint8>::copy;
  void copy(const eim_Image& imageA, const ets_IntRect& sectionA) override;
  void copy(int32 xA, int32 yA, const eim_Image& imageA, const ets_IntRect& sectionA) override;
  using eim_PixelImage<uint8>::rotate;
  void rotate(const eim_Image& imageA, float angleA, int32 xA, int32 yA) override;
  eim_Image& warp(const eim_Image& imageA, const ets_Float2DAlt& altA, int32 widthA,
                  int32 heightA) override;
  void mirrorX() override;
  void mirrorY() override;

  // Sets every pixel.
  void fill(uint8 valueA);
  // The real part (1), imaginary part (2) or absolute value (3) of a
  // complex or amplitude-phase image, mapped so that minA .. maxA fills
  // 0 .. 255 (byte conversion).
  eim_ByteImage& import(const eim_Image& imageA, ebs_CmplConvType typeA, float minA, float maxA);
  // The 16-bit values mapped so that minA .. maxA fills 0 .. 255.
  eim_ByteImage& import(const eim_ShortImage& imageA, float minA, float maxA);
  // The 4x4-patch code: int16 width and height (an image over 32767 wide or
  // high cannot be coded), then the patches as a byte array.
  esm_OutStream& writeCompressed(esm_OutStream& outA, eim_CompressionType compressionTypeA) const;
  esm_InStream& readCompressed(esm_InStream& inA);
  // Samples imageA at altA applied to each destination pixel; an empty
  // source gives 128.
  eim_ByteImage& warpInverse(const eim_Image& imageA, const ets_Float2DAlt& altA, int32 widthA,
                             int32 heightA);
  // The same through any plane map, a radial-basis warp say.
  eim_ByteImage& warpInverse(const eim_Image& imageA, const ets_VectorMap2D& mapA, int32 widthA,
                             int32 heightA);

  eim_CompressionType compressionTypeE = eim_4x4_PATCH;
  // Scratch space of rescale, kept between calls.
  eim_ImagePtr workImageE;

 private:
  void writeRecord(esm_OutStream& outA) const;
  void readRecord(esm_InStream& inA);
  void readRawPixels(esm_InStream& inA);
};

#endif  // VISION_EIM_EIM_BYTE_IMAGE_H_
