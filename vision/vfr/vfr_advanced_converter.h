#ifndef VISION_VFR_VFR_ADVANCED_CONVERTER_H_
#define VISION_VFR_VFR_ADVANCED_CONVERTER_H_

// vfr_AdvancedConverter, the converter module that leaves the feature
// extraction to a feature-vector creator of this library: it runs the
// creator on the carrier's face image and landmark graph, reshapes the
// vector through an optional cue mapper (keys 1 to 3 as for vfr_Converter),
// keeps a leading part of it, scales it to unit length when asked and
// leaves a float, compact or object cue under epi_MAIN_VISUAL_CUE inside an
// evc_IdCue carrying the image id. It can publish the creator's confidence
// as the carrier's.
//
// Record (after the epi_Module record): the short version header (1.03),
// then plain key lines read in order, each gated by the version that
// brought it; binary the same fields without keys.

#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/epi/epi_module.h"
#include "vision/ets/ets_vec.h"

class vfr_AdvancedConverter : public ebs_ObjectFrame<vfr_AdvancedConverter, epi_Module> {
 public:
  vfr_AdvancedConverter() = default;
  vfr_AdvancedConverter(const vfr_AdvancedConverter& converterA)
      : ert_RefCounter(), ebs_ObjectFrame(converterA) {
    *this = converterA;
  }
  ~vfr_AdvancedConverter() override = default;

  using ebs_ObjectFrame::operator=;
  // The module part and every configuration field (references deep).
  virtual vfr_AdvancedConverter& operator=(const vfr_AdvancedConverter& converterA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override;
  void inProcess() const override;
  // "get template id", answering the cue format id.
  ebs_ObjectPtr execute(const ebs_String& commandA, const ebs_ObjectList& argListA) override;
  const void* execute(const ebs_String& commandA, const void* argPtrA) override;
  bool canExecute(const ebs_String& commandA) const override;

  ebs_ObjectRef lmRefE;
  // A vfr_FeatureVectorCreator; required.
  ebs_ObjectRef featureVectorCreatorE;
  ebs_ObjectRef cueMapperRefE;
  int32 outDimE = -1;
  int32 cueBitsE = 8;
  int32 cueFormatIdE = 0;
  // -1 keeps the cue's own value.
  float fermiCenterE = -1.0f;
  float fermiFactorE = -1.0f;
  bool setConfidenceE = false;
  bool normalizeVecE = true;
  bool createObjectCueE = false;
  // Retired: a run with it set fails after the cue was stored.
  bool createConfCueE = false;

 private:
  mutable ets_FloatVec vecE;
  mutable ets_FloatVec mapVecE;
  mutable int32 templateIdE = 0;
};

#endif  // VISION_VFR_VFR_ADVANCED_CONVERTER_H_
