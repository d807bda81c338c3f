#include "vision/vlf/vlf_local_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vision_libraries.h"
#include "vision/vlf/vlf_rect_feature.h"
#include "vision/vlf/vlf_test_face.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// Landmarks of the reference frame.
const ets_Float2DVec refPoints[5] = {{30, 30}, {70, 30}, {50, 50}, {35, 72}, {65, 72}};

// The face in the picture: the reference scaled by 1.2, turned by 8 degrees
// and moved by (40, 30).
ets_Float2DVec toImage(const ets_Float2DVec& pA) {
  const double c = 1.2 * std::cos(8 * pi / 180), s = 1.2 * std::sin(8 * pi / 180);
  return ets_Float2DVec(static_cast<float>(c * pA.x - s * pA.y + 40),
                        static_cast<float>(s * pA.x + c * pA.y + 30));
}

eim_ByteImage facePicture(int32 countA) {
  std::vector<vlf_Blob> blobs;
  for (int32 i = 0; i < countA; ++i) {
    const ets_Float2DVec p = toImage(refPoints[i]);
    blobs.push_back({p.x, p.y, 3.6f});
  }
  return vlf_blobImage(200, 200, blobs);
}

// A detector of countA scan nodes on the reference landmarks, each with a
// blob feature of a 9 x 9 patch.
vlf_LocalDetector detector(int32 countA, float thresholdA = 20) {
  vlf_LocalDetector d;
  d.patchSizeE = vlf_PatchSize(9, 9);
  d.scanWidthE = 12;
  d.scanHeightE = 12;
  egp_SpatialGraph ref;
  ebs_ObjectArr* features = vlf_hold(d.featureArrE, new ebs_ObjectArr);
  features->size(countA);
  for (int32 i = 0; i < countA; ++i) {
    ref.insertNode().id = i;
    ref.node(i).pos = ets_Float3DVec(refPoints[i].x, refPoints[i].y, 0);
    d.scanNodeClusterE.append(refPoints[i]);
    d.scanNodeNamesE.append(ebs_String(("n" + std::to_string(i)).c_str()));
    vlf_hold((*features)[i], new vlf_BlobFeature(9, 3, thresholdA));
  }
  d.refGraphE = ref;
  vlf_hold(d.specsE, new vlf_Specs);
  return d;
}

vlf_BlobFeature& blobFeature(const vlf_LocalDetector& dA, int32 iA) {
  const ebs_ObjectArr& arr = dynamic_cast<const ebs_ObjectArr&>(*dA.featureArrE.objectPtr);
  return dynamic_cast<vlf_BlobFeature&>(*arr.elementPtr(iA));
}

// The true landmarks, moved by up to 3 pixels.
egp_SpatialGraph perturbedInput(int32 countA, uint32 seedA) {
  std::mt19937 rng(seedA);
  std::uniform_real_distribution<float> shift(-3, 3);
  egp_SpatialGraph g;
  for (int32 i = 0; i < countA; ++i) {
    const ets_Float2DVec p = toImage(refPoints[i]);
    g.insertNode().id = i;
    g.node(i).pos = ets_Float3DVec(p.x + shift(rng), p.y + shift(rng), 0);
  }
  return g;
}

class VlfLocalDetectorTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

TEST_F(VlfLocalDetectorTest, PerturbedNodesMoveBackOntoThePlantedLandmarks) {
  const eim_ByteImage image = facePicture(5);
  const vlf_LocalDetector d = detector(5);
  for (uint32 seed : {1u, 2u, 3u}) {
    egp_SpatialGraph out;
    const float confidence = d.process(image, perturbedInput(5, seed), out);
    ASSERT_EQ(out.nodeCount(), 5);
    for (int32 i = 0; i < 5; ++i) {
      const ets_Float2DVec truth = toImage(refPoints[i]);
      EXPECT_LT(std::hypot(out.node(i).pos.x - truth.x, out.node(i).pos.y - truth.y), 1.0)
          << seed << " " << i;
    }
    // Every node was found: the confidence is tanh(0.001 S / N).
    const ebs_FloatArr weights = d.confidenceArr();
    double s = 0;
    for (int32 i = 0; i < weights.size(); ++i) s += weights[i];
    EXPECT_GT(confidence, 0);
    EXPECT_NEAR(confidence, std::tanh(0.001 * s / 5), 1e-6);
  }
}

TEST_F(VlfLocalDetectorTest, NothingFoundKeepsTheBestNodeAloneAndScoresZero) {
  // Nothing passes; the damped contrasts still pull every node, but with
  // N = 3 only the best-ranked one (3 >> 1) carries the final map: the nodes
  // move by one common translation.
  const eim_ByteImage image = facePicture(3);
  vlf_LocalDetector d = detector(3, 1000);
  for (int32 i = 0; i < 3; ++i) blobFeature(d, i).rejectWeightE = true;
  const egp_SpatialGraph input = perturbedInput(3, 7);
  egp_SpatialGraph out;
  EXPECT_EQ(d.process(image, input, out), 0.0f);
  egp_SpatialGraph unmoved;
  d.featureArrE.objectPtr = ebs_ObjectPtr();
  vlf_LocalDetector plain = detector(3, 1000);  // rejected patches weigh 0
  plain.process(image, input, unmoved);
  const float dx = out.node(0).pos.x - unmoved.node(0).pos.x;
  const float dy = out.node(0).pos.y - unmoved.node(0).pos.y;
  EXPECT_GT(std::hypot(dx, dy), 0.1);
  for (int32 i = 1; i < 3; ++i) {
    EXPECT_NEAR(out.node(i).pos.x - unmoved.node(i).pos.x, dx, 1e-3);
    EXPECT_NEAR(out.node(i).pos.y - unmoved.node(i).pos.y, dy, 1e-3);
  }
}

TEST_F(VlfLocalDetectorTest, NodesInNoGroupAreRefinedLikeAnyOther) {
  // Group bits play no part: graphs whose nodes are in no group, or only some
  // of them, give the result of the same graphs with every node in group 1,
  // and kept input nodes are not taken twice.
  const eim_ByteImage image = facePicture(5);
  const auto refine = [&](egp_GroupCase refA, egp_GroupCase inA, bool keepA) {
    vlf_LocalDetector d = detector(5);
    d.keepInputNodesE = keepA;
    d.refGraphE = egp_withGroups(dynamic_cast<const egp_SpatialGraph&>(*d.refGraphE.objectPtr),
                                 refA.bits, refA.oddBits);
    egp_SpatialGraph out;
    const float confidence =
        d.process(image, egp_withGroups(perturbedInput(5, 1), inA.bits, inA.oddBits), out);
    return std::make_pair(confidence, out);
  };
  for (bool keep : {false, true}) {
    const auto expected = refine({1, 1}, {1, 1}, keep);
    ASSERT_EQ(expected.second.nodeCount(), 5);
    for (const egp_GroupCase& ref : egp_groupCases) {
      for (const egp_GroupCase& in : {egp_GroupCase{1, 1}, ref}) {
        SCOPED_TRACE(testing::Message()
                     << ref.bits << ref.oddBits << " " << in.bits << in.oddBits << " " << keep);
        const auto got = refine(ref, in, keep);
        EXPECT_EQ(got.first, expected.first);
        ASSERT_EQ(got.second.nodeCount(), 5);
        for (int32 i = 0; i < 5; ++i) {
          EXPECT_EQ(got.second.node(i).pos.x, expected.second.node(i).pos.x) << i;
          EXPECT_EQ(got.second.node(i).pos.y, expected.second.node(i).pos.y) << i;
          EXPECT_EQ(got.second.node(i).bf.bitsE, i % 2 ? ref.oddBits : ref.bits) << i;
        }
      }
    }
  }
}

TEST_F(VlfLocalDetectorTest, DenseNeighboursOnlyAboveTheThresholdAndOutlierTest) {
  const eim_ByteImage image = facePicture(5);
  const egp_SpatialGraph input = perturbedInput(5, 4);
  struct Case {
    int32 stride;
    float threshold;
    int64 evaluations;
  };
  // 13 x 13 window positions; stride 3 starts one in (the dense margin) and
  // steps 4 x 4 of them, and a dense neighbourhood adds 8 to each position
  // whose score exceeds the threshold (every score is at least 0.5).
  for (const Case& c : {Case{1, -1, 169}, Case{3, 100, 16}, Case{3, -1, 16 * 9}}) {
    vlf_LocalDetector d = detector(5);
    d.strideE = c.stride;
    d.denseConfThrE = c.threshold;
    egp_SpatialGraph out;
    d.process(image, input, out);
    EXPECT_EQ(blobFeature(d, 2).evaluationsE, c.evaluations) << c.stride << " " << c.threshold;
  }
  // Off (-1) clears no flag; a tight limit clears all, leaving nothing
  // found.
  vlf_LocalDetector d = detector(5);
  egp_SpatialGraph out;
  EXPECT_GT(d.process(image, input, out), 0.0f);
  d.outlierDistanceE = 1e-4f;
  EXPECT_EQ(d.process(image, input, out), 0.0f);
}

TEST_F(VlfLocalDetectorTest, ModelErrors) {
  const eim_ByteImage image = facePicture(5);
  const egp_SpatialGraph input = perturbedInput(5, 1);
  egp_SpatialGraph out;
  const std::string process =
      "ert_Error float vlf_LocalDetector::process( const eim_ByteImage& imageA, const "
      "egp_SpatialGraph& inGraphA, egp_SpatialGraph& outGraphA ) const:\n";
  const std::string feature =
      "ert_Error const vlf_Feature& vlf_LocalDetector::feature( const ebs_String& tagA ) "
      "const:\n";
  vlf_LocalDetector d = detector(5);
  EXPECT_EQ(&d.feature(ebs_String("n3")), &blobFeature(d, 3));
  EXPECT_EQ(ebs_errorText([&] { d.feature(ebs_String("x")); }), feature + "could not find tag 'x'");

  vlf_LocalDetector shorter = detector(5);
  dynamic_cast<ebs_ObjectArr&>(*shorter.featureArrE.objectPtr).size(4, true);
  EXPECT_EQ(ebs_errorText([&] { shorter.process(image, input, out); }),
            process + "featureArrE holds 4 features for 5 scan nodes");
  EXPECT_EQ(ebs_errorText([&] { shorter.feature(ebs_String("n4")); }),
            feature + "no feature for tag 'n4' available");
  vlf_LocalDetector hole = detector(5);
  dynamic_cast<ebs_ObjectArr&>(*hole.featureArrE.objectPtr)[2].objectPtr = ebs_ObjectPtr();
  EXPECT_EQ(ebs_errorText([&] { hole.process(image, input, out); }),
            process + "featureArrE element 2 is empty or no vlf_Feature");

  vlf_LocalDetector wrong = detector(5);
  wrong.featureArrE = ebs_FloatArr();
  EXPECT_EQ(ebs_errorText([&] { wrong.process(image, input, out); }),
            "ert_Error void vlf_LocalDetector::init() const:\nfeatureArrE contains wrong object "
            "(ebs_FloatArr)");
  vlf_LocalDetector none = detector(5);
  none.featureArrE.objectPtr = ebs_ObjectPtr();
  none.specsE.objectPtr = ebs_ObjectPtr();
  EXPECT_EQ(ebs_errorText([&] { none.feature(ebs_String("n1")); }),
            feature + "no features specified");
  EXPECT_EQ(ebs_errorText([&] { none.specs(); }),
            "ert_Error const vlf_Specs& vlf_LocalDetector::specs() const:\ndetector has no "
            "features");

  vlf_LocalDetector mapped = detector(5);
  mapped.shapeMapE = ebs_FloatArr();
  const egp_SpatialGraph before = out;
  EXPECT_EQ(ebs_errorText([&] { mapped.process(image, input, out); }),
            process + "wrong shape map attached (ebs_FloatArr)");
  EXPECT_TRUE(out.contentEqual(before));

  // A graph that is not finite asks for a crop no warp can make.
  egp_SpatialGraph far = input;
  far.node(0).pos.x = std::nanf("");
  EXPECT_EQ(ebs_errorText([&] { d.process(image, far, out); }).rfind(process + "crop of ", 0), 0u);
  // So does a scan window at the end of the int32 range, whose margin is
  // summed without wrapping.
  vlf_LocalDetector wide = detector(5);
  wide.scanWidthE = 2147483647;
  EXPECT_EQ(ebs_errorText([&] { wide.process(image, input, out); }).rfind(process + "crop of ", 0),
            0u);

  // No scan nodes: the reference laid on the face, confidence 0.
  vlf_LocalDetector empty = detector(0);
  empty.refGraphE = detector(5).refGraphE;
  EXPECT_EQ(empty.process(image, input, out), 0.0f);
  EXPECT_EQ(out.nodeCount(), 5);
}

TEST_F(VlfLocalDetectorTest, RecordsOfBothNodeListsAndVersions) {
  vlf_LocalDetector d;
  d.patchSizeE = vlf_PatchSize(9, 7);
  d.strideE = 3;
  d.denseConfThrE = 1.5f;
  d.scanNodeClusterE.append(ets_Float2DVec(1, 2));
  d.scanNodeClusterE.append(ets_Float2DVec(3, 4));
  d.scanNodeNamesE.append(ebs_String("a"));
  d.scanNodeNamesE.append(ebs_String("b"));
  ebs_ObjectArr features;
  features.size(2);
  features[0] = vlf_CompactRectFeature();
  d.featureArrE = features;
  d.keepInputNodesE = true;
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    vlf_LocalDetector back;
    ebs_readRecord(io, ebs_record(io, d), back);
    EXPECT_EQ(ebs_record(io, back), ebs_record(io, d));
  }
  const std::string text = ebs_record(esm_IO_ASCII, d);
  EXPECT_NE(text.find("scan nodes:\n\"a\" ( 1, 2 )\n\"b\" ( 3, 4 )\nend_of_nodes\n"),
            std::string::npos)
      << text;

  // The older list names each node's feature; a local detector lends its
  // feature of the same tag.
  const std::string lender = ebs_record(esm_IO_ASCII, d);
  const size_t nodes = text.find("scan nodes:");
  const size_t stageBase = text.find("stage base =");
  std::string old = text.substr(0, nodes) + "scan data:\n\"a\" ( 5, 6 ) feature = " + lender +
                    "\"c\" ( 7, 8 )\nend_of_data\n" + text.substr(stageBase);
  vlf_LocalDetector fromData;
  ebs_readRecord(esm_IO_ASCII, old, fromData);
  ASSERT_EQ(fromData.scanNodeClusterE.size(), 2);
  EXPECT_EQ(fromData.scanNodeClusterE[1].x, 7.0f);
  EXPECT_TRUE(fromData.feature(ebs_String("a")).isKindOf(vlf_CompactRectFeature().classId()));
  EXPECT_EQ(ebs_errorText([&] { fromData.feature(ebs_String("c")); }),
            "ert_Error const vlf_Feature& vlf_LocalDetector::feature( const ebs_String& tagA ) "
            "const:\nno feature for tag 'c' available");

  // Version 1.00 has no stride and dense threshold lines.
  std::string v100 = text;
  v100.replace(v100.find("1.01"), 4, "1.00");
  v100.erase(v100.find("stride ="), v100.find("interpolated") - v100.find("stride ="));
  vlf_LocalDetector fresh;
  ebs_readRecord(esm_IO_ASCII, v100, fresh);
  EXPECT_EQ(fresh.strideE, 1);
  EXPECT_EQ(fresh.denseConfThrE, 0.0f);
  EXPECT_TRUE(fresh.keepInputNodesE);
}

}  // namespace
