#ifndef VISION_EVC_EVC_SMALL_CUES_H_
#define VISION_EVC_EVC_SMALL_CUES_H_

// The small cue and relator kinds: a cue standing for a referenced cue
// collection under an id (evc_IdCue), a cue holding any object
// (evc_ObjectCue), the relators that compare one cue with each element of a
// collection (evc_ArrRelator, evc_CueCollectionRelator) and the relator whose
// similarity is that of the displacement estimate (evc_DispSimRelator).

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/evc/evc_cue.h"

class evc_IdCue : public evc_Cue {
 public:
  evc_IdCue() = default;
  evc_IdCue(const evc_IdCue& cueA) : ert_RefCounter(), evc_Cue(cueA) { *this = cueA; }

  using evc_Cue::operator=;
  // An id cue is assigned typed; any other cue becomes the referenced cue.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Cue& operator=(const evc_Cue& cueA) override;
  virtual evc_IdCue& operator=(const evc_IdCue& cueA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // These forward to the referenced cue.
  int32 formatId() const override;
  using evc_Cue::sim;
  float sim(const evc_Cue& cueA) const override;
  float disp(const evc_Cue& cueA, ets_Float2DVec& vecA) const override;
  ebs_ObjectPtr createTrafo(int32 precisionA) const override;

  // The referenced cue; throws when there is none.
  const evc_Cue& cue() const;

  int32 idE = 0;
  ebs_ObjectRef cueCollectionRefE;
};

class evc_ObjectCue : public evc_Cue {
 public:
  evc_ObjectCue() = default;
  evc_ObjectCue(const evc_ObjectCue& cueA) : ert_RefCounter(), evc_Cue(cueA) { *this = cueA; }

  using evc_Cue::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Cue& operator=(const evc_Cue& cueA) override;
  virtual evc_ObjectCue& operator=(const evc_ObjectCue& cueA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ebs_ObjectRef objRefE;
};

class evc_ArrRelator : public ebs_Object {
 public:
  evc_ArrRelator() = default;
  evc_ArrRelator(const evc_ArrRelator& relatorA) : ert_RefCounter(), ebs_Object(relatorA) {}

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // The derives-from test.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  virtual evc_ArrRelator& operator=(const evc_ArrRelator&) { return *this; }
  // Entry i: cueA against element i, which must be a cue.
  virtual void sim(const evc_Cue& cueA, const ebs_ObjectCollection& cueArrA,
                   ebs_FloatArr& simArrA) const;
};

class evc_CueCollectionRelator : public evc_Relator {
 public:
  evc_CueCollectionRelator() = default;
  evc_CueCollectionRelator(const evc_CueCollectionRelator& relatorA)
      : ert_RefCounter(), evc_Relator(relatorA) {}

  using evc_Relator::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Relator& operator=(const evc_Relator& relatorA) override;
  const ebs_ClassId& classId() const override;

  virtual evc_CueCollectionRelator& operator=(const evc_CueCollectionRelator&) { return *this; }
  virtual void simArr(const evc_Cue& cueA, const evc_CueCollection& cueArrA,
                      ebs_FloatArr& simArrA) const;
  // The extra argument is ignored.
  virtual void simArr(const evc_Cue& cueA, const evc_CueCollection& cueArrA, const void* ignoredA,
                      ebs_FloatArr& simArrA) const;
  virtual ebs_FloatArr& simArrIgnoreId();
};

class evc_DispSimRelator : public evc_Relator {
 public:
  evc_DispSimRelator() = default;
  evc_DispSimRelator(const evc_DispSimRelator& relatorA)
      : ert_RefCounter(), evc_Relator(relatorA) {}

  using evc_Relator::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Relator& operator=(const evc_Relator& relatorA) override;
  const ebs_ClassId& classId() const override;

  virtual evc_DispSimRelator& operator=(const evc_DispSimRelator&) { return *this; }
  using evc_Relator::sim;
  // The displacement estimate's similarity; the displacement is dropped.
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;
};

#endif  // VISION_EVC_EVC_SMALL_CUES_H_
