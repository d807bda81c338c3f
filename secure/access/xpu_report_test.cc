// XPU and VMIDMT fault reports over injected error syndromes: the exact
// lines each report writes and whether the kernel stops.
#include "secure/access/xpu_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/soc/access_unit_model.h"
#include "secure/access/xpu2_hal.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_test_fixture.h"

namespace {

using ::testing::ExitedWithCode;

struct Injection {
  uint32_t unit;
  uint32_t bank;
  uint32_t status;
  uint64_t address;
  uint32_t syndrome[3];
};

class XpuReportTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_hal_reset();
    g_tzbsp_xpu_violation_mode = 0;
    g_tzbsp_xpu_violations = 0;
  }
  void Inject(const Injection& in) {
    xpu2_device_inject_error(access_units_xpu(&soc::AccessUnits(), in.unit), in.bank, in.status,
                             in.address, in.syndrome);
  }
  // Whether the lines follow one another in the log, in this order.
  static void ExpectLines(const std::vector<std::string>& lines, const std::string& what) {
    const std::string log = soc::LogText();
    size_t at = 0;
    for (const std::string& line : lines) {
      size_t found = log.find(line, at);
      ASSERT_NE(found, std::string::npos) << what << ": " << line << "\n" << log;
      at = found + line.size();
    }
  }
};

// A non-secure client-port violation of unit 6 (word 0 bit 6).
const Injection kUnit6 = {6, 1, 0x2, 0x642010, {0x05a20311, (1u << 25) | (1u << 5) | 0x0302, 0}};
const std::vector<std::string> kUnit6Dump = {
    "XPU ERROR: Non Sec!!",
    "XPU INTR 0:1 >> 00000040:00000000",
    "xpu:>>> [1] XPU error dump, XPU id 6 (CRYPTO0_BAM)<<<",
    " xpu: uErrorFlags: 00000002",
    "xpu:  HAL_XPU2_ERROR_F_CLIENT_PORT",
    " uBusFlags: 00000090",
    "xpu:  HAL_XPU2_BUS_F_APRIV",
    "xpu:  HAL_XPU2_BUS_F_AWRITE",
    " xpu: uPhysicalAddress: 00642010",
    " xpu: uMasterId: 00000011, uAVMID   : 000000a2",
    " xpu: uATID    : 00000005, uABID    : 00000000",
    " xpu: uAPID    : 00000003, uALen    : 00000003",
    " xpu: uASize   : 00000000, uAPReqPriority   : 00000002",
    " xpu: uAMemType: 00000000",
};

TEST_F(XpuReportTest, ViolationsAsInjected) {
  struct {
    const char* what;
    uint32_t mode;
    uint64_t summary;
    uint32_t bit;
    std::vector<Injection> injected;
    std::vector<std::string> lines;
    bool stops;
  } cases[] = {
      {"unit 6 non-secure, mode 0: dump and stop",
       0,
       0x7a2000,
       1u << 6,
       {kUnit6},
       kUnit6Dump,
       true},
      {"unit 6 non-secure, mode 1: dump and go on",
       1,
       0x7a2000,
       1u << 6,
       {kUnit6},
       kUnit6Dump,
       false},
      {"secure and non-secure group match on BIMC_MPU0 stops even in mode 1",
       1,
       0x7a4000,
       1u << 21,
       {{3, 0, 0x1, 0x80000000, {0, 0, 0x3}}},
       {"XPU ERROR: Sec!!", "XPU INTR 0:1 >> 00200000:00000000", "Overlapping in MPU = BIMC_MPU0",
        "xpu:>>> [1] XPU error dump, XPU id 3 (BIMC_MPU0)<<<", "xpu:  HAL_XPU2_ERROR_F_CONFIG_PORT",
        " uBusFlags: 000c0000", "xpu:  HAL_XPU2_BUS_F_SECURE_RG_MATCH",
        "xpu:  HAL_XPU2_BUS_F_NONSECURE_RG_MATCH", " xpu: uPhysicalAddress: 80000000",
        " xpu: Prt: 0: Start: 0x", "ERROR:MPU Partition overlapping found!"},
       true},
      {"a set bit whose unit holds no error",
       1,
       0x7a2000,
       1u << 6,
       {},
       {"XPU ERROR: Non Sec!!", "XPU ERROR: XPU CRYPTO0_BAM reported no error!!"},
       false},
  };
  for (const auto& c : cases) {
    SetUp();
    g_tzbsp_xpu_violation_mode = c.mode;
    hwio_write32(c.summary, c.bit);
    for (const Injection& in : c.injected) Inject(in);
    void* record = tzbsp_xpu_isr_record(c.summary == 0x7a4000);
    if (c.stops) {
      EXPECT_EXIT(tzbsp_xpu_isr(record), ExitedWithCode(soc::kHaltExitStatus), "") << c.what;
      EXPECT_EQ(tzbsp_diag_area()->region3[0].last_code, TZBSP_ERR_XPU_VIOLATION) << c.what;
    } else {
      EXPECT_EQ(tzbsp_xpu_isr(record), record) << c.what;
      bool pending = true;
      tzbsp_hal_xpu2_error_pending(6, 1, &pending);
      EXPECT_FALSE(pending) << c.what << ": the record is cleared";
    }
    ExpectLines(c.lines, c.what);
  }
}

TEST_F(XpuReportTest, WithoutARecordTheSummaryDecides) {
  EXPECT_EQ(tzbsp_xpu_report(nullptr), 0);
  EXPECT_EQ(soc::LogText().find("xpu:"), std::string::npos);
  // Word 1 of the secure summary: unit 42 (bit 0), a memory unit.
  hwio_write32(0x7a4004, 0x1);
  Inject({42, 0, 0x1, 0x8600000, {0, 0, 0}});
  g_tzbsp_xpu_violation_mode = 1;
  EXPECT_EQ(tzbsp_xpu_report(nullptr), 0);
  ExpectLines({"XPU ERROR: Sec!!", "XPU INTR 0:1 >> 00000000:00000001",
               "XPU error dump, XPU id 42 (IMEM_MPU)"},
              "secure word 1");
}

TEST_F(XpuReportTest, VmidmtErrorsAreLoggedNeverFatal) {
  // The kernel formatter writes %X in lower case. Status bits 2-5 are instance 58 and ignored; bit
  // 1 is instance 35, bit 7 instance 24, which holds no error.
  hwio_write32(0x7a2010, (1u << 1) | (1u << 2) | (1u << 5) | (1u << 7));
  const uint32_t syn[3] = {0x0a0b0c0d, 0x11, 0x00030021};
  vmidmt_device_inject_error(access_units_vmidmt(&soc::AccessUnits(), 35), 1, 0x80000002,
                             0x123456789, syn);
  EXPECT_EQ(tzbsp_vmidmt_isr(reinterpret_cast<void*>(1)), reinterpret_cast<void*>(1));
  ExpectLines({"VMIDMT ERROR: Client Non Sec!!", "Error Flags: 0x80000002", "Bus Flags: 0x11",
               "Phys Addr: 0x1 0x23456789", "SSD Idx: 0x3 SID: 0x21", "MID: 0xd AVMID: 0xb",
               "ATID: 0xa ABID: 0x0 APID: 0xc", "VMIDMT ERROR: VMIDMT 24 reported no error!!"},
              "client non-secure");
  EXPECT_EQ(soc::LogText().find("VMIDMT 58"), std::string::npos);
  bool pending = true;
  tzbsp_hal_vmidmt_error_pending(35, 1, &pending);
  EXPECT_FALSE(pending);
  EXPECT_EQ(tzbsp_vmidmt_isr(reinterpret_cast<void*>(4)), reinterpret_cast<void*>(4));
  ExpectLines({"VMIDMT ERROR: Invalid!!"}, "kind 4");
}

}  // namespace
