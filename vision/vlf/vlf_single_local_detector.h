#ifndef VISION_VLF_VLF_SINGLE_LOCAL_DETECTOR_H_
#define VISION_VLF_VLF_SINGLE_LOCAL_DETECTOR_H_

// vlf_SingleLocalDetector places a whole reference graph at once: an image
// transform normalises the region around the input graph, one staged
// cascade feature is scanned over the normalised image at a geometric
// series of scales, and the response-weighted mean position and geometric
// mean scale of all scanned patches lay the reference graph (given in patch
// coordinates of scale 1), which goes back into the image and may be merged
// with the input graph. The confidence is the mean weight per evaluated
// patch, optionally mapped by a scalar operator.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_int_image.h"
#include "vision/vde/vde_local_detector.h"

class vlf_SingleLocalDetector : public vde_LocalDetector {
 public:
  vlf_SingleLocalDetector() = default;
  vlf_SingleLocalDetector(const vlf_SingleLocalDetector& detectorA)
      : ert_RefCounter(), vde_LocalDetector(detectorA) {
    *this = detectorA;
  }

  using vde_LocalDetector::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vde_LocalDetector& operator=(const vde_LocalDetector& detectorA) override;
  virtual vlf_SingleLocalDetector& operator=(const vlf_SingleLocalDetector& detectorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using vde_LocalDetector::process;
  float process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override;

  // The transformed image halved while sigmaA exceeds 2^(halvings + 1), then
  // resampled to sigmaA, and its tables rebuilt.
  void setScale(float sigmaA) const;
  // Each pixel of the half-size image the rounded mean of its 2 x 2 block.
  void halve() const;
  // Bilinear in 16.16 fixed point with a 16-bit row buffer; neighbours past
  // the last row or column repeat it.
  void resample() const;

  // A vde_ImageTrafo.
  ebs_ObjectRef imageTrafoE;
  // A vlf_Feature.
  ebs_ObjectRef featureE;
  float stageBaseE = 0.0f;
  float minScaleE = 0.0f;
  float maxScaleE = 0.0f;
  float scaleStepE = 0.0f;
  int32 strideE = 0;
  // -1: no neighbour is evaluated.
  int32 denseStageDropE = -1;
  // An egp_Graph in patch coordinates of scale 1.
  ebs_ObjectRef refGraphE;
  // An ets_ScalarOperator.
  ebs_ObjectRef confMapE;
  // An egp_GraphMerger.
  ebs_ObjectRef graphMergerE;

  // Work state of the last process.
  mutable eim_ByteImage trafoImageE;
  mutable eim_ByteImage scaledImageE;
  mutable eim_IntImage sumImageE;
  mutable eim_IntImage sqSumImageE;
  mutable ebs_ShortArr rowBufE;
  mutable float scaleE = 1.0f;
  mutable int32 halvingsE = 0;
};

#endif  // VISION_VLF_VLF_SINGLE_LOCAL_DETECTOR_H_
