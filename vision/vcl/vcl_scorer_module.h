#ifndef VISION_VCL_VCL_SCORER_MODULE_H_
#define VISION_VCL_VCL_SCORER_MODULE_H_

// vcl_ScorerModule scores a face from the attributes earlier modules of
// the chain produced, without looking at the image: it gathers every
// attribute of the carrier (vcl_getAllAttributes), selects and maps some
// into a vector (vcl_attrVec) and maps the vector to one float. The score
// becomes the carrier's confidence and, under scoreTagE, a new attribute
// for the modules that follow.
//
// Record (after the epi_Module record): short version header 1.00, then a
// braced block with "attr selection", "scalar map" and "score tag"; binary
// the three fields without keys.

#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ebs/ebs_string.h"
#include "vision/epi/epi_module.h"

class vcl_ScorerModule : public ebs_ObjectFrame<vcl_ScorerModule, epi_Module> {
 public:
  vcl_ScorerModule() = default;
  vcl_ScorerModule(const vcl_ScorerModule& moduleA) : ert_RefCounter(), ebs_ObjectFrame(moduleA) {
    *this = moduleA;
  }
  ~vcl_ScorerModule() override = default;

  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Refuses attribute sets that still carry the tags of outdated
  // expression models ("<joy>", "<surprise>", "<sorrow>"); the carrier is
  // unchanged by a failure.
  void inProcess() const override;
  // The module part, deep copies of both references, a copy of the tag.
  virtual vcl_ScorerModule& operator=(const vcl_ScorerModule& moduleA);

  // An ebs_ObjectCollection of selection entries (see vcl_attrVec).
  ebs_ObjectRef attrSelectionE;
  // An ets_ScalarMap from the selected vector to the score.
  ebs_ObjectRef scalarMapE;
  // The attribute the score is published under; empty: not published.
  ebs_String scoreTagE;
};

#endif  // VISION_VCL_VCL_SCORER_MODULE_H_
