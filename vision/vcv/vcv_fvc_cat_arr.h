#ifndef VISION_VCV_VCV_FVC_CAT_ARR_H_
#define VISION_VCV_VCV_FVC_CAT_ARR_H_

// vcv_FvcCatArr runs a list of feature-vector creators on one face, joins
// their vectors in list order, optionally maps the joined vector through a
// vector map and answers the mean of the creators' scores.
//
// Record (after the ebs_Object record): the bare version 1.00, then
// "arr =     " with the creators and "vec map = " with the map reference;
// an ascii record without the map line keeps the map as it was. Loading
// checks that every element is a feature-vector creator and the map a
// vector map. process() writes work vectors of the object: one object
// serves one thread at a time.

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/vcv/vcv_cue_creator.h"

class vcv_FvcCatArr : public vcv_FeatureVectorCreator {
 public:
  vcv_FvcCatArr() = default;
  vcv_FvcCatArr(const vcv_FvcCatArr& arrA) : ert_RefCounter(), vcv_FeatureVectorCreator(arrA) {
    *this = arrA;
  }
  ~vcv_FvcCatArr() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  vcv_FeatureVectorCreator& operator=(const vcv_FeatureVectorCreator& creatorA) override;
  // The concatenated vector of every creator, mapped when a map is set;
  // answers the mean score, 0 for an empty list.
  float process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                ets_FloatVec& vecA) const override;
  // Creators deep-copied, the map cloned (or cleared); work vectors stay.
  virtual vcv_FvcCatArr& operator=(const vcv_FvcCatArr& arrA);

  // Every element must be a feature-vector creator and the map, when set,
  // a vector map; throws otherwise.
  void checkConsistency() const;

  ebs_ObjectArr arrE;
  ebs_ObjectRef vecMapE;

 private:
  mutable ets_FloatVec partVecE;
  mutable ets_FloatVec catVecE;
};

#endif  // VISION_VCV_VCV_FVC_CAT_ARR_H_
