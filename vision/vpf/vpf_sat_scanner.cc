#include "vision/vpf/vpf_sat_scanner.h"

#include <algorithm>
#include <cmath>

#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/vbf/vbf_feature.h"
#include "vision/vbf/vbf_resample.h"
#include "vision/vpf/vpf_library.h"
#include "vision/vpf/vpf_roll_estimator.h"

namespace {

constexpr int32 satScannerIndex = 12;
constexpr int32 localScannerIndex = 16;
constexpr int32 recordVersion = 100;
constexpr uint8 borderGrey = 128;

const ebs_ClassId& cid(int32 indexA) { return vpf_classIdArr[indexA]; }

const uint32* entries(const eim_IntImage& tableA) {
  return reinterpret_cast<const uint32*>(tableA.pixels());
}

// Rounded to nearest, ties to even, and kept as a signed 16-bit value.
int32 rounded16(float valueA) {
  return ert_wrapInt16(static_cast<int32>(ert_roundSat<int64>(valueA) & 0xFFFF));
}

// Whether a next( stride ) or reset walk over the region has a window at
// all; the first window is evaluated before next is asked.
bool windowFits(int32 xA, int32 yA, int32 patchWidthA, int32 patchHeightA, int32 widthA,
                int32 heightA) {
  return xA >= 0 && yA >= 0 && static_cast<int64>(xA) + patchWidthA <= widthA &&
         static_cast<int64>(yA) + patchHeightA <= heightA;
}

// The contrast test and the feature call of the window whose corner entry
// is kA in tables of row length rowA.
float windowActivity(const uint32* sumA, const uint32* sqSumA, int64 kA, int64 rowA, int32 wA,
                     int32 hA, const vpf_Feature& featureA, float contrastThrA) {
  const int64 down = hA * rowA;
  const uint32 s = sumA[kA] - sumA[kA + wA] - sumA[kA + down] + sumA[kA + down + wA];
  const uint32 q = sqSumA[kA] - sqSumA[kA + wA] - sqSumA[kA + down] + sqSumA[kA + down + wA];
  const float n = static_cast<float>(wA * hA);
  const float sf = static_cast<float>(s);
  const float v = static_cast<float>(q) * n - sf * sf;
  if (!(v > contrastThrA)) return -1.0f;
  const float invDev =
      static_cast<float>(static_cast<double>(n) / std::sqrt(static_cast<double>(v)));
  return featureA.activity(sumA + kA, static_cast<int32>(rowA), invDev);
}

// The walk of next( strideA ) over a region. A stride below 1 would never
// leave the row, so it ends the walk.
bool nextWindow(int32& xA, int32& yA, int32 strideA, const ets_IntRect& regionA, int32 patchWidthA,
                int32 patchHeightA) {
  if (strideA < 1) return false;
  const int64 x = static_cast<int64>(xA) + strideA;
  if (x < static_cast<int64>(regionA.vecMax.x) - patchWidthA) {
    xA = static_cast<int32>(x);
    return true;
  }
  const int64 y = static_cast<int64>(yA) + strideA;
  if (y >= static_cast<int64>(regionA.vecMax.y) - patchHeightA) return false;
  xA = regionA.vecMin.x;
  yA = static_cast<int32>(y);
  return true;
}

}  // namespace

void vpf_buildTables(const uint8* pixelsA, int32 widthA, int32 heightA, int32 pitchA,
                     eim_IntImage& sumA, eim_IntImage& sqSumA) {
  sumA.size(widthA + 1, heightA + 1);
  sqSumA.size(widthA + 1, heightA + 1);
  uint32* sum = reinterpret_cast<uint32*>(sumA.pixels());
  uint32* sq = reinterpret_cast<uint32*>(sqSumA.pixels());
  const int64 row = static_cast<int64>(widthA) + 1;
  std::fill(sum, sum + row, 0u);
  std::fill(sq, sq + row, 0u);
  for (int32 y = 0; y < heightA; ++y) {
    const uint8* p = pixelsA + static_cast<int64>(y) * pitchA;
    uint32* sumRow = sum + (y + 1) * row;
    uint32* sqRow = sq + (y + 1) * row;
    sumRow[0] = 0;
    sqRow[0] = 0;
    uint32 s = 0;
    uint32 q = 0;
    for (int32 x = 0; x < widthA; ++x) {
      s += p[x];
      q += static_cast<uint32>(p[x]) * p[x];
      sumRow[x + 1] = sumRow[x + 1 - row] + s;
      sqRow[x + 1] = sqRow[x + 1 - row] + q;
    }
  }
}

// ---------------------------------------------------------------- vpf_SatScanner

vpf_SatScanner& vpf_SatScanner::operator=(const vpf_SatScanner& scannerA) {
  if (&scannerA == this) return *this;
  patchWidthE = scannerA.patchWidthE;
  patchHeightE = scannerA.patchHeightE;
  minScaleE = scannerA.minScaleE;
  maxScaleE = scannerA.maxScaleE;
  scaleStepE = scannerA.scaleStepE;
  borderWidthE = scannerA.borderWidthE;
  borderHeightE = scannerA.borderHeightE;
  return *this;
}

ebs_Object& vpf_SatScanner::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vpf_SatScanner>(objectA, cid(satScannerIndex), true);
}

bool vpf_SatScanner::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(satScannerIndex));
}

const ebs_ClassId& vpf_SatScanner::classId() const { return cid(satScannerIndex); }

esm_OutStream& vpf_SatScanner::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vbf_writeField(outA, "patch width =   ", patchWidthE);
  vbf_writeField(outA, "patch height =  ", patchHeightE);
  vbf_writeField(outA, "min scale =     ", minScaleE);
  vbf_writeField(outA, "max scale =     ", maxScaleE);
  vbf_writeField(outA, "scale step =    ", scaleStepE);
  vbf_writeField(outA, "border width =  ", borderWidthE);
  vbf_writeField(outA, "border height = ", borderHeightE);
  return outA;
}

esm_InStream& vpf_SatScanner::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vpf_SatScanner>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vbf_readField(inA, "patch width =", patchWidthE);
    vbf_readField(inA, "patch height =", patchHeightE);
    vbf_readField(inA, "min scale =", minScaleE);
    vbf_readField(inA, "max scale =", maxScaleE);
    vbf_readField(inA, "scale step =", scaleStepE);
    vbf_readField(inA, "border width =", borderWidthE);
    vbf_readField(inA, "border height =", borderHeightE);
    return inA;
  });
}

void vpf_SatScanner::releaseWork() {
  imageE.free();
  workImageE.free();
  sumImageE.free();
  sqSumImageE.free();
  rowBufE.free();
}

void vpf_SatScanner::assign(const eim_ByteImage& imageA, const ets_IntRect& regionA) {
  static constexpr const char* signature =
      "void vpf_SatScanner::assign( const eim_ByteImage& imageA, const ets_IntRect& regionA ) "
      "const";
  if (!(minScaleE >= 1.0f)) {
    throw ert_Error("%s:\nminScaleE == %f < 1.0 is not allowed", signature,
                    static_cast<double>(minScaleE));
  }
  // A window without columns or rows would never move.
  if (patchWidthE < 1 || patchHeightE < 1) {
    throw ert_Error("%s:\ninvalid patch size %i x %i", signature, patchWidthE, patchHeightE);
  }
  const int64 area = static_cast<int64>(regionA.vecMax.x - static_cast<int64>(regionA.vecMin.x)) *
                     (regionA.vecMax.y - static_cast<int64>(regionA.vecMin.y));
  if (area != 0) {
    imageE.copy(imageA, regionA);
  } else {
    imageE = imageA;
  }
  // The halvings work in place and rely on shrinking keeping the buffer.
  imageE.sizePolicy(false);
  scaleE = minScaleE;
  const float w = static_cast<float>(imageE.widthE);
  const float h = static_cast<float>(imageE.heightE);
  maxEffScaleE = std::min(w / (static_cast<float>(patchWidthE) + 1),
                          h / (static_cast<float>(patchHeightE) + 1));
  if (maxScaleE >= 0) maxEffScaleE = std::min(maxEffScaleE, maxScaleE);
  levelE = 0;
  prepareScale();
}

void vpf_SatScanner::halveImage() {
  const int32 w = imageE.widthE;
  const int32 h = imageE.heightE;
  vbf_halvePixels(imageE.pixels(), w, h);
  imageE.size(w / 2, h / 2);
  ++levelE;
}

void vpf_SatScanner::createWorkImage() {
  static constexpr const char* signature = "void vpf_SatScanner::createWorkImage() const";
  if (borderHeightE > 31) throw ert_Error("%s:\n borderHeightE >= 32", signature);
  // Negative borders would write outside the work image; huge ones would
  // allocate without bound.
  if (borderHeightE < 0 || borderWidthE < 0 || borderWidthE > 65535) {
    throw ert_Error("%s:\n invalid border %i x %i", signature, borderWidthE, borderHeightE);
  }
  const int32 w = imageE.widthE;
  const int32 h = imageE.heightE;
  const vbf_ResampleGrid grid = vbf_resampleGrid(w, h, scaleE, levelE);
  const int32 sw = grid.width;
  const int32 sh = grid.height;
  workWidthE = sw + 2 * borderWidthE;
  workHeightE = sh + 2 * borderHeightE;
  regionE.set(0, 0, workWidthE, workHeightE);
  rowBufE.size(w);
  workImageE.size(workWidthE, workHeightE);
  workImageE.fill(borderGrey);
  uint16* rowBuf = reinterpret_cast<uint16*>(rowBufE.arrPtrE);
  for (int32 v = 0; v < sh; ++v) {
    vbf_resampleRow(imageE.pixels(), w, h, grid.step, v, rowBuf);
    uint8* out = &workImageE.pixel(borderWidthE, borderHeightE + v);
    for (int32 u = 0; u < sw; ++u) out[u] = vbf_resampleSample(rowBuf, w, grid.step, u);
  }
}

void vpf_SatScanner::prepareScale() {
  while (static_cast<double>(scaleE) > std::ldexp(1.0, levelE + 1)) halveImage();
  createWorkImage();
  vpf_buildTables(workImageE.pixels(), workWidthE, workHeightE, workWidthE, sumImageE, sqSumImageE);
  reset();
}

bool vpf_SatScanner::nextScale() {
  const float s = scaleE * scaleStepE;
  if (s >= maxEffScaleE || !(s > scaleE)) return false;
  scaleE = s;
  prepareScale();
  return true;
}

bool vpf_SatScanner::goToScale(float scaleA) {
  if (scaleA == scaleE) return true;
  if (scaleA < scaleE) {
    throw ert_Error("%s:\nscaleA < scaleE: This function can only handle increasing scales",
                    "void goToScale( float scaleA ) const");
  }
  if (scaleA > maxEffScaleE || std::isnan(scaleA)) return false;
  scaleE = scaleA;
  prepareScale();
  return true;
}

void vpf_SatScanner::reset() {
  xE = regionE.vecMin.x;
  yE = regionE.vecMin.y;
}

bool vpf_SatScanner::next(int32 strideA) {
  return nextWindow(xE, yE, strideA, regionE, patchWidthE, patchHeightE);
}

bool vpf_SatScanner::goTo(int32 xA, int32 yA) {
  if (regionE.vecMin.x != 0 || regionE.vecMin.y != 0 || regionE.vecMax.x != workWidthE ||
      regionE.vecMax.y != workHeightE) {
    throw ert_Error("%s:\nThis function may not be used when a (sub-) scan region was specified",
                    "void vpf_SatScanner::goTo( int32 xA, int32 yA ) const");
  }
  // Compared as unsigned, so negative coordinates fail; a work image
  // smaller than the window has no position at all.
  const int64 xLimit = static_cast<int64>(workWidthE) - patchWidthE;
  const int64 yLimit = static_cast<int64>(workHeightE) - patchHeightE;
  if (xLimit < 0 || yLimit < 0) return false;
  if (static_cast<uint32>(xA) > static_cast<uint32>(xLimit)) return false;
  if (static_cast<uint32>(yA) >= static_cast<uint32>(yLimit)) return false;
  xE = xA;
  yE = yA;
  return true;
}

bool vpf_SatScanner::goTo(const ets_Float3DVec& ulsA) {
  if (ulsA.z != scaleE) goToScale(ulsA.z);
  return goTo(borderWidthE + rounded16(ulsA.x / ulsA.z),
              borderHeightE + rounded16(ulsA.y / ulsA.z));
}

float vpf_SatScanner::activity(const vpf_Feature& featureA, float contrastThrA) const {
  // The first window of a region is evaluated before next is asked; a work
  // image smaller than the window has none.
  if (!windowFits(xE, yE, patchWidthE, patchHeightE, workWidthE, workHeightE)) return -1.0f;
  const int64 row = static_cast<int64>(workWidthE) + 1;
  return windowActivity(entries(sumImageE), entries(sqSumImageE), xE + yE * row, row, patchWidthE,
                        patchHeightE, featureA, contrastThrA);
}

float vpf_SatScanner::angDeg(const vpf_RollEstimator& estimatorA, int32 xA, int32 yA,
                             float rollMidDegA, float rollRangeDegA, float* actPtrA) const {
  // Negative positions, and estimator features larger than the window,
  // would address entries outside the tables.
  const int32 side = estimatorA.maxSide();
  const int64 w = std::max(patchWidthE, side);
  const int64 h = std::max(patchHeightE, side);
  if (xA < 0 || yA < 0 || xA > workWidthE - w || yA > workHeightE - h) {
    throw ert_Error("%s:\nxA (%i) or yA (%i) out of range",
                    "float vpf_SatScanner::angDeg( const vpf_RollEstimator& estimatorA, int32 xA, "
                    "int32 yA, float rollMidDegA, float rollRangeDegA )",
                    xA, yA);
  }
  const int64 row = static_cast<int64>(workWidthE) + 1;
  const uint32* sum = entries(sumImageE) + xA + yA * row;
  const uint32* sq = entries(sqSumImageE) + xA + yA * row;
  const int64 pw = patchWidthE;
  const int64 ph = patchHeightE;
  const uint32 s = sum[ph * row + pw] - sum[pw] - sum[ph * row] + sum[0];
  const uint32 q = sq[ph * row + pw] - sq[pw] - sq[ph * row] + sq[0];
  const float inv = static_cast<float>(1.0 / static_cast<double>(pw * ph));
  const float mean = static_cast<float>(s) * inv;
  const float dev = std::sqrt(static_cast<float>(q) * inv - mean * mean);
  const float invDev = dev > 0 ? static_cast<float>(1.0 / dev) : 0.0f;
  return estimatorA.estimate(sum, static_cast<int32>(row), actPtrA, invDev, rollMidDegA,
                             rollRangeDegA);
}

ets_Float3DVec vpf_SatScanner::uls() const {
  return ets_Float3DVec(static_cast<float>(xE - borderWidthE) * scaleE,
                        static_cast<float>(yE - borderHeightE) * scaleE, scaleE);
}

void vpf_SatScanner::workPosition(const ets_Float2DVec& posA, int32& xA, int32& yA) const {
  xA = borderWidthE + rounded16(posA.x / scaleE);
  yA = borderHeightE + rounded16(posA.y / scaleE);
}

int32 vpf_SatScanner::positionCount() const {
  const int64 x =
      std::max<int64>(static_cast<int64>(regionE.vecMax.x) - regionE.vecMin.x - patchWidthE, 0);
  const int64 y =
      std::max<int64>(static_cast<int64>(regionE.vecMax.y) - regionE.vecMin.y - patchHeightE, 0);
  return static_cast<int32>(std::min<int64>(x * y, INT32_MAX));
}

// ---------------------------------------------------------------- vpf_LocalScanner

vpf_LocalScanner& vpf_LocalScanner::operator=(const vpf_LocalScanner& scannerA) {
  if (&scannerA == this) return *this;
  patchWidthE = scannerA.patchWidthE;
  patchHeightE = scannerA.patchHeightE;
  return *this;
}

ebs_Object& vpf_LocalScanner::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vpf_LocalScanner>(objectA, cid(localScannerIndex), true);
}

bool vpf_LocalScanner::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(localScannerIndex));
}

const ebs_ClassId& vpf_LocalScanner::classId() const { return cid(localScannerIndex); }

esm_OutStream& vpf_LocalScanner::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vbf_writeField(outA, "patch width =   ", patchWidthE);
  vbf_writeField(outA, "patch height =  ", patchHeightE);
  return outA;
}

esm_InStream& vpf_LocalScanner::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vpf_LocalScanner>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vbf_readField(inA, "patch width =", patchWidthE);
    vbf_readField(inA, "patch height =", patchHeightE);
    return inA;
  });
}

void vpf_LocalScanner::assign(const eim_ByteImage& imageA) {
  imageE = &imageA;
  imageWidthE = imageA.widthE;
  imageHeightE = imageA.heightE;
  vpf_buildTables(imageA.pixels(), imageWidthE, imageHeightE, imageWidthE, sumImageE, sqSumImageE);
  regionE.set(0, 0, imageWidthE, imageHeightE);
  xE = 0;
  yE = 0;
}

void vpf_LocalScanner::scanRegion(const ets_IntRect& regionA) {
  regionE.set(std::max(regionA.vecMin.x, 0), std::max(regionA.vecMin.y, 0),
              std::min(regionA.vecMax.x, imageWidthE), std::min(regionA.vecMax.y, imageHeightE));
  xE = regionE.vecMin.x;
  yE = regionE.vecMin.y;
}

bool vpf_LocalScanner::next(int32 strideA) {
  return nextWindow(xE, yE, strideA, regionE, patchWidthE, patchHeightE);
}

float vpf_LocalScanner::activity(const vpf_Feature& featureA, float contrastThrA) const {
  if (patchWidthE < 1 || patchHeightE < 1 ||
      !windowFits(xE, yE, patchWidthE, patchHeightE, imageWidthE, imageHeightE)) {
    return -1.0f;
  }
  const int64 row = static_cast<int64>(imageWidthE) + 1;
  return windowActivity(entries(sumImageE), entries(sqSumImageE), xE + yE * row, row, patchWidthE,
                        patchHeightE, featureA, contrastThrA);
}
