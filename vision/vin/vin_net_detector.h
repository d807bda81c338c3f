#ifndef VISION_VIN_VIN_NET_DETECTOR_H_
#define VISION_VIN_VIN_NET_DETECTOR_H_

// The heat-map landmark detector of the topology framework. It cuts a
// pose-normalised sample of the face out of the image (the reference graph
// scaled to the reference distance, turned by the head's tilt and pan and
// rigidly fitted onto the image graph), runs its 8-bit network once on it
// and reduces each landmark's heat map to a weighted mean and an
// information matrix, which it maps back into image coordinates and adds
// to the detection.
//
// The network's result holds the n heat maps interleaved along x: the
// element of landmark i at heat-map position (x, y) has the index
// i + x n + y width, the heat-map width being width / n.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ebs/ebs_string.h"
#include "vision/ege/ege_cluster2d.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/ets/ets_alt.h"
#include "vision/vde/vde_estimators.h"
#include "vision/vin/vin_image.h"
#include "vision/vin/vin_int8_image.h"
#include "vision/vin/vin_net.h"
#include "vision/vtp/vtp_topology.h"

namespace vin_NetDetector {

// fImageA sized to sizeA, exponent -7, each element the pixel of the window
// at (xOffsA, yOffsA) minus 128; the window must lie inside the sample.
vin_Int8Image& createFImage(const eim_ByteImage& sampleA, int32 xOffsA, int32 yOffsA,
                            const vin_ImageSize& sizeA, vin_Int8Image& fImageA);

}  // namespace vin_NetDetector

// The weighted moments of one heat map.
struct vin_HeatMapMoments {
  // The summed weight, prior included.
  float weight = 0.0f;
  // The weighted mean, in heat-map coordinates.
  ets_Float2DVec mean;
  // The information matrix [[xx, xy], [xy, yy]], in heat-map coordinates.
  float infoXX = 0.0f;
  float infoXY = 0.0f;
  float infoYY = 0.0f;
};

class vin_Int8NetDetector : public vtp_Detector {
 public:
  vin_Int8NetDetector() = default;
  vin_Int8NetDetector(const vin_Int8NetDetector& detectorA)
      : ert_RefCounter(), vtp_Detector(detectorA) {
    *this = detectorA;
  }

  using vtp_Detector::operator=;
  // A vin_Int8NetDetector is copied; an ebs_ObjectSSet updates the settings
  // "input std dev", "input activity", "precision" and "allow mirroring"
  // that it holds with an object.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vtp_Detector& operator=(const vtp_Detector& detectorA) override;
  // Copies every member, the references deeply.
  virtual vin_Int8NetDetector& operator=(const vin_Int8NetDetector& detectorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  bool allowMirroring() const override { return allowMirroringE; }
  // Adds one observation per landmark id and returns the summed weights.
  float process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                vtp_Detection& detectionA) const override;
  virtual int32 idCount() const { return idArrE.size(); }
  virtual int32 id(int32 indexA) const { return idArrE[indexA]; }

  // The map image -> sample; sampleA receives the sizeA sample and clusterA
  // the landmarks' expected positions in it. imageA must be an
  // eim_ByteImage. matA (linear part only) is applied to the reference
  // shape after the pose.
  ets_Float2DAlt createSample(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                              const vin_ImageSize& sizeA, const ets_Float2DMat& matA,
                              eim_ByteImage& sampleA, ege_Cluster2D& clusterA) const;

  // The moments of landmark indexA's heat map in resultA (n maps
  // interleaved), with the prior point priorA.
  vin_HeatMapMoments heatMapMoments(const vin_Int8Image& resultA, int32 indexA,
                                    const ets_Float2DVec& priorA) const;

  ebs_String nameE;
  // Optional vde_PoseEstimator.
  ebs_ObjectRef poseEstimatorE;
  // The reference landmark graph, an egp_SpatialGraph.
  ebs_ObjectRef refGraphE;
  vde_RefDistance refDistanceE{0, 1, 0.0f};
  // The vin_Int8Net.
  ebs_ObjectRef netE;
  float oneActE = 0.6f;
  float zeroActE = -0.6f;
  // Landmark ids, one per heat map, in heat-map order.
  ebs_IntArr idArrE;
  // One ets_Float2DAlt per id: sample -> heat-map coordinates.
  ebs_ObjectArr altArrE;
  float inputStdDevE = 1.0f;
  float inputActivityE = 1.0f;
  float precisionE = 1.0f;
  bool allowMirroringE = false;
};

#endif  // VISION_VIN_VIN_NET_DETECTOR_H_
