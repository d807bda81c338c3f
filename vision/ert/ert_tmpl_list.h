#ifndef VISION_ERT_ERT_TMPL_LIST_H_
#define VISION_ERT_ERT_TMPL_LIST_H_

// A doubly linked ring of elements with a cursor that remembers the last
// position visited, so walking by increasing or decreasing position costs one
// step per element. The list owns its elements.

#include "vision/ert/ert_error.h"
#include "vision/ert/ert_types.h"

template <class T>
class ert_TmplListElement {
 public:
  ert_TmplListElement() : value(), prev(this), next(this) {}
  explicit ert_TmplListElement(const T& valueA) : value(valueA), prev(this), next(this) {}
  ert_TmplListElement(const ert_TmplListElement&) = delete;
  ert_TmplListElement& operator=(const ert_TmplListElement&) = delete;

  bool isLinked() const { return next != this; }

  // Links listElementA, which must belong to no list, in front of this element.
  void linkFront(ert_TmplListElement& listElementA) {
    if (listElementA.isLinked()) {
      throw ert_Error(
          "void ert_TmplListElement<Type>::linkFront( ert_TmplListElement<Type>& listElementA ): "
          "listElementA is already part of a list");
    }
    listElementA.prev = prev;
    prev->next = &listElementA;
    listElementA.next = this;
    prev = &listElementA;
  }

  // Joins the neighbours and leaves this element on its own.
  void unlink() {
    prev->next = next;
    next->prev = prev;
    prev = next = this;
  }

  T value;
  ert_TmplListElement* prev;
  ert_TmplListElement* next;
};

template <class T>
class ert_TmplList {
 public:
  ert_TmplList() = default;
  ert_TmplList(const ert_TmplList&) = delete;
  ert_TmplList& operator=(const ert_TmplList&) = delete;
  ~ert_TmplList() { clear(); }

  int32 size() const { return sizeE; }

  // Appends default elements or removes the last ones until the count is sizeA.
  void size(int32 sizeA) {
    while (sizeE < sizeA) append();
    while (sizeE > sizeA && sizeE > 0) remove(sizeE - 1);
  }

  // Moves the cursor to indexA; positions are not range-checked.
  void goTo(int32 indexA) {
    while (currentIndex < indexA) {
      current = current->next;
      ++currentIndex;
    }
    while (currentIndex > indexA) {
      current = current->prev;
      --currentIndex;
    }
  }

  T& operator[](int32 indexA) {
    goTo(indexA);
    return current->value;
  }

  // Inserts before the element at indexA (at the end when indexA is the
  // count); the cursor stands on the new element.
  T& insert(int32 indexA) { return link(indexA, new ert_TmplListElement<T>()); }
  T& insert(int32 indexA, const T& valueA) {
    return link(indexA, new ert_TmplListElement<T>(valueA));
  }
  T& append() { return insert(sizeE); }

  // Removes the element at indexA; positions outside the list are ignored.
  void remove(int32 indexA) {
    if (indexA < 0 || indexA >= sizeE) return;
    goTo(indexA);
    current = current->next;
    ert_TmplListElement<T>* removed = current->prev;
    removed->unlink();
    delete removed;
    --sizeE;
    if (indexA == 0) first = current;
    if (currentIndex == sizeE) currentIndex = 0;
    if (sizeE == 0) {
      first = current = nullptr;
      currentIndex = 0;
    }
  }

  void clear() {
    while (sizeE > 0) remove(0);
  }

  ert_TmplListElement<T>* first = nullptr;
  ert_TmplListElement<T>* current = nullptr;
  int32 currentIndex = 0;
  int32 sizeE = 0;

 private:
  T& link(int32 indexA, ert_TmplListElement<T>* elementA) {
    if (sizeE == 0) {
      first = current = elementA;
      currentIndex = 0;
    } else {
      goTo(indexA);
      current->linkFront(*elementA);
      current = elementA;
      if (indexA == 0) first = elementA;
    }
    ++sizeE;
    return elementA->value;
  }
};

#endif  // VISION_ERT_ERT_TMPL_LIST_H_
