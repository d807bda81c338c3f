#ifndef VISION_ERT_ERT_REF_COUNTER_H_
#define VISION_ERT_ERT_REF_COUNTER_H_

// Intrusive reference counting. Every counted object starts with count 1, so
// an object on the stack or inside another object is never deleted through a
// pointer: pointing at it raises the count to 2, releasing lowers it to 1. A
// new heap object is handed to its first pointer by unref() (count 0) and
// then assignment (count 1); that pointer then deletes it when released.
// Counts are plain integers: an object and its pointers belong to one thread.

#include "vision/ert/ert_types.h"

class ert_RefCounter {
 public:
  constexpr ert_RefCounter() = default;
  // A copy is a new object with a count of its own.
  constexpr ert_RefCounter(const ert_RefCounter&) {}
  ert_RefCounter& operator=(const ert_RefCounter&) { return *this; }
  virtual ~ert_RefCounter() = default;

  void ref() { ++refCountE; }
  // Lowers the count without any test and without deleting.
  void unref() { --refCountE; }
  int32 refCount() const { return refCountE; }

 private:
  int32 refCountE = 1;
};

// Counted pointer to a T that derives from ert_RefCounter.
template <class T>
class ert_TmplPtr {
 public:
  constexpr ert_TmplPtr() = default;
  ert_TmplPtr(T* objectA) { *this = objectA; }
  ert_TmplPtr(const ert_TmplPtr& ptrA) { *this = ptrA.object; }
  virtual ~ert_TmplPtr() { release(); }

  ert_TmplPtr& operator=(T* objectA) {
    if (objectA == object) return *this;
    // Raise first: objectA stays alive when it is reached through the object
    // released below.
    if (objectA != nullptr) counter(objectA)->ref();
    release();
    object = objectA;
    return *this;
  }
  ert_TmplPtr& operator=(const ert_TmplPtr& ptrA) { return *this = ptrA.object; }

  void release() {
    if (object == nullptr) return;
    T* held = object;
    object = nullptr;
    counter(held)->unref();
    if (counter(held)->refCount() == 0) delete held;
  }

  T* get() const { return object; }
  T* operator->() const { return object; }
  T& operator*() const { return *object; }
  explicit operator bool() const { return object != nullptr; }

  T* object = nullptr;

 private:
  static ert_RefCounter* counter(T* objectA) { return objectA; }
};

#endif  // VISION_ERT_ERT_REF_COUNTER_H_
