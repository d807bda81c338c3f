// The colour-and-light table generator and the two 3D lookup pipelines
// against scalar models of their formulas, on random inputs.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include "editor/pipelines/apply_3d_lookup_planar.h"
#include "editor/pipelines/apply_two_3d_lookup_planar.h"
#include "editor/pipelines/color_correction_3dlut_generator.h"
#include "editor/pipelines/testing/runtime_use.h"
#include "editor/pipelines/testing/test_images.h"

namespace editor {
namespace pipelines {
namespace {

using testing::MakeBuffer;
using testing::MeasureRuntimeUse;
using testing::OwnedBuffer;

// ---- Colour-and-light table model ----

struct ColorParams {
  // Each table has one entry per luma step 0 to 255; ColorNode blends two neighbouring entries.
  // Shadows and lift are added, highlights and gain are multiplied.
  float lift[256], gain[256], shadows[256], highlights[256];
  float initial_lift, initial_gain, saturation;
};

// The luma weights add up to 1 and each chroma row below adds up to 0, so a grey keeps its value
// as luma and gets zero chroma up to float rounding.
float Luma(float r, float g, float b) { return 0.212671f * r + 0.71516f * g + 0.072169f * b; }
float Cb(float r, float g, float b) { return -0.114572f * r - 0.385428f * g + 0.5f * b; }
float Cr(float r, float g, float b) { return 0.5f * r - 0.454153f * g - 0.045847f * b; }
float Clamp(float v, float lo, float hi) { return std::max(std::min(v, hi), lo); }

// Works out one table node in the generator's own order of single-precision steps. The tests ask
// for equal bytes, so regrouping a sum here can fail them. Row y holds blue and green together: y
// = 20 is blue node 1 and green node 3, that is blue 16 and green 48.
void ColorNode(const ColorParams& p, int x, int y, uint8_t out[3]) {
  float rn = static_cast<float>(std::min(16 * x, 255)) / 255.0f;
  float gn = static_cast<float>(std::min(16 * (y % 17), 255)) / 255.0f;
  float bn = static_cast<float>(std::min(16 * (y / 17), 255)) / 255.0f;
  // The clamp keeps the index inside the tables whatever the lift and gain. A yc of 0.5 gives u =
  // 127.5, so entries 127 and 128 count half each.
  float yc = Clamp(p.initial_lift + p.initial_gain * Luma(rn, gn, bn), 0.0f, 1.0f);
  float u = 255.0f * yc;
  int i0 = static_cast<int>(u);
  // At yc = 1, i0 is already 255. The cap stops a read of entry 256, and t is 0 there.
  int i1 = std::min(i0 + 1, 255);
  float t = u - static_cast<float>(i0);
  auto table = [&](const float* lut) { return t * lut[i1] + (1.0f - t) * lut[i0]; };

  float cbn = Cb(rn, gn, bn), crn = Cr(rn, gn, bn);
  float h = atan2f(crn, cbn);
  // atan2f returns negative angles for half of the circle. Turning them into 0 to 2 pi lets the
  // hue be compared with the band around 2 below.
  if (h < 0.0f) h = h + 6.2831855f;
  float q = sqrtf(cbn * cbn + crn * crn);
  // Near-greys have no reliable hue, so the weight is 0 below q = 0.04. It then rises without a
  // jump and reaches 1 at about q = 0.107.
  float wc = q < 0.04f ? 0.0f : std::min(15.0f * q - 0.6f, 1.0f);
  // The boost also shrinks as chroma grows: saturation 2 at q = 0.2 gives 1 + 1 * 1 * 0.6 = 1.6.
  float sf = 1.0f + (p.saturation - 1.0f) * wc * (1.0f - 2.0f * q);
  bool skin = 0.0f <= yc && yc <= 1.0f && 0.005f < q && q < 0.3f && 1.5f < h && h < 2.5f;
  // wh is 0 within 0.375 of hue 2 and 1 from 0.5 away, so the capped factor blends back into sf
  // exactly at the band edges 1.5 and 2.5. A factor of 1.6 at hue 2 becomes 1.3, and at hue 2.4375
  // it becomes 1.45.
  float wh = Clamp(8.0f * fabsf(h - 2.0f) - 3.0f, 0.0f, 1.0f);
  float ss = (1.0f - wh) * Clamp(sf, 0.0f, 1.3f) + wh * sf;
  // Up to 1 the setting scales the chroma of all colours alike; hue and chroma matter only when
  // saturation is raised.
  float s = p.saturation <= 1.0f ? p.saturation : skin ? ss : sf;

  // Unlike yc, these values are not clamped, so colours may leave 0 to 1 here and are brought back
  // only by the gamut step.
  float r1 = p.initial_lift + p.initial_gain * rn;
  float g1 = p.initial_lift + p.initial_gain * gn;
  float b1 = p.initial_lift + p.initial_gain * bn;
  float y_new = table(p.shadows) + table(p.highlights) * Luma(r1, g1, b1);
  float cb2 = s * Cb(r1, g1, b1), cr2 = s * Cr(r1, g1, b1);
  float gain = table(p.gain), lift = table(p.lift);
  float rgb[3] = {(y_new + 1.5748f * cr2) * gain + lift,
                  (y_new - 0.1873243f * cb2 - 0.4681243f * cr2) * gain + lift,
                  (y_new + 1.8556f * cb2) * gain + lift};
  float y2 = Luma(rgb[0], rgb[1], rgb[2]);
  // k is the share of the way to the grey y2 that brings the worst channel back to the limit; -1
  // means that no channel is out of range. With y2 = 0.4 a channel at -0.1 needs 0.1 / 0.5 = 0.2,
  // and with y2 = 0.7 a channel at 1.2 needs -0.2 / -0.5 = 0.4. Taking the largest share for all
  // three channels brings each of them into range.
  float k = -1.0f;
  for (float v : rgb) {
    if (v < 0.0f) k = std::max(k, -v / (y2 - v));
    if (v > 1.0f) k = std::max(k, (1.0f - v) / (y2 - v));
  }
  // Full correction starts at a luma of about 0.71. At 0.35 only 0.49 of it is applied, and the
  // clamp in the last step cuts off what remains outside.
  float w = Clamp(1.4f * y2, 0.0f, 1.0f);
  for (int c = 0; c < 3; ++c) {
    float v = rgb[c];
    // The tests on y2 come before the formula because moving towards a grey that is itself out of
    // range cannot help. They also catch an out-of-range grey, where y2 - v can be 0 and k
    // infinite.
    float fixed = k <= 0.0f ? v : y2 > 1.0f ? 1.0f : y2 < 0.0f ? 0.0f : v + k * (y2 - v);
    float m = (1.0f - w) * v + w * fixed;
    // The negated comparison also sends a NaN luma to 255. Otherwise the value is truncated, not
    // rounded: 0.5 gives 127.
    out[c] = !(y2 < 1.0f) ? 255 : static_cast<uint8_t>(static_cast<int>(255.0f * Clamp(m, 0, 1)));
  }
}

// Holds the generator's arguments for repeated runs. The output strides put the three channels of
// a node side by side, with 17 * 3 = 51 bytes per row; the generator fixes the node stride at 3.
struct ColorBuffers {
  OwnedBuffer lift = MakeBuffer({256}, 4), gain = MakeBuffer({256}, 4);
  OwnedBuffer shadows = MakeBuffer({256}, 4), highlights = MakeBuffer({256}, 4);
  OwnedBuffer correct = MakeBuffer({17, 289, 3}, 1, {}, {3, 51, 1});

  // Copies all four tables into the buffers before the call, so one object can serve several
  // settings. The output is meaningful only after a return of 0.
  int Run(const ColorParams& p) {
    memcpy(lift.bytes.data(), p.lift, sizeof(p.lift));
    memcpy(gain.bytes.data(), p.gain, sizeof(p.gain));
    memcpy(shadows.bytes.data(), p.shadows, sizeof(p.shadows));
    memcpy(highlights.bytes.data(), p.highlights, sizeof(p.highlights));
    return color_correction_3dlut_generator(lift.get(), gain.get(), shadows.get(), highlights.get(),
                                            p.initial_lift, p.initial_gain, p.saturation,
                                            correct.get());
  }
  // Mirrors the strides of correct: node (2, 1), channel 2 lies at 6 + 51 + 2 = 59.
  uint8_t At(int x, int y, int c) const { return correct.bytes[x * 3 + y * 51 + c]; }
};

// With these values each step is an identity: y_new is the plain luma, the chroma factor is 1, and
// gain and lift change nothing.
ColorParams NeutralColorParams() {
  ColorParams p;
  for (int i = 0; i < 256; ++i) {
    p.lift[i] = 0.0f;
    p.gain[i] = 1.0f;
    p.shadows[i] = 0.0f;
    p.highlights[i] = 1.0f;
  }
  p.initial_lift = 0.0f;
  p.initial_gain = 1.0f;
  p.saturation = 1.0f;
  return p;
}

TEST(ColorCorrection3dlutGeneratorTest, MatchesTheModelOnRandomSettings) {
  // The fixed seed makes a failure repeatable. Moving or adding a draw changes the settings of all
  // later cases.
  std::mt19937 random(5);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  // The values lie on both sides of 1, where the model switches from the plain factor to the one
  // that depends on hue and chroma.
  const float saturations[] = {0.0f, 0.6f, 1.0f, 1.4f, 2.0f, 1.8f};
  ColorBuffers buffers;
  for (float saturation : saturations) {
    ColorParams p;
    for (int i = 0; i < 256; ++i) {
      // The ranges are wide enough to push some colours below 0 and above 1, so the gamut step is
      // exercised as well.
      p.lift[i] = 0.2f * unit(random) - 0.1f;
      p.gain[i] = 0.7f + 0.6f * unit(random);
      p.shadows[i] = 0.2f * unit(random) - 0.1f;
      p.highlights[i] = 0.7f + 0.6f * unit(random);
    }
    p.initial_lift = 0.2f * unit(random) - 0.1f;
    p.initial_gain = 0.8f + 0.5f * unit(random);
    p.saturation = saturation;
    ASSERT_EQ(buffers.Run(p), 0);
    for (int y = 0; y < 289; ++y) {
      for (int x = 0; x < 17; ++x) {
        uint8_t want[3];
        ColorNode(p, x, y, want);
        for (int c = 0; c < 3; ++c) {
          ASSERT_EQ(buffers.At(x, y, c), want[c])
              << "saturation " << saturation << " node " << x << "," << y << "," << c;
        }
      }
    }
  }
}

TEST(ColorCorrection3dlutGeneratorTest, NeutralSettingsKeepNodesAndGreyStaysGrey) {
  ColorBuffers buffers;
  ColorParams p = NeutralColorParams();
  ASSERT_EQ(buffers.Run(p), 0);
  for (int y = 0; y < 289; ++y) {
    for (int x = 0; x < 17; ++x) {
      const int node[3] = {std::min(16 * x, 255), std::min(16 * (y % 17), 255),
                           std::min(16 * (y / 17), 255)};
      for (int c = 0; c < 3; ++c) {
        int got = buffers.At(x, y, c);
        // The last conversion truncates, so rounding that leaves a value a hair below 48 yields
        // 47. One less is therefore accepted, one more is not.
        EXPECT_TRUE(got == node[c] || got == node[c] - 1) << x << "," << y << "," << c;
      }
    }
  }
  // A factor of 0 removes both chroma terms, which leaves the same expression for the three
  // channels, so their bytes must be equal and not just close.
  p.saturation = 0.0f;
  ASSERT_EQ(buffers.Run(p), 0);
  for (int y = 0; y < 289; ++y) {
    for (int x = 0; x < 17; ++x) {
      EXPECT_EQ(buffers.At(x, y, 0), buffers.At(x, y, 1));
      EXPECT_EQ(buffers.At(x, y, 1), buffers.At(x, y, 2));
    }
  }
}

// ---- 3D lookups ----

// Table entry (r, g, b, c) of a 17-node table at column offset |column0| of an
// interleaved image with |row_stride| elements per row.
int TrilinearModel(const uint8_t* table, int column0, int row_stride, int nodes_per_row,
                   const int v[3], int c) {
  int sum = 0;
  for (int dr = 0; dr < 2; ++dr) {
    for (int dg = 0; dg < 2; ++dg) {
      for (int db = 0; db < 2; ++db) {
        // The upper four bits choose the cell and the lower four the position in it. Input 37 lies
        // in cell 2 at 5/16, so node 2 weighs 11 and node 3 weighs 5. Input 255 lies in cell 15
        // and reaches node 16, the last of the 17.
        int idx[3] = {(v[0] >> 4) + dr, (v[1] >> 4) + dg, (v[2] >> 4) + db};
        int d[3] = {dr, dg, db};
        int w = 1;
        for (int a = 0; a < 3; ++a) w *= d[a] ? (v[a] & 15) : 16 - (v[a] & 15);
        int row = nodes_per_row * idx[2] + idx[1];
        sum += w * table[(column0 + idx[0]) * 3 + row * row_stride + c];
      }
    }
  }
  // The eight weights add up to 16 * 16 * 16 = 4096, so the shift by 12 divides by their sum,
  // rounding down.
  return std::min(sum >> 12, 255);
}

// The generator is taken by reference, so successive images differ. mins shifts only the
// coordinates the buffer names; tests that index bytes directly still count from the first stored
// row.
OwnedBuffer RandomPlanar(int width, int height, std::mt19937& random, std::vector<int> mins = {}) {
  OwnedBuffer image = MakeBuffer({width, height, 3}, 1, mins);
  std::uniform_int_distribution<int> byte(0, 255);
  for (uint8_t& b : image.bytes) b = static_cast<uint8_t>(byte(random));
  return image;
}

TEST(Apply3dLookupPlanarTest, MatchesTheTrilinearModel) {
  std::mt19937 random(9);
  OwnedBuffer lut = MakeBuffer({17, 289, 3}, 1, {}, {3, 51, 1});
  std::uniform_int_distribution<int> byte(0, 255);
  for (uint8_t& b : lut.bytes) b = static_cast<uint8_t>(byte(random));
  for (int width : {8, 37}) {
    const int height = 5;
    OwnedBuffer input = RandomPlanar(width, height, random);
    OwnedBuffer result = MakeBuffer({width, height, 3}, 1);
    ASSERT_EQ(apply_3d_lookup_planar(input.get(), lut.get(), result.get()), 0);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        int v[3];
        for (int c = 0; c < 3; ++c) v[c] = input.bytes[x + y * width + c * width * height];
        for (int c = 0; c < 3; ++c) {
          ASSERT_EQ(result.bytes[x + y * width + c * width * height],
                    TrilinearModel(lut.bytes.data(), 0, 51, 17, v, c))
              << width << ": " << x << "," << y << "," << c;
        }
      }
    }
  }
}

// Layouts the lookup accepts: table rows apart, input rows padded and wider
// than the result, result planes interleaved by rows. Every byte is checked
// against the model.
TEST(Apply3dLookupPlanarTest, LayoutsMatchTheTrilinearModel) {
  // table_row is the distance between table rows in bytes: 51 is packed, 64 leaves 13 bytes
  // unused. The input's row step is in_columns plus in_row_padding, for example 50 + 7 = 57.
  struct Case {
    const char* name;
    int table_row, in_columns, in_row_padding;
    bool rows_interleaved;
  };
  const Case cases[] = {
      {"table rows 64 bytes apart", 64, 45, 0, false},
      {"input wider and padded", 51, 50, 7, false},
      {"result planes interleaved by rows", 51, 45, 0, true},
  };
  constexpr int kWidth = 45, kHeight = 11;
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    std::mt19937 random(23);
    std::uniform_int_distribution<int> byte(0, 255);
    OwnedBuffer lut = MakeBuffer({17, 289, 3}, 1, {}, {3, t.table_row, 1});
    for (uint8_t& b : lut.bytes) b = static_cast<uint8_t>(byte(random));
    const int in_row = t.in_columns + t.in_row_padding;
    OwnedBuffer input =
        MakeBuffer({t.in_columns, kHeight, 3}, 1, {}, {1, in_row, in_row * kHeight});
    // The padding is filled with random bytes too, so a lookup that steps by the wrong row length
    // picks up unrelated data.
    for (uint8_t& b : input.bytes) b = static_cast<uint8_t>(byte(random));
    // The corner entries at both ends of the table.
    for (int c = 0; c < 3; ++c) {
      // The first pixel becomes 0 in all channels and hits node 0 exactly. The second becomes 255
      // and reads up to node 16 on each axis, the furthest entry of the table.
      input.bytes[c * in_row * kHeight] = 0;
      input.bytes[c * in_row * kHeight + 1] = 255;
    }
    // Interleaved by rows, row y of channel c starts at (3 * y + c) * 45; otherwise the planes
    // follow one another.
    OwnedBuffer output = t.rows_interleaved
                             ? MakeBuffer({kWidth, kHeight, 3}, 1, {}, {1, 3 * kWidth, kWidth})
                             : MakeBuffer({kWidth, kHeight, 3}, 1);
    // Reading through the buffer's own strides lets one index formula serve both result layouts.
    const buffer_t& result = output.buffer;
    ASSERT_EQ(apply_3d_lookup_planar(&input.buffer, &lut.buffer, &output.buffer), 0);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        int v[3];
        for (int c = 0; c < 3; ++c) v[c] = input.bytes[x + y * in_row + c * in_row * kHeight];
        for (int c = 0; c < 3; ++c) {
          const uint8_t got =
              result.host[x + y * result.stride[1] + c * static_cast<ptrdiff_t>(result.stride[2])];
          ASSERT_EQ(got, TrilinearModel(lut.bytes.data(), 0, t.table_row, 17, v, c))
              << x << "," << y << "," << c;
        }
      }
    }
  }
}

// Nodes 0 to 15 stand for 16 k, but the last one holds 255 and not 256. Inputs up to 240 come back
// unchanged, while the last cell covers 15 levels in 16 steps: input 255 gives (240 + 15 * 255) /
// 16 = 254.06, truncated to 254.
TEST(Apply3dLookupPlanarTest, IdentityTableSqueezesTheLastSegment) {
  OwnedBuffer lut = MakeBuffer({17, 289, 3}, 1, {}, {3, 51, 1});
  for (int row = 0; row < 289; ++row) {
    for (int r = 0; r < 17; ++r) {
      const int node[3] = {r, row % 17, row / 17};
      for (int c = 0; c < 3; ++c) lut.bytes[r * 3 + row * 51 + c] = std::min(16 * node[c], 255);
    }
  }
  OwnedBuffer input = MakeBuffer({256, 1, 3}, 1);
  for (int x = 0; x < 256; ++x) {
    for (int c = 0; c < 3; ++c) input.bytes[x + c * 256] = static_cast<uint8_t>(x);
  }
  OwnedBuffer result = MakeBuffer({256, 1, 3}, 1);
  ASSERT_EQ(apply_3d_lookup_planar(input.get(), lut.get(), result.get()), 0);
  for (int x = 0; x < 240; ++x) EXPECT_EQ(result.bytes[x], x);
  EXPECT_EQ(result.bytes[255], 254);
}

// The blended table of a look, as the model computes it.
std::vector<uint8_t> InterpolatedModel(const OwnedBuffer& lut, float strength, bool grayscale) {
  // A look holds two tables side by side, so a width of 34 means 17 nodes per axis. The last row
  // needed is blue 16, green 16, at 16 * n + 16, hence 16 * n + 17 rows.
  const int n = lut.buffer.extent[0] / 2;
  const int rows = 16 * n + 17;
  const int row_stride = lut.buffer.stride[1];
  std::vector<uint8_t> table(static_cast<size_t>(17) * rows * 3);  // interleaved, 17 columns
  for (int row = 0; row < rows; ++row) {
    for (int x = 0; x < 17; ++x) {
      float rn = static_cast<float>(x) / static_cast<float>(n - 1);
      float gn = static_cast<float>(row % n) / static_cast<float>(n - 1);
      float bn = static_cast<float>(row / n) / static_cast<float>(n - 1);
      for (int c = 0; c < 3; ++c) {
        float channel = c == 0 ? rn : c == 1 ? gn : bn;
        // The neutral colour is rounded by adding 0.5, unlike the truncated weights below. The
        // grey version gives all three channels the same value.
        int neutral = grayscale
                          ? static_cast<int>(255.0f * (0.3f * rn + 0.59f * gn + 0.11f * bn) + 0.5f)
                          : static_cast<int>(255.0f * channel + 0.5f);
        int first = lut.bytes[x * 3 + row * row_stride + c];
        // The second table starts n columns to the right in the same rows.
        int second = lut.bytes[(n + x) * 3 + row * row_stride + c];
        int a, b, w;
        // The strength runs through two blends: neutral to first table up to 0.5, then first to
        // second. A strength of 0.25 gives w = 127 after truncation, and 0.5 falls into the second
        // branch with w = 0, which is the first table alone.
        if (strength < 0.5f) {
          a = neutral, b = first, w = static_cast<int>((255.0f * 2.0f) * strength);
        } else {
          a = first, b = second, w = static_cast<int>(255.0f * (2.0f * strength - 1.0f));
        }
        // The sum is at most 255 * 255 + 128 = 65153, so the 16-bit mask loses nothing. Adding s
        // >> 8 before the last shift divides by 255 with rounding: for a = 0, b = 255, w = 127, s
        // is 32513 and the result 127.
        int s = (a * (255 - w) + b * w + 128) & 0xFFFF;
        table[(x + row * 17) * 3 + c] = static_cast<uint8_t>((s + (s >> 8)) >> 8);
      }
    }
  }
  return table;
}

TEST(ApplyTwo3dLookupPlanarTest, MatchesTheBlendAndTrilinearModel) {
  std::mt19937 random(13);
  OwnedBuffer lut = MakeBuffer({34, 289, 3}, 1, {}, {3, 102, 1});
  std::uniform_int_distribution<int> byte(0, 255);
  for (uint8_t& b : lut.bytes) b = static_cast<uint8_t>(byte(random));
  const int width = 21, height = 6;
  // Rows from 1: this pipeline computes the rows the result names.
  OwnedBuffer input = RandomPlanar(width, height, random, {0, 1});
  OwnedBuffer result = MakeBuffer({width, height, 3}, 1, {0, 1});
  // The strengths cover both ends, the switch at 0.5 and a point inside each half.
  for (float strength : {0.0f, 0.25f, 0.5f, 0.6180339f, 1.0f}) {
    // Grey changes only the neutral colour, so from strength 0.5 on the model's table is the same
    // for both values.
    for (bool grayscale : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "strength " << strength << " grey " << grayscale);
      ASSERT_EQ(
          apply_two_3d_lookup_planar(input.get(), lut.get(), strength, grayscale, result.get()), 0);
      std::vector<uint8_t> table = InterpolatedModel(lut, strength, grayscale);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          int v[3];
          for (int c = 0; c < 3; ++c) v[c] = input.bytes[x + y * width + c * width * height];
          for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(result.bytes[x + y * width + c * width * height],
                      TrilinearModel(table.data(), 0, 51, 17, v, c))
                << x << "," << y << "," << c;
          }
        }
      }
    }
  }
}

// Checks the model itself at the points where its answer is known, since the test above measures
// the pipeline against it.
TEST(ApplyTwo3dLookupPlanarTest, StrengthEndsGiveTheNeutralAndTheTables) {
  std::mt19937 random(17);
  OwnedBuffer lut = MakeBuffer({34, 289, 3}, 1, {}, {3, 102, 1});
  std::uniform_int_distribution<int> byte(0, 255);
  for (uint8_t& b : lut.bytes) b = static_cast<uint8_t>(byte(random));
  // strength 0.5 and 1 reproduce the first and second table unchanged.
  for (int column0 : {0, 17}) {
    std::vector<uint8_t> table = InterpolatedModel(lut, column0 == 0 ? 0.5f : 1.0f, false);
    for (int row = 0; row < 289; ++row) {
      for (int x = 0; x < 17; ++x) {
        for (int c = 0; c < 3; ++c) {
          ASSERT_EQ(table[(x + row * 17) * 3 + c], lut.bytes[(column0 + x) * 3 + row * 102 + c]);
        }
      }
    }
  }
  // strength 0 without grey is the rounded identity: node 15 holds 239.
  std::vector<uint8_t> neutral = InterpolatedModel(lut, 0.0f, false);
  // Node 15 is 15/16 of 255, or 239.06, whereas the colour-and-light table uses 240 for the same
  // node.
  EXPECT_EQ(neutral[15 * 3], 239);
  EXPECT_EQ(neutral[16 * 3], 255);
}

// Buffers for measuring resource use, so no result values are compared. random must stay declared
// before input, because members are initialised in declaration order and input draws from it.
struct LookupCalls {
  std::mt19937 random{19};
  static constexpr int kWidth = 40, kHeight = 30;
  OwnedBuffer input = RandomPlanar(kWidth, kHeight, random);
  OwnedBuffer result = MakeBuffer({kWidth, kHeight, 3}, 1);
  OwnedBuffer table = MakeBuffer({17, 289, 3}, 1, {}, {3, 51, 1});
  OwnedBuffer look = MakeBuffer({34, 289, 3}, 1, {}, {3, 102, 1});
  int Single() { return apply_3d_lookup_planar(input.get(), table.get(), result.get()); }
  int Two() {
    return apply_two_3d_lookup_planar(input.get(), look.get(), 0.7f, false, result.get());
  }
};

// In every build the tables are read where they lie: the table generator and
// the single lookup take no scratch, the look only its blended table.
TEST(LookupScheduleTest, TablesAreReadInPlace) {
  ColorBuffers generator;
  EXPECT_EQ(MeasureRuntimeUse([&] { return generator.Run(NeutralColorParams()); }).blocks, 0);
  LookupCalls calls;
  testing::RuntimeUse single = MeasureRuntimeUse([&] { return calls.Single(); });
  EXPECT_EQ(single.result, 0);
  EXPECT_EQ(single.blocks, 0);
  // The call uses strength 0.7, so a real blend of the two tables is measured.
  testing::RuntimeUse two = MeasureRuntimeUse([&] { return calls.Two(); });
  EXPECT_EQ(two.result, 0);
  EXPECT_EQ(two.blocks, 1);
}

// The table generator and the lookups run a task per row, the look one loop
// per channel. They read their tables where they lie, a byte per entry: only
// the look takes a scratch buffer, its blended table.
TEST(LookupScheduleTest, TablesAreReadInPlaceRowByRow) {
  SKIP_UNLESS_PHONE_SCHEDULES();
  ColorBuffers generator;
  testing::RuntimeUse table_use =
      MeasureRuntimeUse([&] { return generator.Run(NeutralColorParams()); });
  EXPECT_EQ(table_use.result, 0);
  // One loop with a task for each of the 289 table rows.
  EXPECT_EQ(table_use.loops, std::vector<int>({289}));
  EXPECT_EQ(table_use.blocks, 0);

  LookupCalls calls;
  const int height = LookupCalls::kHeight;
  testing::RuntimeUse single = MeasureRuntimeUse([&] { return calls.Single(); });
  EXPECT_EQ(single.result, 0);
  EXPECT_EQ(single.loops, std::vector<int>({height}));
  EXPECT_EQ(single.blocks, 0);
  testing::RuntimeUse two = MeasureRuntimeUse([&] { return calls.Two(); });
  EXPECT_EQ(two.result, 0);
  // The first three loops build the blended table, one per channel over its 289 rows; the other
  // three look up the image rows. The order of the entries is compared too.
  EXPECT_EQ(two.loops, std::vector<int>({289, 289, 289, height, height, height}));
  EXPECT_EQ(two.blocks, 1);
}

}  // namespace
}  // namespace pipelines
}  // namespace editor
