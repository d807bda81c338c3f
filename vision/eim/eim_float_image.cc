/*
 * Converts images of other pixel types to floats and does arithmetic, section pastes, resampling,
 * display and records on them. Where several source types are allowed, eim_visitPixels finds the
 * concrete class and floatOf converts each pixel; a false result means the type is not in the list
 * and ends in an ert_Error. rotate and warp, which write pixels while reading others, take a copy
 * first when the source is this image. rescale passes workImageE to its helper as the intermediate
 * image.
 */
#include "vision/eim/eim_float_image.h"

#include <cmath>
#include <cstring>

#include "vision/eim/eim_library.h"
#include "vision/eim/eim_pixel_visit.h"
#include "vision/ert/ert_warning.h"

namespace {

// Shared by write and read, so both change together.
constexpr int32 recordVersion = 100;
constexpr const char* className = "eim_FloatImage";

// Used by classId() and by the source check in warp.
const ebs_ClassId& floatImageCid() { return eim_classIdArr[9]; }

// A source pixel as a float: complex pixels give their magnitude.
float floatOf(uint8 valueA) { return valueA; }
float floatOf(float valueA) { return valueA; }
// Integers beyond 2^24 in magnitude may be rounded: 16777217 becomes 16777216.
float floatOf(int32 valueA) { return static_cast<float>(valueA); }
// The sign and the phase are lost: -3 + 0i becomes 3.
float floatOf(const ebs_Complex& valueA) { return valueA.abs(); }
// The magnitude is stored already; the phase is ignored.
float floatOf(const ebs_AbsPhase& valueA) { return valueA.absE; }

// Applies opA to each pixel and the converted source pixel: sizes are
// checked before the source type.
template <class Op>
void combine(eim_FloatImage& imageA, const eim_Image& sourceA, const char* operatorA,
             const char* verbA, Op opA) {
  // Both sizes have to match exactly, since the loop below runs over one index for both images.
  if (sourceA.width() != imageA.widthE || sourceA.height() != imageA.heightE) {
    throw ert_RangeError(
        "eim_Image& eim_FloatImage::operator%s( const eim_Image& imageA ): sizes "
        "do not fit",
        operatorA);
  }
  const bool known =
      eim_visitPixels<eim_BYTE_IMAGE, eim_FLOAT_IMAGE, eim_COMPLEX_IMAGE, eim_ABS_PHASE_IMAGE,
                      eim_INT_IMAGE>(sourceA, [&](const auto& source) {
        for (int32 i = 0; i < imageA.sizeE; ++i) {
          // The current pixel is the first operand, which matters for the subtraction. The source
          // may be this image itself, because each pixel is read before it is written and no other
          // index is touched.
          imageA.arrPtrE[i] = opA(imageA.arrPtrE[i], floatOf(source.arrPtrE[i]));
        }
      });
  // No pixel has been changed when this throws.
  if (!known) {
    throw ert_Error(
        "eim_Image& eim_FloatImage::operator%s( const eim_Image& imageA ): attempt to "
        "%s an unknown type",
        operatorA, verbA);
  }
}

}  // namespace

// The reference counter base is default-constructed, not copied from imageA, since a count belongs
// to one object.
eim_FloatImage::eim_FloatImage(const eim_FloatImage& imageA)
    : ert_RefCounter(), eim_PixelImage<float>(imageA) {
  copyPixels(imageA, className);
}

eim_FloatImage& eim_FloatImage::operator=(const eim_FloatImage& imageA) {
  copyPixels(imageA, className);
  return *this;
}

const ebs_ClassId& eim_FloatImage::classId() const { return floatImageCid(); }

eim_Image& eim_FloatImage::operator=(const eim_Image& imageA) {
  // Leaves before size() and the loop touch the pixels that would also be the source.
  if (&imageA == this) return *this;
  const bool known =
      eim_visitPixels<eim_BYTE_IMAGE, eim_FLOAT_IMAGE, eim_COMPLEX_IMAGE, eim_ABS_PHASE_IMAGE,
                      eim_INT_IMAGE>(imageA, [&](const auto& source) {
        // Runs only for a listed type, so an unknown source leaves this image with its old size
        // and pixels.
        size(source.widthE, source.heightE);
        for (int32 i = 0; i < sizeE; ++i) arrPtrE[i] = floatOf(source.arrPtrE[i]);
      });
  if (!known) {
    throw ert_Error(
        "eim_FloatImage::operator=( const eim_Image& ): attempt to copy an unknown type");
  }
  return *this;
}

bool eim_FloatImage::operator==(const eim_Image& imageA) const {
  if (!eim_Image::operator==(imageA)) return false;
  // An image of another class gives a null pointer here and compares unequal, even if its pixels
  // have the same values.
  const auto* image = dynamic_cast<const eim_FloatImage*>(&imageA);
  // Both sides are eim_FloatImage now, so this picks the overload below and does not call itself
  // again.
  return image != nullptr && *this == *image;
}

bool eim_FloatImage::operator==(const eim_FloatImage& imageA) const { return samePixels(imageA); }

eim_Image& eim_FloatImage::operator+=(const eim_Image& imageA) {
  combine(*this, imageA, "+=", "add", [](float p, float v) { return p + v; });
  return *this;
}

eim_Image& eim_FloatImage::operator-=(const eim_Image& imageA) {
  combine(*this, imageA, "-=", "subtract", [](float p, float v) { return p - v; });
  return *this;
}

// Multiplies pixel by pixel; it is not a matrix product.
eim_Image& eim_FloatImage::operator*=(const eim_Image& imageA) {
  combine(*this, imageA, "*=", "multiply with", [](float p, float v) { return p * v; });
  return *this;
}

eim_Image& eim_FloatImage::operator*=(float factorA) {
  for (int32 i = 0; i < sizeE; ++i) arrPtrE[i] *= factorA;
  return *this;
}

// A NaN running value gives way to the next pixel.
float eim_FloatImage::max() const {
  // An empty image has no first pixel to start from, so it gives 0 with a warning. paint relies on
  // getting a value here, as it asks for both extremes before its loop.
  if (sizeE == 0) {
    ert_warning("max: image is empty");
    return 0;
  }
  float value = arrPtrE[0];
  for (int32 i = 1; i < sizeE; ++i) {
    if (!(value > arrPtrE[i])) value = arrPtrE[i];
  }
  return value;
}

float eim_FloatImage::min() const {
  if (sizeE == 0) {
    ert_warning("min: image is empty");
    return 0;
  }
  float value = arrPtrE[0];
  for (int32 i = 1; i < sizeE; ++i) {
    if (!(value < arrPtrE[i])) value = arrPtrE[i];
  }
  return value;
}

// ---------------------------------------------------------------- section copies

void eim_FloatImage::copy(const eim_Image& imageA, const ets_IntRect& sectionA) {
  const char* const signature = "eim_FloatImage::copy( const eim_Image&, const ets_IntRect& )";
  copyWholeSection(imageA, sectionA, signature);
}

void eim_FloatImage::copy(int32 xA, int32 yA, const eim_Image& imageA,
                          const ets_IntRect& sectionA) {
  const char* const signature =
      "eim_FloatImage::copy( int32 xA, int32, const eim_Image&, const ets_IntRect& )";
  // False means there is nothing to paste, and the image is left as it is.
  if (!pasteOpens(xA, yA, imageA, sectionA, signature, false)) return;
  // This list has no integer type, so an integer image that gets this far ends in the error below,
  // although assignment converts it.
  const bool known =
      eim_visitPixels<eim_BYTE_IMAGE, eim_FLOAT_IMAGE, eim_COMPLEX_IMAGE, eim_ABS_PHASE_IMAGE>(
          imageA, [&](const auto& source) {
            // The callback takes source coordinates and converts one pixel at a time, so no
            // converted copy of the whole source is needed.
            pasteSection(xA, yA, source.widthE, source.heightE, sectionA,
                         [&](int32 x, int32 y) { return floatOf(source.pixel(x, y)); });
          });
  if (!known) throw ert_Error("%s: source image type unknown", signature);
}

// ---------------------------------------------------------------- rescale, rotate, warp

ets_IntRect eim_FloatImage::rescale(const eim_Image& imageA, const ets_IntRect& sectionA,
                                    int32 widthA, int32 heightA) {
  const char* const signature =
      "ets_IntRect eim_FloatImage::rescale( const eim_Image&, const ets_IntRect&, int32, int32 )";
  auto* work =
      rescaleWork<eim_FloatImage>(workImageE, imageA, sectionA, widthA, heightA, signature);
  // Without a work image there is nothing to resample, and the section goes back unchanged.
  if (work == nullptr) return sectionA;
  // Averages in float without rounding: 1 and 2 give 1.5. The last callback below likewise passes
  // its value through unchanged.
  const auto mean = [](float a, float b) { return (a + b) * 0.5f; };
  return rescaleFromWork(*work, sectionA, widthA, heightA, className, mean, mean,
                         [](float v) { return v; });
}

void eim_FloatImage::rotate(const eim_Image& imageA, float angleA, int32 xA, int32 yA) {
  const auto* source =
      imageA.type() == eim_FLOAT_IMAGE ? dynamic_cast<const eim_FloatImage*>(&imageA) : nullptr;
  if (source == nullptr) throw ert_Error("rotate: only eim_FloatImage allowed as first argument");
  // The centre is clamped into the source.
  const int32 cx = xA < 0 ? 0 : (xA >= source->widthE ? source->widthE - 1 : xA);
  // With a height of 10, a yA of -3 becomes 0 and 12 becomes 9.
  const int32 cy = yA < 0 ? 0 : (yA >= source->heightE ? source->heightE - 1 : yA);
  eim_FloatImage copy;
  // The rotation writes into this image while it reads the source, so rotating in place needs a
  // copy of the old pixels.
  if (source == this) {
    copy = *this;
    source = &copy;
  }
  // The callback interpolates between four neighbours, fx and fy being the weights of the second
  // column and row: fx = 0.25 and fy = 0 give 0.75 * p00 + 0.25 * p10.
  rotateFrom(*source, angleA, static_cast<float>(cx), static_cast<float>(cy), className,
             [](float p00, float p10, float p01, float p11, float fx, float fy) {
               return (1 - fy) * ((1 - fx) * p00 + fx * p10) + fy * ((1 - fx) * p01 + fx * p11);
             });
}

eim_Image& eim_FloatImage::warp(const eim_Image& imageA, const ets_Float2DAlt& altA, int32 widthA,
                                int32 heightA) {
  const char* const signature =
      "eim_Image& eim_FloatImage::warp( const eim_Image&, const ets_Float2DAlt&, int32, int32 )";
  // isKindOf also admits classes derived from eim_FloatImage.
  const auto* source =
      imageA.isKindOf(floatImageCid()) ? dynamic_cast<const eim_FloatImage*>(&imageA) : nullptr;
  if (source == nullptr) throw ert_Error("warp: only eim_FloatImage allowed as first argument");
  // Comes before any change, so a refused size leaves the image as it was.
  eim_checkTargetSize(widthA, heightA, signature);
  // Has to live until the end of the method, because source may point into it. The copy is taken
  // before size() changes this image.
  eim_ImagePtr held;
  if (source == this) {
    held.create(imageA.classId());
    *held = imageA;
    source = dynamic_cast<const eim_FloatImage*>(held.get());
  }
  size(widthA, heightA);
  // Going backwards from each target pixel to its source position gives every target pixel one
  // value and leaves no holes.
  const ets_Float2DAlt inverse = altA.inverted();
  const int32 w = source->widthE, h = source->heightE;
  // The reads below need at least one row and one column to fall back on.
  if (w == 0 || h == 0) {
    fill(0);
    return *this;
  }
  const float a = inverse.mat(0, 0), b = inverse.mat(0, 1);
  const float c = inverse.mat(1, 0), d = inverse.mat(1, 1);
  const auto p = [&](int32 x, int32 y) { return source->pixel(x, y); };
  // The source position of the first pixel of the row. It advances by (b, d) per row and by (a, c)
  // per pixel, which adds up to the inverse matrix times (x, y) plus its vector.
  float rowU = inverse.vec.x, rowV = inverse.vec.y;
  for (int32 y = 0; y < heightA; ++y, rowU += b, rowV += d) {
    float u = rowU, v = rowV;
    for (int32 x = 0; x < widthA; ++x, u += a, v += c) {
      // The integer positions are 16-bit; every read below stays inside the
      // source whatever they hold.
      const int32 ix = ert_roundSat<int16>(static_cast<float>(static_cast<double>(u) - 0.49999));
      // Rounding after subtracting almost one half acts as a floor: 2.7 gives 2 with a fraction of
      // 0.7, and -0.2 gives -1, which counts as above the image. Staying just under 0.5 keeps a
      // whole number such as 2.0 at 2 instead of on a tie.
      const int32 iy = ert_roundSat<int16>(static_cast<float>(static_cast<double>(v) - 0.49999));
      const float fx = u - static_cast<float>(ix), fy = v - static_cast<float>(iy);
      // Interpolates within one row and repeats the edge pixel outside it. The last column belongs
      // to the edge case because ix + 1 would lie outside: with w = 4, ix = 2 blends columns 2 and
      // 3, and ix = 3 takes column 3 alone.
      const auto along = [&](int32 row) {
        if (ix < 0) return p(0, row);
        if (ix >= w - 1) return p(w - 1, row);
        return (1 - fx) * p(ix, row) + fx * p(ix + 1, row);
      };
      float value;
      // Positions above or below the source repeat its first or last row, so the area around the
      // source is filled with edge values, not zeros.
      if (iy < 0) {
        value = along(0);
      } else if (iy >= h - 1) {
        value = along(h - 1);
      } else if (ix < 0 || ix >= w - 1) {
        // Beside the source only the rows are blended; along() would return this same edge pixel
        // for both rows.
        const int32 col = ix < 0 ? 0 : w - 1;
        value = (1 - fy) * p(col, iy) + fy * p(col, iy + 1);
      } else {
        value = (1 - fy) * along(iy) + fy * along(iy + 1);
      }
      pixel(x, y) = value;
    }
  }
  return *this;
}

// ---------------------------------------------------------------- painting

void eim_FloatImage::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const {
  const float lo = min(), hi = max();
  // A flat image gets the range 1, which avoids a division by zero and paints every pixel as 0.
  // Otherwise the extremes map to 0 and 255: with pixels from -1 to 3, the value 0 becomes 1 * 255
  // / 4 = 63.75 before eim_toByte.
  const float range = hi - lo == 0 ? 1 : hi - lo;
  eim_ByteImage bytes;
  bytes.size(widthE, heightE);
  for (int32 i = 0; i < sizeE; ++i)
    bytes.pixels()[i] = eim_toByte(((arrPtrE[i] - lo) * 255) / range);
  bytes.paint(graphicsA, xA, yA);
}

void eim_FloatImage::paint(const egr_Graphics&, int32, int32, int32, int32) const {
  throw ert_NotImplementedError(
      "eim_FloatImage::paint( egr_Graphics& graphicsA, int32, int32,int32, int32 ) not "
      "implemented");
}

// ---------------------------------------------------------------- records

esm_OutStream& eim_FloatImage::write(esm_OutStream& outA) const {
  // Object part, version, pixels: read takes them in the same order, so a change here needs the
  // matching change there.
  ebs_Object::write(outA);
  eim_writeRecordVersion(outA, recordVersion);
  writePixels(outA, ", ", false);
  return outA;
}

esm_InStream& eim_FloatImage::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<eim_FloatImage>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    eim_readRecordVersion(inA, recordVersion, classId());
    readPixels(inA, ",", className);
    return inA;
  });
}
