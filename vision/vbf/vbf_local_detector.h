#ifndef VISION_VBF_VBF_LOCAL_DETECTOR_H_
#define VISION_VBF_VBF_LOCAL_DETECTOR_H_

// vbf_LocalDetector, the interface of the bit-image landmark refiners, and
// vbf_LocalScanDetector, the refiner over the whole-image bit scanner at
// scale 1.
//
// A refiner takes a grey image and a graph whose nodes roughly mark facial
// landmarks and returns a refined graph with a confidence. The scan
// detector fits the input graph onto its reference graph (a rigid fit with
// mirroring), moves the reference graph onto it with a radial-basis warp
// and so predicts every scan node; it warps the box around the predicted
// nodes out of the image, searches a small region around each node with
// that node's bit feature, keeps the better half of the nodes and every
// further one with non-negative activity, moves the whole reference graph
// onto the detections with a second radial-basis warp and maps it back
// into the image. An optional shape model then constrains the result.
//
// The confidence is (c - (1 - mean)) / n for c of the n nodes with
// non-negative activity of mean activity mean (1 without such nodes); a
// detector without scan nodes reports 0.
//
// The input and the output graph may be the same object. Threads: process
// is const but rewrites the working state; one detector serves one thread.

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ebs/ebs_string_records.h"
#include "vision/ege/ege_cluster2d.h"
#include "vision/ege/ege_rbf_map.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/vbf/vbf_feature.h"
#include "vision/vbf/vbf_scanner.h"

class vbf_LocalDetector : public ebs_Object {
 public:
  vbf_LocalDetector() = default;
  vbf_LocalDetector(const vbf_LocalDetector& detectorA) : ert_RefCounter(), ebs_Object(detectorA) {}

  virtual vbf_LocalDetector& operator=(const vbf_LocalDetector&) { return *this; }
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for any vbf_LocalDetector.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  // The per-node activities of the last process call.
  virtual ebs_FloatArr actArr() const;
  // The refined graph into outGraphA (which may be inGraphA); returns the
  // confidence.
  virtual float process(const eim_ByteImage& imageA, const egp_SpatialGraph& inGraphA,
                        egp_SpatialGraph& outGraphA) const = 0;
};

// The node lines of the local detectors' ascii records: "nodes = n" and n
// lines of name, info and point (binary records hold the cluster and the
// two lists instead).
void vbf_writeLocalNodes(esm_OutStream& outA, const char* labelA, const ebs_StringList& namesA,
                         const ebs_StringList& infosA, const ege_Cluster2D& clusterA);
// Reads the count form, or with oldFormA the form "scan nodes:" ...
// "end_of_nodes" as well.
void vbf_readLocalNodes(esm_InStream& inA, const char* labelA, bool oldFormA,
                        ebs_StringList& namesA, ebs_StringList& infosA, ege_Cluster2D& clusterA,
                        const char* signatureA);
// The node part of both local detectors' records: the lines above in ascii,
// the info and the name list in binary (the cluster stands earlier in the
// binary record); reading checks that the lists match the cluster.
void vbf_writeNodeSection(esm_OutStream& outA, const ebs_StringList& namesA,
                          const ebs_StringList& infosA, const ege_Cluster2D& clusterA);
void vbf_readNodeSection(esm_InStream& inA, bool oldFormA, ebs_StringList& namesA,
                         ebs_StringList& infosA, ege_Cluster2D& clusterA, const char* signatureA);

// The shape-model step of both detectors: the graph resampled on the model
// graph's nodes, projected onto the first dimA principal components of the
// model (an ebs_ObjectSet of basis matrix 515, mean vector
// 516 and model graph 2) and set into the model graph's structure (z = 0).
// graphA and outGraphA may be the same object.
void vbf_pcaConstrain(const ebs_ObjectRef& pcaMapA, int32 dimA, const egp_SpatialGraph& graphA,
                      egp_SpatialGraph& outGraphA, const char* signatureA);

// The confidence (c - (1 - mean)) / n over the activities (0 without any).
float vbf_localConfidence(const ebs_FloatArr& actArrA);

// The node indices by descending activity, cut to the first floor(n / 2)
// and every further node with non-negative activity; both clusters are
// reduced to them in that order.
void vbf_selectLocalNodes(const ebs_FloatArr& actArrA, ebs_IntArr& orderArrA,
                          ege_Cluster2D& expClusterA, ege_Cluster2D& detClusterA);

// The steps the local detectors share before the search: the fit altA of
// the input graph onto the reference graph, the expected scan nodes and
// the reference graph moved onto the input (graphA), both translated into
// the box around the expected nodes widened by marginXA and marginYA on
// each side, and the image warped into that box. The box is limited to
// 4096 pixels a side.
void vbf_prepareLocalSearch(const eim_ByteImage& imageA, const egp_SpatialGraph& inGraphA,
                            const egp_SpatialGraph& refGraphA, const ege_Cluster2D& nodeClusterA,
                            float marginXA, float marginYA, bool interpolateA,
                            float scaleThresholdA, ets_Float2DAlt& altA, egp_SpatialGraph& graphA,
                            ege_RBFMap2D& rbfMapA, ege_Cluster2D& expClusterA,
                            eim_ByteImage& warpImageA, ebs_ByteArr& warpBufA,
                            const char* signatureA);

// The last step the local detectors share: the graph moved by the warp from
// the expected onto the detected nodes, then back into the input image.
void vbf_finishLocalSearch(const ege_Cluster2D& expClusterA, const ege_Cluster2D& detClusterA,
                           const ets_Float2DAlt& altA, ege_RBFMap2D& rbfMapA,
                           egp_SpatialGraph& graphA);

// rnd of the search regions: to nearest, ties to even, as a signed 16-bit
// value.
int32 vbf_round16(float valueA);

class vbf_LocalScanDetector : public vbf_LocalDetector {
 public:
  static constexpr int32 recordVersion = 100;

  vbf_LocalScanDetector() = default;
  vbf_LocalScanDetector(const vbf_LocalScanDetector& detectorA)
      : ert_RefCounter(), vbf_LocalDetector(detectorA) {
    *this = detectorA;
  }

  using vbf_LocalDetector::operator=;
  // The record's fields, references deeply; no working state.
  virtual vbf_LocalScanDetector& operator=(const vbf_LocalScanDetector& detectorA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Checks the sizes (0 .. 4096) and what is set: a reference graph, a bit
  // parameter, a feature collection with a feature for every scan node.
  esm_InStream& read(esm_InStream& inA) override;

  ebs_FloatArr actArr() const override { return actArrE; }
  float process(const eim_ByteImage& imageA, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override;

  // The record.
  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  int32 scanWidthE = 0;
  int32 scanHeightE = 0;
  ebs_ObjectRef refGraphE;
  ege_Cluster2D nodeClusterE;
  ebs_ObjectRef featureArrE;
  ebs_ObjectRef bitParamE;
  ebs_ObjectRef pcaMapE;
  int32 dimPcaSubSpaceE = 0;
  ebs_StringList nodeInfoListE;
  ebs_StringList nodeNameListE;

  // Working state.
  mutable egp_SpatialGraph graphE;
  mutable ege_Cluster2D expClusterE;
  mutable ege_Cluster2D detClusterE;
  mutable eim_ByteImage warpImageE;
  mutable ebs_ByteArr warpBufE;
  mutable vbf_Scanner scannerE;
  mutable ebs_FloatArr actArrE;
  mutable ebs_IntArr orderArrE;
  mutable ege_RBFMap2D rbfMapE;

 private:
  // Throws naming signatureA unless the set references are of their
  // classes and there is a feature per node; with requireA they must be
  // set.
  void check(const char* signatureA, bool requireA) const;
};

#endif  // VISION_VBF_VBF_LOCAL_DETECTOR_H_
