// Protection-unit and VMIDMT start-up, single partitions and groups, locks
// and the power-collapse restore, read back from the unit layer.
#include "secure/access/xpu.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/soc/access_unit_model.h"
#include "platform/soc/prng_model.h"
#include "secure/access/ac_assign.h"
#include "secure/access/ac_range.h"
#include "secure/access/xpu2_hal.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_test_fixture.h"

namespace {

constexpr uint64_t kSharedPage = 0x862c0000;

// A register of a protection unit (at its static-table base) or of a VMIDMT
// instance.
uint32_t XpuReg(uint32_t unit, uint64_t offset) {
  return hwio_read32(tzbsp_xpu_static_entry(unit)->base + offset);
}
uint32_t XpuGroupReg(uint32_t unit, uint32_t group, uint64_t offset) {
  return XpuReg(unit, kXpu2GroupBase + kXpu2GroupStride * group + offset);
}
uint32_t VmidmtReg(uint32_t instance, uint64_t offset) {
  return hwio_read32(kVmidmtWindow + kVmidmtStride * instance + offset);
}

// The error-report value a bank's control register holds (the layer's
// read-back), or 0x100 when it cannot be read.
uint32_t ErrorReport(uint32_t unit, uint32_t bank) {
  tzbsp_hal_args a = {};
  a.bank = bank;
  return tzbsp_xpu2_call(unit, TZBSP_XPU2_OP_READ_ERROR_REPORT, &a) == 0 ? a.value : 0x100;
}
// The error-report bits of a VMIDMT bank control word for value 0x1F.
constexpr uint32_t kVmidmtReport1f = (1u << 2) | (1u << 4) | (1u << 5) | (1u << 10) | (1u << 21);

class XpuTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    ReleaseAccessControl();
    g_tzbsp_ddr_ranges[0][0] = {kTestDdrBase, kTestDdrSize, 0, {}};
    AttachInterrupts();
    // The serial-engine ownership of a board without secure serial engines.
    LoadDevcfgFixture("devcfg_fixture_blsp_board");
  }

  static tzbsp_xpu_partition Group(uint32_t unit, uint32_t index) {
    tzbsp_xpu_partition p = {};
    EXPECT_EQ(tzbsp_xpu_read_partition(unit, index, &p), 0);
    return p;
  }
  static uint32_t Mode(const tzbsp_xpu_partition& p) {
    return (p.options & TZBSP_XPU_PART_MODE_MASK) >> TZBSP_XPU_PART_MODE_SHIFT;
  }
  static uint8_t Owner(uint64_t pa) {
    return g_tzbsp_ac_table.owners[(pa - g_tzbsp_ac_table.ddr_base) / TZBSP_AC_PAGE];
  }
  // The debug check that lets the platform leave access control off: debug
  // allowed (secure boot is off on the host chip) and the chip's scratch bit.
  static void AllowAccessControlOff() { soc::PokeRegister(tzbsp_layout::kOldScratchReg, 1u << 20); }
};

TEST_F(XpuTest, StartUpConfiguresTheFlaggedUnitsAndTakesTheSecureDdr) {
  // Errors latched before the start-up are cleared by the configuration.
  const uint32_t syndrome[3] = {0, 0, 0};
  for (uint32_t bank : {0u, 1u}) {
    xpu2_device_inject_error(access_units_xpu(&soc::AccessUnits(), 60), bank, 0x1, 0x1000,
                             syndrome);
  }
  ASSERT_EQ(tzbsp_xpu_init(), 0);
  for (uint32_t bank : {0u, 1u}) {
    EXPECT_EQ(XpuReg(60, kXpu2ErrorBank[bank] + kXpu2ErrorStatus), 0u) << bank;
  }
  for (uint32_t i = 0; i < g_tzbsp_xpu_unit_count; ++i) {
    const tzbsp_xpu_unit_entry& e = g_tzbsp_xpu_units[i];
    bool flagged = (e.flags & TZBSP_XPU_CONFIG_AT_START) != 0;
    EXPECT_EQ(tzbsp_xpu_unit_configured(e.id), flagged) << e.id;
    EXPECT_EQ((XpuReg(e.id, kXpu2MsaControl) & 1) != 0, flagged && (e.flags & 4) != 0) << e.id;
  }
  EXPECT_EQ(g_tzbsp_xpu_unit_count, 45u);
  EXPECT_FALSE(tzbsp_xpu_unit_configured(115));
  EXPECT_EQ(soc::PeekRegister(0x7a2040), 0xffffffffu);
  EXPECT_EQ(soc::PeekRegister(0x7a4044), 0x1ffffu);

  // Control options and default rights as each unit's flags and sets ask:
  // option bit 1 in bit 7 of the non-secure control, option bit 11 in bit 0
  // of the options register, option bit 4 inverted in control 2.
  struct {
    uint32_t unit, nonsecure, options, control2, read_vms, write_vms, access;
  } const kUnits[] = {
      {3, 0x19e, 0x1, 0x1, 0xffffffff, 0xffffffff, 0},
      {129, 0x11e, 0x1, 0x1, 0, 0, 0},
      {60, 0x11e, 0x0, 0x1, 0, 0, 0},
      {113, 0x11e, 0x0, 0x1, 0xffffffff, 0, 0},
      {55, 0x11e, 0x0, 0x1, 0xffffffff, 0xffffffff, 1},
  };
  for (const auto& c : kUnits) {
    EXPECT_EQ(XpuReg(c.unit, kXpu2NonSecureControl), c.nonsecure) << c.unit;
    EXPECT_EQ(XpuReg(c.unit, 0x0f0), c.options) << c.unit;
    EXPECT_EQ(XpuReg(c.unit, 0x004), c.control2) << c.unit;
    EXPECT_EQ(XpuReg(c.unit, kXpu2SecureReadVms), c.read_vms) << c.unit;
    EXPECT_EQ(XpuReg(c.unit, kXpu2SecureWriteVms), c.write_vms) << c.unit;
    EXPECT_EQ(XpuReg(c.unit, kXpu2DefaultAccess), c.access) << c.unit;
    EXPECT_EQ(ErrorReport(c.unit, 1), 0xfu) << c.unit;
    EXPECT_EQ(ErrorReport(c.unit, 0), 0x2fu) << c.unit;
  }

  // The DDR unit's partitions: secure-only, access mode 0 with option 0x10.
  for (uint32_t unit : {3u, 4u}) {
    tzbsp_xpu_partition p = Group(unit, 1);
    EXPECT_EQ(p.start, 0x862c0000u);
    EXPECT_EQ(p.end, 0x862c1000u);
    EXPECT_EQ(Mode(p), 0u);
    EXPECT_EQ(p.options & 0x1e, 0x10u);
    EXPECT_EQ(p.perm[0] | p.perm[1], 0u);
    EXPECT_EQ(Group(unit, 12).start, 0xffffffffu);
  }
  tzbsp_xpu_partition arb = Group(55, 15);
  EXPECT_EQ(arb.perm[0] & arb.perm[1], 0xffffffffu);
  EXPECT_EQ(arb.options & 0x1e, 0x18u);  // 0x8000 and 0x2000: options 0x10 and 0x8
  EXPECT_EQ(Group(55, 16).perm[0], 0x55555555u);
  EXPECT_EQ(Group(55, 16).options & 0x1e, 0x6u);  // 0x4000 and 0x1000: options 0x4 and 0x2

  // The secure side owns the DDR partitions; the page it shares with the
  // secondary context stays shared with VM 15 and sits in set 30.
  EXPECT_EQ(Owner(0x86200000), 0x21);
  EXPECT_EQ(Owner(0x86400000), 0x21);
  EXPECT_EQ(Owner(kSharedPage) & TZBSP_AC_SHARED, TZBSP_AC_SHARED);
  const tzbsp_vm_part_set* set30 = tzbsp_vm_part_get(30);
  bool in_set = false;
  for (uint32_t k = 0; k < set30->slot_count; ++k) {
    in_set |= set30->slots[k].start == kSharedPage && set30->slots[k].end == kSharedPage + 0x1000;
  }
  EXPECT_TRUE(in_set);
}

// Every unit holds its number of records; those whose contents this image
// does not have leave the unit as its reset does, so a memory unit's
// partitions read empty and a register unit's groups stay open.
TEST_F(XpuTest, EveryUnitHoldsItsRecords) {
  const struct {
    uint16_t unit, records;
  } kCounts[] = {
      {119, 2}, {124, 8},  {41, 2},  {61, 1},  {126, 2}, {60, 37},  {2, 16},   {39, 13}, {112, 1},
      {102, 3}, {6, 13},   {72, 38}, {33, 5},  {31, 3},  {64, 175}, {115, 7},  {125, 3}, {45, 7},
      {46, 7},  {69, 4},   {116, 4}, {117, 4}, {118, 4}, {68, 3},   {120, 10}, {121, 8}, {42, 8},
      {129, 8}, {130, 8},  {127, 8}, {128, 8}, {5, 4},   {122, 14}, {3, 19},   {4, 19},  {114, 11},
      {113, 3}, {123, 12}, {55, 3},  {47, 4},  {15, 40}, {9, 144},  {62, 64},  {63, 32}, {34, 12},
  };
  ASSERT_EQ(g_tzbsp_xpu_unit_count, sizeof(kCounts) / sizeof(kCounts[0]));
  for (uint32_t i = 0; i < g_tzbsp_xpu_unit_count; ++i) {
    EXPECT_EQ(g_tzbsp_xpu_units[i].id, kCounts[i].unit) << i;
    EXPECT_EQ(g_tzbsp_xpu_units[i].record_count, kCounts[i].records) << kCounts[i].unit;
  }

  ASSERT_EQ(tzbsp_xpu_init(), 0);
  for (uint32_t unit : {47u, 121u, 5u}) {
    for (uint32_t index = 0; index < tzbsp_xpu_static_entry(unit)->record_count; ++index) {
      tzbsp_xpu_partition p = Group(unit, index);
      EXPECT_EQ(p.start, 0xffffffffu) << unit << " " << index;
      EXPECT_EQ(p.end, 0xffffffffu) << unit << " " << index;
    }
  }
  for (uint32_t unit : {64u, 9u}) {
    tzbsp_xpu_partition last = Group(unit, tzbsp_xpu_static_entry(unit)->record_count - 1u);
    EXPECT_EQ(last.perm[0] & last.perm[1], 0xffffffffu) << unit;
    EXPECT_EQ(Mode(last), 1u) << unit;
  }
  const tzbsp_xpu_rg_record last_pin = {174, 0x8, 0x8, 0x8};
  EXPECT_EQ(tzbsp_xpu_set_rg(64, &last_pin, 1), 0);
  const tzbsp_xpu_rg_record beyond_pins = {175, 0x8, 0x8, 0x8};
  EXPECT_EQ(tzbsp_xpu_set_rg(64, &beyond_pins, 1), -16);
}

TEST_F(XpuTest, DebugConfigurationChoosesTheMode) {
  // Debug is allowed on the host chip (secure boot is off).
  LoadDevcfgFixture("devcfg_fixture_xpu_off");
  ASSERT_EQ(tzbsp_xpu_init(), 0);
  EXPECT_EQ(g_tzbsp_ac_mode_word, 2u);
  EXPECT_FALSE(tzbsp_xpu_unit_configured(60));
  EXPECT_EQ(XpuReg(60, kXpu2SecureControl), 0u);
  const tzbsp_xpu_part_record part = {2, 0x9, 0, 0, 0, 0x1000, 0x2000};
  EXPECT_EQ(tzbsp_xpu_set_partition(3, &part), 0);
  EXPECT_EQ(Group(3, 2).start, 0u);

  SetUp();
  LoadDevcfgFixture("devcfg_fixture_xpu_permissive");
  ASSERT_EQ(tzbsp_xpu_init(), 0);
  EXPECT_EQ(g_tzbsp_ac_mode_word, 1u);
  EXPECT_TRUE(tzbsp_xpu_unit_configured(60));
  EXPECT_EQ(XpuReg(60, kXpu2SecureReadVms), 0xffffffffu);
  EXPECT_EQ(XpuReg(60, kXpu2SecureWriteVms), 0xffffffffu);

  // Without debug the property is not read.
  SetUp();
  tzbsp_test_enforce_secboot();
  LoadDevcfgFixture("devcfg_fixture_xpu_off");
  ASSERT_EQ(tzbsp_xpu_init(), 0);
  EXPECT_EQ(g_tzbsp_ac_mode_word, 0u);
}

TEST_F(XpuTest, PermissiveModeOpensTheUnitsAndWritesOnlyFlaggedRecords) {
  g_tzbsp_ac_mode_word = 1;
  ASSERT_EQ(tzbsp_xpu_config_all(g_tzbsp_xpu_units, g_tzbsp_xpu_unit_count), 0);
  for (uint32_t unit : {60u, 3u}) {
    EXPECT_EQ(XpuReg(unit, kXpu2SecureReadVms), 0xffffffffu) << unit;
    EXPECT_EQ(XpuReg(unit, kXpu2SecureWriteVms), 0xffffffffu) << unit;
  }
  EXPECT_EQ(Group(3, 1).start, 0u);  // flags 0x8009: not written

  const tzbsp_xpu_part_record flagged[] = {{2, 0x4, 0x8, 0x8, 0, 0x1000, 0x2000}};
  const tzbsp_xpu_unit_entry bare = {0x5c000, 129, 1, 0, 0, 0, 1, flagged};
  ASSERT_EQ(tzbsp_xpu_config(&bare), 0);
  EXPECT_EQ(Group(129, 2).start, 0x1000u);
  EXPECT_EQ(Mode(Group(129, 2)), 2u);
}

TEST_F(XpuTest, UnitsLeftAloneLeaveEveryRequestUndone) {
  g_tzbsp_ac_mode_word = 2;
  const tzbsp_xpu_part_record part = {2, 0x9, 0, 0, 0, 0x1000, 0x2000};
  const tzbsp_xpu_rg_record rg = {1, 0x8, 1, 1};
  EXPECT_EQ(tzbsp_xpu_set_partition(3, &part), 0);
  EXPECT_EQ(tzbsp_xpu_set_rg(60, &rg, 1), 0);
  EXPECT_EQ(tzbsp_xpu_lock_range(64, &rg, 8), 0);
  EXPECT_EQ(tzbsp_xpu_restore(28), 0);
  for (uint32_t unit : {3u, 60u, 64u, 115u}) {
    EXPECT_FALSE(tzbsp_xpu_unit_configured(unit)) << unit;
    EXPECT_EQ(XpuReg(unit, kXpu2SecureControl), 0u) << unit;
  }
  EXPECT_EQ(Group(3, 2).start, 0u);
}

TEST_F(XpuTest, SinglePartitionsAndGroups) {
  const tzbsp_xpu_part_record part = {2, 0x9, 0x8, 0, 0, 0x1000, 0x2000};
  const tzbsp_xpu_part_record beyond = {25, 0x9, 0, 0, 0, 0x1000, 0x2000};
  const tzbsp_xpu_rg_record rg = {1, 0x8, 0x3, 0x1};
  const tzbsp_xpu_rg_record rg_beyond = {37, 0x8, 0, 0};
  struct {
    const char* what;
    int (*call)(const void*);
    const void* record;
    int rc;
  } const kCases[] = {
      {"partition",
       [](const void* r) {
         return tzbsp_xpu_set_partition(3, static_cast<const tzbsp_xpu_part_record*>(r));
       },
       &part, 0},
      {"null partition", [](const void*) { return tzbsp_xpu_set_partition(3, nullptr); }, nullptr,
       -16},
      {"unit 136",
       [](const void* r) {
         return tzbsp_xpu_set_partition(136, static_cast<const tzbsp_xpu_part_record*>(r));
       },
       &part, -16},
      {"partition on a register unit",
       [](const void* r) {
         return tzbsp_xpu_set_partition(60, static_cast<const tzbsp_xpu_part_record*>(r));
       },
       &part, -16},
      {"partition index 25",
       [](const void* r) {
         return tzbsp_xpu_set_partition(3, static_cast<const tzbsp_xpu_part_record*>(r));
       },
       &beyond, -16},
      {"group",
       [](const void* r) {
         return tzbsp_xpu_set_rg(60, static_cast<const tzbsp_xpu_rg_record*>(r), 0);
       },
       &rg, 0},
      {"group on a memory unit",
       [](const void* r) {
         return tzbsp_xpu_set_rg(3, static_cast<const tzbsp_xpu_rg_record*>(r), 1);
       },
       &rg, -16},
      {"group index 37",
       [](const void* r) {
         return tzbsp_xpu_set_rg(60, static_cast<const tzbsp_xpu_rg_record*>(r), 1);
       },
       &rg_beyond, -16},
      {"null group", [](const void*) { return tzbsp_xpu_set_rg(60, nullptr, 1); }, nullptr, -16},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.call(c.record), c.rc) << c.what;

  // Each unit was configured before its first write.
  EXPECT_TRUE(tzbsp_xpu_unit_configured(3));
  EXPECT_TRUE(tzbsp_xpu_unit_configured(60));
  EXPECT_EQ(XpuReg(60, kXpu2SecureControl) & 0x106, 0x106u);
  tzbsp_xpu_partition p = Group(3, 2);
  EXPECT_EQ(p.start, 0x1000u);
  EXPECT_EQ(p.perm[0], 0x40u);  // VM 3 reads
  tzbsp_xpu_partition g = Group(60, 1);
  EXPECT_EQ(g.perm[0], 0x7u);
  EXPECT_EQ(g.options & TZBSP_XPU_PART_NONSECURE, TZBSP_XPU_PART_NONSECURE);

  // A unit outside the table is configured from its id alone.
  EXPECT_EQ(tzbsp_xpu_set_rg(70, &rg, 1), 0);
  EXPECT_TRUE(tzbsp_xpu_unit_configured(70));

  // A unit whose control register drops what is written is left
  // unconfigured.
  soc::StickXpuRegister(64, kXpu2SecureControl, 0);
  EXPECT_EQ(tzbsp_xpu_set_rg(64, &rg, 1), -1);
  EXPECT_FALSE(tzbsp_xpu_unit_configured(64));
}

// What the registers cannot hold is answered as written only while the unit
// holds what the write left; a write the unit drops fails and the read-back
// shows the registers.
TEST_F(XpuTest, GroupReadBackFollowsTheRegisters) {
  const uint32_t kReadOnly = 0x55555555;  // every VM reads, none writes
  tzbsp_xpu_partition part = {
      0x4000000, 0x400e000, {kReadOnly, kReadOnly}, 0, TZBSP_XPU_PART_ENABLED | 0x6};
  ASSERT_EQ(tzbsp_xpu_write_partition(55, 16, &part), 0);
  tzbsp_xpu_partition back = Group(55, 16);
  EXPECT_EQ(back.perm[0], kReadOnly);
  EXPECT_EQ(back.options, part.options);
  // The memory unit's one rights word names no VM: none may read and write.
  EXPECT_EQ(XpuGroupReg(55, 16, kXpu2GroupReadVms), 0u);

  // Someone else switches the group to access mode 1.
  hwio_write32(
      tzbsp_xpu_static_entry(55)->base + kXpu2GroupBase + kXpu2GroupStride * 16 + kXpu2GroupControl,
      1);
  back = Group(55, 16);
  EXPECT_EQ(Mode(back), 1u);
  EXPECT_EQ(back.perm[0] | back.perm[1], 0u);
  EXPECT_EQ(back.start, 0x4000000u);

  // A register unit keeps separate read and write enables; the non-secure
  // mark is the kernel's own.
  tzbsp_xpu_partition rg = {
      0,
      0,
      {0x7, 0},
      0,
      (1u << TZBSP_XPU_PART_MODE_SHIFT) | TZBSP_XPU_PART_ENABLED | TZBSP_XPU_PART_NONSECURE};
  ASSERT_EQ(tzbsp_xpu_write_partition(60, 2, &rg), 0);
  EXPECT_EQ(XpuGroupReg(60, 2, kXpu2GroupReadVms), 0x3u);
  EXPECT_EQ(XpuGroupReg(60, 2, kXpu2GroupWriteVms), 0x1u);
  back = Group(60, 2);
  EXPECT_EQ(back.perm[0], 0x7u);
  EXPECT_EQ(back.options, rg.options);

  soc::StickXpuRegister(60, kXpu2GroupBase + kXpu2GroupStride * 3 + kXpu2GroupStartLow, 0);
  rg.start = 0x1000;
  EXPECT_EQ(tzbsp_xpu_write_partition(60, 3, &rg), -1);
  EXPECT_EQ(Group(60, 3).start, 0u);

  // Counts from the identification registers; units the layer cannot reach.
  struct {
    uint32_t unit;
    int rc;
    uint32_t count;
  } const kCounts[] = {{64, 0, 175}, {3, 0, 25},  {70, 0, 4},
                       {48, -1, 0},  {10, -1, 0}, {136, -1, 0}};
  for (const auto& c : kCounts) {
    uint32_t count = 0;
    EXPECT_EQ(tzbsp_xpu_partition_count(c.unit, &count), c.rc) << c.unit;
    EXPECT_EQ(count, c.count) << c.unit;
  }
  EXPECT_EQ(tzbsp_xpu_read_partition(64, 175, &back), -1);
  EXPECT_EQ(tzbsp_xpu_write_partition(64, 175, &part), -1);
}

TEST_F(XpuTest, LockOperations) {
  const tzbsp_xpu_rg_record rg = {3, 0x8, 0x8, 0x8};
  ASSERT_EQ(tzbsp_xpu_lock_range(64, &rg, TZBSP_XPU_LOCK_SECURE), 0);
  tzbsp_xpu_partition g = Group(64, 3);
  EXPECT_EQ(g.options & TZBSP_XPU_PART_NONSECURE, 0u);
  EXPECT_EQ(Mode(g), 0u);

  ASSERT_EQ(tzbsp_xpu_lock_range(64, &rg, TZBSP_XPU_LOCK_RELEASE_MODE2), 0);
  g = Group(64, 3);
  EXPECT_EQ(g.options & TZBSP_XPU_PART_NONSECURE, TZBSP_XPU_PART_NONSECURE);
  EXPECT_EQ(Mode(g), 2u);

  ASSERT_EQ(tzbsp_xpu_lock_range(64, &rg, 1), 0);
  g = Group(64, 3);
  EXPECT_EQ(g.options & TZBSP_XPU_PART_NONSECURE, TZBSP_XPU_PART_NONSECURE);
  EXPECT_EQ(Mode(g), 0u);

  EXPECT_EQ(tzbsp_xpu_lock_range(64, nullptr, 8), -1);
  EXPECT_EQ(tzbsp_xpu_lock_range(3, &rg, 8), -1);  // a memory unit has no groups
}

TEST_F(XpuTest, RestoreReprogramsTheCollapsedDomain) {
  ASSERT_EQ(tzbsp_vmidmt_init(), 0);
  EXPECT_EQ(VmidmtReg(57, kVmidmtBankOn), 0u);
  for (uint32_t row : {0u, 27u, 29u, 200u}) {
    EXPECT_EQ(tzbsp_xpu_restore(row), 0);
    EXPECT_EQ(tzbsp_vmidmt_restore(row), 0);
  }
  std::set<uint32_t> configured;
  for (uint32_t unit = 0; unit < 136; ++unit) {
    if (tzbsp_xpu_unit_configured(unit)) configured.insert(unit);
  }
  EXPECT_TRUE(configured.empty());
  EXPECT_EQ(VmidmtReg(57, kVmidmtBankOn), 0u);

  ASSERT_EQ(tzbsp_xpu_restore(28), 0);
  ASSERT_EQ(tzbsp_vmidmt_restore(28), 0);
  for (uint32_t unit = 0; unit < 136; ++unit) {
    if (tzbsp_xpu_unit_configured(unit)) configured.insert(unit);
  }
  EXPECT_EQ(configured, (std::set<uint32_t>{115, 120, 123}));
  EXPECT_EQ(XpuReg(120, kXpu2SecureReadVms), 0xffffffffu);
  EXPECT_EQ(VmidmtReg(57, kVmidmtBankOn), 1u);
  EXPECT_EQ(VmidmtReg(57, kVmidmtSecureBank + kVmidmtBankControl) & kVmidmtReport1f,
            kVmidmtReport1f);

  soc::StickXpuRegister(120, kXpu2SecureControl, 0);
  EXPECT_EQ(tzbsp_xpu_restore(28), -1);
  // An instance that fails ends the walk without an error.
  soc::StickVmidmtRegister(57, kVmidmtBankControl, 0);
  EXPECT_EQ(tzbsp_vmidmt_restore(28), 0);
}

TEST_F(XpuTest, VmidmtStartUp) {
  ASSERT_EQ(tzbsp_vmidmt_init(), 0);
  for (uint32_t id : {24u, 25u, 2u, 40u, 35u}) {
    EXPECT_EQ(VmidmtReg(id, kVmidmtBankOn), 1u) << id;
    EXPECT_EQ(VmidmtReg(id, kVmidmtBankControl) & kVmidmtReport1f, kVmidmtReport1f) << id;
  }
  auto vm_of = [](uint32_t id, uint32_t stream) {
    return VmidmtReg(id, kVmidmtStreamConfig + 4 * stream) & 0xff;
  };
  auto stream_on = [](uint32_t id, uint32_t stream) {
    return (VmidmtReg(id, kVmidmtStreamEnable) & (1u << stream)) != 0;
  };
  struct {
    uint32_t stream, vm;
  } const kStreams[] = {{0, 12},  {5, 12}, {6, 4},  {10, 4},  {11, 12}, {17, 13}, {18, 13},
                        {19, 12}, {20, 0}, {28, 0}, {29, 14}, {30, 4},  {31, 14}};
  for (const auto& s : kStreams) {
    EXPECT_EQ(vm_of(40, s.stream), s.vm) << s.stream;
    EXPECT_TRUE(stream_on(40, s.stream)) << s.stream;
  }
  EXPECT_EQ(VmidmtReg(40, kVmidmtBankControl) & 1, 0u);
  EXPECT_EQ(VmidmtReg(40, kVmidmtSecureBank + kVmidmtBankControl) & 1, 0u);
  EXPECT_EQ(vm_of(35, 0), 0u);
  for (uint32_t irq = 230; irq <= 233; ++irq) EXPECT_NE(RegisteredIsr(irq), nullptr) << irq;
  EXPECT_EQ(IsrStatName(232), "SPI VMI");
  EXPECT_EQ(soc::PeekRegister(0x7a5040), 0xffffffffu);

  // Attribute 0xFF leaves a stream's attribute as it is; a flag with bit 0
  // set disables the stream.
  ASSERT_EQ(tzbsp_vmidmt_set_stream(35, 1, 4, 0x33, 0), 0);
  ASSERT_EQ(tzbsp_vmidmt_set_stream(35, 1, 5, 0xff, 1), 0);
  EXPECT_EQ(VmidmtReg(35, kVmidmtStreamAttr + 4), 0x33u);
  EXPECT_EQ(vm_of(35, 1), 5u);
  EXPECT_FALSE(stream_on(35, 1));

  // An instance whose bank control drops what is written fails the start-up.
  soc::StickVmidmtRegister(40, kVmidmtSecureBank + kVmidmtBankControl, 0);
  EXPECT_EQ(tzbsp_vmidmt_init(), -1);
}

TEST_F(XpuTest, UnitModelsStoreAndReadBack) {
  const uint64_t ddr0 = tzbsp_xpu_static_entry(3)->base;
  const uint64_t regs64 = tzbsp_xpu_static_entry(64)->base;
  const uint64_t vm40 = kVmidmtWindow + kVmidmtStride * 40;
  struct {
    uint64_t pa;
    uint32_t written, read;
  } const kCases[] = {
      {ddr0 + kXpu2DefaultAccess, 0x8001, 0x8001},
      {ddr0 + kXpu2GroupBase + kXpu2GroupStride + kXpu2GroupStartLow, 0x862c0000, 0x862c0000},
      {ddr0 + kXpu2GroupBase + kXpu2GroupStride * 24 + kXpu2GroupCommit, 3, 3},
      // A group offset the unit does not have, and the read-only identification.
      {ddr0 + kXpu2GroupBase + 0x60, 5, 0},
      {ddr0 + kXpu2Ident0, 0, 24u | (1u << 10) | (2u << 12) | (12u << 16) | (35u << 24)},
      {ddr0 + kXpu2Revision, 0, kXpu2RevisionValue},
      {regs64 + kXpu2Ident0, 0, 174u | (1u << 10)},
      {regs64 + kXpu2GroupBase + kXpu2GroupStride * 174 + kXpu2GroupWriteVms, 0x30, 0x30},
      {vm40 + kVmidmtIdent0, 7, kVmidmtStreams | (5u << 9)},
      {vm40 + kVmidmtStreamConfig + 4 * 31, 0x1000e, 0x1000e},
      {vm40 + kVmidmtSecureBank + kVmidmtBankControl, 0x111, 0x111},
      {vm40 + kVmidmtStreamAttr + 4 * 32, 9, 0},  // past the stream entries
  };
  for (const auto& c : kCases) {
    hwio_write32(c.pa, c.written);
    EXPECT_EQ(hwio_read32(c.pa), c.read) << std::hex << c.pa;
  }
  // The two banks of a VMIDMT instance and neighbouring groups are separate.
  EXPECT_EQ(VmidmtReg(40, kVmidmtBankControl), 0u);
  EXPECT_EQ(XpuGroupReg(64, 173, kXpu2GroupWriteVms), 0u);

  // Writing a bank's status-clear register clears its status.
  for (uint64_t bank : kXpu2ErrorBank) {
    hwio_write32(ddr0 + bank + kXpu2ErrorStatus, 0x80000001u);
    EXPECT_EQ(XpuReg(3, bank + kXpu2ErrorStatus), 0x80000001u);
    hwio_write32(ddr0 + bank + kXpu2ErrorClear, 0);
    EXPECT_EQ(XpuReg(3, bank + kXpu2ErrorStatus), 0u);
  }
}

TEST_F(XpuTest, StartUpLeavesTheProgrammedRegisters) {
  ASSERT_EQ(tzbsp_xpu_init(), 0);
  ASSERT_EQ(tzbsp_vmidmt_init(), 0);

  // Groups: the DDR unit's secure partition (access mode 0, option 0x10 in
  // bit 1, committed), the arbiter's open channel memory (mode 0 with
  // options 0x8 and 0x10) and its read-only space (0x2 and 0x4; a memory
  // unit's one rights word names only VMs that may read and write, so none
  // here), and a register unit's last group reset open.
  struct {
    uint32_t unit, group, read_vms, write_vms, start, end, control, commit;
  } const kGroups[] = {
      {3, 1, 0, 0, 0x862c0000, 0x862c1000, 0x2, 1},
      {4, 2, 0, 0, 0x862c1000, 0x86600000, 0x2, 1},
      {55, 15, 0xffffffff, 0xffffffff, 0x4c00000, 0x5400000, 0x6, 1},
      {55, 16, 0, 0, 0x4000000, 0x400e000, 0x18, 1},
      {60, 36, 0xffffffff, 0xffffffff, 0, 0, 0x1, 0},
  };
  for (const auto& g : kGroups) {
    EXPECT_EQ(XpuGroupReg(g.unit, g.group, kXpu2GroupReadVms), g.read_vms) << g.unit;
    EXPECT_EQ(XpuGroupReg(g.unit, g.group, kXpu2GroupWriteVms), g.write_vms) << g.unit;
    EXPECT_EQ(XpuGroupReg(g.unit, g.group, kXpu2GroupStartLow), g.start) << g.unit;
    EXPECT_EQ(XpuGroupReg(g.unit, g.group, kXpu2GroupEndLow), g.end) << g.unit;
    EXPECT_EQ(XpuGroupReg(g.unit, g.group, kXpu2GroupControl), g.control) << g.unit;
    EXPECT_EQ(XpuGroupReg(g.unit, g.group, kXpu2GroupOff), 0u) << g.unit;
    EXPECT_EQ(XpuGroupReg(g.unit, g.group, kXpu2GroupCommit), g.commit) << g.unit;
  }

  // Unit registers: control words 0x106 with the error-report bits (value
  // 0xF to bits 1-4, 0x2F adds bit 5 on bank 0), the extra control on unit
  // 60, default access and secure VM enables from the table.
  struct {
    uint32_t unit;
    uint64_t offset;
    uint32_t value;
  } const kRegs[] = {
      {60, kXpu2SecureControl, 0x13e}, {60, kXpu2NonSecureControl, 0x11e},
      {60, kXpu2MsaControl, 0x107},    {61, kXpu2MsaControl, 0x106},
      {55, kXpu2DefaultAccess, 0x1},   {113, kXpu2SecureReadVms, 0xffffffff},
      {113, kXpu2SecureWriteVms, 0},   {3, kXpu2SecureWriteVms, 0xffffffff},
  };
  for (const auto& r : kRegs) {
    EXPECT_EQ(XpuReg(r.unit, r.offset), r.value) << r.unit << " " << std::hex << r.offset;
  }
  // A unit not configured at start-up keeps its power-on registers.
  EXPECT_EQ(XpuReg(115, kXpu2SecureControl), 0u);

  // VMIDMT: both banks configured with the error-report bits, then switched
  // off; instance 40's streams enabled with their VMs.
  for (uint64_t bank : {uint64_t{0}, kVmidmtSecureBank}) {
    EXPECT_EQ(VmidmtReg(40, bank + kVmidmtBankControl), 0x200534u);
    EXPECT_EQ(VmidmtReg(40, bank + kVmidmtBankOn), 1u);
  }
  EXPECT_EQ(VmidmtReg(40, kVmidmtStreamEnable), 0xffffffffu);
  EXPECT_EQ(VmidmtReg(40, kVmidmtStreamConfig + 4 * 29), 0x1000eu);
  EXPECT_EQ(VmidmtReg(40, kVmidmtStreamConfig + 4 * 6), 0x10004u);
  EXPECT_EQ(VmidmtReg(35, kVmidmtStreamEnable), 0x1u);
  EXPECT_EQ(VmidmtReg(57, kVmidmtBankControl), 0u);  // not enabled
}

TEST_F(XpuTest, PlatformMayLeaveAccessControlOff) {
  AllowAccessControlOff();
  ASSERT_EQ(tzbsp_xpu_init(), 0);
  EXPECT_EQ(g_tzbsp_ac_mode_word, 2u);
  for (uint32_t i = 0; i < g_tzbsp_xpu_unit_count; ++i) {
    EXPECT_FALSE(tzbsp_xpu_unit_configured(g_tzbsp_xpu_units[i].id));
    EXPECT_EQ(XpuReg(g_tzbsp_xpu_units[i].id, kXpu2SecureControl), 0u);
  }
  // The page-ownership record is still set up.
  EXPECT_EQ(g_tzbsp_ac_marker, TZBSP_AC_MARKER);
}

TEST_F(XpuTest, NoRandomBytesEndTheStartUp) {
  AllowAccessControlOff();
  soc::Prng().SetStalled(true);
  EXPECT_EQ(tzbsp_xpu_init(), TZBSP_XPU_ERR_NO_RANDOM);
  soc::Prng().SetStalled(false);
  EXPECT_EQ(g_tzbsp_ac_mode_word, 0u);
}

TEST_F(XpuTest, FailingUnitEndsTheStartUp) {
  soc::StickXpuRegister(2, kXpu2SecureControl, 0);
  EXPECT_EQ(tzbsp_xpu_init(), -1);
  EXPECT_TRUE(tzbsp_xpu_unit_configured(60));
  EXPECT_FALSE(tzbsp_xpu_unit_configured(2));
  EXPECT_FALSE(tzbsp_xpu_unit_configured(39));
}

TEST_F(XpuTest, LookUps) {
  EXPECT_EQ(tzbsp_xpu_perm_word(0x5, 0x4), 0x31u);
  EXPECT_EQ(tzbsp_xpu_perm_word(0x10000, 0x10000), 0u);
  EXPECT_EQ(tzbsp_xpu_find_for_range(0x4000000, 0x5c00000), 55u);
  EXPECT_EQ(tzbsp_xpu_find_for_range(0x4c00000, 0x4c01000), 55u);
  EXPECT_EQ(tzbsp_xpu_find_for_range(0x3fff000, 0x4001000), TZBSP_XPU_NONE);
  EXPECT_EQ(tzbsp_xpu_find_for_range(0x5000000, 0x5c01000), TZBSP_XPU_NONE);
  EXPECT_EQ(tzbsp_xpu_id_by_base(0x432000), 3u);
  EXPECT_EQ(tzbsp_xpu_id_by_base(0x812000), 34u);
  EXPECT_EQ(tzbsp_xpu_id_by_base(0x433000), TZBSP_XPU_NONE);

  ASSERT_EQ(tzbsp_xpu_set_vm_access(60, 17, true, false), 0);
  EXPECT_EQ(XpuReg(60, kXpu2SecureReadVms), 1u << 17);
  EXPECT_EQ(XpuReg(60, kXpu2SecureWriteVms), 0u);
  ASSERT_EQ(tzbsp_xpu_set_vm_access(60, 17, false, true), 0);
  EXPECT_EQ(XpuReg(60, kXpu2SecureReadVms), 0u);
  EXPECT_EQ(XpuReg(60, kXpu2SecureWriteVms), 1u << 17);
  EXPECT_EQ(tzbsp_xpu_set_vm_access(60, 32, true, true), -16);

  g_tzbsp_platform_interim.smmu_check_fails = true;
  for (uint32_t type : {1u, 19u}) EXPECT_FALSE(tzbsp_smmu_client_check(1, 2, 3, type)) << type;
  for (uint32_t type : {0u, 2u, 18u}) EXPECT_TRUE(tzbsp_smmu_client_check(1, 2, 3, type)) << type;
}

}  // namespace
