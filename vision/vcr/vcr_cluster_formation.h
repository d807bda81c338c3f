// Cluster formation over a complete, symmetric table of neighbour rows: row i lists every
// element whose similarity to element i lies above the threshold. The steps never call a
// relator. Densest elements become seeds (no two of them neighbours), clusters grow
// best-first while elements of one repel group are held apart, each element may then move
// to the cluster of its most similar neighbour, and clusters of one element are dissolved.
//
// The steps are written over two small adapters so that the distributed clusterer runs them
// on its cue-info base and cache, and tests run them on plain tables:
//   Base: int32 size() const; int32& id(i); float& density(i); float& poolSim(i);
//         float& bestSim(i); int32& bestIdx(i); float& confidence(i); int32 attractId(i) const;
//         bool isRepelled(int32 idA, int32 indexA) const;
//         bool repelRange(int32 indexA, int32& startA, int32& countA) const;
//         bool hasRepelIds() const;
//   Rows: int32 rowSize(i) const; int32 rowIdx(i, k) const; float rowSim(i, k) const.
//   Top:  a list of at most a given number of (idx, sim) pairs in ascending order of sim:
//         int32 size() const; float minSim() const; void insertTop(idx, sim, maxSizeA);
//         void updateTop(idx, sim, maxSizeA); int32 popBack() (the idx of the largest).
// A settled element has pool similarity -1.0 (every test uses < -0.5).
#ifndef VISION_VCR_VCR_CLUSTER_FORMATION_H_
#define VISION_VCR_VCR_CLUSTER_FORMATION_H_

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "vision/ebs/ebs_arrays.h"
#include "vision/ert/ert_types.h"

// Weight of similarity sA in a density: nothing at or below the threshold loA (or NaN), 1 above
// 1.0, the distance to the threshold up to hiA and that distance damped by (1 - s), at least
// 0.01, above hiA.
inline float vcr_simWeight(float sA, float loA, float hiA) {
  if (!(sA > loA)) return 0.0f;
  if (sA > 1.0f) return 1.0f;
  const double f = sA > hiA ? std::max(1.0 - static_cast<double>(sA), 0.01) : 1.0;
  return static_cast<float>((static_cast<double>(sA) - static_cast<double>(loA)) * f);
}

// Densities below this never make a seed, and absorbed neighbours need more than it.
constexpr float vcr_seedDensityFloor = 0.0001f;
// Candidates held by the best-first growth between two full scans.
constexpr int32 vcr_growTopSize = 64;

namespace vcr_formation {

template <class Base>
inline bool settled(Base& baseA, int32 iA) {
  return baseA.poolSim(iA) < -0.5f;
}

// Element iA joins the cluster of element fromA at similarity sA.
template <class Base>
inline void offer(Base& baseA, int32 iA, int32 fromA, float sA) {
  baseA.poolSim(iA) = sA;
  baseA.confidence(iA) = baseA.confidence(fromA) * std::min(sA, 1.0f);
  baseA.id(iA) = baseA.id(fromA);
}

// Moves the densest elements to the front of listA as seeds 0, 1, ...; returns their count.
template <class Base, class Rows>
int32 selectSeeds(const Rows& rowsA, Base& baseA, ebs_IntArr& listA, float thrA, float maxThrA) {
  std::vector<int32> pool(listA.arrPtrE, listA.arrPtrE + listA.size());
  for (int32 q = 0; q < listA.size(); ++q) {
    float best = 0.0f;
    int32 bestPos = -1;
    for (size_t i = 0; i < pool.size();) {
      const float d = baseA.density(pool[i]);
      if (d == 0.0f) {
        pool[i] = pool.back();
        pool.pop_back();
        continue;
      }
      if (d > best) {
        best = d;
        bestPos = static_cast<int32>(i);
      }
      ++i;
    }
    if (!(best > vcr_seedDensityFloor)) break;
    const int32 b = pool[bestPos];
    baseA.id(b) = q;
    baseA.confidence(b) = 1.0f;
    baseA.poolSim(b) = -1.0f;
    baseA.density(b) = 0.0f;
    for (int32 k = 0; k < rowsA.rowSize(b); ++k) {
      const int32 j = rowsA.rowIdx(b, k);
      const float s = rowsA.rowSim(b, k);
      if (baseA.poolSim(j) < s) offer(baseA, j, b, s);
      if (baseA.density(j) > vcr_seedDensityFloor) {
        // An absorbed neighbour no longer adds to the density of its own neighbours, so that
        // later seeds lie in regions not covered yet.
        baseA.density(j) = 0.0f;
        for (int32 k2 = 0; k2 < rowsA.rowSize(j); ++k2) {
          const int32 m = rowsA.rowIdx(j, k2);
          if (baseA.density(m) != 0.0f) {
            baseA.density(m) -= vcr_simWeight(rowsA.rowSim(j, k2), thrA, maxThrA);
          }
        }
      }
    }
  }
  int32 c = 0;
  for (int32 i = 0; i < listA.size(); ++i) {
    if (settled(baseA, listA[i])) {
      std::swap(listA[i], listA[c]);
      ++c;
    }
  }
  return c;
}

// Growth that honours repel groups: every step scans the unsettled part of the list, because
// withdrawing a repelled element can lower another element's value.
template <class Base, class Rows>
int32 growWithRepel(int32 startA, const Rows& rowsA, Base& baseA, ebs_IntArr& listA, float thrA) {
  const int32 n = listA.size();
  int32 p = startA;
  for (; p < n; ++p) {
    float best = -1.0f;
    int32 bestPos = -1;
    for (int32 i = p; i < n; ++i) {
      if (baseA.poolSim(listA[i]) > best) {
        best = baseA.poolSim(listA[i]);
        bestPos = i;
      }
    }
    // Only an element offered above the threshold is admitted; with threshold 0 a never
    // offered element (pool similarity 0) joins nothing.
    if (!(best > thrA)) break;
    const int32 c = listA[bestPos];
    listA[bestPos] = listA[p];
    // Keep the settled front grouped by cluster id.
    int32 pos = p;
    while (pos > 0 && baseA.id(listA[pos - 1]) != baseA.id(c)) {
      listA[pos] = listA[pos - 1];
      --pos;
    }
    listA[pos] = c;
    baseA.poolSim(c) = -1.0f;

    int32 start = 0;
    int32 count = 0;
    if (baseA.repelRange(c, start, count)) {
      for (int32 r = start; r < start + count; ++r) {
        if (r == c || settled(baseA, r) || baseA.id(r) != baseA.id(c)) continue;
        if (baseA.attractId(r) != -1 && baseA.attractId(r) == baseA.attractId(c)) continue;
        baseA.id(r) = -1;
        baseA.poolSim(r) = 0.0f;
        baseA.confidence(r) = 0.0f;
        for (int32 k = 0; k < rowsA.rowSize(r); ++k) {
          const int32 m = rowsA.rowIdx(r, k);
          const float s = rowsA.rowSim(r, k);
          if (settled(baseA, m) && s > thrA && s > baseA.poolSim(r) &&
              !baseA.isRepelled(baseA.id(m), r)) {
            offer(baseA, r, m, s);
          }
        }
      }
    }
    for (int32 k = 0; k < rowsA.rowSize(c); ++k) {
      const int32 j = rowsA.rowIdx(c, k);
      const float s = rowsA.rowSim(c, k);
      if (settled(baseA, j) || !(s > baseA.poolSim(j))) continue;
      if (baseA.id(j) == baseA.id(c)) {
        baseA.poolSim(j) = s;
        baseA.confidence(j) = baseA.confidence(c) * std::min(s, 1.0f);
      } else if (!baseA.isRepelled(baseA.id(c), j)) {
        offer(baseA, j, c, s);
      }
    }
  }
  return p;
}

// Growth without repel groups: a bounded list of the best candidates, refilled by a full scan
// only when it has run dry.
template <class Top, class Base, class Rows>
int32 growFree(int32 startA, const Rows& rowsA, Base& baseA, ebs_IntArr& listA, float thrA) {
  const int32 n = listA.size();
  std::vector<int32> position(static_cast<size_t>(baseA.size()), -1);
  for (int32 i = 0; i < n; ++i) position[static_cast<size_t>(listA[i])] = i;
  Top top;
  int32 p = startA;
  for (; p < n; ++p) {
    if (top.size() == 0) {
      for (int32 i = 0; i < n; ++i) {
        const int32 e = listA[i];
        if (baseA.poolSim(e) > thrA) top.insertTop(e, baseA.poolSim(e), vcr_growTopSize);
      }
    }
    if (top.size() == 0) break;
    const int32 c = top.popBack();
    baseA.poolSim(c) = -1.0f;
    const int32 from = position[static_cast<size_t>(c)];
    const int32 other = listA[p];
    listA[from] = other;
    position[static_cast<size_t>(other)] = from;
    listA[p] = c;
    position[static_cast<size_t>(c)] = p;
    for (int32 k = 0; k < rowsA.rowSize(c); ++k) {
      const int32 j = rowsA.rowIdx(c, k);
      const float s = rowsA.rowSim(c, k);
      if (settled(baseA, j) || !(s > baseA.poolSim(j))) continue;
      offer(baseA, j, c, s);
      if (top.size() != 0 && s > top.minSim()) top.updateTop(j, s, vcr_growTopSize);
    }
  }
  return p;
}

// Settles elements from position startA of listA; returns the number of settled elements,
// which stand at the front of listA.
template <class Top, class Base, class Rows>
int32 growClusters(int32 startA, const Rows& rowsA, Base& baseA, ebs_IntArr& listA, float thrA) {
  if (baseA.hasRepelIds()) return growWithRepel(startA, rowsA, baseA, listA, thrA);
  return growFree<Top>(startA, rowsA, baseA, listA, thrA);
}

// Gives the clusters of at least two elements the indices 0, 1, ... in ascending order of their
// ids; the rest get id -1 and confidence 0. Returns the number of indices given.
template <class Base>
int32 renumber(Base& baseA) {
  std::map<int32, int32> count;
  for (int32 i = 0; i < baseA.size(); ++i) ++count[baseA.id(i)];
  std::map<int32, int32> index;
  int32 next = 0;
  for (const auto& [id, members] : count) {
    if (id >= 0 && members >= 2) index[id] = next++;
  }
  for (int32 i = 0; i < baseA.size(); ++i) {
    const auto found = index.find(baseA.id(i));
    baseA.id(i) = found == index.end() ? -1 : found->second;
    if (baseA.id(i) == -1) baseA.confidence(i) = 0.0f;
  }
  return next;
}

}  // namespace vcr_formation

// New clusters among the elements of baseA (which start without id); returns their number.
template <class Top, class Base, class Rows>
int32 vcr_formCreateClusters(const Rows& rowsA, Base& baseA, float thrA, float maxThrA) {
  using namespace vcr_formation;
  const int32 n = baseA.size();
  for (int32 i = 0; i < n; ++i) {
    for (int32 k = 0; k < rowsA.rowSize(i); ++k) {
      const float s = rowsA.rowSim(i, k);
      if (!(s > thrA)) continue;
      baseA.density(i) += vcr_simWeight(s, thrA, maxThrA);
      if (s > baseA.bestSim(i)) {
        baseA.bestSim(i) = s;
        baseA.bestIdx(i) = rowsA.rowIdx(i, k);
      }
    }
  }
  ebs_IntArr list;
  for (int32 i = 0; i < n; ++i) {
    if (baseA.density(i) > 0.0f) list.append(i);
  }
  const int32 seeds = selectSeeds(rowsA, baseA, list, thrA, maxThrA);
  const int32 grown = growClusters<Top>(seeds, rowsA, baseA, list, thrA);
  for (int32 i = grown; i < list.size(); ++i) baseA.id(list[i]) = -1;

  // Each element may move to the cluster of its most similar neighbour, the most similar
  // first; the heap sort fixes the order of equal similarities.
  ebs_FloatArr bestSims;
  for (int32 i = 0; i < list.size(); ++i) bestSims.append(baseA.bestSim(list[i]));
  ebs_FloatArr sorted;
  const ebs_IntArr order = sorted.sortIndexArr(bestSims, 1);
  for (int32 i = 0; i < order.size(); ++i) {
    const int32 e = list[order[i]];
    const int32 b = baseA.bestIdx(e);
    if (b < 0) continue;
    const int32 c = baseA.id(b);
    if (c >= 0 && c != baseA.id(e) && !baseA.isRepelled(c, e)) {
      baseA.id(e) = c;
      baseA.confidence(e) *= std::min(baseA.bestSim(e), 1.0f);
    }
  }
  return renumber(baseA);
}

// Attaches the elements without id to the clusters of the elements with one.
template <class Top, class Base, class Rows>
void vcr_formAssignClusters(const Rows& rowsA, Base& baseA, float thrA) {
  using namespace vcr_formation;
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
  for (int32 i = placed; i < n; ++i) {
    const int32 e = list[i];
    for (int32 k = 0; k < rowsA.rowSize(e); ++k) {
      const int32 m = rowsA.rowIdx(e, k);
      const float s = rowsA.rowSim(e, k);
      if (settled(baseA, m) && s > thrA && s > baseA.poolSim(e) &&
          !baseA.isRepelled(baseA.id(m), e)) {
        offer(baseA, e, m, s);
      }
    }
  }
  const int32 grown = growClusters<Top>(placed, rowsA, baseA, list, thrA);
  for (int32 i = grown; i < n; ++i) baseA.id(list[i]) = -1;
}

// Density of every element from its neighbours within its cluster (each pair counted once).
template <class Base, class Rows>
void vcr_formClusterDensity(const Rows& rowsA, Base& baseA, float thrA, float maxThrA) {
  for (int32 i = 0; i < baseA.size(); ++i) {
    for (int32 k = 0; k < rowsA.rowSize(i); ++k) {
      const int32 j = rowsA.rowIdx(i, k);
      if (j >= i) continue;
      const float w = vcr_simWeight(rowsA.rowSim(i, k), thrA, maxThrA);
      baseA.density(i) += w;
      baseA.density(j) += w;
    }
  }
}

// The densest element of every id 0 .. maxIdA (the first of equal densities), in ascending
// element order; false when some id has no element.
template <class Base>
bool vcr_formRepresentatives(Base& baseA, int32 maxIdA, ebs_IntArr& repsA) {
  repsA.size(maxIdA + 1);
  repsA.fill(-1);
  for (int32 i = 0; i < baseA.size(); ++i) {
    const int32 c = baseA.id(i);
    if (c < 0 || c > maxIdA) continue;
    if (repsA[c] == -1 || baseA.density(repsA[c]) < baseA.density(i)) repsA[c] = i;
  }
  for (int32 c = 0; c <= maxIdA; ++c) {
    if (repsA[c] == -1) return false;
  }
  repsA.sort();
  return true;
}

// Relabels the clusters of baseA after the representatives repsA were clustered into the new
// ids newIdsA (-1: alone): clusters whose representatives share a new cluster take the
// smallest of their ids, the others keep theirs.
template <class Base>
void vcr_formMergeIds(Base& baseA, const ebs_IntArr& repsA, const ebs_IntArr& newIdsA,
                      int32 maxIdA) {
  std::map<int32, int32> target;
  for (int32 r = 0; r < repsA.size(); ++r) {
    const int32 g = newIdsA[r];
    if (g == -1) continue;
    const int32 o = baseA.id(repsA[r]);
    const auto found = target.find(g);
    if (found == target.end()) {
      target[g] = o;
    } else {
      found->second = std::min(found->second, o);
    }
  }
  std::vector<int32> map(static_cast<size_t>(maxIdA + 1));
  for (int32 o = 0; o <= maxIdA; ++o) map[static_cast<size_t>(o)] = o;
  for (int32 r = 0; r < repsA.size(); ++r) {
    if (newIdsA[r] != -1) map[static_cast<size_t>(baseA.id(repsA[r]))] = target[newIdsA[r]];
  }
  for (int32 i = 0; i < baseA.size(); ++i) {
    const int32 c = baseA.id(i);
    if (c >= 0 && c <= maxIdA) baseA.id(i) = map[static_cast<size_t>(c)];
  }
}

#endif  // VISION_VCR_VCR_CLUSTER_FORMATION_H_
