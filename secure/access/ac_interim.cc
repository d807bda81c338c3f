// Interim bodies of the access-control start-up, memory assignment and
// protection-unit layer (ac_interim.h). Each comment says what the body does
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

uint8_t g_owner_bytes[TZBSP_AC_TABLE_PAGES];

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

bool names(const uint32_t* vms, uint32_t n, uint32_t vm) {
  for (uint32_t i = 0; i < n; ++i) {
    if (vms[i] == vm) return true;
  }
  return false;
}

bool dst_names(const tzbsp_ac_dst_vm* dst, uint32_t n, uint32_t vm) {
  for (uint32_t i = 0; i < n; ++i) {
    if (dst[i].vm == vm) return true;
  }
  return false;
}

void release_record(tzbsp_ac_shared* r) {
  memset(r, 0, sizeof(*r));
  tzbsp_free(r);
  g_tzbsp_ac_table.shared_bytes -= sizeof(tzbsp_ac_shared);
}

tzbsp_ac_shared* new_record(uint64_t start, uint64_t length, uint32_t read, uint32_t write) {
  auto* r = static_cast<tzbsp_ac_shared*>(tzbsp_malloc(sizeof(tzbsp_ac_shared)));
  if (r == nullptr) return nullptr;
  *r = {start, static_cast<uint32_t>(length), 0, read, write, 0, nullptr};
  g_tzbsp_ac_table.shared_bytes += sizeof(tzbsp_ac_shared);
  return r;
}

int insert_record(uint64_t start, uint64_t length, uint32_t read, uint32_t write) {
  tzbsp_ac_shared* r = new_record(start, length, read, write);
  if (r == nullptr) return 1;
  tzbsp_ac_shared** at = &g_tzbsp_ac_table.shared;
  while (*at != nullptr && (*at)->start < start) at = &(*at)->next;
  r->next = *at;
  *at = r;
  return 0;
}

// Removes [a, a + n) from the list, keeping the parts of records outside it.
int remove_records(uint64_t a, uint64_t n) {
  uint64_t b = a + n;
  tzbsp_ac_shared** at = &g_tzbsp_ac_table.shared;
  while (*at != nullptr) {
    tzbsp_ac_shared* r = *at;
    uint64_t rs = r->start, re = r->start + r->length;
    if (re <= a) {
      at = &r->next;
      continue;
    }
    if (rs >= b) break;
    tzbsp_ac_shared* next = r->next;
    tzbsp_ac_shared* left = rs < a ? new_record(rs, a - rs, r->read_vms, r->write_vms) : nullptr;
    tzbsp_ac_shared* right = re > b ? new_record(b, re - b, r->read_vms, r->write_vms) : nullptr;
    if ((rs < a && left == nullptr) || (re > b && right == nullptr)) return 1;
    release_record(r);
    *at = next;
    if (right) {
      right->next = *at;
      *at = right;
    }
    if (left) {
      left->next = *at;
      *at = left;
      at = &left->next;
    }
    if (right) at = &right->next;
  }
  return 0;
}

uint64_t first_page(uint64_t start) { return (start - g_tzbsp_ac_table.ddr_base) / TZBSP_AC_PAGE; }
uint64_t page_count(uint64_t length) {
  return length < TZBSP_AC_PAGE ? 1 : (length + TZBSP_AC_PAGE - 1) / TZBSP_AC_PAGE;
}

int validate(const tzbsp_ac_mem_range& r) {
  if (r.start + r.length < r.start) return TZBSP_AC_ERR_OVERFLOW;
  if (g_tzbsp_ac_table.owners == nullptr || r.start < g_tzbsp_ac_table.ddr_base) return 20;
  uint32_t cls = 0;
  tzbsp_ac_classify_range(r.start, r.length, &cls);
  if (cls != 1) return cls == 0 ? TZBSP_AC_ERR_NOT_DDR : TZBSP_AC_ERR_STRADDLE;
  if (first_page(r.start) + page_count(r.length) > TZBSP_AC_TABLE_PAGES) return TZBSP_AC_ERR_INDEX;
  return 0;
}

uint32_t part_set_of(uint32_t vm) { return vm == 15 ? 30 : vm == 2 ? 29 : 0; }

}  // namespace

extern "C" {

// Interim: the record lives in kernel data; the DDR base is the lowest DDR
// region of the heap's region list (else the target's lowest normal-world
// RAM); every page
// starts owned by VM 3 read-write except the target's secure ranges, which
// the secure side (VM 1) holds, and the pages past the end of the target's
// RAM, which no VM owns. The shared list starts empty (a start-up
// list is never released: the heap is set up afresh with it).
int tzbsp_ac_ddr_init(void) {
  uint64_t lo = 0, hi = 0;
  uint64_t base = tzbsp_layout::kNormalRanges[0].base;
  for (const tzbsp_layout::range& r : tzbsp_layout::kNormalRanges)
    base = r.base < base ? r.base : base;
  g_tzbsp_ac_table.ddr_base = tzbsp_region_list_span(&lo, &hi) == 1 ? lo : base;
  g_tzbsp_ac_table.owners = g_owner_bytes;
  g_tzbsp_ac_table.shared = nullptr;
  g_tzbsp_ac_table.shared_bytes = 0;
  memset(g_owner_bytes, TZBSP_AC_START_OWNER, sizeof(g_owner_bytes));
  // On a target with less RAM than the record covers, the pages past the end
  // of its RAM hold no memory: no VM owns them, so no range check lets a
  // caller hand them to the secure side.
  uint64_t ram_end = 0;
  for (const tzbsp_layout::range& r : tzbsp_layout::kNormalRanges) {
    ram_end = r.base + r.size > ram_end ? r.base + r.size : ram_end;
  }
  if (ram_end > g_tzbsp_ac_table.ddr_base) {
    uint64_t p = first_page(ram_end);
    if (p < TZBSP_AC_TABLE_PAGES) memset(g_owner_bytes + p, 0, TZBSP_AC_TABLE_PAGES - p);
  }
  for (const tzbsp_layout::range& r : tzbsp_layout::kSecureRanges) {
    if (r.base < g_tzbsp_ac_table.ddr_base) continue;
    uint64_t p = first_page(r.base);
    for (uint64_t k = 0; k < page_count(r.size) && p + k < TZBSP_AC_TABLE_PAGES; ++k) {
      g_owner_bytes[p + k] = 0x20 | 1;
    }
  }
  return 0;
}

// Interim: the assignment's argument checks, validation, DDR partition step,
// owner-byte and shared-record changes and partition-set updates. It does not
// yet check that the source VMs hold the pages, keep owner-byte parity, or
// remap VM 15's memory in the kernel's tables.
int tzbsp_ac_assign_ranges(const tzbsp_ac_mem_range* ranges, uint32_t ranges_len,
                           const uint32_t* src_vms, uint32_t src_len, const tzbsp_ac_dst_vm* dst,
                           uint32_t dst_len) {
  if (src_len == 0) return 45;
  if (src_vms == nullptr) return 46;
  if (dst_len == 0) return 47;
  if (dst == nullptr) return 48;
  if (ranges == nullptr) return 54;
  if (ranges_len == 0) return 55;
  for (uint32_t i = 0; i < ranges_len; ++i) {
    int rc = validate(ranges[i]);
    if (rc != 0) return rc;
    uint64_t p = first_page(ranges[i].start);
    for (uint64_t k = 0; k < page_count(ranges[i].length); ++k) {
      if (g_tzbsp_ac_table.owners[p + k] & TZBSP_AC_IN_USE) return 31;
    }
  }
  bool d1 = dst_names(dst, dst_len, 1), s1 = names(src_vms, src_len, 1);
  if (d1 && s1) return 61;
  if (s1) {
    for (uint32_t i = 0; i < ranges_len; ++i) {
      if (tzbsp_ac_slot_release(ranges[i].start, ranges[i].start + ranges[i].length) != 0) {
        return 60;
      }
    }
  } else if (d1) {
    bool write_sharing = false, read_sharing = false;
    for (uint32_t i = 0; i < dst_len; ++i) {
      if (dst[i].vm == 1) continue;
      if (dst[i].vm == 15) return 61;
      if (dst[i].perm & 4) {
        read_sharing = true;
      } else if (dst[i].perm & 2) {
        write_sharing = true;
      } else {
        return 58;
      }
    }
    uint32_t read = write_sharing || read_sharing ? 0xffffffffu : 0;
    uint32_t write = write_sharing ? 0xffffffffu : 0;
    for (uint32_t i = 0; i < ranges_len; ++i) {
      if (tzbsp_ac_slot_protect(ranges[i].start, ranges[i].start + ranges[i].length, read, write) !=
          0) {
        return 60;
      }
    }
  }
  uint32_t read_set = 0, write_set = 0;
  for (uint32_t i = 0; i < dst_len; ++i) {
    uint32_t vm = dst[i].vm == 21 ? 1 : dst[i].vm;
    if (dst[i].perm & 4) read_set |= tzbsp_vm_bit(vm);
    if (dst[i].perm & 2) write_set |= tzbsp_vm_bit(vm);
  }
  for (uint32_t i = 0; i < ranges_len; ++i) {
    const tzbsp_ac_mem_range& r = ranges[i];
    if (remove_records(r.start, page_count(r.length) * TZBSP_AC_PAGE) != 0) return 20;
    uint64_t p = first_page(r.start), n = page_count(r.length);
    uint8_t value = TZBSP_AC_SHARED;
    if (dst_len == 1) {
      uint32_t vm = dst[0].vm == 21 ? 1 : dst[0].vm;
      value = static_cast<uint8_t>((vm & TZBSP_AC_VM_MASK) | ((dst[0].perm & 2) ? 0x20 : 0));
    }
    memset(g_tzbsp_ac_table.owners + p, value, n);
    if (dst_len > 1 && insert_record(r.start, n * TZBSP_AC_PAGE, read_set, write_set) != 0) {
      return 37;
    }
  }
  for (uint32_t i = 0; i < src_len; ++i) {
    uint32_t set = part_set_of(src_vms[i]);
    if (set == 0 || dst_names(dst, dst_len, src_vms[i])) continue;
    for (uint32_t k = 0; k < ranges_len; ++k) {
      uint64_t s = ranges[k].start;
      if (tzbsp_vm_part_update(set, s, s + ranges[k].length, true) != 0) return 33;
    }
  }
  for (uint32_t i = 0; i < dst_len; ++i) {
    uint32_t set = part_set_of(dst[i].vm);
    if (set == 0 || names(src_vms, src_len, dst[i].vm)) continue;
    if ((dst[i].perm & 6) == 0) return 58;
    for (uint32_t k = 0; k < ranges_len; ++k) {
      uint64_t s = ranges[k].start;
      if (tzbsp_vm_part_update(set, s, s + ranges[k].length, false) != 0) return 34;
    }
  }
  return 0;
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
