// The stamp clusterer: faces of one picture (equal non-zero stamps) never
// share a cluster unless they are near-duplicates, and without stamps it
// clusters exactly as the plain sow-grow clusterer.

#include "vision/vfr/vfr_sow_grow_stamp_clusterer.h"

#include <gtest/gtest.h>

#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfr/vfr_sow_grow_clusterer.h"
#include "vision/vfr/vfr_table_relator_test.h"
#include "vision/vfr/vfr_test_cues.h"

namespace {

using namespace vfr_testing;

class VfrSowGrowStampClustererTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vfr_init(); }
};

ebs_IntArr unassigned(int32 nA) {
  ebs_IntArr ids;
  ids.size(nA);
  ids.fill(-1);
  return ids;
}

struct StampCase {
  const char* name;
  int32 n;
  std::vector<Link> links;
  std::vector<uint32> stamps;
  float thr;
  std::vector<int32> ids;
};

// Cues 0 and 1 are faces of picture 7 throughout.
TEST_F(VfrSowGrowStampClustererTest, FacesOfOnePictureStayApart) {
  const std::vector<StampCase> cases = {
      // Both link to cue 2 of another picture; 0 joins first (0.85), which
      // closes the cluster to 1.
      {"second face left out",
       3,
       {{0, 1, 0.9f}, {0, 2, 0.85f}, {1, 2, 0.8f}},
       {7, 7, 8},
       -1.0f,
       {0, -1, 0}},
      // The unlinked pair 0-1 adds no seed weight: both seed a cluster of
      // their own (a link would have made 0 the only seed and left 1 and 3
      // out).
      {"no link within a picture",
       4,
       {{0, 1, 0.95f}, {0, 2, 0.75f}, {1, 3, 0.75f}},
       {7, 7, 0, 0},
       -1.0f,
       {0, 1, 0, 1}},
      // Near-duplicates are linked and may share the cluster.
      {"near-duplicates",
       3,
       {{0, 1, 0.99f}, {0, 2, 0.85f}, {1, 2, 0.8f}},
       {7, 7, 8},
       -1.0f,
       {0, 0, 0}},
      // Seeds 2 and 3. Once 0 has joined 2's cluster, 1 turns to its link
      // to 3 and ends in the other cluster.
      {"second face in another cluster",
       5,
       {{0, 1, 0.9f}, {0, 2, 0.875f}, {1, 2, 0.75f}, {1, 3, 0.625f}, {3, 4, 0.75f}},
       {7, 7, 0, 0, 0},
       0.5f,
       {0, 1, 0, 1, 1}},
      // Hub 4 seeds cluster 0, hub 8 cluster 1 and cue 6 (picture 7, as
      // cue 0) cluster 2. Cluster 0 grows over 6's neighbours 5 and 7, so
      // 6 is left alone and dissolved: its strongest neighbours' cluster
      // holds cue 0, so it takes its weaker link to cluster 1.
      {"dissolved face avoids its picture",
       12,
       {{4, 0, 0.9f},
        {4, 1, 0.9f},
        {4, 2, 0.9f},
        {4, 3, 0.9f},
        {3, 5, 0.95f},
        {2, 7, 0.95f},
        {5, 6, 0.85f},
        {6, 7, 0.85f},
        {8, 9, 0.95f},
        {8, 10, 0.95f},
        {8, 11, 0.95f},
        {9, 10, 0.95f},
        {9, 11, 0.95f},
        {6, 10, 0.72f}},
       {7, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0},
       -1.0f,
       {0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1}},
  };
  for (const StampCase& c : cases) {
    SCOPED_TRACE(c.name);
    TableCues cues(c.n);
    TableRelator relator(c.n);
    for (const Link& l : c.links) relator.set(l.a, l.b, l.s);
    relator.stampsE = c.stamps;
    vfr_SowGrowStampClusterer clusterer;
    ebs_IntArr ids = unassigned(c.n);
    clusterer.createClusters(cues, relator, ids, c.thr);
    EXPECT_EQ(vec(ids), c.ids);
  }
}

// A new face of a picture that already has a face in cluster 3 cannot join
// cluster 3, however it links to it, unless it is a near-duplicate of that
// face.
TEST_F(VfrSowGrowStampClustererTest, AssignKeepsANewFaceOutOfItsPicturesCluster) {
  TableCues cues(4);
  TableRelator relator(4);
  relator.stampsE = {5, 0, 5, 0};
  relator.set(0, 2, 0.9f);
  relator.set(1, 2, 0.8f);
  relator.set(2, 3, 0.75f);
  vfr_SowGrowStampClusterer clusterer;
  ebs_IntArr ids = intArr({3, 3, -1, 4});
  EXPECT_EQ(clusterer.assignClusters(cues, relator, ids, -1.0f), 1);
  EXPECT_EQ(vec(ids), (std::vector<int32>{3, 3, 4, 4}));

  relator.set(2, 3, 0.6f);
  ids = intArr({3, 3, -1, 4});
  EXPECT_EQ(clusterer.assignClusters(cues, relator, ids, -1.0f), 0);
  EXPECT_EQ(ids[2], -1);

  relator.set(0, 2, 0.99f);
  ids = intArr({3, 3, -1, 4});
  EXPECT_EQ(clusterer.assignClusters(cues, relator, ids, -1.0f), 1);
  EXPECT_EQ(ids[2], 3);
}

TEST_F(VfrSowGrowStampClustererTest, NoSharedClusterForOnePictureOverRandomTables) {
  vfr_SowGrowClusterer plain;
  vfr_SowGrowStampClusterer stamped;
  for (vfr_SowGrowParams* params : {&plain.paramsE, &stamped.paramsE}) params->simThrE = 0.65f;
  int32 plainViolations = 0;
  for (uint32 seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    const int32 n = 24;
    RandomTable table(seed, n);
    TableCues cues(n);
    // Creation, with a split of large clusters on every other table, then
    // assignment of the cues left out and of a second half.
    const int32 maxSize = seed % 2 == 0 ? 4 : -1;
    ebs_IntArr ids = unassigned(n);
    ebs_IntArr half = unassigned(n);
    TableCues first(n / 2);
    ebs_IntArr firstIds = unassigned(n / 2);
    stamped.createClusters(first, table.relator, firstIds, -1.0f, maxSize);
    for (int32 i = 0; i < n / 2; ++i) half[i] = firstIds[i];
    stamped.assignClusters(cues, table.relator, half, -1.0f);
    EXPECT_EQ(table.violations(half, stamped.paramsE.maxSimThrE), 0);

    stamped.createClusters(cues, table.relator, ids, -1.0f, maxSize);
    EXPECT_EQ(table.violations(ids, stamped.paramsE.maxSimThrE), 0);
    stamped.assignClusters(cues, table.relator, ids, -1.0f);
    EXPECT_EQ(table.violations(ids, stamped.paramsE.maxSimThrE), 0);

    ebs_IntArr plainIds = unassigned(n);
    plain.createClusters(cues, table.relator, plainIds, -1.0f, maxSize);
    plainViolations += table.violations(plainIds, plain.paramsE.maxSimThrE);
  }
  // The tables do put faces of one picture together when stamps are ignored.
  EXPECT_GT(plainViolations, 0);
}

// Stamps all 0, batched by small caps: the same ids as the plain clusterer
// and the same relator calls.
TEST_F(VfrSowGrowStampClustererTest, WithoutStampsClustersAsThePlainClusterer) {
  vfr_SowGrowClusterer plain;
  vfr_SowGrowStampClusterer stamped;
  for (uint32 seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    const int32 n = 40;
    RandomTable table(seed, n);
    table.relator.stampsE.assign(static_cast<size_t>(n), 0);
    TableCues cues(n);
    const int32 cap = seed % 3 == 0 ? -1 : static_cast<int32>(100 * seed);
    plain.createClustersPairsCapE = stamped.createClustersPairsCapE = cap;
    plain.assignClustersPairsCapE = stamped.assignClustersPairsCapE = cap;
    plain.paramsE.fuseThrE = stamped.paramsE.fuseThrE = seed % 4 == 0 ? 0.5f : 1.0f;
    ebs_IntArr plainIds = unassigned(n);
    ebs_IntArr stampIds = unassigned(n);
    // Some clusters known beforehand.
    if (seed % 2 == 1) {
      for (int32 i = 0; i < n; i += 5) plainIds[i] = stampIds[i] = i / 10;
    }
    const int32 maxSize = seed % 2 == 0 ? 3 : -1;
    EXPECT_EQ(plain.createClusters(cues, table.relator, plainIds, -1.0f, maxSize),
              stamped.createClusters(cues, table.relator, stampIds, -1.0f, maxSize));
    EXPECT_EQ(vec(plainIds), vec(stampIds));
    for (int32 i = 1; i < n; i += 4) plainIds[i] = stampIds[i] = -1;
    EXPECT_EQ(plain.assignClusters(cues, table.relator, plainIds, 0.6f),
              stamped.assignClusters(cues, table.relator, stampIds, 0.6f));
    EXPECT_EQ(vec(plainIds), vec(stampIds));
  }
}

TEST_F(VfrSowGrowStampClustererTest, RecordAndAssignment) {
  vfr_SowGrowStampClusterer clusterer;
  clusterer.paramsE.simThrE = 0.6f;
  clusterer.assignClustersPairsCapE = -1;
  ebs_expectRecordRoundTrip(clusterer);
  vfr_SowGrowStampClusterer copy;
  ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, clusterer), copy);
  EXPECT_EQ(copy.paramsE.simThrE, 0.6f);
  EXPECT_EQ(copy.assignClustersPairsCapE, -1);
  // The plain clusterer's record with the class's own name.
  std::string ascii = ebs_record(esm_IO_ASCII, vfr_SowGrowClusterer());
  ascii.replace(ascii.find("vfr_SowGrowClusterer"), 20, "vfr_SowGrowStampClusterer");
  EXPECT_EQ(ebs_record(esm_IO_ASCII, vfr_SowGrowStampClusterer()), ascii);

  const ebs_ObjectPtr created = vfr_testOwned(vfr_create(0x401038));
  ASSERT_NE(created.get(), nullptr);
  EXPECT_STREQ(created->classId().name, "vfr_SowGrowStampClusterer");
  EXPECT_EQ(ebs_errorText([&] { copy = static_cast<const ebs_Object&>(vfr_SowGrowClusterer()); }),
            "ert_Error ebs_Object& vfr_SowGrowStampClusterer::operator=( const ebs_Object& "
            "objectA ) : cannot convert class 'vfr_SowGrowClusterer&' into "
            "'vfr_SowGrowStampClusterer&'");
}

}  // namespace
