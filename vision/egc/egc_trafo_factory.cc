/*
 * Chooses a transform class from the cue class and a precision code, creates it through the class
 * registry and gives it the Gabor parameters. The caller receives an object that is configured but
 * not yet initialised for an image size.
 */
#include "vision/egc/egc_trafo_factory.h"

#include "vision/egc/egc_frq_trf_base.h"
#include "vision/egc/egc_library.h"
#include "vision/egc/egc_pyr_cue_image.h"
#include "vision/egc/egc_spc_cue_image.h"

namespace {

constexpr int32 absCueIndex = 6;
constexpr int32 aphCueIndex = 7;
constexpr int32 absHomTrfIndex = 15;
constexpr int32 aphHomTrfIndex = 16;
constexpr int32 absPyrTrfIndex = 17;
constexpr int32 aphPyrTrfIndex = 18;
constexpr int32 aphSpcTrfIndex = 19;

const ebs_ClassId& cid(int32 indexA) { return egc_classIdArr[indexA]; }

}  // namespace

ebs_ObjectPtr egc_createTrafo(const ebs_ClassId& cueCidA, const egc_GaborParam& gaborParamA,
                              int32 precisionA) {
  // Stays in force for codes without a case below: abs-phase cues with code 2 get the space
  // transform, while abs cues with 2 get the pyramid.
  int32 trafoIndex = aphSpcTrfIndex;
  if (cueCidA.isKindOf(cid(absCueIndex))) {
    if (precisionA == 0 || precisionA == 2) trafoIndex = absPyrTrfIndex;
    if (precisionA == 1) trafoIndex = absHomTrfIndex;
  } else if (cueCidA.isKindOf(cid(aphCueIndex))) {
    if (precisionA == 0) trafoIndex = aphPyrTrfIndex;
    if (precisionA == 1) trafoIndex = aphHomTrfIndex;
  } else {
    throw ert_Error(
        "ebs_ObjectPtr egc_createTrafo( const ebs_ClassId& cueCidA, const egc_GaborParam& "
        "gaborParamA, int32 precisionA ): cannot create trfo object for cue '%s' ",
        cueCidA.name);
  }
  ebs_ObjectPtr trafo;
  trafo.create(cid(trafoIndex));
  // The pointer is of the general object type, so casts find out which parameter member applies.
  if (egc_FrqTrfBase* frequency = dynamic_cast<egc_FrqTrfBase*>(trafo.get())) {
    frequency->gaborParam(gaborParamA);
  }
  if (egc_APhSpcTrf* space = dynamic_cast<egc_APhSpcTrf*>(trafo.get())) {
    space->gaborParamE = gaborParamA;
  }
  if (egc_AbsPyrTrf* pyramid = dynamic_cast<egc_AbsPyrTrf*>(trafo.get())) {
    // Codes 0 and 2 share this class and differ in this flag.
    pyramid->subPixelPrecisionE = precisionA == 2;
  }
  return trafo;
}
