#ifndef VISION_EGC_EGC_THR_RELATORS_H_
#define VISION_EGC_EGC_THR_RELATORS_H_

// Relators of two abs-phase jet arrays of equal Gabor parameters: the mean
// over the jets of the displacement-compensated similarity of jet i of the
// first array with jet i of the second, a jet below the threshold counting
// 0. The weighted form multiplies jet i by node weight i first (jets
// beyond the weights keep weight 1) and thresholds the weighted value.
// Arrays without jets compare as 0.

#include "vision/ebs/ebs_arrays.h"
#include "vision/evc/evc_small_cues.h"

class egc_DispCueArrThrRelator : public evc_DispSimRelator {
 public:
  egc_DispCueArrThrRelator() = default;
  egc_DispCueArrThrRelator(const egc_DispCueArrThrRelator& relatorA)
      : ert_RefCounter(), evc_DispSimRelator(relatorA), thresholdE(relatorA.thresholdE) {}

  using evc_DispSimRelator::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Relator& operator=(const evc_Relator& relatorA) override;
  virtual egc_DispCueArrThrRelator& operator=(const egc_DispCueArrThrRelator& relatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  bool isCue1Compatible(const ebs_ClassId& classIdA) const override;
  bool isCue2Compatible(const ebs_ClassId& classIdA) const override;
  using evc_DispSimRelator::sim;
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;

  float thresholdE = 0.0f;
};

class egc_DispCueArrThrWgtRelator : public evc_DispSimRelator {
 public:
  egc_DispCueArrThrWgtRelator() = default;
  egc_DispCueArrThrWgtRelator(const egc_DispCueArrThrWgtRelator& relatorA)
      : ert_RefCounter(), evc_DispSimRelator(relatorA) {
    *this = relatorA;
  }

  using evc_DispSimRelator::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Relator& operator=(const evc_Relator& relatorA) override;
  virtual egc_DispCueArrThrWgtRelator& operator=(const egc_DispCueArrThrWgtRelator& relatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  bool isCue1Compatible(const ebs_ClassId& classIdA) const override;
  bool isCue2Compatible(const ebs_ClassId& classIdA) const override;
  using evc_DispSimRelator::sim;
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;

  float thresholdE = 0.0f;
  ebs_FloatArr nodeWeightArrE;
};

#endif  // VISION_EGC_EGC_THR_RELATORS_H_
