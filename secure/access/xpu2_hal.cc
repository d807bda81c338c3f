// XPU2 and VMIDMT register layer (xpu2_hal.h): the per-kind instance tables,
// unit set-up from the device configuration, the dispatchers and the
// operations on identification registers, error banks and the MSA group
// bitmap.
#include "secure/access/xpu2_hal.h"

#include "secure/access/xpu.h"
#include "secure/kernel/devcfg.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/phys.h"
#include "secure/monitor/mon_lib.h"

namespace {

constexpr uint64_t kChipRevision = 0x7a8000;

// XPU2 register offsets.
constexpr uint64_t kXpuControl[3] = {0x000, 0x080, 0x100};
constexpr uint64_t kXpuErrorBank[3] = {0x040, 0x0c0, 0x140};
constexpr uint64_t kErrAddrLow = 0x00, kErrAddrHigh = 0x04, kErrStatus = 0x08, kErrClear = 0x0c;
constexpr uint64_t kErrSyndrome0 = 0x10, kErrSyndrome1 = 0x14, kErrSyndrome2 = 0x18;
constexpr uint64_t kXpuIdent0 = 0x074, kXpuIdent1 = 0x078, kXpuRevision = 0x07c;
constexpr uint32_t kXpuPendingMask = 0x8000000fu;

// VMIDMT register offsets.
constexpr uint64_t kVmidmtWindow = 0x0c800000;
constexpr uint64_t kVmidmtStride = 0x1000;
constexpr uint64_t kVmidmtBank[2] = {0x000, 0x400};
constexpr uint64_t kVmidmtIdent0 = 0x020;
constexpr uint32_t kVmidmtPendingMask = 0xc00000a6u;
constexpr uint32_t kVmidmtReportBits = (1u << 2) | (1u << 4) | (1u << 5) | (1u << 10) | (1u << 21);

struct unit_names {
  uint8_t id;
  const char* name;
};
constexpr unit_names kNames[] = {
    {119, "CFG_CPR"},
    {124, "RAMBLUR_PIMEM_APU"},
    {41, "IMEM_APU"},
    {61, "SPDM_APU"},
    {126, "SKL"},
    {60, "SEC_CTRL_APU"},
    {2, "BIMC_APU"},
    {39, "MPM2"},
    {112, "DCC"},
    {102, "UFS_ICE"},
    {6, "CRYPTO0_BAM"},
    {72, "IPA"},
    {33, "MDSS_APU"},
    {31, "MMSS_VENUS"},
    {64, "TLMM"},
    {115, "SSC_BLSP_BAM"},
    {125, "SDC1_ICE"},
    {45, "BAM_BLSP1_DMA"},
    {46, "BAM_BLSP2_DMA"},
    {69, "SNOC_CFG"},
    {116, "ANOC0_CFG"},
    {117, "ANOC1_CFG"},
    {118, "ANOC2_CFG"},
    {68, "RBCR_QDSS"},
    {120, "CFG_SSC"},
    {121, "RAMBLUR_PIMEM_MPU"},
    {42, "IMEM_MPU"},
    {129, "MSS_MPU"},
    {130, "MSS_Q6"},
    {127, "ANOC1_MPU"},
    {128, "ANOC2_MPU"},
    {5, "BOOT_ROM"},
    {122, "RPM_MSTR_MPU"},
    {3, "BIMC_MPU0"},
    {4, "BIMC_MPU1"},
    {114, "MMAGIC_XPU2_MNOC"},
    {113, "MMAGIC_DSA_MPU"},
    {123, "SSC_Q6_MPU"},
    {55, "PMIC_ARB"},
    {47, "PNOC_MPU"},
    {15, "LPASS_Q6SS"},
    {9, "CLK_CTL"},
    {62, "TCSR_MUTEX"},
    {63, "TCSR_REGS"},
    {34, "MMSS_CC"},
};

struct unit {
  tzbsp_xpu2_desc desc;  // the layer's copy; base and name resolved
  const char* name;
  bool set_up;
};

typedef int (*op_fn)(unit* u, tzbsp_hal_args* a);

struct kind {
  const char* device;
  uint32_t count;
  const op_fn* ops;
  uint32_t op_count;
  unit* units;
  tzbsp_spin_lock_t lock;
  bool lock_ready;
};

unit g_xpu_units[TZBSP_XPU2_UNITS];
unit g_vmidmt_units[TZBSP_VMIDMT_UNITS];
uint32_t g_chip_revision;
bool g_chip_revision_read;

uint32_t chip_revision() {
  if (!g_chip_revision_read) {
    g_chip_revision = hwio_read32(kChipRevision);
    g_chip_revision_read = true;
  }
  return g_chip_revision;
}

uint32_t field(uint32_t v, uint32_t lo, uint32_t bits) { return (v >> lo) & ((1u << bits) - 1); }
uint32_t bit(uint32_t v, uint32_t from, uint32_t to) { return ((v >> from) & 1u) << to; }

uint32_t rd(const unit* u, uint64_t off) { return hwio_read32(u->desc.base + off); }
void wr(const unit* u, uint64_t off, uint32_t v) { hwio_write32(u->desc.base + off, v); }

// Units whose revision major is above 2 report error flags 8 and 0x10.
bool xpu_newer(const unit* u) { return field(u->desc.revision, 16, 12) > 2; }

int xpu_bank(const tzbsp_hal_args* a) { return a->bank <= 2 ? 0 : TZBSP_HAL_BAD_ARGUMENT; }

int xpu_describe(unit* u, tzbsp_hal_args* a) {
  const uint32_t id0 = rd(u, kXpuIdent0);
  u->desc.groups = field(id0, 0, 10) + 1;
  u->desc.type = field(id0, 12, 2);
  u->desc.addr_low = u->desc.type == 2 ? field(id0, 16, 5) : 0;
  u->desc.addr_high = u->desc.type == 2 ? field(id0, 24, 6) : 0;
  u->desc.features = rd(u, kXpuIdent1);
  u->desc.revision = rd(u, kXpuRevision);
  a->type = u->desc.type;
  a->groups = u->desc.groups;
  a->addr_low = u->desc.addr_low;
  a->addr_high = u->desc.addr_high;
  a->name = u->name;
  return 0;
}

// Bit 0 of a control register, read back.
int xpu_control_bit(const unit* u, uint64_t reg, bool on) {
  const uint32_t want = on ? rd(u, reg) | 1u : rd(u, reg) & ~1u;
  wr(u, reg, want);
  return rd(u, reg) == want ? 0 : TZBSP_HAL_XPU2_MISMATCH;
}

int xpu_enable(unit* u, tzbsp_hal_args*) {
  int rc = xpu_control_bit(u, kXpuControl[0], true);
  return rc != 0 ? rc : xpu_control_bit(u, kXpuControl[1], true);
}

int xpu_disable(unit* u, tzbsp_hal_args*) {
  int rc = xpu_control_bit(u, kXpuControl[1], false);
  return rc != 0 ? rc : xpu_control_bit(u, kXpuControl[0], false);
}

int xpu_set_error_report(unit* u, tzbsp_hal_args* a) {
  if (xpu_bank(a) != 0) return TZBSP_HAL_BAD_ARGUMENT;
  const uint32_t v = a->value;
  const bool newer = xpu_newer(u);
  const uint32_t limit = a->bank == 0 ? (newer ? 256 : 64) : (newer ? 256 : 16);
  if (v >= limit || (a->bank != 0 && newer && (v & 0x30) != 0)) return TZBSP_HAL_BAD_ARGUMENT;
  uint32_t bits = bit(v, 2, 2) | bit(v, 3, 1) | bit(v, 1, 3) | bit(v, 0, 4);
  uint32_t mask = 0x1e;
  if (a->bank == 0) {
    bits |= bit(v, 4, 6) | bit(v, 5, 5);
    mask = 0x7e;
  }
  if (newer) {
    bits |= bit(v, 6, 10) | bit(v, 7, 9);
    mask |= 0x600;
  }
  const uint64_t reg = kXpuControl[a->bank];
  const uint32_t want = (rd(u, reg) & ~mask) | bits;
  wr(u, reg, want);
  return rd(u, reg) == want ? 0 : TZBSP_HAL_XPU2_MISMATCH;
}

int xpu_read_error_report(unit* u, tzbsp_hal_args* a) {
  if (xpu_bank(a) != 0) return TZBSP_HAL_BAD_ARGUMENT;
  const uint32_t r = rd(u, kXpuControl[a->bank]);
  uint32_t v = bit(r, 2, 2) | bit(r, 1, 3) | bit(r, 3, 1) | bit(r, 4, 0);
  if (a->bank == 0) v |= bit(r, 6, 4) | bit(r, 5, 5);
  if (xpu_newer(u)) v |= bit(r, 10, 6) | bit(r, 9, 7);
  a->value = v;
  return 0;
}

int xpu_error_pending(unit* u, tzbsp_hal_args* a) {
  if (xpu_bank(a) != 0) return TZBSP_HAL_BAD_ARGUMENT;
  a->result = (rd(u, kXpuErrorBank[a->bank] + kErrStatus) & kXpuPendingMask) != 0;
  return 0;
}

// Syndrome 1 bit of each bus flag 0-15; flags 16-19 come from syndrome 2
// bits 3, 2, 1, 0.
constexpr uint8_t kBusFlagBits[16] = {30, 31, 3, 4, 5, 6, 7, 25, 22, 24, 27, 29, 28, 26, 23, 15};

int xpu_read_error(unit* u, tzbsp_hal_args* a) {
  if (xpu_bank(a) != 0 || a->error == nullptr) return TZBSP_HAL_BAD_ARGUMENT;
  tzbsp_hal_error* e = a->error;
  *e = {};
  if ((u->desc.features & (1u << 10)) != 0) return 0;  // the unit keeps no record
  const uint64_t b = kXpuErrorBank[a->bank];
  const uint32_t status = rd(u, b + kErrStatus);
  const uint32_t s0 = rd(u, b + kErrSyndrome0);
  const uint32_t s1 = rd(u, b + kErrSyndrome1);
  const uint32_t s2 = rd(u, b + kErrSyndrome2);
  e->addr_low = rd(u, b + kErrAddrLow);
  e->addr_high = u->desc.addr_high > 32 ? rd(u, b + kErrAddrHigh) : 0;
  e->master = field(s0, 0, 8);
  e->apid = field(s0, 8, 5);
  e->abid = field(s0, 13, 3);
  e->avmid = field(s0, 16, 8);
  e->atid = field(s0, 24, 8);
  e->apreq_priority = field(s1, 0, 3);
  e->alen = field(s1, 8, 7);
  e->asize = field(s1, 16, 3);
  e->amem_type = field(s1, 19, 3);
  e->error_flags = bit(status, 0, 0) | bit(status, 1, 1) | bit(status, 31, 2);
  if (xpu_newer(u)) e->error_flags |= bit(status, 2, 3) | bit(status, 3, 4);
  for (uint32_t f = 0; f < 16; ++f) e->bus_flags |= bit(s1, kBusFlagBits[f], f);
  for (uint32_t f = 0; f < 4; ++f) e->bus_flags |= bit(s2, 3 - f, 16 + f);
  return 0;
}

int xpu_clear_error(unit* u, tzbsp_hal_args* a) {
  if (xpu_bank(a) != 0) return TZBSP_HAL_BAD_ARGUMENT;
  const uint64_t b = kXpuErrorBank[a->bank];
  wr(u, b + kErrClear, 0);
  return (rd(u, b + kErrStatus) & kXpuPendingMask) != 0 ? TZBSP_HAL_XPU2_MISMATCH : 0;
}

int xpu_clear_error_bits(unit* u, tzbsp_hal_args* a) {
  if (xpu_bank(a) != 0) return TZBSP_HAL_BAD_ARGUMENT;
  wr(u, kXpuErrorBank[a->bank] + kErrClear, a->value);
  return 0;
}

// MSA group bitmaps: the layer keeps one per memory unit that uses them, in
// a small pool. Lists longer than a bitmap are refused; group numbers beyond
// it are skipped.
constexpr uint32_t kMsaPool = 16;
struct msa_bitmap {
  uint32_t unit;  // 0: free
  uint32_t bits[TZBSP_XPU2_MSA_GROUPS / 32];
};
msa_bitmap g_msa[kMsaPool];

uint32_t* msa_bits(const unit* u, bool create) {
  const uint32_t key = static_cast<uint32_t>(u - g_xpu_units) + 1;
  msa_bitmap* free_slot = nullptr;
  for (msa_bitmap& m : g_msa) {
    if (m.unit == key) return m.bits;
    if (m.unit == 0 && free_slot == nullptr) free_slot = &m;
  }
  if (!create || free_slot == nullptr) return nullptr;
  *free_slot = {};
  free_slot->unit = key;
  return free_slot->bits;
}

bool msa_list_ok(const unit* u, const tzbsp_hal_args* a) {
  return u->desc.type == 2 && a->count <= TZBSP_XPU2_MSA_GROUPS &&
         (a->count == 0 || a->list != nullptr);
}

int xpu_msa_change(unit* u, tzbsp_hal_args* a, bool add) {
  if (!msa_list_ok(u, a)) return TZBSP_HAL_BAD_ARGUMENT;
  uint32_t* bits = msa_bits(u, add);
  if (bits == nullptr) return add ? TZBSP_HAL_BAD_ARGUMENT : 0;
  for (uint32_t i = 0; i < a->count; ++i) {
    const uint32_t g = a->list[i];
    if (g >= TZBSP_XPU2_MSA_GROUPS) continue;
    if (add) {
      bits[g / 32] |= 1u << (g % 32);
    } else {
      bits[g / 32] &= ~(1u << (g % 32));
    }
  }
  return 0;
}
int xpu_msa_add(unit* u, tzbsp_hal_args* a) { return xpu_msa_change(u, a, true); }
int xpu_msa_remove(unit* u, tzbsp_hal_args* a) { return xpu_msa_change(u, a, false); }
// Whether every listed group is in the bitmap.
int xpu_msa_query(unit* u, tzbsp_hal_args* a) {
  if (!msa_list_ok(u, a)) return TZBSP_HAL_BAD_ARGUMENT;
  const uint32_t* bits = msa_bits(u, false);
  a->result = true;
  for (uint32_t i = 0; i < a->count; ++i) {
    const uint32_t g = a->list[i];
    if (g >= TZBSP_XPU2_MSA_GROUPS) continue;
    if (bits == nullptr || (bits[g / 32] & (1u << (g % 32))) == 0) a->result = false;
  }
  return 0;
}

// Slots 3 and 4 are empty for every unit. Configure (0) and the VM-permission,
// group and partition slots (5-11, 17-22) are served by the interim unit
// layer of ac_interim.cc and have no entry here yet.
constexpr op_fn kXpuOps[TZBSP_XPU2_OP_SLOTS] = {
    nullptr,           xpu_enable,     xpu_disable,     nullptr,
    nullptr,           nullptr,        nullptr,         nullptr,
    nullptr,           nullptr,        nullptr,         nullptr,
    xpu_msa_add,       xpu_msa_remove, xpu_msa_query,   xpu_set_error_report,
    xpu_describe,      nullptr,        nullptr,         nullptr,
    nullptr,           nullptr,        nullptr,         xpu_read_error_report,
    xpu_error_pending, xpu_read_error, xpu_clear_error, xpu_clear_error_bits,
};

int vm_bank(const tzbsp_hal_args* a) { return a->bank <= 1 ? 0 : TZBSP_HAL_BAD_ARGUMENT; }

int vm_describe(unit* u, tzbsp_hal_args* a) {
  const uint32_t id0 = rd(u, kVmidmtIdent0);
  u->desc.groups = field(id0, 0, 8);
  a->groups = u->desc.groups;
  a->type = field(id0, 27, 1);
  a->name = u->name;
  return 0;
}

int vm_set_error_report(unit* u, tzbsp_hal_args* a) {
  if (vm_bank(a) != 0 || a->value >= 32) return TZBSP_HAL_BAD_ARGUMENT;
  const uint32_t v = a->value;
  const uint32_t bits = bit(v, 0, 2) | bit(v, 1, 4) | bit(v, 2, 5) | bit(v, 3, 10) | bit(v, 4, 21);
  const uint64_t reg = kVmidmtBank[a->bank];
  const uint32_t want = (rd(u, reg) & ~kVmidmtReportBits) | bits;
  wr(u, reg, want);
  return rd(u, reg) == want ? 0 : TZBSP_HAL_VMIDMT_MISMATCH;
}

int vm_read_error_report(unit* u, tzbsp_hal_args* a) {
  if (vm_bank(a) != 0) return TZBSP_HAL_BAD_ARGUMENT;
  const uint32_t r = rd(u, kVmidmtBank[a->bank]);
  a->value = bit(r, 2, 0) | bit(r, 4, 1) | bit(r, 5, 2) | bit(r, 10, 3) | bit(r, 21, 4);
  return 0;
}

int vm_error_pending(unit* u, tzbsp_hal_args* a) {
  if (vm_bank(a) != 0) return TZBSP_HAL_BAD_ARGUMENT;
  a->result = (rd(u, kVmidmtBank[a->bank] + 0x40 + kErrStatus) & kVmidmtPendingMask) != 0;
  return 0;
}

int vm_read_error(unit* u, tzbsp_hal_args* a) {
  if (vm_bank(a) != 0 || a->error == nullptr) return TZBSP_HAL_BAD_ARGUMENT;
  tzbsp_hal_error* e = a->error;
  *e = {};
  const uint64_t b = kVmidmtBank[a->bank] + 0x40;
  const uint32_t status = rd(u, b + kErrStatus);
  const uint32_t s0 = rd(u, b + kErrSyndrome0);
  const uint32_t s1 = rd(u, b + kErrSyndrome1);
  const uint32_t s2 = rd(u, b + kErrSyndrome2);
  e->error_flags = status & kVmidmtPendingMask;
  e->bus_flags = s1;
  e->addr_low = rd(u, b + kErrAddrLow);
  e->addr_high = rd(u, b + kErrAddrHigh);
  e->ssd_index = field(s2, 16, 16);
  e->sid = field(s2, 0, 16);
  e->master = field(s0, 0, 8);
  e->avmid = field(s0, 16, 8);
  e->atid = field(s0, 24, 8);
  e->abid = field(s0, 13, 3);
  e->apid = field(s0, 8, 5);
  return 0;
}

int vm_clear_error(unit* u, tzbsp_hal_args* a) {
  if (vm_bank(a) != 0) return TZBSP_HAL_BAD_ARGUMENT;
  const uint64_t b = kVmidmtBank[a->bank] + 0x40;
  wr(u, b + kErrClear, kVmidmtPendingMask);
  return (rd(u, b + kErrStatus) & kVmidmtPendingMask) != 0 ? TZBSP_HAL_VMIDMT_MISMATCH : 0;
}

int vm_clear_error_bits(unit* u, tzbsp_hal_args* a) {
  if (vm_bank(a) != 0) return TZBSP_HAL_BAD_ARGUMENT;
  wr(u, kVmidmtBank[a->bank] + 0x40 + kErrClear, a->value & kVmidmtPendingMask);
  return 0;
}

constexpr op_fn kVmidmtOps[TZBSP_VMIDMT_OP_SLOTS] = {
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    vm_set_error_report,
    vm_describe,
    nullptr,
    vm_read_error_report,
    vm_error_pending,
    vm_read_error,
    vm_clear_error,
    vm_clear_error_bits,
};

kind g_xpu = {"/dev/xpu2", TZBSP_XPU2_UNITS, kXpuOps, TZBSP_XPU2_OP_SLOTS, g_xpu_units, {}, false};
kind g_vmidmt = {
    "/dev/vmidmt", TZBSP_VMIDMT_UNITS, kVmidmtOps, TZBSP_VMIDMT_OP_SLOTS, g_vmidmt_units, {},
    false};

const tzbsp_xpu2_desc* config_record(const char* device, uint32_t id) {
  tzbsp_devcfg_handle h;
  tzbsp_devcfg_prop p;
  if (tzbsp_devcfg_get_handle(device, &h) != 0) return nullptr;
  if (tzbsp_devcfg_get_prop(&h, nullptr, id, &p) != 0) return nullptr;
  if (p.type != TZBSP_DEVCFG_REPORT_ARRAY || p.length < 8) return nullptr;
  return static_cast<const tzbsp_xpu2_desc*>(phys_ptr(p.value, p.length));
}

bool device_present(const char* device) {
  tzbsp_devcfg_handle h;
  return tzbsp_devcfg_get_handle(device, &h) == 0;
}

int init_unit(kind* k, uint32_t id, uint64_t fallback_base) {
  if (id >= k->count) return TZBSP_HAL_BAD_ID;
  if (!device_present(k->device)) return 1;
  const tzbsp_xpu2_desc* rec = config_record(k->device, id);
  if (rec == nullptr) return TZBSP_HAL_NOT_SET_UP;
  unit* u = &k->units[id];
  *u = {};
  u->desc.base = rec->base != 0 ? rec->base : fallback_base;
  u->name = tzbsp_xpu2_unit_name(id);
  u->set_up = true;
  return 0;
}

int call(kind* k, uint32_t id, uint32_t slot, tzbsp_hal_args* a) {
  if (id >= k->count) return TZBSP_HAL_BAD_ID;
  unit* u = &k->units[id];
  if (!u->set_up) return TZBSP_HAL_NOT_SET_UP;
  if (slot >= k->op_count || k->ops[slot] == nullptr) return TZBSP_HAL_NO_OPERATION;
  if (u->desc.base == 0) return TZBSP_HAL_NO_BASE;
  if (a == nullptr) return TZBSP_HAL_BAD_ARGUMENT;
  if (!k->lock_ready) {
    tzbsp_spin_init(&k->lock);
    k->lock_ready = true;
  }
  tzbsp_spin_lock(&k->lock);
  int rc = k->ops[slot](u, a);
  tzbsp_spin_unlock(&k->lock);
  return rc;
}

}  // namespace

extern "C" {

const char* tzbsp_xpu2_unit_name(uint32_t id) {
  for (const unit_names& n : kNames) {
    if (n.id == id) return n.name;
  }
  return "";
}

int tzbsp_xpu2_init_unit(uint32_t id) {
  if (id >= TZBSP_XPU2_UNITS) return TZBSP_HAL_BAD_ID;
  const tzbsp_xpu_unit_entry* e = tzbsp_xpu_static_entry(id);
  int rc = init_unit(&g_xpu, id, e != nullptr ? e->base : 0);
  if (rc != 0) return rc;
  unit* u = &g_xpu_units[id];
  if (field(chip_revision(), 16, 16) == 0) {
    if (id == 18) u->desc.base = 0x9040000;
    if (id == 12) u->desc.base = 0x903e000;
  }
  if (u->desc.base != 0) {
    tzbsp_hal_args a = {};
    xpu_describe(u, &a);
  }
  return 0;
}

int tzbsp_vmidmt_init_unit(uint32_t id) {
  if (id >= TZBSP_VMIDMT_UNITS) return TZBSP_HAL_BAD_ID;
  const uint32_t rev = chip_revision();
  if (field(rev, 16, 16) == 0) {
    const bool low_bits_clear = field(rev, 9, 7) == 0;
    if ((id == 47 && low_bits_clear) || ((id == 13 || id == 14) && !low_bits_clear)) {
      return TZBSP_HAL_NOT_SET_UP;
    }
  }
  int rc = init_unit(&g_vmidmt, id, kVmidmtWindow + kVmidmtStride * id);
  if (rc == 0) g_vmidmt_units[id].name = "";
  return rc;
}

int tzbsp_xpu2_call(uint32_t id, uint32_t slot, tzbsp_hal_args* args) {
  return call(&g_xpu, id, slot, args);
}

int tzbsp_vmidmt_call(uint32_t id, uint32_t slot, tzbsp_hal_args* args) {
  return call(&g_vmidmt, id, slot, args);
}

int tzbsp_hal_xpu2_describe(uint32_t id, tzbsp_hal_args* out) {
  return tzbsp_xpu2_call(id, TZBSP_XPU2_OP_DESCRIBE, out);
}

int tzbsp_hal_xpu2_error_pending(uint32_t id, uint32_t bank, bool* pending) {
  tzbsp_hal_args a = {};
  a.bank = bank;
  int rc = tzbsp_xpu2_call(id, TZBSP_XPU2_OP_ERROR_PENDING, &a);
  if (pending != nullptr) *pending = rc == 0 && a.result;
  return rc;
}

int tzbsp_hal_xpu2_read_error(uint32_t id, uint32_t bank, tzbsp_hal_error* out) {
  tzbsp_hal_args a = {};
  a.bank = bank;
  a.error = out;
  return tzbsp_xpu2_call(id, TZBSP_XPU2_OP_READ_ERROR, &a);
}

int tzbsp_hal_xpu2_clear_error(uint32_t id, uint32_t bank) {
  tzbsp_hal_args a = {};
  a.bank = bank;
  return tzbsp_xpu2_call(id, TZBSP_XPU2_OP_CLEAR_ERROR, &a);
}

int tzbsp_hal_vmidmt_error_pending(uint32_t id, uint32_t bank, bool* pending) {
  tzbsp_hal_args a = {};
  a.bank = bank;
  int rc = tzbsp_vmidmt_call(id, TZBSP_VMIDMT_OP_ERROR_PENDING, &a);
  if (pending != nullptr) *pending = rc == 0 && a.result;
  return rc;
}

int tzbsp_hal_vmidmt_read_error(uint32_t id, uint32_t bank, tzbsp_hal_error* out) {
  tzbsp_hal_args a = {};
  a.bank = bank;
  a.error = out;
  return tzbsp_vmidmt_call(id, TZBSP_VMIDMT_OP_READ_ERROR, &a);
}

int tzbsp_hal_vmidmt_clear_error(uint32_t id, uint32_t bank) {
  tzbsp_hal_args a = {};
  a.bank = bank;
  return tzbsp_vmidmt_call(id, TZBSP_VMIDMT_OP_CLEAR_ERROR, &a);
}

void tzbsp_hal_reset(void) {
  for (unit& u : g_xpu_units) u = {};
  for (unit& u : g_vmidmt_units) u = {};
  for (msa_bitmap& m : g_msa) m.unit = 0;
  g_chip_revision_read = false;
}

}  // extern "C"
