// The face image quality filter: the band map and its boundaries, the
// histogram bits without level 255, the saturation rule, the sharpness
// against a plain double DFT written here, faces cut by the image border,
// and the record.

#include "vision/vfr/vfr_quality_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/epi/epi_common_dcr.h"
#include "vision/ets/ets_shapes.h"
#include "vision/vfr/vfr_library.h"

namespace {

struct Point {
  float x, y;
};

egp_SpatialGraph graphOf(const std::vector<Point>& pointsA) {
  egp_SpatialGraph graph;
  int32 id = 0;
  for (const Point& p : pointsA) {
    auto& node = dynamic_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = id++;
    node.bf.bitsE = 0x80000000u;
    node.pos = ets_Float3DVec(p.x, p.y, 0);
  }
  return graph;
}

// A square around the whole n x n image, so that every pixel is inside the
// face and the work patch (reference = face, scale 1) is the image itself.
egp_SpatialGraph frameGraph(int32 nA) {
  const float lo = -0.5f;
  const float hi = static_cast<float>(nA) - 0.5f;
  return graphOf({{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}});
}

eim_ByteImage imageOf(int32 widthA, int32 heightA, const std::function<uint8(int32, int32)>& fA) {
  eim_ByteImage image(widthA, heightA, true);
  for (int32 y = 0; y < heightA; ++y)
    for (int32 x = 0; x < widthA; ++x) image.pixel(x, y) = fA(x, y);
  return image;
}

class VfrQualityFilterTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { vfr_init(); }

  // The filter with refA as reference graph, scale 1 and work width wA.
  void configure(const egp_SpatialGraph& refA, int32 wA) {
    filter.refGraphE = refA;
    filter.scaleFactorE = 1.0f;
    filter.workWidthE = wA;
  }

  std::string run(const eim_ByteImage& imageA, const egp_SpatialGraph& faceA) {
    carrier = epi_CommonDCR();
    carrier.put(epi_MAIN_BYTE_IMAGE, imageA);
    carrier.put(epi_MAIN_SPATIAL_GRAPH, faceA);
    if (hasBox) carrier.put(epi_TOOLKIT_BOUNDING_BOX, box);
    carrier.setApproved(true);
    return ebs_errorText([&] { filter.in(carrier); });
  }

  vfr_QualityFilter filter;
  epi_CommonDCR carrier;
  bool hasBox = false;
  ets_FloatRect box;
};

TEST_F(VfrQualityFilterTest, BandMapPutsRingBoundariesIntoBandTwo) {
  struct Row {
    int32 x, y, band;
  };
  // Width 128, bands 0 / 20 / 60, centre (64, 64).
  const std::vector<Row> rows = {
      {64, 64, 2},                                           // r = 0 lies on the low boundary
      {65, 64, 0}, {70, 64, 0}, {83, 64, 0},  {84, 64, 2},   // r = 20
      {85, 64, 1}, {94, 64, 1}, {64, 123, 1}, {64, 124, 2},  // r = 60
      {0, 0, 2},   {76, 80, 2},  // r = 20 again, along a diagonal (12, 16)
  };
  const eim_ByteImage& map = filter.bandMap();
  ASSERT_EQ(map.width(), 128);
  ASSERT_EQ(map.height(), 128);
  for (const Row& row : rows) {
    EXPECT_EQ(map.pixel(row.x, row.y), row.band) << row.x << ", " << row.y;
  }

  // A changed width is never served from the old map.
  filter.workWidthE = 16;
  filter.middleFrequencyBandE = 2;
  filter.highFrequencyBandE = 5;
  EXPECT_EQ(filter.bandMap().width(), 16);
  EXPECT_EQ(filter.bandMap().pixel(9, 8), 0);
  EXPECT_EQ(filter.bandMap().pixel(11, 8), 1);
}

TEST_F(VfrQualityFilterTest, HistogramBitsCountLevelsBelow255OnlyAndContrastBitsTheRange) {
  struct Row {
    const char* name;
    // Pixels of the 20 x 20 image by index.
    std::function<uint8(int32)> level;
    int32 histogramBits, contrastBits, minimum, maximum;
  };
  const std::vector<Row> rows = {
      // 400 pixels at 255: no counted level.
      {"all 255", [](int32) { return uint8(255); }, 0, 0, 255, 255},
      // 300 at 255 and 100 at 7: one level.
      {"255 and 7", [](int32 i) { return uint8(i < 300 ? 255 : 7); }, 1, 8, 7, 255},
      // Levels 0 .. 3 (100 each): four levels, range 3.
      {"four levels", [](int32 i) { return uint8(i % 4); }, 3, 2, 0, 3},
      // 40 levels of 10 pixels each: none occurs more than 10 times.
      {"ten each", [](int32 i) { return uint8(100 + i % 40); }, 0, 6, 100, 139},
      // 36 levels of 11 pixels (and 4 more at 200): 36 levels.
      {"eleven each", [](int32 i) { return uint8(i < 396 ? 100 + i % 36 : 200); }, 6, 7, 100, 200},
  };
  configure(frameGraph(20), 32);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const eim_ByteImage image =
        imageOf(20, 20, [&](int32 x, int32 y) { return row.level(y * 20 + x); });
    ASSERT_EQ(run(image, frameGraph(20)), "");
    EXPECT_EQ(filter.histogramBitsE, row.histogramBits);
    EXPECT_EQ(filter.contrastBitsE, row.contrastBits);
    EXPECT_EQ(filter.minIntensityE, row.minimum);
    EXPECT_EQ(filter.maxIntensityE, row.maximum);
  }
}

TEST_F(VfrQualityFilterTest, SaturationNeedsMoreThanTheAreaThresholdAboveTheIntensityThreshold) {
  struct Row {
    int32 maximum, brightPixels;
    bool saturated;
  };
  // The bright pixels run from 240 to the maximum; the rest is 100. With
  // range 10 the saturation level is maximum - 10.
  const std::vector<Row> rows = {
      {250, 25, true},  {250, 21, true}, {250, 20, false},  // the area must exceed 20
      {200, 25, false},                                     // the maximum must exceed 200
      {201, 25, true},                                      // level 191
  };
  configure(frameGraph(16), 16);
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.maximum << " / " << row.brightPixels);
    const eim_ByteImage image = imageOf(16, 16, [&](int32 x, int32 y) {
      const int32 i = y * 16 + x;
      if (i >= row.brightPixels) return uint8(100);
      if (i == 0) return uint8(row.maximum);
      return uint8(std::min(240, row.maximum));
    });
    ASSERT_EQ(run(image, frameGraph(16)), "");
    EXPECT_EQ(filter.saturatedCountE, row.brightPixels);
    EXPECT_EQ(filter.saturatedE, row.saturated);
  }
}

TEST_F(VfrQualityFilterTest, SaturatedFaceMarksLandmarksNearBrightPixels) {
  // 25 pixels of the top row at 250 on 100; (15, 15) at 245.
  const eim_ByteImage image = imageOf(32, 32, [](int32 x, int32 y) {
    if (y == 0 && x < 25) return uint8(250);
    if (x == 15 && y == 15) return uint8(245);
    return uint8(100);
  });
  egp_SpatialGraph face = frameGraph(32);
  for (const Point& p : std::vector<Point>{{3.7f, 1.9f}, {14.2f, 14.9f}, {20, 20}, {16.9f, 13}}) {
    auto& node = dynamic_cast<egp_SpatialNode&>(face.insertNode());
    node.id = face.nodeCount() - 1;
    node.pos = ets_Float3DVec(p.x, p.y, 0);
  }
  configure(face, 32);
  ASSERT_EQ(run(image, face), "");
  ASSERT_TRUE(filter.saturatedE);
  // Of the corners only the upper-left one sees row 0; (3, 1) sees row 0, (14, 14) sees (15, 15),
  // (20, 20) nothing, and (16, 13) reaches rows 12 .. 14 only.
  const std::vector<int32> expected = {0, 1, 1, 1, 0, 0, 1, 1};
  ASSERT_EQ(filter.nodeNotSaturatedE.size(), 8);
  for (int32 k = 0; k < 8; ++k) EXPECT_EQ(filter.nodeNotSaturatedE[k], expected[k]) << k;
}

// The sharpness from a plain double DFT: f = patch minus its mean, F its
// transform, the energy |F| of frequency (u, v) in the band of its radius
// from the centre, the ratio of band 1 to bands 0 and 2.
double referenceSharpness(const eim_ByteImage& patchA, int32 lowA, int32 middleA, int32 highA) {
  const int32 p = patchA.width();
  double mean = 0;
  for (int32 y = 0; y < p; ++y)
    for (int32 x = 0; x < p; ++x) mean += patchA.pixel(x, y);
  mean /= p * p;
  double energy[3] = {0, 0, 0};
  const double pi = std::acos(-1.0);
  for (int32 v = -p / 2; v < p / 2; ++v) {
    for (int32 u = -p / 2; u < p / 2; ++u) {
      double re = 0;
      double im = 0;
      for (int32 y = 0; y < p; ++y) {
        for (int32 x = 0; x < p; ++x) {
          const double a = -2 * pi * (u * x + v * y) / p;
          const double f = patchA.pixel(x, y) - mean;
          re += f * std::cos(a);
          im += f * std::sin(a);
        }
      }
      const double r = std::sqrt(static_cast<double>(u * u + v * v));
      int32 band = 2;
      if (lowA < r && r < middleA)
        band = 0;
      else if (middleA < r && r < highA)
        band = 1;
      energy[band] += std::sqrt(re * re + im * im);
    }
  }
  return energy[1] / (energy[0] + energy[2]);
}

TEST_F(VfrQualityFilterTest, SharpnessMatchesAPlainDftOfThePatch) {
  uint32 seed = 12345;
  const auto noise = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int32>((seed >> 16) % 64);
  };
  struct Row {
    const char* name;
    std::function<uint8(int32, int32)> pixel;
  };
  const std::vector<Row> rows = {
      {"noise", [&](int32, int32) { return uint8(96 + noise()); }},
      {"stripes", [](int32 x, int32) { return uint8(x % 5 < 2 ? 60 : 180); }},
      {"ramp", [](int32 x, int32 y) { return uint8(4 * x + 2 * y); }},
      {"fine checker", [](int32 x, int32 y) { return uint8((x + y) % 2 ? 30 : 220); }},
  };
  configure(frameGraph(16), 16);
  filter.lowFrequencyBandE = 1;
  filter.middleFrequencyBandE = 3;
  filter.highFrequencyBandE = 6;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const eim_ByteImage image = imageOf(16, 16, row.pixel);
    ASSERT_EQ(run(image, frameGraph(16)), "");
    const double expected = referenceSharpness(image, 1, 3, 6);
    EXPECT_NEAR(filter.sharpnessE, expected, 1e-4 * std::max(1.0, expected));
  }
}

TEST_F(VfrQualityFilterTest, BrightnessStatisticsOverSelectedNodes) {
  // Pixel value 10 x + y; nodes 4 and 5 at (5, 5) and (10.9, 2.2).
  const eim_ByteImage image = imageOf(16, 16, [](int32 x, int32 y) { return uint8(10 * x + y); });
  egp_SpatialGraph face = frameGraph(16);
  for (const Point& p : std::vector<Point>{{5, 5}, {10.9f, 2.2f}}) {
    auto& node = dynamic_cast<egp_SpatialNode&>(face.insertNode());
    node.id = face.nodeCount() - 1;
    node.pos = ets_Float3DVec(p.x, p.y, 0);
  }
  configure(face, 16);
  struct Row {
    std::vector<int32> onOff;
    double mean;
  };
  // Windows: x 4..6, y 4..6 (mean 55); x 9..11, y 1..3 (mean 102). A
  // shorter array leaves the remaining nodes out.
  const std::vector<Row> rows = {
      {{}, 0}, {{0, 0, 0, 0, 1}, 55}, {{0, 0, 0, 0, 1, 1}, 78.5}, {{0, 0, 0, 0, 0, 1, 1, 1}, 102}};
  for (const Row& row : rows) {
    filter.featureNodeOnOffE.size(0);
    for (int32 v : row.onOff) filter.featureNodeOnOffE.append(v);
    ASSERT_EQ(run(image, face), "");
    EXPECT_NEAR(filter.meanE, row.mean, 1e-4);
  }
  // Variance of the two windows: 10 * 10 * 2/3 + 2/3 + 23.5^2, over
  // contrast bits 8 (values 0 .. 165) squared.
  filter.featureNodeOnOffE.size(0);
  for (int32 v : {0, 0, 0, 0, 1, 1}) filter.featureNodeOnOffE.append(v);
  ASSERT_EQ(run(image, face), "");
  EXPECT_EQ(filter.contrastBitsE, 8);
  const double variance = (200.0 / 3 + 2.0 / 3 + 23.5 * 23.5) / 64;
  EXPECT_NEAR(filter.varianceE, variance, 1e-3);
  EXPECT_NEAR(filter.qualityE, filter.sharpnessE * 100.0 / variance, 1e-3 * filter.qualityE);
}

TEST_F(VfrQualityFilterTest, FaceCutByTheBorderIsMeasuredInsideTheImageOnly) {
  // A 24 x 24 image whose face square reaches 10 pixels past every side;
  // the three bright top rows make the face saturated. Every node
  // window and the bounding box lie partly or wholly outside.
  const eim_ByteImage image =
      imageOf(24, 24, [](int32 x, int32 y) { return uint8(y < 3 ? 250 : 90 + (x + y) % 5); });
  const egp_SpatialGraph face = graphOf({{-10, -10}, {33, -10}, {33, 33}, {-10, 33}, {-1, 0.5f}});
  configure(graphOf({{0, 0}, {31, 0}, {31, 31}, {0, 31}, {9, 10}}), 32);
  for (int32 v : {1, 1, 1, 1, 1}) filter.featureNodeOnOffE.append(v);
  filter.outputFurtherInfoE = true;
  hasBox = true;
  box = ets_FloatRect(-10, -10, 33, 33);
  ASSERT_EQ(run(image, face), "");
  EXPECT_EQ(filter.maxIntensityE, 250);
  EXPECT_EQ(filter.minIntensityE, 90);
  EXPECT_TRUE(filter.saturatedE);
  // Only node 4's window (x 0, y 0 .. 1) touches bright pixels.
  ASSERT_EQ(filter.nodeNotSaturatedE.size(), 5);
  for (int32 k = 0; k < 4; ++k) EXPECT_EQ(filter.nodeNotSaturatedE[k], 1) << k;
  EXPECT_EQ(filter.nodeNotSaturatedE[4], 0);
  ASSERT_EQ(filter.saturationMaskE.width(), 24);
  ASSERT_EQ(filter.saturationMaskE.height(), 24);
  for (int32 y = 0; y < 24; ++y)
    for (int32 x = 0; x < 24; ++x)
      EXPECT_EQ(filter.saturationMaskE.pixel(x, y), y < 3 ? 0 : 1) << x << ", " << y;
  EXPECT_EQ(filter.fittedGraphE.nodeCount(), 5);

  // With every selected node outside the patch nothing is sampled.
  filter.featureNodeOnOffE.size(0);
  for (int32 v : {1, 1, 1, 1}) filter.featureNodeOnOffE.append(v);
  configure(graphOf({{-40, -40}, {80, -40}, {80, 80}, {-40, 80}, {9, 10}}), 32);
  ASSERT_EQ(run(image, face), "");
  EXPECT_EQ(filter.meanE, 0.0f);
  EXPECT_EQ(filter.varianceE, 0.0f);
}

TEST_F(VfrQualityFilterTest, RefusesWidthsTheTransformCannotTakeAndAMissingReference) {
  const eim_ByteImage image = imageOf(16, 16, [](int32 x, int32) { return uint8(x); });
  EXPECT_EQ(run(image, frameGraph(16)),
            "ert_Error const epi_Module& epi_Module::in( const epi_CommonDCR& commonDCRA ) const: "
            "In module 'vfr_QualityFilter':\n-> ert_Error void vfr_QualityFilter::inProcess() "
            "const:\nno reference graph");
  for (int32 w : {0, 4, 24, 8192}) {
    configure(frameGraph(16), w);
    EXPECT_NE(
        run(image, frameGraph(16))
            .find("work width " + std::to_string(w) + " is not a power of two from 8 to 4096"),
        std::string::npos);
  }
}

TEST_F(VfrQualityFilterTest, RecordRoundTripAndCopy) {
  configure(graphOf({{1, 2}, {3, 4.5f}, {6, 1}}), 64);
  filter.lowFrequencyBandE = 2;
  filter.middleFrequencyBandE = 9;
  filter.highFrequencyBandE = 30;
  filter.saturationRangeE = 7;
  for (int32 v : {1, 0, 1}) filter.featureNodeOnOffE.append(v);
  filter.outputFurtherInfoE = true;
  filter.saturationIntensityThresholdE = 180;
  filter.saturationAreaThresholdE = 12;
  ebs_expectRecordRoundTrip(filter);
  ebs_expectRecordRoundTrip(vfr_QualityFilter());

  const std::string ascii = ebs_record(esm_IO_ASCII, filter);
  EXPECT_NE(ascii.find("\n1.00\nref graph =\t\t\t\t"), std::string::npos) << ascii;
  EXPECT_NE(ascii.find("\nmiddle frequency band =\t9\n"), std::string::npos) << ascii;
  EXPECT_NE(ascii.find("\nsaturation area threshold = 12\noutput further info = true\n"),
            std::string::npos)
      << ascii;

  const vfr_QualityFilter copy(filter);
  EXPECT_EQ(ebs_record(esm_IO_BINARY, copy), ebs_record(esm_IO_BINARY, filter));
}

}  // namespace
