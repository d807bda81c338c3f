#ifndef VISION_EVC_EVC_TRAFO_H_
#define VISION_EVC_EVC_TRAFO_H_

// The abstract transform that computes a cue image from an image
// (evc_Trafo), the abstract integrator that turns the per-node similarities
// of a graph comparison into one value (evc_Integrator), and the counted
// pointers to cues, cue images, cue graphs and transforms. Neither base has
// data; their records are the ebs_Object record.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object.h"
#include "vision/eim/eim_image.h"
#include "vision/evc/evc_cue.h"

class evc_CueImage;
class evc_CueGraph;

class evc_Trafo : public ebs_Object {
 public:
  evc_Trafo() = default;
  evc_Trafo(const evc_Trafo& trafoA) : ert_RefCounter(), ebs_Object(trafoA) {}

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;

  virtual evc_Trafo& operator=(const evc_Trafo&) { return *this; }
  // Whether trafoA computes the same cues.
  virtual bool isSameTrafo(const evc_Trafo& trafoA) const = 0;
  // The class of cue image transform fills.
  virtual const ebs_ClassId& cueImageClassId() const = 0;
  virtual void transform(const eim_Image& imageA, evc_CueImage& outCueImageA) const = 0;
};

class evc_Integrator : public ebs_Object {
 public:
  evc_Integrator() = default;
  evc_Integrator(const evc_Integrator& integratorA) : ert_RefCounter(), ebs_Object(integratorA) {}

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;

  virtual evc_Integrator& operator=(const evc_Integrator&) { return *this; }
  // One value from the per-node similarities.
  virtual float integrate(const ebs_FloatArr& simArrA) const = 0;
};

class evc_CuePtr : public ert_TmplPtr<evc_Cue> {
 public:
  evc_CuePtr() = default;
  evc_CuePtr(evc_Cue* cueA) : ert_TmplPtr<evc_Cue>(cueA) {}
  evc_CuePtr(const evc_CuePtr& ptrA) = default;
  evc_CuePtr& operator=(const evc_CuePtr& ptrA) = default;
  using ert_TmplPtr<evc_Cue>::operator=;

  // Holds a new cue of classIdA, which must be evc_Cue or derive from it, as
  // its only owner.
  evc_CuePtr& create(const ebs_ClassId& classIdA);
};

class evc_TrafoPtr : public ert_TmplPtr<evc_Trafo> {
 public:
  evc_TrafoPtr() = default;
  evc_TrafoPtr(evc_Trafo* trafoA) : ert_TmplPtr<evc_Trafo>(trafoA) {}
  evc_TrafoPtr(const evc_TrafoPtr& ptrA) = default;
  evc_TrafoPtr& operator=(const evc_TrafoPtr& ptrA) = default;
  using ert_TmplPtr<evc_Trafo>::operator=;
};

// Cue images and cue graphs are only declared here, so the members of their
// pointers that reach the target (the constructor from a plain pointer, the
// destructor, create) are defined with the classes themselves.
class evc_CueImagePtr : public ert_TmplPtr<evc_CueImage> {
 public:
  evc_CueImagePtr() = default;
  evc_CueImagePtr(evc_CueImage* cueImageA);
  evc_CueImagePtr(const evc_CueImagePtr& ptrA) = default;
  evc_CueImagePtr& operator=(const evc_CueImagePtr& ptrA) = default;
  ~evc_CueImagePtr() override;
  using ert_TmplPtr<evc_CueImage>::operator=;

  // Holds a new cue image of classIdA, which must be evc_CueImage or derive
  // from it, as its only owner.
  evc_CueImagePtr& create(const ebs_ClassId& classIdA);
};

class evc_CueGraphPtr : public ert_TmplPtr<evc_CueGraph> {
 public:
  evc_CueGraphPtr() = default;
  evc_CueGraphPtr(evc_CueGraph* cueGraphA);
  evc_CueGraphPtr(const evc_CueGraphPtr& ptrA) = default;
  evc_CueGraphPtr& operator=(const evc_CueGraphPtr& ptrA) = default;
  ~evc_CueGraphPtr() override;
  using ert_TmplPtr<evc_CueGraph>::operator=;
};

#endif  // VISION_EVC_EVC_TRAFO_H_
