#ifndef VISION_VCV_VCV_SDK_RELATORS_H_
#define VISION_VCV_VCV_SDK_RELATORS_H_

// Relators of SDK cues (vcv_sdk_cue.h).
//
// vcv_SdkCueRelator wraps any relator and hands it the cues' word arrays;
// everything but the cue-class tests goes to the wrapped relator.
//
// vcv_RelatorPluginRelator checks the headers of two templates and hands
// their bodies to an outside implementation (its parent, see
// vcv_plugin_parent.h), optionally reshaping the similarity with a scalar
// operator. Until a parent is connected (connectParent, setParent from a
// connected one, or assignment) it refuses to compare and its plug-in query
// answers that it needs its plug-in.
//
// Records (after the ebs_Object record; version 1.00 as a number only): a
// braced block with "relator ref", respectively "clusterer ref", "cluster
// relator ref", "sim map ref", "compact header" and "id mask".

#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/evc/evc_cue.h"
#include "vision/vcv/vcv_plugin_parent.h"

class vcv_SdkCueRelator : public evc_Relator {
 public:
  vcv_SdkCueRelator() = default;
  vcv_SdkCueRelator(const vcv_SdkCueRelator& relatorA) : ert_RefCounter(), evc_Relator(relatorA) {
    *this = relatorA;
  }
  // Any object, converted as the object assignment does.
  explicit vcv_SdkCueRelator(const ebs_Object& objectA) : ert_RefCounter(), evc_Relator() {
    *this = objectA;
  }

  // An SDK cue relator by the typed assignment; an evc_ExtRelator's
  // similarity relator or any other relator is cloned and wrapped.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Relator& operator=(const evc_Relator& relatorA) override;
  // Clones the wrapped relator.
  virtual vcv_SdkCueRelator& operator=(const vcv_SdkCueRelator& relatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Classes kind of vcv_SdkCue.
  bool isCue1Compatible(const ebs_ClassId& classIdA) const override;
  bool isCue2Compatible(const ebs_ClassId& classIdA) const override;
  // The wrapped relator's answers; none (false) without one.
  const ebs_Object* clusterer() const override;
  const ebs_Object* clusterRelator() const override;
  bool query() const override;
  using evc_Relator::imageStamp;
  using evc_Relator::sim;
  // Both cues must be SDK cues (no derived class); their templates go to
  // the array form.
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;
  float sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
            int32 arr2SizeA) const override;
  uint32 imageStamp(const evc_Cue& cueA) const override;
  uint32 imageStamp(const uint32* arrA, int32 arrSizeA) const override;
  int32 repair(void* templatePtrA, int32 sizeInBytesA) const override;
  int32 repair(void* templatePtrA) const override;
  bool isConsistent(const void* templatePtrA, ebs_String* reportPtrA) const override;
  // The plug-in query and setParent go to the wrapped relator, if any.
  int32 zeroQuery() const override;
  void setParent(const ebs_Object* objectPtrA) override;

  // The wrapped relator; the operations that compare or inspect templates
  // refuse to run without one.
  ebs_ObjectRef relatorRefE;

 private:
  const evc_Relator& relator(const char* signatureA) const;
};

class vcv_RelatorPluginRelator : public ebs_ObjectFrame<vcv_RelatorPluginRelator, evc_Relator> {
 public:
  vcv_RelatorPluginRelator() = default;
  vcv_RelatorPluginRelator(const vcv_RelatorPluginRelator& relatorA)
      : ert_RefCounter(), ebs_ObjectFrame(relatorA) {
    *this = relatorA;
  }

  using ebs_ObjectFrame::operator=;
  // Clones the references; copies the settings and the parent connection.
  virtual vcv_RelatorPluginRelator& operator=(const vcv_RelatorPluginRelator& relatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // A sim map that is no ets_ScalarOperator is refused.
  esm_InStream& read(esm_InStream& inA) override;

  // Connects the parent: its context and its callbacks.
  void connectParent(void* parentA, vcv_SimCallback simA, vcv_CapabilityCallback capabilityA);

  bool isCue1Compatible(const ebs_ClassId& classIdA) const override;
  bool isCue2Compatible(const ebs_ClassId& classIdA) const override;
  const ebs_Object* clusterer() const override;
  const ebs_Object* clusterRelator() const override;
  // The parent's capability answer; false without a capability callback.
  bool query() const override;
  using evc_Relator::imageStamp;
  using evc_Relator::sim;
  // Both cues must be SDK cues (no derived class).
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;
  // Checks both templates' headers as compactHeaderE and idMaskE say and
  // returns the parent's similarity of the bodies, through the sim map
  // when one is set.
  float sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
            int32 arr2SizeA) const override;
  uint32 imageStamp(const evc_Cue&) const override { return 0; }
  uint32 imageStamp(const uint32*, int32) const override { return 0; }
  // 1 while no parent is connected.
  int32 zeroQuery() const override { return parentE == nullptr ? 1 : 0; }
  // Takes the parent connection of another relator plug-in.
  void setParent(const ebs_Object* objectPtrA) override;

  ebs_ObjectRef clustererRefE;
  ebs_ObjectRef clusterRelatorRefE;
  // An ets_ScalarOperator applied to each similarity.
  ebs_ObjectRef simMapRefE;
  bool compactHeaderE = false;
  // Bits of the template ids that must agree.
  uint32 idMaskE = 0xFFFFFFFFu;

 private:
  void* parentE = nullptr;
  vcv_SimCallback simCallbackE = nullptr;
  vcv_CapabilityCallback capabilityCallbackE = nullptr;
};

#endif  // VISION_VCV_VCV_SDK_RELATORS_H_
