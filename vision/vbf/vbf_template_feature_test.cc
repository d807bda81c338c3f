// The voting template and probe features against the pixel-by-pixel
// references, their threshold cases, records and what reading refuses.
#include "vision/vbf/vbf_template_feature.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vbf/testing/vbf_test_models.h"
#include "vision/vbf/testing/vbf_tile_references.h"
#include "vision/vbf/vbf_library.h"

namespace {

using testing::HasSubstr;

class VbfTemplateFeatureTest : public testing::Test {
 protected:
  void SetUp() override { vbf_init(); }
};

template <class T>
std::unique_ptr<T> roundTrip(const T& featureA, esm_IOType typeA) {
  auto back = std::make_unique<T>();
  ebs_readRecord(typeA, ebs_record(typeA, featureA), *back);
  return back;
}

// Every feature against the reference, on random patches and on patches one
// or two bits from a stored template, and after an ascii and a binary
// round trip.
TEST_F(VbfTemplateFeatureTest, EveryFeatureMatchesThePixelCount) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 40; ++trial) {
    const int w = 1 + static_cast<int>(rng() % 32);
    const int templates = static_cast<int>(rng() % 5);
    vbf_CoverFeature cover;
    vbf_FullFeature full;
    vbf_Loose1x8Feature loose1x8;
    vbf_Loose2x4Feature loose2x4;
    cover.patchWidthE = full.patchWidthE = loose1x8.patchWidthE = loose2x4.patchWidthE = w;
    cover.activityFactorE = loose1x8.activityFactorE = loose2x4.activityFactorE = 0.5f;
    for (int t = 0; t < templates; ++t) {
      for (int c = 0; c < w; ++c) {
        cover.ptnArrE.append(static_cast<int32>(rng()));
        full.mpArrE.append(static_cast<int32>(rng() | rng()));
        full.mpArrE.append(static_cast<int32>(rng()));
      }
      // Thresholds around the expected distance of a random patch.
      cover.tfcArrE.append(static_cast<int16>(16 * w - 4 + rng() % 8));
      cover.tfcArrE.append(static_cast<int16>(static_cast<int>(rng() % 200) - 100));
      full.thrArrE.append(static_cast<int16>(12 * w - 4 + rng() % 8));
      full.ffcArrE.append(static_cast<float>(rng() % 100) / 8 - 6);
    }
    for (int p = 0; p < 6; ++p) {
      for (vbf_LooseFeature* loose :
           {static_cast<vbf_LooseFeature*>(&loose1x8), static_cast<vbf_LooseFeature*>(&loose2x4)}) {
        const int columns = loose == &loose2x4 ? 2 : 1;
        if (w < columns) continue;
        const uint32 column = rng() % static_cast<uint32>(w - columns + 1);
        loose->dataE.append(static_cast<int16>(column | (rng() % 256) << 8));
        loose->dataE.append(static_cast<int16>((rng() % 256) | (rng() % 6) << 8));
        loose->dataE.append(static_cast<int16>(static_cast<int>(rng() % 2000) - 1000));
      }
    }
    uint32 patch[32];
    for (int c = 0; c < 32; ++c) {
      patch[c] = static_cast<uint32>(rng());
      if (trial % 2 == 1 && templates > 0) {
        patch[c] = static_cast<uint32>(cover.ptnArrE[c % w]) ^ (c == 0 ? 3u : 0u);
      }
    }
    SCOPED_TRACE(testing::Message() << "width " << w << " templates " << templates);
    const vbf_Feature* features[] = {&cover, &full, &loose1x8, &loose2x4};
    for (const vbf_Feature* f : features) {
      EXPECT_EQ(f->activity(patch), vbf_naiveTemplateActivity(*f, patch)) << f->classId().name;
    }
    for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
      EXPECT_EQ(roundTrip(cover, type)->activity(patch), cover.activity(patch));
      EXPECT_EQ(roundTrip(full, type)->activity(patch), full.activity(patch));
      EXPECT_EQ(roundTrip(loose1x8, type)->activity(patch), loose1x8.activity(patch));
      EXPECT_EQ(roundTrip(loose2x4, type)->activity(patch), loose2x4.activity(patch));
    }
  }
}

TEST_F(VbfTemplateFeatureTest, VotesAtTheThresholdsAndProbeRows) {
  // Nothing stored: 0.
  {
    const uint32 patch[4] = {1, 2, 3, 4};
    vbf_CoverFeature cover;
    vbf_FullFeature full;
    vbf_Loose1x8Feature loose;
    cover.patchWidthE = full.patchWidthE = loose.patchWidthE = 4;
    cover.activityFactorE = loose.activityFactorE = 1;
    EXPECT_EQ(cover.activity(patch), 0.0f);
    EXPECT_EQ(full.activity(patch), 0.0f);
    EXPECT_EQ(loose.activity(patch), 0.0f);
  }
  // Cover: distance 3 against threshold 3 votes +7, a fourth bit -7.
  {
    vbf_CoverFeature cover;
    cover.patchWidthE = 2;
    cover.activityFactorE = 2;
    cover.ptnArrE.append(0x00FF);
    cover.ptnArrE.append(0);
    cover.tfcArrE.append(3);
    cover.tfcArrE.append(7);
    const uint32 three[2] = {0x00FF ^ 0x7, 0};
    const uint32 four[2] = {0x00FF ^ 0x7, 0x80000000u};
    EXPECT_EQ(cover.activity(three), 14.0f);
    EXPECT_EQ(cover.activity(four), -14.0f);
  }
  // Full: bits outside the mask never count.
  {
    vbf_FullFeature full;
    full.patchWidthE = 1;
    full.mpArrE.append(0x0000FFFF);  // mask
    full.mpArrE.append(0x00001234);  // pattern
    full.thrArrE.append(0);
    full.ffcArrE.append(1.5f);
    const uint32 match[1] = {0xABCD1234u};
    const uint32 miss[1] = {0x00001235u};
    EXPECT_EQ(full.activity(match), 1.5f);
    EXPECT_EQ(full.activity(miss), -1.5f);
  }
  // Loose 1 x 8: column 3, row 24 reads rows 24 .. 31; at row 28 the upper
  // four of the eight bits read 0.
  {
    vbf_Loose1x8Feature loose;
    loose.patchWidthE = 4;
    loose.activityFactorE = 1;
    const uint32 patch[4] = {0, 0, 0, 0xA5000000u};
    for (const auto& [row, code, vote] : {std::tuple<int, int, float>{24, 0xA5, 9},
                                          {24, 0xA4, -9},
                                          {28, 0x0A, 9},
                                          {28, 0x1A, -9}}) {
      loose.dataE.size(0);
      loose.dataE.append(static_cast<int16>(3 | row << 8));
      loose.dataE.append(static_cast<int16>(code));
      loose.dataE.append(9);
      EXPECT_EQ(loose.activity(patch), vote) << row << " " << code;
    }
  }
  // Loose 2 x 4, code 0x0F with threshold 0: the first column's four rows
  // set and the second column's clear.
  {
    vbf_Loose2x4Feature loose;
    loose.patchWidthE = 3;
    loose.activityFactorE = 1;
    loose.dataE.append(static_cast<int16>(1 | 4 << 8));
    loose.dataE.append(0x0F);
    loose.dataE.append(5);
    for (const auto& [first, second, vote] : {std::tuple<uint32, uint32, float>{0xF0, 0x00, 5},
                                              {0xF0, 0x10, -5},
                                              {0x70, 0x00, -5},
                                              {0xFF, 0x0F, 5}}) {
      const uint32 patch[3] = {~0u, first, second};
      EXPECT_EQ(loose.activity(patch), vote) << first << " " << second;
    }
  }
}

TEST_F(VbfTemplateFeatureTest, ReadingRefusesWhatTheEvaluationCannotIndex) {
  struct Case {
    std::string record;
    const char* message;
  };
  const std::string tail = "\nactivity factor = 1\n";
  const Case cases[] = {
      {"vbf_CoverFeature 1.00\npatch width = 2\npatch height = 24\nptn arr = " +
           vbf_intArrText({1, 2, 3}) + "\ntfc arr = " + vbf_shortArrText({1, 1, 2, 2}) + tail,
       "ptn arr holds 3 entries instead of 4"},
      {"vbf_FullFeature 1.00\npatch width = 1\npatch height = 24\nmp arr = " +
           vbf_intArrText({1, 2}) + "\nthr arr = " + vbf_shortArrText({}) +
           "\nffc arr = ebs_FloatArr size = 1 ( 1 )\n",
       "0 thresholds for 1 templates"},
      {"vbf_Loose1x8Feature 1.00\npatch width = 4\npatch height = 24\ndata = " +
           vbf_shortArrText({1, 2}) + tail,
       "2 data values are no whole number of probes"},
      {"vbf_Loose2x4Feature 1.00\npatch width = 4\npatch height = 24\ndata = " +
           vbf_shortArrText({3, 0, 1}) + tail,
       "probe 0 reads column 4 of a patch of 4 columns"},
      {"vbf_Loose1x8Feature 1.00\npatch width = 300\npatch height = 24\ndata = " +
           vbf_shortArrText({}) + tail,
       "patch size 300 x 24 outside 0 x 0 .. 256 x 32"},
  };
  for (const Case& c : cases) {
    const std::string name = c.record.substr(0, c.record.find(' '));
    std::unique_ptr<vbf_Feature> f;
    if (name == "vbf_CoverFeature") f = std::make_unique<vbf_CoverFeature>();
    if (name == "vbf_FullFeature") f = std::make_unique<vbf_FullFeature>();
    if (name == "vbf_Loose1x8Feature") f = std::make_unique<vbf_Loose1x8Feature>();
    if (name == "vbf_Loose2x4Feature") f = std::make_unique<vbf_Loose2x4Feature>();
    EXPECT_THAT(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, c.record, *f); }),
                HasSubstr("esm_InStream& " + name + "::read( esm_InStream& inA ):\n" + c.message))
        << c.record;
  }
  // The probe features assign only from their own class.
  vbf_Loose1x8Feature loose1x8;
  const vbf_Loose2x4Feature loose2x4;
  EXPECT_EQ(ebs_errorText([&] { loose1x8 = static_cast<const ebs_Object&>(loose2x4); }),
            "ert_Error ebs_Object& vbf_Loose1x8Feature::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'vbf_Loose2x4Feature&' into 'vbf_Loose1x8Feature&'");
}

}  // namespace
