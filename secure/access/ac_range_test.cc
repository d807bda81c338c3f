#include "secure/access/ac_range.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/soc/translation.h"
#include "secure/access/ac_assign.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_test_fixture.h"

namespace {

constexpr uint64_t kDdr = 0x80000000;  // DDR base of the host model
constexpr uint64_t kPage = 0x1000;
constexpr uint64_t kBuf = 0x90000000;  // a normal-world area inside DDR
// The pages at kBuf that RandomWindow fills.
constexpr uint64_t kWindowPages = 2048;

uint8_t& Owner(uint64_t pa) { return g_tzbsp_ac_table.owners[(pa - kDdr) / kPage]; }

class AcRangeTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_heap_deinit();
    ASSERT_EQ(g_tzbsp_ac_table.ddr_base, kDdr);
  }

  // Gives [pa, pa + pages * 4 KiB) to the read and write sets as a shared
  // range.
  void Share(uint64_t pa, uint32_t pages, uint32_t read, uint32_t write) {
    tzbsp_ac_mem_range r = {pa, pages * kPage};
    const uint32_t src[] = {3};
    tzbsp_ac_dst_vm dst[2] = {};
    uint32_t n = 0;
    for (uint32_t vm = 0; vm < 32; ++vm) {
      if (((read | write) >> vm) & 1) {
        dst[n++] = {vm, (((read >> vm) & 1) ? 4u : 0u) | (((write >> vm) & 1) ? 2u : 0u)};
      }
    }
    ASSERT_EQ(tzbsp_ac_assign_ranges(&r, sizeof(r), src, sizeof(src), dst, n * sizeof(dst[0])), 0);
  }

  // Fills the kWindowPages pages at kBuf with random stretches: sole owners,
  // read-only pages, in-use marks, unowned pages and shared records.
  void RandomWindow(std::mt19937_64& rng) {
    // Shared records first, while the pages are still VM 3's alone.
    for (int k = 0; k < 12; ++k) {
      const uint64_t at = kBuf + (rng() % (kWindowPages - 16)) * kPage;
      if (Owner(at) != 0x23 || Owner(at + 15 * kPage) != 0x23) continue;
      const uint32_t pages = 1 + rng() % 8;
      bool free = true;
      for (uint32_t p = 0; p < pages; ++p) free = free && Owner(at + p * kPage) == 0x23;
      if (!free) continue;
      const uint32_t read = tzbsp_vm_bit(3) | tzbsp_vm_bit(k % 2 ? 5 : 14);
      Share(at, pages, read, k % 3 ? tzbsp_vm_bit(3) : read);
      // Records side by side: shared pages whose rights change at a record's end.
      if (k % 2 == 0 && Owner(at + pages * kPage) == 0x23) Share(at + pages * kPage, 1, read, 0);
    }
    static const uint8_t kOwners[] = {0x23, 0x23, 0x03, 0x34, 0x2e, 0x24, 0x00, 0xa3, 0x09};
    for (uint64_t p = 0; p < kWindowPages;) {
      const uint64_t n = 1 + rng() % (rng() % 4 == 0 ? 300 : 6);
      const uint8_t b = kOwners[rng() % sizeof(kOwners)];
      for (uint64_t q = p; q < p + n && q < kWindowPages; ++q) {
        if ((Owner(kBuf + q * kPage) & TZBSP_AC_SHARED) == 0) Owner(kBuf + q * kPage) = b;
      }
      p += n;
    }
  }
};

TEST_F(AcRangeTest, OwnerByteLayoutAtStartUp) {
  EXPECT_EQ(Owner(kDdr), 0x23);
  EXPECT_EQ(Owner(kDdr + 0x17ffffull * kPage), 0x23);    // the table spans 6 GiB
  EXPECT_EQ(Owner(tzbsp_layout::kSecureDdrBase), 0x21);  // the kernel's carve-out
}

TEST_F(AcRangeTest, NormalWorldRanges) {
  Owner(kBuf + 0x10000) = 0x34;  // VM 20 read-write
  Owner(kBuf + 0x11000) = 0x34;
  Owner(kBuf + 0x20000) = 0x2e;  // VM 14 read-write
  Owner(kBuf + 0x30000) = 0x03;  // VM 3 read-only
  Owner(kBuf + 0x40000) = 0x24;  // VM 4 read-write
  Share(kBuf + 0x50000, 1, tzbsp_vm_bit(3) | tzbsp_vm_bit(5), tzbsp_vm_bit(3));
  struct {
    const char* what;
    uint64_t addr, len;
    bool ns;
  } cases[] = {
      {"VM 3 read-write", kBuf, 0x3000, true},
      {"one byte", kBuf + 5, 1, true},
      {"VM 20 alone", kBuf + 0x10000, 0x2000, true},
      {"VM 14 alone", kBuf + 0x20000, 0x1000, true},
      {"VM 3 and VM 20 halves", kBuf + 0xf000, 0x2000, false},
      {"read-only page in the middle", kBuf + 0x2f000, 0x3000, false},
      {"page of VM 4", kBuf + 0x40000, 0x10, false},
      {"page shared with VM 5", kBuf + 0x4f000, 0x3000, false},
      {"crosses into VM 20's page at its last byte", kBuf + 0xf800, 0x801, false},
      {"ends just before VM 20's page", kBuf + 0xf800, 0x800, true},
      {"length 0", kBuf, 0, false},
      {"last byte wraps", ~uint64_t{0} - 0xff, 0x200, false},
      {"secure carve-out", tzbsp_layout::kSecureDdrBase, 0x1000, false},
      {"on-chip secure RAM", tzbsp_layout::kOnChipBase, 0x100, false},
      {"straddles the floor", 0x11fff000, 0x2000, false},
      {"below the DDR base", 0x7ffff000, 0x2000, false},
      {"beyond the table", kDdr + 0x180000000ull, 0x1000, false},
      // A page span of 2^64 - 4 KiB wraps to 0 when its last page is added.
      {"span of almost 2^64 from 0", 0, 0xfffffffffffff38full, false},
      {"span of almost 2^64 from the buffer", kBuf, ~uint64_t{0} - kBuf, false},
  };
  for (const auto& c : cases) EXPECT_EQ(tzbsp_is_ns_range(c.addr, c.len), c.ns) << c.what;
  EXPECT_TRUE(tzbsp_is_vm4_range(kBuf + 0x40000, 0x1000));
  EXPECT_FALSE(tzbsp_is_vm4_range(kBuf, 0x1000));
  EXPECT_TRUE(tzbsp_is_pil_range(kBuf + 0x40000, 0x1000));
}

TEST_F(AcRangeTest, EveryPageIsCheckedThroughItsOwnTranslation) {
  // The buffer's second virtual page maps to a secure page: the range is
  // refused although its first byte translates to normal-world memory.
  const uint64_t va = 0x40000000;
  soc::MapPage(va, kBuf);
  soc::MapPage(va + kPage, tzbsp_layout::kSecureDdrBase);
  EXPECT_TRUE(tzbsp_is_ns_range(va, 0x1000));
  EXPECT_FALSE(tzbsp_is_ns_range(va, 0x1001));
  // Two separate normal-world pages pass as two chunks.
  soc::MapPage(va + kPage, kBuf + 0x8000);
  EXPECT_TRUE(tzbsp_is_ns_range(va + 0x800, 0x1000));
  // Chunks held by different VMs fail each exact query.
  Owner(kBuf + 0x8000) = 0x34;
  EXPECT_FALSE(tzbsp_is_ns_range(va, 0x2000));
  EXPECT_FALSE(tzbsp_is_one_vm_range(va, 0x2000));
  // A faulting translation checks the address as physical.
  soc::UnmapPage(kBuf + 0x3000);
  EXPECT_TRUE(tzbsp_is_ns_range(kBuf + 0x3000, 0x100));
  soc::UnmapPage(tzbsp_layout::kSecureDdrBase);
  EXPECT_FALSE(tzbsp_is_ns_range(tzbsp_layout::kSecureDdrBase, 0x100));
}

TEST_F(AcRangeTest, OneVmRange) {
  Owner(kBuf + 0x1000) = 0x34;
  EXPECT_TRUE(tzbsp_is_one_vm_range(kBuf + 0x1000, 0x1000));
  EXPECT_TRUE(tzbsp_is_one_vm_range(kBuf + 0x2000, 0x3000));
  EXPECT_FALSE(tzbsp_is_one_vm_range(kBuf, 0x2000));  // VM 3 then VM 20
  Owner(kBuf + 0x5000) = 0x24;                        // VM 4 is outside the set
  EXPECT_FALSE(tzbsp_is_one_vm_range(kBuf + 0x5000, 0x1000));
}

TEST_F(AcRangeTest, QueryCodes) {
  uint8_t ok = 7;
  uint32_t perm = 9, cls = 0;
  struct {
    const char* what;
    int code;
  } cases[] = {
      {"null out", tzbsp_ac_range_vms_match(kBuf, kPage, 8, true, nullptr)},
      {"wrap", tzbsp_ac_range_vms_match(~uint64_t{0} - 10, 20, 8, true, &ok)},
      {"VM set bit 24", tzbsp_ac_range_vms_match(kBuf, kPage, 1u << 24, true, &ok)},
      {"below the floor", tzbsp_ac_range_single_vm(0x1000, kPage, 8, true, &ok)},
      {"across the floor", tzbsp_ac_range_vms_match(0x11fff000, 0x2000, 8, true, &ok)},
      {"below the DDR base", tzbsp_ac_range_vms_match(0x20000000, kPage, 8, true, &ok)},
      {"ends beyond the table",
       tzbsp_ac_range_vms_match(kDdr + 0x17ffff000ull, 0x2000, 8, true, &ok)},
      {"perm: VM 25", tzbsp_ac_get_vm_perm(kBuf, kPage, 25, &perm)},
      {"perm: VM 24", tzbsp_ac_get_vm_perm(kBuf, kPage, 24, &perm)},
      {"perm: null", tzbsp_ac_get_vm_perm(kBuf, kPage, 3, nullptr)},
      {"perm: wrap", tzbsp_ac_get_vm_perm(~uint64_t{0}, 2, 3, &perm)},
      {"perm: across", tzbsp_ac_get_vm_perm(0x11fff000, 0x2000, 3, &perm)},
      {"perm: below", tzbsp_ac_get_vm_perm(0x1000, 0x1000, 3, &perm)},
      {"classify: null", tzbsp_ac_classify_range(0, 1, nullptr)},
      {"classify: wrap", tzbsp_ac_classify_range(~uint64_t{0}, 2, &cls)},
      {"count: VM 25", tzbsp_ac_count_vm_pages(25, nullptr)},
      {"count: null", tzbsp_ac_count_vm_pages(3, nullptr)},
      {"runs: null", tzbsp_ac_build_runs(kBuf, kPage, nullptr, nullptr)},
  };
  const int expected[] = {63, 44, 13, 43, 73, 43, 39, 13, 0, 63, 44, 73, 43, 63, 74, 13, 53, 53};
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    EXPECT_EQ(cases[i].code, expected[i]) << cases[i].what;
  }
  EXPECT_NE(soc::LogText().find("AC_ERR_INVALID_INDEX"), std::string::npos);
  EXPECT_NE(soc::LogText().find("AC_ERR_INCORRECT_VM"), std::string::npos);
  EXPECT_NE(soc::LogText().find("AC_ERR_IPA_OVERFLOW"), std::string::npos);
}

TEST_F(AcRangeTest, SixteenRunsAreTooMany) {
  for (int i = 0; i < 16; i += 2) Owner(kBuf + i * kPage) = 0x34;
  uint8_t ok = 1;
  EXPECT_EQ(tzbsp_ac_range_vms_match(kBuf, 15 * kPage, tzbsp_vm_bit(3), false, &ok), 0);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(tzbsp_ac_range_vms_match(kBuf, 16 * kPage, tzbsp_vm_bit(3), false, &ok), 52);
  tzbsp_ac_run runs[15];
  uint32_t n = 0;
  EXPECT_EQ(tzbsp_ac_build_runs(kBuf, 3 * kPage, runs, &n), 0);
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(runs[0].read_vms, tzbsp_vm_bit(20));
  EXPECT_EQ(runs[1].write_vms, tzbsp_vm_bit(3));
  EXPECT_EQ(runs[2].length, kPage);
}

TEST_F(AcRangeTest, VmPermissions) {
  Owner(kBuf + 0x1000) = 0x03;  // VM 3 read-only
  Owner(kBuf + 0x2000) = 0x34;  // VM 20
  Share(kBuf + 0x3000, 1, tzbsp_vm_bit(3) | tzbsp_vm_bit(5), tzbsp_vm_bit(3) | tzbsp_vm_bit(5));
  Share(kBuf + 0x4000, 1, tzbsp_vm_bit(3) | tzbsp_vm_bit(5), tzbsp_vm_bit(5));
  struct {
    uint64_t start, length;
    uint32_t vm, perm;
  } cases[] = {
      {kBuf, kPage, 3, 6},
      {kBuf, 2 * kPage, 3, 4},
      {kBuf + 0x1000, kPage, 3, 4},
      {kBuf, 3 * kPage, 3, 0},
      {kBuf + 0x3000, kPage, 3, 6},
      {kBuf + 0x3000, kPage, 5, 6},
      {kBuf + 0x4000, kPage, 3, 4},
      {kBuf + 0x3000, 2 * kPage, 5, 6},
      {kBuf + 0x3000, 2 * kPage, 3, 4},
      {kBuf + 0x3000, kPage, 4, 0},
      {kBuf + 0x5000, 0x800, 3, 6},
  };
  for (const auto& c : cases) {
    uint32_t perm = 99;
    EXPECT_EQ(tzbsp_ac_get_vm_perm(c.start, c.length, c.vm, &perm), 0);
    EXPECT_EQ(perm, c.perm) << std::hex << c.start << " vm " << c.vm;
  }
  // Mixed sole and shared read-write pages.
  uint32_t perm = 0;
  EXPECT_EQ(tzbsp_ac_get_vm_perm(kBuf + 0x2000, 2 * kPage, 20, &perm), 0);
  EXPECT_EQ(perm, 0u);  // VM 20 cannot read the shared page
  EXPECT_EQ(tzbsp_ac_get_vm_perm(kBuf + 0x5000 - 2 * kPage, 2 * kPage, 3, &perm), 0);
  EXPECT_EQ(perm, 4u);  // shared read-write, then shared read-only
  EXPECT_TRUE(tzbsp_ac_vm_can_access(5, kBuf + 0x3000, kBuf + 0x5000));
  EXPECT_FALSE(tzbsp_ac_vm_can_access(5, kBuf + 0x3000, kBuf + 0x3000));
  EXPECT_FALSE(tzbsp_ac_vm_can_access(5, 0, kBuf));
  EXPECT_FALSE(tzbsp_ac_vm_can_access(4, kBuf, kBuf + 0x1000));
}

TEST_F(AcRangeTest, SharedStateCountsAndCopies) {
  Share(kBuf + 0x2000, 2, tzbsp_vm_bit(3) | tzbsp_vm_bit(9), tzbsp_vm_bit(9));
  Share(kBuf + 0x4000, 1, tzbsp_vm_bit(7) | tzbsp_vm_bit(8), tzbsp_vm_bit(7));
  EXPECT_EQ(tzbsp_ac_shared_state(kBuf + 0x2000, 3 * kPage), 0);
  EXPECT_EQ(tzbsp_ac_shared_state(kBuf, 2 * kPage), 1);
  EXPECT_EQ(tzbsp_ac_shared_state(kBuf + 0x1000, 2 * kPage), 2);
  uint32_t counts[2] = {};
  EXPECT_EQ(tzbsp_ac_count_vm_pages(9, counts), 0);
  EXPECT_EQ(counts[0], 0u);
  EXPECT_EQ(counts[1], 2u);
  Owner(kBuf + 0x9000) = 0x09;
  EXPECT_EQ(tzbsp_ac_count_vm_pages(9, counts), 0);
  EXPECT_EQ(counts[0], 1u);

  tzbsp_ac_shared* copy = tzbsp_ac_list_copy(kBuf + 0x3000, 2 * kPage);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->start, kBuf + 0x2000);
  ASSERT_NE(copy->next, nullptr);
  EXPECT_EQ(copy->next->read_vms, tzbsp_vm_bit(7) | tzbsp_vm_bit(8));
  EXPECT_EQ(copy->next->next, nullptr);
  EXPECT_NE(copy, g_tzbsp_ac_table.shared);
  tzbsp_ac_list_free(copy);
  EXPECT_EQ(tzbsp_ac_list_copy(kBuf + 0x1000, kPage), nullptr);      // starts in a gap
  EXPECT_EQ(tzbsp_ac_list_copy(kBuf + 0x4000, 2 * kPage), nullptr);  // runs off the end
  EXPECT_EQ(g_tzbsp_ac_table.shared_bytes, 2 * sizeof(tzbsp_ac_shared));
}

// Page-by-page walks over the record, written as plainly as the rules read:
// the references that the queries' stretch-at-a-time walks are compared with.
namespace ref {

void Rights(uint64_t index, uint32_t* read, uint32_t* write, bool* shared) {
  const uint8_t b = g_tzbsp_ac_table.owners[index];
  *shared = (b & TZBSP_AC_SHARED) != 0;
  if (!*shared) {
    *read = tzbsp_vm_bit(b & TZBSP_AC_VM_MASK);
    *write = (b & TZBSP_AC_WRITABLE) ? *read : 0;
    return;
  }
  const uint64_t pa = g_tzbsp_ac_table.ddr_base + index * kPage;
  *read = *write = 0;
  for (const tzbsp_ac_shared* r = g_tzbsp_ac_table.shared; r != nullptr; r = r->next) {
    if (pa >= r->start && pa - r->start < r->length) {
      *read = r->read_vms;
      *write = r->write_vms;
      return;
    }
  }
  ADD_FAILURE() << "shared page without a record";
}

// The page span of a query, or its code.
int Span(uint64_t start, uint64_t length, uint64_t* first, uint64_t* last) {
  if (start < g_tzbsp_ac_table.ddr_base) return 43;
  const uint64_t end_byte = length == 0 ? start : start + length - 1;
  *first = (start - kDdr) / kPage;
  *last = (end_byte - kDdr) / kPage;
  return *first >= TZBSP_AC_TABLE_PAGES || *last >= TZBSP_AC_TABLE_PAGES ? 39 : 0;
}

int BuildRuns(uint64_t start, uint64_t length, tzbsp_ac_run* runs, uint32_t* count) {
  *count = 0;
  if (start + length < start) return 44;
  uint64_t first, last;
  if (int rc = Span(start, length, &first, &last)) return rc;
  bool prev_shared = false;
  for (uint64_t i = first; i <= last; ++i) {
    uint32_t r, w;
    bool shared;
    Rights(i, &r, &w, &shared);
    if (*count == 0 || r != runs[*count - 1].read_vms || w != runs[*count - 1].write_vms ||
        shared != prev_shared) {
      if (*count == TZBSP_AC_MAX_RUNS) return 52;
      runs[(*count)++] = {0, r, w};
    }
    runs[*count - 1].length += kPage;
    prev_shared = shared;
  }
  return 0;
}

int VmPerm(uint64_t start, uint64_t length, uint32_t vm, uint32_t* perm) {
  *perm = 0;
  if (start + length < start) return 44;
  if (vm > 24) return 13;
  const uint64_t end = start + length;
  if (end <= TZBSP_AC_FLOOR) return 43;
  if (start < TZBSP_AC_FLOOR) return 73;
  uint64_t first, last;
  if (int rc = Span(start, length, &first, &last)) return rc;
  bool readable = true, owned_rw = false, owned_ro = false, shared_rw = false, shared_ro = false;
  bool any_shared = false, any_sole = false;
  for (uint64_t i = first; i <= last; ++i) {
    uint32_t r, w;
    bool shared;
    Rights(i, &r, &w, &shared);
    const bool can_read = (r >> vm) & 1, can_write = (w >> vm) & 1;
    if (!shared) {
      any_sole = true;
      (w != 0 ? owned_rw : owned_ro) = true;
      readable = readable && can_read;
    } else {
      any_shared = true;
      if (can_read && can_write) {
        shared_rw = true;
      } else if (can_read) {
        shared_ro = true;
      } else {
        readable = false;
      }
    }
  }
  if (!readable) return 0;
  if (!any_shared) {
    *perm = owned_ro ? 4 : owned_rw ? 6 : 0;
  } else if (!any_sole) {
    *perm = shared_ro ? 4 : shared_rw ? 6 : 0;
  } else if (owned_rw && shared_rw && !owned_ro && !shared_ro) {
    *perm = 6;
  } else {
    *perm = owned_ro || shared_ro ? 4 : 0;
  }
  return 0;
}

int SharedState(uint64_t start, uint64_t length) {
  uint64_t first, last;
  if (start + length < start || Span(start, length, &first, &last) != 0) return 1;
  bool some = false, all = true;
  for (uint64_t i = first; i <= last; ++i) {
    const bool shared = (g_tzbsp_ac_table.owners[i] & TZBSP_AC_SHARED) != 0;
    some = some || shared;
    all = all && shared;
  }
  return all ? 0 : some ? 2 : 1;
}

void CountVmPages(uint32_t vm, uint32_t* counts) {
  counts[0] = counts[1] = 0;
  for (uint64_t i = 0; i < TZBSP_AC_TABLE_PAGES; ++i) {
    uint32_t r, w;
    bool shared;
    Rights(i, &r, &w, &shared);
    if (!shared) {
      counts[0] += (g_tzbsp_ac_table.owners[i] & TZBSP_AC_VM_MASK) == vm;
    } else {
      counts[1] += ((r | w) >> vm) & 1;
    }
  }
}

// Whether exactly vm_set holds every page of [addr, addr + len) read-write,
// with at most 15 runs in each physically contiguous chunk.
bool HeldBy(uint64_t addr, uint64_t len, uint32_t vm_set) {
  if (len == 0 || addr + (len - 1) < addr) return false;
  if (((addr + len - 1) & ~(kPage - 1)) - (addr & ~(kPage - 1)) > 0xFFFFF000u - kPage) return false;
  std::vector<std::pair<uint64_t, uint64_t>> chunks;
  for (uint64_t va = addr, left = len; left > 0;) {
    const uint64_t par = soc::TranslateRead(va);
    const uint64_t pa = (par & 1) ? va : (par & 0xfffffffff000ull) | (va & (kPage - 1));
    const uint64_t n = std::min(left, kPage - (va & (kPage - 1)));
    if (!chunks.empty() && chunks.back().first + chunks.back().second == pa) {
      chunks.back().second += n;
    } else {
      chunks.push_back({pa, n});
    }
    va += n;
    left -= n;
  }
  for (const auto& c : chunks) {
    const uint64_t start = c.first & ~(kPage - 1);
    const uint64_t length = ((c.first + c.second - 1) & ~(kPage - 1)) - start + kPage;
    if (start < TZBSP_AC_FLOOR) return false;
    tzbsp_ac_run runs[TZBSP_AC_MAX_RUNS];
    uint32_t count = 0;
    if (BuildRuns(start, length, runs, &count) != 0) return false;
    for (uint32_t i = 0; i < count; ++i) {
      if (runs[i].read_vms != vm_set || runs[i].write_vms != vm_set) return false;
    }
  }
  return true;
}

// The record's owner bytes and parity bitmap, written a page at a time.
struct Record {
  std::vector<uint8_t> owners, parity;
};

Record Snapshot() {
  const uint8_t* o = g_tzbsp_ac_table.owners;
  return {std::vector<uint8_t>(o, o + TZBSP_AC_TABLE_PAGES),
          std::vector<uint8_t>(g_tzbsp_ac_parity, g_tzbsp_ac_parity + TZBSP_AC_PARITY_SIZE)};
}

void SetOwner(Record& rec, uint64_t page, uint8_t value) {
  rec.owners[page] = value;
  const uint8_t bit = static_cast<uint8_t>(1u << (page % 8));
  if (__builtin_popcount(value) & 1) {
    rec.parity[page / 8] |= bit;
  } else {
    rec.parity[page / 8] &= static_cast<uint8_t>(~bit);
  }
}

int Validate(uint64_t start, uint64_t length) {
  if (start < kDdr) return 43;
  if ((start - kDdr) / kPage >= TZBSP_AC_TABLE_PAGES) return 39;
  if (start % kPage != 0 || length % kPage != 0) return 41;
  if (start + length < start) return 44;
  const uint64_t pages = length < kPage ? 1 : length / kPage;
  return (start - kDdr) / kPage + pages > TZBSP_AC_TABLE_PAGES ? 39 : 0;
}

int MarkInUse(Record& rec, uint64_t start, uint64_t length, bool in_use) {
  if (int rc = Validate(start, length)) return rc;
  const uint64_t first = (start - kDdr) / kPage, pages = length < kPage ? 1 : length / kPage;
  for (uint64_t i = first; i < first + pages; ++i) {
    if (rec.owners[i] == 0) return 42;
    SetOwner(rec, i, static_cast<uint8_t>((rec.owners[i] & 0x7f) | (in_use ? 0x80 : 0)));
  }
  return 0;
}

// The VMs with any right to a page; none for an owner byte of 0.
uint32_t Holders(uint64_t index) {
  if (g_tzbsp_ac_table.owners[index] == 0) return 0;
  uint32_t r, w;
  bool shared;
  Rights(index, &r, &w, &shared);
  return r | w;
}

// Ranges moved from the VMs of sources to owner byte value: every range
// validated, then every page of every range checked for the in-use mark,
// then for its holders, then written.
int Assign(Record& rec, const std::vector<tzbsp_ac_mem_range>& ranges, uint32_t sources,
           uint8_t value) {
  for (const auto& r : ranges) {
    if (int rc = Validate(r.start, r.length)) return rc;
  }
  auto pages = [](const tzbsp_ac_mem_range& r, uint64_t* first) {
    *first = (r.start - kDdr) / kPage;
    return r.length < kPage ? 1 : r.length / kPage;
  };
  uint64_t first = 0;
  for (const auto& r : ranges) {
    for (uint64_t i = first, n = pages(r, &first), end = (i = first) + n; i < end; ++i) {
      if (rec.owners[i] & 0x80) return 31;
    }
  }
  for (const auto& r : ranges) {
    for (uint64_t i = first, n = pages(r, &first), end = (i = first) + n; i < end; ++i) {
      if (Holders(i) != sources) return 13;
    }
  }
  for (const auto& r : ranges) {
    for (uint64_t i = first, n = pages(r, &first), end = (i = first) + n; i < end; ++i) {
      SetOwner(rec, i, value);
    }
  }
  return 0;
}

int Assign(Record& rec, uint64_t start, uint64_t length, uint32_t sources, uint8_t value) {
  return Assign(rec, {{start, length}}, sources, value);
}

}  // namespace ref

// The queries against the page-by-page walks over a record of random
// stretches (sole owners, read-only pages, in-use marks, unowned pages and
// shared records), for random ranges and for the widest ones: the whole
// record, 4 GiB from inside it, and ranges that leave it.
TEST_F(AcRangeTest, QueriesMatchAPageByPageWalk) {
  std::mt19937_64 rng(89);
  RandomWindow(rng);
  const uint64_t table_end = kDdr + uint64_t{TZBSP_AC_TABLE_PAGES} * kPage;
  std::vector<std::pair<uint64_t, uint64_t>> ranges = {
      {kDdr, table_end - kDdr},       {kDdr, 0x100000000ull},
      {kBuf, 0x100000000ull},         {table_end - 0x10000, 0x10000},
      {table_end - 0x10000, 0x10001}, {table_end - 0x1000, 0x100000000ull},
      {kDdr - 0x1000, 0x2000},        {0x3d, 0x6f58954c},
      {kBuf, kWindowPages * kPage},   {kBuf + 0x800, 0x12345},
  };
  for (int k = 0; k < 400; ++k) {
    const uint64_t start = kBuf - 4 * kPage + rng() % ((kWindowPages + 8) * kPage);
    const uint64_t len = rng() % 3 == 0 ? rng() % 0x4000 : rng() % ((kWindowPages + 8) * kPage);
    ranges.push_back({k % 4 == 0 ? start & ~(kPage - 1) : start, len});
  }
  for (const auto& [start, len] : ranges) {
    SCOPED_TRACE(testing::Message() << std::hex << start << " + " << len);
    tzbsp_ac_run got[TZBSP_AC_MAX_RUNS], want[TZBSP_AC_MAX_RUNS];
    uint32_t got_n = 0, want_n = 0;
    ASSERT_EQ(tzbsp_ac_build_runs(start, len, got, &got_n),
              ref::BuildRuns(start, len, want, &want_n));
    ASSERT_EQ(got_n, want_n);
    for (uint32_t i = 0; i < got_n; ++i) {
      EXPECT_EQ(got[i].length, want[i].length) << "run " << i;
      EXPECT_EQ(got[i].read_vms, want[i].read_vms) << "run " << i;
      EXPECT_EQ(got[i].write_vms, want[i].write_vms) << "run " << i;
    }
    for (uint32_t vm : {3u, 5u, 14u, 20u}) {
      uint32_t got_perm = 9, want_perm = 9;
      EXPECT_EQ(tzbsp_ac_get_vm_perm(start, len, vm, &got_perm),
                ref::VmPerm(start, len, vm, &want_perm));
      EXPECT_EQ(got_perm, want_perm) << "vm " << vm;
    }
    EXPECT_EQ(tzbsp_ac_shared_state(start, len), ref::SharedState(start, len));
    const bool ns = ref::HeldBy(start, len, tzbsp_vm_bit(3)) ||
                    ref::HeldBy(start, len, tzbsp_vm_bit(20)) ||
                    ref::HeldBy(start, len, tzbsp_vm_bit(14));
    EXPECT_EQ(tzbsp_is_ns_range(start, len), ns);
    EXPECT_EQ(tzbsp_is_vm4_range(start, len), ref::HeldBy(start, len, tzbsp_vm_bit(4)));
  }
  for (uint32_t vm : {0u, 3u, 5u, 9u, 14u}) {
    uint32_t got[2] = {}, want[2] = {};
    EXPECT_EQ(tzbsp_ac_count_vm_pages(vm, got), 0);
    ref::CountVmPages(vm, want);
    EXPECT_EQ(got[0], want[0]) << "vm " << vm;
    EXPECT_EQ(got[1], want[1]) << "vm " << vm;
  }
}

// The owner-byte writes (in-use marks, assignments to one VM and to several)
// against the same bytes written a page at a time, over the random window
// and a record whose RAM ends inside it: the whole record, 4 GiB ending
// inside it, ranges crossing and leaving RAM or the record, odd pages inside
// large ranges and unaligned ones.
TEST_F(AcRangeTest, OwnerWritesMatchPageByPageWrites) {
  std::mt19937_64 rng(17);
  RandomWindow(rng);
  Owner(kBuf + 0x100000000ull) = 0x25;  // an odd page deep inside the large ranges
  Owner(kBuf + 0x100001000ull) = 0xa3;
  const uint64_t table_end = kDdr + uint64_t{TZBSP_AC_TABLE_PAGES} * kPage;
  // A target with RAM up to 5.5 GiB: no VM owns the pages past its end.
  const uint64_t ram_end = kDdr + 0x160000000ull;
  memset(&Owner(ram_end), 0, (table_end - ram_end) / kPage);
  const struct {
    uint64_t start, length;
  } ranges[] = {
      {kDdr, table_end - kDdr},
      {kDdr, 0x100000000ull},
      {kBuf + kWindowPages * kPage, 0x100000000ull},
      {kBuf + 0x100000000ull - 0x5000, 0x9000},
      {kBuf + 0x100001000ull, 0x1000},
      {kBuf + 0x100002000ull, 0},
      {ram_end - 0x21000, 0x40000},
      {ram_end - 0x1000, 0x1000},
      {ram_end, 0x10000},
      {table_end - 0x3000, 0x4000},
      {table_end, 0x1000},
      {kBuf, kWindowPages * kPage},
      {kBuf + 0x7000, 0x53000},
      {kBuf + 0x800, 0x10000},
      {kDdr - 0x1000, 0x2000},
      {kBuf, ~uint64_t{0} - 0xfff},
  };
  for (const auto& r : ranges) {
    SCOPED_TRACE(testing::Message() << std::hex << r.start << " + " << r.length);
    for (int op = 0; op < 5; ++op) {
      SCOPED_TRACE(op);
      ref::Record want = ref::Snapshot();
      int want_rc = 0, got_rc = 0;
      if (op < 2) {
        want_rc = ref::MarkInUse(want, r.start, r.length, op == 0);
        got_rc = ACMarkMemoryInUse(r.start, r.length, op == 0);
      } else {
        // From the VMs holding the range's first page (op 2 and 3: to VM 5,
        // read-only then read-write; op 4: to VMs 3 and 14).
        const uint64_t first = r.start >= kDdr ? (r.start - kDdr) / kPage : 0;
        const uint32_t holders = first < TZBSP_AC_TABLE_PAGES ? ref::Holders(first) : 8;
        std::vector<uint32_t> src;
        for (uint32_t vm = 0; vm < 32; ++vm) {
          if ((holders >> vm) & 1) src.push_back(vm);
        }
        if (src.empty()) src.push_back(3);
        const tzbsp_ac_dst_vm to_5[] = {{5, op == 2 ? 4u : 6u, {}}};
        const tzbsp_ac_dst_vm to_3_14[] = {{3, 6, {}}, {14, 4, {}}};
        const tzbsp_ac_mem_range range = {r.start, r.length};
        uint32_t sources = 0;
        for (uint32_t vm : src) sources |= tzbsp_vm_bit(vm == 21 ? 1 : vm);
        want_rc = ref::Assign(want, r.start, r.length, sources,
                              op == 4   ? TZBSP_AC_SHARED
                              : op == 2 ? 0x05
                                        : 0x25);
        got_rc = op == 4 ? tzbsp_ac_assign_ranges(&range, sizeof(range), src.data(), src.size() * 4,
                                                  to_3_14, sizeof(to_3_14))
                         : tzbsp_ac_assign_ranges(&range, sizeof(range), src.data(), src.size() * 4,
                                                  to_5, sizeof(to_5));
      }
      ASSERT_EQ(got_rc, want_rc);
      const ref::Record got = ref::Snapshot();
      ASSERT_TRUE(got.owners == want.owners);
      ASSERT_TRUE(got.parity == want.parity);
    }
  }
}

// A range list that names the same memory many times (the whole record over
// and over, ranges shifted by odd pages across one another, two ranges in
// turn) against the page-by-page walk: the same code, owner bytes and
// parity, whether the request passes or an in-use page or a foreign holder
// in its last range refuses it.
TEST_F(AcRangeTest, RangeListsThatRepeatMemoryMatchPageByPageWrites) {
  const uint64_t table_end = kDdr + uint64_t{TZBSP_AC_TABLE_PAGES} * kPage;
  const uint64_t hi = 0x100000000ull;  // VM 3's memory from 4 GiB on
  std::vector<tzbsp_ac_mem_range> whole(40, tzbsp_ac_mem_range{kDdr, table_end - kDdr});
  // 4 GiB: more than the 32-bit length of one shared record holds.
  std::vector<tzbsp_ac_mem_range> high(40, tzbsp_ac_mem_range{hi, hi});
  std::vector<tzbsp_ac_mem_range> shifted, turns, last_in_use, last_foreign;
  for (uint64_t k = 0; k < 40; ++k) {
    shifted.push_back({hi + (k * 37 % 1024) * kPage, (1 + k * 613 % 3000) * kPage});
    turns.push_back(k % 2 ? tzbsp_ac_mem_range{hi, 0x2001000}
                          : tzbsp_ac_mem_range{hi + 0x40000000ull, 0x3ff000});
  }
  last_in_use = high;
  last_in_use.back() = {hi + 0x7fff000, 0x2000};
  last_foreign = shifted;
  last_foreign.back() = {hi + 0x80000000ull - 0x1000, 0x3000};
  const struct {
    const char* what;
    const std::vector<tzbsp_ac_mem_range>* ranges;
  } cases[] = {
      {"whole record", &whole},
      {"4 GiB", &high},
      {"shifted", &shifted},
      {"two in turn", &turns},
      {"in-use page last", &last_in_use},
      {"foreign holder last", &last_foreign},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int two = 0; two < 2; ++two) {
      // The odd pages that the last ranges meet.
      if (c.ranges == &last_in_use) Owner(hi + 0x8000000) = 0xa3;
      if (c.ranges == &last_foreign) Owner(hi + 0x80000000ull) = 0x2e;
      ref::Record want = ref::Snapshot();
      const tzbsp_ac_dst_vm to_5[] = {{5, 6, {}}};
      const tzbsp_ac_dst_vm to_3_14[] = {{3, 6, {}}, {14, 4, {}}};
      const uint32_t src[] = {3};
      const std::vector<tzbsp_ac_mem_range>& ranges = *c.ranges;
      const int want_rc = ref::Assign(want, ranges, tzbsp_vm_bit(3), two ? TZBSP_AC_SHARED : 0x25);
      const int got_rc = tzbsp_ac_assign_ranges(
          ranges.data(), static_cast<uint32_t>(ranges.size() * 16), src, sizeof(src),
          two ? to_3_14 : to_5, two ? sizeof(to_3_14) : sizeof(to_5));
      ASSERT_EQ(got_rc, want_rc) << two;
      const ref::Record got = ref::Snapshot();
      ASSERT_TRUE(got.owners == want.owners) << two;
      ASSERT_TRUE(got.parity == want.parity) << two;
      if (two && got_rc == 0 && c.ranges != &whole) {
        // Every shared page has the record of the last range that named it.
        for (const auto& r : ranges) {
          for (uint64_t pa = r.start; pa < r.start + r.length; pa += 0x100000) {
            uint32_t rd = 0, wr = 0;
            bool shared = false;
            ref::Rights((pa - kDdr) / kPage, &rd, &wr, &shared);
            EXPECT_TRUE(shared);
            EXPECT_EQ(rd, tzbsp_vm_bit(3) | tzbsp_vm_bit(14));
            EXPECT_EQ(wr, tzbsp_vm_bit(3));
          }
        }
      }
      if (got_rc == 0) {
        // Back to VM 3 alone, through the same list.
        const uint32_t from[] = {two ? 3u : 5u, 14};
        const tzbsp_ac_dst_vm to_3[] = {{3, 6, {}}};
        EXPECT_EQ(tzbsp_ac_assign_ranges(ranges.data(), static_cast<uint32_t>(ranges.size() * 16),
                                         from, two ? 8 : 4, to_3, sizeof(to_3)),
                  0);
      }
      Owner(hi + 0x8000000) = 0x23;
      Owner(hi + 0x80000000ull) = 0x23;
    }
  }
}

// The range checks translate a whole mapping at a time: pages that a large
// range's translation maps elsewhere, or makes fault, in its middle or at its
// ends still decide the answer as the page-by-page walk has them decide it.
TEST_F(AcRangeTest, RangeChecksSeeEveryPageTheyTranslateElsewhere) {
  const uint64_t table_end = kDdr + uint64_t{TZBSP_AC_TABLE_PAGES} * kPage;
  const uint64_t secure_page = tzbsp_layout::kSecureDdrBase;
  Owner(kBuf + 0x40000) = 0x24;  // a VM 4 page amid the normal world's
  struct Remap {
    uint64_t va, pa;  // pa 0: the page faults
  };
  const std::vector<std::vector<Remap>> layouts = {
      {},
      {{kBuf + 0x7000, secure_page}},                     // one page into secure RAM
      {{kBuf + 0x7000, kBuf + 0x9000}},                   // elsewhere in the normal world
      {{kBuf + 0x7000, kBuf + 0x40000}},                  // onto the VM 4 page
      {{kBuf + 0x7000, 0}},                               // faults: checked at its own address
      {{table_end - kPage, kBuf}, {kDdr, kBuf + kPage}},  // both ends mapped back inside
      {{0x3d & ~(kPage - 1), kBuf}},                      // below DDR, mapped into it
      {{kBuf + 0x100000000ull - kPage, secure_page + kPage}},
  };
  const std::vector<std::pair<uint64_t, uint64_t>> ranges = {
      {kDdr, table_end - kDdr},
      {kDdr, 0x100000000ull},
      {kBuf, 0x100000000ull},
      {kBuf + 0x800, 0x100000000ull - 0x1000},
      {table_end - 0x80000000, 0x100000000ull},
      {table_end - kPage, 0x100000000ull},
      {kBuf + 0x7000, kPage},
      {kBuf + 0x6fff, 2},
      {0x3d, 0x6f58954c},
      {kBuf, 0x10000},
  };
  for (size_t l = 0; l < layouts.size(); ++l) {
    soc::ResetTranslation();
    for (const Remap& m : layouts[l]) {
      if (m.pa == 0) {
        soc::UnmapPage(m.va);
      } else {
        soc::MapPage(m.va, m.pa);
      }
    }
    for (const auto& [start, len] : ranges) {
      SCOPED_TRACE(testing::Message()
                   << "layout " << l << ": " << std::hex << start << " + " << len);
      const bool ns = ref::HeldBy(start, len, tzbsp_vm_bit(3)) ||
                      ref::HeldBy(start, len, tzbsp_vm_bit(20)) ||
                      ref::HeldBy(start, len, tzbsp_vm_bit(14));
      EXPECT_EQ(tzbsp_is_ns_range(start, len), ns);
      EXPECT_EQ(tzbsp_is_vm4_range(start, len), ref::HeldBy(start, len, tzbsp_vm_bit(4)));
    }
  }
  // A few answers the table must hold, whatever the reference says.
  soc::ResetTranslation();
  EXPECT_TRUE(tzbsp_is_ns_range(kBuf, 0x10000));
  soc::MapPage(kBuf + 0x7000, secure_page);
  EXPECT_FALSE(tzbsp_is_ns_range(kBuf, 0x10000));
  soc::MapPage(kBuf + 0x7000, kBuf + 0x40000);
  EXPECT_TRUE(tzbsp_is_vm4_range(kBuf + 0x7000, kPage));
  soc::ResetTranslation();
}

TEST_F(AcRangeTest, SharedPageWithoutRecordIsFatal) {
  Owner(kBuf) = TZBSP_AC_SHARED;
  EXPECT_EXIT(tzbsp_is_ns_range(kBuf, 0x10), ::testing::ExitedWithCode(soc::kHaltExitStatus), "");
}

}  // namespace
