#include "vision/vcv/vcv_fvc_cat_arr.h"

#include "vision/ert/ert_error.h"
#include "vision/ets/ets_library.h"
#include "vision/ets/ets_maps.h"
#include "vision/vcv/vcv_library.h"

namespace {

constexpr int32 featureVectorCreatorIndex = 3;
constexpr int32 fvcCatArrIndex = 4;
constexpr int32 recordVersion = 100;
constexpr const char* consistencySignature = "void vcv_FvcCatArr::checkConsistency() const";

const ebs_ClassId& cid(int32 indexA) { return vcv_classIdArr[indexA]; }

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

const ebs_ClassId& vectorMapClass() { return ets_cid(0x23); }

}  // namespace

ebs_Object& vcv_FvcCatArr::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vcv_FvcCatArr>(objectA, cid(fvcCatArrIndex), true);
}

vcv_FeatureVectorCreator& vcv_FvcCatArr::operator=(const vcv_FeatureVectorCreator& creatorA) {
  operator=(static_cast<const ebs_Object&>(creatorA));
  return *this;
}

vcv_FvcCatArr& vcv_FvcCatArr::operator=(const vcv_FvcCatArr& arrA) {
  if (&arrA == this) return *this;
  arrE = arrA.arrE;
  vecMapE = arrA.vecMapE;
  return *this;
}

const ebs_ClassId& vcv_FvcCatArr::classId() const { return cid(fvcCatArrIndex); }

esm_OutStream& vcv_FvcCatArr::write(esm_OutStream& outA) const {
  vcv_FeatureVectorCreator::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  if (isAscii(outA)) outA.write("arr =     ");
  arrE.write(outA);
  // The array's ascii record ends its own line.
  if (isAscii(outA)) outA.write("vec map = ");
  vecMapE.write(outA);
  if (isAscii(outA)) outA.put('\n');
  return outA;
}

esm_InStream& vcv_FvcCatArr::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcv_FvcCatArr>(*this, [&]() -> esm_InStream& {
    vcv_FeatureVectorCreator::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    const bool ascii = isAscii(inA);
    if (ascii) inA.read("arr =");
    arrE.read(inA);
    if (!ascii || inA.test("vec map =")) vecMapE.read(inA);
    checkConsistency();
    return inA;
  });
}

void vcv_FvcCatArr::checkConsistency() const {
  for (int32 i = 0; i < arrE.size(); ++i) {
    // An empty element could not make a vector: it is refused like a wrong one.
    const ebs_ObjectPtr& element = arrE.elementPtr(i);
    if (!element || !element->isKindOf(cid(featureVectorCreatorIndex))) {
      throw ert_Error("%s:\ninvalid fvc object '%s' in arrE[ %i ]\n", consistencySignature,
                      element ? element->classId().name : "NULL", i);
    }
  }
  if (!vecMapE.isEmpty() && !vecMapE.objectPtr->isKindOf(vectorMapClass())) {
    throw ert_Error("%s:\ninvalid vecMapE '%s'", consistencySignature,
                    vecMapE.objectPtr->classId().name);
  }
}

float vcv_FvcCatArr::process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                             ets_FloatVec& vecA) const {
  checkConsistency();
  catVecE.size(0);
  float sum = 0;
  const int32 n = arrE.size();
  for (int32 i = 0; i < n; ++i) {
    const auto& creator = dynamic_cast<const vcv_FeatureVectorCreator&>(arrE.elementObject(i));
    sum += creator.process(imageA, graphA, partVecE);
    catVecE.append(partVecE);
  }
  if (!vecMapE.isEmpty()) {
    ets_FloatVec mapped;
    dynamic_cast<const ets_VectorMap&>(vecMapE.object(vectorMapClass())).map(catVecE, mapped);
    vecA = mapped;
  } else {
    vecA = catVecE;
  }
  return n > 0 ? sum / static_cast<float>(n) : 0.0f;
}
