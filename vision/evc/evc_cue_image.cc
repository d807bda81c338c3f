#include "vision/evc/evc_cue_image.h"

#include "vision/evc/evc_library.h"

namespace {

constexpr int32 cueIndex = 1;
constexpr int32 cueImageIndex = 2;
constexpr int32 cueArrIndex = 7;

const ebs_ClassId& cid(int32 indexA) { return evc_classIdArr[indexA]; }

// The collection must pair an element with every point of the cluster.
void checkPairs(const ege_Cluster2D& clusterA, const evc_CueCollection& cueArrA,
                const char* signatureA) {
  if (cueArrA.size() < clusterA.size()) {
    throw ert_Error("%s:\ncueArrA holds %i cues for %i points", signatureA, cueArrA.size(),
                    clusterA.size());
  }
}

}  // namespace

ebs_Object& evc_CueImage::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<evc_CueImage>(objectA, cid(cueImageIndex), true);
}

evc_Cue& evc_CueImage::operator=(const evc_Cue& cueA) {
  return *this = ebs_convertible<evc_CueImage>(cueA, cid(cueImageIndex), true);
}

const ebs_ClassId& evc_CueImage::classId() const { return cid(cueImageIndex); }

bool evc_CueImage::isCueCompatible(const ebs_ClassId& classIdA) const {
  return classIdA.isKindOf(cid(cueIndex));
}

const ebs_ClassId& evc_CueImage::cueArrClassId() const { return cid(cueArrIndex); }

evc_CueCollection& evc_CueImage::extractCues(const ege_Cluster2D& clusterA,
                                             evc_CueCollection& outCueCollectionA) const {
  if (!outCueCollectionA.isKindOf(cid(cueArrIndex))) {
    throw ert_Error(
        "virtual evc_CueCollection& extractCues( const ege_Cluster2D& clusterA, "
        "evc_CueCollection& outCueCollectionA ) const: cannot store extracted cues into '%s'",
        outCueCollectionA.classId().name);
  }
  ebs_ObjectArr& arr = dynamic_cast<evc_CueArr&>(outCueCollectionA).arrE;
  arr.size(clusterA.size());
  if (clusterA.size() == 0) return outCueCollectionA;
  const evc_Cue& first = cue(clusterA[0].x, clusterA[0].y);
  const ebs_ClassId& cueClass = first.classId();
  for (int32 i = 0; i < arr.size(); ++i) arr[i].objectPtr.create(cueClass);
  *arr[0].objectPtr = first;
  for (int32 i = 1; i < arr.size(); ++i) *arr[i].objectPtr = cue(clusterA[i].x, clusterA[i].y);
  return outCueCollectionA;
}

float evc_CueImage::sim(float xA, float yA, const evc_Cue& cueA) const {
  return cue(xA, yA).sim(cueA);
}

float evc_CueImage::sim(const evc_Cue& cueA, float xA, float yA) const {
  return cueA.sim(cue(xA, yA));
}

float evc_CueImage::disp(float xA, float yA, const evc_Cue& cueA, ets_Float2DVec& vecA) const {
  return cue(xA, yA).disp(cueA, vecA);
}

float evc_CueImage::disp(const evc_Cue& cueA, float xA, float yA, ets_Float2DVec& vecA) const {
  return cueA.disp(cue(xA, yA), vecA);
}

ebs_FloatArr& evc_CueImage::simArr(const ege_Cluster2D& clusterA, const evc_CueCollection& cueArrA,
                                   ebs_FloatArr& simArrA) const {
  checkPairs(clusterA, cueArrA,
             "virtual ebs_FloatArr& evc_CueImage::simArr( const ege_Cluster2D& clusterA, const "
             "evc_CueCollection& cueArrA, ebs_FloatArr& simArrA ) const");
  simArrA.size(clusterA.size());
  for (int32 i = 0; i < clusterA.size(); ++i) {
    simArrA[i] = sim(clusterA[i].x, clusterA[i].y, cueArrA.cue(i));
  }
  return simArrA;
}

ebs_FloatArr& evc_CueImage::simArr(const evc_CueCollection& cueArrA, const ege_Cluster2D& clusterA,
                                   ebs_FloatArr& simArrA) const {
  checkPairs(clusterA, cueArrA,
             "virtual ebs_FloatArr& evc_CueImage::simArr( const evc_CueCollection& cueArrA, const "
             "ege_Cluster2D& clusterA, ebs_FloatArr& simArrA ) const");
  simArrA.size(clusterA.size());
  for (int32 i = 0; i < clusterA.size(); ++i) {
    simArrA[i] = sim(cueArrA.cue(i), clusterA[i].x, clusterA[i].y);
  }
  return simArrA;
}

ets_Float2DVecArr& evc_CueImage::dispArr(const ege_Cluster2D& clusterA,
                                         const evc_CueCollection& cueArrA, ebs_FloatArr& simArrA,
                                         ets_Float2DVecArr& vecArrA) const {
  checkPairs(clusterA, cueArrA,
             "virtual ets_Float2DVecArr& evc_CueImage::dispArr( const ege_Cluster2D& clusterA, "
             "const evc_CueCollection& cueArrA, ebs_FloatArr& simArrA, ets_Float2DVecArr& "
             "vecArrA ) const");
  simArrA.size(clusterA.size());
  vecArrA.size(clusterA.size());
  for (int32 i = 0; i < clusterA.size(); ++i) {
    simArrA[i] = disp(clusterA[i].x, clusterA[i].y, cueArrA.cue(i), vecArrA[i]);
  }
  return vecArrA;
}

ets_Float2DVecArr& evc_CueImage::dispArr(const evc_CueCollection& cueArrA,
                                         const ege_Cluster2D& clusterA, ebs_FloatArr& simArrA,
                                         ets_Float2DVecArr& vecArrA) const {
  checkPairs(clusterA, cueArrA,
             "virtual ets_Float2DVecArr& evc_CueImage::dispArr( const evc_CueCollection& cueArrA, "
             "const ege_Cluster2D& clusterA, ebs_FloatArr& simArrA, ets_Float2DVecArr& "
             "vecArrA ) const");
  simArrA.size(clusterA.size());
  vecArrA.size(clusterA.size());
  for (int32 i = 0; i < clusterA.size(); ++i) {
    simArrA[i] = disp(cueArrA.cue(i), clusterA[i].x, clusterA[i].y, vecArrA[i]);
  }
  return vecArrA;
}

// ---------------------------------------------------------------- evc_CueImagePtr

evc_CueImagePtr::evc_CueImagePtr(evc_CueImage* cueImageA) : ert_TmplPtr<evc_CueImage>(cueImageA) {}

evc_CueImagePtr::~evc_CueImagePtr() = default;

evc_CueImagePtr& evc_CueImagePtr::create(const ebs_ClassId& classIdA) {
  static const char* const signature =
      "evc_CueImagePtr& evc_CueImagePtr::create( const ebs_ClassId& classIdA )";
  if (!classIdA.isKindOf(cid(cueImageIndex))) {
    throw ert_Error("%s: classIdA '%s' is not a cue image", signature, classIdA.name);
  }
  ebs_ObjectPtr object;
  object.create(classIdA);
  evc_CueImage* cueImage = dynamic_cast<evc_CueImage*>(object.get());
  if (cueImage == nullptr) {
    throw ert_Error("%s: classIdA '%s' is not a cue image", signature, classIdA.name);
  }
  *this = cueImage;
  return *this;
}
