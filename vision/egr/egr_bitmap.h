#ifndef VISION_EGR_EGR_BITMAP_H_
#define VISION_EGR_EGR_BITMAP_H_

// egr_Bitmap, the device-independent bitmap of the vision library: a pixel
// array of one of the six pixel types, rows top first at a stride padded to
// 2^alignment-exponent bytes (the padding belongs to the array: it is
// copied, compared and stored), converted between pixel types by import and
// stored as an object record (io types 2 and 3) or as an image file (the
// other io types, see egr_image_files.h). egr_BitmapObj is the same bitmap
// as a vision object, created by class number and shared by counted
// pointers.
//
// New pixel storage is zero-filled; storage kept by a later allocate keeps
// its bytes.

#include "vision/ebs/ebs_object.h"
#include "vision/egr/egr_pixel_type.h"
#include "vision/ert/ert_tmpl_arr.h"

// Whether countA items of unitA bytes each fit into availableA bytes,
// without forming the product (sizes from files can reach 2^62 and more).
inline bool egr_fitsInto(int64 unitA, int64 countA, int64 availableA) {
  return unitA >= 0 && countA >= 0 && (countA == 0 || unitA <= availableA / countA);
}

class egr_Bitmap : public ert_TmplArr<uint8> {
 public:
  egr_Bitmap() = default;
  egr_Bitmap(const egr_Bitmap& bitmapA);
  ~egr_Bitmap() override = default;

  virtual const ebs_ClassId& classId() const;
  // Stores the geometry and sizes the array to stride x height bytes. The
  // storage is replaced when that exceeds the capacity (or differs from it
  // and exactAllocE is set); throws for an unknown pixel type after storing
  // type, width and height, and for a negative size or a row stride or
  // array beyond int32 bytes.
  virtual void allocate(egr_PixelType pixelTypeA, int32 widthA, int32 heightA, int32 alignExpA);
  // Uses the caller's memory, laid out at the computed stride, without
  // owning it.
  virtual void attach(void* dataA, egr_PixelType pixelTypeA, int32 widthA, int32 heightA,
                      int32 alignExpA);
  // By the stream's io type: object record or image file.
  virtual esm_OutStream& write(esm_OutStream& outA) const;
  virtual esm_InStream& read(esm_InStream& inA);

  // Drawing into the clip window and scaled copies of other bitmaps.
  virtual void drawPixel(int32 xA, int32 yA, uint32 fillA);
  virtual void drawLine(int32 x1A, int32 y1A, int32 x2A, int32 y2A, uint32 fillA);
  virtual void drawRect(int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, uint32 fillA);
  virtual void fillRect(int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, uint32 fillA);
  virtual void drawOval(int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, uint32 fillA);
  virtual void fillOval(int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, uint32 fillA);
  virtual void move(int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, int32 deltaXA,
                    int32 deltaYA);
  virtual void drawBitmapSmooth(int32 xA, int32 yA, int32 widthA, int32 heightA,
                                const egr_Bitmap& bitmapA, int32 srcXA, int32 srcYA,
                                int32 srcWidthA, int32 srcHeightA);
  virtual void drawBitmap(int32 xA, int32 yA, int32 widthA, int32 heightA,
                          const egr_Bitmap& bitmapA, int32 srcXA, int32 srcYA, int32 srcWidthA,
                          int32 srcHeightA);

  egr_Bitmap& operator=(const egr_Bitmap& bitmapA);
  // Geometry, type, exponent and every array byte.
  bool operator==(const egr_Bitmap& bitmapA) const;
  bool operator!=(const egr_Bitmap& bitmapA) const { return !(*this == bitmapA); }

  // No bounds checks: callers pass coordinates inside the bitmap. 16-bit
  // words read sign-extended.
  uint32 getPixel(int32 xA, int32 yA) const;
  void setPixel(int32 xA, int32 yA, uint32 valueA);

  // This bitmap becomes bitmapA converted to pixelTypeA; alphaA converts the
  // alpha channel of an egr_LONG_ARGB source.
  void import(const egr_Bitmap& bitmapA, egr_PixelType pixelTypeA, int32 alignExpA, bool alphaA);

  esm_OutStream& writeJpg(esm_OutStream& outA, int32 qualityA) const;
  esm_OutStream& writeTiff(esm_OutStream& outA, bool lzwCmprA) const;

  int32 width() const { return widthE; }
  int32 height() const { return heightE; }
  egr_PixelType pixelType() const { return pixelTypeE; }
  int32 alignExp() const { return alignExpE; }
  int32 rowStride() const { return rowStrideE; }
  int32 bitsPerPixel() const { return bitsPerPixelE; }
  uint8* row(int32 yA) { return arrPtrE + static_cast<int64>(yA) * rowStrideE; }
  const uint8* row(int32 yA) const { return arrPtrE + static_cast<int64>(yA) * rowStrideE; }

  int32 widthE = 0;
  int32 heightE = 0;
  egr_PixelType pixelTypeE = egr_LONG_RGB;
  int32 alignExpE = 2;
  int32 rowStrideE = 0;
  int32 bitsPerPixelE = 0;
  int32 clipXMinE = 0;
  int32 clipYMinE = 0;
  int32 clipXMaxE = 0;
  int32 clipYMaxE = 0;

 protected:
  // The record of io types 2 and 3.
  void writeRecord(esm_OutStream& outA) const;
  void readRecord(esm_InStream& inA);

 private:
  // Type, size, bits, stride and clip window; returns the array byte count.
  int32 setGeometry(egr_PixelType pixelTypeA, int32 widthA, int32 heightA, int32 alignExpA);
};

// The bitmap as a vision object (class 0x200A).
class egr_BitmapObj : public ebs_Object, public egr_Bitmap {
 public:
  egr_BitmapObj() = default;
  egr_BitmapObj(const egr_BitmapObj& bitmapA)
      : ert_RefCounter(), ebs_Object(), egr_Bitmap(bitmapA) {}
  ~egr_BitmapObj() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  // The class-id record first for io types 2, 3 and 4, then the bitmap.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { egr_Bitmap::free(); }
  egr_BitmapObj& operator=(const egr_BitmapObj& bitmapA);
};

#endif  // VISION_EGR_EGR_BITMAP_H_
