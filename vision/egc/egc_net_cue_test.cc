// Net cues: similarity through the node's net for magnitude and abs-phase
// jets, the per-node array and its deep copies, the net graph's parameters,
// and the records.

#include "vision/egc/egc_net_cue.h"

#include <gtest/gtest.h>

#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egc/egc_jets.h"
#include "vision/egc/egc_library.h"
#include "vision/enn/enn_mlp_net.h"
#include "vision/vin/vin_fast_fermi.h"

namespace {

class NetCueTest : public testing::Test {
 protected:
  // Runs once before the first test of the suite.
  static void SetUpTestSuite() { egc_init(); }
};

// One node over three magnitudes with weights (wA, 1, -1).
enn_MlpNode node(float wA) {
  enn_MlpNode n;
  for (float w : {wA, 1.0f, -1.0f}) n.weightArrE.append(w);
  return n;
}

// The magnitudes are powers of two, so the weighted sum is exact in float: with wA = 2 it is 1 +
// 0.25 - 0.125 = 1.125. That lets the test compare activities with EXPECT_EQ.
egc_AbsCue absJet() {
  egc_AbsCue jet;
  jet.size(3);
  jet.data()[0] = 0.5f;
  jet.data()[1] = 0.25f;
  jet.data()[2] = 0.125f;
  return jet;
}

TEST_F(NetCueTest, SimIsTheNetsActivityForTheMagnitudes) {
  egc_AbsNetCue cue;
  cue.netRefE = node(2);
  const egc_AbsCue abs = absJet();
  egc_APhCue aph;
  aph.size(3);
  for (int32 i = 0; i < 3; ++i) aph.data()[i] = ebs_AbsPhase(abs.data()[i], ebs_Phase());
  const float expected = vin_fastFermi(2 * 0.5f + 0.25f - 0.125f);
  EXPECT_EQ(cue.sim(abs), expected);
  EXPECT_EQ(cue.sim(aph), expected);
  // The cue serves as its own argument, a kind that is neither of the two jets, and the message
  // carries the signature of egc_AbsCue::sim.
  EXPECT_EQ(ebs_errorText([&] { cue.sim(cue); }),
            "ert_Error float egc_AbsCue::sim( const evc_Cue& cueA ) const: cannot compare "
            "egc_AbsNetCue to egc_AbsNetCue");
  // The net reference itself refuses an empty reference or an object that
  // is no net.
  EXPECT_EQ(ebs_errorText([&] { egc_AbsNetCue().sim(abs); }),
            "ert_Error const ebs_Object& ebs_ObjectRef::object( const ebs_ClassId& cidA ) const: "
            "cidA = enn_Net no object is referenced");
  // Assigning a jet to netRefE is accepted; the type is checked only when sim asks the reference
  // for a net.
  egc_AbsNetCue notANet;
  notANet.netRefE = abs;
  EXPECT_EQ(ebs_errorText([&] { notANet.sim(abs); }),
            "ert_Error const ebs_Object& ebs_ObjectRef::object( const ebs_ClassId& cidA ) const: "
            "cannot cast 'egc_AbsCue&' to 'enn_Net&'");
}

TEST_F(NetCueTest, ArrayCopiesAreIndependentAndTheViewShares) {
  egc_GaborParam param;
  param.init(1, 3, 1.5, 0.5, 6.28, 2);
  egc_AbsNetCueArr arr;
  arr.init(2, param);
  // On absJet the two nodes sum to 1.125 and -0.875, so mixing up the indices would show.
  arr.netArrE[0] = node(2);
  arr.netArrE[1] = node(-2);
  const egc_AbsCue abs = absJet();
  // The activities are kept as floats because cue() hands out one shared view, which the next call
  // points at another net.
  const float first = arr.cue(0).sim(abs);
  const float second = arr.cue(1).sim(abs);
  EXPECT_NE(first, second);

  egc_AbsNetCueArr copy(arr);
  // Edits the weight in place inside arr, which moves its sum from 1.125 to -2.375 and must leave
  // copy alone.
  dynamic_cast<enn_MlpNode&>(arr.netArrE[0].object(enn_classIdArr[5])).weightArrE[0] = -5;
  EXPECT_EQ(copy.cue(0).sim(abs), first);  // the copy holds its own nets
  EXPECT_NE(arr.cue(0).sim(abs), first);   // the view cue sees the array's net
  EXPECT_TRUE(copy.gaborParam() == param);

  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    egc_AbsNetCueArr back;
    ebs_readRecord(io, ebs_record(io, copy), back);
    ASSERT_EQ(back.size(), 2) << io;
    EXPECT_NEAR(back.cue(1).sim(abs), second, 1e-6) << io;
    EXPECT_TRUE(back.gaborParam() == param);
  }
  // rfind with position 0 can match only at the start, so this tests the record's prefix.
  EXPECT_EQ(
      ebs_record(esm_IO_ASCII, copy)
          .rfind("egc_AbsNetCueArr egc_AbsNetCueArr version = 1.00\ngabor param = egc_GaborParam ",
                 0),
      0u);
}

TEST_F(NetCueTest, NetGraphTakesItsParametersFromTheNetArray) {
  egc_GaborParam param;
  param.init(1, 3, 1.5, 0.5, 6.28, 2);
  egc_AbsNetCueArr arr;
  arr.init(1, param);
  egc_AbsNetGraph graph;
  graph.cueCollectionRefE = arr;
  EXPECT_TRUE(graph.gaborParam() == param);
  EXPECT_FALSE(graph.createTrafo(0).get() == nullptr);

  // The reference takes another kind of collection; the refusal comes when gaborParam() needs an
  // egc_AbsNetCueArr.
  egc_AbsNetGraph other;
  other.cueCollectionRefE = egc_AbsHomCueArr();
  EXPECT_EQ(ebs_errorText([&] { other.gaborParam(); }),
            "ert_Error const egc_GaborParam& egc_AbsNetGraph::gaborParam() const: cannot extract "
            "gabor parameter form cue data collection 'egc_AbsHomCueArr'");

  const std::string text = ebs_record(esm_IO_ASCII, graph);
  EXPECT_NE(text.find("egc_AbsNetGraph version = 1.00\n"), std::string::npos);
  egc_AbsNetGraph back;
  ebs_readRecord(esm_IO_ASCII, text, back);
  // The graph reads its parameters from its collection, so equality here shows that the collection
  // came back with the record.
  EXPECT_TRUE(back.gaborParam() == param);
}

}  // namespace
