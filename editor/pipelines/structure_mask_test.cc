// The structure mask against the scalar model of its formulas, its edge
// cases and its contract.
#include "editor/pipelines/structure_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "editor/pipelines/testing/contract_table.h"
#include "editor/pipelines/testing/structure_mask_reference.h"
#include "editor/pipelines/testing/test_images.h"

namespace editor {
namespace pipelines {
namespace {

using namespace testing::result_codes;
using testing::MakeBuffer;
using testing::OwnedBuffer;
using testing::PlanarImage;
using testing::RunTable;

// A planar RGB picture: the photo-like luminance with colour offsets.
OwnedBuffer Picture(int width, int height, uint32_t seed) {
  // Channel 0 is the grey picture itself. In channels 1 and 2 the samples at odd indices are XORed
  // with 37 and 74, while those at even indices stay equal in all three. The planes follow one
  // another, channel c starting at byte c * width * height.
  const std::vector<uint8_t> grey = testing::PhotoLikePicture(width, height, seed);
  OwnedBuffer picture = MakeBuffer({width, height, 3}, 1);
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < width * height; ++i) {
      picture.bytes[c * width * height + i] = static_cast<uint8_t>(grey[i] ^ (c * 37 * (i & 1)));
    }
  }
  return picture;
}

// Borrows the bytes, so the buffer must outlive the view. Stride 0 is not passed on, which limits
// this to buffers whose neighbouring samples are one byte apart.
PlanarImage View(const OwnedBuffer& b) {
  return {b.bytes.data(), b.buffer.extent[0], b.buffer.extent[1], b.buffer.stride[1],
          b.buffer.stride[2]};
}

// Compares whole outputs byte for byte while picture, face mask and grid sizes vary, down to a 1 x
// 1 grid and a picture one row high.
TEST(StructureMaskTest, MatchesTheModel) {
  struct Case {
    int w, h, fw, fh, mw, mh;
  } cases[] = {
      {123, 77, 123, 77, 60, 37}, {64, 64, 7, 5, 64, 64}, {90, 31, 90, 31, 2, 2},
      {40, 50, 40, 50, 13, 29},   {5, 3, 5, 3, 1, 1},     {40, 1, 40, 1, 20, 1},
  };
  for (const Case& c : cases) {
    // The first case is traced as 123060. The grid width keeps the two cases of 40 columns apart,
    // as 40013 and 40020.
    SCOPED_TRACE(c.w * 1000 + c.mw);
    OwnedBuffer picture = Picture(c.w, c.h, c.w);
    OwnedBuffer face = MakeBuffer({c.fw, c.fh}, 1);
    // The values climb in steps of 7 to 196 and wrap to 3, so they stay below 200 and none is the
    // 255 of a full face mask.
    for (size_t i = 0; i < face.bytes.size(); ++i) face.bytes[i] = (i * 7) % 200;
    // The pipeline needs at least 4 output columns. Every width listed is 5 or more, so the
    // maximum matters only once a narrower case is added.
    const int ow = std::max(c.w, 4);
    OwnedBuffer out = MakeBuffer({ow, c.h}, 1);
    // The grid is passed height first, unlike the buffers' width, height order. Both are plain
    // ints, so a swap would still compile.
    ASSERT_EQ(structure_mask(face.get(), picture.get(), c.mh, c.mw, out.get()), 0);
    EXPECT_EQ(out.bytes, testing::StructureMaskReference(View(face), View(picture), c.mh, c.mw, 0,
                                                         0, ow, c.h));
  }
}

TEST(StructureMaskTest, PartOfThePicture) {
  OwnedBuffer picture = Picture(200, 150, 3);
  OwnedBuffer face = MakeBuffer({1, 1}, 1);
  // The window covers columns 120 to 169 and rows 100 to 119 of the 200 x 150 picture. The model
  // gets the same origin, so a pipeline that counted from the window's own corner would differ
  // from it.
  OwnedBuffer out = MakeBuffer({50, 20}, 1, {120, 100});
  ASSERT_EQ(structure_mask(face.get(), picture.get(), 75, 100, out.get()), 0);
  EXPECT_EQ(out.bytes,
            testing::StructureMaskReference(View(face), View(picture), 75, 100, 120, 100, 50, 20));
}

TEST(StructureMaskTest, FlatPicturesAndFullFaceMasksGiveZero) {
  OwnedBuffer textured = Picture(64, 48, 5);
  OwnedBuffer zero_face = MakeBuffer({64, 48}, 1);
  OwnedBuffer out = MakeBuffer({64, 48}, 1);
  // The control run: this picture gives a mask that is not all zero, so the zero in the next check
  // comes from the full face mask and not from the picture.
  ASSERT_EQ(structure_mask(zero_face.get(), textured.get(), 48, 64, out.get()), 0);
  EXPECT_GT(*std::max_element(out.bytes.begin(), out.bytes.end()), 0);

  OwnedBuffer full_face = MakeBuffer({64, 48}, 1);
  std::fill(full_face.bytes.begin(), full_face.bytes.end(), 255);
  // The output still holds the non-zero bytes of the first call, so an all-zero result shows that
  // this call wrote them.
  ASSERT_EQ(structure_mask(full_face.get(), textured.get(), 48, 64, out.get()), 0);
  EXPECT_EQ(out.bytes, std::vector<uint8_t>(64 * 48, 0));

  for (uint8_t grey : {0, 97, 255}) {
    OwnedBuffer flat = MakeBuffer({64, 48, 3}, 1);
    std::fill(flat.bytes.begin(), flat.bytes.end(), grey);
    ASSERT_EQ(structure_mask(zero_face.get(), flat.get(), 48, 64, out.get()), 0);
    // The cast makes a failure print the grey level as a number; a uint8_t would be streamed as a
    // character.
    EXPECT_EQ(out.bytes, std::vector<uint8_t>(64 * 48, 0)) << int(grey);
  }
}

TEST(StructureMaskTest, QueryWidensTheOutputToFourColumns) {
  OwnedBuffer picture = Picture(32, 16, 1);
  OwnedBuffer face = MakeBuffer({4, 4}, 1);
  // Asks for 2 columns from 10 and 3 rows from 4. The answer keeps column 11 as the last one and
  // grows to the left, giving columns 8 to 11, while the rows stay as asked.
  buffer_t query = testing::MakeQuery({2, 3}, {10, 4});
  ASSERT_EQ(structure_mask(face.get(), picture.get(), 16, 32, &query), 0);
  EXPECT_EQ(query.min[0], 8);
  EXPECT_EQ(query.extent[0], 4);
  EXPECT_EQ(query.min[1], 4);
  EXPECT_EQ(query.extent[1], 3);
  EXPECT_EQ(query.elem_size, 1);
}

// All three buffers asked at once: each comes back with the region the call would touch.
TEST(StructureMaskTest, QueryFillsEveryBufferWithItsRegion) {
  // With these sizes the expected rows work out as follows: output rows 40 to 43 need grid rows 12
  // to 29, which need face mask rows 5 to 15 and input rows 2 to 81.
  const int mh = 64, w_fm = 20, h_fm = 32, w_in = 100, h_in = 128, y_min = 40, y_max = 43;
  buffer_t face = testing::MakeQuery({w_fm, h_fm});
  buffer_t picture = testing::MakeQuery({w_in, h_in});
  buffer_t out = testing::MakeQuery({2, y_max - y_min + 1}, {10, y_min});
  ASSERT_EQ(structure_mask(&face, &picture, mh, 48, &out), 0);

  auto clamp_y = [&](int y) { return std::clamp(y, 0, mh - 1); };
  const float sy = float(mh - 1) / float(h_in - 1);
  // Row 40 * 63 / 127 = 19.8 truncates to 19, less 7 is 12. Clamping both before and after the
  // margin keeps each step on the grid.
  const int q0 = clamp_y(clamp_y(int(float(y_min) * sy)) - 7);
  // The + 1 takes in the row after the truncated one: 43 maps to 21.3, so 22, and the margin makes
  // it 29.
  const int q1 = clamp_y(clamp_y(int(float(y_max) * sy) + 1) + 7);
  const float s_fm = float(h_fm - 1) / float(mh - 1), s_in = float(h_in - 1) / float(mh - 1);
  const int fm0 = std::clamp(int(float(q0) * s_fm), 0, h_fm - 1);
  const int fm1 = std::clamp(int(float(q1) * s_fm) + 1, 0, h_fm - 1);
  // The input is read 11 grid rows further out than the face mask on both sides: grid rows 1 to 40
  // here.
  const int in0 = std::clamp(int(float(clamp_y(q0 - 11)) * s_in), 0, h_in - 1);
  const int in1 = std::clamp(int(float(clamp_y(q1 + 11)) * s_in) + 1, 0, h_in - 1);
  ASSERT_GT(fm0, 0);  // the rows must be a true part of each plane for the check to mean anything
  ASSERT_LT(in1, h_in - 1);

  struct Expected {
    const char* name;
    // A reference, so the checks below read the very buffer that the query filled in.
    const buffer_t& got;
    std::vector<int> min, extent, stride;
  };
  // Strides are expected to be dense for the reported region, not for the whole plane: the input's
  // channel stride is 100 * 80 = 8000. Unused dimensions must be 0.
  const Expected expected[] = {
      {"f225", out, {8, y_min, 0, 0}, {4, y_max - y_min + 1, 0, 0}, {1, 4, 0, 0}},
      {"face_mask", face, {0, fm0, 0, 0}, {w_fm, fm1 - fm0 + 1, 0, 0}, {1, w_fm, 0, 0}},
      {"input",
       picture,
       {0, in0, 0, 0},
       {w_in, in1 - in0 + 1, 3, 0},
       {1, w_in, w_in * (in1 - in0 + 1), 0}},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    for (int d = 0; d < 4; ++d) {
      EXPECT_EQ(e.got.min[d], e.min[d]) << "dimension " << d;
      EXPECT_EQ(e.got.extent[d], e.extent[d]) << "dimension " << d;
      EXPECT_EQ(e.got.stride[d], e.stride[d]) << "dimension " << d;
    }
    EXPECT_EQ(e.got.elem_size, 1);
    // A query only describes regions; no host or device memory may be attached to the buffer.
    EXPECT_EQ(e.got.host, nullptr);
    EXPECT_EQ(e.got.dev, 0u);
  }
}

struct StructureMaskFixture {
  OwnedBuffer face = MakeBuffer({8, 8}, 1);
  OwnedBuffer input = MakeBuffer({16, 8, 3}, 1);
  OwnedBuffer f225 = MakeBuffer({16, 8}, 1);
  // The arguments are kept apart from the buffers so that a row can pass null while the buffer
  // stays intact. They must be declared after the buffers they are initialised from.
  buffer_t* face_arg = face.get();
  buffer_t* input_arg = input.get();
  buffer_t* f225_arg = f225.get();
  int mask_height = 8, mask_width = 16;
  // A non-zero pattern, so that a failed call that cleared its output would be noticed too.
  StructureMaskFixture() { std::fill(f225.bytes.begin(), f225.bytes.end(), 0x5A); }
  int Run() { return structure_mask(face_arg, input_arg, mask_height, mask_width, f225_arg); }
  // Returns a copy. RunTable takes one after the fault is applied and compares it with another
  // after the call.
  std::vector<uint8_t> OutputBytes() const { return f225.bytes; }
};

// The paired rows pin this order: types (output, face mask, input), then coverage, strides and
// sizes, with the output first in each group. The grid size rows have a single fault, so their
// place in the order is not pinned. The last row breaks nothing itself; its trailing true makes
// the scratch allocations fail.
TEST(StructureMaskTest, Contract) {
  using F = StructureMaskFixture;
  RunTable<F>({
      {"null face mask", [](F& f) { f.face_arg = nullptr; }, kNull, {"face_mask"}},
      {"null input", [](F& f) { f.input_arg = nullptr; }, kNull, {"input"}},
      {"null output", [](F& f) { f.f225_arg = nullptr; }, kNull, {"f225"}},
      {"face mask elem_size 4",
       [](F& f) { f.face.buffer.elem_size = 4; },
       kBadType,
       {"Input buffer face_mask", "uint8"}},
      {"output 3 columns wide",
       [](F& f) { f.f225.buffer.extent[0] = 3; },
       kOutOfBounds,
       {"Output buffer f225 is accessed"}},
      {"input of 2 channels",
       [](F& f) { f.input.buffer.extent[2] = 2; },
       kOutOfBounds,
       {"Input buffer input"}},
      {"input from column 1",
       [](F& f) { f.input.buffer.min[0] = 1; },
       kOutOfBounds,
       {"Input buffer input"}},
      {"input stride 2",
       [](F& f) {
         // At stride 2 the last sample lies at 15 * 2 + 7 * 16 + 2 * 128 = 398, past the original
         // 384 bytes. The resize may move the storage, so host must be set again after it.
         f.input.bytes.resize(f.input.bytes.size() * 2);
         f.input.buffer.host = f.input.bytes.data();
         f.input.buffer.stride[0] = 2;
       },
       kConstraint,
       {"input.stride.0"}},
      // Two faults at once: the earlier check in the pipeline's order is the one reported.
      {"null face mask before a null output",
       [](F& f) {
         f.face_arg = nullptr;
         f.f225_arg = nullptr;
       },
       kNull,
       {"face_mask"}},
      {"output type before face mask type",
       [](F& f) {
         f.face.buffer.elem_size = 4;
         f.f225.buffer.elem_size = 2;
       },
       kBadType,
       {"Output buffer f225 has type"}},
      {"face mask type before input type",
       [](F& f) {
         f.face.buffer.elem_size = 4;
         f.input.buffer.elem_size = 2;
       },
       kBadType,
       {"Input buffer face_mask"}},
      {"type before coverage",
       [](F& f) {
         f.input.buffer.elem_size = 2;
         f.f225.buffer.extent[0] = 3;
       },
       kBadType,
       {"Input buffer input"}},
      {"output coverage before input coverage",
       [](F& f) {
         f.f225.buffer.extent[0] = 3;
         f.input.buffer.extent[2] = 2;
       },
       kOutOfBounds,
       {"Output buffer f225 is accessed"}},
      {"face mask from column 1",
       [](F& f) { f.face.buffer.min[0] = 1; },
       kOutOfBounds,
       {"Input buffer face_mask"}},
      {"coverage before stride",
       [](F& f) {
         f.input.buffer.extent[2] = 2;
         f.f225.buffer.stride[0] = 2;
       },
       kOutOfBounds,
       {"Input buffer input"}},
      {"output stride before face mask stride",
       [](F& f) {
         f.f225.buffer.stride[0] = 2;
         f.face.buffer.stride[0] = 2;
       },
       kConstraint,
       {"f225.stride.0"}},
      {"face mask stride before input stride",
       [](F& f) {
         f.face.buffer.stride[0] = 2;
         f.input.buffer.stride[0] = 2;
       },
       kConstraint,
       {"face_mask.stride.0"}},
      {"stride before size",
       [](F& f) {
         // The input's stride is the last of the three stride checks and the output's size the
         // first of the size checks, so this pair pins the border between the groups.
         f.input.buffer.stride[0] = 2;
         // 8 rows of 2^30 bytes make 2^33, above the limit of 2147483647, although the stride
         // itself still fits an int.
         f.f225.buffer.stride[1] = 1 << 30;
       },
       kConstraint,
       {"input.stride.0"}},
      {"output rows too large",
       [](F& f) { f.f225.buffer.stride[1] = 1 << 30; },
       kAllocationTooLarge,
       {"f225", "2147483647"}},
      {"output size before face mask size",
       [](F& f) {
         f.f225.buffer.stride[1] = 1 << 30;
         f.face.buffer.stride[1] = 1 << 30;
       },
       kAllocationTooLarge,
       {"f225"}},
      {"face mask size before input size",
       [](F& f) {
         f.face.buffer.stride[1] = 1 << 30;
         f.input.buffer.stride[1] = 1 << 30;
       },
       kAllocationTooLarge,
       {"face_mask"}},
      {"input channels too large",
       [](F& f) { f.input.buffer.stride[2] = 1 << 30; },
       kAllocationTooLarge,
       {"input", "2147483647"}},
      {"empty grid", [](F& f) { f.mask_width = 0; }, kTooSmall, {"mask_width"}},
      {"negative grid height", [](F& f) { f.mask_height = -3; }, kTooSmall, {"mask_height"}},
      {"scratch allocation fails",
       [](F&) {},
       kOutOfMemory,
       {"Out of memory (halide_malloc returned NULL)"},
       true},
  });
}

}  // namespace
}  // namespace pipelines
}  // namespace editor
