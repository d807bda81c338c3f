#ifndef VISION_VPF_VPF_LOCAL_DETECTOR_H_
#define VISION_VPF_VPF_LOCAL_DETECTOR_H_

// vpf_LocalDetector refines the landmark graph of one face with patch
// features. Its reference graph is aligned to the input graph, the image
// region around the scan nodes is warped into the reference frame once,
// and each scan node's feature searches a small range of windows around the
// node's expected position with the local scanner. Findings far from an
// affine fit are dropped, the reference graph is bent onto the findings by
// a radial-basis warp and mapped back into the image. The quality is
// (c - (1 - m)) / n over the c of n nodes found with mean activity m, so
// all nodes found at m give (n - 1 + m) / n.
//
// Record (version 1.03, bare header): the scan geometry, the reference
// graph, the scan nodes with three labels each, the features, the outlier
// distance, the optional shape map, the flags, the minimum contrast and the
// reference pose. Older versions are read: before 1.02 a pca map (an object
// set) and its sub dimension stand where the shape map is and become a
// vpf_EigenShapeMap. A node whose second label is "-" is removed on reading.
// Ascii records may list the nodes between "scan nodes:" and
// "end_of_nodes", or start with an inline object list of local detectors,
// which are merged into this one.
//
// Not thread-safe: process changes the working state; one detector serves
// one thread at a time.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ebs/ebs_string_records.h"
#include "vision/ege/ege_cluster2d.h"
#include "vision/ege/ege_rbf_map.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/ets/ets_fixed_vec.h"
#include "vision/vde/vde_local_detector.h"
#include "vision/vpf/vpf_sat_scanner.h"

class vpf_LocalDetector : public vde_LocalDetector {
 public:
  static constexpr int32 recordVersion = 103;

  vpf_LocalDetector() = default;
  vpf_LocalDetector(const vpf_LocalDetector& detectorA)
      : ert_RefCounter(), vde_LocalDetector(detectorA) {
    *this = detectorA;
  }

  using vde_LocalDetector::operator=;
  // A local detector of this class is copied; a collection of them is
  // merged (create).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vde_LocalDetector& operator=(const vde_LocalDetector& detectorA) override;
  // Every record field, references deeply; init runs again on next use.
  virtual vpf_LocalDetector& operator=(const vpf_LocalDetector& detectorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override {}
  void releaseWork() override {}
  void collectivate() override {}

  // The tilt and pan of refPoseE.
  ets_Float2DVec refPose() const override;
  using vde_LocalDetector::process;
  // Refines inGraphA into outGraphA and returns the quality. outGraphA may
  // be inGraphA; an error leaves it unchanged.
  float process(const eim_ByteImage& imageA, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override;
  // The activity of every scan node in the last process, in node order.
  virtual ebs_FloatArr actArr() const { return nodeActArrE; }
  // Appends the scan nodes, features and labels of detectorA, which must be
  // a vpf_LocalDetector of the same scan geometry.
  virtual void merge(const vde_LocalDetector& detectorA);

  // This detector becomes element 0 of detectorArrE with the further ones
  // merged in; disabled nodes are removed.
  void create(const ebs_ObjectCollection& detectorArrE);
  // Shares the features once per configuration (compact forms first, when
  // asked for).
  void init() const;

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  int32 scanWidthE = 0;
  int32 scanHeightE = 0;
  bool interpolatedWarpingE = true;
  float warpScaleThresholdE = 2.0f;
  // An egp_SpatialGraph.
  ebs_ObjectRef refGraphE;
  // Expected scan-node positions in reference-graph coordinates.
  ege_Cluster2D nodesE;
  // An ebs_ObjectCollection of vpf_Feature, element i for scan node i.
  mutable ebs_ObjectRef featureArrE;
  // 0 or less: no outlier test.
  float outlierDistanceE = -1.0f;
  // An egp_SpatialMap applied to the result, or empty.
  ebs_ObjectRef shapeMapE;
  // Three labels per node; a second label "-" disables the node.
  ebs_StringList labelList1E;
  ebs_StringList labelList2E;
  ebs_StringList labelList3E;
  bool resetUndetectedE = false;
  bool keepInputNodesE = false;
  bool weightedPositionE = false;
  bool compactFeaturesE = false;
  float minContrastE = 0.0f;
  // Tilt, pan, roll in degrees.
  ets_Float3DVec refPoseE = ets_Float3DVec(0, 0, 0);

 private:
  // Removes the nodes whose second label is "-" with their features and
  // labels.
  void removeDisabledNodes();
  // Reads ascii node lines (second, first and third label, position): up
  // to "end_of_nodes" when untilEndA, else countA of them.
  void readNodeLines(esm_InStream& inA, bool untilEndA, int32 countA);
  // Checks that every node has a feature the scanner's tables can serve.
  void checkFeatures(int32 nodeCountA) const;
  // Searches every node in the warped image.
  void scanNodes() const;

  mutable egp_SpatialGraph workGraphE;
  mutable ege_Cluster2D workClusterE;
  mutable ege_Cluster2D expectedE;
  mutable ege_Cluster2D foundE;
  mutable eim_ByteImage warpedImageE;
  mutable vpf_LocalScanner scannerE;
  mutable ebs_FloatArr nodeActArrE;
  mutable ebs_IntArr nodeOrderE;
  mutable ege_RBFMap2D rbfMapE;
  mutable ebs_ObjectArr featuresInUseE;
  mutable ebs_ByteArr warpBufE;
  mutable bool initializedE = false;
};

#endif  // VISION_VPF_VPF_LOCAL_DETECTOR_H_
