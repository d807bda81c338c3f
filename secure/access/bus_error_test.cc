// Bus error handlers over the timeout-slave, NoC-logger and memory-controller
// models: what the start-up programs, the exact report lines and which
// errors stop the kernel.
#include "secure/access/bus_error.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/soc/bus_error_model.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/interrupt.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/log.h"
#include "secure/kernel/phys.h"

namespace {

using ::testing::ExitedWithCode;

// Physical addresses of the maker's property tables. Oem() writes into them, and record i of a
// table belongs to unit i of the matching model array.
constexpr uint64_t kAbtOem = 0x066a8000, kNocOem = 0x066a9000;
// The first table covers the three sources of bimc_[0] and the second covers bimc_[1]. The third
// is shared: record 0 is for bimc_[2], record 1 for bimc_[3].
constexpr uint64_t kBimcOem[3] = {0x066aa000, 0x066aa400, 0x066aa800};
constexpr uint64_t kGlobalEnable = 0x007a0800, kRouting = 0x007a0804;
constexpr uint64_t kSummaryEnable = 0x007a8040, kSummaryStatus = 0x007a8020;

// The platform slaves in table order (base, summary bit).
struct Slave {
  uint64_t base;
  uint32_t bit;
};
// The position is the unit's index in slaves_ and in the maker table. The summary bit is
// independent of it: entry 7 uses bit 16, entry 22 uses bit 9. Tests must therefore build status
// words from the bit field, not from the index.
const Slave kSlaves[23] = {{0x00020000, 0},  {0x00021000, 1},  {0x00022000, 2},  {0x00023000, 3},
                           {0x00024000, 4},  {0x00025000, 5},  {0x00026000, 6},  {0x00027000, 16},
                           {0x00028000, 27}, {0x00029000, 28}, {0x06602000, 8},  {0x06601000, 26},
                           {0x07404000, 11}, {0x07405000, 12}, {0x07406000, 13}, {0x07407000, 14},
                           {0x07408000, 15}, {0x00800000, 17}, {0x00801000, 18}, {0x00802000, 19},
                           {0x00803000, 25}, {0x00804000, 24}, {0x01ec5000, 9}};
constexpr uint32_t kSsc = 22, kMmss2 = 19;

const uint64_t kNocBases[7] = {0x00500000, 0x00520000, 0x005c0000, 0x005a0000,
                               0x00540000, 0x00560000, 0x00580000};

class BusErrorTest : public KernelTest {
 protected:
  // One test calls this a second time in mid-run to get back to the default state, so whatever a
  // test alters and a later SetUp() relies on has to be set again here.
  void SetUp() override {
    KernelTest::SetUp();
    AttachInterrupts();
    LoadDevcfgFixture("devcfg_fixture_bus_error");
    // The register's high byte becomes the upper half of the version and its low byte the lower
    // half: 0x0300 reads as 0x00030000, 0x02ff as 0x000200ff.
    hwio_write32(tzbsp_layout::kChipVersionReg, 0x0300);  // version 0x00030000
    for (uint32_t i = 0; i < 23; ++i) {
      // One unit gets a different identity, so every test runs with a slave that the start-up and
      // the handler have to pass over.
      slaves_[i] = std::make_unique<soc::AbtSlaveModel>(i == kMmss2 ? 0x20000000 : 0x10000000);
      soc::AttachModel(kSlaves[i].base, soc::AbtSlaveModel::kWindow, slaves_[i].get());
    }
    SetNocLayout(2, 0x00033500);
    for (uint32_t i = 0; i < 4; ++i) {
      static const uint64_t kBases[4] = {0x00402000, 0x00460000, 0x00430000, 0x0043c000};
      soc::AttachModel(kBases[i], soc::BimcErrorModel::kWindow, &bimc_[i]);
    }
    // Three sources sit 0x10 apart in one block, with status registers at 0x110, 0x120 and 0x130.
    // The other three blocks have a single source with its status at 0x100.
    for (uint32_t s = 0; s < 3; ++s) bimc_[0].AddSource(0x110 + s * 0x10, 0x118 + s * 0x10);
    for (uint32_t i = 1; i < 4; ++i) bimc_[i].AddSource(0x100, 0x108);
    // Every unit enabled, none fatal; timeouts of value 0x20.
    for (uint32_t i = 0; i < 23; ++i) Oem(kAbtOem, i, 1, 1, 0x20);
    for (uint32_t i = 0; i < 7; ++i) Oem(kNocOem, i, 1, 0, 0);
    for (uint32_t g = 0; g < 3; ++g)
      for (uint32_t i = 0; i < 3; ++i) Oem(kBimcOem[g], i, 1, 0, 0);
    hwio_write32(kGlobalEnable, 1);
  }
  // Patches bytes 8 to 10 of a 16-byte record. For timeout slaves they are timeout enable,
  // interrupt enable and timeout value; for NoC and memory-controller records, byte 8 enables and
  // byte 9 makes an error fatal. Record 1 of the NoC table starts at 0x066a9010, so its flags
  // begin at 0x066a9018. Call it before the init function that is to see the change.
  static void Oem(uint64_t table, uint32_t i, uint8_t a, uint8_t b, uint8_t c) {
    auto* r = static_cast<uint8_t*>(phys_ptr(table + i * 16, 16));
    r[8] = a;
    r[9] = b;
    r[10] = c;
  }
  void SetNocLayout(uint32_t layout, uint32_t revision) {
    for (uint32_t i = 0; i < 7; ++i) {
      // The low byte 0x5a is not part of the revision match: 0x00033500 is presented as 0x0003355a
      // and is still recognized. Assigning also destroys the previous model, so the new one is
      // attached straight away.
      noc_[i] = std::make_unique<soc::NocLoggerModel>(layout, revision | 0x5a);
      soc::AttachModel(kNocBases[i], soc::NocLoggerModel::kWindow, noc_[i].get());
    }
  }
  // Null means no handler is registered for that interrupt number, which is how tests check that a
  // set-up step was skipped.
  static const tzbsp_int_entry* Entry(uint32_t number) {
    for (uint32_t i = 0; i < g_tzbsp_int_count; ++i)
      if (g_tzbsp_int_table[i].number == number) return &g_tzbsp_int_table[i];
    return nullptr;
  }
  // Lines must appear in the given order, but others may lie between them. A failed ASSERT leaves
  // only this helper, so the calling test goes on.
  static void ExpectLines(const std::vector<std::string>& lines, const std::string& what) {
    const std::string log = soc::LogText();
    size_t at = 0;
    for (const std::string& line : lines) {
      size_t found = log.find(line, at);
      ASSERT_NE(found, std::string::npos) << what << ": " << line << "\n" << log;
      // Searching resumes behind the match, so one log line cannot satisfy two expected ones.
      at = found + line.size();
    }
  }
  static size_t Count(const std::string& text) {
    const std::string log = soc::LogText();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  // The fatal path rewrites the ring's first bytes: a line ahead of the
  // report keeps its lines whole.
  static void Mark() { tzbsp_log(TZBSP_LOG_ERROR, "test"); }
  // Death tests run their statement in a child process, so this works only because the diagnostic
  // area is visible to the parent as well.
  static uint32_t LastFatal() { return tzbsp_diag_area()->region3[0].last_code; }

  // The fixture owns the models and the bus is handed plain pointers, so they have to live as long
  // as registers are accessed.
  std::unique_ptr<soc::AbtSlaveModel> slaves_[23];
  std::unique_ptr<soc::NocLoggerModel> noc_[7];
  soc::BimcErrorModel bimc_[4];
};

TEST_F(BusErrorTest, TimeoutStartUpProgramsSlavesAndRegistersEveryHandler) {
  Oem(kAbtOem, 1, 0, 1, 0x20);  // no timeout value programmed
  Oem(kAbtOem, 2, 1, 0, 0x20);  // interrupt off: its summary bit stays clear
  tzbsp_abt_init();
  EXPECT_EQ(slaves_[0]->At(0x0c), 0x20u);
  EXPECT_EQ(slaves_[0]->At(0x10), 1u);
  EXPECT_EQ(slaves_[0]->At(0x1c), 1u);
  EXPECT_EQ(slaves_[5]->At(0x04), 5u);
  EXPECT_EQ(slaves_[1]->At(0x10), 0u);
  EXPECT_EQ(slaves_[2]->At(0x1c), 0u);
  // A unit whose identity is not 0x10000000 gets none of its registers
  // written.
  for (uint64_t offset : {0x04, 0x0c, 0x10, 0x18, 0x1c, 0x24})
    EXPECT_EQ(slaves_[kMmss2]->At(offset), 0u) << "another version, offset " << offset;
  EXPECT_EQ(slaves_[kSsc]->At(0x18), 0u) << "not configured: no register writes";
  // Slave 2 is the sole one missing. Units that are skipped or have no timeout value keep their
  // bits, which makes the expected mask 0x1f0ffb7b.
  uint32_t expected = 0;
  for (uint32_t i = 0; i < 23; ++i)
    if (i != 2) expected |= 1u << kSlaves[i].bit;
  EXPECT_EQ(hwio_read32(kSummaryEnable), expected) << "SSC_CFG keeps its bit";
  EXPECT_EQ(hwio_read32(kRouting) & 1, 1u);
  ASSERT_NE(Entry(229), nullptr);
  EXPECT_NE(Entry(226), nullptr);
  EXPECT_NE(Entry(503), nullptr);
}

TEST_F(BusErrorTest, NothingIsSetUpWithoutTheGlobalEnableOrTheMakerRecords) {
  hwio_write32(kGlobalEnable, 0);
  // Set beforehand so that the zero read afterwards proves the start-up cleared the routing, not
  // that it was never set.
  hwio_write32(kRouting, 1);
  tzbsp_abt_init();
  EXPECT_EQ(hwio_read32(kRouting), 0u);
  EXPECT_EQ(Entry(229), nullptr);
  EXPECT_EQ(Entry(226), nullptr);

  SetUp();
  // Has to follow SetUp(), which loads the full fixture and would replace this one.
  LoadDevcfgFixture("devcfg_fixture_oem");  // blob 1 without the bus-error devices
  tzbsp_abt_init();
  EXPECT_EQ(Count("ABTimeout: Can't get DAL property handle."), 1u);
  EXPECT_EQ(Entry(229), nullptr);
  EXPECT_EQ(Entry(226), nullptr);
  EXPECT_EQ(Entry(503), nullptr);
}

TEST_F(BusErrorTest, TimeoutReportsFiveLinesAndStopsWithCode3) {
  tzbsp_abt_init();
  // Pending without a timed-out slave, or on a slave of another version:
  // nothing reported, the handler returns.
  slaves_[kMmss2]->TimeOut(1, 2, 3, 4, 5);
  // Bits 0 and 19 give 0x00080001: one unit that has no timeout latched and one of the other
  // version that has.
  hwio_write32(kSummaryStatus, (1u << kSlaves[0].bit) | (1u << kSlaves[kMmss2].bit));
  void* ctx = reinterpret_cast<void*>(uintptr_t{7});
  EXPECT_EQ(tzbsp_abt_isr(ctx), ctx);
  EXPECT_EQ(soc::LogText().find("ABT "), std::string::npos);
  EXPECT_EQ(slaves_[kMmss2]->At(0x20), 1u) << "the other version's error is left alone";
  EXPECT_EQ(slaves_[kMmss2]->At(0x18), 0u);

  // The arguments come back in report order: ID, ADDR0, ADDR1, HREADY, Slaves. A zero address is
  // still printed. This unit's index is 7 but its summary bit is 16, so the status word is
  // 0x00010000.
  slaves_[7]->TimeOut(0x1234, 0x00c0ffee, 0x0, 0xf0, 3);
  hwio_write32(kSummaryStatus, 1u << kSlaves[7].bit);
  Mark();
  EXPECT_EXIT(tzbsp_abt_isr(ctx), ExitedWithCode(soc::kHaltExitStatus), "");
  EXPECT_EQ(LastFatal(), TZBSP_ERR_ABT);
  ExpectLines(
      {"ABT CNOC_7 ID: 0x00001234", "ABT CNOC_7 ADDR0: 0x00c0ffee", "ABT CNOC_7 ADDR1: 0x00000000",
       "ABT CNOC_7 HREADY: 0x000000f0", "ABT CNOC_7 Slaves: 3"},
      "timeout");
}

TEST_F(BusErrorTest, NocErrorOnANonFatalInstancePrintsClearsAndReturns) {
  tzbsp_abt_init();
  // Each value is different, so a log register printed under the wrong number would show.
  const uint32_t logs[7] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
  noc_[0]->Latch(1, logs);
  noc_[1]->Latch(1, logs);  // another instance: not reported
  // This address is offset 0x120 of the fourth memory-controller model. The NoC handler prints it
  // among its extra registers because it is not zero.
  hwio_write32(0x0043c120, 0xabcd);
  // The context carries the interrupt number, from which the handler picks the instance: 226 is
  // CNOC, 225 is SNOC.
  void* ctx = reinterpret_cast<void*>(uintptr_t{226});
  EXPECT_EQ(noc_error_isr(ctx), ctx);
  ExpectLines({"CNOC ERROR: ERRLOG0 = 0x00000011", "CNOC ERROR: ERRLOG1 = 0x00000022",
               "CNOC ERROR: ERRLOG3 = 0x00000044", "CNOC ERROR: ERRLOG4 = 0x00000055",
               "CNOC ERROR: ERRLOG5 = 0x00000066", "BIMC_S_DDR1_SCMO_ESYN_ADDR = 0x0000abcd"},
              "non-fatal");
  // 0x44 has bits 2 and 6 set, which leaves ERRLOG2 and ERRLOG6 out for CNOC. The mask is per
  // instance: SNOC does print ERRLOG2.
  EXPECT_EQ(Count("ERRLOG2"), 0u) << "mask 0x44";
  EXPECT_EQ(Count("ERRLOG6"), 0u) << "mask 0x44";
  EXPECT_EQ(Count("SNOC ERROR"), 0u);
  EXPECT_EQ(Count(" = 0x00000000"), 0u) << "zero extra registers are not printed";
  EXPECT_EQ(noc_[0]->At(0x0c), 0u) << "error cleared";
  EXPECT_NE(noc_[1]->At(0x0c), 0u);

  // An unknown number is logged and its context returned, and the error still latched on SNOC
  // stays untouched.
  EXPECT_EQ(noc_error_isr(reinterpret_cast<void*>(uintptr_t{999})),
            reinterpret_cast<void*>(uintptr_t{999}));
  EXPECT_EQ(Count("Invalid Interrupt Vector!"), 1u);
  EXPECT_NE(noc_[1]->At(0x0c), 0u);
}

TEST_F(BusErrorTest, NocErrorOnAFatalInstanceReportsAllAndStopsWithCode6) {
  Oem(kNocOem, 1, 1, 1, 0);  // SNOC fatal
  tzbsp_abt_init();
  const uint32_t logs[7] = {1, 2, 3, 4, 5, 6, 7};
  noc_[0]->Latch(1, logs);
  noc_[1]->Latch(1, logs);
  Mark();
  // The interrupt is SNOC's alone, yet the CNOC error is expected too: before a fatal stop the
  // other instances are reported as well.
  EXPECT_EXIT(noc_error_isr(reinterpret_cast<void*>(uintptr_t{225})),
              ExitedWithCode(soc::kHaltExitStatus), "");
  EXPECT_EQ(LastFatal(), TZBSP_ERR_NOC);
  ExpectLines({"CNOC ERROR: ERRLOG0 = 0x00000001", "SNOC ERROR: ERRLOG0 = 0x00000001",
               "SNOC ERROR: ERRLOG2 = 0x00000003", "SNOC ERROR: ERRLOG5 = 0x00000006"},
              "fatal");
}

TEST_F(BusErrorTest, UnknownNocRevisionStopsWithCode6) {
  SetNocLayout(2, 0x00123400);
  Mark();
  EXPECT_EXIT(tzbsp_abt_init(), ExitedWithCode(soc::kHaltExitStatus), "");
  EXPECT_EQ(LastFatal(), TZBSP_ERR_NOC);
  ExpectLines({"Unrecognized NoC Revsion ID!"}, "revision");
}

TEST_F(BusErrorTest, LayoutOneInstancesNeverTouchARegisterTheyLack) {
  SetNocLayout(1, 0x0107f300);
  tzbsp_abt_init();
  EXPECT_EQ(noc_[0]->At(0x08) & 2, 2u) << "main control bit 1";
  const uint32_t logs[7] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70};
  // Status 0x9 has more than the lowest bit set, so the ERRSTATUS line must show the register's
  // whole value.
  noc_[0]->Latch(0x9, logs);
  EXPECT_EQ(noc_error_isr(reinterpret_cast<void*>(uintptr_t{226})),
            reinterpret_cast<void*>(uintptr_t{226}));
  ExpectLines({"CNOC ERROR: ERRSTATUS = 0x00000009", "CNOC ERROR: ERRLOG0 = 0x00000010",
               "CNOC ERROR: ERRLOG5 = 0x00000060"},
              "layout 1");
  EXPECT_EQ(Count("ERRLOG6"), 0u);
  EXPECT_EQ(noc_[0]->At(0x0c), 0u) << "ERRSTATUS bit 2 clears";
  Oem(kNocOem, 1, 1, 1, 0);
  noc_[1]->Latch(1, logs);
  // The fatal path's fault-enable write becomes a cleared main-control bit.
  EXPECT_EXIT(
      {
        noc_error_init();
        noc_error_isr(reinterpret_cast<void*>(uintptr_t{225}));
      },
      ExitedWithCode(soc::kHaltExitStatus), "");
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(noc_[i]->stray(), 0u) << i;
}

TEST_F(BusErrorTest, BimcIsNotSetUpBelowItsMinimumVersion) {
  // One step below the fixture's 0x0300, so the minimum version lies above 0x000200ff and no
  // higher than 0x00030000.
  hwio_write32(tzbsp_layout::kChipVersionReg, 0x02ff);  // 0x000200ff
  tzbsp_abt_init();
  EXPECT_EQ(Entry(503), nullptr);
  EXPECT_EQ(bimc_[0].At(0x11c), 0u);
  EXPECT_EQ(bimc_[2].At(0x10c), 0u);
}

TEST_F(BusErrorTest, BimcReportsClearsAndStopsWithCode7OnAFatalSource) {
  Oem(kBimcOem[0], 1, 0, 0, 0);  // BRIC INTERRUPT 2 disabled
  tzbsp_abt_init();
  // Source s of this block has its enable register at 0x11c + s * 0x10, so the disabled second
  // source is checked at 0x12c.
  EXPECT_EQ(bimc_[0].At(0x11c), 0xffu);
  EXPECT_EQ(bimc_[0].At(0x12c), 0u);
  EXPECT_EQ(bimc_[1].At(0x10c), 1u);
  EXPECT_EQ(bimc_[3].At(0x10c), 1u);
  bimc_[0].Set(0x110, 0x4);
  bimc_[0].Set(0x120, 0x8);  // disabled: neither printed nor cleared
  bimc_[1].Set(0x100, 1);
  // Only the lower address word is set. The upper one stays zero, and the later check for STATUS1
  // expects no line for it.
  bimc_[1].Set(0x400, 0x1000);
  bimc_[2].Set(0x100, 2);
  bimc_[2].Set(0x120, 0x80000000);
  bimc_[2].Set(0x12c, 0x5);
  void* ctx = reinterpret_cast<void*>(uintptr_t{503});
  // A single call serves all three blocks with pending errors, and returns because none of their
  // sources is fatal yet.
  EXPECT_EQ(bimc_error_isr(ctx), ctx);
  ExpectLines({"BIMC INTERRUPT: BRIC INTERRUPT 1 STATUS: 0x00000004",
               "BIMC INTERRUPT: DEFAULT SWAY INTERRUPT STATUS: 0x00000001",
               "BIMC INTERRUPT: DEFAULT SWAY INTERRUPT STATUS0 (addr lower): 0x00001000",
               "BIMC INTERRUPT: DDR0 SCMO INTERRUPT STATUS: 0x00000002",
               "BIMC INTERRUPT: DDR0 SCMO INTERRUPT ADDR: 0x80000000",
               "BIMC INTERRUPT: DDR0 SCMO INTERRUPT PACKET1: 0x00000005"},
              "bimc");
  EXPECT_EQ(Count("BRIC INTERRUPT 2"), 0u);
  EXPECT_EQ(Count("STATUS1"), 0u);
  EXPECT_EQ(bimc_[0].At(0x110), 0u);
  EXPECT_EQ(bimc_[0].At(0x120), 8u);
  EXPECT_EQ(bimc_[2].At(0x100), 0u);

  Oem(kBimcOem[2], 1, 1, 1, 0);  // DDR1 fatal
  // Run again so that the fatal flag just written takes effect before the next error.
  bimc_error_init();
  bimc_[3].Set(0x100, 1);
  EXPECT_EXIT(bimc_error_isr(ctx), ExitedWithCode(soc::kHaltExitStatus), "");
  EXPECT_EQ(LastFatal(), TZBSP_ERR_BIMC);
}

}  // namespace
