#include "vision/egc/egc_spc_trafo.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vision/egc/egc_library.h"
#include "vision/ert/ert_numerics.h"

namespace {

constexpr int32 spcKernelIndex = 4;
// (pi/2)^2 with a relative tolerance of 0.0001.
constexpr double levelLimit = 2.4676478403823667;
// 2^23: the quantisation keeps N products of 8-bit pixels within 32 bits.
constexpr int32 quantBudget = 8388608;

const ebs_ClassId& cid(int32 indexA) { return egc_classIdArr[indexA]; }

inline ebs_Complex times(const ebs_Complex& aA, const ebs_Complex& bA) {
  return {aA.realE * bA.realE - aA.imagE * bA.imagE, aA.realE * bA.imagE + aA.imagE * bA.realE};
}

// exp(i angleA), the angle in single precision.
inline ebs_Complex unit(float angleA) { return {std::cos(angleA), std::sin(angleA)}; }

}  // namespace

// ---------------------------------------------------------------- egc_SpcKernel

ebs_Object& egc_SpcKernel::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<egc_SpcKernel>(objectA, cid(spcKernelIndex), true);
}

egc_SpcKernel& egc_SpcKernel::operator=(const egc_SpcKernel& kernelA) {
  if (&kernelA == this) return *this;
  kE = kernelA.kE;
  sigmaE = kernelA.sigmaE;
  precisionE = kernelA.precisionE;
  imageWidthE = kernelA.imageWidthE;
  levelE = kernelA.levelE;
  maxLevelE = kernelA.maxLevelE;
  scaleE = kernelA.scaleE;
  realE = kernelA.realE;
  imagE = kernelA.imagE;
  xPhaseArrE = kernelA.xPhaseArrE;
  yPhaseArrE = kernelA.yPhaseArrE;
  return *this;
}

bool egc_SpcKernel::operator==(const ebs_Object& objectA) const {
  if (!objectA.isKindOf(cid(spcKernelIndex))) return false;
  const egc_SpcKernel& other = dynamic_cast<const egc_SpcKernel&>(objectA);
  return kE == other.kE && sigmaE == other.sigmaE && precisionE == other.precisionE &&
         imageWidthE == other.imageWidthE && levelE == other.levelE &&
         maxLevelE == other.maxLevelE && scaleE == other.scaleE;
}

const ebs_ClassId& egc_SpcKernel::classId() const { return cid(spcKernelIndex); }

esm_OutStream& egc_SpcKernel::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  throw ert_NotImplementedError(
      "esm_OutStream& egc_SpcKernel::write( esm_OutStream& ) const: function is not available");
}

esm_InStream& egc_SpcKernel::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  throw ert_NotImplementedError(
      "esm_InStream& egc_SpcKernel::read( esm_InStream& ): function is not available");
}

void egc_SpcKernel::free() {
  realE.free();
  imagE.free();
  xPhaseArrE.free();
  yPhaseArrE.free();
  imageWidthE = 0;
  levelE = 0;
  maxLevelE = 0;
  sigmaE = 0;
  precisionE = 0;
  scaleE = 0;
}

void egc_SpcKernel::create(const ets_Float2DVec& kA, float sigmaA, float precisionA,
                           int32 imageWidthA, int32 maxLevelA) {
  if (kA == kE && sigmaA == sigmaE && precisionA == precisionE && imageWidthA == imageWidthE &&
      maxLevelA == maxLevelE && realE.size() > 0) {
    return;
  }
  kE = kA;
  sigmaE = sigmaA;
  precisionE = precisionA;
  imageWidthE = imageWidthA;
  maxLevelE = maxLevelA;

  // The highest level at which the frequency stays within pi/2.
  ets_Float2DVec kL = kA;
  int32 level = 0;
  while (level < maxLevelA && level < 30) {
    const double x2 = 2.0 * kL.x, y2 = 2.0 * kL.y;
    if (x2 * x2 + y2 * y2 > levelLimit) break;
    kL = ets_Float2DVec(2 * kL.x, 2 * kL.y);
    ++level;
  }
  levelE = level;

  const float sigma2 = sigmaA * sigmaA;
  const float kL2 = kL.x * kL.x + kL.y * kL.y;
  if (std::fabs(sigma2) < 1e-20f) {
    throw ert_RangeError(
        "void egc_SpcKernel::create( const ets_Float2DVec&, float sigmaA, float, int32, int32 ): "
        "sigma^2 = 0 (approx)");
  }
  if (std::fabs(kL2) < 1e-20f) {
    throw ert_RangeError(
        "void egc_SpcKernel::create( const ets_Float2DVec&, float, float, int32, int32 ): k^2 = 0 "
        "(approx)");
  }
  if (imageWidthA < 1) {
    throw ert_RangeError(
        "void egc_SpcKernel::create( const ets_Float2DVec&, float, float, int32 imageWidthA, "
        "int32 ): improper value of imageWidthA: %d",
        imageWidthA);
  }

  const int32 levelWidth = imageWidthA >> level;
  int32 s = ert_truncSat<int32>(0.77 * precisionA * std::sqrt(2.0 * sigma2 / kL2));
  s = s < std::numeric_limits<int32>::max() ? s + 1 : s;
  if (s >= levelWidth) s = levelWidth - 1;
  // At least the centre sample, also on a level narrower than two pixels.
  if (s < 1) s = 1;
  if (s % 2 == 0) ++s;
  const int32 half = s >> 1;
  const int32 count = s * s;

  // Samples with dx = half - column and dy = row - half.
  const float a = kL2 / (2 * sigma2);
  std::vector<ebs_Complex> samples(static_cast<size_t>(count));
  float sumRe = 0, sumIm = 0;
  for (int32 r = 0; r < s; ++r) {
    const int32 dy = r - half;
    for (int32 c = 0; c < s; ++c) {
      const int32 dx = half - c;
      const float envelope =
          static_cast<float>(2.0 * a * std::exp(-static_cast<double>(a) * (dx * dx + dy * dy)));
      const float phi = kL.x * static_cast<float>(dx) + kL.y * static_cast<float>(dy);
      ebs_Complex& v = samples[static_cast<size_t>(r * s + c)];
      v = ebs_Complex(envelope * std::cos(phi), envelope * std::sin(phi));
      sumRe += v.realE;
      sumIm += v.imagE;
    }
  }
  const float meanRe = sumRe / static_cast<float>(count);
  const float meanIm = sumIm / static_cast<float>(count);
  for (ebs_Complex& v : samples) {
    v.realE -= meanRe;
    v.imagE -= meanIm;
  }

  // The centre sample's real part becomes q. A sample of larger magnitude
  // (a side lobe after the mean is removed) is limited to the +-32767 of the
  // quantisation range rather than wrapping to the opposite sign.
  const int32 q = std::min(quantBudget / count, 32767);
  scaleE = samples[static_cast<size_t>(half * s + half)].realE / static_cast<float>(q);
  const auto quantise = [this](float valueA) {
    if (scaleE == 0) return int16(0);
    return static_cast<int16>(std::clamp(ert_truncSat<int32>(valueA / scaleE), -32767, 32767));
  };
  realE.size(s, s);
  imagE.size(s, s);
  for (int32 i = 0; i < count; ++i) {
    realE.pixels()[i] = quantise(samples[static_cast<size_t>(i)].realE);
    imagE.pixels()[i] = quantise(samples[static_cast<size_t>(i)].imagE);
  }

  // From the full-resolution k: x entry m = exp(i kx (m - ctr)), y entry
  // m = exp(i ky (ctr - m)), by recurrence in single precision.
  const int32 entries = 1 << level;
  const float ctr = static_cast<float>(entries - 1) / 2;
  xPhaseArrE.size(entries);
  yPhaseArrE.size(entries);
  ebs_Complex x = unit(-kA.x * ctr), y = unit(kA.y * ctr);
  const ebs_Complex xStep = unit(kA.x), yStep = unit(-kA.y);
  for (int32 m = 0; m < entries; ++m) {
    xPhaseArrE[m] = x;
    yPhaseArrE[m] = y;
    x = times(x, xStep);
    y = times(y, yStep);
  }
}
