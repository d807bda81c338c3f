// Test double for the translation-table update: test programs that link it
// with -Wl,--wrap=tzbsp_mmu_remap see the kernel's remap requests recorded
// here instead of applied to tables they never built.
#include <stdint.h>

#include "secure/kernel/kernel_deps.h"

extern "C" {

tzbsp_interim_remap g_tzbsp_interim_last_remap;
uint32_t g_tzbsp_interim_remap_calls;
// Every call, in order (the first 256).
tzbsp_interim_remap g_tzbsp_interim_remaps[256];

int __wrap_tzbsp_mmu_remap(uint64_t va, uint64_t pa, uint64_t size_kb, uint32_t attr) {
  g_tzbsp_interim_last_remap = {va, pa, size_kb, attr};
  if (g_tzbsp_interim_remap_calls < 256) {
    g_tzbsp_interim_remaps[g_tzbsp_interim_remap_calls] = g_tzbsp_interim_last_remap;
  }
  ++g_tzbsp_interim_remap_calls;
  return 0;
}

}  // extern "C"
