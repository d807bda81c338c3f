#ifndef VISION_VFR_VFR_VDE_LANDMARKER_H_
#define VISION_VFR_VFR_VDE_LANDMARKER_H_

// vfr_VdeLandmarker follows a face finder: it moves the landmark graph of
// the carrier's one face onto the landmarks its local detector finds,
// optionally estimates the head pose, optionally fits a denser template
// graph onto the refined landmarks (the toolkit graph), and stores the
// detector's confidence raised to confExpE as the carrier's confidence and
// as the attribute "lm-conf"; the carrier leaves approved.
//
// Records of versions 1.00 and 1.01 may hold a collection of detectors in
// place of one; reading turns it into a vde_LocalDetectorSequence.

#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ege/ege_rbf_map.h"
#include "vision/epi/epi_module.h"

class vfr_VdeLandmarker : public ebs_ObjectFrame<vfr_VdeLandmarker, epi_Module> {
 public:
  vfr_VdeLandmarker() = default;
  vfr_VdeLandmarker(const vfr_VdeLandmarker& landmarkerA)
      : ert_RefCounter(), ebs_ObjectFrame(landmarkerA) {
    *this = landmarkerA;
  }

  using ebs_ObjectFrame::operator=;
  // The module part and every setting, the references cloned.
  virtual vfr_VdeLandmarker& operator=(const vfr_VdeLandmarker& landmarkerA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  void inProcess() const override;
  void reset() override { hasRunE = false; }

  // Whether inProcess ran since the last reset.
  bool hasRun() const { return hasRunE; }

  ebs_ObjectRef detectorE;
  ebs_ObjectRef poseEstimatorE;
  ebs_ObjectRef sdkGraphE;
  bool depthSdkGraphE = false;
  float confExpE = 1.0f;
  bool allowColorE = false;

 private:
  // An old record's detector collection as a detector sequence.
  void convertDetectorCollection();

  mutable ege_RBFMap2D rbfMapE;
  mutable bool hasRunE = false;
};

#endif  // VISION_VFR_VFR_VDE_LANDMARKER_H_
