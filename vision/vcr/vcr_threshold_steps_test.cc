// The threshold clusterer's steps on plain tables, with every row cached, none, or the first
// few: rows that are not cached are recomputed through the base's similarity and counted.

#include "vision/vcr/vcr_threshold_steps.h"

#include <gtest/gtest.h>

#include <vector>

#include "vision/vcr/vcr_table_fixtures_test.h"

namespace {

using namespace vcr_testing;

constexpr float kMaxThr = 0.98f;

// Elements a=0, b=1 (one repel group), s=2, t=3, u=4. Seeds s, then t (the first of the equal
// densities of t and u once b is absorbed). a settles with s and withdraws b's place; b takes
// t's cluster at 0.75.
const std::vector<Link> kRepelLinks = {
    {2, 0, 0.9375f}, {2, 1, 0.875f}, {1, 3, 0.75f}, {3, 4, 0.875f}};

TEST(VcrThresholdStepsTest, CreateClustersAtEveryCacheDepth) {
  for (int32 depth = 0; depth <= 5; ++depth) {
    SCOPED_TRACE(depth);
    TableRows rows(5, kRepelLinks);
    rows.cachedRowsE = depth;
    TableBase base(5, {0, 0, -1, -1, -1});
    base.simsE = &rows;
    EXPECT_EQ(vcr_thresholdCreateClusters(rows, base, 0.5f, kMaxThr), 2);
    EXPECT_EQ(base.idE, (std::vector<int32>{0, 1, 0, 1, 1}));
    EXPECT_EQ(base.confE, (std::vector<float>{0.9375f, 0.75f, 1.0f, 1.0f, 0.875f}));
    // A fully cached table never asks the relator again.
    if (depth == 5) {
      EXPECT_EQ(base.simCallsE, 0);
    }
    if (depth == 0) {
      EXPECT_GT(base.simCallsE, 0);
    }
  }
}

TEST(VcrThresholdStepsTest, CreateClustersWithoutRepelKeepsTheChain) {
  // Seed 1; 0 and 2 join it, 3 through 0 at 0.9375 x 0.75; 4 has no neighbour.
  const std::vector<Link> links = {{0, 1, 0.9375f}, {0, 3, 0.75f}, {1, 2, 0.875f}};
  for (int32 depth : {0, 2, 5}) {
    SCOPED_TRACE(depth);
    TableRows rows(5, links);
    rows.cachedRowsE = depth;
    TableBase base(5);
    base.simsE = &rows;
    EXPECT_EQ(vcr_thresholdCreateClusters(rows, base, 0.5f, kMaxThr), 1);
    EXPECT_EQ(base.idE, (std::vector<int32>{0, 0, 0, 0, -1}));
    EXPECT_EQ(base.confE, (std::vector<float>{0.9375f, 1.0f, 0.875f, 0.703125f, 0.0f}));
  }
}

TEST(VcrThresholdStepsTest, AssignClusters) {
  // 0 shares a repel group with 1, the member of cluster 1, and takes cluster 0 of 2; 3 follows
  // it; 4 has no neighbour.
  const std::vector<Link> links = {{0, 1, 0.875f}, {0, 2, 0.75f}, {0, 3, 0.9375f}};
  for (int32 depth : {0, 1, 5}) {
    SCOPED_TRACE(depth);
    TableRows rows(5, links);
    rows.cachedRowsE = depth;
    TableBase base(5, {5, 5, -1, -1, -1});
    base.simsE = &rows;
    base.idE = {-1, 1, 0, -1, -1};
    vcr_thresholdAssignClusters(rows, base, 0.5f);
    EXPECT_EQ(base.idE, (std::vector<int32>{0, 1, 0, 0, -1}));
    EXPECT_EQ(base.confE, (std::vector<float>{0.75f, 1.0f, 1.0f, 0.703125f, 0.0f}));
  }
}

TEST(VcrThresholdStepsTest, GrowthAdmitsOnlyAboveTheThreshold) {
  // Element 2 was never offered (pool similarity 0): with threshold 0 it is not placed.
  TableRows rows(3, {{0, 1, 0.5f}});
  TableBase base(3);
  base.simsE = &rows;
  base.idE = {0, -1, -1};
  base.poolE = {-1.0f, 0.5f, 0.0f};
  base.confE = {1.0f, 0.5f, 0.0f};
  ebs_IntArr list;
  for (int32 i : {0, 1, 2}) list.append(i);
  EXPECT_EQ(vcr_threshold::growClusters(1, rows, base, list, 0.0f), 2);
  EXPECT_EQ(base.poolE[2], 0.0f);
}

TEST(VcrThresholdStepsTest, ClusterDensityCountsEachPairOnce) {
  // Clusters 0 = {0, 1}, 1 = {2, 3, 4}; the link 1-2 crosses clusters and is not in a cache
  // built for merging, nor counted when recomputed.
  for (int32 depth : {0, 3, 5}) {
    SCOPED_TRACE(depth);
    TableRows rows(5, {{0, 1, 0.75f}, {2, 3, 0.625f}, {3, 4, 0.875f}});
    rows.cachedRowsE = depth;
    TableRows sims(5, {{0, 1, 0.75f}, {1, 2, 0.9375f}, {2, 3, 0.625f}, {3, 4, 0.875f}});
    TableBase base(5);
    base.simsE = &sims;
    base.idE = {0, 0, 1, 1, 1};
    vcr_thresholdClusterDensity(rows, base, 0.5f, kMaxThr);
    EXPECT_EQ(base.densityE, (std::vector<float>{0.25f, 0.25f, 0.125f, 0.5f, 0.375f}));
  }
}

}  // namespace
