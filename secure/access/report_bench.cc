// The longest XPU fault report (a memory unit with every error and bus flag
// set, and its partition dump) and the longest SMMU fault report (a
// translating context bank) written to the kernel's log ring, against glibc
// snprintf formatting the same lines into a buffer.
// Run by hand: build/secure/access/secure_report_bench
#include <benchmark/benchmark.h>

#include <cstdio>

#include "platform/soc/access_unit_model.h"
#include "platform/soc/smmu_model.h"
#include "secure/access/smmu.h"
#include "secure/access/xpu2_hal.h"
#include "secure/access/xpu_report.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/testing/host_kernel.h"

namespace {

constexpr uint32_t kUnit = 3;  // BIMC_MPU0: a memory unit, word 0 bit 21
const uint32_t kAllSyndromes[3] = {0xffffffffu, 0xffffffffu, 0xfu};

void InjectLongestReport() {
  hwio_write32(0x7a4000, 1u << 21);
  xpu2_device_inject_error(access_units_xpu(&soc::AccessUnits(), kUnit), 0, 0x80000003, 0x8ffffffff,
                           kAllSyndromes);
}

void BM_XpuReportToLogRing(benchmark::State& state) {
  tzbsp_host_kernel_reset();
  g_tzbsp_xpu_violation_mode = 1;
  void* record = tzbsp_xpu_isr_record(true);
  for (auto _ : state) {
    state.PauseTiming();
    InjectLongestReport();
    state.ResumeTiming();
    benchmark::DoNotOptimize(tzbsp_xpu_report(record));
  }
}
BENCHMARK(BM_XpuReportToLogRing);

// The same lines, values and order as the report above.
void BM_XpuReportSnprintf(benchmark::State& state) {
  static const char* const kFlags[23] = {"HAL_XPU2_ERROR_F_CONFIG_PORT",
                                         "HAL_XPU2_ERROR_F_CLIENT_PORT",
                                         "HAL_XPU2_ERROR_F_MULTIPLE",
                                         "HAL_XPU2_BUS_F_ERROR_AC",
                                         "HAL_XPU2_BUS_F_ERROR_DCD",
                                         "HAL_XPU2_BUS_F_ASHARED",
                                         "HAL_XPU2_BUS_F_AINNERSHARED",
                                         "HAL_XPU2_BUS_F_APRIV",
                                         "HAL_XPU2_BUS_F_APROTNS",
                                         "HAL_XPU2_BUS_F_AINST",
                                         "HAL_XPU2_BUS_F_AWRITE",
                                         "HAL_XPU2_BUS_F_AOOO",
                                         "HAL_XPU2_BUS_F_AFULL",
                                         "HAL_XPU2_BUS_F_ABURST",
                                         "HAL_XPU2_BUS_F_BURSTLEN",
                                         "HAL_XPU2_BUS_F_ARDALLOCATE",
                                         "HAL_XPU2_BUS_F_AEXCLUSIVE",
                                         "HAL_XPU2_BUS_F_ARDBEADNDXEN",
                                         "HAL_XPU2_BUS_F_AMSSSELFAUTH",
                                         "HAL_XPU2_BUS_F_SAVERESTORE_IN_PROG",
                                         "HAL_XPU2_BUS_F_MSA_RG_MATCH",
                                         "HAL_XPU2_BUS_F_SECURE_RG_MATCH",
                                         "HAL_XPU2_BUS_F_NONSECURE_RG_MATCH"};
  char line[160];
  unsigned n = 0;
  for (auto _ : state) {
    ++n;
    snprintf(line, sizeof(line), "xpu: ISR begin");
    snprintf(line, sizeof(line), "XPU ERROR: Sec!!");
    snprintf(line, sizeof(line), "XPU INTR 0:1 >> %08x:%08x", 1u << 21, 0u);
    snprintf(line, sizeof(line), "Overlapping in MPU = %s", "BIMC_MPU0");
    snprintf(line, sizeof(line), "xpu:>>> [%u] XPU error dump, XPU id %u (%s)<<<", n, kUnit,
             "BIMC_MPU0");
    snprintf(line, sizeof(line), " xpu: uErrorFlags: %08x", 7u);
    for (int f = 0; f < 3; ++f) snprintf(line, sizeof(line), "xpu:  %s", kFlags[f]);
    snprintf(line, sizeof(line), " uBusFlags: %08x", 0xfffffu);
    for (int f = 3; f < 23; ++f) snprintf(line, sizeof(line), "xpu:  %s", kFlags[f]);
    snprintf(line, sizeof(line), " xpu: uPhysicalAddress: %08x", 0xffffffffu);
    snprintf(line, sizeof(line), " xpu: uMasterId: %08x, uAVMID   : %08x", 0xffu, 0xffu);
    snprintf(line, sizeof(line), " xpu: uATID    : %08x, uABID    : %08x", 0xffu, 0x7u);
    snprintf(line, sizeof(line), " xpu: uAPID    : %08x, uALen    : %08x", 0x1fu, 0x7fu);
    snprintf(line, sizeof(line), " xpu: uASize   : %08x, uAPReqPriority   : %08x", 7u, 7u);
    snprintf(line, sizeof(line), " xpu: uAMemType: %08x", 7u);
    for (int p = 0; p < 25; ++p) {
      snprintf(line, sizeof(line),
               " xpu: Prt: %d: Start: 0x%x, End: 0x%x, Perm0: 0x%x, Perm1: 0x%x, Cfg: 0x%x", p,
               0x80000000u, 0xc0000000u, 0x55555555u, 0u, 0x201u);
    }
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_XpuReportSnprintf);

// The longest SMMU report: a fault in ANOC1's secure bank 7 (a translating
// bank, so TTBR1 and TCR2 are printed too), in log-only mode.
void BM_SmmuReportToLogRing(benchmark::State& state) {
  tzbsp_host_kernel_reset();
  g_tzbsp_xpu_violation_mode = 1;
  tzbsp_smmu_clk_init();
  tzbsp_smmu_clk_enable(1);
  for (auto _ : state) {
    state.PauseTiming();
    soc::Smmus().InjectBankFault(1, 7, 0xffffffff, 0xfffffffff, 0xffffffff);
    state.ResumeTiming();
    tzbsp_smmu_cb_fault(1, 7, false);
  }
}
BENCHMARK(BM_SmmuReportToLogRing);

// The same lines, values and order as the report above.
void BM_SmmuReportSnprintf(benchmark::State& state) {
  char line[160];
  const uint32_t v = 0xffffffffu;
  for (auto _ : state) {
    snprintf(line, sizeof(line), "SMMU:>> %s CB%d Fault:", "ANOC1", 7);
    snprintf(line, sizeof(line), " FSR=0x%08x", v);
    snprintf(line, sizeof(line), " FAR=0x%08x%08x", 0xfu, v);
    snprintf(line, sizeof(line), " IPAFAR=0x%08x%08x", 0u, 0u);
    snprintf(line, sizeof(line), " FSYNR0=0x%08x", v);
    snprintf(line, sizeof(line), " FSYNR1=0x%08x", 0u);
    snprintf(line, sizeof(line), " CBFRSYNRA%d=0x%08x", 7, 0u);
    snprintf(line, sizeof(line), " CR0=0x%08x", 0x00200626u);
    snprintf(line, sizeof(line), " NSCR0=0x%08x", 0u);
    snprintf(line, sizeof(line), " CBAR%d=0x%08x", 7, 0x0701b001u);
    snprintf(line, sizeof(line), " CBA2R%d=0x%08x", 7, 1u);
    snprintf(line, sizeof(line), " SCTLR=0x%08x", 1u);
    snprintf(line, sizeof(line), " TCR=0x%08x", 0u);
    snprintf(line, sizeof(line), " TTBR0=0x%08x%08x", 0u, 0u);
    snprintf(line, sizeof(line), " TTBR1=0x%08x%08x", 0u, 0u);
    snprintf(line, sizeof(line), " TCR2=0x%08x", 0u);
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_SmmuReportSnprintf);

}  // namespace

BENCHMARK_MAIN();
