#ifndef VISION_VBF_VBF_ADVANCED_LOCAL_DETECTOR_H_
#define VISION_VBF_VBF_ADVANCED_LOCAL_DETECTOR_H_

// The advanced bit-image landmark refiner. It refines a graph as the local
// scan detector does, with these additions:
// - the search runs on the warped image reduced by 2^e (scaleExpE) over all
//   2^e x 2^e sub-sampling phases, through the local scanner;
// - there may be several feature levels, each with its own bit parameter
//   and one feature per scan node. parallelScan scans every level over the
//   whole region and keeps each node's best window over all phases and
//   levels; sequentialScan (e = 0 only) filters the first level's
//   candidates through the later levels and reports each node's scan-info
//   confidence;
// - detections far from a rigid fit of the expected nodes onto the
//   detected ones can be discarded as outliers (outlierDistanceE > 0);
// - with resetUndetectedE, nodes without a detection take their expected
//   position and all nodes drive the warp; otherwise the better half and
//   every further node with non-negative activity do;
// - with keepInputNodesE, input nodes whose ids the result lacks are
//   appended to it;
// - scan nodes named "-" are dropped when the model is read, with their
//   features.
//
// parallelScan leaves a node where no window beats -1 at activity -1 and at
// its expected position.
//
// The input and the output graph may be the same object. Threads: process
// is const but rewrites the working state; one detector serves one thread.

#include <vector>

#include "vision/vbf/vbf_local_detector.h"
#include "vision/vbf/vbf_local_scanner.h"

class vbf_AdvancedLocalScanDetector : public vbf_LocalDetector {
 public:
  static constexpr int32 recordVersion = 105;

  vbf_AdvancedLocalScanDetector() = default;
  vbf_AdvancedLocalScanDetector(const vbf_AdvancedLocalScanDetector& detectorA)
      : ert_RefCounter(), vbf_LocalDetector(detectorA) {
    *this = detectorA;
  }

  using vbf_LocalDetector::operator=;
  // The eighteen record fields, references deeply; no working state.
  virtual vbf_AdvancedLocalScanDetector& operator=(const vbf_AdvancedLocalScanDetector& detectorA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Fields a version lacks keep their values. Checks the sizes, the set
  // references and the levels (at least as many feature levels as bit
  // parameters, each with a feature per scan node), then drops the nodes
  // named "-".
  esm_InStream& read(esm_InStream& inA) override;

  ebs_FloatArr actArr() const override { return actArrE; }
  float process(const eim_ByteImage& imageA, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override;

  // The levels: the bit parameters of bitParamE and as many feature
  // collections of featureArrE.
  void init() const;
  void parallelScan(const eim_ByteImage& imageA, const ebs_ObjectArr& bitParamArrA,
                    const ebs_ObjectArr& featureArrArrA, const ege_Cluster2D& inClusterA,
                    ege_Cluster2D& outClusterA, ebs_FloatArr& actArrA) const;
  void sequentialScan(const eim_ByteImage& imageA, const ebs_ObjectArr& bitParamArrA,
                      const ebs_ObjectArr& featureArrArrA, const ege_Cluster2D& inClusterA,
                      ege_Cluster2D& outClusterA, ebs_FloatArr& actArrA) const;
  // Removes the nodes named "-" with their features; featureArrE becomes a
  // collection of levels when any node goes.
  void dropSkippedNodes();

  // The record.
  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  int32 scanWidthE = 0;
  int32 scanHeightE = 0;
  int32 scaleExpE = 0;
  bool interpolatedWarpingE = true;
  float warpScaleThresholdE = 2.0f;
  ebs_ObjectRef refGraphE;
  ege_Cluster2D nodeClusterE;
  ebs_ObjectRef featureArrE;
  ebs_ObjectRef bitParamE;
  float outlierDistanceE = -1.0f;
  bool sequentialFilterE = false;
  ebs_ObjectRef pcaMapE;
  int32 dimPcaSubSpaceE = 0;
  ebs_StringList nodeInfoListE;
  ebs_StringList nodeNameListE;
  bool resetUndetectedE = false;
  bool keepInputNodesE = false;
  bool weightedPositionE = false;

  // Working state.
  mutable egp_SpatialGraph graphE;
  mutable ege_Cluster2D expClusterE;
  mutable ege_Cluster2D detClusterE;
  mutable eim_ByteImage warpImageE;
  mutable vbf_LocalScanner scannerE;
  mutable ebs_FloatArr actArrE;
  mutable ebs_IntArr orderArrE;
  mutable ege_RBFMap2D rbfMapE;
  mutable std::vector<vbf_LocalScanInfo> scanInfoArrE;
  mutable ebs_ByteArr warpBufE;
  // Per level: the bit parameter and the collection of per-node features,
  // sharing the objects of the record.
  mutable ebs_ObjectArr levelBitParamArrE;
  mutable ebs_ObjectArr levelFeatureArrArrE;

 private:
  // Throws naming signatureA unless the sizes are valid, the set references
  // are of their classes and the levels hold a feature per node; with
  // requireA the references must be set.
  void check(const char* signatureA, bool requireA) const;
  // The levels into the two arrays (shared elements).
  void levels(ebs_ObjectArr& bitParamArrA, ebs_ObjectArr& featureArrArrA,
              const char* signatureA) const;
};

#endif  // VISION_VBF_VBF_ADVANCED_LOCAL_DETECTOR_H_
