/*
 * Evaluates chains of bit-image features stage by stage, and copies, compares, writes and reads
 * the objects that hold them. Both chain classes send activity() through chainActivity, which
 * leaves at the first stage under its threshold; the sequence may pass weights, the cascade has
 * none. That loop checks nothing itself: checkStages runs at the end of a chain's read(), so code
 * that fills the arrays directly must supply a feature and a threshold for each stage. Each read()
 * takes the members in the order its write() put them.
 */
#include "vision/vbf/vbf_feature.h"

#include <cmath>

#include "vision/ert/ert_error.h"
#include "vision/vbf/vbf_library.h"

namespace {

// Positions in vbf_classIdArr, so they must follow the order of that table.
constexpr int32 cascadeIndex = 3;
constexpr int32 bitParamIndex = 4;
constexpr int32 sequenceIndex = 8;
// The versions written, and the newest that read() accepts. A new field needs a higher number here
// and a version branch in the matching read(), or older records no longer parse.
constexpr int32 bitParamVersion = 101;
constexpr int32 cascadeVersion = 100;
constexpr int32 sequenceVersion = 101;

const ebs_ClassId& cid(int32 indexA) { return vbf_classIdArr[indexA]; }

// Every stage a feature, and as many thresholds (and weights, when
// weightsA is not null and not empty) as stages.
void checkStages(const ebs_ObjectArr& featureArrA, const ebs_FloatArr& thrArrA,
                 const ebs_FloatArr* wgtArrA, const char* signatureA) {
  // Called for its throw alone; the reference it returns is dropped.
  for (int32 i = 0; i < featureArrA.size(); ++i) vbf_featureOf(featureArrA, i, signatureA);
  // Only a shortage is refused. Three thresholds for two stages pass, and the third is not read by
  // the evaluation.
  if (thrArrA.size() < featureArrA.size()) {
    throw ert_Error("%s:\n%i thresholds for %i stages", signatureA, thrArrA.size(),
                    featureArrA.size());
  }
  if (wgtArrA != nullptr && wgtArrA->size() > 0 && wgtArrA->size() < featureArrA.size()) {
    throw ert_Error("%s:\n%i weights for %i stages", signatureA, wgtArrA->size(),
                    featureArrA.size());
  }
}

const vbf_Feature& stage(const ebs_ObjectArr& arrA, int32 indexA) {
  // An unchecked cast, because it runs for each stage of each evaluation. The element must already
  // be known to be a vbf_Feature.
  return static_cast<const vbf_Feature&>(arrA.elementObject(indexA));
}

// The combined margin of the stages; weightsA null means every weight 1.
template <bool fusedA>
float chainActivity(const ebs_ObjectArr& featureArrA, int32 stagesA, const float* thrA,
                    const float* weightsA, const uint32* bitPatchA) {
  // Without a stage the divisions by n below would divide by zero.
  if (stagesA == 0) return 1.0f;
  const float n = static_cast<float>(stagesA);
  // The sum starts at -n, so a chain that breaks off keeps that offset, while the full pass adds n
  // back. Activities 0.5 and 0.6 against thresholds 0.2 and 0.3 give -2 + 0.3 + 0.3 = -1.4, then
  // (-1.4 + 2) * 0.5 / 2 = 0.15.
  float sum = -n;
  for (int32 i = 0; i < stagesA; ++i) {
    const float margin = stage(featureArrA, i).activity(bitPatchA) - thrA[i];
    const float weight = weightsA != nullptr ? weightsA[i] : 1.0f;
    // The fused form rounds once, the other rounds the product and then the sum. The two can
    // differ in the last bit for general weights, but not for weight 1, where the product is
    // exact.
    sum = fusedA ? std::fma(margin, weight, sum) : sum + margin * weight;
    // The failing margin is already in the sum. Activity 0.1 against 0.2 in a chain of two gives
    // (-2 - 0.1) * 0.5 / 2 = -0.525. A margin of exactly 0 goes on to the next stage.
    if (margin < 0) return sum * 0.5f / n;
  }
  return (sum + n) * 0.5f / n;
}

}  // namespace

// ---------------------------------------------------------------- vbf_Feature

bool vbf_Feature::operator==(const ebs_Object& objectA) const {
  // The chains below do not override this, so a sequence and a cascade compare equal whatever
  // their stages are.
  return objectA.isKindOf(vbf_classIdArr[2]);
}

const ebs_ClassId& vbf_Feature::classId() const { return vbf_classIdArr[2]; }

const vbf_Feature& vbf_featureOf(const ebs_ObjectCollection& collectionA, int32 indexA,
                                 const char* signatureA) {
  const ebs_ObjectPtr element = collectionA.elementPtr(indexA);
  if (!element) throw ert_Error("%s:\nmissing feature", signatureA);
  // The class id is asked first, and a failed cast ends in the same error as a foreign class.
  const vbf_Feature* feature = element->isKindOf(vbf_classIdArr[2])
                                   ? dynamic_cast<const vbf_Feature*>(element.get())
                                   : nullptr;
  if (feature == nullptr) {
    throw ert_Error("%s:\ninvalid feature (%s); must inherit vbf_Feature", signatureA,
                    element->classId().name);
  }
  // A plain reference that owns nothing: the collection must keep the element alive while the
  // caller uses it.
  return *feature;
}

// ---------------------------------------------------------------- vbf_BitParam

vbf_BitParam& vbf_BitParam::operator=(const vbf_BitParam& paramA) {
  // The copy constructor also runs through this operator, so a field left out here is lost in
  // both.
  if (&paramA == this) return *this;
  outerRadiusE = paramA.outerRadiusE;
  innerRadiusE = paramA.innerRadiusE;
  return *this;
}

ebs_Object& vbf_BitParam::operator=(const ebs_Object& objectA) {
  // The converted object has the static type vbf_BitParam, which selects the typed overload above;
  // an object of an unrelated class throws before a radius changes.
  return *this = ebs_convertible<vbf_BitParam>(objectA, cid(bitParamIndex), true);
}

bool vbf_BitParam::operator==(const ebs_Object& objectA) const {
  if (!objectA.isKindOf(cid(bitParamIndex))) return false;
  const auto* other = dynamic_cast<const vbf_BitParam*>(&objectA);
  return other != nullptr && other->outerRadiusE == outerRadiusE &&
         other->innerRadiusE == innerRadiusE;
}

const ebs_ClassId& vbf_BitParam::classId() const { return cid(bitParamIndex); }

esm_OutStream& vbf_BitParam::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), bitParamVersion, true);
  vbf_writeField(outA, "outer radius = ", outerRadiusE);
  vbf_writeField(outA, "inner radius = ", innerRadiusE);
  return outA;
}

esm_InStream& vbf_BitParam::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vbf_BitParam>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), bitParamVersion, true);
    // The older record has one radius, so the inner radius held before the read stays and takes
    // part in the check below. Reading radius 5 into (9, 2) gives (5, 2); reading radius 2 into it
    // would throw.
    if (version < 101) {
      vbf_readField(inA, "radius =", outerRadiusE);
    } else {
      vbf_readField(inA, "outer radius =", outerRadiusE);
      vbf_readField(inA, "inner radius =", innerRadiusE);
    }
    // The box sums take 2R + 1 and 2r + 1 as sides; radii a bit image can
    // never be built with are refused with the record.
    if (innerRadiusE < 0 || outerRadiusE <= innerRadiusE) {
      throw ert_Error("%s:\nouter radius %i and inner radius %i do not satisfy outer > inner >= 0",
                      "esm_InStream& vbf_BitParam::read( esm_InStream& inA )", outerRadiusE,
                      innerRadiusE);
    }
    return inA;
  });
}

// ---------------------------------------------------------------- vbf_Cascade

ebs_Object& vbf_Cascade::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vbf_Cascade>(objectA, cid(cascadeIndex), true);
}

const ebs_ClassId& vbf_Cascade::classId() const { return cid(cascadeIndex); }

vbf_Cascade& vbf_Cascade::operator=(const vbf_Cascade& cascadeA) {
  if (&cascadeA == this) return *this;
  featureArrE.assign(cascadeA.featureArrE, 0);
  thrArrE = cascadeA.thrArrE;
  infoE = cascadeA.infoE;
  return *this;
}

esm_OutStream& vbf_Cascade::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), cascadeVersion, true);
  vbf_writeMember(outA, "feature arr = ", featureArrE);
  vbf_writeMember(outA, "thr arr =     ", thrArrE);
  vbf_writeMember(outA, "info = ", infoE);
  return outA;
}

esm_InStream& vbf_Cascade::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vbf_Cascade>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), cascadeVersion, true);
    vbf_readMember(inA, "feature arr =", featureArrE);
    vbf_readMember(inA, "thr arr =", thrArrE);
    vbf_readMember(inA, "info =", infoE);
    // Stays inside the callback, so that a bad chain counts as a failed read for
    // ebs_readKeepingOnFailure.
    checkStages(featureArrE, thrArrE, nullptr,
                "esm_InStream& vbf_Cascade::read( esm_InStream& inA )");
    return inA;
  });
}

int32 vbf_Cascade::patchWidth() const {
  // The first stage speaks for the chain; the sizes of later stages are not compared with it. An
  // empty chain reports 0.
  return featureArrE.size() > 0 ? stage(featureArrE, 0).patchWidth() : 0;
}

int32 vbf_Cascade::patchHeight() const {
  return featureArrE.size() > 0 ? stage(featureArrE, 0).patchHeight() : 0;
}

float vbf_Cascade::activity(const uint32* bitPatchA) const {
  return chainActivity<false>(featureArrE, featureArrE.size(), thrArrE.arrPtrE, nullptr, bitPatchA);
}

// ---------------------------------------------------------------- vbf_Sequence

ebs_Object& vbf_Sequence::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vbf_Sequence>(objectA, cid(sequenceIndex), true);
}

const ebs_ClassId& vbf_Sequence::classId() const { return cid(sequenceIndex); }

vbf_Sequence& vbf_Sequence::operator=(const vbf_Sequence& sequenceA) {
  if (&sequenceA == this) return *this;
  featureArrE.assign(sequenceA.featureArrE, 0);
  thrArrE = sequenceA.thrArrE;
  wgtArrE = sequenceA.wgtArrE;
  infoListE = sequenceA.infoListE;
  return *this;
}

esm_OutStream& vbf_Sequence::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), sequenceVersion, true);
  vbf_writeMember(outA, "feature arr = ", featureArrE);
  vbf_writeMember(outA, "thr arr =     ", thrArrE);
  vbf_writeMember(outA, "wgt arr =     ", wgtArrE);
  vbf_writeMember(outA, "info list = ", infoListE);
  return outA;
}

esm_InStream& vbf_Sequence::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vbf_Sequence>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), sequenceVersion, true);
    vbf_readMember(inA, "feature arr =", featureArrE);
    vbf_readMember(inA, "thr arr =", thrArrE);
    // An older record leaves the present weights in place, and checkStages below still measures
    // them against the new stage count.
    if (version >= 101) vbf_readMember(inA, "wgt arr =", wgtArrE);
    // The list is read with readBlock and not read, so vbf_readMember does not fit and the ascii
    // label is consumed by hand.
    if (vbf_isAscii(inA)) inA.read("info list =");
    infoListE.readBlock(inA);
    checkStages(featureArrE, thrArrE, &wgtArrE,
                "esm_InStream& vbf_Sequence::read( esm_InStream& inA )");
    return inA;
  });
}

int32 vbf_Sequence::patchWidth() const {
  return featureArrE.size() > 0 ? stage(featureArrE, 0).patchWidth() : 0;
}

int32 vbf_Sequence::patchHeight() const {
  return featureArrE.size() > 0 ? stage(featureArrE, 0).patchHeight() : 0;
}

float vbf_Sequence::activity(const uint32* bitPatchA) const {
  // An empty weight array becomes a null pointer, which chainActivity takes as weight 1
  // throughout.
  return chainActivity<true>(featureArrE, featureArrE.size(), thrArrE.arrPtrE,
                             wgtArrE.size() > 0 ? wgtArrE.arrPtrE : nullptr, bitPatchA);
}
