// The host build's stand-ins for the collector's EL3 entry, the CPU park
// and the exclusive-access and block-zeroing helpers the collector uses,
// which are assembly on the image.
#include "secure/kernel/sysdbg.h"

#include <string.h>

#include "secure/kernel/el1_entry.h"
#include "secure/kernel/target_hooks.h"

void tzbsp_sysdbg_el3(uint64_t arg) {
  tzbsp_sysdbg_save_exit(reinterpret_cast<const uint64_t*>(arg));
  tzbsp_sysdbg_main();
}

void tzbsp_cpu_park(void) {
  tzbsp_target_halt(0);
  for (;;) {
  }
}

int tzbsp_atomic_store64(uint64_t* p, uint64_t value) {
  __atomic_store_n(p, value, __ATOMIC_SEQ_CST);
  return 0;
}

uint64_t tzbsp_atomic_load64(uint64_t* p) { return __atomic_load_n(p, __ATOMIC_SEQ_CST); }

void tzbsp_zero128(void* p) { memset(p, 0, 128); }
void tzbsp_zero64(void* p) { memset(p, 0, 64); }
void tzbsp_zero32(void* p) { memset(p, 0, 32); }
