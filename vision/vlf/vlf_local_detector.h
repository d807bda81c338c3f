#ifndef VISION_VLF_VLF_LOCAL_DETECTOR_H_
#define VISION_VLF_VLF_LOCAL_DETECTOR_H_

// vlf_LocalDetector refines the landmark graph of one face. In the frame of
// its reference graph it carries a fixed set of scan nodes (each with a tag
// and a staged cascade feature) onto the face through a radial-basis map,
// warps only the part of the image that covers their search windows, and
// moves each node to the confidence-weighted mean of the patch centres its
// feature scores in its window. Outlying nodes are dropped, a second
// radial-basis map carries every reference node along with the scan-node
// displacements, and the result goes back into image coordinates. The
// confidence is tanh(0.001 S / N), S the weight found over the N nodes.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ebs/ebs_string_records.h"
#include "vision/ege/ege_cluster2d.h"
#include "vision/ege/ege_rbf_map.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_int_image.h"
#include "vision/vde/vde_local_detector.h"
#include "vision/vlf/vlf_feature.h"

class vlf_LocalDetector : public vde_LocalDetector {
 public:
  vlf_LocalDetector() = default;
  vlf_LocalDetector(const vlf_LocalDetector& detectorA)
      : ert_RefCounter(), vde_LocalDetector(detectorA) {
    *this = detectorA;
  }

  using vde_LocalDetector::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vde_LocalDetector& operator=(const vde_LocalDetector& detectorA) override;
  // Every stored field; the feature collection is shared again on the next
  // process.
  virtual vlf_LocalDetector& operator=(const vlf_LocalDetector& detectorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Versions up to 1.01; 1.00 has no stride and dense threshold. The older
  // "scan data:" node list with a feature per entry is read too.
  esm_InStream& read(esm_InStream& inA) override;

  // (tilt, pan) of specs().
  ets_Float2DVec refPose() const override;
  using vde_LocalDetector::process;
  float process(const eim_ByteImage& imageA, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override;
  // The weight sum of every scan node in the last process.
  virtual ebs_FloatArr confidenceArr() const { return weightArrE; }

  // The feature of the scan node tagged tagA.
  const vlf_Feature& feature(const ebs_String& tagA) const;
  // specsE when set, else the first feature's.
  const vlf_Specs& specs() const;
  // Shares the feature collection's elements once.
  void init() const;

  vlf_PatchSize patchSizeE;
  int32 scanWidthE = 0;
  int32 scanHeightE = 0;
  int32 strideE = 1;
  float denseConfThrE = 0.0f;
  bool interpolatedWarpingE = true;
  float warpScaleThresholdE = 2.0f;
  // An egp_SpatialGraph.
  ebs_ObjectRef refGraphE;
  // Scan-node positions in reference coordinates.
  ege_Cluster2D scanNodeClusterE;
  // An ebs_ObjectCollection of vlf_Feature, element i for scan node i.
  ebs_ObjectRef featureArrE;
  float stageBaseE = 0.5f;
  // 0 or less: no outlier test.
  float outlierDistanceE = -1.0f;
  ebs_StringList scanNodeNamesE;
  bool resetUndetectedPositionsE = false;
  bool keepInputNodesE = false;
  // A vlf_Specs.
  ebs_ObjectRef specsE;
  // An egp_SpatialMap.
  ebs_ObjectRef shapeMapE;

 private:
  // Finds every node in the crop: found positions, weight sums and flags.
  void searchNodes() const;
  // The checks of the model before a search.
  void checkModel(int32 nodeCountA) const;

  mutable egp_SpatialGraph workGraphE;
  mutable ege_Cluster2D keptPredictedE;
  mutable ege_Cluster2D predictedE;
  mutable ege_Cluster2D foundE;
  mutable ege_Cluster2D keptFoundE;
  mutable eim_ByteImage cropE;
  mutable ebs_FloatArr weightArrE;
  mutable ebs_BoolArr foundArrE;
  mutable ebs_IntArr rankArrE;
  mutable ege_RBFMap2D rbfMapE;
  mutable ebs_ObjectArr featureWorkE;
  mutable ebs_ByteArr warpBufE;
  mutable bool initializedE = false;
  mutable eim_IntImage sumImageE;
  mutable eim_IntImage sqSumImageE;
};

#endif  // VISION_VLF_VLF_LOCAL_DETECTOR_H_
