/*
 * Checks RGBA packing and channel filling, mostly against patterns whose values depend on
 * position, so that a mixed-up axis or channel shows as a wrong number. FillPattern writes sources
 * and At reads results, both through the buffer's strides, which lets them work on planar and
 * interleaved images alike. Refusals to pack are checked by return value and by the exact lines
 * NativeLogCapture collects.
 */
#include "editor/core/packed_chunky_rgba_pixel_bytes.h"

#include <gtest/gtest.h>

#include <vector>

#include "editor/core/testing/native_log_capture.h"

namespace orrimo_editing_mobile {
namespace {

using testing::NativeLogCapture;

uint8_t At(const buffer_t& b, int x, int y, int c) {
  return b.host[x * b.stride[0] + y * b.stride[1] + c * b.stride[2]];
}

// A planar image whose value at (x, y, c) is 10 * c + 3 * x + y.
void FillPattern(PixelBytes* image, int width, int height, int channels) {
  // A failed ASSERT_TRUE returns only from this helper, so the calling test would run on.
  ASSERT_TRUE(image->InitFromDimensions(width, height, channels, 1, 32));
  buffer_t& b = image->buffer;
  for (int c = 0; c < channels; ++c) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        b.host[x * b.stride[0] + y * b.stride[1] + c * b.stride[2]] =
            static_cast<uint8_t>(10 * c + 3 * x + y);
      }
    }
  }
}

// For pixel (4, 2) the pattern gives 14 in channel 0: one channel packs to 14, 14, 14, 255, three
// to 14, 24, 34, 255, and four to 14, 24, 34, 44.
TEST(PackedChunkyRgbaTest, PacksOneThreeAndFourChannels) {
  for (int channels : {1, 3, 4}) {
    SCOPED_TRACE(channels);
    PixelBytes source(PixelBytes::kPlanar);
    FillPattern(&source, 5, 3, channels);
    PixelBytes packed(PixelBytes::kInterleaved);
    ASSERT_TRUE(PackedChunkyRGBAPixelBytesFromPixelBytes(source.buffer, &packed));
    const buffer_t& b = packed.buffer;
    EXPECT_EQ(b.extent[0], 5);
    EXPECT_EQ(b.extent[1], 3);
    EXPECT_EQ(b.extent[2], 4);
    EXPECT_EQ(b.stride[0], 4);
    EXPECT_EQ(b.stride[1], 20) << "rows are not padded";
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        for (int c = 0; c < 4; ++c) {
          int expected = channels == 1   ? (c < 3 ? 3 * x + y : 255)
                         : channels == 3 ? (c < 3 ? 10 * c + 3 * x + y : 255)
                                         : 10 * c + 3 * x + y;
          EXPECT_EQ(At(b, x, y, c), expected) << x << "," << y << "," << c;
        }
      }
    }
  }
}

TEST(PackedChunkyRgbaTest, GreyValueSevenBecomesOpaqueGrey) {
  PixelBytes grey(PixelBytes::kPlanar);
  ASSERT_TRUE(grey.InitFromDimensions(2, 2, 1, 1, 32));
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) grey.buffer.host[x + y * grey.buffer.stride[1]] = 7;
  }
  PixelBytes packed(PixelBytes::kInterleaved);
  ASSERT_TRUE(PackedChunkyRGBAPixelBytesFromPixelBytes(grey.buffer, &packed));
  // 2 x 2 pixels of 4 bytes; the 16 can be read in one run because packed rows have no gap between
  // them.
  std::vector<uint8_t> bytes(packed.buffer.host, packed.buffer.host + 16);
  EXPECT_EQ(bytes, std::vector<uint8_t>({7, 7, 7, 255, 7, 7, 7, 255, 7, 7, 7, 255, 7, 7, 7, 255}));
}

TEST(PackedChunkyRgbaTest, Refusals) {
  PixelBytes two(PixelBytes::kPlanar);
  FillPattern(&two, 4, 4, 2);
  PixelBytes three(PixelBytes::kPlanar);
  FillPattern(&three, 4, 4, 3);
  struct Case {
    const buffer_t* source;
    PixelBytes::Layout destination_layout;
    const char* message;
  } cases[] = {
      {&two.buffer, PixelBytes::kInterleaved, "Unsupported number of channels"},
      {&three.buffer, PixelBytes::kPlanar, "Output has a non-chunky layout"},
      {&three.buffer, PixelBytes::kRowInterleaved, "Output has a non-chunky layout"},
  };
  for (const Case& c : cases) {
    // Created inside the loop so that each case compares only its own log lines.
    NativeLogCapture log;
    PixelBytes destination(c.destination_layout);
    EXPECT_FALSE(PackedChunkyRGBAPixelBytesFromPixelBytes(*c.source, &destination));
    // 6 is Android's error priority. Comparing the whole list also proves that a refusal stops at
    // its first message.
    EXPECT_EQ(log.Lines(), std::vector<std::string>({std::string("6/") + c.message}));
  }
}

TEST(FillBufferWithValueTest, FillsFromTheFirstChannelOnAndChecksItsBuffer) {
  PixelBytes image(PixelBytes::kInterleaved);
  FillPattern(&image, 3, 2, 3);
  buffer_t before = image.buffer;
  // Copies both full rows, including bytes beyond the three pixels if the stride is wider, so the
  // comparison below also notices writes into padding.
  std::vector<uint8_t> bytes(image.buffer.host, image.buffer.host + 2 * image.buffer.stride[1]);
  EXPECT_TRUE(FillBufferWithValue(&image.buffer, 9, 3)) << "nothing to fill is success";
  EXPECT_EQ(std::vector<uint8_t>(image.buffer.host, image.buffer.host + bytes.size()), bytes);

  EXPECT_TRUE(FillBufferWithValue(&image.buffer, 9, 1));
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      // Channel 0 lies below the first filled channel and must keep its old value; 3 is the
      // distance between interleaved pixels.
      EXPECT_EQ(At(image.buffer, x, y, 0), bytes[x * 3 + y * before.stride[1]]);
      EXPECT_EQ(At(image.buffer, x, y, 1), 9);
      EXPECT_EQ(At(image.buffer, x, y, 2), 9);
    }
  }

  PixelBytes wide;
  ASSERT_TRUE(wide.InitFromDimensions(2, 2, 3, 2, 32));
  EXPECT_FALSE(FillBufferWithValue(&wide.buffer, 1, 0)) << "2-byte elements";
  // Only the copied descriptor loses its host, so |image| stays usable for the next check.
  buffer_t no_host = image.buffer;
  no_host.host = nullptr;
  EXPECT_FALSE(FillBufferWithValue(&no_host, 1, 0));
  EXPECT_FALSE(FillBufferWithValue(&image.buffer, 1, -1)) << "would write before the image";
}

}  // namespace
}  // namespace orrimo_editing_mobile
