// Cluster formation run on plain tables: a symmetric list of links above the threshold, a base
// of per-element state with repel and attract groups; the candidate list is the real one.
//
// The similarities are chosen exact in binary (0.5, 0.625, 0.75, 0.875, 0.9375) so that the
// densities subtract to exactly 0 and the worked cases below hold without rounding slack.

#include "vision/vcr/vcr_cluster_formation.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "vision/vcr/vcr_base_view.h"
#include "vision/vcr/vcr_table_fixtures_test.h"

namespace {

using namespace vcr_testing;

constexpr float kMaxThr = 0.98f;

TEST(VcrClusterFormationTest, SimWeight) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float s, lo, hi, weight;
  } cases[] = {
      {0.5f, 0.5f, 0.98f, 0.0f},                            // at the threshold: nothing
      {0.25f, 0.5f, 0.98f, 0.0f},                           // below
      {nan, 0.5f, 0.98f, 0.0f},                             // not a number
      {1.5f, 0.5f, 0.98f, 1.0f},                            // above 1 weighs 1
      {0.75f, 0.5f, 0.98f, 0.25f},                          // distance to the threshold
      {0.875f, 0.5f, 0.75f, 0.046875f},                     // damped by 1 - s above the knee
      {1.0f, 0.5f, 0.75f, static_cast<float>(0.5 * 0.01)},  // damping at least 0.01
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vcr_simWeight(c.s, c.lo, c.hi), c.weight) << c.s << " " << c.lo << " " << c.hi;
  }
}

struct CreateCase {
  const char* name;
  int32 n;
  std::vector<Link> links;
  std::vector<int32> repel;
  std::vector<int32> attract;
  float thr;
  int32 clusters;
  std::vector<int32> ids;
  std::vector<float> confidences;
};

TEST(VcrClusterFormationTest, CreateClustersWorkedCases) {
  const std::vector<CreateCase> cases = {
      // Seed 1 (densest); 0 joins at 0.9375, 2 at 0.875, 3 through 0 at 0.9375 x 0.75.
      {"chain confidence, no repel ids",
       4,
       {{0, 1, 0.9375f}, {0, 3, 0.75f}, {1, 2, 0.875f}},
       {},
       {},
       0.5f,
       1,
       {0, 0, 0, 0},
       {0.9375f, 1.0f, 0.875f, 0.703125f}},
      // The same links with a repel group that binds nobody (growth with repel checks) give the
      // same result.
      {"chain confidence, lone repel id",
       4,
       {{0, 1, 0.9375f}, {0, 3, 0.75f}, {1, 2, 0.875f}},
       {0, -1, -1, -1},
       {},
       0.5f,
       1,
       {0, 0, 0, 0},
       {0.9375f, 1.0f, 0.875f, 0.703125f}},
      // Elements a=0, b=1, s=2, t=3, u=4. Seeds s and u (u wins the tie with t, being scanned
      // first after the removal of a). Without repel ids b stays with s.
      {"two seeds, no repel ids",
       5,
       {{2, 0, 0.9375f}, {2, 1, 0.875f}, {1, 3, 0.75f}, {3, 4, 0.875f}},
       {},
       {},
       0.5f,
       2,
       {0, 0, 0, 1, 1},
       {0.9375f, 0.875f, 1.0f, 0.875f, 1.0f}},
      // a and b share a repel group: when a settles with s, b's place is withdrawn; it joins t's
      // cluster once t settles.
      {"two seeds, a and b repel",
       5,
       {{2, 0, 0.9375f}, {2, 1, 0.875f}, {1, 3, 0.75f}, {3, 4, 0.875f}},
       {0, 0, -1, -1, -1},
       {},
       0.5f,
       2,
       {0, 1, 0, 1, 1},
       {0.9375f, 0.65625f, 1.0f, 0.875f, 1.0f}},
      // A shared attract id lifts the repel rule.
      {"two seeds, a and b repel but attract",
       5,
       {{2, 0, 0.9375f}, {2, 1, 0.875f}, {1, 3, 0.75f}, {3, 4, 0.875f}},
       {0, 0, -1, -1, -1},
       {7, 7, -1, -1, -1},
       0.5f,
       2,
       {0, 0, 0, 1, 1},
       {0.9375f, 0.875f, 1.0f, 0.875f, 1.0f}},
      // A lone pair above the threshold is a cluster; an element without neighbours and one
      // whose only neighbour is barely above the threshold (density at most 0.0001, never a
      // seed, nobody to join) end without cluster.
      {"pair, isolated and barely similar",
       5,
       {{0, 1, 0.875f}, {3, 4, 0.50005f}},
       {},
       {},
       0.5f,
       1,
       {0, 0, -1, -1, -1},
       {1.0f, 0.875f, 0.0f, 0.0f, 0.0f}},
      // Threshold 0: only elements offered above 0 are admitted.
      {"threshold 0", 3, {{0, 1, 0.5f}}, {}, {}, 0.0f, 1, {0, 0, -1}, {1.0f, 0.5f, 0.0f}},
  };
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(c.name);
    TableRows rows(c.n, c.links);
    TableBase base(c.n, c.repel, c.attract);
    EXPECT_EQ(vcr_formCreateClusters<vcr_IdxSimTop>(rows, base, c.thr, kMaxThr), c.clusters);
    EXPECT_EQ(base.idE, c.ids);
    EXPECT_EQ(base.confE, c.confidences);
  }
}

// More neighbours than the top list holds: the list is refilled by a full scan whenever it
// runs dry, so every element reached from the seed settles.
TEST(VcrClusterFormationTest, GrowthBeyondTheTopListSettlesEveryone) {
  const int32 n = 150;
  std::vector<Link> links;
  for (int32 i = 1; i < n; ++i) links.push_back({0, i, 0.6f + 0.3f * static_cast<float>(i) / n});
  // A tail reached only through the last spokes.
  for (int32 i = 1; i < 10; ++i) links.push_back({n - i, n - i - 1, 0.55f});
  TableRows rows(n, links);
  TableBase base(n);
  EXPECT_EQ(vcr_formCreateClusters<vcr_IdxSimTop>(rows, base, 0.5f, kMaxThr), 1);
  for (int32 i = 0; i < n; ++i) EXPECT_EQ(base.idE[i], 0) << i;
}

TEST(VcrClusterFormationTest, GrowthAdmitsOnlyAboveTheThreshold) {
  // Element 2 is never offered (pool similarity 0): with threshold 0 it is not settled.
  TableRows rows(3, {{0, 1, 0.5f}});
  TableBase base(3);
  base.idE = {0, -1, -1};
  ebs_IntArr list;
  for (int32 i : {0, 1, 2}) list.append(i);
  base.poolE = {-1.0f, 0.5f, 0.0f};
  base.confE = {1.0f, 0.5f, 0.0f};
  EXPECT_EQ(vcr_formation::growClusters<vcr_IdxSimTop>(1, rows, base, list, 0.0f), 2);
  EXPECT_EQ(base.poolE[2], 0.0f);
  TableBase repelBase(3, {0, 0, -1});
  repelBase.idE = base.idE;
  repelBase.poolE = {-1.0f, 0.5f, 0.0f};
  repelBase.confE = {1.0f, 0.5f, 0.0f};
  EXPECT_EQ(vcr_formation::growClusters<vcr_IdxSimTop>(1, rows, repelBase, list, 0.0f), 2);
}

struct AssignCase {
  const char* name;
  int32 n;
  std::vector<Link> links;
  std::vector<int32> repel;
  std::vector<int32> ids;
  std::vector<int32> outIds;
  std::vector<float> confidences;
};

TEST(VcrClusterFormationTest, AssignClustersWorkedCases) {
  const std::vector<AssignCase> cases = {
      // 2 takes the more similar cluster 1; 3 follows 2 in growth; 4 has no neighbour.
      {"best settled neighbour and growth",
       5,
       {{0, 2, 0.75f}, {1, 2, 0.875f}, {2, 3, 0.9375f}},
       {},
       {0, 1, -1, -1, -1},
       {0, 1, 1, 1, -1},
       {1.0f, 1.0f, 0.875f, 0.8203125f, 0.0f}},
      // 0 shares a repel group with 1, the member of cluster 1, and takes cluster 0 of 2; 3
      // follows it.
      {"repelled from the closer cluster",
       4,
       {{0, 1, 0.875f}, {0, 2, 0.75f}, {0, 3, 0.9375f}},
       {5, 5, -1, -1},
       {-1, 1, 0, -1},
       {0, 1, 0, 0},
       {0.75f, 1.0f, 1.0f, 0.703125f}},
  };
  for (const AssignCase& c : cases) {
    SCOPED_TRACE(c.name);
    TableRows rows(c.n, c.links);
    TableBase base(c.n, c.repel);
    base.idE = c.ids;
    vcr_formAssignClusters<vcr_IdxSimTop>(rows, base, 0.5f);
    EXPECT_EQ(base.idE, c.outIds);
    EXPECT_EQ(base.confE, c.confidences);
  }
}

TEST(VcrClusterFormationTest, MergeSteps) {
  // Clusters 0 = {0, 1}, 1 = {2, 3, 4}, 2 = {5}; inside links only.
  TableRows rows(6, {{0, 1, 0.75f}, {2, 3, 0.625f}, {3, 4, 0.875f}});
  TableBase base(6);
  base.idE = {0, 0, 1, 1, 1, 2};
  vcr_formClusterDensity(rows, base, 0.5f, kMaxThr);
  EXPECT_EQ(base.densityE, (std::vector<float>{0.25f, 0.25f, 0.125f, 0.5f, 0.375f, 0.0f}));
  ebs_IntArr reps;
  ASSERT_TRUE(vcr_formRepresentatives(base, 2, reps));
  ASSERT_EQ(reps.size(), 3);
  EXPECT_EQ(reps[0], 0);  // the first of equal densities
  EXPECT_EQ(reps[1], 3);
  EXPECT_EQ(reps[2], 5);

  // The representatives of clusters 1 and 2 form one new cluster: 2 becomes 1, 0 stays.
  ebs_IntArr newIds;
  for (int32 g : {-1, 0, 0}) newIds.append(g);
  vcr_formMergeIds(base, reps, newIds, 2);
  EXPECT_EQ(base.idE, (std::vector<int32>{0, 0, 1, 1, 1, 1}));

  TableBase gap(3);
  gap.idE = {0, 2, 2};
  EXPECT_FALSE(vcr_formRepresentatives(gap, 2, reps));
}

}  // namespace
