#ifndef VISION_VFR_VFR_FEATURE_VECTOR_CREATOR_H_
#define VISION_VFR_VFR_FEATURE_VECTOR_CREATOR_H_

// vfr_FeatureVectorCreator, the abstract base of the face feature-vector
// creators of this library and of the template libraries built on it, and
// the reference-graph normalisation that the image-based creators run
// before they sample a face.

#include "vision/egp/egp_spatial_graph.h"
#include "vision/vcv/vcv_cue_creator.h"

class vfr_FeatureVectorCreator : public vcv_FeatureVectorCreator {
 public:
  vfr_FeatureVectorCreator() = default;
  vfr_FeatureVectorCreator(const vfr_FeatureVectorCreator& creatorA)
      : ert_RefCounter(), vcv_FeatureVectorCreator(creatorA) {}
  ~vfr_FeatureVectorCreator() override = default;

  using vcv_FeatureVectorCreator::operator=;
  const ebs_ClassId& classId() const override;

  // Concrete creators route it to their checked object assignment.
  virtual vfr_FeatureVectorCreator& operator=(const vfr_FeatureVectorCreator&) { return *this; }
  // The number of Gabor kernels sampled per node; -1 for creators without.
  virtual int32 jetSize() const { return -1; }

  // The creators' work frame: workGraphA becomes refGraphA scaled about its
  // centre so that its eye nodes (ids 0 and 1) lie eyeDistanceA apart, then
  // moved so that its centre lies at (workWidthA >> 1, workWidthA >> 1).
  // Throws "<signatureA>:\nreference graph has no eye nodes" when refGraphA
  // lacks either eye node.
  static void normalizeRefGraph(const egp_SpatialGraph& refGraphA, float eyeDistanceA,
                                int32 workWidthA, const char* signatureA,
                                egp_SpatialGraph& workGraphA);
};

#endif  // VISION_VFR_VFR_FEATURE_VECTOR_CREATOR_H_
