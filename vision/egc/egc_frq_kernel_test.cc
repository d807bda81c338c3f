#include "vision/egc/egc_frq_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egc/egc_library.h"

namespace {

constexpr double pi = 3.14159265358979323846;

class EgcFrqKernel : public testing::Test {
 protected:
  static void SetUpTestSuite() { egc_init(); }
};

// The kernel's closed form at frequency (fxA, fyA).
double closedForm(double fxA, double fyA, double kxA, double kyA, double sigmaA) {
  const double k2 = kxA * kxA + kyA * kyA;
  const double c = -sigmaA * sigmaA / (2 * k2);
  return 2 * pi *
         (std::exp(c * ((fxA - kxA) * (fxA - kxA) + (fyA - kyA) * (fyA - kyA))) -
          std::exp(c * (fxA * fxA + fyA * fyA + k2)));
}

TEST_F(EgcFrqKernel, SamplesTheClosedFormOverItsSection) {
  const struct {
    float kx, ky, sigma, precision;
    int32 width, size;
  } cases[] = {
      // Width W/8 at low frequencies, wider for broad kernels.
      {0.8f, 0.3f, 6.0f, 2.0f, 64, 8},
      {1.5707963f, 0.0f, 2.0f, 2.0f, 64, 32},
      {-0.7f, -1.1f, 3.0f, 1.0f, 128, 16},
      // A section that would cross the right and top borders is moved in.
      {3.0f, 2.9f, 1.5f, 2.0f, 64, 64},
      {3.0f, 0.2f, 4.0f, 2.0f, 32, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kx << ", " << c.ky << " W " << c.width);
    egc_FrqKernel kernel;
    kernel.create(ets_Float2DVec(c.kx, c.ky), c.sigma, c.precision, c.width);
    const int32 n = kernel.size();
    EXPECT_EQ(n, c.size);
    EXPECT_EQ(1 << kernel.widthExpE, n);
    const ets_IntRect& s = kernel.sectionE;
    EXPECT_EQ(s.vecMax.x - s.vecMin.x, n);
    EXPECT_EQ(s.vecMax.y - s.vecMin.y, n);
    EXPECT_GE(s.vecMin.x, 0);
    EXPECT_GE(s.vecMin.y, 0);
    EXPECT_LE(s.vecMax.x, c.width);
    EXPECT_LE(s.vecMax.y, c.width);
    const double delta = 2 * pi / c.width;
    const int32 w2 = c.width / 2, half = n / 2;
    // The k offset names the frequency of the section's centre.
    EXPECT_NEAR(kernel.kOffsetE.x, (s.vecMin.x + half - w2) * delta, 1e-5);
    EXPECT_NEAR(kernel.kOffsetE.y, (w2 - s.vecMin.y - half) * delta, 1e-5);
    // The section holds the wave vector unless it had to move.
    for (int32 row = 0; row < n; ++row) {
      for (int32 col = 0; col < n; ++col) {
        const double fx = (s.vecMin.x + col - w2) * delta;
        const double fy = (w2 - s.vecMin.y - row) * delta;
        const double expected = closedForm(fx, fy, c.kx, c.ky, c.sigma);
        ASSERT_NEAR(kernel.kernelE.pixel(col, row), expected, 2e-5 * (1 + std::fabs(expected)))
            << col << ", " << row;
        if (s.vecMin.x + col == w2 && s.vecMin.y + row == w2) {
          EXPECT_NEAR(kernel.kernelE.pixel(col, row), 0.0f, 1e-6) << "DC";
        }
      }
    }
  }
}

TEST_F(EgcFrqKernel, MovedSectionShiftsTheOffsetByItsSteps) {
  egc_FrqKernel kernel;
  kernel.create(ets_Float2DVec(3.0f, 0.2f), 4.0f, 2.0f, 32);
  const double delta = 2 * pi / 32;
  const int32 ix = static_cast<int32>(3.0 / delta);
  // Unmoved the section would end at ix + 8 + 16 > 32.
  EXPECT_EQ(kernel.sectionE.vecMax.x, 32);
  EXPECT_NEAR(kernel.kOffsetE.x, (ix - (ix + 8 + 16 - 32)) * delta, 1e-5);
}

TEST_F(EgcFrqKernel, RefusesDegenerateKernels) {
  egc_FrqKernel kernel;
  const std::string prefix =
      "ert_RangeError void egc_FrqKernel::create( const ets_Float2DVec& kA, float sigmaA, float "
      "precisionA, int32 imageWidthA ): ";
  EXPECT_EQ(ebs_errorText([&] { kernel.create(ets_Float2DVec(0, 0), 1, 1, 64); }),
            prefix + "k^2 = 0 (approx)");
  EXPECT_EQ(ebs_errorText([&] { kernel.create(ets_Float2DVec(1, 0), 0, 1, 64); }),
            prefix + "sigma^2 = 0 (approx)");
  // |k|^2 of exactly the float nearest to 1e-20, which lies below 1e-20.
  const ets_Float2DVec tinyK(9.99999944e-11f, 2.84216247e-14f);
  EXPECT_EQ(ebs_errorText([&] { kernel.create(tinyK, 1, 1, 64); }), prefix + "k^2 = 0 (approx)");
  EXPECT_EQ(ebs_errorText([&] { kernel.create(ets_Float2DVec(1, 0), 1, 1, 0); }), prefix + "0");
  // A kernel wider than an image whose width is no power of two.
  EXPECT_EQ(ebs_errorText([&] { kernel.create(ets_Float2DVec(1, 0), 0.5f, 20, 100); }),
            "ert_RangeError int32 ebs_safeLog2( int32 widthA ): widthA = 100 is not power of 2");
  // Any precision keeps the kernel within the image.
  kernel.create(ets_Float2DVec(1, 0), 1e-4f, 1e9f, 64);
  EXPECT_EQ(kernel.size(), 64);
}

TEST_F(EgcFrqKernel, RecordsRoundTripAndDamageIsRefused) {
  // A kernel not yet created has no samples and no section.
  ebs_expectRecordRoundTrip(egc_FrqKernel());
  egc_FrqKernel kernel;
  kernel.create(ets_Float2DVec(0.8f, 0.3f), 6.0f, 2.0f, 64);
  for (const esm_IOType ioType : {esm_IO_ASCII, esm_IO_BINARY}) {
    egc_FrqKernel back;
    ebs_readRecord(ioType, ebs_record(ioType, kernel), back);
    ASSERT_EQ(back.size(), 8);
    // Text keeps six digits.
    const float tolerance = ioType == esm_IO_ASCII ? 1e-5f : 0.0f;
    for (int32 i = 0; i < 64; ++i) {
      EXPECT_NEAR(back.kernelE.pixels()[i], kernel.kernelE.pixels()[i], tolerance) << ioType;
    }
    EXPECT_EQ(back.sectionE.vecMin.x, kernel.sectionE.vecMin.x);
    EXPECT_EQ(back.widthExpE, 3);
    EXPECT_EQ(back.imageWidthE, 64);
  }
  const std::string text = ebs_record(esm_IO_ASCII, kernel);
  EXPECT_NE(text.find("\nwidth exp =   3\n"), std::string::npos) << text;
  // A width exponent that does not fit the kernel image.
  std::string damaged = text;
  damaged.replace(damaged.find("width exp =   3"), 15, "width exp =   4");
  egc_FrqKernel back;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, damaged, back);
            }).find("kernel, section and image width do not agree"),
            std::string::npos);
  EXPECT_EQ(back.size(), 0);
  // Section corners far apart in both directions, in binary.
  egc_FrqKernel wild = kernel;
  wild.sectionE.set(-2000000000, 0, 2000000000, 8);
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, wild), back);
            }).find("do not agree"),
            std::string::npos);
}

TEST_F(EgcFrqKernel, TransformOfAPlaneWaveIsItsKernelGain) {
  // cos(f . x) with y counted upward at the kernel's k offset f, a grid
  // frequency: the response is the constant 0.5 * kernel(f), since the
  // offset becomes frequency zero.
  const int32 w = 64;
  const double delta = 2 * pi / w;
  egc_GaborParam param;
  param.size(2);
  param.set(0, ets_Float2DVec(static_cast<float>(8 * delta), static_cast<float>(4 * delta)), 3.0f,
            2.0f);
  param.set(1, ets_Float2DVec(static_cast<float>(-5 * delta), static_cast<float>(6 * delta)), 2.5f,
            1.0f);
  egc_FrqTrafo trafo;
  trafo.init(param, w);
  ASSERT_EQ(trafo.kernelCount(), 2);
  for (int32 j = 0; j < 2; ++j) {
    SCOPED_TRACE(j);
    eim_FloatImage wave;
    wave.size(w, w);
    for (int32 y = 0; y < w; ++y) {
      for (int32 x = 0; x < w; ++x) {
        const ets_Float2DVec& f = trafo.kernel(j).kOffsetE;
        wave.pixel(x, y) = static_cast<float>(std::cos(f.x * x - f.y * y));
      }
    }
    eim_ComplexImage spectrum;
    trafo.createFrqImage(wave, spectrum);
    eim_ComplexImage response;
    trafo.response(j, spectrum, response);
    const int32 n = trafo.kernel(j).size();
    ASSERT_EQ(response.width(), n);
    const ets_Float2DVec& f = trafo.kernel(j).kOffsetE;
    const double gain =
        0.5 * closedForm(f.x, f.y, param.kArrE[j].x, param.kArrE[j].y, param.sigmaArrE[j]);
    EXPECT_GT(gain, 1.0);
    for (int32 i = 0; i < n * n; ++i) {
      ASSERT_NEAR(response.pixels()[i].realE, gain, 1e-3) << i;
      ASSERT_NEAR(response.pixels()[i].imagE, 0.0, 1e-3) << i;
    }
  }
  eim_FloatImage wrong;
  wrong.size(32, 32);
  eim_ComplexImage spectrum;
  EXPECT_EQ(ebs_errorText([&] { trafo.createFrqImage(wrong, spectrum); }),
            "ert_Error void egc_FrqTrafo::createFrqImage( const eim_Image& inImageA, "
            "eim_ComplexImage& frqImageA ) const: inImageA.width() 32 differs from initilaized "
            "width 64");
  // A copy sets up its own transforms.
  const egc_FrqTrafo copy = trafo;
  eim_FloatImage flat;
  flat.size(w, w);
  copy.createFrqImage(flat, spectrum);
  eim_FloatImage magnitude;
  copy.response(1, spectrum, magnitude);
  EXPECT_EQ(magnitude.width(), copy.kernel(1).size());
  EXPECT_NE(ebs_errorText([&] { trafo.init(param, 48); }).find("is not power of 2"),
            std::string::npos);
  EXPECT_EQ(ebs_errorText([&] { ebs_record(esm_IO_ASCII, copy); }),
            "ert_NotImplementedError esm_OutStream& egc_FrqTrafo::write( esm_OutStream& outA ) "
            "const: function is not available");
}

}  // namespace
