#ifndef VISION_ERT_ERT_TMPL_ARR_H_
#define VISION_ERT_ERT_TMPL_ARR_H_

// The growable array under every list of values and every buffer of the
// vision library. Shrinking keeps the buffer (unless exactAllocE is set), so
// elements beyond the size keep their values and come back when the array
// grows again within the buffer. Plain elements are left uninitialised in a
// new buffer; elements with constructors are default-constructed.

#include <cstring>
#include <new>
#include <type_traits>

#include "vision/ert/ert_error.h"
#include "vision/ert/ert_types.h"

template <class T>
class ert_TmplArr {
 public:
  ert_TmplArr() = default;
  ert_TmplArr(const ert_TmplArr&) = delete;
  ert_TmplArr& operator=(const ert_TmplArr&) = delete;
  virtual ~ert_TmplArr() { free(); }

  int32 size() const { return sizeE; }

  // Sets the number of elements; keepA keeps the first min(old, new) of them
  // when the buffer is replaced.
  void size(int32 sizeA, bool keepA = false) {
    if (sizeA == allocatedSizeE || (sizeA < allocatedSizeE && !exactAllocE)) {
      sizeE = sizeA > 0 ? sizeA : 0;
      return;
    }
    if (!keepA) {
      free();
      arrPtrE = allocate(sizeA);
    } else {
      T* buffer = allocate(sizeA);
      int32 kept = sizeE < sizeA ? sizeE : sizeA;
      copyElements(buffer, arrPtrE, kept);
      free();
      arrPtrE = buffer;
    }
    sizeE = allocatedSizeE = sizeA > 0 ? sizeA : 0;
    ownsMemoryE = true;
  }

  // Appends a copy of valueA, which may be an element of this array. A full
  // buffer doubles (to 1 when empty), exactAllocE being cleared first.
  void appendDoubling(const T& valueA) {
    const T value = valueA;
    const int32 n = sizeE;
    if (allocatedSizeE == n) {
      exactAllocE = false;
      size(n > 0 ? 2 * n : 1, true);
    }
    size(n + 1, true);
    arrPtrE[n] = value;
  }

  // Appends the elements of arrA, a buffer too small growing to just the new
  // size. They are read from the front, so an array appended to itself
  // doubles.
  void appendAll(const ert_TmplArr& arrA) {
    const int32 n = sizeE;
    const int32 m = arrA.sizeE;
    size(n + m, true);
    for (int32 i = 0; i < m; ++i) arrPtrE[n + i] = arrA.arrPtrE[i];
  }

  // Releases an owned buffer; a buffer the array only refers to is left alone.
  void free() {
    if (ownsMemoryE) delete[] arrPtrE;
    arrPtrE = nullptr;
    sizeE = 0;
    allocatedSizeE = 0;
    ownsMemoryE = false;
  }

  T& operator[](int32 indexA) { return arrPtrE[indexA]; }
  const T& operator[](int32 indexA) const { return arrPtrE[indexA]; }

  T* arrPtrE = nullptr;
  int32 sizeE = 0;
  int32 allocatedSizeE = 0;
  bool exactAllocE = false;
  bool ownsMemoryE = false;

 private:
  static T* allocate(int32 sizeA) {
    if (sizeA <= 0) return nullptr;
    T* buffer = new (std::nothrow) T[sizeA];
    if (buffer == nullptr) {
      throw ert_Error("%s:\nFailed to allocate %i units of %i bytes\n",
                      "void ert_TmplArr<Type>::size( int32 sizeA )", sizeA,
                      static_cast<int32>(sizeof(T)));
    }
    return buffer;
  }

  static void copyElements(T* toA, const T* fromA, int32 countA) {
    if (countA <= 0 || toA == nullptr || fromA == nullptr) return;
    if (std::is_trivially_copyable<T>::value) {
      memcpy(static_cast<void*>(toA), static_cast<const void*>(fromA), sizeof(T) * countA);
    } else {
      for (int32 i = 0; i < countA; ++i) toA[i] = fromA[i];
    }
  }
};

#endif  // VISION_ERT_ERT_TMPL_ARR_H_
