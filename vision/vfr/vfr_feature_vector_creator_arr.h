#ifndef VISION_VFR_VFR_FEATURE_VECTOR_CREATOR_ARR_H_
#define VISION_VFR_VFR_FEATURE_VECTOR_CREATOR_ARR_H_

// vfr_FeatureVectorCreatorArr runs several feature-vector creators on one
// face, joins their vectors in array order (each optionally weighted by its
// creator's confidence) and answers the length-weighted mean confidence
// sum(c n) / sum(n). The output is reserved at the previous call's length,
// so repeated calls on like faces do not reallocate; one object serves one
// thread at a time.

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ets/ets_vec.h"
#include "vision/vfr/vfr_feature_vector_creator.h"

class vfr_FeatureVectorCreatorArr
    : public ebs_ObjectFrame<vfr_FeatureVectorCreatorArr, vfr_FeatureVectorCreator> {
 public:
  vfr_FeatureVectorCreatorArr() = default;
  vfr_FeatureVectorCreatorArr(const vfr_FeatureVectorCreatorArr& arrA)
      : ert_RefCounter(), ebs_ObjectFrame(arrA) {
    *this = arrA;
  }
  ~vfr_FeatureVectorCreatorArr() override = default;

  using ebs_ObjectFrame::operator=;
  // The members deep-copied and the configuration; the work fields stay.
  virtual vfr_FeatureVectorCreatorArr& operator=(const vfr_FeatureVectorCreatorArr& arrA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Refuses a record whose array holds an empty element or one that is no
  // feature-vector creator.
  esm_InStream& read(esm_InStream& inA) override;

  // A member's failure propagates; vecA then holds the members before it.
  float process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                ets_FloatVec& vecA) const override;

  // Throws unless every element is a feature-vector creator.
  void checkMembers() const;

  ebs_ObjectArr arrE;
  bool weightByConfidenceE = false;
  bool normalizeVectorE = true;
  ebs_ObjectRef vectorMapE;

 private:
  mutable ets_FloatVec memberVecE;
  mutable int32 lastSizeE = 0;
  mutable ets_FloatVec mapVecE;
};

#endif  // VISION_VFR_VFR_FEATURE_VECTOR_CREATOR_ARR_H_
