// The crop and resize converter: the fallback chain of region sources, the
// crop arithmetic (crop only, object size ratio, aspect locking and the
// degenerate 10 x 10 rule), tone-down of parts from outside the image, the
// mapped image info, graph and points, and the records 2.00 to 2.03.

#include "vision/epi/epi_crp_rsz_cnv.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/ege/ege_cluster2d.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_image_info.h"
#include "vision/eim/eim_test_images.h"
#include "vision/epi/epi_library.h"

namespace {

// Runs epi_init() before each test, so no test relies on another having run first and each can be
// run alone. It also means that one process calls epi_init() several times.
class EpiCrpRszCnvTest : public testing::Test {
 protected:
  void SetUp() override { epi_init(); }
};

// Selects what carrier() puts in besides the image. A default Sources has no graph, no points and
// an empty box, which under fallback leaves the whole image as the region.
struct Sources {
  bool graph = false;
  bool poi = false;
  ets_FloatRect box;
};

// A 400 x 300 carrier with the sources asked for: a graph around (110, 120),
// points around (305, 210), and the image info's box.
epi_CommonDCR carrier(const Sources& sourcesA) {
  epi_CommonDCR dcr;
  eim_smoothImage(400, 300) >> dcr;
  // The image info is put in even when no box was asked for, so an empty box tests the "is zero"
  // case and not a missing image info.
  auto& info = static_cast<eim_ImageInfo&>(dcr.set(epi_MAIN_IMAGE_INFO, eim_ImageInfo().classId()));
  info.boundingBoxE = sourcesA.box;
  if (sourcesA.graph) {
    egp_SpatialGraph graph;
    for (const ets_Float3DVec& p : {ets_Float3DVec(100, 100, 4), ets_Float3DVec(120, 140, 0)}) {
      auto& node = static_cast<egp_SpatialNode&>(graph.insertNode());
      // Insertion comes first, so nodeCount() - 1 is the new node's own index: the ids are 0 and
      // 1.
      node.id = graph.nodeCount() - 1;
      // The two positions span the box (100, 100, 120, 140), whose centre is (110, 120). The third
      // coordinate, 4 for node 0, is there to show that it is scaled with the crop too.
      node.pos = p;
    }
    dcr.put(epi_MAIN_SPATIAL_GRAPH, graph);
  }
  if (sourcesA.poi) {
    ege_Cluster2D points;
    points.append(ets_Float2DVec(300, 200));
    points.append(ets_Float2DVec(310, 220));
    dcr.put(epi_MAIN_POI_CLUSTER, points);
  }
  return dcr;
}

// Reads back the crop that the converter stored, in input coordinates. The cast is to a reference,
// so an object of another type throws std::bad_cast instead of giving a wrong rectangle.
ets_FloatRect roi(const epi_CommonDCR& dcrA) {
  return dynamic_cast<const ets_FloatRectObj&>(dcrA.object(epi_MAIN_ROI)).rectE;
}

// Compares corner by corner with non-fatal checks, so a failure shows all the corners that differ.
// EXPECT_FLOAT_EQ allows for the rounding of float arithmetic.
void expectRect(const ets_FloatRect& rectA, float x1A, float y1A, float x2A, float y2A) {
  EXPECT_FLOAT_EQ(rectA.vecMin.x, x1A);
  EXPECT_FLOAT_EQ(rectA.vecMin.y, y1A);
  EXPECT_FLOAT_EQ(rectA.vecMax.x, x2A);
  EXPECT_FLOAT_EQ(rectA.vecMax.y, y2A);
}

TEST_F(EpiCrpRszCnvTest, FallbackChainFromGraphToWholeImage) {
  static_assert(epi_MAIN_ROI == 0xB210, "the crop goes to a fixed id");
  const ets_FloatRect box(10, 20, 50, 60);
  // Crop only gives a 128 x 128 crop about the chosen source's centre.
  const struct {
    // Each row drops one more source than the row before. The expected corner is the centre less
    // half of 128: the graph's (110, 120) gives (46, 56), the points' (305, 210) gives (241, 146),
    // the box's (30, 40) gives (-34, -24) and the whole image's (200, 150) gives (136, 86).
    Sources sources;
    float x1, y1;
  } cases[] = {{{true, true, box}, 46, 56},
               {{false, true, box}, 241, 146},
               {{false, false, box}, -34, -24},
               {{false, false, ets_FloatRect()}, 136, 86}};
  for (const auto& c : cases) {
    epi_CrpRszCnv cnv;
    // The chain starts at the section type chosen here, so the graph has to be asked for; the
    // default section type starts at the image info's box.
    cnv.imageSectionTypeE = epi_GRAPH_BOUNDING_BOX;
    // The point cluster's id is epi_UNUSED by default, so the points take part only once an id is
    // set.
    cnv.inPoiClusterIdE = epi_MAIN_POI_CLUSTER;
    cnv.cropOnlyE = true;
    cnv.in(carrier(c.sources));
    SCOPED_TRACE(c.x1);
    // Negative corners are expected in the third row: the crop may reach past the image and is not
    // moved or clipped to fit.
    expectRect(roi(cnv.dcr()), c.x1, c.y1, c.x1 + 128, c.y1 + 128);
    EXPECT_EQ(cnv.dcr().image(epi_MAIN_BYTE_IMAGE).width(), 128);
  }

  // A graph on one vertical line is an empty region: the next source.
  epi_CommonDCR line = carrier({false, false, box});
  egp_SpatialGraph vertical;
  for (const float y : {10.0f, 90.0f}) {
    auto& node = static_cast<egp_SpatialNode&>(vertical.insertNode());
    // Both nodes have x = 70, so their box is 80 high but has no width. That is enough for the
    // region to count as empty.
    node.pos = ets_Float3DVec(70, y, 0);
  }
  line.put(epi_MAIN_SPATIAL_GRAPH, vertical);
  epi_CrpRszCnv cnv;
  cnv.imageSectionTypeE = epi_GRAPH_BOUNDING_BOX;
  cnv.cropOnlyE = true;
  cnv.outGraphIdE = epi_UNUSED;
  cnv.in(line);
  // The same crop as in the third row above: with no point cluster id set, the chain goes from the
  // graph straight to the box around (30, 40).
  expectRect(roi(cnv.dcr()), -34, -24, 94, 104);

  // Without fallback the first failing source is the error.
  const struct {
    // In the first three rows the source asked for is missing or empty while another one is
    // available, so a converter that fell back in spite of the action type would raise no error
    // and fail the check. The polygon row has all sources and still fails, because that section
    // type is not handled.
    epi_ImageSectionType section;
    Sources sources;
    const char* error;
  } errors[] = {
      {epi_GRAPH_BOUNDING_BOX,
       {false, true, box},
       "input graph 'epi_MAIN_SPATIAL_GRAPH' not found in data carrier"},
      {epi_POI_BOUNDING_BOX,
       {true, false, box},
       "input poi cluster 'epi_MAIN_POI_CLUSTER' not found in data carrier"},
      {epi_BOUNDING_BOX, {true, true, ets_FloatRect()}, "bounding box of image info is zero"},
      {epi_BOUNDING_POLYGON,
       {true, true, box},
       "void epi_CrpRszCnv::inProcess() const: unhandled image section type "
       "'epi_BOUNDING_POLYGON'"},
  };
  for (const auto& e : errors) {
    // Both other action types must report the error; only epi_FALLBACK moves on to the next
    // source.
    for (const epi_ActionType action : {epi_ENFORCE, epi_WAIVE}) {
      epi_CrpRszCnv strict;
      strict.actionTypeE = action;
      strict.imageSectionTypeE = e.section;
      strict.inPoiClusterIdE = epi_MAIN_POI_CLUSTER;
      EXPECT_NE(ebs_errorText([&] { strict.in(carrier(e.sources)); }).find(e.error),
                std::string::npos)
          << e.error;
    }
  }
  epi_CrpRszCnv strictLine;
  strictLine.actionTypeE = epi_ENFORCE;
  strictLine.imageSectionTypeE = epi_GRAPH_BOUNDING_BOX;
  // The carrier that passed under fallback is an error here, and the text tells an empty graph box
  // from a graph that is not there.
  EXPECT_NE(
      ebs_errorText([&] { strictLine.in(line); }).find("bounding box of selected graph is zero"),
      std::string::npos);
}

TEST_F(EpiCrpRszCnvTest, CropArithmetic) {
  // Crop only about (100.6, 50.2): corners truncated toward zero.
  epi_CrpRszCnv cropOnly;
  cropOnly.cropOnlyE = true;
  cropOnly.in(carrier({false, false, ets_FloatRect(90.6f, 40.2f, 110.6f, 60.2f)}));
  // The left edge is 100.6 - 64 = 36.6, cut to 36, and the top is 50.2 - 64 = -13.8, cut to -13,
  // where rounding down would give -14. The far corner is the cut corner plus 128, which gives
  // 115; cutting 50.2 + 64 = 114.2 by itself would give 114 and a crop only 127 high.
  expectRect(roi(cropOnly.dcr()), 36, -13, 164, 115);

  // The default ratio 0.7 on a 100 x 100 box about (200, 150): 142.857
  // wide and high, rounded to whole pixels.
  epi_CrpRszCnv defaults;
  defaults.in(carrier({false, false, ets_FloatRect(150, 100, 250, 200)}));
  // Half of 142.857 is 71.43, so x runs from 128.57 to 271.43 and y from 78.57 to 221.43. Each
  // edge is rounded on its own, which makes the crop 142 wide and high, not 143.
  expectRect(roi(defaults.dcr()), 129, 79, 271, 221);

  // Aspect locking widens or heightens about the centre.
  const struct {
    // The box is 50 x 50 about (200, 150). A 2:1 output widens it to 100 x 50 and a 1:2 output
    // heightens it to 50 x 100. The crop only grows to reach the ratio, so the box stays inside
    // it. Without the lock, or with a square output, it stays 50 x 50.
    int32 width, height;
    bool lock;
    float x1, y1, x2, y2;
  } cases[] = {{128, 64, true, 150, 125, 250, 175},
               {64, 128, true, 175, 100, 225, 200},
               {128, 64, false, 175, 125, 225, 175},
               {100, 100, true, 175, 125, 225, 175}};
  for (const auto& c : cases) {
    epi_CrpRszCnv cnv;
    // A ratio of 1 adds no margin, so the expected sizes show the effect of the aspect lock alone.
    cnv.objectSizeRatioE = 1;
    cnv.widthE = c.width;
    cnv.heightE = c.height;
    cnv.lockAspectRatioE = c.lock;
    cnv.in(carrier({false, false, ets_FloatRect(175, 125, 225, 175)}));
    SCOPED_TRACE(c.width);
    expectRect(roi(cnv.dcr()), c.x1, c.y1, c.x2, c.y2);
    // The output has the size asked for even where the crop's aspect ratio differs from it, as in
    // the row without the lock.
    EXPECT_EQ(cnv.dcr().image(epi_MAIN_BYTE_IMAGE).height(), c.height);
  }

  // A crop without height (and width) becomes 10 x 10 about its centre.
  WarningCapture warnings;
  epi_CrpRszCnv flat;
  // The crop is the box times 1 / ratio, so an infinite ratio shrinks it to nothing while the box
  // itself stays valid and passes the empty source checks.
  flat.objectSizeRatioE = std::numeric_limits<float>::infinity();
  flat.in(carrier({false, false, ets_FloatRect(175, 125, 225, 175)}));
  expectRect(roi(flat.dcr()), 195, 145, 205, 155);
  // Width and height are both zero here, yet just one warning is expected, and it names the
  // height.
  ASSERT_EQ(WarningCapture::texts().size(), 1u);
  EXPECT_NE(WarningCapture::texts()[0].find(
                "epi_CrpRszCnv::inProcess(): height of region of interest is zero"),
            std::string::npos);

  const struct {
    // In the second row both sizes are bad and the error names the height, so the height is
    // checked before the width.
    int32 width, height;
    const char* error;
  } sizes[] = {{0, 128, "widthE = 0 is smaller or equal zero"},
               {0, -1, "heightE = -1 is smaller or equal zero"}};
  for (const auto& s : sizes) {
    epi_CrpRszCnv cnv;
    cnv.widthE = s.width;
    cnv.heightE = s.height;
    EXPECT_NE(ebs_errorText([&] {
                cnv.in(carrier({false, false, ets_FloatRect(1, 1, 9, 9)}));
              }).find(s.error),
              std::string::npos);
  }
  epi_CrpRszCnv zeroSub;
  // The sub box has height but no width, and one missing side is enough for the error. It is
  // raised even under the default fallback action, which does not pass over a bad sub box.
  zeroSub.subBoundingBoxE = ets_FloatRect(0.5f, 0, 0.5f, 1);
  EXPECT_NE(ebs_errorText([&] {
              zeroSub.in(carrier({}));
            }).find("void epi_CrpRszCnv::inProcess() const: sub bounding box is zero"),
            std::string::npos);
}

// A sized region sits at the centroid of all the graph's nodes, also of one
// in no group; the unsized box keeps to the nodes of the group id mask.
TEST_F(EpiCrpRszCnvTest, SizedGraphRegionCentresOnEveryNode) {
  for (const uint32 bits : {1u, 0u}) {
    epi_CommonDCR dcr = carrier({});
    egp_SpatialGraph graph;
    for (const ets_Float3DVec& p : {ets_Float3DVec(100, 100, 4), ets_Float3DVec(120, 140, 0)}) {
      auto& node = static_cast<egp_SpatialNode&>(graph.insertNode());
      node.id = graph.nodeCount() - 1;
      node.pos = p;
    }
    // Node 0 is put in a group or in none; the expected crop is the same for both.
    graph.node(0).bf = ebs_BitField(bits);
    dcr.put(epi_MAIN_SPATIAL_GRAPH, graph);
    epi_CrpRszCnv cnv;
    cnv.imageSectionTypeE = epi_GRAPH_BOUNDING_BOX;
    // With a ratio of 1 and no aspect lock, the region's size reaches the crop unchanged.
    cnv.objectSizeRatioE = 1;
    cnv.srcWidthE = 0.1f;
    cnv.srcHeightE = 0.1f;
    cnv.lockAspectRatioE = false;
    cnv.in(dcr);
    SCOPED_TRACE(bits);
    // The size is 0.1 * 400 = 40 by 0.1 * 300 = 30, and the centroid of both nodes is (110, 120),
    // hence (90, 105, 130, 135). If node 0 were left out, the centre would be (120, 140) and the
    // crop (100, 125, 140, 155).
    expectRect(roi(cnv.dcr()), 90, 105, 130, 135);
  }
}

TEST_F(EpiCrpRszCnvTest, PartsFromOutsideTheImageAreTonedDown) {
  const eim_ByteImage image = eim_smoothImage(400, 300);
  // Crop only at the image's corner: the output's top-left quarter comes
  // from outside; a crop inside the image is a plain resize.
  const struct {
    ets_FloatRect box;
    bool outside;
  } cases[] = {{ets_FloatRect(-10, -10, 10, 10), true}, {ets_FloatRect(190, 140, 210, 160), false}};
  for (const auto& c : cases) {
    epi_CrpRszCnv cnv;
    cnv.cropOnlyE = true;
    cnv.in(carrier({false, false, c.box}));
    const auto& out = dynamic_cast<const eim_ByteImage&>(cnv.dcr().object(epi_MAIN_BYTE_IMAGE));
    eim_ByteImage plain;
    // The reference is the same crop resized without toning, so any difference from it comes from
    // the toning step.
    plain.rescale(image, ets_IntRect(roi(cnv.dcr())), 128, 128);
    if (!c.outside) {
      EXPECT_EQ(out, plain);
      continue;
    }
    int32 changedOutside = 0;
    for (int32 y = 0; y < 128; ++y) {
      for (int32 x = 0; x < 128; ++x) {
        // The first crop runs from -64 to 64 on both axes at a scale of 1, so output pixel (x, y)
        // shows input (x - 64, y - 64) and the image begins at 64. Columns and rows 64 and 65 next
        // to the border are not compared.
        if (x >= 66 && y >= 66) {
          ASSERT_EQ(out.pixel(x, y), plain.pixel(x, y)) << x << " " << y;
        } else if (x < 64 || y < 64) {
          changedOutside += out.pixel(x, y) != plain.pixel(x, y);
        }
      }
    }
    // Most of the three outside quarters; a smooth ramp keeps a few values.
    EXPECT_GT(changedOutside, 2 * 64 * 64);
  }
}

TEST_F(EpiCrpRszCnvTest, InfoGraphAndPointsFollowTheCrop) {
  epi_CrpRszCnv cnv;
  cnv.cropOnlyE = true;
  cnv.imageSectionTypeE = epi_GRAPH_BOUNDING_BOX;
  cnv.inPoiClusterIdE = epi_MAIN_POI_CLUSTER;
  cnv.outPoiClusterIdE = epi_TEMP_POI_CLUSTER;
  cnv.widthE = 64;
  cnv.heightE = 64;
  cnv.objectSizeRatioE = 0.5f;
  // This overrides the true set above, so the crop follows the object size ratio and the aspect
  // lock.
  cnv.cropOnlyE = false;
  // The graph's box (100, 100, 120, 140) doubled and made square: (70, 80,
  // 150, 160), 80 x 80 onto 64 x 64.
  cnv.in(carrier({true, true, ets_FloatRect(90, 100, 130, 140)}));
  const epi_CommonDCR& out = cnv.dcr();
  expectRect(roi(out), 70, 80, 150, 160);
  const egp_SpatialGraph& graph = out.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  // The crop's corner is taken off and the rest is scaled by 64 / 80 = 0.8: (100 - 70) * 0.8 = 24
  // and (100 - 80) * 0.8 = 16. The third coordinate has no offset and is only scaled: 4 * 0.8 =
  // 3.2.
  EXPECT_FLOAT_EQ(graph.node(0).pos.x, 24);
  EXPECT_FLOAT_EQ(graph.node(0).pos.y, 16);
  EXPECT_FLOAT_EQ(graph.node(0).pos.z, 3.2f);
  // The box is mapped although the graph gave the region: (90 - 70) * 0.8 = 16 and (130 - 70) *
  // 0.8 = 48, and the same in y.
  expectRect(out.imageInfo(epi_MAIN_IMAGE_INFO).boundingBoxE, 16, 16, 48, 48);
  const auto& points = dynamic_cast<const ege_Cluster2D&>(out.object(epi_TEMP_POI_CLUSTER));
  ASSERT_EQ(points.size(), 2);
  EXPECT_FLOAT_EQ(points.center().x, (305 - 70) * 0.8f);

  epi_CommonDCR plain = carrier({false, false, ets_FloatRect(90, 100, 130, 140)});
  // The default converter takes its region from the image info's box, but the graph must still be
  // mapped to the output, so a graph of the wrong type is an error even when it does not set the
  // crop.
  plain.put(epi_MAIN_SPATIAL_GRAPH, egp_RawGraph());
  EXPECT_NE(
      ebs_errorText([&] { epi_CrpRszCnv().in(plain); })
          .find("input graph 'epi_MAIN_SPATIAL_GRAPH' of type 'egp_RawGraph' is not a spatial "
                "graph"),
      std::string::npos);
}

TEST_F(EpiCrpRszCnvTest, RecordsFromVersion200To203) {
  epi_CrpRszCnv cnv;
  // Most fields are moved off their defaults, so a field that is not read back shows up as its
  // default value.
  cnv.actionTypeE = epi_ENFORCE;
  cnv.groupIdMaskE = 0x0000000Fu;
  cnv.widthE = 96;
  cnv.inPoiClusterIdE = epi_MAIN_POI_CLUSTER;
  cnv.srcWidthE = 0.25f;
  cnv.srcHeightE = 0.5f;
  cnv.cropOnlyE = true;
  cnv.lockAspectRatioE = false;
  const std::string text = ebs_record(esm_IO_ASCII, cnv);
  // Pins the ASCII text down to the padding after the labels, as stored records depend on it.
  EXPECT_NE(text.find("epi_CrpRszCnv version = 2.03 \n"
                      "action type =           epi_ENFORCE\n"
                      "image section type =    epi_BOUNDING_BOX\n"
                      "group id mask =         0XF\n"
                      "sub bounding box:\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("width =              96\n"
                      "height =             128\n"
                      "object size ratio =  0.7\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("in poi cluster id =  epi_MAIN_POI_CLUSTER\n"), std::string::npos);
  EXPECT_NE(text.find("lock aspect ratio =  false\n"
                      "src width =  0.25\n"
                      "src height = 0.5\n"
                      "crop only =          true\n"
                      "#### END OF epi_CrpRszCnv ####\n"),
            std::string::npos)
      << text;
  for (const esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    epi_CrpRszCnv back;
    ebs_readRecord(type, ebs_record(type, cnv), back);
    EXPECT_EQ(back.actionTypeE, epi_ENFORCE);
    EXPECT_EQ(back.groupIdMaskE.bitsE, 0xFu);
    EXPECT_EQ(back.widthE, 96);
    EXPECT_EQ(back.inPoiClusterIdE, epi_MAIN_POI_CLUSTER);
    EXPECT_FLOAT_EQ(back.srcHeightE, 0.5f);
    EXPECT_TRUE(back.cropOnlyE);
    EXPECT_FALSE(back.lockAspectRatioE);
  }

  // Older versions: cut the lines they do not carry.
  const auto without = [&](std::string textA, std::initializer_list<const char*> labelsA) {
    for (const char* label : labelsA) {
      // A label that is not in the record makes find() return npos and erase() throw
      // std::out_of_range, so a renamed label fails the test instead of leaving the line in.
      const size_t at = textA.find(label);
      textA.erase(at, textA.find('\n', at) + 1 - at);
    }
    return textA;
  };
  const auto versioned = [](std::string textA, const char* versionA) {
    textA.replace(textA.find("2.03"), 4, versionA);
    return textA;
  };
  const std::string v202 = without(text, {"src width =", "src height ="});
  const std::string v201 =
      without(v202, {"in poi cluster id =", "out poi cluster id =", "crop only ="});
  const std::string v200 = without(v201, {"lock aspect ratio ="});
  const struct {
    std::string record;
    bool lock, cropOnly;
    epi_DCRID poi;
    float srcWidth;
  } cases[] = {{versioned(v202, "2.02"), false, true, epi_MAIN_POI_CLUSTER, 7},
               {versioned(v201, "2.01"), false, false, epi_USER3, 7},
               {versioned(v200, "2.00"), true, false, epi_USER3, 7}};
  for (const auto& c : cases) {
    epi_CrpRszCnv back;
    // These three values are neither the defaults nor the ones in the record. A field that an
    // older record lacks must still hold them after reading, while lock aspect ratio must turn
    // true for 2.00.
    back.lockAspectRatioE = false;
    back.inPoiClusterIdE = epi_USER3;
    back.srcWidthE = 7;
    ebs_readRecord(esm_IO_ASCII, c.record, back);
    EXPECT_EQ(back.lockAspectRatioE, c.lock);
    EXPECT_EQ(back.cropOnlyE, c.cropOnly);
    EXPECT_EQ(back.inPoiClusterIdE, c.poi);
    EXPECT_FLOAT_EQ(back.srcWidthE, c.srcWidth);
    EXPECT_EQ(back.widthE, 96);
  }
  epi_CrpRszCnv back;
  // A version newer than the reader knows must raise an error, even though the fields that follow
  // are in a layout it could read.
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, versioned(text, "2.04"), back); }),
            "");
}

}  // namespace
