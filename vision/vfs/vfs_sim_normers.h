#ifndef VISION_VFS_VFS_SIM_NORMERS_H_
#define VISION_VFS_VFS_SIM_NORMERS_H_

// Similarity normalisers rescale, in place, the similarities one probe
// template obtained against a collection of templates, so that scores of
// different probes become comparable. Two relators complete them: one
// compares a probe with a whole collection and normalises the result, the
// other turns the vector relation of two cues into one similarity through
// a scalar map.
//
// Records: the class-id record, the bare version 1.00, then the fields, in
// ascii one line each, label and value, read back by the label without its
// trailing blanks; binary the values alone.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ets/ets_vec.h"
#include "vision/evc/evc_cue.h"
#include "vision/evc/evc_small_cues.h"

// The interface: normalize rewrites the array in place and never fails.
class vfs_SimNormer : public ebs_Object {
 public:
  vfs_SimNormer() = default;
  vfs_SimNormer(const vfs_SimNormer&) = default;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Every normaliser equals every other one: the kind-of test.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  virtual vfs_SimNormer& operator=(const vfs_SimNormer&) { return *this; }
  virtual void normalize(ebs_FloatArr& simArrA) const = 0;
};

// Every s becomes (s + 1 - m) / 2, m the mean.
class vfs_AvgSimNormer : public ebs_ObjectFrame<vfs_AvgSimNormer, vfs_SimNormer, false> {
 public:
  vfs_AvgSimNormer() = default;
  vfs_AvgSimNormer(const vfs_AvgSimNormer& normerA) : ert_RefCounter(), ebs_ObjectFrame(normerA) {}
  vfs_AvgSimNormer& operator=(const vfs_AvgSimNormer&) { return *this; }
  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void normalize(ebs_FloatArr& simArrA) const override;
};

// With A = sum |s| > 0 every s is multiplied by n factor / A: the mean
// absolute value becomes the factor.
class vfs_L1SimNormer : public ebs_ObjectFrame<vfs_L1SimNormer, vfs_SimNormer, false> {
 public:
  vfs_L1SimNormer() = default;
  vfs_L1SimNormer(const vfs_L1SimNormer& normerA) : ert_RefCounter(), ebs_ObjectFrame(normerA) {
    *this = normerA;
  }
  vfs_L1SimNormer& operator=(const vfs_L1SimNormer& normerA);
  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void normalize(ebs_FloatArr& simArrA) const override;

  float factorE = 0.25f;
};

// With Q = sum s^2 > 0 every s is multiplied by factor sqrt(n / Q): the root
// mean square becomes the factor.
class vfs_L2SimNormer : public ebs_ObjectFrame<vfs_L2SimNormer, vfs_SimNormer, false> {
 public:
  vfs_L2SimNormer() = default;
  vfs_L2SimNormer(const vfs_L2SimNormer& normerA) : ert_RefCounter(), ebs_ObjectFrame(normerA) {
    *this = normerA;
  }
  vfs_L2SimNormer& operator=(const vfs_L2SimNormer& normerA);
  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void normalize(ebs_FloatArr& simArrA) const override;

  float factorE = 0.25f;
};

// Leaves the array as it is.
class vfs_DummySimNormer : public ebs_ObjectFrame<vfs_DummySimNormer, vfs_SimNormer, false> {
 public:
  vfs_DummySimNormer() = default;
  vfs_DummySimNormer(const vfs_DummySimNormer& normerA)
      : ert_RefCounter(), ebs_ObjectFrame(normerA) {}
  vfs_DummySimNormer& operator=(const vfs_DummySimNormer&) { return *this; }
  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void normalize(ebs_FloatArr&) const override {}
};

// With k = n / 4 > 0 and q the mean of the k largest values every s becomes
// (s + 1 - q) / 2.
class vfs_MaxQSimNormer : public ebs_ObjectFrame<vfs_MaxQSimNormer, vfs_SimNormer, false> {
 public:
  vfs_MaxQSimNormer() = default;
  vfs_MaxQSimNormer(const vfs_MaxQSimNormer& normerA)
      : ert_RefCounter(), ebs_ObjectFrame(normerA) {}
  vfs_MaxQSimNormer& operator=(const vfs_MaxQSimNormer&) { return *this; }
  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void normalize(ebs_FloatArr& simArrA) const override;
};

// Every s is multiplied by factor / sigma, sigma the standard deviation
// (by 1 when there is no spread); the values are not centred.
class vfs_StdDevSimNormer : public ebs_ObjectFrame<vfs_StdDevSimNormer, vfs_SimNormer, false> {
 public:
  vfs_StdDevSimNormer() = default;
  vfs_StdDevSimNormer(const vfs_StdDevSimNormer& normerA)
      : ert_RefCounter(), ebs_ObjectFrame(normerA) {
    *this = normerA;
  }
  vfs_StdDevSimNormer& operator=(const vfs_StdDevSimNormer& normerA);
  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void normalize(ebs_FloatArr& simArrA) const override;

  float factorE = 0.1f;
};

// Applies every normaliser of arrE in order (empty elements are skipped).
class vfs_SimNormerArr : public ebs_ObjectFrame<vfs_SimNormerArr, vfs_SimNormer, false> {
 public:
  vfs_SimNormerArr() = default;
  vfs_SimNormerArr(const vfs_SimNormerArr& normerA) : ert_RefCounter(), ebs_ObjectFrame(normerA) {
    *this = normerA;
  }
  vfs_SimNormerArr& operator=(const vfs_SimNormerArr& normerA);
  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void normalize(ebs_FloatArr& simArrA) const override;

  ebs_ObjectArr arrE;
};

// Normalises only the values in [minSimE, maxSimE), mapped onto [0, 1)
// for the nested normaliser and back; without one nothing changes.
class vfs_WindowSimNormer : public ebs_ObjectFrame<vfs_WindowSimNormer, vfs_SimNormer, false> {
 public:
  vfs_WindowSimNormer() = default;
  vfs_WindowSimNormer(const vfs_WindowSimNormer& normerA)
      : ert_RefCounter(), ebs_ObjectFrame(normerA) {
    *this = normerA;
  }
  vfs_WindowSimNormer& operator=(const vfs_WindowSimNormer& normerA);
  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void normalize(ebs_FloatArr& simArrA) const override;

  float minSimE = 0.0f;
  float maxSimE = 1.0f;
  ebs_ObjectRef simNormerE;
};

// Compares a probe with every element of a collection through relatorE
// (or the probe's own sim without one), then normalises through simNormerE.
class vfs_RelatorSimNormerArrRelator
    : public ebs_ObjectFrame<vfs_RelatorSimNormerArrRelator, evc_ArrRelator, false> {
 public:
  vfs_RelatorSimNormerArrRelator() = default;
  vfs_RelatorSimNormerArrRelator(const vfs_RelatorSimNormerArrRelator& relatorA)
      : ert_RefCounter(), ebs_ObjectFrame(relatorA) {
    *this = relatorA;
  }
  vfs_RelatorSimNormerArrRelator& operator=(const vfs_RelatorSimNormerArrRelator& relatorA);
  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void sim(const evc_Cue& cueA, const ebs_ObjectCollection& cueArrA,
           ebs_FloatArr& simArrA) const override;

  ebs_ObjectRef relatorE;
  ebs_ObjectRef simNormerE;
};

// (map(v) + 1) / 2 of the vector relation v of two cues through scalarMapE,
// or the sum of v without a map. The work vector makes one instance serve
// one thread at a time.
class vfs_ScalarMapRelator : public ebs_ObjectFrame<vfs_ScalarMapRelator, evc_Relator, false> {
 public:
  vfs_ScalarMapRelator() = default;
  vfs_ScalarMapRelator(const vfs_ScalarMapRelator& relatorA)
      : ert_RefCounter(), ebs_ObjectFrame(relatorA) {
    *this = relatorA;
  }
  vfs_ScalarMapRelator& operator=(const vfs_ScalarMapRelator& relatorA);
  using ebs_ObjectFrame::operator=;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  using evc_Relator::sim;
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;

  ebs_ObjectRef scalarMapE;

 private:
  mutable ets_FloatVec workE;
};

#endif  // VISION_VFS_VFS_SIM_NORMERS_H_
