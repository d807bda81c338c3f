// Image transforms: the downscale against a NumPy block average for grey and
// colour images, the rounding of 2 x 2 and larger blocks, region clipping,
// the graph that follows the image, the errors and the record.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egr/egr_test_tools.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_rgb_byte_image.h"
#include "vision/eim/eim_test_images.h"
#include "vision/esm/esm_test_files.h"
#include "vision/vde/vde_image_trafo.h"
#include "vision/vde/vde_library.h"

namespace {

// gtest builds a new fixture object for each test, so vde_init() runs before every test body. dir_
// holds the image files that the reference script reads.
class VdeImageTrafoTest : public testing::Test {
 protected:
  void SetUp() override { vde_init(); }
  TestDir dir_;
};

// Ids count up from 0 in list order, so the tests can look up a moved node by its index. Groups
// and principal matrix keep their defaults.
egp_SpatialGraph graphAt(std::initializer_list<ets_Float3DVec> posA) {
  egp_SpatialGraph graph;
  int32 id = 0;
  for (const ets_Float3DVec& p : posA) {
    auto& node = static_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = id++;
    node.pos = p;
  }
  return graph;
}

// The channels come from patterns made with different third arguments (3, 5 and 9), so that an
// average taken over the wrong channel can show up as a mismatch.
eim_RGBByteImage colourPattern(int32 widthA, int32 heightA) {
  const eim_ByteImage r = eim_patternImage(widthA, heightA, 3);
  const eim_ByteImage g = eim_patternImage(widthA, heightA, 5);
  const eim_ByteImage b = eim_patternImage(widthA, heightA, 9);
  eim_RGBByteImage image;
  image.size(widthA, heightA);
  for (int32 i = 0; i < image.size(); ++i)
    image.pixels()[i] = ebs_RGBByte(r.pixels()[i], g.pixels()[i], b.pixels()[i]);
  return image;
}

// The sides 37, 29, 23 and 19 are prime, so over the whole image each factor above 1 leaves rows
// and columns over, and the dropping of partial blocks is tested along with the averaging.
TEST_F(VdeImageTrafoTest, GreyAndColourMatchNumpyBlockAverage) {
  const eim_ByteImage grey = eim_patternImage(37, 29, 11);
  const eim_RGBByteImage colour = colourPattern(23, 19);
  const std::string pgm = dir_.write("grey.pgm", ebs_record(esm_IO_PGM, grey));
  const std::string ppm = dir_.write("colour.ppm", ebs_record(esm_IO_PPM, colour));
  // Factor and region: whole image, a clipped region, an inner region, and
  // a zero-area region that means the whole image.
  const struct {
    int32 factor;
    ets_IntRect region;
  } cases[] = {{1, {0, 0, 0, 0}},   {2, {0, 0, 0, 0}},  {3, {0, 0, 0, 0}},   {4, {-5, 3, 100, 90}},
               {5, {2, 1, 20, 17}}, {2, {7, 7, 7, 20}}, {7, {1, 2, 36, 28}}, {16, {0, 0, 0, 0}}};
  // On the grey image the region (-5, 3, 100, 90) clips to 37 x 26 pixels, which factor 4 turns
  // into 9 x 6. On the colour image factor 16 leaves a single pixel.
  for (const auto& c : cases) {
    const vde_DownscaleImageTrafo trafo(c.region, c.factor);
    const std::string args =
        " downscale " + std::to_string(c.factor) + " " + std::to_string(c.region.vecMin.x) + " " +
        std::to_string(c.region.vecMin.y) + " " + std::to_string(c.region.vecMax.x) + " " +
        std::to_string(c.region.vecMax.y) + " ";
    for (const bool isColour : {false, true}) {
      SCOPED_TRACE(args + (isColour ? "colour" : "grey"));
      std::istringstream numpy(
          egr_run(std::string(VDE_REFERENCE_SCRIPT) + args + (isColour ? ppm : pgm)));
      // The script prints width and height first, then the values. Checking each extraction makes
      // a script without output fail here instead of comparing the -1.
      int32 w = -1, h = -1;
      ASSERT_TRUE(numpy >> w >> h);
      std::vector<int32> ours;
      egp_SpatialGraph out;
      if (isColour) {
        eim_RGBByteImage result;
        trafo.process(colour, egp_SpatialGraph(), result, out);
        ASSERT_EQ(result.width(), w);
        ASSERT_EQ(result.height(), h);
        for (int32 i = 0; i < result.size(); ++i) {
          const ebs_RGBByte p = result.pixels()[i];
          ours.insert(ours.end(), {p.rE, p.gE, p.bE});
        }
      } else {
        eim_ByteImage result;
        trafo.process(grey, egp_SpatialGraph(), result, out);
        ASSERT_EQ(result.width(), w);
        ASSERT_EQ(result.height(), h);
        ours.assign(result.pixels(), result.pixels() + result.size());
      }
      for (size_t i = 0; i < ours.size(); ++i) {
        int32 theirs = -1;
        ASSERT_TRUE(numpy >> theirs);
        ASSERT_EQ(ours[i], theirs) << i;
      }
    }
  }
}

TEST_F(VdeImageTrafoTest, BlockRounding) {
  // f = 2 rounds half up; f = 3 multiplies by the float reciprocal.
  eim_ByteImage five(5, 5, false);
  const uint8 block[] = {10, 11, 12, 13};
  five.pixel(0, 0) = block[0];
  five.pixel(1, 0) = block[1];
  five.pixel(0, 1) = block[2];
  five.pixel(1, 1) = block[3];
  eim_ByteImage out;
  vde_DownscaleImageTrafo(ets_IntRect(), 2).process(five, egp_SpatialGraph(), out);
  // Five rows and columns hold two whole blocks of 2, so the fifth of each is dropped. The other
  // three output pixels come from pixels not set here and are not compared.
  EXPECT_EQ(out.width(), 2);
  EXPECT_EQ(out.height(), 2);
  // The block sums to 46, and 46 / 4 = 11.5 goes up to 12; plain integer division would give 11.
  EXPECT_EQ(out.pixel(0, 0), 12);

  // Sums on both sides of a half: 13 / 9 = 1.44 gives 1, 14 / 9 = 1.56 gives 2. The sum 9 * 255
  // must come out as exactly 255, so the inexact reciprocal may neither lose one nor leave the
  // byte range.
  const struct {
    int32 sum;
    int32 mean;
  } cases[] = {{13, 1}, {40, 4}, {9 * 255, 255}, {0, 0}, {14, 2}};
  for (const auto& c : cases) {
    eim_ByteImage three(3, 3, false);
    int32 left = c.sum;
    // Spreads the sum from the front with at most 255 per pixel: 40 becomes one pixel of 40 and
    // eight of 0. Where the values lie does not matter to the block's mean.
    for (int32 i = 0; i < 9; ++i) {
      const int32 v = left > 255 ? 255 : left;
      three.pixels()[i] = static_cast<uint8>(v);
      left -= v;
    }
    vde_DownscaleImageTrafo(ets_IntRect(), 3).process(three, egp_SpatialGraph(), out);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out.pixels()[0], c.mean) << c.sum;
  }
}

TEST_F(VdeImageTrafoTest, GraphFollowsTheRegionAndFactor) {
  const eim_ByteImage image = eim_patternImage(64, 64);
  egp_SpatialGraph in = graphAt({{20, 30, 4}, {10, 10, 0}});
  eim_ByteImage out;
  egp_SpatialGraph moved;
  vde_DownscaleImageTrafo(ets_IntRect(10, 10, 50, 60), 2).process(image, in, out, moved);
  // (20, 30, 4) less the corner (10, 10) is (10, 20, 4), and half of that is (5, 10, 2). Depth is
  // scaled but not shifted, as the region has no z.
  EXPECT_EQ(moved.node(0).pos, ets_Float3DVec(5, 10, 2));
  EXPECT_EQ(moved.node(1).pos, ets_Float3DVec(0, 0, 0));
  EXPECT_FLOAT_EQ(moved.principalMat(0, 0), 0.5f);
  EXPECT_FLOAT_EQ(moved.principalMat(2, 2), 0.5f);
  // Every node moves and the matrix is scaled, also with a node in no group.
  egp_SpatialGraph ungrouped = in;
  // With no group bit set, a move that goes group by group would pass over this node and leave it
  // at (20, 30, 4).
  ungrouped.node(0).bf = ebs_BitField(0u);
  vde_DownscaleImageTrafo(ets_IntRect(10, 10, 50, 60), 2).process(image, ungrouped, out, moved);
  EXPECT_EQ(moved.node(0).pos, ets_Float3DVec(5, 10, 2));
  EXPECT_EQ(moved.node(1).pos, ets_Float3DVec(0, 0, 0));
  EXPECT_FLOAT_EQ(moved.principalMat(1, 1), 0.5f);

  // Factor 1 over the whole image: a copy, the graph unchanged.
  vde_DownscaleImageTrafo().process(image, in, out, moved);
  EXPECT_EQ(out, image);
  EXPECT_TRUE(moved.contentEqual(in));
}

TEST_F(VdeImageTrafoTest, ErrorsLeaveTheOutputsAlone) {
  const eim_ByteImage grey = eim_patternImage(8, 8);
  eim_RGBByteImage colour;
  colour.size(3, 3);
  eim_ByteImage out(2, 2, false);
  egp_SpatialGraph graph = graphAt({{1, 2, 3}});
  const egp_SpatialGraph before = graph;
  for (const int32 factor : {0, -1}) {
    // graph is input and output at once, so a change made ahead of the factor check would show in
    // the comparison with before. The message is compared in full and says factorE, although the
    // field is called factor.
    EXPECT_EQ(
        ebs_errorText([&] {
          vde_DownscaleImageTrafo(ets_IntRect(), factor).process(grey, graph, out, graph);
        }),
        std::string("ert_Error void vde_DownscaleImageTrafo::process( const eim_Image& inImageA, "
                    "const egp_SpatialGraph& inGraphA, eim_Image& outImageA, "
                    "egp_SpatialGraph& outGraphA ) const:\nfactorE (") +
            std::to_string(factor) + ") must be larger 0");
  }
  EXPECT_NE(ebs_errorText([&] {
              vde_DownscaleImageTrafo().process(grey, graph, colour, graph);
            }).find("cannot handle image formats (eim_ByteImage) --> (eim_RGBByteImage)"),
            std::string::npos);
  EXPECT_EQ(out.width(), 2);
  EXPECT_EQ(colour.width(), 3);
  EXPECT_TRUE(graph.contentEqual(before));

  const vde_DownscaleImageTrafo trafo;
  EXPECT_TRUE(trafo.isCompatible(grey, out));
  EXPECT_TRUE(trafo.isCompatible(colour, colour));
  EXPECT_FALSE(trafo.isCompatible(grey, colour));
  EXPECT_FALSE(vde_ImageTrafo().isCompatible(grey, grey));
  EXPECT_NE(ebs_errorText([&] {
              vde_ImageTrafo().process(grey, graph, out);
            }).find("function is not implemented in vde_ImageTrafo"),
            std::string::npos);
}

TEST_F(VdeImageTrafoTest, RecordRoundTripsAndReadsKeysInAnyOrder) {
  const vde_DownscaleImageTrafo trafo(ets_IntRect(1, 2, 30, 40), 3);
  for (const esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vde_DownscaleImageTrafo back;
    ebs_readRecord(type, ebs_record(type, trafo), back);
    EXPECT_EQ(back.region.vecMin.x, 1);
    EXPECT_EQ(back.region.vecMin.y, 2);
    EXPECT_EQ(back.region.vecMax.x, 30);
    EXPECT_EQ(back.region.vecMax.y, 40);
    EXPECT_EQ(back.factor, 3);
  }
  const std::string text = ebs_record(esm_IO_ASCII, trafo);
  EXPECT_NE(text.find("{\n\tregion = ets_IntRect "), std::string::npos) << text;
  EXPECT_NE(text.find("\n\tfactor = 3\n}\n"), std::string::npos) << text;

  // What precedes the first brace is the record's header; keeping it lets the hand-written bodies
  // below pass as records of this class.
  const std::string header = text.substr(0, text.find('{'));
  vde_DownscaleImageTrafo back;
  // A repeated key is read again and the later value wins, so 5 replaces 2. The region may be left
  // out.
  ebs_readRecord(esm_IO_ASCII, header + "{ factor = 2 factor = 5 }", back);
  EXPECT_EQ(back.factor, 5);
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, header + "{ scale = 2 }", back);
            }).find("'}' expected"),
            std::string::npos);
}

}  // namespace
