/*
 * Computes two-dimensional Fourier transforms of square images as two passes of line transforms.
 * Each pass reads columns and writes rows, so it also transposes, and the second pass restores the
 * orientation. imageTrafo is the entry for images: it sets the width, converts the pixels to
 * complex, transforms and converts to the output type. The line and 2D transforms use the tables
 * and buffers setWidth prepared for nE, so when called directly they need a width of at least 8
 * set beforehand.
 */
#include "vision/egc/egc_fft2d.h"

#include <cmath>

#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_complex_image.h"
#include "vision/eim/eim_float_image.h"
#include "vision/ert/ert_numerics.h"

namespace {

constexpr double pi = 3.14159265358979323846;
// The radix-4 first stage covers spans up to 4 and the forward transform ends with a separate
// stage of half span n/2. Only from n = 8 on do the two not overlap.
constexpr int32 smallestWidth = 8;

const char* const imageTrafoSignature =
    "void egc_FFT2D::imageTrafo( const eim_Image& inImageA, eim_Image& outImageA, bool reverseA ) "
    "const";

inline ebs_Complex add(const ebs_Complex& aA, const ebs_Complex& bA) {
  return {aA.realE + bA.realE, aA.imagE + bA.imagE};
}
inline ebs_Complex sub(const ebs_Complex& aA, const ebs_Complex& bA) {
  return {aA.realE - bA.realE, aA.imagE - bA.imagE};
}
// aA * i and aA * -i.
inline ebs_Complex timesI(const ebs_Complex& aA) { return {-aA.imagE, aA.realE}; }
inline ebs_Complex timesMinusI(const ebs_Complex& aA) { return {aA.imagE, -aA.realE}; }

// The radix-4 first stage over groups of four bit-reversed values.
void firstStage(ebs_Complex* dstA, int32 nA, bool reverseA) {
  // In bit-reversed order a group holds samples 0, 2, 1, 3 of its four-point transform. Its
  // twiddles are just 1, -1, i and -i, so no multiplications are needed; the direction only
  // exchanges the roles of i and -i in outputs 1 and 3.
  for (int32 g = 0; g < nA; g += 4) {
    ebs_Complex* a = dstA + g;
    const ebs_Complex p = add(a[0], a[1]), q = sub(a[0], a[1]);
    const ebs_Complex r = add(a[2], a[3]), u = sub(a[2], a[3]);
    a[0] = add(p, r);
    a[1] = reverseA ? add(q, timesI(u)) : add(q, timesMinusI(u));
    a[2] = sub(p, r);
    a[3] = reverseA ? add(q, timesMinusI(u)) : add(q, timesI(u));
  }
}

}  // namespace

egc_FFT2D& egc_FFT2D::operator=(const egc_FFT2D& fftA) {
  if (&fftA == this) return *this;
  // Width and tables must be copied together, since setWidth returns early when the width is
  // already nE.
  nE = fftA.nE;
  twiddleArrE = fftA.twiddleArrE;
  bitRevArrE = fftA.bitRevArrE;
  // The buffers carry nothing from one transform to the next, so their size is enough.
  workArrE.size(fftA.workArrE.size());
  outArrE.size(fftA.outArrE.size());
  return *this;
}

void egc_FFT2D::width(int32 widthA) { setWidth(widthA); }

void egc_FFT2D::setWidth(int32 widthA) const {
  // Finds the first power of two, from 2 on, that is not below widthA. For 12 it is 16, so 12 is
  // refused; 6 differs from 8 too but passes as a small width. The limit of 2^30 keeps the
  // doubling from overflowing.
  int32 p = 2;
  while (p < widthA && p < (1 << 30)) p *= 2;
  if (p != widthA && widthA >= smallestWidth) {
    throw ert_RangeError("width : width is not a power of 2 : %d", widthA);
  }
  if (widthA < 1) throw ert_RangeError("width : widthA < 1");
  if (widthA == nE) return;
  nE = widthA;
  // Small widths are only remembered; the tables are left as they are, as imageTrafo refuses these
  // widths.
  if (widthA < smallestWidth) return;
  const int32 half = nE / 2;
  twiddleArrE.size(half);
  const float step = static_cast<float>(pi / half);
  for (int32 j = 0; j < half; ++j) {
    const float angle = step * static_cast<float>(j);
    // Entry j is e^(2 pi i j / n), the reverse direction's sign; stage conjugates it for the
    // forward transform. The angle is rounded to single precision before cos and sin, so computing
    // it in double could change the last bits of results.
    twiddleArrE[j] = ebs_Complex(static_cast<float>(std::cos(static_cast<double>(angle))),
                                 static_cast<float>(std::sin(static_cast<double>(angle))));
  }
  int32 bits = 1;
  while ((1 << bits) < nE) ++bits;
  bitRevArrE.size(nE);
  for (int32 i = 0; i < nE; ++i) {
    int32 reversed = 0;
    // Mirrors the lowest bits of i: for n = 8, 1 (001) becomes 4 (100) and 3 (011) becomes 6
    // (110).
    for (int32 b = 0; b < bits; ++b) reversed |= ((i >> b) & 1) << (bits - 1 - b);
    bitRevArrE[i] = reversed;
  }
  workArrE.size(nE * nE);
  outArrE.size(nE * nE);
}

void egc_FFT2D::stage(ebs_Complex* dstA, int32 hA, bool reverseA, bool lastA) const {
  // Joins pairs of finished transforms of length hA into one of length 2 hA. The table is made for
  // the full width, so shorter spans skip through it: for n = 16 and hA = 4 the step is 2, using
  // entries 0, 2, 4 and 6.
  const int32 twiddleStep = nE / (2 * hA);
  for (int32 j = 0; j < hA; ++j) {
    const float c = twiddleArrE[j * twiddleStep].realE;
    const float s = twiddleArrE[j * twiddleStep].imagE;
    for (int32 m = 0; m < nE; m += 2 * hA) {
      ebs_Complex& a = dstA[m + j];
      ebs_Complex& b = dstA[m + j + hA];
      // b e^(-i angle) forward, b e^(i angle) reverse.
      const ebs_Complex t =
          reverseA
              ? ebs_Complex(ert_fma(c, b.realE, -(s * b.imagE)), ert_fma(c, b.imagE, s * b.realE))
              : ebs_Complex(ert_fma(c, b.realE, s * b.imagE), ert_fma(c, b.imagE, -(s * b.realE)));
      const ebs_Complex low = sub(a, t), high = add(a, t);
      // Exchanging the halves in the last stage centres the spectrum at no extra cost. For n = 8,
      // element 0 receives frequency 4, which is the same as -4, and element 4 receives frequency
      // 0.
      if (lastA) {
        a = low;
        b = high;
      } else {
        a = high;
        b = low;
      }
    }
  }
}

void egc_FFT2D::trafo1d(const float* srcA, float* dstA, int32 strideA, float scaleA) const {
  // Values are stored at bit-reversed places while others are still to be read, so working in
  // place would destroy input.
  if (srcA == dstA) throw ert_Error("trafo1d : this version does not support in-place transforms");
  const ebs_Complex* src = reinterpret_cast<const ebs_Complex*>(srcA);
  ebs_Complex* dst = reinterpret_cast<ebs_Complex*>(dstA);
  for (int32 i = 0; i < nE; ++i) {
    const ebs_Complex v = src[static_cast<int64>(i) * strideA];
    dst[bitRevArrE[i]] = scaleA == 1.0f ? v : ebs_Complex(scaleA * v.realE, scaleA * v.imagE);
  }
  firstStage(dst, nE, false);
  // For n = 16 this runs once, with h = 4, and the last stage joins the two halves of 8; for n = 8
  // it does not run at all.
  for (int32 h = 4; h <= nE / 4; h *= 2) stage(dst, h, false, false);
  stage(dst, nE / 2, false, true);
}

void egc_FFT2D::revTrafo1d(const float* srcA, float* dstA, int32 strideA) const {
  if (srcA == dstA)
    throw ert_Error("revTrafo1d: this version does not support in-place transforms");
  const ebs_Complex* src = reinterpret_cast<const ebs_Complex*>(srcA);
  ebs_Complex* dst = reinterpret_cast<ebs_Complex*>(dstA);
  const int32 half = nE / 2;
  for (int32 i = 0; i < nE; ++i) {
    // Undoes the centring while loading, so frequency 0 is taken from element n/2. For n = 8, i =
    // 0 reads element 4 and i = 5 reads element 1, frequency -3. The stages below then need no
    // exchange of halves.
    const int32 from = i < half ? i + half : i - half;
    dst[bitRevArrE[i]] = src[static_cast<int64>(from) * strideA];
  }
  firstStage(dst, nE, true);
  for (int32 h = 4; h <= nE / 2; h *= 2) stage(dst, h, true, false);
}

void egc_FFT2D::trafo2d(const ebs_Complex* srcA, ebs_Complex* dstA) const {
  const float scale = 1.0f / static_cast<float>(nE * nE);
  ebs_Complex* work = workArrE.arrPtrE;
  // Column c of the source becomes row c of the work buffer, with the whole factor 1/n^2 applied
  // in this pass. The source is fully read before dstA is written, which is why the two may be the
  // same.
  for (int32 c = 0; c < nE; ++c) {
    trafo1d(&srcA[c].realE, &work[static_cast<int64>(c) * nE].realE, nE, scale);
  }
  for (int32 r = 0; r < nE; ++r) {
    trafo1d(&work[r].realE, &dstA[static_cast<int64>(r) * nE].realE, nE, 1.0f);
  }
}

void egc_FFT2D::revTrafo2d(const ebs_Complex* srcA, ebs_Complex* dstA) const {
  ebs_Complex* work = workArrE.arrPtrE;
  // The same two passes as forward, without a factor, because the forward transform has already
  // applied all of it.
  for (int32 c = 0; c < nE; ++c) {
    revTrafo1d(&srcA[c].realE, &work[static_cast<int64>(c) * nE].realE, nE);
  }
  for (int32 r = 0; r < nE; ++r) {
    revTrafo1d(&work[r].realE, &dstA[static_cast<int64>(r) * nE].realE, nE);
  }
}

void egc_FFT2D::imageTrafo(const eim_Image& inImageA, eim_Image& outImageA, bool reverseA) const {
  if (inImageA.width() != nE) setWidth(inImageA.width());
  if (inImageA.width() != inImageA.height()) {
    throw ert_RangeError("%s: ( inImageA.width() = %i ) != ( inImageA.height() = %i )",
                         imageTrafoSignature, inImageA.width(), inImageA.height());
  }
  if (inImageA.width() < smallestWidth) {
    throw ert_NotImplementedError("transformXXX : image width < 8: not implemented");
  }
  const eim_ImageType inType = inImageA.type();
  const eim_ImageType outType = outImageA.type();
  const auto handled = [](eim_ImageType typeA) {
    return typeA == eim_BYTE_IMAGE || typeA == eim_FLOAT_IMAGE || typeA == eim_COMPLEX_IMAGE ||
           typeA == eim_ABS_PHASE_IMAGE;
  };
  // Checked before the output is resized, so a refused type leaves the output image as it was.
  if (!handled(inType) || !handled(outType)) {
    throw ert_Error("%s: unhandled image type", imageTrafoSignature);
  }
  const int64 count = static_cast<int64>(nE) * nE;
  const bool outComplex = outType == eim_COMPLEX_IMAGE;
  // When both are one image it already has the right size, and its pixels are still to be read.
  if (&outImageA != &inImageA) outImageA.size(nE, nE);
  ebs_Complex* dst =
      outComplex ? dynamic_cast<eim_ComplexImage&>(outImageA).pixels() : outArrE.arrPtrE;
  // Inputs that are not complex are converted into dst and transformed from there in place; a
  // complex input is read directly from its own pixels.
  const ebs_Complex* src = dst;
  switch (inType) {
    case eim_COMPLEX_IMAGE:
      src = dynamic_cast<const eim_ComplexImage&>(inImageA).pixels();
      break;
    case eim_BYTE_IMAGE: {
      const uint8* pixels = dynamic_cast<const eim_ByteImage&>(inImageA).pixels();
      for (int64 i = 0; i < count; ++i) dst[i] = ebs_Complex(pixels[i], 0.0f);
      break;
    }
    case eim_FLOAT_IMAGE: {
      const float* pixels = dynamic_cast<const eim_FloatImage&>(inImageA).pixels();
      for (int64 i = 0; i < count; ++i) dst[i] = ebs_Complex(pixels[i], 0.0f);
      break;
    }
    // Only the amplitude-phase type is left here, since the check above lets four types through.
    default: {
      const ebs_AbsPhase* pixels = dynamic_cast<const eim_AbsPhaseImage&>(inImageA).pixels();
      for (int64 i = 0; i < count; ++i) dst[i] = ebs_Complex(pixels[i]);
      break;
    }
  }
  if (reverseA) {
    revTrafo2d(src, dst);
  } else {
    trafo2d(src, dst);
  }
  switch (outType) {
    case eim_COMPLEX_IMAGE:
      break;
    case eim_FLOAT_IMAGE: {
      float* pixels = dynamic_cast<eim_FloatImage&>(outImageA).pixels();
      // Only the magnitude is kept, so a negative value from a reverse transform comes out
      // positive.
      for (int64 i = 0; i < count; ++i) pixels[i] = dst[i].abs();
      break;
    }
    case eim_BYTE_IMAGE: {
      uint8* pixels = dynamic_cast<eim_ByteImage&>(outImageA).pixels();
      for (int64 i = 0; i < count; ++i) {
        // Magnitudes are not negative, so adding 0.5 and truncating rounds to the nearest: 2.6
        // gives 3. Results above 255 end at 255.
        pixels[i] = ert_clampToByte(ert_truncSat<int32>(dst[i].abs() + 0.5f));
      }
      break;
    }
    default: {
      ebs_AbsPhase* pixels = dynamic_cast<eim_AbsPhaseImage&>(outImageA).pixels();
      for (int64 i = 0; i < count; ++i) pixels[i] = ebs_AbsPhase(dst[i].abs(), dst[i].phase());
      break;
    }
  }
}
