/*
 * Clusters cues in bounded batches and gives the clusterer classes their settings, records and
 * calls. A class call builds its signature text for errors and passes its settings to a free
 * function, which lists the cues with negative ids, cuts them into batches and runs the sow-grow
 * routine on each. Results travel through the caller's id array, which must hold one entry per cue
 * and is updated batch by batch. Picking representative cues is a separate path that uses only the
 * relator's similarities and touches no ids.
 */
#include "vision/vfr/vfr_sow_grow_clusterer.h"

#include <cmath>
#include <string>
#include <vector>

#include "vision/ert/ert_error.h"
#include "vision/evc/evc_library.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfr/vfr_records.h"
#include "vision/vfr/vfr_sow_grow_stamp_clusterer.h"

namespace {

// Position of this class in vfr_classIdArr. The identity it selects also goes into the version
// entry of every record, so writing and reading depend on it.
constexpr int32 clustererIndex = 52;
// Passed to ebs_version by both write and read, so the two sides agree on one number.
constexpr int32 recordVersion = 100;

// The kind is tested before the cast so that a wrong object raises an ert_Error naming its class
// instead of std::bad_cast. The index is not range-checked here; the caller loops over the
// collection's own size.
const evc_Cue& cueAt(const ebs_ObjectCollection& cueArrA, int32 indexA) {
  const ebs_Object& object = cueArrA.elementObject(indexA);
  if (!object.isKindOf(evc_classIdArr[1]))
    throw ert_Error("%s:\n'%s' is not a cue",
                    "int32 vfr_sowGrowClusterSubSet( const ebs_ObjectCollection& cueArrA, const "
                    "evc_Relator& relatorA, int32 countA, ebs_IntArr& indexArrA )",
                    object.classId().name);
  return dynamic_cast<const evc_Cue&>(object);
}

void checkIdCount(const ebs_ObjectCollection& cueArrA, const ebs_IntArr& idArrA,
                  const char* signatureA) {
  if (idArrA.size() != cueArrA.size()) throw ert_Error("%s:\nsize mismatch", signatureA);
}

// Copies the half-open range fromA to toA - 1 and renumbers it from 0: for 4000 and 8000, element
// 4000 lands at position 0 and the result holds 4000 entries.
ebs_IntArr slice(const std::vector<int32>& indicesA, size_t fromA, size_t toA) {
  ebs_IntArr out;
  out.size(static_cast<int32>(toA - fromA));
  for (size_t i = fromA; i < toA; ++i) out[static_cast<int32>(i - fromA)] = indicesA[i];
  return out;
}

}  // namespace

const ebs_ClassId& vfr_SowGrowClusterer::classId() const { return vfr_classIdArr[clustererIndex]; }

// The copy constructor relies on this operator, because the frame's copy constructor leaves the
// settings at their defaults.
vfr_SowGrowClusterer& vfr_SowGrowClusterer::operator=(const vfr_SowGrowClusterer& clustererA) {
  if (this != &clustererA) assignFrame(clustererA);
  return *this;
}

// A field added here needs its counterpart in vfr_readSowGrowFields, with the same key text apart
// from the padding.
void vfr_writeSowGrowFields(esm_OutStream& outA, const vfr_SowGrowParams& paramsA, int32 createCapA,
                            int32 assignCapA) {
  vfr_RecordWriter record(outA);
  record.field("sim thr =                   ", paramsA.simThrE);
  record.field("max sim thr =               ", paramsA.maxSimThrE);
  record.field("fuse thr =                  ", paramsA.fuseThrE);
  record.field("create clusters pairs cap = ", createCapA);
  record.field("assign clusters pairs cap = ", assignCapA);
}

void vfr_readSowGrowFields(esm_InStream& inA, vfr_SowGrowParams& paramsA, int32& createCapA,
                           int32& assignCapA) {
  vfr_RecordReader record(inA);
  record.field("sim thr =", paramsA.simThrE);
  record.field("max sim thr =", paramsA.maxSimThrE);
  record.field("fuse thr =", paramsA.fuseThrE);
  record.field("create clusters pairs cap =", createCapA);
  record.field("assign clusters pairs cap =", assignCapA);
}

int32 vfr_sowGrowCreateClusters(const vfr_SowGrowParams& paramsA, int32 pairsCapA,
                                bool separateStampsA, const char* signatureA,
                                const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA,
                                ebs_IntArr& idArrA, float thrA, int32 maxClusterSizeA) {
  // An empty collection returns before the size check, so here the id array's length does not
  // matter.
  if (cueArrA.size() == 0) return 0;
  checkIdCount(cueArrA, idArrA, signatureA);
  std::vector<int32> unassigned;
  int32 maxId = -1;
  for (int32 i = 0; i < idArrA.size(); ++i) {
    // Any negative id counts as unassigned, and the list keeps ascending cue order.
    if (idArrA[i] < 0) unassigned.push_back(i);
    if (idArrA[i] > maxId) maxId = idArrA[i];
  }
  if (unassigned.empty()) return 0;
  int32 base = maxId + 1;

  // Batch starts in U's order; the last batch takes the rest.
  const size_t u = unassigned.size();
  size_t batches = 1;
  // With a cap of 25000000, m is 5000; 12001 unassigned cues then give 3 batches of 4000, 4000 and
  // 4001. A cap of 0 or below -1 makes m 0 and falls back to a single batch, which also avoids the
  // root of a negative number and a division by zero.
  if (pairsCapA != -1) {
    const size_t m =
        pairsCapA > 0 ? static_cast<size_t>(std::sqrt(static_cast<double>(pairsCapA))) : 0;
    batches = m == 0 ? 1 : (u + m - 1) / m;
  }
  const size_t per = u / batches;
  int32 created = 0;
  for (size_t b = batches; b-- > 0;) {
    const size_t from = b * per;
    const size_t to = b + 1 == batches ? u : from + per;
    const ebs_IntArr batch = slice(unassigned, from, to);
    const ebs_IntArr labels = vfr_sowGrowCreate(paramsA, cueArrA, batch, relatorA, thrA,
                                                maxClusterSizeA, separateStampsA);
    // Labels restart at 0 in each batch and are contiguous, so the largest label plus one is the
    // batch's cluster count. If the largest id present is 6, base is 7; three clusters take ids 7
    // to 9 and the next batch starts at 10.
    int32 k = 0;
    for (int32 i = 0; i < batch.size(); ++i) {
      if (labels[i] < 0) continue;
      // Each unassigned cue belongs to exactly one batch, so its id must still be negative here.
      if (idArrA[batch[i]] >= 0) throw ert_Error("%s: internal error", signatureA);
      idArrA[batch[i]] = base + labels[i];
      if (labels[i] + 1 > k) k = labels[i] + 1;
    }
    base += k;
    created += k;
  }
  return created;
}

int32 vfr_sowGrowAssignClusters(const vfr_SowGrowParams& paramsA, int32 pairsCapA,
                                bool separateStampsA, const char* signatureA,
                                const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA,
                                ebs_IntArr& idArrA, float thrA) {
  checkIdCount(cueArrA, idArrA, signatureA);
  // Both lists are fixed before the first batch. A cue that gains an id in one batch is therefore
  // not among the assigned cues that later batches join to.
  std::vector<int32> assigned;
  std::vector<int32> open;
  for (int32 i = 0; i < idArrA.size(); ++i) (idArrA[i] < 0 ? open : assigned).push_back(i);
  const int64 u = static_cast<int64>(open.size());
  const int64 a = static_cast<int64>(assigned.size());
  int64 q = u;
  if (pairsCapA != -1) {
    // A cap below -1 can leave nothing to take the root of: no batch fits.
    const double ad = static_cast<double>(a);
    // The batch size q solves q * q + a * q = cap. With 7500 assigned cues and a cap of 25000000
    // the root is 6250, and subtracting 3750 leaves q = 2500.
    const double radicand = ad * ad / 4.0 + pairsCapA;
    q = radicand < 0.0 ? 0 : static_cast<int64>(std::sqrt(radicand) - ad / 2.0);
  }
  // Growing needs at least one existing cluster, so without assigned cues nothing can change. This
  // also keeps q positive for the division below.
  if (a == 0 || q <= 0) return 0;
  if (u <= q) {
    ebs_IntArr all;
    all.size(idArrA.size());
    all.fillIndex(0);
    vfr_sowGrowAssign(paramsA, cueArrA, all, relatorA, idArrA, thrA, separateStampsA);
  } else {
    // Rounding up keeps the usual batch within q: 6000 open cues with q = 2500 give 3 batches of
    // 2000. Any remainder goes to the last batch.
    const int64 batches = (u + q - 1) / q;
    const int64 per = u / batches;
    for (int64 b = batches; b-- > 0;) {
      const int64 from = b * per;
      const int64 to = b + 1 == batches ? u : from + per;
      ebs_IntArr batch;
      batch.size(static_cast<int32>(a + to - from));
      for (int64 i = 0; i < a; ++i) batch[static_cast<int32>(i)] = assigned[i];
      for (int64 i = from; i < to; ++i) batch[static_cast<int32>(a + i - from)] = open[i];
      vfr_sowGrowAssign(paramsA, cueArrA, batch, relatorA, idArrA, thrA, separateStampsA);
    }
  }
  // Assigned cues keep their ids, so the drop in negative ids is exactly the number of cues that
  // joined a cluster.
  int64 left = 0;
  for (int32 i = 0; i < idArrA.size(); ++i) left += idArrA[i] < 0 ? 1 : 0;
  return static_cast<int32>(u - left);
}

int32 vfr_sowGrowClusterSubSet(const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA,
                               int32 countA, ebs_IntArr& indexArrA) {
  // Emptied first, so that a count below 1 returns 0 with an empty result.
  indexArrA.size(0);
  const int32 n = cueArrA.size();
  // When everything is wanted, the indices come back in plain order, not ranked by centrality, and
  // no similarity is computed.
  if (n == 0 || countA >= n) {
    indexArrA.size(n);
    indexArrA.fillIndex(0);
    return n;
  }
  if (countA < 1) return 0;
  std::vector<const evc_Cue*> cues(static_cast<size_t>(n));
  for (int32 i = 0; i < n; ++i) cues[i] = &cueAt(cueArrA, i);

  // At first f is indexed by cue and sums the squared similarities to all other cues, so strong
  // links dominate. The highest sum is the most central cue; on a tie the lowest index wins.
  std::vector<float> f(static_cast<size_t>(n), 0.0f);
  for (int32 i = 0; i < n; ++i) {
    for (int32 j = i + 1; j < n; ++j) {
      const float s = relatorA.sim(*cues[i], *cues[j]);
      f[i] += s * s;
      f[j] += s * s;
    }
  }
  int32 first = 0;
  for (int32 i = 1; i < n; ++i)
    if (f[i] > f[first]) first = i;
  if (countA == 1) {
    indexArrA.size(1);
    indexArrA[0] = first;
    return 1;
  }
  // From here p is a permutation of the cues with the chosen ones in front, and f is indexed by
  // position in p. For a position not yet chosen, f holds the highest similarity to any chosen
  // cue.
  std::vector<int32> p(static_cast<size_t>(n));
  for (int32 i = 0; i < n; ++i) p[i] = i;
  std::swap(p[0], p[first]);
  f[0] = 0.0f;
  for (int32 k = 1; k < n; ++k) f[k] = relatorA.sim(*cues[p[0]], *cues[p[k]]);
  for (int32 t = 1; t < countA; ++t) {
    double sum = 0.0;
    // Chosen positions hold 0, so the full sum covers only the n - t remaining cues. Since countA
    // is below n, that divisor never reaches zero. For f = 0, 0.9, 0.5, 0.4 and t = 1 the mean is
    // 0.6, so the cue at 0.5 is picked.
    for (float v : f) sum += v;
    const float mean = static_cast<float>(sum) / static_cast<float>(n - t);
    int32 pick = t;
    float best = (f[t] - mean) * (f[t] - mean);
    for (int32 k = t + 1; k < n; ++k) {
      const float d = (f[k] - mean) * (f[k] - mean);
      if (d < best) {
        best = d;
        pick = k;
      }
    }
    // The value at t must move to the picked position before t is zeroed, matching the swap in p;
    // otherwise f and p would no longer describe the same cues.
    f[pick] = f[t];
    f[t] = 0.0f;
    std::swap(p[t], p[pick]);
    // Only the newly chosen cue is compared, because the maximum already covers the earlier ones.
    for (int32 k = t + 1; k < n; ++k) f[k] = std::max(f[k], relatorA.sim(*cues[p[t]], *cues[p[k]]));
  }
  indexArrA.size(countA);
  for (int32 t = 0; t < countA; ++t) indexArrA[t] = p[t];
  return countA;
}

// Copies the clusterer base and then each setting by hand, so a new setting must be added here as
// well as to the record functions.
template <class Self, bool separateStampsA>
void vfr_SowGrowClustererFrame<Self, separateStampsA>::assignFrame(
    const vfr_SowGrowClustererFrame& frameA) {
  evc_Clusterer::operator=(frameA);
  paramsE = frameA.paramsE;
  createClustersPairsCapE = frameA.createClustersPairsCapE;
  assignClustersPairsCapE = frameA.assignClustersPairsCapE;
}

template <class Self, bool separateStampsA>
esm_OutStream& vfr_SowGrowClustererFrame<Self, separateStampsA>::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, this->classId(), recordVersion, true);
  vfr_writeSowGrowFields(outA, paramsE, createClustersPairsCapE, assignClustersPairsCapE);
  return outA;
}

// Mirrors write step by step: object base, version, then fields. The order must stay the same on
// both sides.
template <class Self, bool separateStampsA>
esm_InStream& vfr_SowGrowClustererFrame<Self, separateStampsA>::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, this->classId(), recordVersion, true);
  vfr_readSowGrowFields(inA, paramsE, createClustersPairsCapE, assignClustersPairsCapE);
  return inA;
}

// The signature string is a local that outlives the call, which keeps the passed c_str pointer
// valid.
template <class Self, bool separateStampsA>
int32 vfr_SowGrowClustererFrame<Self, separateStampsA>::createClusters(
    const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA, ebs_IntArr& idArrA,
    float thrA, int32 maxClusterSizeA) const {
  const std::string signature =
      std::string("int32 ") + Self::nameS +
      "::createClusters( const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA, "
      "ebs_IntArr& idArrA, float thrA, int32 maxClusterSizeA ) const";
  return vfr_sowGrowCreateClusters(paramsE, createClustersPairsCapE, separateStampsA,
                                   signature.c_str(), cueArrA, relatorA, idArrA, thrA,
                                   maxClusterSizeA);
}

template <class Self, bool separateStampsA>
int32 vfr_SowGrowClustererFrame<Self, separateStampsA>::assignClusters(
    const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA, ebs_IntArr& idArrA,
    float thrA) const {
  const std::string signature =
      std::string("int32 ") + Self::nameS +
      "::assignClusters( const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA, "
      "ebs_IntArr& idArrA, float thrA ) const";
  return vfr_sowGrowAssignClusters(paramsE, assignClustersPairsCapE, separateStampsA,
                                   signature.c_str(), cueArrA, relatorA, idArrA, thrA);
}

template <class Self, bool separateStampsA>
int32 vfr_SowGrowClustererFrame<Self, separateStampsA>::createClusterSubSet(
    const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA, int32 countA,
    ebs_IntArr& indexArrA) const {
  return vfr_sowGrowClusterSubSet(cueArrA, relatorA, countA, indexArrA);
}

// This overload always throws and leaves its arguments untouched.
template <class Self, bool separateStampsA>
int32 vfr_SowGrowClustererFrame<Self, separateStampsA>::createClusterSubSet(const evc_Relator&,
                                                                            float,
                                                                            const ebs_IntArr&,
                                                                            evc_CueInfoArr&) const {
  const std::string signature =
      std::string("int32 ") + Self::nameS +
      "::createClusterSubSet( const evc_Relator& relatorA, float thrA, const ebs_IntArr& "
      "subSetA, evc_CueInfoArr& cueInfoArrA ) const";
  throw ert_Error(
      "%s:\nThis function is not supported by the current clusterer module (%s).\nYou might want "
      "to check for a newer module version.\n",
      signature.c_str(), this->classId().name);
}

// The frame's member templates are defined here and not in the header, so each class built on the
// frame needs its own explicit instantiation for other sources to link against.
template class vfr_SowGrowClustererFrame<vfr_SowGrowClusterer, false>;
template class vfr_SowGrowClustererFrame<vfr_SowGrowStampClusterer, true>;
