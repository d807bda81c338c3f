#include "secure/kernel/kernel_psci.h"

#include "secure/kernel/boot.h"
#include "secure/kernel/debug_policy.h"
#include "secure/kernel/exec_hooks.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/interrupt.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/monitor_call.h"
#include "secure/kernel/platform.h"
#include "secure/kernel/psci.h"
#include "secure/kernel/service_classes.h"
#include "secure/kernel/sysdbg.h"
#include "secure/kernel/sysreg.h"
#include "secure/kernel/target_layout.h"
#include "secure/kernel/watchdog.h"
#include "secure/monitor/monitor.h"

namespace {

constexpr uint64_t kPowerCollapseReg = 0x747000;

// PSCI operation 0, the deepest entry: counted by the monitor (service
// 0x26), then the power collapse with the accumulated system flags.
void deepest_entry(uint64_t ignored, uint64_t system_flags) {
  (void)ignored;
  tzbsp_mon_call(TZBSP_MON_PC_ROUTINE);
  tzbsp_power_collapse(tzbsp_cur_cpu_num(), static_cast<uint32_t>(system_flags));
}

// Slot 1 zeroes the whole 128-byte lock record and answers 0 on success.
int lock_clear(tzbsp_spin_lock_t* lock) { return tzbsp_clear_block128(lock); }

uint64_t mpidr(void) { return sysreg_read(SYSREG_MPIDR_EL1); }

void cpu_online(uint64_t affinity, uint32_t online) {
  tzbsp_int_cpu_online_mpidr(affinity, online != 0);
}

const psci_platform_ops kPsciServices = {
    deepest_entry,
    lock_clear,
    tzbsp_spin_lock,
    tzbsp_spin_unlock,
    tzbsp_malloc,
    tzbsp_free,
    tzbsp_cur_cluster_num,
    tzbsp_cur_cpu_num,
    mpidr,
    tzbsp_send_sgi_mpidr,
    cpu_online,
    tzbsp_wdog_pet,
    tzbsp_log,
};

// The power-collapse entry's operations, on the calling CPU.
void cluster_lock(uint32_t cluster, bool take) {
  tzbsp_spin_lock_t* lock = &g_tzbsp_mon.cluster_lock[cluster & 1];
  if (take) {
    tzbsp_spin_lock(lock);
  } else {
    tzbsp_spin_unlock(lock);
  }
}

void global_lock(bool take) {
  if (take) {
    tzbsp_spin_lock(&g_tzbsp_mon.global_lock);
  } else {
    tzbsp_spin_unlock(&g_tzbsp_mon.global_lock);
  }
}

void clear_pc_register(void) { hwio_write32(kPowerCollapseReg, 0); }
void wdog_bark_target(bool add) { tzbsp_wdog_bark_target(!add); }
void shared_int_target(bool add) { tzbsp_int_cpu_online(tzbsp_cur_cpu_num(), add); }

void mon_cluster_power(uint32_t mode) { tzbsp_mon_call(TZBSP_MON_CLUSTER_STATE, mode); }

// The cluster mode this CPU's collapse selected, for the wake-up.
uint32_t g_pc_mode[4];

bool platform_abort(uint32_t mode) { return tzbsp_platform_collapse_abort(mode) != 0; }

void gic_sleep(uint32_t mode) {
  uint32_t cpu = tzbsp_cur_cpu_num() & 3;
  g_pc_mode[cpu] = mode;
  tzbsp_int_power_state(cpu, mode, true);
}

// A whole-system collapse cleans the whole data cache first, any other
// this CPU's caches.
bool platform_wait(uint32_t mode) { return tzbsp_platform_pre_wait(mode == 2 ? 2 : 1, 0) != 0; }

void wait_for_interrupt(void) {
  sysreg_op(SYSOP_DSB_SY, 0);
  sysreg_op(SYSOP_WFI, 0);
}

// A collapse that came back through the wait lost no platform state.
void platform_resume(void) {}

void gic_wake(void) {
  uint32_t cpu = tzbsp_cur_cpu_num() & 3;
  tzbsp_int_power_state(cpu, g_pc_mode[cpu], false);
}

void park(void) { tzbsp_cpu_park(); }

const tzbsp_pc_ops kPcOps = {
    tzbsp_stat_count_pc_entry,
    tzbsp_stat_count_pc_return,
    cluster_lock,
    global_lock,
    clear_pc_register,
    wdog_bark_target,
    shared_int_target,
    tzbsp_exec_pc_hook,
    mon_cluster_power,
    platform_abort,
    gic_sleep,
    platform_wait,
    wait_for_interrupt,
    platform_resume,
    gic_wake,
    park,
};

}  // namespace

extern "C" {

int tzbsp_kernel_psci_init(void) {
  // The node operations route interrupts and send software interrupts
  // through the interrupt controller, whose registers are the target's.
  const tzbsp_gic_bases bases = {tzbsp_layout::kGicDistBase, tzbsp_layout::kGicCpuIfBase, 0, 0,
                                 tzbsp_layout::kGicRedistBase};
  tzbsp_gic_set_bases(&bases);
  return tzbsp_psci_init(&kPsciServices);
}

uint32_t tzbsp_power_collapse(uint32_t cpu, uint32_t state) {
  return tzbsp_power_collapse_run(&kPcOps, cpu, state);
}

// Monitor service 0x09 returns the result to the normal world's x0.
[[noreturn]] void tzbsp_kernel_pc_main(uint64_t state) {
  uint32_t r = tzbsp_power_collapse(tzbsp_cur_cpu_num(), static_cast<uint32_t>(state));
  tzbsp_mon_call(TZBSP_MON_RESUME_ENTRY, r);
  tzbsp_loop_forever();
}

}  // extern "C"
