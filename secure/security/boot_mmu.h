// The boot code's hooks into the page-table library and the monitor for the
// kernel's own translation tables. At cold boot, with the kernel's
// translation still off, the boot code opens its translation-table region
// to the monitor, records one mapping per range, and commits: the monitor
// writes the tables from the finished mapping list and the region is closed
// to it again. The kernel turns translation on only after a commit that
// answered 0.
#ifndef SECURE_SECURITY_BOOT_MMU_H_
#define SECURE_SECURITY_BOOT_MMU_H_

#include <stdint.h>

#include "secure/monitor/mmu.h"

extern "C" {

// Lets the monitor see the translation-table region that holds ctx (the
// kernel's table pool) and installs ctx as the kernel's context: 0; -1 at a
// level without a context slot; -16 when ctx names no lock area (the region
// stays open to the monitor in both cases).
int32_t tzbsp_boot_mmu_open(tzbsp_mmu_ctx* ctx);

// Records one mapping of size_kb KiB in the context's list: 0, or -1 when no
// context is installed. A list without room for it stops the kernel.
int32_t tzbsp_boot_mmu_map(uint64_t va, uint64_t pa, uint32_t size_kb, uint32_t attr);

// Has the monitor build the kernel's tables from the mapping list (slots
// entries), then closes the region opened by tzbsp_boot_mmu_open whatever
// the build answered. Returns the build's status: 0, or the library's
// negative code for the first record it could not write.
int32_t tzbsp_boot_mmu_commit(tzbsp_mmu_region* table, uint64_t slots);

// Adds an end-marked list of records to the mapping list / writes their
// entries into the tables at once; the library's status.
int32_t tzbsp_boot_mmu_add(const tzbsp_mmu_region* list);
int32_t tzbsp_boot_mmu_build(const tzbsp_mmu_region* list);

}  // extern "C"

#endif  // SECURE_SECURITY_BOOT_MMU_H_
