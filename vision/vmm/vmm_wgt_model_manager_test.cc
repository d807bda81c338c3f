// The weighted model manager: the weight a template enters with, the
// capacity rule, the information vector, how reject moves the weights,
// shrink, the refusals, and templates a relator cannot compare (a negative
// similarity), which count as no match.

#include "vision/vmm/vmm_wgt_model_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/ets/ets_maps.h"
#include "vision/vision_libraries.h"
#include "vision/vmm/vmm_sim_maps.h"

namespace {

// The text of the error actionA throws, without the class name in front.
std::string errorOf(const std::function<void()>& actionA) {
  const std::string text = ebs_errorText(actionA);
  const std::string prefix = "ert_Error ";
  return text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text;
}

template <class T>
T* hold(ebs_ObjectRef& refA, T* objectA) {
  objectA->unref();
  refA.objectPtr = ebs_ObjectPtr(objectA);
  return objectA;
}

// Cues named by an id in their single element.
evc_FloatCue cueOf(int32 idA) {
  evc_FloatCue cue;
  cue.vecE.size(1);
  cue.vecE[0] = static_cast<float>(idA);
  return cue;
}

int32 idOf(const evc_Cue& cueA) {
  return static_cast<int32>(dynamic_cast<const evc_FloatCue&>(cueA).vecE[0]);
}

// Similarities from a symmetric table of ids, 0 for pairs not in it.
class TableRelator : public evc_Relator {
 public:
  void set(int32 aA, int32 bA, float sA) {
    simE[{aA, bA}] = sA;
    simE[{bA, aA}] = sA;
  }
  using evc_Relator::sim;
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override {
    const auto found = simE.find({idOf(cue1A), idOf(cue2A)});
    return found == simE.end() ? 0.0f : found->second;
  }
  std::map<std::pair<int32, int32>, float> simE;
};

// An information map whose value the test sets.
class FixedMap : public ets_ScalarMap {
 public:
  float map(const ets_FloatVec&) const override { return xE; }
  float xE = 0.0f;
};

class AtMost : public ets_FlagOperator {
 public:
  explicit AtMost(float limitA) : limitE(limitA) {}
  bool flag(float valA) const override { return valA <= limitE; }
  float limitE;
};

// A person model of another kind, which the manager refuses.
class OtherModel : public vcv_Model {
 public:
  int32 size() const override { return 0; }
  const ebs_String& key(int32) const override { return keyE; }
  const evc_Cue& cue(int32) const override { return *this; }
  bool contains(const ebs_String&) const override { return false; }
  int32 index(const ebs_String&) const override { return -1; }
  const evc_Cue& cue(const ebs_String&) const override { return *this; }
  void remove(const ebs_String&) override {}
  void remove(int32) override {}
  void set(const ebs_String&, const evc_Cue&) override {}
  ebs_String keyE;
};

class VmmWgtModelManagerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { vision_initAllLibraries(); }
  void SetUp() override { relator = hold(manager.relatorE, new TableRelator()); }

  // A model of entries id -> weight, the probe (id 0) similar to each as
  // given.
  vmm_WgtModel modelOf(const std::vector<std::pair<float, double>>& simsAndWeightsA) {
    vmm_WgtModel model;
    int32 id = 1;
    for (const auto& [sim, weight] : simsAndWeightsA) {
      relator->set(0, id, sim);
      model.store(ebs_format("k%03i", id), vmm_WgtCue(cueOf(id), weight));
      ++id;
    }
    return model;
  }

  vmm_WgtModelManager manager;
  TableRelator* relator = nullptr;
};

TEST_F(VmmWgtModelManagerTest, FirstTemplateWeighsOneAndCompareGivesItsClampedSimilarity) {
  vmm_WgtModel model;
  ASSERT_TRUE(manager.accept("first", cueOf(1), model));
  ASSERT_EQ(model.size(), 1);
  EXPECT_EQ(model.wgtVec()[0], 1.0);
  const struct {
    float sim;
    float expected;
  } cases[] = {{0.7f, 0.7f}, {0.0f, 0.0f},  {1.0f, 1.0f},
               {1.5f, 1.0f}, {-1.0f, 0.0f}, {-0.3f, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sim);
    relator->set(0, 1, c.sim);
    EXPECT_NEAR(manager.compare(cueOf(0), model), c.expected, 1e-6);
  }
  // A non-integer exponent: a negative similarity must not make NaN.
  manager.normExpE = 2.5f;
  EXPECT_EQ(manager.compare(cueOf(0), model), 0.0f);

  // The keyless form takes the model's next key.
  const ebs_String expectedKey = model.createKey();
  EXPECT_STREQ(manager.accept(cueOf(2), model).cStr(), expectedKey.cStr());
  EXPECT_EQ(model.size(), 2);
}

TEST_F(VmmWgtModelManagerTest, FullModelTakesOnlyAHeavierTemplateAndLosesItsLightest) {
  std::vector<std::pair<float, double>> entries;
  for (int32 i = 0; i < 100; ++i) entries.push_back({0.5f, i == 40 || i == 70 ? 0.5 : 1.0 + i});
  vmm_WgtModel model = modelOf(entries);
  FixedMap* map = hold(manager.infoTargetMapSetE.set(1), new FixedMap());
  manager.infoTargetMapSetE.mergeBlocks();

  map->xE = -1.0f;  // weight 2^-1, equal to the lightest
  EXPECT_FALSE(manager.accept("new", cueOf(500), model));
  EXPECT_EQ(model.size(), 100);
  EXPECT_FALSE(model.contains("new"));

  map->xE = -0.9f;  // strictly heavier: the first of the two lightest goes
  EXPECT_TRUE(manager.accept("new", cueOf(500), model));
  EXPECT_EQ(model.size(), 100);
  EXPECT_FALSE(model.contains("k041"));
  EXPECT_TRUE(model.contains("k071"));
  EXPECT_NEAR(model.wgtVec()[model.index("new")], std::pow(2.0, -0.9), 1e-6);

  // A capacity of 0 leaves no lightest entry to give way in an empty model.
  vmm_WgtModel empty;
  manager.setMaxModelSize(0);
  EXPECT_EQ(errorOf([&] { manager.accept("k", cueOf(1), empty); }),
            "int32 ebs_DoubleArr::minIndex() const: array is empty");
  EXPECT_EQ(empty.size(), 0);

  // A model below capacity takes the template whatever its weight.
  manager.setMaxModelSize(101);
  map->xE = -20.0f;
  EXPECT_TRUE(manager.accept("light", cueOf(501), model));
  EXPECT_EQ(model.size(), 101);
}

TEST_F(VmmWgtModelManagerTest, InfoMapIsChosenByModelSize) {
  vmm_WgtModel model = modelOf({{0.5f, 1.0}, {0.5f, 1.0}, {0.5f, 1.0}});
  hold(manager.infoTargetMapSetE.set(5), new FixedMap())->xE = 3.0f;
  hold(manager.infoTargetMapSetE.set(10), new FixedMap())->xE = 4.0f;
  hold(manager.infoTargetMapSetE.set(2), new FixedMap())->xE = 1.0f;
  manager.infoTargetMapSetE.mergeBlocks();
  manager.wgtBaseE = 3.0f;
  EXPECT_DOUBLE_EQ(manager.cueWeight(cueOf(0), model), 3.0);  // key 2 <= 3 < 5
  model.remove("k003");
  model.remove("k002");
  EXPECT_DOUBLE_EQ(manager.cueWeight(cueOf(0), model), 3.0);  // all keys above 1: smallest
  EXPECT_DOUBLE_EQ(manager.cueWeight(cueOf(0), vmm_WgtModel()), 1.0);
}

TEST_F(VmmWgtModelManagerTest, InfoVecHoldsScorePowersAndSimilarityMoments) {
  manager.scorePowArrE.size(2);
  manager.scorePowArrE[0] = 1.0f;
  manager.scorePowArrE[1] = 2.0f;
  manager.simPowMomentsE.size(3);
  manager.simPowMomentsE[0] = 0.0f;
  manager.simPowMomentsE[1] = 1.0f;
  manager.simPowMomentsE[2] = 2.0f;
  const vmm_WgtModel model = modelOf({{0.25f, 1.0}, {1.0f, 3.0}});
  const ets_FloatVec vec = manager.infoVec(cueOf(0), model);
  ASSERT_EQ(vec.size(), 5);
  // A float cue has no score of its own: the default score stands in.
  EXPECT_FLOAT_EQ(vec[0], 0.85f);
  EXPECT_FLOAT_EQ(vec[1], 0.85f * 0.85f);
  EXPECT_FLOAT_EQ(vec[2], 0.5f);
  EXPECT_FLOAT_EQ(vec[3], 0.625f);
  EXPECT_FLOAT_EQ(vec[4], 0.53125f);

  const ets_FloatVec empty = manager.infoVec(cueOf(0), vmm_WgtModel());
  EXPECT_FLOAT_EQ(empty[2], 1.0f);
  EXPECT_FLOAT_EQ(empty[3], 0.0f);

  // A template the relator cannot compare counts as similarity 0.
  relator->set(0, 1, -1.0f);
  const ets_FloatVec clamped = manager.infoVec(cueOf(0), model);
  EXPECT_FLOAT_EQ(clamped[2], 0.0f);
  EXPECT_FLOAT_EQ(clamped[3], 0.5f);
  EXPECT_FLOAT_EQ(clamped[4], 0.5f);
}

TEST_F(VmmWgtModelManagerTest, RejectMovesTheWeightsToTheTarget) {
  manager.normExpE = 1.0f;
  hold(manager.rejectTargetSimE, new ebs_FloatObj(0.25f));
  vmm_WgtModel model = modelOf({{1.0f, 1.0}, {0.0f, 1.0}});
  EXPECT_NEAR(manager.compare(cueOf(0), model), 0.5, 1e-6);
  ASSERT_TRUE(manager.reject(cueOf(0), model));
  // V - f D with D = (0.75, -0.25), f = 0.8, rescaled to average 1.
  EXPECT_NEAR(model.wgtVec()[0], 0.5, 1e-9);
  EXPECT_NEAR(model.wgtVec()[1], 1.5, 1e-9);
  EXPECT_NEAR(manager.compare(cueOf(0), model), 0.25, 1e-6);
  // At the target nothing more happens.
  EXPECT_FALSE(manager.reject(cueOf(0), model));

  // A weight pushed below the floor stays positive; they still average 1.
  model = modelOf({{1.0f, 1.0}, {0.5f, 1.0}, {0.0f, 1.0}});
  hold(manager.rejectTargetSimE, new ebs_FloatObj(0.1f));
  ASSERT_TRUE(manager.reject(cueOf(0), model));
  const ets_DoubleVec w = model.wgtVec();
  EXPECT_NEAR(w[0] + w[1] + w[2], 3.0, 1e-9);
  EXPECT_GT(w[0], 0.0);
  EXPECT_NEAR(w[0] / w[2], 1e-10 / (1.0 + 1.2 / 0.98 * 0.1), 1e-12);

  // A one-entry model is never changed.
  vmm_WgtModel single = modelOf({{1.0f, 1.0}});
  EXPECT_FALSE(manager.reject(cueOf(0), single));
  EXPECT_EQ(single.wgtVec()[0], 1.0);
}

TEST_F(VmmWgtModelManagerTest, RejectTargetMayDependOnTheSimilarity) {
  class Half : public ets_ScalarOperator {
   public:
    float map(float valA) const override { return valA / 2; }
  };
  manager.normExpE = 1.0f;
  hold(manager.rejectTargetSimE, new Half());
  vmm_WgtModel model = modelOf({{1.0f, 1.0}, {0.0f, 1.0}});
  ASSERT_TRUE(manager.reject(cueOf(0), model));
  EXPECT_NEAR(model.wgtVec()[0], 0.5, 1e-9);  // the same target 0.25 as above

  hold(manager.rejectTargetSimE, new ebs_IntObj(1));
  EXPECT_EQ(errorOf([&] { manager.reject(cueOf(0), model); }),
            "bool vmm_WgtModelManager::reject( const evc_Cue& cueA, vcv_Model& modelA ) "
            "const:\nunhandled rejectTargetSimE (ebs_IntObj)");
}

TEST_F(VmmWgtModelManagerTest, RejectIgnoresTemplatesThatCannotBeCompared) {
  // Entry 1 matches the impostor, entry 2 cannot be compared with it. Only
  // the matching entry may lose weight.
  hold(manager.rejectTargetSimE, new ebs_FloatObj(0.5f));
  vmm_WgtModel model = modelOf({{1.0f, 1.0}, {-1.0f, 1.0}});
  EXPECT_NEAR(manager.compare(cueOf(0), model), std::pow(0.5, 1.0 / 32), 1e-6);
  ASSERT_TRUE(manager.reject(cueOf(0), model));
  const ets_DoubleVec w = model.wgtVec();
  EXPECT_LT(w[0], 1e-6);
  EXPECT_NEAR(w[1], 2.0, 1e-6);
  EXPECT_LE(manager.compare(cueOf(0), model), 0.5f + 1e-6f);
}

TEST_F(VmmWgtModelManagerTest, ShrinkDropsTheLightestFirstOnTies) {
  vmm_WgtModel model = modelOf({{0.5f, 3.0}, {0.5f, 1.0}, {0.5f, 2.0}, {0.5f, 1.0}});
  EXPECT_FALSE(manager.shrink(4, model));
  EXPECT_TRUE(manager.shrink(2, model));
  ASSERT_EQ(model.size(), 2);
  EXPECT_STREQ(model.key(0).cStr(), "k001");
  EXPECT_STREQ(model.key(1).cStr(), "k003");
  EXPECT_EQ(model.wgtVec()[1], 2.0);
  EXPECT_TRUE(manager.shrink(0, model));
  EXPECT_EQ(model.size(), 0);
  EXPECT_EQ(errorOf([&] { manager.shrink(-1, model); }),
            "bool vmm_WgtModelManager::shrink( int32 sizeA, vcv_Model& modelA ) const:\nsizeA (-1) "
            "< 0");
}

TEST_F(VmmWgtModelManagerTest, ComparesTwoModelsOverAllPairs) {
  manager.normExpE = 1.0f;
  vmm_WgtModel a = modelOf({{0.0f, 1.0}, {0.0f, 3.0}});
  vmm_WgtModel b;
  b.store("x", vmm_WgtCue(cueOf(10), 1.0));
  relator->set(1, 10, 0.2f);
  relator->set(2, 10, -1.0f);
  EXPECT_NEAR(manager.compare(a, b), 0.05, 1e-6);
  // Sizes multiply for the size correction: off = 0.1 - 0.05 log10(2).
  vmm_LogSizeSimMap map;
  map.aE = 0.1f;
  map.bE = 0.05f;
  map.tMinE = 0.0f;
  map.tMaxE = 0.8f;
  manager.modelSimMapE = map;
  EXPECT_NEAR(manager.compare(a, b), 0.05 + 0.1 - 0.05 * std::log10(2.0), 1e-6);
}

TEST_F(VmmWgtModelManagerTest, RefusesWhatItCannotWorkWith) {
  vmm_WgtModel model = modelOf({{0.5f, 1.0}});
  const OtherModel other;
  const std::string acceptSig =
      "bool vmm_WgtModelManager::accept( const ebs_String& keyA, const evc_Cue& cueA, vcv_Model& "
      "modelA ) const:\n";
  OtherModel target;
  EXPECT_EQ(errorOf([&] { manager.accept("k", cueOf(1), target); }),
            acceptSig + "incorrect modelA (vcv_Model)");
  EXPECT_EQ(errorOf([&] { manager.compare(model, other); }),
            "float vmm_WgtModelManager::compare( const vcv_Model& model1A, const vcv_Model& "
            "model2A ) const:\nincorrect model2A (vcv_Model)");
  EXPECT_NE(errorOf([&] { manager.accept("a b", cueOf(1), model); }).find("space"),
            std::string::npos);
  EXPECT_EQ(errorOf([&] { manager.reject(cueOf(0), model); }),
            "bool vmm_WgtModelManager::reject( const evc_Cue& cueA, vcv_Model& modelA ) "
            "const:\nrejectTargetSimE not defined");

  // The score filter gates the default score 0.85.
  hold(manager.scoreAcceptFilterE, new AtMost(0.8f));
  EXPECT_FALSE(manager.accept("k", cueOf(2), model));
  hold(manager.scoreAcceptFilterE, new AtMost(0.9f));
  EXPECT_TRUE(manager.accept("k", cueOf(2), model));
  hold(manager.scoreAcceptFilterE, new ebs_FloatObj(1.0f));
  EXPECT_EQ(errorOf([&] { manager.accept("k2", cueOf(3), model); }),
            acceptSig + "incorrect scoreAcceptFilterE (ebs_FloatObj)");
  EXPECT_EQ(model.size(), 2);

  vmm_WgtModelManager bare;
  EXPECT_EQ(errorOf([&] { bare.compare(cueOf(0), model); }),
            "float rawSim( const evc_Cue& cueA, const vcv_Model& modelA ) const:\nrelator missing");
  EXPECT_EQ(errorOf([&] { bare.accept("k", cueOf(0), model); }), acceptSig + "relator missing");
}

TEST_F(VmmWgtModelManagerTest, RecordsAndCopies) {
  vmm_WgtModelManager configured;
  configured.normExpE = 8.0f;
  configured.maxSizeE = 7;
  configured.wgtBaseE = 1.5f;
  configured.defaultScoreE = 0.5f;
  configured.rejectTargetSimE = ebs_FloatObj(0.4f);
  configured.scorePowArrE.size(1);
  configured.scorePowArrE[0] = 2.0f;
  vmm_LogSizeSimMap map;
  map.aE = 0.0f;
  configured.modelSimMapE = map;
  ebs_expectRecordRoundTrip(configured);
  ebs_expectRecordRoundTrip(vmm_WgtModelManager());

  // Keys in any order; missing ones keep their values.
  const std::string full = ebs_record(esm_IO_ASCII, vmm_WgtModelManager());
  const std::string header = full.substr(0, full.find('{'));
  vmm_WgtModelManager read;
  ebs_readRecord(esm_IO_ASCII, header + "{\n  max size = 5\n  norm exp = 4\n}\n", read);
  EXPECT_EQ(read.normExpE, 4.0f);
  EXPECT_EQ(read.maxSizeE, 5);
  EXPECT_EQ(read.wgtBaseE, 2.0f);
  EXPECT_NE(errorOf([&] {
              ebs_readRecord(esm_IO_ASCII, header + "{\n  size = 5\n}\n", read);
            }).find("'}' expected"),
            std::string::npos);
  EXPECT_STREQ(read.modelSimMapE.objectPtr->classId().name, "vmm_ModelSimMap");

  vmm_WgtModelManager copy;
  copy = static_cast<const ebs_Object&>(configured);
  EXPECT_EQ(copy.maxSizeE, 7);
  EXPECT_STREQ(copy.modelSimMapE.objectPtr->classId().name, "vmm_LogSizeSimMap");
  copy.free();
  EXPECT_TRUE(copy.rejectTargetSimE.isEmpty());
  EXPECT_EQ(copy.scorePowArrE.size(), 0);
  EXPECT_EQ(copy.maxSizeE, 7);
  EXPECT_FALSE(copy.modelSimMapE.isEmpty());
}

}  // namespace
