/*
 * Checks the scanner and its pre-filter on random images, mostly against slow direct computations
 * of the same result: naive box sums for the bit images, a plain filter for the smoothing and a
 * sorted greedy pass for the overlap suppression. The remaining tests pin window and scale limits,
 * error texts and the record format by fixed values. Parameters are set on the scanner's public
 * fields before init, because init derives the working image, the scale limit and the first bit
 * image from them.
 */
#include "vision/vbf/vbf_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vbf/testing/vbf_test_models.h"
#include "vision/vbf/vbf_library.h"

namespace {

// Runs vbf_init before each test body, so no test depends on another one having run first.
class VbfScannerTest : public testing::Test {
 protected:
  void SetUp() override { vbf_init(); }
};

// Fills the image from the caller's generator, which advances, so successive calls give different
// images. When pixelsA is given it receives the same bytes, row after row without gaps, as input
// for the reference computations.
eim_ByteImage randomImage(int32 widthA, int32 heightA, std::mt19937& rngA,
                          std::vector<uint8_t>* pixelsA = nullptr) {
  eim_ByteImage image(widthA, heightA, false);
  // The standard fixes the generator's sequence but not how a distribution maps it, so pixel
  // values can differ between standard libraries. Expected results are therefore computed from the
  // pixels or independent of them, not stored.
  std::uniform_int_distribution<int> value(0, 255);
  for (int32 i = 0; i < widthA * heightA; ++i) image.pixels()[i] = static_cast<uint8>(value(rngA));
  if (pixelsA != nullptr) pixelsA->assign(image.pixels(), image.pixels() + widthA * heightA);
  return image;
}

// The bit image at scale 1 against direct box sums, border bits 0; then the
// column words after random next and goTo moves against the pixels.
TEST_F(VbfScannerTest, BitImageMatchesBoxMeansAndColumnWordsFollowEveryMove) {
  std::mt19937 rng(3);
  // Outer radius first, then inner. The pairs include an inner box of one pixel (radius 0) and
  // inner boxes just one smaller than the outer.
  const int radii[][2] = {{1, 0}, {2, 1}, {3, 0}, {3, 2}};
  for (const auto& radius : radii) {
    std::vector<uint8_t> pixels;
    const eim_ByteImage image = randomImage(53, 71, rng, &pixels);
    vbf_Scanner scanner;
    scanner.patchWidthE = 7;
    scanner.patchHeightE = 9;
    scanner.borderWidthE = 3;
    scanner.borderHeightE = 5;
    scanner.init(image, vbf_BitParam(radius[0], radius[1]));
    const std::vector<uint8_t> expected = vbf_naiveBitImage(pixels, 53, 71, radius[0], radius[1]);
    ASSERT_EQ(scanner.bitWidthE, 52 + 6);
    ASSERT_EQ(scanner.bitHeightE, 70 + 10);
    // Expected bit in the coordinates of the bordered bit image: 3 columns and 5 rows of border
    // are taken off, and whatever falls outside the 52 x 70 samples reads 0. It accepts rows past
    // the image as well, which the checks below rely on.
    auto pixel = [&](int cA, int rA) -> int {
      const int u = cA - 3;
      const int v = rA - 5;
      if (u < 0 || u >= 52 || v < 0 || v >= 70) return 0;
      return expected[v * 52 + u];
    };
    const int wordRows = (scanner.bitHeightE + 31) / 32;
    for (int k = 0; k < wordRows; ++k) {
      for (int c = 0; c < scanner.bitWidthE; ++c) {
        // All 32 bits are compared, even in the last word row: 3 word rows hold 96 rows but the
        // image has 80, so bits of rows 80 to 95 must be 0.
        for (int b = 0; b < 32; ++b) {
          ASSERT_EQ((scanner.bitImageE[k * scanner.bitWidthE + c] >> b) & 1,
                    static_cast<uint32>(pixel(c, 32 * k + b)))
              << c << " " << 32 * k + b;
        }
      }
    }
    // Each column word must hold the 32 rows from yE down, not just the 9 of the patch. For a yE
    // that is no multiple of 32 this covers the joining of two word rows, and near the bottom the
    // zeros shifted in.
    auto checkWords = [&]() {
      for (int dx = 0; dx < scanner.patchWidthE; ++dx) {
        uint32 word = 0;
        for (int b = 0; b < 32; ++b)
          word |= static_cast<uint32>(pixel(scanner.xE + dx, scanner.yE + b)) << b;
        ASSERT_EQ(scanner.words()[dx], word) << scanner.xE << " " << scanner.yE;
      }
    };
    for (int stride : {3, 5, 7}) {
      scanner.reset();
      // The window set by reset counts too, hence the do loop. For stride 3 that makes 17 columns
      // by 24 rows, 408 windows.
      int windows = 0;
      do {
        checkWords();
        ++windows;
      } while (scanner.next(stride));
      // x1, x1 + stride, ... below x2 - pw; likewise the rows.
      EXPECT_EQ(windows, ((58 - 7 + stride - 1) / stride) * ((80 - 9 + stride - 1) / stride));
    }
    // Both ranges are inclusive and end at the last position goTo accepts: column 58 - 7 = 51, but
    // row 80 - 10 = 70, since goTo wants the row below 80 - 9.
    std::uniform_int_distribution<int> x(0, scanner.bitWidthE - 7);
    std::uniform_int_distribution<int> y(0, scanner.bitHeightE - 10);
    for (int i = 0; i < 50; ++i) {
      // Every third move keeps the row, which takes the branch of goTo that only changes xE and
      // relies on the column words already loaded. The other moves usually reload them.
      ASSERT_TRUE(scanner.goTo(x(rng), i % 3 == 0 ? scanner.yE : y(rng)));
      checkWords();
    }
  }
}

// Other scales against an independent halving and 16.16 resampling, the
// bits then by direct box sums.
TEST_F(VbfScannerTest, BitImagesOfLaterScalesMatchTheResampledBoxMeans) {
  std::mt19937 rng(23);
  std::vector<uint8_t> pixels;
  const eim_ByteImage image = randomImage(157, 131, rng, &pixels);
  vbf_Scanner scanner;
  scanner.patchWidthE = 10;
  scanner.patchHeightE = 10;
  scanner.borderWidthE = 2;
  scanner.borderHeightE = 3;
  // Lifts the default limit of 6, which would refuse 8.9. The image's own limit remains, 131 / 11
  // or about 11.9.
  scanner.maxScaleE = -1;
  scanner.init(image, vbf_BitParam(2, 1));
  // The scales must rise, as goToScale throws on a smaller one. 1.37 and 2.0 need no halving, and
  // 2.61, 4.3 and 8.9 each add one, so the last is reached at level 3 from the image already
  // halved twice.
  for (float scale : {1.37f, 2.0f, 2.61f, 4.3f, 8.9f}) {
    ASSERT_TRUE(scanner.goToScale(scale));
    int sw = 0;
    int sh = 0;
    const std::vector<uint8_t> expected =
        vbf_naiveBitImageAtScale(pixels, 157, 131, scale, 2, 1, sw, sh);
    ASSERT_EQ(scanner.bitWidthE, sw + 4) << scale;
    ASSERT_EQ(scanner.bitHeightE, sh + 6) << scale;
    for (int v = 0; v < sh; ++v) {
      for (int u = 0; u < sw; ++u) {
        // The border moves sample rows down by 3 before they are split into word and bit: v = 30
        // is row 33, which is bit 1 of word row 1.
        const int row = v + 3;
        const uint32 word = scanner.bitImageE[(row >> 5) * scanner.bitWidthE + u + 2];
        ASSERT_EQ((word >> (row & 31)) & 1, expected[v * sw + u]) << scale << " " << u << " " << v;
      }
    }
  }
}

// A first scale below 1 enlarges the image, the last row and column
// repeated where the interpolation reaches beyond them.
TEST_F(VbfScannerTest, FirstScalesBelowOneEnlargeTheImage) {
  std::mt19937 rng(29);
  std::vector<uint8_t> pixels;
  const eim_ByteImage image = randomImage(41, 37, rng, &pixels);
  for (float scale : {0.9f, 0.5f, 0.25f}) {
    // A fresh scanner for each scale, since a scanner cannot go back to a smaller scale; only
    // minScaleE can start it below 1.
    vbf_Scanner scanner;
    scanner.patchWidthE = 8;
    scanner.patchHeightE = 8;
    scanner.minScaleE = scale;
    scanner.init(image, vbf_BitParam(2, 0));
    int sw = 0;
    int sh = 0;
    const std::vector<uint8_t> expected =
        vbf_naiveBitImageAtScale(pixels, 41, 37, scale, 2, 0, sw, sh);
    ASSERT_GT(sw, 41) << scale;
    ASSERT_EQ(scanner.bitWidthE, sw) << scale;
    ASSERT_EQ(scanner.bitHeightE, sh) << scale;
    for (int v = 0; v < sh; ++v) {
      for (int u = 0; u < sw; ++u) {
        const uint32 word = scanner.bitImageE[(v >> 5) * scanner.bitWidthE + u];
        ASSERT_EQ((word >> (v & 31)) & 1, expected[v * sw + u]) << scale << " " << u << " " << v;
      }
    }
    EXPECT_TRUE(scanner.nextScale());
  }
}

// Window limits of goTo, its refusal while a sub-region is set, and the region built around an
// index together with the mapping from region-relative indices back to image positions.
TEST_F(VbfScannerTest, GoToAcceptsTheLastColumnButNotTheLastRow) {
  std::mt19937 rng(5);
  vbf_Scanner scanner;
  scanner.patchWidthE = 8;
  scanner.patchHeightE = 8;
  scanner.init(randomImage(33, 41, rng), vbf_BitParam());
  const int32 w = scanner.bitWidthE;
  const int32 h = scanner.bitHeightE;
  EXPECT_TRUE(scanner.goTo(w - 8, 3));
  EXPECT_FALSE(scanner.goTo(w - 7, 4));
  // Compared as unsigned, -1 becomes a huge column and fails the same test as one too far right.
  EXPECT_FALSE(scanner.goTo(-1, 4));
  EXPECT_TRUE(scanner.goTo(0, h - 9));
  EXPECT_FALSE(scanner.goTo(0, h - 8));
  scanner.scanRegion(ets_IntRect(1, 1, 20, 20));
  EXPECT_EQ(ebs_errorText([&] { scanner.goTo(0, 0); }),
            "ert_Error void vbf_Scanner::goTo( int32 xA, int32 yA ) const:\nThis function may not "
            "be used when a (sub-) scan region was specified");
  // The region around an index reaches widthA / 2 before and widthA - 2
  // after it.
  scanner.scanRegion(ets_IntRect(0, 0, w, h));
  // Index 10 + 12 * w is column 10, row 12. With a size of 5 the region starts 5 / 2 = 2 before
  // it, at (8, 10), and its exclusive right edge 22 includes the patch width.
  scanner.scanRegion(10 + 12 * w, 5, 5);
  EXPECT_EQ(scanner.regionE.vecMin.x, 8);
  EXPECT_EQ(scanner.regionE.vecMin.y, 10);
  EXPECT_EQ(scanner.regionE.vecMax.x, 10 + 5 + 8 - 1);
  EXPECT_EQ(scanner.index(), 0);
  // The region is 22 - 8 = 14 columns wide, so index 29 is column 1, row 2 of it. Adding the
  // corner (8, 10) gives (9, 12), unchanged by scale 1 and zero borders.
  EXPECT_EQ(scanner.uls(1 + (scanner.regionE.vecMax.x - 8) * 2).x, 9.0f);
  EXPECT_EQ(scanner.uls(1 + (scanner.regionE.vecMax.x - 8) * 2).y, 12.0f);
}

// Walks the scales up to the image's limit and past it, checking the halving level on the way.
TEST_F(VbfScannerTest, ScalesHalvingsAndTheirLimits) {
  std::mt19937 rng(9);
  vbf_Scanner scanner;
  scanner.maxScaleE = -1;
  const eim_ByteImage image = randomImage(200, 120, rng);
  scanner.init(image, vbf_BitParam());
  // 120 / (24 + 1) limits the scale.
  EXPECT_FLOAT_EQ(scanner.maxEffScaleE, 120.0f / 25);
  EXPECT_EQ(scanner.bitWidthE, 199);
  int scales = 1;
  float last = scanner.scaleE;
  while (scanner.nextScale()) {
    ++scales;
    EXPECT_GT(scanner.scaleE, last);
    last = scanner.scaleE;
    // The bilinear factor stays in (1, 2].
    EXPECT_LE(scanner.scaleE, std::ldexp(2.0f, scanner.levelE));
  }
  EXPECT_LT(last, scanner.maxEffScaleE);
  // Steps of 1.1 from 1 last reach about 4.59 below the limit of 4.8. Passing 2 and then 4 has
  // halved the image twice.
  EXPECT_EQ(scanner.levelE, 2);
  // goToScale accepts the limit itself, whereas nextScale stops before reaching it.
  EXPECT_TRUE(scanner.goToScale(scanner.maxEffScaleE));
  EXPECT_FALSE(scanner.goToScale(scanner.maxEffScaleE * 1.01f));
  EXPECT_EQ(ebs_errorText([&] { scanner.goToScale(1.5f); }),
            "ert_Error void goToScale( float scaleA ) const:\nscaleA < scaleE: This function can "
            "only handle increasing scales");
  // At scale 2 the bit image is the halving's size (one less at the edge).
  scanner.init(image, vbf_BitParam());
  ASSERT_TRUE(scanner.goToScale(2.0f));
  // Halving starts only above twice the level's scale, so exactly 2 is still resampled from the
  // full image.
  EXPECT_EQ(scanner.levelE, 0);
  EXPECT_EQ(scanner.bitWidthE, 99);
  EXPECT_EQ(scanner.bitHeightE, 59);
  // A step that does not grow the scale ends the scales.
  scanner.scaleStepE = 1.0f;
  EXPECT_FALSE(scanner.nextScale());
}

// Each row of the table breaks one rule and expects the exact error text. The scale rows fail in
// init before any image is built, the others when the bit image is created.
TEST_F(VbfScannerTest, RefusedConfigurations) {
  std::mt19937 rng(11);
  const eim_ByteImage image = randomImage(30, 30, rng);
  struct Case {
    int outer, inner, borderHeight;
    float minScale;
    const char* message;
  };
  // The limits are hit closely: an inner radius of -1 turns into a huge unsigned value and so
  // exceeds the outer one, and a scale of 30 / 32769 asks for 32769 pixels a side, one too many.
  const Case cases[] = {
      {15, 0, 0, 1,
       "ert_Error void vbf_Scanner::createBitImage() const:\n scaled image is too small"},
      {2, 2, 0, 1,
       "ert_Error void vbf_Scanner::createBitImage() const:\n outer radius <= inner radius"},
      {1, -1, 0, 1,
       "ert_Error void vbf_Scanner::createBitImage() const:\n outer radius <= inner radius"},
      {-2147483646, 0, 0, 1,
       "ert_Error void vbf_Scanner::createBitImage() const:\n outer radius <= inner radius"},
      {1, 0, 32, 1, "ert_Error void vbf_Scanner::createBitImage() const:\n borderHeightE >= 32"},
      {1, 0, 0, 0.0f,
       "ert_Error void vbf_Scanner::init( const eim_ByteImage& imageA, const vbf_BitParam& "
       "bitParamA ) const:\nminScaleE == 0.000000 makes an image of more than 32768 pixels a "
       "side"},
      {1, 0, 0, 30.0f / 32769,
       "ert_Error void vbf_Scanner::init( const eim_ByteImage& imageA, const vbf_BitParam& "
       "bitParamA ) const:\nminScaleE == 0.000915 makes an image of more than 32768 pixels a "
       "side"},
  };
  for (const Case& c : cases) {
    vbf_Scanner scanner;
    scanner.patchWidthE = 4;
    scanner.patchHeightE = 4;
    scanner.borderHeightE = c.borderHeight;
    scanner.minScaleE = c.minScale;
    EXPECT_EQ(ebs_errorText([&] { scanner.init(image, vbf_BitParam(c.outer, c.inner)); }),
              c.message);
  }
  // Counterpart of the first row: radius 14 makes a box of 29 samples, which the scaled image must
  // exceed, while radius 15 makes one of 31.
  vbf_Scanner fits;
  fits.patchWidthE = 4;
  fits.patchHeightE = 4;
  EXPECT_EQ(ebs_errorText([&] { fits.init(image, vbf_BitParam(14, 0)); }), "");
}

TEST_F(VbfScannerTest, PreFilterIsTheFiveTapFilterWithEdgeCopies) {
  std::mt19937 rng(13);
  // The sizes combine long and short lines: 17 x 9 filters both ways, 3 x 8 only the columns, 6 x
  // 2 only the rows, and 1 x 1 is copied.
  for (const auto& size : {std::pair<int, int>{17, 9}, {3, 8}, {6, 2}, {1, 1}}) {
    const int w = size.first;
    const int h = size.second;
    std::vector<uint8_t> pixels;
    const eim_ByteImage image = randomImage(w, h, rng, &pixels);
    // The direct filter of a line; short lines stay as they are.
    auto line = [](std::vector<int> pA) {
      const int n = static_cast<int>(pA.size());
      if (n < 5) return pA;
      std::vector<int> out(n);
      for (int i = 2; i < n - 2; ++i) {
        const int v = -pA[i - 2] + 2 * pA[i - 1] + 6 * pA[i] + 2 * pA[i + 1] - pA[i + 2];
        // Clamping at 0 comes before the division, which rounds towards zero: that way it agrees
        // with a right shift, which would turn -3 into -1 instead of 0.
        out[i] = std::min(std::max(v, 0) / 8, 255);
      }
      out[0] = out[1] = out[2];
      out[n - 1] = out[n - 2] = out[n - 3];
      return out;
    };
    // Holds the row pass already rounded and clamped, so the column pass must come second;
    // swapping the passes could change values.
    std::vector<int> middle(w * h);
    for (int y = 0; y < h; ++y) {
      const std::vector<int> out =
          line(std::vector<int>(pixels.begin() + y * w, pixels.begin() + (y + 1) * w));
      std::copy(out.begin(), out.end(), middle.begin() + y * w);
    }
    std::vector<uint8> filtered(w * h);
    vbf_preFilter(image.pixels(), w, h, w, filtered.data());
    for (int x = 0; x < w; ++x) {
      std::vector<int> column(h);
      for (int y = 0; y < h; ++y) column[y] = middle[y * w + x];
      const std::vector<int> out = line(column);
      for (int y = 0; y < h; ++y)
        ASSERT_EQ(filtered[y * w + x], out[y]) << w << " " << x << " " << y;
    }
  }
}

// Pins the text record, its round trip in both formats, and the reading of older versions.
TEST_F(VbfScannerTest, RecordVersionsStopAfterTheirFields) {
  vbf_Scanner scanner;
  scanner.patchWidthE = 20;
  scanner.borderHeightE = 4;
  scanner.preFilterE = true;
  scanner.minHeightE = 50;
  EXPECT_EQ(ebs_record(esm_IO_ASCII, scanner),
            "vbf_Scanner 1.03\npatch width =   20\npatch height =  24\nmin scale =     1\n"
            "max scale =     6\nscale step =    1.1\nborder width =  0\nborder height = 4\n"
            "pre filter = true\nmin width =  -1\nmin height = 50\n");
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vbf_Scanner again;
    ebs_readRecord(type, ebs_record(type, scanner), again);
    EXPECT_EQ(ebs_record(esm_IO_ASCII, again), ebs_record(esm_IO_ASCII, scanner));
  }
  const std::string base =
      "patch width = 10\npatch height = 12\nmin scale = 2\nmax scale = 3\n"
      "scale step = 1.5\n";
  struct Case {
    std::string record;
    int borderHeight;
    bool preFilter;
    int minHeight;
  };
  // Fields an older version lacks must keep the values set above: border height 4 for 1.00,
  // pre-filter true up to 1.01, and minimum height 50 for all three.
  const Case cases[] = {
      {"vbf_Scanner 1.00\n" + base, 4, true, 50},
      {"vbf_Scanner 1.01\n" + base + "border width = 1\nborder height = 2\n", 2, true, 50},
      {"vbf_Scanner 1.02\n" + base + "border width = 1\nborder height = 2\npre filter = false\n", 2,
       false, 50},
  };
  for (const Case& c : cases) {
    // The copy carries the parameters over, so each case starts from the same non-default values.
    vbf_Scanner old = scanner;
    ebs_readRecord(esm_IO_ASCII, c.record, old);
    EXPECT_EQ(old.patchHeightE, 12);
    EXPECT_EQ(old.scaleStepE, 1.5f);
    EXPECT_EQ(old.borderHeightE, c.borderHeight);
    EXPECT_EQ(old.preFilterE, c.preFilter);
    EXPECT_EQ(old.minHeightE, c.minHeight);
  }
}

// Compares the in-place suppression with a reference that sorts the hits by activity and keeps one
// only if no stronger kept hit overlaps it too much.
TEST_F(VbfScannerTest, RemoveOverlapsMatchesDescendingSuppression) {
  std::mt19937 rng(17);
  vbf_Scanner scanner;
  scanner.patchWidthE = 6;
  scanner.patchHeightE = 5;
  scanner.init(randomImage(40, 40, rng), vbf_BitParam());
  const int32 w = scanner.bitWidthE;
  // A window has 6 * 5 = 30 pixels. At 0.2 an overlap of 6 stays and one of 9 is dropped; at 0.99
  // the limit is 29, so only a hit on the very same window goes.
  for (float threshold : {0.0f, 0.2f, 0.5f, 0.99f}) {
    for (int trial = 0; trial < 20; ++trial) {
      ebs_IntArr idx;
      ebs_FloatArr act;
      const int n = 1 + trial;
      idx.size(n);
      act.size(n);
      std::vector<std::pair<float, int>> hits;
      for (int i = 0; i < n; ++i) {
        idx[i] = static_cast<int32>(rng() % (w * 30));
        // Distinct activities make the greedy result unique.
        act[i] = static_cast<float>(i * 7919 % 1013) + 0.5f;
        hits.push_back({act[i], idx[i]});
      }
      std::sort(hits.begin(), hits.end(), [](auto a, auto b) { return a.first > b.first; });
      std::vector<std::pair<float, int>> kept;
      for (const auto& hit : hits) {
        bool overlaps = false;
        for (const auto& k : kept) {
          const int ox = std::max(6 - std::abs(hit.second % w - k.second % w), 0);
          const int oy = std::max(5 - std::abs(hit.second / w - k.second / w), 0);
          overlaps |= ox * oy > static_cast<int>(threshold * 30);
        }
        if (!overlaps) kept.push_back(hit);
      }
      ASSERT_EQ(scanner.removeOverlaps(idx, act, threshold), static_cast<int32>(kept.size()));
      // The arrays were compacted in place, so position i must hold the i-th strongest kept hit.
      for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(act[i], kept[i].first);
        EXPECT_EQ(idx[i], kept[i].second);
      }
    }
  }
  // Three hits on the same window in rising order of activity. A threshold of 1 returns before any
  // sorting, so all stay and the weakest is still first.
  ebs_IntArr idx;
  ebs_FloatArr act;
  idx.size(3);
  act.size(3);
  for (int i = 0; i < 3; ++i) {
    idx[i] = 0;
    act[i] = static_cast<float>(i);
  }
  EXPECT_EQ(scanner.removeOverlaps(idx, act, 1.0f), 3);
  EXPECT_EQ(act[0], 0.0f);
}

}  // namespace
