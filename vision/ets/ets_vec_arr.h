#ifndef VISION_ETS_ETS_VEC_ARR_H_
#define VISION_ETS_ETS_VEC_ARR_H_

// Arrays of fixed-size vectors and of 3 x 3 matrices: point lists, landmark
// sets, vertex lists and matrix sequences as vision objects. Record: the
// class-id record, then "size = n ( p0, p1, ... )" (the matrix array puts
// each matrix record on a line of its own); binary int32 n and the elements.

#include "vision/ert/ert_tmpl_arr.h"
#include "vision/ets/ets_fixed_mat.h"

// The array part shared by the point arrays.
template <class T>
class ets_TmplPointArr : public ert_TmplArr<T>, public ebs_Object {
 public:
  ets_TmplPointArr() = default;
  ets_TmplPointArr(const ets_TmplPointArr&) : ert_RefCounter(), ert_TmplArr<T>(), ebs_Object() {}

  using ert_TmplArr<T>::size;
  void free() override { ert_TmplArr<T>::free(); }

 protected:
  // Resizes without keeping, then copies or converts element by element.
  void assignPoints(const ert_TmplArr<T>& arrA) {
    if (&arrA == this) return;
    size(arrA.size());
    for (int32 i = 0; i < arrA.size(); ++i) this->arrPtrE[i] = arrA.arrPtrE[i];
  }
  template <class Source, class Convert>
  void convertPoints(const ert_TmplArr<Source>& arrA, Convert convertA) {
    size(arrA.size());
    for (int32 i = 0; i < arrA.size(); ++i) this->arrPtrE[i] = convertA(arrA.arrPtrE[i]);
  }
  // The record after the class-id record.
  void writePoints(esm_OutStream& outA, bool lineEndA) const;
  // The count and the points after the class-id record; strictA takes "( "
  // and ", " with their blanks.
  void readPoints(esm_InStream& inA, bool strictA);
  // The same after the count's label (or, in binary, the class-id record).
  void readCountAndPoints(esm_InStream& inA, bool strictA);
  // The integer arrays: the older form without class-id record, headed by
  // legacyA ("Int2DVec" or "Int3DVec") in text or a zero word in binary.
  void readWithLegacy(esm_InStream& inA, const char* legacyA);
};

class ets_Float3DVecArr;
class ets_Int2DVecArr;

class ets_Float2DVecArr : public ets_TmplPointArr<ets_Float2DVec> {
 public:
  ets_Float2DVecArr() = default;
  ets_Float2DVecArr(const ets_Float2DVecArr& arrA);
  // The x and y of every point.
  explicit ets_Float2DVecArr(const ert_TmplArr<ets_Float3DVec>& arrA);

  ets_Float2DVecArr& operator=(const ets_Float2DVecArr& arrA);
  ets_Float2DVecArr& operator=(const ert_TmplArr<ets_Float2DVec>& arrA);
  // Accepts float 2D arrays, integer 2D arrays and float 3D arrays (x, y).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  using ebs_Object::operator==;
  // Same count and every pair equal under the relative comparison.
  bool operator==(const ets_Float2DVecArr& arrA) const;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
};

class ets_Float3DVecArr : public ets_TmplPointArr<ets_Float3DVec> {
 public:
  ets_Float3DVecArr() = default;
  ets_Float3DVecArr(const ets_Float3DVecArr& arrA);
  explicit ets_Float3DVecArr(const ert_TmplArr<ets_Float3DVec>& arrA);

  ets_Float3DVecArr& operator=(const ets_Float3DVecArr& arrA);
  ets_Float3DVecArr& operator=(const ert_TmplArr<ets_Float3DVec>& arrA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
};

class ets_Float3DMatArr : public ets_TmplPointArr<ets_Float3DMat> {
 public:
  ets_Float3DMatArr() = default;
  ets_Float3DMatArr(const ets_Float3DMatArr& arrA);

  ets_Float3DMatArr& operator=(const ets_Float3DMatArr& arrA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Each matrix with or without its class-id record.
  esm_InStream& read(esm_InStream& inA) override;
};

class ets_Int2DVecArr : public ets_TmplPointArr<ets_Int2DVec> {
 public:
  ets_Int2DVecArr() = default;
  ets_Int2DVecArr(const ets_Int2DVecArr& arrA);

  ets_Int2DVecArr& operator=(const ets_Int2DVecArr& arrA);
  ets_Int2DVecArr& operator=(const ert_TmplArr<ets_Int2DVec>& arrA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Also the older "Int2DVec array size = " form.
  esm_InStream& read(esm_InStream& inA) override;
};

class ets_Int3DVecArr : public ets_TmplPointArr<ets_Int3DVec> {
 public:
  ets_Int3DVecArr() = default;
  ets_Int3DVecArr(const ets_Int3DVecArr& arrA);

  ets_Int3DVecArr& operator=(const ets_Int3DVecArr& arrA);
  ets_Int3DVecArr& operator=(const ert_TmplArr<ets_Int3DVec>& arrA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Also the older "Int3DVec array size = " form.
  esm_InStream& read(esm_InStream& inA) override;
};

#endif  // VISION_ETS_ETS_VEC_ARR_H_
