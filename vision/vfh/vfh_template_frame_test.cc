// The template frame's geometry worked by hand: the reference scaled to
// the eye distance about its centroid, the box of the patch nodes widened
// by half a patch, and the patch nodes' positions in that frame.

#include "vision/vfh/vfh_template_frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_test_images.h"
#include "vision/vision_libraries.h"

namespace {

constexpr uint32 patchBit = 1u << 3;

egp_SpatialGraph graphOf(const std::vector<std::vector<float>>& nodesA) {
  egp_SpatialGraph graph;
  for (const auto& n : nodesA) {
    auto& node = dynamic_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = static_cast<int32>(n[0]);
    node.bf = ebs_BitField(static_cast<uint32>(n[3]) | 1u);
    node.pos = ets_Float3DVec(n[1], n[2], 0);
  }
  return graph;
}

TEST(VfhTemplateFrameTest, FrameOfThePatchNodes) {
  vision_initAllLibraries();
  // Eyes 20 apart, centroid (20, 17.5); the eye distance 40 doubles the
  // graph about it: (0, 2.5), (40, 2.5), (20, 62.5) for the patch nodes and
  // (20, 2.5) for node 3.
  const egp_SpatialGraph ref = graphOf(
      {{0, 10, 10, patchBit}, {1, 30, 10, patchBit}, {2, 20, 40, patchBit}, {3, 20, 10, 0}});
  struct Case {
    int32 patchBit;
    int32 width, height;
    std::vector<ets_Float2DVec> points;
  };
  const std::vector<Case> cases = {
      // Box (0, 2.5) .. (40, 62.5) widened by 8: 56 x 76, moved by (8, 5.5).
      {3, 56, 76, {{8, 8}, {48, 8}, {28, 68}}},
      // Every node: node 3 lies inside the same box.
      {-1, 56, 76, {{8, 8}, {48, 8}, {28, 68}, {28, 8}}},
      // A bit no node carries: an empty group, an empty box.
      {40, 16, 16, {}},
  };
  const eim_ByteImage image = eim_patternImage(100, 100, 3);
  egp_SpatialGraph face = ref;
  face.translate(ets_Float3DVec(20, 15, 0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patchBit);
    vfh_TemplateFrame frame;
    frame.build(image, face, ref, 40.0f, 16, c.patchBit, true, "test");
    EXPECT_EQ(frame.widthE, c.width);
    EXPECT_EQ(frame.heightE, c.height);
    EXPECT_EQ(frame.workImageE.widthE, c.width);
    EXPECT_EQ(frame.workImageE.heightE, c.height);
    ASSERT_EQ(frame.pointsE.size(), static_cast<int32>(c.points.size()));
    for (int32 i = 0; i < frame.pointsE.size(); ++i) {
      EXPECT_NEAR(frame.pointsE[i].x, c.points[i].x, 1e-4f) << i;
      EXPECT_NEAR(frame.pointsE[i].y, c.points[i].y, 1e-4f) << i;
    }
  }

  // Without the warp the frame is half a patch larger and the nodes move
  // onto the face: the face is the reference moved, so they stay at their
  // frame positions shifted by (8, 8).
  vfh_TemplateFrame affine;
  affine.build(image, ref, ref, 20.0f, 16, 3, false, "test");
  EXPECT_EQ(affine.workImageE.widthE, affine.widthE + 16);
  ASSERT_EQ(affine.pointsE.size(), 3);
  EXPECT_NEAR(affine.pointsE[0].x, 16.0f, 1e-3f);
  EXPECT_NEAR(affine.pointsE[0].y, 16.0f, 1e-3f);
  EXPECT_NEAR(affine.pointsE[2].x, 26.0f, 1e-3f);
  EXPECT_NEAR(affine.pointsE[2].y, 46.0f, 1e-3f);

  EXPECT_EQ(ebs_errorText([&] {
              vfh_TemplateFrame frame;
              frame.build(image, face, graphOf({{0, 1, 1, patchBit}}), 40.0f, 16, 3, true, "sig");
            }),
            "ert_Error sig:\nreference graph has no eye nodes");

  // A frame wider than any image: the half patch added on every side of the
  // affine frame must not wrap its size into a small or negative one.
  const egp_SpatialGraph far =
      graphOf({{0, 0, 0, patchBit}, {1, 1, 0, patchBit}, {2, 0, 1, patchBit}});
  EXPECT_EQ(ebs_errorText([&] {
              vfh_TemplateFrame frame;
              frame.build(image, far, far, 3e9f, 16, 3, false, "sig");
            }),
            "ert_Error void eim_ByteImage::size( int32 widthA, int32 heightA ): invalid size "
            "2147483647 x 2147483647");
}

TEST(VfhTemplateFrameTest, NodesInNoGroupAreLandmarksLikeAnyOther) {
  // A node in no group is scaled, paired and placed like one in group 1: the
  // frames, images and points agree, with the patch bit -1 (every node) or
  // with node 3 outside the patch group; the frame's graph keeps the
  // reference's groups.
  vision_initAllLibraries();
  const eim_ByteImage image = eim_patternImage(100, 100, 3);
  const auto withNode3 = [](egp_SpatialGraph graphA, uint32 bitsA) {
    graphA.node(3).bf = ebs_BitField(bitsA);
    return graphA;
  };
  const egp_SpatialGraph ref = graphOf(
      {{0, 10, 10, patchBit}, {1, 30, 10, patchBit}, {2, 20, 40, patchBit}, {3, 22, 12, 0}});
  egp_SpatialGraph face = ref;
  face.translate(ets_Float3DVec(20, 15, 0));
  face.node(2).pos.x += 2;
  for (int32 bit : {-1, 3}) {
    for (bool warp : {true, false}) {
      SCOPED_TRACE(testing::Message() << bit << " " << warp);
      vfh_TemplateFrame expected, got;
      expected.build(image, withNode3(face, 1), withNode3(ref, 1), 40.0f, 16, bit, warp, "test");
      got.build(image, withNode3(face, 0), withNode3(ref, 0), 40.0f, 16, bit, warp, "test");
      EXPECT_EQ(got.widthE, expected.widthE);
      EXPECT_EQ(got.heightE, expected.heightE);
      EXPECT_TRUE(ebs_record(esm_IO_BINARY, got.workImageE) ==
                  ebs_record(esm_IO_BINARY, expected.workImageE));
      ASSERT_EQ(got.pointsE.size(), expected.pointsE.size());
      for (int32 i = 0; i < got.pointsE.size(); ++i) {
        EXPECT_EQ(got.pointsE[i].x, expected.pointsE[i].x) << i;
        EXPECT_EQ(got.pointsE[i].y, expected.pointsE[i].y) << i;
      }
      EXPECT_EQ(got.workGraphE.node(3).bf.bitsE, 0u);
    }
  }
}

}  // namespace
