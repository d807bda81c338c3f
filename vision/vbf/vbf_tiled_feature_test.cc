// The tiled, reduced and compacted lookup members against the pixel-by-pixel
// references, the cases at their group and block boundaries, and what
// reading refuses.
#include "vision/vbf/vbf_tiled_feature.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vbf/testing/vbf_test_models.h"
#include "vision/vbf/testing/vbf_tile_references.h"
#include "vision/vbf/vbf_library.h"

namespace {

using testing::HasSubstr;

class VbfTiledFeatureTest : public testing::Test {
 protected:
  void SetUp() override { vbf_init(); }
};

struct Member {
  uint32 number;
  int minWidth, minHeight, maxWidth;
};

const Member members[] = {
    {0x416010, 1, 1, 32}, {0x416011, 1, 1, 32}, {0x41601B, 2, 4, 32}, {0x416027, 2, 4, 32},
    {0x41600D, 2, 2, 32}, {0x41600F, 2, 2, 32}, {0x41600E, 2, 2, 32}, {0x41600C, 2, 2, 32},
    {0x41600B, 4, 4, 32}, {0x41600A, 4, 4, 32}, {0x416009, 6, 6, 41},
};

std::unique_ptr<vbf_TileFeature> make(uint32 numberA) {
  return std::unique_ptr<vbf_TileFeature>(dynamic_cast<vbf_TileFeature*>(vbf_create(numberA)));
}

// Random models of every size on random patches and on patches close to the
// stored words, so that tile thresholds and block majorities are met
// exactly now and then.
TEST_F(VbfTiledFeatureTest, EveryMemberMatchesThePixelCount) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<uint32> word;
  for (const Member& m : members) {
    for (int trial = 0; trial < 60; ++trial) {
      auto feature = make(m.number);
      ASSERT_NE(feature, nullptr);
      const int w = std::uniform_int_distribution<int>(m.minWidth, m.maxWidth)(rng);
      const int h = std::uniform_int_distribution<int>(m.minHeight, 32)(rng);
      vbf_randomTile(*feature, w, h, 0.25f, rng);
      SCOPED_TRACE(testing::Message() << feature->classId().name << " " << w << " x " << h);
      uint32 patch[41];
      for (int i = 0; i < 41; ++i) {
        const int32 n = feature->dataArrE.size();
        const uint32 near = n > 0 ? static_cast<uint32>(feature->dataArrE[i % n]) : 0;
        patch[i] = trial % 2 == 0 ? word(rng) : near ^ (1u << (word(rng) % 32));
      }
      EXPECT_EQ(feature->activity(patch), vbf_naiveTileActivity(*feature, patch));
      for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
        auto again = make(m.number);
        ebs_readRecord(type, ebs_record(type, *feature), *again);
        EXPECT_EQ(again->activity(patch), feature->activity(patch));
      }
      auto copy = make(m.number);
      copy->copy(*feature);
      EXPECT_EQ(copy->activity(patch), feature->activity(patch));
    }
  }
}

// A feature of one member with the given size, offsets, data and factor 1.
std::unique_ptr<vbf_TileFeature> feature(uint32 numberA, int wA, int hA, std::vector<uint32> dataA,
                                         int xOffA = 0, int yOffA = 0) {
  auto f = make(numberA);
  f->patchWidthE = wA;
  f->patchHeightE = hA;
  f->xOffE = static_cast<int16>(xOffA);
  f->yOffE = static_cast<int16>(yOffA);
  f->activityFactorE = 1;
  f->dataArrE.size(static_cast<int32>(dataA.size()));
  for (size_t i = 0; i < dataA.size(); ++i)
    f->dataArrE[static_cast<int32>(i)] = static_cast<int32>(dataA[i]);
  return f;
}

TEST_F(VbfTiledFeatureTest, GroupAndBlockBoundaries) {
  // Single bits, W = 6: columns 4 and 5 lie beyond the last group of four.
  {
    auto f = feature(0x416010, 6, 32, {0x12345678u, 0xFFFF0000u, 0u, 0xDEADBEEFu});
    const uint32 patch[6] = {0x12345678u, 0xFFFF0000u, 0u, 0xDEADBEEFu, ~0u, ~0u};
    EXPECT_EQ(f->activity(patch), 0.0f);
  }
  // Raa: columns 0 and 1 of rows 0 and 1 set give R = 1.
  {
    auto f = feature(0x41600D, 4, 32, {0u, 1u});
    f->activityFactorE = 0.75f;
    const uint32 patch[4] = {3u, 3u, 0u, 0u};
    EXPECT_EQ(f->activity(patch), 0.75f);
    const uint32 oneMissing[4] = {3u, 1u, 0u, 0u};
    EXPECT_EQ(f->activity(oneMissing), 0.0f);
  }
  // 6 x 6 blocks with exactly 18 of 36 pixels set in every row block: rows
  // 0 .. 2 of each block set in all six columns. With P = 0 and the unit
  // weight plane on every bit, the score counts the 1 bits: row blocks 1
  // and 3 only.
  {
    uint32 column = 0;
    for (int k = 0; k < 5; ++k) column |= 7u << (6 * k);
    auto f = feature(0x416009, 6, 32, {0u, 0u, 0u, 0u, ~0u});
    const uint32 patch[6] = {column, column, column, column, column, column};
    EXPECT_EQ(f->activity(patch), 2.0f);
    // Which bits: the weight of row block 1's bit (bit 11) alone.
    f->dataArrE[4] = 1 << 11;
    EXPECT_EQ(f->activity(patch), 1.0f);
  }
  // 4 x 4 blocks, W = 24, x off 20: block column 0 reads columns 20 .. 23,
  // then 0 .. 19; only the first group of four block columns is compared.
  {
    auto f = feature(0x41600B, 24, 32, {0u, ~0u}, 20);
    uint32 patch[24] = {};
    for (int c = 20; c < 24; ++c) patch[c] = 0xF;  // block (0, 0): bit 3
    EXPECT_EQ(f->activity(patch), 1.0f);
    f->dataArrE[1] = 1 << 3;
    EXPECT_EQ(f->activity(patch), 1.0f);
    // Columns 12 .. 19 feed block columns 4 and 5, which are never compared.
    for (int c = 12; c < 20; ++c) patch[c] = ~0u;
    f->dataArrE[1] = ~0;
    EXPECT_EQ(f->activity(patch), 1.0f);
  }
  // y off shifts rows: rows past 31 read 0.
  {
    auto f = feature(0x41600B, 16, 32, {0u, ~0u}, 0, 28);
    uint32 patch[16];
    for (uint32& c : patch) c = 0xF0000000u;
    // Rows 28 .. 31 become block row 0 of every block column.
    EXPECT_EQ(f->activity(patch), 4.0f);
  }
}

TEST_F(VbfTiledFeatureTest, ReadingRefusesWhatTheEvaluationCannotIndex) {
  struct Case {
    uint32 number;
    std::string fields;
    const char* message;
  };
  const std::string oneGroup = vbf_intArrText({0, 0});
  const Case cases[] = {
      {0x416010, "patch width = 8\npatch height = 32\ndata arr = " + vbf_intArrText({1, 2, 3}),
       "data arr holds 3 entries instead of 8"},
      {0x41600D, "patch width = 33\npatch height = 32\ndata arr = " + oneGroup,
       "patch size 33 x 32 outside 2 x 2 .. 32 x 32"},
      {0x41601B, "patch width = 8\npatch height = 3\ndata arr = " + oneGroup,
       "patch size 8 x 3 outside 2 x 4 .. 32 x 32"},
      {0x41600B,
       "patch width = 16\npatch height = 32\nx off = 16\ny off = 0\ndata arr = " + oneGroup,
       "offsets 16, 0 outside the patch"},
      {0x41600B,
       "patch width = 16\npatch height = 32\nx off = 0\ny off = 32\ndata arr = " + oneGroup,
       "offsets 0, 32 outside the patch"},
      {0x416009,
       "patch width = 42\npatch height = 32\nx off = 0\ny off = 0\ndata arr = " + oneGroup,
       "patch size 42 x 32 outside 6 x 6 .. 41 x 32"},
  };
  for (const Case& c : cases) {
    auto f = make(c.number);
    const std::string record =
        std::string(f->classId().name) + " 1.00\n" + c.fields + "\nactivity factor = 1\n";
    EXPECT_THAT(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, record, *f); }),
                HasSubstr(std::string("esm_InStream& ") + f->classId().name +
                          "::read( esm_InStream& inA ):\n" + c.message))
        << record;
  }
  // The compacted members write their sizes and offsets as int16.
  auto f = feature(0x41600A, 16, 32, {0u, 0u, 0u, 0u, 0u}, 5, 3);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, *f),
            "vbf_L04Cpt4x4Ftr 1.00\npatch width =     16\npatch height =    32\n"
            "x off =           5\ny off =           3\ndata arr =        " +
                vbf_intArrText({0, 0, 0, 0, 0}) + "\nactivity factor = 1\n");
}

// Every lookup member as the factory creates it, with no patch size and no
// data: its record reads back, and it responds 0 without reading a column.
TEST_F(VbfTiledFeatureTest, CreatedEmptyMembersReadBackAndRespondZero) {
  const uint32 numbers[] = {0x416009, 0x41600A, 0x41600B, 0x41600C, 0x41600D, 0x41600E,
                            0x41600F, 0x416010, 0x416011, 0x416016, 0x416018, 0x416019,
                            0x41601A, 0x41601B, 0x41601C, 0x41601D, 0x41601E, 0x41601F,
                            0x416020, 0x416021, 0x416022, 0x416023, 0x416027};
  for (const uint32 number : numbers) {
    std::unique_ptr<vbf_Feature> f(dynamic_cast<vbf_Feature*>(vbf_create(number)));
    ASSERT_NE(f, nullptr) << number;
    ebs_expectRecordRoundTrip(*f);
    EXPECT_EQ(f->activity(nullptr), 0.0f) << f->classId().name;
  }
}

}  // namespace
