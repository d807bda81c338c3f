#include "secure/monitor/cpu_setup.h"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/soc/soc.h"
#include "secure/monitor/monitor.h"

namespace {

// Runs the cluster set-up as `cpu`; false when it has not returned within
// two seconds (the thread is then left spinning, the process ends it).
bool ClusterSetupReturns(uint32_t cpu) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> f = done->get_future();
  std::thread([cpu, done] {
    soc::SetCurrentCpu(cpu);
    tzbsp_cluster_setup();
    done->set_value();
  }).detach();
  return f.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
}

// After cold boot the claim word still holds the boot core's bit (the
// CPU-subsystem set-up sets it for the cluster's flag); the next core of the
// cluster to come up must not wait for that core for ever.
TEST(ClusterSetup, OtherCoresOfTheBootClusterComeUpAfterColdBoot) {
  soc::Reset();
  soc::SetCurrentCpu(0);
  tzbsp_cluster_setup();
  g_tzbsp_mon.cluster_flag[0] = 1;
  g_tzbsp_mon.system_flag = 0;
  tzbsp_cpuss_setup();
  EXPECT_EQ(g_tzbsp_mon.cluster_flag[0], 0u);
  EXPECT_TRUE(ClusterSetupReturns(1)) << "core 1 waits for a claim nobody holds";
  // The boot core, back after a power cycle, finds its bit and runs the
  // set-up; the word is clear afterwards, so core 1 passes again.
  EXPECT_TRUE(ClusterSetupReturns(0));
  EXPECT_TRUE(ClusterSetupReturns(1));
}

}  // namespace
