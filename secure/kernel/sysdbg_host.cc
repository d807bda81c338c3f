// The host build's stand-in for the collector's EL3 entry, which is assembly
// on the image: it keeps the boot chain's exit and runs the collector.
#include "secure/kernel/sysdbg.h"

void tzbsp_sysdbg_el3(uint64_t arg) {
  tzbsp_sysdbg_save_exit(reinterpret_cast<const uint64_t*>(arg));
  tzbsp_sysdbg_main();
}
