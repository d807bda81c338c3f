// The secure kernel's own address space: its translation-table context and
// the memory map that the boot entry records before the EL1 MMU is turned
// on, and that the monitor builds the tables from.
// The target describes where its image segments and register regions lie;
// the map itself (order, attributes, the DDR regions from the device
// configuration, the page-0 rule, the failure events) is common.
#ifndef SECURE_KERNEL_KERNEL_MMU_H_
#define SECURE_KERNEL_KERNEL_MMU_H_

#include <stddef.h>
#include <stdint.h>

#include "secure/kernel/boot.h"
#include "secure/monitor/mmu.h"

// EL1 translation control.
constexpr uint64_t TZBSP_EL1_MAIR = 0x00eeffaabb440400;
constexpr uint64_t TZBSP_EL1_TCR = 0x61b59f351f;
constexpr uint64_t TZBSP_EL1_SCTLR = 0x81005;

// Attribute words of the kernel's own regions.
constexpr uint32_t TZBSP_KMAP_CODE = 0x8065;    // read-only, executable at EL1
constexpr uint32_t TZBSP_KMAP_RODATA = 0x9065;  // read-only, never executable
constexpr uint32_t TZBSP_KMAP_RW = 0x9045;      // read-write
constexpr uint32_t TZBSP_KMAP_NC = 0x9042;      // non-cacheable read-write
constexpr uint32_t TZBSP_KMAP_DEVICE = 0x9041;  // device registers

// Sizes of the kernel's fixed regions.
constexpr uint64_t TZBSP_KMAP_BOOT_STACK_SIZE = 0x2000;
constexpr uint64_t TZBSP_KMAP_HEAP_SIZE = 0x3b000;
constexpr uint64_t TZBSP_KMAP_LOCKS_SIZE = 0x1020;
constexpr uint64_t TZBSP_KMAP_TABLE_POOL_SIZE = 0x3e480;

// Failure events of the DDR region lookup.
constexpr uint32_t TZBSP_EV_DEVCFG_ERROR = 0x01000001;

// Table pool sizes and the region list's capacity.
constexpr uint32_t TZBSP_KMAP_L2_TABLES = 10;
constexpr uint32_t TZBSP_KMAP_L3_TABLES = 51;
constexpr uint32_t TZBSP_KMAP_REGIONS = 0x1c;

// One segment of the image: start and size in bytes. Lists of segments end
// with a start of TZBSP_MMU_REGION_END.
struct tzbsp_kmap_span {
  uint64_t start;
  uint64_t size;
};

// Where the target placed the kernel's memory.
struct tzbsp_kernel_layout {
  const tzbsp_kmap_span* code;    // the cold-boot segment and the code
  const tzbsp_kmap_span* rodata;  // constant tables, SMC table, strings
  const tzbsp_kmap_span* rwdata;  // data and zero-initialised data
  const tzbsp_kmap_span* ncdata;  // the boot data shared with the monitor
  uint64_t boot_stack;            // 8 KB
  uint64_t heap;                  // TZBSP_KMAP_HEAP_SIZE
  uint64_t locks;                 // the kernel entry lock pages
  uint64_t table_pool;            // TZBSP_KMAP_TABLE_POOL_SIZE, 4 KiB aligned
  // The hardware register regions the tables start from (ended by the
  // terminator); ids 0-4 of the region table come first.
  const tzbsp_mmu_region* hw_regions;
};

// The translation-table pool: the top table, the two pools of table pages
// and the region list back to back, then a 16-byte area, the context record
// and its lock.
struct tzbsp_kmap_pool {
  uint64_t top[TZBSP_MMU_TABLE_ENTRIES];
  uint64_t l2[TZBSP_KMAP_L2_TABLES][TZBSP_MMU_TABLE_ENTRIES];
  uint64_t l3[TZBSP_KMAP_L3_TABLES][TZBSP_MMU_TABLE_ENTRIES];
  tzbsp_mmu_region regions[TZBSP_KMAP_REGIONS];
  uint8_t area[16];
  tzbsp_mmu_ctx ctx;
  alignas(128) uint8_t lock[128];
};
static_assert(sizeof(tzbsp_kmap_pool) <= TZBSP_KMAP_TABLE_POOL_SIZE,
              "the context fits the translation-table pool");

extern "C" {

// The chip-version word read at the start of the memory map.
extern uint32_t g_tzbsp_chip_version;
// The two normal-world address ranges the monitor handed over.
extern uint64_t g_tzbsp_handover_ranges[4];
// The root of the kernel's tables, installed by every CPU's warm path.
extern uint64_t g_tzbsp_kernel_ttbr0;

// Fills a page-aligned pool's context record: empty tables, the hardware
// register regions at the head of the mapping list, free slots behind. 0,
// or -1 for a misaligned pool or more regions than the list holds.
int tzbsp_kmap_pool_init(tzbsp_kmap_pool* pool, const tzbsp_mmu_region* hw_regions);

// Fills the kernel's translation-table context over the layout's pool with
// the layout's hardware register regions and opens the pool to the monitor
// with the context installed for EL1; 0 or -1.
int tzbsp_mmu_ctx_init(void);

// The DDR regions that the memory controller's segments give, as
// "/dev/icbcfg/boot" describes the controller (icbcfg_get_ddr_segments): the
// first two entries of each channel into regions[0..max), an interleaved
// entry with half its size. 0, 1 when fewer than four slots were offered, -1
// when the segments could not be read (events logged here).
int tzbsp_icbcfg_ddr_regions(uint32_t* count_out, tzbsp_mem_region* regions, uint32_t max);

// Steps 1-7 of the kernel memory map over the given layout: 0, or the event
// that stopped it (TZBSP_BOOT_PARKED for a missing boot information or
// diagnostic area). The caller parks the CPU on a non-zero answer. Tables
// the monitor could not build stop the kernel through the fatal path.
uint32_t tzbsp_kernel_mmu_setup(const tzbsp_kernel_layout* layout, uint64_t boot_info,
                                uint64_t range1_start, uint64_t range1_end, uint64_t range2_start,
                                uint64_t range2_end);

// The boot entry's memory map over the target's layout; parks the CPU on
// failure, so it only returns on success.
void tzbsp_kernel_mmu_init(uint64_t boot_info, uint64_t x1, uint64_t range1_start,
                           uint64_t range1_end, uint64_t range2_start, uint64_t range2_end);

// The target's layout of the kernel (platform code).
const tzbsp_kernel_layout* tzbsp_target_kernel_layout(void);

}  // extern "C"

#endif  // SECURE_KERNEL_KERNEL_MMU_H_
