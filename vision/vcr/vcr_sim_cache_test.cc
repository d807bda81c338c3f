// Similarity caches: what is stored (strictly above the threshold, through
// the filters), the byte budget, the square-root partition, merging parts
// in any order against the single run, symmetrizing, the checks that keep
// damaged caches out, and the records.

#include "vision/vcr/vcr_sim_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vcr/vcr_library.h"
#include "vision/vfr/vfr_table_relator_test.h"

namespace {

using vfr_testing::TableCue;
using vfr_testing::TableRelator;

// Expected messages are compared whole, so the prefix that thrown errors carry is added here once
// and the tests spell out the signature and reason.
std::string thrown(const std::string& textA) { return "ert_Error " + textA; }

// A base over n table cues, every cue its own element in order.
struct Fixture {
  // The cues are all appended before an address is taken, because growth of the vector moves its
  // elements and would leave cuePtrE dangling. The base also points at this object's own relator,
  // so a copied fixture would still refer to the first one.
  explicit Fixture(int32 nA) : relator(nA) {
    for (int32 i = 0; i < nA; ++i) cues.emplace_back(i);
    base.relatorPtrE = &relator;
    base.size(nA);
    for (int32 i = 0; i < nA; ++i) {
      base[i] = vcr_CueInfo();
      base[i].cuePtrE = &cues[static_cast<size_t>(i)];
      base[i].sourceIndexE = i;
    }
  }
  std::vector<TableCue> cues;
  TableRelator relator;
  vcr_CueInfoBase base;
};

// One list of (partner index, similarity) per row. Comparing two Rows is exact: the order of
// partners and the float values must both match.
typedef std::vector<std::vector<std::pair<int32, float>>> Rows;

// Indices and similarities lie in two parallel arrays, joined here by position. Rows from
// cachedRowsE on are left out, so a cache cut short by its budget gives a shorter result.
Rows rowsOf(const vcr_SimCache& cacheA) {
  Rows rows;
  for (int32 r = 0; r < cacheA.cachedRowsE; ++r) {
    rows.emplace_back();
    for (int32 p = 0; p < cacheA.indexRowsE[r].size(); ++p)
      rows.back().emplace_back(cacheA.indexRowsE[r][p], cacheA.simRowsE[r][p]);
  }
  return rows;
}

// This cache is walked over rows(), the full element count. A row without a list becomes an empty
// one, so a comparison does not tell the two apart.
Rows rowsOf(const vcr_ClustererCache& cacheA) {
  Rows rows;
  for (int32 r = 0; r < cacheA.rows(); ++r) {
    rows.emplace_back();
    const vcr_IdxSimArr* pairs = cacheA.row(r);
    if (pairs == nullptr) continue;
    for (int32 p = 0; p < pairs->size(); ++p)
      rows.back().emplace_back((*pairs)[p].idxE, (*pairs)[p].simE);
  }
  return rows;
}

class VcrSimCacheTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { vcr_init(); }
};

TEST_F(VcrSimCacheTest, StoresCompleteRowsStrictlyAboveTheThreshold) {
  Fixture f(4);
  f.relator.set(0, 1, 0.5f);  // equal to the threshold: not stored
  f.relator.set(0, 2, 0.8f);
  f.relator.set(1, 3, 0.6f);
  f.relator.set(2, 3, 0.9f);
  vcr_SimCache cache;
  cache.create(f.base, 0.5f);
  EXPECT_EQ(cache.cachedRowsE, 4);
  // Three pairs exceed 0.5 and each is held in both of its rows, which makes six entries. An entry
  // takes 8 bytes, a 4-byte index and a 4-byte float.
  EXPECT_EQ(cache.cachedBytesE, 8 * 6);
  const Rows expected = {{{2, 0.8f}}, {{3, 0.6f}}, {{0, 0.8f}, {3, 0.9f}}, {{1, 0.6f}, {2, 0.9f}}};
  EXPECT_EQ(rowsOf(cache), expected);
  // Each pair is compared once.
  EXPECT_EQ(f.relator.callsE, 6);
}

TEST_F(VcrSimCacheTest, BudgetStopsAfterTheRowThatPassesIt) {
  Fixture f(5);
  f.relator.set(1, 2, 0.9f);
  f.relator.set(1, 4, 0.7f);
  f.relator.set(2, 3, 0.8f);
  vcr_SimCache cache;
  // Zero is a real limit, not "no limit". Row 0 adds 0 bytes, which does not pass it; row 1 adds
  // two entries, 16 bytes, and does.
  cache.maxCacheBytesE = 0;
  cache.create(f.base, 0.5f);
  // Row 0 holds nothing, row 1 the first pairs: it is built, with all its
  // partners, and the scan stops.
  EXPECT_EQ(cache.cachedRowsE, 2);
  EXPECT_EQ(rowsOf(cache), (Rows{{}, {{2, 0.9f}, {4, 0.7f}}}));
  // A negative budget lifts the limit. The same object is filled again, so create must replace the
  // two rows left from the first call.
  cache.maxCacheBytesE = -1;
  cache.create(f.base, 0.5f);
  EXPECT_EQ(cache.cachedRowsE, 5);
  EXPECT_EQ(rowsOf(cache)[2], (std::vector<std::pair<int32, float>>{{1, 0.9f}, {3, 0.8f}}));
}

TEST_F(VcrSimCacheTest, FiltersSkipPairsByClusterIds) {
  // The flags stand in the order both clustered, equal id, unequal id. Element 0 has id 1: the
  // first flag drops partners 1 and 2, which also have ids, the second drops 1, and the third
  // drops 2 and 3, so an id of -1 counts as unequal.
  struct Case {
    vcr_PairFilters filters;
    std::vector<int32> partnersOf0;
  };
  // Element ids: 0 -> 1, 1 -> 1, 2 -> 2, 3 -> -1; all pairs 0.9.
  const std::vector<Case> cases = {
      {{false, false, false}, {1, 2, 3}},
      {{true, false, false}, {3}},
      {{false, true, false}, {2, 3}},
      {{false, false, true}, {1}},
  };
  for (const Case& c : cases) {
    Fixture f(4);
    const int32 ids[] = {1, 1, 2, -1};
    for (int32 i = 0; i < 4; ++i) {
      f.base[i].idE = ids[i];
      for (int32 j = i + 1; j < 4; ++j) f.relator.set(i, j, 0.9f);
    }
    vcr_SimCache cache;
    cache.filtersE = c.filters;
    cache.create(f.base, 0.5f);
    std::vector<int32> partners(cache.indexRowsE[0].arrPtrE,
                                cache.indexRowsE[0].arrPtrE + cache.indexRowsE[0].size());
    EXPECT_EQ(partners, c.partnersOf0);
    // The same filters must act alike in both kinds of cache, so the expected partners are checked
    // a second time on a part that covers all rows.
    vcr_ClustererCache partial;
    partial.filtersE = c.filters;
    partial.createPartialCache(0.5f, f.base, 0, 1);
    std::vector<int32> lower;
    // A part keeps a pair in the row of its higher element, so the partners of element 0 are found
    // by looking for index 0 in rows 1 to 3. An absent index makes find return the size.
    for (int32 r = 1; r < 4; ++r) {
      if (partial.row(r)->find(0) < partial.row(r)->size()) lower.push_back(r);
    }
    EXPECT_EQ(lower, c.partnersOf0);
  }
}

TEST_F(VcrSimCacheTest, PartsCutThePairTriangleBySquareRoots) {
  Fixture f(100);
  // Row r has r lower partners, so the first x rows hold about x * x / 2 pairs, and equal work
  // puts the cuts at n * sqrt(part / parts). For 100 rows and 4 parts that is 0, 50, 70.7 and
  // 86.6, cut down to 0, 50, 70 and 86.
  const std::vector<std::pair<int32, int32>> expected = {{0, 50}, {50, 20}, {70, 16}, {86, 14}};
  for (int32 part = 0; part < 4; ++part) {
    vcr_ClustererCache cache;
    cache.createPartialCache(0.5f, f.base, part, 4);
    EXPECT_EQ(cache.cachedOffsetE, expected[static_cast<size_t>(part)].first);
    EXPECT_EQ(cache.cachedRowsE, expected[static_cast<size_t>(part)].second);
    // rows() tells the size of the whole base, while dataE has entries just for the part's own
    // rows, the first of them standing for row cachedOffsetE.
    EXPECT_EQ(cache.rows(), 100);
    EXPECT_EQ(cache.dataE.size(), cache.cachedRowsE);
  }
  vcr_ClustererCache cache;
  EXPECT_EQ(ebs_errorText([&] { cache.createPartialCache(0.5f, f.base, 4, 4); }),
            thrown("void vcr_ClustererCache::createPartialCache( float thrA, const "
                   "vcr_CueInfoBase& baseA, int64 partIndexA, int64 partsA ):\npartIndexA (4) "
                   ">= partsA (4)\n"));
  // The row count is already set when the part index is refused: the cache was new, and the failed
  // call left it at 100.
  EXPECT_EQ(cache.rows(), 100);
  EXPECT_NE(ebs_errorText([&] { cache.createPartialCache(0.5f, f.base, -1, 4); }), "");
}

// Random similarities; the single run against K parts merged in a random
// order, with one part merged twice.
TEST_F(VcrSimCacheTest, PartsMergedInAnyOrderEqualTheSingleRun) {
  // A fixed seed repeats the same rounds, so a failure can be reproduced with the same standard
  // library.
  std::mt19937 random(7);
  for (int32 round = 0; round < 12; ++round) {
    const int32 n = 1 + static_cast<int32>(random() % 40);
    // There may be more parts than rows, for example 7 parts of 1 row, so parts without rows are
    // merged too.
    const int32 parts = 1 + static_cast<int32>(random() % 7);
    Fixture f(n);
    std::uniform_real_distribution<float> sim(0.0f, 1.0f);
    for (int32 i = 0; i < n; ++i) {
      for (int32 j = i + 1; j < n; ++j) f.relator.set(i, j, sim(random));
    }
    vcr_ClustererCache single;
    single.createPartialCache(0.6f, f.base, 0, 1);
    vcr_ClustererCache whole;
    whole.mergeFrom(single);
    // Merged parts hold each pair once, in its higher row; symmetrize adds the mirrored entry that
    // the later comparisons expect.
    whole.symmetrize();

    std::vector<int32> order(static_cast<size_t>(parts));
    for (int32 p = 0; p < parts; ++p) order[static_cast<size_t>(p)] = p;
    std::shuffle(order.begin(), order.end(), random);
    // The repeated part must neither add its pairs again nor raise cachedValuesE, which is
    // compared below.
    order.push_back(order.front());
    vcr_ClustererCache merged;
    for (int32 p : order) {
      // Built anew in each pass, because mergeFrom empties its source; the repeated part could not
      // be merged from the old object.
      vcr_ClustererCache part;
      part.createPartialCache(0.6f, f.base, p, parts);
      merged.mergeFrom(part);
      EXPECT_EQ(part.rows(), 0);
    }
    EXPECT_TRUE(merged.isComplete()) << n << " rows, " << parts << " parts";
    EXPECT_EQ(merged.cachedRowsE, n);
    merged.symmetrize();
    EXPECT_EQ(rowsOf(merged), rowsOf(whole));
    EXPECT_EQ(merged.cachedValuesE, whole.cachedValuesE);
    // Symmetric rows list every partner in ascending order, as the
    // single-call cache does.
    vcr_SimCache reference;
    reference.create(f.base, 0.6f);
    EXPECT_EQ(rowsOf(merged), rowsOf(reference));
  }
}

TEST_F(VcrSimCacheTest, MergeSymmetrizeAndRawFillRefuseWhatTheyCannotDo) {
  Fixture f(10);
  vcr_ClustererCache target;
  vcr_ClustererCache empty;
  // Merging an empty cache is accepted but neither sizes the target nor starts a merge.
  target.mergeFrom(empty);
  EXPECT_EQ(target.rows(), 0);
  EXPECT_FALSE(target.mergingE);
  vcr_ClustererCache part;
  part.createPartialCache(0.5f, f.base, 0, 2);
  target.mergeFrom(part);
  EXPECT_EQ(ebs_errorText([&] { target.symmetrize(); }),
            thrown("void vcr_ClustererCache::symmetrize():\ncache is incomplete"));
  vcr_ClustererCache other;
  Fixture g(11);
  // The first merge fixed the target at 10 rows, so a part of an 11-element base no longer fits.
  other.createPartialCache(0.5f, g.base, 1, 2);
  EXPECT_EQ(ebs_errorText([&] { target.mergeFrom(other); }),
            thrown("void vcr_ClustererCache::mergeFrom( vcr_ClustererCache& partialCacheA "
                   "):\nRows size mismatch (rowsE = 10, partialCacheA.rows() = 11)\n"));
  part.createPartialCache(0.5f, f.base, 1, 2);
  target.mergeFrom(part);
  target.symmetrize();
  const Rows once = rowsOf(target);
  target.symmetrize();
  EXPECT_EQ(rowsOf(target), once);
  EXPECT_EQ(ebs_errorText([&] { target.createRawCache(0.5f, f.base, 0, 1); }),
            thrown("void vcr_ClustererCache::createRawCache( const vcr_CueInfoBase& baseA, int32 "
                   "rowOffsA, int32 rowsA ):\nsymmetricE == true\n"));
  vcr_ClustererCache raw;
  // Part 1 of 2 over 10 rows starts at 10 * sqrt(0.5) = 7.07, so it holds rows 7 to 9, and a fill
  // of rows 0 and 1 lies before them.
  raw.createPartialCache(0.5f, f.base, 1, 2);
  EXPECT_NE(ebs_errorText([&] {
              raw.createRawCache(0.5f, f.base, 0, 2);
            }).find("row range outside target data range"),
            std::string::npos);
  // Rows 8 to 10 pass the end of both the base and the part; the expected text shows that the base
  // is checked first.
  EXPECT_NE(ebs_errorText([&] {
              raw.createRawCache(0.5f, f.base, 8, 3);
            }).find("row range outside source data range"),
            std::string::npos);
  // A symmetric part must be complete.
  vcr_ClustererCache symmetricPart;
  symmetricPart.createPartialCache(0.5f, f.base, 0, 2);
  symmetricPart.symmetricE = true;
  vcr_ClustererCache fresh;
  EXPECT_NE(ebs_errorText([&] {
              fresh.mergeFrom(symmetricPart);
            }).find("partialCacheA is symmetric but not complete"),
            std::string::npos);
}

// Parts whose fields or rows were damaged on the way: each one is refused
// before it is merged, so nothing indexes outside the rows.
TEST_F(VcrSimCacheTest, DamagedPartsAreRefused) {
  Fixture f(6);
  for (int32 i = 0; i < 6; ++i) {
    // All pairs are linked so that row 5 has entries to damage. Part 1 of 2 holds rows 4 and 5,
    // and row 5 lists partners 0 to 4.
    for (int32 j = i + 1; j < 6; ++j) f.relator.set(i, j, 0.9f);
  }
  struct Case {
    const char* what;
    std::function<void(vcr_ClustererCache&)> damage;
    const char* error;
  };
  // Offset 5 moves the two rows to 5 and 6, so the second is reported; at the largest int32 the
  // first is already out of range. With mergingE set, two data entries no longer match six rows.
  const std::vector<Case> cases = {
      {"index beyond the rows",
       [](vcr_ClustererCache& c) { (*const_cast<vcr_IdxSimArr*>(c.row(5)))[0].idxE = 6; },
       "index 6 in row 5"},
      {"negative index",
       [](vcr_ClustererCache& c) { (*const_cast<vcr_IdxSimArr*>(c.row(5)))[0].idxE = -3; },
       "index -3 in row 5"},
      {"own row",
       [](vcr_ClustererCache& c) { (*const_cast<vcr_IdxSimArr*>(c.row(5)))[1].idxE = 5; },
       "index 5 in row 5"},
      {"offset beyond the rows", [](vcr_ClustererCache& c) { c.cachedOffsetE = 5; },
       "Row index (6) out of range [0, 5]"},
      {"offset at the largest int32",
       [](vcr_ClustererCache& c) { c.cachedOffsetE = std::numeric_limits<int32>::max(); },
       "Row index (2147483647) out of range [0, 5]"},
      {"missing row", [](vcr_ClustererCache& c) { c.dataE[0] = ebs_ObjectRef(); }, "is missing"},
      {"row of another class", [](vcr_ClustererCache& c) { c.dataE[0] = ebs_IntArr(); },
       "is not a pair list (ebs_IntArr)"},
      {"merging with short data", [](vcr_ClustererCache& c) { c.mergingE = true; },
       "data size mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vcr_ClustererCache part;
    part.createPartialCache(0.5f, f.base, 1, 2);
    c.damage(part);
    vcr_ClustererCache target;
    // The streamed call runs just when the expectation fails; it merges again to show the actual
    // text.
    EXPECT_NE(ebs_errorText([&] { target.mergeFrom(part); }).find(c.error), std::string::npos)
        << ebs_errorText([&] { target.mergeFrom(part); });
  }
  // A complete cache of another size is refused for a base.
  vcr_ClustererCache whole;
  vcr_ClustererCache part;
  part.createPartialCache(0.5f, f.base, 0, 1);
  whole.mergeFrom(part);
  EXPECT_NO_THROW(whole.checkRows(6));
  EXPECT_NE(ebs_errorText([&] { whole.checkRows(7); }).find("rows (6) differ"), std::string::npos);
}

TEST_F(VcrSimCacheTest, Records) {
  vcr_SimCache sim;
  sim.maxCacheBytesE = 4096;
  sim.filtersE.skipEqualClusterIdE = true;
  const std::string text = ebs_record(esm_IO_ASCII, sim);
  EXPECT_NE(text.find("1.00\n{\n"
                      "\tmax cache bytes =       4096\n"
                      "\tskip both clustered =   false\n"
                      "\tskip equal cluster id = true\n"
                      "\tskip unequal cluster id = false\n"
                      "}\n"),
            std::string::npos)
      << text;
  ebs_expectRecordRoundTrip(sim);

  Fixture f(5);
  // Part 1 of 2 over 5 rows starts at row 3 (5 * 0.707 = 3.5), so this pair is stored there as
  // partner 1, whichever way round it is set.
  f.relator.set(3, 1, 0.75f);
  vcr_ClustererCache cache;
  cache.filtersE.skipBothClusteredE = true;
  cache.createPartialCache(0.5f, f.base, 1, 2);
  const std::string cacheText = ebs_record(esm_IO_ASCII, cache);
  // The text fixes label padding and field order. The count of cached values is 0 here although
  // the part holds one pair.
  EXPECT_NE(cacheText.find("\tskip both clustered =     true\n"
                           "\tskip equal cluster id =   false\n"
                           "\tskip unequal cluster id = false\n"
                           "\trows =                    5\n"
                           "\tcached offset =           3\n"
                           "\tcached rows =             2\n"
                           "\tcached values =           0\n"
                           "\tmerging =                 false\n"
                           "\tsymmetric =               false\n"
                           "\tdata =                    "),
            std::string::npos)
      << cacheText;
  EXPECT_NE(cacheText.find("size = 1 ( 1, 0.75) "), std::string::npos) << cacheText;
  ebs_expectRecordRoundTrip(cache);
}

}  // namespace
