#include "secure/kernel/kernel_mmu.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/soc/bimc_model.h"
#include "platform/soc/soc.h"
#include "secure/kernel/boot_info.h"
#include "secure/kernel/clk.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/sysreg.h"
#include "secure/kernel/testing/descriptor_walk.h"

// The image's layout hook; these tests pass their layout directly.
extern "C" const tzbsp_kernel_layout* tzbsp_target_kernel_layout(void) { return nullptr; }

namespace {

constexpr tzbsp_kmap_span kEnd = {TZBSP_MMU_REGION_END, 0};
// A made-up image: two code spans (the second starts mid-page), constant
// data, data with a zero-sized span that is skipped, one shared page.
const tzbsp_kmap_span kCode[] = {{0x0b000000, 0x800}, {0x0b000800, 0x5100}, kEnd};
const tzbsp_kmap_span kRodata[] = {{0x0b006000, 0x1800}, kEnd};
const tzbsp_kmap_span kRwdata[] = {{0x0b008000, 0}, {0x0b008000, 0x3000}, kEnd};
const tzbsp_kmap_span kNcdata[] = {{0x0b0ff000, 0x1000}, kEnd};

// Below 2 GiB, clear of the regions the tests map: the low memory that every
// sanitizer runtime leaves to the program (AddressSanitizer's shadow starts at
// 2 GiB).
constexpr uint64_t kPoolAt = 0x30000000;
constexpr size_t kPoolSize = 0x3f000;

class KernelMmu : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    // The tables must lie in the 33-bit space they map.
    pool_ = mmap(reinterpret_cast<void*>(kPoolAt), kPoolSize, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ(pool_, reinterpret_cast<void*>(kPoolAt));
    std::memset(pool_, 0xa5, kPoolSize);
    // Register regions: id 0 of the region table and a device page, then a
    // read-write board region that the image's own regions override.
    hw_[0] = {0x00070000, 0x00070000, 8, TZBSP_KMAP_DEVICE, 0};
    hw_[1] = {0x09000000, 0x09000000, 4, TZBSP_KMAP_DEVICE, 0};
    hw_[2] = {0x0b000000, 0x0b000000, 16 * 1024, TZBSP_KMAP_RW, 0};
    hw_[3] = {0, TZBSP_MMU_REGION_END, 0, 0, 0};
    layout_ = {kCode,      kRodata,    kRwdata,    kNcdata,
               0x0b010000, 0x0b020000, 0x0b05c000, reinterpret_cast<uint64_t>(pool_),
               hw_};
    std::memset(&info_, 0, sizeof(info_));
    info_.version = 2;
    info_.count = 7;
  }
  void TearDown() override {
    tzbsp_mmu_ctx_install(nullptr);
    if (pool_ != MAP_FAILED) munmap(pool_, kPoolSize);
  }

  uint64_t Info() const { return reinterpret_cast<uint64_t>(&info_); }

  void* pool_ = nullptr;
  tzbsp_mmu_region hw_[4];
  tzbsp_kernel_layout layout_;
  tzbsp_boot_info info_;
};

TEST_F(KernelMmu, MapsTheImageDdrAndRegistersAndTurnsTheMmuOn) {
  ASSERT_EQ(
      tzbsp_kernel_mmu_setup(&layout_, Info(), 0x40000000, 0x50000000, 0x60000000, 0x70000000), 0u);
  uint64_t root = g_tzbsp_kernel_ttbr0;
  EXPECT_EQ(root, reinterpret_cast<uint64_t>(pool_));

  struct Case {
    const char* what;
    uint64_t va;
    bool valid;
    uint64_t attr_index, ap;
    bool pxn, uxn;
  } cases[] = {
      {"cold segment", 0x0b000000, true, 5, 2, false, true},
      {"code, last page", 0x0b005ff8, true, 5, 2, false, true},
      {"constant data", 0x0b007000, true, 5, 2, true, true},
      {"data", 0x0b00a000, true, 5, 0, true, true},
      {"shared boot page", 0x0b0ff000, true, 2, 0, true, true},
      {"boot stack", 0x0b011ff0, true, 5, 0, true, true},
      {"heap end", 0x0b020000 + 0x3b000 - 8, true, 5, 0, true, true},
      {"lock pages", 0x0b05d010, true, 2, 0, true, true},
      {"table pool", reinterpret_cast<uint64_t>(pool_) + 0x3e000, true, 5, 0, true, true},
      {"board region beyond the image", 0x0b400000, true, 5, 0, true, true},
      {"device page", 0x09000ff0, true, 1, 0, true, true},
      {"DDR start", 0x80000000, true, 2, 0, true, true},
      {"DDR, second channel", 0x100000000, true, 2, 0, true, true},
      {"DDR end", 0x1fffffff8, true, 2, 0, true, true},
      {"below DDR", 0x7ffffff8, false, 0, 0, false, false},
      {"register region 0 after the unmap", 0x00071000, false, 0, 0, false, false},
      {"page 0 with DDR present", 0x0, false, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DescriptorWalk w = TranslateWalk(root, c.va);
    ASSERT_EQ(w.valid, c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(w.pa, c.va);
    EXPECT_EQ(DescAttrIndex(w.desc), c.attr_index);
    EXPECT_EQ(DescAp(w.desc), c.ap);
    EXPECT_EQ(DescPxn(w.desc), c.pxn);
    EXPECT_EQ(DescUxn(w.desc), c.uxn);
  }

  EXPECT_EQ(soc::Reg(SYSREG_TTBR0_EL1), root);
  EXPECT_EQ(soc::Reg(SYSREG_MAIR_EL1), 0x00eeffaabb440400u);
  EXPECT_EQ(soc::Reg(SYSREG_TCR_EL1), 0x61b59f351fu);
  EXPECT_EQ(soc::Reg(SYSREG_SCTLR_EL1), 0x81005u);

  // The DDR list of the buffer checks (the chip's two channels), the boot
  // information copy and the monitor's ranges.
  ASSERT_EQ(g_tzbsp_ddr_regions.count, 2u);
  EXPECT_EQ(g_tzbsp_ddr_regions.regions[0].base, 0x80000000u);
  EXPECT_EQ(g_tzbsp_ddr_regions.regions[0].size, 0x80000000u);
  EXPECT_EQ(g_tzbsp_ddr_regions.regions[1].base, 0x100000000u);
  EXPECT_EQ(g_tzbsp_ddr_regions.regions[1].size, 0x100000000u);
  // Its span went to the bus layer.
  uint64_t lowest = 0, highest = 0;
  tzbsp_bus_ddr_span_get(&lowest, &highest);
  EXPECT_EQ(lowest, 0x80000000u);
  EXPECT_EQ(highest, 0x200000000u);
  EXPECT_EQ(g_tzbsp_boot_info.count, 7u);
  EXPECT_EQ(g_tzbsp_handover_ranges[3], 0x70000000u);
}

// The context handed to the table library: the top page, then the pool of
// 10 and the pool of 51 table pages, then the 28 region records, each
// directly after the one before; the register regions head the list.
TEST_F(KernelMmu, ContextRecordLaysItsTablesOutBackToBack) {
  auto* pool = static_cast<tzbsp_kmap_pool*>(pool_);
  ASSERT_EQ(tzbsp_kmap_pool_init(pool, hw_), 0);
  const tzbsp_mmu_ctx& ctx = pool->ctx;
  const uint8_t* base = static_cast<const uint8_t*>(pool_);
  EXPECT_EQ(ctx.active, 0);
  EXPECT_NE(ctx.lock_data, nullptr);
  EXPECT_NE(ctx.lock, nullptr);
  EXPECT_NE(ctx.unlock, nullptr);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(ctx.l1_table), base);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(ctx.l2_pool), base + 0x1000);
  EXPECT_EQ(ctx.l2_count, 10u);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(ctx.l3_pool), base + 0x1000 + 40 * 1024);
  EXPECT_EQ(ctx.l3_count, 51u);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(ctx.regions), base + 0x1000 + 244 * 1024);
  EXPECT_EQ(ctx.capacity, 28u);
  EXPECT_EQ(ctx.regions[0].pa, 0x00070000u);
  EXPECT_EQ(ctx.regions[2].size_kb, 16u * 1024);
  for (uint32_t i = 3; i < 28; ++i) EXPECT_EQ(ctx.regions[i].pa, TZBSP_MMU_REGION_END) << i;
  // Every pool page starts free.
  EXPECT_EQ(ctx.l2_pool[9 * 512], 2u);
  EXPECT_EQ(ctx.l3_pool[50 * 512], 2u);
}

TEST_F(KernelMmu, RegisterRegionsMapAgainAfterBoot) {
  ASSERT_EQ(tzbsp_kernel_mmu_setup(&layout_, Info(), 0, 0, 0, 0), 0u);
  ASSERT_EQ(tzbsp_map_hw_region(0), 0);
  DescriptorWalk w = TranslateWalk(g_tzbsp_kernel_ttbr0, 0x00071000);
  ASSERT_TRUE(w.valid);
  EXPECT_EQ(DescAttrIndex(w.desc), 1u);
  ASSERT_EQ(tzbsp_unmap_hw_region(0), 0);
  EXPECT_FALSE(TranslateWalk(g_tzbsp_kernel_ttbr0, 0x00071000).valid);
}

// Tables the monitor could not build stop the boot through the fatal path,
// with the build's status in the log, before translation is turned on. The
// event is the log's first entry, whose first word the stop overwrites with
// its own code.
TEST_F(KernelMmu, FailedTableBuildStopsTheBoot) {
  struct Case {
    const char* what;
    tzbsp_mmu_region bad;
    const char* log;
  } cases[] = {
      {"record not page aligned",
       {0x09000800, 0x09000800, 4, TZBSP_KMAP_DEVICE, 0},
       "0075 ffffffffffffffee[)]"},
      {"range beyond 8 GiB",
       {0x1fffff000, 0x1fffff000, 8, TZBSP_KMAP_DEVICE, 0},
       "0075 ffffffffffffffef[)]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hw_[1] = c.bad;
    EXPECT_EXIT(tzbsp_kernel_mmu_setup(&layout_, Info(), 0, 0, 0, 0),
                ::testing::ExitedWithCode(soc::kHaltExitStatus), c.log);
  }
}

TEST_F(KernelMmu, Failures) {
  EXPECT_EQ(tzbsp_kernel_mmu_setup(&layout_, 0, 0, 0, 0, 0), TZBSP_BOOT_PARKED);
  layout_.table_pool = 0;
  EXPECT_EQ(tzbsp_kernel_mmu_setup(&layout_, Info(), 0, 0, 0, 0), TZBSP_EV_MMU_CTX);
  layout_.table_pool = reinterpret_cast<uint64_t>(pool_) + 8;  // not page aligned
  EXPECT_EQ(tzbsp_kernel_mmu_setup(&layout_, Info(), 0, 0, 0, 0), TZBSP_EV_MMU_CTX);

  tzbsp_mem_region r[4];
  uint32_t n = 9;
  EXPECT_EQ(tzbsp_icbcfg_ddr_regions(&n, r, 3), 1);
  EXPECT_EQ(n, 0u);
  EXPECT_NE(soc::LogText().find("(700005a)"), std::string::npos);
}

// The DDR regions are what the memory controller's decoders hold, read as
// "/dev/icbcfg/boot" describes the controller and clipped to its DDR region
// [0x80000000, 0x200000000).
TEST_F(KernelMmu, DdrRegionsComeFromTheControllersDecoders) {
  struct Decoder {
    uint32_t channel, segment;
    uint64_t start, size;
    uint32_t interleave;
  };
  using Regions = std::vector<std::pair<uint64_t, uint64_t>>;
  const struct {
    const char* what;
    std::vector<Decoder> decoders;
    Regions want;
  } cases[] = {
      {"a segment past the region's end is cut there",
       {{0, 0, 0x100000000, 0x200000000, BIMC_INTERLEAVE_NONE}},
       {{0x100000000, 0x100000000}}},
      {"touching segments merge whole",
       {{0, 0, 0x80000000, 0x40000000, BIMC_INTERLEAVE_NONE},
        {0, 1, 0xc0000000, 0x40000000, BIMC_INTERLEAVE_NONE}},
       {{0x80000000, 0x80000000}}},
      {"an interleaved entry counts half, in either mode",
       {{0, 0, 0x80000000, 0x100000000, BIMC_INTERLEAVE_BASE_AND_MASK},
        {1, 0, 0x80000000, 0x100000000, BIMC_INTERLEAVE_MASK_ONLY}},
       {{0x80000000, 0x80000000}, {0x80000000, 0x80000000}}},
      {"the first two entries of each channel",
       {{0, 0, 0x80000000, 0x10000000, BIMC_INTERLEAVE_NONE},
        {0, 1, 0x100000000, 0x10000000, BIMC_INTERLEAVE_NONE},
        {0, 2, 0x180000000, 0x10000000, BIMC_INTERLEAVE_NONE},
        {1, 0, 0xc0000000, 0x10000000, BIMC_INTERLEAVE_NONE},
        {1, 1, 0x140000000, 0x10000000, BIMC_INTERLEAVE_NONE},
        {1, 2, 0x1c0000000, 0x10000000, BIMC_INTERLEAVE_NONE}},
       {{0x80000000, 0x10000000},
        {0x100000000, 0x10000000},
        {0xc0000000, 0x10000000},
        {0x140000000, 0x10000000}}},
      {"a segment below the region is left whole",
       {{0, 0, 0x40000000, 0x80000000, BIMC_INTERLEAVE_NONE}},
       {{0x40000000, 0x80000000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    soc::Bimc().Reset(2, 0x21);
    for (const Decoder& d : c.decoders) {
      ASSERT_TRUE(soc::Bimc().Map(d.channel, d.segment, d.start, d.size, false, d.interleave));
    }
    tzbsp_mem_region r[4] = {};
    uint32_t n = 0;
    ASSERT_EQ(tzbsp_icbcfg_ddr_regions(&n, r, 4), 0);
    Regions got;
    for (uint32_t i = 0; i < n; ++i) got.push_back({r[i].start, r[i].size});
    EXPECT_EQ(got, c.want);
  }
}

// Both channels holding one interleaved stretch give two overlapping
// regions, which the boot mapping maps once.
TEST_F(KernelMmu, OverlappingChannelsMapAsOneRegion) {
  soc::Bimc().Reset(2, 0x21);
  ASSERT_TRUE(soc::Bimc().Map(0, 0, 0x80000000, 0x100000000, false, BIMC_INTERLEAVE_MASK_ONLY));
  ASSERT_TRUE(soc::Bimc().Map(1, 0, 0x80000000, 0x100000000, false, BIMC_INTERLEAVE_MASK_ONLY));
  ASSERT_EQ(tzbsp_kernel_mmu_setup(&layout_, Info(), 0, 0, 0, 0), 0u);
  ASSERT_EQ(g_tzbsp_ddr_regions.count, 1u);
  EXPECT_EQ(g_tzbsp_ddr_regions.regions[0].base, 0x80000000u);
  EXPECT_EQ(g_tzbsp_ddr_regions.regions[0].size, 0x80000000u);
  EXPECT_TRUE(TranslateWalk(g_tzbsp_kernel_ttbr0, 0xfffffff8).valid);
  EXPECT_FALSE(TranslateWalk(g_tzbsp_kernel_ttbr0, 0x100000000).valid);
}

// A controller whose channels the device's channel map does not find: no
// regions, and the boot mapping stops with its events.
TEST_F(KernelMmu, UnreadableDecodersStopTheDdrMapping) {
  soc::Bimc().Reset(1, 0x21);
  tzbsp_mem_region r[4];
  uint32_t n = 9;
  EXPECT_EQ(tzbsp_icbcfg_ddr_regions(&n, r, 4), -1);
  EXPECT_EQ(n, 0u);
  const std::string log = soc::LogText();
  EXPECT_NE(log.find("(1000001 ffffffffffffffff)"), std::string::npos) << log;
  EXPECT_NE(log.find("(700005b)"), std::string::npos) << log;
  EXPECT_EQ(tzbsp_kernel_mmu_setup(&layout_, Info(), 0, 0, 0, 0), TZBSP_EV_DDR_MAP);
}

}  // namespace
