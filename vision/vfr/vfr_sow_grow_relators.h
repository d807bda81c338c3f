#ifndef VISION_VFR_VFR_SOW_GROW_RELATORS_H_
#define VISION_VFR_VFR_SOW_GROW_RELATORS_H_

// The two early relators that cluster as well, withdrawn from model files:
// both refuse to be read (the deprecation error, before anything of the
// stream is consumed) but are still constructed, assigned, written and
// used. The similarity of two cues is the first cue's own.
//
// vfr_AdvancedSowGrowRelator creates and assigns clusters exactly as
// vfr_SowGrowClusterer does and compares clusters as vfr_StdClusterRelator
// does, with the cues' own similarities.
//
// vfr_SowGrowClusterRelator is the first form of sow-grow clustering: over
// a full similarity matrix it plants seeds whose whole neighbourhood is
// withheld from further seeding, grows by the single best member-candidate
// pair over all clusters, drops one-member clusters and numbers the
// clusters in seeding order. Its work and memory grow with the cube and the
// square of the number of cues; there is no pairs cap.

#include "vision/ebs/ebs_object_frame.h"
#include "vision/evc/evc_cue.h"
#include "vision/vfr/vfr_enums.h"
#include "vision/vfr/vfr_sow_grow.h"

class vfr_AdvancedSowGrowRelator : public ebs_ObjectFrame<vfr_AdvancedSowGrowRelator, evc_Relator> {
 public:
  vfr_AdvancedSowGrowRelator() = default;
  vfr_AdvancedSowGrowRelator(const vfr_AdvancedSowGrowRelator& relatorA)
      : ert_RefCounter(), ebs_ObjectFrame(relatorA) {
    *this = relatorA;
  }

  using ebs_ObjectFrame::operator=;
  virtual vfr_AdvancedSowGrowRelator& operator=(const vfr_AdvancedSowGrowRelator& relatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Always throws the deprecation error.
  esm_InStream& read(esm_InStream& inA) override;

  // What the relator offers; nothing in the library asks.
  bool canCreateClusters() const { return true; }
  bool canAssignClusters() const { return true; }
  bool canCreateClusterSubSet() const { return false; }
  bool canCompareClusters() const { return true; }
  bool canCompareToCluster() const { return true; }

  // vfr_SowGrowClusterer's createClusters and assignClusters with this
  // relator's settings.
  int32 createClusters(const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA,
                       ebs_IntArr& idArrA, float thrA, int32 maxClusterSizeA) const;
  int32 assignClusters(const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA,
                       ebs_IntArr& idArrA, float thrA) const;
  // vfr_StdClusterRelator's comparisons over the cues' own similarities.
  float compareClusters(const ebs_ObjectCollection& cluster1A,
                        const ebs_ObjectCollection& cluster2A) const;
  float compareToCluster(const evc_Cue& cueA, const ebs_ObjectCollection& clusterA) const;

  vfr_SowGrowParams paramsE;
  int32 createClustersPairsCapE = 25000000;
  int32 assignClustersPairsCapE = 25000000;
  // A negative cap means no cap.
  int32 compareClustersPairsCapE = 10000;
  vfr_SimNorm compareClustersNormE = vfr_SIM_NORM_RMS;
  vfr_SimNorm compareToClusterNormE = vfr_SIM_NORM_MAX;
};

class vfr_SowGrowClusterRelator : public ebs_ObjectFrame<vfr_SowGrowClusterRelator, evc_Relator> {
 public:
  vfr_SowGrowClusterRelator() = default;
  vfr_SowGrowClusterRelator(const vfr_SowGrowClusterRelator& relatorA)
      : ert_RefCounter(), ebs_ObjectFrame(relatorA) {
    *this = relatorA;
  }

  using ebs_ObjectFrame::operator=;
  virtual vfr_SowGrowClusterRelator& operator=(const vfr_SowGrowClusterRelator& relatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Always throws the deprecation error.
  esm_InStream& read(esm_InStream& inA) override;

  // Clusters the cues with negative ids; new ids follow the largest id
  // present, in seeding order. Returns the number of clusters created.
  int32 createClusters(const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA,
                       ebs_IntArr& idArrA, float thrA, int32 maxClusterSizeA) const;
  // Each step gives the most similar pair of an unassigned and an assigned
  // cue the assigned cue's id while that similarity reaches the threshold.
  // Returns the number of cues that received an id.
  int32 assignClusters(const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA,
                       ebs_IntArr& idArrA, float thrA) const;

  // Seeds need links above it (when the call's threshold is negative).
  float minSowSimThrE = 0.7f;
  // Links above it count as near-duplicates and weigh little when sowing.
  float maxSowSimThrE = 0.98f;
  // Growth needs links above it, assignment links of at least it (when the
  // call's threshold is negative).
  float growSimThrE = 0.7f;
};

#endif  // VISION_VFR_VFR_SOW_GROW_RELATORS_H_
