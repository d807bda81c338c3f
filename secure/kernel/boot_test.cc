#include "secure/kernel/boot.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "secure/kernel/kernel_deps.h"

namespace {

std::vector<std::string> g_trace;
std::string g_fail;      // the step that fails
int g_debug_answer = 0;  // what sample_debug answers when it fails
uint32_t g_cpu = 0;
uint64_t g_init_done_entry = ~0ull;
uint64_t g_psci_entry = 0;
uint32_t g_fatal_code = ~0u;
uint32_t g_logged = 0;
bool g_abort = false;  // the platform aborts a power collapse
// The cluster modes the platform's abort and wait questions were asked with.
std::vector<uint32_t> g_platform_modes;
bool g_wait = true;  // the platform lets the CPU wait for an interrupt

int Step(const char* name) {
  g_trace.push_back(name);
  return g_fail == name ? -1 : 0;
}

const tzbsp_cold_ops kCold = {
    [] { return g_cpu; },
    [] { Step("sched_start"); },
    [] { Step("register_entries"); },
    [](uint8_t* allowed) {
      *allowed = 1;
      return Step("sample_debug") != 0 ? g_debug_answer : 0;
    },
    [](uint8_t debug) {
      g_trace.push_back("env_cpu_start " + std::to_string(debug));
      return g_fail == "env_cpu_start" ? -1 : 0;
    },
    [] { Step("devcfg_start"); },
    [] { return Step("kmod_init"); },
    [] { Step("shared_int_add_cpu"); },
    [](uint8_t debug) {
      g_trace.push_back("platform_init " + std::to_string(debug));
      return g_fail == "platform_init" ? -1 : 0;
    },
    [] {
      Step("debug_fuse_check");
      return g_fail == "fuse_blown";
    },
    [] { Step("sysdbg_start"); },
    [] { return Step("pil_init"); },
    [] { return Step("psci_init"); },
    [] { Step("unmask_fiq_serror"); },
    [] { Step("rpm_start"); },
    [] { Step("platform_final"); },
    [](uint64_t entry) {
      g_init_done_entry = entry;
      return Step("init_done");
    },
    [](uint32_t event) { g_logged = event; },
    [](uint32_t code) {
      g_fatal_code = code;
      Step("fatal");
    },
};

const tzbsp_warm_ops kWarm = {
    [] { return g_cpu; },
    [] { Step("count_warm_entry"); },
    [] { Step("record_pending_int"); },
    [] { Step("gic_cpu_wake"); },
    [] { Step("shared_int_add_cpu"); },
    [] { Step("wdog_bark_add_cpu"); },
    [] { Step("warm_hook"); },
    [](uint8_t debug) {
      g_trace.push_back("env_cpu_start " + std::to_string(debug));
      return g_fail == "env_cpu_start" ? -1 : 0;
    },
    [] { return Step("platform_warm"); },
    [](uint64_t* entry) {
      *entry = g_psci_entry;
      return Step("psci_cpu_boot");
    },
    [] { Step("unmask_fiq_serror"); },
    [](uint64_t entry) {
      g_init_done_entry = entry;
      return Step("init_done");
    },
    [] { Step("count_warm_done"); },
};

class BootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_tzbsp_boot = {};
    g_trace.clear();
    g_fail.clear();
    g_debug_answer = 0;
    g_cpu = 0;
    g_init_done_entry = ~0ull;
    g_psci_entry = 0;
    g_fatal_code = ~0u;
    g_logged = 0;
    g_abort = false;
    g_platform_modes.clear();
    g_wait = true;
  }
};

const std::vector<std::string> kColdOrder = {
    "sched_start",    "register_entries",   "sample_debug",      "env_cpu_start 1",  "devcfg_start",
    "kmod_init",      "shared_int_add_cpu", "platform_init 1",   "debug_fuse_check", "sysdbg_start",
    "pil_init",       "psci_init",          "unmask_fiq_serror", "debug_fuse_check", "rpm_start",
    "platform_final", "init_done"};

TEST_F(BootTest, ColdChainRunsEveryStepInOrderAndMarksTheBootCpu) {
  g_cpu = 2;
  EXPECT_EQ(tzbsp_cold_init_run(&kCold), 0u);
  EXPECT_EQ(g_trace, kColdOrder);
  EXPECT_EQ(g_init_done_entry, 0u);
  EXPECT_EQ(g_tzbsp_boot.cold_boot_cpu, 2u);
  EXPECT_EQ(g_tzbsp_boot.debug_allowed, 1);
  // Cluster 1 holds the boot CPU: one CPU left to come up there.
  EXPECT_EQ(g_tzbsp_boot.cluster_count[0], 2u);
  EXPECT_EQ(g_tzbsp_boot.cluster_count[1], 1u);
  EXPECT_EQ(tzbsp_cluster_cpu_count(), 3u);
  EXPECT_EQ(g_tzbsp_boot.cpu_initialised[2], 1);
  EXPECT_TRUE(tzbsp_boot_is_warm());
}

TEST_F(BootTest, BlownDebugFuseSkipsSystemDebugAndTheRpmStart) {
  g_fail = "fuse_blown";
  EXPECT_EQ(tzbsp_cold_init_run(&kCold), 0u);
  for (const std::string& s : g_trace) {
    EXPECT_NE(s, "sysdbg_start");
    EXPECT_NE(s, "rpm_start");
  }
  EXPECT_EQ(g_trace.back(), "init_done");
}

TEST_F(BootTest, ColdChainFailuresStopAtTheirStepWithTheirEvent) {
  struct Case {
    const char* fail;
    int debug_answer;
    uint32_t result;
    const char* last_step;
    uint32_t fatal_code;
    uint32_t logged;
  };
  const Case cases[] = {
      {"sample_debug", 1, TZBSP_EV_RANDOM, "sample_debug", ~0u, 0},
      {"sample_debug", 2, TZBSP_BOOT_PARKED, "fatal", 0, 0},
      {"env_cpu_start", 0, TZBSP_EV_ENV_START, "env_cpu_start 1", ~0u, 0},
      {"kmod_init", 0, TZBSP_BOOT_PARKED, "fatal", 0, TZBSP_EV_RANDOM},
      {"platform_init", 0, TZBSP_EV_PLATFORM_INIT, "platform_init 1", ~0u, 0},
      {"pil_init", 0, TZBSP_EV_PIL_INIT, "pil_init", ~0u, 0},
      {"psci_init", 0, TZBSP_EV_PSCI_INIT, "psci_init", ~0u, 0},
      {"init_done", 0, TZBSP_BOOT_PARKED, "init_done", ~0u, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    g_fail = c.fail;
    g_debug_answer = c.debug_answer;
    SCOPED_TRACE(std::string(c.fail) + " " + std::to_string(c.debug_answer));
    EXPECT_EQ(tzbsp_cold_init_run(&kCold), c.result);
    EXPECT_EQ(g_trace.back(), c.last_step);
    EXPECT_EQ(g_fatal_code, c.fatal_code);
    EXPECT_EQ(g_logged, c.logged);
    // A chain that stopped never marks the CPU, so no CPU takes the warm path.
    EXPECT_FALSE(tzbsp_boot_is_warm());
  }
}

const std::vector<std::string> kWarmOrder = {
    "count_warm_entry",  "record_pending_int", "gic_cpu_wake",   "shared_int_add_cpu",
    "wdog_bark_add_cpu", "env_cpu_start 1",    "platform_warm",  "psci_cpu_boot",
    "unmask_fiq_serror", "init_done",          "count_warm_done"};

TEST_F(BootTest, SecondCpuAfterColdBootTakesTheWarmPathAndIsMarked) {
  ASSERT_EQ(tzbsp_cold_init_run(&kCold), 0u);
  g_trace.clear();
  g_cpu = 1;
  g_psci_entry = 0x80001000;
  bool reentry = true;
  EXPECT_EQ(tzbsp_warm_init_run(&kWarm, &reentry), 0u);
  EXPECT_FALSE(reentry);
  EXPECT_EQ(g_trace, kWarmOrder);
  EXPECT_EQ(g_init_done_entry, 0x80001000u);
  EXPECT_EQ(g_tzbsp_boot.cpu_initialised[1], 1);
  // Both CPUs of cluster 0 are up.
  EXPECT_EQ(g_tzbsp_boot.cluster_count[0], 0u);

  // The same CPU coming back (after CPU_OFF or a power collapse) runs the
  // warm-boot hook, as does the boot CPU.
  for (uint32_t cpu : {1u, 0u}) {
    g_trace.clear();
    g_cpu = cpu;
    EXPECT_EQ(tzbsp_warm_init_run(&kWarm, &reentry), 0u);
    EXPECT_TRUE(reentry);
    ASSERT_GT(g_trace.size(), 5u);
    EXPECT_EQ(g_trace[5], "warm_hook");
  }
}

TEST_F(BootTest, WarmChainFailuresAndBadCpuNumbers) {
  struct Case {
    uint32_t cpu;
    const char* fail;
    uint32_t result;
    const char* last_step;
  };
  const Case cases[] = {
      {4, "", TZBSP_BOOT_PARKED, "record_pending_int"},
      {7, "", TZBSP_BOOT_PARKED, "record_pending_int"},
      {3, "env_cpu_start", TZBSP_EV_ENV_START, "env_cpu_start 0"},
      {3, "platform_warm", TZBSP_EV_PLATFORM_WARM, "platform_warm"},
      {3, "psci_cpu_boot", TZBSP_EV_PSCI_BOOT, "psci_cpu_boot"},
      {3, "init_done", TZBSP_BOOT_PARKED, "init_done"},
  };
  for (const Case& c : cases) {
    SetUp();
    g_cpu = c.cpu;
    g_fail = c.fail;
    SCOPED_TRACE(std::to_string(c.cpu) + " " + c.fail);
    bool reentry = false;
    EXPECT_EQ(tzbsp_warm_init_run(&kWarm, &reentry), c.result);
    EXPECT_EQ(g_trace.back(), c.last_step);
    // FIQ and SError are unmasked only once the per-CPU start-up succeeded.
    bool unmasked = false;
    for (const std::string& s : g_trace) unmasked |= s == "unmask_fiq_serror";
    EXPECT_EQ(unmasked, std::string(c.fail) == "init_done");
  }
}

TEST_F(BootTest, PowerCollapseClusterModes) {
  // state, counts after the CPU was counted down, cluster, mode.
  struct Case {
    uint32_t state;
    uint32_t counts[2];
    uint32_t cluster;
    uint32_t mode;
  };
  const Case cases[] = {
      {0x0, {2, 2}, 0, 0},  // CPU only
      {0x1, {1, 2}, 0, 0},  // first CPU of the cluster going down
      {0x1, {2, 0}, 0, 1},  // last CPU of the cluster: retention
      {0x3, {1, 0}, 0, 0},  // cluster off asked too early
      {0x3, {0, 2}, 1, 4},  // cluster off
      {0x5, {2, 2}, 0, 2},  // whole system, every cluster down
      {0x5, {2, 1}, 0, 1},  // a CPU of cluster 1 runs: cluster 0 only
      {0x4, {2, 1}, 0, 0},  // system asked while a CPU of cluster 1 runs
  };
  for (const Case& c : cases) {
    g_tzbsp_boot.cluster_count[0] = c.counts[0];
    g_tzbsp_boot.cluster_count[1] = c.counts[1];
    SCOPED_TRACE(c.state);
    EXPECT_EQ(tzbsp_pc_cluster_mode(c.state, c.cluster), c.mode);
  }
}

TEST_F(BootTest, PowerCollapseCountAboveTwoParks) {
  g_tzbsp_boot.cluster_count[1] = 1;
  EXPECT_TRUE(tzbsp_pc_count_cpu_down(1));
  EXPECT_EQ(tzbsp_boot_cluster_sum(), 2u);
  EXPECT_FALSE(tzbsp_pc_count_cpu_down(1));
}

void Trace(const std::string& s) { g_trace.push_back(s); }

const tzbsp_pc_ops kPc = {
    [] { Trace("count_pc_entry"); },
    [] { Trace("count_pc_return"); },
    [](uint32_t cl, bool take) {
      Trace((take ? "lock cluster " : "unlock cluster ") + std::to_string(cl));
    },
    [](bool take) { Trace(take ? "lock global" : "unlock global"); },
    [] { Trace("clear_pc_register"); },
    [](bool add) { Trace(add ? "wdog add" : "wdog remove"); },
    [](bool add) { Trace(add ? "shared add" : "shared remove"); },
    [] { Trace("pc_hook"); },
    [](uint32_t mode) { Trace("cluster power " + std::to_string(mode)); },
    [](uint32_t mode) {
      Trace("platform_abort");
      g_platform_modes.push_back(mode);
      return g_abort;
    },
    [](uint32_t mode) { Trace("gic sleep " + std::to_string(mode)); },
    [](uint32_t mode) {
      Trace("platform_wait");
      g_platform_modes.push_back(mode);
      return g_wait;
    },
    [] { Trace("wfi"); },
    [] { Trace("platform_resume"); },
    [] { Trace("gic_wake"); },
    [] { Trace("park"); },
};

const std::vector<std::string> kPcReturn = {
    "lock cluster 1", "lock global",     "wdog add",      "platform_resume",  "gic_wake",
    "shared add",     "cluster power 3", "unlock global", "unlock cluster 1", "count_pc_return"};

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(BootTest, PowerCollapseOfTheLastCpuOfAClusterTurnsTheClusterOff) {
  g_tzbsp_boot.cluster_count[1] = 1;  // CPU 2 is down already
  g_tzbsp_boot.power_word = 0x80000003;
  EXPECT_EQ(tzbsp_power_collapse_run(&kPc, 3, 0x13), 3u);
  EXPECT_EQ(g_trace,
            Concat({"count_pc_entry", "lock cluster 1", "lock global", "clear_pc_register",
                    "wdog remove", "shared remove", "platform_abort", "gic sleep 4",
                    "unlock global", "cluster power 4", "platform_wait", "unlock cluster 1", "wfi"},
                   kPcReturn));
  EXPECT_EQ(g_platform_modes, (std::vector<uint32_t>{4, 4}));
  // Back up: CPU 3 counted up again, its cluster and the system marked up.
  EXPECT_EQ(g_tzbsp_boot.cluster_count[1], 1u);
  EXPECT_EQ(g_tzbsp_boot.cluster_power[1], 3u | 3u << 16);
  EXPECT_EQ(g_tzbsp_boot.power_word, 0x80000003u);
}

TEST_F(BootTest, PowerCollapseWithoutAClusterModeOrWaitAndOnAbort) {
  struct Case {
    uint32_t state;
    bool abort;
    bool wait;
    std::vector<std::string> middle;  // between the count and the return path
  };
  const Case cases[] = {
      // First CPU of the cluster going down: no cluster mode, no shared removal.
      {0x03,
       false,
       true,
       {"platform_abort", "gic sleep 0", "unlock global", "cluster power 0", "platform_wait",
        "unlock cluster 1", "wfi"}},
      {0x03,
       false,
       false,
       {"platform_abort", "gic sleep 0", "unlock global", "cluster power 0", "platform_wait",
        "unlock cluster 1"}},
      // The platform aborts: both locks are let go and taken again.
      {0x03, true, true, {"platform_abort", "unlock global", "unlock cluster 1"}},
  };
  for (const Case& c : cases) {
    SetUp();
    g_abort = c.abort;
    g_wait = c.wait;
    g_tzbsp_boot.cluster_count[1] = 0;
    EXPECT_EQ(tzbsp_power_collapse_run(&kPc, 3, c.state), 3u);
    EXPECT_EQ(g_trace, Concat(Concat({"count_pc_entry", "lock cluster 1", "lock global",
                                      "clear_pc_register", "wdog remove"},
                                     c.middle),
                              kPcReturn));
    EXPECT_EQ(g_tzbsp_boot.cluster_count[1], 0u);
  }
}

TEST_F(BootTest, WholeSystemCollapseRunsTheHookAndClearsTheSystemBit) {
  g_abort = true;  // stop before the wait to look at the power word
  g_tzbsp_boot.cluster_count[0] = 2;
  g_tzbsp_boot.cluster_count[1] = 1;
  g_tzbsp_boot.power_word = 0x80000002;
  ASSERT_EQ(tzbsp_power_collapse_run(&kPc, 2, 0x5), 3u);
  EXPECT_NE(std::find(g_trace.begin(), g_trace.end(), "pc_hook"), g_trace.end());
  // The return path set them again.
  EXPECT_EQ(g_tzbsp_boot.power_word, 0x80000002u);
  g_trace.clear();
  g_abort = false;
  g_wait = false;
  g_tzbsp_boot.cluster_count[1] = 1;
  ASSERT_EQ(tzbsp_power_collapse_run(&kPc, 2, 0x5), 3u);
  EXPECT_NE(std::find(g_trace.begin(), g_trace.end(), "cluster power 2"), g_trace.end());
}

// A whole-system request that also turns the cluster off (state bits 3-2 = 1,
// bits 1-0 = 3) still runs the system step (the hook, the system bit) when
// every cluster is down, and the cluster then goes off with mode 4.
TEST_F(BootTest, WholeSystemCollapseWithTheClusterOffStillRunsTheSystemStep) {
  g_abort = true;
  g_tzbsp_boot.cluster_count[0] = 2;
  g_tzbsp_boot.cluster_count[1] = 1;
  g_tzbsp_boot.power_word = 0x80000003;
  ASSERT_EQ(tzbsp_power_collapse_run(&kPc, 2, 0x7), 3u);
  EXPECT_NE(std::find(g_trace.begin(), g_trace.end(), "pc_hook"), g_trace.end());
  g_trace.clear();
  g_abort = false;
  g_wait = false;
  g_tzbsp_boot.cluster_count[1] = 1;
  ASSERT_EQ(tzbsp_power_collapse_run(&kPc, 2, 0x7), 3u);
  EXPECT_NE(std::find(g_trace.begin(), g_trace.end(), "pc_hook"), g_trace.end());
  EXPECT_NE(std::find(g_trace.begin(), g_trace.end(), "cluster power 4"), g_trace.end());
}

TEST_F(BootTest, PowerCollapseOfACpuAlreadyCountedDownParks) {
  g_tzbsp_boot.cluster_count[0] = 2;
  EXPECT_EQ(tzbsp_power_collapse_run(&kPc, 1, 0x1), 0u);
  EXPECT_EQ(g_trace.back(), "park");
}

TEST_F(BootTest, PsciEntryHandsTheRecordToTheDispatcherAndReturnsItsResultWords) {
  static int answer;
  static uint64_t logged_value;
  const tzbsp_psci_entry_ops ops = {
      [] { Trace("count_psci_entry"); },
      [] { Trace("count_psci_return"); },
      [](uint64_t* record) {
        Trace("dispatch " + std::to_string(record[0]));
        record[0] = static_cast<uint64_t>(-4);
        record[7] = 0x80004000;
        return answer;
      },
      [](uint32_t event, uint64_t value) {
        g_logged = event;
        logged_value = value;
      },
  };
  for (int a : {0, -2}) {
    SetUp();
    answer = a;
    logged_value = 0;
    uint64_t frame[8] = {0xc4000003, 1, 0x80000000, 0x1234, 5, 6, 7, 8};
    uint64_t out[5] = {};
    tzbsp_psci_entry_run(&ops, frame, out);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"count_psci_entry", "dispatch 3288334339",
                                                 "count_psci_return"}));
    EXPECT_EQ(out[0], static_cast<uint64_t>(-4));
    EXPECT_EQ(out[1], 1u);
    EXPECT_EQ(out[3], 0x1234u);
    // x8 is the continue address from word 7, not the caller's x4 (5).
    EXPECT_EQ(out[4], 0x80004000u);
    EXPECT_EQ(g_logged, a == 0 ? 0u : TZBSP_EV_PSCI_ENTRY);
    EXPECT_EQ(logged_value, a == 0 ? 0u : static_cast<uint64_t>(-2));
  }
}

TEST(MergeRanges, OverlappingRegionsBecomeOne) {
  struct Case {
    std::vector<tzbsp_mem_region> in;
    std::vector<tzbsp_mem_region> out;
    size_t live;
  };
  const Case cases[] = {
      {{{0x80000000, 0x10000000}, {0x88000000, 0x10000000}}, {{0x80000000, 0x18000000}, {0, 0}}, 1},
      // Touching regions stay apart: only overlaps merge.
      {{{0x80000000, 0x1000}, {0x80001000, 0x1000}},
       {{0x80000000, 0x1000}, {0x80001000, 0x1000}},
       2},
      // One inside the other; an empty slot stays empty.
      {{{0x40000000, 0x100}, {0, 0}, {0x3ffff000, 0x10000}},
       {{0x3ffff000, 0x10000}, {0, 0}, {0, 0}},
       1},
      // The third region joins the first two only after they were merged.
      {{{0x1000, 0x1000}, {0x4000, 0x1000}, {0x1800, 0x3000}},
       {{0x1000, 0x4000}, {0, 0}, {0, 0}},
       1},
      {{{0x100000000, 0x1000}, {0x80000000, 0x1000}, {0x90000000, 0x1000}, {0x80000800, 0x1000}},
       {{0x100000000, 0x1000}, {0x80000000, 0x1800}, {0x90000000, 0x1000}, {0, 0}},
       3},
  };
  for (const Case& c : cases) {
    std::vector<tzbsp_mem_region> r = c.in;
    EXPECT_EQ(tzbsp_merge_ranges(r.data(), r.size()), c.live);
    for (size_t i = 0; i < r.size(); ++i) {
      EXPECT_EQ(r[i].start, c.out[i].start) << i;
      EXPECT_EQ(r[i].size, c.out[i].size) << i;
    }
  }
}

}  // namespace
