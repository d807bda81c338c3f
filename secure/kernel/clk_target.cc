// The phone's clock controller as the clock driver sees it: the RPM clocks,
// the kernel's 42 clocks with their clock domains, PLLs and power switches,
// and the power domains' branch and switch lists. The register addresses
// beyond the rows the chip documents for the kernel, and the frequency
// tables, are this target's data.
#include "secure/kernel/clk.h"

namespace {

// Vote registers of branches shared with other processors.
constexpr uint32_t kBranchVote = 0x00353004;

// PLLs: lock status bit 30, voted in the PLL vote register.
tzbsp_pll g_gpll0_early = {0x00301000, 0x2, 0, 0, 0, nullptr, 0};
tzbsp_pll g_gpll0 = {0x00300000, 0x1, 0, 0, 0, &g_gpll0_early, 0};

// Clock domain sources: 0 the crystal (19.2 MHz), 1 GPLL0 (600 MHz).
constexpr uint32_t kSourceMap[2] = {0, 1};
tzbsp_pll* const kSourcePll[2] = {nullptr, &g_gpll0};

constexpr tzbsp_freq_entry kSpiTable[] = {
    {960000, 0, 20, 1, 2, 1, 1},  {4800000, 0, 8, 0, 0, 0, 1},   {9600000, 0, 4, 0, 0, 0, 1},
    {19200000, 0, 0, 0, 0, 0, 1}, {25000000, 1, 24, 1, 2, 1, 2}, {50000000, 1, 24, 0, 0, 0, 3},
    {0, 0, 0, 0, 0, 0, 0},
};
constexpr tzbsp_freq_entry kI2cTable[] = {
    {19200000, 0, 0, 0, 0, 0, 1},
    {50000000, 1, 24, 0, 0, 0, 2},
    {0, 0, 0, 0, 0, 0, 0},
};

// One clock domain per serial engine clock: command registers from 0x362000,
// 0x100 apart (SPI of BLSP1 and BLSP2, then I2C of BLSP1 and BLSP2).
constexpr uint64_t kRcgBase = 0x00362000;
#define TZBSP_RCG(i, table) \
  { kRcgBase + 0x100 * (i), kSourceMap, kSourcePll, table, nullptr, nullptr, 0, 0 }
tzbsp_clk_domain g_serial_domains[24] = {
    TZBSP_RCG(0, kSpiTable),  TZBSP_RCG(1, kSpiTable),  TZBSP_RCG(2, kSpiTable),
    TZBSP_RCG(3, kSpiTable),  TZBSP_RCG(4, kSpiTable),  TZBSP_RCG(5, kSpiTable),
    TZBSP_RCG(6, kSpiTable),  TZBSP_RCG(7, kSpiTable),  TZBSP_RCG(8, kSpiTable),
    TZBSP_RCG(9, kSpiTable),  TZBSP_RCG(10, kSpiTable), TZBSP_RCG(11, kSpiTable),
    TZBSP_RCG(12, kI2cTable), TZBSP_RCG(13, kI2cTable), TZBSP_RCG(14, kI2cTable),
    TZBSP_RCG(15, kI2cTable), TZBSP_RCG(16, kI2cTable), TZBSP_RCG(17, kI2cTable),
    TZBSP_RCG(18, kI2cTable), TZBSP_RCG(19, kI2cTable), TZBSP_RCG(20, kI2cTable),
    TZBSP_RCG(21, kI2cTable), TZBSP_RCG(22, kI2cTable), TZBSP_RCG(23, kI2cTable),
};
#undef TZBSP_RCG

// The SMMU clocks' power switches.
constexpr uint64_t kSmmuSwitchBase = 0x00389000;
#define TZBSP_SW(i) \
  { kSmmuSwitchBase + 4 * (i), 0, 0 }
tzbsp_power_switch g_smmu_switches[13] = {
    TZBSP_SW(0), TZBSP_SW(1), TZBSP_SW(2), TZBSP_SW(3),  TZBSP_SW(4),  TZBSP_SW(5), TZBSP_SW(6),
    TZBSP_SW(7), TZBSP_SW(8), TZBSP_SW(9), TZBSP_SW(10), TZBSP_SW(11), TZBSP_SW(12)};
#undef TZBSP_SW

// Power-domain lists: branches from 0x380000 (0x1000 per domain, 8 bytes
// apart), early branches from 0x385000, switches from 0x388000 (0x100 per
// domain, 4 apart).
template <uint32_t N>
struct branch_list {
  tzbsp_clk_branch b[N];
  constexpr explicit branch_list(uint64_t base) : b() {
    for (uint32_t i = 0; i < N; ++i) b[i] = {base + 8 * i, 0, 0, 0, 0};
  }
};
template <uint32_t N>
struct switch_list {
  tzbsp_power_switch s[N];
  constexpr explicit switch_list(uint64_t base) : s() {
    for (uint32_t i = 0; i < N; ++i) s[i] = {base + 4 * i, 0, 0};
  }
};
branch_list<20> g_pd0(0x00380000);
branch_list<23> g_pd1(0x00381000);
switch_list<3> g_pd1_sw(0x00388100);
branch_list<47> g_pd2(0x00382000);
switch_list<27> g_pd2_sw(0x00388200);
branch_list<2> g_pd2_early(0x00385000);
branch_list<16> g_pd3(0x00383000);
branch_list<4> g_pd4(0x00384000);

}  // namespace

#define TZBSP_SMMU(name, i) \
  { name, {0x00340000 + 0x10 * (i), 0, 0, 0, 0}, nullptr, &g_smmu_switches[i], 0 }
#define TZBSP_SERIAL(name, i) \
  { name, {0x00318000 + 0x100 * (i), 0, 0, 0, 0}, &g_serial_domains[i], nullptr, 0 }
tzbsp_clk g_tzbsp_clks[TZBSP_CLK_COUNT] = {
    {"gcc_blsp1_ahb_clk", {0x00317004, kBranchVote, 0x20000, 0, 0}, nullptr, nullptr, 0},
    {"gcc_blsp2_ahb_clk", {0x00325004, kBranchVote, 0x8000, 0, 0}, nullptr, nullptr, 0},
    {"gcc_hmss_ahb_clk", {0x00348004, kBranchVote, 0x200000, 0, 0}, nullptr, nullptr, 0},
    {"gcc_mpm_ahb_clk", {0x0032a004, 0, 0, 0, 0}, nullptr, nullptr, 0},
    {"gcc_prng_ahb_clk", {0x00334004, kBranchVote, 0x2000, 0, 0}, nullptr, nullptr, 0},
    TZBSP_SMMU("gcc_aggre0_noc_smmu_clk", 0),
    TZBSP_SMMU("gcc_aggre1_noc_smmu_clk", 1),
    TZBSP_SMMU("gcc_aggre2_noc_smmu_clk", 2),
    TZBSP_SMMU("gcc_lpass_core_smmu_clk", 3),
    TZBSP_SMMU("gcc_lpass_adsp_smmu_clk", 4),
    TZBSP_SMMU("gcc_mss_q6_smmu_clk", 5),
    TZBSP_SMMU("mmss_gpu_smmu_clk", 6),
    TZBSP_SMMU("mmss_rot_smmu_clk", 7),
    TZBSP_SMMU("mmss_mdp_smmu_clk", 8),
    TZBSP_SMMU("mmss_video_smmu_clk", 9),
    TZBSP_SMMU("mmss_cpp_smmu_clk", 10),
    TZBSP_SMMU("mmss_jpeg_smmu_clk", 11),
    TZBSP_SMMU("mmss_vfe_smmu_clk", 12),
    TZBSP_SERIAL("gcc_blsp1_kwp1_spi_apps_clk", 0),
    TZBSP_SERIAL("gcc_blsp1_kwp2_spi_apps_clk", 1),
    TZBSP_SERIAL("gcc_blsp1_kwp3_spi_apps_clk", 2),
    TZBSP_SERIAL("gcc_blsp1_kwp4_spi_apps_clk", 3),
    TZBSP_SERIAL("gcc_blsp1_kwp5_spi_apps_clk", 4),
    TZBSP_SERIAL("gcc_blsp1_kwp6_spi_apps_clk", 5),
    TZBSP_SERIAL("gcc_blsp2_kwp1_spi_apps_clk", 6),
    TZBSP_SERIAL("gcc_blsp2_kwp2_spi_apps_clk", 7),
    TZBSP_SERIAL("gcc_blsp2_kwp3_spi_apps_clk", 8),
    TZBSP_SERIAL("gcc_blsp2_kwp4_spi_apps_clk", 9),
    TZBSP_SERIAL("gcc_blsp2_kwp5_spi_apps_clk", 10),
    TZBSP_SERIAL("gcc_blsp2_kwp6_spi_apps_clk", 11),
    TZBSP_SERIAL("gcc_blsp1_kwp1_i2c_apps_clk", 12),
    TZBSP_SERIAL("gcc_blsp1_kwp2_i2c_apps_clk", 13),
    TZBSP_SERIAL("gcc_blsp1_kwp3_i2c_apps_clk", 14),
    TZBSP_SERIAL("gcc_blsp1_kwp4_i2c_apps_clk", 15),
    TZBSP_SERIAL("gcc_blsp1_kwp5_i2c_apps_clk", 16),
    TZBSP_SERIAL("gcc_blsp1_kwp6_i2c_apps_clk", 17),
    TZBSP_SERIAL("gcc_blsp2_kwp1_i2c_apps_clk", 18),
    TZBSP_SERIAL("gcc_blsp2_kwp2_i2c_apps_clk", 19),
    TZBSP_SERIAL("gcc_blsp2_kwp3_i2c_apps_clk", 20),
    TZBSP_SERIAL("gcc_blsp2_kwp4_i2c_apps_clk", 21),
    TZBSP_SERIAL("gcc_blsp2_kwp5_i2c_apps_clk", 22),
    TZBSP_SERIAL("gcc_blsp2_kwp6_i2c_apps_clk", 23),
};
#undef TZBSP_SMMU
#undef TZBSP_SERIAL

const tzbsp_rpm_clk g_tzbsp_rpm_clks[TZBSP_RPM_CLK_COUNT] = {
    {"/clk/ce1", 0x7a484b, 0x6563, 0, 0},        {"/clk/pnoc", 0x7a484b, 0x316b6c63, 0, 0},
    {"/clk/snoc", 0x7a484b, 0x316b6c63, 1, 0},   {"/clk/cnoc", 0x7a484b, 0x316b6c63, 2, 0},
    {"/clk/bimc", 0x7a484b, 0x326b6c63, 0, 0},   {"/clk/qdss", 0x54415453, 0x306b6c63, 1, 0},
    {"/clk/agr1", 0x62616e45, 0x72676761, 1, 0},
};

tzbsp_power_domain g_tzbsp_power_domains[TZBSP_POWER_DOMAINS] = {
    {g_pd0.b, nullptr, nullptr, 0, 20, 0, 0},
    {g_pd1.b, g_pd1_sw.s, nullptr, 0, 23, 3, 0},
    {g_pd2.b, g_pd2_sw.s, g_pd2_early.b, 0, 47, 27, 2},
    {g_pd3.b, nullptr, nullptr, 0, 16, 0, 0},
    {g_pd4.b, nullptr, nullptr, 0, 4, 0, 0},
};

tzbsp_pll* const g_tzbsp_plls[] = {&g_gpll0, &g_gpll0_early};
const uint32_t g_tzbsp_pll_count = 2;
tzbsp_clk_domain* const g_tzbsp_clk_domains[] = {
    &g_serial_domains[0],  &g_serial_domains[1],  &g_serial_domains[2],  &g_serial_domains[3],
    &g_serial_domains[4],  &g_serial_domains[5],  &g_serial_domains[6],  &g_serial_domains[7],
    &g_serial_domains[8],  &g_serial_domains[9],  &g_serial_domains[10], &g_serial_domains[11],
    &g_serial_domains[12], &g_serial_domains[13], &g_serial_domains[14], &g_serial_domains[15],
    &g_serial_domains[16], &g_serial_domains[17], &g_serial_domains[18], &g_serial_domains[19],
    &g_serial_domains[20], &g_serial_domains[21], &g_serial_domains[22], &g_serial_domains[23],
};
const uint32_t g_tzbsp_clk_domain_count = 24;
