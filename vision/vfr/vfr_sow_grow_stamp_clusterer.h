#ifndef VISION_VFR_VFR_SOW_GROW_STAMP_CLUSTERER_H_
#define VISION_VFR_VFR_SOW_GROW_STAMP_CLUSTERER_H_

// The sow-grow clusterer for cues that carry the stamp of the picture they
// were found in (the relator's imageStamp, 0 for none): two faces of one
// picture cannot be one person, so they never end in one cluster unless
// they are near-duplicates (similarity above max sim thr). Batching, id
// numbering, the representative subset and the record are those of
// vfr_SowGrowClusterer.

#include "vision/ebs/ebs_object_frame.h"
#include "vision/evc/evc_clusterer.h"
#include "vision/vfr/vfr_sow_grow.h"

class vfr_SowGrowStampClusterer : public ebs_ObjectFrame<vfr_SowGrowStampClusterer, evc_Clusterer> {
 public:
  vfr_SowGrowStampClusterer() = default;
  vfr_SowGrowStampClusterer(const vfr_SowGrowStampClusterer& clustererA)
      : ert_RefCounter(), ebs_ObjectFrame(clustererA) {
    *this = clustererA;
  }
  ~vfr_SowGrowStampClusterer() override = default;

  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using evc_Clusterer::assignClusters;
  using evc_Clusterer::createClusters;
  // New cluster ids follow the largest id present; returns the number of
  // clusters created.
  int32 createClusters(const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA,
                       ebs_IntArr& idArrA, float thrA = -1,
                       int32 maxClusterSizeA = -1) const override;
  // Returns the number of cues that received an id.
  int32 assignClusters(const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA,
                       ebs_IntArr& idArrA, float thrA) const override;
  using evc_Clusterer::createClusterSubSet;
  // vfr_sowGrowClusterSubSet; stamps play no part in it.
  virtual int32 createClusterSubSet(const ebs_ObjectCollection& cueArrA,
                                    const evc_Relator& relatorA, int32 countA,
                                    ebs_IntArr& indexArrA) const;
  int32 createClusterSubSet(const evc_Relator& relatorA, float thrA, const ebs_IntArr& subSetA,
                            evc_CueInfoArr& cueInfoArrA) const override;

  virtual vfr_SowGrowStampClusterer& operator=(const vfr_SowGrowStampClusterer& clustererA);

  vfr_SowGrowParams paramsE;
  int32 createClustersPairsCapE = 25000000;
  int32 assignClustersPairsCapE = 25000000;
};

#endif  // VISION_VFR_VFR_SOW_GROW_STAMP_CLUSTERER_H_
