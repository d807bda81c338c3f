// The kernel's calls on the protection units (XPU2) and the VMIDMT units,
// over the register layer (xpu2_hal.h): unit configuration and VM
// permissions, partitions and resource groups, VMIDMT instances and streams.
//
// Partitions and groups: the kernel's settings record is translated into the
// layer's partition settings on the way in (slot 11) and back on the way out
// (slot 20). Some of what the kernel asks for has no register to live in: a
// memory unit keeps one rights word (the VMs that may both read and write),
// the access mode and option 0x10 share a bit of the group control word,
// ranges are cut to the unit's address bits, and the non-secure mark and the
// VM mask of a record are the kernel's own. For such groups the record as
// written is kept beside what the unit held right after the write; a
// read-back answers the record as written for as long as the unit still
// holds exactly that, and the registers' own view once anything changed
// them.
#include <string.h>

#include "secure/access/xpu.h"
#include "secure/access/xpu2_hal.h"
#include "secure/monitor/mon_lib.h"

namespace {

constexpr uint32_t kRead = 1, kWrite = 2;

// The VMs whose 2-bit field in a pair of permission words has `right`.
uint32_t vms_with(const uint32_t perm[2], uint32_t right) {
  uint32_t vms = 0;
  for (uint32_t vm = 0; vm < 32; ++vm) {
    if ((perm[vm / 16] >> (2 * (vm % 16))) & right) vms |= 1u << vm;
  }
  return vms;
}

uint32_t lowest(uint32_t vms) {
  for (uint32_t vm = 0; vm < 32; ++vm) {
    if (vms & (1u << vm)) return vm;
  }
  return 0;
}

void to_layer(const tzbsp_xpu_partition& p, tzbsp_hal_partition* h) {
  *h = {};
  h->start = p.start;
  h->end = p.end;
  h->mode = (p.options & TZBSP_XPU_PART_MODE_MASK) >> TZBSP_XPU_PART_MODE_SHIFT;
  h->read_vms = vms_with(p.perm, kRead);
  h->write_vms = vms_with(p.perm, kWrite);
  // Units with index-based rights name one VM per direction.
  h->read_valid = h->read_vms != 0;
  h->write_valid = h->write_vms != 0;
  h->read_index = lowest(h->read_vms);
  h->write_index = lowest(h->write_vms);
  h->secure = (p.options & TZBSP_XPU_PART_NONSECURE) == 0;
  h->options = p.options & 0x1eu;
  h->enabled = (p.options & TZBSP_XPU_PART_ENABLED) != 0;
}

void from_layer(const tzbsp_hal_partition& h, tzbsp_xpu_partition* p) {
  *p = {};
  p->start = h.start;
  p->end = h.end;
  uint32_t read_vms = h.read_vms, write_vms = h.write_vms;
  const bool by_index = read_vms == 0 && write_vms == 0 && (h.read_valid || h.write_valid);
  if (by_index) {
    read_vms = h.read_valid ? 1u << h.read_index : 0;
    write_vms = h.write_valid ? 1u << h.write_index : 0;
  }
  for (uint32_t vm = 0; vm < 32; ++vm) {
    const uint32_t v = ((read_vms >> vm) & 1u) | (((write_vms >> vm) & 1u) << 1);
    p->perm[vm / 16] |= v << (2 * (vm % 16));
  }
  p->options = (h.mode << TZBSP_XPU_PART_MODE_SHIFT) | (h.options & 0x1eu) |
               (h.enabled ? TZBSP_XPU_PART_ENABLED : 0) |
               (by_index && !h.secure ? TZBSP_XPU_PART_NONSECURE : 0);
}

bool same(const tzbsp_xpu_partition& a, const tzbsp_xpu_partition& b) {
  return a.start == b.start && a.end == b.end && a.perm[0] == b.perm[0] && a.perm[1] == b.perm[1] &&
         a.vm_mask == b.vm_mask && a.options == b.options;
}

// A layer call; a unit not set up yet is set up first.
int layer(uint32_t id, uint32_t slot, tzbsp_hal_args* a) {
  int rc = tzbsp_xpu2_call(id, slot, a);
  if (rc == TZBSP_HAL_NOT_SET_UP && tzbsp_xpu2_init_unit(id) == 0) {
    rc = tzbsp_xpu2_call(id, slot, a);
  }
  return rc;
}

int vmidmt_layer(uint32_t id, uint32_t slot, tzbsp_hal_args* a) {
  int rc = tzbsp_vmidmt_call(id, slot, a);
  if (rc == TZBSP_HAL_NOT_SET_UP && tzbsp_vmidmt_init_unit(id) == 0) {
    rc = tzbsp_vmidmt_call(id, slot, a);
  }
  return rc;
}

// A unit-wide operation with a bank and a value; 0 or -1.
int unit_op(uint32_t id, uint32_t slot, uint32_t bank, uint32_t value) {
  tzbsp_hal_args a = {};
  a.bank = bank;
  a.value = value;
  return layer(id, slot, &a) == 0 ? 0 : -1;
}

int vmidmt_op(uint32_t id, uint32_t slot, uint32_t bank, uint32_t value) {
  tzbsp_hal_args a = {};
  a.bank = bank;
  a.value = value;
  return vmidmt_layer(id, slot, &a) == 0 ? 0 : -1;
}

// A permission record for the layer from the kernel's two words.
tzbsp_hal_perm perm_record(const uint32_t perm[2]) {
  tzbsp_hal_perm r = {};
  r.vm_mask = 0xffffffffu;
  r.perm[0] = perm[0];
  r.perm[1] = perm[1];
  return r;
}

int read_group(uint32_t id, uint32_t index, tzbsp_xpu_partition* out) {
  tzbsp_hal_partition h = {};
  tzbsp_hal_args a = {};
  a.index = index;
  a.part = &h;
  if (layer(id, TZBSP_XPU2_OP_READ_PARTITION, &a) != 0) return -1;
  from_layer(h, out);
  return 0;
}

// Records the registers cannot hold in full.
struct group_note {
  uint32_t key;  // (unit + 1) << 16 | group; 0 free
  tzbsp_xpu_partition written;
  tzbsp_xpu_partition held;
};
constexpr uint32_t kNotes = 256;
group_note g_notes[kNotes];
tzbsp_spin_lock_t g_notes_lock;
bool g_notes_lock_ready;

uint32_t key_of(uint32_t id, uint32_t index) { return ((id + 1) << 16) | (index & 0xffffu); }

group_note* note_of(uint32_t key, bool create) {
  group_note* free_note = nullptr;
  for (group_note& n : g_notes) {
    if (n.key == key) return &n;
    if (n.key == 0 && free_note == nullptr) free_note = &n;
  }
  return create ? free_note : nullptr;
}

void lock_notes() {
  if (!g_notes_lock_ready) {
    tzbsp_spin_init(&g_notes_lock);
    g_notes_lock_ready = true;
  }
  tzbsp_spin_lock(&g_notes_lock);
}

}  // namespace

extern "C" {

int tzbsp_xpu2_configure(uint32_t id, uint32_t options, const uint32_t perm[2]) {
  if (perm == nullptr) return -1;
  tzbsp_hal_perm r = perm_record(perm);
  tzbsp_hal_args a = {};
  a.value = options;
  a.perm = &r;
  return tzbsp_xpu2_call(id, TZBSP_XPU2_OP_CONFIGURE, &a) == 0 ? 0 : -1;
}

int tzbsp_xpu2_set_error_report(uint32_t id, uint32_t bank, uint32_t value) {
  return unit_op(id, TZBSP_XPU2_OP_SET_ERROR_REPORT, bank, value);
}

int tzbsp_xpu2_set_default_access(uint32_t id, uint32_t vms) {
  // Each VM of the set may read and write.
  const uint32_t words[2] = {tzbsp_xpu_perm_word(vms, vms),
                             tzbsp_xpu_perm_word(vms >> 16, vms >> 16)};
  tzbsp_hal_perm r = perm_record(words);
  tzbsp_hal_args a = {};
  a.perm = &r;
  return layer(id, TZBSP_XPU2_OP_SET_DEFAULT_ACCESS, &a) == 0 ? 0 : -1;
}

int tzbsp_xpu2_extra_control_on(uint32_t id) {
  return unit_op(id, TZBSP_XPU2_OP_EXTRA_CONTROL_ON, 0, 0);
}

int tzbsp_xpu2_clear_error(uint32_t id, uint32_t bank) {
  return unit_op(id, TZBSP_XPU2_OP_CLEAR_ERROR, bank, 0);
}

int tzbsp_xpu2_secure_vms(uint32_t id, uint32_t perm[2]) {
  if (perm == nullptr) return -1;
  tzbsp_hal_perm r = {};
  tzbsp_hal_args a = {};
  a.perm = &r;
  if (layer(id, TZBSP_XPU2_OP_READ_SECURE_VMS, &a) != 0) return -1;
  perm[0] = r.perm[0];
  perm[1] = r.perm[1];
  return 0;
}

int tzbsp_xpu2_set_secure_vms(uint32_t id, const uint32_t perm[2]) {
  if (perm == nullptr) return -1;
  tzbsp_hal_perm r = perm_record(perm);
  tzbsp_hal_args a = {};
  a.perm = &r;
  return layer(id, TZBSP_XPU2_OP_SET_SECURE_VMS, &a) == 0 ? 0 : -1;
}

int tzbsp_xpu2_describe(uint32_t id, uint32_t* type, uint32_t* groups) {
  if (type == nullptr || groups == nullptr) return -1;
  tzbsp_hal_args a = {};
  if (layer(id, TZBSP_XPU2_OP_DESCRIBE, &a) != 0) return -1;
  *type = a.type;
  *groups = a.groups;
  return 0;
}

int tzbsp_xpu_partition_count(uint32_t id, uint32_t* out) {
  uint32_t type = 0;
  return out == nullptr ? -1 : tzbsp_xpu2_describe(id, &type, out);
}

int tzbsp_xpu_read_partition(uint32_t id, uint32_t index, tzbsp_xpu_partition* out) {
  if (out == nullptr || id >= TZBSP_XPU2_UNITS) return -1;
  tzbsp_xpu_partition held = {};
  lock_notes();
  int rc = read_group(id, index, &held);
  if (rc == 0) {
    const group_note* n = note_of(key_of(id, index), false);
    *out = n != nullptr && same(n->held, held) ? n->written : held;
  }
  tzbsp_spin_unlock(&g_notes_lock);
  return rc;
}

int tzbsp_xpu_write_partition(uint32_t id, uint32_t index, const tzbsp_xpu_partition* part) {
  if (part == nullptr || id >= TZBSP_XPU2_UNITS) return -1;
  tzbsp_hal_partition h = {};
  to_layer(*part, &h);
  tzbsp_hal_args a = {};
  a.index = index;
  a.part = &h;
  lock_notes();
  const uint32_t key = key_of(id, index);
  group_note* n = note_of(key, false);
  if (n != nullptr) n->key = 0;
  int rc = layer(id, TZBSP_XPU2_OP_WRITE_PARTITION, &a) == 0 ? 0 : -1;
  tzbsp_xpu_partition held = {};
  if (rc == 0 && read_group(id, index, &held) == 0 && !same(held, *part)) {
    // A full table leaves the group to its registers' view.
    n = note_of(key, true);
    if (n != nullptr) *n = {key, *part, held};
  }
  tzbsp_spin_unlock(&g_notes_lock);
  return rc;
}

void tzbsp_xpu_partition_reset(void) { memset(g_notes, 0, sizeof(g_notes)); }

// A blank configuration of both banks.
int tzbsp_vmidmt_configure(uint32_t id) {
  if (id >= TZBSP_VMIDMT_UNITS || tzbsp_vmidmt_init_unit(id) != 0) return -1;
  return vmidmt_op(id, TZBSP_VMIDMT_OP_CONFIGURE, 0, 0);
}

int tzbsp_vmidmt_load_sids(uint32_t id, const uint32_t* sids, uint32_t count) {
  if (count != 0 && sids == nullptr) return -1;
  tzbsp_hal_args a = {};
  a.list = sids;
  a.count = count;
  return vmidmt_layer(id, TZBSP_VMIDMT_OP_LOAD_SIDS, &a) == 0 ? 0 : -1;
}

int tzbsp_vmidmt_set_error_report(uint32_t id, uint32_t bank, uint32_t value) {
  return vmidmt_op(id, TZBSP_VMIDMT_OP_SET_ERROR_REPORT, bank, value);
}

// The stream's VMID in the low byte of its configuration word, the other
// fields kept; its attribute word unless keep_attribute.
int tzbsp_vmidmt_program_stream(uint32_t id, uint32_t stream, uint32_t vmid, uint32_t attribute,
                                bool keep_attribute, bool disabled) {
  tzbsp_hal_stream st = {};
  st.stream = stream;
  tzbsp_hal_args a = {};
  a.stream = &st;
  if (vmidmt_layer(id, TZBSP_VMIDMT_OP_READ_STREAM, &a) != 0) return -1;
  st.config = (st.config & ~0xffu) | (vmid & 0xffu);
  if (!keep_attribute) st.attr = attribute;
  st.enabled = !disabled;
  return vmidmt_layer(id, TZBSP_VMIDMT_OP_PROGRAM_STREAM, &a) == 0 ? 0 : -1;
}

int tzbsp_vmidmt_bank_enable(uint32_t id, uint32_t bank, bool on) {
  return vmidmt_op(id, on ? TZBSP_VMIDMT_OP_BANK_ON : TZBSP_VMIDMT_OP_BANK_OFF, bank, 0);
}

}  // extern "C"
