#include "vision/vpf/vpf_patch_feature.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "vision/ebs/ebs_object_ref.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/vfr/vfr_image_norm.h"
#include "vision/vpf/vpf_library.h"

namespace {

class VpfPatchFeatureTest : public testing::Test {
 protected:
  void SetUp() override { vpf_init(); }
};

template <class T>
void fill(T& arrA, const std::vector<float>& valuesA) {
  arrA.size(0);
  for (float v : valuesA) arrA.append(v);
}

// Written in both io types and read back through the factory: the same
// class and the same record again.
template <class T>
void expectRoundTrip(const T& featureA) {
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytes = ebs_written(io, [&](esm_OutStream& outA) {
      ebs_ObjectRef ref;
      ref.objectPtr = featureA.clone();
      ref.write(outA);
    });
    ebs_ObjectRef back;
    ebs_readRecord(io, bytes, back);
    ASSERT_FALSE(back.isEmpty());
    ASSERT_EQ(back.objectPtr->classId().number, featureA.classId().number);
    EXPECT_EQ(ebs_record(io, *back.objectPtr), ebs_record(io, featureA));
  }
}

TEST_F(VpfPatchFeatureTest, PixelFeatureVotesStrictlyAboveItsThresholds) {
  vpf_PixelFeature feature;
  feature.patchWidthE = 2;
  feature.patchHeightE = 1;
  fill(feature.thrArrE, {0, 0});
  fill(feature.wgtArrE, {2, 3});
  const uint8 patch[] = {10, 30};
  // Normalised values -1 and 1.
  EXPECT_FLOAT_EQ(feature.activity(patch, 2, 20.0f, 0.1f), 1.0f);
  // A value equal to its threshold votes negatively.
  fill(feature.thrArrE, {0, 1});
  EXPECT_FLOAT_EQ(feature.activity(patch, 2, 20.0f, 0.1f), -5.0f);
  // Through the byte-patch form, which computes mean 20 and deviation 10.
  fill(feature.thrArrE, {0, 0});
  EXPECT_FLOAT_EQ(feature.activity(patch, 2), 1.0f);
  expectRoundTrip(feature);
}

TEST_F(VpfPatchFeatureTest, NdpFeatureAddsEachPixelsTableEntry) {
  vpf_NdpFeature feature;
  feature.hSizeE = 4;
  feature.thrE = 0;
  feature.facE = 2;
  feature.patchWidthE = 3;
  feature.patchHeightE = 1;
  // Pixel tables: entry k of pixel i is 10^i x (k + 1).
  fill(feature.wgtArrE, {1, 2, 3, 4, 10, 20, 30, 40, 100, 200, 300, 400});
  // Normalised values 0.75 (1.5 rounds to index 2), 0 (index 0) and 10
  // (index 20, clamped to 3), with avg 0 and invDev 0.25.
  const uint8 patch[] = {3, 0, 40};
  EXPECT_FLOAT_EQ(feature.activity(patch, 3, 0.0f, 0.25f), 3.0f + 10.0f + 400.0f);
  // With avg 12: -2.25, -3 and 7, indices 0, 0 and 3.
  EXPECT_FLOAT_EQ(feature.activity(patch, 3, 12.0f, 0.25f), 1.0f + 10.0f + 400.0f);
  expectRoundTrip(feature);
}

TEST_F(VpfPatchFeatureTest, LogisticFeatureIsBoundedByItsPostFactor) {
  vpf_LogisticFeature feature;
  feature.patchWidthE = 2;
  feature.patchHeightE = 2;
  for (uint8 w : {1, 2, 3, 4}) feature.dataE.append(w);
  feature.ffcE = 1;
  feature.sumE = 0;
  feature.postFacE = 2;
  // The patch rows are 3 bytes apart; the third column is not read.
  const uint8 patch[] = {1, 1, 99, 1, 1, 99};
  feature.thrE = 10;  // dot = 10: x = 0
  EXPECT_FLOAT_EQ(feature.activity(patch, 3, 0.0f, 1.0f), 0.0f);
  feature.thrE = 8;  // x = 2
  EXPECT_NEAR(feature.activity(patch, 3, 0.0f, 1.0f), 2 * std::tanh(1.0), 1e-6);
  for (float thr : {-1e6f, 1e6f}) {
    feature.thrE = thr;
    const float a = feature.activity(patch, 3, 0.0f, 1.0f);
    EXPECT_LE(std::fabs(a), 2.0f);
    EXPECT_NEAR(std::fabs(a), 2.0f, 1e-6);
  }
  // The mean term: (dot ffc - avg sum) invDev = (10 - 4 x 2.5) = 0.
  feature.sumE = 4;
  feature.thrE = 0;
  EXPECT_FLOAT_EQ(feature.activity(patch, 3, 2.5f, 1.0f), 0.0f);
  expectRoundTrip(feature);
}

// A feature over a 6 x 5 patch with one 3 x 3 template whose window starts
// at (x, y); its table index is round(1000 r + 1000), so the activity is
// 1000 r + 1000 to within half a unit.
vpf_GlpFeature correlationFeature(const std::vector<uint8>& templateA, int xA, int yA) {
  vpf_GlpFeature feature;
  feature.widthE = 3;
  feature.heightE = 3;
  feature.patchWidthE = 6;
  feature.patchHeightE = 5;
  feature.tblSizeE = 2001;
  for (uint8 v : templateA) feature.ptcArrE.append(v);
  feature.idxArrE.append(static_cast<int16>(xA + yA * 6));
  feature.facArrE.append(1000.0f);
  feature.thrArrE.append(-1000.0f);
  for (int k = 0; k < 2001; ++k) feature.actArrE.append(static_cast<float>(k));
  return feature;
}

double pearson(const std::vector<double>& aA, const std::vector<double>& bA) {
  const double n = static_cast<double>(aA.size());
  double ma = 0, mb = 0;
  for (size_t i = 0; i < aA.size(); ++i) ma += aA[i] / n, mb += bA[i] / n;
  double sab = 0, saa = 0, sbb = 0;
  for (size_t i = 0; i < aA.size(); ++i) {
    sab += (aA[i] - ma) * (bA[i] - mb);
    saa += (aA[i] - ma) * (aA[i] - ma);
    sbb += (bA[i] - mb) * (bA[i] - mb);
  }
  return sab / std::sqrt(saa * sbb);
}

TEST_F(VpfPatchFeatureTest, GlpFeatureCorrelatesLikePearson) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 20; ++round) {
    std::vector<uint8> patch(30);
    for (auto& p : patch) p = static_cast<uint8>(byte(random));
    std::vector<uint8> tmpl(9);
    for (auto& t : tmpl) t = static_cast<uint8>(byte(random));
    const int x = round % 4;
    const int y = round % 3;
    std::vector<double> a, b;
    for (int v = 0; v < 3; ++v) {
      for (int u = 0; u < 3; ++u) {
        a.push_back(patch[(y + v) * 6 + x + u]);
        b.push_back(tmpl[v * 3 + u]);
      }
    }
    const vpf_GlpFeature feature = correlationFeature(tmpl, x, y);
    EXPECT_NEAR(feature.activity(patch.data(), 6, 0.0f, 0.0f), 1000 * pearson(a, b) + 1000, 1.0)
        << "round " << round;
  }
}

TEST_F(VpfPatchFeatureTest, GlpFeatureOnItsOwnWindowAndOnAFlatWindow) {
  std::vector<uint8> patch(30, 50);
  const std::vector<uint8> tmpl = {10, 200, 30, 40, 5, 60, 70, 80, 255};
  const vpf_GlpFeature feature = correlationFeature(tmpl, 2, 1);
  EXPECT_FLOAT_EQ(feature.activity(patch.data(), 6, 0.0f, 0.0f), 1000.0f);  // r = 0
  for (int v = 0; v < 3; ++v) {
    for (int u = 0; u < 3; ++u) patch[(1 + v) * 6 + 2 + u] = tmpl[v * 3 + u];
  }
  EXPECT_FLOAT_EQ(feature.activity(patch.data(), 6, 0.0f, 0.0f), 2000.0f);  // r = 1
  expectRoundTrip(feature);
}

// The magnitudes of the centred 2-D DFT of the normalised patch, scaled by
// 1 / n^2, first n / 2 rows: frequency (X - n/2, Y - n/2) at [Y][X].
std::vector<double> naiveSpectrum(const uint8* patchA, int nA) {
  eim_FloatImage work;
  work.size(nA, nA);
  for (int i = 0; i < nA * nA; ++i) work.pixels()[i] = patchA[i];
  vfr_softCircleToMean(work);
  vfr_normalizeMeanDeviation(work);
  const double pi = std::acos(-1.0);
  std::vector<double> out;
  for (int Y = 0; Y < nA / 2; ++Y) {
    for (int X = 0; X < nA; ++X) {
      std::complex<double> sum = 0;
      for (int y = 0; y < nA; ++y) {
        for (int x = 0; x < nA; ++x) {
          const double phase = -2 * pi * ((X - nA / 2) * x + (Y - nA / 2) * y) / nA;
          sum += static_cast<double>(work.pixel(x, y)) * std::polar(1.0, phase);
        }
      }
      out.push_back(std::abs(sum) / (nA * nA));
    }
  }
  return out;
}

std::vector<uint8> testPatch(int nA, uint32 seedA) {
  std::mt19937 random(seedA);
  std::vector<uint8> patch(static_cast<size_t>(nA * nA));
  for (int y = 0; y < nA; ++y) {
    for (int x = 0; x < nA; ++x) {
      patch[y * nA + x] = static_cast<uint8>(100 + 60 * std::sin(x * 0.9 + y * 0.4) +
                                             static_cast<int>(random() % 40));
    }
  }
  return patch;
}

TEST_F(VpfPatchFeatureTest, PatchSpectrumMatchesANaiveTransform) {
  for (int n : {8, 16}) {
    const std::vector<uint8> patch = testPatch(n, static_cast<uint32>(n));
    egc_FFT2D fft;
    eim_FloatImage work, spectrum;
    vpf_patchSpectrum(patch.data(), n, n, fft, work, spectrum);
    ASSERT_EQ(spectrum.widthE, n);
    ASSERT_EQ(spectrum.heightE, n / 2);
    const std::vector<double> reference = naiveSpectrum(patch.data(), n);
    for (int i = 0; i < n * n / 2; ++i) {
      EXPECT_NEAR(spectrum.pixels()[i], reference[static_cast<size_t>(i)], 1e-5)
          << "n " << n << " coefficient " << i;
    }
  }
}

TEST_F(VpfPatchFeatureTest, FourierFeatureUsesHalfTheSpectrum) {
  const std::vector<uint8> patch = testPatch(8, 3);
  const std::vector<double> reference = naiveSpectrum(patch.data(), 8);
  ASSERT_EQ(reference.size(), 32u);
  // Each coefficient's value lands on index 1 (weight i + 1 counts) for even
  // i and on index 0 (weight 0) for odd i, far from any rounding boundary.
  vpf_FourierFeature feature;
  feature.patchWidthE = 8;
  feature.patchHeightE = 8;
  feature.tblSizeE = 3;
  EXPECT_EQ(feature.coefficients(), 32);
  float expected = 0;
  for (int i = 0; i < 32; ++i) {
    const bool counts = i % 2 == 0;
    feature.facArrE.append(1.0f);
    feature.thrArrE.append(static_cast<float>(reference[static_cast<size_t>(i)]) -
                           (counts ? 1.0f : 0.0f));
    for (float a : {0.0f, static_cast<float>(i + 1), 1000.0f}) feature.actArrE.append(a);
    if (counts) expected += static_cast<float>(i + 1);
  }
  EXPECT_FLOAT_EQ(feature.activity(patch.data(), 8, 0.0f, 0.0f), expected);
  expectRoundTrip(feature);
  // A copy evaluates with its own work images.
  const vpf_FourierFeature copy(feature);
  EXPECT_FLOAT_EQ(copy.activity(patch.data(), 8, 0.0f, 0.0f), expected);
  // A patch the transform cannot take is refused by the transform.
  vpf_FourierFeature wide;
  wide.patchWidthE = 8;
  wide.patchHeightE = 4;
  EXPECT_NE(ebs_errorText([&] { wide.activity(patch.data(), 8, 0.0f, 0.0f); }), "");
}

// Records whose arrays do not fit the patch: each field edit on a valid
// ascii record must make reading fail.
TEST_F(VpfPatchFeatureTest, ReadingRefusesArraysThatDoNotFitThePatch) {
  vpf_PixelFeature pixel;
  pixel.patchWidthE = 2;
  pixel.patchHeightE = 1;
  fill(pixel.thrArrE, {0, 0});
  fill(pixel.wgtArrE, {1, 1});
  vpf_NdpFeature ndp;
  ndp.hSizeE = 2;
  ndp.patchWidthE = 1;
  ndp.patchHeightE = 1;
  fill(ndp.wgtArrE, {1, 2});
  vpf_LogisticFeature logistic;
  logistic.patchWidthE = 1;
  logistic.patchHeightE = 1;
  logistic.dataE.append(1);
  const vpf_GlpFeature glp = correlationFeature(std::vector<uint8>(9, 1), 3, 2);
  vpf_FourierFeature fourier;
  fourier.patchWidthE = 8;
  fourier.patchHeightE = 8;
  fourier.tblSizeE = 1;
  for (int i = 0; i < 32; ++i) {
    fourier.facArrE.append(1);
    fourier.thrArrE.append(0);
    fourier.actArrE.append(0);
  }
  struct Case {
    const ebs_Object* feature;
    const char* from;
    const char* to;
  };
  const Case cases[] = {
      {&pixel, "patch width =  2", "patch width =  3"},
      {&pixel, "patch height = 1", "patch height = -1"},
      {&ndp, "h size =       2", "h size =       3"},
      {&ndp, "h size =       2", "h size =       0"},
      {&logistic, "patch height = 1", "patch height = 2"},
      // The window at (3, 2) ends at the patch's right and bottom edges.
      {&glp, "patch width =  6", "patch width =  5"},
      {&glp, "patch height = 5", "patch height = 4"},
      {&glp, "size = 1 ( 15 )", "size = 1 ( -1 )"},
      {&glp, "size = 1 ( 15 )", "size = 1 ( 16 )"},
      {&glp, "tbl size =     2001", "tbl size =     2000"},
      {&glp, "width =        3", "width =        2"},
      {&fourier, "patch height = 8", "patch height = 10"},
      {&fourier, "patch width =  8", "patch width =  7"},
      {&fourier, "tbl size =     1", "tbl size =     0"},
  };
  for (const Case& c : cases) {
    const std::string good = ebs_record(esm_IO_ASCII, *c.feature);
    const size_t at = good.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from << " in\n" << good;
    std::string bad = good;
    bad.replace(at, std::string(c.from).size(), c.to);
    ebs_ObjectPtr fresh(c.feature->clone());
    EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, good, *fresh); }), "") << good;
    EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, bad, *fresh); }), "") << bad;
  }
}

TEST_F(VpfPatchFeatureTest, AssignmentChecksTheKind) {
  vpf_PixelFeature pixel;
  pixel.patchWidthE = 4;
  vpf_PixelFeature other;
  other = static_cast<const vpf_Feature&>(pixel);
  EXPECT_EQ(other.patchWidthE, 4);
  vpf_NdpFeature ndp;
  EXPECT_NE(ebs_errorText([&] {
              ndp = static_cast<const ebs_Object&>(pixel);
            }).find("cannot convert class 'vpf_PixelFeature&' into 'vpf_NdpFeature&'"),
            std::string::npos);
}

}  // namespace
