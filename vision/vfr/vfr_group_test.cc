// Group cue and group relator: folds over a table of member similarities,
// the neg sim handling rules, nested groups and the records.

#include "vision/vfr/vfr_group.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/evc/evc_library.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfr/vfr_test_cues.h"

namespace {

// Similarities by pair of cue ids: relator values and the cues' own ones.
std::map<std::pair<int, int>, float>& relatorTable() {
  static std::map<std::pair<int, int>, float> table;
  return table;
}
std::map<std::pair<int, int>, float>& ownTable() {
  static std::map<std::pair<int, int>, float> table;
  return table;
}

float ownSim(int aA, int bA) { return ownTable().at({aA, bA}); }
const vfr_TestSimTable ownSimTable = ownSim;

// A cue whose own similarity comes from ownTable.
vfr_TestCue idCue(int idA) { return vfr_TestCue(idA, &ownSimTable); }

vfr_GroupCue group(std::initializer_list<int> idsA) {
  vfr_GroupCue result;
  for (int id : idsA) result.cueArrE.push() = idCue(id);
  return result;
}

vfr_GroupRelator relator(vfr_GroupSimType typeA, bool negA) {
  vfr_GroupRelator result;
  result.simTypeE = typeA;
  result.negSimHandlingE = negA;
  result.subRelatorE = vfr_TestRelator([](int aA, int bA) { return relatorTable().at({aA, bA}); });
  return result;
}

class VfrGroupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vfr_init();
    evc_init();
  }
  void SetUp() override {
    // Probe 0 against members 1..; member ids 10.. for the all-negative and
    // 20.. for the paired cases.
    relatorTable() = {{{1, 0}, 0.2f},    {{2, 0}, -0.6f},  {{3, 0}, 0.1f},   {{4, 0}, 0.9f},
                      {{5, 0}, 0.4f},    {{6, 0}, 0.7f},   {{7, 0}, 0.5f},   {{8, 0}, 0.5f},
                      {{10, 0}, -0.5f},  {{11, 0}, -0.2f}, {{21, 31}, 0.4f}, {{21, 32}, 0.8f},
                      {{22, 31}, -0.9f}, {{22, 32}, 0.3f}};
    for (auto [key, value] : relatorTable()) {
      relatorTable()[{key.second, key.first}] = value;
    }
    ownTable() = {{{0, 9}, 0.25f},  {{1, 0}, -0.1f},   {{2, 0}, -0.3f}, {{21, 31}, 0.4f},
                  {{21, 32}, 0.8f}, {{22, 31}, -0.9f}, {{22, 32}, 0.3f}};
  }
};

TEST_F(VfrGroupTest, FoldsOverAGroupOnEitherSide) {
  struct Case {
    vfr_GroupSimType type;
    bool neg;
    std::initializer_list<int> members;
    float expected;
  };
  const Case cases[] = {
      {vfr_GS_AVG, false, {1, 2, 3}, 0.0f},  // the sum -0.3 clamps to 0
      {vfr_GS_AVG, true, {1, 2, 3}, 0.15f},  // -0.6 left out
      {vfr_GS_AVG, true, {10, 11}, -1.0f},   // nothing left
      {vfr_GS_AVG, false, {}, 0.0f},
      {vfr_GS_MAX, false, {10, 11}, -0.2f},  // not clamped
      {vfr_GS_MAX, true, {10, 11}, -0.2f},
      {vfr_GS_MAX, false, {}, 0.0f},
      {vfr_GS_MED, false, {3, 4, 5, 6}, 0.7f},  // the upper middle value
      {vfr_GS_MED, false, {1, 2, 3}, 0.1f},
      {vfr_GS_RMS, false, {1, 3}, static_cast<float>(std::sqrt((0.04 + 0.01) / 2))},
      {vfr_GS_RMS, false, {10, 11}, static_cast<float>(std::sqrt((0.25 + 0.04) / 2))},
      {vfr_GS_RMC, false, {7, 8}, static_cast<float>(std::pow(0.125, 0.3333))},
      {vfr_GS_RMC, false, {10, 11}, 0.0f},
  };
  const vfr_TestCue probe = idCue(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(vfr_name(c.type)) + (c.neg ? " neg" : ""));
    const vfr_GroupRelator r = relator(c.type, c.neg);
    const vfr_GroupCue g = group(c.members);
    EXPECT_FLOAT_EQ(r.sim(g, probe), c.expected);
    EXPECT_FLOAT_EQ(r.sim(probe, g), c.expected);
  }
  EXPECT_GT(relator(vfr_GS_RMC, false).sim(group({7, 8}), probe), 0.5f);
}

TEST_F(VfrGroupTest, GroupAgainstGroupFoldsLevelByLevel) {
  // The first group's members, each folded (and clamped) over the second.
  const float row1 = (0.4f + 0.8f) / 2;
  const float row2 = 0.0f;  // -0.9 + 0.3 clamps to 0
  EXPECT_FLOAT_EQ(relator(vfr_GS_AVG, false).sim(group({21, 22}), group({31, 32})),
                  (row1 + row2) / 2);
  EXPECT_FLOAT_EQ(relator(vfr_GS_MAX, false).sim(group({21, 22}), group({31, 32})), 0.8f);
  // A group inside a group.
  vfr_GroupCue outer = group({});
  outer.cueArrE.push() = group({21, 22});
  EXPECT_FLOAT_EQ(relator(vfr_GS_AVG, false).sim(outer, group({31, 32})), (row1 + row2) / 2);
}

TEST_F(VfrGroupTest, NegSimHandlingRefusedByRootMeansAndMedian) {
  const vfr_TestCue probe = idCue(0);
  for (vfr_GroupSimType type : {vfr_GS_RMS, vfr_GS_RMC, vfr_GS_MED}) {
    const std::string expected =
        std::string(
            "ert_Error float vfr_GroupRelator::sim( const evc_Cue& cue1A, const evc_Cue& "
            "cue2A ) const:\n neg sim handling not implemented for ") +
        vfr_name(type);
    const vfr_GroupRelator r = relator(type, true);
    const vfr_GroupCue g = group({1, 3});
    EXPECT_EQ(ebs_errorText([&] { r.sim(g, probe); }), expected);
    EXPECT_EQ(ebs_errorText([&] { r.sim(probe, g); }), expected);
    // Two plain cues fold nothing.
    EXPECT_FLOAT_EQ(r.sim(idCue(1), probe), 0.2f);
  }
  EXPECT_NE(ebs_errorText([] { relator(vfr_GS_MED, false).sim(group({}), idCue(0)); }), "");
}

TEST_F(VfrGroupTest, PlainCuesAndDefaults) {
  vfr_GroupRelator fresh;
  EXPECT_EQ(fresh.simTypeE, vfr_GS_MAX);
  EXPECT_FALSE(fresh.negSimHandlingE);
  EXPECT_TRUE(fresh.subRelatorE.isEmpty());
  // Without a sub relator the first cue's own similarity decides.
  EXPECT_FLOAT_EQ(fresh.sim(idCue(0), idCue(9)), 0.25f);
  EXPECT_FLOAT_EQ(relator(vfr_GS_MAX, false).sim(idCue(1), idCue(0)), 0.2f);
}

TEST_F(VfrGroupTest, GroupCueOwnSimilarity) {
  EXPECT_FLOAT_EQ(group({1, 2}).sim(idCue(0)), 0.0f);  // all negative
  EXPECT_FLOAT_EQ(group({}).sim(idCue(0)), 0.0f);
  EXPECT_FLOAT_EQ(group({21, 22}).sim(group({31, 32})), 0.8f);
}

TEST_F(VfrGroupTest, AssignmentCopiesDeeplyAndRefusesOtherClasses) {
  vfr_GroupCue a = group({1, 2});
  vfr_GroupCue b;
  b = static_cast<const ebs_Object&>(a);
  ASSERT_EQ(b.size(), 2);
  EXPECT_NE(&b.cue(0), &a.cue(0));
  vfr_GroupRelator r = relator(vfr_GS_AVG, true);
  vfr_GroupRelator s;
  s = static_cast<const ebs_Object&>(r);
  EXPECT_EQ(s.simTypeE, vfr_GS_AVG);
  EXPECT_TRUE(s.negSimHandlingE);
  EXPECT_NE(s.subRelatorE.objectPtr.get(), r.subRelatorE.objectPtr.get());
  EXPECT_EQ(ebs_errorText([&] { b = static_cast<const ebs_Object&>(r); }),
            "ert_Error ebs_Object& vfr_GroupCue::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'vfr_GroupRelator&' into 'vfr_GroupCue&'");
  EXPECT_EQ(ebs_errorText([&] { s = static_cast<const ebs_Object&>(a); }),
            "ert_Error ebs_Object& vfr_GroupRelator::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'vfr_GroupCue&' into 'vfr_GroupRelator&'");
}

TEST_F(VfrGroupTest, RecordsRoundTrip) {
  vfr_GroupCue cue;
  evc_FloatCue member;
  member.vecE.size(2);
  member.vecE[0] = 0.5f;
  member.vecE[1] = -0.25f;
  cue.cueArrE.push() = member;
  cue.cueArrE.push() = member;
  ebs_expectRecordRoundTrip(cue);
  EXPECT_NE(ebs_record(esm_IO_ASCII, cue).find("1.00\ncue arr = "), std::string::npos);

  vfr_GroupRelator r;
  r.simTypeE = vfr_GS_RMC;
  r.negSimHandlingE = true;
  r.subRelatorE = vfr_GroupRelator();
  ebs_expectRecordRoundTrip(r);
  ebs_expectRecordRoundTrip(vfr_GroupRelator());
}

TEST_F(VfrGroupTest, OlderRelatorRecordSkipsSubDim) {
  // A version 1.01 record, then the same as version 1.00 with the old
  // dimension in place of the flag.
  const std::string current = ebs_record(esm_IO_ASCII, vfr_GroupRelator());
  const std::string flag = "neg sim handling = false\n";
  const size_t at = current.find(flag);
  ASSERT_NE(at, std::string::npos);
  std::string old = current;
  old.replace(at, flag.size(), "sub dim = 7\n");
  const size_t version = old.find("1.01");
  ASSERT_NE(version, std::string::npos);
  old.replace(version, 4, "1.00");
  old.replace(old.find("vfr_GS_MAX"), 10, "vfr_GS_AVG");
  vfr_GroupRelator r;
  ebs_readRecord(esm_IO_ASCII, old, r);
  EXPECT_EQ(r.simTypeE, vfr_GS_AVG);
  EXPECT_FALSE(r.negSimHandlingE);
  EXPECT_NE(
      ebs_record(esm_IO_ASCII, r).find("1.01\nsim type = vfr_GS_AVG\nneg sim handling = false\n"),
      std::string::npos);
  // Newer records are refused.
  std::string newer = current;
  newer.replace(newer.find("1.01"), 4, "1.02");
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, newer, r); }), "");
}

}  // namespace
