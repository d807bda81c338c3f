#include "vision/vqc/vqc_vec_maps.h"

ebs_Object& vqc_VecMapArrChnVecMap::operator=(const ebs_Object& objectA) {
  return vop_VecMapFrame<vop_VecMapArrChnVecMap>::operator=(objectA);
}

const ets_VectorMap& vqc_VecMapArrChnVecMap::map(const ets_FloatVec& inVecA,
                                                 ets_FloatVec& outVecA) const {
  const ebs_String signature = vop_mapSignature(*this);
  workVecE = inVecA;
  for (int32 i = 0; i < vecMapArrE.size(); ++i) {
    workVecE = vop_vecMapAt(vecMapArrE, i, signature.cStr()).map(workVecE);
  }
  outVecA = workVecE;
  return *this;
}
