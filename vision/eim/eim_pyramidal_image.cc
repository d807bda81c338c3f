/*
 * Keeps a stack of images in which level 0 holds the real data and the others are derived from it.
 * Assignment and arithmetic change level 0 only and then call create, which sizes the lower levels
 * and averages each from the one above. Byte and RGB levels are built in stripes, segmented ones
 * by whole-image downsampling. Every access by index goes through image, which makes a missing
 * level on demand, while the stripe code reads the level array directly and so needs the levels to
 * exist already.
 */
#include "vision/eim/eim_pyramidal_image.h"

#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_library.h"
#include "vision/eim/eim_rgb_byte_image.h"
#include "vision/eim/eim_segm_lc_byte_image.h"

namespace {

constexpr int32 recordVersion = 100;

const ebs_ClassId& pyramidCid() { return eim_classIdArr[18]; }
const ebs_ClassId& byteImageCid() { return eim_classIdArr[5]; }
const ebs_ClassId& rgbImageCid() { return eim_classIdArr[19]; }
const ebs_ClassId& segmImageCid() { return eim_classIdArr[21]; }

// Level k rows [y0, y1) from level k - 1 by (sum of 2 x 2 + 2) >> 2, each
// pixel's bytes averaged separately.
template <class Pixel, class Mean>
void halveRows(const eim_TmplImage<Pixel>& fromA, eim_TmplImage<Pixel>& toA, int32 y0A, int32 y1A,
               Mean meanA) {
  for (int32 y = y0A; y < y1A; ++y) {
    const Pixel* top = &fromA.pixel(0, 2 * y);
    // The second source row is found by adding widthE, which relies on rows lying back to back in
    // the pixel array. Reads stay inside the source because 2 * (w >> k) never exceeds w >> (k -
    // 1); an odd last column or row is simply not read.
    const Pixel* bottom = top + fromA.widthE;
    Pixel* out = &toA.pixel(0, y);
    for (int32 x = 0; x < toA.widthE; ++x) {
      out[x] = meanA(top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]);
    }
  }
}

inline uint8 mean4(uint8 aA, uint8 bA, uint8 cA, uint8 dA) {
  // The operands are promoted to int, so the sum cannot wrap: four pixels of 255 give 1022 >> 2 =
  // 255. Adding 2 rounds halves up, so 1, 2, 3, 4 gives 12 >> 2 = 3.
  return static_cast<uint8>((aA + bA + cA + dA + 2) >> 2);
}

// Computes the levels in horizontal stripes of 2^(depth - 1) rows of level
// 0, all levels of one stripe before the next, so the rows stay in cache.
template <class Image, class Mean>
void buildStripes(ert_TmplArr<eim_ImagePtr>& levelsA, Mean meanA) {
  const int32 depth = levelsA.size();
  // One stripe yields exactly one row of the lowest level. With depth 4 and height 40 there are 5
  // stripes of 8 rows, and stripe 1 covers rows 8 to 15 of level 0, 4 to 7 of level 1, 2 to 3 of
  // level 2 and row 1 of level 3. The levels must run in ascending order, since each reads rows
  // that the previous one has just written.
  const int32 rows = 1 << (depth - 1);
  const int32 height = levelsA[0]->height();
  const int32 stripes = (height + rows - 1) / rows;
  for (int32 s = 0; s < stripes; ++s) {
    for (int32 k = 1; k < depth; ++k) {
      auto& from = dynamic_cast<const Image&>(*levelsA[k - 1]);
      auto& to = dynamic_cast<Image&>(*levelsA[k]);
      const int32 stripeRows = rows >> k;
      // The stripe count is rounded up, so the last stripe can reach past a level's end. At height
      // 5 and depth 2, stripe 2 would start at row 2 of a level with 2 rows, and the clamp makes
      // it empty.
      const int32 y0 = std::min(s * stripeRows, to.heightE);
      const int32 y1 = std::min((s + 1) * stripeRows, to.heightE);
      halveRows(from, to, y0, y1, meanA);
    }
  }
}

}  // namespace

eim_PyramidalImage::eim_PyramidalImage() : baseClassE(&byteImageCid()) {
  levelsE.exactAllocE = true;
  levelsE.size(1);
  levelsE[0].create(*baseClassE);
}

eim_PyramidalImage::eim_PyramidalImage(const eim_PyramidalImage& pyramidA)
    : ert_RefCounter(), eim_Image(pyramidA), baseClassE(&byteImageCid()) {
  // A valid one-level pyramid has to stand before the assignment below, which reads the current
  // depth, base class and size to decide what to change.
  levelsE.exactAllocE = true;
  levelsE.size(1);
  levelsE[0].create(*baseClassE);
  *this = pyramidA;
}

const ebs_ClassId& eim_PyramidalImage::classId() const { return pyramidCid(); }

void eim_PyramidalImage::depth(int32 depthA) {
  if (depthA == depth()) return;
  if (depthA <= 0) {
    throw ert_RangeError(
        "void eim_PyramidalImage::depth( int32 depthA ): depthA = %i must be higher than 0",
        depthA);
  }
  // After a change of depth, exact allocation stays off until sizePolicy turns it on again. Slots
  // gained by growing may be null or hold earlier levels, so size or create must run before their
  // pixels mean anything.
  levelsE.exactAllocE = false;
  levelsE.size(depthA);
}

void eim_PyramidalImage::createLevel(int32 indexA) const {
  if (levelsE[indexA]) return;
  if (indexA == 0 || !levelsE[0]) levelsE[0].create(*baseClassE);
  // Lower levels copy the class of the actual level 0 object, which keeps the casts in create
  // valid.
  if (indexA != 0) levelsE[indexA].create(levelsE[0]->classId());
}

const eim_Image& eim_PyramidalImage::image(int32 indexA) const {
  if (indexA < 0 || indexA >= depth()) {
    throw ert_RangeError(
        "const eim_Image& eim_PyramidalImage::image( int32 indexA ) const: indexA = %i is out of "
        "range [ 0, %i ]",
        indexA, depth() - 1);
  }
  createLevel(indexA);
  return *levelsE[indexA];
}

eim_Image& eim_PyramidalImage::image(int32 indexA) {
  // Writing to level 0 through this reference does not touch the lower levels; the caller has to
  // call create afterwards.
  return const_cast<eim_Image&>(static_cast<const eim_PyramidalImage&>(*this).image(indexA));
}

void eim_PyramidalImage::size(int32 widthA, int32 heightA) {
  // The mask holds the bits that halving would lose. Depth 3 gives mask 3, so width 640 passes and
  // 642 fails with remainder 2; depth 1 gives mask 0 and accepts any size.
  const int32 mask = (1 << (depth() - 1)) - 1;
  if (depth() > 31 || (widthA & mask) != 0 || (heightA & mask) != 0) {
    throw ert_RangeError(
        "void eim_PyramidalImage::size( int32 widthA, int32 heightA ): cannot allocate pyramid "
        "of depth %i from width = %i and height = %i",
        depth(), widthA, heightA);
  }
  for (int32 i = 0; i < depth(); ++i) image(i).size(widthA >> i, heightA >> i);
}

void eim_PyramidalImage::create() {
  // A single level has nothing to derive, so it returns before the class test and may hold an
  // image class that the branches below refuse.
  if (depth() < 2) return;
  const eim_Image& base = image(0);
  const int32 w = base.width(), h = base.height();
  // Going through image creates missing levels, which buildStripes then dereferences without
  // checking.
  for (int32 k = 1; k < depth(); ++k) image(k).size(w >> k, h >> k);
  if (base.isKindOf(byteImageCid())) {
    buildStripes<eim_ByteImage>(levelsE, mean4);
  } else if (base.isKindOf(rgbImageCid())) {
    buildStripes<eim_RGBByteImage>(levelsE, [](const ebs_RGBByte& aA, const ebs_RGBByte& bA,
                                               const ebs_RGBByte& cA, const ebs_RGBByte& dA) {
      return ebs_RGBByte(mean4(aA.rE, bA.rE, cA.rE, dA.rE), mean4(aA.gE, bA.gE, cA.gE, dA.gE),
                         mean4(aA.bE, bA.bE, cA.bE, dA.bE));
    });
  } else if (base.isKindOf(segmImageCid())) {
    // Ascending order matters here too, because each level is downsampled from the finished one
    // before it.
    for (int32 k = 1; k < depth(); ++k) {
      dynamic_cast<eim_SegmLCByteImage&>(image(k)).downsampleBy2(
          dynamic_cast<const eim_SegmLCByteImage&>(image(k - 1)), eim_YUV_CENTERED);
    }
  } else {
    throw ert_Error(
        "void eim_PyramidalImage::create() : instance of baseImageL '%s' is not handled",
        base.classId().name);
  }
}

eim_Image& eim_PyramidalImage::operator=(const eim_Image& imageA) {
  if (&imageA == this) return *this;
  const eim_Image* source = &imageA;
  if (imageA.typeGroup() == eim_PYRAMIDAL_IMAGE) {
    const auto& pyramid = dynamic_cast<const eim_PyramidalImage&>(imageA);
    // The depth is taken over before the size check, which depends on it. Only level 0 is then
    // copied from the other pyramid, and the rest is recomputed.
    depth(pyramid.depth());
    source = &pyramid.image(0);
  }
  if (source->classId().number != baseClassE->number) {
    baseClassE = &source->classId();
    // All levels are replaced together, as a level left in the old pixel class would fail the
    // casts in create.
    for (int32 i = 0; i < depth(); ++i) levelsE[i].create(*baseClassE);
  }
  if (source->width() != width() || source->height() != height()) {
    size(source->width(), source->height());
  }
  image(0) = *source;
  create();
  return *this;
}

// The cast picks the eim_Image overload; without it this operator would call itself endlessly.
eim_PyramidalImage& eim_PyramidalImage::operator=(const eim_PyramidalImage& pyramidA) {
  *this = static_cast<const eim_Image&>(pyramidA);
  return *this;
}

bool eim_PyramidalImage::operator==(const eim_Image& imageA) const {
  if (imageA.type() != type()) return false;
  throw ert_NotImplementedError(
      "bool eim_PyramidalImage::operator==( const eim_PyramidalImage& /* pyramidalImageA */ ) "
      "const: not impleneted");
}

// The member pointer dispatches virtually, so level 0's own class does the arithmetic, and
// operatorA serves only the error text. Lower levels are rebuilt from the combined level 0 instead
// of being combined one by one, since rounding and any limiting of values would make the two
// differ.
eim_Image& eim_PyramidalImage::combine(const eim_Image& imageA, const char* operatorA,
                                       eim_Image& (eim_Image::*combineA)(const eim_Image&)) {
  const eim_Image* other = &imageA;
  if (imageA.typeGroup() == eim_PYRAMIDAL_IMAGE) {
    if (imageA.width() != width() || imageA.height() != height()) {
      throw ert_RangeError(
          "eim_Image& eim_PyramidalImage::%s( const eim_Image& imageA ): images differ in size",
          operatorA);
    }
    other = &dynamic_cast<const eim_PyramidalImage&>(imageA).image(0);
  }
  (image(0).*combineA)(*other);
  create();
  return *this;
}

eim_Image& eim_PyramidalImage::operator+=(const eim_Image& imageA) {
  return combine(imageA, "operator+=", &eim_Image::operator+=);
}

eim_Image& eim_PyramidalImage::operator-=(const eim_Image& imageA) {
  return combine(imageA, "operator-=", &eim_Image::operator-=);
}

eim_Image& eim_PyramidalImage::operator*=(const eim_Image& imageA) {
  return combine(imageA, "operator*=", &eim_Image::operator*=);
}

void eim_PyramidalImage::free() {
  // The depth falls to 1 and is not restored, but the base class is kept for the new empty level
  // 0.
  levelsE.size(1);
  levelsE[0].create(*baseClassE);
}

void eim_PyramidalImage::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const {
  level0().paint(graphicsA, xA, yA);
}

void eim_PyramidalImage::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                               int32 heightA) const {
  level0().paint(graphicsA, xA, yA, widthA, heightA);
}

esm_OutStream& eim_PyramidalImage::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_Version(recordVersion).write(outA);
  if (outA.ioTypeE == esm_IO_ASCII) {
    throw ert_NotImplementedError("write(esm_OutStream& outA) not yet implemented");
  }
  throw ert_NotImplementedError("write( esm_OutStream& outA ) not yet implemented");
}

esm_InStream& eim_PyramidalImage::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<eim_PyramidalImage>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_Version version;
    version.read(inA);
    ebs_Version(recordVersion).checkNewer(version, classId());
    if (inA.ioTypeE == esm_IO_ASCII) {
      throw ert_NotImplementedError("read(esm_InStream& inA) not yet implemented");
    }
    throw ert_NotImplementedError("read( esm_InStream& inA ) not yet implemented");
  });
}
