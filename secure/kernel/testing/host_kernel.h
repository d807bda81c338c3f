// The kernel's host state as a fresh boot leaves it, for host tests and fuzz
// targets: a reset simulated chip with its arenas, the diagnostic area laid
// out, the log initialised, a minimal boot-information block (version 3, its
// own record, debug state not allowed) and DDR owned by the normal world.
#ifndef SECURE_KERNEL_TESTING_HOST_KERNEL_H_
#define SECURE_KERNEL_TESTING_HOST_KERNEL_H_

#include "platform/soc/soc.h"
#include "secure/access/ac_interim.h"
#include "secure/access/ac_lock.h"
#include "secure/kernel/boot_info.h"
#include "secure/kernel/debug_policy.h"
#include "secure/kernel/log.h"
#include "secure/kernel/oem_config.h"
#include "secure/kernel/platform.h"
#include "secure/kernel/platform_interim.h"
#include "secure/kernel/target_layout.h"
#include "secure/monitor/monitor.h"

inline void tzbsp_host_kernel_reset() {
  soc::Reset();
  soc::MapDefaultArenas();
  g_tzbsp_interim_debug = {};
  tzbsp_boot_info_reset();
  g_tzbsp_boot_info.version = 3;
  g_tzbsp_boot_info.count = 1;
  tzbsp_platform_reset();
  tzbsp_platform_interim_reset();
  tzbsp_oem_reset();
  tzbsp_ac_lock_reset();
  tzbsp_xpu_interim_reset();
  tzbsp_ac_ddr_init();
  tzbsp_diag_init(tzbsp_layout::kDiagArea);
  tzbsp_mon_init_state(0);
}

#endif  // SECURE_KERNEL_TESTING_HOST_KERNEL_H_
