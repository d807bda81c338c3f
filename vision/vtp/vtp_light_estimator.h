#ifndef VISION_VTP_VTP_LIGHT_ESTIMATOR_H_
#define VISION_VTP_VTP_LIGHT_ESTIMATOR_H_

// The light that falls on a face, from an image and its landmark graph: the
// face mesh is fitted to the landmarks, a textured model is made from the
// whole image, reduced so that the reference distance comes out near its
// set value, and the model's light fit gives (Lx, Ly, Lz, ambient).

#include "vision/ebs/ebs_object_ref.h"
#include "vision/vde/vde_estimators.h"

class vtp_LightEstimator : public vde_LightEstimator {
 public:
  vtp_LightEstimator() = default;
  vtp_LightEstimator(const vtp_LightEstimator& estimatorA)
      : ert_RefCounter(), vde_LightEstimator(estimatorA) {
    *this = estimatorA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vde_LightEstimator& operator=(const vde_LightEstimator& estimatorA) override;
  virtual vtp_LightEstimator& operator=(const vtp_LightEstimator& estimatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // (0, 0, 0, 1) when a reference node is missing or the reference nodes
  // lie more than ten image widths apart.
  ets_FloatVec process(const eim_Image& imageA, const egp_SpatialGraph& graphA) const override;
  ets_FloatVec estimate(const eim_Image& imageA, const egp_SpatialGraph& graphA) const {
    return process(imageA, graphA);
  }

  // The texture reduction for reference nodes distanceA pixels apart: the
  // ratio to the set value, at least 1, truncated.
  int32 reductionFactor(float distanceA) const;

  ebs_ObjectRef meshE;
  bool relativeE = false;
  vde_RefDistance refDistanceE;
};

#endif  // VISION_VTP_VTP_LIGHT_ESTIMATOR_H_
