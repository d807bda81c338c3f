/*
 * Checks the order of elements in the ring together with the cursor, which insertion, removal and
 * indexing all move. Tests look at first, current and currentIndex directly, because a cursor
 * whose index and element disagree would show up only in a later access. The last test works on
 * bare elements without a list.
 */
#include "vision/ert/ert_tmpl_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Takes a non-const list because operator[] moves the cursor; afterwards it stands on the last
// element read.
std::vector<std::string> contents(ert_TmplList<std::string>& listA) {
  std::vector<std::string> values;
  for (int32 i = 0; i < listA.size(); ++i) values.push_back(listA[i]);
  return values;
}

TEST(ErtTmplListTest, InsertionOrderAndCursor) {
  ert_TmplList<std::string> list;
  list.insert(0, "first");
  list.insert(1, "second");
  list.insert(1, "third");
  EXPECT_EQ(list.currentIndex, 1);
  EXPECT_EQ(list.current->value, "third");
  EXPECT_EQ(contents(list), (std::vector<std::string>{"first", "third", "second"}));
  list.insert(0) = "zero";
  EXPECT_EQ(list.first->value, "zero");
  // Appending walks to position 4, one past the last, which in the ring is the first element
  // again; linking in front of it puts the new element at the end.
  list.append() = "end";
  EXPECT_EQ(contents(list), (std::vector<std::string>{"zero", "first", "third", "second", "end"}));
  // The ring: the last element's next is the first.
  EXPECT_EQ(list.first->prev->value, "end");
  EXPECT_EQ(list.first->prev->next, list.first);
}

TEST(ErtTmplListTest, Removal) {
  ert_TmplList<std::string> list;
  for (const char* v : {"a", "b", "c"}) list.append() = v;
  // -1 and 3 lie just outside the valid positions 0 to 2.
  list.remove(-1);
  list.remove(3);
  EXPECT_EQ(list.size(), 3);

  // The cursor steps on to the removed element's successor, here the first one; its index 2 equals
  // the new count and so becomes 0.
  list.remove(2);
  EXPECT_EQ(list.current, list.first);
  EXPECT_EQ(list.currentIndex, 0);
  list.remove(0);
  EXPECT_EQ(list.first->value, "b");
  list.remove(0);
  EXPECT_EQ(list.first, nullptr);
  EXPECT_EQ(list.current, nullptr);
  EXPECT_EQ(list.currentIndex, 0);
  EXPECT_EQ(list.size(), 0);
}

TEST(ErtTmplListTest, SizeAppendsOrRemovesAtTheEnd) {
  ert_TmplList<std::string> list;
  for (const char* v : {"a", "b", "c", "d", "e"}) list.append() = v;
  list.size(3);
  EXPECT_EQ(contents(list), (std::vector<std::string>{"a", "b", "c"}));
  list.size(5);
  EXPECT_EQ(contents(list), (std::vector<std::string>{"a", "b", "c", "", ""}));
  list.clear();
  EXPECT_EQ(list.size(), 0);
}

TEST(ErtTmplListTest, LinkingAnElementTwiceThrows) {
  ert_TmplListElement<int32> a, b, c;
  a.linkFront(b);
  try {
    // b is already linked to a. The check comes before any pointer is changed, so c stays on its
    // own.
    c.linkFront(b);
    FAIL();
  } catch (const ert_Error& error) {
    EXPECT_STREQ(error.text,
                 "ert_Error void ert_TmplListElement<Type>::linkFront( "
                 "ert_TmplListElement<Type>& listElementA ): listElementA is already part of a "
                 "list");
  }
  b.unlink();
}

}  // namespace
