#ifndef VISION_VBF_VBF_RESAMPLE_H_
#define VISION_VBF_VBF_RESAMPLE_H_

// The grey-image resampling that the scanners share: exact 2 x 2 halvings
// for the powers of two of a scale, then a bilinear reduction by the
// remaining factor in 16.16 fixed point, vertical first through one row
// buffer. The last sample position stays strictly inside the image, so at
// scales of 1 and more the row and column after a sample always exist.

#include <cmath>

#include "vision/ert/ert_numerics.h"
#include "vision/ert/ert_types.h"

// Halves a widthA x heightA image in place, in raster order: pixel (x, y)
// becomes the rounded mean of the 2 x 2 block at (2x, 2y); an odd last row
// or column is dropped. The result is widthA / 2 x heightA / 2, rows
// widthA / 2 bytes apart.
inline void vbf_halvePixels(uint8* pixelsA, int32 widthA, int32 heightA) {
  const int32 w = widthA / 2;
  const int32 h = heightA / 2;
  for (int32 y = 0; y < h; ++y) {
    for (int32 x = 0; x < w; ++x) {
      const uint8* p = pixelsA + static_cast<int64>(2 * y) * widthA + 2 * x;
      pixelsA[static_cast<int64>(y) * w + x] =
          static_cast<uint8>((p[0] + p[1] + p[widthA] + p[widthA + 1] + 2) >> 2);
    }
  }
}

// The sampling grid of a widthA x heightA image at scaleA after levelA
// halvings.
struct vbf_ResampleGrid {
  // Source pixels per sample in 16.16 fixed point.
  uint32 step = 0;
  // Samples that fit, (size << 16) / step, before and after lowering each
  // by one when its last sample would fall on or beyond the last pixel.
  uint32 fitWidth = 0;
  uint32 fitHeight = 0;
  int32 width = 0;
  int32 height = 0;
};

inline vbf_ResampleGrid vbf_resampleGrid(int32 widthA, int32 heightA, float scaleA, int32 levelA) {
  vbf_ResampleGrid grid;
  const uint32 w = static_cast<uint32>(widthA);
  const uint32 h = static_cast<uint32>(heightA);
  grid.step = ert_truncSat<uint32>(
      static_cast<double>(scaleA / static_cast<float>(std::ldexp(1.0, levelA))) * 65536.0);
  grid.fitWidth = grid.step != 0 ? (w << 16) / grid.step : 0;
  grid.fitHeight = grid.step != 0 ? (h << 16) / grid.step : 0;
  grid.width = static_cast<int32>(grid.fitWidth != 0 && grid.fitWidth * grid.step >= (w << 16)
                                      ? grid.fitWidth - 1
                                      : grid.fitWidth);
  grid.height = static_cast<int32>(grid.fitHeight != 0 && grid.fitHeight * grid.step >= (h << 16)
                                       ? grid.fitHeight - 1
                                       : grid.fitHeight);
  return grid;
}

// The vertical pass of sample row vA: rowBufA[x] = pixel value x 64 between
// rows i and i + 1 of the image (widthA bytes a row, heightA rows), i and
// the weight of row i + 1 taken from vA x step. Row i + 1 is read even at
// weight 0; below the last row (only at scales below 1) it is the last row
// repeated.
inline void vbf_resampleRow(const uint8* pixelsA, int32 widthA, int32 heightA, uint32 stepA,
                            int32 vA, uint16* rowBufA) {
  const uint32 yf = static_cast<uint32>(vA) * stepA;
  const uint32 f = yf & 0xFFFF;
  const uint32 i = yf >> 16;
  const uint8* p0 = pixelsA + static_cast<int64>(i) * widthA;
  const uint8* p1 = static_cast<int64>(i) + 1 < heightA ? p0 + widthA : p0;
  for (int32 x = 0; x < widthA; ++x) {
    rowBufA[x] = static_cast<uint16>((p0[x] * (65536 - f) + p1[x] * f) >> 10);
  }
}

// The horizontal pass: sample uA of the row buffer of widthA entries,
// truncated to a byte; right of the last entry (only at scales below 1) the
// last entry is repeated.
inline uint8 vbf_resampleSample(const uint16* rowBufA, int32 widthA, uint32 stepA, int32 uA) {
  const uint32 xf = static_cast<uint32>(uA) * stepA;
  const uint32 j = xf >> 16;
  const uint32 g = xf & 0xFFFF;
  const uint32 next = static_cast<int64>(j) + 1 < widthA ? j + 1 : j;
  return static_cast<uint8>((rowBufA[j] * (65536 - g) + rowBufA[next] * g) >> 22);
}

#endif  // VISION_VBF_VBF_RESAMPLE_H_
