#ifndef VISION_VQC_VQC_CONVERTER_H_
#define VISION_VQC_VQC_CONVERTER_H_

// The two builders of quantized templates: a feature-vector creator turns
// a face image and its landmark graph into a float vector, a quantizer
// turns the vector into a vqc_Cue, and an optional relator gives the cue
// its inverse norm 1 / sqrt(self similarity).
//
// vqc_Converter is the pipeline module: it reads the face from its
// carrier (or from a pre-template, a stored normalised face, under
// epi_PRE_CUE), optionally runs a landmarker module first, and leaves the
// template under epi_MAIN_VISUAL_CUE. Its pre-template mode ("off", "out",
// "in", "restore") makes it hand out a pre-template instead, rebuild the
// template from one, or only restore the face's image and graph.
//
// vqc_CueCreator is the recognition side's cue creator: it fills a vqc_Cue
// or a protected vqc_AdvancedCue from an image, a graph and a score.
//
// Records (after the base record; version as a number only): converter
// 1.02 (1.00 ends after "norm relator ref", 1.01 has the pre-template
// fields but no "set confidence"), creator 1.01 (1.00 ends after "cue
// format id"); ascii one key line per field, binary the fields alone.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ebs/ebs_string.h"
#include "vision/epi/epi_module.h"
#include "vision/vcv/vcv_cue_creator.h"
#include "vision/vqc/vqc_cue.h"

// 1 / sqrt(x) in double precision, where a self similarity x that is not
// above 1e-20 (NaN included) counts as 1, so that no norm divides by 0.
float vqc_inverseNorm(float selfSimA);

// Values of vqc_Converter::preCueModeE.
enum vqc_PreCueMode : int32 {
  vqc_PCM_OFF = 0,
  vqc_PCM_OUT = 1,
  vqc_PCM_IN = 2,
  vqc_PCM_RESTORE = 3,
};

class vqc_Converter : public ebs_ObjectFrame<vqc_Converter, epi_Module> {
 public:
  vqc_Converter() = default;
  vqc_Converter(const vqc_Converter& moduleA) : ert_RefCounter(), ebs_ObjectFrame(moduleA) {
    *this = moduleA;
  }
  ~vqc_Converter() override = default;

  using ebs_ObjectFrame::operator=;
  // The module part and every field, the held objects copied deeply.
  virtual vqc_Converter& operator=(const vqc_Converter& moduleA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Refuses a pre-template mode outside 0 to 3.
  esm_InStream& read(esm_InStream& inA) override;

  // Makes the template (or pre-template) of the face in the carrier as the
  // mode says. A failure leaves the carrier as far as a landmarker changed
  // it.
  void inProcess() const override;
  using epi_Module::execute;
  // "get template id" (a pointer to cueFormatIdE) and "set pretemplate
  // mode" (a text of which the first seven characters count, in any case;
  // "out" makes a pre-template creator on the master graph when none is
  // set); others go to the base.
  const void* execute(const ebs_String& commandA, const void* argPtrA) override;
  bool canExecute(const ebs_String& commandA) const override;

  // Optional landmarker module run on the carrier first.
  ebs_ObjectRef lmRefE;
  // A vcv_FeatureVectorCreator.
  ebs_ObjectRef fvcRefE;
  // A vqc_Quantizer.
  ebs_ObjectRef qtzRefE;
  // The format id of every template, and the id of the pre-templates made.
  int32 cueFormatIdE = 0;
  // Optional vqc_Relator that gives the inverse norm.
  ebs_ObjectRef normRelatorRefE;
  // Also put the creator's score under epi_CONFIDENCE.
  bool setConfidenceE = false;
  int32 preCueModeE = vqc_PCM_OFF;
  // An evc_PreCueCreator.
  ebs_ObjectRef preCueCreatorE;
};

class vqc_CueCreator : public ebs_ObjectFrame<vqc_CueCreator, vcv_CueCreator> {
 public:
  vqc_CueCreator();
  vqc_CueCreator(const vqc_CueCreator& creatorA) : ert_RefCounter(), ebs_ObjectFrame(creatorA) {
    *this = creatorA;
  }
  ~vqc_CueCreator() override = default;

  using ebs_ObjectFrame::operator=;
  // The five fields, the held objects copied deeply.
  virtual vqc_CueCreator& operator=(const vqc_CueCreator& creatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Refuses a cue class other than vqc_Cue and vqc_AdvancedCue.
  esm_InStream& read(esm_InStream& inA) override;

  const ebs_ClassId& cueClassId() const override { return cuePidE; }
  // eim_ByteImage.
  const ebs_ClassId& imageClassId() const override;
  int32 cueFormatId() const override { return cueFormatIdE; }
  // Fills cueA, which must be of class cuePidE, and returns scoreA.
  float process(const eim_Image& imageA, const egp_SpatialGraph& graphA, float scoreA,
                evc_Cue& cueA) const override;

  // A vcv_FeatureVectorCreator.
  ebs_ObjectRef fvcE;
  // A vqc_Quantizer.
  ebs_ObjectRef qtzE;
  // Optional relator for the inverse norm: a vqc_Relator for vqc_Cue
  // output, a vqc_AdvancedRelator for vqc_AdvancedCue output.
  ebs_ObjectRef relE;
  int32 cueFormatIdE = 0;
  // The class of the cues made.
  ebs_ClassId cuePidE;
};

#endif  // VISION_VQC_VQC_CONVERTER_H_
