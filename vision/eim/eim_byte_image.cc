/*
 * Holds an 8-bit grey image as one array of width x height bytes, row after row without gaps, and
 * converts other image types and bitmaps into it. Conversions call size() first and then fill the
 * array, so sizeE and arrPtrE are read only after that. Arithmetic works in place on images of
 * equal size, while rescaling goes through a second image kept in workImageE. Streams in an image
 * file format pass through a grey or colour bitmap; other streams carry a versioned record whose
 * pixels are text, raw bytes or 4x4 patches. The writing and reading halves of each form must
 * change together.
 */
#include "vision/eim/eim_byte_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vision/egr/egr_library.h"
#include "vision/eim/eim_library.h"
#include "vision/eim/eim_pixel_visit.h"
#include "vision/eim/eim_pre_image.h"
#include "vision/ert/ert_numerics.h"

namespace {

// Records above version 100 name a compression type ahead of the size. Raising this number needs a
// matching branch in readRecord(), which still accepts the older layouts.
constexpr int32 recordVersion = 101;
// The largest side the int16 sizes of the 4x4-patch code hold.
constexpr int32 maxPatchCodeSide = 32767;

const ebs_ClassId& byteImageCid() { return eim_classIdArr[5]; }

// The weights add up to 65536, so white stays 255 and the sum fits 32 bits; 32768 rounds to
// nearest. Pure red 255 gives (4996980 + 32768) >> 16 = 76.
uint8 luminance(uint32 rA, uint32 gA, uint32 bA) {
  return static_cast<uint8>((19596 * rA + 38469 * gA + 7471 * bA + 32768) >> 16);
}

// A source pixel as a byte: floats by the byte conversion, integers keep
// their low 8 bits.
uint8 byteOf(uint8 valueA) { return valueA; }
uint8 byteOf(float valueA) { return eim_toByte(valueA); }
// No clamping takes place: 300 becomes 44 and -1 becomes 255.
uint8 byteOf(int32 valueA) { return static_cast<uint8>(valueA); }
uint8 byteOf(int16 valueA) { return static_cast<uint8>(valueA); }
uint8 byteOf(const ebs_RGBByte& valueA) { return eim_rgbToY(valueA); }

// Null for an image of another kind. Callers test the result and decide themselves whether that
// means "not equal", another conversion or an error.
const eim_ByteImage* asByteImage(const eim_Image& imageA) {
  return imageA.isKindOf(byteImageCid()) ? dynamic_cast<const eim_ByteImage*>(&imageA) : nullptr;
}

// Halves the width (horizontalA) or the height of fromA into toA; each pixel
// the rounded mean of an adjacent pair, a last odd column or row dropped.
void halve(const eim_ByteImage& fromA, eim_ByteImage& toA, bool horizontalA) {
  const int32 w = horizontalA ? fromA.widthE / 2 : fromA.widthE;
  const int32 h = horizontalA ? fromA.heightE : fromA.heightE / 2;
  // toA must be a different image from fromA, because it is resized before the first pixel is
  // read.
  toA.size(w, h);
  for (int32 y = 0; y < h; ++y) {
    for (int32 x = 0; x < w; ++x) {
      const uint32 a = horizontalA ? fromA.pixel(2 * x, y) : fromA.pixel(x, 2 * y);
      const uint32 b = horizontalA ? fromA.pixel(2 * x + 1, y) : fromA.pixel(x, 2 * y + 1);
      // The added 1 rounds halves up: 3 and 4 give (3 + 4 + 1) >> 1 = 4.
      toA.pixel(x, y) = static_cast<uint8>((a + b + 1) >> 1);
    }
  }
}

// The step of the bilinear pass from a work extent of fromA pixels to toA.
float bilinearStep(int32 fromA, int32 toA) {
  // Shrinking steps by the plain ratio: 6 to 4 pixels steps 1.5 and samples 0, 1.5, 3 and 4.5.
  // Enlarging maps the last pixel onto the last: 3 to 5 pixels steps (3 - 1) / (5 - 1) = 0.5 and
  // ends at 2. In that branch toA is at least 2, so the divisor is not zero.
  const float s = static_cast<float>(toA) / static_cast<float>(fromA);
  if (s < 1) return 1 / s;
  if (s > 1) return static_cast<float>(fromA - 1) / static_cast<float>(toA - 1);
  return 1;
}

// The pair of source indices and the weight of the second for position uA
// over an extent of nA pixels.
void bilinearPair(float uA, int32 nA, int32& i0A, int32& i1A, float& fA) {
  // A single pixel has no neighbour, so both indices name it; the branch for the end of the extent
  // would give index -1 here.
  if (nA == 1) {
    i0A = i1A = 0;
    fA = 0;
    return;
  }
  const int32 i = ert_truncSat<int32>(uA);
  // At or past the last pixel the pair is the last two with all the weight on the second: position
  // 2 of 3 pixels gives 1, 2 and weight 1. This also catches positions that rounding in the summed
  // steps pushed slightly too far.
  if (i + 1 >= nA) {
    i0A = nA - 2;
    i1A = nA - 1;
    fA = 1;
    return;
  }
  i0A = i;
  i1A = i + 1;
  fA = uA - static_cast<float>(i);
}

// The position's index reduced into [0, nA) with a true modulo.
int32 wrapIndex(int32 iA, int32 nA) {
  // The C++ remainder takes the sign of the dividend: -1 % 5 is -1, which becomes 4 here.
  const int32 r = iA % nA;
  return r < 0 ? r + nA : r;
}

void writeVersion(esm_OutStream& outA) { ebs_version(outA, byteImageCid(), recordVersion, false); }

}  // namespace

// ---------------------------------------------------------------- compression type names

ebs_String& operator<<(ebs_String& stringA, eim_CompressionType compressionTypeA) {
  // ASCII records contain these names, and the operator>> below has to accept each of them
  // unchanged.
  if (compressionTypeA == eim_UNCOMPRESSED) {
    stringA += "eim_UNCOMPRESSED";
  } else if (compressionTypeA == eim_4x4_PATCH) {
    stringA += "eim_4x4_PATCH";
  } else {
    throw ert_Error(
        "ebs_String& operator<<( ebs_String& stringA, eim_CompressionType compressionTypeA ): "
        "undefined compression type");
  }
  return stringA;
}

// The whole string must match. On an unknown name compressionTypeA keeps its value and the error
// quotes the string.
const ebs_String& operator>>(const ebs_String& stringA, eim_CompressionType& compressionTypeA) {
  if (stringA == "eim_UNCOMPRESSED") {
    compressionTypeA = eim_UNCOMPRESSED;
  } else if (stringA == "eim_4x4_PATCH") {
    compressionTypeA = eim_4x4_PATCH;
  } else {
    throw ert_Error(
        "const ebs_String& operator>>( const ebs_String& stringA, eim_CompressionType& "
        "compressionTypeA ): could not parse '%s'",
        stringA.cStr());
  }
  return stringA;
}

// ---------------------------------------------------------------- construction and assignment

eim_ByteImage::eim_ByteImage(int32 widthA, int32 heightA, bool flagA) {
  // The policy is set ahead of the first size() call, and fill(0) then gives each pixel a defined
  // value.
  sizePolicy(flagA);
  size(widthA, heightA);
  fill(0);
}

eim_ByteImage::eim_ByteImage(const eim_Image& imageA) { *this = imageA; }

eim_ByteImage::eim_ByteImage(const eim_ByteImage& imageA)
    : ert_RefCounter(), eim_PixelImage<uint8>(imageA) {
  *this = imageA;
}

// The cast selects the overload for eim_Image, which does the work; without it this operator would
// call itself without end.
eim_ByteImage& eim_ByteImage::operator=(const eim_ByteImage& imageA) {
  *this = static_cast<const eim_Image&>(imageA);
  return *this;
}

const ebs_ClassId& eim_ByteImage::classId() const { return byteImageCid(); }

// Complex images are handled first through import(), segmented ones through their Y image, and the
// five plain pixel types by converting pixel by pixel. Another type throws.
eim_Image& eim_ByteImage::operator=(const eim_Image& imageA) {
  if (&imageA == this) return *this;
  if (imageA.type() == eim_COMPLEX_IMAGE && dynamic_cast<const eim_ComplexImage*>(&imageA)) {
    // The range 0 to 255 makes the scale in import() 1, so the magnitude goes to the byte
    // conversion unscaled.
    return import(imageA, ebs_CMPL_ABS, 0.0f, 255.0f);
  }
  if (const auto* segm = imageA.type() == eim_SEGM_LC_BYTE_IMAGE
                             ? dynamic_cast<const eim_SegmLCByteImage*>(&imageA)
                             : nullptr) {
    return *this = static_cast<const eim_Image&>(segm->yImage());
  }
  const bool known =
      eim_visitPixels<eim_BYTE_IMAGE, eim_FLOAT_IMAGE, eim_RGB_BYTE_IMAGE, eim_INT_IMAGE,
                      eim_SHORT_IMAGE>(imageA, [&](const auto& source) {
        size(source.widthE, source.heightE);
        for (int32 i = 0; i < sizeE; ++i) arrPtrE[i] = byteOf(source.arrPtrE[i]);
      });
  if (!known) {
    throw ert_Error(
        "eim_Image& eim_ByteImage::operator=( const eim_Image& imageA ): attempt to copy an "
        "unknown type");
  }
  // Only a byte image has a compression type to hand over. After a copy from another pixel type
  // this image keeps the one it had.
  if (const eim_ByteImage* image = asByteImage(imageA)) compressionTypeE = image->compressionTypeE;
  return *this;
}

// Tries an image, then a pre-image, then a bitmap object, by class id. The casts are to
// references, so an id that did not match the C++ type would end in std::bad_cast rather than a
// null pointer.
ebs_Object& eim_ByteImage::operator=(const ebs_Object& objectA) {
  if (objectA.isKindOf(eim_classIdArr[12])) {
    return *this = dynamic_cast<const eim_Image&>(objectA);
  }
  if (objectA.isKindOf(eim_classIdArr[31])) {
    dynamic_cast<const eim_PreImage&>(objectA).getByteImage(*this);
    return *this;
  }
  if (objectA.isKindOf(egr_classIdArr[10])) {
    // Naming egr_Bitmap as the type selects the bitmap overload below instead of coming back to
    // this one.
    return *this = static_cast<const egr_Bitmap&>(dynamic_cast<const egr_BitmapObj&>(objectA));
  }
  throw ert_Error("%s:\ncannot convert %s into %s",
                  "ebs_Object& eim_ByteImage::operator=( const ebs_Object& objectA )",
                  objectA.classId().name, classId().name);
}

eim_ByteImage& eim_ByteImage::operator=(const egr_Bitmap& bitmapA) {
  const int32 w = bitmapA.widthE, h = bitmapA.heightE;
  size(w, h);
  for (int32 y = 0; y < h; ++y) {
    const uint8* row = bitmapA.row(y);
    uint8* out = &pixel(0, y);
    switch (bitmapA.pixelTypeE) {
      case egr_BIT_MASK:
        // The leftmost pixel is the highest bit of its byte: x = 10 reads row[1] shifted right by
        // 7 - 2 = 5. A set bit becomes 255.
        for (int32 x = 0; x < w; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7)) & 1) != 0 ? 255 : 0;
        break;
      case egr_BYTE_GRAY:
        // Rows are copied one at a time through row(y), so padding at the end of a bitmap row does
        // not reach the image.
        if (w > 0) memcpy(out, row, static_cast<size_t>(w));
        break;
      case egr_SHORT_555_RGB:
      case egr_SHORT_565_RGB:
      case egr_LONG_RGB:
      case egr_LONG_ARGB:
        for (int32 x = 0; x < w; ++x) {
          uint8 r, g, b, a;
          const uint32 word = bitmapA.getPixel(x, y);
          // ARGB words are taken apart as egr_LONG_RGB, and alpha has no effect on the grey value.
          egr_decompose(bitmapA.pixelTypeE == egr_LONG_ARGB ? egr_LONG_RGB : bitmapA.pixelTypeE,
                        word, r, g, b, a);
          out[x] = luminance(r, g, b);
        }
        break;
      default:
        throw ert_NotImplementedError(
            "eim_ByteImage& eim_ByteImage::operator=( const egr_Bitmap& bitmapA ): pixel type "
            "'%s' not implemented",
            egr_string(bitmapA.pixelTypeE).cStr());
    }
  }
  return *this;
}

// The compression type is not compared at this level, so images that differ only in how they would
// be stored can be equal here. The sizeE test spares memcmp a pointer that may be null for an
// empty image.
bool eim_ByteImage::operator==(const eim_Image& imageA) const {
  if (!eim_Image::operator==(imageA)) return false;
  const eim_ByteImage* image = asByteImage(imageA);
  if (image == nullptr || image->widthE != widthE || image->heightE != heightE) return false;
  return sizeE == 0 || memcmp(arrPtrE, image->arrPtrE, static_cast<size_t>(sizeE)) == 0;
}

// ---------------------------------------------------------------- arithmetic

namespace {

// Applies opA( pixel, source pixel ) to each pixel, the source pixel in its
// own type, after the size and type checks, which name signatureA and verbA.
template <class Op>
void combine(eim_ByteImage& imageA, const eim_Image& sourceA, const char* signatureA,
             const char* verbA, Op opA) {
  // The loop below indexes the source by the target's sizeE, so equal sides are needed to keep it
  // inside the source array.
  if (sourceA.width() != imageA.widthE || sourceA.height() != imageA.heightE) {
    throw ert_RangeError("%s: sizes do not fit", signatureA);
  }
  const bool known = eim_visitPixels<eim_BYTE_IMAGE, eim_FLOAT_IMAGE, eim_INT_IMAGE>(
      sourceA, [&](const auto& source) {
        for (int32 i = 0; i < imageA.sizeE; ++i) {
          // The operation runs in uint32 and the cast keeps the low 8 bits, so results wrap
          // instead of saturating: 200 + 100 gives 44.
          imageA.arrPtrE[i] = static_cast<uint8>(opA(uint32{imageA.arrPtrE[i]}, source.arrPtrE[i]));
        }
      });
  if (!known) throw ert_Error("%s: attempt to %s an unknown type", signatureA, verbA);
}

// The value a source pixel adds or subtracts: a float truncated to an
// unsigned 32-bit integer (negative giving 0).
uint32 termOf(uint8 valueA) { return valueA; }
uint32 termOf(float valueA) { return ert_truncSat<uint32>(valueA); }
// A negative integer becomes its value modulo 2^32, which still comes out right modulo 256: adding
// -1 lowers the pixel by one.
uint32 termOf(int32 valueA) { return static_cast<uint32>(valueA); }

}  // namespace

eim_Image& eim_ByteImage::operator+=(const eim_Image& imageA) {
  combine(*this, imageA, "eim_Image& eim_ByteImage::operator+=( const eim_Image& imageA )", "add",
          [](uint32 p, auto q) { return p + termOf(q); });
  return *this;
}

// A difference below zero wraps: 10 - 20 is stored as 246.
eim_Image& eim_ByteImage::operator-=(const eim_Image& imageA) {
  combine(*this, imageA, "eim_Image& eim_ByteImage::operator-=( const eim_Image& imageA )",
          "subtract", [](uint32 p, auto q) { return p - termOf(q); });
  return *this;
}

eim_Image& eim_ByteImage::operator*=(const eim_Image& imageA) {
  combine(*this, imageA, "eim_Image& eim_ByteImage::operator*=( const eim_Image& imageA )",
          "multiply with", [](uint32 p, auto q) -> uint32 {
            // A float factor is applied before any truncation, so 100 times 0.5 passes 50 to the
            // byte conversion; termOf() would have turned the factor into 0.
            if constexpr (std::is_same<decltype(q), float>::value) {
              return eim_toByte(static_cast<float>(p) * q);
            } else {
              // Integer products keep their low 8 bits: 20 * 20 = 400 is stored as 144.
              return p * termOf(q);
            }
          });
  return *this;
}

// Maps the chosen part of each complex value linearly, minA to 0 and maxA to 255. Types other than
// real and imaginary take the magnitude.
eim_ByteImage& eim_ByteImage::import(const eim_Image& imageA, ebs_CmplConvType typeA, float minA,
                                     float maxA) {
  const char* const signature =
      "eim_ByteImage& eim_ByteImage::import( const eim_Image& imageA, ebs_CmplConvType typeA, "
      "float minA, float maxA )";
  // One of the two pointers is set, depending on whether the source holds real and imaginary parts
  // or magnitude and phase. The loop runs over this image's sizeE, so this image must have the
  // source's size once the call returns.
  const auto [complex, absPhase] = eim_complexImportSource(*this, imageA, typeA, signature);
  // minA and maxA must differ. With -1 and 1 the scale is 127.5, and the value 0 goes to the byte
  // conversion as 127.5.
  const float scale = 255 / (maxA - minA);
  for (int32 i = 0; i < sizeE; ++i) {
    float v;
    if (complex != nullptr) {
      const ebs_Complex& c = complex->arrPtrE[i];
      v = typeA == ebs_CMPL_REAL ? c.realE : (typeA == ebs_CMPL_IMAG ? c.imagE : c.abs());
    } else {
      const ebs_AbsPhase& p = absPhase->arrPtrE[i];
      // In polar form the real part is the magnitude times the cosine of the phase and the
      // imaginary part the magnitude times its sine.
      v = typeA == ebs_CMPL_REAL   ? p.absE * p.phaseE.cos()
          : typeA == ebs_CMPL_IMAG ? p.absE * p.phaseE.sin()
                                   : p.absE;
    }
    arrPtrE[i] = eim_toByte((v - minA) * scale);
  }
  return *this;
}

// Scales the range from minA to maxA onto 0 to 255, whereas plain assignment from a short image
// keeps the low 8 bits of each value. The two limits must differ.
eim_ByteImage& eim_ByteImage::import(const eim_ShortImage& imageA, float minA, float maxA) {
  size(imageA.widthE, imageA.heightE);
  const float scale = 255 / (maxA - minA);
  for (int32 i = 0; i < sizeE; ++i) {
    arrPtrE[i] = eim_toByte((static_cast<float>(imageA.arrPtrE[i]) - minA) * scale);
  }
  return *this;
}

// ---------------------------------------------------------------- pixels

void eim_ByteImage::fill(uint8 valueA) {
  if (sizeE > 0) memset(arrPtrE, valueA, static_cast<size_t>(sizeE));
}

// Reverses each row in place, exchanging left and right.
void eim_ByteImage::mirrorX() {
  for (int32 y = 0; y < heightE; ++y) {
    uint8* row = &pixel(0, y);
    std::reverse(row, row + widthE);
  }
}

// Exchanges rows from both ends towards the middle. With 5 rows it swaps 0 with 4 and 1 with 3,
// and row 2 stays; running over the full height would undo the flip.
void eim_ByteImage::mirrorY() {
  for (int32 y = 0; y < heightE / 2; ++y) {
    std::swap_ranges(&pixel(0, y), &pixel(0, y) + widthE, &pixel(0, heightE - 1 - y));
  }
}

// Makes this image exactly as large as the section. Since that resizing comes before the source is
// read, the source cannot be this image.
void eim_ByteImage::copy(const eim_Image& imageA, const ets_IntRect& sectionA) {
  if (&imageA == this) {
    throw ert_Error(
        "void eim_ByteImage::copy( const eim_Image& imageA, const ets_IntRect& sectionA ): "
        "destination and source is the same image");
  }
  size(sectionA.vecMax.x - sectionA.vecMin.x, sectionA.vecMax.y - sectionA.vecMin.y);
  copy(0, 0, imageA, sectionA);
}

// Pastes the section with its upper left corner at (xA, yA) and leaves this image's size alone.
// For a byte source, target pixels outside this image are skipped, and section parts outside the
// source repeat its nearest edge pixel.
void eim_ByteImage::copy(int32 xA, int32 yA, const eim_Image& imageA, const ets_IntRect& sectionA) {
  if (const auto* floats = imageA.type() == eim_FLOAT_IMAGE
                               ? dynamic_cast<const eim_FloatImage*>(&imageA)
                               : nullptr) {
    eim_checkSection(sectionA,
                     "void eim_ByteImage::copy( int32 xA, int32 yA, const eim_Image& imageA, const "
                     "ets_IntRect& sectionA )");
    pasteSection(xA, yA, floats->widthE, floats->heightE, sectionA,
                 [&](int32 x, int32 y) { return eim_toByte(floats->pixel(x, y)); });
    return;
  }
  const eim_ByteImage* source = asByteImage(imageA);
  if (source == nullptr) {
    throw ert_NotImplementedError(
        "void eim_ByteImage::copy( int32 xA, int32 yA, const eim_Image& imageA, const "
        "ets_IntRect& sectionA ): cannot copy from '%s'",
        imageA.classId().name);
  }
  // Source and target areas may overlap, so a copy is read; otherwise pixels already overwritten
  // would be read again.
  if (source == this) {
    const eim_ByteImage clone(*this);
    copy(xA, yA, clone, sectionA);
    return;
  }
  // The target area: the section moved to (xA, yA), clipped to this image.
  const int64 dx = static_cast<int64>(xA) - sectionA.vecMin.x;
  // The offsets are 64-bit because the difference of two int32 coordinates can exceed an int32.
  const int64 dy = static_cast<int64>(yA) - sectionA.vecMin.y;
  const int64 x0 = std::max<int64>(sectionA.vecMin.x + dx, 0);
  const int64 y0 = std::max<int64>(sectionA.vecMin.y + dy, 0);
  const int64 x1 = std::min<int64>(sectionA.vecMax.x + dx, widthE);
  const int64 y1 = std::min<int64>(sectionA.vecMax.y + dy, heightE);
  // A source without pixels has no edge to repeat: nothing is copied.
  if (x0 >= x1 || y0 >= y1 || source->widthE == 0 || source->heightE == 0) return;
  const int64 sw = source->widthE - 1, sh = source->heightE - 1;
  for (int64 y = y0; y < y1; ++y) {
    // Clamping repeats the edge. With a section starting at x = -2 pasted at 0, dx is 2, and
    // target columns 0, 1 and 2 all read source column 0.
    const int32 sy = static_cast<int32>(std::clamp<int64>(y - dy, 0, sh));
    for (int64 x = x0; x < x1; ++x) {
      const int32 sx = static_cast<int32>(std::clamp<int64>(x - dx, 0, sw));
      pixel(static_cast<int32>(x), static_cast<int32>(y)) = source->pixel(sx, sy);
    }
  }
}

// Copies the section into the work image, halves it while it is at least twice the target, and
// covers the remaining ratio with one bilinear pass. Returns the section really used, which is
// smaller at the right and bottom when halving dropped odd columns or rows.
ets_IntRect eim_ByteImage::rescale(const eim_Image& imageA, const ets_IntRect& sectionA,
                                   int32 widthA, int32 heightA) {
  const char* const signature =
      "ets_IntRect eim_ByteImage::rescale( const eim_Image&, const ets_IntRect&, int32, int32 )";
  eim_checkSection(sectionA, signature);
  eim_checkTargetSize(widthA, heightA, signature);
  ets_IntRect section = sectionA;
  // An empty section has no pixels to scale, so the result is the requested size filled with 0.
  if (section.isEmpty()) {
    size(widthA, heightA);
    fill(0);
    return section;
  }
  // With a target side of 0 the halving condition below would always hold and the loop would not
  // end. The result is 0 x 0 even if the other side is positive.
  if (widthA == 0 || heightA == 0) {
    size(0, 0);
    return section;
  }
  // The work image is kept for later calls and replaced only if it is missing or of another type.
  if (!workImageE || workImageE->type() != eim_BYTE_IMAGE) {
    eim_ByteImage* image = new eim_ByteImage;
    image->unref();  // the pointer holds the only reference
    workImageE = image;
  }
  auto& work = dynamic_cast<eim_ByteImage&>(*workImageE);
  // imageA is not read after this line, which lets it be this image even though the steps below
  // overwrite it.
  work.copy(imageA, section);

  // Halving steps alternate between this image and the work image.
  for (const bool horizontal : {true, false}) {
    const int32 target = horizontal ? widthA : heightA;
    eim_ByteImage* from = &work;
    int32 dropped = 0, scale = 1;
    // The doubled target is 64-bit because twice a large int32 would overflow.
    while ((horizontal ? from->widthE : from->heightE) >= 2 * static_cast<int64>(target)) {
      eim_ByteImage* to = from == &work ? this : &work;
      // A column dropped after k halvings stands for 2^k source columns. From 11 to 2, the step 11
      // to 5 drops 1 and the step 5 to 2 drops 2, so 3 are lost and the section shrinks to 8 = 2 *
      // 4. This must run before halve() and before scale doubles.
      dropped += ((horizontal ? from->widthE : from->heightE) & 1) * scale;
      halve(*from, *to, horizontal);
      scale *= 2;
      from = to;
    }
    // An odd number of halvings leaves the result in this image. The next direction and the
    // bilinear pass both start from the work image, so it is brought back there.
    if (from == this) work = *this;
    if (horizontal) {
      section.vecMax.x -= dropped;
    } else {
      section.vecMax.y -= dropped;
    }
  }

  // When halving alone reached the target, the pixels are taken over without interpolation.
  if (work.widthE == widthA && work.heightE == heightA) {
    *this = work;
    return section;
  }
  // Resizing is possible now because the pixels still needed are all in the work image, whose
  // sides are each less than twice the target.
  size(widthA, heightA);
  const float stepX = bilinearStep(work.widthE, widthA);
  const float stepY = bilinearStep(work.heightE, heightA);
  float v = 0;
  for (int32 y = 0; y < heightA; ++y, v += stepY) {
    int32 j0, j1;
    float fy;
    bilinearPair(v, work.heightE, j0, j1, fy);
    float u = 0;
    for (int32 x = 0; x < widthA; ++x, u += stepX) {
      int32 i0, i1;
      float fx;
      bilinearPair(u, work.widthE, i0, i1, fx);
      // Blends the two columns within each of the two rows; the two results are then blended by
      // the vertical weight.
      const float top = work.pixel(i0, j0) * (1 - fx) + work.pixel(i1, j0) * fx;
      const float bottom = work.pixel(i0, j1) * (1 - fx) + work.pixel(i1, j1) * fx;
      pixel(x, y) = eim_toByte(top * (1 - fy) + bottom * fy);
    }
  }
  return section;
}

// Gives this image the source's size and, for each target pixel, looks up the source position
// turned about (xA, yA). Positions outside the source wrap round, as if the source were repeated
// in both directions.
void eim_ByteImage::rotate(const eim_Image& imageA, float angleA, int32 xA, int32 yA) {
  const eim_ByteImage* source = asByteImage(imageA);
  if (source == nullptr) throw ert_Error("rotate: only eim_ByteImage allowed as first argument");
  if (source == this) {
    // Each target pixel may need source pixels from anywhere, so rotating in place reads from a
    // copy.
    const eim_ByteImage clone(*this);
    rotate(clone, angleA, xA, yA);
    return;
  }
  const int32 w = source->widthE, h = source->heightE;
  size(w, h);
  // The clamps below need an upper limit of at least 0, which holds only for an image with pixels.
  if (w == 0 || h == 0) return;
  // A centre outside the image is moved to the nearest pixel inside it.
  const float cx = static_cast<float>(std::clamp(xA, 0, w - 1));
  const float cy = static_cast<float>(std::clamp(yA, 0, h - 1));
  const float c = static_cast<float>(std::cos(static_cast<double>(angleA)));
  const float s = static_cast<float>(std::sin(static_cast<double>(angleA)));
  for (int32 y = 0; y < h; ++y) {
    for (int32 x = 0; x < w; ++x) {
      // This runs from target to source, so every target pixel gets a value. With cosine 0 and
      // sine 1, the pixel one to the right of the centre reads the source pixel one below it.
      float sx = cx + (static_cast<float>(x) - cx) * c - (static_cast<float>(y) - cy) * s;
      float sy = cy + (static_cast<float>(x) - cx) * s + (static_cast<float>(y) - cy) * c;
      // Negative positions gain whole widths (heights); the indices then
      // wrap with a true modulo, however far outside they lie.
      if (sx < 0) sx += static_cast<float>(w) * std::ceil(-sx / static_cast<float>(w));
      // With height 10, -23.5 gains 3 * 10 and becomes 6.5. For non-negative values truncation
      // rounds down, so the weights taken next are not negative.
      if (sy < 0) sy += static_cast<float>(h) * std::ceil(-sy / static_cast<float>(h));
      const int32 i = ert_truncSat<int32>(sx), j = ert_truncSat<int32>(sy);
      const float fx = sx - static_cast<float>(i), fy = sy - static_cast<float>(j);
      // The second index wraps too, so the last column blends with the first and the last row with
      // the top one.
      const int32 i0 = wrapIndex(i, w), i1 = wrapIndex(i0 + 1, w);
      const int32 j0 = wrapIndex(j, h), j1 = wrapIndex(j0 + 1, h);
      const float top = source->pixel(i0, j0) * (1 - fx) + fx * source->pixel(i1, j0);
      const float bottom = source->pixel(i0, j1) * (1 - fx) + fx * source->pixel(i1, j1);
      pixel(x, y) =
          eim_toByte((1.0 - fy) * static_cast<double>(top) + static_cast<double>(fy) * bottom);
    }
  }
}

// ---------------------------------------------------------------- painting and bitmaps

void eim_ByteImage::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const {
  if (sizeE == 0) return;
  egr_Bitmap bitmap;
  // The bitmap is attached to the image's own array, hence the const_cast, and lasts only for this
  // call.
  bitmap.attach(const_cast<uint8*>(arrPtrE), egr_BYTE_GRAY, widthE, heightE, 0);
  graphicsA.drawBitmap(xA, yA, widthE, heightE, bitmap, 0, 0, widthE, heightE);
}

void eim_ByteImage::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                          int32 heightA) const {
  if (sizeE == 0) return;
  eim_ByteImage scaled;
  // A target side of 0 gives an empty image here, and the paint() that follows then draws nothing.
  scaled.rescale(*this, widthA, heightA);
  scaled.paint(graphicsA, xA, yA);
}

// The bitmap decides the pixel type and keeps its alignment. It is reallocated only when its sides
// differ, so a bitmap of the right size is overwritten where it is.
egr_Bitmap& eim_ByteImage::convertTo(egr_Bitmap& bitmapA) const {
  if (bitmapA.widthE != widthE || bitmapA.heightE != heightE) {
    bitmapA.allocate(bitmapA.pixelTypeE, widthE, heightE, bitmapA.alignExpE);
  }
  const egr_PixelType type = bitmapA.pixelTypeE;
  // The test relies on the supported types being consecutive enumerators from egr_BIT_MASK to
  // egr_LONG_ARGB; the default case below counts on it and means egr_LONG_ARGB.
  if (type < egr_BIT_MASK || type > egr_LONG_ARGB) {
    throw ert_NotImplementedError(
        "egr_Bitmap& eim_ByteImage::convertTo( egr_Bitmap& bitmapA ) const: export of image to "
        "pixeltype '%s' is not implemented",
        egr_string(type).cStr());
  }
  for (int32 y = 0; y < heightE; ++y) {
    const uint8* row = &pixel(0, y);
    if (type == egr_BYTE_GRAY) {
      if (widthE > 0) memcpy(bitmapA.row(y), row, static_cast<size_t>(widthE));
      continue;
    }
    for (int32 x = 0; x < widthE; ++x) {
      const uint32 p = row[x];
      uint32 word = 0;
      switch (type) {
        case egr_BIT_MASK:
          // Every non-zero grey sets the bit, so a pixel of 1 comes back as 255 when the mask is
          // assigned to an image.
          word = p != 0;
          break;
        case egr_SHORT_555_RGB: {
          // The upper five bits go into all three fields: 255 gives 31744 + 992 + 31 = 32767.
          const uint32 q = p & 248;
          word = q << 7 | q << 2 | q >> 3;
          break;
        }
        case egr_SHORT_565_RGB:
          // Green keeps six bits, red and blue five: 255 gives 2016 + 63488 + 31 = 65535.
          word = (p & 252) << 3 | (p & 248) << 8 | p >> 3;
          break;
        case egr_LONG_RGB:
          word = p | p << 8 | p << 16;
          break;
        default:
          // The top byte, alpha, is set to 255 for every pixel.
          word = 255u << 24 | p << 16 | p << 8 | p;
          break;
      }
      bitmapA.setPixel(x, y, word);
    }
  }
  return bitmapA;
}

// ---------------------------------------------------------------- records and files

namespace {

// Depends on the order of the enumerators. The range for reading reaches further, to esm_IO_PPM,
// which is read but not written as an image file.
bool isImageFile(esm_IOType ioTypeA, bool writingA) {
  return ioTypeA >= esm_IO_TIFF && ioTypeA <= (writingA ? esm_IO_PGM : esm_IO_PPM);
}

}  // namespace

// Image file formats hold pixels only, written through a grey bitmap. Otherwise the base part, the
// version and the record follow in the order read() takes them back.
esm_OutStream& eim_ByteImage::write(esm_OutStream& outA) const {
  if (isImageFile(outA.ioTypeE, true)) {
    egr_Bitmap bitmap;
    bitmap.allocate(egr_BYTE_GRAY, widthE, heightE, bitmap.alignExpE);
    convertTo(bitmap);
    return bitmap.write(outA);
  }
  ebs_Object::write(outA);
  writeVersion(outA);
  writeRecord(outA);
  return outA;
}

esm_InStream& eim_ByteImage::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<eim_ByteImage>(*this, [&]() -> esm_InStream& {
    if (isImageFile(inA.ioTypeE, false)) {
      // The file may hold another pixel type than grey; the bitmap assignment reduces it to
      // luminance.
      egr_Bitmap bitmap;
      bitmap.read(inA);
      *this = bitmap;
      return inA;
    }
    ebs_Object::read(inA);
    readRecord(inA);
    return inA;
  });
}

// The text form names the compression type but lists each pixel as a number whatever the type is.
// The binary form starts with a type byte that tells readRecord() whether patches or raw pixels
// follow.
void eim_ByteImage::writeRecord(esm_OutStream& outA) const {
  if (outA.ioTypeE == esm_IO_ASCII) {
    ebs_String name;
    name << compressionTypeE;
    outA.write("compression type = ").write(name.cStr()).put('\n');
    outA.write("width = ").write(widthE).put('\n');
    outA.write("height = ").write(heightE).put('\n');
    // Every row ends with a line end, an empty row of an image without
    // columns too.
    for (int32 y = 0; y < heightE; ++y) {
      // Pixels are written as int16, the type readRecord() uses to take them back.
      for (int32 x = 0; x < widthE; ++x) outA.write(static_cast<int16>(pixel(x, y))).put(' ');
      outA.put('\n');
    }
    return;
  }
  // Sides beyond the int16 sizes of the patch code are stored uncompressed.
  const bool patches = compressionTypeE != eim_UNCOMPRESSED && widthE <= maxPatchCodeSide &&
                       heightE <= maxPatchCodeSide;
  // The byte states what is really stored: an image too large for patches is marked
  // eim_UNCOMPRESSED and has that type after reading.
  outA.write(static_cast<uint8>(patches ? compressionTypeE : eim_UNCOMPRESSED));
  if (patches) {
    writeCompressed(outA, compressionTypeE);
    return;
  }
  outA.write(widthE).write(heightE);
  if (sizeE > 0 && outA.writeBlock(arrPtrE, sizeE) != sizeE) {
    throw ert_Error(
        "esm_OutStream& eim_ByteImage::write( esm_OutStream& outA ) const: could not "
        "write the pixels");
  }
}

// Compares the size with the bytes left before size() allocates, so a damaged header fails without
// a huge allocation.
void eim_ByteImage::readRawPixels(esm_InStream& inA) {
  int32 w = 0, h = 0;
  inA.read(w).read(h);
  if (!egr_fitsInto(w, h, ebs_bytesLeft(inA))) {
    inA.parseError(
        "esm_InStream& eim_ByteImage::read( esm_InStream& inA ): an image of %i x %i "
        "pixels does not fit the data left",
        w, h);
  }
  size(w, h);
  if (sizeE > 0 && inA.readBlock(arrPtrE, sizeE) != sizeE) {
    inA.parseError("esm_InStream& eim_ByteImage::read( esm_InStream& inA ): pixels cut short");
  }
}

void eim_ByteImage::readRecord(esm_InStream& inA) {
  const bool legacy = inA.ioTypeE == esm_IO_BINARY_2;
  int32 version;
  // The legacy form stores its version as a bare int16; the other forms leave it to ebs_version().
  if (legacy) {
    int16 stored = 0;
    inA.read(stored);
    version = stored;
    ebs_Version(recordVersion).checkNewer(ebs_Version(version), classId());
  } else {
    version = ebs_version(inA, classId(), recordVersion, false);
  }
  if (inA.ioTypeE == esm_IO_ASCII) {
    // Text records before version 101 have no compression line, and the image then keeps the type
    // it has.
    if (version >= 101) {
      inA.read("compression type =");
      ebs_String word;
      word.readWord(inA);
      word >> compressionTypeE;
    }
    int32 w = 0, h = 0;
    inA.read("width =");
    inA.read(w);
    inA.read("height =");
    inA.read(h);
    // Each pixel takes at least a digit and a separator, so 100 x 10 pixels need 2000 characters.
    // The product is formed in 64 bits as the width is still unchecked.
    if (!egr_fitsInto(2 * static_cast<int64>(w), h, ebs_bytesLeft(inA))) {
      inA.parseError(
          "esm_InStream& eim_ByteImage::read( esm_InStream& inA ): an image of %i x "
          "%i pixels does not fit the data left",
          w, h);
    }
    size(w, h);
    for (int32 i = 0; i < sizeE; ++i) {
      int16 value = 0;
      inA.read(value);
      arrPtrE[i] = static_cast<uint8>(value);
    }
    return;
  }
  if (version > 100 || legacy) {
    uint8 type = 0;
    inA.read(type);
    // The type is stored before it is checked because readCompressed() reads it from
    // compressionTypeE and rejects anything but eim_4x4_PATCH.
    compressionTypeE = static_cast<eim_CompressionType>(type);
    // Old records of the legacy form hold the patch code whatever the type.
    if (type == eim_UNCOMPRESSED && version > 100) {
      readRawPixels(inA);
    } else {
      readCompressed(inA);
    }
    return;
  }
  // Binary records up to version 100 outside the legacy form have no type byte; the size comes
  // straight after the version.
  readRawPixels(inA);
}

// ---------------------------------------------------------------- the 4x4-patch code

esm_OutStream& eim_ByteImage::writeCompressed(esm_OutStream& outA,
                                              eim_CompressionType compressionTypeA) const {
  const char* const signature =
      "esm_OutStream& eim_ByteImage::writeCompressed( esm_OutStream& outA, eim_CompressionType "
      "compressionTypeA ) const";
  // The sides are written as int16, so a larger one would be cut. writeRecord() avoids this error
  // by storing such images raw.
  if (widthE > maxPatchCodeSide || heightE > maxPatchCodeSide) {
    throw ert_Error("%s : an image of %i x %i pixels exceeds the sizes of the patch code",
                    signature, widthE, heightE);
  }
  outA.write(static_cast<int16>(widthE)).write(static_cast<int16>(heightE));
  if (compressionTypeA != eim_4x4_PATCH) {
    ebs_String name;
    name << compressionTypeA;
    throw ert_Error("%s : unsupported compression type '%s'", signature, name.cStr());
  }
  // Partial patches at the right and bottom count in full: 10 x 5 pixels make 3 * 2 = 6 patches.
  const int64 patchCount = static_cast<int64>((widthE + 3) / 4) * ((heightE + 3) / 4);
  ert_TmplArr<uint8> code;
  // A patch needs at most 18 bytes: bit count, minimum, and 16 pixels of 8 bits. The largest image
  // has 8192 * 8192 patches, whose 1207959552 bytes still fit an int32.
  code.size(static_cast<int32>(18 * patchCount));
  int32 used = 0;
  for (int32 py = 0; py < heightE; py += 4) {
    const int32 ph = std::min(4, heightE - py);
    for (int32 px = 0; px < widthE; px += 4) {
      const int32 pw = std::min(4, widthE - px);
      // The starting values are the wrong way round on purpose, so that the first pixel replaces
      // both.
      uint8 lo = 255, hi = 0;
      for (int32 y = py; y < py + ph; ++y) {
        for (int32 x = px; x < px + pw; ++x) {
          lo = std::min(lo, pixel(x, y));
          hi = std::max(hi, pixel(x, y));
        }
      }
      // Finds the fewest bits that hold the patch's range: 0 for a flat patch, 3 for a range of 5,
      // 8 for 255. A flat patch is stored as its two header bytes alone.
      int32 bits = 0;
      while (bits < 8 && (hi - lo) >> bits != 0) ++bits;
      code[used++] = static_cast<uint8>(bits);
      code[used++] = lo;
      uint32 accumulator = 0;
      int32 pending = 0;
      for (int32 y = py; y < py + ph && bits > 0; ++y) {
        for (int32 x = px; x < px + pw; ++x) {
          // Pixels are packed highest bit first as differences from the minimum. At most 7 bits
          // wait from before, so 15 are needed at once; bits already written move up and are cut
          // off by the cast to uint8.
          accumulator = accumulator << bits | static_cast<uint32>(pixel(x, y) - lo);
          pending += bits;
          while (pending >= 8) {
            pending -= 8;
            code[used++] = static_cast<uint8>(accumulator >> pending);
          }
        }
      }
      // The last byte is filled up with zero bits so that each patch starts on a byte. A 3 x 1
      // patch of 3 bits has 9 bits and takes 2 bytes.
      if (pending > 0) code[used++] = static_cast<uint8>(accumulator << (8 - pending));
    }
  }
  // The byte count goes ahead of the patches, so the reader can load them as one block.
  outA.write(used);
  if (used > 0 && outA.writeBlock(code.arrPtrE, used) != used) {
    throw ert_Error("%s : could not write the patches", signature);
  }
  return outA;
}

// compressionTypeE must be set before this call, as the stream holds no type at this point. The
// layout is the one writeCompressed() produces.
esm_InStream& eim_ByteImage::readCompressed(esm_InStream& inA) {
  const char* const signature = "esm_InStream& eim_ByteImage::readCompressed( esm_InStream& inA )";
  int16 w = 0, h = 0;
  inA.read(w).read(h);
  if (w < 0 || h < 0) inA.parseError("%s: negative image size %i x %i", signature, w, h);
  if (compressionTypeE != eim_4x4_PATCH) {
    ebs_String name;
    name << compressionTypeE;
    throw ert_Error("%s: unsupported compression type '%s'", signature, name.cStr());
  }
  const int32 count = ebs_readCount(inA, 1, signature);
  // Every patch takes at least its two header bytes.
  const int64 patchCount = static_cast<int64>((w + 3) / 4) * ((h + 3) / 4);
  if (2 * patchCount > count)
    inA.parseError("%s: the patches of %i x %i pixels are cut short", signature, w, h);
  ebs_ByteArr code;
  code.size(count);
  if (count > 0 && inA.readBlock(code.arrPtrE, count) != count) {
    inA.parseError("%s: the patches are cut short", signature);
  }
  // The image is resized only once the whole code block is in memory and large enough for the
  // patch headers.
  size(w, h);
  int32 next = 0;
  for (int32 py = 0; py < h; py += 4) {
    const int32 ph = std::min(4, h - py);
    for (int32 px = 0; px < w; px += 4) {
      const int32 pw = std::min(4, w - px);
      // The earlier test counted header bytes only. Pixel bits of earlier patches may have used up
      // the rest, so each patch is checked again.
      if (next + 2 > count) inA.parseError("%s: the patches are cut short", signature);
      const int32 bits = code[next];
      const uint8 lo = code[next + 1];
      next += 2;
      if (bits > 8) inA.parseError("%s: a patch of %i bits per pixel", signature, bits);
      // Rounds the patch's bits up to whole bytes, as the writer does: 16 pixels of 3 bits give
      // (48 + 7) / 8 = 6. With this check the inner loop can fetch bytes without testing the end.
      if (next + (bits * pw * ph + 7) / 8 > count) {
        inA.parseError("%s: the patches are cut short", signature);
      }
      // Starting afresh for each patch discards the fill bits of the one before.
      uint32 accumulator = 0;
      int32 available = 0;
      for (int32 y = py; y < py + ph; ++y) {
        for (int32 x = px; x < px + pw; ++x) {
          while (available < bits) {
            accumulator = accumulator << 8 | code[next++];
            available += 8;
          }
          available -= bits;
          // The mask removes bits of earlier pixels still standing above the current ones. With 0
          // bits nothing is fetched and each pixel equals the minimum.
          const uint32 value = bits > 0 ? (accumulator >> available) & ((1u << bits) - 1) : 0;
          // For patches made by writeCompressed() the sum is the original pixel and so at most
          // 255.
          pixel(x, y) = static_cast<uint8>(lo + value);
        }
      }
    }
  }
  return inA;
}
