// The fixture of the fuse tests: a fresh chip whose FUSEROM rail is powered
// through a PMIC configured from a devcfg fixture, the boot chain allowing
// debug, and helpers over the simulated fuse rows.
#ifndef SECURE_SECURITY_FUSE_TEST_FIXTURE_H_
#define SECURE_SECURITY_FUSE_TEST_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstring>

#include "platform/soc/fuserom_model.h"
#include "secure/kernel/boot_info.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/security/fuse_rows.h"
#include "secure/security/fuserom.h"

// The value of the last request the FUSEROM rail posted to the RPM, or -1
// while it posted none (fuse_test.cc watches the rail's requests).
extern int64_t g_rail_switch;

class FuseTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_fuserom_reset();
    // The PMIC as start-up configures it from the device maker's blob,
    // which holds the FUSEROM rail's tables.
    tzbsp_heap_deinit();  // the reset cleared the heap's memory: lay it out anew
    ConfigurePmic(pmic_fixture_);
    g_rail_switch = -1;
    g_tzbsp_boot_info.records[0].debug_state = TZBSP_BOOT_DEBUG_STATE_ALLOWED;
  }
  // The PMIC's start-up blocks go with the heap, which the next test lays
  // out anew.
  void TearDown() override { tzbsp_heap_deinit(); }

  // The blob-1 fixture the PMIC is configured from.
  const char* pmic_fixture_ = "devcfg_fixture_pmic";

  static void Row(uint32_t pa, uint32_t low, uint32_t high) {
    soc::FuseRom().SetWord(pa, low);
    soc::FuseRom().SetWord(pa + 4, high);
  }
  static uint32_t Word(uint32_t pa) { return soc::FuseRom().Word(pa); }
  static uint32_t State() {
    uint8_t out[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(tz_get_secure_state(out, 8), 0);
    uint32_t w[2];
    std::memcpy(w, out, 8);
    EXPECT_EQ(w[1], 0u);
    return w[0];
  }
};

#endif  // SECURE_SECURITY_FUSE_TEST_FIXTURE_H_
