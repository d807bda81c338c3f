// The host's entry to the system-call gate: host-compiled app code calls
// syscall (number, regs) where the image's app would issue SVC 0x1400, and
// the general stub tzbsp_app_syscall moves up to six arguments to x4..x9.
#include <string.h>

#include "secure/apps/app_syscall.h"

void syscall(int32_t number, tzbsp_host_regs& regs) {
  // The register area the image's vector would fill: x0..x29, the return
  // address, the stack pointer, two spare words and the program status.
  uint64_t area[35] = {};
  memcpy(area, regs.x, 30 * sizeof(uint64_t));
  area[30] = regs.x[30];
  area[31] = regs.sp;
  area[34] = regs.pstate;
  tzbsp_syscall_gate(static_cast<uint32_t>(number), regs.pstate & 0x3c0, area);
  memcpy(regs.x, area, 30 * sizeof(uint64_t));
  regs.pstate = area[34];
}

void tzbsp_app_syscall(int64_t number, tzbsp_app_call_args& args) {
  tzbsp_host_regs regs = {};
  for (int i = 0; i < 6; ++i) regs.x[4 + i] = args.x[i];
  syscall(static_cast<int32_t>(number), regs);
  args.x[0] = regs.x[0];
  args.x[1] = regs.x[1];
}
