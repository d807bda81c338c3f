/*
 * Runs the watchdog driver against a register model, an interrupt controller model and the
 * captured log, so the checks look at programmed ticks, the enable state, the pet count and log
 * codes. Each test starts from the fixture's set-up with the model attached at the watchdog's base
 * address. The SMC tests cover both the permitted and the refused case.
 */
#include "secure/kernel/watchdog.h"

#include "platform/soc/timer_models.h"
#include "secure/kernel/debug_policy.h"
#include "secure/kernel/interrupt.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/kernel_v_deps.h"

namespace {

using ::testing::ExitedWithCode;

class WatchdogTest : public KernelTest {
 protected:
  // InitUsesOemTimesWithFallback calls this again for each of its cases, so it has to work more
  // than once within one test.
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_interim_v_reset();
    soc::AttachModel(TZBSP_WDOG_BASE, 0x1000, &wdog_);
    AttachInterrupts();
  }
  soc::WatchdogModel wdog_;
};

TEST_F(WatchdogTest, TimeEncoding) {
  // 32767 ms is the largest time that still fits 20 bits, and 32768 ms is the first to be capped.
  struct Case {
    uint32_t ms;
    uint32_t ticks;
  } cases[] = {{0, 32},          {1, 32},          {2, 64},          {6000, 192000},
               {32767, 0xfffe0}, {32768, 0xfffff}, {40000, 0xfffff}, {0xffffffff, 0xfffff}};
  for (const Case& c : cases) EXPECT_EQ(tzbsp_wdog_ms_to_ticks(c.ms), c.ticks) << c.ms;
}

TEST_F(WatchdogTest, SetTimesProgramsEnablesAndPets) {
  wdog_.set_sync_reads(3);
  // Equal times do not count as inverted, so nothing is logged, and 0 ms is raised to 32 ticks.
  tzbsp_wdog_set_times(0, 0);
  EXPECT_EQ(wdog_.bark_ticks(), 32u);
  EXPECT_EQ(wdog_.bite_ticks(), 32u);
  EXPECT_TRUE(wdog_.enabled());
  EXPECT_EQ(wdog_.control() & 0x80000000u, 0x80000000u);
  EXPECT_EQ(wdog_.pets(), 1u);
  EXPECT_EQ(soc::LogText().find("(7000125)"), std::string::npos);
}

TEST_F(WatchdogTest, BarkAfterBiteIsLoggedButWritten) {
  // Only the log marks the inverted order: 12000 ms still goes out as 12000 * 32 = 384000 ticks.
  // The 6000/32000 fallback belongs to the OEM path.
  tzbsp_wdog_set_times(12000, 6000);
  EXPECT_NE(soc::LogText().find("(7000125)"), std::string::npos);
  EXPECT_EQ(wdog_.bark_ticks(), 384000u);
  EXPECT_EQ(wdog_.bite_ticks(), 192000u);
}

TEST_F(WatchdogTest, InitUsesOemTimesWithFallback) {
  // The equal and the inverted blob both end at 6000/32000, because the bark must come strictly
  // before the bite.
  struct Case {
    const char* blob;  // blob 1 fixture, or null for none
    uint32_t want_bark, want_bite;
  } cases[] = {{nullptr, 6000, 22000},
               {"devcfg_fixture_platform", 9000, 22000},
               {"devcfg_fixture_wdog_equal", 6000, 32000},
               {"devcfg_fixture_wdog_inverted", 6000, 32000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blob ? c.blob : "no blob 1");
    SetUp();
    if (c.blob != nullptr) LoadDevcfgFixture(c.blob);
    EXPECT_EQ(tzbsp_wdog_init(), 0);
    EXPECT_EQ(wdog_.bark_ticks(), tzbsp_wdog_ms_to_ticks(c.want_bark));
    EXPECT_EQ(wdog_.bite_ticks(), tzbsp_wdog_ms_to_ticks(c.want_bite));
    EXPECT_TRUE(wdog_.enabled());
    tzbsp_clk* mpm = nullptr;
    ASSERT_EQ(tzbsp_clk_lookup("gcc_mpm_ahb_clk", &mpm), 0);
    EXPECT_EQ(mpm->count, 1);
    const tzbsp_int_entry* isr = RegisteredIsr(TZBSP_WDOG_BARK_IRQ);
    ASSERT_NE(isr, nullptr);
    EXPECT_EQ(isr->handler, &tzbsp_wdog_bark_isr);
    EXPECT_EQ(isr->flags, 1u);
    // The statistics name keeps the first seven characters of "SPI WDog Bark".
    EXPECT_EQ(IsrStatName(TZBSP_WDOG_BARK_IRQ), "SPI WDo");
    EXPECT_TRUE(gic_.Enabled(TZBSP_WDOG_BARK_IRQ));
    EXPECT_TRUE(gic_.Edge(TZBSP_WDOG_BARK_IRQ)) << "flag 1 makes the line edge-triggered";
    EXPECT_FALSE(gic_.Group1(TZBSP_WDOG_BARK_IRQ)) << "a secure (group 0) interrupt";
    EXPECT_EQ(gic_.Priority(TZBSP_WDOG_BARK_IRQ), 0u);
  }
}

TEST_F(WatchdogTest, DisableAndBarkPet) {
  tzbsp_wdog_set_times(6000, 22000);
  wdog_.Advance(100);
  EXPECT_EQ(tzbsp_wdog_count_ms(), 100u);
  tzbsp_gic_set_pending(TZBSP_WDOG_BARK_IRQ);
  ASSERT_TRUE(gic_.Pending(TZBSP_WDOG_BARK_IRQ));
  uint32_t pets = wdog_.pets();
  EXPECT_EQ(tzbsp_wdog_bark_isr(&wdog_), &wdog_);
  // One more pet shows that the handler's loop ran a single round.
  EXPECT_EQ(wdog_.pets(), pets + 1);
  EXPECT_EQ(tzbsp_wdog_count_ms(), 0u);
  EXPECT_FALSE(gic_.Pending(TZBSP_WDOG_BARK_IRQ));
  tzbsp_wdog_disable();
  EXPECT_FALSE(wdog_.enabled());
}

TEST_F(WatchdogTest, BarkTargetFollowsTheCurrentCpu) {
  // CPU 2 adds bit 2, so 0x1 becomes 0x5, and removing it leaves CPU 0's bit alone.
  tzbsp_gic_set_targets(TZBSP_WDOG_BARK_IRQ, 0x1);
  soc::SetCurrentCpu(2);
  tzbsp_wdog_bark_target(false);
  EXPECT_EQ(gic_.Targets(TZBSP_WDOG_BARK_IRQ), 0x5);
  tzbsp_wdog_bark_target(true);
  EXPECT_EQ(gic_.Targets(TZBSP_WDOG_BARK_IRQ), 0x1);
  soc::SetCurrentCpu(0);
}

TEST_F(WatchdogTest, ConfigSmc) {
  EXPECT_EQ(tzbsp_wdog_config_smc(0, nullptr), 0);
  EXPECT_TRUE(wdog_.enabled());
  EXPECT_EQ(tzbsp_wdog_config_smc(1, nullptr), 0);
  EXPECT_FALSE(wdog_.enabled());
}

TEST_F(WatchdogTest, SmcsRefusedWithoutCrashDumps) {
  tzbsp_test_enforce_secboot();
  // Bits 6-4 are set here, so the register would change if the debug SMC got past its check.
  soc::PokeRegister(0x00361000, 0xff);
  EXPECT_EQ(tzbsp_wdog_config_smc(1, nullptr), -4);
  EXPECT_EQ(tzbsp_wdog_debug_smc(1, nullptr), -4);
  EXPECT_EQ(soc::PeekRegister(0x00361000), 0xffu) << "nothing changed";
}

TEST_F(WatchdogTest, DebugSmcStopsWithTheWatchdogCode) {
  // The handler ends in a fatal stop and does not return, so it runs in the death test's child
  // process.
  EXPECT_EXIT(tzbsp_wdog_debug_smc(1, nullptr), ExitedWithCode(soc::kHaltExitStatus), "");
  EXPECT_NE(soc::LogText().find("(7000124)"), std::string::npos);
  EXPECT_NE(soc::LogText().find("Fatal Error: SEC_WDT_TIM_TRIG"), std::string::npos);
}

}  // namespace
