#include "vision/evc/evc_trafo.h"

#include "vision/evc/evc_library.h"

namespace {

constexpr int32 cueIndex = 1;
constexpr int32 trafoIndex = 3;
constexpr int32 integratorIndex = 12;

const ebs_ClassId& cid(int32 indexA) { return evc_classIdArr[indexA]; }

}  // namespace

ebs_Object& evc_Trafo::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<evc_Trafo>(objectA, cid(trafoIndex), true);
}

const ebs_ClassId& evc_Trafo::classId() const { return cid(trafoIndex); }

ebs_Object& evc_Integrator::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<evc_Integrator>(objectA, cid(integratorIndex), true);
}

const ebs_ClassId& evc_Integrator::classId() const { return cid(integratorIndex); }

evc_CuePtr& evc_CuePtr::create(const ebs_ClassId& classIdA) {
  if (!classIdA.isKindOf(cid(cueIndex))) {
    throw ert_Error(
        "evc_CuePtr& evc_CuePtr::create( const ebs_ClassId& classIdA ): classIdA '%s' is not a "
        "cue",
        classIdA.name);
  }
  ebs_Object* object = classIdA.create();
  evc_Cue* cue = dynamic_cast<evc_Cue*>(object);
  if (cue == nullptr) {
    // A factory that answers with an object of another class.
    object->unref();
    if (object->refCount() == 0) delete object;
    throw ert_Error(
        "evc_CuePtr& evc_CuePtr::create( const ebs_ClassId& classIdA ): classIdA '%s' is not a "
        "cue",
        classIdA.name);
  }
  cue->unref();
  *this = cue;
  return *this;
}
