#ifndef VISION_EVC_EVC_GRAPH_IMAGE_RELATOR_H_
#define VISION_EVC_EVC_GRAPH_IMAGE_RELATOR_H_

// Graph-image relators compare a cue graph (a model face: one cue per
// landmark node) with a cue image (a cue at every position): the
// similarity of the graph placed at given node positions, and per node the
// displacement that moves it towards its best match. A graph and an image
// can be assigned once (kept alive through counted pointers) and then be
// queried repeatedly; the operations on the assigned pair throw while
// either is missing.
//
// evc_ScanDispGraphImageRelator searches a square window of scan width
// around each node in steps of scan step. With use cache, a step of 1 and
// an image without sub-pixel precision it keeps each node's similarity
// grid, so that a node moved by whole pixels computes only the new cells.
//
// The relators write work arrays and caches from const operations: one
// relator serves one thread.

#include <cmath>

#include "vision/ebs/ebs_arrays.h"
#include "vision/ege/ege_cluster2d.h"
#include "vision/ets/ets_vec_arr.h"
#include "vision/evc/evc_cue.h"
#include "vision/evc/evc_cue_graph.h"
#include "vision/evc/evc_cue_image.h"
#include "vision/evc/evc_trafo.h"

class evc_GraphImageRelator : public evc_Relator {
 public:
  evc_GraphImageRelator() = default;
  evc_GraphImageRelator(const evc_GraphImageRelator& relatorA)
      : ert_RefCounter(), evc_Relator(relatorA) {}

  using evc_Relator::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Relator& operator=(const evc_Relator& relatorA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  bool isCue1Compatible(const ebs_ClassId& classIdA) const override;
  bool isCue2Compatible(const ebs_ClassId& classIdA) const override;
  using evc_Relator::disp;
  using evc_Relator::sim;
  // cue1A the graph, cue2A the image, at the graph's own node positions.
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;

  // The graph at the points of clusterA against the image: the graph's
  // integrator over the node similarities, else their mean.
  virtual float sim(const evc_CueGraph& graphA, const ege_Cluster2D& clusterA,
                    const evc_CueImage& imageA) const;
  // Per node the displacement and similarity; their mean similarity.
  virtual float disp(const evc_CueGraph& graphA, const ege_Cluster2D& clusterA,
                     const evc_CueImage& imageA, ets_Float2DVecArr& vecArrA,
                     ebs_FloatArr& simArrA) const;
  virtual void assign(const evc_CueGraphPtr& cueGraphPtrA);
  virtual void assign(const evc_CueImagePtr& cueImagePtrA);
  virtual float sim(const ege_Cluster2D& clusterA) const;
  virtual float disp(const ege_Cluster2D& clusterA, ets_Float2DVecArr& vecArrA,
                     ebs_FloatArr& simArrA) const;
  // At the assigned graph's own node positions.
  virtual float disp(ets_Float2DVecArr& vecArrA, ebs_FloatArr& simArrA) const;
  virtual float sim(int32 nodeA, const ets_Float2DVec& posA) const;
  virtual float disp(int32 nodeA, const ets_Float2DVec& posA, ets_Float2DVec& vecA) const;

  virtual evc_GraphImageRelator& operator=(const evc_GraphImageRelator&) { return *this; }

  const evc_CueGraph& graph() const;
  const evc_CueImage& image() const;

  evc_CueGraphPtr graphE;
  evc_CueImagePtr imageE;
  mutable ebs_FloatArr simArrE;

 protected:
  // Node cue nodeA of graphA, which must hold at least countA cues.
  static const evc_Cue& nodeCue(const evc_CueGraph& graphA, int32 nodeA, int32 countA);
};

class evc_ScanDispGraphImageRelator : public evc_GraphImageRelator {
 public:
  evc_ScanDispGraphImageRelator() = default;
  evc_ScanDispGraphImageRelator(const evc_ScanDispGraphImageRelator& relatorA)
      : ert_RefCounter(), evc_GraphImageRelator(relatorA) {
    *this = relatorA;
  }

  using evc_GraphImageRelator::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Relator& operator=(const evc_Relator& relatorA) override;
  evc_GraphImageRelator& operator=(const evc_GraphImageRelator& relatorA) override;
  // The three settings; the cache is not copied.
  virtual evc_ScanDispGraphImageRelator& operator=(const evc_ScanDispGraphImageRelator& relatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using evc_GraphImageRelator::disp;
  float disp(const evc_CueGraph& graphA, const ege_Cluster2D& clusterA, const evc_CueImage& imageA,
             ets_Float2DVecArr& vecArrA, ebs_FloatArr& simArrA) const override;
  void assign(const evc_CueGraphPtr& cueGraphPtrA) override;
  void assign(const evc_CueImagePtr& cueImagePtrA) override;
  // Through the grid cache when it is valid.
  float disp(const ege_Cluster2D& clusterA, ets_Float2DVecArr& vecArrA,
             ebs_FloatArr& simArrA) const override;
  float disp(int32 nodeA, const ets_Float2DVec& posA, ets_Float2DVec& vecA) const override;

  // The best similarity of cueA in the window around posA; vecA the move to
  // its position. The centre is tested first and ties keep the earlier.
  float scan(const evc_Cue& cueA, const evc_CueImage& imageA, const ets_Float2DVec& posA,
             ets_Float2DVec& vecA) const;
  // Positions per axis of a cached grid.
  int32 gridSize() const { return static_cast<int32>(std::ceil(scanWidthE)); }

  float scanWidthE = 0.0f;
  float scanStepE = 0.0f;
  bool useCacheE = false;
  mutable ets_Float2DVecArr cacheOriginArrE;
  mutable ebs_FloatArr cacheSimArrE;
  mutable ets_Float2DVecArr cacheDispArrE;
  mutable ebs_FloatArr cacheGridArrE;
  bool cacheValidE = false;

 private:
  void setupCache();
  float cachedDisp(const ege_Cluster2D& clusterA, ets_Float2DVecArr& vecArrA,
                   ebs_FloatArr& simArrA) const;
};

#endif  // VISION_EVC_EVC_GRAPH_IMAGE_RELATOR_H_
