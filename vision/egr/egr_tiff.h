#ifndef VISION_EGR_EGR_TIFF_H_
#define VISION_EGR_EGR_TIFF_H_

// Uncompressed single-directory TIFF files of a bitmap. Written: always
// little-endian, one strip, 9 entries for egr_BYTE_GRAY and 10 for
// egr_LONG_RGB, with the private tag 37502 holding the file offset just past
// the image's data. Read: little- or big-endian, 8-bit grey, RGB or palette
// colour in any number of strips or tiles, with the colour samples
// interleaved or in separate planes. The reader reads every byte between the
// header and the end of the data strictly forwards into two blocks (before
// and after the directory) and resolves the directory's offsets in memory.
// The directory is parsed first and the pixels decoded after it, into a
// bitmap of this call that the caller's bitmap becomes only when every pixel
// was read: a file that fails, or that holds no pixels this reader can
// read, leaves the caller's bitmap unchanged.

#include "vision/ebs/ebs_arrays.h"
#include "vision/egr/egr_bitmap.h"

enum egr_TiffType : int32 {
  egr_TIFF_BYTE = 1,
  egr_TIFF_ASCII = 2,
  egr_TIFF_SHORT = 3,
  egr_TIFF_LONG = 4,
  egr_TIFF_RATIONAL = 5,
  egr_TIFF_SBYTE = 6,
  egr_TIFF_UNDEFINED = 7,
  egr_TIFF_SSHORT = 8,
  egr_TIFF_SLONG = 9,
  egr_TIFF_SRATIONAL = 10,
  egr_TIFF_FLOAT = 11,
  egr_TIFF_DOUBLE = 12,
};

// One 12-byte directory entry, in host order.
struct egr_TiffEntry {
  uint16 tag = 0;
  uint16 type = 0;
  uint32 count = 0;
  uint32 value = 0;
};

class egr_Tiff {
 public:
  egr_Tiff() = default;
  virtual ~egr_Tiff() = default;
  virtual const ebs_ClassId& classId() const;

  void write(esm_OutStream& outA, const egr_Bitmap& bitmapA, bool lzwA);
  void read(esm_InStream& inA, egr_Bitmap& bitmapA);

  static int32 getTypeLength(egr_TiffType typeA);

  bool bigEndianE = false;
  bool paletteE = false;
  uint32 firstDirOffsetE = 8;
  int32 entryCountE = 9;
  int32 bitsPerSampleE = 8;
  int32 compressionE = 1;
  int32 dataOffsetE = 122;
  uint32 nextDirOffsetE = 0;
  int32 widthE = 0;
  int32 heightE = 0;
  ebs_ByteArr preDirE;
  int64 preDirOffsetE = 8;
  ebs_ByteArr postDirE;
  int64 postDirOffsetE = 0;
  ert_TmplArr<egr_TiffEntry> entriesE;
  int64 readPosE = 0;
  ebs_IntArr stripOffsetsE;
  // From tag 278; the TIFF value 2^32 - 1 (the whole image in one strip)
  // and every other value beyond an int32 are kept as INT32_MAX.
  int32 rowsPerStripE = 0;
  int32 magicE = 42;
  // From tag 284: 1 samples interleaved, 2 one plane per sample.
  int32 planarConfigE = 1;
  // From tag 277: 1 for grey and palette images, 3 for RGB.
  int32 samplesPerPixelE = 1;
  // From tags 322 and 323; the offsets of tag 324 go to stripOffsetsE.
  int32 tileWidthE = 0;
  int32 tileLengthE = 0;
  // Which pixel sources the directory named: strips (tag 279), tiles (tag
  // 325) and the colour map (tag 320, held in colorMapE).
  bool stripsE = false;
  bool tilesE = false;
  bool hasColorMapE = false;
  uint32 colorMapE[256] = {};

 private:
  void readHeader(esm_InStream& inA);
  egr_TiffEntry readEntry(esm_InStream& inA);
  void parseEntry(const egr_TiffEntry& entryA, egr_Bitmap& bitmapA);
  void memSeek(int64 offsetA);
  void readFromMemory(char* bufferA, int64 numberOfBytesA);
  uint16 readShort();
  void readColorMap(const egr_TiffEntry& entryA, egr_Bitmap& bitmapA);
  // The offsets of tag 273 or 324.
  void readOffsets(const egr_TiffEntry& entryA);
  // Decodes the strips or tiles into bitmapA once the directory is parsed.
  void readPixels(egr_Bitmap& bitmapA);
  int64 dataEnd(esm_InStream& inA) const;
  uint16 swap16(uint16 valueA) const;
  uint32 swap32(uint32 valueA) const;
  // The SHORT held in an entry's value field, or the LONG value.
  uint32 shortOrLong(const egr_TiffEntry& entryA) const;
  void checkAllocated(const egr_Bitmap& bitmapA) const;
  void checkStrips() const;

  // The bitmap geometry this call allocated, or width -1.
  int32 allocWidthE = -1;
  int32 allocHeightE = -1;
  egr_PixelType allocTypeE = egr_LONG_RGB;
};

#endif  // VISION_EGR_EGR_TIFF_H_
