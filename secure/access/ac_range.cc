#include "secure/access/ac_range.h"

#include <string.h>

#include "secure/kernel/fatal.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/sysreg.h"
#include "secure/monitor/mmu.h"

extern "C" {
tzbsp_ac_table g_tzbsp_ac_table = {};
}

namespace {

constexpr uint64_t kLastIndex = TZBSP_AC_TABLE_PAGES - 1;

bool wraps(uint64_t start, uint64_t length) { return start + length < start; }

// The range [start, start + length) as the page indices it touches.
// Returns an AC code; a zero length touches the page holding start.
int page_span(uint64_t start, uint64_t length, uint64_t* first, uint64_t* last) {
  const tzbsp_ac_table& t = g_tzbsp_ac_table;
  if (start < t.ddr_base || t.owners == nullptr) {
    tzbsp_log(TZBSP_LOG_APP, "AC_ERR_NOT_DDR_MEMORY");
    return TZBSP_AC_ERR_NOT_DDR;
  }
  uint64_t end_byte = length == 0 ? start : start + length - 1;
  *first = (start - t.ddr_base) / TZBSP_AC_PAGE;
  *last = (end_byte - t.ddr_base) / TZBSP_AC_PAGE;
  if (*first > kLastIndex || *last > kLastIndex) {
    tzbsp_log(TZBSP_LOG_APP, "AC_ERR_INVALID_INDEX");
    return TZBSP_AC_ERR_INDEX;
  }
  return TZBSP_AC_OK;
}

uint64_t page_addr(uint64_t index) { return g_tzbsp_ac_table.ddr_base + index * TZBSP_AC_PAGE; }

// The shared record holding addr, or null; *next_start is then the start of
// the first record above addr (UINT64_MAX when there is none).
const tzbsp_ac_shared* find_shared(uint64_t addr, uint64_t* next_start = nullptr) {
  if (next_start != nullptr) *next_start = UINT64_MAX;
  for (const tzbsp_ac_shared* r = g_tzbsp_ac_table.shared; r != nullptr; r = r->next) {
    if (addr >= r->start && addr - r->start < r->length) return r;
    if (r->start > addr) {
      if (next_start != nullptr) *next_start = r->start;
      break;
    }
  }
  return nullptr;
}

// The first page after i, up to last + 1, whose owner byte differs from page
// i's in the bits of mask. The record is read a word at a time, so a range
// query costs an eighth of a step per page of a uniform stretch.
uint64_t same_bits_end(uint64_t i, uint64_t last, uint8_t mask) {
  const uint8_t* o = g_tzbsp_ac_table.owners;
  const uint8_t b = o[i] & mask;
  uint64_t j = i + 1;
  for (; j <= last && (j & 7) != 0; ++j) {
    if ((o[j] & mask) != b) return j;
  }
  const uint64_t ones = 0x0101010101010101ull;
  const uint64_t want = ones * b, wmask = ones * mask;
  for (; j + 8 <= last + 1; j += 8) {
    uint64_t w;
    memcpy(&w, o + j, 8);
    if ((w & wmask) != want) break;
  }
  for (; j <= last && (o[j] & mask) == b; ++j) {
  }
  return j;
}

// A stretch of pages [first, end) with one set of rights: one owner byte
// (the in-use mark aside) and, for shared pages, one record.
struct rights_span {
  uint64_t end;
  uint32_t read, write;
  bool shared;
  bool has_record;  // false: shared pages that no record describes
};

rights_span span_at(uint64_t first, uint64_t last) {
  const tzbsp_ac_table& t = g_tzbsp_ac_table;
  rights_span sp = {same_bits_end(first, last, 0x7f), 0, 0, false, true};
  const uint8_t b = t.owners[first];
  sp.shared = (b & TZBSP_AC_SHARED) != 0;
  if (!sp.shared) {
    const uint32_t owner = tzbsp_vm_bit(b & TZBSP_AC_VM_MASK);
    sp.read = owner;
    sp.write = (b & TZBSP_AC_WRITABLE) ? owner : 0;
    return sp;
  }
  uint64_t next_start = UINT64_MAX;
  const tzbsp_ac_shared* r = find_shared(page_addr(first), &next_start);
  // The stretch ends where the record ends, or where the next one begins.
  uint64_t bound = r != nullptr ? r->start + r->length : next_start;
  if (bound != UINT64_MAX) {
    uint64_t bound_page = (bound - t.ddr_base + TZBSP_AC_PAGE - 1) / TZBSP_AC_PAGE;
    if (bound_page < sp.end) sp.end = bound_page > first ? bound_page : first + 1;
  }
  if (r == nullptr) {
    sp.has_record = false;
    return sp;
  }
  sp.read = r->read_vms;
  sp.write = r->write_vms;
  return sp;
}

// As span_at, for a query that needs the rights: a shared page without a
// record stops the kernel.
rights_span rights_at(uint64_t first, uint64_t last) {
  rights_span sp = span_at(first, last);
  if (!sp.has_record) tzbsp_err_fatal(TZBSP_AC_FATAL_CODE);
  return sp;
}

// Whether vm_bit's VM may read page i; a shared page without a record stops
// the kernel, as rights_at does.
bool page_readable(uint64_t i, uint32_t vm_bit) {
  const uint8_t b = g_tzbsp_ac_table.owners[i];
  if ((b & TZBSP_AC_SHARED) == 0) return (tzbsp_vm_bit(b & TZBSP_AC_VM_MASK) & vm_bit) != 0;
  const tzbsp_ac_shared* r = find_shared(page_addr(i));
  if (r == nullptr) tzbsp_err_fatal(TZBSP_AC_FATAL_CODE);
  return (r->read_vms & vm_bit) != 0;
}

int popcount(uint32_t v) {
  int n = 0;
  for (; v; v &= v - 1) ++n;
  return n;
}

// Opening shared by the two set queries, then the runs.
int open_set_query(uint64_t start, uint64_t length, uint32_t vm_set, uint8_t* out_ok,
                   tzbsp_ac_run* runs, uint32_t* count) {
  if (out_ok == nullptr) return TZBSP_AC_ERR_NULL_OUT;
  *out_ok = 0;
  if (wraps(start, length)) return TZBSP_AC_ERR_OVERFLOW;
  if (vm_set >> 24) return TZBSP_AC_ERR_VM;
  uint32_t cls = 0;
  int rc = tzbsp_ac_classify_range(start, length, &cls);
  if (rc != 0) return rc;
  if (cls == 0) return TZBSP_AC_ERR_NOT_DDR;
  if (cls == 2) return TZBSP_AC_ERR_STRADDLE;
  return tzbsp_ac_build_runs(start, length, runs, count);
}

// The page-ownership index of the page that va translates to (a faulting
// translation keeps the address), or false when it lies outside the record.
// *run is how many bytes from va on translate linearly with it, up to left.
bool page_index(uint64_t va, uint64_t left, uint64_t* pa_out, uint64_t* index, uint64_t* run) {
  const tzbsp_ac_table& t = g_tzbsp_ac_table;
  uint64_t pa = va;
  if (tzbsp_va_to_pa(va, &pa) != 0) pa = va;
  *pa_out = pa;
  const uint64_t extent = sysreg_at_s1e1r_extent(va) - (va & (TZBSP_AC_PAGE - 1));
  *run = extent < left ? extent : left;
  if (pa < t.ddr_base || (pa - t.ddr_base) / TZBSP_AC_PAGE > kLastIndex) return false;
  *index = (pa - t.ddr_base) / TZBSP_AC_PAGE;
  return true;
}

// Whether [addr, addr + len) is held read-write by exactly vm_set. The
// range is translated a mapping at a time (a page, or a whole block that one
// table entry maps; a faulting translation keeps the address) and checked
// as physically contiguous chunks. A page outside the record, or one whose
// rights are not exactly vm_set, fails every chunk that holds it, so the
// walk stops there; the record is read a stretch of equal owner bytes at a
// time, never past the pages the range still has to cover.
bool range_held_by(uint64_t addr, uint64_t len, uint32_t vm_set) {
  const tzbsp_ac_table& t = g_tzbsp_ac_table;
  if (t.owners == nullptr) return false;
  // The last page first: a range that runs past the end of RAM (whose pages
  // no VM owns) or out of the record is refused before the walk.
  uint64_t pa = 0, index = 0, run = 0;
  if (!page_index(addr + len - 1, 1, &pa, &index, &run)) return false;
  rights_span last = rights_at(index, index);
  if (last.read != vm_set || last.write != vm_set) return false;
  uint64_t good_first = 1, good_end = 0;  // a stretch of pages known to hold
  uint64_t chunk_pa = 0, chunk_len = 0;
  uint64_t va = addr, left = len;
  while (left > 0) {
    if (!page_index(va, left, &pa, &index, &run)) return false;
    // The run's pages are consecutive in the record; all must lie in it.
    const uint64_t run_last = (pa + run - 1 - t.ddr_base) / TZBSP_AC_PAGE;
    for (uint64_t i = index; i <= run_last; i = good_end) {
      if (i > kLastIndex) return false;
      if (i < good_first || i >= good_end) {
        rights_span sp = rights_at(i, run_last < kLastIndex ? run_last : kLastIndex);
        if (sp.read != vm_set || sp.write != vm_set) return false;
        good_first = i;
        good_end = sp.end;
      }
      if (i == index) {
        // The chunk closes before the rest of the run is looked at, as a
        // page-by-page walk would close it at the run's first page.
        if (chunk_len != 0 && pa == chunk_pa + chunk_len) {
          chunk_len += run;
        } else {
          if (chunk_len != 0 && !tzbsp_mem_range_has_attr(chunk_pa, chunk_len, vm_set)) {
            return false;
          }
          chunk_pa = pa;
          chunk_len = run;
        }
      }
      if (good_end > run_last) break;
    }
    va += run;
    left -= run;
  }
  return tzbsp_mem_range_has_attr(chunk_pa, chunk_len, vm_set);
}

// The argument checks every range check makes before translating.
bool range_shape_ok(uint64_t addr, uint64_t len) {
  if (len == 0 || wraps(addr, len - 1)) return false;
  uint64_t first = addr & ~(TZBSP_AC_PAGE - 1);
  uint64_t last = (addr + len - 1) & ~(TZBSP_AC_PAGE - 1);
  // The page span compared without adding the last page to it: a span just
  // under 2^64 would wrap to 0 and pass, and the walk would never end.
  return last - first <= 0xFFFFF000u - TZBSP_AC_PAGE;
}

// The family member's exact queries in order; the first set that holds
// every chunk of the range wins.
bool check_sets(uint64_t addr, uint64_t len, const uint32_t* sets, size_t n) {
  if (!range_shape_ok(addr, len)) return false;
  for (size_t i = 0; i < n; ++i) {
    if (range_held_by(addr, len, sets[i])) return true;
  }
  return false;
}

// Page-rounded form of [pa, pa + len) for the queries.
bool page_round(uint64_t pa, uint64_t len, uint64_t* start, uint64_t* length) {
  if (!range_shape_ok(pa, len)) return false;
  *start = pa & ~(TZBSP_AC_PAGE - 1);
  *length = ((pa + len - 1) & ~(TZBSP_AC_PAGE - 1)) - *start + TZBSP_AC_PAGE;
  return true;
}

}  // namespace

extern "C" {

bool tzbsp_mem_range_has_attr(uint64_t pa, uint64_t len, uint32_t vm_set) {
  uint64_t start, length;
  if (!page_round(pa, len, &start, &length)) return false;
  uint8_t ok = 0;
  return tzbsp_ac_range_vms_match(start, length, vm_set, true, &ok) == 0 && ok == 1;
}

bool tzbsp_is_ns_range(uint64_t addr, uint64_t len) {
  static const uint32_t kSets[] = {tzbsp_vm_bit(3), tzbsp_vm_bit(20), tzbsp_vm_bit(14)};
  return check_sets(addr, len, kSets, 3);
}

bool tzbsp_is_vm4_range(uint64_t addr, uint64_t len) {
  static const uint32_t kSets[] = {tzbsp_vm_bit(4)};
  return check_sets(addr, len, kSets, 1);
}

bool tzbsp_is_pil_range(uint64_t addr, uint64_t len) {
  static const uint32_t kSets[] = {tzbsp_vm_bit(4), tzbsp_vm_bit(5), tzbsp_vm_bit(6),
                                   tzbsp_vm_bit(12), tzbsp_vm_bit(10)};
  return check_sets(addr, len, kSets, 5);
}

bool tzbsp_is_scrubbed_vm_range(uint64_t addr, uint64_t len) {
  static const uint32_t kSets[] = {tzbsp_vm_bit(8),  tzbsp_vm_bit(9),  tzbsp_vm_bit(10),
                                   tzbsp_vm_bit(11), tzbsp_vm_bit(13), tzbsp_vm_bit(17),
                                   tzbsp_vm_bit(18)};
  return check_sets(addr, len, kSets, 7);
}

// In exact mode the single-VM query holds exactly when one VM of the set
// holds every run read-write alone. Across physically separate chunks that
// VM must be the same one, so each VM of the set is tried over all chunks.
bool tzbsp_is_one_vm_range(uint64_t addr, uint64_t len) {
  if (!range_shape_ok(addr, len)) return false;
  for (uint32_t vm = 0; vm < 24; ++vm) {
    if ((TZBSP_AC_ONE_VM_SET & tzbsp_vm_bit(vm)) == 0) continue;
    if (range_held_by(addr, len, tzbsp_vm_bit(vm))) return true;
  }
  return false;
}

int tzbsp_ac_classify_range(uint64_t start, uint64_t length, uint32_t* out_class) {
  if (out_class == nullptr) return TZBSP_AC_ERR_NULL_OUT;
  if (wraps(start, length)) return TZBSP_AC_ERR_WRAP;
  uint64_t end = start + length;
  if (end <= TZBSP_AC_FLOOR) {
    *out_class = 0;
  } else if (start >= TZBSP_AC_FLOOR) {
    *out_class = 1;
  } else {
    *out_class = 2;
  }
  return TZBSP_AC_OK;
}

namespace {

// page_span for a range that must lie wholly in DDR above the floor: a range
// across the floor is refused as straddling, one below it as not DDR.
int ddr_page_span(uint64_t start, uint64_t length, uint64_t* first, uint64_t* last) {
  uint32_t cls = 0;
  tzbsp_ac_classify_range(start, length, &cls);
  if (cls == 2) return TZBSP_AC_ERR_STRADDLE;
  if (cls == 0) return TZBSP_AC_ERR_NOT_DDR;
  return page_span(start, length, first, last);
}

}  // namespace

int tzbsp_ac_build_runs(uint64_t start, uint64_t length, tzbsp_ac_run* runs, uint32_t* out_count) {
  if (runs == nullptr || out_count == nullptr) return TZBSP_AC_ERR_NULL_BUFFER;
  *out_count = 0;
  if (wraps(start, length)) return TZBSP_AC_ERR_OVERFLOW;
  uint64_t first, last;
  int rc = page_span(start, length, &first, &last);
  if (rc != 0) return rc;
  uint32_t n = 0;
  bool prev_shared = false;
  for (uint64_t i = first; i <= last;) {
    const rights_span sp = rights_at(i, last);
    if (n == 0 || sp.read != runs[n - 1].read_vms || sp.write != runs[n - 1].write_vms ||
        sp.shared != prev_shared) {
      if (n == TZBSP_AC_MAX_RUNS) return TZBSP_AC_ERR_RUNS;
      runs[n++] = {0, sp.read, sp.write};
      *out_count = n;
    }
    runs[n - 1].length += (sp.end - i) * TZBSP_AC_PAGE;
    prev_shared = sp.shared;
    i = sp.end;
  }
  return TZBSP_AC_OK;
}

int tzbsp_ac_range_vms_match(uint64_t start, uint64_t length, uint32_t vm_set, bool exact,
                             uint8_t* out_ok) {
  tzbsp_ac_run runs[TZBSP_AC_MAX_RUNS];
  uint32_t count = 0;
  int rc = open_set_query(start, length, vm_set, out_ok, runs, &count);
  if (rc != 0) return rc;
  *out_ok = 1;
  for (uint32_t i = 0; i < count; ++i) {
    const tzbsp_ac_run& run = runs[i];
    bool grants = exact ? run.read_vms == vm_set && run.write_vms == vm_set
                        : (run.read_vms & vm_set) == vm_set && (run.write_vms & vm_set) == vm_set;
    if (!grants) {
      *out_ok = 0;
      break;
    }
  }
  return TZBSP_AC_OK;
}

int tzbsp_ac_range_single_vm(uint64_t start, uint64_t length, uint32_t vm_set, bool exact,
                             uint8_t* out_ok) {
  tzbsp_ac_run runs[TZBSP_AC_MAX_RUNS];
  uint32_t count = 0;
  int rc = open_set_query(start, length, vm_set, out_ok, runs, &count);
  if (rc != 0) return rc;
  *out_ok = 1;
  uint32_t subset = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const tzbsp_ac_run& run = runs[i];
    uint32_t r = run.read_vms & vm_set;
    bool ok = r != 0 && r == (run.write_vms & vm_set) && (i == 0 || r == subset);
    if (exact && (popcount(run.read_vms) > 1 || popcount(run.write_vms) > 1)) ok = false;
    subset = r;
    if (!ok) {
      *out_ok = 0;
      break;
    }
  }
  return TZBSP_AC_OK;
}

int tzbsp_ac_get_vm_perm(uint64_t start, uint64_t length, uint32_t vm, uint32_t* out_perm) {
  if (out_perm == nullptr) return TZBSP_AC_ERR_NULL_OUT;
  *out_perm = 0;
  if (wraps(start, length)) {
    tzbsp_log(TZBSP_LOG_APP, "AC_ERR_IPA_OVERFLOW");
    return TZBSP_AC_ERR_OVERFLOW;
  }
  if (vm > 24) {
    tzbsp_log(TZBSP_LOG_APP, "AC_ERR_INCORRECT_VM");
    return TZBSP_AC_ERR_VM;
  }
  uint64_t first, last;
  int rc = ddr_page_span(start, length, &first, &last);
  if (rc != 0) return rc;
  const uint32_t bit = tzbsp_vm_bit(vm);
  bool readable = true, owned_rw = false, owned_ro = false, shared_rw = false, shared_ro = false;
  bool any_shared = false, any_sole = false;
  // A page the VM cannot read decides the answer (0): the walk ends there,
  // and the first page of each stretch is looked at before the stretch's end
  // is sought, so a range that starts with such a page costs one page.
  for (uint64_t i = first; i <= last && readable;) {
    if (!page_readable(i, bit)) {
      readable = false;
      break;
    }
    const rights_span sp = rights_at(i, last);
    const uint32_t r = sp.read, w = sp.write;
    i = sp.end;
    if (!sp.shared) {
      any_sole = true;
      if (w != 0) {
        owned_rw = true;
      } else {
        owned_ro = true;
      }
      if ((r & bit) == 0) readable = false;
    } else {
      any_shared = true;
      if ((r & bit) && (w & bit)) {
        shared_rw = true;
      } else if (r & bit) {
        shared_ro = true;
      } else {
        readable = false;
      }
    }
  }
  if (!readable) return TZBSP_AC_OK;
  if (!any_shared) {
    *out_perm = owned_ro ? 4 : owned_rw ? 6 : 0;
  } else if (!any_sole) {
    *out_perm = shared_ro ? 4 : shared_rw ? 6 : 0;
  } else if (owned_rw && shared_rw && !owned_ro && !shared_ro) {
    *out_perm = 6;
  } else {
    *out_perm = (owned_ro || shared_ro) ? 4 : 0;
  }
  return TZBSP_AC_OK;
}

int tzbsp_ac_secure_state(uint64_t start, uint64_t length, uint8_t* out_written) {
  if (out_written == nullptr) return TZBSP_AC_ERR_NULL_OUT;
  *out_written = 0;
  if (wraps(start, length)) return TZBSP_AC_ERR_OVERFLOW;
  uint64_t first, last;
  int rc = ddr_page_span(start, length, &first, &last);
  if (rc != 0) return rc;
  constexpr uint32_t kSecureVms = tzbsp_vm_bit(1) | tzbsp_vm_bit(20) | tzbsp_vm_bit(21);
  for (uint64_t i = first; i <= last;) {
    const rights_span sp = rights_at(i, last);
    if ((sp.write & kSecureVms) != 0) {
      *out_written = 1;
      break;
    }
    i = sp.end;
  }
  return TZBSP_AC_OK;
}

bool tzbsp_ac_vm_can_access(uint32_t vm, uint64_t start, uint64_t end) {
  if (start == 0 || end == 0 || end <= start) return false;
  uint32_t perm = 0;
  return tzbsp_ac_get_vm_perm(start, end - start, vm, &perm) == 0 && perm != 0;
}

int tzbsp_ac_shared_state(uint64_t start, uint64_t length) {
  uint64_t first, last;
  if (wraps(start, length) || page_span(start, length, &first, &last) != 0) return 1;
  // The first page whose shared mark differs from the first page's decides.
  if (same_bits_end(first, last, TZBSP_AC_SHARED) <= last) return 2;
  return (g_tzbsp_ac_table.owners[first] & TZBSP_AC_SHARED) != 0 ? 0 : 1;
}

int tzbsp_ac_count_vm_pages(uint32_t vm, uint32_t* out_counts) {
  if (vm > 24) return TZBSP_AC_ERR_VM;
  if (out_counts == nullptr || g_tzbsp_ac_table.owners == nullptr) return TZBSP_AC_ERR_NULL_BUFFER;
  out_counts[0] = 0;
  out_counts[1] = 0;
  const uint32_t bit = tzbsp_vm_bit(vm);
  for (uint64_t i = 0; i < TZBSP_AC_TABLE_PAGES;) {
    const rights_span sp = span_at(i, kLastIndex);
    const uint32_t pages = static_cast<uint32_t>(sp.end - i);
    if (!sp.shared) {
      if ((g_tzbsp_ac_table.owners[i] & TZBSP_AC_VM_MASK) == vm) out_counts[0] += pages;
    } else if (sp.has_record && ((sp.read | sp.write) & bit)) {
      out_counts[1] += pages;
    }
    i = sp.end;
  }
  return TZBSP_AC_OK;
}

uint64_t tzbsp_ac_first_in_use(uint64_t first, uint64_t last) {
  const uint8_t* o = g_tzbsp_ac_table.owners;
  // The mark is bit 7; a stretch without it reads as one of clear marks.
  for (uint64_t i = first; i <= last;) {
    if (o[i] & TZBSP_AC_IN_USE) return i;
    i = same_bits_end(i, last, TZBSP_AC_IN_USE);
  }
  return last + 1;
}

uint64_t tzbsp_ac_same_owner_end(uint64_t first, uint64_t last) {
  return same_bits_end(first, last, 0xff);
}

uint32_t tzbsp_ac_holders_run(uint64_t first, uint64_t last, uint64_t* end) {
  const uint8_t b = g_tzbsp_ac_table.owners[first];
  // An owner byte of 0 names no holder, one of VM 0 with the in-use mark
  // does: those stretches end where the byte changes at all.
  if ((b & 0x7f) == 0) {
    *end = same_bits_end(first, last, 0xff);
    return b == 0 ? 0 : tzbsp_vm_bit(0);
  }
  const rights_span sp = span_at(first, last);
  *end = sp.end;
  if (!sp.shared) return tzbsp_vm_bit(b & TZBSP_AC_VM_MASK);
  return sp.has_record ? sp.read | sp.write : 0;
}

tzbsp_ac_shared* tzbsp_ac_list_copy(uint64_t addr, uint64_t length) {
  const tzbsp_ac_shared* r = g_tzbsp_ac_table.shared;
  while (r != nullptr && r->start + r->length <= addr) r = r->next;
  if (r == nullptr || r->start > addr) return nullptr;
  uint64_t end = addr + length;
  tzbsp_ac_shared* head = nullptr;
  tzbsp_ac_shared** tail = &head;
  uint64_t covered = addr;
  for (; r != nullptr && covered < end; r = r->next) {
    if (r->start > covered) break;  // a gap inside the range
    tzbsp_ac_shared* copy = static_cast<tzbsp_ac_shared*>(tzbsp_malloc(sizeof(tzbsp_ac_shared)));
    if (copy == nullptr) {
      tzbsp_log(TZBSP_LOG_APP, "AC Fatal Error  %x", uint64_t{29});
      tzbsp_err_fatal(TZBSP_AC_FATAL_CODE);
    }
    *copy = *r;
    copy->next = nullptr;
    *tail = copy;
    tail = &copy->next;
    covered = r->start + r->length;
  }
  if (covered < end) {
    tzbsp_ac_list_free(head);
    return nullptr;
  }
  return head;
}

void tzbsp_ac_list_free(tzbsp_ac_shared* list) {
  while (list != nullptr) {
    tzbsp_ac_shared* next = list->next;
    memset(list, 0, sizeof(*list));
    tzbsp_free(list);
    list = next;
  }
}

}  // extern "C"
