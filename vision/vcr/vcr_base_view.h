// The adapters through which the clustering steps (vcr_cluster_formation.h,
// vcr_threshold_steps.h) work on a vcr_CueInfoBase and keep their candidate list in a
// vcr_IdxSimArr.
#ifndef VISION_VCR_VCR_BASE_VIEW_H_
#define VISION_VCR_VCR_BASE_VIEW_H_

#include "vision/vcr/vcr_cue_info.h"

class vcr_BaseView {
 public:
  explicit vcr_BaseView(vcr_CueInfoBase& baseA) : baseE(baseA) {}
  int32 size() const { return baseE.size(); }
  int32& id(int32 iA) { return baseE[iA].idE; }
  float& density(int32 iA) { return baseE[iA].densityE; }
  float& poolSim(int32 iA) { return baseE[iA].poolToClusterSimE; }
  float& bestSim(int32 iA) { return baseE[iA].bestSimE; }
  int32& bestIdx(int32 iA) { return baseE[iA].bestIdxE; }
  float& confidence(int32 iA) { return baseE[iA].confidenceE; }
  int32 attractId(int32 iA) const { return baseE[iA].attractIdE; }
  bool isRepelled(int32 idA, int32 indexA) const { return baseE.isRepelled(idA, indexA); }
  bool repelRange(int32 indexA, int32& startA, int32& countA) const {
    return baseE.repelRange(indexA, startA, countA);
  }
  bool hasRepelIds() const { return baseE.hasRepelIds(); }
  // The relator's similarity of two elements (with the attract and repel rules).
  float sim(int32 iA, int32 jA) const { return baseE[iA].sim(*baseE.relatorPtrE, baseE[jA]); }

 private:
  vcr_CueInfoBase& baseE;
};

// The bounded candidate list of the best-first growth.
class vcr_IdxSimTop {
 public:
  int32 size() const { return arrE.size(); }
  float minSim() const { return arrE[0].simE; }
  void insertTop(int32 idxA, float simA, int32 maxSizeA) { arrE.insertTop({idxA, simA}, maxSizeA); }
  void updateTop(int32 idxA, float simA, int32 maxSizeA) { arrE.updateTop({idxA, simA}, maxSizeA); }
  int32 popBack() { return arrE.popBack().idxE; }

 private:
  vcr_IdxSimArr arrE;
};

#endif  // VISION_VCR_VCR_BASE_VIEW_H_
