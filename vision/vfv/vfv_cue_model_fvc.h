#ifndef VISION_VFV_VFV_CUE_MODEL_FVC_H_
#define VISION_VFV_VFV_CUE_MODEL_FVC_H_

// vfv_CueModelFvc, the abstract base of the feature-vector creators whose
// vector is laid out by a cue model: every creator visits the cues of its
// model in order and appends one sub-vector per cue. Each creator holds its
// model in a field of its own; the base only gives access to it and the
// checks and the reference-frame normalisation the creators share.

#include "vision/ebs/ebs_object_ref.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/vfr/vfr_feature_vector_creator.h"
#include "vision/vfv/vfv_cue_model.h"

class vfv_CueModelFvc : public vfr_FeatureVectorCreator {
 public:
  vfv_CueModelFvc() = default;
  vfv_CueModelFvc(const vfv_CueModelFvc& creatorA)
      : ert_RefCounter(), vfr_FeatureVectorCreator(creatorA) {}
  ~vfv_CueModelFvc() override = default;

  using vfr_FeatureVectorCreator::operator=;
  const ebs_ClassId& classId() const override;
  // Routed to the checked assignment from any object.
  vfr_FeatureVectorCreator& operator=(const vfr_FeatureVectorCreator& creatorA) override;

  // Nothing in the base; the creators route it to their checked assignment.
  virtual vfv_CueModelFvc& operator=(const vfv_CueModelFvc&) { return *this; }
  // The held cue model, or null when there is none (or the field holds an
  // object of another class).
  virtual const vfv_CueModel* cueModel() const = 0;
  // Stores a clone of modelA as the cue model.
  virtual void cueModel(const vfv_CueModel& modelA) = 0;

  // The cue model of modelRefA for process(): throws "<signatureA>:\ncue
  // model missing" when it is empty and "<signatureA>:\ninvalid cue model"
  // when it holds something else.
  static const vfv_CueModel& checkedCueModel(const ebs_ObjectRef& modelRefA,
                                             const char* signatureA);
  // The cue model of modelRefA, or null; shared by the cueModel getters.
  static const vfv_CueModel* heldCueModel(const ebs_ObjectRef& modelRefA);

  // The normalised reference frame: workGraphA becomes refGraphA moved so
  // that its centroid lies at the origin and scaled about the origin by
  // eyeDistanceA / (3D distance of its nodes 0 and 1). A graph without
  // both eye nodes has no scale and is refused under signatureA.
  static void normalizeReference(const egp_SpatialGraph& refGraphA, float eyeDistanceA,
                                 const char* signatureA, egp_SpatialGraph& workGraphA);
};

#endif  // VISION_VFV_VFV_CUE_MODEL_FVC_H_
