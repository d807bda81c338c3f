/*
 * Checks the two rectangle cascades against hand-worked numbers, against each other and against a
 * separate double-precision walk. Most tests build a cascade, form an integral table over an image
 * and compare activities by exact equality, because equal rectangle sums must give equal votes.
 * The compact form is made from a float cascade; its words are checked one by one, and its stage
 * decisions are compared with the float ones away from rounding boundaries. The remaining tests
 * cover the record format and the exact error texts for input that conversion, reading or an empty
 * compact feature refuses.
 */
#include "vision/vpf/vpf_rect_feature.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vpf/testing/vpf_test_models.h"
#include "vision/vpf/vpf_library.h"

namespace {

class VpfRectFeatureTest : public testing::Test {
 protected:
  void SetUp() override { vpf_init(); }
};

// Sets the sizes only and leaves every array empty, so the result has no features until some are
// added. Tables added later must hold tblSizeA entries each.
vpf_RectFeature emptyFeature(int widthA, int heightA, int tblSizeA) {
  vpf_RectFeature feature;
  feature.patchWidthE = widthA;
  feature.patchHeightE = heightA;
  feature.tblSizeE = tblSizeA;
  return feature;
}

// A feature whose vote is the fixed value voteA: no rectangles, one entry.
void addConstant(vpf_RectFeature& featureA, float voteA, float rejA) {
  // With no rectangles and a threshold of 0 the feature value is 0 whatever the image holds, and a
  // one-entry table leaves only index 0. rejA becomes the stage threshold that follows this vote.
  vpf_addRectFeature(featureA, {}, 0.0f, {voteA}, rejA);
}

// The integral table of imageA with the window at (xA, yA) and the pointer
// to the window's corner entry.
struct Table {
  // The entries are row by row, rowLength per row. The pointer from at() points into this vector,
  // so the Table must outlive its use.
  std::vector<uint32_t> entries;
  int rowLength;
  const uint32* at(int xA, int yA) const { return entries.data() + yA * rowLength + xA; }
};

// An integral table has one more column than the image, hence the row length widthA + 1. The last
// argument false asks for plain pixel sums; the compact test below passes true for sums of
// squares.
Table tableOf(const std::vector<uint8_t>& imageA, int widthA, int heightA) {
  return {vpf_directIntegral(imageA, widthA, heightA, false), widthA + 1};
}

TEST_F(VpfRectFeatureTest, WorkedExamples) {
  // One rectangle over the whole 2 x 2 patch: 10 x 0.25 = 2.5 rounds to 2.
  vpf_RectFeature feature = emptyFeature(2, 2, 4);
  // Rectangles are given as left, top, right, bottom and weight, with right and bottom exclusive.
  // On the row length 2 + 1 = 3 the corner (2, 2) becomes index 2 + 2 x 3 = 8.
  vpf_addRectFeature(feature, {{0, 0, 2, 2, 1.0f}}, 0.0f, {10, 20, 30, 40});
  EXPECT_EQ(std::vector<int16>(feature.idxArrE.arrPtrE, feature.idxArrE.arrPtrE + 4),
            (std::vector<int16>{0, 2, 6, 8}));
  const uint8 patch[] = {1, 2, 3, 4};
  EXPECT_EQ(feature.activity(patch, 2, 0.0f, 0.25f), 30.0f);
  // The same patch inside a wider image, through the scanners' form.
  const std::vector<uint8_t> image = {9, 9, 9, 9, 9, 1, 2, 9, 9, 3, 4, 9};
  // The window at (1, 1) holds the pixels 1, 2, 3, 4 again, but its rows are now 5 entries apart,
  // so the corner indices have to be translated from row length 3.
  const Table table = tableOf(image, 4, 3);
  EXPECT_EQ(feature.activity(table.at(1, 1), table.rowLength, 0.25f), 30.0f);

  // Two one-feature stages with thresholds 5 and 12.
  struct Case {
    float vote2;
    float stageMode;  // slot 18
    float ownPatch;   // slot 27
  } cases[] = {{5.0f, -0.5f, -0.5f}, {7.0f, 1.0f, 0.5f}};
  // The votes add up to 6 and then 6 + vote2. With 5 the sum 11 is below 12, so the second stage,
  // s = 1, rejects with -1 / 2. With 7 the sum is 13: stage mode gives the margin 13 - 12 = 1, and
  // the own-patch form divides it by the two features, giving 0.5.
  for (const Case& c : cases) {
    vpf_RectFeature stages = emptyFeature(2, 2, 1);
    addConstant(stages, 6.0f, 5.0f);
    addConstant(stages, c.vote2, 12.0f);
    EXPECT_EQ(stages.activity(table.at(1, 1), table.rowLength, 0.25f), c.stageMode) << c.vote2;
    // This form assumes row length 3, which the table does not have. That does no harm here, as
    // features without rectangles read no entries.
    EXPECT_EQ(stages.activity(table.at(0, 0), 0.25f), c.ownPatch) << c.vote2;
  }

  // Feature values of 40000 and 20000: the 16-bit index is 0, then the last.
  for (const auto& [weight, vote] : {std::pair{4000.0f, 10.0f}, std::pair{2000.0f, 40.0f}}) {
    // The pixel sum is 10, so weight 4000 gives 40000, which becomes -25536 in 16 bits and selects
    // the first entry. Weight 2000 gives 20000, which still fits and is limited to the last entry.
    vpf_RectFeature large = emptyFeature(2, 2, 4);
    vpf_addRectFeature(large, {{0, 0, 2, 2, weight}}, 0.0f, {10, 20, 30, 40});
    EXPECT_EQ(large.activity(patch, 2, 0.0f, 1.0f), vote) << weight;
  }

  // Without features every form gives 0.
  const vpf_RectFeature none = emptyFeature(2, 2, 4);
  EXPECT_EQ(none.activity(patch, 2, 0.0f, 1.0f), 0.0f);
  EXPECT_EQ(none.activity(table.at(0, 0), 5, 1.0f), 0.0f);
  EXPECT_EQ(none.activity(table.at(0, 0), 1.0f), 0.0f);
}

// Evaluates one object on row lengths 41, 51 and 41 again. The translated corner indices it keeps
// from one call must be renewed at each change, including the change back, or the sums would come
// from the wrong pixels.
TEST_F(VpfRectFeatureTest, CornerIndicesFollowTheRowLength) {
  std::mt19937 rng(3);
  vpf_RectFeature feature = vpf_randomRectCascade(12, 10, 3, 2, 8, rng);
  const std::vector<uint8_t> patch = vpf_randomImage(12, 10, rng);
  float first = 0;
  for (int width : {40, 50, 40}) {
    // The patch is placed at (5, 3) in a field of 77s. The surroundings cannot affect a correct
    // result, since every rectangle lies inside the window.
    std::vector<uint8_t> image(static_cast<size_t>(width) * 14, 77);
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 12; ++x) image[(y + 3) * width + x + 5] = patch[y * 12 + x];
    }
    const Table table = tableOf(image, width, 14);
    const float a = feature.activity(table.at(5, 3), table.rowLength, 0.05f);
    // The first pass sets the reference. A non-zero reference is not replaced when width 40 comes
    // round again, so the third pass is a real comparison.
    if (width == 40 && first == 0) first = a;
    EXPECT_EQ(a, first) << width;
  }
}

// Turning the feature and the image the same way keeps every rectangle's pixel sum, so the
// activities must be equal to the last bit and need no tolerance.
TEST_F(VpfRectFeatureTest, TurnedAndMirroredFeaturesAgreeOnTurnedAndMirroredImages) {
  std::mt19937 rng(11);
  // Unequal sides make a quarter turn that fails to exchange width and height show up in the size
  // checks.
  const int w = 24, h = 20;
  const vpf_RectFeature original = vpf_randomRectCascade(w, h, 4, 3, 16, rng);
  const vpf_CompactRectFeature compactOriginal(original);
  struct Move {
    const char* name;
    std::function<void(vpf_Feature&)> apply;
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> image;
    bool swaps;
  } moves[] = {
      {"right", [](vpf_Feature& f) { f.rotateRight90(); },
       [&](const std::vector<uint8_t>& i) { return vpf_turned(i, w, h, true); }, true},
      {"left", [](vpf_Feature& f) { f.rotateLeft90(); },
       [&](const std::vector<uint8_t>& i) { return vpf_turned(i, w, h, false); }, true},
      {"mirrorX", [](vpf_Feature& f) { f.mirrorX(); },
       [&](const std::vector<uint8_t>& i) { return vpf_mirrored(i, w, h, true); }, false},
      {"mirrorY", [](vpf_Feature& f) { f.mirrorY(); },
       [&](const std::vector<uint8_t>& i) { return vpf_mirrored(i, w, h, false); }, false},
  };
  for (const Move& move : moves) {
    // The moves work in place, so each one starts from fresh copies and the originals stay
    // available as the reference.
    vpf_RectFeature moved = original;
    vpf_CompactRectFeature compactMoved = compactOriginal;
    move.apply(moved);
    move.apply(compactMoved);
    const int mw = move.swaps ? h : w;
    const int mh = move.swaps ? w : h;
    EXPECT_EQ(moved.patchWidth(), mw) << move.name;
    EXPECT_EQ(moved.patchHeight(), mh) << move.name;
    EXPECT_EQ(compactMoved.patchWidth(), mw) << move.name;
    int rejected = 0;
    for (int trial = 0; trial < 40; ++trial) {
      const std::vector<uint8_t> image = vpf_randomImage(w, h, rng);
      const Table table = tableOf(image, w, h);
      const Table movedTable = tableOf(move.image(image), mw, mh);
      const float invDev = 0.02f;
      const float a = original.activity(table.at(0, 0), table.rowLength, invDev);
      EXPECT_EQ(moved.activity(movedTable.at(0, 0), movedTable.rowLength, invDev), a) << move.name;
      // The own-patch form reads rows of patch width + 1. For a quarter turn the moved table has
      // rows of h + 1 entries, so this also depends on the exchanged patch size.
      EXPECT_EQ(moved.activity(movedTable.at(0, 0), invDev),
                original.activity(table.at(0, 0), invDev))
          << move.name;
      // Compact is compared with compact, not with float, because quantisation may change an
      // activity slightly while a move must not change it at all.
      EXPECT_EQ(compactMoved.activity(movedTable.at(0, 0), movedTable.rowLength, invDev),
                compactOriginal.activity(table.at(0, 0), table.rowLength, invDev))
          << move.name;
      // A negative activity can only be a rejection, since an accepted sum is not below the last
      // threshold. The two checks after the loop make sure that the 40 images exercised both
      // outcomes.
      rejected += a < 0;
    }
    EXPECT_GT(rejected, 0);
    EXPECT_LT(rejected, 40);
  }
  // Four quarter turns, or two mirrors, restore the corners.
  for (const auto& apply : std::vector<std::function<void(vpf_Feature&)>>{
           [](vpf_Feature& f) {
             f.rotateRight90(), f.rotateRight90(), f.rotateRight90(), f.rotateRight90();
           },
           [](vpf_Feature& f) {
             f.rotateLeft90(), f.rotateLeft90(), f.rotateLeft90(), f.rotateLeft90();
           },
           [](vpf_Feature& f) { f.mirrorX(), f.mirrorX(); },
           [](vpf_Feature& f) { f.mirrorY(), f.mirrorY(); }}) {
    vpf_RectFeature moved = original;
    vpf_CompactRectFeature compactMoved = compactOriginal;
    apply(moved);
    apply(compactMoved);
    // The order of the four corners matters as well as their positions, since each position has
    // its own sign in the rectangle sum. A move that permuted them wrongly would fail here.
    EXPECT_TRUE(moved.idxArrE == original.idxArrE);
    EXPECT_TRUE(compactMoved.dataE == compactOriginal.dataE);
  }
  // A float feature without rectangles ignores the turn and keeps its 24 x 20 size, whereas an
  // empty compact feature throws.
  vpf_RectFeature empty = emptyFeature(24, 20, 4);
  empty.rotateRight90();
  EXPECT_EQ(empty.patchWidth(), 24);
}

TEST_F(VpfRectFeatureTest, ConversionLaysOutTheQuantisedCascade) {
  vpf_RectFeature feature = emptyFeature(3, 2, 2);
  // The corners (1, 0) and (3, 1) are stored in the compact layout as x 1, y 0, width 2, height 1.
  // With q0, three counts, the weight, the threshold and two table entries that makes 12 words.
  vpf_addRectFeature(feature, {{1, 0, 3, 1, 1.0f}}, 0.25f, {1.0f, -2.0f}, 0.5f);
  const vpf_CompactRectFeature compact(feature);
  // Table (1, -2) less the stage threshold 0.5 is (0.5, -2.5), scaled by
  // 32000 / 2.5; the threshold word is 0.25 x 1024 - 512.
  EXPECT_EQ(std::vector<int16>(compact.dataE.arrPtrE, compact.dataE.arrPtrE + compact.dataE.size()),
            (std::vector<int16>{16384, 1, 1, 1, 1, 0, 2, 1, 1024, -256, 6400, -32000}));
  // The inverse of the table scale: it turns a sum of table words back into float votes, for
  // example 6400 into 0.5.
  EXPECT_FLOAT_EQ(compact.actAdjustE, 2.5f / 32000);
  EXPECT_EQ(compact.patchWidth(), 3);
  EXPECT_EQ(compact.tblSizeE, 2);

  // Weights above 31 are scaled down to 31 and q0 scaled up.
  vpf_RectFeature heavy = emptyFeature(3, 2, 2);
  // The scale is 46.5 / 31 = 1.5, so q0 becomes 16384 x 1.5 = 24576 and the second weight -31 /
  // 1.5 x 1024, rounded to -21163. A weight of 32 would need the word 32768, one more than 16 bits
  // hold. Words 8 and 13 are the weights of the two rectangles.
  vpf_addRectFeature(heavy, {{0, 0, 1, 1, 46.5f}, {1, 0, 2, 1, -31.0f}}, 0.0f, {1, 2}, 0.0f);
  const vpf_CompactRectFeature heavyCompact(heavy);
  EXPECT_EQ(heavyCompact.dataE[0], 24576);
  EXPECT_EQ(heavyCompact.dataE[8], 31 * 1024);
  EXPECT_EQ(heavyCompact.dataE[13], -21163);

  // Without rej arr there are no stages and the activity is 0.
  vpf_RectFeature flat = emptyFeature(3, 2, 2);
  vpf_addRectFeature(flat, {{0, 0, 1, 1, 1.0f}}, 0.0f, {1, 2});
  const vpf_CompactRectFeature flatCompact(flat);
  // Only q0 and a stage count of 0 remain; the feature itself is not stored.
  EXPECT_EQ(flatCompact.dataE.size(), 2);
  EXPECT_EQ(flatCompact.dataE[1], 0);
  // A 3 x 2 patch needs an integral table of 4 x 3 = 12 entries.
  const uint32 zeros[12] = {};
  EXPECT_EQ(flatCompact.activity(zeros, 4, 1.0f), 0.0f);
}

TEST_F(VpfRectFeatureTest, ConversionRefusesWordsOutOfRange) {
  const std::string signature =
      "ert_Error vpf_CompactRectFeature& vpf_CompactRectFeature::operator=( const "
      "vpf_RectFeature& rectFeatureA ):";
  vpf_RectFeature feature = emptyFeature(3, 2, 2);
  // The threshold word would be 40 x 1024 - 512 = 40448, above the 16-bit maximum of 32767.
  vpf_addRectFeature(feature, {{0, 0, 1, 1, 1.0f}}, 40.0f, {1, 2}, 0.0f);
  vpf_CompactRectFeature compact;
  EXPECT_EQ(ebs_errorText([&] { compact = feature; }),
            signature + "threshold (40448.000000) out of range");
  // A largest weight of 62 would take q0 to 32768.
  vpf_RectFeature heavy = emptyFeature(3, 2, 2);
  vpf_addRectFeature(heavy, {{0, 0, 1, 1, 62.0f}}, 0.0f, {1, 2}, 0.0f);
  EXPECT_EQ(ebs_errorText([&] { compact = heavy; }),
            signature + "weight (32768.000000) out of range");
  // Removing the threshold leaves one feature with two table entries, so the arrays disagree and
  // the conversion stops on the counts instead of on a word's range.
  feature.thrArrE.size(0);
  EXPECT_EQ(ebs_errorText([&] { compact = feature; }),
            signature + "\n0 thresholds and 2 table entries for 1 features");
  // The cast selects the assignment from a general object, which accepts compact and rect features
  // only and reports the class it was given.
  EXPECT_EQ(ebs_errorText([&] { compact = static_cast<const ebs_Object&>(vpf_Sample()); }),
            "ert_Error ebs_Object& vpf_CompactRectFeature::operator=( const ebs_Object& objectA ) "
            ": cannot convert class 'vpf_Sample&' into 'vpf_CompactRectFeature&'");
}

// The compact cascade rejects at the stage where the float stage mode
// does, unless a feature value or a stage sum lies so close to a rounding
// boundary or a threshold that quantisation may move it across.
TEST_F(VpfRectFeatureTest, CompactFormRejectsWhereTheFloatStagesDo) {
  std::mt19937 rng(5);
  const int w = 24, h = 24;
  const int imageW = 64, imageH = 48;
  const vpf_RectFeature feature = vpf_randomRectCascade(w, h, 6, 3, 12, rng);
  const vpf_CompactRectFeature compact(feature);
  const std::vector<uint8_t> image = vpf_randomImage(imageW, imageH, rng);
  const Table sums = tableOf(image, imageW, imageH);
  const std::vector<uint32_t> squares = vpf_directIntegral(image, imageW, imageH, true);
  int agreed = 0, boundary = 0, rejections = 0;
  // Steps of 2 give 21 x 13 = 273 windows, which is the total behind the counts checked at the
  // end.
  for (int y = 0; y + h <= imageH; y += 2) {
    for (int x = 0; x + w <= imageW; x += 2) {
      // The sum inside a rectangle from its four corner entries. An intermediate difference may
      // wrap below zero in unsigned arithmetic, but the last addition brings it back to the true
      // sum.
      const auto rect = [&](const std::vector<uint32_t>& t, int x0, int y0, int x1, int y1) {
        const int L = imageW + 1;
        return t[y1 * L + x1] - t[y0 * L + x1] - t[y1 * L + x0] + t[y0 * L + x0];
      };
      const double n = w * h;
      const double s = rect(sums.entries, x, y, x + w, y + h);
      const double q = rect(squares, x, y, x + w, y + h);
      // This equals 1 / sqrt(q / n - (s / n)^2), the inverse standard deviation of the window.
      // Pixels 0, 0, 2, 2 have n = 4, s = 4 and q = 8, giving 4 / sqrt(32 - 16) = 1. The window's
      // pixels must not all be equal.
      const float invDev = static_cast<float>(n / std::sqrt(q * n - s * s));
      // The float stage walk of the feature, with its margins.
      bool nearBoundary = false;
      int floatStage = -1;
      double cum = 0;
      int r = 0, stage = 0;
      for (int f = 0; f < feature.features(); ++f) {
        double v = 0;
        // r runs on across features, because the rectangles of all features lie one after another
        // in the arrays.
        for (int k = 0; k < feature.cntArrE[f]; ++k, ++r) {
          const int16* c = &feature.idxArrE[4 * r];
          // Undoes index = x + y (w + 1) for the left top and right bottom corners, which fix the
          // whole rectangle. On row length 25, index 53 is x = 3, y = 2.
          const int x0 = c[0] % (w + 1), y0 = c[0] / (w + 1);
          const int x1 = c[3] % (w + 1), y1 = c[3] / (w + 1);
          v += feature.wgtArrE[r] *
               static_cast<double>(rect(sums.entries, x + x0, y + y0, x + x1, y + y1));
        }
        // The integer scale round(invDev x 16384) carries a relative error
        // of up to 0.5 / scale into the weighted sum.
        const double tolerance = std::fabs(v * invDev) * 0.6 / (invDev * 16384.0) + 1e-3;
        v = v * invDev - feature.thrArrE[f];
        // The table index changes where v passes a half, so a fraction within the tolerance of 0.5
        // may select the neighbouring entry in the compact form.
        if (std::fabs(v - std::floor(v) - 0.5) < tolerance) nearBoundary = true;
        cum += feature.actArrE[f * feature.tblSizeE +
                               vpf_lookupIndex(static_cast<float>(v), feature.tblSizeE)];
        if (feature.rejArrE[f] > vpf_RectFeature::stageMark) {
          // Each vote carries its own table rounding error, so the allowance grows with the f + 1
          // votes summed so far.
          if (std::fabs(cum - feature.rejArrE[f]) < (f + 1) * 1e-3) nearBoundary = true;
          if (cum < feature.rejArrE[f]) {
            floatStage = stage;
            break;
          }
          ++stage;
        }
      }
      const float a = feature.activity(sums.at(x, y), sums.rowLength, invDev);
      const float c = compact.activity(sums.at(x, y), sums.rowLength, invDev);
      // Recovers s from -1 / (s + 1): -0.5 gives 2 and then stage 1. Rounding is needed because
      // values such as -1/3 are inexact. -1 stands for an accepted window, as in floatStage.
      const int compactStage = c < 0 ? static_cast<int>(std::lround(-1 / c)) - 1 : -1;
      const int rectStage = a < 0 ? static_cast<int>(std::lround(-1 / a)) - 1 : -1;
      if (nearBoundary) {
        ++boundary;
        continue;
      }
      EXPECT_EQ(rectStage, floatStage) << x << "," << y;
      EXPECT_EQ(compactStage, floatStage) << x << "," << y;
      if (compactStage == floatStage) ++agreed;
      rejections += floatStage >= 0;
      // Rejected windows are settled by their stage. For accepted ones the activities are compared
      // too, with room for the accumulated table rounding.
      if (floatStage < 0) {
        EXPECT_NEAR(c, a, 0.01f) << x << "," << y;
      }
    }
  }
  // These bounds keep the test from passing emptily, with nearly all windows excluded as boundary
  // cases or hardly any rejected.
  EXPECT_GT(agreed, 200);
  EXPECT_GT(rejections, 50);
  EXPECT_LT(boundary, agreed);
}

TEST_F(VpfRectFeatureTest, CompactFormThrowsWhereItHasNoAnswer) {
  const vpf_CompactRectFeature compact;
  const uint8 patch[1] = {};
  EXPECT_EQ(ebs_errorText([&] { compact.activity(patch, 1, 0.0f, 1.0f); }),
            "ert_Error float vpf_CompactRectFeature::activity( const uint8* patchA,\tint32 "
            "imageWidthA, float avgA, float invDevA ) const:\nfunction is not available");
  const uint32 zeros[4] = {};
  // Unlike the pixel form, the integral form accepts a feature without data and answers 0.
  EXPECT_EQ(compact.activity(zeros, 2, 1.0f), 0.0f);
  const std::pair<std::function<void(vpf_Feature&)>, const char*> moves[] = {
      {[](vpf_Feature& f) { f.rotateRight90(); }, "rotateRight90"},
      {[](vpf_Feature& f) { f.rotateLeft90(); }, "rotateLeft90"},
      {[](vpf_Feature& f) { f.mirrorX(); }, "mirrorX"},
      {[](vpf_Feature& f) { f.mirrorY(); }, "mirrorY"},
  };
  for (const auto& move : moves) {
    vpf_CompactRectFeature empty;
    EXPECT_EQ(ebs_errorText([&] { move.first(empty); }),
              std::string("ert_Error void vpf_CompactRectFeature::") + move.second +
                  "():\nFeature is empty");
  }
}

TEST_F(VpfRectFeatureTest, RecordsRoundTripAndOlderRecordsKeepTheStatistics) {
  vpf_RectFeature feature = emptyFeature(3, 2, 2);
  vpf_addRectFeature(feature, {{1, 0, 3, 1, 1.0f}}, 0.25f, {1.0f, -2.0f}, 0.5f);
  feature.prpTrnFprE = 0.125f;
  const std::string text = ebs_record(esm_IO_ASCII, feature);
  EXPECT_EQ(text,
            "vpf_RectFeature 1.01\npatch width =  3\npatch height = 2\ntbl size =     2\n"
            "idx arr =      ebs_ShortArr size = 4 ( 1, 3, 5, 7 )\n"
            "cnt arr =      ebs_ShortArr size = 1 ( 1 )\n"
            "wgt arr =      ebs_FloatArr size = 1 ( 1 )\n"
            "thr arr =      ebs_FloatArr size = 1 ( 0.25 )\n"
            "act arr =      ebs_FloatArr size = 2 ( 1, -2 )\n"
            "rej arr =      ebs_FloatArr size = 1 ( 0.5 )\n"
            "prp trn fpr = 0.125\nprp trn fnr = 0\nprp tst fpr = 1\nprp tst fnr = 0\n");
  const vpf_CompactRectFeature compact(feature);
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vpf_RectFeature readFeature;
    ebs_readRecord(type, ebs_record(type, feature), readFeature);
    // Comparing the rewritten records covers every field that is written, without naming each one.
    EXPECT_EQ(ebs_record(type, readFeature), ebs_record(type, feature));
    vpf_CompactRectFeature readCompact;
    ebs_readRecord(type, ebs_record(type, compact), readCompact);
    EXPECT_EQ(ebs_record(type, readCompact), ebs_record(type, compact));
  }
  // Builds a version 1.00 record from the current text: a new first line, then everything from the
  // first line break up to the first statistics field.
  const std::string older =
      "vpf_RectFeature 1.00" + text.substr(text.find('\n'), text.find("prp") - text.find('\n'));
  vpf_RectFeature readOlder;
  // A value other than the default shows that reading leaves the target's own statistics alone
  // when the record has none.
  readOlder.prpTstFnrE = 0.5f;
  ebs_readRecord(esm_IO_ASCII, older, readOlder);
  EXPECT_EQ(readOlder.prpTrnFprE, 1.0f);
  EXPECT_EQ(readOlder.prpTstFnrE, 0.5f);
  EXPECT_EQ(readOlder.rejArrE.size(), 1);
}

TEST_F(VpfRectFeatureTest, ReadingRefusesMalformedCascades) {
  const std::string rectRead =
      "ert_Error esm_InStream& vpf_RectFeature::read( esm_InStream& inA ):\n";
  vpf_RectFeature good = emptyFeature(3, 2, 2);
  vpf_addRectFeature(good, {{1, 0, 3, 1, 1.0f}}, 0.25f, {1.0f, -2.0f}, 0.5f);
  // Each case damages one field of a valid one-rectangle cascade. The 3 x 2 patch has a 4 x 3
  // corner grid, so index 12 is just past the last entry, 11. Changing the second corner to 2 puts
  // the right edge at x = 2 above and x = 3 below. A patch of 200 x 200 would need corner index
  // 40400, too large for a 16-bit word.
  const std::pair<std::function<void(vpf_RectFeature&)>, const char*> rectCases[] = {
      {[](vpf_RectFeature& f) {
         f.patchWidthE = 200;
         f.patchHeightE = 200;
       },
       "patch size 200 x 200 out of range"},
      {[](vpf_RectFeature& f) { f.tblSizeE = 0; }, "tbl size 0 for 1 features"},
      {[](vpf_RectFeature& f) { f.cntArrE[0] = 2; },
       "4 corner indices and 1 weights for 2 rectangles"},
      {[](vpf_RectFeature& f) { f.wgtArrE.size(0); },
       "4 corner indices and 0 weights for 1 rectangles"},
      {[](vpf_RectFeature& f) { f.actArrE.size(1); },
       "1 thresholds and 1 table entries for 1 features"},
      {[](vpf_RectFeature& f) { f.rejArrE[0] = -1e30f; },
       "rej arr of 1 entries does not close the stages of 1 features"},
      {[](vpf_RectFeature& f) { f.idxArrE[3] = 12; },
       "rectangle 0 (1, 3, 5, 12) is not a rectangle of the patch"},
      {[](vpf_RectFeature& f) { f.idxArrE[1] = 2; },
       "rectangle 0 (1, 2, 5, 7) is not a rectangle of the patch"},
  };
  for (const auto& c : rectCases) {
    vpf_RectFeature bad = good;
    c.first(bad);
    vpf_RectFeature target;
    // Writing accepts the damaged cascade, so the error comes from reading it back.
    EXPECT_EQ(ebs_errorText(
                  [&] { ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, bad), target); }),
              rectRead + c.second);
  }

  const std::string compactRead =
      "ert_Error esm_InStream& vpf_CompactRectFeature::read( esm_InStream& inA ):\n";
  const vpf_CompactRectFeature goodCompact(good);
  // In the 12-word layout, word 1 is the stage count, word 3 the rectangle count, and words 5 and
  // 6 are y and the width. Raised counts or a missing last word make the layout run past the data.
  // Width 3 at x = 1 ends at 4, outside the patch width of 3.
  const std::pair<std::function<void(vpf_CompactRectFeature&)>, const char*> compactCases[] = {
      {[](vpf_CompactRectFeature& f) { f.tblSizeE = 0; },
       "patch size 3 x 2 or tbl size 0 out of range"},
      {[](vpf_CompactRectFeature& f) { f.dataE[1] = 2; },
       "data of 12 words does not hold its layout"},
      {[](vpf_CompactRectFeature& f) { f.dataE.size(11, true); },
       "data of 11 words does not hold its layout"},
      {[](vpf_CompactRectFeature& f) { f.dataE[3] = 2; },
       "data of 12 words does not hold its layout"},
      {[](vpf_CompactRectFeature& f) { f.dataE[6] = 3; }, "a rectangle lies outside the patch"},
      {[](vpf_CompactRectFeature& f) { f.dataE[5] = -1; }, "a rectangle lies outside the patch"},
  };
  for (const auto& c : compactCases) {
    vpf_CompactRectFeature bad = goodCompact;
    c.first(bad);
    vpf_CompactRectFeature target;
    EXPECT_EQ(
        ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, bad), target); }),
        compactRead + c.second);
  }
  // The created state, with empty data, reads back and evaluates to 0.
  const vpf_CompactRectFeature created;
  ebs_expectRecordRoundTrip(created);
  // Without data no table entry is read, so even a null patch is accepted. The cast gives the
  // pointer the integral table's type.
  EXPECT_EQ(created.activity(static_cast<const uint32*>(nullptr), 4, 1.0f), 0.0f);
}

}  // namespace
