#include "secure/security/boot_mmu.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/soc/soc.h"
#include "secure/kernel/kernel_mmu.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/monitor_call.h"
#include "secure/kernel/testing/descriptor_walk.h"

// The library's stop for a mapping list without room ends this test process
// with its own status, so that a death test can tell it from other exits.
constexpr int kSpinExit = 0x3c;
extern "C" [[noreturn]] void __wrap_tzbsp_loop_forever(void) { _exit(kSpinExit); }

// The image's layout hook; these tests open their own pool.
extern "C" const tzbsp_kernel_layout* tzbsp_target_kernel_layout(void) { return nullptr; }

namespace {

// Below 2 GiB, where the sanitizer runtimes leave memory to the program: the
// tables must lie in the 33-bit space they map.
constexpr uint64_t kPoolAt = 0x30000000;
constexpr size_t kPoolSize = 0x3f000;
constexpr uint32_t kNc = 0x9042, kRw = 0x9045, kDevice = 0x9041;

class BootMmu : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    void* p = mmap(reinterpret_cast<void*>(kPoolAt), kPoolSize, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ(p, reinterpret_cast<void*>(kPoolAt));
    std::memset(p, 0xa5, kPoolSize);
    pool_ = static_cast<tzbsp_kmap_pool*>(p);
    hw_[0] = {0, TZBSP_MMU_REGION_END, 0, 0, 0};
  }
  void TearDown() override {
    tzbsp_mmu_ctx_install(nullptr);
    if (pool_ != nullptr) munmap(pool_, kPoolSize);
  }

  // Fills the pool's context record with the register regions `hw` and
  // opens it.
  void Open() {
    ASSERT_EQ(tzbsp_kmap_pool_init(pool_, hw_), 0);
    ASSERT_EQ(tzbsp_boot_mmu_open(&pool_->ctx), 0);
  }
  int32_t Commit() { return tzbsp_boot_mmu_commit(pool_->regions, TZBSP_KMAP_REGIONS); }
  uint64_t Root() const { return reinterpret_cast<uint64_t>(pool_->top); }

  // The mapping list up to its end marker, as {physical, KiB, attribute}.
  struct Rec {
    uint64_t pa, kb;
    uint32_t attr;
    bool operator==(const Rec& o) const { return pa == o.pa && kb == o.kb && attr == o.attr; }
  };
  std::vector<Rec> List() const {
    std::vector<Rec> out;
    for (const tzbsp_mmu_region& r : pool_->regions) {
      if (r.pa == TZBSP_MMU_REGION_END) break;
      out.push_back({r.pa, r.size_kb, r.attr});
    }
    return out;
  }

  // Where the first data-cache operation `op` on the pool's first line
  // stands in this CPU's log after `from`, or -1.
  long PoolOp(tzbsp_sysop op, size_t from) const {
    const auto& ops = soc::OpLog(soc::CurrentCpu());
    for (size_t i = from; i < ops.size(); ++i) {
      if (ops[i].op == op && ops[i].arg == kPoolAt) return static_cast<long>(i);
    }
    return -1;
  }

  tzbsp_kmap_pool* pool_ = nullptr;
  tzbsp_mmu_region hw_[8];
};

// The list stays sorted by physical address, equal starts larger first, so
// that the monitor writes a smaller record over the larger one: page 0
// recorded after a DDR region at 0 ends up unmapped, and a small record at
// the start of a larger one overrides just its own pages.
TEST_F(BootMmu, RecordsAreBuiltInAddressOrderLargerFirst) {
  Open();
  ASSERT_EQ(tzbsp_boot_mmu_map(0, 0, 512 * 1024, kNc), 0);  // DDR at 0
  ASSERT_EQ(tzbsp_boot_mmu_map(0, 0, 4, TZBSP_MMU_UNMAPPED), 0);
  ASSERT_EQ(tzbsp_boot_mmu_map(0x40000000, 0x40000000, 8, kRw), 0);
  ASSERT_EQ(tzbsp_boot_mmu_map(0x40000000, 0x40000000, 64, kDevice), 0);
  // Virtual and physical addresses keep their places in the record.
  ASSERT_EQ(tzbsp_boot_mmu_map(0x60000000, 0x50000000, 4, kRw), 0);
  EXPECT_EQ(List(), (std::vector<Rec>{{0, 512 * 1024, kNc},
                                      {0, 4, TZBSP_MMU_UNMAPPED},
                                      {0x40000000, 64, kDevice},
                                      {0x40000000, 8, kRw},
                                      {0x50000000, 4, kRw}}));
  EXPECT_EQ(pool_->regions[4].va, 0x60000000u);

  ASSERT_EQ(Commit(), 0);
  EXPECT_TRUE(pool_->ctx.active);
  struct Case {
    const char* what;
    uint64_t va;
    bool valid;
    uint64_t pa, attr_index;
  } cases[] = {
      {"page 0", 0x0, false, 0, 0},
      {"DDR after page 0", 0x1000, true, 0x1000, 2},
      {"DDR end", 0x1ffffff8, true, 0x1ffffff8, 2},
      {"smaller record over the larger", 0x40001000, true, 0x40001000, 5},
      {"rest of the larger record", 0x40002000, true, 0x40002000, 1},
      {"beyond both", 0x40010000, false, 0, 0},
      {"moved page", 0x60000010, true, 0x50000010, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DescriptorWalk w = TranslateWalk(Root(), c.va);
    ASSERT_EQ(w.valid, c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(w.pa, c.pa);
    EXPECT_EQ(DescAttrIndex(w.desc), c.attr_index);
  }
}

// The region is open to the monitor from open to commit: the monitor drops
// its stale lines when it opens and writes its lines back when it closes,
// also after a build that failed.
TEST_F(BootMmu, CommitClosesTheRegionWhateverTheBuildAnswered) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "failed build" : "good build");
    size_t mark = soc::OpLog(soc::CurrentCpu()).size();
    Open();
    long opened = PoolOp(SYSOP_DC_IVAC, mark);
    ASSERT_GE(opened, 0);
    EXPECT_EQ(PoolOp(SYSOP_DC_CIVAC, mark), -1);
    if (fail) {
      ASSERT_EQ(tzbsp_boot_mmu_map(0x1000, 0x1800, 4, kRw), 0);
    }
    EXPECT_EQ(Commit(), fail ? -18 : 0);
    EXPECT_GT(PoolOp(SYSOP_DC_CIVAC, static_cast<size_t>(opened)), opened);
  }
}

// A failed build answers the library's status for the first record it could
// not write; nothing installed answers -1.
TEST_F(BootMmu, FailedBuildsReportTheirStatus) {
  struct Case {
    const char* what;
    tzbsp_mmu_region bad;
    int32_t status;
  } cases[] = {
      {"physical address not page aligned", {0x9000000, 0x9000800, 4, kDevice, 0}, -18},
      {"address beyond 8 GiB", {0x200000000, 0x200000000, 4, kRw, 0}, -18},
      {"size not whole pages", {0x9000000, 0x9000000, 6, kDevice, 0}, -17},
      {"range ending beyond 8 GiB", {0x1fffff000, 0x1fffff000, 8, kRw, 0}, -17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hw_[0] = c.bad;
    hw_[1] = {0, TZBSP_MMU_REGION_END, 0, 0, 0};
    Open();
    EXPECT_EQ(Commit(), c.status);
  }
  tzbsp_mmu_ctx_install(nullptr);
  EXPECT_EQ(Commit(), -1);
  EXPECT_EQ(tzbsp_boot_mmu_map(0, 0, 4, kRw), -1);
}

TEST_F(BootMmu, OpenRefusesARecordWithoutLockArea) {
  EXPECT_EQ(tzbsp_boot_mmu_open(nullptr), -16);
  ASSERT_EQ(tzbsp_kmap_pool_init(pool_, hw_), 0);
  pool_->ctx.lock_data = nullptr;
  EXPECT_EQ(tzbsp_boot_mmu_open(&pool_->ctx), -16);
  EXPECT_EQ(tzbsp_boot_mmu_map(0, 0, 4, kRw), -1);
}

// The list holds one record less than its 28 slots: with six records from
// the image, 21 more fit and the next one stops the kernel.
TEST_F(BootMmu, TwentySeventhRecordFitsTheTwentyEighthHalts) {
  for (uint32_t i = 0; i < 6; ++i) {
    hw_[i] = {0x9000000 + i * 0x1000ull, 0x9000000 + i * 0x1000ull, 4, kDevice, 0};
  }
  hw_[6] = {0, TZBSP_MMU_REGION_END, 0, 0, 0};
  Open();
  for (uint64_t i = 0; i < 21; ++i) {
    ASSERT_EQ(tzbsp_boot_mmu_map(0x40000000 + i * 0x1000, 0x40000000 + i * 0x1000, 4, kRw), 0);
  }
  ASSERT_EQ(List().size(), 27u);
  EXPECT_EQ(pool_->regions[27].pa, TZBSP_MMU_REGION_END);
  EXPECT_EXIT(tzbsp_boot_mmu_map(0x50000000, 0x50000000, 4, kRw),
              ::testing::ExitedWithCode(kSpinExit), "");
  const tzbsp_mmu_region one[] = {{0x50000000, 0x50000000, 4, kRw, 0},
                                  {0, TZBSP_MMU_REGION_END, 0, 0, 0}};
  EXPECT_EXIT(tzbsp_boot_mmu_add(one), ::testing::ExitedWithCode(kSpinExit), "");
  ASSERT_EQ(Commit(), 0);
  EXPECT_TRUE(TranslateWalk(Root(), 0x40014ff8).valid);
}

// The two list hooks: add records without writing entries, or write a
// list's entries into the built tables at once.
TEST_F(BootMmu, ListHooks) {
  EXPECT_EQ(tzbsp_boot_mmu_add(nullptr), -1);
  Open();
  EXPECT_EQ(tzbsp_boot_mmu_add(nullptr), -1);
  EXPECT_EQ(tzbsp_boot_mmu_build(nullptr), -1);
  const tzbsp_mmu_region list[] = {{0x41000000, 0x41000000, 4, kRw, 0},
                                   {0x40000000, 0x40000000, 8, kNc, 0},
                                   {0, TZBSP_MMU_REGION_END, 0, 0, 0}};
  ASSERT_EQ(tzbsp_boot_mmu_add(list), 0);
  EXPECT_EQ(List(), (std::vector<Rec>{{0x40000000, 8, kNc}, {0x41000000, 4, kRw}}));
  EXPECT_FALSE(TranslateWalk(Root(), 0x40000000).valid);
  ASSERT_EQ(Commit(), 0);
  EXPECT_TRUE(TranslateWalk(Root(), 0x40001000).valid);

  const tzbsp_mmu_region later[] = {{0x42000000, 0x42000000, 4, kDevice, 0},
                                    {0, TZBSP_MMU_REGION_END, 0, 0, 0}};
  ASSERT_EQ(tzbsp_boot_mmu_build(later), 0);
  DescriptorWalk w = TranslateWalk(Root(), 0x42000000);
  ASSERT_TRUE(w.valid);
  EXPECT_EQ(DescAttrIndex(w.desc), 1u);
  EXPECT_EQ(List().size(), 2u);  // written, not recorded
}

}  // namespace
