#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_keyed_sets.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_int_image.h"
#include "vision/esm/esm_mem_stream.h"
#include "vision/vcl/vcl_classifier_modules.h"
#include "vision/vcl/vcl_test_fixtures.h"
#include "vision/vision_libraries.h"
#include "vision/vlf/vlf_bin_classifier.h"
#include "vision/vlf/vlf_multi_classifier.h"
#include "vision/vlf/vlf_patch_image_trafo.h"
#include "vision/vlf/vlf_test_face.h"
#include "vision/vlf/vlf_test_models.h"
#include "vision/vop/vop_scalar_ops.h"

namespace {

// What one evaluation at a grid offset leaves in the opinion.
struct Outcome {
  float confidence;
  int32 status;  // -1: rejected
  uint32 stage;  // stages passed
};

// A 4 x 4 feature that answers outcome (x + y side) at grid offset (x, y),
// or a constant outcome with one entry, and notes where it was placed.
class ScriptedFeature : public vlf_Feature {
 public:
  ScriptedFeature(std::vector<Outcome> outcomesA, int32 sideA, int32 activeA)
      : outcomesE(std::move(outcomesA)), sideE(sideA), activeE(activeA) {}
  ScriptedFeature(const ScriptedFeature&) = default;
  using vlf_Feature::evaluate;
  ebs_ObjectPtr clone() const override { return vcl_cloneOf(*this); }
  int32 stages() const override { return activeE; }
  int32 activeStages() const override { return activeE; }
  int32 patchWidth() const override { return sizeE; }
  int32 patchHeight() const override { return sizeE; }
  float activity(const vlf_Patch&) const override { return 0; }
  int32 evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const override {
    visitsE.emplace_back(patchA.xE, patchA.yE);
    EXPECT_EQ(patchA.widthE, 4);
    EXPECT_EQ(opinionA.statusE, -1);  // freshly reset
    EXPECT_EQ(opinionA.confidenceE, 0.0f);
    const size_t i = outcomesE.size() == 1 ? 0 : static_cast<size_t>(patchA.xE + patchA.yE * sideE);
    const Outcome& o = outcomesE.at(i);
    opinionA.confidenceE += o.confidence;
    opinionA.statusE = o.status;
    opinionA.stageE = o.stage;
    return o.status;
  }
  void roll(float) override {}
  void mirror(float) override {}

  std::vector<Outcome> outcomesE;
  int32 sideE;
  int32 activeE;
  int32 sizeE = 4;
  mutable std::vector<std::pair<int32, int32>> visitsE;
};

// Fills the patch image it is handed with one grey and notes its size; a
// set size of its own replaces the one asked for.
class FillTrafo : public vde_ImageTrafo {
 public:
  ebs_ObjectPtr clone() const override { return vcl_cloneOf(*this); }
  void process(const eim_Image&, const egp_SpatialGraph&, eim_Image& outImageA) const override {
    askedE = {outImageA.width(), outImageA.height()};
    if (ownWidthE > 0) outImageA.size(ownWidthE, ownWidthE);
    auto& image = dynamic_cast<eim_ByteImage&>(outImageA);
    for (int32 i = 0; i < image.width() * image.height(); ++i) image.pixels()[i] = 7;
  }
  int32 ownWidthE = 0;
  mutable std::pair<int32, int32> askedE;
};

ets_FloatVec vec(const std::vector<float>& valuesA) {
  return ets_FloatVec(vcl_linMap(valuesA, 0).vecE);
}

class VlfClassifierTest : public testing::Test {
 protected:
  void SetUp() override {
    vision_initAllLibraries();
    imageE.size(16, 16);
    graphE = vlf_graphOf({{0, {4, 8, 0}}, {1, {12, 8, 0}}});
  }

  eim_ByteImage imageE;
  egp_SpatialGraph graphE;
};

std::string processError(const std::string& classA) {
  return "ert_Error float " + classA +
         "::process( eim_Image& imageA, const egp_SpatialGraph& graphA ) const:\n";
}

vlf_BinClassifier binClassifier(int32 borderA, float stageBaseA, ScriptedFeature* featureA) {
  vlf_BinClassifier c;
  c.patchSizeE = vlf_PatchSize(4, 4);
  c.borderE = borderA;
  c.stageBaseE = stageBaseA;
  vlf_hold(c.patchTrafoE, new FillTrafo());
  vlf_hold(c.featureE, featureA);
  return c;
}

TEST_F(VlfClassifierTest, BinaryScoreIsTheGridMeanOfDampedConfidences) {
  // K = 3 active stages: a rejected patch weighs base^(3 - stage passed),
  // never a power below 0; an accepted one counts in full.
  const std::vector<Outcome> grid = {
      {1.0f, 0, 3},  {2.0f, -1, 2}, {4.0f, -1, 1}, {8.0f, 1, 1},   {16.0f, -1, 0},
      {1.0f, -1, 4}, {0.5f, 0, 3},  {3.0f, -1, 3}, {-2.0f, -1, 2},
  };
  struct Case {
    int32 border;
    float base;
    std::vector<Outcome> outcomes;
    double expected;
  };
  const Case cases[] = {
      {1, 0.5f, grid, (1 + 2 * 0.5 + 4 * 0.25 + 8 + 16 * 0.125 + 1 + 0.5 + 3 - 2 * 0.5) / 9},
      // Base 0: a rejected patch counts only when it had no stage left.
      {1, 0.0f, grid, (1 + 8 + 1 + 0.5 + 3) / 9.0},
      // Border 0: the one damped confidence at (0, 0).
      {0, 0.5f, {{6.0f, -1, 1}}, 6 * 0.25},
  };
  for (const Case& c : cases) {
    auto* feature = new ScriptedFeature(c.outcomes, 2 * c.border + 1, 3);
    vlf_BinClassifier classifier = binClassifier(c.border, c.base, feature);
    EXPECT_NEAR(classifier.process(imageE, graphE), c.expected, 1e-6);
    // The patch image is the feature patch plus the border on every side,
    // scanned row by row.
    const auto& trafo = dynamic_cast<const FillTrafo&>(*classifier.patchTrafoE.objectPtr);
    EXPECT_EQ(trafo.askedE, std::make_pair(4 + 2 * c.border, 4 + 2 * c.border));
    std::vector<std::pair<int32, int32>> order;
    for (int32 y = 0; y <= 2 * c.border; ++y) {
      for (int32 x = 0; x <= 2 * c.border; ++x) order.emplace_back(x, y);
    }
    EXPECT_EQ(feature->visitsE, order);
  }

  // The operator maps the mean: 1 / (1 + e^-(2 s - 1)) for s = 1.5.
  vlf_BinClassifier mapped = binClassifier(0, 0.0f, new ScriptedFeature({{1.5f, 0, 3}}, 1, 3));
  mapped.confOperatorE = vop_LogitSclOp(2.0f, -1.0f, 0.0f, 1.0f);
  EXPECT_NEAR(mapped.process(imageE, graphE), 1 / (1 + std::exp(-2.0)), 1e-6);
}

TEST_F(VlfClassifierTest, BinaryChecksRunInOrder) {
  const std::string signature = processError("vlf_BinClassifier");
  // Each step mends the fault the step before reported.
  vlf_BinClassifier c;
  c.patchSizeE = vlf_PatchSize(4, 4);
  eim_IntImage intImage;
  intImage.size(16, 16);
  struct Step {
    std::function<void()> change;
    std::string text;
  };
  const Step steps[] = {
      {[] {}, "imageA must be eim_ByteImage"},
      {[] {}, "patch trafo missing"},
      {[&] { c.patchTrafoE = ebs_IntArr(); }, "invalid patch trafo"},
      {[&] { vlf_hold(c.patchTrafoE, new FillTrafo()); }, "feature missing"},
      {[&] {
         c.featureE = ebs_IntArr();
         c.switchE = ebs_IntArr();
       },
       "invalid switch ebs_IntArr"},
      {[&] { vlf_hold(c.switchE, new ScriptedSwitch(2)); },
       "invalid feature (ebs_ObjectCollection required when switchE is defined)"},
      {[&] {
         ebs_ObjectArr features;
         features.push() = vlf_squareFeature();
         features.push() = vlf_dominoFeature();
         c.featureE = features;
       },
       "index 2 out of range"},
      {[&] { dynamic_cast<ScriptedSwitch&>(*c.switchE.objectPtr).outputE = -1; },
       "index -1 out of range"},
      {[&] { c.switchE.objectPtr = ebs_ObjectPtr(); }, "invalid feature"},
      {[&] {
         vlf_hold(c.featureE, new ScriptedFeature({{1, 0, 1}}, 1, 1))->sizeE = 5;
       },
       "feature patch (5 x 5) exceeds patch size (4 x 4)"},
      {[&] {
         dynamic_cast<ScriptedFeature&>(*c.featureE.objectPtr).sizeE = 4;
         c.borderE = 2;
         dynamic_cast<FillTrafo&>(*c.patchTrafoE.objectPtr).ownWidthE = 7;
       },
       "patch image (7 x 7) is smaller than patch size plus border (8 x 8)"},
  };
  bool first = true;
  for (const Step& s : steps) {
    s.change();
    eim_Image& image = first ? static_cast<eim_Image&>(intImage) : imageE;
    first = false;
    EXPECT_EQ(ebs_errorText([&] { c.process(image, graphE); }), signature + s.text);
  }
}

TEST_F(VlfClassifierTest, SwitchPicksTheFeatureOfTheCollection) {
  vlf_BinClassifier c = binClassifier(0, 0.0f, new ScriptedFeature({{1, 0, 1}}, 1, 1));
  ebs_ObjectArr features;
  features.size(2);
  vlf_hold(features[0], new ScriptedFeature({{1.0f, 0, 1}}, 1, 1));
  vlf_hold(features[1], new ScriptedFeature({{5.0f, 0, 1}}, 1, 1));
  vlf_hold(c.featureE, new ebs_ObjectArr(features));
  vlf_hold(c.switchE, new ScriptedSwitch(1));
  EXPECT_FLOAT_EQ(c.process(imageE, graphE), 5.0f);
  dynamic_cast<ScriptedSwitch&>(*c.switchE.objectPtr).outputE = 0;
  EXPECT_FLOAT_EQ(c.process(imageE, graphE), 1.0f);
  // An empty element is a model error, not a crash.
  dynamic_cast<ebs_ObjectArr&>(*c.featureE.objectPtr)[0].objectPtr = ebs_ObjectPtr();
  EXPECT_EQ(
      ebs_errorText([&] { c.process(imageE, graphE); }),
      processError("vlf_BinClassifier") + "element 0 of featureE (NULL) is not a vlf_Feature");
}

vlf_BinSymClassifier symClassifier(int32 borderA, ScriptedFeature* posA, ScriptedFeature* negA) {
  vlf_BinSymClassifier c;
  c.patchSizeE = vlf_PatchSize(4, 4);
  c.borderE = borderA;
  c.stageBaseE = 0.5f;
  vlf_hold(c.patchTrafoE, new FillTrafo());
  vlf_hold(c.posFeatureE, posA);
  vlf_hold(c.negFeatureE, negA);
  return c;
}

TEST_F(VlfClassifierTest, SymmetricScoreSubtractsTheNegativeResponse) {
  const std::vector<Outcome> pos = {{4.0f, 0, 2}, {2.0f, -1, 1}, {8.0f, -1, 0}, {1.0f, 0, 2}};
  const std::vector<Outcome> neg = {{1.0f, 0, 2}, {1.0f, 0, 2}, {2.0f, -1, 1}, {3.0f, -1, 2}};
  vlf_BinSymClassifier c =
      symClassifier(0, new ScriptedFeature(pos, 1, 2), new ScriptedFeature(neg, 1, 2));
  EXPECT_FLOAT_EQ(c.process(imageE, graphE), 4.0f - 1.0f);

  auto* twin = new ScriptedFeature(std::vector<Outcome>(9, {0, 0, 0}), 3, 2);
  for (int32 i = 0; i < 9; ++i) twin->outcomesE[static_cast<size_t>(i)] = pos[i % 4];
  vlf_BinSymClassifier same = symClassifier(1, twin, new ScriptedFeature(*twin));
  // Identical features cancel before the operator, which then maps 0.
  EXPECT_EQ(same.process(imageE, graphE), 0.0f);
  same.confOperatorE = vop_LogitSclOp(3.0f, 0.0f, 0.0f, 1.0f);
  EXPECT_FLOAT_EQ(same.process(imageE, graphE), 0.5f);

  vlf_BinSymClassifier grid = symClassifier(1, new ScriptedFeature(twin->outcomesE, 3, 2),
                                            new ScriptedFeature({{1.0f, -1, 1}}, 1, 2));
  double expected = 0;
  for (int32 i = 0; i < 9; ++i) {
    const Outcome& o = pos[i % 4];
    expected += o.confidence * (o.status == -1 ? std::pow(0.5, 2 - o.stage) : 1.0) - 0.5;
  }
  EXPECT_NEAR(grid.process(imageE, graphE), expected / 9, 1e-6);
}

TEST_F(VlfClassifierTest, SymmetricChecksRunInOrder) {
  const std::string signature = processError("vlf_BinSymClassifier");
  vlf_BinSymClassifier c;
  c.patchSizeE = vlf_PatchSize(4, 4);
  eim_IntImage intImage;
  intImage.size(16, 16);
  struct Step {
    std::function<void()> change;
    std::string text;
  };
  const Step steps[] = {
      {[] {}, "imageA must be eim_ByteImage"},
      {[] {}, "patch trafo missing"},
      {[&] { c.patchTrafoE = ebs_IntArr(); }, "invalid patch trafo"},
      {[&] { vlf_hold(c.patchTrafoE, new FillTrafo()); }, "positive feature missing"},
      {[&] { c.posFeatureE = ebs_IntArr(); }, "negative feature missing"},
      {[&] { c.negFeatureE = ebs_IntArr(); }, "invalid positive feature"},
      {[&] {
         vlf_hold(c.posFeatureE, new ScriptedFeature({{1, 0, 2}}, 1, 2));
       },
       "invalid negative feature"},
      {[&] {
         vlf_hold(c.negFeatureE, new ScriptedFeature({{1, 0, 3}}, 1, 3));
       },
       "active stages mismatch"},
  };
  bool first = true;
  for (const Step& s : steps) {
    s.change();
    eim_Image& image = first ? static_cast<eim_Image&>(intImage) : imageE;
    first = false;
    EXPECT_EQ(ebs_errorText([&] { c.process(image, graphE); }), signature + s.text);
  }
}

TEST_F(VlfClassifierTest, OldestRecordsBecomeAPatchTrafoAndALogisticOperator) {
  ebs_ObjectRef graphRef;
  graphRef = vlf_graphOf({{0, {-5, 0, 0}}, {1, {5, 0, 0}}});
  const std::string graphRecord = ebs_record(esm_IO_ASCII, graphRef);

  vlf_BinClassifier c;
  ebs_readRecord(esm_IO_ASCII,
                 "vlf_BinClassifier 1.00 tag = \"smile\" patch size = ( 4, 4 ) border = 1 "
                 "ref graph = " +
                     graphRecord +
                     " ref distance = 24 feature = NULL stage base = 0.25 conf factor = 3 "
                     "conf offset = 1",
                 c);
  EXPECT_STREQ(c.classTag(), "smile");
  EXPECT_EQ(c.borderE, 1);
  EXPECT_FLOAT_EQ(c.stageBaseE, 0.25f);
  const auto& trafo = dynamic_cast<const vlf_PatchImageTrafo&>(*c.patchTrafoE.objectPtr);
  EXPECT_FALSE(trafo.fullWarpE);
  EXPECT_EQ(trafo.widthE, -1);
  EXPECT_EQ(trafo.heightE, -1);
  EXPECT_EQ(trafo.refDistanceE.id1E, 0);
  EXPECT_EQ(trafo.refDistanceE.id2E, 1);
  EXPECT_FLOAT_EQ(trafo.refDistanceE.valueE, 24.0f);
  EXPECT_FLOAT_EQ(trafo.offsetE.x, 0.0f);
  EXPECT_FLOAT_EQ(trafo.offsetE.y, 0.0f);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, trafo.refGraphE), graphRecord);
  const auto& op = dynamic_cast<const vop_LogitSclOp&>(*c.confOperatorE.objectPtr);
  EXPECT_FLOAT_EQ(op.factorE, 3.0f);
  EXPECT_FLOAT_EQ(op.offsetE, 0.0f);  // conf offset - 1
  EXPECT_FLOAT_EQ(op.minOutE, 0.0f);
  EXPECT_FLOAT_EQ(op.maxOutE, 1.0f);

  // The two-sided record keeps its offset, so offset 0 there and offset 1
  // here give the same operator.
  vlf_BinSymClassifier s;
  ebs_readRecord(esm_IO_ASCII,
                 "vlf_BinSymClassifier 1.00 tag = \"smile\" patch size = ( 4, 4 ) border = 1 "
                 "ref graph = " +
                     graphRecord +
                     " ref distance = 24 pos feature = NULL neg feature = NULL stage base = "
                     "0.25 conf factor = 3 conf offset = 0",
                 s);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, s.confOperatorE), ebs_record(esm_IO_ASCII, c.confOperatorE));
  EXPECT_EQ(ebs_record(esm_IO_ASCII, s.patchTrafoE), ebs_record(esm_IO_ASCII, c.patchTrafoE));

  // Missing lines take distance 0, factor 1 and offset 0.
  vlf_BinClassifier bare;
  ebs_readRecord(esm_IO_ASCII,
                 "vlf_BinClassifier 1.00 tag = \"\" patch size = ( 4, 4 ) border = 0 ref graph = "
                 "NULL feature = NULL stage base = 0",
                 bare);
  const auto& bareOp = dynamic_cast<const vop_LogitSclOp&>(*bare.confOperatorE.objectPtr);
  EXPECT_FLOAT_EQ(bareOp.factorE, 1.0f);
  EXPECT_FLOAT_EQ(bareOp.offsetE, -1.0f);
  EXPECT_FLOAT_EQ(
      dynamic_cast<const vlf_PatchImageTrafo&>(*bare.patchTrafoE.objectPtr).refDistanceE.valueE,
      0.0f);
}

// A binary classifier record of version versionA with the fields of that
// version, written field by field.
std::string binaryRecord(int32 versionA, bool withSwitchA) {
  const vlf_BinClassifier model;
  return ebs_written(esm_IO_BINARY, [&](esm_OutStream& outA) {
    model.ebs_Object::write(outA);
    ebs_version(outA, model.classId(), versionA, true);
    ebs_String("tilt").write(outA);
    vlf_PatchSize(6, 5).write(outA);
    outA.write(int32{2});
    if (withSwitchA) ebs_ObjectRef(vcl_BinSwitch()).write(outA);
    ebs_ObjectRef(vlf_PatchImageTrafo()).write(outA);
    ebs_ObjectRef(vlf_squareFeature()).write(outA);
    outA.write(0.75f);
    ebs_ObjectRef(vop_LogitSclOp()).write(outA);
  });
}

TEST_F(VlfClassifierTest, BinaryRecordsHoldTheSwitchFromVersion102) {
  for (const int32 version : {101, 102}) {
    SCOPED_TRACE(version);
    vlf_BinClassifier c;
    const std::string bytes = binaryRecord(version, version >= 102);
    EXPECT_EQ(ebs_readRecord(esm_IO_BINARY, bytes, c), static_cast<int64>(bytes.size()));
    EXPECT_STREQ(c.classTag(), "tilt");
    EXPECT_EQ(c.patchSizeE.widthE, 6);
    EXPECT_EQ(c.borderE, 2);
    EXPECT_EQ(c.switchE.isEmpty(), version < 102);
    EXPECT_FLOAT_EQ(c.stageBaseE, 0.75f);
    EXPECT_STREQ(c.confOperatorE.objectPtr->classId().name, "vop_LogitSclOp");
  }
}

// Grey patches with a bright centre square, and classifiers over them made
// of creatable classes only.
vlf_PatchImageTrafo faceTrafo() {
  ebs_ObjectRef ref;
  ref = vlf_graphOf({{0, {-3, 0, 0}}, {1, {3, 0, 0}}});
  vlf_PatchImageTrafo t(ref, false, 14, 14, vde_RefDistance(0, 1, 6), ets_Float2DVec(0, 0));
  t.depthFitE = false;
  return t;
}

TEST_F(VlfClassifierTest, RecordsRoundTrip) {
  vlf_BinClassifier bin;
  bin.tag() = "smile";
  bin.patchSizeE = vlf_PatchSize(12, 12);
  bin.borderE = 1;
  vcl_BinSwitch binSwitch;
  binSwitch.processorE = vcl_constClassifier(0.75f, "pan");
  binSwitch.decisionE = 0.5f;
  bin.switchE = binSwitch;
  bin.patchTrafoE = faceTrafo();
  ebs_ObjectArr features;
  features.push() = vlf_squareFeature();
  features.push() = vlf_squareFeature();
  bin.featureE = features;
  bin.stageBaseE = 0.5f;
  bin.confOperatorE = vop_LogitSclOp(2.0f, -1.0f, 0.0f, 1.0f);
  ebs_expectRecordRoundTrip(bin);

  vlf_BinSymClassifier sym;
  sym.tagE = "glasses";
  sym.patchSizeE = vlf_PatchSize(12, 12);
  sym.patchTrafoE = faceTrafo();
  sym.posFeatureE = vlf_squareFeature();
  sym.negFeatureE = vlf_squareFeature();
  sym.stageBaseE = 0.25f;
  ebs_expectRecordRoundTrip(sym);

  vlf_MclRegSclMap map;
  map.orderE = 2;
  map.vecE = vec({1.0f, -2.5f, 3.0f, 0.125f});
  map.mapOffsE = 0.5f;
  map.useExpE = true;
  map.fixOffsE = 1.0f;
  map.minOutE = -1.0f;
  map.maxOutE = 80.0f;
  ebs_expectRecordRoundTrip(map);

  vlf_MultiClassifier multi;
  multi.patchSizeE = vlf_PatchSize(12, 12);
  multi.borderE = 1;
  multi.patchTrafoE = faceTrafo();
  multi.stageBaseE = 0.5f;
  multi.featureArrE = features;
  multi.confFactorE = 2.0f;
  multi.confOffsetE = -0.5f;
  multi.tagListE.append("young");
  multi.tagListE.append("old");
  multi.classValMapE = map;
  multi.confMapE = vcl_linMap({0.5f, 0.5f}, 0);
  ebs_expectRecordRoundTrip(multi);

  // The real parts score a real face patch: the centred bright square
  // passes the one-stage feature somewhere on the grid.
  eim_ByteImage face = vlf_squareImage(64, 64, {{30, 30, 1}});
  const egp_SpatialGraph eyes = vlf_graphOf({{0, {29, 32, 0}}, {1, {35, 32, 0}}});
  bin.switchE.objectPtr = ebs_ObjectPtr();
  bin.featureE = vlf_squareFeature();
  bin.confOperatorE.objectPtr = ebs_ObjectPtr();
  EXPECT_GT(bin.process(face, eyes), 0.0f);
  sym.posFeatureE = vlf_squareFeature();
  EXPECT_EQ(sym.process(face, eyes), 0.0f);
}

// Maps r to (r0, 2 r0, ..., n r0).
class RampMap : public ets_VectorMap {
 public:
  explicit RampMap(int32 lengthA) : lengthE(lengthA) {}
  ebs_ObjectPtr clone() const override { return vcl_cloneOf(*this); }
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override {
    outVecA.size(lengthE);
    for (int32 i = 0; i < lengthE; ++i) outVecA[i] = static_cast<float>(i + 1) * inVecA[0];
    return *this;
  }
  int32 lengthE;
};

vlf_MultiClassifier multiClassifier(std::vector<float> responsesA, int32 tagsA) {
  vlf_MultiClassifier c;
  c.patchSizeE = vlf_PatchSize(4, 4);
  vlf_hold(c.patchTrafoE, new FillTrafo());
  ebs_ObjectArr features;
  features.size(static_cast<int32>(responsesA.size()));
  for (size_t j = 0; j < responsesA.size(); ++j) {
    vlf_hold(features[static_cast<int32>(j)], new ScriptedFeature({{responsesA[j], 0, 1}}, 1, 1));
  }
  vlf_hold(c.featureArrE, new ebs_ObjectArr(features));
  for (int32 i = 0; i < tagsA; ++i) c.tagListE.append(ebs_String(std::to_string(i).c_str()));
  return c;
}

TEST_F(VlfClassifierTest, MultiClassConfidencesAreTanhOfHalfTheActivation) {
  vlf_MultiClassifier c = multiClassifier({-3.0f, 0.5f, 2.0f, 40.0f}, 4);
  c.confFactorE = 1.5f;
  c.confOffsetE = -1.0f;
  ebs_FloatArr conf;
  int32 index = -1;
  float value = -7.0f;
  const float best = c.process(imageE, graphE, conf, &index, &value);
  ASSERT_EQ(conf.size(), 4);
  const double r[] = {-3.0, 0.5, 2.0, 40.0};
  for (int32 i = 0; i < 4; ++i) {
    EXPECT_NEAR(conf[i], std::tanh((-1.0 + 1.5 * r[i]) / 2), 1e-7) << i;
  }
  EXPECT_EQ(index, 3);
  EXPECT_FLOAT_EQ(best, conf[3]);
  EXPECT_FLOAT_EQ(value, -7.0f);  // no class value map

  // The maps act only with a class value pointer.
  vlf_MclRegSclMap valueMap;
  valueMap.orderE = 1;
  valueMap.vecE = vec({1, 1, 1, 1});
  valueMap.minOutE = -10.0f;
  valueMap.maxOutE = 10.0f;
  c.classValMapE = valueMap;
  c.confMapE = vcl_linMap({0, 0, 0, 0}, 0.125f);
  EXPECT_FLOAT_EQ(c.process(imageE, graphE, conf, nullptr, nullptr), conf[3]);
  EXPECT_FLOAT_EQ(c.process(imageE, graphE, conf, nullptr, &value), 0.125f);
  EXPECT_FLOAT_EQ(value, conf[0] + conf[1] + conf[2] + conf[3]);

  // Factor and offset 0: every confidence 0 and class 0 the best.
  vlf_MultiClassifier flat = multiClassifier({1.0f, 2.0f}, 2);
  EXPECT_EQ(flat.process(imageE, graphE, conf, &index, nullptr), 0.0f);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(conf[1], 0.0f);

  // A vector map decides how many activations there are.
  vlf_MultiClassifier ramp = multiClassifier({0.5f}, 3);
  ramp.confFactorE = 1.0f;
  vlf_hold(ramp.vectorMapE, new RampMap(3));
  ramp.process(imageE, graphE, conf, &index, nullptr);
  EXPECT_NEAR(conf[2], std::tanh(1.5 / 2), 1e-7);
  EXPECT_EQ(index, 2);
}

TEST_F(VlfClassifierTest, MultiClassChecksRunInOrder) {
  const std::string signature =
      "ert_Error float vlf_MultiClassifier::process( eim_Image& imageA, const egp_SpatialGraph& "
      "graphA, ebs_FloatArr& confArrA, int32* classIndexPtrA, float* classValuePtrA ) const:\n";
  vlf_MultiClassifier c;
  c.patchSizeE = vlf_PatchSize(4, 4);
  eim_IntImage intImage;
  intImage.size(16, 16);
  struct Step {
    std::function<void()> change;
    std::string text;
  };
  const Step steps[] = {
      {[] {}, "imageA must be eim_ByteImage"},
      {[] {}, "patch trafo missing"},
      {[&] { c.patchTrafoE = ebs_IntArr(); }, "invalid patch trafo"},
      {[&] { vlf_hold(c.patchTrafoE, new FillTrafo()); }, "positive feature missing"},
      {[&] { c.featureArrE = ebs_IntArr(); }, "invalid feature array"},
      {[&] { c.featureArrE = ebs_ObjectArr(); }, "no features available"},
      {[&] {
         ebs_ObjectArr features;
         features.push() = vlf_squareFeature();
         features.push() = ebs_IntArr();
         c.featureArrE = features;
       },
       "invalid feature"},
      {[&] {
         ebs_ObjectArr& features = dynamic_cast<ebs_ObjectArr&>(*c.featureArrE.objectPtr);
         vlf_hold(features[0], new ScriptedFeature({{1, 0, 1}}, 1, 1));
         vlf_hold(features[1], new ScriptedFeature({{1, 0, 1}}, 1, 1));
         c.tagListE.append("one");
       },
       "number of tags mismatch"},
      {[&] { vlf_hold(c.vectorMapE, new RampMap(3)); }, "number of tags mismatch"},
  };
  bool first = true;
  ebs_FloatArr conf;
  for (const Step& s : steps) {
    s.change();
    eim_Image& image = first ? static_cast<eim_Image&>(intImage) : imageE;
    first = false;
    EXPECT_EQ(ebs_errorText([&] { c.process(image, graphE, conf, nullptr, nullptr); }),
              signature + s.text);
  }
  c.tagListE.append("two");
  c.tagListE.append("three");
  EXPECT_NO_THROW(c.process(imageE, graphE, conf, nullptr, nullptr));
  EXPECT_EQ(c.classes(), 3);
  EXPECT_STREQ(c.classTag(2), "three");
  EXPECT_NE(ebs_errorText([&] { c.classTag(3); }).find("index (3) out of range [0,2]"),
            std::string::npos);
}

TEST_F(VlfClassifierTest, RegressionMapIsAPolynomialThenExpAndClamp) {
  struct Case {
    int32 order;
    std::vector<float> x, ref;
    float expected;
  };
  const Case cases[] = {
      {2, {2}, {1, 3}, 14},                 // 2 + 3 * 4
      {1, {1, 2}, {3, 4}, 11},              // no constant term
      {3, {-1, 2}, {1, 1, 1, 0, 0, 1}, 7},  // -1 + 1 - 1 + 8
      {0, {5, 6}, {}, 0},
  };
  vlf_MclRegSclMap m;
  for (const Case& c : cases) {
    m.orderE = c.order;
    EXPECT_FLOAT_EQ(m.fPrd(vec(c.x), vec(c.ref)), c.expected) << c.order;
  }
  m.orderE = 2;
  EXPECT_EQ(ebs_errorText([&] {
              m.fPrd(vec({1, 2}), vec({1, 2, 3}));
            }),
            "ert_Error float vlf_MclRegSclMap::fPrd( const ets_FloatVec& inVecA, const "
            "ets_FloatVec& refVecA ) const:\nrefVecA has incorrect size");
  // The pre-map runs first: (2) becomes (2, 4).
  vlf_hold(m.preMapE, new RampMap(2));
  EXPECT_FLOAT_EQ(m.fPrd(vec({2}), vec({1, 0, 0, 1})), 2 + 16);
  m.preMapE.objectPtr = ebs_ObjectPtr();

  // map: e^(0 + 0) - fix offs, then the clamp; the default bounds give 0.
  m.orderE = 1;
  m.vecE = vec({0});
  m.useExpE = true;
  m.fixOffsE = 0.25f;
  EXPECT_EQ(m.map(vec({3})), 0.0f);
  m.minOutE = -5.0f;
  m.maxOutE = 5.0f;
  EXPECT_FLOAT_EQ(m.map(vec({3})), 0.75f);
  m.vecE = vec({2});
  m.useExpE = false;
  m.mapOffsE = 1.0f;
  EXPECT_FLOAT_EQ(m.map(vec({1})), 2.75f);
  EXPECT_FLOAT_EQ(m.map(vec({10})), 5.0f);
  EXPECT_FLOAT_EQ(m.map(vec({-10})), -5.0f);
}

TEST_F(VlfClassifierTest, ClassifierModulesRunThePatchClassifiersFromTheirRecords) {
  // The modules read the classifiers through the factory and publish what
  // process gives on the carrier's face.
  epi_CommonDCR carrier = vcl_faceCarrier();
  eim_ByteImage face = vlf_squareImage(64, 64, {{22, 18, 1}});
  carrier.put(epi_MAIN_BYTE_IMAGE, face);
  const auto& graph = dynamic_cast<const egp_SpatialGraph&>(carrier.object(epi_MAIN_SPATIAL_GRAPH));

  vlf_BinClassifier bin;
  bin.tag() = "smile";
  bin.patchSizeE = vlf_PatchSize(12, 12);
  bin.borderE = 1;
  bin.patchTrafoE = faceTrafo();
  bin.featureE = vlf_squareFeature();
  bin.confOperatorE = vop_LogitSclOp(2.0f, -1.0f, 0.0f, 1.0f);
  vcl_BinClassifierModule binModule;
  binModule.classifierE = bin;
  ebs_ObjectRef binRef;
  ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, ebs_ObjectRef(binModule)), binRef);
  dynamic_cast<vcl_BinClassifierModule&>(*binRef.objectPtr).in(carrier);
  const float score = bin.process(face, graph);
  EXPECT_EQ(carrier.confidence(), score);
  EXPECT_EQ(dynamic_cast<const ebs_ObjectSSet&>(carrier.object(epi_ATTRIBUTES)).toFloat("smile"),
            score);

  vlf_MultiClassifier multi;
  multi.patchSizeE = vlf_PatchSize(12, 12);
  multi.borderE = 1;
  multi.patchTrafoE = faceTrafo();
  ebs_ObjectArr features;
  features.push() = vlf_squareFeature();
  features.push() = vlf_dominoFeature();
  multi.featureArrE = features;
  multi.confFactorE = 1.0f;
  multi.tagListE.append("open");
  multi.tagListE.append("closed");
  vcl_MultiClassifierModule multiModule;
  multiModule.classifierE = multi;
  ebs_ObjectRef multiRef;
  ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, ebs_ObjectRef(multiModule)), multiRef);
  auto& module = dynamic_cast<vcl_MultiClassifierModule&>(*multiRef.objectPtr);
  const int32 one = 1;
  EXPECT_STREQ(static_cast<const char*>(module.execute("get class tag", &one)), "closed");
  module.in(carrier);
  ebs_FloatArr conf;
  EXPECT_EQ(carrier.confidence(), multi.process(face, graph, conf, nullptr, nullptr));
}

}  // namespace
