// Interim bodies of the access-control start-up and the protection-unit
// layer (ac_interim.h). Each comment says what the body does
// until the owning code replaces it.
#include "secure/access/ac_interim.h"

#include <string.h>

#include "secure/access/ac_range.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/target_hooks.h"
#include "secure/kernel/target_layout.h"

extern "C" {
uint32_t g_tzbsp_interim_xpu_refuse;
bool g_tzbsp_interim_clear_skip;
}

namespace {

// A few protection units with sixteen partitions each: the two DDR units
// (configured on first use) and the units of the two partition sets.
struct interim_unit {
  uint32_t id;
  bool configured;
  tzbsp_xpu_partition parts[16];
};
interim_unit g_units[] = {{3, false, {}},  {4, false, {}},  {122, true, {}}, {127, true, {}},
                          {128, true, {}}, {129, true, {}}, {130, true, {}}};

interim_unit* unit(uint32_t id) {
  for (interim_unit& u : g_units) {
    if (u.id == id) return &u;
  }
  return nullptr;
}

}  // namespace

extern "C" {

// Interim until the protection-unit table lands: unit 3's partitions 0-2
// (the secure side's DDR); its other partitions are empty.
uint32_t tzbsp_xpu_ddr_unit_ranges(const tzbsp_ac_mem_range** out) {
  static const tzbsp_ac_mem_range kUnit3[] = {
      {0x86200000, 0xc0000}, {0x862c0000, 0x1000}, {0x862c1000, 0x33f000}};
  *out = kUnit3;
  return sizeof(kUnit3) / sizeof(kUnit3[0]);
}

// Interim unit layer: partitions kept in memory; a unit whose id is in
// g_tzbsp_interim_xpu_refuse refuses writes.
bool tzbsp_xpu_unit_configured(uint32_t id) {
  interim_unit* u = unit(id);
  return u != nullptr && u->configured;
}

int tzbsp_xpu_configure_ddr_units(void) {
  static const uint32_t kDdrUnits[] = {TZBSP_XPU_DDR0, TZBSP_XPU_DDR1};
  for (uint32_t id : kDdrUnits) {
    if (g_tzbsp_interim_xpu_refuse == id) return -1;
    unit(id)->configured = true;
  }
  return 0;
}

int tzbsp_xpu_partition_count(uint32_t id, uint32_t* out) {
  interim_unit* u = unit(id);
  if (u == nullptr || out == nullptr || !u->configured) return -1;
  *out = 16;
  return 0;
}

int tzbsp_xpu_read_partition(uint32_t id, uint32_t index, tzbsp_xpu_partition* out) {
  interim_unit* u = unit(id);
  if (u == nullptr || out == nullptr || index >= 16) return -1;
  *out = u->parts[index];
  return 0;
}

int tzbsp_xpu_write_partition(uint32_t id, uint32_t index, const tzbsp_xpu_partition* part) {
  interim_unit* u = unit(id);
  if (u == nullptr || part == nullptr || index >= 16 || !u->configured) return -1;
  if (g_tzbsp_interim_xpu_refuse == id) return -1;
  u->parts[index] = *part;
  return 0;
}

void tzbsp_xpu_interim_reset(void) {
  for (interim_unit& u : g_units) {
    memset(u.parts, 0, sizeof(u.parts));
    u.configured = u.id != TZBSP_XPU_DDR0 && u.id != TZBSP_XPU_DDR1;
  }
  g_tzbsp_interim_xpu_refuse = 0;
  g_tzbsp_interim_clear_skip = false;
}

// Interim: the clock driver is not built yet; nothing to switch.
void tzbsp_ac_bus_clock(bool on) { (void)on; }

// Interim: answered from g_tzbsp_interim_clear_skip.
bool tzbsp_ac_clear_skip(void) { return g_tzbsp_interim_clear_skip; }

// Interim: ends in the target's halt (the host process exits).
void tzbsp_cpu_halt_cleared(void) {
  tzbsp_target_halt(0);
  for (;;) {
  }
}

}  // extern "C"
