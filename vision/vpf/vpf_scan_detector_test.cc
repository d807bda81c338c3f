/*
 * Compares vpf_Scanner and vpf_ScanDetector with their bit-image counterparts vbf_Scanner and
 * vbf_ScanDetector, which serve as the reference. Small stub features return activities that can
 * be worked out by hand, scene() paints a reproducible image, and the configure templates give
 * both sides of a comparison the same settings. The scanner tests step through scales and window
 * positions; the detector tests compare hits and confidences, then add a patch feature that judges
 * the grey window. The last test covers assignment, copying, text and binary records, and the
 * errors raised for unsuitable ones.
 */
#include "vision/vpf/vpf_scan_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vbf/testing/vbf_test_models.h"
#include "vision/vbf/vbf_dense_feature.h"
#include "vision/vpf/vpf_library.h"
#include "vision/vpf/vpf_patch_feature.h"
#include "vision/vpf/vpf_sat_detector.h"

namespace {

class VpfScanDetectorTest : public testing::Test {
 protected:
  // gtest runs this before each test, so vpf_init() is called repeatedly within one process.
  void SetUp() override { vpf_init(); }
};

// A bit feature of fixed activity.
class ConstBitFeature : public vbf_Feature {
 public:
  // The window contents are ignored, so the sign of activityA alone decides whether this level
  // accepts or rejects a window.
  ConstBitFeature(float activityA, int32 sizeA) : activityE(activityA), sizeE(sizeA) {}
  int32 patchWidth() const override { return sizeE; }
  int32 patchHeight() const override { return sizeE; }
  float activity(const uint32*) const override { return activityE; }
  float activityE;
  int32 sizeE;
};

// Positive where more of the window's top row bits are set than not.
class TopRowFeature : public vbf_Feature {
 public:
  explicit TopRowFeature(int32 sizeA) : sizeE(sizeA) {}
  int32 patchWidth() const override { return sizeE; }
  int32 patchHeight() const override { return sizeE; }
  float activity(const uint32* patchA) const override {
    int32 set = 0;
    // Bit 0 of each column word is the top row. With sizeE 12, five set bits give 5/12 - 0.4 =
    // 0.017 and four give -0.067, so the sign changes between four and five.
    for (int32 i = 0; i < sizeE; ++i) set += static_cast<int32>(patchA[i] & 1u);
    return static_cast<float>(set) / static_cast<float>(sizeE) - 0.4f;
  }
  int32 sizeE;
};

// A patch feature whose activity is the window's mean minus offsetE.
class MeanFeature : public vpf_Feature {
 public:
  MeanFeature(float offsetA, int32 sizeA) : offsetE(offsetA), sizeE(sizeA) {}
  int32 patchWidth() const override { return sizeE; }
  int32 patchHeight() const override { return sizeE; }
  // Uses the average handed in by the caller and never reads the pixels, so a wrong average from
  // the scanner shows up directly in the activity.
  float activity(const uint8*, int32, float avgA, float) const override { return avgA - offsetE; }
  float offsetE;
  int32 sizeE;
};

// A smooth gradient with a bright disc.
// Both scanners step together: a call evaluates both arguments.
bool bothStepped(bool firstA, bool secondA) { return firstA && secondA; }

// The pattern depends on the coordinates alone, so two calls with the same size give the same
// image. The disc is centred on (41, 37), which both image sizes used here contain.
eim_ByteImage scene(int32 widthA, int32 heightA) {
  eim_ByteImage image(widthA, heightA, false);
  for (int32 y = 0; y < heightA; ++y) {
    for (int32 x = 0; x < widthA; ++x) {
      const float d = std::hypot(static_cast<float>(x - 41), static_cast<float>(y - 37));
      // The background runs from 40 to 89, a ring between radius 9 and 15 adds 30, and the disc is
      // 220, so each value fits a byte. At (41, 49), d is 12 and the value is 40 + 139 % 50 + 30 =
      // 109.
      const int v = d < 9 ? 220 : 40 + (x + 2 * y) % 50 + (d < 15 ? 30 : 0);
      image.pixels()[y * widthA + x] = static_cast<uint8>(v);
    }
  }
  return image;
}

// Builds two parallel arrays, one bit parameter for each feature, and hands both to the detector.
// The features are passed as raw pointers that no test deletes, so each detector needs freshly
// allocated ones.
template <class Detector>
void setLevels(Detector& detectorA, const std::vector<vbf_Feature*>& featuresA) {
  auto* features = new ebs_ObjectArr;
  auto* params = new ebs_ObjectArr;
  for (vbf_Feature* feature : featuresA) {
    features->push().objectPtr = vbf_owned(feature);
    params->push() = vbf_BitParam(2, 0);
  }
  detectorA.featureE.objectPtr = vbf_owned(features);
  detectorA.bitParamE.objectPtr = vbf_owned(params);
}

// A template because the two scanner classes are set up through fields of the same names. Patch
// and border sizes differ between width and height, so a mix-up of the two directions would show.
template <class Scanner>
void configure(Scanner& scannerA, bool preFilterA) {
  scannerA.patchWidthE = 10;
  scannerA.patchHeightE = 12;
  scannerA.minScaleE = 1.0f;
  scannerA.maxScaleE = 3.5f;
  scannerA.scaleStepE = 1.3f;
  scannerA.borderWidthE = 3;
  scannerA.borderHeightE = 5;
  scannerA.preFilterE = preFilterA;
}

TEST_F(VpfScanDetectorTest, ScannerBitsAndWindowsEqualTheBitScanners) {
  const eim_ByteImage image = scene(83, 71);
  // Runs the whole comparison with and without the pre-filter, using fresh scanners each time so
  // that no state carries over.
  for (bool preFilter : {false, true}) {
    vbf_Scanner reference;
    vpf_Scanner scanner;
    configure(reference, preFilter);
    configure(scanner, preFilter);
    // configure() has to come first: init() builds the first scale from the fields set there.
    reference.init(image, vbf_BitParam(2, 0));
    scanner.init(image, vbf_BitParam(2, 0));
    int scales = 0;
    do {
      ++scales;
      // Compared exactly, not within a tolerance: both sides must arrive at the same float, or
      // later scales could drift apart in size.
      ASSERT_EQ(scanner.scaleE, reference.scaleE);
      ASSERT_EQ(scanner.bitImageE, reference.bitImageE) << "scale " << scanner.scaleE;
      // The work image: the bit image's frame, zero borders.
      ASSERT_EQ(scanner.workImageE.widthE, scanner.bitWidthE);
      ASSERT_EQ(scanner.workImageE.heightE, scanner.bitHeightE);
      // The literal 3 and 5 below are the border width and height from configure() and must change
      // with them.
      for (int32 y = 0; y < scanner.bitHeightE; ++y) {
        for (int32 x = 0; x < scanner.bitWidthE; ++x) {
          const bool border =
              x < 3 || y < 5 || x >= scanner.bitWidthE - 3 || y >= scanner.bitHeightE - 5;
          if (border) {
            ASSERT_EQ(scanner.workImageE.pixel(x, y), 0) << x << ", " << y;
          }
        }
      }
      // A second bit parameter over the same work image.
      scanner.bitParam(vbf_BitParam(3, 1));
      // The reference gets the same change, so equal bit images here show that the work image kept
      // from this scale still holds the data a new parameter needs.
      reference.bitParam(vbf_BitParam(3, 1));
      ASSERT_EQ(scanner.bitImageE, reference.bitImageE);
      // Stride 3 also covers steps that need not land exactly on the last window position of a row
      // or column.
      for (int stride : {1, 3}) {
        scanner.reset();
        reference.reset();
        do {
          ASSERT_EQ(scanner.index(), reference.index());
          // Ten words are compared because the patch is 10 wide and each word holds one column of
          // the window.
          ASSERT_TRUE(std::equal(scanner.words(), scanner.words() + 10, reference.words()));
        } while (bothStepped(scanner.next(stride), reference.next(stride)));
        // Stepping past the end must keep returning false rather than start again. The right side
        // runs only when the left returned false, which is the passing case.
        EXPECT_FALSE(scanner.next(stride) || reference.next(stride));
      }
      // Back to the parameter given to init(), so that the first bit image compared at the next
      // scale is again one of (2, 0).
      scanner.bitParam(vbf_BitParam(2, 0));
      reference.bitParam(vbf_BitParam(2, 0));
    } while (bothStepped(scanner.nextScale(), reference.nextScale()));
    // Guards against a loop that ends early: without it, scanners that both stopped after the
    // first scale would pass.
    EXPECT_GT(scales, 3);
  }
  // At scale 1 the samples are the pixels (the last row and column are not
  // sampled).
  vpf_Scanner scanner;
  configure(scanner, false);
  scanner.init(image, vbf_BitParam(2, 0));
  // 83 pixels give 82 samples, and a border of 3 on either side adds 6.
  ASSERT_EQ(scanner.bitWidthE, 82 + 6);
  for (int32 y = 0; y < 70; ++y) {
    for (int32 x = 0; x < 82; ++x) {
      // Sample (0, 0) lies at (3, 5), just inside the border, while the source index uses the full
      // image width of 83.
      ASSERT_EQ(scanner.workImageE.pixel(3 + x, 5 + y), image.pixels()[y * 83 + x]);
    }
  }
}

TEST_F(VpfScanDetectorTest, BitsNeedTheWorkImageOfTheCurrentScale) {
  const eim_ByteImage image = scene(83, 71);
  vpf_Scanner scanner;
  configure(scanner, false);
  scanner.init(image, vbf_BitParam(2, 0));
  // A border changed after the work image was made no longer fits it.
  scanner.borderWidthE = 4;
  // ebs_errorText gives the message of the error thrown by the call, or an empty string when
  // nothing is thrown, as the checks below rely on.
  EXPECT_EQ(ebs_errorText([&] { scanner.bitParam(vbf_BitParam(3, 1)); }),
            "ert_Error void vpf_Scanner::createBitImage() const:\n work image was not created");
  // nextScale makes a new one.
  EXPECT_TRUE(scanner.nextScale());
  // The same call that failed above now succeeds, since the work image was rebuilt with the border
  // of 4.
  EXPECT_EQ(ebs_errorText([&] { scanner.bitParam(vbf_BitParam(3, 1)); }), "");
  scanner.borderHeightE = 32;
  // The limit is checked when a work image is made, so setting the field raises nothing until the
  // scanner moves to another scale.
  EXPECT_EQ(ebs_errorText([&] { scanner.nextScale(); }),
            "ert_Error void vpf_Scanner::createWorkImage() const:\n borderHeightE >= 32");
  // A first scale below 1 enlarges the image, up to 32768 pixels a side.
  scanner.borderHeightE = 8;
  // Starts again through init(), because minScaleE matters for the first scale and the previous
  // nextScale() failed.
  scanner.minScaleE = 0.9f;
  EXPECT_EQ(ebs_errorText([&] { scanner.init(image, vbf_BitParam(2, 0)); }), "");
  EXPECT_GT(scanner.bitWidthE, image.widthE);
  scanner.minScaleE = 0.1f;
  EXPECT_EQ(ebs_errorText([&] { scanner.init(image, vbf_BitParam(2, 0)); }), "");
  scanner.minScaleE = 0.0f;
  // Scale 0 has no finite enlarged size. The check asks for some error without fixing its wording.
  EXPECT_NE(ebs_errorText([&] { scanner.init(image, vbf_BitParam(2, 0)); }), "");
}

// The same configuration in both detectors.
template <class Detector>
void configureDetector(Detector& detectorA, const std::vector<vbf_Feature*>& featuresA) {
  // No patch size is set here. The detector takes it from the bit feature, as the size error in a
  // later test shows by naming 12 x 12.
  setLevels(detectorA, featuresA);
  detectorA.maxDefScaleE = 2.5f;
  detectorA.scaleStepE = 1.25f;
  detectorA.overlapThrE = 0.3f;
}

TEST_F(VpfScanDetectorTest, WithoutPatchFeatureTheResultsAreTheBitDetectors) {
  const eim_ByteImage image = scene(90, 80);
  for (int stride : {1, 2}) {
    vbf_ScanDetector reference;
    vpf_ScanDetector detector;
    // Each detector gets its own feature objects, since setLevels() hands them over for good.
    configureDetector(reference, {new TopRowFeature(12), new ConstBitFeature(0.25f, 12)});
    configureDetector(detector, {new TopRowFeature(12), new ConstBitFeature(0.25f, 12)});
    reference.preScanStrideE = stride;
    detector.preScanStrideE = stride;
    reference.preScanLevelE = 1;
    detector.preScanLevelE = 1;
    ets_Float3DVecArr refUls, uls;
    ebs_FloatArr refAct, act;
    const int32 n = reference.process(image, refUls, refAct);
    // More than one result makes the element-by-element comparison check the order too, and the
    // positive first activity shows that these are real hits and not the single near miss reported
    // when nothing is found.
    ASSERT_GT(n, 1);
    ASSERT_GT(refAct[0], 0.0f);
    ASSERT_EQ(detector.process(image, uls, act), n);
    for (int32 i = 0; i < n; ++i) {
      EXPECT_EQ(uls[i], refUls[i]) << i;
      EXPECT_EQ(act[i], refAct[i]) << i;
    }
    // The generic detection-record form runs the same full scan.
    vde_DetInfoArr infos;
    // The base class reference selects the overload that takes a rectangle and detection records.
    // Just the number of results is compared.
    const vde_Detector& generic = detector;
    EXPECT_EQ(generic.process(image, ets_IntRect(), infos), n);
  }
  // Without hits the bit detector reports a level-depth confidence, this one
  // the raw best activity.
  vbf_ScanDetector reference;
  vpf_ScanDetector detector;
  // The first level rejects each window with -0.3, so the 0.5 of the second level never counts.
  configureDetector(reference, {new ConstBitFeature(-0.3f, 12), new ConstBitFeature(0.5f, 12)});
  configureDetector(detector, {new ConstBitFeature(-0.3f, 12), new ConstBitFeature(0.5f, 12)});
  ets_Float3DVecArr uls;
  ebs_FloatArr act;
  ASSERT_EQ(reference.process(image, uls, act), 1);
  // Level 0 of 2 gives (-0.3 + 0 + 1 - 2) / 2 = -0.65 in the reference, while the other detector
  // returns -0.3 unchanged.
  EXPECT_FLOAT_EQ(act[0], (-0.3f + 0 + 1 - 2) / 2);
  ASSERT_EQ(detector.process(image, uls, act), 1);
  EXPECT_FLOAT_EQ(act[0], -0.3f);
}

TEST_F(VpfScanDetectorTest, PatchFeatureJudgesEveryHitOnTheGreyWindow) {
  const eim_ByteImage image = scene(90, 80);
  vpf_ScanDetector detector;
  configureDetector(detector, {new ConstBitFeature(0.5f, 12)});
  // Staying at scale 1 lets a result position be used directly as a pixel position, with a window
  // of 12 x 12 pixels.
  detector.maxDefScaleE = 1.0f;
  detector.overlapThrE = 1.0f;  // every surviving hit is reported
  detector.patchFeatureE.objectPtr = vbf_owned(new MeanFeature(100.0f, 12));
  ets_Float3DVecArr uls;
  ebs_FloatArr act;
  const int32 n = detector.process(image, uls, act);
  ASSERT_GT(n, 5);
  // Each result's window mean, from the image itself: samples outside the
  // sampled (w - 1) x (h - 1) area count 0.
  auto windowMean = [&](int32 x0A, int32 y0A) {
    double sum = 0;
    for (int32 y = y0A; y < y0A + 12; ++y) {
      for (int32 x = x0A; x < x0A + 12; ++x) {
        // The 90 x 80 image is sampled over 89 x 79 pixels. Positions beyond that add nothing to
        // the sum, yet the divisor stays 144, so windows over the edge get a lower mean.
        if (x >= 0 && y >= 0 && x < 89 && y < 79) sum += image.pixels()[y * 90 + x];
      }
    }
    return sum / 144;
  };
  for (int32 i = 0; i < n; ++i) {
    const double mean = windowMean(static_cast<int32>(uls[i].x), static_cast<int32>(uls[i].y));
    // The patch feature returns mean - 100, so a surviving hit must lie above 100.
    ASSERT_GT(mean, 100.0) << i;
    // The patch activity is squashed by tanh(a / 2) and averaged with the bit level's 0.5. A mean
    // of 101 gives (0.462 + 0.5) / 2 = 0.481.
    EXPECT_NEAR(act[i], (std::tanh((mean - 100) / 2) + 0.5) / 2, 1e-4) << i;
  }
  // Rejecting every hit leaves the best patch confidence as the near miss.
  detector.patchFeatureE.objectPtr = vbf_owned(new MeanFeature(300.0f, 12));
  ASSERT_EQ(detector.process(image, uls, act), 1);
  const double best = windowMean(static_cast<int32>(uls[0].x), static_cast<int32>(uls[0].y));
  EXPECT_NEAR(act[0], std::tanh((best - 300) / 2), 1e-4);
  EXPECT_LT(act[0], 0.0f);
}

TEST_F(VpfScanDetectorTest, PatchFeatureOfAnotherSizeIsRefusedAtInit) {
  const eim_ByteImage image = scene(90, 80);
  vpf_ScanDetector detector;
  configureDetector(detector, {new ConstBitFeature(0.5f, 12)});
  // 13 against the bit feature's 12, with an offset of 0 so that the size is the reason for
  // refusal and not the activity.
  detector.patchFeatureE.objectPtr = vbf_owned(new MeanFeature(0.0f, 13));
  ets_Float3DVecArr uls;
  ebs_FloatArr act;
  const std::string expected =
      "ert_Error void vpf_ScanDetector::init() const:\npatch feature size 13 x 13 differs from the "
      "patch "
      "size 12 x 12";
  EXPECT_EQ(ebs_errorText([&] { detector.process(image, uls, act); }), expected);
  // Still refused on the next call.
  EXPECT_EQ(ebs_errorText([&] { detector.process(image, uls, act); }), expected);
}

TEST_F(VpfScanDetectorTest, RecordAndAssignments) {
  vbf_ScanDetector source;
  auto* dense = new vbf_L04Dns2x2Ftr;
  // The size is set on the feature and not on the source detector, so the 14 expected after the
  // assignment has to come from the feature.
  dense->patchWidthE = 14;
  dense->patchHeightE = 14;
  configureDetector(source, {dense});
  source.preScanStrideE = 3;
  source.preFilterE = true;
  source.borderWidthE = 2;
  vpf_ScanDetector detector;
  // Filled beforehand so that the check for an empty reference proves that the assignment clears
  // it.
  detector.patchFeatureE.objectPtr = vbf_owned(new MeanFeature(0.0f, 14));
  // The cast selects the generic assignment, which has to find out the class of the source at run
  // time.
  detector = static_cast<const ebs_Object&>(source);
  // The resolved patch size of the source's feature, no patch feature.
  EXPECT_EQ(detector.patchWidthE, 14);
  EXPECT_EQ(detector.patchHeightE, 14);
  EXPECT_TRUE(detector.patchFeatureE.isEmpty());
  EXPECT_EQ(detector.preScanStrideE, 3);
  EXPECT_TRUE(detector.preFilterE);
  EXPECT_EQ(detector.borderWidthE, 2);
  EXPECT_EQ(detector.minScaleE, -1.0f);
  EXPECT_FALSE(detector.featureE.isEmpty());

  // The record: seventeen fields of version 1.00, the patch feature last.
  vpf_PixelFeature pixel;
  pixel.patchWidthE = 14;
  pixel.patchHeightE = 14;
  // One threshold and one weight for each of the 14 x 14 = 196 pixels.
  for (int i = 0; i < 196; ++i) pixel.thrArrE.append(0), pixel.wgtArrE.append(1);
  // A clone goes into the detector because pixel itself lives on the stack and is used again
  // below.
  detector.patchFeatureE.objectPtr = pixel.clone();
  detector.featureE = ebs_ObjectRef();
  detector.bitParamE = vbf_BitParam(3, 1);
  const std::string text = ebs_record(esm_IO_ASCII, detector);
  // Position 0 means that the record starts with the class name and version, followed directly by
  // the patch width.
  EXPECT_EQ(text.find("vpf_ScanDetector 1.00\npatch width =   14\n"), 0u) << text;
  const size_t bitFeature = text.find("\nbit feature =   ");
  const size_t patchFeature = text.find("\npatch feature = ebs_ObjectRef to vpf_PixelFeature");
  ASSERT_NE(bitFeature, std::string::npos);
  ASSERT_NE(patchFeature, std::string::npos);
  EXPECT_GT(patchFeature, text.find("\npre filter = "));
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    vpf_ScanDetector back;
    ebs_readRecord(io, ebs_record(io, detector), back);
    // Round trips are compared through their written records, because operator== is true for any
    // two detectors and could not reveal a lost field.
    EXPECT_EQ(ebs_record(io, back), ebs_record(io, detector));
    const vpf_ScanDetector copy(back);
    EXPECT_EQ(ebs_record(io, copy), ebs_record(io, detector));
    // Equality is the detector base's kind-of test: true for any detector.
    EXPECT_TRUE(copy == detector);
    EXPECT_TRUE(copy == source);
    EXPECT_TRUE(copy == vpf_SatDetector());
    EXPECT_FALSE(copy == pixel);
  }
  // A record that ends before the patch feature is refused, as is one whose
  // patch feature is not a patch feature.
  vpf_ScanDetector back;
  EXPECT_NE(
      ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, text.substr(0, patchFeature + 1), back); }),
      "");
  vpf_ScanDetector wrong(detector);
  // Writing such a reference is accepted; the class is checked when the record is read back.
  wrong.patchFeatureE = vbf_BitParam(2, 1);
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, wrong), back);
            }).find("must inherit vpf_Feature"),
            std::string::npos);
  // Versions newer than 1.00 are refused.
  std::string newer = text;
  // The first "1.00" in the text is the version in the header, as checked above, so no field value
  // is changed.
  newer.replace(newer.find("1.00"), 4, "1.01");
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, newer, back); }), "");

  vpf_PixelFeature notADetector;
  // A source of an unrelated class must raise an error that names both classes.
  EXPECT_EQ(
      ebs_errorText([&] { detector = static_cast<const ebs_Object&>(notADetector); }),
      "ert_Error ebs_Object& vpf_ScanDetector::operator=( const ebs_Object& objectA ) : cannot "
      "convert class 'vpf_PixelFeature&' into 'vpf_ScanDetector&'");
}

}  // namespace
