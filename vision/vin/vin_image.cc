/*
 * Implements the float tensors and their helpers: assignment from generic objects, text and binary
 * records, window access and element arithmetic. Window fetches run through vin_checkWindow, which
 * works out the area a strided window covers, tests it with vin_contains and returns the target's
 * width, so a refused window throws before its target is sized. The record readers fill a separate
 * object and then assign or swap it in. vin_ImageArr builds on vin_Image: a generic collection is
 * converted element by element through the image's own assignment, and its text records take that
 * same path.
 */
#include "vision/vin/vin_image.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/eim/eim_library.h"
#include "vision/vin/vin_library.h"
#include "vision/vin/vin_records.h"

namespace {

const ebs_ClassId& cid(int32 indexA) { return vin_classIdArr[indexA]; }
// These index vin_classIdArr, so they must follow the order of that table.
constexpr int32 imageSizeIndex = 1;
constexpr int32 regionIndex = 2;
constexpr int32 imageIndex = 3;
constexpr int32 imageArrIndex = 4;

const ebs_ClassId& floatImageCid() { return eim_classIdArr[9]; }

// Shared by the plain getSubImage and checkSubImage, so that both refuse a window with the same
// text.
constexpr const char* plainWindowSignature =
    "void vin_Image::getSubImage( const vin_Offset& offsetA, const vin_ImageSize& sizeA, "
    "vin_Image& imageA ) const";

}  // namespace

// ---------------------------------------------------------------- vin_ImageSize

ebs_Object& vin_ImageSize::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vin_ImageSize>(objectA, cid(imageSizeIndex), true);
}

bool vin_ImageSize::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(imageSizeIndex));
}

const ebs_ClassId& vin_ImageSize::classId() const { return cid(imageSizeIndex); }

vin_ImageSize& vin_ImageSize::operator=(const vin_ImageSize& sizeA) {
  w = sizeA.w;
  h = sizeA.h;
  return *this;
}

esm_OutStream& vin_ImageSize::write(esm_OutStream& outA) const {
  vin_writeOpening(outA, *this);
  vin_writeField(outA, "w = ", w);
  vin_writeField(outA, "h = ", h);
  vin_writeClosing(outA);
  return outA;
}

esm_InStream& vin_ImageSize::read(esm_InStream& inA) {
  vin_readOpening(inA, *this);
  // Read into a copy, so that a refused record leaves the size as it was.
  vin_ImageSize read(*this);
  // The binary form has no names, so w and h must be read in the order write puts them out.
  if (!vin_isAscii(inA)) {
    inA.read(read.w);
    inA.read(read.h);
  } else {
    vin_readKeyed(inA, {{"w", [&read](esm_InStream& in) { in.read(read.w); }},
                        {"h", [&read](esm_InStream& in) { in.read(read.h); }}});
  }
  *this = read;
  return inA;
}

bool vin_ImageSize::contains(const vin_Offset& offsetA, const vin_ImageSize& areaA) const {
  return vin_contains(w, h, offsetA, areaA.w, areaA.h);
}

// The sums are formed in 64 bits because the areas are int64: offset 2147483647 with width 1 gives
// 2147483648 and is refused instead of wrapping to a negative value. An empty area may start right
// at the far edge, so offset (W,H) with area (0,0) is contained.
bool vin_contains(int32 widthA, int32 heightA, const vin_Offset& offsetA, int64 areaWidthA,
                  int64 areaHeightA) {
  return offsetA.x >= 0 && offsetA.y >= 0 && areaWidthA >= 0 && areaHeightA >= 0 &&
         offsetA.x + areaWidthA <= widthA && offsetA.y + areaHeightA <= heightA;
}

int32 vin_checkWindow(int32 widthA, int32 heightA, const vin_Offset& offsetA,
                      const ets_Int2DVec& stepA, const vin_ImageSize& sizeA, int32 bundleA,
                      const char* signatureA) {
  // An empty window covers nothing. Without this case a size of 0 would enter the formulas below
  // as -1 steps.
  const bool empty = sizeA.w == 0 || sizeA.h == 0;
  // Formed in double and clamped, so that no size, step or bundle overflows
  // it; every area that can fit an image is exact.
  auto cover = [](double valueA) { return static_cast<int64>(std::clamp(valueA, -4e18, 4e18)); };
  // The last position starts (w - 1) steps after the first and adds one bundle: 3 positions of 4
  // elements at step 2 cover 4 + 2 · 2 · 4 = 20 columns. The clamp at 4e18 leaves room in int64
  // for vin_contains to add the offset.
  const int64 coverW =
      empty ? 0 : cover(bundleA + (static_cast<double>(sizeA.w) - 1) * stepA.x * bundleA);
  // Rows have no bundle, so 3 rows at step 2 cover 2 · 2 + 1 = 5.
  const int64 coverH = empty ? 0 : cover((static_cast<double>(sizeA.h) - 1) * stepA.y + 1);
  // Checked apart from the covered area, since two negative factors can multiply to an area that
  // looks valid.
  const bool valid = sizeA.w >= 0 && sizeA.h >= 0 && bundleA >= 0 && stepA.x >= 0 && stepA.y >= 0;
  if (!valid || !vin_contains(widthA, heightA, offsetA, coverW, coverH)) {
    vin_throwNotContained(signatureA, offsetA, coverW, coverH, widthA, heightA);
  }
  // The target needs its own limit, as it can hold more elements than the covered area: at step 0
  // each position reads the same elements again.
  const int64 targetWidth = static_cast<int64>(bundleA) * sizeA.w;
  if (targetWidth * sizeA.h > INT32_MAX) {
    throw ert_Error("%s:\na window of %lli x %i elements is too large", signatureA,
                    static_cast<long long>(targetWidth), sizeA.h);
  }
  return static_cast<int32>(targetWidth);
}

void vin_throwNotContained(const char* signatureA, const vin_Offset& offsetA, int64 areaWidthA,
                           int64 areaHeightA, int32 widthA, int32 heightA) {
  throw ert_Error("%s:\noffset (%i,%i) and area (%i,%i) does not fit into image (%i,%i)",
                  signatureA, offsetA.x, offsetA.y, static_cast<int32>(areaWidthA),
                  static_cast<int32>(areaHeightA), widthA, heightA);
}

// ---------------------------------------------------------------- vin_Region

ebs_Object& vin_Region::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vin_Region>(objectA, cid(regionIndex), true);
}

bool vin_Region::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(regionIndex));
}

const ebs_ClassId& vin_Region::classId() const { return cid(regionIndex); }

vin_Region& vin_Region::operator=(const vin_Region& regionA) {
  offset = regionA.offset;
  size = regionA.size;
  return *this;
}

esm_OutStream& vin_Region::write(esm_OutStream& outA) const {
  vin_writeOpening(outA, *this);
  // Only the text form carries labels. In both forms offset and size write themselves as nested
  // records, offset first, and the binary branch of read relies on that order.
  if (vin_isAscii(outA)) {
    outA.write("offset = ");
    offset.write(outA);
    outA.put('\n');
    outA.write("size =   ");
  } else {
    offset.write(outA);
  }
  size.write(outA);
  vin_writeClosing(outA);
  return outA;
}

esm_InStream& vin_Region::read(esm_InStream& inA) {
  vin_readOpening(inA, *this);
  // Read into a copy, so that a refused record leaves the region as it was.
  vin_Region read;
  read = *this;
  if (!vin_isAscii(inA)) {
    read.offset.read(inA);
    read.size.read(inA);
  } else {
    vin_readKeyed(inA, {{"offset", [&read](esm_InStream& in) { read.offset.read(in); }},
                        {"size", [&read](esm_InStream& in) { read.size.read(in); }}});
  }
  *this = read;
  return inA;
}

// ---------------------------------------------------------------- vin_Image

ebs_Object& vin_Image::operator=(const ebs_Object& objectA) {
  if (objectA.isKindOf(cid(imageIndex))) {
    return *this = dynamic_cast<const vin_Image&>(objectA);
  }
  // A plain float image is accepted too: the base assignment takes over its content while this
  // object stays a vin_Image. Other kinds end in the conversion error.
  if (objectA.isKindOf(floatImageCid())) {
    if (const auto* image = dynamic_cast<const eim_FloatImage*>(&objectA)) {
      eim_FloatImage::operator=(*image);
      return *this;
    }
  }
  ebs_throwCannotConvert("vin_Image", objectA, true);
}

// The cast comes first, so a foreign object compares unequal instead of throwing, and samePixels
// runs only on an image.
bool vin_Image::operator==(const ebs_Object& objectA) const {
  const auto* image = dynamic_cast<const vin_Image*>(&objectA);
  return image != nullptr && objectA.isKindOf(cid(imageIndex)) && samePixels(*image);
}

const ebs_ClassId& vin_Image::classId() const { return cid(imageIndex); }

vin_Image& vin_Image::operator=(const vin_Image& imageA) {
  if (&imageA != this) eim_FloatImage::operator=(static_cast<const eim_FloatImage&>(imageA));
  return *this;
}

float vin_Image::dotProduct(const vin_Image& imageA) const {
  return ebs_dotProduct(arrPtrE, imageA.arrPtrE, sizeE);
}

vin_Image& vin_Image::operator+=(const vin_Image& imageA) {
  // Tested before the loop, so a refused operand leaves this image unchanged. Since only the
  // counts matter, a 2 x 6 image can be added to a 3 x 4 one.
  if (imageA.sizeE != sizeE) {
    throw ert_Error("%s:\nimages differ in size (%i vs. %i)",
                    "vin_Image& operator+=( const vin_Image& imageA )", sizeE, imageA.sizeE);
  }
  for (int32 i = 0; i < sizeE; ++i) arrPtrE[i] += imageA.arrPtrE[i];
  return *this;
}

vin_Image& vin_Image::operator-=(const vin_Image& imageA) {
  if (imageA.sizeE != sizeE) {
    throw ert_Error("%s:\nimages differ in size (%i vs. %i)",
                    "vin_Image& operator-=( const vin_Image& imageA )", sizeE, imageA.sizeE);
  }
  for (int32 i = 0; i < sizeE; ++i) arrPtrE[i] -= imageA.arrPtrE[i];
  return *this;
}

void vin_Image::init(int32 widthA, int32 heightA, float valueA) {
  size(widthA, heightA);
  fill(valueA);
}

bool vin_Image::contains(const vin_Offset& offsetA, const vin_ImageSize& areaA) const {
  return vin_contains(widthE, heightE, offsetA, areaA.w, areaA.h);
}

void vin_Image::checkContains(const vin_Offset& offsetA, const vin_ImageSize& areaA,
                              const char* signatureA) const {
  if (!contains(offsetA, areaA)) {
    vin_throwNotContained(signatureA, offsetA, areaA.w, areaA.h, widthE, heightE);
  }
}

// A window of 5 x 3 elements is passed as 1 position of 5 elements on 3 rows, which makes the
// covered width 5 + 0 = 5. imageA must be another image, because it is resized after the source
// pointer has been taken.
void vin_Image::getSubImage(const vin_Offset& offsetA, const vin_ImageSize& sizeA,
                            vin_Image& imageA) const {
  // One run of sizeA.w elements per row is the plain window.
  vin_gatherWindow(arrPtrE, widthE, heightE, offsetA, ets_Int2DVec(1, 1), vin_ImageSize(1, sizeA.h),
                   sizeA.w, plainWindowSignature, [&](int32 wA, int32 hA) {
                     // Called only once the window has passed its check, so a refusal leaves
                     // imageA as it was.
                     imageA.size(wA, hA);
                     return imageA.arrPtrE;
                   });
}

// stepA.x counts bundles, not elements: with xBundleA = 4 and a step of 2, consecutive runs start
// 8 elements apart. stepA.y counts rows.
void vin_Image::getSubImage(const vin_Offset& offsetA, const ets_Int2DVec& stepA,
                            const vin_ImageSize& sizeA, int32 xBundleA, vin_Image& imageA) const {
  vin_gatherWindow(arrPtrE, widthE, heightE, offsetA, stepA, sizeA, xBundleA,
                   "void vin_Image::getSubImage( const vin_Offset& offsetA, const ets_Int2DVec& "
                   "stepA, const vin_ImageSize& sizeA, int32 xBundleA, vin_Image& imageA ) const",
                   [&](int32 wA, int32 hA) {
                     imageA.size(wA, hA);
                     return imageA.arrPtrE;
                   });
}

// Passes the same arguments as the plain getSubImage. Change the two together, or a map could pass
// this check and still fail while fetching.
void vin_Image::checkSubImage(const vin_Offset& offsetA, const vin_ImageSize& sizeA) const {
  vin_checkWindow(widthE, heightE, offsetA, ets_Int2DVec(1, 1), vin_ImageSize(1, sizeA.h), sizeA.w,
                  plainWindowSignature);
}

// The rows of the window lie widthE elements apart, while those of the kernel follow each other
// directly, so each row needs its own product. Nothing is checked here; callers can use
// checkContains or checkSubImage beforehand.
float vin_Image::dotProduct(const vin_Offset& offsetA, const vin_Image& kernelA) const {
  double sum = 0.0;
  for (int32 j = 0; j < kernelA.heightE; ++j) {
    sum += ebs_dotProduct(&pixel(offsetA.x, offsetA.y + j), &kernelA.pixel(0, j), kernelA.widthE);
  }
  return static_cast<float>(sum);
}

// Here stepA.x counts elements, unlike in the bundled getSubImage: to stay on one channel of a
// tensor with 8 channels, a step of one position is passed as 8. A NaN sample fails the comparison
// and is passed over.
float vin_Image::max(const vin_Offset& offsetA, const ets_Int2DVec& stepA,
                     const vin_ImageSize& sizeA) const {
  float value = -FLT_MAX;
  for (int32 j = 0; j < sizeA.h; ++j) {
    for (int32 i = 0; i < sizeA.w; ++i) {
      const float sample = pixel(offsetA.x + i * stepA.x, offsetA.y + j * stepA.y);
      if (sample > value) value = sample;
    }
  }
  return value;
}

vin_Image& vin_Image::refFromVec(int32 wA, int32 hA, const ets_FloatVec& vecA) {
  // The product is formed in 64 bits, so that large dimensions cannot wrap to a matching count.
  // Once it equals vecA.size(), wA * hA below fits int32.
  if (wA < 0 || hA < 0 || static_cast<int64>(wA) * hA != vecA.size()) {
    throw ert_Error(
        "%s:\n vector size (%i) differs from required size (%ix%i)",
        "vin_Image& vin_Image::refFromVec( int32 wA, int32 hA, const ets_FloatVec& vecA )",
        vecA.size(), wA, hA);
  }
  // Releases this image's own elements before the pointer is replaced, and after the check, so a
  // refusal keeps them.
  ert_TmplArr<float>::free();
  arrPtrE = vecA.arrPtrE;
  sizeE = wA * hA;
  // No allocation and no ownership: the elements still belong to vecA. Writing through the view
  // changes vecA, although it is passed as const.
  allocatedSizeE = 0;
  ownsMemoryE = false;
  widthE = wA;
  heightE = hA;
  return *this;
}

void vin_Image::copyToVec(ets_FloatVec& vecA) const {
  vecA.size(sizeE);
  for (int32 i = 0; i < sizeE; ++i) vecA[i] = arrPtrE[i];
}

bool vin_Image::containsNan() const {
  for (int32 i = 0; i < sizeE; ++i) {
    if (std::isnan(arrPtrE[i])) return true;
  }
  return false;
}

// ---------------------------------------------------------------- vin_ImageArr

ebs_Object& vin_ImageArr::operator=(const ebs_Object& objectA) {
  if (objectA.isKindOf(cid(imageArrIndex))) {
    if (const auto* arr = dynamic_cast<const vin_ImageArr*>(&objectA)) return *this = *arr;
  }
  if (const auto* collection = dynamic_cast<const ebs_ObjectCollection*>(&objectA)) {
    const int32 n = collection->size();
    // Built aside, so that an element that cannot be converted throws before this array changes.
    vin_ImageArr converted;
    converted.size(n);
    for (int32 i = 0; i < n; ++i) {
      const ebs_ObjectPtr element = collection->elementPtr(i);
      if (element) {
        converted[i] = *element;
      } else {
        // A null element becomes an empty image instead of being dropped, so later images keep
        // their index.
        converted[i].free();
      }
    }
    return *this = converted;
  }
  ebs_throwCannotConvert("vin_ImageArr", objectA, true);
}

bool vin_ImageArr::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(imageArrIndex));
}

const ebs_ClassId& vin_ImageArr::classId() const { return cid(imageArrIndex); }

vin_ImageArr& vin_ImageArr::operator=(const vin_ImageArr& arrA) {
  if (&arrA == this) return *this;
  size(arrA.sizeE);
  for (int32 i = 0; i < sizeE; ++i) arrPtrE[i] = arrA.arrPtrE[i];
  return *this;
}

esm_OutStream& vin_ImageArr::write(esm_OutStream& outA) const {
  vin_writeOpening(outA, *this);
  // Only the binary form stores a count; the text reader goes on to the closing brace instead.
  if (!vin_isAscii(outA)) outA.write(static_cast<int64>(sizeE));
  for (int32 i = 0; i < sizeE; ++i) {
    arrPtrE[i].write(outA);
    if (vin_isAscii(outA)) outA.put('\n');
  }
  vin_writeClosing(outA);
  return outA;
}

namespace {

// The smallest binary record of a tensor: class id, version, two sizes.
constexpr int64 minTensorRecordBytes = 6 + 4 + 8;

}  // namespace

esm_InStream& vin_ImageArr::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vin_ImageArr>(*this, [&]() -> esm_InStream& {
    vin_readOpening(inA, *this);
    if (vin_isAscii(inA)) {
      // Text entries are read as generic objects and then converted by the collection assignment,
      // so plain float images are accepted here as well.
      ebs_ObjectArr entries;
      inA.read("{");
      while (!inA.test("}")) entries.push().read(inA);
      *this = entries;
      return inA;
    }
    int64 n = 0;
    inA.read(n);
    // The count is stored in 64 bits and must be checked before it is narrowed: 4294967297 would
    // otherwise turn into 1.
    if (n < 0 || n > INT32_MAX) {
      inA.parseError("esm_InStream& vin_ImageArr::read( esm_InStream& inA ): invalid count %lli",
                     static_cast<long long>(n));
    }
    // Comes before the array is sized, because the count is taken from the stream. With at least
    // 18 bytes a record, 1000 images need 18000 bytes.
    ebs_checkCount(inA, static_cast<int32>(n), minTensorRecordBytes,
                   "esm_InStream& vin_ImageArr::read( esm_InStream& inA )");
    // Read into another array whose storage then changes places with this
    // one's, so that a record cut short leaves the array as it was.
    vin_ImageArr read;
    read.size(static_cast<int32>(n));
    for (int32 i = 0; i < read.sizeE; ++i) read.arrPtrE[i].read(inA);
    // The five members describe one block of storage and must move together, or an array would
    // release elements under the wrong size or ownership. The old elements go away with the local
    // array.
    std::swap(arrPtrE, read.arrPtrE);
    std::swap(sizeE, read.sizeE);
    std::swap(allocatedSizeE, read.allocatedSizeE);
    std::swap(exactAllocE, read.exactAllocE);
    std::swap(ownsMemoryE, read.ownsMemoryE);
    return inA;
  });
}

float vin_ImageArr::min() const {
  // Without this, an empty array would return the start value FLT_MAX as its minimum.
  if (sizeE == 0) return 0.0f;
  float value = FLT_MAX;
  for (int32 i = 0; i < sizeE; ++i) {
    const float m = arrPtrE[i].min();
    if (m < value) value = m;
  }
  return value;
}

float vin_ImageArr::max() const {
  if (sizeE == 0) return 0.0f;
  // Starts at -FLT_MAX, the lowest finite float, so that arrays with only negative values work;
  // FLT_MIN is a small positive number.
  float value = -FLT_MAX;
  for (int32 i = 0; i < sizeE; ++i) {
    const float m = arrPtrE[i].max();
    if (m > value) value = m;
  }
  return value;
}

bool vin_ImageArr::containsNan() const {
  for (int32 i = 0; i < sizeE; ++i) {
    if (arrPtrE[i].containsNan()) return true;
  }
  return false;
}
