#include "vision/vfh/vfh_advanced_converter.h"

#include <algorithm>

#include "vision/epi/epi_common_dcr.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/evc/evc_small_cues.h"
#include "vision/vfh/vfh_library.h"
#include "vision/vfh/vfh_module_steps.h"
#include "vision/vfr/vfr_records.h"

namespace {

constexpr int32 converterIndex = 0x12;
constexpr int32 recordVersion = 100;
constexpr const char* inProcessSignature = "void vfh_AdvancedConverter::inProcess() const";

// Subtracts the mean and scales to unit length; a constant vector becomes
// the zero vector and stays so.
void centreAndNormalize(ets_FloatVec& vecA) {
  const int32 n = vecA.size();
  if (n == 0) return;
  double sum = 0;
  for (int32 i = 0; i < n; ++i) sum += vecA[i];
  const float mean = static_cast<float>(sum / n);
  for (int32 i = 0; i < n; ++i) vecA[i] -= mean;
  vecA.normalize();
}

}  // namespace

void vfh_runLandmarker(const ebs_ObjectRef& landmarkerA, epi_CommonDCR& carrierA,
                       const char* signatureA) {
  if (landmarkerA.isEmpty()) return;
  const auto* landmarker = dynamic_cast<const epi_Module*>(landmarkerA.objectPtr.get());
  if (landmarker == nullptr) {
    throw ert_Error("%s:\nlmRefE holds '%s', not a module", signatureA,
                    landmarkerA.objectPtr->classId().name);
  }
  landmarker->in(carrierA);
  landmarker->out(carrierA);
}

const ets_VectorMap& vfh_vectorMap(const ebs_ObjectRef& refA, const char* whatA,
                                   const char* signatureA) {
  const auto* map = dynamic_cast<const ets_VectorMap*>(refA.objectPtr.get());
  if (map == nullptr) {
    throw ert_Error("%s:\n%s holds '%s', not a vector map", signatureA, whatA,
                    refA.objectPtr->classId().name);
  }
  return *map;
}

ebs_Object& vfh_AdvancedConverter::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vfh_AdvancedConverter>(objectA, classId(), true);
}

vfh_AdvancedConverter& vfh_AdvancedConverter::operator=(const vfh_AdvancedConverter& converterA) {
  if (&converterA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(converterA));
  lmRefE = converterA.lmRefE;
  refGraphE = converterA.refGraphE;
  eyeDistanceE = converterA.eyeDistanceE;
  patchWidthE = converterA.patchWidthE;
  patchBitE = converterA.patchBitE;
  warpImageE = converterA.warpImageE;
  localVecMapE = converterA.localVecMapE;
  globalVecMapE = converterA.globalVecMapE;
  return *this;
}

const ebs_ClassId& vfh_AdvancedConverter::classId() const { return vfh_classIdArr[converterIndex]; }

esm_OutStream& vfh_AdvancedConverter::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_writeLine(outA, "lm ref =       ", lmRefE);
  vfr_writeLine(outA, "ref graph =    ", refGraphE);
  vfr_writeLine(outA, "eye distance = ", eyeDistanceE);
  vfr_writeLine(outA, "patch width =  ", patchWidthE);
  vfr_writeLine(outA, "patch bit =    ", patchBitE);
  vfr_writeLine(outA, "warp image =   ", warpImageE);
  vfr_writeLine(outA, "local vec map =  ", localVecMapE);
  vfr_writeLine(outA, "global vec map = ", globalVecMapE);
  return outA;
}

esm_InStream& vfh_AdvancedConverter::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfh_AdvancedConverter>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vfr_readLine(inA, "lm ref =", lmRefE);
    vfr_readLine(inA, "ref graph =", refGraphE);
    vfr_readLine(inA, "eye distance =", eyeDistanceE);
    vfr_readLine(inA, "patch width =", patchWidthE);
    vfr_readLine(inA, "patch bit =", patchBitE);
    vfr_readLine(inA, "warp image =", warpImageE);
    vfr_readLine(inA, "local vec map =", localVecMapE);
    vfr_readLine(inA, "global vec map =", globalVecMapE);
    return inA;
  });
}

void vfh_AdvancedConverter::inProcess() const {
  epi_CommonDCR& carrier = dcr();
  vfh_runLandmarker(lmRefE, carrier, inProcessSignature);

  const eim_Image& image = carrier.image(epi_MAIN_BYTE_IMAGE);
  const egp_SpatialGraph& graph = carrier.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  const auto* refGraph = dynamic_cast<const egp_SpatialGraph*>(refGraphE.objectPtr.get());
  if (refGraph == nullptr) {
    throw ert_Error("%s:\nreference graph has no eye nodes", inProcessSignature);
  }
  if (patchWidthE < 0) {
    throw ert_Error("%s:\npatch width %i is negative", inProcessSignature, patchWidthE);
  }
  frameE.build(image, graph, *refGraph, eyeDistanceE, patchWidthE, patchBitE, warpImageE,
               inProcessSignature);

  const int32 h = patchWidthE / 2;
  // A node far outside the work image cuts a patch of its edge pixels; the
  // bound keeps the corners within int32.
  constexpr int32 far = 1 << 24;
  templateE.size(0);
  for (int32 i = 0; i < frameE.pointsE.size(); ++i) {
    const ets_Float2DVec& point = frameE.pointsE[i];
    const int32 cx = std::clamp(ert_roundSat<int32>(point.x), -far, far);
    const int32 cy = std::clamp(ert_roundSat<int32>(point.y), -far, far);
    patchE.copy(frameE.workImageE, ets_IntRect(cx - h, cy - h, cx + h, cy + h));
    const int32 n = patchE.width() * patchE.height();
    const float* pixels = patchE.pixels();
    nodeVecE.size(n);
    for (int32 j = 0; j < n; ++j) nodeVecE[j] = pixels[j];
    centreAndNormalize(nodeVecE);
    if (!localVecMapE.isEmpty()) {
      vfh_vectorMap(localVecMapE, "localVecMapE", inProcessSignature).map(nodeVecE, mapVecE);
      nodeVecE = mapVecE;
    }
    centreAndNormalize(nodeVecE);
    for (int32 j = 0; j < nodeVecE.size(); ++j) templateE.appendDoubling(nodeVecE[j]);
  }
  if (!globalVecMapE.isEmpty()) {
    vfh_vectorMap(globalVecMapE, "globalVecMapE", inProcessSignature).map(templateE, mapVecE);
    templateE = mapVecE;
  }
  templateE.normalize();

  evc_FloatCue cue;
  cue.vecE = templateE;
  cue.fermiCenterE = 0.0f;
  cue.fermiFactorE = 4.0f;
  cue.formatIdE = 0;
  evc_IdCue idCue;
  idCue.idE = carrier.imageID();
  idCue.cueCollectionRefE = cue;
  carrier.put(epi_MAIN_VISUAL_CUE, idCue);
}
