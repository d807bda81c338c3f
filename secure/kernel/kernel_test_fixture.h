// Shared set-up of the kernel's host tests: a fresh simulated chip with its
// arenas, the diagnostic area laid out, the log initialised, a minimal
// boot-information block and DDR owned by the normal world.
#ifndef SECURE_KERNEL_KERNEL_TEST_FIXTURE_H_
#define SECURE_KERNEL_KERNEL_TEST_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/soc/access_unit_model.h"
#include "platform/soc/gicv2.h"
#include "platform/soc/soc.h"
#include "platform/soc/spmi_arbiter_model.h"
#include "secure/access/ac_lock.h"
#include "secure/access/xpu.h"
#include "secure/access/xpu2_hal.h"
#include "secure/crypto/prng.h"
#include "secure/kernel/boot_info.h"
#include "secure/kernel/debug_policy.h"
#include "secure/kernel/devcfg.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/interrupt.h"
#include "secure/kernel/log.h"
#include "secure/kernel/oem_config.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/platform.h"
#include "secure/kernel/platform_interim.h"
#include "secure/kernel/rpm.h"
#include "secure/kernel/target_layout.h"
#include "secure/kernel/testing/host_kernel.h"
#include "secure/monitor/monitor.h"
#include "secure/security/int_stats.h"

// The interrupt table's entry for number, or null.
inline const tzbsp_int_entry* RegisteredIsr(uint32_t number) {
  int i = tzbsp_int_find(number);
  return i < 0 ? nullptr : &g_tzbsp_int_table[i];
}

// The name the interrupt statistics keep for number (its first 7
// characters), or "" when number has no record.
inline std::string IsrStatName(uint32_t number) {
  int i = tzbsp_int_stats_find(number);
  if (i < 0) return "";
  const tzbsp_int_stat& st = tzbsp_diag_area()->stats[i];
  return std::string(st.name, strnlen(st.name, 8));
}

class KernelTest : public ::testing::Test {
 protected:
#ifdef DEVCFG_FIXTURE_DIR
  // Places a blob built by the blob tool where the boot chain leaves blob 1.
  static void LoadDevcfgFixture(const std::string& name) {
    std::ifstream f(std::string(DEVCFG_FIXTURE_DIR) + "/" + name + ".bin", std::ios::binary);
    ASSERT_TRUE(f) << name;
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    void* at = phys_ptr(TZBSP_DEVCFG_BLOB1_ADDR, bytes.size());
    ASSERT_NE(at, nullptr);
    std::memcpy(at, bytes.data(), bytes.size());
  }

  // Configures the PMIC from a blob-1 fixture as start-up does: the device
  // table, the arbiter on the bus, the SPMI bus and the PMIC configuration
  // (whose "/tz/pmic" tables give the FUSEROM rail).
  static void ConfigurePmic(const std::string& fixture) {
    rpm_reset();
    tzbsp_dal_init();
    soc::AttachSpmiArbiter();
    LoadDevcfgFixture(fixture);
    ASSERT_EQ(SpmiBus_Init(), 0);
    ASSERT_EQ(tzbsp_pmic_config_init(), 0);
  }
#endif

  void SetUp() override { ASSERT_EQ(tzbsp_host_kernel_reset(ddr_regions_), 0); }

  // Puts the interrupt controller model on the bus and runs the interrupt
  // framework's start-up on CPU 0 against it.
  void AttachInterrupts() {
    tzbsp_int_reset_state();
    gic_.Attach();
    ASSERT_EQ(tzbsp_int_init(), 0);
  }

  // Hands the page-ownership record back and lays item 402 out afresh, for
  // tests that run the access-control start-up themselves: it places the
  // record and locks it again, on the DDR channel the test has set up.
  void ReleaseAccessControl() {
    tzbsp_heap_deinit();  // shared-range records live on the heap
    tzbsp_ac_lock_reset();
    tzbsp_xpu_reset();
    // The protection units back at power-on, as the start-up finds them.
    access_units_reset(&soc::AccessUnits());
    tzbsp_hal_reset();
    g_tzbsp_ac_marker = 0;
    LayOutDdrRegions(ddr_regions_);
    // The partition sets shield the kernel's DDR regions.
    g_tzbsp_ddr_regions = {{{kTestDdrBase, kTestDdrSize}}, 1};
  }

  soc::Gicv2 gic_;
  uint8_t ddr_regions_[96];
};

#endif  // SECURE_KERNEL_KERNEL_TEST_FIXTURE_H_
