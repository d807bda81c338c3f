#ifndef VISION_VCV_VCV_CUE_CREATOR_H_
#define VISION_VCV_VCV_CUE_CREATOR_H_

// The two creator interfaces that turn a face, an image and its landmark
// graph, into recognition data: vcv_CueCreator makes a template (a cue),
// vcv_FeatureVectorCreator a float feature vector. Both hold nothing of
// their own; their records are the ebs_Object record, they compare equal to
// any object of their kind and their factory refuses them.

#include "vision/ebs/ebs_object.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_image.h"
#include "vision/ets/ets_vec.h"
#include "vision/evc/evc_cue.h"

class vcv_CueCreator : public ebs_Object {
 public:
  vcv_CueCreator() = default;
  vcv_CueCreator(const vcv_CueCreator& creatorA) : ert_RefCounter(), ebs_Object(creatorA) {}
  ~vcv_CueCreator() override = default;

  // Runs the typed assignment when objectA is a cue creator; otherwise
  // throws and leaves this creator as it was.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True when objectA is of this class or derives from it.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  virtual vcv_CueCreator& operator=(const vcv_CueCreator&) { return *this; }
  // A new cue of class cueClassId(), filled by process(); the score that
  // process returns is dropped.
  virtual ebs_ObjectRef createCue(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                                  float scoreA) const;
  // The class of the cues this creator makes.
  virtual const ebs_ClassId& cueClassId() const = 0;
  // The image class this creator wants as input.
  virtual const ebs_ClassId& imageClassId() const = 0;
  // The format id of the templates this creator makes.
  virtual int32 cueFormatId() const = 0;
  // Fills cueA from the face and returns the cue's score.
  virtual float process(const eim_Image& imageA, const egp_SpatialGraph& graphA, float scoreA,
                        evc_Cue& cueA) const = 0;
};

class vcv_FeatureVectorCreator : public ebs_Object {
 public:
  vcv_FeatureVectorCreator() = default;
  vcv_FeatureVectorCreator(const vcv_FeatureVectorCreator& creatorA)
      : ert_RefCounter(), ebs_Object(creatorA) {}
  ~vcv_FeatureVectorCreator() override = default;

  // Runs the typed assignment when objectA is a feature-vector creator;
  // otherwise throws and leaves this creator as it was.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True when objectA is of this class or derives from it.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  virtual vcv_FeatureVectorCreator& operator=(const vcv_FeatureVectorCreator&) { return *this; }
  // Replaces vecA by the feature vector of the face and returns its score.
  virtual float process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                        ets_FloatVec& vecA) const = 0;
};

#endif  // VISION_VCV_VCV_CUE_CREATOR_H_
