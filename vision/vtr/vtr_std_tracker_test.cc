// The single-object tracker over scripted detections: detection of the
// strongest object, following, revision, the clock, the control values and
// the record.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vde/testing/vde_scripted_detector.h"
#include "vision/vtr/vtr_library.h"
#include "vision/vtr/vtr_std_tracker.h"
#include "vision/vtr/vtr_test_parts.h"

namespace {

// Drives a real tracker with a scripted detector, so what a frame contains is fixed by the test
// and not by the image. Equal range ends pin the similarity threshold at 0.5 and both intervals at
// 100, whatever quality and smoothness are; a test that needs the picking widens a range itself.
class VtrStdTrackerTest : public testing::Test {
 protected:
  void SetUp() override {
    vtr_init();
    detector = vtr_attach<vde_ScriptedDetector>(tracker.detectorE);
    detector->refGraphE = vtr_testSquare(0, 0, 10);
    tracker.graphSimThrE = vtr_Range(0.5f, 0.5f);
    tracker.detectionIntervalE = vtr_Range(100, 100);
    tracker.revisionIntervalE = vtr_Range(100, 100);
  }

  int32 run(double timeA) { return tracker.process(image, timeA, tracks); }
  // Node 0 is the corner at the square's own origin, so this is the left edge of the tracked
  // square. Valid only after a run that reported a track.
  float x0() const { return tracks[0].graph.node(0).pos.x; }
  // Counts detector runs from its call log. rfind with position 0 matches at the start of an entry
  // only, so the logged setter calls are not counted.
  size_t processCalls() const {
    size_t n = 0;
    for (const std::string& call : detector->calls()) n += call.rfind("process(", 0) == 0;
    return n;
  }

  eim_ByteImage image{8, 8, false};
  vtr_StdTracker tracker;
  // Owned by tracker.detectorE; usable only while the tracker still holds it.
  vde_ScriptedDetector* detector = nullptr;
  vde_TrackInfoArr tracks;
};

TEST_F(VtrStdTrackerTest, WithoutADetectorNothingIsReportedAndAWrongOneThrows) {
  vtr_StdTracker bare;
  tracks.size(1);
  tracks[0].id = 42;
  // The prepared entry must survive: without a detector the output array is left as it was, not
  // emptied.
  EXPECT_EQ(bare.process(image, 0.0, tracks), 0);
  ASSERT_EQ(tracks.size(), 1);
  EXPECT_EQ(tracks[0].id, 42);

  // A range is a valid object but no detector, so the reference is filled and the kind check has
  // to refuse it.
  bare.detectorE = vtr_Range();
  EXPECT_EQ(ebs_errorText([&] { bare.process(image, 0.0, tracks); }),
            "ert_Error int32 vtr_StdTracker::process( const eim_Image& imageA, double "
            "timeStampA, vde_TrackInfoArr& infoArrA ) const:\nwrong detector (vtr_Range) "
            "attached");
}

TEST_F(VtrStdTrackerTest, DetectsTheStrongestObjectWithItsRangesAndFollowsIt) {
  tracker.setDistanceRange(20, 80);
  tracker.setRollRange(-10, 20);
  tracker.setPanRange(-30, 60);
  tracker.setTiltRange(-5, 10);
  tracker.setSensitivity(0.5f);
  // Set after setSensitivity, yet the detector receives 0.5 + 0.25 = 0.75, so the sum is formed
  // later than the setter call.
  tracker.settingsE.sensitivityOffsetE = 0.25f;
  tracker.setRegion(ets_IntRect(1, 2, 300, 200));
  detector->frameScriptsE = {
      vtr_testFrame({}), vtr_testFrame({vtr_testDetection(10, 0.5f), vtr_testDetection(40, 0.9f),
                                        vtr_testDetection(70, 0.9f)})};

  // Nothing found: no output, confidence 0.
  EXPECT_EQ(run(0.0), 0);
  EXPECT_EQ(tracks.size(), 0);
  // 0 stands for a frame that was searched without success; a reset tracker has -1 instead.
  EXPECT_EQ(tracker.confidenceE, 0.0);
  EXPECT_EQ(
      detector->calls(),
      (std::vector<std::string>{"setDistanceRange(20, 80)", "setRollRange(-10, 20)",
                                "setPanRange(-30, 60)", "setTiltRange(-5, 10)",
                                "setSensitivity(0.75)", "process(eim_ByteImage, 1, 2, 300, 200)"}));

  // The strongest detection, the first of a tie, with id 0.
  EXPECT_EQ(run(1.0), 1);
  // The reference square starts at x 0, so a detection at 40 puts node 0 at 40. The equally strong
  // one at 70 comes later and loses.
  EXPECT_FLOAT_EQ(x0(), 40.0f);
  EXPECT_EQ(tracks[0].id, 0);
  EXPECT_FLOAT_EQ(tracks[0].conf, 0.9f);

  // Without a flow a tracked object is revised at once; without a revisor
  // that loses it, and the detector runs again.
  EXPECT_EQ(run(2.0), 1);
  // The runs at 0.0, 1.0 and 2.0 made one detector call each.
  EXPECT_EQ(processCalls(), 3u);

  // With a flow and nothing due, the flow alone follows it.
  auto* flow = vtr_attach<vtr_ScriptedFlow>(tracker.flowE);
  flow->shiftE = ets_Float3DVec(1, 0, 0);
  flow->confidencesE = {0.8f};
  // The flow joins in the middle of a sequence and has to be started by hand; otherwise its
  // current graph would be empty and the next frame would return that.
  flow->init(image, tracks[0].graph);
  EXPECT_EQ(run(3.0), 1);
  EXPECT_FLOAT_EQ(x0(), 41.0f);
  // The flow's own 0.8 is reported, not its product with the detection's 0.9, which would be 0.72.
  EXPECT_FLOAT_EQ(tracks[0].conf, 0.8f);
  EXPECT_EQ(processCalls(), 3u);
  // One start is the manual one above, the other comes from the frame at 3.0.
  EXPECT_EQ(flow->initsE, 2);  // every frame with a positive confidence

  // Lost by the flow: revised in the same frame; the revisor gets the
  // detector and its graph replaces a different tracked one.
  auto* revisor = vtr_attach<vtr_ScriptedRevisor>(tracker.revisorE);
  revisor->graphE = vtr_testSquare(80, 0, 10);
  revisor->confidenceE = 0.6f;
  // The flow has run before, but its index is clamped to the last entry, so a list of one value
  // applies to all later calls.
  flow->confidencesE = {0.0f};
  EXPECT_EQ(run(4.0), 1);
  EXPECT_EQ(revisor->detector(), detector);
  EXPECT_FLOAT_EQ(x0(), 80.0f);
  EXPECT_FLOAT_EQ(tracks[0].conf, 0.6f);
  EXPECT_EQ(processCalls(), 3u);

  // The detection interval passed: a detection close to the tracked graph
  // keeps the graph.
  detector->frameScriptsE = {vtr_testFrame({vtr_testDetection(80.5f, 0.7f)})};
  // Rewinds the script so that the new list is read from its first frame.
  detector->frameE = 0;
  flow->confidencesE = {0.9f};
  EXPECT_EQ(run(200.0), 1);
  EXPECT_EQ(processCalls(), 4u);
  // The flow moved the graph from 80 to 81. The detection at 80.5 is similar enough to leave that
  // position alone, but its 0.7 replaces the flow's 0.9. It ran because 200 - 2 = 198 exceeds the
  // interval of 100.
  EXPECT_FLOAT_EQ(x0(), 81.0f);
  EXPECT_FLOAT_EQ(tracks[0].conf, 0.7f);
}

TEST_F(VtrStdTrackerTest, ClockFrameRateAndNewSequences) {
  detector->detectionsE = vtr_testFrame({vtr_testDetection(0, 1.0f)});
  tracker.settingsE.frameRateE = 30.0f;
  for (int32 frame = 1; frame <= 3; ++frame) {
    // A negative time stamp makes the tracker advance its own clock by one frame period, so the
    // first frame is at 1/30 and not at 0.
    run(-1.0);
    EXPECT_DOUBLE_EQ(tracker.clockE, frame / 30.0);
  }
  run(5.0);
  EXPECT_EQ(tracker.clockE, 5.0);
  const size_t before = processCalls();
  // An earlier time stamp resets the tracker and detects on that frame.
  tracker.confidenceE = 1.0;
  // With this value 2.0 - 5.0 is negative, so the detection interval cannot be what triggers the
  // detector in the next run.
  tracker.lastDetectionTimeE = 5.0;
  run(2.0);
  EXPECT_EQ(tracker.clockE, 2.0);
  EXPECT_EQ(processCalls(), before + 1);
  EXPECT_EQ(tracker.lastDetectionTimeE, 2.0);

  tracker.reset();
  EXPECT_EQ(tracker.confidenceE, -1.0);
  EXPECT_EQ(tracker.clockE, 0.0);
  // So far in the past that the time since the last revision exceeds any ordinary interval.
  EXPECT_EQ(tracker.lastRevisionTimeE, -3.4028234663852886e38);
}

TEST_F(VtrStdTrackerTest, ControlValuesPickFromTheirRangesAndAreChecked) {
  tracker.graphSimThrE = vtr_Range(0.2f, 0.8f);
  // Smoothness runs from the upper end of the range down to the lower one: 0.8 - 0.5 * 0.6 = 0.5.
  for (const auto& [smoothness, thr] : {std::pair{0.0f, 0.8f}, {1.0f, 0.2f}, {0.5f, 0.5f}}) {
    tracker.setSmoothness(smoothness);
    EXPECT_FLOAT_EQ(tracker.similarityThreshold(), thr) << smoothness;
  }
  // The result tells whether a filter took the value; the setting is stored either way.
  EXPECT_FALSE(tracker.setSmoothness(0.3f));
  EXPECT_FLOAT_EQ(tracker.settingsE.smoothnessE, 0.3f);
  auto* filter = vtr_attach<vtr_ScriptedFilter>(tracker.filterE);
  EXPECT_TRUE(tracker.setSmoothness(0.3f));
  EXPECT_FLOAT_EQ(filter->smoothnessE, 0.3f);
  EXPECT_TRUE(tracker.setQuality(0.25f));
  tracker.detectionIntervalE = vtr_Range(1, 5);
  // Quality shortens the interval: 5 - 0.25 * (5 - 1) = 4.
  EXPECT_FLOAT_EQ(tracker.detectionInterval(), 4.0f);

  EXPECT_EQ(ebs_errorText([&] { tracker.setSmoothness(1.5f); }),
            "ert_Error bool vtr_StdTracker::setSmoothness( float smoothnessA ):\nsmoothness out "
            "of range (allowed range is 0.0 ... 1.0)");
  EXPECT_EQ(ebs_errorText([&] { tracker.setQuality(-0.1f); }),
            "ert_Error bool vtr_StdTracker::setQuality( float qualityA ):\nquality out of range "
            "(allowed range is 0.0 ... 1.0)");
  // The refused -0.1 has not overwritten the earlier value.
  EXPECT_FLOAT_EQ(tracker.settingsE.qualityE, 0.25f);
}

TEST_F(VtrStdTrackerTest, RecordWithPaddedLabelsOptionalRegionAndShortRanges) {
  vtr_StdTracker configured;
  configured.revisorE = vtr_ScanRevisor();
  configured.graphSimThrE = vtr_Range(0.2f, 0.8f);
  configured.setRegion(ets_IntRect(1, 2, 3, 4));
  configured.setRollRange(-10, 20);
  configured.settingsE.sensitivityOffsetE = 0.5f;
  configured.settingsE.frameRateE = 25.0f;
  const std::string text = ebs_record(esm_IO_ASCII, configured);
  // Values start in column 22, but in column 30 for the two sensitivities, since the label of the
  // offset alone takes 29 characters. The leading line break ties a label to the start of its
  // line.
  for (const char* label :
       {"vtr_StdTracker 1.00\ndetector =            ebs_ObjectRef to NULL",
        "\nrevisor =             ", "\ndetection interval =  ", "\nregion =              ",
        "\ntilt range =          ", "\ndetector sensitivity =        0",
        "\ndetector sensitivity offset = 0.5", "\nframe rate =          25"})
    EXPECT_NE(text.find(label), std::string::npos) << label;

  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytes = ebs_record(type, configured);
    vtr_StdTracker back;
    ebs_readRecord(type, bytes, back);
    // Comparing the rewritten bytes covers the whole record at once, including the region and the
    // attached revisor.
    EXPECT_EQ(ebs_record(type, back), bytes);
  }

  // The short range form, and a record without its region line.
  const std::string shortText =
      "vtr_StdTracker 1.00\ndetector = ebs_ObjectRef to NULL\nrevisor = ebs_ObjectRef to NULL\n"
      "flow = ebs_ObjectRef to NULL\nfilter = ebs_ObjectRef to NULL\n"
      "graph sim thr = [0.2, 0.8]\ndetection interval = [1, 2]\nrevision interval = [3, 4]\n"
      "scale range = [20, 80]\nroll range = [-10, 10]\npan range = [0, 0]\n"
      "tilt range = [0, 0]\ndetector sensitivity = 1\ndetector sensitivity offset = 2\n"
      "quality = 0.5\nsmoothness = 0.25\nframe rate = 15\n";
  vtr_StdTracker fromShort;
  // Set beforehand to show that a record without a region line leaves the present region in place.
  fromShort.setRegion(ets_IntRect(5, 6, 7, 8));
  ebs_readRecord(esm_IO_ASCII, shortText, fromShort);
  EXPECT_EQ(fromShort.settingsE.regionE.vecMax.y, 8);
  EXPECT_FLOAT_EQ(fromShort.revisionIntervalE.maxE, 4.0f);
  EXPECT_FLOAT_EQ(fromShort.settingsE.scaleRangeE.minE, 20.0f);
  EXPECT_FLOAT_EQ(fromShort.settingsE.sensitivityOffsetE, 2.0f);
  EXPECT_FLOAT_EQ(fromShort.settingsE.frameRateE, 15.0f);

  // Assignment copies the configuration, not the working state.
  tracker.confidenceE = 0.5;
  // This also replaces the detector reference by the empty one of the source, so the fixture's
  // detector pointer must not be used after it.
  tracker = configured;
  EXPECT_EQ(ebs_record(esm_IO_ASCII, tracker), text);
  EXPECT_EQ(tracker.confidenceE, 0.5);
}

}  // namespace
