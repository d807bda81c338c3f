/*
 * Tests the plain and the advanced local scan detector on a small drawn image whose four discs sit
 * at known landmarks. Stub features with fixed, bit-counting or window-matching activities make
 * the best window predictable, so positions, confidences and selected nodes can be worked out by
 * hand. configure gives both detector types the same setup, and many tests then read the
 * detectors' public working state after process. The later tests cover the shape model step, the
 * two record forms and the refusal of unsuitable records.
 */
#include "vision/vbf/vbf_local_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egp/egp_graph_fit.h"
#include "vision/egp/egp_test_groups.h"
#include "vision/ets/ets_float_mat.h"
#include "vision/ets/ets_vec.h"
#include "vision/vbf/testing/vbf_test_models.h"
#include "vision/vbf/vbf_advanced_local_detector.h"
#include "vision/vbf/vbf_library.h"

namespace {

class VbfLocalDetectorTest : public testing::Test {
 protected:
  // Runs before each test, but does its work just once per process, as vbf_init returns at once on
  // later calls.
  void SetUp() override { vbf_init(); }
};

// A feature of fixed activity.
class ConstFeature : public vbf_Feature {
 public:
  explicit ConstFeature(float activityA) : activityE(activityA) {}
  int32 patchWidth() const override { return 12; }
  int32 patchHeight() const override { return 12; }
  // Ignores the window, so all windows tie and the first one wins. With the search of 10 from
  // configure that puts the detection 5 pixels left of and above the expected node.
  float activity(const uint32*) const override { return activityE; }
  float activityE;
};

// A negative activity that differs from window to window: minus the set
// bits of the patch over 1000, minus 0.01.
class BitsFeature : public vbf_Feature {
 public:
  int32 patchWidth() const override { return 12; }
  int32 patchHeight() const override { return 12; }
  float activity(const uint32* patchA) const override {
    int32 bits = 0;
    // The mask keeps the 12 columns of the patch; higher bits of a word belong to columns beside
    // it.
    for (int32 i = 0; i < 12; ++i) bits += __builtin_popcount(patchA[i] & 0xFFF);
    // Ranges from -0.01 with no bit set to -0.154 with all 144: below 0, so it is no detection,
    // but above the -1 that the advanced detector reports for undetected nodes.
    return -0.01f - static_cast<float>(bits) / 1000.0f;
  }
};

// 1 - 4 x the share of the window's bits that differ from a stored window.
class MatchFeature : public vbf_Feature {
 public:
  // The window is square: the number of words gives both its height and its width in bits.
  explicit MatchFeature(const std::vector<uint32>& wordsA)
      : wordsE(wordsA), sizeE(static_cast<int32>(wordsA.size())) {}
  int32 patchWidth() const override { return sizeE; }
  int32 patchHeight() const override { return sizeE; }
  float activity(const uint32* patchA) const override {
    // Valid for sizes up to 31, as a shift by 32 would be undefined.
    const uint32 rows = (1u << sizeE) - 1;
    int32 differ = 0;
    for (int32 i = 0; i < sizeE; ++i) differ += __builtin_popcount((patchA[i] ^ wordsE[i]) & rows);
    // A perfect match gives 1 and a quarter of the bits wrong gives 0: for 12 x 12 that is 36 of
    // 144. Beyond that the activity turns negative and the node no longer counts as detected.
    return 1.0f - 4.0f * static_cast<float>(differ) / static_cast<float>(sizeE * sizeE);
  }
  std::vector<uint32> wordsE;
  int32 sizeE;
};

// Serves as disc centres, reference graph and scan nodes at once, so a perfect refinement returns
// exactly these points.
const std::vector<ets_Float2DVec>& landmarks() {
  static const std::vector<ets_Float2DVec> points = {{34, 30}, {84, 28}, {36, 74}, {82, 76}};
  return points;
}

// Four discs of different sizes and rings on a flat ground, one at each
// landmark.
eim_ByteImage scene() {
  eim_ByteImage image(120, 110, false);
  const float radius[] = {5, 7, 4, 6};
  for (int32 y = 0; y < 110; ++y) {
    for (int32 x = 0; x < 120; ++x) {
      int v = 60;
      for (int32 k = 0; k < 4; ++k) {
        const float d = std::hypot(x - landmarks()[k].x, y - landmarks()[k].y);
        // Disc k has the grey value 200 - 20k inside its radius and a ring of 110 that is 3 pixels
        // wide: disc 1 is 180 up to distance 7 and 110 up to 10. Different sizes and values keep
        // the windows of the landmarks distinguishable.
        if (d < radius[k])
          v = 200 - 20 * k;
        else if (d < radius[k] + 3)
          v = 110;
      }
      // Addresses the pixels with a row length of 120, the image width.
      image.pixels()[y * 120 + x] = static_cast<uint8>(v);
    }
  }
  return image;
}

egp_SpatialGraph graphOf(const std::vector<ets_Float2DVec>& pointsA, int32 firstIdA = 0) {
  egp_SpatialGraph graph;
  for (size_t i = 0; i < pointsA.size(); ++i) {
    auto& node = static_cast<egp_SpatialNode&>(graph.insertNode());
    // Ids count up from firstIdA, so two graphs made with the same start have matching ids node by
    // node.
    node.id = firstIdA + static_cast<int32>(i);
    node.pos = ets_Float3DVec(pointsA[i].x, pointsA[i].y, 0);
  }
  return graph;
}

ege_Cluster2D clusterOf(const std::vector<ets_Float2DVec>& pointsA) {
  ege_Cluster2D cluster;
  for (const ets_Float2DVec& p : pointsA) cluster.append(p);
  return cluster;
}

ebs_ObjectPtr featureArr(const std::vector<vbf_Feature*>& featuresA) {
  auto* arr = new ebs_ObjectArr;
  // The array takes the features over, so callers pass newly made ones and do not delete them
  // afterwards. A raw pointer kept aside can still change a feature later.
  for (vbf_Feature* feature : featuresA) arr->push().objectPtr = vbf_owned(feature);
  return vbf_owned(arr);
}

// Both detectors over the landmarks of the scene: patch 12, search 10.
template <class Detector>
void configure(Detector& detectorA, const std::vector<vbf_Feature*>& featuresA) {
  // Expects a newly created detector, because the names and infos below are appended: a second
  // call would double the lists.
  detectorA.patchWidthE = 12;
  detectorA.patchHeightE = 12;
  detectorA.scanWidthE = 10;
  detectorA.scanHeightE = 10;
  detectorA.refGraphE = graphOf(landmarks());
  // Scan nodes are the first landmarks, one per feature, so at most four features fit. The
  // reference graph has all four nodes regardless.
  detectorA.nodeClusterE = clusterOf(std::vector<ets_Float2DVec>(
      landmarks().begin(), landmarks().begin() + static_cast<int32>(featuresA.size())));
  detectorA.featureArrE.objectPtr = featureArr(featuresA);
  detectorA.bitParamE = vbf_BitParam(2, 0);
  for (size_t i = 0; i < featuresA.size(); ++i) {
    detectorA.nodeNameListE.append(ebs_String("n"));
    detectorA.nodeInfoListE.append(ebs_String("i"));
  }
}

std::vector<vbf_Feature*> constFeatures(const std::vector<float>& activitiesA) {
  std::vector<vbf_Feature*> features;
  for (float a : activitiesA) features.push_back(new ConstFeature(a));
  return features;
}

ets_Float2DVec xy(const egp_SpatialGraph& graphA, int32 iA) {
  return ets_Float2DVec(graphA.node(iA).pos.x, graphA.node(iA).pos.y);
}

// Features that know the bit windows of the scene at the true landmarks.
std::vector<vbf_Feature*> trainedFeatures(const eim_ByteImage& imageA) {
  // Uses the same patch size and bit parameter as configure; otherwise the stored words would not
  // be comparable with the windows seen in the scan.
  vbf_Scanner scanner;
  scanner.patchWidthE = 12;
  scanner.patchHeightE = 12;
  scanner.borderWidthE = 0;
  scanner.borderHeightE = 0;
  scanner.init(imageA, vbf_BitParam(2, 0));
  std::vector<vbf_Feature*> result;
  for (const ets_Float2DVec& p : landmarks()) {
    // The window is addressed by its corner: 6 less than the landmark centres a patch of 12 on it,
    // so landmark (34, 30) gives (28, 24).
    EXPECT_TRUE(scanner.goTo(static_cast<int32>(p.x) - 6, static_cast<int32>(p.y) - 6));
    // Copies the 12 words, since the scanner moves on to the next landmark.
    result.push_back(new MatchFeature(std::vector<uint32>(scanner.words(), scanner.words() + 12)));
  }
  return result;
}

TEST_F(VbfLocalDetectorTest, ConfidenceAndSelectedNodes) {
  const eim_ByteImage image = scene();
  const egp_SpatialGraph input = graphOf(landmarks());
  struct Case {
    std::vector<float> activities;
    float confidence;
    int32 selected;
  };
  // Each case has activities, confidence and number of selected nodes. In the third, one detection
  // of 0.5 gives (1 - 0.5) / 4, while two nodes are selected because half of them stay whatever
  // their activity. The last shows that 0 counts as detected: three nodes with mean 1/3.
  const Case cases[] = {
      // The mean of no nodes counts as 1.
      {{-0.5f, -0.5f, -0.5f, -0.5f}, 0.0f, 2},
      {{0.5f, 0.25f, 0.5f, 0.75f}, (4 - 1 + 0.5f) / 4, 4},
      {{-0.5f, 0.5f, -0.5f, -0.5f}, 0.5f / 4, 2},
      {{0.5f, 0.5f, 0.0f, -0.5f}, (3 - (1 - 1.0f / 3)) / 4, 3},
  };
  for (const Case& c : cases) {
    vbf_LocalScanDetector plain;
    configure(plain, constFeatures(c.activities));
    egp_SpatialGraph out;
    EXPECT_FLOAT_EQ(plain.process(image, input, out), c.confidence);
    EXPECT_EQ(plain.orderArrE.size(), c.selected);
    ASSERT_EQ(plain.actArr().size(), 4);
    // Selection sorts an index list, so the activities themselves are still in node order.
    for (int32 i = 0; i < 4; ++i) EXPECT_EQ(plain.actArr()[i], c.activities[i]);

    vbf_AdvancedLocalScanDetector advanced;
    configure(advanced, constFeatures(c.activities));
    EXPECT_FLOAT_EQ(advanced.process(image, input, out), c.confidence);
    EXPECT_EQ(advanced.orderArrE.size(), c.selected);
  }
  // No scan nodes: quality 0.
  vbf_LocalScanDetector empty;
  configure(empty, {});
  egp_SpatialGraph out;
  EXPECT_EQ(empty.process(image, input, out), 0.0f);
  // The qualified call bypasses the override and reaches the base version, which throws.
  EXPECT_EQ(ebs_errorText([&] { empty.vbf_LocalDetector::actArr(); }),
            "ert_Error const ebs_FloatArr& vbf_LocalDetector::actArr() const:\nFunction is not "
            "implemented");
}

// The features learn the bit windows at the true landmarks; the refiners
// bring a displaced graph back onto them.
TEST_F(VbfLocalDetectorTest, RefinesDisplacedGraphOntoLandmarks) {
  const eim_ByteImage image = scene();
  // Makes a new set for each detector, because each one takes over the features it is given.
  auto features = [&]() { return trainedFeatures(image); };
  std::vector<ets_Float2DVec> guess = landmarks();
  // Displacements that a rigid fit hardly explains.
  const ets_Float2DVec offsets[] = {{0, 3}, {0, -3}, {0, -3}, {0, 3}};
  // The left column moves down at the top and up at the bottom, the right column the other way
  // round. No rotation or shift does that, so the correction has to come from the search, and 3
  // pixels are within its reach of 5.
  for (int32 i = 0; i < 4; ++i) guess[i] += offsets[i];
  const egp_SpatialGraph input = graphOf(guess);

  vbf_LocalScanDetector plain;
  configure(plain, features());
  vbf_AdvancedLocalScanDetector advanced;
  configure(advanced, features());
  vbf_AdvancedLocalScanDetector sequential;
  configure(sequential, features());
  sequential.sequentialFilterE = true;
  for (vbf_LocalDetector* detector :
       std::vector<vbf_LocalDetector*>{&plain, &advanced, &sequential}) {
    // Two detections with a mean activity m give (2 - 1 + m) / 4, so the bound still holds with
    // two of the four nodes lost, provided m is above 0.
    egp_SpatialGraph out;
    // The warp resamples the discs' edges a little, which costs some bits.
    EXPECT_GT(detector->process(image, input, out), 0.25f);
    ASSERT_EQ(out.nodeCount(), 4);
    for (int32 i = 0; i < 4; ++i) {
      EXPECT_NEAR(out.node(i).pos.x, landmarks()[i].x, 1.5f) << detector->classId().name << i;
      EXPECT_NEAR(out.node(i).pos.y, landmarks()[i].y, 1.5f) << detector->classId().name << i;
    }
    // The same graph as input and output.
    egp_SpatialGraph same = input;
    EXPECT_EQ(detector->process(image, same, same), detector->process(image, input, out));
    // Exact equality is intended: both calls run the same computation, and the output is written
    // after the last use of the input.
    for (int32 i = 0; i < 4; ++i) EXPECT_EQ(xy(same, i), xy(out, i));
  }
}

TEST_F(VbfLocalDetectorTest, NodesInNoGroupAreRefinedLikeAnyOther) {
  // Reference and input graphs in no group, or partly so, give the graph of
  // the same graphs in group 1, with the reference's groups.
  const eim_ByteImage image = scene();
  std::vector<ets_Float2DVec> guess = landmarks();
  const ets_Float2DVec offsets[] = {{0, 3}, {0, -3}, {0, -3}, {0, 3}};
  for (int32 i = 0; i < 4; ++i) guess[i] += offsets[i];
  // Takes the detector by forwarding reference, so that a temporary of either type can be passed.
  const auto refine = [&](auto&& detectorA, egp_GroupCase refA, egp_GroupCase inA) {
    configure(detectorA, trainedFeatures(image));
    // Replaces the graph that configure has set by one with the group bits under test; its
    // positions stay the same.
    detectorA.refGraphE = egp_withGroups(graphOf(landmarks()), refA.bits, refA.oddBits);
    egp_SpatialGraph out;
    const float confidence =
        detectorA.process(image, egp_withGroups(graphOf(guess), inA.bits, inA.oddBits), out);
    return std::make_pair(confidence, out);
  };
  const auto run = [&](bool advancedA, egp_GroupCase refA, egp_GroupCase inA) {
    return advancedA ? refine(vbf_AdvancedLocalScanDetector(), refA, inA)
                     : refine(vbf_LocalScanDetector(), refA, inA);
  };
  for (bool advanced : {false, true}) {
    // The baseline has reference and input in group 1, where each node is selected anyway.
    const auto expected = run(advanced, {1, 1}, {1, 1});
    for (const egp_GroupCase& ref : egp_groupCases) {
      // Pairs each reference case once with an ordinary input and once with an input grouped like
      // itself.
      for (const egp_GroupCase& in : {egp_GroupCase{1, 1}, ref}) {
        SCOPED_TRACE(testing::Message()
                     << advanced << " " << ref.bits << ref.oddBits << " " << in.bits << in.oddBits);
        const auto got = run(advanced, ref, in);
        EXPECT_EQ(got.first, expected.first);
        ASSERT_EQ(got.second.nodeCount(), 4);
        for (int32 i = 0; i < 4; ++i) {
          EXPECT_EQ(xy(got.second, i), xy(expected.second, i)) << i;
          // The expected bits come from the reference case alone, so groups leaking in from the
          // input would show when the two differ.
          EXPECT_EQ(got.second.node(i).bf.bitsE, i % 2 ? ref.oddBits : ref.bits) << i;
        }
      }
    }
  }
}

TEST_F(VbfLocalDetectorTest, ParallelAndSequentialAgreeWithoutCandidates) {
  const eim_ByteImage image = scene();
  const egp_SpatialGraph input = graphOf(landmarks());
  vbf_AdvancedLocalScanDetector parallel;
  // These activities vary with the window but stay negative. So no window is a candidate with
  // non-negative activity, and both filters must still agree on the best one.
  configure(parallel, {new BitsFeature, new BitsFeature, new BitsFeature, new BitsFeature});
  vbf_AdvancedLocalScanDetector sequential;
  configure(sequential, {new BitsFeature, new BitsFeature, new BitsFeature, new BitsFeature});
  sequential.sequentialFilterE = true;
  egp_SpatialGraph out;
  EXPECT_EQ(ebs_errorText([&] { parallel.process(image, input, out); }), "");
  EXPECT_EQ(ebs_errorText([&] { sequential.process(image, input, out); }), "");
  for (int32 i = 0; i < 4; ++i) {
    EXPECT_LT(parallel.actArrE[i], 0.0f);
    // Activities may differ by rounding, while the positions further down must be identical.
    EXPECT_FLOAT_EQ(sequential.actArrE[i], parallel.actArrE[i]);
  }
  // Covers just the kept nodes: with four negative activities that is the better half, two.
  for (int32 i = 0; i < parallel.detClusterE.size(); ++i) {
    EXPECT_EQ(sequential.detClusterE[i], parallel.detClusterE[i]);
  }
  // The sequential filter needs the unreduced image.
  sequential.scaleExpE = 1;
  EXPECT_EQ(ebs_errorText([&] { sequential.process(image, input, out); }),
            "ert_Error void vbf_AdvancedLocalScanDetector::sequentialScan( const eim_ByteImage& "
            "imageA, const ebs_ObjectArr& bitParamArrA, const ebs_ObjectArr& featureArrArrA, const "
            "ege_Cluster2D& inClusterA, ege_Cluster2D& outClusterA, ebs_FloatArr& actArrA ) "
            "const:\nscannerE.scaleExp() != 0");
}

// At half resolution the phases keep the input's resolution: features that
// know each landmark's window in the phase where it falls find every
// landmark exactly, among all windows of all four phases.
TEST_F(VbfLocalDetectorTest, ReducedScanFindsLandmarksInTheirPhase) {
  const eim_ByteImage image = scene();
  const egp_SpatialGraph input = graphOf(landmarks());
  vbf_AdvancedLocalScanDetector detector;
  // Placeholder features: the first call is made for its warped image and expected positions, from
  // which the real features are then taken.
  configure(detector, constFeatures({0, 0, 0, 0}));
  // A patch of 6 at half resolution covers the 12 pixels that the patch covers elsewhere in these
  // tests.
  detector.patchWidthE = 6;
  detector.patchHeightE = 6;
  detector.scaleExpE = 1;
  // Scan nodes beside the graph nodes, so that the four landmarks' windows
  // fall into the four phases.
  const ets_Float2DVec shifts[] = {{0, 1}, {1, 0}, {1, 1}, {0, 0}};
  // The second node moves to (85, 28), which is 51 pixels right of the leftmost node and level
  // with the topmost: odd in x and even in y. The asserts below confirm one phase for each
  // combination.
  for (int32 i = 0; i < 4; ++i) detector.nodeClusterE[i] += shifts[i];
  // Keeps the clusters in node order.
  detector.resetUndetectedE = true;
  egp_SpatialGraph out;
  detector.process(image, input, out);
  // The warped image and where the landmarks lie in it.
  const eim_ByteImage warped = detector.warpImageE;
  std::vector<vbf_Feature*> features;
  for (int32 i = 0; i < 4; ++i) {
    const ets_Float2DVec& c = detector.expClusterE[i];
    // Corner of the 12-pixel window around the node in the warped image, hence 6 less than its
    // centre.
    const int32 tx = static_cast<int32>(c.x) - 6;
    const int32 ty = static_cast<int32>(c.y) - 6;
    // The node must lie on a whole pixel, or the exact comparison of positions at the end could
    // not hold.
    ASSERT_EQ(static_cast<float>(tx + 6), c.x);
    vbf_LocalScanner scanner;
    scanner.patchWidthE = 6;
    scanner.patchHeightE = 6;
    scanner.scaleExpE = 1;
    scanner.init(warped, vbf_BitParam(2, 0));
    ASSERT_EQ(tx & 1, static_cast<int32>(shifts[i].x));
    ASSERT_EQ(ty & 1, static_cast<int32>(shifts[i].y));
    // The phase is the parity of the corner. Stepping ends with a failed assert if the scanner
    // runs out of phases before it gets there.
    while (scanner.phaseXE != (tx & 1) || scanner.phaseYE != (ty & 1)) {
      ASSERT_TRUE(scanner.nextPhase());
    }
    // Halving gives the corner in the reduced image, the lost remainder being the phase: corner 7
    // is position 3 in phase 1.
    scanner.goTo(tx >> 1, ty >> 1);
    features.push_back(new MatchFeature(std::vector<uint32>(scanner.words(), scanner.words() + 6)));
  }
  detector.featureArrE.objectPtr = featureArr(features);
  // Image and graph are unchanged, so the warp repeats and the stored windows occur in it bit for
  // bit.
  detector.process(image, input, out);
  for (int32 i = 0; i < 4; ++i) {
    // Exactly 1 means that no bit differs, so the window was found in the phase it was taken from.
    EXPECT_EQ(detector.actArrE[i], 1.0f) << i;
    EXPECT_EQ(detector.detClusterE[i], detector.expClusterE[i]) << i;
    EXPECT_NEAR(out.node(i).pos.x, landmarks()[i].x, 0.01f) << i;
    EXPECT_NEAR(out.node(i).pos.y, landmarks()[i].y, 0.01f) << i;
  }
}

TEST_F(VbfLocalDetectorTest, UndetectedNodes) {
  const eim_ByteImage image = scene();
  const egp_SpatialGraph input = graphOf(landmarks());
  // Only node 0 has a window beating -1; it is found at its first window,
  // (5, 5) before its expected position.
  const std::vector<float> activities = {0.5f, -2, -2, -2};
  vbf_AdvancedLocalScanDetector reset;
  configure(reset, constFeatures(activities));
  // Undetected nodes then take part in the final warp at their expected positions.
  reset.resetUndetectedE = true;
  egp_SpatialGraph out;
  reset.process(image, input, out);
  EXPECT_EQ(reset.actArrE[0], 0.5f);
  for (int32 i = 1; i < 4; ++i) EXPECT_EQ(reset.actArrE[i], -1.0f);
  // All four nodes drive the warp, which reproduces them.
  ASSERT_EQ(reset.expClusterE.size(), 4);
  // The search spans 10 pixels, so its first window lies 5 before the expected one. The input
  // equals the reference graph here, so the shift in the box carries over unchanged to the image.
  EXPECT_NEAR(out.node(0).pos.x, landmarks()[0].x - 5, 1e-3);
  EXPECT_NEAR(out.node(0).pos.y, landmarks()[0].y - 5, 1e-3);
  for (int32 i = 1; i < 4; ++i) {
    EXPECT_NEAR(out.node(i).pos.x, landmarks()[i].x, 1e-3);
    EXPECT_NEAR(out.node(i).pos.y, landmarks()[i].y, 1e-3);
  }

  // Without it, half of the nodes: node 0 and one undetected node at its
  // expected position.
  vbf_AdvancedLocalScanDetector kept;
  configure(kept, constFeatures(activities));
  kept.process(image, input, out);
  // Half of four nodes is two. The second one is in by that rule alone, as its activity is
  // negative.
  EXPECT_EQ(kept.orderArrE.size(), 2);
  EXPECT_EQ(kept.orderArrE[0], 0);
  EXPECT_EQ(kept.expClusterE.size(), 2);
  // One detection of 0.5 among four nodes: (1 - 0.5) / 4 = 0.125.
  EXPECT_FLOAT_EQ(vbf_localConfidence(kept.actArrE), 0.5f / 4);
}

// A node whose windows never beat -1 sits at its expected position, not at
// a position kept from the previous call on another image.
TEST_F(VbfLocalDetectorTest, UndetectedNodesStartAtTheirExpectedPositionsEveryCall) {
  const eim_ByteImage image = scene();
  const egp_SpatialGraph input = graphOf(landmarks());
  std::vector<vbf_Feature*> features = constFeatures({0.5f, 0.5f, 0.5f, 0.5f});
  vbf_AdvancedLocalScanDetector detector;
  configure(detector, features);
  egp_SpatialGraph out;
  detector.process(image, input, out);
  ASSERT_EQ(detector.detClusterE.size(), 4);
  // Makes sure the first call leaves a detection away from the expected place; otherwise a
  // position carried over into the next call would go unnoticed.
  EXPECT_NE(detector.detClusterE[1], detector.expClusterE[1]);
  // The pointers are still valid because the detector holds the features. The cast relies on
  // constFeatures having made them.
  for (vbf_Feature* feature : features) static_cast<ConstFeature*>(feature)->activityE = -2;
  detector.process(image, input, out);
  for (int32 i = 0; i < 4; ++i) {
    EXPECT_EQ(detector.actArrE[i], -1.0f) << i;
    EXPECT_EQ(detector.detClusterE[i], detector.expClusterE[i]) << i;
  }
}

TEST_F(VbfLocalDetectorTest, KeepInputNodes) {
  const eim_ByteImage image = scene();
  egp_SpatialGraph input = graphOf(landmarks());
  auto& extra = static_cast<egp_SpatialNode&>(input.insertNode());
  // Id 9 does not occur in the reference graph, whose ids are 0 to 3.
  extra.id = 9;
  extra.pos = ets_Float3DVec(50, 50, 3);
  vbf_AdvancedLocalScanDetector detector;
  configure(detector, constFeatures({0.5f, 0.5f, 0.5f, 0.5f}));
  egp_SpatialGraph out;
  detector.process(image, input, out);
  // By default the result has the nodes of the reference graph, and the extra input node is gone.
  EXPECT_EQ(out.nodeCount(), 4);
  detector.keepInputNodesE = true;
  // Input and output are the same graph, so the extra node must be carried over although its
  // source is being overwritten.
  detector.process(image, input, input);
  ASSERT_EQ(input.nodeCount(), 5);
  EXPECT_EQ(input.node(4).id, 9);
  // The position is unchanged down to z = 3, so the node has not been through the warp.
  EXPECT_EQ(input.node(4).pos, ets_Float3DVec(50, 50, 3));
}

TEST_F(VbfLocalDetectorTest, OutliersLoseTheirDetection) {
  const eim_ByteImage image = scene();
  const egp_SpatialGraph input = graphOf(landmarks());
  // Nodes 0 to 2 are found where they are expected; node 3, whose
  // feature takes the first window, 5 pixels up and left.
  std::vector<vbf_Feature*> features = trainedFeatures(image);
  // Deleted by hand, since no detector has taken the features over yet.
  delete features[3];
  features[3] = new ConstFeature(0.5f);
  vbf_AdvancedLocalScanDetector detector;
  configure(detector, features);
  // Node 3 is displaced by 5 pixels in x and in y, a length of about 7.1, which lies between this
  // limit and the 20 used below.
  detector.outlierDistanceE = 3.5f;
  egp_SpatialGraph out;
  detector.process(image, input, out);
  for (int32 i = 0; i < 3; ++i) EXPECT_EQ(detector.actArrE[i], 1.0f);
  // The lost detection shows as -1, the activity of an undetected node, and not as the 0.5 its
  // feature gave.
  EXPECT_EQ(detector.actArrE[3], -1.0f);
  detector.outlierDistanceE = 20;
  detector.process(image, input, out);
  EXPECT_EQ(detector.actArrE[3], 0.5f);
  // Off when not positive.
  detector.outlierDistanceE = 0;
  detector.process(image, input, out);
  EXPECT_EQ(detector.actArrE[3], 0.5f);
}

TEST_F(VbfLocalDetectorTest, ShapeModelProjection) {
  // Model graph: a square; mean vector its positions; full-rank basis.
  const std::vector<ets_Float2DVec> square = {{0, 0}, {10, 0}, {0, 10}, {10, 10}};
  auto* model = new ebs_ObjectSet;
  ets_FloatMat basis;
  // Eight rows for four nodes of two coordinates. The identity spans every shape, so keeping all
  // components must return the graph unchanged.
  basis.setIdentity(8);
  model->set(515, basis);
  ets_FloatVec mean;
  for (const ets_Float2DVec& p : square) {
    // x and y alternate, the order in which vbf_pcaConstrain lays out a shape.
    mean.appendDoubling(p.x);
    mean.appendDoubling(p.y);
  }
  model->set(516, mean);
  // Ids start at 20 as in the graph under test, so the nodes of the two correspond.
  model->set(2, graphOf(square, 20));
  ebs_ObjectRef pca;
  pca.objectPtr = vbf_owned(model);

  const egp_SpatialGraph graph = graphOf({{1, 2}, {13, 1}, {0, 11}, {14, 13}}, 20);
  egp_SpatialGraph out;
  vbf_pcaConstrain(pca, 8, graph, out, "test");
  ASSERT_EQ(out.nodeCount(), 4);
  for (int32 i = 0; i < 4; ++i) {
    EXPECT_EQ(out.node(i).id, 20 + i);
    EXPECT_NEAR(out.node(i).pos.x, graph.node(i).pos.x, 1e-3);
    EXPECT_NEAR(out.node(i).pos.y, graph.node(i).pos.y, 1e-3);
    EXPECT_EQ(out.node(i).pos.z, 0.0f);
  }
  // No components: the mean shape, placed by the rigid fit.
  const ets_Float2DAlt back = egp_alt2D(graph, graphOf(square, 20), ets_RIGID_MIRROR).inverted();
  egp_SpatialGraph same = graph;
  // Also covers the same object as input and output.
  vbf_pcaConstrain(pca, 0, same, same, "test");
  for (int32 i = 0; i < 4; ++i) {
    const ets_Float2DVec expected = back.map(square[i]);
    EXPECT_NEAR(same.node(i).pos.x, expected.x, 1e-3);
    EXPECT_NEAR(same.node(i).pos.y, expected.y, 1e-3);
  }
  // Sizes that do not fit the model graph are refused.
  ets_FloatVec shortMean = mean;
  // Six values instead of the eight that four nodes need. The new mean goes in through the raw
  // pointer, and pca sees it because it holds the same set.
  shortMean.size(6, true);
  model->set(516, shortMean);
  EXPECT_NE(ebs_errorText([&] { vbf_pcaConstrain(pca, 8, graph, out, "test"); }), "");
}

// Real features of the library, so that the detectors can be written.
vbf_Feature* denseFeature(float factorA) {
  // The fixed seed gives the same feature in every run; the factor tells the features apart after
  // a record has been read.
  std::mt19937 rng(11);
  auto* feature = new vbf_L04Dns2x2Ftr;
  vbf_randomDense(*feature, 12, 12, 1, factorA, rng);
  return feature;
}

TEST_F(VbfLocalDetectorTest, AdvancedRecordAndDroppedNodes) {
  vbf_AdvancedLocalScanDetector detector;
  configure(detector, {denseFeature(1), denseFeature(2), denseFeature(3)});
  // Drops the names from configure, as the new ones would otherwise be appended behind them.
  detector.nodeNameListE = ebs_StringList();
  // The node named "-" is still written, and it is left out when the record is read.
  for (const char* name : {"eye", "-", "mouth"}) detector.nodeNameListE.append(ebs_String(name));
  detector.nodeInfoListE.size(3);
  detector.outlierDistanceE = 4;
  detector.resetUndetectedE = true;
  const std::string text = ebs_record(esm_IO_ASCII, detector);
  // Searching backwards from position 0 can match only there, so this tests how the text begins.
  EXPECT_EQ(text.rfind("vbf_AdvancedLocalScanDetector 1.05\npatch width =          12\n"
                       "patch height =         12\n",
                       0),
            0u);
  EXPECT_NE(text.find("\nnodes = 3\n\"eye\" \"i\" ( 34, 30 )\n\"-\" \"i\" ( 84, 28 )\n"),
            std::string::npos);
  EXPECT_NE(text.find("\nweighted position =          false\nreset undetected positions = "
                      "true\nkeep input nodes =           false\n"),
            std::string::npos);

  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vbf_AdvancedLocalScanDetector read;
    ebs_readRecord(type, ebs_record(type, detector), read);
    ASSERT_EQ(read.nodeClusterE.size(), 2);
    // The third landmark has moved up to index 1, in step with its name.
    EXPECT_EQ(read.nodeClusterE[1], landmarks()[2]);
    EXPECT_EQ(read.nodeNameListE[1], "mouth");
    EXPECT_EQ(read.outlierDistanceE, 4.0f);
    EXPECT_TRUE(read.resetUndetectedE);
    // The features became one level of the kept nodes' features.
    const auto& levels = static_cast<const ebs_ObjectArr&>(*read.featureArrE.objectPtr);
    ASSERT_EQ(levels.size(), 1);
    const auto& level = static_cast<const ebs_ObjectArr&>(levels.elementObject(0));
    ASSERT_EQ(level.size(), 2);
    // The factor 3 belongs to the third feature, so the features were thinned out together with
    // their nodes.
    EXPECT_EQ(static_cast<const vbf_DenseFeature&>(level.elementObject(1)).activityFactorE, 3.0f);
    // Written again, only the kept nodes remain, and reading changes no more.
    vbf_AdvancedLocalScanDetector again;
    ebs_readRecord(type, ebs_record(type, read), again);
    // A second round trip must reproduce the bytes: the dropped node is gone and the features are
    // already arranged in levels.
    EXPECT_EQ(ebs_record(type, again), ebs_record(type, read));
  }

  // An older record: fields of later versions keep their values; the node
  // list in its older form.
  std::string old = text;
  auto cut = [&](const std::string& lineA) {
    // Finds a line by its beginning and erases it up to and including the line break.
    const size_t at = old.find(lineA);
    ASSERT_NE(at, std::string::npos) << lineA;
    old.erase(at, old.find('\n', at) + 1 - at);
  };
  // The first "1.05" in the text is the version in the heading.
  old.replace(old.find("1.05"), 4, "1.00");
  for (const char* line :
       {"interpolated warping", "warp scale threshold", "outlier distance", "sequential filter",
        "weighted position", "reset undetected", "keep input nodes"}) {
    cut(line);
  }
  old.replace(old.find("nodes = 3\n"), 10, "scan nodes:\n");
  // The node lines are the last part of the record, so the end mark can simply be appended.
  old += "end_of_nodes\n";
  vbf_AdvancedLocalScanDetector older;
  ebs_readRecord(esm_IO_ASCII, old, older);
  // The value a new detector starts with, since the record no longer has that line.
  EXPECT_EQ(older.outlierDistanceE, -1.0f);
  EXPECT_FALSE(older.resetUndetectedE);
  EXPECT_EQ(older.nodeClusterE.size(), 2);
}

TEST_F(VbfLocalDetectorTest, RecordsAndChecks) {
  vbf_LocalScanDetector plain;
  configure(plain, {denseFeature(1), denseFeature(2)});
  const std::string text = ebs_record(esm_IO_ASCII, plain);
  EXPECT_EQ(
      text.rfind("vbf_LocalScanDetector 1.00\npatch width =       12\npatch height =      12\n"
                 "scan width =        10\nscan height =       10\n",
                 0),
      0u);
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vbf_LocalScanDetector read;
    ebs_readRecord(type, ebs_record(type, plain), read);
    // Compares the written records, because operator== looks at the class and not at the fields.
    EXPECT_EQ(ebs_record(type, read), ebs_record(type, plain));
    EXPECT_EQ(read.nodeClusterE.size(), 2);
  }
  // More nodes than features.
  std::string more = text;
  // Raises the count and puts in a matching line, so the record is well formed and fails just
  // because two features face three nodes.
  more.replace(more.find("nodes = 2\n"), 10, "nodes = 3\n\"x\" \"y\" ( 1, 2 )\n");
  vbf_LocalScanDetector bad;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, more, bad);
            }).find("vbf_LocalScanDetector::read"),
            std::string::npos);
  // A huge node count ends with the data.
  std::string huge = text;
  huge.replace(huge.find("nodes = 2\n"), 10, "nodes = 2000000000\n");
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, huge, bad); }), "");

  vbf_AdvancedLocalScanDetector advanced;
  configure(advanced, {denseFeature(1), denseFeature(2)});
  // Two bit parameters need two feature levels.
  auto* params = new ebs_ObjectArr;
  // Two bit parameters face a flat array of two features, which amounts to a single level.
  params->push() = vbf_BitParam(2, 0);
  params->push() = vbf_BitParam(3, 1);
  advanced.bitParamE.objectPtr = vbf_owned(params);
  vbf_AdvancedLocalScanDetector read;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, advanced), read);
            }).find("vbf_AdvancedLocalScanDetector"),
            std::string::npos);
  // An object of a class that is no bit parameter, refused by init itself without a record.
  advanced.bitParamE = ebs_FloatArr();
  EXPECT_EQ(ebs_errorText([&] { advanced.init(); }),
            "ert_Error void vbf_AdvancedLocalScanDetector::init() const:\nIncorrect bit parameter "
            "attached");

  // A box radius that would overflow the box sides (a fuzzing find) is
  // refused with the record, in both forms and by both detectors.
  vbf_LocalScanDetector wide;
  configure(wide, {denseFeature(1)});
  wide.bitParamE = vbf_BitParam(-2147483646, 0);
  vbf_AdvancedLocalScanDetector wideAdvanced;
  configure(wideAdvanced, {denseFeature(1)});
  wideAdvanced.bitParamE = vbf_BitParam(-2147483646, 0);
  for (const ebs_Object* detector :
       {static_cast<const ebs_Object*>(&wide), static_cast<const ebs_Object*>(&wideAdvanced)}) {
    for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
      ebs_ObjectRef read;
      const std::string bytes = ebs_record(type, *detector);
      esm_InMemStream in(bytes.data(), static_cast<int64>(bytes.size()), type);
      // The bit parameter refuses its own part of the record, so the message is the same for both
      // detectors and both forms.
      EXPECT_EQ(ebs_errorText([&] { read.read(in); }),
                "ert_Error esm_InStream& vbf_BitParam::read( esm_InStream& inA ):\nouter radius "
                "-2147483646 and inner radius 0 do not satisfy outer > inner >= 0");
    }
  }

  // As created, with patch size 0, both read their own record back.
  const vbf_LocalScanDetector createdPlain;
  const vbf_AdvancedLocalScanDetector createdAdvanced;
  ebs_expectRecordRoundTrip(createdPlain);
  ebs_expectRecordRoundTrip(createdAdvanced);
}

}  // namespace
