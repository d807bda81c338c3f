#include "secure/kernel/boot.h"

extern "C" {

tzbsp_boot_state g_tzbsp_boot = {};

uint32_t tzbsp_cold_init_run(const tzbsp_cold_ops* ops) {
  tzbsp_boot_state& b = g_tzbsp_boot;
  b.cold_boot_cpu = ops->cpu_num();
  ops->sched_start();
  ops->register_entries();
  // The boot CPU is up; its cluster has one CPU fewer to bring up.
  uint32_t cluster = (b.cold_boot_cpu >> 1) & 1;
  b.cluster_count[0] = 2;
  b.cluster_count[1] = 2;
  b.cluster_count[cluster] -= 1;

  uint8_t allowed = 0;
  int rc = ops->sample_debug(&allowed);
  if (rc == 1) return TZBSP_EV_RANDOM;
  if (rc != 0) {
    // A fault was injected into the policy sampling: stop the system.
    ops->fatal(0);
    return TZBSP_BOOT_PARKED;
  }
  b.debug_allowed = allowed;

  if (ops->env_cpu_start(b.debug_allowed) != 0) return TZBSP_EV_ENV_START;
  ops->devcfg_start();
  if (ops->kmod_init() != 0) {
    ops->log_event(TZBSP_EV_RANDOM);
    ops->fatal(0);
    return TZBSP_BOOT_PARKED;
  }
  ops->shared_int_add_cpu();
  if (ops->platform_init(b.debug_allowed) != 0) return TZBSP_EV_PLATFORM_INIT;
  if (!ops->debug_fuse_check()) ops->sysdbg_start();
  if (ops->pil_init() != 0) return TZBSP_EV_PIL_INIT;
  if (ops->psci_init() != 0) return TZBSP_EV_PSCI_INIT;
  ops->unmask_fiq_serror();
  if (!ops->debug_fuse_check()) ops->rpm_start();
  ops->platform_final();
  if (ops->init_done(0) != 0) return TZBSP_BOOT_PARKED;
  b.cpu_initialised[b.cold_boot_cpu & 3] = 1;
  return 0;
}

uint32_t tzbsp_warm_init_run(const tzbsp_warm_ops* ops, bool* reentry) {
  tzbsp_boot_state& b = g_tzbsp_boot;
  ops->count_warm_entry();
  ops->record_pending_int();
  uint32_t cpu = ops->cpu_num();
  if (cpu > 3) return TZBSP_BOOT_PARKED;
  ops->gic_cpu_wake();
  uint32_t& count = b.cluster_count[(cpu >> 1) & 1];
  if (count > 0) --count;
  ops->shared_int_add_cpu();
  ops->wdog_bark_add_cpu();

  *reentry = cpu == b.cold_boot_cpu || b.cpu_initialised[cpu] != 0;
  if (*reentry) {
    ops->warm_hook();
  } else {
    b.cpu_initialised[cpu] = 1;
  }

  if (ops->env_cpu_start(b.debug_allowed) != 0) return TZBSP_EV_ENV_START;
  if (ops->platform_warm() != 0) return TZBSP_EV_PLATFORM_WARM;
  uint64_t entry = 0;
  if (ops->psci_cpu_boot(&entry) != 0) return TZBSP_EV_PSCI_BOOT;
  ops->unmask_fiq_serror();
  if (ops->init_done(entry) != 0) return TZBSP_BOOT_PARKED;
  ops->count_warm_done();
  return 0;
}

bool tzbsp_boot_is_warm(void) {
  for (uint8_t v : g_tzbsp_boot.cpu_initialised) {
    if (v != 0) return true;
  }
  return false;
}

uint32_t tzbsp_pc_cluster_mode(uint32_t state, uint32_t cluster) {
  const tzbsp_boot_state& b = g_tzbsp_boot;
  uint32_t count = b.cluster_count[cluster & 1];
  uint32_t mode = 0;
  if (((state >> 2) & 3) == 1 && b.cluster_count[0] == 2 && b.cluster_count[1] == 2) mode = 2;
  if ((state & 3) == 3 && count == 2) {
    mode = 4;
  } else if ((state & 3) == 1 && count == 2 && mode != 2) {
    mode = 1;
  }
  return mode;
}

bool tzbsp_pc_count_cpu_down(uint32_t cluster) {
  return ++g_tzbsp_boot.cluster_count[cluster & 1] <= 2;
}

uint32_t tzbsp_power_collapse_run(const tzbsp_pc_ops* ops, uint32_t cpu, uint32_t state) {
  tzbsp_boot_state& b = g_tzbsp_boot;
  const uint32_t cl = (cpu >> 1) & 1;
  const uint32_t cl_bit = 1u << cl;
  ops->count_pc_entry();
  ops->cluster_lock(cl, true);
  ops->global_lock(true);
  ops->clear_pc_register();
  ops->wdog_bark_target(false);
  if (((state >> 4) & 0xf) != 0) ops->shared_int_target(false);
  if (!tzbsp_pc_count_cpu_down(cl)) {
    ops->park();
    return 0;
  }
  // The whole-system step runs when every cluster is down, also when the
  // cluster step then turns the cluster off (mode 4 in place of 2).
  const bool whole_system =
      ((state >> 2) & 3) == 1 && b.cluster_count[0] == 2 && b.cluster_count[1] == 2;
  uint32_t mode = tzbsp_pc_cluster_mode(state, cl);
  if (whole_system) {
    b.power_word &= ~((1u << 31) | cl_bit);
    ops->pc_hook();
  } else if (mode == 1) {
    b.power_word &= ~cl_bit;
  }

  if (ops->platform_abort(mode)) {
    ops->global_lock(false);
    ops->cluster_lock(cl, false);
  } else {
    ops->gic_sleep(mode);
    ops->global_lock(false);
    b.cluster_power[cl] = mode | cpu << 16;
    ops->mon_cluster_power(mode == 1 || mode == 2 || mode == 4 ? mode : 0);
    bool wait = ops->platform_wait(mode);
    ops->cluster_lock(cl, false);
    if (wait) ops->wait_for_interrupt();
  }

  ops->cluster_lock(cl, true);
  ops->global_lock(true);
  ops->wdog_bark_target(true);
  ops->platform_resume();
  if (b.cluster_count[cl] > 0) --b.cluster_count[cl];
  ops->gic_wake();
  ops->shared_int_target(true);
  b.power_word |= (1u << 31) | cl_bit;
  ops->mon_cluster_power(3);
  b.cluster_power[cl] = 3 | cpu << 16;
  ops->global_lock(false);
  ops->cluster_lock(cl, false);
  ops->count_pc_return();
  return 3;
}

void tzbsp_psci_entry_run(const tzbsp_psci_entry_ops* ops, uint64_t* frame, uint64_t out[5]) {
  ops->count_psci_entry();
  int r = ops->dispatch(frame);
  if (r != 0) ops->log_event(TZBSP_EV_PSCI_ENTRY, static_cast<uint64_t>(int64_t{r}));
  ops->count_psci_return();
  for (int i = 0; i < 4; ++i) out[i] = frame[i];
  // The dispatcher leaves the address to continue at in word 7 (and clears
  // it otherwise); word 4 is still the caller's x4.
  out[4] = frame[7];
}

uint32_t tzbsp_boot_cluster_sum(void) {
  return g_tzbsp_boot.cluster_count[0] + g_tzbsp_boot.cluster_count[1];
}

uint32_t tzbsp_cluster_cpu_count(void) { return tzbsp_boot_cluster_sum(); }

size_t tzbsp_merge_ranges(tzbsp_mem_region* regions, size_t n) {
  // Repeat until no pair overlaps: a merge can make a region reach another.
  bool merged = true;
  while (merged) {
    merged = false;
    for (size_t i = 0; i < n; ++i) {
      if (regions[i].size == 0) continue;
      for (size_t j = i + 1; j < n; ++j) {
        if (regions[j].size == 0) continue;
        uint64_t a0 = regions[i].start, a1 = a0 + regions[i].size;
        uint64_t b0 = regions[j].start, b1 = b0 + regions[j].size;
        if (a0 < b1 && b0 < a1) {
          uint64_t lo = a0 < b0 ? a0 : b0;
          uint64_t hi = a1 > b1 ? a1 : b1;
          regions[i] = {lo, hi - lo};
          regions[j] = {0, 0};
          merged = true;
        }
      }
    }
  }
  size_t live = 0;
  for (size_t i = 0; i < n; ++i) live += regions[i].size != 0 ? 1 : 0;
  return live;
}

}  // extern "C"
