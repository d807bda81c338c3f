#ifndef VISION_VLF_VLF_LOCAL_TOPOLOGY_LAYER_H_
#define VISION_VLF_VLF_LOCAL_TOPOLOGY_LAYER_H_

// A landmark detector that refines a face graph by fitting a deformable 3D
// topology to detections found with staged cascade features, in layers
// (normally coarse to fine). Each vlf_LocalTopologyLayer poses and scales
// the topology over the current graph, warps the image into that frame,
// searches a lens-shaped window around every node that has features --
// turning the damped feature responses into a mean position and a
// covariance for the node -- fits the topology to all detections gathered
// so far and maps the fitted graph back into the image.
// vlf_LocalTopologyLayerDetector runs its layers one after another on one
// shared detection.
//
// Damping: a position that missed j of a feature's K active stages weighs
// its confidence times stageBase^j; positions that missed M or more stages,
// M = (int32)(ln 1e-5 / ln stageBase), do not count. The comparison of the
// stages passed with K - M is unsigned, so a feature with fewer than M
// active stages counts no position at all.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_keyed_sets.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ebs/ebs_string_records.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_int_image.h"
#include "vision/vde/vde_estimators.h"
#include "vision/vde/vde_local_detector.h"
#include "vision/vtp/vtp_topology.h"

class vlf_LocalTopologyLayer : public ebs_Object {
 public:
  vlf_LocalTopologyLayer() = default;
  vlf_LocalTopologyLayer(const vlf_LocalTopologyLayer& layerA)
      : ert_RefCounter(), ebs_Object(layerA) {
    *this = layerA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Empties the working feature set, then copies every stored field.
  virtual vlf_LocalTopologyLayer& operator=(const vlf_LocalTopologyLayer& layerA);
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Empties the working feature set; a stage base outside (0, 1) is refused.
  esm_InStream& read(esm_InStream& inA) override;

  // Builds the working feature set: every feature of featureSetE under its
  // node id, and with mirrorPanA a mirrored copy of every feature of
  // non-zero pan under the id of the node's left/right twin in idAssocA.
  void initFeatures(bool mirrorPanA, const ebs_IntAssoc& idAssocA);
  // One layer over graphA (updated in place, image coordinates) and the
  // shared detection; returns the total weight of the window searches.
  float process(const eim_ByteImage& imageA, const vtp_Topology& topologyA,
                egp_SpatialGraph& graphA, vtp_Detection& detectionA) const;
  // The window search on a crop whose frame the posed topology graph shows;
  // adds one detection per node and usable feature, returns the total.
  float search(const eim_ByteImage& cropA, const ebs_IntArr& idArrA,
               const egp_SpatialGraph& topologyGraphA, vtp_Detection& detectionA) const;

  // A vtp_TopologyFit, copied per call.
  ebs_ObjectRef topologyFitE;
  vde_RefDistance refDistanceE;
  int32 scanWidthE = 12;
  int32 scanHeightE = 12;
  // Per node id one vlf_Feature or an ebs_ObjectCollection of them.
  ebs_ObjectISet featureSetE;
  float stageBaseE = 0.3f;
  float maxPanDevE = 360.0f;
  float maxTiltDevE = 360.0f;
  float inputStdDevE = 100.0f;
  float inputActivityE = 1.0f;
  float precisionE = 200.0f;
  bool resetDetectionE = false;
  bool replaceDetectionsE = false;

 private:
  // Per node id an ebs_ObjectArr sharing the features.
  ebs_ObjectISet workSetE;
  mutable eim_ByteImage cropE;
  mutable ebs_ByteArr warpBufferE;
  mutable eim_IntImage sumImageE;
  mutable eim_IntImage sqSumImageE;
};

class vlf_LocalTopologyLayerDetector : public vde_LocalDetector {
 public:
  vlf_LocalTopologyLayerDetector() = default;
  vlf_LocalTopologyLayerDetector(const vlf_LocalTopologyLayerDetector& detectorA)
      : ert_RefCounter(), vde_LocalDetector(detectorA) {
    *this = detectorA;
  }

  using vde_LocalDetector::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vde_LocalDetector& operator=(const vde_LocalDetector& detectorA) override;
  // Copies the fields, then initFeatures() (an empty detector, without
  // layers and association, has nothing to prepare).
  virtual vlf_LocalTopologyLayerDetector& operator=(
      const vlf_LocalTopologyLayerDetector& detectorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Runs initFeatures() after the fields.
  esm_InStream& read(esm_InStream& inA) override;

  using vde_LocalDetector::process;
  // Any image class; the layers see an 8-bit copy.
  float process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override;

  // Prepares every layer's working features from the id association.
  void initFeatures();

  // A vtp_Topology.
  ebs_ObjectRef topologyE;
  // An ebs_IntAssoc naming the node ids; its left/right names drive the
  // mirroring of features.
  ebs_ObjectRef idAssocE;
  bool mirrorPanE = true;
  // vlf_LocalTopologyLayer elements.
  ebs_ObjectArr layerArrE;
};

#endif  // VISION_VLF_VLF_LOCAL_TOPOLOGY_LAYER_H_
