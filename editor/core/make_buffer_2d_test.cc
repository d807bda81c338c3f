/*
 * Checks the buffer_t fields that MakeBuffer2D and MakeBuffer write, mainly how strides follow
 * from sizes and storage order.
 */
#include "editor/core/make_buffer_2d.h"

#include <gtest/gtest.h>

namespace {

TEST(MakeBuffer2DTest, DescribesARowMajorArrayOfFourByteElements) {
  float matrix[6] = {};
  buffer_t buffer;
  // Garbage in the struct proves that the expected zeros are written, not inherited.
  memset(&buffer, 0x5A, sizeof(buffer));
  MakeBuffer2D(&buffer, matrix, 3, 2);
  EXPECT_EQ(buffer.dev, 0u);
  EXPECT_EQ(buffer.host, reinterpret_cast<uint8_t*>(matrix));
  const int32_t extents[4] = {3, 2, 0, 0}, strides[4] = {1, 3, 0, 0};
  for (int d = 0; d < 4; ++d) {
    EXPECT_EQ(buffer.extent[d], extents[d]);
    EXPECT_EQ(buffer.stride[d], strides[d]);
    EXPECT_EQ(buffer.min[d], 0);
  }
  EXPECT_EQ(buffer.elem_size, 4);
  EXPECT_TRUE(buffer.host_dirty);
  EXPECT_FALSE(buffer.dev_dirty);
}

TEST(MakeBuffer2DTest, PermutationOrdersTheStrides) {
  int32_t counts[24] = {};
  buffer_t buffer;
  // Dimension 2 is densest: stride 1, then 4 for dimension 0, then 4 * 2 = 8 for dimension 1.
  MakeBuffer(&buffer, counts, {2, 3, 4}, {2, 0, 1});
  EXPECT_EQ(buffer.stride[2], 1);
  EXPECT_EQ(buffer.stride[0], 4);
  EXPECT_EQ(buffer.stride[1], 8);
}

}  // namespace
