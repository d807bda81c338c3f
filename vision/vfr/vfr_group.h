#ifndef VISION_VFR_VFR_GROUP_H_
#define VISION_VFR_VFR_GROUP_H_

// Groups of cues of one subject. vfr_GroupCue bundles several cues into
// one; its own similarity is the largest member similarity, never below 0.
// vfr_GroupRelator compares a group with a cue or another group member by
// member and folds the member similarities by its sim type; two plain cues
// go to the sub relator, or to the first cue's own similarity without one.

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/evc/evc_cue.h"
#include "vision/vfr/vfr_enums.h"

class vfr_GroupCue : public ebs_ObjectFrame<vfr_GroupCue, evc_CueCollection> {
 public:
  vfr_GroupCue() = default;
  vfr_GroupCue(const vfr_GroupCue& cueA) : ert_RefCounter(), ebs_ObjectFrame(cueA) { *this = cueA; }

  using ebs_ObjectFrame::operator=;
  // Copies every member cue.
  virtual vfr_GroupCue& operator=(const vfr_GroupCue& cueA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override { cueArrE.collectivate(); }
  void free() override { cueArrE.free(); }

  int32 size() const override { return cueArrE.size(); }
  // The member at indexA (no range check).
  const evc_Cue& cue(int32 indexA) const override;
  using evc_CueCollection::sim;
  // The largest of the members' own similarities with cueA (member by
  // member when cueA is a group), but at least 0.
  float sim(const evc_Cue& cueA) const override;

  ebs_ObjectArr cueArrE;
};

class vfr_GroupRelator : public ebs_ObjectFrame<vfr_GroupRelator, evc_Relator> {
 public:
  vfr_GroupRelator() = default;
  vfr_GroupRelator(const vfr_GroupRelator& relatorA) : ert_RefCounter(), ebs_ObjectFrame(relatorA) {
    *this = relatorA;
  }

  using ebs_ObjectFrame::operator=;
  // Copies the fields; the sub relator is cloned.
  virtual vfr_GroupRelator& operator=(const vfr_GroupRelator& relatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using evc_Relator::sim;
  // A group given first is folded over its members, else a group given
  // second; each member value is this relator's similarity again, so
  // nested groups fold level by level.
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;

  vfr_GroupSimType simTypeE = vfr_GS_MAX;
  // The mean leaves out negative member similarities (-1 when none is
  // left); the root means and the median refuse it.
  bool negSimHandlingE = false;
  ebs_ObjectRef subRelatorE;
};

#endif  // VISION_VFR_VFR_GROUP_H_
