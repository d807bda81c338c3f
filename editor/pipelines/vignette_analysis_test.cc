// The four vignette-analysis pipelines against scalar models written from
// their formulas, their size limits and their calling contract.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <random>
#include <vector>

#include "editor/pipelines/box_filter_grayscale.h"
#include "editor/pipelines/gaussian_weighted_mean.h"
#include "editor/pipelines/grayscale_filter.h"
#include "editor/pipelines/normalize_filter.h"
#include "editor/pipelines/testing/contract_table.h"
#include "editor/pipelines/testing/test_images.h"

namespace editor {
namespace pipelines {
namespace {

using namespace testing::result_codes;
using testing::HalideLogCapture;
using testing::MakeBuffer;
using testing::OwnedBuffer;
using testing::RunTable;

// The generator is seeded anew on each call, so a seed names one fixed picture and a failing case
// can be run again with the same bytes.
std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(byte(random));
  return bytes;
}

// Builds a planar picture: |values| holds all of channel 0 row by row, then channel 1 and so on.
// It must not hold more than width * height * channels bytes, since the copy does not check.
OwnedBuffer Image(int width, int height, int channels, const std::vector<uint8_t>& values) {
  OwnedBuffer image = MakeBuffer({width, height, channels}, 1);
  std::copy(values.begin(), values.end(), image.bytes.begin());
  return image;
}

// ---- grayscale_filter ----

int GreyModel(int r, int g, int b) {
  // The weights add up to 65535, so grey pixels keep their value, and 32768 rounds to nearest
  // except for a tiny excess. For (10, 200, 30) the sum is 9654890, plus 32768 is 9687658, and
  // dividing by 65535 gives 147. The largest sum, for white, stays far below 2^32.
  return static_cast<int>((13936u * r + 46868u * g + 4731u * b + 32768u) / 65535u);
}

// The hand-worked pixels pin both the pipeline and GreyModel, so the random picture afterwards is
// compared with a model that has itself been checked.
TEST(GrayscaleFilterTest, WorkedPixelsAndRandomPicture) {
  const int pixels[][4] = {{255, 0, 0, 54},      {0, 255, 0, 182},  {0, 0, 255, 18},
                           {255, 255, 255, 255}, {0, 0, 0, 0},      {1, 1, 1, 1},
                           {128, 128, 128, 128}, {10, 200, 30, 147}};
  OwnedBuffer input = MakeBuffer({8, 1, 3}, 1);
  for (int x = 0; x < 8; ++x) {
    // The samples are planar: with 8 columns and one row, channel c of pixel x lies at x + 8 * c.
    for (int c = 0; c < 3; ++c) input.bytes[x + 8 * c] = static_cast<uint8_t>(pixels[x][c]);
  }
  OwnedBuffer grey = MakeBuffer({8, 1}, 1);
  ASSERT_EQ(grayscale_filter(input.get(), grey.get()), 0);
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(grey.bytes[x], pixels[x][3]) << x;
    EXPECT_EQ(GreyModel(pixels[x][0], pixels[x][1], pixels[x][2]), pixels[x][3]) << x;
  }

  // A width of 37 is no multiple of a power-of-two vector width, so row ends are covered too.
  const int w = 37, h = 11;
  OwnedBuffer picture = Image(w, h, 3, RandomBytes(w * h * 3, 1));
  OwnedBuffer out = MakeBuffer({w, h}, 1);
  ASSERT_EQ(grayscale_filter(picture.get(), out.get()), 0);
  for (int i = 0; i < w * h; ++i) {
    ASSERT_EQ(out.bytes[i],
              GreyModel(picture.bytes[i], picture.bytes[i + w * h], picture.bytes[i + 2 * w * h]))
        << i;
  }
}

// The arguments are kept apart from the buffers so that a contract row can pass null while
// OutputBytes still reads the real output. The pointers must be declared after the buffers,
// because members are initialised in declaration order.
struct GrayscaleFixture {
  OwnedBuffer input = Image(10, 4, 3, RandomBytes(120, 2));
  OwnedBuffer grey = MakeBuffer({10, 4}, 1);
  buffer_t* input_arg = input.get();
  buffer_t* grey_arg = grey.get();
  int Run() { return grayscale_filter(input_arg, grey_arg); }
  std::vector<uint8_t> OutputBytes() const { return grey.bytes; }
};

TEST(GrayscaleFilterTest, Contract) {
  using F = GrayscaleFixture;
  // Each row breaks one thing in a fresh-sized call and names the buffer expected in the message.
  // Seven output columns still fit the input's ten, so that row tests the output's own limit;
  // shrinking the input to nine columns instead makes the ten-column output read beyond it, and
  // the input is named.
  RunTable<F>({
      {"null input", [](F& f) { f.input_arg = nullptr; }, kNull, {"input"}},
      {"null output", [](F& f) { f.grey_arg = nullptr; }, kNull, {"grayscale"}},
      {"16-bit input", [](F& f) { f.input.buffer.elem_size = 2; }, kBadType, {"input"}},
      {"two channels", [](F& f) { f.input.buffer.extent[2] = 2; }, kOutOfBounds, {"input"}},
      {"output of 7 columns",
       [](F& f) { f.grey.buffer.extent[0] = 7; },
       kOutOfBounds,
       {"grayscale"}},
      {"output wider than the input",
       [](F& f) { f.input.buffer.extent[0] = 9; },
       kOutOfBounds,
       {"input"}},
  });
}

// ---- box_filter_grayscale ----

int WindowModel(int width, int height, uint32_t box_size) {
  // The window is limited by the shorter side: 100 x 60 gives 30 - 1 = 29, so a box of 5 stays 5,
  // while 100 x 9 gives 4 - 1 = 3.
  int half_side = std::min(width, height) / 2;
  int k = std::min(half_side - 1, 253);
  // The comparison is made in 64 bits because a box size of 0xFFFFFFFF would turn negative as an
  // int and win the minimum.
  k = std::min<int64_t>(k, box_size);
  // Two is the smallest window, whatever the box size: 100 x 4 gives 2 - 1 = 1, which is raised to
  // 2.
  return std::max(k, 2);
}

// One pass of the blur along each line of |lines| samples.
std::vector<uint8_t> BoxPassModel(const std::vector<uint8_t>& in, int width, int height, int k,
                                  bool horizontal) {
  // The result goes to a separate vector, since later samples of a line still need the unblurred
  // values of earlier ones.
  std::vector<uint8_t> out(in.size());
  const int n = horizontal ? width : height;
  const int lines = horizontal ? height : width;
  for (int line = 0; line < lines; ++line) {
    auto s = [&](int p) {
      // Positions beyond either end take the value of the end sample, so a window has the same
      // total weight everywhere.
      p = std::min(std::max(p, 0), n - 1);
      return static_cast<int>(horizontal ? in[line * width + p] : in[p * width + line]);
    };
    for (int p = 0; p < n; ++p) {
      int a = (k - 1) / 2;
      int sum = 0;
      for (int j = -a; j <= a; ++j) sum += s(p + j);
      // An even window has no centre sample, so it is widened to k + 1 samples whose two outermost
      // count half. For k = 4 that is (2 * (s(p - 1) + s(p) + s(p + 1)) + s(p - 2) + s(p + 2)) /
      // 8. Both forms round down.
      int value = k % 2 == 1 ? sum / k : (2 * sum + s(p - k / 2) + s(p + k / 2)) / (2 * k);
      (horizontal ? out[line * width + p] : out[p * width + line]) = static_cast<uint8_t>(value);
    }
  }
  return out;
}

// The rows are blurred first and rounded down to bytes before the columns are. Swapping the passes
// could change single bytes, because the rounding happens between them.
std::vector<uint8_t> BoxModel(const std::vector<uint8_t>& in, int width, int height,
                              uint32_t box_size) {
  int k = WindowModel(width, height, box_size);
  return BoxPassModel(BoxPassModel(in, width, height, k, true), width, height, k, false);
}

TEST(BoxFilterGrayscaleTest, WindowFollowsTheImageSize) {
  EXPECT_EQ(WindowModel(100, 60, 5), 5);
  EXPECT_EQ(WindowModel(100, 9, 5), 3);
  EXPECT_EQ(WindowModel(100, 4, 5), 2);
  EXPECT_EQ(WindowModel(600, 600, 1000), 253);
}

TEST(BoxFilterGrayscaleTest, MatchesTheModel) {
  // The sizes cover odd and even windows, the smallest picture of 16 x 4, a box of 1 that is
  // raised to 2, and boxes cut down by the picture: 20 x 16 with 255 uses 7, and 99 x 77 with the
  // largest box uses 37.
  struct Case {
    int width, height;
    uint32_t box_size;
  } cases[] = {{100, 60, 5}, {100, 9, 5},  {100, 4, 5},   {16, 4, 5},           {100, 100, 40},
               {33, 47, 1},  {64, 64, 12}, {20, 16, 255}, {99, 77, 0xFFFFFFFFu}};
  uint32_t seed = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " box " << c.box_size);
    std::vector<uint8_t> values = RandomBytes(c.width * c.height, seed++);
    OwnedBuffer input = Image(c.width, c.height, 1, values);
    OwnedBuffer out = MakeBuffer({c.width, c.height}, 1);
    // This call must come before the in-place one, which overwrites the input that both results
    // are computed from.
    ASSERT_EQ(box_filter_grayscale(input.get(), c.box_size, out.get()), 0);
    EXPECT_EQ(out.bytes, BoxModel(values, c.width, c.height, c.box_size));

    // In place, as the vignette score uses it.
    ASSERT_EQ(box_filter_grayscale(input.get(), c.box_size, input.get()), 0);
    EXPECT_EQ(input.bytes, out.bytes);
  }
}

TEST(BoxFilterGrayscaleTest, BrightEdgeColumnRepeatsAtTheBorder) {
  const int w = 20, h = 20;  // k = 5
  std::vector<uint8_t> values(w * h, 0);
  // Every row is alike, so the vertical pass changes nothing and the expected values come from the
  // horizontal pass alone: 3 * 250 / 5 = 150 at x = 0.
  for (int y = 0; y < h; ++y) values[y * w] = 250;
  OwnedBuffer input = Image(w, h, 1, values);
  ASSERT_EQ(box_filter_grayscale(input.get(), 5, input.get()), 0);
  // x = 0 sees the edge sample three times (p - 2, p - 1, p), x = 1 twice, x = 2 once.
  EXPECT_EQ(input.bytes[10 * w + 0], 150);
  EXPECT_EQ(input.bytes[10 * w + 1], 100);
  EXPECT_EQ(input.bytes[10 * w + 2], 50);
  EXPECT_EQ(input.bytes[10 * w + 3], 0);
}

TEST(BoxFilterGrayscaleTest, RegionInsideALargerImage) {
  const int w = 40, h = 30;
  std::vector<uint8_t> values = RandomBytes(w * h, 7);
  OwnedBuffer input = Image(w, h, 1, values);
  // Regions away from the edges, and regions that touch one or two of them
  // (the samples beyond the input repeat its edge, not the region's).
  struct Region {
    int x, y, width, height;
  } regions[] = {{5, 9, 16, 4}, {1, 0, 39, 30}, {0, 3, 39, 7}, {2, 25, 36, 5}, {0, 0, 40, 30}};
  // At 40 x 30 the limit is 14, so these boxes are used unchanged. The window has to follow the
  // input's size: the 16 x 4 region taken by itself would reduce it to 2.
  for (uint32_t box_size : {3u, 4u, 5u}) {
    std::vector<uint8_t> whole = BoxModel(values, w, h, box_size);
    for (const Region& r : regions) {
      SCOPED_TRACE(::testing::Message() << "box " << box_size << " region " << r.width << " x "
                                        << r.height << " at " << r.x << ", " << r.y);
      // The output's minimum places the region in the input's coordinates, while its bytes start
      // at the region's own corner; hence the shift by r.x and r.y in the comparison.
      OwnedBuffer out = MakeBuffer({r.width, r.height}, 1, {r.x, r.y});
      ASSERT_EQ(box_filter_grayscale(input.get(), box_size, out.get()), 0);
      for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) {
          ASSERT_EQ(out.bytes[y * r.width + x], whole[(y + r.y) * w + x + r.x]) << x << ", " << y;
        }
      }
    }
  }
}

// At 20 x 8 the box of 5 is cut to a window of 3, as half the height less one is 3.
struct BoxFixture {
  OwnedBuffer input = Image(20, 8, 1, RandomBytes(160, 3));
  OwnedBuffer vert = MakeBuffer({20, 8}, 1);
  buffer_t* input_arg = input.get();
  buffer_t* vert_arg = vert.get();
  int Run() { return box_filter_grayscale(input_arg, 5, vert_arg); }
  std::vector<uint8_t> OutputBytes() const { return vert.bytes; }
};

TEST(BoxFilterGrayscaleTest, Contract) {
  using F = BoxFixture;
  RunTable<F>({
      {"null input", [](F& f) { f.input_arg = nullptr; }, kNull, {"input"}},
      {"null output", [](F& f) { f.vert_arg = nullptr; }, kNull, {"vert"}},
      {"16-bit output", [](F& f) { f.vert.buffer.elem_size = 2; }, kBadType, {"vert"}},
      {"input stride 2",
       [](F& f) {
         // With steps of 2 and 40 the last sample lies at 7 * 40 + 19 * 2 = 318, so the storage is
         // doubled to 320 bytes. The resize may move it, so the host pointer has to be set again.
         f.input.bytes.resize(f.input.bytes.size() * 2);
         f.input.buffer.host = f.input.bytes.data();
         f.input.buffer.stride[0] = 2;
         f.input.buffer.stride[1] = 40;
       },
       kConstraint,
       {"input"}},
      {"output of 15 columns",
       [](F& f) {
         // Both widths shrink together, so the output still lies within the input and only its
         // minimum of 16 columns is violated.
         f.input.buffer.extent[0] = 15;
         f.vert.buffer.extent[0] = 15;
       },
       kOutOfBounds,
       {"vert"}},
      {"output of 3 rows",
       [](F& f) {
         // The same for the minimum of 4 rows.
         f.input.buffer.extent[1] = 3;
         f.vert.buffer.extent[1] = 3;
       },
       kOutOfBounds,
       {"vert"}},
      {"output outside the input", [](F& f) { f.vert.buffer.min[0] = 1; }, kOutOfBounds, {"input"}},
      {"scratch allocation of a 40-column blur fails",
       [](F& f) {
         // Both pictures are replaced by wider ones, so the argument pointers are taken again from
         // the new buffers.
         f.input = Image(40, 8, 1, RandomBytes(320, 3));
         f.vert = MakeBuffer({40, 8}, 1);
         f.input_arg = f.input.get();
         f.vert_arg = f.vert.get();
       },
       kOutOfMemory,
       {"Out of memory (halide_malloc returned NULL)"},
       true},
  });
}

// ---- normalize_filter ----

std::vector<uint8_t> NormalizeModel(const std::vector<uint8_t>& in, int pixels, int channels) {
  // Each channel is stretched by its own darkest and brightest sample, so a channel's result does
  // not depend on the others.
  std::vector<uint8_t> out(in.size());
  for (int c = 0; c < channels; ++c) {
    const uint8_t* plane = in.data() + c * pixels;
    uint8_t black = 255, white = 0;
    for (int i = 0; i < pixels; ++i) {
      black = std::min(black, plane[i]);
      white = std::max(white, plane[i]);
    }
    // A flat channel would divide by zero; with a scale of 1 its offsets, all zero, give black.
    float scale = white > black ? 255.0f / static_cast<float>(white - black) : 1.0f;
    for (int i = 0; i < pixels; ++i) {
      uint8_t offset = static_cast<uint8_t>(plane[i] - black);
      // The product is cut off, not rounded: 100 in a span of 50 to 150 gives 2.55 * 50 = 127.5,
      // stored as 127. The scale is rounded before it is multiplied, so a span of 7 reaches just
      // under 255 and its brightest sample becomes 254.
      out[c * pixels + i] = static_cast<uint8_t>(scale * static_cast<float>(offset));
    }
  }
  return out;
}

TEST(NormalizeFilterTest, StretchesEachChannel) {
  // Channel 0 spans 50 to 150, channel 1 a span of 7, channel 2 is flat.
  std::vector<uint8_t> values = {50, 100, 150, 75, 20, 27, 23, 27, 80, 80, 80, 80};
  OwnedBuffer image = Image(4, 1, 3, values);
  // Input and output are the same buffer, so this also checks that the extremes are taken from the
  // samples before any is overwritten.
  ASSERT_EQ(normalize_filter(image.get(), image.get()), 0);
  EXPECT_EQ(image.bytes, std::vector<uint8_t>({0, 127, 255, 63, 0, 254, 109, 254, 0, 0, 0, 0}));
  EXPECT_EQ(NormalizeModel(values, 4, 3), image.bytes);
}

TEST(NormalizeFilterTest, MatchesTheModelAtOddWidths) {
  for (int width : {1, 3, 17, 100}) {
    SCOPED_TRACE(width);
    const int height = 9, channels = 2;
    std::vector<uint8_t> values = RandomBytes(width * height * channels, 40 + width);
    // The values are squeezed into 30 to 115 so that there is a real stretch; full-range noise
    // would come out almost unchanged in the larger pictures.
    for (uint8_t& v : values) v = static_cast<uint8_t>(30 + v / 3);
    OwnedBuffer input = Image(width, height, channels, values);
    OwnedBuffer out = MakeBuffer({width, height, channels}, 1);
    ASSERT_EQ(normalize_filter(input.get(), out.get()), 0);
    EXPECT_EQ(out.bytes, NormalizeModel(values, width * height, channels));
  }
}

struct NormalizeFixture {
  OwnedBuffer input = Image(6, 5, 1, RandomBytes(30, 4));
  OwnedBuffer result = MakeBuffer({6, 5, 1}, 1);
  buffer_t* input_arg = input.get();
  buffer_t* result_arg = result.get();
  int Run() { return normalize_filter(input_arg, result_arg); }
  std::vector<uint8_t> OutputBytes() const { return result.bytes; }
};

TEST(NormalizeFilterTest, Contract) {
  using F = NormalizeFixture;
  RunTable<F>({
      {"null input", [](F& f) { f.input_arg = nullptr; }, kNull, {"input"}},
      {"null result", [](F& f) { f.result_arg = nullptr; }, kNull, {"result"}},
      {"32-bit input", [](F& f) { f.input.buffer.elem_size = 4; }, kBadType, {"input"}},
      {"result has a channel the input lacks",
       [](F& f) { f.result.buffer.extent[2] = 2; },
       kOutOfBounds,
       {"input"}},
  });
}

// ---- gaussian_weighted_mean ----

float GaussianMeanModel(const std::vector<uint8_t>& in, int width, int height, int channels,
                        float center_x, float center_y) {
  // The variance is the side squared over 16, a standard deviation of a quarter of the side. At
  // width 100 it is 625, so a pixel 25 columns from the centre in the centre's row weighs
  // exp(-0.5), about 0.61.
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float variance_x = w * (w * 0.25f) * 0.25f;
  const float variance_y = h * (h * 0.25f) * 0.25f;
  std::vector<float> weight(width * height);
  float s = 0.0f;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float dy = static_cast<float>(y) - center_y;
      float dx = static_cast<float>(x) - center_x;
      weight[y * width + x] = expf(-0.5f * (dy * dy / variance_y + dx * dx / variance_x));
      s += weight[y * width + x];
    }
  }
  // When the centre is so far away that every weight underflows to zero, the weighted sums are
  // zero too, and this makes the mean 0 instead of NaN.
  if (s == 0.0f) s = 1.0f;
  float mean = 0.0f;
  for (int c = 0; c < channels; ++c) {
    float t = 0.0f;
    for (int i = 0; i < width * height; ++i) {
      t += weight[i] * static_cast<float>(in[c * width * height + i]);
    }
    // Each channel's weighted mean is added here; the final division averages them, so all
    // channels count equally.
    mean += t / s;
  }
  return mean / static_cast<float>(channels);
}

// Normalised weights must give back the value of a flat picture wherever the centre lies.
TEST(GaussianWeightedMeanTest, FlatImageGivesItsValue) {
  OwnedBuffer flat = Image(30, 20, 1, std::vector<uint8_t>(600, 93));
  OwnedBuffer result = MakeBuffer({1}, 4);
  ASSERT_EQ(gaussian_weighted_mean(flat.get(), result.get(), 14.5f, 9.5f), 0);
  float mean;
  // The result is a single float kept in byte storage, so it is copied out rather than read
  // through a cast pointer.
  memcpy(&mean, result.bytes.data(), 4);
  EXPECT_NEAR(mean, 93.0f, 93.0f * 1e-5f);
}

TEST(GaussianWeightedMeanTest, MatchesTheModel) {
  struct Case {
    int width, height, channels;
    float cx, cy;
  } cases[] = {{100, 75, 1, 49.5f, 37.0f}, {64, 100, 3, 20.0f, 80.0f}, {9, 5, 2, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " x " << c.channels);
    std::vector<uint8_t> values = RandomBytes(c.width * c.height * c.channels, c.width);
    OwnedBuffer input = Image(c.width, c.height, c.channels, values);
    OwnedBuffer result = MakeBuffer({1}, 4);
    ASSERT_EQ(gaussian_weighted_mean(input.get(), result.get(), c.cx, c.cy), 0);
    float mean;
    memcpy(&mean, result.bytes.data(), 4);
    float model = GaussianMeanModel(values, c.width, c.height, c.channels, c.cx, c.cy);
    // The tolerance is relative, as float sums depend on the order in which the terms are added.
    EXPECT_NEAR(mean, model, fabsf(model) * 1e-5f);
  }
}

TEST(GaussianWeightedMeanTest, BrightCentreWeighsMoreThanBrightCorners) {
  const int w = 40, h = 40;
  std::vector<uint8_t> centre(w * h), corners(w * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float r = hypotf(x - 19.5f, y - 19.5f);
      // The ramp falls from 248 next to the centre to 6 in the corners. Its plain mean is only
      // about 117, so exceeding 127.5 below requires the centre to weigh more.
      centre[y * w + x] = static_cast<uint8_t>(std::max(0.0f, 255.0f - 9.0f * r));
      // The two pictures add up to 255 at every pixel, so their weighted means lie on opposite
      // sides of 127.5.
      corners[y * w + x] = static_cast<uint8_t>(255 - centre[y * w + x]);
    }
  }
  float means[2];
  for (int i = 0; i < 2; ++i) {
    OwnedBuffer image = Image(w, h, 1, i == 0 ? centre : corners);
    OwnedBuffer result = MakeBuffer({1}, 4);
    ASSERT_EQ(gaussian_weighted_mean(image.get(), result.get(), 19.5f, 19.5f), 0);
    memcpy(&means[i], result.bytes.data(), 4);
  }
  EXPECT_GT(means[0], 127.5f);
  EXPECT_LT(means[1], 127.5f);
}

// The centre 3.5, 3.5 is the middle of columns and rows 0 to 7, and the output is one 4-byte
// float.
struct GaussianFixture {
  OwnedBuffer input = Image(8, 8, 1, RandomBytes(64, 5));
  OwnedBuffer result = MakeBuffer({1}, 4);
  buffer_t* input_arg = input.get();
  buffer_t* result_arg = result.get();
  int Run() { return gaussian_weighted_mean(input_arg, result_arg, 3.5f, 3.5f); }
  std::vector<uint8_t> OutputBytes() const { return result.bytes; }
};

TEST(GaussianWeightedMeanTest, Contract) {
  using F = GaussianFixture;
  RunTable<F>({
      {"null input", [](F& f) { f.input_arg = nullptr; }, kNull, {"input"}},
      {"null result", [](F& f) { f.result_arg = nullptr; }, kNull, {"result"}},
      {"8-bit result", [](F& f) { f.result.buffer.elem_size = 1; }, kBadType, {"result"}},
      {"input min 1", [](F& f) { f.input.buffer.min[0] = 1; }, kOutOfBounds, {"input"}},
      {"result without index 0",
       [](F& f) { f.result.buffer.min[0] = 1; },
       kOutOfBounds,
       {"Output buffer result"}},
  });
}

}  // namespace
}  // namespace pipelines
}  // namespace editor
