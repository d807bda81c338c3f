#include "vision/vcl/vcl_classifiers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vcl/vcl_classifier_modules.h"
#include "vision/vcl/vcl_test_fixtures.h"
#include "vision/vision_libraries.h"

namespace {

class VclClassifiersTest : public testing::Test {
 protected:
  void SetUp() override {
    vision_initAllLibraries();
    image.size(4, 4);
  }

  eim_ByteImage image;
  egp_SpatialGraph graph;
};

vcl_BinSwitch binSwitch(const ebs_Object& processorA, float decisionA) {
  vcl_BinSwitch result;
  result.processorE.objectPtr = processorA.clone();
  result.decisionE = decisionA;
  return result;
}

TEST_F(VclClassifiersTest, SwitchOutputsMatchTheDecisionRoundedHalfToEven) {
  const struct {
    int32 output;
    float decision;
    int32 expected;
  } cases[] = {
      {0, 0.5f, 1}, {1, 0.5f, 0},  {2, 1.5f, 1}, {1, 1.5f, 0}, {2, 2.5f, 1},
      {3, 2.5f, 0}, {0, -0.5f, 1}, {1, 1.4f, 1}, {2, 1.6f, 1}, {-2, -1.5f, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.output << " against " << c.decision);
    const vcl_BinSwitch s = binSwitch(ScriptedSwitch(c.output), c.decision);
    EXPECT_EQ(s.process(graph), c.expected);
    EXPECT_EQ(s.process(image, graph), c.expected);
    EXPECT_EQ(s.decide(image, graph), c.expected);
  }
}

TEST_F(VclClassifiersTest, SwitchOverAClassifierTakesScoresAtOrAboveTheDecision) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float score;
    int32 expected;
  } cases[] = {{0.25f, 1}, {0.2499f, 0}, {0.9f, 1}, {nan, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.score);
    EXPECT_EQ(binSwitch(vcl_constClassifier(c.score, ""), 0.25f).process(image, graph), c.expected);
  }
  // Without the image a classifier cannot score.
  EXPECT_EQ(
      ebs_errorText([&] { binSwitch(vcl_constClassifier(1, ""), 0).process(graph); }),
      "ert_Error int32 vcl_BinSwitch::process( const egp_SpatialGraph& graphA ) const:\nunhandled "
      "processor 'vcl_MultiBinClassifier'");
}

TEST_F(VclClassifiersTest, NestedSwitchesPassTheInnerDecisionThrough) {
  for (const int32 output : {0, 1, 2}) {
    const vcl_BinSwitch inner = binSwitch(ScriptedSwitch(output), 1.0f);
    const vcl_BinSwitch outer = binSwitch(inner, 1.0f);
    EXPECT_EQ(outer.process(image, graph), inner.process(image, graph)) << output;
    EXPECT_EQ(outer.process(graph), output == 1 ? 1 : 0);
  }
  const vcl_BinSwitch overClassifier = binSwitch(vcl_constClassifier(0.8f, ""), 0.5f);
  EXPECT_EQ(binSwitch(overClassifier, 1.0f).process(image, graph), 1);
}

TEST_F(VclClassifiersTest, SwitchErrors) {
  const std::string graphForm =
      "ert_Error int32 vcl_BinSwitch::process( const egp_SpatialGraph& graphA ) const:\n";
  const std::string imageForm =
      "ert_Error int32 vcl_BinSwitch::process( const eim_Image& imageA, const egp_SpatialGraph& "
      "graphA ) "
      "const:\n";
  const vcl_BinSwitch empty;
  EXPECT_EQ(ebs_errorText([&] { empty.process(graph); }), graphForm + "processor is missing");
  EXPECT_EQ(ebs_errorText([&] { empty.process(image, graph); }),
            imageForm + "processor is missing");
  const vcl_BinSwitch other = binSwitch(ebs_FloatObj(1.0f), 0.0f);
  EXPECT_EQ(ebs_errorText([&] { other.process(image, graph); }),
            imageForm + "unhandled processor 'ebs_FloatObj'");

  // The base switch has no decision of its own.
  struct BareSwitch : vcl_Switch {};
  const BareSwitch bare;
  EXPECT_EQ(bare.outputCount(), -1);
  EXPECT_EQ(ebs_errorText([&] { bare.process(image, graph); }),
            "ert_Error int32 vcl_Switch::process( const egp_SpatialGraph& graphA ) "
            "const:\nfunction is not "
            "available in vcl_Switch");
  EXPECT_EQ(empty.outputCount(), 2);
}

TEST_F(VclClassifiersTest, MultiBinClassifierMapsTheElementScores) {
  vcl_MultiBinClassifier classifier;
  classifier.classifierArrE.push() = vcl_constClassifier(0.25f, "a");
  classifier.classifierArrE.push() = vcl_constClassifier(0.5f, "b");
  classifier.scalarMapE = vcl_linMap({1.0f, 2.0f}, 0.5f);
  classifier.classTagE = "combined";
  EXPECT_EQ(classifier.process(image, graph), 1.75f);
  EXPECT_STREQ(classifier.classTag(), "combined");

  // An empty array hands the map an empty vector.
  EXPECT_EQ(vcl_constClassifier(0.7f, "").process(image, graph), 0.7f);

  classifier.classifierArrE.push() = ebs_FloatObj(1.0f);
  EXPECT_NE(ebs_errorText([&] {
              classifier.process(image, graph);
            }).find("element 2 of classifierArrE (ebs_FloatObj) is not a vcl_BinClassifier"),
            std::string::npos);
  classifier.scalarMapE = ebs_ObjectRef();
  EXPECT_NE(
      ebs_errorText([&] { classifier.process(image, graph); }).find("no object is referenced"),
      std::string::npos);
}

TEST_F(VclClassifiersTest, RecordsOfClassifierModulesYieldTheirClassifiers) {
  vcl_MultiBinClassifier stored;
  for (const char* tag : {"joy", "sorrow"}) {
    vcl_BinClassifierModule module;
    module.classifierE = vcl_constClassifier(0.5f, tag);
    stored.classifierArrE.push() = module;
  }
  for (const esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vcl_MultiBinClassifier read;
    ebs_readRecord(type, ebs_record(type, stored), read);
    ASSERT_EQ(read.classifierArrE.size(), 2);
    for (int32 i = 0; i < 2; ++i) {
      const auto* element =
          dynamic_cast<const vcl_MultiBinClassifier*>(read.classifierArrE[i].objectPtr.get());
      ASSERT_NE(element, nullptr);
      EXPECT_STREQ(element->classTag(), i == 0 ? "joy" : "sorrow");
    }
  }
}

TEST_F(VclClassifiersTest, RecordsRoundTrip) {
  vcl_MultiBinClassifier classifier;
  classifier.classifierArrE.push() = vcl_constClassifier(0.25f, "a");
  classifier.scalarMapE = vcl_linMap({2.0f}, -1.0f);
  classifier.classTagE = "smile";
  ebs_expectRecordRoundTrip(classifier);
  ebs_expectRecordRoundTrip(binSwitch(classifier, 0.75f));
  ebs_expectRecordRoundTrip(vcl_BinSwitch());

  const std::string ascii = ebs_record(esm_IO_ASCII, binSwitch(classifier, 0.75f));
  EXPECT_NE(ascii.find("1.00\nprocessor = "), std::string::npos) << ascii;
  EXPECT_NE(ascii.find("\ndecision =  0.75\n"), std::string::npos) << ascii;
  const std::string braced = ebs_record(esm_IO_ASCII, classifier);
  for (const char* line :
       {"{\n", "\tclassifier arr = ", "\tscalar map =     ", "\tclass tag = \"smile\"\n", "}\n"}) {
    EXPECT_NE(braced.find(line), std::string::npos) << line << " in\n" << braced;
  }
  // Keys in any order, each optional.
  vcl_MultiBinClassifier read;
  ebs_readRecord(esm_IO_ASCII,
                 "vcl_MultiBinClassifier 1.00\n{ class tag = \"t\" classifier arr = "
                 "ebs_ObjectArr size = 0 }",
                 read);
  EXPECT_STREQ(read.classTag(), "t");
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, "vcl_MultiBinClassifier 1.00\n{ tag = \"t\" }", read);
            }).find("'}' expected"),
            std::string::npos);
}

TEST_F(VclClassifiersTest, AssignmentAndEqualityFollowTheKind) {
  vcl_MultiBinClassifier classifier = vcl_constClassifier(0.5f, "a");
  EXPECT_EQ(ebs_errorText([&] { classifier = static_cast<const ebs_Object&>(vcl_BinSwitch()); }),
            "ert_Error ebs_Object& vcl_MultiBinClassifier::operator=( const ebs_Object& objectA ) "
            ": cannot "
            "convert class 'vcl_BinSwitch&' into 'vcl_MultiBinClassifier&'");
  EXPECT_STREQ(classifier.classTag(), "a");
  classifier = static_cast<const ebs_Object&>(vcl_constClassifier(0.1f, "b"));
  EXPECT_STREQ(classifier.classTag(), "b");

  EXPECT_TRUE(classifier == vcl_constClassifier(0.9f, "other"));
  EXPECT_FALSE(classifier == vcl_BinSwitch());
  EXPECT_TRUE(vcl_BinSwitch() == ScriptedSwitch(3));
  EXPECT_FALSE(vcl_BinSwitch() == classifier);
}

}  // namespace
