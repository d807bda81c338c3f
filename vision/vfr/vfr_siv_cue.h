#ifndef VISION_VFR_VFR_SIV_CUE_H_
#define VISION_VFR_VFR_SIV_CUE_H_

// vfr_SivCue: a face template made of one sub-template per position (cues,
// float vectors or compact vectors, all of one class). Two cues of the same
// id compare position by position; the similarity is the weighted sum of
// the per-position values, centred and scaled, through vfh_fastFermi.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_frame.h"
#include "vision/evc/evc_cue.h"

class vfr_SivCue : public ebs_ObjectFrame<vfr_SivCue, evc_Cue> {
 public:
  vfr_SivCue() = default;
  vfr_SivCue(const vfr_SivCue& cueA) : ert_RefCounter(), ebs_ObjectFrame(cueA) { *this = cueA; }

  using ebs_ObjectFrame::operator=;
  // Copies all seven fields, the arrays deeply.
  virtual vfr_SivCue& operator=(const vfr_SivCue& cueA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override { vecArrE.collectivate(); }

  using evc_Cue::sim;
  // vfh_fastFermi((sum_i wgt_i s_i - centre) x factor) over the positions
  // both cues hold; 0 when there are none.
  float sim(const evc_Cue& cueA) const override;
  // The unweighted per-position similarities s_i.
  void simArr(const evc_Cue& cueA, ebs_FloatArr& arrA) const;

  int32 idE = 0;
  ebs_ObjectArr vecArrE;
  // Stored and copied; the comparison does not use them.
  ebs_FloatArr thrArrE;
  ebs_FloatArr wgtArrE;
  float fermiCenterE = 0.5f;
  float fermiFactorE = 4.0f;
  // Stored and copied; the comparison does not use them.
  ebs_FloatArr statusArrE;
};

#endif  // VISION_VFR_VFR_SIV_CUE_H_
