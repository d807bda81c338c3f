#include "secure/access/ac_lock.h"

#include <string.h>

#include "secure/access/ac_assign.h"
#include "secure/access/ac_range.h"
#include "secure/access/xpu.h"
#include "secure/kernel/clk.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/log.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/platform.h"
#include "secure/kernel/sysdbg.h"

extern "C" {
tzbsp_ac_lock_slot g_tzbsp_ac_lock_slots[TZBSP_AC_LOCK_SLOTS];
uint32_t g_tzbsp_ac_mode_word;
}

namespace {

constexpr uint64_t kEmpty = ~uint64_t{0};
constexpr uint32_t kPartFirstSlot = 6;

// The DDR channels each slot's partition was programmed on (the answer of
// tzbsp_ddr_range_class: 1 channel 0, 2 channel 1, 3 both).
uint32_t g_slot_channels[TZBSP_AC_LOCK_SLOTS];

tzbsp_vm_part_set g_sets[2];

tzbsp_ac_lock_slot* find_slot(uint64_t start, uint64_t end, uint8_t state) {
  for (tzbsp_ac_lock_slot& s : g_tzbsp_ac_lock_slots) {
    if (s.state == state && s.start == start && s.end == end) return &s;
  }
  return nullptr;
}

// Writes one partition to the DDR units that the channel answer names.
int write_ddr_partition(uint32_t channels, uint32_t index, const tzbsp_xpu_partition& part) {
  int rc = 0;
  if ((channels & 1) && tzbsp_xpu_write_partition(TZBSP_XPU_DDR0, index, &part) != 0) rc = -1;
  if ((channels & 2) && tzbsp_xpu_write_partition(TZBSP_XPU_DDR1, index, &part) != 0) rc = -1;
  return rc;
}

// The VM that holds a range which passed the normal-world or the VM-4
// check: VM 3, else VM 20, else VM 14 (the normal-world check's order), else
// VM 4.
uint32_t holder_vm(uint64_t start, uint64_t length) {
  static const uint32_t kNormalWorldVms[] = {3, 20, 14};
  for (uint32_t vm : kNormalWorldVms) {
    if (tzbsp_mem_range_has_attr(start, length, tzbsp_vm_bit(vm))) return vm;
  }
  return 4;
}

bool slot_empty(const tzbsp_vm_part_slot& s) { return s.start == kEmpty && s.end == kEmpty; }

int program_set_slot(tzbsp_vm_part_set* set, uint32_t k) {
  tzbsp_xpu_partition part = set->template_part;
  part.start = set->slots[k].start;
  part.end = set->slots[k].end;
  part.options |= TZBSP_XPU_PART_ENABLED;
  if (set->id == 29) part.vm_mask = 1;
  if (set->id == 30) part.options |= TZBSP_XPU_PART_OPTION_10;
  int rc = 0;
  for (uint32_t u = 0; set->units[u] != TZBSP_XPU_NONE; ++u) {
    if (tzbsp_xpu_write_partition(set->units[u], set->first[u] + k, &part) != 0) rc = -1;
  }
  return rc;
}

// The highest-numbered empty slot, else the highest one that waits for
// release (its partition is rewritten at once), else -1.
int free_set_slot(tzbsp_vm_part_set* set) {
  for (int k = static_cast<int>(set->slot_count) - 1; k >= 0; --k) {
    if (slot_empty(set->slots[k])) return k;
  }
  for (int k = static_cast<int>(set->slot_count) - 1; k >= 0; --k) {
    if (set->slots[k].pending_release && !set->slots[k].fixed) return k;
  }
  return -1;
}

// With program false the slots change but the units are left alone: a
// trial run on a copy of the set.
int place_range(tzbsp_vm_part_set* set, uint64_t a, uint64_t b, bool program) {
  int k = free_set_slot(set);
  if (k < 0) return -1;
  set->slots[k] = {a, b, 0, 0};
  return program ? program_set_slot(set, static_cast<uint32_t>(k)) : 0;
}

bool occupied(const tzbsp_vm_part_slot& s) { return !slot_empty(s) && !s.pending_release; }

int set_add(tzbsp_vm_part_set* set, uint64_t a, uint64_t b, bool program) {
  bool merged = true;
  while (merged) {
    merged = false;
    for (uint32_t k = 0; k < set->slot_count; ++k) {
      tzbsp_vm_part_slot& s = set->slots[k];
      if (!occupied(s) || s.fixed) continue;
      if (tzbsp_vm_part_overlap(a, b, s.start, s.end) == 1) continue;
      s.pending_release = 1;
      if (s.start < a) a = s.start;
      if (s.end > b) b = s.end;
      merged = true;
      break;
    }
  }
  int rc = place_range(set, a, b, program);
  if (program) tzbsp_log(TZBSP_LOG_APP, "(%x)", uint64_t{0x1000002});
  return rc;
}

int set_remove(tzbsp_vm_part_set* set, uint64_t a, uint64_t b, bool program) {
  for (uint32_t k = 0; k < set->slot_count; ++k) {
    tzbsp_vm_part_slot& s = set->slots[k];
    if (!occupied(s)) continue;
    uint64_t c = s.start, d = s.end;
    uint32_t cls = tzbsp_vm_part_overlap(a, b, c, d);
    if (cls == 1 || cls == 2) continue;
    if (s.fixed) return -1;
    s.pending_release = 1;
    int rc = 0;
    if (cls == 4 || cls == 7) {
      rc = c < a ? set_add(set, c, a, program) : set_add(set, b, d, program);
    } else if (cls == 3) {
      rc = place_range(set, c, a, program);
      if (rc == 0) rc = set_add(set, b, d, program);
    }
    if (rc != 0) return rc;
  }
  return 0;
}

int set_commit(tzbsp_vm_part_set* set) {
  int rc = 0;
  for (uint32_t k = 0; k < set->slot_count; ++k) {
    tzbsp_vm_part_slot& s = set->slots[k];
    if (!s.pending_release) continue;
    s = {kEmpty, kEmpty, 0, 0};
    tzbsp_xpu_partition off = set->template_part;
    off.options &= ~TZBSP_XPU_PART_ENABLED;
    for (uint32_t u = 0; set->units[u] != TZBSP_XPU_NONE; ++u) {
      uint32_t index = set->first[u] + k;
      if (tzbsp_xpu_write_partition(set->units[u], index, &off) != 0) rc = -1;
      tzbsp_xpu_partition on = set->template_part;
      on.options |= TZBSP_XPU_PART_ENABLED;
      if (tzbsp_xpu_write_partition(set->units[u], index, &on) != 0) rc = -1;
    }
  }
  return rc;
}

void setup_sets() {
  static const uint32_t kUnits29[] = {122, TZBSP_XPU_NONE};
  static const uint32_t kUnits30[] = {127, 128, 129, 130, TZBSP_XPU_NONE};
  for (int i = 0; i < 2; ++i) {
    tzbsp_vm_part_set& s = g_sets[i];
    memset(&s, 0, sizeof(s));
    s.id = i == 0 ? 29 : 30;
    s.slot_count = i == 0 ? 5 : 7;
    const uint32_t* units = i == 0 ? kUnits29 : kUnits30;
    for (uint32_t u = 0; u <= TZBSP_VM_PART_MAX_UNITS; ++u) {
      s.units[u] = units[u];
      if (units[u] == TZBSP_XPU_NONE) break;
    }
    for (tzbsp_vm_part_slot& slot : s.slots) slot = {kEmpty, kEmpty, 0, 0};
  }
}

}  // namespace

extern "C" {

void tzbsp_ac_perm_words(uint32_t read_vms, uint32_t write_vms, uint32_t out[2]) {
  out[0] = tzbsp_xpu_perm_word(read_vms, write_vms);
  out[1] = tzbsp_xpu_perm_word(read_vms >> 16, write_vms >> 16);
}

int tzbsp_protect_range(uint64_t addr, uint32_t len, uint32_t type, uint32_t lock, uint32_t flag) {
  if (len == 0) return -18;
  uint64_t start = addr & ~(TZBSP_AC_PAGE - 1);
  uint64_t end = addr + len;
  if (end < addr) return -16;
  uint64_t rounded = (end + TZBSP_AC_PAGE - 1) & ~(TZBSP_AC_PAGE - 1);
  if (rounded < end || rounded <= start) return -16;
  if ((lock & 0xff) != 0) return tzbsp_ac_lock_range(start, rounded, type);
  return tzbsp_ac_unlock_range(start, rounded, type, flag);
}

int tzbsp_ac_lock_range(uint64_t start, uint64_t end, uint32_t type) {
  if (end <= start) return -1;
  if (!tzbsp_is_ns_range(start, end - start) && !tzbsp_is_vm4_range(start, end - start)) return -1;
  tzbsp_ac_lock_slot* slot = nullptr;
  uint32_t index = 0;
  for (; index < TZBSP_AC_LOCK_SLOTS; ++index) {
    if (g_tzbsp_ac_lock_slots[index].state == TZBSP_AC_SLOT_FREE) {
      slot = &g_tzbsp_ac_lock_slots[index];
      break;
    }
  }
  if (slot == nullptr) return TZBSP_AC_NO_SLOT;
  uint8_t part = static_cast<uint8_t>(index + kPartFirstSlot);
  *slot = {TZBSP_AC_SLOT_RESERVED, part, part, 0, type, start, end};
  if (type == 0 || type > 7) {
    memset(slot, 0, sizeof(*slot));
    return -1;
  }
  tzbsp_ac_mem_range range = {start, end - start};
  // The range comes from whichever VM the checks found holding it alone.
  const uint32_t src[] = {holder_vm(start, end - start)};
  tzbsp_ac_dst_vm dst[2] = {{1, 6, {}}, {3, 4, {}}};
  bool shared_with_ns = type == 1 || type == 2 || type == 5;
  int rc = tzbsp_ac_assign_ranges(&range, sizeof(range), src, sizeof(src), dst,
                                  (shared_with_ns ? 2 : 1) * sizeof(dst[0]));
  // A refused assignment never reached the protect step: the reservation
  // goes, or every refused lock would use a slot up for good.
  if (rc != 0 && slot->state == TZBSP_AC_SLOT_RESERVED) memset(slot, 0, sizeof(*slot));
  return rc;
}

int tzbsp_ac_unlock_range(uint64_t start, uint64_t end, uint32_t type, uint32_t flag) {
  (void)type;
  uint32_t perm = 0;
  if (end <= start || tzbsp_ac_get_vm_perm(start, end - start, 1, &perm) != 0 || perm != 6) {
    return -1;
  }
  tzbsp_ac_lock_slot* slot = find_slot(start, end, TZBSP_AC_SLOT_LOCKED);
  if (slot == nullptr) return TZBSP_AC_NO_SLOT;
  uint32_t slot_type = slot->type;
  // Where memory may be dumped anyway, flag bit 0 lets the buffer keep its
  // contents.
  bool keep = slot_type == 2 || slot_type == 5 || (tzbsp_crash_dump_allowed() && (flag & 1));
  if (!keep) {
    void* p = phys_ptr(start, end - start);
    if (p != nullptr) tzbsp_mon_memset(p, 0, end - start);
  }
  tzbsp_ac_mem_range range = {start, end - start};
  // A buffer shared with the normal world while locked is held by VMs 1 and 3.
  const uint32_t src[] = {1, 3};
  bool shared = slot_type == 1 || slot_type == 2 || slot_type == 5;
  tzbsp_ac_dst_vm dst = {slot_type == 7 ? 4u : 3u, 6, {}};
  int rc = tzbsp_ac_assign_ranges(&range, sizeof(range), src, (shared ? 2 : 1) * sizeof(src[0]),
                                  &dst, sizeof(dst));
  if (rc == 0) memset(slot, 0, sizeof(*slot));
  return rc;
}

int tzbsp_ac_slot_protect(uint64_t start, uint64_t end, uint32_t read_vms, uint32_t write_vms) {
  tzbsp_ac_lock_slot* slot = find_slot(start, end, TZBSP_AC_SLOT_RESERVED);
  if (slot == nullptr) return TZBSP_AC_NO_SLOT;
  slot->state = TZBSP_AC_SLOT_LOCKED;
  if (g_tzbsp_ac_mode_word != 0) return 0;
  if (!tzbsp_xpu_unit_configured(TZBSP_XPU_DDR0)) {
    tzbsp_ac_bus_clock(true);
    int rc = tzbsp_xpu_configure_ddr_units();
    tzbsp_ac_bus_clock(false);
    if (rc != 0) return -1;
  }
  tzbsp_xpu_partition part = {start, end, {0, 0}, 0, TZBSP_XPU_PART_ENABLED};
  tzbsp_ac_perm_words(read_vms, write_vms, part.perm);
  uint32_t channels = static_cast<uint32_t>(tzbsp_ddr_range_class(start, end));
  if (channels == 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "EBI_CH_NONE: [%08x, %08x)", start, end);
    tzbsp_cpu_park();
    return -1;
  }
  uint32_t index = static_cast<uint32_t>(slot - g_tzbsp_ac_lock_slots);
  g_slot_channels[index] = channels;
  hwio_barrier();
  int rc = write_ddr_partition(channels, slot->partition, part);
  hwio_barrier();
  return rc;
}

int tzbsp_ac_slot_release(uint64_t start, uint64_t end) {
  tzbsp_ac_lock_slot* slot = find_slot(start, end, TZBSP_AC_SLOT_LOCKED);
  if (slot == nullptr) return TZBSP_AC_NO_SLOT;
  uint32_t index = static_cast<uint32_t>(slot - g_tzbsp_ac_lock_slots);
  if (g_tzbsp_ac_mode_word == 0) {
    uint32_t channels = g_slot_channels[index];
    if (((channels & 1) && !tzbsp_xpu_unit_configured(TZBSP_XPU_DDR0)) ||
        ((channels & 2) && !tzbsp_xpu_unit_configured(TZBSP_XPU_DDR1))) {
      return -16;
    }
    tzbsp_xpu_partition off = {kEmpty, kEmpty, {0, 0}, 0, 0};
    hwio_barrier();
    int rc = write_ddr_partition(channels, slot->partition, off);
    hwio_barrier();
    if (rc != 0) return rc;
  }
  g_slot_channels[index] = 0;
  memset(slot, 0, sizeof(*slot));
  return 0;
}

uint32_t tzbsp_vm_part_overlap(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  if (a == c && b == d) return 0;
  if (b == c || d == a) return 2;
  if (b < c || d < a) return 1;
  if (c < a && b < d) return 3;
  if (c <= a && b <= d) return 4;
  if (a < c && d < b) return 5;
  if (a <= c && d <= b) return 6;
  return 7;
}

tzbsp_vm_part_set* tzbsp_vm_part_get(uint32_t set) {
  if (g_sets[0].id == 0) setup_sets();
  if (set == 29) return &g_sets[0];
  if (set == 30) return &g_sets[1];
  return nullptr;
}

int tzbsp_vm_part_init(uint32_t id) {
  tzbsp_vm_part_set* set = tzbsp_vm_part_get(id);
  if (set == nullptr) return -1;
  if (g_tzbsp_ac_mode_word != 0) return 0;
  int rc = 0;
  for (uint32_t u = 0; set->units[u] != TZBSP_XPU_NONE; ++u) {
    uint32_t count = 0;
    if (tzbsp_xpu_partition_count(set->units[u], &count) != 0 || count < set->slot_count + 1) {
      rc = -1;
      continue;
    }
    set->first[u] = count - set->slot_count;
  }
  if (rc != 0) return rc;
  if (tzbsp_xpu_read_partition(set->units[0], set->first[0], &set->template_part) != 0) return -1;
  tzbsp_spin_init(&set->lock);
  for (uint32_t k = 0; k < set->slot_count; ++k) set->slots[k] = {kEmpty, kEmpty, 0, 0};
  uint64_t lo = 0, hi = 0;
  if (tzbsp_region_list_span(&lo, &hi) != 1) return -1;
  tzbsp_xpu_partition kernel = {lo, hi, {0, 0}, 0, TZBSP_XPU_PART_ENABLED};
  for (uint32_t u = 0; set->units[u] != TZBSP_XPU_NONE; ++u) {
    if (tzbsp_xpu_write_partition(set->units[u], set->first[u] - 1, &kernel) != 0) rc = -1;
  }
  if (rc == 0) set->ready = 1;
  return rc;
}

int tzbsp_vm_part_update(uint32_t id, uint64_t start, uint64_t end, bool remove) {
  tzbsp_vm_part_set* set = tzbsp_vm_part_get(id);
  if (set == nullptr || !set->ready) return 0;
  if (start >= end) return -16;
  tzbsp_spin_lock(&set->lock);
  // The update is first tried on a copy of the slots: a refusal (no free
  // slot, a fixed slot in the way) must leave every slot and partition as
  // it was, where the real run would already have released some.
  tzbsp_vm_part_set trial = *set;
  int rc = remove ? set_remove(&trial, start, end, false) : set_add(&trial, start, end, false);
  if (rc == 0) {
    rc = remove ? set_remove(set, start, end, true) : set_add(set, start, end, true);
    int commit = set_commit(set);
    if (rc == 0) rc = commit;
  }
  tzbsp_spin_unlock(&set->lock);
  return rc;
}

void tzbsp_ac_lock_reset(void) {
  memset(g_tzbsp_ac_lock_slots, 0, sizeof(g_tzbsp_ac_lock_slots));
  memset(g_slot_channels, 0, sizeof(g_slot_channels));
  g_tzbsp_ac_mode_word = 0;
  setup_sets();
}

}  // extern "C"
