#include "vision/vbf/vbf_dense_feature.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vbf/testing/vbf_test_models.h"
#include "vision/vbf/vbf_library.h"
#include "vision/vbf/vbf_tiled_feature.h"

namespace {

class VbfDenseFeatureTest : public testing::Test {
 protected:
  void SetUp() override { vbf_init(); }
};

struct Member {
  uint32 number;
  int minWidth, minHeight;
};

const Member members[] = {
    {0x416016, 2, 2}, {0x416018, 2, 2}, {0x41601A, 2, 4}, {0x41601C, 2, 4},
    {0x41601D, 2, 4}, {0x41601E, 3, 3}, {0x41601F, 3, 3}, {0x416020, 3, 3},
    {0x416021, 4, 4}, {0x416022, 4, 4}, {0x416023, 4, 4},
};

std::unique_ptr<vbf_DenseFeature> make(uint32 numberA) {
  return std::unique_ptr<vbf_DenseFeature>(dynamic_cast<vbf_DenseFeature*>(vbf_create(numberA)));
}

// Random patches and random models of every size against the cell-by-cell
// count; patches near the stored patterns reach the threshold boundaries.
TEST_F(VbfDenseFeatureTest, EveryMemberMatchesTheNaiveCount) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<uint32> word;
  for (const Member& m : members) {
    for (int trial = 0; trial < 40; ++trial) {
      auto feature = make(m.number);
      ASSERT_NE(feature, nullptr);
      const int w = std::uniform_int_distribution<int>(m.minWidth, 32)(rng);
      const int h = std::uniform_int_distribution<int>(m.minHeight, 32)(rng);
      vbf_randomDense(*feature, w, h, 1 + trial % 3, 0.5f, rng);
      SCOPED_TRACE(testing::Message() << feature->classId().name << " " << w << " x " << h);
      uint32 patch[32];
      const auto* ptn = reinterpret_cast<const uint32*>(
          feature->dataArrE.size() > 0 ? feature->dataArrE.arrPtrE : feature->ptnArrE.arrPtrE);
      for (int i = 0; i < 32; ++i) {
        // Half the patches copy stored words with a few flipped bits.
        patch[i] = trial % 2 == 0 ? word(rng) : ptn[i % 4] ^ (1u << (word(rng) % 32));
      }
      EXPECT_EQ(feature->activity(patch), vbf_naiveDenseActivity(*feature, patch));
      // The record carries everything the activity reads.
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

// One 3 x 3 position on a 3 x 3 patch: only anchor row 0 counts; the
// pattern equals the patch except for mismatchesA cells.
float threeByThree(uint32 numberA, int thresholdA, int mismatchesA) {
  auto feature = make(numberA);
  const uint32 patch[3] = {0x5, 0x2, 0x7};
  feature->patchWidthE = 3;
  feature->patchHeightE = 3;
  feature->activityFactorE = 1;
  std::vector<uint32> cells;
  for (int dx = 0; dx < 3; ++dx) {
    for (int dy = 0; dy < 3; ++dy) {
      const int index = dx * 3 + dy;
      cells.push_back(((patch[dx] >> dy) & 1) ^ (index < mismatchesA ? 1 : 0));
    }
  }
  // Rows other than 0 get threshold 0: they are hits of the L04 member,
  // with weight 0.
  const uint32 thr[4] = {static_cast<uint32>(thresholdA), 0, 0, 0};
  if (numberA == 0x41601F) {
    feature->dataArrE.size(17);
    for (int i = 0; i < 9; ++i) feature->dataArrE[i] = static_cast<int32>(cells[i]);
    for (int i = 0; i < 4; ++i) feature->dataArrE[9 + i] = static_cast<int32>(thr[i]);
    for (int i = 0; i < 4; ++i) feature->dataArrE[13 + i] = i == 3 ? 1 : 0;
  } else {
    feature->ptnArrE.size(9);
    for (int i = 0; i < 9; ++i) feature->ptnArrE[i] = static_cast<int32>(cells[i]);
    feature->thrArrE.size(4);
    for (int i = 0; i < 4; ++i) feature->thrArrE[i] = static_cast<int32>(thr[i]);
    feature->ffcArrE.size(30);
    feature->ffcArrE[0] = 1;
  }
  return feature->activity(patch);
}

TEST_F(VbfDenseFeatureTest, ThresholdBoundariesOfTheThreeByThreeMembers) {
  struct Case {
    int threshold, mismatches;
    float l04, w16;
  };
  const Case cases[] = {
      {15, 0, 1, 1},  // c + t = 15: an L04 hit; W16 needs 16
      {15, 1, 0, 1},  // c + t = 16: W16 hits, L04 does not
      {13, 2, 1, 0},  // threshold 13 allows two mismatches
      {13, 3, 0, 1}, {0, 9, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.threshold << " " << c.mismatches);
    EXPECT_EQ(threeByThree(0x41601F, c.threshold, c.mismatches), c.l04);
    // W16 is checked at the same c, t; the L04 case with t = 15 and c = 0
    // is not a W16 hit.
    const bool w16Hit = c.threshold + c.mismatches >= 16;
    EXPECT_EQ(threeByThree(0x41601E, c.threshold, c.mismatches), w16Hit ? 1.0f : 0.0f);
  }
}

TEST_F(VbfDenseFeatureTest, ShiftedTwoByTwoAddsWeightTimesFactorAndTheShift) {
  auto feature = make(0x416016);
  feature->patchWidthE = 2;
  feature->patchHeightE = 5;
  // Row 0's block is the complement of the stored cells; weight 5 at row 0.
  const uint32 patch[2] = {0x1, 0x2};
  feature->dataArrE.size(8);
  const int32 words[8] = {0, 1, 1, 0, 0, 1, 0, 1};
  for (int i = 0; i < 8; ++i) feature->dataArrE[i] = words[i];
  feature->activityFactorE = 0.5f;
  feature->wShiftE = 0.25f;
  EXPECT_EQ(feature->activity(patch), 5 * 0.5f + 0.25f);
}

TEST_F(VbfDenseFeatureTest, ReadingRefusesWhatTheEvaluationWouldReadBeyond) {
  const std::string head = "vbf_L04Dns3x3Ftr 1.00\npatch width =  4\npatch height = ";
  auto text = [&](int heightA, int wordsA) {
    return head + std::to_string(heightA) +
           "\ndata arr = " + vbf_intArrText(std::vector<int64_t>(static_cast<size_t>(wordsA), 0)) +
           "\nactivity factor = 1\n";
  };
  auto feature = make(0x41601F);
  ebs_readRecord(esm_IO_ASCII, text(3, 34), *feature);
  EXPECT_EQ(feature->patchWidth(), 4);
  EXPECT_EQ(
      ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, text(3, 33), *feature); }),
      "ert_Error esm_InStream& vbf_L04Dns3x3Ftr::read( esm_InStream& inA ):\ndata arr holds 33 "
      "entries instead of 34");
  EXPECT_EQ(
      ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, text(33, 34), *feature); }),
      "ert_Error esm_InStream& vbf_L04Dns3x3Ftr::read( esm_InStream& inA ):\npatch size 4 x 33 "
      "outside 3 x 3 .. 32 x 32");
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, text(2, 34), *feature); }), "");
  auto layered = make(0x416023);
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII,
                             "vbf_L06DnsNx4x4Ftr 1.00\npatch width = 4\npatch height = 4\n"
                             "layers = -1\ndata arr = ebs_IntArr size = 0 ( )\n"
                             "activity factor = 1\n",
                             *layered);
            }),
            "");
  EXPECT_EQ(
      ebs_errorText([&] { *feature = static_cast<const ebs_Object&>(*layered); }),
      "ert_Error ebs_Object& vbf_L04Dns3x3Ftr::operator=( const ebs_Object& objectA ) : cannot "
      "convert class 'vbf_L06DnsNx4x4Ftr&' into 'vbf_L04Dns3x3Ftr&'");
}

// The tiled 2 x 4 table member read from a version 100 record (patterns and
// thresholds apart) and from the version 101 record of the same content,
// against a tile-by-tile count.
TEST_F(VbfDenseFeatureTest, TiledTableMemberReadsBothVersionsAlike) {
  std::mt19937 rng(21);
  const int groups = 2;
  std::vector<int64_t> ptn, thr, data, table;
  for (int i = 0; i < 4 * groups; ++i) {
    ptn.push_back(static_cast<int32>(rng()));
    ptn.push_back(static_cast<int32>(rng()));
    thr.push_back(static_cast<int32>(rng() & 0x77777777u));
    data.insert(data.end(), {ptn[2 * i], ptn[2 * i + 1], thr[i]});
  }
  for (int i = 0; i < 128 * groups; ++i) table.push_back(static_cast<int>(rng() % 2001) - 1000);
  const std::string head = "patch width = 17\npatch height = 24\n";
  const std::string tail = "table = " + vbf_shortArrText(table) + "\nactivity factor = 0.5\n";
  vbf_I04Tld2x4Ftr v100;
  ebs_readRecord(esm_IO_ASCII,
                 "vbf_I04Tld2x4Ftr 1.00\n" + head + "ptn arr = " + vbf_intArrText(ptn) +
                     "\nthr arr = " + vbf_intArrText(thr) + "\n" + tail,
                 v100);
  vbf_I04Tld2x4Ftr v101;
  ebs_readRecord(
      esm_IO_ASCII,
      "vbf_I04Tld2x4Ftr 1.01\n" + head + "data arr = " + vbf_intArrText(data) + "\n" + tail, v101);
  for (int trial = 0; trial < 50; ++trial) {
    uint32 patch[17];
    for (uint32& word : patch) {
      word = trial % 2 == 0 ? static_cast<uint32>(rng())
                            : static_cast<uint32>(ptn[(&word - patch) % 16]) ^ (1u << (rng() % 32));
    }
    int64_t sum = 0;
    for (int g = 0; g < groups; ++g) {
      int quadHits[8] = {};
      for (int p = 0; p < 4; ++p) {
        for (int k = 0; k < 8; ++k) {
          int c = 0;
          for (int dx = 0; dx < 2; ++dx) {
            for (int dy = 0; dy < 4; ++dy) {
              const int row = 4 * k + dy;
              const uint32 stored = static_cast<uint32>(ptn[2 * (4 * g + p) + dx]);
              c += ((patch[8 * g + 2 * p + dx] >> row) & 1) != ((stored >> row) & 1);
            }
          }
          const int t = static_cast<int>((static_cast<uint32>(thr[4 * g + p]) >> (4 * k)) & 15);
          if (c + t < 8) quadHits[k] |= 1 << p;
        }
      }
      for (int k = 0; k < 8; ++k) sum += table[128 * g + 16 * k + quadHits[k]];
    }
    EXPECT_EQ(v100.activity(patch), static_cast<float>(sum) * 0.5f);
    EXPECT_EQ(v101.activity(patch), v100.activity(patch));
  }
  EXPECT_EQ(ebs_record(esm_IO_ASCII, v100), ebs_record(esm_IO_ASCII, v101));
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII,
                             "vbf_I04Tld2x4Ftr 1.00\n" + head + "ptn arr = " + vbf_intArrText(ptn) +
                                 "\nthr arr = " + vbf_intArrText({1}) + "\n" + tail,
                             v100);
            }),
            "");
}

}  // namespace
