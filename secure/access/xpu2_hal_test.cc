// The XPU2 and VMIDMT register layer over the unit models: its status codes,
// the error records decoded from injected syndromes and the MSA group lists.
#include "secure/access/xpu2_hal.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/soc/access_unit_model.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_test_fixture.h"

namespace {

// A register that keeps nothing written to it.
class StuckRegister : public soc::Model {
 public:
  uint32_t Read32(uint64_t) override { return 0; }
  void Write32(uint64_t, uint32_t) override {}
};

class Xpu2HalTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_hal_reset();
  }
  StuckRegister stuck_;
};

TEST_F(Xpu2HalTest, StatusCodes) {
  hwio_write32(0x7a8000, 0x00010000);  // a chip without the revision adjustments
  ASSERT_EQ(tzbsp_xpu2_init_unit(6), 0);
  ASSERT_EQ(tzbsp_xpu2_init_unit(48), 0);  // configured, but no register base anywhere
  ASSERT_EQ(tzbsp_vmidmt_init_unit(24), 0);
  ASSERT_EQ(tzbsp_xpu2_init_unit(3), 0);
  ASSERT_EQ(tzbsp_vmidmt_init_unit(35), 0);
  // Unit 3's non-secure control and instance 35's secure bank control drop
  // what is written: read-back mismatches.
  soc::AttachModel(0x432000 + 0x080, 4, &stuck_);
  soc::AttachModel(0x0c800000 + 35 * 0x1000 + 0x400, 4, &stuck_);
  struct {
    const char* what;
    bool xpu;
    uint32_t id, slot, value;
    int want;
  } cases[] = {
      {"xpu id above 135", true, 136, TZBSP_XPU2_OP_DESCRIBE, 0, 1},
      {"vmidmt id above 57", false, 58, TZBSP_VMIDMT_OP_DESCRIBE, 0, 1},
      {"xpu without a configuration entry", true, 10, TZBSP_XPU2_OP_DESCRIBE, 0, 2},
      {"vmidmt without a configuration entry", false, 3, TZBSP_VMIDMT_OP_DESCRIBE, 0, 2},
      {"xpu slot 3 is empty", true, 6, 3, 0, 3},
      {"xpu slot past the table", true, 6, 28, 0, 3},
      {"vmidmt slot 1 is empty", false, 24, 1, 0, 3},
      {"no register base", true, 48, TZBSP_XPU2_OP_DESCRIBE, 0, 4},
      {"error report over 255", true, 6, TZBSP_XPU2_OP_SET_ERROR_REPORT, 256, 5},
      {"vmidmt error report 32", false, 24, TZBSP_VMIDMT_OP_SET_ERROR_REPORT, 32, 5},
      {"xpu control read back differs", true, 3, TZBSP_XPU2_OP_SET_ERROR_REPORT, 0xf, 6},
      {"vmidmt control read back differs", false, 35, TZBSP_VMIDMT_OP_SET_ERROR_REPORT, 1, 7},
      {"xpu describe", true, 6, TZBSP_XPU2_OP_DESCRIBE, 0, 0},
      {"xpu error report", true, 6, TZBSP_XPU2_OP_SET_ERROR_REPORT, 0x1f, 0},
      {"vmidmt error report", false, 24, TZBSP_VMIDMT_OP_SET_ERROR_REPORT, 0x1f, 0},
  };
  for (const auto& c : cases) {
    tzbsp_hal_args a = {};
    a.value = c.value;
    a.bank = c.want == 6 || c.want == 7 ? 1 : 0;
    int rc = c.xpu ? tzbsp_xpu2_call(c.id, c.slot, &a) : tzbsp_vmidmt_call(c.id, c.slot, &a);
    EXPECT_EQ(rc, c.want) << c.what;
  }
  EXPECT_EQ(tzbsp_xpu2_init_unit(136), 1);
  EXPECT_EQ(tzbsp_xpu2_init_unit(10), 2);
  EXPECT_EQ(tzbsp_vmidmt_init_unit(58), 1);

  // Errors that stay latched after the clear: 6 and 7.
  const uint32_t syn[3] = {0, 0, 0};
  xpu2_device* x = access_units_xpu(&soc::AccessUnits(), 6);
  vmidmt_device* v = access_units_vmidmt(&soc::AccessUnits(), 35);
  xpu2_device_inject_error(x, 1, 0x2, 0x1000, syn);
  vmidmt_device_inject_error(v, 1, 0x2, 0x1000, syn);
  EXPECT_EQ(tzbsp_hal_xpu2_clear_error(6, 1), 0);
  xpu2_device_inject_error(x, 1, 0x2, 0x1000, syn);
  soc::AttachModel(0x642000 + 0x0cc, 4, &stuck_);  // the status-clear register keeps nothing
  soc::AttachModel(0x0c800000 + 35 * 0x1000 + 0x44c, 4, &stuck_);
  EXPECT_EQ(tzbsp_hal_xpu2_clear_error(6, 1), 6);
  EXPECT_EQ(tzbsp_hal_vmidmt_clear_error(35, 1), 7);
  bool pending = false;
  EXPECT_EQ(tzbsp_hal_xpu2_error_pending(6, 1, &pending), 0);
  EXPECT_TRUE(pending);
}

TEST_F(Xpu2HalTest, MsaGroupLists) {
  ASSERT_EQ(tzbsp_xpu2_init_unit(3), 0);  // a memory unit
  ASSERT_EQ(tzbsp_xpu2_init_unit(6), 0);  // a register unit
  std::vector<uint32_t> too_long(TZBSP_XPU2_MSA_GROUPS + 1, 7);
  const uint32_t groups[] = {7, 4095, 4096, 70000};
  const uint32_t absent[] = {8};
  auto call = [](uint32_t id, uint32_t slot, const uint32_t* list, uint32_t n, bool* result) {
    tzbsp_hal_args a = {};
    a.list = list;
    a.count = n;
    int rc = tzbsp_xpu2_call(id, slot, &a);
    if (result != nullptr) *result = a.result;
    return rc;
  };
  bool in = false;
  EXPECT_EQ(call(3, TZBSP_XPU2_OP_MSA_ADD, too_long.data(), TZBSP_XPU2_MSA_GROUPS + 1, nullptr), 5);
  EXPECT_EQ(call(6, TZBSP_XPU2_OP_MSA_ADD, groups, 4, nullptr), 5);
  EXPECT_EQ(call(3, TZBSP_XPU2_OP_MSA_ADD, too_long.data(), TZBSP_XPU2_MSA_GROUPS, nullptr), 0);
  EXPECT_EQ(call(3, TZBSP_XPU2_OP_MSA_ADD, groups, 4, nullptr), 0);  // 4096 and up skipped
  EXPECT_EQ(call(3, TZBSP_XPU2_OP_MSA_QUERY, groups, 4, &in), 0);
  EXPECT_TRUE(in);
  EXPECT_EQ(call(3, TZBSP_XPU2_OP_MSA_QUERY, absent, 1, &in), 0);
  EXPECT_FALSE(in);
  EXPECT_EQ(call(3, TZBSP_XPU2_OP_MSA_REMOVE, groups, 1, nullptr), 0);
  EXPECT_EQ(call(3, TZBSP_XPU2_OP_MSA_QUERY, groups, 1, &in), 0);
  EXPECT_FALSE(in);
}

// Syndrome fields and flags of a bank's record, as the report prints them.
TEST_F(Xpu2HalTest, ErrorRecordFromSyndromes) {
  ASSERT_EQ(tzbsp_xpu2_init_unit(3), 0);
  const uint32_t syn[3] = {0x44b2a5c3, (1u << 30) | (1u << 25) | (1u << 15) | 0x2d0605, 0x6};
  xpu2_device_inject_error(access_units_xpu(&soc::AccessUnits(), 3), 0, 0x80000003, 0x812345678,
                           syn);
  tzbsp_hal_error e = {};
  ASSERT_EQ(tzbsp_hal_xpu2_read_error(3, 0, &e), 0);
  EXPECT_EQ(e.error_flags, 0x7u);
  EXPECT_EQ(e.bus_flags, (1u << 0) | (1u << 7) | (1u << 15) | (1u << 17) | (1u << 18));
  EXPECT_EQ(e.addr_low, 0x12345678u);
  EXPECT_EQ(e.addr_high, 0x8u);  // a memory unit with 35 address bits
  EXPECT_EQ(e.master, 0xc3u);
  EXPECT_EQ(e.apid, 0x05u);
  EXPECT_EQ(e.abid, 0x5u);
  EXPECT_EQ(e.avmid, 0xb2u);
  EXPECT_EQ(e.atid, 0x44u);
  EXPECT_EQ(e.apreq_priority, 0x5u);
  EXPECT_EQ(e.alen, 0x06u);
  EXPECT_EQ(e.asize, 0x5u);
  EXPECT_EQ(e.amem_type, 0x5u);
}

}  // namespace
