#include "vision/vfr/vfr_sow_grow.h"

#include <algorithm>
#include <cfloat>
#include <vector>

#include "vision/ert/ert_error.h"
#include "vision/evc/evc_library.h"

namespace {

const evc_Cue& batchCue(const ebs_ObjectCollection& cueArrA, int32 indexA) {
  static const char* const signature = "vfr_sowGrow";
  if (indexA < 0 || indexA >= cueArrA.size())
    throw ert_Error("%s:\ncue index %d out of range", signature, indexA);
  const ebs_Object& object = cueArrA.elementObject(indexA);
  const ebs_ClassId& cueCid = evc_classIdArr[1];
  if (!object.isKindOf(cueCid))
    throw ert_Error("%s:\n'%s' is not a cue", signature, object.classId().name);
  return dynamic_cast<const evc_Cue&>(object);
}

// One batch's work state: the labels and, per cue, its links in ascending
// batch index order.
class SowGrow {
 public:
  SowGrow(const vfr_SowGrowParams& paramsA, float thrA, std::vector<int32> labelsA)
      : paramsE(paramsA),
        thrE(thrA >= 0.0f ? thrA : paramsA.simThrE),
        labelsE(std::move(labelsA)),
        nE(static_cast<int32>(labelsE.size())),
        nbE(static_cast<size_t>(nE)),
        simE(static_cast<size_t>(nE)) {}

  // Links every pair above the threshold that touches an unlabelled cue.
  void link(const std::vector<const evc_Cue*>& cuesA, const evc_Relator& relatorA) {
    for (int32 i = 0; i < nE; ++i) {
      for (int32 j = i + 1; j < nE; ++j) {
        const float s = relatorA.sim(*cuesA[i], *cuesA[j]);
        if (s > thrE && (labelsE[i] == -1 || labelsE[j] == -1)) {
          nbE[i].push_back(j);
          simE[i].push_back(s);
          nbE[j].push_back(i);
          simE[j].push_back(s);
        }
      }
    }
  }

  // Plants seeds; false when none was planted.
  bool sow() {
    std::vector<float> score(static_cast<size_t>(nE));
    for (int32 c = 0; c < nE; ++c) {
      if (nbE[c].empty()) {
        score[c] = -1.0f;
        continue;
      }
      float sum = 0.0f;
      for (float s : simE[c]) sum += weight(s);
      score[c] = sum;
    }
    int32 nextLabel = 0;
    while (nE > 0) {
      int32 p = 0;
      for (int32 c = 1; c < nE; ++c)
        if (score[c] > score[p]) p = c;
      if (score[p] <= 0.0001f) break;
      labelsE[p] = nextLabel++;
      for (int32 q : nbE[p]) {
        if (score[q] < 0.0f) continue;
        for (size_t l = 0; l < nbE[q].size(); ++l) score[nbE[q][l]] -= weight(simE[q][l]);
      }
      for (int32 q : nbE[p]) score[q] = -1.0f;
      score[p] = -1.0f;
    }
    return nextLabel > 0;
  }

  // Unlabelled cues join the cluster of their strongest labelled link, the
  // strongest link overall first.
  void grow() {
    if (std::none_of(labelsE.begin(), labelsE.end(), [](int32 l) { return l != -1; })) return;
    std::vector<int32> order(static_cast<size_t>(nE));
    for (int32 k = 0; k < nE; ++k) order[k] = k;
    int32 boundary = 0;
    for (int32 k = 0; k < nE; ++k) {
      if (labelsE[order[k]] != -1) std::swap(order[k], order[boundary++]);
    }
    std::vector<int32> bestLink(static_cast<size_t>(nE), -1);
    std::vector<float> bestSim(static_cast<size_t>(nE), 0.0f);
    for (int32 k = boundary; k < nE; ++k) {
      const int32 c = order[k];
      float best = -FLT_MAX;
      for (size_t l = 0; l < nbE[c].size(); ++l) {
        if (labelsE[nbE[c][l]] != -1 && simE[c][l] > best) {
          best = simE[c][l];
          bestLink[c] = nbE[c][l];
        }
      }
      bestSim[c] = best;
    }
    for (;;) {
      int32 pick = -1;
      float running = thrE;
      for (int32 k = boundary; k < nE; ++k) {
        if (bestSim[order[k]] > running) {
          running = bestSim[order[k]];
          pick = k;
        }
      }
      if (pick < 0) return;
      const int32 c = order[pick];
      labelsE[c] = labelsE[bestLink[c]];
      std::swap(order[pick], order[boundary++]);
      for (size_t l = 0; l < nbE[c].size(); ++l) {
        const int32 r = nbE[c][l];
        if (simE[c][l] > bestSim[r]) {
          bestLink[r] = c;
          bestSim[r] = simE[c][l];
        }
      }
    }
  }

  // Fuses cluster b into a when b's cues hold more links to a than
  // fuse thr x size(b); the counts are taken once before any fusion.
  void fuse() {
    const int32 k = maxLabel() + 1;
    if (k <= 0) return;
    std::vector<int32> edges(static_cast<size_t>(k) * static_cast<size_t>(k), 0);
    ebs_IntArr sizes;
    sizes.size(k);
    sizes.fill(0);
    for (int32 c = 0; c < nE; ++c) {
      const int32 a = labelsE[c];
      if (a < 0) continue;
      ++sizes[a];
      for (int32 r : nbE[c]) {
        const int32 b = labelsE[r];
        if (b >= 0 && b != a) ++edges[static_cast<size_t>(a) * k + b];
      }
    }
    ebs_IntArr scratch;
    const ebs_IntArr order = scratch.sortIndexArr(sizes, 1);
    for (int32 i = 0; i < k; ++i) {
      for (int32 j = i + 1; j < k; ++j) {
        const int32 a = order[i];
        const int32 b = order[j];
        if (static_cast<float>(edges[static_cast<size_t>(a) * k + b]) >
            static_cast<float>(sizes[b]) * paramsE.fuseThrE) {
          std::replace(labelsE.begin(), labelsE.end(), b, a);
        }
      }
    }
  }

  // Removes empty and single-member clusters, keeping the labels
  // contiguous; a lone member joins its strongest labelled neighbour.
  void dissolve() {
    for (int32 v = maxLabel(); v >= 0; --v) {
      int32 count = 0;
      int32 member = -1;
      for (int32 c = 0; c < nE; ++c) {
        if (labelsE[c] == v) {
          ++count;
          member = c;
        }
      }
      if (count > 1) continue;
      for (int32& l : labelsE)
        if (l > v) --l;
      if (member < 0) continue;
      int32 label = -1;
      float best = thrE;
      for (size_t l = 0; l < nbE[member].size(); ++l) {
        const int32 r = nbE[member][l];
        if (labelsE[r] != -1 && r != member && simE[member][l] > best) {
          best = simE[member][l];
          label = labelsE[r];
        }
      }
      labelsE[member] = label;
    }
  }

  // Deals the members of clusters above maxSizeA out in turn over
  // ceil(size / maxSizeA) clusters.
  void split(int32 maxSizeA) {
    for (int32 v = maxLabel() + 1; v >= 0; --v) {
      const int64 count = std::count(labelsE.begin(), labelsE.end(), v);
      if (count <= maxSizeA) continue;
      const int32 parts = static_cast<int32>((count + maxSizeA - 1) / maxSizeA);
      int32 j = 0;
      for (int32& l : labelsE) {
        if (l > v) {
          l += parts - 1;
        } else if (l == v) {
          l = v + j % parts;
          ++j;
        }
      }
    }
  }

  const std::vector<int32>& labels() const { return labelsE; }

 private:
  float weight(float sA) const {
    const float above = std::max(sA - thrE, 0.0f);
    const float f = sA > paramsE.maxSimThrE ? std::max(1.0f - sA, 0.01f) : 1.0f;
    return static_cast<float>(static_cast<double>(above) * static_cast<double>(f));
  }

  int32 maxLabel() const {
    int32 m = -1;
    for (int32 l : labelsE) m = std::max(m, l);
    return m;
  }

  const vfr_SowGrowParams& paramsE;
  float thrE;
  std::vector<int32> labelsE;
  int32 nE;
  std::vector<std::vector<int32>> nbE;
  std::vector<std::vector<float>> simE;
};

std::vector<const evc_Cue*> batchCues(const ebs_ObjectCollection& cueArrA,
                                      const ebs_IntArr& batchA) {
  std::vector<const evc_Cue*> cues(static_cast<size_t>(batchA.size()));
  for (int32 i = 0; i < batchA.size(); ++i) cues[i] = &batchCue(cueArrA, batchA[i]);
  return cues;
}

ebs_IntArr toIntArr(const std::vector<int32>& labelsA) {
  ebs_IntArr out;
  out.size(static_cast<int32>(labelsA.size()));
  for (size_t i = 0; i < labelsA.size(); ++i) out[static_cast<int32>(i)] = labelsA[i];
  return out;
}

}  // namespace

ebs_IntArr vfr_sowGrowCreate(const vfr_SowGrowParams& paramsA, const ebs_ObjectCollection& cueArrA,
                             const ebs_IntArr& batchA, const evc_Relator& relatorA, float thrA,
                             int32 maxClusterSizeA) {
  const std::vector<const evc_Cue*> cues = batchCues(cueArrA, batchA);
  SowGrow work(paramsA, thrA, std::vector<int32>(cues.size(), -1));
  work.link(cues, relatorA);
  if (!work.sow()) return toIntArr(work.labels());
  work.grow();
  if (paramsA.fuseThrE < 1.0f) work.fuse();
  work.dissolve();
  if (maxClusterSizeA > 0) work.split(maxClusterSizeA);
  return toIntArr(work.labels());
}

void vfr_sowGrowAssign(const vfr_SowGrowParams& paramsA, const ebs_ObjectCollection& cueArrA,
                       const ebs_IntArr& batchA, const evc_Relator& relatorA, ebs_IntArr& idArrA,
                       float thrA) {
  const std::vector<const evc_Cue*> cues = batchCues(cueArrA, batchA);
  std::vector<int32> labels(cues.size());
  for (int32 i = 0; i < batchA.size(); ++i) {
    if (batchA[i] >= idArrA.size())
      throw ert_Error("%s:\ncue index %d has no id", "vfr_sowGrowAssign", batchA[i]);
    labels[i] = idArrA[batchA[i]];
  }
  SowGrow work(paramsA, thrA, std::move(labels));
  work.link(cues, relatorA);
  work.grow();
  for (int32 i = 0; i < batchA.size(); ++i) idArrA[batchA[i]] = work.labels()[i];
}
