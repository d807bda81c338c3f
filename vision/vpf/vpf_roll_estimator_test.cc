#include "vision/vpf/vpf_roll_estimator.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vpf/testing/vpf_scan_fixtures.h"
#include "vision/vpf/vpf_library.h"
#include "vision/vpf/vpf_pose_feature.h"
#include "vision/vpf/vpf_sat_feature.h"
#include "vision/vpf/vpf_sat_scanner.h"

namespace {

class VpfRollEstimatorTest : public testing::Test {
 protected:
  void SetUp() override { vpf_init(); }
};

// A 6 x 6 feature that votes 7 when its left two columns are much brighter
// than its right two, and 0 otherwise; turned, it looks for the turned
// pattern.
vpf_RectFeature leftStripFeature() {
  vpf_RectFeature feature;
  feature.patchWidthE = 6;
  feature.patchHeightE = 6;
  feature.tblSizeE = 8;
  vpf_addRectFeature(feature, {{0, 0, 2, 6, 1.0f}, {4, 0, 6, 6, -1.0f}}, 0.0f,
                     {0, 1, 2, 3, 4, 5, 6, 7});
  return feature;
}

// A feature of the same size that always votes 0.
vpf_RectFeature silentFeature() {
  vpf_RectFeature feature;
  feature.patchWidthE = 6;
  feature.patchHeightE = 6;
  feature.tblSizeE = 1;
  vpf_addRectFeature(feature, {{0, 0, 6, 6, 1.0f}}, 0.0f, {0});
  return feature;
}

// 6 x 6 pixels of grey 40 with the two left columns at 220, turned a
// quarter clockwise quarterTurnsA times.
std::vector<uint8_t> leftStripPatch(int quarterTurnsA) {
  std::vector<uint8_t> patch(36, 40);
  for (int y = 0; y < 6; ++y) patch[y * 6] = patch[y * 6 + 1] = 220;
  for (int k = 0; k < quarterTurnsA; ++k) patch = vpf_turned(patch, 6, 6, true);
  return patch;
}

struct Estimate {
  float angle, act;
};
Estimate estimateOn(const vpf_RollEstimator& estimatorA, const std::vector<uint8_t>& patchA,
                    float midA, float rangeA) {
  const std::vector<uint32_t> table = vpf_directIntegral(patchA, 6, 6, false);
  float avg = 0, invDev = 0;
  vpf_meanInvDev(patchA.data(), 6, 6, 6, avg, invDev);
  Estimate e{0, 0};
  e.angle = estimatorA.estimate(table.data(), 7, &e.act, invDev, midA, rangeA);
  return e;
}

TEST_F(VpfRollEstimatorTest, OneFeatureOverTheFullCircleSkipsTheOppositeBin) {
  // Bins 0, 90 and -90 (270 wrapped) lie strictly inside half the range of
  // 360; the bin at 180 (-180) lies exactly on its edge and is skipped, so
  // the patch turned twice finds no match and keeps the first bin.
  vpf_RollEstimator estimator;
  estimator.featureArrE.size(1);
  estimator.featureArrE[0] = leftStripFeature();
  const Estimate expected[4] = {{0, 7}, {90, 7}, {0, 0}, {-90, 7}};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const Estimate e = estimateOn(estimator, leftStripPatch(k), 0, 360);
    EXPECT_EQ(e.angle, expected[k].angle);
    EXPECT_EQ(e.act, expected[k].act);
  }
  // A window around 170 reaches the bin at 180, reported as -180.
  const Estimate opposite = estimateOn(estimator, leftStripPatch(2), 170, 30);
  EXPECT_EQ(opposite.angle, -180);
  EXPECT_EQ(opposite.act, 7);
}

TEST_F(VpfRollEstimatorTest, BinsOutsideTheWindowAreNotEvaluated) {
  // Four steps of 22.5 degrees: the second feature matches the patch, and
  // its bin (22.5) wins only while it lies inside the window.
  vpf_RollEstimator estimator;
  estimator.featureArrE.size(4);
  for (int32 i = 0; i < 4; ++i) {
    estimator.featureArrE[i] = i == 1 ? leftStripFeature() : silentFeature();
  }
  struct Case {
    float mid, range, angle, act;
  };
  const Case cases[] = {
      {0, 90, 22.5f, 7},     {0, 45, 0, 0},          {10, 30, 22.5f, 7},  {90, 180, 22.5f, 7},
      {-90, 90, -112.5f, 0}, {112.5f, 1, 112.5f, 7}, {0, 0, 0, -FLT_MAX}, {0, -10, 0, -FLT_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mid << " " << c.range);
    // Turned once more for the bin at 112.5 (the second feature turned
    // right once).
    const Estimate e =
        estimateOn(estimator, leftStripPatch(c.mid == 112.5f ? 1 : 0), c.mid, c.range);
    EXPECT_EQ(e.angle, c.angle);
    EXPECT_EQ(e.act, c.act);
  }
  const Estimate none = estimateOn(vpf_RollEstimator(), leftStripPatch(0), 0, 360);
  EXPECT_EQ(none.angle, 0);
  EXPECT_EQ(none.act, -FLT_MAX);
}

TEST_F(VpfRollEstimatorTest, RecordRoundTripAndRefusedElements) {
  vpf_RollEstimator estimator;
  estimator.featureArrE.size(2);
  estimator.featureArrE[0] = leftStripFeature();
  estimator.featureArrE[1] = silentFeature();
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string record = ebs_record(io, estimator);
    vpf_RollEstimator read;
    ebs_readRecord(io, record, read);
    EXPECT_EQ(ebs_record(io, read), record);
    EXPECT_EQ(read.featureArrE.size(), 2);
  }
  EXPECT_NE(ebs_record(esm_IO_ASCII, estimator).find("feature arr = "), std::string::npos);

  vpf_RollEstimator bad;
  bad.featureArrE.size(2);
  bad.featureArrE[0] = leftStripFeature();
  bad.featureArrE[1] = ebs_FloatArr();
  vpf_RollEstimator target;
  EXPECT_EQ(
      ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, bad), target); }),
      "ert_Error esm_InStream& vpf_RollEstimator::read( esm_InStream& inA ):\nfeature arr "
      "element 1 is no vpf_Feature (ebs_FloatArr)");
  ebs_Object* created = vpf_create(0x41C00F);
  EXPECT_NE(dynamic_cast<vpf_RollEstimator*>(created), nullptr);
  delete created;
}

// An 11 x 8 picture of grey 40 whose two left columns are 220, scanned with
// 6 x 6 windows at scale 1 without border: a 10 x 7 work image, windows
// x = 0 .. 3 at y = 0.
vpf_SatScanner stripScanner() {
  eim_ByteImage picture;
  picture.size(11, 8);
  for (int32 y = 0; y < 8; ++y) {
    for (int32 x = 0; x < 11; ++x) picture.pixel(x, y) = x < 2 ? 220 : 40;
  }
  vpf_SatScanner scanner;
  scanner.patchWidthE = 6;
  scanner.patchHeightE = 6;
  scanner.borderWidthE = 0;
  scanner.borderHeightE = 0;
  scanner.assign(picture, ets_IntRect(0, 0, 0, 0));
  return scanner;
}

TEST_F(VpfRollEstimatorTest, ScannerAngleChecksThePositionAndUsesTheWindowsDeviation) {
  vpf_SatScanner scanner = stripScanner();
  vpf_RollEstimator estimator;
  estimator.featureArrE.size(1);
  estimator.featureArrE[0] = leftStripFeature();
  float act = 0;
  EXPECT_EQ(scanner.angDeg(estimator, 0, 0, 0, 360, &act), 0);
  EXPECT_EQ(act, 7);
  // At x = 4 the two bright columns are gone: flat window, no match.
  EXPECT_EQ(scanner.angDeg(estimator, 4, 1, 0, 360, &act), 0);
  EXPECT_EQ(act, 0);
  EXPECT_EQ(scanner.angDeg(estimator, 0, 0, 0, 360, nullptr), 0);

  const std::string prefix =
      "ert_Error float vpf_SatScanner::angDeg( const vpf_RollEstimator& estimatorA, int32 xA, "
      "int32 yA, float rollMidDegA, float rollRangeDegA ):\n";
  struct Case {
    int32 x, y;
  };
  for (const Case& c : {Case{5, 0}, Case{0, 2}, Case{-1, 0}, Case{0, -3}}) {
    EXPECT_EQ(ebs_errorText([&] { scanner.angDeg(estimator, c.x, c.y, 0, 360, &act); }),
              prefix + "xA (" + std::to_string(c.x) + ") or yA (" + std::to_string(c.y) +
                  ") out of range");
  }
  // An estimator feature larger than the window would read past the tables.
  vpf_RollEstimator large;
  large.featureArrE.size(1);
  large.featureArrE[0] = vpf_markedRectFeature(7, 0, 0, 1, 1);
  EXPECT_EQ(ebs_errorText([&] { scanner.angDeg(large, 4, 1, 0, 360, &act); }),
            prefix + "xA (4) or yA (1) out of range");
}

TEST_F(VpfRollEstimatorTest, SatFeatureWithAnEstimatorSetsItsDetectionsRolls) {
  // One roll step accepting every window: the estimator searches 45 degrees
  // either side of roll 0 with bins of 22.5; its 22.5 feature matches the
  // windows that hold the bright columns on their left.
  vpf_SatScanner scanner = stripScanner();
  vpf_SatFeature feature;
  auto* steps = new ebs_ObjectArr;
  steps->size(1);
  (*steps)[0].objectPtr = vpf_adopt(new vpf_ProbeFeature(6, 6, -1000));
  feature.mainFeatureRefE.objectPtr = vpf_adopt(steps);
  vde_DetInfoArr dets;
  vde_DetInfo best;
  best.act = -FLT_MAX;
  ASSERT_EQ(feature.process(scanner, dets, best, 0, 0, 1.0f, 0), 2);  // x = 2, 3 are flat
  EXPECT_EQ(dets[0].roll, 0);

  vpf_RollEstimator estimator;
  estimator.featureArrE.size(4);
  for (int32 i = 0; i < 4; ++i) {
    estimator.featureArrE[i] = i == 1 ? leftStripFeature() : silentFeature();
  }
  feature.rollEstimatorRefE = estimator;
  ASSERT_EQ(feature.process(scanner, dets, best, 0, 0, 1.0f, 0), 2);
  EXPECT_EQ(dets[0].uls.x, 0);
  EXPECT_EQ(dets[0].roll, 22.5f);
  EXPECT_EQ(dets[1].uls.x, 1);
  EXPECT_EQ(dets[1].roll, 22.5f);

  // The estimator survives the record.
  vpf_SatFeature stored;
  ebs_ObjectArr rectSteps;
  rectSteps.size(1);
  rectSteps[0] = leftStripFeature();
  stored.mainFeatureRefE = rectSteps;
  stored.rollEstimatorRefE = estimator;
  vpf_SatFeature read;
  ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, stored), read);
  ASSERT_FALSE(read.rollEstimatorRefE.isEmpty());
  EXPECT_EQ(
      dynamic_cast<const vpf_RollEstimator&>(*read.rollEstimatorRefE.objectPtr).featureArrE.size(),
      4);
}

TEST_F(VpfRollEstimatorTest, PoseFeatureWithAnEstimatorSetsItsDetectionsRolls) {
  // One pyramid feature (one roll step) whose single probe channel accepts
  // every window; the estimator as above.
  vpf_SatScanner scanner = stripScanner();
  auto* pyramid = new vpf_PyramidSatFeature;
  pyramid->mainFeatureRefE.objectPtr = vpf_adopt(new vpf_ProbeFeature(6, 6, -1000));
  pyramid->mainPoseListE.size(1);
  pyramid->mainPoseListE[0] = ets_Float3DVec(0, 0, 0);
  pyramid->mainGraphListE.append() = vpf_graphOf({{0, 1, 2}});
  pyramid->init();
  vpf_PoseFeature pose;
  pose.pyramidFeatureListE.append().objectPtr = vpf_adopt(pyramid);
  vpf_RollEstimator estimator;
  estimator.featureArrE.size(4);
  for (int32 i = 0; i < 4; ++i) {
    estimator.featureArrE[i] = i == 1 ? leftStripFeature() : silentFeature();
  }
  pose.rollEstimatorRefE = estimator;
  vde_DetInfoArr dets;
  vde_DetInfo best;
  best.act = -FLT_MAX;
  ASSERT_EQ(pose.process(scanner, dets, best, 0, 0, 1.0f, 0), 2);
  EXPECT_EQ(dets[0].roll, 22.5f);
  EXPECT_EQ(dets[1].roll, 22.5f);
}

}  // namespace
