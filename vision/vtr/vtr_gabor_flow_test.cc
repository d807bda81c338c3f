// Gabor flow: a face graph followed over a translated texture, the still
// frame, the found-point rules, the image checks and the records.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_float_image.h"
#include "vision/eim/eim_segm_lc_byte_image.h"
#include "vision/vde/vde_pose.h"
#include "vision/vtr/vtr_gabor_flow.h"
#include "vision/vtr/vtr_library.h"

namespace {

constexpr double pi = 3.14159265358979323846;

class VtrGaborFlowTest : public testing::Test {
 protected:
  void SetUp() override { vtr_init(); }
};

// A smooth aperiodic texture moved by (dxA, dyA).
eim_ByteImage texture(int32 sizeA, double dxA, double dyA) {
  eim_ByteImage image(sizeA, sizeA, false);
  for (int32 y = 0; y < sizeA; ++y) {
    for (int32 x = 0; x < sizeA; ++x) {
      const double u = x - dxA, v = y - dyA;
      const double value = 128 + 30 * std::cos(0.55 * u + 0.31 * v + 0.3) +
                           25 * std::cos(0.23 * u - 0.71 * v) +
                           25 * std::sin(-0.47 * u + 0.61 * v + 1.1) +
                           20 * std::cos(0.93 * u + 0.37 * v) + 15 * std::cos(0.17 * u + 0.12 * v);
      image.pixel(x, y) = static_cast<uint8>(std::lround(value));
    }
  }
  return image;
}

egp_SpatialGraph triangle(float xA, float yA) {
  egp_SpatialGraph graph;
  const float pos[][2] = {{0, 0}, {30, 0}, {15, 30}};
  for (int32 i = 0; i < 3; ++i) {
    auto& node = static_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = i;
    node.pos = ets_Float3DVec(xA + pos[i][0], yA + pos[i][1], 0);
  }
  return graph;
}

vtr_GaborFlow flow() {
  vtr_GaborFlow gabor;
  gabor.gaborParamE.init(3, 8, pi / 2, 1 / std::sqrt(2.0), 2 * pi, 2.0);
  gabor.refGraphE = triangle(0, 0);
  gabor.refDistanceE.set(0, 1, 30.0f);
  gabor.workWidthE = 64;
  gabor.initClusterE.grid(4, 4, 20, 20, 8);
  gabor.dispIterationsE = 3;
  gabor.simThrE = 0.5f;
  gabor.confOffsetE = 0.25f;
  return gabor;
}

void expectNear(const egp_SpatialGraph& graphA, const egp_SpatialGraph& expectedA, float tolA) {
  ASSERT_EQ(graphA.nodeCount(), expectedA.nodeCount());
  for (int32 i = 0; i < graphA.nodeCount(); ++i) {
    EXPECT_NEAR(graphA.node(i).pos.x, expectedA.node(i).pos.x, tolA) << i;
    EXPECT_NEAR(graphA.node(i).pos.y, expectedA.node(i).pos.y, tolA) << i;
  }
}

TEST_F(VtrGaborFlowTest, FollowsATranslatedTextureWithinAPixel) {
  const vtr_GaborFlow gabor = flow();
  const egp_SpatialGraph start = triangle(70, 60);
  gabor.init(texture(200, 0, 0), start);
  egp_SpatialGraph out;
  // The same frame again: nothing moves.
  const float still = gabor.process(texture(200, 0, 0), out);
  expectNear(out, start, 0.05f);
  EXPECT_GT(still, 1.2f);

  double dx = 0, dy = 0;
  for (int32 frame = 1; frame <= 4; ++frame) {
    dx += 1.0;
    dy -= 0.5;
    const float conf = gabor.process(texture(200, dx, dy), out);
    SCOPED_TRACE(frame);
    expectNear(out, triangle(70 + static_cast<float>(dx), 60 + static_cast<float>(dy)), 1.0f);
    EXPECT_GT(conf, 1.0f);
    EXPECT_GE(gabor.fromE.size(), 3);
  }
}

// A node in no group is a node like any other: the model is turned, sized
// and centred over all its nodes, and the followed graph moves every node
// and its principal matrix; the results are those of graphs whose nodes are
// all in a group.
TEST_F(VtrGaborFlowTest, ANodeInNoGroupIsTurnedCentredAndFollowedLikeAnyOther) {
  const auto inGroup = [](egp_SpatialGraph graphA, uint32 bitsA) {
    for (int32 i = 0; i < graphA.nodeCount(); ++i) graphA.node(i).bf = ebs_BitField(1u);
    graphA.node(2).bf = ebs_BitField(bitsA);
    return graphA;
  };
  // A face turned by a tilt and a pan: the model turned the same way fits it
  // exactly, over any two or three of its nodes.
  const ets_Float3DMat turn = vde_poseMat({10, 15, 0}, vde_EULER_CONVENTION_1);
  egp_SpatialGraph start = triangle(0, 0);
  const ets_Float3DVec c = start.center(0xFFFFFFFFu);
  for (int32 i = 0; i < 3; ++i) {
    const ets_Float3DVec p = turn.map(start.node(i).pos - c) + c;
    start.node(i).pos = ets_Float3DVec(p.x + 70, p.y + 60, 0);
  }
  start.principalMat = turn;
  vtr_GaborFlow grouped = flow(), ungrouped = flow();
  grouped.refGraphE = inGroup(triangle(0, 0), 1u);
  ungrouped.refGraphE = inGroup(triangle(0, 0), 0u);
  grouped.init(texture(200, 0, 0), start);
  ungrouped.init(texture(200, 0, 0), start);
  for (int32 i = 0; i < 4; ++i)
    EXPECT_NEAR(ungrouped.initAltE.mat.arrE[i], grouped.initAltE.mat.arrE[i], 1e-4) << i;
  EXPECT_NEAR(ungrouped.initAltE.vec.x, grouped.initAltE.vec.x, 1e-3);
  EXPECT_NEAR(ungrouped.initAltE.vec.y, grouped.initAltE.vec.y, 1e-3);

  // The followed graph: its node in no group moves with the others.
  grouped = flow();
  ungrouped = flow();
  grouped.init(texture(200, 0, 0), inGroup(start, 1u));
  ungrouped.init(texture(200, 0, 0), inGroup(start, 0u));
  egp_SpatialGraph out, expected;
  grouped.process(texture(200, 2, -1), expected);
  ungrouped.process(texture(200, 2, -1), out);
  expectNear(out, expected, 1e-3f);
  EXPECT_NEAR(out.node(2).pos.x, start.node(2).pos.x + 2, 0.5f);
  for (int32 i = 0; i < 9; ++i)
    EXPECT_NEAR(out.principalMat.arrE[i], expected.principalMat.arrE[i], 1e-5) << i;
}

TEST_F(VtrGaborFlowTest, WithoutIterationsNoPointIsFoundAndTheWindowStays) {
  vtr_GaborFlow gabor = flow();
  gabor.dispIterationsE = 0;
  const egp_SpatialGraph start = triangle(70, 60);
  gabor.init(texture(200, 0, 0), start);
  egp_SpatialGraph out;
  gabor.process(texture(200, 3, 0), out);
  EXPECT_EQ(gabor.fromE.size(), 0);
  expectNear(out, start, 1e-3f);

  // Without a step the similarity is 0, which a threshold of 0 accepts:
  // every point is found where it was.
  gabor.simThrE = 0.0f;
  gabor.init(texture(200, 0, 0), start);
  gabor.process(texture(200, 3, 0), out);
  ASSERT_EQ(gabor.fromE.size(), gabor.initClusterE.size());
  for (int32 i = 0; i < gabor.fromE.size(); ++i) {
    EXPECT_EQ(gabor.toE[i].x, gabor.fromE[i].x) << i;
    EXPECT_EQ(gabor.toE[i].y, gabor.fromE[i].y) << i;
  }
  expectNear(out, start, 1e-3f);
}

TEST_F(VtrGaborFlowTest, ImageChecksAndDecidedErrors) {
  const vtr_GaborFlow gabor = flow();
  eim_FloatImage floats;
  floats.size(32, 32);
  EXPECT_EQ(ebs_errorText([&] { gabor.init(floats, triangle(0, 0)); }),
            "ert_Error void vtr_GaborFlow::init( const eim_Image& imageA, const "
            "egp_SpatialGraph& inGraphA ) const:\neim_ByteImage or eim_SegmLCByteImage required");
  egp_SpatialGraph out;
  EXPECT_EQ(ebs_errorText([&] { gabor.process(texture(200, 0, 0), out); }),
            "ert_Error float vtr_GaborFlow::process( const eim_Image& imageA, egp_SpatialGraph& "
            "outGraphA ) const:\ninit has not run");
  gabor.init(texture(200, 0, 0), triangle(70, 60));
  EXPECT_EQ(ebs_errorText([&] { gabor.process(floats, out); }),
            "ert_Error float vtr_GaborFlow::process( const eim_Image& imageA, egp_SpatialGraph& "
            "outGraphA ) const:\neim_ByteImage or eim_SegmLCByteImage required");
  // A segmented colour image is followed through its luminance.
  const eim_SegmLCByteImage colour(texture(200, 0, 0));
  gabor.init(colour, triangle(70, 60));
  gabor.process(colour, out);
  expectNear(out, triangle(70, 60), 0.05f);

  vtr_GaborFlow empty = flow();
  empty.initClusterE.size(0);
  empty.init(texture(200, 0, 0), triangle(70, 60));
  EXPECT_EQ(ebs_errorText([&] { empty.process(texture(200, 0, 0), out); }),
            "ert_Error float vtr_GaborFlow::process( const eim_Image& imageA, egp_SpatialGraph& "
            "outGraphA ) const:\ninit cluster is empty");
}

TEST_F(VtrGaborFlowTest, RecordsIncludingVersion100) {
  vtr_GaborFlow gabor = flow();
  gabor.trackTypeE = ets_RIGID;
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytes = ebs_record(type, gabor);
    vtr_GaborFlow back;
    ebs_readRecord(type, bytes, back);
    EXPECT_EQ(ebs_record(type, back), bytes);
    EXPECT_EQ(back.trackTypeE, ets_RIGID);
    EXPECT_EQ(back.initClusterE.size(), 16);
  }
  const std::string text = ebs_record(esm_IO_ASCII, gabor);
  for (const char* label : {"\nwork width =      64\n", "\ndisp iterations = 3\n",
                            "\nconf offset =     0.25\n", "\ntrack type =      "})
    EXPECT_NE(text.find(label), std::string::npos) << label;

  // A binary track type outside the enumeration is refused.
  std::string bad = ebs_record(esm_IO_BINARY, gabor);
  bad.replace(bad.size() - 4, 4, le32(0x8C8C8C8C));
  vtr_GaborFlow refused;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_BINARY, bad, refused);
            }).find("invalid type number"),
            std::string::npos);
  EXPECT_EQ(refused.trackTypeE, ets_LINEAR);

  // 1.00: the ref distance is a number, and there is no track type.
  std::string old = text;
  old.replace(old.find("1.01"), 4, "1.00");
  const size_t from = old.find("ref distance =") + 18;
  old.replace(from, old.find("work width =") - from, "42\n");
  old.erase(old.find("track type ="));
  vtr_GaborFlow fromOld;
  fromOld.trackTypeE = ets_TRANS_SCALE;
  ebs_readRecord(esm_IO_ASCII, old, fromOld);
  EXPECT_EQ(fromOld.refDistanceE.id1E, 0);
  EXPECT_EQ(fromOld.refDistanceE.id2E, 1);
  EXPECT_FLOAT_EQ(fromOld.refDistanceE.valueE, 42.0f);
  EXPECT_EQ(fromOld.trackTypeE, ets_TRANS_SCALE);
  EXPECT_EQ(fromOld.workWidthE, 64);
}

}  // namespace
