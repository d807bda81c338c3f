/*
 * Checks vfr_VbfFaceFinder and vfr_VbfLandmarker against detectors whose answers are fixed in
 * advance, so that expected boxes, graphs and confidences can be worked out by hand. A test
 * scripts the detector, passes a carrier to in() and compares what out() hands over. The face
 * finder tests cover the roll commands, ranking, the module's own roll scan and the record format;
 * the landmarker tests cover single detectors, detector lists, the template fit and records.
 * vfr_init() and vbf_init() run before any module is created.
 */
#include "vision/vfr/vfr_vbf_modules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_test_images.h"
#include "vision/vbf/vbf_library.h"
#include "vision/vbf/vbf_local_detector.h"
#include "vision/vbf/vbf_scan_detector.h"
#include "vision/vfr/vfr_library.h"

namespace {

// A bit-image detector that reports scripted windows and activities, one
// script per processed image (the last repeats), and records the image
// sizes it saw. Its class is vbf_Detector's: it is attached, not created.
class ScriptedVbfDetector : public vbf_Detector {
 public:
  // The 20 x 20 patch underlies the expected numbers below: a window (x, y, scale) spans 20 *
  // scale pixels and has its centre at x + 10 * scale, y + 10 * scale.
  int32 patchWidth() const override { return 20; }
  int32 patchHeight() const override { return 20; }
  const egp_SpatialGraph& refGraph() const override { return refGraphE; }
  using vbf_Detector::process;
  // Fills the two arrays in parallel, entry i of one belonging to entry i of the other, and
  // returns their common length. The method is const, hence the mutable run counter and size log.
  int32 process(const eim_ByteImage& imageA, ets_Float3DVecArr& ulsArrA,
                ebs_FloatArr& actArrA) const override {
    sizesE.emplace_back(imageA.widthE, imageA.heightE);
    // runsE keeps counting past the last script while the index is clamped to size() - 1. That
    // needs at least one script, because size() - 1 wraps around for an empty vector.
    const Script& script = scriptsE[std::min(runsE++, scriptsE.size() - 1)];
    ulsArrA.size(static_cast<int32>(script.size()));
    actArrA.size(static_cast<int32>(script.size()));
    for (size_t i = 0; i < script.size(); ++i) {
      ulsArrA[static_cast<int32>(i)] = script[i].first;
      actArrA[static_cast<int32>(i)] = script[i].second;
    }
    return actArrA.size();
  }
  void setRange(float minDistA, float maxDistA) override { rangeE = {minDistA, maxDistA}; }

  using Script = std::vector<std::pair<ets_Float3DVec, float>>;
  // Starts with one empty script, which means an image without detections and keeps the clamped
  // index in process() valid.
  std::vector<Script> scriptsE = {{}};
  egp_SpatialGraph refGraphE;
  std::pair<float, float> rangeE;
  mutable size_t runsE = 0;
  mutable std::vector<std::pair<int32, int32>> sizesE;
};

// A local detector that moves every node by (dx, 0) and answers a fixed
// confidence.
class ShiftingLocalDetector : public vbf_LocalDetector {
 public:
  ShiftingLocalDetector(float confA, float dxA) : confE(confA), dxE(dxA) {}
  using vbf_LocalDetector::process;
  float process(const eim_ByteImage&, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override {
    // Shifting a copy of the graph passed in lets the shifts of detectors run one after another
    // add up.
    outGraphA = inGraphA;
    for (int32 i = 0; i < outGraphA.nodeCount(); ++i) outGraphA.node(i).pos.x += dxE;
    return confE;
  }
  float confE;
  float dxE;
};

// Gives up the creator's count on a new object and hands the object to a counted pointer. The raw
// pointer stays usable for as long as some ebs_ObjectPtr holds the object.
template <class T>
ebs_ObjectPtr adopt(T* objectA) {
  objectA->unref();
  return ebs_ObjectPtr(objectA);
}

// Holds a finder with the scripted detector attached and a carrier with a 60 x 40 picture. The
// finder owns the detector; the raw pointer is for changing scripts and reading back what was
// recorded.
class VfrVbfFaceFinder : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    vfr_init();
    vbf_init();
  }

  VfrVbfFaceFinder() {
    detector = new ScriptedVbfDetector;
    detector->refGraphE.setNodeCount(1);
    detector->refGraphE.node(0).pos = ets_Float3DVec(10, 0, 0);  // 10 above the centre
    // Setting objectPtr shares the object, so later changes through the raw pointer reach the
    // attached detector.
    finder.detectorE.objectPtr = adopt(detector);
    eim_patternImage(60, 40) >> carrier;
  }

  // Returns the text of the error the command throws, or an empty string when it succeeds.
  std::string command(const char* nameA, const void* argA) {
    return ebs_errorText([&] { finder.execute(ebs_String(nameA), argA); });
  }

  ScriptedVbfDetector* detector;
  vfr_VbfFaceFinder finder;
  epi_CommonDCR carrier;
};

TEST_F(VfrVbfFaceFinder, RollNeedsAStepFirst) {
  const float roll = 30;
  EXPECT_NE(command("set roll", &roll)
                .find("const void* vfr_VbfFaceFinder::execute( const ebs_String& commandA, const "
                      "void* argPtrA ):\nmodule is not configured for roll adjustment "
                      "(slantStepAngleDegE == 0)"),
            std::string::npos);
  // The arguments are step and largest roll: 30 / 15 gives 2 steps to either side of upright, so 2
  // * 2 + 1 = 5 steps starting at -30.
  const float stepRange[] = {15, 30};
  EXPECT_EQ(command("set roll step range", stepRange), "");
  EXPECT_EQ(finder.slantStepsE, 5);
  EXPECT_EQ(finder.slantStartAngleDegE, -30);
  // A maximum below the minimum is raised to it, so {60, 40} reaches the detector as 60, 60.
  const float range[] = {60, 40};
  EXPECT_EQ(command("set range", range), "");
  EXPECT_EQ(detector->rangeE, std::make_pair(60.0f, 60.0f));
  for (const char* name : {"set range", "set roll", "set roll step range"}) {
    EXPECT_TRUE(finder.canExecute(ebs_String(name))) << name;
  }
  for (const char* name : {"set region", "set sensitivity", "set max objects"}) {
    EXPECT_FALSE(finder.canExecute(ebs_String(name))) << name;
  }
}

TEST_F(VfrVbfFaceFinder, WithoutRollScanEveryDetectionLeavesStrongestFirst) {
  // Two overlapping windows: no suppression on this path.
  detector->scriptsE = {{{{4, 6, 1.5f}, 0.2f}, {{5, 6, 1.5f}, 0.6f}}};
  carrier.put(epi_MAIN_VISUAL_CUE, ebs_FloatObj());
  finder.in(carrier);
  // Activity a becomes confidence (a + 1) / 2: 0.6 gives 0.8 for the window at x = 5, and 0.2
  // gives 0.6 for the one at x = 4.
  const float xs[] = {5, 4};
  const float confidences[] = {0.8f, 0.6f};
  for (int32 i = 0; i < 2; ++i) {
    const epi_CommonDCR face = finder.out();
    EXPECT_TRUE(face.approved());
    EXPECT_NEAR(face.confidence(), confidences[i], 1e-6);
    EXPECT_TRUE(face.contains(epi_MAIN_VISUAL_CUE));  // earlier results travel on
    EXPECT_FALSE(face.contains(epi_POSE_INFO));
    const auto& box = dynamic_cast<const ets_FloatRect&>(face.object(epi_TOOLKIT_BOUNDING_BOX));
    EXPECT_EQ(box.vecMin.x, xs[i]);
    EXPECT_EQ(box.vecMax.y, 6 + 20 * 1.5f);
    const egp_SpatialGraph& graph = face.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
    EXPECT_FLOAT_EQ(graph.node(0).pos.x, 10 * 1.5f + xs[i]);
    // The scaled reference graph keeps its scaled principal matrix.
    EXPECT_FLOAT_EQ(graph.principalMat(0, 0), 1.5f);
    EXPECT_TRUE(face.spatialGraph(epi_TOOLKIT_GRAPH).contentEqual(graph));
  }
  // Both faces are used up, so a further out() reports none by leaving unapproved.
  EXPECT_FALSE(finder.out().approved());

  // A negative best leaves alone, unapproved.
  detector->scriptsE = {{{{4, 6, 1}, -0.2f}, {{50, 6, 1}, -0.4f}}};
  detector->runsE = 0;
  finder.in(carrier);
  // The best activity, -0.2, gives (-0.2 + 1) / 2 = 0.4. The -0.4 window is dropped, as the next
  // out() shows.
  const epi_CommonDCR weak = finder.out();
  EXPECT_FALSE(weak.approved());
  EXPECT_NEAR(weak.confidence(), 0.4f, 1e-6);
  EXPECT_FALSE(finder.out().approved());
}

TEST_F(VfrVbfFaceFinder, RollScanTurnsTheGraphBackAboutThePatchCentre) {
  // One step of 90 degrees: the 60 x 40 source becomes a 40 x 60 work image
  // whose centre (20, 30) is the source centre (30, 20). A second, weaker
  // window on the same face is suppressed.
  finder.slantStepsE = 1;
  finder.slantStartAngleDegE = 90;
  detector->scriptsE = {{{{10, 20, 1}, 0.5f}, {{11, 20, 1}, 0.3f}}};
  finder.in(carrier);
  ASSERT_EQ(detector->sizesE.size(), 1u);
  EXPECT_EQ(detector->sizesE[0], std::make_pair(40, 60));
  const epi_CommonDCR face = finder.out();
  const auto& box = dynamic_cast<const ets_FloatRect&>(face.object(epi_TOOLKIT_BOUNDING_BOX));
  // Adding 10, half the patch at scale 1, turns the box corner into the window centre.
  EXPECT_NEAR(box.vecMin.x + 10, 30, 1e-3);
  EXPECT_NEAR(box.vecMin.y + 10, 20, 1e-3);
  // The node 10 above the centre turned by -pi/2 (x toward -y): 10 to the
  // centre's left.
  const egp_SpatialGraph& graph = face.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  EXPECT_NEAR(graph.node(0).pos.x, 30 - 10, 1e-3);
  EXPECT_NEAR(graph.node(0).pos.y, 20, 1e-3);
  EXPECT_FALSE(finder.out().approved());
}

// A reference node in no group is scaled, moved and turned like any other,
// and the principal matrix is scaled with the nodes: the face graph is that
// of a reference whose node is in a group.
TEST_F(VfrVbfFaceFinder, AReferenceNodeInNoGroupIsPlacedLikeAnyOther) {
  finder.slantStepsE = 1;
  finder.slantStartAngleDegE = 90;
  egp_SpatialGraph graphs[2];
  // Runs the grouped node first and the ungrouped one second, storing each graph under its own bit
  // value. The graphs are copied because the next out() rewrites the carrier's entries.
  for (const uint32 bits : {1u, 0u}) {
    // A single script repeats for every run, so runsE needs no reset between the two passes.
    detector->scriptsE = {{{{10, 20, 2}, 0.5f}}};
    detector->refGraphE.node(0).bf = ebs_BitField(bits);
    finder.in(carrier);
    graphs[bits] = finder.out().spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  }
  EXPECT_NEAR(graphs[0].node(0).pos.x, graphs[1].node(0).pos.x, 1e-4);
  EXPECT_NEAR(graphs[0].node(0).pos.y, graphs[1].node(0).pos.y, 1e-4);
  // Scaling by 2 in three dimensions gives a determinant of 2 * 2 * 2 = 8, and the turn leaves it
  // unchanged.
  EXPECT_NEAR(graphs[0].principalMat.det(), 8, 1e-4);
  EXPECT_NEAR(graphs[1].principalMat.det(), 8, 1e-4);
}

TEST_F(VfrVbfFaceFinder, RefusesMissingOrForeignDetectorsAndRecordsItsFields) {
  vfr_VbfFaceFinder bare;
  EXPECT_NE(ebs_errorText([&] {
              bare.in(carrier);
            }).find("void vfr_VbfFaceFinder::inProcess() const:\ndetector is missing"),
            std::string::npos);
  // With an object of another class attached, the reference is no longer empty and the class check
  // has to refuse it.
  bare.detectorE = ebs_FloatObj();
  EXPECT_NE(ebs_errorText([&] { bare.in(carrier); })
                .find("incorrect detector attached (ebs_FloatObj); must inherit vbf_Detector\nYou "
                      "might want to use vfr_VdeFaceFinder instead of this class\n"),
            std::string::npos);

  vfr_VbfFaceFinder m;
  m.slantStartAngleDegE = -30;
  m.slantStepAngleDegE = 15;
  m.slantStepsE = 5;
  const std::string text = ebs_record(esm_IO_ASCII, m);
  EXPECT_NE(text.find("1.01\ndetector =  ebs_ObjectRef to NULL \nslant start angle deg = -30\n"
                      "slant step angle deg =  15\nslant steps =           5\n"),
            std::string::npos)
      << text;
  // Both stream formats must carry the fields through a write and a read.
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    vfr_VbfFaceFinder back;
    ebs_readRecord(io, ebs_record(io, m), back);
    EXPECT_EQ(back.slantStepsE, 5);
    EXPECT_EQ(back.slantStepAngleDegE, 15);
  }
  // Builds a version 1.00 record from the current one by cutting it after the detector entry and
  // replacing the four version characters; the newline after them stays.
  std::string old = text.substr(0, text.find("slant start"));
  old.replace(old.find("1.01\n"), 4, "1.00");
  vfr_VbfFaceFinder back;
  // A value other than the default shows whether reading leaves the field alone.
  back.slantStepsE = 3;
  ebs_readRecord(esm_IO_ASCII, old, back);
  EXPECT_EQ(back.slantStepsE, 3);  // kept: the record holds only the detector
}

// Three nodes that do not lie on one line, which fixes a rigid fit in the plane. The ids match
// those of the template's first three nodes below.
egp_SpatialGraph faceGraph() {
  egp_SpatialGraph graph;
  graph.setNodeCount(3);
  const float xy[3][2] = {{20, 20}, {40, 20}, {30, 35}};
  for (int32 i = 0; i < 3; ++i) {
    graph.node(i).id = i;
    graph.node(i).pos = ets_Float3DVec(xy[i][0], xy[i][1], 0);
  }
  return graph;
}

// A list counts as one detector whose confidence is the mean of its members: (0.8 + 0.4) / 2 =
// 0.6, with shifts 1 + 2 = 3. An empty list gives confidence 0 and leaves the graph alone, and the
// face is still approved.
TEST(VfrVbfLandmarker, RunsOneOrAListOfLocalDetectors) {
  vfr_init();
  vbf_init();
  auto* list = new ebs_ObjectList;
  list->append().objectPtr = adopt(new ShiftingLocalDetector(0.8f, 1));
  list->append().objectPtr = adopt(new ShiftingLocalDetector(0.4f, 2));
  struct Case {
    ebs_ObjectPtr detector;
    float confidence;
    float shift;
  } cases[] = {
      {adopt(new ShiftingLocalDetector(0.7f, 5)), 0.7f, 5},
      {adopt(list), 0.6f, 3},  // each refines what the previous one left
      {adopt(new ebs_ObjectList), 0.0f, 0},
  };
  for (const Case& c : cases) {
    vfr_VbfLandmarker landmarker;
    landmarker.detectorE.objectPtr = c.detector;
    epi_CommonDCR face;
    eim_patternImage(64, 48) >> face;
    face.put(epi_MAIN_SPATIAL_GRAPH, faceGraph());
    landmarker.in(face);
    const epi_CommonDCR out = landmarker.out();
    EXPECT_TRUE(out.approved());
    EXPECT_NEAR(out.confidence(), c.confidence, 1e-6);
    EXPECT_FALSE(out.contains(epi_ATTRIBUTES));
    EXPECT_FLOAT_EQ(out.spatialGraph(epi_MAIN_SPATIAL_GRAPH).node(0).pos.x, 20 + c.shift);
  }
}

TEST(VfrVbfLandmarker, FitsTheTemplateAndRefusesForeignDetectors) {
  vfr_init();
  vbf_init();
  vfr_VbfLandmarker landmarker;
  // A shift of 0 leaves the refined graph equal to faceGraph(), so the toolkit graph depends on
  // the template fit alone.
  landmarker.detectorE.objectPtr = adopt(new ShiftingLocalDetector(0.5f, 0));
  // The face graph moved by (-3, 2) plus a node of its own: the rigid fit
  // is exact, so every template node moves by (3, -2).
  const egp_SpatialGraph refined = faceGraph();
  egp_SpatialGraph sdk;
  sdk.setNodeCount(4);
  for (int32 i = 0; i < 4; ++i) {
    sdk.node(i).id = i;
    sdk.node(i).pos =
        i < 3 ? refined.node(i).pos + ets_Float3DVec(-3, 2, 0) : ets_Float3DVec(5, 5, 0);
  }
  landmarker.sdkGraphE = sdk;
  epi_CommonDCR face;
  eim_patternImage(64, 48) >> face;
  face.put(epi_MAIN_SPATIAL_GRAPH, faceGraph());
  landmarker.in(face);
  // Read from the input carrier without calling out(): the toolkit graph is in place once in() has
  // returned.
  const egp_SpatialGraph& toolkit = face.spatialGraph(epi_TOOLKIT_GRAPH);
  ASSERT_EQ(toolkit.nodeCount(), 4);
  for (int32 i = 0; i < 4; ++i) {
    EXPECT_NEAR(toolkit.node(i).pos.x, sdk.node(i).pos.x + 3, 1e-3);
    EXPECT_NEAR(toolkit.node(i).pos.y, sdk.node(i).pos.y - 2, 1e-3);
  }
  // The template's own node is mapped also when it is in no group.
  sdk.node(3).bf = ebs_BitField(0u);
  landmarker.sdkGraphE = sdk;
  // Puts the unrefined face graph back so that the second fit starts from the same nodes as the
  // first.
  face.put(epi_MAIN_SPATIAL_GRAPH, faceGraph());
  landmarker.in(face);
  // The graph is fetched from the carrier again, since in() has just written a new result there.
  EXPECT_NEAR(face.spatialGraph(epi_TOOLKIT_GRAPH).node(3).pos.x, 5 + 3, 1e-3);
  EXPECT_NEAR(face.spatialGraph(epi_TOOLKIT_GRAPH).node(3).pos.y, 5 - 2, 1e-3);

  // The list itself is accepted as a detector; the error names the class of the element that does
  // not fit.
  auto* mixed = new ebs_ObjectList;
  mixed->append() = ebs_FloatObj();
  landmarker.detectorE.objectPtr = adopt(mixed);
  EXPECT_NE(ebs_errorText([&] { landmarker.in(face); })
                .find("void vfr_VbfLandmarker::inProcess() const:\nIncorrect detector attached "
                      "'ebs_FloatObj'"),
            std::string::npos);

  vfr_VbfLandmarker recorded;
  recorded.sdkGraphE = sdk;
  const std::string text = ebs_record(esm_IO_ASCII, recorded);
  EXPECT_NE(text.find("1.00\ndetector =  ebs_ObjectRef to NULL \nsdk graph = "), std::string::npos)
      << text;
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    vfr_VbfLandmarker back;
    ebs_readRecord(io, ebs_record(io, recorded), back);
    ASSERT_FALSE(back.sdkGraphE.isEmpty());
    EXPECT_EQ(dynamic_cast<const egp_SpatialGraph&>(*back.sdkGraphE.objectPtr).nodeCount(), 4);
  }
}

}  // namespace
