#include "secure/kernel/kernel_mmu.h"

#include <string.h>

#include "secure/access/icbcfg.h"
#include "secure/kernel/boot_info.h"
#include "secure/kernel/clk.h"
#include "secure/kernel/devcfg.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/monitor_wrappers.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/target_layout.h"
#include "secure/monitor/mon_lib.h"
#include "secure/security/boot_mmu.h"

extern "C" {
uint32_t g_tzbsp_chip_version;
uint64_t g_tzbsp_handover_ranges[4];
uint64_t g_tzbsp_kernel_ttbr0;
}

namespace {

constexpr uint64_t kPage = 0x1000;
constexpr uint32_t kDdrSlots = 4;

const tzbsp_kernel_layout* g_layout;

uint64_t size_kb(uint64_t start, uint64_t size) {
  uint64_t end = (start + size + kPage - 1) & ~(kPage - 1);
  return (end - (start & ~(kPage - 1))) / 1024;
}

int map(uint64_t start, uint64_t size, uint32_t attr) {
  if (size == 0) return 0;
  uint64_t base = start & ~(kPage - 1);
  return tzbsp_boot_mmu_map(base, base, static_cast<uint32_t>(size_kb(start, size)), attr);
}

int map_list(const tzbsp_kmap_span* list, uint32_t attr) {
  if (list == nullptr) return 0;
  for (; list->start != TZBSP_MMU_REGION_END; ++list) {
    int rc = map(list->start, list->size, attr);
    if (rc != 0) return rc;
  }
  return 0;
}

void lock_tables(void* l) { tzbsp_spin_lock(static_cast<tzbsp_spin_lock_t*>(l)); }
void unlock_tables(void* l) { tzbsp_spin_unlock(static_cast<tzbsp_spin_lock_t*>(l)); }
bool tables_locked(void* l) { return tzbsp_spin_lock_held(static_cast<tzbsp_spin_lock_t*>(l)); }

void log_event(uint32_t event) { tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{event}); }

// Step 4: the DDR regions, merged, uncached; page 0 stays unmapped when
// there is none.
uint32_t map_ddr(void) {
  tzbsp_mem_region regions[kDdrSlots] = {};
  uint32_t count = 0;
  if (tzbsp_icbcfg_ddr_regions(&count, regions, kDdrSlots) != 0) return TZBSP_EV_DDR_MAP;
  size_t n = tzbsp_merge_ranges(regions, count);
  g_tzbsp_ddr_regions = {};
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (regions[i].size == 0) continue;
    if (map(regions[i].start, regions[i].size, TZBSP_KMAP_NC) != 0) return TZBSP_EV_DDR_MAP;
    g_tzbsp_ddr_regions.regions[kept++] = {regions[i].start, regions[i].size};
  }
  g_tzbsp_ddr_regions.count = kept;
  uint64_t lowest = 0, highest = 0;
  if (tzbsp_region_list_span(&lowest, &highest) != 0) tzbsp_bus_ddr_span(lowest, highest);
  if (n == 0 && tzbsp_boot_mmu_map(0, 0, kPage / 1024, TZBSP_MMU_UNMAPPED) != 0) {
    return TZBSP_EV_DDR_MAP;
  }
  return 0;
}

}  // namespace

extern "C" {

int tzbsp_kmap_pool_init(tzbsp_kmap_pool* pool, const tzbsp_mmu_region* hw_regions) {
  if (pool == nullptr || (reinterpret_cast<uintptr_t>(pool) & (kPage - 1)) != 0) return -1;
  memset(pool->top, 0, sizeof(pool->top));
  uint32_t n = 0;
  if (hw_regions != nullptr) {
    for (; hw_regions[n].pa != TZBSP_MMU_REGION_END; ++n) {
      if (n + 1 >= TZBSP_KMAP_REGIONS) return -1;
      pool->regions[n] = hw_regions[n];
    }
  }
  for (uint32_t i = n; i < TZBSP_KMAP_REGIONS; ++i) {
    pool->regions[i] = {TZBSP_MMU_REGION_END, TZBSP_MMU_REGION_END, 0, 0, 0};
  }
  tzbsp_mmu_ctx& ctx = pool->ctx;
  memset(&ctx, 0, sizeof(ctx));
  ctx.lock_data = pool->lock;
  ctx.lock = lock_tables;
  ctx.unlock = unlock_tables;
  ctx.is_locked = tables_locked;
  ctx.l1_table = pool->top;
  ctx.l2_pool = pool->l2[0];
  ctx.l2_count = TZBSP_KMAP_L2_TABLES;
  ctx.l3_pool = pool->l3[0];
  ctx.l3_count = TZBSP_KMAP_L3_TABLES;
  ctx.regions = pool->regions;
  ctx.capacity = TZBSP_KMAP_REGIONS;
  // Every pool table starts free.
  for (auto& t : pool->l2) t[0] = 2;
  for (auto& t : pool->l3) t[0] = 2;
  return 0;
}

int tzbsp_mmu_ctx_init(void) {
  if (g_layout == nullptr || g_layout->table_pool == 0) return -1;
  auto* pool =
      static_cast<tzbsp_kmap_pool*>(phys_ptr(g_layout->table_pool, TZBSP_KMAP_TABLE_POOL_SIZE));
  if (tzbsp_kmap_pool_init(pool, g_layout->hw_regions) != 0) return -1;
  if (tzbsp_boot_mmu_open(&pool->ctx) != 0) return -1;
  g_tzbsp_kernel_ttbr0 = reinterpret_cast<uint64_t>(pool->top);
  return 0;
}

int tzbsp_icbcfg_ddr_regions(uint32_t* count_out, tzbsp_mem_region* regions, uint32_t max) {
  if (count_out == nullptr || regions == nullptr) return -1;
  *count_out = 0;
  icbcfg_ddr_segments table;
  int rc = icbcfg_get_ddr_segments("/dev/icbcfg/boot", &table);
  if (rc != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx)", uint64_t{TZBSP_EV_DEVCFG_ERROR},
              static_cast<int64_t>(rc));
    log_event(TZBSP_EV_DDR_PROPERTY);
    return -1;
  }
  if (max < kDdrSlots) {
    log_event(TZBSP_EV_DDR_SLOTS);
    return 1;
  }
  // The first two entries of each channel; an interleaved entry's size
  // counts both channels, of which this one holds half.
  uint32_t n = 0;
  for (uint32_t c = 0; c < ICBCFG_CHANNELS; ++c) {
    for (uint32_t e = 0; e < kDdrSlots / ICBCFG_CHANNELS; ++e) {
      const icbcfg_segment_entry& entry = table.channel[c][e];
      if (entry.size == 0) continue;
      regions[n++] = {entry.start, entry.interleaved != 0 ? entry.size / 2 : entry.size};
    }
  }
  *count_out = n;
  return 0;
}

uint32_t tzbsp_kernel_mmu_setup(const tzbsp_kernel_layout* layout, uint64_t boot_info,
                                uint64_t range1_start, uint64_t range1_end, uint64_t range2_start,
                                uint64_t range2_end) {
  // 1-2: boot information, chip version, the monitor's two ranges.
  if (boot_info == 0 || layout == nullptr) return TZBSP_BOOT_PARKED;
  g_tzbsp_chip_version = hwio_read32(tzbsp_layout::kChipVersionReg);
  g_tzbsp_handover_ranges[0] = range1_start;
  g_tzbsp_handover_ranges[1] = range1_end;
  g_tzbsp_handover_ranges[2] = range2_start;
  g_tzbsp_handover_ranges[3] = range2_end;
  g_layout = layout;

  // 3: diagnostic area and the translation-table context.
  tzbsp_diag_init(tzbsp_layout::kDiagArea);
  if (tzbsp_mmu_ctx_init() != 0) return TZBSP_EV_MMU_CTX;

  // 4: DDR.
  uint32_t event = map_ddr();
  if (event != 0) return event;

  // 5: the image's segments and fixed regions, then the tables.
  if (map_list(layout->code, TZBSP_KMAP_CODE) != 0 ||
      map_list(layout->rodata, TZBSP_KMAP_RODATA) != 0 ||
      map_list(layout->rwdata, TZBSP_KMAP_RW) != 0 ||
      map_list(layout->ncdata, TZBSP_KMAP_NC) != 0 ||
      map(layout->boot_stack, TZBSP_KMAP_BOOT_STACK_SIZE, TZBSP_KMAP_RW) != 0 ||
      map(layout->heap, TZBSP_KMAP_HEAP_SIZE, TZBSP_KMAP_RW) != 0 ||
      map(layout->locks, TZBSP_KMAP_LOCKS_SIZE, TZBSP_KMAP_NC) != 0 ||
      map(layout->table_pool, TZBSP_KMAP_TABLE_POOL_SIZE, TZBSP_KMAP_RW) != 0) {
    return TZBSP_EV_MMU_CTX;
  }
  // The monitor builds the tables. Translation over a table it could not
  // build would fault somewhere later, so a failed build is a fatal stop.
  auto* pool =
      static_cast<tzbsp_kmap_pool*>(phys_ptr(layout->table_pool, TZBSP_KMAP_TABLE_POOL_SIZE));
  int32_t built = tzbsp_boot_mmu_commit(pool->regions, TZBSP_KMAP_REGIONS);
  if (built != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx)", uint64_t{TZBSP_EV_MMU_CTX}, int64_t{built});
    tzbsp_err_fatal(TZBSP_ERR_EVENT);
  }

  // 6: the kernel's copy of the boot information; stale EL1 entries go.
  const void* info = phys_ptr(boot_info, sizeof(tzbsp_boot_info));
  if (info == nullptr) return TZBSP_BOOT_PARKED;
  tzbsp_boot_info_copy(info);
  tzbsp_tlb_inval_all();

  // 7: MMU on; the register regions stay unmapped until a driver maps one.
  tzbsp_mmu_enable_el1(g_tzbsp_kernel_ttbr0, TZBSP_EL1_MAIR, TZBSP_EL1_TCR);
  for (uint32_t id = 0; id < TZBSP_HW_REGIONS; ++id) {
    if (tzbsp_unmap_hw_region(id) != 0) return TZBSP_EV_MMU_ENABLE;
  }
  return 0;
}

void tzbsp_kernel_mmu_init(uint64_t boot_info, uint64_t x1, uint64_t range1_start,
                           uint64_t range1_end, uint64_t range2_start, uint64_t range2_end) {
  (void)x1;
  uint32_t event = tzbsp_kernel_mmu_setup(tzbsp_target_kernel_layout(), boot_info, range1_start,
                                          range1_end, range2_start, range2_end);
  if (event == 0) return;
  if (event != TZBSP_BOOT_PARKED) log_event(event);
  tzbsp_loop_forever();
}

}  // extern "C"
