// Cue information records: the hash step against an independent model, the
// records against their texts, the attract/repel similarity, the base built
// from a caller's array (ranks, repel groups, selection), its checks and id
// arithmetic, and the top list of pairs.

#include "vision/vcr/vcr_cue_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/evc/evc_ext_cue.h"
#include "vision/vcr/vcr_library.h"
#include "vision/vfr/vfr_table_relator_test.h"

namespace {

using vfr_testing::TableCue;
using vfr_testing::TableRelator;

// Fixture for the tests that run after vcr_init(); the hash step and top list tests use plain TEST
// and do without it.
class VcrCueInfoTest : public testing::Test {
 protected:
  // googletest calls this once before the first test of the suite, so the library is initialised
  // one time and not per test.
  static void SetUpTestSuite() { vcr_init(); }
};

// The caller's array: one entry per cue with its cluster, repel and attract
// ids.
struct Entry {
  // 0 stands for "no cluster": create() gives such a cue the id -1, and the 0 gets no rank of its
  // own.
  int64 cluster;
  // 0 stands for "no group" here and in attract.
  int64 repel;
  int64 attract;
};

// Each entry keeps a pointer into cuesA, so the vector must outlive the returned array and any
// base created from it, and must not be resized meanwhile. cuesA needs at least as many elements
// as entriesA, because the loop indexes both with the same i.
evc_CueInfoArr callerArr(const std::vector<TableCue>& cuesA, const std::vector<Entry>& entriesA) {
  evc_CueInfoArr arr;
  arr.size(static_cast<int32>(entriesA.size()));
  for (size_t i = 0; i < entriesA.size(); ++i) {
    evc_CueInfo& info = arr[static_cast<int32>(i)];
    info.cuePtrE = &cuesA[i];
    info.inClusterIdE = entriesA[i].cluster;
    info.inRepelIdE = entriesA[i].repel;
    info.inAttractIdE = entriesA[i].attract;
    // A different confidence per position lets a test see that the value travels with its cue when
    // create() reorders them.
    info.outConfidenceE = 0.25f * static_cast<float>(i);
  }
  return arr;
}

// The text of an error the library throws.
std::string thrown(const std::string& textA) { return "ert_Error " + textA; }

std::vector<TableCue> tableCues(int32 nA) {
  std::vector<TableCue> cues;
  for (int32 i = 0; i < nA; ++i) cues.emplace_back(i);
  return cues;
}

TEST(VcrHashStepTest, FollowsTheLinearCongruentialModel) {
  // The model in 64-bit arithmetic, reduced modulo 2^32 at every step.
  const auto model = [](uint64_t hA, uint64_t vA) {
    // The product stays below 2^53 for 32-bit operands, so the 64-bit sum cannot overflow and the
    // only reduction is the explicit modulo.
    return static_cast<uint32>((hA * 1664525ull + vA + 1013904223ull) % 4294967296ull);
  };
  uint32 h = 0;
  // The chain starts at 0 with value 0, so the first number is the bare addend. Literal values pin
  // the constants: a change made alike in the model and in vcr_hashStep would still fail.
  const std::vector<uint32> expected = {1013904223u, 1196435762u, 3519870697u, 2868466484u};
  for (uint32 e : expected) {
    EXPECT_EQ(model(h, 0), e);
    h = vcr_hashStep(h, 0);
    EXPECT_EQ(h, e);
  }
  // Both operands at their maximum force the 32-bit product and sum to wrap.
  EXPECT_EQ(vcr_hashStep(0xFFFFFFFFu, 0xFFFFFFFFu), model(0xFFFFFFFFu, 0xFFFFFFFFu));
}

// The longest key, "pool to cluster sim = ", takes exactly 22 characters, and the shorter keys are
// filled up to the same column. The closing brace follows the confidence directly, so the cue
// pointer is not part of the record.
TEST_F(VcrCueInfoTest, CueInfoRecordPadsItsKeysTo22Characters) {
  vcr_CueInfo info;
  info.idE = 3;
  info.densityE = 1.5f;
  info.poolToClusterSimE = -1.0f;
  info.bestSimE = 0.75f;
  info.bestIdxE = 7;
  info.repelIdE = 2;
  info.attractIdE = -1;
  info.sourceIndexE = 11;
  info.confidenceE = 0.5f;
  const std::string text = ebs_record(esm_IO_ASCII, info);
  EXPECT_NE(text.find("1.00\n{\n"
                      "\tid =                  3\n"
                      "\tdensity =             1.5\n"
                      "\tpool to cluster sim = -1\n"
                      "\tbest sim =            0.75\n"
                      "\tbest idx =            7\n"
                      "\trepel id =            2\n"
                      "\tattract id =          -1\n"
                      "\tsource index =        11\n"
                      "\tconfidence =          0.5\n"
                      "}\n"),
            std::string::npos)
      << text;
  ebs_expectRecordRoundTrip(info);
}

TEST_F(VcrCueInfoTest, CueInfoReadsKeysInAnyOrderAndKeepsMissingOnes) {
  vcr_CueInfo info;
  // A value other than the default shows that a key missing from the text leaves its field alone
  // and does not reset it to 0.
  info.densityE = 9.0f;
  const std::string head = [] {
    std::string t = ebs_record(esm_IO_ASCII, vcr_CueInfo());
    // Taking everything before the brace from a real record spares the test from spelling out the
    // header the reader expects.
    return t.substr(0, t.find('{'));
  }();
  ebs_readRecord(esm_IO_ASCII, head + "{ source index = 4 id = 2 }", info);
  EXPECT_EQ(info.idE, 2);
  EXPECT_EQ(info.sourceIndexE, 4);
  EXPECT_EQ(info.densityE, 9.0f);
  // An unknown key is not reported by name: the reader stops accepting keys there and asks for the
  // closing brace.
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, head + "{ colour = 4 }", info);
            }).find("'}' expected"),
            std::string::npos);
}

TEST_F(VcrCueInfoTest, IdxSimArrRecordListsThePairsInline) {
  vcr_IdxSimArr arr;
  arr.append({3, 0.5f});
  arr.append({-1, 0.25f});
  const std::string text = ebs_record(esm_IO_ASCII, arr);
  EXPECT_NE(text.find("1.00\n{\n\tsize = 2 ( 3, 0.5) ( -1, 0.25) \n}\n"), std::string::npos)
      << text;
  ebs_expectRecordRoundTrip(arr);
  vcr_IdxSimArr empty;
  ebs_readRecord(esm_IO_ASCII, text, empty);
  ASSERT_EQ(empty.size(), 2);
  EXPECT_EQ(empty[1].idxE, -1);
  EXPECT_EQ(empty[1].simE, 0.25f);
  // A count beyond the data fails before anything is allocated.
  std::string huge = text;
  // The 8 is the length of "size = 2"; the two pairs behind it stay, so the text promises far more
  // pairs than it holds.
  huge.replace(huge.find("size = 2"), 8, "size = 2000000000");
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, huge, empty); }), "");
}

TEST_F(VcrCueInfoTest, AttractLiftsAndRepelHoldsAtZero) {
  const std::vector<TableCue> cues = tableCues(2);
  TableRelator relator(2);
  relator.set(0, 1, 0.4f);
  vcr_CueInfo a;
  vcr_CueInfo b;
  a.cuePtrE = &cues[0];
  b.cuePtrE = &cues[1];
  // Both cues still have repel and attract ids of -1. Equal ids of -1 do not count as a shared
  // group, so the plain relator value comes back.
  EXPECT_FLOAT_EQ(a.sim(relator, b), 0.4f);
  a.repelIdE = b.repelIdE = 0;
  // The call above already went to the relator; clearing the counter makes the check below cover
  // the repelled pair alone.
  relator.callsE = 0;
  EXPECT_EQ(a.sim(relator, b), 0.0f);
  EXPECT_EQ(relator.callsE, 0);
  // The pair now shares both kinds of group, and attract wins over repel: 0.4 + 1.0 = 1.4.
  a.attractIdE = b.attractIdE = 1;
  EXPECT_FLOAT_EQ(a.sim(relator, b), 1.4f);
}

TEST_F(VcrCueInfoTest, CreateRanksIdsAndGroupsRepelledCues) {
  const std::vector<TableCue> cues = tableCues(6);
  TableRelator relator(6);
  // Repel 9 is shared by cues 1 and 4, repel 3 by cues 2 and 5, repel 8
  // only by cue 0 (dissolved); attract 6 by cues 1 and 3.
  const evc_CueInfoArr arr =
      callerArr(cues, {{7, 8, 0}, {12, 9, 6}, {12, 3, 0}, {40, 0, 6}, {0, 9, 5}, {0, 3, 0}});
  vcr_CueInfoBase base;
  base.relatorPtrE = &relator;
  base.create(arr, vcr_INCLUDE_ALL);
  // Group of repel 3 (cues 2, 5), group of repel 9 (cues 1, 4), then the
  // rest in the caller's order.
  std::vector<int32> sources;
  std::vector<int32> ids;
  std::vector<int32> repels;
  std::vector<int32> attracts;
  for (int32 i = 0; i < base.size(); ++i) {
    sources.push_back(base[i].sourceIndexE);
    ids.push_back(base[i].idE);
    repels.push_back(base[i].repelIdE);
    attracts.push_back(base[i].attractIdE);
  }
  EXPECT_EQ(sources, (std::vector<int32>{2, 5, 1, 4, 0, 3}));
  // The caller ids without 0 sort to 7, 12, 40 and get the ranks 0, 1, 2. Read in the new order,
  // cues 2, 5, 1, 4, 0, 3 have caller ids 12, 0, 12, 0, 7, 40, hence 1, -1, 1, -1, 0, 2.
  EXPECT_EQ(ids, (std::vector<int32>{1, -1, 1, -1, 0, 2}));
  // Repel ids are renumbered too: 3 becomes 0 and 9 becomes 1, while cue 0 loses its group of one.
  EXPECT_EQ(repels, (std::vector<int32>{0, 0, 1, 1, -1, -1}));
  // Attract groups dissolve in the same way: 6 becomes 0 for cues 1 and 3, but 5 belongs to cue 4
  // alone and becomes -1.
  EXPECT_EQ(attracts, (std::vector<int32>{-1, -1, 0, -1, -1, 0}));
  // Position 5 holds cue 3, whose confidence was 0.25 * 3.
  EXPECT_EQ(base[5].confidenceE, 0.75f);
  EXPECT_EQ(base[4].cuePtrE, &cues[0]);
  ebs_Int64Arr map;
  base.idMap(map);
  ASSERT_EQ(map.size(), 3);
  EXPECT_EQ(std::vector<int64>(map.arrPtrE, map.arrPtrE + 3), (std::vector<int64>{7, 12, 40}));
  EXPECT_EQ(base.maxId(), 2);
  EXPECT_EQ(base.clusters(), 3);
  EXPECT_TRUE(base.hasRepelIds());
  int32 start = -1;
  int32 count = -1;
  // Element 3 has repel id 1, which positions 2 and 3 share.
  EXPECT_TRUE(base.repelRange(3, start, count));
  EXPECT_EQ(start, 2);
  EXPECT_EQ(count, 2);
  // Elements without a repel group form no run of their own, although they stand next to each
  // other with the same -1.
  EXPECT_FALSE(base.repelRange(4, start, count));
  EXPECT_NO_THROW(base.testIdMap(map));
}

TEST_F(VcrCueInfoTest, CreateSelectsByMode) {
  const std::vector<TableCue> cues = tableCues(3);
  TableRelator relator(3);
  const evc_CueInfoArr arr = callerArr(cues, {{5, 0, 0}, {0, 0, 0}, {5, 0, 0}});
  vcr_CueInfoBase base;
  base.relatorPtrE = &relator;
  base.create(arr, vcr_INCLUDE_WITH_ID);
  ASSERT_EQ(base.size(), 2);
  EXPECT_EQ(base[1].sourceIndexE, 2);
  // The same base is used again: create() replaces the earlier selection and does not add to it.
  base.create(arr, vcr_INCLUDE_WITHOUT_ID);
  ASSERT_EQ(base.size(), 1);
  EXPECT_EQ(base[0].sourceIndexE, 1);
  EXPECT_EQ(base[0].idE, -1);
  // Only clustered entries: nothing selected, yet every caller id counted.
  const evc_CueInfoArr clustered = callerArr(cues, {{5, 0, 0}, {6, 0, 0}, {5, 0, 0}});
  base.create(clustered, vcr_INCLUDE_WITHOUT_ID);
  EXPECT_EQ(base.size(), 0);
  ebs_Int64Arr map;
  base.idMap(map);
  // Ids 5 and 6 are both mapped although no element carries them, because the caller ids are
  // counted before the mode filters the cues.
  EXPECT_EQ(map.size(), 2);
  EXPECT_EQ(base.srcIdFrqE.toInt32(5), 2);
  EXPECT_EQ(ebs_errorText([&] { base.create(arr, static_cast<vcr_IdInclusionMode>(3)); }),
            thrown("void vcr_CueInfoBase::create( const evc_CueInfoArr& cueInfoArrA, "
                   "vcr_IdInclusionMode modeA ):\ninvalid modeA"));
}

TEST_F(VcrCueInfoTest, ChecksRefuseBrokenBases) {
  const std::vector<TableCue> cues = tableCues(3);
  TableRelator relator(3);
  vcr_CueInfoBase base;
  base.size(3);
  for (int32 i = 0; i < 3; ++i) base[i] = vcr_CueInfo();
  const std::string check = "ert_Error void vcr_CueInfoBase::checkConsistency() const:\n";
  // The checks run in a fixed order, relator, then cue pointers, then repel ids, so each part of
  // the base is repaired in turn to reach the next message. The texts are compared whole, trailing
  // newline included.
  EXPECT_EQ(ebs_errorText([&] { base.checkConsistency(); }), check + "relator not defined\n");
  base.relatorPtrE = &relator;
  EXPECT_EQ(ebs_errorText([&] { base.checkConsistency(); }),
            check + "cue pointer is NULL at index position 0");
  for (int32 i = 0; i < 3; ++i) base[i].cuePtrE = &cues[i];
  struct Case {
    std::vector<int32> repels;
    std::string error;
  };
  // Repel ids need only rise: {1, 2, -1} passes without starting at 0 and with groups of one. {-1,
  // 0, 0} fails because a grouped element follows an ungrouped one, {0, 1, 0} because group 0
  // comes back after group 1.
  const std::vector<Case> cases = {
      {{0, 0, -1}, ""},
      {{1, 2, -1}, ""},
      {{-1, 0, 0}, "incorrect repel id (0) at position 1"},
      {{1, 0, -1}, "incorrect repel id (0) at position 1"},
      {{0, 1, 0}, "incorrect repel id (0) at position 2"},
  };
  for (const Case& c : cases) {
    for (int32 i = 0; i < 3; ++i) base[i].repelIdE = c.repels[static_cast<size_t>(i)];
    const std::string error = ebs_errorText([&] { base.checkConsistency(); });
    EXPECT_EQ(error, c.error.empty() ? "" : check + c.error) << c.repels[0];
  }
  ebs_Int64Arr map;
  map.size(2);
  map[0] = 4;
  map[1] = 0;
  const std::string test =
      "ert_Error void vcr_CueInfoBase::testIdMap( const ebs_Int64Arr& idMapA ) const:\n";
  // Id 0 maps to 4 and passes, so the error comes from id 1. Element 2 keeps its id of -1
  // throughout and is accepted.
  base[0].idE = 0;
  base[1].idE = 1;
  EXPECT_EQ(ebs_errorText([&] { base.testIdMap(map); }), test + "id 1 is mapped to zero\n");
  // The map has two entries, so 2 is the first id past its end.
  base[1].idE = 2;
  EXPECT_EQ(ebs_errorText([&] { base.testIdMap(map); }), test + "id 2 is out of range\n");
  base[1].idE = -2;
  EXPECT_EQ(ebs_errorText([&] { base.testIdMap(map); }), test + "id -2 is out of range\n");
}

TEST_F(VcrCueInfoTest, FreeIdOffsetSkipsCallerIds) {
  struct Case {
    std::vector<int64> ids;
    int64 maxId;
    int64 offset;
  };
  // For {1, 2, 5} with maximum 2 the block needs three ids; 3 to 5 would hit caller id 5, so it
  // starts at 6. Without caller ids the block starts at 1, since 0 means "no cluster".
  const std::vector<Case> cases = {
      {{1, 2, 3}, 0, 4}, {{5}, 1, 1}, {{3}, 1, 4}, {{1, 2, 5}, 2, 6}, {{4, 9}, 1, 1}, {{}, 5, 1},
  };
  for (const Case& c : cases) {
    vcr_CueInfoBase base;
    for (int64 id : c.ids) base.srcIdFrqE.setObject(id, ebs_IntObj(1));
    base.srcIdFrqE.mergeBlocks();
    EXPECT_EQ(base.freeIdOffset(c.maxId), c.offset) << c.ids.size() << " ids, max " << c.maxId;
  }
}

TEST_F(VcrCueInfoTest, IsRepelledByAPlacedGroupMemberOfTheCluster) {
  const std::vector<TableCue> cues = tableCues(4);
  vcr_CueInfoBase base;
  base.size(4);
  for (int32 i = 0; i < 4; ++i) {
    base[i] = vcr_CueInfo();
    base[i].cuePtrE = &cues[i];
    // Elements 0 to 2 form one repel group; element 3 belongs to none.
    base[i].repelIdE = i < 3 ? 0 : -1;
  }
  // Element 1 is placed in cluster 5; element 2 asks.
  base[1].idE = 5;
  // Below -0.5, hence placed; the cluster id alone would not make the element count.
  base[1].poolToClusterSimE = -1.0f;
  EXPECT_TRUE(base.isRepelled(5, 2));
  EXPECT_TRUE(base.isRepelled(5, 0));
  EXPECT_FALSE(base.isRepelled(4, 2));
  EXPECT_FALSE(base.isRepelled(5, 3));
  // A shared attract group does not decide; an unplaced member never counts.
  base[1].attractIdE = base[2].attractIdE = 0;
  // Element 1 is the only placed member in cluster 5, and its shared attract group with element 2
  // excuses it.
  EXPECT_FALSE(base.isRepelled(5, 2));
  base[0].idE = 5;
  base[0].poolToClusterSimE = -0.6f;
  // Element 0 is now placed in the cluster as well and shares no attract group with element 2, so
  // one excused member does not outweigh another that repels.
  EXPECT_TRUE(base.isRepelled(5, 2));
  // -0.4 lies above the -0.5 limit: element 0 keeps its id 5 but no longer counts as placed, which
  // leaves only the excused element 1.
  base[0].poolToClusterSimE = -0.4f;
  EXPECT_FALSE(base.isRepelled(5, 2));
}

TEST(VcrIdxSimArrTest, TopListKeepsTheLargestInAscendingOrder) {
  const auto sims = [](const vcr_IdxSimArr& arrA) {
    std::vector<float> v;
    for (int32 i = 0; i < arrA.size(); ++i) v.push_back(arrA[i].simE);
    return v;
  };
  vcr_IdxSimArr top;
  int32 idx = 0;
  // The first three pairs fill the list as 0.5, 0.7, 0.9; then 0.8 pushes out 0.5 and leaves idx
  // 2, 3, 1 in that order.
  for (float s : {0.5f, 0.9f, 0.7f, 0.8f}) top.insertTop({idx++, s}, 3);
  EXPECT_EQ(sims(top), (std::vector<float>{0.7f, 0.8f, 0.9f}));
  // Equal sims: an appended pair stays behind, a pair entering a full list
  // stops before them.
  top.insertTop({9, 0.7f}, 3);
  // A sim equal to the smallest does not enter a full list, so idx 2 keeps its place.
  EXPECT_EQ(top[0].idxE, 2);
  top.insertTop({10, 0.8f}, 3);
  // 0.8 beats the smallest, 0.7, so idx 2 drops out and the new pair settles in front of idx 3,
  // which has the same sim.
  EXPECT_EQ(top[0].idxE, 10);
  EXPECT_EQ(top[1].idxE, 3);
  // updateTop raises a listed idx in place and ignores what is not above
  // the smallest.
  top.updateTop({10, 0.95f}, 3);
  // The raised entry is also moved to its sorted place: idx 10 goes from the front to the end,
  // behind 0.9.
  EXPECT_EQ(top[2].idxE, 10);
  EXPECT_EQ(sims(top), (std::vector<float>{0.8f, 0.9f, 0.95f}));
  top.updateTop({11, 0.8f}, 3);
  // find() returns the size, 3, for an idx that is not listed.
  EXPECT_EQ(top.find(11), 3);
  vcr_IdxSimArr empty;
  empty.updateTop({1, 1.0f}, 3);
  EXPECT_EQ(empty.size(), 0);
  // The list ascends, so the last pair is the one with the largest sim.
  EXPECT_EQ(top.popBack().idxE, 10);
  EXPECT_EQ(top.size(), 2);
}

TEST_F(VcrCueInfoTest, HashesFoldIdsAndTemplateWords) {
  const auto step = [](uint32 hA, uint32 vA) {
    return static_cast<uint32>((hA * 1664525ull + vA + 1013904223ull) & 0xFFFFFFFFull);
  };
  vcr_CueInfo info;
  info.idE = 2;
  info.sourceIndexE = 5;
  // Without a cue the template hash is its bare seed, and no error is thrown.
  EXPECT_EQ(info.tmplHash(), 5678u);
  // The id hash starts from a seed of its own, 1234. Ids of -1 enter the fold as 0xFFFFFFFF.
  const uint32 ids = step(step(step(step(1234, 2), 0xFFFFFFFFu), 0xFFFFFFFFu), 5);
  EXPECT_EQ(info.idHash(), ids);
  EXPECT_EQ(info.hash(), step(ids, 5678));
  const uint32 words[3] = {12, 0xAB, 0xCD};
  evc_ExtCue ext;
  ext.dataPtrE = words;
  info.cuePtrE = &ext;
  // All three words are folded in array order, the first one included.
  EXPECT_EQ(info.tmplHash(), step(step(step(5678, 12), 0xAB), 0xCD));
  // A cue that is present but has no data throws, unlike the missing cue above.
  ext.dataPtrE = nullptr;
  EXPECT_EQ(ebs_errorText([&] { info.tmplHash(); }),
            thrown("uint32 vcr_CueInfo::tmplHash() const:\nevc_ExtCue::dataPtrE is NULL"));
  vcr_CueInfoBase base;
  base.size(1);
  base[0] = vcr_CueInfo();
  // One element means one step, which folds the element's complete hash into the seed 1234.
  EXPECT_EQ(base.hash(), step(1234, base[0].hash()));
}

TEST_F(VcrCueInfoTest, BaseRecordKeepsElementsAndCallerIds) {
  const std::vector<TableCue> cues = tableCues(3);
  TableRelator relator(3);
  vcr_CueInfoBase base;
  base.relatorPtrE = &relator;
  base.create(callerArr(cues, {{7, 0, 0}, {0, 0, 0}, {7, 0, 0}}), vcr_INCLUDE_ALL);
  const std::string text = ebs_record(esm_IO_ASCII, base);
  EXPECT_NE(text.find("\tsrc id frq = "), std::string::npos) << text;
  EXPECT_NE(text.find("\tsize = 3\n"), std::string::npos) << text;
  ebs_expectRecordRoundTrip(base);
  vcr_CueInfoBase copy;
  ebs_readRecord(esm_IO_ASCII, text, copy);
  ASSERT_EQ(copy.size(), 3);
  // The last cue has no cluster group to hold it back: without repel ids the elements stay in the
  // caller's order, so position and source index agree.
  EXPECT_EQ(copy[2].sourceIndexE, 2);
  EXPECT_EQ(copy[2].idE, 0);
  // The record carries no cue, so a loaded element has a null pointer until one is assigned.
  EXPECT_EQ(copy[2].cuePtrE, nullptr);
  ebs_Int64Arr map;
  copy.idMap(map);
  // The caller ids are restored with the elements: 7 occurs twice but is one id, and the 0 is not
  // mapped.
  EXPECT_EQ(map.size(), 1);
  // Loaded cues and relator are set by whoever owns them.
  EXPECT_NE(ebs_errorText([&] { copy.checkConsistency(); }), "");
}

}  // namespace
