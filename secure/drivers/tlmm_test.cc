// The GPIO controller's driver against the controller model: claims and
// their tags, the owner check, the request word's register value and the
// order of its writes, the inactive request, and the protection locks.
#include "secure/drivers/tlmm.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/soc/tlmm_model.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_test_fixture.h"

// The resource groups the driver locks, seen through the access-control
// call it makes.
namespace {
std::vector<std::pair<uint32_t, tzbsp_xpu_rg_record>> g_locks;
}
extern "C" int __real_tzbsp_xpu_set_rg(uint32_t unit, const tzbsp_xpu_rg_record* record,
                                       uint32_t secure);
extern "C" int __wrap_tzbsp_xpu_set_rg(uint32_t unit, const tzbsp_xpu_rg_record* record,
                                       uint32_t secure) {
  if (record != nullptr && secure == 1) g_locks.push_back({unit, *record});
  return -1;  // a failing lock does not stop the start-up
}

namespace {

// The fixture's controller: 1000 GPIOs from 0x03100000.
constexpr uint64_t kBase = 0x03100000;
constexpr uint64_t Cfg(uint32_t gpio) { return kBase + uint64_t{gpio} * 0x1000; }

class TlmmTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_heap_deinit();
    g_locks.clear();
    LoadDevcfgFixture("devcfg_fixture_tlmm");
    model_.Attach(kBase);
  }
  uint32_t Claim(const char* name) {
    uint32_t id = 0xdead;
    EXPECT_EQ(tzbsp_tlmm_get_gpio_id(name, &id), 0) << name;
    return id;
  }
  // Bus writes to the GPIO's registers, in order: (register offset, value).
  std::vector<std::pair<uint32_t, uint32_t>> Writes(uint32_t gpio, size_t from = 0) const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    const std::vector<soc::BusAccess>& log = soc::BusLog();
    for (size_t i = from; i < log.size(); ++i) {
      const soc::BusAccess& a = log[i];
      if (a.write && a.pa >= Cfg(gpio) && a.pa < Cfg(gpio) + 8) {
        out.push_back({static_cast<uint32_t>(a.pa - Cfg(gpio)), a.value});
      }
    }
    return out;
  }
  soc::TlmmModel model_{1000};
};

TEST(TlmmWord, RegisterValueIgnoresTheGpioNumber) {
  // Drive 2, pull 1, function 3, output: 0x28D for any GPIO.
  for (uint32_t gpio : {0u, 5u, 1023u}) {
    EXPECT_EQ(tzbsp_tlmm_reg_value(tzbsp_tlmm_word(3, gpio, 1, 1, 2)), 0x28Du) << gpio;
  }
  // The output request bits do not reach the register.
  EXPECT_EQ(tzbsp_tlmm_reg_value(tzbsp_tlmm_word(3, 7, 1, 1, 2) | 3u << 21), 0x28Du);
}

TEST_F(TlmmTest, ClaimTwiceThenReleaseGivesANewTag) {
  const uint32_t first = Claim("spi_cs");
  EXPECT_EQ(first & 0xFFFF, 800u);
  uint32_t id = 0xdead;
  EXPECT_EQ(tzbsp_tlmm_get_gpio_id("spi_cs", &id), -1);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(tzbsp_tlmm_release_gpio_id(first), 0);
  EXPECT_EQ(tzbsp_tlmm_release_gpio_id(first), -1);
  const uint32_t second = Claim("spi_cs");
  EXPECT_EQ(second & 0xFFFF, 800u);
  EXPECT_NE(second >> 16, first >> 16);

  EXPECT_EQ(tzbsp_tlmm_get_gpio_id(nullptr, &id), -1);
  EXPECT_EQ(tzbsp_tlmm_get_gpio_id("spi_cs", nullptr), -1);
  EXPECT_EQ(tzbsp_tlmm_get_gpio_id("no_such_pin", &id), -1);
  // A configuration naming GPIO 1000 of a 1000-GPIO controller.
  EXPECT_EQ(tzbsp_tlmm_get_gpio_id("far_pin", &id), -1);
}

TEST_F(TlmmTest, EveryPerIdCallRefusesAWrongTag) {
  const uint32_t id = Claim("spi_cs");
  const tzbsp_tlmm_settings s = {1, 1, 2};
  uint32_t level = 0;
  tzbsp_tlmm_gpio_cfg cfg;
  for (uint32_t bad : {id ^ 0x10000u, id & 0xFFFFu, 801u | (id & 0xFFFF0000u), 0u}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(tzbsp_tlmm_config_gpio_id(bad, &s), -1);
    EXPECT_EQ(tzbsp_tlmm_deconfig_gpio_id(bad), -1);
    EXPECT_EQ(tzbsp_tlmm_select_gpio_id_mode(bad, 0, nullptr), -1);
    EXPECT_EQ(tzbsp_tlmm_select_gpio_id_out(bad, 1), -1);
    EXPECT_EQ(tzbsp_tlmm_get_gpio_id_in(bad, &level), -1);
    EXPECT_EQ(tzbsp_tlmm_release_gpio_id(bad), -1);
  }
  EXPECT_TRUE(Writes(800).empty());
  EXPECT_EQ(tzbsp_tlmm_config_gpio_id(id, nullptr), -1);
  EXPECT_EQ(tzbsp_tlmm_get_gpio_id_in(id, nullptr), -1);
  EXPECT_EQ(tzbsp_tlmm_get_gpio_cfg(1000, &cfg), -1);
}

TEST_F(TlmmTest, ConfigureSwitchDriveAndRead) {
  const uint32_t id = Claim("spi_cs");
  const tzbsp_tlmm_settings s = {1, 1, 2};
  ASSERT_EQ(tzbsp_tlmm_config_gpio_id(id, &s), 0);
  EXPECT_EQ(model_.Config(800), 0x28Du);
  ASSERT_EQ(tzbsp_tlmm_select_gpio_id_mode(id, 1, nullptr), 0);
  EXPECT_EQ(model_.Config(800), 0x281u);  // plain GPIO, the rest kept
  ASSERT_EQ(tzbsp_tlmm_select_gpio_id_mode(id, 0, nullptr), 0);
  EXPECT_EQ(model_.Config(800), 0x28Du);
  const tzbsp_tlmm_settings in = {0, 2, 0};
  ASSERT_EQ(tzbsp_tlmm_select_gpio_id_mode(id, 7, &in), 0);
  EXPECT_EQ(model_.Config(800), 0x002u);

  ASSERT_EQ(tzbsp_tlmm_select_gpio_id_out(id, 1), 0);
  EXPECT_TRUE(model_.Output(800));
  ASSERT_EQ(tzbsp_tlmm_select_gpio_id_out(id, 2), 0);
  EXPECT_FALSE(model_.Output(800));

  uint32_t level = 7;
  model_.SetInput(800, true);
  ASSERT_EQ(tzbsp_tlmm_get_gpio_id_in(id, &level), 0);
  EXPECT_EQ(level, 1u);
  model_.SetInput(800, false);
  ASSERT_EQ(tzbsp_tlmm_get_gpio_id_in(id, &level), 0);
  EXPECT_EQ(level, 0u);

  ASSERT_EQ(tzbsp_tlmm_config_gpio_id(id, &s), 0);
  ASSERT_EQ(tzbsp_tlmm_select_gpio_id_out(id, 1), 0);
  tzbsp_tlmm_gpio_cfg cfg;
  ASSERT_EQ(tzbsp_tlmm_get_gpio_cfg(800, &cfg), 0);
  EXPECT_EQ(cfg.gpio, 800u);
  EXPECT_EQ(cfg.function, 3u);
  EXPECT_EQ(cfg.output_enable, 1u);
  EXPECT_EQ(cfg.pull, 1u);
  EXPECT_EQ(cfg.drive, 2u);
  EXPECT_EQ(cfg.output_high, 1u);
}

TEST_F(TlmmTest, OutputRequestIsAppliedBeforeTheConfiguration) {
  const uint32_t id = Claim("spi_cs");
  const uint32_t base = tzbsp_tlmm_word(3, 800, 1, 1, 2);
  struct Case {
    uint32_t request;
    bool output_written;
    bool high;
  };
  for (const Case& c :
       {Case{3, true, true}, Case{2, true, false}, Case{0, false, false}, Case{1, false, false}}) {
    SCOPED_TRACE(c.request);
    model_.Write32(800 * 0x1000 + 4, c.high ? 0 : 2);  // the opposite level
    const size_t mark = soc::BusLog().size();
    const uint32_t w = base | c.request << 21;
    ASSERT_EQ(tzbsp_tlmm_config_gpios(1, &w, 1, id), 0);
    const auto writes = Writes(800, mark);
    ASSERT_EQ(writes.size(), c.output_written ? 2u : 1u);
    EXPECT_EQ(writes.back(), std::make_pair(0u, 0x28Du));
    if (c.output_written) {
      EXPECT_EQ(writes.front().first, 4u);
      EXPECT_EQ(model_.Output(800), c.high);
    } else {
      EXPECT_TRUE(model_.Output(800));  // left as it was
    }
  }
}

TEST_F(TlmmTest, ListChecksEveryWordFirstAndInactiveZeroesEachGpio) {
  const uint32_t id = Claim("spi_cs");
  const tzbsp_tlmm_settings s = {1, 1, 2};
  ASSERT_EQ(tzbsp_tlmm_config_gpio_id(id, &s), 0);
  // Unclaimed GPIOs are addressed with owner 0; a list that also names the
  // claimed GPIO writes nothing.
  const uint32_t mixed[] = {tzbsp_tlmm_word(1, 12, 1, 0, 0), tzbsp_tlmm_word(3, 800, 1, 1, 2)};
  EXPECT_EQ(tzbsp_tlmm_config_gpios(1, mixed, 2, 0), -1);
  EXPECT_EQ(model_.Config(12), 0u);
  EXPECT_EQ(tzbsp_tlmm_config_gpios(1, mixed, 1, 0), 0);
  EXPECT_EQ(model_.Config(12), 0x204u);
  EXPECT_EQ(tzbsp_tlmm_config_gpios(2, mixed, 1, 0), -1);
  EXPECT_EQ(tzbsp_tlmm_config_gpios(1, nullptr, 1, 0), -1);

  // The inactive request puts the all-zero configuration on the listed GPIO
  // itself, never on GPIO 0.
  model_.Write32(0, 0x155);
  ASSERT_EQ(tzbsp_tlmm_deconfig_gpio_id(id), 0);
  EXPECT_EQ(model_.Config(800), 0u);
  EXPECT_EQ(model_.Config(0), 0x155u);
}

TEST_F(TlmmTest, ProtectionListStopsAtTheFirstNumberOutOfRange) {
  ASSERT_EQ(tzbsp_tlmm_init(), 0);
  ASSERT_EQ(g_locks.size(), 1u);
  EXPECT_EQ(g_locks[0].first, 64u);
  EXPECT_EQ(g_locks[0].second.index, 5u);
  EXPECT_EQ(g_locks[0].second.flags, 9u);
  EXPECT_EQ(g_locks[0].second.read_vms, 0u);
  EXPECT_EQ(g_locks[0].second.write_vms, 0u);
  // A second start-up does nothing.
  ASSERT_EQ(tzbsp_tlmm_init(), 0);
  EXPECT_EQ(g_locks.size(), 1u);
}

TEST_F(TlmmTest, ProtectionListLocksEachGpioToTheEndMarker) {
  LoadDevcfgFixture("devcfg_fixture_tlmm_locks");
  ASSERT_EQ(tzbsp_tlmm_init(), 0);
  ASSERT_EQ(g_locks.size(), 2u);
  EXPECT_EQ(g_locks[0].second.index, 5u);
  EXPECT_EQ(g_locks[1].second.index, 9u);
}

TEST_F(TlmmTest, FallsBackToTheBuiltInConfiguration) {
  // Blob 1 without the device, and a blob 0 that has it: the built-in
  // controller is used.
  LoadDevcfgFixture("devcfg_fixture_oem");
  uint32_t id = 0;
  ASSERT_EQ(tzbsp_tlmm_get_gpio_id("tz_gpio_a", &id), 0);
  EXPECT_EQ(id & 0xFFFF, 23u);
}

}  // namespace
