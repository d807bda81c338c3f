// The kernel's own stack guard on the image: the kernel's guarded frames
// compare this word (the image build points their guard references here),
// the monitor's frames keep the monitor's guard. The boot entry's main code
// fills it from the random source before the cold chain runs.
#include "secure/kernel/kernel_guard.h"

#include "secure/kernel/boot.h"
#include "secure/kernel/log.h"
#include "secure/crypto/prng.h"
#include "secure/monitor/mon_lib.h"

extern "C" {

// Used until the cold boot seeds it.
uintptr_t g_tzbsp_kernel_stack_guard = TZBSP_KERNEL_GUARD_INITIAL;

// Runs below every guarded frame that is live while the word changes, so
// it carries no guard itself.
__attribute__((no_stack_protector, noinline)) void tzbsp_kernel_stack_guard_seed(void) {
  uint32_t value = 0;
  if (tzbsp_prng_getdata(reinterpret_cast<uint8_t*>(&value), 4) != 4) {
    tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{TZBSP_EV_RANDOM});
    tzbsp_loop_forever();
  }
  g_tzbsp_kernel_stack_guard = (uint64_t{value} << 32) | value;
}

}  // extern "C"
