#include "vision/vfv/vfv_gabor.h"

#include <algorithm>
#include <cmath>

#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/vfv/vfv_library.h"

namespace {

constexpr int32 gaborIndex = 7;
constexpr int32 recordVersion = 100;
constexpr int32 sinSize = 256;
constexpr int32 gaussSize = 1024;
// Phase units per radian: 65536 per turn.
constexpr double phaseScale = 10430.378;
constexpr float maxRadius = 1048576.0f;

// The nearest integer of a float, ties to even; the wide type keeps values
// from models far outside the image defined.
int64 roundWide(float valueA) { return ert_roundSat<int64>(valueA); }

// Gaussian weights of consecutive pixel centres, from the first centre's
// offset firstA along one axis in steps of the fixed-point step gA.
void fillWeights(ebs_ShortArr& weightsA, int32 countA, float firstA, int64 gA,
                 const ebs_ShortArr& gaussA) {
  weightsA.size(countA);
  int64 a = roundWide(firstA * static_cast<float>(gA));
  for (int32 i = 0; i < countA; ++i) {
    const int64 index = std::clamp<int64>((a + 128) >> 8, -512, 511);
    weightsA[i] = gaussA[static_cast<int32>(512 + index)];
    a += gA;
  }
}

int64 phaseUnits(double radiansA) { return roundWide(static_cast<float>(radiansA * phaseScale)); }

}  // namespace

ebs_Object& vfv_Gabor::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vfv_Gabor>(objectA, vfv_classIdArr[gaborIndex], true);
}

bool vfv_Gabor::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(vfv_classIdArr[gaborIndex]);
}

const ebs_ClassId& vfv_Gabor::classId() const { return vfv_classIdArr[gaborIndex]; }

esm_OutStream& vfv_Gabor::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  return outA;
}

esm_InStream& vfv_Gabor::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfv_Gabor>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    return inA;
  });
}

void vfv_Gabor::free() {
  readyE = false;
  sinTableE.free();
  gaussTableE.free();
  colWeightE.free();
  rowWeightE.free();
}

void vfv_Gabor::init() {
  if (readyE) return;
  sinTableE.size(sinSize);
  for (int32 i = 0; i < sinSize; ++i) {
    const float value = static_cast<float>(std::sin(i * M_PI * (1.0 / 128)) * 1024);
    sinTableE[i] = static_cast<int16>(std::nearbyint(value));
  }
  gaussTableE.size(gaussSize);
  for (int32 i = 0; i < gaussSize; ++i) {
    const float t = static_cast<float>(i - 512) * (1.0f / 128);
    const float value = static_cast<float>(std::exp(-static_cast<double>(t * t)) * 1024);
    gaussTableE[i] = static_cast<int16>(std::nearbyint(value));
  }
  colWeightE.size(256);
  rowWeightE.size(256);
  readyE = true;
}

ebs_Complex vfv_Gabor::response(const eim_ByteImage& imageA, const ets_Float2DVec& pA,
                                const ets_Float2DVec& kA, float sigmaA, float logA) const {
  if (!readyE) {
    throw ert_Error("%s:\ntables not initialised", "ebs_Complex vfv_Gabor::response(....) const");
  }
  const float k2 = kA.x * kA.x + kA.y * kA.y;
  const float sigma2 = sigmaA * sigmaA;
  if (k2 == 0 || sigma2 == 0) return ebs_Complex(0.0f, 0.0f);
  const float s = k2 / sigma2;
  const float r2 = static_cast<float>(2.0 * static_cast<double>(logA) / static_cast<double>(s));
  const float r = std::sqrt(r2);
  // No image is 2^20 pixels across: a wider window, or a point that is no
  // number, only comes from a broken model and gives no response, which also
  // keeps the squared offsets below from overflowing.
  if (!(r <= maxRadius) || !std::isfinite(pA.x) || !std::isfinite(pA.y)) {
    return ebs_Complex(0.0f, 0.0f);
  }

  // The window box, upper bounds exclusive, inside the image.
  const int64 width = imageA.width();
  const int64 height = imageA.height();
  const int64 x0 = std::max<int64>(roundWide(pA.x - r), 0);
  const int64 y0 = std::max<int64>(roundWide(pA.y - r), 0);
  const int64 x1 = std::min<int64>(roundWide(pA.x + r), width);
  const int64 y1 = std::min<int64>(roundWide(pA.y + r), height);
  if (x1 <= x0 || y1 <= y0) return ebs_Complex(0.0f, 0.0f);
  const int32 cols = static_cast<int32>(x1 - x0);
  const int32 rows = static_cast<int32>(y1 - y0);
  const float dx0 = static_cast<float>(x0) - pA.x + 0.5f;
  const float dy0 = static_cast<float>(y0) - pA.y + 0.5f;

  // The separable envelope: 1024 exp(-t^2) at t = d sqrt(s / 2).
  const int64 g = roundWide(static_cast<float>(std::sqrt(0.5 * static_cast<double>(s)) * 32768));
  fillWeights(colWeightE, cols, dx0, g, gaussTableE);
  fillWeights(rowWeightE, rows, dy0, g, gaussTableE);

  // Phases wrap modulo 65536 per turn; only bits 8 to 15 select the table
  // entry, so unsigned wrap-around gives the same entries.
  uint32 rowPhase = static_cast<uint32>(phaseUnits(dx0 * kA.x + dy0 * kA.y));
  const uint32 colStep = static_cast<uint32>(phaseUnits(kA.x));
  const uint32 rowStep = static_cast<uint32>(phaseUnits(kA.y));

  // The disc in 1/64 pixel.
  const int64 bound = roundWide(r2 * 4096);
  int64 dy = roundWide(dy0 * 64);
  const int64 firstDx = roundWide(dx0 * 64);

  const int16* sinTable = sinTableE.arrPtrE;
  int64 sumC = 0;
  int64 sumS = 0;
  int64 sumIC = 0;
  int64 sumIS = 0;
  int64 sumI = 0;
  int64 count = 0;
  for (int32 j = 0; j < rows; ++j) {
    const int64 limit = bound - dy * dy;
    const uint8* row = imageA.pixels() + (y0 + j) * width + x0;
    int64 dx = firstDx;
    uint32 phase = rowPhase;
    int32 c = 0;
    while (c < cols && dx * dx >= limit) {
      dx += 64;
      phase += colStep;
      ++c;
    }
    const int32 rowWeight = rowWeightE[j];
    while (c < cols && dx * dx < limit) {
      const int32 v = row[c];
      const uint32 q = (phase + 128) >> 8;
      const int32 weight = rowWeight * colWeightE[c];
      const int32 cw = (weight * sinTable[(q + 64) & 255] + 0x80000) >> 20;
      const int32 sw = (weight * sinTable[q & 255] + 0x80000) >> 20;
      sumC += cw;
      sumS += sw;
      sumIC += v * cw;
      sumIS += v * sw;
      sumI += v;
      ++count;
      dx += 64;
      phase += colStep;
      ++c;
    }
    dy += 64;
    rowPhase += rowStep;
  }

  const float m =
      count > 0 ? static_cast<float>(sumI) * (1.0f / 1024) / static_cast<float>(count) : 0.0f;
  const float re = s * (static_cast<float>(sumIC) * (1.0f / 1024) - m * static_cast<float>(sumC));
  const float im = -s * (static_cast<float>(sumIS) * (1.0f / 1024) - m * static_cast<float>(sumS));
  return ebs_Complex(re, im);
}
