#ifndef VISION_EVC_EVC_PRE_CUE_H_
#define VISION_EVC_EVC_PRE_CUE_H_

// evc_PreCue, the abstract stored form of one normalised face: a pre-image
// (restoring the byte, chrominance, segmented or RGB image) that also holds
// the face's landmark graph, from which cues can be computed again later.
// evc_PreCueCreator is the abstract factory that makes pre-cues from an
// image and its graph. Neither has fields or a record part of its own; both
// compare equal to any object of their kind.

#include "vision/ebs/ebs_object_ref.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_pre_image.h"

class evc_PreCue : public eim_PreImage {
 public:
  evc_PreCue() = default;
  evc_PreCue(const evc_PreCue& preCueA) : ert_RefCounter(), eim_PreImage(preCueA) {}

  // Accepts any pre-cue and assigns nothing; derived classes assign their
  // fields here.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  // Both typed assignments forward to the object assignment.
  eim_PreImage& operator=(const eim_PreImage& preImageA) override;
  virtual evc_PreCue& operator=(const evc_PreCue& preCueA);
  // The size of the stored data in bytes.
  virtual int32 binarySize() const = 0;
  // The id the pre-cue was created with.
  virtual int32 id() const = 0;
  virtual bool hasGraph() const { return false; }
  // The base throws "Function is not available".
  virtual void getGraph(egp_SpatialGraph& graphA) const;
};

class evc_PreCueCreator : public ebs_Object {
 public:
  evc_PreCueCreator() = default;
  evc_PreCueCreator(const evc_PreCueCreator&) : ert_RefCounter(), ebs_Object() {}

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  // The base assigns nothing.
  virtual evc_PreCueCreator& operator=(const evc_PreCueCreator&) { return *this; }
  // A new pre-cue of preCueClassId, filled from the image, graph and id.
  virtual ebs_ObjectRef createPreCue(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                                     int32 idA) const;
  // The class of the pre-cues this creator makes.
  virtual const ebs_ClassId& preCueClassId() const = 0;
  virtual void createPreCue(const eim_Image& imageA, const egp_SpatialGraph& graphA, int32 idA,
                            evc_PreCue& preCueA) const = 0;
  // The same for a grey image.
  virtual ebs_ObjectRef createPreCue(const eim_ByteImage& imageA, const egp_SpatialGraph& graphA,
                                     int32 idA) const;
};

#endif  // VISION_EVC_EVC_PRE_CUE_H_
