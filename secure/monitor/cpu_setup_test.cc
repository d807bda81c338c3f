#include "secure/monitor/cpu_setup.h"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/soc/soc.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/target_layout.h"
#include "secure/monitor/monitor.h"

namespace {

// Runs the core set-up of a warm boot as `cpu`; false when it has not
// returned within two seconds (the thread is then left spinning, the process
// ends it).
bool CoreSetupReturns(uint32_t cpu) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> f = done->get_future();
  std::thread([cpu, done] {
    soc::SetCurrentCpu(cpu);
    tzbsp_core_setup(false);
    done->set_value();
  }).detach();
  return f.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
}

// Whether `cpu` has run the cluster set-up (its cache operation with 2).
bool RanClusterSetup(uint32_t cpu) {
  for (const soc::SysOp& op : soc::OpLog(cpu)) {
    if (op.op == SYSOP_IMP_SYS_C11_C2_1 && op.arg == 2) return true;
  }
  return false;
}

// A cluster's flag asks for the cluster set-up at that cluster's next
// power-up: the cold boot runs it on the boot core, and the cluster's other
// cores pass without it until the flag is raised again.
TEST(ClusterSetup, TheClusterFlagGivesTheNextCoreUpTheClusterSetUp) {
  soc::Reset();
  soc::SetCurrentCpu(0);
  g_tzbsp_mon.cluster_flag[0] = g_tzbsp_mon.cluster_flag[1] = 1;
  g_tzbsp_mon.system_flag = 0;
  tzbsp_core_setup(true);
  EXPECT_TRUE(RanClusterSetup(0)) << "cold boot";
  EXPECT_EQ(g_tzbsp_mon.cluster_flag[0], 0u);
  EXPECT_EQ(g_tzbsp_mon.cluster_flag[1], 1u) << "the other cluster has not come up";
  ASSERT_TRUE(CoreSetupReturns(1));
  EXPECT_FALSE(RanClusterSetup(1));
  // The first core of the second cluster runs its set-up.
  ASSERT_TRUE(CoreSetupReturns(2));
  EXPECT_TRUE(RanClusterSetup(2));
  EXPECT_EQ(g_tzbsp_mon.cluster_flag[1], 0u);
  // The first cluster powered down again (service 0x22 raised its flag).
  g_tzbsp_mon.cluster_flag[0] = 1;
  ASSERT_TRUE(CoreSetupReturns(1));
  EXPECT_TRUE(RanClusterSetup(1));
  ASSERT_TRUE(CoreSetupReturns(0)) << "the claim word is clear again";
  soc::SetCurrentCpu(0);
}

// A warm boot on CPU 1 with the debug condition (bits 6-4 of 0x361000 and
// bits 3-0 of 0x36101c) takes the memory-capture path: the shared debug
// word is set, each cache RAM's entries (the count from its header word)
// are captured into service 0x0c's buffer and padded with 0xdead up to 0x4e,
// and the exception return goes to EL3h at service 0x0c's entry.
TEST(MemCapture, WarmBootWithTheDebugConditionCapturesTheCacheRam) {
  constexpr uint64_t kBuffer = 0x0e100000;
  soc::Reset();
  soc::MapDefaultArenas();
  uint64_t* buffer = static_cast<uint64_t*>(soc::MapArena(kBuffer, 0x1000));
  tzbsp_mon_init_state(0);
  tzbsp_mon_store_warm_values(0x0e000100, static_cast<uint32_t>(kBuffer));
  soc::SetCurrentCpu(1);
  soc::PokeRegister(0x361000, 0x70);
  soc::PokeRegister(0x36101c, 0xf);
  soc::Reg(SYSREG_IMP_S3_6_C11_C0_1) = 3;  // header word: three entries
  soc::Reg(SYSREG_IMP_S3_6_C11_C0_2) = 0x11223344;
  EXPECT_EQ(tzbsp_mon_warm_boot(0x1234), 1u);
  EXPECT_EQ(phys_read32(tzbsp_layout::kSharedDebugWord), 1u);
  EXPECT_EQ(soc::Reg(SYSREG_ELR_EL3), 0x0e000100u);
  EXPECT_EQ(soc::Reg(SYSREG_SPSR_EL3), 0x1cdu);
  EXPECT_EQ(soc::Reg(SYSREG_SCR_EL3), 0xe00u);
  EXPECT_EQ(g_tzbsp_mon.warm_entries[1], 0u) << "the kernel's warm entry is not prepared";
  for (uint32_t ram = 0; ram < 2; ++ram) {
    for (uint32_t i = 0; i < TZBSP_CAPTURE_ENTRIES; ++i) {
      EXPECT_EQ(buffer[ram * TZBSP_CAPTURE_ENTRIES + i], i < 3 ? 0x1122334400000003u : 0xdeadu)
          << ram << " " << i;
    }
  }
  EXPECT_EQ(buffer[2 * TZBSP_CAPTURE_ENTRIES], 0u);

  // Without the status bits the warm boot goes to the kernel as always.
  soc::PokeRegister(0x36101c, 0);
  EXPECT_EQ(tzbsp_mon_warm_boot(0x1234), 0u);
  EXPECT_EQ(g_tzbsp_mon.warm_entries[1], 1u);
  EXPECT_EQ(soc::Reg(SYSREG_SPSR_EL3), 0x1c5u);
  soc::SetCurrentCpu(0);
}

// A CPU that warm boots enters the kernel with its EL1 system registers
// zeroed, as at cold boot, whatever it ran with before its reset.
TEST(WarmBoot, EntersTheKernelWithTheEl1RegistersZeroed) {
  soc::Reset();
  soc::MapDefaultArenas();
  tzbsp_mon_init_state(0);
  soc::SetCurrentCpu(1);
  const tzbsp_sysreg stale[] = {SYSREG_SCTLR_EL1, SYSREG_VBAR_EL1, SYSREG_TTBR0_EL1,
                                SYSREG_TTBR1_EL1, SYSREG_TCR_EL1,  SYSREG_MAIR_EL1,
                                SYSREG_TPIDR_EL1, SYSREG_SP_EL1,   SYSREG_SP_EL0,
                                SYSREG_ELR_EL1,   SYSREG_SPSR_EL1, SYSREG_CNTP_CTL_EL0};
  for (tzbsp_sysreg reg : stale) soc::Reg(reg) = 0x5a5a0000;
  EXPECT_EQ(tzbsp_mon_warm_boot(0x1234), 0u);
  for (tzbsp_sysreg reg : stale) EXPECT_EQ(soc::Reg(reg), 0u) << reg;
  EXPECT_EQ(soc::Reg(SYSREG_SPSR_EL3), 0x1c5u);
  soc::SetCurrentCpu(0);
}

// An unexpected exception once the capture ran writes the reset record:
// 0xcafebabe at 0x380 of the shared reset area and four words from the
// error registers, then bit 1 of 0x361004 (bits 0 and 2 kept), and stops.
TEST(MemCapture, ResetRecordAfterTheCapture) {
  soc::Reset();
  soc::MapDefaultArenas();
  const uint64_t record = tzbsp_layout::kSharedResetArea + 0x380;
  soc::PokeRegister(0x38074, 0xffffffff);
  soc::PokeRegister(0x38078, 0xffffffff);
  soc::PokeRegister(0x3807c, 0x1234ffff);
  soc::PokeRegister(0x38080, 0x55aa55aa);
  soc::PokeRegister(0x361004, 0xfd);
  std::thread([] { tzbsp_mem_capture_reset_record(); }).detach();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while ((soc::PeekRegister(0x361004) & 2) == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
  EXPECT_EQ(soc::PeekRegister(0x361004), 0x7u);
  const uint32_t expect[5] = {0xcafebabe, 0x7f, 0x55aa55aa, 0x7fffffff, 0x3fffff};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(phys_read32(record + 4 * i), expect[i]) << i;
}

// The CPU-subsystem set-up ends by publishing the interrupt controller's
// CPU interface (0x65c0000) in the monitor's data.
TEST(CpussSetup, PublishesTheCpuInterface) {
  soc::Reset();
  soc::SetCurrentCpu(0);
  g_tzbsp_mon.gic_cpu_if = 0;
  g_tzbsp_mon.system_flag = 1;
  tzbsp_cpuss_setup();
  EXPECT_EQ(g_tzbsp_mon.gic_cpu_if, 0x065c0000u);
  EXPECT_EQ(g_tzbsp_mon.system_flag, 0u);
}

}  // namespace
