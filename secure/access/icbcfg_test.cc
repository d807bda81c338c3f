// The DDR segment reader over controller registers: holes taken out, splits,
// merges, region clipping and the tables it refuses to overflow.
#include "secure/access/icbcfg.h"

#include <gtest/gtest.h>

#include <vector>

#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_mmu.h"
#include "secure/kernel/kernel_test_fixture.h"

// The region reading links the boot mapping, whose target layout the host
// does not have.
extern "C" const tzbsp_kernel_layout* tzbsp_target_kernel_layout(void) { return nullptr; }

namespace {

constexpr uint64_t kBase = 0x400000;  // blob 0's controller

struct Seg {
  uint64_t start, size;
  bool subtractive;
  bool interleaved;
};

class IcbcfgTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    hal_ = {};
    hal_.base = kBase;
    hal_.segments = 5;
    Controller(2, 0x20);
  }
  // Information register: channel count in byte 1, major version in byte 3.
  void Controller(uint32_t channels, uint32_t major) {
    hwio_write32(kBase + 0x1020, (major << 24) | (channels << 8));
    hal_.channels = channels;
    hal_.major_version = major;
  }
  void Program(uint32_t c, const std::vector<Seg>& segs, bool wide = false) {
    for (uint32_t s = 0; s < 5; ++s) {
      const uint64_t reg = kBase + 0x2200 + 0x80 * c + 0x10 * s;
      if (s >= segs.size()) {
        hwio_write32(reg, 0);
        continue;
      }
      const Seg& g = segs[s];
      const uint64_t ones = wide ? 0xfffffffffull : 0xffffffffull;
      const uint64_t mask = ones & ~(g.size - 1);
      hwio_write32(reg, static_cast<uint32_t>(g.start & 0xfff00000u) | 1u |
                            (g.subtractive ? 2u : 0u) | (g.interleaved ? 1u << 10 : 0u));
      hwio_write32(reg + 0x4, static_cast<uint32_t>(g.start >> 32));
      hwio_write32(reg + 0x8,
                   static_cast<uint32_t>(mask & 0xfff00000u) | (g.interleaved ? 1u << 10 : 0u));
      hwio_write32(reg + 0xc, static_cast<uint32_t>(mask >> 32));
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
  Program(0, {{0x80000000, 0x80000000, false, false}, {0xc0000000, 0x40000000, true, false}});
  Program(1, {});
  icbcfg_ddr_segments t;
  ASSERT_EQ(icbcfg_get_ddr_segments("/dev/icbcfg/boot", &t), 0);
  EXPECT_EQ(Entries(t, 0), (Ranges{{0x80000000, 0x40000000}}));
  EXPECT_TRUE(Entries(t, 1).empty());
  EXPECT_EQ(icbcfg_get_ddr_segments(nullptr, &t), 1);
  EXPECT_EQ(icbcfg_get_ddr_segments("/dev/icbcfg/boot", nullptr), 1);
  EXPECT_EQ(icbcfg_get_ddr_segments("/dev/no_such_device", &t), -1);
}

TEST_F(IcbcfgTest, HolesSplitAndNeighboursMerge) {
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
    Program(0, c.segs);
    Program(1, {});
    icbcfg_ddr_segments t;
    ASSERT_EQ(icbcfg_collect_segments(&hal_, map, 2, 5, &t), 0) << c.what;
    icbcfg_merge_segments(&t, 2, nullptr, 0);
    EXPECT_EQ(Entries(t, 0), c.want) << c.what;
  }
}

TEST_F(IcbcfgTest, RefusesWhatTheTableCannotHold) {
  const uint32_t map[3] = {0, 1, 1};
  icbcfg_ddr_segments t;
  EXPECT_EQ(icbcfg_collect_segments(&hal_, map, 3, 5, &t), -1);
  EXPECT_EQ(icbcfg_collect_segments(&hal_, map, 2, 6, &t), -1);
  const uint32_t far_channel[2] = {0, 2};
  EXPECT_EQ(icbcfg_collect_segments(&hal_, far_channel, 2, 5, &t), -1);
  // A split whose next entry holds a segment: refused, not dropped.
  Program(0, {{0x80000000, 0x40000000, false, false},
              {0x100000000 - 0x40000000, 0x40000000, false, false},
              {0x90000000, 0x10000000, true, false}});
  Program(1, {});
  EXPECT_EQ(icbcfg_collect_segments(&hal_, map, 2, 5, &t), -1);
}

TEST_F(IcbcfgTest, RegionsClipOnlyWhatStartsInThem) {
  const icbcfg_region regions[] = {{0x80000000, 0xa0000000}};
  icbcfg_ddr_segments t = {};
  t.channel[0][0] = {0x40000000, 0x80000000, 0, {}};  // starts below the region
  t.channel[0][2] = {0x90000000, 0x40000000, 1, {}};  // runs past its end
  icbcfg_merge_segments(&t, 1, regions, 1);
  EXPECT_EQ(Entries(t, 0), (Ranges{{0x40000000, 0x80000000}, {0x90000000, 0x10000000}}));
}

TEST_F(IcbcfgTest, WideControllersReadAddressBitsAbove31) {
  Controller(2, 0x21);
  Program(0, {{0x880000000, 0x80000000, false, false}}, true);
  bimc_segment seg = {};
  bimc_hal_get_segment(&hal_, 0, 0, &seg);
  EXPECT_TRUE(seg.valid);
  EXPECT_EQ(seg.start, 0x880000000u);
  EXPECT_EQ(seg.size, 0x80000000u);
  seg.start = 7;
  bimc_hal_get_segment(&hal_, 0, 5, &seg);  // past the segment count: untouched
  EXPECT_EQ(seg.start, 7u);
}

}  // namespace
