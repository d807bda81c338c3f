/*
 * Copies, compares, writes and reads arrays of float and double vectors. The work is done once in
 * a template, and the two array classes are thin layers that hand it their own class id and record
 * label. A record is taken in the order it was written: the ebs_Object part, then label and
 * version, then the count and the rows. Public reading runs inside ebs_readKeepingOnFailure,
 * because the template fills the array directly.
 */
#include "vision/ets/ets_float_vec_arr.h"

#include "vision/ets/ets_library.h"

namespace {

// Positions for ets_cid(). classId(), object assignment and comparison of a class must use the
// same one, or it would refuse its own objects.
constexpr int32 floatVecArrIndex = 29;
constexpr int32 doubleVecArrIndex = 47;
// Binary records hold this number itself, ascii ones show it as 1.00.
constexpr int32 version = 100;
// The fewest bytes of one vector's binary record: its class id and count.
constexpr int64 vecRecordBytes = 10;

bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

template <class T>
const T* kindOf(const ebs_Object& objectA, int32 indexA) {
  // Gives null for an object of another kind, so callers can treat it as unequal; derived classes
  // such as the matrices pass.
  return objectA.isKindOf(ets_cid(indexA)) ? dynamic_cast<const T*>(&objectA) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- template

template <class Vec, class Base>
void ets_TmplVecArr<Vec, Base>::assignVecs(const ert_TmplArr<Vec>& arrA) {
  // Self-assignment leaves early, so the array is not resized while it is also the source.
  if (&arrA == this) return;
  size(arrA.size());
  for (int32 i = 0; i < arrA.size(); ++i) this->arrPtrE[i] = arrA.arrPtrE[i];
}

template <class Vec, class Base>
bool ets_TmplVecArr<Vec, Base>::equalVecs(const ert_TmplArr<Vec>& arrA) const {
  // The count goes first, since the loop would otherwise read past the end of a shorter arrA.
  if (arrA.size() != this->sizeE) return false;
  for (int32 i = 0; i < this->sizeE; ++i) {
    if (!(this->arrPtrE[i] == arrA.arrPtrE[i])) return false;
  }
  return true;
}

template <class Vec, class Base>
void ets_TmplVecArr<Vec, Base>::writeVecs(esm_OutStream& outA, const char* labelA) const {
  const int32 n = this->sizeE;
  // Binary carries no label and no punctuation: version, count, rows.
  if (outA.ioTypeE != esm_IO_ASCII) {
    outA.write(version);
    outA.write(n);
    for (int32 i = 0; i < n; ++i) this->arrPtrE[i].write(outA);
    return;
  }
  outA.write(labelA);
  outA.write(" version = ");
  ebs_Version(version).write(outA);
  outA.put('\n');
  outA.write("size = ");
  outA.write(n);
  outA.write(" (\n");
  for (int32 i = 0; i < n; ++i) {
    if (i > 0) outA.write(", \n");
    this->arrPtrE[i].write(outA);
  }
  outA.write(" )");
}

template <class Vec, class Base>
void ets_TmplVecArr<Vec, Base>::readVecs(esm_InStream& inA, const char* labelA) {
  if (isAscii(inA)) {
    inA.read(labelA);
    inA.read("version =");
  }
  // Must stay ahead of the resize: a version that is too new then fails with the array untouched.
  ebs_version(inA, this->classId(), version, true);
  if (isAscii(inA)) inA.read("size =");
  readCountAndVecs(inA,
                   ebs_format("esm_InStream& %s::read( esm_InStream& inA )", this->classId().name));
}

template <class Vec, class Base>
void ets_TmplVecArr<Vec, Base>::readLegacyVecs(esm_InStream& inA) {
  // Same body as readVecs() without label and version; the caller has to know which form is next.
  if (isAscii(inA)) inA.read("size =");
  readCountAndVecs(inA,
                   ebs_format("esm_InStream& %s::read( esm_InStream& inA )", this->classId().name));
}

template <class Vec, class Base>
void ets_TmplVecArr<Vec, Base>::readCountAndVecs(esm_InStream& inA, const ebs_String& signatureA) {
  if (!isAscii(inA)) {
    // The count is read along with the least size of a row, 10 bytes, before size(n) allocates:
    // 1000 rows need at least 10000 bytes of input.
    const int32 n = ebs_readCount(inA, vecRecordBytes, signatureA);
    size(n);
    for (int32 i = 0; i < n; ++i) this->arrPtrE[i].read(inA);
    return;
  }
  int32 n = 0;
  inA.read(n);
  // A row's text has no fixed length, so ascii counts just 1 per row.
  ebs_checkCount(inA, n, 1, signatureA);
  size(n);
  inA.read("(");
  for (int32 i = 0; i < n; ++i) {
    // Mirrors the writer: a comma stands between rows only, so an empty array is just "( )".
    if (i > 0) inA.read(",");
    this->arrPtrE[i].read(inA);
  }
  inA.read(")");
}

// The template's bodies are defined in this file alone, so another element type needs its own line
// here.
template class ets_TmplVecArr<ets_FloatVec, ets_VectorMap>;
template class ets_TmplVecArr<ets_DoubleVec, ebs_Object>;

// ---------------------------------------------------------------- ets_FloatVecArr

ets_FloatVecArr::ets_FloatVecArr(const ets_FloatVecArr& arrA)
    : ert_RefCounter(), ets_TmplVecArr(arrA) {
  assignVecs(arrA);
}

ets_FloatVecArr::ets_FloatVecArr(int32 sizeA) { size(sizeA); }

ets_FloatVecArr& ets_FloatVecArr::operator=(const ets_FloatVecArr& arrA) {
  assignVecs(arrA);
  return *this;
}

ebs_Object& ets_FloatVecArr::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<ets_FloatVecArr>(objectA, ets_cid(floatVecArrIndex), false);
}

bool ets_FloatVecArr::operator==(const ebs_Object& objectA) const {
  const auto* arr = kindOf<ets_FloatVecArr>(objectA, floatVecArrIndex);
  // A foreign class is no error here, unlike in assignment; it compares unequal.
  return arr != nullptr && equalVecs(*arr);
}

const ebs_ClassId& ets_FloatVecArr::classId() const { return ets_cid(floatVecArrIndex); }

esm_OutStream& ets_FloatVecArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  writeVecs(outA, "ets_FloatVecArr");
  return outA;
}

esm_InStream& ets_FloatVecArr::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ets_FloatVecArr>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    readVecs(inA, "ets_FloatVecArr");
    return inA;
  });
}

const ets_VectorMap& ets_FloatVecArr::map(const ets_FloatVec&, ets_FloatVec&) const {
  // A plain array is only a set of rows, so mapping is left to derived classes. The message takes
  // its name from classId(), so it names the actual class.
  throw ert_Error(
      "const ets_VectorMap& ets_FloatVecArr::map( const ets_FloatVec& inVecA, ets_FloatVec& "
      "outVecA ) const:\nFunction is not available in %s",
      classId().name);
}

// ---------------------------------------------------------------- ets_DoubleVecArr

ets_DoubleVecArr::ets_DoubleVecArr(const ets_DoubleVecArr& arrA)
    : ert_RefCounter(), ets_TmplVecArr(arrA) {
  assignVecs(arrA);
}

ets_DoubleVecArr::ets_DoubleVecArr(int32 sizeA) { size(sizeA); }

ets_DoubleVecArr& ets_DoubleVecArr::operator=(const ets_DoubleVecArr& arrA) {
  assignVecs(arrA);
  return *this;
}

ebs_Object& ets_DoubleVecArr::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<ets_DoubleVecArr>(objectA, ets_cid(doubleVecArrIndex), false);
}

bool ets_DoubleVecArr::operator==(const ebs_Object& objectA) const {
  // A float array with the same numbers is of another kind and therefore unequal.
  const auto* arr = kindOf<ets_DoubleVecArr>(objectA, doubleVecArrIndex);
  return arr != nullptr && equalVecs(*arr);
}

const ebs_ClassId& ets_DoubleVecArr::classId() const { return ets_cid(doubleVecArrIndex); }

esm_OutStream& ets_DoubleVecArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  writeVecs(outA, "ets_DoubleVecArr");
  return outA;
}

esm_InStream& ets_DoubleVecArr::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ets_DoubleVecArr>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    readVecs(inA, "ets_DoubleVecArr");
    return inA;
  });
}
