#ifndef VISION_EGC_EGC_DISP_GRAPH_IMAGE_RELATOR_H_
#define VISION_EGC_EGC_DISP_GRAPH_IMAGE_RELATOR_H_

// The Gabor graph-image relator: the bunches of a bunch graph against the
// jets of a cue image, by the phase-based displacement estimate. Settings:
// the fraction of bunch members the estimate runs on (1: all; otherwise the
// best by magnitude, at least one), the highest and lowest Gabor levels
// left out (jets of a space-domain image are then computed over the
// remaining coefficients only), and the positions remembered per node on
// the assigned graph and image (0: none, negative counts as 0), whose
// results come back without comparing again. The cache is rebuilt on every
// assignment, record read and typed assignment.

#include <vector>

#include "vision/ebs/ebs_arrays.h"
#include "vision/egc/egc_jets.h"
#include "vision/evc/evc_graph_image_relator.h"

class egc_DispGraphImageRelator : public evc_GraphImageRelator {
 public:
  egc_DispGraphImageRelator() = default;
  egc_DispGraphImageRelator(const egc_DispGraphImageRelator& relatorA)
      : ert_RefCounter(), evc_GraphImageRelator(relatorA) {
    *this = relatorA;
  }

  using evc_GraphImageRelator::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Relator& operator=(const evc_Relator& relatorA) override;
  evc_GraphImageRelator& operator=(const evc_GraphImageRelator& relatorA) override;
  virtual egc_DispGraphImageRelator& operator=(const egc_DispGraphImageRelator& relatorA);
  // Same class and equal settings.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  bool isCue1Compatible(const ebs_ClassId& classIdA) const override;

  using evc_GraphImageRelator::disp;
  using evc_GraphImageRelator::sim;
  float sim(const evc_CueGraph& graphA, const ege_Cluster2D& clusterA,
            const evc_CueImage& imageA) const override;
  // Through the cache when graphA and imageA are the assigned ones.
  float disp(const evc_CueGraph& graphA, const ege_Cluster2D& clusterA, const evc_CueImage& imageA,
             ets_Float2DVecArr& vecArrA, ebs_FloatArr& simArrA) const override;
  // The graph must be an egc_APhBunchGraph.
  void assign(const evc_CueGraphPtr& cueGraphPtrA) override;
  void assign(const evc_CueImagePtr& cueImagePtrA) override;
  float sim(int32 nodeA, const ets_Float2DVec& posA) const override;
  float disp(int32 nodeA, const ets_Float2DVec& posA, ets_Float2DVec& vecA) const override;

  float fastDispFractionE = 1.0f;
  int32 ignoreHighLevelsE = 0;
  int32 ignoreLowLevelsE = 0;
  int32 cachedPositionsE = 1;

  mutable ets_Float2DVecArr dispArrE;
  mutable ebs_FloatArr simWorkArrE;
  mutable ebs_FloatArr fastSimArrE;
  mutable ebs_IntArr fastIndexArrE;
  // Per node: the remembered positions, displacements and similarities,
  // and the index of the last stored entry (-1: none).
  mutable std::vector<ets_Float2DVecArr> cachePosArrE;
  mutable std::vector<ets_Float2DVecArr> cacheDispArrE;
  mutable std::vector<ebs_FloatArr> cacheSimArrE;
  mutable std::vector<int32> cacheLastE;

 private:
  void rebuildCache();
  // The bunch of node nodeA against the image jet at posA.
  float compare(const evc_CueGraph& graphA, const evc_CueImage& imageA, int32 nodeA, int32 countA,
                const ets_Float2DVec& posA, ets_Float2DVec& vecA) const;
};

#endif  // VISION_EGC_EGC_DISP_GRAPH_IMAGE_RELATOR_H_
