/*
 * Checks when the array keeps its buffer, when it replaces it and who releases it. The tests read
 * the public fields directly, since the buffer address, the allocated size and the ownership flag
 * show what size() did where the element count alone would not. Plain integers, strings and a very
 * large element type cover the different ways of copying and allocating.
 */
#include "vision/ert/ert_tmpl_arr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ErtTmplArrTest, ShrinkingKeepsTheBuffer) {
  ert_TmplArr<int32> arr;
  EXPECT_EQ(arr.arrPtrE, nullptr);
  EXPECT_FALSE(arr.ownsMemoryE);
  arr.size(4);
  for (int32 i = 0; i < 4; ++i) arr[i] = 10 + i;
  int32* buffer = arr.arrPtrE;
  // Below the allocated size and without exactAllocE, only sizeE changes, so the four values stay
  // in memory.
  arr.size(0);
  EXPECT_EQ(arr.size(), 0);
  EXPECT_EQ(arr.allocatedSizeE, 4);
  arr.size(3);
  EXPECT_EQ(arr.arrPtrE, buffer);
  EXPECT_EQ(arr[2], 12);  // the old elements come back
}

TEST(ErtTmplArrTest, GrowingWithAndWithoutKeeping) {
  ert_TmplArr<int32> arr;
  arr.size(3);
  for (int32 i = 0; i < 3; ++i) arr[i] = i + 1;
  arr.size(5, true);
  EXPECT_EQ(arr.allocatedSizeE, 5);
  EXPECT_EQ(arr[0], 1);
  EXPECT_EQ(arr[2], 3);
  // 9 exceeds the allocated 5 and nothing is to be kept: the old buffer goes first, and the new
  // integers are unset until written.
  arr.size(9);
  EXPECT_EQ(arr.size(), 9);
  EXPECT_TRUE(arr.ownsMemoryE);
  arr.size(0, true);
  EXPECT_EQ(arr.allocatedSizeE, 9);
}

TEST(ErtTmplArrTest, ExactAllocationFollowsTheSize) {
  ert_TmplArr<int32> arr;
  arr.exactAllocE = true;
  arr.size(4);
  arr[0] = 7;
  // With exactAllocE set, 2 differs from the allocated 4, so a new buffer is made and min(4, 2) =
  // 2 elements are copied.
  arr.size(2, true);
  EXPECT_EQ(arr.allocatedSizeE, 2);
  EXPECT_EQ(arr[0], 7);
  arr.size(0);
  EXPECT_EQ(arr.arrPtrE, nullptr);
  EXPECT_EQ(arr.allocatedSizeE, 0);
}

TEST(ErtTmplArrTest, ABufferItDoesNotOwnIsLeftAlone) {
  int32 outside[3] = {1, 2, 3};
  ert_TmplArr<int32> arr;
  // Setting the fields by hand leaves ownsMemoryE false; that is what keeps free() from calling
  // delete[] on a stack array.
  arr.arrPtrE = outside;
  arr.sizeE = arr.allocatedSizeE = 3;
  arr.free();
  EXPECT_EQ(arr.arrPtrE, nullptr);
  EXPECT_EQ(arr.size(), 0);
  EXPECT_EQ(outside[2], 3);

  arr.arrPtrE = outside;
  arr.sizeE = arr.allocatedSizeE = 3;
  arr.size(6, true);  // a new owned buffer; the old one is not released
  EXPECT_TRUE(arr.ownsMemoryE);
  EXPECT_EQ(arr[1], 2);
}

TEST(ErtTmplArrTest, ObjectElementsAreConstructedCopiedAndDestroyed) {
  ert_TmplArr<std::string> arr;
  arr.size(2);
  EXPECT_EQ(arr[1], "");
  arr[0] = "kept";
  // std::string is not trivially copyable, so the kept elements are assigned one by one rather
  // than copied as bytes.
  arr.size(40, true);
  EXPECT_EQ(arr[0], "kept");
  EXPECT_EQ(arr[39], "");
}

// One element takes 1 MiB, so 2000000000 of them ask for about 2 * 10^15 bytes, a count that still
// fits a 64-bit size.
struct Big {
  Big() : bytes{} {}
  char bytes[1 << 20];
};

TEST(ErtTmplArrTest, FailedAllocationThrows) {
  ert_TmplArr<Big> arr;
  try {
    arr.size(2000000000);
    FAIL() << "allocated 2 PB";
  } catch (const ert_Error& error) {
    EXPECT_STREQ(error.text,
                 "ert_Error void ert_TmplArr<Type>::size( int32 sizeA ):\nFailed to allocate "
                 "2000000000 units of 1048576 bytes\n");
  }
  // The old buffer is freed and the size zeroed before allocation is tried, so the array is empty
  // after the throw.
  EXPECT_EQ(arr.size(), 0);
}

}  // namespace
