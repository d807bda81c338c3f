#ifndef VISION_EVC_EVC_EXT_CUE_H_
#define VISION_EVC_EVC_EXT_CUE_H_

// A cue that stands for a template held elsewhere (evc_ExtCue) and the
// relator that compares such cues through a callback or a delegate relator
// (evc_ExtRelator). Both borrow what their pointers designate: whoever
// creates them sets the pointers and keeps the templates, the callback's
// context and the delegate alive while they are used. Neither record stores
// the pointers.

#include "vision/evc/evc_cue.h"

// The similarity of two templates (each word 0 its size in bytes) under a
// caller's context.
typedef float (*vtk_SimFuncPtr)(void* contextPtrA, const uint32* template1A,
                                const uint32* template2A);

class evc_ExtCue : public evc_Cue {
 public:
  evc_ExtCue() = default;
  evc_ExtCue(const evc_ExtCue& cueA) : ert_RefCounter(), evc_Cue(cueA) {}

  using evc_Cue::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Cue& operator=(const evc_Cue& cueA) override;
  // Copies nothing: the template belongs to whoever set it.
  virtual evc_ExtCue& operator=(const evc_ExtCue&) { return *this; }
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using evc_Cue::sim;
  // evc_sim of the two templates; cueA must be an evc_ExtCue and both
  // templates must be set.
  float sim(const evc_Cue& cueA) const override;

  // The template's words; throws when none is set.
  int32 templateWords(const char* signatureA) const;

  const uint32* dataPtrE = nullptr;
};

class evc_ExtRelator : public evc_Relator {
 public:
  struct Relation {
    vtk_SimFuncPtr simFuncPtrE = nullptr;
    void* contextPtrE = nullptr;
    const evc_Relator* simRelatorPtrE = nullptr;
  };

  evc_ExtRelator() = default;
  evc_ExtRelator(const evc_ExtRelator& relatorA) : ert_RefCounter(), evc_Relator(relatorA) {
    *this = relatorA;
  }

  using evc_Relator::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Relator& operator=(const evc_Relator& relatorA) override;
  // Copies the callback, its context and the delegate.
  virtual evc_ExtRelator& operator=(const evc_ExtRelator& relatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using evc_Relator::imageStamp;
  using evc_Relator::sim;
  // The callback on both templates, else the delegate's template similarity,
  // else cue1A's own sim against cue2A.
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;
  // 0 without a delegate.
  uint32 imageStamp(const evc_Cue& cueA) const override;
  uint32 imageStamp(const uint32* arrA, int32 arrSizeA) const override;
  // The delegate's; throws without one.
  bool isConsistent(const void* templatePtrA, ebs_String* reportPtrA) const override;
  // The delegate's; false without one.
  bool query() const override;

  Relation relL;
};

#endif  // VISION_EVC_EVC_EXT_CUE_H_
