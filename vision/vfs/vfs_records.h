#ifndef VISION_VFS_VFS_RECORDS_H_
#define VISION_VFS_VFS_RECORDS_H_

// Helpers shared by the feature-space classes: their class records, the
// kind-checked access to objects they hold by reference, and the object
// assignment through the typed one.

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ert/ert_error.h"
#include "vision/est/est_fields.h"
#include "vision/vfs/vfs_library.h"

// The class record of vfs class number 0x413000 + indexA.
inline const ebs_ClassId& vfs_cid(int32 indexA) { return vfs_classIdArr[indexA]; }

// The object a reference holds as a T of class cidA: null when the reference
// is empty, the error "<signature>:\n<what> holds '<class>', not a <base>"
// when it holds another kind, so that a damaged model never casts wrongly.
template <class T>
const T* vfs_held(const ebs_ObjectRef& refA, const ebs_ClassId& cidA, const char* signatureA,
                  const char* whatA) {
  if (refA.isEmpty()) return nullptr;
  const ebs_Object& object = *refA.objectPtr;
  const T* held = object.isKindOf(cidA) ? dynamic_cast<const T*>(&object) : nullptr;
  if (held == nullptr) {
    throw ert_Error("%s:\n%s holds '%s', not a %s", signatureA, whatA, object.classId().name,
                    cidA.name);
  }
  return held;
}

// The same for a reference that must be set.
template <class T>
const T& vfs_required(const ebs_ObjectRef& refA, const ebs_ClassId& cidA, const char* signatureA,
                      const char* whatA) {
  const T* held = vfs_held<T>(refA, cidA, signatureA, whatA);
  if (held == nullptr) throw ert_Error("%s:\n%s is empty", signatureA, whatA);
  return *held;
}

// Element indexA of an object array, as vfs_held (an empty element: null).
template <class T>
const T* vfs_element(const ebs_ObjectArr& arrA, int32 indexA, const ebs_ClassId& cidA,
                     const char* signatureA, const char* arrNameA) {
  if (indexA < 0 || indexA >= arrA.size()) {
    throw ert_Error("%s:\n%s holds %i elements, element %i is needed", signatureA, arrNameA,
                    arrA.size(), indexA);
  }
  const ebs_String what = ebs_format("%s[ %i ]", arrNameA, indexA);
  return vfs_held<T>(arrA[indexA], cidA, signatureA, what.cStr());
}

// "ebs_Object& <class>::operator=( const ebs_Object& objectA ) : cannot
// convert ..." unless objectA is a T, else the typed assignment.
template <class T>
T& vfs_assign(T& toA, const ebs_Object& objectA) {
  return toA = ebs_convertible<T>(objectA, toA.classId(), true);
}

#endif  // VISION_VFS_VFS_RECORDS_H_
