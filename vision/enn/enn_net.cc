#include "vision/enn/enn_net.h"

#include <cfloat>
#include <cmath>

#include "vision/ebs/ebs_collections.h"
#include "vision/ert/ert_format.h"
#include "vision/ets/ets_float_vec_arr.h"
#include "vision/ets/ets_library.h"

namespace {

constexpr int32 nodeIndex = 1;
constexpr int32 layerIndex = 2;
constexpr int32 netIndex = 3;
constexpr int32 learnParamIndex = 4;
constexpr int32 mlpLearnParamIndex = 8;
constexpr int32 trainParamIndex = 10;
constexpr int32 activitySchemeIndex = 11;
constexpr int32 netVersion = 101;

bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }

template <class T>
void writeField(esm_OutStream& outA, const char* labelA, T valueA) {
  if (isAscii(outA)) outA.write(labelA);
  outA.write(valueA);
  if (isAscii(outA)) outA.put('\n');
}

template <class T>
void readField(esm_InStream& inA, const char* labelA, T& valueA) {
  if (isAscii(inA)) inA.read(labelA);
  inA.read(valueA);
}

}  // namespace

void enn_writeVersionLine(esm_OutStream& outA, const ebs_ClassId& cidA, int32 versionA) {
  if (isAscii(outA)) outA.write(ebs_format("%s version = ", cidA.name).cStr());
  ebs_Version(versionA).write(outA);
  if (isAscii(outA)) outA.put('\n');
}

int32 enn_readVersionLine(esm_InStream& inA, const ebs_ClassId& cidA, int32 versionA) {
  if (isAscii(inA)) inA.read(ebs_format("%s version =", cidA.name).cStr());
  ebs_Version stored;
  stored.read(inA);
  ebs_Version(versionA).checkNewer(stored, cidA);
  return stored.versionE;
}

uint32 enn_lfsr16(uint32 valueA) {
  uint32 v = valueA & 0xffff;
  if (v == 0) v = 1;
  for (int32 i = 0; i < 16; ++i) {
    const uint32 b = static_cast<uint32>(__builtin_parity(v & 0x8013));
    v = (v >> 1) | (b << 15);
  }
  return v;
}

enn_ActivatorType enn_activatorType(const ebs_String& stringA) {
  if (stringA == "enn_S_ACTIVATOR") return enn_S_ACTIVATOR;
  if (stringA == "enn_Z_ACTIVATOR") return enn_Z_ACTIVATOR;
  throw ert_Error("enn_activatorType( ebs_String stringA ): invalid string '%s'", stringA.cStr());
}

// ---------------------------------------------------------------- enn_Net

ebs_Object& enn_Net::operator=(const ebs_Object& objectA) {
  ebs_convertible<enn_Net>(objectA, enn_cid(netIndex), false);
  return *this;
}

const ebs_ClassId& enn_Net::classId() const { return enn_cid(netIndex); }

esm_OutStream& enn_Net::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, enn_cid(netIndex), netVersion, true);
  return outA;
}

esm_InStream& enn_Net::read(esm_InStream& inA) {
  return ebs_readKeepingCloneOnFailure(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, enn_cid(netIndex), netVersion, true);
    if (version < netVersion && isAscii(inA)) {
      inA.read("tag =");
      ebs_String tag;
      tag.read(inA);
    }
    return inA;
  });
}

void enn_Net::notAvailable(const char* signatureA) const {
  throw ert_Error("%s:\nThis function is not available in %s", signatureA, classId().name);
}

void enn_Net::paint(const egr_Graphics&, int32, int32) const {
  throw ert_NotImplementedError(
      "enn_Net::paint( const egr_Graphics&, int32, int32 ): not implemented");
}

void enn_Net::paint(const egr_Graphics&, int32, int32, int32, int32) const {
  throw ert_NotImplementedError(
      "enn_Net::paint( const egr_Graphics&, int32, int32, int32, int32 ): not implemented");
}

const ebs_FloatArr& enn_Net::recall(const ebs_Object&) const {
  notAvailable("const ebs_FloatArr& enn_NetPtr::recall( const ebs_Object& inObjA ) const");
}

float enn_Net::activity(const ebs_Object& inObjA) const {
  const ebs_FloatArr& out = recall(inObjA);
  if (out.size() < 1) {
    throw ert_Error("float enn_Net::activity( const ebs_Object& inObjA ) const: %s has no output",
                    classId().name);
  }
  return out[0];
}

const ebs_FloatArr& enn_Net::learn(const ebs_Object&, const ebs_FloatArr&, const enn_LearnParam&) {
  notAvailable("const ebs_FloatArr& enn_Net::learn( ... ) const");
}

float enn_Net::learn(const ebs_Object&, float, const enn_LearnParam&) {
  notAvailable("const ebs_FloatArr& enn_Net::learn( ... ) const");
}

namespace {

ebs_FloatArr uniformWeights(int32 sizeA) {
  ebs_FloatArr weights;
  weights.size(sizeA);
  weights.fill(sizeA > 0 ? 1.0f / static_cast<float>(sizeA) : 0.0f);
  return weights;
}

}  // namespace

float enn_Net::batchLearn(const ebs_Object& inObjA, const ebs_FloatArrArr& refArrArrA,
                          const enn_LearnParam& learnParamA) {
  return batchLearn(inObjA, refArrArrA, uniformWeights(refArrArrA.size()), learnParamA);
}

float enn_Net::batchLearn(const ebs_Object& inObjA, const ebs_FloatArr& refActivityArrA,
                          const enn_LearnParam& learnParamA) {
  return batchLearn(inObjA, refActivityArrA, uniformWeights(refActivityArrA.size()), learnParamA);
}

float enn_Net::batchLearn(const ebs_Object&, const ebs_FloatArrArr&, const ebs_FloatArr&,
                          const enn_LearnParam&) {
  throw ert_Error(
      "float enn_Net::batchLearn( const ebs_Object& inObjA, const ebs_FloatArrArr& refArrArrA, "
      "const ebs_FloatArr& weightArrA, const enn_LearnParam& learnParamA ):\nFunction is not "
      "available in %s",
      classId().name);
}

float enn_Net::batchLearn(const ebs_Object&, const ebs_FloatArr&, const ebs_FloatArr&,
                          const enn_LearnParam&) {
  throw ert_Error(
      "float enn_Net::batchLearn( const ebs_Object& inObjA, const ebs_FloatArr& refActivityArrA, "
      "const ebs_FloatArr& weightArrA, const enn_LearnParam& learnParamA ):\nFunction is not "
      "available in %s",
      classId().name);
}

// ---------------------------------------------------------------- enn_Node, enn_Layer

ebs_Object& enn_Node::operator=(const ebs_Object& objectA) {
  ebs_convertible<enn_Node>(objectA, enn_cid(nodeIndex), false);
  return *this;
}

const ebs_ClassId& enn_Node::classId() const { return enn_cid(nodeIndex); }

esm_OutStream& enn_Node::write(esm_OutStream& outA) const { return ebs_Object::write(outA); }

esm_InStream& enn_Node::read(esm_InStream& inA) { return ebs_Object::read(inA); }

void enn_Node::paint(const egr_Graphics&, int32, int32) const {
  throw ert_NotImplementedError(
      "enn_Node::paint( const egr_Graphics&, int32, int32 ): not implemented");
}

void enn_Node::paint(const egr_Graphics&, int32, int32, int32, int32) const {
  throw ert_NotImplementedError(
      "enn_Node::paint( const egr_Graphics&, int32, int32, int32, int32 ): not implemented");
}

ebs_Object& enn_Layer::operator=(const ebs_Object& objectA) {
  ebs_convertible<enn_Layer>(objectA, enn_cid(layerIndex), false);
  return *this;
}

const ebs_ClassId& enn_Layer::classId() const { return enn_cid(layerIndex); }

void enn_Layer::paint(const egr_Graphics&, int32, int32) const {
  throw ert_NotImplementedError(
      "enn_Layer::paint( const egr_Graphics&, int32, int32 ): not implemented");
}

void enn_Layer::paint(const egr_Graphics&, int32, int32, int32, int32) const {
  throw ert_NotImplementedError(
      "enn_Layer::paint( const egr_Graphics&, int32, int32, int32, int32 ): not implemented");
}

// ---------------------------------------------------------------- parameters

ebs_Object& enn_LearnParam::operator=(const ebs_Object& objectA) {
  ebs_convertible<enn_LearnParam>(objectA, enn_cid(learnParamIndex), false);
  return *this;
}

const ebs_ClassId& enn_LearnParam::classId() const { return enn_cid(learnParamIndex); }

esm_OutStream& enn_LearnParam::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  enn_writeVersionLine(outA, enn_cid(learnParamIndex), 100);
  return outA;
}

esm_InStream& enn_LearnParam::read(esm_InStream& inA) {
  return ebs_readKeepingCloneOnFailure(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    enn_readVersionLine(inA, enn_cid(learnParamIndex), 100);
    return inA;
  });
}

ebs_Object& enn_MlpLearnParam::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<enn_MlpLearnParam>(objectA, enn_cid(mlpLearnParamIndex), false);
}

enn_MlpLearnParam& enn_MlpLearnParam::operator=(const enn_MlpLearnParam& paramA) {
  learnFactorE = paramA.learnFactorE;
  decayFactorE = paramA.decayFactorE;
  momentumFactorE = paramA.momentumFactorE;
  return *this;
}

bool enn_MlpLearnParam::operator==(const ebs_Object& objectA) const {
  if (objectA.classId().number != classId().number) return false;
  const auto& p = dynamic_cast<const enn_MlpLearnParam&>(objectA);
  return p.learnFactorE == learnFactorE && p.decayFactorE == decayFactorE &&
         p.momentumFactorE == momentumFactorE;
}

const ebs_ClassId& enn_MlpLearnParam::classId() const { return enn_cid(mlpLearnParamIndex); }

esm_OutStream& enn_MlpLearnParam::write(esm_OutStream& outA) const {
  enn_LearnParam::write(outA);
  enn_writeVersionLine(outA, enn_cid(mlpLearnParamIndex), 100);
  writeField(outA, "learn factor =     ", learnFactorE);
  writeField(outA, "decay factor =    ", decayFactorE);
  writeField(outA, "momentum factor = ", momentumFactorE);
  return outA;
}

esm_InStream& enn_MlpLearnParam::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<enn_MlpLearnParam>(*this, [&]() -> esm_InStream& {
    enn_LearnParam::read(inA);
    enn_readVersionLine(inA, enn_cid(mlpLearnParamIndex), 100);
    readField(inA, "learn factor =", learnFactorE);
    readField(inA, "decay factor =", decayFactorE);
    readField(inA, "momentum factor =", momentumFactorE);
    return inA;
  });
}

ebs_Object& enn_TrainParam::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<enn_TrainParam>(objectA, enn_cid(trainParamIndex), false);
}

enn_TrainParam& enn_TrainParam::operator=(const enn_TrainParam& paramA) {
  noImproveEpochsE = paramA.noImproveEpochsE;
  maxEpochsE = paramA.maxEpochsE;
  minErrorE = paramA.minErrorE;
  testFractionE = paramA.testFractionE;
  shuffleE = paramA.shuffleE;
  return *this;
}

bool enn_TrainParam::operator==(const ebs_Object& objectA) const {
  if (objectA.classId().number != classId().number) return false;
  const auto& p = dynamic_cast<const enn_TrainParam&>(objectA);
  return p.noImproveEpochsE == noImproveEpochsE && p.maxEpochsE == maxEpochsE &&
         p.minErrorE == minErrorE && p.testFractionE == testFractionE && p.shuffleE == shuffleE;
}

const ebs_ClassId& enn_TrainParam::classId() const { return enn_cid(trainParamIndex); }

esm_OutStream& enn_TrainParam::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), 101, false);
  writeField(outA, "no improve epochs = ", noImproveEpochsE);
  writeField(outA, "max epochs =        ", maxEpochsE);
  writeField(outA, "min error =         ", minErrorE);
  writeField(outA, "test fraction =     ", testFractionE);
  writeField(outA, "shuffle =           ", shuffleE);
  return outA;
}

esm_InStream& enn_TrainParam::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<enn_TrainParam>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), 101, false);
    readField(inA, "no improve epochs =", noImproveEpochsE);
    readField(inA, "max epochs =", maxEpochsE);
    readField(inA, "min error =", minErrorE);
    if (version < 101) return inA;
    readField(inA, "test fraction =", testFractionE);
    readField(inA, "shuffle =", shuffleE);
    return inA;
  });
}

ebs_Object& enn_ActivityScheme::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<enn_ActivityScheme>(objectA, enn_cid(activitySchemeIndex), true);
}

enn_ActivityScheme& enn_ActivityScheme::operator=(const enn_ActivityScheme& schemeA) {
  posDistanceE = schemeA.posDistanceE;
  negDistanceE = schemeA.negDistanceE;
  patternTypeE = schemeA.patternTypeE;
  positionsE = schemeA.positionsE;
  borderDistanceE = schemeA.borderDistanceE;
  return *this;
}

bool enn_ActivityScheme::operator==(const ebs_Object& objectA) const {
  if (!objectA.isKindOf(classId())) return false;
  const auto& s = dynamic_cast<const enn_ActivityScheme&>(objectA);
  return s.posDistanceE == posDistanceE && s.negDistanceE == negDistanceE &&
         s.patternTypeE == patternTypeE && s.positionsE == positionsE &&
         s.borderDistanceE == borderDistanceE;
}

const ebs_ClassId& enn_ActivityScheme::classId() const { return enn_cid(activitySchemeIndex); }

esm_OutStream& enn_ActivityScheme::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), 100, false);
  writeField(outA, "pos distance =    ", posDistanceE);
  writeField(outA, "neg distance =    ", negDistanceE);
  writeField(outA, "pattern type =    ", patternTypeE);
  writeField(outA, "positions =        ", positionsE);
  writeField(outA, "border distance = ", borderDistanceE);
  return outA;
}

esm_InStream& enn_ActivityScheme::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<enn_ActivityScheme>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), 100, false);
    readField(inA, "pos distance =", posDistanceE);
    readField(inA, "neg distance =", negDistanceE);
    readField(inA, "pattern type =", patternTypeE);
    readField(inA, "positions =", positionsE);
    readField(inA, "border distance =", borderDistanceE);
    return inA;
  });
}

// ---------------------------------------------------------------- batches

namespace {

void checkIndex(int32 indexA, int32 sizeA) {
  if (indexA < 0 || indexA >= sizeA) {
    throw ert_Error(
        "const ebs_Object& enn_getElement( const ebs_Object& arrA, int32 indexA ):\nindex %i "
        "outside 0 ... %i",
        indexA, sizeA - 1);
  }
}

}  // namespace

const ebs_Object& enn_getElement(const ebs_Object& arrA, int32 indexA) {
  if (const auto* list = dynamic_cast<const ebs_ObjectList*>(&arrA)) {
    checkIndex(indexA, list->size());
    return list->elementObject(indexA);
  }
  if (const auto* arr = dynamic_cast<const ebs_ObjectArr*>(&arrA)) {
    checkIndex(indexA, arr->size());
    return arr->elementObject(indexA);
  }
  if (const auto* arr = dynamic_cast<const ebs_FloatArrArr*>(&arrA)) {
    checkIndex(indexA, arr->size());
    return (*arr)[indexA];
  }
  if (const auto* arr = dynamic_cast<const ets_FloatVecArr*>(&arrA)) {
    checkIndex(indexA, arr->size());
    return (*arr)[indexA];
  }
  throw ert_Error(
      "const ebs_Object& enn_getElement( const ebs_Object& arrA, int32 indexA ):\narrA (%s) is "
      "not a recognized array type",
      arrA.classId().name);
}

const ebs_FloatArr& enn_arrElement(const ebs_Object& arrA, int32 indexA) {
  const ebs_Object& element = enn_getElement(arrA, indexA);
  const auto* arr = dynamic_cast<const ebs_FloatArr*>(&element);
  if (arr == nullptr) {
    throw ert_Error(
        "const ebs_FloatArr& enn_arrElement( const ebs_Object& arrA, int32 indexA ):\nelement %i "
        "(%s) is not ebs_FloatArr",
        indexA, element.classId().name);
  }
  return *arr;
}

float enn_weightedError(const enn_Net& netA, const ebs_Object& inObjA,
                        const ebs_FloatArr& refActivityArrA, const ebs_FloatArr& weightArrA,
                        float thresholdA) {
  if (weightArrA.size() < refActivityArrA.size()) {
    throw ert_Error(
        "float enn_weightedError( const enn_Net& netA, const ebs_Object& inObjA, const "
        "ebs_FloatArr& refActivityArrA, const ebs_FloatArr& weightArrA, float thresholdA ): %i "
        "weights for %i samples",
        weightArrA.size(), refActivityArrA.size());
  }
  float error = 0;
  for (int32 i = 0; i < refActivityArrA.size(); ++i) {
    const bool net = netA.activity(enn_getElement(inObjA, i)) > thresholdA;
    const bool ref = refActivityArrA[i] > thresholdA;
    if (net != ref) error += weightArrA[i];
  }
  return error;
}
