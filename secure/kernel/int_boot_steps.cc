/*
 * Runs the interrupt part of a CPU's start: a per-CPU flag picks the full set-up the first time
 * and only the group enables later, and the small calls pass the current CPU on.
 */
#include "secure/kernel/int_boot_steps.h"

#include "secure/kernel/interrupt.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/watchdog.h"
#include "secure/monitor/mon_lib.h"

namespace {

// Set once a CPU ran its first start; changed only by that CPU.
uint8_t g_started[4];

}  // namespace

extern "C" {

int tzbsp_int_cpu_start(void) {
  uint32_t cpu = tzbsp_cur_cpu_num() & 3;
  if (g_started[cpu] != 0) {
    tzbsp_int_cpu_init();
    return 0;
  }
  // Set before the result is known, so a failed registration is not retried at the next start.
  g_started[cpu] = 1;
  tzbsp_int_init();
  return tzbsp_int_register_kernel_isrs();
}

void tzbsp_shared_int_add_cpu(void) { tzbsp_int_cpu_online(tzbsp_cur_cpu_num(), true); }

void tzbsp_int_wake_cpu(void) { tzbsp_gic_cpu_wake(tzbsp_cur_cpu_num() & 3); }

void tzbsp_wdog_bark_add_cpu(void) { tzbsp_wdog_bark_target(false); }

void tzbsp_unmask_fiq_serror(void) { tzbsp_int_enable(TZBSP_DAIF_FIQ | TZBSP_DAIF_SERROR); }

void tzbsp_int_cpu_start_reset(void) {
  for (uint8_t& s : g_started) s = 0;
}

}  // extern "C"
