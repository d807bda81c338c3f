/*
 * Compares the Gabor kernels of the space-domain transform with formulas evaluated in double, then
 * the jets made from them with synthetic images of known phase. The kernel tests rebuild side,
 * level, scale and phase tables from the arguments of create. The jet tests put plane waves at
 * wave vectors of a Gabor bank into a pyramid and expect phases and displacements that follow from
 * the wave formula. The last two tests cover periodic image sections and cached positions.
 */
#include "vision/egc/egc_spc_trafo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egc/egc_disp_estimate.h"
#include "vision/egc/egc_library.h"

namespace {

constexpr double pi = 3.14159265358979323846;

class EgcSpcTrafo : public testing::Test {
 protected:
  static void SetUpTestSuite() { egc_init(); }
};

// The level rises while the doubled length stays within pi/2: pi/8 doubles twice to pi/2, so level
// 2, unless maxLevel stops it sooner. The last two cases bracket the tolerance, since their
// doubled lengths pass pi/2 by about 0.0016 and 0.00006.
TEST_F(EgcSpcTrafo, KernelLevelIsTheHighestWithinHalfPi) {
  const struct {
    double length;
    int32 maxLevel, level;
  } cases[] = {
      {pi / 2, 3, 0},
      {pi / 4, 3, 1},
      {pi / 8, 3, 2},
      {pi / 16, 3, 3},
      {pi / 64, 3, 3},
      {pi / 8, 1, 1},
      {pi / 8, 0, 0},
      // Just above pi/4 stays on level 0; within the 0.0001 tolerance it moves.
      {pi / 4 * 1.001, 3, 0},
      {pi / 4 * 1.00004, 3, 1},
  };
  for (const auto& c : cases) {
    egc_SpcKernel kernel;
    // A diagonal wave vector of that length.
    const float component = static_cast<float>(c.length / std::sqrt(2.0));
    kernel.create(ets_Float2DVec(component, component), 2 * static_cast<float>(pi), 2.0f, 128,
                  c.maxLevel);
    EXPECT_EQ(kernel.levelE, c.level) << c.length << " " << c.maxLevel;
    EXPECT_EQ(kernel.xPhaseArrE.size(), 1 << c.level);
  }
}

TEST_F(EgcSpcTrafo, KernelSamplesAreQuantisedDcFreeGabors) {
  const struct {
    float kx, ky, sigma, precision;
    int32 width, maxLevel;
    bool limited;
  } cases[] = {
      {1.2f, 0.5f, 6.283f, 2.0f, 128, 3, false},
      // A narrow kernel whose side lobe passes the centre sample.
      {-0.2f, 0.35f, 3.0f, 1.5f, 64, 3, true},
      // Capped by the level's width.
      {0.1f, 0.0f, 6.283f, 4.0f, 32, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kx << ", " << c.ky);
    egc_SpcKernel kernel;
    kernel.create(ets_Float2DVec(c.kx, c.ky), c.sigma, c.precision, c.width, c.maxLevel);
    const int32 level = kernel.levelE;
    const double kLx = c.kx * std::ldexp(1.0, level), kLy = c.ky * std::ldexp(1.0, level);
    const double kL2 = kLx * kLx + kLy * kLy;
    // Second case: level 1 gives kL2 = 0.65, then 0.77 * 1.5 * sqrt(18 / 0.65) = 6.08 and a side
    // of 7. The third would reach 274 and is cut to 31. An odd side puts one sample exactly at the
    // centre.
    int32 s = static_cast<int32>(0.77 * c.precision * std::sqrt(2.0 * c.sigma * c.sigma / kL2)) + 1;
    if (s >= (c.width >> level)) s = (c.width >> level) - 1;
    if (s % 2 == 0) ++s;
    ASSERT_EQ(kernel.size(), s);
    const int32 half = s / 2, n = s * s;
    // 8388608 is 2^23: n samples of size q sum to at most 2^23, and 255 times that stays below
    // 2^31. For n = 961 this gives q = 8729; the two smaller kernels stop at the int16 limit
    // instead.
    const int32 q = std::min(8388608 / n, 32767);
    EXPECT_EQ(kernel.realE.pixel(half, half), q);
    // The Gabor with its mean removed, in double.
    const double a = kL2 / (2.0 * c.sigma * c.sigma);
    std::vector<std::complex<double>> g(static_cast<size_t>(n));
    std::complex<double> mean = 0;
    for (int32 r = 0; r < s; ++r) {
      for (int32 col = 0; col < s; ++col) {
        // The offset is the negated position with y up, so summing pixel times sample is a
        // convolution and gives the wave's phase at the centre pixel.
        const double dx = half - col, dy = r - half;
        g[static_cast<size_t>(r * s + col)] =
            std::polar(2 * a * std::exp(-a * (dx * dx + dy * dy)), kLx * dx + kLy * dy);
        mean += g[static_cast<size_t>(r * s + col)] / static_cast<double>(n);
      }
    }
    const double scale = (g[static_cast<size_t>(half * s + half)] - mean).real() / q;
    EXPECT_NEAR(kernel.scaleE, scale, 1e-4 * scale);
    int64 sumRe = 0, sumIm = 0;
    bool limited = false;
    for (int32 i = 0; i < n; ++i) {
      // Side lobes beyond the int16 range are limited, never wrapped.
      const std::complex<double> v = (g[static_cast<size_t>(i)] - mean) / scale;
      ASSERT_NEAR(kernel.realE.pixels()[i], std::clamp(v.real(), -32767.0, 32767.0), 1.0 + 1e-4 * q)
          << i;
      ASSERT_NEAR(kernel.imagE.pixels()[i], std::clamp(v.imag(), -32767.0, 32767.0), 1.0 + 1e-4 * q)
          << i;
      limited = limited || std::fabs(v.imag()) > 32767 || std::fabs(v.real()) > 32767;
      sumRe += kernel.realE.pixels()[i];
      sumIm += kernel.imagE.pixels()[i];
    }
    // Free of DC up to the truncation of each sample.
    if (!limited) {
      // Truncation moves a sample by less than 1, so n samples drift by less than n. Limiting can
      // cut off far more, hence the condition above.
      EXPECT_LE(std::llabs(sumRe), n);
      EXPECT_LE(std::llabs(sumIm), n);
    }
    EXPECT_EQ(limited, c.limited);
    // Any N products of 8-bit pixels and samples fit into 32 bits.
    int64 worst = 0;
    for (int32 i = 0; i < n; ++i) worst += 255 * std::abs(kernel.realE.pixels()[i]);
    EXPECT_LT(worst, int64{1} << 31);
    // The phase tables, from the full-resolution k.
    const int32 entries = 1 << level;
    // The middle of a level pixel lies between image pixels: with 2 entries the offsets are -0.5
    // and 0.5. The y table reverses the sign because rows run downwards.
    const double ctr = (entries - 1) / 2.0;
    for (int32 m = 0; m < entries; ++m) {
      const std::complex<double> x = std::polar(1.0, c.kx * (m - ctr));
      const std::complex<double> y = std::polar(1.0, c.ky * (ctr - m));
      EXPECT_NEAR(kernel.xPhaseArrE[m].realE, x.real(), 1e-5);
      EXPECT_NEAR(kernel.xPhaseArrE[m].imagE, x.imag(), 1e-5);
      EXPECT_NEAR(kernel.yPhaseArrE[m].realE, y.real(), 1e-5);
      EXPECT_NEAR(kernel.yPhaseArrE[m].imagE, y.imag(), 1e-5);
    }
  }
}

TEST_F(EgcSpcTrafo, KernelKeepsItselfAndRefusesDegenerateArguments) {
  egc_SpcKernel kernel;
  kernel.create(ets_Float2DVec(0.5f, 0.5f), 3.0f, 2.0f, 64, 3);
  const int16 centre = kernel.realE.pixel(kernel.size() / 2, kernel.size() / 2);
  // Unchanged arguments keep the kernel, a hand-edited sample shows it.
  kernel.realE.pixels()[0] = 12345;
  kernel.create(ets_Float2DVec(0.5f, 0.5f), 3.0f, 2.0f, 64, 3);
  EXPECT_EQ(kernel.realE.pixels()[0], 12345);
  // |k| = 0.707 fits one doubling but not two, so limits 3 and 2 both lead to level 1. The changed
  // argument forces a rebuild with the same samples, which removes the edit and leaves the centre
  // equal.
  kernel.create(ets_Float2DVec(0.5f, 0.5f), 3.0f, 2.0f, 64, 2);
  EXPECT_NE(kernel.realE.pixels()[0], 12345);
  EXPECT_EQ(kernel.realE.pixel(kernel.size() / 2, kernel.size() / 2), centre);
  const egc_SpcKernel copy = kernel;
  EXPECT_TRUE(copy == kernel);
  const struct {
    float kx, sigma;
    int32 width;
    const char* text;
  } cases[] = {
      {0.5f, 0.0f, 64,
       "ert_RangeError void egc_SpcKernel::create( const ets_Float2DVec&, float sigmaA, float, "
       "int32, int32 ): sigma^2 = 0 (approx)"},
      {0.0f, 1.0f, 64,
       "ert_RangeError void egc_SpcKernel::create( const ets_Float2DVec&, float, float, int32, "
       "int32 ): k^2 = 0 (approx)"},
      {0.5f, 1.0f, 0,
       "ert_RangeError void egc_SpcKernel::create( const ets_Float2DVec&, float, float, int32 "
       "imageWidthA, int32 ): improper value of imageWidthA: 0"},
  };
  for (const auto& c : cases) {
    egc_SpcKernel fresh;
    EXPECT_EQ(ebs_errorText([&] { fresh.create(ets_Float2DVec(c.kx, 0), c.sigma, 1, c.width, 0); }),
              c.text);
  }
  // |k|^2 of exactly the float nearest to 1e-20, which lies below 1e-20.
  egc_SpcKernel fresh;
  // A strict float comparison with 1e-20f would find equality here and accept the vector; it has
  // to be refused like k = 0.
  EXPECT_EQ(ebs_errorText([&] {
              fresh.create(ets_Float2DVec(9.99999944e-11f, 2.84216247e-14f), 1, 1, 64, 0);
            }),
            cases[1].text);
  EXPECT_EQ(ebs_errorText([&] { ebs_record(esm_IO_BINARY, kernel); }),
            "ert_NotImplementedError esm_OutStream& egc_SpcKernel::write( esm_OutStream& ) const: "
            "function is not available");
}

egc_GaborParam standardBank() {
  egc_GaborParam param;
  // 5 frequencies of 8 directions make 40 kernels, j = 8 * frequency + direction. Lengths fall by
  // sqrt(2) from pi/2 to pi/8, which lands on pyramid levels 0, 0, 1, 1 and 2.
  param.init(5, 8, pi / 2, 1 / std::sqrt(2.0), 2 * pi, 2.0);
  return param;
}

// 128 + the sum of plane waves cos(kx x - ky y + phase) (y up for wave
// vectors), as a 4-level pyramid of widthA x widthA.
struct Wave {
  double kx, ky, amplitude, phase;
};
eim_PyramidalImage wavePyramid(int32 widthA, const std::vector<Wave>& wavesA) {
  eim_ByteImage image;
  image.size(widthA, widthA);
  for (int32 y = 0; y < widthA; ++y) {
    for (int32 x = 0; x < widthA; ++x) {
      double v = 128;
      for (const Wave& w : wavesA) v += w.amplitude * std::cos(w.kx * x - w.ky * y + w.phase);
      // The waves used in these tests stay clear of the clipping, which would distort their
      // phases: five of amplitude 22 span 18 to 238.
      image.pixel(x, y) = static_cast<uint8>(std::lround(std::clamp(v, 0.0, 255.0)));
    }
  }
  eim_PyramidalImage pyramid;
  pyramid.depth(4);
  pyramid = image;
  return pyramid;
}

double phaseError(uint16 phaseA, double expectedA) {
  // 65536 steps make one turn. The remainder lies within -pi to pi, so 65535 against 0 gives about
  // -0.0001 instead of nearly 2 pi.
  return std::remainder(phaseA * (2 * pi / 65536) - expectedA, 2 * pi);
}

TEST_F(EgcSpcTrafo, JetPhasesFollowAPlaneWaveOnEveryLevel) {
  const egc_GaborParam param = standardBank();
  egc_SpcTrafo trafo;
  trafo.init(param, 128, 3);
  EXPECT_EQ(trafo.kernel(0).levelE, 0);
  EXPECT_EQ(trafo.kernel(39).levelE, 2);
  // One kernel per level, each against a wave of its own wave vector, away
  // from the borders where the periodic image breaks the wave.
  for (const int32 j : {1, 10, 19, 28, 37}) {
    SCOPED_TRACE(j);
    const double kx = param.kArrE[j].x, ky = param.kArrE[j].y;
    const eim_PyramidalImage pyramid = wavePyramid(128, {{kx, ky, 100, 0.4}});
    for (const ets_Int2DVec& p :
         {ets_Int2DVec(60, 61), ets_Int2DVec(67, 50), ets_Int2DVec(45, 80)}) {
      // Asks for 1 component starting at j, with slot -1 for no caching; components outside that
      // range read 0.
      const egc_APhCue& jet = trafo.partialCue(pyramid, j, 1, -1, p.x, p.y);
      EXPECT_GT(jet.data()[j].absE, 0);
      EXPECT_EQ(jet.data()[j - 1].absE, 0);
      EXPECT_LT(std::fabs(phaseError(jet.data()[j].phaseE.valueE, kx * p.x - ky * p.y + 0.4)), 0.06)
          << p.x << ", " << p.y;
    }
  }
}

TEST_F(EgcSpcTrafo, DisplacementOfShiftedJetsIsTheShift) {
  const egc_GaborParam param = standardBank();
  egc_SpcTrafo trafo;
  trafo.init(param, 128, 3);
  // A texture of waves at wave vectors of the bank, on every level.
  std::vector<Wave> waves;
  for (const int32 j : {2, 13, 19, 30, 36}) {
    waves.push_back({param.kArrE[j].x, param.kArrE[j].y, 22, 0.3 * j});
  }
  const eim_PyramidalImage pyramid = wavePyramid(128, waves);
  const ets_Float2DVec p(64, 60);
  // Held as a copy, because cue returns a reference and the calls below may reuse what it refers
  // to.
  egc_APhCue first = trafo.cue(pyramid, -1, p.x, p.y);
  double norm = 0;
  for (int32 j = 0; j < first.size(); ++j) norm += first.data()[j].absE * first.data()[j].absE;
  EXPECT_NEAR(norm, 1.0, 1e-5);
  // The last shift tells whether fractions count: with 64.3 rounded to 64 the x displacement would
  // be 0, more than 0.25 away from -0.3.
  const struct { float dx, dy; } shifts[] = {{0, 0}, {2, -1}, {-1.5f, 2.5f}, {0.3f, 0.6f}};
  for (const auto& s : shifts) {
    SCOPED_TRACE(testing::Message() << s.dx << ", " << s.dy);
    const egc_APhCue& second = trafo.cue(pyramid, -1, p.x + s.dx, p.y + s.dy);
    ets_Float2DVec disp;
    const float sim = egc_estimateDisp(first.data(), second.data(), param.kArrE.arrPtrE,
                                       param.normArrE.arrPtrE, param.size(), disp);
    // P1 - P2 = kx dx - ky dy names the first jet's position minus the
    // second's.
    EXPECT_NEAR(disp.x, -s.dx, 0.25);
    EXPECT_NEAR(disp.y, -s.dy, 0.25);
    EXPECT_GT(sim, 0.8f);
  }
}

TEST_F(EgcSpcTrafo, SectionsWrapAroundTheImage) {
  eim_ByteImage image;
  image.size(4, 3);
  for (int32 i = 0; i < 12; ++i) image.pixels()[i] = static_cast<uint8>(i);
  egc_SpcTrafo trafo;
  // Takes 3 columns and 2 rows from column 3, row 2. Values are 4 * row + column, so 11 is
  // followed by 8 and 9 from the row's start.
  trafo.copyImageSection(image, 3, 2, 3, 2);
  // Rows 2, 0 and columns 3, 0, 1.
  const int16 expected[] = {11, 8, 9, 3, 0, 1};
  ASSERT_EQ(trafo.section().size(), 6);
  for (int32 i = 0; i < 6; ++i) EXPECT_EQ(trafo.section().pixels()[i], expected[i]) << i;
  EXPECT_EQ(ebs_errorText([&] { trafo.copyImageSection(image, 0, 0, 5, 2); }),
            "ert_Error egc_SpcTrafo::copyImageSection(): dstImage must not be larger than "
            "srcImage");
  // -1 % 4 is -1 in C++, so a negative remainder needs 4 added; -8 has remainder 0 and must not
  // end at 4.
  EXPECT_EQ(egc_SpcTrafo::wrap(-1, 4), 3);
  EXPECT_EQ(egc_SpcTrafo::wrap(9, 4), 1);
  EXPECT_EQ(egc_SpcTrafo::wrap(-8, 4), 0);
}

TEST_F(EgcSpcTrafo, CachesServeRevisitedPositions) {
  const egc_GaborParam param = standardBank();
  egc_SpcTrafo trafo;
  trafo.init(param, 64, 3);
  trafo.cacheSlots(2);
  const eim_PyramidalImage a = wavePyramid(64, {{0.9, 0.4, 60, 0.1}});
  const eim_PyramidalImage b = wavePyramid(64, {{0.2, -0.6, 60, 1.0}});
  const egc_APhCue fromA = trafo.cue(a, 1, 20, 30);
  // The slot answers for the position whatever the pyramid; without a slot
  // the jet is computed again.
  EXPECT_TRUE(trafo.cue(b, 1, 20, 30).sim(fromA) > 0.9999f);
  EXPECT_TRUE(trafo.cue(b, -1, 20, 30).sim(fromA) < 0.9f);
  // A slot does not notice a change of image, so the caller has to reset it before moving to
  // another pyramid.
  trafo.resetCache(1);
  EXPECT_TRUE(trafo.cue(b, 1, 20, 30).sim(fromA) < 0.9f);
  // Depth 2 offers levels 0 and 1, while the lowest frequency of the bank needs level 2.
  const eim_PyramidalImage shallow = [] {
    eim_ByteImage image;
    image.size(64, 64);
    eim_PyramidalImage pyramid;
    pyramid.depth(2);
    pyramid = image;
    return pyramid;
  }();
  EXPECT_NE(ebs_errorText([&] { trafo.cue(shallow, -1, 1, 1); }).find("of a pyramid of depth 2"),
            std::string::npos);
  EXPECT_NE(ebs_errorText([&] { trafo.cue(a, 2, 1, 1); }).find("cache slot 2 of 2"),
            std::string::npos);
  // Components 30 to 40 would be needed, one past the last index, 39.
  EXPECT_NE(ebs_errorText([&] { trafo.partialCue(a, 30, 11, -1, 1, 1); }).find("outside"),
            std::string::npos);
}

}  // namespace
