#ifndef VISION_VFH_VFH_ADVANCED_CONVERTER_H_
#define VISION_VFH_VFH_ADVANCED_CONVERTER_H_

// vfh_AdvancedConverter, the module that turns a landmarked face into a
// pixel-vector template. It lays the face into the template frame of its
// reference graph (vfh_template_frame.h), cuts a square grey-value patch at
// every patch node, makes each patch a zero-mean unit vector (optionally
// through a per-node vector map), joins the node vectors in graph order and
// optionally maps the whole through a global vector map. The carrier
// receives an evc_IdCue holding an evc_FloatCue of that vector under
// epi_MAIN_VISUAL_CUE.
//
// Threads: the conversion writes the work state, so one converter serves
// one thread at a time.

#include "vision/ebs/ebs_object_ref.h"
#include "vision/eim/eim_float_image.h"
#include "vision/epi/epi_module.h"
#include "vision/ets/ets_vec.h"
#include "vision/vfh/vfh_template_frame.h"

class vfh_AdvancedConverter : public epi_Module {
 public:
  vfh_AdvancedConverter() = default;
  vfh_AdvancedConverter(const vfh_AdvancedConverter& converterA)
      : ert_RefCounter(), epi_Module(converterA) {
    *this = converterA;
  }
  ~vfh_AdvancedConverter() override = default;

  using epi_Module::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  // The module record, the version 1.00 alone, then the fields.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void inProcess() const override;
  // The module base and every parameter, references deeply; no work state.
  virtual vfh_AdvancedConverter& operator=(const vfh_AdvancedConverter& converterA);

  ebs_ObjectRef lmRefE;
  ebs_ObjectRef refGraphE;
  float eyeDistanceE = 0.0f;
  int32 patchWidthE = 0;
  int32 patchBitE = -1;
  bool warpImageE = false;
  ebs_ObjectRef localVecMapE;
  ebs_ObjectRef globalVecMapE;

 private:
  mutable vfh_TemplateFrame frameE;
  mutable eim_FloatImage patchE;
  mutable ets_FloatVec nodeVecE;
  mutable ets_FloatVec mapVecE;
  mutable ets_FloatVec templateE;
};

#endif  // VISION_VFH_VFH_ADVANCED_CONVERTER_H_
