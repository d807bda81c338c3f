// Discrete AdaBoost on a four-sample set small enough to follow by hand,
// and the classifier record that keeps the trained networks.

#include "vision/enn/enn_boosted_classifier.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/enn/enn_library.h"
#include "vision/enn/enn_mlp_net.h"

namespace {

class BoostTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { enn_init(); }

  void SetUp() override {
    const float xs[4] = {-2, -1, 1, 2};
    in.size(4);
    for (int32 i = 0; i < 4; ++i) in[i].append(xs[i]);
    for (float r : {0.0f, 1.0f, 1.0f, 1.0f}) refs.append(r);
    // The weak network says "positive" for x > 0; it gets sample 1 wrong.
    // With learn factor 0 its training leaves it as it is.
    enn_MlpNode weak;
    weak.weightArrE.append(1);
    enn_MlpLearnParam frozen;
    frozen.learnFactorE = 0;
    param.seedNetworkE = weak;
    param.seedLearnParamE = frozen;
  }

  ebs_FloatArrArr in;
  ebs_FloatArr refs;
  enn_AdaBoostParam param;
};

TEST_F(BoostTest, OneRoundFromTheClassBalancedStart) {
  param.maxClassifiersE = 1;
  enn_BoostedClassifier boost;
  // Start weights 1/6 for the three positives, 1/2 for the negative: the
  // weak network's error is 1/6 and its alpha 1/2 ln 5.
  const float error = boost.batchLearn(in, refs, param);
  EXPECT_NEAR(error, 1.0 / 6, 1e-7);
  ASSERT_EQ(boost.classifiers(), 1);
  EXPECT_EQ(boost.alphaArrE[0], 1.0f);  // normalised
  // Reweighting by sqrt 5 (wrong) and 1/sqrt 5 (right), then to sum 1.
  const float expected[4] = {0.3f, 0.5f, 0.1f, 0.1f};
  for (int32 i = 0; i < 4; ++i) EXPECT_NEAR(boost.sampleWeightArrE[i], expected[i], 1e-6) << i;
  EXPECT_EQ(boost.activity(in[0]), 0);
  EXPECT_EQ(boost.activity(in[2]), 1);
}

TEST_F(BoostTest, ChanceLevelRoundsAndMinWeight) {
  // Round two meets the same network at error 1/2 (up to rounding): alpha
  // about 0, kept while it is not below min weight.
  param.maxClassifiersE = 2;
  param.minWeightE = -1;
  enn_BoostedClassifier boost;
  ebs_FloatArr weights;
  for (float w : {0.25f, 0.25f, 0.25f, 0.25f}) weights.append(w);
  const float error = boost.batchLearn(in, refs, weights, param);
  EXPECT_NEAR(error, 0.25, 1e-7);
  ASSERT_EQ(boost.classifiers(), 2);
  EXPECT_NEAR(boost.alphaArrE[1], 0, 1e-6);
  EXPECT_NEAR(boost.alphaArrE[0], 1, 1e-6);

  param.minWeightE = 0.1f;
  boost.batchLearn(in, refs, weights, param);
  EXPECT_EQ(boost.classifiers(), 1);

  // Without rounds the ensemble says 0 everywhere: every positive is wrong.
  param.maxClassifiersE = 0;
  EXPECT_NEAR(boost.batchLearn(in, refs, weights, param), 0.75, 1e-7);
  EXPECT_EQ(boost.classifiers(), 0);
  EXPECT_EQ(boost.alphaArrE.size(), 0);
}

TEST_F(BoostTest, AlphasOfWorseThanChanceRoundsAreNormalisedToo) {
  // The inverted weak network is wrong on three of four samples: alpha
  // 1/2 ln(1/3) < 0, kept under a negative min weight, and the alphas still
  // sum to 1 after training.
  enn_MlpNode inverted;
  inverted.weightArrE.append(-1);
  param.seedNetworkE = inverted;
  param.maxClassifiersE = 1;
  param.minWeightE = -1;
  ebs_FloatArr weights;
  for (float w : {0.25f, 0.25f, 0.25f, 0.25f}) weights.append(w);
  enn_BoostedClassifier boost;
  boost.batchLearn(in, refs, weights, param);
  ASSERT_EQ(boost.classifiers(), 1);
  EXPECT_EQ(boost.alphaArrE[0], 1.0f);
  EXPECT_EQ(boost.activity(in[1]), 1);
}

TEST_F(BoostTest, RefusedTraining) {
  param.maxClassifiersE = 1;
  enn_BoostedClassifier boost;
  ebs_FloatArr one;
  for (float r : {1.0f, 1.0f, 1.0f, 1.0f}) one.append(r);
  EXPECT_NE(ebs_errorText([&] { boost.batchLearn(in, one, param); }), "");  // one class
  ebs_FloatArr perfect;
  for (float r : {0.0f, 0.0f, 1.0f, 1.0f}) perfect.append(r);
  EXPECT_NE(ebs_errorText([&] { boost.batchLearn(in, perfect, param); }).find("weighted error 0"),
            std::string::npos);
  EXPECT_NE(ebs_errorText([&] { boost.batchLearn(in, refs, enn_MlpLearnParam()); }), "");
  EXPECT_EQ(
      ebs_errorText([&] { enn_getElement(refs, 0); }),
      "ert_Error const ebs_Object& enn_getElement( const ebs_Object& arrA, int32 indexA ):\narrA "
      "(ebs_FloatArr) is not a recognized array type");
}

TEST_F(BoostTest, TrainedClassifierSurvivesRecordCopyAndNesting) {
  param.maxClassifiersE = 2;
  enn_BoostedClassifier boost;
  ASSERT_EQ(ebs_errorText([&] { boost.batchLearn(in, refs, param); }), "");
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    enn_BoostedClassifier back;
    ebs_readRecord(io, ebs_record(io, boost), back);
    ASSERT_EQ(back.classifiers(), 2) << io;
    EXPECT_EQ(back.alphaArrE, boost.alphaArrE);  // within the text record's digits
    for (int32 i = 0; i < 4; ++i) EXPECT_NEAR(back.activity(in[i]), boost.activity(in[i]), 1e-6);
  }
  const ebs_ObjectPtr clone = boost.clone();
  EXPECT_EQ(dynamic_cast<const enn_BoostedClassifier&>(*clone).classifiers(), 2);

  // A boosted classifier as the weak learner of another one keeps its rounds.
  enn_AdaBoostParam outer;
  outer.maxClassifiersE = 1;
  outer.seedNetworkE = enn_BoostedClassifier();
  outer.seedLearnParamE = param;
  enn_BoostedClassifier nested;
  nested.batchLearn(in, refs, outer);
  ASSERT_EQ(nested.classifiers(), 1);
  EXPECT_EQ(dynamic_cast<const enn_BoostedClassifier&>(nested.classifier(0)).classifiers(), 2);

  // The older header-only record still reads, as an untrained classifier.
  enn_BoostedClassifier old(boost);
  ebs_readRecord(esm_IO_ASCII, "enn_BoostedClassifier 1.01\nenn_BoostedClassifier version = 1.00\n",
                 old);
  EXPECT_EQ(old.classifiers(), 0);
  EXPECT_EQ(old.activity(in[2]), 0);
}

TEST_F(BoostTest, AdaBoostParamRecord) {
  param.maxClassifiersE = 3;
  param.minWeightE = 0.5f;
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    enn_AdaBoostParam back;
    ebs_readRecord(io, ebs_record(io, param), back);
    EXPECT_EQ(back.maxClassifiersE, 3);
    EXPECT_EQ(back.minWeightE, 0.5f);
    EXPECT_TRUE(back.seedNetworkE == param.seedNetworkE);
    EXPECT_TRUE(back.seedLearnParamE == param.seedLearnParamE);
  }
  EXPECT_EQ(ebs_record(esm_IO_ASCII, param)
                .rfind("enn_AdaBoostParam enn_AdaBoostParam version = 1.00\nmax classifiers =  3\n"
                       "min weight =       0.5\nseed network =     ",
                       0),
            0u);
}

}  // namespace
