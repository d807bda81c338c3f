// Exhaustive gallery search against an independently computed ranking, its
// edge cases and copies; the settings and refusals of the cluster searcher.

#include "vision/vcs/vcs_searchers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/evc/evc_library.h"
#include "vision/vcs/vcs_library.h"

namespace {

// Wraps a newly made object: the count it starts with is given back before the pointer takes its
// own, so the pointer ends up as the sole owner.
ebs_ObjectPtr owned(ebs_Object* objectA) {
  objectA->unref();
  return ebs_ObjectPtr(objectA);
}

// A cue that is nothing but a number, which TableRelator uses as its index into the table.
class IdCue : public evc_Cue {
 public:
  explicit IdCue(int32 idA) : idE(idA) {}
  int32 idE;
};

// A gallery of nA cues numbered by position. The searcher keeps pointers into cuesE, so a
// collection has to outlive the searches made on it and must not grow after assign.
class IdCues : public ebs_ObjectCollection {
 public:
  explicit IdCues(int32 nA) {
    for (int32 i = 0; i < nA; ++i) cuesE.emplace_back(i);
  }
  const ebs_Object& elementObject(int32 indexA) const override { return cuesE.at(indexA); }
  ebs_Object& elementObject(int32 indexA) override { return cuesE.at(indexA); }
  int32 size() const override { return static_cast<int32>(cuesE.size()); }
  // A write is dropped, so cue i keeps number i, which the table lookup relies on.
  void setElement(int32, const ebs_Object&) override {}

 protected:
  bool holds(int32) const override { return true; }

 private:
  std::vector<IdCue> cuesE;
};

// The probe's similarity to gallery cue i is the table's entry i; the
// table and the call count are shared with the searcher's clone.
struct Table {
  std::vector<float> sims;
  long calls = 0;
};

class TableRelator : public evc_Relator {
 public:
  explicit TableRelator(std::shared_ptr<Table> tableA) : tableE(std::move(tableA)) {}
  ebs_ObjectPtr clone() const override { return owned(new TableRelator(tableE)); }
  using evc_Relator::sim;
  float sim(const evc_Cue&, const evc_Cue& cue2A) const override {
    // The count can change in a const method because only the shared pointer is const here, not
    // the table it points to.
    ++tableE->calls;
    // Only the second cue is looked up. The helper below probes with number -1, so exchanged
    // arguments would throw in at() instead of reading a wrong entry.
    return tableE->sims.at(static_cast<size_t>(dynamic_cast<const IdCue&>(cue2A).idE));
  }
  std::shared_ptr<Table> tableE;
};

struct Result {
  std::vector<int32> idx;
  std::vector<float> sim;
};

// Runs one search and checks that both output arrays were sized to exactly the returned count
// before copying them into plain vectors.
Result search(const vcs_Exhaustive& searcherA, int32 sizeA) {
  ebs_IntArr idx;
  ebs_FloatArr sim;
  const int32 n = searcherA.search(IdCue(-1), sizeA, idx, sim);
  EXPECT_EQ(idx.size(), n);
  EXPECT_EQ(sim.size(), n);
  Result r;
  for (int32 i = 0; i < n; ++i) {
    r.idx.push_back(idx[i]);
    r.sim.push_back(sim[i]);
  }
  return r;
}

// The ranking computed on its own: the positions with a number as
// similarity, sorted by descending similarity, then ascending position; the
// first k, and the slots no number reached left at (0, lowest).
Result model(const std::vector<float>& simsA, int32 kA) {
  std::vector<int32> order;
  // Not-a-numbers are left out before sorting, since they would break the strict ordering
  // std::sort requires.
  for (int32 i = 0; i < static_cast<int32>(simsA.size()); ++i)
    if (!std::isnan(simsA[i])) order.push_back(i);
  std::sort(order.begin(), order.end(), [&](int32 a, int32 b) {
    // Negating the similarity gives descending order while the position stays ascending: 0.5, 0.9,
    // 0.5 yields the pairs (-0.5, 0), (-0.9, 1), (-0.5, 2) and so the order 1, 0, 2.
    return std::make_pair(-simsA[a], a) < std::make_pair(-simsA[b], b);
  });
  // The limit is the whole gallery, not-a-numbers included: for (nan, 0.25) and kA = 2 the result
  // is position 1 with 0.25, then an unfilled slot.
  const int32 k = std::min<int32>(kA, static_cast<int32>(simsA.size()));
  Result r;
  for (int32 i = 0; i < k; ++i) {
    const bool filled = i < static_cast<int32>(order.size());
    r.idx.push_back(filled ? order[i] : 0);
    r.sim.push_back(filled ? simsA[order[i]] : std::numeric_limits<float>::lowest());
  }
  return r;
}

class VcsSearchersTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so evc and vcs are registered by the time
  // objects are cloned and records are read.
  static void SetUpTestSuite() { vcs_init(); }
};

TEST_F(VcsSearchersTest, ExhaustiveMatchesTheIndependentRanking) {
  // The fixed seed makes a failing round repeatable with the same standard library.
  std::mt19937 random(61);
  // Few distinct values so that ties are common, and some not-a-numbers.
  std::uniform_int_distribution<int> level(0, 6);
  std::uniform_int_distribution<int32> galleryLen(1, 40);
  for (int round = 0; round < 200; ++round) {
    const int32 n = galleryLen(random);
    auto table = std::make_shared<Table>();
    for (int32 i = 0; i < n; ++i) {
      const int v = level(random);
      // Levels 0 to 5 become -0.5 to 0.75 in steps of 0.25, all exact in a float, so the results
      // can be compared with EXPECT_EQ. Negative values also show that a free slot is not mistaken
      // for a similarity of 0.
      table->sims.push_back(v == 6 ? std::nanf("") : static_cast<float>(v) * 0.25f - 0.5f);
    }
    IdCues gallery(n);
    vcs_Exhaustive searcher;
    searcher.assign(gallery, TableRelator(table));
    // The sizes lie below, at and above the gallery size; for n = 1 they are all cut to 1.
    for (const int32 k : {1, 2, 3, 7, n, n + 5}) {
      SCOPED_TRACE(testing::Message() << "round " << round << " n " << n << " k " << k);
      const Result expected = model(table->sims, k);
      const Result got = search(searcher, k);
      EXPECT_EQ(got.idx, expected.idx);
      // Exact vector comparison works because no not-a-number can reach either result.
      EXPECT_EQ(got.sim, expected.sim);
    }
  }
}

TEST_F(VcsSearchersTest, ExhaustiveEdgeCases) {
  auto table = std::make_shared<Table>();
  table->sims = {0.5f, 0.9f, 0.5f};
  IdCues gallery(3);
  vcs_Exhaustive searcher;
  searcher.assign(gallery, TableRelator(table));

  // An equal similarity does not enter a full list.
  Result r = search(searcher, 2);
  // Position 1 moves ahead of 0, and position 2 then finds the list full with an equal 0.5 at its
  // end.
  EXPECT_EQ(r.idx, (std::vector<int32>{1, 0}));
  EXPECT_EQ(r.sim, (std::vector<float>{0.9f, 0.5f}));

  // More than the gallery: all of it, best first.
  r = search(searcher, 10);
  // Positions 0 and 2 tie at 0.5, so the lower one comes first.
  EXPECT_EQ(r.idx, (std::vector<int32>{1, 0, 2}));

  // Size 0 asks the relator nothing.
  table->calls = 0;
  r = search(searcher, 0);
  EXPECT_TRUE(r.idx.empty());
  EXPECT_EQ(table->calls, 0);

  // A negative size is taken as 0.
  table->calls = 0;
  EXPECT_TRUE(search(searcher, -4).idx.empty());
  EXPECT_EQ(table->calls, 0);

  // An empty gallery.
  IdCues none(0);
  // A second assign replaces the relator and the gallery of three; the searcher counts as
  // assigned, so the search returns nothing instead of throwing.
  searcher.assign(none, TableRelator(table));
  EXPECT_TRUE(search(searcher, 3).idx.empty());
}

TEST_F(VcsSearchersTest, ExhaustiveCopiesAreUnassigned) {
  auto table = std::make_shared<Table>();
  table->sims = {0.1f};
  IdCues gallery(1);
  vcs_Exhaustive searcher;
  ebs_IntArr idx;
  ebs_FloatArr sim;
  const std::string missing = "Relator missing. Call function 'assign' first.";
  EXPECT_NE(ebs_errorText([&] { searcher.search(IdCue(0), 1, idx, sim); }).find(missing),
            std::string::npos);
  searcher.assign(gallery, TableRelator(table));
  EXPECT_EQ(searcher.search(IdCue(0), 1, idx, sim), 1);

  vcs_Exhaustive assigned;
  // The cast selects the assignment from a general ebs_Object, a different overload from the one
  // taking a vcs_Exhaustive.
  assigned = static_cast<const ebs_Object&>(searcher);
  const vcs_Exhaustive constructed(searcher);
  const ebs_ObjectPtr cloned = searcher.clone();
  // Assigned, constructed and cloned copies all have to report the missing relator, although their
  // source has one.
  for (const evc_Searcher* copy :
       {static_cast<const evc_Searcher*>(&assigned), static_cast<const evc_Searcher*>(&constructed),
        dynamic_cast<const evc_Searcher*>(cloned.get())}) {
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(ebs_errorText([&] { copy->search(IdCue(0), 1, idx, sim); }).find(missing),
              std::string::npos);
  }
  ebs_expectRecordRoundTrip(searcher);
  // The general assignment accepts the other searcher at compile time and has to refuse it at run
  // time.
  EXPECT_NE(ebs_errorText([&] {
              assigned = vcs_RandomFlatCluster();
            }).find("vcs_Exhaustive::operator=( const ebs_Object& objectA ) : cannot convert"),
            std::string::npos);
}

TEST_F(VcsSearchersTest, RandomFlatClusterKeepsItsSettingsAndRefuses) {
  vcs_RandomFlatCluster settings;
  // This seed exceeds the int32 maximum of 2147483647, so it survives only if it is written and
  // read as unsigned. The negative cluster count shows that the record does not restrict the
  // value.
  settings.randomSeedE = 4000000000u;
  settings.clustersE = -7;
  settings.searchDensityE = 0.375f;
  ebs_expectRecordRoundTrip(settings);
  // The text is cut at the first label, so the header with class and version does not take part in
  // the comparison.
  EXPECT_EQ(ebs_record(esm_IO_ASCII, settings)
                .substr(ebs_record(esm_IO_ASCII, settings).find("random seed")),
            "random seed =    4000000000\nclusters =       -7\nsearch density = 0.375\n");

  vcs_RandomFlatCluster searcher;
  ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, settings), searcher);
  EXPECT_EQ(searcher.randomSeedE, 4000000000u);
  EXPECT_EQ(searcher.clustersE, -7);
  EXPECT_FLOAT_EQ(searcher.searchDensityE, 0.375f);
  const vcs_RandomFlatCluster copy(searcher);
  EXPECT_EQ(copy.clustersE, -7);

  auto table = std::make_shared<Table>();
  // Empty arguments are enough, since each of the refusing methods throws before it looks at them.
  IdCues gallery(0);
  ebs_IntArr idx;
  ebs_FloatArr sim;
  float progress = 0;
  esm_OutMemStream out(esm_IO_BINARY);
  esm_InMemStream in("", 0, esm_IO_BINARY);
  const std::string threads =
      ":\nThis function uses the Threads library.\nPlease make sure vxt_SDK_DISABLE_THREADS is "
      "not defined";
  const std::pair<std::string, std::function<void()>> refusals[] = {
      {"void vcs_RandomFlatCluster::assign( const ebs_ObjectCollection& cueArrA, const "
       "evc_Relator& relatorA )" +
           threads,
       [&] { searcher.assign(gallery, TableRelator(table)); }},
      {"int32 vcs_RandomFlatCluster::clusterStep()" + threads,
       [&] { searcher.clusterStep(&progress); }},
      {"void vcs_RandomFlatCluster::saveClusterData( esm_OutStream& outA ) const" + threads,
       [&] { searcher.saveClusterData(out); }},
      {"void vcs_RandomFlatCluster::loadClusterData( esm_InStream& inA )" + threads,
       [&] { searcher.loadClusterData(in); }},
      {"int32 vcs_RandomFlatCluster::search( const evc_Cue& probeA, int32 sizeA, ebs_IntArr& "
       "idxArrA, ebs_FloatArr& simArrA ) const:\nrelator missing ('assign' was not called)",
       [&] { searcher.search(IdCue(0), 1, idx, sim); }},
  };
  // The whole text is compared, which ties each refusal to the signature of its own method.
  for (const auto& [text, action] : refusals) EXPECT_EQ(ebs_errorText(action), "ert_Error " + text);
}

}  // namespace
