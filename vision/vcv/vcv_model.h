#ifndef VISION_VCV_VCV_MODEL_H_
#define VISION_VCV_VCV_MODEL_H_

// The person-model interfaces. A person model (vcv_Model) holds several
// templates of one person, each under a string key; it is itself a cue, so
// it stands wherever a cue is expected. A model manager (vcv_ModelManager)
// makes every enrolment decision for a model passed in: which template it
// takes in, which it drops, how a template or another model compares with
// it and how it stays small. Neither interface holds data; the factory
// refuses both.

#include "vision/ebs/ebs_object.h"
#include "vision/ebs/ebs_string.h"
#include "vision/evc/evc_cue.h"

class vcv_Model : public evc_Cue {
 public:
  vcv_Model() = default;
  vcv_Model(const vcv_Model& modelA) : ert_RefCounter(), evc_Cue(modelA) {}
  ~vcv_Model() override = default;

  using evc_Cue::operator=;
  // Runs the typed assignment when objectA is a model; otherwise throws
  // and leaves this model as it was.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;

  virtual vcv_Model& operator=(const vcv_Model&) { return *this; }
  // Number of keyed entries.
  virtual int32 size() const = 0;
  virtual const ebs_String& key(int32 indexA) const = 0;
  virtual const evc_Cue& cue(int32 indexA) const = 0;
  // True when an entry with this key exists and holds a template.
  virtual bool contains(const ebs_String& keyA) const = 0;
  // Position of the key, -1 when absent.
  virtual int32 index(const ebs_String& keyA) const = 0;
  virtual const evc_Cue& cue(const ebs_String& keyA) const = 0;
  virtual void remove(const ebs_String& keyA) = 0;
  virtual void remove(int32 indexA) = 0;
  // Replaces the template of the existing entry with this key by a copy of
  // cueA; new entries come from a manager's accept.
  virtual void set(const ebs_String& keyA, const evc_Cue& cueA) = 0;
  // A key no entry uses yet: a deterministic sequence seeded from the keys
  // present, so the same model always proposes the same key.
  virtual ebs_String createKey() const;
  // Refuses keys that a record could not hold as one word: any byte
  // outside 33..126, a double quote or a backslash. The empty key passes.
  virtual void validateKey(const ebs_String& keyA) const;
};

class vcv_ModelManager : public ebs_Object {
 public:
  vcv_ModelManager() = default;
  vcv_ModelManager(const vcv_ModelManager& managerA) : ert_RefCounter(), ebs_Object(managerA) {}
  ~vcv_ModelManager() override = default;

  // Runs the typed assignment when objectA is a model manager; otherwise
  // throws and leaves this manager as it was.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True when objectA is of this class or derives from it.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  virtual vcv_ModelManager& operator=(const vcv_ModelManager&) { return *this; }
  // The class of the models this manager works on (pure).
  virtual const ebs_ClassId& modelClassId() const = 0;
  // The operations below up to shrink throw "Function is not available"
  // unless a manager overrides them; the forms taking a source model and
  // the keyless accept are built on the keyed forms.
  virtual void setRelator(const evc_Relator& relatorA);
  virtual void setMaxModelSize(int32 sizeA);
  virtual int32 getMaxModelSize() const;
  virtual float compare(const evc_Cue& cueA, const vcv_Model& modelA) const;
  virtual float compare(const vcv_Model& model1A, const vcv_Model& model2A) const;
  // Offers a template under a key; true when the model took it in.
  virtual bool accept(const ebs_String& keyA, const evc_Cue& cueA, vcv_Model& modelA) const;
  // Offers a template under the model's createKey; that key when taken in,
  // else the empty string.
  virtual ebs_String accept(const evc_Cue& cueA, vcv_Model& modelA) const;
  // Offers every template of sourceA under its key, also after a success;
  // true when at least one was taken in.
  virtual bool accept(const vcv_Model& sourceA, vcv_Model& modelA) const;
  // Changes the model so that an impostor's template matches it less; true
  // when the model changed.
  virtual bool reject(const evc_Cue& cueA, vcv_Model& modelA) const;
  // reject with every template of sourceA; true when any call changed it.
  virtual bool reject(const vcv_Model& sourceA, vcv_Model& modelA) const;
  // Reduces the model to at most sizeA entries; true when it changed.
  virtual bool shrink(int32 sizeA, vcv_Model& modelA) const;
};

#endif  // VISION_VCV_VCV_MODEL_H_
