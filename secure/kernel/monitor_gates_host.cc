// The host build's predictor-flushing monitor-call gate: the host has no
// return-address predictor to flush, so it is the register gate.
#include "secure/kernel/monitor_call.h"
#include "secure/kernel/monitor_wrappers.h"

extern "C" void tzbsp_monitor_call_flush(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3,
                                         uint64_t x4, uint64_t* out) {
  tzbsp_monitor_call_regs(x0, x1, x2, x3, x4, out);
}
