#include "vision/vcv/vcv_cue_creator.h"

#include "vision/ert/ert_error.h"
#include "vision/vcv/vcv_library.h"

namespace {

constexpr int32 cueCreatorIndex = 1;
constexpr int32 featureVectorCreatorIndex = 3;

const ebs_ClassId& cid(int32 indexA) { return vcv_classIdArr[indexA]; }

}  // namespace

// ---------------------------------------------------------------- vcv_CueCreator

ebs_Object& vcv_CueCreator::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vcv_CueCreator>(objectA, cid(cueCreatorIndex), true);
}

bool vcv_CueCreator::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(cueCreatorIndex));
}

const ebs_ClassId& vcv_CueCreator::classId() const { return cid(cueCreatorIndex); }

ebs_ObjectRef vcv_CueCreator::createCue(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                                        float scoreA) const {
  ebs_ObjectRef cueRef(cueClassId());
  auto* cue = dynamic_cast<evc_Cue*>(cueRef.objectPtr.get());
  if (cue == nullptr) {
    throw ert_Error(
        "ebs_ObjectRef vcv_CueCreator::createCue( const eim_Image& imageA, const "
        "egp_SpatialGraph& graphA, float scoreA ) const:\ncue class '%s' of %s is not a cue",
        cueClassId().name, classId().name);
  }
  process(imageA, graphA, scoreA, *cue);
  return cueRef;
}

// ---------------------------------------------------------------- vcv_FeatureVectorCreator

ebs_Object& vcv_FeatureVectorCreator::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vcv_FeatureVectorCreator>(objectA, cid(featureVectorCreatorIndex),
                                                           true);
}

bool vcv_FeatureVectorCreator::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(featureVectorCreatorIndex));
}

const ebs_ClassId& vcv_FeatureVectorCreator::classId() const {
  return cid(featureVectorCreatorIndex);
}
