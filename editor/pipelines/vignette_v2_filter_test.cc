// The vignette filter against a scalar model of its formulas, with the
// worked values and the contract.
#include "editor/pipelines/vignette_v2_filter.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include "editor/pipelines/testing/contract_table.h"
#include "editor/pipelines/testing/runtime_use.h"
#include "editor/pipelines/testing/test_images.h"

namespace editor {
namespace pipelines {
namespace {

using namespace testing::result_codes;
using testing::MakeBuffer;
using testing::OwnedBuffer;
using testing::RunTable;

// Scales the 32-bit sum of a 16-bit by 16-bit product to 8 bits, close to plain truncation to the
// top byte. Grey 128 gives 65535 * 32896 = 2155839360, which is 128.5 * 2^24 and comes out as 128.
// Unsigned arithmetic matters at the top: for 65535 * 65535 the inner sum wraps, its shifted term
// becomes 0 and the result is still 255.
uint32_t Q(uint32_t v) { return (v + ((v + 16809984u) >> 24) + 32767u) >> 24; }

// The mask value of column x in row y of a width x height picture.
int MaskModel(int x, int y, int width, int height, float cx, float cy, float diameter) {
  // Substituting a, b, k1 and k2, t is 1 + (1 - a * dist) / b. The mask is therefore full up to
  // dist = 1 / a, half the picture's diagonal times h, and reaches 0 at dist = (b + 1) / a. For
  // diameter 1.5 on 400 x 300, h is 0.75, the diagonal 500 and the full radius 187.5 pixels.
  const float h = std::max(diameter * 0.5f, 0.0001f);
  const float e = VignetteFastExponential(diameter);
  const float d = sqrtf(static_cast<float>(width * width + height * height));
  const float a = 2.0f / (d * h);
  const float b = (e + 1.25f) / (1.4142135f * h);
  const float k1 = a / b, k2 = (b + 1.0f) / a;
  // Distances run from the integer pixel position, without a half-pixel offset, so with centre
  // (0.5, 0.5) column 200 of 400 lies exactly on the centre.
  const float dy = static_cast<float>(y) - cy * static_cast<float>(height);
  const float dx = static_cast<float>(x) - cx * static_cast<float>(width);
  const float dist = sqrtf(dy * dy + dx * dx);
  const float t = std::max(std::min(k1 * (k2 - dist), 1.0f), 0.0f);
  // The smoothstep is squared before rounding. At the corner of that 400 x 300 picture dist is
  // 250, t about 0.895, s about 0.969 and s * s * 255 about 239.55, which rounds to 240.
  const float s = t * t * (3.0f - (t + t));
  return static_cast<int>(s * s * 255.0f + 0.5f);
}

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// Darkens one pixel by mask m in luma and chroma form: luma scales with m, chroma moves only part
// of the way to neutral, and the result is converted back and clamped.
Rgb PixelModel(Rgb in, int m) {
  const uint32_t r16 = 257u * in.r, g16 = 257u * in.g, b16 = 257u * in.b;
  const uint32_t y8 = Q(19595u * r16 + 38469u * g16 + 7471u * b16);
  // The bias of 32767 * 65536 keeps the sum within uint32 for 8-bit channels: the negative weights
  // add up to -32767, so the smallest sum is 32767 and the largest 4294868992. The same holds for
  // cr8.
  const uint32_t cb8 = Q(static_cast<uint32_t>(-11075 * static_cast<int64_t>(r16) -
                                               21692 * static_cast<int64_t>(g16) +
                                               32768 * static_cast<int64_t>(b16) + 32767 * 65536));
  const uint32_t cr8 = Q(static_cast<uint32_t>(32768 * static_cast<int64_t>(r16) -
                                               27459 * static_cast<int64_t>(g16) -
                                               5308 * static_cast<int64_t>(b16) + 32767 * 65536));
  const int64_t ys = (static_cast<int64_t>(y8) * m) / 255;
  // Chroma keeps 76/255 of its own value and takes 179/255 from cs, its value scaled about neutral
  // by the mask. At m = 255 cs equals k8, so chroma is unchanged; at m = 0 cs is 127. The final
  // shifts are a rounded division by 255.
  auto neutral = [&](int64_t k8) {
    const int64_t cs = ((2 * k8 - 255) * m + 65025) / 510;
    const int64_t t = 76 * k8 + 179 * cs + 128;
    return (t + (t >> 8)) >> 8;
  };
  const int64_t y16 = 257 * ys, cb16 = 257 * neutral(cb8) - 32768,
                cr16 = 257 * neutral(cr8) - 32768;
  // Sums may leave the uint32 range on both sides, so they are clamped in 64 bits before the cast;
  // a negative sum would otherwise wrap to a bright value.
  auto out = [](int64_t v) {
    return static_cast<int>(Q(static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 65535LL * 65535))));
  };
  return {out(65535 * y16 + 61 * cb16 + 91880 * cr16 + 32768),
          out(65535 * y16 - 22544 * cb16 - 46792 * cr16),
          out(65535 * y16 + 116128 * cb16 + 65 * cr16 + 32768)};
}

TEST(VignetteTest, FastExponentialFollowsExp) {
  for (float d = 0.2f; d <= 2.0f; d += 0.05f) {
    // The tolerance is relative, 2e-6 of the expected value, because exp(2.5 d - 3) grows from
    // about 0.08 to about 7.4 over the tested diameters.
    EXPECT_NEAR(VignetteFastExponential(d), expf(2.5f * d - 3.0f), 2e-6f * expf(2.5f * d - 3.0f))
        << d;
  }
}

TEST(VignetteTest, WorkedPixelValues) {
  // Grey is not kept exactly even under a full mask. Chroma 128 widens to 257 * 128 = 32896, which
  // is 128 above the 32768 zero point, and that lifts red and blue to 129 and lowers green to 127.
  EXPECT_EQ(PixelModel({128, 128, 128}, 255), (Rgb{129, 127, 129}));
  // Luma is 0 here, but chroma is only pulled towards neutral: cb 84 becomes 114 and cr 255
  // becomes 165, which leaves red at 52 while green and blue clamp to 0.
  EXPECT_EQ(PixelModel({255, 0, 0}, 0), (Rgb{52, 0, 0}));
  EXPECT_EQ(PixelModel({200, 100, 50}, 0), (Rgb{21, 0, 0}));
  EXPECT_EQ(PixelModel({200, 100, 50}, 128), (Rgb{110, 47, 13}));
  EXPECT_EQ(PixelModel({0, 0, 0}, 255), (Rgb{0, 0, 0}));
  EXPECT_EQ(PixelModel({255, 255, 255}, 255), (Rgb{255, 255, 255}));
  // Centre (0.5, 0.5), diameter 1.5 on 400 x 300: the corners get mask 240.
  EXPECT_EQ(MaskModel(0, 0, 400, 300, 0.5f, 0.5f, 1.5f), 240);
  EXPECT_EQ(MaskModel(200, 150, 400, 300, 0.5f, 0.5f, 1.5f), 255);
}

TEST(VignetteTest, MatchesTheModel) {
  struct Case {
    int w, h;
    float cx, cy, diameter;
  } cases[] = {{400, 300, 0.5f, 0.5f, 1.5f}, {37, 21, 0.3f, 0.8f, 0.5183f},
               {16, 5, 1.0f, 0.0f, 0.2f},    {17, 6, 0.5f, 0.5f, 1.0f},
               {33, 7, 0.1f, 0.9f, 1.2f},    {53, 40, 0.66f, 0.33f, 2.0f}};
  // Widths that are no multiple of 16, centres on the border and both ends of the diameter range
  // are covered. In the 16 x 5 case the mask reaches 0 about 8.7 pixels from the centre at x = 16,
  // so columns 0 to 7 are fully masked.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    OwnedBuffer in = MakeBuffer({c.w, c.h, 3}, 1);
    // Seeding with the width gives the same bytes on every run and different ones for each case.
    std::mt19937 random(c.w);
    for (uint8_t& byte : in.bytes) byte = static_cast<uint8_t>(random());
    OwnedBuffer out = MakeBuffer({c.w, c.h, 3}, 1);
    ASSERT_EQ(vignette_v2_filter(in.get(), c.cx, c.cy, c.diameter, out.get()), 0);
    const int plane = c.w * c.h;
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        const int i = y * c.w + x;
        const Rgb expected = PixelModel({in.bytes[i], in.bytes[plane + i], in.bytes[2 * plane + i]},
                                        MaskModel(x, y, c.w, c.h, c.cx, c.cy, c.diameter));
        ASSERT_EQ((Rgb{out.bytes[i], out.bytes[plane + i], out.bytes[2 * plane + i]}), expected)
            << x << "," << y;
      }
    }
  }
}

// One task per row, each with its own mask row as the only scratch block.
TEST(VignetteTest, TaskPerRowWithItsMaskRow) {
  SKIP_UNLESS_PHONE_SCHEDULES();
  for (int height : {1, 9, 40}) {
    SCOPED_TRACE(height);
    OwnedBuffer in = MakeBuffer({37, height, 3}, 1);
    OwnedBuffer out = MakeBuffer({37, height, 3}, 1);
    const testing::RuntimeUse use = testing::MeasureRuntimeUse(
        [&] { return vignette_v2_filter(in.get(), 0.4f, 0.6f, 1.0f, out.get()); });
    EXPECT_EQ(use.result, 0);
    EXPECT_EQ(use.loops, std::vector<int>{height});
    EXPECT_EQ(use.blocks, height);
  }
}

// With diameter 2 the full radius is half the diagonal, so even pixel (0, 0) sits on the edge of
// the disc and gets mask 255. A plane is 32 * 16 = 512 bytes, so bytes 0, 512 and 1024 are its
// three channels.
TEST(VignetteTest, UniformGreyInsideTheDisc) {
  OwnedBuffer in = MakeBuffer({32, 16, 3}, 1);
  std::fill(in.bytes.begin(), in.bytes.end(), 128);
  OwnedBuffer out = MakeBuffer({32, 16, 3}, 1);
  ASSERT_EQ(vignette_v2_filter(in.get(), 0.5f, 0.5f, 2.0f, out.get()), 0);
  EXPECT_EQ(out.bytes[0], 129);
  EXPECT_EQ(out.bytes[512], 127);
  EXPECT_EQ(out.bytes[1024], 129);
}

// A valid call that each contract row spoils in one respect. The argument pointers are separate
// members so that a row can pass null while the buffers stay alive; they must be declared after
// the buffers that initialise them.
struct VignetteFixture {
  OwnedBuffer input = MakeBuffer({16, 4, 3}, 1);
  OwnedBuffer f1 = MakeBuffer({16, 4, 3}, 1);
  buffer_t* input_arg = input.get();
  buffer_t* f1_arg = f1.get();
  float center_x = 0.5f, center_y = 0.5f, diameter = 1.0f;
  VignetteFixture() { std::fill(f1.bytes.begin(), f1.bytes.end(), 0x5A); }
  int Run() { return vignette_v2_filter(input_arg, center_x, center_y, diameter, f1_arg); }
  std::vector<uint8_t> OutputBytes() const { return f1.bytes; }
  // Replaces the output, so the 0x5A fill and the argument pointer have to be set again for the
  // new buffer.
  void Reshape(std::vector<int> extents, std::vector<int> mins = {}) {
    f1 = MakeBuffer(extents, 1, mins);
    std::fill(f1.bytes.begin(), f1.bytes.end(), 0x5A);
    f1_arg = f1.get();
  }
};

TEST(VignetteTest, Contract) {
  using F = VignetteFixture;
  // Each row holds a change to the fixture, the expected code and pieces of the expected message.
  // The last row leaves the arguments valid and sets the trailing flag for the failed allocation.
  // NaN is expected to fail as too large, not as too small.
  RunTable<F>({
      {"null input", [](F& f) { f.input_arg = nullptr; }, kNull, {"input"}},
      {"null output", [](F& f) { f.f1_arg = nullptr; }, kNull, {"f1"}},
      {"output elem_size 2",
       [](F& f) { f.f1.buffer.elem_size = 2; },
       kBadType,
       {"Output buffer f1 has type", "uint8"}},
      {"output 15 columns wide",
       [](F& f) {
         f.Reshape({15, 4, 3});
       },
       kOutOfBounds,
       {"Output buffer f1 is accessed", "dimension 0"}},
      {"output rows from 5",
       [](F& f) {
         f.Reshape({16, 4, 3}, {0, 5});
       },
       kOutOfBounds,
       {"Output buffer f1 is accessed", "dimension 1"}},
      {"input of 2 channels",
       [](F& f) { f.input.buffer.extent[2] = 2; },
       kOutOfBounds,
       {"Input buffer input"}},
      {"diameter 0.19", [](F& f) { f.diameter = 0.19f; }, kTooSmall, {"diameter"}},
      {"diameter NaN", [](F& f) { f.diameter = NAN; }, kTooLarge, {"diameter"}},
      {"center_x 1.0000001", [](F& f) { f.center_x = 1.0000001f; }, kTooLarge, {"center_x"}},
      {"four output channels",
       [](F& f) {
         f.Reshape({16, 4, 4});
       },
       kExplicitBounds,
       {"for f1 in c"}},
      {"mask row allocation fails",
       [](F&) {},
       kOutOfMemory,
       {"Out of memory (halide_malloc returned NULL)"},
       true},
  });
  // The upper bound of the centre is inclusive: 1.0 passes, while the next float above it is
  // refused in the table.
  VignetteFixture edge;
  edge.center_x = 1.0f;
  EXPECT_EQ(edge.Run(), 0);

  buffer_t narrow = testing::MakeQuery({15, 4, 3});
  OwnedBuffer input = MakeBuffer({15, 4, 3}, 1);
  testing::HalideLogCapture log;
  EXPECT_EQ(vignette_v2_filter(input.get(), 0.5f, 0.5f, 1.0f, &narrow), kRegionSmaller);
  EXPECT_NE(log.Text().find("constraints on Output buffer f1 to"), std::string::npos) << log.Text();
}

}  // namespace
}  // namespace pipelines
}  // namespace editor
