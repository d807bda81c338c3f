#include "secure/kernel/int_boot_steps.h"

#include <gtest/gtest.h>

#include "platform/soc/soc.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/watchdog.h"

namespace {

class IntBootStepsTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_heap_deinit();
    tzbsp_int_reset_state();
    tzbsp_int_cpu_start_reset();
    gic_.Attach();
  }
};

TEST_F(IntBootStepsTest, FirstStartSetsUpTheControllerLaterStartsOnlyTheInterface) {
  EXPECT_EQ(tzbsp_int_cpu_start(), 0);
  // The distributor is set up and CPU 0 registered every named interrupt.
  EXPECT_TRUE(gic_.Group1(100));
  EXPECT_EQ(gic_.DistCtlr() & 1, 1u);
  for (uint32_t n : {8u, 14u, 15u, 61u, 206u, 227u, 228u, 269u}) {
    EXPECT_NE(RegisteredIsr(n), nullptr) << n;
    EXPECT_FALSE(gic_.Group1(n)) << n;
  }
  uint32_t count = g_tzbsp_int_count;
  EXPECT_EQ(gic_.CpuCtlr(0) & 3, 1u);  // group 0 only

  // A later start of the same CPU registers nothing and enables both groups.
  EXPECT_EQ(tzbsp_int_cpu_start(), 0);
  EXPECT_EQ(g_tzbsp_int_count, count);
  EXPECT_EQ(gic_.CpuCtlr(0) & 3, 3u);

  // Another CPU's first start adds its registrations of the banked
  // interrupts that every CPU holds.
  soc::RunOnCpu(1, [] { EXPECT_EQ(tzbsp_int_cpu_start(), 0); });
  EXPECT_EQ(g_tzbsp_int_count, count);
  EXPECT_EQ(RegisteredIsr(15)->registered_cpus, 0x3);
  EXPECT_EQ(RegisteredIsr(8)->registered_cpus, 0x3);
  EXPECT_EQ(RegisteredIsr(227)->registered_cpus, 0x1);
  EXPECT_FALSE(gic_.Group1(15, 1));
}

TEST_F(IntBootStepsTest, CpusJoinTheSharedInterruptsAndTheBark) {
  ASSERT_EQ(tzbsp_int_cpu_start(), 0);
  ASSERT_EQ(tzbsp_register_isr(213, "SPI WDog Bark", tzbsp_wdog_bark_isr, nullptr, 1, true), 0);
  EXPECT_EQ(gic_.Targets(227), 0x1);
  soc::RunOnCpu(2, [] { tzbsp_shared_int_add_cpu(); });
  // The shared interrupts gain CPU 2; the all-CPU ones keep CPUs 0-3.
  EXPECT_EQ(gic_.Targets(227), 0x5);
  EXPECT_EQ(gic_.Targets(213), 0x5);
  EXPECT_EQ(gic_.Targets(61), 0xf);
  // The bark alone gains CPU 3.
  soc::RunOnCpu(3, [] { tzbsp_wdog_bark_add_cpu(); });
  EXPECT_EQ(gic_.Targets(213), 0xd);
  EXPECT_EQ(gic_.Targets(227), 0x5);
}

}  // namespace
