// The net integrator and the two training records: defaults, texts, round
// trips, clones and refusals.

#include "vision/egc/egc_train_records.h"

#include <gtest/gtest.h>

#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egc/egc_library.h"

namespace {

class TrainRecordsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { egc_init(); }
};

// One node over two similarities: the logistic of their sum.
enn_MlpNet sumNet(float weightA) {
  enn_MlpNet net;
  net.inNodes(2);
  net.addLayer(1).initialize(1);
  net.layer(0).nodeArrE[0].weightArrE[0] = weightA;
  net.layer(0).nodeArrE[0].weightArrE[1] = weightA;
  return net;
}

ebs_FloatArr sims(float aA, float bA) {
  ebs_FloatArr arr;
  arr.append(aA);
  arr.append(bA);
  return arr;
}

TEST_F(TrainRecordsTest, TrainDataParamDefaultsAndRecord) {
  const egc_TrainDataParam param;
  EXPECT_EQ(param.imageWidthE, 128);
  EXPECT_EQ(param.imageHeightE, 128);
  EXPECT_EQ(param.gtAltTypeE, ets_RIGID_MIRROR);
  EXPECT_EQ(param.pgAltTypeE, ets_RIGID_MIRROR);
  EXPECT_EQ(param.pgRbfTypeE, ege_RBF_LINEAR);
  EXPECT_EQ(param.scaleFactorE, 1.0f);
  const std::string text = ebs_record(esm_IO_ASCII, param);
  EXPECT_EQ(text.rfind("egc_TrainDataParam egc_TrainDataParam version = 1.00\n"
                       "image width =  128\nimage height = 128\ngt alt type =  ets_RIGID_MIRROR\n"
                       "pg alt type =  ets_RIGID_MIRROR\npg rbf type =  ege_RBF_LINEAR\n"
                       "scale factor = 1\ngabor param =  egc_GaborParam ",
                       0),
            0u)
      << text;

  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    egc_TrainDataParam back;
    back.imageWidthE = 1;
    ebs_readRecord(io, ebs_record(io, param), back);
    EXPECT_TRUE(back == param) << io;
  }

  egc_TrainDataParam changed;
  changed.imageWidthE = 64;
  changed.pgAltTypeE = ets_LINEAR;
  changed.pgRbfTypeE = ege_RBF_HAIRY_AUTO_LOCAL;
  changed.scaleFactorE = 0.5f;
  changed.gaborParamE.init(2, 4, 1.5, 0.5, 6.28, 2);
  EXPECT_FALSE(changed == param);
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    egc_TrainDataParam back;
    ebs_readRecord(io, ebs_record(io, changed), back);
    EXPECT_TRUE(back == changed) << io;
  }
  // Unknown type names and numbers are refused.
  std::string badName = text;
  badName.replace(badName.find("ege_RBF_LINEAR"), 14, "ege_RBF_CUBICX");
  egc_TrainDataParam back;
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, badName, back); }), "");
  std::string binary = ebs_record(esm_IO_BINARY, param);
  const size_t typeAt = binary.size() - ebs_record(esm_IO_BINARY, param.gaborParamE).size() - 8;
  binary[typeAt] = 12;  // the rbf type number, past ege_RBF_HAIRY_AUTO_LOCAL
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, binary, back); }), "");
}

TEST_F(TrainRecordsTest, NetIntegratorRunsAClonedNet) {
  enn_MlpNet net = sumNet(1);
  egc_NetIntegrator integrator;
  integrator = static_cast<const ebs_Object&>(net);
  const float before = integrator.integrate(sims(0.5f, 1));
  EXPECT_EQ(before, net.activity(sims(0.5f, 1)));
  net.layer(0).nodeArrE[0].weightArrE[0] = -3;  // the integrator holds its own copy
  EXPECT_EQ(integrator.integrate(sims(0.5f, 1)), before);

  egc_NetIntegrator other;
  other = static_cast<const ebs_Object&>(sumNet(-2));
  EXPECT_TRUE(other == integrator);  // only the class is compared

  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    egc_NetIntegrator back;
    ebs_readRecord(io, ebs_record(io, integrator), back);
    EXPECT_EQ(back.integrate(sims(0.5f, 1)), before) << io;
  }
  EXPECT_EQ(ebs_record(esm_IO_ASCII, egc_NetIntegrator()),
            "egc_NetIntegrator egc_NetIntegrator version = 1.00\nnet ref = ebs_ObjectRef to NULL "
            "\n");

  integrator.free();
  EXPECT_NE(ebs_errorText([&] { integrator.integrate(sims(0, 0)); }).find("has no net"),
            std::string::npos);
  EXPECT_EQ(ebs_errorText([&] { integrator = static_cast<const ebs_Object&>(egc_GaborParam()); }),
            "ert_Error ebs_Object& egc_NetIntegrator::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'egc_GaborParam&' into 'egc_NetIntegrator&'");
  // A stored reference to something that is no net is refused on reading.
  std::string text = ebs_record(esm_IO_ASCII, egc_NetIntegrator());
  text.replace(text.find("NULL "), 5, ebs_record(esm_IO_ASCII, egc_GaborParam()));
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, text, integrator); }), "");
}

TEST_F(TrainRecordsTest, NetGraphTrainParamRoundTripsEveryMember) {
  egc_NetGraphTrainParam param;
  param.trainDataParamE.imageHeightE = 96;
  param.activitySchemeE.posDistanceE = 2.5f;
  param.trainParamE.maxEpochsE = 7;
  param.learnParamE.momentumFactorE = 0.5f;
  param.rawNodeNetE = sumNet(0.25f);
  const std::string text = ebs_record(esm_IO_ASCII, param);
  EXPECT_EQ(text.rfind("egc_NetGraphTrainParam egc_NetGraphTrainParam version = 1.00\n"
                       "train data param = egc_TrainDataParam ",
                       0),
            0u);
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    egc_NetGraphTrainParam back;
    ebs_readRecord(io, ebs_record(io, param), back);
    EXPECT_TRUE(back == param) << io;
    EXPECT_EQ(back.rawNodeNetE.activity(sims(1, 2)), param.rawNodeNetE.activity(sims(1, 2)));
  }
  egc_NetGraphTrainParam other(param);
  other.learnParamE.momentumFactorE = 0.25f;
  EXPECT_FALSE(other == param);
  const ebs_ObjectPtr clone = param.clone();
  EXPECT_TRUE(*clone == param);
}

}  // namespace
