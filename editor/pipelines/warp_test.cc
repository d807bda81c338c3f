// The straighten-crop-rotate stage: crop_and_rotate_uint8_planar and affine
// against scalar models of their formulas, quarter turns against a plain
// rotation, the transform parameters of the crop tool, and the stage's log
// records.
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "editor/pipelines/affine.h"
#include "editor/pipelines/crop_and_rotate_uint8_planar.h"
#include "editor/pipelines/editing/filters/halide/image_straighten_and_crop_util.h"
#include "editor/pipelines/testing/contract_table.h"
#include "editor/pipelines/testing/native_log_capture.h"
#include "editor/pipelines/testing/runtime_use.h"
#include "editor/pipelines/testing/test_images.h"

namespace editor {
namespace pipelines {
namespace {

using namespace testing::result_codes;
using testing::MakeBuffer;
using testing::OwnedBuffer;
using testing::RunTable;

OwnedBuffer RandomPlanar(int width, int height, int channels, uint32_t seed) {
  OwnedBuffer image = MakeBuffer({width, height, channels}, 1);
  std::mt19937 random(seed);
  for (uint8_t& byte : image.bytes) byte = static_cast<uint8_t>(random());
  return image;
}

uint8_t At(const OwnedBuffer& image, int x, int y, int c) {
  const buffer_t& b = image.buffer;
  return image.bytes[(x - b.min[0]) * b.stride[0] + (y - b.min[1]) * b.stride[1] +
                     (c - b.min[2]) * b.stride[2]];
}

// ---- crop_and_rotate_uint8_planar ----

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

uint8_t CropAndRotateModel(const OwnedBuffer& in, int w, int h, int left, int top, float angle,
                           int x, int y, int c) {
  const buffer_t& b = in.buffer;
  auto read = [&](int u, int v) {
    return At(in, Clamp(u, 0, b.extent[0] - 1), Clamp(v, 0, b.extent[1] - 1),
              Clamp(c, 0, b.extent[2] - 1));
  };
  const int xs = x + left, ys = y + top;
  if (angle == 0.0f) return read(xs, ys);
  if (angle == 90.0f) return read(ys, h - 1 - xs);
  if (angle == 180.0f) return read(w - 1 - xs, h - 1 - ys);
  if (angle == 270.0f) return read(w - 1 - ys, xs);
  return read(x, y);
}

TEST(CropAndRotateTest, MatchesTheModel) {
  struct Case {
    float angle;
    int left, top, out_w, out_h, out_c;
  } cases[] = {
      {0.0f, 0, 0, 37, 23, 3},     {0.0f, 5, 3, 40, 30, 3},    {90.0f, 2, 4, 20, 30, 3},
      {180.0f, -3, -2, 37, 23, 3}, {270.0f, 1, 0, 23, 37, 3},  {45.0f, 7, 7, 37, 23, 3},
      {90.0f, 0, 0, 23, 37, 4},    {270.0f, -5, 9, 30, 41, 2},
  };
  const OwnedBuffer in = RandomPlanar(37, 23, 3, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    OwnedBuffer out = MakeBuffer({c.out_w, c.out_h, c.out_c}, 1);
    ASSERT_EQ(crop_and_rotate_uint8_planar(const_cast<buffer_t*>(&in.buffer), 37, 23, c.left, c.top,
                                           c.angle, out.get()),
              0);
    for (int ch = 0; ch < c.out_c; ++ch) {
      for (int y = 0; y < c.out_h; ++y) {
        for (int x = 0; x < c.out_w; ++x) {
          ASSERT_EQ(At(out, x, y, ch),
                    CropAndRotateModel(in, 37, 23, c.left, c.top, c.angle, x, y, ch))
              << x << "," << y << "," << ch;
        }
      }
    }
  }
}

TEST(CropAndRotateTest, QuarterTurnsAreExactRotations) {
  const int w = 41, h = 29;
  const OwnedBuffer in = RandomPlanar(w, h, 3, 2);
  for (int q = 0; q < 4; ++q) {
    SCOPED_TRACE(q);
    const bool sideways = q % 2 == 1;
    const int ow = sideways ? h : w, oh = sideways ? w : h;
    OwnedBuffer out = MakeBuffer({ow, oh, 3}, 1);
    ASSERT_EQ(crop_and_rotate_uint8_planar(const_cast<buffer_t*>(&in.buffer), w, h, 0, 0, 90.0f * q,
                                           out.get()),
              0);
    // Turn the input clockwise q times, one quarter at a time.
    std::vector<uint8_t> turned(in.bytes);
    int tw = w, th = h;
    for (int k = 0; k < q; ++k) {
      std::vector<uint8_t> next(turned.size());
      for (int c = 0; c < 3; ++c) {
        for (int y = 0; y < th; ++y) {
          for (int x = 0; x < tw; ++x) {
            // Pixel (x, y) goes to (th - 1 - y, x) of the th x tw image.
            next[(c * tw + x) * th + (th - 1 - y)] = turned[(c * th + y) * tw + x];
          }
        }
      }
      turned.swap(next);
      std::swap(tw, th);
    }
    EXPECT_EQ(out.bytes, turned);
  }
}

// Channel after channel, a parallel loop of a task per output row at 0 and
// 180 degrees and per output column at 90 and 270; other angles copy in one
// serial loop nest. Nothing is allocated, on any build; the loops are the
// AArch64 build's.
TEST(CropAndRotateTest, ChannelsInTurnATaskPerRowOrColumn) {
  const int w = 41, h = 29;
  const OwnedBuffer in = RandomPlanar(w, h, 3, 4);
  const struct {
    float angle;
    std::vector<int> loops;
  } cases[] = {
      {0.0f, {h, h, h}}, {90.0f, {h, h, h}}, {180.0f, {h, h, h}}, {270.0f, {h, h, h}}, {45.0f, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.angle);
    const bool sideways = k.angle == 90.0f || k.angle == 270.0f;
    OwnedBuffer out = MakeBuffer({sideways ? h : w, sideways ? w : h, 3}, 1);
    const testing::RuntimeUse use = testing::MeasureRuntimeUse([&] {
      return crop_and_rotate_uint8_planar(const_cast<buffer_t*>(&in.buffer), w, h, 0, 0, k.angle,
                                          out.get());
    });
    EXPECT_EQ(use.result, 0);
    // The host build turns by quarters in loops of its own.
    if (testing::kPhoneSchedules || !sideways) {
      EXPECT_EQ(use.loops, k.loops);
    }
    EXPECT_EQ(use.blocks, 0);
  }
}

struct CropAndRotateFixture {
  OwnedBuffer input = MakeBuffer({16, 8, 3}, 1);
  OwnedBuffer result = MakeBuffer({16, 8, 3}, 1);
  buffer_t* input_arg = input.get();
  buffer_t* result_arg = result.get();
  CropAndRotateFixture() { std::fill(result.bytes.begin(), result.bytes.end(), 0x5A); }
  int Run() { return crop_and_rotate_uint8_planar(input_arg, 16, 8, 0, 0, 0.0f, result_arg); }
  std::vector<uint8_t> OutputBytes() const { return result.bytes; }
};

TEST(CropAndRotateTest, Contract) {
  using F = CropAndRotateFixture;
  RunTable<F>({
      {"null input", [](F& f) { f.input_arg = nullptr; }, kNull, {"input_crop_and_rotate"}},
      {"null result", [](F& f) { f.result_arg = nullptr; }, kNull, {"crop_and_rotate_result"}},
      {"result elem_size 2",
       [](F& f) { f.result.buffer.elem_size = 2; },
       kBadType,
       {"Output buffer crop_and_rotate_result", "uint8"}},
      {"input elem_size 4",
       [](F& f) { f.input.buffer.elem_size = 4; },
       kBadType,
       {"Input buffer input_crop_and_rotate"}},
      {"input starting at column 1",
       [](F& f) { f.input.buffer.min[0] = 1; },
       kOutOfBounds,
       {"Input buffer input_crop_and_rotate"}},
      {"input stride 2",
       [](F& f) {
         f.input.bytes.resize(f.input.bytes.size() * 2);
         f.input.buffer.host = f.input.bytes.data();
         f.input.buffer.stride[0] = 2;
       },
       kConstraint,
       {"input_crop_and_rotate.stride.0"}},
  });
}

// ---- affine ----

// Truncation toward zero to int32, saturating; NaN gives 0.
int TruncSat(float v) {
  if (isnan(v)) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int>(v);
}

uint8_t AffineModel(const OwnedBuffer& in, const float n[6], int x, int y, int c) {
  const int w = in.buffer.extent[0], h = in.buffer.extent[1];
  const float a1 = n[0] * 32.0f, a2 = n[1] * 32.0f;
  const float a3 = ((n[2] + (n[1] + n[0]) * 0.5f) + -0.5f) * 32.0f;
  const float b1 = n[3] * 32.0f, b2 = n[4] * 32.0f;
  const float b3 = ((n[5] + (n[4] + n[3]) * 0.5f) + -0.5f) * 32.0f;
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  const int sx = Clamp(TruncSat(a3 + (a2 * fy + a1 * fx)), 0, 32 * w - 33);
  const int sy = Clamp(TruncSat(b3 + (b2 * fy + b1 * fx)), 0, 32 * h - 33);
  const int ix = sx >> 5, wx = sx & 31, iy = sy >> 5, wy = sy & 31;
  const int s = At(in, ix, iy, c) * (32 - wx) * (32 - wy) + At(in, ix + 1, iy, c) * wx * (32 - wy) +
                At(in, ix, iy + 1, c) * (32 - wx) * wy + At(in, ix + 1, iy + 1, c) * wx * wy;
  return static_cast<uint8_t>(std::min(s >> 10, 255));
}

OwnedBuffer Matrix(const float n[6]) {
  OwnedBuffer m = MakeBuffer({3, 2}, 4);
  memcpy(m.bytes.data(), n, 6 * sizeof(float));
  return m;
}

// A task per output row, each with its own two scratch rows of source
// coordinates: the AArch64 build's schedule.
TEST(AffineTest, ATaskPerRowWithTwoScratchRows) {
  SKIP_UNLESS_PHONE_SCHEDULES();
  const OwnedBuffer in = RandomPlanar(53, 31, 3, 5);
  const float n[6] = {0.98f, -0.2f, 1.5f, 0.2f, 0.98f, -2.0f};
  OwnedBuffer m = Matrix(n);
  OwnedBuffer out = MakeBuffer({47, 29, 3}, 1);
  const testing::RuntimeUse use = testing::MeasureRuntimeUse(
      [&] { return affine(const_cast<buffer_t*>(&in.buffer), m.get(), out.get()); });
  EXPECT_EQ(use.result, 0);
  EXPECT_EQ(use.loops, std::vector<int>({29}));
  EXPECT_EQ(use.blocks, 2 * 29);
}

TEST(AffineTest, MatchesTheModel) {
  const OwnedBuffer in = RandomPlanar(53, 31, 3, 3);
  std::mt19937 random(4);
  std::uniform_real_distribution<float> angle(-0.3f, 0.3f), shift(-6.0f, 6.0f);
  std::vector<std::vector<float>> matrices = {
      {1, 0, 0, 0, 1, 0},  // identity
      {1, 0, 0.5f, 0, 1, 0},
  };
  for (int i = 0; i < 6; ++i) {
    const float a = angle(random), c = cosf(a), s = sinf(a);
    matrices.push_back({c, -s, shift(random), s, c, shift(random)});
  }
  for (const std::vector<float>& n : matrices) {
    OwnedBuffer m = Matrix(n.data());
    OwnedBuffer out = MakeBuffer({47, 29, 3}, 1);
    ASSERT_EQ(affine(const_cast<buffer_t*>(&in.buffer), m.get(), out.get()), 0);
    for (int c = 0; c < 3; ++c) {
      for (int y = 0; y < 29; ++y) {
        for (int x = 0; x < 47; ++x) {
          ASSERT_EQ(At(out, x, y, c), AffineModel(in, n.data(), x, y, c)) << x << "," << y;
        }
      }
    }
  }
}

TEST(AffineTest, MatchesTheModelOverSeveralTilesAndStrips) {
  // Output rows of several 256-column tiles and 32-row strips, the last ones
  // partial, for a near quarter turn (rows read along input columns) and a
  // small straightening.
  const OwnedBuffer in = RandomPlanar(300, 560, 3, 8);
  const float quarter[] = {0.05f, -0.999f, 299.0f, 0.999f, 0.05f, -10.0f};
  const float straighten[] = {0.998f, -0.05f, 8.0f, 0.05f, 0.998f, -5.0f};
  for (const float* n : {quarter, straighten}) {
    OwnedBuffer m = Matrix(n);
    OwnedBuffer out = MakeBuffer({530, 70, 3}, 1);
    ASSERT_EQ(affine(const_cast<buffer_t*>(&in.buffer), m.get(), out.get()), 0);
    for (int c = 0; c < 3; ++c) {
      for (int y = 0; y < 70; ++y) {
        for (int x = 0; x < 530; ++x) {
          ASSERT_EQ(At(out, x, y, c), AffineModel(in, n, x, y, c)) << x << "," << y;
        }
      }
    }
  }
}

TEST(AffineTest, IdentityKeepsInnerPixelsAndHalfPixelShiftAverages) {
  const OwnedBuffer in = RandomPlanar(20, 10, 3, 5);
  const float identity[6] = {1, 0, 0, 0, 1, 0};
  OwnedBuffer m = Matrix(identity);
  OwnedBuffer out = MakeBuffer({20, 10, 3}, 1);
  ASSERT_EQ(affine(const_cast<buffer_t*>(&in.buffer), m.get(), out.get()), 0);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 19; ++x) EXPECT_EQ(At(out, x, y, 1), At(in, x, y, 1));
    // The clamp reaches the last column only up to 31/32.
    EXPECT_EQ(At(out, 19, y, 1), (At(in, 18, y, 1) * 32 + At(in, 19, y, 1) * 31 * 32) >> 10);
  }
  const float shifted[6] = {1, 0, 0.5f, 0, 1, 0};
  OwnedBuffer half = Matrix(shifted);
  ASSERT_EQ(affine(const_cast<buffer_t*>(&in.buffer), half.get(), out.get()), 0);
  EXPECT_EQ(At(out, 3, 4, 2), (At(in, 3, 4, 2) + At(in, 4, 4, 2)) >> 1);
}

// Results the rounding rules fix on every processor. A build that fused a
// multiply-add into the source position, or converted an out-of-range
// position the way one processor happens to, gives other bytes.
TEST(AffineTest, RoundingAndFarPositionsAreTheSameEverywhere) {
  // Columns alternate 0 and 255 (rows alike): a pixel is 255 * wx >> 5 or
  // 255 * (32 - wx) >> 5, so every 1/32 of source position shows.
  OwnedBuffer stripes = MakeBuffer({53, 31, 3}, 1);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 31; ++y)
      for (int x = 0; x < 53; ++x) stripes.bytes[(c * 31 + y) * 53 + x] = x % 2 ? 255 : 0;
  // A small rotation with a shift. At (20, 27) the position a3 + (a2 y + a1 x)
  // is 841.99994 with every product rounded, so sx = 841 (ix 26, wx 9) and
  // the pixel is 71; fusing either product into the sum gives 842 and 79.
  const float rotation[6] = {0.999002755f,  0.044648312f, 5.10511398f,
                             -0.044648312f, 0.999002755f, 3.38618183f};
  {
    OwnedBuffer m = Matrix(rotation);
    OwnedBuffer out = MakeBuffer({47, 29, 3}, 1);
    ASSERT_EQ(affine(const_cast<buffer_t*>(&stripes.buffer), m.get(), out.get()), 0);
    EXPECT_EQ(At(out, 20, 27, 0), 71);
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 47; ++x)
          ASSERT_EQ(At(out, x, y, c), AffineModel(stripes, rotation, x, y, c)) << x << "," << y;
  }

  // Translations far beyond the int32 range of 1/32-pixel positions clamp to
  // the border they point at; NaN gives position 0. Ramps across columns and
  // rows tell the borders apart.
  OwnedBuffer ramps = MakeBuffer({53, 31, 3}, 1);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 31; ++y)
      for (int x = 0; x < 53; ++x)
        ramps.bytes[(c * 31 + y) * 53 + x] = static_cast<uint8_t>(c == 0 ? 4 * x : 8 * y);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Far {
    float tx, ty;
    int column, row;  // channels 0 and 1 everywhere; -1: the pixel's own (no shift)
  } cases[] = {
      // Right border: ix 51, wx 31: (204 + 208 * 31) * 32 >> 10 = 207.
      {1e9f, 0, 207, -1},
      {inf, 0, 207, -1},
      {-1e9f, 0, 0, -1},
      {-inf, 0, 0, -1},
      {nan, 0, 0, -1},
      // Bottom border: iy 29, wy 31: (232 + 240 * 31) * 32 >> 10 = 239.
      {0, 1e9f, -1, 239},
      {0, -1e9f, -1, 0},
      {1e9f, 1e9f, 207, 239},
  };
  for (const Far& f : cases) {
    SCOPED_TRACE(::testing::Message() << f.tx << ", " << f.ty);
    const float n[6] = {1, 0, f.tx, 0, 1, f.ty};
    OwnedBuffer m = Matrix(n);
    OwnedBuffer out = MakeBuffer({8, 4, 3}, 1);
    ASSERT_EQ(affine(const_cast<buffer_t*>(&ramps.buffer), m.get(), out.get()), 0);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 8; ++x) {
        ASSERT_EQ(At(out, x, y, 0), f.column < 0 ? 4 * x : f.column) << x << "," << y;
        ASSERT_EQ(At(out, x, y, 1), f.row < 0 ? 8 * y : f.row) << x << "," << y;
      }
    }
  }
}

struct AffineFixture {
  OwnedBuffer input = MakeBuffer({16, 8, 3}, 1);
  OwnedBuffer matrix = MakeBuffer({3, 2}, 4);
  OwnedBuffer result = MakeBuffer({16, 8, 3}, 1);
  buffer_t* input_arg = input.get();
  buffer_t* matrix_arg = matrix.get();
  buffer_t* result_arg = result.get();
  AffineFixture() {
    const float identity[6] = {1, 0, 0, 0, 1, 0};
    memcpy(matrix.bytes.data(), identity, sizeof(identity));
    std::fill(result.bytes.begin(), result.bytes.end(), 0x5A);
  }
  int Run() { return affine(input_arg, matrix_arg, result_arg); }
  std::vector<uint8_t> OutputBytes() const { return result.bytes; }
};

TEST(AffineTest, Contract) {
  using F = AffineFixture;
  RunTable<F>({
      {"null input", [](F& f) { f.input_arg = nullptr; }, kNull, {"input_image"}},
      {"null matrix", [](F& f) { f.matrix_arg = nullptr; }, kNull, {"inv_transform"}},
      {"null output", [](F& f) { f.result_arg = nullptr; }, kNull, {"f3"}},
      {"matrix elem_size 1",
       [](F& f) { f.matrix.buffer.elem_size = 1; },
       kBadType,
       {"Input buffer inv_transform", "float32"}},
      {"input one column wide",
       [](F& f) { f.input.buffer.extent[0] = 1; },
       kOutOfBounds,
       {"Input buffer input_image"}},
      {"matrix of 2 columns",
       [](F& f) { f.matrix.buffer.extent[0] = 2; },
       kOutOfBounds,
       {"Input buffer inv_transform"}},
      {"four output channels",
       [](F& f) {
         f.result = MakeBuffer({16, 8, 4}, 1);
         f.result_arg = f.result.get();
       },
       kExplicitBounds,
       {"for f3 in v2"}},
      {"coordinate rows cannot be allocated",
       [](F&) {},
       kOutOfMemory,
       {"Out of memory (halide_malloc returned NULL)"},
       true},
  });
}

// ---- the straighten-crop stage ----

struct TransformCase {
  const char* name;
  int width, height;
  float rotation, straighten;
  float crop[4];
  int out_w, out_h, crop_x, crop_y;
};

TEST(StraightenAndCropTest, TransformParams) {
  const TransformCase cases[] = {
      {"identity", 400, 300, 0, 0, {0, 0, 1, 1}, 400, 300, 0, 0},
      {"quarter turn", 400, 300, 90, 0, {0, 0, 1, 1}, 300, 400, 0, 0},
      {"half turn, centre crop", 400, 300, 180, 0, {0.25f, 0.25f, 0.75f, 0.75f}, 200, 150, 100, 75},
      {"straighten 2 degrees", 400, 300, 0, 2, {0, 0, 1, 1}, 382, 286, 0, 0},
      {"edges within 0.001 snap", 1000, 1000, 0, 0, {0.0004f, 0, 1, 0.9995f}, 1000, 1000, 0, 0},
  };
  for (const TransformCase& c : cases) {
    SCOPED_TRACE(c.name);
    int ow, oh, cx, cy;
    float vw, vh;
    ComputeTransformParams(c.width, c.height, c.rotation, c.straighten, c.crop[0], c.crop[1],
                           c.crop[2], c.crop[3], false, 0, 0, 1, 1, &ow, &oh, &cx, &cy, &vw, &vh);
    EXPECT_EQ(ow, c.out_w);
    EXPECT_EQ(oh, c.out_h);
    EXPECT_EQ(cx, c.crop_x);
    EXPECT_EQ(cy, c.crop_y);
    if (c.straighten == 2) {
      EXPECT_NEAR(vw, 382.437, 1e-3);
      EXPECT_NEAR(vh, 286.828, 1e-3);
    }
  }
  // Angles round to quarter turns as trunc(angle / 90 + 0.5) mod 4.
  EXPECT_EQ(QuarterTurns(89.6f), 1);
  EXPECT_EQ(QuarterTurns(315.0f), 0);
  EXPECT_EQ(QuarterTurns(44.9f), 0);
  EXPECT_EQ(QuarterTurns(314.0f), 3);
}

// Crop and rotation values come from Java and from stored edit lists: sizes
// and offsets beyond int32 saturate, and NaN counts as 0, instead of an
// undefined conversion.
TEST(StraightenAndCropTest, TransformParamsOfValuesOutOfRangeSaturate) {
  int ow, oh, cx, cy;
  float vw, vh;
  ComputeTransformParams(400, 300, 0, 0, -1e12f, 0, 1e12f, 1, false, 0, 0, 1, 1, &ow, &oh, &cx, &cy,
                         &vw, &vh);
  EXPECT_EQ(ow, INT32_MAX);
  EXPECT_EQ(oh, 300);
  EXPECT_EQ(cx, INT32_MIN);
  EXPECT_EQ(cy, 0);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  ComputeTransformParams(400, 300, 0, 0, nan, 0, 1, 1, false, 0, 0, 1, 1, &ow, &oh, &cx, &cy, &vw,
                         &vh);
  EXPECT_EQ(cx, 0);
  EXPECT_EQ(QuarterTurns(nan), 0);
  EXPECT_EQ(QuarterTurns(1e30f), INT32_MAX % 4);
  EXPECT_EQ(QuarterTurns(-1e30f), INT32_MIN % 4);
}

TEST(StraightenAndCropTest, StraightenedRenderIsTheWarpOfTheInverseMatrix) {
  const int w = 64, h = 48;
  const OwnedBuffer in = RandomPlanar(w, h, 3, 6);
  int ow, oh, cx, cy;
  float vw, vh;
  ComputeTransformParams(w, h, 90, 3, 0.1f, 0.1f, 0.9f, 0.8f, false, 0, 0, 1, 1, &ow, &oh, &cx, &cy,
                         &vw, &vh);
  OwnedBuffer out = MakeBuffer({ow, oh, 3}, 1);
  ASSERT_TRUE(
      ApplyTransform(const_cast<buffer_t*>(&in.buffer), w, h, cx, cy, out.get(), vw, vh, 90, 3));
  float n[9];
  ComputeInverseTransform(w, h, cx, cy, n, vw, vh, 90, 3);
  EXPECT_EQ(n[6], 0.0f);
  EXPECT_EQ(n[8], 1.0f);
  for (int y = 0; y < oh; ++y) {
    for (int x = 0; x < ow; ++x) ASSERT_EQ(At(out, x, y, 0), AffineModel(in, n, x, y, 0));
  }
  // The output centre shows the image centre (the view centre minus the crop offset).
  const float ox = vw * 0.5f - cx, oy = vh * 0.5f - cy;
  EXPECT_NEAR(n[0] * ox + n[1] * oy + n[2], w * 0.5f, 1e-3);
  EXPECT_NEAR(n[3] * ox + n[4] * oy + n[5], h * 0.5f, 1e-3);
}

TEST(StraightenAndCropTest, QuarterTurnWithoutStraightenIsAnExactCopy) {
  const OwnedBuffer in = RandomPlanar(40, 30, 3, 7);
  OwnedBuffer out = MakeBuffer({30, 40, 3}, 1);
  ASSERT_TRUE(ApplyTransform(const_cast<buffer_t*>(&in.buffer), 40, 30, 0, 0, out.get(), 30, 40, 90,
                             -0.0f));
  // The output's top row is the input's left column read from bottom to top.
  for (int x = 0; x < 30; ++x) EXPECT_EQ(At(out, x, 0, 0), At(in, 0, 29 - x, 0));
}

TEST(StraightenAndCropTest, FailuresAreLogged) {
  OwnedBuffer in = RandomPlanar(40, 30, 3, 8);
  OwnedBuffer out = MakeBuffer({40, 30, 4}, 1);
  testing::NativeLogCapture log;
  in.buffer.elem_size = 2;
  EXPECT_FALSE(ApplyTransform(in.get(), 40, 30, 0, 0, out.get(), 40, 30, 0, 0));
  in.buffer.elem_size = 1;
  EXPECT_FALSE(ApplyTransform(in.get(), 40, 30, 0, 0, out.get(), 40, 30, 0, 1));
  const auto records = log.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].priority, 6);
  EXPECT_EQ(records[0].text.rfind("image_straighten_and_crop_util", 0), 0u) << records[0].text;
  EXPECT_NE(records[0].text.find(" crop_and_rotate failed.\n"), std::string::npos);
  EXPECT_NE(records[1].text.find(" Applying rotation, straightening and cropping failed.\n"),
            std::string::npos);
}

}  // namespace
}  // namespace pipelines
}  // namespace editor
