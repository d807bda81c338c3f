#include "secure/monitor/monitor.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/soc/soc.h"
#include "platform/soc/translation.h"
#include "secure/kernel/monitor_call.h"
#include "secure/kernel/target_layout.h"
#include "secure/monitor/mmu.h"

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

// Entering or resuming the secondary context before service 0x34 set it up
// is refused in place: its zeroed state would run from address 0.
TEST_F(Monitor, SecondaryContextMustBeSetUpFirst) {
  for (uint64_t service :
       {uint64_t{TZBSP_MON_SECONDARY_ENTER}, uint64_t{TZBSP_MON_SECONDARY_RESUME}}) {
    tzbsp_mon_frame f = {};
    f.regs[0] = service;
    f.regs[1] = 0x11;
    uint64_t scr = tzbsp_mon_exception(&f, TZBSP_VEC_A64_SYNC, 0xe00);
    EXPECT_EQ(static_cast<int64_t>(f.regs[0]), -4) << std::hex << service;
    EXPECT_EQ(scr, 0xe00u) << "the kernel goes on";
    EXPECT_EQ(g_tzbsp_mon.secondary.regs[0], 0u);
  }
  tzbsp_mon_frame setup = {};
  setup.regs[0] = TZBSP_MON_SECONDARY_SETUP;
  setup.regs[1] = 0x88000000;
  EXPECT_EQ(tzbsp_mon_exception(&setup, TZBSP_VEC_A64_SYNC, 0xe00), 0x208u);
  EXPECT_EQ(setup.regs[0], 0u) << "r0 of the new context";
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

namespace {

// One CPU's round trip: a normal-world SMC enters the kernel, the kernel's
// loop answers with service 0x00 or 0x01, the normal world resumes.
class WorldSwitch : public Monitor {
 protected:
  void SetUp() override {
    Monitor::SetUp();
    // The kernel's saved state: it continues after its last monitor call.
    for (int i = 0; i < TZBSP_FRAME_WORDS; ++i) g_tzbsp_mon.kernel.regs[i] = 0x5000 + i;
    g_tzbsp_mon.kernel.el1.w[TZBSP_EL1_SCR_EL3] = 0xe00;
    g_tzbsp_mon.kernel.el1.w[TZBSP_EL1_SPSR_EL3] = 0x3c5;
    g_tzbsp_mon.kernel.el1.w[TZBSP_EL1_ELR_EL3] = 0x0e001000;
    g_tzbsp_mon.ns.el1.w[TZBSP_EL1_SCR_EL3] = 0x504;
  }
  static tzbsp_mon_frame NsFrame() {
    tzbsp_mon_frame f = {};
    for (int i = 0; i < TZBSP_FRAME_WORDS; ++i) f.regs[i] = 0x100 + i;
    f.regs[0] = 0x02000601;
    return f;
  }
};

TEST_F(WorldSwitch, ResultsReturnWithCleanedRegisters) {
  tzbsp_mon_frame f = NsFrame();
  soc::Reg(SYSREG_ELR_EL3) = 0x40201234;
  soc::Reg(SYSREG_SPSR_EL3) = 0x3c9;
  uint64_t scr = tzbsp_mon_exception(&f, TZBSP_VEC_A64_SYNC, 0x505);
  EXPECT_EQ(scr, 0xe00u);
  EXPECT_EQ(g_tzbsp_mon.kernel_entry_lock.owner, 1u);
  EXPECT_EQ(f.regs[0], 0x02000601u) << "the kernel gets the caller's x0..x7";
  EXPECT_EQ(f.regs[7], 0x107u);
  EXPECT_EQ(f.regs[8], 0x5008u) << "and its own x8..x30";
  EXPECT_EQ(soc::Reg(SYSREG_ELR_EL3), 0x0e001000u);
  EXPECT_EQ(soc::Reg(SYSREG_SPSR_EL3) & 0xc0, 0xc0u) << "IRQ and FIQ masked";

  // The loop answers with service 0x00 and four result words.
  tzbsp_mon_frame k = f;
  k.regs[0] = TZBSP_MON_RETURN_RESULTS;
  for (int i = 1; i <= 4; ++i) k.regs[i] = 0xa0 + i;
  scr = tzbsp_mon_exception(&k, TZBSP_VEC_A64_SYNC, 0xe00);
  EXPECT_EQ(scr, 0x505u);
  EXPECT_EQ(g_tzbsp_mon.kernel_entry_lock.owner, 0u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(k.regs[i], 0xa1u + i);
  for (int i = 4; i <= 17; ++i) EXPECT_EQ(k.regs[i], 0u) << "x" << i;
  for (int i = 18; i <= 30; ++i) EXPECT_EQ(k.regs[i], 0x100u + i) << "x" << i;
  EXPECT_EQ(soc::Reg(SYSREG_ELR_EL3), 0x40201234u);
}

TEST_F(WorldSwitch, ReturnAsIsKeepsTheCallersRegisters) {
  tzbsp_mon_frame f = NsFrame();
  tzbsp_mon_exception(&f, TZBSP_VEC_A64_SYNC, 0x505);
  f.regs[0] = TZBSP_MON_RETURN_AS_IS;
  tzbsp_mon_exception(&f, TZBSP_VEC_A64_SYNC, 0xe00);
  EXPECT_EQ(f.regs[0], 0x02000601u);
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(f.regs[i], 0x100u + i) << "x" << i;
  for (int i = 9; i <= 17; ++i) EXPECT_EQ(f.regs[i], 0u) << "x" << i;
}

TEST_F(WorldSwitch, SecureFiqWhileTheNormalWorldRuns) {
  g_tzbsp_mon.smc_loop_entry = 0x0e002000;
  g_tzbsp_mon.int_sp_el1[0] = 0x0e0f0000;
  tzbsp_mon_frame f = NsFrame();
  soc::Reg(SYSREG_ELR_EL3) = 0x40205678;
  soc::Reg(SYSREG_SPSR_EL3) = 0x3c9;
  uint64_t scr = tzbsp_mon_exception(&f, TZBSP_VEC_A64_FIQ, 0x505);
  EXPECT_EQ(scr, 0xe00u);
  EXPECT_EQ(g_tzbsp_mon.cpu[0].state, TZBSP_CTX_FIQ_PREEMPTED);
  EXPECT_EQ(f.regs[0], 3u) << "the loop starts with x0 = 3";
  EXPECT_EQ(f.regs[TZBSP_FRAME_SP_EL1], 0x0e0f0000u);
  EXPECT_EQ(soc::Reg(SYSREG_ELR_EL3), 0x0e002000u);
  EXPECT_EQ(g_tzbsp_mon.kernel_entry_lock.owner, 0u) << "no entry lock for interrupts";

  tzbsp_mon_frame k = f;
  k.regs[0] = TZBSP_MON_FIQ_DONE;
  scr = tzbsp_mon_exception(&k, TZBSP_VEC_A64_SYNC, 0xe00);
  EXPECT_EQ(scr, 0x505u);
  EXPECT_EQ(g_tzbsp_mon.cpu[0].state, TZBSP_CTX_IDLE);
  tzbsp_mon_frame expect = NsFrame();
  for (int i = 0; i < TZBSP_FRAME_WORDS; ++i) EXPECT_EQ(k.regs[i], expect.regs[i]) << i;
  EXPECT_EQ(soc::Reg(SYSREG_ELR_EL3), 0x40205678u);
}

}  // namespace

namespace {

// Forwarded ids run a registered kernel routine on the calling CPU, outside
// the kernel entry lock; the routine's answer goes back through service 0x21.
TEST_F(WorldSwitch, PsciRoutineGetsTheCallersArgumentsAndItsAnswerReturns) {
  g_tzbsp_mon.psci_routine = 0x0e003000;
  g_tzbsp_mon.pc_routine = 0x0e004000;
  struct Case {
    uint64_t id;
    uint64_t routine;
    uint64_t x[8];  // what the routine finds in x0..x7
  } cases[] = {
      // CPU_ON: target, entry and context id in x1..x3.
      {0xc4000003, 0x0e003000, {0xc4000003, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107}},
      // The power-collapse id: x0 = 0, x1 = the caller's x2.
      {0x02000102, 0x0e004000, {0, 0x102, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    tzbsp_mon_frame f = NsFrame();
    f.regs[0] = c.id;
    soc::Reg(SYSREG_ELR_EL3) = 0x40201234;
    tzbsp_mon_exception(&f, TZBSP_VEC_A64_SYNC, 0x505);
    EXPECT_EQ(soc::Reg(SYSREG_ELR_EL3), c.routine);
    EXPECT_EQ(g_tzbsp_mon.kernel_entry_lock.owner, 0u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(f.regs[i], c.x[i]) << "x" << i;
    EXPECT_EQ(f.regs[8], 0x5008u);
  }

  // The PSCI answer of a CPU that was turned on again: the result words and
  // the normal-world address to continue at.
  tzbsp_mon_frame f = NsFrame();
  f.regs[0] = 0xc4000002;
  tzbsp_mon_exception(&f, TZBSP_VEC_A64_SYNC, 0x505);
  tzbsp_mon_frame k = f;
  k.regs[0] = TZBSP_MON_RESUME_ENTRY_AT;
  for (int i = 1; i <= 4; ++i) k.regs[i] = 0xa0 + i;
  k.regs[8] = 0x40208000;
  uint64_t scr = tzbsp_mon_exception(&k, TZBSP_VEC_A64_SYNC, 0xe00);
  EXPECT_EQ(scr, 0x505u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(k.regs[i], 0xa1u + i);
  EXPECT_EQ(k.regs[4], 0x104u) << "x4..x30 as the caller left them";
  EXPECT_EQ(soc::Reg(SYSREG_ELR_EL3), 0x40208000u);
}

}  // namespace

namespace {

// Service 0x22 from the kernel: the power-collapse entry calls it while it
// holds its cluster's lock (and must not wait for itself); another caller
// gets the lock taken and released around the bookkeeping.
TEST_F(WorldSwitch, ClusterBookkeepingUnderTheCallersClusterLock) {
  for (bool held : {true, false}) {
    SCOPED_TRACE(held);
    g_tzbsp_mon.cluster_count[0] = 0;
    g_tzbsp_mon.cluster_lock[0].owner = held ? 1 : 0;  // CPU 0's hold
    tzbsp_mon_frame k = NsFrame();
    k.regs[0] = TZBSP_MON_CLUSTER_STATE;
    k.regs[1] = 1;
    tzbsp_mon_exception(&k, TZBSP_VEC_A64_SYNC, 0xe00);
    EXPECT_EQ(g_tzbsp_mon.cluster_count[0], 1u);
    EXPECT_EQ(g_tzbsp_mon.cluster_flag[0], 1u);
    EXPECT_EQ(g_tzbsp_mon.cluster_lock[0].owner, held ? 1u : 0u);
  }
}

}  // namespace

namespace {

// The page-table entry that maps va in tables of 4 KiB pages, or 0.
uint64_t PageEntry(const uint64_t* l1, uint64_t va) {
  uint64_t d = l1[(va >> 30) & 7];
  for (int shift : {21, 12}) {
    if ((d & 3) != 3) return 0;
    d = reinterpret_cast<const uint64_t*>(d & 0x0000fffffffff000ull)[(va >> shift) & 511];
  }
  return (d & 3) == 3 ? d : 0;
}

// Services 0x06 and 0x07 clear the normal-world context and map the pages
// from the one holding x1 to the one holding x1 + 0x1050 read-only and
// execute-never (attributes 0x8065) in the monitor's live tables.
// Empty live EL3 tables with the monitor's pool sizes, as the monitor's
// services find them after cold boot.
class LiveEl3Tables {
 public:
  LiveEl3Tables() : pool_(512 * 7 + 512, 0) {
    soc::Reg(SYSREG_CURRENTEL) = 3u << 2;
    l1 = reinterpret_cast<uint64_t*>((reinterpret_cast<uintptr_t>(pool_.data()) + 4095) &
                                     ~uintptr_t{4095});
    ctx_.l1_table = l1;
    ctx_.l2_pool = l1 + 512;
    ctx_.l2_count = 2;
    ctx_.l3_pool = l1 + 512 * 3;
    ctx_.l3_count = 4;
    end_[0].pa = TZBSP_MMU_REGION_END;
    EXPECT_EQ(tzbsp_mmu_ctx_install(&ctx_), 0);
    EXPECT_EQ(tzbsp_mmu_build(end_, 2), 0);
    g_tzbsp_mon_target.el3_regions = end_;
  }
  ~LiveEl3Tables() {
    g_tzbsp_mon_target.el3_regions = nullptr;
    tzbsp_mmu_ctx_install(nullptr);
  }
  uint64_t* l1 = nullptr;

 private:
  std::vector<uint64_t> pool_;
  tzbsp_mmu_ctx ctx_ = {};
  tzbsp_mmu_region end_[2] = {};
};

TEST_F(Monitor, NsContextServicesMapTheirPages) {
  LiveEl3Tables tables;
  uint64_t* aligned = tables.l1;
  for (uint64_t service : {uint64_t{0x06}, uint64_t{0x07}}) {
    g_tzbsp_mon.ns.regs[3] = 0x77;
    tzbsp_mon_frame f = {};
    f.regs[0] = service;
    f.regs[1] = service == 0x06 ? 0x0e001ff8 : 0x0e010000;
    tzbsp_mon_exception(&f, TZBSP_VEC_A64_SYNC, 0x400);
    EXPECT_EQ(f.regs[0], 0u);
    EXPECT_EQ(g_tzbsp_mon.ns.regs[3], 0u) << "the normal-world context is cleared";
    const uint64_t first = f.regs[1] & ~uint64_t{0xfff};
    const uint64_t last = (f.regs[1] + 0x1050) & ~uint64_t{0xfff};
    for (uint64_t va = first - 0x1000; va <= last + 0x1000; va += 0x1000) {
      const uint64_t e = PageEntry(aligned, va);
      const bool inside = va >= first && va <= last;
      EXPECT_EQ(e != 0, inside) << std::hex << va;
      if (inside) {
        EXPECT_EQ(e & 0xfffffffff000ull, va) << std::hex << va;
        EXPECT_EQ(e & 0x00600000000000c0ull, (uint64_t{1} << 54) | 0x80) << "read-only, XN";
      }
    }
  }
}

// Service 0x29 maps (x3 non-zero, attributes 0x8045) or unmaps (x3 = 0) the
// range x1, length x2 in whole pages. A length near 2^64 must not round to a
// small size: the tables refuse it and keep what they map.
TEST_F(Monitor, RangeServiceMapsWholePagesAndRefusesAWrappingLength) {
  LiveEl3Tables tables;
  constexpr uint64_t kBase = 0x0e020000;
  auto range = [](uint64_t len, uint64_t map) {
    tzbsp_mon_frame f = {};
    f.regs[0] = TZBSP_MON_MAP_RANGE;
    f.regs[1] = kBase;
    f.regs[2] = len;
    f.regs[3] = map;
    tzbsp_mon_exception(&f, TZBSP_VEC_A64_SYNC, 0x400);
    EXPECT_EQ(f.regs[0], 0u);
  };
  auto mapped = [&tables](uint64_t va) { return PageEntry(tables.l1, va) != 0; };

  range(0x1001, 1);  // two pages: the second is partly covered
  for (uint64_t page : {0, 1}) {
    uint64_t e = PageEntry(tables.l1, kBase + page * 0x1000);
    EXPECT_EQ(e & 0xfffffffff000ull, kBase + page * 0x1000);
    EXPECT_EQ(e & 0x00600000000000dcull, (uint64_t{1} << 54) | (5u << 2)) << "write-back, XN";
  }
  EXPECT_FALSE(mapped(kBase + 0x2000));

  for (uint64_t len : {~uint64_t{0}, ~uint64_t{0} - 0x7ff}) {
    SCOPED_TRACE(len);
    range(len, 0);
    EXPECT_TRUE(mapped(kBase) && mapped(kBase + 0x1000)) << "nothing unmapped";
    range(len, 1);
    EXPECT_FALSE(mapped(kBase + 0x2000)) << "nothing mapped";
  }

  range(0x2000, 0);
  EXPECT_FALSE(mapped(kBase) || mapped(kBase + 0x1000));
}

// Services 0x2c and 0x2d check a normal-world address as the normal world's
// EL1 sees it in memory: through its stage 1 and the hypervisor's stage 2
// (a stage-1 walk alone answers an intermediate address), for reading or
// writing, and answer PAR_EL1; the kernel's own PAR_EL1 comes back after.
TEST_F(Monitor, NsAddressChecksWalkBothStages) {
  struct {
    uint64_t service;
    tzbsp_sysop op;
  } cases[] = {{TZBSP_MON_NS_AT_READ, SYSOP_AT_S12E1R}, {TZBSP_MON_NS_AT_WRITE, SYSOP_AT_S12E1W}};
  soc::MapPage(0x40001000, 0x80005000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.service);
    soc::Reg(SYSREG_PAR_EL1) = 0x1234000;  // the kernel's
    const size_t start = soc::OpLog(0).size();
    tzbsp_mon_frame f = {};
    f.regs[0] = c.service;
    f.regs[1] = 0x40001234;
    tzbsp_mon_exception(&f, TZBSP_VEC_A64_SYNC, 0xe00);
    EXPECT_EQ(f.regs[0], 0x80005000u);
    EXPECT_EQ(soc::Reg(SYSREG_PAR_EL1), 0x1234000u);
    std::vector<tzbsp_sysop> walks;
    for (size_t i = start; i < soc::OpLog(0).size(); ++i) {
      const soc::SysOp& op = soc::OpLog(0)[i];
      if (op.op == SYSOP_AT_S1E1R || op.op == SYSOP_AT_S1E1W || op.op == SYSOP_AT_S12E1R ||
          op.op == SYSOP_AT_S12E1W) {
        walks.push_back(op.op);
        EXPECT_EQ(op.arg, 0x40001234u);
      }
    }
    EXPECT_EQ(walks, std::vector<tzbsp_sysop>{c.op});
  }
}

}  // namespace

namespace {

// Service 0x1d on a CPU with no prepared entry leaves towards the normal
// world, but the kernel entry lock stays with the CPU that took it: another
// CPU's request is still in the kernel.
TEST_F(WorldSwitch, LeavingOnAnotherCpuKeepsTheKernelEntryLock) {
  tzbsp_mon_frame f = NsFrame();
  tzbsp_mon_exception(&f, TZBSP_VEC_A64_SYNC, 0x505);
  ASSERT_EQ(g_tzbsp_mon.kernel_entry_lock.owner, 1u) << "CPU 0 serves a request";

  soc::Reg(SYSREG_MPIDR_EL1) = 1;  // CPU 1, state 0
  tzbsp_mon_frame k = {};
  k.regs[0] = TZBSP_MON_LEAVE_TO_NS;
  tzbsp_mon_exception(&k, TZBSP_VEC_A64_SYNC, 0xe00);
  ASSERT_EQ(g_tzbsp_mon.kernel_entry_lock.owner, 1u);

  // CPU 0's own answer still releases it.
  soc::Reg(SYSREG_MPIDR_EL1) = 0;
  f.regs[0] = TZBSP_MON_RETURN_RESULTS;
  tzbsp_mon_exception(&f, TZBSP_VEC_A64_SYNC, 0xe00);
  EXPECT_EQ(g_tzbsp_mon.kernel_entry_lock.owner, 0u);
}

}  // namespace
