#ifndef VISION_EGR_EGR_PNM_H_
#define VISION_EGR_EGR_PNM_H_

// Binary PGM (P5, egr_BYTE_GRAY) and PPM (P6, egr_LONG_RGB) files of a
// bitmap, 8-bit samples. Written with the header "P5\n#\n%d %d\n255\n"
// (or P6); read with white space and '#' comments between the header
// numbers, the maximum sample value read and not used.

#include "vision/egr/egr_bitmap.h"

class egr_Pgm {
 public:
  egr_Pgm() = default;
  virtual ~egr_Pgm() = default;
  virtual void unused() const {}
  virtual const ebs_ClassId& classId() const;

  esm_OutStream& write(esm_OutStream& outA, const egr_Bitmap& bitmapA) const;
  esm_InStream& read(esm_InStream& inA, egr_Bitmap& bitmapA) const;
  // Whether the next two bytes are "P5" or "p5"; consumes nothing.
  static bool isPgm(esm_InStream& inA);
  // One header number; -1 when it is malformed or too long.
  static int32 readNumber(esm_InStream& inA);
};

class egr_Ppm {
 public:
  egr_Ppm() = default;
  virtual ~egr_Ppm() = default;
  virtual void unused() const {}
  virtual const ebs_ClassId& classId() const;

  // Needs alignment exponent 2, so that the 4-byte pixels fill whole rows.
  esm_OutStream& write(esm_OutStream& outA, const egr_Bitmap& bitmapA) const;
  esm_InStream& read(esm_InStream& inA, egr_Bitmap& bitmapA) const;
  static bool isPpm(esm_InStream& inA);
};

#endif  // VISION_EGR_EGR_PNM_H_
