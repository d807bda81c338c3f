// The kernel's host state as a fresh boot leaves it, for host tests and fuzz
// targets: a reset simulated chip with its arenas, the diagnostic area laid
// out, the log initialised, a minimal boot-information block (version 3, its
// own record, debug state not allowed), the boot chain's DDR regions and DDR
// owned by the normal world, with the page-ownership record at its top.
#ifndef SECURE_KERNEL_TESTING_HOST_KERNEL_H_
#define SECURE_KERNEL_TESTING_HOST_KERNEL_H_

#include <cstdint>
#include <cstring>

#include "platform/soc/soc.h"
#include "secure/access/ac_assign.h"
#include "secure/access/ac_lock.h"
#include "secure/access/busmon.h"
#include "secure/access/icb_uarb.h"
#include "secure/access/mem_protect_smc.h"
#include "secure/access/xpu.h"
#include "secure/access/xpu2_hal.h"
#include "secure/apps/app_listener.h"
#include "secure/crypto/ce_kernel_api.h"
#include "secure/crypto/ce_rsa.h"
#include "secure/crypto/prng.h"
#include "secure/crypto/secure_channel.h"
#include "secure/drivers/bam.h"
#include "secure/drivers/blsp.h"
#include "secure/drivers/pmic.h"
#include "secure/drivers/spmi_bus.h"
#include "secure/drivers/tlmm.h"
#include "secure/kernel/boot_info.h"
#include "secure/kernel/clk.h"
#include "secure/kernel/dcvs.h"
#include "secure/kernel/debug_policy.h"
#include "secure/kernel/glink.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/log.h"
#include "secure/kernel/oem_config.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/platform.h"
#include "secure/kernel/platform_interim.h"
#include "secure/kernel/rpm.h"
#include "secure/kernel/smc.h"
#include "secure/kernel/sysdbg.h"
#include "secure/kernel/target_layout.h"
#include "secure/kernel/xport_rpm.h"
#include "secure/monitor/monitor.h"
#include "secure/security/secboot_policy.h"

// The boot chain's shared-memory item 402 of the host chip: one DDR region
// of 256 MiB from 0x80000000, and the arena at its top where the
// access-control start-up places the page-ownership record. The item is
// built in item and placed in shared memory (a fresh copy each time), which
// is what the kernel reads and changes; answers the placed copy.
constexpr uint64_t kTestDdrBase = 0x80000000;
constexpr uint64_t kTestDdrSize = 0x10000000;
inline uint8_t* LayOutDdrRegions(uint8_t (&item)[96], uint64_t start = kTestDdrBase,
                                 uint64_t size = kTestDdrSize, bool map_record = true) {
  std::memset(item, 0, sizeof(item));
  const uint32_t count = 1, type = 14, category = 1;
  std::memcpy(item + 16, &count, 4);
  std::memcpy(item + 24 + 16, &start, 8);
  std::memcpy(item + 24 + 36, &type, 4);
  std::memcpy(item + 24 + 44, &category, 4);
  std::memcpy(item + 24 + 64, &size, 8);
  soc::RemoveSmemItem(TZBSP_SMEM_DDR_REGIONS);
  auto* placed =
      static_cast<uint8_t*>(soc::PlaceSmemItem(TZBSP_SMEM_DDR_REGIONS, item, sizeof(item)));
  if (map_record) soc::MapArena(start + size - TZBSP_AC_RECORD_SIZE, TZBSP_AC_RECORD_SIZE);
  return placed;
}

// Resets the kernel's host state with item 402 laid out in ddr_regions;
// answers the access-control start-up's result (0 when it succeeded).
inline int tzbsp_host_kernel_reset(uint8_t (&ddr_regions)[96]) {
  // The heap is laid out again in the fresh arena at its first use, so
  // nothing allocated before the reset may be held on to: the public-key
  // scratch goes back while its heap is still there, and the modules that
  // keep heap blocks (the dispatcher's result words, the glink channels and
  // transports, the RPM services, the crypto API's list of live hash
  // handles; the shared-range records are dropped by the access-control
  // start-up below) forget them.
  ce_rsa_release_public_scratch();
  soc::Reset();
  soc::MapDefaultArenas();
  tzbsp_heap_deinit();
  tzbsp_smc_results_forget();
  tzbsp_hash_handles_forget();
  glink_core_reset();
  xport_rpm_reset();
  rpm_reset();
  g_tzbsp_interim_debug = {};
  tzbsp_debug_policy_reset();
  tzbsp_boot_info_reset();
  g_tzbsp_boot_info.version = 3;
  g_tzbsp_boot_info.count = 1;
  tzbsp_platform_reset();
  tzbsp_platform_interim_reset();
  tzbsp_spmi_reset();
  tzbsp_pmic_reset();
  tzbsp_listener_init();
  tzbsp_prng_reset();
  tzbsp_secure_channel_forget();
  tzbsp_clk_reset();
  tzbsp_oem_reset();
  tzbsp_dcvs_reset_state();
  busmon_reset();
  tzbsp_sysdbg_reset_state();
  tzbsp_ac_lock_reset();
  tzbsp_xpu_reset();
  tzbsp_hal_reset();
  tzbsp_mem_protect_reset();
  icb_uarb_reset();
  tzbsp_tlmm_reset();
  tzbsp_blsp_reset();
  bam_security_forget();
  g_tzbsp_ac_marker = 0;
  LayOutDdrRegions(ddr_regions);
  // The record's lock programs a partition on the DDR channel that holds it;
  // callers set up the channels they need afterwards.
  g_tzbsp_ddr_ranges[0][0] = {kTestDdrBase, kTestDdrSize, 0, {}};
  int rc = tzbsp_ac_ddr_init();
  if (rc == 0) rc = tzbsp_ac_assign_xpu_regions();
  g_tzbsp_ddr_ranges[0][0] = {};
  tzbsp_diag_init(tzbsp_layout::kDiagArea);
  tzbsp_mon_init_state(0);
  return rc;
}

// Secure boot enforced for image class 1 (its fuse word's bit 5), as the
// fuse image of a secured device has it.
inline void tzbsp_test_enforce_secboot() {
  soc::PokeRegister(tzbsp_layout::kSecbootClassBase + 4, 1u << 5);
}

// Sets enable flag n of the debug policy that the boot chain hands over as
// boot-information record 512: the record's policy, or an otherwise empty
// one (one serial number) in on-chip memory, added with the record when the
// block has none.
constexpr uint64_t kTestDebugPolicyAddr = 0x066a1000;
inline void tzbsp_test_debug_policy_flag(uint32_t n) {
  uint32_t i = 0;
  while (i < g_tzbsp_boot_info.count &&
         g_tzbsp_boot_info.records[i].image_id != TZBSP_BOOT_ID_DEBUG_POLICY) {
    ++i;
  }
  if (i == g_tzbsp_boot_info.count) {
    g_tzbsp_boot_info.count = i + 1;
    g_tzbsp_boot_info.records[i].image_id = TZBSP_BOOT_ID_DEBUG_POLICY;
    g_tzbsp_boot_info.records[i].entry = kTestDebugPolicyAddr;
  }
  auto* p =
      static_cast<uint8_t*>(phys_ptr(g_tzbsp_boot_info.records[i].entry, TZBSP_DEBUG_POLICY_SIZE));
  uint32_t magic;
  std::memcpy(&magic, p, 4);
  if (magic != TZBSP_DEBUG_POLICY_MAGIC) {
    std::memset(p, 0, TZBSP_DEBUG_POLICY_SIZE);
    const uint32_t head[] = {TZBSP_DEBUG_POLICY_MAGIC, TZBSP_DEBUG_POLICY_SIZE, 2};
    std::memcpy(p, head, sizeof(head));
    const uint32_t one = 1;
    std::memcpy(p + TZBSP_DP_SERIAL_COUNT, &one, 4);
  }
  uint64_t flags;
  std::memcpy(&flags, p + TZBSP_DP_FLAGS, 8);
  flags |= uint64_t{1} << n;
  std::memcpy(p + TZBSP_DP_FLAGS, &flags, 8);
}

// The same with item 402 in a buffer of its own, for callers that keep none.
inline int tzbsp_host_kernel_reset() {
  static uint8_t ddr_regions[96];
  return tzbsp_host_kernel_reset(ddr_regions);
}

#endif  // SECURE_KERNEL_TESTING_HOST_KERNEL_H_
