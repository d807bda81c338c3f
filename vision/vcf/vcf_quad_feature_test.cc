// Quad atoms and features: corner weights against a cell-by-cell signed
// sum, the argument against a double-precision deviation, the table index
// search, the rotation and mirror maps, features turned or mirrored
// together with the picture, the cascade and the records.
#include "vision/vcf/vcf_quad_feature.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vcf/testing/vcf_test_models.h"
#include "vision/vcf/vcf_table_atom.h"
#include "vision/vision_libraries.h"

namespace {

using testing::HasSubstr;

class VcfQuadFeatureTest : public testing::Test {
 protected:
  // Runs before each test of the fixture, so the initialisation is called repeatedly within one
  // process.
  void SetUp() override { vision_initAllLibraries(); }
};

// Builds an atom with a fixed threshold ladder and random table entries. The generator is taken by
// reference, so every atom advances it by 16 draws and the order of calls decides the test data.
vcf_QuadData atomOf(int32 xA, int32 yA, int32 wA, int32 hA, uint16 sigA, uint8 colorA,
                    std::mt19937& randomA) {
  vcf_QuadData atom;
  atom.x = static_cast<uint8>(xA);
  atom.y = static_cast<uint8>(yA);
  atom.w = static_cast<uint8>(wA);
  atom.h = static_cast<uint8>(hA);
  atom.sig = sigA;
  atom.color = colorA;
  atom.argWeight = 40;
  atom.argOffset = 0.1f;
  // Thresholds 4, 12, .. 116. With weight 40 and offset 0.1 an argument of 0 gives t = 4, the
  // first threshold, and an argument of 2.8 gives t = 116, the last.
  for (int32 i = 0; i < 15; ++i) atom.thrArr[i] = static_cast<uint8>(8 * i + 4);
  for (int8& entry : atom.actArr) entry = static_cast<int8>(randomA());
  // A shift of 6 multiplies an entry by 64, so after the division by 65536 an atom's activity is
  // at most 0.125 in magnitude.
  atom.actShift = 6;
  // sig was set directly, so the weights have to be brought in line by hand.
  atom.computeCornerWeights();
  return atom;
}

TEST_F(VcfQuadFeatureTest, CornerWeightsOfKnownSignatures) {
  vcf_QuadData atom;
  atom.sig = 0xFFFF;
  atom.computeCornerWeights();
  std::vector<int> weights(atom.cornerWeights, atom.cornerWeights + 25);
  std::vector<int> plain(25, 0);
  // With all cells +1 the inner corners cancel and the grid reduces to one plain block sum.
  plain[0] = plain[24] = 1;
  plain[4] = plain[20] = -1;
  EXPECT_EQ(weights, plain);
  // Rows 0 and 1 count +1, rows 2 and 3 count -1. On the line between them the signs differ by 2,
  // so corner (2, 0) gets -1 - 1 = -2 and corner (2, 4) gets +2.
  atom.sig = 0x00FF;
  atom.computeCornerWeights();
  weights.assign(atom.cornerWeights, atom.cornerWeights + 25);
  EXPECT_EQ(weights, (std::vector<int>{1, 0, 0, 0, -1, 0, 0, 0, 0, 0, -2, 0, 0,
                                       0, 2, 0, 0, 0,  0, 0, 1, 0, 0, 0,  -1}));
}

// Random signatures, cells and channels on a random picture: the corner sum
// equals the signed sum of the 16 cells, and the argument is that sum over
// the area times its standard deviation.
TEST_F(VcfQuadFeatureTest, CellSumAndArgumentMatchPixelSums) {
  const vcf_Image3C image = vcf_randomImage(40, 36, 3);
  // The patch covers the whole picture, so atom coordinates can be used directly as pixel
  // coordinates in the reference sums.
  vcf_TestScene scene(40, 36, [&](int32 x, int32 y) { return image.pixel(x, y); });
  std::mt19937 random(5);
  for (int trial = 0; trial < 200; ++trial) {
    const int32 w = 1 + static_cast<int32>(random() % 4);
    const int32 h = 1 + static_cast<int32>(random() % 4);
    // The + 1 lets the grid touch the right edge: with w = 4 the x range is 0 .. 24, and 24 + 16 =
    // 40.
    const int32 x = static_cast<int32>(random() % (40 - 4 * w + 1));
    const int32 y = static_cast<int32>(random() % (36 - 4 * h + 1));
    const auto color = static_cast<uint8>(random() % 4);
    const vcf_QuadData atom = atomOf(x, y, w, h, static_cast<uint16>(random()), color, random);
    long long signedSum = 0, sum = 0, squares = 0;
    for (int32 r = 0; r < 4; ++r) {
      for (int32 c = 0; c < 4; ++c) {
        // The sign comes from sig and not from the corner weights, which keeps the reference
        // independent of computeCornerWeights.
        const int sign = (atom.sig >> (c + 4 * r) & 1) ? 1 : -1;
        for (int32 dy = 0; dy < h; ++dy) {
          for (int32 dx = 0; dx < w; ++dx) {
            const int32 px = x + c * w + dx, py = y + r * h + dy;
            // The picture has three channels; the fourth is expected to read as 0.
            const int v = color < 3 ? image.pixel(px, py)[color] : 0;
            signedSum += sign * v;
            sum += v;
            squares += v * v;
          }
        }
      }
    }
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    // Integer arithmetic on both sides, so the match has to be exact.
    EXPECT_EQ(atom.cellSum(scene.patch.linOriginE, scene.patch.intWidthE), signedSum);
    const double area = 16.0 * w * h;
    // The population variance, Q / a - (S / a)^2, brought over the common denominator a^2.
    const double variance = (squares * area - static_cast<double>(sum) * sum) / (area * area);
    const float argument =
        atom.argument(scene.patch.linOriginE, scene.patch.sqrOriginE, scene.patch.intWidthE, 0);
    // An all-zero channel has variance 0, for which the formula in the other branch would divide 0
    // by 0.
    if (color == 3) {
      EXPECT_EQ(argument, 0.0f);
    } else {
      // The atom forms its variance term in float, so this comparison needs a tolerance.
      EXPECT_NEAR(argument, signedSum / (area * std::sqrt(variance)), 1e-5);
    }
  }
}

TEST_F(VcfQuadFeatureTest, TableIndexAndFlatAreas) {
  uint8 thr[15];
  // Thresholds 10, 20, .. 150. The index is the number of thresholds at or below t, so 149 gives
  // 14 and 150 gives 15, while values beyond either end stay at 0 or 15.
  for (int32 i = 0; i < 15; ++i) thr[i] = static_cast<uint8>(10 * (i + 1));
  for (const auto& [t, index] : {std::pair<int32, int32>{9, 0},
                                 {10, 1},
                                 {155, 15},
                                 {150, 15},
                                 {149, 14},
                                 {75, 7},
                                 {80, 8},
                                 {-1000, 0}}) {
    EXPECT_EQ(vcf_tableIndex(thr, t), index) << t;
  }
  // A flat area has variance 0: argument 0, so t = arg offset x arg weight
  // = 0.5 x 40 = 20 picks entry 2.
  const uint8 grey[3] = {90, 90, 90};
  vcf_TestScene flat(16, 16, [&](int32, int32) { return grey; });
  std::mt19937 random(1);
  // Cells of 4 x 4 pixels make the grid cover the whole 16 x 16 scene.
  vcf_QuadData atom = atomOf(0, 0, 4, 4, 0x1234, 0, random);
  atom.argOffset = 0.5f;
  for (int32 i = 0; i < 15; ++i) atom.thrArr[i] = thr[i];
  EXPECT_EQ(atom.argument(flat.patch.linOriginE, flat.patch.sqrOriginE, flat.patch.intWidthE, 0),
            0.0f);
  // The shift of 6 set by atomOf appears here as the factor 64.
  EXPECT_EQ(atom.activity(flat.patch.linOriginE, flat.patch.sqrOriginE, flat.patch.intWidthE, 0),
            static_cast<float>(atom.actArr[2] * 64) / 65536);

  // Every flat area has argument 0 with a min variance of 0, whatever its
  // grey level and cell size: Q a - S^2 must not round above 0 (grey 169 in
  // 5 x 5 cells once gave 256, an argument of 4225).
  for (int32 grey = 0; grey < 256; ++grey) {
    const uint8 level[3] = {static_cast<uint8>(grey), static_cast<uint8>(grey),
                            static_cast<uint8>(grey)};
    vcf_TestScene even(24, 24, [&](int32, int32) { return level; });
    for (int32 w = 1; w <= 6; ++w) {
      for (int32 h = 1; h <= 6; ++h) {
        // The all +1 signature makes the cell sum the full block sum, so any v wrongly above 0
        // shows up as a large argument. For grey 169 in 5 x 5 cells the sum is 169 x 400 = 67600,
        // and v = 256 would give 67600 / 16 = 4225. A balanced signature would sum to 0 and hide
        // the error.
        const vcf_QuadData cells = atomOf(0, 0, w, h, 0xFFFF, 0, random);
        EXPECT_EQ(
            cells.argument(even.patch.linOriginE, even.patch.sqrOriginE, even.patch.intWidthE, 0),
            0.0f)
            << "grey " << grey << ", cells " << w << " x " << h;
      }
    }
  }
}

TEST_F(VcfQuadFeatureTest, RotationAndMirrorMaps) {
  std::mt19937 random(9);
  vcf_QuadData atom = atomOf(2, 4, 3, 2, 0x0001, 1, random);
  atom.rotateRight(24);
  // The new x is 24 - 4 - 4 x 2 = 12, and the new y is the old x. Width and height trade places.
  EXPECT_EQ(atom.x, 12);
  EXPECT_EQ(atom.y, 2);
  EXPECT_EQ(atom.w, 2);
  EXPECT_EQ(atom.h, 3);
  EXPECT_EQ(atom.sig, 1 << 3);  // cell (0, 0) is now cell (0, 3)
  const vcf_QuadData start = atomOf(1, 2, 2, 1, static_cast<uint16>(random()), 2, random);
  vcf_QuadData turned = start;
  // The patch starts 20 wide and 24 high, and each turn swaps the two, so the height passed
  // alternates. The position runs (1, 2), (18, 1), (11, 18), (2, 11) and back to (1, 2).
  for (int32 k = 0; k < 4; ++k) turned.rotateRight(k % 2 == 0 ? 24 : 20);
  // The fields fill the struct's 72 bytes without padding, so comparing bytes compares exactly the
  // fields, including the derived corner weights.
  EXPECT_EQ(std::memcmp(&turned, &start, sizeof turned), 0);
  turned.rotateRight(24);
  // After a right turn of a patch 24 high the patch is 24 wide, which is the size the left turn
  // has to be given.
  turned.rotateLeft(24);
  // Mirroring twice restores the position for any width that holds the grid: 24 - 1 - 8 = 15, then
  // 24 - 15 - 8 = 1.
  turned.mirrorX(24);
  turned.mirrorX(24);
  turned.mirrorY(20);
  turned.mirrorY(20);
  EXPECT_EQ(std::memcmp(&turned, &start, sizeof turned), 0);

  uint16 sig = 0;
  atom.setSig(&sig, 3, 2, true);
  // Bit 2 + 4 x 3 = 14.
  EXPECT_EQ(sig, 1 << 14);
  EXPECT_TRUE(atom.getSig(&sig, 3, 2));
  EXPECT_THAT(ebs_errorText([&] { atom.setSig(&sig, 4, 0, true); }),
              HasSubstr("void vcf_QuadData::setSig( uint16* sigPtrA, int32 rowA, int32 colA, "
                        "bool valA ) const:\nrow or column out of range"));
  EXPECT_THAT(ebs_errorText([&] { atom.getSig(&sig, 0, -1); }),
              HasSubstr("bool vcf_QuadData::getSig( uint16* sigPtrA, int32 rowA, int32 colA ) "
                        "const:\nrow or column out of range"));
}

// Twenty atoms in three stages in a 24 x 20 patch.
vcf_QuadFeature mixedFeature() {
  vcf_QuadFeature feature;
  feature.patchWidthE = 24;
  feature.patchHeightE = 20;
  // The fixed seed makes every call return the same feature, so separate tests work on equal
  // atoms.
  std::mt19937 random(11);
  feature.atomArrE.size(20);
  for (int32 i = 0; i < feature.atomArrE.size(); ++i) {
    // At most 5 x 4 = 20 pixels wide and 4 x 4 = 16 high, so the grid fits the 24 x 20 patch and
    // the position ranges below are never empty.
    const int32 w = 1 + static_cast<int32>(random() % 5);
    const int32 h = 1 + static_cast<int32>(random() % 4);
    const int32 x = static_cast<int32>(random() % (24 - 4 * w + 1));
    const int32 y = static_cast<int32>(random() % (20 - 4 * h + 1));
    feature.atomArrE[i] =
        atomOf(x, y, w, h, static_cast<uint16>(random()), static_cast<uint8>(i % 3), random);
  }
  // The stage sizes add up to the 20 atoms.
  for (int16 size : {5, 7, 8}) {
    feature.stageSizeArrE.append(size);
    // Twenty atoms reach at most 20 x 0.125 = 2.5 in magnitude, so a threshold of -100 rejects
    // nothing and every atom takes part in the comparisons.
    feature.rejThrArrE.append(-100);
    feature.fprArrE.append(0.5f);
  }
  feature.minVarianceE = 2;
  // Comes after the stages are appended, so that all three count as active.
  feature.resetActiveStages();
  feature.checkIntegrity();
  return feature;
}

TEST_F(VcfQuadFeatureTest, TurnedFeatureOnTurnedPictureAgrees) {
  const vcf_Image3C image = vcf_randomImage(24, 20, 4);
  const vcf_QuadFeature feature = mixedFeature();
  vcf_TestScene scene(24, 20, [&](int32 x, int32 y) { return image.pixel(x, y); });
  struct Case {
    const char* name;
    std::function<void(vcf_QuadFeature&)> apply;
    int32 width, height;
    // The pixel of the original picture at (x, y) of the new one.
    std::function<const uint8*(int32, int32)> source;
  };
  // Each source function is the inverse of its move: it tells where a pixel of the new picture
  // came from. For a roll of 90 the original top left (0, 0) shows up at (19, 0), the top right,
  // which is a clockwise turn. A roll of 270 has to equal one of -90.
  const Case cases[] = {
      {"roll 90", [](vcf_QuadFeature& f) { f.roll(90); }, 20, 24,
       [&](int32 x, int32 y) { return image.pixel(y, 19 - x); }},
      {"roll -90", [](vcf_QuadFeature& f) { f.roll(-90); }, 20, 24,
       [&](int32 x, int32 y) { return image.pixel(23 - y, x); }},
      {"roll 270", [](vcf_QuadFeature& f) { f.roll(270); }, 20, 24,
       [&](int32 x, int32 y) { return image.pixel(23 - y, x); }},
      {"roll 180", [](vcf_QuadFeature& f) { f.roll(180); }, 24, 20,
       [&](int32 x, int32 y) { return image.pixel(23 - x, 19 - y); }},
      {"mirror 0", [](vcf_QuadFeature& f) { f.mirror(0); }, 24, 20,
       [&](int32 x, int32 y) { return image.pixel(23 - x, y); }},
      {"mirror 90", [](vcf_QuadFeature& f) { f.mirror(90); }, 24, 20,
       [&](int32 x, int32 y) { return image.pixel(x, 19 - y); }},
  };
  for (const Case& c : cases) {
    // A fresh copy per case, so the moves do not add up.
    vcf_QuadFeature moved = feature;
    c.apply(moved);
    // Fatal on purpose: with a wrong patch size the scene below would not match the moved feature.
    ASSERT_EQ(moved.patchWidth(), c.width) << c.name;
    moved.checkIntegrity();
    vcf_TestScene turned(c.width, c.height, c.source);
    for (int32 i = 0; i < feature.atoms(); ++i) {
      EXPECT_EQ(feature.atomArrE[i].cellSum(scene.patch.linOriginE, scene.patch.intWidthE),
                moved.atomArrE[i].cellSum(turned.patch.linOriginE, turned.patch.intWidthE))
          << c.name << " atom " << i;
    }
    // Exact equality is expected because both sides have the same integer sums, and the atoms keep
    // their order, so the float steps are the same.
    EXPECT_EQ(feature.activity(scene.patch), moved.activity(turned.patch)) << c.name;
    // Both opinions start from the same default state, so a difference can only come from the
    // features.
    vcf_Opinion before, after;
    EXPECT_EQ(feature.evaluate(scene.patch, before), moved.evaluate(turned.patch, after));
    EXPECT_EQ(before.confidenceE, after.confidenceE) << c.name;
  }
  vcf_QuadFeature rolled = feature;
  rolled.roll(90);
  EXPECT_EQ(rolled.specs().rollE, 90);
  EXPECT_THAT(ebs_errorText([&] { rolled.roll(45); }),
              HasSubstr("void vcf_QuadFeature::roll( float angleA ):\nangleA must be multiple of "
                        "90 within range -270, ..., 270"));
  EXPECT_THAT(ebs_errorText([&] { rolled.mirror(180); }),
              HasSubstr("void vcf_QuadFeature::mirror( float angleA ):\nonly angle values 0, 90 "
                        "are allowed"));
}

// An atom whose activity is (entryA << 8) / 2^16 on any patch: weight 0
// makes t = 0, which all thresholds 0 put at index 15.
vcf_QuadData constantAtom(int8 entryA) {
  vcf_QuadData atom;
  // A 1 x 1 cell gives a 4 x 4 grid at the origin, which fits the 8 x 8 patch used below.
  atom.w = atom.h = 1;
  atom.actArr[15] = entryA;
  atom.actShift = 8;
  atom.computeCornerWeights();
  return atom;
}

TEST_F(VcfQuadFeatureTest, CascadeStopsAtTheFirstFailingStage) {
  const vcf_Image3C image = vcf_randomImage(8, 8, 2);
  vcf_TestScene scene(8, 8, [&](int32 x, int32 y) { return image.pixel(x, y); });
  vcf_QuadFeature feature;
  feature.patchWidthE = feature.patchHeightE = 8;
  feature.atomArrE.size(3);
  // The activities and all their partial sums are exact binary fractions, so the test can compare
  // floats for equality.
  feature.atomArrE[0] = constantAtom(64);    // +0.25
  feature.atomArrE[1] = constantAtom(-128);  // -0.5
  feature.atomArrE[2] = constantAtom(32);    // +0.125
  // Stage one holds atom 0, stage two holds atoms 1 and 2.
  for (int16 size : {1, 2}) feature.stageSizeArrE.append(size);
  feature.rejThrArrE.append(0.0f);
  feature.rejThrArrE.append(0.0f);
  feature.resetActiveStages();
  // The sum runs over both stages, 0.25 - 0.5 + 0.125, although the cascade would stop after the
  // second threshold test.
  EXPECT_EQ(feature.activity(scene.patch), -0.125f);
  vcf_Opinion opinion;
  // Starting from 1, the running activity is 1.25 after stage one and 0.875 after stage two. Both
  // clear the threshold of 0, and the confidence adds up these two values.
  opinion.activityE = 1;
  EXPECT_EQ(feature.evaluate(scene.patch, opinion), 0);
  EXPECT_EQ(opinion.activityE, 0.875f);
  EXPECT_EQ(opinion.confidenceE, 1.25f + 0.875f);
  EXPECT_EQ(opinion.stageE, 2u);
  // Starting from 0, stage one passes with 0.25 and stage two fails with -0.125. The stage count
  // and the confidence therefore cover stage one only.
  vcf_Opinion fresh;
  EXPECT_EQ(feature.evaluate(scene.patch, fresh), -1);
  EXPECT_EQ(fresh.stageE, 1u);
  EXPECT_EQ(fresh.stagesE, 2u);
  EXPECT_EQ(fresh.confidenceE, 0.25f);
}

TEST_F(VcfQuadFeatureTest, RecordsRoundTripAndReadingChecks) {
  const vcf_QuadFeature mixed = mixedFeature();
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vcf_QuadFeature back;
    ebs_readRecord(type, ebs_record(type, mixed), back);
    ASSERT_EQ(back.atoms(), mixed.atoms());
    // The corner weights are compared too, although no record holds them, which shows that reading
    // rebuilt them. For the text format it also shows that the float fields come back bit for bit.
    EXPECT_EQ(std::memcmp(back.atomArrE.arrPtrE, mixed.atomArrE.arrPtrE,
                          sizeof(vcf_QuadData) * mixed.atoms()),
              0);
    EXPECT_EQ(back.activeStages(), 3);
    EXPECT_EQ(back.minVarianceE, 2);
  }
  const std::string text = ebs_record(esm_IO_ASCII, mixed);
  EXPECT_THAT(text, HasSubstr("vcf_QuadFeature 1.00\npatch width =    24\npatch height =   20\n"
                              "min variance =   2\nstage size arr = "));
  EXPECT_THAT(text, HasSubstr("active stages = 3\nx = "));
  std::mt19937 random(2);
  vcf_QuadFeature one;
  one.patchWidthE = one.patchHeightE = 12;
  one.atomArrE.size(1);
  // The grid ends at x = 1 + 8 = 9 and y = 2 + 8 = 10, inside the 12 x 12 patch, so the undamaged
  // feature is valid.
  one.atomArrE[0] = atomOf(1, 2, 2, 2, 0xBEEF, 2, random);
  one.stageSizeArrE.append(1);
  one.rejThrArrE.append(0);
  const std::string atomText = ebs_record(esm_IO_ASCII, one);
  EXPECT_THAT(atomText, HasSubstr("x = 1 y = 2 w = 2 h = 2 sig = 48879\ncolor = 2\narg weight = 40 "
                                  "arg offset = 0.1\nthr arr = (4,12,20,"));
  EXPECT_THAT(atomText, HasSubstr(")\nact shift = 6\n\n"));

  struct Case {
    std::function<void(vcf_QuadFeature&)> damage;
    const char* message;
  };
  // Each damage breaks one rule on its own. Moving x to 5 makes the grid end at 5 + 8 = 13, past
  // the width of 12; the channel and the threshold count are caught earlier in the read.
  const Case cases[] = {
      {[](vcf_QuadFeature& f) { f.atomArrE[0].x = 5; }, "Integrity test failed"},
      {[](vcf_QuadFeature& f) { f.atomArrE[0].color = 4; }, "atom 0 reads channel 4"},
      {[](vcf_QuadFeature& f) { f.rejThrArrE.append(1); }, "rej thr arr size 2 does not match 1"},
  };
  // A refused record leaves the feature it was read into as it was.
  vcf_QuadFeature wide;
  wide = one;
  // The patch size differs from that of the damaged records and is read before any of the three
  // checks, so a partly applied read would show up as 12 instead of 30.
  wide.patchWidthE = wide.patchHeightE = 30;
  const std::string wideRecord = ebs_record(esm_IO_BINARY, wide);
  for (const Case& c : cases) {
    // Writing makes no checks, which is what allows an invalid feature to be turned into a record
    // here.
    vcf_QuadFeature damaged = one;
    c.damage(damaged);
    vcf_QuadFeature back;
    back = wide;
    EXPECT_THAT(ebs_errorText(
                    [&] { ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, damaged), back); }),
                HasSubstr(c.message));
    // Comparing whole records covers all stored fields at once, not just the patch size.
    EXPECT_EQ(ebs_record(esm_IO_BINARY, back), wideRecord) << c.message;
  }
}

}  // namespace
