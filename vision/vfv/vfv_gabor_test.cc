// The fixed-point Gabor response: its tables from libm, the response
// against a double-precision evaluation of the kernel over the same disc,
// DC removal on constant images, the border disc, pinned results that
// stored templates rely on, and the jet's wave vectors.
#include "vision/vfv/vfv_gabor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/ets/ets_alt.h"
#include "vision/vfv/vfv_cue_model.h"
#include "vision/vision_libraries.h"

namespace {

class VfvGaborTest : public testing::Test {
 protected:
  void SetUp() override {
    vision_initAllLibraries();
    gabor.init();
  }
  vfv_Gabor gabor;
};

// A smooth pattern with detail in both axes, 0 .. 255.
eim_ByteImage pattern(int32 widthA, int32 heightA) {
  eim_ByteImage image(widthA, heightA, false);
  for (int32 y = 0; y < heightA; ++y) {
    for (int32 x = 0; x < widthA; ++x) {
      const double v = 128 + 60 * std::sin(0.31 * x + 0.05 * y) +
                       50 * std::cos(0.17 * y - 0.4 * x) + ((x * 7 + y * 13) % 11);
      image.pixel(x, y) = static_cast<uint8>(std::lround(std::fmin(255, std::fmax(0, v))));
    }
  }
  return image;
}

// s sum over the disc of (I - mean) exp(-s d^2 / 2) exp(-i k.d), in double,
// and the same sum of magnitudes, the scale of the fixed-point errors. The
// disc is the pixels whose centre lies within r of p, tested in 1/64 pixel
// as the routine does, so both sum over the same pixels.
struct Reference {
  std::complex<double> value;
  double magnitudes = 0;
  double real() const { return value.real(); }
  double imag() const { return value.imag(); }
  // The fixed-point tables carry 10 bits and the phase 8 bits a turn.
  double tolerance() const { return 3e-3 * magnitudes; }
};

Reference reference(const eim_ByteImage& imageA, double pxA, double pyA, double kxA, double kyA,
                    double sigmaA, double logA) {
  const float s = static_cast<float>((kxA * kxA + kyA * kyA) / (sigmaA * sigmaA));
  const float r2 = static_cast<float>(2.0 * logA / s);
  const long long bound = std::llrint(r2 * 4096.0f);
  std::vector<std::pair<int32, int32>> disc;
  double sum = 0;
  for (int32 y = 0; y < imageA.height(); ++y) {
    for (int32 x = 0; x < imageA.width(); ++x) {
      const long long dx = std::llrint((x + 0.5f - static_cast<float>(pxA)) * 64);
      const long long dy = std::llrint((y + 0.5f - static_cast<float>(pyA)) * 64);
      if (dx * dx + dy * dy < bound) {
        disc.emplace_back(x, y);
        sum += imageA.pixel(x, y);
      }
    }
  }
  Reference result;
  if (disc.empty()) return result;
  const double mean = sum / static_cast<double>(disc.size());
  for (const auto& [x, y] : disc) {
    const double dx = x + 0.5 - pxA;
    const double dy = y + 0.5 - pyA;
    const double term = (imageA.pixel(x, y) - mean) * std::exp(-s * (dx * dx + dy * dy) / 2);
    result.value += term * std::exp(std::complex<double>(0, -(kxA * dx + kyA * dy)));
    result.magnitudes += std::fabs(term);
  }
  result.value *= static_cast<double>(s);
  result.magnitudes *= static_cast<double>(s);
  return result;
}

TEST_F(VfvGaborTest, TablesFromLibm) {
  ASSERT_EQ(gabor.sinTableE.size(), 256);
  ASSERT_EQ(gabor.gaussTableE.size(), 1024);
  for (int32 i = 0; i < 256; ++i) {
    ASSERT_EQ(gabor.sinTableE[i], std::lround(1024 * std::sin(i * M_PI / 128))) << i;
  }
  for (int32 i = 0; i < 1024; ++i) {
    const double t = (i - 512) / 128.0;
    ASSERT_EQ(gabor.gaussTableE[i], std::lround(1024 * std::exp(-t * t))) << i;
  }
  EXPECT_EQ(gabor.sinTableE[64], 1024);
  EXPECT_EQ(gabor.sinTableE[192], -1024);
  EXPECT_EQ(gabor.gaussTableE[512], 1024);
  EXPECT_EQ(gabor.gaussTableE[384], 377);
  EXPECT_EQ(gabor.gaussTableE[0], 0);
  // free drops them; init builds them again.
  gabor.free();
  EXPECT_FALSE(gabor.readyE);
  EXPECT_EQ(gabor.sinTableE.size(), 0);
  gabor.init();
  EXPECT_EQ(gabor.sinTableE[32], 724);
}

TEST_F(VfvGaborTest, ResponseMatchesDoublePrecisionKernel) {
  const eim_ByteImage image = pattern(48, 40);
  struct Case {
    float px, py, kx, ky, sigma;
  };
  const float logP = std::log(100.0f);
  for (const Case& t : std::vector<Case>{{24.0f, 20.0f, 0.6f, 0.0f, 2.0f},
                                         {23.3f, 18.7f, 0.3f, -0.4f, 2.5f},
                                         {20.5f, 21.25f, -1.2f, 0.9f, 3.0f},
                                         {25.0f, 19.0f, 2.9f, 0.2f, 4.0f},
                                         {22.0f, 22.0f, 0.15f, 0.15f, 1.2f}}) {
    SCOPED_TRACE(testing::Message() << t.px << " " << t.py << " " << t.kx << " " << t.ky);
    const ebs_Complex r = gabor.response(image, {t.px, t.py}, {t.kx, t.ky}, t.sigma, logP);
    const Reference ref = reference(image, t.px, t.py, t.kx, t.ky, t.sigma, logP);
    EXPECT_NEAR(r.realE, ref.real(), ref.tolerance());
    EXPECT_NEAR(r.imagE, ref.imag(), ref.tolerance());
    EXPECT_GT(std::abs(ref.value), 1.0);
  }
}

TEST_F(VfvGaborTest, ConstantImageGivesExactlyZero) {
  for (const uint8 value : {uint8(0), uint8(1), uint8(128), uint8(255)}) {
    eim_ByteImage image(32, 32, false);
    image.fill(value);
    for (const ets_Float2DVec& k : {ets_Float2DVec(0.5f, 0.0f), ets_Float2DVec(-0.3f, 1.7f),
                                    ets_Float2DVec(3.141f, 3.141f)}) {
      const ebs_Complex r = gabor.response(image, {15.3f, 16.8f}, k, 2.0f, std::log(100.0f));
      EXPECT_EQ(r.realE, 0.0f) << int(value) << " " << k.x;
      EXPECT_EQ(r.imagE, 0.0f) << int(value) << " " << k.x;
    }
  }
}

TEST_F(VfvGaborTest, DegenerateKernelsAndTheBorderDisc) {
  const eim_ByteImage image = pattern(40, 30);
  const float logP = std::log(100.0f);
  for (const ebs_Complex& r :
       {gabor.response(image, {20, 15}, {0, 0}, 2, logP),
        gabor.response(image, {20, 15}, {0.5f, 0}, 0, logP),
        // Farther than r = (2 / 0.5) sqrt(2 ln 100) ~ 12.1 outside the image.
        gabor.response(image, {-13, 15}, {0.5f, 0}, 2, logP),
        gabor.response(image, {20, 43}, {0.5f, 0}, 2, logP),
        gabor.response(image, {NAN, 15}, {0.5f, 0}, 2, logP),
        gabor.response(image, {20, 15}, {1e-30f, 0}, 2, logP)}) {
    EXPECT_EQ(r.realE, 0.0f);
    EXPECT_EQ(r.imagE, 0.0f);
  }
  // At a corner only the quarter disc inside counts, with its own mean.
  for (const ets_Float2DVec& p :
       {ets_Float2DVec(0.0f, 0.0f), ets_Float2DVec(39.5f, 29.0f), ets_Float2DVec(-5.0f, 10.0f)}) {
    const ebs_Complex r = gabor.response(image, p, {0.5f, 0.3f}, 2, logP);
    const Reference ref = reference(image, p.x, p.y, 0.5, 0.3, 2, logP);
    EXPECT_NEAR(r.realE, ref.real(), ref.tolerance()) << p.x;
    EXPECT_NEAR(r.imagE, ref.imag(), ref.tolerance()) << p.x;
    EXPECT_GT(std::abs(ref.value), 0.5) << p.x;
  }
}

// Stored templates were computed with these exact values; any change to the
// tables, the rounding or the disc test shows here.
TEST_F(VfvGaborTest, PinnedResults) {
  const eim_ByteImage image = pattern(48, 40);
  struct Case {
    float px, py, kx, ky, sigma;
    float re, im;
  };
  const float logP = std::log(100.0f);
  for (const Case& t : std::vector<Case>{
           {24.0f, 20.0f, 0.6f, 0.0f, 2.0f, 0x1.a6968ap+7f, 0x1.87145ep+4f},
           {23.3f, 18.7f, 0.3f, -0.4f, 2.5f, 0x1.5c3194p+6f, -0x1.0dbc8ep+4f},
           {25.0f, 19.0f, 2.9f, 0.2f, 4.0f, 0x1.23936ap+0f, 0x1.0625e8p+1f},
       }) {
    const ebs_Complex r = gabor.response(image, {t.px, t.py}, {t.kx, t.ky}, t.sigma, logP);
    EXPECT_EQ(r.realE, t.re);
    EXPECT_EQ(r.imagE, t.im);
  }
}

float magnitude(const ebs_Complex& rA) { return std::hypot(rA.realE, rA.imagE); }

ets_Float3DAlt identityAlt() {
  ets_Float3DMat mat;
  mat.setIdentity();
  return ets_Float3DAlt(mat, ets_Float3DVec(0, 0, 0));
}

ets_Float2DMat identity2D() { return ets_Float2DMat(1, 0, 0, 1); }

vfv_CueInfo jetCue() {
  vfv_CueInfo info;
  info.positionE = ets_Float3DVec(10, 10, 0);
  info.surfaceE = ets_Float3DVec(0, 0, -1);
  info.kAbsE = 0.8f;
  info.factorE = 0.5f;
  info.sigmaE = 2.0f;
  info.levelsE = 2;
  info.spinE = 4;
  return info;
}

TEST_F(VfvGaborTest, JetSamplesEveryLevelAndOrientation) {
  const eim_ByteImage image = pattern(40, 36);
  vfv_CueInfo info = jetCue();
  ets_Float3DMat mat;
  mat.setIdentity();
  const ets_Float3DAlt shift(mat, ets_Float3DVec(5, 3, 0));
  ets_FloatVec jet;
  info.getAbsGaborJet(image, gabor, jet, shift, identity2D());
  ASSERT_EQ(jet.size(), 8);
  const float logP = std::log(100.0f);
  // Level 1 at half the magnitude; orientation 1 at 45 degrees.
  EXPECT_EQ(jet[0], magnitude(gabor.response(image, {15, 13}, {0, 0.8f}, 2, logP)));
  EXPECT_EQ(jet[4], magnitude(gabor.response(image, {15, 13}, {0, 0.4f}, 2, logP)));
  const float d = static_cast<float>(0.8 * std::sin(static_cast<float>(M_PI / 4)));
  EXPECT_NEAR(jet[1], magnitude(gabor.response(image, {15, 13}, {d, d}, 2, logP)), 1e-3 * jet[1]);

  // A negative spin steps the other way: orientation o points opposite to
  // orientation 4 - o of the positive spin, with the same magnitude.
  info.spinE = -4;
  ets_FloatVec mirrored;
  info.getAbsGaborJet(image, gabor, mirrored, shift, identity2D());
  ASSERT_EQ(mirrored.size(), 8);
  for (int32 o = 1; o < 4; ++o) EXPECT_NEAR(mirrored[o], jet[4 - o], 2e-3 * jet[4 - o]) << o;
  info.spinE = 0;
  info.getAbsGaborJet(image, gabor, mirrored, shift, identity2D());
  EXPECT_EQ(mirrored.size(), 0);

  info.precisionE = 0.5f;
  EXPECT_EQ(ebs_errorText([&] { info.getAbsGaborJet(image, gabor, jet, shift, identity2D()); }),
            "ert_Error void vfv_CueInfo::getAbsGaborJet(....):\nprecision < 1");
}

TEST_F(VfvGaborTest, JetClampsWaveVectorsAndFollowsTheSurface) {
  const eim_ByteImage image = pattern(40, 36);
  const float logP = std::log(100.0f);
  vfv_CueInfo info = jetCue();
  info.kAbsE = 5.0f;
  info.levelsE = 1;
  info.spinE = 2;
  info.angE = 45;
  ets_FloatVec jet;
  info.getAbsGaborJet(image, gabor, jet, identityAlt(), identity2D());
  ASSERT_EQ(jet.size(), 2);
  // (3.54, 3.54) and, a quarter turn on, (3.54, -3.54): both components at the limit.
  EXPECT_EQ(jet[0], magnitude(gabor.response(image, {10, 10}, {3.141f, 3.141f}, 2, logP)));
  EXPECT_EQ(jet[1], magnitude(gabor.response(image, {10, 10}, {3.141f, -3.141f}, 2, logP)));

  // A normal tilted by 30 degrees about y foreshortens x: the image wave
  // vector's x grows by 1 / cos 30.
  info = jetCue();
  info.levelsE = 1;
  info.spinE = 1;
  info.angE = 90;
  const double tilt = M_PI / 6;
  info.surfaceE =
      ets_Float3DVec(static_cast<float>(std::sin(tilt)), 0, static_cast<float>(-std::cos(tilt)));
  info.getAbsGaborJet(image, gabor, jet, identityAlt(), identity2D());
  const float kx = static_cast<float>(0.8 / std::cos(tilt));
  const float tilted = magnitude(gabor.response(image, {10, 10}, {kx, 0}, 2, logP));
  const float flat = magnitude(gabor.response(image, {10, 10}, {0.8f, 0}, 2, logP));
  EXPECT_NEAR(jet[0], tilted, 1e-3 * tilted);
  EXPECT_GT(std::fabs(tilted - flat), 0.05f * flat);
}

TEST_F(VfvGaborTest, Record) {
  vfv_Gabor copy;
  copy = static_cast<const ebs_Object&>(gabor);
  EXPECT_FALSE(copy.readyE);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, gabor), "vfv_Gabor 1.00\n");
  ebs_expectRecordRoundTrip(gabor);
}

}  // namespace
