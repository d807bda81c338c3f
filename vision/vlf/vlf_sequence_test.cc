// Sequences, trees and branches over rectangle features whose every stage
// adds a fixed activity: stage splits, stopping rules, decision paths,
// refused elements and the records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vision_libraries.h"
#include "vision/vlf/vlf_rect_feature.h"
#include "vision/vlf/vlf_sequence.h"
#include "vision/vlf/vlf_test_scene.h"

namespace {

using testing::HasSubstr;

class VlfSequenceTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }

  // The first two columns are 100 and the rest 0. The features below give the same activity
  // whatever the pixels are, so expected sums can be worked out by hand.
  vlf_TestScene scene{4, 2, [](int32 xA, int32) { return static_cast<uint8>(xA < 2 ? 100 : 0); }};
};

// stagesA stages of one atom each, each adding stepA to the activity, with
// rejection threshold thrA at every stage.
vlf_CompactRectFeature steps(int32 stagesA, int8 stepA, float thrA) {
  vlf_CompactRectFeature f;
  f.patchWidthE = 4;
  f.patchHeightE = 2;
  // 1 / (4 x 2), the reciprocal of the patch area set above.
  f.invAreaE = 0.125f;
  f.dataArrE.size(stagesA);
  for (int32 s = 0; s < stagesA; ++s) {
    f.stageSizeArrE.append(1);
    f.rejThrArrE.append(thrA);
    vlf_CompactRectData& d = f.dataArrE[s];
    d.typeE = 18;
    d.wE = d.hE = 1;
    // With one value in all entries, what an atom adds does not depend on what it measures.
    for (int8& a : d.actArrE) a = stepA;
    d.actShiftE = 16;
  }
  f.resetActiveStages();
  return f;
}

vlf_Sequence sequenceOf(const vlf_Feature& aA, const vlf_Feature& bA) {
  vlf_Sequence s;
  s.arrE.size(2);
  s.arrE.setElement(0, aA);
  s.arrE.setElement(1, bA);
  // Left at its initial 0, the evaluations would run no element.
  s.activeSizeE = 2;
  return s;
}

// The elements have 10 and 5 stages. A request of 12 splits into 10 and 2; 10 ends exactly on the
// first element, whose neighbour keeps its 5 stages but is not counted; 99 is capped at 15; 3 cuts
// the first element and leaves the second out.
TEST_F(VlfSequenceTest, ActiveStagesSplitOverTheElements) {
  vlf_Sequence s = sequenceOf(steps(10, 1, -100), steps(5, 1, -100));
  EXPECT_EQ(s.stages(), 15);
  EXPECT_EQ(s.atoms(), 15);
  struct Case {
    int32 request, size, first, second, active;
  };
  for (const Case& c : {Case{12, 2, 10, 2, 12}, Case{10, 1, 10, 5, 10}, Case{99, 2, 10, 5, 15},
                        Case{3, 1, 3, 5, 3}}) {
    // Elements after the last active one keep their old setting. Without this reset the second
    // would still have the 2 stages of the request for 12 when the request for 10 expects 5.
    s.resetActiveStages();
    s.activeStages(c.request);
    EXPECT_EQ(s.activeSizeE, c.size) << c.request;
    EXPECT_EQ(s.element(0).activeStages(), c.first) << c.request;
    EXPECT_EQ(s.element(1).activeStages(), c.second) << c.request;
    EXPECT_EQ(s.activeStages(), c.active) << c.request;
    // Each active stage adds 1, and the threshold -100 lets none of them reject, so the activity
    // equals the stage count.
    EXPECT_EQ(s.activity(scene.patch), c.active) << c.request;
  }
  EXPECT_THAT(ebs_errorText([&] { s.activeStages(0); }),
              HasSubstr("void vlf_Sequence::activeStages( int32 stagesA ):\nstagesA <= 0"));
}

TEST_F(VlfSequenceTest, SequenceStopsAtTheFirstElementThatDoesNotAccept) {
  // The first rejects in its first stage (activity 1 below 2.5).
  vlf_Sequence s = sequenceOf(steps(4, 1, 2.5f), steps(5, 1, -100));
  vlf_Opinion o;
  o.reset();
  EXPECT_EQ(s.evaluate(scene.patch, o), -1);
  // 4 and not 9: the second element's five stages were not added, because it did not run.
  EXPECT_EQ(o.stagesE, 4u);
  EXPECT_EQ(o.stageE, 0u);
  EXPECT_EQ(o.activityE, 1);
  // Both accept: the second continues from the first's activity.
  vlf_Sequence t = sequenceOf(steps(4, 1, 0.5f), steps(2, 2, 4.5f));
  // The running activity is 1, 2, 3, 4 over the first element and 6, 8 over the second. Starting
  // again from 0, the second would have 2 after its first stage and fail its threshold 4.5.
  EXPECT_EQ(t.evaluate(scene.patch), 0);
  vlf_Opinion p;
  EXPECT_EQ(t.evaluate(scene.patch, p, 0.02f), 0);
  EXPECT_EQ(p.stageE, 6u);
  EXPECT_EQ(p.activityE, 8);
  EXPECT_EQ(t.specs().rollDevE, 0);
  // A fresh sequence evaluates nothing.
  vlf_Sequence empty;
  // No element sets a status, so the -1 is what the reset of the work opinion leaves.
  EXPECT_EQ(empty.evaluate(scene.patch), -1);
  EXPECT_EQ(empty.activity(scene.patch), 0);
  EXPECT_EQ(empty.patchWidth(), 0);
  EXPECT_EQ(empty.scanStep(), 1);
  EXPECT_THAT(ebs_errorText([&] { empty.specs(); }), HasSubstr(":\nsequence is empty"));
  EXPECT_THAT(ebs_errorText([&] { empty.specs(vlf_Specs()); }),
              HasSubstr("void vlf_Sequence::specs( const vlf_Specs& specsA ):\nsequence is "
                        "empty"));
}

// A branch on the constant feature of activity aA, with threshold thrA.
vlf_Branch branch(int32 stagesA, float thrA) {
  vlf_Branch b;
  b.evalE = steps(stagesA, 1, -100);
  b.thrE = thrA;
  return b;
}

// The eval feature gives 2. Against 2 it is positive by equality, against 2.5 negative, and
// without subtrees that decides. With subtrees the outcome is theirs: threshold 2 leads to the
// positive one, where 2 + 1 = 3 fails 100, and threshold 3 leads to the negative one, which
// accepts although the branch itself was below its threshold.
TEST_F(VlfSequenceTest, BranchesWalkOnePath) {
  struct Case {
    float thr;
    bool pos, neg;
    int32 status;
  };
  // Activity 2 against the threshold; the subtrees always reject or accept.
  for (const Case& c : {Case{2, false, false, 0}, Case{2.5f, false, false, -1},
                        Case{2, true, true, -1}, Case{3, true, true, 0}}) {
    vlf_Branch b = branch(2, c.thr);
    if (c.pos) b.posE = steps(1, 1, 100);   // rejects
    if (c.neg) b.negE = steps(1, 1, -100);  // accepts
    vlf_Opinion o;
    EXPECT_EQ(b.evaluate(scene.patch, o), c.status) << c.thr;
  }
  // Two chained branches: the second sees the first's activity plus its own.
  vlf_Branch first = branch(2, 1);
  // 2 passes the first threshold 1, then 2 + 3 = 5 passes 4.5. The second branch's own 3 would
  // not, so the carried activity is what decides.
  first.posE = branch(3, 4.5f);
  vlf_Opinion o;
  // A marker that must vanish, since the branch overwrites the confidence with the running
  // activity.
  o.confidenceE = 99;
  EXPECT_EQ(first.evaluate(scene.patch, o), 0);
  EXPECT_EQ(o.activityE, 5);
  EXPECT_EQ(o.confidenceE, 5);
  EXPECT_EQ(first.activity(scene.patch), 5);
  vlf_Branch none;
  vlf_Opinion untouched;
  untouched.statusE = 7;
  EXPECT_EQ(none.evaluate(scene.patch, untouched), 7);
  EXPECT_THAT(ebs_errorText([&] { none.patchWidth(); }), HasSubstr("branch has no eval feature"));
  // The branch overrides neither this setter nor stages(), so the base class answers with an error
  // naming the class.
  EXPECT_THAT(ebs_errorText([&] { first.specs(vlf_Specs()); }),
              HasSubstr("cannot set specs in vlf_Branch"));
  EXPECT_THAT(ebs_errorText([&] { first.stages(); }),
              HasSubstr("function is not available in vlf_Branch"));
}

TEST_F(VlfSequenceTest, TreesHoldTheirRootAndOwnSpecs) {
  vlf_Tree empty;
  vlf_Opinion o;
  // A preset activity shows that a tree without a root accepts and leaves the opinion as it was.
  o.activityE = 3;
  EXPECT_EQ(empty.activity(scene.patch), 0);
  EXPECT_EQ(empty.evaluate(scene.patch, o), 0);
  EXPECT_EQ(o.activityE, 3);
  EXPECT_EQ(empty.evaluate(scene.patch), 0);
  EXPECT_EQ(empty.activeStages(), -1);
  empty.roll(45);  // nothing to roll
  EXPECT_THAT(ebs_errorText([&] { empty.patchHeight(); }), HasSubstr("tree has no root"));
  EXPECT_THAT(ebs_errorText([&] { empty.activeStages(3); }),
              HasSubstr("Function is not available in vlf_Tree"));

  vlf_Tree tree;
  // 2 is below 3, so the path takes the negative subtree, which adds 1 and accepts; hence the
  // activity of 3 below.
  vlf_Branch root = branch(2, 3);
  root.negE = steps(1, 1, -100);
  tree.rootE = root;
  tree.specsE.transDevE = 1.5f;
  tree.specsE.rollE = 10;
  EXPECT_EQ(tree.scanStep(), 3);
  EXPECT_EQ(tree.patchWidth(), 4);
  EXPECT_EQ(tree.evaluate(scene.patch), 0);
  EXPECT_EQ(tree.activity(scene.patch), 3);
  // A quarter turn takes the tree's roll from 10 to 100 and the root's patch width from 4 to 2, so
  // the specs and the root have both turned.
  tree.roll(90);
  EXPECT_EQ(tree.specsE.rollE, 100);
  EXPECT_EQ(tree.patchWidth(), 2);
  tree.mirror(0);
  EXPECT_EQ(tree.specsE.rollE, -100);
  EXPECT_THAT(ebs_errorText([&] { tree.mirror(45); }),
              HasSubstr("only angle values 0, 90 are allowed"));

  // A branch steps by its eval feature's scan settings, for a sequence those
  // of the last element, not by the sequence's own step (its first element's).
  vlf_CompactRectFeature near = steps(1, 1, -100);
  // The two elements differ in transDevE so that the step tells which one counted: the 5 below
  // comes from the 2.5 of the last.
  near.specsE.transDevE = 1.0f;
  vlf_CompactRectFeature far = steps(1, 1, -100);
  far.specsE.transDevE = 2.5f;
  vlf_Branch wide = branch(1, 0);
  wide.evalE = sequenceOf(near, far);
  EXPECT_EQ(wide.scanStep(), 5);
  EXPECT_THAT(ebs_errorText([] { vlf_Branch().scanStep(); }),
              HasSubstr("int32 vlf_Branch::scanStep() const:\nbranch has no eval feature"));
}

TEST_F(VlfSequenceTest, RecordsRoundTripAndRefuseNonFeatures) {
  vlf_Branch b = branch(1, 0.5f);
  b.negE = steps(1, 2, 0);
  vlf_Tree tree;
  tree.rootE = b;
  vlf_Sequence s = sequenceOf(tree, steps(2, 1, 0));
  // Differs from the element count, so a reader that merely activated everything would fail the
  // comparison.
  s.activeSizeE = 1;
  const std::string ascii = ebs_record(esm_IO_ASCII, s);
  EXPECT_EQ(ascii.substr(0, 47), "vlf_Sequence 1.00\narr = ebs_ObjectArr size = 2\n");
  EXPECT_THAT(ascii, HasSubstr("\nactive size = 1\n"));
  EXPECT_THAT(ascii, HasSubstr("vlf_Tree 1.00\nroot =  ebs_ObjectRef"));
  EXPECT_THAT(ascii, HasSubstr("vlf_Branch 1.00\neval = ebs_ObjectRef"));
  EXPECT_THAT(ascii, HasSubstr("\nthr =  0.5\npos =  ebs_ObjectRef to NULL \nneg =  "));
  EXPECT_THAT(ascii, HasSubstr("\nspecs = vlf_Specs 1.01\n"));
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    vlf_Sequence back;
    // Binary records are compared through the ASCII text of what was read back, which makes
    // differences readable.
    ASSERT_EQ(ebs_errorText([&] { ebs_readRecord(io, ebs_record(io, s), back); }), "") << ascii;
    EXPECT_EQ(ebs_record(esm_IO_ASCII, back), ascii);
    EXPECT_EQ(back.evaluate(scene.patch), s.evaluate(scene.patch));
  }
  // Elements and references must be features.
  std::string notFeature = ascii;
  const std::string tree0 = "vlf_Tree 1.00\nroot =  ";
  const size_t at = notFeature.find("ebs_ObjectRef", notFeature.find(tree0));
  // Puts a well-formed reference to another class where the tree's root was, so the text parses
  // and the class check has to refuse it.
  notFeature.replace(at, notFeature.find("\nspecs = ", at) - at,
                     "ebs_ObjectRef to vlf_PatchSize 1.00\nwidth = 1\nheight = 2\n");
  vlf_Sequence bad;
  EXPECT_THAT(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, notFeature, bad); }),
              HasSubstr("invalid feature (vlf_PatchSize); must inherit vlf_Feature"));
  // Parts of other patch sizes are read as long as they fit the window the
  // first part is scanned with; a larger one would read outside it.
  vlf_CompactRectFeature narrow = steps(1, 1, -100);
  narrow.patchWidthE = 3;
  vlf_CompactRectFeature wide = steps(1, 1, 0);
  wide.patchWidthE = 6;
  vlf_Branch narrowBranch = branch(1, 0);
  narrowBranch.negE = narrow;
  // The sequence reports its first element's 4 x 2, which equals the eval feature's patch and
  // passes; its narrow second element is checked against the sequence's own window.
  narrowBranch.posE = sequenceOf(steps(1, 1, -100), narrow);
  vlf_Branch wideBranch = branch(1, 0);
  wideBranch.negE = wide;
  const std::string sequenceError =
      "esm_InStream& vlf_Sequence::read( esm_InStream& inA ):\nfeature patch 6 x 2 exceeds the "
      "scanned window 4 x 2";
  const std::string branchError =
      "esm_InStream& vlf_Branch::read( esm_InStream& inA ):\nfeature patch 6 x 2 exceeds the "
      "scanned window 4 x 2";
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    vlf_Sequence mixed;
    const vlf_Sequence smaller = sequenceOf(steps(1, 1, -100), narrow);
    ASSERT_EQ(ebs_errorText([&] { ebs_readRecord(io, ebs_record(io, smaller), mixed); }), "");
    EXPECT_EQ(mixed.patchWidth(), 4);
    EXPECT_EQ(mixed.evaluate(scene.patch), smaller.evaluate(scene.patch));
    vlf_Branch mixedBranch;
    ASSERT_EQ(ebs_errorText([&] { ebs_readRecord(io, ebs_record(io, narrowBranch), mixedBranch); }),
              "");
    EXPECT_EQ(mixedBranch.activity(scene.patch), narrowBranch.activity(scene.patch));
    vlf_Sequence s2;
    EXPECT_THAT(ebs_errorText([&] {
                  // Writing checks no sizes, so the oversized record can be produced normally and
                  // the refusal comes from read().
                  ebs_readRecord(io, ebs_record(io, sequenceOf(steps(1, 1, 0), wide)), s2);
                }),
                HasSubstr(sequenceError));
    vlf_Branch b2;
    EXPECT_THAT(ebs_errorText([&] { ebs_readRecord(io, ebs_record(io, wideBranch), b2); }),
                HasSubstr(branchError));
  }
  vlf_Sequence holder;
  holder.arrE.size(1);
  // The array takes an object that is no feature, and writing it works; reading stops at the class
  // check, before anything casts the element.
  holder.arrE.setElement(0, vlf_PatchSize(3, 4));
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    vlf_Sequence badElement;
    EXPECT_THAT(ebs_errorText([&] { ebs_readRecord(io, ebs_record(io, holder), badElement); }),
                HasSubstr("element 0 is not a vlf_Feature"));
  }
}

}  // namespace
