// Quad and wave atoms and features: corner weights, threshold bins, the
// responses against direct cell sums, early acceptance, rolled and mirrored
// features on turned pictures, the records and the refused windows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vision_libraries.h"
#include "vision/vlf/vlf_quad_feature.h"
#include "vision/vlf/vlf_test_scene.h"

namespace {

using testing::HasSubstr;

// SetUp runs before the body of each test below, so no test depends on another one having
// initialised the libraries, and the initialisation is repeated when several tests run in one
// process.
class VlfQuadFeatureTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

// Sum and square sum of the w x h block at (x, y), counted pixel by pixel.
struct Block {
  double sum = 0, sq = 0;
};
// The reference for the responses: it reads the pixels directly and uses no summed-area table, so
// an indexing mistake in a table lookup cannot cancel out. It has no bounds check; callers must
// choose a block that lies inside the scene.
Block naiveBlock(const vlf_TestScene& sA, int32 xA, int32 yA, int32 wA, int32 hA) {
  Block b;
  for (int32 y = yA; y < yA + hA; ++y) {
    for (int32 x = xA; x < xA + wA; ++x) {
      b.sum += sA.at(x, y);
      // Casting one factor first makes the product a double, so the square is not computed in a
      // narrower pixel type.
      b.sq += static_cast<double>(sA.at(x, y)) * sA.at(x, y);
    }
  }
  return b;
}

TEST_F(VlfQuadFeatureTest, SignaturesCornerWeightsAndResponse) {
  vlf_CompactQuadData d;
  d.sigE = 0xFFFF;
  d.updateCornerWeights();
  for (int32 k = 0; k < 25; ++k) {
    // With the sixteen signs equal, the contributions of neighbouring cells cancel at the inner
    // and edge corners and the four outer corners remain. Corners count row x 5 + column, so index
    // 4 is the top right corner and 20 the bottom left one, both subtracted in a summed-area
    // lookup.
    const int32 expected = k == 0 || k == 24 ? 1 : (k == 4 || k == 20 ? -1 : 0);
    EXPECT_EQ(d.cornerWeightArrE[k], expected) << k;
  }
  // Outside the grid sign answers 0, while getSig and setSig throw for the same kind of position.
  EXPECT_EQ(d.sign(4, 0), 0);
  EXPECT_EQ(d.sign(-1, 2), 0);
  EXPECT_THAT(ebs_errorText([&] { d.getSig(&d.sigE, 4, 0); }),
              HasSubstr("bool vlf_CompactQuadData::getSig( uint16* sigPtrA, int32 rowA, int32 "
                        "colA ) const:\nrow or column out of range"));
  uint16 sig = 0;
  d.setSig(&sig, 2, 3, true);
  // Row 2, column 3 is bit 2 x 4 + 3 = 11.
  EXPECT_EQ(sig, 1u << 11);
  EXPECT_TRUE(d.getSig(&sig, 2, 3));
  EXPECT_THAT(ebs_errorText([&] { d.setSig(&sig, 0, -1, true); }),
              HasSubstr(":\nrow or column out of range"));

  // Random signatures: the response is the signed cell sum over sqrt(D).
  std::mt19937 rng(8);
  // The largest grid is 4 x 3 = 12 pixels on a side, so a 14 x 13 scene leaves room to move it in
  // both directions.
  vlf_TestScene scene = vlf_randomScene(14, 13, rng);
  for (int trial = 0; trial < 100; ++trial) {
    vlf_CompactQuadData q;
    q.wE = static_cast<uint8>(1 + rng() % 3);
    q.hE = static_cast<uint8>(1 + rng() % 3);
    // The modulus counts the valid positions: cells 3 wide give 14 - 12 + 1 = 3, so x is 0 to 2
    // and x = 2 puts the grid flush with the right border.
    q.xE = static_cast<uint8>(rng() % (14 - 4 * q.wE + 1));
    q.yE = static_cast<uint8>(rng() % (13 - 4 * q.hE + 1));
    q.sigE = static_cast<uint16>(rng());
    // Must follow the change of sigE: the corner weights are derived from it and would otherwise
    // still be the zeros they start with.
    q.updateCornerWeights();
    double t = 0;
    for (int32 r = 0; r < 4; ++r) {
      for (int32 c = 0; c < 4; ++c) {
        t += q.sign(r, c) * naiveBlock(scene, q.xE + c * q.wE, q.yE + r * q.hE, q.wE, q.hE).sum;
      }
    }
    const Block all = naiveBlock(scene, q.xE, q.yE, 4 * q.wE, 4 * q.hE);
    const double n = 16.0 * q.wE * q.hE;
    // The root of n x (sum of squares) - sum^2 equals n x sigma, so no separate mean or sigma is
    // needed.
    const double expected = t / std::sqrt(all.sq * n - all.sum * all.sum);
    EXPECT_NEAR(q.response(scene.patch.sumPtrE, scene.patch.sqSumPtrE, scene.patch.intWidthE, 0),
                expected, 1e-5);
    // A minimum variance above the grid's gives 0.
    const double var = (all.sq * n - all.sum * all.sum) / (n * n);
    // One percent above the true variance is far more than float rounding, so the grid is clearly
    // below the minimum and the 0 can be compared exactly.
    EXPECT_EQ(q.response(scene.patch.sumPtrE, scene.patch.sqSumPtrE, scene.patch.intWidthE,
                         static_cast<float>(var * 1.01)),
              0);
  }
}

TEST_F(VlfQuadFeatureTest, ThresholdBins) {
  vlf_BinnedActivation b;
  for (int32 i = 0; i < 15; ++i) b.thrArrE[i] = static_cast<uint8>(10 * (i + 1));
  // Each activation value is its own bin number, and the shift of 16 cancels the 2^-16 scale, so
  // activation returns the bin itself.
  for (int32 i = 0; i < 16; ++i) b.actArrE[i] = static_cast<int8>(i);
  b.argWeightE = 1;
  b.actShiftE = 16;
  struct Case {
    float response;
    int32 bin;
  };
  // A value equal to a threshold belongs to the upper bin: 10 gives bin 1 and 150 gives bin 15.
  // The halves show that rounding comes before the comparison: 9.5 becomes 10 and reaches bin 1,
  // and 19.5 becomes 20 and reaches bin 2, although both lie below the threshold before rounding.
  for (const Case& c :
       {Case{5, 0}, Case{10, 1}, Case{149, 14}, Case{150, 15}, Case{1000, 15}, Case{-3, 0},
        Case{9.5f, 1}, Case{10.5f, 1}, Case{18.5f, 1}, Case{19.5f, 2}}) {
    EXPECT_EQ(b.activation(c.response), static_cast<float>(c.bin)) << c.response;
  }
  b.argOffsetE = 2;
  b.argWeightE = 10;
  // Without a shift the stored value is just divided by 65536; -128, the smallest int8, shows that
  // the sign survives.
  b.actShiftE = 0;
  b.actArrE[4] = -128;
  EXPECT_EQ(b.activation(2.1f), -128.0f / 65536);  // (2.1 + 2) x 10 = 41 lies in bin 4
}

TEST_F(VlfQuadFeatureTest, WaveResponseAgainstADirectSum) {
  std::mt19937 rng(21);
  vlf_TestScene scene = vlf_randomScene(16, 15, rng);
  for (int trial = 0; trial < 100; ++trial) {
    // Two to four columns cover even and odd grids, whose phase origins are computed differently
    // below.
    const int32 cols = 2 + static_cast<int32>(rng() % 3);
    vlf_CompactWaveData d;
    d.wE = static_cast<uint8>(1 + rng() % 3);
    d.hE = static_cast<uint8>(1 + rng() % 3);
    d.xE = static_cast<uint8>(rng() % (16 - cols * d.wE + 1));
    d.yE = static_cast<uint8>(rng() % (15 - cols * d.hE + 1));
    // The 256 remainders cover the whole int8 range, so negative frequencies occur too.
    d.kxE = static_cast<int8>(rng() % 256);
    d.kyE = static_cast<int8>(rng() % 256);
    d.gaussStepE = static_cast<uint8>(trial % 2 == 0 ? 0 : 20 + rng() % 40);
    // Keeps the window index of the last cell at 256 or below: four columns with step 59 leave
    // starts 0 to 79, and 79 + 3 x 59 = 256. Without a window the start plays no part in the
    // expected value.
    d.gaussStartE = static_cast<uint8>(rng() % (257 - (cols - 1) * d.gaussStepE));
    const Block all = naiveBlock(scene, d.xE, d.yE, cols * d.wE, cols * d.hE);
    // The mean cell sum. Subtracting it from each cell keeps the picture's brightness out of the
    // wave sums.
    const double m = all.sum / (cols * cols);
    const double pi = std::acos(-1.0);
    // The phase of the first cell along one axis, which puts phase 0 near the grid's centre. With
    // three columns and k = 5 it is -5, so the cells get -5, 0 and 5; with four columns and k = 6
    // it is 3 - 12 = -9, giving -9, -3, 3 and 9. This offset is common to the cells, so it rotates
    // re and im together and leaves the energy compared below unchanged.
    auto start = [&](int32 k) { return (cols % 2 == 0 ? k >> 1 : 0) - k * (cols / 2); };
    double re = 0, im = 0;
    for (int32 j = 0; j < cols; ++j) {
      for (int32 i = 0; i < cols; ++i) {
        const double c = naiveBlock(scene, d.xE + i * d.wE, d.yE + j * d.hE, d.wE, d.hE).sum - m;
        const double phase = 2 * pi * (start(d.kxE) + start(d.kyE) + i * d.kxE + j * d.kyE) / 256;
        // The window computed from its formula instead of the table: index 128 is the peak with
        // factor 1, and index 0 or 256 gives exp(-9), about 0.0001.
        auto g = [&](int32 cA) {
          if (d.gaussStepE == 0) return 1.0;
          const double u = (d.gaussStartE + cA * d.gaussStepE - 128) / 128.0;
          return std::exp(-9 * u * u);
        };
        re += c * g(i) * g(j) * std::sin(phase);
        im += c * g(i) * g(j) * std::cos(phase);
      }
    }
    const double n = static_cast<double>(d.wE) * d.hE * cols * cols;
    const double expected = (re * re + im * im) / (all.sq * n - all.sum * all.sum);
    // The energy has no fixed upper limit here, so the tolerance is absolute for small values and
    // grows in proportion for large ones.
    EXPECT_NEAR(
        d.response(scene.patch.sumPtrE, scene.patch.sqSumPtrE, scene.patch.intWidthE, cols, 0),
        expected, 1e-4 * (1 + expected));
  }
  // Empty cells respond 0 at once, even for a huge column count and a model
  // whose minimum variance compares false with everything.
  vlf_CompactWaveData empty;
  // The cell size is 0 by default. A loop over 2^30 columns and rows would not finish, so the call
  // has to return before it.
  EXPECT_EQ(empty.response(scene.patch.sumPtrE, scene.patch.sqSumPtrE, scene.patch.intWidthE,
                           1 << 30, std::nanf("")),
            0);
  // No frequency and no window: the centred cell sums add up to nothing.
  vlf_CompactWaveData flat;
  flat.wE = flat.hE = 2;
  EXPECT_NEAR(
      flat.response(scene.patch.sumPtrE, scene.patch.sqSumPtrE, scene.patch.intWidthE, 4, 0), 0,
      1e-6);
}

// A valid two-stage feature with 2 + 3 = 5 atoms. The patch is deliberately not square in effect:
// with 14 x 11, exchanging width and height by mistake changes the result of a turn.
vlf_CompactQuadFeature randomQuadFeature(std::mt19937& rngA) {
  vlf_CompactQuadFeature f;
  f.patchWidthE = 14;
  f.patchHeightE = 11;
  f.minVarianceE = 5;
  f.stageSizeArrE.append(2);
  f.stageSizeArrE.append(3);
  for (int32 s = 0; s < 2; ++s) f.rejThrArrE.append(static_cast<float>(rngA() % 100) / 1e4f);
  f.activeStagesE = 2;
  // A roll other than 0 lets the record comparison notice specs that do not return to their start
  // after four quarter turns.
  f.specsE.rollE = -30;
  f.dataArrE.size(5);
  for (int32 i = 0; i < 5; ++i) {
    vlf_CompactQuadData& q = f.dataArrE[i];
    q.wE = static_cast<uint8>(1 + rngA() % 3);
    q.hE = static_cast<uint8>(1 + rngA() % 2);
    q.xE = static_cast<uint8>(rngA() % (14 - 4 * q.wE + 1));
    q.yE = static_cast<uint8>(rngA() % (11 - 4 * q.hE + 1));
    q.sigE = static_cast<uint16>(rngA());
    q.argWeightE = 100;
    q.argOffsetE = static_cast<float>(rngA() % 100) / 100;
    int32 t = 0;
    // A running sum keeps the thresholds ascending, and 15 steps of at most 11 end at 165 or less,
    // within a byte. A step of 0 makes two thresholds equal and leaves an empty bin between them.
    for (uint8& thr : q.thrArrE) thr = static_cast<uint8>(t += static_cast<int32>(rngA() % 12));
    for (int8& a : q.actArrE) a = static_cast<int8>(rngA() % 256);
    q.actShiftE = static_cast<uint8>(rngA() % 8);
    q.updateCornerWeights();
  }
  return f;
}

// Waves under symmetric windows (or none), which turn with the picture.
vlf_CompactWaveFeature randomWaveFeature(std::mt19937& rngA) {
  vlf_CompactWaveFeature f;
  f.patchWidthE = 14;
  f.patchHeightE = 11;
  f.colsE = 3;
  f.stageSizeArrE.append(2);
  f.stageSizeArrE.append(2);
  for (int32 s = 0; s < 2; ++s) {
    f.rejThrArrE.append(-0.001f);
    // One atom adds at most 127 / 65536 = 0.0019, so passing 0.002 takes positive values from both
    // atoms of stage 0, while two negative values can fall below -0.001. Early acceptance and
    // rejection can therefore both happen. FLT_MAX turns early acceptance off for the last stage.
    f.accThrArrE.append(s == 0 ? 0.002f : FLT_MAX);
  }
  f.activeStagesE = 2;
  f.dataArrE.size(4);
  for (int32 i = 0; i < 4; ++i) {
    vlf_CompactWaveData& d = f.dataArrE[i];
    d.wE = static_cast<uint8>(1 + rngA() % 3);
    d.hE = static_cast<uint8>(1 + rngA() % 2);
    d.xE = static_cast<uint8>(rngA() % (14 - 3 * d.wE + 1));
    d.yE = static_cast<uint8>(rngA() % (11 - 3 * d.hE + 1));
    // Frequencies from -32 to 31 can change sign within an int8; -128 could not.
    d.kxE = static_cast<int8>(rngA() % 64) - 32;
    d.kyE = static_cast<int8>(rngA() % 64) - 32;
    d.gaussStepE = static_cast<uint8>(i % 2 == 0 ? 0 : 64);
    // Start 64 and step 64 read window entries 64, 128 and 192 for the three columns. They are
    // symmetric about the peak at 128, so a mirrored or turned grid sees the same window; a
    // lopsided one would weigh other cells.
    d.gaussStartE = static_cast<uint8>(i % 2 == 0 ? 0 : 64);
    d.argWeightE = 40;
    int32 t = 0;
    for (uint8& thr : d.thrArrE) thr = static_cast<uint8>(t += static_cast<int32>(rngA() % 3));
    for (int8& a : d.actArrE) a = static_cast<int8>(rngA() % 256);
  }
  return f;
}

// Turns or mirrors a copy of the feature and the picture alike, and expects the same activity,
// status and opinion as before. Floats are compared exactly: responses pass through sixteen bins,
// so a rounding difference too small to change the bin does not reach the activity.
template <class Feature>
void checkTurnsAndMirrors(const Feature& fA, const vlf_TestScene& sceneA) {
  const std::string record = ebs_record(esm_IO_ASCII, fA);
  vlf_TestScene right = vlf_turnedRight(sceneA);
  vlf_TestScene half = vlf_turnedRight(right);
  vlf_TestScene left = vlf_turnedRight(half);
  auto same = [&](const Feature& gA, const vlf_TestScene& seenA) {
    EXPECT_EQ(fA.activity(sceneA.patch), gA.activity(seenA.patch));
    vlf_Opinion a, b;
    EXPECT_EQ(fA.evaluate(sceneA.patch, a), gA.evaluate(seenA.patch, b));
    EXPECT_EQ(ebs_record(esm_IO_ASCII, a), ebs_record(esm_IO_ASCII, b));
  };
  // Positive angles turn right. 270 and -90 share the left-turned picture because three quarter
  // turns right equal one to the left.
  for (const auto& [angle, seen] : {std::pair<float, const vlf_TestScene*>{90, &right},
                                    {180, &half},
                                    {270, &left},
                                    {-90, &left}}) {
    // A fresh copy for each angle, since roll changes the feature in place and turns would add up.
    Feature g = fA;
    g.roll(angle);
    same(g, *seen);
  }
  Feature g = fA;
  // Four quarter turns must restore the whole record: positions, cell sizes, patch sides and specs
  // as well as the atoms' patterns.
  for (int i = 0; i < 4; ++i) g.roll(-90);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, g), record);
  for (float angle : {0.0f, 90.0f}) {
    vlf_TestScene mirrored = vlf_mirrored(sceneA, angle);
    Feature m = fA;
    m.mirror(angle);
    same(m, mirrored);
    // A second mirroring about the same axis must undo the first one.
    m.mirror(angle);
    EXPECT_EQ(ebs_record(esm_IO_ASCII, m), record);
  }
}

TEST_F(VlfQuadFeatureTest, RolledAndMirroredFeaturesSeeTheTurnedPicture) {
  std::mt19937 rng(4);
  int32 statuses[3] = {};
  for (int trial = 0; trial < 40; ++trial) {
    vlf_TestScene scene = vlf_randomScene(14, 11, rng);
    checkTurnsAndMirrors(randomQuadFeature(rng), scene);
    const vlf_CompactWaveFeature wave = randomWaveFeature(rng);
    checkTurnsAndMirrors(wave, scene);
    vlf_Opinion o;
    // Status -1, 0 and 1 become index 0, 1 and 2. The fixed seed and the order of the random draws
    // decide these counts, so changing the generators above or the number of trials can leave one
    // of them at 0.
    ++statuses[wave.evaluate(scene.patch, o) + 1];
  }
  // The waves were rejected, accepted early and accepted at the end.
  for (int32 count : statuses) EXPECT_GT(count, 0);
  vlf_CompactWaveFeature f;
  EXPECT_THAT(ebs_errorText([&] { f.roll(45); }),
              HasSubstr("void vlf_CompactWaveFeature::roll( float angleA ):\nangleA must be "
                        "multiple of 90 within range -270, ..., 270"));
  vlf_CompactQuadFeature q;
  EXPECT_THAT(ebs_errorText([&] { q.mirror(180); }),
              HasSubstr("void vlf_CompactQuadFeature::mirror( float angleA ):\nonly angle values "
                        "0, 90 are allowed"));
}

// Three one-atom stages whose atom always lands in bin 15 with value 1.
vlf_CompactWaveFeature constantWave() {
  vlf_CompactWaveFeature f;
  f.patchWidthE = 4;
  f.patchHeightE = 4;
  f.colsE = 2;
  // No variance is below -1, so the variance test cannot interfere with the activation.
  f.minVarianceE = -1;
  f.dataArrE.size(3);
  for (int32 s = 0; s < 3; ++s) {
    f.stageSizeArrE.append(1);
    // Thresholds 0, 1 and 2 against running activities 1, 2 and 3 leave a margin of 1 at every
    // stage.
    f.rejThrArrE.append(static_cast<float>(s));
    f.accThrArrE.append(FLT_MAX);
    vlf_CompactWaveData& d = f.dataArrE[s];
    d.wE = d.hE = 1;
    // An offset of 1000 lifts the argument far above the thresholds, which are 0 here, whatever
    // the picture. Value 1 with shift 16 then scales to exactly 1.
    d.argOffsetE = 1000;
    d.argWeightE = 1;
    d.actArrE[15] = 1;
    d.actShiftE = 16;
  }
  f.activeStagesE = 3;
  return f;
}

TEST_F(VlfQuadFeatureTest, WaveStagesAcceptEarly) {
  std::mt19937 rng(2);
  vlf_TestScene scene = vlf_randomScene(4, 4, rng);
  vlf_CompactWaveFeature f = constantWave();
  vlf_Opinion all;
  EXPECT_EQ(f.evaluate(scene.patch, all), 0);
  EXPECT_EQ(all.stageE, 3u);
  EXPECT_EQ(all.activityE, 3);
  EXPECT_EQ(all.confidenceE, 3);  // (1 - 0) + (2 - 1) + (3 - 2)
  // Stage 1 ends the evaluation with status 1; stage 2 is not evaluated.
  f.accThrArrE[1] = 1.5f;
  vlf_Opinion early;
  // Starts the opinion with ten stages from earlier to show that evaluate adds to the count: 10 +
  // 3 = 13, the three active stages, although one of them does not run.
  early.stagesE = 10;
  EXPECT_EQ(f.evaluate(scene.patch, early), 1);
  EXPECT_EQ(early.statusE, 1);
  EXPECT_EQ(early.activityE, 2);
  // The accepting stage itself is not counted as passed.
  EXPECT_EQ(early.stageE, 1u);
  EXPECT_EQ(early.stagesE, 13u);
  // The score of an early acceptance starts from the 13 stages in total, not from the one stage
  // passed.
  EXPECT_NEAR(early.score(), 13 + 0.5 + 0.5 * std::tanh(0.0005 * 2), 1e-9);
  // Activity 2 is now below the rejection threshold 5 and above the acceptance threshold 1.5 at
  // the same stage, so the result -1 shows that rejection is tested first.
  f.rejThrArrE[1] = 5;
  vlf_Opinion rejected;
  EXPECT_EQ(f.evaluate(scene.patch, rejected), -1);
  EXPECT_EQ(rejected.stageE, 1u);
  EXPECT_EQ(f.evaluate(scene.patch), -1);
  // activity runs the three stages through, past both the rejection and the acceptance at stage 1.
  EXPECT_EQ(f.activity(scene.patch), 3);
}

// Start 128 plus one step of 128 reaches window index 256, the last one allowed, so a larger step
// or start is refused. The tests below replace pieces of this text literally, so its spacing and
// the order of its fields matter to them.
const char* const waveRecord =
    "vlf_CompactWaveFeature 1.00\n"
    "patch width =    4\n"
    "patch height =   4\n"
    "min variance =   0.5\n"
    "cols =           2\n"
    "stage size arr = ebs_ShortArr size = 1 ( 1 )\n"
    "acc thr arr =    ebs_FloatArr size = 0 (  )\n"
    "rej thr arr =    ebs_FloatArr size = 1 ( -1 )\n"
    "fpr arr = ebs_FloatArr size = 0 (  )\n"
    "specs =   vlf_Specs 1.00\n"
    "tilt =      0\npan =       0\nroll =      0\ntilt dev =  0\npan dev =   0\n"
    "roll dev =  0\ntrans dev = 0\nscale dev = -1\n"
    "\n"
    "active stages = 1\n"
    "x = 0 y = 1 w = 2 h = 1 kx = -3 ky = 5\n"
    "gauss start = 128 gauss step = 128 arg weight = 2.5 arg offset = -1\n"
    "thr arr = (1,2,3,4,5,6,7,8,9,10,11,12,13,14,15)\n"
    "act arr = (0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,-128)\n"
    "act shift = 3\n"
    "\n";

// Four cells of width 2 fill the patch width of 8 exactly, so one more pixel per cell leaves the
// patch.
const char* const quadRecord =
    "vlf_CompactQuadFeature 1.00\n"
    "patch width =    8\n"
    "patch height =   4\n"
    "min variance =   0\n"
    "stage size arr = ebs_ShortArr size = 1 ( 1 )\n"
    "rej thr arr =    ebs_FloatArr size = 1 ( 0 )\n"
    "fpr arr =        ebs_FloatArr size = 0 (  )\n"
    "specs =          vlf_Specs 1.00\n"
    "tilt =      0\npan =       0\nroll =      0\ntilt dev =  0\npan dev =   0\n"
    "roll dev =  0\ntrans dev = 0\nscale dev = -1\n"
    "\n"
    "active stages = 1\n"
    "x = 0 y = 0 w = 2 h = 1 sig = 65535\n"
    "arg weight = 1 arg offset = 0\n"
    "thr arr = (0,0,0,0,0,0,0,0,0,0,0,0,0,0,0)\n"
    "act arr = (0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0)\n"
    "act shift = 0\n"
    "\n";

// Replaces the first occurrence. The text must occur in the record: otherwise find returns npos
// and replace throws std::out_of_range.
std::string edited(std::string recordA, const std::string& fromA, const std::string& toA) {
  return recordA.replace(recordA.find(fromA), fromA.size(), toA);
}

TEST_F(VlfQuadFeatureTest, RecordsRoundTrip) {
  vlf_CompactWaveFeature w;
  ASSERT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, waveRecord, w); }), "");
  // The empty acceptance array becomes one largest float per stage.
  ASSERT_EQ(w.accThrArrE.size(), 1);
  EXPECT_EQ(w.accThrArrE[0], FLT_MAX);
  EXPECT_EQ(w.dataArrE[0].kxE, -3);
  EXPECT_EQ(w.dataArrE[0].actArrE[15], -128);
  const std::string written = ebs_record(esm_IO_ASCII, w);
  // The first empty array in the record is the acceptance array, which is the one that changes.
  // The specs are written as 1.01 with lines from "ref distance" on that the input lacks; those
  // are taken from the output itself, so the comparison covers the text before them.
  EXPECT_EQ(written, edited(edited(waveRecord, "size = 0 (  )", "size = 1 ( 3.40282e+38 )"),
                            "vlf_Specs 1.00\n", "vlf_Specs 1.01\n")
                             .substr(0, written.find("ref distance")) +
                         written.substr(written.find("ref distance")));
  vlf_CompactWaveFeature wb;
  ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, w), wb);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, wb), written);
  // The binary wave atom: eight bytes, two floats, thresholds, values, shift.
  const std::string binary = ebs_record(esm_IO_BINARY, w);
  // The length 8 is needed because the literal begins with a zero byte. 0xFD is -3 as an int8, and
  // the two floats are 2.5 and -1, lowest byte first.
  std::string atom = std::string("\0\1\2\1\xFD\5\x80\x80", 8) + le32(0x40200000) + le32(0xBF800000);
  for (int32 i = 1; i <= 15; ++i) atom += static_cast<char>(i);
  for (int32 i = 0; i < 15; ++i) atom += static_cast<char>(i);
  atom += "\x80\x03";
  // The atom is the last thing in the record, so it can be compared from the end without knowing
  // the length of the header.
  EXPECT_EQ(binary.substr(binary.size() - atom.size()), atom);

  vlf_CompactQuadFeature q;
  ASSERT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, quadRecord, q); }), "");
  // sigE is 65535, so the bottom right corner must be +1 and, below, the top right one -1. Zeros
  // would mean that read left the weights as they were.
  EXPECT_EQ(q.dataArrE[0].cornerWeightArrE[24], 1);  // recomputed after reading
  vlf_CompactQuadFeature qb;
  ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, q), qb);
  EXPECT_EQ(qb.dataArrE[0].cornerWeightArrE[4], -1);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, qb), ebs_record(esm_IO_ASCII, q));
}

// The window index of the last cell must stay inside the 257 window entries.
TEST_F(VlfQuadFeatureTest, BadModelsAreRefusedWhenRead) {
  struct Bad {
    const char* record;
    std::string from, to, text;
  };
  // The entries sit just past a limit where there is one: 128 + 129 = 257, three columns of width
  // 2 need 6 of 4 pixels, and four cells of width 3 need 12 of 8. In the entry with two acceptance
  // thresholds the reader meets "stage size arr" where "fpr arr" is due.
  const std::vector<Bad> bad = {
      {waveRecord, "gauss step = 128", "gauss step = 129", "window index 257 beyond 256"},
      {waveRecord, "gauss start = 128", "gauss start = 255", "window index 383 beyond 256"},
      {waveRecord, "cols =           2", "cols = -1", "Integrity test failed"},
      {waveRecord, "cols =           2", "cols = 3", "Integrity test failed"},
      {waveRecord, "acc thr arr =    ebs_FloatArr size = 0 (  )",
       "acc thr arr = ebs_FloatArr size = 2 ( 1, 2 )\nrej thr arr = ebs_FloatArr size = 2 ( 1, 2 )"
       "\nstage size arr = ebs_ShortArr size = 2 ( 1, 0 )",
       "parse error"},
      {waveRecord, "active stages = 1", "active stages = 2", "activeStagesE > stageSizeArrE"},
      {waveRecord, "vlf_CompactWaveFeature 1.00", "vlf_CompactWaveFeature 1.01", "newer"},
      {quadRecord, "w = 2 h = 1", "w = 3 h = 1", "Integrity test failed"},
      {quadRecord, "size = 1 ( 0 )", "size = 0 (  )", "0 rejection thresholds for 1 stages"},
  };
  for (const Bad& c : bad) {
    const std::string record = edited(c.record, c.from, c.to);
    // Compares pointers, not text: the table holds the constants themselves, which is enough to
    // choose the feature type.
    const std::string text = c.record == waveRecord ? ebs_errorText([&] {
      vlf_CompactWaveFeature f;
      ebs_readRecord(esm_IO_ASCII, record, f);
    })
                                                    : ebs_errorText([&] {
                                                        vlf_CompactQuadFeature f;
                                                        ebs_readRecord(esm_IO_ASCII, record, f);
                                                      });
    EXPECT_THAT(text, HasSubstr(c.text)) << c.to;
  }
  // A grid of no columns covers nothing and responds 0.
  vlf_CompactWaveFeature empty;
  EXPECT_EQ(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, edited(waveRecord, "cols =           2", "cols = 0"),
                             empty);
            }),
            "");
  EXPECT_EQ(empty.colsE, 0);
  // Acceptance thresholds missing for a stage.
  vlf_CompactWaveFeature w = constantWave();
  // Shortens the array of a valid feature and calls checkIntegrity directly, so the message does
  // not depend on reading a record.
  w.accThrArrE.size(2);
  EXPECT_THAT(ebs_errorText([&] { w.checkIntegrity(); }),
              HasSubstr("2 acceptance thresholds for 3 stages"));
}

}  // namespace
