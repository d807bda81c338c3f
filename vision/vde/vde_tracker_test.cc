// The tracker module: tracks out in the tracker's order with their ids,
// confidences, boxes and poses, the cleared confidence after the last one,
// the time stamp and image handed to the tracker, the command table with
// its allow flags, the errors and record 1.02.

#include "vision/vde/vde_tracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_test_images.h"
#include "vision/eim/eim_uv_byte_image.h"
#include "vision/vde/testing/vde_scripted_tracker.h"
#include "vision/vde/vde_library.h"
#include "vision/vde/vde_pose.h"

namespace {

class VdeTrackerModule : public testing::Test {
 protected:
  static void SetUpTestSuite() { vde_init(); }

  VdeTrackerModule() {
    tracker = new vde_ScriptedTracker;
    tracker->unref();
    trackerPtr = tracker;
    module.trackerRefE.objectPtr = trackerPtr;
    eim_patternImage(64, 48) >> carrier;
  }

  // A track whose graph has two nodes about (x, 20) and a principal matrix
  // of the pose (tilt, pan, roll).
  static vde_TrackInfo track(int32 idA, float confA, float xA, const ets_Float3DVec& poseA) {
    vde_TrackInfo info;
    info.id = idA;
    info.conf = confA;
    for (const float dx : {-5.0f, 5.0f}) {
      auto& node = static_cast<egp_SpatialNode&>(info.graph.insertNode());
      node.pos = ets_Float3DVec(xA + dx, 20, 0);
    }
    info.graph.principalMat = vde_poseMat(poseA, vde_EULER_CONVENTION_1);
    return info;
  }

  vde_ScriptedTracker* tracker;
  ebs_ObjectPtr trackerPtr;
  vde_TrackerModule module;
  epi_CommonDCR carrier;
};

TEST_F(VdeTrackerModule, EmitsTracksInTrackerOrder) {
  tracker->addFrame({track(7, 0.5f, 30, {10, -20, 5}), track(3, -0.5f, 12, {0, 0, 0})});
  module.in(carrier);
  const struct {
    int32 id;
    float confidence;
    bool approved;
    float centre;
  } expected[] = {{7, 0.75f, true, 30}, {3, 0.25f, false, 12}};
  for (const auto& e : expected) {
    const epi_CommonDCR result = module.out();
    EXPECT_EQ(result.trackID(), e.id);
    EXPECT_NEAR(result.confidence(), e.confidence, 1e-6);
    EXPECT_EQ(result.approved(), e.approved);
    EXPECT_TRUE(result.contains(epi_MAIN_SPATIAL_GRAPH));
    EXPECT_TRUE(result.contains(epi_TOOLKIT_GRAPH));
    EXPECT_FLOAT_EQ(result.boundingBox().center().x, e.centre);
    EXPECT_TRUE(result.contains(epi_MAIN_BYTE_IMAGE));
  }
  // The pose of the first track, convention 1: (tilt, pan, roll).
  module.in(carrier);
  const epi_CommonDCR first = module.out();
  const auto& pose = dynamic_cast<const ebs_FloatArr&>(first.object(epi_FACE_POSE_INFO));
  ASSERT_EQ(pose.size(), 3);
  EXPECT_NEAR(pose[0], 10, 1e-3);
  EXPECT_NEAR(pose[1], -20, 1e-3);
  EXPECT_NEAR(pose[2], 5, 1e-3);
  module.out();

  // After the last track: unapproved with confidence 0.
  const epi_CommonDCR done = module.out();
  EXPECT_FALSE(done.approved());
  EXPECT_EQ(done.confidence(), 0.0f);

  // A frame without tracks: the first out is already the empty one.
  vde_TrackerModule empty;
  auto* none = new vde_ScriptedTracker;
  empty.trackerRefE.objectPtr = none;
  none->unref();
  empty.in(carrier);
  const epi_CommonDCR nothing = empty.out();
  EXPECT_FALSE(nothing.approved());
  EXPECT_EQ(nothing.confidence(), 0.0f);
}

TEST_F(VdeTrackerModule, HandsImageAndTimeStampToTheTracker) {
  module.in(carrier);
  ebs_DoubleObj time;
  time.valueE = 2.5;
  epi_CommonDCR timed;
  eim_patternImage(64, 48) >> timed;
  timed.put(epi_ACQUISITION_TIME, time);
  module.in(timed);
  eim_UVByteImage chroma;
  chroma.size(32, 24);
  epi_CommonDCR colour;
  eim_patternImage(64, 48) >> colour;
  colour.put(epi_MAIN_UV_IMAGE, chroma);
  module.passColorImageE = true;
  module.in(colour);
  EXPECT_EQ(tracker->calls(),
            (std::vector<std::string>{"process(eim_ByteImage, -1)", "process(eim_ByteImage, 2.5)",
                                      "process(eim_SegmLCByteImage, -1)"}));
}

TEST_F(VdeTrackerModule, CommandsReachTheTrackerAsAllowed) {
  struct Case {
    const char* command;
    std::vector<float> args;
    bool vde_TrackerModule::*allow;
    const char* call;
  } cases[] = {
      {"set range", {80, 40}, nullptr, "setDistanceRange(80, 80)"},
      {"set scale range", {10, 40}, nullptr, "setDistanceRange(10, 40)"},
      {"set roll", {30}, &vde_TrackerModule::allowRollChangeE, "setRollRange(-30, 60)"},
      {"set roll range", {-20, 50}, &vde_TrackerModule::allowRollChangeE, "setRollRange(-20, 70)"},
      {"set pan range", {10, 5}, &vde_TrackerModule::allowPanChangeE, "setPanRange(10, 0)"},
      {"set tilt range", {-15, 15}, &vde_TrackerModule::allowTiltChangeE, "setTiltRange(-15, 30)"},
      {"set sensitivity",
       {0.7f},
       &vde_TrackerModule::allowSensitivityChangeE,
       "setSensitivity(0.7)"},
      {"set smoothness",
       {0.25f},
       &vde_TrackerModule::allowSmoothnessChangeE,
       "setSmoothness(0.25)"},
      {"set quality", {0.5f}, &vde_TrackerModule::allowQualityChangeE, "setQuality(0.5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    for (bool allowed : {false, true}) {
      vde_TrackerModule m;
      m.trackerRefE.objectPtr = trackerPtr;
      if (c.allow != nullptr) m.*c.allow = allowed;
      tracker->clearCalls();
      const bool expected = c.allow == nullptr || allowed;
      EXPECT_EQ(m.canExecute(c.command), expected);
      const std::string error = ebs_errorText([&] { m.execute(c.command, c.args.data()); });
      if (expected) {
        EXPECT_EQ(error, "");
        ASSERT_EQ(tracker->calls().size(), 1u);
        EXPECT_EQ(tracker->calls()[0], c.call);
      } else {
        EXPECT_NE(error.find("no function matches command '" + std::string(c.command) + "'"),
                  std::string::npos);
        EXPECT_TRUE(tracker->calls().empty());
      }
    }
  }

  // "set region": refused unless allowed, even for a valid rectangle;
  // checked before the tracker sees it.
  const int32 valid[] = {1, 2, 30, 40};
  const int32 inverted[] = {1, 50, 30, 40};
  EXPECT_FALSE(module.canExecute("set region"));
  EXPECT_NE(ebs_errorText([&] {
              module.execute("set region", valid);
            }).find("no function matches command 'set region'"),
            std::string::npos);
  module.allowRegionChangeE = true;
  tracker->clearCalls();
  module.execute("set region", valid);
  EXPECT_EQ(tracker->calls(), std::vector<std::string>{"setRegion(1, 2, 30, 40)"});
  EXPECT_EQ(ebs_errorText([&] { module.execute("set region", inverted); }),
            "ert_Error const void* vde_TrackerModule::execute( const ebs_String& commandA, const "
            "void* argPtrA ):\nInvalid scan region: xMin = 1, yMin = 50, xMax = 30, yMax = 40");
  EXPECT_EQ(tracker->calls().size(), 1u);
  EXPECT_FALSE(module.canExecute("set max objects"));
}

TEST_F(VdeTrackerModule, FailuresNameTheirCause) {
  vde_TrackerModule empty;
  EXPECT_NE(ebs_errorText([&] {
              empty.in(carrier);
            }).find("void vde_TrackerModule::inProcess() const:\ndetector is missing"),
            std::string::npos);
  empty.trackerRefE = vde_DetInfo();
  EXPECT_NE(ebs_errorText([&] {
              empty.in(carrier);
            }).find("incorrect tracker attached (vde_DetInfo); must be vde_Tracker"),
            std::string::npos);
  // The image is looked up in the work set as the detector module does.
  epi_CommonDCR noImage;
  noImage.setApproved(true);
  EXPECT_NE(
      ebs_errorText([&] { module.in(noImage); })
          .find(
              "\n-> ert_Error ebs_ObjectRef& ebs_ObjectSet::objectRef( int32 idA ): id '45057' is "
              "not contained"),
      std::string::npos);
}

TEST_F(VdeTrackerModule, Record102AndCopies) {
  vde_TrackerModule m;
  m.sharedDataRefE = vde_DetInfo();
  m.allowSmoothnessChangeE = true;
  m.allowQualityChangeE = true;
  m.boxParamE.scaleE = 2.5f;
  const std::string text = ebs_record(esm_IO_ASCII, m);
  for (const char* line : {"vde_TrackerModule version = 1.02\n", "tracker =                  ",
                           "shared data =              ", "allow smoothness change =  true\n",
                           "allow quality change =     true\n", "box param =                "}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    vde_TrackerModule back;
    ebs_readRecord(io, ebs_record(io, m), back);
    EXPECT_TRUE(back.allowSmoothnessChangeE);
    EXPECT_TRUE(back.allowQualityChangeE);
    EXPECT_FALSE(back.allowRegionChangeE);
    EXPECT_FLOAT_EQ(back.boxParamE.scaleE, 2.5f);
    EXPECT_FALSE(back.sharedDataRefE.isEmpty());
  }
  // The shared data label is optional in text.
  vde_TrackerModule plain;
  plain.allowQualityChangeE = true;
  std::string withoutShared = ebs_record(esm_IO_ASCII, plain);
  const size_t at = withoutShared.find("shared data =");
  withoutShared.erase(at, withoutShared.find('\n', at) + 1 - at);
  vde_TrackerModule back;
  ebs_readRecord(esm_IO_ASCII, withoutShared, back);
  EXPECT_TRUE(back.allowQualityChangeE);

  // A copy shares the tracker and hands it the shared data.
  module.sharedDataRefE = vde_DetInfoArr();
  vde_TrackerModule copy;
  tracker->clearCalls();
  copy = module;
  EXPECT_EQ(copy.trackerRefE.objectPtr.get(), trackerPtr.get());
  EXPECT_EQ(tracker->calls(), std::vector<std::string>{"setSharedData(vde_DetInfoArr)"});
}

}  // namespace
