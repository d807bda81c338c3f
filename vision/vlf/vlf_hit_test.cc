// The hit logger on small point sets: linking, equal weights, pruning and
// the cluster means, a brute-force check of the parent links, the distance
// hook, and the hit and logger records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vision_libraries.h"
#include "vision/vlf/vlf_hit.h"

namespace {

using testing::HasSubstr;

// The test framework calls SetUp before each test, so the library initialisation has to stand
// repeated calls in one process.
class VlfHitTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

vlf_Hit at(float xA, float yA, float weightA) { return vlf_Hit(ets_Float2DVec(xA, yA), weightA); }

// The first two points coincide, but their distance 0 is not below the bound 0, so they stay
// separate. Weights 1, 2 and 3 are added in rising order and numbered in falling order, which
// makes cluster 2 the hit of weight 1.
TEST_F(VlfHitTest, CollectDistanceZeroGivesOneClusterPerHit) {
  vlf_HitLogger logger;
  logger.add(at(0, 0, 1));
  logger.add(at(0, 0, 2));
  logger.add(at(5, 1, 3));
  ASSERT_EQ(logger.cluster(), 3);
  // Clusters are numbered heaviest root first; a single hit is its own mean.
  const vlf_Hit first = logger.avgHit(0);
  EXPECT_EQ(first.vecE.size(), 2);
  EXPECT_FLOAT_EQ(first.vecE[0], 5);
  EXPECT_FLOAT_EQ(first.vecE[1], 1);
  EXPECT_FLOAT_EQ(first.weightE, 3);
  EXPECT_FLOAT_EQ(logger.avgHit(2).weightE, 1);
  for (int32 i = 0; i < 3; ++i) EXPECT_EQ(logger.hit(i).parentIdxE, i);
}

// The bound is 4 and the distance 1. The second hit is inserted ahead of the first, sees no
// strictly heavier hit, and then takes the first as its child. The mean is 1 + (0 - 1) / 2 = 0.5.
TEST_F(VlfHitTest, LaterHitOfEqualWeightBecomesTheParent) {
  vlf_HitLogger logger;
  logger.collectDistanceE = 2;
  logger.add(at(0, 0, 1));
  logger.add(at(1, 0, 1));
  EXPECT_EQ(logger.hit(0).parentIdxE, 1);
  EXPECT_FLOAT_EQ(logger.hit(0).parentDevE, 1);
  EXPECT_EQ(logger.hit(1).parentIdxE, 1);
  ASSERT_EQ(logger.cluster(), 1);
  EXPECT_EQ(logger.clusterMembers(0), (std::vector<int32>{1, 0}));
  const vlf_Hit mean = logger.avgHit(0);
  EXPECT_FLOAT_EQ(mean.vecE[0], 0.5f);
  EXPECT_FLOAT_EQ(mean.weightE, 2);
}

// B is beyond the prune distance of the root and leaves the cluster; C,
// attached to B, still reaches the root and stays.
TEST_F(VlfHitTest, PruningDropsFarMembersButKeepsTheirNearChildren) {
  vlf_HitLogger logger;
  // The bounds are 16 for collecting and 6.25 for pruning. The second hit joins the first at
  // distance 9 and is later pruned; the third is nearer to the second (1) than to the first (4),
  // and its 4 to the root passes.
  logger.collectDistanceE = 4;
  logger.pruneDistanceE = 2.5f;
  logger.add(at(0, 0, 3));
  logger.add(at(3, 0, 2));
  logger.add(at(2, 0, 1));
  EXPECT_EQ(logger.hit(2).parentIdxE, 1);
  ASSERT_EQ(logger.cluster(), 1);
  EXPECT_EQ(logger.hit(1).clusterIdE, -1);
  EXPECT_EQ(logger.hit(2).clusterIdE, 0);
  EXPECT_EQ(logger.hit(2).parentIdxE, 0);
  EXPECT_FLOAT_EQ(logger.hit(2).parentDevE, 4);
  EXPECT_EQ(logger.clusterMembers(0), (std::vector<int32>{0, 2}));
  const vlf_Hit mean = logger.avgHit(0);
  EXPECT_FLOAT_EQ(mean.vecE[0], 0.5f);
  EXPECT_FLOAT_EQ(mean.vecE[1], 0);
  EXPECT_FLOAT_EQ(mean.weightE, 4);
  // The mean is built as a new hit, so its link and cluster fields have their default values and
  // say nothing about the cluster it came from.
  EXPECT_EQ(mean.parentIdxE, 0);
  EXPECT_EQ(mean.clusterIdE, 0);
}

// The weights 0 and -1 sum to -1. The offset (2, 4) times -1 is added to the root at the origin
// without scaling.
TEST_F(VlfHitTest, WeightSumNotAboveZeroLeavesTheSumUnnormalised) {
  vlf_HitLogger logger;
  logger.collectDistanceE = 10;
  logger.add(at(0, 0, 0));
  logger.add(at(2, 4, -1));
  ASSERT_EQ(logger.cluster(), 1);
  const vlf_Hit mean = logger.avgHit(0);
  EXPECT_FLOAT_EQ(mean.vecE[0], -2);
  EXPECT_FLOAT_EQ(mean.vecE[1], -4);
  EXPECT_FLOAT_EQ(mean.weightE, -1);
}

TEST_F(VlfHitTest, MinWeightNewCollectionsAndIndexErrors) {
  vlf_HitLogger logger;
  logger.minWeightE = 1;
  logger.collectDistanceE = 3;
  // Clustering an empty logger finds no clusters, so the following add does not count as the start
  // of a new collection.
  EXPECT_EQ(logger.cluster(), 0);
  logger.add(at(0, 0, 0.5f));
  EXPECT_EQ(logger.hitCount(), 0);
  logger.add(at(0, 0, 2));
  logger.add(at(1, 1, 1));
  ASSERT_EQ(logger.cluster(), 1);
  // The next add starts a new collection.
  logger.add(at(9, 9, 5));
  EXPECT_EQ(logger.hitCount(), 1);
  ASSERT_EQ(logger.cluster(), 1);
  EXPECT_FLOAT_EQ(logger.avgHit(0).vecE[0], 9);
  // One index on either side of the single valid one, 0.
  for (const int32 index : {-1, 1}) {
    EXPECT_THAT(
        ebs_errorText([&] { logger.avgHit(index); }),
        HasSubstr("vlf_Hit vlf_HitLogger::avgHit( int32 clusterIndexA ) const:\nindex out of "
                  "range"));
  }
  // Members of different sizes fail in the vector arithmetic.
  vlf_HitLogger mixed;
  mixed.collectDistanceE = 5;
  // Empty vectors are at distance 0 from the others, and the three-component hit compares over
  // shared components, so linking and clustering succeed and form one tree under the hit of weight
  // 3. The size mismatch surfaces when avgHit() subtracts the root's vector.
  mixed.add(vlf_Hit(ets_FloatVec(), 2));
  mixed.add(at(1, 1, 3));
  mixed.add(vlf_Hit(ets_FloatVec(), 1));
  ets_FloatVec three;
  three.size(3);
  three.fill(0);
  mixed.add(vlf_Hit(three, 1));
  ASSERT_EQ(mixed.cluster(), 1);
  EXPECT_THAT(ebs_errorText([&] { mixed.avgHit(0); }), HasSubstr("sizeE"));
}

// Every hit's parent is its nearest strictly heavier hit within collect
// distance, or itself; clustering then links every hit to the root of its
// tree and the clusters partition the hits.
TEST_F(VlfHitTest, ParentsAreNearestHeavierHitsOnRandomSets) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> coord(0, 20);
  for (int trial = 0; trial < 20; ++trial) {
    vlf_HitLogger logger;
    logger.collectDistanceE = 4;
    // Far fewer than the 40 hits, so the storage has to grow while hits are being linked.
    logger.preAllocE = 2;
    std::vector<vlf_Hit> hits;
    for (int i = 0; i < 40; ++i) {
      // Distinct weights, so that "heavier" is a strict order.
      hits.push_back(at(coord(rng), coord(rng), static_cast<float>((i * 37) % 40)));
      logger.add(hits.back());
    }
    for (size_t i = 0; i < hits.size(); ++i) {
      int32 best = static_cast<int32>(i);
      // The square of the collect distance 4; together with the strict comparison below it mirrors
      // the rule in add().
      float bestD = 16;
      for (size_t j = 0; j < hits.size(); ++j) {
        if (!(hits[j].weightE > hits[i].weightE)) continue;
        const float d = vlf_hitDistance(hits[i], hits[j]);
        if (d < bestD) {
          bestD = d;
          best = static_cast<int32>(j);
        }
      }
      // Has to be checked before cluster(), which overwrites the parent links with root links.
      EXPECT_EQ(logger.hit(static_cast<int32>(i)).parentIdxE, best) << trial << " " << i;
    }
    const int32 clusters = logger.cluster();
    int32 members = 0;
    for (int32 c = 0; c < clusters; ++c) {
      const std::vector<int32>& list = logger.clusterMembers(c);
      members += static_cast<int32>(list.size());
      for (size_t m = 0; m < list.size(); ++m) {
        EXPECT_EQ(logger.hit(list[m]).parentIdxE, list[0]);
        if (m > 0) {
          EXPECT_GE(logger.hit(list[m - 1]).weightE, logger.hit(list[m]).weightE);
        }
      }
    }
    // Holds because pruneDistanceE is left at its negative default; with pruning, some hits would
    // be in no list.
    EXPECT_EQ(members, logger.hitCount());
  }
}

// Returns a square, as a replacement distance must, since the logger compares it with squared
// limits.
float xOnly(const vlf_Hit& aA, const vlf_Hit& bA) {
  const float d = aA.vecE[0] - bA.vecE[0];
  return d * d;
}

TEST_F(VlfHitTest, DistanceHookReplacesTheEuclideanDistance) {
  vlf_HitLogger logger;
  logger.collectDistanceE = 1;
  logger.distance(&xOnly);
  logger.add(at(0, 0, 2));
  // In x alone the distance is 0.25, below the bound 1. With the default distance the y gap of 100
  // dominates, so the same pair stays apart further down.
  logger.add(at(0.5f, 100, 1));
  EXPECT_EQ(logger.hit(1).parentIdxE, 0);
  // Copies keep the hook; a null hook restores the default.
  vlf_HitLogger copy(logger);
  EXPECT_EQ(copy.distance(), &xOnly);
  EXPECT_EQ(copy.hitCount(), 0);
  copy.distance(nullptr);
  copy.add(at(0, 0, 2));
  copy.add(at(0.5f, 100, 1));
  EXPECT_EQ(copy.hit(1).parentIdxE, 1);
}

TEST_F(VlfHitTest, RecordsRoundTripAndReadKeyed) {
  vlf_HitLogger logger;
  logger.collectDistanceE = 2.5f;
  logger.pruneDistanceE = 4;
  logger.minWeightE = -1;
  logger.preAllocE = 7;
  EXPECT_EQ(ebs_record(esm_IO_ASCII, logger),
            "vlf_HitLogger 1.00\n{\n\tcollect distance = 2.5\n\tprune distance =   4\n"
            "\tmin weight =       -1\n\tpre alloc =        7\n}\n");
  const std::string binary = ebs_record(esm_IO_BINARY, logger);
  ASSERT_GE(binary.size(), 16u);
  // The record ends with the four settings in writing order, four bytes each: 2.5, 4 and -1 as
  // float bit patterns, then the integer 7.
  EXPECT_EQ(binary.substr(binary.size() - 16),
            le32(0x40200000) + le32(0x40800000) + le32(0xBF800000) + le32(7));
  for (const esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    vlf_HitLogger back;
    // Gives the target a hit to lose, so that the count of 0 after the read shows that reading
    // clears the collection.
    back.add(at(1, 1, 1));
    ebs_readRecord(io, ebs_record(io, logger), back);
    EXPECT_EQ(back.hitCount(), 0);
    EXPECT_FLOAT_EQ(back.collectDistanceE, 2.5f);
    EXPECT_FLOAT_EQ(back.pruneDistanceE, 4);
    EXPECT_FLOAT_EQ(back.minWeightE, -1);
    EXPECT_EQ(back.preAllocE, 7);

    vlf_Hit hit(at(3, -2, 0.75f));
    hit.parentIdxE = 4;
    hit.parentDevE = 1.5f;
    hit.clusterIdE = -1;
    vlf_Hit hitBack;
    ebs_readRecord(io, ebs_record(io, hit), hitBack);
    EXPECT_EQ(hitBack.vecE, hit.vecE);
    EXPECT_FLOAT_EQ(hitBack.weightE, 0.75f);
    EXPECT_EQ(hitBack.parentIdxE, 4);
    EXPECT_FLOAT_EQ(hitBack.parentDevE, 1.5f);
    EXPECT_EQ(hitBack.clusterIdE, -1);
  }
  vlf_HitLogger partial;
  // A record may name a subset of the keys; the others keep the target's values, here the
  // defaults.
  ebs_readRecord(esm_IO_ASCII, "vlf_HitLogger 1.00\n{\n min weight = 3\n}\n", partial);
  EXPECT_FLOAT_EQ(partial.minWeightE, 3);
  EXPECT_FLOAT_EQ(partial.collectDistanceE, 0);
  EXPECT_FLOAT_EQ(partial.pruneDistanceE, -1);
  EXPECT_EQ(partial.preAllocE, 16);
  // An unknown key ends the key list, so the reader asks for the closing brace at that point.
  EXPECT_THAT(ebs_errorText([&] {
                ebs_readRecord(esm_IO_ASCII, "vlf_HitLogger 1.00\n{\n min wait = 3\n}\n", partial);
              }),
              HasSubstr("'}' expected"));
  // A refused record leaves the object as it was, keys read before the fault
  // included.
  EXPECT_THAT(ebs_errorText([&] {
                // The first key is valid and is read before the fault, so this fails if read()
                // ever writes straight into the target.
                ebs_readRecord(esm_IO_ASCII,
                               "vlf_HitLogger 1.00\n{\n collect distance = 9\n min wait = 3\n}\n",
                               partial);
              }),
              HasSubstr("'}' expected"));
  EXPECT_FLOAT_EQ(partial.collectDistanceE, 0);
  EXPECT_FLOAT_EQ(partial.minWeightE, 3);
  vlf_Hit kept(at(1, 2, 0.5f));
  EXPECT_THAT(ebs_errorText([&] {
                ebs_readRecord(esm_IO_ASCII, "vlf_Hit 1.00\n{\n weight = 9\n wait = 1\n}\n", kept);
              }),
              HasSubstr("'}' expected"));
  EXPECT_FLOAT_EQ(kept.weightE, 0.5f);
  // The two classes are unrelated, so the compiler picks the assignment from ebs_Object and the
  // class check happens at run time.
  EXPECT_THAT(ebs_errorText([&] { vlf_Hit() = vlf_HitLogger(); }),
              HasSubstr("cannot convert class 'vlf_HitLogger&' into 'vlf_Hit&'"));
}

}  // namespace
