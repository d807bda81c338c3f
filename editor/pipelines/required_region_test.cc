// Required input regions. Each row names one input of one pipeline, the call
// around it and the box of elements that call must ask for: asked as a query,
// the input gets exactly that box; given an input holding exactly that box,
// the call succeeds; and where the box does not follow the input's own
// extents, an input that lacks the first or the last element of the box in
// any dimension fails with the access error (-4).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "editor/pipelines/affine.h"
#include "editor/pipelines/color_correction_3dlut_generator.h"
#include "editor/pipelines/color_statistics.h"
#include "editor/pipelines/crop_and_rotate_uint8_planar.h"
#include "editor/pipelines/gaussian_weighted_mean.h"
#include "editor/pipelines/grayscale_filter.h"
#include "editor/pipelines/testing/contract_table.h"
#include "editor/pipelines/testing/test_images.h"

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
};

void CheckRegion(const RegionCase& row) {
  SCOPED_TRACE(row.what);
  const size_t dims = row.extent.size();

  buffer_t query = MakeQuery(std::vector<int>(dims, 1), std::vector<int>(dims, 0), row.elem_size);
  if (!row.fixed) query = MakeQuery(row.extent, row.min, row.elem_size);
  ASSERT_EQ(row.run(&query), 0);
  for (size_t d = 0; d < dims; ++d) {
    EXPECT_EQ(query.min[d], row.min[d]) << "queried min of dimension " << d;
    EXPECT_EQ(query.extent[d], row.extent[d]) << "queried extent of dimension " << d;
  }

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

}  // namespace
}  // namespace pipelines
}  // namespace editor
