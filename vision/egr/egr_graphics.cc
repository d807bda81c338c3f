/*
 * Gives the drawing surface its class record and lets an untyped object pointer be assigned to a
 * surface pointer after a run-time check of the object's class.
 */
#include "vision/egr/egr_graphics.h"

#include "vision/egr/egr_library.h"

const ebs_ClassId& egr_Graphics::classId() const { return egr_classIdArr[5]; }

egr_GraphicsPtr& egr_GraphicsPtr::operator=(const ebs_ObjectPtr& objectPtrA) {
  ebs_Object* object = objectPtrA.get();
  if (object == nullptr) {
    release();
    return *this;
  }
  egr_Graphics* graphics =
      object->isKindOf(egr_classIdArr[5]) ? dynamic_cast<egr_Graphics*>(object) : nullptr;
  // The throw comes before the assignment, so the pointer keeps its old object.
  if (graphics == nullptr) {
    throw ert_Error(
        "egr_GraphicsPtr& egr_GraphicsPtr::operator=( const ebs_ObjectPtr& objectPtrA ): cannot "
        "convert class '%s*' to '%s*'",
        object->classId().name, "egr_Graphics");
  }
  ert_TmplPtr<egr_Graphics>::operator=(graphics);
  return *this;
}
