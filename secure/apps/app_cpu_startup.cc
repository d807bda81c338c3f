// The environment's per-CPU start-up (app_cpu_startup.h).
#include "secure/apps/app_cpu_startup.h"

#include "secure/access/ac_services.h"
#include "secure/kernel/clk.h"
#include "secure/kernel/core_services.h"
#include "secure/kernel/int_boot_steps.h"
#include "secure/kernel/oem_config.h"
#include "secure/kernel/platform.h"
#include "secure/kernel/sysdbg.h"
#include "secure/kernel/sysreg.h"

namespace {
constexpr uint64_t kPmcrUserDisable = 1u << 5;
constexpr uint8_t kPimemPartitions = 3;
}  // namespace

extern "C" {

void tzbsp_pmu_user_access(uint32_t flag) {
  const uint64_t pmcr = sysreg_read(SYSREG_PMCR_EL0);
  sysreg_write(SYSREG_PMCR_EL0, flag != 0 ? pmcr & ~kPmcrUserDisable : pmcr | kPmcrUserDisable);
  sysreg_write(SYSREG_PMUSERENR_EL0, flag != 0 ? 1 : 0);
}

int tzbsp_cpu_startup(uint8_t debug_flag) {
  tzbsp_sysdbg_write_timer_reg();
  // The clock driver's one-time set-up (power domains 2 and 3, start-up
  // registers); later CPUs find it done.
  tzbsp_clk_init();
  tzbsp_boot_clk_vote(true);
  tzbsp_pmu_user_access(debug_flag);
  tzbsp_debug_setup(debug_flag);
  tzbsp_int_cpu_start();
  if (tzbsp_oem_disable_secure_app_pimem() != 0 && tzbsp_pimem_available() != 0) {
    for (uint8_t i = 1; i <= kPimemPartitions; ++i) tzbsp_pimem_config(i, 0);
  }
  tzbsp_boot_clk_vote(false);
  tzbsp_xpu_cpu_setup();
  return 0;
}

}  // extern "C"
