// The clock driver over the clock controller's registers. Counts change
// under the driver lock with interrupts masked; the hardware is touched only
// on a count's 0 <-> 1 transitions. Rates and bus votes reach the RPM only
// once its driver is up.
#include "secure/kernel/clk.h"

#include <string.h>

#include "secure/drivers/pmic.h"
#include "secure/drivers/tlmm.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/rpm.h"
#include "secure/kernel/target_layout.h"
#include "secure/monitor/mon_lib.h"

extern "C" {
bool g_tzbsp_clk_vote_fault = false;
}

namespace {

constexpr uint32_t kBranchOff = 0x80000000u;
constexpr uint32_t kSwitchOn = 0x80000000u;
constexpr uint32_t kPllLocked = 1u << 30;
constexpr uint32_t kSwitchPolls = 10000;
constexpr uint32_t kBranchPolls = 100;

struct clk_root {
  bool initialised;
  bool rpm_ready;
  tzbsp_spin_lock_t lock;
  int32_t level_votes[TZBSP_VOLTAGE_LEVELS];
  uint32_t level;
  tzbsp_bus_votes bus;
  tzbsp_clk* groups[7];
  tzbsp_spin_lock_t acd_lock[2];
  int32_t acd_holds[2];
  uint64_t ddr_lowest, ddr_highest;
};
clk_root g_clk;

// A locked section: the driver lock with interrupts masked.
class locked {
 public:
  explicit locked(tzbsp_spin_lock_t* lock) : lock_(lock), saved_(tzbsp_int_save_disable()) {
    tzbsp_spin_lock(lock_);
  }
  ~locked() {
    tzbsp_spin_unlock(lock_);
    tzbsp_int_restore(saved_);
  }

 private:
  tzbsp_spin_lock_t* lock_;
  uint32_t saved_;
};

void log_event(uint32_t event) { tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{event}); }

// Branches.
bool branch_enabled(const tzbsp_clk_branch& b) {
  return b.vote_reg != 0 ? (hwio_read32(b.vote_reg) & b.vote_mask) != 0
                         : (hwio_read32(b.ctl) & 1) != 0;
}
void branch_on(tzbsp_clk_branch& b) {
  b.was_on = branch_enabled(b) ? 1 : 0;
  if (b.vote_reg != 0) {
    hwio_set32(b.vote_reg, b.vote_mask);
  } else {
    hwio_set32(b.ctl, 1);
  }
}
void branch_off(tzbsp_clk_branch& b) {
  if (b.vote_reg != 0) {
    hwio_clear32(b.vote_reg, b.vote_mask);
  } else {
    hwio_clear32(b.ctl, 1);
  }
}
// The branch reports on: polled at once, then up to 99 more times 1 us apart.
bool branch_wait(const tzbsp_clk_branch& b) {
  for (uint32_t i = 0; i < kBranchPolls; ++i) {
    if (i > 0) tzbsp_busywait_us(1);
    if ((hwio_read32(b.ctl) & kBranchOff) == 0) return true;
  }
  return false;
}

// Power switches.
void switch_on(tzbsp_power_switch& s) {
  s.was_on = (hwio_read32(s.ctl) & kSwitchOn) != 0 ? 1 : 0;
  hwio_clear32(s.ctl, 1);
}
void switch_off(tzbsp_power_switch& s) { hwio_set32(s.ctl, 1); }
bool switch_wait(const tzbsp_power_switch& s) {
  for (uint32_t i = 0; i < kSwitchPolls; ++i) {
    tzbsp_busywait_us(1);
    if (hwio_read32(s.ctl) & kSwitchOn) return true;
  }
  return false;
}

// PLLs: parents first; the lock wait has no time-out.
void pll_enable(tzbsp_pll* p) {
  if (p == nullptr) return;
  pll_enable(p->parent);
  if (p->count++ != 0 || p->not_voted != 0) return;
  hwio_set32(TZBSP_PLL_VOTE_REG, p->vote_mask);
  while ((hwio_read32(p->status) & kPllLocked) == 0) {
  }
}
void pll_disable(tzbsp_pll* p) {
  for (; p != nullptr; p = p->parent) {
    if (p->count == 0) continue;
    if (--p->count == 0 && p->not_voted == 0) hwio_clear32(TZBSP_PLL_VOTE_REG, p->vote_mask);
  }
}

// Voltage levels: the effective level is the highest with votes, not below
// the newest vote.
void voltage_vote(uint32_t old_level, uint32_t new_level) {
  if (old_level >= TZBSP_VOLTAGE_LEVELS || new_level >= TZBSP_VOLTAGE_LEVELS) return;
  if (g_clk.level_votes[old_level] > 0) --g_clk.level_votes[old_level];
  ++g_clk.level_votes[new_level];
  uint32_t effective = new_level;
  for (uint32_t l = TZBSP_VOLTAGE_LEVELS; l-- > new_level;) {
    if (g_clk.level_votes[l] > 0) {
      effective = l;
      break;
    }
  }
  if (effective == g_clk.level) return;
  g_clk.level = effective;
  if (g_clk.rpm_ready) tzbsp_pmic_vote_corner(effective, 0);
}

tzbsp_pll* source_pll(const tzbsp_clk_domain* d, const tzbsp_freq_entry* e) {
  return e != nullptr && e->source < 2 ? d->source_pll[e->source] : nullptr;
}

void domain_enable(tzbsp_clk_domain* d) {
  if (d->count++ != 0) return;
  voltage_vote(0, d->level);
  pll_enable(d->pll);
}
void domain_disable(tzbsp_clk_domain* d) {
  if (d->count == 0 || --d->count != 0) return;
  pll_disable(d->pll);
  voltage_vote(d->level, 0);
}

void domain_program(const tzbsp_clk_domain* d, const tzbsp_freq_entry* e) {
  const uint64_t cfg = d->cmd + 4;
  const uint32_t old = hwio_read32(cfg);
  uint32_t v = (old & 0xffffc800u) | (old & 0xe0) | (d->source_map[e->source] & 7) << 8;
  if (e->divider != 0) v |= (e->divider + 31) & 31;
  if (e->m > 0 && e->m < e->n) {
    hwio_write32(d->cmd + 8, e->m);
    hwio_write32(d->cmd + 12, ~(e->n - e->m));
    hwio_write32(d->cmd + 16, ~e->d);
    v |= 1u << 13;
  }
  hwio_write32(cfg, v);
  hwio_set32(d->cmd, 1);
  while (hwio_read32(d->cmd) & 1) {
  }
}

int domain_on(tzbsp_power_domain& pd) {
  if (pd.count++ != 0) return 0;
  for (uint32_t i = 0; i < pd.n_early; ++i) {
    branch_on(pd.early[i]);
    if (!branch_wait(pd.early[i])) return -1;
  }
  for (uint32_t i = 0; i < pd.n_switches; ++i) switch_on(pd.switches[i]);
  for (uint32_t i = 0; i < pd.n_switches; ++i) {
    if (!switch_wait(pd.switches[i])) return -1;
  }
  for (uint32_t i = 0; i < pd.n_branches; ++i) branch_on(pd.branches[i]);
  for (uint32_t i = 0; i < pd.n_branches; ++i) {
    if (!branch_wait(pd.branches[i])) return -1;
  }
  return 0;
}

void domain_off(tzbsp_power_domain& pd) {
  if (pd.count == 0 || --pd.count != 0) return;
  for (uint32_t i = pd.n_branches; i-- > 0;) {
    if (!pd.branches[i].was_on) branch_off(pd.branches[i]);
  }
  for (uint32_t i = pd.n_switches; i-- > 0;) {
    if (!pd.switches[i].was_on) switch_off(pd.switches[i]);
  }
  for (uint32_t i = pd.n_early; i-- > 0;) {
    if (!pd.early[i].was_on) branch_off(pd.early[i]);
  }
}

// RPM rates: nothing is posted before the RPM is up.
int rpm_set(const tzbsp_rpm_clk* c, uint32_t value) {
  if (g_tzbsp_clk_vote_fault) return -1;
  if (!g_clk.rpm_ready) return 0;
  const rpm_kvp kvp = {c->key, 4, &value};
  rpm_post_request(c->type, c->id, RPM_ACTIVE_SET, &kvp);
  return 0;
}

// One RPM clock's part of a bus vote: 0, or the vote's failure after the
// lookup or set event and the step's event.
int rpm_vote(const char* name, uint32_t value, uint32_t lookup_event, uint32_t set_event,
             uint32_t step_event) {
  const tzbsp_rpm_clk* c = nullptr;
  if (tzbsp_rpm_clk_lookup(name, &c) != 0) {
    log_event(lookup_event);
    log_event(step_event);
    return 1;
  }
  if (rpm_set(c, value) != 0) {
    log_event(set_event);
    log_event(step_event);
    return 1;
  }
  return 0;
}

// A rate vote that is raised only upward and released at count 0.
int level_vote(const char* name, const uint32_t* rates, uint32_t level, uint32_t* votes,
               uint32_t* current, uint32_t lookup_event, uint32_t set_event, uint32_t step_event) {
  if (level > 0) {
    if (level > *current) {
      if (rpm_vote(name, rates[level], lookup_event, set_event, step_event) != 0) return 1;
      *current = level;
    }
    ++*votes;
    return 0;
  }
  if (*votes > 0) --*votes;
  if (*votes != 0) return 0;
  if (rpm_vote(name, 0, lookup_event, set_event, step_event) != 0) return 1;
  *current = 0;
  return 0;
}

struct clk_group {
  uint32_t mask;
  const char* name;
};
constexpr clk_group kGroups[] = {
    {0x1, "gcc_prng_ahb_clk"},
    {0x2, "gcc_hmss_ahb_clk"},
    {0x4, nullptr},
    {0x8, nullptr},
    {0x10, "gcc_mpm_ahb_clk"},
    {0x20, nullptr},
    {0x40, "gcc_blsp1_ahb_clk"},
    {0xffffffffu, nullptr},
};

int gpio_answer(int rc) { return rc == 0 ? 0 : 1; }

}  // namespace

extern "C" {

void tzbsp_clk_reset(void) {
  g_clk = {};
  g_tzbsp_clk_vote_fault = false;
  for (tzbsp_clk& c : g_tzbsp_clks) {
    c.count = 0;
    c.branch.was_on = 0;
    if (c.power) *c.power = {c.power->ctl, 0, 0};
  }
  for (uint32_t i = 0; i < g_tzbsp_pll_count; ++i) g_tzbsp_plls[i]->count = 0;
  for (uint32_t i = 0; i < g_tzbsp_clk_domain_count; ++i) {
    tzbsp_clk_domain* d = g_tzbsp_clk_domains[i];
    d->current = nullptr;
    d->pll = nullptr;
    d->count = 0;
    d->level = 0;
  }
  for (tzbsp_power_domain& pd : g_tzbsp_power_domains) {
    pd.count = 0;
    for (uint32_t i = 0; i < pd.n_branches; ++i) pd.branches[i].was_on = 0;
    for (uint32_t i = 0; i < pd.n_switches; ++i) pd.switches[i].was_on = 0;
    for (uint32_t i = 0; i < pd.n_early; ++i) pd.early[i].was_on = 0;
  }
}

void tzbsp_busywait_us(uint32_t us) {
  const uint32_t ticks = static_cast<uint32_t>(uint64_t{us} * 2400 / 125);
  const uint32_t start = hwio_read32(TZBSP_FREE_COUNTER);
  while (hwio_read32(TZBSP_FREE_COUNTER) - start < ticks) {
  }
}

uint32_t tzbsp_get_hw_version(void) {
  uint32_t v = hwio_read32(tzbsp_layout::kChipVersionReg);
  return (((v >> 8) & 0xff) << 16) | (v & 0xff);
}

int tzbsp_clk_init(void) {
  if (g_clk.initialised) return 0;
  tzbsp_spin_init(&g_clk.lock);
  int rc = tzbsp_power_domain_enable(2) | tzbsp_power_domain_enable(3);
  hwio_write32(0x00347014, (hwio_read32(0x00347014) & 0xf0008000u) | 1);
  static const uint64_t kOnes[] = {0x00378008, 0x0037800c, 0x00378010, 0x00378018};
  for (uint64_t r : kOnes) hwio_write32(r, 1);
  static const uint64_t kKeepBit1[] = {0x00378004, 0x00378000};
  for (uint64_t r : kKeepBit1) hwio_write32(r, (hwio_read32(r) & 2) | 1);
  hwio_write32(0x0900c000, 2);
  hwio_write32(0x0900a000, 2);
  for (uint64_t r = 0x008ca004; r <= 0x008ca03c; r += 4) hwio_write32(r, 0x800);
  tzbsp_spin_init(&g_clk.acd_lock[0]);
  tzbsp_spin_init(&g_clk.acd_lock[1]);
  g_clk.initialised = true;
  return rc;
}

int tzbsp_clk_lookup(const char* name, tzbsp_clk** out) {
  if (out != nullptr) *out = nullptr;
  if (name == nullptr || out == nullptr) return -1;
  for (tzbsp_clk& c : g_tzbsp_clks) {
    if (strcmp(c.name, name) == 0) {
      *out = &c;
      return 0;
    }
  }
  return -1;
}

int tzbsp_clk_enable(tzbsp_clk* clk) {
  if (clk == nullptr) return -1;
  locked l(&g_clk.lock);
  if (clk->count++ != 0) return 0;
  if (clk->domain) domain_enable(clk->domain);
  branch_on(clk->branch);
  if (clk->power && clk->power->count++ == 0) {
    hwio_clear32(clk->power->ctl, 1);
    if (!switch_wait(*clk->power)) return -1;
  }
  return branch_wait(clk->branch) ? 0 : -1;
}

int tzbsp_clk_disable(tzbsp_clk* clk) {
  if (clk == nullptr) return -1;
  locked l(&g_clk.lock);
  if (clk->count == 0 || --clk->count != 0) return 0;
  branch_off(clk->branch);
  if (clk->domain) domain_disable(clk->domain);
  if (clk->power && clk->power->count > 0 && --clk->power->count == 0) {
    hwio_set32(clk->power->ctl, 1);
  }
  return 0;
}

int tzbsp_clk_set_freq(tzbsp_clk* clk, uint32_t khz, uint32_t* out_khz) {
  if (clk == nullptr || clk->domain == nullptr) return -1;
  tzbsp_clk_domain* d = clk->domain;
  const uint64_t hz = uint64_t{khz} * 1000;
  const tzbsp_freq_entry* e = d->table;
  while (e->hz != 0 && e->hz < hz) ++e;
  if (e->hz == 0 || e->source > 1) return -1;
  if (out_khz) *out_khz = e->hz / 1000;
  if (e == d->current) return 0;
  locked l(&g_clk.lock);
  tzbsp_pll* new_pll = source_pll(d, e);
  const uint32_t old_level = d->level;
  if (d->count > 0) {
    if (e->level > old_level) voltage_vote(old_level, e->level);
    pll_enable(new_pll);
  }
  domain_program(d, e);
  if (d->count > 0) {
    if (e->level < old_level) voltage_vote(old_level, e->level);
    pll_disable(d->pll);
  }
  d->current = e;
  d->pll = new_pll;
  d->level = e->level;
  return 0;
}

int tzbsp_clk_is_on(const tzbsp_clk* clk, bool* out) {
  if (clk == nullptr || out == nullptr) return -1;
  *out = clk->count > 0;
  return 0;
}

int tzbsp_clk_power_is_on(const tzbsp_clk* clk, bool* out) {
  if (clk == nullptr || out == nullptr) return -1;
  *out = clk->power == nullptr || (hwio_read32(clk->power->ctl) & kSwitchOn) != 0;
  return 0;
}

int tzbsp_clk_enable_id(bool enable, uint32_t mask) {
  int failed = 0;
  for (uint32_t i = 0; kGroups[i].mask != 0xffffffffu; ++i) {
    if ((mask & kGroups[i].mask) == 0) continue;
    tzbsp_clk*& c = g_clk.groups[i];
    if (c == nullptr && kGroups[i].name != nullptr) tzbsp_clk_lookup(kGroups[i].name, &c);
    int rc = c == nullptr ? -1 : enable ? tzbsp_clk_enable(c) : tzbsp_clk_disable(c);
    failed |= rc != 0;
  }
  if (failed) {
    log_event(0x7000040);
    return 1;
  }
  return 0;
}

int tzbsp_power_domain_enable(uint32_t domain) {
  if (domain >= TZBSP_POWER_DOMAINS || (domain == 2 && g_clk.initialised)) return -1;
  locked l(&g_clk.lock);
  return domain_on(g_tzbsp_power_domains[domain]);
}

int tzbsp_power_domain_disable(uint32_t domain) {
  if (domain >= TZBSP_POWER_DOMAINS) return -1;
  locked l(&g_clk.lock);
  domain_off(g_tzbsp_power_domains[domain]);
  return 0;
}

int tzbsp_power_domain_shutdown(void) {
  int a = tzbsp_power_domain_disable(3);
  int b = tzbsp_power_domain_disable(2);
  return a != 0 || b != 0 ? -1 : 0;
}

// The crash-dump path's form: the trace clocks of domain 3.
void tzbsp_trace_clocks_enable(void) { tzbsp_power_domain_enable(3); }

int tzbsp_rpm_clk_lookup(const char* name, const tzbsp_rpm_clk** out) {
  if (name == nullptr || out == nullptr) return -1;
  for (const tzbsp_rpm_clk& c : g_tzbsp_rpm_clks) {
    if (strcmp(c.name, name) == 0) {
      *out = &c;
      return 0;
    }
  }
  return -1;
}

int tzbsp_rpm_clk_set(const tzbsp_rpm_clk* clk, uint32_t khz) {
  if (clk == nullptr || !g_clk.rpm_ready) return -1;
  return rpm_set(clk, khz);
}

void tzbsp_clk_rpm_ready(void) {
  g_clk.rpm_ready = true;
  tzbsp_pmic_vote_corner(g_clk.level, 0);
}

int tzbsp_bus_vote(const char* client, uint32_t client_length, uint32_t instance, uint32_t level,
                   uint32_t flags) {
  (void)client;
  (void)client_length;
  (void)flags;
  if ((instance | level) >= 4) {
    log_event(0x700004a);
    return 1;
  }
  if (instance < 1 || instance > 3) return 0;
  tzbsp_bus_votes& v = g_clk.bus;
  if (level > 0) {
    if (v.bimc_votes == 0 && rpm_vote("/clk/bimc", 528000, 0x7000044, 0x7000045, 0x700004b) != 0) {
      return 1;
    }
    ++v.bimc_votes;
  } else {
    if (v.bimc_votes > 0) --v.bimc_votes;
    if (v.bimc_votes == 0 && rpm_vote("/clk/bimc", 0, 0x7000044, 0x7000045, 0x700004b) != 0) {
      return 1;
    }
  }
  static const uint32_t kSnoc[4] = {0, 50000, 100000, 150000};
  if (level_vote("/clk/snoc", kSnoc, level, &v.snoc_votes, &v.snoc_level, 0x7000046, 0x7000047,
                 0x700004c) != 0) {
    return 1;
  }
  if (level > 0) {
    if (level >= v.agr1_level) {
      if (rpm_vote("/clk/agr1", 1, 0x7000048, 0x7000049, 0x700004d) != 0) return 1;
      v.agr1_level = level;
    }
    ++v.agr1_votes;
  } else {
    if (v.agr1_votes > 0) --v.agr1_votes;
    if (v.agr1_votes == 0) {
      if (rpm_vote("/clk/agr1", 0, 0x7000048, 0x7000049, 0x700004d) != 0) return 1;
      v.agr1_level = 0;
    }
  }
  if (instance != 1) {
    log_event(0x7000041);
    log_event(0x700004e);
    return 1;
  }
  static const uint32_t kCe[4] = {0, 42000, 85000, 171000};
  if (level_vote("/clk/ce1", kCe, level, &v.ce_votes[1], &v.ce_level[1], 0x7000042, 0x7000043,
                 0x700004e) != 0) {
    return 1;
  }
  return 0;
}

const tzbsp_bus_votes* tzbsp_bus_vote_state(void) { return &g_clk.bus; }

void tzbsp_bus_ddr_span(uint64_t lowest, uint64_t highest) {
  g_clk.ddr_lowest = lowest;
  g_clk.ddr_highest = highest;
}
void tzbsp_bus_ddr_span_get(uint64_t* lowest, uint64_t* highest) {
  if (lowest) *lowest = g_clk.ddr_lowest;
  if (highest) *highest = g_clk.ddr_highest;
}
uint32_t tzbsp_clk_voltage_level(void) { return g_clk.level; }
uint32_t tzbsp_clk_voltage_votes(uint32_t level) {
  return level < TZBSP_VOLTAGE_LEVELS ? static_cast<uint32_t>(g_clk.level_votes[level]) : 0;
}

int tzbsp_acd_control(uint32_t cluster_mask, uint32_t operation) {
  for (uint32_t c = 0; c < 2; ++c) {
    if ((cluster_mask & (1u << c)) == 0) continue;
    locked l(&g_clk.acd_lock[c]);
    if (operation == 0 || operation == 2) {
      if (g_clk.acd_holds[c]++ == 0) hwio_write32(TZBSP_ACD_CTL[c], TZBSP_ACD_HELD);
    }
    if (operation == 1 || operation == 2) {
      if (g_clk.acd_holds[c] == 0) {
        tzbsp_log(TZBSP_LOG_FATAL, "ACD refcount imbalance.");
        tzbsp_err_fatal(TZBSP_ACD_FATAL);
      }
      if (--g_clk.acd_holds[c] == 0) hwio_write32(TZBSP_ACD_CTL[c], TZBSP_ACD_RELEASED);
    }
  }
  return 0;
}

uint32_t tzbsp_chip_id(void) {
  // Families 0..3, each a table of device numbers; the identifier is the
  // family's base plus the device's index (family 0's device 4 is chip 56,
  // family 3's device 0 chip 72).
  static const uint16_t kFamily0[12] = {0x000, 0x001, 0x002, 0x003, 0x004, 0x005,
                                        0x006, 0x007, 0x008, 0x009, 0x00a, 0x00b};
  static const uint16_t kFamily1[1] = {0x000};
  static const uint16_t kFamily2[13] = {0x000, 0x001, 0x002, 0x003, 0x004, 0x005, 0x006,
                                        0x007, 0x008, 0x009, 0x00a, 0x00b, 0x00c};
  static const uint16_t kFamily3[6] = {0x000, 0x001, 0x002, 0x003, 0x004, 0x005};
  static const struct {
    const uint16_t* devices;
    uint32_t count;
    uint32_t base;
  } kFamilies[4] = {
      {kFamily0, 12, 51}, {kFamily1, 1, 0x200}, {kFamily2, 13, 0x300}, {kFamily3, 6, 71}};
  const uint32_t v = hwio_read32(tzbsp_layout::kChipVersionReg);
  const uint32_t family = v >> 28, device = (v >> 16) & 0xfff;
  if (family >= 4) return 0;
  for (uint32_t i = 0; i < kFamilies[family].count; ++i) {
    if (kFamilies[family].devices[i] == device) return kFamilies[family].base + i + 1;
  }
  return 0;
}

void tzbsp_ac_bus_clock(bool on) { (void)on; }
void tzbsp_platform_clk_hook(void) {}

int tzbsp_gpio_get_id(const char* name, uint32_t* id) {
  if (name == nullptr || id == nullptr) return -1;
  return gpio_answer(tzbsp_tlmm_get_gpio_id(name, id));
}

int tzbsp_gpio_release(uint32_t id) { return gpio_answer(tzbsp_tlmm_release_gpio_id(id)); }

int tzbsp_gpio_configure(uint32_t id, const tzbsp_gpio_settings* settings) {
  if (settings == nullptr) return 1;
  const tzbsp_tlmm_settings s = {settings->direction <= 1 ? settings->direction : 0x7fffffffu,
                                 settings->pull <= 3 ? settings->pull : 0x7fffffffu,
                                 settings->drive <= 7 ? settings->drive : 0x7fffffffu};
  return gpio_answer(tzbsp_tlmm_config_gpio_id(id, &s));
}

int tzbsp_gpio_select_mode(uint32_t id, uint32_t mode) {
  return gpio_answer(tzbsp_tlmm_select_gpio_id_mode(id, mode == 1 ? 1 : 0, nullptr));
}

int tzbsp_gpio_read(uint32_t id, uint32_t* level) {
  if (level == nullptr) return 1;
  uint32_t v = 0;
  int rc = tzbsp_tlmm_get_gpio_id_in(id, &v);
  *level = v != 0 ? 1 : 0;
  return gpio_answer(rc);
}

int tzbsp_gpio_write(uint32_t id, uint32_t level) {
  return gpio_answer(tzbsp_tlmm_select_gpio_id_out(id, level != 0 ? 1 : 0));
}

}  // extern "C"
