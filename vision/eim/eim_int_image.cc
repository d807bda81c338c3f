/*
 * Gives the int32 image its source-dependent operations on top of the pixel base class.
 * Assignment, arithmetic and the placed section copy send the source through eim_visitPixels,
 * which runs a generic lambda for byte, float or int pixels; a false result becomes an error. The
 * lambdas convert a pixel with intOf, except that a product with a float is formed in float first.
 * Rescaling and rotation pass small arithmetic lambdas to base helpers that walk the pixels, and
 * workImageE carries the rescale scratch image from call to call. The record methods write and
 * read the same three parts in the same order.
 */
#include "vision/eim/eim_int_image.h"

#include "vision/eim/eim_library.h"
#include "vision/eim/eim_pixel_visit.h"
#include "vision/ert/ert_numerics.h"

namespace {

// Stored by write and handed to the check in read; it shows as 1.00 in text records, and a record
// that carries 101 is refused there.
constexpr int32 recordVersion = 100;
constexpr const char* className = "eim_IntImage";

// Index 16 is 0x10, the low byte of 0x4010, under which eim_factoryTable lists this class. Table
// order and factory code have to stay in step.
const ebs_ClassId& intImageCid() { return eim_classIdArr[16]; }

// A source pixel as an int32: floats truncate toward zero, saturating.
int32 intOf(uint8 valueA) { return valueA; }
int32 intOf(float valueA) { return ert_truncSat<int32>(valueA); }
// Needed for the generic lambdas to compile: without it an int32 argument would be ambiguous
// between the uint8 and the float overload.
int32 intOf(int32 valueA) { return valueA; }

// Applies opA( pixel, source pixel ) after the size and type checks; the
// source pixel keeps its own type, so that the product with a float can be
// formed in float.
template <class Op>
void combine(eim_IntImage& imageA, const eim_Image& sourceA, const char* operatorA,
             const char* verbA, Op opA) {
  // Comes before the type check, so an unknown type of another size is reported as a size error.
  // The loop below indexes the source with this image's pixel count and relies on the match.
  if (sourceA.width() != imageA.widthE || sourceA.height() != imageA.heightE) {
    throw ert_RangeError(
        "eim_Image& eim_IntImage::operator%s( const eim_Image& imageA ): sizes do not fit",
        operatorA);
  }
  const bool known = eim_visitPixels<eim_BYTE_IMAGE, eim_FLOAT_IMAGE, eim_INT_IMAGE>(
      sourceA, [&](const auto& source) {
        for (int32 i = 0; i < imageA.sizeE; ++i) {
          // Both operands are read before the store, so an image may be combined with itself: a -=
          // a leaves zeros.
          imageA.arrPtrE[i] = opA(imageA.arrPtrE[i], source.arrPtrE[i]);
        }
      });
  if (!known) {
    throw ert_Error(
        "eim_Image& eim_IntImage::operator%s( const eim_Image& imageA ): attempt to %s an "
        "unknown type",
        operatorA, verbA);
  }
}

}  // namespace

// The reference counter starts afresh and is not taken from imageA, and workImageE stays at its
// default because the initialiser list does not mention it.
eim_IntImage::eim_IntImage(const eim_IntImage& imageA)
    : ert_RefCounter(), eim_PixelImage<int32>(imageA) {
  copyPixels(imageA, className);
}

// An implicit operator would assign workImageE as well; going through copyPixels leaves the
// scratch image out.
eim_IntImage& eim_IntImage::operator=(const eim_IntImage& imageA) {
  copyPixels(imageA, className);
  return *this;
}

const ebs_ClassId& eim_IntImage::classId() const { return intImageCid(); }

eim_Image& eim_IntImage::operator=(const eim_Image& imageA) {
  // Has to come first: the lambda resizes this image before it reads the source, which here would
  // be the same object.
  if (&imageA == this) return *this;
  const bool known = eim_visitPixels<eim_BYTE_IMAGE, eim_FLOAT_IMAGE, eim_INT_IMAGE>(
      imageA, [&](const auto& source) {
        // Resizing inside the visitor means that a source of an unknown type leaves this image as
        // it was. It also sets sizeE, the bound of the loop that follows.
        size(source.widthE, source.heightE);
        for (int32 i = 0; i < sizeE; ++i) arrPtrE[i] = intOf(source.arrPtrE[i]);
      });
  if (!known) {
    throw ert_Error(
        "eim_Image& eim_IntImage::operator=( const eim_Image& imageA ): attempt to copy an "
        "unknown type");
  }
  return *this;
}

bool eim_IntImage::operator==(const eim_Image& imageA) const {
  if (!eim_Image::operator==(imageA)) return false;
  // Gives null for an image of another class, which then counts as unequal instead of raising an
  // error.
  const auto* image = dynamic_cast<const eim_IntImage*>(&imageA);
  return image != nullptr && samePixels(*image);
}

eim_Image& eim_IntImage::operator+=(const eim_Image& imageA) {
  // The source is truncated before the addition, so 1 + 1.9f gives 2, and INT32_MAX + 1 wraps to
  // INT32_MIN.
  combine(*this, imageA, "+=", "add", [](int32 p, auto v) { return ert_wrapAdd(p, intOf(v)); });
  return *this;
}

eim_Image& eim_IntImage::operator-=(const eim_Image& imageA) {
  combine(*this, imageA, "-=", "subtract",
          [](int32 p, auto v) { return ert_wrapSub(p, intOf(v)); });
  return *this;
}

eim_Image& eim_IntImage::operator*=(const eim_Image& imageA) {
  combine(*this, imageA, "*=", "multiply with", [](int32 p, auto v) {
    if constexpr (std::is_same<decltype(v), float>::value) {
      // Truncating v first would lose its fraction: 2 * 1.9f is 3.8 and gives 3, not 2. This
      // branch saturates while the integer one wraps. Pixels beyond 2^24 in magnitude may be
      // rounded by the cast to float.
      return ert_truncSat<int32>(static_cast<float>(p) * v);
    } else {
      return ert_wrapMul(p, intOf(v));
    }
  });
  return *this;
}

// ---------------------------------------------------------------- section copies

void eim_IntImage::copy(const eim_Image& imageA, const ets_IntRect& sectionA) {
  const char* const signature = "eim_IntImage::copy( const eim_Image&, const ets_IntRect& )";
  copyWholeSection(imageA, sectionA, signature);
}

void eim_IntImage::copy(int32 xA, int32 yA, const eim_Image& imageA, const ets_IntRect& sectionA) {
  const char* const signature =
      "eim_IntImage::copy( int32 xA, int32, const eim_Image&, const ets_IntRect& )";
  if (!pasteOpens(xA, yA, imageA, sectionA, signature, false)) return;
  const bool known = eim_visitPixels<eim_BYTE_IMAGE, eim_FLOAT_IMAGE, eim_INT_IMAGE>(
      imageA, [&](const auto& source) {
        pasteSection(xA, yA, source.widthE, source.heightE, sectionA,
                     [&](int32 x, int32 y) { return intOf(source.pixel(x, y)); });
      });
  if (!known) throw ert_Error("%s: source image type unknown", signature);
}

// ---------------------------------------------------------------- rescale and rotate

ets_IntRect eim_IntImage::rescale(const eim_Image& imageA, const ets_IntRect& sectionA,
                                  int32 widthA, int32 heightA) {
  const char* const signature =
      "ets_IntRect eim_IntImage::rescale( const eim_Image&, const ets_IntRect&, int32, int32 )";
  auto* work = rescaleWork<eim_IntImage>(workImageE, imageA, sectionA, widthA, heightA, signature);
  if (work == nullptr) return sectionA;
  // Horizontal means go through double, vertical ones through float.
  return rescaleFromWork(
      *work, sectionA, widthA, heightA, className,
      [](int32 a, int32 b) { return ert_truncSat<int32>(ert_wrapAdd(a, b) * 0.5); },
      [](int32 a, int32 b) {
        // The sum wraps before it is halved. Float and double can differ for large sums: 16777219
        // rounds to 16777220 in float and gives 8388610, while the horizontal lambda gives
        // 8388609.
        return ert_truncSat<int32>(static_cast<float>(ert_wrapAdd(a, b)) * 0.5f);
      },
      [](float v) { return ert_truncSat<int32>(v); });
}

void eim_IntImage::rotate(const eim_Image& imageA, float angleA, int32 xA, int32 yA) {
  const auto* source =
      imageA.type() == eim_INT_IMAGE ? dynamic_cast<const eim_IntImage*>(&imageA) : nullptr;
  if (source == nullptr) throw ert_Error("rotate: only eim_IntImage allowed as first argument");
  if (xA < 0 || xA > source->widthE || yA < 0 || yA > source->heightE) {
    throw ert_NotImplementedError("rotate: rotation center not within image : not implemented ");
  }
  // Rotating an image onto itself samples from a copy, since pixels already written would
  // otherwise be read again as source.
  eim_IntImage copy;
  if (source == this) {
    copy = *this;
    source = &copy;
  }
  rotateFrom(*source, angleA, static_cast<float>(xA), static_cast<float>(yA), className,
             [](int32 p00, int32 p10, int32 p01, int32 p11, float fx, float fy) {
               const float top = (1 - fx) * static_cast<float>(p00) + fx * static_cast<float>(p10);
               const float bottom =
                   fy * ((1 - fx) * static_cast<float>(p01) + fx * static_cast<float>(p11));
               // bottom already carries its weight fy, so just top is weighted here. With 0, 10
               // above 20, 30 and both fractions 0.5, top is 5, bottom 12.5 and the result 2.5 +
               // 12.5 = 15.
               return ert_truncSat<int32>((1 - fy) * static_cast<double>(top) + bottom);
             });
}

// ---------------------------------------------------------------- records

esm_OutStream& eim_IntImage::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  eim_writeRecordVersion(outA, recordVersion);
  writePixels(outA, " ", true);
  return outA;
}

esm_InStream& eim_IntImage::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<eim_IntImage>(*this, [&]() -> esm_InStream& {
    // The order mirrors write: object part, version, pixels. Checking the version before the
    // pixels makes a newer record fail before its size is looked at.
    ebs_Object::read(inA);
    eim_readRecordVersion(inA, recordVersion, classId());
    readPixels(inA, nullptr, className);
    return inA;
  });
}
