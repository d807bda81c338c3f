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

#include "platform/soc/gicv2.h"
#include "platform/soc/soc.h"
#include "secure/access/ac_interim.h"
#include "secure/access/ac_lock.h"
#include "secure/crypto/prng.h"
#include "secure/kernel/boot_info.h"
#include "secure/kernel/debug_policy.h"
#include "secure/kernel/devcfg.h"
#include "secure/kernel/interrupt.h"
#include "secure/kernel/log.h"
#include "secure/kernel/oem_config.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/platform.h"
#include "secure/kernel/platform_interim.h"
#include "secure/kernel/target_layout.h"
#include "secure/monitor/monitor.h"

// The interrupt table's entry for number, or null.
inline const tzbsp_int_entry* RegisteredIsr(uint32_t number) {
  int i = tzbsp_int_find(number);
  return i < 0 ? nullptr : &g_tzbsp_int_table[i];
}

// The name the interrupt statistics keep for number (its first 7
// characters), or "" when number has no record.
inline std::string IsrStatName(uint32_t number) {
  const tzbsp_diag* d = tzbsp_diag_area();
  if (d == nullptr) return "";
  for (const tzbsp_int_stat& st : d->stats) {
    if (!st.free && st.irq == number) return std::string(st.name, strnlen(st.name, 8));
  }
  return "";
}

// The boot chain's shared-memory item 402 of the host chip: one DDR region
// of 256 MiB from 0x80000000, and the arena at its top where the
// access-control start-up places the page-ownership record.
constexpr uint64_t kTestDdrBase = 0x80000000;
constexpr uint64_t kTestDdrSize = 0x10000000;
inline void LayOutDdrRegions(uint8_t (&item)[96], uint64_t start = kTestDdrBase,
                             uint64_t size = kTestDdrSize, bool map_record = true) {
  std::memset(item, 0, sizeof(item));
  const uint32_t count = 1, type = 14, category = 1;
  std::memcpy(item + 16, &count, 4);
  std::memcpy(item + 24 + 16, &start, 8);
  std::memcpy(item + 24 + 36, &type, 4);
  std::memcpy(item + 24 + 44, &category, 4);
  std::memcpy(item + 24 + 64, &size, 8);
  g_tzbsp_platform_interim.smem402 = item;
  g_tzbsp_platform_interim.smem402_size = sizeof(item);
  if (map_record) soc::MapArena(start + size - TZBSP_AC_RECORD_SIZE, TZBSP_AC_RECORD_SIZE);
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
#endif

  void SetUp() override {
    soc::Reset();
    soc::MapDefaultArenas();
    g_tzbsp_interim_debug = {};
    // The boot chain's block with its own record (debug state not allowed),
    // DDR owned by VM 3, and the platform and access-control state as loaded.
    tzbsp_boot_info_reset();
    g_tzbsp_boot_info.version = 3;
    g_tzbsp_boot_info.count = 1;
    tzbsp_platform_reset();
    tzbsp_platform_interim_reset();
    tzbsp_prng_reset();
    tzbsp_oem_reset();
    tzbsp_ac_lock_reset();
    tzbsp_xpu_interim_reset();
    g_tzbsp_ac_marker = 0;
    LayOutDdrRegions(ddr_regions_);
    // The record's lock programs a partition on the DDR channel that holds
    // it; tests set up the channels they need afterwards.
    g_tzbsp_ddr_ranges[0][0] = {kTestDdrBase, kTestDdrSize, 0, {}};
    ASSERT_EQ(tzbsp_ac_ddr_init(), 0);
    ASSERT_EQ(tzbsp_ac_assign_xpu_regions(), 0);
    g_tzbsp_ddr_ranges[0][0] = {};
    tzbsp_diag_init(tzbsp_layout::kDiagArea);
    tzbsp_mon_init_state(0);
  }

  // Puts the interrupt controller model on the bus and runs the interrupt
  // framework's start-up on CPU 0 against it.
  void AttachInterrupts() {
    tzbsp_int_reset_state();
    gic_.Attach();
    ASSERT_EQ(tzbsp_int_init(), 0);
  }

  soc::Gicv2 gic_;
  uint8_t ddr_regions_[96];
};

#endif  // SECURE_KERNEL_KERNEL_TEST_FIXTURE_H_
