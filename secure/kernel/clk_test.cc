// The clock driver against the clock-controller model: reference counts,
// rates, power domains, groups, voltage levels, ACD holds and the GPIO
// wrappers. The model's status bits follow the enables, so the driver's
// waits end as they would on the chip.
#include "secure/kernel/clk.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/soc/access_unit_model.h"
#include "platform/soc/clock_model.h"
#include "secure/apps/app_cpu_startup.h"
#include "secure/drivers/pmic.h"
#include "secure/kernel/core_services.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_test_fixture.h"

namespace {

using ::testing::ExitedWithCode;

class ClkTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_heap_deinit();              // the reset left the heap arena zeroed
    tzbsp_test_debug_policy_flag(3);  // log lines reach the ring
  }
  static tzbsp_clk* Clock(const char* name) {
    tzbsp_clk* c = nullptr;
    EXPECT_EQ(tzbsp_clk_lookup(name, &c), 0) << name;
    return c;
  }
  // Writes of the bus log to pa since the last mark.
  size_t WritesTo(uint64_t pa) const {
    size_t n = 0;
    for (size_t i = mark_; i < soc::BusLog().size(); ++i) {
      if (soc::BusLog()[i].write && soc::BusLog()[i].pa == pa) ++n;
    }
    return n;
  }
  void Mark() { mark_ = soc::BusLog().size(); }
  size_t mark_ = 0;
};

TEST_F(ClkTest, BusyWaitCountsTheFreeRunningCounter) {
  for (uint32_t us : {1u, 10u, 100u}) {
    size_t reads = soc::BusLog().size();
    tzbsp_busywait_us(us);
    // One read per tick of 19.2 MHz after the first: us x 2400 / 125 ticks.
    EXPECT_EQ(soc::BusLog().size() - reads, size_t{us} * 2400 / 125 + 1) << us;
  }
}

TEST_F(ClkTest, ReferenceCountsTouchTheHardwareOnce) {
  struct {
    const char* name;
    uint64_t reg;  // where the enable lands
    uint32_t bit;
  } cases[] = {
      {"gcc_prng_ahb_clk", 0x00353004, 0x2000},                     // a voted branch
      {"gcc_mpm_ahb_clk", 0x0032a004, 1},                           // its own enable bit
      {"mmss_gpu_smmu_clk", 0x00340060, 1},                         // with a power switch
      {"gcc_blsp2_kwp3_i2c_apps_clk", 0x00318000 + 0x100 * 20, 1},  // with a clock domain
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tzbsp_clk* clk = Clock(c.name);
    Mark();
    ASSERT_EQ(tzbsp_clk_enable(clk), 0);
    EXPECT_TRUE(soc::PeekRegister(c.reg) & c.bit);
    EXPECT_EQ(soc::PeekRegister(clk->branch.ctl) & 0x80000000u, 0u);  // reports on
    const size_t writes = WritesTo(c.reg);
    EXPECT_EQ(writes, 1u);
    ASSERT_EQ(tzbsp_clk_enable(clk), 0);
    EXPECT_EQ(WritesTo(c.reg), writes);  // only counted
    bool on = false;
    ASSERT_EQ(tzbsp_clk_is_on(clk, &on), 0);
    EXPECT_TRUE(on);
    ASSERT_EQ(tzbsp_clk_disable(clk), 0);
    EXPECT_TRUE(soc::PeekRegister(c.reg) & c.bit);  // one user left
    ASSERT_EQ(tzbsp_clk_disable(clk), 0);
    EXPECT_FALSE(soc::PeekRegister(c.reg) & c.bit);
    EXPECT_EQ(soc::PeekRegister(clk->branch.ctl) & 0x80000000u, 0x80000000u);
    EXPECT_EQ(tzbsp_clk_disable(clk), 0);  // nothing below 0
    EXPECT_EQ(clk->count, 0);
  }
  // The SMMU clock's power switch came up and went down with it.
  tzbsp_clk* smmu = Clock("mmss_gpu_smmu_clk");
  EXPECT_EQ(soc::PeekRegister(smmu->power->ctl) & 1, 1u);
  ASSERT_EQ(tzbsp_clk_enable(smmu), 0);
  bool power = false;
  ASSERT_EQ(tzbsp_clk_power_is_on(smmu, &power), 0);
  EXPECT_TRUE(power);
  // A branch that never reports on fails the enable.
  tzbsp_clk* mpm = Clock("gcc_mpm_ahb_clk");
  soc::PokeRegister(mpm->branch.ctl, 0x80000000u);
  soc::Clocks().Stick(mpm->branch.ctl);
  EXPECT_EQ(tzbsp_clk_enable(mpm), -1);
  // A name not found leaves a null handle behind.
  tzbsp_clk* none = mpm;
  EXPECT_EQ(tzbsp_clk_lookup("gcc_no_such_clk", &none), -1);
  EXPECT_EQ(none, nullptr);
  none = mpm;
  EXPECT_EQ(tzbsp_clk_lookup(nullptr, &none), -1);
  EXPECT_EQ(none, nullptr);
}

TEST_F(ClkTest, RatesPickTheFirstEntryAtOrAbove) {
  tzbsp_clk* spi = Clock("gcc_blsp1_kwp2_spi_apps_clk");
  const uint64_t cmd = spi->domain->cmd;
  struct {
    uint32_t khz;
    int rc;
    uint32_t out_khz;
    uint32_t cfg;  // configuration register after the change
  } cases[] = {
      {1, 0, 960, 0x0000 | 19 | 1u << 13},  // the lowest entry, with M/N
      {4800, 0, 4800, 7},                   // exact
      {4801, 0, 9600, 3},                   // the next one up
      {50000, 0, 50000, 0x100 | 23},        // from GPLL0
      {50001, -1, 0, 0x100 | 23},           // above the table: nothing changes
  };
  for (const auto& c : cases) {
    uint32_t out = 0;
    EXPECT_EQ(tzbsp_clk_set_freq(spi, c.khz, &out), c.rc) << c.khz;
    EXPECT_EQ(out, c.out_khz) << c.khz;
    EXPECT_EQ(soc::PeekRegister(cmd + 4), c.cfg) << c.khz;
    EXPECT_EQ(soc::PeekRegister(cmd) & 1, 0u) << c.khz;  // the update completed
  }
  // M/N/D of the lowest entry: M 1, NOT(N - M), NOT D.
  ASSERT_EQ(tzbsp_clk_set_freq(spi, 1, nullptr), 0);
  EXPECT_EQ(soc::PeekRegister(cmd + 8), 1u);
  EXPECT_EQ(soc::PeekRegister(cmd + 12), ~1u);
  EXPECT_EQ(soc::PeekRegister(cmd + 16), ~1u);
  EXPECT_EQ(tzbsp_clk_set_freq(Clock("gcc_prng_ahb_clk"), 1, nullptr), -1);  // no domain
}

TEST_F(ClkTest, EnabledDomainsVoteLevelsAndPlls) {
  tzbsp_clk* a = Clock("gcc_blsp1_kwp1_spi_apps_clk");
  tzbsp_clk* b = Clock("gcc_blsp1_kwp1_i2c_apps_clk");
  ASSERT_EQ(tzbsp_clk_set_freq(a, 50000, nullptr), 0);  // level 3, GPLL0
  EXPECT_EQ(tzbsp_clk_voltage_level(), 0u);             // not enabled: no vote
  ASSERT_EQ(tzbsp_clk_enable(a), 0);
  EXPECT_EQ(tzbsp_clk_voltage_level(), 3u);
  // GPLL0 and its parent are voted and locked.
  EXPECT_EQ(soc::PeekRegister(TZBSP_PLL_VOTE_REG) & 3, 3u);
  EXPECT_TRUE(soc::PeekRegister(0x00300000) & (1u << 30));
  ASSERT_EQ(tzbsp_clk_set_freq(b, 19200, nullptr), 0);
  ASSERT_EQ(tzbsp_clk_enable(b), 0);
  EXPECT_EQ(tzbsp_clk_voltage_level(), 3u);            // the highest vote holds
  ASSERT_EQ(tzbsp_clk_set_freq(a, 4800, nullptr), 0);  // down to level 1 on the crystal
  EXPECT_EQ(tzbsp_clk_voltage_level(), 1u);
  EXPECT_EQ(soc::PeekRegister(TZBSP_PLL_VOTE_REG) & 3, 0u);
  EXPECT_EQ(tzbsp_clk_voltage_votes(1), 2u);
  ASSERT_EQ(tzbsp_clk_disable(a), 0);
  ASSERT_EQ(tzbsp_clk_disable(b), 0);
  EXPECT_EQ(tzbsp_clk_voltage_level(), 0u);
  // Once the RPM is ready the level goes to the rail's corner vote.
  tzbsp_clk_rpm_ready();
  ASSERT_EQ(tzbsp_clk_enable(a), 0);
  EXPECT_EQ(g_tzbsp_pmic_corner_voted[0], 1u);
}

// Every power-domain register the driver touches lies outside the protection
// units' register pages, so switching a domain never writes a unit.
TEST_F(ClkTest, DomainRegistersAvoidTheProtectionUnits) {
  for (uint32_t d = 0; d < TZBSP_POWER_DOMAINS; ++d) {
    const tzbsp_power_domain& pd = g_tzbsp_power_domains[d];
    auto check = [&](uint64_t pa) {
      uint64_t offset = 0;
      EXPECT_EQ(access_units_xpu_at(&soc::AccessUnits(), pa, &offset), nullptr)
          << "domain " << d << " register 0x" << std::hex << pa;
    };
    for (uint32_t i = 0; i < pd.n_switches; ++i) check(pd.switches[i].ctl);
    for (uint32_t i = 0; i < pd.n_branches; ++i) check(pd.branches[i].ctl);
    for (uint32_t i = 0; i < pd.n_early; ++i) check(pd.early[i].ctl);
  }
}

TEST_F(ClkTest, PowerDomains) {
  tzbsp_power_domain& pd = g_tzbsp_power_domains[2];
  ASSERT_EQ(pd.n_branches, 47u);
  ASSERT_EQ(pd.n_switches, 27u);
  ASSERT_EQ(pd.n_early, 2u);
  // A switch that was on before stays on when the domain goes off.
  soc::PokeRegister(pd.switches[5].ctl, 0x80000000u);
  ASSERT_EQ(tzbsp_power_domain_enable(2), 0);
  for (uint32_t i = 0; i < pd.n_switches; ++i) {
    EXPECT_EQ(soc::PeekRegister(pd.switches[i].ctl), 0x80000000u) << i;
  }
  for (uint32_t i = 0; i < pd.n_branches; ++i) EXPECT_EQ(soc::PeekRegister(pd.branches[i].ctl), 1u);
  ASSERT_EQ(tzbsp_power_domain_enable(2), 0);
  ASSERT_EQ(tzbsp_power_domain_disable(2), 0);
  EXPECT_EQ(soc::PeekRegister(pd.branches[0].ctl), 1u);  // still one user
  ASSERT_EQ(tzbsp_power_domain_disable(2), 0);
  EXPECT_EQ(soc::PeekRegister(pd.branches[0].ctl), 0x80000000u);
  EXPECT_EQ(soc::PeekRegister(pd.early[1].ctl), 0x80000000u);
  EXPECT_EQ(soc::PeekRegister(pd.switches[0].ctl), 1u);
  EXPECT_EQ(soc::PeekRegister(pd.switches[5].ctl), 0x80000000u);
  EXPECT_EQ(tzbsp_power_domain_enable(5), -1);
  // The start-up takes domains 2 and 3; afterwards domain 2 can no longer
  // be switched on, and the shutdown releases both.
  EXPECT_EQ(tzbsp_clk_init(), 0);
  EXPECT_EQ(soc::PeekRegister(0x008ca03c), 0x800u);
  EXPECT_EQ(soc::PeekRegister(0x0900a000), 2u);
  EXPECT_EQ(g_tzbsp_power_domains[3].count, 1);
  EXPECT_EQ(tzbsp_power_domain_enable(2), -1);
  EXPECT_EQ(tzbsp_clk_init(), 0);  // once
  EXPECT_EQ(tzbsp_power_domain_shutdown(), 0);
  EXPECT_EQ(g_tzbsp_power_domains[2].count, 0);
  EXPECT_EQ(g_tzbsp_power_domains[3].count, 0);
  // A switch that never powers up fails its domain.
  soc::Clocks().Stick(g_tzbsp_power_domains[1].switches[2].ctl);
  EXPECT_EQ(tzbsp_power_domain_enable(1), -1);
}

// Every CPU's start-up sets the driver up, but only the first one counts:
// domains 2 and 3 are held once, so the shutdown of a failed platform
// start-up releases them, and the start-up registers are programmed.
TEST_F(ClkTest, PerCpuStartUpSetsTheDriverUpOnce) {
  for (uint32_t cpu = 0; cpu < 2; ++cpu) {
    soc::RunOnCpu(cpu, [] { EXPECT_EQ(tzbsp_cpu_startup(0), 0); });
  }
  EXPECT_EQ(g_tzbsp_power_domains[2].count, 1);
  EXPECT_EQ(g_tzbsp_power_domains[3].count, 1);
  EXPECT_EQ(soc::PeekRegister(0x008ca004), 0x800u);
  EXPECT_EQ(tzbsp_power_domain_enable(2), -1);
  EXPECT_EQ(tzbsp_power_domain_shutdown(), 0);
  EXPECT_EQ(g_tzbsp_power_domains[3].count, 0);
  // The start-up clock vote is the one-argument form of group 0x2: taken
  // and dropped around the steps, it leaves the clock as it found it.
  tzbsp_clk* hmss = Clock("gcc_hmss_ahb_clk");
  EXPECT_EQ(hmss->count, 0);
  tzbsp_boot_clk_vote(true);
  EXPECT_EQ(hmss->count, 1);
  EXPECT_TRUE(tzbsp_boot_clk_voted());
  tzbsp_boot_clk_vote(false);
  EXPECT_EQ(hmss->count, 0);
}

TEST_F(ClkTest, ClockGroups) {
  struct {
    uint32_t mask;
    int rc;
  } cases[] = {{0x1, 0},  {0x2, 0},  {0x4, 1},  {0x8, 1}, {0x10, 0},
               {0x20, 1}, {0x40, 0}, {0x53, 0}, {0x57, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(tzbsp_clk_enable_id(true, c.mask), c.rc) << c.mask;
    EXPECT_EQ(tzbsp_clk_enable_id(false, c.mask), c.rc) << c.mask;
  }
  EXPECT_NE(soc::LogText().find("(7000040)"), std::string::npos);
  tzbsp_clk_enable_id(true, 0x41);
  EXPECT_TRUE(soc::PeekRegister(0x00353004) & 0x2000);
  EXPECT_TRUE(soc::PeekRegister(0x00353004) & 0x20000);
  EXPECT_EQ(Clock("gcc_prng_ahb_clk")->count, 1);
}

TEST_F(ClkTest, BusVoteBookkeeping) {
  const tzbsp_bus_votes& v = *tzbsp_bus_vote_state();
  EXPECT_EQ(tzbsp_bus_vote("c", 1, 0, 4, 0), 1);  // level out of range
  EXPECT_EQ(tzbsp_bus_vote("c", 1, 4, 0, 0), 1);
  EXPECT_NE(soc::LogText().find("(700004a)"), std::string::npos);
  EXPECT_EQ(tzbsp_bus_vote("c", 1, 0, 3, 0), 0);  // no instance: nothing
  EXPECT_EQ(v.bimc_votes, 0u);
  EXPECT_EQ(tzbsp_bus_vote("c", 1, 1, 2, 0), 0);
  EXPECT_EQ(tzbsp_bus_vote("c", 1, 1, 1, 0), 0);
  EXPECT_EQ(v.bimc_votes, 2u);
  EXPECT_EQ(v.snoc_level, 2u);
  EXPECT_EQ(v.ce_level[1], 2u);
  EXPECT_EQ(v.ce_votes[1], 2u);
  EXPECT_EQ(tzbsp_bus_vote("c", 1, 1, 0, 0), 0);
  EXPECT_EQ(tzbsp_bus_vote("c", 1, 1, 0, 0), 0);
  EXPECT_EQ(v.ce_votes[1], 0u);
  EXPECT_EQ(v.ce_level[1], 0u);
  EXPECT_EQ(v.snoc_level, 0u);
  // Instances 2 and 3 have no crypto-engine clock.
  EXPECT_EQ(tzbsp_bus_vote("c", 1, 2, 1, 0), 1);
  EXPECT_NE(soc::LogText().find("(7000041)"), std::string::npos);
  EXPECT_NE(soc::LogText().find("(700004e)"), std::string::npos);
  // Before the RPM is ready a rate cannot be set directly.
  const tzbsp_rpm_clk* bimc = nullptr;
  ASSERT_EQ(tzbsp_rpm_clk_lookup("/clk/bimc", &bimc), 0);
  EXPECT_EQ(tzbsp_rpm_clk_set(bimc, 1), -1);
}

TEST_F(ClkTest, AcdHolds) {
  EXPECT_EQ(tzbsp_acd_control(3, 0), 0);
  EXPECT_EQ(soc::PeekRegister(TZBSP_ACD_CTL[0]), TZBSP_ACD_HELD);
  EXPECT_EQ(soc::PeekRegister(TZBSP_ACD_CTL[1]), TZBSP_ACD_HELD);
  Mark();
  EXPECT_EQ(tzbsp_acd_control(1, 0), 0);  // a second hold only counts
  EXPECT_EQ(WritesTo(TZBSP_ACD_CTL[0]), 0u);
  EXPECT_EQ(tzbsp_acd_control(1, 2), 0);  // cycle: take and release
  EXPECT_EQ(tzbsp_acd_control(1, 1), 0);
  EXPECT_EQ(soc::PeekRegister(TZBSP_ACD_CTL[0]), TZBSP_ACD_HELD);
  EXPECT_EQ(tzbsp_acd_control(1, 1), 0);
  EXPECT_EQ(soc::PeekRegister(TZBSP_ACD_CTL[0]), TZBSP_ACD_RELEASED);
  EXPECT_EXIT(tzbsp_acd_control(1, 1), ExitedWithCode(soc::kHaltExitStatus),
              "refcount imbalance[.][^$]*halt 49");
}

TEST_F(ClkTest, HardwareVersionAndChipIdentifier) {
  soc::PokeRegister(tzbsp_layout::kChipVersionReg, 0x2005ab12);
  EXPECT_EQ(tzbsp_get_hw_version(), 0x00ab0012u);
  EXPECT_EQ(tzbsp_chip_id(), 0x306u);
  soc::PokeRegister(tzbsp_layout::kChipVersionReg, 0x5005ab12);
  EXPECT_EQ(tzbsp_chip_id(), 0u);
}

TEST_F(ClkTest, GpioWrappers) {
  uint32_t id = 0;
  EXPECT_EQ(tzbsp_gpio_get_id(nullptr, &id), -1);
  EXPECT_EQ(tzbsp_gpio_get_id("tz_gpio_a", nullptr), -1);
  EXPECT_EQ(tzbsp_gpio_get_id("no_such_gpio", &id), 1);
  ASSERT_EQ(tzbsp_gpio_get_id("tz_gpio_a", &id), 0);
  EXPECT_EQ(id & 0xffff, 23u);
  // GPIO 23's register page in the controller blob 0 describes.
  const uint64_t cfg = 0x01010000 + 23 * 0x1000, io = cfg + 4;
  const tzbsp_gpio_settings s = {1, 9, 7};
  EXPECT_EQ(tzbsp_gpio_configure(id, &s), 0);
  // Pull 9 is out of range and becomes the widest value, cut to the field:
  // pull 3, function 2, drive 7, output enabled.
  EXPECT_EQ(soc::PeekRegister(cfg), 0x3cbu);
  EXPECT_EQ(tzbsp_gpio_configure(id, nullptr), 1);
  EXPECT_EQ(tzbsp_gpio_select_mode(id, 1), 0);
  EXPECT_EQ(soc::PeekRegister(cfg) & 0x3c, 0u);
  EXPECT_EQ(tzbsp_gpio_select_mode(id, 5), 0);
  EXPECT_EQ(soc::PeekRegister(cfg) & 0x3c, 2u << 2);
  uint32_t level = 9;
  EXPECT_EQ(tzbsp_gpio_write(id, 7), 0);
  EXPECT_EQ(soc::PeekRegister(io), 2u);
  soc::PokeRegister(io, 3);  // the pin reads high
  EXPECT_EQ(tzbsp_gpio_read(id, &level), 0);
  EXPECT_EQ(level, 1u);
  EXPECT_EQ(tzbsp_gpio_read(id, nullptr), 1);
  EXPECT_EQ(tzbsp_gpio_release(id), 0);
  EXPECT_EQ(tzbsp_gpio_release(id), 1);
  EXPECT_EQ(tzbsp_gpio_write(id, 0), 1);
}

}  // namespace
