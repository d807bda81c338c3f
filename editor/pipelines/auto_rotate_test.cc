// The tilt estimate on synthetic stripes of known direction, and its
// failures.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "editor/pipelines/auto_rotate_no_resampling.h"
#include "editor/pipelines/testing/runtime_use.h"
#include "editor/pipelines/testing/test_images.h"

namespace editor {
namespace pipelines {
namespace {

using testing::MakeBuffer;
using testing::OwnedBuffer;

// A planar 3-channel picture of sinusoidal stripes whose brightness varies
// along the direction |degrees| (y down), with the given period in pixels.
OwnedBuffer Stripes(int width, int height, double degrees, double period = 32.0) {
  OwnedBuffer picture = MakeBuffer({width, height, 3}, 1);
  const double a = degrees * M_PI / 180.0;
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        double phase = 2.0 * M_PI * (x * cos(a) + y * sin(a)) / period;
        picture.bytes[(static_cast<size_t>(c) * height + y) * width + x] =
            static_cast<uint8_t>(lround(128.0 + 100.0 * sin(phase)));
      }
    }
  }
  return picture;
}

float Tilt(OwnedBuffer& picture, int* code = nullptr) {
  OwnedBuffer out = MakeBuffer({1, 1}, 4);
  int result = auto_rotate_no_resampling(picture.get(), out.get());
  if (code != nullptr) *code = result;
  float value;
  memcpy(&value, out.bytes.data(), sizeof(value));
  return value;
}

// Bin b covers gradient directions from 0.1 (b - 225) degrees up to the next
// tenth; the result is 22.5 - 0.1 b. Stripes at a bin's centre (5.05 for the
// bin of 5.0) keep the Sobel gradient's small directional bias inside the
// bin.
TEST(AutoRotateTest, StripesGiveTheirTilt) {
  struct Case {
    int width, height;
    double degrees;
    float expected;
  };
  const Case cases[] = {
      {64, 48, 0.0, 0.0f},
      {64, 48, 5.05, -5.0f},
      {200, 150, 5.05, -5.0f},
      {400, 300, 0.0, 0.0f},
      {200, 150, -2.95, 3.0f},
      {200, 150, 92.05, -2.0f},
      // At the analysis image's full size the histogram sums pass 2^31.
      {800, 600, 5.05, -5.0f},
      {600, 800, -2.95, 3.0f},
  };
  for (const Case& c : cases) {
    OwnedBuffer picture = Stripes(c.width, c.height, c.degrees);
    int code;
    float tilt = Tilt(picture, &code);
    ASSERT_EQ(code, 0);
    EXPECT_NEAR(tilt, c.expected, 1e-5) << c.width << "x" << c.height << " at " << c.degrees;
  }
}

TEST(AutoRotateTest, FlatAndIncoherentPicturesGiveZero) {
  OwnedBuffer flat = MakeBuffer({40, 30, 3}, 1);
  for (uint8_t& b : flat.bytes) b = 90;
  EXPECT_EQ(Tilt(flat), 0.0f);
  // Concentric rings: edges in every direction.
  OwnedBuffer rings = MakeBuffer({120, 120, 3}, 1);
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 120; ++x) {
        double r = hypot(x - 59.5, y - 59.5);
        rings.bytes[(c * 120 + y) * 120 + x] =
            static_cast<uint8_t>(lround(128.0 + 100.0 * sin(r * 2.0 * M_PI / 12.0)));
      }
    }
  }
  EXPECT_EQ(Tilt(rings), 0.0f);
}

TEST(AutoRotateTest, TooFewStrongPixelsAreDropped) {
  // A few hundred coherent pixels: the histogram's spread is small against
  // its second moment, so it is dropped and the favoured zero bins win,
  // although the directions agree. Ten times as many give the tilt.
  OwnedBuffer few = Stripes(24, 16, 5.05);
  EXPECT_EQ(Tilt(few), 0.0f);
  OwnedBuffer more = Stripes(80, 48, 5.05);
  EXPECT_NEAR(Tilt(more), -5.0f, 1e-5);
}

TEST(AutoRotateTest, EveryOutputElementGetsTheValue) {
  OwnedBuffer picture = Stripes(64, 48, 5.05);
  OwnedBuffer out = MakeBuffer({3, 2}, 4);
  ASSERT_EQ(auto_rotate_no_resampling(picture.get(), out.get()), 0);
  const float* values = reinterpret_cast<const float*>(out.bytes.data());
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(values[i], -5.0f, 1e-5) << i;
}

// The parallel loops in stage order, for a picture of H rows in bands of
// H div 8 rows: the grey level a task per row of the extended image; the
// blur's zeroed rows, then its rows, each with its own vertical-pass row;
// a task per row for each gradient and each four-fold direction image;
// zeroing and filling the band histograms, once per edge family; tasks of 4
// bins for the combined histogram, the zeroed smoothed one and the score;
// and tasks of 4 rows for each of the three row-sum passes. The scratch
// blocks: f0, f1, a vertical-pass row per blur task, the four images, a
// band histogram per family and a row-sum array per pass.
TEST(AutoRotateTest, StagesRunTheirOwnParallelLoops) {
  SKIP_UNLESS_PHONE_SCHEDULES();
  struct Case {
    int width, height, bands;
  };
  const Case cases[] = {{40, 30, 10}, {64, 48, 8}, {33, 8, 8}};
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.width << "x" << k.height);
    OwnedBuffer picture = Stripes(k.width, k.height, 5.05);
    OwnedBuffer out = MakeBuffer({1, 1}, 4);
    const testing::RuntimeUse use = testing::MeasureRuntimeUse(
        [&] { return auto_rotate_no_resampling(picture.get(), out.get()); });
    EXPECT_EQ(use.result, 0);
    const int h = k.height, strips = (h + 3) / 4;
    std::vector<int> loops = {h + 8, h + 2, h + 2, h, h, h, h};
    for (int family = 0; family < 2; ++family) loops.insert(loops.end(), {k.bands, k.bands});
    loops.insert(loops.end(), {225, 225, 225, strips, strips, strips});
    EXPECT_EQ(use.loops, loops);
    EXPECT_EQ(use.blocks, 2 + (h + 2) + 4 + 2 + 3);
  }
}

TEST(AutoRotateTest, Failures) {
  testing::HalideLogCapture log;
  int code;
  // Eight rows make one band per row; seven make none.
  OwnedBuffer eight = Stripes(32, 8, 0.0);
  Tilt(eight, &code);
  EXPECT_EQ(code, 0);
  OwnedBuffer seven = Stripes(32, 7, 0.0);
  OwnedBuffer out = MakeBuffer({1, 1}, 4);
  std::vector<uint8_t> before = out.bytes;
  EXPECT_EQ(auto_rotate_no_resampling(seven.get(), out.get()), -5);
  EXPECT_NE(log.Text().find("hist_bands"), std::string::npos) << log.Text();
  EXPECT_EQ(out.bytes, before);

  OwnedBuffer shifted = Stripes(32, 16, 0.0);
  shifted.buffer.min[0] = 1;
  EXPECT_EQ(auto_rotate_no_resampling(shifted.get(), out.get()), -4);
  EXPECT_NE(log.Text().find("Input buffer input_image"), std::string::npos);
  OwnedBuffer interleaved = MakeBuffer({32, 16, 3}, 1, {}, {3, 96, 1});
  EXPECT_EQ(auto_rotate_no_resampling(interleaved.get(), out.get()), -8);
  EXPECT_NE(log.Text().find("input_image.stride.0"), std::string::npos);
  OwnedBuffer bytes = MakeBuffer({1, 1}, 1);
  EXPECT_EQ(auto_rotate_no_resampling(interleaved.get(), bytes.get()), -3);
  EXPECT_EQ(auto_rotate_no_resampling(nullptr, out.get()), -12);
  EXPECT_EQ(out.bytes, before);
}

}  // namespace
}  // namespace pipelines
}  // namespace editor
