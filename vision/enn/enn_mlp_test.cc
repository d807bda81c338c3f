// The perceptron classes: the factory over the class table, the weight
// generator against a bit-wise shift register, one back-propagation step
// against hand arithmetic, the records, and the packed fast net.

#include <gtest/gtest.h>

#include <bitset>
#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/enn/enn_fast_mlp_net.h"
#include "vision/enn/enn_library.h"
#include "vision/enn/enn_mlp_net.h"
#include "vision/ets/ets_library.h"
#include "vision/vin/vin_fast_fermi.h"

namespace {

// Tests use this fixture through TEST_F because they need the class table that enn_init sets up.
// The setup runs once, ahead of the suite's first test, so no test may depend on undoing or
// repeating it.
class EnnTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { enn_init(); }
};

// The values are appended in order, so the size equals the number of values given and an empty
// list yields an empty array.
ebs_FloatArr floats(std::initializer_list<float> valuesA) {
  ebs_FloatArr arr;
  for (float v : valuesA) arr.append(v);
  return arr;
}

// A 3-2-1 net with distinct weights and thresholds.
enn_MlpNet net321() {
  // The in nodes are set first so that each added layer knows its input count: layer 0 gets 3 and
  // layer 1 gets the 2 outputs of layer 0. initialize then creates the nodes, and only after it
  // can thresholds be set, since a prenatal layer has no nodes and drawing weights resets the
  // threshold to 0.
  enn_MlpNet net;
  net.inNodes(3);
  net.addLayer(2).initialize(4660);
  net.addLayer(1).initialize(99);
  net.layer(0).nodeArrE[0].thresholdE = 0.25f;
  net.layer(0).nodeArrE[1].thresholdE = -0.5f;
  net.layer(1).nodeArrE[0].thresholdE = 0.125f;
  return net;
}

TEST_F(EnnTest, CreateFollowsTheClassTable) {
  // enn_init brings up the tensor library first: its batches are inputs.
  EXPECT_TRUE(ebs_isRegistered(ets_classIdArr[29].number));
  // The creatable rows of the table, every other row refused by name.
  const bool creatable[enn_classCount] = {false, false, false, false, false, true, true,
                                          true,  true,  true,  true,  true,  true, true};
  for (int32 i = 0; i < enn_classCount; ++i) {
    // The class id is the row index added to 0xD000, so row 5, the first creatable one, has id
    // 0xD005.
    const uint32 id = 0xD000u + static_cast<uint32>(i);
    if (creatable[i]) {
      ebs_ObjectPtr object(enn_create(id));
      // The object is still used after this call, so the smart pointer has to hold a reference of
      // its own; this gives back the one that came with creation.
      object->unref();
      EXPECT_EQ(object->classId().number, id);
      EXPECT_STREQ(object->classId().name, enn_classIdArr[i].name);
    } else {
      // A row that exists but cannot be created is refused with its class name, unlike the unknown
      // id below, which can only be reported by number.
      EXPECT_EQ(
          ebs_errorText([&] { enn_create(id); }),
          std::string("ert_Error ebs_Object* enn_create( uint32 classIdA ): creation of class '") +
              enn_classIdArr[i].name + "' is disabled or not implemented");
    }
  }
  // 0xD00F is 53248 + 15 = 53263, the decimal number the message must show.
  EXPECT_EQ(
      ebs_errorText([] { enn_create(0xD00F); }),
      "ert_Error ebs_Object* enn_create( uint32 classIdA ): cannot create class of type number "
      "'53263' class is not registred");
}

// The register shifted one bit at a time, taps at bits 15, 4, 1 and 0.
uint32 referenceLfsr(uint32 valueA) {
  // Only the low 16 bits enter the register. A zero register would feed back zeros for good, so it
  // is replaced by 1.
  std::bitset<16> bits(valueA & 0xffff);
  if (bits.none()) bits.set(0);
  // Sixteen shifts replace the whole word, so one call is one full 16 bit draw. The feedback must
  // be taken before the shift, which discards bit 0. From 1 the first shift gives 0x8000 and the
  // second 0xC000.
  for (int i = 0; i < 16; ++i) {
    const bool feedback = bits[15] ^ bits[4] ^ bits[1] ^ bits[0];
    bits >>= 1;
    bits[15] = feedback;
  }
  return static_cast<uint32>(bits.to_ulong());
}

TEST_F(EnnTest, Lfsr16MatchesABitwiseRegister) {
  uint32 v = 4660;
  for (int i = 0; i < 1000; ++i) {
    const uint32 next = enn_lfsr16(v);
    // Each output is the next input, so the loop follows one chain of 1000 states. The assertion
    // stops at the first difference, because all later states would be built on it.
    ASSERT_EQ(next, referenceLfsr(v)) << v;
    v = next;
  }
  EXPECT_EQ(enn_lfsr16(0), referenceLfsr(1));
  EXPECT_EQ(enn_lfsr16(0x10000), enn_lfsr16(0));  // only the low 16 bits count
}

TEST_F(EnnTest, PrenatalLayerDrawsWeightsFromSeed4660) {
  enn_MlpNet a;
  // The net has no in nodes yet; the first recall takes the count from its input, here 4.
  a.addLayer(3);
  const ebs_FloatArr out = a.recall(floats({0.5f, -1, 2, 0}));
  EXPECT_EQ(a.inNodes(), 4);
  ASSERT_EQ(out.size(), 3);
  // The register runs on from node to node without a restart, so the 3 nodes of 4 weights take 12
  // successive draws.
  uint32 s = 4660;
  for (int32 n = 0; n < 3; ++n) {
    for (int32 i = 0; i < 4; ++i) {
      s = referenceLfsr(s);
      // A draw of 1 to 65535 is mapped to a weight strictly between -1 and 1: 32768 gives 0 and
      // 49152 gives 0.5. The value is exact in a float, so equality can be asked for.
      EXPECT_EQ(a.layer(0).nodeArrE[n].weightArrE[i], (static_cast<float>(s) - 32768) / 32768);
    }
    EXPECT_GT(out[n], 0);
    EXPECT_LT(out[n], 1);
  }
  enn_MlpNet b;
  b.addLayer(3);
  EXPECT_EQ(b.recall(floats({0.5f, -1, 2, 0})), out);
}

TEST_F(EnnTest, NodeLearningStepMatchesHandArithmetic) {
  enn_MlpNode node;
  node.weightArrE = floats({0.5f, -0.25f});
  node.thresholdE = 0.1f;
  enn_MlpLearnParam param;
  param.learnFactorE = 0.5f;
  const ebs_FloatArr x = floats({1, 2});
  // learn returns the activity from before the step. The net input is 0.5 * 1 - 0.25 * 2 - 0.1 =
  // -0.1, which gives an activity of about 0.475.
  const float a = node.learn(x, 1.0f, param);
  EXPECT_EQ(a, vin_fastFermi(0.5f - 0.5f - 0.1f));
  // The delta is the error times the slope of the logistic, about 0.525 * 0.475 * 0.525 = 0.131.
  // The threshold is subtracted in the net input, so it moves against the delta, to about 0.035,
  // while the weights move to about 0.565 and -0.119.
  const double delta = (1.0 - a) * a * (1.0 - a);
  EXPECT_NEAR(node.thresholdE, 0.1 - 0.5 * delta, 1e-7);
  EXPECT_NEAR(node.weightArrE[0], 0.5 + 0.5 * delta * 1, 1e-7);
  EXPECT_NEAR(node.weightArrE[1], -0.25 + 0.5 * delta * 2, 1e-7);
}

TEST_F(EnnTest, BackPropagationUsesTheWeightsBeforeTheirUpdate) {
  // 1-1-1: hidden node (w1, t1), output node (w2, t2).
  enn_MlpNet net;
  net.inNodes(1);
  // initialize is called for its side effect of creating the nodes, which are then given fixed
  // values; the drawn weights do not matter.
  net.addLayer(1).initialize(1);
  net.addLayer(1).initialize(1);
  const float w1 = 0.8f, t1 = -0.2f, w2 = -1.5f, t2 = 0.3f, x = 0.7f, ref = 0.9f, eta = 0.25f;
  net.layer(0).nodeArrE[0].weightArrE[0] = w1;
  net.layer(0).nodeArrE[0].thresholdE = t1;
  net.layer(1).nodeArrE[0].weightArrE[0] = w2;
  net.layer(1).nodeArrE[0].thresholdE = t2;
  enn_MlpLearnParam param;
  param.learnFactorE = eta;
  const float a2 = net.learn(floats({x}), ref, param);
  const float a1 = vin_fastFermi(w1 * x - t1);
  EXPECT_EQ(a2, vin_fastFermi(w2 * a1 - t2));
  const double d2 = (ref - a2) * a2 * (1 - a2);
  // The hidden delta uses w2 as it was before the output node's step. That step moves w2 from -1.5
  // to about -1.48, and using the new value would put w1 off by nearly 1e-4, far beyond the
  // tolerance of 1e-6.
  const double d1 = w2 * d2 * a1 * (1 - a1);
  EXPECT_NEAR(net.layer(1).nodeArrE[0].weightArrE[0], w2 + eta * d2 * a1, 1e-6);
  EXPECT_NEAR(net.layer(1).nodeArrE[0].thresholdE, t2 - eta * d2, 1e-6);
  EXPECT_NEAR(net.layer(0).nodeArrE[0].weightArrE[0], w1 + eta * d1 * x, 1e-6);
  EXPECT_NEAR(net.layer(0).nodeArrE[0].thresholdE, t1 - eta * d1, 1e-6);
}

TEST_F(EnnTest, DecayAndMomentumVariants) {
  struct Case {
    float decay, momentum;
  };
  for (const Case c : {Case{0, 0}, Case{0.1f, 0}, Case{0, 0.5f}, Case{0.1f, 0.5f}}) {
    enn_MlpNode node;
    node.weightArrE = floats({0.4f});
    node.thresholdE = 0.2f;
    // adapt does not recall; it takes the slope from the stored activity. Setting it by hand fixes
    // the slope at 0.6 * 0.4 = 0.24 for both steps.
    node.activityE = 0.6f;
    enn_MlpLearnParam param;
    param.learnFactorE = 0.5f;
    param.decayFactorE = c.decay;
    param.momentumFactorE = c.momentum;
    const float x = 2;
    double w = 0.4, t = 0.2, step = 0, tStep = 0;
    // Two steps are needed because the momentum memory is zero in the first one. The errors differ
    // in sign, so a wrong sign in the momentum term shows up.
    for (float error : {0.3f, -0.2f}) {
      node.adapt(floats({x}), param, error);
      const double g = 0.5 * (error * 0.6 * 0.4);
      const double d = g * x;
      // With decay 0.1 and momentum 0.5, the first step gives 0.4 + 0.072 - 0.04 = 0.432, the
      // second 0.432 - 0.048 - 0.0432 + 0.036 = 0.3768.
      w += d - c.decay * w + c.momentum * step;
      t -= c.decay * t + c.momentum * tStep + g;
      // The memory keeps the bare gradient step, without decay or earlier momentum, so momentum
      // reaches back exactly one step.
      step = d;
      tStep = g;
      EXPECT_NEAR(node.weightArrE[0], w, 1e-6) << c.decay << " " << c.momentum;
      EXPECT_NEAR(node.thresholdE, t, 1e-6) << c.decay << " " << c.momentum;
    }
  }
}

TEST_F(EnnTest, BatchLearningStopsWhenTheErrorStopsFalling) {
  // Outputs at the reference already: the second epoch cannot lower 0.
  enn_MlpNode node;
  // Weight and threshold are both 0, so either input gives the logistic of 0, which is 0.5 and
  // equals the reference.
  node.weightArrE = floats({0});
  ebs_FloatArrArr in;
  in.size(2);
  in[0] = floats({1});
  in[1] = floats({-1});
  EXPECT_EQ(node.batchLearn(in, floats({0.5f, 0.5f}), enn_MlpLearnParam()), 0);
  EXPECT_EQ(node.weightArrE[0], 0);

  // A learnable two-class set: the error falls below its first epoch's.
  enn_MlpNet net;
  net.addLayer(2);
  net.addLayer(1);
  enn_MlpLearnParam param;
  param.learnFactorE = 2;
  // The two arrays are the reference activities and the weights of the samples. The net was given
  // no in nodes, so it takes them from the samples.
  const float first = net.batchLearn(in, floats({0.9f, 0.1f}), floats({0.5f, 0.5f}), param);
  EXPECT_LT(first, 0.05f);
  EXPECT_GT(net.activity(in[0]), net.activity(in[1]));
}

TEST_F(EnnTest, Errors) {
  enn_MlpNet empty;
  const ebs_FloatArr x = floats({1, 2});
  EXPECT_EQ(
      ebs_errorText([&] { empty.recall(x); }),
      "ert_Error const ebs_FloatArr& enn_MlpNet::recall( const ebs_Object& inObjA ) const: network "
      "has no layers");
  // learn recalls before it adapts, so the error names recall.
  EXPECT_EQ(
      ebs_errorText([&] { empty.learn(x, x, enn_MlpLearnParam()); }),
      "ert_Error const ebs_FloatArr& enn_MlpNet::recall( const ebs_Object& inObjA ) const: network "
      "has no layers");
  enn_MlpNet net = net321();
  EXPECT_EQ(
      ebs_errorText([&] { net.recall(x); }),
      "ert_Error const ebs_FloatArr& enn_MlpLayer::recall( const ebs_FloatArr& inArrA ) const:size "
      "inArrA '2' differs from inNodesE '3'");
  // recall accepts any ebs_Object, so an object of the wrong class is only found at run time.
  EXPECT_EQ(
      ebs_errorText([&] { net.recall(enn_MlpLearnParam()); }),
      "ert_Error const ebs_FloatArr& enn_MlpNet::recall( const ebs_Object& inObjA ) const: inObjA "
      "'enn_MlpLearnParam' mut be ebs_FloatArr");
  EXPECT_EQ(
      ebs_errorText([&] { net.layer(0).outNodes(0); }),
      "ert_Error void enn_MlpLayer::outNodes( int32 outNodesA ): outNodesA = '0' need to be larger "
      "than zero");
  EXPECT_EQ(
      ebs_errorText([&] {
        // The input fits the net's 3 in nodes, which leaves the parameter class as the cause: the
        // base class carries no perceptron factors.
        net.adapt(floats({1, 2, 3}), 0.5f, enn_LearnParam());
      }),
      "ert_Error enn_MlpNet::adapt( const ebs_FloatArr& inArrA, const ebs_FloatArr& bpArrA, const "
      "enn_LearnParam& learnParamA ): learnParamA 'enn_LearnParam' is of wrong type");
  enn_MlpNode node;
  node.weightArrE = floats({1, 2, 3});
  EXPECT_NE(ebs_errorText([&] { node.activity(x); }), "");  // short input
  EXPECT_EQ(ebs_errorText([] { enn_activatorType("enn_X_ACTIVATOR"); }),
            "ert_Error enn_activatorType( ebs_String stringA ): invalid string 'enn_X_ACTIVATOR'");
  EXPECT_EQ(enn_activatorType("enn_Z_ACTIVATOR"), enn_Z_ACTIVATOR);
}

TEST_F(EnnTest, NetRecordTexts) {
  enn_MlpNet net;
  net.inNodes(2);
  net.addLayer(3);
  // A prenatal layer is stored by its node count alone. On reading, its 2 in nodes have to come
  // from the net's own innodes line.
  EXPECT_EQ(ebs_record(esm_IO_ASCII, net),
            "enn_MlpNet 1.01\n1.01\ninnodes = 2\nlayer 0: prenatal 3 nodes \nend_of_list\n");
  enn_MlpNet back;
  ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, net), back);
  ASSERT_EQ(back.layers(), 1);
  EXPECT_TRUE(back.layer(0).isPrenatal());
  EXPECT_EQ(back.layer(0).outNodes(), 3);
  EXPECT_EQ(back.layer(0).inNodes(), 2);

  enn_MlpNode node;
  node.weightArrE = floats({0.5f, -1});
  node.thresholdE = 0.25f;
  const std::string nodeText = ebs_record(esm_IO_ASCII, node);
  // Searching backwards from position 0 can only match at the start, so this checks the record's
  // beginning and leaves the number format of the weights open.
  EXPECT_EQ(nodeText.rfind("enn_MlpNode 1.01\nthreshold =      0.25\nweight arr =     ", 0), 0u)
      << nodeText;
}

TEST_F(EnnTest, NetRecordsRoundTripInBothIoTypes) {
  const enn_MlpNet net = net321();
  const ebs_FloatArr x = floats({0.3f, -0.7f, 1.1f});
  const float expected = net.activity(x);
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    enn_MlpNet back;
    ebs_readRecord(io, ebs_record(io, net), back);
    // Binary records must give back the very same activity, hence the tolerance of 0.
    ASSERT_EQ(back.layers(), 2);
    // Text records keep six significant digits.
    EXPECT_NEAR(back.activity(x), expected, io == esm_IO_ASCII ? 1e-5 : 0) << io;
  }
}

TEST_F(EnnTest, OlderRecordsReadAndDropTagAndActivator) {
  // The net record of version 1.00 carries a tag, and the layer and node records an activator
  // type. All must be consumed for the following fields to line up.
  const std::string text =
      "enn_MlpNet 1.00\ntag = \"old\"\n1.01\ninnodes = 1\n"
      "layer 0: enn_MlpLayer 1.01 innodes = 1 outnodes = 1 activator type = enn_S_ACTIVATOR\n"
      "node 0: enn_MlpNode 1.00\nactivator type = enn_Z_ACTIVATOR\nthreshold = 0.5\n"
      "weight arr = ebs_FloatArr size = 1 ( 2 )\n\nend_of_list\n";
  enn_MlpNet net;
  ASSERT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, text, net); }), "");
  ASSERT_EQ(net.layers(), 1);
  EXPECT_EQ(net.layer(0).nodeArrE[0].thresholdE, 0.5f);
  // The net input is 2 * 1 - 0.5 = 1.5. The result is still the logistic, although the node record
  // names another activator.
  EXPECT_EQ(net.activity(floats({1})), vin_fastFermi(1.5f));
}

// Recall checks the input against the layer's in nodes and then runs every
// node over its own weights: a node of more weights would read past the input.
TEST_F(EnnTest, LayerRecordWhoseNodesDoNotTakeItsInputsIsRefused) {
  const std::string text =
      "enn_MlpNet 1.01\n1.01\ninnodes = 1\n"
      "layer 0: enn_MlpLayer 1.02 innodes = 1 outnodes = 1\n"
      "node 0: enn_MlpNode 1.01\nthreshold = 0.5\n"
      "weight arr = ebs_FloatArr size = 4 ( 2, 2, 2, 2 )\n\nend_of_list\n";
  enn_MlpNet net;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, text, net);
            }).find("node 0 has 4 weights for 1 in nodes"),
            std::string::npos);
}

TEST_F(EnnTest, ParameterRecordsRoundTrip) {
  enn_MlpLearnParam learn;
  learn.learnFactorE = 0.5f;
  learn.momentumFactorE = 0.25f;
  // Both version lines are a label and a version object, which ends in a blank.
  EXPECT_EQ(ebs_record(esm_IO_ASCII, learn),
            "enn_MlpLearnParam enn_LearnParam version = 1.00 \nenn_MlpLearnParam version = "
            "1.00 \nlearn factor =     0.5\ndecay factor =    0\nmomentum factor = 0.25\n");
  // A newer version is refused by the version object's check, naming the class.
  for (const char* newer : {"enn_LearnParam version = 1.01", "enn_MlpLearnParam version = 1.01"}) {
    std::string text = ebs_record(esm_IO_ASCII, learn);
    // The search text lacks the last digit, so it finds the stored 1.00, and the replacement has
    // the same length as what it overwrites. Only one of the two version lines changes in each
    // pass.
    text.replace(text.find(std::string(newer).substr(0, std::string(newer).size() - 1)),
                 std::string(newer).size(), newer);
    enn_MlpLearnParam refused;
    const std::string error = ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, text, refused); });
    EXPECT_NE(error.find("Detected data block with higher version number '1.01'"),
              std::string::npos)
        << error;
  }
  enn_TrainParam train;
  train.shuffleE = false;
  enn_ActivityScheme scheme;
  scheme.positionsE = 7;
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    enn_MlpLearnParam l;
    ebs_readRecord(io, ebs_record(io, learn), l);
    EXPECT_TRUE(l == learn);
    enn_TrainParam t;
    ebs_readRecord(io, ebs_record(io, train), t);
    EXPECT_TRUE(t == train);
    enn_ActivityScheme s;
    ebs_readRecord(io, ebs_record(io, scheme), s);
    EXPECT_TRUE(s == scheme);
  }
  // A 1.00 training record ends after min error; the later fields stay.
  enn_TrainParam old;
  // Set before reading, so that its survival shows the reader leaves fields missing from the
  // record untouched instead of resetting them.
  old.testFractionE = 0.5f;
  ebs_readRecord(esm_IO_ASCII,
                 "enn_TrainParam enn_TrainParam version = 1.00\nno improve epochs = 3\n"
                 "max epochs = 4\nmin error = 0.5\n",
                 old);
  EXPECT_EQ(old.maxEpochsE, 4);
  EXPECT_EQ(old.testFractionE, 0.5f);
}

TEST_F(EnnTest, FastNetPacksA321NetInto11Weights) {
  const enn_MlpNet net = net321();
  const enn_FastMlpNet fast(net);
  // Each node takes its weights plus one threshold: 2 * (3 + 1) + 1 * (2 + 1) = 11. The size must
  // hold before the raw pointer range of 11 floats is read below.
  ASSERT_EQ(fast.weightArrE.size(), 11);
  std::vector<float> expected;
  for (int32 l = 0; l < 2; ++l) {
    for (const enn_MlpNode& node : net.layer(l).nodeArrE) {
      for (int32 i = 0; i < node.weightArrE.size(); ++i) expected.push_back(node.weightArrE[i]);
      // The packed order is layer by layer and node by node, with each node's threshold directly
      // behind its weights.
      expected.push_back(node.thresholdE);
    }
  }
  EXPECT_EQ(std::vector<float>(fast.weightArrE.arrPtrE, fast.weightArrE.arrPtrE + 11), expected);

  // The fast net, and the net unpacked from it, recall what the net recalls.
  const enn_MlpNet unpacked(fast);
  for (float t = -3; t <= 3; t += 0.37f) {
    const ebs_FloatArr x = floats({t, 1 - t, 0.5f * t});
    const float a = net.activity(x);
    // Equality is exact, so the packed evaluation must round just as the layered one does; a
    // changed order of summation could break this.
    EXPECT_EQ(fast.activity(x), a) << t;
    EXPECT_EQ(unpacked.activity(x), a) << t;
  }
}

TEST_F(EnnTest, FastNetRecordsAndRefusals) {
  const enn_MlpNet net = net321();
  const ebs_FloatArr x = floats({0.2f, 0.4f, -0.6f});
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    enn_FastMlpNet fromNet;
    ebs_readRecord(io, ebs_record(io, net), fromNet);  // a stored enn_MlpNet is packed
    const double tolerance = io == esm_IO_ASCII ? 1e-5 : 0;
    EXPECT_NEAR(fromNet.activity(x), net.activity(x), tolerance);
    enn_FastMlpNet back;
    ebs_readRecord(io, ebs_record(io, fromNet), back);
    // This is exact even for text: the weights of fromNet already went through six digits once,
    // and writing them again loses nothing more. The original net's weights could not be compared
    // this way.
    EXPECT_EQ(back.weightArrE, fromNet.weightArrE);
    EXPECT_NEAR(back.activity(x), net.activity(x), tolerance);
  }
  const std::string text = ebs_record(esm_IO_ASCII, enn_FastMlpNet(net));
  EXPECT_EQ(text.rfind("enn_FastMlpNet 1.01\nenn_FastMlpNet version = 1.00 \nin nodes =     3\n"
                       "hidden nodes = 2\nout nodes =    1\nweight arr =   ",
                       0),
            0u)
      << text;

  enn_FastMlpNet fast;
  EXPECT_EQ(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, enn_MlpLearnParam()), fast);
            }),
            "ert_Error esm_InStream& enn_FastMlpNet::read( esm_InStream& inA ): cannot read object "
            "'enn_MlpLearnParam'");
  enn_MlpNet three = net321();
  // The third layer is fed by the single output of the second. The fast net has room for one
  // hidden and one output layer only.
  three.addLayer(1);
  EXPECT_NE(ebs_errorText([&] { fast = three; }).find("exactly 2 layers are required"),
            std::string::npos);
  EXPECT_EQ(ebs_errorText([&] { fast.learn(x, 1.0f, enn_MlpLearnParam()); }),
            "ert_Error enn_FastMlpNet::learn( const ebs_Object& inObjA float refActivityA, const "
            "enn_LearnParam& learnParamA ): this network cannot be trained");
  std::string newer = text;
  // The first line holds a bare 1.01 without the word version, so the first match is the version
  // object of the class itself. The 14 characters are the length of the text replaced.
  newer.replace(newer.find("version = 1.00"), 14, "version = 1.01");
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, newer, fast); })
                .find("in class 'enn_FastMlpNet' of version '1.00':\nDetected data block with "
                      "higher version number '1.01'"),
            std::string::npos);
  // A weight array that does not fit the stored topology is refused.
  std::string damaged = text;
  // Nine hidden nodes would need 9 * (3 + 1) + 1 * (9 + 1) = 46 weights, while the record still
  // holds 11.
  damaged.replace(damaged.find("hidden nodes = 2"), 16, "hidden nodes = 9");
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, damaged, fast); }), "");
}

}  // namespace
