// Test images only: services that show the interrupt framework at work.
// A periodic software timer stands in for the watchdog bark, so that secure
// FIQs arrive while the normal world runs: SMC 0x3f000004 (page, length,
// period in ms) starts it and every expiry counts into the first word of
// the normal-world page; SMC 0x3f000005 stops it and answers the number of
// expiries and the number of FIQs of the carrying timer that this CPU's
// interrupt statistics counted. SMC 0x3f000007 (ms) waits inside its
// handler, where secure FIQs are unmasked, and answers how many expiries
// came meanwhile. SMC 0x3f000006 (number) answers whether the interrupt is
// in the kernel's table and how the controller holds it.
#if defined(TZBSP_TEST_SERVICES)

#include <stdint.h>

#include "secure/kernel/interrupt.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/target_layout.h"
#include "secure/kernel/timer.h"
#include "secure/monitor/mon_lib.h"

namespace {

void* g_tick_timer;
volatile uint64_t* g_tick_page;
volatile uint64_t g_ticks;

// Runs in FIQ context under the software-timer lock.
void tick(uint32_t arg, void* context) {
  (void)arg;
  (void)context;
  ++g_ticks;
  if (g_tick_page != nullptr) *g_tick_page = g_ticks;
}

uint64_t timer_fiqs_counted(void) {
  uint32_t irq = tzbsp_layout::kSwTimerHw == 0 ? TZBSP_TIMER0_IRQ : TZBSP_TIMER1_IRQ;
  const tzbsp_diag* d = tzbsp_diag_area();
  if (d == nullptr) return 0;
  for (const tzbsp_int_stat& st : d->stats) {
    if (!st.free && st.irq == irq) return st.count[tzbsp_cur_cpu_num() & 3];
  }
  return 0;
}

}  // namespace

extern "C" {

// The dispatcher checked that [page, page + length) is normal-world memory.
int tzbsp_test_tick_start_smc(uint64_t page, uint64_t length, uint64_t period_ms,
                              uint64_t* results) {
  (void)results;
  if (length < 8 || (page & 7) != 0 || period_ms == 0 || period_ms > 1000) return -16;
  if (g_tick_timer != nullptr) return -4;
  g_ticks = 0;
  g_tick_page = static_cast<volatile uint64_t*>(phys_ptr(page, 8));
  if (g_tick_page == nullptr) return -16;
  *g_tick_page = 0;
  if (tzbsp_sw_timer_start_periodic(static_cast<uint32_t>(period_ms), tick, nullptr,
                                    &g_tick_timer) != 0) {
    g_tick_timer = nullptr;
    g_tick_page = nullptr;
    return -1;
  }
  return 0;
}

int tzbsp_test_tick_stop_smc(uint64_t* results) {
  if (g_tick_timer == nullptr) return -4;
  tzbsp_sw_timer_stop(g_tick_timer);
  g_tick_timer = nullptr;
  g_tick_page = nullptr;
  // Word 0 is the status; the counts follow in x2 and x3.
  results[1] = g_ticks;
  results[2] = timer_fiqs_counted();
  return 0;
}

int tzbsp_test_tick_wait_smc(uint64_t ms, uint64_t* results) {
  if (ms == 0 || ms > 1000) return -16;
  if (g_tick_timer == nullptr) return -4;
  uint64_t before = g_ticks;
  uint64_t end = tzbsp_cur_time_us() + ms * 1000;
  while (tzbsp_cur_time_us() < end) {
  }
  results[1] = g_ticks - before;
  return 0;
}

// x2 = 1 when the number is in the table; x3 = the controller's view:
// bit 0 enabled, bit 1 group 0, bit 2 edge-triggered, bits 15-8 priority,
// bits 23-16 targets.
int tzbsp_test_int_state_smc(uint64_t number, uint64_t* results) {
  if (number >= TZBSP_INT_LINES) return -16;
  uint32_t n = static_cast<uint32_t>(number);
  uint32_t saved = tzbsp_int_save_disable();
  results[1] = tzbsp_int_find(n) >= 0 ? 1 : 0;
  tzbsp_int_restore(saved);
  results[2] = (tzbsp_gic_is_enabled(n) ? 1u : 0u) | (tzbsp_gic_get_group(n) << 1) |
               (tzbsp_gic_get_trigger(n) ? 4u : 0u) | (tzbsp_gic_get_priority(n) << 8) |
               (tzbsp_gic_get_targets(n) << 16);
  return 0;
}

}  // extern "C"

#endif  // TZBSP_TEST_SERVICES
