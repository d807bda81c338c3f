/*
 * Checks the local-Laplacian entries and the extern_local_laplacians dispatch byte for byte
 * against a scalar reference model, whose own arithmetic is pinned to worked numbers. The
 * comparing tests make a synthetic picture, copy it into an input buffer, run an entry and give
 * the model the same picture, parameters and result region. The variant list comes from the
 * X-macro that also declares the entries, so a pair added there joins the parameterized suite.
 * Further tests cover bounds queries, result codes, concurrent calls and parameters out of range.
 */
#include "editor/pipelines/local_laplacians.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "editor/pipelines/editing/filters/halide/local_laplacians_pop.h"
#include "editor/pipelines/testing/local_laplacians_reference.h"
#include "editor/pipelines/testing/test_images.h"

namespace editor {
namespace pipelines {
namespace {

using testing::LocalLaplaciansParams;
using testing::MakeBuffer;
using testing::OwnedBuffer;
using testing::Region;

using Entry = int (*)(buffer_t*, int, int, int, float, float, float, buffer_t*);

// The two levels are compiled into the entry and also passed to the model, so they must agree with
// the entry's name.
struct Variant {
  int remapping_level;
  int pyramid_levels;
  Entry entry;
};

// Keeps the order of the X-macro, which tests that index the list rely on: 0 is (0, 1), 3 is (0,
// 4), 4 is (0, 5), 6 is (1, 6) and 8 is (1, 7).
const std::vector<Variant>& AllVariants() {
  static const std::vector<Variant> variants = {
#define VARIANT(r, L) {r, L, &local_laplacians_##r##_##L},
      LOCAL_LAPLACIANS_VARIANTS(VARIANT)
#undef VARIANT
  };
  return variants;
}

// Also serves as the test name suffix, where GoogleTest accepts only letters, digits and
// underscores and wants each name unique.
std::string VariantName(const Variant& v) {
  return "local_laplacians_" + std::to_string(v.remapping_level) + "_" +
         std::to_string(v.pyramid_levels);
}

// GoogleTest finds this by argument-dependent lookup; without it a failing parameter would be
// printed as raw bytes.
void PrintTo(const Variant& v, std::ostream* os) { *os << VariantName(v); }

// A picture of width x height inside an input buffer that may be larger, and
// a result buffer over |region|.
struct Case {
  int width;
  int height;
  // In picture coordinates, and free to leave the picture: {-7, -3, 50, 30} covers x from -7 to 42
  // and y from -3 to 26.
  Region region;
  int input_padding;  // extra columns and rows of the input buffer beyond the picture
};

// Runs an entry with K = 10 and returns the result bytes whatever the outcome, so callers must
// look at |code| before they trust them.
std::vector<uint8_t> RunPipeline(Entry entry, const Case& c, const std::vector<uint8_t>& picture,
                                 float sigma, float alpha, float beta, int* code) {
  const int in_width = c.width + c.input_padding, in_height = c.height + c.input_padding;
  OwnedBuffer input = MakeBuffer({in_width, in_height}, 1);
  for (int y = 0; y < in_height; ++y) {
    for (int x = 0; x < in_width; ++x) {
      // Padding holds bytes that must never be read.
      input.bytes[static_cast<size_t>(y) * in_width + x] =
          x < c.width && y < c.height ? picture[static_cast<size_t>(y) * c.width + x] : 0xA5;
    }
  }
  // The buffer's minimum is the region's origin, so the pipeline computes those picture
  // coordinates and not ones starting at zero.
  OwnedBuffer result = MakeBuffer({c.region.width, c.region.height}, 1, {c.region.x0, c.region.y0});
  *code = entry(input.get(), c.width, c.height, 10, sigma, alpha, beta, result.get());
  return result.bytes;
}

// The model gets the bare picture with a stride of c.width, so a padding byte used by the pipeline
// shows up as a difference. Its K of 10 must stay equal to the one in RunPipeline.
std::vector<uint8_t> Reference(const Variant& v, const Case& c, const std::vector<uint8_t>& picture,
                               float sigma, float alpha, float beta) {
  LocalLaplaciansParams params{v.pyramid_levels, v.remapping_level, 10, sigma, alpha, beta};
  return testing::LocalLaplaciansReference(picture.data(), c.width, c.width, c.height, params,
                                           c.region);
}

class LocalLaplaciansVariantTest : public ::testing::TestWithParam<Variant> {};

// Byte for byte against the scalar model: odd sizes, the scalar path (input
// narrower than 16), result regions reaching beyond the picture, and an input
// buffer larger than width x height whose extra bytes must not be read.
TEST_P(LocalLaplaciansVariantTest, MatchesTheReferenceModel) {
  const Variant& v = GetParam();
  // Result regions have at least 16 rows because the pipeline works in strips of 16; that is why
  // the 1 x 1 and 15 x 15 pictures get 16-row regions. Input widths 15 and 16 lie on either side
  // of the switch to vectors.
  const std::vector<Case> cases = {
      {1, 1, {0, 0, 1, 16}, 0},      {15, 15, {0, 0, 15, 16}, 0}, {16, 16, {0, 0, 16, 16}, 0},
      {17, 33, {0, 0, 17, 33}, 3},   {64, 64, {0, 0, 64, 64}, 0}, {257, 130, {0, 0, 257, 130}, 0},
      {40, 20, {-7, -3, 50, 30}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    std::vector<uint8_t> picture = testing::PhotoLikePicture(c.width, c.height, 7);
    int code = -1;
    // With sigma 0.4, alpha 2 shrinks small differences and beta 1.5 stretches large ones: 0.2
    // becomes 0.4 * 0.5^2 = 0.1, while 0.6 becomes 0.4 + 1.5 * 0.2 = 0.7.
    std::vector<uint8_t> got = RunPipeline(v.entry, c, picture, 0.4f, 2.0f, 1.5f, &code);
    ASSERT_EQ(code, 0);
    ASSERT_EQ(got, Reference(v, c, picture, 0.4f, 2.0f, 1.5f));
  }
}

INSTANTIATE_TEST_SUITE_P(AllVariants, LocalLaplaciansVariantTest,
                         ::testing::ValuesIn(AllVariants()),
                         [](const ::testing::TestParamInfo<Variant>& info) {
                           return VariantName(info.param);
                         });

TEST(LocalLaplaciansTest, OtherParametersMatchTheReferenceModel) {
  // Neither side is a multiple of 16, so the last strip and vector overlap earlier ones: rows
  // start at 0 and 13, columns at 0, 16 and 21.
  const Case c = {37, 29, {0, 0, 37, 29}, 0};
  std::vector<uint8_t> picture = testing::PhotoLikePicture(c.width, c.height, 3);
  // One variant with a single level, one with a pyramid remapped at full resolution and one
  // remapped at level 1, which takes the extra blending step below the remapping level.
  for (const Variant& v : {AllVariants()[0], AllVariants()[3], AllVariants()[6]}) {
    SCOPED_TRACE(VariantName(v));
    int code = -1;
    ASSERT_EQ(RunPipeline(v.entry, c, picture, 1.0f, 1.0f, 1.0f, &code),
              Reference(v, c, picture, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(code, 0);
  }
}

TEST(LocalLaplaciansTest, ConstantPicturesStayAtTheirEnds) {
  const Case c = {20, 18, {0, 0, 20, 18}, 0};
  // 0 and 255 coincide with the first and last reference intensities, where the curve returns its
  // input, and a flat picture has no detail to add. Values between two references may move.
  for (uint8_t value : {0, 255}) {
    std::vector<uint8_t> picture(static_cast<size_t>(c.width) * c.height, value);
    for (const Variant& v : AllVariants()) {
      int code = -1;
      std::vector<uint8_t> got = RunPipeline(v.entry, c, picture, 0.4f, 2.0f, 1.5f, &code);
      ASSERT_EQ(code, 0);
      EXPECT_EQ(got, picture) << VariantName(v);
    }
  }
}

// The model's arithmetic pinned to the worked values of the stage formulas;
// the pipelines match the model byte for byte.
TEST(LocalLaplaciansModelTest, WorkedValues) {
  using testing::LerpS16;
  using testing::LerpU8;
  // Weight 127 is just under half, so a near tie goes to the first operand: (10 * 128 + 11 * 127)
  // / 255 = 10.498 gives 10, and the swapped operands give 10.502 and so 11.
  EXPECT_EQ(LerpU8(10, 11, 127), 10);
  EXPECT_EQ(LerpU8(11, 10, 127), 11);
  EXPECT_EQ(LerpU8(0, 255, 191), 191);
  EXPECT_EQ(LerpU8(255, 0, 191), 64);
  EXPECT_EQ(testing::DownsampleBlock(0, 255, 0, 255), 127);
  EXPECT_EQ(testing::DownsampleBlock(255, 0, 255, 0), 128);
  // The arguments run down the left column and then down the right. The columns blend to 0 and 30,
  // and those to 15; pairing across first gives 7 and 22, then 14.
  EXPECT_EQ(testing::DownsampleBlock(0, 0, 15, 45), 15);   // columns first would give 14
  // The two columns blend to 41 and 78, and (41 * 64 + 78 * 191) / 255 = 68.7 rounds to 69.
  EXPECT_EQ(testing::UpsampleBlock(68, 32, 130, 60), 69);  // columns first would give 68
  // The weights here are the 16-bit splits of guides 128, 1 and 200 from the table below; for
  // example 50 * 33924 / 65535 = 25.9 rounds to 26.
  EXPECT_EQ(LerpS16(0, 50, 33924), 26);
  EXPECT_EQ(LerpS16(-30, 20, 2313), -28);
  EXPECT_EQ(LerpS16(10, -16, 3855), 8);
  EXPECT_EQ(LerpS16(-100, 100, 32768), 0);
  // Equal details must come back unchanged at both ends of the weight range and between them;
  // weights that did not sum to 65535 would let the 32768 bias leak into the result.
  for (int w : {0, 1, 32768, 65535}) EXPECT_EQ(LerpS16(-77, -77, w), -77);

  struct Row {
    int guide;
    bool sixteen_bits;
    int level, weight;
  };
  // The position is 9 * guide / 255. Guide 128 gives 4.5176, hence level 4 and weight 132 of 255
  // or 33924 of 65535. Guide 255 gives 9, but the level stops at 8 with full weight so that level
  // + 1 is still a table row.
  const Row rows[] = {{0, false, 0, 0},      {28, false, 0, 252},  {29, false, 1, 6},
                      {1, false, 0, 9},      {128, false, 4, 132}, {255, false, 8, 255},
                      {128, true, 4, 33924}, {1, true, 0, 2313},   {200, true, 7, 3855},
                      {85, true, 3, 0},      {255, true, 8, 65535}};
  for (const Row& row : rows) {
    testing::LevelSplit split = testing::SplitIntensity(row.guide, 10, row.sixteen_bits);
    EXPECT_EQ(split.level, row.level) << row.guide;
    EXPECT_EQ(split.weight, row.weight) << row.guide;
  }
  // Level boundaries for K = 10: the first guide of levels 1 ... 8.
  const int firsts[] = {29, 57, 85, 114, 142, 170, 199, 227};
  // Level n starts at 255 * n / 9 rounded up, so level 1 starts at 28.33, or 29. Levels 3 and 6
  // fall exactly on 85 and 170, where a product slightly too small would pick the level below.
  for (int level = 1; level <= 8; ++level) {
    EXPECT_EQ(testing::SplitIntensity(firsts[level - 1], 10, false).level, level);
    EXPECT_EQ(testing::SplitIntensity(firsts[level - 1] - 1, 10, false).level, level - 1);
  }
  // With two levels the position is guide / 255 and the weight is the guide itself. Weights are
  // truncated, so a product just under g would show up as g - 1.
  for (int g = 0; g < 256; ++g) {
    testing::LevelSplit split = testing::SplitIntensity(g, 2, false);
    EXPECT_EQ(split.level, 0);
    EXPECT_EQ(split.weight, g);
  }
}

// The single-level pipeline is the tone curve T blended by the pixel's own
// split; checked at guides with worked splits, against the table alone.
TEST(LocalLaplaciansTest, SingleLevelBlendsTheTableRows) {
  // Holds 256 bytes per level, so the entry for level k and value v is at k * 256 + v.
  const std::vector<uint8_t> table = testing::RemappingTable(10, 0.4f, 2.0f, 1.5f);
  struct Row {
    int value, level, weight;
  };
  const Row rows[] = {{0, 0, 0}, {1, 0, 9}, {28, 0, 252}, {29, 1, 6}, {128, 4, 132}, {255, 8, 255}};
  OwnedBuffer input = MakeBuffer({6, 1}, 1);
  for (int i = 0; i < 6; ++i) input.bytes[i] = static_cast<uint8_t>(rows[i].value);
  // Six columns are enough because the input is narrower than 16, but the result still needs 16
  // rows.
  OwnedBuffer result = MakeBuffer({6, 16}, 1);
  ASSERT_EQ(local_laplacians_0_1(input.get(), 6, 1, 10, 0.4f, 2.0f, 1.5f, result.get()), 0);
  for (int i = 0; i < 6; ++i) {
    const Row& row = rows[i];
    // For value 128 the two rows hold 115 and 139, and weight 132 blends them to 127.
    int want = testing::LerpU8(table[row.level * 256 + row.value],
                               table[(row.level + 1) * 256 + row.value], row.weight);
    // The picture has one row, and clamping y repeats it in all 16 result rows.
    for (int y = 0; y < 16; ++y) EXPECT_EQ(result.bytes[y * 6 + i], want) << row.value;
  }
}

TEST(LocalLaplaciansTest, RemappingTableEdges) {
  std::vector<uint8_t> table = testing::RemappingTable(10, 0.4f, 2.0f, 1.5f);
  // Here the value equals its reference intensity: the logarithm of zero is minus infinity, its
  // exponential is 0, and the intensity itself remains.
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[9 * 256 + 255], 255);
  // With alpha = beta = 1 the curve is the identity up to one below.
  std::vector<uint8_t> identity = testing::RemappingTable(10, 0.4f, 1.0f, 1.0f);
  for (int k = 0; k < 10; ++k) {
    for (int v = 0; v < 256; ++v) {
      int entry = identity[static_cast<size_t>(k) * 256 + v];
      // Rounding in the logarithm and exponential can leave a product just under v, and the cast
      // to an integer then drops it to v - 1.
      EXPECT_TRUE(entry == v || entry == v - 1) << k << " " << v;
    }
  }
}

TEST(ComputeNumPyramidLevelsTest, DepthTable) {
  struct Row {
    int width, height, levels;
  };
  // The rows fit floor(log2(shorter side)) - 2 with a minimum of 1: 1080 gives 10 - 2 = 8, and
  // empty or tiny pictures give 1.
  const Row rows[] = {{8, 8, 1},       {15, 15, 1},      {16, 16, 2},      {64, 64, 4},
                      {256, 256, 6},   {1024, 1024, 8},  {1920, 1080, 8},  {2048, 2048, 9},
                      {4000, 3000, 9}, {4096, 4096, 10}, {8160, 6120, 10}, {0, 0, 1},
                      {1, 1, 1}};
  for (const Row& row : rows) {
    // Starts at a value no row expects, so an output left unwritten fails.
    int levels = -1;
    ComputeNumPyramidLevels(row.width, row.height, &levels);
    EXPECT_EQ(levels, row.levels) << row.width << "x" << row.height;
  }
}

// The dispatch runs the variant of the table; a small result region keeps large
// pictures cheap, and the reference for the expected (r, L) tells the variants apart.
TEST(ExternLocalLaplaciansTest, ChoosesTheVariantForSizeAndOffset) {
  struct Row {
    int width, height, offset, remapping_level, pyramid_levels;
  };
  // The offset counts down from the coarsest level, L - 1, and the remapping level stops at 0:
  // 4000 x 3000 has L = 9, so offset 7 gives 1, offset 4 gives 4 and offset 9 gives 0.
  const Row rows[] = {{4000, 3000, 7, 1, 9}, {1920, 1080, 7, 0, 8}, {4096, 4096, 7, 2, 10},
                      {4000, 3000, 4, 4, 9}, {4000, 3000, 9, 0, 9}, {1920, 1080, 4, 3, 8},
                      {64, 64, 4, 0, 4},     {64, 64, 9, 0, 4},     {15, 15, 7, 0, 1},
                      {16, 16, 7, 0, 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height) + " offset " +
                 std::to_string(row.offset));
    std::vector<uint8_t> picture = testing::PhotoLikePicture(row.width, row.height, 11);
    // A 16 x 16 block is the smallest result the vector path accepts. For the 15 x 15 picture it
    // starts at (-1, -1) and so also reads clamped edges.
    const Region region = {row.width / 2 - 8, row.height / 2 - 8, 16, 16};
    OwnedBuffer input = MakeBuffer({row.width, row.height}, 1);
    input.bytes = picture;
    // Assigning the vector may replace its storage, so the host pointer is set again before the
    // call.
    input.buffer.host = input.bytes.data();
    OwnedBuffer result = MakeBuffer({16, 16}, 1, {region.x0, region.y0});
    ASSERT_EQ(extern_local_laplacians(input.get(), row.width, row.height, 10, row.offset, 0.4f,
                                      2.0f, 1.5f, result.get()),
              0);
    LocalLaplaciansParams params{row.pyramid_levels, row.remapping_level, 10, 0.4f, 2.0f, 1.5f};
    EXPECT_EQ(result.bytes, testing::LocalLaplaciansReference(picture.data(), row.width, row.width,
                                                              row.height, params, region));
  }
}

TEST(ExternLocalLaplaciansTest, PassesTheVariantsResultCodeThrough) {
  OwnedBuffer input = MakeBuffer({32, 32}, 1);
  OwnedBuffer narrow = MakeBuffer({32, 8}, 1);  // fewer than 16 rows
  EXPECT_EQ(extern_local_laplacians(input.get(), 32, 32, 10, 7, 0.4f, 2.0f, 1.5f, narrow.get()),
            halide_error_code_access_out_of_bounds);
  // The result is still too short here, but null arguments are checked before the pipeline looks
  // at any sizes.
  EXPECT_EQ(extern_local_laplacians(nullptr, 32, 32, 10, 7, 0.4f, 2.0f, 1.5f, narrow.get()),
            halide_error_code_buffer_argument_is_null);
  // The same 32 x 8 request as a query succeeds and is answered with the 16 rows the pipeline
  // would need.
  buffer_t query = testing::MakeQuery({32, 8});
  EXPECT_EQ(extern_local_laplacians(input.get(), 32, 32, 10, 7, 0.4f, 2.0f, 1.5f, &query), 0);
  EXPECT_EQ(query.extent[1], 16);
  EXPECT_EQ(query.elem_size, 1);
}

// Query answers: the input region is what the stages read, clamped into the
// picture; a result query is widened to 16 rows, and to 16 columns when the
// input is at least 16 wide.
TEST(LocalLaplaciansTest, BoundsQueries) {
  OwnedBuffer result = MakeBuffer({40, 20}, 1, {-4, 2});
  buffer_t input_query = testing::MakeQuery({1, 1});
  // One query descriptor turns the whole call into a bounds query, so no pixels are computed. The
  // coarser levels reach past the result's rows 2 to 21, which makes the answer span the full
  // picture height.
  ASSERT_EQ(local_laplacians_0_4(&input_query, 30, 25, 10, 0.4f, 2.0f, 1.5f, result.get()), 0);
  EXPECT_EQ(input_query.min[0], 0);
  EXPECT_EQ(input_query.extent[0], 30);
  EXPECT_EQ(input_query.min[1], 0);
  EXPECT_EQ(input_query.extent[1], 25);
  EXPECT_EQ(input_query.stride[0], 1);
  EXPECT_EQ(input_query.stride[1], 30);
  EXPECT_EQ(input_query.elem_size, 1);

  struct Row {
    int input_width, result_width, result_height, want_width, want_height;
  };
  // The last row shows that sizes above 16 are not rounded up to a multiple, since the final
  // vector and strip shift back over finished pixels: 20 columns start at 0 and 4, 17 rows at 0
  // and 1.
  for (const Row& row : {Row{32, 5, 3, 16, 16}, Row{15, 5, 3, 5, 16}, Row{32, 20, 17, 20, 17}}) {
    OwnedBuffer input = MakeBuffer({row.input_width, 32}, 1);
    buffer_t query = testing::MakeQuery({row.result_width, row.result_height});
    ASSERT_EQ(local_laplacians_0_4(input.get(), row.input_width, 32, 10, 0.4f, 2.0f, 1.5f, &query),
              0);
    EXPECT_EQ(query.extent[0], row.want_width) << row.input_width;
    EXPECT_EQ(query.extent[1], row.want_height) << row.input_width;
  }
}

// Several threads dispatch at once, the first calls racing to build the table.
TEST(ExternLocalLaplaciansTest, ConcurrentCallsFromSeveralThreads) {
  const int width = 70, height = 50;
  std::vector<uint8_t> picture = testing::PhotoLikePicture(width, height, 5);
  LocalLaplaciansParams params{3, 0, 10, 0.4f, 2.0f, 1.5f};  // 70 x 50 has depth 3
  const std::vector<uint8_t> want = testing::LocalLaplaciansReference(
      picture.data(), width, width, height, params, {0, 0, width, height});
  // Sized before the threads start: each thread writes only its own element, so no lock is needed
  // as long as neither vector is resized.
  std::vector<std::vector<uint8_t>> got(6);
  std::vector<int> codes(6, -1);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) {
    // The index is captured by value because the loop goes on changing it; everything else is
    // shared by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, i] {
      OwnedBuffer input = MakeBuffer({width, height}, 1);
      input.bytes = picture;
      input.buffer.host = input.bytes.data();
      OwnedBuffer result = MakeBuffer({width, height}, 1);
      codes[i] = extern_local_laplacians(input.get(), width, height, 10, 7, 0.4f, 2.0f, 1.5f,
                                         result.get());
      got[i] = result.bytes;
    });
  }
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(codes[i], 0);
    EXPECT_EQ(got[i], want) << "thread " << i;
  }
}

// K below 2 gives meaningless values but must stay inside the buffers.
TEST(LocalLaplaciansTest, LevelCountsBelowTwoStayInBounds) {
  OwnedBuffer input = MakeBuffer({33, 20}, 1);
  // The level is clamped to 0 last, so even K = -3, whose upper limit is -5, reads table rows 0
  // and 1.
  for (int k : {1, 0, -3}) {
    for (const Variant& v : {AllVariants()[0], AllVariants()[4], AllVariants()[8]}) {
      OwnedBuffer result = MakeBuffer({33, 20}, 1);
      EXPECT_EQ(v.entry(input.get(), 33, 20, k, 0.4f, 2.0f, 1.5f, result.get()), 0)
          << VariantName(v) << " K " << k;
    }
  }
}

TEST(ExternLocalLaplaciansDeathTest, OffsetOutsideFourToNineAborts) {
  // The runtime's worker threads may already run in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  OwnedBuffer input = MakeBuffer({32, 32}, 1);
  OwnedBuffer result = MakeBuffer({32, 32}, 1);
  // The expected text includes the file name and line of the check, so moving that check in
  // local_laplacians_pop.cc means updating this string. For a ten-level picture, offset 3 would
  // ask for remapping level 6, and the variants end at 5.
  EXPECT_DEATH(extern_local_laplacians(input.get(), 32, 32, 10, 3, 0.4f, 2.0f, 1.5f, result.get()),
               "local_laplacians_pop.cc:112 Check failed: remapping_offset_from_top >= 4 ");
  EXPECT_DEATH(extern_local_laplacians(input.get(), 32, 32, 10, 10, 0.4f, 2.0f, 1.5f, result.get()),
               "local_laplacians_pop.cc:113 Check failed: remapping_offset_from_top <= 9 ");
}

}  // namespace
}  // namespace pipelines
}  // namespace editor
