#include "secure/access/ac_lock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "secure/access/ac_range.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_test_fixture.h"

namespace {

constexpr uint64_t kBuf = 0x90000000;
constexpr uint64_t kPage = 0x1000;

uint32_t Perm(uint64_t start, uint64_t length, uint32_t vm) {
  uint32_t perm = 99;
  EXPECT_EQ(tzbsp_ac_get_vm_perm(start, length, vm, &perm), 0);
  return perm;
}

tzbsp_xpu_partition Part(uint32_t unit, uint32_t index) {
  tzbsp_xpu_partition p = {};
  EXPECT_EQ(tzbsp_xpu_read_partition(unit, index, &p), 0);
  return p;
}

class AcLockTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_heap_deinit();
    mem_ = static_cast<uint8_t*>(soc::MapArena(kBuf, 0x100000));
    // DDR channel 0 below 3 GiB, channel 1 above; the last 1 MiB of channel 0
    // is interleaved over both.
    g_tzbsp_ddr_ranges[0][0] = {0x80000000, 0x3ff00000, 0, {}};
    g_tzbsp_ddr_ranges[0][1] = {0xbff00000, 0x100000, 1, {}};
    g_tzbsp_ddr_ranges[1][0] = {0xc0000000, 0x40000000, 0, {}};
  }
  uint8_t* mem_ = nullptr;
};

// The start-up's lock of the page-ownership record holds slot 0 (and DDR
// partition 6) for good; the other five serve the kernel's buffers.
TEST_F(AcLockTest, SixSlotsThenNoSlot) {
  EXPECT_EQ(g_tzbsp_ac_lock_slots[0].state, TZBSP_AC_SLOT_LOCKED);
  EXPECT_EQ(g_tzbsp_ac_lock_slots[0].type, 6u);
  for (uint32_t i = 1; i < 6; ++i) {
    uint64_t start = kBuf + i * 0x10000;
    ASSERT_EQ(tzbsp_ac_lock_range(start, start + 0x2000, TZBSP_AC_CLIENT_APP_BUFFERS), 0) << i;
    const tzbsp_ac_lock_slot& s = g_tzbsp_ac_lock_slots[i];
    EXPECT_EQ(s.state, TZBSP_AC_SLOT_LOCKED);
    EXPECT_EQ(s.partition, i + 6);
    EXPECT_EQ(s.partition_again, i + 6);
    EXPECT_EQ(s.type, 2u);
    EXPECT_EQ(s.start, start);
    EXPECT_EQ(s.end, start + 0x2000);
    tzbsp_xpu_partition p = Part(TZBSP_XPU_DDR0, i + 6);
    EXPECT_EQ(p.start, start);
    EXPECT_EQ(p.end, start + 0x2000);
    EXPECT_EQ(p.options & TZBSP_XPU_PART_ENABLED, 1u);
    EXPECT_EQ(p.perm[0], 0x55555555u);  // every VM reads, none writes
  }
  EXPECT_EQ(tzbsp_ac_lock_range(kBuf + 0x80000, kBuf + 0x81000, 2), TZBSP_AC_NO_SLOT);
  EXPECT_TRUE(tzbsp_is_ns_range(kBuf + 0x80000, 0x1000));  // nothing changed hands
  EXPECT_FALSE(tzbsp_is_ns_range(kBuf + 0x10000, 0x1000));
  // Releasing one slot makes room again.
  EXPECT_EQ(tzbsp_ac_unlock_range(kBuf + 0x30000, kBuf + 0x32000, 2, 0), 0);
  EXPECT_EQ(g_tzbsp_ac_lock_slots[3].state, TZBSP_AC_SLOT_FREE);
  EXPECT_EQ(Part(TZBSP_XPU_DDR0, 9).start, ~uint64_t{0});
  EXPECT_EQ(tzbsp_ac_lock_range(kBuf + 0x80000, kBuf + 0x81000, 2), 0);
  EXPECT_EQ(g_tzbsp_ac_lock_slots[3].start, kBuf + 0x80000);
}

TEST_F(AcLockTest, ClientTypes) {
  struct {
    uint32_t type;
    int lock;
    uint32_t vm1, vm3;  // permissions while locked
    bool cleared;       // memory zeroed at unlock
    uint32_t back_to;   // VM holding the range after unlock
  } cases[] = {
      {0, -1, 0, 6, false, 3}, {1, 0, 6, 4, true, 3}, {2, 0, 6, 4, false, 3},
      {3, 0, 6, 0, true, 3},   {4, 0, 6, 0, true, 3}, {5, 0, 6, 4, false, 3},
      {6, 0, 6, 0, true, 3},   {7, 0, 6, 0, true, 4}, {8, -1, 0, 6, false, 3},
  };
  for (const auto& c : cases) {
    SetUp();
    std::memset(mem_, 0xab, 0x2000);
    EXPECT_EQ(tzbsp_ac_lock_range(kBuf, kBuf + 0x2000, c.type), c.lock) << c.type;
    EXPECT_EQ(Perm(kBuf, 0x2000, 1), c.vm1) << c.type;
    EXPECT_EQ(Perm(kBuf, 0x2000, 3), c.vm3) << c.type;
    if (c.lock != 0) {
      EXPECT_EQ(g_tzbsp_ac_lock_slots[1].state, TZBSP_AC_SLOT_FREE);
      continue;
    }
    EXPECT_EQ(tzbsp_ac_unlock_range(kBuf, kBuf + 0x2000, c.type, 0), 0) << c.type;
    EXPECT_EQ(mem_[0x1fff], c.cleared ? 0 : 0xab) << c.type;
    EXPECT_EQ(Perm(kBuf, 0x2000, c.back_to), 6u) << c.type;
    EXPECT_EQ(g_tzbsp_ac_lock_slots[1].state, TZBSP_AC_SLOT_FREE);
  }
}

// Flag bit 0 keeps an unlocked buffer's contents only where crash dumps are
// allowed (the host chip: secure boot off); with secure boot enforced the
// buffer is cleared all the same.
TEST_F(AcLockTest, ClearSkipNeedsFlagBit0AndCrashDumps) {
  const struct {
    bool secboot;
    uint32_t flag;
    bool kept;
  } kCases[] = {{false, 1, true}, {false, 0, false}, {true, 1, false}};
  for (const auto& c : kCases) {
    SetUp();
    if (c.secboot) tzbsp_test_enforce_secboot();
    std::memset(mem_, 0xab, 0x1000);
    ASSERT_EQ(tzbsp_ac_lock_range(kBuf, kBuf + 0x1000, 1), 0);
    EXPECT_EQ(tzbsp_ac_unlock_range(kBuf, kBuf + 0x1000, 1, c.flag), 0);
    EXPECT_EQ(mem_[0], c.kept ? 0xab : 0) << c.secboot << " " << c.flag;
  }
}

TEST_F(AcLockTest, RefusedLocksAndUnlocks) {
  EXPECT_EQ(
      tzbsp_ac_lock_range(tzbsp_layout::kSecureDdrBase, tzbsp_layout::kSecureDdrBase + kPage, 1),
      -1);
  EXPECT_EQ(tzbsp_ac_unlock_range(kBuf, kBuf + kPage, 1, 0), -1);  // VM 1 holds nothing
  ASSERT_EQ(tzbsp_ac_lock_range(kBuf, kBuf + 0x2000, 3), 0);
  EXPECT_EQ(tzbsp_ac_unlock_range(kBuf, kBuf + 0x1000, 3, 0), TZBSP_AC_NO_SLOT);
  EXPECT_EQ(tzbsp_ac_lock_range(kBuf, kBuf + 0x2000, 3), -1);  // no longer normal-world memory
}

// A normal-world buffer that VM 20 or VM 14 holds alone passes the same
// check as VM 3's and is locked from its holder; it goes back to VM 3.
TEST_F(AcLockTest, BuffersOfTheOtherNormalWorldVmsLock) {
  for (uint32_t vm : {20u, 14u}) {
    SetUp();
    const tzbsp_ac_mem_range r = {kBuf, 0x2000};
    const uint32_t src[] = {3};
    const tzbsp_ac_dst_vm dst[] = {{vm, 6, {}}};
    ASSERT_EQ(tzbsp_ac_assign_ranges(&r, sizeof(r), src, sizeof(src), dst, sizeof(dst)), 0);
    ASSERT_TRUE(tzbsp_is_ns_range(kBuf, 0x2000)) << vm;
    EXPECT_EQ(tzbsp_ac_lock_range(kBuf, kBuf + 0x2000, 2), 0) << vm;
    EXPECT_EQ(Perm(kBuf, 0x2000, 1), 6u) << vm;
    EXPECT_EQ(Perm(kBuf, 0x2000, 3), 4u) << vm;
    EXPECT_EQ(Perm(kBuf, 0x2000, vm), 0u) << vm;
    EXPECT_EQ(tzbsp_ac_unlock_range(kBuf, kBuf + 0x2000, 2, 0), 0) << vm;
    EXPECT_EQ(Perm(kBuf, 0x2000, 3), 6u) << vm;
  }
}

TEST_F(AcLockTest, ProtectRangeRoundsOutward) {
  EXPECT_EQ(tzbsp_protect_range(kBuf, 0, 1, 1, 0), -18);
  EXPECT_EQ(tzbsp_protect_range(~uint64_t{0} - 0x800, 0x100, 1, 1, 0), -16);
  EXPECT_EQ(tzbsp_protect_range(kBuf + 0x800, 0x1000, 6, 1, 0), 0);
  EXPECT_EQ(g_tzbsp_ac_lock_slots[1].start, kBuf);
  EXPECT_EQ(g_tzbsp_ac_lock_slots[1].end, kBuf + 0x2000);
  EXPECT_EQ(tzbsp_protect_range(kBuf + 0x800, 0x1000, 6, 0x100, 0), 0);  // low byte 0: unlock
  EXPECT_EQ(g_tzbsp_ac_lock_slots[1].state, TZBSP_AC_SLOT_FREE);
}

TEST_F(AcLockTest, ChannelsPickTheUnits) {
  struct {
    uint64_t start;
    bool unit3, unit4;
  } cases[] = {{kBuf, true, false}, {0xc0000000, false, true}, {0xbff00000, true, true}};
  for (const auto& c : cases) {
    SetUp();
    soc::MapArena(c.start, 0x1000);
    ASSERT_EQ(tzbsp_ac_lock_range(c.start, c.start + kPage, 3), 0);
    EXPECT_EQ(Part(TZBSP_XPU_DDR0, 7).start == c.start, c.unit3) << std::hex << c.start;
    EXPECT_EQ(Part(TZBSP_XPU_DDR1, 7).start == c.start, c.unit4) << std::hex << c.start;
    ASSERT_EQ(tzbsp_ac_unlock_range(c.start, c.start + kPage, 3, 0), 0);
    // The partition is switched off on every unit that held it.
    if (c.unit3) {
      EXPECT_EQ(Part(TZBSP_XPU_DDR0, 7).options & TZBSP_XPU_PART_ENABLED, 0u);
    }
    if (c.unit4) {
      EXPECT_EQ(Part(TZBSP_XPU_DDR1, 7).options & TZBSP_XPU_PART_ENABLED, 0u);
    }
  }
}

TEST_F(AcLockTest, ModeWordLeavesTheUnitsAlone) {
  g_tzbsp_ac_mode_word = 1;
  ASSERT_EQ(tzbsp_ac_lock_range(kBuf, kBuf + kPage, 3), 0);
  EXPECT_NE(Part(TZBSP_XPU_DDR0, 7).start, kBuf);  // the unit was not programmed
  EXPECT_EQ(tzbsp_ac_unlock_range(kBuf, kBuf + kPage, 3, 0), 0);
}

TEST_F(AcLockTest, RefusingUnitKeepsTheSlotReserved) {
  // The group control word of the slot's partition drops what is written.
  xpu2_device_stick(access_units_xpu(&soc::AccessUnits(), TZBSP_XPU_DDR0),
                    kXpu2GroupBase + kXpu2GroupStride * 7 + kXpu2GroupControl, 3);
  EXPECT_EQ(tzbsp_ac_lock_range(kBuf, kBuf + kPage, 3), 60);
  EXPECT_EQ(g_tzbsp_ac_lock_slots[1].state, TZBSP_AC_SLOT_LOCKED);
}

TEST_F(AcLockTest, RangeOnNoChannelHalts) {
  std::memset(g_tzbsp_ddr_ranges, 0, sizeof(g_tzbsp_ddr_ranges));
  EXPECT_EXIT(tzbsp_ac_lock_range(kBuf, kBuf + kPage, 3),
              ::testing::ExitedWithCode(soc::kHaltExitStatus),
              "EBI_CH_NONE: \\[90000000, 90001000\\)");
}

TEST_F(AcLockTest, OverlapClasses) {
  struct {
    uint64_t a, b;
    uint32_t cls;
  } cases[] = {{10, 20, 0}, {20, 30, 2}, {0, 10, 2},  {25, 30, 1}, {12, 18, 3}, {10, 15, 4},
               {15, 20, 4}, {5, 25, 5},  {10, 25, 6}, {5, 20, 6},  {5, 15, 7},  {15, 25, 7}};
  for (const auto& c : cases) {
    EXPECT_EQ(tzbsp_vm_part_overlap(c.a, c.b, 10, 20), c.cls) << c.a << "-" << c.b;
  }
}

class VmPartTest : public AcLockTest {
 protected:
  void SetUp() override {
    AcLockTest::SetUp();
    g_tzbsp_ddr_regions = {{{0x80000000, 0x40000000}}, 1};
    ASSERT_EQ(tzbsp_vm_part_init(30), 0);
    set_ = tzbsp_vm_part_get(30);
  }
  void TearDown() override { g_tzbsp_ddr_regions = {}; }

  // The occupied slots as "start-end" in slot order.
  std::string Slots() const {
    std::string out;
    char text[48];
    for (uint32_t k = 0; k < set_->slot_count; ++k) {
      const tzbsp_vm_part_slot& s = set_->slots[k];
      if (s.start == ~uint64_t{0}) continue;
      std::snprintf(text, sizeof(text), "%u:%llx-%llx ", k, (unsigned long long)(s.start - kBuf),
                    (unsigned long long)(s.end - kBuf));
      out += text;
    }
    return out;
  }
  tzbsp_vm_part_set* set_ = nullptr;
};

TEST_F(VmPartTest, InitUsesTheTopPartitions) {
  EXPECT_TRUE(set_->ready);
  EXPECT_EQ(set_->slot_count, 7u);
  for (uint32_t u = 0; u < 4; ++u) {
    EXPECT_EQ(set_->first[u], 16u - 7u);
    tzbsp_xpu_partition kernel = Part(127 + u, 8);
    EXPECT_EQ(kernel.start, 0x80000000u);
    EXPECT_EQ(kernel.end, 0xc0000000u);
  }
  EXPECT_EQ(tzbsp_vm_part_update(30, kBuf, kBuf, false), -16);
  EXPECT_EQ(tzbsp_vm_part_update(31, kBuf, kBuf + 1, false), 0);  // no such set
}

TEST_F(VmPartTest, MergeAndSplit) {
  ASSERT_EQ(tzbsp_vm_part_update(30, kBuf, kBuf + 0x2000, false), 0);
  EXPECT_EQ(Slots(), "6:0-2000 ");
  ASSERT_EQ(tzbsp_vm_part_update(30, kBuf + 0x2000, kBuf + 0x3000, false), 0);
  EXPECT_EQ(Slots(), "5:0-3000 ");
  for (uint32_t u = 0; u < 4; ++u) {
    tzbsp_xpu_partition p = Part(127 + u, 9 + 5);
    EXPECT_EQ(p.start, kBuf);
    EXPECT_EQ(p.end, kBuf + 0x3000);
    EXPECT_EQ(p.options, TZBSP_XPU_PART_ENABLED | TZBSP_XPU_PART_OPTION_10);
    EXPECT_EQ(Part(127 + u, 9 + 6).start, 0u);  // the merged slot went back to the template
  }
  ASSERT_EQ(tzbsp_vm_part_update(30, kBuf + 0x1000, kBuf + 0x2000, true), 0);
  // The left part takes the highest free slot, the right part the next one.
  EXPECT_EQ(Slots(), "4:2000-3000 6:0-1000 ");
  ASSERT_EQ(tzbsp_vm_part_update(30, kBuf, kBuf + 0x1000, true), 0);
  EXPECT_EQ(Slots(), "4:2000-3000 ");
  ASSERT_EQ(tzbsp_vm_part_update(30, kBuf + 0x2000, kBuf + 0x2800, true), 0);
  EXPECT_EQ(Slots(), "6:2800-3000 ");
  EXPECT_NE(soc::LogText().find("(1000002)"), std::string::npos);
}

TEST_F(VmPartTest, AssignmentKeepsVm15sSet) {
  tzbsp_ac_mem_range r = {kBuf + 0x4000, 0x2000};
  const uint32_t src3[] = {3};
  tzbsp_ac_dst_vm to15 = {15, 6};
  ASSERT_EQ(tzbsp_ac_assign_ranges(&r, sizeof(r), src3, sizeof(src3), &to15, sizeof(to15)), 0);
  EXPECT_EQ(Slots(), "6:4000-6000 ");
  const uint32_t src15[] = {15};
  tzbsp_ac_dst_vm to3 = {3, 6};
  ASSERT_EQ(tzbsp_ac_assign_ranges(&r, sizeof(r), src15, sizeof(src15), &to3, sizeof(to3)), 0);
  EXPECT_EQ(Slots(), "");
}

TEST_F(VmPartTest, FullSetRefusesAnotherRange) {
  for (uint64_t i = 0; i < 7; ++i) {
    ASSERT_EQ(tzbsp_vm_part_update(30, kBuf + i * 0x2000, kBuf + i * 0x2000 + 0x1000, false), 0);
  }
  const std::string full = Slots();
  EXPECT_EQ(tzbsp_vm_part_update(30, kBuf + 0x20000, kBuf + 0x21000, false), -1);
  EXPECT_EQ(Slots(), full);
  // Removing the middle of a slot needs a free slot for its left part: the
  // refusal releases nothing, in the slots and on the units.
  EXPECT_EQ(tzbsp_vm_part_update(30, kBuf + 0x400, kBuf + 0x800, true), -1);
  EXPECT_EQ(Slots(), full);
  for (uint32_t u = 0; u < 4; ++u) {
    tzbsp_xpu_partition p = Part(127 + u, 9 + 6);
    EXPECT_EQ(p.start, kBuf);
    EXPECT_EQ(p.end, kBuf + 0x1000);
  }
}

}  // namespace
