/*
 * Gives the typed arrays their copying, conversion, comparison, search, sorting and statistics. An
 * assignment from a general object looks up the source's class, then copies or converts element by
 * element into this array's resized buffer. File-local templates hold the logic that several
 * element types share, and the members supply the comparison and the warning text. Sorting goes to
 * the library's heap sorts; the binary search expects keys already in order, so the intersection
 * sorts a copy first. Methods that may receive the array itself as a source handle that case
 * before they resize or write.
 */
#include "vision/ebs/ebs_arrays.h"

#include <algorithm>
#include <cmath>

#include "vision/ebs/ebs_library.h"
#include "vision/ebs/ebs_sort.h"
#include "vision/ert/ert_numerics.h"
#include "vision/ert/ert_warning.h"

namespace {

const ebs_ClassId& cid(int32 indexA) { return ebs_classIdArr[indexA]; }

// The index of the first element that no later element beats (betterA(a, b)
// says a beats b), or 0 with a warning for an empty array.
template <class T, class Better>
int32 bestIndex(const ert_TmplArr<T>& arrA, Better betterA, const char* warningA) {
  if (arrA.size() == 0) {
    ert_warning("%s", warningA);
    return 0;
  }
  int32 best = 0;
  for (int32 i = 1; i < arrA.size(); ++i) {
    // A tie keeps the earlier element, because the comparison passed in is strict: the maximum of
    // 3, 7, 7 is at index 1. With floating-point elements a NaN at index 0 is never beaten, and a
    // later NaN never wins.
    if (betterA(arrA[i], arrA[best])) best = i;
  }
  return best;
}

template <class T>
T bestValue(const ert_TmplArr<T>& arrA, bool minA, const char* warningA) {
  // Emptiness is tested here as well, since the 0 that bestIndex returns for an empty array is no
  // valid element to read.
  if (arrA.size() == 0) {
    ert_warning("%s", warningA);
    return 0;
  }
  auto better = [minA](const T& aA, const T& bA) { return minA ? aA < bA : aA > bA; };
  return arrA[bestIndex(arrA, better, warningA)];
}

template <class T>
bool exactlyEqual(const ert_TmplArr<T>& aA, const ert_TmplArr<T>& bA) {
  if (aA.size() != bA.size()) return false;
  for (int32 i = 0; i < aA.size(); ++i) {
    if (aA[i] != bA[i]) return false;
  }
  return true;
}

// |a - b| <= 1e-4 x max(|a|, |b|), the difference in the element type and
// the bound in double (for floats from the float constant 1e-4).
template <class T>
bool nearlyEqual(const ert_TmplArr<T>& aA, const ert_TmplArr<T>& bA) {
  if (aA.size() != bA.size()) return false;
  // The float constant widened to double is not the same number as the double 1e-4, so the two
  // element types have slightly different bounds.
  const double tolerance = std::is_same<T, float>::value ? double{1e-4f} : 1e-4;
  for (int32 i = 0; i < aA.size(); ++i) {
    const T a = aA[i], b = bA[i];
    const T difference = std::fabs(a - b);
    const T larger = std::fabs(a) > std::fabs(b) ? std::fabs(a) : std::fabs(b);
    // Written as a negated <= so that a NaN on either side makes the arrays unequal. Two zeros
    // pass as 0 <= 0, but zero against any other value fails, because the bound scales with the
    // larger magnitude: for 100 it is about 0.01, for 0.001 only about 1e-7.
    if (!(static_cast<double>(difference) <= tolerance * static_cast<double>(larger))) return false;
  }
  return true;
}

// objectA as an Arr when it is kind of the basic library's class indexA.
template <class Arr>
const Arr* kindOf(const ebs_Object& objectA, int32 indexA) {
  // A null result means "not this class", which lets the assignments below try one source type
  // after the other. The index has to belong to the same class as Arr; with a mismatch the cast
  // gives null even though the id matched.
  return objectA.isKindOf(cid(indexA)) ? dynamic_cast<const Arr*>(&objectA) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- classes without conversions

#define EBS_DEFINE_TYPED_ARR(Class, index)                                                     \
  Class::Class(const Class& arrA) : ert_RefCounter(), ebs_TmplTypedArr(arrA) { *this = arrA; } \
  Class& Class::operator=(const Class& arrA) {                                                 \
    assignElements(arrA);                                                                      \
    return *this;                                                                              \
  }                                                                                            \
  const ebs_ClassId& Class::classId() const { return cid(index); }

// The base's copy constructor leaves the array empty, so the assignment in the constructor body is
// what copies the elements. Each number is the class's place in ebs_classIdArr and has to agree
// with the one given to kindOf and to the conversion macro for the same class.
EBS_DEFINE_TYPED_ARR(ebs_AbsPhaseArr, 1)
EBS_DEFINE_TYPED_ARR(ebs_BoolArr, 2)
EBS_DEFINE_TYPED_ARR(ebs_ByteArr, 3)
EBS_DEFINE_TYPED_ARR(ebs_ComplexArr, 5)
EBS_DEFINE_TYPED_ARR(ebs_DoubleArr, 6)
EBS_DEFINE_TYPED_ARR(ebs_FloatArr, 7)
EBS_DEFINE_TYPED_ARR(ebs_FloatArrArr, 8)
EBS_DEFINE_TYPED_ARR(ebs_FloatArrArrArr, 9)
EBS_DEFINE_TYPED_ARR(ebs_IntArr, 10)
EBS_DEFINE_TYPED_ARR(ebs_ShortArr, 13)
EBS_DEFINE_TYPED_ARR(ebs_Int64Arr, 35)

#undef EBS_DEFINE_TYPED_ARR

#define EBS_DEFINE_OWN_CONVERSION(Class, index)                       \
  ebs_Object& Class::operator=(const ebs_Object& objectA) {           \
    return *this = ebs_convertible<Class>(objectA, cid(index), true); \
  }

EBS_DEFINE_OWN_CONVERSION(ebs_AbsPhaseArr, 1)
EBS_DEFINE_OWN_CONVERSION(ebs_BoolArr, 2)
EBS_DEFINE_OWN_CONVERSION(ebs_ByteArr, 3)
EBS_DEFINE_OWN_CONVERSION(ebs_ComplexArr, 5)
EBS_DEFINE_OWN_CONVERSION(ebs_FloatArr, 7)
EBS_DEFINE_OWN_CONVERSION(ebs_FloatArrArr, 8)
EBS_DEFINE_OWN_CONVERSION(ebs_FloatArrArrArr, 9)
EBS_DEFINE_OWN_CONVERSION(ebs_ShortArr, 13)

#undef EBS_DEFINE_OWN_CONVERSION

// ---------------------------------------------------------------- bool and int16

int32 ebs_BoolArr::count(bool valueA) const {
  int32 n = 0;
  for (int32 i = 0; i < sizeE; ++i) n += arrPtrE[i] == valueA;
  return n;
}

bool ebs_ShortArr::operator==(const ebs_ShortArr& arrA) const { return exactlyEqual(*this, arrA); }

int32 ebs_ShortArr::sum() const {
  if (sizeE == 0) {
    ert_warning("int32 ebs_ShortArr::sum() const: array is empty");
    return 0;
  }
  int32 sum = 0;
  for (int32 i = 0; i < sizeE; ++i) sum = ert_wrapAdd(sum, arrPtrE[i]);
  return sum;
}

// ---------------------------------------------------------------- int32

ebs_IntArr::ebs_IntArr(const ebs_Object& objectA) { *this = objectA; }

ebs_Object& ebs_IntArr::operator=(const ebs_Object& objectA) {
  // Generic, so that one lambda serves float, double and the magnitudes of the complex types.
  auto truncate = [](auto valueA) { return ert_truncSat<int32>(valueA); };
  if (auto* arr = kindOf<ebs_IntArr>(objectA, 10)) {
    *this = *arr;
  } else if (auto* arr = kindOf<ebs_Int64Arr>(objectA, 35)) {
    // Keeps the low 32 bits, unlike the floating-point branches, which go through ert_truncSat:
    // 2^32 + 5 becomes 5.
    convertElements(*arr, [](int64 vA) { return static_cast<int32>(static_cast<uint64>(vA)); });
  } else if (auto* arr = kindOf<ebs_FloatArr>(objectA, 7)) {
    convertElements(*arr, truncate);
  } else if (auto* arr = kindOf<ebs_ByteArr>(objectA, 3)) {
    convertElements(*arr, [](uint8 vA) { return static_cast<int32>(vA); });
  } else if (auto* arr = kindOf<ebs_DoubleArr>(objectA, 6)) {
    convertElements(*arr, truncate);
  } else if (auto* arr = kindOf<ebs_ComplexArr>(objectA, 5)) {
    // Only the magnitude survives; the phase is dropped, here and in the next branch.
    convertElements(*arr, [&](const ebs_Complex& vA) { return truncate(vA.abs()); });
  } else if (auto* arr = kindOf<ebs_AbsPhaseArr>(objectA, 1)) {
    convertElements(*arr, [&](const ebs_AbsPhase& vA) { return truncate(vA.absE); });
  } else {
    ebs_throwCannotConvert("ebs_IntArr", objectA, true);
  }
  return *this;
}

bool ebs_IntArr::operator==(const ebs_Object& objectA) const {
  // No conversion is tried: an array of another class is unequal even if its values match.
  const ebs_IntArr* arr = kindOf<ebs_IntArr>(objectA, 10);
  return arr != nullptr && *this == *arr;
}

bool ebs_IntArr::operator==(const ebs_IntArr& arrA) const { return exactlyEqual(*this, arrA); }

int32 ebs_IntArr::count(int32 valueA) const {
  int32 n = 0;
  for (int32 i = 0; i < sizeE; ++i) n += arrPtrE[i] == valueA;
  return n;
}

int32 ebs_IntArr::countGreater(int32 valueA) const {
  int32 n = 0;
  for (int32 i = 0; i < sizeE; ++i) n += arrPtrE[i] > valueA;
  return n;
}

int32 ebs_IntArr::countLess(int32 valueA) const {
  int32 n = 0;
  for (int32 i = 0; i < sizeE; ++i) n += arrPtrE[i] < valueA;
  return n;
}

int32 ebs_IntArr::index(int32 valueA) const {
  int32 i = 0;
  while (i < sizeE && arrPtrE[i] != valueA) ++i;
  // A missing value ends at sizeE, which contains() relies on.
  return i;
}

void ebs_IntArr::replace(int32 oldA, int32 newA) {
  for (int32 i = 0; i < sizeE; ++i) {
    if (arrPtrE[i] == oldA) arrPtrE[i] = newA;
  }
}

int32 ebs_IntArr::minIndex() const {
  return bestIndex(
      *this, [](int32 aA, int32 bA) { return aA < bA; },
      "int32 ebs_IntArr::minIndex() const: array is empty");
}

int32 ebs_IntArr::maxIndex() const {
  return bestIndex(
      *this, [](int32 aA, int32 bA) { return aA > bA; },
      "int32 ebs_IntArr::maxIndex() const: array is empty");
}

int32 ebs_IntArr::min() const {
  return bestValue(*this, true, "int32 ebs_IntArr::min() const: array is empty");
}

int32 ebs_IntArr::max() const {
  return bestValue(*this, false, "int32 ebs_IntArr::max() const: array is empty");
}

int32 ebs_IntArr::sum() const {
  int32 sum = 0;
  for (int32 i = 0; i < sizeE; ++i) sum = ert_wrapAdd(sum, arrPtrE[i]);
  return sum;
}

void ebs_IntArr::fillIndex(int32 orderA) {
  // An unknown order leaves the elements as they are.
  if (orderA != 0 && orderA != 1) return;
  for (int32 i = 0; i < sizeE; ++i) arrPtrE[i] = orderA == 0 ? i : sizeE - 1 - i;
}

void ebs_IntArr::fillRange(int32 fromA, int32 toA) {
  // Both ends are included: 5 to 2 counts 3 + 1 = 4 elements and gives 5, 4, 3, 2, and equal ends
  // give one element. The difference is taken in int64 because two int32 ends can lie further
  // apart than int32 can hold.
  const int64 count = (toA > fromA ? int64{toA} - fromA : int64{fromA} - toA) + 1;
  size(static_cast<int32>(count));
  const int32 step = toA < fromA ? -1 : 1;
  for (int32 i = 0; i < sizeE; ++i) arrPtrE[i] = ert_wrapAdd(fromA, ert_wrapMul(step, i));
}

ebs_IntArr ebs_IntArr::greaterIndexArr(int32 thresholdA) const {
  ebs_IntArr result;
  // Counting first gives the exact size, so the loop fills every slot; its test must stay the same
  // as the one in countGreater, or k would run past the end or leave slots unset.
  result.size(countGreater(thresholdA));
  int32 k = 0;
  for (int32 i = 0; i < sizeE; ++i) {
    if (arrPtrE[i] > thresholdA) result[k++] = i;
  }
  return result;
}

ebs_IntArr ebs_IntArr::lessIndexArr(int32 thresholdA) const {
  ebs_IntArr result;
  result.size(countLess(thresholdA));
  int32 k = 0;
  for (int32 i = 0; i < sizeE; ++i) {
    if (arrPtrE[i] < thresholdA) result[k++] = i;
  }
  return result;
}

ebs_IntArr ebs_IntArr::greaterEqualIndexArr(int32 thresholdA) const {
  ebs_IntArr result;
  // Whatever is not less is greater or equal, which holds without exception for integers, so no
  // third counting method is needed.
  result.size(sizeE - countLess(thresholdA));
  int32 k = 0;
  for (int32 i = 0; i < sizeE; ++i) {
    if (arrPtrE[i] >= thresholdA) result[k++] = i;
  }
  return result;
}

ebs_IntArr& ebs_IntArr::permute(const ebs_IntArr& srcA, const ebs_IntArr& indexArrA) {
  // Resizing does not promise to keep the elements, and writing in place would overwrite values
  // still to be read. Both arguments are therefore copied, and the second call works on three
  // distinct arrays.
  if (&srcA == this || &indexArrA == this) {
    const ebs_IntArr src(srcA), index(indexArrA);
    return permute(src, index);
  }
  size(indexArrA.size());
  for (int32 i = 0; i < sizeE; ++i) arrPtrE[i] = srcA[indexArrA[i]];
  return *this;
}

ebs_IntArr& ebs_IntArr::subArr(const ebs_IntArr& intArrA, int32 positionA, int32 lengthA) {
  if (positionA < 0 || lengthA < 0) {
    throw ert_Error(
        "ebs_IntArr& ebs_IntArr::subArr( const ebs_IntArr& intArrA, int32 positionA, int32 "
        "lengthA ): positionA = %i or lengthA = %i is smaller 0",
        positionA, lengthA);
  }
  // A start at or behind the end is not an error and gives an empty array; only negative arguments
  // throw.
  if (positionA >= intArrA.size()) {
    size(0);
    return *this;
  }
  // Comparing the length with what is left avoids the sum positionA + lengthA, which could
  // overflow. With 10 elements, position 7 and length 5, left is 3 and so is m.
  const int32 left = intArrA.size() - positionA;
  const int32 m = lengthA < left ? lengthA : left;
  if (&intArrA == this) {
    // The in-place path below needs a shrinking size(m) to leave the front elements alone. With
    // exactAllocE the source is copied instead, and the call repeats on two distinct arrays.
    if (exactAllocE) {
      const ebs_IntArr copy(intArrA);
      return subArr(copy, positionA, lengthA);
    }
    if (positionA == 0) {
      size(m);
      return *this;
    }
    // Front to back within the buffer: the source lies behind the target.
    for (int32 i = 0; i < m; ++i) arrPtrE[i] = arrPtrE[positionA + i];
    // Shrinks only after the move, since the elements being moved lie behind the new end.
    size(m);
    return *this;
  }
  size(m);
  for (int32 i = 0; i < m; ++i) arrPtrE[i] = intArrA[positionA + i];
  return *this;
}

void ebs_IntArr::sort() { ebs_heapSortAscend(*this); }

ebs_IntArr& ebs_IntArr::sort(const ebs_IntArr& srcA, int32 orderA) {
  *this = srcA;
  // The bounds are inclusive, so an empty array passes -1 as its last index. An order other than 0
  // or 1 leaves a plain copy of srcA.
  if (orderA == 0) ebs_heapSortAscend(*this, 0, sizeE - 1);
  if (orderA == 1) ebs_heapSortDescend(*this, 0, sizeE - 1);
  return *this;
}

ebs_IntArr ebs_IntArr::sortIndexArr(const ebs_IntArr& srcA, int32 orderA) {
  *this = srcA;
  ebs_IntArr result;
  result.size(sizeE);
  // Starts as 0 .. n-1 and is reordered along with the values: 30, 10, 20 in ascending order turns
  // this array into 10, 20, 30 and the result into 1, 2, 0.
  result.fillIndex(0);
  if (orderA == 0) ebs_heapSortAscend(*this, result, 0, sizeE - 1);
  if (orderA == 1) ebs_heapSortDescend(*this, result, 0, sizeE - 1);
  return result;
}

namespace {

// The bit-wise search over keyA(i), i in [0, sizeA).
template <class Key>
int32 bitwiseSearch(int32 valueA, int32 sizeA, Key keyA) {
  // Builds the position from its highest bit down, keeping a bit while the key there has not
  // passed the value. For keys 10, 20, 20, 30 and value 20, position 2 is kept and 3 is dropped,
  // so the answer is 2, the last equal key. Value 25 also stops at 2 but lies beyond that key,
  // which gives 3.
  if (sizeA == 0) return 0;
  const int32 last = sizeA - 1;
  // The direction is read from the end keys alone, so the keys between must already be in that
  // order. Equal ends count as ascending.
  const bool ascending = keyA(last) >= keyA(0);
  // Whether the element at posA is still on the value's side.
  auto keep = [&](int32 posA) { return ascending ? valueA >= keyA(posA) : valueA <= keyA(posA); };
  int32 p = 1;
  while (p <= last) p <<= 1;
  int32 step = p / 2;
  int32 pos = step;
  while (step != 0) {
    // The bound is tested before the key is read, because pos can pass the end when the size is no
    // power of two: with 5 keys, keeping 4 leads on to 6 and then 5, and both are dropped unread.
    if (!(pos <= last && keep(pos))) pos ^= step;
    step /= 2;
    pos |= step;
  }
  // Position 0 is reached without a test when all bits are dropped, so this comparison separates
  // "before the first key" from "after it". A value beyond the last key returns the size, which is
  // no valid index.
  const bool beyond = ascending ? valueA > keyA(pos) : valueA < keyA(pos);
  return beyond ? pos + 1 : pos;
}

}  // namespace

int32 ebs_IntArr::binarySearch(int32 valueA, const ebs_IntArr& arrA) {
  return bitwiseSearch(valueA, arrA.size(), [&](int32 iA) { return arrA[iA]; });
}

int32 ebs_IntArr::binarySearch(int32 valueA, const ebs_IntArr& arrA, const ebs_IntArr& indexArrA) {
  // The index array has to list the keys in sorted order; arrA itself may be unsorted.
  return bitwiseSearch(valueA, indexArrA.size(), [&](int32 iA) { return arrA[indexArrA[iA]]; });
}

ebs_IntArr ebs_intersection(const ebs_IntArr& firstA, const ebs_IntArr& secondA) {
  ebs_IntArr result;
  // No more elements than firstA has can match, so this size is enough and is cut to the count at
  // the end. For 3, 1, 3, 5 against 5, 3 the result is 3, 3, 5.
  result.size(firstA.size());
  ebs_IntArr sorted(secondA);
  sorted.sort();
  int32 count = 0;
  for (int32 i = 0; i < firstA.size(); ++i) {
    const int32 x = firstA[i];
    const int32 pos = ebs_IntArr::binarySearch(x, sorted);
    // The position can equal the size, for a value above all others or an empty secondA, so the
    // bound is tested before the element is read.
    if (pos < sorted.size() && sorted[pos] == x) result[count++] = x;
  }
  result.size(count);
  return result;
}

// ---------------------------------------------------------------- int64

ebs_Object& ebs_Int64Arr::operator=(const ebs_Object& objectA) {
  if (auto* arr = kindOf<ebs_Int64Arr>(objectA, 35)) {
    *this = *arr;
  } else if (auto* arr = kindOf<ebs_IntArr>(objectA, 10)) {
    convertElements(*arr, [](int32 vA) { return static_cast<int64>(vA); });
  } else {
    // Of the sources, only int64 and int32 arrays are taken; floating-point arrays end here rather
    // than losing their fractions.
    ebs_throwCannotConvert("ebs_Int64Arr", objectA, true);
  }
  return *this;
}

bool ebs_Int64Arr::operator==(const ebs_Object& objectA) const {
  const ebs_Int64Arr* arr = kindOf<ebs_Int64Arr>(objectA, 35);
  return arr != nullptr && *this == *arr;
}

bool ebs_Int64Arr::operator==(const ebs_Int64Arr& arrA) const { return exactlyEqual(*this, arrA); }

// ---------------------------------------------------------------- float

ebs_FloatArr::ebs_FloatArr(const ebs_Object& objectA) { *this = objectA; }

bool ebs_FloatArr::operator==(const ebs_FloatArr& arrA) const { return nearlyEqual(*this, arrA); }

void ebs_FloatArr::append(const ebs_FloatArr& arrA) {
  // The loop below would never catch up with a size that grows by one at each step, so the array's
  // own elements are appended from a copy.
  if (&arrA == this) {
    const ebs_FloatArr copy(arrA);
    append(copy);
    return;
  }
  for (int32 i = 0; i < arrA.size(); ++i) append(arrA[i]);
}

ebs_FloatArr& ebs_FloatArr::import(const ebs_DoubleArr& arrA) {
  // Narrows double to float, so digits beyond float precision are lost.
  convertElements(arrA, [](double vA) { return static_cast<float>(vA); });
  return *this;
}

ebs_FloatArr& ebs_FloatArr::import(const ebs_ComplexArr& arrA) {
  convertElements(arrA, [](const ebs_Complex& vA) { return vA.abs(); });
  return *this;
}

ebs_FloatArr& ebs_FloatArr::import(const ebs_AbsPhaseArr& arrA) {
  convertElements(arrA, [](const ebs_AbsPhase& vA) { return vA.absE; });
  return *this;
}

int32 ebs_FloatArr::countGreater(float valueA) const {
  int32 n = 0;
  for (int32 i = 0; i < sizeE; ++i) n += arrPtrE[i] > valueA;
  return n;
}

int32 ebs_FloatArr::maxIndex() const {
  return bestIndex(
      *this, [](float aA, float bA) { return aA > bA; },
      "int32 ebs_FloatArr::maxIndex() const: array is empty");
}

float ebs_FloatArr::min() const {
  return bestValue(*this, true, "float ebs_FloatArr::min() const: array is empty");
}

float ebs_FloatArr::max() const {
  return bestValue(*this, false, "float ebs_FloatArr::max() const: array is empty");
}

float ebs_FloatArr::sum() const {
  if (sizeE == 0) return 0;
  // Adds in double and rounds to float once at the end, which loses less than rounding after each
  // element.
  double sum = arrPtrE[0];
  for (int32 i = 1; i < sizeE; ++i) sum += arrPtrE[i];
  return static_cast<float>(sum);
}

float ebs_FloatArr::mean() const {
  if (sizeE == 0) {
    ert_warning("float ebs_FloatArr::mean() const: array is empty");
    return 0;
  }
  // The sum has already been rounded to float, and the division is done in float too.
  return sum() / static_cast<float>(sizeE);
}

ebs_FloatArr& ebs_FloatArr::sort(const ebs_FloatArr& srcA, int32 orderA) {
  *this = srcA;
  if (orderA == 0) ebs_heapSortAscend(*this, 0, sizeE - 1);
  if (orderA == 1) ebs_heapSortDescend(*this, 0, sizeE - 1);
  return *this;
}

ebs_IntArr ebs_FloatArr::sortIndexArr(const ebs_FloatArr& srcA, int32 orderA) {
  *this = srcA;
  ebs_IntArr result;
  result.size(sizeE);
  result.fillIndex(0);
  if (orderA == 0) ebs_heapSortAscend(*this, result, 0, sizeE - 1);
  if (orderA == 1) ebs_heapSortDescend(*this, result, 0, sizeE - 1);
  return result;
}

float ebs_FloatArr::percentile(float fractionA) const {
  if (sizeE == 0) {
    throw ert_Error("float ebs_FloatArr::percentile( float fractionA ) const: size %d is too small",
                    sizeE);
  }
  // The negated form also refuses a NaN fraction, for which both comparisons are false.
  if (!(fractionA >= 0 && fractionA <= 1)) {
    throw ert_RangeError(
        "float ebs_FloatArr::percentile( float fractionA ) const: fractionA ( %f ) is out of range "
        "[0, 1]",
        static_cast<double>(fractionA));
  }
  // Sorts a copy, as this method is const and must leave the caller's order alone.
  ebs_FloatArr sorted(*this);
  ebs_heapSortAscend(sorted);
  // Rounds up to a real element and does not interpolate: with 5 elements, 0.3 gives ceil(1.2) =
  // 2, the third smallest. Fraction 0 gives the minimum and 1 the maximum.
  const float rank = std::ceil(fractionA * static_cast<float>(sizeE - 1));
  // In float, sizes beyond 2^24 round n - 1 up to n for a fraction of 1:
  // the rank stays on the last element.
  const int32 index = static_cast<int32>(std::min(static_cast<double>(rank), sizeE - 1.0));
  return sorted[index];
}

// ---------------------------------------------------------------- double

ebs_Object& ebs_DoubleArr::operator=(const ebs_Object& objectA) {
  if (auto* arr = kindOf<ebs_DoubleArr>(objectA, 6)) {
    *this = *arr;
  } else if (auto* arr = kindOf<ebs_FloatArr>(objectA, 7)) {
    // Float, byte and int32 values all fit a double exactly, so these branches lose nothing. An
    // int64 array has no branch and ends in the last one.
    convertElements(*arr, [](float vA) { return static_cast<double>(vA); });
  } else if (auto* arr = kindOf<ebs_ByteArr>(objectA, 3)) {
    convertElements(*arr, [](uint8 vA) { return static_cast<double>(vA); });
  } else if (auto* arr = kindOf<ebs_IntArr>(objectA, 10)) {
    convertElements(*arr, [](int32 vA) { return static_cast<double>(vA); });
  } else if (auto* arr = kindOf<ebs_ComplexArr>(objectA, 5)) {
    convertElements(*arr, [](const ebs_Complex& vA) { return static_cast<double>(vA.abs()); });
  } else if (auto* arr = kindOf<ebs_AbsPhaseArr>(objectA, 1)) {
    convertElements(*arr, [](const ebs_AbsPhase& vA) { return static_cast<double>(vA.absE); });
  } else {
    ebs_throwCannotConvert("ebs_DoubleArr", objectA, true);
  }
  return *this;
}

bool ebs_DoubleArr::operator==(const ebs_DoubleArr& arrA) const { return nearlyEqual(*this, arrA); }

int32 ebs_DoubleArr::minIndex() const {
  return bestIndex(
      *this, [](double aA, double bA) { return aA < bA; },
      "int32 ebs_DoubleArr::minIndex() const: array is empty");
}

double ebs_DoubleArr::min() const {
  return bestValue(*this, true, "double ebs_DoubleArr::min() const: array is empty");
}

double ebs_DoubleArr::max() const {
  return bestValue(*this, false, "double ebs_DoubleArr::max() const: array is empty");
}

double ebs_DoubleArr::sum() const {
  // Warns when empty, whereas the float sum returns 0 silently.
  if (sizeE == 0) {
    ert_warning("float ebs_DoubleArr::sum() const: array is empty");
    return 0;
  }
  double sum = 0;
  for (int32 i = 0; i < sizeE; ++i) sum += arrPtrE[i];
  return sum;
}
