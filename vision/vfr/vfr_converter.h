#ifndef VISION_VFR_VFR_CONVERTER_H_
#define VISION_VFR_VFR_CONVERTER_H_

// vfr_Converter, the converter module that turns the face of a carrier into
// a template: it lays the face onto its reference graph in a square work
// image, samples Gabor jets at the reference nodes and leaves the cue
// under epi_MAIN_VISUAL_CUE inside an evc_IdCue carrying the image id. The
// cue is the jet array itself, a float cue of the jets' magnitudes (plus
// the vectors of optional image projectors, reshaped by an optional cue
// mapper and possibly quantised to a compact cue) or a float cue of the
// jets as complex numbers.
//
// A cue mapper is an ebs_ObjectSet under int32 keys: 1 a collection of
// vector maps applied in order, 2 and 3 the float cue's Fermi centre and
// factor (float objects), 4 an int object OR-ed into the format id and the
// template id; key 8 selects compound cues that are no longer supported.
// The helpers below serve every converter module that reads one.
//
// Record (after the epi_Module record): the short version header (1.09),
// then plain key lines read in order, each gated by the version that
// brought it; binary the same fields without keys.

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/egc/egc_gabor_param.h"
#include "vision/egc/egc_jets.h"
#include "vision/egc/egc_spc_cue_image.h"
#include "vision/ege/ege_rbf_map.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_filters.h"
#include "vision/epi/epi_module.h"
#include "vision/evc/evc_cue.h"
#include "vision/evc/evc_small_cues.h"

// The cue mapper held by mapperRefA, or null when none is set; a mapper
// that is not an ebs_ObjectSet throws "<signatureA>:\nWrong cue mapper".
const ebs_ObjectSet* vfr_cueMapper(const ebs_ObjectRef& mapperRefA, const char* signatureA);

// vecA through the vector maps under key 1 of mapperA, in order (workA
// keeps the mapped vector's storage), then the Fermi centre and factor of
// keys 2 and 3 into cueA where present. Entries of the wrong class throw.
void vfr_applyCueMapper(const ebs_ObjectSet& mapperA, ets_FloatVec& vecA, ets_FloatVec& workA,
                        evc_FloatCue& cueA, const char* signatureA);

// The int of key 4 of mapperA, or 0 without it.
int32 vfr_cueMapperFormatBits(const ebs_ObjectSet& mapperA, const char* signatureA);

// The carrier's epi_MAIN_VISUAL_CUE entry, (re)made as an evc_IdCue under
// the carrier's image id with no cue yet.
evc_IdCue& vfr_freshIdCue(epi_CommonDCR& carrierA);

// carrierA after the landmarker of lmRefA (when set) ran on it: its in(),
// then its out() carrier taken over.
void vfr_runLandmarker(const ebs_ObjectRef& lmRefA, epi_CommonDCR& carrierA,
                       const char* signatureA);

// Whether commandA is "get template id", the one command the converter
// modules add to those of epi_Module.
bool vfr_isTemplateIdCommand(const ebs_String& commandA);

// A new ebs_IntObj holding valueA, as the list form of a command answers.
ebs_ObjectPtr vfr_intAnswer(int32 valueA);

class vfr_Converter : public ebs_ObjectFrame<vfr_Converter, epi_Module> {
 public:
  vfr_Converter() = default;
  vfr_Converter(const vfr_Converter& converterA) : ert_RefCounter(), ebs_ObjectFrame(converterA) {
    *this = converterA;
  }
  ~vfr_Converter() override = default;

  using ebs_ObjectFrame::operator=;
  // The module part and every configuration field (references deep); the
  // work members stay.
  virtual vfr_Converter& operator=(const vfr_Converter& converterA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override;
  void inProcess() const override;
  // "get template id": the list form answers a new ebs_IntObj, the pointer
  // form the address of the module's template-id word.
  ebs_ObjectPtr execute(const ebs_String& commandA, const ebs_ObjectList& argListA) override;
  const void* execute(const ebs_String& commandA, const void* argPtrA) override;
  bool canExecute(const ebs_String& commandA) const override;

  // The cue format id overlay with key 4 of the cue mapper OR-ed in.
  int32 templateId() const;

  ebs_ObjectRef lmRefE;
  ebs_ObjectRef refGraphE;
  float scaleFactorE = 1.0f;
  int32 workWidthE = 128;
  bool histEqualizationE = true;
  egc_GaborParam gaborParamE;
  bool createAbsFloatCueE = false;
  bool createCplFloatCueE = false;
  int32 subSpaceDimE = -1;
  int32 cueBitsE = 32;
  int32 cueFormatIdOverlayE = 0;
  ebs_ObjectRef cueMapperRefE;
  bool centerGraphE = false;
  // A vfs_ImageProjector or a collection of them.
  ebs_ObjectRef imageProjectorRefE;
  int32 ipjSubDimE = -1;

 private:
  // The projectors' vectors, each of unit length, concatenated; empty
  // without projectors.
  void projectorVector(ets_FloatVec& vecA) const;
  // The abs cue from vecA through the cue mapper.
  void mappedCue(const ebs_ObjectSet& mapperA, ets_FloatVec& vecA, evc_IdCue& idCueA) const;

  mutable egp_SpatialGraph inGraphE;
  mutable egp_SpatialGraph refWorkGraphE;
  mutable ege_RBFMap2D rbfMapE;
  mutable eim_ByteImage workImageE;
  mutable eim_HistEqualization histEqE;
  mutable egc_APhSpcCueImg cueImageE;
  mutable egc_APhHomCueArr jetArrE;
  mutable ege_Cluster2D pointsE;
  mutable ets_FloatVec vecE;
  mutable ets_FloatVec projectionE;
  mutable ets_FloatVec partE;
  mutable ets_FloatVec mapVecE;
  mutable int32 templateIdE = 0;
};

#endif  // VISION_VFR_VFR_CONVERTER_H_
