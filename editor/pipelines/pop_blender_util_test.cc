// Assembly of the pop image: the pipelines' outputs land in the right
// channels, the pop image is reused or reshaped, and failures are logged in
// order.
#include "editor/pipelines/editing/filters/halide/pop_blender_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/pipelines/pop_details.h"
#include "editor/pipelines/pop_face_protection_mask.h"
#include "editor/pipelines/testing/native_log_capture.h"
#include "editor/pipelines/testing/test_images.h"

namespace editor {
namespace pipelines {
namespace {

using testing::MakeBuffer;
using testing::NativeLogCapture;
using testing::OwnedBuffer;

// Draws all channels as one picture of height * channels rows, so each channel is a run of height
// rows in a planar buffer: at 40 x 30 the second channel starts at byte 1200. Assigning bytes can
// replace the vector's storage, so host is set again afterwards.
OwnedBuffer Picture(int width, int height, int channels) {
  OwnedBuffer picture = MakeBuffer({width, height, channels}, 1);
  const std::vector<uint8_t> plane = testing::PhotoLikePicture(width, height * channels, 9);
  picture.bytes = plane;
  picture.buffer.host = picture.bytes.data();
  return picture;
}

// Packs four floats per face into a 4 x faces table. The resize may move the storage, so host is
// taken only after it.
OwnedBuffer Boxes(const std::vector<float>& values, int faces) {
  OwnedBuffer boxes = MakeBuffer({4, faces}, 4);
  boxes.bytes.resize(std::max<size_t>(boxes.bytes.size(), values.size() * 4));
  boxes.buffer.host = boxes.bytes.data();
  // No faces: no values, and memcpy must not see the empty vectors' null data.
  if (!values.empty()) memcpy(boxes.bytes.data(), values.data(), values.size() * sizeof(float));
  return boxes;
}

// Goes through the strides, so planar and interleaved images read alike. The mins are not
// subtracted: coordinates count from the first element held.
uint8_t At(const buffer_t& b, int x, int y, int c) {
  return b.host[x * b.stride[0] + y * b.stride[1] + c * b.stride[2]];
}

// The records' texts after the "<file>:<line> " prefix, each checked to come
// from pop_blender_util at error priority.
std::vector<std::string> Messages(const NativeLogCapture& log) {
  std::vector<std::string> messages;
  for (const auto& record : log.Records()) {
    EXPECT_EQ(record.priority, 6);
    // A backwards search from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(record.text.rfind("pop_blender_util", 0), 0u) << record.text;
    const size_t space = record.text.find(' ');
    // Drops the space and the record's last character: "f:12 bad" plus a newline is 9 characters
    // with the space at 4, so 9 - 4 - 2 = 3 characters remain, "bad".
    messages.push_back(record.text.substr(space + 1, record.text.size() - space - 2));
  }
  return messages;
}

// Runs both pipelines directly with the arguments of the combined call and compares byte for byte:
// channels 0 to 2 against pop_details, channel 3 against the face mask.
TEST(PopBlenderUtilTest, FillsDetailAndFaceMask) {
  const int w = 40, h = 30;
  OwnedBuffer picture = Picture(w, h, 3);
  OwnedBuffer boxes = Boxes({0.2f, 0.2f, 0.5f, 0.5f}, 1);
  PixelBytes pop_image;
  ASSERT_TRUE(
      ComputePopAndFaceProtectionMask(picture.buffer, true, 7, boxes.buffer, &pop_image, 2.25f));
  const buffer_t& b = pop_image.buffer;
  ASSERT_EQ(b.extent[0], w);
  ASSERT_EQ(b.extent[1], h);
  ASSERT_EQ(b.extent[2], 4);

  OwnedBuffer detail = MakeBuffer({w, h, 3}, 1);
  ASSERT_EQ(pop_details(picture.get(), true, 7, 2.25f, detail.get()), 0);
  OwnedBuffer mask = MakeBuffer({w, h}, 1);
  ASSERT_EQ(pop_face_protection_mask(w, h, boxes.get(), 1, mask.get()), 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) ASSERT_EQ(At(b, x, y, c), detail.bytes[(c * h + y) * w + x]);
      ASSERT_EQ(At(b, x, y, 3), mask.bytes[y * w + x]);
    }
  }

  // A pop image of the right shape is kept.
  uint8_t* host = pop_image.buffer.host;
  ASSERT_TRUE(
      ComputePopAndFaceProtectionMask(picture.buffer, false, 7, boxes.buffer, &pop_image, 1.0f));
  EXPECT_EQ(pop_image.buffer.host, host);
}

// One boxes buffer is not a 4 x n float table at all, the other is such a table with n = 0. Both
// must give what the mask pipeline gives for zero faces, 255 everywhere. Each gets a fresh pop
// image, so the second cannot pass on the first one's bytes.
TEST(PopBlenderUtilTest, NoUsableBoxesMeansNoProtection) {
  OwnedBuffer picture = Picture(24, 16, 3);
  PixelBytes default_boxes;  // 1 x 1 x 1 bytes
  OwnedBuffer no_faces = Boxes({}, 0);
  for (const buffer_t* boxes : {&default_boxes.buffer, &no_faces.buffer}) {
    PixelBytes pop_image;
    ASSERT_TRUE(ComputeFaceProtectionMask(picture.buffer, *boxes, &pop_image));
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 24; ++x) ASSERT_EQ(At(pop_image.buffer, x, y, 3), 255);
    }
  }
}

// Every sample starts at 7, a value the mask fill does not produce here, so a fill that used
// planar strides would show up as a colour sample other than 7 or an alpha still at 7.
TEST(PopBlenderUtilTest, MaskFillKeepsTheOtherChannelsOfAnInterleavedImage) {
  OwnedBuffer picture = Picture(24, 16, 3);
  PixelBytes pop_image(PixelBytes::kInterleaved);
  ASSERT_TRUE(pop_image.InitFromDimensions(24, 16, 4, 1, 32));
  const buffer_t& b = pop_image.buffer;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 24; ++x) {
      for (int c = 0; c < 4; ++c) b.host[x * b.stride[0] + y * b.stride[1] + c * b.stride[2]] = 7;
    }
  }
  PixelBytes no_boxes;
  ASSERT_TRUE(ComputeFaceProtectionMask(picture.buffer, no_boxes.buffer, &pop_image));
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 24; ++x) {
      EXPECT_EQ(At(b, x, y, 3), 255);
      for (int c = 0; c < 3; ++c) ASSERT_EQ(At(b, x, y, c), 7) << x << "," << y;
    }
  }
}

// The picture 3 wide fails in the mask pipeline, whose vectors are 4 pixels and need a row at
// least that long. Four calls leave five records, because the first call logs two: the failed
// computation and then the step that gave up.
TEST(PopBlenderUtilTest, FailuresAreLoggedInOrder) {
  OwnedBuffer two_channels = Picture(24, 16, 2);
  OwnedBuffer three_wide = Picture(3, 16, 3);
  OwnedBuffer boxes = Boxes({0.1f, 0.1f, 0.2f, 0.2f}, 1);
  PixelBytes pop_image;
  NativeLogCapture log;
  // pop_details refuses a picture of 2 channels; the face mask is not computed.
  EXPECT_FALSE(ComputePopAndFaceProtectionMask(two_channels.buffer, true, 7, boxes.buffer,
                                               &pop_image, 2.25f));
  EXPECT_FALSE(ComputeFaceProtectionMask(three_wide.buffer, boxes.buffer, &pop_image));
  buffer_t view;
  EXPECT_FALSE(GetBufferRGBChannels(two_channels.buffer, &view));
  EXPECT_FALSE(GetBufferAlphaChannel(three_wide.buffer, &view));
  EXPECT_EQ(Messages(log), (std::vector<std::string>{
                               "Failed to compute pop image.",
                               "ComputePopOnly failed",
                               "Failed to compute face protection mask.",
                               "Less than 3 channels in GetBufferRGBChannels.",
                               "Number of channels != 4 in GetBufferAlphaChannel.",
                           }));
}

}  // namespace
}  // namespace pipelines
}  // namespace editor
