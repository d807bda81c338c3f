/*
 * Samples Gabor kernels on a section of an image's spectrum and applies them there. A bank is set
 * up by init, which creates one kernel per entry and reserves a transform slot for each power of
 * two up to the image width. After that createFrqImage makes the spectrum once, and response cuts
 * out a kernel's section, multiplies and transforms back, using the kernel's width exponent to
 * pick the slot. Slots and work image are mutable state shared by these const methods. A kernel
 * can also be stored and read back, with its geometry checked on reading.
 */
#include "vision/egc/egc_frq_kernel.h"

#include <cmath>

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/egc/egc_library.h"
#include "vision/ert/ert_numerics.h"

namespace {

// Positions in egc_classIdArr. Class ids, kind tests and conversions all go through them, so they
// must follow that array's order.
constexpr int32 frqTrafoIndex = 3;
constexpr int32 frqKernelIndex = 5;
constexpr int32 recordVersion = 100;
constexpr double pi = 3.14159265358979323846;

const ebs_ClassId& cid(int32 indexA) { return egc_classIdArr[indexA]; }

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

// In binary neither label nor newline is written, so a field is recognised by its position alone
// and read must take the fields in the order of write. The constexpr branch is needed because an
// arithmetic type has no write member to compile.
template <class T>
void writeField(esm_OutStream& outA, bool asciiA, const char* labelA, const T& valueA) {
  if (asciiA) outA.write(labelA);
  if constexpr (std::is_arithmetic<T>::value) {
    outA.write(valueA);
  } else {
    valueA.write(outA);
  }
  if (asciiA) outA.put('\n');
}

}  // namespace

// ---------------------------------------------------------------- egc_FrqKernel

ebs_Object& egc_FrqKernel::operator=(const ebs_Object& objectA) {
  // The conversion yields an egc_FrqKernel, which selects the typed overload below and not this
  // one again.
  return *this = ebs_convertible<egc_FrqKernel>(objectA, cid(frqKernelIndex), true);
}

// The copy constructor also runs through here, so a new field has to be added here as well as to
// write and read.
egc_FrqKernel& egc_FrqKernel::operator=(const egc_FrqKernel& kernelA) {
  if (&kernelA == this) return *this;
  kernelE = kernelA.kernelE;
  kE = kernelA.kE;
  sigmaE = kernelA.sigmaE;
  precisionE = kernelA.precisionE;
  kOffsetE = kernelA.kOffsetE;
  widthExpE = kernelA.widthExpE;
  sectionE = kernelA.sectionE;
  imageWidthE = kernelA.imageWidthE;
  return *this;
}

bool egc_FrqKernel::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(frqKernelIndex));
}

const ebs_ClassId& egc_FrqKernel::classId() const { return cid(frqKernelIndex); }

void egc_FrqKernel::free() {
  kernelE.free();
  sigmaE = 0;
  precisionE = 0;
  widthExpE = 0;
  imageWidthE = 0;
}

esm_OutStream& egc_FrqKernel::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, false);
  const bool ascii = isAscii(outA);
  writeField(outA, ascii, "kernel =      ", kernelE);
  writeField(outA, ascii, "k =           ", kE);
  writeField(outA, ascii, "sigma =       ", sigmaE);
  writeField(outA, ascii, "precision =   ", precisionE);
  writeField(outA, ascii, "k offset =    ", kOffsetE);
  writeField(outA, ascii, "width exp =   ", widthExpE);
  writeField(outA, ascii, "section =     ", sectionE);
  writeField(outA, ascii, "image width = ", imageWidthE);
  return outA;
}

esm_InStream& egc_FrqKernel::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<egc_FrqKernel>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, false);
    const bool ascii = isAscii(inA);
    if (ascii) inA.read("kernel =");
    kernelE.read(inA);
    if (ascii) inA.read("k =");
    kE.read(inA);
    if (ascii) inA.read("sigma =");
    inA.read(sigmaE);
    if (ascii) inA.read("precision =");
    inA.read(precisionE);
    if (ascii) inA.read("k offset =");
    kOffsetE.read(inA);
    if (ascii) inA.read("width exp =");
    inA.read(widthExpE);
    if (ascii) inA.read("section =");
    sectionE.read(inA);
    if (ascii) inA.read("image width =");
    inA.read(imageWidthE);
    // The response copies the section out of a spectrum of the image width
    // and multiplies it with the kernel, so the three must agree. A kernel not
    // yet created has no samples and covers no part of any spectrum.
    const ets_IntRect& s = sectionE;
    // A default kernel needs this separate case: its exponent 0 would call for a 1 x 1 image, but
    // it has no samples at all.
    const bool empty = kernelE.width() == 0 && kernelE.height() == 0 && widthExpE == 0 &&
                       imageWidthE >= 0 && s.vecMin.x == 0 && s.vecMin.y == 0 && s.vecMax.x == 0 &&
                       s.vecMax.y == 0;
    // Shifting by a negative or too large count is undefined, so such an exponent is replaced by 0
    // here and then rejected by the range test in created.
    const int32 size = 1 << (widthExpE >= 0 && widthExpE <= 30 ? widthExpE : 0);
    // Widened before subtracting, since corners from a damaged record may lie further apart than
    // int32 can express: -2000000000 and 2000000000 differ by 4000000000.
    const int64 sectionWidth = static_cast<int64>(s.vecMax.x) - s.vecMin.x;
    const int64 sectionHeight = static_cast<int64>(s.vecMax.y) - s.vecMin.y;
    // For example exponent 3 demands an 8 x 8 kernel and an 8 x 8 section inside an image width of
    // at least 8. With exponent 4 the same kernel fails, as 16 is expected.
    const bool created = widthExpE >= 0 && widthExpE <= 30 && kernelE.width() == size &&
                         kernelE.height() == size && imageWidthE >= size && sectionWidth == size &&
                         sectionHeight == size && s.vecMin.x >= 0 && s.vecMin.y >= 0 &&
                         s.vecMax.x <= imageWidthE && s.vecMax.y <= imageWidthE;
    if (!empty && !created) {
      free();
      inA.parseError(
          "esm_InStream& egc_FrqKernel::read( esm_InStream& inA ): kernel, section and image width "
          "do not agree");
    }
    return inA;
  });
}

void egc_FrqKernel::create(const ets_Float2DVec& kA, float sigmaA, float precisionA,
                           int32 imageWidthA) {
  static const char* const signature =
      "void egc_FrqKernel::create( const ets_Float2DVec& kA, float sigmaA, float precisionA, "
      "int32 imageWidthA )";
  kE = kA;
  sigmaE = sigmaA;
  precisionE = precisionA;
  imageWidthE = imageWidthA;
  const float k2 = kA.x * kA.x + kA.y * kA.y;
  const float sigma2 = sigmaA * sigmaA;
  // Both values end up as divisors below, k^2 in the exponent's factor and sigma^2 in the radius.
  // The comparison is made in double, so the float nearest to 1e-20, which lies just under it, is
  // refused too.
  if (std::fabs(k2) < 1e-20) throw ert_RangeError("%s: k^2 = 0 (approx)", signature);
  if (std::fabs(sigma2) < 1e-20) throw ert_RangeError("%s: sigma^2 = 0 (approx)", signature);
  if (imageWidthA < 1) throw ert_RangeError("%s: %d", signature, imageWidthA);

  const int32 w = imageWidthA;
  // The frequency step between neighbouring spectrum columns, about 0.098 for w = 64.
  const double delta = 2 * pi / w;
  // The distance from the wave vector, in frequency steps, at which the Gaussian has dropped to
  // 1/e; precisionA times this is the least section width.
  const double r = std::sqrt(2.0 * k2 / (static_cast<double>(sigma2) * delta * delta));
  // With k = (0.8, 0.3), sigma 6, precision 2 and w = 64, r is about 2.05, giving 4 + 1 = 5, and
  // the floor w / 8 raises it to 8. The 1 is added in int64 so that the largest int32 does not
  // overflow.
  const int64 m =
      std::max<int64>(static_cast<int64>(ert_truncSat<int32>(precisionA * r)) + 1, w >> 3);
  int64 size = 1;
  int32 exponent = 0;
  // Beyond the image width the size is the width itself.
  while (size < m && size <= w) {
    size *= 2;
    ++exponent;
  }
  // With w = 64 and a huge m the loop ends at 128, and this falls back to 64 with exponent 6. Only
  // this branch insists on a power of two: a width of 100 passes while the kernel fits in 64 and
  // throws beyond that.
  if (size > w) {
    exponent = ebs_safeLog2(w);
    size = w;
  }
  widthExpE = exponent;
  const int32 n = static_cast<int32>(size);
  kernelE.size(n, n);

  const double c = -static_cast<double>(sigma2) / (2.0 * k2);
  // Truncation goes toward zero, so before any shift the section's centre lies less than one step
  // from the wave vector on either axis.
  const int32 ix = ert_truncSat<int32>(kA.x / delta);
  const int32 iy = ert_truncSat<int32>(kA.y / delta);
  const int32 half = n >> 1, w2 = w >> 1;
  // Column w / 2 is frequency zero. In the example above ix = 8 and half = 4 give columns 36 to
  // 44; rows count downward, so iy = 3 is subtracted and gives rows 25 to 33.
  int32 x1 = ix - half + w2, x2 = ix + half + w2;
  int32 y1 = w2 - iy - half, y2 = w2 - iy + half;
  float kOffsetX = static_cast<float>(ix * delta);
  float kOffsetY = static_cast<float>(iy * delta);
  // Shift a section that crosses the spectrum's border inward; the k offset
  // moves by as many frequency steps.
  if (x1 < 0) {
    // The overshoot must be used before the corner is reset. For w = 32, n = 16 and ix = 15 the
    // columns 23 to 39 overshoot by 7, so they become 16 to 32 and the offset drops from 15 to 8
    // steps. As n never exceeds w, only one side can cross.
    kOffsetX = static_cast<float>(kOffsetX - x1 * delta);
    x2 -= x1;
    x1 = 0;
  } else if (x2 > w) {
    kOffsetX = static_cast<float>(kOffsetX - (x2 - w) * delta);
    x1 += w - x2;
    x2 = w;
  }
  if (y1 < 0) {
    // The signs are opposite to those for x: moving the section down by -y1 rows lowers its
    // vertical frequency by as many steps.
    kOffsetY = static_cast<float>(kOffsetY + y1 * delta);
    y2 -= y1;
    y1 = 0;
  } else if (y2 > w) {
    kOffsetY = static_cast<float>(kOffsetY + (y2 - w) * delta);
    y1 += w - y2;
    y2 = w;
  }
  sectionE.set(x1, y1, x2, y2);
  kOffsetE = ets_Float2DVec(kOffsetX, kOffsetY);

  // The second exponential removes the DC response exactly.
  double fy = kOffsetY + half * delta;
  for (int32 row = 0; row < n; ++row) {
    // Column 0 lies half a section left of the offset and row 0 half a section above it, so the
    // offset itself is sampled at (n / 2, n / 2).
    double fx = kOffsetX - half * delta;
    float* out = &kernelE.pixel(0, row);
    for (int32 col = 0; col < n; ++col) {
      const double dx = fx - kA.x, dy = fy - kA.y;
      // At frequency zero both exponentials equal exp(-sigma^2 / 2) and cancel, so a constant
      // image brightness adds nothing to the response.
      out[col] = static_cast<float>(
          2 * pi * (std::exp(c * (dx * dx + dy * dy)) - std::exp(c * (fx * fx + fy * fy + k2))));
      fx += delta;
    }
    fy -= delta;
  }
}

// ---------------------------------------------------------------- egc_FrqTrafo

ebs_Object& egc_FrqTrafo::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<egc_FrqTrafo>(objectA, cid(frqTrafoIndex), true);
}

egc_FrqTrafo& egc_FrqTrafo::operator=(const egc_FrqTrafo& trafoA) {
  if (&trafoA == this) return *this;
  widthE = trafoA.widthE;
  kernelsE = trafoA.kernelsE;
  // Gives the copy as many slots as the source, since kernel exponents index them. The work image
  // is left out because response fills it before reading it.
  fftsE.assign(trafoA.fftsE.size(), egc_FFT2D());
  return *this;
}

bool egc_FrqTrafo::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(frqTrafoIndex));
}

const ebs_ClassId& egc_FrqTrafo::classId() const { return cid(frqTrafoIndex); }

esm_OutStream& egc_FrqTrafo::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  throw ert_NotImplementedError(
      "esm_OutStream& egc_FrqTrafo::write( esm_OutStream& outA ) const: function is not "
      "available");
}

esm_InStream& egc_FrqTrafo::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<egc_FrqTrafo>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    throw ert_NotImplementedError(
        "esm_InStream& egc_FrqTrafo::read( esm_InStream& inA ): function is not available");
  });
}

void egc_FrqTrafo::free() {
  // The width is kept, so a later createFrqImage of that width passes its width test and is
  // stopped by fft, which finds no slots.
  kernelsE.clear();
  fftsE.clear();
  workE.free();
}

void egc_FrqTrafo::init(const egc_GaborParam& gaborParamA, int32 widthA) {
  widthE = widthA;
  kernelsE.assign(static_cast<size_t>(gaborParamA.size()), egc_FrqKernel());
  for (int32 i = 0; i < gaborParamA.size(); ++i) {
    kernelsE[static_cast<size_t>(i)].create(gaborParamA.kArrE[i], gaborParamA.sigmaArrE[i],
                                            gaborParamA.precisionArrE[i], widthA);
  }
  // One slot per exponent from 0 to log2 of the width, 7 for a width of 64. A kernel is never
  // wider than the image, so its exponent has a slot. The logarithm also refuses a width that is
  // no power of two.
  fftsE.assign(static_cast<size_t>(ebs_safeLog2(widthA) + 1), egc_FFT2D());
}

const egc_FrqKernel& egc_FrqTrafo::kernel(int32 indexA) const {
  if (indexA < 0 || indexA >= kernelCount()) {
    throw ert_RangeError(
        "const egc_FrqKernel& egc_FrqTrafo::kernel( int32 indexA ) const: no kernel %i of %i",
        indexA, kernelCount());
  }
  return kernelsE[static_cast<size_t>(indexA)];
}

const egc_FFT2D& egc_FrqTrafo::fft(int32 exponentA) const {
  // Before init the vector is empty, so any exponent is refused here.
  if (exponentA < 0 || exponentA >= static_cast<int32>(fftsE.size())) {
    throw ert_RangeError("const egc_FFT2D& egc_FrqTrafo::fft( int32 ) const: not initialised");
  }
  return fftsE[static_cast<size_t>(exponentA)];
}

void egc_FrqTrafo::createFrqImage(const eim_Image& inImageA, eim_ComplexImage& frqImageA) const {
  if (inImageA.width() != widthE) {
    throw ert_Error(
        "void egc_FrqTrafo::createFrqImage( const eim_Image& inImageA, eim_ComplexImage& "
        "frqImageA ) const: inImageA.width() %i differs from initilaized width %i",
        inImageA.width(), widthE);
  }
  fft(ebs_safeLog2(widthE)).forwardTrafo(inImageA, frqImageA);
}

void egc_FrqTrafo::response(int32 kernelA, const eim_ComplexImage& frqImageA,
                            eim_Image& outImageA) const {
  const egc_FrqKernel& k = kernel(kernelA);
  // Works on a copy, so the same spectrum can serve every kernel of the bank. The section is in
  // coordinates of a spectrum of the initialised width. Each call overwrites workE, so calls on
  // one object must not overlap.
  workE.copy(frqImageA, k.sectionE);
  workE *= k.kernelE;
  // The section's middle column and row are taken as frequency zero. With w = 64 and a kernel of
  // size 8 the result is 8 x 8, one sample for every 8 pixels.
  fft(k.widthExpE).reverseTrafo(workE, outImageA);
}
