// The sow-grow routine driven by a relator that reads a similarity table
// indexed by the test cues' ids.

#include "vision/vfr/vfr_sow_grow.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <vector>

#include "vision/ert/ert_error.h"
#include "vision/vfr/vfr_table_relator_test.h"

namespace {

using namespace vfr_testing;

struct CreateCase {
  const char* name;
  int32 n;
  std::vector<Link> links;
  float fuseThr;
  int32 maxSize;
  std::vector<int32> labels;
};

TEST(VfrSowGrowTest, CreateFlowCases) {
  const std::vector<CreateCase> cases = {
      // b seeds (densest), growth adds a at 0.9 and then c at 0.8.
      {"chain", 3, {{0, 1, 0.9f}, {1, 2, 0.8f}, {0, 2, 0.3f}}, 1.0f, 0, {0, 0, 0}},
      // Near-duplicates still seed, with a tiny weight.
      {"duplicates", 2, {{0, 1, 0.995f}}, 1.0f, 0, {0, 0}},
      {"no links", 3, {{0, 1, 0.7f}, {1, 2, 0.5f}}, 1.0f, 0, {-1, -1, -1}},
      // Two separate pairs and an isolated cue.
      {"two pairs", 5, {{0, 3, 0.9f}, {1, 4, 0.85f}}, 1.0f, 0, {0, 1, -1, 0, 1}},
      // Cue 4 seeds cluster 0 over 0..3, cue 6 seeds cluster 1 over 5 and
      // 7. Growth from 0..3 claims 5 and 7 at 0.95 first, so cluster 1 keeps
      // only 6 and dissolves into the cluster of its strongest neighbour.
      {"lone seed dissolves",
       8,
       {{4, 0, 0.9f},
        {4, 1, 0.9f},
        {4, 2, 0.9f},
        {4, 3, 0.9f},
        {3, 5, 0.95f},
        {2, 7, 0.95f},
        {5, 6, 0.8f},
        {6, 7, 0.72f}},
       1.0f,
       0,
       {0, 0, 0, 0, 0, 0, 0, 0}},
      // Five members of cluster 0 dealt over three clusters; the pair 5-6
      // moves from label 1 to label 3.
      {"split",
       7,
       {{0, 1, 0.9f}, {0, 2, 0.9f}, {0, 3, 0.9f}, {0, 4, 0.9f}, {5, 6, 0.9f}},
       1.0f,
       2,
       {0, 1, 2, 0, 1, 3, 3}},
  };
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(c.name);
    TableCues cues(c.n);
    TableRelator relator(c.n);
    for (const Link& l : c.links) relator.set(l.a, l.b, l.s);
    vfr_SowGrowParams params;
    params.fuseThrE = c.fuseThr;
    const ebs_IntArr labels =
        vfr_sowGrowCreate(params, cues, allOf(c.n), relator, -1.0f, c.maxSize);
    EXPECT_EQ(vec(labels), c.labels);
    EXPECT_EQ(relator.callsE, c.n * (c.n - 1) / 2);
  }
}

// Two stars (hubs 0 and 4) whose members share four weak cross links:
// below fuse thr 1 the clusters fuse, at the default 1 they stay apart.
TEST(VfrSowGrowTest, FusingDenselyLinkedClusters) {
  TableCues cues(8);
  TableRelator relator(8);
  for (int32 hub : {0, 4}) {
    for (int32 m = 1; m <= 3; ++m) relator.set(hub, hub + m, 0.95f);
  }
  for (const Link& l : {Link{1, 5, 0.72f}, Link{2, 6, 0.72f}, Link{3, 7, 0.72f}, Link{1, 6, 0.72f}})
    relator.set(l.a, l.b, l.s);
  vfr_SowGrowParams params;
  EXPECT_EQ(vec(vfr_sowGrowCreate(params, cues, allOf(8), relator, 0.7f, 0)),
            (std::vector<int32>{0, 0, 0, 0, 1, 1, 1, 1}));
  // Four links against size 4 x 0.5: fused, and the labels close up.
  params.fuseThrE = 0.5f;
  EXPECT_EQ(vec(vfr_sowGrowCreate(params, cues, allOf(8), relator, 0.7f, 0)),
            (std::vector<int32>(8, 0)));
  // Just below 1 the same counts still fuse.
  params.fuseThrE = 0.99f;
  EXPECT_EQ(vec(vfr_sowGrowCreate(params, cues, allOf(8), relator, 0.7f, 0)),
            (std::vector<int32>(8, 0)));
}

// The call's own threshold replaces sim thr; a batch picks cues out of the
// collection by index.
TEST(VfrSowGrowTest, ThresholdAndBatchSelection) {
  TableCues cues(4);
  TableRelator relator(4);
  relator.set(1, 3, 0.6f);
  vfr_SowGrowParams params;
  EXPECT_EQ(vec(vfr_sowGrowCreate(params, cues, intArr({1, 3}), relator, -1.0f, 0)),
            (std::vector<int32>{-1, -1}));
  EXPECT_EQ(vec(vfr_sowGrowCreate(params, cues, intArr({3, 1}), relator, 0.5f, 0)),
            (std::vector<int32>{0, 0}));
  EXPECT_EQ(vfr_sowGrowCreate(params, cues, ebs_IntArr(), relator, -1.0f, 0).size(), 0);
  EXPECT_THROW(vfr_sowGrowCreate(params, cues, intArr({0, 4}), relator, -1.0f, 0), ert_Error);
}

TEST(VfrSowGrowTest, AssignFlowGrowsOnlyExistingClusters) {
  TableCues cues(6);
  TableRelator relator(6);
  relator.set(0, 1, 0.99f);  // both assigned: never linked, never moved
  relator.set(1, 2, 0.8f);   // 2 joins 1's cluster
  relator.set(2, 3, 0.9f);   // 3 joins through 2
  relator.set(0, 3, 0.75f);  // weaker than the path through 2
  relator.set(4, 5, 0.95f);  // two unassigned cues alone: stay -1
  ebs_IntArr ids = intArr({5, 7, -1, -1, -1, -1});
  vfr_sowGrowAssign(vfr_SowGrowParams(), cues, allOf(6), relator, ids, -1.0f);
  EXPECT_EQ(vec(ids), (std::vector<int32>{5, 7, 7, 7, -1, -1}));

  // Only the batch's entries are written.
  ids = intArr({5, 7, -1, -1, -1, -1});
  vfr_sowGrowAssign(vfr_SowGrowParams(), cues, intArr({0, 3}), relator, ids, -1.0f);
  EXPECT_EQ(vec(ids), (std::vector<int32>{5, 7, -1, 5, -1, -1}));
}

}  // namespace
