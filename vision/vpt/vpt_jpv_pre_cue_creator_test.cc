// The Jpv pre-template creator on faces whose landmark graphs are exact
// similarity transforms of the reference graph: crop sizes with and without
// turning the face upright, the graph in crop coordinates, the crop's
// content, records and refusals.

#include "vision/vpt/vpt_jpv_pre_cue_creator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_float_image.h"
#include "vision/eim/eim_segm_lc_byte_image.h"
#include "vision/vpt/vpt_jpv_pre_cue.h"
#include "vision/vpt/vpt_library.h"

namespace {

constexpr double pi = 3.14159265358979323846;

class VptJpvPreCueCreator : public testing::Test {
 protected:
  static void SetUpTestSuite() { vpt_init(); }
};

// Nodes 0 and 1 are 60 apart, so the reference distance keeps the size.
const float refNodes[4][3] = {{-30, 0, 0}, {30, 0, 0}, {0, 40, 10}, {4, -36, 6}};

egp_SpatialGraph referenceGraph() {
  egp_SpatialGraph graph;
  graph.setNodeCount(4);
  for (int32 i = 0; i < 4; ++i) {
    graph.node(i).id = i;
    graph.node(i).pos = ets_Float3DVec(refNodes[i][0], refNodes[i][1], refNodes[i][2]);
  }
  return graph;
}

// The reference nodes as the creator normalises them: centre at (0, 24, -12).
ets_Float3DVec normalised(int32 iA) {
  float c[3] = {0, 0, 0};
  for (const auto& n : refNodes) {
    for (int k = 0; k < 3; ++k) c[k] += n[k] / 4;
  }
  return ets_Float3DVec(refNodes[iA][0] - c[0], refNodes[iA][1] - c[1] + 24,
                        refNodes[iA][2] - c[2] - 12);
}

// The normalised reference turned by rollA degrees in the image plane,
// scaled by scaleA and moved to centreA.
egp_SpatialGraph faceGraph(double rollA, float scaleA, ets_Float2DVec centreA) {
  egp_SpatialGraph graph = referenceGraph();
  const double r = rollA * pi / 180;
  for (int32 i = 0; i < 4; ++i) {
    const ets_Float3DVec p = normalised(i);
    graph.node(i).pos = ets_Float3DVec(
        static_cast<float>(scaleA * (std::cos(r) * p.x - std::sin(r) * p.y) + centreA.x),
        static_cast<float>(scaleA * (std::sin(r) * p.x + std::cos(r) * p.y) + centreA.y),
        scaleA * p.z);
  }
  return graph;
}

// Dark, with a bright square around face node 2.
eim_ByteImage faceImage(const egp_SpatialGraph& graphA) {
  eim_ByteImage image;
  image.size(640, 480);
  for (int32 i = 0; i < image.size(); ++i) image.pixels()[i] = 20;
  const ets_Float3DVec& spot = graphA.node(2).pos;
  for (int32 y = -12; y <= 12; ++y) {
    for (int32 x = -12; x <= 12; ++x) {
      image.pixel(static_cast<int32>(spot.x) + x, static_cast<int32>(spot.y) + y) = 230;
    }
  }
  return image;
}

vpt_JpvPreCueCreator defaultCreator() {
  vpt_JpvPreCueCreator creator;
  creator.refGraphE = referenceGraph();
  return creator;
}

TEST_F(VptJpvPreCueCreator, CropSizesFollowTheRollUnlessUpright) {
  const struct {
    double roll;
    bool upright;
    int32 width, height;
  } cases[] = {
      {0, false, 200, 240},
      {90, false, 240, 200},
      {-90, false, 240, 200},
      {0, true, 200, 240},
      {90, true, 200, 240},
      {35, true, 200, 240},
      // cos^2 200 + sin^2 240 at 30 degrees.
      {30, false, 210, 230},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.roll << (c.upright ? " upright" : ""));
    vpt_JpvPreCueCreator creator = defaultCreator();
    creator.uprightE = c.upright;
    const egp_SpatialGraph face = faceGraph(c.roll, 2.0f, ets_Float2DVec(320, 240));
    vpt_JpvPreCue preCue;
    creator.createPreCue(faceImage(face), face, 9, preCue);
    EXPECT_EQ(preCue.width(), c.width);
    EXPECT_EQ(preCue.height(), c.height);
    EXPECT_EQ(preCue.id(), 9);
    EXPECT_FALSE(preCue.hasUVByteImage());
    // Without upright the crop only undoes the scale; upright also the roll.
    egp_SpatialGraph graph;
    preCue.getGraph(graph);
    ASSERT_EQ(graph.nodeCount(), 4);
    const double r = c.upright ? 0 : c.roll * pi / 180;
    for (int32 i = 0; i < 4; ++i) {
      const ets_Float3DVec p = normalised(i);
      const double ex = std::cos(r) * p.x - std::sin(r) * p.y + preCue.width() / 2.0;
      const double ey = std::sin(r) * p.x + std::cos(r) * p.y + preCue.height() / 2.0;
      EXPECT_NEAR(graph.node(i).pos.x, ex, 0.05) << i;
      EXPECT_NEAR(graph.node(i).pos.y, ey, 0.05) << i;
    }
    // The bright square sits under node 2 of the crop, not under node 3.
    eim_ByteImage crop;
    preCue.getByteImage(crop);
    ASSERT_EQ(crop.width(), preCue.width());
    const auto at = [&](int32 iA) {
      return crop.pixel(static_cast<int32>(graph.node(iA).pos.x),
                        static_cast<int32>(graph.node(iA).pos.y));
    };
    EXPECT_GT(at(2), 150);
    EXPECT_LT(at(3), 80);
    EXPECT_EQ(preCue.binarySize(), static_cast<int32>(ebs_record(esm_IO_BINARY, preCue).size()));
  }
}

// Nodes in no group are nodes of the reference and of the face all the same:
// the reference is sized and centred over all its nodes and every face node
// is carried into the crop, as with graphs whose nodes are all in a group.
TEST_F(VptJpvPreCueCreator, NodesInNoGroupAreSizedCentredAndCarriedLikeAnyOther) {
  vpt_JpvPreCue preCues[2];
  egp_SpatialGraph graphs[2];
  for (const uint32 bits : {1u, 0u}) {
    vpt_JpvPreCueCreator creator = defaultCreator();
    // Each graph has a node of its own (no pair for the fit) in the group
    // field under test.
    const auto withNode = [&](egp_SpatialGraph graphA, int32 idA, const ets_Float3DVec& posA) {
      auto& node = static_cast<egp_SpatialNode&>(graphA.insertNode());
      node.id = idA;
      node.pos = posA;
      node.bf = ebs_BitField(bits);
      return graphA;
    };
    creator.refGraphE = withNode(referenceGraph(), 8, ets_Float3DVec(20, 30, 8));
    creator.refDistanceE.set(0, 1, 30.0f);
    const egp_SpatialGraph face =
        withNode(faceGraph(20, 1.0f, ets_Float2DVec(320, 240)), 9, ets_Float3DVec(330, 250, 2));
    creator.createPreCue(faceImage(face), face, 0, preCues[bits]);
    preCues[bits].getGraph(graphs[bits]);
  }
  EXPECT_EQ(preCues[0].width(), preCues[1].width());
  EXPECT_EQ(preCues[0].height(), preCues[1].height());
  ASSERT_EQ(graphs[0].nodeCount(), 5);
  for (int32 i = 0; i < 5; ++i) {
    EXPECT_NEAR(graphs[0].node(i).pos.x, graphs[1].node(i).pos.x, 0.01) << i;
    EXPECT_NEAR(graphs[0].node(i).pos.y, graphs[1].node(i).pos.y, 0.01) << i;
  }
  eim_ByteImage crops[2];
  preCues[0].getByteImage(crops[0]);
  preCues[1].getByteImage(crops[1]);
  EXPECT_TRUE(crops[0] == crops[1]);
}

TEST_F(VptJpvPreCueCreator, ColourAndContrastSettingsReachThePreCue) {
  vpt_JpvPreCueCreator creator = defaultCreator();
  creator.uvScaleE = 0.5f;
  const egp_SpatialGraph face = faceGraph(0, 1.5f, ets_Float2DVec(300, 220));
  const eim_SegmLCByteImage colour(faceImage(face));
  vpt_JpvPreCue preCue;
  creator.createPreCue(colour, face, 1, preCue);
  ASSERT_TRUE(preCue.hasUVByteImage());
  EXPECT_EQ(preCue.uvScaleE, 0.5f);
  eim_UVByteImage uv;
  preCue.getUVByteImage(uv);
  EXPECT_EQ(uv.width(), 200);
  EXPECT_EQ(uv.height(), 240);
  // Scales above 1 are kept and restored too.
  creator.uvScaleE = 2.0f;
  creator.createPreCue(colour, face, 1, preCue);
  EXPECT_EQ(preCue.uvScaleE, 2.0f);
  preCue.getUVByteImage(uv);
  EXPECT_EQ(uv.width(), 200);
  EXPECT_EQ(uv.height(), 240);
  creator.allowColorE = false;
  creator.createPreCue(colour, face, 1, preCue);
  EXPECT_FALSE(preCue.hasUVByteImage());
  // The luminance steps follow the crop's contrast.
  creator.yRefContrastE = 10.0f;
  creator.createPreCue(colour, face, 1, preCue);
  EXPECT_GT(preCue.yParamE.factorE, creator.yParamE.factorE);
  EXPECT_FLOAT_EQ(preCue.yParamE.factorE / creator.yParamE.factorE,
                  preCue.yParamE.baseE / creator.yParamE.baseE);
}

TEST_F(VptJpvPreCueCreator, MirroredFacesKeepTheirSize) {
  // A face graph mirrored left to right: the fit's determinant is negative.
  egp_SpatialGraph face = faceGraph(0, 2.0f, ets_Float2DVec(320, 240));
  for (int32 i = 0; i < 4; ++i) face.node(i).pos.x = 640 - face.node(i).pos.x;
  const vpt_CropPose pose = vpt_cropPose(referenceGraph(), face, 200, 240);
  EXPECT_FALSE(std::isnan(pose.scale));
  vpt_JpvPreCue preCue;
  defaultCreator().createPreCue(faceImage(face), face, 3, preCue);
  EXPECT_GT(preCue.width(), 0);
  EXPECT_GT(preCue.height(), 0);
}

TEST_F(VptJpvPreCueCreator, RecordsRoundTripAndOlderOnesHoldADistanceValue) {
  vpt_JpvPreCueCreator creator = defaultCreator();
  creator.uprightE = true;
  creator.refDistanceE.set(2, 3, 75.0f);
  creator.refWidthE = 160;
  creator.yRefContrastE = 33.0f;
  for (const esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    vpt_JpvPreCueCreator back;
    ebs_readRecord(io, ebs_record(io, creator), back);
    EXPECT_TRUE(back.uprightE);
    EXPECT_EQ(back.refDistanceE.id1E, 2);
    EXPECT_EQ(back.refDistanceE.valueE, 75.0f);
    EXPECT_EQ(back.refWidthE, 160.0f);
    EXPECT_EQ(back.yRefContrastE, 33.0f);
    EXPECT_FALSE(back.refGraphE.isEmpty());
  }
  const std::string text = ebs_record(esm_IO_ASCII, creator);
  EXPECT_EQ(
      text.rfind("vpt_JpvPreCueCreator 1.01 ref graph =    ebs_ObjectRef to egp_SpatialGraph", 0),
      0u)
      << text;
  for (const char* label :
       {"\nupright =      true\nallow color =  true\nref distance = ", "\nref center =   ",
        "\nref width =    160\nref height =   240\nuv scale = 1\ny param =  vpt_JpvParam",
        "\nuv param = vpt_JpvParam", "\ny ref contrast = 33\n"}) {
    EXPECT_NE(text.find(label), std::string::npos) << label;
  }
  // Version 1.00 had the distance value alone, between nodes 0 and 1.
  const size_t from = text.find("ref distance = ") + 15;
  const size_t to = text.find("\nref center");
  std::string old = text;
  old.replace(from, to - from, "55.5");
  old.replace(old.find("1.01"), 4, "1.00");
  vpt_JpvPreCueCreator back;
  ebs_readRecord(esm_IO_ASCII, old, back);
  EXPECT_EQ(back.refDistanceE.id1E, 0);
  EXPECT_EQ(back.refDistanceE.id2E, 1);
  EXPECT_EQ(back.refDistanceE.valueE, 55.5f);
  EXPECT_EQ(back.refWidthE, 160.0f);
}

TEST_F(VptJpvPreCueCreator, RefusesWhatItCannotCrop) {
  const std::string sig =
      "ert_Error void vpt_JpvPreCueCreator::createPreCue( const eim_Image& imageA, const "
      "egp_SpatialGraph& graphA, int32 idA, evc_PreCue& preCueA ) const:\n";
  const egp_SpatialGraph face = faceGraph(0, 2.0f, ets_Float2DVec(320, 240));
  const eim_ByteImage grey = faceImage(face);
  vpt_JpvPreCue preCue;
  eim_FloatImage floats;
  floats.size(8, 8);
  class OtherPreCue : public evc_PreCue {
   public:
    int32 width() const override { return 0; }
    int32 height() const override { return 0; }
    int32 binarySize() const override { return 0; }
    int32 id() const override { return 0; }
  } other;
  vpt_JpvPreCueCreator noGraph;
  vpt_JpvPreCueCreator noDistance = defaultCreator();
  noDistance.refDistanceE.set(0, 7, 60.0f);
  const vpt_JpvPreCueCreator creator = defaultCreator();
  const struct {
    const char* name;
    std::function<void()> action;
    std::string text;
  } cases[] = {
      {"other pre-cue", [&] { creator.createPreCue(grey, face, 0, other); },
       sig + "incorrect preCueA (evc_PreCue)"},
      {"float image", [&] { creator.createPreCue(floats, face, 0, preCue); },
       sig + "unsupported imageA (eim_FloatImage); must be eim_ByteImage or eim_SegmLCByteImage"},
      {"no reference graph", [&] { noGraph.createPreCue(grey, face, 0, preCue); },
       sig + "no reference graph"},
      {"no reference distance", [&] { noDistance.createPreCue(grey, face, 0, preCue); },
       sig + "reference graph has no distance between nodes 0 and 7"},
      {"no shared nodes", [&] { creator.createPreCue(grey, egp_SpatialGraph(), 0, preCue); },
       sig + "the face graph gives no pose of the reference graph"},
  };
  for (const auto& c : cases) EXPECT_EQ(ebs_errorText(c.action), c.text) << c.name;
  vpt_JpvPreCueCreator target;
  EXPECT_EQ(ebs_errorText([&] { target = static_cast<const ebs_Object&>(vpt_Jpv()); }),
            "ert_Error ebs_Object& vpt_JpvPreCueCreator::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'vpt_Jpv&' into 'vpt_JpvPreCueCreator&'");
  // The inherited form makes the pre-cue itself.
  const ebs_ObjectRef made = creator.createPreCue(grey, face, 5);
  EXPECT_EQ(dynamic_cast<const vpt_JpvPreCue&>(*made.objectPtr).id(), 5);
}

}  // namespace
