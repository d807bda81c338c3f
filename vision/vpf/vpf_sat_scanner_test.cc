#include "vision/vpf/vpf_sat_scanner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vbf/vbf_resample.h"
#include "vision/vpf/testing/vpf_test_models.h"
#include "vision/vpf/vpf_library.h"

namespace {

class VpfSatScannerTest : public testing::Test {
 protected:
  void SetUp() override { vpf_init(); }
};

// A feature that records what the scanner hands it.
class SpyFeature : public vpf_Feature {
 public:
  int32 patchWidth() const override { return 0; }
  int32 patchHeight() const override { return 0; }
  using vpf_Feature::activity;
  float activity(const uint32* iPatchA, int32 iWidthA, float invDevA) const override {
    ++callsE;
    iPatchE = iPatchA;
    iWidthE = iWidthA;
    invDevE = invDevA;
    return 7.0f;
  }
  float activity(const uint8*, int32, float, float) const override { return 0; }
  mutable int callsE = 0;
  mutable const uint32* iPatchE = nullptr;
  mutable int32 iWidthE = 0;
  mutable float invDevE = 0;
};

eim_ByteImage byteImage(const std::vector<uint8_t>& pixelsA, int widthA, int heightA) {
  eim_ByteImage image;
  image.size(widthA, heightA);
  std::copy(pixelsA.begin(), pixelsA.end(), image.pixels());
  return image;
}

std::vector<uint8_t> pixelsOf(const eim_ByteImage& imageA) {
  return std::vector<uint8_t>(imageA.pixels(), imageA.pixels() + imageA.widthE * imageA.heightE);
}

std::vector<uint32_t> entriesOf(const eim_IntImage& tableA) {
  const uint32* p = reinterpret_cast<const uint32*>(tableA.pixels());
  return std::vector<uint32_t>(p, p + tableA.widthE * tableA.heightE);
}

// The work image at scaleA written from the description: 2 x 2 halvings
// while the scale exceeds twice the level's, then each sample interpolated
// between its four source pixels, vertical pair first, in 16.16 fixed
// point, inside a grey border.
std::vector<uint8_t> referenceWork(std::vector<uint8_t> imageA, int widthA, int heightA,
                                   float scaleA, int borderWA, int borderHA, int& workWA,
                                   int& workHA) {
  int level = 0;
  while (scaleA > std::ldexp(1.0, level + 1)) {
    std::vector<uint8_t> half(static_cast<size_t>(widthA / 2) * (heightA / 2));
    for (int y = 0; y < heightA / 2; ++y) {
      for (int x = 0; x < widthA / 2; ++x) {
        const auto p = [&](int i, int j) { return imageA[(2 * y + j) * widthA + 2 * x + i]; };
        half[y * (widthA / 2) + x] =
            static_cast<uint8_t>((p(0, 0) + p(1, 0) + p(0, 1) + p(1, 1) + 2) / 4);
      }
    }
    imageA = half;
    widthA /= 2;
    heightA /= 2;
    ++level;
  }
  const uint32_t step = static_cast<uint32_t>(scaleA / std::ldexp(1.0f, level) * 65536.0f);
  uint32_t sw = (static_cast<uint32_t>(widthA) << 16) / step;
  uint32_t sh = (static_cast<uint32_t>(heightA) << 16) / step;
  if (sw != 0 && sw * step >= static_cast<uint32_t>(widthA) << 16) --sw;
  if (sh != 0 && sh * step >= static_cast<uint32_t>(heightA) << 16) --sh;
  workWA = static_cast<int>(sw) + 2 * borderWA;
  workHA = static_cast<int>(sh) + 2 * borderHA;
  std::vector<uint8_t> work(static_cast<size_t>(workWA) * workHA, 128);
  for (uint32_t v = 0; v < sh; ++v) {
    for (uint32_t u = 0; u < sw; ++u) {
      const uint32_t i = (v * step) >> 16, f = (v * step) & 0xFFFF;
      const uint32_t j = (u * step) >> 16, g = (u * step) & 0xFFFF;
      const auto p = [&](uint32_t x, uint32_t y) {
        return static_cast<uint32_t>(imageA[y * widthA + x]);
      };
      const uint32_t left = (p(j, i) * (65536 - f) + p(j, i + 1) * f) >> 10;
      const uint32_t right = (p(j + 1, i) * (65536 - f) + p(j + 1, i + 1) * f) >> 10;
      work[(v + borderHA) * workWA + u + borderWA] =
          static_cast<uint8_t>((left * (65536 - g) + right * g) >> 22);
    }
  }
  return work;
}

TEST_F(VpfSatScannerTest, WorkImagesAndTablesMatchDirectComputation) {
  std::mt19937 rng(17);
  const int w = 97, h = 71;
  const std::vector<uint8_t> pixels = vpf_randomImage(w, h, rng);
  const eim_ByteImage image = byteImage(pixels, w, h);
  vpf_SatScanner scanner;
  scanner.patchWidthE = 12;
  scanner.patchHeightE = 10;
  scanner.borderWidthE = 3;
  scanner.borderHeightE = 2;
  scanner.scaleStepE = 1.37f;
  scanner.assign(image, ets_IntRect());
  // Scale 1: the 16.16 step is 65536 and the resampled image is the input
  // less its last column and row.
  EXPECT_EQ(vbf_resampleGrid(w, h, 1.0f, 0).step, 65536u);
  EXPECT_EQ(scanner.workWidthE, w - 1 + 6);
  EXPECT_EQ(scanner.workHeightE, h - 1 + 4);
  EXPECT_EQ(scanner.workImageE.pixel(3, 2), pixels[0]);
  EXPECT_EQ(scanner.workImageE.pixel(3 + w - 2, 2 + h - 2), pixels[(h - 2) * w + w - 2]);
  int scales = 0;
  do {
    int ww = 0, wh = 0;
    const std::vector<uint8_t> expected = referenceWork(pixels, w, h, scanner.scaleE, 3, 2, ww, wh);
    ASSERT_EQ(scanner.workWidthE, ww) << scanner.scaleE;
    ASSERT_EQ(scanner.workHeightE, wh) << scanner.scaleE;
    EXPECT_EQ(pixelsOf(scanner.workImageE), expected) << scanner.scaleE;
    EXPECT_EQ(entriesOf(scanner.sumImageE), vpf_directIntegral(expected, ww, wh, false));
    EXPECT_EQ(entriesOf(scanner.sqSumImageE), vpf_directIntegral(expected, ww, wh, true));
    ++scales;
  } while (scanner.nextScale());
  // 1, 1.37, ... below min(97 / 13, 71 / 11) = 6.45 and the max scale 6.
  EXPECT_EQ(scales, 6);
  EXPECT_EQ(scanner.levelE, 2);

  vpf_LocalScanner local;
  local.assign(image);
  EXPECT_EQ(entriesOf(local.sumImageE), vpf_directIntegral(pixels, w, h, false));
  EXPECT_EQ(entriesOf(local.sqSumImageE), vpf_directIntegral(pixels, w, h, true));
}

TEST_F(VpfSatScannerTest, ScaleLimits) {
  std::mt19937 rng(2);
  struct Case {
    int width, height;
    float maxScale;
    float step;
    int scales;
  } cases[] = {
      {24, 40, 6.0f, 1.1f, 1},     // narrower than the window plus one: first scale only
      {100, 100, 0.0f, 1.1f, 1},   // a max scale of 0 allows the first scale only
      {100, 100, -1.0f, 1.5f, 4},  // only the image limits: 1 .. 3.375 below 100 / 25
      {100, 100, 6.0f, 1.0f, 1},   // a step that does not grow the scale ends the scales
  };
  for (const Case& c : cases) {
    vpf_SatScanner scanner;
    scanner.patchWidthE = 24;
    scanner.patchHeightE = 12;
    scanner.maxScaleE = c.maxScale;
    scanner.scaleStepE = c.step;
    scanner.assign(byteImage(vpf_randomImage(c.width, c.height, rng), c.width, c.height),
                   ets_IntRect());
    int scales = 1;
    while (scanner.nextScale()) ++scales;
    EXPECT_EQ(scales, c.scales) << c.width << " " << c.maxScale;
  }

  vpf_SatScanner scanner;
  scanner.minScaleE = 0.9f;
  const eim_ByteImage image = byteImage(vpf_randomImage(60, 60, rng), 60, 60);
  EXPECT_EQ(ebs_errorText([&] { scanner.assign(image, ets_IntRect()); }),
            "ert_Error void vpf_SatScanner::assign( const eim_ByteImage& imageA, const "
            "ets_IntRect& regionA ) const:\nminScaleE == 0.900000 < 1.0 is not allowed");
  scanner.minScaleE = 1;
  scanner.borderHeightE = 32;
  EXPECT_EQ(ebs_errorText([&] { scanner.assign(image, ets_IntRect()); }),
            "ert_Error void vpf_SatScanner::createWorkImage() const:\n borderHeightE >= 32");
  scanner.borderHeightE = 0;
  scanner.assign(image, ets_IntRect());
  EXPECT_TRUE(scanner.goToScale(1.2f));
  EXPECT_TRUE(scanner.goToScale(1.2f));
  EXPECT_EQ(ebs_errorText([&] { scanner.goToScale(1.1f); }),
            "ert_Error void goToScale( float scaleA ) const:\nscaleA < scaleE: This function "
            "can only handle increasing scales");
  // The largest allowed scale is accepted here, unlike by nextScale.
  EXPECT_FALSE(scanner.goToScale(scanner.maxEffScaleE + 0.01f));
  EXPECT_TRUE(scanner.goToScale(scanner.maxEffScaleE));
  EXPECT_FALSE(scanner.nextScale());
}

TEST_F(VpfSatScannerTest, WindowWalkAndJumps) {
  std::mt19937 rng(4);
  vpf_SatScanner scanner;
  scanner.patchWidthE = 10;
  scanner.patchHeightE = 8;
  scanner.borderWidthE = 2;
  scanner.borderHeightE = 1;
  const eim_ByteImage image = byteImage(vpf_randomImage(41, 33, rng), 41, 33);
  scanner.assign(image, ets_IntRect());
  const int ww = scanner.workWidthE, wh = scanner.workHeightE;  // 44 x 34
  ASSERT_EQ(ww, 44);
  ASSERT_EQ(wh, 34);
  EXPECT_EQ(scanner.positionCount(), (ww - 10) * (wh - 8));
  for (int stride : {1, 3}) {
    scanner.reset();
    int visited = 1;
    int lastX = 0, lastY = 0;
    while (scanner.next(stride)) {
      ++visited;
      lastX = std::max(lastX, scanner.xE);
      lastY = scanner.yE;
    }
    const int columns = (ww - 10 - 1) / stride + 1, rows = (wh - 8 - 1) / stride + 1;
    EXPECT_EQ(visited, columns * rows) << stride;
    EXPECT_EQ(lastX, (columns - 1) * stride);
    EXPECT_EQ(lastY, (rows - 1) * stride);
    if (stride == 1) {
      EXPECT_EQ(lastX, ww - 10 - 1);
      EXPECT_EQ(lastY, wh - 8 - 1);
    }
  }
  scanner.reset();
  EXPECT_FALSE(scanner.next(0));
  EXPECT_FALSE(scanner.next(-2));
  EXPECT_EQ(scanner.xE, 0);
  struct Jump {
    int x, y;
    bool accepted;
  } jumps[] = {{ww - 10, 0, true}, {ww - 9, 0, false}, {0, wh - 9, true},
               {0, wh - 8, false}, {-1, 3, false},     {3, -1, false}};
  for (const Jump& j : jumps) {
    EXPECT_EQ(scanner.goTo(j.x, j.y), j.accepted) << j.x << "," << j.y;
    if (j.accepted) {
      EXPECT_EQ(scanner.xE, j.x);
    }
  }
  // Corners in input pixels: (x - border) x scale, and back.
  ASSERT_TRUE(scanner.goToScale(1.5f));
  ASSERT_TRUE(scanner.goTo(7, 5));
  const ets_Float3DVec uls = scanner.uls();
  EXPECT_FLOAT_EQ(uls.x, 5 * 1.5f);
  EXPECT_FLOAT_EQ(uls.y, 4 * 1.5f);
  EXPECT_EQ(uls.z, 1.5f);
  int x = 0, y = 0;
  scanner.workPosition(ets_Float2DVec(uls.x, uls.y), x, y);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 5);
  ASSERT_TRUE(scanner.goTo(ets_Float3DVec(3.0f, 3.0f, 1.5f)));
  EXPECT_EQ(scanner.xE, 2 + 2);  // 3 / 1.5 = 2
  EXPECT_EQ(ebs_errorText([&] { scanner.goTo(ets_Float3DVec(0, 0, 1.2f)); }),
            "ert_Error void goToScale( float scaleA ) const:\nscaleA < scaleE: This function "
            "can only handle increasing scales");
  // Above the largest scale the scale stays and the position uses the
  // asked one.
  ASSERT_TRUE(scanner.goTo(ets_Float3DVec(30.0f, 0.0f, 10.0f)));
  EXPECT_EQ(scanner.scaleE, 1.5f);
  EXPECT_EQ(scanner.xE, 2 + 3);
  scanner.regionE.set(1, 0, scanner.workWidthE, scanner.workHeightE);
  EXPECT_EQ(ebs_errorText([&] { scanner.goTo(0, 0); }),
            "ert_Error void vpf_SatScanner::goTo( int32 xA, int32 yA ) const:\nThis function may "
            "not be used when a (sub-) scan region was specified");

  // A region with an area is scanned as a copy; zero area means the whole.
  vpf_SatScanner sub;
  sub.patchWidthE = 10;
  sub.patchHeightE = 8;
  sub.assign(image, ets_IntRect(5, 6, 25, 30));
  EXPECT_EQ(sub.workWidthE, 19);
  EXPECT_EQ(sub.workImageE.pixel(0, 0), image.pixel(5, 6));
  sub.assign(image, ets_IntRect(5, 6, 5, 30));
  EXPECT_EQ(sub.workWidthE, 40);

  // A work image smaller than the window has no position.
  vpf_SatScanner tiny;
  tiny.patchWidthE = 50;
  tiny.assign(image, ets_IntRect());
  SpyFeature spy;
  EXPECT_EQ(tiny.positionCount(), 0);
  EXPECT_FALSE(tiny.goTo(0, 0));
  EXPECT_EQ(tiny.activity(spy, 0), -1.0f);
  EXPECT_EQ(spy.callsE, 0);
}

TEST_F(VpfSatScannerTest, ContrastTestAndTheFeatureCall) {
  // A 10 x 8 window of 100 and 140 in a checkerboard has deviation 20.
  const int w = 30, h = 20;
  std::vector<uint8_t> pixels(w * h, 90);
  for (int y = 4; y < 12; ++y) {
    for (int x = 6; x < 16; ++x) pixels[y * w + x] = (x + y) % 2 ? 100 : 140;
  }
  const eim_ByteImage image = byteImage(pixels, w, h);
  vpf_SatScanner scanner;
  scanner.patchWidthE = 10;
  scanner.patchHeightE = 8;
  scanner.assign(image, ets_IntRect());
  ASSERT_TRUE(scanner.goTo(6, 4));
  vpf_LocalScanner local;
  local.patchWidthE = 10;
  local.patchHeightE = 8;
  local.assign(image);
  local.scanRegion(ets_IntRect(6, 4, 100, 100));
  EXPECT_EQ(local.regionE.vecMax.x, w);
  const float n = 80;
  struct Case {
    float minContrast;
    float activity;
  } cases[] = {{0.0f, 7.0f}, {19.9f, 7.0f}, {20.1f, -1.0f}};
  for (const Case& c : cases) {
    const float thr = (n * c.minContrast) * (n * c.minContrast);
    SpyFeature spy;
    EXPECT_EQ(scanner.activity(spy, thr), c.activity) << c.minContrast;
    EXPECT_EQ(local.activity(spy, thr), c.activity) << c.minContrast;
    if (c.activity < 0) continue;
    EXPECT_FLOAT_EQ(spy.invDevE, 1.0f / 20);
    EXPECT_EQ(spy.iWidthE, w + 1);
    EXPECT_EQ(spy.iPatchE,
              reinterpret_cast<const uint32*>(local.sumImageE.pixels()) + 4 * (w + 1) + 6);
  }
  // Flat windows fail even a threshold of 0.
  SpyFeature spy;
  ASSERT_TRUE(scanner.goTo(16, 10));
  EXPECT_EQ(scanner.activity(spy, 0.0f), -1.0f);
  local.scanRegion(ets_IntRect(16, 10, 30, 20));
  EXPECT_EQ(local.activity(spy, 0.0f), -1.0f);
  EXPECT_EQ(spy.callsE, 0);
}

TEST_F(VpfSatScannerTest, RecordsAndWork) {
  vpf_SatScanner scanner;
  scanner.minScaleE = 1.5f;
  scanner.borderWidthE = 6;
  scanner.borderHeightE = 8;
  EXPECT_EQ(ebs_record(esm_IO_ASCII, scanner),
            "vpf_SatScanner 1.00\npatch width =   24\npatch height =  24\nmin scale =     1.5\n"
            "max scale =     6\nscale step =    1.1\nborder width =  6\nborder height = 8\n");
  vpf_LocalScanner local;
  local.patchWidthE = 16;
  EXPECT_EQ(ebs_record(esm_IO_ASCII, local),
            "vpf_LocalScanner 1.00\npatch width =   16\npatch height =  24\n");
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vpf_SatScanner readScanner;
    ebs_readRecord(type, ebs_record(type, scanner), readScanner);
    EXPECT_EQ(ebs_record(type, readScanner), ebs_record(type, scanner));
    vpf_LocalScanner readLocal;
    ebs_readRecord(type, ebs_record(type, local), readLocal);
    EXPECT_EQ(ebs_record(type, readLocal), ebs_record(type, local));
  }
  std::mt19937 rng(1);
  scanner.assign(byteImage(vpf_randomImage(80, 60, rng), 80, 60), ets_IntRect());
  const vpf_SatScanner copy(scanner);
  EXPECT_EQ(copy.workWidthE, 0);
  EXPECT_EQ(copy.borderWidthE, 6);
  scanner.releaseWork();
  EXPECT_EQ(scanner.workImageE.widthE, 0);
  EXPECT_EQ(scanner.sumImageE.widthE, 0);
  EXPECT_EQ(scanner.imageE.widthE, 0);
  EXPECT_EQ(scanner.minScaleE, 1.5f);
}

}  // namespace
