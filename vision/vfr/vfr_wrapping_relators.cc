#include "vision/vfr/vfr_wrapping_relators.h"

#include "vision/ert/ert_error.h"
#include "vision/ets/ets_library.h"
#include "vision/ets/ets_maps.h"
#include "vision/evc/evc_library.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfr/vfr_records.h"

namespace {

constexpr int32 scalarMapRelatorIndex = 0x2A;
constexpr int32 sdkRelatorIndex = 0x36;
constexpr int32 scalarMapVersion = 101;
constexpr int32 sdkVersion = 100;
// Classes of the evc and ets tables the references must hold.
constexpr int32 evcRelatorIndex = 0x04;
constexpr int32 evcClustererIndex = 0x16;
constexpr int32 evcClusterRelatorIndex = 0x17;
constexpr int32 etsScalarMapIndex = 45;

constexpr const char* sclSimSignature =
    "float vfr_ScalarMapRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const";

// Refuses a reference that holds an object of another kind than cidA, so
// that a damaged record fails while it is read, not at its first use.
void expectKind(const ebs_ObjectRef& refA, const ebs_ClassId& cidA, const char* signatureA) {
  if (!refA.isEmpty() && !refA.objectPtr->isKindOf(cidA)) {
    throw ert_Error("%s:\n'%s' is no '%s'", signatureA, refA.objectPtr->classId().name, cidA.name);
  }
}

template <class T>
const T* heldAs(const ebs_ObjectRef& refA) {
  return refA.isEmpty() ? nullptr : dynamic_cast<const T*>(refA.objectPtr.get());
}

}  // namespace

// ---------------------------------------------------------------- vfr_ScalarMapRelator

vfr_ScalarMapRelator& vfr_ScalarMapRelator::operator=(const vfr_ScalarMapRelator& relatorA) {
  if (&relatorA == this) return *this;
  relatorE = relatorA.relatorE;
  sclMapE = relatorA.sclMapE;
  simOffsetE = relatorA.simOffsetE;
  simFactorE = relatorA.simFactorE;
  return *this;
}

const ebs_ClassId& vfr_ScalarMapRelator::classId() const {
  return vfr_classIdArr[scalarMapRelatorIndex];
}

esm_OutStream& vfr_ScalarMapRelator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), scalarMapVersion, true);
  vfr_endLine(outA);
  vfr_writeLine(outA, "relator = ", relatorE);
  vfr_writeLine(outA, "scl map = ", sclMapE);
  vfr_writeLine(outA, "sim offset = ", simOffsetE);
  vfr_writeLine(outA, "sim factor = ", simFactorE);
  return outA;
}

esm_InStream& vfr_ScalarMapRelator::read(esm_InStream& inA) {
  static constexpr const char* signature =
      "esm_InStream& vfr_ScalarMapRelator::read( esm_InStream& inA )";
  ebs_Object::read(inA);
  const int32 version = ebs_version(inA, classId(), scalarMapVersion, true);
  vfr_ScalarMapRelator m = *this;
  vfr_readLine(inA, "relator =", m.relatorE);
  vfr_readLine(inA, "scl map =", m.sclMapE);
  if (version >= 101) {
    vfr_readLine(inA, "sim offset =", m.simOffsetE);
    vfr_readLine(inA, "sim factor =", m.simFactorE);
  }
  expectKind(m.relatorE, evc_classIdArr[evcRelatorIndex], signature);
  expectKind(m.sclMapE, ets_classIdArr[etsScalarMapIndex], signature);
  *this = m;
  return inA;
}

float vfr_ScalarMapRelator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  const evc_Relator* relator = heldAs<evc_Relator>(relatorE);
  if (!relatorE.isEmpty() && relator == nullptr) {
    throw ert_Error("%s:\n'%s' is no relator", sclSimSignature, relatorE.objectPtr->classId().name);
  }
  float raw = 0.0f;
  if (!sclMapE.isEmpty()) {
    const ets_ScalarMap* map = heldAs<ets_ScalarMap>(sclMapE);
    if (map == nullptr) {
      throw ert_Error("%s:\n'%s' is no scalar map", sclSimSignature,
                      sclMapE.objectPtr->classId().name);
    }
    if (relator != nullptr) {
      relator->vec(cue1A, cue2A, workVecE);
    } else {
      cue1A.vec(cue2A, workVecE);
    }
    raw = map->map(workVecE);
  } else {
    raw = relator != nullptr ? relator->sim(cue1A, cue2A) : cue1A.sim(cue2A);
  }
  return (raw + simOffsetE) * simFactorE;
}

// ---------------------------------------------------------------- vfr_SdkRelator

vfr_SdkRelator& vfr_SdkRelator::operator=(const vfr_SdkRelator& relatorA) {
  if (&relatorA == this) return *this;
  relatorRefE = relatorA.relatorRefE;
  clustererRefE = relatorA.clustererRefE;
  clusterRelatorRefE = relatorA.clusterRelatorRefE;
  return *this;
}

const ebs_ClassId& vfr_SdkRelator::classId() const { return vfr_classIdArr[sdkRelatorIndex]; }

esm_OutStream& vfr_SdkRelator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), sdkVersion, true);
  vfr_endLine(outA);
  vfr_writeLine(outA, "relator ref =         ", relatorRefE);
  vfr_writeLine(outA, "clusterer ref =       ", clustererRefE);
  vfr_writeLine(outA, "cluster relator ref = ", clusterRelatorRefE);
  return outA;
}

esm_InStream& vfr_SdkRelator::read(esm_InStream& inA) {
  static constexpr const char* signature =
      "esm_InStream& vfr_SdkRelator::read( esm_InStream& inA )";
  ebs_Object::read(inA);
  ebs_version(inA, classId(), sdkVersion, true);
  vfr_SdkRelator m;
  vfr_readLine(inA, "relator ref =", m.relatorRefE);
  vfr_readLine(inA, "clusterer ref =", m.clustererRefE);
  vfr_readLine(inA, "cluster relator ref =", m.clusterRelatorRefE);
  expectKind(m.relatorRefE, evc_classIdArr[evcRelatorIndex], signature);
  expectKind(m.clustererRefE, evc_classIdArr[evcClustererIndex], signature);
  expectKind(m.clusterRelatorRefE, evc_classIdArr[evcClusterRelatorIndex], signature);
  *this = m;
  return inA;
}

evc_Relator* vfr_SdkRelator::innerOrNull() const {
  return relatorRefE.isEmpty() ? nullptr : dynamic_cast<evc_Relator*>(relatorRefE.objectPtr.get());
}

const evc_Relator& vfr_SdkRelator::inner(const char* signatureA) const {
  const evc_Relator* relator = innerOrNull();
  if (relator == nullptr) throw ert_Error("%s:\nno relator attached", signatureA);
  return *relator;
}

bool vfr_SdkRelator::isCue1Compatible(const ebs_ClassId& classIdA) const {
  return inner("bool vfr_SdkRelator::isCue1Compatible( const ebs_ClassId& classIdA ) const")
      .isCue1Compatible(classIdA);
}

bool vfr_SdkRelator::isCue2Compatible(const ebs_ClassId& classIdA) const {
  return inner("bool vfr_SdkRelator::isCue2Compatible( const ebs_ClassId& classIdA ) const")
      .isCue2Compatible(classIdA);
}

const ebs_Object* vfr_SdkRelator::clusterer() const {
  return clustererRefE.isEmpty() ? nullptr : clustererRefE.objectPtr.get();
}

const ebs_Object* vfr_SdkRelator::clusterRelator() const {
  return clusterRelatorRefE.isEmpty() ? nullptr : clusterRelatorRefE.objectPtr.get();
}

int32 vfr_SdkRelator::cueFormatId() const {
  return inner("int32 vfr_SdkRelator::cueFormatId() const").cueFormatId();
}

bool vfr_SdkRelator::query() const {
  const evc_Relator* relator = innerOrNull();
  return relator != nullptr && relator->query();
}

float vfr_SdkRelator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  return inner("float vfr_SdkRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const")
      .sim(cue1A, cue2A);
}

float vfr_SdkRelator::disp(const evc_Cue& cue1A, const evc_Cue& cue2A, ets_Float2DVec& vecA) const {
  return inner(
             "float vfr_SdkRelator::disp( const evc_Cue& cue1A, const evc_Cue& cue2A, "
             "ets_Float2DVec& vecA ) const")
      .disp(cue1A, cue2A, vecA);
}

float vfr_SdkRelator::sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
                          int32 arr2SizeA) const {
  return inner(
             "float vfr_SdkRelator::sim( const uint32* arr1A, int32 arr1SizeA, const uint32* "
             "arr2A, int32 arr2SizeA ) const")
      .sim(arr1A, arr1SizeA, arr2A, arr2SizeA);
}

void vfr_SdkRelator::vec(const evc_Cue& cue1A, const evc_Cue& cue2A, ets_FloatVec& vecA) const {
  inner(
      "void vfr_SdkRelator::vec( const evc_Cue& cue1A, const evc_Cue& cue2A, ets_FloatVec& vecA "
      ") const")
      .vec(cue1A, cue2A, vecA);
}

uint32 vfr_SdkRelator::imageStamp(const evc_Cue& cueA) const {
  return inner("uint32 vfr_SdkRelator::imageStamp( const evc_Cue& cueA ) const").imageStamp(cueA);
}

uint32 vfr_SdkRelator::imageStamp(const uint32* arrA, int32 arrSizeA) const {
  return inner("uint32 vfr_SdkRelator::imageStamp( const uint32* arrA, int32 arrSizeA ) const")
      .imageStamp(arrA, arrSizeA);
}

bool vfr_SdkRelator::isConsistent(const void* templatePtrA, ebs_String* reportPtrA) const {
  return inner(
             "bool vfr_SdkRelator::isConsistent( const void* templatePtrA, ebs_String* "
             "reportPtrA ) const")
      .isConsistent(templatePtrA, reportPtrA);
}

int32 vfr_SdkRelator::zeroQuery() const {
  const evc_Relator* relator = innerOrNull();
  return relator != nullptr ? relator->zeroQuery() : 0;
}

void vfr_SdkRelator::setParent(const ebs_Object* objectPtrA) {
  evc_Relator* relator = innerOrNull();
  if (relator != nullptr) relator->setParent(objectPtrA);
}
