#ifndef VISION_VFR_VFR_CLUSTER_RELATORS_H_
#define VISION_VFR_VFR_CLUSTER_RELATORS_H_

// Cluster relators over the pairwise similarities of a relator.
// vfr_StdClusterRelator folds them by a norm (maximum, mean or root mean
// square), sampling a bounded number of pairs, deterministically, when two
// clusters are large. vfr_SimMapClusterRelator maps the result of another
// cluster relator with a correction that shrinks with the cluster size.

#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/evc/evc_clusterer.h"
#include "vision/vfr/vfr_enums.h"

// The standard relator's comparisons with explicit settings, for the
// classes that compare clusters as it does.
float vfr_compareClusters(const evc_Relator& relatorA, const ebs_ObjectCollection& cluster1A,
                          const ebs_ObjectCollection& cluster2A, int32 pairsCapA,
                          vfr_SimNorm normA);
float vfr_compareToCluster(const evc_Relator& relatorA, const evc_Cue& cueA,
                           const ebs_ObjectCollection& clusterA, vfr_SimNorm normA);

class vfr_StdClusterRelator : public ebs_ObjectFrame<vfr_StdClusterRelator, evc_ClusterRelator> {
 public:
  vfr_StdClusterRelator() = default;
  vfr_StdClusterRelator(const vfr_StdClusterRelator& relatorA)
      : ert_RefCounter(), ebs_ObjectFrame(relatorA) {
    *this = relatorA;
  }

  using ebs_ObjectFrame::operator=;
  virtual vfr_StdClusterRelator& operator=(const vfr_StdClusterRelator& relatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // All pairs while there are fewer than the cap (or no cap), else exactly
  // cap pairs drawn with replacement from a fixed seed.
  float compareClusters(const evc_Relator& relatorA, const ebs_ObjectCollection& cluster1A,
                        const ebs_ObjectCollection& cluster2A) const override;
  // cueA against every element.
  float compareToCluster(const evc_Relator& relatorA, const evc_Cue& cueA,
                         const ebs_ObjectCollection& clusterA) const override;

  // Sets the cap: -1 (no cap) or a positive number of pairs; 0 and values
  // below -1 are refused, as they are on read (a cap of 0 would average
  // no pairs).
  void compareClustersPairsCap(int32 capA);

  // -1 means no cap.
  int32 compareClustersPairsCapE = 10000;
  vfr_SimNorm compareClustersNormE = vfr_SIM_NORM_RMS;
  vfr_SimNorm compareToClusterNormE = vfr_SIM_NORM_MAX;
};

class vfr_SimMapClusterRelator
    : public ebs_ObjectFrame<vfr_SimMapClusterRelator, evc_ClusterRelator> {
 public:
  vfr_SimMapClusterRelator() = default;
  vfr_SimMapClusterRelator(const vfr_SimMapClusterRelator& relatorA)
      : ert_RefCounter(), ebs_ObjectFrame(relatorA) {
    *this = relatorA;
  }

  using ebs_ObjectFrame::operator=;
  // Clones the wrapped relator and copies the numbers.
  virtual vfr_SimMapClusterRelator& operator=(const vfr_SimMapClusterRelator& relatorA);
  const ebs_ClassId& classId() const override;
  // Runs checkConsistency before writing anything.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Runs checkConsistency after reading.
  esm_InStream& read(esm_InStream& inA) override;

  // The wrapped relator's value, mapped when the flag asks for it with the
  // product of the cluster sizes.
  float compareClusters(const evc_Relator& relatorA, const ebs_ObjectCollection& cluster1A,
                        const ebs_ObjectCollection& cluster2A) const override;
  // The same with the cluster's size.
  float compareToCluster(const evc_Relator& relatorA, const evc_Cue& cueA,
                         const ebs_ObjectCollection& clusterA) const override;

  // s + offset, where offset = a - b log10(min(n, cap), at least 1), faded
  // linearly to 0 towards s = 0 below t min and towards s = 1 above t max.
  float map(float simA, double sizeA) const;
  // Throws unless a cluster relator is wrapped and the numbers keep every
  // mapped value in range.
  void checkConsistency() const;

  ebs_ObjectRef clusterRelatorE;
  bool applyToCompareClustersE = false;
  bool applyToCompareToClusterE = false;
  int32 clusterSizeCapE = 1000;
  float aE = 1.0f;
  float bE = 0.0f;
  float tMinE = 0.0f;
  float tMaxE = 1.0f;
};

#endif  // VISION_VFR_VFR_CLUSTER_RELATORS_H_
