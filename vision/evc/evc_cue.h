#ifndef VISION_EVC_EVC_CUE_H_
#define VISION_EVC_EVC_CUE_H_

// Cues and relators, the vocabulary of every recognition feature. A cue
// (evc_Cue) is one feature set of an image or a face; a relator
// (evc_Relator) compares two cues, or two cues exported as templates (arrays
// of 32-bit words: word 0 the size in bytes, word 1 the class number, one
// checksum word that makes the wrapping sum of all words 0xFFFFFFFF), and
// answers consistency and repair questions about templates. evc_FloatCue
// holds a float vector compared by a Fermi-mapped dot product; evc_CueArr
// is a collection of cues whose template holds its elements' templates.

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object.h"
#include "vision/ets/ets_fixed_vec.h"
#include "vision/ets/ets_vec.h"
#include "vision/ets/ets_vec_arr.h"

class evc_Relator;

class evc_Cue : public ebs_Object {
 public:
  evc_Cue() = default;
  evc_Cue(const evc_Cue& cueA) : ert_RefCounter(), ebs_Object(cueA) {}

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;

  virtual evc_Cue& operator=(const evc_Cue&) { return *this; }
  // Cues compare only when their format ids agree.
  virtual int32 formatId() const { return -1; }
  virtual float score() const { return -1.0f; }
  virtual void score(float scoreA);
  // The words exportArr writes.
  virtual int32 exportSize() const { return 0; }
  virtual int32 exportArr(uint32* arrA, int32 arrSizeA) const;
  virtual int32 importArr(const uint32* arrA, int32 arrSizeA);
  virtual float sim(const evc_Cue& cueA) const;
  virtual float sim(const evc_Cue& cueA, const evc_Relator& relatorA) const;
  virtual float disp(const evc_Cue& cueA, ets_Float2DVec& vecA) const;
  virtual void vec(const evc_Cue& cueA, ets_FloatVec& vecA) const;
  virtual ebs_ObjectPtr createTrafo(int32 precisionA) const;
};

class evc_Relator : public ebs_Object {
 public:
  evc_Relator() = default;
  evc_Relator(const evc_Relator& relatorA) : ert_RefCounter(), ebs_Object(relatorA) {}

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;

  virtual evc_Relator& operator=(const evc_Relator&) { return *this; }
  virtual bool isCue1Compatible(const ebs_ClassId& classIdA) const;
  virtual bool isCue2Compatible(const ebs_ClassId& classIdA) const;
  virtual const ebs_Object* clusterer() const { return nullptr; }
  virtual const ebs_Object* clusterRelator() const { return nullptr; }
  virtual int32 cueFormatId() const { return -1; }
  virtual bool query() const { return false; }
  virtual float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const;
  virtual float disp(const evc_Cue& cue1A, const evc_Cue& cue2A, ets_Float2DVec& vecA) const;
  // Two templates; evc_sim here.
  virtual float sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
                    int32 arr2SizeA) const;
  virtual void vec(const evc_Cue& cue1A, const evc_Cue& cue2A, ets_FloatVec& vecA) const;
  virtual uint32 imageStamp(const evc_Cue&) const { return 0; }
  virtual uint32 imageStamp(const uint32*, int32) const { return 0; }
  // 0 when the template passes the checksum test, 10 when it does not; the
  // template is never changed.
  virtual int32 repair(void* templatePtrA, int32 sizeInBytesA) const;
  virtual int32 repair(void* templatePtrA) const;
  // Size and checksum tests; a failure sets *reportPtrA to its reason.
  virtual bool isConsistent(const void* templatePtrA, ebs_String* reportPtrA) const;
  virtual int32 zeroQuery() const { return 0; }
  virtual void setParent(const ebs_Object*) {}
};

class evc_FloatCue : public evc_Cue {
 public:
  evc_FloatCue() = default;
  evc_FloatCue(const evc_FloatCue& cueA) : ert_RefCounter(), evc_Cue(cueA) { *this = cueA; }

  using evc_Cue::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Cue& operator=(const evc_Cue& cueA) override;
  virtual evc_FloatCue& operator=(const evc_FloatCue& cueA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { vecE.free(); }

  int32 formatId() const override { return formatIdE; }
  using evc_Cue::sim;
  // F((dot - c) f) with the mean Fermi centre and factor of both cues; a
  // longer vector is renormalised over the common prefix.
  float sim(const evc_Cue& cueA) const override;
  // The element-wise products over the common size.
  void vec(const evc_Cue& cueA, ets_FloatVec& vecA) const override;

  int32 formatIdE = 0;
  float fermiCenterE = 0.0f;
  float fermiFactorE = 20.0f;
  ets_FloatVec vecE;
};

class evc_CueCollection : public evc_Cue {
 public:
  evc_CueCollection() = default;
  evc_CueCollection(const evc_CueCollection& cueA) : ert_RefCounter(), evc_Cue(cueA) {}

  using evc_Cue::operator=;
  virtual evc_CueCollection& operator=(const evc_CueCollection&) { return *this; }
  virtual int32 size() const = 0;
  virtual const evc_Cue& cue(int32 indexA) const = 0;
  virtual void dispArr(const evc_CueCollection& cueArrA, ets_Float2DVecArr& vecArrA,
                       ebs_FloatArr& simArrA) const;
  using evc_Cue::sim;
  // Pairwise mean against a collection, else the mean against cueA; 0 when
  // nothing pairs.
  float sim(const evc_Cue& cueA) const override;
  float disp(const evc_Cue& cueA, ets_Float2DVec& vecA) const override;
  ebs_ObjectPtr createTrafo(int32 precisionA) const override;
};

class evc_CueArr : public evc_CueCollection {
 public:
  evc_CueArr() = default;
  evc_CueArr(const evc_CueArr& cueA) : ert_RefCounter(), evc_CueCollection(cueA) { *this = cueA; }

  using evc_CueCollection::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Cue& operator=(const evc_Cue& cueA) override;
  evc_CueCollection& operator=(const evc_CueCollection& cueA) override;
  virtual evc_CueArr& operator=(const evc_CueArr& cueA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override { arrE.collectivate(); }
  void free() override { arrE.free(); }

  int32 size() const override { return arrE.size(); }
  const evc_Cue& cue(int32 indexA) const override;
  // 4 + the elements' sizes. The template: word 0 the size in bytes, word 1
  // the class number, word 2 the element count, word 3 the checksum over all
  // words, the elements' templates from word 4.
  int32 exportSize() const override;
  int32 exportArr(uint32* arrA, int32 arrSizeA) const override;
  int32 importArr(const uint32* arrA, int32 arrSizeA) override;

  ebs_ObjectArr arrE;
};

#endif  // VISION_EVC_EVC_CUE_H_
