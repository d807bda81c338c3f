#include "secure/security/int_stats.h"

#include <string.h>

#include "secure/kernel/devcfg.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/phys.h"
#include "secure/monitor/mon_lib.h"

namespace {

tzbsp_diag_cpu_counters* my_counters() {
  tzbsp_diag* d = tzbsp_diag_area();
  return d != nullptr ? &d->region2[tzbsp_cur_cpu_num() & 3] : nullptr;
}

tzbsp_int_stat* find_record(uint32_t irq) {
  int i = tzbsp_int_stats_find(irq);
  return i < 0 ? nullptr : &tzbsp_diag_area()->stats[i];
}

}  // namespace

extern "C" {

uint32_t g_tzbsp_cold_boot_cpu = 0;

int tzbsp_int_stats_find(uint32_t irq) {
  const tzbsp_diag* d = tzbsp_diag_area();
  if (d == nullptr) return -1;
  for (int i = 0; i < TZBSP_INT_STATS; ++i) {
    if (d->stats[i].free == 0 && d->stats[i].irq == irq) return i;
  }
  return -1;
}

void tzbsp_int_stats_register(uint32_t irq, const char* name) {
  tzbsp_diag* d = tzbsp_diag_area();
  if (d == nullptr || tzbsp_int_stats_find(irq) >= 0) return;
  // A full table leaves further interrupts without statistics.
  for (tzbsp_int_stat& st : d->stats) {
    if (st.free != 1) continue;
    st.irq = irq;
    st.free = 0;
    tzbsp_strlcpy(st.name, name != nullptr ? name : "", sizeof(st.name));
    return;
  }
}

void tzbsp_int_stats_release(uint32_t irq) {
  if (tzbsp_int_stat* st = find_record(irq)) {
    memset(st, 0, sizeof(*st));
    st->free = 1;
  }
}

void tzbsp_int_stats_count(uint32_t irq) {
  // Each CPU increments only its own word: no lock is needed.
  if (tzbsp_int_stat* st = find_record(irq)) ++st->count[tzbsp_cur_cpu_num() & 3];
}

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

// A CPU that went down as often as it came back through the warm boot is
// in the kernel; the cold-boot CPU came up once without a warm boot.
bool tzbsp_cpu_in_kernel(uint32_t cpu) {
  const tzbsp_diag* d = tzbsp_diag_area();
  if (d == nullptr || cpu >= TZBSP_DIAG_CPUS) return false;
  const tzbsp_diag_cpu_counters& c = d->region2[cpu];
  const uint32_t down = c.pc_entries - c.pc_returns;
  return cpu == g_tzbsp_cold_boot_cpu ? down == c.warm_entries : down == c.warm_entries - 1;
}

int tzbsp_int_stats_smc(uint64_t buffer, uint64_t length, uint64_t* results) {
  (void)results;
  if (length < TZBSP_DIAG_SIZE) return -17;
  if (buffer + length < buffer || !tzbsp_is_ns_range(buffer, length)) return -18;
  const tzbsp_diag* d = tzbsp_diag_area();
  void* out = phys_ptr(buffer, TZBSP_DIAG_SIZE);
  if (d == nullptr || out == nullptr) return -18;
  memcpy(out, d, TZBSP_DIAG_SIZE);
  tzbsp_dcache_flush_region(out, TZBSP_DIAG_SIZE);
  return 0;
}

bool tzbsp_debug_output_allowed(void) {
  return !tzbsp_secboot_is_enabled(1) || tzbsp_boot_debug_allowed() || tzbsp_debug_policy_allows(3);
}

}  // extern "C"
