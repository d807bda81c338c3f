/*
 * Checks egc_FFT2D against reference transforms computed in double precision. A comparison draws a
 * pseudo-random complex image, runs it through the transform, widens the same input to a Plane,
 * feeds that to directDft or separableDft, and reduces the two results to one relative error. The
 * slow direct sum serves the small widths and vouches for the faster row-column sum, which then
 * serves the large ones. Further tests cover known spectra, the conversion to other output image
 * types, and the exact error texts for refused input.
 */
#include "vision/egc/egc_fft2d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/egc/egc_library.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_complex_image.h"
#include "vision/eim/eim_float_image.h"
#include "vision/eim/eim_int_image.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// The library is set up once, before the first test of the suite runs; apart from that the tests
// share nothing, as each builds its own transform object.
class EgcFFT2D : public testing::Test {
 protected:
  static void SetUpTestSuite() { egc_init(); }
};

// Row-major samples of a square image: pixel (x, y) lies at y * n + x, the order in which the
// images' own pixels are compared with it.
typedef std::vector<std::complex<double>> Plane;

// The centred, scaled transform written out as the sum it stands for, in
// double precision: F[Y][X] = 1/n^2 sum f[y][x] e^(sign 2 pi i ((X - n/2) x
// + (Y - n/2) y) / n), sign -1 forward; the reverse direction is unscaled.
Plane directDft(const Plane& fA, int32 nA, bool reverseA) {
  // Takes n^4 steps, about a million for n = 32, which is why the larger widths go through
  // separableDft.
  Plane out(fA.size());
  const double sign = reverseA ? 1.0 : -1.0;
  const double scale = reverseA ? 1.0 : 1.0 / (static_cast<double>(nA) * nA);
  for (int32 Y = 0; Y < nA; ++Y) {
    for (int32 X = 0; X < nA; ++X) {
      std::complex<double> sum = 0;
      for (int32 y = 0; y < nA; ++y) {
        for (int32 x = 0; x < nA; ++x) {
          // Forward: output index X is frequency X - n/2; reverse: input
          // index x is.
          const double fx = reverseA ? x - nA / 2 : X - nA / 2;
          // Integer halves put frequency zero at index n / 2: for n = 8, index 4 is zero and index
          // 0 is -4.
          const double fy = reverseA ? y - nA / 2 : Y - nA / 2;
          const double px = reverseA ? X : x, py = reverseA ? Y : y;
          const double angle = sign * 2 * pi * (fx * px + fy * py) / nA;
          sum += fA[static_cast<size_t>(y * nA + x)] * std::polar(1.0, angle);
        }
      }
      out[static_cast<size_t>(Y * nA + X)] = sum * scale;
    }
  }
  return out;
}

// The same sums taken row by row and then column by column, so that widths
// up to 512 stay within n^3 steps: a row pass over x, then a column pass
// over y, with the phase factors read from one table of the n-th roots.
Plane separableDft(const Plane& fA, int32 nA, bool reverseA) {
  const double sign = reverseA ? 1.0 : -1.0;
  std::vector<double> rootRe(static_cast<size_t>(nA)), rootIm(static_cast<size_t>(nA));
  for (int32 m = 0; m < nA; ++m) {
    // The phase repeats every n steps, so n roots cover every product of frequency and position
    // once it is reduced modulo n.
    rootRe[static_cast<size_t>(m)] = std::cos(sign * 2 * pi * m / nA);
    rootIm[static_cast<size_t>(m)] = std::sin(sign * 2 * pi * m / nA);
  }
  // The exponent of the root that pairs output index outA with input inA.
  auto power = [&](int32 outA, int32 inA) {
    const int64 e = reverseA ? int64{inA - nA / 2} * outA : int64{outA - nA / 2} * inA;
    // The remainder of a negative number is negative in C++, so n is added before the second
    // reduction. For n = 8, forward, outA = 1 and inA = 3 give -9, then -1, then root 7.
    return static_cast<size_t>(((e % nA) + nA) % nA);
  };
  const size_t count = fA.size();
  std::vector<double> inRe(count), inIm(count), rowRe(count), rowIm(count);
  for (size_t i = 0; i < count; ++i) {
    inRe[i] = fA[i].real();
    inIm[i] = fA[i].imag();
  }
  for (int32 y = 0; y < nA; ++y) {
    // The phase of a pixel is a product of an x part and a y part, so the sum over x can be
    // finished for each row first. Both passes together take 2 n^3 steps, about 268 million for n
    // = 512.
    const size_t row = static_cast<size_t>(y) * static_cast<size_t>(nA);
    for (int32 X = 0; X < nA; ++X) {
      double re = 0, im = 0;
      for (int32 x = 0; x < nA; ++x) {
        const size_t r = power(X, x);
        re += inRe[row + static_cast<size_t>(x)] * rootRe[r] -
              inIm[row + static_cast<size_t>(x)] * rootIm[r];
        im += inRe[row + static_cast<size_t>(x)] * rootIm[r] +
              inIm[row + static_cast<size_t>(x)] * rootRe[r];
      }
      rowRe[row + static_cast<size_t>(X)] = re;
      rowIm[row + static_cast<size_t>(X)] = im;
    }
  }
  // The factor 1/n^2 covers both axes, so it is applied once, when the column pass stores its
  // sums, and not in the row pass.
  const double scale = reverseA ? 1.0 : 1.0 / (static_cast<double>(nA) * nA);
  Plane out(count);
  for (int32 Y = 0; Y < nA; ++Y) {
    for (int32 X = 0; X < nA; ++X) {
      double re = 0, im = 0;
      for (int32 y = 0; y < nA; ++y) {
        const size_t r = power(Y, y);
        // Walks down column X of the row pass's result, whose horizontal index is already an
        // output index.
        const size_t at = static_cast<size_t>(y) * static_cast<size_t>(nA) + static_cast<size_t>(X);
        re += rowRe[at] * rootRe[r] - rowIm[at] * rootIm[r];
        im += rowRe[at] * rootIm[r] + rowIm[at] * rootRe[r];
      }
      out[static_cast<size_t>(Y) * static_cast<size_t>(nA) + static_cast<size_t>(X)] = {re * scale,
                                                                                        im * scale};
    }
  }
  return out;
}

// Pseudo-random complex pixels.
eim_ComplexImage randomImage(int32 nA, uint32 seedA) {
  eim_ComplexImage image;
  image.size(nA, nA);
  uint32 seed = seedA;
  for (int32 i = 0; i < nA * nA; ++i) {
    seed = ebs_random(seed);
    // The remainder lies in 0..2000, so each part falls in -1..1 in steps of 0.001; a remainder of
    // 1500 gives 0.5. Real and imaginary part take separate draws, each seeded by the one before.
    const float re = static_cast<float>(seed % 2001) / 1000.0f - 1.0f;
    seed = ebs_random(seed);
    const float im = static_cast<float>(seed % 2001) / 1000.0f - 1.0f;
    image.pixels()[i] = ebs_Complex(re, im);
  }
  return image;
}

Plane planeOf(const eim_ComplexImage& imageA) {
  Plane plane(static_cast<size_t>(imageA.size()));
  for (int32 i = 0; i < imageA.size(); ++i) {
    plane[static_cast<size_t>(i)] = {imageA.pixels()[i].realE, imageA.pixels()[i].imagE};
  }
  return plane;
}

// The largest difference, relative to the largest reference magnitude.
double relativeError(const eim_ComplexImage& imageA, const Plane& referenceA) {
  // Dividing by the peak, and not by each bin's own magnitude, keeps rounding noise in nearly
  // empty bins from dominating. The reference must contain a nonzero value, and the image at least
  // as many pixels as the reference.
  double worst = 0, top = 0;
  for (size_t i = 0; i < referenceA.size(); ++i) {
    const std::complex<double> got(imageA.pixels()[i].realE, imageA.pixels()[i].imagE);
    worst = std::max(worst, std::abs(got - referenceA[i]));
    top = std::max(top, std::abs(referenceA[i]));
  }
  return worst / top;
}

TEST_F(EgcFFT2D, MatchesTheDirectTransformBothWays) {
  // 8 is the smallest width the transform accepts, as the refusal of width 6 further down shows.
  for (const int32 n : {8, 16, 32}) {
    for (const bool reverse : {false, true}) {
      SCOPED_TRACE(testing::Message() << n << (reverse ? " reverse" : " forward"));
      const eim_ComplexImage in = randomImage(n, 17u + static_cast<uint32>(n));
      eim_ComplexImage out;
      egc_FFT2D fft;
      fft.imageTrafo(in, out, reverse);
      // Stops here on a wrong size, since relativeError indexes the output by the reference's
      // length.
      ASSERT_EQ(out.width(), n);
      // The bound is about 17 times the float epsilon of 1.19e-7, measured against the largest
      // bin.
      EXPECT_LT(relativeError(out, directDft(planeOf(in), n, reverse)), 2e-6);
    }
  }
}

TEST_F(EgcFFT2D, MatchesTheSeparableTransformUpToWidth512) {
  // The row-column sums agree with the plain double sum where both are cheap.
  const Plane small = planeOf(randomImage(16, 3));
  for (const bool reverse : {false, true}) {
    // Tested before it is used as a reference, so that a later mismatch points at the transform
    // and not at the row-column sum. Both sides are doubles, hence the much tighter absolute
    // bound.
    const Plane a = directDft(small, 16, reverse), b = separableDft(small, 16, reverse);
    for (size_t i = 0; i < a.size(); ++i) ASSERT_LT(std::abs(a[i] - b[i]), 1e-9) << i;
  }
  for (const int32 n : {64, 128, 256, 512}) {
    for (const bool reverse : {false, true}) {
      SCOPED_TRACE(testing::Message() << n << (reverse ? " reverse" : " forward"));
      const eim_ComplexImage in = randomImage(n, 41u + static_cast<uint32>(n));
      eim_ComplexImage out;
      egc_FFT2D fft;
      fft.imageTrafo(in, out, reverse);
      ASSERT_EQ(out.width(), n);
      ASSERT_EQ(out.height(), n);
      EXPECT_LT(relativeError(out, separableDft(planeOf(in), n, reverse)), 1e-5);
    }
  }
}

TEST_F(EgcFFT2D, ConstantImageHasOnlyTheCentreAndRoundTrips) {
  eim_FloatImage flat;
  flat.size(8, 8);
  // Forward, the 64 equal pixels add up to 224 at frequency zero, and the scale 1/64 brings that
  // back to 3.5 at index (4, 4); the other bins cancel.
  for (int32 i = 0; i < 64; ++i) flat.pixels()[i] = 3.5f;
  egc_FFT2D fft;
  eim_ComplexImage spectrum;
  fft.forwardTrafo(flat, spectrum);
  for (int32 y = 0; y < 8; ++y) {
    for (int32 x = 0; x < 8; ++x) {
      const ebs_Complex v = spectrum.pixel(x, y);
      EXPECT_NEAR(v.realE, x == 4 && y == 4 ? 3.5f : 0.0f, 1e-6) << x << "," << y;
      EXPECT_NEAR(v.imagE, 0.0f, 1e-6);
    }
  }
  // Forward then reverse, in place, at a larger width: the same object
  // re-initialises its tables.
  eim_ComplexImage image = randomImage(64, 5);
  const eim_ComplexImage original = image;
  // The input is overwritten here, so the comparison below needs the copy taken before. Only the
  // forward direction is scaled, which makes the pair return the original values without a further
  // factor.
  fft.forwardTrafo(image, image);
  fft.reverseTrafo(image, image);
  EXPECT_EQ(fft.width(), 64);
  EXPECT_LT(relativeError(image, planeOf(original)), 1e-5);
}

TEST_F(EgcFFT2D, OutputTypesTakeTheMagnitudeOrPolarForm) {
  const eim_ComplexImage in = randomImage(16, 99);
  egc_FFT2D fft;
  eim_ComplexImage complexOut;
  // The complex result is the yardstick: the float and polar outputs of the same input are checked
  // against its magnitude and phase.
  fft.reverseTrafo(in, complexOut);
  eim_FloatImage floatOut;
  fft.reverseTrafo(in, floatOut);
  eim_AbsPhaseImage polarOut;
  fft.reverseTrafo(in, polarOut);
  // Scaled up so that some magnitudes pass 255.
  eim_ComplexImage loud = in;
  // The transform is linear, so a factor of 8 on the input gives a factor of 8 on the output
  // magnitudes.
  for (int32 i = 0; i < loud.size(); ++i) {
    loud.pixels()[i].realE *= 8;
    loud.pixels()[i].imagE *= 8;
  }
  eim_ComplexImage loudOut;
  fft.reverseTrafo(loud, loudOut);
  eim_ByteImage byteOut;
  fft.reverseTrafo(loud, byteOut);
  bool clamped = false;
  for (int32 i = 0; i < in.size(); ++i) {
    const std::complex<double> v(complexOut.pixels()[i].realE, complexOut.pixels()[i].imagE);
    EXPECT_NEAR(floatOut.pixels()[i], std::abs(v), 1e-4);
    EXPECT_NEAR(polarOut.pixels()[i].absE, std::abs(v), 1e-4);
    // A full turn is 65536 phase units, so 16384 stands for pi / 2. One unit is about 1e-4
    // radians, well inside the tolerance below.
    const double phase = polarOut.pixels()[i].phaseE.valueE * (2 * pi / 65536);
    // Folds the difference into -pi..pi, so that two angles on either side of the cut, such as
    // 3.1415 and -3.1415, count as close.
    EXPECT_NEAR(std::remainder(phase - std::arg(v), 2 * pi), 0.0, 1e-3);
    const double loudAbs =
        std::abs(std::complex<double>(loudOut.pixels()[i].realE, loudOut.pixels()[i].imagE));
    // Rounds to the nearest integer and stops at 255: 200.6 becomes 201 and 300 becomes 255. The
    // tolerance of 1 leaves room for magnitudes that lie next to a rounding boundary.
    const int expected = loudAbs + 0.5 >= 255 ? 255 : static_cast<int>(loudAbs + 0.5);
    EXPECT_NEAR(byteOut.pixels()[i], expected, 1) << loudAbs;
    // Above 256 no way of rounding fits a byte, so at least one such pixel proves that the upper
    // limit was exercised.
    clamped = clamped || loudAbs > 256;
  }
  EXPECT_TRUE(clamped);
}

TEST_F(EgcFFT2D, RefusesWhatItCannotTransform) {
  egc_FFT2D fft;
  eim_ComplexImage out;
  // Width 6 is accepted here and refused only when an image is transformed, whereas the setter
  // itself refuses 12 and 0 in the cases below.
  fft.width(6);
  EXPECT_EQ(fft.width(), 6);
  eim_FloatImage small;
  small.size(6, 6);
  eim_FloatImage wide;
  wide.size(16, 8);
  eim_IntImage ints;
  ints.size(8, 8);
  eim_FloatImage square;
  square.size(8, 8);
  std::vector<float> line(32);
  // The actions capture the locals by reference and run in order on the same fft object, so a new
  // case must not rely on a freshly built transform.
  const struct {
    const char* name;
    std::function<void()> action;
    const char* text;
  } cases[] = {
      {"width 6", [&] { fft.forwardTrafo(small, out); },
       "ert_NotImplementedError transformXXX : image width < 8: not implemented"},
      {"width 12", [&] { fft.width(12); }, "ert_RangeError width : width is not a power of 2 : 12"},
      {"width 0", [&] { fft.width(0); }, "ert_RangeError width : widthA < 1"},
      {"not square", [&] { fft.forwardTrafo(wide, out); },
       "ert_RangeError void egc_FFT2D::imageTrafo( const eim_Image& inImageA, eim_Image& "
       "outImageA, bool reverseA ) const: ( inImageA.width() = 16 ) != ( inImageA.height() = 8 )"},
      {"int input", [&] { fft.forwardTrafo(ints, out); },
       "ert_Error void egc_FFT2D::imageTrafo( const eim_Image& inImageA, eim_Image& outImageA, "
       "bool reverseA ) const: unhandled image type"},
      {"int output", [&] { fft.forwardTrafo(square, ints); },
       "ert_Error void egc_FFT2D::imageTrafo( const eim_Image& inImageA, eim_Image& outImageA, "
       "bool reverseA ) const: unhandled image type"},
      {"in place line", [&] { fft.trafo1d(line.data(), line.data(), 1, 1); },
       "ert_Error trafo1d : this version does not support in-place transforms"},
      {"in place reverse line", [&] { fft.revTrafo1d(line.data(), line.data(), 1); },
       "ert_Error revTrafo1d: this version does not support in-place transforms"},
  };
  // Compares the error's class name and its complete message, so rewording a message in the
  // library means changing the table too.
  for (const auto& c : cases) EXPECT_EQ(ebs_errorText(c.action), c.text) << c.name;
}

TEST_F(EgcFFT2D, SafeLog2) {
  EXPECT_EQ(ebs_safeLog2(1), 0);
  EXPECT_EQ(ebs_safeLog2(256), 8);
  // The largest power of two that an int32 can hold.
  EXPECT_EQ(ebs_safeLog2(1 << 30), 30);
  // Zero and a positive number that is no power of two are refused with different messages.
  EXPECT_EQ(ebs_errorText([] { ebs_safeLog2(0); }),
            "ert_RangeError int32 ebs_safeLog2( int32 widthA ): widthA = 0 <= 0");
  EXPECT_EQ(ebs_errorText([] { ebs_safeLog2(96); }),
            "ert_RangeError int32 ebs_safeLog2( int32 widthA ): widthA = 96 is not power of 2");
}

}  // namespace
