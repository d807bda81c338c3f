#include "secure/access/ac_assign.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "secure/access/ac_lock.h"
#include "secure/access/ac_range.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/smem.h"

extern "C" tzbsp_interim_remap g_tzbsp_interim_last_remap;
extern "C" uint32_t g_tzbsp_interim_remap_calls;

namespace {

constexpr uint64_t kA = kTestDdrBase + 0x100000;  // a few pages of the test DDR
constexpr uint64_t kRecord = kTestDdrBase + kTestDdrSize - TZBSP_AC_RECORD_SIZE;

uint8_t Owner(uint64_t pa) {
  return g_tzbsp_ac_table.owners[(pa - g_tzbsp_ac_table.ddr_base) / TZBSP_AC_PAGE];
}

class AcAssignTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_heap_deinit();
    tzbsp_test_debug_policy_flag(3);  // log lines reach the ring
    g_tzbsp_ddr_regions = {{{kTestDdrBase, kTestDdrSize}}, 1};
    g_tzbsp_ddr_ranges[0][0] = {kTestDdrBase, kTestDdrSize, 0, {}};
    ASSERT_EQ(tzbsp_vm_part_init(29), 0);
    ASSERT_EQ(tzbsp_vm_part_init(30), 0);
    g_tzbsp_interim_remap_calls = 0;
    g_tzbsp_interim_last_remap = {};
  }
  void TearDown() override {
    // Shared records go back to the heap with the next set-up.
    g_tzbsp_ac_table.shared = nullptr;
    g_tzbsp_ddr_regions = {};
  }

  int Assign(uint64_t start, uint64_t length, std::vector<uint32_t> src,
             std::vector<tzbsp_ac_dst_vm> dst) {
    tzbsp_ac_mem_range r = {start, length};
    return tzbsp_ac_assign_ranges(&r, sizeof(r), src.data(), static_cast<uint32_t>(4 * src.size()),
                                  dst.data(), static_cast<uint32_t>(24 * dst.size()));
  }

  // Every owner byte's parity bit is current.
  bool ParityCurrent() {
    for (uint64_t i = 0; i < TZBSP_AC_TABLE_PAGES; ++i) {
      if (!tzbsp_ac_parity_ok(i)) return false;
    }
    return true;
  }

  // Slot count of a partition set that holds a range.
  uint32_t SetRanges(uint32_t set) {
    tzbsp_vm_part_set* s = tzbsp_vm_part_get(set);
    uint32_t n = 0;
    for (uint32_t k = 0; k < s->slot_count; ++k)
      n += s->slots[k].start != ~uint64_t{0} && !s->slots[k].fixed;
    return n;
  }
};

TEST_F(AcAssignTest, StartUpLaysTheRecordOutAtTheTopOfDdr) {
  EXPECT_EQ(g_tzbsp_ac_marker, TZBSP_AC_MARKER);
  EXPECT_EQ(g_tzbsp_ac_table.ddr_base, kTestDdrBase);
  EXPECT_EQ(g_tzbsp_ac_parity, phys_ptr(kRecord, 1));
  EXPECT_EQ(g_tzbsp_ac_table.owners, phys_ptr(kRecord + TZBSP_AC_PARITY_SIZE, 1));
  // The region's usable length lost the record, for the other processors.
  uint64_t usable;
  uint32_t item_size = 0;
  const auto* item = static_cast<const uint8_t*>(smem_get_item(TZBSP_SMEM_DDR_REGIONS, &item_size));
  ASSERT_EQ(item_size, 96u);
  std::memcpy(&usable, item + 24 + 64, 8);
  EXPECT_EQ(usable, kTestDdrSize - TZBSP_AC_RECORD_SIZE);
  // Every page VM 3's, the image loader's range VM 4's, the record VM 1's
  // under a lock.
  EXPECT_EQ(Owner(kA), 0x23);
  EXPECT_EQ(Owner(0x85800000), 0x24);
  EXPECT_EQ(Owner(0x85dff000), 0x24);
  EXPECT_EQ(Owner(0x85e00000), 0x23);
  EXPECT_EQ(Owner(kRecord), 0x21);
  EXPECT_EQ(g_tzbsp_ac_lock_slots[0].state, TZBSP_AC_SLOT_LOCKED);
  EXPECT_EQ(g_tzbsp_ac_lock_slots[0].start, kRecord);
  EXPECT_TRUE(ParityCurrent());
}

TEST_F(AcAssignTest, StartUpFailures) {
  struct {
    const char* what;
    uint32_t count;
    uint64_t start, size;
    uint32_t type;
    int result;
  } cases[] = {
      {"no item", 0, 0, 0, 0, TZBSP_AC_ERR_NO_SMEM},
      {"no entries", 0, kTestDdrBase, kTestDdrSize, 14, TZBSP_AC_ERR_NO_REGION},
      {"no DDR entry", 1, kTestDdrBase, kTestDdrSize, 13, TZBSP_AC_ERR_NO_REGION},
      {"too small", 1, kTestDdrBase, TZBSP_AC_RECORD_SIZE - 1, 14, TZBSP_AC_ERR_NO_REGION},
      {"below the floor", 1, 0x10000000, TZBSP_AC_RECORD_SIZE, 14, TZBSP_AC_ERR_NOT_DDR},
      {"across the floor", 1, 0x11f00000, TZBSP_AC_RECORD_SIZE, 14, TZBSP_AC_ERR_STRADDLE},
  };
  for (const auto& c : cases) {
    SetUp();
    uint8_t scratch[96];
    uint8_t* item = LayOutDdrRegions(scratch, c.start, c.size, false);
    std::memcpy(item + 16, &c.count, 4);
    std::memcpy(item + 24 + 36, &c.type, 4);
    if (c.result == TZBSP_AC_ERR_NO_SMEM) soc::RemoveSmemItem(TZBSP_SMEM_DDR_REGIONS);
    EXPECT_EQ(tzbsp_ac_ddr_init(), c.result) << c.what;
  }
}

TEST_F(AcAssignTest, AssignmentCases) {
  struct {
    const char* what;
    uint64_t start, length;
    std::vector<uint32_t> src;
    std::vector<tzbsp_ac_dst_vm> dst;
    int result;
    uint8_t owner;  // of the first page afterwards
  } cases[] = {
      {"one owner, writable", kA, 0x2000, {3}, {{14, 6}}, 0, 0x2e},
      {"one owner, read only", kA, 0x2000, {3}, {{3, 4}}, 0, 0x03},
      {"write only", kA, 0x1000, {3}, {{3, 2}}, 0, 0x23},
      {"VM 21 is stored as 1", kA, 0x1000, {3}, {{21, 6}}, 0, 0x21},
      {"shared", kA, 0x2000, {3}, {{3, 6}, {14, 4}}, 0, 0x40},
      {"not page aligned", kA, 0x1800, {3}, {{14, 6}}, TZBSP_AC_ERR_ALIGN, 0x23},
      {"unaligned start", kA + 0x800, 0x1000, {3}, {{14, 6}}, TZBSP_AC_ERR_ALIGN, 0x23},
      {"below the DDR base",
       kTestDdrBase - 0x1000,
       0x1000,
       {3},
       {{14, 6}},
       TZBSP_AC_ERR_NOT_DDR,
       0x23},
      {"wraps", kA, ~uint64_t{0} - 0xfff, {3}, {{14, 6}}, TZBSP_AC_ERR_OVERFLOW, 0x23},
      {"past the table",
       kTestDdrBase + 0x17ffff000ull,
       0x2000,
       {3},
       {{14, 6}},
       TZBSP_AC_ERR_INDEX,
       0x23},
      {"source does not hold it", kA, 0x1000, {4}, {{14, 6}}, TZBSP_AC_ERR_NOT_HOLDER, 0x23},
      {"one of the sources does not",
       kA,
       0x1000,
       {3, 14},
       {{14, 6}},
       TZBSP_AC_ERR_NOT_HOLDER,
       0x23},
      {"image loader range from VM 3",
       0x85800000,
       0x1000,
       {3},
       {{14, 6}},
       TZBSP_AC_ERR_NOT_HOLDER,
       0x24},
      {"VM 1 on both sides", kA, 0x1000, {3, 1}, {{1, 6}}, TZBSP_AC_ERR_NOT_HOLDER, 0x23},
      {"VM 15 beside VM 1", kA, 0x1000, {3}, {{1, 6}, {15, 6}}, TZBSP_AC_ERR_BOTH_SIDES, 0x23},
      {"no read or write beside VM 1", kA, 0x1000, {3}, {{1, 6}, {14, 1}}, TZBSP_AC_ERR_PERM, 0x23},
      {"destination beyond VM 31", kA, 0x1000, {3}, {{33, 6}}, TZBSP_AC_ERR_VM, 0x23},
      {"one of the destinations beyond VM 31",
       kA,
       0x1000,
       {3},
       {{3, 6}, {47, 6}},
       TZBSP_AC_ERR_VM,
       0x23},
      {"no sources", kA, 0x1000, {}, {{14, 6}}, 45, 0x23},
      {"no destinations", kA, 0x1000, {3}, {}, 47, 0x23},
  };
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(Assign(c.start, c.length, c.src, c.dst), c.result) << c.what;
    if (c.start >= kTestDdrBase && c.start < kRecord) {
      EXPECT_EQ(Owner(c.start), c.owner) << c.what;
    }
    EXPECT_TRUE(ParityCurrent()) << c.what;
  }
  SetUp();
  EXPECT_EQ(Assign(kTestDdrBase - 0x1000, 0x1000, {3}, {{14, 6}}), TZBSP_AC_ERR_NOT_DDR);
  EXPECT_NE(soc::LogText().find("AC_ERR_NOT_DDR_MEMORY"), std::string::npos);
  tzbsp_ac_mem_range r = {kA, 0x1000};
  const uint32_t src[] = {3};
  const tzbsp_ac_dst_vm dst[] = {{14, 6}};
  EXPECT_EQ(tzbsp_ac_assign_ranges(&r, 16, nullptr, 4, dst, 24), 46);
  EXPECT_EQ(tzbsp_ac_assign_ranges(&r, 16, src, 4, nullptr, 24), 48);
  EXPECT_EQ(tzbsp_ac_assign_ranges(nullptr, 16, src, 4, dst, 24), 54);
  EXPECT_EQ(tzbsp_ac_assign_ranges(&r, 0, src, 4, dst, 24), 55);
  // Lists too short for one entry count as empty.
  EXPECT_EQ(tzbsp_ac_assign_ranges(&r, 15, src, 4, dst, 24), 55);
  EXPECT_EQ(tzbsp_ac_assign_ranges(&r, 16, src, 3, dst, 24), 45);
  EXPECT_EQ(tzbsp_ac_assign_ranges(&r, 16, src, 4, dst, 23), 47);
  // A destination list of 24 bytes and one of 47 bytes both hold one entry.
  const tzbsp_ac_dst_vm two[] = {{14, 6}, {3, 6}};
  EXPECT_EQ(tzbsp_ac_assign_ranges(&r, 16, src, 4, two, 47), 0);
  EXPECT_EQ(Owner(kA), 0x2e);
  const uint32_t src14[] = {14};
  EXPECT_EQ(tzbsp_ac_assign_ranges(&r, 31, src14, 7, two + 1, 24), 0);
  EXPECT_EQ(Owner(kA), 0x23);
}

TEST_F(AcAssignTest, SharedRangesComeAndGo) {
  ASSERT_EQ(Assign(kA, 0x2000, {3}, {{3, 6}, {14, 4}}), 0);
  ASSERT_NE(g_tzbsp_ac_table.shared, nullptr);
  EXPECT_EQ(g_tzbsp_ac_table.shared->start, kA);
  EXPECT_EQ(g_tzbsp_ac_table.shared->length, 0x2000u);
  EXPECT_EQ(g_tzbsp_ac_table.shared->read_vms, tzbsp_vm_bit(3) | tzbsp_vm_bit(14));
  EXPECT_EQ(g_tzbsp_ac_table.shared->write_vms, tzbsp_vm_bit(3));
  // Only both holders together may give it away.
  EXPECT_EQ(Assign(kA, 0x2000, {3}, {{3, 6}}), TZBSP_AC_ERR_NOT_HOLDER);
  EXPECT_EQ(Assign(kA, 0x2000, {14}, {{3, 6}}), TZBSP_AC_ERR_NOT_HOLDER);
  ASSERT_EQ(Assign(kA, 0x2000, {3, 14}, {{3, 6}}), 0);
  EXPECT_EQ(g_tzbsp_ac_table.shared, nullptr);
  EXPECT_EQ(Owner(kA + 0x1000), 0x23);
  EXPECT_EQ(g_tzbsp_ac_table.shared_bytes, 0u);
}

TEST_F(AcAssignTest, PartitionSetsFollowVms2And15) {
  // VM 15 read-write without a secure VM: set 30 and the kernel's map.
  ASSERT_EQ(Assign(kA, 0x2000, {3}, {{15, 6}}), 0);
  EXPECT_EQ(SetRanges(30), 1u);
  EXPECT_EQ(g_tzbsp_interim_last_remap.attr, 0x800u);
  EXPECT_EQ(g_tzbsp_interim_last_remap.va, kA);
  EXPECT_EQ(g_tzbsp_interim_last_remap.size_kb, 8u);
  // Back from VM 15: out of set 30, remapped for the kernel.
  ASSERT_EQ(Assign(kA, 0x2000, {15}, {{3, 6}}), 0);
  EXPECT_EQ(SetRanges(30), 0u);
  EXPECT_EQ(g_tzbsp_interim_last_remap.attr, 0x9042u);
  // VM 15 beside VM 21: set 30, no remap for the normal world's view.
  g_tzbsp_interim_last_remap = {};
  ASSERT_EQ(Assign(kA, 0x2000, {3}, {{15, 6}, {21, 6}}), 0);
  EXPECT_EQ(SetRanges(30), 1u);
  EXPECT_NE(g_tzbsp_interim_last_remap.va, kA);
  // VM 2: set 29 in and out.
  ASSERT_EQ(Assign(kA + 0x4000, 0x1000, {3}, {{2, 6}}), 0);
  EXPECT_EQ(SetRanges(29), 1u);
  ASSERT_EQ(Assign(kA + 0x4000, 0x1000, {2}, {{3, 6}}), 0);
  EXPECT_EQ(SetRanges(29), 0u);
  // VM 2 without read or write.
  EXPECT_EQ(Assign(kA + 0x4000, 0x1000, {3}, {{2, 1}}), TZBSP_AC_ERR_PERM);
}

TEST_F(AcAssignTest, InUseMarks) {
  ASSERT_EQ(ACMarkMemoryInUse(kA, 0x2000, true), 0);
  EXPECT_EQ(Owner(kA + 0x1000), 0xa3);
  EXPECT_TRUE(ParityCurrent());
  EXPECT_EQ(Assign(kA + 0x1000, 0x1000, {3}, {{14, 6}}), TZBSP_AC_ERR_IN_USE);
  ASSERT_EQ(ACMarkMemoryInUse(kA, 0x2000, false), 0);
  EXPECT_EQ(Assign(kA + 0x1000, 0x1000, {3}, {{14, 6}}), 0);
  EXPECT_EQ(ACMarkMemoryInUse(kA + 1, 0x1000, true), TZBSP_AC_ERR_ALIGN);
  EXPECT_NE(soc::LogText().find("ACValidateInputParams 41"), std::string::npos);
  // A page that was never set up.
  g_tzbsp_ac_table.owners[(kA - kTestDdrBase) / TZBSP_AC_PAGE + 1] = 0;
  EXPECT_EQ(ACMarkMemoryInUse(kA, 0x2000, true), TZBSP_AC_ERR_NOT_SET_UP);
  EXPECT_EQ(Owner(kA), 0xa3) << "pages before it keep their new mark";
  EXPECT_NE(soc::LogText().find("ACMarkMemoryInUse 42"), std::string::npos);
}

TEST_F(AcAssignTest, AnEarlierRecordHasItsScrubbedPagesZeroed) {
  // Pages of a scrubbed VM (8) and of another VM, each filled.
  uint8_t* mem = static_cast<uint8_t*>(soc::MapArena(kA, 0x3000));
  std::memset(mem, 0x5a, 0x3000);
  ASSERT_EQ(Assign(kA, 0x1000, {3}, {{8, 6}}), 0);
  ASSERT_EQ(Assign(kA + 0x1000, 0x1000, {3}, {{14, 6}}), 0);
  ASSERT_EQ(Assign(kA + 0x2000, 0x1000, {3}, {{8, 6}}), 0);
  // A damaged owner byte (parity no longer matches) is not trusted.
  g_tzbsp_ac_table.owners[(kA - kTestDdrBase) / TZBSP_AC_PAGE + 2] ^= 0x10 | 0x08 | 0x01;
  uint8_t item[96];
  LayOutDdrRegions(item, kTestDdrBase, kTestDdrSize + 0x200000);
  g_tzbsp_ddr_ranges[0][0] = {kTestDdrBase, kTestDdrSize + 0x200000, 0, {}};
  ASSERT_EQ(tzbsp_ac_ddr_init(), 0);
  EXPECT_EQ(mem[0], 0);
  EXPECT_EQ(mem[0xfff], 0);
  EXPECT_EQ(mem[0x1000], 0x5a);
  EXPECT_EQ(mem[0x2000], 0x5a);
  EXPECT_EQ(Owner(kA), 0x23);
}

}  // namespace
