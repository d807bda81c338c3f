/*
 * Tests vfr_VdeFaceFinder with a scripted detector that logs its calls, so that both the faces
 * handed out and the requests sent to the detector can be checked. Most tests script detections,
 * run in() on a patterned picture and compare the entries of the carriers that out() returns with
 * hand-computed numbers. Two roll paths are covered: a detector that accepts a roll range, and one
 * that refuses it and makes the module scan turned copies. Further tests cover commands, reference
 * graphs per feature, older record versions and error texts.
 */
#include "vision/vfr/vfr_vde_face_finder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_test_images.h"
#include "vision/eim/eim_uv_byte_image.h"
#include "vision/vcf/vcf_library.h"
#include "vision/vcf/vcf_precision_detector.h"
#include "vision/vde/testing/vde_scripted_detector.h"
#include "vision/vde/vde_pose.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfr/vfr_roll_scan.h"
#include "vision/vpf/vpf_sat_detector.h"
#include "vision/vpf/vpf_sat_feature.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// Owns a finder with a scripted detector of patch size 20 x 10. detectorPtr keeps the detector
// alive when a test attaches another one to the finder, so the raw pointer stays valid.
class VfrVdeFaceFinder : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    vfr_init();
    vcf_init();
  }

  VfrVdeFaceFinder() {
    detector = new vde_ScriptedDetector(20, 10);
    // Gives up the creator's count; detectorPtr and the finder hold the object from here on.
    detector->unref();
    detector->refGraphE.setNodeCount(2);
    detector->refGraphE.node(0).pos = ets_Float3DVec(10, 5, 0);
    // The depth of 1 makes it visible that scaling acts on z as well.
    detector->refGraphE.node(1).pos = ets_Float3DVec(14, 5, 1);
    detector->failCreateGraphE = true;  // the module places the reference graph
    detectorPtr = detector;
    finder.detectorE.objectPtr = detectorPtr;
  }

  // One detection per activity, each window further right and down.
  void script(const std::vector<float>& actsA) {
    detector->detectionsE.free();
    // Windows start at x = 1, 31, 61 and so on with y = 2 * x and scale 1.5, so the x of a
    // handed-out box tells which activity it came from. Tilt is 5, pan -10 and roll 0.
    float x = 1;
    for (float act : actsA) {
      detector->detectionsE.append(vde_DetInfo({x, 2 * x, 1.5f}, 0, 1, act, 5, -10, 0));
      x += 30;
    }
  }

  epi_CommonDCR picture(int32 widthA = 96, int32 heightA = 64) {
    epi_CommonDCR carrier;
    eim_patternImage(widthA, heightA) >> carrier;
    return carrier;
  }

  // The command, run on the finder, as the error text it throws ("" for none).
  std::string command(const char* nameA, const void* argA) {
    return ebs_errorText([&] { finder.execute(ebs_String(nameA), argA); });
  }

  vde_ScriptedDetector* detector;
  ebs_ObjectPtr detectorPtr;
  vfr_VdeFaceFinder finder;
};

TEST_F(VfrVdeFaceFinder, HandsOutFacesStrongestFirstWithTheirEntries) {
  struct Case {
    std::vector<float> acts;
    std::vector<float> xs;  // window x of each face handed out
    std::vector<float> confidences;
    std::vector<bool> approvals;
  } cases[] = {
      {{0.3f, 0.8f, 0.0f}, {31, 1, 61}, {0.9f, 0.65f, 0.5f}, {true, true, false}},
      // A negative best leaves exactly one face, unapproved.
      {{-0.5f, -0.2f}, {31}, {0.4f}, {false}},
      {{}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.acts.size());
    script(c.acts);
    epi_CommonDCR input = picture();
    input.put(epi_MAIN_VISUAL_CUE, ebs_FloatObj());  // an earlier module's result
    finder.in(input);
    for (size_t i = 0; i < c.xs.size(); ++i) {
      const epi_CommonDCR face = finder.out();
      EXPECT_NEAR(face.confidence(), c.confidences[i], 1e-6);
      EXPECT_EQ(face.approved(), c.approvals[i]);
      // The earlier result is gone from the face while the source image is still there.
      EXPECT_FALSE(face.contains(epi_MAIN_VISUAL_CUE));
      EXPECT_TRUE(face.contains(epi_MAIN_BYTE_IMAGE));

      const float x = c.xs[i];
      const float y = 2 * x;
      const auto& box = dynamic_cast<const ets_FloatRect&>(face.object(epi_TOOLKIT_BOUNDING_BOX));
      EXPECT_EQ(box.vecMin.x, x);
      EXPECT_EQ(box.vecMin.y, y);
      // The patch is 20 x 10, so at scale 1.5 the box measures 30 x 15 pixels.
      EXPECT_EQ(box.vecMax.x, x + 20 * 1.5f);
      EXPECT_EQ(box.vecMax.y, y + 10 * 1.5f);

      const auto& pose = dynamic_cast<const ebs_FloatArr&>(face.object(epi_POSE_INFO));
      ASSERT_EQ(pose.size(), 4);
      EXPECT_EQ(pose[0], 5);
      EXPECT_EQ(pose[1], -10);
      EXPECT_EQ(pose[2], 0);
      EXPECT_EQ(pose[3], 1.0f);

      // Reference graph scaled about the origin, then moved to the window.
      const egp_SpatialGraph& graph = face.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
      const egp_SpatialGraph& toolkit = face.spatialGraph(epi_TOOLKIT_GRAPH);
      // The two entries must be separate objects, so that changing one graph leaves the other
      // alone.
      EXPECT_NE(&graph, &toolkit);
      ASSERT_EQ(graph.nodeCount(), 2);
      // For the window at x = 31 this is 14 * 1.5 + 31 = 52.
      EXPECT_FLOAT_EQ(graph.node(1).pos.x, 14 * 1.5f + x);
      EXPECT_FLOAT_EQ(graph.node(1).pos.y, 5 * 1.5f + y);
      EXPECT_FLOAT_EQ(graph.node(1).pos.z, 1.5f);
      EXPECT_TRUE(toolkit.contentEqual(graph));
      // The matrix comes from the pose alone; the factor 1.5 from scaling the graph must not show
      // in it.
      const ets_Float3DMat expected = vde_poseMat({5, -10, 0}, vde_EULER_CONVENTION_0);
      for (int32 r = 0; r < 3; ++r) {
        for (int32 k = 0; k < 3; ++k) {
          EXPECT_NEAR(graph.principalMat(r, k), expected(r, k), 1e-6);
        }
      }
    }
    // One call more than there are faces, which also covers the case with no detections at all.
    const epi_CommonDCR done = finder.out();
    EXPECT_FALSE(done.approved());
  }
}

TEST_F(VfrVdeFaceFinder, EveryOutRewritesTheOneSharedSet) {
  script({0.9f, 0.4f});
  const epi_CommonDCR input = picture();
  finder.in(input);
  const epi_CommonDCR first = finder.out();
  // Reads the box through the first carrier on every call, so a change made by a later out() shows
  // up.
  const auto firstX = [&] {
    return dynamic_cast<const ets_FloatRect&>(first.object(epi_TOOLKIT_BOUNDING_BOX)).vecMin.x;
  };
  EXPECT_EQ(firstX(), 1);
  finder.out();
  // The first face's carrier now reads the second face, and so does the
  // caller's input carrier.
  EXPECT_EQ(firstX(), 31);
  EXPECT_TRUE(input.contains(epi_MAIN_SPATIAL_GRAPH));
}

TEST_F(VfrVdeFaceFinder, GraphListHoldsTheApprovedFacesInOrder) {
  finder.placeGraphListIntoDcrE = true;
  // The windows lie at x = 1, 31 and 61. Ranked, the list holds the one at 61 (0.7) and then the
  // one at 1 (0.2); the negative one is left out.
  script({0.2f, -0.1f, 0.7f});
  finder.in(picture());
  // The size must be 2 on both calls: the list is rebuilt for every face and holds all approved
  // faces, not just the current one.
  for (int32 call = 0; call < 2; ++call) {
    const epi_CommonDCR face = finder.out();
    const auto& list = dynamic_cast<const ebs_ObjectList&>(face.object(epi_GRAPH_LIST));
    ASSERT_EQ(list.size(), 2);
    const auto& strongest = dynamic_cast<const egp_SpatialGraph&>(list.elementObject(0));
    // Node 0 of the strongest face lies at 10 * 1.5 + 61 = 76.
    EXPECT_FLOAT_EQ(strongest.node(0).pos.x, 10 * 1.5f + 61);
    // Principal matrix not set from the pose in the list.
    EXPECT_FLOAT_EQ(strongest.principalMat(0, 0), 1.5f);
  }
}

// A reference node in no group is scaled, moved and turned like any other:
// the face graph is that of a reference whose nodes are all in a group.
TEST_F(VfrVdeFaceFinder, AReferenceNodeInNoGroupIsPlacedLikeAnyOther) {
  egp_SpatialGraph graphs[2];
  for (const uint32 bits : {1u, 0u}) {
    // Node 0 stays in a group in both passes, so node 1 is the sole difference between them.
    detector->refGraphE.node(0).bf = ebs_BitField(1u);
    detector->refGraphE.node(1).bf = ebs_BitField(bits);
    script({0.5f});
    // A roll other than 0 is needed for the turning step to run at all.
    detector->detectionsE[0].roll = 30;
    finder.in(picture());
    // Copied out of the carrier, because the second pass rewrites the shared set.
    graphs[bits] = finder.out().spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  }
  ASSERT_EQ(graphs[0].nodeCount(), 2);
  for (int32 i = 0; i < 2; ++i) {
    EXPECT_NEAR(graphs[0].node(i).pos.x, graphs[1].node(i).pos.x, 1e-4) << i;
    EXPECT_NEAR(graphs[0].node(i).pos.y, graphs[1].node(i).pos.y, 1e-4) << i;
    EXPECT_NEAR(graphs[0].node(i).pos.z, graphs[1].node(i).pos.z, 1e-4) << i;
  }
}

TEST_F(VfrVdeFaceFinder, DetectorGraphIsTakenAsItIs) {
  // Lets the detector build the graph itself, so the module's placing of the reference graph is
  // bypassed.
  detector->failCreateGraphE = false;
  script({0.5f});
  // If the module turned a graph that the detector made, this roll would make the two graphs
  // differ.
  detector->detectionsE[0].roll = 30;
  finder.in(picture());
  const epi_CommonDCR face = finder.out();
  egp_SpatialGraph expected;
  detector->createGraph(detector->detectionsE[0], expected);
  EXPECT_TRUE(face.spatialGraph(epi_MAIN_SPATIAL_GRAPH).contentEqual(expected));
}

// A scan detector whose features carry graphs of their own reports each
// detection's feature as its graph index; its one detection comes from
// feature 1.
class PerFeatureGraphDetector : public vpf_SatDetector {
 public:
  PerFeatureGraphDetector() {
    patchWidthE = 20;
    patchHeightE = 10;
    // The detector's own graph has 2 nodes and the features' graphs have 3 and 4, so the node
    // count alone tells which graph was used.
    refGraphE = nodes(2);
    featureArrE.size(2);
    for (int32 k = 0; k < 2; ++k) {
      vpf_SatFeature feature;
      feature.graphRefE = nodes(3 + k);
      featureArrE[k] = feature;
    }
  }
  int32 process(const eim_ByteImage&, const ets_IntRect&, vde_DetInfoArr& infoArrA) const override {
    // Emptied first, because the caller may pass a list that still holds the detections of an
    // earlier run.
    infoArrA.free();
    // Window (4, 6) at scale 2, with graph index 1 and activity 0.5.
    infoArrA.append(vde_DetInfo({4, 6, 2}, 1, 1, 0.5f, 0, 0, 0));
    return 1;
  }
  using vpf_SatDetector::process;

  // nA nodes, node k at (k, 2k).
  static egp_SpatialGraph nodes(int32 nA) {
    egp_SpatialGraph graph;
    graph.setNodeCount(nA);
    for (int32 k = 0; k < nA; ++k) {
      graph.node(k).id = k;
      graph.node(k).pos = ets_Float3DVec(static_cast<float>(k), static_cast<float>(2 * k), 0);
    }
    return graph;
  }
};

TEST_F(VfrVdeFaceFinder, FaceGraphIsTheReferenceGraphOfTheDetectionsIndex) {
  auto* perFeature = new PerFeatureGraphDetector();
  // Drops the creator's count, so the finder's pointer becomes the sole owner.
  perFeature->unref();
  finder.detectorE.objectPtr = ebs_ObjectPtr(perFeature);
  finder.placeGraphListIntoDcrE = true;
  finder.in(picture());
  const epi_CommonDCR face = finder.out();
  // Feature 1's graph of 4 nodes, scaled by 2 and moved to (4, 6).
  const egp_SpatialGraph& graph = face.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  ASSERT_EQ(graph.nodeCount(), 4);
  // Node 3 of the feature graph is at (3, 6); doubled and moved by (4, 6) it ends up at (10, 18).
  EXPECT_FLOAT_EQ(graph.node(3).pos.x, 4 + 2 * 3);
  EXPECT_FLOAT_EQ(graph.node(3).pos.y, 6 + 2 * 6);
  const auto& list = dynamic_cast<const ebs_ObjectList&>(face.object(epi_GRAPH_LIST));
  ASSERT_EQ(list.size(), 1);
  // The graphs in the list must follow the detection's index as well, not just the main graph.
  EXPECT_EQ(dynamic_cast<const egp_SpatialGraph&>(list.elementObject(0)).nodeCount(), 4);
}

TEST_F(VfrVdeFaceFinder, CommandsSetTheRollScanRegionAndDetector) {
  struct Case {
    const char* name;
    std::vector<float> args;
    std::string error;  // fragment; "" for success
    float start;
    int32 steps;
  } cases[] = {
      {"set roll", {30}, "", -22.5f, 3},
      {"set roll", {10}, "", 0, 0},
      {"set roll", {500}, "", -180, 17},
      {"set roll", {45}, "", -45, 5},
      {"set roll", {0}, "", 0, 0},
      {"set roll", {-1}, "roll angle must be positive or zero", 7, 9},
      {"set roll step range", {0, 30}, "roll step must be positive", 7, 9},
      {"set roll step range", {-3, 30}, "roll step must be positive", 7, 9},
      {"set roll step range", {15, -1}, "roll angle must be positive or zero", 7, 9},
      {"set roll step range", {15, 0}, "", 0, 0},
      {"set roll step range", {10, 30}, "", -30, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.args[0]));
    // 7 and 9 result from none of the successful cases, so finding them afterwards proves that a
    // failing command left the fields alone.
    finder.slantStartAngleDegE = 7;
    finder.slantStepsE = 9;
    finder.slantStepAngleDegE = 22.5f;
    const std::string error = command(c.name, c.args.data());
    if (c.error.empty()) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      EXPECT_NE(error.find("const void* vfr_VdeFaceFinder::execute( const ebs_String& commandA, "
                           "const void* argPtrA ):\n"),
                std::string::npos);
      EXPECT_EQ(finder.slantStepAngleDegE, 22.5f);  // a failing command stores nothing
    }
    EXPECT_EQ(finder.slantStartAngleDegE, c.start);
    EXPECT_EQ(finder.slantStepsE, c.steps);
  }
  // The temporary vector lives until the end of the full expression, so its data is valid while
  // the command runs. The step of 15 is stored although a roll of 0 leaves no steps.
  EXPECT_EQ(command("set roll step range", std::vector<float>{15, 0}.data()), "");
  EXPECT_EQ(finder.slantStepAngleDegE, 15);

  // With a step of 0 the division has no result, so the command must be refused.
  finder.slantStepAngleDegE = 0;
  EXPECT_NE(command("set roll", std::vector<float>{30}.data())
                .find("module is not configured for roll adjustment (slantStepAngleDegE == 0)"),
            std::string::npos);

  // The region command reads four int32 values. The argument is an untyped pointer, so the caller
  // has to supply the element type that the command expects.
  const int32 inverted[] = {10, 10, 5, 20};
  EXPECT_NE(command("set region", inverted)
                .find("Invalid scan region: xMin = 10, yMin = 10, xMax = 5, yMax = 20"),
            std::string::npos);
  const int32 region[] = {1, 2, 30, 40};
  EXPECT_EQ(command("set region", region), "");
  EXPECT_EQ(finder.scanRegionE.vecMax.y, 40);

  // Forgets the calls made so far, so that the log below holds exactly the three commands.
  detector->clearCalls();
  const float range[] = {60, 40};
  const float value = 0.75f;
  EXPECT_EQ(command("set range", range), "");
  EXPECT_EQ(command("set sensitivity", &value), "");
  EXPECT_EQ(command("set max objects", &value), "");
  // The range {60, 40} arrives as 60, 60. "set max objects" gets through to this detector although
  // canExecute() answers false for it.
  EXPECT_EQ(detector->calls(),
            (std::vector<std::string>{"setDistanceRange(60, 60)", "setSensitivity(0.75)",
                                      "setMaxObjects(0.75)"}));
  EXPECT_NE(command("set pan range", range).find("no function matches command 'set pan range'"),
            std::string::npos);

  vfr_VdeFaceFinder bare;
  EXPECT_NE(ebs_errorText([&] {
              bare.execute(ebs_String("set range"), range);
            }).find("detector is missing"),
            std::string::npos);
}

// Without a detector the answer is false, and so it is for the scripted one; the class name
// vcf_PrecisionDetector makes it true. The other five commands are accepted even by a finder
// without a detector.
TEST_F(VfrVdeFaceFinder, MaxObjectsAnswerDependsOnTheDetectorClass) {
  vfr_VdeFaceFinder bare;
  EXPECT_FALSE(bare.canExecute(ebs_String("set max objects")));
  EXPECT_FALSE(finder.canExecute(ebs_String("set max objects")));
  vfr_VdeFaceFinder precise;
  precise.detectorE = vcf_PrecisionDetector();
  EXPECT_TRUE(precise.canExecute(ebs_String("set max objects")));
  for (const char* name :
       {"set range", "set roll", "set roll step range", "set region", "set sensitivity"}) {
    EXPECT_TRUE(bare.canExecute(ebs_String(name))) << name;
  }
  // A name that merely resembles the roll commands must not match.
  EXPECT_FALSE(finder.canExecute(ebs_String("set roll range")));
}

TEST_F(VfrVdeFaceFinder, DetectorThatScansRollGetsTheRangeAndTheImage) {
  finder.slantStepsE = 3;
  finder.slantStartAngleDegE = -22.5f;
  finder.allowColorE = true;
  finder.scanRegionE = ets_IntRect(2, 3, 40, 50);
  script({0.5f});
  epi_CommonDCR input = picture();
  // With a UV image in the carrier and colour allowed, the detector receives the combined colour
  // image instead of the plain byte image.
  input.put(epi_MAIN_UV_IMAGE, eim_UVByteImage(48, 32, false));
  detector->clearCalls();
  finder.in(input);
  EXPECT_EQ(detector->calls(),
            (std::vector<std::string>{"setRollRange(-22.5, 45)",
                                      "process(eim_SegmLCByteImage, 2, 3, 40, 50)"}));

  // Without steps the range is reset to 0, 0. The UV image is still in the carrier, but with
  // colour off the byte image is used.
  finder.slantStepsE = 0;
  finder.allowColorE = false;
  detector->clearCalls();
  finder.in(input);
  EXPECT_EQ(detector->calls(), (std::vector<std::string>{"setRollRange(0, 0)",
                                                         "process(eim_ByteImage, 2, 3, 40, 50)"}));
}

TEST_F(VfrVdeFaceFinder, ModuleRollScanRefusesColourAndSubRegions) {
  // Makes the detector decline the roll range, which sends the module into its own scan.
  detector->scansRollE = false;
  finder.slantStepsE = 3;
  finder.slantStartAngleDegE = -22.5f;
  // Each case breaks one of the two conditions and keeps the other, so the error text shows which
  // check fired.
  struct Case {
    bool colour;
    ets_IntRect region;
    const char* error;
  } cases[] = {
      {true, ets_IntRect(), "Detectors with external roll handling do not support color"},
      {false, ets_IntRect(0, 0, 10, 10),
       "Detectors with external roll handling do not support scan-sub-regions"},
  };
  for (const Case& c : cases) {
    finder.allowColorE = c.colour;
    finder.scanRegionE = c.region;
    detector->clearCalls();
    const std::string error = ebs_errorText([&] { finder.in(picture()); });
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_NE(error.find("In module 'vfr_VdeFaceFinder'"), std::string::npos) << error;
    EXPECT_EQ(detector->calls().size(), 1u);  // setRollRange only: no detection ran
  }
}

TEST_F(VfrVdeFaceFinder, ModuleRollScanMergesStepsAndReportsTheNegatedAngle) {
  detector->scansRollE = false;
  ASSERT_EQ(command("set roll", std::vector<float>{30}.data()), "");  // -22.5, 0, 22.5
  // Step 0 finds nothing; steps 1 and 2 find the face centred on the
  // picture, step 2 stronger. The 96 x 64 source turned by 22.5 degrees is
  // round(96 cos + 64 sin) x round(96 sin + 64 cos) = 113 x 96, and its
  // centre is the source centre (48, 32).
  const double a = 22.5 * pi / 180;
  // The centre of the turned image, half of 113 x 96, which is (56.5, 48).
  const float workX = std::round(96 * std::cos(a) + 64 * std::sin(a)) / 2;
  const float workY = std::round(96 * std::sin(a) + 64 * std::cos(a)) / 2;
  vde_DetInfoArr none, stepOne, stepTwo;
  // Both windows are placed by centre: half the 20 x 10 patch is taken off, giving (38, 27) in
  // step 1 and (46.5, 43) in step 2.
  stepOne.append(vde_DetInfo({48 - 10, 32 - 5, 1.0f}, 0, 1, 0.4f, 0, 0, 0));
  stepTwo.append(vde_DetInfo({workX - 10, workY - 5, 1.0f}, 0, 1, 0.7f, 0, 0, 0));
  // One list for each detector run, in step order from -22.5 to 22.5.
  detector->frameScriptsE = {none, stepOne, stepTwo};
  finder.in(picture(96, 64));

  // One setRollRange call, which is declined, and then one detector run for each of the three
  // steps.
  ASSERT_EQ(detector->calls().size(), 4u);
  EXPECT_EQ(detector->calls()[0], "setRollRange(-22.5, 45)");
  const epi_CommonDCR best = finder.out();
  // The stronger copy wins: (0.7 + 1) / 2 = 0.85. It was found at +22.5 degrees, so the reported
  // roll is -22.5.
  EXPECT_NEAR(best.confidence(), 0.85f, 1e-6);
  const auto& pose = dynamic_cast<const ebs_FloatArr&>(best.object(epi_POSE_INFO));
  EXPECT_NEAR(pose[2], -22.5f, 1e-4);
  const auto& box = dynamic_cast<const ets_FloatRect&>(best.object(epi_TOOLKIT_BOUNDING_BOX));
  // Mapped back, the window must again lie at the (38, 27) that step 1 saw directly, give or take
  // half a pixel.
  EXPECT_NEAR(box.vecMin.x, 38, 0.51);
  EXPECT_NEAR(box.vecMin.y, 27, 0.51);
  // Suppression at 0.25 removed the weaker copy.
  EXPECT_FALSE(finder.out().approved());
}

TEST_F(VfrVdeFaceFinder, RollStepsWithinATenThousandthOfARadianCopyTheImage) {
  // The float nearest to 0.0001 lies below 0.0001, so it is no turn either.
  const eim_ByteImage source = eim_patternImage(60, 40);
  for (float angle : {0.0f, 0.0001f, -0.0001f}) {
    eim_ByteImage work;
    // The angle is in radians. For no turn the returned transform must be the exact identity and
    // the work image an equal copy of the source.
    const ets_Float2DAlt t = vfr_rollStepImage(source, angle, work);
    EXPECT_EQ(t.mat(0, 0), 1) << angle;
    EXPECT_EQ(t.mat(0, 1), 0) << angle;
    EXPECT_EQ(t.mat(1, 0), 0) << angle;
    EXPECT_EQ(t.mat(1, 1), 1) << angle;
    EXPECT_EQ(t.vec.x, 0) << angle;
    EXPECT_EQ(t.vec.y, 0) << angle;
    EXPECT_EQ(work.width(), 60) << angle;
    EXPECT_TRUE(work == source) << angle;
  }
  eim_ByteImage work;
  // The next float up is about 0.00010000000475, the first one above the limit, so this angle does
  // turn the image.
  const ets_Float2DAlt turned = vfr_rollStepImage(source, std::nextafter(0.0001f, 1.0f), work);
  EXPECT_NE(turned.mat(0, 1), 0);
}

TEST_F(VfrVdeFaceFinder, ModuleRollScanMovesWindowsBackToTheSource) {
  detector->scansRollE = false;
  detector->widthE = 20;
  detector->heightE = 20;
  // With a single step the step angle plays no part; the start angle is the whole turn.
  finder.slantStepsE = 1;
  finder.slantStartAngleDegE = 90;
  // The source is 60 x 40 and the quarter-turned work image 40 x 60: a
  // window centred on the work image's centre lies on the source centre, and
  // its graph turns back by the reported roll of -90 degrees.
  vde_DetInfoArr step;
  // With a 20 x 20 patch the window at (10, 20) has its centre at (20, 30), the middle of the 40 x
  // 60 work image.
  step.append(vde_DetInfo({10, 20, 1.0f}, 0, 1, 0.5f, 0, 0, 0));
  detector->frameScriptsE = {step};
  // Half the patch width across and at its top edge, which is an offset of (0, -10) from the
  // window centre.
  detector->refGraphE.node(0).pos = ets_Float3DVec(10, 0, 0);
  finder.in(picture(60, 40));
  const epi_CommonDCR face = finder.out();
  const auto& box = dynamic_cast<const ets_FloatRect&>(face.object(epi_TOOLKIT_BOUNDING_BOX));
  EXPECT_NEAR(box.vecMin.x + 10, 30, 0.51);
  EXPECT_NEAR(box.vecMin.y + 10, 20, 0.51);
  const auto& pose = dynamic_cast<const ebs_FloatArr&>(face.object(epi_POSE_INFO));
  EXPECT_NEAR(pose[2], -90, 1e-4);
  // Node 0 sits 10 above the window centre and turns with the roll about it.
  const egp_SpatialGraph& graph = face.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  const float cx = box.vecMin.x + 10;
  const float cy = box.vecMin.y + 10;
  const double a = -90 * pi / 180;
  // At -90 degrees the cosine is 0 and the sine -1, so the offset (0, -10) turns into (-10, 0):
  // the node ends up 10 to the left of the centre.
  EXPECT_NEAR(graph.node(0).pos.x, cx + (0 * std::cos(a) - (-10) * std::sin(a)), 1e-3);
  EXPECT_NEAR(graph.node(0).pos.y, cy + (0 * std::sin(a) + (-10) * std::cos(a)), 1e-3);
}

TEST_F(VfrVdeFaceFinder, RecordVersion104AndOlderOrders) {
  // The fields get values other than their defaults, so one that is not written or not read shows
  // up after the round trip.
  vfr_VdeFaceFinder m;
  m.slantStartAngleDegE = -45;
  m.slantStepAngleDegE = 15;
  m.slantStepsE = 7;
  m.allowColorE = true;
  m.placeGraphListIntoDcrE = true;
  m.scanRegionE = ets_IntRect(1, 2, 3, 4);
  const std::string text = ebs_record(esm_IO_ASCII, m);
  const std::string tail =
      "1.04\n"
      "detector =  ebs_ObjectRef to NULL \n"
      "slant start angle deg = -45\n"
      "slant step angle deg =  15\n"
      "slant steps =           7\n"
      "allow color =           true\n"
      "place graph list into dcr = true\n"
      "scan region = ";
  // Stops the test on a mismatch, because the edits below look for these keys in the text.
  ASSERT_NE(text.find(tail), std::string::npos) << text;
  // The version line carries the number alone, without the class name.
  EXPECT_EQ(text.find("vfr_VdeFaceFinder version"), std::string::npos);
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    vfr_VdeFaceFinder back;
    ebs_readRecord(io, ebs_record(io, m), back);
    EXPECT_EQ(back.slantStartAngleDegE, -45);
    EXPECT_EQ(back.slantStepAngleDegE, 15);
    EXPECT_EQ(back.slantStepsE, 7);
    EXPECT_TRUE(back.allowColorE);
    EXPECT_TRUE(back.placeGraphListIntoDcrE);
    EXPECT_EQ(back.scanRegionE.vecMax.y, 4);
  }

  // Versions 1.02 and 1.03: the graph-list flag right after the step count,
  // no colour flag; 1.02 has no scan region either.
  struct Old {
    const char* version;
    bool region;
  } olds[] = {{"1.02", false}, {"1.03", true}};
  for (const Old& o : olds) {
    std::string old = text;
    // Replaces the four version characters and leaves the newline in place.
    old.replace(old.find("1.04\n"), 4, o.version);
    old.erase(old.find("allow color ="), std::string("allow color =           true\n").size());
    // The scan region is the last entry, so everything from its key to the end goes.
    if (!o.region) old.erase(old.find("scan region = "));
    vfr_VdeFaceFinder back;
    back.allowColorE = false;
    // A marker of 9 tells a field that was kept from one that was read: 1.02 has no region and
    // keeps 9, while 1.03 reads 4.
    back.scanRegionE = ets_IntRect(9, 9, 9, 9);
    ebs_readRecord(esm_IO_ASCII, old, back);
    EXPECT_TRUE(back.placeGraphListIntoDcrE) << o.version;
    EXPECT_FALSE(back.allowColorE);
    EXPECT_EQ(back.scanRegionE.vecMax.y, o.region ? 4 : 9);
  }

  // A record from a later version has to be refused, since its layout is not known to read().
  std::string newer = text;
  newer.replace(newer.find("1.04\n"), 4, "1.05");
  vfr_VdeFaceFinder back;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, newer, back);
            }).find("is newer than version number '104'"),
            std::string::npos);
}

TEST_F(VfrVdeFaceFinder, RefusesAMissingOrForeignDetector) {
  vfr_VdeFaceFinder bare;
  EXPECT_NE(ebs_errorText([&] {
              bare.in(picture());
            }).find("void vfr_VdeFaceFinder::inProcess() const:\ndetector is missing"),
            std::string::npos);
  // The reference is now filled, so the check for a missing detector passes and the class check
  // has to catch it.
  bare.detectorE = ebs_FloatObj();
  EXPECT_NE(ebs_errorText([&] {
              bare.in(picture());
            }).find("incorrect detector attached (ebs_FloatObj); must be vde_Detector"),
            std::string::npos);
  EXPECT_NE(ebs_errorText([&] {
              // Assigning an object of another class to the module itself must throw as well.
              bare = ebs_FloatObj();
            }).find("cannot convert class 'ebs_FloatObj&' into 'vfr_VdeFaceFinder&'"),
            std::string::npos);
}

}  // namespace
