#ifndef VISION_VFR_VFR_VBF_MODULES_H_
#define VISION_VFR_VFR_VBF_MODULES_H_

// The face finder and landmarker for the bit-image lookup detectors, whose
// detectors report windows and activities as parallel arrays.
//
// vfr_VbfFaceFinder works as the vde face finder, with these differences:
// the carrier's earlier results are kept; the image is always the byte
// image; with roll steps the module always scans the rolls itself and
// suppresses overlaps only then; a face carries no pose entry and no graph
// list, and its graph keeps the principal matrix of the scaled reference
// graph. Its roll step is 0 by default, so "set roll" needs a step first.
// As there, every out() rewrites the carrier set the caller shares.
//
// vfr_VbfLandmarker refines the face graph with one bit-image local
// detector or with a collection of them run in turn (the confidence is then
// their mean; 0 for an empty collection) and optionally fits a template
// graph onto the result as the toolkit graph.

#include <vector>

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ege/ege_rbf_map.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/epi/epi_module.h"
#include "vision/ets/ets_vec_arr.h"

class vbf_Detector;

class vfr_VbfFaceFinder : public ebs_ObjectFrame<vfr_VbfFaceFinder, epi_Module> {
 public:
  vfr_VbfFaceFinder() = default;
  vfr_VbfFaceFinder(const vfr_VbfFaceFinder& finderA) : ert_RefCounter(), ebs_ObjectFrame(finderA) {
    *this = finderA;
  }

  using ebs_ObjectFrame::operator=;
  // The module part, the detector cloned and the three roll fields.
  virtual vfr_VbfFaceFinder& operator=(const vfr_VbfFaceFinder& finderA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  void inProcess() const override;
  void outProcess() const override;
  using epi_Module::execute;
  const void* execute(const ebs_String& commandA, const void* argPtrA) override;
  bool canExecute(const ebs_String& commandA) const override;

  ebs_ObjectRef detectorE;
  float slantStartAngleDegE = 0.0f;
  float slantStepAngleDegE = 0.0f;
  int32 slantStepsE = 0;

 private:
  const vbf_Detector& detector(const char* signatureA) const;
  void scanRolls(const vbf_Detector& detectorA, const eim_ByteImage& imageA) const;

  mutable eim_ByteImage workImageE;
  mutable ets_Float3DVecArr posArrE;
  mutable ebs_FloatArr actArrE;
  mutable ebs_FloatArr rollArrE;
  mutable ebs_IntArr orderE;
  mutable int32 cursorE = 0;
  mutable ebs_ObjectSet workSetE;
  // Windows and activities of each roll step.
  mutable std::vector<ets_Float3DVecArr> stepPosE;
  mutable std::vector<ebs_FloatArr> stepActE;
};

class vfr_VbfLandmarker : public ebs_ObjectFrame<vfr_VbfLandmarker, epi_Module> {
 public:
  vfr_VbfLandmarker() = default;
  vfr_VbfLandmarker(const vfr_VbfLandmarker& landmarkerA)
      : ert_RefCounter(), ebs_ObjectFrame(landmarkerA) {
    *this = landmarkerA;
  }

  using ebs_ObjectFrame::operator=;
  virtual vfr_VbfLandmarker& operator=(const vfr_VbfLandmarker& landmarkerA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  void inProcess() const override;
  void reset() override { hasRunE = false; }

  ebs_ObjectRef detectorE;
  ebs_ObjectRef sdkGraphE;

 private:
  mutable ege_RBFMap2D rbfMapE;
  mutable bool hasRunE = false;
};

#endif  // VISION_VFR_VFR_VBF_MODULES_H_
