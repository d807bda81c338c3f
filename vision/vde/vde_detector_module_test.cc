#include "vision/vde/vde_detector_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_test_images.h"
#include "vision/eim/eim_uv_byte_image.h"
#include "vision/vde/testing/vde_scripted_detector.h"
#include "vision/vde/vde_library.h"

namespace {

class VdeDetectorModule : public testing::Test {
 protected:
  static void SetUpTestSuite() { vde_init(); }

  VdeDetectorModule() {
    detector = new vde_ScriptedDetector(20, 10);
    detector->unref();
    detectorPtr = detector;
    module.detectorRefE.objectPtr = detectorPtr;
    eim_patternImage(64, 48) >> carrier;
  }

  void script(const std::vector<float>& actsA) {
    detector->detectionsE.free();
    float x = 0;
    for (float act : actsA) {
      detector->detectionsE.append(vde_DetInfo({x, 2 * x, 1.5f}, 0, 1, act, 5, -10, 15));
      x += 4;
    }
  }

  vde_ScriptedDetector* detector;
  ebs_ObjectPtr detectorPtr;
  vde_DetectorModule module;
  epi_CommonDCR carrier;
};

TEST_F(VdeDetectorModule, EmitsDetectionsStrongestFirst) {
  struct Case {
    std::vector<float> acts;
    std::vector<float> confidences;
    std::vector<bool> approvals;
  } cases[] = {
      {{0.3f, 0.8f, -0.2f}, {0.9f, 0.65f, 0.4f}, {true, true, false}},
      {{-0.5f, -0.1f}, {0.45f}, {false}},
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    script(c.acts);
    epi_CommonDCR fresh;
    eim_patternImage(64, 48) >> fresh;
    module.in(fresh);
    for (size_t i = 0; i < c.confidences.size(); ++i) {
      const epi_CommonDCR result = module.out();
      EXPECT_NEAR(result.confidence(), c.confidences[i], 1e-6);
      EXPECT_EQ(result.approved(), c.approvals[i]);
      EXPECT_TRUE(result.contains(epi_MAIN_SPATIAL_GRAPH));
      EXPECT_TRUE(result.contains(epi_TOOLKIT_GRAPH));
      const auto& pose = dynamic_cast<const ebs_FloatArr&>(result.object(epi_FACE_POSE_INFO));
      ASSERT_EQ(pose.size(), 3);
      EXPECT_EQ(pose[1], -10);
    }
    // Past the last detection the carrier stays unapproved, without a graph
    // when there was none.
    const epi_CommonDCR done = module.out();
    EXPECT_FALSE(done.approved());
    if (c.acts.empty()) {
      EXPECT_FALSE(done.contains(epi_MAIN_SPATIAL_GRAPH));
    }
  }
}

TEST_F(VdeDetectorModule, PlacesTheGraphAndTheBox) {
  detector->refGraphE.setNodeCount(2);
  detector->refGraphE.node(0).pos = ets_Float3DVec(10, 5, 0);  // the window centre
  detector->refGraphE.node(1).pos = ets_Float3DVec(14, 5, 0);
  detector->detectionsE.append(vde_DetInfo({30, 20, 2}, 0, 1, 0.5f, 0, 0, 90));
  module.in(carrier);
  const epi_CommonDCR result = module.out();
  const ets_FloatRect& box = result.boundingBox();
  EXPECT_FLOAT_EQ(box.vecMin.x, 30);
  EXPECT_FLOAT_EQ(box.vecMax.x, 70);
  EXPECT_FLOAT_EQ(box.vecMax.y, 40);
  const egp_SpatialGraph& graph = result.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  ASSERT_EQ(graph.nodeCount(), 2);
  EXPECT_NEAR(graph.node(0).pos.x, 50, 1e-4);
  EXPECT_NEAR(graph.node(0).pos.y, 30, 1e-4);
  // Rolled by 90 degrees about the centre: +x turns into +y.
  EXPECT_NEAR(graph.node(1).pos.x, 50, 1e-4);
  EXPECT_NEAR(graph.node(1).pos.y, 38, 1e-4);
  EXPECT_NEAR(graph.principalMat(1, 0), 1, 1e-6);
}

TEST_F(VdeDetectorModule, CommandsReachTheDetectorAsAllowed) {
  struct Case {
    const char* command;
    std::vector<float> args;
    bool vde_DetectorModule::*allow;
    const char* call;
  } cases[] = {
      {"set range", {80, 40}, nullptr, "setDistanceRange(80, 80)"},
      {"set scale range", {10, 40}, nullptr, "setDistanceRange(10, 40)"},
      {"set roll", {30}, &vde_DetectorModule::allowRollChangeE, "setRollRange(-30, 60)"},
      {"set roll", {-30}, &vde_DetectorModule::allowRollChangeE, "setRollRange(30, 0)"},
      {"set roll range", {-20, 50}, &vde_DetectorModule::allowRollChangeE, "setRollRange(-20, 70)"},
      {"set pan range", {10, 5}, &vde_DetectorModule::allowPanChangeE, "setPanRange(10, 0)"},
      {"set tilt range", {-15, 15}, &vde_DetectorModule::allowTiltChangeE, "setTiltRange(-15, 30)"},
      {"set sensitivity",
       {0.7f},
       &vde_DetectorModule::allowSensitivityChangeE,
       "setSensitivity(0.7)"},
      {"set max objects", {3}, &vde_DetectorModule::allowMaxObjectsChangeE, "setMaxObjects(3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    for (bool allowed : {false, true}) {
      vde_DetectorModule m;
      m.detectorRefE.objectPtr = detectorPtr;
      if (c.allow != nullptr) m.*c.allow = allowed;
      detector->clearCalls();
      const bool expected = c.allow == nullptr || allowed;
      EXPECT_EQ(m.canExecute(c.command), expected);
      const std::string error = ebs_errorText([&] { m.execute(c.command, c.args.data()); });
      if (expected) {
        EXPECT_EQ(error, "");
        ASSERT_EQ(detector->calls().size(), 1u);
        EXPECT_EQ(detector->calls()[0], c.call);
      } else {
        EXPECT_NE(error.find("no function matches command '" + std::string(c.command) + "'"),
                  std::string::npos);
        EXPECT_TRUE(detector->calls().empty());
      }
    }
  }
  EXPECT_FALSE(module.canExecute("set colour"));
  EXPECT_NE(ebs_errorText([&] { module.execute("set range", nullptr); }), "");
}

TEST_F(VdeDetectorModule, ScanRegionIsCheckedAndPassedOn) {
  const int32 bad[] = {10, 10, 5, 20};
  EXPECT_NE(ebs_errorText([&] {
              module.execute("set region", bad);
            }).find("Invalid scan region: xMin = 10, yMin = 10, xMax = 5, yMax = 20"),
            std::string::npos);
  const int32 good[] = {1, 2, 30, 40};
  module.execute("set region", good);
  module.in(carrier);
  EXPECT_EQ(detector->calls().back(), "process(eim_ByteImage, 1, 2, 30, 40)");
  const int32 whole[] = {0, 0, 0, 0};
  module.execute("set region", whole);
  module.in(carrier);
  EXPECT_EQ(detector->calls().back(), "process(eim_ByteImage, 0, 0, 0, 0)");

  // With chroma in the carrier the detector may get the colour image.
  carrier.put(epi_MAIN_UV_IMAGE, eim_UVByteImage(32, 24, false));
  module.passColorImageE = true;
  module.in(carrier);
  EXPECT_EQ(detector->calls().back(), "process(eim_SegmLCByteImage, 0, 0, 0, 0)");
}

TEST_F(VdeDetectorModule, FailuresNameTheirCause) {
  vde_DetectorModule empty;
  EXPECT_NE(ebs_errorText([&] { empty.in(carrier); }).find("detector is missing"),
            std::string::npos);
  empty.detectorRefE = vde_DetInfo();
  EXPECT_NE(ebs_errorText([&] {
              empty.in(carrier);
            }).find("incorrect detector attached (vde_DetInfo); must be vde_Detector"),
            std::string::npos);
  script({0.5f});
  detector->failCreateGraphE = true;
  module.in(carrier);
  EXPECT_NE(ebs_errorText([&] { module.out(); }).find("detector could not create graph"),
            std::string::npos);
  // The entry lookup of the work set is the set's non-const accessor.
  epi_CommonDCR noImage;
  noImage.setApproved(true);
  EXPECT_NE(
      ebs_errorText([&] { module.in(noImage); })
          .find(
              "\n-> ert_Error ebs_ObjectRef& ebs_ObjectSet::objectRef( int32 idA ): id '45057' is "
              "not contained"),
      std::string::npos);
}

TEST_F(VdeDetectorModule, RecordVersion102AndOlderRecords) {
  vde_DetectorModule m;
  m.sharedDataRefE = vde_DetInfo();
  m.scanRegionE = ets_IntRect(1, 2, 3, 4);
  m.allowPanChangeE = true;
  m.allowMaxObjectsChangeE = true;
  const std::string text = ebs_record(esm_IO_ASCII, m);
  for (const char* line : {"vde_DetectorModule version = 1.02\n", "detector =                 ",
                           "shared data =              ", "allow max objects change = "}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    vde_DetectorModule back;
    ebs_readRecord(io, ebs_record(io, m), back);
    EXPECT_EQ(back.scanRegionE.vecMax.y, 4);
    EXPECT_TRUE(back.allowPanChangeE);
    EXPECT_TRUE(back.allowMaxObjectsChangeE);
    EXPECT_FALSE(back.sharedDataRefE.isEmpty());
  }

  // Version 1.00: no shared data and no max-objects flag.
  vde_DetectorModule plain;
  plain.allowTiltChangeE = true;
  std::string binary = ebs_record(esm_IO_BINARY, plain);
  const std::string emptyRef =
      ebs_written(esm_IO_BINARY, [](esm_OutStream& out) { ebs_ObjectRef().write(out); });
  const size_t version = binary.find(le32(102));
  ASSERT_NE(version, std::string::npos);
  binary.replace(version, 4, le32(100));
  binary.erase(version + 4 + emptyRef.size(), emptyRef.size());
  binary.pop_back();
  vde_DetectorModule old;
  old.allowMaxObjectsChangeE = true;
  EXPECT_EQ(ebs_readRecord(esm_IO_BINARY, binary, old), int64(binary.size()));
  EXPECT_TRUE(old.allowTiltChangeE);
  EXPECT_TRUE(old.allowMaxObjectsChangeE);  // kept
  EXPECT_TRUE(old.sharedDataRefE.isEmpty());
}

TEST_F(VdeDetectorModule, CopiesShareTheDetectorAndHandOverSharedData) {
  module.sharedDataRefE = vde_DetInfoArr();
  vde_DetectorModule copy;
  detector->clearCalls();
  copy = module;
  EXPECT_EQ(copy.detectorRefE.objectPtr.get(), detectorPtr.get());
  ASSERT_EQ(detector->calls().size(), 1u);
  EXPECT_EQ(detector->calls()[0], "setSharedData(vde_DetInfoArr)");
}

}  // namespace
