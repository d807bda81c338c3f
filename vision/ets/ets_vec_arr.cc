#include "vision/ets/ets_vec_arr.h"

#include <type_traits>

#include "vision/ets/ets_library.h"

namespace {

template <class T>
const T* kindOf(const ebs_Object& objectA, int32 indexA) {
  return objectA.isKindOf(ets_cid(indexA)) ? dynamic_cast<const T*>(&objectA) : nullptr;
}

// The fewest bytes an element takes in a binary record.
template <class T>
constexpr int64 elementBytes() {
  if (std::is_same<T, ets_Float2DVec>::value || std::is_same<T, ets_Int2DVec>::value) return 8;
  if (std::is_same<T, ets_Float3DVec>::value || std::is_same<T, ets_Int3DVec>::value) return 12;
  return 36;
}

}  // namespace

// ---------------------------------------------------------------- template

template <class T>
void ets_TmplPointArr<T>::writePoints(esm_OutStream& outA, bool lineEndA) const {
  const int32 n = this->sizeE;
  if (outA.ioTypeE != esm_IO_ASCII) {
    outA.write(n);
    for (int32 i = 0; i < n; ++i) this->arrPtrE[i].write(outA);
    return;
  }
  outA.write("size = ");
  outA.write(n);
  outA.write(" ( ");
  for (int32 i = 0; i < n; ++i) {
    if (i > 0) outA.write(", ");
    this->arrPtrE[i].write(outA);
  }
  outA.write(" )");
  if (lineEndA) outA.write("\n");
}

template <class T>
void ets_TmplPointArr<T>::readPoints(esm_InStream& inA, bool strictA) {
  if (inA.ioTypeE == esm_IO_ASCII) inA.read(strictA ? "size = " : "size =");
  readCountAndPoints(inA, strictA);
}

template <class T>
void ets_TmplPointArr<T>::readCountAndPoints(esm_InStream& inA, bool strictA) {
  const ebs_String signature =
      ebs_format("esm_InStream& %s::read( esm_InStream& inA )", classId().name);
  if (inA.ioTypeE != esm_IO_ASCII) {
    const int32 n = ebs_readCount(inA, elementBytes<T>(), signature);
    size(n);
    for (int32 i = 0; i < n; ++i) this->arrPtrE[i].read(inA);
    return;
  }
  int32 n = 0;
  inA.read(n);
  ebs_checkCount(inA, n, 1, signature);
  size(n);
  inA.read(strictA ? "( " : "(");
  for (int32 i = 0; i < n; ++i) {
    if (i > 0) inA.read(strictA ? ", " : ",");
    this->arrPtrE[i].read(inA);
  }
  inA.read(")");
}

template <class T>
void ets_TmplPointArr<T>::readWithLegacy(esm_InStream& inA, const char* legacyA) {
  if (inA.ioTypeE == esm_IO_ASCII) {
    if (inA.peek(legacyA)) {
      inA.read(ebs_format("%s array size = ", legacyA).cStr());
    } else {
      ebs_Object::read(inA);
      inA.read("size = ");
    }
    readCountAndPoints(inA, true);
    return;
  }
  uint8 head[4] = {1, 1, 1, 1};
  if (inA._peek(head, 4) == 4 && head[0] == 0 && head[1] == 0 && head[2] == 0 && head[3] == 0) {
    int32 zero = 0;
    inA.read(zero);
  } else {
    ebs_Object::read(inA);
  }
  readCountAndPoints(inA, true);
}

template class ets_TmplPointArr<ets_Float2DVec>;
template class ets_TmplPointArr<ets_Float3DVec>;
template class ets_TmplPointArr<ets_Float3DMat>;
template class ets_TmplPointArr<ets_Int2DVec>;
template class ets_TmplPointArr<ets_Int3DVec>;

// ---------------------------------------------------------------- ets_Float2DVecArr

ets_Float2DVecArr::ets_Float2DVecArr(const ets_Float2DVecArr& arrA)
    : ert_RefCounter(), ets_TmplPointArr(arrA) {
  assignPoints(arrA);
}

ets_Float2DVecArr::ets_Float2DVecArr(const ert_TmplArr<ets_Float3DVec>& arrA) {
  convertPoints(arrA, [](const ets_Float3DVec& vA) { return ets_Float2DVec(vA.x, vA.y); });
}

ets_Float2DVecArr& ets_Float2DVecArr::operator=(const ets_Float2DVecArr& arrA) {
  assignPoints(arrA);
  return *this;
}

ets_Float2DVecArr& ets_Float2DVecArr::operator=(const ert_TmplArr<ets_Float2DVec>& arrA) {
  assignPoints(arrA);
  return *this;
}

ebs_Object& ets_Float2DVecArr::operator=(const ebs_Object& objectA) {
  if (const auto* arr = kindOf<ets_Float2DVecArr>(objectA, 12)) return *this = *arr;
  if (const auto* arr = kindOf<ets_Int2DVecArr>(objectA, 22)) {
    convertPoints(*arr, [](const ets_Int2DVec& vA) { return ets_Float2DVec(vA); });
  } else if (const auto* arr = kindOf<ets_Float3DVecArr>(objectA, 16)) {
    convertPoints(*arr, [](const ets_Float3DVec& vA) { return ets_Float2DVec(vA.x, vA.y); });
  } else {
    ebs_throwCannotConvert("ets_Float2DVecArr", objectA, false);
  }
  return *this;
}

bool ets_Float2DVecArr::operator==(const ets_Float2DVecArr& arrA) const {
  if (arrA.sizeE != sizeE) return false;
  for (int32 i = 0; i < sizeE; ++i) {
    if (!(arrPtrE[i] == arrA.arrPtrE[i])) return false;
  }
  return true;
}

const ebs_ClassId& ets_Float2DVecArr::classId() const { return ets_cid(12); }

esm_OutStream& ets_Float2DVecArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  writePoints(outA, false);
  return outA;
}

esm_InStream& ets_Float2DVecArr::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ets_Float2DVecArr>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    readPoints(inA, false);
    return inA;
  });
}

// ---------------------------------------------------------------- ets_Float3DVecArr

ets_Float3DVecArr::ets_Float3DVecArr(const ets_Float3DVecArr& arrA)
    : ert_RefCounter(), ets_TmplPointArr(arrA) {
  assignPoints(arrA);
}

ets_Float3DVecArr::ets_Float3DVecArr(const ert_TmplArr<ets_Float3DVec>& arrA) {
  assignPoints(arrA);
}

ets_Float3DVecArr& ets_Float3DVecArr::operator=(const ets_Float3DVecArr& arrA) {
  assignPoints(arrA);
  return *this;
}

ets_Float3DVecArr& ets_Float3DVecArr::operator=(const ert_TmplArr<ets_Float3DVec>& arrA) {
  assignPoints(arrA);
  return *this;
}

ebs_Object& ets_Float3DVecArr::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<ets_Float3DVecArr>(objectA, ets_cid(16), false);
}

const ebs_ClassId& ets_Float3DVecArr::classId() const { return ets_cid(16); }

esm_OutStream& ets_Float3DVecArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  writePoints(outA, true);
  return outA;
}

esm_InStream& ets_Float3DVecArr::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ets_Float3DVecArr>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    readPoints(inA, false);
    return inA;
  });
}

// ---------------------------------------------------------------- ets_Float3DMatArr

ets_Float3DMatArr::ets_Float3DMatArr(const ets_Float3DMatArr& arrA)
    : ert_RefCounter(), ets_TmplPointArr(arrA) {
  assignPoints(arrA);
}

ets_Float3DMatArr& ets_Float3DMatArr::operator=(const ets_Float3DMatArr& arrA) {
  assignPoints(arrA);
  return *this;
}

ebs_Object& ets_Float3DMatArr::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<ets_Float3DMatArr>(objectA, ets_cid(14), false);
}

const ebs_ClassId& ets_Float3DMatArr::classId() const { return ets_cid(14); }

esm_OutStream& ets_Float3DMatArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  const bool ascii = outA.ioTypeE == esm_IO_ASCII;
  if (ascii) outA.write("size = ");
  outA.write(sizeE);
  if (ascii) outA.write("\n");
  for (int32 i = 0; i < sizeE; ++i) {
    arrPtrE[i].write(outA);
    if (ascii) outA.write("\n");
  }
  return outA;
}

esm_InStream& ets_Float3DMatArr::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ets_Float3DMatArr>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const ebs_String signature = "esm_InStream& ets_Float3DMatArr::read( esm_InStream& inA )";
    int32 n = 0;
    if (inA.ioTypeE == esm_IO_ASCII) {
      inA.read("size =");
      inA.read(n);
      ebs_checkCount(inA, n, 1, signature);
    } else {
      n = ebs_readCount(inA, elementBytes<ets_Float3DMat>(), signature);
    }
    size(n);
    for (int32 i = 0; i < n; ++i) arrPtrE[i].read(inA);
    return inA;
  });
}

// ---------------------------------------------------------------- integer arrays

ets_Int2DVecArr::ets_Int2DVecArr(const ets_Int2DVecArr& arrA)
    : ert_RefCounter(), ets_TmplPointArr(arrA) {
  assignPoints(arrA);
}

ets_Int2DVecArr& ets_Int2DVecArr::operator=(const ets_Int2DVecArr& arrA) {
  assignPoints(arrA);
  return *this;
}

ets_Int2DVecArr& ets_Int2DVecArr::operator=(const ert_TmplArr<ets_Int2DVec>& arrA) {
  assignPoints(arrA);
  return *this;
}

ebs_Object& ets_Int2DVecArr::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<ets_Int2DVecArr>(objectA, ets_cid(22), false);
}

const ebs_ClassId& ets_Int2DVecArr::classId() const { return ets_cid(22); }

esm_OutStream& ets_Int2DVecArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  writePoints(outA, false);
  return outA;
}

esm_InStream& ets_Int2DVecArr::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ets_Int2DVecArr>(*this, [&]() -> esm_InStream& {
    readWithLegacy(inA, "Int2DVec");
    return inA;
  });
}

ets_Int3DVecArr::ets_Int3DVecArr(const ets_Int3DVecArr& arrA)
    : ert_RefCounter(), ets_TmplPointArr(arrA) {
  assignPoints(arrA);
}

ets_Int3DVecArr& ets_Int3DVecArr::operator=(const ets_Int3DVecArr& arrA) {
  assignPoints(arrA);
  return *this;
}

ets_Int3DVecArr& ets_Int3DVecArr::operator=(const ert_TmplArr<ets_Int3DVec>& arrA) {
  assignPoints(arrA);
  return *this;
}

ebs_Object& ets_Int3DVecArr::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<ets_Int3DVecArr>(objectA, ets_cid(24), false);
}

const ebs_ClassId& ets_Int3DVecArr::classId() const { return ets_cid(24); }

esm_OutStream& ets_Int3DVecArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  writePoints(outA, false);
  return outA;
}

esm_InStream& ets_Int3DVecArr::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ets_Int3DVecArr>(*this, [&]() -> esm_InStream& {
    readWithLegacy(inA, "Int3DVec");
    return inA;
  });
}
