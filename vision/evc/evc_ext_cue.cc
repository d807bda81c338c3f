#include "vision/evc/evc_ext_cue.h"

#include "vision/evc/evc_compact_cue.h"
#include "vision/evc/evc_library.h"

namespace {

constexpr int32 extCueIndex = 20;
constexpr int32 extRelatorIndex = 21;
constexpr int32 recordVersion = 100;

const ebs_ClassId& cid(int32 indexA) { return evc_classIdArr[indexA]; }

// cueA as an external cue, else the error naming signatureA.
const evc_ExtCue& asExtCue(const evc_Cue& cueA, const char* signatureA) {
  if (!cueA.isKindOf(cid(extCueIndex))) {
    throw ert_Error("%s:\n cueA is '%s' but must be evc_ExtCue", signatureA, cueA.classId().name);
  }
  return dynamic_cast<const evc_ExtCue&>(cueA);
}

}  // namespace

// ---------------------------------------------------------------- evc_ExtCue

ebs_Object& evc_ExtCue::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<evc_ExtCue>(objectA, cid(extCueIndex), true);
}

evc_Cue& evc_ExtCue::operator=(const evc_Cue& cueA) {
  return *this = ebs_convertible<evc_ExtCue>(cueA, cid(extCueIndex), true);
}

const ebs_ClassId& evc_ExtCue::classId() const { return cid(extCueIndex); }

esm_OutStream& evc_ExtCue::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  return outA;
}

esm_InStream& evc_ExtCue::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<evc_ExtCue>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    return inA;
  });
}

int32 evc_ExtCue::templateWords(const char* signatureA) const {
  if (dataPtrE == nullptr) throw ert_Error("%s:\nevc_ExtCue::dataPtrE is NULL", signatureA);
  return static_cast<int32>(dataPtrE[0] >> 2);
}

float evc_ExtCue::sim(const evc_Cue& cueA) const {
  static const char* const signature = "float evc_ExtCue::sim( const evc_Cue& cueA ) const";
  const evc_ExtCue& other = asExtCue(cueA, signature);
  return evc_sim(dataPtrE, templateWords(signature), other.dataPtrE,
                 other.templateWords(signature));
}

// ---------------------------------------------------------------- evc_ExtRelator

ebs_Object& evc_ExtRelator::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<evc_ExtRelator>(objectA, cid(extRelatorIndex), true);
}

evc_Relator& evc_ExtRelator::operator=(const evc_Relator& relatorA) {
  return *this = ebs_convertible<evc_ExtRelator>(relatorA, cid(extRelatorIndex), true);
}

evc_ExtRelator& evc_ExtRelator::operator=(const evc_ExtRelator& relatorA) {
  relL = relatorA.relL;
  return *this;
}

const ebs_ClassId& evc_ExtRelator::classId() const { return cid(extRelatorIndex); }

esm_OutStream& evc_ExtRelator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  return outA;
}

esm_InStream& evc_ExtRelator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<evc_ExtRelator>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    return inA;
  });
}

float evc_ExtRelator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  static const char* const signature =
      "float evc_ExtRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const";
  if (relL.simFuncPtrE == nullptr && relL.simRelatorPtrE == nullptr) return cue1A.sim(cue2A);
  const evc_ExtCue& cue1 = asExtCue(cue1A, signature);
  const evc_ExtCue& cue2 = asExtCue(cue2A, signature);
  const int32 words1 = cue1.templateWords(signature);
  const int32 words2 = cue2.templateWords(signature);
  if (relL.simFuncPtrE != nullptr) {
    return relL.simFuncPtrE(relL.contextPtrE, cue1.dataPtrE, cue2.dataPtrE);
  }
  return relL.simRelatorPtrE->sim(cue1.dataPtrE, words1, cue2.dataPtrE, words2);
}

uint32 evc_ExtRelator::imageStamp(const evc_Cue& cueA) const {
  static const char* const signature =
      "uint32 evc_ExtRelator::imageStamp( const evc_Cue& cueA ) const";
  if (relL.simRelatorPtrE == nullptr) return 0;
  const evc_ExtCue& cue = asExtCue(cueA, signature);
  return relL.simRelatorPtrE->imageStamp(cue.dataPtrE, cue.templateWords(signature));
}

uint32 evc_ExtRelator::imageStamp(const uint32* arrA, int32 arrSizeA) const {
  return relL.simRelatorPtrE == nullptr ? 0 : relL.simRelatorPtrE->imageStamp(arrA, arrSizeA);
}

bool evc_ExtRelator::isConsistent(const void* templatePtrA, ebs_String* reportPtrA) const {
  if (relL.simRelatorPtrE == nullptr) {
    throw ert_Error("%s\n:deep consistency check not supported",
                    "bool evc_ExtRelator::isConsistent( const void* templatePtrA, ebs_String* "
                    "reportPtrA ) const;\t");
  }
  return relL.simRelatorPtrE->isConsistent(templatePtrA, reportPtrA);
}

bool evc_ExtRelator::query() const {
  return relL.simRelatorPtrE != nullptr && relL.simRelatorPtrE->query();
}
