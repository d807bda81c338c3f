/*
 * Computes Gabor jets at single image points by integer dot products with small quantised kernels.
 * init builds one kernel per bank entry and must come before a query; cue and partialCue round the
 * point, let computeCue fill the result jet, and add the phase of the rounding remainder with
 * shiftPhases. The result jet, the section buffer and the caches are mutable members, so const
 * queries change them: a returned jet is valid until the next query, and one object cannot serve
 * two threads at once. Cached responses do not record their pyramid, so the caches must be reset
 * when its pixels change.
 */
#include "vision/egc/egc_spc_trafo.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/egc/egc_library.h"
#include "vision/ert/ert_numerics.h"

namespace {

// Positions in egc_classIdArr; they must follow that table's order, as the type checks and classId
// rely on them.
constexpr int32 spcTrafoIndex = 2;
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

// The copy constructor also runs through here, so a new field has to be added to this list or
// copies will lack it.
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

// Samples and phase tables are left out of the comparison because create derives them from the
// numbers compared here.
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
  // The lambda body ends in a throw, so its return type has to be spelled out; deduction would
  // give void.
  return ebs_readKeepingOnFailure<egc_SpcKernel>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    throw ert_NotImplementedError(
        "esm_InStream& egc_SpcKernel::read( esm_InStream& ): function is not available");
  });
}

// Emptying realE makes the next create build the kernel anew, since its early return requires a
// non-empty realE.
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

// Picks the pyramid level, samples the Gabor function there, removes its mean, quantises both
// parts to int16 and tabulates the phases for the pixels inside one block of that level.
void egc_SpcKernel::create(const ets_Float2DVec& kA, float sigmaA, float precisionA,
                           int32 imageWidthA, int32 maxLevelA) {
  // Lets init run again with an unchanged bank without sampling the kernels anew.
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
  // Each level halves the image and so doubles the frequency per pixel. k = (pi/8, 0) doubles to
  // pi/4 and pi/2, and the next step would pass the limit, so level 2 results if maxLevelA allows
  // it. The bound of 30 keeps 1 << level within int32.
  while (level < maxLevelA && level < 30) {
    const double x2 = 2.0 * kL.x, y2 = 2.0 * kL.y;
    // The tolerance in the limit admits a frequency that lands on pi/2 but was rounded slightly
    // upwards.
    if (x2 * x2 + y2 * y2 > levelLimit) break;
    kL = ets_Float2DVec(2 * kL.x, 2 * kL.y);
    ++level;
  }
  levelE = level;

  const float sigma2 = sigmaA * sigmaA;
  const float kL2 = kL.x * kL.x + kL.y * kL.y;
  // sigma^2 and k^2 are both divisors below, in the envelope factor and in the kernel size.
  if (std::fabs(sigma2) < 1e-20) {
    throw ert_RangeError(
        "void egc_SpcKernel::create( const ets_Float2DVec&, float sigmaA, float, int32, int32 ): "
        "sigma^2 = 0 (approx)");
  }
  if (std::fabs(kL2) < 1e-20) {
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
  // The root is the distance at which the envelope falls to 1/e. With sigma = 2 pi, k = pi/2 and
  // precision 4 it is 5.66, the product is 17.4, and s goes from 17 to 18 and, made odd, to 19.
  int32 s = ert_truncSat<int32>(0.77 * precisionA * std::sqrt(2.0 * sigma2 / kL2));
  // A saturated size stays as it is, because adding 1 would overflow.
  s = s < std::numeric_limits<int32>::max() ? s + 1 : s;
  // Together with the step to an odd size this keeps s within the level: width 8 gives 7, width 9
  // gives 8 and then 9. copyImageSection throws for a section wider than its image.
  if (s >= levelWidth) s = levelWidth - 1;
  // At least the centre sample, also on a level narrower than two pixels.
  if (s < 1) s = 1;
  // An odd side gives the kernel a true centre sample at index half.
  if (s % 2 == 0) ++s;
  const int32 half = s >> 1;
  const int32 count = s * s;

  // Samples with dx = half - column and dy = row - half.
  const float a = kL2 / (2 * sigma2);
  std::vector<ebs_Complex> samples(static_cast<size_t>(count));
  float sumRe = 0, sumIm = 0;
  for (int32 r = 0; r < s; ++r) {
    // k counts y upwards while rows run downwards. Both offsets are the negative of the sample's
    // position relative to the centre, so the plain dot product with an image section is a
    // convolution.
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
  // With the mean removed the samples sum to about 0, so uniform brightness gives almost no
  // response.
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
    // A 1 x 1 kernel equals its own mean, so its centre and the scale are 0. It is stored as 0
    // instead of being divided by 0, and its response is 0 everywhere.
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

// ---------------------------------------------------------------- egc_SpcTrafo

namespace {

// 65536 / (2 pi): a full turn is 65536 phase units, so uint16 overflow is the natural wrap of an
// angle.
constexpr float radToPhase = 10430.378350470453f;

}  // namespace

ebs_Object& egc_SpcTrafo::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<egc_SpcTrafo>(objectA, cid(spcTrafoIndex), false);
}

// Cache slots are not copied. A copy-constructed object has none, and a query naming slot 0 throws
// until cacheSlots has been called.
egc_SpcTrafo& egc_SpcTrafo::operator=(const egc_SpcTrafo& trafoA) {
  if (&trafoA == this) return *this;
  widthE = trafoA.widthE;
  kernelsE = trafoA.kernelsE;
  // Without the parameters the copy could not compute a jet.
  resultE.gaborParamE = trafoA.resultE.gaborParamE;
  resultE.size(trafoA.resultE.size());
  return *this;
}

bool egc_SpcTrafo::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(spcTrafoIndex)) &&
         dynamic_cast<const egc_SpcTrafo&>(objectA).widthE == widthE;
}

const ebs_ClassId& egc_SpcTrafo::classId() const { return cid(spcTrafoIndex); }

esm_OutStream& egc_SpcTrafo::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  throw ert_NotImplementedError(
      "esm_OutStream& egc_SpcTrafo::write( esm_OutStream& ) const: function is not available");
}

esm_InStream& egc_SpcTrafo::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<egc_SpcTrafo>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    throw ert_NotImplementedError(
        "esm_InStream& egc_SpcTrafo::read( esm_InStream& ): function is not available");
  });
}

// The result jet keeps its size while the kernel count drops to 0; computeCue detects that
// mismatch and throws until init runs again.
void egc_SpcTrafo::free() {
  kernelsE.clear();
  clearCaches();
}

void egc_SpcTrafo::init(const egc_GaborParam& gaborParamA, int32 imageWidthA, int32 maxLevelA) {
  widthE = imageWidthA;
  // Resizing keeps the kernels already there, so create can compare them with the new parameters
  // and skip those that match.
  kernelsE.resize(static_cast<size_t>(gaborParamA.size()));
  for (int32 i = 0; i < gaborParamA.size(); ++i) {
    kernelsE[static_cast<size_t>(i)].create(gaborParamA.kArrE[i], gaborParamA.sigmaArrE[i],
                                            gaborParamA.precisionArrE[i], imageWidthA, maxLevelA);
  }
  resultE.gaborParamE = gaborParamA;
  resultE.size(gaborParamA.size());
  // Forgets the cached positions, whose responses belong to the former kernels, but keeps the
  // number of slots.
  resetCaches();
}

int32 egc_SpcTrafo::wrap(int32 valueA, int32 sizeA) {
  if (sizeA <= 0) {
    throw ert_RangeError("int32 egc_SpcTrafo::wrap( int32 valueA, int32 sizeA ): sizeA = %i",
                         sizeA);
  }
  // The remainder takes the sign of valueA: -3 % 64 is -3, which becomes 61.
  const int32 r = valueA % sizeA;
  return r < 0 ? r + sizeA : r;
}

void egc_SpcTrafo::copyImageSection(const eim_ByteImage& srcA, int32 xA, int32 yA, int32 widthA,
                                    int32 heightA) const {
  if (widthA > srcA.width() || heightA > srcA.height()) {
    throw ert_Error("egc_SpcTrafo::copyImageSection(): dstImage must not be larger than srcImage");
  }
  if (xA < 0 || yA < 0 || xA >= srcA.width() || yA >= srcA.height() || widthA < 0 || heightA < 0) {
    throw ert_RangeError(
        "void egc_SpcTrafo::copyImageSection( const eim_ByteImage& srcA, int32 xA, int32 yA, "
        "int32 widthA, int32 heightA ) const: ( %i, %i ) lies outside the %i x %i image",
        xA, yA, srcA.width(), srcA.height());
  }
  // The section is int16 although the pixels are bytes, to match the kernel samples in the dot
  // product.
  sectionE.size(widthA, heightA);
  int16* out = sectionE.pixels();
  int32 y = yA;
  for (int32 r = 0; r < heightA; ++r) {
    const uint8* row = &srcA.pixel(0, y);
    int32 x = xA;
    for (int32 c = 0; c < widthA; ++c) {
      *out++ = row[x];
      // Since the section is no wider than the image, a row wraps at most once: 19 columns from x
      // = 60 in a width of 64 read 60 to 63 and then 0 to 14.
      if (++x == srcA.width()) x = 0;
    }
    if (++y == srcA.height()) y = 0;
  }
}

// Both vectors must keep the same length. A new slot holds empty arrays, which checkCache sizes on
// first use.
void egc_SpcTrafo::cacheSlots(int32 countA) {
  if (countA < 0) countA = 0;
  cachePosE.resize(static_cast<size_t>(countA));
  cacheValueE.resize(static_cast<size_t>(countA));
}

void egc_SpcTrafo::resetCache(int32 cacheA) const {
  ets_Int2DVecArr& positions = cachePosE[static_cast<size_t>(cacheA)];
  // (-1, -1) can never match a lookup, because computeCue wraps section corners to non-negative
  // values.
  for (int32 i = 0; i < positions.size(); ++i) positions[i] = ets_Int2DVec(-1, -1);
}

void egc_SpcTrafo::resetCaches() const {
  for (size_t i = 0; i < cachePosE.size(); ++i) resetCache(static_cast<int32>(i));
}

// Unlike resetCaches this removes the slots themselves, and it also sets the width to 0.
void egc_SpcTrafo::clearCaches() {
  cachePosE.clear();
  cacheValueE.clear();
  widthE = 0;
}

bool egc_SpcTrafo::checkCache(int32 kernelA, const ets_Int2DVec& posA, int32 cacheA) const {
  ets_Int2DVecArr& positions = cachePosE[static_cast<size_t>(cacheA)];
  ebs_ComplexArr& values = cacheValueE[static_cast<size_t>(cacheA)];
  if (positions.size() != kernelCount() || values.size() != kernelCount()) {
    positions.size(kernelCount());
    values.size(kernelCount());
    resetCache(cacheA);
  }
  ets_Int2DVec& stored = positions[kernelA];
  if (stored.x == posA.x && stored.y == posA.y) return true;
  // The position is recorded on a miss, before its response exists, so the caller has to store the
  // response for this kernel and slot.
  stored = posA;
  return false;
}

void egc_SpcTrafo::computeCue(int32 xA, int32 yA, const eim_PyramidalImage& pyramidA, int32 firstA,
                              int32 countA, int32 cacheA) const {
  static const char* const signature =
      "void egc_SpcTrafo::computeCue( int32 xA, int32 yA, const eim_PyramidalImage& pyramidA, "
      "int32 firstA, int32 countA, int32 cacheA ) const";
  const int32 n = resultE.size();
  if (n != kernelCount()) throw ert_Error("%s: the transform is not initialised", signature);
  // Comparing countA with n - firstA avoids the sum firstA + countA, which could overflow. These
  // range checks come before the first write to the result jet.
  if (firstA < 0 || countA < 0 || countA > n - firstA) {
    throw ert_RangeError("%s: entries [%i, %i + %i) outside the %i kernels", signature, firstA,
                         firstA, countA, n);
  }
  if (cacheA >= cacheSlots()) {
    throw ert_RangeError("%s: cache slot %i of %i", signature, cacheA, cacheSlots());
  }
  const int32 end = firstA + countA;
  for (int32 j = firstA; j < end; ++j) {
    if (kernel(j).levelE >= pyramidA.depth()) {
      throw ert_RangeError("%s: kernel %i needs level %i of a pyramid of depth %i", signature, j,
                           kernel(j).levelE, pyramidA.depth());
    }
  }
  const int32 x = wrap(xA, pyramidA.width());
  const int32 y = wrap(yA, pyramidA.height());
  ebs_AbsPhase* jet = resultE.data();
  for (int32 j = 0; j < firstA; ++j) jet[j] = ebs_AbsPhase();
  // The section copied last serves the next kernels of the same size and
  // level; it is never taken over from an earlier call, whose pyramid may
  // have been another.
  int32 lastSize = -1, lastX = -1, lastY = -1, lastLevel = -1;
  for (int32 j = firstA; j < end; ++j) {
    const egc_SpcKernel& k = kernel(j);
    const int32 level = k.levelE, s = k.size(), half = s >> 1;
    const eim_ByteImage* levelPtr = dynamic_cast<const eim_ByteImage*>(&pyramidA.image(level));
    if (levelPtr == nullptr) {
      throw ert_Error("%s: level %i of the pyramid is no byte image", signature, level);
    }
    const eim_ByteImage& levelImage = *levelPtr;
    // Upper left corner of the kernel's section on the level image. At level 0, x = 2 and half = 9
    // give -7, which is column 57 of a 64 wide image.
    const int32 xs = wrap((x >> level) - half, levelImage.width());
    const int32 ys = wrap((y >> level) - half, levelImage.height());
    ebs_Complex response;
    // The key is the section corner, not the point, so the points of one block share an entry: at
    // level 2, columns 20 to 23 all map to column 5.
    const bool hit = cacheA >= 0 && checkCache(j, ets_Int2DVec(xs, ys), cacheA);
    if (hit) {
      response = cacheValueE[static_cast<size_t>(cacheA)][j];
    } else {
      // A cache hit leaves the section buffer alone, so the last values still describe its content
      // after hits in between.
      if (s != lastSize || xs != lastX || ys != lastY || level != lastLevel) {
        copyImageSection(levelImage, xs, ys, s, s);
        lastSize = s;
        lastX = xs;
        lastY = ys;
        lastLevel = level;
      }
      const int32 re = ebs_dotProduct(sectionE.pixels(), k.realE.pixels(), s * s);
      const int32 im = ebs_dotProduct(sectionE.pixels(), k.imagE.pixels(), s * s);
      response = ebs_Complex(static_cast<float>(re) * k.scaleE, static_cast<float>(im) * k.scaleE);
      // Stored before the phase tables are applied, because the entry serves the whole block and
      // not just this point.
      if (cacheA >= 0) cacheValueE[static_cast<size_t>(cacheA)][j] = response;
    }
    // From the centre of the 2^L x 2^L block to the point itself.
    const int32 mask = (1 << level) - 1;
    // The masked bits are the position inside the block: x = 22 at level 2 gives entry 2, half a
    // pixel right of the centre.
    response = times(times(response, k.xPhaseArrE[x & mask]), k.yPhaseArrE[y & mask]);
    jet[j] = ebs_AbsPhase(response.abs(), response.phase());
  }
  for (int32 j = end; j < n; ++j) jet[j] = ebs_AbsPhase();
}

// Moves the phases by k times the offset and leaves the amplitudes alone. The y term is subtracted
// because rows run against the direction of k.
void egc_SpcTrafo::shiftPhases(float fxA, float fyA, int32 firstA, int32 endA) const {
  if (fxA == 0 && fyA == 0) return;
  ebs_AbsPhase* jet = resultE.data();
  const ets_Float2DVecArr& kArr = resultE.gaborParamE.kArrE;
  for (int32 j = firstA; j < endA; ++j) {
    const float shift = (kArr[j].x * fxA - kArr[j].y * fyA) * radToPhase;
    // kx = pi/2 and an offset of 0.25 give 4096 units, 1/16 of a turn; an offset of -0.25 gives
    // -4096, which as uint16 is 61440, the same angle.
    const uint16 units = static_cast<uint16>(ert_roundSat<int32>(shift));
    jet[j].phaseE.valueE = static_cast<uint16>(jet[j].phaseE.valueE + units);
  }
}

const egc_APhCue& egc_SpcTrafo::cue(const eim_PyramidalImage& pyramidA, int32 cacheA, float xA,
                                    float yA) const {
  const int16 ix = ert_wrapInt16(ert_roundSat<int32>(xA));
  const int16 iy = ert_wrapInt16(ert_roundSat<int32>(yA));
  computeCue(ix, iy, pyramidA, 0, resultE.size(), cacheA);
  shiftPhases(xA - ix, yA - iy, 0, resultE.size());
  ebs_AbsPhase* jet = resultE.data();
  double energy = 0;
  for (int32 j = 0; j < resultE.size(); ++j)
    energy += static_cast<double>(jet[j].absE) * jet[j].absE;
  // A jet without any response keeps its zeros; normalising it would divide by 0.
  if (energy > 0) {
    const float factor = static_cast<float>(1 / std::sqrt(energy));
    for (int32 j = 0; j < resultE.size(); ++j) jet[j].absE *= factor;
  }
  return resultE;
}

const egc_APhCue& egc_SpcTrafo::partialCue(const eim_PyramidalImage& pyramidA, int32 firstA,
                                           int32 countA, int32 cacheA, float xA, float yA) const {
  const int16 ix = ert_wrapInt16(ert_roundSat<int32>(xA));
  const int16 iy = ert_wrapInt16(ert_roundSat<int32>(yA));
  computeCue(ix, iy, pyramidA, firstA, countA, cacheA);
  // computeCue has already checked the range, so the sum is valid here and shiftPhases may index
  // without a test of its own.
  shiftPhases(xA - ix, yA - iy, firstA, firstA + countA);
  return resultE;
}
