#ifndef VISION_VDE_VDE_LANDMARKER_MODULE_H_
#define VISION_VDE_VDE_LANDMARKER_MODULE_H_

// vde_LandmarkerModule refines the face graph that the detector module left
// in the carrier and derives from it what later stages read: the refined
// graph (in place), the pose angles (tilt, pan, roll, convention 1),
// optional light and surface estimates, the toolkit graph (a template graph
// warped onto the landmarks, or the refined graph itself), a bounding box,
// the confidence (also as the attribute "lm-conf"), the module id, and the
// approval. It runs once per face in in(); out() is the base's.
// vde_BoxParam turns a landmark graph into a box centred on the landmarks,
// sized by their root-mean-square spread and shifted by an offset that
// turns with the head.
//
// Copies of the module (typed assignment) share their components.

#include "vision/ebs/ebs_object.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ege/ege_rbf_map.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/epi/epi_module.h"
#include "vision/ets/ets_fixed_vec.h"
#include "vision/ets/ets_shapes.h"

class vde_BoxParam : public ebs_Object {
 public:
  vde_BoxParam() = default;
  vde_BoxParam(const vde_BoxParam& paramA) : ert_RefCounter(), ebs_Object(paramA) {
    *this = paramA;
  }

  virtual vde_BoxParam& operator=(const vde_BoxParam& paramA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // The zero rectangle for a graph without nodes.
  ets_FloatRect box(const egp_SpatialGraph& graphA) const;

  float aspectRatioE = 1.0f;
  float scaleE = 1.0f;
  ets_Float2DVec offsetE;
  ets_Float3DVec poseOffsetE;
};

class vde_LandmarkerModule : public epi_Module {
 public:
  vde_LandmarkerModule() = default;
  vde_LandmarkerModule(const vde_LandmarkerModule& moduleA)
      : ert_RefCounter(), epi_Module(moduleA) {
    *this = moduleA;
  }

  using epi_Module::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  epi_Module& operator=(const epi_Module& moduleA) override;
  virtual vde_LandmarkerModule& operator=(const vde_LandmarkerModule& moduleA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  void inProcess() const override;

  bool allowColorE = false;
  // Required: a vde_LocalDetector.
  ebs_ObjectRef localDetectorE;
  // Optional components: an egp_GraphOperator, a vde_PoseEstimator, a
  // vde_LightEstimator, a vde_SurfaceEstimator, an ets_ScalarOperator on
  // the confidence, the template egp_SpatialGraph and a vde_BoxParam.
  ebs_ObjectRef graphOperatorE;
  ebs_ObjectRef poseEstimatorE;
  ebs_ObjectRef lightEstimatorE;
  ebs_ObjectRef surfaceEstimatorE;
  ebs_ObjectRef confMapE;
  ebs_ObjectRef sdkGraphE;
  ebs_ObjectRef boxParamE;
  // Work state: the warp of the template onto the landmarks.
  mutable ege_RBFMap3D rbfMapE;
};

#endif  // VISION_VDE_VDE_LANDMARKER_MODULE_H_
