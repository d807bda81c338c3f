// Serial-engine ownership and the BAM pipe assignment under it: the locks
// start-up, restore and the system call ask for, in order, and the pipes'
// execution environments.
#include "secure/drivers/blsp.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "secure/drivers/bam.h"
#include "secure/kernel/kernel_test_fixture.h"

namespace {

// One access-control lock: unit, resource group, flags, read and write
// VMIDs, mode.
using Lock = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>;
// One stream mapping: unit, stream, VMID, secure flag.
using Stream = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>;
// One SMMU stream-id assignment: instance, stream id, security domain.
using Sid = std::tuple<uint32_t, uint32_t, uint32_t>;
std::vector<Lock> g_locks;
std::vector<Stream> g_streams;
std::vector<Sid> g_sids;
int g_lock_answer;
uint32_t g_sid_failing_domain;

}  // namespace

extern "C" int __wrap_tzbsp_xpu_lock_range(uint32_t unit, const tzbsp_xpu_rg_record* r,
                                           uint32_t mode) {
  g_locks.push_back({unit, r->index, r->flags, r->read_vms, r->write_vms, mode});
  return g_lock_answer;
}
extern "C" int __wrap_tzbsp_vmidmt_set_stream(uint32_t unit, uint32_t stream, uint32_t vmid,
                                              uint32_t attribute, uint32_t flag) {
  (void)attribute;
  g_streams.push_back({unit, stream, vmid, flag});
  return 0;
}
extern "C" int __wrap_tzbsp_smmu_sid_assign(uint32_t instance, const uint32_t* sids, uint32_t count,
                                            uint32_t domain) {
  for (uint32_t i = 0; i < count; ++i) g_sids.push_back({instance, sids[i], domain});
  return domain == g_sid_failing_domain ? 1 : 0;
}

namespace {

constexpr uint64_t kBlsp1Bam = 0x7544000, kBlsp2Bam = 0x7584000, kSscBam = 0x1e84000;

uint32_t PipeEe(uint64_t bam, uint32_t pipe) {
  return soc::PeekRegister(bam + BAM_P_TRUST + 4 * pipe) & 7;
}

class BlspTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    g_locks.clear();
    g_streams.clear();
    g_sids.clear();
    g_lock_answer = 0;
    g_sid_failing_domain = 0;
    LoadDevcfgFixture("devcfg_fixture_blsp");
    for (uint64_t bam : {kBlsp1Bam, kBlsp2Bam, kSscBam}) soc::PokeRegister(bam, BAM_CTRL_ENABLE);
  }
};

TEST(BlspLockMode, FromTheAccessEntry) {
  const uint32_t cases[][2] = {{1, 8}, {0xf, 4}, {0, 0x10}, {3, 0x10}, {5, 0x10}, {0xff, 0x10}};
  for (const auto& c : cases) EXPECT_EQ(tzbsp_blsp_lock_mode(c[0]), c[1]) << c[0];
}

TEST_F(BlspTest, StartUpProgramsTheConfiguredCoresOnly) {
  ASSERT_EQ(tzbsp_blsp_init(), 0);
  EXPECT_EQ(g_tzbsp_blsp_cfg.gpio_rg, 0x40u);
  EXPECT_EQ(g_tzbsp_blsp_cfg.blsp2_bam, kBlsp2Bam);
  const std::vector<Lock> want = {
      // BLSP1 KWP 0, entry 1: the core, its two GPIOs, its two pipes for
      // VMID 2; then entry 3 opens the core again and leaves the GPIOs.
      {0x2d, 12, 0, 0, 0, 8},
      {0x40, 0x44, 0, 0, 0, 8},
      {0x40, 0x45, 0, 0, 0, 8},
      {0x2d, 0x13 + 12, 0, 0, 0, 8},
      {0x2d, 0x13 + 13, 0, 0, 0, 8},
      {0x2d, 12, 0x400, 1, 1, 0x10},
      // BLSP1 KWP 2: the empty first slot gives no pipe assignment.
      {0x2d, 14, 0, 0, 0, 8},
      {0x40, 0x48, 0, 0, 0, 8},
      // BLSP2 UART 1 reserved: 16 GPIOs are too many to lock; its pipes 2
      // and 3 go to VMID 4.
      {0x2e, 7, 0, 0, 0, 4},
      {0x2e, 0x13 + 2, 0, 0, 0, 4},
      {0x2e, 0x13 + 3, 0, 0, 0, 4},
  };
  EXPECT_EQ(g_locks, want);
  const std::vector<Stream> streams = {
      {0x18, 12, 2, 1}, {0x18, 13, 2, 1}, {0x19, 2, 4, 0}, {0x19, 3, 4, 0}};
  EXPECT_EQ(g_streams, streams);
  // The serial-engine BAMs' pipes take their stream ids into domain 0x13,
  // and the secure VMID's also into domain 1.
  const std::vector<Sid> sids = {{0x18, 0x10c, 0x13}, {0x18, 0x10c, 1},    {0x18, 0x10d, 0x13},
                                 {0x18, 0x10d, 1},    {0x18, 0x202, 0x13}, {0x18, 0x203, 0x13}};
  EXPECT_EQ(g_sids, sids);
  EXPECT_EQ(PipeEe(kBlsp1Bam, 12), 3u);
  EXPECT_EQ(PipeEe(kBlsp1Bam, 13), 3u);
  EXPECT_EQ(PipeEe(kBlsp2Bam, 2), 2u);
  const bam_ee_table* t = bam_ee_table_of(kBlsp1Bam);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->ee[3].pipe_mask, 3u << 12);
  EXPECT_EQ(t->ee[0].pipe_mask & (3u << 12), 0u);
  EXPECT_EQ(g_tzbsp_blsp_reserved[15 + 7], 1u);
  EXPECT_EQ(g_tzbsp_blsp_reserved[7], 0u);
}

TEST_F(BlspTest, WithoutTheConfigurationNothingIsProgrammed) {
  LoadDevcfgFixture("devcfg_fixture_oem");
  EXPECT_EQ(tzbsp_blsp_init(), 0x13);
  EXPECT_TRUE(g_locks.empty());
  EXPECT_TRUE(g_streams.empty());
  // Nor can the sensor block be restored.
  EXPECT_EQ(tzbsp_blsp_restore_locks(), 3);
}

TEST_F(BlspTest, StartUpStopsAtAFailingCoreButTriesEveryEntryOfIt) {
  g_lock_answer = -1;
  EXPECT_EQ(tzbsp_blsp_init(), -1);
  // BLSP1 KWP 0 only: core, two GPIOs, both pipes' locks (each failing) and
  // the second entry's core lock, whose result is the last seen.
  ASSERT_EQ(g_locks.size(), 6u);
  EXPECT_EQ(std::get<1>(g_locks.back()), 12u);
}

TEST_F(BlspTest, RestoreProgramsTheSensorBlockAfterAPowerCollapse) {
  ASSERT_EQ(tzbsp_blsp_init(), 0);
  g_locks.clear();
  g_streams.clear();
  ASSERT_EQ(tzbsp_blsp_restore_locks(), 0);
  // SSC KWP 1: its core on unit 0x73, no GPIO lock, pipes 8 and 9 (after
  // the three UART cores' pairs) for VMID 2 in environment 2.
  const std::vector<Lock> want = {
      {0x73, 3 + 1, 0, 0, 0, 8}, {0x73, 0x0d + 8, 0, 0, 0, 8}, {0x73, 0x0d + 9, 0, 0, 0, 8}};
  EXPECT_EQ(g_locks, want);
  const std::vector<Stream> streams = {{0x39, 8, 2, 1}, {0x39, 9, 2, 1}};
  EXPECT_EQ(g_streams, streams);
  EXPECT_EQ(PipeEe(kSscBam, 8), 2u);
  EXPECT_EQ(PipeEe(kSscBam, 9), 2u);
}

TEST_F(BlspTest, SystemCallTakesAndGivesBackACore) {
  ASSERT_EQ(tzbsp_blsp_init(), 0);
  g_locks.clear();
  // Out of range and reserved cores.
  EXPECT_EQ(tzbsp_app_kwp_gpio_lock(30, 1), 4);
  EXPECT_EQ(tzbsp_app_kwp_gpio_lock(15 + 7, 1), 4);
  EXPECT_EQ(tzbsp_app_kwp_gpio_lock(15 + 7, 3), 4);
  EXPECT_TRUE(g_locks.empty());

  // BLSP2 KWP 3 opened: its GPIOs follow in mode 0x10 too, and its pipes 18
  // and 19 go to VMID 3 with the normal world's VMID beside it.
  ASSERT_EQ(tzbsp_app_kwp_gpio_lock(9, 3), 0);
  const std::vector<Lock> want = {{0x2e, 12 + 3, 0x400, 1, 1, 0x10},
                                  {0x2e, 0x13 + 18, 0, 9, 9, 0x10},
                                  {0x2e, 0x13 + 19, 0, 9, 9, 0x10},
                                  {0x40, 0x40 + 30, 0x400, 0, 0, 0x10},
                                  {0x40, 0x40 + 31, 0x400, 0, 0, 0x10}};
  EXPECT_EQ(g_locks, want);
  EXPECT_EQ(PipeEe(kBlsp2Bam, 18), 0u);
  // Taken for the secure side.
  ASSERT_EQ(tzbsp_app_kwp_gpio_lock(9, 1), 0);
  EXPECT_EQ(PipeEe(kBlsp2Bam, 18), 3u);
  EXPECT_EQ(std::get<5>(g_locks.back()), 8u);

  // A core without a device in blob 1 is locked, then reported absent.
  g_locks.clear();
  EXPECT_EQ(tzbsp_app_kwp_gpio_lock(10, 1), 0x13);
  EXPECT_EQ(g_locks.size(), 3u);
  // A BAM that is not enabled refuses the pipes.
  soc::PokeRegister(kBlsp2Bam, 0);
  EXPECT_EQ(tzbsp_app_kwp_gpio_lock(9, 1), BAM_ASSIGN_DISABLED);
}

TEST_F(BlspTest, PipeAssignmentRefusals) {
  // The environments' VMIDs are refused on the block that has none for them.
  EXPECT_EQ(tzbsp_kwp_bam_lock(1, 0, 0, 5), 4);
  EXPECT_EQ(tzbsp_kwp_bam_lock(3, 0, 0, 0xf), 4);
  EXPECT_EQ(tzbsp_kwp_bam_lock(4, 0, 0, 1), 0);
  EXPECT_EQ(tzbsp_kwp_lock(4, 0, 0, 8), 0x10);
  EXPECT_EQ(tzbsp_gpio_lock(3, 7, 8), 0);
  EXPECT_EQ(tzbsp_gpio_lock(0, 7, 8), 0x10);
  EXPECT_TRUE(g_locks.empty());

  EXPECT_EQ(bam_pipe_assign(kBlsp1Bam, 0, 2, 3, 0), 1);  // driver not started
  bam_driver_start();
  struct Case {
    uint64_t base;
    uint32_t pipe, vmid, ee;
    int want;
  };
  const Case cases[] = {
      {0, 0, 2, 3, BAM_ASSIGN_BAD},
      {kBlsp1Bam, 31, 2, 3, BAM_ASSIGN_BAD},
      {kBlsp1Bam, 0, 2, 4, BAM_ASSIGN_BAD},
      {0x7000000, 0, 2, 3, BAM_ASSIGN_BAD},   // no target entry
      {kBlsp1Bam, 0, 2, 0, BAM_ASSIGN_BAD},   // VMID 2 belongs to environment 3
      {kBlsp1Bam, 0, 11, 3, BAM_ASSIGN_BAD},  // a VMID of no environment
      {kSscBam, 0, 11, 3, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bam_pipe_assign(c.base, c.pipe, c.vmid, c.ee, 0), c.want)
        << std::hex << c.base << " " << c.pipe << " " << c.vmid << " " << c.ee;
  }
  EXPECT_EQ(PipeEe(kBlsp1Bam, 0), 0u);
  EXPECT_EQ(bam_ee_table_of(kBlsp1Bam)->ee[0].pipe_mask & 1, 1u);
  EXPECT_EQ(PipeEe(kSscBam, 0), 3u);
  soc::PokeRegister(kBlsp1Bam, 0);
  EXPECT_EQ(bam_pipe_assign(kBlsp1Bam, 0, 2, 3, 0), BAM_ASSIGN_DISABLED);
  // A failing lock leaves the pipe's environment as it was.
  soc::PokeRegister(kBlsp1Bam, BAM_CTRL_ENABLE);
  g_lock_answer = -1;
  EXPECT_EQ(bam_pipe_assign(kBlsp1Bam, 0, 2, 3, 0), 1);
  EXPECT_EQ(PipeEe(kBlsp1Bam, 0), 0u);
  // So does a refused secure-domain assignment; the other domain's answer
  // does not count.
  g_lock_answer = 0;
  g_sid_failing_domain = 1;
  EXPECT_EQ(bam_pipe_assign(kBlsp1Bam, 0, 2, 3, 0x100), 1);
  EXPECT_EQ(PipeEe(kBlsp1Bam, 0), 0u);
  g_sid_failing_domain = 0x13;
  EXPECT_EQ(bam_pipe_assign(kBlsp1Bam, 0, 2, 3, 0x100), 0);
  EXPECT_EQ(PipeEe(kBlsp1Bam, 0), 3u);
}

TEST_F(BlspTest, SuccessStubAnswersZero) {
  uint64_t results[4] = {7, 7, 7, 7};
  EXPECT_EQ(tzbsp_smc_success_stub(0, 0, results), 0);
  EXPECT_EQ(tzbsp_smc_success_stub(~0ull, 0x1234, nullptr), 0);
  EXPECT_EQ(results[0], 7u);
  EXPECT_TRUE(g_locks.empty());
}

// Start-up sets up every BAM of its list but the sensor block's, which is
// set up, with its pipe locks, after a power collapse.
TEST_F(BlspTest, BamStartUpAndRestore) {
  soc::PokeRegister(0x684000, 0);
  soc::PokeRegister(kSscBam, 0);
  ASSERT_EQ(tzbsp_bam_init(), 0);
  // An enabled BAM is not reset; its trust register is locked.
  EXPECT_EQ(soc::PeekRegister(kBlsp1Bam + BAM_CTRL), BAM_CTRL_ENABLE);
  EXPECT_EQ(soc::PeekRegister(kBlsp1Bam + BAM_TRUST), 1u << 13);
  // One that was off is reset and configured.
  EXPECT_EQ(soc::PeekRegister(0x684000 + BAM_CTRL), BAM_CTRL_ENABLE | (1u << 17));
  EXPECT_EQ(soc::PeekRegister(0x684000 + BAM_DESC_THRESHOLD), 0x2000u);
  EXPECT_EQ(soc::PeekRegister(kSscBam + BAM_CTRL), 0u);
  EXPECT_EQ(soc::PeekRegister(kSscBam + BAM_TRUST), 0u);
  // No target entry asks for pipe locks.
  ASSERT_EQ(tzbsp_bam_lock_pipes(), 0);
  EXPECT_TRUE(g_locks.empty());

  // An entry that asks: every pipe of the environment table, with its
  // environment's VMID, in the BAM's stream unit and access-control unit.
  const uint32_t vms = (1u << 3) | 1;
  bam_target_set_options(kBlsp1Bam, BAM_TGT_LOCK_PIPES | BAM_TGT_SHARED);
  ASSERT_EQ(tzbsp_bam_lock_pipes(), 0);
  ASSERT_EQ(g_locks.size(), 31u);
  EXPECT_EQ(g_locks[0], Lock(0x2d, 0x13, 0, vms, vms, 0x10));
  EXPECT_EQ(g_locks[30], Lock(0x2d, 0x13 + 30, 0, vms, vms, 0x10));
  EXPECT_EQ(g_streams[30], Stream(0x18, 30, 3, 0));

  // After a power collapse: the sensor block's BAM.
  g_locks.clear();
  g_streams.clear();
  bam_target_set_options(kSscBam, BAM_TGT_LOCK_PIPES | BAM_TGT_SHARED);
  ASSERT_EQ(tzbsp_bam_restore(), 0);
  EXPECT_EQ(soc::PeekRegister(kSscBam + BAM_CTRL), BAM_CTRL_ENABLE | (1u << 17));
  EXPECT_EQ(soc::PeekRegister(kSscBam + BAM_TRUST), 1u << 13);
  ASSERT_EQ(g_locks.size(), 31u);
  EXPECT_EQ(g_locks[0], Lock(0x73, 0x0d, 0, vms, vms, 0x10));
  EXPECT_EQ(g_streams[0], Stream(0x39, 0, 3, 0));
  // A refused lock ends the walk and fails the restore.
  g_locks.clear();
  g_lock_answer = -1;
  EXPECT_EQ(tzbsp_bam_restore(), 1);
  EXPECT_EQ(g_locks.size(), 1u);
}

}  // namespace
