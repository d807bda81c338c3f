/*
 * Checks the memory pool at two levels: through a pool of known size over a member array, and
 * through the kernel heap in its own segment. The pool tests read block headers and pool counters
 * directly, so they pin down the block layout and the accounting as well as the returned pointers.
 * The heap tests go on to the hardware regions, the DDR region list and the device-layer objects,
 * whose effects show in shared globals and in the log.
 */
#include "secure/kernel/heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/phys.h"

extern "C" tzbsp_interim_remap g_tzbsp_interim_last_remap;
extern "C" uint32_t g_tzbsp_interim_remap_calls;

namespace {

using ::testing::ExitedWithCode;

class PoolTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_heap_deinit();
    // A pool that is already set up keeps its settings when initialised again, so each test starts
    // from a zeroed one.
    std::memset(&pool_, 0, sizeof(pool_));
    for (uint32_t& k : keys_) k = 0xffffffff;
    ASSERT_EQ(tzbsp_mem_pool_init(&pool_, &desc_, memory_, sizeof(memory_)), 1);
  }

  void* Alloc(uint32_t n) { return tzbsp_mem_pool_alloc(&pool_, &desc_, n); }
  void Free(void* p) { tzbsp_mem_pool_free(&pool_, &desc_, p); }
  static tzbsp_block_header* Header(void* p) {
    return reinterpret_cast<tzbsp_block_header*>(static_cast<uint8_t*>(p) - 8);
  }

  uint32_t keys_[5];
  uint16_t slots_[5] = {0, 1, 2, 3, 4};
  tzbsp_mem_pool_desc desc_ = {keys_, slots_, 0};
  tzbsp_mem_pool pool_;
  // The first 128 bytes become the lock area, which leaves exactly 4096 bytes of blocks; the
  // alignment puts the first block at offset 128 with nothing lost to rounding.
  alignas(16) uint8_t memory_[4096 + 128];
};

TEST_F(PoolTest, BlockSizesAndSlack) {
  struct Case {
    // A block is the request plus 8 header bytes, rounded up to 16, and the slack is what the
    // rounding added: 9 + 8 = 17 gives 32 with 15 spare, 100 + 8 = 108 gives 112 with 4.
    uint32_t request, block, slack;
  } cases[] = {{1, 16, 7}, {8, 16, 0}, {9, 32, 15}, {24, 32, 0}, {25, 48, 15}, {100, 112, 4}};
  for (const Case& c : cases) {
    void* p = Alloc(c.request);
    ASSERT_NE(p, nullptr) << c.request;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 8u);
    tzbsp_block_header* h = Header(p);
    EXPECT_EQ(h->size, c.block) << c.request;
    EXPECT_EQ(h->slack, c.slack) << c.request;
    EXPECT_EQ(h->state & 0xf, 0);
    uint16_t w[4];
    std::memcpy(w, h, 8);
    // The four header halfwords XOR to the pool's guard, so a single flipped bit anywhere in the
    // header shows.
    EXPECT_EQ(static_cast<uint16_t>(w[0] ^ w[1] ^ w[2] ^ w[3]), pool_.alloc_guard);
    EXPECT_EQ(tzbsp_mem_pool_block_size(p), c.request);
  }
  // Counts the requested bytes, 167 here, not the 256 bytes that the six blocks occupy.
  EXPECT_EQ(pool_.used, 1u + 8 + 9 + 24 + 25 + 100);
  EXPECT_EQ(pool_.largest, 100u);
}

TEST_F(PoolTest, SetUpFromTheDescriptor) {
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pool_.first) % 16, 0u);
  EXPECT_EQ(pool_.first, memory_ + 128);
  EXPECT_EQ(pool_.total, 4096u);
  EXPECT_EQ(pool_.key, keys_[0]);
  EXPECT_EQ(desc_.next, 1);
  // Already set up: a second call changes nothing.
  tzbsp_mem_pool before = pool_;
  EXPECT_EQ(tzbsp_mem_pool_init(&pool_, &desc_, memory_, sizeof(memory_)), 1);
  EXPECT_EQ(std::memcmp(&before, &pool_, sizeof(pool_)), 0);
}

TEST_F(PoolTest, NextFitMergesFreeNeighboursLazily) {
  void* a = Alloc(40);
  void* b = Alloc(40);
  void* c = Alloc(40);
  ASSERT_TRUE(a && b && c);
  Free(a);
  Free(b);
  EXPECT_EQ(pool_.blocks, 4);  // freeing does not merge
  // 80 + 8 rounds up to 96. The free tail behind c could hold that too, so getting a back shows
  // that the search met the freed blocks first.
  void* d = Alloc(80);         // needs the 48-byte blocks a and b together
  EXPECT_EQ(d, a);
  EXPECT_EQ(pool_.blocks, 3);
  Free(c);
  Free(d);
  // The last live allocation freed: one free block again, rover at the start.
  EXPECT_EQ(pool_.blocks, 1);
  EXPECT_EQ(pool_.rover, pool_.first);
  EXPECT_EQ(Alloc(1), static_cast<void*>(pool_.first + 8));
}

TEST_F(PoolTest, RequestsThatCannotBeServed) {
  EXPECT_EQ(Alloc(0), nullptr);
  EXPECT_EQ(Alloc(pool_.total + 1), nullptr);
  // Fill the pool with 16-byte blocks, free every other: 2048 bytes are
  // free but no run of two blocks is.
  void* p[256];
  // 8 + 8 makes one 16-byte block, and 256 of them use up all 4096 bytes.
  for (void*& q : p) q = Alloc(8);
  for (int i = 0; i < 256; i += 2) Free(p[i]);
  // 16 + 8 rounds up to 32, which takes two neighbouring free blocks.
  EXPECT_EQ(Alloc(16), nullptr);
  EXPECT_NE(Alloc(8), nullptr);
  EXPECT_EQ(tzbsp_mem_pool_free(&pool_, &desc_, nullptr), 1);
}

TEST_F(PoolTest, ReallocKeepsTheContents) {
  char* p = static_cast<char*>(Alloc(10));
  std::memcpy(p, "0123456789", 10);
  char* q = static_cast<char*>(tzbsp_mem_pool_realloc(&pool_, &desc_, p, 100));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(std::string(q, 10), "0123456789");
  EXPECT_EQ(tzbsp_mem_pool_realloc(&pool_, &desc_, q, 100000), nullptr);  // old block kept
  EXPECT_EQ(std::string(q, 10), "0123456789");
  // Size 0 frees the block, so this null is not a failure, unlike the one for 100000 bytes.
  EXPECT_EQ(tzbsp_mem_pool_realloc(&pool_, &desc_, q, 0), nullptr);
  EXPECT_EQ(pool_.used, 0u);
}

using PoolDeathTest = PoolTest;

TEST_F(PoolDeathTest, CorruptionStopsTheSystem) {
  // EXPECT_EXIT runs its statement in a child process, so the damage done here does not reach the
  // pool that the next cases use.
  EXPECT_EXIT(
      {
        void* p = Alloc(16);
        Free(p);
        Free(p);
      },
      ExitedWithCode(soc::kHaltExitStatus), "Error: NONE");
  // The block takes 16 + 8 = 24, rounded up to 32 bytes, and p starts 8 bytes into it, so p[24] is
  // the first byte of the next header. The damage is found when that neighbour is freed.
  EXPECT_EXIT(
      {
        uint8_t* p = static_cast<uint8_t*>(Alloc(16));
        void* next = Alloc(16);
        p[24] ^= 1;  // overrun of p's 32-byte block into the next one's header
        Free(next);
      },
      ExitedWithCode(soc::kHaltExitStatus), "Error: NONE");
  // Offset 200 is 8 past a 16-byte boundary, as a real block pointer is, but it lies inside the
  // single free block, where no block starts.
  EXPECT_EXIT(Free(memory_ + 200), ExitedWithCode(soc::kHaltExitStatus), "Error: NONE");
  EXPECT_EXIT(
      {
        pool_.key ^= 1;
        Alloc(16);
      },
      ExitedWithCode(soc::kHaltExitStatus), "Error: NONE");
}

class HeapTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_heap_deinit();
    // The secure-boot fuse is read once, early in boot (it maps region 3).
    tzbsp_secboot_is_enabled(1);
    // Cleared after the fuse read, whose own mapping would otherwise be counted.
    g_tzbsp_interim_remap_calls = 0;
  }
};

TEST_F(HeapTest, KernelHeapLivesInItsSegment) {
  void* p = tzbsp_malloc(100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p, static_cast<uint8_t*>(phys_ptr(TZBSP_HEAP_BASE, 1)) + 128 + 8);
  EXPECT_EQ(tzbsp_heap_pool()->total, TZBSP_HEAP_SIZE - 128);
  void* q = nullptr;
  EXPECT_EQ(tzbsp_heap_alloc(16, nullptr), -1);
  EXPECT_EQ(tzbsp_heap_realloc(200, &p), 0);
  EXPECT_EQ(tzbsp_heap_realloc(16, nullptr), -1);
  // The segment's full size cannot be served, since the lock area and a block header come out of
  // it.
  EXPECT_EQ(tzbsp_heap_alloc(0x3b000, &q), -1);
  EXPECT_EQ(q, nullptr);
  tzbsp_free(p);
  tzbsp_free(nullptr);
  EXPECT_EQ(tzbsp_heap_pool()->used, 0u);
}

TEST_F(HeapTest, FailedAllocationIsLogged) {
  g_tzbsp_interim_debug.debug_allowed = true;
  EXPECT_EQ(tzbsp_malloc(0x100000), nullptr);
  EXPECT_NE(soc::LogText().find("(7000127 100000 0 0)"), std::string::npos) << soc::LogText();
}

TEST_F(HeapTest, HardwareRegions) {
  tzbsp_hw_region r;
  ASSERT_EQ(tzbsp_get_hw_region(3, &r), 0);
  EXPECT_EQ(r.phys, 0x76000u);
  EXPECT_EQ(r.size_kb, 4u);
  EXPECT_EQ(tzbsp_map_hw_region(1), 0);
  EXPECT_EQ(g_tzbsp_interim_last_remap.va, 0x72000u);
  EXPECT_EQ(g_tzbsp_interim_last_remap.pa, 0x72000u);
  EXPECT_EQ(g_tzbsp_interim_last_remap.size_kb, 8u);
  EXPECT_EQ(g_tzbsp_interim_last_remap.attr, 0x9041u);
  EXPECT_EQ(tzbsp_unmap_hw_region(4), 0);
  EXPECT_EQ(g_tzbsp_interim_last_remap.attr, 0x800u);
  tzbsp_unmap_hw_regions();
  // One map and one unmap from above, plus one call for each of the five regions, whether mapped
  // or not.
  EXPECT_EQ(g_tzbsp_interim_remap_calls, 2u + 5u);
  EXPECT_EQ(tzbsp_get_hw_region(5, &r), -1);
  EXPECT_EQ(tzbsp_map_hw_region(5), -1);
  EXPECT_EQ(g_tzbsp_interim_remap_calls, 7u);
  EXPECT_NE(soc::LogText().find("(7000029)"), std::string::npos);
}

TEST_F(HeapTest, RegionList) {
  uint64_t lo = 0, hi = 0;
  g_tzbsp_ddr_regions = {};
  EXPECT_EQ(tzbsp_region_list_span(&lo, &hi), 0);
  g_tzbsp_ddr_regions = {{{0x80000000, 0x40000000}, {0x100000000, 0x80000000}}, 2};
  EXPECT_EQ(tzbsp_region_list_span(&lo, &hi), 1);
  EXPECT_EQ(lo, 0x80000000u);
  // The span's upper end is exclusive, and the gap between the two regions does not show in it.
  EXPECT_EQ(hi, 0x180000000u);
  EXPECT_EQ(tzbsp_region_list_span(nullptr, &hi), 0);
  EXPECT_EQ(tzbsp_is_range_in_region_list(0x80000000, 0x1000), 1);
  // Ends at 0xc0000000, exactly where the first region ends.
  EXPECT_EQ(tzbsp_is_range_in_region_list(0xbffff000, 0x1000), 1);
  EXPECT_EQ(tzbsp_is_range_in_region_list(0xbffff000, 0x1001), 0);  // runs past the end
  EXPECT_EQ(tzbsp_is_range_in_region_list(0x7ffff000, 0x2000), 0);
  EXPECT_EQ(tzbsp_is_range_in_region_list(0x80000000, 0), 0);
  g_tzbsp_ddr_regions = {};
}

TEST_F(HeapTest, DeviceLayerMemoryObjects) {
  tzbsp_dal_mem* m = nullptr;
  EXPECT_EQ(tzbsp_dal_mem_create(0, 0x1000, 0x1000, 64, &m, nullptr), -1);
  EXPECT_EQ(tzbsp_heap_pool(), nullptr);  // nothing was allocated
  ASSERT_EQ(tzbsp_dal_mem_create(0x5, UINT64_MAX, UINT64_MAX, 100, &m, nullptr), 0);
  EXPECT_EQ(m->magic, TZBSP_DAL_MEM_MAGIC);
  // Bit 31 marks a descriptor that create allocated itself; the caller's own descriptor further
  // down goes without it.
  EXPECT_EQ(m->flags, 0x80000007u);
  EXPECT_EQ(m->virt % 32, 0u);
  EXPECT_EQ(m->virt, m->phys);
  tzbsp_dal_mem_info_t info;
  ASSERT_EQ(tzbsp_dal_mem_info(reinterpret_cast<tzbsp_dal_mem*>(reinterpret_cast<uintptr_t>(m) | 1),
                               &info),
            0);
  EXPECT_EQ(info.size, 100u);
  EXPECT_EQ(info.flags, 0u);
  tzbsp_dal_mem own;
  ASSERT_EQ(tzbsp_dal_mem_create(TZBSP_DAL_MEM_GIVEN_VA | 0x40010000, 0x5000, 0, 8, &m, &own), 0);
  EXPECT_EQ(m, &own);
  EXPECT_EQ(own.flags, 0x00410003u);
  EXPECT_EQ(own.virt, 0x5000u);
  EXPECT_EQ(tzbsp_dal_mem_create(TZBSP_DAL_MEM_GIVEN_VA, 0, 0, 8, &m, &own), -1);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(tzbsp_dal_cache_op_valid(2), 0);
  EXPECT_EQ(tzbsp_dal_cache_op_valid(4), -1);
  EXPECT_EQ(tzbsp_dal_mem_magic(), 0xdefadefau);
}

}  // namespace
