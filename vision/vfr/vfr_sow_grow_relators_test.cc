// The withdrawn clustering relators: their records, the refusal to load,
// and their clustering and comparisons.

#include "vision/vfr/vfr_sow_grow_relators.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/evc/evc_library.h"
#include "vision/vfr/vfr_cluster_relators.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfr/vfr_sow_grow_clusterer.h"
#include "vision/vfr/vfr_table_relator_test.h"
#include "vision/vfr/vfr_test_cues.h"

namespace {

using namespace vfr_testing;

// GoogleTest runs SetUpTestSuite once before the first test of the suite, so the tests share one
// initialisation of the two libraries.
class VfrSowGrowRelatorsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vfr_init();
    evc_init();
  }
};

// Copies the bits rather than converting the value, so 1.0f becomes 0x3F800000 and not 1. memcpy
// does this without breaking the aliasing rules.
std::string leFloat(float valueA) {
  uint32 bits;
  std::memcpy(&bits, &valueA, 4);
  return le32(bits);
}

// The reference points into arrA and is valid only as long as the array keeps the element. An
// element that is not a cue makes the cast throw.
const evc_Cue& cueOf(const ebs_ObjectArr& arrA, int32 indexA) {
  return dynamic_cast<const evc_Cue&>(arrA.elementObject(indexA));
}

// Any negative id counts as unassigned; -1 is the value the expected results use for cues left
// alone.
ebs_IntArr unassigned(int32 nA) {
  ebs_IntArr ids;
  ids.size(nA);
  ids.fill(-1);
  return ids;
}

// Both classes load from no record, text or binary, whether read directly
// or through a holder, and read nothing before they refuse.
TEST_F(VfrSowGrowRelatorsTest, ReadingAlwaysFailsWithoutConsumingInput) {
  // One withdrawn class: an instance, the signature its error must start with, and the module
  // version its error must name.
  struct Withdrawn {
    ebs_ObjectPtr object;
    const char* signature;
    const char* oldModule;
  };
  const std::vector<Withdrawn> classes = {
      {vfr_testOwned(vfr_create(0x401032)),
       "esm_InStream& vfr_AdvancedSowGrowRelator::read( esm_InStream& inA )", "RELstd_101"},
      {vfr_testOwned(vfr_create(0x401031)),
       "esm_InStream& vfr_SowGrowClusterRelator::read( esm_InStream& inA )", "RELstd_100"},
  };
  for (const Withdrawn& c : classes) {
    SCOPED_TRACE(c.signature);
    ASSERT_NE(c.object.get(), nullptr);
    for (const esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
      // The record comes from the object's own write, so the refusal cannot be due to malformed
      // input.
      const std::string record = ebs_record(type, *c.object);
      esm_InMemStream in(record.data(), static_cast<int64>(record.size()), type);
      const std::string text = ebs_errorText([&] { c.object->read(in); });
      // Position 0 after the failure shows that not even the class name was taken from the stream.
      EXPECT_EQ(in.tellg(), 0);
      // A find result of 0 demands that the text starts with the signature; the checks below
      // accept their words at any place.
      EXPECT_EQ(text.find(std::string("ert_Error ") + c.signature + ":\n"), 0u) << text;
      EXPECT_NE(text.find(std::string(c.object->classId().name) + " is deprecated"),
                std::string::npos);
      EXPECT_NE(text.find(c.oldModule), std::string::npos);
      EXPECT_NE(text.find("RELstd_102"), std::string::npos);

      // The holder has no object of its own to begin with, so this goes through the loading of an
      // object by its class and must end in the same refusal.
      ebs_ObjectRef holder;
      esm_InMemStream holderIn(record.data(), static_cast<int64>(record.size()), type);
      EXPECT_NE(ebs_errorText([&] { holder.read(holderIn); }).find("deprecated"),
                std::string::npos);
    }
  }
}

TEST_F(VfrSowGrowRelatorsTest, DefaultRecordsAsWritten) {
  // Fixes the key texts, their padding and the shortest form of the floats: 0.7f appears as 0.7
  // and 1.0f as 1.
  EXPECT_EQ(ebs_record(esm_IO_ASCII, vfr_AdvancedSowGrowRelator()),
            "vfr_AdvancedSowGrowRelator 1.00\n"
            "sim thr =                    0.7\n"
            "max sim thr =                0.98\n"
            "fuse thr =                   1\n"
            "create clusters pairs cap =  25000000\n"
            "assign clusters pairs cap =  25000000\n"
            "compare clusters pairs cap = 10000\n"
            "compare clusters norm =      vfr_SIM_NORM_RMS\n"
            "compare to cluster norm =    vfr_SIM_NORM_MAX\n");
  // The binary form has no keys, so the order alone identifies the fields. The norms appear as
  // numbers at the end: 2 for vfr_SIM_NORM_RMS, then 0 for vfr_SIM_NORM_MAX.
  EXPECT_EQ(ebs_record(esm_IO_BINARY, vfr_AdvancedSowGrowRelator()),
            binaryClassId(0x401032) + le32(100) + leFloat(0.7f) + leFloat(0.98f) + leFloat(1.0f) +
                le32(25000000) + le32(25000000) + le32(10000) + le32(2) + le32(0));
  EXPECT_EQ(ebs_record(esm_IO_ASCII, vfr_SowGrowClusterRelator()),
            "vfr_SowGrowClusterRelator 1.00\n"
            "min sow sim thr = 0.7\n"
            "max sow sim thr = 0.98\n"
            "grow sim thr =    0.7\n");
  EXPECT_EQ(ebs_record(esm_IO_BINARY, vfr_SowGrowClusterRelator()),
            binaryClassId(0x401031) + le32(100) + leFloat(0.7f) + leFloat(0.98f) + leFloat(0.7f));
}

TEST_F(VfrSowGrowRelatorsTest, AssignmentCopiesEveryFieldAndRefusesOtherClasses) {
  vfr_AdvancedSowGrowRelator advanced;
  // Every field gets a value other than its default. One that operator= forgot would stay at the
  // default in the copy and make the two records differ.
  advanced.paramsE = {0.6f, 0.95f, 0.5f};
  advanced.createClustersPairsCapE = 100;
  advanced.assignClustersPairsCapE = -1;
  advanced.compareClustersPairsCapE = 7;
  advanced.compareClustersNormE = vfr_SIM_NORM_AVG;
  advanced.compareToClusterNormE = vfr_SIM_NORM_RMS;
  vfr_AdvancedSowGrowRelator advancedCopy;
  // The cast selects the assignment from ebs_Object, which has to find out the class at run time;
  // without it the typed overload would be called.
  advancedCopy = static_cast<const ebs_Object&>(advanced);
  EXPECT_EQ(ebs_record(esm_IO_BINARY, advancedCopy), ebs_record(esm_IO_BINARY, advanced));

  vfr_SowGrowClusterRelator relator;
  relator.minSowSimThrE = 0.5f;
  relator.maxSowSimThrE = 0.9f;
  relator.growSimThrE = 0.4f;
  vfr_SowGrowClusterRelator relatorCopy;
  relatorCopy = static_cast<const ebs_Object&>(relator);
  EXPECT_EQ(ebs_record(esm_IO_BINARY, relatorCopy), ebs_record(esm_IO_BINARY, relator));

  // Sharing the base evc_Relator is not enough for an assignment, in either direction.
  EXPECT_EQ(ebs_errorText([&] { relatorCopy = static_cast<const ebs_Object&>(advanced); }),
            "ert_Error ebs_Object& vfr_SowGrowClusterRelator::operator=( const ebs_Object& "
            "objectA ) : cannot convert class 'vfr_AdvancedSowGrowRelator&' into "
            "'vfr_SowGrowClusterRelator&'");
  EXPECT_EQ(ebs_errorText([&] { advancedCopy = static_cast<const ebs_Object&>(relator); }),
            "ert_Error ebs_Object& vfr_AdvancedSowGrowRelator::operator=( const ebs_Object& "
            "objectA ) : cannot convert class 'vfr_SowGrowClusterRelator&' into "
            "'vfr_AdvancedSowGrowRelator&'");
}

// The advanced relator clusters exactly as the sow-grow clusterer with the
// same settings.
TEST_F(VfrSowGrowRelatorsTest, AdvancedRelatorClustersAsTheSowGrowClusterer) {
  // Each seed gives another random table. Seeds 3, 6, 9 and 12 use a fuse threshold of 0.5, the
  // others 1.
  for (uint32 seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    const int32 n = 30;
    RandomTable table(seed, n);
    TableCues cues(n);
    vfr_SowGrowClusterer clusterer;
    vfr_AdvancedSowGrowRelator advanced;
    clusterer.paramsE = advanced.paramsE = {0.65f, 0.97f, seed % 3 == 0 ? 0.5f : 1.0f};
    // The 29 unassigned cues form 29 * 28 / 2 = 406 pairs, more than the cap, so the comparison
    // covers clustering in batches too.
    clusterer.createClustersPairsCapE = advanced.createClustersPairsCapE = 150;
    clusterer.assignClustersPairsCapE = advanced.assignClustersPairsCapE = 200;
    ebs_IntArr expected = unassigned(n);
    ebs_IntArr ids = unassigned(n);
    // One cue starts with id 2, so new ids have to follow it instead of starting at 0.
    expected[3] = ids[3] = 2;
    EXPECT_EQ(advanced.createClusters(cues, table.relator, ids, -1.0f, 4),
              clusterer.createClusters(cues, table.relator, expected, -1.0f, 4));
    EXPECT_EQ(vec(ids), vec(expected));
    // Takes the ids of cues 0, 3, ..., 27 away again, ten in all and the preset one among them, to
    // give assignClusters work. Both arrays must change alike or the comparison below means
    // nothing.
    for (int32 i = 0; i < n; i += 3) expected[i] = ids[i] = -1;
    EXPECT_EQ(advanced.assignClusters(cues, table.relator, ids, -1.0f),
              clusterer.assignClusters(cues, table.relator, expected, -1.0f));
    EXPECT_EQ(vec(ids), vec(expected));
  }
}

// The advanced relator's comparisons are the standard relator's, with the
// cues' own similarities in place of a relator's.
TEST_F(VfrSowGrowRelatorsTest, AdvancedRelatorComparesWithTheCuesOwnSimilarity) {
  // Ranges from -0.5 to 1.0 and depends on the order of its arguments: (1, 2) gives 59 / 64 - 0.5
  // = 0.421875, (2, 1) gives 85 / 64 - 0.5 = 0.828125. Swapped cues would therefore show up in the
  // results. Steps of 1/64 are exact in a float, so the inputs carry no rounding error.
  const vfr_TestSimTable own = [](int i, int j) {
    return static_cast<float>((i * 37 + j * 11) % 97) / 64.0f - 0.5f;
  };
  // Builds sizeA cues numbered from firstA. They are given the address of own, which therefore has
  // to outlive them. The three ranges used below do not overlap.
  const auto cluster = [&](int firstA, int sizeA) {
    ebs_ObjectArr result;
    for (int i = 0; i < sizeA; ++i) result.push() = vfr_TestCue(firstA + i, &own);
    return result;
  };
  const vfr_TestRelator byTable(own);
  const ebs_ObjectArr empty;
  const ebs_ObjectArr c1 = cluster(0, 100);
  const ebs_ObjectArr c2 = cluster(500, 100);
  const ebs_ObjectArr small = cluster(1000, 7);
  for (const vfr_SimNorm norm : {vfr_SIM_NORM_MAX, vfr_SIM_NORM_AVG, vfr_SIM_NORM_RMS}) {
    SCOPED_TRACE(norm);
    vfr_AdvancedSowGrowRelator advanced;
    advanced.compareClustersNormE = advanced.compareToClusterNormE = norm;
    vfr_StdClusterRelator standard;
    standard.compareClustersNormE = standard.compareToClusterNormE = norm;
    // 100 x 100 pairs are sampled, 7 x 100 are not.
    EXPECT_EQ(advanced.compareClusters(c1, c2), standard.compareClusters(byTable, c1, c2));
    EXPECT_EQ(advanced.compareClusters(small, c2), standard.compareClusters(byTable, small, c2));
    EXPECT_EQ(advanced.compareToCluster(cueOf(c1, 3), c2),
              standard.compareToCluster(byTable, cueOf(c1, 3), c2));
    // An empty side yields 0 under each of the three norms.
    EXPECT_EQ(advanced.compareClusters(c1, empty), 0.0f);
    EXPECT_EQ(advanced.compareToCluster(cueOf(c1, 0), empty), 0.0f);
  }
  // Shows that the standard relator really asked the table, so the equalities above compare
  // computed values.
  EXPECT_GT(byTable.callsE, 0);

  // One cue against a cluster of one with the maximum: the pair's own
  // similarity, or 0 when it is negative.
  const vfr_TestSimTable pair = [](int i, int) { return i == 0 ? 0.625f : -0.25f; };
  // A fresh relator, since its default vfr_SIM_NORM_MAX is wanted here; the loop set the norms on
  // objects of its own.
  vfr_AdvancedSowGrowRelator advanced;
  ebs_ObjectArr one;
  one.push() = vfr_TestCue(9, &pair);
  EXPECT_EQ(advanced.compareToCluster(vfr_TestCue(0, &pair), one), 0.625f);
  EXPECT_EQ(advanced.compareToCluster(vfr_TestCue(1, &pair), one), 0.0f);
}

// links lists the similar pairs, and idsIn and idsOut hold one id for each of the n cues. A
// maxSize below 1 means no splitting; created is the expected return value.
struct MatrixCase {
  const char* name;
  int32 n;
  std::vector<Link> links;
  std::vector<int32> idsIn;
  int32 maxSize;
  int32 created;
  std::vector<int32> idsOut;
};

TEST_F(VfrSowGrowRelatorsTest, ClusterRelatorCreatesClusters) {
  // Two results follow from the sowing scores. After the existing ids, cues 6, 7 and 8 each score
  // 0.25 + 0.25 = 0.5 against 0.2 for cues 4 and 5, so the trio seeds first and gets id 4. With
  // the single link at 0.7, equal to the threshold, each score is 0 and no seed is planted.
  const std::vector<MatrixCase> cases = {
      {"nothing unassigned", 2, {{0, 1, 0.9f}}, {0, 1}, -1, 0, {0, 1}},
      // Both score 0.2 and the first seeds; the second, withheld from
      // seeding as its neighbour, joins by growth.
      {"pair", 2, {{0, 1, 0.9f}}, {-1, -1}, -1, 1, {0, 0}},
      // Seed 0 and seed 4 (4-5 at 0.8); cue 5 joins seed 0's cluster
      // through cue 1 (0.95), so seed 4 keeps nobody and stays unassigned.
      {"lone seed dropped",
       6,
       {{0, 1, 0.9f}, {0, 2, 0.9f}, {0, 3, 0.9f}, {4, 5, 0.8f}, {1, 5, 0.95f}},
       {-1, -1, -1, -1, -1, -1},
       -1,
       1,
       {0, 0, 0, 0, -1, 0}},
      // Growth takes the open cues in the order 1, 4, 3, 2; the five
      // members are dealt out 0, 1, 2, 0, 1 in that order (seed first),
      // and the pair seeded second comes after the parts.
      {"split",
       7,
       {{0, 1, 0.9f}, {0, 2, 0.9f}, {0, 3, 0.9f}, {0, 4, 0.9f}, {5, 6, 0.9f}},
       {-1, -1, -1, -1, -1, -1, -1},
       2,
       4,
       {0, 1, 1, 0, 2, 3, 3}},
      // Existing ids 0..3: new clusters from 4 on, the denser seed first.
      {"after existing ids",
       9,
       {{4, 5, 0.9f}, {6, 7, 0.95f}, {6, 8, 0.95f}, {7, 8, 0.95f}},
       {0, 1, 2, 3, -1, -1, -1, -1, -1},
       -1,
       2,
       {0, 1, 2, 3, 5, 5, 4, 4, 4}},
      {"no link", 3, {{0, 1, 0.7f}}, {-1, -1, -1}, -1, 0, {-1, -1, -1}},
  };
  for (const MatrixCase& c : cases) {
    SCOPED_TRACE(c.name);
    TableCues cues(c.n);
    TableRelator relator(c.n);
    for (const Link& l : c.links) relator.set(l.a, l.b, l.s);
    ebs_IntArr ids = intArr({});
    ids.size(c.n);
    for (int32 i = 0; i < c.n; ++i) ids[i] = c.idsIn[i];
    vfr_SowGrowClusterRelator clusterRelator;
    // The negative threshold leaves the relator's defaults in force, 0.7 for sowing and for
    // growth.
    EXPECT_EQ(clusterRelator.createClusters(cues, relator, ids, -1.0f, c.maxSize), c.created);
    EXPECT_EQ(vec(ids), c.idsOut);
  }
}

TEST_F(VfrSowGrowRelatorsTest, ClusterRelatorThresholds) {
  TableCues cues(3);
  TableRelator relator(3);
  relator.set(0, 1, 0.6f);
  vfr_SowGrowClusterRelator clusterRelator;
  ebs_IntArr ids = unassigned(3);
  // Below both default thresholds; the call's own threshold replaces them.
  EXPECT_EQ(clusterRelator.createClusters(cues, relator, ids, -1.0f, -1), 0);
  // With 0.5 the link of 0.6 scores 0.1, enough for a seed, and also passes as a growth link. The
  // failed call before it left ids at -1, so the array can be used again.
  EXPECT_EQ(clusterRelator.createClusters(cues, relator, ids, 0.5f, -1), 1);
  EXPECT_EQ(vec(ids), (std::vector<int32>{0, 0, -1}));

  // Assignment accepts a similarity equal to the threshold; the best pair
  // goes first, and a cue that received an id passes it on.
  relator.set(0, 2, 0.75f);
  // Cue 2 is now similar to both assigned cues, and the closer cue 1 decides: it gets id 7, not 4.
  relator.set(1, 2, 0.8f);
  ids = intArr({4, 7, -1});
  EXPECT_EQ(clusterRelator.assignClusters(cues, relator, ids, 0.8f), 1);
  EXPECT_EQ(vec(ids), (std::vector<int32>{4, 7, 7}));
  ids = intArr({4, 7, -1});
  // Slightly above the best similarity of 0.8, so the call returns 0 and the ids stay as they
  // were.
  EXPECT_EQ(clusterRelator.assignClusters(cues, relator, ids, 0.81f), 0);
  EXPECT_EQ(vec(ids), (std::vector<int32>{4, 7, -1}));

  TableCues chain(4);
  TableRelator chainRelator(4);
  // Only cue 1 has an id. Cue 2 joins it at 0.9, cue 3 follows through cue 2 at 0.85, and cue 0
  // comes last at 0.75, all above the default of 0.7.
  chainRelator.set(0, 1, 0.75f);
  chainRelator.set(1, 2, 0.9f);
  chainRelator.set(2, 3, 0.85f);
  ids = intArr({-1, 3, -1, -1});
  EXPECT_EQ(clusterRelator.assignClusters(chain, chainRelator, ids, -1.0f), 3);
  EXPECT_EQ(vec(ids), (std::vector<int32>{3, 3, 3, 3}));
  // Without an assigned cue there is no id to hand on, however similar the cues are.
  ids = unassigned(4);
  EXPECT_EQ(clusterRelator.assignClusters(chain, chainRelator, ids, -1.0f), 0);
}

}  // namespace
