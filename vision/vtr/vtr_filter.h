#ifndef VISION_VTR_VTR_FILTER_H_
#define VISION_VTR_VTR_FILTER_H_

// Pose smoothing of tracked graphs. A graph filter (vtr_Filter) fits the
// pose of its reference graph onto the current graph, smooths each pose
// parameter with its own one-dimensional filter (vtr_ScalarFilter) and
// returns the reference graph placed at the smoothed pose.
// vtr_RigidFilter smooths position, log scale and the three head angles;
// vtr_RigidPlanarFilter position, log scale and the in-plane angle. An
// absent scalar filter leaves its parameter unfiltered.
//
// vtr_KalmanScalarFilter is a constant-velocity Kalman filter of one value.
// Its prediction step forms the new covariance term P01 from P11 and the
// process noise only; the previous P01 does not enter it.
//
// Both graph filters take the scale as ln(det(A)^0.333) of the fitted
// matrix A, the planar one too, so a face twice the model's size comes back
// at about 1.59 times the model's size.

#include "vision/ebs/ebs_object.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/ets/ets_fixed_vec.h"

class vtr_Filter : public ebs_Object {
 public:
  vtr_Filter() = default;
  vtr_Filter(const vtr_Filter& filterA) : ert_RefCounter(), ebs_Object(filterA) {}

  using ebs_Object::operator=;
  const ebs_ClassId& classId() const override;

  virtual vtr_Filter& operator=(const vtr_Filter&) { return *this; }
  virtual void reset() = 0;
  // The filtered graph into outGraphA; returns the confidence.
  virtual float process(float confidenceA, double timeStampA, const egp_SpatialGraph& inGraphA,
                        egp_SpatialGraph& outGraphA) const = 0;
  // The graph predicted for timeA; returns the last confidence (0 before
  // any measurement).
  virtual float predict(double timeA, egp_SpatialGraph& outGraphA) const = 0;
  virtual void smoothness(float smoothnessA) = 0;
};

class vtr_ScalarFilter : public ebs_Object {
 public:
  vtr_ScalarFilter() = default;
  vtr_ScalarFilter(const vtr_ScalarFilter& filterA) : ert_RefCounter(), ebs_Object(filterA) {}

  using ebs_Object::operator=;
  const ebs_ClassId& classId() const override;

  virtual vtr_ScalarFilter& operator=(const vtr_ScalarFilter&) { return *this; }
  virtual void reset() = 0;
  // The filtered value.
  virtual float process(double timeA, float valueA) = 0;
  // The base ignores weightA.
  virtual float process(double timeA, float valueA, float weightA);
  virtual float predict(double timeA) const = 0;
};

class vtr_KalmanScalarFilter : public vtr_ScalarFilter {
 public:
  vtr_KalmanScalarFilter() = default;
  vtr_KalmanScalarFilter(const vtr_KalmanScalarFilter& filterA)
      : ert_RefCounter(), vtr_ScalarFilter(filterA) {
    *this = filterA;
  }

  using vtr_ScalarFilter::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vtr_ScalarFilter& operator=(const vtr_ScalarFilter& filterA) override;
  // Copies the parameters (p init, q, r); the state stays.
  virtual vtr_KalmanScalarFilter& operator=(const vtr_KalmanScalarFilter& filterA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Drops the state: the next process starts from its value.
  void reset() override;
  float process(double timeA, float valueA) override { return process(timeA, valueA, 1.0f); }
  // The measurement noise is r times weightA.
  float process(double timeA, float valueA, float weightA) override;
  // value + velocity * (timeA - last time); the state stays.
  float predict(double timeA) const override;

  // Initial covariance (P00, P11, P01).
  ets_Float3DVec pInitE;
  // Process noise added per step to P00, P11 and P01.
  ets_Float3DVec qE;
  float rE = 0.0f;

  float valueE = 0.0f;
  float velocityE = 0.0f;
  // Negative: no state yet.
  double lastTimeE = 0.0;
  float p00E = 0.0f;
  float p11E = 0.0f;
  float p01E = 0.0f;
};

class vtr_RigidFilter : public vtr_Filter {
 public:
  vtr_RigidFilter() = default;
  vtr_RigidFilter(const vtr_RigidFilter& filterA) : ert_RefCounter(), vtr_Filter(filterA) {
    *this = filterA;
  }

  using vtr_Filter::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vtr_Filter& operator=(const vtr_Filter& filterA) override;
  // Deep copies of the reference graph and the scalar filters, and the
  // smoothness; the working state stays.
  virtual vtr_RigidFilter& operator=(const vtr_RigidFilter& filterA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  void reset() override { resetFlagE = true; }
  float process(float confidenceA, double timeStampA, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override;
  float predict(double timeA, egp_SpatialGraph& outGraphA) const override;
  void smoothness(float smoothnessA) override {
    smoothnessE = smoothnessA;
    reset();
  }

  // An egp_SpatialGraph.
  ebs_ObjectRef refGraphE;
  // vtr_ScalarFilter each, or empty.
  mutable ebs_ObjectRef xFilterE;
  mutable ebs_ObjectRef yFilterE;
  mutable ebs_ObjectRef scaleFilterE;
  mutable ebs_ObjectRef rollFilterE;
  mutable ebs_ObjectRef panFilterE;
  mutable ebs_ObjectRef tiltFilterE;
  float smoothnessE = 1.0f;

  mutable bool resetFlagE = true;
  mutable float lastConfidenceE = 0.0f;
  mutable double lastTimeE = 0.0;
  // x, y, log scale, then tilt, pan and roll in degrees.
  mutable float xE = 0.0f, yE = 0.0f, scaleE = 0.0f, tiltE = 0.0f, panE = 0.0f, rollE = 0.0f;
};

class vtr_RigidPlanarFilter : public vtr_Filter {
 public:
  vtr_RigidPlanarFilter() = default;
  vtr_RigidPlanarFilter(const vtr_RigidPlanarFilter& filterA)
      : ert_RefCounter(), vtr_Filter(filterA) {
    *this = filterA;
  }

  using vtr_Filter::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vtr_Filter& operator=(const vtr_Filter& filterA) override;
  // Deep copies of the reference graph and the scalar filters, and the
  // smoothness; the working state stays.
  virtual vtr_RigidPlanarFilter& operator=(const vtr_RigidPlanarFilter& filterA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  void reset() override { resetFlagE = true; }
  float process(float confidenceA, double timeStampA, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override;
  float predict(double timeA, egp_SpatialGraph& outGraphA) const override;
  void smoothness(float smoothnessA) override {
    smoothnessE = smoothnessA;
    reset();
  }

  ebs_ObjectRef refGraphE;
  mutable ebs_ObjectRef xFilterE;
  mutable ebs_ObjectRef yFilterE;
  mutable ebs_ObjectRef scaleFilterE;
  mutable ebs_ObjectRef rollFilterE;
  float smoothnessE = 1.0f;

  mutable bool resetFlagE = true;
  mutable float lastConfidenceE = 0.0f;
  mutable double lastTimeE = 0.0;
  // x, y, log scale and the in-plane angle in radians.
  mutable float xE = 0.0f, yE = 0.0f, scaleE = 0.0f, rollE = 0.0f;
};

#endif  // VISION_VTR_VTR_FILTER_H_
