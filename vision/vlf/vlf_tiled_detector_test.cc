// The tiled detector with the test tracer: the pyramid operations against
// their closed forms, quadrants from roll ranges, the tile grid handed to
// the scan tracer, detections and their activity, the fallback detection,
// exclusions and regions, globalDev, and the records of versions 100-102.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/vde/testing/vde_scripted_module.h"
#include "vision/vde/testing/vde_scripted_parts.h"
#include "vision/vision_libraries.h"
#include "vision/vlf/vlf_test_tracer.h"
#include "vision/vlf/vlf_tiled_detector.h"

namespace {

using testing::HasSubstr;

class VlfTiledDetectorTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

eim_ByteImage randomImage(int32 widthA, int32 heightA, uint32 seedA) {
  std::mt19937 rng(seedA);
  eim_ByteImage image(widthA, heightA, false);
  for (int32 y = 0; y < heightA; ++y) {
    for (int32 x = 0; x < widthA; ++x) image.pixel(x, y) = static_cast<uint8>(rng() & 0xFF);
  }
  return image;
}

TEST_F(VlfTiledDetectorTest, ResamplingMatchesItsClosedForm) {
  const eim_ByteImage src = randomImage(37, 23, 3);
  for (const float factor : {1.0f, 1.4142135f, 2.3f, 3.5f, 0.75f}) {
    eim_ByteImage out;
    vlf_tiledResample(src, factor, out);
    const double step = std::floor(static_cast<double>(factor) * 65536.0);
    ASSERT_EQ(out.width(), static_cast<int32>(std::floor(37 * 65536.0 / step))) << factor;
    ASSERT_EQ(out.height(), static_cast<int32>(std::floor(23 * 65536.0 / step))) << factor;
    for (int32 r = 0; r < out.height(); ++r) {
      const double pos = r * step;
      const int32 y0 = std::min(static_cast<int32>(pos / 65536.0), 22);
      const int32 y1 = std::min(y0 + 1, 22);
      const double fy = pos - std::floor(pos / 65536.0) * 65536.0;
      for (int32 c = 0; c < out.width(); ++c) {
        const double posX = c * step;
        const int32 x0 = static_cast<int32>(posX / 65536.0);
        const double fx = posX - x0 * 65536.0;
        auto column = [&](int32 xA) {
          const int32 x = std::min(xA, 36);
          return std::floor((src.pixel(x, y0) * (65536.0 - fy) + src.pixel(x, y1) * fy) / 1024.0);
        };
        const double expected =
            std::floor((column(x0) * (65536.0 - fx) + column(x0 + 1) * fx) / 4194304.0);
        ASSERT_EQ(out.pixel(c, r), expected) << factor << " " << c << " " << r;
      }
    }
  }
  // Factor 1 reproduces the image.
  eim_ByteImage same;
  vlf_tiledResample(src, 1.0f, same);
  EXPECT_TRUE(same == src);
}

TEST_F(VlfTiledDetectorTest, HalvingAndTurning) {
  const eim_ByteImage src = randomImage(9, 6, 4);
  eim_ByteImage half(src);
  vlf_tiledHalve(half);
  ASSERT_EQ(half.width(), 4);
  ASSERT_EQ(half.height(), 3);
  for (int32 y = 0; y < 3; ++y) {
    for (int32 x = 0; x < 4; ++x) {
      const int32 sum = src.pixel(2 * x, 2 * y) + src.pixel(2 * x + 1, 2 * y) +
                        src.pixel(2 * x, 2 * y + 1) + src.pixel(2 * x + 1, 2 * y + 1);
      EXPECT_EQ(half.pixel(x, y), static_cast<int32>(std::floor(sum / 4.0 + 0.5))) << x << y;
    }
  }
  eim_ByteImage q1, q2, q3, back;
  vlf_tiledTurn(src, 1, q1);
  vlf_tiledTurn(src, 2, q2);
  vlf_tiledTurn(src, 3, q3);
  ASSERT_EQ(q1.width(), 6);
  ASSERT_EQ(q1.height(), 9);
  // The corner pixel (0, 0) of the source lands in the three corners.
  EXPECT_EQ(q1.pixel(5, 0), src.pixel(0, 0));
  EXPECT_EQ(q2.pixel(8, 5), src.pixel(0, 0));
  EXPECT_EQ(q3.pixel(0, 8), src.pixel(0, 0));
  vlf_tiledTurn(q1, 3, back);
  EXPECT_TRUE(back == src);
  vlf_tiledTurn(q1, 1, back);
  EXPECT_TRUE(back == q2);
}

TEST_F(VlfTiledDetectorTest, QuadrantsFromRollRanges) {
  struct Case {
    float start, range;
    std::vector<bool> quadrants;
  };
  const Case cases[] = {
      {0, 30, {true, false, false, false}},
      {-100, 200, {true, true, false, true}},
      {0, 0, {true, false, false, false}},
      {170, 20, {false, false, true, false}},
      {-180, 360, {true, true, true, true}},
      // 4 steps in quadrant 0 and 10 in quadrant 3: the larger wins.
      {40, 20, {false, false, false, true}},
      // 7 steps each: the tie goes to the lower index.
      {35, 20, {true, false, false, false}},
  };
  for (const Case& c : cases) {
    vlf_TiledDetector detector;
    EXPECT_TRUE(detector.setRollRange(c.start, c.range));
    ASSERT_EQ(detector.quadrantsE.size(), 4);
    for (int32 q = 0; q < 4; ++q) {
      EXPECT_EQ(detector.quadrantsE[q], c.quadrants[static_cast<size_t>(q)])
          << c.start << " " << c.range << " q" << q;
    }
  }
}

// A bright 5 x 5 square centred at (cxA, cyA) on a dark ground.
eim_ByteImage plantedImage(int32 widthA, int32 heightA, int32 cxA, int32 cyA) {
  eim_ByteImage image(widthA, heightA, false);
  image.fill(10);
  for (int32 y = cyA - 2; y <= cyA + 2; ++y) {
    for (int32 x = cxA - 2; x <= cxA + 2; ++x) image.pixel(x, y) = 240;
  }
  return image;
}

// A detector scanning only scale 1 with 16 x 16 tiles; the tracers are
// test tracers with a reference distance of 20.
struct Fixture {
  Fixture() {
    auto* scanTracer = new vlf_TestTracer;
    scanTracer->specsE.refDistanceE.valueE = 20;
    scanTracer->unref();
    detector.scanTracerE.objectPtr = ebs_ObjectPtr(scanTracer);
    auto* localTracer = new vlf_TestTracer;
    localTracer->unref();
    detector.localTracerE.objectPtr = ebs_ObjectPtr(localTracer);
    detector.minDistanceE = 20;
    detector.maxDistanceE = 20;
    detector.tileSizeE = vlf_PatchSize(16, 16);
    detector.minImageSizeE = vlf_PatchSize(1, 1);
    detector.localLoggerE.collectDistanceE = 2;
  }
  vlf_TestTracer& scan() { return vlf_testTracerOf(detector.scanTracerE); }
  vlf_TestTracer& local() { return vlf_testTracerOf(detector.localTracerE); }
  vlf_TiledDetector detector;
};

TEST_F(VlfTiledDetectorTest, StartPointsMeetAtThePlantedFace) {
  Fixture f;
  const eim_ByteImage image = plantedImage(70, 50, 30, 20);
  vde_DetInfoArr infos;
  ASSERT_EQ(f.detector.process(image, ets_IntRect(), infos), 1);
  // One level; 5 x 4 start points, all led to the target, each of weight
  // (confidence - stage) x 2^3 = 4: c = log2(80).
  ASSERT_EQ(f.scan().tilingsE.size(), 1u);
  const vlf_TestTiling& t = f.scan().tilingsE[0];
  EXPECT_EQ(t.width, 70);
  EXPECT_EQ(t.height, 50);
  EXPECT_EQ(t.x0, 3 - 16);
  EXPECT_EQ(t.y0, 1 - 16);
  EXPECT_EQ(t.xStep, 16);
  EXPECT_EQ(t.yStep, 16);
  EXPECT_EQ(t.xSteps, 5);
  EXPECT_EQ(t.ySteps, 4);
  EXPECT_EQ(f.scan().evaluationsE, 20);
  EXPECT_EQ(f.local().evaluationsE, 1);
  const double c = std::log2(80.0);
  EXPECT_NEAR(infos[0].act, c / (c + 1), 1e-5);
  EXPECT_NEAR(infos[0].uls.x, 30 - 14, 1e-4);
  EXPECT_NEAR(infos[0].uls.y, 20 - 14, 1e-4);
  EXPECT_NEAR(infos[0].uls.z, 1, 1e-6);
  EXPECT_NEAR(infos[0].roll, 0, 1e-3);
  EXPECT_EQ(infos[0].hit, 1);

  // Without stages a hit weighs its margin alone.
  f.scan().stagesE = 0;
  f.scan().marginE = 0.5f;
  ASSERT_EQ(f.detector.process(image, ets_IntRect(), infos), 1);
  // Weight 20 x 0.5 x 2^0 = 10 gives c = log2(10).
  EXPECT_NEAR(infos[0].act, std::log2(10.0) / (std::log2(10.0) + 1), 1e-5);
}

// The sensitivity operator's offset is subtracted from c; a cluster whose
// c falls below 0 is dropped and the fallback detection remains.
TEST_F(VlfTiledDetectorTest, SensitivityOffsetDropsWeakClusters) {
  esa_init();
  const eim_ByteImage image = plantedImage(70, 50, 30, 20);
  const double c = std::log2(80.0);
  struct Case {
    float offset;
    bool found;
  };
  for (const Case& k : {Case{1, true}, Case{static_cast<float>(c) + 0.01f, false}}) {
    Fixture f;
    f.detector.sensitivityE = 2;
    // The offset is 0.5 x sensitivity + (offset - 1).
    f.detector.sensSclOpE = esa_LinearScalarOperator(0.5f, k.offset - 1);
    vde_DetInfoArr infos;
    ASSERT_EQ(f.detector.process(image, ets_IntRect(), infos), 1);
    if (k.found) {
      EXPECT_NEAR(infos[0].act, (c - 1) / c, 1e-5);
    } else {
      EXPECT_EQ(infos[0].act, -1.0f);
    }
  }
  // An operator reference holding another class is refused.
  Fixture g;
  g.detector.sensSclOpE = vlf_Hit();
  vde_DetInfoArr infos;
  EXPECT_NE(ebs_errorText([&] { g.detector.process(image, ets_IntRect(), infos); }), "");
}

// Turned quadrants find the same face; positions map back to the upright
// level and the roll carries the quadrant angle.
TEST_F(VlfTiledDetectorTest, QuadrantsMapBackAndReportTheirRoll) {
  struct Case {
    int32 quadrant;
    float roll;
  };
  for (const Case& c : {Case{1, -90}, Case{2, 180}, Case{3, 90}}) {
    Fixture f;
    f.detector.quadrantsE.size(4);
    for (int32 q = 0; q < 4; ++q) f.detector.quadrantsE[q] = q == c.quadrant;
    const eim_ByteImage image = plantedImage(64, 48, 30, 20);
    vde_DetInfoArr infos;
    ASSERT_EQ(f.detector.process(image, ets_IntRect(), infos), 1) << c.quadrant;
    ASSERT_GT(infos[0].act, 0);
    // Within one pixel: the turn and the mapping back differ by a pixel row.
    EXPECT_NEAR(infos[0].uls.x + 14, 30, 1.01) << c.quadrant;
    EXPECT_NEAR(infos[0].uls.y + 14, 20, 1.01) << c.quadrant;
    EXPECT_NEAR(std::fabs(infos[0].roll), std::fabs(c.roll), 1e-2) << c.quadrant;
    if (c.quadrant != 2) {
      EXPECT_NEAR(infos[0].roll, c.roll, 1e-2);
    }
  }
}

TEST_F(VlfTiledDetectorTest, LevelsPhasesAndTheirTiling) {
  Fixture f;
  // Scales 1 to 2 at two scales per octave: levels 0 and 2 in phase 0
  // (the second by halving), level 1 in phase 1 (resampled by sqrt 2).
  f.detector.maxDistanceE = 40;
  const eim_ByteImage image = plantedImage(100, 80, 50, 40);
  vde_DetInfoArr infos;
  f.detector.process(image, ets_IntRect(), infos);
  const std::vector<vlf_TestTiling>& t = f.scan().tilingsE;
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].width, 100);
  EXPECT_EQ(t[1].width, 50);
  EXPECT_EQ(t[1].height, 40);
  const uint32 step = static_cast<uint32>(1.4142135f * 65536.0f);
  EXPECT_EQ(t[2].width, static_cast<int32>((100u << 16) / step));
  EXPECT_EQ(t[2].height, static_cast<int32>((80u << 16) / step));
  // Level 2 of 50 x 40: 3 x 2 tiles centred.
  EXPECT_EQ(t[1].x0, ((50 - 48) >> 1) - 16);
  EXPECT_EQ(t[1].y0, ((40 - 32) >> 1) - 16);
  EXPECT_EQ(t[1].xSteps, 4);
  EXPECT_EQ(t[1].ySteps, 3);
  // The three levels agree on one face of scale 1 to 2.
  ASSERT_GE(infos.size(), 1);
  EXPECT_GT(infos[0].act, 0);

  // A zero tile size traces one point per level, at the centre.
  Fixture g;
  g.detector.tileSizeE = vlf_PatchSize(0, 0);
  g.scan().thresholdE = 255;
  g.detector.process(image, ets_IntRect(), infos);
  ASSERT_EQ(g.scan().tilingsE.size(), 1u);
  EXPECT_EQ(g.scan().evaluationsE, 1);
  EXPECT_EQ(g.scan().tilingsE[0].xSteps, 1);
  // Nothing found: the fallback at the centre point, minus a zero tile.
  ASSERT_EQ(infos.size(), 1);
  EXPECT_EQ(infos[0].act, -1.0f);
  EXPECT_FLOAT_EQ(infos[0].uls.x, 50);
  EXPECT_FLOAT_EQ(infos[0].uls.y, 40);
}

TEST_F(VlfTiledDetectorTest, FallbackDetections) {
  // No target: the first start point is the strongest (confidence 0.5
  // each, the first one kept); its position is not mapped back.
  Fixture f;
  eim_ByteImage dark(70, 50, false);
  dark.fill(0);
  vde_DetInfoArr infos;
  ASSERT_EQ(f.detector.process(dark, ets_IntRect(), infos), 1);
  EXPECT_EQ(infos[0].act, -1.0f);
  EXPECT_FLOAT_EQ(infos[0].uls.x, 3 - 16);
  EXPECT_FLOAT_EQ(infos[0].uls.y, 1 - 16);
  EXPECT_FLOAT_EQ(infos[0].uls.z, 1);
  EXPECT_EQ(infos[0].roll, 0);

  // No quadrant scanned: the initial best point at the image centre.
  Fixture g;
  g.detector.quadrantsE.size(4);
  for (int32 q = 0; q < 4; ++q) g.detector.quadrantsE[q] = false;
  ASSERT_EQ(g.detector.process(plantedImage(70, 50, 30, 20), ets_IntRect(), infos), 1);
  EXPECT_EQ(g.scan().evaluationsE, 0);
  EXPECT_FLOAT_EQ(infos[0].uls.x, 35 - 16);
  EXPECT_FLOAT_EQ(infos[0].uls.y, 25 - 16);
  EXPECT_EQ(infos[0].act, -1.0f);
}

TEST_F(VlfTiledDetectorTest, ExclusionsAndRegions) {
  Fixture f;
  // Only ets_IntRect objects are taken.
  EXPECT_FALSE(f.detector.appendObject(ets_FloatRect(0, 0, 10, 10)));
  EXPECT_FALSE(f.detector.appendObject(vlf_Hit()));
  EXPECT_TRUE(f.detector.excludedRegionsE.empty());
  // Columns 0..16 of rows 0..17 cover start points (3, 1) and (3, 17).
  EXPECT_TRUE(f.detector.appendObject(ets_IntRect(0, 0, 16, 18)));
  vde_DetInfoArr infos;
  const eim_ByteImage image = plantedImage(70, 50, 30, 20);
  f.detector.process(image, ets_IntRect(), infos);
  EXPECT_EQ(f.scan().evaluationsE, 18);
  EXPECT_TRUE(f.detector.clearObjects());
  f.detector.process(image, ets_IntRect(), infos);
  EXPECT_EQ(f.scan().evaluationsE, 18 + 20);

  // A region partly outside: the inside part is scanned and detections
  // carry its corner.
  Fixture g;
  g.detector.process(image, ets_IntRect(10, 5, 200, 200), infos);
  ASSERT_EQ(g.scan().tilingsE.size(), 1u);
  EXPECT_EQ(g.scan().tilingsE[0].width, 60);
  EXPECT_EQ(g.scan().tilingsE[0].height, 45);
  ASSERT_GT(infos[0].act, 0);
  EXPECT_NEAR(infos[0].uls.x, 30 - 14, 1e-4);
  EXPECT_NEAR(infos[0].uls.y, 20 - 14, 1e-4);

  // Images too wide for the 16.16 packing are refused.
  eim_ByteImage wide(65536, 1, false);
  EXPECT_THAT(ebs_errorText([&] { g.detector.process(wide, ets_IntRect(), infos); }),
              HasSubstr("65536"));
}

TEST_F(VlfTiledDetectorTest, GlobalDevAgainstItsFormula) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> value(-3, 3);
  for (int trial = 0; trial < 20; ++trial) {
    ets_FloatVec a, b;
    a.size(10);
    b.size(10);
    for (int32 i = 0; i < 10; ++i) {
      a[i] = value(rng);
      b[i] = value(rng);
    }
    const double dx = static_cast<double>(a[0]) - b[0], dy = static_cast<double>(a[1]) - b[1];
    const double ds = static_cast<double>(a[9]) * (static_cast<double>(a[2]) - b[2]);
    const double expected =
        (dx * dx + dy * dy) * std::pow(2.0, -(static_cast<double>(a[2]) + b[2])) + ds * ds;
    EXPECT_NEAR(vlf_TiledDetector::globalDev(vlf_Hit(a, 1), vlf_Hit(b, 1)), expected,
                1e-5 * (1 + expected));
  }
  ets_FloatVec shortVec;
  shortVec.size(9);
  ets_FloatVec full;
  full.size(10);
  EXPECT_THAT(
      ebs_errorText([&] { vlf_TiledDetector::globalDev(vlf_Hit(full, 1), vlf_Hit(shortVec, 1)); }),
      HasSubstr("incorrect vector size"));
}

TEST_F(VlfTiledDetectorTest, SettersAndGraphPlacement) {
  Fixture f;
  EXPECT_TRUE(f.detector.setDistanceRange(20.05f, 19.95f));
  EXPECT_FLOAT_EQ(f.detector.minDistanceE, 20);
  EXPECT_TRUE(f.detector.setDistanceRange(30, 60));
  EXPECT_FLOAT_EQ(f.detector.maxDistanceE, 60);
  {
    // The 0.1 tolerance is compared in double: the float 0.1f lies above it.
    vlf_TiledDetector t;
    t.minDistanceE = 0;
    t.maxDistanceE = 0;
    EXPECT_TRUE(t.setDistanceRange(0.1f, 0));
    EXPECT_EQ(t.minDistanceE, 0.1f);
  }
  EXPECT_TRUE(f.detector.setSensitivity(0.5f));
  EXPECT_FALSE(f.detector.setPanRange(0, 10));

  // A node in no group is placed like any other and stays in no group.
  egp_SpatialGraph ref;
  for (int32 i = 0; i < 2; ++i) {
    auto& node = static_cast<egp_SpatialNode&>(ref.insertNode());
    node.id = 7 + i;
    node.pos = ets_Float3DVec(2, -1, 0);
    if (i == 1) node.bf = 0;
  }
  f.scan().refGraphE = ref;
  vde_DetInfo info;
  info.uls = ets_Float3DVec(10, 20, 2);
  egp_SpatialGraph graph;
  EXPECT_TRUE(f.detector.createGraph(info, graph));
  for (int32 i = 0; i < 2; ++i) {
    EXPECT_NEAR(graph.node(i).pos.x, 10 + 28 + 4, 1e-4) << i;
    EXPECT_NEAR(graph.node(i).pos.y, 20 + 28 - 2, 1e-4) << i;
    EXPECT_EQ(graph.node(i).bf.bitsE, ref.node(i).bf.bitsE) << i;
  }

  // Shared data reaches both tracers.
  const vlf_Hit shared;
  f.detector.setSharedData(shared);
  f.detector.removeSharedData(shared);
  EXPECT_EQ(f.scan().attachesE, 1);
  EXPECT_EQ(f.local().attachesE, 1);
  EXPECT_EQ(f.local().detachesE, 1);
}

TEST_F(VlfTiledDetectorTest, RecordsOfVersions100To102) {
  vlf_TiledDetector detector;
  detector.minDistanceE = 12;
  detector.tileSizeE = vlf_PatchSize(8, 6);
  detector.patchWidthE = 30;
  detector.patchHeightE = 26;
  detector.minStageE = 3;
  detector.localLoggerE.collectDistanceE = 1.5f;
  const std::string ascii = ebs_record(esm_IO_ASCII, detector);
  EXPECT_THAT(ascii, HasSubstr("{\n\tmin distance =           12\n"));
  EXPECT_THAT(ascii, HasSubstr("\tlog2 scale to distance = 10\n"));
  EXPECT_THAT(ascii, HasSubstr("\tpatch height =           26\n"));
  EXPECT_THAT(ascii, HasSubstr("\tshared data =            "));
  for (const esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    vlf_TiledDetector back;
    ebs_readRecord(io, ebs_record(io, detector), back);
    EXPECT_FLOAT_EQ(back.minDistanceE, 12);
    EXPECT_EQ(back.tileSizeE.widthE, 8);
    EXPECT_EQ(back.tileSizeE.heightE, 6);
    EXPECT_EQ(back.patchWidthE, 30);
    EXPECT_EQ(back.minStageE, 3);
    EXPECT_FLOAT_EQ(back.localLoggerE.collectDistanceE, 1.5f);
  }
  // Older binary versions end earlier.
  const std::string v102 = ebs_record(esm_IO_BINARY, detector);
  const size_t versionAt = v102.find(le32(102));
  ASSERT_NE(versionAt, std::string::npos);
  const size_t sharedSize =
      ebs_written(esm_IO_BINARY, [](esm_OutStream& o) { ebs_ObjectRef().write(o); }).size();
  auto older = [&](uint32 versionA, size_t cutA) {
    std::string bytes = v102.substr(0, v102.size() - cutA);
    bytes.replace(versionAt, 4, le32(versionA));
    return bytes;
  };
  vlf_TiledDetector v100;
  v100.patchWidthE = 40;
  ebs_readRecord(esm_IO_BINARY, older(100, sharedSize + 8), v100);
  EXPECT_EQ(v100.patchWidthE, 40);
  EXPECT_EQ(v100.minStageE, 3);
  vlf_TiledDetector v101;
  ebs_readRecord(esm_IO_BINARY, older(101, sharedSize), v101);
  EXPECT_EQ(v101.patchWidthE, 30);
  EXPECT_EQ(v101.patchHeightE, 26);
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, older(103, 0), v101); }), "");
  // Ascii keys in any order, any subset.
  vlf_TiledDetector partial;
  ebs_readRecord(esm_IO_ASCII, "vlf_TiledDetector 1.02\n{\n patch width = 50\n min stage = 2\n}\n",
                 partial);
  EXPECT_EQ(partial.patchWidthE, 50);
  EXPECT_EQ(partial.minStageE, 2);
  EXPECT_FLOAT_EQ(partial.minDistanceE, 10);
  EXPECT_THAT(ebs_errorText([&] {
                ebs_readRecord(esm_IO_ASCII, "vlf_TiledDetector 1.02\n{\n patch = 5\n}\n", partial);
              }),
              HasSubstr("'}' expected"));
}

}  // namespace
