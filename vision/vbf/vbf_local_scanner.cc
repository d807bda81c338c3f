#include "vision/vbf/vbf_local_scanner.h"

#include <algorithm>
#include <cfloat>
#include <cstddef>

#include "vision/ert/ert_error.h"
#include "vision/vbf/vbf_library.h"
#include "vision/vbf/vbf_resample.h"
#include "vision/vbf/vbf_scanner.h"

namespace {

constexpr int32 scannerIndex = 19;
constexpr int32 infoIndex = 38;

const char* const goToSignature = "void vbf_LocalScanner::goTo( int32 xA, int32 yA ) const";

}  // namespace

// ---------------------------------------------------------------- vbf_LocalScanner

vbf_LocalScanner& vbf_LocalScanner::operator=(const vbf_LocalScanner& scannerA) {
  if (&scannerA == this) return *this;
  patchWidthE = scannerA.patchWidthE;
  patchHeightE = scannerA.patchHeightE;
  bitParamE = scannerA.bitParamE;
  scaleExpE = scannerA.scaleExpE;
  return *this;
}

ebs_Object& vbf_LocalScanner::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vbf_LocalScanner>(objectA, vbf_classIdArr[scannerIndex], true);
}

bool vbf_LocalScanner::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(vbf_classIdArr[scannerIndex]);
}

const ebs_ClassId& vbf_LocalScanner::classId() const { return vbf_classIdArr[scannerIndex]; }

esm_OutStream& vbf_LocalScanner::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vbf_writeField(outA, "patch width =  ", patchWidthE);
  vbf_writeField(outA, "patch height = ", patchHeightE);
  vbf_writeField(outA, "scale exp =    ", scaleExpE);
  return outA;
}

esm_InStream& vbf_LocalScanner::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vbf_LocalScanner>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vbf_readField(inA, "patch width =", patchWidthE);
    vbf_readField(inA, "patch height =", patchHeightE);
    vbf_readField(inA, "scale exp =", scaleExpE);
    checkParameters("esm_InStream& vbf_LocalScanner::read( esm_InStream& inA )");
    return inA;
  });
}

void vbf_LocalScanner::checkParameters(const char* signatureA) const {
  // A window of no columns would move beyond the column words; shifts by a
  // negative or large exponent are not defined.
  if (patchWidthE < 1 || patchHeightE < 1 || patchWidthE > 65535 || patchHeightE > 65535) {
    throw ert_Error("%s:\ninvalid patch size %i x %i", signatureA, patchWidthE, patchHeightE);
  }
  if (scaleExpE < 0 || scaleExpE > maxScaleExp) {
    throw ert_Error("%s:\nscale exp %i outside 0 .. %i", signatureA, scaleExpE, maxScaleExp);
  }
}

void vbf_LocalScanner::init(const eim_ByteImage& imageA, const vbf_BitParam& bitParamA) {
  checkParameters(
      "void vbf_LocalScanner::init( const eim_ByteImage& imageA, const vbf_BitParam& bitParamA )");
  if (scaleExpE > 0) {
    srcImageE = imageA;
  } else {
    imageE = imageA;
  }
  bitParamE = bitParamA;
  phaseXE = 0;
  phaseYE = 0;
  regionE.set(0, 0, imageA.widthE, imageA.heightE);
  reduceImage();
  createBitImage();
  bitRegion();
  reset();
}

void vbf_LocalScanner::reduceImage() {
  if (scaleExpE == 0) return;
  const int32 sw = srcImageE.widthE;
  int32 w = std::max((sw - phaseXE) >> 1, 0);
  int32 h = std::max((srcImageE.heightE - phaseYE) >> 1, 0);
  std::vector<uint8> work(static_cast<size_t>(w) * h);
  const uint8* src = srcImageE.pixels();
  for (int32 y = 0; y < h; ++y) {
    const uint8* p = src + static_cast<size_t>(phaseYE + 2 * y) * sw + phaseXE;
    for (int32 x = 0; x < w; ++x) {
      const uint8* q = p + 2 * x;
      work[static_cast<size_t>(y) * w + x] =
          static_cast<uint8>((q[0] + q[1] + q[sw] + q[sw + 1] + 2) >> 2);
    }
  }
  for (int32 level = 1; level < scaleExpE; ++level) {
    vbf_halvePixels(work.data(), w, h);
    w /= 2;
    h /= 2;
  }
  imageE.size(w, h);
  std::copy(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(w) * h, imageE.pixels());
}

void vbf_LocalScanner::createBitImage() {
  const char* sig = "void vbf_LocalScanner::createBitImage() const";
  const auto outer = static_cast<uint32>(bitParamE.outerRadiusE);
  const auto inner = static_cast<uint32>(bitParamE.innerRadiusE);
  // As the bit-image scanner: negative radii of either kind are refused.
  if (bitParamE.outerRadiusE < 0 || outer <= inner) {
    throw ert_Error("%s:\n outer radius <= inner radius", sig);
  }
  const int64 side = 2 * static_cast<int64>(outer) + 1;
  const int32 w = imageE.widthE;
  const int32 h = imageE.heightE;
  if (h <= side || w <= side) throw ert_Error("%s:\n image is too small", sig);
  bitWidthE = w;
  bitHeightE = h;
  bitRegionE.set(0, 0, w, h);
  const int32 wordRows = (h + 31) / 32;
  bitImageE.assign(static_cast<size_t>(w) * wordRows, 0);
  const uint8* pixels = imageE.pixels();
  vbf_boxBits(w, h, static_cast<int32>(outer), static_cast<int32>(inner), sumBufE, sampleBufE,
              bitImageE.data(), w, 0, [&](int32 tA, uint32* samplesA) {
                const uint8* row = pixels + static_cast<size_t>(tA) * w;
                for (int32 u = 0; u < w; ++u) samplesA[u] = row[u];
              });
  wordArrE.assign(static_cast<size_t>(w) + wordPadding, 0);
}

bool vbf_LocalScanner::nextPhase() {
  const int32 n = 1 << scaleExpE;
  if (phaseYE == n) return false;
  if (phaseXE + 1 == n) {
    phaseXE = 0;
    ++phaseYE;
    if (phaseYE == n) return false;
  } else {
    ++phaseXE;
  }
  reduceImage();
  createBitImage();
  bitRegion();
  reset();
  return true;
}

void vbf_LocalScanner::bitRegion() {
  const int32 e = scaleExpE;
  // Kept inside the bit image on both sides, so that the first window of
  // any region lies within the column words.
  const int32 x1 = std::min(std::max(regionE.vecMin.x >> e, 0), bitWidthE);
  const int32 y1 = std::min(std::max(regionE.vecMin.y >> e, 0), bitHeightE);
  const int32 x2 = std::min(bitWidthE, regionE.vecMax.x >> e);
  const int32 y2 = std::min(bitHeightE, regionE.vecMax.y >> e);
  bitRegionE.set(x1, y1, x2, y2);
}

void vbf_LocalScanner::scanRegion(const ets_IntRect& regionA) {
  regionE = regionA;
  bitRegion();
  reset();
}

void vbf_LocalScanner::bitParam(const vbf_BitParam& bitParamA) {
  if (!(bitParamA == bitParamE)) {
    bitParamE = bitParamA;
    createBitImage();
    bitRegion();
  }
  reset();
}

void vbf_LocalScanner::loadWords(int32 yA) {
  const int32 k = yA >> 5;
  const int32 shift = yA & 31;
  const int32 wordRows = (bitHeightE + 31) / 32;
  const bool first = yA >= 0 && k < wordRows;
  const bool second = yA >= 0 && k + 1 < wordRows && shift != 0;
  const uint32* top = first ? &bitImageE[static_cast<size_t>(k) * bitWidthE] : nullptr;
  const uint32* bottom = second ? &bitImageE[static_cast<size_t>(k + 1) * bitWidthE] : nullptr;
  for (int32 c = bitRegionE.vecMin.x; c < wordEnd(); ++c) {
    uint32 word = first ? top[c] >> shift : 0;
    if (second) word |= bottom[c] << (32 - shift);
    wordArrE[static_cast<size_t>(c)] = word;
  }
}

int32 vbf_LocalScanner::wordEnd() const {
  const int64 end =
      std::max<int64>(bitRegionE.vecMax.x, static_cast<int64>(bitRegionE.vecMin.x) + patchWidthE);
  return static_cast<int32>(std::min<int64>(end, bitWidthE));
}

void vbf_LocalScanner::reset() {
  xE = bitRegionE.vecMin.x;
  yE = bitRegionE.vecMin.y;
  loadWords(yE);
}

bool vbf_LocalScanner::next() {
  const int64 x2 = bitRegionE.vecMax.x;
  const int64 y2 = bitRegionE.vecMax.y;
  if (static_cast<int64>(xE) + 1 < x2 - patchWidthE) {
    ++xE;
    return true;
  }
  if (static_cast<int64>(yE) + 1 >= y2 - patchHeightE) return false;
  xE = bitRegionE.vecMin.x;
  ++yE;
  // Each column word moves down one row and takes the new bottom row.
  const int32 row = yE + 31;
  const bool inside = row < bitHeightE;
  const uint32* src = inside ? &bitImageE[static_cast<size_t>(row >> 5) * bitWidthE] : nullptr;
  const uint32 shift = static_cast<uint32>(row & 31);
  for (int32 c = bitRegionE.vecMin.x; c < wordEnd(); ++c) {
    uint32& word = wordArrE[static_cast<size_t>(c)];
    word >>= 1;
    if (inside) word |= ((src[c] >> shift) & 1u) << 31;
  }
  return true;
}

void vbf_LocalScanner::goTo(int32 xA, int32 yA) {
  if (xA < bitRegionE.vecMin.x ||
      static_cast<int64>(xA) >= static_cast<int64>(bitRegionE.vecMax.x) - patchWidthE) {
    throw ert_Error("%s:\nxA out of range", goToSignature);
  }
  xE = xA;
  if (yA == yE) return;
  if (yA < bitRegionE.vecMin.y ||
      static_cast<int64>(yA) >= static_cast<int64>(bitRegionE.vecMax.y) - patchHeightE) {
    throw ert_Error("%s:\nyA out of range", goToSignature);
  }
  yE = yA;
  loadWords(yE);
}

namespace {

// The column and row of a window index over row length wA (row 0 when the
// row length is 0).
void split(int32 indexA, int32 wA, int32& colA, int32& rowA) {
  rowA = wA != 0 ? indexA / wA : 0;
  colA = indexA - rowA * wA;
}

}  // namespace

void vbf_LocalScanner::goTo(int32 indexA) {
  int32 col = 0;
  int32 row = 0;
  split(indexA, bitRegionE.vecMax.x - bitRegionE.vecMin.x - patchWidthE, col, row);
  goTo(col + bitRegionE.vecMin.x, row + bitRegionE.vecMin.y);
}

int32 vbf_LocalScanner::index() const {
  return (xE - bitRegionE.vecMin.x) +
         (yE - bitRegionE.vecMin.y) * (bitRegionE.vecMax.x - bitRegionE.vecMin.x - patchWidthE);
}

ets_Float2DVec vbf_LocalScanner::position(int32 indexA) const {
  int32 col = 0;
  int32 row = 0;
  split(indexA, bitRegionE.vecMax.x - bitRegionE.vecMin.x - patchWidthE, col, row);
  const int64 x = (static_cast<int64>(col + bitRegionE.vecMin.x) << scaleExpE) + phaseXE;
  const int64 y = (static_cast<int64>(row + bitRegionE.vecMin.y) << scaleExpE) + phaseYE;
  return ets_Float2DVec(static_cast<float>(x), static_cast<float>(y));
}

float vbf_LocalScanner::weightedPosition(const ebs_IntArr& idxArrA, const ebs_FloatArr& actArrA,
                                         ets_Float2DVec& posA) const {
  ets_Float2DVec sumP(0, 0);
  float sumA = 0;
  float q = 1.0f;
  const int32 n = std::min(idxArrA.size(), actArrA.size());
  for (int32 i = 0; i < n; ++i) {
    const float a = actArrA[i];
    const ets_Float2DVec p = position(idxArrA[i]);
    sumP += ets_Float2DVec(a * p.x, a * p.y);
    sumA += a;
    q = static_cast<float>(static_cast<double>(q) * (1.0 - static_cast<double>(a)));
  }
  if (sumA <= 0) {
    posA = ets_Float2DVec(0, 0);
    return 0;
  }
  posA = ets_Float2DVec(sumP.x / sumA + static_cast<float>(patchWidthE << scaleExpE) * 0.5f,
                        sumP.y / sumA + static_cast<float>(patchHeightE << scaleExpE) * 0.5f);
  return 1.0f - q;
}

// ---------------------------------------------------------------- vbf_LocalScanInfo

vbf_LocalScanInfo& vbf_LocalScanInfo::operator=(const vbf_LocalScanInfo& infoA) {
  if (&infoA == this) return *this;
  idxArrE = infoA.idxArrE;
  actArrE = infoA.actArrE;
  bestIdxE = infoA.bestIdxE;
  bestActE = infoA.bestActE;
  bestLvlE = infoA.bestLvlE;
  levelsE = infoA.levelsE;
  bestPosE = infoA.bestPosE;
  weightedE = infoA.weightedE;
  return *this;
}

ebs_Object& vbf_LocalScanInfo::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vbf_LocalScanInfo>(objectA, vbf_classIdArr[infoIndex], true);
}

bool vbf_LocalScanInfo::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(vbf_classIdArr[infoIndex]);
}

const ebs_ClassId& vbf_LocalScanInfo::classId() const { return vbf_classIdArr[infoIndex]; }

esm_OutStream& vbf_LocalScanInfo::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vbf_writeMember(outA, "idx arr =  ", idxArrE);
  vbf_writeMember(outA, "act arr =  ", actArrE);
  vbf_writeField(outA, "best idx = ", bestIdxE);
  vbf_writeField(outA, "best act = ", bestActE);
  vbf_writeField(outA, "best lvl = ", bestLvlE);
  vbf_writeField(outA, "levels =   ", levelsE);
  vbf_writeMember(outA, "best pos = ", bestPosE);
  vbf_writeField(outA, "weighted best position = ", weightedE);
  return outA;
}

esm_InStream& vbf_LocalScanInfo::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vbf_LocalScanInfo>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vbf_readMember(inA, "idx arr =", idxArrE);
    vbf_readMember(inA, "act arr =", actArrE);
    vbf_readField(inA, "best idx =", bestIdxE);
    vbf_readField(inA, "best act =", bestActE);
    vbf_readField(inA, "best lvl =", bestLvlE);
    vbf_readField(inA, "levels =", levelsE);
    vbf_readMember(inA, "best pos =", bestPosE);
    vbf_readField(inA, "weighted best position =", weightedE);
    if (idxArrE.size() != actArrE.size()) {
      throw ert_Error(
          "esm_InStream& vbf_LocalScanInfo::read( esm_InStream& inA ):\n"
          "%i window indices for %i activities",
          idxArrE.size(), actArrE.size());
    }
    return inA;
  });
}

void vbf_LocalScanInfo::reset() {
  idxArrE.size(0);
  actArrE.size(0);
  bestIdxE = 0;
  bestLvlE = 0;
  bestActE = -FLT_MAX;
  levelsE = 1;
}

void vbf_LocalScanInfo::addCandidate(int32 indexA, float actA) {
  if (actA > 0) {
    idxArrE.appendDoubling(indexA);
    actArrE.appendDoubling(actA);
  }
  if (actA > bestActE) {
    bestIdxE = indexA;
    bestLvlE = 0;
    bestActE = actA;
  }
}

void vbf_LocalScanInfo::updateCandidate(int32 levelA, int32 entryA, float actA) {
  if (bestLvlE < levelA || actA > bestActE) {
    bestActE = actA;
    bestIdxE = idxArrE[entryA];
    bestLvlE = levelA;
  }
  if (actA <= 0) idxArrE[entryA] = -1;
}

void vbf_LocalScanInfo::finishLevel(int32 levelA, const vbf_LocalScanner& scannerA) {
  if (levelA > 0) {
    int32 kept = 0;
    for (int32 i = 0; i < idxArrE.size(); ++i) {
      if (idxArrE[i] == -1) continue;
      idxArrE[kept] = idxArrE[i];
      actArrE[kept] = actArrE[i];
      ++kept;
    }
    idxArrE.size(kept, true);
    actArrE.size(kept, true);
  }
  levelsE = levelA + 1;
  if (weightedE && idxArrE.size() > 0) {
    bestActE = scannerA.weightedPosition(idxArrE, actArrE, bestPosE);
    return;
  }
  const int32 e = scannerA.scaleExp();
  const ets_Float2DVec corner = scannerA.position(bestIdxE);
  bestPosE = ets_Float2DVec(corner.x + static_cast<float>(scannerA.patchWidthE << e) * 0.5f,
                            corner.y + static_cast<float>(scannerA.patchHeightE << e) * 0.5f);
}

float vbf_LocalScanInfo::confidence() const {
  if (bestActE > 0) return bestActE;
  return static_cast<float>((static_cast<double>(bestActE) + bestLvlE + 1) / levelsE - 1);
}
