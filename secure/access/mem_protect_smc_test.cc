// The memory-protection SMCs, through the dispatcher where the table row
// matters and directly for the handlers' own rules.
#include "secure/access/mem_protect_smc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/soc/access_unit_model.h"
#include "platform/soc/prng_model.h"
#include "secure/access/ac_assign.h"
#include "secure/access/ac_range.h"
#include "secure/access/xpu2_hal.h"
#include "secure/access/xpu_report.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/smc.h"

namespace {

constexpr uint64_t kNs = 0x80000000;

class MemProtectSmcTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    ns_ = static_cast<uint8_t*>(soc::MapArena(kNs, 0x10000));
    g_tzbsp_ddr_ranges[0][0] = {kNs, 0x40000000, 0, {}};
    tzbsp_mem_protect_reset();
    tzbsp_hal_reset();
    // Secure boot on: debug is not allowed unless a test grants it; the log
    // stays on.
    tzbsp_test_enforce_secboot();
    tzbsp_test_debug_policy_flag(3);
    for (uint64_t pa = kNs; pa < kNs + 0x10000; pa += 0x1000) Owner(pa, 0x24);
  }
  std::vector<int64_t> Dispatch(std::vector<uint64_t> regs) {
    uint64_t block[8] = {};
    for (size_t i = 0; i < regs.size() && i < 8; ++i) block[i] = regs[i];
    tzbsp_smc_dispatch(block);
    return std::vector<int64_t>(block, block + 4);
  }
  void Owner(uint64_t pa, uint8_t owner) {
    g_tzbsp_ac_table.owners[(pa - g_tzbsp_ac_table.ddr_base) / 0x1000] = owner;
  }
  static void AllowDebug(bool on) {
    if (on) tzbsp_test_debug_policy_flag(1);
  }
  uint8_t* ns_ = nullptr;
};

TEST_F(MemProtectSmcTest, ViolationReportMode) {
  uint64_t r[3] = {7, 7, 7};
  EXPECT_EQ(tzbsp_mem_protect_mode_smc(2, 0, r), 0);  // a query needs no permission
  EXPECT_EQ(r[0], 0u);
  EXPECT_EQ(tzbsp_mem_protect_mode_smc(1, 0, r), -16);
  EXPECT_EQ(tzbsp_mem_protect_mode(), 0u);
  EXPECT_EQ(tzbsp_mem_protect_mode_smc(3, 0, r), -16);
  AllowDebug(true);
  EXPECT_EQ(tzbsp_mem_protect_mode_smc(1, 0, r), 0);
  EXPECT_EQ(r[0], 1u);
  EXPECT_EQ(g_tzbsp_xpu_violation_mode, 1u);  // what the fault reports read
  AllowDebug(false);
  EXPECT_EQ(Dispatch({0x02000c0e, 0x2, 2, 0}), (std::vector<int64_t>{0, 1, 0, 0}));
  EXPECT_EQ(Dispatch({0x02000c0e, 0x2, 0, 0}), (std::vector<int64_t>{0, 0, 0, 0}));
}

TEST_F(MemProtectSmcTest, SessionToken) {
  soc::Prng().SetStalled(false);
  uint64_t r[3] = {};
  EXPECT_EQ(tzbsp_mem_protect_random_smc(1, nullptr), 10);
  EXPECT_EQ(tzbsp_mem_protect_token(), 0u);
  EXPECT_EQ(tzbsp_mem_protect_random_smc(0, r), 19);  // nothing open
  EXPECT_EQ(tzbsp_mem_protect_random_smc(1, r), 0);
  const uint32_t token = tzbsp_mem_protect_token();
  EXPECT_NE(token, 0u);
  EXPECT_EQ(r[0], 0u);
  EXPECT_EQ(r[1], 0u);  // the token never goes back
  EXPECT_EQ(tzbsp_mem_protect_random_smc(1, r), 19);
  EXPECT_EQ(tzbsp_mem_protect_random_smc(0, r), 18);  // the app has not permitted it
  EXPECT_EQ(tzbsp_mem_protect_token(), token);
  EXPECT_EQ(tzbsp_mem_protect_random_smc(5, r), 0);
  tzbsp_mem_protect_permit_close(true);
  EXPECT_EQ(tzbsp_mem_protect_random_smc(0, r), 0);
  EXPECT_EQ(tzbsp_mem_protect_token(), 0u);
  EXPECT_EQ(tzbsp_mem_protect_version_smc(kNs, 16, kNs, 16, 0, r), 19);
  EXPECT_EQ(r[0], 19u);
}

TEST_F(MemProtectSmcTest, AssignmentFailuresGiveTheBuffersBack) {
  const uint64_t ranges = kNs + 0x1000, src = kNs + 0x2000, dst = kNs + 0x3000;
  struct {
    const char* what;
    uint64_t ranges, src, dst;
    uint8_t ranges_owner;
    int want;
  } cases[] = {
      {"range list held by VM 3", ranges, src, dst, 0x23, 12},
      {"range list not on a page boundary", ranges + 0x10, src, dst, 0x24, 51},
      {"twice more: a refused lock keeps no slot", ranges + 0x10, src, dst, 0x24, 51},
      {"and once more", ranges + 0x10, src, dst, 0x24, 51},
  };
  for (const auto& c : cases) {
    Owner(ranges, c.ranges_owner);
    const size_t before = soc::LogText().size();
    uint64_t r[3] = {9, 9, 9};
    EXPECT_EQ(tzbsp_assign_mem_smc(c.ranges, 16, c.src, 4, c.dst, 24, 0, r), 0) << c.what;
    EXPECT_EQ(r[0], static_cast<uint64_t>(c.want)) << c.what;
    char line[32];
    snprintf(line, sizeof(line), "tz_assign failed %x", c.want);
    EXPECT_NE(soc::LogText().find(line, before), std::string::npos) << c.what << soc::LogText();
    for (uint32_t i = 1; i < TZBSP_AC_LOCK_SLOTS; ++i) {
      EXPECT_EQ(g_tzbsp_ac_lock_slots[i].state, 0) << c.what << " slot " << i;
    }
    EXPECT_TRUE(tzbsp_is_vm4_range(src, 0x2000)) << c.what;
  }
}

// The request's lists are checked in one order, each length counted in whole
// entries: sources, destinations, then ranges.
TEST_F(MemProtectSmcTest, AssignmentListCodes) {
  const uint64_t r = kNs + 0x1000, s = kNs + 0x2000, d = kNs + 0x3000;
  struct {
    const char* what;
    uint64_t ranges, ranges_len, src, src_len, dst, dst_len;
    int want;
  } cases[] = {
      {"everything missing", 0, 0, 0, 0, 0, 0, 45},
      {"no source entry", 0, 0, s, 0, d, 24, 45},
      {"a source list of 2 bytes", r, 16, s, 2, d, 24, 45},
      {"no source list", r, 16, 0, 4, d, 24, 46},
      {"no destination entry", 0, 0, s, 4, d, 0, 47},
      {"a destination list of 23 bytes", r, 16, s, 4, d, 23, 47},
      {"no destination list", r, 16, s, 4, 0, 24, 48},
      {"no range list", 0, 16, s, 4, d, 24, 54},
      {"no range entry", r, 0, s, 4, d, 24, 55},
      {"a range list of 8 bytes", r, 8, s, 4, d, 24, 55},
      {"whole entries", r, 31, s, 7, d, 47, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        tzbsp_ac_check_assign_args(c.ranges, c.ranges_len, c.src, c.src_len, c.dst, c.dst_len),
        c.want)
        << c.what;
    if (c.want == 0) continue;
    uint64_t res[3] = {9, 9, 9};
    EXPECT_EQ(
        tzbsp_assign_mem_smc(c.ranges, c.ranges_len, c.src, c.src_len, c.dst, c.dst_len, 0, res), 0)
        << c.what;
    EXPECT_EQ(res[0], static_cast<uint64_t>(c.want)) << c.what;
    const void* rp = c.ranges != 0 ? ns_ + (c.ranges - kNs) : nullptr;
    const void* sp = c.src != 0 ? ns_ + (c.src - kNs) : nullptr;
    const void* dp = c.dst != 0 ? ns_ + (c.dst - kNs) : nullptr;
    EXPECT_EQ(tzbsp_ac_assign_ranges(
                  static_cast<const tzbsp_ac_mem_range*>(rp), static_cast<uint32_t>(c.ranges_len),
                  static_cast<const uint32_t*>(sp), static_cast<uint32_t>(c.src_len),
                  static_cast<const tzbsp_ac_dst_vm*>(dp), static_cast<uint32_t>(c.dst_len)),
              c.want)
        << c.what;
  }
}

// The same codes from the normal world: the dispatcher passes buffers of any
// non-zero length on to the handler, whose code is result word 0. Of 25
// destination entries the first 24 are handled and the last is not read.
TEST_F(MemProtectSmcTest, AssignmentThroughTheDispatcher) {
  const uint64_t ranges = kNs + 0x1000, src = kNs + 0x2000, dst = kNs + 0x3000;
  const uint64_t extra = kNs + 0x4000, page = kNs + 0x8000;
  const tzbsp_ac_mem_range range = {page, 0x1000};
  const uint32_t from = 4;
  std::memcpy(ns_ + (ranges - kNs), &range, sizeof(range));
  std::memcpy(ns_ + (src - kNs), &from, sizeof(from));
  tzbsp_ac_dst_vm to[25] = {};
  for (auto& e : to) e = {3, 6, {}};
  to[1] = {14, 4, {}};
  to[24] = {2, 0, {}};  // read, it would fail the request with 58
  std::memcpy(ns_ + (dst - kNs), to, sizeof(to));
  struct {
    const char* what;
    uint64_t ranges_len, src_len, dst_len;
    int64_t want;
  } cases[] = {
      {"a range list of 8 bytes", 8, 4, 24, 55},
      {"a source list of 2 bytes", 16, 2, 24, 45},
      {"a destination list of 23 bytes", 16, 4, 23, 47},
      {"25 destination entries", 16, 4, sizeof(to), 0},
  };
  for (const auto& c : cases) {
    const uint32_t words[4] = {static_cast<uint32_t>(c.src_len), static_cast<uint32_t>(dst),
                               static_cast<uint32_t>(c.dst_len), 0};
    std::memcpy(ns_ + (extra - kNs), words, sizeof(words));
    const std::vector<int64_t> out =
        Dispatch({0x02000c16, 0x1117, ranges, c.ranges_len, src, extra});
    EXPECT_EQ(out[0], 0) << c.what;
    EXPECT_EQ(out[1], c.want) << c.what;
  }
  uint32_t perm = 0;
  EXPECT_EQ(tzbsp_ac_get_vm_perm(page, 0x1000, 14, &perm), 0);
  EXPECT_EQ(perm, 4u) << "the page is shared with VM 14 for reading";
  EXPECT_EQ(tzbsp_ac_get_vm_perm(page, 0x1000, 3, &perm), 0);
  EXPECT_EQ(perm, 6u);
  EXPECT_EQ(tzbsp_ac_get_vm_perm(page, 0x1000, 2, &perm), 0);
  EXPECT_EQ(perm, 0u) << "the 25th entry was not read";
}

// A range with any page that a secure VM may write is refused with 30, also
// when its other pages are the normal world's; a page a secure VM may only
// read is left to the assignment's own checks.
TEST_F(MemProtectSmcTest, AssignmentRefusesRangesWithSecurePages) {
  const uint64_t ranges = kNs + 0x1000, src = kNs + 0x2000, dst = kNs + 0x3000;
  const uint64_t page = kNs + 0x8000;
  const uint32_t from = 4;
  const tzbsp_ac_dst_vm to = {3, 6, {}};
  std::memcpy(ns_ + (src - kNs), &from, sizeof(from));
  std::memcpy(ns_ + (dst - kNs), &to, sizeof(to));
  struct {
    const char* what;
    uint64_t length;
    uint8_t second_owner;
    int want;
  } cases[] = {
      {"the whole range VM 1's, writable", 0x1000, 0x21, 30},
      {"a page VM 1 may write beside VM 4's", 0x2000, 0x21, 30},
      {"a page VM 20 may write beside VM 4's", 0x2000, 0x34, 30},
      {"a page VM 1 may only read", 0x2000, 0x01, TZBSP_AC_ERR_NOT_HOLDER},
  };
  for (const auto& c : cases) {
    Owner(page, c.length == 0x1000 ? c.second_owner : 0x24);
    Owner(page + 0x1000, c.second_owner);
    const tzbsp_ac_mem_range range = {page, c.length};
    std::memcpy(ns_ + (ranges - kNs), &range, sizeof(range));
    uint64_t r[3] = {9, 9, 9};
    EXPECT_EQ(tzbsp_assign_mem_smc(ranges, 16, src, 4, dst, 24, 0, r), 0) << c.what;
    EXPECT_EQ(r[0], static_cast<uint64_t>(c.want)) << c.what;
    EXPECT_EQ(g_tzbsp_ac_table.owners[(page - g_tzbsp_ac_table.ddr_base) / 0x1000],
              c.length == 0x1000 ? c.second_owner : 0x24)
        << c.what;
  }
}

TEST_F(MemProtectSmcTest, RangeProtection) {
  struct {
    const char* what;
    uint64_t start, end, vm, flags, options;
    int want;
  } cases[] = {
      {"empty range", 0x4100000, 0x4100000, 2, 2, 1, -16},
      {"VM 5 is not of class 1", 0x4100000, 0x4200000, 5, 2, 1, -16},
      {"VM 24", 0x4100000, 0x4200000, 24, 2, 1, -16},
      {"option bit 0 missing", 0x4100000, 0x4200000, 2, 2, 0, -4},
      {"VM 2 on the PMIC arbiter's range", 0x4100000, 0x4200000, 2, 2, 1, 0},
      {"no unit covers it", 0x90000000, 0x90001000, 15, 2, 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tzbsp_mem_protect_range_smc(c.start, c.end, c.vm, c.flags, c.options, nullptr),
              c.want)
        << c.what;
  }
  EXPECT_FALSE(tzbsp_xpu_unit_configured(55)) << "nothing was programmed";
}

TEST_F(MemProtectSmcTest, UnitSwitch) {
  g_tzbsp_ac_mode_word = 0;
  const uint32_t dcc_control = 0x4b0000;
  // Switching on needs no permission; off only the listed unit, with debug.
  EXPECT_EQ(tzbsp_xpu_config_smc(0x642000, 1, nullptr), 0);
  EXPECT_EQ(hwio_read32(0x642000) & 1, 1u);
  EXPECT_EQ(hwio_read32(0x642080) & 1, 1u);
  EXPECT_EQ(tzbsp_xpu_config_smc(0x642000, 0, nullptr), -16);
  AllowDebug(true);
  EXPECT_EQ(tzbsp_xpu_config_smc(0x642000, 0, nullptr), -16);
  EXPECT_EQ(tzbsp_xpu_config_smc(0x123000, 1, nullptr), -16);  // not a unit
  EXPECT_EQ(tzbsp_xpu_config_smc(dcc_control, 1, nullptr), 0);
  EXPECT_EQ(Dispatch({0x02000c23, 0x2, dcc_control, 0})[0], 0);
  EXPECT_EQ(hwio_read32(dcc_control) & 1, 0u);
  EXPECT_EQ(hwio_read32(dcc_control + 0x80) & 1, 0u);
  g_tzbsp_ac_mode_word = 2;  // units left alone: nothing happens
  EXPECT_EQ(tzbsp_xpu_config_smc(dcc_control, 1, nullptr), 0);
  EXPECT_EQ(hwio_read32(dcc_control) & 1, 0u);
  g_tzbsp_ac_mode_word = 0;
}

}  // namespace
