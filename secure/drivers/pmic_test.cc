#include "secure/drivers/pmic.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/soc/spmi_arbiter_model.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/rpm.h"

namespace {

constexpr uint32_t kOwner = 1;  // this environment, as the kernel's configuration says

class PmicTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_heap_deinit();  // the reset cleared the heap's memory: lay it out anew
    rpm_reset();          // and with it the RPM driver's requests
    tzbsp_dal_init();  // the kernel's device table, as platform start-up installs it
    soc::AttachSpmiArbiter();
  }

  soc::SpmiArbiterModel& arb() { return soc::SpmiArbiter(); }

  void Bind(uint32_t channel, uint32_t slave, uint32_t peripheral) {
    arb().SetReg(SPMI_CHANNEL_TABLE + 4 * channel, slave << 16 | peripheral << 8);
    arb().SetReg(SPMI_OWNER_TABLE + 4 * channel, (slave << 8 | peripheral) << 16 | kOwner);
  }

  // A PMIC at index p: its revision peripheral and its power-on peripheral.
  void AddPmic(uint32_t p, uint8_t model, uint8_t revision, uint8_t metal) {
    const uint32_t slave = 2 * p;
    Bind(2 * p, slave, 0x01);
    Bind(2 * p + 1, slave, 0x08);
    arb().SetByte(slave, 0x102, metal);
    arb().SetByte(slave, 0x103, revision);
    arb().SetByte(slave, 0x104, 0x51);
    arb().SetByte(slave, 0x105, model);
    arb().SetByte(slave, 0x804, 1);
    arb().SetByte(slave, 0x801, 1);
  }

  static void EnableBusInterrupts() {
    g_spmi_hooks.register_arb_isr = [](void (*)(void*), void*) { return 0; };
    g_spmi_hooks.alloc = [](uint32_t size) { return calloc(1, size); };
    g_spmi_hooks.free = [](void* p) { free(p); };
  }

  static void Isr(void*, uint32_t) {}
};

TEST_F(PmicTest, ClientsMustOpenBeforeTransfers) {
  Bind(0, 0, 0x01);
  arb().SetByte(0, 0x104, 0x51);
  tzbsp_dal_handle h = 0;
  ASSERT_EQ(Spmi_DeviceAttach("DALDEVICEID_SPMI_DEVICE", 0, &h), 0);
  ASSERT_EQ(Spmi_DeviceInit(h), 0);
  uint8_t b = 0;
  uint32_t n = 0;
  EXPECT_EQ(Spmi_ReadLong(h, 0, 0, 0x104, &b, 1, &n), -1);
  EXPECT_EQ(Spmi_RegisterIsr(h, 0x001, 1, Isr, nullptr), -1);
  EXPECT_EQ(Spmi_Command(h, 0, 0, 0), -1);
  ASSERT_EQ(Spmi_Open(h), 0);
  EXPECT_EQ(Spmi_ReadLong(h, 0, 0, 0x104, &b, 1, &n), 0);
  EXPECT_EQ(b, 0x51u);
  // Bus results pass through.
  EXPECT_EQ(Spmi_ReadLong(h, 0, 0, 0x204, &b, 1, &n), int(SPMI_NO_CHANNEL));
  EXPECT_EQ(Spmi_Command(h, 0, 0, 4), int(SPMI_UNSUPPORTED_COMMAND));
  uint32_t info[2] = {};
  EXPECT_EQ(Spmi_Info(h, info), 0);
  EXPECT_EQ(info[1], SPMI_INTERFACE_VERSION);
  EXPECT_EQ(Spmi_Close(h), 0);
  EXPECT_EQ(Spmi_ReadLong(h, 0, 0, 0x104, &b, 1, &n), -1);
  EXPECT_EQ(Spmi_ReadLong(0, 0, 0, 0x104, &b, 1, &n), -1);
  EXPECT_EQ(Spmi_DeviceDetach(h), 0);

  // Through the kernel's device table the client comes back open.
  ASSERT_EQ(tzbsp_dal_attach_name("DALDEVICEID_SPMI_DEVICE", &h), 0);
  EXPECT_EQ(Spmi_ReadLong(h, 0, 0, 0x104, &b, 1, &n), 0);
  EXPECT_EQ(tzbsp_dal_detach(h), 0);
}

TEST_F(PmicTest, InterruptSlots) {
  Bind(0, 1, 0x23);
  tzbsp_dal_handle h = 0;
  ASSERT_EQ(Spmi_DeviceAttach("DALDEVICEID_SPMI_DEVICE", 0, &h), 0);
  ASSERT_EQ(Spmi_DeviceInit(h), 0);
  ASSERT_EQ(Spmi_Open(h), 0);
  // The bus has no arbiter interrupt here: the bus's answer, slot left free.
  EXPECT_EQ(Spmi_RegisterIsr(h, 0x123, 0x03, Isr, nullptr), int(SPMI_NOT_AVAILABLE));
  EXPECT_EQ(Spmi_UnregisterIsr(h, 0x123, 0x03), -1);
  ASSERT_EQ(Spmi_DeviceDeInit(h), 0);

  EnableBusInterrupts();
  ASSERT_EQ(Spmi_DeviceInit(h), 0);
  EXPECT_EQ(Spmi_RegisterIsr(h, 0x123, 0x100, Isr, nullptr), -1);
  ASSERT_EQ(Spmi_RegisterIsr(h, 0x123, 0x03, Isr, nullptr), 0);
  EXPECT_EQ(Spmi_RegisterIsr(h, 0x123, 0x01, Isr, nullptr), -1);
  ASSERT_EQ(Spmi_RegisterIsr(h, 0x123, 0x04, Isr, nullptr), 0);
  EXPECT_EQ(Spmi_UnregisterIsr(h, 0x123, 0x100), -1);
  EXPECT_EQ(Spmi_UnregisterIsr(h, 0x123, 0x02), 0);
  // Bit 0 is still taken, bit 1 free again.
  EXPECT_EQ(Spmi_RegisterIsr(h, 0x123, 0x01, Isr, nullptr), -1);
  EXPECT_EQ(Spmi_RegisterIsr(h, 0x123, 0x02, Isr, nullptr), 0);
  EXPECT_EQ(Spmi_UnregisterIsr(h, 0x123, 0xFF), 0);
  EXPECT_EQ(Spmi_UnregisterIsr(h, 0x123, 0xFF), -1);
  EXPECT_EQ(Spmi_DeviceDetach(h), 0);
}

TEST_F(PmicTest, ProbeReadsTheRevisionPeripheral) {
  ASSERT_EQ(SpmiBus_Init(), 0);
  EXPECT_EQ(tzbsp_pmic_get_model(0), 0x7FFFFFFFu);
  struct Case {
    uint8_t model, revision, want;
  } cases[] = {{1, 0, 1}, {1, 1, 2}, {1, 2, 2}, {4, 0, 1}, {4, 3, 3}};
  for (const Case& c : cases) {
    SetUp();
    AddPmic(0, c.model, c.revision, 7);
    ASSERT_EQ(SpmiBus_Init(), 0);
    ASSERT_EQ(tzbsp_pmic_comm_init(), 0);
    ASSERT_EQ(tzbsp_pmic_probe(), 0);
    tzbsp_pmic_info info = {};
    ASSERT_EQ(tzbsp_pmic_get_info(0, &info), 0);
    EXPECT_EQ(info.model, c.model);
    EXPECT_EQ(info.revision, c.want) << int(c.model) << " " << int(c.revision);
    EXPECT_EQ(info.metal_revision, 7u);
    uint32_t slave = 9;
    EXPECT_EQ(tzbsp_pmic_get_slave_id(0, 1, &slave), 0);
    EXPECT_EQ(slave, 1u);
    // PMIC 1 has no channel: absent.
    EXPECT_EQ(tzbsp_pmic_get_slave_id(1, 0, &slave), 22);
    EXPECT_EQ(tzbsp_pmic_get_model(1), 0u);
    EXPECT_EQ(tzbsp_pmic_get_model(7), 0x7FFFFFFFu);
  }
  // Every register operation fails with 9 while the device is not attached.
  SetUp();
  uint8_t b = 0;
  EXPECT_EQ(tzbsp_pmic_read_byte(0, 0x104, &b, 0), 9);
  EXPECT_EQ(tzbsp_pmic_write_byte(0, 0x104, 1, 0), 9);
  EXPECT_EQ(tzbsp_pmic_rmw_byte(0, 0x104, 1, 1, 0), 9);
}

TEST_F(PmicTest, PsHoldProgramsEveryPresentPmic) {
  EXPECT_EQ(tzbsp_pmic_pshold_config(6), 14);
  AddPmic(0, 2, 1, 0);
  AddPmic(1, 3, 1, 0);
  arb().SetByte(0, 0x80A, 0x10);  // a power-on reason: bit 0 of 0x88D gets set
  ASSERT_EQ(SpmiBus_Init(), 0);
  ASSERT_EQ(tzbsp_pmic_pshold_config(2), 0);
  EXPECT_EQ(arb().Byte(0, 0x85A), 7u);
  EXPECT_EQ(arb().Byte(2, 0x85A), 4u);
  EXPECT_EQ(arb().Byte(0, 0x88D), 1u);
  // PMIC 0: the reset control (0x85B with the new power-on block) is
  // switched off, the type written, then the control switched back on.
  std::vector<std::pair<uint32_t, uint8_t>> pmic0;
  for (const auto& w : arb().SlaveWrites()) {
    if ((w.first >> 16) == 0 && (w.first & 0xFFFF) != 0x88D) pmic0.push_back(w);
  }
  const std::vector<std::pair<uint32_t, uint8_t>> want = {{0x85B, 0}, {0x85A, 7}, {0x85B, 0x80}};
  EXPECT_EQ(pmic0, want);

  uint32_t v = 0;
  EXPECT_EQ(tzbsp_pmic_pshold_cfg_get(1, 4, &v), 0);
  EXPECT_EQ(v, 5u);
  EXPECT_EQ(tzbsp_pmic_pshold_cfg_get(1, 6, &v), 15);
  EXPECT_EQ(tzbsp_pmic_pshold_cfg_get(1, 1, nullptr), 15);
  EXPECT_EQ(tzbsp_pmic_pshold_set(0, 9), 22);
  EXPECT_EQ(tzbsp_pmic_pshold_set(3, 0), 14);
}

TEST_F(PmicTest, PsHoldOnTheOldPowerOnBlockAndAFailedCheck) {
  AddPmic(0, 2, 1, 0);
  arb().SetByte(0, 0x801, 0);  // old power-on block: control at 0x85A
  ASSERT_EQ(SpmiBus_Init(), 0);
  ASSERT_EQ(tzbsp_pmic_pshold_config(1), 0);
  const std::vector<std::pair<uint32_t, uint8_t>> want = {{0x85A, 0}, {0x85A, 1}, {0x85A, 0x80}};
  EXPECT_EQ(arb().SlaveWrites(), want);

  SetUp();
  AddPmic(0, 2, 1, 0);
  arb().SetByte(0, 0x804, 2);  // not the power-on peripheral's type
  ASSERT_EQ(SpmiBus_Init(), 0);
  EXPECT_EQ(tzbsp_pmic_pshold_config(1), 22);
  EXPECT_TRUE(arb().SlaveWrites().empty());
}

TEST_F(PmicTest, ConfigurationStartUp) {
  ASSERT_EQ(SpmiBus_Init(), 0);
  // The kernel's own configuration has the arbiter's channels but no
  // "/tz/pmic" rail.
  EXPECT_EQ(tzbsp_pmic_config_init(), 0);
  EXPECT_EQ(arb().Reg(SPMI_CHANNEL_TABLE + 4 * 3), 0x00020800u);
  EXPECT_EQ(tzbsp_pmic_fuserom_rail_on(), 114);
  EXPECT_EQ(tzbsp_pmic_fuserom_rail_off(), 114);

  SetUp();
  LoadDevcfgFixture("devcfg_fixture_pmic_broken");
  ASSERT_EQ(SpmiBus_Init(), 0);
  EXPECT_EQ(tzbsp_pmic_config_init(), 101);

  SetUp();
  LoadDevcfgFixture("devcfg_fixture_pmic");
  ASSERT_EQ(SpmiBus_Init(), 0);
  ASSERT_EQ(tzbsp_pmic_config_init(), 0);
  // Channels in list order; environment 2 owns the second one's commands.
  EXPECT_EQ(arb().Reg(SPMI_CHANNEL_TABLE + 4 * 0), 0x00000100u);
  EXPECT_EQ(arb().Reg(SPMI_PRIORITIES + 4), 2u);
  EXPECT_EQ(arb().Reg(SPMI_PVC_ENABLE), 1u);
  uint16_t ch = 0;
  EXPECT_EQ(SpmiBus_LookupChannel(0, 2, 0x08, &ch), 0u);
  EXPECT_EQ(arb().Reg(SPMI_CHANNEL_TABLE + 4 * ch), 0x00020800u);
  EXPECT_EQ(tzbsp_pmic_fuserom_rail_on(), 0);
  EXPECT_EQ(tzbsp_pmic_fuserom_rail_off(), 0);

  // An "smpa" rail is no FUSEROM rail: the arbiter is still configured.
  SetUp();
  LoadDevcfgFixture("devcfg_fixture_pmic_smpa");
  ASSERT_EQ(SpmiBus_Init(), 0);
  EXPECT_EQ(tzbsp_pmic_config_init(), 0);
  EXPECT_EQ(tzbsp_pmic_fuserom_rail_on(), 114);
}

TEST_F(PmicTest, CornerVote) {
  EXPECT_EQ(tzbsp_pmic_vote_corner(7, 0), 14);
  EXPECT_EQ(g_tzbsp_pmic_corner_voted[0], 0u);
  EXPECT_EQ(tzbsp_pmic_vote_corner(5, 1), 0);
  EXPECT_EQ(g_tzbsp_pmic_corner_voted[1], 5u);
}

TEST_F(PmicTest, RawPowerOnReasons) {
  // The arbiter at its fixed address answers on channel 0 for owner 0.
  arb().SetByte(0, 0x808, 0x21);
  arb().SetByte(0, 0x80A, 0x12);
  arb().SetByte(0, 0x80B, 0x34);
  arb().SetByte(0, 0x80C, 0x56);
  uint32_t record[4] = {0xAAAA, 1, 2, 3};
  tzbsp_pmic_raw_pon_reasons(record);
  EXPECT_EQ(record[0], 0xAAAAu);
  EXPECT_EQ(record[1], 0x2100u);
  EXPECT_EQ(record[2], 0x1234u);
  EXPECT_EQ(record[3], 0x5656u);
  EXPECT_EQ(arb().Reg(SPMI_MASTER_CTRL), 1u);
  EXPECT_EQ(arb().Reg(SPMI_CFG_STATE_AF04), 9u);
  // An arbiter that never answers: the bounded poll gives up, bytes read 0.
  arb().SetCompletionStatus(0);
  tzbsp_pmic_raw_pon_reasons(record);
  EXPECT_EQ(record[1], 0u);
  EXPECT_EQ(record[2], 0u);
  EXPECT_EQ(record[3], 0u);
}

}  // namespace
