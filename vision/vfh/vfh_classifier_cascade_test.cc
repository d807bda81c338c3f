// The fast logistic against the exact function and the cascade's exits:
// early rejection, early acceptance, the pass through every stage, and the
// model faults that would read past an array.
#include "vision/vfh/vfh_classifier_cascade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vfh/vfh_fast_fermi.h"
#include "vision/vision_libraries.h"

namespace {

class VfhCascadeTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

ets_FloatVec vec(const std::vector<float>& valuesA) {
  ets_FloatVec v;
  v.size(static_cast<int32>(valuesA.size()));
  for (size_t i = 0; i < valuesA.size(); ++i) v[static_cast<int32>(i)] = valuesA[i];
  return v;
}

double logistic(double xA) { return 1.0 / (1.0 + std::exp(-xA)); }

TEST(VfhFastFermiTest, ListedValues) {
  EXPECT_EQ(vfh_fastFermi(0.0f), 0.5f);
  EXPECT_NEAR(vfh_fastFermi(2.0f), 0.880797, 5e-7);
  EXPECT_NEAR(vfh_fastFermi(-10.0f), 4.53979e-5, 5e-11);
  EXPECT_EQ(vfh_fastFermi(10.0f), 0.99999f);
  EXPECT_EQ(vfh_fastFermi(-10.0001f), 1e-5f);
  EXPECT_EQ(vfh_fastFermi(1000.0f), 0.99999f);
  EXPECT_EQ(vfh_fastFermi(-1e30f), 1e-5f);
  EXPECT_EQ(vfh_fastFermi(std::numeric_limits<float>::infinity()), 0.99999f);
}

// A chord of width h = 0.5 departs from the function by at most
// h^2 / 8 * max|s''|, and |s''| peaks at 1 / (6 sqrt 3).
TEST(VfhFastFermiTest, StaysWithinTheChordErrorOfTheLogistic) {
  const double bound = 0.25 / 8.0 / (6.0 * std::sqrt(3.0)) + 1e-6;
  double worst = 0.0;
  for (int32 i = -40000; i < 40000; ++i) {
    const float x = static_cast<float>(i) * 0.00025f;
    const double error = std::fabs(vfh_fastFermi(x) - logistic(x));
    ASSERT_LE(error, bound) << x;
    if (error > worst) worst = error;
  }
  // The bound is nearly reached, so the chords are not secants of a finer table.
  EXPECT_GT(worst, 0.8 * bound);
  // Each knot holds the exact value, and both sides of it agree.
  for (int32 k = -20; k < 20; ++k) {
    const float knot = static_cast<float>(k) * 0.5f;
    EXPECT_NEAR(vfh_fastFermi(knot), logistic(knot), 1e-6) << knot;
    EXPECT_NEAR(vfh_fastFermi(std::nextafter(knot, -100.0f)), vfh_fastFermi(knot), 1e-6) << knot;
  }
}

// One linear stage (1, 0) with thresholds -1 and 1.
vfh_ClassifierCascade oneStage() {
  vfh_ClassifierCascade cascade;
  cascade.clArrE.push() = vec({1.0f, 0.0f});
  cascade.ltArrE.size(1);
  cascade.ltArrE[0] = -1.0f;
  cascade.utArrE.size(1);
  cascade.utArrE[0] = 1.0f;
  return cascade;
}

TEST_F(VfhCascadeTest, ExitsAndPasses) {
  EXPECT_EQ(vfh_ClassifierCascade().map(vec({1.0f})), 0.0f);
  const vfh_ClassifierCascade cascade = oneStage();
  struct Case {
    float c;
    float expected;
  };
  for (const Case& t : std::vector<Case>{{0.0f, 0.0f},
                                         {3.0f, 1.0f},
                                         {-3.0f, -1.0f},
                                         {-1.0f, -0.5f},
                                         {1.0f, 0.5f},
                                         {0.5f, 0.25f}}) {
    EXPECT_FLOAT_EQ(cascade.map(vec({t.c, 7.0f})), t.expected) << t.c;
  }
}

TEST_F(VfhCascadeTest, ScalarMapStagesAndEarlyExit) {
  // Stage 0 is linear, stage 1 a nested cascade (a scalar map), stage 2 a
  // linear stage longer than the input, reached only when nothing exits.
  vfh_ClassifierCascade cascade = oneStage();
  cascade.clArrE.push() = oneStage();
  cascade.clArrE.push() = vec({1.0f, 1.0f, 1.0f});
  cascade.ltArrE = vec({-1.0f, -0.2f, -1.0f});
  cascade.utArrE = vec({1.0f, 0.2f, 1.0f});
  // Rejected at stage 0: the faulty stage 2 is never evaluated.
  EXPECT_FLOAT_EQ(cascade.map(vec({-2.0f, 0.0f})), -0.75f);
  // Stage 1 scores the inner cascade's 0.45 above its 0.2: accepted.
  EXPECT_FLOAT_EQ(cascade.map(vec({0.9f, 0.0f})), 0.5625f);
  // Every stage at its lower threshold ends with -0.5.
  vfh_ClassifierCascade atLower = oneStage();
  atLower.clArrE.push() = oneStage();
  atLower.ltArrE = vec({-1.0f, -0.5f});
  atLower.utArrE = vec({1.0f, 0.5f});
  EXPECT_FLOAT_EQ(atLower.map(vec({-1.0f, 0.0f})), -0.5f);
  // Passing stage 0 reaches stage 2, which would read past the input.
  EXPECT_NE(ebs_errorText([&] {
              cascade.map(vec({0.0f, 0.0f}));
            }).find("stage 2 has 3 weights for a vector of size 2"),
            std::string::npos);
}

TEST_F(VfhCascadeTest, RefusesModelsThatWouldReadPastTheirArrays) {
  vfh_ClassifierCascade fewThresholds = oneStage();
  fewThresholds.clArrE.push() = vec({1.0f});
  EXPECT_EQ(ebs_errorText([&] {
              fewThresholds.map(vec({0.0f, 0.0f}));
            }),
            "ert_Error float vfh_ClassifierCascade::map( const ets_FloatVec& vecA ) const:\n"
            "2 stages but 1 upper and 1 lower thresholds");
  vfh_ClassifierCascade notAMap = oneStage();
  notAMap.clArrE.setElement(0, ebs_IntArr());
  EXPECT_NE(ebs_errorText([&] {
              notAMap.map(vec({0.0f}));
            }).find("stage 0 is of class 'ebs_IntArr', neither a vector nor a scalar map"),
            std::string::npos);
  vfh_ClassifierCascade target;
  EXPECT_EQ(ebs_errorText([&] { target = static_cast<const ebs_Object&>(ebs_IntArr()); }),
            "ert_Error ebs_Object& vfh_ClassifierCascade::operator=( const ebs_Object& objectA ) "
            ": cannot "
            "convert class 'ebs_IntArr&' into 'vfh_ClassifierCascade&'");
}

TEST_F(VfhCascadeTest, CopiesDeeplyAndRecords) {
  vfh_ClassifierCascade cascade = oneStage();
  vfh_ClassifierCascade copy;
  copy = static_cast<const ebs_Object&>(cascade);
  dynamic_cast<ets_FloatVec&>(copy.clArrE.elementObject(0))[0] = -1.0f;
  EXPECT_FLOAT_EQ(cascade.map(vec({3.0f, 0.0f})), 1.0f);
  EXPECT_FLOAT_EQ(copy.map(vec({3.0f, 0.0f})), -1.0f);

  const std::string ascii = ebs_record(esm_IO_ASCII, cascade);
  EXPECT_EQ(ascii.rfind("vfh_ClassifierCascade", 0), 0u) << ascii;
  for (const char* label : {" 1.00\ncl arr = ", "\nut arr = ", "\nlt arr = "}) {
    EXPECT_NE(ascii.find(label), std::string::npos) << label << "\n" << ascii;
  }
  ebs_expectRecordRoundTrip(cascade);
  cascade.clArrE.push() = oneStage();
  cascade.ltArrE = vec({-1.0f, -0.5f});
  cascade.utArrE = vec({1.0f, 0.5f});
  ebs_expectRecordRoundTrip(cascade);
  vfh_ClassifierCascade read;
  ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, cascade), read);
  EXPECT_FLOAT_EQ(read.map(vec({0.9f, 0.0f})), cascade.map(vec({0.9f, 0.0f})));
}

}  // namespace
