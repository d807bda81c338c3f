#include "vision/vfr/vfr_siv_cue.h"

#include <algorithm>
#include <cmath>

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/ert/ert_error.h"
#include "vision/ets/ets_compact_vec.h"
#include "vision/ets/ets_vec.h"
#include "vision/vfh/vfh_fast_fermi.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfr/vfr_records.h"

namespace {

constexpr int32 sivCueIndex = 0x06;
constexpr int32 sivCueVersion = 100;

constexpr const char* simSignature = "float vfr_SivCue::sim( const evc_Cue& cueA ) const";
constexpr const char* simArrSignature =
    "void vfr_SivCue::simArr( const evc_Cue& cueA, ebs_FloatArr& arrA ) const";

// What the positions of a cue hold, decided by its first element.
enum class Kind { cue, floatVec, compactVec, other };

Kind kindOf(const ebs_Object& objectA) {
  if (dynamic_cast<const evc_Cue*>(&objectA) != nullptr) return Kind::cue;
  if (dynamic_cast<const ets_FloatVec*>(&objectA) != nullptr) return Kind::floatVec;
  if (dynamic_cast<const ets_CompactVec*>(&objectA) != nullptr) return Kind::compactVec;
  return Kind::other;
}

const vfr_SivCue& asSivCue(const evc_Cue& cueA, const char* signatureA, const vfr_SivCue& selfA) {
  const vfr_SivCue* other =
      cueA.isKindOf(selfA.classId()) ? dynamic_cast<const vfr_SivCue*>(&cueA) : nullptr;
  if (other == nullptr) {
    throw ert_Error("%s:\nincorrect cueA (%s); must be %s", signatureA, cueA.classId().name,
                    selfA.classId().name);
  }
  return *other;
}

// The per-position comparison of two cues over their common positions. The
// constructor refuses what the comparison would otherwise read past or
// misread: an element of another kind than the first, or a vector of cueA
// shorter than this cue's at the same position.
class PositionSim {
 public:
  PositionSim(const vfr_SivCue& selfA, const vfr_SivCue& otherA, const char* signatureA)
      : selfE(selfA), otherE(otherA) {
    sizeE = std::min(selfA.vecArrE.size(), otherA.vecArrE.size());
    if (sizeE == 0) return;
    kindE = kindOf(selfA.vecArrE.elementObject(0));
    if (kindE == Kind::other) return;
    for (int32 i = 0; i < sizeE; ++i) {
      const ebs_Object& own = selfA.vecArrE.elementObject(i);
      const ebs_Object& theirs = otherA.vecArrE.elementObject(i);
      if (kindOf(own) != kindE || kindOf(theirs) != kindE) {
        throw ert_Error("%s:\nvec arr element %i (%s, %s) is not of the kind of element 0 (%s)",
                        signatureA, i, own.classId().name, theirs.classId().name,
                        selfA.vecArrE.elementObject(0).classId().name);
      }
      if (kindE == Kind::floatVec) {
        const int32 ownSize = static_cast<const ets_FloatVec&>(own).size();
        const int32 theirSize = static_cast<const ets_FloatVec&>(theirs).size();
        if (theirSize < ownSize) {
          throw ert_Error("%s:\nvec arr element %i of cueA holds %i values, %i compared",
                          signatureA, i, theirSize, ownSize);
        }
      }
    }
  }

  int32 size() const { return sizeE; }
  bool computes() const { return kindE != Kind::other; }

  float operator()(int32 indexA) const {
    const ebs_Object& own = selfE.vecArrE.elementObject(indexA);
    const ebs_Object& theirs = otherE.vecArrE.elementObject(indexA);
    switch (kindE) {
      case Kind::cue:
        return static_cast<const evc_Cue&>(own).sim(static_cast<const evc_Cue&>(theirs));
      case Kind::floatVec: {
        const auto& a = static_cast<const ets_FloatVec&>(own);
        const auto& b = static_cast<const ets_FloatVec&>(theirs);
        return ebs_dotProduct(a.arrPtrE, b.arrPtrE, a.size());
      }
      case Kind::compactVec:
        return static_cast<const ets_CompactVec&>(own) * static_cast<const ets_CompactVec&>(theirs);
      case Kind::other:
        break;
    }
    return 0.0f;
  }

 private:
  const vfr_SivCue& selfE;
  const vfr_SivCue& otherE;
  int32 sizeE = 0;
  Kind kindE = Kind::other;
};

const vfr_SivCue& comparable(const vfr_SivCue& selfA, const evc_Cue& cueA, const char* signatureA) {
  const vfr_SivCue& other = asSivCue(cueA, signatureA, selfA);
  if (other.idE != selfA.idE) throw ert_Error("%s:\ncue id mismatch", signatureA);
  return other;
}

}  // namespace

vfr_SivCue& vfr_SivCue::operator=(const vfr_SivCue& cueA) {
  if (&cueA == this) return *this;
  idE = cueA.idE;
  vecArrE = cueA.vecArrE;
  thrArrE = cueA.thrArrE;
  wgtArrE = cueA.wgtArrE;
  fermiCenterE = cueA.fermiCenterE;
  fermiFactorE = cueA.fermiFactorE;
  statusArrE = cueA.statusArrE;
  return *this;
}

const ebs_ClassId& vfr_SivCue::classId() const { return vfr_classIdArr[sivCueIndex]; }

esm_OutStream& vfr_SivCue::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), sivCueVersion, true);
  vfr_endLine(outA);
  vfr_writeLine(outA, "id =      ", idE);
  vfr_writeLine(outA, "vec arr = ", vecArrE);
  vfr_writeLine(outA, "thr arr = ", thrArrE);
  vfr_writeLine(outA, "wgt arr = ", wgtArrE);
  vfr_writeLine(outA, "fermi center = ", fermiCenterE);
  vfr_writeLine(outA, "fermi factor = ", fermiFactorE);
  vfr_writeLine(outA, "status arr = ", statusArrE);
  return outA;
}

esm_InStream& vfr_SivCue::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfr_SivCue>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), sivCueVersion, true);
    vfr_readLine(inA, "id =", idE);
    vfr_readLine(inA, "vec arr =", vecArrE);
    vfr_readLine(inA, "thr arr =", thrArrE);
    vfr_readLine(inA, "wgt arr =", wgtArrE);
    vfr_readLine(inA, "fermi center =", fermiCenterE);
    vfr_readLine(inA, "fermi factor =", fermiFactorE);
    vfr_readLine(inA, "status arr =", statusArrE);
    return inA;
  });
}

float vfr_SivCue::sim(const evc_Cue& cueA) const {
  const vfr_SivCue& other = comparable(*this, cueA, simSignature);
  const PositionSim positionSim(*this, other, simSignature);
  const int32 n = positionSim.size();
  if (n == 0) return 0.0f;
  float sum = 0.0f;
  if (positionSim.computes()) {
    if (wgtArrE.size() < n) {
      throw ert_Error("%s:\nwgt arr holds %i weights for %i positions", simSignature,
                      wgtArrE.size(), n);
    }
    for (int32 i = 0; i < n; ++i) sum = std::fma(wgtArrE[i], positionSim(i), sum);
  }
  return vfh_fastFermi((sum - fermiCenterE) * fermiFactorE);
}

void vfr_SivCue::simArr(const evc_Cue& cueA, ebs_FloatArr& arrA) const {
  const vfr_SivCue& other = comparable(*this, cueA, simArrSignature);
  const PositionSim positionSim(*this, other, simArrSignature);
  arrA.size(positionSim.size());
  if (!positionSim.computes()) return;
  for (int32 i = 0; i < positionSim.size(); ++i) arrA[i] = positionSim(i);
}
