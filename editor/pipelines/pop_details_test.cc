// pop_details against a scalar model of its formulas (over the models of the
// local Laplacian and the structure mask), its edge cases and its contract.
#include "editor/pipelines/pop_details.h"

#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <vector>

#include "editor/pipelines/editing/filters/halide/local_laplacians_pop.h"
#include "editor/pipelines/testing/contract_table.h"
#include "editor/pipelines/testing/local_laplacians_reference.h"
#include "editor/pipelines/testing/structure_mask_reference.h"
#include "editor/pipelines/testing/test_images.h"

namespace editor {
namespace pipelines {
namespace {

using namespace testing::result_codes;
using testing::MakeBuffer;
using testing::OwnedBuffer;
using testing::RunTable;

// Must equal the generator's constant to the last bit, since the model's output is compared
// exactly.
constexpr float kUnit = 0.0039215689f;

// Each plane has its own seed, so the channels differ and the colour-difference term is exercised.
OwnedBuffer Picture(int width, int height, uint32_t seed) {
  OwnedBuffer picture = MakeBuffer({width, height, 3}, 1);
  for (int c = 0; c < 3; ++c) {
    const std::vector<uint8_t> plane = testing::PhotoLikePicture(width, height, seed + c);
    std::copy(plane.begin(), plane.end(), picture.bytes.begin() + c * width * height);
  }
  return picture;
}

// The additions are grouped as in the generator, because another order can round differently and
// the cast truncates, turning a tiny error into a whole step.
int Luminance(int r, int g, int b) {
  const float v = 0.114f * b + (0.587f * g + 0.299f * r);
  return static_cast<int>(std::max(std::min(v, 255.0f), 0.0f));
}

// Follows the pipeline stage by stage: luminance, smoothing, optional mask, then the change per
// channel. It leaves out the pipeline's saturation and NaN handling, so strengths must stay small
// enough for the change to fit an int.
std::vector<uint8_t> PopDetailsModel(const OwnedBuffer& picture, bool use_mask, int offset,
                                     float strength) {
  const int w = picture.buffer.extent[0], h = picture.buffer.extent[1], n = w * h;
  const uint8_t* p = picture.bytes.data();
  std::vector<uint8_t> lum(n);
  for (int i = 0; i < n; ++i) lum[i] = Luminance(p[i], p[n + i], p[2 * n + i]);

  int levels;
  ComputeNumPyramidLevels(w, h, &levels);
  // The second value is the remapping level counted from the top and kept at 0 or above: 6 levels
  // with offset 7 give 6 - 1 - 7 = -2, raised to 0.
  const testing::LocalLaplaciansParams params = {
      levels, std::max(levels - 1 - offset, 0), 10, 0.4f, 2.0f, 1.5f};
  const std::vector<uint8_t> smooth =
      testing::LocalLaplaciansReference(lum.data(), w, w, h, params, testing::Region{0, 0, w, h});
  std::vector<uint8_t> mask;
  if (use_mask) {
    // The long side is capped at 400 and the other scaled with integer division, multiplying
    // first: 800 x 600 gives 400 x 300, while 33 x 70 stays as it is.
    const int mw = h < w ? std::min(w, 400) : std::min(h, 400) * w / h;
    const int mh = h < w ? std::min(w, 400) * h / w : std::min(h, 400);
    const uint8_t zero = 0;
    mask =
        testing::StructureMaskReference({&zero, 1, 1, 1, 1}, {p, w, h, w, n}, mh, mw, 0, 0, w, h);
  }
  std::vector<uint8_t> out(3 * n);
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < n; ++i) {
      const int l = lum[i], s = smooth[i], v = p[c * n + i];
      // With s in 0 ... 255, ds stays within about half a unit of 0, so ws is at least about 0.025
      // and the division below is never by zero.
      const float ds = s * kUnit - 0.5f, ws = 0.275f - ds * ds;
      const float dl = l * kUnit - 0.5f, wl = 0.275f - dl * dl;
      // Where l equals s the ratio is 1.2 and the gain about 0.2, so v - l = 52 adds 10 after
      // truncation.
      const float gain = std::min((wl * 1.2f) / ws, 1.25f) - 1.0f;
      const int t = static_cast<int>(gain * static_cast<float>(v - l));
      const int d = (l - s) + t;
      const float change = use_mask ? (static_cast<float>(mask[i]) * (strength * d)) * kUnit
                                    : strength * static_cast<float>(d);
      // Truncation comes before the bias: a change of -45.7 becomes -45 and gives 83, where adding
      // 128 first would give 82.
      out[c * n + i] = static_cast<uint8_t>(std::clamp(static_cast<int>(change) + 128, 0, 255));
    }
  }
  return out;
}

TEST(PopDetailsTest, MatchesTheModel) {
  struct Case {
    int w, h;
    bool use_mask;
    int offset;
    float strength;
  } cases[] = {
      {48, 40, true, 7, 2.25f}, {70, 33, false, 7, 2.25f}, {33, 70, true, 4, 1.0f},
      {130, 97, true, 9, 0.6f}, {16, 16, false, 5, 3.0f},
  };
  for (const Case& c : cases) {
    // Packs the size into one number for the failure trace: 130 x 97 shows as 130097.
    SCOPED_TRACE(c.w * 1000 + c.h);
    OwnedBuffer picture = Picture(c.w, c.h, c.w);
    OwnedBuffer result = MakeBuffer({c.w, c.h, 3}, 1);
    ASSERT_EQ(pop_details(picture.get(), c.use_mask, c.offset, c.strength, result.get()), 0);
    EXPECT_EQ(result.bytes, PopDetailsModel(picture, c.use_mask, c.offset, c.strength));
  }
}

TEST(PopDetailsTest, ZeroStrengthGivesNoChange) {
  OwnedBuffer picture = Picture(40, 24, 3);
  OwnedBuffer result = MakeBuffer({40, 24, 3}, 1);
  ASSERT_EQ(pop_details(picture.get(), true, 7, 0.0f, result.get()), 0);
  EXPECT_EQ(result.bytes, std::vector<uint8_t>(result.bytes.size(), 128));
}

TEST(PopDetailsTest, GreyLuminanceTruncates) {
  // A grey pixel's single-precision sum falls just below v for these values.
  const std::vector<int> below = {37, 61, 74, 93, 111, 122, 148, 186, 215, 222, 233, 244, 253};
  for (int v = 0; v < 256; ++v) {
    const bool listed = std::find(below.begin(), below.end(), v) != below.end();
    // Checks the model's own rounding, not the pipeline: 37 must come out as 36.
    EXPECT_EQ(Luminance(v, v, v), listed ? v - 1 : v) << v;
  }
}

struct PopDetailsFixture {
  OwnedBuffer input = Picture(24, 20, 1);
  OwnedBuffer result = MakeBuffer({24, 20, 3}, 1);
  buffer_t* input_arg = input.get();
  buffer_t* result_arg = result.get();
  bool use_mask = true;
  int offset = 7;
  float strength = 2.25f;
  // A known fill makes any write by a refused call visible in OutputBytes.
  PopDetailsFixture() { std::fill(result.bytes.begin(), result.bytes.end(), 0x5A); }
  int Run() { return pop_details(input_arg, use_mask, offset, strength, result_arg); }
  std::vector<uint8_t> OutputBytes() const { return result.bytes; }
};

TEST(PopDetailsTest, Contract) {
  using F = PopDetailsFixture;
  RunTable<F>({
      {"null input", [](F& f) { f.input_arg = nullptr; }, kNull, {"input"}},
      {"null result", [](F& f) { f.result_arg = nullptr; }, kNull, {"result"}},
      {"result elem_size 2",
       [](F& f) { f.result.buffer.elem_size = 2; },
       kBadType,
       {"Output buffer result", "uint8"}},
      {"input of 2 channels",
       [](F& f) { f.input.buffer.extent[2] = 2; },
       kOutOfBounds,
       {"Input buffer input"}},
      {"offset 3", [](F& f) { f.offset = 3; }, kTooSmall, {"remapping_offset_from_top"}},
      {"offset 10 without mask",
       [](F& f) {
         // The extern stage sees 9 in place of 10, so the expected error has to come from the
         // pipeline's own range check.
         f.offset = 10;
         f.use_mask = false;
       },
       kTooLarge,
       {"remapping_offset_from_top"}},
      {"strength NaN", [](F& f) { f.strength = NAN; }, kTooLarge, {"strength"}},
      {"strength below 0", [](F& f) { f.strength = -1.0f; }, kTooSmall, {"strength"}},
      {"scratch allocation fails",
       [](F&) {},
       kOutOfMemory,
       {"Out of memory (halide_malloc returned NULL)"},
       true},
  });
  PopDetailsFixture largest;
  // FLT_MAX is the upper end of the allowed range. The product with the change can become
  // infinite, and a zero mask then makes it NaN, which the pipeline treats as no change; only the
  // result code is checked.
  largest.strength = 3.4028234663852886e38f;
  EXPECT_EQ(largest.Run(), 0);
}

TEST(PopDetailsTest, QueriesReceiveTheRegionsTheCallNeeds) {
  OwnedBuffer result = MakeBuffer({24, 20, 3}, 1);
  buffer_t input = testing::MakeQuery({24, 20, 3});
  ASSERT_EQ(pop_details(&input, true, 7, 2.25f, result.get()), 0);
  EXPECT_EQ(input.elem_size, 1);
  for (int d = 0; d < 3; ++d) {
    // The bounds are inequalities because the stages before the result may need more than its
    // region.
    EXPECT_LE(input.min[d], 0) << d;
    EXPECT_GE(input.min[d] + input.extent[d], result.buffer.extent[d]) << d;
  }
  EXPECT_EQ(input.stride[0], 1);
  EXPECT_EQ(input.stride[1], input.extent[0]);
  EXPECT_EQ(input.stride[2], input.extent[0] * input.extent[1]);

  // A queried result is widened to the blocks the schedule writes.
  OwnedBuffer picture = Picture(24, 20, 1);
  // Four pixels at 10 are fewer than one vector of 8 and four rows fewer than one task of 16, so
  // both extents must grow.
  buffer_t small = testing::MakeQuery({4, 4, 3}, {10, 10});
  ASSERT_EQ(pop_details(picture.get(), false, 7, 1.0f, &small), 0);
  EXPECT_GE(small.extent[0], 8);
  EXPECT_GE(small.extent[1], 16);
  EXPECT_EQ(small.extent[2], 3);
}

TEST(PopDetailsTest, PicturesBelowSixteenPixelsAreRefused) {
  // Only the width is too small: 15 is one short of the 16-pixel vectors that compute the
  // luminance, while 20 rows are enough.
  OwnedBuffer picture = Picture(15, 20, 1);
  OwnedBuffer result = MakeBuffer({15, 20, 3}, 1);
  EXPECT_EQ(pop_details(picture.get(), false, 7, 1.0f, result.get()), kOutOfBounds);
}

}  // namespace
}  // namespace pipelines
}  // namespace editor
