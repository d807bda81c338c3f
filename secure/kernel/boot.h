// The secure kernel's start-up: the cold initialisation chain run once on the
// boot CPU, the warm chain run by every CPU that comes back through the boot
// entry, the power-collapse decisions and the merging of the DDR regions.
// Each chain runs over a table of operations so that the order of the steps
// and their failure events stay in one place; the image fills the table with
// the owning routines.
#ifndef SECURE_KERNEL_BOOT_H_
#define SECURE_KERNEL_BOOT_H_

#include <stddef.h>
#include <stdint.h>

extern "C" {

// Failure events of the start-up paths (module 0x07).
enum : uint32_t {
  TZBSP_EV_MMU_CTX = 0x07000075,
  TZBSP_EV_MMU_ENABLE = 0x07000076,
  TZBSP_EV_DDR_MAP = 0x07000077,
  TZBSP_EV_ENV_START = 0x07000078,
  TZBSP_EV_PLATFORM_INIT = 0x07000079,
  TZBSP_EV_PIL_INIT = 0x0700007b,
  TZBSP_EV_RANDOM = 0x0700007c,
  TZBSP_EV_PLATFORM_WARM = 0x0700008b,
  TZBSP_EV_PSCI_INIT = 0x070001f4,
  TZBSP_EV_PSCI_BOOT = 0x070001f5,
  TZBSP_EV_PSCI_ENTRY = 0x07000207,
  TZBSP_EV_DDR_SLOTS = 0x0700005a,
  TZBSP_EV_DDR_PROPERTY = 0x0700005b,
};

// What a chain run ends in: 0 when every step succeeded; otherwise the
// event that stopped it, or TZBSP_BOOT_PARKED when the CPU parks without one.
enum : uint32_t { TZBSP_BOOT_PARKED = 1 };

// The start-up state shared by the chains and the power-collapse entry.
// Changed only under the monitor's global lock (and the cluster lock on the
// power path).
struct tzbsp_boot_state {
  uint32_t cold_boot_cpu;
  uint8_t cpu_initialised[4];
  uint8_t debug_allowed;
  uint32_t cluster_count[2];  // per cluster: 2 CPUs each, counted as in the chains
  uint32_t cluster_power[2];  // state | cpu << 16
  uint32_t power_word;        // bit 31: system up; bit n: cluster n up
};
extern tzbsp_boot_state g_tzbsp_boot;
// The boot entry reads the per-CPU bytes as one word at this offset.
static_assert(offsetof(tzbsp_boot_state, cpu_initialised) == 4, "boot entry offset");

// Operations of the cold chain, in the chain's order. A step answers 0 for
// success; a non-zero answer ends the chain with the step's event.
struct tzbsp_cold_ops {
  uint32_t (*cpu_num)(void);
  void (*sched_start)(void);
  // The power-collapse, PSCI, EL3-exception and interrupt-error entries.
  void (*register_entries)(void);
  // Boot-debug policy with its fault-injection check: 0 and the policy in
  // *allowed, 1 when the random-number generator failed, 2 when a fault was
  // detected (the system stops through the fatal path).
  int (*sample_debug)(uint8_t* allowed);
  int (*env_cpu_start)(uint8_t debug_allowed);
  void (*devcfg_start)(void);
  int (*kmod_init)(void);
  void (*shared_int_add_cpu)(void);
  int (*platform_init)(uint8_t debug_allowed);
  bool (*debug_fuse_check)(void);
  void (*sysdbg_start)(void);
  int (*pil_init)(void);
  int (*psci_init)(void);
  void (*unmask_fiq_serror)(void);
  // Step 15, in order: RPM table-of-contents reset, platform hold 5 clear,
  // glink core and RPM transport, RPM request driver.
  void (*rpm_start)(void);
  void (*platform_final)(void);
  // Steps 17-18: fetch the normal world's entry and hand it to the monitor;
  // non-zero when the monitor refused it.
  int (*init_done)(uint64_t entry_override);
  void (*log_event)(uint32_t event);
  void (*fatal)(uint32_t code);  // does not return on the image
};

// Operations of the warm chain.
struct tzbsp_warm_ops {
  uint32_t (*cpu_num)(void);
  void (*count_warm_entry)(void);
  void (*record_pending_int)(void);
  void (*gic_cpu_wake)(void);
  void (*shared_int_add_cpu)(void);
  void (*wdog_bark_add_cpu)(void);
  void (*warm_hook)(void);
  int (*env_cpu_start)(uint8_t debug_allowed);
  int (*platform_warm)(void);
  // PSCI CPU-boot notifier: non-zero on failure; *entry the address to enter
  // the normal world at, 0 for none.
  int (*psci_cpu_boot)(uint64_t* entry);
  void (*unmask_fiq_serror)(void);
  int (*init_done)(uint64_t entry_override);
  void (*count_warm_done)(void);
};

// The cold chain; 0 or the stopping event (logged "(%x)" by the caller,
// which then parks the CPU). Step 19 marks the CPU initialised.
uint32_t tzbsp_cold_init_run(const tzbsp_cold_ops* ops);
// The warm chain (the caller holds the monitor's global lock); 0, the
// stopping event or TZBSP_BOOT_PARKED. *reentry tells whether the CPU had
// been initialised before (or is the boot CPU).
uint32_t tzbsp_warm_init_run(const tzbsp_warm_ops* ops, bool* reentry);

// True when the boot entry must take the warm path: any CPU is initialised.
bool tzbsp_boot_is_warm(void);

// The cluster mode that a power-collapse request selects (step 4 of the
// power-collapse entry) once the CPU's cluster count was raised: 0 for none,
// 1 (CPU's cluster retention), 2 (system), 4 (cluster off).
uint32_t tzbsp_pc_cluster_mode(uint32_t state, uint32_t cluster);

// Step 3 of the power-collapse entry: raises the cluster's count; false when
// it went above 2 (the CPU parks).
bool tzbsp_pc_count_cpu_down(uint32_t cluster);

// Operations of the power-collapse entry.
struct tzbsp_pc_ops {
  void (*count_pc_entry)(void);
  void (*count_pc_return)(void);
  void (*cluster_lock)(uint32_t cluster, bool take);
  void (*global_lock)(bool take);
  void (*clear_pc_register)(void);
  void (*wdog_bark_target)(bool add);
  void (*shared_int_target)(bool add);
  // Callback 4 of the callback record and the data-cache clean.
  void (*pc_hook)(void);
  void (*mon_cluster_power)(uint32_t mode);  // monitor service 0x22
  // Whether to abort, and whether to wait, for the selected cluster mode.
  bool (*platform_abort)(uint32_t mode);
  void (*gic_sleep)(uint32_t mode);
  bool (*platform_wait)(uint32_t mode);
  void (*wait_for_interrupt)(void);
  void (*platform_resume)(void);
  void (*gic_wake)(void);
  void (*park)(void);  // does not return on the image
};

// The body of the power-collapse entry for this CPU with the state word:
// 3 after the CPU came back (or the platform aborted the collapse); 0 when
// it parked because its cluster count went above 2.
uint32_t tzbsp_power_collapse_run(const tzbsp_pc_ops* ops, uint32_t cpu, uint32_t state);

// Operations of the PSCI entry.
struct tzbsp_psci_entry_ops {
  void (*count_psci_entry)(void);
  void (*count_psci_return)(void);
  int (*dispatch)(uint64_t* record);  // the PSCI dispatcher
  void (*log_event)(uint32_t event, uint64_t value);
};

// The body of the PSCI entry: hands the eight words x0..x7 the monitor
// passed to the dispatcher and leaves in out[0..3] what goes to x1..x4 of
// monitor service 0x21 and in out[4] its x8: word 7 of the record, the
// address to continue at (0 for none).
void tzbsp_psci_entry_run(const tzbsp_psci_entry_ops* ops, uint64_t* frame, uint64_t out[5]);

// The sum of the per-cluster counts.
uint32_t tzbsp_boot_cluster_sum(void);

// A memory region given by its start and size.
struct tzbsp_mem_region {
  uint64_t start;
  uint64_t size;
};
// Merges overlapping regions in place (a merged region keeps the lowest
// start, the others become empty); the number of non-empty regions.
size_t tzbsp_merge_ranges(tzbsp_mem_region* regions, size_t n);

}  // extern "C"

#endif  // SECURE_KERNEL_BOOT_H_
