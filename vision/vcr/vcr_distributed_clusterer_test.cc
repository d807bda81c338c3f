// The distributed clusterer through the caller's array: new ids beside the caller's, the cache
// job run at once or by a processor that exchanges it as records in parts, and the checks on
// what a processor hands back. Cluster formation itself is worked through in
// vcr_cluster_formation_test.cc.

#include "vision/vcr/vcr_distributed_clusterer.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "vision/ebs/ebs_carriers.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/evc/evc_compact_cue.h"
#include "vision/vcr/vcr_caller_test.h"
#include "vision/vcr/vcr_job.h"
#include "vision/vcr/vcr_library.h"
#include "vision/vfr/vfr_table_relator_test.h"

namespace {

using vfr_testing::TableCue;
using vfr_testing::TableRelator;

using vcr_testing::Caller;
using vcr_testing::Link;
using vcr_testing::thrown;

class VcrDistributedClustererTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { vcr_init(); }
};

TEST_F(VcrDistributedClustererTest, NewIdsNeverCollideWithTheCallers) {
  struct Case {
    std::vector<int64> in;
    std::vector<Link> links;
    int32 created;
    std::vector<int64> out;
  } cases[] = {
      // Three pairs; the seeds are 0, then 5 and 3 (an absorbed candidate's place is taken by
      // the last one of the pool). New ids after 1, 2 and 5: 6, 7, 8.
      {{0, 0, 0, 0, 0, 0, 1, 2, 5},
       {{0, 1, 0.875f}, {2, 3, 0.875f}, {4, 5, 0.875f}},
       3,
       {6, 6, 8, 8, 7, 7, 1, 2, 5}},
      // Beside 4 and 9 the gap below 4 holds both new ids.
      {{0, 0, 0, 0, 4, 9}, {{0, 1, 0.875f}, {2, 3, 0.875f}}, 2, {1, 1, 2, 2, 4, 9}},
  };
  for (const Case& c : cases) {
    Caller caller(c.in, c.links);
    vcr_DistributedClusterer clusterer;
    EXPECT_EQ(clusterer.createClusters(caller.relator, 0.5f, caller.arr), c.created);
    EXPECT_EQ(caller.outIds(), c.out);
  }
}

// A processor that runs the job in kParts parts, the last one first, and hands each part's
// result over into the clusterer's. (The job's exchange as records is shown with the job.)
constexpr int32 kParts = 3;

bool inParts(void*, const ebs_Job& jobA, ebs_JobResult& resultA) {
  for (int32 part = kParts - 1; part >= 0; --part) {
    vcr_DistributedClustererJobResult partial;
    jobA.run(part, kParts, partial);
    partial.moveTo(resultA);
  }
  return true;
}

// The exchange an outside processor makes: the job goes out as a text record and is run there
// in parts; each part's result comes back as a binary record (exact similarities) and is merged.
bool throughRecords(void*, const ebs_Job& jobA, ebs_JobResult& resultA) {
  const std::string text = ebs_record(esm_IO_ASCII, jobA);
  esm_InMemStream jobIn(text.data(), static_cast<int64>(text.size()), esm_IO_ASCII);
  ebs_ObjectRef received;
  received.read(jobIn);
  const auto& job = dynamic_cast<const vcr_DistributedClustererJob&>(*received.objectPtr);
  for (int32 part = 0; part < kParts; ++part) {
    vcr_DistributedClustererJobResult partial;
    job.run(part, kParts, partial);
    const std::string bytes = ebs_record(esm_IO_BINARY, partial);
    esm_InMemStream resultIn(bytes.data(), static_cast<int64>(bytes.size()), esm_IO_BINARY);
    ebs_ObjectRef back;
    back.read(resultIn);
    dynamic_cast<vcr_DistributedClustererJobResult&>(*back.objectPtr).moveTo(resultA);
  }
  return true;
}

bool declines(void*, const ebs_Job&, ebs_JobResult&) { return false; }

bool otherJobId(void*, const ebs_Job& jobA, ebs_JobResult& resultA) {
  jobA.run(resultA);
  dynamic_cast<vcr_DistributedClustererJobResult&>(resultA).jobIdE += 1;
  return true;
}

bool otherFunction(void*, const ebs_Job& jobA, ebs_JobResult& resultA) {
  jobA.run(resultA);
  dynamic_cast<vcr_DistributedClustererJobResult&>(resultA).functionNameE =
      ebs_String("assignClusters");
  return true;
}

// 1 seeds, 0 and 2 join it, 3 joins through 0; 4 has no neighbour.
const std::vector<Link> kChain = {{0, 1, 0.9375f}, {0, 3, 0.75f}, {1, 2, 0.875f}};

TEST_F(VcrDistributedClustererTest, AProcessorInPartsGivesTheSameClusters) {
  for (bool withProcessor : {false, true}) {
    SCOPED_TRACE(withProcessor);
    ebs_CallbackProcessor processor;
    processor.callbackE = &inParts;
    vcr_DistributedClusterer clusterer;
    if (withProcessor) clusterer.setProcessor(&processor);

    Caller create({0, 0, 0, 0, 0, 3}, kChain);
    EXPECT_EQ(clusterer.createClusters(create.relator, 0.5f, create.arr), 1);
    EXPECT_EQ(create.outIds(), (std::vector<int64>{1, 1, 1, 1, 0, 3}));
    EXPECT_EQ(create.confidences(),
              (std::vector<float>{0.9375f, 1.0f, 0.875f, 0.703125f, 0.0f, 1.0f}));
    // Three pairs, each stored in both rows.
    EXPECT_EQ(clusterer.memoryUsage(), 3 * 2 * 8);

    // 2 is closer to cluster 9 than to 5; 3 follows it; 4 has no neighbour.
    Caller assign({5, 9, 0, 0, 0}, {{0, 2, 0.75f}, {1, 2, 0.875f}, {2, 3, 0.9375f}});
    EXPECT_EQ(clusterer.assignClusters(assign.relator, 0.5f, assign.arr), 2);
    EXPECT_EQ(assign.outIds(), (std::vector<int64>{5, 9, 9, 9, 0}));
    EXPECT_EQ(assign.confidences(), (std::vector<float>{1.0f, 1.0f, 0.875f, 0.8203125f, 0.0f}));

    // The representatives 0 of cluster 5 and 2 of cluster 9 are similar; 12 stays alone.
    Caller merge({5, 5, 9, 9, 12}, {{0, 1, 0.75f}, {2, 3, 0.875f}, {0, 2, 0.625f}});
    EXPECT_EQ(clusterer.mergeClusters(merge.relator, 0.5f, merge.arr), 1);
    EXPECT_EQ(merge.outIds(), (std::vector<int64>{5, 5, 5, 5, 12}));
  }
}

TEST_F(VcrDistributedClustererTest, AJobExchangedAsRecordsGivesTheSameClusters) {
  // Compact cues (which records can carry) of noisy vectors around four centres; every fifth
  // one already belongs to cluster 7.
  std::mt19937 random(60);
  std::normal_distribution<float> noise(0.0f, 0.3f);
  std::vector<std::vector<float>> centres(4, std::vector<float>(16));
  for (auto& c : centres) {
    for (float& v : c) v = 3.0f * noise(random);
  }
  const int32 n = 40;
  std::vector<evc_CompactCue> cues(static_cast<size_t>(n));
  for (int32 i = 0; i < n; ++i) {
    evc_FloatCue f;
    f.vecE.size(16);
    for (int32 k = 0; k < 16; ++k)
      f.vecE[k] = centres[static_cast<size_t>(i % 4)][k] + noise(random);
    cues[static_cast<size_t>(i)].create(f, 16);
  }
  evc_CompactCueRelator relator;
  std::vector<std::vector<int64>> outs;
  for (bool exchanged : {false, true}) {
    ebs_CallbackProcessor processor;
    processor.callbackE = &throughRecords;
    vcr_DistributedClusterer clusterer;
    if (exchanged) clusterer.setProcessor(&processor);
    for (const char* op : {"create", "assign", "merge"}) {
      evc_CueInfoArr arr;
      arr.size(n);
      for (int32 i = 0; i < n; ++i) {
        arr[i].cuePtrE = &cues[static_cast<size_t>(i)];
        arr[i].inClusterIdE = std::string(op) == "merge" ? 1 + i % 3 : i % 5 == 0 ? 7 : 0;
      }
      const int32 result =
          std::string(op) == "create"   ? clusterer.createClusters(relator, 0.5f, arr)
          : std::string(op) == "assign" ? clusterer.assignClusters(relator, 0.5f, arr)
                                        : clusterer.mergeClusters(relator, 0.5f, arr);
      std::vector<int64> out = {result};
      for (int32 i = 0; i < n; ++i) out.push_back(arr[i].outClusterIdE);
      outs.push_back(out);
    }
  }
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(outs[k], outs[k + 3]) << k;
  // Clusters were created and entries assigned at all.
  EXPECT_GT(outs[0][0], 0);
  EXPECT_GT(outs[1][0], 0);
}

TEST_F(VcrDistributedClustererTest, ADecliningProcessorLeavesTheInputs) {
  ebs_CallbackProcessor processor;
  processor.callbackE = &declines;
  vcr_DistributedClusterer clusterer;
  clusterer.setProcessor(&processor);
  Caller c({0, 0, 0, 0, 0, 3, 3}, kChain);
  EXPECT_EQ(clusterer.createClusters(c.relator, 0.5f, c.arr), -1);
  EXPECT_EQ(c.outIds(), (std::vector<int64>{0, 0, 0, 0, 0, 3, 3}));
  EXPECT_EQ(c.confidences(), (std::vector<float>{0, 0, 0, 0, 0, 1, 1}));
  EXPECT_EQ(clusterer.assignClusters(c.relator, 0.5f, c.arr), -1);
  EXPECT_EQ(clusterer.mergeClusters(c.relator, 0.5f, c.arr), -1);
  EXPECT_EQ(c.outIds(), (std::vector<int64>{0, 0, 0, 0, 0, 3, 3}));
  EXPECT_EQ(clusterer.memoryUsage(), 0);
}

TEST_F(VcrDistributedClustererTest, AResultForAnotherJobIsRefused) {
  const std::string signature =
      "bool vcr_DistributedClusterer::createCache( float thrA, const vcr_CueInfoBase& "
      "cueInfoBaseA, const ebs_String& cacheFunctionA, vcr_ClustererCache& cacheA ) const:\n";
  ebs_CallbackProcessor processor;
  vcr_DistributedClusterer clusterer;
  clusterer.setProcessor(&processor);
  Caller c({0, 0, 0, 0, 0}, kChain);
  processor.callbackE = &otherJobId;
  const std::string ids = ebs_errorText([&] { clusterer.createClusters(c.relator, 0.5f, c.arr); });
  EXPECT_EQ(ids.rfind(thrown(signature + "job ids differ ("), 0), 0u) << ids;
  processor.callbackE = &otherFunction;
  EXPECT_EQ(ebs_errorText([&] { clusterer.createClusters(c.relator, 0.5f, c.arr); }),
            thrown(signature + "function names differ (assignClusters vs. createClusters)\n"));
}

TEST_F(VcrDistributedClustererTest, SettingsAndErrors) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  vcr_DistributedClusterer clusterer;
  clusterer.setThreads(8);
  EXPECT_EQ(clusterer.threads(), 8);
  clusterer.setMemoryLimit(-1);
  EXPECT_NE(ebs_errorText([&] { clusterer.setMemoryLimit(1000); }).find("memory limit"),
            std::string::npos);
  EXPECT_EQ(clusterer.memoryLimit(), -1);
  EXPECT_EQ(clusterer.minEfficiency(), 1.0f);
  EXPECT_EQ(clusterer.efficiency(), 1.0f);

  // Not a number uses min sim thr 0.7: the pair at 0.75 joins, the one at 0.625 does not.
  Caller c({0, 0, 0, 0}, {{0, 1, 0.75f}, {2, 3, 0.625f}});
  EXPECT_EQ(clusterer.createClusters(c.relator, nan, c.arr), 1);
  EXPECT_EQ(c.outIds(), (std::vector<int64>{1, 1, 0, 0}));
  // Every entry clustered: nothing to create.
  Caller all({4, 4}, {{0, 1, 0.9f}});
  EXPECT_EQ(clusterer.createClusters(all.relator, 0.5f, all.arr), 0);
  EXPECT_EQ(all.confidences(), (std::vector<float>{1.0f, 1.0f}));
  // No entry clustered: nothing to assign or merge.
  Caller none({0, 0}, {{0, 1, 0.9f}});
  EXPECT_EQ(clusterer.assignClusters(none.relator, 0.5f, none.arr), 0);
  EXPECT_EQ(clusterer.mergeClusters(none.relator, 0.5f, none.arr), 0);

  clusterer.cacheE = vcr_SimCache();
  EXPECT_EQ(ebs_errorText([&] { clusterer.createClusters(c.relator, 0.5f, c.arr); }),
            thrown("bool vcr_DistributedClusterer::createCache( float thrA, const "
                   "vcr_CueInfoBase& cueInfoBaseA, const ebs_String& cacheFunctionA, "
                   "vcr_ClustererCache& cacheA ) const:\ninvalid cache object (vcr_SimCache)"));
  ebs_IntArr subSet;
  EXPECT_EQ(ebs_errorText([&] { clusterer.createClusterSubSet(c.relator, 0.5f, subSet, c.arr); }),
            thrown("int32 vcr_DistributedClusterer::createClusterSubSet( .... ) const:\nNo "
                   "fallback clusterer was defined. Function is not available with this "
                   "clusterer module."));
}

TEST_F(VcrDistributedClustererTest, Record) {
  vcr_DistributedClusterer clusterer;
  clusterer.minSimThrE = 0.625f;
  clusterer.threadsE = 4;
  ebs_expectRecordRoundTrip(clusterer);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, clusterer),
            "vcr_DistributedClusterer 1.00\n"
            "{\n"
            "\tmin sim thr =        0.625\n"
            "\tmax sim thr =        0.98\n"
            "\tthreads =            4\n"
            "\tcache =              ebs_ObjectRef to NULL \n"
            "\tfallback clusterer = ebs_ObjectRef to NULL \n"
            "}\n");
}

}  // namespace
