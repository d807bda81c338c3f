/*
 * Holds the steps the frequency-domain transforms have in common: checking arguments, keeping
 * kernels between calls, comparing transforms and storing them. The flag initializedE ties these
 * together: gaborParam() and read() clear it, and prepare() tests it and fills the cached members.
 * These are mutable, so prepare() changes the object although it is const.
 */
#include "vision/egc/egc_frq_trf_base.h"

#include <cmath>

#include "vision/evc/evc_cue_image.h"

namespace {

constexpr int32 recordVersion = 100;

}  // namespace

// The result is not wrapped to one turn: pi gives 32768 and 2 pi gives 65536.
int32 egc_radiansToPhase(double radiansA) {
  return static_cast<int32>(std::lrint(radiansA * egc_phasePerRadian));
}

int32 egc_widthRatioExp(int32 fullWidthA, int32 widthA, const char* signatureA) {
  // The test for a positive width comes first, so the modulo never divides by 0.
  const bool divides = widthA > 0 && fullWidthA >= widthA && fullWidthA % widthA == 0;
  const int32 ratio = divides ? fullWidthA / widthA : 0;
  // A power of two shares no bit with its predecessor: 4 & 3 is 0, but 3 & 2 is 2 and throws.
  if (!divides || (ratio & (ratio - 1)) != 0) {
    throw ert_Error("%s: width %i is not the full width %i divided by a power of 2", signatureA,
                    widthA, fullWidthA);
  }
  int32 exp = 0;
  while ((1 << exp) < ratio) ++exp;
  return exp;
}

bool egc_FrqTrfBase::isSameTrafo(const evc_Trafo& trafoA) const {
  if (trafoA.classId().number != classId().number) return false;
  const egc_FrqTrfBase& other = dynamic_cast<const egc_FrqTrfBase&>(trafoA);
  if (!(gaborParamE == other.gaborParamE)) return false;
  return !(initializedE && other.initializedE) || frqTrafoE.width() == other.frqTrafoE.width();
}

bool egc_FrqTrfBase::operator==(const ebs_Object& objectA) const {
  if (!objectA.isKindOf(classId())) return false;
  return isSameTrafo(dynamic_cast<const evc_Trafo&>(objectA));
}

esm_OutStream& egc_FrqTrfBase::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, false);
  if (outA.ioTypeE != esm_IO_ASCII) return gaborParamE.write(outA);
  outA.write("gabor param = ");
  gaborParamE.write(outA);
  outA.put('\n');
  return outA;
}

esm_InStream& egc_FrqTrfBase::read(esm_InStream& inA) {
  return ebs_readKeepingCloneOnFailure(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, false);
    if (inA.ioTypeE == esm_IO_ASCII) inA.read("gabor param =");
    gaborParamE.read(inA);
    // The cached kernels belong to the old parameters, so the next prepare() must not reuse them.
    initializedE = false;
    return inA;
  });
}

void egc_FrqTrfBase::gaborParam(const egc_GaborParam& gaborParamA) {
  gaborParamE = gaborParamA;
  initializedE = false;
}

void egc_FrqTrfBase::checkArguments(const eim_Image& imageA, const evc_CueImage& outCueImageA,
                                    const char* signatureA) const {
  if (!outCueImageA.isKindOf(cueImageClassId())) {
    throw ert_Error("%s: outCueImageA '%s' must be '%s'", signatureA, outCueImageA.classId().name,
                    cueImageClassId().name);
  }
  const int32 w = imageA.width();
  // The sign test is needed because 0 & -1 is 0, which would let width 0 through as a power of
  // two.
  if (w != imageA.height() || w <= 0 || (w & (w - 1)) != 0) {
    throw ert_Error("%s: image of %i x %i is not square with a power-of-two width", signatureA, w,
                    imageA.height());
  }
}

bool egc_FrqTrfBase::prepare(const eim_Image& imageA) const {
  const bool rebuild = !initializedE || frqTrafoE.width() != imageA.width();
  if (rebuild) {
    frqTrafoE.init(gaborParamE, imageA.width());
    initializedE = true;
  }
  // The spectrum depends on the pixels, so it is computed on every call, even when the kernels are
  // kept.
  frqTrafoE.createFrqImage(imageA, frqImageE);
  return rebuild;
}
