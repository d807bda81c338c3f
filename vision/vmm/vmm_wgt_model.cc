/*
 * Stores weighted templates in a keyed set and moves them to and from records. The set can hold
 * empty entries, and a weighted template can itself hold no cue, so the accessors check both
 * levels and throw with the entry number. Changes go through store, set, remove and the weight
 * vector; store merges the set's blocks afterwards, as do assignment and read. An index is valid
 * only until the next store or removal, because entries can move.
 */
#include "vision/vmm/vmm_wgt_model.h"

#include "vision/ebs/ebs_braced_record.h"
#include "vision/ert/ert_error.h"
#include "vision/vmm/vmm_library.h"

namespace {

constexpr int32 wgtCueIndex = 3;
constexpr int32 wgtModelIndex = 4;
constexpr int32 recordVersion = 100;

const ebs_ClassId& cid(int32 indexA) { return vmm_classIdArr[indexA]; }

}  // namespace

// ---------------------------------------------------------------- vmm_WgtCue

vmm_WgtCue::vmm_WgtCue(const evc_Cue& cueA, double weightA) : cueRefE(cueA), weightE(weightA) {}

// The conversion yields a vmm_WgtCue, so the typed assignment below is chosen and this overload
// does not call itself.
ebs_Object& vmm_WgtCue::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vmm_WgtCue>(objectA, cid(wgtCueIndex), true);
}

vmm_WgtCue& vmm_WgtCue::operator=(const vmm_WgtCue& cueA) {
  if (&cueA == this) return *this;
  cueRefE = cueA.cueRefE;
  weightE = cueA.weightE;
  return *this;
}

// Compares classes only: two weighted templates with different cues or weights are equal here.
bool vmm_WgtCue::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(wgtCueIndex));
}

const ebs_ClassId& vmm_WgtCue::classId() const { return cid(wgtCueIndex); }

esm_OutStream& vmm_WgtCue::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  ebs_openBraces(outA);
  ebs_writeLabelled(outA, "cue ref = ", [this](esm_OutStream& s) { cueRefE.write(s); });
  ebs_writeLabelled(outA, "weight =  ", [this](esm_OutStream& s) { s.write(weightE); });
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vmm_WgtCue::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), recordVersion, true);
  // Cue and weight are read into a copy and taken over together, so a failure between them cannot
  // pair a new cue with the old weight.
  vmm_WgtCue cue = *this;
  if (ebs_isAsciiStream(inA)) {
    ebs_readBraced(inA, {{"cue ref", [&cue](esm_InStream& s) { cue.cueRefE.read(s); }},
                         {"weight", [&cue](esm_InStream& s) { s.read(cue.weightE); }}});
  } else {
    cue.cueRefE.read(inA);
    inA.read(cue.weightE);
  }
  *this = cue;
  return inA;
}

// ---------------------------------------------------------------- vmm_WgtModel

ebs_Object& vmm_WgtModel::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vmm_WgtModel>(objectA, cid(wgtModelIndex), true);
}

vcv_Model& vmm_WgtModel::operator=(const vcv_Model& modelA) {
  operator=(static_cast<const ebs_Object&>(modelA));
  return *this;
}

// A model given as vcv_Model or ebs_Object also ends up here once its class has been accepted.
vmm_WgtModel& vmm_WgtModel::operator=(const vmm_WgtModel& modelA) {
  if (&modelA == this) return *this;
  wgtCueSetE = modelA.wgtCueSetE;
  wgtCueSetE.mergeBlocks();
  return *this;
}

const ebs_ClassId& vmm_WgtModel::classId() const { return cid(wgtModelIndex); }

esm_OutStream& vmm_WgtModel::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  ebs_openBraces(outA);
  ebs_writeLabelled(outA, "wgt cue set = ", [this](esm_OutStream& s) { wgtCueSetE.write(s); });
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vmm_WgtModel::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vmm_WgtModel>(*this, [&]() -> esm_InStream& {
    static constexpr const char* signature =
        "esm_InStream& vmm_WgtModel::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    // Reading and checking work on this local set; wgtCueSetE is replaced only after every entry
    // has passed.
    ebs_ObjectSSet set = wgtCueSetE;
    if (ebs_isAsciiStream(inA)) {
      ebs_readBraced(inA, {{"wgt cue set", [&set](esm_InStream& s) { set.read(s); }}});
    } else {
      set.read(inA);
    }
    // Every entry must be a weighted template holding a cue or nothing, so
    // that the model's accessors and the manager can rely on the classes.
    for (int32 i = 0; i < set.size(); ++i) {
      const ebs_ObjectRef& ref = set[i];
      // Empty entries are let through here and are refused later by wgtCue, when someone asks for
      // their content.
      if (ref.isEmpty()) continue;
      const auto* wgtCue = dynamic_cast<const vmm_WgtCue*>(ref.objectPtr.get());
      if (wgtCue == nullptr) {
        throw ert_Error("%s:\nentry %i is no vmm_WgtCue (%s)", signature, i,
                        ref.objectPtr->classId().name);
      }
      if (!wgtCue->cueRefE.isEmpty() &&
          dynamic_cast<const evc_Cue*>(wgtCue->cueRefE.objectPtr.get()) == nullptr) {
        throw ert_Error("%s:\nentry %i holds no cue (%s)", signature, i,
                        wgtCue->cueRefE.objectPtr->classId().name);
      }
    }
    set.mergeBlocks();
    wgtCueSetE = set;
    return inA;
  });
}

const ebs_String& vmm_WgtModel::key(int32 indexA) const { return *wgtCueSetE.keyArr()[indexA]; }

// An entry of another class makes the reference cast throw std::bad_cast; read lets no such entry
// in, but wgtCueSetE is public.
const vmm_WgtCue& vmm_WgtModel::wgtCue(int32 indexA) const {
  const ebs_ObjectRef& ref = wgtCueSetE[indexA];
  if (ref.isEmpty()) {
    throw ert_Error(
        "const vmm_WgtCue& vmm_WgtModel::wgtCue( int32 indexA ) const:\nentry %i is empty", indexA);
  }
  return dynamic_cast<const vmm_WgtCue&>(*ref.objectPtr);
}

const evc_Cue& vmm_WgtModel::cue(int32 indexA) const {
  // The this-> is needed because the local variable already hides the method of the same name in
  // its own initializer.
  const vmm_WgtCue& wgtCue = this->wgtCue(indexA);
  if (wgtCue.cueRefE.isEmpty()) {
    throw ert_Error(
        "const evc_Cue& vmm_WgtModel::cue( int32 indexA ) const:\nentry %i holds no cue", indexA);
  }
  return dynamic_cast<const evc_Cue&>(*wgtCue.cueRefE.objectPtr);
}

// A key whose entry is empty counts as not contained, although index finds it and size counts it.
// A weighted template without a cue does count, yet cue throws for it.
bool vmm_WgtModel::contains(const ebs_String& keyA) const {
  const int32 i = wgtCueSetE.index(keyA);
  return i >= 0 && !wgtCueSetE[i].isEmpty();
}

const evc_Cue& vmm_WgtModel::cue(const ebs_String& keyA) const {
  wgtCueSetE.objectRef(keyA);  // refuses an absent key
  return cue(wgtCueSetE.index(keyA));
}

void vmm_WgtModel::remove(int32 indexA) {
  if (indexA < 0 || indexA >= size()) return;
  // The key is copied because key returns a reference into the set, which must not be relied on
  // while the set is removing that very entry.
  const ebs_String key = this->key(indexA);
  wgtCueSetE.remove(key);
}

void vmm_WgtModel::set(const ebs_String& keyA, const evc_Cue& cueA) {
  ebs_ObjectRef& ref = wgtCueSetE.objectRef(keyA);
  // Starts with weight 1.0, which is what an empty entry gets; a filled entry hands its own weight
  // over on the next line.
  vmm_WgtCue wgtCue;
  if (!ref.isEmpty()) wgtCue = dynamic_cast<const vmm_WgtCue&>(*ref.objectPtr);
  wgtCue.cueRefE = cueA;
  ref = wgtCue;
}

// Throws if any entry is empty, so a returned vector has one weight for each index.
ets_DoubleVec vmm_WgtModel::wgtVec() const {
  ets_DoubleVec vec;
  vec.size(size());
  for (int32 i = 0; i < size(); ++i) vec[i] = wgtCue(i).weightE;
  return vec;
}

void vmm_WgtModel::wgtVec(const ets_DoubleVec& vecA) {
  if (vecA.size() != size()) {
    throw ert_Error("%s:\nsize mismatch", "void vmm_WgtModel::wgtVec( const ets_DoubleVec& vecA )");
  }
  // This pass runs before the first write, so a bad entry throws while all the weights are still
  // the old ones.
  for (int32 i = 0; i < size(); ++i) wgtCue(i);  // every entry must hold a weighted template
  for (int32 i = 0; i < size(); ++i) {
    dynamic_cast<vmm_WgtCue&>(*wgtCueSetE[i].objectPtr).weightE = vecA[i];
  }
}

// Entries after a new key move up by one, so indexes and weight vectors taken before the call no
// longer match.
void vmm_WgtModel::store(const ebs_String& keyA, const vmm_WgtCue& cueA) {
  wgtCueSetE.set(keyA) = cueA;
  wgtCueSetE.mergeBlocks();
}
