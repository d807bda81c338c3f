// The multi-object tracker over scripted detections and standard tracks of
// scripted parts: new tracks and their ids, greedy assignment, blind
// regions, duplicates, raw detections, the control values, shared data and
// the record; and the plain shape similarity.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "vision/ebs/ebs_keyed_sets.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/vde/testing/vde_scripted_detector.h"
#include "vision/vtr/vtr_library.h"
#include "vision/vtr/vtr_multi_tracker.h"
#include "vision/vtr/vtr_std_tracker.h"
#include "vision/vtr/vtr_test_parts.h"

namespace {

// Builds a tracker whose detector, flow and revisor are scripted, so each test fixes what is
// detected and how confident the tracks are, and then steps through time with run(). The prototype
// must be changed before the run that creates the tracks, because tracks are copies of it.
class VtrMultiTrackerTest : public testing::Test {
 protected:
  void SetUp() override {
    // Comes first, so that the classes are registered before the parts are put together.
    vtr_init();
    detector = vtr_attach<vde_ScriptedDetector>(tracker.detectorE);
    // A square of side 10, whose spread is sqrt(50) = 7.07; the similarities in these tests follow
    // from it.
    detector->refGraphE = vtr_testSquare(0, 0, 10);
    vtr_StdTrack prototype;
    vtr_attach<vtr_ScriptedRevisor>(prototype.revisorE)->confidenceE = 0.0f;
    vtr_attach<vtr_ScriptedFlow>(prototype.flowE);
    prototype.graphSimThrE = vtr_Range(0.95f, 0.95f);
    prototype.revisionIntervalE = vtr_Range(100, 100);
    tracker.trackE = prototype;
    tracker.matchGraphSimThrE = 0.3f;
    // For this square a plain similarity above 0.9 needs a node distance below about 0.79. Tracks
    // one unit apart reach 7.07 / 8.07 = 0.88 and both stay.
    tracker.identityGraphSimThrE = 0.9f;
    // With 10 at both ends, a run one time unit after a pass is not due and a run 20 units after
    // it is.
    tracker.detectionIntervalE = vtr_Range(10, 10);
  }

  int32 run(double timeA) { return tracker.process(image, timeA, tracks); }
  // Gives access to the object inside trackE itself, so changes to it reach the tracks created
  // later.
  vtr_StdTrack& prototype() {
    return static_cast<vtr_StdTrack&>(tracker.trackE.object(vtr_StdTrack().classId()));
  }
  // The casts are unchecked: trackA must be a vtr_StdTrack with a vtr_ScriptedFlow attached.
  vtr_ScriptedFlow& flowOf(vtr_Track& trackA) {
    return static_cast<vtr_ScriptedFlow&>(*static_cast<vtr_StdTrack&>(trackA).flowE.objectPtr);
  }
  // (id, x of node 0, confidence) of every reported track.
  std::vector<std::tuple<int32, float, float>> reported() const {
    std::vector<std::tuple<int32, float, float>> out;
    for (int32 i = 0; i < tracks.size(); ++i)
      out.emplace_back(tracks[i].id, tracks[i].graph.node(0).pos.x, tracks[i].conf);
    return out;
  }
  size_t processCalls() const {
    size_t n = 0;
    // rfind() with position 0 matches only at the start of the string, and the comparison adds 0
    // or 1 to the count.
    for (const std::string& call : detector->calls()) n += call.rfind("process(", 0) == 0;
    return n;
  }

  using Tracks = std::vector<std::tuple<int32, float, float>>;
  // The positions come from the scripts, so the image can be far smaller than the coordinates
  // used, which go up to 500.
  eim_ByteImage image{8, 8, false};
  vtr_MultiTracker tracker;
  // Borrowed from tracker.detectorE, which holds the detector.
  vde_ScriptedDetector* detector = nullptr;
  vde_TrackInfoArr tracks;
};

TEST_F(VtrMultiTrackerTest, NewTracksGetConsecutiveIdsAndDetectionsAreAssignedGreedily) {
  detector->frameScriptsE = {
      vtr_testFrame(
          {vtr_testDetection(0, 0.5f), vtr_testDetection(50, 0.6f), vtr_testDetection(100, 0.7f)}),
      vtr_testFrame({vtr_testDetection(52, 0.8f), vtr_testDetection(51, 0.9f),
                     vtr_testDetection(200, 0.4f)})};
  // Squares 50 units apart are far below the identity threshold, so all three tracks survive the
  // duplicate check of the same frame.
  EXPECT_EQ(run(0.0), 3);
  EXPECT_EQ(reported(), (Tracks{{0, 0.0f, 0.5f}, {1, 50.0f, 0.6f}, {2, 100.0f, 0.7f}}));

  // Nothing due and nothing lost: the tracks follow without the detector.
  EXPECT_EQ(run(1.0), 3);
  EXPECT_EQ(processCalls(), 1u);

  // The closer of two detections goes to the track at 50; the other one,
  // its row used up, and the far one start new tracks; the tracks at 0 and
  // 100 got nothing and go.
  EXPECT_EQ(run(20.0), 3);
  EXPECT_EQ(processCalls(), 2u);
  // The kept track comes first, then the new ones in detection order: 52 takes id 3 and 200 takes
  // id 4. The ids 0 and 2 of the dropped tracks are not used again.
  EXPECT_EQ(reported(), (Tracks{{1, 51.0f, 0.9f}, {3, 52.0f, 0.8f}, {4, 200.0f, 0.4f}}));

  // The id counter starts again at 0 instead of overflowing.
  tracker.nextTrackIdE = std::numeric_limits<int32>::max();
  detector->frameScriptsE = {
      vtr_testFrame({vtr_testDetection(400, 0.5f), vtr_testDetection(500, 0.5f)})};
  // Rewinds the detector to the first frame of the new script.
  detector->frameE = 0;
  // The last pass was at 20, so 40 is due again. The three old tracks lie too far from 400 and 500
  // to match and are dropped, which leaves the two new ones.
  run(40.0);
  ASSERT_EQ(tracks.size(), 2);
  EXPECT_EQ(tracks[0].id, std::numeric_limits<int32>::max());
  EXPECT_EQ(tracks[1].id, 0);

  tracker.reset();
  EXPECT_EQ(tracker.trackCount(), 0);
  EXPECT_EQ(tracker.nextTrackIdE, 0);
}

TEST_F(VtrMultiTrackerTest, BelowTheMatchThresholdADetectionStartsANewTrack) {
  // Raised from 0.3 so that a shift of two units is already too much for a match.
  tracker.matchGraphSimThrE = 0.9f;
  detector->frameScriptsE = {vtr_testFrame({vtr_testDetection(0, 0.5f)}),
                             vtr_testFrame({vtr_testDetection(2, 0.6f)})};
  run(0.0);
  run(20.0);  // similarity 0.78 to the track at 0: not assigned
  // The old track is dropped before the new one is made, so the two never meet in the duplicate
  // check. Only id 1 remains.
  EXPECT_EQ(reported(), (Tracks{{1, 2.0f, 0.6f}}));
}

TEST_F(VtrMultiTrackerTest, BlindRegionsHideConfidentTracksFromTheDetector) {
  tracker.blindRegionE = vde_BoxParam();
  detector->frameScriptsE = {
      vtr_testFrame({vtr_testDetection(0, 0.5f), vtr_testDetection(100, 0.7f)}),
      vtr_testFrame({vtr_testDetection(100, 0.7f)})};
  run(0.0);
  // Leaves only the calls of the second pass for the comparison below.
  detector->clearCalls();
  run(20.0);
  // Pins the order of a pass: the settings first, then the list is emptied and filled with one box
  // per confident track, and it is emptied again after the detector has run.
  EXPECT_EQ(
      detector->calls(),
      (std::vector<std::string>{"setDistanceRange(0, 0)", "setRollRange(0, 0)", "setPanRange(0, 0)",
                                "setTiltRange(0, 0)", "setSensitivity(0)", "clearObjects()",
                                "appendObject(ets_IntRect)", "appendObject(ets_IntRect)",
                                "process(eim_ByteImage, 0, 0, 0, 0)", "clearObjects()"}));
  // The list is already cleared when run() returns, so the detector's own copy from the time of
  // process() is examined.
  ASSERT_EQ(detector->objectsAtProcessE.size(), 2u);
  const vde_BoxParam box;
  for (int32 i = 0; i < 2; ++i) {
    // The box can be computed afterwards because neither track has moved since the pass.
    const ets_IntRect expected(box.box(tracker.track(i).graph()));
    const auto& rect = static_cast<const ets_IntRect&>(*detector->objectsAtProcessE[i]);
    EXPECT_EQ(rect.vecMin.x, expected.vecMin.x);
    EXPECT_EQ(rect.vecMax.y, expected.vecMax.y);
  }
  // The track at 0, hidden, stays.
  EXPECT_EQ(reported(), (Tracks{{0, 0.0f, 0.5f}, {1, 100.0f, 0.7f}}));

  // A detector without an object list: no blind regions, the track goes.
  detector->keepsObjectsE = false;
  // Needs the script to repeat its last frame: the detection at 100 matches track 1 once more,
  // while the track at 0 gets nothing and is no longer protected.
  run(40.0);
  EXPECT_EQ(reported(), (Tracks{{1, 100.0f, 0.7f}}));
}

TEST_F(VtrMultiTrackerTest, DuplicatesGoAndALostTrackForcesADetectionPass) {
  prototype().flowE.objectPtr.release();
  // Each track copied from this prototype follows well on its first frame and is lost on its
  // second.
  vtr_attach<vtr_ScriptedFlow>(prototype().flowE)->confidencesE = {1.0f, 0.0f};
  detector->frameScriptsE = {vtr_testFrame({vtr_testDetection(0, 0.5f), vtr_testDetection(0, 0.6f),
                                            vtr_testDetection(80, 0.7f)}),
                             vtr_testFrame({vtr_testDetection(0, 0.5f)})};
  // The later of two identical tracks goes in the frame they are made.
  EXPECT_EQ(run(0.0), 2);
  EXPECT_EQ(reported(), (Tracks{{0, 0.0f, 0.5f}, {2, 80.0f, 0.7f}}));
  // The dropped duplicate had already taken id 1, so three ids are used up for two tracks.
  EXPECT_EQ(tracker.nextTrackIdE, 3);

  run(1.0);
  EXPECT_EQ(processCalls(), 1u);
  // Both flows lose their object: the detector runs although the interval
  // has not passed; the similar detection changes nothing in track 0, and
  // track 2 got none and goes.
  run(2.0);
  EXPECT_EQ(processCalls(), 2u);
  // The detection had confidence 0.5, yet the track still reports the 0 from its flow.
  EXPECT_EQ(reported(), (Tracks{{0, 0.0f, 0.0f}}));

  // Tracks of different sizes cannot be compared.
  tracker.reset();
  // The blind region keeps the square track alive through the next pass although nothing matches
  // it. Without it the triangle would be the only track and there would be no pair to compare.
  tracker.blindRegionE = vde_BoxParam();
  detector->frameScriptsE = {vtr_testFrame({vtr_testDetection(0, 0.5f)})};
  detector->frameE = 0;
  run(0.0);
  egp_SpatialGraph triangle;
  // The nodes (0, 0), (10, 1) and (20, 2) are arbitrary; what matters is that there are three of
  // them against the square's four.
  for (int32 i = 0; i < 3; ++i)
    static_cast<egp_SpatialNode&>(triangle.insertNode()).pos = ets_Float3DVec(10.0f * i, i, 0);
  detector->refGraphE = triangle;
  detector->frameScriptsE = {vtr_testFrame({vtr_testDetection(300, 0.5f)})};
  detector->frameE = 0;
  EXPECT_NE(ebs_errorText([&] { run(20.0); }).find("graphs differ in size"), std::string::npos);
}

TEST_F(VtrMultiTrackerTest, WithoutTracksTheRawDetectionsAreReported) {
  // The negative activation comes first, so neither detection becomes a track, not even the one at
  // 0.3. Both are then reported with id -1.
  detector->detectionsE = vtr_testFrame({vtr_testDetection(0, -0.5f), vtr_testDetection(50, 0.3f)});
  EXPECT_EQ(run(0.0), 2);
  EXPECT_EQ(reported(), (Tracks{{-1, 0.0f, -0.5f}, {-1, 50.0f, 0.3f}}));
  detector->detectionsE = vtr_testFrame({});
  EXPECT_EQ(run(1.0), 0);
  EXPECT_EQ(tracks.size(), 0);

  vtr_MultiTracker bare;
  // One entry is put in beforehand to show that a tracker without a detector leaves the array as
  // it was.
  tracks.size(1);
  EXPECT_EQ(bare.process(image, 0.0, tracks), 0);
  EXPECT_EQ(tracks.size(), 1);
}

TEST_F(VtrMultiTrackerTest, PlainSimilarityOfShapes) {
  const egp_SpatialGraph square = vtr_testSquare(0, 0, 10);
  egp_SpatialGraph point;
  point.insertNode();
  // Each corner is (5, 5) away from the centre, and 25 + 25 = 50.
  const float spread = std::sqrt(50.0f);
  const struct {
    egp_SpatialGraph other;
    float sim;
  } cases[] = {{square, 1.0f},
               {vtr_testSquare(3, 4, 10), spread / (spread + 5.0f)},
               {vtr_testSquare(0, 0, 20), spread / (spread + 10.0f)}};
  for (const auto& c : cases) EXPECT_NEAR(vtr_plainSim(square, c.other), c.sim, 1e-6f);
  // A single node has no spread and no distance to itself, so even equal graphs give 0.
  EXPECT_EQ(vtr_plainSim(point, point), 0.0f);
  EXPECT_EQ(vtr_plainSim(egp_SpatialGraph(), egp_SpatialGraph()), 0.0f);
  EXPECT_EQ(ebs_errorText([&] { vtr_plainSim(square, point); }),
            "ert_Error float vtr_plainSim( const egp_SpatialGraph& g1A, const egp_SpatialGraph& "
            "g2A ):\ngraphs differ in size");
}

TEST_F(VtrMultiTrackerTest, ControlValuesSharedDataAndRecord) {
  EXPECT_FALSE(tracker.setSmoothness(0.5f));
  EXPECT_FLOAT_EQ(prototype().smoothnessE, 0.5f);
  EXPECT_TRUE(tracker.setQuality(0.25f));
  EXPECT_FLOAT_EQ(prototype().qualityE, 0.25f);
  EXPECT_EQ(ebs_errorText([&] { tracker.setQuality(2.0f); }),
            "ert_Error bool vtr_MultiTracker::setQuality( float qualityA ):\nquality out of range "
            "(allowed range is 0.0 ... 1.0)");
  EXPECT_EQ(ebs_errorText([&] { tracker.setSmoothness(-1.0f); }),
            "ert_Error bool vtr_MultiTracker::setSmoothness( float smoothnessA ):\nsmoothness out "
            "of range (allowed range is 0.0 ... 1.0)");

  ebs_ObjectSSet shared;
  tracker.setSharedData(shared);
  EXPECT_EQ(detector->calls().back(), "setSharedData(ebs_ObjectSSet)");
  EXPECT_EQ(flowOf(prototype()).sharedE, 1);
  detector->detectionsE = vtr_testFrame({vtr_testDetection(0, 0.5f)});
  run(0.0);
  // The set was given before this track existed, so it can only have arrived when the track was
  // created.
  EXPECT_EQ(flowOf(tracker.track(0)).sharedE, 1);
  // shared is a local object while the tracker belongs to the fixture and lives longer, so the
  // borrowed pointer has to be taken back.
  tracker.removeSharedData(shared);
  EXPECT_EQ(tracker.sharedSetE, nullptr);

  // Equality is the kind-of test of the class.
  EXPECT_TRUE(vtr_MultiTracker() == tracker);
  EXPECT_FALSE(vtr_MultiTracker() == vtr_StdTracker());
  EXPECT_FALSE(vtr_StdTracker() == tracker);
  // The left side asks whether the right side is of its kind, so equality is not symmetric: a
  // vtr_StdTrack is a vtr_Track, but not the other way round.
  EXPECT_TRUE(vtr_Track() == vtr_StdTrack());
  EXPECT_FALSE(vtr_StdTrack() == vtr_Track());

  // The record: labels padded to 30, the region line optional; the
  // prototype takes the quality and the smoothness read.
  vtr_MultiTracker configured;
  configured.trackE = vtr_StdTrack();
  configured.matchGraphSimThrE = 0.25f;
  configured.blindRegionE = vde_BoxParam();
  configured.setRegion(ets_IntRect(1, 2, 3, 4));
  // Set after the track is attached, so that the values reach its prototype as well.
  configured.setQuality(0.75f);
  configured.setSmoothness(0.125f);
  const std::string text = ebs_record(esm_IO_ASCII, configured);
  for (const char* label :
       {"vtr_MultiTracker 1.00\ndetector =                    ebs_ObjectRef to NULL",
        "\ntrack =                       ebs_ObjectRef to vtr_StdTrack",
        "\nmatch graph sim thr =         0.25", "\nidentity graph sim thr =      0",
        "\nregion =                      ", "\nblind region =                ebs_ObjectRef",
        "\ndetector sensitivity offset = 0", "\nframe rate =                  30"})
    EXPECT_NE(text.find(label), std::string::npos) << label;
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytes = ebs_record(type, configured);
    vtr_MultiTracker back;
    ebs_readRecord(type, bytes, back);
    const auto& track =
        static_cast<const vtr_StdTrack&>(back.trackE.object(vtr_StdTrack().classId()));
    EXPECT_FLOAT_EQ(track.qualityE, 0.75f);
    EXPECT_FLOAT_EQ(track.smoothnessE, 0.125f);
    EXPECT_EQ(back.settingsE.regionE.vecMax.x, 3);
    // Writing the copy again and comparing bytes covers all recorded fields, including those not
    // checked one by one above.
    EXPECT_EQ(ebs_record(type, back), bytes);
  }
  std::string withoutRegion = text;
  // "blind region =" contains the same text, but the region line is written first, so the first
  // hit is the right one. The erased part ends just before the next label.
  const size_t from = withoutRegion.find("region =");
  withoutRegion.erase(from, withoutRegion.find("blind region =") - from);
  vtr_MultiTracker back;
  // This region must survive, which shows that a record without a region line leaves the current
  // one alone.
  back.setRegion(ets_IntRect(5, 6, 7, 8));
  ebs_readRecord(esm_IO_ASCII, withoutRegion, back);
  EXPECT_EQ(back.settingsE.regionE.vecMin.x, 5);
  EXPECT_FLOAT_EQ(back.matchGraphSimThrE, 0.25f);
}

}  // namespace
