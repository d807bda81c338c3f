#include "vision/vfr/vfr_sow_grow.h"

#include <algorithm>
#include <cfloat>
#include <unordered_map>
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

  // Takes the relator's image stamp of every batch cue. Without a stamp
  // other than 0 nothing is kept and every later step runs as without
  // stamps.
  void takeStamps(const std::vector<const evc_Cue*>& cuesA, const evc_Relator& relatorA) {
    std::vector<uint32> stamps(static_cast<size_t>(nE));
    bool any = false;
    for (int32 c = 0; c < nE; ++c) {
      stamps[c] = relatorA.imageStamp(*cuesA[c]);
      any = any || stamps[c] != 0;
    }
    if (!any) return;
    stampsE = std::move(stamps);
    for (int32 c = 0; c < nE; ++c) {
      if (stampsE[c] != 0) pictureE[stampsE[c]].push_back(c);
    }
  }

  // Links every pair above the threshold that touches an unlabelled cue;
  // two cues of one picture only above max sim thr.
  void link(const std::vector<const evc_Cue*>& cuesA, const evc_Relator& relatorA) {
    for (int32 i = 0; i < nE; ++i) {
      for (int32 j = i + 1; j < nE; ++j) {
        const float s = relatorA.sim(*cuesA[i], *cuesA[j]);
        if (s > thrE && (labelsE[i] == -1 || labelsE[j] == -1) &&
            (!samePicture(i, j) || s > paramsE.maxSimThrE)) {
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
  // strongest link overall first. A cluster that takes in a cue of a
  // picture is closed to the picture's other cues that are not
  // near-duplicates of it.
  void grow() {
    if (std::none_of(labelsE.begin(), labelsE.end(), [](int32 l) { return l != -1; })) return;
    std::vector<int32> order(static_cast<size_t>(nE));
    for (int32 k = 0; k < nE; ++k) order[k] = k;
    int32 boundary = 0;
    for (int32 k = 0; k < nE; ++k) {
      if (labelsE[order[k]] != -1) std::swap(order[k], order[boundary++]);
    }
    openPermissions(maxLabel() + 1);
    if (!stampsE.empty()) {
      for (int32 k = boundary; k < nE; ++k) {
        const int32 c = order[k];
        forEachOtherFace(c, [&](int32 m) {
          if (labelsE[m] >= 0) forbid(c, labelsE[m]);
        });
      }
    }
    bestLinkE.assign(static_cast<size_t>(nE), -1);
    bestSimE.assign(static_cast<size_t>(nE), 0.0f);
    for (int32 k = boundary; k < nE; ++k) findBestLink(order[k]);
    for (;;) {
      int32 pick = -1;
      float running = thrE;
      for (int32 k = boundary; k < nE; ++k) {
        if (bestSimE[order[k]] > running) {
          running = bestSimE[order[k]];
          pick = k;
        }
      }
      if (pick < 0) break;
      const int32 c = order[pick];
      const int32 label = labelsE[bestLinkE[c]];
      labelsE[c] = label;
      std::swap(order[pick], order[boundary++]);
      for (size_t l = 0; l < nbE[c].size(); ++l) {
        const int32 r = nbE[c][l];
        if (simE[c][l] > bestSimE[r] && permitted(r, label)) {
          bestLinkE[r] = c;
          bestSimE[r] = simE[c][l];
        }
      }
      forEachOtherFace(c, [&](int32 m) {
        forbid(m, label);
        if (bestLinkE[m] >= 0 && labelsE[bestLinkE[m]] == label) findBestLink(m);
      });
    }
    permittedE.clear();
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
  // contiguous; a lone member joins its strongest labelled neighbour, unless
  // that cluster holds another cue of its picture.
  void dissolve() {
    const int32 top = maxLabel();
    for (int32 v = top; v >= 0; --v) {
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
      std::vector<int32> closed;
      forEachOtherFace(member, [&](int32 m) {
        if (labelsE[m] >= 0) closed.push_back(labelsE[m]);
      });
      int32 label = -1;
      float best = thrE;
      for (size_t l = 0; l < nbE[member].size(); ++l) {
        const int32 r = nbE[member][l];
        if (labelsE[r] != -1 && r != member && simE[member][l] > best &&
            std::find(closed.begin(), closed.end(), labelsE[r]) == closed.end()) {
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

  bool samePicture(int32 aA, int32 bA) const {
    return !stampsE.empty() && stampsE[aA] != 0 && stampsE[aA] == stampsE[bA];
  }

  // Whether bA stands in aA's neighbour list above max sim thr.
  bool nearDuplicate(int32 aA, int32 bA) const {
    const std::vector<int32>& nb = nbE[aA];
    const auto at = std::lower_bound(nb.begin(), nb.end(), bA);
    return at != nb.end() && *at == bA && simE[aA][at - nb.begin()] > paramsE.maxSimThrE;
  }

  // visitA(m) for every other cue m of cA's picture, in index order, that is
  // not a near-duplicate of cA; nothing for a cue without a stamp.
  template <class Visit>
  void forEachOtherFace(int32 cA, Visit&& visitA) const {
    if (stampsE.empty() || stampsE[cA] == 0) return;
    for (int32 m : pictureE.at(stampsE[cA])) {
      if (m != cA && !nearDuplicate(cA, m)) visitA(m);
    }
  }

  // Every cue may join every label 0 .. labelsA - 1 until forbidden; kept
  // only while stamps are in use.
  void openPermissions(int32 labelsA) {
    permittedLabelsE = labelsA;
    if (!stampsE.empty())
      permittedE.assign(static_cast<size_t>(nE) * static_cast<size_t>(labelsA), 1);
  }
  bool permitted(int32 cA, int32 labelA) const {
    if (permittedE.empty() || labelA < 0 || labelA >= permittedLabelsE) return true;
    return permittedE[static_cast<size_t>(cA) * permittedLabelsE + labelA] != 0;
  }
  void forbid(int32 cA, int32 labelA) {
    if (permittedE.empty() || labelA < 0 || labelA >= permittedLabelsE) return;
    permittedE[static_cast<size_t>(cA) * permittedLabelsE + labelA] = 0;
  }

  // The strongest link of cA to a labelled cue whose label cA may join.
  void findBestLink(int32 cA) {
    float best = -FLT_MAX;
    int32 link = -1;
    for (size_t l = 0; l < nbE[cA].size(); ++l) {
      const int32 r = nbE[cA][l];
      if (labelsE[r] != -1 && simE[cA][l] > best && permitted(cA, labelsE[r])) {
        best = simE[cA][l];
        link = r;
      }
    }
    bestLinkE[cA] = link;
    bestSimE[cA] = best;
  }

  const vfr_SowGrowParams& paramsE;
  float thrE;
  std::vector<int32> labelsE;
  int32 nE;
  std::vector<std::vector<int32>> nbE;
  std::vector<std::vector<float>> simE;
  // Image stamps (empty when every stamp is 0) and the cues of each stamp.
  std::vector<uint32> stampsE;
  std::unordered_map<uint32, std::vector<int32>> pictureE;
  // Growing's state: per cue its strongest permitted link, and the table
  // of the labels each cue may still join.
  std::vector<int32> bestLinkE;
  std::vector<float> bestSimE;
  std::vector<uint8> permittedE;
  int32 permittedLabelsE = 0;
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
                             int32 maxClusterSizeA, bool separateStampsA) {
  const std::vector<const evc_Cue*> cues = batchCues(cueArrA, batchA);
  SowGrow work(paramsA, thrA, std::vector<int32>(cues.size(), -1));
  if (separateStampsA) work.takeStamps(cues, relatorA);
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
                       float thrA, bool separateStampsA) {
  const std::vector<const evc_Cue*> cues = batchCues(cueArrA, batchA);
  std::vector<int32> labels(cues.size());
  for (int32 i = 0; i < batchA.size(); ++i) {
    if (batchA[i] >= idArrA.size())
      throw ert_Error("%s:\ncue index %d has no id", "vfr_sowGrowAssign", batchA[i]);
    labels[i] = idArrA[batchA[i]];
  }
  SowGrow work(paramsA, thrA, std::move(labels));
  if (separateStampsA) work.takeStamps(cues, relatorA);
  work.link(cues, relatorA);
  work.grow();
  for (int32 i = 0; i < batchA.size(); ++i) idArrA[batchA[i]] = work.labels()[i];
}
