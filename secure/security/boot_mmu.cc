#include "secure/security/boot_mmu.h"

#include <stddef.h>

#include "secure/kernel/kernel_mmu.h"
#include "secure/kernel/monitor_wrappers.h"

namespace {

// The region opened to the monitor, closed again by the commit.
uint64_t g_open_start;
uint64_t g_open_length;

}  // namespace

extern "C" {

int32_t tzbsp_boot_mmu_open(tzbsp_mmu_ctx* ctx) {
  if (ctx == nullptr) return -16;
  // The context record lies in the kernel's table pool, whose tables and
  // mapping list the monitor reads and writes.
  g_open_start = reinterpret_cast<uint64_t>(ctx) - offsetof(tzbsp_kmap_pool, ctx);
  g_open_length = TZBSP_KMAP_TABLE_POOL_SIZE;
  tzbsp_mon_map_range(g_open_start, g_open_length);
  // The library and the monitor serialise on the lock area's first word.
  if (ctx->lock_data == nullptr) return -16;
  return tzbsp_mmu_ctx_install(ctx);
}

int32_t tzbsp_boot_mmu_map(uint64_t va, uint64_t pa, uint32_t size_kb, uint32_t attr) {
  return tzbsp_mmu_map(pa, va, size_kb, attr);
}

int32_t tzbsp_boot_mmu_commit(tzbsp_mmu_region* table, uint64_t slots) {
  auto status = static_cast<int32_t>(tzbsp_mon_pt_op(reinterpret_cast<uint64_t>(table), slots));
  if (g_open_length != 0) {
    tzbsp_mon_unmap_range(g_open_start, g_open_length);
    g_open_start = g_open_length = 0;
  }
  return status;
}

int32_t tzbsp_boot_mmu_add(const tzbsp_mmu_region* list) { return tzbsp_mmu_add_records(list); }

int32_t tzbsp_boot_mmu_build(const tzbsp_mmu_region* list) { return tzbsp_mmu_apply(list); }

}  // extern "C"
