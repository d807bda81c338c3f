// The kernel's clock driver: reference-counted clocks with their clock
// domains, PLLs and power switches, the power domains 0..4, voltage-level
// votes, clock rates and bus votes through the RPM, adaptive clock
// distribution (ACD) holds, and the busy-wait and hardware-version helpers.
// The first user of a clock switches it and its parents on, the last one off.
// Also the thin GPIO client wrappers over the pin controller.
#ifndef SECURE_KERNEL_CLK_H_
#define SECURE_KERNEL_CLK_H_

#include <stdint.h>

#include "secure/kernel/kernel_v_deps.h"

// A branch: its control register (bit 0 enable, bit 31 reads 1 while the
// clock is off) or a bit in a vote register.
struct tzbsp_clk_branch {
  uint64_t ctl;
  uint32_t vote_reg;
  uint32_t vote_mask;
  uint32_t was_on;  // already on before the first enable
  uint32_t reserved;
};
static_assert(sizeof(tzbsp_clk_branch) == 24, "branch controls are 24 bytes");

struct tzbsp_pll {
  uint64_t status;  // bit 30: locked
  uint32_t vote_mask;
  int32_t count;
  uint32_t not_voted;  // non-zero: another owner keeps it running
  uint32_t reserved;
  tzbsp_pll* parent;
  uint64_t reserved2;
};
static_assert(sizeof(tzbsp_pll) == 40, "PLL records are 40 bytes");

// A power switch: control bit 0 collapses the power, bit 31 reads 1 while on.
struct tzbsp_power_switch {
  uint64_t ctl;
  uint32_t was_on;
  int32_t count;
};
static_assert(sizeof(tzbsp_power_switch) == 16, "power switches are 16 bytes");

struct tzbsp_freq_entry {
  uint32_t hz;  // 0 ends the table
  uint32_t source;
  uint32_t divider;
  uint32_t m, n, d;
  uint32_t level;
};
static_assert(sizeof(tzbsp_freq_entry) == 28, "frequency entries are 28 bytes");

// A clock domain: command register (bit 0 update), configuration at +4,
// M/N/D at +8/+12/+16.
struct tzbsp_clk_domain {
  uint64_t cmd;
  const uint32_t* source_map;    // source index -> hardware source select
  tzbsp_pll* const* source_pll;  // source index -> PLL (null: the crystal)
  const tzbsp_freq_entry* table;
  const tzbsp_freq_entry* current;
  tzbsp_pll* pll;
  int32_t count;
  uint32_t level;
};

struct tzbsp_clk {
  const char* name;
  tzbsp_clk_branch branch;
  tzbsp_clk_domain* domain;
  tzbsp_power_switch* power;
  int32_t count;
};

struct tzbsp_power_domain {
  tzbsp_clk_branch* branches;
  tzbsp_power_switch* switches;
  tzbsp_clk_branch* early;
  int32_t count;
  uint32_t n_branches, n_switches, n_early;
};

struct tzbsp_rpm_clk {
  const char* name;
  uint32_t key;
  uint32_t type;
  uint32_t id;
  uint32_t reserved;
};
static_assert(sizeof(tzbsp_rpm_clk) == 24, "RPM clock records are 24 bytes");

// Bus-vote bookkeeping.
struct tzbsp_bus_votes {
  uint32_t bimc_votes;
  uint32_t snoc_votes, snoc_level;
  uint32_t agr1_votes, agr1_level;
  uint32_t ce_votes[2], ce_level[2];  // per crypto-engine instance (only 1 exists)
};

// Target data: the tables of the phone's clock controller (clk_target.cc).
constexpr uint32_t TZBSP_CLK_COUNT = 42;
constexpr uint32_t TZBSP_RPM_CLK_COUNT = 7;
constexpr uint32_t TZBSP_POWER_DOMAINS = 5;
constexpr uint32_t TZBSP_VOLTAGE_LEVELS = 7;
extern tzbsp_clk g_tzbsp_clks[TZBSP_CLK_COUNT];
extern const tzbsp_rpm_clk g_tzbsp_rpm_clks[TZBSP_RPM_CLK_COUNT];
extern tzbsp_power_domain g_tzbsp_power_domains[TZBSP_POWER_DOMAINS];
// Every PLL and clock domain, for the start-up reset of their counts.
extern tzbsp_pll* const g_tzbsp_plls[];
extern const uint32_t g_tzbsp_pll_count;
extern tzbsp_clk_domain* const g_tzbsp_clk_domains[];
extern const uint32_t g_tzbsp_clk_domain_count;

// Registers of the driver.
constexpr uint64_t TZBSP_PLL_VOTE_REG = 0x00353000;
constexpr uint64_t TZBSP_FREE_COUNTER = 0x09880000;
constexpr uint64_t TZBSP_ACD_CTL[2] = {0x06400050, 0x06480050};
constexpr uint32_t TZBSP_ACD_HELD = 0xb0;
constexpr uint32_t TZBSP_ACD_RELEASED = 0x30;
constexpr uint32_t TZBSP_ACD_FATAL = 49;

extern "C" {

int tzbsp_clk_init(void);
int tzbsp_clk_lookup(const char* name, tzbsp_clk** out);
int tzbsp_clk_enable(tzbsp_clk* clk);
int tzbsp_clk_disable(tzbsp_clk* clk);
int tzbsp_clk_set_freq(tzbsp_clk* clk, uint32_t khz, uint32_t* out_khz);
// Whether the clock is enabled (counted), and whether its power switch is on.
int tzbsp_clk_is_on(const tzbsp_clk* clk, bool* out);
int tzbsp_clk_power_is_on(const tzbsp_clk* clk, bool* out);

int tzbsp_power_domain_enable(uint32_t domain);
int tzbsp_power_domain_disable(uint32_t domain);
// Switches domains 3 and 2 off; -1 when either fails.
int tzbsp_power_domain_shutdown(void);

int tzbsp_rpm_clk_lookup(const char* name, const tzbsp_rpm_clk** out);
// Sets the RPM clock's value (its key, 4 bytes) on the active set; -1 before
// the RPM is ready.
int tzbsp_rpm_clk_set(const tzbsp_rpm_clk* clk, uint32_t khz);
// The end of the RPM driver's start-up: the RPM is ready for votes.
void tzbsp_clk_rpm_ready(void);

const tzbsp_bus_votes* tzbsp_bus_vote_state(void);
// The memory map's report of the DDR span (lowest start, highest end) that
// the bus votes cover; kept for the bus layer.
void tzbsp_bus_ddr_span(uint64_t lowest, uint64_t highest);
void tzbsp_bus_ddr_span_get(uint64_t* lowest, uint64_t* highest);
// The effective voltage level and the votes at a level.
uint32_t tzbsp_clk_voltage_level(void);
uint32_t tzbsp_clk_voltage_votes(uint32_t level);

// The chip identifier of the hardware-version register, for the SMMU
// start-up; 0 for an unknown family or device.
uint32_t tzbsp_chip_id(void);

// Empty hooks: the bus clock around protection-unit work, and the hook
// behind one platform call.
void tzbsp_ac_bus_clock(bool on);
void tzbsp_platform_clk_hook(void);

// GPIO client wrappers: 0 when the pin controller answers 0, else 1.
int tzbsp_gpio_get_id(const char* name, uint32_t* id);
int tzbsp_gpio_release(uint32_t id);
struct tzbsp_gpio_settings {
  uint32_t direction, pull, drive;
};
int tzbsp_gpio_configure(uint32_t id, const tzbsp_gpio_settings* settings);
int tzbsp_gpio_select_mode(uint32_t id, uint32_t mode);
int tzbsp_gpio_read(uint32_t id, uint32_t* level);
int tzbsp_gpio_write(uint32_t id, uint32_t level);

// Back to power-on (host tests).
void tzbsp_clk_reset(void);

}  // extern "C"

// Test and bring-up switch: RPM rate sets of bus votes fail (as a failed
// request would), to reach the callers' failure paths.
extern "C" bool g_tzbsp_clk_vote_fault;

#endif  // SECURE_KERNEL_CLK_H_
