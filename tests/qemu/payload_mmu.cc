// Normal-world payloads of the kernel's application entry paths (test
// image). PAYLOAD_APP: a test SMC checks the kernel's memory map; another
// runs a small program at EL0 (FP/SIMD use
// that traps once, three system calls, a fault) and one system call from
// kernel code, and answers what happened. PAYLOAD_BAD_SP: a test SMC takes
// an unexpected exception with a stack pointer that points nowhere; the
// kernel's report ends the run.
#include <stdint.h>

#include "tests/qemu/payload_lib.h"

using namespace payload;

extern "C" [[noreturn]] void payload_main(void) {
  puts("payload: running\n");
#if defined(PAYLOAD_APP)
  // One FP/SIMD trap; four system calls, the third with argument 0x7c, the
  // last one from EL1h (mode 5); a data abort from EL0 (class 0x24) at
  // 0x1230. Asked twice: the second run traps again (the trap comes back
  // with every new request) and answers the same.
  static const smc_case kApp = {
      "application at EL0", {0x3f000010, 0x0}, 4, {0, 1, 0x57c04, 0x2400001230}};
  // The kernel's translation control as the boot left it; the service
  // checks the memory map itself.
  static const smc_case kMap = {
      "kernel memory map", {0x3f000012, 0x0}, 4, {0, 0x81005, 0x61b59f351f, 0xeeffaabb440400}};
  bool ok = run(kMap) && run(kApp) && run(kApp);
  puts(ok ? "payload: PASS\n" : "payload: FAIL\n");
  semihost_exit(ok ? 0 : 1);
#elif defined(PAYLOAD_BAD_SP)
  uint64_t regs[8] = {0x3f000011, 0x0};
  puts("payload: asking for the exception with a corrupted stack pointer\n");
  payload_smc(regs);
  puts("payload: FAIL (the service returned)\n");
  semihost_exit(1);
#endif
}
