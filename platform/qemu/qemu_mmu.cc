// The kernel's memory layout on the QEMU virt board: the image segments
// from the linker script, the heap, the lock pages and the table pool, and
// the register regions the kernel's tables start from. Beside the region
// table's ids 0-4 (chip registers, which this board serves from the
// register store) these are the board's own devices and the rest of the
// secure RAM the kernel reaches outside its image: the relocated on-chip
// data with the diagnostic area and the published words, the relocated
// kernel data and heap, the monitor's work areas and the holding pen. The
// same start-up also fills the DDR range table with the board's RAM.
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_mmu.h"
#include "secure/kernel/platform.h"
#include "secure/kernel/target_layout.h"

extern "C" {
extern char __cold_end[];
extern char __text_start[];
extern char __mon_code_end[];
extern char __rodata_start[];
extern char __rodata_end[];
extern char __data_start[];
extern char __bss_end[];
extern char __locks_start[];
extern char __tables_start[];
extern char tzbsp_kernel_boot_stack[];
}

namespace {

using namespace tzbsp_layout;

uint64_t addr(const char* p) { return reinterpret_cast<uint64_t>(p); }

tzbsp_kmap_span g_code[3];
tzbsp_kmap_span g_rodata[2];
tzbsp_kmap_span g_rwdata[2];
// The page shared with the boot chain and the monitor: the stack-guard
// word, the diagnostic area's published address and the dump record.
tzbsp_kmap_span g_ncdata[2];
tzbsp_mmu_region g_hw[TZBSP_HW_REGIONS + 5];
tzbsp_kernel_layout g_layout;

constexpr tzbsp_kmap_span kEnd = {TZBSP_MMU_REGION_END, 0};

tzbsp_mmu_region region(uint64_t base, uint64_t size, uint32_t attr) {
  return {base, base, size / 1024, attr, 0};
}

}  // namespace

extern "C" const tzbsp_kernel_layout* tzbsp_target_kernel_layout(void) {
  g_code[0] = {kImageBase, addr(__cold_end) - kImageBase};
  g_code[1] = {addr(__text_start), addr(__mon_code_end) - addr(__text_start)};
  g_code[2] = kEnd;
  g_rodata[0] = {addr(__rodata_start), addr(__rodata_end) - addr(__rodata_start)};
  g_rodata[1] = kEnd;
  g_rwdata[0] = {addr(__data_start), addr(__bss_end) - addr(__data_start)};
  g_rwdata[1] = kEnd;
  g_ncdata[0] = {kStackGuardWord & ~uint64_t{0xfff}, 0x1000};
  g_ncdata[1] = kEnd;

  uint32_t n = 0;
  for (uint32_t id = 0; id < TZBSP_HW_REGIONS; ++id) {
    tzbsp_hw_region r;
    if (tzbsp_get_hw_region(id, &r) == 0) {
      g_hw[n++] = {r.virt, r.phys, r.size_kb, TZBSP_KMAP_DEVICE, 0};
    }
  }
  g_hw[n++] = region(kGicDist, 0x20000, TZBSP_KMAP_DEVICE);
  g_hw[n++] = region(kUartNs, 0x1000, TZBSP_KMAP_DEVICE);
  g_hw[n++] = region(kUartSecure, 0x1000, TZBSP_KMAP_DEVICE);
  g_hw[n++] = region(kSecureRamBase, kSecureRamSize, TZBSP_KMAP_RW);
  g_hw[n] = {0, TZBSP_MMU_REGION_END, 0, 0, 0};

  g_layout.code = g_code;
  g_layout.rodata = g_rodata;
  g_layout.rwdata = g_rwdata;
  g_layout.ncdata = g_ncdata;
  g_layout.boot_stack = addr(tzbsp_kernel_boot_stack);
  g_layout.heap = TZBSP_HEAP_BASE;
  g_layout.locks = addr(__locks_start);
  g_layout.table_pool = addr(__tables_start);
  g_layout.hw_regions = g_hw;

  // The DDR range table the boot chain leaves on the chip: the board's RAM
  // is one memory on one channel, so buffer locks in it program channel 0's
  // partitions and every range outside it still has no channel.
  g_tzbsp_ddr_ranges[0][0] = {kNormalRanges[0].base, kNormalRanges[0].size, 0, {}};
  return &g_layout;
}
