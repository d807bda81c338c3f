#include "vision/vcv/vcv_sdk_relators.h"

#include "vision/ebs/ebs_braced_record.h"
#include "vision/ert/ert_error.h"
#include "vision/ets/ets_library.h"
#include "vision/ets/ets_maps.h"
#include "vision/evc/evc_ext_cue.h"
#include "vision/evc/evc_library.h"
#include "vision/vcv/vcv_library.h"
#include "vision/vcv/vcv_sdk_cue.h"

namespace {

constexpr int32 sdkCueIndex = 8;
constexpr int32 sdkCueRelatorIndex = 9;
constexpr int32 pluginRelatorIndex = 0x0B;
constexpr int32 evcRelatorIndex = 0x04;
constexpr int32 evcExtRelatorIndex = 0x15;
constexpr int32 etsScalarOperatorIndex = 0x31;
constexpr int32 recordVersion = 100;

constexpr const char* sdkAssignSignature =
    "ebs_Object& vcv_SdkCueRelator::operator=( const ebs_Object& objectA )";
constexpr const char* sdkSimSignature =
    "float vcv_SdkCueRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const";
constexpr const char* sdkArrSimSignature =
    "float vcv_SdkCueRelator::sim( const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A, "
    "int32 arr2SizeA ) const";
constexpr const char* sdkStampSignature =
    "uint32 vcv_SdkCueRelator::imageStamp( const evc_Cue& cueA ) const";
constexpr const char* pluginSimSignature =
    "float vcv_RelatorPluginRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const";
constexpr const char* pluginArrSimSignature =
    "virtual float vcv_RelatorPluginRelator::sim( const uint32* arr1A, int32 arr1SizeA, const "
    "uint32* arr2A, int32 arr2SizeA ) const";
constexpr const char* setParentSignature =
    "void vcv_RelatorPluginRelator::setParent( const ebs_Object* objectPtrA )";

const ebs_ClassId& cid(int32 indexA) { return vcv_classIdArr[indexA]; }

bool isExactSdkCue(const evc_Cue& cueA) { return cueA.classId().number == cid(sdkCueIndex).number; }

// The words of an SDK cue's template; refused when it holds none.
const uint32* templateOf(const evc_Cue& cueA, const char* signatureA) {
  const uint32* words = dynamic_cast<const vcv_SdkCue&>(cueA).templatePtr();
  if (words == nullptr) throw ert_Error("%s:\ncue holds no template", signatureA);
  return words;
}

int32 wordsOf(const uint32* templateA) { return static_cast<int32>(templateA[0] / 4); }

const ebs_Object* objectOf(const ebs_ObjectRef& refA) {
  return refA.isEmpty() ? nullptr : refA.objectPtr.get();
}

template <class T>
ebs_BracedField memberField(const char* keyA, T& memberA) {
  return {keyA, [&memberA](esm_InStream& inA) { memberA.read(inA); }};
}

template <class T>
void writeMember(esm_OutStream& outA, const char* labelA, const T& memberA) {
  ebs_writeLabelled(outA, labelA, [&memberA](esm_OutStream& streamA) { memberA.write(streamA); });
}

// One template's header as the relator plug-in reads it.
struct Body {
  uint32 id;
  const void* data;
  int32 size;
};

// Refuses a template whose size word or array is shorter than its header,
// or whose size word claims more bytes than the array holds.
void checkSizes(const uint32* arrA, int32 arrSizeA, int32 headerWordsA) {
  const uint64 bytes = arrA[0];
  if (bytes > 4 * static_cast<uint64>(arrSizeA) || bytes / 4 < static_cast<uint64>(headerWordsA) ||
      arrSizeA < headerWordsA) {
    throw ert_Error("%s:\nCorrupt cue data (size mismatch)", pluginArrSimSignature);
  }
}

void checkIds(uint32 id1A, uint32 id2A, uint32 maskA) {
  if (((id1A ^ id2A) & maskA) != 0) {
    throw ert_Error("%s:\nCues are not comparable. Cue IDs differ (%u vs. %u)",
                    pluginArrSimSignature, id1A, id2A);
  }
}

Body normalBody(const uint32* arrA, int32 arrSizeA, const char* messageA) {
  const uint32 size = arrA[3];
  if (static_cast<uint64>(size) > 4 * static_cast<uint64>(arrSizeA - vcv_normalHeaderWords)) {
    throw ert_Error(messageA, pluginArrSimSignature);
  }
  return {arrA[2], arrA + vcv_normalHeaderWords, static_cast<int32>(size)};
}

}  // namespace

// ---------------------------------------------------------------- vcv_SdkCueRelator

ebs_Object& vcv_SdkCueRelator::operator=(const ebs_Object& objectA) {
  if (objectA.isKindOf(cid(sdkCueRelatorIndex))) {
    return *this = dynamic_cast<const vcv_SdkCueRelator&>(objectA);
  }
  if (objectA.isKindOf(evc_classIdArr[evcExtRelatorIndex])) {
    const evc_Relator* inner = dynamic_cast<const evc_ExtRelator&>(objectA).relL.simRelatorPtrE;
    if (inner == nullptr) {
      throw ert_Error(
          "%s:\n:converting const 'evc_ExtRelator' into "
          "'%s':evc_ExtRelator::relL.simRelatorPtrE == NULL\n",
          sdkAssignSignature, classId().name);
    }
    relatorRefE = *inner;
    return *this;
  }
  if (objectA.isKindOf(evc_classIdArr[evcRelatorIndex])) {
    relatorRefE = objectA;
    return *this;
  }
  throw ert_Error("%s:\n:cannot convert class '%s&' into '%s&'", sdkAssignSignature,
                  objectA.classId().name, classId().name);
}

evc_Relator& vcv_SdkCueRelator::operator=(const evc_Relator& relatorA) {
  operator=(static_cast<const ebs_Object&>(relatorA));
  return *this;
}

vcv_SdkCueRelator& vcv_SdkCueRelator::operator=(const vcv_SdkCueRelator& relatorA) {
  if (&relatorA == this) return *this;
  relatorRefE = relatorA.relatorRefE;
  return *this;
}

const ebs_ClassId& vcv_SdkCueRelator::classId() const { return cid(sdkCueRelatorIndex); }

esm_OutStream& vcv_SdkCueRelator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  ebs_openBraces(outA);
  writeMember(outA, "relator ref = ", relatorRefE);
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vcv_SdkCueRelator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcv_SdkCueRelator>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    ebs_ObjectRef relatorRef = relatorRefE;
    if (ebs_isAsciiStream(inA)) {
      ebs_readBraced(inA, {memberField("relator ref", relatorRef)});
    } else {
      relatorRef.read(inA);
    }
    if (!relatorRef.isEmpty() && !relatorRef.objectPtr->isKindOf(evc_classIdArr[evcRelatorIndex])) {
      throw ert_Error(
          "esm_InStream& vcv_SdkCueRelator::read( esm_InStream& inA ):\n'%s' is no relator",
          relatorRef.objectPtr->classId().name);
    }
    relatorRefE = relatorRef;
    return inA;
  });
}

const evc_Relator& vcv_SdkCueRelator::relator(const char* signatureA) const {
  if (relatorRefE.isEmpty()) throw ert_Error("%s:\nno relator attached", signatureA);
  const auto* inner = dynamic_cast<const evc_Relator*>(relatorRefE.objectPtr.get());
  if (inner == nullptr) {
    throw ert_Error("%s:\n'%s' is no relator", signatureA, relatorRefE.objectPtr->classId().name);
  }
  return *inner;
}

namespace {

const evc_Relator* wrapped(const ebs_ObjectRef& refA) {
  return refA.isEmpty() ? nullptr : dynamic_cast<const evc_Relator*>(refA.objectPtr.get());
}

}  // namespace

bool vcv_SdkCueRelator::isCue1Compatible(const ebs_ClassId& classIdA) const {
  return classIdA.isKindOf(cid(sdkCueIndex).number);
}

bool vcv_SdkCueRelator::isCue2Compatible(const ebs_ClassId& classIdA) const {
  return classIdA.isKindOf(cid(sdkCueIndex).number);
}

const ebs_Object* vcv_SdkCueRelator::clusterer() const {
  const evc_Relator* inner = wrapped(relatorRefE);
  return inner != nullptr ? inner->clusterer() : nullptr;
}

const ebs_Object* vcv_SdkCueRelator::clusterRelator() const {
  const evc_Relator* inner = wrapped(relatorRefE);
  return inner != nullptr ? inner->clusterRelator() : nullptr;
}

bool vcv_SdkCueRelator::query() const {
  const evc_Relator* inner = wrapped(relatorRefE);
  return inner != nullptr && inner->query();
}

float vcv_SdkCueRelator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  if (!isExactSdkCue(cue1A) || !isExactSdkCue(cue2A)) {
    throw ert_Error("%s:\nincorrect cue (%s, %s)", sdkSimSignature, cue1A.classId().name,
                    cue2A.classId().name);
  }
  const uint32* t1 = templateOf(cue1A, sdkSimSignature);
  const uint32* t2 = templateOf(cue2A, sdkSimSignature);
  return sim(t1, wordsOf(t1), t2, wordsOf(t2));
}

float vcv_SdkCueRelator::sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
                             int32 arr2SizeA) const {
  return relator(sdkArrSimSignature).sim(arr1A, arr1SizeA, arr2A, arr2SizeA);
}

uint32 vcv_SdkCueRelator::imageStamp(const evc_Cue& cueA) const {
  if (!isExactSdkCue(cueA)) {
    throw ert_Error("%s:\nincorrect cue (%s)", sdkStampSignature, cueA.classId().name);
  }
  const uint32* t = templateOf(cueA, sdkStampSignature);
  return relator(sdkStampSignature).imageStamp(t, wordsOf(t));
}

uint32 vcv_SdkCueRelator::imageStamp(const uint32* arrA, int32 arrSizeA) const {
  return relator("uint32 vcv_SdkCueRelator::imageStamp( const uint32* arrA, int32 arrSizeA ) const")
      .imageStamp(arrA, arrSizeA);
}

int32 vcv_SdkCueRelator::repair(void* templatePtrA, int32 sizeInBytesA) const {
  return relator("int32 vcv_SdkCueRelator::repair( void* templatePtrA, int32 sizeInBytesA ) const")
      .repair(templatePtrA, sizeInBytesA);
}

int32 vcv_SdkCueRelator::repair(void* templatePtrA) const {
  return relator("int32 vcv_SdkCueRelator::repair( void* templatePtrA ) const")
      .repair(templatePtrA);
}

bool vcv_SdkCueRelator::isConsistent(const void* templatePtrA, ebs_String* reportPtrA) const {
  return relator(
             "bool vcv_SdkCueRelator::isConsistent( const void* templatePtrA, ebs_String* "
             "reportPtrA ) const")
      .isConsistent(templatePtrA, reportPtrA);
}

int32 vcv_SdkCueRelator::zeroQuery() const {
  const evc_Relator* inner = wrapped(relatorRefE);
  return inner != nullptr ? inner->zeroQuery() : 0;
}

void vcv_SdkCueRelator::setParent(const ebs_Object* objectPtrA) {
  auto* inner = dynamic_cast<evc_Relator*>(relatorRefE.objectPtr.get());
  if (inner != nullptr) inner->setParent(objectPtrA);
}

// ---------------------------------------------------------------- vcv_RelatorPluginRelator

vcv_RelatorPluginRelator& vcv_RelatorPluginRelator::operator=(
    const vcv_RelatorPluginRelator& relatorA) {
  if (&relatorA == this) return *this;
  clustererRefE = relatorA.clustererRefE;
  clusterRelatorRefE = relatorA.clusterRelatorRefE;
  simMapRefE = relatorA.simMapRefE;
  compactHeaderE = relatorA.compactHeaderE;
  idMaskE = relatorA.idMaskE;
  parentE = relatorA.parentE;
  simCallbackE = relatorA.simCallbackE;
  capabilityCallbackE = relatorA.capabilityCallbackE;
  return *this;
}

const ebs_ClassId& vcv_RelatorPluginRelator::classId() const { return cid(pluginRelatorIndex); }

esm_OutStream& vcv_RelatorPluginRelator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  ebs_openBraces(outA);
  writeMember(outA, "clusterer ref =       ", clustererRefE);
  writeMember(outA, "cluster relator ref = ", clusterRelatorRefE);
  writeMember(outA, "sim map ref =         ", simMapRefE);
  ebs_writeLabelled(outA, "compact header =      ", compactHeaderE);
  ebs_writeLabelled(
      outA, "id mask =             ", [this](esm_OutStream& streamA) { streamA.write(idMaskE); });
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vcv_RelatorPluginRelator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcv_RelatorPluginRelator>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vcv_RelatorPluginRelator read;
    read.clustererRefE = clustererRefE;
    read.clusterRelatorRefE = clusterRelatorRefE;
    read.simMapRefE = simMapRefE;
    read.compactHeaderE = compactHeaderE;
    read.idMaskE = idMaskE;
    if (ebs_isAsciiStream(inA)) {
      ebs_readBraced(inA,
                     {memberField("clusterer ref", read.clustererRefE),
                      memberField("cluster relator ref", read.clusterRelatorRefE),
                      memberField("sim map ref", read.simMapRefE),
                      {"compact header",
                       [&read](esm_InStream& streamA) { streamA.read(read.compactHeaderE); }},
                      {"id mask", [&read](esm_InStream& streamA) { streamA.read(read.idMaskE); }}});
    } else {
      read.clustererRefE.read(inA);
      read.clusterRelatorRefE.read(inA);
      read.simMapRefE.read(inA);
      inA.read(read.compactHeaderE);
      inA.read(read.idMaskE);
    }
    if (!read.simMapRefE.isEmpty() &&
        !read.simMapRefE.objectPtr->isKindOf(ets_cid(etsScalarOperatorIndex))) {
      throw ert_Error(
          "esm_InStream& vcv_RelatorPluginRelator::read( esm_InStream& inA ):\nsim map '%s' is no "
          "scalar operator",
          read.simMapRefE.objectPtr->classId().name);
    }
    clustererRefE = read.clustererRefE;
    clusterRelatorRefE = read.clusterRelatorRefE;
    simMapRefE = read.simMapRefE;
    compactHeaderE = read.compactHeaderE;
    idMaskE = read.idMaskE;
    return inA;
  });
}

void vcv_RelatorPluginRelator::connectParent(void* parentA, vcv_SimCallback simA,
                                             vcv_CapabilityCallback capabilityA) {
  parentE = parentA;
  simCallbackE = simA;
  capabilityCallbackE = capabilityA;
}

bool vcv_RelatorPluginRelator::isCue1Compatible(const ebs_ClassId& classIdA) const {
  return classIdA.isKindOf(cid(sdkCueIndex).number);
}

bool vcv_RelatorPluginRelator::isCue2Compatible(const ebs_ClassId& classIdA) const {
  return classIdA.isKindOf(cid(sdkCueIndex).number);
}

const ebs_Object* vcv_RelatorPluginRelator::clusterer() const { return objectOf(clustererRefE); }

const ebs_Object* vcv_RelatorPluginRelator::clusterRelator() const {
  return objectOf(clusterRelatorRefE);
}

bool vcv_RelatorPluginRelator::query() const {
  return capabilityCallbackE != nullptr && capabilityCallbackE(parentE);
}

float vcv_RelatorPluginRelator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  if (!isExactSdkCue(cue1A) || !isExactSdkCue(cue2A)) {
    throw ert_Error("%s:\nincorrect cue (%s, %s)", pluginSimSignature, cue1A.classId().name,
                    cue2A.classId().name);
  }
  const uint32* t1 = templateOf(cue1A, pluginSimSignature);
  const uint32* t2 = templateOf(cue2A, pluginSimSignature);
  return sim(t1, wordsOf(t1), t2, wordsOf(t2));
}

float vcv_RelatorPluginRelator::sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
                                    int32 arr2SizeA) const {
  if (parentE == nullptr) {
    throw ert_Error("%s:\nThis plugin has no connection to a parent implementation.",
                    pluginArrSimSignature);
  }
  if (arr1A == nullptr || arr2A == nullptr || arr1SizeA < 2 || arr2SizeA < 2) {
    throw ert_Error("%s:\nIncorrect cue formet", pluginArrSimSignature);
  }
  const int32 headerWords = compactHeaderE ? vcv_compactHeaderWords : vcv_normalHeaderWords;
  checkSizes(arr1A, arr1SizeA, headerWords);
  checkSizes(arr2A, arr2SizeA, headerWords);
  Body body1;
  Body body2;
  if (compactHeaderE) {
    checkIds(arr1A[1], arr2A[1], idMaskE);
    if (arr1A[1] == vcv_sdkCueClassNumber) {
      throw ert_Error(
          "%s:\nTemplate id (%u) appears to be incorrect.\nThis error can also occur when the "
          "relator module expects a compact header but the template actually has a normal "
          "header.\nIf you believe both modules used a compact header, please avoid using this "
          "template id value.",
          pluginArrSimSignature, arr1A[1]);
    }
    body1 = {arr1A[1], arr1A + vcv_compactHeaderWords, static_cast<int32>(arr1A[0] - 12)};
    body2 = {arr2A[1], arr2A + vcv_compactHeaderWords, static_cast<int32>(arr2A[0] - 12)};
  } else {
    if (arr1A[1] != vcv_sdkCueClassNumber || arr2A[1] != vcv_sdkCueClassNumber) {
      throw ert_Error(
          "%s:\nCue relates to different object (class id mismatch)\nThis error can also occur "
          "when the relator module expects a normal header but the template actually has a "
          "compact header.\n",
          pluginArrSimSignature);
    }
    checkIds(arr1A[2], arr2A[2], idMaskE);
    body1 = normalBody(arr1A, arr1SizeA, "%s:cue 1 body size exceeds allocated size\n");
    body2 = normalBody(arr2A, arr2SizeA, "%s:cue 2 body size exceeds allocated size\n");
  }
  if (simCallbackE == nullptr) throw ert_Error("%s:\nsim callback not set", pluginArrSimSignature);
  const float s = simCallbackE(parentE, body1.id, body1.data, body1.size, body2.data, body2.size);
  if (simMapRefE.isEmpty()) return s;
  return dynamic_cast<const ets_ScalarOperator&>(simMapRefE.object(ets_cid(etsScalarOperatorIndex)))
      .map(s);
}

void vcv_RelatorPluginRelator::setParent(const ebs_Object* objectPtrA) {
  if (objectPtrA == nullptr) throw ert_Error("%s:\nobjectPtrA == NULL", setParentSignature);
  if (!objectPtrA->isKindOf(cid(pluginRelatorIndex))) {
    throw ert_Error("%s:\nobject is '%s' but must be 'vcv_RelatorPluginRelator'",
                    setParentSignature, objectPtrA->classId().name);
  }
  const auto& other = dynamic_cast<const vcv_RelatorPluginRelator&>(*objectPtrA);
  parentE = other.parentE;
  simCallbackE = other.simCallbackE;
  capabilityCallbackE = other.capabilityCallbackE;
}
