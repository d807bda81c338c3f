#include "secure/kernel/dcvs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/soc/soc.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/smc.h"

namespace {

constexpr uint64_t kBuf = kTestDdrBase + 0x1000;

class DcvsTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    soc::MapArena(kBuf, 0x1000);
    // What the kernel sees there (an older arena may already back it).
    ns_ = static_cast<uint8_t*>(phys_ptr(kBuf, 0x1000));
    g_tzbsp_ddr_regions = {{{kTestDdrBase, kTestDdrSize}}, 1};
    tzbsp_dcvs_reset_state();
  }

  // Writes a configuration of the given frequencies at kBuf + offset.
  uint64_t PutConfig(std::vector<uint32_t> hz, uint32_t offset = 0) {
    uint8_t bytes[TZBSP_DCVS_CONFIG_SIZE] = {};
    uint32_t n = static_cast<uint32_t>(hz.size());
    std::memcpy(bytes, &n, 4);
    for (size_t i = 0; i < hz.size() && i < 10; ++i) std::memcpy(bytes + 4 + 4 * i, &hz[i], 4);
    std::memcpy(ns_ + offset, bytes, sizeof(bytes));
    return kBuf + offset;
  }

  // One report through SMC 0x02000D0A; answers {status, decision}.
  std::vector<int64_t> Report(uint32_t level, uint32_t window, uint32_t busy) {
    uint64_t block[8] = {0x02000d0a, 0x3, level, window, busy};
    tzbsp_smc_dispatch(block);
    return {static_cast<int64_t>(block[0]), static_cast<int64_t>(block[1])};
  }

  uint8_t* ns_ = nullptr;
};

TEST_F(DcvsTest, ThresholdsFromLevelsAndAnOddAddressIsRead) {
  uint64_t results[3] = {7, 7, 7};
  uint64_t at = PutConfig({2000000000, 1500000000, 1000000000}, 1);
  ASSERT_EQ(tzbsp_dcvs_config_smc(at, 44, results), 0);
  EXPECT_EQ(g_tzbsp_dcvs.levels, 3u);
  EXPECT_EQ(g_tzbsp_dcvs.threshold[0], 67u);
  EXPECT_EQ(g_tzbsp_dcvs.threshold[1], 60u);
  EXPECT_EQ(results[0], 0u);
  EXPECT_EQ(g_tzbsp_dcvs.freq[2], 1000000000u);
}

TEST_F(DcvsTest, ConfigurationErrors) {
  uint64_t results[3];
  EXPECT_EQ(tzbsp_dcvs_config_smc_2(0, results), -18);
  EXPECT_EQ(tzbsp_dcvs_config_smc_2(kTestDdrBase + kTestDdrSize + 0x1000, results), -18);
  uint32_t eleven = 11;
  std::memcpy(ns_, &eleven, 4);
  EXPECT_EQ(tzbsp_dcvs_config_smc_2(kBuf, results), -17);
  uint32_t zero = 0;
  std::memcpy(ns_, &zero, 4);
  EXPECT_EQ(tzbsp_dcvs_config_smc_2(kBuf, results), -1);
  EXPECT_EQ(g_tzbsp_dcvs.levels, 0u);
  // Unconfigured: every report is out of range.
  EXPECT_EQ(tzbsp_dcvs_event_smc(0, 10000, 5000, results), -17);
}

TEST_F(DcvsTest, FirstReportCountsLowLoad) {
  ASSERT_EQ(tzbsp_dcvs_config_smc_2(PutConfig({2000000000, 1500000000, 1000000000}), nullptr), 0);
  uint64_t results[3] = {9, 9, 9};
  ASSERT_EQ(tzbsp_dcvs_event_smc(0, 10000, 5000, results), 0);
  EXPECT_EQ(results[0], 0u);  // P = 50 stays
  EXPECT_EQ(g_tzbsp_dcvs.low_load, 1u);
}

TEST_F(DcvsTest, TwentyFiveLowLoadReportsAdviseSlowerThenFiveMore) {
  ASSERT_EQ(tzbsp_dcvs_config_smc_2(PutConfig({2000000000, 1500000000, 1000000000}), nullptr), 0);
  for (int i = 1; i < 25; ++i) ASSERT_EQ(Report(0, 10000, 5000)[1], 0) << i;
  std::vector<int64_t> r = Report(0, 10000, 5000);
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[1], 1);
  EXPECT_EQ(g_tzbsp_dcvs.low_load, 20u);
  // Projected load at level 1: 2000 x 50 / 1500 x 100 = 6600 in every slot.
  EXPECT_EQ(g_tzbsp_dcvs.busy[3], 6600u);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Report(0, 10000, 5000)[1], 0) << i;
  EXPECT_EQ(Report(0, 10000, 5000)[1], 1);
}

TEST_F(DcvsTest, HighLoadAndSuppressedMoves) {
  ASSERT_EQ(tzbsp_dcvs_config_smc_2(PutConfig({2000000000, 1500000000, 1000000000}), nullptr), 0);
  Report(0, 10000, 5000);
  std::vector<int64_t> r = Report(0, 10000, 100000);  // P above 90 at the fastest level
  EXPECT_EQ(r[1], 0);
  EXPECT_EQ(g_tzbsp_dcvs.low_load, 0u);
  r = Report(1, 10000, 100000);  // at level 1 it moves faster
  EXPECT_EQ(r[1], -1);
  EXPECT_EQ(g_tzbsp_dcvs.window[0], 10000u);

  // A faster level below 1 MHz suppresses the move.
  ASSERT_EQ(tzbsp_dcvs_config_smc_2(PutConfig({900000, 1500000000}), nullptr), 0);
  EXPECT_EQ(Report(1, 10000, 100000)[1], 0);
  // A slower level below 1 MHz too: 25 low-load reports advise nothing.
  ASSERT_EQ(tzbsp_dcvs_config_smc_2(PutConfig({2000000000, 900000}), nullptr), 0);
  for (int i = 0; i < 30; ++i) ASSERT_EQ(Report(0, 10000, 1000)[1], 0) << i;
}

TEST_F(DcvsTest, ZeroWindowsAndCheckedRecords) {
  ASSERT_EQ(tzbsp_dcvs_config_smc_2(PutConfig({2000000000, 1000000000}), nullptr), 0);
  uint64_t results[3] = {5, 5, 5};
  for (int i = 0; i < 4; ++i) tzbsp_dcvs_event_smc(0, 0, 0, results);
  EXPECT_EQ(tzbsp_dcvs_event_smc(0, 0, 0, results), -1);
  uint32_t record[3] = {0, 10000, 5000};
  std::memcpy(ns_ + 0x101, record, 12);
  EXPECT_EQ(tzbsp_dcvs_event_smc_1(kBuf + 0x101, results), 0);
  EXPECT_EQ(tzbsp_dcvs_event_smc_1(0, results), -18);
  EXPECT_EQ(tzbsp_dcvs_event_smc_1(kTestDdrBase + kTestDdrSize - 4, results), -18);
}

}  // namespace
