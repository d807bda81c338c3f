// Interim bodies of the protection-unit and VMIDMT layer (ac_interim.h). Each comment says what the
// body does until the owning code replaces it.
#include "secure/access/ac_interim.h"

#include <string.h>

#include "secure/access/ac_range.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/target_hooks.h"
#include "secure/kernel/target_layout.h"

extern "C" {
uint32_t g_tzbsp_interim_xpu_refuse;
uint32_t g_tzbsp_interim_vmidmt_refuse;
bool g_tzbsp_interim_clear_skip;
}

namespace {

constexpr uint32_t kUnits = 136;
constexpr uint32_t kInstances = 58;
constexpr uint32_t kGroupPool = 2048;

// The type and group count each unit's identification registers report,
// for the units the kernel programs; any other unit is a register unit with
// four groups.
struct unit_shape {
  uint8_t id;
  uint8_t type;
  uint16_t groups;
};
constexpr unit_shape kShapes[] = {
    {3, 2, 25},   {4, 2, 25},   {55, 2, 18}, {122, 2, 16}, {127, 2, 16}, {128, 2, 16}, {129, 2, 16},
    {130, 2, 16}, {121, 2, 8},  {42, 2, 8},  {5, 2, 4},    {113, 2, 3},  {114, 2, 11}, {123, 2, 12},
    {47, 2, 4},   {119, 0, 2},  {124, 0, 8}, {41, 0, 2},   {61, 0, 1},   {126, 0, 2},  {60, 0, 37},
    {2, 0, 16},   {39, 0, 13},  {112, 0, 1}, {102, 0, 3},  {6, 0, 13},   {72, 0, 38},  {33, 0, 5},
    {31, 0, 3},   {64, 0, 175}, {115, 0, 7}, {125, 0, 3},  {45, 0, 7},   {46, 0, 7},   {69, 0, 4},
    {116, 0, 4},  {117, 0, 4},  {118, 0, 4}, {68, 0, 3},   {120, 0, 10}, {15, 0, 40},  {9, 0, 144},
    {62, 0, 64},  {63, 0, 32},  {34, 0, 12}};

struct unit_store {
  uint32_t type;
  uint32_t groups;
  uint32_t first;  // index of group 0 in the pool
  tzbsp_xpu2_interim_unit regs;
};
unit_store g_units[kUnits];
tzbsp_xpu_partition g_groups[kGroupPool];
tzbsp_vmidmt_interim_instance g_instances[kInstances];
bool g_laid_out;

void lay_out() {
  uint32_t next = 0;
  for (uint32_t id = 0; id < kUnits; ++id) {
    unit_store& u = g_units[id];
    u = {};
    u.groups = 4;
    for (const unit_shape& s : kShapes) {
      if (s.id == id) {
        u.type = s.type;
        u.groups = s.groups;
      }
    }
    if (next + u.groups > kGroupPool) u.groups = 0;
    u.first = next;
    next += u.groups;
  }
  memset(g_groups, 0, sizeof(g_groups));
  memset(g_instances, 0, sizeof(g_instances));
  g_laid_out = true;
}

unit_store* unit(uint32_t id) {
  if (!g_laid_out) lay_out();
  return id < kUnits ? &g_units[id] : nullptr;
}

bool refuses(uint32_t id) { return g_tzbsp_interim_xpu_refuse == id && id != 0; }

tzbsp_vmidmt_interim_instance* instance(uint32_t id) {
  if (!g_laid_out) lay_out();
  if (id >= kInstances || (g_tzbsp_interim_vmidmt_refuse == id && id != 0)) return nullptr;
  return &g_instances[id];
}

}  // namespace

extern "C" {

// Interim unit layer, until the XPU2 register layer lands: every unit's
// state is kept in memory; the unit whose id is in g_tzbsp_interim_xpu_refuse
// refuses configuration and writes.
int tzbsp_xpu2_describe(uint32_t id, uint32_t* type, uint32_t* groups) {
  unit_store* u = unit(id);
  if (u == nullptr || type == nullptr || groups == nullptr) return -1;
  *type = u->type;
  *groups = u->groups;
  return 0;
}

int tzbsp_xpu_partition_count(uint32_t id, uint32_t* out) {
  uint32_t type = 0;
  return out == nullptr ? -1 : tzbsp_xpu2_describe(id, &type, out);
}

int tzbsp_xpu_read_partition(uint32_t id, uint32_t index, tzbsp_xpu_partition* out) {
  unit_store* u = unit(id);
  if (u == nullptr || out == nullptr || index >= u->groups) return -1;
  *out = g_groups[u->first + index];
  return 0;
}

int tzbsp_xpu_write_partition(uint32_t id, uint32_t index, const tzbsp_xpu_partition* part) {
  unit_store* u = unit(id);
  if (u == nullptr || part == nullptr || index >= u->groups || refuses(id)) return -1;
  g_groups[u->first + index] = *part;
  return 0;
}

int tzbsp_xpu2_configure(uint32_t id, uint32_t options, const uint32_t perm[2]) {
  unit_store* u = unit(id);
  if (u == nullptr || perm == nullptr || refuses(id)) return -1;
  ++u->regs.configured;
  u->regs.options = options;
  u->regs.perm[0] = perm[0];
  u->regs.perm[1] = perm[1];
  return 0;
}

int tzbsp_xpu2_set_error_report(uint32_t id, uint32_t bank, uint32_t value) {
  unit_store* u = unit(id);
  if (u == nullptr || bank > 2 || refuses(id)) return -1;
  u->regs.error_report[bank] = value;
  return 0;
}

int tzbsp_xpu2_set_default_access(uint32_t id, uint32_t vms) {
  unit_store* u = unit(id);
  if (u == nullptr || refuses(id)) return -1;
  u->regs.default_access = vms;
  return 0;
}

int tzbsp_xpu2_extra_control_on(uint32_t id) {
  unit_store* u = unit(id);
  if (u == nullptr || refuses(id)) return -1;
  u->regs.extra_control = true;
  return 0;
}

int tzbsp_xpu2_clear_error(uint32_t id, uint32_t bank) {
  unit_store* u = unit(id);
  if (u == nullptr || bank > 2) return -1;
  ++u->regs.clears;
  return 0;
}

int tzbsp_xpu2_secure_vms(uint32_t id, uint32_t perm[2]) {
  unit_store* u = unit(id);
  if (u == nullptr || perm == nullptr) return -1;
  perm[0] = u->regs.perm[0];
  perm[1] = u->regs.perm[1];
  return 0;
}

int tzbsp_xpu2_set_secure_vms(uint32_t id, const uint32_t perm[2]) {
  unit_store* u = unit(id);
  if (u == nullptr || perm == nullptr || refuses(id)) return -1;
  u->regs.perm[0] = perm[0];
  u->regs.perm[1] = perm[1];
  return 0;
}

tzbsp_xpu2_interim_unit* tzbsp_xpu2_interim(uint32_t id) {
  unit_store* u = unit(id);
  return u == nullptr ? nullptr : &u->regs;
}

// Interim VMIDMT layer, until the VMIDMT register layer lands: each
// instance's state in memory; the instance in g_tzbsp_interim_vmidmt_refuse
// refuses every operation.
int tzbsp_vmidmt_configure(uint32_t id) {
  tzbsp_vmidmt_interim_instance* in = instance(id);
  if (in == nullptr) return -1;
  ++in->configured;
  in->bank_on[0] = in->bank_on[1] = true;
  return 0;
}

int tzbsp_vmidmt_load_sids(uint32_t id, const uint32_t* sids, uint32_t count) {
  tzbsp_vmidmt_interim_instance* in = instance(id);
  return in == nullptr || (count != 0 && sids == nullptr) ? -1 : 0;
}

int tzbsp_vmidmt_set_error_report(uint32_t id, uint32_t bank, uint32_t value) {
  tzbsp_vmidmt_interim_instance* in = instance(id);
  if (in == nullptr || bank > 1 || value >= 32) return -1;
  in->error_report[bank] = value;
  return 0;
}

int tzbsp_vmidmt_program_stream(uint32_t id, uint32_t stream, uint32_t vmid, uint32_t attribute,
                                bool keep_attribute, bool disabled) {
  tzbsp_vmidmt_interim_instance* in = instance(id);
  if (in == nullptr || stream >= 32) return -1;
  tzbsp_vmidmt_interim_stream& s = in->streams[stream];
  s.vmid = vmid;
  if (!keep_attribute) s.attribute = attribute;
  s.enabled = !disabled;
  return 0;
}

int tzbsp_vmidmt_bank_enable(uint32_t id, uint32_t bank, bool on) {
  tzbsp_vmidmt_interim_instance* in = instance(id);
  if (in == nullptr || bank > 1) return -1;
  in->bank_on[bank] = on;
  return 0;
}

tzbsp_vmidmt_interim_instance* tzbsp_vmidmt_interim(uint32_t id) {
  if (!g_laid_out) lay_out();
  return id < kInstances ? &g_instances[id] : nullptr;
}

void tzbsp_xpu_interim_reset(void) {
  lay_out();
  g_tzbsp_interim_xpu_refuse = 0;
  g_tzbsp_interim_vmidmt_refuse = 0;
  g_tzbsp_interim_clear_skip = false;
}

// Interim: the clock driver is not built yet; nothing to switch.

// Interim: answered from g_tzbsp_interim_clear_skip.
bool tzbsp_ac_clear_skip(void) { return g_tzbsp_interim_clear_skip; }

// Interim: ends in the target's halt (the host process exits).
void tzbsp_cpu_halt_cleared(void) {
  tzbsp_target_halt(0);
  for (;;) {
  }
}

}  // extern "C"
