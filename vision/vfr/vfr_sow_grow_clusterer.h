#ifndef VISION_VFR_VFR_SOW_GROW_CLUSTERER_H_
#define VISION_VFR_VFR_SOW_GROW_CLUSTERER_H_

// The sow-grow clusterer: groups cues of one person with the sow-grow
// routine. To bound the similarity work it cuts the unassigned cues into
// batches whose pair counts stay near the pairs caps (-1: one batch); cues
// of different creation batches are never compared.

#include "vision/ebs/ebs_object_frame.h"
#include "vision/evc/evc_clusterer.h"
#include "vision/vfr/vfr_sow_grow.h"

// The clusterer's calls with explicit settings, shared by the classes that
// cluster as it does. signatureA names the caller's operation in errors.
// Creation: the unassigned cues in batches of about sqrt(pairsCapA) cues,
// the last batch first, new ids after the largest one present; returns the
// number of clusters created.
int32 vfr_sowGrowCreateClusters(const vfr_SowGrowParams& paramsA, int32 pairsCapA,
                                bool separateStampsA, const char* signatureA,
                                const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA,
                                ebs_IntArr& idArrA, float thrA, int32 maxClusterSizeA);
// Assignment: batches of unassigned cues, each joined by all assigned cues,
// sized so that a batch makes about pairsCapA pairs; returns the number of
// cues that received an id.
int32 vfr_sowGrowAssignClusters(const vfr_SowGrowParams& paramsA, int32 pairsCapA,
                                bool separateStampsA, const char* signatureA,
                                const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA,
                                ebs_IntArr& idArrA, float thrA);
// countA representative cues: the most central one first, then each cue
// whose closeness to those chosen is most typical of the rest.
int32 vfr_sowGrowClusterSubSet(const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA,
                               int32 countA, ebs_IntArr& indexArrA);
// The record fields of the clusterers, keys padded as they have always been.
void vfr_writeSowGrowFields(esm_OutStream& outA, const vfr_SowGrowParams& paramsA, int32 createCapA,
                            int32 assignCapA);
void vfr_readSowGrowFields(esm_InStream& inA, vfr_SowGrowParams& paramsA, int32& createCapA,
                           int32& assignCapA);

// What the sow-grow clusterer classes share: the settings, the record and
// the calls. Self is the class itself; it names itself in errors through
// Self::nameS and keeps cues of one picture apart when separateStampsA.
template <class Self, bool separateStampsA>
class vfr_SowGrowClustererFrame : public ebs_ObjectFrame<Self, evc_Clusterer> {
 public:
  vfr_SowGrowClustererFrame() = default;
  vfr_SowGrowClustererFrame(const vfr_SowGrowClustererFrame& frameA)
      : ert_RefCounter(), ebs_ObjectFrame<Self, evc_Clusterer>(frameA) {}

  using ebs_ObjectFrame<Self, evc_Clusterer>::operator=;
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

  vfr_SowGrowParams paramsE;
  int32 createClustersPairsCapE = 25000000;
  int32 assignClustersPairsCapE = 25000000;

 protected:
  // The typed assignment of Self: the clusterer base and the settings.
  void assignFrame(const vfr_SowGrowClustererFrame& frameA);
};

class vfr_SowGrowClusterer : public vfr_SowGrowClustererFrame<vfr_SowGrowClusterer, false> {
 public:
  static constexpr const char* nameS = "vfr_SowGrowClusterer";

  vfr_SowGrowClusterer() = default;
  vfr_SowGrowClusterer(const vfr_SowGrowClusterer& clustererA)
      : ert_RefCounter(), vfr_SowGrowClustererFrame(clustererA) {
    *this = clustererA;
  }
  ~vfr_SowGrowClusterer() override = default;

  using vfr_SowGrowClustererFrame::operator=;
  const ebs_ClassId& classId() const override;

  virtual vfr_SowGrowClusterer& operator=(const vfr_SowGrowClusterer& clustererA);
};

#endif  // VISION_VFR_VFR_SOW_GROW_CLUSTERER_H_
