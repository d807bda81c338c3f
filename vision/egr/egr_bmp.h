#ifndef VISION_EGR_EGR_BMP_H_
#define VISION_EGR_EGR_BMP_H_

// BMP files of a bitmap. Written: 8-bit grey with a grey palette, or 24-bit
// for every other pixel type. Read: uncompressed 1, 4, 8 and 24 bits per
// pixel, bottom-up or (negative height) top-down, with palettes of the
// colours-used count when that is below 2^depth and ending at the pixel data
// offset, and the pixel rows taken from that offset when it leaves a gap
// after the palette. All
// numbers little-endian; a codec object serves one call.

#include "vision/egr/egr_bitmap.h"

class egr_Bmp {
 public:
  egr_Bmp() = default;
  virtual ~egr_Bmp() = default;
  virtual const ebs_ClassId& classId() const;

  esm_OutStream& write(esm_OutStream& outA, const egr_Bitmap& bitmapA);
  esm_OutStream& write8Bit(esm_OutStream& outA, const egr_Bitmap& bitmapA);
  esm_OutStream& write24Bit(esm_OutStream& outA, const egr_Bitmap& bitmapA);
  // Header problems and unsupported depths are warnings: the bitmap stays
  // unchanged, or (depth) is allocated at the header's size, zero-filled.
  void read(esm_InStream& inA, egr_Bitmap& bitmapA);
  esm_InStream& read8Bit(esm_InStream& inA, egr_Bitmap& bitmapA);
  esm_InStream& read24Bit(esm_InStream& inA, egr_Bitmap& bitmapA);

  // File header.
  uint16 magicE = 0x4D42;
  uint32 fileSizeE = 0;
  uint16 reserved1E = 0;
  uint16 reserved2E = 0;
  uint32 dataOffsetE = 0;
  // Info header.
  uint32 headerSizeE = 40;
  int32 widthE = 0;
  int32 heightE = 0;
  uint16 planesE = 1;
  uint16 bitsPerPixelE = 0;
  uint32 compressionE = 0;
  uint32 imageSizeE = 0;
  int32 xPixelsPerMeterE = 0;
  int32 yPixelsPerMeterE = 0;
  uint32 colorsUsedE = 0;
  uint32 colorsImportantE = 0;
  // Palette colours in egr_LONG_RGB layout.
  ert_TmplArr<uint32> paletteE;

 private:
  void readFileHeader(esm_InStream& inA);
  void writeFileHeader(esm_OutStream& outA) const;
  void readInfoHeader(esm_InStream& inA);
  void writeInfoHeader(esm_OutStream& outA) const;
  // Palette entries the file holds of the countA its depth allows: the
  // colours-used count when below countA, and no more than fit before the
  // pixel data offset.
  int32 storedColors(int32 countA) const;
  void readPalette(esm_InStream& inA, int32 countA);
  bool isGrayPalette() const;
  // The headers for a file of bitsA bits per pixel with a palette of
  // paletteCountA entries.
  void fillHeaders(const egr_Bitmap& bitmapA, int32 bitsA, int32 paletteCountA);
  // The bitmap row that file row iA holds.
  int32 rowOf(int32 iA, int32 heightA) const;
};

#endif  // VISION_EGR_EGR_BMP_H_
