// The calling contract, one table per argument shape: each row makes one
// argument faulty and names the result code and the names the runtime's
// message must carry. Faulty calls must leave the outputs untouched.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "editor/pipelines/apply_3d_lookup_planar.h"
#include "editor/pipelines/apply_two_3d_lookup_planar.h"
#include "editor/pipelines/color_correction_3dlut_generator.h"
#include "editor/pipelines/local_laplacians.h"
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

// ---- local_laplacians_<r>_<L>: input, six scalars, result ----

struct LocalLaplaciansFixture {
  // Members initialise in declaration order, so the buffers must stay above the pointers taken
  // from them. Those pointers lead into this object, so a copied fixture would still call with the
  // original's descriptors.
  OwnedBuffer input = MakeBuffer({32, 24}, 1);
  OwnedBuffer result = MakeBuffer({32, 24}, 1);
  // A row can null this pointer to fake a missing argument while the buffer itself stays alive for
  // the comparison of bytes.
  buffer_t* input_arg = input.get();
  buffer_t* result_arg = result.get();
  // Passed separately from the descriptors, so a row that shrinks an extent leaves the requested
  // size at 32 x 24 and makes the buffer too small for it.
  int width = 32, height = 24;

  LocalLaplaciansFixture() {
    // A non-zero pattern makes stray writes visible, including writes of zero; only a write of
    // 0x5A itself would go unnoticed.
    for (size_t i = 0; i < result.bytes.size(); ++i) result.bytes[i] = 0x5A;
  }
  int Run() {
    return local_laplacians_0_3(input_arg, width, height, 10, 0.4f, 2.0f, 1.5f, result_arg);
  }
  // Returns a copy, so a snapshot taken before Run() does not change along with the buffer.
  std::vector<uint8_t> OutputBytes() const { return result.bytes; }
};

// Each row assumes that everything it does not touch is valid. Rows with two faults pin the order
// of the checks. The last row spoils no argument and relies on its trailing true instead.
TEST(PipelineContractTest, LocalLaplacians) {
  using F = LocalLaplaciansFixture;
  // The trailing space in "Buffer argument input " ends the name, so a longer name that merely
  // begins with "input" cannot match.
  RunTable<F>({
      {"null input", [](F& f) { f.input_arg = nullptr; }, kNull, {"input"}},
      {"null result", [](F& f) { f.result_arg = nullptr; }, kNull, {"result"}},
      {"both null: the first in argument order",
       [](F& f) { f.input_arg = f.result_arg = nullptr; },
       kNull,
       {"Buffer argument input "}},
      {"input elem_size 2",
       [](F& f) { f.input.buffer.elem_size = 2; },
       kBadType,
       {"Input buffer input", "uint8"}},
      {"result elem_size 4",
       [](F& f) { f.result.buffer.elem_size = 4; },
       kBadType,
       {"Output buffer result", "uint8"}},
      {"elem_size before access",
       [](F& f) {
         // Eight rows alone would be out of bounds, as 15 already are in a later row. With both
         // faults present the type code must win.
         f.result.buffer.elem_size = 2;
         f.result.buffer.extent[1] = 8;
       },
       kBadType,
       {"Output buffer result"}},
      {"input narrower than width",
       [](F& f) { f.input.buffer.extent[0] = 31; },
       kOutOfBounds,
       {"Input buffer input"}},
      {"result of 15 rows",
       [](F& f) { f.result.buffer.extent[1] = 15; },
       kOutOfBounds,
       {"Output buffer result"}},
      {"input stride 2",
       [](F& f) {
         // With rows 32 bytes apart, the last element moves to 31 * 2 + 23 * 32 = 798, past the
         // 768 bytes of a dense 32 x 24 image, so the storage has to grow too.
         f.input.buffer.stride[0] = 2;
         f.input.bytes.resize(f.input.bytes.size() * 2);
         // Resizing the vector may move its storage, so host must be taken again afterwards.
         f.input.buffer.host = f.input.bytes.data();
       },
       kConstraint,
       {"input.stride.0", "1"}},
      {"result stride 2",
       [](F& f) { f.result.buffer.stride[0] = 2; },
       kConstraint,
       {"result.stride.0"}},
      {"input row stride times rows reaches 2^31",
       [](F& f) {
         // 32 * 2^26 is exactly 2^31, one more than a signed 32-bit integer holds; the original 24
         // rows would stay below it. No such memory exists behind the buffer, so the refusal has
         // to come before any read.
         f.input.buffer.extent[1] = 32;
         f.input.buffer.stride[1] = 1 << 26;
       },
       kAllocationTooLarge,
       {"input"}},
      {"input extents multiply to 2^31",
       [](F& f) {
         // 65536 * 32768 = 2^31 elements. With a row stride of 1, extent times stride is only
         // 65536 and 32768 in the two dimensions, so the stride check passes and the product of
         // the extents is what fails.
         f.input.buffer.extent[0] = 65536;
         f.input.buffer.extent[1] = 32768;
         f.input.buffer.stride[1] = 1;
       },
       kExtentsTooLarge,
       {"input"}},
      {"scratch allocation fails",
       [](F&) {},
       kOutOfMemory,
       {"Out of memory (halide_malloc returned NULL)"},
       true},
  });
}

// ---- apply_3d_lookup_planar: three buffers ----

struct Apply3dFixture {
  OwnedBuffer input = MakeBuffer({16, 4, 3}, 1);
  // Interleaved: channels are 1 apart, columns 3 and rows 17 * 3 = 51. The 289 rows are 17 * 17,
  // and the last element lies at 16 * 3 + 288 * 51 + 2 = 14738.
  OwnedBuffer lut = MakeBuffer({17, 289, 3}, 1, {}, {3, 51, 1});
  OwnedBuffer result = MakeBuffer({16, 4, 3}, 1);
  buffer_t* input_arg = input.get();
  buffer_t* lut_arg = lut.get();
  buffer_t* result_arg = result.get();

  Apply3dFixture() {
    for (uint8_t& b : result.bytes) b = 0x5A;
  }
  int Run() { return apply_3d_lookup_planar(input_arg, lut_arg, result_arg); }
  std::vector<uint8_t> OutputBytes() const { return result.bytes; }
};

// Fixed extents fail with different codes on either side: 2 channels or 288 lut rows are too few
// to read and give kOutOfBounds, while 4 channels or 290 rows hold enough data but break the
// constraint and give kConstraint.
TEST(PipelineContractTest, Apply3dLookupPlanar) {
  using F = Apply3dFixture;
  RunTable<F>({
      {"null input_image", [](F& f) { f.input_arg = nullptr; }, kNull, {"input_image"}},
      {"null lut and result",
       [](F& f) { f.lut_arg = f.result_arg = nullptr; },
       kNull,
       {"Buffer argument lut "}},
      {"null result", [](F& f) { f.result_arg = nullptr; }, kNull, {"result"}},
      {"lut elem_size 2, result too narrow",
       [](F& f) {
         // The faults sit in different buffers: a result 7 wide alone gives kOutOfBounds, as the
         // next row shows. The type error must still be the one reported, so types are checked
         // across the buffers before bounds.
         f.lut.buffer.elem_size = 2;
         f.result.buffer.extent[0] = 7;
       },
       kBadType,
       {"Input buffer lut"}},
      {"result 7 wide: the input's required region starts at -1",
       [](F& f) { f.result.buffer.extent[0] = 7; },
       kOutOfBounds,
       {"Input buffer input_image", "-1"}},
      {"result rows from 1",
       [](F& f) { f.result.buffer.min[1] = 1; },
       kOutOfBounds,
       {"Output buffer result"}},
      {"input 2 channels",
       [](F& f) { f.input.buffer.extent[2] = 2; },
       kOutOfBounds,
       {"Input buffer input_image"}},
      {"input 4 channels",
       [](F& f) { f.input.buffer.extent[2] = 4; },
       kConstraint,
       {"input_image.extent.2", "3"}},
      {"lut of 288 rows",
       [](F& f) { f.lut.buffer.extent[1] = 288; },
       kOutOfBounds,
       {"Input buffer lut"}},
      {"lut of 290 rows",
       [](F& f) { f.lut.buffer.extent[1] = 290; },
       kConstraint,
       {"lut.extent.1", "289"}},
      {"planar lut", [](F& f) { f.lut.buffer.stride[0] = 1; }, kConstraint, {"lut.stride.0", "3"}},
      {"result 4 channels",
       [](F& f) { f.result.buffer.extent[2] = 4; },
       kConstraint,
       {"result.extent.2", "3"}},
  });
}

// A descriptor without host memory turns the call into a question: the pipeline fills in the
// region it would need, returns 0 and computes no pixels, even though the result passed here is a
// real buffer.
TEST(PipelineContractTest, Apply3dLookupPlanarQueries) {
  Apply3dFixture f;
  buffer_t input_query = testing::MakeQuery({1, 1, 1});
  buffer_t lut_query = testing::MakeQuery({1, 1, 1});
  std::vector<uint8_t> before = f.result.bytes;
  ASSERT_EQ(apply_3d_lookup_planar(&input_query, &lut_query, f.result.get()), 0);
  EXPECT_EQ(f.result.bytes, before);
  // Row d starts at index 3 * d, so d = 1 reads 0, 4, 16. The strides are dense: 1, then 16, then
  // 16 * 4 = 64.
  const int want_input[] = {0, 16, 1, 0, 4, 16, 0, 3, 64};  // min, extent, stride per dimension
  for (int d = 0; d < 3; ++d) {
    EXPECT_EQ(input_query.min[d], want_input[3 * d]);
    EXPECT_EQ(input_query.extent[d], want_input[3 * d + 1]);
    EXPECT_EQ(input_query.stride[d], want_input[3 * d + 2]);
  }
  EXPECT_EQ(input_query.elem_size, 1);
  // The answer allocates nothing; the descriptor is still a query until its caller supplies
  // memory.
  EXPECT_EQ(input_query.host, nullptr);
  // Dense strides after the constrained stride 3: the runtime's own fill.
  const int want_lut_extent[] = {17, 289, 3}, want_lut_stride[] = {3, 17, 1};
  // The row stride of 17 is the extent of dimension 0 alone, not the 17 * 3 = 51 of the fixture's
  // interleaved lut.
  for (int d = 0; d < 3; ++d) {
    EXPECT_EQ(lut_query.min[d], 0);
    EXPECT_EQ(lut_query.extent[d], want_lut_extent[d]);
    EXPECT_EQ(lut_query.stride[d], want_lut_stride[d]);
  }

  // A result narrower than the vector cannot be widened: its x min is fixed at 0.
  HalideLogCapture log;
  // Eight columns ending at the last column, 6, would have to start at 6 - 7 = -1, which the fixed
  // minimum rules out.
  buffer_t narrow = testing::MakeQuery({7, 4, 3});
  EXPECT_EQ(apply_3d_lookup_planar(f.input.get(), f.lut.get(), &narrow), kRegionSmaller);
}

// ---- apply_two_3d_lookup_planar: three buffers and a ranged float ----

struct ApplyTwo3dFixture {
  OwnedBuffer input = MakeBuffer({16, 4, 3}, 1);
  // N is half the width: 34 columns give N = 17, which needs 17 + 17 = 34 columns and 16 * 17 + 17
  // = 289 rows. At 32 columns N is 16 and 33 columns are needed, so the lut is one short. The row
  // stride is 34 * 3 = 102.
  OwnedBuffer lut = MakeBuffer({34, 289, 3}, 1, {}, {3, 102, 1});
  OwnedBuffer result = MakeBuffer({16, 4, 3}, 1);
  buffer_t* input_arg = input.get();
  buffer_t* lut_arg = lut.get();
  buffer_t* result_arg = result.get();
  // A value inside the accepted range, which ends between -0.01 and 0 or above at the bottom and
  // below 1.01 at the top.
  float strength = 0.5f;

  ApplyTwo3dFixture() {
    for (uint8_t& b : result.bytes) b = 0x5A;
  }
  int Run() { return apply_two_3d_lookup_planar(input_arg, lut_arg, strength, false, result_arg); }
  std::vector<uint8_t> OutputBytes() const { return result.bytes; }
};

// NaN must be refused as well. It is expected as kTooLarge, so it has to pass the lower check and
// be caught by the upper one.
TEST(PipelineContractTest, ApplyTwo3dLookupPlanar) {
  using F = ApplyTwo3dFixture;
  RunTable<F>({
      {"null input_image and lut",
       [](F& f) { f.input_arg = f.lut_arg = nullptr; },
       kNull,
       {"Buffer argument input_image "}},
      {"result elem_size 2",
       [](F& f) { f.result.buffer.elem_size = 2; },
       kBadType,
       {"Output buffer result"}},
      {"result 15 wide: the input's required region starts at -1",
       [](F& f) { f.result.buffer.extent[0] = 15; },
       kOutOfBounds,
       {"Input buffer input_image", "-1"}},
      {"lut of 32 columns: N = 16, columns up to 32 read",
       [](F& f) { f.lut.buffer.extent[0] = 32; },
       kOutOfBounds,
       {"Input buffer lut"}},
      {"input stride 2",
       [](F& f) {
         // The last element moves to 15 * 2 + 3 * 16 + 2 * 64 = 206, past the 192 bytes of a dense
         // 16 x 4 x 3 image.
         f.input.buffer.stride[0] = 2;
         f.input.bytes.resize(f.input.bytes.size() * 2);
         f.input.buffer.host = f.input.bytes.data();
       },
       kConstraint,
       {"input_image.stride.0"}},
      {"strength -0.01", [](F& f) { f.strength = -0.01f; }, kTooSmall, {"strength"}},
      {"strength 1.01", [](F& f) { f.strength = 1.01f; }, kTooLarge, {"strength"}},
      {"strength NaN", [](F& f) { f.strength = NAN; }, kTooLarge, {"strength"}},
      {"scratch allocation fails",
       [](F&) {},
       kOutOfMemory,
       {"Out of memory (halide_malloc returned NULL)"},
       true},
  });
}

// The lut query keeps the width it holds: N = 17 gives (N + 17) x (16N + 17) x 3.
TEST(PipelineContractTest, ApplyTwo3dLookupPlanarLutQuery) {
  // The width set in the query is itself an input to the answer, since N is derived from it; the 1
  // x 1 of the other dimensions is replaced.
  ApplyTwo3dFixture f;
  buffer_t query = testing::MakeQuery({34, 1, 1});
  f.lut_arg = &query;
  ASSERT_EQ(f.Run(), 0);
  EXPECT_EQ(query.extent[0], 34);
  EXPECT_EQ(query.extent[1], 289);
  EXPECT_EQ(query.extent[2], 3);
  EXPECT_EQ(query.stride[0], 3);
  EXPECT_EQ(query.stride[1], 34);
  // Here the channel stride comes back dense, 34 * 289 = 9826, whereas the single-lut pipeline's
  // query reports a channel stride of 1.
  EXPECT_EQ(query.stride[2], 34 * 289);
}

TEST(PipelineContractTest, ApplyTwo3dLookupPlanarAcceptsRowsFromOne) {
  ApplyTwo3dFixture f;
  // Both regions move together, so input rows 1 to 4 still cover result rows 1 to 4. host
  // addresses the element at the minimum, so no memory has to move. The single-lut pipeline
  // refuses a result that starts at row 1.
  f.input.buffer.min[1] = 1;
  f.result.buffer.min[1] = 1;
  EXPECT_EQ(f.Run(), 0);
}

// ---- color_correction_3dlut_generator: four tables, three floats, one output ----

struct ColorFixture {
  // In argument order: final lift, final gain, shadows level, highlights level. Each holds 256
  // floats of 4 bytes, and args repeats this order with the output at index 4.
  OwnedBuffer tables[4] = {MakeBuffer({256}, 4), MakeBuffer({256}, 4), MakeBuffer({256}, 4),
                           MakeBuffer({256}, 4)};
  OwnedBuffer correct = MakeBuffer({17, 289, 3}, 1, {}, {3, 51, 1});
  buffer_t* args[5] = {tables[0].get(), tables[1].get(), tables[2].get(), tables[3].get(),
                       correct.get()};

  ColorFixture() {
    for (uint8_t& b : correct.bytes) b = 0x5A;
  }
  int Run() {
    return color_correction_3dlut_generator(args[0], args[1], args[2], args[3], 0.0f, 1.0f, 1.0f,
                                            args[4]);
  }
  std::vector<uint8_t> OutputBytes() const { return correct.bytes; }
};

// Too few channels in the output count as out of bounds, while a fourth channel breaks the
// explicit bound on c and has its own code.
TEST(PipelineContractTest, ColorCorrection3dlutGenerator) {
  using F = ColorFixture;
  RunTable<F>({
      {"null lut_shadows_level and correct",
       [](F& f) { f.args[2] = f.args[4] = nullptr; },
       kNull,
       {"Buffer argument lut_shadows_level "}},
      {"null lut_final_lift", [](F& f) { f.args[0] = nullptr; }, kNull, {"lut_final_lift"}},
      {"null correct", [](F& f) { f.args[4] = nullptr; }, kNull, {"correct"}},
      {"double lift table",
       [](F& f) { f.tables[0].buffer.elem_size = 8; },
       kBadType,
       {"Input buffer lut_final_lift", "float32"}},
      {"gain table of 255 entries",
       [](F& f) { f.tables[1].buffer.extent[0] = 255; },
       kOutOfBounds,
       {"Input buffer lut_final_gain"}},
      {"correct 3 wide",
       [](F& f) { f.correct.buffer.extent[0] = 3; },
       kOutOfBounds,
       {"Output buffer correct"}},
      {"correct of 2 channels",
       [](F& f) { f.correct.buffer.extent[2] = 2; },
       kOutOfBounds,
       {"Output buffer correct"}},
      {"planar correct",
       [](F& f) { f.correct.buffer.stride[0] = 1; },
       kConstraint,
       {"correct.stride.0", "3"}},
      {"highlights table stride 2",
       [](F& f) {
         // Strides count elements, not bytes: entry 255 moves to float 510, which ends at byte
         // 2044, so the 1024 bytes of the table are doubled to 2048.
         f.tables[3].buffer.stride[0] = 2;
         f.tables[3].bytes.resize(f.tables[3].bytes.size() * 2);
         f.tables[3].buffer.host = f.tables[3].bytes.data();
       },
       kConstraint,
       {"lut_highlights_level.stride.0"}},
      {"correct of 4 channels",
       [](F& f) {
         f.correct.buffer.extent[2] = 4;
         f.correct.bytes.resize(f.correct.bytes.size() + 4);
       },
       kExplicitBounds,
       {"correct", "c"}},
  });
}

TEST(PipelineContractTest, ColorCorrection3dlutGeneratorQuery) {
  ColorFixture f;
  // Columns 5 and 6 are asked for, fewer than the 4 the pipeline needs. The region grows to the
  // left: min(5, 6 - 3) = 3, and columns 3 to 6 still contain the request.
  buffer_t query = testing::MakeQuery({2, 289, 3}, {5, 0, 0});
  f.args[4] = &query;
  ASSERT_EQ(f.Run(), 0);
  EXPECT_EQ(query.min[0], 3);  // min(min0, max0 - 3)
  EXPECT_EQ(query.extent[0], 4);
  EXPECT_EQ(query.extent[1], 289);
  EXPECT_EQ(query.extent[2], 3);
  EXPECT_EQ(query.stride[0], 3);
  EXPECT_EQ(query.stride[1], 4);
  EXPECT_EQ(query.stride[2], 4 * 289);
  EXPECT_EQ(query.elem_size, 1);

  // The same protocol on an input: one table without memory is enough to make the whole call a
  // query, so the real output must keep its bytes.
  ColorFixture g;
  buffer_t table_query = testing::MakeQuery({1});
  g.args[1] = &table_query;
  std::vector<uint8_t> before = g.correct.bytes;
  ASSERT_EQ(g.Run(), 0);
  EXPECT_EQ(g.correct.bytes, before);
  EXPECT_EQ(table_query.min[0], 0);
  EXPECT_EQ(table_query.extent[0], 256);
  EXPECT_EQ(table_query.stride[0], 1);
  EXPECT_EQ(table_query.elem_size, 4);
}

// A descriptor with a device handle but no host memory is not a query; it is
// refused instead of being read through a null pointer.
TEST(PipelineContractTest, HostlessNonQueryIsRefused) {
  Apply3dFixture f;
  f.input.buffer.host = nullptr;
  // The non-zero handle is what matters. With dev at 0 and host null the call would count as a
  // query and return 0.
  f.input.buffer.dev = 1;
  HalideLogCapture log;
  EXPECT_EQ(f.Run(), halide_error_code_host_is_null);
  EXPECT_NE(log.Text().find("input_image"), std::string::npos);
}

}  // namespace
}  // namespace pipelines
}  // namespace editor
