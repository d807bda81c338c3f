#include "vision/vbf/vbf_scan_detector.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vbf/testing/vbf_test_models.h"
#include "vision/vbf/vbf_library.h"

namespace {

class VbfScanDetectorTest : public testing::Test {
 protected:
  void SetUp() override { vbf_init(); }
};

// A feature of fixed activity.
class ConstFeature : public vbf_Feature {
 public:
  ConstFeature(float activityA, int32 sizeA) : activityE(activityA), sizeE(sizeA) {}
  int32 patchWidth() const override { return sizeE; }
  int32 patchHeight() const override { return sizeE; }
  float activity(const uint32*) const override { return activityE; }
  float activityE;
  int32 sizeE;
};

// 1 - 4 x the share of the window's bits that differ from a stored window.
class MatchFeature : public vbf_Feature {
 public:
  MatchFeature(const uint32* wordsA, int32 sizeA) : wordsE(wordsA, wordsA + sizeA), sizeE(sizeA) {}
  int32 patchWidth() const override { return sizeE; }
  int32 patchHeight() const override { return sizeE; }
  float activity(const uint32* patchA) const override {
    const uint32 rows = (1u << sizeE) - 1;
    int32 differ = 0;
    for (int32 i = 0; i < sizeE; ++i) differ += __builtin_popcount((patchA[i] ^ wordsE[i]) & rows);
    return 1.0f - 4.0f * static_cast<float>(differ) / static_cast<float>(sizeE * sizeE);
  }
  std::vector<uint32> wordsE;
  int32 sizeE;
};

// A smooth scene: a gradient with a bright disc, so that windows one pixel
// apart differ in few bits.
eim_ByteImage scene(int32 widthA, int32 heightA) {
  eim_ByteImage image(widthA, heightA, false);
  for (int32 y = 0; y < heightA; ++y) {
    for (int32 x = 0; x < widthA; ++x) {
      const float d = std::hypot(static_cast<float>(x - 61), static_cast<float>(y - 47));
      const int v = d < 9 ? 220 : 40 + (x + 2 * y) % 50 + (d < 15 ? 30 : 0);
      image.pixels()[y * widthA + x] = static_cast<uint8>(v);
    }
  }
  return image;
}

void setSingle(vbf_ScanDetector& detectorA, vbf_Feature* featureA) {
  detectorA.featureE.objectPtr = vbf_owned(featureA);
  detectorA.bitParamE = vbf_BitParam(2, 0);
}

void setLevels(vbf_ScanDetector& detectorA, const std::vector<vbf_Feature*>& featuresA) {
  auto* features = new ebs_ObjectArr;
  auto* params = new ebs_ObjectArr;
  for (vbf_Feature* feature : featuresA) {
    features->push().objectPtr = vbf_owned(feature);
    params->push() = vbf_BitParam(2, 0);
  }
  detectorA.featureE.objectPtr = vbf_owned(features);
  detectorA.bitParamE.objectPtr = vbf_owned(params);
}

// The stored window of the bit image at (xA, yA) of scale 1.
std::vector<uint32> windowAt(const eim_ByteImage& imageA, int32 xA, int32 yA, int32 sizeA) {
  vbf_Scanner scanner;
  scanner.patchWidthE = sizeA;
  scanner.patchHeightE = sizeA;
  scanner.borderWidthE = 6;
  scanner.borderHeightE = 8;
  scanner.init(imageA, vbf_BitParam(2, 0));
  EXPECT_TRUE(scanner.goTo(xA, yA));
  return std::vector<uint32>(scanner.words(), scanner.words() + sizeA);
}

TEST_F(VbfScanDetectorTest, NearMissConfidenceWithoutHits) {
  const eim_ByteImage image = scene(90, 80);
  struct Case {
    std::vector<float> activities;
    float confidence;
  };
  const Case cases[] = {
      {{-0.3f}, -0.3f},
      // Nothing passes level 0 of two.
      {{-0.3f, 0.5f}, (-0.3f + 0 + 1 - 2) / 2},
      // Everything passes level 0 and fails level 1 with -0.2.
      {{0.5f, -0.2f}, (-0.2f + 1 + 1 - 2) / 2},
  };
  for (const Case& c : cases) {
    vbf_ScanDetector detector;
    std::vector<vbf_Feature*> features;
    for (float a : c.activities) features.push_back(new ConstFeature(a, 12));
    setLevels(detector, features);
    ets_Float3DVecArr uls;
    ebs_FloatArr act;
    ASSERT_EQ(detector.process(image, uls, act), 1);
    EXPECT_FLOAT_EQ(act[0], c.confidence);
    // The first window of the first scale: the border is outside the image.
    EXPECT_EQ(uls[0].x, -6.0f);
    EXPECT_EQ(uls[0].y, -8.0f);
    EXPECT_EQ(uls[0].z, 1.0f);
  }
  // No window position at the first scale.
  vbf_ScanDetector tiny;
  setSingle(tiny, new ConstFeature(0.5f, 40));
  tiny.borderWidthE = 0;
  tiny.borderHeightE = 0;
  ets_Float3DVecArr uls;
  ebs_FloatArr act;
  ASSERT_EQ(tiny.process(scene(40, 60), uls, act), 1);
  EXPECT_EQ(act[0], -1.0f);
  EXPECT_EQ(uls[0].x, 0.0f);
  EXPECT_EQ(uls[0].z, 0.0f);
}

TEST_F(VbfScanDetectorTest, FullScanFindsTheStoredWindowAndThePreScanRefinesToIt) {
  const eim_ByteImage image = scene(120, 100);
  // An odd position, which the stride-2 grid does not visit.
  const int32 x0 = 51;
  const int32 y0 = 45;
  const std::vector<uint32> window = windowAt(image, x0, y0, 16);
  for (int stride : {1, 2, 4}) {
    vbf_ScanDetector detector;
    auto* sequence = new vbf_Sequence;
    sequence->featureArrE.push().objectPtr = vbf_owned(new MatchFeature(window.data(), 16));
    sequence->featureArrE.push().objectPtr = vbf_owned(new ConstFeature(1.0f, 16));
    sequence->thrArrE.size(2);
    sequence->thrArrE[0] = 0;
    sequence->thrArrE[1] = 0;
    setSingle(detector, sequence);
    detector.maxDefScaleE = 1.0f;
    detector.preScanStrideE = stride;
    detector.preScanLevelE = 1;
    ets_Float3DVecArr uls;
    ebs_FloatArr act;
    ASSERT_GE(detector.process(image, uls, act), 1) << stride;
    EXPECT_EQ(uls[0].x, static_cast<float>(x0 - 6)) << stride;
    EXPECT_EQ(uls[0].y, static_cast<float>(y0 - 8)) << stride;
    // Both stages at margin 1: 2 / (2 x 2).
    EXPECT_FLOAT_EQ(act[0], 0.5f) << stride;
    // The stage array is whole again.
    EXPECT_EQ(sequence->featureArrE.size(), 2);
    for (int32 i = 1; i < act.size(); ++i) EXPECT_LE(act[i], act[0]);
  }
}

TEST_F(VbfScanDetectorTest, CandidatesGroupByScaleAndSetTheFirstScale) {
  const eim_ByteImage image = scene(120, 100);
  const std::vector<uint32> window = windowAt(image, 51, 45, 16);
  vbf_ScanDetector detector;
  setSingle(detector, new MatchFeature(window.data(), 16));
  ets_Float3DVecArr in;
  in.size(3);
  in[0] = ets_Float3DVec(45, 37, 1.0f);
  in[1] = ets_Float3DVec(10, 10, 1.0f);
  in[2] = ets_Float3DVec(45, 37, 1.5f);
  ets_Float3DVecArr out;
  ebs_FloatArr act;
  ASSERT_GE(detector.process(image, in, out, act), 1);
  EXPECT_EQ(out[0].x, 45.0f);
  EXPECT_EQ(out[0].y, 37.0f);
  EXPECT_FLOAT_EQ(act[0], 1.0f);
  EXPECT_EQ(detector.process(image, ets_Float3DVecArr(), out, act), 0);
  std::swap(in[0], in[2]);
  EXPECT_EQ(ebs_errorText([&] { detector.process(image, in, out, act); }),
            "ert_Error int32 vbf_ScanDetector::process( const eim_ByteImage& imageA, const "
            "ets_Float3DVecArr& inUlsArrA, ets_Float3DVecArr& outUlsArrA, ebs_FloatArr& actArrA ) "
            "const:\nScales in inUlsArrA are not sorted in ascending order");
  // The first candidate's scale stays the scanner's first scale for full
  // scans until setRange initialises again.
  ets_Float3DVecArr uls;
  detector.process(image, uls, act);
  for (int32 i = 0; i < uls.size(); ++i) EXPECT_GE(uls[i].z, 1.5f);
  auto* graph = new egp_SpatialGraph;
  graph->setNodeCount(2);
  graph->node(0).id = 0;
  graph->node(1).id = 1;
  graph->node(1).pos = ets_Float3DVec(3, 4, 0);
  detector.refGraphE.objectPtr = vbf_owned(graph);
  detector.setRange(5, 10);
  detector.process(image, uls, act);
  EXPECT_EQ(detector.scannerE.minScaleE, 1.0f);
  EXPECT_EQ(detector.scannerE.maxScaleE, 2.0f);
  // Equal reference ids find no distance.
  EXPECT_EQ(vbf_refDistance(*graph, 1, 1), -1.0f);
  EXPECT_EQ(vbf_refDistance(*graph, 1, 0), 5.0f);
  // Every node of the first id is tested against it only, so two nodes of
  // one id give no distance between them either.
  egp_SpatialGraph twice(*graph);
  twice.node(0).id = 1;
  EXPECT_EQ(vbf_refDistance(twice, 1, 1), -1.0f);
  EXPECT_EQ(vbf_refDistance(twice, 1, 0), -1.0f);
  detector.refId2E = 0;
  EXPECT_EQ(ebs_errorText([&] { detector.setRange(5, 10); }),
            "ert_Error void vbf_ScanDetector::setRange( float minDistA, float maxDistA ):\nCould "
            "not determine reference distance in reference graph");
}

TEST_F(VbfScanDetectorTest, DetectionRecordsThroughTheGenericForm) {
  const eim_ByteImage image = scene(120, 100);
  const std::vector<uint32> window = windowAt(image, 51, 45, 16);
  vbf_ScanDetector detector;
  setSingle(detector, new MatchFeature(window.data(), 16));
  detector.maxDefScaleE = 1.0f;
  ets_Float3DVecArr uls;
  ebs_FloatArr act;
  const int32 n = detector.process(image, uls, act);
  vde_DetInfoArr infos;
  const vde_Detector& generic = detector;
  EXPECT_EQ(generic.process(static_cast<const eim_Image&>(image), ets_IntRect(0, 0, 0, 0), infos),
            n);
  EXPECT_EQ(infos[0].uls.x, uls[0].x);
  EXPECT_EQ(infos[0].act, act[0]);
  EXPECT_EQ(generic.process(image, ets_IntRect(0, 0, 20, 20), infos), 0);
}

TEST_F(VbfScanDetectorTest, RecordVersionsAndLevelChecks) {
  vbf_ScanDetector detector;
  detector.bitParamE = vbf_BitParam(3, 1);
  vbf_Sequence sequence;
  detector.featureE = sequence;
  detector.preScanStrideE = 2;
  detector.preFilterE = true;
  const std::string text = ebs_record(esm_IO_ASCII, detector);
  EXPECT_EQ(text.substr(0, text.find("bit param")),
            "vbf_ScanDetector 1.04\npatch width =   -1\npatch height =  -1\nmin def scale = 1\n"
            "max def scale = -1\nscale step =    1.07177\noverlap thr =   0.25\n"
            "border width =  6\nborder height = 8\n");
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vbf_ScanDetector again;
    ebs_readRecord(type, ebs_record(type, detector), again);
    EXPECT_EQ(ebs_record(esm_IO_ASCII, again), text);
  }
  const std::string old =
      "vbf_ScanDetector 1.00\npatch width = 20\npatch height = 22\nmin def scale = 1\n"
      "max def scale = 4\nscale step = 1.2\noverlap thr = 0.5\n"
      "bit param = ebs_ObjectRef to vbf_BitParam 1.01\nouter radius = 2\ninner radius = 0\n"
      "feature = ebs_ObjectRef to NULL\nref graph = ebs_ObjectRef to NULL\n";
  vbf_ScanDetector fromOld;
  fromOld.refId2E = 7;
  ebs_readRecord(esm_IO_ASCII, old, fromOld);
  EXPECT_EQ(fromOld.patchHeightE, 22);
  EXPECT_EQ(fromOld.borderWidthE, 6);
  EXPECT_EQ(fromOld.refId2E, 7);
  EXPECT_EQ(fromOld.minScaleE, -1.0f);
  // Two feature levels need two bit parameters.
  vbf_ScanDetector two;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(
                  esm_IO_ASCII,
                  "vbf_ScanDetector 1.00\npatch width = 20\npatch height = 22\nmin def scale = 1\n"
                  "max def scale = 4\nscale step = 1.2\noverlap thr = 0.5\n"
                  "bit param = ebs_ObjectRef to ebs_ObjectArr size = 1\nvbf_BitParam 1.01\n"
                  "outer radius = 2\ninner radius = 0\nfeature = ebs_ObjectRef to ebs_ObjectArr "
                  "size = 2\nvbf_Sequence 1.00\nfeature arr = ebs_ObjectArr size = 0\nthr arr = "
                  "ebs_FloatArr size = 0 ( )\ninfo list = end_of_list\nvbf_Sequence 1.00\nfeature "
                  "arr = ebs_ObjectArr size = 0\nthr arr = ebs_FloatArr size = 0 ( )\ninfo list = "
                  "end_of_list\nref graph = ebs_ObjectRef to NULL\n",
                  two);
            }).find("2 feature levels need as many bit parameters"),
            std::string::npos);
  vbf_ScanDetector none;
  ets_Float3DVecArr uls;
  ebs_FloatArr act;
  EXPECT_EQ(ebs_errorText([&] { none.process(scene(60, 60), uls, act); }),
            "ert_Error void vbf_ScanDetector::init() const:\npatch width not specified");
}

}  // namespace
