#include "vision/evc/evc_small_cues.h"

#include "vision/evc/evc_library.h"

namespace {

constexpr int32 cueIndex = 1;
constexpr int32 idCueIndex = 9;
constexpr int32 collectionRelatorIndex = 10;
constexpr int32 dispSimRelatorIndex = 11;
constexpr int32 objectCueIndex = 18;
constexpr int32 arrRelatorIndex = 19;
constexpr int32 recordVersion = 100;

const ebs_ClassId& cid(int32 indexA) { return evc_classIdArr[indexA]; }

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

const evc_Cue& asCue(const ebs_Object& objectA, const char* signatureA) {
  if (!objectA.isKindOf(cid(cueIndex))) {
    throw ert_Error("%s:\n'%s' is not a cue", signatureA, objectA.classId().name);
  }
  return dynamic_cast<const evc_Cue&>(objectA);
}

}  // namespace

// ---------------------------------------------------------------- evc_IdCue

ebs_Object& evc_IdCue::operator=(const ebs_Object& objectA) {
  if (objectA.isKindOf(cid(idCueIndex))) return *this = dynamic_cast<const evc_IdCue&>(objectA);
  if (objectA.isKindOf(cid(cueIndex))) {
    cueCollectionRefE = objectA;
    return *this;
  }
  ebs_throwCannotConvert(classId().name, objectA, true);
}

evc_Cue& evc_IdCue::operator=(const evc_Cue& cueA) {
  *this = static_cast<const ebs_Object&>(cueA);
  return *this;
}

evc_IdCue& evc_IdCue::operator=(const evc_IdCue& cueA) {
  if (&cueA == this) return *this;
  idE = cueA.idE;
  cueCollectionRefE = cueA.cueCollectionRefE;
  return *this;
}

const ebs_ClassId& evc_IdCue::classId() const { return cid(idCueIndex); }

esm_OutStream& evc_IdCue::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, false);
  if (!isAscii(outA)) {
    outA.write(idE);
    return cueCollectionRefE.write(outA);
  }
  outA.write("id = ");
  outA.write(idE);
  outA.put('\n');
  outA.write("cue collection ref = ");
  cueCollectionRefE.write(outA);
  outA.put('\n');
  return outA;
}

esm_InStream& evc_IdCue::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<evc_IdCue>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, false);
    const bool ascii = isAscii(inA);
    if (ascii) inA.read("id =");
    inA.read(idE);
    if (ascii) inA.read("cue collection ref =");
    cueCollectionRefE.read(inA);
    if (!cueCollectionRefE.isEmpty()) {
      asCue(*cueCollectionRefE.objectPtr, "esm_InStream& evc_IdCue::read( esm_InStream& inA )");
    }
    return inA;
  });
}

const evc_Cue& evc_IdCue::cue() const {
  if (cueCollectionRefE.isEmpty()) {
    throw ert_Error("const evc_Cue& evc_IdCue::cue() const:\nno cue is referenced");
  }
  return asCue(*cueCollectionRefE.objectPtr, "const evc_Cue& evc_IdCue::cue() const");
}

int32 evc_IdCue::formatId() const { return cue().formatId(); }
float evc_IdCue::sim(const evc_Cue& cueA) const { return cue().sim(cueA); }
float evc_IdCue::disp(const evc_Cue& cueA, ets_Float2DVec& vecA) const {
  return cue().disp(cueA, vecA);
}
ebs_ObjectPtr evc_IdCue::createTrafo(int32 precisionA) const {
  return cue().createTrafo(precisionA);
}

// ---------------------------------------------------------------- evc_ObjectCue

ebs_Object& evc_ObjectCue::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<evc_ObjectCue>(objectA, cid(objectCueIndex), true);
}

evc_Cue& evc_ObjectCue::operator=(const evc_Cue& cueA) {
  return *this = ebs_convertible<evc_ObjectCue>(cueA, cid(objectCueIndex), true);
}

evc_ObjectCue& evc_ObjectCue::operator=(const evc_ObjectCue& cueA) {
  if (&cueA != this) objRefE = cueA.objRefE;
  return *this;
}

const ebs_ClassId& evc_ObjectCue::classId() const { return cid(objectCueIndex); }

esm_OutStream& evc_ObjectCue::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  if (!isAscii(outA)) return objRefE.write(outA);
  outA.write("obj ref = ");
  objRefE.write(outA);
  outA.put('\n');
  return outA;
}

esm_InStream& evc_ObjectCue::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<evc_ObjectCue>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    if (isAscii(inA)) inA.read("obj ref =");
    objRefE.read(inA);
    return inA;
  });
}

// ---------------------------------------------------------------- evc_ArrRelator

ebs_Object& evc_ArrRelator::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<evc_ArrRelator>(objectA, cid(arrRelatorIndex), true);
}

bool evc_ArrRelator::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(classId());
}

const ebs_ClassId& evc_ArrRelator::classId() const { return cid(arrRelatorIndex); }

esm_OutStream& evc_ArrRelator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  return outA;
}

esm_InStream& evc_ArrRelator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<evc_ArrRelator>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    return inA;
  });
}

void evc_ArrRelator::sim(const evc_Cue& cueA, const ebs_ObjectCollection& cueArrA,
                         ebs_FloatArr& simArrA) const {
  static const char* const signature =
      "void evc_ArrRelator::sim( const evc_Cue& cueA, const ebs_ObjectCollection& cueArrA, "
      "ebs_FloatArr& simArrA ) const";
  simArrA.size(cueArrA.size());
  for (int32 i = 0; i < cueArrA.size(); ++i) {
    simArrA[i] = cueA.sim(asCue(cueArrA.elementObject(i), signature));
  }
}

// ---------------------------------------------------------------- evc_CueCollectionRelator

ebs_Object& evc_CueCollectionRelator::operator=(const ebs_Object& objectA) {
  return *this =
             ebs_convertible<evc_CueCollectionRelator>(objectA, cid(collectionRelatorIndex), true);
}

evc_Relator& evc_CueCollectionRelator::operator=(const evc_Relator& relatorA) {
  return *this =
             ebs_convertible<evc_CueCollectionRelator>(relatorA, cid(collectionRelatorIndex), true);
}

const ebs_ClassId& evc_CueCollectionRelator::classId() const { return cid(collectionRelatorIndex); }

void evc_CueCollectionRelator::simArr(const evc_Cue& cueA, const evc_CueCollection& cueArrA,
                                      ebs_FloatArr& simArrA) const {
  simArrA.size(cueArrA.size());
  for (int32 i = 0; i < cueArrA.size(); ++i) simArrA[i] = cueA.sim(cueArrA.cue(i));
}

void evc_CueCollectionRelator::simArr(const evc_Cue& cueA, const evc_CueCollection& cueArrA,
                                      const void*, ebs_FloatArr& simArrA) const {
  simArr(cueA, cueArrA, simArrA);
}

ebs_FloatArr& evc_CueCollectionRelator::simArrIgnoreId() {
  throw ert_NotImplementedError(
      "ebs_FloatArr& evc_CueCollectionRelator::simArrIgnoreId(): not available in %s",
      classId().name);
}

// ---------------------------------------------------------------- evc_DispSimRelator

ebs_Object& evc_DispSimRelator::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<evc_DispSimRelator>(objectA, cid(dispSimRelatorIndex), true);
}

evc_Relator& evc_DispSimRelator::operator=(const evc_Relator& relatorA) {
  return *this = ebs_convertible<evc_DispSimRelator>(relatorA, cid(dispSimRelatorIndex), true);
}

const ebs_ClassId& evc_DispSimRelator::classId() const { return cid(dispSimRelatorIndex); }

float evc_DispSimRelator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  ets_Float2DVec scratch;
  return disp(cue1A, cue2A, scratch);
}
