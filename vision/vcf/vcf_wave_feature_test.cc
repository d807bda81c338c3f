// Wave atoms and features: the tables, the wave energy against a direct
// double-precision transform of the mean-free cell sums, the rotation and
// mirror maps, early acceptance and the records.
#include "vision/vcf/vcf_wave_feature.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <random>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vcf/testing/vcf_test_models.h"
#include "vision/vision_libraries.h"

namespace {

using testing::HasSubstr;

constexpr double pi = 3.14159265358979323846;

class VcfWaveFeatureTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

TEST_F(VcfWaveFeatureTest, SineAndGaussianTables) {
  const float* sine = vcf_sineTable();
  for (int i = 0; i < 256; ++i) EXPECT_NEAR(sine[i], std::sin(2 * pi * i / 256), 1e-7) << i;
  EXPECT_EQ(sine[0], 0.0f);
  EXPECT_EQ(sine[64], 1.0f);
  const float* gauss = vcf_gaussTable();
  for (int i = 0; i <= 256; ++i) {
    const double u = (i - 128) / 128.0;
    EXPECT_NEAR(gauss[i], std::exp(-9 * u * u), 1e-7) << i;
  }
  EXPECT_EQ(gauss[128], 1.0f);
  for (int i = 257; i < vcf_gaussTableSize; ++i) EXPECT_EQ(gauss[i], 0.0f) << i;
}

// The energy of the plane wave (kx, ky) / 256 turns per cell over the
// mean-free cell sums, windowed, by a direct complex sum in double; a
// constant phase (the centring) does not change it.
double referenceArgument(const vcf_Image3C& imageA, const vcf_WaveData& atomA, int nA) {
  const int channel = static_cast<int>(atomA.color);
  std::vector<double> cells(static_cast<size_t>(nA * nA), 0);
  double sum = 0, squares = 0;
  for (int r = 0; r < nA; ++r) {
    for (int c = 0; c < nA; ++c) {
      for (int dy = 0; dy < atomA.h; ++dy) {
        for (int dx = 0; dx < atomA.w; ++dx) {
          const double v = channel < 3 ? imageA.pixel(atomA.x + c * atomA.w + dx,
                                                      atomA.y + r * atomA.h + dy)[channel]
                                       : 0;
          cells[static_cast<size_t>(r * nA + c)] += v;
          sum += v;
          squares += v * v;
        }
      }
    }
  }
  auto window = [&](int iA) {
    if (atomA.gaussStep == 0) return 1.0;
    const int index = atomA.gaussStart + iA * atomA.gaussStep;
    const double u = (index - 128) / 128.0;
    return index <= 256 ? std::exp(-9 * u * u) : 0.0;
  };
  const double mean = sum / (nA * nA);
  std::complex<double> dft = 0;
  for (int r = 0; r < nA; ++r) {
    for (int c = 0; c < nA; ++c) {
      const double turns = (c * atomA.kx + r * atomA.ky) / 256.0;
      dft += (cells[static_cast<size_t>(r * nA + c)] - mean) * window(c) * window(r) *
             std::polar(1.0, 2 * pi * turns);
    }
  }
  const double area = static_cast<double>(atomA.w) * atomA.h * nA * nA;
  const double v = squares * area - sum * sum;
  return v <= 0 ? 0 : std::norm(dft) / v;
}

vcf_WaveData randomAtom(int nA, int widthA, int heightA, std::mt19937& randomA) {
  vcf_WaveData atom;
  atom.w = static_cast<uint8>(1 + randomA() % static_cast<uint32>(widthA / nA));
  atom.h = static_cast<uint8>(1 + randomA() % static_cast<uint32>(heightA / nA));
  atom.x = static_cast<uint8>(randomA() % static_cast<uint32>(widthA - nA * atom.w + 1));
  atom.y = static_cast<uint8>(randomA() % static_cast<uint32>(heightA - nA * atom.h + 1));
  atom.kx = static_cast<int8>(randomA());
  atom.ky = static_cast<int8>(randomA());
  atom.color = randomA() % 3;
  if (randomA() % 2 == 0) {
    // Windows reach up to the last table index, 259.
    const int maxStep = nA > 1 ? std::min(60, 259 / (nA - 1)) : 60;
    atom.gaussStep = static_cast<uint8>(1 + randomA() % static_cast<uint32>(maxStep));
    const int room = std::min(256, 260 - (nA - 1) * atom.gaussStep);
    atom.gaussStart = static_cast<uint8>(randomA() % static_cast<uint32>(room));
  }
  atom.argWeight = 1;
  for (int i = 0; i < 15; ++i) atom.thrArr[i] = static_cast<uint8>(10 * i);
  for (int8& entry : atom.actArr) entry = static_cast<int8>(randomA());
  return atom;
}

TEST_F(VcfWaveFeatureTest, EnergyMatchesADirectTransform) {
  const vcf_Image3C image = vcf_randomImage(40, 36, 7);
  vcf_TestScene scene(40, 36, [&](int32 x, int32 y) { return image.pixel(x, y); });
  std::mt19937 random(3);
  for (int trial = 0; trial < 300; ++trial) {
    const int n = 1 + trial % 6;
    const vcf_WaveData atom = randomAtom(n, 40, 36, random);
    const double expected = referenceArgument(image, atom, n);
    const float argument =
        atom.argument(scene.patch.linOriginE, scene.patch.sqrOriginE, scene.patch.intWidthE, n, 0);
    EXPECT_NEAR(argument, expected, 1e-4 * expected + 1e-5)
        << "trial " << trial << " n " << n << " k " << int{atom.kx} << ", " << int{atom.ky}
        << " window " << int{atom.gaussStart} << " + " << int{atom.gaussStep};
  }
  // A 2 x 2 grid without phase advance reads the sine at phase 0 and the
  // cosine of the mean-free sums, which add up to 0.
  vcf_WaveData flat = randomAtom(2, 40, 36, random);
  flat.kx = flat.ky = 0;
  flat.gaussStep = 0;
  EXPECT_NEAR(
      flat.argument(scene.patch.linOriginE, scene.patch.sqrOriginE, scene.patch.intWidthE, 2, 0), 0,
      1e-6);
  // An area varying less than the min variance has argument 0.
  const uint8 grey[3] = {90, 90, 90};
  vcf_TestScene plain(8, 8, [&](int32, int32) { return grey; });
  flat.x = flat.y = 0;
  flat.w = flat.h = 4;
  EXPECT_EQ(
      flat.argument(plain.patch.linOriginE, plain.patch.sqrOriginE, plain.patch.intWidthE, 2, 0),
      0.0f);
}

TEST_F(VcfWaveFeatureTest, RotationAndMirrorMaps) {
  vcf_WaveData atom;
  atom.x = 2;
  atom.y = 4;
  atom.w = 3;
  atom.h = 2;
  atom.kx = 16;
  atom.ky = 5;
  atom.gaussStart = 7;
  atom.gaussStep = 9;
  const vcf_WaveData start = atom;
  atom.rotateRight(24, 4);
  EXPECT_EQ(atom.x, 12);
  EXPECT_EQ(atom.y, 2);
  EXPECT_EQ(atom.w, 2);
  EXPECT_EQ(atom.h, 3);
  EXPECT_EQ(atom.kx, -5);
  EXPECT_EQ(atom.ky, 16);
  EXPECT_EQ(atom.gaussStart, 7);
  atom.rotateLeft(24, 4);
  EXPECT_EQ(std::memcmp(&atom, &start, sizeof atom), 0);
  atom.kx = -128;
  atom.mirrorX(24, 4);
  EXPECT_EQ(atom.kx, -128);
  EXPECT_EQ(atom.x, 24 - 2 - 12);
  atom.mirrorY(20, 4);
  EXPECT_EQ(atom.ky, -5);
  EXPECT_EQ(atom.y, 20 - 4 - 8);
}

// An atom whose activity is (entryA << 8) / 2^16 on any patch.
vcf_WaveData constantAtom(int8 entryA) {
  vcf_WaveData atom;
  atom.w = atom.h = 1;
  atom.actArr[15] = entryA;
  atom.actShift = 8;
  return atom;
}

// Five stages of one atom of +0.25 each; stage thresholds reject below 0
// and accept above acceptA.
vcf_WaveFeature fiveStages(const std::vector<float>& acceptA) {
  vcf_WaveFeature feature;
  feature.patchWidthE = feature.patchHeightE = 8;
  feature.colsE = 1;
  feature.atomArrE.size(5);
  for (int32 i = 0; i < 5; ++i) {
    feature.atomArrE[i] = constantAtom(64);
    feature.stageSizeArrE.append(1);
    feature.rejThrArrE.append(0);
    feature.accThrArrE.append(acceptA[static_cast<size_t>(i)]);
    feature.fprArrE.append(0.5f);
  }
  feature.resetActiveStages();
  return feature;
}

TEST_F(VcfWaveFeatureTest, EarlyAcceptanceAndMissingAcceptanceThresholds) {
  const vcf_Image3C image = vcf_randomImage(8, 8, 2);
  vcf_TestScene scene(8, 8, [&](int32 x, int32 y) { return image.pixel(x, y); });
  const vcf_WaveFeature accepting = fiveStages({10, 10, 0.7f, 10, 10});
  vcf_Opinion opinion;
  opinion.stageE = 4;
  EXPECT_EQ(accepting.evaluate(scene.patch, opinion), 1);
  EXPECT_EQ(opinion.statusE, 1);
  EXPECT_EQ(opinion.stageE, 6u);
  EXPECT_EQ(opinion.stagesE, 5u);
  EXPECT_EQ(opinion.activityE, 0.75f);
  EXPECT_EQ(opinion.confidenceE, 0.25f + 0.5f + 0.75f);
  EXPECT_EQ(accepting.activity(scene.patch), 1.25f);
  EXPECT_EQ(accepting.evaluate(scene.patch), 1);

  // Written without acceptance thresholds, the feature reads back with the
  // largest float for every stage and passes all five.
  vcf_WaveFeature none = fiveStages({0, 0, 0, 0, 0});
  none.accThrArrE.size(0);
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vcf_WaveFeature back;
    ebs_readRecord(type, ebs_record(type, none), back);
    ASSERT_EQ(back.accThrArrE.size(), 5);
    for (int32 i = 0; i < 5; ++i) EXPECT_EQ(back.accThrArrE[i], FLT_MAX);
    vcf_Opinion all;
    EXPECT_EQ(back.evaluate(scene.patch, all), 0);
    EXPECT_EQ(all.stageE, 5u);
    EXPECT_EQ(all.activityE, 1.25f);
  }
}

TEST_F(VcfWaveFeatureTest, RecordsRoundTripAndReadingChecks) {
  std::mt19937 random(4);
  vcf_WaveFeature feature;
  feature.patchWidthE = 24;
  feature.patchHeightE = 20;
  feature.colsE = 4;
  feature.minVarianceE = 1.5f;
  feature.atomArrE.size(6);
  for (int32 i = 0; i < 6; ++i) feature.atomArrE[i] = randomAtom(4, 24, 20, random);
  for (int16 size : {2, 4}) {
    feature.stageSizeArrE.append(size);
    feature.rejThrArrE.append(-1);
    feature.accThrArrE.append(3);
    feature.fprArrE.append(0.25f);
  }
  feature.resetActiveStages();
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vcf_WaveFeature back;
    ebs_readRecord(type, ebs_record(type, feature), back);
    ASSERT_EQ(back.atoms(), 6);
    EXPECT_EQ(
        std::memcmp(back.atomArrE.arrPtrE, feature.atomArrE.arrPtrE, sizeof(vcf_WaveData) * 6), 0);
    EXPECT_EQ(back.colsE, 4);
    EXPECT_EQ(back.accThrArrE[1], 3);
  }
  const std::string text = ebs_record(esm_IO_ASCII, feature);
  EXPECT_THAT(text, HasSubstr("vcf_WaveFeature 1.00\npatch width =    24\npatch height =   20\n"
                              "min variance =   1.5\ncols =           4\nstage size arr = "));
  EXPECT_THAT(text, HasSubstr("active stages =  2\nx = "));

  vcf_WaveFeature one;
  one.patchWidthE = one.patchHeightE = 12;
  one.colsE = 3;
  one.atomArrE.size(1);
  one.atomArrE[0].w = one.atomArrE[0].h = 4;
  one.atomArrE[0].kx = -3;
  one.atomArrE[0].gaussStart = 255;
  one.atomArrE[0].gaussStep = 2;  // last index 259
  one.atomArrE[0].color = 1;
  one.stageSizeArrE.append(1);
  one.rejThrArrE.append(0);
  one.accThrArrE.append(1);
  EXPECT_THAT(ebs_record(esm_IO_ASCII, one),
              HasSubstr("x = 0 y = 0 w = 4 h = 4 kx = -3 ky = 0\ngauss start = 255 gauss step = "
                        "2 arg weight = 0 arg offset = 0\nthr arr = (0,"));
  EXPECT_THAT(ebs_record(esm_IO_ASCII, one), HasSubstr(")\nact shift = 0\ncolor = 1\n\n"));
  vcf_WaveFeature back;
  ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, one), back);

  struct Case {
    std::function<void(vcf_WaveFeature&)> damage;
    const char* message;
  };
  const Case cases[] = {
      {[](vcf_WaveFeature& f) { f.atomArrE[0].gaussStart = 0, f.atomArrE[0].gaussStep = 130; },
       "atom 0 reads Gaussian index 260 beyond 259"},
      {[](vcf_WaveFeature& f) { f.atomArrE[0].x = 1; }, "Integrity test failed"},
      {[](vcf_WaveFeature& f) { f.atomArrE[0].color = 4; }, "atom 0 reads channel 4"},
      {[](vcf_WaveFeature& f) { f.colsE = -1; }, "cols -1 outside 0 .. 256"},
      {[](vcf_WaveFeature& f) { f.accThrArrE.append(1); }, "acc thr arr size 2 does not match 1"},
  };
  for (const Case& c : cases) {
    vcf_WaveFeature damaged = one;
    c.damage(damaged);
    EXPECT_THAT(ebs_errorText(
                    [&] { ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, damaged), back); }),
                HasSubstr(c.message))
        << c.message;
  }
  // A grid of no cells covers no pixel: its argument is 0, so the atom's
  // activity is that of its offset alone.
  vcf_WaveFeature empty = one;
  empty.colsE = 0;
  empty.resetActiveStages();
  empty.atomArrE[0].argOffset = 25;
  empty.atomArrE[0].argWeight = 1;
  for (int32 i = 0; i < 15; ++i) empty.atomArrE[0].thrArr[i] = static_cast<uint8>(10 * (i + 1));
  for (int32 i = 0; i < 16; ++i) empty.atomArrE[0].actArr[i] = static_cast<int8>(i);
  ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, empty), back);
  EXPECT_EQ(back.colsE, 0);
  const vcf_Image3C image = vcf_randomImage(12, 12, 5);
  const vcf_TestScene scene(12, 12, [&](int32 x, int32 y) { return image.pixel(x, y); });
  EXPECT_FLOAT_EQ(back.activity(scene.patch), 2.0f / 65536);
}

}  // namespace
