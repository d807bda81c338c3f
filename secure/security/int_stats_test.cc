// The diagnostic area's interrupt records and per-CPU counters, the SMC that
// copies the area out, the debug-output gate and the ICE key SMCs, against
// the area's byte layout and the simulated inline crypto engine.
#include "secure/security/int_stats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/soc/ice_model.h"
#include "platform/soc/soc.h"
#include "secure/crypto/ce_keys.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/log.h"
#include "secure/kernel/smc.h"
#include "secure/kernel/target_layout.h"
#include "secure/security/ice_key_smc.h"

namespace {

constexpr uint64_t kNs = 0x80000000;
// Byte offsets in the diagnostic area.
constexpr size_t kCounters = 0x0a8, kCounterStride = 0x28;
constexpr size_t kRecords = 0x16c, kRecordSize = 40;

class IntStatsTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    // The reset cleared the heap's memory (where the SMC result words
    // live): lay it out anew.
    tzbsp_heap_deinit();
    tzbsp_smc_results_forget();
    ns_ = static_cast<uint8_t*>(soc::MapArena(kNs, 0x4000));
    soc::SetCurrentCpu(0);
  }
  void TearDown() override {
    soc::SetCurrentCpu(0);
    tzbsp_heap_deinit();
  }

  static const uint8_t* Area() { return reinterpret_cast<const uint8_t*>(tzbsp_diag_area()); }
  static uint32_t Word(size_t offset) {
    uint32_t v;
    std::memcpy(&v, Area() + offset, 4);
    return v;
  }
  static const uint8_t* Record(int i) { return Area() + kRecords + i * kRecordSize; }
  static std::vector<uint8_t> Records() {
    return std::vector<uint8_t>(Record(0), Record(TZBSP_INT_STATS));
  }
  static void SetCounters(uint32_t cpu, uint32_t warm, uint32_t pc_entries, uint32_t pc_returns) {
    tzbsp_diag_cpu_counters& c = tzbsp_diag_area()->region2[cpu];
    c.warm_entries = warm;
    c.pc_entries = pc_entries;
    c.pc_returns = pc_returns;
  }
  static bool Logged(const char* text) { return soc::LogText().find(text) != std::string::npos; }

  uint8_t* ns_ = nullptr;
};

TEST_F(IntStatsTest, RecordsTakeReleaseAndCount) {
  tzbsp_int_stats_register(40, "sgi_ipc");
  tzbsp_int_stats_register(41, "watchdog10");  // 10 characters: the first 7 kept
  tzbsp_int_stats_register(40, "again");       // already recorded: unchanged
  ASSERT_EQ(tzbsp_int_stats_find(40), 0);
  ASSERT_EQ(tzbsp_int_stats_find(41), 1);
  EXPECT_EQ(tzbsp_int_stats_find(42), -1);
  EXPECT_EQ(Record(0)[2], 0u) << "in use";
  EXPECT_EQ(Word(kRecords + 4), 40u);
  EXPECT_EQ(IsrStatName(40), "sgi_ipc");
  EXPECT_EQ(IsrStatName(41), "watchdo");
  EXPECT_EQ(std::memcmp(Record(1) + 8, "watchdo", 8), 0) << "7 characters and a terminator";

  // Deliveries counted per CPU; an interrupt without a record counts nowhere.
  const std::vector<uint8_t> before = Records();
  tzbsp_int_stats_count(42);
  EXPECT_EQ(Records(), before);
  for (uint32_t cpu : {2u, 2u, 3u, 0u}) {
    soc::SetCurrentCpu(cpu);
    tzbsp_int_stats_count(41);
  }
  const size_t deliveries = kRecords + kRecordSize + 24;
  EXPECT_EQ(Word(deliveries + 0), 1u);
  EXPECT_EQ(Word(deliveries + 4), 0u);
  EXPECT_EQ(Word(deliveries + 8), 2u);
  EXPECT_EQ(Word(deliveries + 12), 1u);

  // Release clears the whole record and frees it for the next interrupt.
  tzbsp_int_stats_release(41);
  tzbsp_int_stats_release(99);  // none: nothing changes
  std::vector<uint8_t> freed(kRecordSize, 0);
  freed[2] = 1;
  EXPECT_EQ(std::vector<uint8_t>(Record(1), Record(2)), freed);
  EXPECT_EQ(tzbsp_int_stats_find(41), -1);
  tzbsp_int_stats_register(77, "pmic");
  EXPECT_EQ(tzbsp_int_stats_find(77), 1);
  EXPECT_EQ(Word(deliveries + 8), 0u) << "the new record starts at zero";
}

TEST_F(IntStatsTest, SixtyFifthInterruptIsNotRecorded) {
  for (uint32_t i = 0; i < 64; ++i) tzbsp_int_stats_register(100 + i, "irq");
  ASSERT_EQ(tzbsp_int_stats_find(163), 63);
  const std::vector<uint8_t> full = Records();
  tzbsp_int_stats_register(500, "extra");
  tzbsp_int_stats_count(500);
  EXPECT_EQ(Records(), full);
  EXPECT_EQ(tzbsp_int_stats_find(500), -1);
  // Past the table lies the next region, untouched.
  EXPECT_EQ(Word(kRecords + 64 * kRecordSize), 0u);
}

TEST_F(IntStatsTest, CounterHooksAndCpuInKernel) {
  // Each hook adds 1 to its own word of the calling CPU's block.
  void (*const hooks[])(void) = {tzbsp_stat_count_warm_entry, tzbsp_stat_count_warm_done,
                                 tzbsp_stat_count_pc_entry,   tzbsp_stat_count_pc_return,
                                 tzbsp_stat_count_psci_entry, tzbsp_stat_count_psci_return};
  soc::SetCurrentCpu(3);
  for (size_t h = 0; h < 6; ++h) {
    for (size_t n = 0; n <= h; ++n) hooks[h]();
  }
  for (size_t h = 0; h < 6; ++h) {
    EXPECT_EQ(Word(kCounters + 3 * kCounterStride + 4 * h), h + 1) << "counter " << h;
    EXPECT_EQ(Word(kCounters + 2 * kCounterStride + 4 * h), 0u) << "CPU 2, counter " << h;
  }

  // The cold-boot CPU is in the kernel while its power-downs equal its warm
  // boots; any other CPU when they are one fewer.
  g_tzbsp_cold_boot_cpu = 1;
  struct {
    uint32_t cpu, warm, pc_entries, pc_returns;
    bool in_kernel;
  } cases[] = {
      {1, 0, 0, 0, true},  {1, 2, 2, 0, true}, {1, 2, 3, 1, true},  {1, 1, 2, 0, false},
      {1, 1, 0, 0, false}, {2, 1, 0, 0, true}, {2, 0, 0, 0, false}, {2, 3, 4, 2, true},
      {2, 3, 3, 0, false}, {0, 5, 4, 0, true},
  };
  for (const auto& c : cases) {
    SetCounters(c.cpu, c.warm, c.pc_entries, c.pc_returns);
    EXPECT_EQ(tzbsp_cpu_in_kernel(c.cpu), c.in_kernel)
        << "cpu " << c.cpu << " warm " << c.warm << " pc " << c.pc_entries << "/" << c.pc_returns;
  }
  EXPECT_FALSE(tzbsp_cpu_in_kernel(4));
  g_tzbsp_cold_boot_cpu = 0;
}

TEST_F(IntStatsTest, AreaCopySmc) {
  tzbsp_int_stats_register(40, "sgi_ipc");
  std::vector<uint8_t> area(Area(), Area() + TZBSP_DIAG_SIZE);
  struct {
    uint64_t buffer, length;
    int result;
  } cases[] = {
      {kNs, 8191, -17},
      {kNs, 0, -17},
      {kNs, 8192, 0},
      {kNs, 0x3000, 0},  // a longer buffer still gets the 8 KB
      {~uint64_t{0} - 0x1000, 8192, -18},
      {tzbsp_layout::kSecureDdrBase, 8192, -18},
      {tzbsp_layout::kDiagArea, 8192, -18},
  };
  for (const auto& c : cases) {
    std::memset(ns_, 0xee, 0x4000);
    EXPECT_EQ(tzbsp_int_stats_smc(c.buffer, c.length, nullptr), c.result)
        << std::hex << c.buffer << " " << c.length;
    if (c.result == 0) {
      EXPECT_EQ(std::memcmp(ns_, area.data(), TZBSP_DIAG_SIZE), 0);
      EXPECT_EQ(ns_[TZBSP_DIAG_SIZE], 0xee);
    } else {
      EXPECT_EQ(ns_[0], 0xee);
    }
  }
  // The table's row reaches the handler.
  std::memset(ns_, 0xee, 0x4000);
  uint64_t block[8] = {0x02000602, 0x22, kNs, 8191};
  tzbsp_smc_dispatch(block);
  EXPECT_EQ(static_cast<int64_t>(block[1]), -17);
  uint64_t copy[8] = {0x02000602, 0x22, kNs, 8192};
  tzbsp_smc_dispatch(copy);
  EXPECT_EQ(copy[0], 0u);
  EXPECT_EQ(copy[1], 0u);
  EXPECT_EQ(std::memcmp(ns_ + kRecords, Area() + kRecords, kRecordSize), 0);
}

TEST_F(IntStatsTest, DebugOutputGate) {
  struct {
    bool secure_boot, boot_debug, policy_flag2, policy_flag3, allowed;
  } cases[] = {
      {false, false, false, false, true}, {true, false, false, false, false},
      {true, true, false, false, true},   {true, false, true, false, true},
      {true, false, false, true, true},
  };
  for (const auto& c : cases) {
    SetUp();
    if (c.secure_boot) tzbsp_test_enforce_secboot();
    if (c.boot_debug) g_tzbsp_boot_info.records[0].debug_state = TZBSP_BOOT_DEBUG_STATE_ALLOWED;
    if (c.policy_flag2) tzbsp_test_debug_policy_flag(2);
    if (c.policy_flag3) tzbsp_test_debug_policy_flag(3);
    EXPECT_EQ(tzbsp_debug_output_allowed(), c.allowed)
        << c.secure_boot << c.boot_debug << c.policy_flag2 << c.policy_flag3;
  }
}

class IceKeySmcTest : public IntStatsTest {
 protected:
  static std::vector<uint32_t> SlotWords(uint32_t slot) {
    std::vector<uint32_t> words;
    for (uint64_t at = 0; at < TZBSP_ICE_SLOT_STRIDE; at += 4) {
      words.push_back(soc::Ice(0).Slot(slot, at));
    }
    return words;
  }
  // Two keys in normal-world memory: key 1 at +0, key 2 at +0x40.
  void PlaceKeys() {
    for (int i = 0; i < 32; ++i) {
      ns_[i] = static_cast<uint8_t>(0x30 + i);
      ns_[0x40 + i] = static_cast<uint8_t>(0x90 + i);
    }
  }
};

TEST_F(IceKeySmcTest, BadRequestsLeaveTheSlotAlone) {
  PlaceKeys();
  const std::vector<uint32_t> untouched = SlotWords(5);
  struct {
    uint64_t key1, length1, key2, length2;
    int result;
    const char* text;
  } cases[] = {
      {kNs, 16, kNs + 0x40, 32, -16, "invalid request parameter(s)"},
      {kNs, 32, kNs + 0x40, 16, -16, "invalid request parameter(s)"},
      {kNs, 33, kNs + 0x40, 32, -16, "invalid request parameter(s)"},
      {0, 32, kNs + 0x40, 32, -16, "invalid request parameter(s)"},
      {kNs, 32, 0, 32, -16, "invalid request parameter(s)"},
      {tzbsp_layout::kSecureDdrBase, 32, kNs + 0x40, 32, -18, "invalid buf"},
      {kNs, 32, tzbsp_layout::kDiagArea, 32, -18, "invalid buf"},
  };
  for (const auto& c : cases) {
    SetUp();
    PlaceKeys();
    EXPECT_EQ(tzbps_es_set_ice_key(5, c.key1, c.length1, c.key2, c.length2, nullptr), c.result)
        << c.length1 << " " << c.length2;
    EXPECT_TRUE(Logged((std::string("tzbps_es_set_ice_key: ") + c.text).c_str())) << soc::LogText();
    EXPECT_EQ(SlotWords(5), untouched);
  }
}

TEST_F(IceKeySmcTest, LoadsAndClearsThroughTheTable) {
  PlaceKeys();
  // The keys as the engine layer programs them, in another slot.
  ASSERT_EQ(tzbsp_ice_load_key(4, ns_, ns_ + 0x40), 0);
  const std::vector<uint32_t> loaded = SlotWords(4);

  // Five arguments: the last two come through a word array (32-bit words
  // for a 32-bit call).
  const uint32_t tail[2] = {static_cast<uint32_t>(kNs + 0x40), 32};
  std::memcpy(ns_ + 0x100, tail, sizeof(tail));
  uint64_t load[8] = {0x02001002, 0x885, 7, kNs, 32, kNs + 0x100};
  tzbsp_smc_dispatch(load);
  EXPECT_EQ(load[0], 0u);
  EXPECT_EQ(load[1], 0u);
  EXPECT_EQ(SlotWords(7), loaded);

  // A slot the engine does not load answers the engine's result.
  EXPECT_EQ(tzbps_es_set_ice_key(1, kNs, 32, kNs + 0x40, 32, nullptr), -16);
  EXPECT_EQ(tzbps_es_set_ice_key(uint64_t{1} << 32 | 7, kNs, 32, kNs + 0x40, 32, nullptr), -16);

  uint64_t clear[8] = {0x02001003, 0x1, 7};
  tzbsp_smc_dispatch(clear);
  EXPECT_EQ(clear[0], 0u);
  EXPECT_EQ(clear[1], 0u);
  EXPECT_NE(SlotWords(7), loaded);
  EXPECT_EQ(soc::Ice(0).Slot(7, TZBSP_ICE_SLOT_CONFIG) & 0x80000000u, 0u) << "disabled";
  EXPECT_EQ(tzbsp_ice_clear_key_smc(0, nullptr), -16);
}

}  // namespace
