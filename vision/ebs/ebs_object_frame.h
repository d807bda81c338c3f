#ifndef VISION_EBS_EBS_OBJECT_FRAME_H_
#define VISION_EBS_EBS_OBJECT_FRAME_H_

// The assignments an object class shares with every other class of one
// interface: the object assignment copies through Self's typed assignment
// when the argument is kind of the running object's class (and throws
// otherwise, leaving the object as it was), and the interface's typed
// assignment routes to it. blankBeforeColon picks the form of the
// cannot-convert error the library has always given (see
// ebs_throwCannotConvert). Self derives from ebs_ObjectFrame<Self, Base>,
// declares `using ebs_ObjectFrame::operator=;` beside its own typed
// assignment, and its copy constructor runs that typed assignment.

#include "vision/ebs/ebs_object.h"

template <class Self, class Base, bool blankBeforeColon = true>
class ebs_ObjectFrame : public Base {
 public:
  ebs_ObjectFrame() = default;
  ebs_ObjectFrame(const ebs_ObjectFrame& frameA) : ert_RefCounter(), Base(frameA) {}
  ebs_ObjectFrame& operator=(const ebs_ObjectFrame&) { return *this; }

  using Base::operator=;

  ebs_Object& operator=(const ebs_Object& objectA) override {
    return static_cast<Self&>(*this) =
               ebs_convertible<Self>(objectA, this->classId(), blankBeforeColon);
  }
  Base& operator=(const Base& baseA) override {
    *this = static_cast<const ebs_Object&>(baseA);
    return *this;
  }
};

#endif  // VISION_EBS_EBS_OBJECT_FRAME_H_
