// The precision detector: its record, the checks that keep scans finite,
// the scale series, detection of drawn faces, the near-miss entry and the
// hit budget.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vcf/testing/vcf_test_models.h"
#include "vision/vcf/vcf_precision_detector.h"
#include "vision/vision_libraries.h"

namespace {

using testing::HasSubstr;
using testing::StartsWith;

class VcfDetectorTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }

  // Goes through the Ascii record, so a model passes the checks of the detector's read, and a
  // refused one throws out of this call.
  static void load(const vcf_TestDetector& modelA, vcf_PrecisionDetector& detectorA) {
    vcf_readAscii(vcf_precisionDetectorRecord(modelA), detectorA);
  }
};

TEST_F(VcfDetectorTest, RecordLabelsAndVersions) {
  vcf_PrecisionDetector detector;
  vcf_TestDetector model = vcf_faceDetector();
  model.maxObjects = 3;
  model.detectionsPerObject = 50;
  load(model, detector);
  EXPECT_EQ(detector.patchWidth(), 24);
  EXPECT_EQ(detector.scaleStepE, 1.25f);
  EXPECT_EQ(detector.maxObjectsE, 3);
  EXPECT_EQ(detector.mainChannelsE.featureListE.size(), 1);
  const std::string ascii = ebs_record(esm_IO_ASCII, detector);
  EXPECT_THAT(ascii, StartsWith("vcf_PrecisionDetector 1.01\npatch size =                  "
                                "vcf_PatchSize 1.00\nwidth =  24\nheight = 24\n\n"
                                "min distance =                24\n"));
  EXPECT_THAT(ascii, HasSubstr("\nref graph =                   ebs_ObjectRef to NULL \n"));
  EXPECT_THAT(ascii, HasSubstr("\nmax objects =                 3\n"
                               "detections per object =       50\n"));
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vcf_PrecisionDetector back;
    ebs_readRecord(type, ebs_record(type, detector), back);
    // Ascii keeps six significant digits of the floats.
    EXPECT_EQ(ebs_record(type, back), ebs_record(type, detector));
  }

  // A 1.00 record keeps the two last fields as they were.
  model.version = 100;
  model.maxObjects = 9;
  // The 4 differs from the 3 loaded above and from the 9 in the model, so the check below passes
  // only if the load leaves the field alone.
  detector.maxObjectsE = 4;
  load(model, detector);
  EXPECT_EQ(detector.maxObjectsE, 4);
  EXPECT_EQ(detector.detectionsPerObjectE, 50);
}

TEST_F(VcfDetectorTest, ModelsWhoseScanWouldNotEndAreRefused) {
  vcf_PrecisionDetector fresh;
  const eim_SegmLCByteImage picture = vcf_faceImage(64, 64, {});
  vde_DetInfoArr out;
  EXPECT_THAT(ebs_errorText([&] { fresh.process(picture, ets_IntRect(), out); }),
              HasSubstr("void vcf_PrecisionDetector::init() const:\nscale step 0 must be above 1"));
  // Its record, without channels, reads back as it is.
  ebs_expectRecordRoundTrip(fresh);
  struct Case {
    std::function<void(vcf_TestDetector&)> change;
    const char* message;
  };
  // Each case spoils one field of a model that otherwise loads, so the message belongs to that
  // field. Border 25 is one more than the patch width of 24.
  const Case cases[] = {
      {[](vcf_TestDetector& d) { d.scaleStep = 1; }, "scale step 1 must be above 1"},
      {[](vcf_TestDetector& d) { d.refDistance = 0; }, "ref distance 0 must be positive"},
      {[](vcf_TestDetector& d) { d.splitSize = 0; }, "split size 0 must be positive"},
      {[](vcf_TestDetector& d) { d.borderWidth = 25; }, "border 25 x 0 must lie within the patch"},
      {[](vcf_TestDetector& d) { d.borderHeight = -1; }, "border 0 x -1 must lie within the patch"},
      {[](vcf_TestDetector& d) {
         vcf_TestRectFeature f = vcf_faceFeature();
         // The scan step is floor(2 * transDev), here floor(0.8) = 0, and a scan with this step
         // would stay at one position.
         f.specs.transDev = 0.4f;
         d.preFeatures = {vcf_rectFeatureRecord(f)};
       },
       "scan step 0 must be at least 1"},
  };
  for (const Case& c : cases) {
    vcf_TestDetector model = vcf_faceDetector();
    c.change(model);
    vcf_PrecisionDetector detector;
    EXPECT_THAT(ebs_errorText([&] { load(model, detector); }),
                HasSubstr(std::string("esm_InStream& vcf_PrecisionDetector::read( esm_InStream& "
                                      "inA ):\n") +
                          c.message));
  }
  // The grid falls to the main channels when no pre channel covers the
  // roll window; their step must be at least 1 as well.
  vcf_TestDetector model = vcf_faceDetector();
  vcf_TestRectFeature narrow = vcf_faceFeature();
  // A roll range of 0.002 degrees meets no window by more than 0.01.
  narrow.specs.rollDev = 0.001f;
  vcf_TestRectFeature fine = vcf_faceFeature();
  fine.specs.transDev = 0.2f;
  model.preFeatures = {vcf_rectFeatureRecord(narrow)};
  model.mainFeatures = {vcf_rectFeatureRecord(fine)};
  vcf_PrecisionDetector detector;
  // No error here: which channels meet the roll window is known only when init builds them, and
  // with that the feature that sets the step.
  load(model, detector);
  EXPECT_THAT(
      ebs_errorText([&] { detector.process(picture, ets_IntRect(), out); }),
      HasSubstr("void vcf_PrecisionDetector::init() const:\nscan step 0 must be at least 1"));

  // A failed init is not taken as done.
  fresh.scaleStepE = 1.25f;
  // The scale step is now valid, so init gets as far as the check on the ref distance, still 0.
  // Had the first failure marked the detector as initialised, process would skip init and this
  // error would not come.
  EXPECT_THAT(ebs_errorText([&] { fresh.process(picture, ets_IntRect(), out); }),
              HasSubstr("ref distance 0 must be positive"));
  EXPECT_FALSE(fresh.initialised());
}

TEST_F(VcfDetectorTest, InputMustBeAFullChrominanceColourImage) {
  vcf_PrecisionDetector detector;
  load(vcf_faceDetector(), detector);
  vde_DetInfoArr out;
  EXPECT_THAT(ebs_errorText([&] { detector.process(eim_ByteImage(64, 64, false), out); }),
              HasSubstr("Color image required.\nInput image (eim_ByteImage) must be "
                        "eim_SegmLCByteImage"));
  eim_SegmLCByteImage half = vcf_faceImage(64, 64, {});
  half.log2SizeRatio(1);
  EXPECT_THAT(ebs_errorText([&] { detector.process(half, ets_IntRect(), out); }),
              HasSubstr("int32 vcf_PrecisionDetector::process( const eim_Image& imageA, const "
                        "ets_IntRect& regionA, vde_DetInfoArr& infoArrA ) const:\n"
                        "eim_SegmLCByteImage::log2SizeRatio != 0"));
  vcf_TestDetector model = vcf_faceDetector();
  model.mainFeatures.clear();
  load(model, detector);
  EXPECT_THAT(
      ebs_errorText([&] { detector.process(vcf_faceImage(64, 64, {}), ets_IntRect(), out); }),
      HasSubstr("no active channels"));
}

TEST_F(VcfDetectorTest, ChannelsTurnedOffThePatchSizeAreRefused) {
  // A channel turned by 90 degrees from a feature of a 24 x 12 patch covers
  // 12 x 24 pixels, which patches of 24 x 12 do not hold.
  vcf_TestDetector model = vcf_faceDetector();
  model.patchHeight = 12;
  vcf_TestRectFeature wide = vcf_acceptAllFeature();
  wide.patchHeight = 12;
  wide.specs.rollDev = 15;
  model.preFeatures = {};
  model.mainFeatures = {vcf_rectFeatureRecord(wide)};
  vcf_PrecisionDetector detector;
  load(model, detector);
  vde_DetInfoArr out;
  const eim_SegmLCByteImage picture = vcf_faceImage(40, 30, {});
  EXPECT_GE(detector.process(picture, ets_IntRect(), out), 1);
  // The window now spans the full circle, which adds the copies turned by 90 and 270 degrees. The
  // change must also undo the init made by the first process, or the second would go on with the
  // old channels.
  EXPECT_TRUE(detector.setRollRange(-180, 360));
  EXPECT_THAT(ebs_errorText([&] { detector.process(picture, ets_IntRect(), out); }),
              HasSubstr("void vcf_PrecisionDetector::init() const:\npatch size mismatch"));
}

TEST_F(VcfDetectorTest, ScalesRunFromMinToMaxDistance) {
  vcf_TestDetector model = vcf_faceDetector();
  model.minDistance = 48;
  model.maxDistance = 240;
  vcf_PrecisionDetector detector;
  load(model, detector);
  vde_DetInfoArr out;
  detector.process(vcf_faceImage(400, 400, {}), ets_IntRect(), out);
  EXPECT_EQ(detector.minScale(), 2);
  EXPECT_EQ(detector.maxScale(), 10);
  const ebs_FloatArr& scales = detector.scannedScales();
  // Starting at 2, the seventh step of 1.25 gives about 9.54, still below 10, and an eighth would
  // give 11.92: eight scales in all.
  ASSERT_EQ(scales.size(), 8);
  EXPECT_EQ(scales[0], 2);
  EXPECT_LT(scales[7], 10);
  EXPECT_GE(scales[7] * 1.25f, 10);
  // No face: one entry, activity -1.
  ASSERT_EQ(out.size(), 1);
  EXPECT_EQ(out[0].act, -1);

  // A small picture ends the series where the patch no longer fits.
  detector.process(vcf_faceImage(100, 100, {}), ets_IntRect(), out);
  // Of the series, 2, 2.5, 3.125 and 3.91 lie below this bound of 4. The next, 4.88, would stretch
  // the patch of 24 to 117 pixels, more than the picture has.
  EXPECT_LT(detector.scannedScales()[detector.scannedScales().size() - 1], 100.0f / 25);
}

TEST_F(VcfDetectorTest, FindsDrawnFacesAtTheirPositionAndSize) {
  vcf_PrecisionDetector detector;
  load(vcf_faceDetector(), detector);
  vde_DetInfoArr out;
  const int32 count =
      detector.process(vcf_faceImage(200, 160, {{30, 40, 24}, {110, 60, 48}}), ets_IntRect(), out);
  ASSERT_EQ(count, 2);
  // Groups come strongest first; find each face by position.
  for (const vcf_TestFace& face : {vcf_TestFace{30, 40, 24}, vcf_TestFace{110, 60, 48}}) {
    bool found = false;
    for (int32 i = 0; i < out.size(); ++i) {
      const vde_DetInfo& d = out[i];
      // In uls, x and y are the patch's corner in the picture and z its scale, so a scale of 2
      // stands for a face of 48 pixels. Each tolerance is a quarter of the face: 6 pixels for the
      // small one, 12 for the large.
      const float size = 24 * d.uls.z;
      if (std::fabs(d.uls.x - face.x) < face.size / 4.0f &&
          std::fabs(d.uls.y - face.y) < face.size / 4.0f &&
          std::fabs(size - face.size) < face.size / 4.0f) {
        found = true;
        EXPECT_GT(d.act, 0);
        EXPECT_LT(d.act, 1);
        EXPECT_GE(d.hit, 1);
      }
    }
    EXPECT_TRUE(found) << face.x << ", " << face.y;
  }

  // An exclusion region over the first face hides it from the pre scan.
  EXPECT_TRUE(detector.appendObject(ets_IntRect(0, 0, 80, 100)));
  EXPECT_EQ(
      detector.process(vcf_faceImage(200, 160, {{30, 40, 24}, {110, 60, 48}}), ets_IntRect(), out),
      1);
  EXPECT_GT(out[0].uls.x, 80);
  // The region would otherwise stay and hide the face at (20, 20) in the next picture.
  detector.clearObjects();

  // Sensitivity -2 asks for groups of 3 hits.
  detector.setSensitivity(-2);
  detector.process(vcf_faceImage(64, 64, {{20, 20, 24}}), ets_IntRect(), out);
  EXPECT_EQ(detector.minHits(), 3);
}

TEST_F(VcfDetectorTest, HitBudgetEndsTheScan) {
  vcf_TestDetector model;
  model.mainFeatures = {vcf_rectFeatureRecord(vcf_acceptAllFeature())};
  model.maxObjects = 2;
  vcf_PrecisionDetector detector;
  load(model, detector);
  vde_DetInfoArr out;
  detector.process(vcf_faceImage(100, 100, {}), ets_IntRect(), out);
  EXPECT_GE(detector.hits().size(), 420);
  EXPECT_EQ(detector.scannedScales().size(), 1);
  EXPECT_LE(out.size(), 2);
  EXPECT_GE(out.size(), 1);

  // With -1 the same picture is scanned at more than one scale, so this value lifts the budget.
  detector.setMaxObjects(-1);
  detector.process(vcf_faceImage(100, 100, {}), ets_IntRect(), out);
  EXPECT_GT(detector.scannedScales().size(), 1);
}

TEST_F(VcfDetectorTest, SettersResetOnlyOnRealChanges) {
  vcf_PrecisionDetector detector;
  load(vcf_faceDetector(), detector);
  detector.setRange(15, 300);
  detector.init();
  detector.setRange(15.05f, 300);
  EXPECT_TRUE(detector.initialised());
  // The result is true although nothing is reset: it does not tell whether the setting changed.
  EXPECT_TRUE(detector.setRollRange(-45.05f, 90));
  EXPECT_TRUE(detector.initialised());
  EXPECT_TRUE(detector.setSensitivity(0.4f));
  EXPECT_TRUE(detector.initialised());
  EXPECT_TRUE(detector.setSensitivity(1));
  EXPECT_FALSE(detector.initialised());
  EXPECT_FALSE(detector.setPanRange(0, 10));

  // Sensitivities at the int32 limits add without overflow.
  detector.internalSensitivityE = std::numeric_limits<int32>::max();
  detector.init();
  EXPECT_EQ(detector.minHits(), 1);
  detector.internalSensitivityE = std::numeric_limits<int32>::min();
  // Writing the field alone resets nothing. This call changes the sensitivity from 1 to -1 and so
  // makes the init below take in both values, whose plain sum would fall below the int32 minimum.
  detector.setSensitivity(-1);
  detector.init();
  EXPECT_EQ(detector.minHits(), std::numeric_limits<int32>::max());
  detector.internalSensitivityE = 0;

  vcf_PrecisionDetector copy;
  copy = detector;
  // The source is initialised at this point, yet the copy is not: it takes over the settings and
  // needs an init of its own.
  EXPECT_FALSE(copy.initialised());
  EXPECT_EQ(copy.externalSensitivityE, -1);
}

TEST_F(VcfDetectorTest, PlacesTheReferenceGraphOnADetection) {
  vcf_PrecisionDetector detector;
  load(vcf_faceDetector(), detector);
  egp_SpatialGraph ref;
  ref.setNodeCount(2);
  ref.node(0).pos = ets_Float3DVec(12, 12, 0);  // the patch centre
  ref.node(1).pos = ets_Float3DVec(16, 12, 0);
  detector.refGraphE = ref;
  egp_SpatialGraph placed;
  EXPECT_TRUE(
      detector.createGraph(vde_DetInfo(ets_Float3DVec(100, 50, 2), 0, 1, 1, 0, 0, 90), placed));
  ASSERT_EQ(placed.nodeCount(), 2);
  // The roll does not move a node at the centre (12, 12), so it lands at 100 + 2 * 12 = 124 and 50
  // + 2 * 12 = 74.
  EXPECT_NEAR(placed.node(0).pos.x, 124, 1e-4);
  EXPECT_NEAR(placed.node(0).pos.y, 74, 1e-4);
  // Turned by the roll about the centre, then scaled by 2.
  const ets_Float3DVec offset = placed.node(1).pos - placed.node(0).pos;
  // The second node lies 4 pixels beside the centre along x: 8 after scaling and, after a quarter
  // turn, all of it along y. The fabs leaves the sense of the turn open.
  EXPECT_NEAR(std::hypot(offset.x, offset.y), 8, 1e-4);
  EXPECT_NEAR(std::fabs(offset.y), 8, 1e-4);
}

TEST_F(VcfDetectorTest, GroupAverageLeavesOutliersOfRoll) {
  vcf_TestDetector model = vcf_faceDetector();
  model.outlierRollDev = 10;
  vcf_PrecisionDetector detector;
  load(model, detector);
  detector.init();
  vde_DetInfoArr out;
  // A picture without a face leaves the hit list empty, so the three hits appended below get the
  // indices 0 to 2 that the index array names.
  detector.process(vcf_faceImage(64, 64, {}), ets_IntRect(), out);
  vde_DetInfoArr& hits = const_cast<vde_DetInfoArr&>(detector.hits());
  // Activities are 2, 1 and 1, hit counts 1, 1 and 2, and rolls 0, 30 and 4. The roll of 30 is
  // more than 10 away from both others, so the second hit is to be left out.
  hits.append(vde_DetInfo(ets_Float3DVec(10, 10, 1), 0, 1, 2.0f, 0, 0, 0));
  hits.append(vde_DetInfo(ets_Float3DVec(11, 10, 1), 1, 1, 1.0f, 0, 0, 30));
  hits.append(vde_DetInfo(ets_Float3DVec(12, 10, 1), 1, 2, 1.0f, 0, 0, 4));
  ebs_IntArr index;
  for (int32 i = 0; i < 3; ++i) index.append(i);
  const vde_DetInfo d = detector.weightedAverage(index, 0, 3);
  // Only the first and third hits count: activity 2 + 1 = 3, hits 1 + 2 = 3, roll (2 * 0 + 1 * 4)
  // / 3.
  EXPECT_FLOAT_EQ(d.act, 3);
  EXPECT_EQ(d.hit, 3);
  EXPECT_NEAR(d.roll, 4.0f / 3, 1e-5);
  EXPECT_NEAR(d.uls.x, (2 * 10 + 12) / 3.0f, 1e-4);
  EXPECT_EQ(d.gdx, 0);
  // Offset 2 and size 2 would reach index 3, past the three entries.
  EXPECT_THAT(ebs_errorText([&] { detector.weightedAverage(index, 2, 2); }),
              HasSubstr("vdt_DetInfo vcf_PrecisionDetector::weightedAverage( .... ) const:\n"
                        "offset + size out of range"));
}

}  // namespace
