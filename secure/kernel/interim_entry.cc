// Interim cold initialisation of the secure EL1 kernel, entered from
// interim_el1_entry.S on the boot CPU. It lays out the diagnostic area,
// registers the EL3 exception handler, publishes the crash-dump descriptor,
// sets up the page-ownership record and gives the CPU to the normal world at
// its fixed entry (EL2, AArch64);
// the first normal-world SMC then starts the SMC loop. The kernel's own cold
// boot chain replaces this.
#include "secure/access/ac_interim.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/log.h"
#include "secure/kernel/monitor_call.h"
#include "secure/kernel/smc.h"
#include "secure/kernel/target_layout.h"
#include "secure/monitor/mon_lib.h"

extern "C" {
extern uint32_t g_tzbsp_cold_boot_cpu;
extern char tzbsp_kernel_int_stack_top[];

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
const tzbsp_smc_entry g_tzbsp_test_smc_table[] = {
    {0, 0x3f000001, 0x0, 0x0, TZBSP_SMC_HANDLER(tzbsp_test_el3_fault_smc)},
    {0, 0x3f000002, 0x885, 0x1, TZBSP_SMC_HANDLER(tzbsp_test_echo_smc)},
};
#endif

[[noreturn]] void tzbsp_interim_kernel_main(uint64_t boot_info) {
  (void)boot_info;
  g_tzbsp_cold_boot_cpu = tzbsp_cur_cpu_num();
  tzbsp_diag_init(tzbsp_layout::kDiagArea);
  tzbsp_mon_call(TZBSP_MON_REG_EXC_HANDLER, reinterpret_cast<uint64_t>(&tzbsp_exception_report));
  tzbsp_crash_dump_init();
  tzbsp_ac_ddr_init();
#if defined(TZBSP_TEST_SERVICES)
  g_tzbsp_smc_tables[1] = {g_tzbsp_test_smc_table, g_tzbsp_test_smc_table + 2};
#endif
  tzbsp_monitor_call(TZBSP_MON_INIT_DONE, 0, 0, tzbsp_layout::kNsEntry, 2, 2,
                     reinterpret_cast<uint64_t>(&tzbsp_smc_loop),
                     reinterpret_cast<uint64_t>(tzbsp_kernel_int_stack_top));
  tzbsp_mon_call(TZBSP_MON_LEAVE_TO_NS, 1);
  tzbsp_loop_forever();
}

}  // extern "C"
