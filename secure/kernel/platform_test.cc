#include "secure/kernel/platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/soc/clock_model.h"
#include "platform/soc/pimem_model.h"
#include "platform/soc/prng_model.h"
#include "platform/soc/spmi_arbiter_model.h"
#include "platform/soc/timer_models.h"
#include "secure/access/ac_lock.h"
#include "secure/access/ac_range.h"
#include "secure/access/lmh.h"
#include "secure/access/xpu.h"
#include "secure/crypto/secure_channel.h"
#include "secure/drivers/spmi_bus.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/smc.h"
#include "secure/kernel/watchdog.h"

extern "C" tzbsp_interim_remap g_tzbsp_interim_last_remap;

namespace {

constexpr uint64_t kNs = 0x80000000;
constexpr uint64_t kPolicy = 0x066a1000;  // the debug policy image in on-chip memory

void* TakenIsr(void* context) { return context; }

// A board whose arbiter interrupt registers but whose allocator refuses the
// SPMI bus its registration table: the bus start-up fails with 11.
void RefuseSpmiTable() {
  g_spmi_hooks.register_arb_isr = [](void (*)(void*), void*) { return 0; };
  g_spmi_hooks.alloc = [](uint32_t) -> void* { return nullptr; };
}

bool Logged(uint32_t event) {
  char text[16];
  std::snprintf(text, sizeof(text), "(%x)", event);
  return soc::LogText().find(text) != std::string::npos;
}

// RAM partition table (item 402) with entries {start, category, type, available}.
struct Partition {
  uint64_t start;
  uint32_t category, type;
  uint64_t available;
};
// Places bytes as shared-memory item type, as the boot chain would; answers
// the item's memory.
uint8_t* PlaceItem(uint32_t type, const std::vector<uint8_t>& bytes) {
  soc::RemoveSmemItem(type);
  return static_cast<uint8_t*>(
      soc::PlaceSmemItem(type, bytes.data(), static_cast<uint32_t>(bytes.size())));
}

std::vector<uint8_t> RamTable(const std::vector<Partition>& parts, uint32_t version = 2) {
  std::vector<uint8_t> t(0x18 + 72 * parts.size());
  uint32_t head[6] = {TZBSP_RAM_PART_MAGIC0,
                      TZBSP_RAM_PART_MAGIC1,
                      version,
                      0,
                      static_cast<uint32_t>(parts.size()),
                      0};
  std::memcpy(t.data(), head, sizeof(head));
  for (size_t i = 0; i < parts.size(); ++i) {
    uint8_t* e = t.data() + 0x18 + 72 * i;
    std::memcpy(e + 0x10, &parts[i].start, 8);
    std::memcpy(e + 0x24, &parts[i].category, 4);
    std::memcpy(e + 0x2c, &parts[i].type, 4);
    std::memcpy(e + 0x40, &parts[i].available, 8);
  }
  return t;
}
class PlatformTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_heap_deinit();
    tzbsp_lmh_reset();  // its controller block lived on the previous case's heap
    ns_ = static_cast<uint8_t*>(soc::MapArena(kNs, 0x10000));
    g_tzbsp_ddr_ranges[0][0] = {kNs, 0x40000000, 0, {}};
    soc::AttachModel(TZBSP_WDOG_BASE, 0x1000, &wdog_);
    AttachInterrupts();
    // The debug-disable fuses of a shipped device: the security state
    // reports debug as impossible (bit 2 clear).
    soc::PokeRegister(kDebugFuseHigh, 0xf7bfbde0);
    soc::PokeRegister(kDebugFuseLow, 0x6ba);
    // The serial-engine ownership of a board without secure serial engines,
    // read as start-up reads it.
    LoadDevcfgFixture("devcfg_fixture_blsp_board");
    ASSERT_EQ(tzbsp_blsp_init(), 0);
  }
  static void AllowDebugByFuses() {
    soc::PokeRegister(kDebugFuseHigh, 0);
    soc::PokeRegister(kDebugFuseLow, 0);
  }
  static constexpr uint64_t kDebugFuseHigh = 0x7418c;
  static constexpr uint64_t kDebugFuseLow = 0x74190;

  std::vector<int64_t> Dispatch(std::vector<uint64_t> regs) {
    uint64_t block[8] = {};
    for (size_t i = 0; i < regs.size() && i < 8; ++i) block[i] = regs[i];
    tzbsp_smc_dispatch(block);
    return std::vector<int64_t>(block, block + 4);
  }

  // A debug-policy record (id 512) beside the boot chain's own record.
  void AddPolicyRecord(const char* magic = "DBGP") {
    g_tzbsp_boot_info.count = 2;
    g_tzbsp_boot_info.records[1].image_id = TZBSP_BOOT_ID_DEBUG_POLICY;
    g_tzbsp_boot_info.records[1].entry = kPolicy;
    uint8_t* p = static_cast<uint8_t*>(phys_ptr(kPolicy, TZBSP_DEBUG_POLICY_SIZE));
    for (uint32_t i = 0; i < TZBSP_DEBUG_POLICY_SIZE; ++i) p[i] = static_cast<uint8_t>(i);
    std::memcpy(p, magic, 4);
  }

  // The platform start-up, which sets the page-ownership record up itself
  // and starts the secure channel (once per boot).
  int StartUp(uint8_t debug) {
    ReleaseAccessControl();
    // A chip the limits-management start-up knows (72) unless the test set one.
    if (soc::PeekRegister(tzbsp_layout::kChipVersionReg) == 0)
      soc::PokeRegister(tzbsp_layout::kChipVersionReg, 0x30000100);
    tzbsp_secure_channel_forget();
    return tzbsp_platform_init(debug);
  }

  std::string Trace() const { return g_tzbsp_platform_interim.trace; }
  uint8_t* ns_ = nullptr;
  soc::WatchdogModel wdog_;
};

TEST_F(PlatformTest, StartUpRunsItsStepsInOrder) {
  soc::PokeRegister(0x099e0020, 0x5);
  // The boot chain bound channel 7 to slave 2's peripheral 0x08.
  const uint64_t kChannelTable = soc::kSpmiArbiterBase + SPMI_CHANNEL_TABLE;
  soc::PokeRegister(kChannelTable + 4 * 7, 2u << 16 | 0x08u << 8);
  EXPECT_EQ(StartUp(0), 0);
  EXPECT_EQ(Trace(), "");
  // The SPMI bus started on that table; the PMIC configuration then laid
  // out the kernel's four channels from 0 and the peripheral moved to 3.
  uint16_t channel = 0;
  EXPECT_EQ(SpmiBus_LookupChannel(0, 2, 0x08, &channel), 0u);
  EXPECT_EQ(channel, 3u);
  EXPECT_EQ(soc::PeekRegister(kChannelTable + 4 * 7), 0u);
  EXPECT_EQ(soc::PeekRegister(kChannelTable), 0x100u);
  EXPECT_EQ(soc::PeekRegister(soc::kSpmiArbiterBase + SPMI_PVC_ENABLE), 1u);
  // The random-number generator was configured on the way.
  EXPECT_EQ(soc::Prng().device().config_a, 0xddddu);
  EXPECT_EQ(soc::Prng().device().config_b, 2u);
  // The watchdog runs on the OEM times with its bark interrupt taken.
  EXPECT_TRUE(wdog_.enabled());
  EXPECT_EQ(wdog_.bark_ticks(), tzbsp_wdog_ms_to_ticks(6000));
  EXPECT_EQ(wdog_.bite_ticks(), tzbsp_wdog_ms_to_ticks(22000));
  ASSERT_NE(RegisteredIsr(TZBSP_WDOG_BARK_IRQ), nullptr);
  EXPECT_EQ(RegisteredIsr(TZBSP_WDOG_BARK_IRQ)->handler, &tzbsp_wdog_bark_isr);
  EXPECT_TRUE(gic_.Enabled(TZBSP_WDOG_BARK_IRQ));
  EXPECT_EQ(soc::PeekRegister(0x004b2000), 1u);  // debug allowed: secure boot is off
  EXPECT_EQ(soc::PeekRegister(0x099e0020), 3u);
  // The lines are the bus-error start-up finding no device-maker records,
  // partition set 30 taking the page shared with VM 15 and the secure
  // channel's start-up report.
  // Before them, the security state's report of the fuse fields a shipped
  // device has not blown (secure boot, the debug row, the permission and
  // anti-rollback fields).
  EXPECT_EQ(soc::LogText(),
            "ABTimeout: Can't get DAL property handle.\r\n(600003a 76048 20 20 0)\r\n"
            "(600003c 760c8 ffffffff 0 0)\r\n(600003a 74198 f f 0)\r\n"
            "(600003a 74160 5000000 5000000 0)\r\n(600003a 74178 1000000 1000000 0)\r\n"
            "(1000002)\r\n(d000030 0 0 0)\r\n");
}

TEST_F(PlatformTest, FailingStepsLogAndSwitchTheDomainsOff) {
  // A VMIDMT instance or a protection unit that refuses its configuration
  // fails its start-up step with -1; the interim steps answer 7.
  struct {
    void (*inject)();
    int rc;
    uint32_t event;
    const char* trace;
  } cases[] = {
      {[] { soc::StickVmidmtRegister(24, kVmidmtBankControl, 0); }, -1, 0x0700007f, ""},
      // An SMMU bank interrupt held by a handler of the other class fails the
      // SMMU start-up.
      {[] {
         ASSERT_EQ(tzbsp_register_isr(392, "taken", TakenIsr, nullptr, TZBSP_INTF_CLASS, true), 0);
       },
       -1, 0x07000083, ""},
      {[] { soc::StickXpuRegister(119, kXpu2SecureControl, 0); }, -1, 0x0700007e, ""},
      // The SPMI bus refused its registration table.
      {[] { RefuseSpmiTable(); }, 11, 0x07000080, ""},
      // A device maker's arbiter configuration without channels.
      {[] { LoadDevcfgFixture("devcfg_fixture_pmic_broken"); }, 101, 0x07000080, ""},
      // A secure channel started already refuses a second start-up.
      {[] { ASSERT_EQ(tzbsp_secure_channel_init(), 0); }, -13, 0x07000086, ""},
  };
  for (const auto& c : cases) {
    SetUp();
    ReleaseAccessControl();
    c.inject();
    // Debug off: start-up with debug on sets the debug row, and the SMMU
    // start-up then needs a crash buffer (SmmuCrashBufferReservation).
    int rc = tzbsp_platform_init(0);
    EXPECT_EQ(rc, c.rc) << c.trace;
    EXPECT_EQ(Trace(), std::string(c.trace));
    EXPECT_TRUE(Logged(c.event)) << soc::LogText();
  }
  SetUp();
  LoadDevcfgFixture("devcfg_fixture_pmic_broken");
  EXPECT_EQ(StartUp(0), 101);
  EXPECT_TRUE(Logged(0x0700002b));
  EXPECT_FALSE(Logged(0x0700002a));
  SetUp();
  RefuseSpmiTable();
  EXPECT_EQ(StartUp(0), 11);
  EXPECT_TRUE(Logged(0x0700002a));
  EXPECT_FALSE(Logged(0x0700002b));
}

TEST_F(PlatformTest, DiagScratchCleared) {
  uint8_t* p = static_cast<uint8_t*>(phys_ptr(0x066bf738, 16));
  std::memset(p, 0x77, 16);
  soc::PokeRegister(tzbsp_layout::kChipVersionReg, 0x00040300);
  soc::PokeRegister(tzbsp_layout::kBootScratchReg, 0x10);
  ASSERT_EQ(StartUp(0), 0);
  EXPECT_EQ(p[0], 0x77);  // scratch bit set: kept
  soc::PokeRegister(tzbsp_layout::kBootScratchReg, 0);
  ASSERT_EQ(StartUp(0), 0);
  EXPECT_EQ(p[15], 0);
}

uint64_t Available(const uint8_t* t, size_t i) {
  uint64_t v;
  std::memcpy(&v, t + 0x18 + 72 * i + 0x40, 8);
  return v;
}

TEST_F(PlatformTest, SmmuCrashBufferReservation) {
  AllowDebugByFuses();  // security-state bit 2
  const uint8_t* t = PlaceItem(TZBSP_SMEM_RAM_PARTITIONS,
                               RamTable({{0x80000000, 14, 1, 0x200000},
                                         {0x80100000, 14, 1, 0x100000},    // ends at the same place
                                         {0x90000000, 13, 1, 0x800000},    // wrong category
                                         {0xa0000000, 14, 2, 0x800000},    // wrong type
                                         {0x70000000, 14, 1, 0xfffff}}));  // too small
  EXPECT_EQ(tzbsp_smmu_dump_region_init(), 0);
  EXPECT_EQ(g_tzbsp_smmu_dump_enabled, 1);
  EXPECT_EQ(g_tzbsp_smmu_dump_base, 0x80100000u);
  EXPECT_EQ(g_tzbsp_smmu_dump_candidates, 2u);
  EXPECT_EQ(Available(t, 0), 0x100000u);  // the first of the tie lost 1 MiB
  EXPECT_EQ(Available(t, 1), 0x100000u);
  EXPECT_EQ(tzbsp_smmu_dump_region_init(), 0);  // computed once
  EXPECT_EQ(Available(t, 0), 0x100000u);

  struct {
    std::vector<uint8_t> table;
    const char* what;
  } failing[] = {{RamTable({{0x80000000, 14, 1, 0x100000}}, 1), "version 1"},
                 {RamTable({}), "no partitions"},
                 {RamTable({{0x80000000, 14, 1, 0xff000}}), "none qualifies"}};
  for (auto& f : failing) {
    SetUp();
    AllowDebugByFuses();
    PlaceItem(TZBSP_SMEM_RAM_PARTITIONS, f.table);
    EXPECT_EQ(tzbsp_smmu_dump_region_init(), -1) << f.what;
    EXPECT_TRUE(Logged(0x07000035)) << f.what;
    EXPECT_EQ(g_tzbsp_smmu_dump_base, 0u);
  }
  SetUp();  // bit 2 clear: no crash buffer, SMMU start-up only
  EXPECT_EQ(tzbsp_smmu_dump_region_init(), 0);
  EXPECT_EQ(g_tzbsp_smmu_dump_enabled, 0);
  EXPECT_EQ(Trace(), "");
}

TEST_F(PlatformTest, FinalStep) {
  uint8_t* versions = PlaceItem(TZBSP_SMEM_IMAGE_VERSIONS, std::vector<uint8_t>(4096, 0xcc));
  // No transfer of the root of trust is configured and the provisioning
  // area is empty: nothing to log, no reset.
  tzbsp_platform_final_init();
  EXPECT_EQ(g_tzbsp_boot_complete, 1);
  EXPECT_EQ(Trace(), "fuse_state ");
  EXPECT_FALSE(Logged(0x0800002e));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&versions[128]), 4), "01:s");
  SetUp();
  soc::PokeRegister(tzbsp_layout::kChipVersionReg, 0x00040300);
  soc::PokeRegister(tzbsp_layout::kBootScratchReg, 0x10);
  tzbsp_platform_final_init();
  EXPECT_EQ(Trace(), "fuse_state ");
  EXPECT_TRUE(Logged(0x070000a0));  // no version table
}

TEST_F(PlatformTest, ImageVersionRecords) {
  uint8_t* versions = PlaceItem(TZBSP_SMEM_IMAGE_VERSIONS, std::vector<uint8_t>(4096, 0xcc));
  ASSERT_EQ(tzbsp_image_version_report(7), 0);
  const uint8_t* r = &versions[7 * 128];
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r), 3), "07:");
  EXPECT_STREQ(reinterpret_cast<const char*>(r + 3), "secure_kernel");
  EXPECT_EQ(r[94], ':');
  EXPECT_EQ(r[95], ' ');
  EXPECT_EQ(r[96], 0);
  EXPECT_EQ(versions[6 * 128 + 127], 0xcc);
  EXPECT_EQ(versions[8 * 128], 0xcc);
  ASSERT_EQ(tzbsp_image_version_report(31), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&versions[31 * 128]), 3), "31:");
  EXPECT_EQ(tzbsp_image_version_report(32), -1);
  PlaceItem(TZBSP_SMEM_IMAGE_VERSIONS, std::vector<uint8_t>(4088));
  EXPECT_EQ(tzbsp_image_version_report(1), -1);
}

TEST_F(PlatformTest, PlatformSmcAnswers) {
  struct {
    const char* what;
    std::vector<uint64_t> regs;
    std::vector<int64_t> answer;  // x0..x3
  } cases[] = {
      {"fuse row refused after boot", {0x02000806, 0x884, 0x00070190, kNs, 8, 0}, {-2, -2, 0, 0}},
      {"fuse row: null buffer", {0x02000806, 0x884, 0x00070190, 0, 8, 0}, {-2, -16, 0, 0}},
      {"fuse row: secure buffer",
       {0x02000806, 0x884, 0x00070190, tzbsp_layout::kSecureDdrBase - 4, 8, 0},
       {-2, -18, 0, 0}},
      {"debug policy without a record", {0x02001401, 0x22, kNs, 0x3c0}, {-2, -2, 0, 0}},
      {"refused 0x02000402", {0x02000402, 0x2, 1, 2}, {-2, -4, 0, 0}},
      {"refused 0x02000c05 (own result words)", {0x02000c05, 0x2, 1, 2}, {-2, 0, 0, 0}},
      {"refused 0x0200020b", {0x0200020b, 0x4, 1, 2, 3, 4}, {-2, -4, 0, 0}},
      {"refused 0x02000e02", {0x02000e02, 0x0}, {-2, -4, 0, 0}},
      {"protect query", {0x02000c03, 0x1, 9}, {0, 0, 0, 0}},
      {"restore with 27", {0x02000c02, 0x2, 27, 0}, {-2, -4, 0, 0}},
      {"restore with 28", {0x02000c02, 0x2, 28, 0}, {0, 0, 0, 0}},
      {"serial-engine stub", {0x02000403, 0x2, ~0ull, 0x1234}, {0, 0, 0, 0}},
      {"boot state", {0x0200030d, 0x0}, {0, 0, 0, 0}},
      {"security flags", {0x02000310, 0x0}, {0, 1, 0, 0}},
      {"cache maintenance", {0x0200030c, 0x204, 0, 0, kNs, 0x100}, {0, 0, 0, 0}},
      {"cache maintenance of address 0", {0x0200030c, 0x204, 0, 0, 0, 0x100}, {-8, 0, 0, 0}},
  };
  tzbsp_platform_final_init();  // boot is complete before any SMC
  for (const auto& c : cases) EXPECT_EQ(Dispatch(c.regs), c.answer) << c.what;
  uint64_t r[3];
  EXPECT_EQ(tzbsp_cache_maint_ns_smc(0, 0, 0, 0x100, r), -18);
  EXPECT_EQ(tzbsp_cache_maint_ns_smc(0, 0, tzbsp_layout::kSecureDdrBase, 0x100, r), -18);
  EXPECT_TRUE(Logged(0x07000039));
  EXPECT_TRUE(Logged(0x0700003b));
  EXPECT_EQ(tzbsp_fuse_program_row_smc(0x70190, kNs, 8, 0, nullptr), -18);
  EXPECT_EQ(tzbsp_platform_query_e03(0, nullptr), -18);
  EXPECT_TRUE(Logged(0x07000055));
}

TEST_F(PlatformTest, DebugPolicyRead) {
  AddPolicyRecord();
  EXPECT_EQ(Dispatch({0x02001401, 0x22, kNs, 959}), (std::vector<int64_t>{-2, -16, 0, 0}));
  EXPECT_EQ(ns_[1], 0);
  EXPECT_EQ(Dispatch({0x02001401, 0x22, kNs, 0x3c0}), (std::vector<int64_t>{0, 0, 0, 0}));
  EXPECT_EQ(std::memcmp(ns_, phys_ptr(kPolicy, 0x3c0), 0x3c0), 0);
  EXPECT_EQ(tzbsp_debug_policy_read_smc(tzbsp_layout::kSecureDdrBase, 0x3c0, nullptr), -18);
  AddPolicyRecord("DBGX");
  EXPECT_EQ(tzbsp_debug_policy_read_smc(kNs, 0x3c0, nullptr), -2);
}

TEST_F(PlatformTest, SecurityFlagsFollowTheRecords) {
  tzbsp_test_enforce_secboot();
  uint64_t r[3] = {9, 9, 9};
  struct {
    uint32_t debug_state;
    uint8_t flags;
    bool policy1;
    uint64_t word0, boot_state;
  } cases[] = {{0, 0, false, 0, 0},
               {3, 0, false, 1, 0},
               {0, 1, false, 1, 1},
               {3, 1, false, 1, 0},
               {0, 0, true, 1, 0}};
  for (const auto& c : cases) {
    g_tzbsp_boot_info.records[0].debug_state = c.debug_state;
    g_tzbsp_boot_info.records[0].flags = c.flags;
    if (c.policy1) tzbsp_test_debug_policy_flag(1);
    ASSERT_EQ(tzbsp_get_security_flags_smc(r), 0);
    EXPECT_EQ(r[0], c.word0) << c.debug_state << " " << int{c.flags};
    EXPECT_EQ(r[1], 0u);
    ASSERT_EQ(tzbsp_get_boot_state_smc(r), 0);
    EXPECT_EQ(r[0], c.boot_state);
  }
  soc::PokeRegister(tzbsp_layout::kChipVersionReg, 0x00040300);
  soc::PokeRegister(tzbsp_layout::kBootScratchReg, 0x10);
  ASSERT_EQ(tzbsp_get_security_flags_smc(r), 0);
  EXPECT_EQ(r[1], 1u);
  tzbsp_test_debug_policy_flag(3);  // debug output for the events below
  EXPECT_EQ(tzbsp_get_security_flags_smc(nullptr), -18);
  EXPECT_TRUE(Logged(0x0700003d));
  EXPECT_EQ(tzbsp_cache_maint_ns_smc(0, 0, kNs, 0x10, r), -4);  // secure boot on
  EXPECT_TRUE(Logged(0x0700003a));
}

TEST_F(PlatformTest, SessionToken) {
  // The token is the generator's next word, its bytes stored most significant first.
  soc::Prng().Seed(1234);
  const uint32_t token = __builtin_bswap32(soc::Prng().PeekWord());
  char token_text[16];
  std::snprintf(token_text, sizeof(token_text), "%x", token);
  uint64_t r[3] = {};
  EXPECT_EQ(tzbsp_sid_protect_notify(10, kNs, 16, 13, r), 0);
  EXPECT_EQ(tzbsp_sid_session_id(), token);
  EXPECT_EQ(tzbsp_sid_protect_notify(10, kNs, 16, 13, r), TZBSP_SMC_ERR_NO_BLOCK);
  EXPECT_EQ(tzbsp_sid_session_id(), token);
  EXPECT_EQ(soc::LogText().find(token_text), std::string::npos) << soc::LogText();
  EXPECT_EQ(tzbsp_sid_protect_notify(9, kNs, 16, 3, r), TZBSP_SMC_ERR_NO_BLOCK);
  EXPECT_EQ(tzbsp_sid_protect_notify(10, kNs, 16, 4, r), TZBSP_SMC_ERR_NO_BLOCK);
  EXPECT_EQ(tzbsp_sid_protect_notify(10, kNs, 16, 3, r), 0);
  EXPECT_EQ(tzbsp_sid_session_id(), 0u);
  EXPECT_EQ(tzbsp_sid_protect_notify(10, kNs, 16, 3, r), TZBSP_SMC_ERR_NO_BLOCK);
  // Kind and command are 32-bit words: the upper halves of 64-bit arguments do not count.
  EXPECT_EQ(tzbsp_sid_protect_notify(0x10000000aull, kNs, 16, 0xffffffff0000000dull, r), 0);
  EXPECT_NE(tzbsp_sid_session_id(), 0u);
  EXPECT_EQ(tzbsp_sid_protect_notify(0x20000000aull, kNs, 16, 0x100000003ull, r), 0);
  EXPECT_EQ(tzbsp_sid_session_id(), 0u);
  soc::Prng().SetStalled(true);
  EXPECT_EQ(tzbsp_sid_protect_notify(10, kNs, 16, 13, r), TZBSP_SMC_ERR_NO_BLOCK);
  EXPECT_EQ(tzbsp_sid_session_id(), 0u);
  // Through the dispatcher (the buffer of this id belongs to VM 4).
  g_tzbsp_ac_table.owners[(kNs - g_tzbsp_ac_table.ddr_base) / 0x1000] = 0x24;
  soc::Prng().SetStalled(false);
  EXPECT_EQ(Dispatch({0x02000c18, 0x84, 10, kNs, 16, 13})[0], 0);
}

TEST_F(PlatformTest, MemoryClearNeverUsesTheLockSlotsUp) {
  for (int i = 0; i < 8; ++i) {
    std::memset(ns_ + 0x800, 0x5a, 0x1000);
    EXPECT_EQ(Dispatch({0x02000c04, 0x23, kNs + 0x800, 0x1000, 0}),
              (std::vector<int64_t>{0, 0, 0, 0}))
        << i;
    EXPECT_EQ(ns_[0x800], 0);
    EXPECT_EQ(ns_[0x17ff], 0);
  }
  // Only the page-ownership record's own lock (slot 0) is held.
  for (uint32_t i = 1; i < TZBSP_AC_LOCK_SLOTS; ++i) EXPECT_EQ(g_tzbsp_ac_lock_slots[i].state, 0);
  EXPECT_TRUE(tzbsp_is_ns_range(kNs, 0x2000));  // back with the normal world
  // Buffer locks of other clients still find slots.
  EXPECT_EQ(tzbsp_ac_lock_range(kNs, kNs + 0x1000, 2), 0);
  EXPECT_EQ(tzbsp_mem_clear_range_smc(tzbsp_layout::kSecureDdrBase, 0x100, 0, nullptr), -18);
  EXPECT_TRUE(Logged(0x07000037));
  EXPECT_EQ(tzbsp_mem_clear_range_smc(kNs, 0x100, 0, nullptr), -18);  // now locked
}

TEST_F(PlatformTest, RestoreAfterPowerCollapse) {
  EXPECT_EQ(tzbsp_mem_restore_smc(28, 0, nullptr), 0);
  EXPECT_TRUE(tzbsp_xpu_unit_configured(120));
  SetUp();
  soc::StickXpuRegister(115, kXpu2SecureControl, 0);
  EXPECT_EQ(tzbsp_mem_restore_smc(28, 0, nullptr), -1);
  EXPECT_EQ(Trace(), "");
  SetUp();
  // A branch of power domain 4 that never reports on.
  soc::PokeRegister(g_tzbsp_power_domains[4].branches[3].ctl, 0x80000000u);
  soc::Clocks().Stick(g_tzbsp_power_domains[4].branches[3].ctl);
  EXPECT_EQ(tzbsp_mem_restore_smc(28, 0, nullptr), -1);
  EXPECT_TRUE(Logged(0x07000057));
}

TEST_F(PlatformTest, PimemWindow) {
  soc::PimemModel* pimem = soc::PimemModel::Attach();
  soc::Reg(SYSREG_CTR_EL0) = 0x4u << 16;  // 64-byte lines
  pimem->base_word = 0x00100000;
  uint8_t* window = static_cast<uint8_t*>(soc::MapArena(0x0b000000, 0x01000000));
  struct {
    uint8_t type;
    uint32_t size;
    int rc;
    uint32_t size_after;
  } cases[] = {
      {2, 1, -16, 0},        {4, 0, -16, 0},       {3, 0x100000, -16, 0}, {1, 0xe00001, -15, 0},
      {1, 0x100020, -16, 0}, {1, 0x100040, -1, 0}, {2, 0, 0, 0},          {3, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tzbsp_pimem_config(c.type, c.size), c.rc) << int{c.type} << " " << c.size;
    EXPECT_EQ(pimem->size_word[1], c.size_after);
  }
  EXPECT_TRUE(Logged(0x07000133));
  std::memset(window + 0x100000, 0x99, 0xe00000);
  ASSERT_EQ(tzbsp_pimem_config(1, 0xe00000), 0);
  EXPECT_EQ(pimem->control, 7u);
  EXPECT_EQ(pimem->size_word[1], 0xe00000u);
  EXPECT_EQ(window[0x100000], 0);
  EXPECT_EQ(window[0xefffff], 0);
  EXPECT_EQ(g_tzbsp_interim_last_remap.va, 0x86300000u);
  EXPECT_EQ(g_tzbsp_interim_last_remap.attr, 0x800u);
  // The same size maps the window again without zeroing it.
  window[0x100000] = 0x42;
  EXPECT_EQ(tzbsp_pimem_config(1, 0xe00000), 0);
  EXPECT_EQ(window[0x100000], 0x42);
  // Shrinking keeps the end of the range; growing is refused.
  EXPECT_EQ(tzbsp_pimem_config(1, 0x200000), 0);
  EXPECT_EQ(pimem->size_word[1], 0x200000u);
  EXPECT_TRUE(Logged(0x0700013e));
  EXPECT_EQ(tzbsp_pimem_config(1, 0x300000), -15);
  EXPECT_TRUE(Logged(0x0700013d));
  EXPECT_EQ(tzbsp_pimem_config(1, 0), 0);
}

TEST_F(PlatformTest, PimemSyndromeRecord) {
  soc::PimemModel* pimem = soc::PimemModel::Attach();
  pimem->syndrome[0] = 0xffffffff;
  pimem->syndrome[1] = 0x12345678;
  pimem->syndrome[2] = 0x9abcdef0;
  pimem->syndrome[3] = 0xffffffff;
  EXPECT_EQ(tzbsp_pimem_nonfatal_isr(reinterpret_cast<void*>(1)), nullptr);
  EXPECT_EQ(phys_read32(TZBSP_PIMEM_SYNDROME_RECORD), 0x7fu);
  EXPECT_EQ(phys_read32(TZBSP_PIMEM_SYNDROME_RECORD + 4), 0x12345678u);
  EXPECT_EQ(phys_read32(TZBSP_PIMEM_SYNDROME_RECORD + 8), 0x9abcdef0u);
  EXPECT_EQ(phys_read32(TZBSP_PIMEM_SYNDROME_RECORD + 12), 0x3fffffffu);
  EXPECT_EQ(tzbsp_wdog_bark_isr(nullptr), nullptr);
  EXPECT_EQ(wdog_.pets(), 1u);
}

TEST_F(PlatformTest, DdrRangeClasses) {
  g_tzbsp_ddr_ranges[0][0] = {0x80000000, 0x20000000, 0, {}};
  g_tzbsp_ddr_ranges[0][1] = {0xa0000000, 0x20000000, 1, {}};
  g_tzbsp_ddr_ranges[1][0] = {0xc0000000, 0x40000000, 0, {}};
  g_tzbsp_ddr_ranges[1][2] = {0x100000000, 0x40000000, 0, {}};  // only entries 0 and 1 count
  struct {
    uint64_t start, end;
    int cls;
  } cases[] = {{0x90000000, 0x80000000, 0},  {0x80000000, 0xa0000000, 1},
               {0xa0001000, 0xa0002000, 3},  {0xc0000000, 0xc0001000, 2},
               {0x9ffff000, 0xa0001000, 0},  {0x100000000, 0x100001000, 0},
               {0x1fffff000, 0x200000000, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(tzbsp_ddr_range_class(c.start, c.end), c.cls) << std::hex << c.start;
  }
}

TEST_F(PlatformTest, Hooks) {
  EXPECT_EQ(tzbsp_platform_hold_query(5), 1);
  EXPECT_EQ(tzbsp_platform_hold_query(4), 0);
  EXPECT_EQ(tzbsp_platform_hold_set(5), 1);
  EXPECT_EQ(soc::PeekRegister(0x0035f000), 1u);
  EXPECT_EQ(tzbsp_platform_hold_clear(4), 0);
  EXPECT_EQ(soc::PeekRegister(0x0035f000), 1u);
  EXPECT_EQ(tzbsp_platform_hold_clear(5), 1);
  EXPECT_EQ(soc::PeekRegister(0x0035f000), 0u);

  soc::PokeRegister(0x099e0020, 0x3);
  EXPECT_EQ(tzbsp_platform_collapse_abort(1), 0);
  EXPECT_EQ(tzbsp_platform_collapse_abort(2), 0);
  EXPECT_EQ(soc::PeekRegister(0x099e0020), 1u);
  soc::PokeRegister(0x099a2038, 2);
  EXPECT_EQ(tzbsp_platform_collapse_abort(2), 1);
  soc::PokeRegister(0x099a2030, 2);
  EXPECT_EQ(tzbsp_platform_collapse_abort(2), 0);
  tzbsp_gic_set_targets(TZBSP_WDOG_BARK_IRQ, 0);
  EXPECT_EQ(tzbsp_platform_warm_init(), 0);
  EXPECT_EQ(soc::PeekRegister(0x099e0020), 3u);
  EXPECT_EQ(gic_.Targets(TZBSP_WDOG_BARK_IRQ), 1u) << "the bark follows the waking CPU";
  EXPECT_EQ(tzbsp_platform_pre_wait(2, 0), 1);
  EXPECT_FALSE(tzbsp_spin_lock_held(&g_tzbsp_mon.global_lock));

  uint64_t base = 1, size = 1;
  EXPECT_EQ(tzbsp_get_subsys_region(0, &base, &size), -1);
  EXPECT_EQ(base, 0u);
  // The device key (first key set, its words in memory order) goes to the
  // hand-off slot, but not while the normal world holds that page.
  for (uint32_t i = 0; i < 4; ++i)
    soc::PokeRegister(0x00076114 + 4 * i, 0x03020100u + 0x04040404u * i);
  uint8_t* slot = static_cast<uint8_t*>(phys_ptr(0x862c0100, 16));
  memset(slot, 0xee, 16);
  uint8_t& owner = g_tzbsp_ac_table.owners[(0x862c0100 - g_tzbsp_ac_table.ddr_base) / 0x1000];
  const uint8_t secure_owner = owner;
  owner = 0x23;  // VM 3
  tzbsp_pil_export_uie_value();
  EXPECT_EQ(slot[0], 0xee) << "the device key was handed to normal-world memory";
  owner = secure_owner;
  tzbsp_pil_export_uie_value();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(slot[i], i) << i;
  phys_write64(tzbsp_layout::kRegionTable + 13 * 16, 0x8b000000);
  phys_write64(tzbsp_layout::kRegionTable + 13 * 16 + 8, 0x100000);
  EXPECT_EQ(tzbsp_get_subsys_region(13, &base, &size), 0);
  EXPECT_EQ(base, 0x8b000000u);
  EXPECT_EQ(size, 0x100000u);
  EXPECT_EQ(tzbsp_get_subsys_region(14, &base, &size), -1);
}

// Before a wait for interrupt: type 1 cleans this CPU's levels 1 to LoUIS + 1
// by set and way, type 2 the whole data cache to the point of coherency under
// the monitor's global lock; neither invalidates. Separate level-1 caches,
// unified levels 2 and 3, LoUIS 1, LoC 3, one set and one way per level.
TEST_F(PlatformTest, PreWaitCleansTheLevelsOfItsType) {
  soc::Reg(SYSREG_CLIDR_EL1) = (3u << 24) | (1u << 21) | (4u << 6) | (4u << 3) | 3u;
  soc::Reg(SYSREG_CCSIDR_EL1) = 0;
  struct {
    uint32_t type;
    std::vector<uint64_t> cleaned;  // set-and-way operands: level << 1
  } cases[] = {{1, {0, 2}}, {2, {0, 2, 4}}, {3, {}}};
  for (const auto& c : cases) {
    std::vector<soc::SysOp>& ops = soc::OpLog(soc::CurrentCpu());
    ops.clear();
    EXPECT_EQ(tzbsp_platform_pre_wait(c.type, 0), 1);
    std::vector<uint64_t> cleaned;
    for (const soc::SysOp& o : ops) {
      EXPECT_NE(o.op, SYSOP_DC_CISW) << "type " << c.type;
      if (o.op == SYSOP_DC_CSW) cleaned.push_back(o.arg);
    }
    EXPECT_EQ(cleaned, c.cleaned) << "type " << c.type;
    EXPECT_FALSE(tzbsp_spin_lock_held(&g_tzbsp_mon.global_lock));
  }
}

TEST_F(PlatformTest, PowerLocksReleasedOnlyWhenHeld) {
  tzbsp_spin_lock(&g_tzbsp_mon.global_lock);
  tzbsp_spin_lock(&g_tzbsp_mon.cluster_lock[0]);
  tzbsp_release_power_locks();
  EXPECT_FALSE(tzbsp_spin_lock_held(&g_tzbsp_mon.global_lock));
  EXPECT_FALSE(tzbsp_spin_lock_held(&g_tzbsp_mon.cluster_lock[0]));
  soc::RunOnCpu(1, [] { tzbsp_spin_lock(&g_tzbsp_mon.global_lock); });
  tzbsp_release_power_locks();
  EXPECT_NE(g_tzbsp_mon.global_lock.owner, 0u);  // CPU 1's hold stays
}

TEST_F(PlatformTest, SsdBufferRelocation) {
  std::memcpy(ns_, "keys", 4);
  tzbsp_named_buffer rec = {kNs, 4, 64, "old", 0};
  soc::MapArena(TZBSP_SSD_AREA, TZBSP_SSD_AREA_SIZE);
  EXPECT_EQ(tzbsp_ssd_buffer_relocate(&rec), 0);
  EXPECT_EQ(rec.buffer, TZBSP_SSD_AREA);
  EXPECT_EQ(rec.capacity, 4u);
  EXPECT_STREQ(rec.name, "SSD");
  EXPECT_EQ(rec.in_use, 1);
  EXPECT_EQ(std::memcmp(phys_ptr(TZBSP_SSD_AREA, 4), "keys", 4), 0);
  rec.length = 8193;
  EXPECT_EQ(tzbsp_ssd_buffer_relocate(&rec), -1);
  EXPECT_TRUE(Logged(0x4a6));
}

}  // namespace
