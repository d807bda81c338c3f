#include "secure/kernel/psci.h"

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/soc/timer_models.h"
#include "secure/kernel/clk.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/kernel_v_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/psci_platform.h"
#include "secure/kernel/sysreg.h"
#include "secure/kernel/timer.h"
#include "secure/kernel/watchdog.h"
#include "secure/monitor/monitor.h"

namespace {

// The power-controller and sleep-sequencer blocks: registers hold what was
// written; the power controllers' status bit 14 (0x30, 0x38, 0x40 of a node
// block) always reads as done; each sequencer reports `mem_words` words of
// command memory and two data registers.
class PowerBlocks : public soc::PlainRegisters {
 public:
  uint32_t Read32(uint64_t offset) override {
    uint32_t v = PlainRegisters::Read32(offset);
    uint64_t in_block = offset & 0xffff;
    if ((in_block & 0xf000) == 0x1000) {
      uint64_t reg = in_block & 0xfff;
      if (reg == 0x30 || reg == 0x38 || reg == 0x40) v |= 1u << 14;
    }
    if (in_block == TZBSP_PWRSEQ_INFO) v = (mem_words << 24) | (2u << 4);
    return v;
  }
  uint32_t mem_words = 0x40;
};

struct Calls {
  std::vector<std::pair<uint32_t, uint64_t>> sgis;
  std::vector<std::pair<uint64_t, uint32_t>> online;
  std::vector<uint64_t> deepest;
};
Calls g_calls;

void deepest(uint64_t, uint64_t system_flags) { g_calls.deepest.push_back(system_flags); }
// The PSCI tree's memory: a zeroed pool that each test's set-up empties, so
// that a binary running every test in one process keeps nothing between them.
alignas(16) uint8_t g_pool[256 * 1024];
size_t g_pool_used;
void* host_alloc(size_t n) {
  n = (n + 15) & ~size_t{15};
  if (n > sizeof(g_pool) - g_pool_used) return nullptr;
  void* p = g_pool + g_pool_used;
  g_pool_used += n;
  return p;
}
void host_free(void*) {}
uint32_t cur_cluster() { return (sysreg_read(SYSREG_MPIDR_EL1) >> 8) & 1; }
uint64_t cur_mpidr() { return sysreg_read(SYSREG_MPIDR_EL1); }
void send_sgi(uint32_t id, uint64_t mpidr) { g_calls.sgis.push_back({id, mpidr}); }
// Runs when a CPU reports itself offline, just before it waits: what other
// CPUs do while it is down.
void (*g_offline_hook)(uint64_t mpidr);
void cpu_online(uint64_t mpidr, uint32_t on) {
  g_calls.online.push_back({mpidr, on});
  if (on == 0 && g_offline_hook != nullptr) g_offline_hook(mpidr);
}
void wdog_hook() {}
int lock_init(tzbsp_spin_lock_t* lock) { return tzbsp_clear_block128(lock); }

const psci_platform_ops kOps = {deepest,    lock_init, tzbsp_spin_lock, tzbsp_spin_unlock,
                                host_alloc, host_free, cur_cluster,     tzbsp_cur_cpu_num,
                                cur_mpidr,  send_sgi,  cpu_online,      wdog_hook,
                                tzbsp_log};

constexpr uint64_t kMpidr[4] = {0x000, 0x001, 0x100, 0x101};

class PsciTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_interim_v_reset();
    tzbsp_psci_reset();
    tzbsp_psci_platform_reset();
    std::memset(g_pool, 0, sizeof(g_pool));
    g_pool_used = 0;
    g_calls = {};
    g_offline_hook = nullptr;
    soc::AttachModel(TZBSP_PSCI_REG_BASE, 0x400000, &blocks_);
    // The power blocks' span covers the free-running counter's frame.
    counter_.set_free_running(true);
    soc::AttachModel(TZBSP_TIMER1_BASE, 0x1000, &counter_);
  }

  void Init(uint32_t version = 0x0200) {
    soc::PokeRegister(TZBSP_HW_VERSION_REG, version);
    ASSERT_EQ(tzbsp_psci_init(&kOps), 0) << soc::LogText();
  }

  int64_t Call(uint64_t fid, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0) {
    uint64_t rec[8] = {fid, a1, a2, a3, 0, 0, 0, 0};
    EXPECT_EQ(tzbsp_psci_dispatch(rec), 0);
    last_word7_ = rec[7];
    return static_cast<int64_t>(rec[0]);
  }

  // CPU_ON from the current CPU, then the target's warm-boot notifier.
  void BringUp(uint32_t cpu, uint64_t entry = 0x40000000, uint64_t ctx = 0x77) {
    uint32_t me = soc::CurrentCpu();
    ASSERT_EQ(Call(0xC4000003, kMpidr[cpu], entry, ctx), 0);
    soc::SetCurrentCpu(cpu);
    uint64_t e = 0;
    uint64_t c = 0;
    ASSERT_EQ(tzbsp_psci_cpu_boot_notifier(&e, &c), 0);
    EXPECT_EQ(e, entry);
    EXPECT_EQ(c, ctx);
    soc::SetCurrentCpu(me);
  }

  psci_node* Node(const char* name) {
    uint32_t n = 0;
    psci_node* nodes = tzbsp_psci_platform_nodes_view(&n);
    for (uint32_t i = 0; i < n; ++i) {
      if (std::string(nodes[i].name) == name) return &nodes[i];
    }
    return nullptr;
  }

  int64_t Affinity(uint64_t mpidr, uint32_t level) { return Call(0x84000004, mpidr, level); }

  PowerBlocks blocks_;
  soc::TimerFrameModel counter_;
  uint64_t last_word7_ = 0;
};

TEST_F(PsciTest, FunctionSetAndFeatures) {
  Init();
  struct Case {
    uint64_t fid, arg;
    int64_t want;
    const char* what;
  } cases[] = {
      {0x84000000, 0, 0x10000, "PSCI_VERSION"},
      {0xC4000000, 0, -1, "PSCI_VERSION, 64-bit id"},
      {0x8400000A, 0x84000001, 3, "FEATURES CPU_SUSPEND"},
      {0x8400000A, 0xC4000001, 3, "FEATURES CPU_SUSPEND, 64-bit"},
      {0x8400000A, 0x84000002, 0, "FEATURES CPU_OFF"},
      {0x8400000A, 0xC4000002, -1, "FEATURES CPU_OFF, 64-bit"},
      {0x8400000A, 0xC4000003, 0, "FEATURES CPU_ON, 64-bit"},
      {0x8400000A, 0x8400000B, -1, "FEATURES CPU_FREEZE (disabled)"},
      {0x8400000A, 0x8400000C, -1, "FEATURES CPU_DEFAULT_SUSPEND (disabled)"},
      {0x8400000A, 0x84000020, -1, "FEATURES ACD (disabled unless V = 3)"},
      {0x8400000A, 0x84000008, -1, "FEATURES SYSTEM_OFF"},
      {0x8400000A, 0x8400000A, 0, "FEATURES PSCI_FEATURES"},
      {0xC400000A, 0x84000000, -1, "PSCI_FEATURES itself is 32-bit only"},
      {0x8400000B, 0, -1, "CPU_FREEZE"},
      {0x8400000C, 0, -1, "CPU_DEFAULT_SUSPEND"},
      {0x84000005, 0, -1, "MIGRATE"},
      {0x84000006, 0, -1, "MIGRATE_INFO_TYPE"},
      {0x84000007, 0, -1, "MIGRATE_INFO_UP_CPU"},
      {0x84000008, 0, -1, "SYSTEM_OFF"},
      {0x84000009, 0, -1, "SYSTEM_RESET"},
      {0x8400000D, 0, -1, "unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.fid, c.arg), c.want) << c.what;
  EXPECT_EQ(tzbsp_psci_dispatch(nullptr), -2);
}

TEST_F(PsciTest, AcdControlIsOfferedOnVersion3) {
  Init(0x0300);
  EXPECT_EQ(Call(0x8400000A, 0x84000020), 0);
  EXPECT_EQ(Call(0x84000020, 1, 0), 0);
  EXPECT_EQ(soc::PeekRegister(TZBSP_ACD_CTL[0]), TZBSP_ACD_HELD);
}

TEST_F(PsciTest, SetUpBringsTheBootPathUp) {
  Init();
  struct Case {
    uint64_t mpidr;
    uint32_t level;
    int64_t want;
  } cases[] = {
      {0x000, 0, PSCI_NODE_ON},
      {0x001, 0, PSCI_NODE_OFF},
      {0x100, 0, PSCI_NODE_OFF},
      {0x101, 0, PSCI_NODE_OFF},
      {0x000, 1, PSCI_NODE_ON},
      {0x100, 1, PSCI_NODE_OFF},
      {0x000, 2, PSCI_NODE_ON},
      {0x000, 3, -2},
      {0x200, 0, -2},
      {0x003, 0, -2},
      {0x80000000, 0, PSCI_NODE_ON},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Affinity(c.mpidr, c.level), c.want) << std::hex << c.mpidr << " level " << c.level;
  }
  EXPECT_EQ(g_tzbsp_psci_wdog_mask, 1u);
  EXPECT_EQ(tzbsp_gic_get_targets(TZBSP_WDOG_BARK_IRQ), 1u);
  // Votes of the children that are off: their off state's parent limit.
  EXPECT_EQ(Node("CL0")->votes[1], 4);
  EXPECT_EQ(Node("L3_M4M")->votes[1], 52);
  // Version 2 marks cluster states 2-5 with enter-flag bit 13.
  EXPECT_EQ(Node("CL0")->states[1].enter_flags, 0);
  EXPECT_EQ(Node("CL0")->states[2].enter_flags, 1u << 13);
  EXPECT_EQ(Node("CL1")->states[5].enter_flags, (1u << 13));
}

TEST_F(PsciTest, UnknownHardwareVersionFailsSetUp) {
  soc::PokeRegister(TZBSP_HW_VERSION_REG, 0x0500);
  EXPECT_EQ(tzbsp_psci_init(&kOps), -1);
  EXPECT_NE(soc::LogText().find("PSCI: Topology nodes setup failed"), std::string::npos);
  EXPECT_EQ(tzbsp_psci_init(nullptr), -1);
}

TEST_F(PsciTest, CommandMemoryTooSmallFailsSetUp) {
  blocks_.mem_words = 10;  // 40 bytes: the CPU modes need far more
  soc::PokeRegister(TZBSP_HW_VERSION_REG, 0x0200);
  EXPECT_EQ(tzbsp_psci_init(&kOps), -1);
}

TEST_F(PsciTest, CpuOnStatesAndAnswers) {
  Init();
  EXPECT_EQ(Call(0xC4000003, 0x200, 0x1000, 1), -2) << "no node";
  EXPECT_EQ(Call(0xC4000003, 0x000, 0x1000, 1), -4) << "running";
  EXPECT_EQ(Call(0xC4000003, 0x100, 0x40001000, 0x55), 0);
  EXPECT_EQ(Affinity(0x100, 0), PSCI_NODE_ON_PENDING);
  EXPECT_EQ(Affinity(0x100, 1), PSCI_NODE_ON_PENDING);
  EXPECT_EQ(Call(0xC4000003, 0x100, 0x40001000, 0x55), -5) << "pending";
  EXPECT_TRUE(g_calls.sgis.empty()) << "a first power-on runs the power-up sequence";

  soc::SetCurrentCpu(2);
  uint64_t entry = 0;
  uint64_t ctx = 0;
  ASSERT_EQ(tzbsp_psci_cpu_boot_notifier(&entry, &ctx), 0);
  EXPECT_EQ(entry, 0x40001000u);
  EXPECT_EQ(ctx, 0x55u);
  EXPECT_EQ(tzbsp_psci_cpu_boot_notifier(nullptr, &ctx), -1);
  soc::SetCurrentCpu(0);
  EXPECT_EQ(Affinity(0x100, 0), PSCI_NODE_ON);
  EXPECT_EQ(Affinity(0x100, 1), PSCI_NODE_ON);
  EXPECT_EQ(Call(0xC4000003, 0x100, 0x40001000, 0x55), -4);
  ASSERT_EQ(g_calls.online.size(), 1u);
  EXPECT_EQ(g_calls.online[0].first & 0xffff, 0x100u);
  EXPECT_EQ(g_calls.online[0].second, 1u);
  EXPECT_EQ(g_tzbsp_psci_wdog_mask, 0x5u);
  uint8_t done = 0;
  uint8_t mask = 0;
  tzbsp_psci_cluster_record(1, &done, &mask);
  EXPECT_EQ(mask, 2) << "CPU 2 has started";
}

TEST_F(PsciTest, LastCpuOfAClusterTakesItDown) {
  Init();
  BringUp(1);
  BringUp(2);
  soc::SetCurrentCpu(1);
  EXPECT_EQ(tzbsp_psci_cpu_off(), 0);
  EXPECT_EQ(Affinity(0x001, 0), PSCI_NODE_OFF);
  EXPECT_EQ(Affinity(0x001, 1), PSCI_NODE_ON) << "the first CPU_OFF of a cluster";
  EXPECT_EQ(g_calls.online.back().first & 0xffff, 0x001u);
  EXPECT_EQ(g_calls.online.back().second, 0u);
  soc::SetCurrentCpu(0);
  EXPECT_EQ(tzbsp_psci_cpu_off(), 0);
  EXPECT_EQ(Affinity(0x000, 1), PSCI_NODE_OFF) << "the last one";
  EXPECT_EQ(Affinity(0x000, 2), PSCI_NODE_ON) << "the other cluster still runs";
  EXPECT_EQ(Node("CL0")->local_state, 4);
  EXPECT_EQ(Node("L3_M4M")->votes[0], 52);
  EXPECT_EQ(g_tzbsp_psci_wdog_mask, 0x4u) << "only CPU 2 stays a bark target";
}

// A CPU_OFF wait that ends before CPU_ON has turned the CPU on again (an
// interrupt was pending) is taken again: the CPU leaves the call only after
// CPU_ON, with that call's entry and context id.
TEST_F(PsciTest, CpuOffWaitsAgainUntilCpuOn) {
  Init();
  BringUp(1);
  uint64_t rec[8] = {0x84000002, 0, 0, 0, 0, 0, 0, 0};
  std::atomic<bool> returned{false};
  std::thread cpu1([&rec, &returned] {
    soc::SetCurrentCpu(1);
    tzbsp_psci_dispatch(rec);
    returned = true;
  });
  auto waits = [] { return __atomic_load_n(&g_tzbsp_psci_lpm_entries[1], __ATOMIC_RELAXED); };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (waits() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_GE(waits(), 2u);
  EXPECT_FALSE(returned) << "back from CPU_OFF without CPU_ON";
  EXPECT_EQ(tzbsp_psci_cpu_on(0x001, 0x40006000, 0x66), 0);
  cpu1.join();
  EXPECT_EQ(rec[0], 0x66u);
  EXPECT_EQ(rec[7], 0x40006000u);
  EXPECT_EQ(Affinity(0x001, 0), PSCI_NODE_ON);
}

// A CPU whose node is already off (its CPU_OFF taken without the wrapper,
// whose wait ends at once here) that asks for CPU_OFF again is refused
// before its node, its cluster's votes or its counts change.
TEST_F(PsciTest, CpuOffOfACpuAlreadyOffIsDenied) {
  Init();
  BringUp(1);
  soc::SetCurrentCpu(1);
  ASSERT_EQ(tzbsp_psci_cpu_off(), 0);
  const size_t notifications = g_calls.online.size();
  EXPECT_EQ(tzbsp_psci_cpu_off(), PSCI_DENIED);
  EXPECT_EQ(Call(0x84000002), PSCI_DENIED);
  EXPECT_EQ(g_tzbsp_psci_deep_prepares[1], 1u);
  EXPECT_EQ(g_tzbsp_psci_lpm_entries[1], 1u);
  EXPECT_EQ(g_calls.online.size(), notifications);
  soc::SetCurrentCpu(0);
  EXPECT_EQ(Affinity(0x001, 0), PSCI_NODE_OFF);
  BringUp(1);
  EXPECT_EQ(Affinity(0x001, 0), PSCI_NODE_ON);
}

// A CPU that goes off comes back through the monitor's warm entry, which
// stops a CPU whose active-nesting count would reach two: CPU_OFF counts it
// out before its power is cut, as the power-collapse entry does.
TEST_F(PsciTest, ACpuBackFromCpuOffPassesTheMonitorsNestingCheck) {
  Init();
  g_tzbsp_mon = {};
  tzbsp_mon_init_state(0);
  for (uint64_t context : {0x71, 0x72}) {
    SCOPED_TRACE(context);
    BringUp(1, 0x40000000, context);
    soc::SetCurrentCpu(1);
    tzbsp_mon_warm_boot(0);
    ASSERT_EQ(g_tzbsp_mon.nesting[1], 1) << "entered once";
    ASSERT_EQ(tzbsp_psci_cpu_off(), 0);
    ASSERT_EQ(g_tzbsp_mon.nesting[1], 0) << "counted out before the power cut";
    EXPECT_EQ(g_tzbsp_mon.nesting[0], 1) << "the boot CPU stays counted in";
    soc::SetCurrentCpu(0);
  }
  // A retention suspend keeps the CPU's power and its count.
  BringUp(1);
  soc::SetCurrentCpu(1);
  tzbsp_mon_warm_boot(0);
  EXPECT_EQ(Call(0xC4000001, 0x1, 0x40000000, 0x5), 0);
  EXPECT_EQ(g_tzbsp_mon.nesting[1], 1);
  soc::SetCurrentCpu(0);
}

// A CPU whose wait in CPU_OFF ends because CPU_ON turned it on again
// returns from the call into the new entry with the full 64-bit context id.
TEST_F(PsciTest, CpuOffEndedByCpuOnReturnsTheWholeContextId) {
  Init();
  BringUp(1);
  g_offline_hook = [](uint64_t) {
    soc::SetCurrentCpu(0);
    EXPECT_EQ(tzbsp_psci_cpu_on(0x001, 0x40003000, 0x1122334455667788), 0);
    soc::SetCurrentCpu(1);
  };
  soc::SetCurrentCpu(1);
  EXPECT_EQ(static_cast<uint64_t>(Call(0x84000002)), 0x1122334455667788u);
  EXPECT_EQ(last_word7_, 0x40003000u);
  soc::SetCurrentCpu(0);
  EXPECT_EQ(Affinity(0x001, 0), PSCI_NODE_ON);
}

TEST_F(PsciTest, WarmCpuOnWakesWithTheSoftwareInterrupt) {
  Init();
  BringUp(3);
  soc::SetCurrentCpu(3);
  ASSERT_EQ(tzbsp_psci_cpu_off(), 0);
  soc::SetCurrentCpu(0);
  EXPECT_EQ(Affinity(0x101, 0), PSCI_NODE_OFF);
  EXPECT_EQ(Affinity(0x101, 1), PSCI_NODE_OFF) << "its cluster had no other CPU up";
  EXPECT_EQ(g_tzbsp_psci_wdog_mask, 0x1u);
  g_calls.sgis.clear();
  BringUp(3, 0x40002000, 0x99);
  ASSERT_EQ(g_calls.sgis.size(), 1u);
  EXPECT_EQ(g_calls.sgis[0], (std::pair<uint32_t, uint64_t>{8, 0x101}));
  EXPECT_EQ(Affinity(0x101, 0), PSCI_NODE_ON);
  EXPECT_EQ(g_tzbsp_psci_wdog_mask, 0x9u);
}

TEST_F(PsciTest, SuspendVotes) {
  Init();
  BringUp(1);
  struct Case {
    uint32_t power_state;
    int64_t want;
    const char* what;
  } cases[] = {
      {0x00000001, 0, "retention at the CPU"},
      {0x01000044, -3, "cluster state above the other CPU's vote"},
      {0x0300000F, -2, "level above the root"},
      {0x03000F00, -2, "level above the root, asking the root for a state"},
      {0x00000009, -2, "no such CPU state"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call(0xC4000001, c.power_state, 0x40004000, 1), c.want) << c.what;
    EXPECT_EQ(Node("C0")->local_state, 0) << c.what;
    EXPECT_EQ(Node("CL0")->local_state, 0) << c.what;
    EXPECT_EQ(Node("CL0")->votes[0], 0) << c.what;
    EXPECT_EQ(Node("L3_M4M")->votes[0], 0) << c.what;
    EXPECT_EQ(Node("L3_M4M")->local_state, 0) << c.what;
  }
}

TEST_F(PsciTest, ClusterSuspendWhenTheOtherCpuAllows) {
  Init();
  // C1 is off: its vote (4) allows cluster state 3; the L3 level allows 35.
  EXPECT_EQ(tzbsp_psci_cpu_suspend(0x01000034, 0x40005000, 7), 0);
  EXPECT_EQ(Node("CL0")->local_state, 3);
  EXPECT_EQ(Node("L3_M4M")->votes[0], 35);
  EXPECT_EQ(g_tzbsp_psci_lpm_entries[0], 1u);
  EXPECT_EQ(g_tzbsp_psci_lpm_exits[0], 1u);
  EXPECT_EQ(g_tzbsp_psci_deep_prepares[0], 1u);
  // Coming back: the wake walk clears every level and the vote.
  uint64_t e = 0;
  uint64_t c = 0;
  ASSERT_EQ(tzbsp_psci_cpu_boot_notifier(&e, &c), 0);
  EXPECT_EQ(Node("C0")->local_state, 0);
  EXPECT_EQ(Node("CL0")->local_state, 0);
  EXPECT_EQ(Node("L3_M4M")->votes[0], 0);
  EXPECT_EQ(g_tzbsp_psci_deep_exits[0], 1u);
}

// On version 3 the last CPU of a cluster to wait in a cluster state with
// enter-flag bit 13 holds adaptive clock distribution off for the wait; the
// first one back releases it and restores the core's power registers.
TEST_F(PsciTest, Version3ClusterWaitHoldsAcdAndRestoresTheCoreRegisters) {
  Init(0x0300);
  ASSERT_EQ(Node("CL0")->states[3].enter_flags, 1u << 13);
  ASSERT_EQ(tzbsp_psci_cpu_suspend(0x01000034, 0x40005000, 7), 0);
  std::vector<uint32_t> acd;
  for (const auto& w : soc::BusLog()) {
    if (w.write && w.pa == TZBSP_ACD_CTL[0]) acd.push_back(w.value);
  }
  EXPECT_EQ(acd, (std::vector<uint32_t>{TZBSP_ACD_HELD, TZBSP_ACD_RELEASED}));
  EXPECT_EQ(soc::Reg(SYSREG_IMP_S3_3_C15_C0_6), 0x580u);
  EXPECT_EQ(soc::Reg(SYSREG_IMP_S3_3_C15_C0_7), 0x2c5ffdu);
  uint8_t done = 1;
  uint8_t mask = 0;
  tzbsp_psci_cluster_record(0, &done, &mask);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(mask, 2) << "CPU 1 has not started";
}

TEST_F(PsciTest, TableBHasNoCpuState2) {
  Init(0x0100);
  EXPECT_EQ(Call(0xC4000001, 0x00000002, 0, 0), -2);
  EXPECT_EQ(Call(0xC4000001, 0x00000003, 0, 0), 0);
}

// A cluster state the cluster grants with a CPU state this hardware cannot
// select (table B has no CPU mode 2): the request is refused after the
// cluster was prepared, and the cluster is left as it was before the call.
TEST_F(PsciTest, ACpuStateRefusedBelowAPreparedClusterUndoesTheCluster) {
  Init(0x0100);
  psci_node* cl0 = Node("CL0");
  const uint64_t control = cl0->seqs[0]->offset + TZBSP_PWRSEQ_CONTROL;
  const uint32_t active_control = blocks_.Read32(control);
  EXPECT_EQ(Call(0xC4000001, 0x01000022, 0x40004000, 1), -2);
  EXPECT_EQ(cl0->local_state, 0);
  EXPECT_EQ(Node("C0")->local_state, 0);
  EXPECT_EQ(Node("L3_M4M")->votes[0], 0);
  EXPECT_EQ(blocks_.Read32(control), active_control) << "its sequencer is back in the active mode";
}

TEST_F(PsciTest, LoneSuspendingTargetKeepsTheBarkAndOffHandsItOver) {
  Init();
  BringUp(2);
  EXPECT_EQ(g_tzbsp_psci_wdog_mask, 0x5u);
  // CPU 0 suspends in state 4 (not OFF): with two targets it is removed.
  ASSERT_EQ(tzbsp_psci_cpu_suspend(0x00000004, 0, 0), 0);
  EXPECT_EQ(g_tzbsp_psci_wdog_mask, 0x4u);
  // CPU 2, the lone target, goes OFF: it hands the interrupt to CPU 0.
  soc::SetCurrentCpu(2);
  ASSERT_EQ(tzbsp_psci_cpu_off(), 0);
  EXPECT_EQ(g_tzbsp_psci_wdog_mask, 0x1u);
  EXPECT_EQ(tzbsp_gic_get_targets(TZBSP_WDOG_BARK_IRQ), 0x1u);
  soc::SetCurrentCpu(0);
}

// The lone target going OFF while no other CPU is on (CPU 2 is only
// pending) stops being a target: left there, it would stay one after CPU 2
// comes up, and a later suspend of CPU 2 would leave the bark routed to an
// off CPU alone.
TEST_F(PsciTest, TheLastTargetGoingOffWithNoCpuOnIsRemoved) {
  Init();
  ASSERT_EQ(Call(0xC4000003, kMpidr[2], 0x40000000, 0x77), 0);
  ASSERT_EQ(tzbsp_psci_cpu_off(), 0);
  EXPECT_EQ(g_tzbsp_psci_wdog_mask, 0u);
  EXPECT_EQ(tzbsp_gic_get_targets(TZBSP_WDOG_BARK_IRQ), 0u);
  soc::SetCurrentCpu(2);
  uint64_t e = 0;
  uint64_t c = 0;
  ASSERT_EQ(tzbsp_psci_cpu_boot_notifier(&e, &c), 0);
  EXPECT_EQ(g_tzbsp_psci_wdog_mask, 0x4u);
  ASSERT_EQ(tzbsp_psci_cpu_suspend(0x00000004, 0, 0), 0);
  EXPECT_EQ(g_tzbsp_psci_wdog_mask, 0x4u) << "a lone suspending CPU keeps the bark";
  EXPECT_EQ(tzbsp_gic_get_targets(TZBSP_WDOG_BARK_IRQ), 0x4u);
  soc::SetCurrentCpu(0);
}

TEST_F(PsciTest, SequencerCommandMemory) {
  Init();
  psci_node* c0 = Node("C0");
  ASSERT_EQ(c0->seq_count, 1u);
  tzbsp_pwrseq_record* r = c0->seqs[0];
  // Modes 4 and 10 share one command list and one start.
  const tzbsp_pwrseq_mode* m4 = nullptr;
  const tzbsp_pwrseq_mode* m10 = nullptr;
  for (uint32_t i = 0; i < r->mode_count; ++i) {
    if (r->modes[i].id == 4) m4 = &r->modes[i];
    if (r->modes[i].id == 10) m10 = &r->modes[i];
  }
  ASSERT_TRUE(m4 && m10);
  EXPECT_EQ(m4->start, m10->start);
  EXPECT_EQ(r->next_free, 2 + 25 + 26 + 40 + 33);
  // Mode 1's list 0x03 0x0F at address 0; the rest of the memory 0x0F.
  uint64_t mem = r->offset + TZBSP_PWRSEQ_CMD_MEM;
  EXPECT_EQ(blocks_.Read32(mem) & 0xffff, 0x0f03u);
  EXPECT_EQ(blocks_.Read32(mem + 4 * 0x3f), 0x0F0F0F0Fu);
  // Configuration value 3 and delays 2, 5, 480.
  EXPECT_EQ(blocks_.Read32(r->offset + TZBSP_PWRSEQ_CONFIG) & 0x1f, 3u);
  EXPECT_EQ(blocks_.Read32(r->offset + TZBSP_PWRSEQ_DELAYS), 2u | (5u << 10) | (480u << 20));
  // The second L3 record's data registers.
  psci_node* l3 = Node("L3_M4M");
  ASSERT_EQ(l3->seq_count, 2u);
  EXPECT_LT(l3->seqs[0]->offset, l3->seqs[1]->offset);
  EXPECT_EQ(blocks_.Read32(0x210000 + TZBSP_PWRSEQ_DATA), 0x04030080u);
  EXPECT_EQ(blocks_.Read32(0x210000 + TZBSP_PWRSEQ_DATA + 4), 0x00030000u);
  // Selecting mode 10: its control word with the start in bits 12:4.
  ASSERT_EQ(tzbsp_pwrseq_set_mode(r, 10), 0);
  EXPECT_EQ(blocks_.Read32(r->offset + TZBSP_PWRSEQ_CONTROL),
            (0xFF018008u | ((uint32_t{m10->start} << 4) & 0x1FF0)) & 0xFF019FF9u);
  EXPECT_EQ(tzbsp_pwrseq_set_mode(r, 7), 2);
  EXPECT_EQ(tzbsp_pwrseq_disable(r), 0);
  EXPECT_EQ(blocks_.Read32(r->offset + TZBSP_PWRSEQ_CONTROL), 0u);
  EXPECT_EQ(tzbsp_pwrseq_disable(nullptr), 2);
}

TEST_F(PsciTest, L3ModeMap) {
  struct Case {
    uint16_t id;
    uint32_t first, second;
  } cases[] = {{17, 1, 1}, {35, 3, 2}, {52, 4, 3}, {0, 0, 0}};
  for (const Case& c : cases) {
    psci_power_state s = {c.id, 0, 0, 0};
    EXPECT_EQ(tzbsp_psci_l3_mode_map(nullptr, 0, &s), c.first) << c.id;
    EXPECT_EQ(tzbsp_psci_l3_mode_map(nullptr, 1, &s), c.second) << c.id;
    EXPECT_EQ(tzbsp_psci_l3_mode_map(nullptr, 2, &s), 0u) << c.id;
  }
}

}  // namespace
