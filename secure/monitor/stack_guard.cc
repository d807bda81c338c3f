// The stack guard of the AArch64 image: guarded frames compare it on exit
// and a mismatch ends in the terminal stop. The cold-boot entry loads it
// from the word the boot chain leaves in shared memory.
#include <stdint.h>

#include "secure/monitor/mon_lib.h"

extern "C" {

uintptr_t __stack_chk_guard = 0x595e9fbd94fda766;

[[noreturn]] void __stack_chk_fail(void) { tzbsp_loop_forever(); }

}  // extern "C"
