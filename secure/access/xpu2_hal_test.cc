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

// Identification 0 of a VMIDMT instance with eight stream-match entries and
// stream matching present (bit 27).
class MatchingIdent : public soc::Model {
 public:
  uint32_t Read32(uint64_t) override { return 8u | (1u << 27); }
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

// 2-bit VM fields: VM 1 read, VM 2 write, VM 3 both, VM 17 both.
constexpr uint32_t kPerm[2] = {(1u << 2) | (2u << 4) | (3u << 6), 3u << 2};

TEST_F(Xpu2HalTest, ConfigureAndVmPermissions) {
  tzbsp_hal_perm perm = {0, 0xffffffffu, {kPerm[0], kPerm[1]}};
  tzbsp_hal_args a = {};
  a.perm = &perm;
  a.value = 0x1 | 0x2;  // option bits 0 and 1
  // Configure sets the unit up itself.
  ASSERT_EQ(tzbsp_xpu2_call(3, TZBSP_XPU2_OP_CONFIGURE, &a), 0);
  EXPECT_EQ(hwio_read32(0x432000 + 0x000), 0x106u | 0x80u);
  EXPECT_EQ(hwio_read32(0x432000 + 0x080), 0x106u | 0x80u);
  EXPECT_EQ(hwio_read32(0x432000 + 0x100), 0x106u);
  EXPECT_EQ(hwio_read32(0x432000 + 0x0e0), (1u << 1) | (1u << 3) | (1u << 17));
  EXPECT_EQ(hwio_read32(0x432000 + 0x0e4), (1u << 2) | (1u << 3) | (1u << 17));
  ASSERT_EQ(tzbsp_xpu2_call(3, TZBSP_XPU2_OP_SET_DEFAULT_ACCESS, &a), 0);
  EXPECT_EQ(hwio_read32(0x432000 + 0x0a0), (1u << 3) | (1u << 17));  // value 3 only
  tzbsp_hal_perm back = {};
  a.perm = &back;
  ASSERT_EQ(tzbsp_xpu2_call(3, TZBSP_XPU2_OP_READ_SECURE_VMS, &a), 0);
  EXPECT_EQ(back.vm_mask, 0xffffffffu);
  EXPECT_EQ(back.perm[0], kPerm[0]);
  EXPECT_EQ(back.perm[1], kPerm[1]);
  ASSERT_EQ(tzbsp_xpu2_call(3, TZBSP_XPU2_OP_READ_DEFAULT_ACCESS, &a), 0);
  EXPECT_EQ(back.perm[0], 3u << 6);
  // The models have no MSA: its VM enables are refused; extra control is there.
  a.perm = &perm;
  EXPECT_EQ(tzbsp_xpu2_call(3, TZBSP_XPU2_OP_SET_MSA_VMS, &a), 5);
  hwio_write32(0x432000 + 0x100, 0xffffffe0u);
  EXPECT_EQ(tzbsp_xpu2_call(3, TZBSP_XPU2_OP_EXTRA_CONTROL_ON, &a), 0);
  EXPECT_EQ(hwio_read32(0x432000 + 0x100), 0x701u);
  // A secure control register that keeps nothing: 6, the later registers untouched.
  hwio_write32(0x432000 + 0x0e0, 0x55);
  soc::AttachModel(0x432000, 4, &stuck_);
  a.perm = &perm;
  EXPECT_EQ(tzbsp_xpu2_call(3, TZBSP_XPU2_OP_CONFIGURE, &a), 6);
  EXPECT_EQ(hwio_read32(0x432000 + 0x0e0), 0x55u);
  EXPECT_EQ(tzbsp_xpu2_call(10, TZBSP_XPU2_OP_CONFIGURE, &a), 2);
}

TEST_F(Xpu2HalTest, PartitionsWriteAndReadBack) {
  ASSERT_EQ(tzbsp_xpu2_init_unit(3), 0);  // memory unit, address bits 12-35
  ASSERT_EQ(tzbsp_xpu2_init_unit(6), 0);  // register unit, 13 groups
  struct {
    const char* what;
    uint32_t id, index;
    tzbsp_hal_partition part;
    int want;
  } cases[] = {
      {"memory unit through the staging registers",
       3,
       2,
       {0x880000fffull, 0x8800fffffull, 0, 0xc, 0xc, 0, 0, false, false, false, 0x4 | 0x1, true},
       0},
      {"register unit, group off, mode 1",
       6,
       12,
       {0x1000, 0x1fff, 1, 0x3, 0x1, 0, 0, false, false, false, 0x8, false},
       0},
      {"access mode 3", 6, 0, {0, 0, 3, 0, 0, 0, 0, false, false, false, 0, true}, 5},
      {"group past the unit", 6, 13, {0, 0, 0, 0, 0, 0, 0, false, false, false, 0, true}, 5},
  };
  for (auto& c : cases) {
    tzbsp_hal_args a = {};
    a.index = c.index;
    a.part = &c.part;
    EXPECT_EQ(tzbsp_xpu2_call(c.id, TZBSP_XPU2_OP_WRITE_PARTITION, &a), c.want) << c.what;
    if (c.want != 0) continue;
    tzbsp_hal_partition back = {};
    a.part = &back;
    ASSERT_EQ(tzbsp_xpu2_call(c.id, TZBSP_XPU2_OP_READ_PARTITION, &a), 0) << c.what;
    const uint64_t mask = c.id == 3 ? 0xffffff000ull : ~0ull;
    EXPECT_EQ(back.start, c.part.start & mask) << c.what;
    EXPECT_EQ(back.end, c.part.end & mask) << c.what;
    EXPECT_EQ(back.mode, c.part.mode) << c.what;
    EXPECT_EQ(back.options, c.part.options) << c.what;
    EXPECT_EQ(back.enabled, c.part.enabled) << c.what;
    EXPECT_EQ(back.read_vms, c.id == 3 ? 0xcu : c.part.read_vms) << c.what;
  }
  // Group off and on again (memory units only turn a group on).
  tzbsp_hal_args a = {};
  a.index = 2;
  EXPECT_EQ(tzbsp_xpu2_call(3, TZBSP_XPU2_OP_GROUP_OFF, &a), 0);
  EXPECT_EQ(hwio_read32(0x432000 + 0x200 + 2 * 0x80 + 0x58), 0x80000000u);
  EXPECT_EQ(tzbsp_xpu2_call(3, TZBSP_XPU2_OP_GROUP_ON, &a), 0);
  EXPECT_EQ(hwio_read32(0x432000 + 0x200 + 2 * 0x80 + 0x58), 0u);
  EXPECT_EQ(tzbsp_xpu2_call(6, TZBSP_XPU2_OP_GROUP_ON, &a), 5);
  // A group whose range registers keep nothing: the read-back differs.
  soc::AttachModel(0x642000 + 0x200 + 0x40, 4, &stuck_);
  tzbsp_hal_partition p = {0x1000, 0x1fff, 0, 1, 1, 0, 0, false, false, false, 0, true};
  a.index = 0;
  a.part = &p;
  EXPECT_EQ(tzbsp_xpu2_call(6, TZBSP_XPU2_OP_WRITE_PARTITION, &a), 6);
}

TEST_F(Xpu2HalTest, MsaBitmapListAndMembership) {
  ASSERT_EQ(tzbsp_xpu2_init_unit(3), 0);
  const uint32_t groups[] = {900, 5, 4095};
  tzbsp_hal_args a = {};
  a.list = groups;
  a.count = 3;
  ASSERT_EQ(tzbsp_xpu2_call(3, TZBSP_XPU2_OP_MSA_ADD, &a), 0);
  uint32_t out[2] = {};
  a = {};
  a.out_list = out;
  a.count = 2;
  ASSERT_EQ(tzbsp_xpu2_call(3, TZBSP_XPU2_OP_MSA_LIST, &a), 0);
  EXPECT_EQ(a.value, 3u);  // the count, with the first two listed
  EXPECT_EQ(out[0], 5u);
  EXPECT_EQ(out[1], 900u);
  a.index = 4095;
  ASSERT_EQ(tzbsp_xpu2_call(3, TZBSP_XPU2_OP_MSA_MEMBER, &a), 0);
  EXPECT_TRUE(a.result);
  a.index = 4096;
  ASSERT_EQ(tzbsp_xpu2_call(3, TZBSP_XPU2_OP_MSA_MEMBER, &a), 0);
  EXPECT_FALSE(a.result);
}

TEST_F(Xpu2HalTest, VmidmtConfigureAndStreams) {
  const uint64_t base = 0x0c800000 + 24 * 0x1000;
  ASSERT_EQ(tzbsp_vmidmt_init_unit(24), 0);
  tzbsp_hal_args a = {};
  hwio_write32(base + 0xe00 + 4 * 5, 0x77);
  ASSERT_EQ(tzbsp_vmidmt_call(24, TZBSP_VMIDMT_OP_CONFIGURE, &a), 0);
  EXPECT_EQ(hwio_read32(base + 0x000), 0x111u);
  EXPECT_EQ(hwio_read32(base + 0x400), 0x111u);
  EXPECT_EQ(hwio_read32(base + 0x490), 1u);
  EXPECT_EQ(hwio_read32(base + 0x004), 32u << 8);
  EXPECT_EQ(hwio_read32(base + 0x09c), 0xffffffffu);
  EXPECT_EQ(hwio_read32(base + 0xc00 + 4 * 5), 0x10000u);
  EXPECT_EQ(hwio_read32(base + 0xe00 + 4 * 5), 0u);
  a.bank = 1;
  ASSERT_EQ(tzbsp_vmidmt_call(24, TZBSP_VMIDMT_OP_BANK_OFF, &a), 0);
  EXPECT_EQ(hwio_read32(base + 0x400), 0x110u);
  ASSERT_EQ(tzbsp_vmidmt_call(24, TZBSP_VMIDMT_OP_BANK_ON, &a), 0);
  EXPECT_EQ(hwio_read32(base + 0x400), 0x111u);

  tzbsp_hal_stream st = {7, 0x10003, 0x11, true};
  a.stream = &st;
  ASSERT_EQ(tzbsp_vmidmt_call(24, TZBSP_VMIDMT_OP_PROGRAM_STREAM, &a), 0);
  tzbsp_hal_stream back = {7, 0, 0, false};
  a.stream = &back;
  ASSERT_EQ(tzbsp_vmidmt_call(24, TZBSP_VMIDMT_OP_READ_STREAM, &a), 0);
  EXPECT_EQ(back.config, 0x10003u);
  EXPECT_EQ(back.attr, 0x11u);
  EXPECT_TRUE(back.enabled);
  const uint32_t sids[] = {~(1u << 7)};
  a.list = sids;
  a.count = 1;
  ASSERT_EQ(tzbsp_vmidmt_call(24, TZBSP_VMIDMT_OP_LOAD_SIDS, &a), 0);
  ASSERT_EQ(tzbsp_vmidmt_call(24, TZBSP_VMIDMT_OP_READ_STREAM, &a), 0);
  EXPECT_FALSE(back.enabled);
  a.count = 5;
  EXPECT_EQ(tzbsp_vmidmt_call(24, TZBSP_VMIDMT_OP_LOAD_SIDS, &a), 5);

  // Streams 0x21 and 0x23 share one match entry: value 0x23, mask 0x2.
  const uint32_t ids[] = {0x21, 0x23};
  a.list = ids;
  a.count = 2;
  a.index = 3;
  a.stream = &st;
  ASSERT_EQ(tzbsp_vmidmt_call(24, TZBSP_VMIDMT_OP_PROGRAM_MATCH, &a), 0);
  EXPECT_EQ(hwio_read32(base + 0x800 + 4 * 3), 0x80000000u | (0x2u << 16) | 0x23u);
  EXPECT_EQ(hwio_read32(base + 0xc00 + 4 * 3), 0x10003u);

  st.stream = 32;  // past the instance's entries
  EXPECT_EQ(tzbsp_vmidmt_call(24, TZBSP_VMIDMT_OP_PROGRAM_STREAM, &a), 5);
  st.stream = 7;
  soc::AttachModel(base + 0xc00 + 4 * 7, 4, &stuck_);
  EXPECT_EQ(tzbsp_vmidmt_call(24, TZBSP_VMIDMT_OP_PROGRAM_STREAM, &a), 7);
  EXPECT_EQ(tzbsp_vmidmt_call(24, 1, &a), 3);
}

// On an instance with stream matching a stream's configuration lives in the
// match entry that names it: found when there is one, else the first free
// entry is taken; an entry at or above the secure count trades places with
// the first entry above the secure ones, and the count grows by one.
TEST_F(Xpu2HalTest, VmidmtStreamMatchingEntries) {
  const uint64_t base = 0x0c800000 + 24 * 0x1000;
  MatchingIdent ident;
  soc::AttachModel(base + 0x020, 4, &ident);
  ASSERT_EQ(tzbsp_vmidmt_init_unit(24), 0);
  tzbsp_hal_args a = {};
  ASSERT_EQ(tzbsp_vmidmt_call(24, TZBSP_VMIDMT_OP_CONFIGURE, &a), 0);
  ASSERT_EQ(hwio_read32(base + 0x004), 8u << 8);
  auto program = [&](uint32_t stream, uint32_t config, uint32_t attr) {
    tzbsp_hal_stream st = {stream, config, attr, true};
    a.stream = &st;
    return tzbsp_vmidmt_call(24, TZBSP_VMIDMT_OP_PROGRAM_STREAM, &a);
  };
  auto match = [&](uint32_t i) { return hwio_read32(base + 0x800 + 4 * i); };
  auto config = [&](uint32_t i) { return hwio_read32(base + 0xc00 + 4 * i); };
  auto attr = [&](uint32_t i) { return hwio_read32(base + 0xe00 + 4 * i); };

  ASSERT_EQ(program(0x41, 0x10003, 0x11), 0);
  EXPECT_EQ(match(0), 0x80000041u);
  EXPECT_EQ(config(0), 0x10003u);
  EXPECT_EQ(attr(0), 0x11u);
  EXPECT_EQ(hwio_read32(base + 0x080 + 4 * 2), 1u << 1) << "stream 0x41's enable bit";
  ASSERT_EQ(program(0x41, 0x10005, 0x12), 0);  // the same entry again
  EXPECT_EQ(config(0), 0x10005u);
  EXPECT_EQ(match(1), 0u);
  ASSERT_EQ(program(0x07, 0x10004, 0), 0);
  EXPECT_EQ(match(1), 0x80000007u);
  tzbsp_hal_stream back = {0x41, 0, 0, false};
  a.stream = &back;
  ASSERT_EQ(tzbsp_vmidmt_call(24, TZBSP_VMIDMT_OP_READ_STREAM, &a), 0);
  EXPECT_EQ(back.config, 0x10005u);
  EXPECT_EQ(back.attr, 0x12u);
  EXPECT_TRUE(back.enabled);

  // Secure count 1: the new entry for stream 9 (free entry 2) trades places
  // with entry 1, which now lies above the secure ones.
  hwio_write32(base + 0x004, 1u << 8);
  ASSERT_EQ(program(0x09, 0x10006, 0x13), 0);
  EXPECT_EQ(match(1), 0x80000009u);
  EXPECT_EQ(config(1), 0x10006u);
  EXPECT_EQ(attr(1), 0x13u);
  EXPECT_EQ(match(2), 0x80000007u);
  EXPECT_EQ(config(2), 0x10004u);
  EXPECT_EQ(hwio_read32(base + 0x004), 2u << 8);

  EXPECT_EQ(program(128, 0x10000, 0), 5) << "past the enable bitmap";
  for (uint32_t stream = 0x50; stream < 0x55; ++stream) ASSERT_EQ(program(stream, 0x10000, 0), 0);
  EXPECT_EQ(program(0x60, 0x10000, 0), 5) << "every entry taken";
}

}  // namespace
