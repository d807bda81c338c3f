// The image and graph helpers of the face feature creators: the image
// stamp against a model of its sampling, the eye distance's node walk, the
// rotation's transform and size, the two float-image normalisations against
// their formulas evaluated in double, and the reference-graph frame.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_float_image.h"
#include "vision/eim/eim_test_images.h"
#include "vision/vfr/vfr_feature_vector_creator.h"
#include "vision/vfr/vfr_image_helpers.h"
#include "vision/vfr/vfr_image_norm.h"
#include "vision/vfr/vfr_library.h"

namespace {

// The suite set-up runs once before the first test; vfr_init returns at once when repeated, so
// other suites in the same binary may call it too.
class VfrHelpersTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { vfr_init(); }
};

// One graph node as a brace list, so that the tests below can write a whole graph in a line.
struct NodeRow {
  int32 id;
  float x, y, z;
};

// Nodes are inserted in row order, which the eye distance cases rely on because they test the
// order of the walk. The cast to a reference throws if the graph ever makes nodes of another type.
egp_SpatialGraph graphOf(const std::vector<NodeRow>& nodesA) {
  egp_SpatialGraph graph;
  for (const NodeRow& n : nodesA) {
    auto& node = dynamic_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = n.id;
    node.pos = ets_Float3DVec(n.x, n.y, n.z);
  }
  return graph;
}

// The stamp as its definition reads: row k of the walk lies at k * stepY;
// even rows sample x = i * stepX into the first sum, odd rows
// x = stepX / 2 + i * stepX into the second; both sums are taken modulo
// 2^32 only at the end.
uint32 modelStamp(const eim_ByteImage& imageA, int32 nA) {
  // The 64-bit sums cannot wrap at these sizes, yet they must agree with the function's 32-bit
  // ones: after the shift by 16 only the low 16 bits of the first sum remain, and the second is
  // masked to the same width.
  const int64 w = imageA.widthE, h = imageA.heightE;
  const int64 s = nA < 1 ? 1 : static_cast<int64>(std::floor(std::sqrt(double(nA))));
  const int64 stepX = std::max<int64>(1, w / s), stepY = std::max<int64>(1, h / s);
  uint64_t a = static_cast<uint64_t>(w), b = static_cast<uint64_t>(h);
  // The row kind comes from the parity of k instead of a flag flipped in the loop, so the model
  // does not repeat the function's own bookkeeping.
  for (int64 k = 0; k * stepY < h; ++k) {
    const int64 y = k * stepY;
    const int64 x0 = k % 2 == 0 ? 0 : stepX / 2;
    for (int64 x = x0; x < w; x += stepX) {
      (k % 2 == 0 ? a : b) += imageA.pixels()[y * w + x];
    }
  }
  const uint32 stamp = static_cast<uint32>((a << 16) + (b & 0xFFFF));
  return stamp == 0 ? 1 : stamp;
}

TEST_F(VfrHelpersTest, ImageStampFollowsItsSampling) {
  struct Case {
    int32 w, h, n;
  };
  // The cases mix steps above 1 with sides too short for the grid. 65 x 33 with 10 samples has s =
  // 3 and steps 21 and 11: rows 0 and 22 read x = 0, 21, 42, 63 and row 11 reads x = 10, 31, 52.
  // The counts 1 and 0 must both act as s = 1.
  const Case cases[] = {{640, 480, 32000}, {7, 3, 32000}, {300, 1, 32000}, {1, 300, 32000},
                        {64, 64, 4},       {65, 33, 10},  {9, 9, 1},       {9, 9, 0},
                        {5000, 17, 32000}, {3, 1000, 7}};
  uint32 seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " n " + std::to_string(c.n));
    const eim_ByteImage image = eim_patternImage(c.w, c.h, seed++);
    EXPECT_EQ(vfr_imageStamp(image, c.n), modelStamp(image, c.n));
    eim_ByteImage black(c.w, c.h, false);
    black.fill(0);
    // Black pixels add nothing, so the stamp shows the two starting values, the width above the
    // height.
    EXPECT_EQ(vfr_imageStamp(black, c.n),
              (static_cast<uint32>(c.w) << 16) + (static_cast<uint32>(c.h) & 0xFFFF));
  }
  // All-white 5000 x 17 overflows the first sum's 16 kept bits.
  eim_ByteImage white(5000, 17, false);
  // The steps are 28 and 1, so 9 even rows of 179 samples each add 255 per sample: 5000 + 410805 =
  // 415805, well above 65535.
  white.fill(255);
  EXPECT_EQ(vfr_imageStamp(white, 32000), modelStamp(white, 32000));
  EXPECT_EQ(vfr_imageStamp(eim_ByteImage(), 32000), 1u);
  // A stamp that comes to 0 is reported as 1: width 65536 shifts out.
  EXPECT_EQ(vfr_imageStamp(eim_ByteImage(65536, 0, false), 32000), 1u);
}

TEST_F(VfrHelpersTest, EyeDistanceTakesTheLatestEyesUpToTheFirstPair) {
  struct Case {
    const char* what;
    std::vector<NodeRow> nodes;
    float distance;
  };
  // The eyes that count are 3 and 4 apart, hence 5. The decoys at 50 and 90 would give another
  // distance if the walk kept the first node of an id or ran on past the pair, and in the z case a
  // 3D distance would be about 10.3.
  const Case cases[] = {
      {"plain", {{0, 0, 0, 0}, {1, 3, 4, 0}}, 5},
      {"z ignored", {{0, 0, 0, 7}, {1, 3, 4, -2}}, 5},
      {"second id 0 before id 1", {{0, 50, 50, 0}, {2, 9, 9, 0}, {0, 0, 0, 0}, {1, 3, 4, 0}}, 5},
      {"second id 1 before id 0", {{1, 50, 50, 0}, {1, 3, 4, 0}, {0, 0, 0, 0}}, 5},
      {"walk stops at the first pair", {{0, 0, 0, 0}, {1, 3, 4, 0}, {0, 90, 90, 0}}, 5},
      {"no id 1", {{0, 0, 0, 0}, {2, 3, 4, 0}}, -1},
      {"no id 0", {{1, 0, 0, 0}}, -1},
      {"empty", {}, -1},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(vfr_eyeDistance(graphOf(c.nodes)), c.distance) << c.what;
  }
}

// The comparisons are exact because cos 0 and sin 0 are exact and the corner bounds then start at
// 0. The odd width shows that the rounded-down centre 15 does not change the size.
TEST_F(VfrHelpersTest, RotationAtZeroIsTheIdentity) {
  const eim_ByteImage source = eim_patternImage(31, 20);
  eim_ByteImage rotated;
  const ets_Float2DAlt alt = vfr_rotateImage(source, rotated, 0.0f);
  EXPECT_EQ(alt.mat(0, 0), 1.0f);
  EXPECT_EQ(alt.mat(0, 1), 0.0f);
  EXPECT_EQ(alt.mat(1, 0), 0.0f);
  EXPECT_EQ(alt.mat(1, 1), 1.0f);
  EXPECT_EQ(alt.vec.x, 0.0f);
  EXPECT_EQ(alt.vec.y, 0.0f);
  EXPECT_EQ(rotated.widthE, 31);
  EXPECT_EQ(rotated.heightE, 20);
}

TEST_F(VfrHelpersTest, RotationSizeIsTheRotatedExtentRounded) {
  const double pi = std::acos(-1.0);
  const eim_ByteImage source = eim_patternImage(64, 40);
  // The angles reach all four quadrants and both signs. At 0.3 the extent is about 72.96 x 57.13,
  // which must come out as 73 x 57.
  for (double a : {0.3, 1.0, pi / 2, -0.7, 2.5, pi, -2.0}) {
    SCOPED_TRACE(a);
    eim_ByteImage rotated;
    const ets_Float2DAlt alt = vfr_rotateImage(source, rotated, static_cast<float>(a));
    const double c = std::fabs(std::cos(a)), s = std::fabs(std::sin(a));
    EXPECT_EQ(rotated.widthE, std::lround(64 * c + 40 * s));
    EXPECT_EQ(rotated.heightE, std::lround(64 * s + 40 * c));
    // The transform turns by a about the centre (32, 20) and the rotated
    // corners start at the origin.
    EXPECT_NEAR(alt.mat(0, 0), std::cos(a), 1e-6);
    // The sine's sign fixes the direction of the turn, which the size alone cannot show.
    EXPECT_NEAR(alt.mat(1, 0), std::sin(a), 1e-6);
    float minX = 1e9f, minY = 1e9f;
    for (const ets_Float2DVec& p : {ets_Float2DVec(0, 0), ets_Float2DVec(64, 0),
                                    ets_Float2DVec(64, 40), ets_Float2DVec(0, 40)}) {
      const ets_Float2DVec q = alt.map(p);
      minX = std::min(minX, q.x);
      minY = std::min(minY, q.y);
    }
    EXPECT_NEAR(minX, 0.0f, 1e-3);
    EXPECT_NEAR(minY, 0.0f, 1e-3);
    const ets_Float2DVec centre = alt.map(ets_Float2DVec(32, 20));
    // The rectangle is symmetric about (32, 20), so its centre must land in the middle of the
    // turned extent.
    EXPECT_NEAR(centre.x, 0.5 * (64 * c + 40 * s), 1e-3);
    EXPECT_NEAR(centre.y, 0.5 * (64 * s + 40 * c), 1e-3);
  }
}

TEST_F(VfrHelpersTest, RotationRefusesASizeBeyondSixteenBits) {
  // At angle 0 the extent equals the source, so the size is exactly 40000 x 1 and only the width
  // is over the limit.
  eim_ByteImage source(40000, 1, false);
  source.fill(3);
  eim_ByteImage rotated;
  EXPECT_EQ(ebs_errorText([&] { vfr_rotateImage(source, rotated, 0.0f); }),
            "ert_Error ets_Float2DAlt vfr_rotateImage( const eim_Image& srcA, eim_Image& dstA, "
            "float angleA ):\nrotated size 40000 x 1 exceeds 32767");
  // The throw comes before the warp, so the destination is still empty.
  EXPECT_EQ(rotated.widthE, 0);
}

// Bytes 0 .. 255 become -20 .. 107.5, which gives negative values and halves that a float holds
// exactly.
eim_FloatImage floatPattern(int32 wA, int32 hA) {
  const eim_ByteImage bytes = eim_patternImage(wA, hA, 7);
  eim_FloatImage image;
  image.size(wA, hA);
  for (int32 i = 0; i < wA * hA; ++i) image.pixels()[i] = bytes.pixels()[i] * 0.5f - 20.0f;
  return image;
}

TEST_F(VfrHelpersTest, SoftCircleFadesToTheMeanByItsWeight) {
  // The sizes cover an even square, an odd width and a height far below the circle's diameter. For
  // width 17 the integer halves give radius 8 and inner radius 8 - 2 = 6.
  for (const auto& size : {std::pair<int32, int32>{16, 16}, {17, 12}, {40, 9}}) {
    const int32 w = size.first, h = size.second;
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    eim_FloatImage image = floatPattern(w, h);
    // The image is changed in place, so the expected mean and pixels must come from a copy taken
    // before the call.
    const eim_FloatImage original = image;
    vfr_softCircleToMean(image);
    double mean = 0;
    for (int32 i = 0; i < w * h; ++i) mean += original.pixels()[i];
    mean /= w * h;
    const double radius = w / 2, inner = w / 2 - w / 8;
    for (int32 y = 0; y < h; ++y) {
      for (int32 x = 0; x < w; ++x) {
        const double r = std::hypot(x - w / 2, y - h / 2);
        // For width 16 the weight is 1/2 at distance 6 and 1 / (1 + e^2), about 0.12, at distance
        // 8.
        const double weight = 1 / (1 + std::exp((r - inner) * 8 / radius));
        const double expected = mean * (1 - weight) + weight * original.pixel(x, y);
        EXPECT_NEAR(image.pixel(x, y), expected, 1e-4 * (1 + std::fabs(expected)))
            << x << ", " << y;
      }
    }
  }
}

TEST_F(VfrHelpersTest, NormalisationGivesMeanZeroDeviationOneAndZerosWhenFlat) {
  eim_FloatImage image = floatPattern(23, 11);
  vfr_normalizeMeanDeviation(image);
  double sum = 0, sumSq = 0;
  for (int32 i = 0; i < 23 * 11; ++i) {
    sum += image.pixels()[i];
    sumSq += double(image.pixels()[i]) * image.pixels()[i];
  }
  EXPECT_NEAR(sum / (23 * 11), 0.0, 1e-5);
  EXPECT_NEAR(sumSq / (23 * 11), 1.0, 1e-4);
  // The square of -1e6 needs more digits than a float has, so this value tests that rounding does
  // not turn a flat image into noise.
  for (float flat : {7.0f, 0.0f, -1e6f}) {
    image.fill(flat);
    vfr_normalizeMeanDeviation(image);
    for (int32 i = 0; i < 23 * 11; ++i) ASSERT_EQ(image.pixels()[i], 0.0f) << flat;
  }
}

TEST_F(VfrHelpersTest, ReferenceGraphFrame) {
  // The eyes are 20 apart and 40 is asked for, so everything doubles: node 2 goes from 24 to 48
  // below the eyes. The middle of a 129 wide frame, pixels 0 .. 128, is 64.
  const egp_SpatialGraph ref = graphOf({{0, 10, 20, 1}, {1, 30, 20, 1}, {2, 20, 44, 4}});
  egp_SpatialGraph work;
  vfr_FeatureVectorCreator::normalizeRefGraph(ref, 40, 129, "float X::process() const", work);
  EXPECT_FLOAT_EQ(vfr_eyeDistance(work), 40);
  const ets_Float3DVec c = work.center(0xFFFFFFFFu);
  EXPECT_NEAR(c.x, 64, 1e-4);
  EXPECT_NEAR(c.y, 64, 1e-4);
  EXPECT_NEAR(c.z, 0, 1e-4);
  // Node 2 keeps its place relative to the eyes: twice as far below them.
  EXPECT_NEAR(work.node(2).pos.y - work.node(0).pos.y, 48, 1e-4);
  // The reference is an input only; scaling must happen in the work graph.
  EXPECT_EQ(ref.node(0).pos.x, 10);
  // A node in no group is scaled and moved like any other: the centre of
  // all nodes lies at the middle, and the groups stay the reference's.
  egp_SpatialGraph ungrouped = ref;
  ungrouped.node(2).bf = ebs_BitField(0u);
  vfr_FeatureVectorCreator::normalizeRefGraph(ungrouped, 40, 129, "float X::process() const", work);
  EXPECT_NEAR(work.node(2).pos.y - work.node(0).pos.y, 48, 1e-4);
  EXPECT_NEAR((work.node(0).pos.x + work.node(1).pos.x + work.node(2).pos.x) / 3, 64, 1e-4);
  EXPECT_NEAR((work.node(0).pos.y + work.node(1).pos.y + work.node(2).pos.y) / 3, 64, 1e-4);
  EXPECT_EQ(work.node(2).bf.bitsE, 0u);

  // One eye alone is not enough: id 0 is there and id 1 is not. The text starts with the signature
  // the caller passed in.
  EXPECT_EQ(ebs_errorText([&] {
              vfr_FeatureVectorCreator::normalizeRefGraph(graphOf({{0, 1, 1, 0}, {2, 5, 5, 0}}), 40,
                                                          128, "float X::process() const", work);
            }),
            "ert_Error float X::process() const:\nreference graph has no eye nodes");
}

}  // namespace
