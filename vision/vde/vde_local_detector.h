#ifndef VISION_VDE_VDE_LOCAL_DETECTOR_H_
#define VISION_VDE_VDE_LOCAL_DETECTOR_H_

// Local detectors refine a landmark graph that is already roughly placed on
// a face: from an image and an input graph they produce an output graph that
// fits the image better, with a confidence that is positive for a good fit.
// Input and output may be the same graph. vde_LocalDetector is the interface
// the landmark refiners derive from; the three composites here combine
// other local detectors: side by side with a fusion of their results
// (vde_LocalDetectorPrlArr), one after another on the same graph
// (vde_LocalDetectorSequence), or only near the pose a detector was made for,
// optionally on the mirrored face too (vde_LocalPoseDetector).

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ebs/ebs_string.h"
#include "vision/ebs/ebs_string_records.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/ets/ets_fixed_vec.h"

class vde_LocalDetector : public ebs_Object {
 public:
  vde_LocalDetector() = default;
  vde_LocalDetector(const vde_LocalDetector& detectorA) : ert_RefCounter(), ebs_Object(detectorA) {}

  using ebs_Object::operator=;
  const ebs_ClassId& classId() const override;

  virtual vde_LocalDetector& operator=(const vde_LocalDetector&) { return *this; }
  // The (tilt, pan) in degrees of the face pose the detector is made for.
  virtual ets_Float2DVec refPose() const { return ets_Float2DVec(0, 0); }
  // A derived detector overrides at least one of the two forms: the image
  // form hands byte images to the byte-image form, which hands them back.
  virtual float process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                        egp_SpatialGraph& outGraphA) const;
  virtual float process(const eim_ByteImage& imageA, const egp_SpatialGraph& inGraphA,
                        egp_SpatialGraph& outGraphA) const;
};

class vde_LocalDetectorPrlArr : public vde_LocalDetector {
 public:
  vde_LocalDetectorPrlArr() = default;
  vde_LocalDetectorPrlArr(const vde_LocalDetectorPrlArr& detectorA)
      : ert_RefCounter(), vde_LocalDetector(detectorA) {
    *this = detectorA;
  }

  using vde_LocalDetector::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vde_LocalDetector& operator=(const vde_LocalDetector& detectorA) override;
  // Shares the array and copies the fusion method.
  virtual vde_LocalDetectorPrlArr& operator=(const vde_LocalDetectorPrlArr& detectorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { arrRefE.objectPtr = ebs_ObjectPtr(); }

  // The mean reference pose of the elements.
  ets_Float2DVec refPose() const override;
  using vde_LocalDetector::process;
  // Runs every element on the input and fuses their graphs: "" or
  // "max conf" keeps the strongest, "append nodes" joins the graphs,
  // "fuse graphs" averages matching nodes weighted by confidence. A
  // negative result, or a fusion to which no element contributed, gives
  // the input graph and 0.
  float process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override;

  // An ebs_ObjectCollection of local detectors.
  ebs_ObjectRef arrRefE;
  ebs_String fusionMethodE;
};

class vde_LocalDetectorSequence : public vde_LocalDetector {
 public:
  vde_LocalDetectorSequence() = default;
  vde_LocalDetectorSequence(const vde_LocalDetectorSequence& detectorA)
      : ert_RefCounter(), vde_LocalDetector(detectorA) {
    *this = detectorA;
  }

  using vde_LocalDetector::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vde_LocalDetector& operator=(const vde_LocalDetector& detectorA) override;
  virtual vde_LocalDetectorSequence& operator=(const vde_LocalDetectorSequence& detectorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { sequenceE.free(); }

  ets_Float2DVec refPose() const override;
  using vde_LocalDetector::process;
  // Each element refines the previous one's graph; the mean confidence.
  float process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override;

  ebs_ObjectList sequenceE;
};

class vde_LocalPoseDetector : public vde_LocalDetector {
 public:
  vde_LocalPoseDetector() = default;
  vde_LocalPoseDetector(const vde_LocalPoseDetector& detectorA)
      : ert_RefCounter(), vde_LocalDetector(detectorA) {
    *this = detectorA;
  }

  using vde_LocalDetector::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vde_LocalDetector& operator=(const vde_LocalDetector& detectorA) override;
  // Shares both references and copies the flag and the deviations.
  virtual vde_LocalPoseDetector& operator=(const vde_LocalPoseDetector& detectorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // A node registry read as the node id map becomes its left/right pairs.
  esm_InStream& read(esm_InStream& inA) override;

  ets_Float2DVec refPose() const override;
  using vde_LocalDetector::process;
  // Runs the detector when the face's tilt and pan (convention 0) lie near
  // its reference pose, and with pan symmetry also on the mirrored face;
  // otherwise, or when no attempt reached 0, the input graph and 0.
  float process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override;

  // The (left id, right id) pairs of the registry's "Left"/"Right" names.
  ebs_IntArr idMap(const ebs_IntAssoc& assocA) const;
  // Swaps left and right node ids and negates the pose's pan; positions
  // stay.
  void mirrorNodeIds(egp_SpatialGraph& graphA) const;

  ebs_ObjectRef detectorRefE;
  // An ebs_IntArr of (left id, right id) pairs.
  ebs_ObjectRef nodeIdMapRefE;
  bool enforcePanSymmetryE = false;
  float tiltDevE = 0;
  float panDevE = 0;
};

#endif  // VISION_VDE_VDE_LOCAL_DETECTOR_H_
