#ifndef VISION_VFR_VFR_WRAPPING_RELATORS_H_
#define VISION_VFR_VFR_WRAPPING_RELATORS_H_

// Relators that wrap other objects.
//
// vfr_ScalarMapRelator scores two cues as (raw + sim offset) * sim factor,
// where raw is the scalar map's value of their comparison features when a
// scalar map is attached, else their plain similarity; both come from the
// inner relator when one is set, else from the first cue.
//
// vfr_SdkRelator bundles the comparing relator with an optional clusterer
// and cluster relator: it answers the clusterer and cluster-relator queries
// with them and hands every comparison to the inner relator unchanged.
//
// Records (after the ebs_Object record and the bare version number): the
// keyed fields, one a line, no braces.

#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/evc/evc_cue.h"

class vfr_ScalarMapRelator : public ebs_ObjectFrame<vfr_ScalarMapRelator, evc_Relator> {
 public:
  vfr_ScalarMapRelator() = default;
  vfr_ScalarMapRelator(const vfr_ScalarMapRelator& relatorA)
      : ert_RefCounter(), ebs_ObjectFrame(relatorA) {
    *this = relatorA;
  }
  using ebs_ObjectFrame::operator=;
  // Deep-copies the relator and the scalar map, copies offset and factor;
  // the work vector stays the object's own.
  virtual vfr_ScalarMapRelator& operator=(const vfr_ScalarMapRelator& relatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Reads versions up to 101; a version-100 record leaves offset and factor.
  esm_InStream& read(esm_InStream& inA) override;

  using evc_Relator::sim;
  // Writes the work vector: one object compares on one thread at a time.
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;

  // An optional evc_Relator.
  ebs_ObjectRef relatorE;
  // An optional ets_ScalarMap of the comparison features.
  ebs_ObjectRef sclMapE;
  float simOffsetE = 0.0f;
  float simFactorE = 1.0f;

 private:
  mutable ets_FloatVec workVecE;
};

class vfr_SdkRelator : public ebs_ObjectFrame<vfr_SdkRelator, evc_Relator> {
 public:
  vfr_SdkRelator() = default;
  vfr_SdkRelator(const vfr_SdkRelator& relatorA) : ert_RefCounter(), ebs_ObjectFrame(relatorA) {
    *this = relatorA;
  }
  using ebs_ObjectFrame::operator=;
  // Deep-copies the three references.
  virtual vfr_SdkRelator& operator=(const vfr_SdkRelator& relatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  bool isCue1Compatible(const ebs_ClassId& classIdA) const override;
  bool isCue2Compatible(const ebs_ClassId& classIdA) const override;
  // The held objects themselves (no copies); none while empty.
  const ebs_Object* clusterer() const override;
  const ebs_Object* clusterRelator() const override;
  int32 cueFormatId() const override;
  // False without an inner relator.
  bool query() const override;
  using evc_Relator::imageStamp;
  using evc_Relator::sim;
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;
  float disp(const evc_Cue& cue1A, const evc_Cue& cue2A, ets_Float2DVec& vecA) const override;
  float sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
            int32 arr2SizeA) const override;
  void vec(const evc_Cue& cue1A, const evc_Cue& cue2A, ets_FloatVec& vecA) const override;
  uint32 imageStamp(const evc_Cue& cueA) const override;
  uint32 imageStamp(const uint32* arrA, int32 arrSizeA) const override;
  bool isConsistent(const void* templatePtrA, ebs_String* reportPtrA) const override;
  // 0 without an inner relator.
  int32 zeroQuery() const override;
  // Nothing happens without an inner relator.
  void setParent(const ebs_Object* objectPtrA) override;

  // The comparing evc_Relator; the forwarded comparisons and queries refuse
  // to run without it.
  ebs_ObjectRef relatorRefE;
  // An optional evc_Clusterer.
  ebs_ObjectRef clustererRefE;
  // An optional evc_ClusterRelator.
  ebs_ObjectRef clusterRelatorRefE;

 private:
  const evc_Relator& inner(const char* signatureA) const;
  evc_Relator* innerOrNull() const;
};

#endif  // VISION_VFR_VFR_WRAPPING_RELATORS_H_
