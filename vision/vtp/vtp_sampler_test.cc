// The bilinear samplers: weights at the clamped border, the mean at a
// pixel corner, the channel mean's constant and the refused image classes.

#include "vision/vtp/vtp_sampler.h"

#include <gtest/gtest.h>

#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_float_image.h"
#include "vision/eim/eim_rgb_byte_image.h"
#include "vision/vtp/vtp_library.h"

namespace {

// Checks the samplers against weights worked out by hand on tiny images. The fixture runs vtp_init
// before each test. Most positions go through both vtp_rgbVec and vtp_floatPixel, so the two have
// to agree on clamping, on small images and on the classes they refuse.
class VtpSamplerTest : public testing::Test {
 protected:
  void SetUp() override { vtp_init(); }
};

TEST_F(VtpSamplerTest, BilinearWeights) {
  eim_ByteImage grey(2, 2, false);
  const float p00 = 200, p10 = 100, p01 = 50, p11 = 10;
  grey.pixel(0, 0) = 200;
  grey.pixel(1, 0) = 100;
  grey.pixel(0, 1) = 50;
  grey.pixel(1, 1) = 10;
  // At (1, 1) the four pixels meet and count equally: 360 / 4 = 90. The position (5, -3) is
  // clamped to (1.49, 0.51), next to the centre of pixel (1, 0), and gives about 100.09.
  const struct {
    ets_Float2DVec pos;
    float expected;
  } cases[] = {
      {{1.0f, 1.0f}, (p00 + p10 + p01 + p11) / 4},
      // Clamped to 0.51: the weights 0.99 x 0.99, 0.99 x 0.01 and 0.01 x 0.01.
      {{0.0f, 0.0f}, 0.9801f * p00 + 0.0099f * (p10 + p01) + 0.0001f * p11},
      {{0.51f, 0.51f}, 0.9801f * p00 + 0.0099f * (p10 + p01) + 0.0001f * p11},
      {{5.0f, -3.0f}, 0.9801f * p10 + 0.0099f * (p00 + p11) + 0.0001f * p01},
      {{1.5f, 0.5f}, 0.9801f * p10 + 0.0099f * (p00 + p11) + 0.0001f * p01},
  };
  for (const auto& c : cases) {
    const ets_Float3DVec v = vtp_rgbVec(grey, c.pos);
    EXPECT_NEAR(v.x, c.expected, 1e-3) << c.pos.x << "," << c.pos.y;
    EXPECT_EQ(v.x, v.y);
    EXPECT_EQ(v.x, v.z);
    EXPECT_NEAR(vtp_floatPixel(grey, c.pos), c.expected, 1e-3);
  }
  // Pixel centres sample the pixel itself.
  eim_ByteImage ramp(6, 5, false);
  for (int32 y = 0; y < 5; ++y) {
    for (int32 x = 0; x < 6; ++x) ramp.pixel(x, y) = static_cast<uint8>(10 * x + y);
  }
  // Border pixels are left out because their centres at 0.5 are moved to 0.51, which mixes in 1 %
  // of the neighbour. Further in the weights are exactly 0 or 1, so the comparison can be exact.
  for (int32 y = 1; y < 4; ++y) {
    for (int32 x = 1; x < 5; ++x) EXPECT_EQ(vtp_floatPixel(ramp, {x + 0.5f, y + 0.5f}), 10 * x + y);
  }
}

TEST_F(VtpSamplerTest, ChannelsAndTheirMean) {
  eim_RGBByteImage colour;
  colour.size(3, 3);
  // In a uniform image the position has no influence, which leaves only the factor to test: 180 *
  // 0.33333 = 59.9994, not 60.
  colour.fill(ebs_RGBByte(30, 60, 90));
  const ets_Float3DVec v = vtp_rgbVec(colour, {1.2f, 1.7f});
  EXPECT_FLOAT_EQ(v.x, 30);
  EXPECT_FLOAT_EQ(v.y, 60);
  EXPECT_FLOAT_EQ(v.z, 90);
  EXPECT_FLOAT_EQ(vtp_floatPixel(colour, {1.2f, 1.7f}), 59.9994f);
  // Too small to interpolate: zero.
  eim_ByteImage single(1, 4, false);
  single.fill(77);
  EXPECT_EQ(vtp_floatPixel(single, {0.5f, 1.5f}), 0);
  EXPECT_EQ(vtp_rgbVec(single, {0.5f, 1.5f}).y, 0);
}

TEST_F(VtpSamplerTest, OtherImageClassesAreRefused) {
  eim_FloatImage image;
  // The image is large enough to interpolate, so only its class can be the reason for the error.
  image.size(4, 4);
  EXPECT_EQ(ebs_errorText([&] {
              vtp_rgbVec(image, {1, 1});
            }),
            "ert_Error uint32 vtp_rgbVec( const eim_Image& imageA, const ets_Float2DVec& posA ):\n"
            "eim_ByteImage or eim_RGBByteImage required");
  EXPECT_EQ(ebs_errorText([&] {
              vtp_floatPixel(image, {1, 1});
            }),
            "ert_Error float vtp_floatPixel( const eim_Image& imageA, const ets_Float2DVec& posA "
            "):\neim_ByteImage or eim_RGBByteImage required");
}

}  // namespace
