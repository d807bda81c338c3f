#include "secure/kernel/fatal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/smc.h"
#include "secure/kernel/sysdbg.h"
#include "secure/kernel/watchdog.h"

namespace {

using ::testing::ExitedWithCode;

constexpr uint64_t kNs = 0x80000000;  // normal-world DDR arena
constexpr uint64_t kEntry = kNs;      // dump-table entry for CPU 0
constexpr uint64_t kBuffer = kNs + 0x1000;

class FatalTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    ns_ = static_cast<uint8_t*>(soc::MapArena(kNs, 0x10000));
    tzbsp_sysdbg_reset_state();
  }

  tzbsp_dump_entry* Entry() { return static_cast<tzbsp_dump_entry*>(phys_ptr(kEntry, 0x38)); }
  tzbsp_diag* Diag() { return tzbsp_diag_area(); }

  uint8_t* ns_ = nullptr;
};

// The normal world's dump table at kNs + 0x8000 with one sub-table, whose
// only entry registers the header at kEntry under `id` (0: CPU 0's context).
void RegisterEntry(uint32_t id) {
  auto* t = static_cast<uint8_t*>(phys_ptr(kNs + 0x8000, 0x200));
  std::memset(t, 0, 0x200);
  const uint32_t head[2] = {1, 1};
  std::memcpy(t, head, 8);  // root: version, one entry
  const uint32_t sub_type = 1;
  const uint64_t sub = kNs + 0x8100;
  std::memcpy(t + 8 + 36, &sub_type, 4);
  std::memcpy(t + 8 + 40, &sub, 8);
  std::memcpy(t + 0x100, head, 8);  // sub-table: one entry of type 0 (data)
  std::memcpy(t + 0x100 + 8, &id, 4);
  std::memcpy(t + 0x100 + 8 + 40, &kEntry, 8);
  phys_write64(tzbsp_layout::kDiagPublished + 0x10, kNs + 0x8000);
  tzbsp_sysdbg_reset_state();
}

void RegisterCpu0() { RegisterEntry(0); }

TEST(FatalNames, Table) {
  struct {
    uint32_t code;
    const char* name;
  } cases[] = {{0, "NONE"},
               {1, "NON_SECURE_WDT"},
               {11, "VESK_ERR"},
               {12, "EL3_SPEL0_SYNCH"},
               {16, "EL3_SPEL3_SYNCH"},
               {27, "EL3_LEL32_SERR"},
               {32, "EL1_SPEL1_SYNCH"},
               {43, "EL1_LEL32_SERR"},
               {44, "RPM_DRVR_ERR"},
               {45, "RESET_TIMER_EXP"},
               {46, "NONE"},
               {0x31, "CLOCK"},
               {0x32, "NONE"},
               {0x33, "SEC_WDT_TIM_TRIG"},
               {0x34, "NONE"}};
  for (const auto& c : cases) EXPECT_STREQ(tzbsp_fatal_code_name(c.code), c.name) << c.code;
  EXPECT_STREQ(tzbsp_exception_class_name(0x25), "Data Abort from current Exception level");
  EXPECT_STREQ(tzbsp_exception_class_name(0x3c), "AArch64 BRK instruction");
  EXPECT_STREQ(tzbsp_exception_class_name(0x02), "IRQ or FIQ interrupt");
  EXPECT_STREQ(tzbsp_exception_class_name(0x3d), "IRQ or FIQ interrupt");
}

TEST_F(FatalTest, StopRecordsTheCode) {
  struct {
    uint32_t code;
    const char* line;
  } cases[] = {{0x33, "l Error: SEC_WDT_TIM_TRIG\r\n"},
               {0x31, "l Error: CLOCK\r\n"},
               {46, "l Error: NONE\r\n"},
               {0x34, "l Error: 52\r\n"}};
  // The message starts the ring, so the code then covers its first 4 bytes.
  for (const auto& c : cases) {
    EXPECT_EXIT(tzbsp_err_fatal(c.code), ExitedWithCode(soc::kHaltExitStatus), "[(]7000126[)]");
    std::string log = soc::LogText();
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_EQ(Diag()->region3[0].last_code, c.code);
    uint32_t head;
    std::memcpy(&head, Diag()->log, 4);
    EXPECT_EQ(head, c.code) << "the code covers the first four bytes of the log text";
    SetUp();
  }
}

TEST_F(FatalTest, WithoutDebugNoDumpIsWritten) {
  tzbsp_test_enforce_secboot();  // and nothing allows debug
  RegisterCpu0();
  Entry()->buffer = kBuffer;
  Entry()->length = 0x300;
  std::memset(ns_ + 0x1000, 0xee, 0x300);
  EXPECT_EXIT(tzbsp_err_fatal(2), ExitedWithCode(soc::kHaltExitStatus), "");
  EXPECT_EQ(Entry()->magic, 0u);
  EXPECT_EQ(ns_[0x1000], 0xee);
  EXPECT_EQ(Diag()->region3[0].stops, 1u);
}

class DumpTest : public FatalTest {
 protected:
  void SetUp() override {
    FatalTest::SetUp();
    g_tzbsp_interim_debug.debug_allowed = true;
    tzbsp_test_debug_policy_flag(1);  // crash dumps allowed
    RegisterCpu0();
    Entry()->buffer = kBuffer;
    Entry()->length = 0x400;
    // The monitor holds a normal world interrupted by a secure FIQ.
    tzbsp_world_ctx& pc = g_tzbsp_mon.cpu[0];
    pc.state = TZBSP_CTX_FIQ_PREEMPTED;
    for (int i = 0; i < 31; ++i) pc.regs[i] = 0x1000 + i;
    pc.el1.w[TZBSP_EL1_ELR_EL3] = 0xe1e3;
    *tzbsp_smc_servicing_byte(0) = 1;
  }
  uint64_t Out64(uint32_t off) {
    uint64_t v;
    std::memcpy(&v, ns_ + 0x1000 + off, 8);
    return v;
  }
  uint32_t Out32(uint32_t off) {
    uint32_t v;
    std::memcpy(&v, ns_ + 0x1000 + off, 4);
    return v;
  }
};

TEST_F(DumpTest, CpuContextLayout) {
  std::memset(ns_ + 0x1000, 0xee, 0x400);
  EXPECT_EXIT(tzbsp_err_fatal(1), ExitedWithCode(soc::kHaltExitStatus), "");
  EXPECT_EQ(Entry()->magic, TZBSP_SYDB_MAGIC);
  EXPECT_EQ(Entry()->version, 0x14u);
  EXPECT_EQ(Out32(0x000), 1u);
  EXPECT_EQ(Out32(0x004),
            TZBSP_FATAL_FLAG_SERVICING | TZBSP_FATAL_FLAG_NS_WDOG | TZBSP_FATAL_FLAG_ALWAYS);
  EXPECT_EQ(Out64(0x010), 0x1000u);
  EXPECT_EQ(Out64(0x100), 0x101eu);
  EXPECT_EQ(Out64(0x108), 0xe1e3u) << "PC is the context's ELR_EL3 while servicing";
  EXPECT_EQ(Out64(0x120), 0xe1e3u);
  EXPECT_EQ(ns_[0x1000 + 0x3ff], 0) << "the whole buffer is zeroed first";
}

TEST_F(DumpTest, InsideWarmBootReportsFakeAddr) {
  Diag()->region2[0].warm_entries = 2;
  Diag()->region2[0].warm_done = 1;
  EXPECT_EXIT(tzbsp_err_fatal(2), ExitedWithCode(soc::kHaltExitStatus), "");
  EXPECT_EQ(Out64(0x108), TZBSP_FAKE_PC);
  EXPECT_EQ(std::memcmp(ns_ + 0x1000 + 0x108, "FakeAddr", 8), 0);
}

TEST_F(DumpTest, RefusedBuffers) {
  struct {
    const char* what;
    uint64_t buffer;
    uint32_t length;
  } cases[] = {
      {"shorter than the layout", kBuffer, 0x2ff},
      {"null", 0, 0x300},
      {"reaches into secure memory", tzbsp_layout::kOnChipBase - 0x100, 0x300},
  };
  for (const auto& c : cases) {
    Entry()->buffer = c.buffer;
    Entry()->length = c.length;
    std::memset(ns_ + 0x1000, 0xee, 0x400);
    EXPECT_EXIT(tzbsp_err_fatal(2), ExitedWithCode(soc::kHaltExitStatus), "") << c.what;
    EXPECT_EQ(Entry()->magic, 0u) << c.what;
    EXPECT_EQ(ns_[0x1000], 0xee) << c.what;
    EXPECT_NE(soc::LogText().find("(7000105)"), std::string::npos) << c.what;
    SetUp();
  }
}

TEST_F(DumpTest, MarkedEntryIsLeftAlone) {
  Entry()->magic = TZBSP_SYDB_MAGIC;
  std::memset(ns_ + 0x1000, 0xee, 0x400);
  EXPECT_EXIT(tzbsp_err_fatal(2), ExitedWithCode(soc::kHaltExitStatus), "");
  EXPECT_EQ(ns_[0x1000], 0xee);
}

// The normal world changes a dump entry's length while the dump runs (here
// when the dump pets the watchdog): the dump keeps to the buffer it checked.
class LengthChanger : public soc::Model {
 public:
  explicit LengthChanger(tzbsp_dump_entry* entry) : entry_(entry) {}
  uint32_t Read32(uint64_t) override { return 0; }
  void Write32(uint64_t, uint32_t) override { entry_->length = 0x4000; }

 private:
  tzbsp_dump_entry* entry_;
};

TEST_F(FatalTest, CacheDumpKeepsToTheCheckedBuffer) {
  g_tzbsp_interim_debug.debug_allowed = true;
  RegisterEntry(TZBSP_DUMP_CLIENT_L1);  // CPU 0's level-1 data cache
  Entry()->buffer = kBuffer;
  Entry()->length = 0x20;  // shorter than one captured line
  std::memset(ns_ + 0x1000, 0xee, 0x100);
  soc::Reg(SYSREG_CCSIDR_EL1) = 2;  // one set, one way, 64-byte lines
  LengthChanger changer(Entry());
  soc::AttachModel(TZBSP_WDOG_BASE, 0x1000, &changer);
  tzbsp_dump_l1_cache();
  EXPECT_EQ(ns_[0x1000], 0) << "the checked buffer is zeroed";
  for (uint32_t off = 0x20; off < 0x100; ++off) ASSERT_EQ(ns_[0x1000 + off], 0xee) << off;
  EXPECT_EQ(Entry()->magic, TZBSP_SYDB_MAGIC);
}

TEST_F(FatalTest, ExceptionReport) {
  tzbsp_exc_frame frame = {};
  for (int i = 0; i < 31; ++i) frame.x[i] = i;
  frame.elr = 0x0e001234;
  frame.esr = uint64_t{0x25} << 26;
  frame.spsr = 0x3c5;
  EXPECT_EXIT(tzbsp_exception_report(32, &frame), ExitedWithCode(soc::kHaltExitStatus), "");
  std::string log = soc::LogText();
  const char* lines[] = {
      "Error type: EL1_SPEL1_SYNCH\r\nIt is Synchronous Exception\r\n"
      "ERROR TYPE: Data Abort from current Exception level\r\n"
      "EXCEPTION at: 0xe001234\r\nESR: 0x94000000 at cpu0\r\n=== CPU register contest ===\r\n",
      "x0: 0x0    x1: 0x1    x2: 0x2    x3: 0x3\r\n",
      "x28: 0x1c    x29: 0x1d    x30: 0x1e    PC: 0xe001234\r\n",
      "CPSR: 0x3c5   User SP: 0x0   SP: 0x0   Monitor SP: 0x0\r\n",
      "Fatal Error: EL1_SPEL1_SYNCH\r\n",
  };
  for (const char* l : lines) EXPECT_NE(log.find(l), std::string::npos) << l << "\n" << log;
}

TEST_F(FatalTest, ResetTimerOfZeroStops) {
  EXPECT_EXIT(tzbsp_reset_timer_arm(0), ExitedWithCode(soc::kHaltExitStatus),
              "Error: RESET_TIMER_EXP");
  EXPECT_EQ(tzbsp_reset_timer_arm(100), 0);
  EXPECT_EQ(tzbsp_reset_timer_arm(200), 0) << "re-arming stops the previous timer";
  EXPECT_EQ(tzbsp_reset_timer_cancel(), 0);
  EXPECT_EQ(tzbsp_reset_timer_cancel(), 0);
}

class CrashDumpTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    g_tzbsp_mon_target.work_area[0][0] = 0x668e000;
    g_tzbsp_mon_target.work_area[0][1] = 0x6691400;
    g_tzbsp_mon_target.work_area[1][0] = 0xb001000;
    g_tzbsp_mon_target.work_area[1][1] = 0xb00f000;
  }
  const tzbsp_dump_desc* Desc() {
    return static_cast<const tzbsp_dump_desc*>(
        phys_ptr(tzbsp_layout::kDumpDescriptor, sizeof(tzbsp_dump_desc)));
  }
};

TEST_F(CrashDumpTest, DescriptorWithReferenceLayout) {
  tzbsp_crash_dump_init();
  const tzbsp_dump_desc* d = Desc();
  EXPECT_EQ(std::memcmp(d, "PMUD", 4), 0);
  EXPECT_EQ(d->version, 1u);
  ASSERT_EQ(d->count, 5u);
  const tzbsp_dump_desc_entry expect[5] = {
      {0x86400000, 0x86200000, 0x7b000}, {0x06693000, 0x8627b000, 0x7000},
      {0x0b1c2000, 0x86282000, 0x3d000}, {0x0b001000, 0x862c0000, 0xe000},
      {0x0668e000, 0x862ce000, 0x3400},
  };
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(d->entries[i].source, expect[i].source) << i;
    EXPECT_EQ(d->entries[i].destination, expect[i].destination) << i;
    EXPECT_EQ(d->entries[i].size, expect[i].size) << i;
  }
  EXPECT_EQ(d->entries[5].size, 0u);
  uint64_t rec = tzbsp_layout::kDumpRecord;
  EXPECT_EQ(phys_read32(rec + 0x00), TZBSP_PMUD_MAGIC);
  EXPECT_EQ(phys_read32(rec + 0x08), 0x862fc000u);
  EXPECT_EQ(phys_read32(rec + 0x0c), 0u);
  EXPECT_EQ(std::memcmp(phys_ptr(rec + 0x10, 4), "LCVS", 4), 0);
  EXPECT_EQ(phys_read32(rec + 0x14), 1u);
  EXPECT_EQ(phys_read32(rec + 0x18), 1u);
}

TEST_F(CrashDumpTest, LargeWorkAreaIsLeftOut) {
  g_tzbsp_mon_target.work_area[1][1] = 0xb001000 + 0x1a000;
  tzbsp_crash_dump_init();
  const tzbsp_dump_desc* d = Desc();
  ASSERT_EQ(d->count, 4u);
  EXPECT_EQ(d->entries[3].source, 0x0668e000u);
  EXPECT_EQ(d->entries[3].destination, 0x862c0000u);
}

}  // namespace
