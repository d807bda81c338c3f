// SIV cue: the weighted, Fermi-mapped sum over the sub-templates of each
// kind, the refusals, and the record.

#include "vision/vfr/vfr_siv_cue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/ets/ets_compact_vec.h"
#include "vision/ets/ets_vec.h"
#include "vision/evc/evc_library.h"
#include "vision/vfh/vfh_fast_fermi.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfr/vfr_test_cues.h"

namespace {

ets_FloatVec floatVec(std::vector<float> valuesA) {
  ets_FloatVec vec;
  vec.size(static_cast<int32>(valuesA.size()));
  for (size_t i = 0; i < valuesA.size(); ++i) vec[static_cast<int32>(i)] = valuesA[i];
  return vec;
}

ebs_FloatArr floats(std::vector<float> valuesA) { return floatVec(std::move(valuesA)); }

// A cue of float-vector positions with the given weights.
vfr_SivCue floatCue(std::vector<std::vector<float>> vecsA, std::vector<float> weightsA,
                    int32 idA = 7) {
  vfr_SivCue cue;
  cue.idE = idA;
  for (auto& values : vecsA) cue.vecArrE.push() = floatVec(values);
  cue.wgtArrE = floats(std::move(weightsA));
  return cue;
}

float logistic(float xA) { return 1.0f / (1.0f + std::exp(-xA)); }

class VfrSivCueTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vfr_init();
    evc_init();
  }
};

TEST_F(VfrSivCueTest, WeightedSumsThroughTheFermiFunction) {
  // Probe positions are unit axes, so each dot product is the gallery
  // value at that axis; the default centre 0.5 and factor 4 apply.
  const vfr_SivCue probe = floatCue({{1, 0}, {0, 1}, {1, 0}}, {0.5f, 0.25f, 0.25f});
  struct Case {
    const char* name;
    std::vector<std::vector<float>> gallery;
    float sum;
  };
  const Case cases[] = {
      {"sum 0.5", {{1, 0}, {0, 0}, {0, 3}}, 0.5f},
      {"sum 1.0", {{1, 5}, {7, 1}, {1, -2}}, 1.0f},
      {"sum 0", {{0, 1}, {1, 0}, {0, 1}}, 0.0f},
      {"longer gallery", {{1, 0}, {0, 1}, {1, 0}, {9, 9}, {9, 9}}, 1.0f},
      {"shorter gallery", {{1, 0}, {0, 1}}, 0.75f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const vfr_SivCue gallery = floatCue(c.gallery, {1, 1, 1, 1, 1});
    EXPECT_FLOAT_EQ(probe.sim(gallery), vfh_fastFermi((c.sum - 0.5f) * 4.0f));
  }
  EXPECT_FLOAT_EQ(probe.sim(floatCue({{1, 0}, {0, 0}, {0, 3}}, {1, 1, 1})), 0.5f);
  const float full = probe.sim(probe);
  EXPECT_NEAR(full, 0.880797f, 1e-5f);
  EXPECT_NEAR(full, logistic(2.0f), 2e-3f);

  // Nothing to compare gives 0, not the logistic of -centre x factor.
  vfr_SivCue empty;
  empty.idE = probe.idE;
  EXPECT_EQ(empty.sim(empty), 0.0f);
  EXPECT_EQ(probe.sim(empty), 0.0f);
}

TEST_F(VfrSivCueTest, EachKindOfSubTemplate) {
  // Cues compare through their own similarity.
  const vfr_TestSimTable table = [](int aA, int bA) { return 0.1f * aA + 0.01f * bA; };
  vfr_SivCue cues;
  cues.vecArrE.push() = vfr_TestCue(1, &table);
  cues.vecArrE.push() = vfr_TestCue(2, &table);
  cues.wgtArrE = floats({1.0f, 2.0f});
  vfr_SivCue others;
  others.vecArrE.push() = vfr_TestCue(3, &table);
  others.vecArrE.push() = vfr_TestCue(2, &table);
  ebs_FloatArr values;
  cues.simArr(others, values);
  ASSERT_EQ(values.size(), 2);
  EXPECT_FLOAT_EQ(values[0], 0.13f);
  EXPECT_FLOAT_EQ(values[1], 0.22f);
  EXPECT_FLOAT_EQ(cues.sim(others), vfh_fastFermi((0.13f + 2 * 0.22f - 0.5f) * 4));

  // Compact vectors through their packed product.
  const ets_FloatVec a = floatVec({0.5f, -0.25f, 0.75f});
  const ets_FloatVec b = floatVec({0.25f, 0.5f, 1.0f});
  vfr_SivCue compactA;
  compactA.vecArrE.push() = ets_CompactVec(a, 8);
  compactA.wgtArrE = floats({1.0f});
  vfr_SivCue compactB;
  compactB.vecArrE.push() = ets_CompactVec(b, 8);
  compactA.simArr(compactB, values);
  ASSERT_EQ(values.size(), 1);
  EXPECT_NEAR(values[0], 0.125f - 0.125f + 0.75f, 0.02f);
  EXPECT_FLOAT_EQ(values[0], ets_CompactVec(a, 8) * ets_CompactVec(b, 8));

  // Any other element class computes nothing: the sum stays 0.
  vfr_SivCue ints;
  ints.vecArrE.push() = ebs_IntArr();
  ints.vecArrE.push() = ebs_IntArr();
  ints.fermiCenterE = 0.25f;
  ints.simArr(ints, values);
  EXPECT_EQ(values.size(), 2);
  EXPECT_FLOAT_EQ(ints.sim(ints), vfh_fastFermi(-0.25f * 4));
}

TEST_F(VfrSivCueTest, RefusesWhatItCannotCompare) {
  const vfr_SivCue probe = floatCue({{1, 0}, {0, 1}}, {0.5f, 0.5f});
  vfr_SivCue mixed = floatCue({{1, 0}}, {0.5f, 0.5f});
  mixed.vecArrE.push() = ets_CompactVec(floatVec({0, 1}), 8);
  struct Case {
    const char* name;
    vfr_SivCue other;
    vfr_SivCue self;
    const char* text;  // after the signature
  };
  const Case cases[] = {
      {"other id", floatCue({{1, 0}, {0, 1}}, {0.5f, 0.5f}, 8), probe, "cue id mismatch"},
      {"short vector of cueA", floatCue({{1, 0}, {0}}, {0.5f, 0.5f}), probe,
       "vec arr element 1 of cueA holds 1 values, 2 compared"},
      {"mixed kinds", mixed, probe,
       "vec arr element 1 (ets_FloatVec, ets_CompactVec) is not of the kind of element 0 "
       "(ets_FloatVec)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        ebs_errorText([&] { c.self.sim(c.other); }),
        std::string("ert_Error float vfr_SivCue::sim( const evc_Cue& cueA ) const:\n") + c.text);
    ebs_FloatArr untouched = floats({9.0f});
    EXPECT_EQ(
        ebs_errorText([&] { c.self.simArr(c.other, untouched); }),
        std::string("ert_Error void vfr_SivCue::simArr( const evc_Cue& cueA, ebs_FloatArr& arrA ) "
                    "const:\n") +
            c.text);
    EXPECT_EQ(untouched.size(), 1);
  }

  // Fewer weights than positions: sim refuses, simArr needs none.
  const vfr_SivCue light = floatCue({{1, 0}, {0, 1}}, {0.5f});
  EXPECT_EQ(ebs_errorText([&] { light.sim(probe); }),
            "ert_Error float vfr_SivCue::sim( const evc_Cue& cueA ) const:\nwgt arr holds 1 "
            "weights for 2 "
            "positions");
  ebs_FloatArr values;
  light.simArr(probe, values);
  EXPECT_EQ(values.size(), 2);

  evc_FloatCue stranger;
  EXPECT_EQ(ebs_errorText([&] { probe.sim(stranger); }),
            "ert_Error float vfr_SivCue::sim( const evc_Cue& cueA ) const:\nincorrect cueA "
            "(evc_FloatCue); "
            "must be vfr_SivCue");
  EXPECT_EQ(
      ebs_errorText([&] { vfr_SivCue() = stranger; }),
      "ert_Error ebs_Object& vfr_SivCue::operator=( const ebs_Object& objectA ) : cannot convert "
      "class 'evc_FloatCue&' into 'vfr_SivCue&'");
}

TEST_F(VfrSivCueTest, RecordsRoundTrip) {
  vfr_SivCue cue = floatCue({{1, -2.5f}, {0.125f, 3}}, {0.75f, 0.25f}, -3);
  cue.thrArrE = floats({0.1f, 0.2f});
  cue.statusArrE = floats({1.0f});
  cue.fermiCenterE = 0.625f;
  cue.fermiFactorE = 6.0f;
  ebs_expectRecordRoundTrip(cue);

  const std::string ascii = ebs_record(esm_IO_ASCII, cue);
  size_t at = 0;
  for (const char* key :
       {"vfr_SivCue 1.00\n", "\nid =      -3\n", "\nvec arr = ", "\nthr arr = ", "\nwgt arr = ",
        "\nfermi center = 0.625\n", "\nfermi factor = 6\n", "\nstatus arr = "}) {
    const size_t found = ascii.find(key, at);
    EXPECT_NE(found, std::string::npos) << key << " in\n" << ascii;
    at = found == std::string::npos ? at : found;
  }

  vfr_SivCue copy;
  copy = static_cast<const ebs_Object&>(cue);
  EXPECT_EQ(ebs_record(esm_IO_BINARY, copy), ebs_record(esm_IO_BINARY, cue));
  EXPECT_FLOAT_EQ(copy.sim(cue), cue.sim(cue));
}

}  // namespace
