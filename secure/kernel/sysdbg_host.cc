// The host build's stand-ins for the collector's EL3 entry and the CPU park,
// which are assembly on the image.
#include "secure/kernel/sysdbg.h"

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
