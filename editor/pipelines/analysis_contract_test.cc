// The calling contract of the copy, resize, colour statistics, histogram,
// Haar and tilt pipelines: one table per pipeline, each row a faulty argument
// with the expected code and the names the runtime's message must carry.
// Faulty calls leave their outputs untouched.
#include <gtest/gtest.h>

#include <vector>

#include "editor/pipelines/auto_rotate_no_resampling.h"
#include "editor/pipelines/color_statistics.h"
#include "editor/pipelines/copy_image_uint8_filter.h"
#include "editor/pipelines/histograms.h"
#include "editor/pipelines/partial_haar_filter_2_levels.h"
#include "editor/pipelines/resize_image_bilinear.h"
#include "editor/pipelines/testing/contract_table.h"
#include "editor/pipelines/testing/test_images.h"

namespace editor {
namespace pipelines {
namespace {

using namespace testing::result_codes;
using testing::MakeBuffer;
using testing::MakeQuery;
using testing::OwnedBuffer;
using testing::RunTable;

// Fills a buffer with a recognisable non-zero byte, so that a stray write by a call that ought to
// fail shows up as a changed byte. Only a stray write of 0x5A itself would go unnoticed.
void Poison(OwnedBuffer& b) {
  for (uint8_t& v : b.bytes) v = 0x5A;
}

// ---- copy_image_uint8_filter: two four-dimensional buffers ----

struct CopyFixture {
  // Together the members describe one valid call, and each table row then spoils part of it. The
  // fixtures further down follow the same plan.
  OwnedBuffer input = MakeBuffer({20, 8, 3, 1}, 1);
  OwnedBuffer output = MakeBuffer({20, 8, 3, 1}, 1);
  // The call goes through these pointers so that a row can pass null without touching the
  // descriptor. They refer to this object's own buffers, which must therefore be declared first; a
  // copied fixture would still point at the buffers of the original.
  buffer_t* input_arg = input.get();
  buffer_t* output_arg = output.get();
  CopyFixture() { Poison(output); }
  int Run() { return copy_image_uint8_filter(input_arg, output_arg); }
  // Returns a copy, so bytes saved before a call do not change with whatever the call writes.
  std::vector<uint8_t> OutputBytes() const { return output.bytes; }
};

// The stride row uses the smallest power of two that overflows: 8 rows of 2^28 bytes make 2^31,
// one more than an int32 can hold.
TEST(AnalysisContractTest, CopyImageUint8Filter) {
  using F = CopyFixture;
  RunTable<F>({
      {"null copy_input", [](F& f) { f.input_arg = nullptr; }, kNull, {"copy_input"}},
      {"both null: the first in argument order",
       [](F& f) { f.input_arg = f.output_arg = nullptr; },
       kNull,
       {"Buffer argument copy_input "}},
      {"copy_input elem_size 2",
       [](F& f) { f.input.buffer.elem_size = 2; },
       kBadType,
       {"Input buffer copy_input", "uint8"}},
      {"copy_output elem_size 2 before an empty input dimension",
       [](F& f) {
         // Two faults at once fix the order of the checks: the wrong element size of the output
         // must be reported before the empty dimension of the input, so types are checked before
         // bounds.
         f.output.buffer.elem_size = 2;
         f.input.buffer.extent[3] = 0;
       },
       kBadType,
       {"Output buffer copy_output"}},
      {"copy_input without a plane in dimension 3",
       [](F& f) { f.input.buffer.extent[3] = 0; },
       kOutOfBounds,
       {"Input buffer copy_input", "dimension 3"}},
      {"copy_input row stride times rows reaches 2^31",
       [](F& f) { f.input.buffer.stride[1] = 1 << 28; },
       kAllocationTooLarge,
       {"copy_input"}},
  });
}

// ---- resize_image_bilinear: a buffer, six scalars, a buffer ----

struct ResizeFixture {
  OwnedBuffer input = MakeBuffer({12, 10, 3}, 1);
  OwnedBuffer output = MakeBuffer({7, 6, 3}, 1);
  buffer_t* input_arg = input.get();
  buffer_t* output_arg = output.get();
  // These are variables, unlike the literal scalars in Run, so that rows can make the stated sizes
  // disagree with the descriptors. A src_width of 13, for example, asks for one column more than
  // the 12 that the input has.
  int src_width = 12, src_height = 10, dst_height = 6;
  ResizeFixture() { Poison(output); }
  int Run() {
    return resize_image_bilinear(input_arg, src_width, src_height, 3, 7, dst_height, 3, output_arg);
  }
  std::vector<uint8_t> OutputBytes() const { return output.bytes; }
};

// The row with an empty edit leaves every argument valid, so its error can come only from the
// failed scratch allocation and not from an argument check.
TEST(AnalysisContractTest, ResizeImageBilinear) {
  using F = ResizeFixture;
  RunTable<F>({
      {"null input", [](F& f) { f.input_arg = nullptr; }, kNull, {"input"}},
      {"null output",
       [](F& f) { f.output_arg = nullptr; },
       kNull,
       {"resize_image_bilinear_output"}},
      {"input elem_size 4 before a short input",
       [](F& f) {
         // Either change alone is an error. The expected code is the one for the type, which shows
         // that the element size is checked before the source width is compared with the input.
         f.input.buffer.elem_size = 4;
         f.src_width = 13;
       },
       kBadType,
       {"Input buffer input", "uint8"}},
      {"output elem_size 2",
       [](F& f) { f.output.buffer.elem_size = 2; },
       kBadType,
       {"Output buffer resize_image_bilinear_output"}},
      {"src_width beyond the input",
       [](F& f) { f.src_width = 13; },
       kOutOfBounds,
       {"Input buffer input"}},
      {"src_height beyond the input",
       [](F& f) { f.src_height = 11; },
       kOutOfBounds,
       {"Input buffer input", "dimension 1"}},
      {"5 destination rows in an output of 3",
       [](F& f) { f.output.buffer.extent[1] = 3; },
       kOutOfBounds,
       {"Output buffer resize_image_bilinear_output"}},
      {"output extents multiply to 2^31",
       [](F& f) {
         // 65536 x 32768 is exactly 2^31 elements, just past the int32 limit.
         f.output.buffer.extent[0] = 65536;
         f.output.buffer.extent[1] = 32768;
         // Strides of 1 keep each single product of stride and extent small, at most 65536, so
         // that the call gets past the per-dimension size check and fails on the product of the
         // extents instead.
         f.output.buffer.stride[1] = 1;
         f.output.buffer.stride[2] = 1;
         f.dst_height = 4;
       },
       kExtentsTooLarge,
       {"resize_image_bilinear_output"}},
      {"strip scratch allocation fails",
       [](F&) {},
       kOutOfMemory,
       {"Out of memory (halide_malloc returned NULL)"},
       true},
  });
}

// ---- rgb_to_ycbcr and the saturation pipelines: two buffers ----

struct YcbcrFixture {
  OwnedBuffer input = MakeBuffer({8, 4, 3}, 1);
  OwnedBuffer f1 = MakeBuffer({8, 4, 3}, 1);
  buffer_t* input_arg = input.get();
  buffer_t* f1_arg = f1.get();
  YcbcrFixture() { Poison(f1); }
  int Run() { return rgb_to_ycbcr(input_arg, f1_arg); }
  std::vector<uint8_t> OutputBytes() const { return f1.bytes; }
};

// Too few and too many channels give different codes. An input of two lacks a plane that the
// pipeline reads, which is out of bounds; an f1 of four has a plane beyond the fixed range of c,
// which breaks an explicit bound.
TEST(AnalysisContractTest, RgbToYcbcr) {
  using F = YcbcrFixture;
  RunTable<F>({
      {"null input", [](F& f) { f.input_arg = nullptr; }, kNull, {"input"}},
      {"null f1", [](F& f) { f.f1_arg = nullptr; }, kNull, {"f1"}},
      {"f1 elem_size 2",
       [](F& f) { f.f1.buffer.elem_size = 2; },
       kBadType,
       {"Output buffer f1 has type", "uint8"}},
      {"input of two channels",
       [](F& f) { f.input.buffer.extent[2] = 2; },
       kOutOfBounds,
       {"Input buffer input", "dimension 2"}},
      {"f1 stride 3 before input stride 3",
       [](F& f) {
         // Both buffers break the same stride rule, and the message must name f1, so the output's
         // constraint is tested before the input's.
         f.f1.buffer.stride[0] = 3;
         f.input.buffer.stride[0] = 3;
         // Pixels three apart need a larger allocation. Growing the vector may move its storage,
         // so host has to be set again afterwards or it would point at freed memory.
         f.input.bytes.resize(f.input.bytes.size() * 3);
         f.input.buffer.host = f.input.bytes.data();
       },
       kConstraint,
       {"f1.stride.0", "1"}},
      {"f1 with a fourth channel",
       [](F& f) { f.f1.buffer.extent[2] = 4; },
       kExplicitBounds,
       {"for f1 in c"}},
  });
}

struct SaturationFixture {
  OwnedBuffer input = MakeBuffer({16, 4, 3}, 1);
  // The result has two dimensions, a single plane, while the input keeps three.
  OwnedBuffer saturation = MakeBuffer({16, 4}, 1);
  buffer_t* input_arg = input.get();
  buffer_t* saturation_arg = saturation.get();
  SaturationFixture() { Poison(saturation); }
  int Run() { return shadows_saturation_from_ycbcr(input_arg, saturation_arg); }
  std::vector<uint8_t> OutputBytes() const { return saturation.bytes; }
};

// The 7-wide row shrinks the output, yet the error names the input, because the region required of
// the input is worked out from the output's size.
TEST(AnalysisContractTest, SaturationFromYcbcr) {
  using F = SaturationFixture;
  RunTable<F>({
      {"null saturation", [](F& f) { f.saturation_arg = nullptr; }, kNull, {"saturation"}},
      {"saturation 7 wide",
       [](F& f) { f.saturation.buffer.extent[0] = 7; },
       kOutOfBounds,
       {"Input buffer input"}},
      {"input stride 2 before saturation stride 2",
       [](F& f) {
         // Here the input's stride is reported first, the reverse of the order in RgbToYcbcr. The
         // order belongs to each pipeline and can't be carried over from one table to another; the
         // next row checks the saturation stride alone.
         f.input.buffer.stride[0] = 2;
         f.input.bytes.resize(f.input.bytes.size() * 2);
         f.input.buffer.host = f.input.bytes.data();
         f.saturation.buffer.stride[0] = 2;
       },
       kConstraint,
       {"input.stride.0"}},
      {"saturation stride 2",
       [](F& f) { f.saturation.buffer.stride[0] = 2; },
       kConstraint,
       {"saturation.stride.0"}},
  });
}

// ---- histograms: a buffer, scalars, a histogram ----

struct HistogramFixture {
  OwnedBuffer input = MakeBuffer({8, 6, 3}, 1);
  // The bins are 4-byte integers, 256 for each of two channels, so this takes 2048 bytes.
  OwnedBuffer hist = MakeBuffer({256, 2}, 4);
  buffer_t* input_arg = input.get();
  buffer_t* hist_arg = hist.get();
  HistogramFixture() { Poison(hist); }
  // The scalars stay the same in every row, so each fault in this table comes from a pointer or a
  // descriptor.
  int Run() { return skin_tone_histogram(input_arg, 1, 1, 4, 4, hist_arg); }
  std::vector<uint8_t> OutputBytes() const { return hist.bytes; }
};

TEST(AnalysisContractTest, SkinToneHistogram) {
  using F = HistogramFixture;
  RunTable<F>({
      {"null input", [](F& f) { f.input_arg = nullptr; }, kNull, {"input"}},
      {"hist elem_size 1",
       [](F& f) { f.hist.buffer.elem_size = 1; },
       kBadType,
       {"Output buffer hist", "int32"}},
      {"hist of 255 bins",
       [](F& f) { f.hist.buffer.extent[0] = 255; },
       kOutOfBounds,
       {"Output buffer hist"}},
      {"input of two channels",
       [](F& f) { f.input.buffer.extent[2] = 2; },
       kOutOfBounds,
       {"Input buffer input"}},
      {"hist stride 2 before input stride 2",
       [](F& f) {
         // With bins two elements apart a channel spans 2 x 256 = 512 elements, so the channel
         // stride has to double as well or the two channels would overlap.
         f.hist.buffer.stride[0] = 2;
         f.hist.buffer.stride[1] = 512;
         // The added bytes get the same pattern as Poison, so the whole output still holds one
         // value.
         f.hist.bytes.resize(f.hist.bytes.size() * 2, 0x5A);
         f.hist.buffer.host = f.hist.bytes.data();
         f.input.buffer.stride[0] = 2;
         f.input.bytes.resize(f.input.bytes.size() * 2);
         f.input.buffer.host = f.input.bytes.data();
       },
       kConstraint,
       {"hist.stride.0"}},
      {"hist of 3 channels, then of 257 bins: c first",
       [](F& f) {
         // Both extents exceed what the pipeline fills, 3 channels against 2 and 257 bins against
         // 256. The message must name c, so the channel bound is checked before the bin bound.
         f.hist.buffer.extent[1] = 3;
         f.hist.buffer.extent[0] = 257;
         f.hist.buffer.stride[1] = 257;
         // The size is in bytes: 257 bins x 3 channels x 4 bytes = 3084. Only the bytes past the
         // old size take the fill value; the rest were poisoned by the constructor.
         f.hist.bytes.resize(257 * 3 * 4, 0x5A);
         f.hist.buffer.host = f.hist.bytes.data();
       },
       kExplicitBounds,
       {"hist", " c "}},
  });
}

// ---- partial_haar_filter_2_levels: two buffers, scratch tables ----

struct HaarFixture {
  OwnedBuffer input = MakeBuffer({16, 12, 3}, 1);
  // Half the input's width and height, in 2-byte elements that the pipeline treats as int16.
  OwnedBuffer output = MakeBuffer({8, 6, 3}, 2);
  buffer_t* input_arg = input.get();
  buffer_t* output_arg = output.get();
  HaarFixture() { Poison(output); }
  int Run() { return partial_haar_filter_2_levels(input_arg, output_arg); }
  std::vector<uint8_t> OutputBytes() const { return output.bytes; }
};

TEST(AnalysisContractTest, PartialHaarFilter2Levels) {
  using F = HaarFixture;
  RunTable<F>({
      {"null iter2_next_result",
       [](F& f) { f.output_arg = nullptr; },
       kNull,
       {"iter2_next_result"}},
      {"input elem_size 2",
       [](F& f) { f.input.buffer.elem_size = 2; },
       kBadType,
       {"Input buffer input"}},
      {"output elem_size 1",
       [](F& f) { f.output.buffer.elem_size = 1; },
       kBadType,
       {"Output buffer iter2_next_result", "int16"}},
      {"input of one row",
       [](F& f) { f.input.buffer.extent[1] = 1; },
       kOutOfBounds,
       {"Input buffer input", "dimension 1"}},
      {"output of two channels",
       [](F& f) { f.output.buffer.extent[2] = 2; },
       kOutOfBounds,
       {"Output buffer iter2_next_result"}},
      {"scratch allocation fails",
       [](F&) {},
       kOutOfMemory,
       {"Out of memory (halide_malloc returned NULL)"},
       true},
  });
}

// ---- auto_rotate_no_resampling: two buffers, many scratch stages ----

struct RotateFixture {
  OwnedBuffer input = MakeBuffer({24, 16, 3}, 1);
  // The result is a single float32 in a 1 x 1 buffer.
  OwnedBuffer f28 = MakeBuffer({1, 1}, 4);
  buffer_t* input_arg = input.get();
  buffer_t* f28_arg = f28.get();
  RotateFixture() { Poison(f28); }
  int Run() { return auto_rotate_no_resampling(input_arg, f28_arg); }
  std::vector<uint8_t> OutputBytes() const { return f28.bytes; }
};

// The input must start at row 0, so a min of 1 puts a needed row outside it. With 7 rows the error
// names hist_bands, which is no argument of the call but a buffer inside the pipeline.
TEST(AnalysisContractTest, AutoRotateNoResampling) {
  using F = RotateFixture;
  RunTable<F>({
      {"null input_image", [](F& f) { f.input_arg = nullptr; }, kNull, {"input_image"}},
      {"f28 elem_size 2 before input elem_size 2",
       [](F& f) {
         // With both element sizes wrong, the output is the one reported; the next row spoils the
         // input alone to show that it is checked too.
         f.f28.buffer.elem_size = 2;
         f.input.buffer.elem_size = 2;
       },
       kBadType,
       {"Output buffer f28 has type", "float32"}},
      {"input_image elem_size 2",
       [](F& f) { f.input.buffer.elem_size = 2; },
       kBadType,
       {"Input buffer input_image", "uint8"}},
      {"input rows from 1",
       [](F& f) { f.input.buffer.min[1] = 1; },
       kOutOfBounds,
       {"Input buffer input_image", "dimension 1"}},
      {"input without columns",
       [](F& f) { f.input.buffer.extent[0] = 0; },
       kOutOfBounds,
       {"Input buffer input_image"}},
      {"input of 7 rows",
       [](F& f) { f.input.buffer.extent[1] = 7; },
       kAllocationTooLarge,
       {"hist_bands"}},
      {"scratch allocation fails",
       [](F&) {},
       kOutOfMemory,
       {"Out of memory (halide_malloc returned NULL)"},
       true},
  });
}

// ---- bounds queries ----

TEST(AnalysisContractTest, QueriesFillOnlyTheQueryDescriptors) {
  // Resize: the input is asked for the source pixels that the output reads.
  OwnedBuffer out = MakeBuffer({7, 6, 3}, 1);
  // The output is a real, poisoned buffer, so the comparison below would reveal a query that ran
  // the pipeline instead of only describing the input.
  Poison(out);
  std::vector<uint8_t> before = out.bytes;
  buffer_t input = MakeQuery({12, 10, 3});
  ASSERT_EQ(resize_image_bilinear(&input, 12, 10, 3, 7, 6, 3, out.get()), 0);
  EXPECT_EQ(out.bytes, before);
  EXPECT_EQ(input.min[0], 0);
  EXPECT_EQ(input.extent[0], 12);
  EXPECT_EQ(input.extent[1], 10);
  EXPECT_EQ(input.extent[2], 3);
  EXPECT_EQ(input.stride[1], 12);
  EXPECT_EQ(input.elem_size, 1);

  // Haar: the whole picture, three channels.
  buffer_t picture = MakeQuery({16, 12, 3});
  // An 8 x 6 output must ask for a 16 x 12 picture, two input pixels per coefficient in each
  // direction.
  OwnedBuffer coefficients = MakeBuffer({8, 6, 3}, 2);
  ASSERT_EQ(partial_haar_filter_2_levels(&picture, coefficients.get()), 0);
  EXPECT_EQ(picture.extent[0], 16);
  EXPECT_EQ(picture.extent[1], 12);
  EXPECT_EQ(picture.extent[2], 3);

  // Histogram: 256 x 3 bins of 4 bytes.
  OwnedBuffer ycbcr = MakeBuffer({8, 6, 3}, 1);
  // Starting from zero extents proves that the call itself fills in the sizes, here for an output
  // rather than an input.
  buffer_t hist = MakeQuery({0, 0});
  ASSERT_EQ(image_histogram(ycbcr.get(), 8, 6, &hist), 0);
  EXPECT_EQ(hist.extent[0], 256);
  EXPECT_EQ(hist.extent[1], 3);
  // Strides count elements, not bytes: the second channel starts 256 bins in, which is 1024 bytes
  // at 4 bytes a bin.
  EXPECT_EQ(hist.stride[1], 256);
  EXPECT_EQ(hist.elem_size, 4);
}

}  // namespace
}  // namespace pipelines
}  // namespace editor
