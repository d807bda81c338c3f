#ifndef VISION_EBS_EBS_SCALAR_OBJ_H_
#define VISION_EBS_EBS_SCALAR_OBJ_H_

// Boxed scalars: one value travelling as an ebs_Object, for example as an
// element of an object collection. The record is the class-id record and the
// value (ascii "%g", "%i" or "%lli" and a blank, "true"/"false" without one;
// binary the raw value). Equality needs the exact same class.

#include <type_traits>

#include "vision/ebs/ebs_object.h"

template <class T>
class ebs_TmplScalarObj : public ebs_Object {
 public:
  ebs_TmplScalarObj() = default;
  explicit ebs_TmplScalarObj(T valueA) : valueE(valueA) {}
  ebs_TmplScalarObj(const ebs_TmplScalarObj& objA)
      : ert_RefCounter(), ebs_Object(objA), valueE(objA.valueE) {}

  using ebs_Object::operator=;
  bool operator==(const ebs_Object& objectA) const override {
    if (objectA.classId().number != classId().number) return false;
    return static_cast<const ebs_TmplScalarObj&>(objectA).valueE == valueE;
  }

  esm_OutStream& write(esm_OutStream& outA) const override {
    ebs_Object::write(outA);
    outA.write(valueE);
    if (outA.ioTypeE == esm_IO_ASCII && !std::is_same<T, bool>::value) outA.write(" ");
    return outA;
  }
  esm_InStream& read(esm_InStream& inA) override {
    ebs_Object::read(inA);
    return inA.read(valueE);
  }

  T valueE = T();
};

#define EBS_DECLARE_SCALAR_OBJ(Class, Type)                          \
  class Class : public ebs_TmplScalarObj<Type> {                     \
   public:                                                           \
    Class() = default;                                               \
    explicit Class(Type valueA) : ebs_TmplScalarObj<Type>(valueA) {} \
    Class(const Class& objA) = default;                              \
    Class& operator=(const Class& objA) {                            \
      valueE = objA.valueE;                                          \
      return *this;                                                  \
    }                                                                \
    ebs_Object& operator=(const ebs_Object& objectA) override;       \
    const ebs_ClassId& classId() const override;                     \
  }

EBS_DECLARE_SCALAR_OBJ(ebs_FloatObj, float);
EBS_DECLARE_SCALAR_OBJ(ebs_IntObj, int32);
EBS_DECLARE_SCALAR_OBJ(ebs_BoolObj, bool);
EBS_DECLARE_SCALAR_OBJ(ebs_DoubleObj, double);
EBS_DECLARE_SCALAR_OBJ(ebs_Int64Obj, int64);

#undef EBS_DECLARE_SCALAR_OBJ

#endif  // VISION_EBS_EBS_SCALAR_OBJ_H_
