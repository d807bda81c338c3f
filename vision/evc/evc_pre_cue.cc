#include "vision/evc/evc_pre_cue.h"

#include "vision/evc/evc_library.h"

namespace {

constexpr int32 preCueIndex = 25;
constexpr int32 preCueCreatorIndex = 26;

const ebs_ClassId& cid(int32 indexA) { return evc_classIdArr[indexA]; }

}  // namespace

// ---------------------------------------------------------------- evc_PreCue

ebs_Object& evc_PreCue::operator=(const ebs_Object& objectA) {
  ebs_convertible<evc_PreCue>(objectA, cid(preCueIndex), true);
  return *this;
}

bool evc_PreCue::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(preCueIndex));
}

const ebs_ClassId& evc_PreCue::classId() const { return cid(preCueIndex); }

eim_PreImage& evc_PreCue::operator=(const eim_PreImage& preImageA) {
  operator=(static_cast<const ebs_Object&>(preImageA));
  return *this;
}

evc_PreCue& evc_PreCue::operator=(const evc_PreCue& preCueA) {
  operator=(static_cast<const ebs_Object&>(preCueA));
  return *this;
}

void evc_PreCue::getGraph(egp_SpatialGraph&) const {
  throw ert_Error("%s:\nFunction is not available in %s",
                  "virtual void evc_PreCue::getGraph( egp_SpatialGraph& graphA ) const",
                  classId().name);
}

// ---------------------------------------------------------------- evc_PreCueCreator

ebs_Object& evc_PreCueCreator::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<evc_PreCueCreator>(objectA, cid(preCueCreatorIndex), true);
}

bool evc_PreCueCreator::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(preCueCreatorIndex));
}

const ebs_ClassId& evc_PreCueCreator::classId() const { return cid(preCueCreatorIndex); }

ebs_ObjectRef evc_PreCueCreator::createPreCue(const eim_Image& imageA,
                                              const egp_SpatialGraph& graphA, int32 idA) const {
  const ebs_ClassId& preCueClass = preCueClassId();
  if (!preCueClass.isKindOf(cid(preCueIndex))) {
    throw ert_Error(
        "virtual ebs_ObjectRef evc_PreCueCreator::createPreCue( const eim_Image& imageA, const "
        "egp_SpatialGraph& graphA, int32 idA ) const: '%s' is not a pre-cue",
        preCueClass.name);
  }
  ebs_ObjectRef ref;
  ref.objectPtr.create(preCueClass);
  createPreCue(imageA, graphA, idA, dynamic_cast<evc_PreCue&>(*ref.objectPtr));
  return ref;
}

ebs_ObjectRef evc_PreCueCreator::createPreCue(const eim_ByteImage& imageA,
                                              const egp_SpatialGraph& graphA, int32 idA) const {
  return createPreCue(static_cast<const eim_Image&>(imageA), graphA, idA);
}
