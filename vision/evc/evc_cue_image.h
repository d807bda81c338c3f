#ifndef VISION_EVC_EVC_CUE_IMAGE_H_
#define VISION_EVC_EVC_CUE_IMAGE_H_

// evc_CueImage, the abstract cue image: computed once from an image by a
// transform (evc_Trafo), it then delivers a cue at any image position, so
// that a cue graph can be matched against it. The cue that cue( x, y )
// returns is a view the next call replaces; callers copy what they keep.
//
// The position operations take the positions from a cluster. Their argument
// order tells the direction: with the cluster first, the image's cue is the
// first operand of sim or disp; with the collection first, the
// collection's cue is.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ege/ege_cluster2d.h"
#include "vision/evc/evc_cue.h"
#include "vision/evc/evc_trafo.h"

class evc_CueImage : public evc_Cue {
 public:
  evc_CueImage() = default;
  evc_CueImage(const evc_CueImage& cueImageA) : ert_RefCounter(), evc_Cue(cueImageA) {}

  using evc_Cue::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Cue& operator=(const evc_Cue& cueA) override;
  const ebs_ClassId& classId() const override;

  // The base assigns nothing.
  virtual evc_CueImage& operator=(const evc_CueImage&) { return *this; }
  virtual int32 width() const = 0;
  virtual int32 height() const = 0;
  // The cue at image position (xA, yA); valid until the next call.
  virtual const evc_Cue& cue(float xA, float yA) const = 0;
  // Whether cues of classIdA compare with this image's cues; true for every
  // cue class in the base.
  virtual bool isCueCompatible(const ebs_ClassId& classIdA) const;
  // The class of collection extractCues fills.
  virtual const ebs_ClassId& cueArrClassId() const;
  // Whether cues are computed at fractional positions.
  virtual bool subPixelPrecision() const { return false; }
  // A copy of the cue at each point of clusterA, in point order;
  // outCueCollectionA must be an evc_CueArr or derived.
  virtual evc_CueCollection& extractCues(const ege_Cluster2D& clusterA,
                                         evc_CueCollection& outCueCollectionA) const;
  using evc_Cue::disp;
  using evc_Cue::sim;
  virtual float sim(float xA, float yA, const evc_Cue& cueA) const;
  virtual float sim(const evc_Cue& cueA, float xA, float yA) const;
  virtual float disp(float xA, float yA, const evc_Cue& cueA, ets_Float2DVec& vecA) const;
  virtual float disp(const evc_Cue& cueA, float xA, float yA, ets_Float2DVec& vecA) const;
  // Entry i from point i and element i; the collection holds at least as
  // many cues as the cluster has points.
  virtual ebs_FloatArr& simArr(const ege_Cluster2D& clusterA, const evc_CueCollection& cueArrA,
                               ebs_FloatArr& simArrA) const;
  virtual ebs_FloatArr& simArr(const evc_CueCollection& cueArrA, const ege_Cluster2D& clusterA,
                               ebs_FloatArr& simArrA) const;
  virtual ets_Float2DVecArr& dispArr(const ege_Cluster2D& clusterA,
                                     const evc_CueCollection& cueArrA, ebs_FloatArr& simArrA,
                                     ets_Float2DVecArr& vecArrA) const;
  virtual ets_Float2DVecArr& dispArr(const evc_CueCollection& cueArrA,
                                     const ege_Cluster2D& clusterA, ebs_FloatArr& simArrA,
                                     ets_Float2DVecArr& vecArrA) const;
};

#endif  // VISION_EVC_EVC_CUE_IMAGE_H_
