/*
 * Checks how a pyramid detector turns its feature into a list of channels and runs, configures,
 * copies and records them. The helpers build small pose features whose hit limit serves as a tag,
 * so a test can tell from the limits alone which channel stands where. The tests then drive the
 * detector by channel index and compare detections, scale ranges or the full error text. Several
 * of them leave out init() on purpose of the check: the calls under test have to build the channel
 * list themselves.
 */
#include "vision/vpf/vpf_pyramid_sat_detector.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vpf/testing/vpf_scan_fixtures.h"
#include "vision/vpf/vpf_library.h"
#include "vision/vpf/vpf_pose_feature.h"
#include "vision/vpf/vpf_sat_feature.h"
#include "vision/vpf/vpf_scan_variants.h"

namespace {

class VpfPyramidSatDetectorTest : public testing::Test {
 protected:
  // gtest calls this before each test of the fixture, so vpf_init has run before a test builds its
  // first feature.
  void SetUp() override { vpf_init(); }
};

// Appends one pose and its graph together, which keeps the two lists the same length. The old pose
// count n becomes the new pose's index and also the first value of its graph's single node. The
// tests call pyramid.init() only after the last pose has been added.
void addPose(vpf_PyramidSatFeature& featureA, float tiltA, float panA) {
  const int32 n = featureA.mainPoseListE.size();
  featureA.mainPoseListE.size(n + 1, true);
  featureA.mainPoseListE[n] = ets_Float3DVec(tiltA, panA, 0);
  featureA.mainGraphListE.append() = vpf_graphOf({{n, 1, 2}});
}

// A pose feature of one 6 x 6 rect-feature channel with the hit limit
// hitLimitA (it tells the channels apart), marked for mirroring or not.
vpf_PoseFeature rectPose(int32 hitLimitA, bool mirrorA) {
  vpf_PyramidSatFeature pyramid;
  pyramid.mainFeatureRefE = vpf_markedRectFeature(6, 0, 0, 1, 3);
  addPose(pyramid, 0, 0);
  pyramid.init();
  vpf_PoseFeature pose;
  pose.pyramidFeatureListE.append() = pyramid;
  pose.refGraphE = vpf_graphOf({{0, 0, 0}, {1, 10, 0}});
  pose.hitLimitE = hitLimitA;
  pose.mirrorXFlagE = mirrorA;
  return pose;
}

// Works only for lists made up of pose features: the cast is to a reference, so a channel of
// another class ends the helper with std::bad_cast.
std::vector<int32> channelHitLimits(const vpf_PyramidSatDetector& detectorA) {
  std::vector<int32> limits;
  for (int32 k = 0; k < detectorA.channelCount(); ++k) {
    limits.push_back(
        dynamic_cast<const vpf_PoseFeature&>(*detectorA.featureArrE[k].objectPtr).hitLimitE);
  }
  return limits;
}

// Mirrored copies are appended behind the listed channels, in the order of their originals. With
// limits 3, 4, 5 and only 3 and 5 marked, the list reads 3, 4, 5, 3, 5, so the index of a listed
// channel does not change when others are mirrored.
TEST_F(VpfPyramidSatDetectorTest, MirroredChannelsFollowTheListedOnes) {
  vpf_PyramidSatDetector single;
  single.featureE = rectPose(3, true);
  single.init();
  EXPECT_EQ(channelHitLimits(single), (std::vector<int32>{3, 3}));

  vpf_PyramidSatDetector three;
  ebs_ObjectArr poses;
  poses.size(3);
  poses[0] = rectPose(3, true);
  poses[1] = rectPose(4, false);
  poses[2] = rectPose(5, true);
  three.featureE = poses;
  three.init();
  EXPECT_EQ(channelHitLimits(three), (std::vector<int32>{3, 4, 5, 3, 5}));
  // Channel 3 is the mirrored copy of channel 0, as both carry the limit 3.
  const auto& listed = dynamic_cast<const vpf_PoseFeature&>(*three.featureArrE[0].objectPtr);
  const auto& mirrored = dynamic_cast<const vpf_PoseFeature&>(*three.featureArrE[3].objectPtr);
  // The same pointer on both sides: a listed channel shares the object held by featureE and is not
  // a copy of it.
  EXPECT_EQ(three.featureArrE[0].objectPtr.get(),
            dynamic_cast<const ebs_ObjectArr&>(*three.featureE.objectPtr)[0].objectPtr.get());
  EXPECT_TRUE(listed.mirrorXFlagE);
  // The copy carries a cleared flag although its original is marked. Its graph is compared by node
  // distance: the listed nodes lie 10 apart in x, the mirrored ones -10, whatever the position of
  // the first node.
  EXPECT_FALSE(mirrored.mirrorXFlagE);
  // The mirrored copy's reference graph runs the other way.
  EXPECT_EQ(mirrored.refGraphE.node(1).pos.x, -listed.refGraphE.node(1).pos.x +
                                                  mirrored.refGraphE.node(0).pos.x +
                                                  listed.refGraphE.node(0).pos.x);
  // The channel list survives releaseWork; reading or assigning rebuilds it.
  three.releaseWork();
  // A second init() has to leave 5 channels; appending the mirrored copies again would give 7.
  three.init();
  EXPECT_EQ(three.channelCount(), 5);
  vpf_PyramidSatDetector copy;
  copy = three;
  // Assignment leaves the channel list empty until init() builds it from the copied feature.
  EXPECT_EQ(copy.channelCount(), 0);
  copy.init();
  EXPECT_EQ(copy.channelCount(), 5);
}

// Channel 0 is a pose feature and channel 1 a plain one, so each method can be seen to treat a
// valid index with the wrong class differently from an index outside the list. No init() is
// called, yet the messages must name the range [0, 2).
TEST_F(VpfPyramidSatDetectorTest, ChannelErrors) {
  vpf_PyramidSatDetector detector;
  ebs_ObjectArr features;
  features.size(2);
  features[0] = rectPose(3, false);
  vpf_SatFeature plain;
  plain.mainFeatureRefE = vpf_markedRectFeature(6, 0, 0, 1, 3);
  features[1] = plain;
  detector.featureE = features;
  detector.maxDefScaleE = 1;
  const eim_ByteImage picture = vpf_squaresPicture(12, 12, {});
  vde_DetInfoArr dets;
  EXPECT_EQ(ebs_errorText([&] { detector.pyramidProcess(1, picture, ets_IntRect(), dets); }),
            "ert_Error int32 vpf_PyramidSatDetector::pyramidProcess( const eim_ByteImage& "
            "imageA, vde_DetInfoArr& infoArrA ) const only support vpf_PoseFeature\n");
  // The valid channel still runs after the failed call on its neighbour.
  EXPECT_EQ(ebs_errorText([&] { detector.pyramidProcess(0, picture, ets_IntRect(), dets); }), "");
  // Channel indices outside the list.
  ebs_ObjectList graphs;
  // The two values next to the valid range 0 to 1, one on either side.
  for (int32 channel : {-1, 2}) {
    SCOPED_TRACE(channel);
    const std::string range = ":\nchannel " + std::to_string(channel) + " out of range [0, 2)";
    EXPECT_EQ(
        ebs_errorText([&] { detector.pyramidProcess(channel, picture, ets_IntRect(), dets); }),
        "ert_Error int32 vpf_PyramidSatDetector::pyramidProcess( const eim_ByteImage& "
        "imageA, vde_DetInfoArr& infoArrA ) const" +
            range);
    EXPECT_EQ(ebs_errorText([&] { detector.setChannelParameter(channel, 10, 20); }),
              "ert_Error void vpf_PyramidSatDetector::setChannelParameter( int32 channelA, float "
              "minDistA, float maxDistA )" +
                  range);
    EXPECT_EQ(ebs_errorText([&] { detector.setGraphId(channel, graphs); }),
              "ert_Error void vpf_PyramidSatDetector::setGraphId( int32 channelA, "
              "ebs_ObjectList& graphListA )" +
                  range);
  }
  // A channel that is no pose feature is left alone.
  EXPECT_EQ(ebs_errorText([&] { detector.setGraphId(1, graphs); }), "");
  EXPECT_EQ(graphs.size(), 0);
  // Only the pose feature contributes a graph, so the list grows from 0 to 1 here.
  detector.setGraphId(0, graphs);
  EXPECT_EQ(graphs.size(), 1);
  vpf_PyramidSatDetector empty;
  // The patch size is set by hand because there is no feature to supply it; the error expected is
  // the one about the feature.
  empty.patchWidthE = empty.patchHeightE = 6;
  EXPECT_EQ(ebs_errorText([&] { empty.pyramidProcess(0, picture, ets_IntRect(), dets); }),
            "ert_Error int32 vpf_PyramidSatDetector::pyramidProcess( const eim_ByteImage& "
            "imageA, vde_DetInfoArr& infoArrA ) const:\nfeature missing");
}

TEST_F(VpfPyramidSatDetectorTest, ChannelParametersSetTheScaleRangeAndHitLimit) {
  // Reference nodes 10 apart, size factor 2.
  vpf_PyramidSatDetector detector;
  vpf_PoseFeature pose = rectPose(4, false);
  pose.refDistanceScaleFactorE = 2;
  detector.featureE = pose;
  detector.maxDefScaleE = 7;
  struct Case {
    float minDist, maxDist, minScale, maxScale;
  };
  // The expected values fit min scale = min distance * 2 / 10 and max scale = max distance / 10.
  // So 30 and 100 give 6 and 10. A max distance of 0 or -1 falls back to maxDefScaleE, 7. For 80
  // and 50 the lower bound 16 is cut to the upper one, 5, and for 1 and 100 the lower bound 0.2 is
  // raised to 1.
  const Case cases[] = {
      {30, 100, 6, 10}, {30, 0, 6, 7}, {80, 50, 5, 5}, {1, 100, 1, 10}, {30, -1, 6, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.minDist << " " << c.maxDist);
    detector.setChannelParameter(0, c.minDist, c.maxDist);
    EXPECT_FLOAT_EQ(detector.minScaleE, c.minScale);
    EXPECT_FLOAT_EQ(detector.maxScaleE, c.maxScale);
    // The scanner holds its own copy of the range, which must follow the detector's.
    EXPECT_FLOAT_EQ(detector.scannerE.minScaleE, c.minScale);
    EXPECT_FLOAT_EQ(detector.scannerE.maxScaleE, c.maxScale);
    EXPECT_EQ(detector.hitLimitE, 4);
  }
  vpf_PyramidSatDetector noGraph;
  vpf_PoseFeature lost = rectPose(4, false);
  // A single node leaves no pair to measure a distance between, so no scale can be derived.
  lost.refGraphE = vpf_graphOf({{0, 0, 0}});
  noGraph.featureE = lost;
  EXPECT_EQ(ebs_errorText([&] { noGraph.setChannelParameter(0, 10, 20); }),
            "ert_Error void vpf_PyramidSatDetector::setChannelParameter( int32 channelA, float "
            "minDistA, float maxDistA ):\nCould not determine reference distance in reference "
            "graph");
}

TEST_F(VpfPyramidSatDetectorTest, PoseWiseSuppressionKeepsDifferentPans) {
  // One pose feature whose pyramid feature has two probe channels of pans
  // 0 and 10 over the 8 x 8 texture (window mean 41): activities 1 and 0.5
  // at every 3 x 3 window.
  auto* channels = new ebs_ObjectArr;
  // The activities are the window mean less the probe's last argument: 41 - 40 = 1 and 41 - 40.5 =
  // 0.5. Channel k belongs to the pose added k-th, so pan 0 is the stronger one.
  channels->size(2);
  (*channels)[0].objectPtr = vpf_adopt(new vpf_ProbeFeature(3, 3, 40));
  (*channels)[1].objectPtr = vpf_adopt(new vpf_ProbeFeature(3, 3, 40.5f));
  auto* pyramid = new vpf_PyramidSatFeature;
  pyramid->mainFeatureRefE.objectPtr = vpf_adopt(channels);
  addPose(*pyramid, 0, 0);
  addPose(*pyramid, 0, 10);
  pyramid->init();
  auto* pose = new vpf_PoseFeature;
  pose->pyramidFeatureListE.append().objectPtr = vpf_adopt(pyramid);
  pose->refGraphE = vpf_graphOf({{0, 0, 0}, {1, 10, 0}});
  vpf_PyramidSatDetector detector;
  detector.featureE.objectPtr = vpf_adopt(pose);
  detector.maxDefScaleE = 1;
  detector.borderWidthE = 0;
  detector.borderHeightE = 0;
  detector.overlapThrE = 0.1f;
  const eim_ByteImage picture = vpf_squaresPicture(8, 8, {});

  vde_DetInfoArr perPose;
  const int32 n = detector.pyramidProcess(0, picture, ets_IntRect(), perPose);
  ASSERT_GT(n, 0);
  // Some window keeps a detection of either pan.
  bool bothPans = false;
  // Looks for two detections with the same upper left corner, one of pan 0 and one of pan 10. Such
  // a pair can survive only if suppression runs separately for each pose.
  for (int32 i = 0; i < n; ++i) {
    for (int32 j = 0; j < n; ++j) {
      bothPans = bothPans ||
                 (perPose[i].pan == 0 && perPose[j].pan == 10 &&
                  perPose[i].uls.x == perPose[j].uls.x && perPose[i].uls.y == perPose[j].uls.y);
    }
  }
  EXPECT_TRUE(bothPans);

  // The whole-image process suppresses across poses: the stronger pan 0
  // remains alone.
  vde_DetInfoArr plain;
  const int32 m = detector.process(picture, ets_IntRect(), plain);
  ASSERT_GT(m, 0);
  // Fewer detections than before, since the pan 10 ones are gone.
  EXPECT_LT(m, n);
  for (int32 i = 0; i < m; ++i) EXPECT_EQ(plain[i].pan, 0);
}

TEST_F(VpfPyramidSatDetectorTest, RecordAndAssignmentFromTheDetector) {
  vpf_SatDetector source;
  source.featureE = rectPose(3, true);
  source.refGraphE = vpf_graphOf({{0, 1, 1}, {1, 5, 1}});
  source.hitLimitE = 2;
  source.minScaleE = 3;
  vpf_PyramidSatDetector detector;
  detector.minScaleE = 1.5f;
  // The casts select the assignment that takes any ebs_Object, the one that has to recognise a
  // detector by its class at run time.
  static_cast<ebs_Object&>(detector) = static_cast<const ebs_Object&>(source);
  // The patch size 6 was not set on the source here; it agrees with the 6 x 6 rect feature inside.
  EXPECT_EQ(detector.patchWidthE, 6);
  EXPECT_EQ(detector.patchHeightE, 6);
  EXPECT_EQ(detector.hitLimitE, 2);
  // minScaleE is not taken over: the target keeps 1.5 although the source has 3.
  EXPECT_EQ(detector.minScaleE, 1.5f);
  // The graph is copied, not shared: another object with equal content.
  EXPECT_NE(detector.refGraphE.objectPtr.get(), source.refGraphE.objectPtr.get());
  EXPECT_TRUE(detector.refGraph().contentEqual(source.refGraph()));

  // The detector's record under this class; reading builds the channels.
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    vpf_PyramidSatDetector read;
    ebs_readRecord(io, ebs_record(io, detector), read);
    // One marked pose feature makes two channels, itself and its mirrored copy, without a call of
    // init() after reading.
    EXPECT_EQ(read.channelCount(), 2);
    EXPECT_EQ(read.hitLimitE, 2);
    EXPECT_TRUE(read.refGraph().contentEqual(source.refGraph()));
  }
  const std::string ascii = ebs_record(esm_IO_ASCII, detector);
  // rfind with start position 0 can match only at the beginning, so this tests the record's
  // prefix.
  EXPECT_EQ(ascii.rfind("vpf_PyramidSatDetector 1.06\npatch width = ", 0), 0u);
  EXPECT_EQ(ebs_errorText([&] {
              static_cast<ebs_Object&>(detector) = static_cast<const ebs_Object&>(ebs_FloatArr());
            }),
            "ert_Error ebs_Object& vpf_PyramidSatDetector::operator=( const ebs_Object& objectA "
            ") : cannot convert class 'ebs_FloatArr&' into 'vpf_PyramidSatDetector&'");
  // For the class table it is no detector: equal to a pyramid detector
  // only, its own copy included.
  EXPECT_FALSE(detector.isKindOf(vpf_classIdArr[13]));
  EXPECT_TRUE(detector == vpf_PyramidSatDetector(detector));
  // The source holds the very values that were assigned, and still compares unequal because it is
  // of another class.
  EXPECT_FALSE(detector == source);
}

TEST_F(VpfPyramidSatDetectorTest, PyramidFeatureRecordsTakeAPyramidDetectorsFeature) {
  // In the ascii form a pyramid detector written in place of a feature
  // stands for its feature.
  auto* detector = new vpf_PyramidSatDetector;
  detector->featureE = vpf_markedRectFeature(6, 0, 0, 1, 3);
  vpf_PyramidSatFeature feature;
  feature.mainFeatureRefE.objectPtr = vpf_adopt(detector);
  addPose(feature, 0, 0);
  vpf_PyramidSatFeature read;
  ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, feature), read);
  // An ASSERT, because the lines below dereference the pointer.
  ASSERT_FALSE(read.mainFeatureRefE.isEmpty());
  EXPECT_EQ(read.mainFeatureRefE.objectPtr->classId().number, 0x41C009u);
  // Comparing the corners shows that the feature came through with its content, not just with the
  // right class.
  EXPECT_EQ(vpf_corners(*read.mainFeatureRefE.objectPtr),
            vpf_corners(vpf_markedRectFeature(6, 0, 0, 1, 3)));
}

}  // namespace
