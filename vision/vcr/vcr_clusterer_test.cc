// The threshold clusterer through the caller's array: the frame around its steps (outputs,
// thresholds, new ids, the coverage gate) and its record. The steps themselves are worked
// through in vcr_threshold_steps_test.cc.

#include "vision/vcr/vcr_clusterer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vcr/vcr_caller_test.h"
#include "vision/vcr/vcr_library.h"
#include "vision/vcr/vcr_sim_cache.h"
#include "vision/vfr/vfr_table_relator_test.h"

namespace {

using vfr_testing::TableCue;
using vfr_testing::TableRelator;

using vcr_testing::Caller;
using vcr_testing::Link;
using vcr_testing::thrown;

class VcrClustererTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { vcr_init(); }
};

// Entries 0 .. 4 without cluster: 1 seeds, 0 and 2 join it, 3 joins through 0, 4 has no
// neighbour. Entries 5 .. 7 carry the caller ids 1, 2, 3.
const std::vector<Link> kChain = {{0, 1, 0.9375f}, {0, 3, 0.75f}, {1, 2, 0.875f}};
const std::vector<int64> kChainIds = {0, 0, 0, 0, 0, 1, 2, 3};

TEST_F(VcrClustererTest, CreateClustersAtEveryMemoryLimit) {
  for (int64 limit : {-1, 0, 8, 16}) {
    SCOPED_TRACE(limit);
    Caller c(kChainIds, kChain);
    vcr_Clusterer clusterer;
    clusterer.setMemoryLimit(limit);
    EXPECT_EQ(clusterer.createClusters(c.relator, 0.5f, c.arr), 1);
    // The new cluster takes the first id above the caller's 1, 2, 3.
    EXPECT_EQ(c.outIds(), (std::vector<int64>{4, 4, 4, 4, 0, 1, 2, 3}));
    EXPECT_EQ(c.confidences(),
              (std::vector<float>{0.9375f, 1.0f, 0.875f, 0.703125f, 0.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_GT(clusterer.memoryUsage(), 0);
  }
}

TEST_F(VcrClustererTest, BelowTheMinimumCoverageNothingIsClustered) {
  Caller c(kChainIds, kChain);
  vcr_Clusterer clusterer;
  clusterer.setMemoryLimit(0);  // only row 0, which holds pairs, is cached
  clusterer.setMinEfficiency(1.0f);
  for (int32 op = 0; op < 3; ++op) {
    SCOPED_TRACE(op);
    // Merging caches only pairs inside a cluster: 5 and 6 of cluster 1 make row 0 hold one.
    Caller m({0, 0, 0, 0, 0, 1, 1, 3}, {{5, 6, 0.75f}});
    Caller& target = op == 2 ? m : c;
    const int32 result = op == 0   ? clusterer.createClusters(target.relator, 0.5f, target.arr)
                         : op == 1 ? clusterer.assignClusters(target.relator, 0.5f, target.arr)
                                   : clusterer.mergeClusters(target.relator, 0.5f, target.arr);
    EXPECT_EQ(result, -1);
    std::vector<float> conf;
    for (int32 i = 0; i < target.arr.size(); ++i) {
      EXPECT_EQ(target.arr[i].outClusterIdE, target.arr[i].inClusterIdE);
      conf.push_back(target.arr[i].inClusterIdE != 0 ? 1.0f : 0.0f);
    }
    EXPECT_EQ(target.confidences(), conf);
  }
}

TEST_F(VcrClustererTest, Thresholds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float thr, minSimThr, used;
  } cases[] = {
      {0.3f, 0.7f, 0.3f}, {-1.0f, 0.7f, 0.7f}, {nan, 0.7f, 0.7f},
      {1.5f, 0.7f, 1.0f}, {-0.0f, 0.7f, 0.0f}, {-1.0f, 1.25f, 1.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vcr_clusteringThreshold(c.thr, c.minSimThr), c.used) << c.thr << " " << c.minSimThr;
  }
  // The default minimum 0.7 keeps the pair at 0.75 and drops the one at 0.625.
  Caller c({0, 0, 0, 0}, {{0, 1, 0.75f}, {2, 3, 0.625f}});
  vcr_Clusterer clusterer;
  EXPECT_EQ(clusterer.createClusters(c.relator, nan, c.arr), 1);
  EXPECT_EQ(c.outIds(), (std::vector<int64>{1, 1, 0, 0}));
}

TEST_F(VcrClustererTest, NothingToDo) {
  vcr_Clusterer clusterer;
  // Every entry has a cluster: nothing to create, outputs = inputs with confidence 1.
  Caller all({4, 4, 7}, {{0, 2, 0.9f}});
  EXPECT_EQ(clusterer.createClusters(all.relator, 0.5f, all.arr), 0);
  EXPECT_EQ(all.outIds(), (std::vector<int64>{4, 4, 7}));
  EXPECT_EQ(all.confidences(), (std::vector<float>{1.0f, 1.0f, 1.0f}));
  // No entry has a cluster: nothing to assign or merge.
  Caller none({0, 0}, {{0, 1, 0.9f}});
  EXPECT_EQ(clusterer.assignClusters(none.relator, 0.5f, none.arr), 0);
  EXPECT_EQ(clusterer.mergeClusters(none.relator, 0.5f, none.arr), 0);
  EXPECT_EQ(none.outIds(), (std::vector<int64>{0, 0}));
}

TEST_F(VcrClustererTest, AssignClustersCountsTheNewlyClustered) {
  // 2 is closer to cluster 9 than to 5; 3 follows 2; 4 has no neighbour. The pair of the two
  // clustered templates is left out of the cache, also under a cache template without filters.
  Caller c({5, 9, 0, 0, 0}, {{0, 1, 0.9f}, {0, 2, 0.75f}, {1, 2, 0.875f}, {2, 3, 0.9375f}});
  vcr_Clusterer clusterer;
  clusterer.cacheE = vcr_SimCache();
  EXPECT_EQ(clusterer.assignClusters(c.relator, 0.5f, c.arr), 2);
  EXPECT_EQ(clusterer.memoryUsage(), 3 * 2 * 8);
  EXPECT_EQ(c.outIds(), (std::vector<int64>{5, 9, 9, 9, 0}));
  EXPECT_EQ(c.confidences(), (std::vector<float>{1.0f, 1.0f, 0.875f, 0.8203125f, 0.0f}));
}

TEST_F(VcrClustererTest, MergeClustersTakesTheSmallerId) {
  // Clusters 5 = {0, 1} and 9 = {2, 3}, 12 = {4}; the representatives 0 and 2 are similar.
  Caller c({5, 5, 9, 9, 12}, {{0, 1, 0.75f}, {2, 3, 0.875f}, {0, 2, 0.625f}});
  vcr_Clusterer clusterer;
  EXPECT_EQ(clusterer.mergeClusters(c.relator, 0.5f, c.arr), 1);
  EXPECT_EQ(c.outIds(), (std::vector<int64>{5, 5, 5, 5, 12}));
}

TEST_F(VcrClustererTest, SettingsAndErrors) {
  vcr_Clusterer clusterer;
  clusterer.setThreads(8);
  EXPECT_EQ(clusterer.threads(), 8);
  clusterer.setMemoryLimit(1000);
  EXPECT_EQ(clusterer.memoryLimit(), 1000);
  EXPECT_EQ(clusterer.efficiency(), 0.0f);

  Caller c(kChainIds, kChain);
  // The threads setting selects the pool form of the fill, with the same result.
  EXPECT_EQ(clusterer.createClusters(c.relator, 0.5f, c.arr), 1);

  clusterer.cacheE = vcr_IdxSimArr();
  EXPECT_EQ(ebs_errorText([&] { clusterer.createClusters(c.relator, 0.5f, c.arr); }),
            thrown("int32 vcr_Clusterer::createClusters( float thrA, vcr_CueInfoBase& "
                   "cueInfoBaseA ) const:\ninvalid cache object (vcr_IdxSimArr)"));
  vcr_SimCache settings;
  settings.maxCacheBytesE = 0;
  clusterer.cacheE = settings;
  // The clusterer's own memory limit still applies over the template's budget.
  EXPECT_EQ(clusterer.createClusters(c.relator, 0.5f, c.arr), 1);

  ebs_IntArr subSet;
  EXPECT_EQ(ebs_errorText([&] { clusterer.createClusterSubSet(c.relator, 0.5f, subSet, c.arr); }),
            thrown("int32 vcr_Clusterer::createClusterSubSet( .... ) const:\nNo fallback "
                   "clusterer was defined. Function is not available with this clusterer "
                   "module."));
  clusterer.fallbackClustererE = settings;
  EXPECT_EQ(ebs_errorText([&] { clusterer.createClusterSubSet(c.relator, 0.5f, subSet, c.arr); }),
            thrown("int32 vcr_Clusterer::createClusterSubSet( .... ) const:\nInvalid fallback "
                   "clusterer (vcr_SimCache)"));
}

TEST_F(VcrClustererTest, Record) {
  vcr_Clusterer clusterer;
  clusterer.minSimThrE = 0.625f;
  clusterer.threadsE = 2;
  clusterer.memoryLimitE = 4096;
  clusterer.minCacheCoverageE = 0.5f;
  vcr_SimCache settings;
  settings.maxCacheBytesE = 100;
  clusterer.cacheE = settings;
  ebs_expectRecordRoundTrip(clusterer);
  const std::string text = ebs_record(esm_IO_ASCII, clusterer);
  EXPECT_EQ(text,
            "vcr_Clusterer 1.00\n"
            "{\n"
            "\tmin sim thr =        0.625\n"
            "\tmax sim thr =        0.98\n"
            "\tthreads =            2\n"
            "\tmemory limit =       4096\n"
            "\tmin cache coverage = 0.5\n"
            "\tcache =              ebs_ObjectRef to vcr_SimCache 1.00\n"
            "\t{\n"
            "\t\tmax cache bytes =       100\n"
            "\t\tskip both clustered =   false\n"
            "\t\tskip equal cluster id = false\n"
            "\t\tskip unequal cluster id = false\n"
            "\t}\n"
            "\tfallback clusterer = ebs_ObjectRef to NULL \n"
            "}\n");
  // Keys may come in any subset; the others keep their values.
  vcr_Clusterer partial;
  const std::string subset = "vcr_Clusterer 1.00\n{\n\tthreads = 3\n}\n";
  esm_InMemStream in(subset.data(), static_cast<int64>(subset.size()), esm_IO_ASCII);
  partial.read(in);
  EXPECT_EQ(partial.threadsE, 3);
  EXPECT_EQ(partial.minSimThrE, 0.7f);
  // A copy holds its own cache template.
  vcr_Clusterer copy(clusterer);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, copy), text);
  EXPECT_NE(copy.cacheE.objectPtr.get(), clusterer.cacheE.objectPtr.get());
}

}  // namespace
