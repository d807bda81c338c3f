#include "vision/ebs/ebs_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vision/ebs/ebs_library.h"

namespace {

TEST(EbsStringTest, FormattingKeepsEveryCharacter) {
  std::string long5000(5000, 'q');
  ebs_String s = ebs_format("%s|%i", long5000.c_str(), 42);
  EXPECT_EQ(std::string(s.cStr()), long5000 + "|42");
  EXPECT_EQ(s.length(), 5003);
  ebs_String t("old");
  t.format("%05.1f %s", 2.25, "x");
  EXPECT_TRUE(t == "002.2 x");
  EXPECT_FALSE(t == "002.2");
}

TEST(EbsStringTest, ClassRecords) {
  ebs_init();
  EXPECT_EQ(ebs_String().classId().number, 14u);
  EXPECT_STREQ(ebs_String().classId().name, "ebs_String");
  EXPECT_EQ(ebs_String().classId().basePtr, nullptr);
}

TEST(EbsStringPtrTest, DefaultPointerHoldsItsOwnEmptyString) {
  ebs_StringPtr a;
  ebs_StringPtr b;
  ASSERT_TRUE(static_cast<bool>(a));
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(a->refCount(), 1);
  EXPECT_EQ(a->length(), 0);
  ebs_StringPtr c(a);
  EXPECT_EQ(a->refCount(), 2);
}

TEST(EbsStringPtrTest, ArrayResizeCreatesStringsAndMovesKeptOnes) {
  ebs_StringPtrArr arr;
  arr.size(2);
  EXPECT_NE(arr[0].get(), arr[1].get());
  *arr[0] = "zero";
  ebs_String* kept = arr[0].get();
  arr.size(10, true);
  EXPECT_EQ(arr[0].get(), kept);
  EXPECT_EQ(kept->refCount(), 1);
  EXPECT_STREQ(*arr[0], "zero");
  EXPECT_EQ(arr[9]->length(), 0);
}

ebs_StringPtrArr& arrayOf(ebs_StringPtrArr& arrA, const std::vector<const char*>& textsA) {
  arrA.size(static_cast<int32>(textsA.size()));
  for (size_t i = 0; i < textsA.size(); ++i) *arrA[static_cast<int32>(i)] = textsA[i];
  return arrA;
}

TEST(EbsStringTest, BinarySearchPositions) {
  struct Case {
    std::vector<const char*> texts;
    const char* search;
    int32 position;
  } cases[] = {
      {{}, "a", 0},
      {{"m"}, "a", 0},
      {{"m"}, "m", 0},
      {{"m"}, "z", 1},
      {{"b", "d", "f"}, "a", 0},
      {{"b", "d", "f"}, "b", 0},
      {{"b", "d", "f"}, "c", 1},
      {{"b", "d", "f"}, "f", 2},
      {{"b", "d", "f"}, "g", 3},
      {{"a", "ab", "b"}, "ab", 1},  // a prefix sorts first
      {{"a", "b", "b", "c"}, "b", 2},
      {{"a", "b", "c", "d", "e"}, "d", 3},
      {{"f", "d", "b"}, "g", 0},  // descending
      {{"f", "d", "b"}, "d", 1},
      {{"f", "d", "b"}, "c", 2},
      {{"f", "d", "b"}, "a", 3},
      {{"a", "\xff"}, "b", 1},  // bytes compare unsigned
  };
  for (const Case& c : cases) {
    ebs_StringPtrArr arr;
    EXPECT_EQ(ebs_binarySearch(c.search, arrayOf(arr, c.texts)), c.position) << c.search;
  }
}

}  // namespace
