// Interim bodies of the services in kernel_deps.h and debug_policy.h. Each
// comment says what the body does today; the owning code replaces it.
#include <string.h>

#include "secure/kernel/debug_policy.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/sysreg.h"
#include "secure/kernel/target_hooks.h"
#include "secure/kernel/target_layout.h"
#include "secure/monitor/mon_lib.h"

extern "C" {

tzbsp_interim_debug_state g_tzbsp_interim_debug = {};

// Set by the tests that exercise the call gate's busy answer.
bool g_tzbsp_interim_env_busy = false;
// The CPU that made the cold boot (region-2 arithmetic of tzbsp_cpu_is_up).
uint32_t g_tzbsp_cold_boot_cpu = 0;

// Interim: calls fn at once; answers -12 while g_tzbsp_interim_env_busy is set.
int tzbsp_env_call_gate(int (*fn)(void* ctx), void* ctx) {
  if (g_tzbsp_interim_env_busy) return -12;
  return fn(ctx);
}

namespace {
uint64_t g_notify_block[7];
}  // namespace

// Interim: a static block that nothing requests a call through yet.
uint64_t* tzbsp_notify_block(void) { return g_notify_block; }

bool tzbsp_debug_output_allowed(void) {
  return !tzbsp_secboot_is_enabled(1) || tzbsp_boot_debug_allowed() || tzbsp_debug_policy_allows(3);
}

bool tzbsp_cpu_is_up(uint32_t cpu) {
  tzbsp_diag* d = tzbsp_diag_area();
  if (d == nullptr || cpu >= 4) return false;
  const tzbsp_diag_cpu_counters& c = d->region2[cpu];
  int64_t collapsed = int64_t{c.pc_entries} - c.pc_returns;
  int64_t warm = c.warm_entries;
  return cpu == g_tzbsp_cold_boot_cpu ? collapsed == warm : collapsed == warm - 1;
}

namespace {
tzbsp_diag_cpu_counters* my_counters() {
  tzbsp_diag* d = tzbsp_diag_area();
  return d ? &d->region2[tzbsp_cur_cpu_num() & 3] : nullptr;
}
}  // namespace

void tzbsp_stat_count_warm_entry(void) {
  if (auto* c = my_counters()) ++c->warm_entries;
}
void tzbsp_stat_count_warm_done(void) {
  if (auto* c = my_counters()) ++c->warm_done;
}
void tzbsp_stat_count_pc_entry(void) {
  if (auto* c = my_counters()) ++c->pc_entries;
}
void tzbsp_stat_count_pc_return(void) {
  if (auto* c = my_counters()) ++c->pc_returns;
}
void tzbsp_stat_count_psci_entry(void) {
  if (auto* c = my_counters()) ++c->psci_entries;
}
void tzbsp_stat_count_psci_return(void) {
  if (auto* c = my_counters()) ++c->psci_returns;
}

void tzbsp_int_stats_register(uint32_t irq, const char* name) {
  tzbsp_diag* d = tzbsp_diag_area();
  if (d == nullptr) return;
  for (tzbsp_int_stat& st : d->stats) {
    if (!st.free && st.irq == irq) return;
  }
  for (tzbsp_int_stat& st : d->stats) {
    if (st.free) {
      st.irq = irq;
      st.free = 0;
      size_t i = 0;
      for (; name && name[i] && i < 7; ++i) st.name[i] = name[i];
      st.name[i] = '\0';
      return;
    }
  }
}

void tzbsp_int_stats_release(uint32_t irq) {
  tzbsp_diag* d = tzbsp_diag_area();
  if (d == nullptr) return;
  for (tzbsp_int_stat& st : d->stats) {
    if (!st.free && st.irq == irq) {
      memset(&st, 0, sizeof(st));
      st.free = 1;
      return;
    }
  }
}

void tzbsp_int_stats_count(uint32_t irq) {
  tzbsp_diag* d = tzbsp_diag_area();
  if (d == nullptr) return;
  for (tzbsp_int_stat& st : d->stats) {
    if (!st.free && st.irq == irq) {
      ++st.count[tzbsp_cur_cpu_num() & 3];
      return;
    }
  }
}

// Interim handlers of the named kernel interrupts whose owners are not built
// yet: each returns its context unchanged.
void* tzbsp_notify_sgi_isr(void* context) { return context; }

}  // extern "C"
