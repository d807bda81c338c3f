/*
 * Implements signed 8-bit tensors that share one power-of-two exponent, and the array that stores
 * them as weights. Float tensors enter through quantize, which fixes the exponent, sizes the
 * target and then rounds and saturates the elements; generic object assignment and convertToInt8
 * end there too. Window fetches and copies carry the exponent along, while pooling and dot
 * products work on the raw elements and leave it to the caller. Records exist in a text and a
 * binary form, and reading checks claimed sizes against the data left before it allocates.
 */
#include "vision/vin/vin_int8_image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/egr/egr_bitmap.h"
#include "vision/vin/vin_library.h"
#include "vision/vin/vin_records.h"

namespace {

// Positions in vin_classIdArr. They must follow the order of that table, since kind tests and
// classId() both go through cid().
constexpr int32 imageIndex = 3;
constexpr int32 int8ImageIndex = 18;
constexpr int32 int8ImageArrIndex = 19;
const ebs_ClassId& cid(int32 indexA) { return vin_classIdArr[indexA]; }

// Shared by getSubImage and checkSubImage, so a refusal reads the same whichever of the two raises
// it.
constexpr const char* plainWindowSignature =
    "void vin_Int8Image::getSubImage( const vin_Offset& offsetA, const vin_ImageSize& sizeA, "
    "vin_Int8Image& imageA ) const";
constexpr const char* spacedWindowSignature =
    "void vin_Int8Image::getSubImage( const vin_Offset& offsetA, const ets_Int2DVec& stepA, "
    "const vin_ImageSize& sizeA, int32 xBundleA, vin_Int8Image& imageA ) const";

// The exponent of a tensor without a non-zero element: any exponent
// quantises zeros to 0, and -7 is the one a tensor within +-0.5 would get.
constexpr int32 zeroExponent = -7;

}  // namespace

// ---------------------------------------------------------------- vin_Int8Image

ebs_Object& vin_Int8Image::operator=(const ebs_Object& objectA) {
  // The kind decides between a plain copy, which keeps the exponent, and a quantisation of a float
  // tensor. The casts give the argument its concrete type, so the typed assignment is chosen and
  // this one does not call itself again.
  if (objectA.isKindOf(cid(int8ImageIndex))) {
    if (const auto* image = dynamic_cast<const vin_Int8Image*>(&objectA)) return *this = *image;
  }
  if (objectA.isKindOf(cid(imageIndex))) {
    if (const auto* image = dynamic_cast<const vin_Image*>(&objectA)) return *this = *image;
  }
  ebs_throwCannotConvert("vin_Int8Image", objectA, true);
}

// Compares representations, not represented values: an element 2 with exponent 0 and an element 1
// with exponent 1 both stand for 2, yet the tensors are unequal.
bool vin_Int8Image::operator==(const ebs_Object& objectA) const {
  const auto* image = dynamic_cast<const vin_Int8Image*>(&objectA);
  return image != nullptr && objectA.isKindOf(cid(int8ImageIndex)) && image->expE == expE &&
         samePixels(*image);
}

const ebs_ClassId& vin_Int8Image::classId() const { return cid(int8ImageIndex); }

vin_Int8Image& vin_Int8Image::operator=(const vin_Int8Image& imageA) {
  if (&imageA == this) return *this;
  expE = imageA.expE;
  copyPixels(imageA, "vin_Int8Image");
  return *this;
}

vin_Int8Image& vin_Int8Image::operator=(const vin_Image& imageA) {
  quantize(imageA);
  return *this;
}

// Runs over this image's sizeE, so a shorter imageA would be read past its end. A product is at
// most 16384, so up to 131071 elements cannot overflow the int32 sum.
int32 vin_Int8Image::dotProduct(const vin_Int8Image& imageA) const {
  return ebs_dotProduct(arrPtrE, imageA.arrPtrE, sizeE);
}

void vin_Int8Image::init(int32 widthA, int32 heightA, int8 valueA, int32 expA) {
  // The size comes first because fill only writes elements that already exist.
  setPixelSize(widthA, heightA, "vin_Int8Image");
  fill(valueA, expA);
}

void vin_Int8Image::fill(int8 valueA, int32 expA) {
  expE = expA;
  fillPixels(valueA);
}

// The exponent is negated as int64, since the negative of INT32_MIN does not fit an int32. The
// clamp to 4096 loses nothing, as a double power of two is already 0 or infinite there.
void vin_Int8Image::quantize(const vin_Image& imageA, int32 expA) {
  // The scale 2^-e stays in double: a power of two times a float is exact
  // there, so rounding the product to float gives the float product bit for
  // bit wherever 2^-e is a float, and the right step where it is not (the
  // exponents of magnitudes below about 2^-121).
  const double s =
      std::ldexp(1.0, static_cast<int32>(std::clamp<int64>(-int64{expA}, -4096, 4096)));
  setPixelSize(imageA.widthE, imageA.heightE, "vin_Int8Image");
  expE = expA;
  for (int32 i = 0; i < sizeE; ++i) {
    const float x = static_cast<float>(s * imageA.arrPtrE[i]);
    // Range tests come before the rounding, so 127.4 gives 127 and -128.6 gives -128. A NaN fails
    // both comparisons and is left to ert_roundSat.
    arrPtrE[i] = x < -128 ? -128 : (x > 127 ? 127 : static_cast<int8>(ert_roundSat<int32>(x)));
  }
}

int32 vin_Int8Image::automaticExponent(const vin_Image& imageA) {
  // Has to precede min() and max(), as an empty tensor has no extremes.
  if (imageA.sizeE == 0) return zeroExponent;
  float m = std::max(-imageA.min(), imageA.max());
  // Neither search step runs on a NaN magnitude: the exponent stays 0.
  if (std::isnan(m)) return 0;
  // Must stay ahead of the search: halving infinity gives infinity again, so the second loop would
  // never end.
  if (!std::isfinite(m)) {
    throw ert_Error("%s:\nthe largest magnitude of the tensor is %g, which has no exponent",
                    "void vin_Int8Image::quantize( const vin_Image& imageA )",
                    static_cast<double>(m));
  }
  // Zero would stay zero under doubling and keep the first loop running forever.
  if (m == 0) return zeroExponent;
  int32 e = 0;
  // Doubling may overshoot to just under 254, which the second loop corrects with one halving. For
  // 0.75, eight doublings give 192 and exponent -8, then one halving gives 96 and -7. A magnitude
  // of exactly 127 enters neither loop.
  while (m < 127) {
    m = m + m;
    --e;
  }
  while (m > 127) {
    m = m * 0.5f;
    ++e;
  }
  return e;
}

void vin_Int8Image::quantize(const vin_Image& imageA) {
  quantize(imageA, automaticExponent(imageA));
}

// Elements go out in storage order, row after row. The factor is computed once, as the whole
// tensor has one exponent.
void vin_Int8Image::copyToVec(ets_FloatVec& vecA) const {
  const float factor = static_cast<float>(std::ldexp(1.0, expE));
  vecA.size(sizeE);
  for (int32 i = 0; i < sizeE; ++i) vecA[i] = static_cast<float>(arrPtrE[i]) * factor;
}

bool vin_Int8Image::contains(const vin_Offset& offsetA, const vin_ImageSize& areaA) const {
  return vin_contains(widthE, heightE, offsetA, areaA.w, areaA.h);
}

// signatureA is the text of the calling method, so the error names the operation the user asked
// for.
void vin_Int8Image::checkContains(const vin_Offset& offsetA, const vin_ImageSize& areaA,
                                  const char* signatureA) const {
  if (!contains(offsetA, areaA)) {
    vin_throwNotContained(signatureA, offsetA, areaA.w, areaA.h, widthE, heightE);
  }
}

// A plain window is treated as a spaced one with a single position across whose bundle is the full
// width sizeA.w, so each row is one contiguous run.
void vin_Int8Image::getSubImage(const vin_Offset& offsetA, const vin_ImageSize& sizeA,
                                vin_Int8Image& imageA) const {
  vin_gatherWindow(arrPtrE, widthE, heightE, offsetA, ets_Int2DVec(1, 1), vin_ImageSize(1, sizeA.h),
                   sizeA.w, plainWindowSignature, [&](int32 wA, int32 hA) {
                     // The callback sizes the target and hands its storage to the gather. The
                     // exponent has to be set here, because sizing leaves the target's old one in
                     // place.
                     imageA.size(vin_ImageSize(wA, hA));
                     imageA.expE = expE;
                     return imageA.arrPtrE;
                   });
}

// sizeA and the horizontal step count positions of xBundleA elements each, so the target becomes
// sizeA.w * xBundleA elements wide.
void vin_Int8Image::getSubImage(const vin_Offset& offsetA, const ets_Int2DVec& stepA,
                                const vin_ImageSize& sizeA, int32 xBundleA,
                                vin_Int8Image& imageA) const {
  vin_gatherWindow(arrPtrE, widthE, heightE, offsetA, stepA, sizeA, xBundleA, spacedWindowSignature,
                   [&](int32 wA, int32 hA) {
                     imageA.size(vin_ImageSize(wA, hA));
                     imageA.expE = expE;
                     return imageA.arrPtrE;
                   });
}

// Passes the same window description as the plain getSubImage. A change to one must be made in
// both, or the check would accept windows the fetch refuses.
void vin_Int8Image::checkSubImage(const vin_Offset& offsetA, const vin_ImageSize& sizeA) const {
  vin_checkWindow(widthE, heightE, offsetA, ets_Int2DVec(1, 1), vin_ImageSize(1, sizeA.h), sizeA.w,
                  plainWindowSignature);
}

void vin_Int8Image::checkSubImage(const vin_Offset& offsetA, const ets_Int2DVec& stepA,
                                  const vin_ImageSize& sizeA, int32 xBundleA) const {
  vin_checkWindow(widthE, heightE, offsetA, stepA, sizeA, xBundleA, spacedWindowSignature);
}

// Raw elements can be compared directly because they share one positive scale, and the results
// keep this image's exponent.
void vin_Int8Image::maxPool(const vin_Offset& offsetA, int32 bundleA, const vin_ImageSize& sizeA,
                            int8* resultA) const {
  for (int32 c = 0; c < bundleA; ++c) {
    // The smallest int8 is the neutral start, so an area without positions yields -128.
    int8 value = -128;
    for (int32 j = 0; j < sizeA.h; ++j) {
      const int8* row = &pixel(offsetA.x + c, offsetA.y + j);
      // Neighbouring positions of one channel lie bundleA elements apart.
      for (int32 i = 0; i < sizeA.w; ++i) value = std::max(value, row[i * bundleA]);
    }
    resultA[c] = value;
  }
}

void vin_Int8Image::maxPool2x2(const vin_Offset& offsetA, int32 bundleA, int8* resultA) const {
  const int8* top = &pixel(offsetA.x, offsetA.y);
  // Relies on rows being stored without gaps, widthE elements apart.
  const int8* bottom = top + widthE;
  for (int32 c = 0; c < bundleA; ++c) {
    resultA[c] =
        std::max(std::max(top[c], top[bundleA + c]), std::max(bottom[c], bottom[bundleA + c]));
  }
}

void vin_Int8Image::maxPool3x3(const vin_Offset& offsetA, int32 bundleA, int8* resultA) const {
  for (int32 c = 0; c < bundleA; ++c) {
    int8 value = -128;
    for (int32 j = 0; j < 3; ++j) {
      const int8* row = &pixel(offsetA.x + c, offsetA.y + j);
      value = std::max({value, row[0], row[bundleA], row[2 * bundleA]});
    }
    resultA[c] = value;
  }
}

esm_OutStream& vin_Int8Image::write(esm_OutStream& outA) const {
  vin_writeOpening(outA, *this);
  if (!vin_isAscii(outA)) {
    outA.write(widthE).write(heightE).write(expE);
    // An empty tensor ends after its three header numbers; no zero-length block is written.
    if (sizeE > 0 && outA.writeBlock(arrPtrE, sizeE) != sizeE) {
      throw ert_Error("%s: could not write the elements",
                      "esm_OutStream& vin_Int8Image::write( esm_OutStream& outA ) const");
    }
    return outA;
  }
  vin_writeField(outA, "width =  ", widthE);
  vin_writeField(outA, "height = ", heightE);
  vin_writeField(outA, "exp =    ", expE);
  // Without the test on sizeE, a tensor of width 0 and some height would write blank lines.
  for (int32 y = 0; sizeE > 0 && y < heightE; ++y) {
    for (int32 x = 0; x < widthE; ++x) {
      char text[16];
      // Four right-aligned columns and a blank hold every int8, from "   1 " to "-128 ", so five
      // characters and the terminator fit easily.
      snprintf(text, sizeof text, "% 4i ", pixel(x, y));
      outA.write(text);
    }
    outA.put('\n');
  }
  vin_writeClosing(outA);
  return outA;
}

namespace {

constexpr const char* int8ReadSignature = "esm_InStream& vin_Int8Image::read( esm_InStream& inA )";

// A tensor the data left cannot hold fails before anything is allocated:
// binary elements take a byte, ascii ones at least a digit and a blank.
void checkFits(esm_InStream& inA, int32 widthA, int32 heightA, int64 bytesPerElementA) {
  // Negative sizes are refused before they enter the product, and the width is widened so that the
  // multiplication cannot overflow an int32.
  if (widthA < 0 || heightA < 0 ||
      !egr_fitsInto(static_cast<int64>(widthA) * bytesPerElementA, heightA, ebs_bytesLeft(inA))) {
    inA.parseError("%s: a tensor of %i x %i elements does not fit the data left", int8ReadSignature,
                   widthA, heightA);
  }
}

}  // namespace

esm_InStream& vin_Int8Image::read(esm_InStream& inA) {
  // The body overwrites size, exponent and elements while it parses, so it has to run inside
  // ebs_readKeepingOnFailure.
  return ebs_readKeepingOnFailure<vin_Int8Image>(*this, [&]() -> esm_InStream& {
    vin_readOpening(inA, *this);
    if (!vin_isAscii(inA)) {
      int32 w = 0, h = 0;
      inA.read(w).read(h).read(expE);
      checkFits(inA, w, h, 1);
      setPixelSize(w, h, "vin_Int8Image");
      if (sizeE > 0 && inA.readBlock(arrPtrE, sizeE) != sizeE) {
        inA.parseError("%s: elements cut short", int8ReadSignature);
      }
      return inA;
    }
    inA.read("{");
    while (!inA.test("}")) {
      // A round that takes neither a field nor an element would repeat forever on the same token;
      // this flag turns that case into an error.
      bool consumed = false;
      // Both start at 0 in each round and the tensor is resized every time, so height has to
      // follow width directly, with the values after them in the same round.
      int32 w = 0, h = 0;
      if (inA.test("width")) {
        inA.read("=");
        inA.read(w);
        consumed = true;
      }
      if (inA.test("height")) {
        inA.read("=");
        inA.read(h);
        consumed = true;
      }
      checkFits(inA, w, h, 2);
      setPixelSize(w, h, "vin_Int8Image");
      // Optional: without it the exponent held before the read stays.
      if (inA.test("exp")) {
        inA.read("=");
        inA.read(expE);
        consumed = true;
      }
      for (int32 i = 0; i < sizeE; ++i) inA.read(arrPtrE[i]);
      if (!consumed && sizeE == 0) inA.parseError("'}' expected");
    }
    return inA;
  });
}

// ---------------------------------------------------------------- vin_Int8ImageArr

ebs_Object& vin_Int8ImageArr::operator=(const ebs_Object& objectA) {
  if (objectA.isKindOf(cid(int8ImageArrIndex))) {
    if (const auto* arr = dynamic_cast<const vin_Int8ImageArr*>(&objectA)) return *this = *arr;
  }
  // Elements are converted into a separate array first, so an element that cannot be converted
  // throws while this array is still untouched.
  if (const auto* collection = dynamic_cast<const ebs_ObjectCollection*>(&objectA)) {
    const int32 n = collection->size();
    vin_Int8ImageArr converted;
    converted.size(n);
    for (int32 i = 0; i < n; ++i) {
      const ebs_ObjectPtr element = collection->elementPtr(i);
      // Goes through the virtual object assignment, which copies 8-bit tensors and quantises float
      // ones. An empty entry leaves a tensor without elements, so indices stay aligned.
      if (element) converted[i] = *element;
    }
    return *this = converted;
  }
  ebs_throwCannotConvert("vin_Int8ImageArr", objectA, true);
}

bool vin_Int8ImageArr::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(int8ImageArrIndex));
}

const ebs_ClassId& vin_Int8ImageArr::classId() const { return cid(int8ImageArrIndex); }

vin_Int8ImageArr& vin_Int8ImageArr::operator=(const vin_Int8ImageArr& arrA) {
  if (&arrA == this) return *this;
  size(arrA.sizeE);
  for (int32 i = 0; i < sizeE; ++i) arrPtrE[i] = arrA.arrPtrE[i];
  return *this;
}

esm_OutStream& vin_Int8ImageArr::write(esm_OutStream& outA) const {
  vin_writeOpening(outA, *this);
  // Only the binary form stores a count; the text form is delimited by its closing brace.
  if (!vin_isAscii(outA)) outA.write(static_cast<int64>(sizeE));
  for (int32 i = 0; i < sizeE; ++i) {
    arrPtrE[i].write(outA);
    if (vin_isAscii(outA)) outA.put('\n');
  }
  vin_writeClosing(outA);
  return outA;
}

esm_InStream& vin_Int8ImageArr::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vin_Int8ImageArr>(*this, [&]() -> esm_InStream& {
    static constexpr const char* signature =
        "esm_InStream& vin_Int8ImageArr::read( esm_InStream& inA )";
    vin_readOpening(inA, *this);
    if (vin_isAscii(inA)) {
      // The count is unknown until the brace, so the entries are collected as general objects and
      // then assigned together through the object conversion above.
      ebs_ObjectArr entries;
      inA.read("{");
      while (!inA.test("}")) entries.push().read(inA);
      *this = entries;
      return inA;
    }
    int64 n = 0;
    inA.read(n);
    // The range test has to come before the casts to int32, which would otherwise turn a huge
    // count into an arbitrary smaller one.
    if (n < 0 || n > INT32_MAX) {
      inA.parseError("%s: invalid count %lli", signature, static_cast<long long>(n));
    }
    // The smallest element record: class id, version and three int32.
    ebs_checkCount(inA, static_cast<int32>(n), 6 + 4 + 12, signature);
    size(static_cast<int32>(n));
    for (int32 i = 0; i < sizeE; ++i) arrPtrE[i].read(inA);
    return inA;
  });
}

// Tells whether the lane dot product could wrap with these weights: two products of -128 and -128
// add up to 32768, one more than a 16-bit lane holds.
bool vin_Int8ImageArr::containsMinus128() const {
  for (int32 i = 0; i < sizeE; ++i) {
    const vin_Int8Image& image = arrPtrE[i];
    for (int32 k = 0; k < image.sizeE; ++k) {
      if (image.arrPtrE[k] == -128) return true;
    }
  }
  return false;
}

// Belongs to the float weight store; defined here beside the quantisation.
void vin_ImageArr::convertToInt8(vin_Int8ImageArr& arrA) const {
  arrA.size(sizeE);
  // Each tensor picks its own exponent, so one large weight tensor does not cost the others
  // precision.
  for (int32 i = 0; i < sizeE; ++i) arrA[i].quantize(arrPtrE[i]);
}
