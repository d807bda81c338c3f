#include "secure/monitor/mmu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/soc/soc.h"

namespace {

// A walk of the VMSAv8-64 4 KiB-granule format, written from the
// architecture's descriptor layout rather than from the builder.
struct Walk {
  bool valid = false;
  int level = 0;
  uint64_t pa = 0;
  uint64_t desc = 0;
};

Walk Translate(const uint64_t* l1, uint64_t va) {
  Walk w;
  uint64_t d = l1[(va >> 30) & 7];
  w.level = 1;
  for (;;) {
    if ((d & 1) == 0) return w;
    bool table = (d & 2) != 0;
    if (w.level == 3) {
      if (!table) return w;  // reserved encoding at level 3
      w.valid = true;
      w.pa = (d & 0xfffffff000ull) | (va & 0xfff);
      w.desc = d;
      return w;
    }
    if (!table) {
      uint64_t span = w.level == 1 ? (1ull << 30) : (1ull << 21);
      w.valid = true;
      w.pa = (d & 0xfffffff000ull & ~(span - 1)) | (va & (span - 1));
      w.desc = d;
      return w;
    }
    const uint64_t* next = reinterpret_cast<const uint64_t*>(d & 0x0000fffffffff000ull);
    ++w.level;
    d = next[(va >> (w.level == 2 ? 21 : 12)) & 511];
  }
}

class Mmu : public ::testing::Test {
 protected:
  void SetUp() override {
    soc::Reset();  // CurrentEL reads EL1: the EL1 context slot
    pool_ = static_cast<uint64_t*>(std::aligned_alloc(4096, 4096 * 13));
    std::memset(pool_, 0, 4096 * 13);
    std::memset(&ctx_, 0, sizeof(ctx_));
    ctx_.l1_table = pool_;
    ctx_.l2_pool = pool_ + 512;
    ctx_.l2_count = 2;
    ctx_.l3_pool = pool_ + 512 * 3;
    ctx_.l3_count = 4;
    std::memset(regions_, 0, sizeof(regions_));
    regions_[0].pa = TZBSP_MMU_REGION_END;
    ASSERT_EQ(tzbsp_mmu_ctx_install(&ctx_), 0);
    ASSERT_EQ(tzbsp_mmu_build(regions_, 15), 0);
  }
  void TearDown() override {
    tzbsp_mmu_ctx_install(nullptr);
    std::free(pool_);
  }

  uint64_t* pool_ = nullptr;
  tzbsp_mmu_ctx ctx_;
  tzbsp_mmu_region regions_[15];
};

TEST(MmuAttr, DescriptorBits) {
  struct {
    uint32_t attr;
    uint64_t bits;
  } cases[] = {
      {0x8041, (1ull << 54) | (3u << 8) | (1u << 10) | (1u << 2) | 1},  // device, XN
      {0x8025, (3u << 8) | (1u << 10) | (2u << 6) | (5u << 2) | 1},     // read-only, executable
      {0x9045, (1ull << 54) | (1ull << 53) | (3u << 8) | (1u << 10) | (5u << 2) | 1},
      {0x4042, (1ull << 54) | (2u << 8) | (1u << 10) | (2u << 2) | 1},  // outer shareable
      {0x2008, (1u << 5) | (1u << 10) | 1},                             // NS; index 8 gives 0
      {0x800, 1u << 10},                                                // unmapped
  };
  for (const auto& c : cases) EXPECT_EQ(tzbsp_mmu_attr_bits(c.attr), c.bits) << std::hex << c.attr;
}

TEST_F(Mmu, BlocksAndPagesByAlignment) {
  // 4 MiB, 2 MiB aligned, 1 GiB unaligned: two level-2 blocks.
  ASSERT_EQ(tzbsp_mmu_remap(0x40200000, 0x80200000, 4096, 0x8045), 0);
  for (uint64_t off : {0x0ull, 0x1fffffull, 0x200000ull, 0x3fffffull}) {
    Walk w = Translate(ctx_.l1_table, 0x40200000 + off);
    EXPECT_TRUE(w.valid);
    EXPECT_EQ(w.level, 2);
    EXPECT_EQ(w.pa, 0x80200000 + off);
  }
  EXPECT_FALSE(Translate(ctx_.l1_table, 0x40600000).valid);
  // 12 KiB at an odd page: three level-3 pages.
  ASSERT_EQ(tzbsp_mmu_remap(0x1000 * 7, 0x1000 * 7, 12, 0x8025), 0);
  for (int p = 7; p < 10; ++p) {
    Walk w = Translate(ctx_.l1_table, 0x1000 * p);
    EXPECT_TRUE(w.valid);
    EXPECT_EQ(w.level, 3);
    EXPECT_EQ((w.desc >> 6) & 3, 2u) << "read-only";
    EXPECT_EQ((w.desc >> 54) & 1, 0u) << "executable";
  }
  EXPECT_FALSE(Translate(ctx_.l1_table, 0x1000 * 10).valid);
  EXPECT_EQ(ctx_.used[1], 2);
  EXPECT_EQ(ctx_.used[2], 1);
  // A whole aligned GiB is one level-1 block.
  ASSERT_EQ(tzbsp_mmu_remap(0x80000000, 0x80000000, 1024 * 1024, 0x8041), 0);
  EXPECT_EQ(Translate(ctx_.l1_table, 0x80001234).level, 1);
}

TEST_F(Mmu, SplittingABlockKeepsItsMapping) {
  ASSERT_EQ(tzbsp_mmu_remap(0x200000, 0x10200000, 2048, 0x8045), 0);
  ASSERT_EQ(tzbsp_mmu_remap(0x203000, 0x0e000000, 4, 0x800), 0);
  for (uint64_t off = 0; off < 0x200000; off += 0x1000) {
    Walk w = Translate(ctx_.l1_table, 0x200000 + off);
    if (off == 0x3000) {
      EXPECT_FALSE(w.valid) << "attribute 0x800 leaves the page unmapped";
      continue;
    }
    ASSERT_TRUE(w.valid) << off;
    ASSERT_EQ(w.level, 3) << off;
    EXPECT_EQ(w.pa, 0x10200000 + off);
    EXPECT_EQ((w.desc >> 54) & 1, 1u);
  }
}

TEST_F(Mmu, Errors) {
  struct {
    uint64_t va, pa, size_kb;
    int expect;
  } cases[] = {
      {0x1001, 0x1000, 4, -18},
      {0x1000, 0x1800, 4, -18},
      {0x200000000, 0, 4, -18},
      {0x1000, 0x1000, 6, -17},
      {0x1000, 0x1000, 9 * 1024 * 1024, -17},
      {0x1ffffe000, 0x1000, 16, -17},
      // The physical range may not end above 8 GiB either.
      {0x1000, 0x1ffffe000, 16, -17},
      // A size whose byte count wraps past 2^64 to one page is still above 8 GiB.
      {0x180000000, 0x180000000, (uint64_t{1} << 54) + 4, -17},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tzbsp_mmu_remap(c.va, c.pa, c.size_kb, 0x8045), c.expect) << std::hex << c.va;
  }
  EXPECT_EQ(ctx_.l1_table[6], 0u) << "a refused size maps nothing";
  // Pages over 10 MiB whose addresses differ in their 2 MiB alignment need
  // five level-3 tables; the pool has four, so nothing changes.
  EXPECT_EQ(tzbsp_mmu_remap(0, 0x1000, 10 * 1024, 0x8045), -15);
  EXPECT_EQ(ctx_.used[1], 0);
  EXPECT_EQ(ctx_.used[2], 0);
  EXPECT_EQ(ctx_.l1_table[0], 0u);
  EXPECT_EQ(tzbsp_mmu_remap(0, 0x1000, 8 * 1024, 0x8045), 0);
  EXPECT_EQ(ctx_.used[2], 4);
  EXPECT_TRUE(Translate(ctx_.l1_table, 0x7ff000).valid);
}

TEST_F(Mmu, SortedListAndRebuild) {
  ASSERT_EQ(tzbsp_mmu_map(0x300000, 0x300000, 8, 0x8045), 0);
  ASSERT_EQ(tzbsp_mmu_map(0x100000, 0x100000, 4, 0x8045), 0);
  ASSERT_EQ(tzbsp_mmu_map(0x100000, 0x100000, 2048, 0x8041), 0);
  EXPECT_EQ(regions_[0].size_kb, 2048u) << "larger first for equal addresses";
  EXPECT_EQ(regions_[1].size_kb, 4u);
  EXPECT_EQ(regions_[2].pa, 0x300000u);
  EXPECT_EQ(regions_[3].pa, TZBSP_MMU_REGION_END);
  EXPECT_FALSE(Translate(ctx_.l1_table, 0x100000).valid) << "applied only at the next build";
  ASSERT_EQ(tzbsp_mmu_rebuild(), 0);
  Walk small = Translate(ctx_.l1_table, 0x100000);
  Walk rest = Translate(ctx_.l1_table, 0x101000);
  ASSERT_TRUE(small.valid && rest.valid);
  EXPECT_EQ(small.desc & 0x1c, 5u << 2) << "the smaller region overrides its part";
  EXPECT_EQ(rest.desc & 0x1c, 1u << 2);
  tzbsp_mmu_ctx_install(nullptr);
  EXPECT_EQ(tzbsp_mmu_remap(0, 0, 4, 0x8045), -1);
}

}  // namespace
