/*
 * Exercises the plain and the weighted threshold relator on small reproducible jet arrays.
 * Expected similarities are built from the displacement similarity of single jets, so the tests
 * check the thresholding, weighting and averaging rather than the jet comparison itself. Further
 * tests pin the texts of refused cues, the round trip of records in both stream types, and the
 * conversion of a plain relator into the compact one.
 */
#include "vision/egc/egc_thr_relators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egc/egc_compact_relator.h"
#include "vision/egc/egc_jets.h"
#include "vision/egc/egc_library.h"

namespace {

constexpr double pi = 3.14159265358979323846;

class EgcThrRelators : public testing::Test {
 protected:
  static void SetUpTestSuite() { egc_init(); }
};

egc_GaborParam bank() {
  egc_GaborParam param;
  // 2 frequencies of 4 directions give 8 components per jet.
  param.init(2, 4, pi / 2, 1 / std::sqrt(2.0), 2 * pi, 2.0);
  return param;
}

// Fills the components from a linear congruential generator, so a seed gives the same jets on each
// run. The upper 24 bits yield a magnitude from 0.1 to about 1.1, the upper 16 of the next state a
// phase. Each jet is then copied out, normalised and written back, as cue(j) on the array is not
// itself normalised.
egc_APhHomCueArr jets(int32 countA, uint32 seedA) {
  egc_APhHomCueArr arr;
  arr.init(countA, bank());
  uint32 state = seedA;
  for (int32 k = 0; k < arr.dataE.size(); ++k) {
    state = state * 1664525u + 1013904223u;
    const float magnitude = 0.1f + static_cast<float>(state >> 8) / 16777216.0f;
    state = state * 1664525u + 1013904223u;
    arr.dataE[k] = ebs_AbsPhase(magnitude, ebs_Phase(static_cast<uint16>(state >> 16)));
  }
  for (int32 j = 0; j < countA; ++j) {
    egc_APhCue jet = dynamic_cast<const egc_APhCue&>(arr.cue(j));
    jet.normalize();
    arr.cue(j, jet);
  }
  return arr;
}

// Makes the same disp call as the relators do for jet iA, without threshold or weight.
float jetSim(const egc_APhHomCueArr& aA, const egc_APhHomCueArr& bA, int32 iA) {
  const egc_APhCue jet = dynamic_cast<const egc_APhCue&>(aA.cue(iA));
  ets_Float2DVec d;
  return jet.disp(bA.cue(iA), d);
}

TEST_F(EgcThrRelators, JetsBelowTheThresholdCountZero) {
  // Jet 0 equal (about 1), jet 1 of another face; found among seeds so that
  // it lies in (0.25, 0.5): below 0.5 alone, above it when weighted by 2.
  const egc_APhHomCueArr a = jets(2, 1);
  egc_APhHomCueArr b = a;
  float low = 0;
  for (uint32 seed = 2; seed < 200; ++seed) {
    const egc_APhHomCueArr other = jets(2, seed);
    // Components 8 to 15 belong to jet 1; jet 0 stays equal in both arrays.
    for (int32 k = 8; k < 16; ++k) b.dataE[k] = other.dataE[k];
    low = jetSim(a, b, 1);
    if (low > 0.25f && low < 0.5f) break;
  }
  // Stops here if no seed gave a suitable jet, since the expectations below depend on that range.
  ASSERT_GT(low, 0.25f);
  ASSERT_LT(low, 0.5f);
  const float high = jetSim(a, b, 0);
  EXPECT_NEAR(high, 1.0f, 1e-4);

  egc_DispCueArrThrRelator relator;
  EXPECT_FLOAT_EQ(relator.sim(a, b), (high + low) / 2);
  relator.thresholdE = 0.5f;
  // Jet 1 drops out of the sum but still counts in the divisor of 2.
  EXPECT_FLOAT_EQ(relator.sim(a, b), high / 2);

  egc_DispCueArrThrWgtRelator weighted;
  weighted.thresholdE = 0.5f;
  weighted.nodeWeightArrE.size(1);
  weighted.nodeWeightArrE[0] = 2.0f;
  // Weight 2 on jet 0 only: jet 1 keeps weight 1 and falls below.
  EXPECT_FLOAT_EQ(weighted.sim(a, b), 2 * high / 2);
  // The second argument keeps the stored elements: weight 0 is still 2 in the next expectation.
  weighted.nodeWeightArrE.size(2, true);
  weighted.nodeWeightArrE[1] = 2.0f;
  // Shows that weighting comes before the threshold: low lies above 0.25, so 2 * low passes 0.5
  // although low alone did not.
  EXPECT_FLOAT_EQ(weighted.sim(a, b), (2 * high + 2 * low) / 2);

  EXPECT_EQ(relator.sim(jets(0, 1), jets(0, 2)), 0.0f);
}

TEST_F(EgcThrRelators, MismatchesAreRefused) {
  egc_DispCueArrThrRelator relator;
  egc_DispCueArrThrWgtRelator weighted;
  const egc_APhHomCueArr a = jets(1, 1);
  egc_APhHomCueArr other;
  egc_GaborParam param;
  // Differs from bank() in the fourth argument alone, and the jet count is equal too, so the
  // parameters are the one cause of refusal.
  param.init(2, 4, pi / 2, 0.5, 2 * pi, 2.0);
  other.init(1, param);
  EXPECT_EQ(ebs_errorText([&] { relator.sim(a, other); }),
            "ert_Error float egc_DispCueArrThrRelator::sim( const evc_Cue& cue1A, const evc_Cue& "
            "cue2A ) const:cue1A and cue2A have different gabor parameters");
  EXPECT_EQ(ebs_errorText([&] { weighted.sim(a, other); }),
            "ert_Error float egc_DispCueArrThrWgtRelator::sim( const evc_Cue& cue1A, const "
            "evc_Cue& cue2A ) const:cue1A and cue2A have different gabor parameters");
  const egc_APhCue jet;
  EXPECT_EQ(ebs_errorText([&] { relator.sim(jet, a); }),
            "ert_Error float egc_DispCueArrThrRelator::sim( const evc_Cue& cue1A, const evc_Cue& "
            "cue2A ) const:\ncue1A 'egc_APhCue' is incompatible with relator.\nPossibly caused by "
            "invalid combination of modules.");
  EXPECT_EQ(ebs_errorText([&] { relator.sim(a, jet); }),
            "ert_Error float egc_DispCueArrThrRelator::sim( const evc_Cue& cue2A, const evc_Cue& "
            "cue2A ) const:\ncue2A 'egc_APhCue' is incompatible with relator.\nPossibly caused by "
            "invalid combination of modules.");
  EXPECT_TRUE(relator.isCue1Compatible(ebs_classId(0x16017)));
  EXPECT_FALSE(weighted.isCue2Compatible(ebs_classId(0x16007)));
}

TEST_F(EgcThrRelators, RecordsAndAssignments) {
  egc_DispCueArrThrWgtRelator weighted;
  weighted.thresholdE = 0.25f;
  weighted.nodeWeightArrE.size(2);
  weighted.nodeWeightArrE[0] = 1.5f;
  weighted.nodeWeightArrE[1] = 0.5f;
  const std::string text = ebs_record(esm_IO_ASCII, weighted);
  // Compares the text up to the weights, leaving the layout of the nested array open.
  EXPECT_EQ(text.substr(0, text.find("node weight arr = ")),
            "egc_DispCueArrThrWgtRelator egc_DispCueArrThrWgtRelator version = 1.00\n"
            "threshold = 0.25\n");
  egc_DispCueArrThrRelator plain;
  plain.thresholdE = 0.75f;
  EXPECT_EQ(ebs_record(esm_IO_ASCII, plain),
            "egc_DispCueArrThrRelator egc_DispCueArrThrRelator version = 1.00\nthreshold = 0.75\n");
  // The values are sums of powers of two, which survive both the decimal text and the binary form
  // exactly.
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    egc_DispCueArrThrWgtRelator back;
    ebs_readRecord(type, ebs_record(type, weighted), back);
    EXPECT_EQ(back.thresholdE, 0.25f);
    ASSERT_EQ(back.nodeWeightArrE.size(), 2);
    EXPECT_EQ(back.nodeWeightArrE[1], 0.5f);
    egc_DispCueArrThrRelator plainBack;
    ebs_readRecord(type, ebs_record(type, plain), plainBack);
    EXPECT_EQ(plainBack.thresholdE, 0.75f);
  }
  // The copy constructor works through the typed assignment, so this covers the weights in both.
  const egc_DispCueArrThrWgtRelator copy = weighted;
  EXPECT_EQ(copy.nodeWeightArrE.size(), 2);

  // The compact relator takes the threshold and drops its wave vectors.
  egc_APhCompactCueArrRelator compact;
  // Starts from values unlike the expected ones, to show that the conversion clears the wave
  // vectors and Gabor parameters but leaves the useDispSimE switch alone.
  compact.useDispSimE = false;
  compact.kArrE.size(4);
  compact.gaborParamE = bank();
  // The cast picks the overload that converts from other classes.
  compact = static_cast<const ebs_Object&>(plain);
  EXPECT_EQ(compact.thresholdE, 0.75f);
  EXPECT_FALSE(compact.useDispSimE);
  EXPECT_EQ(compact.kArrE.size(), 0);
  EXPECT_EQ(compact.gaborParamE.levelsE, 0);
  // Both relators must be creatable from their class numbers alone.
  for (uint32 number : {0x1601Bu, 0x1601Cu}) {
    ebs_ObjectPtr made;
    made.create(ebs_classId(number));
    EXPECT_EQ(made->classId().number, number);
  }
}

}  // namespace
