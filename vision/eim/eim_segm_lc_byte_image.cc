/*
 * Holds a picture as a full-size luminance plane and a chrominance plane that may be coarser by a
 * power of two, and converts, cuts, rescales and stores the pair. log2SizeRatioE gives that power,
 * and the two offsets say how far inside its first chrominance cell the picture begins, so a
 * section can be cut without resampling. size derives the chrominance size from these three
 * values, so they have to be set before it is called. Pasting and halving need both planes at
 * equal size, which log2SizeRatio(0) brings about. Painting and image files go through an RGB
 * image.
 */
#include "vision/eim/eim_segm_lc_byte_image.h"

#include <algorithm>
#include <vector>

#include "vision/eim/eim_library.h"
#include "vision/eim/eim_pre_image.h"
#include "vision/eim/eim_rgb_byte_image.h"
#include "vision/ert/ert_numerics.h"

namespace {

// Records below 101 carry no ratio and no offsets; read then works the ratio out from the plane
// sizes.
constexpr int32 recordVersion = 101;
// Ratios above this would shift sizes out of int32.
constexpr int32 maxRatio = 30;

const ebs_ClassId& segmImageCid() { return eim_classIdArr[21]; }

template <class T>
ert_TmplPtr<T> newShared() {
  T* object = new T;
  object->unref();  // the pointer holds the only reference
  return ert_TmplPtr<T>(object);
}

// fA applied to each channel of the pixels: the byte itself, or u and v.
template <class F, class... P>
uint8 channelwise(F fA, uint8 aA, P... pA) {
  // Widening to int32 lets fA add up several bytes without wrapping. Its result is cast without a
  // clamp, so fA must return 0 to 255.
  return static_cast<uint8>(fA(int32{aA}, int32{pA}...));
}
template <class F, class... P>
ebs_UVByte channelwise(F fA, const ebs_UVByte& aA, const P&... pA) {
  return ebs_UVByte(static_cast<uint8>(fA(int32{aA.uE}, int32{pA.uE}...)),
                    static_cast<uint8>(fA(int32{aA.vE}, int32{pA.vE}...)));
}

ets_IntRect intersect(const ets_IntRect& aA, const ets_IntRect& bA) {
  ets_IntRect result;
  result.intersection(aA, bA);
  return result;
}

// (v >> r) plus one when cells are left over.
int32 cells(int64 valueA, int32 ratioA) {
  // Rounds up: 13 pixels at ratio 2 give 13 >> 2 = 3 whole cells, and since 3 << 2 is only 12 a
  // fourth is added. Zero pixels give zero cells.
  const int64 whole = valueA >> ratioA;
  return static_cast<int32>(whole + ((whole << ratioA) < valueA ? 1 : 0));
}

const char* const downYSignature =
    "eim_SegmLCByteImage::downsampleBy2( const eim_ByteImage&, eim_ByteImage&, const "
    "eim_YuvSampleType& )";
const char* const downUVSignature =
    "eim_SegmLCByteImage::downsampleBy2( const eim_UVByteImage&, eim_UVByteImage&, const "
    "eim_YuvSampleType& )";

// Halving of a plane; the output is ceil(w/2) x ceil(h/2).
template <class Image>
void halvePlane(const Image& srcA, Image& dstA, const eim_YuvSampleType& typeA,
                const char* signatureA) {
  using T = std::decay_t<decltype(*srcA.pixels())>;
  const int32 w = srcA.widthE, h = srcA.heightE;
  const int32 ow = (w + 1) / 2, oh = (h + 1) / 2;
  if (typeA == eim_YUV_CENTERED) {
    // The centred way writes dstA while it still reads srcA, so planes that share pixels are
    // refused.
    if (&srcA == &dstA || (srcA.pixels() != nullptr && srcA.pixels() == dstA.pixels())) {
      throw ert_Error("%s: dst and src image are identical", signatureA);
    }
    dstA.size(ow, oh);
    for (int32 j = 0; j < oh; ++j) {
      // At an odd width or height the last sample has no partner and the second index falls back
      // onto the first: with h = 5, j = 2 gives y0 = y1 = 4.
      const int32 y0 = 2 * j, y1 = std::min(2 * j + 1, h - 1);
      for (int32 i = 0; i < ow; ++i) {
        const int32 x0 = 2 * i, x1 = std::min(2 * i + 1, w - 1);
        const bool fullX = x1 != x0, fullY = y1 != y0;
        if (fullX && fullY) {
          dstA.pixel(i, j) = channelwise(
              [](int32 a, int32 b, int32 c, int32 d) { return (a + b + c + d) >> 2; },
              srcA.pixel(x0, y0), srcA.pixel(x1, y0), srcA.pixel(x0, y1), srcA.pixel(x1, y1));
        } else if (fullX || fullY) {
          // Only one direction has a partner here. The other pair of coordinates is equal, so (x1,
          // y1) is the right neighbour in the last row and the lower neighbour in the last column.
          dstA.pixel(i, j) = channelwise([](int32 a, int32 b) { return (a + b) >> 1; },
                                         srcA.pixel(x0, y0), srcA.pixel(x1, y1));
        } else {
          dstA.pixel(i, j) = srcA.pixel(x0, y0);
        }
      }
    }
    return;
  }
  if (typeA != eim_YUV_COSITED) throw ert_Error("%s: undefined UV sample type", signatureA);
  // [1 2 1]/4 about each odd sample; the last output keeps the last sample
  // (odd counts) or weighs the last pair 3:5 (even counts).
  const auto filter = [](int32 nA, int32 iA, const auto& atA) -> T {
    // For 5 samples, outputs 0 and 1 are centred on samples 1 and 3 and output 2 is sample 4. For
    // 6 samples, output 2 comes from the pair 4 and 5. The bound keeps 2 * iA + 2 inside the
    // plane.
    if (iA < (nA - 1) / 2) {
      return channelwise([](int32 a, int32 b, int32 c) { return (a + 2 * b + c) >> 2; },
                         atA(2 * iA), atA(2 * iA + 1), atA(2 * iA + 2));
    }
    if (nA % 2 == 1) return atA(nA - 1);
    // Equals (3a + 5b) / 8 up to truncation: 40 and 80 give (40 + 20 + 160 + 40) >> 2 = 65.
    return channelwise([](int32 a, int32 b) { return (a + (a >> 1) + 2 * b + (b >> 1)) >> 2; },
                       atA(nA - 2), atA(nA - 1));
  };
  // Rows are halved into this buffer first, and dstA is not touched until srcA has been read
  // completely. The cosited way can therefore run in place, which log2SizeRatio makes use of.
  std::vector<T> half(static_cast<size_t>(ow) * h);
  for (int32 y = 0; y < h; ++y) {
    for (int32 i = 0; i < ow; ++i) {
      half[static_cast<size_t>(y) * ow + i] =
          filter(w, i, [&](int32 x) { return srcA.pixel(x, y); });
    }
  }
  dstA.size(ow, oh);
  for (int32 j = 0; j < oh; ++j) {
    for (int32 i = 0; i < ow; ++i) {
      dstA.pixel(i, j) =
          filter(h, j, [&](int32 y) { return half[static_cast<size_t>(y) * ow + i]; });
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- construction and assignment

eim_SegmLCByteImage::eim_SegmLCByteImage()
    : yImagePtrE(newShared<eim_ByteImage>()), uvImagePtrE(newShared<eim_UVByteImage>()) {}

// The new image gets planes of its own before the assignment, which writes through the plane
// pointers and would otherwise have nothing to write to.
eim_SegmLCByteImage::eim_SegmLCByteImage(const eim_SegmLCByteImage& imageA)
    : ert_RefCounter(),
      eim_Image(imageA),
      yImagePtrE(newShared<eim_ByteImage>()),
      uvImagePtrE(newShared<eim_UVByteImage>()) {
  *this = imageA;
}

// Delegating to the default constructor makes sure that both planes exist when the assignment
// fills them.
eim_SegmLCByteImage::eim_SegmLCByteImage(const eim_Image& imageA) : eim_SegmLCByteImage() {
  *this = imageA;
}

eim_SegmLCByteImage& eim_SegmLCByteImage::operator=(const eim_SegmLCByteImage& imageA) {
  // Past this test the pixels go into the planes already held and the pointers stay, so planes
  // that were taken over by imagePtr are overwritten for their other holders too.
  if (&imageA == this) return *this;
  *yImagePtrE = static_cast<const eim_Image&>(*imageA.yImagePtrE);
  *uvImagePtrE = static_cast<const eim_Image&>(*imageA.uvImagePtrE);
  log2SizeRatioE = imageA.log2SizeRatioE;
  uvOffsetXE = imageA.uvOffsetXE;
  uvOffsetYE = imageA.uvOffsetYE;
  return *this;
}

const ebs_ClassId& eim_SegmLCByteImage::classId() const { return segmImageCid(); }

eim_Image& eim_SegmLCByteImage::operator=(const eim_Image& imageA) {
  if (&imageA == this) return *this;
  if (const auto* segm = imageA.isKindOf(segmImageCid())
                             ? dynamic_cast<const eim_SegmLCByteImage*>(&imageA)
                             : nullptr) {
    return *this = *segm;
  }
  if (const auto* grey = imageA.isKindOf(eim_classIdArr[5])
                             ? dynamic_cast<const eim_ByteImage*>(&imageA)
                             : nullptr) {
    // The ratio and offsets are cleared before size reads them, so the chrominance plane comes out
    // as large as the luminance plane.
    log2SizeRatioE = uvOffsetXE = uvOffsetYE = 0;
    size(grey->widthE, grey->heightE);
    *yImagePtrE = *grey;
    // 128 is the zero point of both chrominance bytes, which eim_yuvToRGB turns back into plain
    // grey.
    uvImagePtrE->fill(ebs_UVByte(128, 128));
    return *this;
  }
  if (const auto* rgb = imageA.isKindOf(eim_classIdArr[19])
                            ? dynamic_cast<const eim_RGBByteImage*>(&imageA)
                            : nullptr) {
    log2SizeRatioE = uvOffsetXE = uvOffsetYE = 0;
    size(rgb->widthE, rgb->heightE);
    // At ratio 0 the three rasters have the same dimensions, so one flat index addresses the same
    // position in each.
    for (int32 i = 0; i < rgb->sizeE; ++i) {
      yImagePtrE->arrPtrE[i] = eim_rgbToY(rgb->arrPtrE[i]);
      uvImagePtrE->arrPtrE[i] = eim_rgbToUV(rgb->arrPtrE[i]);
    }
    return *this;
  }
  throw ert_Error(
      "eim_Image& eim_SegmLCByteImage::operator=( const eim_Image& imageA ): attempt to copy an "
      "unhandled type '%s'",
      imageA.classId().name);
}

ebs_Object& eim_SegmLCByteImage::operator=(const ebs_Object& objectA) {
  if (objectA.isKindOf(eim_classIdArr[12])) {
    return *this = dynamic_cast<const eim_Image&>(objectA);
  }
  if (objectA.isKindOf(eim_classIdArr[31])) {
    // The source object fills this image itself; bitmaps, which the RGB image accepts at this
    // place, end in the error below.
    dynamic_cast<const eim_PreImage&>(objectA).getSegmLCByteImage(*this);
    return *this;
  }
  throw ert_Error("%s:\ncannot convert %s into %s",
                  "ebs_Object& eim_SegmLCByteImage::operator=( const ebs_Object& objectA )",
                  objectA.classId().name, classId().name);
}

bool eim_SegmLCByteImage::operator==(const eim_Image& imageA) const {
  if (!eim_Image::operator==(imageA)) return false;
  const auto* image = dynamic_cast<const eim_SegmLCByteImage*>(&imageA);
  // Compares the stored form, not the visible picture: the same colours held at another ratio or
  // offset are unequal.
  return image != nullptr && log2SizeRatioE == image->log2SizeRatioE &&
         uvOffsetXE == image->uvOffsetXE && uvOffsetYE == image->uvOffsetYE &&
         *yImagePtrE == static_cast<const eim_Image&>(*image->yImagePtrE) &&
         *uvImagePtrE == static_cast<const eim_Image&>(*image->uvImagePtrE);
}

// ---------------------------------------------------------------- sizes

void eim_SegmLCByteImage::free() {
  // New planes replace the old ones instead of emptying them, so a plane shared through imagePtr
  // keeps its pixels for its other holders.
  yImagePtrE = newShared<eim_ByteImage>();
  uvImagePtrE = newShared<eim_UVByteImage>();
  // log2SizeRatioE is kept, so a later size call lays out the chrominance at the same ratio as
  // before.
  uvOffsetXE = uvOffsetYE = 0;
}

bool eim_SegmLCByteImage::ownData() const {
  throw ert_NotImplementedError(
      "bool eim_SegmLCByteImage::ownData() const: not implemented, use yOwnData() or "
      "uvOwnData() instead");
}

int32 eim_SegmLCByteImage::allocatedSize() const {
  throw ert_NotImplementedError(
      "int32 eim_SegmLCByteImage::allocatedSize() const: not implemented, doesn't make much "
      "sense here");
}

int32 eim_SegmLCByteImage::uvWidthFor(int32 widthA) const {
  // The offset counts as part of the first cell: offset 3 and width 10 at ratio 2 span 13
  // positions and need 4 cells, where 10 alone would need 3. The sum is formed in 64 bits so that
  // it cannot overflow.
  return cells(static_cast<int64>(uvOffsetXE) + widthA, log2SizeRatioE);
}

int32 eim_SegmLCByteImage::uvHeightFor(int32 heightA) const {
  return cells(static_cast<int64>(uvOffsetYE) + heightA, log2SizeRatioE);
}

void eim_SegmLCByteImage::size(int32 widthA, int32 heightA) {
  // Uses the ratio and offsets as they stand: with ratio 1 and no offsets, 10 x 6 gives a 5 x 3
  // chrominance plane.
  yImagePtrE->size(widthA, heightA);
  uvImagePtrE->size(uvWidthFor(widthA), uvHeightFor(heightA));
}

void eim_SegmLCByteImage::sizePolicy(bool flagA) {
  yImagePtrE->sizePolicy(flagA);
  uvImagePtrE->sizePolicy(flagA);
}

void eim_SegmLCByteImage::mirrorX() {
  yImagePtrE->mirrorX();
  uvImagePtrE->mirrorX();
}

void eim_SegmLCByteImage::mirrorY() {
  yImagePtrE->mirrorY();
  uvImagePtrE->mirrorY();
}

// ---------------------------------------------------------------- planes and ratio

void eim_SegmLCByteImage::imagePtr(const ebs_ObjectPtr& yImagePtrA,
                                   const ebs_ObjectPtr& uvImagePtrA) {
  const char* const signature =
      "eim_SegmLCByteImage::imagePtr( const ebs_ObjectPtr&, const ebs_ObjectPtr& )";
  // All checks come before the first member is changed, so rejected planes leave this image as it
  // was.
  auto* y = yImagePtrA && yImagePtrA->isKindOf(eim_classIdArr[5])
                ? dynamic_cast<eim_ByteImage*>(yImagePtrA.get())
                : nullptr;
  if (y == nullptr) throw ert_Error("%s: yImagePtrA is 0 or invalid", signature);
  auto* uv = uvImagePtrA && uvImagePtrA->isKindOf(eim_classIdArr[26])
                 ? dynamic_cast<eim_UVByteImage*>(uvImagePtrA.get())
                 : nullptr;
  if (uv == nullptr) throw ert_Error("%s: uvImagePtrA is 0 or invalid", signature);
  // The ratio is searched on the widths: 160 against 640 doubles twice and gives 2. The heights
  // must then fit the same ratio exactly, so a plane with a partly filled last cell is refused. A
  // chrominance width of 0 under a wider luminance plane runs past maxRatio and is refused as
  // well.
  int32 k = 0;
  while (k <= maxRatio && (static_cast<int64>(uv->widthE) << k) < y->widthE) ++k;
  if (k > maxRatio || (static_cast<int64>(uv->widthE) << k) != y->widthE ||
      (static_cast<int64>(uv->heightE) << k) != y->heightE) {
    throw ert_Error("%s: failed to determine a consistent log2SizeRatio", signature);
  }
  log2SizeRatioE = k;
  uvOffsetXE = uvOffsetYE = 0;
  // The caller's planes are taken over by pointer and not copied, so later changes to them show in
  // this image.
  yImagePtrE = y;
  uvImagePtrE = uv;
}

void eim_SegmLCByteImage::determineLog2SizeRatio() {
  const int32 yW = yImagePtrE->widthE, yH = yImagePtrE->heightE;
  const int32 uvW = uvImagePtrE->widthE, uvH = uvImagePtrE->heightE;
  // An empty chrominance plane can never cover luminance pixels, whatever the ratio, so this is
  // sorted out before the search.
  if ((uvW <= 0 && yW != 0) || (uvH <= 0 && yH != 0)) {
    throw ert_Error(
        "void eim_SegmLCByteImage::determineLog2SizeRatio(): Y image size %dx%d / UV image size "
        "%dx%d is inconsistent",
        yW, yH, uvW, uvH);
  }
  const auto smallest = [](int64 needA, int64 cellsA) {
    // Finds the smallest ratio at which the cells cover the picture: 13 pixels over 4 cells try 4,
    // 8 and 16 and stop at 2. The search ends at maxRatio even if that is not enough.
    int32 k = 0;
    while (k < maxRatio && (cellsA << k) < needA) ++k;
    return k;
  };
  // One ratio serves both directions, so the larger need decides.
  log2SizeRatioE = std::max(smallest(static_cast<int64>(yW) + uvOffsetXE, uvW),
                            smallest(static_cast<int64>(yH) + uvOffsetYE, uvH));
}

void eim_SegmLCByteImage::downsampleBy2(const eim_ByteImage& srcA, eim_ByteImage& dstA,
                                        const eim_YuvSampleType& typeA) {
  halvePlane(srcA, dstA, typeA, downYSignature);
}

void eim_SegmLCByteImage::downsampleBy2(const eim_UVByteImage& srcA, eim_UVByteImage& dstA,
                                        const eim_YuvSampleType& typeA) {
  halvePlane(srcA, dstA, typeA, downUVSignature);
}

void eim_SegmLCByteImage::upsampleBy2(const eim_UVByteImage& srcA, eim_UVByteImage& dstA,
                                      const eim_YuvSampleType& typeA) {
  const char* const signature =
      "eim_SegmLCByteImage::upsampleBy2( const eim_UVByteImage&, eim_UVByteImage&, const "
      "eim_YuvSampleType& )";
  const int32 w = srcA.widthE, h = srcA.heightE;
  if (typeA == eim_YUV_CENTERED) {
    if (&srcA == &dstA || (srcA.pixels() != nullptr && srcA.pixels() == dstA.pixels())) {
      throw ert_Error("%s: dst and src image are identical", signature);
    }
    dstA.size(2 * w, 2 * h);
    for (int32 y = 0; y < 2 * h; ++y) {
      // Each sample is repeated over a 2 x 2 block, with no interpolation.
      for (int32 x = 0; x < 2 * w; ++x) dstA.pixel(x, y) = srcA.pixel(x / 2, y / 2);
    }
    return;
  }
  if (typeA != eim_YUV_COSITED) throw ert_Error("%s: undefined UV sample type", signature);
  // Sample k lands on 2k + 1; the positions between are averaged and the
  // first repeats sample 0.
  const auto doubled = [](int32 iA, const auto& atA) {
    // Three samples s0, s1, s2 become s0, s0, mean(s0, s1), s1, mean(s1, s2), s2. The last
    // position is odd, so no sample beyond the end is asked for.
    if (iA <= 1) return atA(0);
    if (iA % 2 == 1) return atA(iA / 2);
    return channelwise([](int32 a, int32 b) { return (a + b) >> 1; }, atA(iA / 2 - 1), atA(iA / 2));
  };
  // Columns are doubled into this buffer before dstA is resized, so here srcA and dstA may be the
  // same plane.
  std::vector<ebs_UVByte> tall(static_cast<size_t>(w) * 2 * h);
  for (int32 y = 0; y < 2 * h; ++y) {
    for (int32 x = 0; x < w; ++x) {
      tall[static_cast<size_t>(y) * w + x] = doubled(y, [&](int32 k) { return srcA.pixel(x, k); });
    }
  }
  dstA.size(2 * w, 2 * h);
  for (int32 y = 0; y < 2 * h; ++y) {
    for (int32 x = 0; x < 2 * w; ++x) {
      dstA.pixel(x, y) = doubled(x, [&](int32 k) { return tall[static_cast<size_t>(y) * w + k]; });
    }
  }
}

void eim_SegmLCByteImage::log2SizeRatio(int32 newA, const eim_YuvSampleType& typeA) {
  if (newA < 0 || newA > maxRatio) {
    throw ert_Error("eim_SegmLCByteImage::log2SizeRatio( int32 ): log2( size ratio ) must be >= 0");
  }
  // There is no chrominance to resample, so the ratio is only noted for the next size call.
  if (yImagePtrE->size() == 0 || uvImagePtrE->size() == 0) {
    log2SizeRatioE = newA;
    return;
  }
  // The starting ratio is taken afresh from the plane sizes instead of trusting the stored value;
  // inconsistent planes throw here.
  determineLog2SizeRatio();
  const int32 cur = log2SizeRatioE;
  if (newA == cur) return;
  // Set before the resampling, since uvWidthFor and uvHeightFor below must already count in cells
  // of the new ratio.
  log2SizeRatioE = newA;
  eim_UVByteImage& uv = *uvImagePtrE;
  const int32 yW = yImagePtrE->widthE, yH = yImagePtrE->heightE;
  // True when the cells cover the picture exactly, with no offset and no partly filled last cell.
  // Only then can the doubled plane be kept as it is, without cropping.
  const bool aligned = uvOffsetXE == 0 && uvOffsetYE == 0 &&
                       (static_cast<int64>(uv.widthE) << cur) == yW &&
                       (static_cast<int64>(uv.heightE) << cur) == yH;
  // d steps from uv back into uv: the first and last with typeA, those
  // between centred.
  const auto steps = [&](int32 dA, auto stepA) {
    if (dA == 1) {
      if (typeA == eim_YUV_CENTERED) {
        // The centred steps refuse to run in place, so a single one reads from a copy; the cosited
        // steps buffer their input and need none.
        const eim_UVByteImage source(uv);
        stepA(source, uv, typeA);
      } else {
        stepA(uv, uv, typeA);
      }
      return;
    }
    // With dA = 3 the chain is uv to temps[0], temps[0] to temps[1], temps[1] to uv. No step reads
    // and writes the same plane, so these need no further copies. dA is at least 2 here.
    std::vector<eim_UVByteImage> temps(static_cast<size_t>(dA - 1));
    stepA(uv, temps[0], typeA);
    for (int32 i = 1; i < dA - 1; ++i) stepA(temps[i - 1], temps[i], eim_YUV_CENTERED);
    stepA(temps[dA - 2], uv, typeA);
  };
  if (newA < cur) {
    const int32 d = cur - newA;
    const int64 targetW = static_cast<int64>(uv.widthE) << d;
    const int64 targetH = static_cast<int64>(uv.heightE) << d;
    if (aligned) {
      if (d == 1 && typeA != eim_YUV_CENTERED && typeA != eim_YUV_COSITED) {
        throw ert_Error(
            "eim_SegmLCByteImage::log2SizeRatio( int32, const eim_YuvSampleType& ): undefined UV "
            "sample type");
      }
      steps(d, upsampleBy2);
    } else {
      eim_UVByteImage finer(uv);
      for (int32 i = 0; i < d; ++i) {
        // Each doubling reads from a copy, because upsampleBy2 refuses identical planes for the
        // centred type.
        const eim_UVByteImage coarser(finer);
        upsampleBy2(coarser, finer, typeA);
      }
      if (finer.widthE != targetW || finer.heightE != targetH) {
        throw ert_Error(
            "eim_SegmLCByteImage::log2SizeRatio( int32 ): upsampled uv image size %dx%d is "
            "different from %dx%d : something is wrong ",
            finer.widthE, finer.heightE, static_cast<int32>(targetW), static_cast<int32>(targetH));
      }
      // The old offset is split into whole finer cells, which are cropped away, and a rest. Offset
      // 3 going from ratio 2 to 1 gives cell 1 and offset 1. The cells must be taken before the
      // offsets are masked.
      const int32 cellX = uvOffsetXE >> newA, cellY = uvOffsetYE >> newA;
      uvOffsetXE &= (1 << newA) - 1;
      uvOffsetYE &= (1 << newA) - 1;
      // Needs the new ratio and the masked offsets. In the same example a width of 10 had 4 cells,
      // doubled to 8; now 1 + 10 positions need 6, which are cells 1 to 6 of the 8.
      uv.size(uvWidthFor(yW), uvHeightFor(yH));
      uv.copy(0, 0, finer, ets_IntRect(cellX, cellY, cellX + uv.widthE, cellY + uv.heightE));
      return;
    }
    if (uv.widthE != targetW || uv.heightE != targetH) {
      throw ert_Error(
          "eim_SegmLCByteImage::log2SizeRatio( int32 ): upsampled uv image size %dx%d is "
          "different from %dx%d : something is wrong ",
          uv.widthE, uv.heightE, static_cast<int32>(targetW), static_cast<int32>(targetH));
    }
    return;
  }
  // A lambda is used because downsampleBy2 is overloaded and its bare name would not let the type
  // of stepA be deduced.
  steps(newA - cur, [](const eim_UVByteImage& srcA, eim_UVByteImage& dstA,
                       const eim_YuvSampleType& t) { halvePlane(srcA, dstA, t, downUVSignature); });
  // Repeated rounding up agrees with rounding up once: a width of 13 goes to 7 and 4, and 13
  // positions at ratio 2 also need 4 cells.
  if (uv.widthE != uvWidthFor(yW) || uv.heightE != uvHeightFor(yH)) {
    throw ert_Error(
        "eim_SegmLCByteImage::log2SizeRatio( int32 ): downsampled uv image size %dx%d is "
        "different from %dx%d : something is wrong ",
        uv.widthE, uv.heightE, uvWidthFor(yW), uvHeightFor(yH));
  }
}

void eim_SegmLCByteImage::downsampleBy2(const eim_SegmLCByteImage& srcA,
                                        const eim_YuvSampleType& typeA) {
  // Without offsets the cell grid starts at the picture's corner, so each plane can be halved by
  // itself and the ratio between them stays the same.
  if (srcA.uvOffsetXE == 0 && srcA.uvOffsetYE == 0) {
    log2SizeRatioE = srcA.log2SizeRatioE;
    uvOffsetXE = uvOffsetYE = 0;
    downsampleBy2(*srcA.yImagePtrE, *yImagePtrE, typeA);
    downsampleBy2(*srcA.uvImagePtrE, *uvImagePtrE, typeA);
    return;
  }
  // The chrominance goes through full resolution.
  eim_SegmLCByteImage full(srcA);
  full.log2SizeRatio(0, eim_YUV_CENTERED);
  eim_ByteImage y;
  downsampleBy2(*srcA.yImagePtrE, y, typeA);
  eim_UVByteImage uv;
  downsampleBy2(*full.uvImagePtrE, uv, typeA);
  *yImagePtrE = y;
  *uvImagePtrE = static_cast<const eim_Image&>(uv);
  // Both planes now have the same size, which is what ratio 0 states. The call below brings the
  // chrominance back to the source's ratio, and the result starts on a cell boundary even though
  // the source did not.
  log2SizeRatioE = uvOffsetXE = uvOffsetYE = 0;
  log2SizeRatio(srcA.log2SizeRatioE, eim_YUV_CENTERED);
}

// ---------------------------------------------------------------- section copies

void eim_SegmLCByteImage::copy(const eim_Image& imageA, const ets_IntRect& rectA) {
  const char* const signature = "eim_SegmLCByteImage::copy( const eim_Image&, const ets_IntRect& )";
  // size below would overwrite the pixels that are still to be read.
  if (&imageA == this) throw ert_Error("%s: destination and source is the same image", signature);
  eim_checkSection(rectA, signature);
  const ets_IntRect s = intersect(rectA, imageA.rect());
  log2SizeRatioE = uvOffsetXE = uvOffsetYE = 0;
  const auto* segm =
      imageA.isKindOf(segmImageCid()) ? dynamic_cast<const eim_SegmLCByteImage*>(&imageA) : nullptr;
  const int32 w = std::max(s.vecMax.x - s.vecMin.x, 0), h = std::max(s.vecMax.y - s.vecMin.y, 0);
  if (segm != nullptr && segm->log2SizeRatioE > 0) {
    const int32 r = segm->log2SizeRatioE;
    const eim_UVByteImage& sourceUV = *segm->uvImagePtrE;
    // The cells are addressed through the ratio and offsets, so the source's planes have to agree
    // before any cell is looked up.
    if (sourceUV.widthE != segm->uvWidthFor(segm->width()) ||
        sourceUV.heightE != segm->uvHeightFor(segm->height())) {
      throw ert_Error(
          "%s: size of uvImage is not consistent with size of yImage: %dx%d versus %dx%d",
          signature, sourceUV.widthE, sourceUV.heightE, segm->width(), segm->height());
    }
    log2SizeRatioE = r;
    // The section's start is counted from the corner of the source's first cell: offset 1 and
    // start 6 at ratio 2 give position 7, which is cell 1 with offset 3. Chrominance cells are
    // thus copied whole, with no resampling.
    uvOffsetXE = (segm->uvOffsetXE + s.vecMin.x) & ((1 << r) - 1);
    uvOffsetYE = (segm->uvOffsetYE + s.vecMin.y) & ((1 << r) - 1);
    // Comes after the ratio and offsets, from which it sizes the chrominance plane; the copy of
    // that plane below takes its extent from the result.
    size(w, h);
    if (w > 0 && h > 0) yImagePtrE->copy(0, 0, *segm->yImagePtrE, s);
    const int32 cx = (segm->uvOffsetXE + s.vecMin.x) >> r;
    const int32 cy = (segm->uvOffsetYE + s.vecMin.y) >> r;
    uvImagePtrE->copy(0, 0, sourceUV,
                      ets_IntRect(cx, cy, cx + uvImagePtrE->widthE, cy + uvImagePtrE->heightE));
    return;
  }
  size(w, h);
  copy(0, 0, imageA, rectA, eim_YUV_CENTERED);
}

void eim_SegmLCByteImage::checkUnsampled(const char* signatureA) const {
  // Pasting addresses both planes with the same coordinates, which needs ratio 0 and, checked
  // next, equal plane sizes.
  if (log2SizeRatioE != 0) {
    throw ert_Error("eim_SegmLCByteImage::%s log2SizeRatioE != 0, do 'log2SizeRatio( 0 )' first!",
                    signatureA);
  }
  if (uvImagePtrE->widthE != yImagePtrE->widthE || uvImagePtrE->heightE != yImagePtrE->heightE) {
    throw ert_Error(
        "eim_SegmLCByteImage::%s uvImage has different size than yImage: %dx%d versus "
        "%dx%d",
        signatureA, uvImagePtrE->widthE, uvImagePtrE->heightE, yImagePtrE->widthE,
        yImagePtrE->heightE);
  }
}

void eim_SegmLCByteImage::checkUnshifted(const char* signatureA) const {
  // Demanded by the halving steps, which treat the two planes alike and keep no account of cells.
  if (log2SizeRatioE != 0 || uvOffsetXE != 0 || uvOffsetYE != 0) {
    throw ert_Error("%s: uvOffsets and logSizeRatio must be zero\n", signatureA);
  }
}

void eim_SegmLCByteImage::copy(int32 xA, int32 yA, const eim_Image& imageA,
                               const ets_IntRect& rectA, const eim_YuvSampleType& typeA) {
  const char* const signature =
      "copy( int32, int32, const eim_Image&, const ets_IntRect&, const eim_YuvSampleType& ): ";
  // An empty source is accepted silently, before the other conditions are checked.
  if (imageA.size() == 0) return;
  if (&imageA == this) {
    throw ert_Error("eim_SegmLCByteImage::%s destination and source is the same image", signature);
  }
  checkUnsampled(signature);
  eim_checkSection(rectA,
                   "eim_SegmLCByteImage::copy( int32, int32, const eim_Image&, const "
                   "ets_IntRect&, const eim_YuvSampleType& )");
  // The source section, narrowed to what lands inside this image.
  const int32 dx = rectA.vecMin.x - xA, dy = rectA.vecMin.y - yA;
  // The target rectangle is clipped to this image and then moved back into source coordinates.
  // Section 10 to 30 pasted at 95 into a width of 100 has dx = -85, is clipped to 95 to 100 and
  // reads source columns 10 to 15.
  const ets_IntRect target = intersect(ets_IntRect(xA, yA, xA + rectA.vecMax.x - rectA.vecMin.x,
                                                   yA + rectA.vecMax.y - rectA.vecMin.y),
                                       rect());
  const ets_IntRect s = intersect(intersect(rectA, imageA.rect()),
                                  ets_IntRect(target.vecMin.x + dx, target.vecMin.y + dy,
                                              target.vecMax.x + dx, target.vecMax.y + dy));
  if (s.vecMax.x <= s.vecMin.x || s.vecMax.y <= s.vecMin.y) {
    throw ert_Error("eim_SegmLCByteImage::%s no section shared by destination and source rectangle",
                    signature);
  }
  // Taken from the clipped section, because clipping can move its start; subtracting dx turns it
  // back into a position in this image.
  const int32 x0 = s.vecMin.x - dx, y0 = s.vecMin.y - dy;
  const int32 w = s.vecMax.x - s.vecMin.x, h = s.vecMax.y - s.vecMin.y;
  if (const auto* grey = imageA.isKindOf(eim_classIdArr[5])
                             ? dynamic_cast<const eim_ByteImage*>(&imageA)
                             : nullptr) {
    yImagePtrE->copy(x0, y0, *grey, s);
    // The old chrominance under the pasted grey has to be neutralised, or the former colours would
    // show through.
    for (int32 y = y0; y < y0 + h; ++y) {
      std::fill(&uvImagePtrE->pixel(x0, y), &uvImagePtrE->pixel(x0, y) + w, ebs_UVByte(128, 128));
    }
    return;
  }
  if (const auto* rgb = imageA.isKindOf(eim_classIdArr[19])
                            ? dynamic_cast<const eim_RGBByteImage*>(&imageA)
                            : nullptr) {
    for (int32 j = 0; j < h; ++j) {
      for (int32 i = 0; i < w; ++i) {
        const ebs_RGBByte& p = rgb->pixel(s.vecMin.x + i, s.vecMin.y + j);
        yImagePtrE->pixel(x0 + i, y0 + j) = eim_rgbToY(p);
        uvImagePtrE->pixel(x0 + i, y0 + j) = eim_rgbToUV(p);
      }
    }
    return;
  }
  if (const auto* segm = imageA.isKindOf(segmImageCid())
                             ? dynamic_cast<const eim_SegmLCByteImage*>(&imageA)
                             : nullptr) {
    if (segm->log2SizeRatioE != 0) {
      // The section is cut out first, with its ratio and offsets, so only that part is brought to
      // full resolution. The copy called next sees ratio 0 and does not come back into this
      // branch.
      eim_SegmLCByteImage full;
      full.copy(*segm, s);
      full.log2SizeRatio(0, typeA);
      copy(x0, y0, full, full.rect(), typeA);
      return;
    }
    // A ratio of 0 does not by itself prove that the source's planes have the same size.
    segm->checkUnsampled(signature);
    yImagePtrE->copy(x0, y0, *segm->yImagePtrE, s);
    uvImagePtrE->copy(x0, y0, *segm->uvImagePtrE, s);
    return;
  }
  throw ert_Error("eim_SegmLCByteImage::%s instance of imageA '%s' is not handled", signature,
                  imageA.classId().name);
}

// ---------------------------------------------------------------- rescale

void eim_SegmLCByteImage::sampleWidthDownBy2(const eim_SegmLCByteImage& srcA,
                                             eim_SegmLCByteImage& dstA) {
  const char* const signature =
      "eim_SegmLCByteImage::sampleWidthDownBy2( const eim_SegmLCByteImage&, "
      "eim_SegmLCByteImage& )";
  srcA.checkUnshifted(signature);
  // The halved planes are equally large again, so the target must state ratio 0 and no offsets,
  // whatever it held before.
  dstA.log2SizeRatioE = dstA.uvOffsetXE = dstA.uvOffsetYE = 0;
  // Rounds halves up, unlike the truncating means of halvePlane: 10 and 11 give 11 here and 10
  // there.
  const auto mean = [](const auto& a, const auto& b) {
    return channelwise([](int32 p, int32 q) { return (p + q + 1) >> 1; }, a, b);
  };
  eim_TmplImage<uint8>::halvePixels(*srcA.yImagePtrE, *dstA.yImagePtrE, true, "eim_ByteImage",
                                    mean);
  eim_TmplImage<ebs_UVByte>::halvePixels(*srcA.uvImagePtrE, *dstA.uvImagePtrE, true,
                                         "eim_UVByteImage", mean);
}

void eim_SegmLCByteImage::sampleHeightDownBy2(const eim_SegmLCByteImage& srcA,
                                              eim_SegmLCByteImage& dstA) {
  const char* const signature =
      "eim_SegmLCByteImage::sampleHeightDownBy2( const eim_SegmLCByteImage&, "
      "eim_SegmLCByteImage& )";
  srcA.checkUnshifted(signature);
  dstA.log2SizeRatioE = dstA.uvOffsetXE = dstA.uvOffsetYE = 0;
  const auto mean = [](const auto& a, const auto& b) {
    return channelwise([](int32 p, int32 q) { return (p + q + 1) >> 1; }, a, b);
  };
  // The flag false picks the rows; otherwise the steps are those of sampleWidthDownBy2.
  eim_TmplImage<uint8>::halvePixels(*srcA.yImagePtrE, *dstA.yImagePtrE, false, "eim_ByteImage",
                                    mean);
  eim_TmplImage<ebs_UVByte>::halvePixels(*srcA.uvImagePtrE, *dstA.uvImagePtrE, false,
                                         "eim_UVByteImage", mean);
}

namespace {

// Halves workA's width (heightA false) or height while it is at least twice
// targetA and at least 2, alternating with imageA; the result ends in workA.
template <class Step>
int32 halveRepeatedly(eim_SegmLCByteImage& imageA, eim_SegmLCByteImage& workA, int32 targetA,
                      bool horizontalA, Step stepA) {
  // The two images swap the roles of source and target at each step, so the first step already
  // overwrites the pixels of imageA.
  eim_SegmLCByteImage* from = &workA;
  int32 dropped = 0, scale = 1;
  // Formed in 64 bits so that doubling a large target cannot overflow. The floor of 2 ends the
  // loop at size 1 when the target is 0.
  const int64 least = std::max<int64>(2 * static_cast<int64>(targetA), 2);
  while ((horizontalA ? from->width() : from->height()) >= least) {
    eim_SegmLCByteImage* to = from == &workA ? &imageA : &workA;
    // An odd size loses its last line, which stands for scale lines of the original. From 23 to a
    // target of 5: 23 drops 1, 11 drops 2, and 5 stays. That makes 3 in all, and 20 = 5 * 4 lines
    // are represented.
    dropped += ((horizontalA ? from->width() : from->height()) & 1) * scale;
    stepA(*from, *to);
    scale *= 2;
    from = to;
  }
  // After an odd number of steps the result lies in imageA and is copied over, since callers go on
  // with workA.
  if (from == &imageA) workA = imageA;
  return dropped;
}

eim_SegmLCByteImage& workOf(eim_ImagePtr& workA) {
  if (!workA || workA->type() != eim_SEGM_LC_BYTE_IMAGE) workA.create(eim_SEGM_LC_BYTE_IMAGE);
  return dynamic_cast<eim_SegmLCByteImage&>(*workA);
}

}  // namespace

// Works on the picture that the caller has already put into workImageE and leaves the result
// there; this image serves as the second buffer and loses its pixels once a step runs. Returns how
// many columns at the right edge are no longer represented.
int32 eim_SegmLCByteImage::sampleWidthDown(int32 widthA) {
  checkUnshifted("eim_SegmLCByteImage::sampleWidthDown( int32 )");
  return halveRepeatedly(*this, workOf(workImageE), widthA, true, sampleWidthDownBy2);
}

int32 eim_SegmLCByteImage::sampleHeightDown(int32 heightA) {
  checkUnshifted("eim_SegmLCByteImage::sampleHeightDown( int32 )");
  return halveRepeatedly(*this, workOf(workImageE), heightA, false, sampleHeightDownBy2);
}

ets_IntRect eim_SegmLCByteImage::rescale(const eim_Image& imageA, const ets_IntRect& rectA,
                                         int32 widthA, int32 heightA) {
  const char* const signature =
      "eim_SegmLCByteImage::rescale( const eim_Image&, const ets_IntRect&, int32, int32 )";
  if (imageA.type() != eim_SEGM_LC_BYTE_IMAGE ||
      dynamic_cast<const eim_SegmLCByteImage*>(&imageA) == nullptr) {
    throw ert_Error("%s: only color image types are supported", signature);
  }
  eim_checkSection(rectA, signature);
  eim_checkTargetSize(widthA, heightA, signature);
  // Cleared for sampleWidthDown and sampleHeightDown, which throw if this image has a ratio or
  // offsets, and for size, which then makes both planes equally large.
  log2SizeRatioE = uvOffsetXE = uvOffsetYE = 0;
  if (rectA.isEmpty() || widthA == 0 || heightA == 0) {
    size(0, 0);
    return rectA;
  }
  eim_SegmLCByteImage& work = workOf(workImageE);
  work.copy(imageA, rectA);
  // Subsampled frames are resampled at full chrominance resolution.
  if (work.log2SizeRatioE != 0) work.log2SizeRatio(0, eim_YUV_CENTERED);
  ets_IntRect represented = rectA;
  // Halving stops below twice the target, so the interpolation that follows shrinks by less than 2
  // and its neighbouring samples skip no columns: 700 to 100 goes over 350 to 175. The dropped
  // columns are taken off the right edge of the returned rectangle.
  if (widthA < rectA.vecMax.x - rectA.vecMin.x) represented.vecMax.x -= sampleWidthDown(widthA);
  if (heightA < rectA.vecMax.y - rectA.vecMin.y) represented.vecMax.y -= sampleHeightDown(heightA);
  if (work.width() == widthA && work.height() == heightA) {
    *this = work;
    return represented;
  }
  size(widthA, heightA);
  const eim_ByteImage& wy = *work.yImagePtrE;
  const eim_UVByteImage& wuv = *work.uvImagePtrE;
  // The first digit is the row and the second the column, so p01 is the right neighbour of p00.
  // All four weights are applied in float and the value is truncated once, at the end.
  const auto lerp = [](int32 p00, int32 p01, int32 p10, int32 p11, float fx, float fy) {
    const float v = (static_cast<float>(p00) * (1 - fx) + static_cast<float>(p01) * fx) * (1 - fy) +
                    (static_cast<float>(p10) * (1 - fx) + static_cast<float>(p11) * fx) * fy;
    return ert_clampToByte(ert_truncSat<int32>(v));
  };
  // The luminance plane drives the sampling for both. The positions fit the chrominance too,
  // because both images are at ratio 0 here and their planes match in size.
  yImagePtrE->resample(
      wy, [&](int32 x, int32 y, int32 i0, int32 i1, float fx, int32 k0, int32 k1, float fy) {
        yImagePtrE->pixel(x, y) =
            lerp(wy.pixel(i0, k0), wy.pixel(i1, k0), wy.pixel(i0, k1), wy.pixel(i1, k1), fx, fy);
        const ebs_UVByte &p00 = wuv.pixel(i0, k0), &p01 = wuv.pixel(i1, k0);
        const ebs_UVByte &p10 = wuv.pixel(i0, k1), &p11 = wuv.pixel(i1, k1);
        uvImagePtrE->pixel(x, y) = ebs_UVByte(lerp(p00.uE, p01.uE, p10.uE, p11.uE, fx, fy),
                                              lerp(p00.vE, p01.vE, p10.vE, p11.vE, fx, fy));
      });
  return represented;
}

// ---------------------------------------------------------------- painting and records

void eim_SegmLCByteImage::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const {
  const eim_RGBByteImage rgb(*this);
  rgb.paint(graphicsA, xA, yA);
}

void eim_SegmLCByteImage::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                                int32 heightA) const {
  // The conversion to RGB comes first and the scaling is done on the RGB pixels.
  const eim_RGBByteImage rgb(*this);
  rgb.paint(graphicsA, xA, yA, widthA, heightA);
}

namespace {

bool isImageFile(esm_IOType ioTypeA) { return ioTypeA >= esm_IO_TIFF && ioTypeA <= esm_IO_PNG; }

}  // namespace

esm_OutStream& eim_SegmLCByteImage::write(esm_OutStream& outA) const {
  // An image file keeps only RGB pixels, so the ratio and offsets are lost: read assigns from an
  // RGB image and ends at ratio 0.
  if (isImageFile(outA.ioTypeE)) return eim_RGBByteImage(*this).write(outA);
  ebs_Object::write(outA);
  eim_writeRecordVersion(outA, recordVersion);
  const bool ascii = outA.ioTypeE == esm_IO_ASCII;
  // The labels are written for the text form alone, and read expects the same words in the same
  // places, so both have to be changed together.
  if (ascii) outA.write("luminance image (y):\n");
  yImagePtrE->write(outA);
  if (ascii) {
    outA.write("log2SizeRatio = ").write(log2SizeRatioE).put('\n');
    outA.write("uvOffsetX = ").write(uvOffsetXE).put('\n');
    outA.write("uvOffsetY = ").write(uvOffsetYE).put('\n');
    outA.write("chrominance image (uv):\n");
  } else {
    outA.write(log2SizeRatioE).write(uvOffsetXE).write(uvOffsetYE);
  }
  uvImagePtrE->write(outA);
  return outA;
}

esm_InStream& eim_SegmLCByteImage::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<eim_SegmLCByteImage>(*this, [&]() -> esm_InStream& {
    const char* const signature = "esm_InStream& eim_SegmLCByteImage::read( esm_InStream& inA )";
    if (isImageFile(inA.ioTypeE)) {
      eim_RGBByteImage rgb;
      rgb.read(inA);
      *this = rgb;
      return inA;
    }
    ebs_Object::read(inA);
    const int32 version = eim_readRecordVersion(inA, recordVersion, classId());
    const bool ascii = inA.ioTypeE == esm_IO_ASCII;
    if (ascii) inA.read("luminance image (y):");
    yImagePtrE->read(inA);
    // Kept in locals until they are checked and both planes are read. For a record below 101 they
    // stay 0.
    int32 ratio = 0, offsetX = 0, offsetY = 0;
    if (version >= 101) {
      if (ascii) inA.read("log2SizeRatio =");
      inA.read(ratio);
      if (ascii) inA.read("uvOffsetX =");
      inA.read(offsetX);
      if (ascii) inA.read("uvOffsetY =");
      inA.read(offsetY);
      // An offset must lie inside one cell, so at ratio 2 it is 0 to 3. The ratio is tested first,
      // which keeps the shifts within int32.
      if (ratio < 0 || ratio > maxRatio || offsetX < 0 || offsetX >= (1 << ratio) || offsetY < 0 ||
          offsetY >= (1 << ratio)) {
        inA.parseError("%s: invalid ratio %i or offsets %i, %i", signature, ratio, offsetX,
                       offsetY);
      }
    }
    if (ascii) inA.read("chrominance image (uv):");
    uvImagePtrE->read(inA);
    log2SizeRatioE = ratio;
    uvOffsetXE = offsetX;
    uvOffsetYE = offsetY;
    // Uses the planes just read and the offsets set above, so it can only run after both.
    if (version < 101) determineLog2SizeRatio();
    // Every later use indexes the chrominance through the ratio and offsets.
    if (uvImagePtrE->widthE != uvWidthFor(width()) ||
        uvImagePtrE->heightE != uvHeightFor(height())) {
      inA.parseError("%s: a chrominance plane of %i x %i does not fit a luminance plane of %i x %i",
                     signature, uvImagePtrE->widthE, uvImagePtrE->heightE, width(), height());
    }
    return inA;
  });
}

// ---------------------------------------------------------------- the RGB image's conversion

void eim_assignRGB(eim_RGBByteImage& imageA, const eim_SegmLCByteImage& sourceA) {
  const int32 w = sourceA.width(), h = sourceA.height(), s = sourceA.log2SizeRatio();
  const eim_ByteImage& y = sourceA.yImage();
  const eim_UVByteImage& uv = sourceA.uvImage();
  // When the cells fit the picture exactly, the chrominance can be looked up by shifting the
  // coordinates, with no resampled copy.
  const bool aligned = sourceA.uvOffsetX() == 0 && sourceA.uvOffsetY() == 0 &&
                       (static_cast<int64>(uv.widthE) << s) == w &&
                       (static_cast<int64>(uv.heightE) << s) == h;
  if (aligned) {
    imageA.size(w, h);
    for (int32 row = 0; row < h; ++row) {
      // Row pointers by offset: an image without columns has no pixel to refer to.
      const uint8* luma = y.pixels() + static_cast<int64>(row) * y.widthE;
      // At s = 2, rows 0 to 3 read chrominance row 0, and in the same way columns 0 to 3 read its
      // first sample.
      const ebs_UVByte* chroma = uv.pixels() + static_cast<int64>(row >> s) * uv.widthE;
      ebs_RGBByte* out = imageA.pixels() + static_cast<int64>(row) * w;
      for (int32 x = 0; x < w; ++x) out[x] = eim_yuvToRGB(luma[x], chroma[x >> s]);
    }
    return;
  }
  // sourceA must stay unchanged, so a copy is brought to ratio 0. That also takes the offsets into
  // account, after which one flat index fits both planes and the RGB raster.
  eim_SegmLCByteImage full(sourceA);
  full.log2SizeRatio(0, eim_YUV_CENTERED);
  imageA.size(w, h);
  for (int32 i = 0; i < imageA.sizeE; ++i) {
    imageA.arrPtrE[i] = eim_yuvToRGB(full.yImage().arrPtrE[i], full.uvImage().arrPtrE[i]);
  }
}
