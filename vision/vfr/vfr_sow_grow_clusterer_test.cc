// The sow-grow clusterer's batching, id numbering, representative subset
// and record.

#include "vision/vfr/vfr_sow_grow_clusterer.h"

#include <gtest/gtest.h>

#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfr/vfr_table_relator_test.h"

namespace {

using namespace vfr_testing;

class VfrSowGrowClustererTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vfr_init(); }
};

// Pairs (2i, 2i+1) linked at 0.9: each batch that holds both forms a cluster.
void linkPairs(TableRelator& relatorA, int32 nA) {
  for (int32 i = 0; i + 1 < nA; i += 2) relatorA.set(i, i + 1, 0.9f);
}

TEST_F(VfrSowGrowClustererTest, CreateNumbersAfterTheLargestIdAndKeepsAssignedCues) {
  TableCues cues(6);
  TableRelator relator(6);
  linkPairs(relator, 6);
  vfr_SowGrowClusterer clusterer;
  ebs_IntArr ids = intArr({4, 0, -1, -1, -1, -1});
  EXPECT_EQ(clusterer.createClusters(cues, relator, ids), 2);
  EXPECT_EQ(vec(ids), (std::vector<int32>{4, 0, 5, 5, 6, 6}));
  // Nothing left to cluster, with or without a cap.
  EXPECT_EQ(clusterer.createClusters(cues, relator, ids), 0);
  clusterer.createClustersPairsCapE = -1;
  EXPECT_EQ(clusterer.createClusters(cues, relator, ids), 0);
  EXPECT_EQ(vec(ids), (std::vector<int32>{4, 0, 5, 5, 6, 6}));
  EXPECT_EQ(clusterer.createClusters(TableCues(0), relator, ids), 0);
}

// Cap 100 over 25 unassigned cues: batches of U positions 16..24, 8..15 and
// 0..7, the last one first. All cues are alike, yet cues of different
// batches end in different clusters.
TEST_F(VfrSowGrowClustererTest, CreateCutsBatchesByThePairsCap) {
  TableCues cues(25);
  TableRelator relator(25);
  for (int32 i = 0; i < 25; ++i) {
    for (int32 j = i + 1; j < 25; ++j) relator.set(i, j, 0.9f);
  }
  vfr_SowGrowClusterer clusterer;
  clusterer.createClustersPairsCapE = 100;
  ebs_IntArr ids;
  ids.size(25);
  ids.fill(-1);
  EXPECT_EQ(clusterer.createClusters(cues, relator, ids), 3);
  std::vector<int32> expected(25);
  for (int32 i = 0; i < 25; ++i) expected[i] = i >= 16 ? 0 : i >= 8 ? 1 : 2;
  EXPECT_EQ(vec(ids), expected);
  // Without a cap one batch holds them all.
  clusterer.createClustersPairsCapE = -1;
  ids.fill(-1);
  EXPECT_EQ(clusterer.createClusters(cues, relator, ids), 1);
  EXPECT_EQ(vec(ids), std::vector<int32>(25, 0));
}

// a = 6 assigned and u = 20 unassigned cues with cap 100: q = 7, batches of
// 6, 6 and 8 unassigned cues, each run with all six assigned ones.
TEST_F(VfrSowGrowClustererTest, AssignBatchesByThePairsCap) {
  TableCues cues(26);
  TableRelator relator(26);
  ebs_IntArr ids;
  ids.size(26);
  ids.fill(-1);
  for (int32 i = 0; i < 6; ++i) ids[i] = 10 + i;
  // Each unassigned cue links to assigned cue (k mod 6); cue 25 links only
  // to cue 24, a cue of its own batch, and joins through it.
  for (int32 k = 6; k < 25; ++k) relator.set(k, k % 6, 0.8f);
  relator.set(24, 25, 0.9f);
  vfr_SowGrowClusterer clusterer;
  clusterer.assignClustersPairsCapE = 100;
  EXPECT_EQ(clusterer.assignClusters(cues, relator, ids, -1.0f), 20);
  for (int32 k = 6; k < 25; ++k) EXPECT_EQ(ids[k], 10 + k % 6) << k;
  EXPECT_EQ(ids[25], 10 + 24 % 6);
  // One call per batch: (6 + 6) pairs twice and (6 + 8) once.
  EXPECT_EQ(relator.callsE, 2 * 66 + 91);

  ebs_IntArr none;
  none.size(26);
  none.fill(-1);
  EXPECT_EQ(clusterer.assignClusters(cues, relator, none, -1.0f), 0);
  EXPECT_EQ(vec(none), std::vector<int32>(26, -1));

  // A cap below -1 fits no batch at all.
  none[0] = 3;
  clusterer.assignClustersPairsCapE = -5;
  EXPECT_EQ(clusterer.assignClusters(cues, relator, none, -1.0f), 0);
  EXPECT_EQ(none[6], -1);
}

TEST_F(VfrSowGrowClustererTest, SubSetStartsAtTheMostCentralCue) {
  TableCues cues(10);
  TableRelator relator(10);
  // Cue 3 is close to everybody, cues 7 and 8 form a far group.
  for (int32 i = 0; i < 10; ++i) {
    for (int32 j = i + 1; j < 10; ++j) relator.set(i, j, 0.3f);
  }
  for (int32 j = 0; j < 10; ++j)
    if (j != 3) relator.set(3, j, 0.9f);
  relator.set(7, 8, 0.95f);
  vfr_SowGrowClusterer clusterer;
  ebs_IntArr idx;
  EXPECT_EQ(clusterer.createClusterSubSet(cues, relator, 3, idx), 3);
  ASSERT_EQ(idx.size(), 3);
  EXPECT_EQ(idx[0], 3);
  EXPECT_NE(idx[1], idx[2]);
  EXPECT_EQ(clusterer.createClusterSubSet(cues, relator, 1, idx), 1);
  EXPECT_EQ(vec(idx), std::vector<int32>{3});
  EXPECT_EQ(clusterer.createClusterSubSet(cues, relator, 12, idx), 10);
  EXPECT_EQ(vec(idx), vec(allOf(10)));
  EXPECT_EQ(clusterer.createClusterSubSet(cues, relator, 0, idx), 0);
  EXPECT_EQ(idx.size(), 0);
}

TEST_F(VfrSowGrowClustererTest, RecordRoundTripAndErrors) {
  vfr_SowGrowClusterer clusterer;
  clusterer.paramsE.simThrE = 0.65f;
  clusterer.paramsE.maxSimThrE = 0.97f;
  clusterer.paramsE.fuseThrE = 0.5f;
  clusterer.createClustersPairsCapE = -1;
  clusterer.assignClustersPairsCapE = 1000;
  ebs_expectRecordRoundTrip(clusterer);
  for (const esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vfr_SowGrowClusterer copy;
    ebs_readRecord(type, ebs_record(type, clusterer), copy);
    EXPECT_EQ(copy.paramsE.simThrE, 0.65f);
    EXPECT_EQ(copy.paramsE.maxSimThrE, 0.97f);
    EXPECT_EQ(copy.paramsE.fuseThrE, 0.5f);
    EXPECT_EQ(copy.createClustersPairsCapE, -1);
    EXPECT_EQ(copy.assignClustersPairsCapE, 1000);
  }
  const std::string ascii = ebs_record(esm_IO_ASCII, vfr_SowGrowClusterer());
  EXPECT_NE(ascii.find("sim thr =                   0.7\n"), std::string::npos) << ascii;
  EXPECT_NE(ascii.find("create clusters pairs cap = 25000000\n"), std::string::npos);

  // The first key missing.
  std::string broken = ascii;
  broken.erase(broken.find("sim thr ="), 9);
  vfr_SowGrowClusterer target;
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, broken, target); }), "");

  const ebs_IntArr other;
  EXPECT_EQ(
      ebs_errorText([&] { target = static_cast<const ebs_Object&>(other); }),
      "ert_Error ebs_Object& vfr_SowGrowClusterer::operator=( const ebs_Object& objectA ) : cannot "
      "convert class 'ebs_IntArr&' into 'vfr_SowGrowClusterer&'");
  EXPECT_NE(ebs_errorText([&] { clusterer.setThreads(2); }).find("only supports one thread"),
            std::string::npos);
}

}  // namespace
