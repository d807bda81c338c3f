#include "vision/vpf/vpf_pose_feature.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vpf/testing/vpf_scan_fixtures.h"
#include "vision/vpf/vpf_library.h"
#include "vision/vpf/vpf_scan_variants.h"

namespace {

class VpfPoseFeatureTest : public testing::Test {
 protected:
  void SetUp() override { vpf_init(); }
};

void addPose(vpf_PyramidSatFeature& featureA, float tiltA, float panA, float rollA, int32 nodeIdA) {
  const int32 n = featureA.mainPoseListE.size();
  featureA.mainPoseListE.size(n + 1, true);
  featureA.mainPoseListE[n] = ets_Float3DVec(tiltA, panA, rollA);
  featureA.mainGraphListE.append() = vpf_graphOf({{nodeIdA, 1, 2}});
}

// A pyramid feature of nA channels of 6 x 6 rect features (channel i marked
// by the rectangle (i, 0)-(i + 1, 3)), poses (i, 10 i, rollA), graphs of one
// node of id i; a single feature for nA = 1.
vpf_PyramidSatFeature pyramid(int32 nA, float rollA = 0) {
  vpf_PyramidSatFeature feature;
  if (nA == 1) {
    feature.mainFeatureRefE = vpf_markedRectFeature(6, 0, 0, 1, 3);
  } else {
    ebs_ObjectArr channels;
    channels.size(nA);
    for (int32 i = 0; i < nA; ++i) channels[i] = vpf_markedRectFeature(6, i, 0, i + 1, 3);
    feature.mainFeatureRefE = channels;
  }
  for (int32 i = 0; i < nA; ++i) addPose(feature, static_cast<float>(i), 10.0f * i, rollA, i);
  feature.init();
  return feature;
}

std::vector<int> mirroredThenTurned(const ebs_Object& featureA, int32 quarterTurnsA) {
  ebs_ObjectPtr copy = featureA.clone();
  auto& feature = dynamic_cast<vpf_Feature&>(*copy);
  feature.mirrorX();
  vpf_turn(feature, quarterTurnsA);
  return vpf_corners(feature);
}

TEST_F(VpfPoseFeatureTest, TwoRollStepsGiveThreeVariants) {
  vpf_PoseFeature pose;
  pose.pyramidFeatureListE.append() = pyramid(1);
  pose.pyramidFeatureListE.append() = pyramid(1);
  pose.rollMidE = -30;
  pose.rollRangeE = 60;
  pose.init();
  ASSERT_EQ(pose.variantArrE.size(), 3);
  auto variant = [&](int32 vA) -> const vpf_PyramidSatFeature& {
    return static_cast<const vpf_PyramidSatFeature&>(*pose.variantArrE[vA].objectPtr);
  };
  EXPECT_EQ(pose.variantArrE[1].objectPtr.get(), pose.pyramidFeatureListE.elementPtr(0).get());
  EXPECT_EQ(pose.variantArrE[2].objectPtr.get(), pose.pyramidFeatureListE.elementPtr(1).get());
  EXPECT_NE(pose.variantArrE[0].objectPtr.get(), pose.pyramidFeatureListE.elementPtr(1).get());
  EXPECT_EQ(variant(0).rollE, -45);
  EXPECT_EQ(variant(1).rollE, 0);
  EXPECT_EQ(variant(2).rollE, 45);
  // The copy's channel is element 1's turned left once; element 1 stays.
  const vpf_PyramidSatFeature& element1 = variant(2);
  ebs_ObjectPtr turnedLeft = element1.mainChannelArrE[0].objectPtr->clone();
  dynamic_cast<vpf_Feature&>(*turnedLeft).rotateLeft90();
  EXPECT_EQ(vpf_corners(*variant(0).mainChannelArrE[0].objectPtr), vpf_corners(*turnedLeft));
  EXPECT_EQ(vpf_corners(*element1.mainFeatureRefE.objectPtr),
            vpf_corners(vpf_markedRectFeature(6, 0, 0, 1, 3)));
}

TEST_F(VpfPoseFeatureTest, ChannelsNeedAPoseAndAGraphEach) {
  vpf_PyramidSatFeature bad = pyramid(3);
  bad.mainPoseListE.size(2, true);
  const std::string record = ebs_record(esm_IO_ASCII, bad);
  vpf_PyramidSatFeature read;
  EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, record, read); }),
            "ert_Error void vpf_PyramidSatFeature::init() const:\n mismatch in main feature size "
            "with pose and/or graph \n");

  vpf_PyramidSatFeature good = pyramid(3);
  good.mainWeightArrE.size(0);
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    ebs_readRecord(io, ebs_record(io, good), read);
    ASSERT_EQ(read.mainWeightArrE.size(), 3);
    for (int32 i = 0; i < 3; ++i) EXPECT_EQ(read.mainWeightArrE[i], 1.0f);
    ASSERT_EQ(read.mainChannelArrE.size(), 3);
    EXPECT_EQ(read.mainPoseListE[2].y, 20);
  }
  vpf_PyramidSatFeature twoPre = pyramid(1);
  twoPre.preFeatureRefE = ebs_ObjectArr();
  twoPre.initializedE = false;
  EXPECT_EQ(ebs_errorText([&] { twoPre.init(); }),
            "ert_Error void vpf_PyramidSatFeature::init() const:\n there can only be one pre "
            "feature in \n");
  // The created state, without features, poses and graphs, reads back;
  // building its channels is refused.
  const vpf_PyramidSatFeature created;
  ebs_expectRecordRoundTrip(created);
  EXPECT_EQ(ebs_errorText([&] { created.init(); }),
            "ert_Error void vpf_PyramidSatFeature::init() const:\n no main feature attached\n");
}

// Scanning a 8 x 8 texture picture (every 3 x 3 window has the mean 41).
class VpfPyramidScanTest : public VpfPoseFeatureTest {
 protected:
  void SetUp() override {
    VpfPoseFeatureTest::SetUp();
    scannerE.patchWidthE = 3;
    scannerE.patchHeightE = 3;
    scannerE.borderWidthE = 0;
    scannerE.borderHeightE = 0;
    scannerE.assign(vpf_squaresPicture(8, 8, {}), ets_IntRect(0, 0, 0, 0));
    featureE.mainFeatureRefE.objectPtr = vpf_adopt(new vpf_ProbeFeature(3, 3, 40.5f));
    addPose(featureE, 5, 7, 0, 0);
    featureE.mainWeightArrE.append(0.5f);
    featureE.init();
    bestE.act = -FLT_MAX;
  }

  vpf_SatScanner scannerE;
  vpf_PyramidSatFeature featureE;
  vde_DetInfoArr detArrE;
  vde_DetInfo bestE;
};

TEST_F(VpfPyramidScanTest, DetectionsCarryTheChannelPoseWeightAndGraph) {
  ebs_ObjectList graphs;
  graphs.append() = vpf_graphOf({});
  graphs.append() = vpf_graphOf({});
  featureE.setGraphId(graphs);
  EXPECT_EQ(graphs.size(), 3);
  bestE.act = 0.3f;
  featureE.scan(scannerE, detArrE, bestE, 0);
  ASSERT_EQ(detArrE.size(), 16);
  const vde_DetInfo& d = detArrE[0];
  EXPECT_EQ(d.act, 0.25f);
  EXPECT_EQ(d.tilt, 5);
  EXPECT_EQ(d.pan, 7);
  EXPECT_EQ(d.gdx, 2);
  // The unweighted 0.5 beats the best record's 0.3, and then its own 0.25.
  EXPECT_EQ(bestE.act, 0.25f);
  EXPECT_EQ(bestE.gdx, 2);
}

TEST_F(VpfPyramidScanTest, PreScanWrapsTheReportedRoll) {
  featureE.rollE = 270;
  featureE.scan(scannerE, detArrE, bestE, 0);
  ASSERT_GT(detArrE.size(), 0);
  EXPECT_EQ(detArrE[0].roll, 270);

  featureE.preScanStrideE = 2;
  featureE.preFeatureRefE.objectPtr = vpf_adopt(new vpf_ProbeFeature(3, 3, 0));
  featureE.initializedE = false;
  featureE.init();
  detArrE.size(0);
  featureE.scan(scannerE, detArrE, bestE, 0);
  ASSERT_GT(detArrE.size(), 0);
  EXPECT_EQ(detArrE[0].roll, -90);
}

TEST_F(VpfPoseFeatureTest, MirroringTurnsEachFeatureBackToItsPoseRoll) {
  struct Case {
    float roll;
    int32 turns;
  };
  for (const Case& c : {Case{30, 0}, Case{45, 1}, Case{-45, -1}, Case{90, 2}}) {
    vpf_PyramidSatFeature feature = pyramid(2, c.roll);
    feature.preFeatureRefE = vpf_markedRectFeature(6, 1, 0, 2, 3);
    feature.mainGraphListE.setElement(0, vpf_graphOf({{0, 1, 2}, {241, 2, 2}}));
    const vpf_PyramidSatFeature before = feature;
    feature.mirrorX();
    EXPECT_EQ(vpf_corners(*feature.preFeatureRefE.objectPtr),
              mirroredThenTurned(*before.preFeatureRefE.objectPtr, c.turns))
        << c.roll;
    const ebs_ObjectCollection& main = *vpf_refCollection(feature.mainFeatureRefE);
    const ebs_ObjectCollection& mainBefore = *vpf_refCollection(before.mainFeatureRefE);
    for (int32 i = 0; i < 2; ++i) {
      EXPECT_EQ(vpf_corners(main.elementObject(i)),
                mirroredThenTurned(mainBefore.elementObject(i), c.turns))
          << c.roll;
      EXPECT_EQ(feature.mainPoseListE[i].y, -10.0f * i);
    }
    const auto& graph =
        static_cast<const egp_SpatialGraph&>(feature.mainGraphListE.elementObject(0));
    EXPECT_EQ(graph.node(0).id, 1);
    EXPECT_EQ(graph.node(0).pos.x, 5);
    EXPECT_EQ(graph.node(1).id, 240);
    EXPECT_TRUE(feature.initializedE);
    EXPECT_EQ(feature.mainChannelArrE.size(), 2);
  }
}

TEST_F(VpfPoseFeatureTest, PoseFeatureMirrorSwapsLeftAndRightReferences) {
  struct Case {
    int32 id1, id2, mirrored1;
  };
  for (const Case& c : {Case{0, 45, 1}, Case{1, 45, 0}, Case{0, 1, 0}}) {
    vpf_PoseFeature pose;
    pose.pyramidFeatureListE.append() = pyramid(1);
    pose.refId1E = c.id1;
    pose.refId2E = c.id2;
    pose.refGraphE = vpf_graphOf({{0, 1, 2}, {1, 5, 2}, {240, 2, 4}});
    pose.mirrorXFlagE = true;
    pose.mirrorX();
    EXPECT_EQ(pose.refId1E, c.mirrored1);
    EXPECT_EQ(pose.refId2E, c.id2);
    EXPECT_FALSE(pose.mirrorXFlagE);
    EXPECT_EQ(pose.refGraphE.node(0).id, 1);
    EXPECT_EQ(pose.refGraphE.node(0).pos.x, 5);
    EXPECT_EQ(pose.refGraphE.node(1).id, 0);
    EXPECT_EQ(pose.refGraphE.node(2).id, 241);
  }
}

TEST_F(VpfPoseFeatureTest, GraphIdsNumberTheSharedGraphList) {
  vpf_PoseFeature pose;
  pose.pyramidFeatureListE.append() = pyramid(2);
  pose.pyramidFeatureListE.append() = pyramid(3);
  ebs_ObjectList graphs;
  pose.setGraphId(graphs);
  EXPECT_EQ(graphs.size(), 5);
  auto ids = [&](int32 jA) {
    const auto& element =
        static_cast<const vpf_PyramidSatFeature&>(pose.pyramidFeatureListE.elementObject(jA));
    std::vector<int32> out;
    for (int32 i = 0; i < element.graphIdArrE.size(); ++i) out.push_back(element.graphIdArrE[i]);
    return out;
  };
  EXPECT_EQ(ids(0), (std::vector<int32>{0, 1}));
  EXPECT_EQ(ids(1), (std::vector<int32>{2, 3, 4}));
  EXPECT_EQ(static_cast<const egp_SpatialGraph&>(graphs.elementObject(4)).node(0).id, 2);
}

TEST_F(VpfPoseFeatureTest, EmptyOrForeignListsAreRefused) {
  vpf_PoseFeature pose;
  EXPECT_EQ(ebs_errorText([&] { pose.patchWidth(); }),
            "ert_Error int32 vpf_PoseFeature::patchWidth() const\n:empty pyramidFeatureList\n");
  for (int32 i = 0; i < 2; ++i) {
    EXPECT_EQ(ebs_errorText([&] { pose.init(); }),
              "ert_Error void vpf_PoseFeature::init() const\n:empty pyramidFeatureList\n");
  }
  EXPECT_EQ(ebs_errorText([&] { pose.compactFeatures(); }),
            "ert_Error int32 vpf_PoseFeature::compactFeatures() const\n:empty "
            "pyramidFeatureList\n");
  pose.pyramidFeatureListE.append() = pyramid(1);
  pose.pyramidFeatureListE.append() = ebs_FloatArr();
  ebs_ObjectList graphs;
  EXPECT_EQ(ebs_errorText([&] { pose.setGraphId(graphs); }),
            "ert_Error void vpf_PoseFeature::setGraphId( ebs_ObjectList &graphListA ) const\n:only "
            "vpf_PyramidSatFeature is supported\n");
  EXPECT_EQ(graphs.size(), 1);
  EXPECT_EQ(pose.compactFeatures(), 1);
}

TEST_F(VpfPoseFeatureTest, RecordsRoundTripInBothForms) {
  vpf_PoseFeature pose;
  pose.pyramidFeatureListE.append() = pyramid(2, 10);
  pose.refId2E = 45;
  pose.refGraphE = vpf_graphOf({{0, 1, 2}});
  pose.hitLimitE = 4;
  pose.mirrorXFlagE = true;
  pose.refDistanceScaleFactorE = 1.5f;
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string record = ebs_record(io, pose);
    vpf_PoseFeature read;
    ebs_readRecord(io, record, read);
    EXPECT_EQ(ebs_record(io, read), record);
    EXPECT_EQ(read.hitLimitE, 4);
    EXPECT_TRUE(read.mirrorXFlagE);
    EXPECT_EQ(read.patchWidth(), 6);
  }
  const std::string ascii = ebs_record(esm_IO_ASCII, pose);
  EXPECT_NE(ascii.find("ref id 1 = 0\nref id 2 = 45\nref graph = egp_SpatialGraph"),
            std::string::npos)
      << ascii;
  EXPECT_NE(ascii.find("hit limit = 4\nmirror X flag = true\nref distance scale factor = 1.5\n"),
            std::string::npos);
}

}  // namespace
