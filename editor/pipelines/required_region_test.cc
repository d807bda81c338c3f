// Required input regions. Each row names one input of one pipeline, the call
// around it and the box of elements that call must ask for: asked as a query,
// the input gets exactly that box; given an input holding exactly that box,
// the call succeeds; and where the box does not follow the input's own
// extents, an input that lacks the first or the last element of the box in
// any dimension fails with the access error (-4).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "editor/pipelines/affine.h"
#include "editor/pipelines/apply_3d_lookup_planar.h"
#include "editor/pipelines/apply_two_3d_lookup_planar.h"
#include "editor/pipelines/box_filter_grayscale.h"
#include "editor/pipelines/color_correction_3dlut_generator.h"
#include "editor/pipelines/color_statistics.h"
#include "editor/pipelines/crop_and_rotate_uint8_planar.h"
#include "editor/pipelines/gaussian_weighted_mean.h"
#include "editor/pipelines/grayscale_filter.h"
#include "editor/pipelines/normalize_filter.h"
#include "editor/pipelines/testing/contract_table.h"
#include "editor/pipelines/testing/test_images.h"
#include "editor/pipelines/vignette_v2_filter.h"

namespace editor {
namespace pipelines {
namespace {

using namespace testing::result_codes;
using testing::MakeBuffer;
using testing::MakeQuery;
using testing::OwnedBuffer;

struct RegionCase {
  std::string what;
  std::vector<int> min, extent;  // the box the call must ask of the input
  int elem_size;
  // Runs the pipeline with |input| in place of the input under test.
  std::function<int(buffer_t* input)> run;
  // False where the box follows the input's own extents (it shrinks with them).
  bool fixed = true;
  // The region the query descriptor holds when the call starts (the input's
  // extents that the pipeline reads from it); empty: extent 1 at 0 everywhere.
  std::vector<int> query_min = {}, query_extent = {};
  // False where an input holding exactly the box reads elsewhere (a box of
  // crop_and_rotate_uint8_planar not at the origin: its clamps use extents).
  bool given = true;
};

void CheckRegion(const RegionCase& row) {
  SCOPED_TRACE(row.what);
  const size_t dims = row.extent.size();

  buffer_t query = row.query_extent.empty()
                       ? MakeQuery(std::vector<int>(dims, 1), {}, row.elem_size)
                       : MakeQuery(row.query_extent, row.query_min, row.elem_size);
  ASSERT_EQ(row.run(&query), 0);
  for (size_t d = 0; d < dims; ++d) {
    EXPECT_EQ(query.min[d], row.min[d]) << "queried min of dimension " << d;
    EXPECT_EQ(query.extent[d], row.extent[d]) << "queried extent of dimension " << d;
  }

  if (!row.given) return;
  OwnedBuffer exact = MakeBuffer(row.extent, row.elem_size, row.min);
  EXPECT_EQ(row.run(exact.get()), 0) << "an input holding exactly the box is refused";
  if (!row.fixed) return;

  for (size_t d = 0; d < dims; ++d) {
    for (bool lose_first : {true, false}) {
      std::vector<int> min = row.min, extent = row.extent;
      extent[d] -= 1;
      if (lose_first) min[d] += 1;
      OwnedBuffer short_input = MakeBuffer(extent, row.elem_size, min);
      EXPECT_EQ(row.run(short_input.get()), kOutOfBounds)
          << "an input without the " << (lose_first ? "first" : "last") << " element of dimension "
          << d << " is accepted";
    }
  }
}

// ---- color_correction_3dlut_generator: the four tables are read whole ----

// The generator with table |which| replaced by |table| and an output of the
// given region; the scalars are the neutral settings.
int RunColorTables(int which, buffer_t* table, std::vector<int> extent, std::vector<int> min) {
  OwnedBuffer tables[4] = {MakeBuffer({256}, 4), MakeBuffer({256}, 4), MakeBuffer({256}, 4),
                           MakeBuffer({256}, 4)};
  buffer_t* args[4] = {tables[0].get(), tables[1].get(), tables[2].get(), tables[3].get()};
  args[which] = table;
  OwnedBuffer correct = MakeBuffer(extent, 1, min, {3, 3 * extent[0], 1});
  return color_correction_3dlut_generator(args[0], args[1], args[2], args[3], 0.0f, 1.0f, 1.0f,
                                          correct.get());
}

TEST(RequiredRegionTest, ColorCorrectionTablesCoverAll256Entries) {
  const char* names[4] = {"lut_final_lift", "lut_final_gain", "lut_shadows_level",
                          "lut_highlights_level"};
  struct Output {
    const char* what;
    std::vector<int> extent, min;
  };
  const Output outputs[] = {
      {"the whole table", {17, 289, 3}, {0, 0, 0}}, {"blue node 0 only", {17, 17, 3}, {0, 0, 0}},
      {"x 3..6, y 7..16", {4, 10, 3}, {3, 7, 0}},   {"one dark node", {4, 1, 3}, {0, 0, 0}},
      {"one bright row", {4, 1, 3}, {13, 288, 0}},
  };
  for (int which = 0; which < 4; ++which) {
    for (const Output& output : outputs) {
      CheckRegion(
          {std::string(names[which]) + ", " + output.what, {0}, {256}, 4, [&](buffer_t* table) {
             return RunColorTables(which, table, output.extent, output.min);
           }});
    }
  }
}

// The copies that make the tables whole live on the stack: the generator
// still takes no scratch memory, so it runs while every allocation fails.
TEST(RequiredRegionTest, ColorCorrectionTakesNoScratch) {
  OwnedBuffer table = MakeBuffer({256}, 4);
  testing::FailingScratch failing;
  EXPECT_EQ(RunColorTables(0, table.get(), {17, 289, 3}, {0, 0, 0}), 0);
}

// ---- the warps: affine reads its input whole, the turn a clamped box ----

TEST(RequiredRegionTest, AffineInputAndMatrix) {
  auto affine_with_input = [](buffer_t* input) {
    OwnedBuffer matrix = MakeBuffer({3, 2}, 4);
    float* m = reinterpret_cast<float*>(matrix.bytes.data());
    m[0] = 0.5f, m[4] = 0.5f;  // a half-size zoom reaches only part of the input
    OwnedBuffer f3 = MakeBuffer({6, 5, 3}, 1, {2, 1, 0});
    return affine(input, matrix.get(), f3.get());
  };
  auto affine_with_matrix = [](buffer_t* matrix) {
    OwnedBuffer input = MakeBuffer({9, 7, 3}, 1);
    OwnedBuffer f3 = MakeBuffer({6, 5, 3}, 1);
    return affine(input.get(), matrix, f3.get());
  };
  // The input's box follows its own extents W x H: min 0, max(W, 2) x max(H, 2) x 3.
  CheckRegion({"input 9 x 7", {0, 0, 0}, {9, 7, 3}, 1, affine_with_input, false, {}, {9, 7, 3}});
  CheckRegion({"input 1 x 1", {0, 0, 0}, {2, 2, 3}, 1, affine_with_input, false, {}, {1, 1, 3}});
  CheckRegion({"matrix", {0, 0}, {3, 2}, 4, affine_with_matrix});
}

TEST(RequiredRegionTest, CropAndRotateAsksForTheClampedBox) {
  const int w = 40, h = 30;
  struct Turn {
    float angle;
    int left, top;
    std::vector<int> out_min, out_extent;
  };
  // The first rows read boxes at the origin, so that an input holding just
  // the box is read at the same coordinates.
  const Turn turns[] = {
      {0.0f, 0, 0, {0, 0, 0}, {8, 6, 3}},     {90.0f, 22, 0, {0, 0, 0}, {8, 6, 3}},
      {180.0f, 32, 24, {0, 0, 0}, {8, 6, 3}}, {270.0f, 0, 32, {0, 0, 0}, {8, 8, 3}},
      {45.0f, 9, 9, {0, 0, 0}, {5, 7, 2}},    {0.0f, 5, 3, {2, 4, 0}, {8, 6, 3}},
      {90.0f, 5, 3, {2, 4, 0}, {8, 6, 3}},    {180.0f, 5, 3, {2, 4, 0}, {8, 6, 3}},
      {270.0f, 5, 3, {2, 4, 0}, {8, 6, 3}},   {45.0f, 5, 3, {2, 4, 0}, {8, 6, 3}},
      {90.0f, -4, 26, {0, 0, 1}, {6, 9, 1}},  {270.0f, 30, 0, {0, 0, 0}, {16, 3, 4}},
  };
  for (const Turn& turn : turns) {
    // The box of the clamped coordinates that the output region reads.
    int lo[3] = {1 << 30, 1 << 30, 1 << 30}, hi[3] = {-1, -1, -1};
    for (int c = turn.out_min[2]; c < turn.out_min[2] + turn.out_extent[2]; ++c) {
      for (int y = turn.out_min[1]; y < turn.out_min[1] + turn.out_extent[1]; ++y) {
        for (int x = turn.out_min[0]; x < turn.out_min[0] + turn.out_extent[0]; ++x) {
          const int xs = x + turn.left, ys = y + turn.top;
          int u = x, v = y;
          if (turn.angle == 0.0f) u = xs, v = ys;
          if (turn.angle == 90.0f) u = ys, v = h - 1 - xs;
          if (turn.angle == 180.0f) u = w - 1 - xs, v = h - 1 - ys;
          if (turn.angle == 270.0f) u = w - 1 - ys, v = xs;
          const int at[3] = {std::clamp(u, 0, w - 1), std::clamp(v, 0, h - 1), std::clamp(c, 0, 2)};
          for (int d = 0; d < 3; ++d)
            lo[d] = std::min(lo[d], at[d]), hi[d] = std::max(hi[d], at[d]);
        }
      }
    }
    CheckRegion({"angle " + std::to_string(turn.angle) + " left " + std::to_string(turn.left),
                 {lo[0], lo[1], lo[2]},
                 {hi[0] - lo[0] + 1, hi[1] - lo[1] + 1, hi[2] - lo[2] + 1},
                 1,
                 [&](buffer_t* input) {
                   OwnedBuffer result = MakeBuffer(turn.out_extent, 1, turn.out_min);
                   return crop_and_rotate_uint8_planar(input, w, h, turn.left, turn.top, turn.angle,
                                                       result.get());
                 },
                 false,
                 {0, 0, 0},
                 {w, h, 3},
                 lo[0] == 0 && lo[1] == 0 && lo[2] == 0});
  }
}

// ---- per-pixel pipelines: the input box is the output's, widened to a vector ----

TEST(RequiredRegionTest, PerPixelPipelines) {
  CheckRegion({"grayscale_filter", {3, 2, 0}, {10, 4, 3}, 1, [](buffer_t* input) {
                 OwnedBuffer grey = MakeBuffer({10, 4}, 1, {3, 2});
                 return grayscale_filter(input, grey.get());
               }});
  CheckRegion({"rgb_to_ycbcr", {3, 2, 0}, {10, 4, 3}, 1, [](buffer_t* input) {
                 OwnedBuffer f1 = MakeBuffer({10, 4, 3}, 1, {3, 2, 0});
                 return rgb_to_ycbcr(input, f1.get());
               }});
  CheckRegion({"rgb_to_ycbcr 3 wide", {3, 2, 0}, {3, 4, 3}, 1, [](buffer_t* input) {
                 OwnedBuffer f1 = MakeBuffer({3, 4, 3}, 1, {3, 2, 0});
                 return rgb_to_ycbcr(input, f1.get());
               }});
  CheckRegion({"saturation_from_ycbcr", {3, 2, 1}, {10, 4, 2}, 1, [](buffer_t* input) {
                 OwnedBuffer saturation = MakeBuffer({10, 4}, 1, {3, 2});
                 return saturation_from_ycbcr(input, saturation.get());
               }});
  CheckRegion({"shadows_saturation_from_ycbcr", {3, 2, 0}, {10, 4, 3}, 1, [](buffer_t* input) {
                 OwnedBuffer saturation = MakeBuffer({10, 4}, 1, {3, 2});
                 return shadows_saturation_from_ycbcr(input, saturation.get());
               }});
  CheckRegion({"vignette_v2_filter", {0, 0, 0}, {20, 6, 3}, 1, [](buffer_t* input) {
                 OwnedBuffer f1 = MakeBuffer({20, 6, 3}, 1);
                 return vignette_v2_filter(input, 0.5f, 0.5f, 1.0f, f1.get());
               }});
}

// ---- the vignette analysis: the input's box follows its own extents ----

TEST(RequiredRegionTest, VignetteAnalysisReadsItsWholeInput) {
  CheckRegion({"box_filter_grayscale",
               {0, 0},
               {24, 10},
               1,
               [](buffer_t* input) {
                 OwnedBuffer vert = MakeBuffer({24, 10}, 1);
                 return box_filter_grayscale(input, 5, vert.get());
               },
               false,
               {},
               {24, 10}});
  CheckRegion({"normalize_filter",
               {0, 0, 0},
               {13, 7, 3},
               1,
               [](buffer_t* input) {
                 OwnedBuffer result = MakeBuffer({13, 7, 3}, 1);
                 return normalize_filter(input, result.get());
               },
               false,
               {},
               {13, 7, 3}});
  CheckRegion({"gaussian_weighted_mean",
               {0, 0, 0},
               {12, 9, 3},
               1,
               [](buffer_t* input) {
                 OwnedBuffer result = MakeBuffer({1}, 4);
                 return gaussian_weighted_mean(input, result.get(), 6.0f, 4.5f);
               },
               false,
               {},
               {12, 9, 3}});
}

// ---- the 3D lookups read their tables whole ----

TEST(RequiredRegionTest, LookupTables) {
  CheckRegion({"apply_3d_lookup_planar lut", {0, 0, 0}, {17, 289, 3}, 1, [](buffer_t* lut) {
                 OwnedBuffer input = MakeBuffer({8, 2, 3}, 1);  // black: node 0 only
                 OwnedBuffer result = MakeBuffer({8, 2, 3}, 1);
                 if (lut->host) lut->stride[0] = 3, lut->stride[1] = 51, lut->stride[2] = 1;
                 return apply_3d_lookup_planar(input.get(), lut, result.get());
               }});
  CheckRegion({"apply_two_3d_lookup_planar lut",
               {0, 0, 0},
               {34, 289, 3},
               1,
               [](buffer_t* lut) {
                 OwnedBuffer input = MakeBuffer({16, 2, 3}, 1);
                 OwnedBuffer result = MakeBuffer({16, 2, 3}, 1);
                 if (lut->host) lut->stride[0] = 3, lut->stride[1] = 102, lut->stride[2] = 1;
                 return apply_two_3d_lookup_planar(input.get(), lut, 0.5f, false, result.get());
               },
               false,
               {},
               {34, 1, 1}});
}

}  // namespace
}  // namespace pipelines
}  // namespace editor
