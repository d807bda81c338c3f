// Shared memory over a laid-out arena: the boot chain's layout is written by
// the simulated chip (platform/devices/smem_image), as another processor
// leaves it, and the kernel's allocation, lookup, version check and
// partition grants are read back from the bytes.
#include "secure/kernel/smem.h"

#include <gtest/gtest.h>

#include <cstring>

#include "secure/access/ac_range.h"
#include "secure/drivers/smem_location.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_test_fixture.h"

namespace {

using ::testing::ExitedWithCode;

constexpr uint64_t kBase = TZBSP_SMEM_DEFAULT_BASE;
constexpr uint32_t kSize = TZBSP_SMEM_DEFAULT_SIZE;

uint32_t Word(uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, soc::Smem() + offset, 4);
  return v;
}
void SetWord(uint32_t offset, uint32_t v) { std::memcpy(soc::Smem() + offset, &v, 4); }

class SmemTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_heap_deinit();              // the reset left the heap arena zeroed
    tzbsp_test_debug_policy_flag(3);  // log lines reach the ring
  }
  static uint32_t VmPerm(uint64_t start, uint64_t length, uint32_t vm) {
    uint32_t perm = 0;
    return tzbsp_ac_get_vm_perm(start, length, vm, &perm) == 0 ? perm : ~0u;
  }
};

TEST_F(SmemTest, LocationFromTheTargetInformationRecord) {
  EXPECT_EQ(tzbsp_smem_base(), 0x86000000u);
  EXPECT_EQ(tzbsp_smem_size(), 0x200000u);
  // A record with the marker moves it; without the marker, or with an
  // address of all ones, the defaults hold.
  constexpr uint64_t kRecordAt = TZBSP_SMEM_TARGET_INFO_PTR + 0x100;
  const uint32_t header[2] = {TZBSP_SMEM_TARGET_INFO_MAGIC, 0x100000};
  const uint64_t base = 0x87000000;
  std::memcpy(phys_ptr(kRecordAt, 8), header, 8);
  std::memcpy(phys_ptr(kRecordAt + 8, 8), &base, 8);
  phys_write64(TZBSP_SMEM_TARGET_INFO_PTR, kRecordAt);
  EXPECT_EQ(tzbsp_smem_base(), 0x87000000u);
  EXPECT_EQ(tzbsp_smem_size(), 0x100000u);
  phys_write32(kRecordAt, 0x49494950);
  EXPECT_EQ(tzbsp_smem_base(), 0x86000000u);
  phys_write64(TZBSP_SMEM_TARGET_INFO_PTR, ~uint64_t{0});
  EXPECT_EQ(tzbsp_smem_size(), 0x200000u);
}

TEST_F(SmemTest, AllocationAndLookup) {
  const uint32_t free_before = Word(SMEM_HEAP_INFO_OFFSET + 4);
  const uint32_t remaining_before = Word(SMEM_HEAP_INFO_OFFSET + 8);
  auto* a = static_cast<uint8_t*>(smem_alloc(100, 13));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, soc::Smem() + free_before);
  // 13 bytes take 16 of the heap, recorded in the item's entry.
  EXPECT_EQ(Word(SMEM_HEAP_INFO_OFFSET + 4), free_before + 16);
  EXPECT_EQ(Word(SMEM_HEAP_INFO_OFFSET + 8), remaining_before - 16);
  EXPECT_EQ(Word(SMEM_ITEM_TABLE_OFFSET + 16 * 100), 1u);
  EXPECT_EQ(Word(SMEM_ITEM_TABLE_OFFSET + 16 * 100 + 8), 16u);
  // The same item again with the same (rounded) size: the same address.
  EXPECT_EQ(smem_alloc(100, 16), a);
  uint32_t size = 0;
  EXPECT_EQ(smem_get_item(100, &size), a);
  EXPECT_EQ(size, 16u);
  // Fixed buffers by their table size only; the item table itself.
  EXPECT_EQ(smem_alloc(2, 0x2000), soc::Smem() + SMEM_ITEM_TABLE_OFFSET);
  EXPECT_EQ(smem_alloc(2, 0x1000), nullptr);
  EXPECT_EQ(smem_get_item(8, &size), soc::Smem() + 0x21c4);
  EXPECT_EQ(size, 4u);
  // Unallocated items, and items whose entries place them outside SMEM.
  size = 7;
  EXPECT_EQ(smem_get_item(101, &size), nullptr);
  EXPECT_EQ(size, 0u);
  struct {
    const char* what;
    uint32_t offset, size, region;
  } outside[] = {
      {"ends at the end", kSize - 0x10, 0x10, 0},
      {"offset past the end", kSize + 0x10, 0x10, 0},
      {"size wraps the offset", 0x3000, 0xfffff000, 0},
      {"another second region", 0x10, 0x10, 0x90000},
      {"past the message RAM", SMEM_SECOND_REGION_SIZE - 8, 16,
       static_cast<uint32_t>(SMEM_SECOND_REGION_BASE)},
  };
  for (const auto& c : outside) {
    const uint32_t e = SMEM_ITEM_TABLE_OFFSET + 16 * 200;
    SetWord(e, 1);
    SetWord(e + 4, c.offset);
    SetWord(e + 8, c.size);
    SetWord(e + 12, c.region);
    size = 7;
    EXPECT_EQ(smem_get_item(200, &size), nullptr) << c.what;
    EXPECT_EQ(size, 0u) << c.what;
  }
}

TEST_F(SmemTest, FatalRequests) {
  ASSERT_NE(smem_alloc(100, 13), nullptr);
  struct {
    const char* what;
    void (*fn)();
    const char* message;
  } cases[] = {
      {"another size", [] { smem_alloc(100, 24); }, "SMEM buffer size requested for memory 100[.]"},
      {"a fixed type", [] { smem_alloc(481, 8); }, "SMEM memory type, 481, requested"},
      {"looking up past the table", [] { smem_get_item(481, nullptr); }, "SMEM memory type, 481"},
      {"out of heap", [] { smem_alloc(300, kSize); },
       "of shared memory have [0-9]+ requested 2097152 for 300"},
      {"a free offset inside the fixed buffers",
       [] {
         SetWord(SMEM_HEAP_INFO_OFFSET + 4, 0x40);
         smem_alloc(300, 8);
       },
       "of shared memory have [0-9]+ requested 8 for 300"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(c.fn(), ExitedWithCode(soc::kHaltExitStatus), c.message) << c.what;
  }
  // A heap another processor left uninitialised.
  smem_forget();
  SetWord(SMEM_HEAP_INFO_OFFSET, 0);
  EXPECT_EXIT(smem_get_item(402, nullptr), ExitedWithCode(soc::kHaltExitStatus),
              "initialize heap info");
}

TEST_F(SmemTest, MajorVersionOfEveryProcessor) {
  struct {
    const char* what;
    uint32_t other;  // another processor's entry
    bool passes;
  } cases[] = {
      {"no entry", 0, true},
      {"same major", 0x000b0001, true},
      {"major 0", 0x00000007, true},
      {"another major", 0x000c0002, false},
  };
  for (const auto& c : cases) {
    soc::LayOutSmem();
    SetWord(SMEM_VERSION_OFFSET + 4 * 5, c.other);
    if (c.passes) {
      EXPECT_NE(smem_alloc(100, 8), nullptr) << c.what;
      EXPECT_EQ(Word(SMEM_VERSION_OFFSET), 0x000b0000u) << c.what;
    } else {
      EXPECT_EXIT(smem_alloc(100, 8), ExitedWithCode(soc::kHaltExitStatus),
                  "major version [(]729090[)] does not match")
          << c.what;
    }
  }
  soc::LayOutSmem();
  EXPECT_FALSE(smem_version_set(106, 1, ~0u));
  EXPECT_TRUE(smem_version_set(107, 0x10000, 0xffff0000));
}

// The table of contents in the last page: entry 0 describes the table, a
// shared partition goes to every processor's VM, one of host 6 to VM 2 with
// VM 3 keeping read access; entries that break the layout are skipped.
TEST_F(SmemTest, TableOfContentsPartitions) {
  constexpr uint32_t kToc = kSize - SMEM_TOC_SIZE;
  auto entry = [](uint32_t i, uint32_t offset, uint32_t size, uint32_t flags, uint16_t h0,
                  uint16_t h1) {
    smem_toc_entry e = {};
    e.offset = offset;
    e.size = size;
    e.flags = flags;
    e.host0 = h0;
    e.host1 = h1;
    std::memcpy(soc::Smem() + kToc + 0x20 + 48 * i, &e, sizeof(e));
  };
  entry(0, kToc, SMEM_TOC_SIZE, 1, 8, 8);
  entry(1, 0x100000, 0x10000, 3, 6, 6);      // host 6 only
  entry(2, 0x110000, 0x10000, 1, 8, 8);      // shared, read only
  entry(3, 0x120000, 0, 3, 6, 6);            // empty
  entry(4, 0x130000, 0x10000, 3, 1, 6);      // host 1 has no VM
  entry(5, kToc - 0x1000, 0x2000, 3, 6, 6);  // runs into the table
  SetWord(kToc + 8, 6);

  // Without the marker nothing changes.
  EXPECT_EQ(smem_protect_toc_partitions(), 0);
  EXPECT_EQ(VmPerm(kBase + 0x100000, 0x10000, 2), 0u);

  SetWord(kToc, SMEM_TOC_MAGIC);
  EXPECT_EQ(smem_protect_toc_partitions(), 0);
  EXPECT_EQ(VmPerm(kBase + 0x100000, 0x10000, 2), 6u);
  EXPECT_EQ(VmPerm(kBase + 0x100000, 0x10000, 3), 4u);
  EXPECT_EQ(VmPerm(kBase + 0x110000, 0x10000, 2), 4u);
  EXPECT_EQ(VmPerm(kBase + 0x110000, 0x10000, 3), 4u);
  EXPECT_EQ(VmPerm(kBase + 0x130000, 0x10000, 2), 0u);
  EXPECT_EQ(VmPerm(kBase + kToc - 0x1000, 0x1000, 2), 0u);
  EXPECT_NE(soc::LogText().find("TOC 5 out of SMEM area."), std::string::npos);
  // The table's own page went to everyone, read only.
  EXPECT_EQ(VmPerm(kBase + kToc, SMEM_TOC_SIZE, 2), 4u);

  // A count that runs past the page stops at the page's end.
  soc::LayOutSmem();
  SetWord(kToc, SMEM_TOC_MAGIC);
  SetWord(kToc + 8, 0xffffffff);
  EXPECT_EQ(smem_protect_toc_partitions(), 0);
  EXPECT_NE(soc::LogText().find("TOC 84 out of SMEM area: 0x"), std::string::npos)
      << soc::LogText();
}

}  // namespace
