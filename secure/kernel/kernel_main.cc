// The secure EL1 kernel's main code on the image, entered from the boot
// entry (kernel_entry_aarch64.S): the cold chain on the boot CPU, the warm
// chain on the others, each over the routines the image has. The normal world
// is entered where the boot information says; its first SMC then starts the
// SMC loop.
#include "secure/apps/app_cpu_startup.h"
#include "secure/apps/kmod.h"
#include "secure/apps/pil.h"
#include "secure/crypto/ce_kernel_api.h"
#include "secure/kernel/boot.h"
#include "secure/kernel/boot_debug.h"
#include "secure/kernel/boot_info.h"
#include "secure/kernel/debug_policy.h"
#include "secure/kernel/el1_entry.h"
#include "secure/kernel/exec_hooks.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/glink.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/int_boot_steps.h"
#include "secure/kernel/kernel_guard.h"
#include "secure/kernel/kernel_psci.h"
#include "secure/kernel/log.h"
#include "secure/kernel/monitor_call.h"
#include "secure/kernel/monitor_wrappers.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/platform.h"
#include "secure/kernel/psci.h"
#include "secure/kernel/rpm.h"
#include "secure/kernel/sched.h"
#include "secure/kernel/smc.h"
#include "secure/kernel/sysdbg.h"
#include "secure/kernel/sysreg.h"
#include "secure/kernel/target_layout.h"
#include "secure/kernel/xport_rpm.h"
#include "secure/monitor/cpu_setup.h"
#include "secure/monitor/mon_lib.h"
#include "secure/monitor/monitor.h"

#if defined(TZBSP_TEST_SERVICES)
#include "platform/qemu/qemu_board.h"
#endif

extern "C" {
extern char tzbsp_kernel_int_stack_top[];
void tzbsp_kernel_psci_entry(void);

#if defined(TZBSP_TEST_SERVICES)
// Test images only. SMC 0x3f000001 asks the monitor for a service that
// faults at EL3, so that the EL3 exception report runs end to end.
int tzbsp_test_el3_fault_smc(uint64_t* results) {
  (void)results;
  tzbsp_mon_call(TZBSP_MON_TEST_EL3_FAULT);
  return -1;
}
// SMC 0x3f000002 (value, buffer, length, buffer, length): answers the first
// value and the two words that came through the extra-argument array.
int tzbsp_test_echo_smc(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                        uint64_t* results) {
  (void)a1;
  (void)a2;
  results[0] = a0;
  results[1] = a3;
  results[2] = a4;
  return 0;
}
// SMC 0x3f000003 loads from an address beyond the physical address range,
// so that the kernel's own data abort reaches the exception report.
int tzbsp_test_el1_fault_smc(uint64_t* results) {
  (void)results;
  volatile uint64_t* bad = reinterpret_cast<volatile uint64_t*>(0xfff0000000000000ull);
  return static_cast<int>(*bad);
}
// SMC 0x3f000015 sets the warm boot's debug condition (0x361000 bits 6-4,
// the board's debug-reset status bits 3-0 of 0x36101c) and hands the
// monitor, through service 0x0c, an EL3 routine of this image and a capture
// buffer: the next CPU to warm-boot takes the memory-capture path into that
// routine, which records what it finds and parks the CPU. SMC 0x3f000016
// answers the record: x1 = the exception level << 12 | SPSR_EL3 the routine
// ran with, x2 = the shared debug word + 0x10 when ELR_EL3 named the
// routine, x3 = 0xdead when the buffer's first and last words are the
// padding (the board has no cache RAM to read); all zero until a CPU got
// there.
uint64_t g_test_capture_ram[2 * TZBSP_CAPTURE_ENTRIES];
volatile uint64_t g_test_capture[3];
void tzbsp_test_capture_el3(void) {
  uint64_t elr = sysreg_read(SYSREG_ELR_EL3);
  g_test_capture[1] = phys_read32(tzbsp_layout::kSharedDebugWord) +
                      (elr == reinterpret_cast<uint64_t>(&tzbsp_test_capture_el3) ? 0x10 : 0);
  const uint64_t last = g_test_capture_ram[2 * TZBSP_CAPTURE_ENTRIES - 1];
  g_test_capture[2] = g_test_capture_ram[0] == TZBSP_CAPTURE_PAD && last == TZBSP_CAPTURE_PAD
                          ? TZBSP_CAPTURE_PAD
                          : g_test_capture_ram[0];
  g_test_capture[0] = (sysreg_read(SYSREG_CURRENTEL) << 10) | sysreg_read(SYSREG_SPSR_EL3);
  sysreg_op(SYSOP_DSB_SY, 0);
  for (;;) sysreg_op(SYSOP_WFE, 0);
}
int tzbsp_test_capture_arm_smc(uint64_t* results) {
  (void)results;
  for (auto& w : g_test_capture) w = 0;
  tzbsp_mon_set_warm_values(reinterpret_cast<uint64_t>(&tzbsp_test_capture_el3),
                            reinterpret_cast<uint64_t>(g_test_capture_ram));
  hwio_write32(0x00361000, 0x70);
  tzbsp_qemu_debug_reset_status(0xf);
  return 0;
}
int tzbsp_test_capture_report_smc(uint64_t* results) {
  for (int i = 0; i < 3; ++i) results[i] = g_test_capture[i];
  return 0;
}
int tzbsp_test_tick_start_smc(uint64_t page, uint64_t length, uint64_t period_ms,
                              uint64_t* results);
int tzbsp_test_tick_stop_smc(uint64_t* results);
int tzbsp_test_int_state_smc(uint64_t number, uint64_t* results);
int tzbsp_test_tick_wait_smc(uint64_t ms, uint64_t* results);
int tzbsp_test_app_smc(uint64_t* results);
int tzbsp_test_bad_sp_smc(uint64_t* results);
int tzbsp_test_kernel_map_smc(uint64_t* results);
// SMC 0x3f000013 (data, length, digest, digest length): the kernel hash of
// the normal world's data through the crypto engine, SHA-1 for a 20-byte
// digest buffer, SHA-256 for 32. SMC 0x3f000014 (key, key length, output,
// output length): the kernel's key derivation with the label "qemu" and the
// context "board". The dispatcher has checked both buffers lie in
// normal-world memory.
int tzbsp_test_hash_smc(uint64_t data, uint64_t length, uint64_t digest, uint64_t digest_length,
                        uint64_t* results) {
  (void)results;
  if (length > 0x20000 || (digest_length != 20 && digest_length != 32)) return -16;
  const uint8_t* in = static_cast<const uint8_t*>(phys_ptr(data, length));
  uint8_t* out = static_cast<uint8_t*>(phys_ptr(digest, digest_length));
  if (in == nullptr || out == nullptr) return -16;
  int rc = tzbsp_hash(digest_length == 20 ? 2 : 3, in, static_cast<uint32_t>(length), out,
                      static_cast<uint32_t>(digest_length));
  tzbsp_dcache_flush_region(out, static_cast<uint32_t>(digest_length));
  return rc;
}
int tzbsp_test_kdf_smc(uint64_t key, uint64_t key_length, uint64_t output, uint64_t output_length,
                       uint64_t* results) {
  (void)results;
  if ((key_length != 16 && key_length != 32) || output_length > 0x1000) return -16;
  const uint8_t* k = static_cast<const uint8_t*>(phys_ptr(key, key_length));
  uint8_t* out = static_cast<uint8_t*>(phys_ptr(output, output_length));
  if (k == nullptr || out == nullptr) return -16;
  int rc = tzbsp_kdf(k, static_cast<uint32_t>(key_length), reinterpret_cast<const uint8_t*>("qemu"),
                     4, reinterpret_cast<const uint8_t*>("board"), 5, out,
                     static_cast<uint32_t>(output_length));
  tzbsp_dcache_flush_region(out, static_cast<uint32_t>(output_length));
  return rc;
}
const tzbsp_smc_entry g_tzbsp_test_smc_table[] = {
    {0, 0x3f000001, 0x0, 0x0, TZBSP_SMC_HANDLER(tzbsp_test_el3_fault_smc)},
    {0, 0x3f000002, 0x885, 0x1, TZBSP_SMC_HANDLER(tzbsp_test_echo_smc)},
    {0, 0x3f000003, 0x0, 0x0, TZBSP_SMC_HANDLER(tzbsp_test_el1_fault_smc)},
    {0, 0x3f000004, 0x23, 0x0, TZBSP_SMC_HANDLER(tzbsp_test_tick_start_smc)},
    {0, 0x3f000005, 0x0, 0x0, TZBSP_SMC_HANDLER(tzbsp_test_tick_stop_smc)},
    {0, 0x3f000006, 0x1, 0x0, TZBSP_SMC_HANDLER(tzbsp_test_int_state_smc)},
    {0, 0x3f000007, 0x1, 0x0, TZBSP_SMC_HANDLER(tzbsp_test_tick_wait_smc)},
    {0, 0x3f000010, 0x0, 0x11, TZBSP_SMC_HANDLER(tzbsp_test_app_smc)},
    {0, 0x3f000011, 0x0, 0x0, TZBSP_SMC_HANDLER(tzbsp_test_bad_sp_smc)},
    {0, 0x3f000012, 0x0, 0x11, TZBSP_SMC_HANDLER(tzbsp_test_kernel_map_smc)},
    {0, 0x3f000013, 0x214, 0x0, TZBSP_SMC_HANDLER(tzbsp_test_hash_smc)},
    {0, 0x3f000014, 0x214, 0x0, TZBSP_SMC_HANDLER(tzbsp_test_kdf_smc)},
    {0, 0x3f000015, 0x0, 0x0, TZBSP_SMC_HANDLER(tzbsp_test_capture_arm_smc)},
    {0, 0x3f000016, 0x0, 0x1, TZBSP_SMC_HANDLER(tzbsp_test_capture_report_smc)},
};
#endif

namespace {

// The entries registered with the monitor.
void register_entries(void) {
  tzbsp_mon_call(TZBSP_MON_REG_PC_ROUTINE, reinterpret_cast<uint64_t>(&tzbsp_kernel_pc_entry));
  tzbsp_mon_call(TZBSP_MON_REG_PSCI, reinterpret_cast<uint64_t>(&tzbsp_kernel_psci_entry));
  tzbsp_mon_call(TZBSP_MON_REG_EXC_HANDLER, reinterpret_cast<uint64_t>(&tzbsp_exception_report));
  tzbsp_mon_call(TZBSP_MON_REG_IRQ_ERR_ROUTINE,
                 reinterpret_cast<uint64_t>(&tzbsp_kernel_irq_error_entry));
}

// Device layer: the page-ownership record is set up by the access-control
// start-up of the platform step.
void devcfg_start(void) {
#if defined(TZBSP_TEST_SERVICES)
  g_tzbsp_smc_tables[1] = {
      g_tzbsp_test_smc_table,
      g_tzbsp_test_smc_table + sizeof(g_tzbsp_test_smc_table) / sizeof(g_tzbsp_test_smc_table[0])};
#endif
}

// Step 15: the RPM link. The table of contents is reset before the
// platform's hold 5 lets the RPM write it anew; then the glink core, the
// RPM transport and the request driver come up.
void rpm_start(void) {
  xport_rpm_reset_toc();
  tzbsp_platform_hold_clear(5);
  glink_core_init();
  xport_rpm_init();
  rpm_init();
}

// Each CPU gets its own 2 KB of the interrupt stack: a secure FIQ that
// arrives while the normal world runs starts the SMC loop there, and CPUs
// may take theirs at the same time.
uint64_t int_stack_top(void) {
  return reinterpret_cast<uint64_t>(tzbsp_kernel_int_stack_top) - 0x800 * (tzbsp_cur_cpu_num() & 3);
}

// Steps 17 and 18 of the cold chain: the normal world's first image (record
// 21) is entered with the next image's address and state (record 9, or the
// selected record from block version 3) as its x0 and x1.
int cold_init_done(uint64_t entry_override) {
  uint64_t entry = 0, next = 0;
  uint32_t state = 0, mode = 0, next_state = 0;
  tzbsp_boot_first_image(&entry, &state, &mode);
  tzbsp_boot_next_image(&next, &next_state);
  if (entry_override != 0) entry = entry_override;
  return static_cast<int>(tzbsp_monitor_call(TZBSP_MON_INIT_DONE, next, next_state, entry, state,
                                             mode, reinterpret_cast<uint64_t>(&tzbsp_smc_loop),
                                             int_stack_top()));
}

// The environment's per-CPU start-up (clock driver, performance-monitor
// and debug access, interrupt controller, on-chip memory partitions, the
// CPU's access-control step; a named interrupt that could not be
// registered was logged there and does not stop the CPU), then the dump
// hardware's, which takes the debug-allowed byte.
int env_cpu_start(uint8_t debug_allowed) {
  if (tzbsp_cpu_startup(debug_allowed) != 0) return -1;
  return tzbsp_dump_hw_init(debug_allowed);
}

void log_event(uint32_t event) { tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{event}); }

void fatal(uint32_t code) { tzbsp_err_fatal(code); }

int psci_start(void) { return tzbsp_kernel_psci_init(); }

const tzbsp_cold_ops kColdOps = {
    tzbsp_cur_cpu_num,
    tzbsp_sched_init,
    register_entries,
    tzbsp_boot_debug_sample_policy,
    env_cpu_start,
    devcfg_start,
    tzbsp_kmod_init,
    tzbsp_shared_int_add_cpu,
    tzbsp_platform_init,
    tzbsp_debug_fuse_check,
    tzbsp_sysdbg_init,
    tzbsp_pil_init,
    psci_start,
    tzbsp_unmask_fiq_serror,
    rpm_start,
    tzbsp_platform_final_init,
    cold_init_done,
    log_event,
    fatal,
};

// The context id PSCI stored for each CPU with its entry: the normal
// world's first argument when the CPU enters it at that entry.
uint64_t g_psci_context[4];

int psci_cpu_boot(uint64_t* entry) {
  uint64_t context = 0;
  int r = tzbsp_psci_cpu_boot_notifier(entry, &context);
  g_psci_context[tzbsp_cur_cpu_num() & 3] = context;
  return r;
}

// Hands the monitor the normal world's entry (AArch64 at EL2), its first
// argument and the SMC loop: the entry PSCI gave this CPU with its context
// id, or the fixed entry with 0 when PSCI gave none.
int warm_init_done(uint64_t entry) {
  uint64_t context = g_psci_context[tzbsp_cur_cpu_num() & 3];
  if (entry == 0) {
    entry = tzbsp_layout::kNsEntry;
    context = 0;
  }
  return static_cast<int>(tzbsp_monitor_call(TZBSP_MON_INIT_DONE, context, 0, entry, 2, 2,
                                             reinterpret_cast<uint64_t>(&tzbsp_smc_loop),
                                             int_stack_top()));
}

const tzbsp_warm_ops kWarmOps = {
    tzbsp_cur_cpu_num,
    tzbsp_stat_count_warm_entry,
    tzbsp_record_pending_int,
    tzbsp_int_wake_cpu,
    tzbsp_shared_int_add_cpu,
    tzbsp_wdog_bark_add_cpu,
    tzbsp_exec_warm_hook,
    env_cpu_start,
    tzbsp_platform_warm_init,
    psci_cpu_boot,
    tzbsp_unmask_fiq_serror,
    warm_init_done,
    tzbsp_stat_count_warm_done,
};

}  // namespace

// The body of the PSCI entry: the answer goes back through monitor service
// 0x21 (x1..x4, and x8 = the address to continue at).
[[noreturn]] void tzbsp_psci_entry(uint64_t* frame) {
  static const tzbsp_psci_entry_ops ops = {
      tzbsp_stat_count_psci_entry,
      tzbsp_stat_count_psci_return,
      tzbsp_psci_dispatch,
      [](uint32_t event, uint64_t value) {
        tzbsp_log(TZBSP_LOG_ERROR, "(%x %x)", uint64_t{event}, value);
      },
  };
  uint64_t out[5];
  tzbsp_psci_entry_run(&ops, frame, out);
  register uint64_t x0 asm("x0") = TZBSP_MON_RESUME_ENTRY_AT;
  register uint64_t x1 asm("x1") = out[0];
  register uint64_t x2 asm("x2") = out[1];
  register uint64_t x3 asm("x3") = out[2];
  register uint64_t x4 asm("x4") = out[3];
  register uint64_t x8 asm("x8") = out[4];
  asm volatile("smc #0" : "+r"(x0) : "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x8) : "memory");
  tzbsp_loop_forever();
}

[[noreturn]] void tzbsp_kernel_cold_main(uint64_t boot_info) {
  // The memory map, set up by the boot entry before this, parked the CPU
  // without boot information and copied it otherwise.
  (void)boot_info;
  g_tzbsp_cold_boot_cpu = tzbsp_cur_cpu_num();
  tzbsp_kernel_stack_guard_seed();
  uint32_t event = tzbsp_cold_init_run(&kColdOps);
  if (event != 0) {
    if (event != TZBSP_BOOT_PARKED) log_event(event);
    tzbsp_cpu_park();
  }
  tzbsp_mon_call(TZBSP_MON_LEAVE_TO_NS, 1);
  tzbsp_loop_forever();
}

[[noreturn]] void tzbsp_kernel_warm_main(void) {
  bool reentry = false;
  // The warm chain runs under the monitor's global lock.
  tzbsp_spin_lock(&g_tzbsp_mon.global_lock);
  uint32_t event = tzbsp_warm_init_run(&kWarmOps, &reentry);
  tzbsp_spin_unlock(&g_tzbsp_mon.global_lock);
  if (event != 0) {
    if (event != TZBSP_BOOT_PARKED) log_event(event);
    tzbsp_cpu_park();
  }
  tzbsp_mon_call(TZBSP_MON_LEAVE_TO_NS, 0);
  tzbsp_loop_forever();
}

}  // extern "C"
