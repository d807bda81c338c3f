// The feature-vector converter module over a Gabor creator on the converter
// fixture: the cue each setting gives against the creator's own vector,
// the object cue's stored length, the refusals and what they leave in the
// carrier, and the record with its version-gated keys.

#include "vision/vfr/vfr_advanced_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/ets/ets_compact_vec.h"
#include "vision/evc/evc_compact_cue.h"
#include "vision/vfr/vfr_converter_test_fixture.h"
#include "vision/vfr/vfr_gabor_creators.h"
#include "vision/vfr/vfr_library.h"

namespace {

using vfr_testing::convert;

class VfrAdvancedConverterTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { vfr_init(); }
};

vfr_GaborFeatureVectorCreator creator() {
  vfr_GaborFeatureVectorCreator c;
  c.gaborParamE = vfr_testing::gaborParam();
  c.refGraphE = vfr_testing::refGraph();
  c.workWidthE = 64;
  c.eyeDistanceE = 24;
  c.normalizeVectorE = false;
  return c;
}

// The creator's raw vector on the fixture's face.
ets_FloatVec rawVector() {
  ets_FloatVec vec;
  creator().process(eim_patternImage(160, 160, 7), vfr_testing::faceGraph(), vec);
  return vec;
}

vfr_AdvancedConverter converterOf() {
  vfr_AdvancedConverter converter;
  converter.featureVectorCreatorE = creator();
  return converter;
}

template <class T>
T cueOf(const epi_Module& moduleA) {
  return dynamic_cast<const T&>(convert(moduleA).cue());
}

double length(const ets_FloatVec& vecA, int32 countA) {
  double sum = 0;
  for (int32 i = 0; i < countA; ++i) sum += double(vecA[i]) * vecA[i];
  return std::sqrt(sum);
}

TEST_F(VfrAdvancedConverterTest, DefaultsGiveAnEightBitCompactCue) {
  const ets_FloatVec raw = rawVector();
  ASSERT_EQ(raw.size(), vfr_testing::nodeCount * vfr_testing::jetSize);
  vfr_AdvancedConverter converter = converterOf();
  converter.cueFormatIdE = 0x21;
  const evc_IdCue idCue = convert(converter);
  EXPECT_EQ(idCue.idE, vfr_testing::imageId);
  const auto& compact = dynamic_cast<const evc_CompactCue&>(idCue.cue());
  EXPECT_EQ(compact.bitsE, 8);
  EXPECT_EQ(compact.sizeE, raw.size());
  EXPECT_EQ(compact.fermiCenterE, 0.0f);
  EXPECT_EQ(compact.fermiFactorE, 4.0f);
  EXPECT_EQ(compact.formatIdE, 0x21);
  // The same cue quantised here from the unit-length vector.
  evc_FloatCue expected;
  expected.vecE = raw;
  expected.vecE.normalize();
  evc_CompactCue reference;
  reference.create(expected, 8);
  EXPECT_EQ(compact.dataArrE, reference.dataArrE);
  EXPECT_EQ(compact.invNormE, reference.invNormE);
}

TEST_F(VfrAdvancedConverterTest, FloatCueSettings) {
  const ets_FloatVec raw = rawVector();
  const int32 n = raw.size();
  ebs_ObjectSet mapper;
  mapper.set(2, ebs_FloatObj(0.5f));
  mapper.set(3, ebs_FloatObj(9.0f));
  struct Case {
    const char* name;
    int32 outDim;
    bool normalize;
    bool withMapper;
    float fermiFactor;
    int32 size;
    float center, factor;
  };
  for (const Case& c : std::vector<Case>{
           {"unit length", -1, true, false, -1, n, 0.0f, 4.0f},
           {"leading ten raw", 10, false, false, -1, 10, 0.0f, 4.0f},
           {"out dim beyond", n + 50, true, false, -1, n, 0.0f, 4.0f},
           {"mapper's fermi", -1, true, true, -1, n, 0.5f, 9.0f},
           {"record's factor wins", -1, true, true, 2.5f, n, 0.5f, 2.5f},
       }) {
    SCOPED_TRACE(c.name);
    vfr_AdvancedConverter converter = converterOf();
    converter.cueBitsE = 32;
    converter.outDimE = c.outDim;
    converter.normalizeVecE = c.normalize;
    converter.fermiFactorE = c.fermiFactor;
    if (c.withMapper) converter.cueMapperRefE = mapper;
    const evc_FloatCue cue = cueOf<evc_FloatCue>(converter);
    ASSERT_EQ(cue.vecE.size(), c.size);
    EXPECT_EQ(cue.fermiCenterE, c.center);
    EXPECT_EQ(cue.fermiFactorE, c.factor);
    const double scale = c.normalize ? length(raw, c.size) : 1.0;
    for (int32 i = 0; i < c.size; ++i) {
      EXPECT_NEAR(cue.vecE[i], raw[i] / scale, 1e-5) << i;
    }
  }
}

TEST_F(VfrAdvancedConverterTest, ObjectCueKeepsTheLength) {
  const ets_FloatVec raw = rawVector();
  const double rawLength = length(raw, raw.size());
  for (const int32 bits : {32, 6}) {
    SCOPED_TRACE(bits);
    vfr_AdvancedConverter converter = converterOf();
    converter.createObjectCueE = true;
    converter.cueBitsE = bits;
    const evc_ObjectCue cue = cueOf<evc_ObjectCue>(converter);
    const auto& set = dynamic_cast<const ebs_ObjectSet&>(*cue.objRefE.objectPtr);
    EXPECT_NEAR(dynamic_cast<const ebs_FloatObj&>(set.elementObject(1)).valueE, rawLength,
                1e-4 * rawLength);
    if (bits == 32) {
      const auto& vec = dynamic_cast<const ets_FloatVec&>(set.elementObject(0));
      ASSERT_EQ(vec.size(), raw.size());
      EXPECT_NEAR(length(vec, vec.size()), 1.0, 1e-5);
    } else {
      const auto& vec = dynamic_cast<const ets_CompactVec&>(set.elementObject(0));
      ets_FloatVec unit = raw;
      unit.normalize();
      EXPECT_TRUE(vec == ets_CompactVec(unit, 6));
    }
  }
}

TEST_F(VfrAdvancedConverterTest, RefusalsAndWhatTheyLeave) {
  const std::string prefix = "void vfr_AdvancedConverter::inProcess() const:\n";
  struct Case {
    const char* name;
    std::function<void(vfr_AdvancedConverter&)> setUp;
    std::string message;
    // 0 no cue entry, 1 an id cue without cue, 2 an id cue with its cue
    int32 left;
  };
  const std::vector<Case> cases = {
      {"no creator", [](vfr_AdvancedConverter& c) { c.featureVectorCreatorE = ebs_ObjectRef(); },
       "wrong or missing feature vector creator", 0},
      {"foreign creator",
       [](vfr_AdvancedConverter& c) { c.featureVectorCreatorE = ebs_FloatObj(2); },
       "wrong or missing feature vector creator", 0},
      {"cue mapper no set", [](vfr_AdvancedConverter& c) { c.cueMapperRefE = ebs_ObjectArr(); },
       "Wrong cue mapper", 1},
      {"conf cue", [](vfr_AdvancedConverter& c) { c.createConfCueE = true; },
       "createConfCueE no longer suppported", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vfr_AdvancedConverter converter = converterOf();
    c.setUp(converter);
    epi_CommonDCR carrier = vfr_testing::faceCarrier();
    EXPECT_NE(ebs_errorText([&] { converter.in(carrier); }).find(prefix + c.message),
              std::string::npos);
    ASSERT_EQ(carrier.contains(epi_MAIN_VISUAL_CUE), c.left > 0);
    if (c.left == 0) continue;
    const auto& idCue = dynamic_cast<const evc_IdCue&>(carrier.object(epi_MAIN_VISUAL_CUE));
    EXPECT_EQ(idCue.cueCollectionRefE.isEmpty(), c.left == 1);
  }
}

TEST_F(VfrAdvancedConverterTest, ConfidenceAndTemplateId) {
  vfr_AdvancedConverter converter = converterOf();
  epi_CommonDCR carrier = vfr_testing::faceCarrier();
  carrier.setConfidence(0.25f);
  converter.in(carrier);
  EXPECT_EQ(carrier.confidence(), 0.25f);
  converter.setConfidenceE = true;
  converter.in(carrier);
  // The Gabor creator answers 1.
  EXPECT_EQ(carrier.confidence(), 1.0f);

  converter.cueFormatIdE = 0x42;
  EXPECT_TRUE(converter.canExecute("get template id"));
  EXPECT_EQ(*static_cast<const int32*>(converter.execute("get template id", nullptr)), 0x42);
  EXPECT_EQ(dynamic_cast<const ebs_IntObj&>(*converter.execute("get template id", ebs_ObjectList()))
                .valueE,
            0x42);
}

TEST_F(VfrAdvancedConverterTest, RecordsKeepTheirVersionGates) {
  vfr_AdvancedConverter converter = converterOf();
  converter.outDimE = 20;
  converter.cueBitsE = 4;
  converter.cueFormatIdE = 9;
  converter.fermiCenterE = 0.5f;
  converter.fermiFactorE = 2.5f;
  converter.setConfidenceE = true;
  converter.normalizeVecE = false;
  converter.createObjectCueE = true;
  converter.createConfCueE = true;
  ebs_expectRecordRoundTrip(converter);
  const std::string text = ebs_record(esm_IO_ASCII, converter);
  EXPECT_NE(text.find("\nout dim =                20\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nfermi factor =           2.5\n"), std::string::npos) << text;

  auto older = [&](const char* versionA, const std::vector<const char*>& dropA) {
    std::string t = text;
    t.replace(t.find("1.03"), 4, versionA);
    for (const char* key : dropA) {
      const size_t at = t.find(key);
      EXPECT_NE(at, std::string::npos) << key;
      t.erase(at, t.find('\n', at) + 1 - at);
    }
    return t;
  };
  struct Case {
    const char* version;
    std::vector<const char*> dropped;
    bool setConfidence, normalize, objectCue, confCue;
  };
  for (const Case& c : std::vector<Case>{
           {"1.00",
            {"set confidence =", "normalize vec =", "create object cue =", "create conf cue ="},
            false,
            true,
            false,
            false},
           {"1.01",
            {"normalize vec =", "create object cue =", "create conf cue ="},
            true,
            true,
            false,
            false},
           {"1.02", {"normalize vec =", "create object cue ="}, true, true, false, true},
       }) {
    SCOPED_TRACE(c.version);
    const std::string t = older(c.version, c.dropped);
    vfr_AdvancedConverter read;
    const int64 at = ebs_readRecord(esm_IO_ASCII, t, read);
    EXPECT_EQ(t.find_first_not_of(" \n", static_cast<size_t>(at)), std::string::npos);
    EXPECT_EQ(read.fermiFactorE, 2.5f);
    EXPECT_EQ(read.setConfidenceE, c.setConfidence);
    EXPECT_EQ(read.normalizeVecE, c.normalize);
    EXPECT_EQ(read.createObjectCueE, c.objectCue);
    EXPECT_EQ(read.createConfCueE, c.confCue);
  }
}

}  // namespace
