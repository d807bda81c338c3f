#include "secure/monitor/mon_lib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/soc/soc.h"

namespace {

class MonLib : public ::testing::Test {
 protected:
  void SetUp() override { soc::Reset(); }
};

TEST_F(MonLib, BoundedCopy) {
  uint8_t src[16], dst[16];
  for (int i = 0; i < 16; ++i) src[i] = static_cast<uint8_t>(i + 1);
  std::memset(dst, 0, sizeof(dst));
  EXPECT_EQ(tzbsp_memcpy_bounded(dst, 0, src, 16), 0u);
  EXPECT_EQ(dst[0], 0);
  EXPECT_EQ(tzbsp_memcpy_bounded(dst, 5, src, 16), 5u);
  EXPECT_EQ(dst[4], 5);
  EXPECT_EQ(dst[5], 0);
  EXPECT_EQ(tzbsp_memcpy_bounded(dst, 16, src + 1, 3), 3u);
}

TEST_F(MonLib, MoveAndFill) {
  uint8_t buf[16];
  for (int i = 0; i < 16; ++i) buf[i] = static_cast<uint8_t>(i);
  tzbsp_memmove(buf + 2, buf, 10);  // destination above an overlapping source
  EXPECT_EQ(buf[2], 0);
  EXPECT_EQ(buf[11], 9);
  tzbsp_memmove(buf, buf + 2, 10);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[9], 9);
  tzbsp_mon_memset(buf + 1, 0xab, 13);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], 0xab);
  EXPECT_EQ(buf[13], 0xab);
  EXPECT_EQ(buf[14], 14);
}

// The cache-zeroing routine clears whole 128-byte steps, two 64-byte
// blocks each, and leaves the interrupt mask as it found it.
TEST_F(MonLib, CacheZeroingClearsItsBlocksOnly) {
  alignas(128) uint8_t buf[512];
  std::memset(buf, 0xee, sizeof(buf));
  soc::Reg(SYSREG_DAIF) = 0x200;
  const size_t start = soc::OpLog(0).size();
  tzbsp_zero_dczva(buf + 128, 256);
  for (size_t i = 0; i < sizeof(buf); ++i) {
    ASSERT_EQ(buf[i], i >= 128 && i < 384 ? 0 : 0xee) << i;
  }
  std::vector<uint64_t> blocks;
  for (size_t i = start; i < soc::OpLog(0).size(); ++i) {
    if (soc::OpLog(0)[i].op == SYSOP_DC_ZVA) blocks.push_back(soc::OpLog(0)[i].arg);
  }
  const uint64_t base = reinterpret_cast<uint64_t>(buf);
  EXPECT_EQ(blocks, (std::vector<uint64_t>{base + 128, base + 192, base + 256, base + 320}));
  EXPECT_EQ(soc::Reg(SYSREG_DAIF), 0x200u);
}

TEST_F(MonLib, SpinLockOwnerIsCpuPlusOne) {
  tzbsp_spin_lock_t lock = {};
  soc::RunOnCpu(3, [&] {
    tzbsp_spin_lock(&lock);
    EXPECT_EQ(lock.owner, 4u);
    EXPECT_TRUE(tzbsp_spin_lock_held(&lock));
  });
  EXPECT_FALSE(tzbsp_spin_lock_held(&lock)) << "CPU 0 does not hold CPU 3's lock";
  tzbsp_spin_unlock(&lock);
  EXPECT_EQ(lock.owner, 0u);
  EXPECT_EQ(tzbsp_spin_init(&lock), 1);
  EXPECT_EQ(tzbsp_clear_block128(nullptr), -16);
}

TEST_F(MonLib, BakeryLock) {
  tzbsp_bakery_lock_t lock;
  EXPECT_EQ(tzbsp_lock_init(2, &lock), 0);
  EXPECT_EQ(lock.owner, 0xffffffffu);
  EXPECT_EQ(tzbsp_lock_init(3, &lock), -4);
  EXPECT_EQ(tzbsp_bakery_lock(nullptr), -16);
  EXPECT_EQ(tzbsp_bakery_unlock(&lock), -2);
  EXPECT_EQ(tzbsp_bakery_lock(&lock), 0);
  EXPECT_TRUE(tzbsp_bakery_held(&lock));
  EXPECT_EQ(tzbsp_bakery_lock(&lock), -13);
  soc::RunOnCpu(1, [&] { EXPECT_EQ(tzbsp_bakery_unlock(&lock), -2); });
  EXPECT_EQ(tzbsp_bakery_unlock(&lock), 0);
}

TEST_F(MonLib, BakeryLockSerialisesCpus) {
  tzbsp_bakery_lock_t lock;
  tzbsp_lock_init(2, &lock);
  int counter = 0;
  std::vector<std::thread> cpus;
  for (uint32_t cpu = 0; cpu < 4; ++cpu) {
    cpus.emplace_back([&, cpu] {
      soc::SetCurrentCpu(cpu);
      for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(tzbsp_bakery_lock(&lock), 0);
        int v = counter;
        std::this_thread::yield();
        counter = v + 1;
        ASSERT_EQ(tzbsp_bakery_unlock(&lock), 0);
      }
    });
  }
  for (auto& t : cpus) t.join();
  EXPECT_EQ(counter, 8000);
}

// Passes by set and way stop at the level their reach names: with separate
// level-1 caches, unified levels 2 and 3, LoUIS 1 and LoC 3, one set and one
// way per level, each level shows as one operation on (level << 1).
TEST_F(MonLib, SetAndWayPassesReachTheirLevels) {
  soc::Reg(SYSREG_CLIDR_EL1) = (3u << 24) | (1u << 21) | (4u << 6) | (4u << 3) | 3u;
  soc::Reg(SYSREG_CCSIDR_EL1) = 0;
  struct {
    void (*pass)(tzbsp_cache_reach);
    tzbsp_cache_reach reach;
    tzbsp_sysop op;
    std::vector<uint64_t> levels;
  } cases[] = {
      {tzbsp_dcache_clean_sw, TZBSP_TO_LOUIS_1, SYSOP_DC_CSW, {0, 2}},
      {tzbsp_dcache_clean_sw, TZBSP_TO_LOC, SYSOP_DC_CSW, {0, 2, 4}},
      {tzbsp_dcache_flush_sw, TZBSP_TO_LOUIS, SYSOP_DC_CISW, {0}},
      {tzbsp_dcache_inval_sw, TZBSP_TO_LOC, SYSOP_DC_ISW, {0, 2, 4}},
  };
  for (const auto& c : cases) {
    std::vector<soc::SysOp>& ops = soc::OpLog(soc::CurrentCpu());
    ops.clear();
    soc::Reg(SYSREG_CSSELR_EL1) = 5;
    c.pass(c.reach);
    std::vector<uint64_t> seen;
    for (const soc::SysOp& o : ops) {
      if (o.op == SYSOP_DC_CSW || o.op == SYSOP_DC_CISW || o.op == SYSOP_DC_ISW) {
        EXPECT_EQ(o.op, c.op);
        seen.push_back(o.arg);
      }
    }
    EXPECT_EQ(seen, c.levels) << c.reach;
    EXPECT_EQ(soc::Reg(SYSREG_CSSELR_EL1), 0u);
  }
}

TEST_F(MonLib, CpuNumberAndInterruptMasks) {
  soc::RunOnCpu(3, [] {
    EXPECT_EQ(tzbsp_cur_cpu_num(), 3u);
    EXPECT_EQ(tzbsp_cur_cluster_num(), 1u);
  });
  soc::Reg(SYSREG_DAIF) = 0x200;  // D set, A/I/F clear
  EXPECT_EQ(tzbsp_int_save_disable(), 0u);
  EXPECT_EQ(soc::Reg(SYSREG_DAIF), 0x3c0u);
  tzbsp_int_restore(0x80);
  EXPECT_EQ(soc::Reg(SYSREG_DAIF), 0x280u) << "D is left as it was";
  tzbsp_int_enable(TZBSP_DAIF_IRQ);
  EXPECT_EQ(soc::Reg(SYSREG_DAIF), 0x200u);
}

}  // namespace
