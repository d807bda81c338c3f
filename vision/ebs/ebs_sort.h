#ifndef VISION_EBS_EBS_SORT_H_
#define VISION_EBS_EBS_SORT_H_

// In-place heap sorts of a range of an array, optionally moving an index
// array along. Heap sort is not stable; the order in which equal keys come
// out follows from the sift rule below (the right child is taken only when
// strictly greater, a child moves up only when strictly greater than the
// value sifted), and stored rankings depend on it.

#include <type_traits>

#include "vision/ert/ert_error.h"
#include "vision/ert/ert_tmpl_arr.h"

namespace ebs_sortDetail {

// No index array.
struct NoIndex {};

template <class I>
inline void moveIndex(I* idxA, int32 toA, int32 fromA) {
  idxA[toA] = idxA[fromA];
}
template <>
inline void moveIndex<NoIndex>(NoIndex*, int32, int32) {}

// Sifts xA (index xIndexA) down from kA within the first mA elements;
// afterA(a, b) says that a belongs after b.
template <class T, class I, class After>
void siftDown(T* aA, I* idxA, int32 kA, int32 mA, const T& xA, const I& xIndexA, After afterA) {
  int32 j = 2 * kA + 1;
  while (j < mA) {
    if (j + 1 < mA && afterA(aA[j + 1], aA[j])) ++j;
    if (!afterA(aA[j], xA)) break;
    aA[kA] = aA[j];
    moveIndex(idxA, kA, j);
    kA = j;
    j = 2 * j + 1;
  }
  aA[kA] = xA;
  if constexpr (!std::is_same<I, NoIndex>::value) idxA[kA] = xIndexA;
}

template <class T, class I, class After>
void heapSort(T* aA, I* idxA, int32 nA, After afterA) {
  auto indexAt = [&](int32 kA) {
    if constexpr (std::is_same<I, NoIndex>::value) {
      return NoIndex();
    } else {
      return idxA[kA];
    }
  };
  for (int32 k = (nA - 1) / 2; k >= 0; --k) {
    const T x = aA[k];
    siftDown(aA, idxA, k, nA, x, indexAt(k), afterA);
  }
  for (int32 last = nA - 1; last >= 1; --last) {
    const T x = aA[last];
    const I xIndex = indexAt(last);
    aA[last] = aA[0];
    moveIndex(idxA, last, 0);
    siftDown(aA, idxA, 0, last, x, xIndex, afterA);
  }
}

template <class T>
bool rangeValid(const ert_TmplArr<T>& arrA, int32 index1A, int32 index2A) {
  return index1A >= 0 && index2A >= 0 && index1A < arrA.size() && index2A < arrA.size();
}

inline auto greater = [](const auto& aA, const auto& bA) { return aA > bA; };
inline auto less = [](const auto& aA, const auto& bA) { return aA < bA; };

}  // namespace ebs_sortDetail

template <class Type>
void ebs_heapSortAscend(ert_TmplArr<Type>& arrA, int32 index1A, int32 index2A) {
  if (index1A >= index2A) return;
  if (!ebs_sortDetail::rangeValid(arrA, index1A, index2A)) {
    throw ert_RangeError(
        "void ebs_heapSortAscend( ert_TmplArr<Type>& arrA, int32 index1A, int32 index2A ): index "
        "invalid or out of range");
  }
  ebs_sortDetail::heapSort(arrA.arrPtrE + index1A, static_cast<ebs_sortDetail::NoIndex*>(nullptr),
                           index2A - index1A + 1, ebs_sortDetail::greater);
}

template <class Type>
void ebs_heapSortDescend(ert_TmplArr<Type>& arrA, int32 index1A, int32 index2A) {
  if (index1A >= index2A) return;
  if (!ebs_sortDetail::rangeValid(arrA, index1A, index2A)) {
    throw ert_RangeError(
        "void ebs_heapSortDescend( ert_TmplArr<Type>& arrA, int32 index1A, int32 index2A ): index "
        "invalid or out of range");
  }
  ebs_sortDetail::heapSort(arrA.arrPtrE + index1A, static_cast<ebs_sortDetail::NoIndex*>(nullptr),
                           index2A - index1A + 1, ebs_sortDetail::less);
}

template <class Type, class IndexType>
void ebs_heapSortAscend(ert_TmplArr<Type>& arrA, ert_TmplArr<IndexType>& indexArrA, int32 index1A,
                        int32 index2A) {
  if (index1A >= index2A) return;
  if (!ebs_sortDetail::rangeValid(arrA, index1A, index2A)) {
    throw ert_RangeError(
        "void ebs_heapSortAscend( ert_TmplArr<Type>& arrA, ert_TmplArr<IndexType>& indexArrA, "
        "int32 index1A, int32 index2A ): index invalid or out of range");
  }
  if (arrA.size() != indexArrA.size()) {
    throw ert_RangeError(
        "void ebs_heapSortAscend( ert_TmplArr<Type>& arrA, ert_TmplArr<IndexType>& indexArrA, "
        "int32 index1A, int32 index2A ): arrA and indexArrA are different size");
  }
  ebs_sortDetail::heapSort(arrA.arrPtrE + index1A, indexArrA.arrPtrE + index1A,
                           index2A - index1A + 1, ebs_sortDetail::greater);
}

template <class Type, class IndexType>
void ebs_heapSortDescend(ert_TmplArr<Type>& arrA, ert_TmplArr<IndexType>& indexArrA, int32 index1A,
                         int32 index2A) {
  if (index1A >= index2A) return;
  if (!ebs_sortDetail::rangeValid(arrA, index1A, index2A)) {
    throw ert_RangeError(
        "void ebs_heapSortDescend( ert_TmplArr<Type>& arrA, ert_TmplArr<IndexType>& indexArrA, "
        "int32 index1A, int32 index2A ): index invalid or out of range");
  }
  if (arrA.size() != indexArrA.size()) {
    throw ert_RangeError(
        "void ebs_heapSortDescend( ert_TmplArr<Type>& arrA, ert_TmplArr<IndexType>& indexArrA, "
        "int32 index1A, int32 index2A ): arrA and indexArrA are different size");
  }
  ebs_sortDetail::heapSort(arrA.arrPtrE + index1A, indexArrA.arrPtrE + index1A,
                           index2A - index1A + 1, ebs_sortDetail::less);
}

template <class Type>
void ebs_heapSortAscend(ert_TmplArr<Type>& arrA) {
  ebs_heapSortAscend(arrA, 0, arrA.size() - 1);
}

#endif  // VISION_EBS_EBS_SORT_H_
