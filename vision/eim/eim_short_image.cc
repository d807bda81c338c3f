/*
 * Converts other image kinds to signed 16-bit pixels and carries out arithmetic, pasting,
 * rescaling, rotation, painting and record input and output on them. Assignment picks a path by
 * source type: complex, segmented and RGB images go through the range imports with a range that
 * makes the scale 1, while plain pixel types are converted one by one. The arithmetic operators
 * share combine(), which needs equal sizes and never resizes the target. Results that do not fit
 * in 16 bits wrap instead of being clamped. Painting works on temporary images, and read() must
 * take the parts of a record in the order write() put them.
 */
#include "vision/eim/eim_short_image.h"

#include <cmath>

#include "vision/eim/eim_library.h"
#include "vision/eim/eim_pixel_visit.h"
#include "vision/ert/ert_numerics.h"
#include "vision/ert/ert_warning.h"

namespace {

// Written by write() and handed to the version check in read(), so both directions use one number.
constexpr int32 recordVersion = 100;
constexpr const char* className = "eim_ShortImage";

// The table entry is looked up on each call, so no static object here depends on eim_classIdArr
// being set up first.
const ebs_ClassId& shortImageCid() { return eim_classIdArr[22]; }

// A source pixel as 16 bits: floats truncate to int32 (saturating), then
// every source keeps its low 16 bits.
int16 shortOf(uint8 valueA) { return valueA; }
// Saturation comes before the wrap: -1.9 gives -1, but 1e10 becomes 2147483647, whose low 16 bits
// are -1.
int16 shortOf(float valueA) { return ert_wrapInt16(ert_truncSat<int32>(valueA)); }
int16 shortOf(int32 valueA) { return ert_wrapInt16(valueA); }
int16 shortOf(int16 valueA) { return valueA; }
// scaleA (v - centreA) rounded half up, the sum and floor in double.
int16 rangeOf(int32 valueA, float scaleA, float centreA) {
  const float scaled = scaleA * (static_cast<float>(valueA) - centreA);
  // Adding 0.5 in double matters just below a half: in float, 0.49999997 + 0.5 would round to 1,
  // while here the floor is 0. A negative half also goes up, so -2.5 gives -2.
  return ert_wrapInt16(ert_truncSat<int32>(std::floor(static_cast<double>(scaled) + 0.5)));
}

// Runs opA over matching pixels and stores the results in imageA. opA gets the source pixel in its
// own type, so each operator decides when to convert it. It returns an int32 of which the low 16
// bits are kept: 30000 + 10000 gives 40000, stored as -25536. An image may be combined with
// itself, because both operands of a pixel are read before that pixel is written.
template <class Op>
void combine(eim_ShortImage& imageA, const eim_Image& sourceA, const char* operatorA,
             const char* verbA, Op opA) {
  // The loop below indexes both arrays up to imageA.sizeE, so the sizes must agree.
  if (sourceA.width() != imageA.widthE || sourceA.height() != imageA.heightE) {
    throw ert_RangeError(
        "eim_Image& eim_ShortImage::operator%s( const eim_Image& imageA ): sizes do not fit",
        operatorA);
  }
  // The list decides which sources are accepted. Complex, RGB and segmented images, which
  // operator= converts, are not in it and end in the error below.
  const bool known =
      eim_visitPixels<eim_BYTE_IMAGE, eim_FLOAT_IMAGE, eim_INT_IMAGE, eim_SHORT_IMAGE>(
          sourceA, [&](const auto& source) {
            for (int32 i = 0; i < imageA.sizeE; ++i) {
              imageA.arrPtrE[i] = ert_wrapInt16(opA(imageA.arrPtrE[i], source.arrPtrE[i]));
            }
          });
  if (!known) {
    throw ert_Error(
        "eim_Image& eim_ShortImage::operator%s( const eim_Image& imageA ): attempt to %s an "
        "unknown type",
        operatorA, verbA);
  }
}

}  // namespace

// The reference counter starts afresh, since holders of imageA do not hold the copy. workImageE is
// not initialized from imageA, so scratch space is not shared.
eim_ShortImage::eim_ShortImage(const eim_ShortImage& imageA)
    : ert_RefCounter(), eim_PixelImage<int16>(imageA) {
  copyPixels(imageA, className);
}

eim_ShortImage& eim_ShortImage::operator=(const eim_ShortImage& imageA) {
  copyPixels(imageA, className);
  return *this;
}

const ebs_ClassId& eim_ShortImage::classId() const { return shortImageCid(); }

// Both the type code and the class must match before a cast pointer is used. A source that fits no
// branch throws without size() having been called, so this image keeps its pixels.
eim_Image& eim_ShortImage::operator=(const eim_Image& imageA) {
  if (&imageA == this) return *this;
  if (imageA.type() == eim_COMPLEX_IMAGE && dynamic_cast<const eim_ComplexImage*>(&imageA)) {
    // With this range the scale is 65534 / 65534 = 1 and the centre 0, so the absolute value is
    // only truncated: 3.9 gives 3.
    return import(imageA, ebs_CMPL_ABS, -32767.0f, 32767.0f);
  }
  if (const auto* segm = imageA.type() == eim_SEGM_LC_BYTE_IMAGE
                             ? dynamic_cast<const eim_SegmLCByteImage*>(&imageA)
                             : nullptr) {
    return importSegmLC(*segm, -32767.0f, 32767.0f);
  }
  if (const auto* rgb = imageA.type() == eim_RGB_BYTE_IMAGE
                            ? dynamic_cast<const eim_RGBByteImage*>(&imageA)
                            : nullptr) {
    return importRGB(*rgb, 4, -32767.0f, 32767.0f);
  }
  const bool known =
      eim_visitPixels<eim_BYTE_IMAGE, eim_FLOAT_IMAGE, eim_INT_IMAGE, eim_SHORT_IMAGE>(
          imageA, [&](const auto& source) {
            // The loop bound sizeE belongs to this image, so the resize has to come first.
            size(source.widthE, source.heightE);
            for (int32 i = 0; i < sizeE; ++i) arrPtrE[i] = shortOf(source.arrPtrE[i]);
          });
  if (!known) {
    throw ert_Error(
        "eim_Image& eim_ShortImage::operator=( const eim_Image& imageA ): attempt to copy an "
        "unknown type");
  }
  return *this;
}

bool eim_ShortImage::operator==(const eim_Image& imageA) const {
  if (!eim_Image::operator==(imageA)) return false;
  // An image of another class compares unequal even when the base comparison passes.
  const auto* image = dynamic_cast<const eim_ShortImage*>(&imageA);
  return image != nullptr && samePixels(*image);
}

eim_Image& eim_ShortImage::operator+=(const eim_Image& imageA) {
  // The operand is converted before the sum, so 10 + 2.9 gives 12. Both terms then lie within
  // int16, and their int32 sum cannot overflow.
  combine(*this, imageA, "+=", "add", [](int16 p, auto v) { return int32{p} + shortOf(v); });
  return *this;
}

eim_Image& eim_ShortImage::operator-=(const eim_Image& imageA) {
  combine(*this, imageA, "-=", "subtract", [](int16 p, auto v) { return int32{p} - shortOf(v); });
  return *this;
}

eim_Image& eim_ShortImage::operator*=(const eim_Image& imageA) {
  combine(*this, imageA, "*=", "multiply with", [](int16 p, auto v) {
    // A float factor is applied before truncation: 100 * 1.5 gives 150, where truncating 1.5 first
    // would give 100. v is taken by value, so decltype(v) is plain float and the test can match.
    if constexpr (std::is_same<decltype(v), float>::value) {
      return ert_truncSat<int32>(static_cast<float>(p) * v);
    } else {
      // Wrapping the factor first keeps the product within int32, at most 32768 * 32768 = 2^30,
      // and leaves its low 16 bits unchanged. 300 * 300 = 90000 is stored as 24464.
      return int32{p} * shortOf(v);
    }
  });
  return *this;
}

eim_ShortImage& eim_ShortImage::import(const eim_Image& imageA, ebs_CmplConvType typeA, float minA,
                                       float maxA) {
  const char* const signature =
      "eim_ShortImage& eim_ShortImage::import( const eim_Image& imageA, ebs_CmplConvType typeA, "
      "float minA, float maxA )";
  const auto [complex, absPhase] = eim_complexImportSource(*this, imageA, typeA, signature);
  // The target span is 2 * 32767 = 65534. For the range -1 .. 1 the scale is 32767 and the centre
  // 0. minA and maxA must differ, as their difference is the divisor.
  const float scale = 65534 / (maxA - minA);
  const float centre = (maxA + minA) * 0.5f;
  for (int32 i = 0; i < sizeE; ++i) {
    if (complex != nullptr) {
      const ebs_Complex& c = complex->arrPtrE[i];
      const float v =
          typeA == ebs_CMPL_REAL ? c.realE : (typeA == ebs_CMPL_IMAG ? c.imagE : c.abs());
      // Complex values truncate toward zero: with the range -1 .. 1, 0.5 scales to 16383.5 and is
      // stored as 16383. The amplitude-phase branch stores 16384 for the same value.
      arrPtrE[i] = shortOf(scale * (v - centre));
      continue;
    }
    // Amplitude-phase values round half up.
    const ebs_AbsPhase& p = absPhase->arrPtrE[i];
    const float offset = typeA == ebs_CMPL_REAL   ? ert_fma(p.absE, p.phaseE.cos(), -centre)
                         : typeA == ebs_CMPL_IMAG ? ert_fma(p.absE, p.phaseE.sin(), -centre)
                                                  : p.absE - centre;
    arrPtrE[i] =
        ert_wrapInt16(ert_truncSat<int32>(std::floor(static_cast<double>(scale * offset) + 0.5)));
  }
  return *this;
}

eim_ShortImage& eim_ShortImage::importRGB(const eim_RGBByteImage& imageA, int32 channelA,
                                          float minA, float maxA) {
  // A channel outside 1 to 4 would leave the pixels unset.
  if (channelA < 1 || channelA > 4) {
    throw ert_Error(
        "eim_ShortImage& eim_ShortImage::importRGB( const eim_RGBByteImage& imageA, int32 "
        "channelA, float minA, float maxA ): undefined channel %i",
        channelA);
  }
  // For 0 .. 255 the centre is 127.5 and the scale about 257, so 0 maps to -32767 and 255 to
  // 32767. Values outside the range wrap: with 0 .. 100, 101 scales to about 33422 and is stored
  // as -32114.
  const float scale = 65534 / (maxA - minA), centre = (maxA + minA) * 0.5f;
  // The channel check comes before the resize, so a bad channel throws with the old size and
  // pixels still in place.
  size(imageA.widthE, imageA.heightE);
  for (int32 i = 0; i < sizeE; ++i) {
    const ebs_RGBByte& p = imageA.arrPtrE[i];
    const int32 v = channelA == 1   ? p.bE
                    : channelA == 2 ? p.gE
                    : channelA == 3 ? p.rE
                                    : eim_rgbToY(p);
    arrPtrE[i] = rangeOf(v, scale, centre);
  }
  return *this;
}

eim_ShortImage& eim_ShortImage::importSegmLC(const eim_SegmLCByteImage& imageA, float minA,
                                             float maxA) {
  const float scale = 65534 / (maxA - minA), centre = (maxA + minA) * 0.5f;
  const eim_ByteImage& luminance = imageA.yImage();
  // The size is taken from the luminance plane itself, because that is the array the loop indexes.
  size(luminance.widthE, luminance.heightE);
  for (int32 i = 0; i < sizeE; ++i) arrPtrE[i] = rangeOf(luminance.arrPtrE[i], scale, centre);
  return *this;
}

// ---------------------------------------------------------------- section copies

void eim_ShortImage::copy(const eim_Image& imageA, const ets_IntRect& sectionA) {
  const char* const signature = "eim_ShortImage::copy( const eim_Image&, const ets_IntRect& )";
  copyWholeSection(imageA, sectionA, signature);
}

void eim_ShortImage::copy(int32 xA, int32 yA, const eim_Image& imageA,
                          const ets_IntRect& sectionA) {
  const char* const signature =
      "void eim_ShortImage::copy( int32 xA, int32 yA, const eim_Image& imageA, const "
      "ets_IntRect& sectionA )";
  if (!pasteOpens(xA, yA, imageA, sectionA, signature, true)) return;
  // eim_INT_IMAGE is not in this list, so pasting from one throws, although operator= accepts it.
  const bool known = eim_visitPixels<eim_BYTE_IMAGE, eim_FLOAT_IMAGE, eim_SHORT_IMAGE>(
      imageA, [&](const auto& source) {
        // x and y are source coordinates, while xA and yA place the section in this image. Each
        // pixel is converted as it is fetched.
        pasteSection(xA, yA, source.widthE, source.heightE, sectionA,
                     [&](int32 x, int32 y) { return shortOf(source.pixel(x, y)); });
      });
  if (!known) throw ert_Error("%s: source image type unknown", signature);
}

// ---------------------------------------------------------------- rescale and rotate

ets_IntRect eim_ShortImage::rescale(const eim_Image& imageA, const ets_IntRect& sectionA,
                                    int32 widthA, int32 heightA) {
  const char* const signature =
      "ets_IntRect eim_ShortImage::rescale( const eim_Image&, const ets_IntRect&, int32, int32 )";
  auto* work =
      rescaleWork<eim_ShortImage>(workImageE, imageA, sectionA, widthA, heightA, signature);
  // Without a work image the call ends here, and the caller gets its own section back.
  if (work == nullptr) return sectionA;
  // Halves round up: 3 and 4 give 4, -3 and -4 give -3.
  const auto mean = [](int16 a, int16 b) { return static_cast<int16>((a + b + 1) >> 1); };
  // mean adds in int, so 32767 and 32767 give 65535 >> 1 = 32767 without overflow. Float results
  // go through shortOf() and are truncated, not rounded up.
  return rescaleFromWork(*work, sectionA, widthA, heightA, className, mean, mean,
                         [](float v) { return shortOf(v); });
}

void eim_ShortImage::rotate(const eim_Image& imageA, float angleA, int32 xA, int32 yA) {
  const auto* source =
      imageA.type() == eim_SHORT_IMAGE ? dynamic_cast<const eim_ShortImage*>(&imageA) : nullptr;
  if (source == nullptr) throw ert_Error("rotate: only eim_ShortImage allowed as first argument");
  // The far edges count as inside: xA may equal widthE, and yA may equal heightE.
  if (xA < 0 || xA > source->widthE || yA < 0 || yA > source->heightE) {
    throw ert_NotImplementedError("rotate: rotation center not within image : not implemented ");
  }
  // Rotating an image into itself would read pixels that were already overwritten, so the source
  // is copied first. The copy is declared outside the branch because source still points to it
  // during rotateFrom().
  eim_ShortImage copy;
  if (source == this) {
    copy = *this;
    source = &copy;
  }
  rotateFrom(
      *source, angleA, static_cast<float>(xA), static_cast<float>(yA), className,
      [](int16 p00, int16 p10, int16 p01, int16 p11, float fx, float fy) {
        // Blends four neighbours, first along x, then along y; bottom already carries its weight
        // fy. With 10, 20, 30, 40, fx = 0.25 and fy = 0.5, top is 12.5 and bottom 16.25, so 6.25 +
        // 16.25 = 22.5 is stored as 22.
        const float top = (1 - fx) * static_cast<float>(p00) + fx * static_cast<float>(p10);
        const float bottom =
            fy * ((1 - fx) * static_cast<float>(p01) + fx * static_cast<float>(p11));
        return ert_wrapInt16(ert_truncSat<int32>((1 - fy) * static_cast<double>(top) + bottom));
      });
}

// ---------------------------------------------------------------- painting

void eim_ShortImage::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const {
  if (sizeE == 0) return;
  eim_ByteImage bytes;
  bytes.import(*this, 0.0f, 255.0f);
  bytes.paint(graphicsA, xA, yA);
}

void eim_ShortImage::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                           int32 heightA) const {
  if (sizeE == 0) return;
  // Rescaling works on 16-bit pixels, and the other paint() converts to bytes afterwards. The
  // scratch space used belongs to scaled, so this const image is not changed.
  eim_ShortImage scaled;
  scaled.rescale(*this, widthA, heightA);
  scaled.paint(graphicsA, xA, yA);
}

// ---------------------------------------------------------------- records

esm_OutStream& eim_ShortImage::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  eim_writeRecordVersion(outA, recordVersion);
  writePixels(outA, " ", true);
  return outA;
}

esm_InStream& eim_ShortImage::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<eim_ShortImage>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    // The version is dealt with before the pixels, whose layout depends on it.
    eim_readRecordVersion(inA, recordVersion, classId());
    readPixels(inA, nullptr, className);
    return inA;
  });
}
