// Shared set-up of the kernel's host tests: a fresh simulated chip with its
// arenas, the diagnostic area laid out and the log initialised.
#ifndef SECURE_KERNEL_KERNEL_TEST_FIXTURE_H_
#define SECURE_KERNEL_KERNEL_TEST_FIXTURE_H_

#include <gtest/gtest.h>

#include "platform/soc/soc.h"
#include "secure/kernel/debug_policy.h"
#include "secure/kernel/log.h"
#include "secure/kernel/target_layout.h"
#include "secure/monitor/monitor.h"

class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    soc::Reset();
    soc::MapDefaultArenas();
    g_tzbsp_interim_debug = {};
    tzbsp_diag_init(tzbsp_layout::kDiagArea);
    tzbsp_mon_init_state(0);
  }
};

#endif  // SECURE_KERNEL_KERNEL_TEST_FIXTURE_H_
