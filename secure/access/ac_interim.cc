// Interim bodies of the protection-unit and VMIDMT layer (ac_interim.h). Each comment says what the
// body does until the owning code replaces it.
#include "secure/access/ac_interim.h"

#include <string.h>

#include "secure/access/ac_range.h"
#include "secure/access/xpu.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/hwio.h"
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
struct unit_store {
  tzbsp_xpu2_interim_unit regs;
};
unit_store g_units[kUnits];
tzbsp_vmidmt_interim_instance g_instances[kInstances];
bool g_laid_out;

void lay_out() {
  for (unit_store& u : g_units) u = {};
  memset(g_instances, 0, sizeof(g_instances));
  g_laid_out = true;
}

unit_store* unit(uint32_t id) {
  if (!g_laid_out) lay_out();
  return id < kUnits ? &g_units[id] : nullptr;
}

// The register programme of the unit layer, written alongside the state above
// so that the units' registers hold what the layer was asked for. XPU2 units
// are found at their static-table bases; VMIDMT instances in their window.
constexpr uint64_t kXpuGroups = 0x200;
constexpr uint64_t kXpuGroupStride = 0x80;
constexpr uint64_t kXpuBankControl[3] = {0x000, 0x080, 0x100};
constexpr uint64_t kXpuBankClear[3] = {0x04c, 0x0cc, 0x14c};
constexpr uint64_t kXpuOptions = 0x0f0;
constexpr uint64_t kXpuDefaultAccess = 0x0a0;
constexpr uint64_t kXpuSecureReadVms = 0x0e0;
constexpr uint64_t kXpuSecureWriteVms = 0x0e4;
constexpr uint64_t kVmidmtRegs = 0x0c800000;
constexpr uint64_t kVmidmtStride = 0x1000;
constexpr uint64_t kVmidmtBank[2] = {0x000, 0x400};
constexpr uint32_t kVmidmtEntries = 32;

uint64_t xpu_base(uint32_t id) {
  for (uint32_t i = 0; i < g_tzbsp_xpu_unit_count; ++i) {
    if (g_tzbsp_xpu_units[i].id == id) return g_tzbsp_xpu_units[i].base;
  }
  return 0;
}

uint32_t bit(uint32_t value, uint32_t from, uint32_t to) { return ((value >> from) & 1u) << to; }

// The VMs whose 2-bit field in a pair of permission words has `right` (1
// read, 2 write).
uint32_t vms_with(const uint32_t perm[2], uint32_t right) {
  uint32_t vms = 0;
  for (uint32_t vm = 0; vm < 32; ++vm) {
    if ((perm[vm / 16] >> (2 * (vm % 16))) & right) vms |= 1u << vm;
  }
  return vms;
}

void xpu_write(uint32_t id, uint64_t offset, uint32_t value) {
  uint64_t base = xpu_base(id);
  if (base != 0) hwio_write32(base + offset, value);
}

uint32_t xpu_read(uint32_t id, uint64_t offset) {
  uint64_t base = xpu_base(id);
  return base != 0 ? hwio_read32(base + offset) : 0;
}

void xpu_regs_configure(uint32_t id, uint32_t groups, uint32_t options, const uint32_t perm[2]) {
  uint32_t secure = 0x106 | bit(options, 0, 7) | bit(options, 7, 9) | bit(options, 6, 10);
  uint32_t nonsecure = 0x106 | bit(options, 1, 7) | bit(options, 6, 11);
  xpu_write(id, kXpuBankControl[0], secure);
  xpu_write(id, kXpuBankControl[1], nonsecure);
  xpu_write(id, kXpuBankControl[2], 0x106);
  for (uint64_t clear : kXpuBankClear) xpu_write(id, clear, 0);
  for (uint32_t g = 0; g < groups; ++g) xpu_write(id, kXpuGroups + kXpuGroupStride * g + 0x54, 0);
  xpu_write(id, kXpuOptions, bit(options, 11, 0) | bit(options, 10, 1));
  xpu_write(id, kXpuSecureReadVms, vms_with(perm, 1));
  xpu_write(id, kXpuSecureWriteVms, vms_with(perm, 2));
}

void xpu_regs_error_report(uint32_t id, uint32_t bank, uint32_t v) {
  uint32_t bits = bit(v, 2, 2) | bit(v, 3, 1) | bit(v, 1, 3) | bit(v, 0, 4);
  uint32_t mask = 0x1e;
  if (bank == 0) {
    bits |= bit(v, 4, 6) | bit(v, 5, 5);
    mask = 0x7e;
  }
  uint32_t reg = xpu_read(id, kXpuBankControl[bank]);
  xpu_write(id, kXpuBankControl[bank], (reg & ~mask) | bits);
}

void vmidmt_write(uint32_t id, uint64_t offset, uint32_t value) {
  hwio_write32(kVmidmtRegs + kVmidmtStride * id + offset, value);
}

uint32_t vmidmt_read(uint32_t id, uint64_t offset) {
  return hwio_read32(kVmidmtRegs + kVmidmtStride * id + offset);
}

// The blank configuration: both banks on with every stream entry the
// secure bank's, every VMID enabled, stream entries reset.
void vmidmt_regs_configure(uint32_t id) {
  for (uint64_t bank : kVmidmtBank) {
    vmidmt_write(id, bank + 0x000, 0x111);
    vmidmt_write(id, bank + 0x090, 1);
  }
  vmidmt_write(id, 0x004, kVmidmtEntries << 8);
  vmidmt_write(id, 0x09c, 0xffffffffu);
  for (uint32_t i = 0; i < kVmidmtEntries; ++i) {
    vmidmt_write(id, 0xc00 + 4 * i, 0x10000);
    vmidmt_write(id, 0xe00 + 4 * i, 0);
  }
}

void vmidmt_regs_error_report(uint32_t id, uint32_t bank, uint32_t v) {
  const uint32_t bits = bit(v, 0, 2) | bit(v, 1, 4) | bit(v, 2, 5) | bit(v, 3, 10) | bit(v, 4, 21);
  const uint32_t mask = (1u << 2) | (1u << 4) | (1u << 5) | (1u << 10) | (1u << 21);
  uint32_t reg = vmidmt_read(id, kVmidmtBank[bank]);
  vmidmt_write(id, kVmidmtBank[bank], (reg & ~mask) | bits);
}

void vmidmt_regs_stream(uint32_t id, uint32_t stream, uint32_t vmid, uint32_t attribute,
                        bool keep_attribute, bool disabled) {
  const uint64_t enable = 0x080 + 4 * (stream / 32);
  uint32_t bits = vmidmt_read(id, enable);
  bits = disabled ? bits & ~(1u << (stream % 32)) : bits | (1u << (stream % 32));
  vmidmt_write(id, enable, bits);
  uint32_t config = vmidmt_read(id, 0xc00 + 4 * stream);
  vmidmt_write(id, 0xc00 + 4 * stream, (config & ~0xffu) | (vmid & 0xffu));
  if (!keep_attribute) vmidmt_write(id, 0xe00 + 4 * stream, attribute);
}

bool refuses(uint32_t id) { return g_tzbsp_interim_xpu_refuse == id && id != 0; }

tzbsp_vmidmt_interim_instance* instance(uint32_t id) {
  if (!g_laid_out) lay_out();
  if (id >= kInstances || (g_tzbsp_interim_vmidmt_refuse == id && id != 0)) return nullptr;
  return &g_instances[id];
}

}  // namespace

extern "C" {

// Interim unit settings, until the XPU2 register layer's configure and
// permission slots take them over: every unit's state is kept in memory (and
// what it was asked for also written to the unit's registers, which are not
// read back); the unit whose id is in g_tzbsp_interim_xpu_refuse refuses
// configuration and writes.
int tzbsp_xpu2_configure(uint32_t id, uint32_t options, const uint32_t perm[2]) {
  unit_store* u = unit(id);
  if (u == nullptr || perm == nullptr || refuses(id)) return -1;
  ++u->regs.configured;
  u->regs.options = options;
  u->regs.perm[0] = perm[0];
  u->regs.perm[1] = perm[1];
  uint32_t type = 0, groups = 0;
  if (tzbsp_xpu2_describe(id, &type, &groups) != 0) groups = 0;
  xpu_regs_configure(id, groups, options, perm);
  return 0;
}

int tzbsp_xpu2_set_error_report(uint32_t id, uint32_t bank, uint32_t value) {
  unit_store* u = unit(id);
  if (u == nullptr || bank > 2 || refuses(id)) return -1;
  u->regs.error_report[bank] = value;
  xpu_regs_error_report(id, bank, value);
  return 0;
}

int tzbsp_xpu2_set_default_access(uint32_t id, uint32_t vms) {
  unit_store* u = unit(id);
  if (u == nullptr || refuses(id)) return -1;
  u->regs.default_access = vms;
  xpu_write(id, kXpuDefaultAccess, vms);
  return 0;
}

int tzbsp_xpu2_extra_control_on(uint32_t id) {
  unit_store* u = unit(id);
  if (u == nullptr || refuses(id)) return -1;
  u->regs.extra_control = true;
  xpu_write(id, kXpuBankControl[2], xpu_read(id, kXpuBankControl[2]) | 1);
  return 0;
}

int tzbsp_xpu2_clear_error(uint32_t id, uint32_t bank) {
  unit_store* u = unit(id);
  if (u == nullptr || bank > 2) return -1;
  ++u->regs.clears;
  xpu_write(id, kXpuBankClear[bank], 0);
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
  xpu_write(id, kXpuSecureReadVms, vms_with(perm, 1));
  xpu_write(id, kXpuSecureWriteVms, vms_with(perm, 2));
  return 0;
}

tzbsp_xpu2_interim_unit* tzbsp_xpu2_interim(uint32_t id) {
  unit_store* u = unit(id);
  return u == nullptr ? nullptr : &u->regs;
}

// Interim VMIDMT layer, until the VMIDMT register layer lands: each
// instance's state in memory, written through to its registers as above; the instance in
// g_tzbsp_interim_vmidmt_refuse refuses every operation.
int tzbsp_vmidmt_configure(uint32_t id) {
  tzbsp_vmidmt_interim_instance* in = instance(id);
  if (in == nullptr) return -1;
  ++in->configured;
  in->bank_on[0] = in->bank_on[1] = true;
  vmidmt_regs_configure(id);
  return 0;
}

int tzbsp_vmidmt_load_sids(uint32_t id, const uint32_t* sids, uint32_t count) {
  tzbsp_vmidmt_interim_instance* in = instance(id);
  if (in == nullptr || (count != 0 && sids == nullptr)) return -1;
  for (uint32_t w = 0; w < count && w < 4; ++w) {
    vmidmt_write(id, 0x080 + 4 * w, vmidmt_read(id, 0x080 + 4 * w) & sids[w]);
  }
  return 0;
}

int tzbsp_vmidmt_set_error_report(uint32_t id, uint32_t bank, uint32_t value) {
  tzbsp_vmidmt_interim_instance* in = instance(id);
  if (in == nullptr || bank > 1 || value >= 32) return -1;
  in->error_report[bank] = value;
  vmidmt_regs_error_report(id, bank, value);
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
  vmidmt_regs_stream(id, stream, vmid, attribute, keep_attribute, disabled);
  return 0;
}

int tzbsp_vmidmt_bank_enable(uint32_t id, uint32_t bank, bool on) {
  tzbsp_vmidmt_interim_instance* in = instance(id);
  if (in == nullptr || bank > 1) return -1;
  in->bank_on[bank] = on;
  uint32_t control = vmidmt_read(id, kVmidmtBank[bank]);
  vmidmt_write(id, kVmidmtBank[bank], on ? control | 1 : control & ~1u);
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

}  // extern "C"
