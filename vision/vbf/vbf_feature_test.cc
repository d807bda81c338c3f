/*
 * Tests the factory, the radii record and the two stage chains, mostly by feeding short ascii or
 * binary records to read() and comparing values or exact error texts. The arithmetic of the chains
 * is tested apart from the records: setStages fills a chain with ConstFeature stages of known
 * activity, whose call counts show where evaluation stopped. Later tests read real dense stages
 * from text, so that parsing, checking and evaluation run together.
 */
#include "vision/vbf/vbf_feature.h"

#include <gtest/gtest.h>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vbf/testing/vbf_test_models.h"
#include "vision/vbf/vbf_library.h"

namespace {

class VbfFeatureTest : public testing::Test {
 protected:
  // Runs before each test, ahead of any use of the factory or of a record.
  void SetUp() override { vbf_init(); }
};

// A stage of fixed activity that counts its evaluations.
class ConstFeature : public vbf_Feature {
 public:
  // The class id is inherited from vbf_Feature, which is enough here because activity() does not
  // look at ids.
  explicit ConstFeature(float activityA) : activityE(activityA) {}
  int32 patchWidth() const override { return 7; }
  int32 patchHeight() const override { return 5; }
  float activity(const uint32*) const override {
    // activity() is const, hence the mutable counter. It is a plain int, so a stage must not be
    // evaluated from several threads.
    ++callsE;
    return activityE;
  }
  float activityE;
  mutable int callsE = 0;
};

// Fills either chain class. The chain owns the stages; the pointers returned are for reading the
// counters and are valid only while the chain holds them.
template <class T>
std::vector<ConstFeature*> setStages(T& chainA, const std::vector<float>& activitiesA,
                                     const std::vector<float>& thresholdsA) {
  std::vector<ConstFeature*> stages;
  for (float a : activitiesA) {
    stages.push_back(new ConstFeature(a));
    chainA.featureArrE.push().objectPtr = vbf_owned(stages.back());
  }
  // The array gets its size before the elements are assigned. The count comes from the thresholds
  // alone, so the caller must pass one for each activity.
  chainA.thrArrE.size(static_cast<int32>(thresholdsA.size()));
  for (size_t i = 0; i < thresholdsA.size(); ++i) chainA.thrArrE[i] = thresholdsA[i];
  return stages;
}

TEST_F(VbfFeatureTest, FactoryMakesSequencesAndRefusesTheAbstractFeature) {
  ebs_Object* object = vbf_create(0x416008);
  ASSERT_NE(dynamic_cast<vbf_Sequence*>(object), nullptr);
  EXPECT_EQ(static_cast<vbf_Sequence*>(object)->featureArrE.size(), 0);
  EXPECT_EQ(object->classId().number, 0x416008u);
  delete object;
  // The delete inside the lambda matters only if the call wrongly succeeds; then the object is
  // freed and the missing error text fails the test.
  EXPECT_EQ(
      ebs_errorText([] { delete vbf_create(0x416002); }),
      "ert_Error ebs_Object* vbf_create( uint32 classIdA ): creation of class 'vbf_Feature' is "
      "disabled or not implemented");
  // Every table entry makes an object of its own class number.
  for (const ebs_FactoryEntry* entry = vbf_factoryTable; entry->classId != 0; ++entry) {
    // The table ends at an entry with class id 0, which stops the loop.
    ebs_Object* made = vbf_create(entry->classId);
    EXPECT_EQ(made->classId().number, entry->classId);
    delete made;
  }
}

TEST_F(VbfFeatureTest, BitParamVersion100ReadsTheOuterRadiusAndIsRewrittenAs101) {
  vbf_BitParam param;
  // The inner radius is 0 afterwards because a new vbf_BitParam starts with 0, not because the
  // record says so.
  ebs_readRecord(esm_IO_ASCII, "vbf_BitParam 1.00\nradius = 3\n", param);
  EXPECT_EQ(param.outerRadiusE, 3);
  EXPECT_EQ(param.innerRadiusE, 0);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, param),
            "vbf_BitParam 1.01\nouter radius = 3\ninner radius = 0\n");
  vbf_BitParam binary;
  ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, vbf_BitParam(4, 2)), binary);
  EXPECT_TRUE(binary == vbf_BitParam(4, 2));
  // A version 100 binary record is one int32; the inner radius stays.
  vbf_BitParam old(9, 2);
  // The bytes are class id, version and radius; the 9 becomes 5 and the 2 survives.
  ebs_readRecord(esm_IO_BINARY, binaryClassId(0x416004) + le32(100) + le32(5), old);
  EXPECT_TRUE(old == vbf_BitParam(5, 2));
  // The record also lacks its inner radius, but the version is checked before any field, so that
  // is the error reported.
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, "vbf_BitParam 1.02\nouter radius = 3\n", param);
            }).find("is newer than version number '101'"),
            std::string::npos);
  // Radii no bit image can be built with are refused with the record,
  // among them an outer radius whose box side 2R + 1 overflows.
  const std::pair<const char*, const char*> refused[] = {
      {"vbf_BitParam 1.01\nouter radius = -2147483646\ninner radius = 0\n",
       "outer radius -2147483646 and inner radius 0"},
      {"vbf_BitParam 1.01\nouter radius = 2\ninner radius = 2\n",
       "outer radius 2 and inner radius 2"},
      {"vbf_BitParam 1.01\nouter radius = 2\ninner radius = -1\n",
       "outer radius 2 and inner radius -1"},
      {"vbf_BitParam 1.00\nradius = 0\n", "outer radius 0 and inner radius 0"},
  };
  // A fresh object for each record keeps the inner radius at its default 0, which the version 1.00
  // case relies on: 0 is not greater than 0. In the first case 2R + 1 is -4294967291, which would
  // wrap to 5 in 32 bits and look like a usable side.
  for (const auto& refusal : refused) {
    vbf_BitParam read;
    EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, refusal.first, read); }),
              std::string("ert_Error esm_InStream& vbf_BitParam::read( esm_InStream& inA ):\n") +
                  refusal.second + " do not satisfy outer > inner >= 0");
  }
}

TEST_F(VbfFeatureTest, BitParamEqualityComparesBothRadii) {
  EXPECT_FALSE(vbf_BitParam(2, 1) == vbf_BitParam(2, 0));
  EXPECT_TRUE(vbf_BitParam(2, 1) == vbf_BitParam(2, 1));
  EXPECT_FALSE(vbf_BitParam(2, 1) == vbf_Sequence());
  vbf_BitParam param;
  // The exception comes from ebs_convertible, before the typed assignment is reached.
  EXPECT_EQ(
      ebs_errorText([&] { param = static_cast<const ebs_Object&>(vbf_Sequence()); }),
      "ert_Error ebs_Object& vbf_BitParam::operator=( const ebs_Object& objectA ) : cannot convert "
      "class 'vbf_Sequence&' into 'vbf_BitParam&'");
}

TEST_F(VbfFeatureTest, SequenceAndCascadeCombineTheMargins) {
  // The contents do not matter, since ConstFeature ignores the patch.
  const uint32 patch[8] = {};
  struct Case {
    std::vector<float> activities;
    std::vector<float> weights;
    float expected;
    int stagesRun;
  };
  // All cases use thresholds 0.2 and 0.3. Weights 1 and 2 give margins 0.3 + 0.6 = 0.9, divided by
  // 2n = 4 is 0.225. In the third case the first margin is -0.1, so (-2 - 0.1) / 4 = -0.525 and
  // the second stage is not run.
  const Case cases[] = {
      {{0.5f, 0.6f}, {}, 0.15f, 2},
      {{0.5f, 0.6f}, {1, 2}, 0.225f, 2},
      {{0.1f, 0.6f}, {}, -0.525f, 1},
      // A margin of exactly 0 passes.
      {{0.2f, 0.3f}, {}, 0.0f, 2},
  };
  for (const Case& c : cases) {
    vbf_Sequence sequence;
    auto stages = setStages(sequence, c.activities, {0.2f, 0.3f});
    sequence.wgtArrE.size(static_cast<int32>(c.weights.size()));
    for (size_t i = 0; i < c.weights.size(); ++i) sequence.wgtArrE[i] = c.weights[i];
    EXPECT_NEAR(sequence.activity(patch), c.expected, 1e-6);
    // The first stage runs in every case, so the second has been called once when two stages ran
    // and not at all when one did.
    EXPECT_EQ(stages[1]->callsE, c.stagesRun - 1);
    // A cascade has no weights, so only the unweighted cases apply to it.
    if (c.weights.empty()) {
      vbf_Cascade cascade;
      setStages(cascade, c.activities, {0.2f, 0.3f});
      EXPECT_NEAR(cascade.activity(patch), c.expected, 1e-6);
    }
  }
  vbf_Sequence one;
  setStages(one, {0.4f}, {0.0f});
  // One stage with margin 0.4 is divided by 2n = 2.
  EXPECT_FLOAT_EQ(one.activity(patch), 0.2f);
  EXPECT_EQ(one.patchWidth(), 7);
  EXPECT_EQ(one.patchHeight(), 5);
  EXPECT_EQ(vbf_Sequence().activity(patch), 1.0f);
  EXPECT_EQ(vbf_Cascade().activity(patch), 1.0f);
  // A lowered stage count evaluates only the leading stages, n being that count.
  vbf_Sequence cut;
  setStages(cut, {0.5f, 0.0f}, {0.2f, 0.3f});
  // Only the count changes; the second stage stays in storage. Its margin of -0.3 would make the
  // chain fail with -0.5, while the first stage alone gives 0.3 / 2 = 0.15.
  cut.featureArrE.sizeE = 1;
  EXPECT_NEAR(cut.activity(patch), 0.15f, 1e-6);
  // Puts the full count back before the array is destroyed, so that it again covers both stages it
  // holds.
  cut.featureArrE.sizeE = 2;
}

// A dense member with one 2 x 2 position of activity factorA on the patch
// {1, 2} (cells 1, 0 / 0, 1 in the patch; stored cells the complement).
std::string denseStage(float factorA) {
  // The text ends in a newline, so several stages can be joined as the elements of one
  // ebs_ObjectArr record.
  return "vbf_L04Dns2x2Ftr 1.00\npatch width = 2\npatch height = 2\ndata arr = " +
         vbf_intArrText({0, 1, 1, 0, 0, 0, 0, 1}) +
         "\nw shift = 0\nactivity factor = " + std::to_string(factorA) + "\n";
}

TEST_F(VbfFeatureTest, SequenceVersion100ReadsAsTheCascade) {
  const uint32 patch[2] = {1, 2};
  const std::string stages = "ebs_ObjectArr size = 2\n" + denseStage(0.5f) + denseStage(0.6f);
  vbf_Sequence sequence;
  ebs_readRecord(esm_IO_ASCII,
                 "vbf_Sequence 1.00\nfeature arr = " + stages +
                     "thr arr = ebs_FloatArr size = 2 ( 0.2, 0.3 )\ninfo list = end_of_list\n",
                 sequence);
  vbf_Cascade cascade;
  ebs_readRecord(esm_IO_ASCII,
                 "vbf_Cascade 1.00\nfeature arr = " + stages +
                     "thr arr = ebs_FloatArr size = 2 ( 0.2, 0.3 )\ninfo = \"face\"\n",
                 cascade);
  // The dense stages respond 0.5 and 0.6, the same margins of 0.3 as in the first case of the test
  // above.
  EXPECT_NEAR(sequence.activity(patch), 0.15f, 1e-6);
  // Exact equality is justified: with weight 1 the fused and the plain sum round alike.
  EXPECT_EQ(sequence.activity(patch), cascade.activity(patch));
  EXPECT_EQ(std::string(cascade.infoE.cStr()), "face");
  // Both records survive a binary and an ascii round trip.
  for (esm_IOType type : {esm_IO_BINARY, esm_IO_ASCII}) {
    vbf_Sequence again;
    // The sequence came from a version 1.00 record but is written as 1.01, so this also covers an
    // empty weight array.
    ebs_readRecord(type, ebs_record(type, sequence), again);
    EXPECT_EQ(again.activity(patch), sequence.activity(patch));
    vbf_Cascade cascadeAgain;
    ebs_readRecord(type, ebs_record(type, cascade), cascadeAgain);
    EXPECT_EQ(cascadeAgain.activity(patch), cascade.activity(patch));
  }
  // Fewer thresholds than stages and a non-feature stage are refused.
  vbf_Sequence bad;
  EXPECT_EQ(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII,
                             "vbf_Sequence 1.00\nfeature arr = " + stages +
                                 "thr arr = ebs_FloatArr size = 1 ( 0.2 )\ninfo list = "
                                 "end_of_list\n",
                             bad);
            }),
            "ert_Error esm_InStream& vbf_Sequence::read( esm_InStream& inA ):\n1 thresholds for 2 "
            "stages");
  // A vbf_BitParam is a valid object and parses as an array element; it is refused only by the
  // stage check once the whole record has been read.
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII,
                             "vbf_Cascade 1.00\nfeature arr = ebs_ObjectArr size = 1\n"
                             "vbf_BitParam 1.01\nouter radius = 3\ninner radius = 0\n"
                             "thr arr = ebs_FloatArr size = 1 ( 0.2 )\ninfo = \"\"\n",
                             cascade);
            }).find("must inherit vbf_Feature"),
            std::string::npos);
}

}  // namespace
