#include "vision/vbf/vbf_local_scanner.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <random>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vbf/testing/vbf_test_models.h"
#include "vision/vbf/vbf_library.h"

namespace {

class VbfLocalScannerTest : public testing::Test {
 protected:
  void SetUp() override { vbf_init(); }
};

eim_ByteImage noise(int32 widthA, int32 heightA, uint32 seedA) {
  std::mt19937 rng(seedA);
  eim_ByteImage image(widthA, heightA, false);
  for (int32 i = 0; i < widthA * heightA; ++i) image.pixels()[i] = static_cast<uint8>(rng());
  return image;
}

std::vector<uint8_t> pixelsOf(const eim_ByteImage& imageA) {
  return std::vector<uint8_t>(imageA.pixels(), imageA.pixels() + imageA.widthE * imageA.heightE);
}

// Every column word of the current window against the plain bit image:
// bit k of column word dx is pixel (x + dx, y + k), 0 below the image.
void expectWindow(const vbf_LocalScanner& scannerA, const std::vector<uint8_t>& bitsA) {
  const int32 w = scannerA.bitWidthE;
  const int32 h = scannerA.bitHeightE;
  for (int32 dx = 0; dx < scannerA.patchWidthE; ++dx) {
    uint32 expected = 0;
    for (int32 k = 0; k < 32 && scannerA.yE + k < h; ++k) {
      expected |= static_cast<uint32>(bitsA[(scannerA.yE + k) * w + scannerA.xE + dx]) << k;
    }
    ASSERT_EQ(scannerA.words()[dx], expected)
        << "window (" << scannerA.xE << ", " << scannerA.yE << ") column " << dx;
  }
}

TEST_F(VbfLocalScannerTest, BitImageAndWindowsMatchPlainBoxMeans) {
  struct Case {
    int32 scaleExp, phaseX, phaseY, outer, inner;
  };
  // Phases reached by nextPhase, with heights that are no multiple of 32.
  const Case cases[] = {
      {0, 0, 0, 2, 0}, {0, 0, 0, 3, 1}, {1, 1, 0, 2, 0}, {1, 1, 1, 1, 0}, {2, 3, 2, 2, 1}};
  const eim_ByteImage image = noise(83, 150, 7);
  for (const Case& c : cases) {
    vbf_LocalScanner scanner;
    scanner.patchWidthE = 9;
    scanner.patchHeightE = 7;
    scanner.scaleExpE = c.scaleExp;
    scanner.init(image, vbf_BitParam(c.outer, c.inner));
    while (scanner.phaseXE != c.phaseX || scanner.phaseYE != c.phaseY) {
      ASSERT_TRUE(scanner.nextPhase());
    }
    // The working image: the phase's first halving, then plain halvings.
    std::vector<uint8_t> work = pixelsOf(image);
    int w = image.widthE;
    int h = image.heightE;
    for (int level = 0; level < c.scaleExp; ++level) {
      const int px = level == 0 ? c.phaseX : 0;
      const int py = level == 0 ? c.phaseY : 0;
      const int hw = (w - px) / 2;
      const int hh = (h - py) / 2;
      std::vector<uint8_t> half(static_cast<size_t>(hw) * hh);
      for (int y = 0; y < hh; ++y) {
        for (int x = 0; x < hw; ++x) {
          const int sx = px + 2 * x;
          const int sy = py + 2 * y;
          half[y * hw + x] =
              static_cast<uint8_t>((work[sy * w + sx] + work[sy * w + sx + 1] +
                                    work[(sy + 1) * w + sx] + work[(sy + 1) * w + sx + 1] + 2) >>
                                   2);
        }
      }
      work.swap(half);
      w = hw;
      h = hh;
    }
    ASSERT_EQ(scanner.bitWidthE, w);
    ASSERT_EQ(scanner.bitHeightE, h);
    ASSERT_EQ(pixelsOf(scanner.imageE), work);
    const std::vector<uint8_t> bits = vbf_naiveFullBitImage(work, w, h, c.outer, c.inner);
    // Every window by next(), then some by index.
    int32 windows = 0;
    do {
      expectWindow(scanner, bits);
      ASSERT_EQ(scanner.index(), windows);
      ++windows;
    } while (scanner.next());
    EXPECT_EQ(windows, (w - 9) * (h - 7));
    for (int32 index : {windows - 1, 0, 3 * (w - 9) + 5, w - 10, w - 9}) {
      scanner.goTo(index);
      expectWindow(scanner, bits);
      EXPECT_EQ(scanner.index(), index);
    }
  }
}

TEST_F(VbfLocalScannerTest, PhasesRowByRow) {
  const eim_ByteImage image = noise(40, 40, 3);
  vbf_LocalScanner single;
  single.patchWidthE = 4;
  single.patchHeightE = 4;
  single.init(image, vbf_BitParam(1, 0));
  EXPECT_FALSE(single.nextPhase());
  EXPECT_EQ(single.phaseXE, 0);
  EXPECT_EQ(single.phaseYE, 1);
  EXPECT_FALSE(single.nextPhase());

  vbf_LocalScanner scanner = single;
  scanner.scaleExpE = 2;
  scanner.init(image, vbf_BitParam(1, 0));
  std::vector<std::pair<int32, int32>> phases{{scanner.phaseXE, scanner.phaseYE}};
  while (scanner.nextPhase()) phases.emplace_back(scanner.phaseXE, scanner.phaseYE);
  ASSERT_EQ(phases.size(), 16u);
  for (int32 i = 0; i < 16; ++i) {
    EXPECT_EQ(phases[i], std::make_pair(i % 4, i / 4));
  }
}

TEST_F(VbfLocalScannerTest, RegionsIndicesAndPositions) {
  const eim_ByteImage image = noise(64, 64, 5);
  vbf_LocalScanner scanner;
  scanner.patchWidthE = 6;
  scanner.patchHeightE = 5;
  scanner.scaleExpE = 1;
  scanner.init(image, vbf_BitParam(1, 0));
  ASSERT_TRUE(scanner.nextPhase());  // phase (1, 0)
  // Input region (9, 21) .. (40, 50) is (4, 10) .. (20, 25) in bit pixels:
  // rows of 20 - 4 - 6 = 10 windows.
  scanner.scanRegion(ets_IntRect(9, 21, 40, 50));
  EXPECT_EQ(scanner.xE, 4);
  EXPECT_EQ(scanner.yE, 10);
  int32 windows = 1;
  while (scanner.next()) ++windows;
  EXPECT_EQ(windows, 10 * (25 - 10 - 5));
  scanner.goTo(7, 12);
  EXPECT_EQ(scanner.index(), 3 + 2 * 10);
  const ets_Float2DVec corner = scanner.position(23);
  EXPECT_EQ(corner.x, static_cast<float>((7 << 1) + 1));
  EXPECT_EQ(corner.y, static_cast<float>(12 << 1));

  // A region exactly as wide as the patch: row length 0, row 0 throughout.
  scanner.scanRegion(ets_IntRect(8, 20, 20, 40));
  EXPECT_EQ(scanner.index(), 0);
  EXPECT_EQ(scanner.position(5).x, static_cast<float>((4 + 5) * 2 + 1));
  EXPECT_EQ(scanner.position(5).y, static_cast<float>(10 * 2));
  // Further windows only go down, all of index 0.
  EXPECT_TRUE(scanner.next());
  EXPECT_EQ(scanner.yE, 11);
  EXPECT_EQ(scanner.index(), 0);

  // The errors of goTo name the signature.
  scanner.scanRegion(ets_IntRect(9, 21, 40, 50));
  EXPECT_EQ(ebs_errorText([&] { scanner.goTo(14, 10); }),
            "ert_Error void vbf_LocalScanner::goTo( int32 xA, int32 yA ) const:\nxA out of range");
  EXPECT_EQ(ebs_errorText([&] { scanner.goTo(3, 10); }),
            "ert_Error void vbf_LocalScanner::goTo( int32 xA, int32 yA ) const:\nxA out of range");
  EXPECT_EQ(ebs_errorText([&] { scanner.goTo(5, 20); }),
            "ert_Error void vbf_LocalScanner::goTo( int32 xA, int32 yA ) const:\nyA out of range");
  EXPECT_EQ(ebs_errorText([&] { scanner.goTo(13, 19); }), "");
}

TEST_F(VbfLocalScannerTest, BitImageErrors) {
  vbf_LocalScanner scanner;
  scanner.patchWidthE = 4;
  scanner.patchHeightE = 4;
  for (const auto& radii : {std::pair(1, 1), std::pair(-2147483646, 0)}) {
    EXPECT_EQ(
        ebs_errorText(
            [&] { scanner.init(noise(20, 20, 1), vbf_BitParam(radii.first, radii.second)); }),
        "ert_Error void vbf_LocalScanner::createBitImage() const:\n outer radius <= inner radius");
  }
  EXPECT_EQ(ebs_errorText([&] { scanner.init(noise(20, 5, 1), vbf_BitParam(2, 0)); }),
            "ert_Error void vbf_LocalScanner::createBitImage() const:\n image is too small");
  // Reduced by 4, 20 pixels leave 5, too few for radius 2.
  scanner.scaleExpE = 2;
  EXPECT_EQ(ebs_errorText([&] { scanner.init(noise(20, 40, 1), vbf_BitParam(2, 0)); }),
            "ert_Error void vbf_LocalScanner::createBitImage() const:\n image is too small");
  scanner.scaleExpE = -1;
  EXPECT_NE(ebs_errorText([&] { scanner.init(noise(20, 40, 1), vbf_BitParam(2, 0)); }), "");
}

TEST_F(VbfLocalScannerTest, WeightedPosition) {
  const eim_ByteImage image = noise(48, 48, 9);
  vbf_LocalScanner scanner;
  scanner.patchWidthE = 8;
  scanner.patchHeightE = 6;
  scanner.scaleExpE = 1;
  scanner.init(image, vbf_BitParam(1, 0));
  // Rows of 24 - 8 = 16 windows; windows 0 and 17 at corners (0, 0) and
  // (2, 2) in input pixels, centres 8 and 6 further.
  ebs_IntArr idx;
  ebs_FloatArr act;
  idx.appendDoubling(0);
  act.appendDoubling(0.5f);
  idx.appendDoubling(17);
  act.appendDoubling(0.25f);
  ets_Float2DVec pos;
  EXPECT_FLOAT_EQ(scanner.weightedPosition(idx, act, pos), 1 - 0.5f * 0.75f);
  EXPECT_FLOAT_EQ(pos.x, (0.25f * 2) / 0.75f + 8);
  EXPECT_FLOAT_EQ(pos.y, (0.25f * 2) / 0.75f + 6);
  act[0] = -0.5f;
  act[1] = 0;
  EXPECT_EQ(scanner.weightedPosition(idx, act, pos), 0.0f);
  EXPECT_EQ(pos, ets_Float2DVec(0, 0));
}

TEST_F(VbfLocalScannerTest, ScanInfoLevelsAndConfidence) {
  const eim_ByteImage image = noise(48, 48, 2);
  vbf_LocalScanner scanner;
  scanner.patchWidthE = 8;
  scanner.patchHeightE = 8;
  scanner.init(image, vbf_BitParam(1, 0));
  // Rows of 48 - 8 = 40 windows.
  vbf_LocalScanInfo info;
  info.reset();
  EXPECT_EQ(info.bestActE, -FLT_MAX);
  EXPECT_EQ(info.levelsE, 1);
  info.addCandidate(5, 0.5f);
  info.addCandidate(41, -0.25f);
  info.addCandidate(82, 0.75f);
  info.finishLevel(0, scanner);
  EXPECT_EQ(info.idxArrE.size(), 2);
  EXPECT_EQ(info.bestIdxE, 82);
  EXPECT_EQ(info.bestPosE, ets_Float2DVec(2 + 4, 2 + 4));
  EXPECT_FLOAT_EQ(info.confidence(), 0.75f);
  // Level 1: only window 5 survives; the best follows the deeper level even
  // with a lower activity.
  info.updateCandidate(1, 0, 0.125f);
  info.updateCandidate(1, 1, -0.5f);
  info.finishLevel(1, scanner);
  ASSERT_EQ(info.idxArrE.size(), 1);
  EXPECT_EQ(info.idxArrE[0], 5);
  EXPECT_EQ(info.actArrE[0], 0.5f);
  EXPECT_EQ(info.bestIdxE, 5);
  EXPECT_EQ(info.bestLvlE, 1);
  // Level 2 fails everywhere: (a + L + 1) / n - 1.
  info.updateCandidate(2, 0, -0.5f);
  info.finishLevel(2, scanner);
  EXPECT_EQ(info.idxArrE.size(), 0);
  EXPECT_EQ(info.levelsE, 3);
  EXPECT_FLOAT_EQ(info.confidence(), (-0.5f + 2 + 1) / 3 - 1);
  EXPECT_EQ(info.bestPosE, ets_Float2DVec(5 + 4, 4));

  // Weighted: the weighted centre and 1 - prod(1 - a) of the survivors.
  vbf_LocalScanInfo weighted;
  weighted.weightedE = true;
  weighted.reset();
  weighted.addCandidate(0, 0.5f);
  weighted.addCandidate(2, 0.5f);
  weighted.finishLevel(0, scanner);
  EXPECT_FLOAT_EQ(weighted.confidence(), 0.75f);
  EXPECT_EQ(weighted.bestPosE, ets_Float2DVec(1 + 4, 4));
}

TEST_F(VbfLocalScannerTest, Records) {
  vbf_LocalScanner scanner;
  scanner.patchWidthE = 12;
  scanner.patchHeightE = 10;
  scanner.scaleExpE = 1;
  EXPECT_EQ(ebs_record(esm_IO_ASCII, scanner),
            "vbf_LocalScanner 1.00\npatch width =  12\npatch height = 10\nscale exp =    1\n");
  vbf_LocalScanInfo info;
  info.idxArrE.appendDoubling(3);
  info.actArrE.appendDoubling(0.5f);
  info.bestIdxE = 3;
  info.bestActE = 0.5f;
  info.levelsE = 2;
  info.bestPosE = ets_Float2DVec(1.5f, 2);
  info.weightedE = true;
  const std::string text = ebs_record(esm_IO_ASCII, info);
  EXPECT_EQ(text,
            "vbf_LocalScanInfo 1.00\nidx arr =  ebs_IntArr size = 1 ( 3 )\n"
            "act arr =  ebs_FloatArr size = 1 ( 0.5 )\nbest idx = 3\nbest act = 0.5\n"
            "best lvl = 0\nlevels =   2\nbest pos = ( 1.5, 2 )\nweighted best position = true\n");
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vbf_LocalScanner scannerCopy;
    ebs_readRecord(type, ebs_record(type, scanner), scannerCopy);
    EXPECT_EQ(ebs_record(type, scannerCopy), ebs_record(type, scanner));
    vbf_LocalScanInfo infoCopy;
    ebs_readRecord(type, ebs_record(type, info), infoCopy);
    EXPECT_EQ(ebs_record(type, infoCopy), ebs_record(type, info));
  }
  vbf_LocalScanner bad;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII,
                             "vbf_LocalScanner 1.00\npatch width = 12\npatch height = 10\n"
                             "scale exp = 31\n",
                             bad);
            }),
            "");
}

}  // namespace
