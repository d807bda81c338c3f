/*
 * Groups cues by similarity and writes cluster ids into the caller's array, where a negative id
 * means unassigned. vfr_AdvancedSowGrowRelator forwards its settings to shared sow-grow functions,
 * while vfr_SowGrowClusterRelator runs its own seeding and growth here over a SimMatrix filled up
 * front. The clustering methods take similarities from the relator passed in; the comparisons use
 * the object itself as the relator. The clustering methods are const, so the id array alone
 * carries results from createClusters on to assignClusters. Both classes write their settings as
 * versioned records, and both throw on reading one.
 */
#include "vision/vfr/vfr_sow_grow_relators.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "vision/ert/ert_error.h"
#include "vision/evc/evc_library.h"
#include "vision/vfr/vfr_cluster_relators.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfr/vfr_records.h"
#include "vision/vfr/vfr_sow_grow_clusterer.h"

namespace {

constexpr int32 clusterRelatorIndex = 0x31;
constexpr int32 advancedIndex = 0x32;
// Written after the class name; a text record shows it as 1.00, a binary one as the integer 100.
constexpr int32 recordVersion = 100;

// Withdrawn classes refuse to load before they read anything, so the
// stream stays where the record starts.
[[noreturn]] void throwDeprecated(const char* signatureA, const char* classNameA,
                                  const char* oldModuleA) {
  // The function never returns, which is what lets the two read methods below end without a return
  // statement.
  throw ert_Error(
      "%s:\n%s is deprecated and can no longer be used.\nIf a relator module of version %s fails "
      "to load with this error, replace it by version RELstd_102.\n",
      signatureA, classNameA, oldModuleA);
}

// The class check comes before the cast so that a wrong element is reported with the caller's
// signature and the element's class name, not as a bare std::bad_cast.
const evc_Cue& cueAt(const ebs_ObjectCollection& cueArrA, int32 indexA, const char* signatureA) {
  const ebs_Object& object = cueArrA.elementObject(indexA);
  if (!object.isKindOf(evc_classIdArr[1]))
    throw ert_Error("%s:\n'%s' is not a cue", signatureA, object.classId().name);
  return dynamic_cast<const evc_Cue&>(object);
}

// relatorA's similarities of the cues cueArrA[indicesA[i]], i < j, mirrored;
// 1 on the diagonal.
class SimMatrix {
 public:
  // Asks relatorA once per pair, with the cue earlier in indicesA as the first argument, and
  // stores the answer on both sides, so a relator that depends on argument order is read in one
  // direction only. The diagonal is never asked. Row and column numbers are positions in indicesA,
  // not cue indices. For n cues it holds n * n floats, so 1000 cues take about 4 MB.
  SimMatrix(const ebs_ObjectCollection& cueArrA, const std::vector<int32>& indicesA,
            const evc_Relator& relatorA, const char* signatureA)
      : nE(indicesA.size()), simE(nE * nE, 1.0f) {
    std::vector<const evc_Cue*> cues(nE);
    for (size_t i = 0; i < nE; ++i) cues[i] = &cueAt(cueArrA, indicesA[i], signatureA);
    for (size_t i = 0; i < nE; ++i) {
      for (size_t j = i + 1; j < nE; ++j) {
        const float s = relatorA.sim(*cues[i], *cues[j]);
        simE[i * nE + j] = s;
        simE[j * nE + i] = s;
      }
    }
  }
  float operator()(int32 iA, int32 jA) const {
    return simE[static_cast<size_t>(iA) * nE + static_cast<size_t>(jA)];
  }

 private:
  // Has to stay declared before simE, whose size is computed from it in the initialiser list.
  size_t nE;
  std::vector<float> simE;
};

// Removes position posA; the last element takes its place.
void removeAt(std::vector<int32>& listA, size_t posA) {
  // Constant time, but the order of the list changes. Loops that remove while scanning therefore
  // run from the back: the element moved into posA has already been looked at. The list must not
  // be empty.
  listA[posA] = listA.back();
  listA.pop_back();
}

// Ids and cues belong together by position, so the clustering methods check the lengths before
// they index one array with positions of the other.
void checkIdCount(const ebs_ObjectCollection& cueArrA, const ebs_IntArr& idArrA,
                  const char* signatureA) {
  if (idArrA.size() != cueArrA.size()) throw ert_Error("%s:\nsize mismatch", signatureA);
}

// The enum goes through its own stream operator between key and end: a text record holds the name,
// such as vfr_SIM_NORM_RMS, and a binary one its number.
void writeNorm(esm_OutStream& outA, const char* keyA, vfr_SimNorm normA) {
  vfr_RecordWriter record(outA);
  record.key(keyA);
  outA << normA;
  record.end();
}

}  // namespace

// ---------------------------------------------------------------- vfr_AdvancedSowGrowRelator

const ebs_ClassId& vfr_AdvancedSowGrowRelator::classId() const {
  return vfr_classIdArr[advancedIndex];
}

// The copy constructor also relies on this method: it sets the members to their defaults and then
// assigns. A new field left out here would silently keep its default in both kinds of copy.
vfr_AdvancedSowGrowRelator& vfr_AdvancedSowGrowRelator::operator=(
    const vfr_AdvancedSowGrowRelator& relatorA) {
  if (this == &relatorA) return *this;
  evc_Relator::operator=(relatorA);
  paramsE = relatorA.paramsE;
  createClustersPairsCapE = relatorA.createClustersPairsCapE;
  assignClustersPairsCapE = relatorA.assignClustersPairsCapE;
  compareClustersPairsCapE = relatorA.compareClustersPairsCapE;
  compareClustersNormE = relatorA.compareClustersNormE;
  compareToClusterNormE = relatorA.compareToClusterNormE;
  return *this;
}

// The order of the fields and the key texts are the record format, and the tests compare them
// character by character. The keys are padded to one width so that the values line up.
esm_OutStream& vfr_AdvancedSowGrowRelator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_RecordWriter record(outA);
  record.field("sim thr =                    ", paramsE.simThrE);
  record.field("max sim thr =                ", paramsE.maxSimThrE);
  record.field("fuse thr =                   ", paramsE.fuseThrE);
  record.field("create clusters pairs cap =  ", createClustersPairsCapE);
  record.field("assign clusters pairs cap =  ", assignClustersPairsCapE);
  record.field("compare clusters pairs cap = ", compareClustersPairsCapE);
  writeNorm(outA, "compare clusters norm =      ", compareClustersNormE);
  writeNorm(outA, "compare to cluster norm =    ", compareToClusterNormE);
  return outA;
}

esm_InStream& vfr_AdvancedSowGrowRelator::read(esm_InStream&) {
  throwDeprecated("esm_InStream& vfr_AdvancedSowGrowRelator::read( esm_InStream& inA )",
                  "vfr_AdvancedSowGrowRelator", "RELstd_101");
}

int32 vfr_AdvancedSowGrowRelator::createClusters(const ebs_ObjectCollection& cueArrA,
                                                 const evc_Relator& relatorA, ebs_IntArr& idArrA,
                                                 float thrA, int32 maxClusterSizeA) const {
  // The similarities come from relatorA here, not from this object as in compareClusters.
  return vfr_sowGrowCreateClusters(
      paramsE, createClustersPairsCapE, false,
      "int32 vfr_AdvancedSowGrowRelator::createClusters( const ebs_ObjectCollection& cueArrA, "
      "const evc_Relator& relatorA, ebs_IntArr& idArrA, float thrA, int32 maxClusterSizeA ) const",
      cueArrA, relatorA, idArrA, thrA, maxClusterSizeA);
}

int32 vfr_AdvancedSowGrowRelator::assignClusters(const ebs_ObjectCollection& cueArrA,
                                                 const evc_Relator& relatorA, ebs_IntArr& idArrA,
                                                 float thrA) const {
  return vfr_sowGrowAssignClusters(
      paramsE, assignClustersPairsCapE, false,
      "int32 vfr_AdvancedSowGrowRelator::assignClusters( const ebs_ObjectCollection& cueArrA, "
      "const evc_Relator& relatorA, ebs_IntArr& idArrA, float thrA ) const",
      cueArrA, relatorA, idArrA, thrA);
}

// This relator's own similarity of two cues is the first cue's.
float vfr_AdvancedSowGrowRelator::compareClusters(const ebs_ObjectCollection& cluster1A,
                                                  const ebs_ObjectCollection& cluster2A) const {
  return vfr_compareClusters(*this, cluster1A, cluster2A, compareClustersPairsCapE,
                             compareClustersNormE);
}

// Takes no pairs cap, unlike compareClusters, since there is only one cue on the first side.
float vfr_AdvancedSowGrowRelator::compareToCluster(const evc_Cue& cueA,
                                                   const ebs_ObjectCollection& clusterA) const {
  return vfr_compareToCluster(*this, cueA, clusterA, compareToClusterNormE);
}

// ---------------------------------------------------------------- vfr_SowGrowClusterRelator

const ebs_ClassId& vfr_SowGrowClusterRelator::classId() const {
  return vfr_classIdArr[clusterRelatorIndex];
}

vfr_SowGrowClusterRelator& vfr_SowGrowClusterRelator::operator=(
    const vfr_SowGrowClusterRelator& relatorA) {
  if (this == &relatorA) return *this;
  evc_Relator::operator=(relatorA);
  minSowSimThrE = relatorA.minSowSimThrE;
  maxSowSimThrE = relatorA.maxSowSimThrE;
  growSimThrE = relatorA.growSimThrE;
  return *this;
}

esm_OutStream& vfr_SowGrowClusterRelator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_RecordWriter record(outA);
  record.field("min sow sim thr = ", minSowSimThrE);
  record.field("max sow sim thr = ", maxSowSimThrE);
  record.field("grow sim thr =    ", growSimThrE);
  return outA;
}

esm_InStream& vfr_SowGrowClusterRelator::read(esm_InStream&) {
  throwDeprecated("esm_InStream& vfr_SowGrowClusterRelator::read( esm_InStream& inA )",
                  "vfr_SowGrowClusterRelator", "RELstd_100");
}

// Works in stages: plant seeds, grow, drop lone seeds, split large clusters, close gaps in the
// labels, then number. idArrA is written only in the last loop, so an error from the relator or
// the id range check leaves it unchanged.
int32 vfr_SowGrowClusterRelator::createClusters(const ebs_ObjectCollection& cueArrA,
                                                const evc_Relator& relatorA, ebs_IntArr& idArrA,
                                                float thrA, int32 maxClusterSizeA) const {
  static const char* const signature =
      "int32 vfr_SowGrowClusterRelator::createClusters( const ebs_ObjectCollection& cueArrA, "
      "const evc_Relator& relatorA, ebs_IntArr& idArrA, float thrA, int32 maxClusterSizeA ) const";
  checkIdCount(cueArrA, idArrA, signature);
  // From here on cues are handled as positions in work, which are also the matrix indices; only
  // the final loop maps them back to cue indices.
  std::vector<int32> work;
  for (int32 i = 0; i < idArrA.size(); ++i)
    if (idArrA[i] < 0) work.push_back(i);
  if (work.empty()) return 0;
  const int32 n = static_cast<int32>(work.size());

  // A negative or undefined threshold stands for the relator's own.
  const bool ownThr = thrA >= 0.0f;
  // A threshold given by the call replaces both the sowing and the growth threshold, but
  // maxSowSimThrE stays in force.
  const float sowThr = ownThr ? thrA : minSowSimThrE;
  const float growThr = ownThr ? thrA : growSimThrE;
  const SimMatrix sim(cueArrA, work, relatorA, signature);
  // Share of one neighbour in a seed's score. With the defaults, 0.9 gives 0.2, while 0.99 gives
  // 0.29 * 0.01 = 0.0029, so a crowd of near-duplicates does not make a cue look dense. At or
  // below sowThr the share is 0.
  const auto weight = [&](float sA) {
    const float above = std::max(sA - sowThr, 0.0f);
    return sA > maxSowSimThrE ? above * std::max(1.0f - sA, 0.01f) : above;
  };

  std::vector<int32> candidates(static_cast<size_t>(n));
  for (int32 i = 0; i < n; ++i) candidates[i] = i;
  // candidates may still become seeds; open holds every cue that is in no cluster yet. A neighbour
  // of a seed leaves the first list but stays in the second, so growth can still pick it up.
  std::vector<int32> open = candidates;
  // members[k] and labels[k] describe the same cue and must be extended and shortened together. A
  // label is the rank of the cluster's seed in seeding order.
  std::vector<int32> members;
  std::vector<int32> labels;

  // Seeds: the densest candidate, whose neighbourhood then leaves the
  // candidates.
  for (;;) {
    int32 seedPos = -1;
    float bestScore = 0.0f;
    for (size_t p = 0; p < candidates.size(); ++p) {
      float score = 0.0f;
      for (size_t q = 0; q < candidates.size(); ++q)
        if (q != p) score += weight(sim(candidates[p], candidates[q]));
      // Strictly greater than a start of 0: a cue without links above sowThr never seeds, and on a
      // tie the earlier position wins.
      if (score > bestScore) {
        bestScore = score;
        seedPos = static_cast<int32>(p);
      }
    }
    if (seedPos < 0) break;
    const int32 seed = candidates[seedPos];
    labels.push_back(static_cast<int32>(members.size()));
    members.push_back(seed);
    removeAt(open, std::find(open.begin(), open.end(), seed) - open.begin());
    // Uses the plain similarity, not the weight, so near-duplicates leave as well. The seed itself
    // goes through the 1 on the diagonal, given a threshold below 1.
    for (size_t r = candidates.size(); r-- > 0;)
      if (sim(seed, candidates[r]) > sowThr) removeAt(candidates, r);
  }

  // Growth: the most similar pair of a member and an open cue, over all
  // clusters at once.
  candidates = open;
  for (;;) {
    float best = -1.0f;
    size_t bestMember = 0;
    size_t bestPos = 0;
    bool found = false;
    for (size_t k = 0; k < members.size(); ++k) {
      for (size_t q = 0; q < candidates.size(); ++q) {
        const float s = sim(members[k], candidates[q]);
        if (s > best) {
          best = s;
          bestMember = k;
          bestPos = q;
          found = true;
        }
      }
    }
    // Growth ends at a similarity equal to the threshold, whereas assignClusters still accepts
    // one.
    if (!found || !(best > growThr)) break;
    // The new member is compared in the next round too, so clusters can grow along chains of
    // similar cues.
    members.push_back(candidates[bestPos]);
    labels.push_back(labels[bestMember]);
    removeAt(candidates, bestPos);
  }

  // Seeds that nobody joined return to unassigned.
  for (size_t p = members.size(); p-- > 0;) {
    // Removing a lone label cannot change the count of another one, so a single pass is enough.
    // This runs before the split, whose parts may hold one member: three members with a maximum of
    // 2 become parts of two and one.
    if (std::count(labels.begin(), labels.end(), labels[p]) == 1) {
      removeAt(members, p);
      removeAt(labels, p);
    }
  }
  if (members.empty()) return 0;

  // Clusters above the maximum size are dealt out in turn over
  // ceil(size / maximum) clusters; the labels move above the old ones and
  // back down.
  if (maxClusterSizeA >= 1) {
    // New labels start above top so that a relabelled member is not taken for a cluster still to
    // be visited.
    const int32 top = *std::max_element(labels.begin(), labels.end());
    int32 next = top + 1;
    for (int32 v = 0; v <= top; ++v) {
      const int32 count = static_cast<int32>(std::count(labels.begin(), labels.end(), v));
      // Rounds up without adding to count: 5 members with a maximum of 2 give (5 - 1) / 2 + 1 = 3
      // parts. A label whose seed was dropped counts 0 and still uses up one number, which leaves
      // a gap.
      const int32 parts = count <= maxClusterSizeA ? 1 : (count - 1) / maxClusterSizeA + 1;
      int32 j = 0;
      for (int32& label : labels) {
        if (label == v) label = next + j++ % parts;
      }
      next += parts;
    }
    for (int32& label : labels)
      if (label > 0) label -= top + 1;
  }

  // Seeding order, split parts side by side, with the gaps closed.
  std::vector<int32> distinct = labels;
  // Replaces each label by its rank among those in use: with labels 0 and 2 left after a dropped
  // seed, 2 becomes 1.
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  for (int32& label : labels)
    label = static_cast<int32>(std::lower_bound(distinct.begin(), distinct.end(), label) -
                               distinct.begin());

  // Starting at 0 makes the first id 0 when nothing was assigned before. 64 bits keep the + 1 from
  // overflowing when the largest int32 is already in use as an id.
  int64 base = 0;
  for (int32 i = 0; i < idArrA.size(); ++i) base = std::max<int64>(base, int64{idArrA[i]} + 1);
  const int32 created = static_cast<int32>(distinct.size());
  if (base + created - 1 > std::numeric_limits<int32>::max())
    throw ert_Error("%s:\nno cluster ids left above %lld", signature,
                    static_cast<long long>(base - 1));
  for (size_t p = 0; p < members.size(); ++p) {
    int32& id = idArrA[work[members[p]]];
    // Only unassigned cues entered work, so an id here would mean that a cue was placed twice.
    if (id >= 0) throw ert_Error("%s: internal error", signature);
    id = static_cast<int32>(base + labels[p]);
  }
  return created;
}

int32 vfr_SowGrowClusterRelator::assignClusters(const ebs_ObjectCollection& cueArrA,
                                                const evc_Relator& relatorA, ebs_IntArr& idArrA,
                                                float thrA) const {
  static const char* const signature =
      "int32 vfr_SowGrowClusterRelator::assignClusters( const ebs_ObjectCollection& cueArrA, "
      "const evc_Relator& relatorA, ebs_IntArr& idArrA, float thrA ) const";
  checkIdCount(cueArrA, idArrA, signature);
  // One threshold is enough here, as nothing is seeded; the sowing limits play no part.
  const float thr = thrA >= 0.0f ? thrA : growSimThrE;
  const int32 n = cueArrA.size();
  std::vector<int32> open(static_cast<size_t>(n));
  for (int32 i = 0; i < n; ++i) open[i] = i;
  // open still lists every cue in order at this point, so matrix indices equal cue indices for the
  // rest of the method.
  const SimMatrix sim(cueArrA, open, relatorA, signature);

  // The assigned cues, from the last one down.
  std::vector<int32> assigned;
  for (size_t r = open.size(); r-- > 0;) {
    if (idArrA[open[r]] >= 0) {
      assigned.push_back(open[r]);
      removeAt(open, r);
    }
  }

  int32 count = 0;
  for (;;) {
    // A similarity of -1 or less is never picked, whatever the threshold. bestAssigned also stays
    // negative when either list is empty, which ends the loop.
    float best = -1.0f;
    size_t bestPos = 0;
    int32 bestAssigned = -1;
    for (size_t p = 0; p < open.size(); ++p) {
      for (int32 a : assigned) {
        const float s = sim(open[p], a);
        if (s > best) {
          best = s;
          bestPos = p;
          bestAssigned = a;
        }
      }
    }
    // A similarity equal to the threshold still assigns.
    if (bestAssigned < 0 || best < thr) return count;
    const int32 cue = open[bestPos];
    if (idArrA[cue] >= 0 || idArrA[bestAssigned] < 0)
      throw ert_Error("%s: internal error", signature);
    idArrA[cue] = idArrA[bestAssigned];
    // The cue now passes its id on, so a later cue can join through it without being similar to a
    // cue that had an id at the start.
    assigned.push_back(cue);
    removeAt(open, bestPos);
    ++count;
  }
}
