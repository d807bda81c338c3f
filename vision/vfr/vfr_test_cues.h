#ifndef VISION_VFR_VFR_TEST_CUES_H_
#define VISION_VFR_VFR_TEST_CUES_H_

// Test cues known by an id, and a relator whose similarities come from a
// table indexed by the two ids; the relator counts its calls.

#include <functional>
#include <utility>

#include "vision/evc/evc_cue.h"

// A new heap object handed to its only pointer.
inline ebs_ObjectPtr vfr_testOwned(ebs_Object* objectA) {
  objectA->unref();
  return ebs_ObjectPtr(objectA);
}

using vfr_TestSimTable = std::function<float(int, int)>;

class vfr_TestCue : public evc_Cue {
 public:
  vfr_TestCue(int idA, const vfr_TestSimTable* ownSimA) : idE(idA), ownSimE(ownSimA) {}
  ebs_ObjectPtr clone() const override { return vfr_testOwned(new vfr_TestCue(idE, ownSimE)); }
  using evc_Cue::sim;
  // The cue's own similarity, from its table.
  float sim(const evc_Cue& cueA) const override {
    return (*ownSimE)(idE, dynamic_cast<const vfr_TestCue&>(cueA).idE);
  }
  int idE;
  const vfr_TestSimTable* ownSimE;
};

class vfr_TestRelator : public evc_Relator {
 public:
  explicit vfr_TestRelator(vfr_TestSimTable tableA) : tableE(std::move(tableA)) {}
  ebs_ObjectPtr clone() const override { return vfr_testOwned(new vfr_TestRelator(tableE)); }
  using evc_Relator::sim;
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override {
    ++callsE;
    return tableE(dynamic_cast<const vfr_TestCue&>(cue1A).idE,
                  dynamic_cast<const vfr_TestCue&>(cue2A).idE);
  }
  vfr_TestSimTable tableE;
  mutable long callsE = 0;
};

#endif  // VISION_VFR_VFR_TEST_CUES_H_
