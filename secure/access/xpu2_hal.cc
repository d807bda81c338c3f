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
// The error-record offsets below count from these bases, so bank 1's status register is at 0x0c0 +
// 0x08 = 0x0c8.
constexpr uint64_t kXpuErrorBank[3] = {0x040, 0x0c0, 0x140};
// Shared by both unit kinds: a VMIDMT bank keeps its record 0x40 past its control register, so
// bank 1's status there is at 0x400 + 0x40 + 0x08 = 0x448.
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

// set_up alone does not make a unit usable: it can be true while desc.base is still 0, and call()
// then answers TZBSP_HAL_NO_BASE.
struct unit {
  tzbsp_xpu2_desc desc;  // the layer's copy; base and name resolved
  const char* name;
  bool set_up;
};

// When reached through call(), an operation can count on a set-up unit, a nonzero base, non-null
// args and the kind's lock being held. It still has to check the pointers inside the args itself.
typedef int (*op_fn)(unit* u, tzbsp_hal_args* a);

// All that call() and init_unit() need to serve both kinds with the same code. There is one lock
// per kind, not per unit.
struct kind {
  const char* device;
  uint32_t count;
  const op_fn* ops;
  uint32_t op_count;
  unit* units;
  tzbsp_spin_lock_t lock;
  bool lock_ready;
};

// A unit's position in this array matters: msa_bits derives its pool key from it and xpu_configure
// compares addresses to recognise units 3 and 4. Working on a copy of a unit would break both.
unit g_xpu_units[TZBSP_XPU2_UNITS];
unit g_vmidmt_units[TZBSP_VMIDMT_UNITS];
uint32_t g_chip_revision;
bool g_chip_revision_read;

// The register is read once and the word kept until tzbsp_hal_reset, so later callers cost no
// register access.
uint32_t chip_revision() {
  if (!g_chip_revision_read) {
    g_chip_revision = hwio_read32(kChipRevision);
    g_chip_revision_read = true;
  }
  return g_chip_revision;
}

// bits must stay below 32, since a shift by 32 is undefined. field(0x00030002, 16, 12) is 3.
uint32_t field(uint32_t v, uint32_t lo, uint32_t bits) { return (v >> lo) & ((1u << bits) - 1); }
// Moves one bit to a new position and drops the rest: bit(0x8, 3, 1) is 0x2. The option and report
// mappings below are built from it by ORing such single bits.
uint32_t bit(uint32_t v, uint32_t from, uint32_t to) { return ((v >> from) & 1u) << to; }

uint32_t rd(const unit* u, uint64_t off) { return hwio_read32(u->desc.base + off); }
void wr(const unit* u, uint64_t off, uint32_t v) { hwio_write32(u->desc.base + off, v); }

// Units whose revision major is above 2 report error flags 8 and 0x10.
bool xpu_newer(const unit* u) { return field(u->desc.revision, 16, 12) > 2; }

int xpu_bank(const tzbsp_hal_args* a) { return a->bank <= 2 ? 0 : TZBSP_HAL_BAD_ARGUMENT; }

// Refreshes the cached descriptor as well as answering the caller. xpu_newer, revision_minor,
// addr_mask and the group range checks read that cache, so this has to run before them;
// tzbsp_xpu2_init_unit sees to that.
int xpu_describe(unit* u, tzbsp_hal_args* a) {
  const uint32_t id0 = rd(u, kXpuIdent0);
  // The field holds the highest group number, so 0 means one group and 15 means sixteen.
  u->desc.groups = field(id0, 0, 10) + 1;
  u->desc.type = field(id0, 12, 2);
  // Left at 0 on register units, which makes addr_mask pass their addresses through unchanged.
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
  // The other control bits are carried over, and the whole word is compared afterwards, so a
  // change in one of them also counts as a mismatch.
  const uint32_t want = on ? rd(u, reg) | 1u : rd(u, reg) & ~1u;
  wr(u, reg, want);
  return rd(u, reg) == want ? 0 : TZBSP_HAL_XPU2_MISMATCH;
}

// Bank 0 goes on first and bank 1 only if that held; xpu_disable goes the opposite way. A failure
// on the second step leaves the first one in force. Bank 2's bit is not touched here but in
// xpu_extra_control_on.
int xpu_enable(unit* u, tzbsp_hal_args*) {
  int rc = xpu_control_bit(u, kXpuControl[0], true);
  return rc != 0 ? rc : xpu_control_bit(u, kXpuControl[1], true);
}

int xpu_disable(unit* u, tzbsp_hal_args*) {
  int rc = xpu_control_bit(u, kXpuControl[1], false);
  return rc != 0 ? rc : xpu_control_bit(u, kXpuControl[0], false);
}

// Translates a compact report value into scattered control bits. With v = 0x5, bit 2 stays at bit
// 2 and bit 0 goes to bit 4, giving 0x14. The new setting has to come after a configure, which
// writes the whole control register.
int xpu_set_error_report(unit* u, tzbsp_hal_args* a) {
  if (xpu_bank(a) != 0) return TZBSP_HAL_BAD_ARGUMENT;
  const uint32_t v = a->value;
  const bool newer = xpu_newer(u);
  // Bank 0 takes 6 value bits on older units and 8 on newer ones; the other banks take 4 or 8.
  // Value bits 4 and 5 have a register place in bank 0 only, so the next line refuses them for the
  // other banks on newer units.
  const uint32_t limit = a->bank == 0 ? (newer ? 256 : 64) : (newer ? 256 : 16);
  if (v >= limit || (a->bank != 0 && newer && (v & 0x30) != 0)) return TZBSP_HAL_BAD_ARGUMENT;
  uint32_t bits = bit(v, 2, 2) | bit(v, 3, 1) | bit(v, 1, 3) | bit(v, 0, 4);
  uint32_t mask = 0x1e;
  // The mask grows together with the bits, so that a report bit given as 0 is cleared in the
  // register and not merely left as it was.
  if (a->bank == 0) {
    bits |= bit(v, 4, 6) | bit(v, 5, 5);
    mask = 0x7e;
  }
  if (newer) {
    bits |= bit(v, 6, 10) | bit(v, 7, 9);
    mask |= 0x600;
  }
  const uint64_t reg = kXpuControl[a->bank];
  // Bits outside the mask survive, among them enable bit 0, so reporting can be changed on a
  // running unit.
  const uint32_t want = (rd(u, reg) & ~mask) | bits;
  wr(u, reg, want);
  return rd(u, reg) == want ? 0 : TZBSP_HAL_XPU2_MISMATCH;
}

// The exact inverse of the mapping in xpu_set_error_report: a register holding 0x14 reads as 0x5.
// A change to one mapping needs the same change in the other.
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
  // The caller's record is zeroed right after this check, so a unit that keeps no record answers
  // success with an all-zero one.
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
  // Register units have addr_high 0 in their descriptor, so their high word is reported as 0
  // without a read.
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
  // Status bit 31 becomes flag 4, next to flags 1 and 2 from bits 0 and 1: a status of 0x80000001
  // gives 0x5.
  e->error_flags = bit(status, 0, 0) | bit(status, 1, 1) | bit(status, 31, 2);
  if (xpu_newer(u)) e->error_flags |= bit(status, 2, 3) | bit(status, 3, 4);
  // The table is indexed by flag number and yields the source bit: syndrome 1 bit 3 is entry 2 and
  // so becomes flag value 0x4.
  for (uint32_t f = 0; f < 16; ++f) e->bus_flags |= bit(s1, kBusFlagBits[f], f);
  for (uint32_t f = 0; f < 4; ++f) e->bus_flags |= bit(s2, 3 - f, 16 + f);
  return 0;
}

// Writes 0 to clear, where the VMIDMT counterpart writes its pending mask. The status is read
// again afterwards, so an error recorded in between also shows up as a mismatch.
int xpu_clear_error(unit* u, tzbsp_hal_args* a) {
  if (xpu_bank(a) != 0) return TZBSP_HAL_BAD_ARGUMENT;
  const uint64_t b = kXpuErrorBank[a->bank];
  wr(u, b + kErrClear, 0);
  return (rd(u, b + kErrStatus) & kXpuPendingMask) != 0 ? TZBSP_HAL_XPU2_MISMATCH : 0;
}

// Passes the caller's value on as it is and does not read the status back, so 0 here only says
// that the bank number was valid.
int xpu_clear_error_bits(unit* u, tzbsp_hal_args* a) {
  if (xpu_bank(a) != 0) return TZBSP_HAL_BAD_ARGUMENT;
  wr(u, kXpuErrorBank[a->bank] + kErrClear, a->value);
  return 0;
}

// MSA group bitmaps: the layer keeps one per memory unit that uses them, in
// a small pool. Lists longer than a bitmap are refused; group numbers beyond
// it are skipped.
constexpr uint32_t kMsaPool = 16;
// unit holds the array position plus one, which frees 0 to mark an unused slot; unit 0 is stored
// as 1.
struct msa_bitmap {
  uint32_t unit;  // 0: free
  uint32_t bits[TZBSP_XPU2_MSA_GROUPS / 32];
};
msa_bitmap g_msa[kMsaPool];

// Answers a pointer into the pool, or null when the unit has no bitmap and create is false or the
// pool is full. A slot stays with its unit even after its last group is removed; only
// tzbsp_hal_reset gives it back. A seventeenth unit therefore gets none.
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

// An empty list may come with a null pointer. Register units are refused, since only memory units
// have a bitmap.
bool msa_list_ok(const unit* u, const tzbsp_hal_args* a) {
  return u->desc.type == 2 && a->count <= TZBSP_XPU2_MSA_GROUPS &&
         (a->count == 0 || a->list != nullptr);
}

int xpu_msa_change(unit* u, tzbsp_hal_args* a, bool add) {
  if (!msa_list_ok(u, a)) return TZBSP_HAL_BAD_ARGUMENT;
  uint32_t* bits = msa_bits(u, add);
  // Removing from a unit without a bitmap succeeds, because none of the groups is there. For an
  // add, null means that the pool is used up.
  if (bits == nullptr) return add ? TZBSP_HAL_BAD_ARGUMENT : 0;
  for (uint32_t i = 0; i < a->count; ++i) {
    const uint32_t g = a->list[i];
    if (g >= TZBSP_XPU2_MSA_GROUPS) continue;
    if (add) {
      // Group 37 is bit 5 of word 1.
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
  // Starts out true, so an empty list, or one with nothing but out-of-range groups, answers true.
  // A unit without a bitmap answers false as soon as one listed group is in range.
  a->result = true;
  for (uint32_t i = 0; i < a->count; ++i) {
    const uint32_t g = a->list[i];
    if (g >= TZBSP_XPU2_MSA_GROUPS) continue;
    if (bits == nullptr || (bits[g / 32] & (1u << (g % 32))) == 0) a->result = false;
  }
  return 0;
}

// Configure, VM permissions and groups.
constexpr uint64_t kXpuControl2 = 0x004;
constexpr uint64_t kXpuDefaultAccess = 0x0a0;
constexpr uint64_t kXpuSecureVms[2] = {0x0e0, 0x0e4};
constexpr uint64_t kXpuMsaVms[2] = {0x0e8, 0x0ec};
constexpr uint64_t kXpuOptions = 0x0f0;
constexpr uint64_t kXpuStaging[2] = {0x008, 0x088};  // rights; start/end at +0x08..+0x14
// Each group has its own 0x80-byte window: group 3 starts at 0x200 + 3 * 0x80 = 0x380, and its off
// switch is at 0x3d8.
constexpr uint64_t kGroups = 0x200, kGroupStride = 0x80;
constexpr uint64_t kGroupReadVms = 0x00, kGroupWriteVms = 0x20, kGroupStart = 0x40,
                   kGroupEnd = 0x48, kGroupControl = 0x50, kGroupState = 0x54, kGroupOff = 0x58,
                   kGroupCommit = 0x5c;

uint32_t revision_minor(const unit* u) { return field(u->desc.revision, 0, 12); }
// Decides how rights are encoded: when set, the group registers hold one bit per VM; when clear,
// they hold the index word built by index_rights.
bool per_vm(const unit* u) { return (rd(u, kXpuIdent0) & (1u << 10)) != 0; }
uint64_t group(uint32_t n) { return kGroups + kGroupStride * n; }

// The VMs whose 2-bit field in a permission record has all of `right`.
uint32_t vms_with(const uint32_t perm[2], uint32_t right) {
  // perm[0] carries VMs 0-15 and perm[1] VMs 16-31; in each field bit 0 is read and bit 1 is
  // write. With perm[0] = 0xd, VM 0 may read and VM 1 may do both, so right 1 gives 0x3 while
  // rights 2 and 3 give 0x2.
  uint32_t vms = 0;
  for (uint32_t vm = 0; vm < 32; ++vm) {
    if (((perm[vm / 16] >> (2 * (vm % 16))) & right) == right) vms |= 1u << vm;
  }
  return vms;
}

// The reverse of vms_with. VM 16 in both sets makes perm[1] 0x3 and leaves perm[0] at 0.
void perm_from(tzbsp_hal_perm* p, uint32_t read_vms, uint32_t write_vms) {
  p->vm_mask = 0xffffffffu;
  p->perm[0] = p->perm[1] = 0;
  for (uint32_t vm = 0; vm < 32; ++vm) {
    const uint32_t v = ((read_vms >> vm) & 1u) | (((write_vms >> vm) & 1u) << 1);
    p->perm[vm / 16] |= v << (2 * (vm % 16));
  }
}

// A register written and read back.
bool put(const unit* u, uint64_t off, uint32_t v) {
  // The comparison covers all 32 bits, so callers hand in the complete word the register should
  // then hold, including the bits they only want to preserve.
  wr(u, off, v);
  return rd(u, off) == v;
}

// The address bits a memory unit compares; register units keep 32 bits.
uint64_t addr_mask(const unit* u) {
  if (u->desc.type != 2 || u->desc.addr_high == 0) return 0xffffffffffffffffull;
  // Bit 63 gets its own branch because the general form would shift a 64-bit value by 64, which is
  // undefined.
  const uint32_t hi = u->desc.addr_high >= 63 ? 63 : u->desc.addr_high;
  const uint64_t top = hi == 63 ? ~0ull : (1ull << (hi + 1)) - 1;
  // With addr_low 12 and addr_high 35, the mask is 0xffffff000.
  return top & ~((1ull << u->desc.addr_low) - 1);
}

// Brings the unit to a known base state, one verified register after another. It stops at the
// first mismatch without undoing earlier writes, so after a failure the unit is partly configured.
int xpu_configure(unit* u, tzbsp_hal_args* a) {
  if (a->perm == nullptr) return TZBSP_HAL_BAD_ARGUMENT;
  // Describes into scratch args, so the caller's fields stay untouched while the descriptor is
  // refreshed for the revision, feature and group decisions below.
  tzbsp_hal_args d = {};
  xpu_describe(u, &d);
  const uint32_t o = a->value;
  const bool newer = xpu_newer(u);
  // Control words are built from scratch and not merged with the old ones. Bit 0 is clear in 0x106
  // and no option maps to it, so banks 0 and 1 come out disabled until xpu_enable. Error-report
  // settings and the extra control are overwritten too and have to be applied afterwards.
  uint32_t secure = 0x106 | bit(o, 0, 7);
  if (newer) secure |= bit(o, 7, 9) | bit(o, 6, 10);
  // Option bit 5 takes effect on these two units only, and there only from revision 0x50000 on.
  const bool bimc = u == &g_xpu_units[3] || u == &g_xpu_units[4];
  if (bimc && u->desc.revision >= 0x50000) secure |= bit(o, 5, 11);
  uint32_t nonsecure = 0x106 | bit(o, 1, 7) | bit(o, 6, 11);
  // This means revision major 6 or above: 0x5ffff is still excluded and 0x60000 is in.
  if (u->desc.revision > 0x5ffff) nonsecure |= bit(o, 9, 12) | bit(o, 8, 13) | bit(o, 7, 16);
  // Control 2 holds option bit 4 inverted.
  const uint32_t control2 = bit(o, 4, 0) ^ 1u;
  if (!put(u, kXpuControl[0], secure) || !put(u, kXpuControl[1], nonsecure) ||
      !put(u, kXpuControl[2], 0x106)) {
    return TZBSP_HAL_XPU2_MISMATCH;
  }
  for (uint64_t b : kXpuErrorBank) wr(u, b + kErrClear, 0);
  // The loop bound comes from the describe call at the top, so it follows the count the unit
  // itself reports.
  for (uint32_t g = 0; g < u->desc.groups; ++g) wr(u, group(g) + kGroupState, 0);
  if (!put(u, kXpuControl2, control2) || !put(u, kXpuOptions, bit(o, 11, 0) | bit(o, 10, 1))) {
    return TZBSP_HAL_XPU2_MISMATCH;
  }
  // The permission record is split into a read set and a write set. A VM with both rights appears
  // in both registers.
  if (!put(u, kXpuSecureVms[0], vms_with(a->perm->perm, 1)) ||
      !put(u, kXpuSecureVms[1], vms_with(a->perm->perm, 2))) {
    return TZBSP_HAL_XPU2_MISMATCH;
  }
  // Units with feature bit 30 start with the same sets in their MSA pair; xpu_set_msa_vms can
  // change that pair on its own later.
  if ((u->desc.features & (1u << 30)) != 0 &&
      (!put(u, kXpuMsaVms[0], vms_with(a->perm->perm, 1)) ||
       !put(u, kXpuMsaVms[1], vms_with(a->perm->perm, 2)))) {
    return TZBSP_HAL_XPU2_MISMATCH;
  }
  return 0;
}

int xpu_set_default_access(unit* u, tzbsp_hal_args* a) {
  if (a->perm == nullptr) return TZBSP_HAL_BAD_ARGUMENT;
  // This register has one bit per VM for both rights together, so only VMs with read and write are
  // entered. A VM with read alone gets no default access.
  return put(u, kXpuDefaultAccess, vms_with(a->perm->perm, 3)) ? 0 : TZBSP_HAL_XPU2_MISMATCH;
}

// The write set goes out only once the read set has read back correctly; if the second register
// fails, the first keeps its new value.
int set_vm_pair(unit* u, const uint64_t regs[2], const tzbsp_hal_args* a) {
  if (a->perm == nullptr) return TZBSP_HAL_BAD_ARGUMENT;
  const bool ok =
      put(u, regs[0], vms_with(a->perm->perm, 1)) && put(u, regs[1], vms_with(a->perm->perm, 2));
  return ok ? 0 : TZBSP_HAL_XPU2_MISMATCH;
}

int xpu_set_msa_vms(unit* u, tzbsp_hal_args* a) {
  if (u->desc.type != 2 || (u->desc.features & (1u << 30)) == 0) return TZBSP_HAL_BAD_ARGUMENT;
  return set_vm_pair(u, kXpuMsaVms, a);
}
int xpu_set_secure_vms(unit* u, tzbsp_hal_args* a) { return set_vm_pair(u, kXpuSecureVms, a); }

int xpu_extra_control_on(unit* u, tzbsp_hal_args*) {
  if ((u->desc.features & (1u << 11)) == 0) return TZBSP_HAL_BAD_ARGUMENT;
  // Keeps bits 1-4 and 8-10, drops the others and sets bit 0: the 0x106 left by xpu_configure
  // becomes 0x107.
  const uint32_t want = (rd(u, kXpuControl[2]) & (0x1eu | 0x700u)) | 1u;
  return put(u, kXpuControl[2], want) ? 0 : TZBSP_HAL_XPU2_MISMATCH;
}

// Bit 31 means off, so switching a group on clears it. Any unit can switch a group off, but on is
// accepted only for memory units with a nonzero revision minor. xpu_write_partition sets the same
// bit without that restriction.
int xpu_group_switch(unit* u, tzbsp_hal_args* a, bool on) {
  if (a->index >= u->desc.groups) return TZBSP_HAL_BAD_ARGUMENT;
  if (on && (u->desc.type != 2 || revision_minor(u) == 0)) return TZBSP_HAL_BAD_ARGUMENT;
  const uint64_t reg = group(a->index) + kGroupOff;
  const uint32_t v = rd(u, reg);
  return put(u, reg, on ? v & ~0x80000000u : v | 0x80000000u) ? 0 : TZBSP_HAL_XPU2_MISMATCH;
}
int xpu_group_on(unit* u, tzbsp_hal_args* a) { return xpu_group_switch(u, a, true); }
int xpu_group_off(unit* u, tzbsp_hal_args* a) { return xpu_group_switch(u, a, false); }

// Below revision minor 2 the control word is just the mode and the options are dropped. From minor
// 2 on, mode 1 with options 0x6 gives 0x1 | 0x8 | 0x10 = 0x19.
uint32_t group_control(const unit* u, const tzbsp_hal_partition& p) {
  uint32_t c = p.mode;
  if (revision_minor(u) >= 2) {
    const uint32_t o = p.options;
    c |= bit(o, 2, 3) | bit(o, 1, 4) | bit(o, 3, 2) | bit(o, 4, 1);
    // Option bit 0 reaches the unit only in mode 0; in the other modes it is dropped, and
    // xpu_read_partition makes the same distinction.
    if (revision_minor(u) >= 4 && p.mode == 0) c |= bit(o, 0, 5);
  }
  return c;
}

// The rights word of an index-based unit.
uint32_t index_rights(const tzbsp_hal_partition& p) {
  // The read half sits in the low 16 bits and the write half above it, with the secure mark in
  // both. Read index 3 and write index 5, both valid and secure, give 0x03050303. Indexes are cut
  // to 5 bits, so 32 would become 0.
  return (p.read_index & 0x1f) | (p.read_valid ? 1u << 8 : 0) | (p.secure ? 1u << 9 : 0) |
         ((p.write_index & 0x1f) << 16) | (p.write_valid ? 1u << 24 : 0) |
         (p.secure ? 1u << 25 : 0);
}

// Takes the secure mark from the read half alone, as index_rights puts the same mark in both
// halves.
void index_from(tzbsp_hal_partition* p, uint32_t r) {
  p->read_index = field(r, 0, 5);
  p->read_valid = (r & (1u << 8)) != 0;
  p->secure = (r & (1u << 9)) != 0;
  p->write_index = field(r, 16, 5);
  p->write_valid = (r & (1u << 24)) != 0;
}

int xpu_read_partition(unit* u, tzbsp_hal_args* a) {
  if (a->part == nullptr || a->index >= u->desc.groups) return TZBSP_HAL_BAD_ARGUMENT;
  const uint64_t g = group(a->index);
  tzbsp_hal_partition* p = a->part;
  *p = {};
  p->start = rd(u, g + kGroupStart) | (uint64_t{rd(u, g + kGroupStart + 4)} << 32);
  p->end = rd(u, g + kGroupEnd) | (uint64_t{rd(u, g + kGroupEnd + 4)} << 32);
  const uint32_t c = rd(u, g + kGroupControl);
  p->mode = c & 0x3;
  if (revision_minor(u) >= 2) {
    p->options = bit(c, 3, 2) | bit(c, 4, 1) | bit(c, 2, 3);
    // Control bit 1 is also the upper mode bit. In mode 2 it belongs to the mode and is not
    // reported as option bit 4.
    if (p->mode != 2) p->options |= bit(c, 1, 4);
    if (revision_minor(u) >= 4 && p->mode == 0) p->options |= bit(c, 5, 0);
  }
  if (per_vm(u)) {
    p->read_vms = rd(u, g + kGroupReadVms);
    p->write_vms = rd(u, g + kGroupWriteVms);
  } else {
    // An index-based group has both halves in one word, so the write register is not needed.
    index_from(p, rd(u, g + kGroupReadVms));
  }
  p->enabled = (rd(u, g + kGroupOff) & 0x80000000u) == 0;
  return 0;
}

// Programs one group and then reads it back. A mismatch found at the end does not restore the
// previous contents, so after such a failure the group has to be taken as changed.
int xpu_write_partition(unit* u, tzbsp_hal_args* a) {
  if (a->part == nullptr || a->index >= u->desc.groups || a->part->mode > 2) {
    return TZBSP_HAL_BAD_ARGUMENT;
  }
  const tzbsp_hal_partition& p = *a->part;
  const uint64_t g = group(a->index);
  const uint32_t control = group_control(u, p);
  // Checked before rights and range are touched: if the unit refuses the mode or options, the rest
  // of the group stays as it was.
  if (!put(u, g + kGroupControl, control)) return TZBSP_HAL_XPU2_MISMATCH;
  const bool vm = per_vm(u);
  const uint32_t read_word = vm ? p.read_vms : index_rights(p);
  const uint32_t write_word = vm ? p.write_vms : index_rights(p);
  const uint64_t mask = addr_mask(u);
  // Bits the unit does not compare are cut from both bounds before writing, and the read-back
  // compares the cut values. With addr_low 12, a bound of 0x80001800 becomes 0x80001000, so an
  // exact range needs aligned bounds.
  const uint64_t start = p.start & mask, end = p.end & mask;
  uint32_t want_read = read_word, want_write = write_word;
  if (u->desc.type == 2) {
    if (revision_minor(u) != 0) wr(u, g + kGroupCommit, rd(u, g + kGroupCommit) | 2u);
    // Only revision minor 0 uses the second staging set, and only for modes other than 0; later
    // revisions use the first set for every mode.
    const uint64_t s = kXpuStaging[revision_minor(u) == 0 && p.mode != 0 ? 1 : 0];
    // A memory unit takes a single rights word, so per-VM rights shrink to the VMs that have both:
    // read 0x7 with write 0x3 is programmed as 0x3.
    const uint32_t rights = vm ? (p.read_vms & p.write_vms) : index_rights(p);
    wr(u, s, rights);
    wr(u, s + 0x08, static_cast<uint32_t>(start));
    wr(u, s + 0x0c, static_cast<uint32_t>(start >> 32));
    wr(u, s + 0x10, static_cast<uint32_t>(end));
    wr(u, s + 0x14, static_cast<uint32_t>(end >> 32));
    // Comes after all staging writes, since it hands the staged rights and range to this group.
    // Any staging word written later would miss it.
    wr(u, g + kGroupCommit, 1);
    // After the commit, both of the group's VM registers are expected to show that one combined
    // word.
    want_read = want_write = rights;
  } else {
    // Register units have no staging step; their group registers are written directly.
    wr(u, g + kGroupReadVms, read_word);
    wr(u, g + kGroupWriteVms, write_word);
    wr(u, g + kGroupStart, static_cast<uint32_t>(start));
    wr(u, g + kGroupStart + 4, static_cast<uint32_t>(start >> 32));
    wr(u, g + kGroupEnd, static_cast<uint32_t>(end));
    wr(u, g + kGroupEnd + 4, static_cast<uint32_t>(end >> 32));
  }
  // Written after rights and range, so a group that was off already holds its new contents when it
  // is switched on.
  const uint32_t off = rd(u, g + kGroupOff);
  wr(u, g + kGroupOff, p.enabled ? off & ~0x80000000u : off | 0x80000000u);
  // The group as the unit now holds it, register by register.
  const bool same = rd(u, g + kGroupControl) == control && rd(u, g + kGroupReadVms) == want_read &&
                    (!vm || rd(u, g + kGroupWriteVms) == want_write) &&
                    rd(u, g + kGroupStart) == static_cast<uint32_t>(start) &&
                    rd(u, g + kGroupStart + 4) == static_cast<uint32_t>(start >> 32) &&
                    rd(u, g + kGroupEnd) == static_cast<uint32_t>(end) &&
                    rd(u, g + kGroupEnd + 4) == static_cast<uint32_t>(end >> 32) &&
                    ((rd(u, g + kGroupOff) & 0x80000000u) == 0) == p.enabled;
  return same ? 0 : TZBSP_HAL_XPU2_MISMATCH;
}

int read_vm_pair(unit* u, const uint64_t regs[2], tzbsp_hal_args* a) {
  if (a->perm == nullptr) return TZBSP_HAL_BAD_ARGUMENT;
  // Replaces the whole record including its VM mask; whatever the caller had in it does not
  // matter.
  perm_from(a->perm, rd(u, regs[0]), rd(u, regs[1]));
  return 0;
}
int xpu_read_default_access(unit* u, tzbsp_hal_args* a) {
  if (a->perm == nullptr) return TZBSP_HAL_BAD_ARGUMENT;
  // A single bitmap stands for both rights here, so each VM comes back with read and write or with
  // neither.
  const uint32_t vms = rd(u, kXpuDefaultAccess);
  perm_from(a->perm, vms, vms);
  return 0;
}
int xpu_read_msa_vms(unit* u, tzbsp_hal_args* a) { return read_vm_pair(u, kXpuMsaVms, a); }
int xpu_read_secure_vms(unit* u, tzbsp_hal_args* a) { return read_vm_pair(u, kXpuSecureVms, a); }

// The groups in the bitmap: their count, and with out_list up to `count` of
// them in ascending order.
int xpu_msa_list(unit* u, tzbsp_hal_args* a) {
  if (u->desc.type != 2) return TZBSP_HAL_BAD_ARGUMENT;
  const uint32_t* bits = msa_bits(u, false);
  uint32_t n = 0;
  for (uint32_t g = 0; bits != nullptr && g < TZBSP_XPU2_MSA_GROUPS; ++g) {
    if ((bits[g / 32] & (1u << (g % 32))) == 0) continue;
    // n keeps counting when the list is full, so value can exceed count. A caller can pass a null
    // out_list to learn the size first, then ask again with a large enough list.
    if (a->out_list != nullptr && n < a->count) a->out_list[n] = g;
    ++n;
  }
  a->value = n;
  return 0;
}

// Whether one group (a->index) is in the bitmap.
int xpu_msa_member(unit* u, tzbsp_hal_args* a) {
  if (u->desc.type != 2) return TZBSP_HAL_BAD_ARGUMENT;
  const uint32_t* bits = msa_bits(u, false);
  const uint32_t g = a->index;
  // An out-of-range group answers false here, whereas xpu_msa_query skips it. A unit without a
  // bitmap has no members, and that is not an error.
  a->result =
      bits != nullptr && g < TZBSP_XPU2_MSA_GROUPS && (bits[g / 32] & (1u << (g % 32))) != 0;
  return 0;
}
// Slots 3 and 4 are empty for every unit.
constexpr op_fn kXpuOps[TZBSP_XPU2_OP_SLOTS] = {
    xpu_configure,
    xpu_enable,
    xpu_disable,
    nullptr,
    nullptr,
    xpu_set_default_access,
    xpu_set_msa_vms,
    xpu_set_secure_vms,
    xpu_extra_control_on,
    xpu_group_on,
    xpu_group_off,
    xpu_write_partition,
    xpu_msa_add,
    xpu_msa_remove,
    xpu_msa_query,
    xpu_set_error_report,
    xpu_describe,
    xpu_read_default_access,
    xpu_read_msa_vms,
    xpu_read_secure_vms,
    xpu_read_partition,
    xpu_msa_list,
    xpu_msa_member,
    xpu_read_error_report,
    xpu_error_pending,
    xpu_read_error,
    xpu_clear_error,
    xpu_clear_error_bits,
};

// VMIDMT instances have two banks, not the three of an XPU2 unit.
int vm_bank(const tzbsp_hal_args* a) { return a->bank <= 1 ? 0 : TZBSP_HAL_BAD_ARGUMENT; }

int vm_describe(unit* u, tzbsp_hal_args* a) {
  const uint32_t id0 = rd(u, kVmidmtIdent0);
  // Taken as it stands, without the added one of the XPU2 count and without the cap that
  // vm_entries applies.
  u->desc.groups = field(id0, 0, 8);
  a->groups = u->desc.groups;
  a->type = field(id0, 27, 1);
  a->name = u->name;
  return 0;
}

int vm_set_error_report(unit* u, tzbsp_hal_args* a) {
  if (vm_bank(a) != 0 || a->value >= 32) return TZBSP_HAL_BAD_ARGUMENT;
  const uint32_t v = a->value;
  // Value 0x12 has bits 1 and 4 set, which go to register bits 4 and 21: 0x200010.
  // vm_read_error_report maps them back.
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
  // Raw status bits, not the compact flags that xpu_read_error builds; the bus flags are likewise
  // the unchanged syndrome word. Callers have to interpret the two kinds differently.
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
  // Bits outside the pending mask are dropped, so the caller can clear only the conditions that
  // vm_error_pending looks at.
  wr(u, kVmidmtBank[a->bank] + 0x40 + kErrClear, a->value & kVmidmtPendingMask);
  return 0;
}

// VMIDMT configuration and stream entries.
constexpr uint64_t kVmidmtControl2 = 0x004;
constexpr uint64_t kVmidmtStreamEnable = 0x080;
constexpr uint64_t kVmidmtBankOn = 0x090;
constexpr uint64_t kVmidmtVmidEnable = 0x09c;
constexpr uint64_t kVmidmtMatch = 0x800, kVmidmtConfig = 0xc00, kVmidmtAttr = 0xe00;

bool vm_put(const unit* u, uint64_t off, uint32_t v) {
  wr(u, off, v);
  return rd(u, off) == v;
}

uint32_t vm_entries(const unit* u) {
  const uint32_t n = field(rd(u, kVmidmtIdent0), 0, 8);
  // The cap keeps the tables apart: configuration entry 128 would be at 0xc00 + 0x200 = 0xe00,
  // which is already attribute entry 0.
  return n > 128 ? 128 : n;
}

// A blank configuration (a->value 0): both banks on with every stream-match
// entry the secure bank's, every VMID enabled, stream entries reset. A given
// configuration writes a->value to both bank controls instead of 0x111.
int vm_configure(unit* u, tzbsp_hal_args* a) {
  // Both bank controls are written whole, so earlier error-report settings are lost and have to be
  // set again afterwards. The default 0x111 includes register bit 4, which vm_read_error_report
  // shows as value 0x2.
  const uint32_t control = a->value != 0 ? a->value : 0x111;
  const uint32_t n = vm_entries(u);
  for (uint64_t b : kVmidmtBank) {
    if (!vm_put(u, b, control) || !vm_put(u, b + kVmidmtBankOn, 1)) {
      return TZBSP_HAL_VMIDMT_MISMATCH;
    }
  }
  // Bits 8-15 hold the secure entry count that vm_stream_entry and vm_make_secure work from. With
  // 128 entries the word is 0x8000.
  if (!vm_put(u, kVmidmtControl2, (n & 0xff) << 8) || !vm_put(u, kVmidmtVmidEnable, 0xffffffffu)) {
    return TZBSP_HAL_VMIDMT_MISMATCH;
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (!vm_put(u, kVmidmtConfig + 4 * i, 0x10000) || !vm_put(u, kVmidmtAttr + 4 * i, 0)) {
      return TZBSP_HAL_VMIDMT_MISMATCH;
    }
  }
  return 0;
}

int vm_bank_switch(unit* u, tzbsp_hal_args* a, bool on) {
  if (vm_bank(a) != 0) return TZBSP_HAL_BAD_ARGUMENT;
  const uint64_t reg = kVmidmtBank[a->bank];
  const uint32_t v = rd(u, reg);
  return vm_put(u, reg, on ? v | 1u : v & ~1u) ? 0 : TZBSP_HAL_VMIDMT_MISMATCH;
}
int vm_bank_off(unit* u, tzbsp_hal_args* a) { return vm_bank_switch(u, a, false); }
int vm_bank_on(unit* u, tzbsp_hal_args* a) { return vm_bank_switch(u, a, true); }

// Up to four words ANDed into the stream enable bitmap.
int vm_load_sids(unit* u, tzbsp_hal_args* a) {
  if (a->count > 4 || (a->count != 0 && a->list == nullptr)) return TZBSP_HAL_BAD_ARGUMENT;
  for (uint32_t w = 0; w < a->count; ++w) {
    const uint64_t reg = kVmidmtStreamEnable + 4 * w;
    // ANDing can only switch streams off: an enable word of 0xff combined with 0x0f leaves 0x0f.
    // Word w covers streams 32w to 32w + 31, and words beyond count stay as they are.
    if (!vm_put(u, reg, rd(u, reg) & a->list[w])) return TZBSP_HAL_VMIDMT_MISMATCH;
  }
  return 0;
}

// Instances with stream matching (identification 0 bit 27) keep a stream's
// configuration in the match entry that names it; the others in the entry
// of the stream's own number.
bool vm_matching(const unit* u) { return (rd(u, kVmidmtIdent0) & (1u << 27)) != 0; }
constexpr uint32_t kVmidmtMatchValid = 0x80000000u;
constexpr uint32_t kVmidmtBitmapStreams = 128;  // four enable words

// The entry of stream s: on matching instances the valid entry whose
// identifier is s (mask 0), else the first free one, first among the secure
// entries (below control 2 bits 8-15), then above them; *found says which.
// False when the stream has no entry and none is free.
bool vm_stream_entry(const unit* u, uint32_t s, uint32_t* index, bool* found) {
  const uint32_t n = vm_entries(u);
  if (!vm_matching(u)) {
    *index = s;
    *found = true;
    return s < n;
  }
  // The enable bitmap ends at 128 streams, so a larger number has no enable bit even where a match
  // entry could hold it.
  if (s >= kVmidmtBitmapStreams) return false;
  uint32_t secure = field(rd(u, kVmidmtControl2), 8, 8);
  if (secure > n) secure = n;
  // n is no valid index and serves as the mark for nothing found yet.
  uint32_t free_below = n, free_above = n;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t m = rd(u, kVmidmtMatch + 4 * i);
    // The comparison includes the mask bits 16-30, so an entry that vm_program_match built for
    // several ids is not taken for the entry of a single stream.
    if ((m & kVmidmtMatchValid) != 0 && (m & 0x7fff7fffu) == s) {
      *index = i;
      *found = true;
      return true;
    }
    // A free entry is only remembered and the search goes on, because the stream's own entry may
    // come later and must win over a free one.
    if ((m & kVmidmtMatchValid) == 0) {
      if (i < secure && free_below == n) free_below = i;
      if (i >= secure && free_above == n) free_above = i;
    }
  }
  *index = free_below != n ? free_below : free_above;
  *found = false;
  return *index != n;
}

// Entry i (at or above the secure count) becomes a secure one: it trades its
// three words with the first entry above the secure ones, and the secure
// count in control 2 grows by one. Answers the entry's new index.
bool vm_make_secure(const unit* u, uint32_t* i) {
  const uint32_t c2 = rd(u, kVmidmtControl2);
  const uint32_t secure = field(c2, 8, 8);
  if (*i < secure) return true;
  if (*i != secure) {
    // All three words move together, so the displaced entry keeps its match, configuration and
    // attribute under its new index. With a secure count of 4 and entry 9, entries 4 and 9 trade
    // places and the caller's index becomes 4.
    const uint64_t regs[] = {kVmidmtMatch, kVmidmtConfig, kVmidmtAttr};
    for (uint64_t reg : regs) {
      const uint32_t mine = rd(u, reg + 4 * *i), theirs = rd(u, reg + 4 * secure);
      if (!vm_put(u, reg + 4 * *i, theirs) || !vm_put(u, reg + 4 * secure, mine)) return false;
    }
    *i = secure;
  }
  // The count grows only after the entry is in place, so the boundary never takes in the entry
  // that was there before.
  return vm_put(u, kVmidmtControl2, (c2 & ~0xff00u) | ((secure + 1) & 0xffu) << 8);
}

int vm_program_stream(unit* u, tzbsp_hal_args* a) {
  const tzbsp_hal_stream* st = a->stream;
  uint32_t i = 0;
  bool found = false;
  // Covers a null stream, a number out of range and, on matching instances, the case where neither
  // an own nor a free entry exists.
  if (st == nullptr || !vm_stream_entry(u, st->stream, &i, &found)) {
    return TZBSP_HAL_BAD_ARGUMENT;
  }
  const uint32_t s = st->stream;
  // Stream 70 is bit 6 of the word at 0x088.
  const uint64_t enable = kVmidmtStreamEnable + 4 * (s / 32);
  const uint32_t bits = rd(u, enable);
  const uint32_t want = st->enabled ? bits | (1u << (s % 32)) : bits & ~(1u << (s % 32));
  if (!vm_put(u, enable, want)) return TZBSP_HAL_VMIDMT_MISMATCH;
  if (vm_matching(u)) {
    // Has to come before the writes below, as it may move the entry and change i.
    if (!vm_make_secure(u, &i)) return TZBSP_HAL_VMIDMT_MISMATCH;
    // An entry that was found already names the stream; only a newly claimed one needs its match
    // word.
    if (!found && !vm_put(u, kVmidmtMatch + 4 * i, kVmidmtMatchValid | s)) {
      return TZBSP_HAL_VMIDMT_MISMATCH;
    }
  }
  if (!vm_put(u, kVmidmtConfig + 4 * i, st->config) || !vm_put(u, kVmidmtAttr + 4 * i, st->attr)) {
    return TZBSP_HAL_VMIDMT_MISMATCH;
  }
  return 0;
}

// One stream-match entry (a->index) from a list of stream ids: value the OR
// of the ids (bits 0-14), mask the bits in which they differ (bits 16-30),
// bit 31 valid; its configuration from a->stream.
int vm_program_match(unit* u, tzbsp_hal_args* a) {
  // The caller chooses the entry. Unlike vm_program_stream, this changes neither the stream enable
  // bits nor the secure count.
  if (a->stream == nullptr || a->list == nullptr || a->count == 0 || a->index >= vm_entries(u)) {
    return TZBSP_HAL_BAD_ARGUMENT;
  }
  // value collects the OR and all the AND of the ids; the bits set in value but not in all are
  // those that differ. Ids 0x10, 0x11 and 0x13 give value 0x13, all 0x10, mask 0x3 and match
  // 0x80030013, which 0x12 fits as well. A single id gives mask 0.
  uint32_t value = 0, all = 0x7fff;
  for (uint32_t k = 0; k < a->count; ++k) {
    value |= a->list[k] & 0x7fff;
    all &= a->list[k];
  }
  const uint32_t mask = value & ~all;
  const uint32_t match = 0x80000000u | (mask << 16) | value;
  const uint32_t i = a->index;
  if (!vm_put(u, kVmidmtMatch + 4 * i, match) ||
      !vm_put(u, kVmidmtConfig + 4 * i, a->stream->config) ||
      !vm_put(u, kVmidmtAttr + 4 * i, a->stream->attr)) {
    return TZBSP_HAL_VMIDMT_MISMATCH;
  }
  return 0;
}

// A stream without a match entry yet reads as the free entry it would get.
int vm_read_stream(unit* u, tzbsp_hal_args* a) {
  tzbsp_hal_stream* st = a->stream;
  uint32_t i = 0;
  bool found = false;
  if (st == nullptr || !vm_stream_entry(u, st->stream, &i, &found)) {
    return TZBSP_HAL_BAD_ARGUMENT;
  }
  const uint32_t s = st->stream;
  st->config = rd(u, kVmidmtConfig + 4 * i);
  st->attr = rd(u, kVmidmtAttr + 4 * i);
  // Comes from the enable bitmap, so it is the stream's real state even when the other two words
  // are those of a free entry.
  st->enabled = (rd(u, kVmidmtStreamEnable + 4 * (s / 32)) & (1u << (s % 32))) != 0;
  return 0;
}

// The position in the table is the slot number callers pass, so entries must not be moved. The
// empty slots make call() answer TZBSP_HAL_NO_OPERATION.
constexpr op_fn kVmidmtOps[TZBSP_VMIDMT_OP_SLOTS] = {
    vm_configure,
    nullptr,
    nullptr,
    nullptr,
    vm_bank_off,
    vm_bank_on,
    vm_load_sids,
    vm_program_stream,
    vm_program_match,
    vm_set_error_report,
    vm_describe,
    vm_read_stream,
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

// Answers null when the device or its property cannot be found, when the property has another
// type, or when it is shorter than 16 bytes. The pointer leads to the configuration data itself;
// init_unit takes over only what it needs.
const tzbsp_xpu2_desc* config_record(const char* device, uint32_t id) {
  tzbsp_devcfg_handle h;
  tzbsp_devcfg_prop p;
  if (tzbsp_devcfg_get_handle(device, &h) != 0) return nullptr;
  if (tzbsp_devcfg_get_prop(&h, nullptr, id, &p) != 0) return nullptr;
  if (p.type != TZBSP_DEVCFG_REPORT_ARRAY || p.length < 16) return nullptr;
  return static_cast<const tzbsp_xpu2_desc*>(phys_ptr(p.value, p.length));
}

bool device_present(const char* device) {
  tzbsp_devcfg_handle h;
  return tzbsp_devcfg_get_handle(device, &h) == 0;
}

// Answers 1, which is not one of the HAL error codes, when the configuration has no such device at
// all; a device without a record for this id gives TZBSP_HAL_NOT_SET_UP. In both cases the unit
// keeps its former state.
int init_unit(kind* k, uint32_t id, uint64_t fallback_base) {
  if (id >= k->count) return TZBSP_HAL_BAD_ID;
  if (!device_present(k->device)) return 1;
  const tzbsp_xpu2_desc* rec = config_record(k->device, id);
  if (rec == nullptr) return TZBSP_HAL_NOT_SET_UP;
  unit* u = &k->units[id];
  *u = {};
  // XPU2 units pass a fallback of 0, so a record without a base leaves the unit set up but without
  // registers to reach.
  u->desc.base = rec->base != 0 ? rec->base : fallback_base;
  u->name = rec->name != 0 ? static_cast<const char*>(phys_ptr(rec->name, 1)) : "";
  u->set_up = true;
  return 0;
}

// The checks run from the id to the unit, the slot, the base and the args, so the first failing
// one decides the code: an unknown slot on a unit that is not set up answers TZBSP_HAL_NOT_SET_UP.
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
  // Held for the whole operation, so read-modify-write steps, staged partition writes and changes
  // to the bitmap pool do not mix with another call for the same kind. None of the operations
  // calls back into this function.
  tzbsp_spin_lock(&k->lock);
  int rc = k->ops[slot](u, a);
  tzbsp_spin_unlock(&k->lock);
  return rc;
}

}  // namespace

extern "C" {

// Reads the configuration directly, so it works before the unit is set up; an unknown id or a
// missing name gives an empty string.
const char* tzbsp_xpu2_unit_name(uint32_t id) {
  const tzbsp_xpu2_desc* rec = config_record(g_xpu.device, id);
  return rec != nullptr && rec->name != 0 ? static_cast<const char*>(phys_ptr(rec->name, 1)) : "";
}

int tzbsp_xpu2_init_unit(uint32_t id) {
  if (id >= TZBSP_XPU2_UNITS) return TZBSP_HAL_BAD_ID;
  int rc = init_unit(&g_xpu, id, 0);
  if (rc != 0) return rc;
  unit* u = &g_xpu_units[id];
  // With the upper half of the chip revision 0, these two bases replace whatever the configuration
  // gave.
  if (field(chip_revision(), 16, 16) == 0) {
    if (id == 18) u->desc.base = 0x9040000;
    if (id == 12) u->desc.base = 0x903e000;
  }
  // Called directly, not through the dispatcher, to fill the descriptor that other operations rely
  // on. Without a base there are no registers to read.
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
    // Looks at revision bits 9-15. A low half of 0x0100 leaves them clear and refuses instance 47;
    // 0x0200 sets one and refuses 13 and 14 instead.
    const bool low_bits_clear = field(rev, 9, 7) == 0;
    if ((id == 47 && low_bits_clear) || ((id == 13 || id == 14) && !low_bits_clear)) {
      return TZBSP_HAL_NOT_SET_UP;
    }
  }
  // An instance without a configured base gets one by its number: instance 3 falls back to
  // 0x0c803000.
  int rc = init_unit(&g_vmidmt, id, kVmidmtWindow + kVmidmtStride * id);
  if (rc == 0) g_vmidmt_units[id].name = "";
  return rc;
}

int tzbsp_xpu2_call(uint32_t id, uint32_t slot, tzbsp_hal_args* args) {
  // The unit is set up afresh before every configure.
  if (slot == TZBSP_XPU2_OP_CONFIGURE && id < TZBSP_XPU2_UNITS) {
    // This makes configure usable without an earlier set-up call. The cached descriptor is
    // rebuilt, but the unit's MSA bitmap is kept outside it and survives.
    const int rc = tzbsp_xpu2_init_unit(id);
    if (rc != 0) return rc == 1 ? TZBSP_HAL_NOT_SET_UP : rc;
  }
  return call(&g_xpu, id, slot, args);
}

int tzbsp_vmidmt_call(uint32_t id, uint32_t slot, tzbsp_hal_args* args) {
  // There is no set-up on configure here: tzbsp_vmidmt_init_unit must have succeeded for the
  // instance before any slot works.
  return call(&g_vmidmt, id, slot, args);
}

int tzbsp_hal_xpu2_describe(uint32_t id, tzbsp_hal_args* out) {
  return tzbsp_xpu2_call(id, TZBSP_XPU2_OP_DESCRIBE, out);
}

int tzbsp_hal_xpu2_error_pending(uint32_t id, uint32_t bank, bool* pending) {
  tzbsp_hal_args a = {};
  a.bank = bank;
  int rc = tzbsp_xpu2_call(id, TZBSP_XPU2_OP_ERROR_PENDING, &a);
  // A failed call reports false as well, so only the return code tells no error pending from could
  // not ask.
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

// Clears software state only and writes no register. Each unit has to be set up again before use.
void tzbsp_hal_reset(void) {
  for (unit& u : g_xpu_units) u = {};
  for (unit& u : g_vmidmt_units) u = {};
  // Marking the slot free is enough, because msa_bits zeroes a slot when it hands it out.
  for (msa_bitmap& m : g_msa) m.unit = 0;
  g_chip_revision_read = false;
}

}  // extern "C"
