#ifndef VISION_VTP_VTP_LOCAL_TOPOLOGY_DETECTOR_H_
#define VISION_VTP_VTP_LOCAL_TOPOLOGY_DETECTOR_H_

// A local landmark detector that refines a rough landmark graph of one face
// by fitting a 3D topology to landmark detections. It cuts a normalised crop
// of the face out of the image, runs its sequence of steps on the crop --
// vtp_Detector elements add 2D detections, vtp_TopologyFit elements turn
// the detections gathered so far into a fitted landmark graph, and the
// command "reset detection" drops them -- optionally also on the mirrored
// crop with left and right landmarks swapped, and maps the final graph back
// into image coordinates.
//
// Crop geometry: the mean shape is scaled so that the crop distance's two
// reference nodes lie its value apart; s is the scale of the rigid fit of
// that shape onto the input graph. A face at least as large as the
// normalised one (s >= 1) is warped into a crop of the crop size, centred
// on the crop offset from the shape's centroid; a smaller face is copied
// out at its own resolution (clipped to the image), and its graph shifted
// by the corner of the clipped rectangle so that graph and crop stay
// aligned.

#include "vision/ebs/ebs_object_ref.h"
#include "vision/ets/ets_fixed_vec.h"
#include "vision/vde/vde_local_detector.h"
#include "vision/vtp/vtp_topology.h"

class vtp_LocalTopologyDetector : public vde_LocalDetector {
 public:
  vtp_LocalTopologyDetector();
  vtp_LocalTopologyDetector(const vtp_LocalTopologyDetector& detectorA)
      : ert_RefCounter(), vde_LocalDetector(detectorA) {
    *this = detectorA;
  }

  using vde_LocalDetector::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vde_LocalDetector& operator=(const vde_LocalDetector& detectorA) override;
  // Deep copies of every reference, copies of the offset and the sizes.
  virtual vtp_LocalTopologyDetector& operator=(const vtp_LocalTopologyDetector& detectorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // After reading: a node registry in the symmetry map becomes its
  // left/right pairing; (detector, settings) pairs in the sequence become
  // the detector with the settings assigned; the detector overrides are
  // assigned to every detector of the sequence and then dropped.
  esm_InStream& read(esm_InStream& inA) override;

  using vde_LocalDetector::process;
  // The refined graph of the face inGraphA marks; returns the sum of the
  // detectors' scores. imageA must be an eim_ByteImage.
  float process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override;

  // What read does after the fields (see there); callers that build a
  // detector from parts run it themselves.
  void prepareLoaded();

  // The vtp_Topology whose node ids the detections use.
  ebs_ObjectRef topologyE;
  // Optional vde_PoseEstimator that sets the input graph's principal matrix.
  ebs_ObjectRef poseEstimatorE;
  // A vde_RefDistance: the normalised distance of two mean-shape nodes.
  ebs_ObjectRef cropDistanceE;
  ets_Float3DVec cropOffsetE;
  int32 cropWidthE = 200;
  int32 cropHeightE = 200;
  // An ebs_ObjectISet pairing left and right node ids.
  ebs_ObjectRef symmetryMapE;
  // An ebs_ObjectArr of steps.
  ebs_ObjectRef sequenceE;
  // Settings assigned to every detector of the sequence when read.
  ebs_ObjectRef detectorOverridesE;
};

#endif  // VISION_VTP_VTP_LOCAL_TOPOLOGY_DETECTOR_H_
