#include "vision/vfh/vfh_bit_image.h"

#include <algorithm>
#include <vector>

#include "vision/epi/epi_common_dcr.h"
#include "vision/ert/ert_error.h"
#include "vision/evc/evc_small_cues.h"
#include "vision/vfh/vfh_library.h"
#include "vision/vfh/vfh_module_steps.h"
#include "vision/vfr/vfr_image_helpers.h"
#include "vision/vfr/vfr_records.h"

namespace {

constexpr int32 cueIndex = 0x16;
constexpr int32 converterIndex = 0x17;
constexpr int32 cueVersion = 100;
constexpr int32 converterVersion = 102;
// Beyond this radius every box holds the whole of any image the phone
// handles, and (2r + 1)^2 stays within int64.
constexpr int32 radiusLimit = 1 << 20;

constexpr const char* patch32Signature =
    "void vfh_BitImgCue::getPatch32( int32 xA, int32 yA, uint32* arrA ) const";
constexpr const char* err32Signature =
    "uint32 vfh_BitImgCue::err32( int32 xA, int32 yA, const uint32* patchA ) const";
constexpr const char* patch16Signature =
    "void vfh_BitImgCue::getPatch16( int32 xA, int32 yA, uint32* arrA ) const";
constexpr const char* cueReadSignature = "esm_InStream& vfh_BitImgCue::read( esm_InStream& inA )";
constexpr const char* binariseSignature =
    "void vfh_BitImgCue::fromByteImage( const eim_ByteImage& imageA, int32 radiusA )";
constexpr const char* inProcessSignature = "void vfh_BitImgConverter::inProcess() const";

// The sums of the horizontal windows [x - r, x + r] of one row, sliding
// along x; pixels outside the row count 0.
void windowSums(const uint8* rowA, int32 widthA, int32 radiusA, std::vector<int64>& sumsA) {
  int64 sum = 0;
  for (int32 x = 0; x < std::min(radiusA, widthA); ++x) sum += rowA[x];
  for (int32 x = 0; x < widthA; ++x) {
    if (static_cast<int64>(x) + radiusA < widthA) sum += rowA[x + radiusA];
    if (x > radiusA) sum -= rowA[x - radiusA - 1];
    sumsA[x] = sum;
  }
}

void checkRange(int32 xA, int32 yA, int32 xMaxA, int32 yMaxA, const char* signatureA) {
  if (yA < 0 || yA > yMaxA) throw ert_Error("%s:yA (%i) is out of range", signatureA, yA);
  if (xA < 0 || xA > xMaxA) throw ert_Error("%s:xA (%i) is out of range", signatureA, xA);
}

// 32 bits of a row from pixel xA on; the next word is read only when the
// bits straddle it.
uint32 bitsAt(const uint32* rowA, int32 xA) {
  const int32 w = xA >> 5;
  const int32 s = xA & 31;
  return s == 0 ? rowA[w] : (rowA[w] >> s) | (rowA[w + 1] << (32 - s));
}

// 16 bits of a row from pixel xA on.
uint32 halfBitsAt(const uint32* rowA, int32 xA) {
  const int32 w = xA >> 5;
  const int32 s = xA & 31;
  const uint32 low = rowA[w] >> s;
  return (s <= 16 ? low : low | (rowA[w + 1] << (32 - s))) & 0xFFFFu;
}

}  // namespace

// ---------------------------------------------------------------- vfh_BitImgCue

vfh_BitImgCue& vfh_BitImgCue::operator=(const vfh_BitImgCue& cueA) {
  if (&cueA == this) return *this;
  widthE = cueA.widthE;
  imageE = cueA.imageE;
  refGraphE = cueA.refGraphE;
  return *this;
}

const ebs_ClassId& vfh_BitImgCue::classId() const { return vfh_classIdArr[cueIndex]; }

esm_OutStream& vfh_BitImgCue::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), cueVersion, true);
  vfr_writeLine(outA, "width = ", widthE);
  vfr_writeLine(outA, "image = ", imageE);
  vfr_writeLine(outA, "ref graph = ", refGraphE);
  return outA;
}

esm_InStream& vfh_BitImgCue::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), cueVersion, true);
  // Read into a fresh cue, so that a refused record leaves this one as it was.
  vfh_BitImgCue read;
  vfr_readLine(inA, "width =", read.widthE);
  vfr_readLine(inA, "image =", read.imageE);
  vfr_readLine(inA, "ref graph =", read.refGraphE);
  if (read.widthE < 0 || read.imageE.widthE != (static_cast<int64>(read.widthE) + 31) / 32) {
    inA.parseError("%s:\nwidth %i in %i words per row", cueReadSignature, read.widthE,
                   read.imageE.widthE);
  }
  *this = read;
  return inA;
}

void vfh_BitImgCue::free() {
  widthE = 0;
  imageE.size(0, 0);
  refGraphE = ebs_ObjectRef();
}

void vfh_BitImgCue::fromByteImage(const eim_ByteImage& imageA, int32 radiusA) {
  if (radiusA < 0) throw ert_Error("%s:\nradius %i is negative", binariseSignature, radiusA);
  const int32 r = std::min(radiusA, radiusLimit);
  const int32 width = imageA.widthE;
  const int32 height = imageA.heightE;
  const int32 words = static_cast<int32>((static_cast<int64>(width) + 31) / 32);
  imageE.size(words, height);
  imageE.fill(0);
  widthE = width;
  if (width == 0 || height == 0) return;

  const int64 area = (2 * static_cast<int64>(r) + 1) * (2 * static_cast<int64>(r) + 1);
  const uint8* pixels = imageA.pixels();
  auto rowOf = [&](int32 yA) { return pixels + static_cast<int64>(yA) * width; };
  std::vector<int64> box(width, 0);
  std::vector<int64> window(width);
  for (int32 y = 0; y < std::min(r, height); ++y) {
    windowSums(rowOf(y), width, r, window);
    for (int32 x = 0; x < width; ++x) box[x] += window[x];
  }
  auto* bits = reinterpret_cast<uint32*>(imageE.pixels());
  for (int32 y = 0; y < height; ++y) {
    if (static_cast<int64>(y) + r < height) {
      windowSums(rowOf(y + r), width, r, window);
      for (int32 x = 0; x < width; ++x) box[x] += window[x];
    }
    if (y > r) {
      windowSums(rowOf(y - r - 1), width, r, window);
      for (int32 x = 0; x < width; ++x) box[x] -= window[x];
    }
    const uint8* row = rowOf(y);
    uint32* out = bits + static_cast<int64>(y) * words;
    for (int32 x = 0; x < width; ++x) {
      if (row[x] * area > box[x]) out[x >> 5] |= 1u << (x & 31);
    }
  }
}

void vfh_BitImgCue::getPatch32(int32 xA, int32 yA, uint32* arrA) const {
  checkRange(xA, yA, 32 * (wordsPerRow() - 1), rows() - 32, patch32Signature);
  for (int32 k = 0; k < 32; ++k) arrA[k] = bitsAt(row(yA + k), xA);
}

uint32 vfh_BitImgCue::err32(int32 xA, int32 yA, const uint32* patchA) const {
  checkRange(xA, yA, 32 * (wordsPerRow() - 1), rows() - 32, err32Signature);
  uint32 err = 0;
  for (int32 k = 0; k < 32; ++k) {
    err += static_cast<uint32>(__builtin_popcount(bitsAt(row(yA + k), xA) ^ patchA[k]));
  }
  return err;
}

void vfh_BitImgCue::getPatch16(int32 xA, int32 yA, uint32* arrA) const {
  checkRange(xA, yA, 32 * wordsPerRow() - 16, rows() - 16, patch16Signature);
  for (int32 k = 0; k < 8; ++k) {
    arrA[k] = halfBitsAt(row(yA + 2 * k), xA) | (halfBitsAt(row(yA + 2 * k + 1), xA) << 16);
  }
}

namespace {

// The scan both block searches share: rows from max(y0, 0) for up to
// heightA positions, columns likewise, neither reaching the last block
// position of the image (so that no block is read past its edge).
template <int32 B, typename Distance>
uint32 scanBlocks(int32 x0A, int32 y0A, int32 widthA, int32 heightA, int32 rowsA, int32 bitWidthA,
                  Distance distanceA, int32& xA, int32& yA) {
  uint32 best = 0xFFFFFFFFu;
  const int64 yStart = std::max(y0A, 0);
  const int64 yEnd = std::min<int64>(
      yStart + std::min<int64>(static_cast<int64>(rowsA) - y0A - B, heightA), rowsA - B);
  const int64 xStart = std::max(x0A, 0);
  const int64 xEnd = std::min<int64>(
      xStart + std::min<int64>(static_cast<int64>(bitWidthA) - x0A - B, widthA), bitWidthA - B);
  for (int64 y = yStart; y < yEnd; ++y) {
    for (int64 x = xStart; x < xEnd; ++x) {
      const uint32 d = distanceA(static_cast<int32>(x), static_cast<int32>(y));
      if (d < best) {
        best = d;
        xA = static_cast<int32>(x);
        yA = static_cast<int32>(y);
      }
    }
  }
  return best;
}

}  // namespace

uint32 vfh_BitImgCue::bestMatch32(int32 x0A, int32 y0A, int32 widthA, int32 heightA,
                                  const uint32* patchA, int32& xA, int32& yA) const {
  return scanBlocks<32>(
      x0A, y0A, widthA, heightA, rows(), 32 * wordsPerRow(),
      [&](int32 x, int32 y) { return err32(x, y, patchA); }, xA, yA);
}

uint32 vfh_BitImgCue::bestMatch16(int32 x0A, int32 y0A, int32 widthA, int32 heightA,
                                  const uint32* patchA, int32& xA, int32& yA) const {
  uint32 block[8];
  return scanBlocks<16>(
      x0A, y0A, widthA, heightA, rows(), 32 * wordsPerRow(),
      [&](int32 x, int32 y) {
        getPatch16(x, y, block);
        uint32 d = 0;
        for (int32 k = 0; k < 8; ++k) {
          d += static_cast<uint32>(__builtin_popcount(block[k] ^ patchA[k]));
        }
        return d;
      },
      xA, yA);
}

// ---------------------------------------------------------------- vfh_BitImgConverter

ebs_Object& vfh_BitImgConverter::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vfh_BitImgConverter>(objectA, classId(), true);
}

vfh_BitImgConverter& vfh_BitImgConverter::operator=(const vfh_BitImgConverter& converterA) {
  if (&converterA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(converterA));
  lmRefE = converterA.lmRefE;
  refGraphE = converterA.refGraphE;
  eyeDistanceE = converterA.eyeDistanceE;
  warpImageE = converterA.warpImageE;
  warpGraphE = converterA.warpGraphE;
  ulcIdE = converterA.ulcIdE;
  llcIdE = converterA.llcIdE;
  filterRadiusE = converterA.filterRadiusE;
  storeGraphE = converterA.storeGraphE;
  minEyeDistanceE = converterA.minEyeDistanceE;
  minConfidenceE = converterA.minConfidenceE;
  return *this;
}

const ebs_ClassId& vfh_BitImgConverter::classId() const { return vfh_classIdArr[converterIndex]; }

esm_OutStream& vfh_BitImgConverter::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, classId(), converterVersion, true);
  vfr_writeLine(outA, "lm ref =        ", lmRefE);
  vfr_writeLine(outA, "ref graph =     ", refGraphE);
  vfr_writeLine(outA, "eye distance =  ", eyeDistanceE);
  vfr_writeLine(outA, "warp image =    ", warpImageE);
  vfr_writeLine(outA, "warp graph =    ", warpGraphE);
  vfr_writeLine(outA, "ulc id =        ", ulcIdE);
  vfr_writeLine(outA, "llc id =        ", llcIdE);
  vfr_writeLine(outA, "filter radius = ", filterRadiusE);
  vfr_writeLine(outA, "store graph = ", storeGraphE);
  vfr_writeLine(outA, "min eye distance = ", minEyeDistanceE);
  vfr_writeLine(outA, "min confidence = ", minConfidenceE);
  return outA;
}

esm_InStream& vfh_BitImgConverter::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfh_BitImgConverter>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    const int32 v = ebs_version(inA, classId(), converterVersion, true);
    vfr_readLine(inA, "lm ref =", lmRefE);
    vfr_readLine(inA, "ref graph =", refGraphE);
    vfr_readLine(inA, "eye distance =", eyeDistanceE);
    vfr_readLine(inA, "warp image =", warpImageE);
    vfr_readLine(inA, "warp graph =", warpGraphE);
    vfr_readLine(inA, "ulc id =", ulcIdE);
    vfr_readLine(inA, "llc id =", llcIdE);
    vfr_readLine(inA, "filter radius =", filterRadiusE);
    vfr_readLine(inA, "store graph =", storeGraphE);
    // Older records end before the minimum values: no test then.
    minEyeDistanceE = -1.0f;
    minConfidenceE = -1.0f;
    if (v >= 101) vfr_readLine(inA, "min eye distance =", minEyeDistanceE);
    if (v >= 102) vfr_readLine(inA, "min confidence =", minConfidenceE);
    return inA;
  });
}

void vfh_BitImgConverter::inProcess() const {
  epi_CommonDCR& carrier = dcr();
  vfh_runLandmarker(lmRefE, carrier, inProcessSignature);

  if ((minConfidenceE != -1.0f && carrier.confidence() < minConfidenceE) ||
      (minEyeDistanceE != -1.0f &&
       vfr_eyeDistance(carrier.spatialGraph(epi_MAIN_SPATIAL_GRAPH)) < minEyeDistanceE)) {
    carrier.objectSet().remove(static_cast<int32>(epi_MAIN_VISUAL_CUE));
    return;
  }

  const eim_Image& image = carrier.image(epi_MAIN_BYTE_IMAGE);
  const egp_SpatialGraph& graph = carrier.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  const auto* refGraph = dynamic_cast<const egp_SpatialGraph*>(refGraphE.objectPtr.get());
  if (refGraph == nullptr) {
    throw ert_Error("%s:\nreference graph has no eye nodes", inProcessSignature);
  }
  frameE.buildRectangle(image, graph, *refGraph, eyeDistanceE, ulcIdE, llcIdE, warpImageE,
                        warpGraphE, inProcessSignature);

  vfh_BitImgCue cue;
  cue.fromByteImage(frameE.workImageE, filterRadiusE);
  if (storeGraphE) cue.refGraphE = frameE.workGraphE;
  evc_IdCue idCue;
  idCue.idE = carrier.imageID();
  idCue.cueCollectionRefE = cue;
  carrier.put(epi_MAIN_VISUAL_CUE, idCue);
}
