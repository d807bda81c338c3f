#ifndef VISION_VLF_VLF_HIT_H_
#define VISION_VLF_VLF_HIT_H_

// Weighted points and their mode-seeking clustering. A vlf_HitLogger keeps
// every collected hit linked to its nearest heavier neighbour within the
// collect distance; cluster() cuts that forest into trees, the heaviest hit
// of each tree being its root, and avgHit() gives a tree's weighted mean.
// No iterations: one collection costs one distance per pair of hits.

#include <vector>

#include "vision/ebs/ebs_object.h"
#include "vision/ets/ets_fixed_vec.h"
#include "vision/ets/ets_vec.h"

class vlf_Hit : public ebs_Object {
 public:
  vlf_Hit() = default;
  vlf_Hit(const ets_FloatVec& vecA, float weightA) : vecE(vecA), weightE(weightA) {}
  vlf_Hit(const ets_Float2DVec& posA, float weightA);
  vlf_Hit(const vlf_Hit& hitA) : ert_RefCounter(), ebs_Object(hitA) { *this = hitA; }

  virtual vlf_Hit& operator=(const vlf_Hit& hitA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ets_FloatVec vecE;
  // Larger is stronger.
  float weightE = 0;
  // Index in the logger of the hit this one is attached to; its own index
  // for a root.
  int32 parentIdxE = 0;
  // Distance to that parent; after clustering to the cluster's root.
  float parentDevE = 0;
  // Cluster number after clustering; -1 when pruned.
  int32 clusterIdE = 0;
};

// The squared Euclidean distance over the components both vectors have:
// squares in float, summed in double.
float vlf_hitDistance(const vlf_Hit& hit1A, const vlf_Hit& hit2A);

class vlf_HitLogger : public ebs_Object {
 public:
  // A hit distance, compared against the squared collect and prune
  // distances.
  using Distance = float (*)(const vlf_Hit& hit1A, const vlf_Hit& hit2A);

  vlf_HitLogger() = default;
  // A new empty logger with the other's settings.
  vlf_HitLogger(const vlf_HitLogger& loggerA) : ert_RefCounter(), ebs_Object(loggerA) {
    *this = loggerA;
  }

  // Clears the collection and copies the settings (the distance too); hits
  // are not copied.
  virtual vlf_HitLogger& operator=(const vlf_HitLogger& loggerA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Also clears the collection.
  esm_InStream& read(esm_InStream& inA) override;

  // Collects a copy of the hit; the first add after a cluster() that found
  // clusters starts a new collection.
  void add(const vlf_Hit& hitA);
  // Numbers the clusters, links every hit to its root and fills the member
  // lists; returns the number of clusters.
  int32 cluster();
  // The cluster's weighted mean, computed relative to its root; its weight
  // is the members' weight sum.
  vlf_Hit avgHit(int32 clusterIndexA) const;
  // Empties the collection; storage stays reserved.
  void clear();

  // Replaces the hit distance; by default vlf_hitDistance. Not stored.
  void distance(Distance distanceA) {
    distanceE = distanceA != nullptr ? distanceA : &vlf_hitDistance;
  }
  Distance distance() const { return distanceE; }

  int32 hitCount() const { return hitCountE; }
  const vlf_Hit& hit(int32 indexA) const { return hitsE[static_cast<size_t>(indexA)]; }
  int32 clusterCount() const { return clusterCountE; }
  // The indices of a cluster's members, root first, then heaviest first.
  const std::vector<int32>& clusterMembers(int32 clusterIndexA) const {
    return clustersE[static_cast<size_t>(clusterIndexA)];
  }

  // A hit attaches to a heavier one only when their distance is below the
  // square of this.
  float collectDistanceE = 0;
  // After clustering, members farther than this from their root leave the
  // cluster; negative means no pruning.
  float pruneDistanceE = -1;
  // Lighter hits are not collected.
  float minWeightE = -3.4028235e38f;
  // Hits for which storage is reserved on first use.
  int32 preAllocE = 16;

 private:
  void reserve();

  Distance distanceE = &vlf_hitDistance;
  bool allocatedE = false;
  // The first hitCountE entries are the collection; a new collection
  // overwrites the entries of the last one, keeping their vectors' storage.
  std::vector<vlf_Hit> hitsE;
  int32 hitCountE = 0;
  // Hit indices, heaviest first.
  std::vector<int32> orderE;
  std::vector<int32> clusterSizesE;
  std::vector<std::vector<int32>> clustersE;
  int32 clusterCountE = 0;
};

#endif  // VISION_VLF_VLF_HIT_H_
