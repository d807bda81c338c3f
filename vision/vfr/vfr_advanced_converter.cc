#include "vision/vfr/vfr_advanced_converter.h"

#include <algorithm>
#include <cmath>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ert/ert_error.h"
#include "vision/ets/ets_compact_vec.h"
#include "vision/evc/evc_compact_cue.h"
#include "vision/evc/evc_small_cues.h"
#include "vision/vfr/vfr_converter.h"
#include "vision/vfr/vfr_feature_vector_creator.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfr/vfr_records.h"

namespace {

constexpr int32 converterIndex = 0x26;
constexpr int32 creatorIndex = 0x21;
constexpr int32 recordVersion = 103;
constexpr const char* inProcessSignature = "void vfr_AdvancedConverter::inProcess() const";

}  // namespace

vfr_AdvancedConverter& vfr_AdvancedConverter::operator=(const vfr_AdvancedConverter& converterA) {
  if (&converterA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(converterA));
  lmRefE = converterA.lmRefE;
  featureVectorCreatorE = converterA.featureVectorCreatorE;
  cueMapperRefE = converterA.cueMapperRefE;
  outDimE = converterA.outDimE;
  cueBitsE = converterA.cueBitsE;
  cueFormatIdE = converterA.cueFormatIdE;
  fermiCenterE = converterA.fermiCenterE;
  fermiFactorE = converterA.fermiFactorE;
  setConfidenceE = converterA.setConfidenceE;
  normalizeVecE = converterA.normalizeVecE;
  createObjectCueE = converterA.createObjectCueE;
  createConfCueE = converterA.createConfCueE;
  return *this;
}

const ebs_ClassId& vfr_AdvancedConverter::classId() const { return vfr_classIdArr[converterIndex]; }

esm_OutStream& vfr_AdvancedConverter::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_endLine(outA);
  vfr_writeLine(outA, "lm ref =                 ", lmRefE);
  vfr_writeLine(outA, "feature vector creator = ", featureVectorCreatorE);
  vfr_writeLine(outA, "cue mapper ref =         ", cueMapperRefE);
  vfr_writeLine(outA, "out dim =                ", outDimE);
  vfr_writeLine(outA, "cue bits =               ", cueBitsE);
  vfr_writeLine(outA, "cue format id =          ", cueFormatIdE);
  vfr_writeLine(outA, "fermi center =           ", fermiCenterE);
  vfr_writeLine(outA, "fermi factor =           ", fermiFactorE);
  vfr_writeLine(outA, "set confidence =         ", setConfidenceE);
  vfr_writeLine(outA, "normalize vec =          ", normalizeVecE);
  vfr_writeLine(outA, "create object cue =      ", createObjectCueE);
  vfr_writeLine(outA, "create conf cue =        ", createConfCueE);
  return outA;
}

esm_InStream& vfr_AdvancedConverter::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfr_AdvancedConverter>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    const int32 version = ebs_version(inA, classId(), recordVersion, true);
    vfr_readLine(inA, "lm ref =", lmRefE);
    vfr_readLine(inA, "feature vector creator =", featureVectorCreatorE);
    vfr_readLine(inA, "cue mapper ref =", cueMapperRefE);
    vfr_readLine(inA, "out dim =", outDimE);
    vfr_readLine(inA, "cue bits =", cueBitsE);
    vfr_readLine(inA, "cue format id =", cueFormatIdE);
    vfr_readLine(inA, "fermi center =", fermiCenterE);
    vfr_readLine(inA, "fermi factor =", fermiFactorE);
    if (version >= 101) vfr_readLine(inA, "set confidence =", setConfidenceE);
    if (version >= 103) {
      vfr_readLine(inA, "normalize vec =", normalizeVecE);
      vfr_readLine(inA, "create object cue =", createObjectCueE);
    }
    if (version >= 102) vfr_readLine(inA, "create conf cue =", createConfCueE);
    return inA;
  });
}

void vfr_AdvancedConverter::collectivate() {
  if (!featureVectorCreatorE.isEmpty()) featureVectorCreatorE.objectPtr->collectivate();
  if (!cueMapperRefE.isEmpty()) cueMapperRefE.objectPtr->collectivate();
}

ebs_ObjectPtr vfr_AdvancedConverter::execute(const ebs_String& commandA,
                                             const ebs_ObjectList& argListA) {
  if (vfr_isTemplateIdCommand(commandA)) return vfr_intAnswer(cueFormatIdE);
  return epi_Module::execute(commandA, argListA);
}

const void* vfr_AdvancedConverter::execute(const ebs_String& commandA, const void* argPtrA) {
  if (vfr_isTemplateIdCommand(commandA)) {
    templateIdE = cueFormatIdE;
    return &templateIdE;
  }
  return epi_Module::execute(commandA, argPtrA);
}

bool vfr_AdvancedConverter::canExecute(const ebs_String& commandA) const {
  return vfr_isTemplateIdCommand(commandA) || epi_Module::canExecute(commandA);
}

void vfr_AdvancedConverter::inProcess() const {
  epi_CommonDCR& carrier = dcr();
  vfr_runLandmarker(lmRefE, carrier, inProcessSignature);
  const eim_Image& image = carrier.image(epi_MAIN_BYTE_IMAGE);
  const egp_SpatialGraph& graph = carrier.spatialGraph(epi_MAIN_SPATIAL_GRAPH);

  if (featureVectorCreatorE.isEmpty() ||
      !featureVectorCreatorE.objectPtr->isKindOf(vfr_classIdArr[creatorIndex])) {
    throw ert_Error("%s:\nwrong or missing feature vector creator", inProcessSignature);
  }
  const auto& creator =
      dynamic_cast<const vfr_FeatureVectorCreator&>(*featureVectorCreatorE.objectPtr);
  const float confidence = creator.process(image, graph, vecE);

  evc_IdCue& idCue = vfr_freshIdCue(carrier);
  evc_FloatCue floatCue;
  floatCue.formatIdE = cueFormatIdE;
  floatCue.fermiCenterE = 0.0f;
  floatCue.fermiFactorE = 4.0f;
  if (const ebs_ObjectSet* mapper = vfr_cueMapper(cueMapperRefE, inProcessSignature)) {
    vfr_applyCueMapper(*mapper, vecE, mapVecE, floatCue, inProcessSignature);
  }
  if (fermiCenterE != -1.0f) floatCue.fermiCenterE = fermiCenterE;
  if (fermiFactorE != -1.0f) floatCue.fermiFactorE = fermiFactorE;
  if (outDimE != -1) vecE.size(std::max(0, std::min(vecE.size(), outDimE)), true);

  double sum = 0;
  for (int32 i = 0; i < vecE.size(); ++i) sum += static_cast<double>(vecE[i]) * vecE[i];
  const float length = static_cast<float>(std::sqrt(sum));
  if (normalizeVecE) vecE.normalize();

  if (createObjectCueE) {
    ebs_ObjectSet set;
    set.set(1, ebs_FloatObj(length));
    if (cueBitsE == 32) {
      set.set(0, vecE);
    } else {
      set.set(0, ets_CompactVec(vecE, cueBitsE));
    }
    evc_ObjectCue objectCue;
    objectCue.objRefE = set;
    idCue.cueCollectionRefE = objectCue;
  } else {
    floatCue.vecE = vecE;
    if (cueBitsE == 32) {
      idCue.cueCollectionRefE = floatCue;
    } else {
      evc_CompactCue compact;
      compact.create(floatCue, cueBitsE);
      idCue.cueCollectionRefE = compact;
    }
  }
  if (createConfCueE) {
    throw ert_Error("%s:\ncreateConfCueE no longer suppported", inProcessSignature);
  }
  if (setConfidenceE) carrier.setConfidence(confidence);
}
