/*
 * Checks the multi-pose face finder at three depths: the free functions for channel distances and
 * merging on hand-made values, the module's commands, records and refusals without a scan, and
 * whole runs through a small real detector. Merge and run cases rest on the same 28 pixel windows,
 * so the expected boxes can be worked out by hand. The run fixture extends the plain one with a
 * detector built from probe features and a carrier holding a plain picture.
 */
#include "vision/vfr/vfr_multi_pose_face_detector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vpf/testing/vpf_scan_fixtures.h"
#include "vision/vpf/vpf_library.h"
#include "vision/vpf/vpf_pose_feature.h"
#include "vision/vpf/vpf_pyramid_sat_detector.h"
#include "vision/vpf/vpf_sat_feature.h"

namespace {

class VfrMultiPoseFaceDetector : public testing::Test {
 protected:
  // Runs once before the tests of each suite that uses this fixture, the derived one included; the
  // tests of the free functions do without it.
  static void SetUpTestSuite() {
    vfr_init();
    vpf_init();
  }

  // Gives the text of the error the command throws, or an empty string when it succeeds, so
  // refusals and successes are checked alike.
  std::string command(const char* nameA, const void* argA) {
    return ebs_errorText([&] { module.execute(ebs_String(nameA), argA); });
  }

  vfr_MultiPoseFaceDetector module;
};

// A window at (xA, 0) with scale 1, so its box is 28 pixels wide, and with tilt and roll 0, so
// panA alone makes it frontal or not.
vde_DetInfo detection(float xA, float actA, float panA) {
  return vde_DetInfo({xA, 0, 1.0f}, 0, 1, actA, 0, panA, 0);
}

std::vector<std::pair<float, float>> xAndAct(const vde_DetInfoArr& listA) {
  std::vector<std::pair<float, float>> out;
  for (int32 i = 0; i < listA.size(); ++i) out.emplace_back(listA[i].uls.x, listA[i].act);
  return out;
}

TEST(VfrMultiPoseChannels, MinimumDistancePerChannel) {
  ebs_FloatArr three;
  three.size(3);
  three[0] = 1.0f;
  three[1] = 1.3f;
  three[2] = 1.3f;
  ebs_FloatArr two;
  two.size(2);
  two[0] = 1.0f;
  two[1] = 1.3f;
  for (int32 c = 0; c < 3; ++c) {
    EXPECT_FLOAT_EQ(vfr_channelMinDistance(40, three, c, 3), c == 0 ? 40 : 52);
    // Two factors for three channels: none is used, not even for the channels that have one. The
    // unchanged 40 can be compared exactly, unlike 40 times 1.3f.
    EXPECT_EQ(vfr_channelMinDistance(40, two, c, 3), 40);
  }
}

// Every case runs with overlap 0.25 and frontal factor 2, and the expected activities are those
// after the factor: a frontal 0.9 becomes 1.8, and -0.1 becomes -0.2, which is not positive and so
// cannot take over.
TEST(VfrMultiPoseMerge, FavoursFrontalFacesAndMergesOver28PixelWindows) {
  struct Case {
    const char* name;
    std::vector<vde_DetInfo> in;
    bool takeOver;
    std::vector<std::pair<float, float>> kept;  // (x, act), strongest first
  } cases[] = {
      // 0.3 frontal ranks as 0.6, ahead of a 0.5 profile far away.
      {"frontal factor",
       {detection(100, 0.5f, 90), detection(0, 0.3f, 0)},
       false,
       {{0, 0.6f}, {100, 0.5f}}},
      // Overlapping profile 0.9 and frontal 0.6: take-over puts the frontal
      // one in the kept place; without it the frontal one is dropped.
      {"take over", {detection(0, 0.9f, 90), detection(2, 0.3f, 0)}, true, {{2, 0.6f}}},
      {"no take over", {detection(0, 0.9f, 90), detection(2, 0.3f, 0)}, false, {{0, 0.9f}}},
      // A kept frontal face is never replaced, and a negative frontal face
      // never takes over.
      {"frontal kept", {detection(0, 0.9f, 0), detection(2, 0.1f, 0)}, true, {{0, 1.8f}}},
      {"negative", {detection(0, 0.9f, 90), detection(2, -0.1f, 0)}, true, {{0, 0.9f}}},
      // 28 x 28 windows: 20 apart share 8 x 28 = 224 > 0.25 x 784 and merge;
      // 22 apart share 168 and both stay.
      {"20 apart", {detection(0, 0.9f, 90), detection(20, 0.8f, 90)}, false, {{0, 0.9f}}},
      {"22 apart",
       {detection(0, 0.9f, 90), detection(22, 0.8f, 90)},
       false,
       {{0, 0.9f}, {22, 0.8f}}},
      {"empty", {}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vde_DetInfoArr list;
    for (const vde_DetInfo& d : c.in) list.append(d);
    vfr_mergePoseDetections(list, vfr_MultiPoseFaceDetector::patchSize, 0.25f, 2.0f, c.takeOver);
    const auto kept = xAndAct(list);
    ASSERT_EQ(kept.size(), c.kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
      EXPECT_EQ(kept[i].first, c.kept[i].first);
      EXPECT_FLOAT_EQ(kept[i].second, c.kept[i].second);
    }
  }
}

TEST_F(VfrMultiPoseFaceDetector, CommandsStoreRangeRollAndRegion) {
  const float range[] = {80, 40};
  EXPECT_EQ(command("set range", range), "");
  EXPECT_EQ(module.minRefDistanceE, 80);
  EXPECT_EQ(module.maxRefDistanceE, 40);
  const float roll = 30;
  // With the default step of 22.5 degrees, 30 gives the three angles -22.5, 0 and 22.5.
  EXPECT_EQ(command("set roll", &roll), "");
  EXPECT_EQ(module.slantStepsE, 3);
  EXPECT_EQ(module.slantStartAngleDegE, -22.5f);
  const float stepRange[] = {15, 30};
  // A step of 15 over a range of 30 to each side gives -30, -15, 0, 15 and 30.
  EXPECT_EQ(command("set roll step range", stepRange), "");
  EXPECT_EQ(module.slantStepsE, 5);
  EXPECT_EQ(module.slantStartAngleDegE, -30);
  const int32 inverted[] = {10, 10, 5, 20};
  EXPECT_NE(command("set region", inverted)
                .find("const void* vfr_MultiPoseFaceDetector::execute( const ebs_String& "
                      "commandA, const void* argPtrA ):\nInvalid scan region: xMin = 10, yMin = "
                      "10, xMax = 5, yMax = 20"),
            std::string::npos);
  for (const char* name : {"set range", "set roll", "set roll step range", "set region"}) {
    EXPECT_TRUE(module.canExecute(ebs_String(name))) << name;
  }
  for (const char* name : {"set sensitivity", "set max objects", "set roll range"}) {
    EXPECT_FALSE(module.canExecute(ebs_String(name))) << name;
  }
  EXPECT_NE(command("set sensitivity", &roll).find("no function matches command"),
            std::string::npos);
}

TEST_F(VfrMultiPoseFaceDetector, RecordVersion103AndVersion101) {
  module.refDistanceScaleE.size(2);
  module.refDistanceScaleE[0] = 1;
  module.refDistanceScaleE[1] = 1.3f;
  module.overlapThresholdE = 0.4f;
  module.frontalAdjustFactorE = 1.5f;
  module.slantStepsE = 3;
  module.scanRegionE = ets_IntRect(1, 2, 3, 4);
  module.frontalTakeOverE = true;
  module.minRefDistanceE = 30;
  module.maxRefDistanceE = 90;
  const std::string text = ebs_record(esm_IO_ASCII, module);
  for (const char* line :
       {"\nvfr_MultiPoseFaceDetector version = 1.03\ndetector ref = ", "\nref distance scale = ",
        "\noverlap threshold = 0.4\n", "\nfrontal adjust factor = 1.5\n",
        "\nslant start angle deg = 0\n", "\nslant step angle deg =  22.5\n",
        "\nslant steps =           3\n", "\nscan region = ", "\nfrontal take over = true\n",
        "\nmin ref distance = 30\n", "\nmax ref distance = 90\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    vfr_MultiPoseFaceDetector back;
    // detectorRefE is empty in this record, so read() leaves out init() and needs no usable
    // detector.
    ebs_readRecord(io, ebs_record(io, module), back);
    EXPECT_EQ(back.refDistanceScaleE.size(), 2);
    EXPECT_FLOAT_EQ(back.refDistanceScaleE[1], 1.3f);
    EXPECT_EQ(back.overlapThresholdE, 0.4f);
    EXPECT_EQ(back.slantStepsE, 3);
    EXPECT_EQ(back.scanRegionE.vecMax.y, 4);
    EXPECT_TRUE(back.frontalTakeOverE);
    EXPECT_EQ(back.maxRefDistanceE, 90);
  }

  // 1.01: no scan region, take-over flag or distance range; defaults stay.
  std::string old = text;
  old.replace(old.find("1.03\n"), 4, "1.01");
  // Cuts to the end of the text: the take-over flag and the distance range follow the scan region
  // and are not part of 1.01 either.
  old.erase(old.find("scan region = "));
  vfr_MultiPoseFaceDetector back;
  ebs_readRecord(esm_IO_ASCII, old, back);
  // A field ahead of the cut still arrives from the record; those behind it keep the new object's
  // defaults.
  EXPECT_EQ(back.overlapThresholdE, 0.4f);
  EXPECT_EQ(back.scanRegionE.vecMax.x, 0);
  EXPECT_FALSE(back.frontalTakeOverE);
  EXPECT_EQ(back.minRefDistanceE, 0);
  EXPECT_EQ(back.maxRefDistanceE, -1);
}

// The three refusals follow the order of the checks in inProcess(), and each comes before the
// picture is looked up, so one carrier serves them all.
TEST_F(VfrMultiPoseFaceDetector, RefusesMissingForeignOrEmptyDetectors) {
  epi_CommonDCR carrier;
  vpf_squaresPicture(16, 16, {}) >> carrier;
  EXPECT_NE(ebs_errorText([&] {
              module.in(carrier);
            }).find("void vfr_MultiPoseFaceDetector::inProcess() const:\ndetector is missing"),
            std::string::npos);
  module.detectorRefE = vpf_SatFeature();
  EXPECT_NE(ebs_errorText([&] { module.in(carrier); })
                .find("incorrect detector attached (vpf_SatFeature); must be "
                      "vpf_PyramidSatDetector"),
            std::string::npos);
  // The class is right this time, so detector() passes and init() refuses the missing feature. The
  // two earlier errors were thrown ahead of init(), which therefore still has its work to do.
  module.detectorRefE = vpf_PyramidSatDetector();
  EXPECT_NE(ebs_errorText([&] {
              module.in(carrier);
            }).find("void vfr_MultiPoseFaceDetector::init(), detector has no feature. \n"),
            std::string::npos);
}

// One pose feature whose pyramid feature has probe channels of pans 0 and
// 10 (activities 1 and 0.5 on the plain texture) in 3 x 3 windows.
class VfrMultiPoseRun : public VfrMultiPoseFaceDetector {
 protected:
  VfrMultiPoseRun() {
    attachDetector(false, 0u);
    vpf_squaresPicture(8, 8, {}) >> carrier;
  }

  // The detector; with setBitsA, node 1 of every pose's graph gets the group
  // field bitsA.
  void attachDetector(bool setBitsA, uint32 bitsA) {
    auto* channels = new ebs_ObjectArr;
    channels->size(2);
    (*channels)[0].objectPtr = vpf_adopt(new vpf_ProbeFeature(3, 3, 40));
    (*channels)[1].objectPtr = vpf_adopt(new vpf_ProbeFeature(3, 3, 40.5f));
    auto* pyramid = new vpf_PyramidSatFeature;
    pyramid->mainFeatureRefE.objectPtr = vpf_adopt(channels);
    // Each pose gets an entry in the pose list and a graph at the same index. The first node's id
    // is that index, which tells the two graphs apart in the output.
    for (float pan : {0.0f, 10.0f}) {
      const int32 n = pyramid->mainPoseListE.size();
      pyramid->mainPoseListE.size(n + 1, true);
      pyramid->mainPoseListE[n] = ets_Float3DVec(0, pan, 0);
      egp_SpatialGraph graph = vpf_graphOf({{n, 1, 2}, {7, 3, 4}});
      if (setBitsA) graph.node(1).bf = ebs_BitField(bitsA);
      pyramid->mainGraphListE.append() = graph;
    }
    pyramid->init();
    auto* pose = new vpf_PoseFeature;
    pose->pyramidFeatureListE.append().objectPtr = vpf_adopt(pyramid);
    // Differs from the channel graphs: the first run test expects their offsets 1 and 4 in the
    // output, not these positions.
    pose->refGraphE = vpf_graphOf({{0, 0, 0}, {1, 10, 0}});
    auto* detector = new vpf_PyramidSatDetector;
    detector->featureE.objectPtr = vpf_adopt(pose);
    detector->maxDefScaleE = 1;
    detector->borderWidthE = 0;
    detector->borderHeightE = 0;
    detector->overlapThrE = 0.1f;
    module.detectorRefE.objectPtr = vpf_adopt(detector);
  }

  epi_CommonDCR carrier;
};

TEST_F(VfrMultiPoseRun, HandsOutTheMergedFrontalFaceIn28PixelBoxes) {
  module.in(carrier);
  // out() rewrites the set that the carriers share, so face has to be examined before the next
  // out(); its confidence is kept as a plain number for the later comparison.
  const epi_CommonDCR face = module.out();
  ASSERT_TRUE(face.approved());
  // Every window of the 8 x 8 picture overlaps in 28 x 28 boxes, so one
  // face remains: the frontal one, its activity doubled.
  const float favoured = face.confidence();
  const auto& box = dynamic_cast<const ets_FloatRect&>(face.object(epi_TOOLKIT_BOUNDING_BOX));
  // The probe windows are 3 x 3, so a side of 28 shows that the module's own patch size is used.
  EXPECT_FLOAT_EQ(box.vecMax.x - box.vecMin.x, 28 * 1.0f);
  EXPECT_FLOAT_EQ(box.vecMax.y - box.vecMin.y, 28 * 1.0f);
  const auto& pose = dynamic_cast<const ebs_FloatArr&>(face.object(epi_POSE_INFO));
  ASSERT_EQ(pose.size(), 4);
  EXPECT_EQ(pose[1], 0);
  EXPECT_EQ(pose[3], 1.0f);
  // The frontal pose's reference graph, moved onto the window.
  const egp_SpatialGraph& graph = face.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  ASSERT_EQ(graph.nodeCount(), 2);
  EXPECT_EQ(graph.node(0).id, 0);
  EXPECT_FLOAT_EQ(graph.node(0).pos.x, box.vecMin.x + 1);
  EXPECT_FLOAT_EQ(graph.node(1).pos.y, box.vecMin.y + 4);
  EXPECT_TRUE(face.spatialGraph(epi_TOOLKIT_GRAPH).contentEqual(graph));
  EXPECT_FALSE(module.out().approved());

  // Without the favour the same face leaves with half the activity.
  module.frontalAdjustFactorE = 1.0f;
  // No reset is needed, as the factor is read anew at every merge. The frontal face still wins
  // without it, with activity 1 against 0.5.
  module.in(carrier);
  const epi_CommonDCR plain = module.out();
  EXPECT_TRUE(plain.approved());
  // Confidence is (act + 1) / 2, so its distance from 0.5 is half the activity: 0.4 would give 0.7
  // and the doubled 0.8 would give 0.9, and 0.4 is twice 0.2.
  EXPECT_NEAR(favoured - 0.5f, 2 * (plain.confidence() - 0.5f), 1e-6);
  EXPECT_GT(favoured, plain.confidence());
  EXPECT_FALSE(module.out().approved());
}

}  // namespace

// A reference node in no group is placed on the window like any other (a
// window away from the origin).
TEST_F(VfrMultiPoseRun, AReferenceNodeInNoGroupIsPlacedLikeAnyOther) {
  egp_SpatialGraph graphs[2];
  epi_CommonDCR picture;
  vpf_squaresPicture(40, 40, {}) >> picture;
  // The group field also serves as the index into graphs: graphs[1] has node 1 in a group,
  // graphs[0] has it in none.
  for (const uint32 bits : {1u, 0u}) {
    module = vfr_MultiPoseFaceDetector();  // reads the detector's graphs anew
    attachDetector(true, bits);
    // On a window at the origin with scale 1 the placed nodes would equal the reference nodes, and
    // one left behind would go unnoticed.
    module.scanRegionE = ets_IntRect(6, 5, 40, 40);
    module.in(picture);
    graphs[bits] = module.out().spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  }
  ASSERT_EQ(graphs[0].nodeCount(), 2);
  // Node 1 carries the differing group field; node 0 is the same in both runs and shows that the
  // windows agree.
  EXPECT_EQ(graphs[0].node(1).pos, graphs[1].node(1).pos);
  EXPECT_EQ(graphs[0].node(0).pos, graphs[1].node(0).pos);
}
