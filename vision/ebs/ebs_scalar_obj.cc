/*
 * Gives the boxed scalars their class ids and their assignment from a general ebs_Object. Four
 * classes share a macro that goes through ebs_convertible, while ebs_Int64Obj also accepts 32-bit
 * integer and float objects.
 */
#include "vision/ebs/ebs_scalar_obj.h"

#include "vision/ebs/ebs_library.h"
#include "vision/ert/ert_numerics.h"

#define EBS_DEFINE_SCALAR_OBJ(Class, index)                                       \
  const ebs_ClassId& Class::classId() const { return ebs_classIdArr[index]; }     \
  ebs_Object& Class::operator=(const ebs_Object& objectA) {                       \
    return *this = ebs_convertible<Class>(objectA, ebs_classIdArr[index], false); \
  }

EBS_DEFINE_SCALAR_OBJ(ebs_FloatObj, 25)
EBS_DEFINE_SCALAR_OBJ(ebs_IntObj, 26)
EBS_DEFINE_SCALAR_OBJ(ebs_BoolObj, 29)
EBS_DEFINE_SCALAR_OBJ(ebs_DoubleObj, 31)

#undef EBS_DEFINE_SCALAR_OBJ

const ebs_ClassId& ebs_Int64Obj::classId() const { return ebs_classIdArr[37]; }

// A source of any other class reaches the throw at the end with valueE still unchanged. The exact
// class is tried first, then the integer, then the float.
ebs_Object& ebs_Int64Obj::operator=(const ebs_Object& objectA) {
  if (objectA.isKindOf(ebs_classIdArr[37])) {
    if (auto* obj = dynamic_cast<const ebs_Int64Obj*>(&objectA)) return *this = *obj;
  } else if (objectA.isKindOf(ebs_classIdArr[26])) {
    if (auto* obj = dynamic_cast<const ebs_IntObj*>(&objectA)) {
      valueE = obj->valueE;
      return *this;
    }
  } else if (objectA.isKindOf(ebs_classIdArr[25])) {
    if (auto* obj = dynamic_cast<const ebs_FloatObj*>(&objectA)) {
      valueE = ert_truncSat<int64>(obj->valueE);
      return *this;
    }
  }
  ebs_throwCannotConvert("ebs_Int64Obj", objectA, false);
}
