#include "vision/vcv/vcv_sdk_cue.h"

#include <cstring>

#include "vision/ebs/ebs_braced_record.h"
#include "vision/ert/ert_error.h"
#include "vision/evc/evc_compact_cue.h"
#include "vision/evc/evc_ext_cue.h"
#include "vision/evc/evc_library.h"
#include "vision/vcv/vcv_library.h"

namespace {

constexpr int32 scoredCueIndex = 6;
constexpr int32 sdkCueIndex = 8;
constexpr int32 evcCueIndex = 0x01;
constexpr int32 evcExtCueIndex = 0x14;
constexpr int32 recordVersion = 100;

constexpr const char* createSignature =
    "void vcv_SdkCue::create( const void* dataPtrA, bool copyA )";
constexpr const char* importSignature =
    "int32 vcv_SdkCue::importArr( const uint32* arrA, int32 arrSizeA )";

const ebs_ClassId& cid(int32 indexA) { return vcv_classIdArr[indexA]; }

// Whether the size word sizeBytesA of a template whose word 1 is word1A
// describes whole words and at least the header: a normal header when word 1
// is the SDK cue's class number, a compact one otherwise. words holds the
// template's first words; only word 1 of it is read, and only when the size
// word covers it.
bool soundSizeWord(uint32 sizeBytesA, const uint32* wordsA) {
  if (sizeBytesA % 4 != 0) return false;
  if (sizeBytesA < 4 * static_cast<uint32>(vcv_compactHeaderWords)) return false;
  if (wordsA[1] != vcv_sdkCueClassNumber) return true;
  return sizeBytesA >= 4 * static_cast<uint32>(vcv_normalHeaderWords);
}

// Copies nA whole words from wordsA into arrA.
void copyWords(ebs_IntArr& arrA, const uint32* wordsA, int32 nA) {
  arrA.size(nA);
  if (nA > 0) memcpy(arrA.arrPtrE, wordsA, 4 * static_cast<size_t>(nA));
}

template <class T>
ebs_BracedField memberField(const char* keyA, T& memberA) {
  return {keyA, [&memberA](esm_InStream& inA) { memberA.read(inA); }};
}

}  // namespace

// ---------------------------------------------------------------- vcv_SdkCue

ebs_Object& vcv_SdkCue::operator=(const ebs_Object& objectA) {
  if (objectA.isKindOf(cid(sdkCueIndex))) {
    return *this = dynamic_cast<const vcv_SdkCue&>(objectA);
  }
  if (objectA.isKindOf(evc_classIdArr[evcExtCueIndex])) {
    create(dynamic_cast<const evc_ExtCue&>(objectA).dataPtrE, true);
    return *this;
  }
  if (objectA.isKindOf(evc_classIdArr[evcCueIndex])) {
    const auto& cue = dynamic_cast<const evc_Cue&>(objectA);
    ebs_IntArr words;
    words.size(cue.exportSize());
    cue.exportArr(reinterpret_cast<uint32*>(words.arrPtrE), words.size());
    dataE = words;
    useOwnData();
    return *this;
  }
  ebs_throwCannotConvert(cid(sdkCueIndex).name, objectA, true);
}

evc_Cue& vcv_SdkCue::operator=(const evc_Cue& cueA) {
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

vcv_SdkCue& vcv_SdkCue::operator=(const vcv_SdkCue& cueA) {
  if (&cueA == this) return *this;
  if (cueA.ownsTemplate()) {
    dataE = cueA.dataE;
    useOwnData();
  } else {
    create(cueA.templatePtrE, true);
  }
  return *this;
}

const ebs_ClassId& vcv_SdkCue::classId() const { return cid(sdkCueIndex); }

esm_OutStream& vcv_SdkCue::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  ebs_openBraces(outA);
  ebs_writeLabelled(outA, "data = ", [this](esm_OutStream& streamA) { dataE.write(streamA); });
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vcv_SdkCue::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcv_SdkCue>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    ebs_IntArr data = dataE;
    if (ebs_isAsciiStream(inA)) {
      ebs_readBraced(inA, {memberField("data", data)});
    } else {
      data.read(inA);
    }
    own(data);
    return inA;
  });
}

void vcv_SdkCue::free() {
  dataE.free();
  templatePtrE = nullptr;
}

int32 vcv_SdkCue::formatId() const {
  if (templatePtrE == nullptr || templatePtrE[0] / 4 < 4) return -1;
  return static_cast<int32>(templatePtrE[3]);
}

int32 vcv_SdkCue::exportSize() const {
  return templatePtrE == nullptr ? 0 : static_cast<int32>(templatePtrE[0] / 4);
}

int32 vcv_SdkCue::exportArr(uint32* arrA, int32 arrSizeA) const {
  const int32 n = exportSize();
  if (n > arrSizeA) return -1;
  if (n > 0) memcpy(arrA, templatePtrE, 4 * static_cast<size_t>(n));
  return n;
}

int32 vcv_SdkCue::importArr(const uint32* arrA, int32 arrSizeA) {
  if (arrA == nullptr || arrSizeA < 1) return -1;
  const uint32 n = arrA[0] / 4;
  if (n > static_cast<uint32>(arrSizeA)) return -1;
  if (!soundSizeWord(arrA[0], arrA)) {
    throw ert_Error("%s:\nCorrupt cue data (template size %u bytes)", importSignature, arrA[0]);
  }
  copyWords(dataE, arrA, static_cast<int32>(n));
  useOwnData();
  return static_cast<int32>(n);
}

void vcv_SdkCue::create(const void* dataPtrA, bool copyA) {
  const auto* words = static_cast<const uint32*>(dataPtrA);
  if (!copyA) {
    templatePtrE = words;
    dataE.free();
    return;
  }
  if (!evc_templateChecksum(words) || !soundSizeWord(words[0], words)) {
    throw ert_Error("%s:\nconsistency check failed\n", createSignature);
  }
  // words may be this cue's own data.
  ebs_IntArr copy;
  copyWords(copy, words, static_cast<int32>(words[0] / 4));
  dataE = copy;
  useOwnData();
}

void vcv_SdkCue::own(const ebs_IntArr& wordsA) {
  // The exported form and the format id read word 0 / 4 words.
  if (wordsA.size() > 0 &&
      static_cast<uint32>(wordsA[0]) / 4 > static_cast<uint32>(wordsA.size())) {
    throw ert_Error(
        "void vcv_SdkCue::own( const ebs_IntArr& wordsA ):\ntemplate size %u bytes exceeds the %i "
        "words given",
        static_cast<uint32>(wordsA[0]), wordsA.size());
  }
  if (&wordsA != &dataE) dataE = wordsA;
  useOwnData();
}

bool vcv_SdkCue::ownsTemplate() const {
  return templatePtrE == nullptr || templatePtrE == reinterpret_cast<const uint32*>(dataE.arrPtrE);
}

void vcv_SdkCue::useOwnData() {
  templatePtrE = dataE.size() > 0 ? reinterpret_cast<const uint32*>(dataE.arrPtrE) : nullptr;
}

// ---------------------------------------------------------------- vcv_ScoredCue

ebs_Object& vcv_ScoredCue::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vcv_ScoredCue>(objectA, cid(scoredCueIndex), true);
}

evc_Cue& vcv_ScoredCue::operator=(const evc_Cue& cueA) {
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

vcv_ScoredCue& vcv_ScoredCue::operator=(const vcv_ScoredCue& cueA) {
  if (&cueA == this) return *this;
  cueRefE = cueA.cueRefE;
  scoreE = cueA.scoreE;
  return *this;
}

const ebs_ClassId& vcv_ScoredCue::classId() const { return cid(scoredCueIndex); }

esm_OutStream& vcv_ScoredCue::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  ebs_openBraces(outA);
  ebs_writeLabelled(outA, "cue ref = ", [this](esm_OutStream& streamA) { cueRefE.write(streamA); });
  ebs_writeLabelled(outA, "score =   ", scoreE);
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vcv_ScoredCue::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcv_ScoredCue>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    if (ebs_isAsciiStream(inA)) {
      ebs_readBraced(inA, {memberField("cue ref", cueRefE),
                           {"score", [this](esm_InStream& streamA) { streamA.read(scoreE); }}});
    } else {
      cueRefE.read(inA);
      inA.read(scoreE);
    }
    return inA;
  });
}

void vcv_ScoredCue::free() {
  cueRefE = ebs_ObjectRef();
  scoreE = 0.0f;
}

float vcv_ScoredCue::sim(const evc_Cue& cueA, const evc_Relator& relatorA) const {
  const auto& inner = dynamic_cast<const evc_Cue&>(cueRefE.object(evc_classIdArr[evcCueIndex]));
  const evc_Cue* other = &cueA;
  if (cueA.isKindOf(cid(scoredCueIndex))) {
    const auto& scored = dynamic_cast<const vcv_ScoredCue&>(cueA);
    other = &dynamic_cast<const evc_Cue&>(scored.cueRefE.object(evc_classIdArr[evcCueIndex]));
  }
  return relatorA.sim(inner, *other);
}
