#include "secure/monitor/monitor.h"

#include <gtest/gtest.h>

#include "platform/soc/soc.h"
#include "secure/kernel/target_layout.h"

namespace {

constexpr uint64_t kNsScr = 0x505;
constexpr uint64_t kScratch = tzbsp_layout::kBootScratchReg;
constexpr uint64_t kOldScratch = tzbsp_layout::kOldScratchReg;

class Monitor : public ::testing::Test {
 protected:
  void SetUp() override {
    soc::Reset();
    tzbsp_mon_init_state(0);
    soc::Reg(SYSREG_ESR_EL3) = uint64_t{0x17} << 26;  // SMC from AArch64
  }

  // A normal-world SMC as the monitor's vector hands it over.
  tzbsp_mon_frame NsSmc(std::initializer_list<uint64_t> regs) {
    tzbsp_mon_frame f = {};
    int i = 0;
    for (uint64_t r : regs) f.regs[i++] = r;
    tzbsp_mon_exception(&f, TZBSP_VEC_A64_SYNC, kNsScr);
    return f;
  }
};

TEST_F(Monitor, IdsAnsweredByTheMonitor) {
  struct {
    uint64_t id;
    int64_t x0;
  } cases[] = {
      {0x3400fa04, -4}, {0xb400fa04, -4}, {0xf400fa04, -4}, {3, -1},
      {0x02000305, -4}, {0x82000305, -4}, {0x02000112, -1},
  };
  for (const auto& c : cases) {
    tzbsp_mon_frame f = NsSmc({c.id, 0, 0, 0});
    EXPECT_EQ(static_cast<int64_t>(f.regs[0]), c.x0) << std::hex << c.id;
  }
  EXPECT_EQ(g_tzbsp_mon.kernel_entry_lock.owner, 0u) << "none of them entered the kernel";
}

TEST_F(Monitor, ServesIdQuery) {
  struct {
    uint64_t id;
    int expect;
  } cases[] = {{0x84000003, 1}, {0xc4000003, 1}, {0x84000010, 0}, {0x84000020, 1},
               {0x02000502, 1}, {0x02000601, 0}, {3, 1}};
  for (const auto& c : cases) EXPECT_EQ(tzbsp_mon_serves_id(c.id), c.expect) << std::hex << c.id;
}

// The normal world may write the boot scratch register, but never its debug
// scratch bit (bit 4), which start-up security decisions follow.
TEST_F(Monitor, ScratchWriteKeepsDebugBit) {
  struct {
    uint32_t version;  // chip-version register
    uint64_t reg;      // where the value lives
    int shift;         // 16: top half of the old-revision register
  } layouts[] = {
      {0x00000300, kScratch, 0}, {0x00040000, kScratch, 0}, {0x00000200, kOldScratch, 16}};
  for (const auto& l : layouts) {
    soc::Reset();
    soc::Reg(SYSREG_ESR_EL3) = uint64_t{0x17} << 26;
    soc::PokeRegister(tzbsp_layout::kChipVersionReg, l.version);
    soc::PokeRegister(l.reg, 0x1204);  // low half of the old register is not the value's
    NsSmc({0x02000502, 0, kScratch, 0xffffffff});
    uint32_t value = soc::PeekRegister(l.reg) >> l.shift;
    EXPECT_EQ(value, static_cast<uint32_t>(0xffffffefu << l.shift) >> l.shift) << l.version;
    if (l.shift) {
      EXPECT_EQ(soc::PeekRegister(l.reg) & 0xffff, 0x1204u);
    }

    soc::PokeRegister(l.reg, 0x10u << l.shift);
    NsSmc({0x02000502, 0, kScratch, 0x3});
    EXPECT_EQ(soc::PeekRegister(l.reg) >> l.shift, 0x13u) << "bit 4 stays set";

    tzbsp_mon_frame f = NsSmc({0x02000501, 0, kScratch});
    EXPECT_EQ(f.regs[0], 0u);
    EXPECT_EQ(f.regs[1], 0x13u);
    f = NsSmc({0x02000501, 0, kScratch + 4});
    EXPECT_EQ(f.regs[1], 0u) << "another address reads 0";
  }
  NsSmc({0x02000502, 0, kScratch + 4, 0xff});
  EXPECT_EQ(soc::PeekRegister(kScratch + 4), 0u) << "another address is not written";
}

TEST_F(Monitor, SuspendedKernelRefusesOtherCalls) {
  g_tzbsp_mon.suspended = 1;
  tzbsp_mon_frame f = NsSmc({0x02000601, 1, 0, 0, 0, 0, 0});
  EXPECT_EQ(static_cast<int64_t>(f.regs[0]), -13);
  EXPECT_EQ(g_tzbsp_mon.kernel_entry_lock.owner, 0u);
  // With x6 = 1 the call enters the kernel under the entry lock.
  NsSmc({0x02000601, 1, 0, 0, 0, 0, 1});
  EXPECT_EQ(g_tzbsp_mon.kernel_entry_lock.owner, 1u);
  EXPECT_EQ(g_tzbsp_mon.suspended, 0);
}

TEST_F(Monitor, FirstEntryPreparedByInitDone) {
  struct {
    uint64_t x4, x5, scr, spsr;
  } cases[] = {{2, 2, 0x504, 0x89}, {0, 2, 0x104, 0x9a}, {2, 0, 0x404, 0x85}, {0, 0, 0x4, 0x93}};
  for (const auto& c : cases) {
    tzbsp_mon_frame f = {};
    f.regs[0] = 0x0e;
    f.regs[1] = 0xaa;
    f.regs[2] = 0xbb;
    f.regs[3] = 0x40000000;
    f.regs[4] = c.x4;
    f.regs[5] = c.x5;
    f.regs[6] = 0x1234;
    f.regs[7] = 0x5678;
    tzbsp_mon_exception(&f, TZBSP_VEC_A64_SYNC, 0xe00);
    const tzbsp_world_ctx& pc = g_tzbsp_mon.cpu[0];
    EXPECT_EQ(f.regs[0], 0u);
    EXPECT_EQ(pc.state, TZBSP_CTX_FIRST_ENTRY);
    EXPECT_EQ(pc.regs[0], 0xaau);
    EXPECT_EQ(pc.el1.w[TZBSP_EL1_ELR_EL3], 0x40000000u);
    EXPECT_EQ(pc.el1.w[TZBSP_EL1_SCR_EL3], c.scr);
    EXPECT_EQ(pc.el1.w[TZBSP_EL1_SPSR_EL3], c.spsr);
    EXPECT_EQ(g_tzbsp_mon.smc_loop_entry, 0x1234u);
  }
}

}  // namespace
