/*
 * Checks ResizeBilinear on generated images whose bytes follow a formula of x, y and channel, so
 * expected values can be computed or read back from the source. Fill writes and At reads through
 * the strides, which lets the same coordinates address planar and interleaved images. The cases
 * cover the copy between equal sizes, a channel extent of 0, and resampling with a refused
 * description.
 */
#include "editor/core/resize_bilinear.h"

#include <gtest/gtest.h>

#include "editor/core/pixel_bytes.h"

namespace orrimo_editing_mobile {
namespace {

uint8_t At(const buffer_t& b, int x, int y, int c) {
  return b.host[x * b.stride[0] + y * b.stride[1] + c * b.stride[2]];
}

// The cast keeps the low 8 bits, so larger sums wrap: 7 * 20 + 11 * 10 + 60 * 2 = 370 is stored as
// 114.
void Fill(PixelBytes* image) {
  buffer_t& b = image->buffer;
  for (int c = 0; c < b.extent[2]; ++c) {
    for (int y = 0; y < b.extent[1]; ++y) {
      for (int x = 0; x < b.extent[0]; ++x) {
        b.host[x * b.stride[0] + y * b.stride[1] + c * b.stride[2]] =
            static_cast<uint8_t>(7 * x + 11 * y + 60 * c);
      }
    }
  }
}

TEST(ResizeBilinearTest, EqualSizesCopyAcrossLayouts) {
  PixelBytes planar(PixelBytes::kPlanar);
  ASSERT_TRUE(planar.InitFromDimensions(9, 5, 3, 1, 32));
  Fill(&planar);
  PixelBytes interleaved(PixelBytes::kInterleaved);
  ASSERT_TRUE(interleaved.InitFromDimensions(9, 5, 3, 1, 1));
  ASSERT_TRUE(ResizeBilinear(planar.buffer, &interleaved.buffer));
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 9; ++x) {
        ASSERT_EQ(At(interleaved.buffer, x, y, c), At(planar.buffer, x, y, c));
      }
    }
  }
}

TEST(ResizeBilinearTest, ChannelExtentZeroIsOneChannel) {
  PixelBytes source(PixelBytes::kPlanar), destination(PixelBytes::kPlanar);
  ASSERT_TRUE(source.InitFromDimensions(6, 4, 1, 1, 32));
  ASSERT_TRUE(destination.InitFromDimensions(6, 4, 1, 1, 32));
  Fill(&source);
  // Only the descriptions are copied. Both still point at the images' bytes, so the result is read
  // back through destination.buffer.
  buffer_t from = source.buffer, to = destination.buffer;
  for (buffer_t* b : {&from, &to}) {
    b->extent[2] = 0;
    b->stride[2] = 0;
  }
  ASSERT_TRUE(ResizeBilinear(from, &to));
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) EXPECT_EQ(At(destination.buffer, x, y, 0), 7 * x + 11 * y);
  }
}

TEST(ResizeBilinearTest, DifferentSizesResampleWithCornersAligned) {
  PixelBytes source(PixelBytes::kPlanar), destination(PixelBytes::kPlanar);
  // With aligned corners a step is (21 - 1) / (6 - 1) = 4 columns and (11 - 1) / (3 - 1) = 5 rows,
  // so destination (2, 1) falls on source (8, 5).
  ASSERT_TRUE(source.InitFromDimensions(21, 11, 3, 1, 32));
  ASSERT_TRUE(destination.InitFromDimensions(6, 3, 3, 1, 32));
  Fill(&source);
  ASSERT_TRUE(ResizeBilinear(source.buffer, &destination.buffer));
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(At(destination.buffer, 0, 0, c), At(source.buffer, 0, 0, c));
    EXPECT_EQ(At(destination.buffer, 5, 2, c), At(source.buffer, 20, 10, c));
    // The image is linear in x and y, so every sample lies on the same plane.
    EXPECT_NEAR(At(destination.buffer, 2, 1, c), 7 * 8 + 11 * 5 + 60 * c, 1);
  }
  buffer_t broken = source.buffer;
  broken.elem_size = 2;
  EXPECT_FALSE(ResizeBilinear(broken, &destination.buffer));
}

}  // namespace
}  // namespace orrimo_editing_mobile
