#include "vision/ebs/ebs_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_test_streams.h"

namespace {

using EbsSortTest = EbsTest;

ebs_IntArr ints(std::initializer_list<int32> valuesA) {
  ebs_IntArr arr;
  for (int32 v : valuesA) arr.append(v);
  return arr;
}

ebs_FloatArr floats(std::initializer_list<float> valuesA) {
  ebs_FloatArr arr;
  for (float v : valuesA) arr.append(v);
  return arr;
}

std::vector<int32> values(const ebs_IntArr& arrA) {
  return std::vector<int32>(arrA.arrPtrE, arrA.arrPtrE + arrA.size());
}
std::vector<float> values(const ebs_FloatArr& arrA) {
  return std::vector<float>(arrA.arrPtrE, arrA.arrPtrE + arrA.size());
}

TEST_F(EbsSortTest, TiesFollowTheSiftRule) {
  ebs_IntArr keys = ints({5, 5, 5}), index = ints({0, 1, 2});
  ebs_heapSortAscend(keys, index, 0, 2);
  EXPECT_EQ(values(index), (std::vector<int32>{1, 2, 0}));
  index.fillIndex(0);
  ebs_heapSortDescend(keys, index, 0, 2);
  EXPECT_EQ(values(index), (std::vector<int32>{1, 2, 0}));

  ebs_FloatArr sorted;
  ebs_IntArr order = sorted.sortIndexArr(floats({3, 1, 2}), 0);
  EXPECT_EQ(values(sorted), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(values(order), (std::vector<int32>{1, 2, 0}));
  order = sorted.sortIndexArr(floats({3, 1, 2}), 1);
  EXPECT_EQ(values(sorted), (std::vector<float>{3, 2, 1}));
  EXPECT_EQ(values(order), (std::vector<int32>{0, 2, 1}));
  order = sorted.sortIndexArr(floats({3, 1, 2}), 2);
  EXPECT_EQ(values(sorted), (std::vector<float>{3, 1, 2}));
  EXPECT_EQ(values(order), (std::vector<int32>{0, 1, 2}));
}

TEST_F(EbsSortTest, SortedKeysAgainstStdSort) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int32> value(-20, 20);
  for (int32 n : {0, 1, 2, 3, 10, 101, 1000}) {
    ebs_IntArr keys, index;
    for (int32 i = 0; i < n; ++i) keys.append(value(random));
    index.size(n);
    index.fillIndex(0);
    const ebs_IntArr original(keys);
    std::vector<int32> expected = values(keys);
    std::sort(expected.begin(), expected.end());
    ebs_heapSortAscend(keys, index, 0, n - 1);
    EXPECT_EQ(values(keys), expected) << n;
    // The indices travel with their keys and stay a permutation.
    std::vector<int32> seen(n, 0);
    for (int32 i = 0; i < n; ++i) {
      EXPECT_EQ(original[index[i]], keys[i]);
      ++seen[index[i]];
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), n);
    ebs_heapSortDescend(keys, 0, n - 1);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(values(keys), expected) << n;
  }
  // A sub-range leaves the rest alone.
  ebs_IntArr part = ints({9, 4, 3, 2, 1, 0});
  ebs_heapSortAscend(part, 1, 4);
  EXPECT_EQ(values(part), (std::vector<int32>{9, 1, 2, 3, 4, 0}));
}

TEST_F(EbsSortTest, RangeErrors) {
  ebs_IntArr arr = ints({4, 3, 2, 1}), index = ints({0, 1});
  EXPECT_EQ(ebs_errorText([&] { ebs_heapSortAscend(arr, 2, 5); }),
            "ert_RangeError void ebs_heapSortAscend( ert_TmplArr<Type>& arrA, int32 index1A, int32 "
            "index2A ): index invalid or out of range");
  EXPECT_EQ(ebs_errorText([&] { ebs_heapSortDescend(arr, index, 0, 3); }),
            "ert_RangeError void ebs_heapSortDescend( ert_TmplArr<Type>& arrA, "
            "ert_TmplArr<IndexType>& indexArrA, int32 index1A, int32 index2A ): arrA and "
            "indexArrA are different size");
  EXPECT_EQ(ebs_errorText([&] { ebs_heapSortAscend(arr, index, -1, 3); }),
            "ert_RangeError void ebs_heapSortAscend( ert_TmplArr<Type>& arrA, "
            "ert_TmplArr<IndexType>& indexArrA, int32 index1A, int32 index2A ): index invalid or "
            "out of range");
  EXPECT_EQ(ebs_errorText([&] { ebs_heapSortAscend(arr, 7, 7); }), "");
  EXPECT_EQ(values(arr), (std::vector<int32>{4, 3, 2, 1}));
  ebs_IntArr empty;
  EXPECT_EQ(ebs_errorText([&] { ebs_heapSortAscend(empty); }), "");
}

TEST_F(EbsSortTest, PercentileAgainstCeilRank) {
  const ebs_FloatArr arr = floats({4, 1, 3, 2});
  EXPECT_EQ(arr.percentile(0.5f), 3);
  EXPECT_EQ(arr.percentile(0), 1);
  EXPECT_EQ(arr.percentile(1), 4);
  EXPECT_EQ(ebs_errorText([&] { arr.percentile(1.5f); }),
            "ert_RangeError float ebs_FloatArr::percentile( float fractionA ) const: fractionA ( "
            "1.500000 ) is out of range [0, 1]");
  EXPECT_EQ(ebs_errorText([] { ebs_FloatArr().percentile(0.5f); }),
            "ert_Error float ebs_FloatArr::percentile( float fractionA ) const: size 0 is too "
            "small");
  // Beyond 2^24 elements the rank, formed in float, can round up past the
  // last position: 16777219 becomes 16777220.
  ebs_FloatArr large;
  large.size(16777220);
  large.fill(1.0f);
  EXPECT_EQ(large.percentile(1.0f), 1.0f);
  std::mt19937 random(2);
  std::uniform_real_distribution<float> value(-5, 5);
  for (int32 n : {1, 2, 7, 100}) {
    ebs_FloatArr data;
    for (int32 i = 0; i < n; ++i) data.append(value(random));
    std::vector<float> sorted = values(data);
    std::sort(sorted.begin(), sorted.end());
    for (float fraction : {0.f, 0.1f, 0.25f, 0.5f, 0.9f, 1.f}) {
      const size_t rank = static_cast<size_t>(std::ceil(fraction * static_cast<float>(n - 1)));
      EXPECT_EQ(data.percentile(fraction), sorted[rank]) << n << " " << fraction;
    }
  }
}

TEST_F(EbsSortTest, BinarySearchAgainstUpperBound) {
  const struct {
    int32 value;
    ebs_IntArr arr;
    int32 position;
  } cases[] = {
      {4, ints({1, 3, 5, 7}), 2}, {5, ints({1, 3, 5, 7}), 2},    {9, ints({1, 3, 5, 7}), 4},
      {0, ints({1, 3, 5, 7}), 0}, {2, ints({1, 2, 2, 2, 3}), 3}, {4, ints({7, 5, 3, 1}), 2},
      {3, ints({}), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ebs_IntArr::binarySearch(c.value, c.arr), c.position) << c.value;
  }
  std::mt19937 random(7);
  std::uniform_int_distribution<int32> value(0, 30);
  for (int round = 0; round < 200; ++round) {
    const int32 n = 1 + round % 40;
    std::vector<int32> sorted(n);
    for (int32& v : sorted) v = value(random);
    std::sort(sorted.begin(), sorted.end());
    ebs_IntArr arr, index;
    for (int32 v : sorted) arr.append(v);
    // The same keys reached through a reversing index array.
    ebs_IntArr reversed;
    for (int32 i = n - 1; i >= 0; --i) reversed.append(sorted[i]);
    index.size(n);
    index.fillIndex(1);
    for (int32 x = -1; x <= 31; ++x) {
      const auto upper = std::upper_bound(sorted.begin(), sorted.end(), x) - sorted.begin();
      const bool present = std::binary_search(sorted.begin(), sorted.end(), x);
      const int32 expected = static_cast<int32>(present ? upper - 1 : upper);
      EXPECT_EQ(ebs_IntArr::binarySearch(x, arr), expected) << n << " " << x;
      EXPECT_EQ(ebs_IntArr::binarySearch(x, reversed, index), expected) << n << " " << x;
    }
  }
}

TEST_F(EbsSortTest, IntersectionKeepsTheFirstOrder) {
  EXPECT_EQ(values(ebs_intersection(ints({4, 1, 4, 9}), ints({4, 2, 1}))),
            (std::vector<int32>{4, 1, 4}));
  EXPECT_EQ(ebs_intersection(ints({1, 2}), ints({})).size(), 0);
  ebs_IntArr arr = ints({3, 1, 2});
  arr.sort();
  EXPECT_EQ(values(arr), (std::vector<int32>{1, 2, 3}));
  ebs_IntArr copy;
  copy.sort(ints({1, 3, 2}), 1);
  EXPECT_EQ(values(copy), (std::vector<int32>{3, 2, 1}));
}

}  // namespace
