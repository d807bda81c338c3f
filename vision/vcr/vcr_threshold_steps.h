// The clustering steps of the threshold clusterer over a similarity cache that may hold only
// its first rows: a cached row lists every partner above the threshold, the similarities of an
// element without cached row are computed again when needed. Densest elements become seeds,
// clusters grow best-first while elements of one repel group are held apart, each element may
// then move to the cluster of its most similar neighbour, and clusters of one are dissolved.
//
// The adapters are those of cluster formation (vcr_cluster_formation.h), with two additions:
//   Base:  float sim(int32 iA, int32 jA) (the relator's similarity of two elements);
//   Cache: int32 cachedRows() const; rows below it are listed by rowSize/rowIdx/rowSim.
#ifndef VISION_VCR_VCR_THRESHOLD_STEPS_H_
#define VISION_VCR_VCR_THRESHOLD_STEPS_H_

#include <vector>

#include "vision/vcr/vcr_cluster_formation.h"

namespace vcr_threshold {

using vcr_formation::offer;
using vcr_formation::settled;

template <class Cache>
inline bool cached(const Cache& cacheA, int32 iA) {
  return iA < cacheA.cachedRows();
}

// Element iA sees partner jA at similarity sA.
template <class Base>
inline void see(Base& baseA, int32 iA, int32 jA, float sA, float thrA, float maxThrA) {
  baseA.density(iA) += vcr_simWeight(sA, thrA, maxThrA);
  if (sA > baseA.bestSim(iA)) {
    baseA.bestSim(iA) = sA;
    baseA.bestIdx(iA) = jA;
  }
}

// Element mA, whose place was withdrawn, takes its best placed cluster; the placed elements
// are the first placedA entries of listA, grouped by id, so the repel test runs once per id.
template <class Base, class Cache>
void replace(const Cache& cacheA, Base& baseA, const ebs_IntArr& listA, int32 placedA, int32 mA,
             float thrA) {
  if (cached(cacheA, mA)) {
    for (int32 k = 0; k < cacheA.rowSize(mA); ++k) {
      const int32 p = cacheA.rowIdx(mA, k);
      const float s = cacheA.rowSim(mA, k);
      if (settled(baseA, p) && s > thrA && s > baseA.poolSim(mA) &&
          !baseA.isRepelled(baseA.id(p), mA)) {
        offer(baseA, mA, p, s);
      }
    }
    return;
  }
  int32 lastId = -1;
  bool repelled = false;
  for (int32 i = 0; i < placedA; ++i) {
    const int32 p = listA[i];
    if (baseA.id(p) != lastId) {
      lastId = baseA.id(p);
      repelled = baseA.isRepelled(lastId, mA);
    }
    if (repelled) continue;
    const float s = baseA.sim(mA, p);
    if (s > thrA && s > baseA.poolSim(mA)) offer(baseA, mA, p, s);
  }
}

// G offers its cluster to the unplaced element qA at similarity sA (above the threshold).
template <class Base>
inline void offerFrom(Base& baseA, int32 gA, int32 qA, float sA) {
  if (!(sA > baseA.poolSim(qA))) return;
  if (baseA.id(qA) == baseA.id(gA)) {
    baseA.poolSim(qA) = sA;
    baseA.confidence(qA) = baseA.confidence(gA) * std::min(sA, 1.0f);
  } else if (!baseA.isRepelled(baseA.id(gA), qA)) {
    offer(baseA, qA, gA, sA);
  }
}

// Settles the entries of listA from startA on, best offer first; returns the number of placed
// entries, which stand at the front of listA grouped by id.
template <class Base, class Cache>
int32 growClusters(int32 startA, const Cache& cacheA, Base& baseA, ebs_IntArr& listA, float thrA) {
  const int32 n = listA.size();
  int32 v = startA;
  for (; v < n; ++v) {
    float best = -1.0f;
    int32 bestPos = -1;
    for (int32 i = v; i < n; ++i) {
      if (baseA.poolSim(listA[i]) > best) {
        best = baseA.poolSim(listA[i]);
        bestPos = i;
      }
    }
    // Only an element offered above the threshold is admitted; with threshold 0 a never
    // offered element (pool similarity 0) joins nothing.
    if (!(best > thrA)) break;
    const int32 g = listA[bestPos];
    listA[bestPos] = listA[v];
    baseA.poolSim(g) = -1.0f;
    int32 pos = v;
    while (pos > 0 && baseA.id(listA[pos - 1]) != baseA.id(g)) {
      listA[pos] = listA[pos - 1];
      --pos;
    }
    listA[pos] = g;

    int32 start = 0;
    int32 count = 0;
    if (baseA.repelRange(g, start, count)) {
      for (int32 m = start; m < start + count; ++m) {
        if (m == g || settled(baseA, m) || baseA.id(m) != baseA.id(g)) continue;
        if (baseA.attractId(m) != -1 && baseA.attractId(m) == baseA.attractId(g)) continue;
        baseA.id(m) = -1;
        baseA.poolSim(m) = 0.0f;
        baseA.confidence(m) = 0.0f;
        replace(cacheA, baseA, listA, v + 1, m, thrA);
      }
    }

    if (cached(cacheA, g)) {
      for (int32 k = 0; k < cacheA.rowSize(g); ++k) {
        const int32 q = cacheA.rowIdx(g, k);
        if (!settled(baseA, q)) offerFrom(baseA, g, q, cacheA.rowSim(g, k));
      }
    } else {
      for (int32 i = v + 1; i < n; ++i) {
        const int32 q = listA[i];
        const float s = baseA.sim(g, q);
        if (s > thrA) offerFrom(baseA, g, q, s);
      }
    }
  }
  return v;
}

// Seeds among the candidates: the densest first; its neighbours above the threshold are
// absorbed and stop adding to the density of theirs, so that later seeds lie elsewhere.
template <class Base, class Cache>
int32 selectSeeds(const Cache& cacheA, Base& baseA, ebs_IntArr& candA, float thrA, float maxThrA) {
  const int32 n = candA.size();
  // Absorbed element kA no longer counts for the candidates after position pA.
  auto withdraw = [&](int32 kA, int32 pA) {
    if (cached(cacheA, kA)) {
      for (int32 k = 0; k < cacheA.rowSize(kA); ++k) {
        const int32 m = cacheA.rowIdx(kA, k);
        if (baseA.density(m) != 0.0f) {
          baseA.density(m) -= vcr_simWeight(cacheA.rowSim(kA, k), thrA, maxThrA);
        }
      }
      return;
    }
    for (int32 i = pA + 1; i < n; ++i) {
      const int32 q = candA[i];
      if (baseA.density(q) != 0.0f) {
        baseA.density(q) -= vcr_simWeight(baseA.sim(kA, q), thrA, maxThrA);
      }
    }
  };
  std::vector<int32> l1;
  std::vector<int32> l2;
  int32 p = 0;
  for (; p < n; ++p) {
    float best = 0.0f;
    int32 bestPos = -1;
    for (int32 i = p; i < n; ++i) {
      if (baseA.density(candA[i]) > best) {
        best = baseA.density(candA[i]);
        bestPos = i;
      }
    }
    if (!(best > vcr_seedDensityFloor)) break;
    std::swap(candA[bestPos], candA[p]);
    const int32 seed = candA[p];
    baseA.id(seed) = p;
    baseA.confidence(seed) = 1.0f;
    baseA.poolSim(seed) = -1.0f;

    if (cached(cacheA, seed)) {
      for (int32 k = 0; k < cacheA.rowSize(seed); ++k) {
        const int32 j = cacheA.rowIdx(seed, k);
        const float s = cacheA.rowSim(seed, k);
        if (s > baseA.poolSim(j)) offer(baseA, j, seed, s);
        if (baseA.density(j) > vcr_seedDensityFloor && s > thrA) {
          baseA.density(j) = 0.0f;
          withdraw(j, p);
        }
      }
      continue;
    }
    // Without a cached row the absorbed candidates (L1) are withdrawn only from the others
    // seen here (L2), which saves recomputing every pair.
    l1.clear();
    l2.clear();
    for (int32 i = p + 1; i < n; ++i) {
      const int32 b = candA[i];
      const float s = baseA.sim(seed, b);
      if (s > baseA.poolSim(b)) offer(baseA, b, seed, s);
      if (!(baseA.density(b) > vcr_seedDensityFloor)) continue;
      if (s > thrA) {
        baseA.density(b) = 0.0f;
        if (cached(cacheA, b)) {
          withdraw(b, p);
        } else {
          l1.push_back(b);
        }
      } else {
        l2.push_back(b);
      }
    }
    for (int32 u : l2) {
      for (int32 w : l1) baseA.density(u) -= vcr_simWeight(baseA.sim(u, w), thrA, maxThrA);
    }
  }
  return p;
}

}  // namespace vcr_threshold

// New clusters among the elements of baseA; returns their number.
template <class Base, class Cache>
int32 vcr_thresholdCreateClusters(const Cache& cacheA, Base& baseA, float thrA, float maxThrA) {
  using namespace vcr_threshold;
  const int32 n = baseA.size();
  for (int32 i = 0; i < n; ++i) {
    if (cached(cacheA, i)) {
      for (int32 k = 0; k < cacheA.rowSize(i); ++k) {
        const int32 j = cacheA.rowIdx(i, k);
        const float s = cacheA.rowSim(i, k);
        if (!(s > thrA)) continue;
        see(baseA, i, j, s, thrA, maxThrA);
        if (!cached(cacheA, j)) see(baseA, j, i, s, thrA, maxThrA);
      }
      continue;
    }
    for (int32 j = i + 1; j < n; ++j) {
      const float s = baseA.sim(i, j);
      if (!(s > thrA)) continue;
      see(baseA, i, j, s, thrA, maxThrA);
      see(baseA, j, i, s, thrA, maxThrA);
    }
  }
  ebs_IntArr cand;
  for (int32 i = 0; i < n; ++i) {
    if (baseA.density(i) > 0.0f) cand.append(i);
  }
  const int32 seeds = selectSeeds(cacheA, baseA, cand, thrA, maxThrA);
  const int32 grown = growClusters(seeds, cacheA, baseA, cand, thrA);
  for (int32 i = grown; i < cand.size(); ++i) baseA.id(cand[i]) = -1;

  ebs_FloatArr bestSims;
  for (int32 i = 0; i < cand.size(); ++i) bestSims.append(baseA.bestSim(cand[i]));
  ebs_FloatArr sorted;
  const ebs_IntArr order = sorted.sortIndexArr(bestSims, 1);
  for (int32 i = 0; i < order.size(); ++i) {
    const int32 d = cand[order[i]];
    const int32 b = baseA.bestIdx(d);
    if (b < 0) continue;
    const int32 c = baseA.id(b);
    if (c != baseA.id(d) && c >= 0 && !baseA.isRepelled(c, d)) {
      baseA.id(d) = c;
      baseA.confidence(d) *= std::min(baseA.bestSim(d), 1.0f);
    }
  }
  return vcr_formation::renumber(baseA);
}

// Attaches the elements without id to the clusters of those with one.
template <class Base, class Cache>
void vcr_thresholdAssignClusters(const Cache& cacheA, Base& baseA, float thrA) {
  using namespace vcr_threshold;
  const int32 n = baseA.size();
  ebs_IntArr ids;
  for (int32 i = 0; i < n; ++i) ids.append(baseA.id(i));
  ebs_IntArr sorted;
  ebs_IntArr list = sorted.sortIndexArr(ids, 1);
  int32 placed = 0;
  while (placed < n && baseA.id(list[placed]) > -1) {
    baseA.poolSim(list[placed]) = -1.0f;
    baseA.confidence(list[placed]) = 1.0f;
    ++placed;
  }
  for (int32 i = placed; i < n; ++i) replace(cacheA, baseA, list, placed, list[i], thrA);
  const int32 grown = growClusters(placed, cacheA, baseA, list, thrA);
  for (int32 i = grown; i < n; ++i) baseA.id(list[i]) = -1;
}

// Density of every element from its partners within its own cluster (each pair once).
template <class Base, class Cache>
void vcr_thresholdClusterDensity(const Cache& cacheA, Base& baseA, float thrA, float maxThrA) {
  for (int32 i = 0; i < baseA.size(); ++i) {
    if (vcr_threshold::cached(cacheA, i)) {
      for (int32 k = 0; k < cacheA.rowSize(i); ++k) {
        const int32 j = cacheA.rowIdx(i, k);
        if (j >= i) continue;
        const float w = vcr_simWeight(cacheA.rowSim(i, k), thrA, maxThrA);
        baseA.density(i) += w;
        baseA.density(j) += w;
      }
      continue;
    }
    for (int32 j = 0; j < i; ++j) {
      if (baseA.id(j) != baseA.id(i)) continue;
      const float w = vcr_simWeight(baseA.sim(i, j), thrA, maxThrA);
      baseA.density(i) += w;
      baseA.density(j) += w;
    }
  }
}

#endif  // VISION_VCR_VCR_THRESHOLD_STEPS_H_
