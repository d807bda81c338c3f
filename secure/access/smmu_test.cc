// The system MMUs over the chip model: register addressing, stream
// ownership across the secure/non-secure split, fault reports with their
// stop decisions and the once-per-boot enhanced dump.
#include "secure/access/smmu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/soc/smmu_model.h"
#include "secure/access/xpu_report.h"
#include "secure/kernel/clk.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_test_fixture.h"

namespace {

using ::testing::ExitedWithCode;

constexpr uint32_t kAnoc1 = 1;
constexpr uint64_t kAnoc1Base = 0x01660000;
constexpr uint32_t kAnoc1Client = 24;

class SmmuTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    AttachInterrupts();
    tzbsp_smmu_fault_reset();
    g_tzbsp_xpu_violation_mode = 0;
    g_tzbsp_smmu_dump_enabled = 0;
    ASSERT_EQ(tzbsp_smmu_clk_init(), 0);
  }
  static soc::SmmuModel& Model() { return soc::Smmus(); }
  // Where the log ends now; later checks look only past it.
  void Mark() { mark_ = soc::LogText().size(); }
  std::string Logged() const { return soc::LogText().substr(mark_); }
  bool Has(const std::string& line) const { return Logged().find(line) != std::string::npos; }
  void ExpectLines(const std::vector<std::string>& lines, const std::string& what) const {
    const std::string log = Logged();
    size_t at = 0;
    for (const std::string& line : lines) {
      size_t found = log.find(line, at);
      ASSERT_NE(found, std::string::npos) << what << ": " << line << "\n" << log;
      at = found + line.size();
    }
  }
  size_t mark_ = 0;
  static uint32_t Groups(uint32_t instance) {
    return (Model().At(instance, SMMU_SCR1) >> 8) & 0xff;
  }
};

TEST_F(SmmuTest, RegisterAddressingAndTables) {
  // Context bank 0 from IDR1: 64 KiB pages with NUMPAGENDXB 1, and 4 KiB
  // pages with NUMPAGENDXB 3.
  struct {
    uint32_t idr1;
    uint64_t bank0;
  } banks[] = {{0x80000000u | 1u << 28, 0x40000}, {3u << 28, 0x10000}};
  for (const auto& b : banks) {
    Model().Set(kAnoc1, SMMU_IDR1, b.idr1);
    EXPECT_EQ(tzbsp_smmu_cb_addr(kAnoc1Base, 0), kAnoc1Base + b.bank0) << b.idr1;
    EXPECT_EQ(tzbsp_smmu_cb_addr(kAnoc1Base, 2), kAnoc1Base + b.bank0 + 0x2000) << b.idr1;
  }
  Model().Set(kAnoc1, SMMU_IDR1, soc::SmmuModel::kIdr1);

  // Stream 37's security-state bit: bit 5 of the word at 0x4004.
  tzbsp_smmu_set_sid_nonsecure(kAnoc1Base, 37, true);
  EXPECT_EQ(Model().At(kAnoc1, 0x4004), 1u << 5);
  tzbsp_smmu_set_sid_nonsecure(kAnoc1Base, 37, false);
  EXPECT_EQ(Model().At(kAnoc1, 0x4004), 0u);

  struct {
    uint32_t client, instance;
  } clients[] = {{0, 9}, {3, 12}, {6, 3}, {18, 11}, {23, 0}, {25, 2}, {27, 6}, {28, 12}};
  for (const auto& c : clients) EXPECT_EQ(tzbsp_smmu_client_instance(c.client), c.instance);
  EXPECT_STREQ(tzbsp_smmu_get_instance(11)->name, "GPU");
  EXPECT_EQ(tzbsp_smmu_get_instance(12), nullptr);

  // Halt waits for the acknowledge; resume drops the request.
  tzbsp_smmu_halt(kAnoc1Base);
  EXPECT_EQ(Model().At(kAnoc1, SMMU_HALT) & 0xc, 0xcu);
  tzbsp_smmu_resume(kAnoc1Base);
  EXPECT_EQ(Model().At(kAnoc1, SMMU_HALT) & 0xc, 0u);

  // The short secure-stream list of the later chip versions.
  soc::PokeRegister(TZBSP_SMMU_CHIP_VERSION, 0x30000302);
  EXPECT_EQ(tzbsp_smmu_secure_sid_count(), 44u);
  soc::PokeRegister(TZBSP_SMMU_CHIP_VERSION, 0x30000100);
  EXPECT_EQ(tzbsp_smmu_secure_sid_count(), 78u);
}

TEST_F(SmmuTest, StreamClaimAndReleaseAcrossTheSplit) {
  Model().Set(kAnoc1, SMMU_SCR1, 10u << 8);
  for (uint32_t sid = 0x30; sid < 0x32; ++sid) tzbsp_smmu_set_sid_nonsecure(kAnoc1Base, sid, true);
  const uint32_t claim[] = {0x30, 0x31};
  ASSERT_EQ(tzbsp_smmu_config_sids(kAnoc1Client, claim, 2, 1), 0);
  // The highest non-secure groups go to the secure side, translating
  // through the last bank.
  EXPECT_EQ(Groups(kAnoc1), 8u);
  EXPECT_EQ(Model().At(kAnoc1, SMMU_SMR + 4 * 9), 0x80000030u);
  EXPECT_EQ(Model().At(kAnoc1, SMMU_SMR + 4 * 8), 0x80000031u);
  EXPECT_EQ(Model().At(kAnoc1, SMMU_S2CR + 4 * 9) & 0xff, 15u);
  EXPECT_EQ(Model().At(kAnoc1, 0x4004) & (3u << 16), 0u);

  // 0x30 sits above the first secure group: group 8 moves into its place.
  const uint32_t first[] = {0x30};
  ASSERT_EQ(tzbsp_smmu_config_sids(kAnoc1Client, first, 1, 0), 0);
  EXPECT_EQ(Groups(kAnoc1), 9u);
  EXPECT_EQ(Model().At(kAnoc1, SMMU_SMR + 4 * 9), 0x80000031u);
  EXPECT_EQ(Model().At(kAnoc1, SMMU_SMR + 4 * 8), 0u);
  EXPECT_EQ(Model().At(kAnoc1, 0x4004) & (1u << 16), 1u << 16);
  EXPECT_EQ(Model().HaltRequests(kAnoc1), 1u);
  EXPECT_EQ(Model().At(kAnoc1, SMMU_HALT) & 0x4, 0u) << "resumed";
  // 0x31 now sits in the first secure group: cleared without a copy.
  const uint32_t second[] = {0x31};
  ASSERT_EQ(tzbsp_smmu_config_sids(kAnoc1Client, second, 1, 0), 0);
  EXPECT_EQ(Groups(kAnoc1), 10u);
  EXPECT_EQ(Model().At(kAnoc1, SMMU_SMR + 4 * 9), 0u);
  EXPECT_EQ(tzbsp_smmu_config_sids(kAnoc1Client, second, 1, 0), 1) << "nothing left to release";

  // A claim that does not fit below the non-secure count is skipped.
  Model().Set(kAnoc1, SMMU_SCR1, 2u << 8);
  const uint32_t three[] = {1, 2, 3};
  EXPECT_EQ(tzbsp_smmu_config_sids(kAnoc1Client, three, 3, 1), 0);
  EXPECT_EQ(Groups(kAnoc1), 2u);
  EXPECT_EQ(Model().At(kAnoc1, SMMU_SMR + 4 * 1), 0u);

  EXPECT_EQ(tzbsp_smmu_config_sids(kAnoc1Client, nullptr, 1, 1), 16);
  EXPECT_EQ(tzbsp_smmu_config_sids(kAnoc1Client, three, 0, 1), 16);
  EXPECT_EQ(tzbsp_smmu_config_sids(3, three, 1, 1), 16);
  EXPECT_EQ(tzbsp_smmu_config_sids(28, three, 1, 1), 16);
}

// A stream id assigned to domain 1 is claimed for the secure side on the
// client's SMMU; assigned to domain 0x13 it is given back.
TEST_F(SmmuTest, StreamIdAssignmentMovesTheStreamAcrossTheSplit) {
  Model().Set(kAnoc1, SMMU_SCR1, 10u << 8);
  tzbsp_smmu_set_sid_nonsecure(kAnoc1Base, 0x30, true);
  const uint32_t sid[] = {0x30};
  EXPECT_EQ(tzbsp_smmu_sid_assign(kAnoc1Client, sid, 1, 0x13), 1) << "not on the secure side";
  ASSERT_EQ(tzbsp_smmu_sid_assign(kAnoc1Client, sid, 1, 1), 0);
  EXPECT_EQ(Groups(kAnoc1), 9u);
  EXPECT_EQ(Model().At(kAnoc1, SMMU_SMR + 4 * 9), 0x80000030u);
  ASSERT_EQ(tzbsp_smmu_sid_assign(kAnoc1Client, sid, 1, 0x13), 0);
  EXPECT_EQ(Groups(kAnoc1), 10u);
  EXPECT_EQ(Model().At(kAnoc1, SMMU_SMR + 4 * 9), 0u);

  EXPECT_EQ(tzbsp_smmu_sid_assign(kAnoc1Client, sid, 1, 2), 1);
  EXPECT_EQ(Groups(kAnoc1), 10u);
  EXPECT_EQ(tzbsp_smmu_sid_assign(kAnoc1Client, nullptr, 1, 1), 1);
  EXPECT_EQ(tzbsp_smmu_sid_assign(3, sid, 1, 1), 1);  // a client without an SMMU
}

TEST_F(SmmuTest, StartUpProgramsTheSecureBanks) {
  ASSERT_EQ(tzbsp_smmu_init(), 0);
  for (uint64_t enable : TZBSP_SMMU_SUMMARY_ENABLE) EXPECT_EQ(soc::PeekRegister(enable), ~0u);
  EXPECT_EQ(soc::PeekRegister(0x00b60000), 0x00b48000u);
  EXPECT_EQ(Groups(1), 50u);
  EXPECT_EQ(Groups(2), 17u);
  // ANOC1's secure bank 7: its two streams from group 0, translating.
  EXPECT_EQ(Model().At(1, SMMU_SMR), 0x20u);
  EXPECT_EQ(Model().At(1, SMMU_S2CR) & 0x300000ff, 0x30000007u);
  uint64_t cb7 = Model().BankOffset(1, 7);
  EXPECT_EQ(Model().At(1, cb7 + SMMU_CB_MAIR0), 0xbb440400u);
  EXPECT_EQ(Model().At(1, cb7 + SMMU_CB_TCR) & 0x3f, 64u - 36u);
  EXPECT_EQ(Model().At(1, 0x1000 + SMMU_CBAR + 4 * 7), 0x0701b001u);
  // The secure streams lose their non-secure bit; the others keep groups
  // in bypass.
  EXPECT_EQ(Model().At(1, SMMU_SCR0) & 0x00200626, 0x00200626u);
  EXPECT_EQ(Model().At(2, SMMU_S2CR + 4 * 5) & 0x30000, 0x10000u);
  EXPECT_EQ(Model().At(0, SMMU_SCR1), 0u) << "only the interconnect SMMUs are configured";
  EXPECT_EQ(g_tzbsp_smmu_cb_isr_count, 28u);
  EXPECT_NE(RegisteredIsr(463), nullptr);
}

TEST_F(SmmuTest, BankFaultReportsAndStops) {
  const std::vector<std::string> kLines = {
      "SMMU:>> ANOC1 CB7 Fault:",
      " FSR=0x00000002",
      " FAR=0x0000000181234000",
      " FSYNR0=0x00000011",
      " CBFRSYNRA7=0x",
      " SCTLR=0x00000001",
      " TTBR1=0x",
      " TCR2=0x",
  };
  void* context = nullptr;
  ASSERT_EQ(tzbsp_smmu_register_cb_isrs(kAnoc1), 0);
  const tzbsp_int_entry* e = RegisteredIsr(463);
  ASSERT_NE(e, nullptr);
  context = e->context;

  Model().InjectBankFault(kAnoc1, 7, 0x2, 0x181234000, 0x11);
  EXPECT_EXIT(tzbsp_smmu_cb_isr(context), ExitedWithCode(soc::kHaltExitStatus), "");

  // Log-only mode: reported, then cleared.
  g_tzbsp_xpu_violation_mode = 1;
  tzbsp_smmu_cb_isr(context);
  ExpectLines(kLines, "mode 1");
  EXPECT_EQ(Model().At(kAnoc1, Model().BankOffset(kAnoc1, 7) + SMMU_CB_FAR), 0u);

  // A bank switched off reports nothing; FSR 0x400 is no fault.
  Mark();
  Model().InjectBankFault(kAnoc1, 5, 0x2, 0x1000, 0);
  Model().Set(kAnoc1, Model().BankOffset(kAnoc1, 5) + SMMU_CB_SCTLR, 0);
  tzbsp_smmu_cb_fault(kAnoc1, 5, false);
  Model().InjectBankFault(kAnoc1, 4, 0x400, 0x1000, 0);
  tzbsp_smmu_cb_fault(kAnoc1, 4, false);
  EXPECT_EQ(Logged(), "");
}

TEST_F(SmmuTest, GlobalFaultsAsInjected) {
  const uint32_t syn[3] = {0x11, 0x22, 0x33};
  struct {
    const char* what;
    uint32_t kind;
    uint32_t fsr;
    bool stops;
    std::vector<std::string> lines;
  } cases[] = {
      {"secure client fault on ANOC1 stops",
       1,
       0x2,
       true,
       {"SMMU GLOBAL CLIENT SEC FAULT: bit mask=0x00002200",
        "SMMU:>> ANOC1 Sec Global Fault:", " sGFSR=0x00000002", " sGFAR=0x0000000100000040",
        " sGFSYNR0=0x00000011", " sGFSYNR2=0x00000033", " SCR0=0x", " SCR1=0x"}},
      {"an external fault (sGFSR bit 6) never stops",
       3,
       0x40,
       false,
       {"SMMU GLOBAL CFG SEC FAULT: bit mask=0x00002200", " sGFSR=0x00000040"}},
      {"non-secure fault in log-only mode",
       0,
       0x2,
       false,
       {"SMMU GLOBAL CLIENT NON-SEC FAULT: bit mask=0x00002200",
        "SMMU:>> ANOC1 NonSec Global Fault:", " NSGFSR=0x00000002", " NSCR0=0x"}},
  };
  void* ctx[4] = {};
  ASSERT_EQ(tzbsp_smmu_register_glb_isrs(), 0);
  for (uint32_t n : {0x107u, 0x108u, 0x105u, 0x106u}) {
    const tzbsp_int_entry* e = RegisteredIsr(n);
    ASSERT_NE(e, nullptr);
    ctx[*static_cast<uint32_t*>(e->context)] = e->context;
  }
  for (const auto& c : cases) {
    Mark();
    g_tzbsp_xpu_violation_mode = c.kind == 0 ? 1 : 0;
    bool secure = c.kind == 1 || c.kind == 3;
    // Bit 9 is ANOC1; bit 13 is logged but belongs to no instance.
    soc::PokeRegister(TZBSP_SMMU_SUMMARY[c.kind], (1u << 9) | (1u << 13));
    Model().InjectGlobalFault(kAnoc1, secure, c.fsr, 0x100000040, syn);
    if (c.stops) {
      EXPECT_EXIT(tzbsp_smmu_glb_isr(ctx[c.kind]), ExitedWithCode(soc::kHaltExitStatus), "")
          << c.what;
      tzbsp_smmu_glb_fault(1u << 9, secure, true);  // the lines, without stopping
      ExpectLines(std::vector<std::string>(c.lines.begin() + 1, c.lines.end()), c.what);
    } else {
      tzbsp_smmu_glb_isr(ctx[c.kind]);
      ExpectLines(c.lines, c.what);
      EXPECT_EQ(Model().At(kAnoc1, secure ? SMMU_SGFSR : SMMU_NSGFSR), 0u) << c.what;
    }
  }
}

TEST_F(SmmuTest, DumpAllFaultsNeverStops) {
  const uint32_t syn[3] = {0, 0, 0};
  soc::PokeRegister(TZBSP_SMMU_SUMMARY[1], 1u << 9);
  Model().InjectGlobalFault(kAnoc1, true, 0x2, 0, syn);
  Model().InjectBankFault(kAnoc1, 7, 0x2, 0x1000, 0);
  Mark();
  EXPECT_EQ(tzbsp_smmu_dump_all_faults(), 0);
  ExpectLines({"SMMU GLOBAL CLIENT SEC FAULT: bit mask=0x00000200",
               "SMMU:>> ANOC1 Sec Global Fault:", "SMMU:>> ANOC1 CB7 Fault:"},
              "all faults");
  EXPECT_EQ(Model().At(kAnoc1, SMMU_SGFSR), 0u);
}

TEST_F(SmmuTest, EnhancedDumpOncePerBootLeavesTheSmmuHalted) {
  std::vector<uint8_t> buffer(0x100000);
  g_tzbsp_smmu_dump_enabled = 1;
  g_tzbsp_smmu_dump_base = reinterpret_cast<uint64_t>(buffer.data());
  g_tzbsp_xpu_violation_mode = 1;
  // One TLB partition entry on the first pass, two ways.
  Model().Set(kAnoc1, 0x6270, 0);
  Model().Set(kAnoc1, 0x6274, 1);
  Model().Set(kAnoc1, 0x67d0, 1);
  Model().Set(kAnoc1, SMMU_TLB_DUMP_DATA, 0xabcd);
  Model().InjectBankFault(kAnoc1, 7, 0x12, 0x181234000, 0x11);
  tzbsp_smmu_cb_fault(kAnoc1, 7, false);
  ExpectLines({"SMMU:>> ANOC1 CB7 Fault:", "***** ENHANCED SMMU DEBUG *****",
               "External Fault, Captured BIMC registers", ">> smmu_tlb_dump_log : Starting",
               "<< smmu_tlb_dump_log : Returning : Wrote 64 bytes!"},
              "first fault");
  EXPECT_EQ(Model().At(kAnoc1, SMMU_HALT) & 0xc, 0xcu) << "left halted";
  EXPECT_EQ(buffer[0x5000 + 8], 0xcd);
  EXPECT_EQ(buffer[0x5000 + 32 + 7], 1) << "second way";
  EXPECT_EQ(g_tzbsp_smmu_dump_once, 0u);

  Mark();
  Model().InjectBankFault(kAnoc1, 7, 0x2, 0x181235000, 0x11);
  tzbsp_smmu_cb_fault(kAnoc1, 7, false);
  EXPECT_TRUE(Has("SMMU:>> ANOC1 CB7 Fault:"));
  EXPECT_FALSE(Has("ENHANCED")) << "the second dump is skipped";
}

}  // namespace
