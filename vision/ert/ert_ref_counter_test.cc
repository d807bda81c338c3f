/*
 * Follows the reference count through the life of stack and heap objects and checks when the
 * destructor runs. The destructor of the test class raises a global counter, which each test sets
 * back to 0 before creating objects. Heap objects go through unref() before their first pointer
 * takes them, as the counting scheme requires.
 */
#include "vision/ert/ert_ref_counter.h"

#include <gtest/gtest.h>

namespace {

int destroyed = 0;

class Counted : public virtual ert_RefCounter {
 public:
  ~Counted() override { ++destroyed; }
};

class Derived : public Counted {};

TEST(ErtRefCounterTest, StackObjectsAreNeverDeletedByPointers) {
  destroyed = 0;
  Counted local;
  {
    ert_TmplPtr<Counted> ptr(&local);
    EXPECT_EQ(local.refCount(), 2);
  }
  EXPECT_EQ(local.refCount(), 1);
  EXPECT_EQ(destroyed, 0);
  Counted copy(local);  // a copy counts for itself
  EXPECT_EQ(copy.refCount(), 1);
}

TEST(ErtRefCounterTest, HeapObjectHandedToFirstPointerIsDeletedOnce) {
  destroyed = 0;
  Derived* object = new Derived;
  // Takes the count from 1 to 0; without this the first pointer would raise it to 2 and its
  // release would never delete the object.
  object->unref();
  ert_TmplPtr<Counted> first(object);
  EXPECT_EQ(object->refCount(), 1);
  {
    ert_TmplPtr<Counted> second(first);
    ert_TmplPtr<Counted> third;
    third = second;
    EXPECT_EQ(object->refCount(), 3);
    second.release();
    EXPECT_EQ(second.get(), nullptr);
    EXPECT_EQ(object->refCount(), 2);
  }
  // second was already empty at the end of the block, so only third lowered the count, from 2 to
  // 1.
  EXPECT_EQ(destroyed, 0);
  first.release();
  EXPECT_EQ(destroyed, 1);
  first.release();  // nothing held: nothing happens
  EXPECT_EQ(destroyed, 1);
}

TEST(ErtRefCounterTest, AssigningTheHeldObjectChangesNoCount) {
  destroyed = 0;
  Counted* object = new Counted;
  object->unref();
  ert_TmplPtr<Counted> ptr(object);
  ptr = object;
  // Self-assignment, through a second name so that no compiler warns.
  const ert_TmplPtr<Counted>& self = ptr;
  ptr = self;
  EXPECT_EQ(object->refCount(), 1);
  // Reassigning through a second path keeps the new object alive.
  Counted* next = new Counted;
  next->unref();
  ert_TmplPtr<Counted> keeper(next);
  // ptr held the last count on the old object, which is deleted here; next is now held twice,
  // until keeper lets go.
  ptr = keeper.get();
  keeper = nullptr;
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(next->refCount(), 1);
  EXPECT_TRUE(static_cast<bool>(ptr));
}

}  // namespace
