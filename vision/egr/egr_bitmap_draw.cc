// The drawing operations of egr_Bitmap: points, lines, rectangles and
// ellipses inside the clip window, blocks moved within the bitmap, and
// sections of another bitmap copied in with scaling, by nearest neighbour
// or bilinear interpolation, converting pixel types on the way.
//
// Every operation stays inside the bitmaps whatever the coordinates: the
// clip window is limited to the bitmap, and the copies of other bitmaps
// clip all four edges of both rectangles.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vision/egr/egr_bitmap.h"
#include "vision/ert/ert_warning.h"

namespace {

// z rounded to the nearest integer, ties to even, held in int32.
int32 roundOf(float zA) {
  if (!(std::fabs(zA) < 2147483520.0f)) return zA > 0 ? INT32_MAX : INT32_MIN;
  return static_cast<int32>(std::lrintf(zA));
}

int32 truncOf(double zA) {
  if (!(std::fabs(zA) < 2147483647.0)) return zA > 0 ? INT32_MAX : INT32_MIN;
  return static_cast<int32>(zA);
}

// The pixel word without sign extension.
uint32 wordOf(const egr_Bitmap& bitmapA, int32 xA, int32 yA) {
  const uint32 value = bitmapA.getPixel(xA, yA);
  return bitmapA.bitsPerPixelE == 16 ? value & 0xFFFFu : value;
}

// Stores a fill value into the runs of a bitmap of 8, 16 or 32 bits per
// pixel, within the clip window (limited to the bitmap).
class Painter {
 public:
  Painter(egr_Bitmap& bitmapA, uint32 fillA)
      : bitmap_(bitmapA),
        fill_(fillA),
        xMin(std::max(bitmapA.clipXMinE, 0)),
        yMin(std::max(bitmapA.clipYMinE, 0)),
        xMax(std::min(bitmapA.clipXMaxE, bitmapA.widthE)),
        yMax(std::min(bitmapA.clipYMaxE, bitmapA.heightE)) {}

  bool empty() const { return xMax <= xMin || yMax <= yMin; }

  // Row yA over x0A .. x1A (inclusive), cut to the clip window.
  void run(int64 yA, int64 x0A, int64 x1A) {
    if (yA < yMin || yA >= yMax) return;
    x0A = std::max<int64>(x0A, xMin);
    x1A = std::min<int64>(x1A, xMax - 1);
    if (x0A > x1A) return;
    uint8* p = bitmap_.row(static_cast<int32>(yA));
    switch (bitmap_.bitsPerPixelE) {
      case 8:
        std::fill(p + x0A, p + x1A + 1, static_cast<uint8>(fill_));
        return;
      case 16: {
        const uint16 word = static_cast<uint16>(fill_);
        for (int64 x = x0A; x <= x1A; ++x) memcpy(p + 2 * x, &word, 2);
        return;
      }
      default:
        for (int64 x = x0A; x <= x1A; ++x) memcpy(p + 4 * x, &fill_, 4);
        return;
    }
  }
  // Column xA over y0A .. y1A (inclusive), cut to the clip window.
  void column(int64 xA, int64 y0A, int64 y1A) {
    for (int64 y = std::max<int64>(y0A, yMin); y <= std::min<int64>(y1A, yMax - 1); ++y) {
      run(y, xA, xA);
    }
  }
  void plot(int64 xA, int64 yA) { run(yA, xA, xA); }

 private:
  egr_Bitmap& bitmap_;
  uint32 fill_;

 public:
  const int32 xMin, yMin, xMax, yMax;
};

// Whether drawing works on the bitmap's depth; warns with it otherwise.
bool drawable(const egr_Bitmap& bitmapA, const char* messageA) {
  const int32 bits = bitmapA.bitsPerPixelE;
  if (bits == 8 || bits == 16 || bits == 32) return true;
  ert_warning(messageA, bits);
  return false;
}

[[noreturn]] void cannotConvert(egr_PixelType fromA, egr_PixelType toA) {
  throw ert_Error("Cannot convert from %s to %s", egr_string(fromA).cStr(), egr_string(toA).cStr());
}

// One source word as a pixel of type toA (the table of the scaled copies).
uint32 convertPixel(egr_PixelType fromA, egr_PixelType toA, uint32 vA) {
  if (fromA == egr_BIT_MASK) {
    static const uint32 set[] = {1, 255, 0x7FFF, 0xFFFF, 0xFFFFFF, 0xFF000000u};
    return vA != 0 ? set[toA] : 0;
  }
  uint8 r, g, b, a;
  egr_decompose(fromA, vA, r, g, b, a);
  switch (toA) {
    case egr_BIT_MASK:
      if (fromA == egr_BYTE_GRAY) return vA >= 128;
      if (fromA == egr_LONG_ARGB) return (vA >> 24) >= 128;
      cannotConvert(fromA, toA);
    case egr_BYTE_GRAY:
      if (fromA == egr_BYTE_GRAY) return vA;
      cannotConvert(fromA, toA);
    case egr_SHORT_555_RGB:
    case egr_SHORT_565_RGB:
    case egr_LONG_RGB:
      if (fromA == toA) return vA;
      if (fromA == egr_LONG_ARGB && toA == egr_LONG_RGB) return vA & 0xFFFFFFu;
      return egr_compose(toA, r, g, b, 255);
    case egr_LONG_ARGB:
      return egr_compose(egr_LONG_ARGB, r, g, b, 255);
  }
  return 0;
}

// A one-dimensional pair of equal spans, cut on all four edges so that both
// lie inside [0, limitA) and [0, srcLimitA): returns the span's new length.
int64 clipPair(int64& posA, int64& srcPosA, int64 lengthA, int64 limitA, int64 srcLimitA) {
  const int64 shift = std::max<int64>({0, -posA, -srcPosA});
  posA += shift;
  srcPosA += shift;
  return std::min({lengthA - shift, limitA - posA, srcLimitA - srcPosA});
}

// The equal-size copy: the section's rows copied whole, clipped to both
// bitmaps.
void copyRows(egr_Bitmap& toA, int32 xA, int32 yA, const egr_Bitmap& fromA, int32 srcXA,
              int32 srcYA, int32 widthA, int32 heightA) {
  int64 x = xA, y = yA, sx = srcXA, sy = srcYA;
  const int64 w = clipPair(x, sx, widthA, toA.widthE, fromA.widthE);
  const int64 h = clipPair(y, sy, heightA, toA.heightE, fromA.heightE);
  if (w <= 0 || h <= 0) return;
  const int64 bytes = toA.bitsPerPixelE / 8;
  for (int64 r = 0; r < h; ++r) {
    memcpy(toA.row(static_cast<int32>(y + r)) + x * bytes,
           fromA.row(static_cast<int32>(sy + r)) + sx * bytes, static_cast<size_t>(w * bytes));
  }
}

// The extent of a scaled copy along one axis: cut at the far edge of the
// bitmap.
int64 farClipped(int32 posA, int32 lengthA, int32 limitA) {
  return static_cast<int64>(posA) + lengthA > limitA ? static_cast<int64>(limitA) - posA : lengthA;
}

}  // namespace

// ---------------------------------------------------------------- drawing

void egr_Bitmap::drawPixel(int32 xA, int32 yA, uint32 fillA) {
  if (!drawable(*this,
                "void egr_Bitmap::drawPixel( int32 xA, int32 yA ): drawing on %i bit bitmaps not "
                "supported")) {
    return;
  }
  Painter(*this, fillA).plot(xA, yA);
}

void egr_Bitmap::drawLine(int32 x1A, int32 y1A, int32 x2A, int32 y2A, uint32 fillA) {
  if (!drawable(*this,
                "void egr_Bitmap::drawLine( int32 x1A, int32 y1A, int32 x2A, int32 y2A, uint32 "
                "fillA ): drawing on %i bit bitmaps not supported")) {
    return;
  }
  Painter paint(*this, fillA);
  if (paint.empty()) return;
  if (y1A == y2A) {
    paint.run(y1A, std::min(x1A, x2A), std::max(x1A, x2A));
    return;
  }
  if (x1A == x2A) {
    paint.column(x1A, std::min(y1A, y2A), std::max(y1A, y2A));
    return;
  }
  int64 x1 = x1A, y1 = y1A, x2 = x2A, y2 = y2A;
  if ((x2 - x1) + (y2 - y1) < 0) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const int64 dx = x2 - x1, dy = y2 - y1;
  // The stepped coordinate grows along the axis of the larger extent; a 45
  // degree line steps along x.
  if (dx < dy) {
    const float slope = static_cast<float>(dx) / static_cast<float>(dy);
    float x = static_cast<float>(x1);
    int64 y = y1;
    if (y < paint.yMin) {
      x = std::fma(slope, static_cast<float>(paint.yMin - y), x);
      y = paint.yMin;
    }
    for (; y <= std::min<int64>(y2, paint.yMax - 1); ++y, x += slope) paint.plot(roundOf(x), y);
  } else {
    const float slope = static_cast<float>(dy) / static_cast<float>(dx);
    float y = static_cast<float>(y1);
    int64 x = x1;
    if (x < paint.xMin) {
      y = std::fma(slope, static_cast<float>(paint.xMin - x), y);
      x = paint.xMin;
    }
    for (; x <= std::min<int64>(x2, paint.xMax - 1); ++x, y += slope) paint.plot(x, roundOf(y));
  }
}

void egr_Bitmap::drawRect(int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, uint32 fillA) {
  if (!drawable(*this,
                "void egr_Bitmap::drawRect( int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, "
                "uint32 fillA ): drawing on %i bit bitmaps not supported")) {
    return;
  }
  Painter paint(*this, fillA);
  const int64 x0 = xMinA, y0 = yMinA, x1 = x0 + widthA - 1, y1 = y0 + heightA - 1;
  // A box without pixels, or one that misses the clip window, draws nothing
  // (the edges pulled into the window below would otherwise draw there).
  if (paint.empty() || widthA <= 0 || heightA <= 0 || x0 >= paint.xMax || x1 < paint.xMin ||
      y0 >= paint.yMax || y1 < paint.yMin) {
    return;
  }
  const int64 left = std::min<int64>(std::max<int64>(x0, paint.xMin), paint.xMax - 1);
  const int64 right = std::max<int64>(std::min<int64>(x1, paint.xMax - 1), paint.xMin);
  int64 top = std::min<int64>(std::max<int64>(y0, paint.yMin), paint.yMax - 1);
  int64 bottom = std::max<int64>(std::min<int64>(y1, paint.yMax - 1), paint.yMin);
  if (top == y0) paint.run(top++, left, right);
  if (bottom == y1) paint.run(bottom--, left, right);
  if (left == x0) paint.column(left, top, bottom);
  if (right == x1) paint.column(right, top, bottom);
}

void egr_Bitmap::fillRect(int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, uint32 fillA) {
  if (!drawable(*this,
                "void egr_Bitmap::fillRect( int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, "
                "uint32 fillA ): drawing on %i bit bitmaps not supported")) {
    return;
  }
  Painter paint(*this, fillA);
  const int64 x1 = static_cast<int64>(xMinA) + widthA - 1;
  for (int64 y = std::max<int64>(yMinA, paint.yMin);
       y < std::min<int64>(static_cast<int64>(yMinA) + heightA, paint.yMax); ++y) {
    paint.run(y, xMinA, x1);
  }
}

namespace {

// The ellipse inscribed in the box: for each row pair i (rows y0 + i and
// bottom - i), the insets of its upper and lower edges; fillA plots one run
// between the insets, else the two runs of the outline.
void drawEllipse(Painter& paintA, int32 xA, int32 yA, int32 widthA, int32 heightA, bool fillA) {
  if (paintA.empty() || widthA <= 0 || heightA <= 0) return;
  const float ry = static_cast<float>(heightA) * 0.5f, rx = static_cast<float>(widthA) * 0.5f;
  const float inv = 1 / ry;
  const int64 x0 = xA, y0 = yA, right = x0 + widthA - 1, bottom = y0 + heightA - 1;
  // The inset at the lower edge of row i.
  auto insetBelow = [&](int64 iA) {
    const float t = (static_cast<float>(iA + 1) - ry) * inv;
    const double q = 1.0 - std::sqrt(1.0 - static_cast<double>(t * t));
    return static_cast<int64>(roundOf(static_cast<float>(q * rx)));
  };
  auto inset = [&](int64 iA) { return iA == 0 ? roundOf(rx) : insetBelow(iA - 1); };
  auto plotRow = [&](int64 yA, int64 innerA, int64 outerA) {
    if (fillA) {
      paintA.run(yA, x0 + innerA, right - innerA);
    } else {
      paintA.run(yA, x0 + innerA, x0 + outerA);
      paintA.run(yA, right - outerA, right - innerA);
    }
  };
  // Only rows inside the clip window are visited: i runs over the rows of
  // the window from the top and from the bottom.
  const int64 pairs = static_cast<int64>(std::ceil(ry));
  auto visit = [&](int64 fromA, int64 toA) {
    for (int64 i = std::max<int64>(fromA, 0); i <= std::min<int64>(toA, pairs - 1); ++i) {
      const int64 prev = inset(i), next = insetBelow(i);
      const int64 k = std::min(next + 1, prev);
      plotRow(y0 + i, k, prev);
      plotRow(bottom - i, k, prev);
    }
  };
  const int64 topFrom = paintA.yMin - y0, topTo = paintA.yMax - 1 - y0;
  const int64 bottomFrom = bottom - (paintA.yMax - 1), bottomTo = bottom - paintA.yMin;
  if (topTo < bottomFrom || bottomTo < topFrom) {
    visit(topFrom, topTo);
    visit(bottomFrom, bottomTo);
  } else {
    visit(std::min(topFrom, bottomFrom), std::max(topTo, bottomTo));
  }
  if (heightA % 2 == 0) {
    // The lower middle row once more.
    const int64 i = heightA / 2, prev = inset(i);
    if (fillA) {
      paintA.run(y0 + i, x0 + prev, right - prev);
    } else {
      const int64 next = insetBelow(i);
      paintA.run(y0 + i, x0 + prev, x0 + next);
      paintA.run(y0 + i, right - next, right - prev);
    }
  }
}

}  // namespace

void egr_Bitmap::drawOval(int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, uint32 fillA) {
  if (!drawable(*this,
                "void egr_Bitmap::drawOval( int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, "
                "uint32 fillA ): drawing on %i bit bitmaps not supported")) {
    return;
  }
  Painter paint(*this, fillA);
  drawEllipse(paint, xMinA, yMinA, widthA, heightA, false);
}

void egr_Bitmap::fillOval(int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, uint32 fillA) {
  if (!drawable(*this,
                "void egr_Bitmap::fillOval( int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, "
                "uint32 fillA ): drawing on %i bit bitmaps not supported")) {
    return;
  }
  Painter paint(*this, fillA);
  drawEllipse(paint, xMinA, yMinA, widthA, heightA, true);
}

void egr_Bitmap::move(int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, int32 deltaXA,
                      int32 deltaYA) {
  if (bitsPerPixelE % 8 != 0) {
    ert_warning(
        "void egr_Bitmap::move( int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, int32 "
        "deltaXA, int32 deltaYA ): moving on %i bit bitmaps not supported",
        bitsPerPixelE);
    return;
  }
  const Painter window(*this, 0);
  const int64 dx0 = std::max<int64>(std::max<int64>(window.xMin, xMinA) + deltaXA, window.xMin);
  const int64 dy0 = std::max<int64>(std::max<int64>(window.yMin, yMinA) + deltaYA, window.yMin);
  const int64 columns =
      std::min<int64>(std::min<int64>(static_cast<int64>(xMinA) + widthA, window.xMax) + deltaXA,
                      window.xMax) -
      dx0;
  const int64 rows =
      std::min<int64>(std::min<int64>(static_cast<int64>(yMinA) + heightA, window.yMax) + deltaYA,
                      window.yMax) -
      dy0;
  if (columns <= 0 || rows <= 0 || (deltaXA == 0 && deltaYA == 0)) return;
  const int64 b = bitsPerPixelE / 8, sx0 = dx0 - deltaXA, sy0 = dy0 - deltaYA;
  const size_t bytes = static_cast<size_t>(columns * b);
  auto copyRow = [&](int64 rA) {
    memmove(row(static_cast<int32>(dy0 + rA)) + dx0 * b,
            row(static_cast<int32>(sy0 + rA)) + sx0 * b, bytes);
  };
  if (deltaYA > 0) {
    for (int64 r = rows - 1; r >= 0; --r) copyRow(r);
  } else {
    for (int64 r = 0; r < rows; ++r) copyRow(r);
  }
}

// ---------------------------------------------------------------- scaled copies

void egr_Bitmap::drawBitmap(int32 xA, int32 yA, int32 widthA, int32 heightA,
                            const egr_Bitmap& bitmapA, int32 srcXA, int32 srcYA, int32 srcWidthA,
                            int32 srcHeightA) {
  if (&bitmapA == this) {
    const egr_Bitmap source(bitmapA);
    drawBitmap(xA, yA, widthA, heightA, source, srcXA, srcYA, srcWidthA, srcHeightA);
    return;
  }
  if (srcWidthA == widthA && srcHeightA == heightA && bitmapA.pixelTypeE == pixelTypeE &&
      pixelTypeE != egr_BIT_MASK) {
    copyRows(*this, xA, yA, bitmapA, srcXA, srcYA, widthA, heightA);
    return;
  }
  // A source of no known pixel type (one whose allocation refused its type)
  // has no pixels to convert.
  if (bitmapA.pixelTypeE < egr_BIT_MASK || bitmapA.pixelTypeE > egr_LONG_ARGB) return;
  const int64 w = farClipped(xA, widthA, widthE), h = farClipped(yA, heightA, heightE);
  const int64 sw = farClipped(srcXA, srcWidthA, bitmapA.widthE);
  const int64 sh = farClipped(srcYA, srcHeightA, bitmapA.heightE);
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return;
  const double sx = static_cast<double>(sw) / static_cast<double>(w);
  const double sy = static_cast<double>(sh) / static_cast<double>(h);
  double fy = 0;
  for (int64 r = 0; r < h; ++r, fy += sy) {
    const int64 y = yA + r, srcY = srcYA + static_cast<int64>(fy);
    if (y < 0 || srcY < 0 || srcY >= bitmapA.heightE) continue;
    double fx = 0;
    for (int64 c = 0; c < w; ++c, fx += sx) {
      const int64 x = xA + c,
                  srcX = srcXA + static_cast<int64>(roundOf(static_cast<float>(fx - 0.49999)));
      if (x < 0 || srcX < 0 || srcX >= bitmapA.widthE) continue;
      const uint32 value =
          convertPixel(bitmapA.pixelTypeE, pixelTypeE,
                       wordOf(bitmapA, static_cast<int32>(srcX), static_cast<int32>(srcY)));
      setPixel(static_cast<int32>(x), static_cast<int32>(y), value);
    }
  }
}

void egr_Bitmap::drawBitmapSmooth(int32 xA, int32 yA, int32 widthA, int32 heightA,
                                  const egr_Bitmap& bitmapA, int32 srcXA, int32 srcYA,
                                  int32 srcWidthA, int32 srcHeightA) {
  if (&bitmapA == this) {
    const egr_Bitmap source(bitmapA);
    drawBitmapSmooth(xA, yA, widthA, heightA, source, srcXA, srcYA, srcWidthA, srcHeightA);
    return;
  }
  if (srcWidthA == widthA && srcHeightA == heightA && xA == 0 && yA == 0 &&
      bitmapA.pixelTypeE == pixelTypeE && pixelTypeE != egr_BIT_MASK) {
    copyRows(*this, 0, 0, bitmapA, srcXA, srcYA, widthA, heightA);
    return;
  }
  const int64 w = farClipped(xA, widthA, widthE), h = farClipped(yA, heightA, heightE);
  const int64 sw = farClipped(srcXA, srcWidthA, bitmapA.widthE);
  const int64 sh = farClipped(srcYA, srcHeightA, bitmapA.heightE);
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0 || bitmapA.widthE == 0 || bitmapA.heightE == 0 ||
      pixelTypeE == egr_SHORT_555_RGB) {
    return;
  }
  egr_Bitmap converted;
  const egr_Bitmap* source = &bitmapA;
  if (bitmapA.pixelTypeE != pixelTypeE) {
    converted.import(bitmapA, pixelTypeE, alignExpE,
                     bitmapA.pixelTypeE == egr_LONG_ARGB && pixelTypeE == egr_BIT_MASK);
    source = &converted;
  }
  // Source pixel (j, i) of the section, held inside the source bitmap (the
  // second sample of a pair may reach one past the section's edge).
  auto s = [&](int64 iA, int64 jA) {
    const int64 x = std::clamp<int64>(srcXA + jA, 0, source->widthE - 1);
    const int64 y = std::clamp<int64>(srcYA + iA, 0, source->heightE - 1);
    return wordOf(*source, static_cast<int32>(x), static_cast<int32>(y));
  };
  // Stores the value of destination pixel (cA, rA), whose sample starts at
  // section pixel (jA, iA); pixels outside this bitmap, or sampled outside
  // the source, are left alone.
  auto store = [&](int64 cA, int64 rA, int64 iA, int64 jA, uint32 valueA) {
    const int64 x = xA + cA, y = yA + rA, sx = srcXA + jA, sy = srcYA + iA;
    if (x < 0 || y < 0 || sx < 0 || sy < 0 || sx >= source->widthE || sy >= source->heightE) {
      return;
    }
    setPixel(static_cast<int32>(x), static_cast<int32>(y), valueA);
  };
  const float sx = static_cast<float>(sw - 1) / static_cast<float>(w);
  const float sy = static_cast<float>(sh - 1) / static_cast<float>(h);

  if (pixelTypeE == egr_BYTE_GRAY) {
    // Corner-aligned: the first and last pixels take the section's corners.
    const float gx = w > 1 ? static_cast<float>(sw - 1) / static_cast<float>(w - 1) : 0;
    const float gy = h > 1 ? static_cast<float>(sh - 1) / static_cast<float>(h - 1) : 0;
    auto v = [&](int64 iA, int64 jA) { return static_cast<float>(s(iA, jA)); };
    float fy = 0;
    for (int64 r = 0; r < h - 1; ++r, fy += gy) {
      const int64 iy = truncOf(fy);
      const float wy = fy - static_cast<float>(iy);
      float fx = 0;
      for (int64 c = 0; c < w - 1; ++c, fx += gx) {
        const int64 ix = truncOf(fx);
        const float wx = fx - static_cast<float>(ix);
        const float top = (1 - wx) * v(iy, ix) + wx * v(iy, ix + 1);
        const float bottom = (1 - wx) * v(iy + 1, ix) + wx * v(iy + 1, ix + 1);
        store(c, r, iy, ix, static_cast<uint32>(truncOf(top * (1 - wy) + bottom * wy)));
      }
      store(w - 1, r, iy, sw - 1,
            static_cast<uint32>(truncOf((1 - wy) * v(iy, sw - 1) + wy * v(iy + 1, sw - 1))));
    }
    const int64 iy = truncOf(fy);
    float fx = 0;
    for (int64 c = 0; c < w - 1; ++c, fx += gx) {
      const int64 ix = truncOf(fx);
      const float wx = fx - static_cast<float>(ix);
      store(c, h - 1, iy, ix,
            static_cast<uint32>(truncOf((1 - wx) * v(iy, ix) + wx * v(iy, ix + 1))));
    }
    store(w - 1, h - 1, iy, roundOf(fx), s(iy, roundOf(fx)));
    return;
  }

  float fy = 0;
  for (int64 r = 0; r < h; ++r, fy += sy) {
    const int64 iy = truncOf(fy);
    const float wy = fy - static_cast<float>(iy);
    float fx = 0;
    for (int64 c = 0; c < w; ++c, fx += sx) {
      const int64 ix = roundOf(fx - 0.49999f);
      if (pixelTypeE == egr_BIT_MASK) {
        store(c, r, iy, ix, s(iy, ix));
        continue;
      }
      const float wx = fx - static_cast<float>(ix);
      const uint32 p00 = s(iy, ix), p01 = s(iy, ix + 1), p10 = s(iy + 1, ix),
                   p11 = s(iy + 1, ix + 1);
      // One channel at bit shiftA of widthA bits, interpolated across then
      // down; 565 fields round each result, 32-bit bytes truncate.
      const bool rounds = pixelTypeE == egr_SHORT_565_RGB;
      auto channel = [&](int32 shiftA, uint32 maskA) {
        auto at = [&](uint32 pA) { return static_cast<float>((pA >> shiftA) & maskA); };
        auto settle = [&](float zA) {
          return rounds ? static_cast<float>(roundOf(zA)) : static_cast<float>(truncOf(zA));
        };
        const float top = settle((1 - wx) * at(p00) + wx * at(p01));
        const float bottom = settle((1 - wx) * at(p10) + wx * at(p11));
        return (static_cast<uint32>(settle((1 - wy) * top + wy * bottom)) & maskA) << shiftA;
      };
      uint32 value;
      if (rounds) {
        value = channel(11, 31) | channel(5, 63) | channel(0, 31);
      } else {
        value = channel(0, 255) | channel(8, 255) | channel(16, 255);
        if (pixelTypeE == egr_LONG_ARGB) value |= channel(24, 255);
      }
      store(c, r, iy, ix, value);
    }
  }
}
