#include "vision/vfr/vfr_feature_vector_creator_arr.h"

#include "vision/ert/ert_error.h"
#include "vision/vcv/vcv_library.h"
#include "vision/vfr/vfr_face_frame.h"
#include "vision/vfr/vfr_library.h"

namespace {

// vcv_FeatureVectorCreator in its library, this class in vfr.
constexpr int32 featureVectorCreatorIndex = 3;
constexpr int32 arrIndex = 36;
constexpr int32 recordVersion = 101;

}  // namespace

vfr_FeatureVectorCreatorArr& vfr_FeatureVectorCreatorArr::operator=(
    const vfr_FeatureVectorCreatorArr& arrA) {
  if (&arrA == this) return *this;
  arrE = arrA.arrE;
  weightByConfidenceE = arrA.weightByConfidenceE;
  normalizeVectorE = arrA.normalizeVectorE;
  vectorMapE = arrA.vectorMapE;
  return *this;
}

const ebs_ClassId& vfr_FeatureVectorCreatorArr::classId() const { return vfr_classIdArr[arrIndex]; }

esm_OutStream& vfr_FeatureVectorCreatorArr::write(esm_OutStream& outA) const {
  vfr_FeatureVectorCreator::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_endLine(outA);
  vfr_writeLine(outA, "arr = ", arrE);
  vfr_writeLine(outA, "weight by confidence = ", weightByConfidenceE);
  vfr_writeLine(outA, "normalize vector = ", normalizeVectorE);
  vfr_writeLine(outA, "vector map =       ", vectorMapE);
  return outA;
}

esm_InStream& vfr_FeatureVectorCreatorArr::read(esm_InStream& inA) {
  // A refused record leaves the array as it was.
  ebs_readKeepingOnFailure<vfr_FeatureVectorCreatorArr>(*this, [&] {
    vfr_FeatureVectorCreator::read(inA);
    const int32 version = ebs_version(inA, classId(), recordVersion, true);
    vfr_readLine(inA, "arr =", arrE);
    if (version >= 101) {
      vfr_readLine(inA, "weight by confidence =", weightByConfidenceE);
    }
    vfr_readLine(inA, "normalize vector =", normalizeVectorE);
    vfr_readLine(inA, "vector map =", vectorMapE);
    checkMembers();
  });
  return inA;
}

void vfr_FeatureVectorCreatorArr::checkMembers() const {
  for (int32 i = 0; i < arrE.size(); ++i) {
    const ebs_ObjectPtr& element = arrE.elementPtr(i);
    if (!element || !element->isKindOf(vcv_classIdArr[featureVectorCreatorIndex])) {
      throw ert_Error(
          "void vfr_FeatureVectorCreatorArr::checkMembers() const:\nelement %i ('%s') is no "
          "feature-vector creator",
          i, element ? element->classId().name : "NULL");
    }
  }
}

float vfr_FeatureVectorCreatorArr::process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                                           ets_FloatVec& vecA) const {
  checkMembers();
  // Storage for last time's length, then empty: appends fill it in place.
  if (vecA.size() < lastSizeE) vecA.size(lastSizeE);
  vecA.size(0);
  double confidenceSum = 0;
  int64 total = 0;
  for (int32 i = 0; i < arrE.size(); ++i) {
    const auto& member = dynamic_cast<const vcv_FeatureVectorCreator&>(arrE.elementObject(i));
    const float c = member.process(imageA, graphA, memberVecE);
    const int32 n = memberVecE.size();
    total += n;
    confidenceSum += static_cast<double>(c) * n;
    if (weightByConfidenceE) memberVecE *= c;
    vecA.append(memberVecE);
  }
  lastSizeE = vecA.size();
  if (normalizeVectorE) vecA.normalize();
  vfr_applyVectorMap(vectorMapE, vecA, mapVecE);
  return total > 0 ? static_cast<float>(confidenceSum / static_cast<double>(total)) : 0.0f;
}
