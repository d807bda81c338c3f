// Interim bodies of the services in kernel_v_deps.h. Each comment says what
// the body does today; the owning code replaces it.
#include "secure/kernel/kernel_v_deps.h"

#include "secure/kernel/hwio.h"
#include "secure/kernel/target_layout.h"

extern "C" {

uint32_t g_tzbsp_interim_clk_enabled;
int32_t g_tzbsp_interim_acd_holds[2];
uint32_t g_tzbsp_interim_l2_cleans;
uint32_t g_tzbsp_interim_l2_invals;
uint32_t g_tzbsp_interim_bus_level[4];
uint32_t g_tzbsp_interim_bus_votes;
int g_tzbsp_interim_bus_fail;

void tzbsp_interim_v_reset(void) {
  g_tzbsp_interim_clk_enabled = 0;
  g_tzbsp_interim_acd_holds[0] = g_tzbsp_interim_acd_holds[1] = 0;
  g_tzbsp_interim_l2_cleans = 0;
  g_tzbsp_interim_l2_invals = 0;
  for (uint32_t& level : g_tzbsp_interim_bus_level) level = 0;
  g_tzbsp_interim_bus_votes = 0;
  g_tzbsp_interim_bus_fail = 0;
}

// Interim until the clock driver lands: the range check of the vote and a
// record of the level per instance; nothing is posted to the RPM.
int tzbsp_bus_vote(const char* client, uint32_t client_length, uint32_t instance, uint32_t level,
                   uint32_t flags) {
  (void)client;
  (void)client_length;
  (void)flags;
  if ((instance | level) >= 4) return 1;
  if (instance < 1 || instance > 3) return 0;
  ++g_tzbsp_interim_bus_votes;
  if (g_tzbsp_interim_bus_fail != 0) return g_tzbsp_interim_bus_fail;
  g_tzbsp_interim_bus_level[instance] = level;
  return 0;
}

// Interim: records the groups switched on; never fails.
int tzbsp_clk_enable_id(bool enable, uint32_t mask) {
  if (enable) {
    g_tzbsp_interim_clk_enabled |= mask;
  } else {
    g_tzbsp_interim_clk_enabled &= ~mask;
  }
  return 0;
}

// Interim until the clock driver lands: the version register's major and
// minor fields, as that driver reads them.
uint32_t tzbsp_get_hw_version(void) {
  uint32_t v = hwio_read32(tzbsp_layout::kChipVersionReg);
  return (((v >> 8) & 0xff) << 16) | (v & 0xff);
}

// Interim: counts the holds per cluster; no ACD register is written.
int tzbsp_acd_control(uint32_t cluster_mask, uint32_t operation) {
  for (uint32_t c = 0; c < 2; ++c) {
    if ((cluster_mask & (1u << c)) == 0) continue;
    if (operation == 0 || operation == 2) ++g_tzbsp_interim_acd_holds[c];
    if (operation == 1 || operation == 2) --g_tzbsp_interim_acd_holds[c];
  }
  return 0;
}

// Interim: the host and QEMU models keep no level-2 cache contents; counts
// the calls.
void tzbsp_l2_clean_top_sets(void) { ++g_tzbsp_interim_l2_cleans; }
void tzbsp_l2_inval_top_sets(void) { ++g_tzbsp_interim_l2_invals; }

}  // extern "C"
