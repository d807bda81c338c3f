// The standard track over scripted parts: following, revision when due or
// lost, injection, filtering, the errors and the records.

#include <gtest/gtest.h>

#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vde/testing/vde_scripted_detector.h"
#include "vision/vtr/vtr_library.h"
#include "vision/vtr/vtr_test_parts.h"
#include "vision/vtr/vtr_track.h"

namespace {

// Runs a real track over a scripted revisor and flow. The flow moves the graph by 1 in x per call,
// the threshold is pinned at 0.5 and the revision interval at 10, so positions and due times can
// be worked out by hand.
class VtrTrackTest : public testing::Test {
 protected:
  void SetUp() override {
    vtr_init();
    revisor = vtr_attach<vtr_ScriptedRevisor>(track.revisorE);
    flow = vtr_attach<vtr_ScriptedFlow>(track.flowE);
    flow->shiftE = ets_Float3DVec(1, 0, 0);
    track.graphSimThrE = vtr_Range(0.5f, 0.5f);
    track.revisionIntervalE = vtr_Range(10, 10);
  }

  float x0() const { return track.graph().node(0).pos.x; }

  eim_ByteImage image{8, 8, false};
  // Declared before the track, which borrows its address in init, and therefore destroyed after
  // it.
  vde_ScriptedDetector detector;
  vtr_StdTrack track;
  // This and the flow belong to the track's references and are valid while those hold them.
  vtr_ScriptedRevisor* revisor = nullptr;
  vtr_ScriptedFlow* flow = nullptr;
};

TEST_F(VtrTrackTest, FollowsWithTheFlowAndRevisesWhenDueOrLost) {
  track.init(&detector, image, vtr_testSquare(0, 0, 10), 0.8f, 0.0, 7);
  EXPECT_EQ(revisor->detector(), &detector);
  EXPECT_EQ(flow->initsE, 1);
  EXPECT_EQ(track.trackId(), 7);

  // Followed: the flow's factor times the base confidence.
  flow->confidencesE = {0.5f, 1.0f, 0.0f, 1.0f};
  // 0.8 * 0.5 = 0.4. Only 1 has passed since the start, so no revision is due.
  EXPECT_FLOAT_EQ(track.process(image, 1.0), 0.4f);
  EXPECT_FLOAT_EQ(x0(), 1.0f);
  EXPECT_EQ(revisor->runsE, 0);

  // Revision due: a revised graph that differs from the tracked one
  // replaces it and restarts the flow.
  revisor->graphE = vtr_testSquare(30, 0, 10);
  revisor->confidenceE = 0.9f;
  // 11 - 0 exceeds the interval of 10. The flow has moved the graph to 2, far from the revised one
  // at 30, and the 0.9 becomes the new base confidence.
  EXPECT_FLOAT_EQ(track.process(image, 11.0), 0.9f);
  EXPECT_EQ(revisor->runsE, 1);
  EXPECT_FLOAT_EQ(x0(), 30.0f);
  EXPECT_EQ(flow->initsE, 2);

  // Lost before the interval has passed: revised at once; a revised graph
  // close to the tracked one is not taken.
  revisor->graphE = vtr_testSquare(31.5f, 0, 10);
  // A revised confidence of 0 would by itself be enough to keep the graph from being taken.
  revisor->confidenceE = 0.0f;
  EXPECT_FLOAT_EQ(track.process(image, 12.0), 0.0f);
  EXPECT_EQ(revisor->runsE, 2);
  // The flow moves on from 30 to 31 even in the call that reports the loss.
  EXPECT_FLOAT_EQ(x0(), 31.0f);
  EXPECT_EQ(flow->initsE, 2);

  // Confidence 0 on entry: neither the flow nor the revisor runs until the
  // interval has passed.
  const size_t flowRuns = flow->runsE;
  // The failed revision at 12 restarted the interval, and only 1 of it has passed.
  EXPECT_FLOAT_EQ(track.process(image, 13.0), 0.0f);
  EXPECT_EQ(flow->runsE, flowRuns);
  EXPECT_EQ(revisor->runsE, 2);
  revisor->confidenceE = 0.6f;
  // 22.5 - 12 = 10.5 makes the revision due, and its confidence brings the track back without the
  // flow having run.
  EXPECT_FLOAT_EQ(track.process(image, 22.5), 0.6f);
  EXPECT_EQ(revisor->runsE, 3);

  const vde_TrackInfo info = track.trackInfo();
  EXPECT_EQ(info.id, 7);
  EXPECT_FLOAT_EQ(info.conf, 0.6f);
  EXPECT_EQ(info.graph.nodeCount(), 4);
}

TEST_F(VtrTrackTest, FilteredGraphKeptOnlyWhileSimilarAndInjectRestartsADifferentGraph) {
  auto* filter = vtr_attach<vtr_ScriptedFilter>(track.filterE);
  // The pinned range keeps the threshold at 0.5, so this value can show up in the filter alone.
  track.smoothness(0.25f);
  EXPECT_FLOAT_EQ(filter->smoothnessE, 0.25f);
  track.graphSimThrE = vtr_Range(0.5f, 0.5f);
  track.init(&detector, image, vtr_testSquare(0, 0, 10), 0.8f, 0.0, 1);

  filter->shiftE = ets_Float3DVec(0.5f, 0, 0);
  track.process(image, 1.0);
  EXPECT_FLOAT_EQ(x0(), 1.5f);  // flow 1, filter 0.5
  EXPECT_EQ(filter->resetsE, 0);
  filter->shiftE = ets_Float3DVec(40, 0, 0);
  track.process(image, 2.0);
  // The flow continues from its own graph at 1, not from the filtered 1.5, hence 2.0 and not 2.5.
  // The filter's proposal at 42 is refused.
  EXPECT_FLOAT_EQ(x0(), 2.0f);  // the flow's graph; the far filtered one is refused
  EXPECT_EQ(filter->resetsE, 1);

  // A similar detection changes nothing.
  track.inject(image, vtr_testSquare(3, 0, 10), 0.3f, 3.0);
  // The square at 3 is close to the tracked one at 2, so neither its position nor its 0.3 is
  // taken.
  EXPECT_FLOAT_EQ(track.confidence(), 0.8f);
  EXPECT_EQ(flow->initsE, 1);
  // A different one restarts the track from it.
  track.inject(image, vtr_testSquare(50, 0, 10), 0.3f, 3.0);
  EXPECT_FLOAT_EQ(track.confidence(), 0.3f);
  EXPECT_FLOAT_EQ(x0(), 50.0f);
  EXPECT_EQ(flow->initsE, 2);
  // One reset for the refused graph, one for the injection.
  EXPECT_EQ(filter->resetsE, 2);
}

TEST_F(VtrTrackTest, ErrorsNameTheOperation) {
  // The calls are wrapped so that they throw inside ebs_errorText and not while the table is
  // built. The cases share the fixture's track and depend on their order: the missing detector
  // pointer has to be tested before any successful init.
  struct Case {
    std::function<void()> action;
    const char* text;
  } cases[] = {
      {[] { vtr_Track().graph(); },
       "const egp_SpatialGraph& vtr_Track::graph() const:\nfunction is not implemented in "
       "vtr_Track"},
      {[this] { vtr_Track().process(image, 0.0); },
       "float vtr_Track::process( const eim_Image& imageA, double timeA ):\nfunction is not "
       "implemented in vtr_Track"},
      {[this] { track.process(image, 0.0); },
       "float vtr_StdTrack::process( const eim_Image& imageA, double timeA ):\nno detector "
       "pointer set"},
      {[this] {
         // Has neither revisor nor flow; the text shows that the revisor is checked first.
         vtr_StdTrack bare;
         bare.init(&detector, image, vtr_testSquare(0, 0, 1), 1, 0, 0);
       },
       "void vtr_StdTrack::init( vde_Detector* detectorPtrA, const eim_Image& imageA, const "
       "egp_SpatialGraph& graphA, float confidenceA, double timeA, int32 idA ):\nno revisor\n"},
      {[this] {
         // Takes away the flow but leaves the revisor, so init gets as far as its second check.
         // Cases after this one have no flow in the fixture's track.
         track.flowE.objectPtr.release();
         track.init(&detector, image, vtr_testSquare(0, 0, 1), 1, 0, 0);
       },
       "void vtr_StdTrack::init( vde_Detector* detectorPtrA, const eim_Image& imageA, const "
       "egp_SpatialGraph& graphA, float confidenceA, double timeA, int32 idA ):\nno flow"},
      {[] { vtr_StdTrack() = vtr_Range(); },
       "ebs_Object& vtr_StdTrack::operator=( const ebs_Object& objectA ) : cannot convert class "
       "'vtr_Range&' into 'vtr_StdTrack&'"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ebs_errorText(c.action), std::string("ert_Error ") + c.text);
}

TEST_F(VtrTrackTest, RecordsWithPaddedLabelsAndTheOldBinaryHeader) {
  vtr_StdTrack configured;
  configured.revisorE = vtr_ScanRevisor();
  configured.filterE = vtr_RigidPlanarFilter();
  configured.graphSimThrE = vtr_Range(0.2f, 0.8f);
  configured.revisionIntervalE = vtr_Range(1, 3);
  configured.qualityE = 0.75f;
  // Set through the method and not the field, so that the attached filter receives the value too.
  configured.smoothness(0.625f);

  const std::string text = ebs_record(esm_IO_ASCII, configured);
  for (const char* label :
       {"\nrevisor =           ebs_ObjectRef", "\nflow =              ", "\nfilter =            ",
        "\ngraph sim thr =     ", "\nrevision interval = ", "\nquality =           0.75",
        "\nsmoothness =        0.625"})
    EXPECT_NE(text.find(label), std::string::npos) << label;

  std::string old = ebs_record(esm_IO_BINARY, configured);
  // Makes sure that the version really sits in these four bytes before they are replaced.
  ASSERT_EQ(old.substr(6, 4), le32(101));
  // Two headers with version 100 take the place of one with 101, so the record grows by four bytes
  // and read has to consume the second header.
  old.replace(6, 4, le32(100) + le32(100));
  for (const auto& [type, bytes] : {std::pair{esm_IO_ASCII, text},
                                    std::pair{esm_IO_BINARY, ebs_record(esm_IO_BINARY, configured)},
                                    std::pair{esm_IO_BINARY, old}}) {
    vtr_StdTrack back;
    // For binary records the end position must be the full size; a second header left unread would
    // shift all that follows.
    const int64 end = ebs_readRecord(type, bytes, back);
    if (type == esm_IO_BINARY) {
      EXPECT_EQ(end, static_cast<int64>(bytes.size()));
    }
    // Written back as text, so that all three inputs, the old layout included, are held against
    // the same reference.
    EXPECT_EQ(ebs_record(esm_IO_ASCII, back), text);
    // The smoothness reaches the filter.
    EXPECT_FLOAT_EQ(static_cast<const vtr_RigidPlanarFilter&>(
                        back.filterE.object(vtr_RigidPlanarFilter().classId()))
                        .smoothnessE,
                    0.625f);
  }

  // Assignment copies the configuration, not the working state.
  track.init(&detector, image, vtr_testSquare(0, 0, 10), 0.8f, 0.0, 5);
  vtr_StdTrack copy;
  copy = configured;
  // Replaces the fixture's revisor and flow inside the track, so the two pointers to them are not
  // used from here on.
  track = configured;
  EXPECT_EQ(ebs_record(esm_IO_ASCII, track), text);
  EXPECT_EQ(track.trackId(), 5);
  EXPECT_FLOAT_EQ(track.confidence(), 0.8f);
  // Parts are copied as objects of their own, so two tracks with the same configuration do not
  // share a revisor.
  EXPECT_NE(copy.revisorE.objectPtr.get(), configured.revisorE.objectPtr.get());
}

}  // namespace
