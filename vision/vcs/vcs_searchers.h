#ifndef VISION_VCS_VCS_SEARCHERS_H_
#define VISION_VCS_VCS_SEARCHERS_H_

// Gallery searchers.
//
// vcs_Exhaustive compares a probe with every gallery cue and keeps the best
// matches, best first; among equal similarities the lower gallery position
// comes first, and a not-a-number similarity never enters the list.
//
// vcs_RandomFlatCluster is the cluster-based searcher; this library is built
// without its thread library, so its gallery preparation refuses and only
// its settings are kept.
//
// Records (after the ebs_Object record and the bare version number):
// nothing for vcs_Exhaustive; "random seed", "clusters" and "search density"
// for vcs_RandomFlatCluster.

#include <vector>

#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/evc/evc_clusterer.h"

class vcs_Exhaustive : public ebs_ObjectFrame<vcs_Exhaustive, evc_Searcher> {
 public:
  vcs_Exhaustive() = default;
  // A copy is an unassigned searcher.
  vcs_Exhaustive(const vcs_Exhaustive& searcherA) : ert_RefCounter(), ebs_ObjectFrame(searcherA) {}
  using ebs_ObjectFrame::operator=;
  // Copies nothing: the copy is unassigned.
  virtual vcs_Exhaustive& operator=(const vcs_Exhaustive&) { return *this; }
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Keeps a clone of relatorA and pointers to the collection's cues, which
  // must stay alive and unchanged while the searcher is used.
  void assign(const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA) override;
  // The min(gallery size, sizeA) best gallery positions and their
  // similarities, best first; a negative sizeA finds nothing.
  int32 search(const evc_Cue& probeA, int32 sizeA, ebs_IntArr& idxArrA,
               ebs_FloatArr& simArrA) const override;

 private:
  ebs_ObjectRef relatorE;
  std::vector<const evc_Cue*> galleryE;
};

class vcs_RandomFlatCluster : public ebs_ObjectFrame<vcs_RandomFlatCluster, evc_Searcher> {
 public:
  vcs_RandomFlatCluster() = default;
  vcs_RandomFlatCluster(const vcs_RandomFlatCluster& searcherA)
      : ert_RefCounter(), ebs_ObjectFrame(searcherA) {
    *this = searcherA;
  }
  using ebs_ObjectFrame::operator=;
  // Copies the three settings.
  virtual vcs_RandomFlatCluster& operator=(const vcs_RandomFlatCluster& searcherA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // The gallery preparation needs the thread library: all four refuse.
  void assign(const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA) override;
  int32 clusterStep(float* progressPtrA) override;
  void saveClusterData(esm_OutStream& outA) const override;
  void loadClusterData(esm_InStream& inA) override;
  // Refuses while no relator is assigned, which is always the case here.
  int32 search(const evc_Cue& probeA, int32 sizeA, ebs_IntArr& idxArrA,
               ebs_FloatArr& simArrA) const override;

  uint32 randomSeedE = 0;
  int32 clustersE = 0;
  float searchDensityE = 0.0f;
};

#endif  // VISION_VCS_VCS_SEARCHERS_H_
