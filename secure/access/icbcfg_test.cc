// The DDR segment reader over controller registers: holes taken out, splits,
// merges, region clipping and the tables it refuses to overflow.
#include "secure/access/icbcfg.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/soc/bimc_model.h"
#include "secure/kernel/kernel_test_fixture.h"

namespace {

constexpr uint64_t kBase = 0x400000;  // blob 0's controller

struct Seg {
  uint64_t start, size;
  bool subtractive;
  bool interleaved;
};

// hal_ is filled in by hand, so tests can call the collecting functions directly without
// bimc_hal_read_info or a device.
class IcbcfgTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    hal_ = {};
    hal_.base = kBase;
    hal_.segments = 5;
    // Version 0x20 is just below 0x21, so by default only the low address words are read.
    Controller(2, 0x20);
  }
  // A controller of the given channel count and major version, its decoders
  // disabled.
  void Controller(uint32_t channels, uint32_t major) {
    // The model and hal_ change together: hal_.channels limits the channel map and
    // hal_.major_version selects the address width.
    soc::Bimc().Reset(channels, major);
    hal_.channels = channels;
    hal_.major_version = major;
  }
  // The decoders of channel c, from segment 0 (the others as they were).
  void Program(uint32_t c, const std::vector<Seg>& segs) {
    for (uint32_t s = 0; s < segs.size(); ++s) {
      const Seg& g = segs[s];
      // A fatal assertion in a helper leaves only the helper; the calling test carries on with the
      // decoders mapped so far.
      ASSERT_TRUE(
          soc::Bimc().Map(c, s, g.start, g.size, g.subtractive,
                          g.interleaved ? BIMC_INTERLEAVE_BASE_AND_MASK : BIMC_INTERLEAVE_NONE));
    }
  }
  // The non-empty entries of channel c.
  static std::vector<std::pair<uint64_t, uint64_t>> Entries(const icbcfg_ddr_segments& t,
                                                            uint32_t c) {
    std::vector<std::pair<uint64_t, uint64_t>> v;
    for (const icbcfg_segment_entry& e : t.channel[c]) {
      if (e.size != 0) v.push_back({e.start, e.size});
    }
    return v;
  }
  bimc_hal_info hal_;
};

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

TEST_F(IcbcfgTest, BlobZeroDeviceTakesTheHoleOut) {
  // Segment and hole both end at 0x100000000, so the hole shortens the segment from 0x80000000 to
  // 0x40000000 and no split is needed.
  Program(0, {{0x80000000, 0x80000000, false, false}, {0xc0000000, 0x40000000, true, false}});
  icbcfg_ddr_segments t;
  ASSERT_EQ(icbcfg_get_ddr_segments("/dev/icbcfg/boot", &t), 0);
  EXPECT_EQ(Entries(t, 0), (Ranges{{0x80000000, 0x40000000}}));
  EXPECT_TRUE(Entries(t, 1).empty());
  // Null arguments give 1 before any device is looked up, which sets them apart from the -1 of an
  // unknown device.
  EXPECT_EQ(icbcfg_get_ddr_segments(nullptr, &t), 1);
  EXPECT_EQ(icbcfg_get_ddr_segments("/dev/icbcfg/boot", nullptr), 1);
  EXPECT_EQ(icbcfg_get_ddr_segments("/dev/no_such_device", &t), -1);
}

// The kernel's description of the chip's controller: 2 channels of 4
// segments mapped {0, 1}, one DDR region [0x80000000, 0x200000000), the
// safe-reset segment {0x80000000, 2 GiB}, the controller at 0x00400000.
TEST_F(IcbcfgTest, BlobZeroDescribesTheChipsController) {
  icbcfg_info info;
  ASSERT_EQ(icbcfg_read_info("/dev/icbcfg/boot", &info), 0);
  EXPECT_EQ(info.num_channels, 2u);
  EXPECT_EQ(info.num_segments, 4u);
  // Fatal, because the next lines index the region array.
  ASSERT_EQ(info.map_ddr_region_count, 1u);
  EXPECT_EQ(info.map_ddr_regions[0].start, 0x80000000u);
  EXPECT_EQ(info.map_ddr_regions[0].end, 0x200000000u);
  EXPECT_EQ(info.channel_map[0], 0u);
  EXPECT_EQ(info.channel_map[1], 1u);
  EXPECT_EQ(info.safe_reset_seg->start, 0x80000000u);
  EXPECT_EQ(info.safe_reset_seg->size, 0x80000000u);
  EXPECT_EQ(info.hal_info->base, kBase);
  EXPECT_EQ(info.hal_info->segments, 4u);
  EXPECT_EQ(icbcfg_read_info("/dev/no_such_device", &info), -1);
}

TEST_F(IcbcfgTest, HolesSplitAndNeighboursMerge) {
  // An identity map: table channel and hardware channel have the same number.
  const uint32_t map[2] = {0, 1};
  struct {
    const char* what;
    std::vector<Seg> segs;
    Ranges want;
  } cases[] = {
      {"a hole inside splits the segment",
       {{0x80000000, 0x80000000, false, false}, {0x90000000, 0x10000000, true, false}},
       {{0x80000000, 0x10000000}, {0xa0000000, 0x60000000}}},
      {"a hole at the start",
       {{0x80000000, 0x80000000, false, false}, {0x80000000, 0x10000000, true, false}},
       {{0x90000000, 0x70000000}}},
      {"touching segments of one mode merge",
       {{0xc0000000, 0x40000000, false, false}, {0x80000000, 0x40000000, false, false}},
       {{0x80000000, 0x80000000}}},
      {"touching segments of two modes stay apart",
       {{0x80000000, 0x40000000, false, false}, {0xc0000000, 0x40000000, false, true}},
       {{0x80000000, 0x40000000}, {0xc0000000, 0x40000000}}},
      {"a hole that only overlaps is left",
       {{0x80000000, 0x40000000, false, false}, {0xa0000000, 0x40000000, true, false}},
       {{0x80000000, 0x40000000}}},
  };
  for (const auto& c : cases) {
    // Program leaves higher decoders as they were, so each case starts from a fresh controller, or
    // a segment of the previous case could leak in.
    Controller(2, 0x20);
    Program(0, c.segs);
    icbcfg_ddr_segments t;
    ASSERT_EQ(icbcfg_collect_segments(&hal_, map, 2, 5, &t), 0) << c.what;
    // With no regions nothing is clipped, and the result shows the holes and merges alone.
    icbcfg_merge_segments(&t, 2, nullptr, 0);
    EXPECT_EQ(Entries(t, 0), c.want) << c.what;
  }
}

TEST_F(IcbcfgTest, RefusesWhatTheTableCannotHold) {
  const uint32_t map[3] = {0, 1, 1};
  icbcfg_ddr_segments t;
  // Three channels exceed the two rows of the table, and six segments below exceed its five
  // entries; both are refused before the map is read.
  EXPECT_EQ(icbcfg_collect_segments(&hal_, map, 3, 5, &t), -1);
  EXPECT_EQ(icbcfg_collect_segments(&hal_, map, 2, 6, &t), -1);
  const uint32_t far_channel[2] = {0, 2};
  // Hardware channel 2 does not exist on a controller with 2 channels, numbered 0 and 1.
  EXPECT_EQ(icbcfg_collect_segments(&hal_, far_channel, 2, 5, &t), -1);
  // A split whose next entry holds a segment: refused, not dropped.
  Program(0, {{0x80000000, 0x40000000, false, false},
              {0x100000000 - 0x40000000, 0x40000000, false, false},
              {0x90000000, 0x10000000, true, false}});
  // The hole 0x90000000..0xa0000000 lies inside entry 0, and its tail would need entry 1, which
  // the second segment occupies.
  EXPECT_EQ(icbcfg_collect_segments(&hal_, map, 2, 5, &t), -1);
}

TEST_F(IcbcfgTest, RegionsClipOnlyWhatStartsInThem) {
  const icbcfg_region regions[] = {{0x80000000, 0xa0000000}};
  icbcfg_ddr_segments t = {};
  // Entry 1 is left empty on purpose: merging also closes gaps, so the second segment moves up
  // from entry 2.
  t.channel[0][0] = {0x40000000, 0x80000000, 0, {}};  // starts below the region
  t.channel[0][2] = {0x90000000, 0x40000000, 1, {}};  // runs past its end
  icbcfg_merge_segments(&t, 1, regions, 1);
  // The first entry keeps its size although it runs to 0xc0000000, because it starts below the
  // region. The second would end at 0xd0000000 and is cut at 0xa0000000, leaving 0x10000000.
  EXPECT_EQ(Entries(t, 0), (Ranges{{0x40000000, 0x80000000}, {0x90000000, 0x10000000}}));
}

TEST_F(IcbcfgTest, WideControllersReadAddressBitsAbove31) {
  Controller(2, 0x21);
  // The start needs both words: 0x8 in the upper one and 0x80000000 in the lower.
  Program(0, {{0x880000000, 0x80000000, false, false}});
  bimc_segment seg = {};
  bimc_hal_get_segment(&hal_, 0, 0, &seg);
  EXPECT_TRUE(seg.valid);
  EXPECT_EQ(seg.start, 0x880000000u);
  EXPECT_EQ(seg.size, 0x80000000u);
  // 7 cannot come from a decoder, whose low 20 address bits are masked off, so it shows whether
  // the call wrote anything.
  seg.start = 7;
  bimc_hal_get_segment(&hal_, 0, 5, &seg);  // past the segment count: untouched
  EXPECT_EQ(seg.start, 7u);
}

}  // namespace
