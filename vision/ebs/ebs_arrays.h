#ifndef VISION_EBS_EBS_ARRAYS_H_
#define VISION_EBS_EBS_ARRAYS_H_

// The typed arrays: growable arrays of plain values that are also objects,
// carrying the bulk of every stored model. A record is the class-id record
// (no version header) and then
//   ascii:  "size = n ( e0, e1, ... )" on one line;
//   binary: int32 n and the elements, plain values as one raw block.
// The bool, int32 and float arrays also read the count-free ascii form
// "( e0 e1 ... )" with optional commas.

#include <cstring>
#include <type_traits>

#include "vision/ebs/ebs_object.h"
#include "vision/ebs/ebs_value_types.h"
#include "vision/ert/ert_tmpl_arr.h"

// How the elements of type T of an array record are written and read.
template <class T>
struct ebs_ArrElementIO {
  // In binary: one raw block, or element by element.
  static constexpr bool rawBlock = std::is_arithmetic<T>::value;
  static constexpr bool countFree = std::is_same<T, bool>::value || std::is_same<T, int32>::value ||
                                    std::is_same<T, float>::value;
  // The fewest bytes one element takes in a binary record.
  static constexpr int64 minBytes = std::is_same<T, ebs_AbsPhase>::value ? 6 : sizeof(T);
  static constexpr const char* open = " ( ";
  static constexpr const char* separator = ", ";

  static void write(esm_OutStream& outA, const T& valueA) {
    if constexpr (std::is_arithmetic<T>::value) {
      outA.write(valueA);
    } else {
      valueA.write(outA);
    }
  }
  static void read(esm_InStream& inA, T& valueA) {
    if constexpr (std::is_arithmetic<T>::value) {
      inA.read(valueA);
    } else {
      valueA.read(inA);
    }
  }
  // Whether the byte that follows can begin an element of the count-free form.
  static bool startsValue(uint8 byteA) {
    if (std::is_same<T, bool>::value) return byteA != 0 && strchr("01tfTF", byteA) != nullptr;
    return byteA != 0 && strchr("+-.0123456789", byteA) != nullptr;
  }
};

// Bytes are written and read through the int16 writer and reader in ascii.
template <>
inline void ebs_ArrElementIO<uint8>::write(esm_OutStream& outA, const uint8& valueA) {
  outA.write(static_cast<int16>(valueA));
}
template <>
inline void ebs_ArrElementIO<uint8>::read(esm_InStream& inA, uint8& valueA) {
  int16 value = 0;
  inA.read(value);
  valueA = static_cast<uint8>(value);
}

// The array part shared by every typed array class.
template <class T>
class ebs_TmplTypedArr : public ert_TmplArr<T>, public ebs_Object {
 public:
  typedef ebs_ArrElementIO<T> ElementIO;

  ebs_TmplTypedArr() = default;
  ebs_TmplTypedArr(const ebs_TmplTypedArr&) : ert_RefCounter(), ert_TmplArr<T>(), ebs_Object() {}

  // Copies the elements: the typed assignment that puts an object back when
  // a read into it is refused.
  ebs_TmplTypedArr& operator=(const ebs_TmplTypedArr& arrA) {
    assignElements(arrA);
    return *this;
  }

  using ert_TmplArr<T>::size;
  void free() override { ert_TmplArr<T>::free(); }

  void fill(const T& valueA) {
    for (int32 i = 0; i < this->sizeE; ++i) this->arrPtrE[i] = valueA;
  }

  // Doubles the buffer when it is full (unless exactAllocE), then grows by one.
  void append(const T& valueA) {
    const T value = valueA;  // valueA may be an element of this array
    const int32 n = this->sizeE;
    if (!this->exactAllocE && this->allocatedSizeE == n) size(n > 0 ? 2 * n : 1, true);
    size(n + 1, true);
    this->arrPtrE[n] = value;
  }

  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

 protected:
  // Resizes without keeping and copies the elements of arrA.
  void assignElements(const ert_TmplArr<T>& arrA) {
    if (&arrA == this) return;
    size(arrA.size());
    if constexpr (std::is_trivially_copyable<T>::value) {
      if (arrA.size() > 0) memcpy(this->arrPtrE, arrA.arrPtrE, sizeof(T) * arrA.size());
    } else {
      for (int32 i = 0; i < arrA.size(); ++i) this->arrPtrE[i] = arrA.arrPtrE[i];
    }
  }

  // Resizes without keeping and sets each element to convertA of the
  // source's element.
  template <class Source, class Convert>
  void convertElements(const ert_TmplArr<Source>& arrA, Convert convertA) {
    size(arrA.size());
    for (int32 i = 0; i < arrA.size(); ++i) this->arrPtrE[i] = convertA(arrA.arrPtrE[i]);
  }

 private:
  void readCountFree(esm_InStream& inA);
};

// ---------------------------------------------------------------- value arrays

class ebs_AbsPhaseArr : public ebs_TmplTypedArr<ebs_AbsPhase> {
 public:
  ebs_AbsPhaseArr() = default;
  ebs_AbsPhaseArr(const ebs_AbsPhaseArr& arrA);
  ebs_AbsPhaseArr& operator=(const ebs_AbsPhaseArr& arrA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
};

class ebs_BoolArr : public ebs_TmplTypedArr<bool> {
 public:
  ebs_BoolArr() = default;
  ebs_BoolArr(const ebs_BoolArr& arrA);
  ebs_BoolArr& operator=(const ebs_BoolArr& arrA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;

  int32 count(bool valueA) const;
};

class ebs_ByteArr : public ebs_TmplTypedArr<uint8> {
 public:
  ebs_ByteArr() = default;
  ebs_ByteArr(const ebs_ByteArr& arrA);
  ebs_ByteArr& operator=(const ebs_ByteArr& arrA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
};

class ebs_ComplexArr : public ebs_TmplTypedArr<ebs_Complex> {
 public:
  ebs_ComplexArr() = default;
  ebs_ComplexArr(const ebs_ComplexArr& arrA);
  ebs_ComplexArr& operator=(const ebs_ComplexArr& arrA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
};

class ebs_ShortArr : public ebs_TmplTypedArr<int16> {
 public:
  ebs_ShortArr() = default;
  ebs_ShortArr(const ebs_ShortArr& arrA);
  ebs_ShortArr& operator=(const ebs_ShortArr& arrA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  using ebs_Object::operator==;
  bool operator==(const ebs_ShortArr& arrA) const;

  // In int32; warns on an empty array.
  int32 sum() const;
};

class ebs_Int64Arr;

class ebs_IntArr : public ebs_TmplTypedArr<int32> {
 public:
  ebs_IntArr() = default;
  ebs_IntArr(const ebs_IntArr& arrA);
  // Empty, then the virtual assignment.
  explicit ebs_IntArr(const ebs_Object& objectA);
  ebs_IntArr& operator=(const ebs_IntArr& arrA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  bool operator==(const ebs_Object& objectA) const override;
  bool operator==(const ebs_IntArr& arrA) const;

  int32 count(int32 valueA) const;
  int32 countGreater(int32 valueA) const;
  int32 countLess(int32 valueA) const;
  bool contains(int32 valueA) const { return index(valueA) < sizeE; }
  // The first index of valueA, or the size.
  int32 index(int32 valueA) const;
  void replace(int32 oldA, int32 newA);
  int32 minIndex() const;
  int32 maxIndex() const;
  int32 min() const;
  int32 max() const;
  // Wrapping int32 sum; 0 for an empty array.
  int32 sum() const;
  // Order 0: 0 .. n-1; order 1: n-1 .. 0.
  void fillIndex(int32 orderA);
  // fromA, fromA +- 1, ..., toA.
  void fillRange(int32 fromA, int32 toA);
  ebs_IntArr greaterIndexArr(int32 thresholdA) const;
  ebs_IntArr lessIndexArr(int32 thresholdA) const;
  ebs_IntArr greaterEqualIndexArr(int32 thresholdA) const;
  // Element i becomes srcA[indexArrA[i]].
  ebs_IntArr& permute(const ebs_IntArr& srcA, const ebs_IntArr& indexArrA);
  // lengthA elements of intArrA from positionA, or fewer at its end.
  ebs_IntArr& subArr(const ebs_IntArr& intArrA, int32 positionA, int32 lengthA);

  void sort();
  // A copy of srcA, sorted ascending (order 0) or descending (order 1).
  ebs_IntArr& sort(const ebs_IntArr& srcA, int32 orderA);
  // As sort; the result maps each new position to the position in srcA.
  ebs_IntArr sortIndexArr(const ebs_IntArr& srcA, int32 orderA);
  // The position of the last element equal to valueA in the sorted arrA,
  // else where it would be inserted.
  static int32 binarySearch(int32 valueA, const ebs_IntArr& arrA);
  // The same over the keys arrA[indexArrA[i]]; a position in indexArrA.
  static int32 binarySearch(int32 valueA, const ebs_IntArr& arrA, const ebs_IntArr& indexArrA);
};

class ebs_Int64Arr : public ebs_TmplTypedArr<int64> {
 public:
  ebs_Int64Arr() = default;
  ebs_Int64Arr(const ebs_Int64Arr& arrA);
  ebs_Int64Arr& operator=(const ebs_Int64Arr& arrA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  bool operator==(const ebs_Object& objectA) const override;
  bool operator==(const ebs_Int64Arr& arrA) const;
};

class ebs_DoubleArr;

class ebs_FloatArr : public ebs_TmplTypedArr<float> {
 public:
  ebs_FloatArr() = default;
  ebs_FloatArr(const ebs_FloatArr& arrA);
  // Empty, then the virtual assignment.
  explicit ebs_FloatArr(const ebs_Object& objectA);
  ebs_FloatArr& operator=(const ebs_FloatArr& arrA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  using ebs_Object::operator==;
  // Elements agree within a relative 1e-4.
  bool operator==(const ebs_FloatArr& arrA) const;

  using ebs_TmplTypedArr<float>::append;
  void append(const ebs_FloatArr& arrA);
  ebs_FloatArr& import(const ebs_DoubleArr& arrA);
  ebs_FloatArr& import(const ebs_ComplexArr& arrA);
  ebs_FloatArr& import(const ebs_AbsPhaseArr& arrA);

  int32 countGreater(float valueA) const;
  int32 maxIndex() const;
  float min() const;
  float max() const;
  // In double from the first element; 0 for an empty array.
  float sum() const;
  float mean() const;

  ebs_FloatArr& sort(const ebs_FloatArr& srcA, int32 orderA);
  ebs_IntArr sortIndexArr(const ebs_FloatArr& srcA, int32 orderA);
  // The element of rank ceil(fractionA x (n - 1)) in ascending order.
  float percentile(float fractionA) const;
};

class ebs_DoubleArr : public ebs_TmplTypedArr<double> {
 public:
  ebs_DoubleArr() = default;
  ebs_DoubleArr(const ebs_DoubleArr& arrA);
  ebs_DoubleArr& operator=(const ebs_DoubleArr& arrA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  using ebs_Object::operator==;
  bool operator==(const ebs_DoubleArr& arrA) const;

  int32 minIndex() const;
  double min() const;
  double max() const;
  // Warns on an empty array.
  double sum() const;
};

// ---------------------------------------------------------------- nested arrays

// Elements of the nested arrays are whole records.
template <>
struct ebs_ArrElementIO<ebs_FloatArr> {
  static constexpr bool rawBlock = false;
  static constexpr bool countFree = false;
  // A class-id record and a count.
  static constexpr int64 minBytes = 10;
  static constexpr const char* open = " (\n";
  static constexpr const char* separator = ", \n";
  static void write(esm_OutStream& outA, const ebs_FloatArr& valueA) { valueA.write(outA); }
  static void read(esm_InStream& inA, ebs_FloatArr& valueA) { valueA.read(inA); }
  static bool startsValue(uint8) { return true; }
};

class ebs_FloatArrArr : public ebs_TmplTypedArr<ebs_FloatArr> {
 public:
  ebs_FloatArrArr() = default;
  ebs_FloatArrArr(const ebs_FloatArrArr& arrA);
  ebs_FloatArrArr& operator=(const ebs_FloatArrArr& arrA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
};

template <>
struct ebs_ArrElementIO<ebs_FloatArrArr> {
  static constexpr bool rawBlock = false;
  static constexpr bool countFree = false;
  static constexpr int64 minBytes = 10;
  static constexpr const char* open = " ( ";
  static constexpr const char* separator = ", ";
  static void write(esm_OutStream& outA, const ebs_FloatArrArr& valueA) { valueA.write(outA); }
  static void read(esm_InStream& inA, ebs_FloatArrArr& valueA) { valueA.read(inA); }
  static bool startsValue(uint8) { return true; }
};

class ebs_FloatArrArrArr : public ebs_TmplTypedArr<ebs_FloatArrArr> {
 public:
  ebs_FloatArrArrArr() = default;
  ebs_FloatArrArrArr(const ebs_FloatArrArrArr& arrA);
  ebs_FloatArrArrArr& operator=(const ebs_FloatArrArrArr& arrA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
};

// ---------------------------------------------------------------- records

template <class T>
esm_OutStream& ebs_TmplTypedArr<T>::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  const int32 n = this->sizeE;
  if (outA.ioTypeE != esm_IO_ASCII) {
    outA.write(n);
    if constexpr (ElementIO::rawBlock) {
      const int64 bytes = static_cast<int64>(sizeof(T)) * n;
      if (n > 0 && outA.writeBuffer(this->arrPtrE, sizeof(T), n) != bytes) {
        throw ert_Error(
            "esm_OutStream& %s::write( esm_OutStream& outA ) const: could not write "
            "%i elements",
            classId().name, n);
      }
    } else {
      for (int32 i = 0; i < n; ++i) ElementIO::write(outA, this->arrPtrE[i]);
    }
    return outA;
  }
  outA.write("size = ");
  outA.write(n);
  outA.write(ElementIO::open);
  for (int32 i = 0; i < n; ++i) {
    if (i > 0) outA.write(ElementIO::separator);
    ElementIO::write(outA, this->arrPtrE[i]);
  }
  return outA.write(" )");
}

template <class T>
esm_InStream& ebs_TmplTypedArr<T>::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ebs_TmplTypedArr<T>>(*this, [&]() -> esm_InStream& {
    // A refused record leaves the elements as they were; the array part has
    // no typed assignment, so its elements are copied out and back.
    ebs_TmplTypedArr<T> before;
    before.assignElements(*this);
    auto readElements = [&]() -> esm_InStream& {
      ebs_Object::read(inA);
      const ebs_String signature =
          ebs_format("esm_InStream& %s::read( esm_InStream& inA )", classId().name);
      if (inA.ioTypeE != esm_IO_ASCII) {
        const int32 n = ebs_readCount(inA, ElementIO::minBytes, signature);
        size(n);
        if constexpr (ElementIO::rawBlock) {
          const int64 bytes = static_cast<int64>(sizeof(T)) * n;
          if (n > 0 && inA.readBlock(this->arrPtrE, bytes) != bytes) {
            inA.parseError("%s: binary element block is incomplete", signature.cStr());
          }
          if constexpr (std::is_same<T, bool>::value) {
            // Stored bytes other than 0 and 1 still mean true.
            unsigned char* bytes = reinterpret_cast<unsigned char*>(this->arrPtrE);
            for (int32 i = 0; i < n; ++i) bytes[i] = bytes[i] != 0;
          }
        } else {
          for (int32 i = 0; i < n; ++i) ElementIO::read(inA, this->arrPtrE[i]);
        }
        return inA;
      }
      if (ElementIO::countFree && !inA.test("size =")) {
        readCountFree(inA);
        return inA;
      }
      if (!ElementIO::countFree) inA.read("size =");
      int32 n = 0;
      inA.read(n);
      ebs_checkCount(inA, n, 1, signature);
      size(n);
      inA.read("(");
      for (int32 i = 0; i < n; ++i) {
        if (i > 0) inA.read(",");
        ElementIO::read(inA, this->arrPtrE[i]);
      }
      inA.read(")");
      return inA;
    };
    try {
      return readElements();
    } catch (...) {
      assignElements(before);
      throw;
    }
  });
}

template <class T>
void ebs_TmplTypedArr<T>::readCountFree(esm_InStream& inA) {
  size(0);
  inA.read("(");
  while (!inA.test(")")) {
    // Anything but an element here is a missing ")"; reading on would loop.
    if (inA.eof() || !ElementIO::startsValue(inA.peek())) inA.read(")");
    T value = T();
    const int64 before = inA.tellg();
    ElementIO::read(inA, value);
    // A byte that starts a value of another type ("." before an integer) is
    // read as nothing; it is a missing ")" as well.
    if (inA.tellg() == before) inA.read(")");
    append(value);
    inA.test(",");
  }
}

// The elements of firstA that also occur in secondA, in the order of firstA,
// duplicates of firstA kept.
ebs_IntArr ebs_intersection(const ebs_IntArr& firstA, const ebs_IntArr& secondA);

#endif  // VISION_EBS_EBS_ARRAYS_H_
