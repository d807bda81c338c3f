#include "vision/vcl/vcl_scorer_module.h"

#include <gtest/gtest.h>

#include <string>

#include "vision/ebs/ebs_keyed_sets.h"
#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_string_records.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/vcl/vcl_attributes.h"
#include "vision/vcl/vcl_classifier_modules.h"
#include "vision/vcl/vcl_test_fixtures.h"
#include "vision/vision_libraries.h"

namespace {

const std::string inProcessHead = "ert_Error void vcl_ScorerModule::inProcess() const:\n";

class VclScorerModuleTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

// A selection entry "type" with an optional script "map" and "default".
ebs_ObjectSSet entry(const char* typeA, const char* scriptA = nullptr,
                     const float* defaultA = nullptr) {
  ebs_ObjectSSet result;
  result.setObject("type", ebs_StringObj(typeA));
  if (scriptA != nullptr) result.setObject("map", ebs_StringObj(scriptA));
  if (defaultA != nullptr) result.setObject("default", ebs_FloatObj(*defaultA));
  return result;
}

vcl_ScorerModule scorer(const ebs_ObjectArr& selectionA, const vop_LinSclMap& mapA,
                        const char* tagA) {
  vcl_ScorerModule module;
  module.attrSelectionE = selectionA;
  module.scalarMapE = mapA;
  module.scoreTagE = tagA;
  return module;
}

void runClassifier(epi_CommonDCR& carrierA, float scoreA, const char* tagA) {
  vcl_BinClassifierModule module;
  module.classifierE = vcl_constClassifier(scoreA, tagA);
  module.in(carrierA);
}

TEST_F(VclScorerModuleTest, ScoresSelectedAttributesAndPublishesTheScore) {
  epi_CommonDCR carrier = vcl_faceCarrier();
  runClassifier(carrier, 0.625f, "joy");
  runClassifier(carrier, 0.25f, "anger");

  const float half = 0.5f;
  ebs_ObjectArr selection;
  selection.push() = entry("joy");
  selection.push() = entry("anger", "x*2");
  selection.push() = entry("surprise", "x*100", &half);
  scorer(selection, vcl_linMap({1.0f, 1.0f, 1.0f}, 0.0f), "quality").in(carrier);
  EXPECT_EQ(carrier.confidence(), 1.625f);
  const auto& attributes = dynamic_cast<const ebs_ObjectSSet&>(carrier.object(epi_ATTRIBUTES));
  EXPECT_EQ(attributes.toFloat("quality"), 1.625f);

  // A later scorer selects the first one's score.
  ebs_ObjectArr second;
  second.push() = entry("quality");
  scorer(second, vcl_linMap({2.0f}, -1.0f), "").in(carrier);
  EXPECT_EQ(carrier.confidence(), 2.25f);
  // Without a tag the attributes stay as they were.
  EXPECT_EQ(attributes.size(), 3);
  EXPECT_EQ(attributes.toFloat("quality"), 1.625f);
}

TEST_F(VclScorerModuleTest, FailuresLeaveTheCarrierUnchanged) {
  ebs_ObjectArr selection;
  selection.push() = entry("joy");
  const vcl_ScorerModule module = scorer(selection, vcl_linMap({1.0f}, 0.0f), "quality");
  const std::string oldTagHead =
      inProcessHead +
      "Detected an old tag from module BCLjoy_100.emd, BCLanger_100.emd, BCLsurprise_100.emd or "
      "BCLsorrow_100.emd. These files have been updated to pass information correctly to "
      "CLquality_100 and its successors. Please obtain the most recent copy.";
  const struct {
    const char* tag;
    std::string start;
  } cases[] = {
      {"<joy>", oldTagHead},
      {"<surprise>", oldTagHead},
      {"<sorrow>", oldTagHead},
      // The selection needs an attribute no module produced.
      {nullptr,
       "vcl_attrVec( const ebs_ObjectSSet& attrSetA, const ebs_ObjectCollection& selectionA "
       "):\nSelection '0': Required attribute 'joy' not found."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag != nullptr ? c.tag : "missing");
    epi_CommonDCR carrier = vcl_faceCarrier();
    carrier.setConfidence(0.125f);
    if (c.tag != nullptr) {
      runClassifier(carrier, 0.5f, "joy");
      runClassifier(carrier, 0.75f, c.tag);
    }
    carrier.setConfidence(0.125f);
    const std::string text = ebs_errorText([&] { module.in(carrier); });
    EXPECT_NE(text.find(c.start), std::string::npos) << text;
    if (c.tag != nullptr) {
      EXPECT_EQ(text.substr(text.size() - 8), "Thanks!\n");
    }
    EXPECT_EQ(carrier.confidence(), 0.125f);
    EXPECT_FALSE(
        carrier.contains(epi_ATTRIBUTES) &&
        dynamic_cast<const ebs_ObjectSSet&>(carrier.object(epi_ATTRIBUTES)).index("quality") >= 0);
  }
}

TEST_F(VclScorerModuleTest, MissingOrForeignPartsAreRefused) {
  epi_CommonDCR carrier = vcl_faceCarrier();
  vcl_ScorerModule module;
  EXPECT_NE(ebs_errorText([&] {
              module.in(carrier);
            }).find(inProcessHead + "missing or invalid attrSelectionE"),
            std::string::npos);
  module.attrSelectionE = ebs_ObjectArr();
  EXPECT_NE(ebs_errorText([&] {
              module.in(carrier);
            }).find(inProcessHead + "missing or invalid scalarMapE"),
            std::string::npos);
  module.scalarMapE = ebs_FloatObj(1.0f);
  EXPECT_NE(ebs_errorText([&] {
              module.in(carrier);
            }).find(inProcessHead + "missing or invalid scalarMapE"),
            std::string::npos);
  module.attrSelectionE = ebs_FloatObj(1.0f);
  module.scalarMapE = vcl_linMap({}, 0.0f);
  EXPECT_NE(ebs_errorText([&] {
              module.in(carrier);
            }).find(inProcessHead + "missing or invalid attrSelectionE"),
            std::string::npos);
}

TEST_F(VclScorerModuleTest, RecordsRoundTrip) {
  const float half = 0.5f;
  ebs_ObjectArr selection;
  selection.push() = entry("joy", "x*2", &half);
  const vcl_ScorerModule module = scorer(selection, vcl_linMap({1.5f}, 0.25f), "quality");
  ebs_expectRecordRoundTrip(module);
  ebs_expectRecordRoundTrip(vcl_ScorerModule());

  const std::string ascii = ebs_record(esm_IO_ASCII, module);
  for (const char* line : {"1.00\n{\n", "\tattr selection = ", "\tscalar map =     ",
                           "\tscore tag = \"quality\"\n", "}\n"}) {
    EXPECT_NE(ascii.find(line), std::string::npos) << line << " in\n" << ascii;
  }
  // Keys in any order, each optional; a key that is none of them stops.
  const std::string head = ascii.substr(0, ascii.find("{"));
  vcl_ScorerModule read;
  ebs_readRecord(esm_IO_ASCII, head + "{ score tag = \"s\" }", read);
  EXPECT_EQ(read.scoreTagE, "s");
  EXPECT_TRUE(read.attrSelectionE.isEmpty());
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, head + "{ tag = \"s\" }", read);
            }).find("'}' expected"),
            std::string::npos);
}

}  // namespace
