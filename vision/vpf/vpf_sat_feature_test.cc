#include "vision/vpf/vpf_sat_feature.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vpf/testing/vpf_scan_fixtures.h"
#include "vision/vpf/vpf_library.h"
#include "vision/vpf/vpf_sat_detector.h"
#include "vision/vpf/vpf_scan_variants.h"

namespace {

class VpfSatFeatureTest : public testing::Test {
 protected:
  void SetUp() override { vpf_init(); }
};

// n roll steps of 6 x 6, step i marked by the rectangle (i, 0)-(i + 1, 2).
ebs_ObjectArr rollSteps(int32 nA) {
  ebs_ObjectArr steps;
  steps.size(nA);
  for (int32 i = 0; i < nA; ++i) steps[i] = vpf_markedRectFeature(6, i, 0, i + 1, 2);
  return steps;
}

const ebs_ObjectCollection& mainSteps(const vpf_SatFeature& featureA) {
  return *vpf_refCollection(featureA.mainFeatureRefE);
}

std::vector<int> turned(const ebs_Object& featureA, int32 quarterTurnsA, bool mirrorA = false) {
  ebs_ObjectPtr copy = featureA.clone();
  auto& feature = dynamic_cast<vpf_Feature&>(*copy);
  vpf_turn(feature, quarterTurnsA);
  if (mirrorA) feature.mirrorX();
  return vpf_corners(feature);
}

TEST_F(VpfSatFeatureTest, RollVariantsOfARequestedRange) {
  struct Case {
    int32 n;
    float mid, range;
    std::vector<std::tuple<float, int32, int32>> variants;  // roll, element, turns
  };
  const std::vector<Case> cases = {
      {4, -45, 90, {{-45, 2, -1}, {-22.5f, 3, -1}, {0, 0, 0}, {22.5f, 1, 0}, {45, 2, 0}}},
      {2, -30, 60, {{-45, 1, -1}, {0, 0, 0}, {45, 1, 0}}},
      {4, 90, 0, {{90, 0, 1}}},
      {2, -180, 0, {{-180, 0, -2}}},
      {1, 0, 0, {{0, 0, 0}}},
      {2, 0, 0, {{0, 0, 0}}},
      {0, 0, 90, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::tuple<float, int32, int32>> got;
    for (const vpf_RollVariant& v : vpf_rollVariants(c.n, c.mid, c.range)) {
      got.emplace_back(v.roll, v.element, v.quarterTurns);
    }
    EXPECT_EQ(got, c.variants) << c.n << " steps from " << c.mid << " over " << c.range;
  }
}

TEST_F(VpfSatFeatureTest, FourRollStepsGiveFiveVariantsSharingTheFirstQuadrant) {
  vpf_SatFeature feature;
  feature.mainFeatureRefE = rollSteps(4);
  feature.rollMidE = -45;
  feature.rollRangeE = 90;
  feature.init();
  const ebs_ObjectCollection& steps = mainSteps(feature);
  ASSERT_EQ(feature.mainVariantArrE.size(), 5);
  EXPECT_EQ(feature.variantRollArrE.size(), 5);
  const float rolls[] = {-45, -22.5f, 0, 22.5f, 45};
  for (int32 v = 0; v < 5; ++v) EXPECT_EQ(feature.variantRollArrE[v], rolls[v]);
  // 0, 22.5 and 45 are the steps themselves.
  for (int32 v = 2; v < 5; ++v) {
    EXPECT_EQ(feature.mainVariantArrE[v].objectPtr.get(), steps.elementPtr(v - 2).get());
  }
  // -45 and -22.5 are clones of steps 2 and 3, turned left once.
  for (int32 v = 0; v < 2; ++v) {
    EXPECT_NE(feature.mainVariantArrE[v].objectPtr.get(), steps.elementPtr(v + 2).get());
    EXPECT_EQ(vpf_corners(*feature.mainVariantArrE[v].objectPtr),
              turned(steps.elementObject(v + 2), -1));
  }
  EXPECT_EQ(vpf_corners(steps.elementObject(2)), vpf_corners(rollSteps(4).elementObject(2)));
}

TEST_F(VpfSatFeatureTest, SingleMainFeatureScansOnlyRollZero) {
  vpf_SatFeature feature;
  feature.mainFeatureRefE = vpf_markedRectFeature(6, 0, 0, 3, 3);
  EXPECT_EQ(feature.rollFeatures(), 0);
  EXPECT_FALSE(feature.hasRollFeatures());
  feature.init();
  ASSERT_EQ(feature.mainVariantArrE.size(), 1);
  EXPECT_EQ(feature.mainVariantArrE[0].objectPtr.get(), feature.mainFeatureRefE.objectPtr.get());
  EXPECT_TRUE(feature.preVariantArrE[0].isEmpty());
  EXPECT_EQ(feature.variantRollArrE[0], 0);

  feature.rollRangeE = 30;
  feature.initializedE = false;
  const std::string refused =
      "ert_Error void vpf_SatFeature::init() const:\nSatFeature is not configured for roll "
      "handling";
  EXPECT_EQ(ebs_errorText([&] { feature.init(); }), refused);
  // Refused again rather than scanning with the variant of roll 0.
  EXPECT_EQ(ebs_errorText([&] { feature.init(); }), refused);
  EXPECT_EQ(ebs_errorText([] { vpf_SatFeature().rollFeatures(); }),
            "ert_Error int32 vpf_SatFeature::rollFeatures() const:\nno main feature attached");
}

TEST_F(VpfSatFeatureTest, RecordsRoundTripInBothForms) {
  vpf_SatFeature feature;
  feature.preScanStrideE = 2;
  feature.preScanActivityE = 0.25f;
  feature.graphRefE = vpf_graphOf({{0, 1, 2}, {1, 4, 2}});
  feature.preFeatureRefE = rollSteps(3);
  feature.mainFeatureRefE = rollSteps(2);
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string record = ebs_record(io, feature);
    vpf_SatFeature read;
    ebs_readRecord(io, record, read);
    EXPECT_EQ(ebs_record(io, read), record);
    EXPECT_EQ(read.preScanStrideE, 2);
    EXPECT_EQ(read.rollFeatures(), 2);
  }
  const std::string ascii = ebs_record(esm_IO_ASCII, feature);
  EXPECT_NE(ascii.find("vpf_SatFeature 1.01\npre scan stride =   2\npre scan activity = 0.25\n"
                       "graph ref =         ebs_ObjectRef to egp_SpatialGraph"),
            std::string::npos)
      << ascii;
  EXPECT_NE(ascii.find("roll estimator ref = ebs_ObjectRef to NULL"), std::string::npos);
}

TEST_F(VpfSatFeatureTest, ReadingRefusesWhatScanningCannotUse) {
  struct Case {
    const char* what;
    std::function<void(vpf_SatFeature&)> make;
    const char* ascii;
    const char* binary;
  };
  const char* const read = "ert_Error esm_InStream& vpf_SatFeature::read( esm_InStream& inA ):\n";
  const std::vector<Case> cases = {
      {"stride without pre feature",
       [](vpf_SatFeature& f) {
         f.preScanStrideE = 3;
         f.mainFeatureRefE = rollSteps(1);
       },
       "preScanStrideE > 1 but no pre feature attached",
       "preScanStrideE > 1 but no pre feature attached"},
      {"pre collection shorter than main",
       [](vpf_SatFeature& f) {
         f.preFeatureRefE = rollSteps(1);
         f.mainFeatureRefE = rollSteps(2);
       },
       "pre feature holds 1 roll steps, the main feature 2",
       "pre feature holds 1 roll steps, the main feature 2"},
      {"pre collection beside a single main feature",
       [](vpf_SatFeature& f) {
         f.preFeatureRefE = rollSteps(2);
         f.mainFeatureRefE = vpf_markedRectFeature(6, 0, 0, 1, 1);
       },
       "pre feature (ebs_ObjectArr) is no vpf_Feature",
       "pre feature (ebs_ObjectArr) is no vpf_Feature"},
      {"main feature of another class",
       [](vpf_SatFeature& f) { f.mainFeatureRefE = ebs_FloatArr(); },
       "ert_Error void vpf_SatFeature_readFeature( esm_InStream& inA, ebs_ObjectRef& refA ):\n"
       "reading feature object (ebs_FloatArr)",
       "main feature (ebs_FloatArr) is no vpf_Feature"},
      {"graph of another class",
       [](vpf_SatFeature& f) {
         f.graphRefE = ebs_FloatArr();
         f.mainFeatureRefE = rollSteps(1);
       },
       "ert_Error void vpf_SatFeature_readGraph( esm_InStream& inA, ebs_ObjectRef& refA ):\n"
       "reading feature object (ebs_FloatArr)",
       nullptr},
      {"collection element of another class",
       [](vpf_SatFeature& f) {
         ebs_ObjectArr arr = rollSteps(2);
         arr[1] = ebs_FloatArr();
         f.mainFeatureRefE = arr;
       },
       "element 1 of main feature is no vpf_Feature",
       "element 1 of main feature is no vpf_Feature"},
  };
  for (const Case& c : cases) {
    vpf_SatFeature bad;
    c.make(bad);
    for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
      const char* expected = io == esm_IO_ASCII ? c.ascii : c.binary;
      const std::string record = ebs_record(io, bad);
      vpf_SatFeature target;
      const std::string text = ebs_errorText([&] { ebs_readRecord(io, record, target); });
      if (expected == nullptr) {
        EXPECT_EQ(text, "") << c.what;
        continue;
      }
      const std::string full = std::string(expected).rfind("ert_Error", 0) == 0
                                   ? expected
                                   : read + std::string(expected);
      EXPECT_EQ(text, full) << c.what << (io == esm_IO_ASCII ? " (ascii)" : " (binary)");
    }
  }
}

TEST_F(VpfSatFeatureTest, AsciiReferencesNamingADetectorTakeItsFeatureAndGraph) {
  vpf_SatDetector detector;
  detector.featureE = vpf_markedRectFeature(6, 1, 1, 4, 5);
  detector.refGraphE = vpf_graphOf({{0, 2, 3}, {1, 5, 3}});
  const std::vector<int> detectorCorners = vpf_corners(*detector.featureE.objectPtr);
  vpf_SatFeature single;
  single.mainFeatureRefE = detector;
  single.graphRefE = detector;
  vpf_SatFeature read;
  ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, single), read);
  EXPECT_EQ(vpf_corners(*read.mainFeatureRefE.objectPtr), detectorCorners);
  ASSERT_TRUE(read.hasGraph());
  EXPECT_TRUE(read.graph().contentEqual(detector.refGraph()));

  // In a collection, detectors stand for their features and the other
  // elements are copied.
  ebs_ObjectArr mixed;
  mixed.size(2);
  mixed[0] = detector;
  mixed[1] = vpf_markedRectFeature(6, 0, 0, 2, 2);
  vpf_SatFeature steps;
  steps.mainFeatureRefE = mixed;
  steps.preFeatureRefE = mixed;
  ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, steps), read);
  for (const ebs_ObjectRef* ref : {&read.mainFeatureRefE, &read.preFeatureRefE}) {
    const ebs_ObjectCollection& arr = *vpf_refCollection(*ref);
    ASSERT_EQ(arr.size(), 2);
    EXPECT_EQ(vpf_corners(arr.elementObject(0)), detectorCorners);
    EXPECT_EQ(vpf_corners(arr.elementObject(1)), vpf_corners(vpf_markedRectFeature(6, 0, 0, 2, 2)));
  }
}

TEST_F(VpfSatFeatureTest, MirrorXMirrorsEveryVariantAndTheGraph) {
  vpf_SatFeature feature;
  feature.mainFeatureRefE = rollSteps(4);
  feature.graphRefE =
      vpf_graphOf({{0, 1, 2}, {1, 4.5f, 2}, {240, 2, 5}, {241, 3, 5}, {7, 0.5f, 1}});
  feature.rollMidE = -45;
  feature.rollRangeE = 90;
  const ebs_ObjectArr original = rollSteps(4);
  feature.mirrorX();
  ASSERT_EQ(feature.mainVariantArrE.size(), 5);
  const int32 elements[] = {2, 3, 0, 1, 2};
  const int32 turns[] = {-1, -1, 0, 0, 0};
  for (int32 v = 0; v < 5; ++v) {
    EXPECT_EQ(vpf_corners(*feature.mainVariantArrE[v].objectPtr),
              turned(original.elementObject(elements[v]), turns[v], true))
        << "variant " << v;
  }
  // The shared steps are mirrored in place, the others stay as stored.
  const ebs_ObjectCollection& steps = mainSteps(feature);
  for (int32 j = 0; j < 3; ++j) {
    EXPECT_EQ(vpf_corners(steps.elementObject(j)), turned(original.elementObject(j), 0, true));
  }
  EXPECT_EQ(vpf_corners(steps.elementObject(3)), vpf_corners(original.elementObject(3)));
  const std::vector<std::tuple<int32, float, float>> nodes = {
      {1, 5, 2}, {0, 1.5f, 2}, {241, 4, 5}, {240, 3, 5}, {7, 5.5f, 1}};
  const egp_SpatialGraph& graph = feature.graph();
  ASSERT_EQ(graph.nodeCount(), 5);
  for (int32 i = 0; i < 5; ++i) {
    EXPECT_EQ(std::make_tuple(graph.node(i).id, graph.node(i).pos.x, graph.node(i).pos.y),
              nodes[i]);
  }
}

TEST_F(VpfSatFeatureTest, MirrorXOfASingleMainFeatureMirrorsItAsOneVariant) {
  vpf_SatFeature feature;
  const vpf_RectFeature main = vpf_markedRectFeature(8, 0, 1, 3, 4);
  feature.mainFeatureRefE = main;
  feature.preFeatureRefE = vpf_markedRectFeature(8, 1, 1, 2, 2);
  feature.graphRefE = vpf_graphOf({{0, 2, 3}});
  feature.mirrorX();
  ASSERT_EQ(feature.mainVariantArrE.size(), 1);
  EXPECT_EQ(vpf_corners(*feature.mainFeatureRefE.objectPtr), turned(main, 0, true));
  EXPECT_EQ(vpf_corners(*feature.preFeatureRefE.objectPtr),
            turned(vpf_markedRectFeature(8, 1, 1, 2, 2), 0, true));
  EXPECT_EQ(feature.graph().node(0).pos.x, 6);
  EXPECT_EQ(feature.graph().node(0).id, 1);
  EXPECT_EQ(ebs_errorText([] { vpf_SatFeature().mirrorX(); }),
            "ert_Error vpf_SatFeature::mirrorX(): no main feature");
}

TEST_F(VpfSatFeatureTest, CompactFeaturesConvertsRectangleFeaturesOnly) {
  vpf_SatFeature feature;
  feature.preFeatureRefE = vpf_markedRectFeature(6, 0, 0, 2, 2);
  ebs_ObjectList list;
  for (int32 i = 0; i < 3; ++i) list.append() = vpf_markedRectFeature(6, i, 0, i + 2, 3);
  feature.mainFeatureRefE = list;
  feature.compactFeatures();
  EXPECT_TRUE(feature.preFeatureRefE.objectPtr->isKindOf(vpf_classIdArr[18]));
  ASSERT_TRUE(feature.mainFeatureRefE.objectPtr->isKindOf(ebs_ObjectArr().classId()));
  const ebs_ObjectCollection& main = mainSteps(feature);
  ASSERT_EQ(main.size(), 3);
  for (int32 i = 0; i < 3; ++i) EXPECT_TRUE(main.elementObject(i).isKindOf(vpf_classIdArr[18]));

  vpf_SatFeature sequence;
  sequence.mainFeatureRefE = vpf_Sequence();
  const ebs_Object* before = sequence.mainFeatureRefE.objectPtr.get();
  sequence.compactFeatures();
  EXPECT_EQ(sequence.mainFeatureRefE.objectPtr.get(), before);
}

// Scanning with probe features over a 13 x 13 picture (a 12 x 12 work image
// at scale 1, no border).
class VpfSatFeatureScanTest : public VpfSatFeatureTest {
 protected:
  void SetUp() override {
    VpfSatFeatureTest::SetUp();
    scannerE.patchWidthE = 4;
    scannerE.patchHeightE = 4;
    scannerE.minScaleE = 1;
    scannerE.borderWidthE = 0;
    scannerE.borderHeightE = 0;
    scannerE.assign(vpf_squaresPicture(13, 13, {}), ets_IntRect(0, 0, 0, 0));
    bestE.act = -FLT_MAX;
  }

  vpf_ProbeFeature& attach(ebs_ObjectRef& refA, float offsetA, int32 sizeA = 4) {
    refA.objectPtr = vpf_adopt(new vpf_ProbeFeature(sizeA, sizeA, offsetA));
    return static_cast<vpf_ProbeFeature&>(*refA.objectPtr);
  }

  int32 scan(float overlapThrA = 1.0f) {
    return featureE.process(scannerE, detArrE, bestE, 0, 0, overlapThrA, 0);
  }

  vpf_SatScanner scannerE;
  vpf_SatFeature featureE;
  vde_DetInfoArr detArrE;
  vde_DetInfo bestE;
};

TEST_F(VpfSatFeatureScanTest, WithoutPreScanEveryWindowIsEvaluated) {
  vpf_ProbeFeature& main = attach(featureE.mainFeatureRefE, -1000);
  EXPECT_EQ(scan(), 64);  // windows at x, y = 0 .. 7
  EXPECT_EQ(main.callsE, 64);
  EXPECT_EQ(detArrE[63].uls.x, 7);
  EXPECT_EQ(detArrE[63].uls.y, 7);
  EXPECT_EQ(detArrE[0].hit, 1);
}

TEST_F(VpfSatFeatureScanTest, PreScanEvaluatesTheMainFeatureOnlyAroundAcceptedGridPoints) {
  featureE.preScanStrideE = 4;
  vpf_ProbeFeature& main = attach(featureE.mainFeatureRefE, -1000);
  vpf_ProbeFeature& pre = attach(featureE.preFeatureRefE, -1000);
  // Grid points 2 and 6 in each direction, blocks of 4 x 4 around them.
  EXPECT_EQ(scan(), 4 * 16);
  EXPECT_EQ(pre.callsE, 4);
  EXPECT_EQ(main.callsE, 64);
  pre.offsetE = 1000;
  main.callsE = 0;
  EXPECT_EQ(scan(), 0);
  EXPECT_EQ(main.callsE, 0);
}

TEST_F(VpfSatFeatureScanTest, OddStrideEvaluatesTheLastRefusedBlockRowAgain) {
  featureE.preScanStrideE = 3;
  attach(featureE.mainFeatureRefE, -1000);
  attach(featureE.preFeatureRefE, -1000);
  // Grid 1, 4, 7: the block rows of y = 7 reach 8 = workHeight - 4, which
  // goTo refuses, so the window (x + 1, 7) is evaluated three times more.
  ASSERT_EQ(scan(), 81);
  std::set<std::pair<float, float>> distinct;
  for (int32 i = 0; i < detArrE.size(); ++i) distinct.insert({detArrE[i].uls.x, detArrE[i].uls.y});
  EXPECT_EQ(distinct.size(), 72u);
  // Suppression merges each duplicate into its window.
  EXPECT_EQ(scan(0.99f), 72);
}

TEST_F(VpfSatFeatureScanTest, ZeroActivityIsADetectionAndTheBestNeedsAStrictGain) {
  // Every 3 x 3 window of the texture sums to 369: mean 41.
  scannerE.patchWidthE = 3;
  scannerE.patchHeightE = 3;
  scannerE.assign(vpf_squaresPicture(8, 8, {}), ets_IntRect(0, 0, 0, 0));
  attach(featureE.mainFeatureRefE, 41, 3);
  bestE.act = 0;
  bestE.gdx = 5;
  EXPECT_EQ(scan(), 16);
  EXPECT_EQ(detArrE[0].act, 0);
  EXPECT_EQ(bestE.gdx, 5);
  // Rejected windows still raise a lower best.
  static_cast<vpf_ProbeFeature&>(*featureE.mainFeatureRefE.objectPtr).offsetE = 50;
  bestE.act = -FLT_MAX;
  EXPECT_EQ(scan(), 0);
  EXPECT_EQ(bestE.act, -9);
  EXPECT_EQ(bestE.gdx, 0);
}

TEST_F(VpfSatFeatureScanTest, VariantsAreBuiltOncePerRollRange) {
  featureE.mainFeatureRefE = rollSteps(2);
  scannerE.patchWidthE = 6;
  scannerE.patchHeightE = 6;
  scannerE.assign(vpf_squaresPicture(13, 13, {{3, 3, 4}}), ets_IntRect(0, 0, 0, 0));
  featureE.process(scannerE, detArrE, bestE, -30, 60, 1, 0);
  ASSERT_EQ(featureE.mainVariantArrE.size(), 3);
  // Held, so that a rebuilt variant cannot take its address.
  const ebs_ObjectPtr clone = featureE.mainVariantArrE[0].objectPtr;
  featureE.process(scannerE, detArrE, bestE, -30, 60, 1, 0);
  EXPECT_EQ(featureE.mainVariantArrE[0].objectPtr.get(), clone.get());
  featureE.process(scannerE, detArrE, bestE, -30, 30, 1, 0);
  EXPECT_EQ(featureE.mainVariantArrE.size(), 2);
  EXPECT_EQ(featureE.variantRollArrE[0], -45);
  EXPECT_NE(featureE.mainVariantArrE[0].objectPtr.get(), clone.get());
}

}  // namespace
