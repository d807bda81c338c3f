#ifndef VISION_VMM_VMM_WGT_MODEL_H_
#define VISION_VMM_VMM_WGT_MODEL_H_

// The weighted person model: templates of one person under string keys,
// each with a weight saying how much it counts when a face is compared
// with the model. The model only stores; the weighted model manager makes
// every enrolment decision (which template enters, which weights change,
// which entries go).

#include "vision/ebs/ebs_keyed_sets.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ets/ets_vec.h"
#include "vision/vcv/vcv_model.h"

class vmm_WgtCue : public ebs_Object {
 public:
  vmm_WgtCue() = default;
  vmm_WgtCue(const vmm_WgtCue& cueA) : ert_RefCounter(), ebs_Object(cueA) { *this = cueA; }
  // Holds a clone of cueA with weight weightA.
  vmm_WgtCue(const evc_Cue& cueA, double weightA);
  ~vmm_WgtCue() override = default;

  // Runs the typed assignment when objectA is a weighted template;
  // otherwise throws and leaves this one as it was.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True when objectA is of this class or derives from it.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  virtual vmm_WgtCue& operator=(const vmm_WgtCue& cueA);

  ebs_ObjectRef cueRefE;
  double weightE = 1.0;
};

class vmm_WgtModel : public vcv_Model {
 public:
  vmm_WgtModel() = default;
  vmm_WgtModel(const vmm_WgtModel& modelA) : ert_RefCounter(), vcv_Model(modelA) { *this = modelA; }
  ~vmm_WgtModel() override = default;

  using vcv_Model::operator=;
  // Runs the typed assignment when objectA is a weighted model; otherwise
  // throws and leaves this model as it was.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vcv_Model& operator=(const vcv_Model& modelA) override;
  virtual vmm_WgtModel& operator=(const vmm_WgtModel& modelA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { wgtCueSetE.free(); }

  // Entries in key order; the index forms are not range-checked.
  int32 size() const override { return wgtCueSetE.size(); }
  const ebs_String& key(int32 indexA) const override;
  const evc_Cue& cue(int32 indexA) const override;
  bool contains(const ebs_String& keyA) const override;
  int32 index(const ebs_String& keyA) const override { return wgtCueSetE.index(keyA); }
  // The template under the key; an absent key is refused.
  const evc_Cue& cue(const ebs_String& keyA) const override;
  // Removing an absent key or an index outside the model does nothing.
  void remove(const ebs_String& keyA) override { wgtCueSetE.remove(keyA); }
  void remove(int32 indexA) override;
  // Replaces the template of an existing entry, keeping its weight.
  void set(const ebs_String& keyA, const evc_Cue& cueA) override;

  // The weights in index order.
  ets_DoubleVec wgtVec() const;
  // Sets weight i to element i; a vector of another size is refused.
  void wgtVec(const ets_DoubleVec& vecA);
  // Stores a weighted template under the key (replacing an entry of that
  // key), keeping the entries in key order.
  void store(const ebs_String& keyA, const vmm_WgtCue& cueA);
  // The weighted template of entry indexA.
  const vmm_WgtCue& wgtCue(int32 indexA) const;

  ebs_ObjectSSet wgtCueSetE;
};

#endif  // VISION_VMM_VMM_WGT_MODEL_H_
