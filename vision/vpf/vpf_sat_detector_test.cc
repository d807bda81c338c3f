/*
 * Drives vpf_SatDetector from two sides: records pass through ebs_record and ebs_readRecord, and
 * small synthetic pictures pass through process. Probe features with a chosen offset make window
 * activities computable by hand, so counts, places and confidences are compared with known
 * numbers. Tables of cases cover the record versions, the refused settings and the near misses,
 * with a fresh detector per case. Where a test changes a detector's size or feature list and calls
 * init again, it clears initializedE first.
 */
#include "vision/vpf/vpf_sat_detector.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vpf/testing/vpf_scan_fixtures.h"
#include "vision/vpf/vpf_library.h"
#include "vision/vpf/vpf_sat_feature.h"

namespace {

// Runs vpf_init before the body of every test here, so no test depends on another one having run
// first.
class VpfSatDetectorTest : public testing::Test {
 protected:
  void SetUp() override { vpf_init(); }
};

// The ascii record of a detector of version versionA: the eleven leading
// fields, then tailA (the fields that follow in that version).
std::string record(const char* versionA, const std::string& tailA) {
  // The fixed fields describe 3 x 3 windows at the single scale 1 without a reference graph. The
  // tail has to list its fields in the order the reader of that version takes them, since the
  // ascii text is read front to back.
  return std::string("vpf_SatDetector ") + versionA +
         "\npatch width = 3\npatch height = 3\nmin def scale = 1\nmax def scale = 1\n"
         "scale step = 1.1\noverlap thr = 0.5\nborder width = 0\nborder height = 0\n"
         "ref graph = ebs_ObjectRef to NULL\nref id 1 = 0\nref id 2 = 1\n" +
         tailA;
}

const char* const noFeature = "feature = ebs_ObjectRef to NULL\n";

// A detector of 3 x 3 windows, one scale and no border over probe features:
// every window of the texture picture has the mean 41.
vpf_SatDetector probeDetector(float offsetA) {
  // A window's activity comes out as its mean minus offsetA: -9 gives 41 + 9 = 50, a detection,
  // and 1000 gives 41 - 1000 = -959, a rejection. The patch size fields are left alone, so the
  // window takes its 3 x 3 size from the feature.
  vpf_SatDetector detector;
  detector.featureE.objectPtr = vpf_adopt(new vpf_ProbeFeature(3, 3, offsetA));
  detector.maxDefScaleE = 1.0f;
  detector.borderWidthE = 0;
  detector.borderHeightE = 0;
  // A threshold of 1 keeps overlapping neighbours apart, so the number of detections equals the
  // number of accepted windows.
  detector.overlapThrE = 1.0f;
  return detector;
}

// The expected mapping of a raw activity to a reported act. It keeps sign and order and stays
// between -1 and 1: activity 50 gives tanh(0.25), about 0.245, and -959 gives nearly -1.
float confidence(float activityA) { return std::tanh(activityA / 200.0f); }

TEST_F(VpfSatDetectorTest, RecordRoundTripsAsVersion106) {
  vpf_SatDetector detector;
  vpf_SatFeature scan;
  scan.mainFeatureRefE = vpf_markedRectFeature(6, 1, 1, 3, 3);
  detector.featureE = scan;
  detector.refGraphE = vpf_graphOf({{0, 1, 1}, {1, 5, 1}});
  detector.hitLimitE = 2;
  detector.compactFeaturesE = true;
  // Compact features need a contrast limit of at least 1.0, otherwise the init that runs during
  // reading refuses the record. 1.5 satisfies that and also differs from the 0 that older records
  // yield.
  detector.minContrastE = 1.5f;
  const std::string ascii = ebs_record(esm_IO_ASCII, detector);
  // Searching backwards from position 0 can match only at position 0, so this tests that the
  // record starts with the text. The patch sizes are written as -1, the unset state, not as the
  // size of the feature.
  EXPECT_EQ(ascii.rfind("vpf_SatDetector 1.06\npatch width =   -1\npatch height =  -1\n"
                        "min def scale = 1\nmax def scale = -1\nscale step =    1.07177\n"
                        "overlap thr =   0.25\nborder width =  6\nborder height = 8\n"
                        "ref graph = ebs_ObjectRef to egp_SpatialGraph",
                        0),
            0u)
      << ascii;
  EXPECT_NE(ascii.find("ref id 1 =  0\nref id 2 =  1\nhit limit = 2\nfeature = ebs_ObjectRef to "
                       "vpf_SatFeature"),
            std::string::npos);
  EXPECT_NE(ascii.find("compact features = true\nmin contrast = 1.5\n"), std::string::npos);
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytes = ebs_record(io, detector);
    vpf_SatDetector read;
    ebs_readRecord(io, bytes, read);
    // Reading initialises, which converts the scan feature's rectangle
    // feature to its compact form.
    EXPECT_TRUE(read.initializedE);
    // The reference form of the cast throws if the feature came back as another class, so the test
    // fails here instead of going on with a wrong object.
    const auto& readScan = dynamic_cast<const vpf_SatFeature&>(*read.featureE.objectPtr);
    EXPECT_TRUE(readScan.mainFeatureRefE.objectPtr->isKindOf(vpf_classIdArr[18]));
    EXPECT_EQ(read.hitLimitE, 2);
    // The record holds -1 as patch width, so the 6 can only come from the feature that was read
    // with it.
    EXPECT_EQ(read.patchWidth(), 6);
    EXPECT_EQ(read.minScaleE, 1.0f);
  }
}

// Fields that a version lacks must end at fixed values: 1.00 has no hit limit and gives 1, and
// versions before 1.05 have no min contrast and give 0. The hit limits differ from version to
// version, so a value taken from the wrong place shows up.
TEST_F(VpfSatDetectorTest, ReadsEveryOlderVersion) {
  struct Case {
    const char* version;
    std::string tail;
    int32 hitLimit;
    float minContrast;
  };
  const std::vector<Case> cases = {
      {"1.00",
       std::string("pre filter = false\npre scan stride = 3\npre scan activity = 0.5\n"
                   "pre feature = ebs_ObjectRef to NULL\n") +
           noFeature,
       1, 0},
      {"1.01",
       std::string("pre filter = false\npre scan stride = 3\npre scan activity = 0.5\n"
                   "hit limit = 4\npre feature = ebs_ObjectRef to NULL\n") +
           noFeature,
       4, 0},
      {"1.02", std::string("pre filter = false\nhit limit = 5\n") + noFeature, 5, 0},
      {"1.03",
       std::string("pre filter = false\nhit limit = 6\n") + noFeature +
           "feature r45 = ebs_ObjectRef to NULL\n",
       6, 0},
      {"1.04", std::string("pre filter = false\nhit limit = 7\n") + noFeature, 7, 0},
      {"1.05",
       std::string("pre filter = false\nhit limit = 8\n") + noFeature +
           "compact features = false\nmin contrast = 2\n",
       8, 2},
      {"1.06",
       std::string("hit limit = 9\n") + noFeature + "compact features = false\nmin contrast = 3\n",
       9, 3},
  };
  for (const Case& c : cases) {
    vpf_SatDetector detector;
    const std::string text = record(c.version, c.tail);
    // Comparing the error text with an empty string, instead of only expecting no throw, puts the
    // reader's message into the failure output.
    EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, text, detector); }), "")
        << c.version;
    EXPECT_EQ(detector.hitLimitE, c.hitLimit) << c.version;
    EXPECT_EQ(detector.minContrastE, c.minContrast) << c.version;
    // These records hold no feature, so the 3 must come from the patch width field itself.
    EXPECT_EQ(detector.patchWidth(), 3) << c.version;
  }
}

// Refusals come from two stages, told apart by the signature in front of the message. Retired
// settings stop read while it parses; settings that parse but cannot be scanned with stop the init
// that reading runs at its end.
TEST_F(VpfSatDetectorTest, ReadingRefusesRetiredAndUnusableSettings) {
  const std::string read = "ert_Error esm_InStream& vpf_SatDetector::read( esm_InStream& inA ):\n";
  const std::string init = "ert_Error void vpf_SatDetector::init() const:\n";
  vpf_SatDetector compact;
  vpf_SatFeature scan;
  scan.mainFeatureRefE = vpf_markedRectFeature(6, 1, 1, 3, 3);
  compact.featureE = scan;
  compact.compactFeaturesE = true;
  compact.minContrastE = 0.5f;
  // Writing does not check the settings, which lets the test produce a record with contrast 0.5
  // that only reading refuses.
  const std::string compactRecord = ebs_record(esm_IO_ASCII, compact);
  // An empty feature list gives no patch size.
  vpf_SatDetector emptyList;
  emptyList.featureE.objectPtr = vpf_adopt(new ebs_ObjectArr);
  const std::string unsized = ebs_record(esm_IO_ASCII, emptyList);
  struct Case {
    std::string text;
    std::string error;
  };
  // The third case sets pre filter to false and so gets past the first check; it is refused
  // because its pre feature is not empty. The last three parse completely and fail in init.
  const std::vector<Case> cases = {
      {record("1.00", std::string("pre filter = true\npre scan stride = 1\npre scan activity = 0\n"
                                  "pre feature = ebs_ObjectRef to NULL\n") +
                          noFeature),
       read + "pre filter: deprecated functionality"},
      {record("1.05", std::string("pre filter = true\nhit limit = 1\n") + noFeature +
                          "compact features = false\nmin contrast = 0\n"),
       read + "pre filter: deprecated functionality"},
      {record("1.01",
              "pre filter = false\npre scan stride = 1\npre scan activity = 0\nhit limit = 1\n"
              "pre feature = ebs_ObjectRef to ebs_FloatArr size = 1 ( 1 )\n" +
                  std::string(noFeature)),
       read + "pre-feature definition was moved to class vpf_SatFeature"},
      {compactRecord,
       init + "Use of compact features but minContrastE < 1.0When using compact features keep "
              "the contrast limit at or above 1.0 to avoid overflow"},
      {unsized, init + "patch width not specified"},
      {record("1.06",
              "hit limit = 1\nfeature = ebs_ObjectRef to ebs_FloatArr size = 1 ( 1 )\n"
              "compact features = false\nmin contrast = 0\n"),
       init + "feature (ebs_FloatArr) is no vpf_Feature"},
  };
  for (const Case& c : cases) {
    vpf_SatDetector detector;
    EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, c.text, detector); }), c.error)
        << c.text;
  }
  // Without a feature the size is not needed when read: the created state
  // reads back, and only its process refuses.
  const vpf_SatDetector created;
  ebs_expectRecordRoundTrip(created);
  vde_DetInfoArr found;
  EXPECT_EQ(ebs_errorText([&] {
              created.process(vpf_squaresPicture(8, 8, {}), ets_IntRect(0, 0, 0, 0), found);
            }),
            "ert_Error int32 vpf_SatDetector::process( const eim_ByteImage& imageA, "
            "vde_DetInfoArr& infoArrA ) const:\nfeature missing");
}

TEST_F(VpfSatDetectorTest, ActivitiesBecomeConfidences) {
  const vpf_SatDetector detector = probeDetector(-9);  // activity 50 everywhere
  vde_DetInfoArr found;
  // An 8 x 8 picture: a 7 x 7 work image, 4 x 4 windows of 3 x 3.
  EXPECT_EQ(detector.process(vpf_squaresPicture(8, 8, {}), ets_IntRect(0, 0, 0, 0), found), 16);
  // One feature gives the index 0 throughout, and with nothing merged a detection counts only its
  // own hit.
  for (int32 i = 0; i < found.size(); ++i) {
    EXPECT_FLOAT_EQ(found[i].act, confidence(50)) << i;
    EXPECT_EQ(found[i].gdx, 0);
    EXPECT_EQ(found[i].hit, 1);
  }
  // The sixteenth window lies at the last of the positions 0 to 3 along both axes, which shows
  // that the scan moves by one pixel at this scale.
  EXPECT_EQ(found[15].uls.x, 3);
  EXPECT_EQ(found[15].uls.y, 3);
}

// When no detection remains, process still returns one entry, so a caller cannot take a count of 1
// as a find; the act tells. It is negative in all four cases: tanh(-959 / 200) for a rejected
// window, tanh(-1 / 200) when accepted windows fall to the hit limit, and exactly -1 when no
// window fits.
TEST_F(VpfSatDetectorTest, NearMissesWhenNothingIsFound) {
  struct Case {
    const char* what;
    float offset;
    int32 hitLimit;
    int32 width;
    ets_IntRect region;
    float x, y, z, conf;
  };
  // In the second case the windows have activity 50 but one hit apiece, below the limit of 100. In
  // the third the region leaves no window position, and the entry carries the region's corner (1,
  // 1). In the last the corner (-5, -5) is moved to (0, 0) before scanning.
  const std::vector<Case> cases = {
      // The strongest rejected window (all equal: the first) at its place.
      {"all rejected", 1000, 1, 13, ets_IntRect(2, 3, 10, 11), 2, 3, 1, confidence(41 - 1000)},
      {"all dropped by the hit limit", -9, 100, 13, ets_IntRect(0, 0, 0, 0), 0, 0, 1,
       confidence(-1)},
      {"no window position", -9, 1, 5, ets_IntRect(1, 1, 4, 4), 1, 1, 0, -1},
      {"region clamped to the picture", 1000, 1, 13, ets_IntRect(-5, -5, 8, 8), 0, 0, 1,
       confidence(41 - 1000)},
  };
  for (const Case& c : cases) {
    vpf_SatDetector detector = probeDetector(c.offset);
    detector.hitLimitE = c.hitLimit;
    vde_DetInfoArr found;
    // A fatal check is needed here because the lines below index found[0].
    ASSERT_EQ(detector.process(vpf_squaresPicture(c.width, c.width, {}), c.region, found), 1)
        << c.what;
    EXPECT_EQ(found[0].uls.x, c.x) << c.what;
    EXPECT_EQ(found[0].uls.y, c.y) << c.what;
    EXPECT_EQ(found[0].uls.z, c.z) << c.what;
    EXPECT_FLOAT_EQ(found[0].act, c.conf) << c.what;
  }
}

TEST_F(VpfSatDetectorTest, OverlapThresholdOfOneKeepsNeighbouringWindows) {
  vpf_SatDetector detector = probeDetector(-9);
  vde_DetInfoArr found;
  const eim_ByteImage picture = vpf_squaresPicture(8, 8, {});
  EXPECT_EQ(detector.process(picture, ets_IntRect(0, 0, 0, 0), found), 16);
  // Neighbouring 3 x 3 windows one pixel apart share 6 of their 9 pixels, enough to merge at 0.25.
  // The new threshold takes effect without another init.
  detector.overlapThrE = 0.25f;
  EXPECT_LT(detector.process(picture, ets_IntRect(0, 0, 0, 0), found), 16);
  // Merged windows carry the hits of those they absorbed.
  int32 hits = 0;
  // The sum stays 16 however the windows are grouped. It also shows that the second process call
  // replaced the 16 entries of the first instead of adding to them.
  for (int32 i = 0; i < found.size(); ++i) hits += found[i].hit;
  EXPECT_EQ(hits, 16);
}

TEST_F(VpfSatDetectorTest, FeaturesLargerThanTheWindowAreRefused) {
  // The window's tables end where a larger feature would still read.
  vpf_SatDetector plain = probeDetector(0);
  // Setting one side only leaves the other to the feature: this window is 2 x 3 and the next
  // detector's is 3 x 2, as the messages below show.
  plain.patchWidthE = 2;
  vpf_SatDetector scanning = probeDetector(0);
  scanning.patchHeightE = 2;
  auto* scan = new vpf_SatFeature;
  scan->mainFeatureRefE.objectPtr = vpf_adopt(new vpf_ProbeFeature(3, 3, 0));
  // The scan feature is filled through the raw pointer first and handed to vpf_adopt afterwards.
  // Its refusal carries the signature of vpf_SatFeature::process, because the size check for scan
  // features is made there.
  scanning.featureE.objectPtr = vpf_adopt(scan);
  const std::string plainSig =
      "ert_Error int32 vpf_SatDetector::process( const eim_ByteImage& imageA, vde_DetInfoArr& "
      "infoArrA ) const:\n";
  const std::string scanSig =
      "ert_Error int32 vpf_SatFeature::process( vpf_SatScanner& scannerA, vde_DetInfoArr& "
      "detArrA, vde_DetInfo& bestA, float rollMidA, float rollRangeA, float overlapThrA, float "
      "contrastThrA ) const:\n";
  vde_DetInfoArr found;
  const eim_ByteImage picture = vpf_squaresPicture(8, 8, {});
  EXPECT_EQ(ebs_errorText([&] { plain.process(picture, ets_IntRect(0, 0, 0, 0), found); }),
            plainSig + "feature patch 3 x 3 exceeds the scan window 2 x 3");
  EXPECT_EQ(ebs_errorText([&] { scanning.process(picture, ets_IntRect(0, 0, 0, 0), found); }),
            scanSig + "feature patch 3 x 3 exceeds the scan window 3 x 2");
  // A width of 0 is refused although the feature could supply 3; unlike -1 it does not mean that
  // the size comes from the feature.
  plain.patchWidthE = 0;
  plain.initializedE = false;
  EXPECT_EQ(ebs_errorText([&] { plain.init(); }),
            "ert_Error void vpf_SatDetector::init() const:\npatch width not specified");
}

// The plain feature at index 0 rejects its windows with 41 - 1000 = -959, while the scan feature
// at index 1 accepts them with 50. All 16 detections must therefore carry the index 1.
TEST_F(VpfSatDetectorTest, ScanFeaturesScanTheirScaleAndReportTheirIndex) {
  vpf_SatDetector detector = probeDetector(0);
  ebs_ObjectArr features;
  features.size(2);
  features[0].objectPtr = vpf_adopt(new vpf_ProbeFeature(3, 3, 1000));
  auto* scan = new vpf_SatFeature;
  scan->mainFeatureRefE.objectPtr = vpf_adopt(new vpf_ProbeFeature(3, 3, -9));
  features[1].objectPtr = vpf_adopt(scan);
  detector.featureE.objectPtr = vpf_adopt(new ebs_ObjectArr(features, 1));
  vde_DetInfoArr found;
  ASSERT_EQ(detector.process(vpf_squaresPicture(8, 8, {}), ets_IntRect(0, 0, 0, 0), found), 16);
  for (int32 i = 0; i < found.size(); ++i) EXPECT_EQ(found[i].gdx, 1);
  // The first feature holds no roll steps, so the range is refused and the stored middle stays 0.
  EXPECT_FALSE(detector.setRollRange(-45, 90));
  EXPECT_EQ(detector.rollMidDegE, 0);
}

TEST_F(VpfSatDetectorTest, ReferenceGraphsAndRanges) {
  vpf_SatDetector detector;
  detector.featureE = vpf_markedRectFeature(6, 1, 1, 3, 3);
  // Distances are turned into scales through the distance between two reference nodes, so without
  // a graph there is nothing to divide by.
  EXPECT_EQ(ebs_errorText([&] { detector.setRange(20, 60); }),
            "ert_Error void vpf_SatDetector::setRange( float minDistA, float maxDistA ):\n"
            "Could not determine reference distance in reference graph");
  detector.refGraphE = vpf_graphOf({{0, 0, 0}, {1, 10, 0}});
  detector.init();
  EXPECT_TRUE(detector.refGraph(0).contentEqual(detector.refGraph()));
  const std::string sig =
      "ert_Error egp_SpatialGraph& vpf_SatDetector::refGraph( int32 indexA ) const:\n";
  // A single feature allows only the index 0, which answers with the detector's own graph. With
  // two features below, index 1 is in range and needs a graph in that feature.
  EXPECT_EQ(ebs_errorText([&] { detector.refGraph(1); }), sig + "indexA is out of range");

  ebs_ObjectArr features;
  features.size(2);
  features[0] = vpf_markedRectFeature(6, 1, 1, 3, 3);
  features[1] = vpf_markedRectFeature(6, 1, 1, 3, 3);
  detector.featureE = features;
  detector.initializedE = false;
  detector.init();
  EXPECT_EQ(ebs_errorText([&] { detector.refGraph(1); }), sig + "indexed feature has no graph");

  vpf_SatFeature withGraph;
  // Giving the scan feature a list of two main features makes them roll steps, which the
  // setRollRange call at the end relies on.
  withGraph.mainFeatureRefE = features;
  withGraph.graphRefE = vpf_graphOf({{0, 2, 2}});
  features[1] = withGraph;
  detector.featureE = features;
  detector.initializedE = false;
  detector.init();
  EXPECT_EQ(detector.refGraph(1).node(0).pos.x, 2);

  // The nodes 0 and 1 lie 10 apart, so the distances 20 and 60 become the scales 2 and 6. The
  // second call would give 5 / 10 = 0.5, which is raised to 1.
  detector.setRange(20, 60);
  EXPECT_EQ(detector.minScaleE, 2);
  EXPECT_EQ(detector.maxScaleE, 6);
  EXPECT_FALSE(detector.initializedE);
  detector.setRange(5, 60);
  EXPECT_EQ(detector.minScaleE, 1);

  // Roll variants exist when the first feature holds roll steps.
  detector.featureE = withGraph;
  EXPECT_TRUE(detector.setRollRange(-45, 90));
  EXPECT_EQ(detector.rollRangeDegE, 90);
}

}  // namespace
