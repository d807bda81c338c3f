#ifndef VISION_EBS_EBS_COLLECTIONS_H_
#define VISION_EBS_EBS_COLLECTIONS_H_

// Containers of vision objects of any class, themselves vision objects:
// an array, a list with a cursor, a set under unique ascending int32 ids, a
// stack of reusable slots and a list of file references. Elements are
// ebs_ObjectRef values, so copies are deep unless an operation says that it
// shares.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ert/ert_tmpl_arr.h"
#include "vision/ert/ert_tmpl_list.h"

// The element access shared by the collections.
class ebs_ObjectCollection : public ebs_Object {
 public:
  ebs_ObjectCollection() = default;
  ebs_ObjectCollection(const ebs_ObjectCollection& collectionA)
      : ert_RefCounter(), ebs_Object(collectionA) {}

  using ebs_Object::operator=;
  virtual ebs_ObjectCollection& operator=(const ebs_ObjectCollection& collectionA) {
    ebs_Object::operator=(static_cast<const ebs_Object&>(collectionA));
    return *this;
  }
  virtual ebs_ClassId elementClassId(int32 indexA) const { return elementObject(indexA).classId(); }
  virtual const ebs_Object& elementObject(int32 indexA) const = 0;
  // A pointer sharing the element's object.
  virtual ebs_ObjectPtr elementPtr(int32 indexA) const {
    return ebs_ObjectPtr(const_cast<ebs_Object*>(&elementObject(indexA)));
  }
  // The position of the (nA + 1)-th element kind of classIdA, or size().
  virtual int32 index(const ebs_ClassId& classIdA, int32 nA) const;
  virtual int32 index(const ebs_Object& objectA) const;
  virtual int32 size() const = 0;
  virtual int32 count(const ebs_ClassId& classIdA) const;
  virtual void setElement(int32 indexA, const ebs_Object& objectA) = 0;
  virtual ebs_Object& elementObject(int32 indexA) = 0;
  // Releases what can be reloaded; nested collections when recursiveA.
  virtual void unloadElement(int32 indexA, bool recursiveA);

  void unload(bool recursiveA);

 protected:
  // Whether element indexA holds an object (the class queries skip empty ones).
  virtual bool holds(int32 indexA) const = 0;
  // The object at a position, which the class queries and unloading walk; the
  // same as elementObject where the element slots take positions.
  virtual ebs_Object& objectAt(int32 positionA) const {
    return const_cast<ebs_Object&>(elementObject(positionA));
  }
};

class ebs_ObjectList;

class ebs_ObjectArr : public ebs_ObjectCollection, public ert_TmplArr<ebs_ObjectRef> {
 public:
  ebs_ObjectArr() = default;
  ebs_ObjectArr(const ebs_ObjectArr& arrA);
  ebs_ObjectArr(const ebs_ObjectCollection& collectionA, int32 copyTypeA);
  ebs_ObjectArr& operator=(const ebs_ObjectArr& arrA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  ebs_ObjectCollection& operator=(const ebs_ObjectCollection& collectionA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  ebs_Object& copy(const ebs_Object& objectA) override;
  void collectivate() override;
  void free() override { ert_TmplArr<ebs_ObjectRef>::free(); }

  // The element access throws for an empty element.
  const ebs_Object& elementObject(int32 indexA) const override;
  ebs_Object& elementObject(int32 indexA) override;
  ebs_ObjectPtr elementPtr(int32 indexA) const override { return arrPtrE[indexA].objectPtr; }
  int32 size() const override { return sizeE; }
  void size(int32 sizeA, bool keepA = false) { ert_TmplArr<ebs_ObjectRef>::size(sizeA, keepA); }
  void setElement(int32 indexA, const ebs_Object& objectA) override;

  // Every element gets a new object of classIdA.
  ebs_ObjectArr& create(const ebs_ClassId& classIdA);
  // Appends an element, doubling the capacity by sharing; an element inside
  // the capacity keeps the object it held before.
  ebs_ObjectRef& push();
  // Copy type 0 copies deeply, 1 shares, others only resize.
  ebs_ObjectArr& assign(const ebs_ObjectCollection& collectionA, int32 copyTypeA);
  ebs_ObjectArr& assign(const ebs_ObjectCollection& collectionA, const ebs_IntArr& indexArrA,
                        int32 copyTypeA);

 protected:
  bool holds(int32 indexA) const override { return static_cast<bool>(arrPtrE[indexA].objectPtr); }
};

class ebs_ObjectList : public ebs_ObjectCollection, public ert_TmplList<ebs_ObjectRef> {
 public:
  ebs_ObjectList() = default;
  ebs_ObjectList(const ebs_ObjectList& listA);
  ~ebs_ObjectList() override = default;
  ebs_ObjectList& operator=(const ebs_ObjectList& listA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  ebs_ObjectCollection& operator=(const ebs_ObjectCollection& collectionA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  ebs_Object& copy(const ebs_Object& objectA) override;
  void collectivate() override;
  void free() override { clear(); }

  const ebs_Object& elementObject(int32 indexA) const override;
  ebs_Object& elementObject(int32 indexA) override;
  int32 index(const ebs_Object& objectA) const override;
  using ebs_ObjectCollection::index;
  int32 size() const override { return sizeE; }
  void size(int32 sizeA) { ert_TmplList<ebs_ObjectRef>::size(sizeA); }
  void setElement(int32 indexA, const ebs_Object& objectA) override;
  ebs_ObjectPtr elementPtr(int32 indexA) const override { return at(indexA).objectPtr; }
  virtual ebs_ObjectPtr objectPtr(int32 indexA) const { return at(indexA).objectPtr; }

  ebs_ObjectList& assign(const ebs_ObjectCollection& collectionA, int32 copyTypeA);

 protected:
  bool holds(int32 indexA) const override { return static_cast<bool>(at(indexA).objectPtr); }
  // The cursor moves on const lists too.
  ebs_ObjectRef& at(int32 indexA) const {
    return const_cast<ebs_ObjectList*>(this)->operator[](indexA);
  }
  void readElements(esm_InStream& inA);
};

// Elements under unique ids, kept in ascending id order. The element
// access of the collection interface takes ids; the class queries take
// positions.
class ebs_ObjectSet : public ebs_ObjectCollection, public ert_TmplList<ebs_ObjectRef> {
 public:
  ebs_ObjectSet() = default;
  ebs_ObjectSet(const ebs_ObjectSet& setA);
  // Shares the element objects of setA.
  ebs_ObjectSet& operator=(const ebs_ObjectSet& setA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  ebs_ObjectCollection& operator=(const ebs_ObjectCollection& collectionA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  ebs_Object& copy(const ebs_Object& objectA) override;
  void collectivate() override;
  void free() override;

  const ebs_Object& elementObject(int32 idA) const override;
  ebs_Object& elementObject(int32 idA) override;
  int32 size() const override { return sizeE; }
  void setElement(int32 idA, const ebs_Object& objectA) override;

  bool contains(int32 idA) const { return findIndex(idA) < sizeE; }
  // The position of idA, or size() when it is not contained.
  int32 findIndex(int32 idA) const;
  ebs_ObjectRef& objectRef(int32 idA);
  const ebs_ObjectRef& objectRef(int32 idA) const;
  // Inserts idA into the ids only; throws when it is in use.
  int32 addId(int32 idA);
  ebs_ObjectRef& add(int32 idA);
  ebs_ObjectRef& set(int32 idA);
  ebs_Object& set(int32 idA, const ebs_Object& objectA);
  ebs_Object& object(int32 idA, const ebs_ClassId& classIdA);
  void remove(int32 idA);

  ebs_IntArr idArrE;

 protected:
  bool holds(int32 indexA) const override { return static_cast<bool>(at(indexA).objectPtr); }
  // The element slots take ids, the class queries and unloading positions.
  ebs_Object& objectAt(int32 positionA) const override { return *at(positionA).objectPtr; }
  ebs_ObjectRef& at(int32 indexA) const {
    return const_cast<ebs_ObjectSet*>(this)->operator[](indexA);
  }
  // Where idA is or would be inserted.
  int32 searchPosition(int32 idA) const;
  void insertId(int32 positionA, int32 idA);
};

// A counted pointer to an object set; several holders may share one set.
class ebs_ObjectSetPtr : public ert_TmplPtr<ebs_ObjectSet> {
 public:
  ebs_ObjectSetPtr() = default;
  ebs_ObjectSetPtr(ebs_ObjectSet* setA) : ert_TmplPtr<ebs_ObjectSet>(setA) {}
  ebs_ObjectSetPtr(const ebs_ObjectSetPtr& ptrA) = default;
  ebs_ObjectSetPtr& operator=(const ebs_ObjectSetPtr& ptrA) = default;
  using ert_TmplPtr<ebs_ObjectSet>::operator=;
};

// A stack of slots whose objects stay for reuse after pop.
class ebs_ObjectStack : public ebs_Object {
 public:
  ebs_ObjectStack() = default;
  ebs_ObjectStack(const ebs_ObjectStack& stackA);
  // A stack still holding slots is reported through the warning output.
  ~ebs_ObjectStack() override;
  ebs_ObjectStack& operator=(const ebs_ObjectStack& stackA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override { arrE.collectivate(); }
  void free() override;

  ebs_ObjectRef& push();
  // The next slot, holding an object kind of classIdA (reused when one of
  // the look-ahead slots above holds one).
  ebs_Object& push(const ebs_ClassId& classIdA);
  ebs_ObjectRef& pop();
  void pop(int32 sizeA);
  int32 size() const { return sizeE; }

  ebs_ObjectArr arrE;
  int32 sizeE = 0;
  int32 lookAheadStepsE = 8;
};

// A list of file references; elements load on access.
class ebs_ObjectFList : public ebs_ObjectCollection, public ert_TmplList<ebs_ObjectFRef> {
 public:
  ebs_ObjectFList() = default;
  ebs_ObjectFList(const ebs_ObjectFList& listA);
  explicit ebs_ObjectFList(const ebs_Object& objectA) { *this = objectA; }
  ebs_ObjectFList& operator=(const ebs_ObjectFList& listA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  ebs_ObjectCollection& operator=(const ebs_ObjectCollection& collectionA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  ebs_Object& copy(const ebs_Object& objectA) override;
  void collectivate() override;
  void free() override { clear(); }

  // Loads the element; throws when it holds no object (an empty file).
  const ebs_Object& elementObject(int32 indexA) const override;
  ebs_Object& elementObject(int32 indexA) override;
  ebs_ObjectPtr elementPtr(int32 indexA) const override;
  int32 size() const override { return sizeE; }
  void setElement(int32 indexA, const ebs_Object& objectA) override;
  void unloadElement(int32 indexA, bool recursiveA) override;

  ebs_ObjectFRef& append() { return ert_TmplList<ebs_ObjectFRef>::append(); }

 protected:
  bool holds(int32 indexA) const override { return at(indexA).ptrE.get() != nullptr; }
  ebs_ObjectFRef& at(int32 indexA) const {
    return const_cast<ebs_ObjectFList*>(this)->operator[](indexA);
  }
};

#endif  // VISION_EBS_EBS_COLLECTIONS_H_
