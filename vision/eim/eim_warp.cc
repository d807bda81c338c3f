/*
 * Warps images by running over the output pixels and sampling the source at the position that the
 * inverse map gives. The eim_filterWarp functions work in 16.16 integers: warpPixels checks the
 * sizes, prepare inverts the map and may shrink the source first, and one loop then samples with
 * or without bounds checks. The members warp and warpInverse sample in float through warpFloat,
 * without reduction. Chrominance images are split into two byte planes that take the integer path.
 * bufA is scratch memory: its contents are overwritten when the source is reduced or is also the
 * destination.
 */
#include "vision/eim/eim_warp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "vision/eim/eim_library.h"
#include "vision/ert/ert_numerics.h"

namespace {

constexpr int32 maxSide = 32768;
constexpr int64 one = 65536;

// A real value in 16.16: trunc(v * 65536 + 0.5) computed in float, held in
// 64 bits so that positions far outside the source stay exact.
int64 toFixed(float valueA) { return ert_truncSat<int64>(valueA * 65536.0f + 0.5f); }

// The source a warp samples: the image itself or its reduced copy.
struct Source {
  // Borrowed from the source image or from bufA, so neither may be resized while the warp samples.
  const uint8* pixels;
  int32 width;
  int32 height;
  // Assumes rows packed without gaps and checks no bounds. The uint32 result keeps the products of
  // the interpolation in unsigned arithmetic.
  uint32 at(int64 xA, int64 yA) const { return pixels[yA * width + xA]; }
};

// The inverse transform in 16.16: X = tx + a x + b y, Y = ty + c x + d y.
struct FixedAlt {
  // (a, c) is the source step for one output column, (b, d) for one output row, and (tx, ty) the
  // source position of output pixel (0, 0).
  int64 a, b, c, d, tx, ty;
  int64 x(int64 colA, int64 rowA) const { return tx + a * colA + b * rowA; }
  int64 y(int64 colA, int64 rowA) const { return ty + c * colA + d * rowA; }
};

// Checks upper limits only. Zero and negative output sizes pass and are dealt with in warpPixels
// after the destination is sized.
void checkLimits(const char* signatureA, const eim_ByteImage& srcImageA, int32 widthA,
                 int32 heightA) {
  if (srcImageA.width() > maxSide) {
    throw ert_Error("%s:\nsrcImageA.width() (%i) > 32768", signatureA, srcImageA.width());
  }
  if (srcImageA.height() > maxSide) {
    throw ert_Error("%s:\nsrcImageA.height() (%i) > 32768", signatureA, srcImageA.height());
  }
  if (widthA > maxSide) throw ert_Error("%s:\nwidthA (%i) > 32768", signatureA, widthA);
  if (heightA > maxSide) throw ert_Error("%s:\nheightA (%i) > 32768", signatureA, heightA);
}

// Averages 2 x 2 blocks of fromA (strideA bytes per row) into toA, a last
// odd column or row dropped.
void boxReduce(const uint8* fromA, int64 strideA, int32 widthA, int32 heightA, uint8* toA) {
  // The output is packed at w bytes per row. toA may equal fromA: a block is read in full before
  // its result is written, and the write position j w + i does not pass pixels still to be read.
  const int32 w = widthA >> 1, h = heightA >> 1;
  for (int32 j = 0; j < h; ++j) {
    const uint8* r0 = fromA + 2 * j * strideA;
    const uint8* r1 = r0 + strideA;
    uint8* out = toA + static_cast<int64>(j) * w;
    for (int32 i = 0; i < w; ++i) {
      // The 2 rounds halves up: 1, 2, 2, 1 sum to 6, and (6 + 2) >> 2 = 2.
      out[i] = static_cast<uint8>((r0[2 * i] + r0[2 * i + 1] + r1[2 * i] + r1[2 * i + 1] + 2) >> 2);
    }
  }
}

// Steps 2 to 6 shared by both samplings: the degenerate case, the inverse,
// the pre-reduction and the sizing of the destination. Returns false when
// the destination is already filled.
bool prepare(eim_ByteImage& dstImageA, const eim_ByteImage& srcImageA, const ets_Float2DAlt& altA,
             int32 widthA, int32 heightA, ebs_ByteArr& bufA, float scaleThresholdA, Source& sourceA,
             FixedAlt& altOutA) {
  const ets_Float2DMat& m = altA.mat;
  const float det = m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0);
  // Without source pixels or without an inverse there is nothing to sample, so the output becomes
  // black at the requested size.
  if (srcImageA.width() == 0 || srcImageA.height() == 0 || det == 0) {
    dstImageA.size(widthA, heightA);
    dstImageA.fill(0);
    return false;
  }
  // altA leads from source to destination, while the loop needs the source position of each output
  // pixel.
  const ets_Float2DAlt inverse = altA.inverted();
  FixedAlt f{toFixed(inverse.mat(0, 0)), toFixed(inverse.mat(0, 1)), toFixed(inverse.mat(1, 0)),
             toFixed(inverse.mat(1, 1)), toFixed(inverse.vec.x),     toFixed(inverse.vec.y)};
  sourceA = {srcImageA.pixels(), srcImageA.width(), srcImageA.height()};

  // k is the number of halvings. The box (x0, y0) with size bw x bh is the part of the source that
  // the output can reach.
  int32 k = 0;
  int64 x0 = 0, y0 = 0, bw = 0, bh = 0;
  if (scaleThresholdA > 0) {
    // The larger component of the source step per output column; sy is the same per output row.
    const int64 sx = std::max(std::abs(f.a), std::abs(f.c));
    const int64 sy = std::max(std::abs(f.b), std::abs(f.d));
    // The smaller of the two decides, so an image that shrinks in one direction alone is not
    // blurred in the other.
    const int64 s = std::min(sx, sy);
    // Halve until the step is no longer above the threshold. With threshold 1.5, t = 98304; a step
    // of 4 pixels is 262144, then 131072, then 65536, so k = 2. The limit of 62 keeps the shift
    // within int64. The next two loops take halvings back until each side keeps at least 2 pixels.
    const int64 t = ert_truncSat<uint32>(scaleThresholdA * 65536.0f);
    while (k < 62 && (s >> k) > t) ++k;
    while (k > 0 && (srcImageA.width() >> k) < 2) --k;
    while (k > 0 && (srcImageA.height() >> k) < 2) --k;
    // An affine map takes its extreme values at the corners, so four points are enough to bound
    // the source positions of the whole output.
    const int64 xs[4] = {f.x(0, 0), f.x(widthA, 0), f.x(0, heightA), f.x(widthA, heightA)};
    const int64 ys[4] = {f.y(0, 0), f.y(widthA, 0), f.y(0, heightA), f.y(widthA, heightA)};
    const int64 w = srcImageA.width(), h = srcImageA.height();
    x0 = std::min(std::max(*std::min_element(xs, xs + 4) >> 16, int64{0}), w);
    y0 = std::min(std::max(*std::min_element(ys, ys + 4) >> 16, int64{0}), h);
    // The end is exclusive: one pixel is added for the right or lower neighbour in the
    // interpolation and one more to pass the end.
    const int64 x1 = std::min(std::max((*std::max_element(xs, xs + 4) >> 16) + 2, int64{0}), w);
    const int64 y1 = std::min(std::max((*std::max_element(ys, ys + 4) >> 16) + 2, int64{0}), h);
    // Either size is 0 when the output misses the source. The loops below then bring k down to 0
    // and the full source is used, so that its edges can be replicated.
    bw = x1 - x0;
    bh = y1 - y0;
    while (k > 0 && (bw >> k) < 2) --k;
    while (k > 0 && (bh >> k) < 2) --k;
  }
  if (k > 0) {
    // The size after the first halving, the largest that bufA has to hold.
    int32 w = static_cast<int32>(bw >> 1), h = static_cast<int32>(bh >> 1);
    bufA.size(w * h);
    boxReduce(srcImageA.pixels() + y0 * srcImageA.width() + x0, srcImageA.width(),
              static_cast<int32>(bw), static_cast<int32>(bh), bufA.arrPtrE);
    // Later halvings run in place in bufA, whose rows are w bytes wide by now, not the source's
    // width.
    for (int32 step = 1; step < k; ++step) {
      boxReduce(bufA.arrPtrE, w, w, h, bufA.arrPtrE);
      w >>= 1;
      h >>= 1;
    }
    sourceA = {bufA.arrPtrE, w, h};
    // A reduced pixel spans 2^k source pixels, so the steps shrink by the same factor.
    f.a >>= k;
    f.b >>= k;
    f.c >>= k;
    f.d >>= k;
    // The origin of the box is subtracted at full resolution, before the shift. With k = 1, x0 =
    // 10 and tx at 20.0 the new offset is 5.0.
    f.tx = (f.tx - x0 * one) >> k;
    f.ty = (f.ty - y0 * one) >> k;
  } else if (&dstImageA == &srcImageA) {
    // Warping in place without a reduction needs its own copy of the source, as the output would
    // overwrite pixels still to be read. After a reduction the samples already lie in bufA.
    bufA.size(srcImageA.size());
    memcpy(bufA.arrPtrE, srcImageA.pixels(), static_cast<size_t>(srcImageA.size()));
    sourceA.pixels = bufA.arrPtrE;
  }
  // Must come after the copy or the reduction, because dstImageA may be the source itself.
  dstImageA.size(widthA, heightA);
  altOutA = f;
  return true;
}

// Whether the integer parts of the four corner positions all lie in
// [0, W - 2] x [0, H - 2], so that every pixel interpolates inside.
bool cornersInside(const FixedAlt& fA, int32 widthA, int32 heightA, const Source& sourceA,
                   int64 (*roundA)(int64), int64 marginA) {
  // The positions are affine in column and row, so if the four corner pixels are inside, those
  // between them are too. Both sizes must be positive here.
  const int64 cols[2] = {0, widthA - 1}, rows[2] = {0, heightA - 1};
  for (const int64 col : cols) {
    for (const int64 row : rows) {
      const int64 i = roundA(fA.x(col, row)), j = roundA(fA.y(col, row));
      // A margin of 1 leaves room for the neighbour at i + 1 and j + 1. A source one pixel wide
      // then fails the test and takes the checked path.
      if (i < 0 || j < 0 || i > sourceA.width - 1 - marginA || j > sourceA.height - 1 - marginA) {
        return false;
      }
    }
  }
  return true;
}

// The shift rounds down, so a position just left of column 0 gives -1 and counts as outside.
int64 integerPart(int64 valueA) { return valueA >> 16; }
// 1.5 is 98304: shifted by 15 it is 3, and (3 + 1) >> 1 = 2. In the same way -0.5 becomes 0.
int64 roundHalfUp(int64 valueA) { return ((valueA >> 15) + 1) >> 1; }

uint8 interpolateInside(const Source& sA, int64 iA, int64 jA, uint32 fxA, uint32 fyA) {
  // The row sums keep four fraction bits so that the second pass fits 32 bits: 255 * 16 * 65536 is
  // below 2^28, whereas unshifted sums would need 40 bits. Pixels 100 and 200 at fx = 32768 give
  // 2400, which is 150 * 16. The added 2048 and 524288 are half a unit of each shift.
  const uint32 top = (sA.at(iA, jA) * (65536 - fxA) + sA.at(iA + 1, jA) * fxA + 2048) >> 12;
  const uint32 bottom =
      (sA.at(iA, jA + 1) * (65536 - fxA) + sA.at(iA + 1, jA + 1) * fxA + 2048) >> 12;
  return static_cast<uint8>((top * (65536 - fyA) + bottom * fyA + 524288) >> 20);
}

uint8 interpolateChecked(const Source& sA, int64 xA, int64 yA) {
  const int64 i = xA >> 16, j = yA >> 16;
  const uint32 fx = static_cast<uint32>(xA & 65535), fy = static_cast<uint32>(yA & 65535);
  const int64 w = sA.width, h = sA.height;
  if (j >= 0 && j < h - 1) {
    if (i >= 0 && i < w - 1) return interpolateInside(sA, i, j, fx, fy);
    // Left or right of the source the edge column is repeated, so only the vertical weight counts.
    const int64 e = i < 0 ? 0 : w - 1;
    return static_cast<uint8>((sA.at(e, j) * (65536 - fy) + sA.at(e, j + 1) * fy + 32768) >> 16);
  }
  // Above the first row, or from the last row on, a single row is used. This also covers a source
  // of height 1.
  const int64 r = j < 0 ? 0 : h - 1;
  if (i < 0) return static_cast<uint8>(sA.at(0, r));
  if (i >= w - 1) return static_cast<uint8>(sA.at(w - 1, r));
  return static_cast<uint8>((sA.at(i, r) * (65536 - fx) + sA.at(i + 1, r) * fx + 32768) >> 16);
}

// The frame of both warps: the checks, the fixed-point map, and each output
// pixel from pixelA( inside, source, x, y ) at its 16.16 source position.
// inside is std::true_type when the corners, rounded by roundA and kept
// marginA pixels off the far edges, show every position in the source, so
// that pixelA may skip its bounds; the choice is made once per warp.
template <class Pixel>
void warpPixels(const char* signatureA, eim_ByteImage& dstImageA, const eim_ByteImage& srcImageA,
                const ets_Float2DAlt& altA, int32 widthA, int32 heightA, ebs_ByteArr& bufA,
                float scaleThresholdA, int64 (*roundA)(int64), int64 marginA, Pixel pixelA) {
  checkLimits(signatureA, srcImageA, widthA, heightA);
  Source source;
  FixedAlt f;
  if (!prepare(dstImageA, srcImageA, altA, widthA, heightA, bufA, scaleThresholdA, source, f)) {
    return;
  }
  // The destination has its size by now, and cornersInside would otherwise test a last column or
  // row of -1.
  if (widthA <= 0 || heightA <= 0) return;
  const auto rows = [&](auto insideA) {
    for (int32 y = 0; y < heightA; ++y) {
      // The start of a row is computed afresh and then stepped. In integers the steps add up
      // exactly to f.x(x, y), so the corner test also holds for the stepped positions.
      int64 xPos = f.x(0, y), yPos = f.y(0, y);
      uint8* out = &dstImageA.pixel(0, y);
      for (int32 x = 0; x < widthA; ++x, xPos += f.a, yPos += f.c) {
        out[x] = pixelA(insideA, source, xPos, yPos);
      }
    }
  };
  if (cornersInside(f, widthA, heightA, source, roundA, marginA)) {
    rows(std::true_type());
  } else {
    rows(std::false_type());
  }
}

}  // namespace

void eim_filterWarpInterpolation(eim_ByteImage& dstImageA, const eim_ByteImage& srcImageA,
                                 const ets_Float2DAlt& altA, int32 widthA, int32 heightA,
                                 ebs_ByteArr& bufA, float scaleThresholdA) {
  // integerPart and a margin of 1 match the reads at i + 1 and j + 1. Changing the sampling means
  // changing these two arguments with it.
  warpPixels(
      "void eim_filterWarpInterpolation( eim_ByteImage& dstImageA, const eim_ByteImage& "
      "srcImageA, const ets_Float2DAlt& altA, int32 widthA, int32 heightA, ebs_ByteArr& bufA, "
      "float scaleThresholdA )",
      dstImageA, srcImageA, altA, widthA, heightA, bufA, scaleThresholdA, &integerPart, 1,
      [](auto insideA, const Source& sourceA, int64 xPosA, int64 yPosA) {
        if constexpr (decltype(insideA)::value) {
          return interpolateInside(sourceA, xPosA >> 16, yPosA >> 16,
                                   static_cast<uint32>(xPosA & 65535),
                                   static_cast<uint32>(yPosA & 65535));
        } else {
          return interpolateChecked(sourceA, xPosA, yPosA);
        }
      });
}

void eim_filterWarpPixelReplication(eim_ByteImage& dstImageA, const eim_ByteImage& srcImageA,
                                    const ets_Float2DAlt& altA, int32 widthA, int32 heightA,
                                    ebs_ByteArr& bufA, float scaleThresholdA) {
  // One pixel is read at the rounded position, so the rounding in the corner test must be
  // roundHalfUp as well, and no margin is needed.
  warpPixels(
      "void eim_filterWarpPixelReplication( eim_ByteImage& dstImageA, const eim_ByteImage& "
      "srcImageA, const ets_Float2DAlt& altA, int32 widthA, int32 heightA, ebs_ByteArr& bufA, "
      "float scaleThresholdA )",
      dstImageA, srcImageA, altA, widthA, heightA, bufA, scaleThresholdA, &roundHalfUp, 0,
      [](auto insideA, const Source& sourceA, int64 xPosA, int64 yPosA) {
        int64 i = roundHalfUp(xPosA), j = roundHalfUp(yPosA);
        if constexpr (!decltype(insideA)::value) {
          // Positions outside take the nearest edge pixel. The clamp needs a source that is not
          // empty, which prepare has ensured.
          i = std::clamp<int64>(i, 0, sourceA.width - 1);
          j = std::clamp<int64>(j, 0, sourceA.height - 1);
        }
        return static_cast<uint8>(sourceA.at(i, j));
      });
}

void eim_filterWarp(eim_ByteImage& dstImageA, const eim_ByteImage& srcImageA,
                    const ets_Float2DAlt& altA, int32 widthA, int32 heightA, ebs_ByteArr& bufA,
                    bool interpolateA, float scaleThresholdA) {
  if (interpolateA) {
    eim_filterWarpInterpolation(dstImageA, srcImageA, altA, widthA, heightA, bufA, scaleThresholdA);
  } else {
    eim_filterWarpPixelReplication(dstImageA, srcImageA, altA, widthA, heightA, bufA,
                                   scaleThresholdA);
  }
}

void eim_filterWarp(eim_ByteImage& dstImageA, const eim_ByteImage& srcImageA,
                    const ets_Float2DAlt& altA, int32 widthA, int32 heightA, bool interpolateA,
                    float scaleThresholdA) {
  // Lives for this call only; a caller that warps repeatedly can pass its own buffer to the other
  // overload.
  ebs_ByteArr buffer;
  eim_filterWarp(dstImageA, srcImageA, altA, widthA, heightA, buffer, interpolateA,
                 scaleThresholdA);
}

// ---------------------------------------------------------------- float warps

namespace {

// The float sampling of warp and warpInverse at the source position
// (sxA, syA), integer positions held as signed 16-bit values.
uint8 sampleFloat(const eim_ByteImage& sA, float sxA, float syA) {
  // Rounding after taking off 0.49999 stands in for rounding down: 2.0 becomes 1.50001 and gives
  // 2, and 2.7 becomes 2.20001 and also gives 2. A position within about 0.00001 below an integer
  // goes up to it, which makes fx slightly negative.
  const int32 i = ert_wrapInt16(ert_roundSat<int32>(static_cast<float>(sxA - 0.49999)));
  const int32 j = ert_wrapInt16(ert_roundSat<int32>(static_cast<float>(syA - 0.49999)));
  const float fx = sxA - static_cast<float>(i), fy = syA - static_cast<float>(j);
  const int32 w = sA.widthE, h = sA.heightE;
  float value;
  if (j >= 0 && j < h - 1) {
    if (i >= 0 && i < w - 1) {
      value = (sA.pixel(i, j) * (1 - fx) + sA.pixel(i + 1, j) * fx) * (1 - fy) +
              (sA.pixel(i, j + 1) * (1 - fx) + sA.pixel(i + 1, j + 1) * fx) * fy;
    } else {
      // The same edge rule as in interpolateChecked: outside the source the nearest edge pixels
      // are repeated.
      const int32 e = i < 0 ? 0 : w - 1;
      value = sA.pixel(e, j) * (1 - fy) + sA.pixel(e, j + 1) * fy;
    }
  } else {
    const int32 r = j < 0 ? 0 : h - 1;
    if (i < 0) {
      value = sA.pixel(0, r);
    } else if (i >= w - 1) {
      value = sA.pixel(w - 1, r);
    } else {
      value = sA.pixel(i, r) * (1 - fx) + sA.pixel(i + 1, r) * fx;
    }
  }
  return static_cast<uint8>(ert_roundSat<int32>(value));
}

// mapA leads from output to source positions. dstA and srcA must be different images, as dstA is
// resized before srcA is read; the callers make a copy when they are the same.
template <class Map>
void warpFloat(eim_ByteImage& dstA, const eim_ByteImage& srcA, const Map& mapA, int32 widthA,
               int32 heightA, uint8 emptyFillA) {
  dstA.size(widthA, heightA);
  if (srcA.widthE == 0 || srcA.heightE == 0) {
    dstA.fill(emptyFillA);
    return;
  }
  for (int32 y = 0; y < heightA; ++y) {
    for (int32 x = 0; x < widthA; ++x) {
      const ets_Float2DVec p =
          mapA.map(ets_Float2DVec(static_cast<float>(x), static_cast<float>(y)));
      dstA.pixel(x, y) = sampleFloat(srcA, p.x, p.y);
    }
  }
}

}  // namespace

eim_Image& eim_ByteImage::warp(const eim_Image& imageA, const ets_Float2DAlt& altA, int32 widthA,
                               int32 heightA) {
  const bool rgb = imageA.isKindOf(eim_classIdArr[19]);
  if (!imageA.isKindOf(classId()) && !rgb) {
    throw ert_Error("warp: only eim_RGBByteImage or eim_ByteImage allowed as first argument");
  }
  if (rgb || &imageA == this) {
    // Covers both the conversion to bytes and the in-place case. The nested call gets a byte image
    // distinct from this one, so the recursion ends there.
    const eim_ByteImage source(imageA);
    return warp(source, altA, widthA, heightA);
  }
  // warp takes the map from source to output and so inverts it; an empty source gives 0.
  warpFloat(*this, dynamic_cast<const eim_ByteImage&>(imageA), altA.inverted(), widthA, heightA, 0);
  return *this;
}

eim_ByteImage& eim_ByteImage::warpInverse(const eim_Image& imageA, const ets_Float2DAlt& altA,
                                          int32 widthA, int32 heightA) {
  if (!imageA.isKindOf(eim_classIdArr[5])) {
    throw ert_Error("warpInverse: only eim_ByteImage allowed as first argument");
  }
  if (&imageA == this) {
    const eim_ByteImage source(imageA);
    return warpInverse(source, altA, widthA, heightA);
  }
  // Here altA already leads from output to source and is used as it is. An empty source gives 128
  // instead of the 0 of warp.
  warpFloat(*this, dynamic_cast<const eim_ByteImage&>(imageA), altA, widthA, heightA, 128);
  return *this;
}

eim_ByteImage& eim_ByteImage::warpInverse(const eim_Image& imageA, const ets_VectorMap2D& mapA,
                                          int32 widthA, int32 heightA) {
  if (!imageA.isKindOf(eim_classIdArr[5])) {
    throw ert_Error("warpInverse: only eim_ByteImage allowed as first argument");
  }
  if (&imageA == this) {
    const eim_ByteImage source(imageA);
    return warpInverse(source, mapA, widthA, heightA);
  }
  // warpFloat needs nothing from the map but map(), so the vector map goes through the same loop
  // as the affine one.
  warpFloat(*this, dynamic_cast<const eim_ByteImage&>(imageA), mapA, widthA, heightA, 128);
  return *this;
}

// ---------------------------------------------------------------- chrominance planes

void eim_filterWarpInterpolation(eim_UVByteImage& dstImageA, const eim_UVByteImage& srcImageA,
                                 const ets_Float2DAlt& altA, int32 widthA, int32 heightA,
                                 ebs_ByteArr& bufA, float scaleThresholdA) {
  const char* const signature =
      "void eim_filterWarpInterpolation( eim_UVByteImage& dstImageA, const eim_UVByteImage& "
      "srcImageA, const ets_Float2DAlt& altA, int32 widthA, int32 heightA, ebs_ByteArr& bufA, "
      "float scaleThresholdA )";
  // Checked here before the planes are allocated, so that the message carries this signature and
  // not that of the byte warp.
  if (srcImageA.width() > maxSide) {
    throw ert_Error("%s:\nsrcImageA.width() (%i) > 32768", signature, srcImageA.width());
  }
  if (srcImageA.height() > maxSide) {
    throw ert_Error("%s:\nsrcImageA.height() (%i) > 32768", signature, srcImageA.height());
  }
  if (widthA > maxSide) throw ert_Error("%s:\nwidthA (%i) > 32768", signature, widthA);
  if (heightA > maxSide) throw ert_Error("%s:\nheightA (%i) > 32768", signature, heightA);
  // Both channels go through the byte warp, which treats every byte plane
  // alike, so u and v see the same positions, weights and reductions.
  eim_ByteImage planes[2], warped[2];
  for (eim_ByteImage& plane : planes) plane.size(srcImageA.width(), srcImageA.height());
  for (int32 i = 0; i < srcImageA.size(); ++i) {
    planes[0].pixels()[i] = srcImageA.pixels()[i].uE;
    planes[1].pixels()[i] = srcImageA.pixels()[i].vE;
  }
  for (int32 k = 0; k < 2; ++k) {
    // bufA can serve both calls in turn, since each result is complete in warped[k] before the
    // next call starts.
    eim_filterWarpInterpolation(warped[k], planes[k], altA, widthA, heightA, bufA, scaleThresholdA);
  }
  // The source has been read in full by now, so dstImageA may be the same image.
  dstImageA.size(widthA, heightA);
  for (int32 i = 0; i < dstImageA.size(); ++i) {
    dstImageA.pixels()[i] = ebs_UVByte(warped[0].pixels()[i], warped[1].pixels()[i]);
  }
}

void eim_filterWarp(eim_UVByteImage& dstImageA, const eim_UVByteImage& srcImageA,
                    const ets_Float2DAlt& altA, int32 widthA, int32 heightA, ebs_ByteArr& bufA,
                    bool interpolateA, float scaleThresholdA) {
  // Refused before any work, so the destination is left untouched.
  if (!interpolateA) {
    throw ert_Error(
        "%s:\nPixel replication is not implemented for this image type. Use "
        "interpolation.",
        "void eim_filterWarp( eim_UVByteImage& dstImageA, .... )");
  }
  eim_filterWarpInterpolation(dstImageA, srcImageA, altA, widthA, heightA, bufA, scaleThresholdA);
}

void eim_filterWarp(eim_UVByteImage& dstImageA, const eim_UVByteImage& srcImageA,
                    const ets_Float2DAlt& altA, int32 widthA, int32 heightA, bool interpolateA,
                    float scaleThresholdA) {
  ebs_ByteArr buf;
  eim_filterWarp(dstImageA, srcImageA, altA, widthA, heightA, buf, interpolateA, scaleThresholdA);
}
