/*
 * Checks the matching, disparity, preselection and record behaviour of the bunch classes on small
 * synthetic jets. bank(), jet() and bunch() build fixed inputs from integer seeds, so a probe
 * copied from a member has a known best match of 1. The matching tests recompute the expected
 * value from the single members and compare it with the bunch's answer. The array tests write the
 * size and coefficient data of a node directly, then send the array through ASCII and binary
 * records and compare what comes back. Empty bunches are covered in both groups and must give 0
 * rather than fail.
 */
#include "vision/egc/egc_bunch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egc/egc_library.h"

namespace {

constexpr double pi = 3.14159265358979323846;

class EgcBunch : public testing::Test {
 protected:
  // gtest runs this once before the suite's first test, so egc_init() is done before a jet, bunch
  // or class id is used.
  static void SetUpTestSuite() { egc_init(); }
};

egc_GaborParam bank() {
  egc_GaborParam param;
  // The leading 2 and 4 multiply to the 8 coefficients that jet() fills in; changing one of them
  // means changing the 8, 24 and 40-character literals in the tests too.
  param.init(2, 4, pi / 2, 1 / std::sqrt(2.0), 2 * pi, 2.0);
  return param;
}

// A normalised jet of 8 coefficients from a seed.
egc_APhCue jet(uint32 seedA) {
  egc_APhCue cue;
  cue.gaborParamE = bank();
  cue.size(8);
  uint32 state = seedA;
  for (int32 i = 0; i < 8; ++i) {
    // A linear congruential step that wraps modulo 2^32, so each seed gives the same jet on every
    // platform.
    state = state * 1664525u + 1013904223u;
    // The upper 24 bits divided by 2^24 lie in [0, 1), so magnitudes start at 0.1 or more. None is
    // 0, which leaves normalize() a nonzero length to divide by.
    const float magnitude = 0.1f + static_cast<float>(state >> 8) / 16777216.0f;
    state = state * 1664525u + 1013904223u;
    cue.data()[i] = ebs_AbsPhase(magnitude, ebs_Phase(static_cast<uint16>(state >> 16)));
  }
  cue.normalize();
  return cue;
}

egc_APhBunchCue bunch(const std::vector<egc_APhCue>& membersA) {
  egc_APhBunchCue out;
  out.init(static_cast<int32>(membersA.size()), bank());
  // The bunch is sized first and filled by index afterwards; an empty vector skips the loop and
  // leaves a bunch of size 0.
  for (size_t j = 0; j < membersA.size(); ++j) out.cue(static_cast<int32>(j), membersA[j]);
  return out;
}

TEST_F(EgcBunch, BestMemberWinsInEveryForm) {
  const std::vector<egc_APhCue> members = {jet(1), jet(2), jet(3), jet(4)};
  const egc_APhBunchCue b = bunch(members);
  const egc_APhCue& probe = members[2];
  float bestSim = 0;
  for (const auto& m : members) bestSim = std::max(bestSim, m.sim(probe));
  // Exact equality is intended: the bunch has to return the very float that its best member gives,
  // not a value near it.
  EXPECT_EQ(b.sim(probe), bestSim);
  EXPECT_FLOAT_EQ(b.sim(probe), 1.0f);
  egc_AbsCue abs;
  // Assigning the jet to an egc_AbsCue tests the magnitude-only comparison, which must also find
  // member 2 as a perfect match.
  abs = probe;
  EXPECT_FLOAT_EQ(b.sim(abs), 1.0f);

  // Starting at (5, 5) shows that disp() overwrites the vector: the probe is itself a member, so
  // the estimated shift must come out near 0.
  ets_Float2DVec vec(5, 5);
  EXPECT_NEAR(b.disp(probe, vec), 1.0f, 1e-4);
  EXPECT_NEAR(vec.x, 0, 1e-3);
  EXPECT_NEAR(vec.y, 0, 1e-3);
  EXPECT_NEAR(b.disp(probe, 0, 4, vec), 1.0f, 1e-4);

  // Members without magnitude overlap give 0, and an empty bunch too.
  egc_APhCue zero = jet(9);
  // The magnitudes are cleared after jet() has normalised them, so the probe has phases but no
  // length.
  for (int32 i = 0; i < 8; ++i) zero.data()[i].absE = 0;
  EXPECT_EQ(b.sim(zero), 0.0f);
  EXPECT_EQ(bunch({}).sim(probe), 0.0f);
  vec = ets_Float2DVec(5, 5);
  EXPECT_EQ(bunch({}).disp(probe, vec), 0.0f);
  EXPECT_EQ(vec.x, 0.0f);

  egc_GaborParam notAJet;
  EXPECT_EQ(ebs_errorText([&] { b.sim(b); }),
            "ert_Error float egc_APhBunchCue::sim( const evc_Cue& cueA ) const: cannot compute "
            "similarity to cueA 'egc_APhBunchCue'");
  EXPECT_EQ(ebs_errorText([&] { b.disp(abs, vec); }),
            "ert_Error float egc_APhBunchCue::disp( const evc_Cue& cueA, ets_Float2DVec& vecA ) "
            "const: cannot compute disparity to cueA 'egc_AbsCue'");
}

TEST_F(EgcBunch, PreselectionEvaluatesTheBestFraction) {
  // Ten members; the probe equals member 7 in magnitudes but member 3 in
  // magnitudes and phases, so the phase estimate decides between them.
  std::vector<egc_APhCue> members;
  for (uint32 j = 0; j < 10; ++j) members.push_back(jet(20 + j));
  egc_APhCue probe = members[3];
  members[7] = probe;
  // Phases move by 0, 20000 or 40000 steps depending on i % 3, wrapping in uint16. A shift that
  // differs between coefficients keeps member 7 from matching as well as member 3 once phases
  // count.
  for (int32 i = 0; i < 8; ++i) {
    members[7].data()[i].phaseE.valueE =
        static_cast<uint16>(members[7].data()[i].phaseE.valueE + 20000 * (i % 3));
  }
  const egc_APhBunchCue b = bunch(members);
  ebs_FloatArr sims;
  ebs_IntArr indices;
  ets_Float2DVec vec;
  struct Case {
    float fraction;
    int32 evaluated;  // members the estimate reaches, best first
  };
  // Fraction 0 still evaluates one member, 0.25 of ten evaluates two and 1 evaluates all ten.
  for (const Case& c : {Case{0.0f, 1}, Case{0.25f, 2}, Case{1.0f, 10}}) {
    SCOPED_TRACE(c.fraction);
    const float s = b.dispPreselect(probe, vec, sims, indices, c.fraction);
    ASSERT_EQ(sims.size(), 10);
    ASSERT_EQ(indices.size(), 10);
    // The similarities come back in descending order and indices[k] names the member behind
    // sims[k]. Members 3 and 7 tie, so no particular order between them is asserted.
    for (int32 k = 1; k < 10; ++k) EXPECT_GE(sims[k - 1], sims[k]);
    for (int32 k = 0; k < 10; ++k) EXPECT_EQ(sims[k], members[indices[k]].sim(probe));
    float expected = 0;
    ets_Float2DVec d;
    // The expected result is the best disparity similarity among the leading members only, taken
    // through the returned indices. This holds whichever of the tied members comes first.
    for (int32 k = 0; k < c.evaluated; ++k) {
      expected = std::max(expected, members[indices[k]].disp(probe, d));
    }
    EXPECT_EQ(s, expected);
  }
  // lrintf( 10 x 0.25 ) = 2 (to even): the two magnitude-equal members, of
  // which member 3 matches.
  EXPECT_NEAR(b.dispPreselect(probe, vec, sims, indices, 0.25f), 1.0f, 1e-4);
  EXPECT_NEAR(b.dispPreselect(probe, 0, 8, vec, sims, indices, 0.25f), 1.0f, 1e-4);
  EXPECT_EQ(bunch({}).dispPreselect(probe, vec, sims, indices, 1.0f), 0.0f);
}

TEST_F(EgcBunch, FreshArrayHoldsEmptyNodesAndReadsBack) {
  // Growing an array gives new nodes without members; its record reads back.
  egc_APhBunchCueArr arr;
  arr.init(1, bank());
  arr.bunchSizeArrE[0] = 3;
  arr.nodeArrE[0] = bunch({jet(1), jet(2), jet(3)}).dataE;
  // Node 0 held three members before this call, so the loop below also proves that init() clears
  // old nodes and not just the added ones.
  arr.init(40, bank());
  for (int32 i = 0; i < arr.size(); ++i) {
    EXPECT_EQ(arr.bunchSizeArrE[i], 0) << i;
    EXPECT_EQ(dynamic_cast<const egc_APhBunchCue&>(arr.cue(i)).size(), 0) << i;
  }
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    egc_APhBunchCueArr back;
    ebs_readRecord(type, ebs_record(type, arr), back);
    EXPECT_EQ(back.size(), 40);
  }
}

TEST_F(EgcBunch, BunchArraysAndGraphsRoundTrip) {
  egc_APhBunchCueArr arr;
  arr.init(2, bank());
  const egc_APhBunchCue first = bunch({jet(1), jet(2), jet(3)});
  // Size and node data are set separately and have to agree: 3 members of 8 coefficients need the
  // 24 entries of first.dataE.
  arr.bunchSizeArrE[0] = 3;
  arr.nodeArrE[0] = first.dataE;
  arr.bunchSizeArrE[1] = 0;
  ASSERT_EQ(arr.size(), 2);
  const egc_APhBunchCue& view = dynamic_cast<const egc_APhBunchCue&>(arr.cue(0));
  EXPECT_EQ(view.size(), 3);
  EXPECT_FLOAT_EQ(view.sim(jet(2)), 1.0f);
  EXPECT_EQ(dynamic_cast<const egc_APhBunchCue&>(arr.cue(1)).size(), 0);

  const std::string text = ebs_record(esm_IO_ASCII, arr);
  EXPECT_EQ(text.substr(0, text.find("egc_GaborParam")),
            "egc_APhBunchCueArr egc_APhBunchCueArr version = 1.00\ngabor param =    ");
  EXPECT_NE(text.find("\nbunch size arr = "), std::string::npos);
  EXPECT_NE(text.find("\nnumber of cues = 2\n"), std::string::npos);
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    egc_APhBunchCueArr back;
    ebs_readRecord(type, ebs_record(type, arr), back);
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back.bunchSizeArrE[0], 3);
    const egc_APhBunchCue& node = dynamic_cast<const egc_APhBunchCue&>(back.cue(0));
    ASSERT_EQ(node.dataE.size(), 24);
    for (int32 k = 0; k < 24; ++k) {
      EXPECT_NEAR(node.dataE[k].absE, first.dataE[k].absE, 1e-5);
      // One phase step of tolerance allows for the rounding of a phase written as text.
      EXPECT_NEAR(node.dataE[k].phaseE.valueE, first.dataE[k].phaseE.valueE, 1);
    }
  }
  // A bunch size the node data does not hold is refused.
  std::string damaged = text;
  // The replaced piece is 40 characters long, the same as its substitute, so only the member count
  // changes from 3 to 4. Four members would need 32 coefficients while the node still holds 24.
  damaged.replace(damaged.find("bunch size arr = ebs_IntArr size = 2 ( 3"), 40,
                  "bunch size arr = ebs_IntArr size = 2 ( 4");
  egc_APhBunchCueArr back;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, damaged, back);
            }).find("node 0 holds 24 coefficients, 4 members of 8 expected"),
            std::string::npos);

  // The bunch record is the jet array's, then its own version header.
  const std::string bunchText = ebs_record(esm_IO_ASCII, first);
  EXPECT_EQ(bunchText.substr(0, bunchText.find('\n') + 1),
            "egc_APhBunchCue egc_APhHomCueArr version = 1.00\n");
  // The trailing version line is 31 characters long, newline included.
  EXPECT_EQ(bunchText.substr(bunchText.size() - 31), "egc_APhBunchCue version = 1.00\n");
  egc_APhBunchCue bunchBack;
  ebs_readRecord(esm_IO_ASCII, bunchText, bunchBack);
  EXPECT_EQ(bunchBack.size(), 3);

  egc_APhBunchGraph graph;
  // With a plain jet array as its collection the graph has no bunch array to take the parameter
  // from, so gaborParam() must throw and name the class it found.
  graph.cueCollectionRefE.objectPtr.create(ebs_classId(0x16009));
  EXPECT_EQ(ebs_errorText([&] { graph.gaborParam(); }),
            "ert_Error const egc_GaborParam& egc_APhBunchGraph::gaborParam() const: cannot extract "
            "gabor parameter form cue data collection 'egc_APhHomCueArr'");
  graph.cueCollectionRefE.objectPtr.create(ebs_classId(0x16018));
  *graph.cueCollectionRefE.objectPtr = arr;
  EXPECT_TRUE(graph.gaborParam() == bank());
  EXPECT_STREQ(graph.createTrafo(0)->classId().name, "egc_APhPyrTrf");
  EXPECT_STREQ(graph.createTrafo(5)->classId().name, "egc_APhSpcTrf");
}

}  // namespace
