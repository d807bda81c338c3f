// The render-time pop stage and the face protection mask against scalar
// models of their formulas, with the worked values and the contract.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <random>
#include <vector>

#include "editor/pipelines/pop_blender.h"
#include "editor/pipelines/pop_face_protection_mask.h"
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

// Must stay the same literal as the generator's k: results are compared byte for byte, and another
// rounding of the factor could move a truncated value by one.
constexpr float kUnit = 0.0039215689f;  // the float nearest to 1/255

// Scalar form of the generator's formula, with the operations in the same order so that float
// rounding agrees. It leaves out the generator's clamp of the strengths to 0 ... 2, so callers
// must pass values in that range.
uint8_t PopBlendModel(int input, int pop, int mask, float max_face_strength, float strength) {
  const float s = std::min(
      max_face_strength + ((strength - max_face_strength) * static_cast<float>(mask)) * kUnit,
      strength);
  const float v = static_cast<float>(input) + s * (static_cast<float>(pop) - 128.0f);
  // Limiting comes before the cast, since converting a float outside the range of uint8_t is
  // undefined. The cast drops the fraction: 112.8 becomes 112.
  return static_cast<uint8_t>(std::max(std::min(v, 255.0f), 0.0f));
}

// The seed fixes the content, so a mismatch comes back on the next run. Different seeds for
// picture and pop image keep the two from being equal byte for byte.
OwnedBuffer Random(std::vector<int> extents, uint32_t seed) {
  OwnedBuffer image = MakeBuffer(extents, 1);
  std::mt19937 random(seed);
  for (uint8_t& byte : image.bytes) byte = static_cast<uint8_t>(random());
  return image;
}

TEST(PopBlenderTest, MatchesTheModel) {
  // Narrower than a vector, and wider with a partial last vector and a
  // partial last strip of rows.
  for (auto [w, h] : {std::pair<int, int>{29, 13}, {77, 21}}) {
    // 29 columns stay below the 32 at which the host schedule changes; 77 = 2 * 32 + 13 columns
    // and 21 = 2 * 8 + 5 rows leave remainders in both directions.
    SCOPED_TRACE(w);
    const OwnedBuffer input = Random({w, h, 3}, 1);
    const OwnedBuffer pop = Random({w, h, 4}, 2);
    // The last pair falls instead of rising: the sum runs from 1.7 at mask 0 down to 0.3 at mask
    // 255, so the minimum with strength holds s at 0.3 everywhere.
    for (auto strengths : {std::pair<float, float>{0.4f, 1.0f}, {0.0f, 2.0f}, {1.7f, 0.3f}}) {
      OwnedBuffer result = MakeBuffer({w, h, 3}, 1);
      ASSERT_EQ(
          pop_blender(const_cast<buffer_t*>(&input.buffer), const_cast<buffer_t*>(&pop.buffer),
                      strengths.first, strengths.second, result.get()),
          0);
      for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < w * h; ++i) {
          // Planes lie one after another, w * h bytes each, so the mask value of pixel i is at 3 *
          // w * h + i for all three colour channels.
          ASSERT_EQ(result.bytes[c * w * h + i],
                    PopBlendModel(input.bytes[c * w * h + i], pop.bytes[c * w * h + i],
                                  pop.bytes[3 * w * h + i], strengths.first, strengths.second))
              << i;
        }
      }
    }
  }
}

// In every build each result byte comes from the input bytes alone: no
// intermediate buffer.
TEST(PopBlenderTest, NoIntermediateBuffer) {
  const OwnedBuffer input = Random({77, 21, 3}, 3);
  const OwnedBuffer pop = Random({77, 21, 4}, 4);
  OwnedBuffer result = MakeBuffer({77, 21, 3}, 1);
  const testing::RuntimeUse use = testing::MeasureRuntimeUse([&] {
    return pop_blender(const_cast<buffer_t*>(&input.buffer), const_cast<buffer_t*>(&pop.buffer),
                       0.4f, 1.0f, result.get());
  });
  // Checked along with the block count because a call that failed early could also report no
  // blocks.
  EXPECT_EQ(use.result, 0);
  EXPECT_EQ(use.blocks, 0);
}

// Channel after channel, one parallel loop with a task per row, and no
// intermediate buffer.
TEST(PopBlenderTest, ChannelsInTurnATaskPerRow) {
  // The host schedule would not match the loops below: at 77 columns it handles the three channels
  // together in strips of 8 rows, one loop of 3 tasks for 21 rows.
  SKIP_UNLESS_PHONE_SCHEDULES();
  const OwnedBuffer input = Random({77, 21, 3}, 3);
  const OwnedBuffer pop = Random({77, 21, 4}, 4);
  OwnedBuffer result = MakeBuffer({77, 21, 3}, 1);
  const testing::RuntimeUse use = testing::MeasureRuntimeUse([&] {
    return pop_blender(const_cast<buffer_t*>(&input.buffer), const_cast<buffer_t*>(&pop.buffer),
                       0.4f, 1.0f, result.get());
  });
  EXPECT_EQ(use.result, 0);
  // One entry per channel, each a loop over the 21 rows.
  EXPECT_EQ(use.loops, std::vector<int>({21, 21, 21}));
  EXPECT_EQ(use.blocks, 0);
}

TEST(PopBlenderTest, WorkedValues) {
  // I = 100, P = 160 at strength 1 and max_face_strength 0.4: 132 away from
  // faces (A = 255), 112 on them (A = 0).
  OwnedBuffer input = MakeBuffer({4, 1, 3}, 1);
  // Four columns fill exactly one vector of the narrow schedule, so both mask values meet in the
  // same vector.
  OwnedBuffer pop = MakeBuffer({4, 1, 4}, 1);
  std::fill(input.bytes.begin(), input.bytes.end(), 100);
  for (int x = 0; x < 4; ++x) {
    for (int c = 0; c < 3; ++c) pop.bytes[c * 4 + x] = 160;
    // Channel 3 starts at byte 3 * 4 = 12. Columns 0 and 1 get full strength, columns 2 and 3 the
    // face strength.
    pop.bytes[12 + x] = x < 2 ? 255 : 0;
  }
  OwnedBuffer result = MakeBuffer({4, 1, 3}, 1);
  ASSERT_EQ(pop_blender(input.get(), pop.get(), 0.4f, 1.0f, result.get()), 0);
  EXPECT_EQ(result.bytes[0], 132);
  EXPECT_EQ(result.bytes[1], 132);
  // 100 + 0.4 * (160 - 128) = 112.8, truncated and not rounded.
  EXPECT_EQ(result.bytes[2], 112);
  // Byte 11 = 2 * 4 + 3 is the last column of the last channel.
  EXPECT_EQ(result.bytes[11], 112);
}

// A valid call that each table row spoils in one respect. Members are initialised in declaration
// order, so the buffers must stay above the pointers taken from them.
struct PopBlenderFixture {
  OwnedBuffer input = MakeBuffer({8, 4, 3}, 1);
  OwnedBuffer pop = MakeBuffer({8, 4, 4}, 1);
  OwnedBuffer result = MakeBuffer({8, 4, 3}, 1);
  buffer_t* input_arg = input.get();
  buffer_t* pop_arg = pop.get();
  buffer_t* result_arg = result.get();
  float max_face_strength = 0.4f, strength = 1.0f;
  // A recognisable fill lets bytes that a refused call left alone be told from written ones.
  PopBlenderFixture() { std::fill(result.bytes.begin(), result.bytes.end(), 0x5A); }
  int Run() { return pop_blender(input_arg, pop_arg, max_face_strength, strength, result_arg); }
  std::vector<uint8_t> OutputBytes() const { return result.bytes; }
};

TEST(PopBlenderTest, Contract) {
  using F = PopBlenderFixture;
  // Each row names a case, changes a fixture and gives the expected code and words. 2.0000002f is
  // the next float above 2, so it probes the limit itself; NaN is expected to count as too large.
  RunTable<F>({
      {"null input", [](F& f) { f.input_arg = nullptr; }, kNull, {"input"}},
      {"null pop image", [](F& f) { f.pop_arg = nullptr; }, kNull, {"pop_and_face_mask"}},
      {"null result", [](F& f) { f.result_arg = nullptr; }, kNull, {"result"}},
      {"pop image elem_size 2",
       [](F& f) { f.pop.buffer.elem_size = 2; },
       kBadType,
       {"Input buffer pop_and_face_mask", "uint8"}},
      {"pop image of 3 channels",
       [](F& f) { f.pop.buffer.extent[2] = 3; },
       kOutOfBounds,
       {"Input buffer pop_and_face_mask"}},
      {"strength above 2", [](F& f) { f.strength = 2.0000002f; }, kTooLarge, {"strength"}},
      {"strength NaN", [](F& f) { f.strength = NAN; }, kTooLarge, {"strength"}},
      {"max_face_strength below 0",
       [](F& f) { f.max_face_strength = -0.1f; },
       kTooSmall,
       {"max_face_strength"}},
      {"result one column wider",
       [](F& f) {
         // The ninth column has real memory, so only the disagreement with the input's 8 columns
         // can cause the refusal. The pointer and the fill must be renewed with the buffer.
         f.result = MakeBuffer({9, 4, 3}, 1);
         f.result_arg = f.result.get();
         std::fill(f.result.bytes.begin(), f.result.bytes.end(), 0x5A);
       },
       kExplicitBounds,
       {"result"}},
  });
  // The upper limit 2 is itself allowed for both strengths.
  PopBlenderFixture accepted;
  accepted.strength = 2.0f;
  accepted.max_face_strength = 2.0f;
  EXPECT_EQ(accepted.Run(), 0);
}

// ---- pop_face_protection_mask ----

uint8_t FaceMaskModel(int x, int y, int w, int h, const std::vector<float>& boxes, int n) {
  // Positions are fractions of the picture taken at x / w, not at pixel centres, to match boxes
  // given in the same units.
  const float px = static_cast<float>(x) / static_cast<float>(w);
  const float py = static_cast<float>(y) / static_cast<float>(h);
  // The largest finite float: with no boxes it survives the loop, and the cap below turns it into
  // 255.
  float nearest = 3.4028235e38f;
  for (int f = 0; f < n; ++f) {
    const float* b = &boxes[4 * f];
    // The order of min and max matters for an inverted box. With left 0.7 and right 0.4, min gives
    // at most 0.4 and max then gives 0.7 for every px, so the box shrinks to its left edge;
    // std::clamp would be undefined there.
    const float qx = std::max(std::min(px, b[2]), b[0]);
    const float qy = std::max(std::min(py, b[3]), b[1]);
    nearest = std::min(nearest, (px - qx) * (px - qx) + (py - qy) * (py - qy));
  }
  // The mask rises with the distance and is full from 0.1 on: 0.05 gives 0.5 * 255 = 127.5,
  // truncated to 127.
  return static_cast<uint8_t>(std::min(sqrtf(nearest) * 10.0f, 1.0f) * 255.0f);
}

// One row of left, top, right, bottom per face. An empty list still gets one row, so the extent is
// never zero.
OwnedBuffer Boxes(const std::vector<float>& values) {
  const int n = static_cast<int>(values.size() / 4);
  OwnedBuffer boxes = MakeBuffer({4, std::max(n, 1)}, 4);
  memcpy(boxes.bytes.data(), values.data(), values.size() * sizeof(float));
  return boxes;
}

TEST(PopFaceProtectionMaskTest, MatchesTheModel) {
  const std::vector<float> boxes = {0.2f, 0.2f, 0.5f, 0.5f, 0.6f, 0.1f,
                                    0.9f, 0.3f, 0.7f, 0.8f, 0.4f, 0.9f};  // the last one inverted
  // The buffer holds three rows throughout; n alone decides how many count, and the inverted box
  // takes part only at 3.
  for (int n : {0, 1, 2, 3}) {
    const int w = 61, h = 37;
    OwnedBuffer b = Boxes(boxes);
    OwnedBuffer mask = MakeBuffer({w, h}, 1);
    ASSERT_EQ(pop_face_protection_mask(w, h, b.get(), n, mask.get()), 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        ASSERT_EQ(mask.bytes[y * w + x], FaceMaskModel(x, y, w, h, boxes, n)) << x << "," << y;
      }
    }
    // Without faces the whole mask is 255, which pop_blender reads as full strength everywhere.
    if (n == 0) {
      EXPECT_EQ(mask.bytes, std::vector<uint8_t>(w * h, 255));
    }
  }
}

TEST(PopFaceProtectionMaskTest, WorkedValue) {
  OwnedBuffer b = Boxes({0.2f, 0.2f, 0.5f, 0.5f});
  OwnedBuffer mask = MakeBuffer({100, 100}, 1);
  ASSERT_EQ(pop_face_protection_mask(100, 100, b.get(), 1, mask.get()), 0);
  EXPECT_EQ(mask.bytes[30 * 100 + 55], 127);  // 0.05 to the right of the box
  EXPECT_EQ(mask.bytes[30 * 100 + 30], 0);    // inside
  // 0.49 beyond the corner in both directions, about 0.69 away, so the cap applies.
  EXPECT_EQ(mask.bytes[99 * 100 + 99], 255);
}

struct FaceMaskFixture {
  OwnedBuffer boxes = Boxes({0.2f, 0.2f, 0.5f, 0.5f});
  OwnedBuffer mask = MakeBuffer({8, 6}, 1);
  buffer_t* boxes_arg = boxes.get();
  buffer_t* mask_arg = mask.get();
  // The face count is separate from the rows of the box buffer, so a case can ask for 2 faces
  // while only one row exists.
  int width = 8, height = 6, faces = 1;
  FaceMaskFixture() { std::fill(mask.bytes.begin(), mask.bytes.end(), 0x5A); }
  int Run() { return pop_face_protection_mask(width, height, boxes_arg, faces, mask_arg); }
  std::vector<uint8_t> OutputBytes() const { return mask.bytes; }
};

TEST(PopFaceProtectionMaskTest, Contract) {
  using F = FaceMaskFixture;
  RunTable<F>({
      {"null boxes", [](F& f) { f.boxes_arg = nullptr; }, kNull, {"face_bounding_boxes"}},
      {"null mask", [](F& f) { f.mask_arg = nullptr; }, kNull, {"mask"}},
      {"boxes elem_size 1",
       [](F& f) { f.boxes.buffer.elem_size = 1; },
       kBadType,
       {"Input buffer face_bounding_boxes", "float32"}},
      {"more faces than rows", [](F& f) { f.faces = 2; }, kOutOfBounds, {"face_bounding_boxes"}},
      {"width 3",
       [](F& f) {
         // Width and mask extent shrink together so that they still agree; what is left to refuse
         // is the narrowness itself.
         f.width = 3;
         f.mask.buffer.extent[0] = 3;
       },
       kOutOfBounds,
       {"Output buffer mask"}},
      {"mask one column wider",
       [](F& f) {
         // Here the mask grows to 9 columns while width stays 8, so the two disagree.
         f.mask = MakeBuffer({9, 6}, 1);
         f.mask_arg = f.mask.get();
         std::fill(f.mask.bytes.begin(), f.mask.bytes.end(), 0x5A);
       },
       kExplicitBounds,
       {"x", "mask"}},
      {"negative height", [](F& f) { f.height = -1; }, kTooSmall, {"height"}},
  });
}

}  // namespace
}  // namespace pipelines
}  // namespace editor
