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
// Dump-table lookup used by tzbsp_sysdbg_find until the collector exists.
void* (*g_tzbsp_interim_sysdbg_find)(uint32_t group, uint32_t index) = nullptr;
// The CPU that made the cold boot (region-2 arithmetic of tzbsp_cpu_is_up).
uint32_t g_tzbsp_cold_boot_cpu = 0;

// Interim: a range counts as normal-world memory when it does not wrap, lies
// inside one of the target's normal-world RAM ranges and overlaps none of
// its secure ranges (no page-ownership table yet).
bool tzbsp_is_ns_range(uint64_t addr, uint64_t len) {
  uint64_t end = addr + len;
  if (end < addr) return false;
  bool inside = false;
  for (const tzbsp_layout::range& r : tzbsp_layout::kNormalRanges) {
    if (addr >= r.base && end <= r.base + r.size) inside = true;
  }
  if (!inside) return false;
  for (const tzbsp_layout::range& r : tzbsp_layout::kSecureRanges) {
    if (addr < r.base + r.size && end > r.base) return false;
    if (len == 0 && addr >= r.base && addr < r.base + r.size) return false;
  }
  return true;
}

// Interim: no memory is assigned to VM 4 yet, so every range is refused.
bool tzbsp_is_vm4_range(uint64_t addr, uint64_t len) {
  (void)addr;
  (void)len;
  return false;
}

// Interim: the AHB-timeout handlers are not started; answers 0.
int abt_init(void) { return 0; }

namespace {
alignas(16) uint8_t g_interim_pool[16384];
size_t g_interim_used;
}  // namespace

// Interim: a bump allocator over a 16 KiB static pool with 16-byte blocks;
// a request that does not fit logs event 0x7000127 with the size and the
// current SMC id and returns null.
void* tzbsp_malloc(size_t size) {
  size_t rounded = (size + 15) & ~size_t{15};
  if (size == 0 || rounded > sizeof(g_interim_pool) - g_interim_used) {
    tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx %lx)", uint64_t{0x7000127}, uint64_t{size}, uint64_t{0});
    return nullptr;
  }
  void* p = g_interim_pool + g_interim_used;
  g_interim_used += rounded;
  return p;
}

// Interim: memory is not returned to the bump pool.
void tzbsp_free(void* ptr) { (void)ptr; }

// Interim: the kernel runs without its own translation tables, so mapping a
// region has nothing to change; ids above 4 log 0x7000029 and fail.
int tzbsp_map_hw_region(uint32_t id) {
  if (id > 4) {
    tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{0x7000029});
    return -1;
  }
  return 0;
}

int tzbsp_unmap_hw_region(uint32_t id) { return tzbsp_map_hw_region(id); }

// Interim: calls fn at once; answers -12 while g_tzbsp_interim_env_busy is set.
int tzbsp_env_call_gate(int (*fn)(void* ctx), void* ctx) {
  if (g_tzbsp_interim_env_busy) return -12;
  return fn(ctx);
}

// Interim: no secondary secure context exists yet; answers -4.
int tzbsp_obj_resume(uint64_t* args, uint64_t* results) {
  (void)args;
  (void)results;
  return -4;
}

namespace {
uint64_t g_notify_block[7];
}  // namespace

// Interim: a static block that nothing requests a call through yet.
uint64_t* tzbsp_notify_block(void) { return g_notify_block; }

// Interim: records the SGIs sent (target lists OR-ed per SGI number).
uint32_t g_tzbsp_interim_sgi_targets[16];
void tzbsp_sgi_send(uint32_t sgi, uint32_t target_list, bool secure) {
  (void)secure;
  if (sgi < 16) g_tzbsp_interim_sgi_targets[sgi] |= target_list;
}

// Interim: no FIQ frames are recorded yet.
const uint8_t* tzbsp_fiq_frame(uint32_t cpu) {
  (void)cpu;
  return nullptr;
}

// Interim: the spurious id; the interrupt controller is not driven yet.
uint32_t tzbsp_gic_highest_pending(void) { return 1023; }
void tzbsp_gic_set_ack_ctl(bool on) { (void)on; }

// Interim: remembers the last non-zero reason.
uint32_t g_tzbsp_interim_reset_reason;
void tzbsp_oem_set_reset_reason(uint32_t irq) {
  if (irq != 0) g_tzbsp_interim_reset_reason = irq;
}

// Interim: the power-collapse locks do not exist yet; counts the calls.
uint32_t g_tzbsp_interim_power_lock_releases;
void tzbsp_release_power_locks(void) { ++g_tzbsp_interim_power_lock_releases; }

// Interim: asks g_tzbsp_interim_sysdbg_find when set, else null.
void* tzbsp_sysdbg_find(uint32_t group, uint32_t index) {
  return g_tzbsp_interim_sysdbg_find ? g_tzbsp_interim_sysdbg_find(group, index) : nullptr;
}

// Interim: counts the CPUs that tzbsp_cpu_is_up reports.
uint32_t tzbsp_cluster_cpu_count(void) {
  uint32_t n = 0;
  for (uint32_t cpu = 0; cpu < 4; ++cpu) n += tzbsp_cpu_is_up(cpu) ? 1 : 0;
  return n;
}

// Interim: no clock controller yet.
void tzbsp_trace_clocks_enable(void) {}

// Interim: waits on the generic counter; returns at once when it does not run.
void tzbsp_busywait_us(uint32_t us) {
  uint64_t freq = sysreg_read(SYSREG_CNTFRQ_EL0);
  if (freq == 0) return;
  uint64_t start = sysreg_read(SYSREG_CNTPCT_EL0);
  uint64_t ticks = freq * us / 1000000;
  while (sysreg_read(SYSREG_CNTPCT_EL0) - start < ticks) {
    if (sysreg_read(SYSREG_CNTPCT_EL0) == start && ticks > 0) return;
  }
}

// Debug predicates. Interim: answered from g_tzbsp_interim_debug until the
// boot records, fuses and debug policy are read.
bool tzbsp_secboot_is_enabled(uint32_t image_class) {
  return image_class == 1 && g_tzbsp_interim_debug.secboot_enabled;
}
bool tzbsp_boot_debug_allowed(void) { return g_tzbsp_interim_debug.boot_debug; }
bool tzbsp_debug_policy_allows(uint32_t flag) {
  return flag < 4 && g_tzbsp_interim_debug.policy_flags[flag];
}
bool tzbsp_is_debug_allowed(void) { return g_tzbsp_interim_debug.debug_allowed; }
bool tzbsp_debug_fuse_check(void) { return !g_tzbsp_interim_debug.secboot_enabled; }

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

void tzbsp_fatal_halt_hw(void) {
  tzbsp_fatal_hw_signal();
  hwio_write32(0x09300040, 1);
  hwio_write32(0x01c00040, 1);
  hwio_write32(0x02080040, 1);
  tzbsp_diag* d = tzbsp_diag_area();
  tzbsp_target_halt(d ? d->region3[tzbsp_cur_cpu_num() & 3].last_code : 0);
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

}  // extern "C"
