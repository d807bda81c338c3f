// Memory assignment between VMs. The owner bytes and the parity bitmap live
// in the record at the top of DDR; the shared-range list on the kernel heap.
// Nothing here takes a lock: assignments run on the SMC path and at start-up,
// serialised by the kernel's request handling.
#include "secure/access/ac_assign.h"

#include <string.h>

#include "secure/access/ac_lock.h"
#include "secure/access/ac_range.h"
#include "secure/access/xpu.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/monitor_wrappers.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/platform_interim.h"
#include "secure/kernel/smem.h"
#include "secure/kernel/target_layout.h"
#include "secure/monitor/mmu.h"

extern "C" {
uint32_t g_tzbsp_ac_marker;
uint8_t* g_tzbsp_ac_parity;
}

namespace {

// Layout of shared-memory item 402.
constexpr uint32_t kSmemCountAt = 16;
constexpr uint32_t kSmemEntriesAt = 24;
constexpr uint32_t kSmemEntrySize = 72;
constexpr uint32_t kEntryStartAt = 16;
constexpr uint32_t kEntryTypeAt = 36;
constexpr uint32_t kEntryCategoryAt = 44;
constexpr uint32_t kEntryUsableAt = 64;

constexpr uint32_t kRecordAttr = 0x9045;
constexpr uint32_t kSet30RemoveAttr = 0x9042;
constexpr uint32_t kSet30AddAttr = 0x800;
constexpr uint32_t kLockClientRecord = 6;
// DDR that the modem's image loader hands to the peripheral-image VM.
constexpr uint64_t kPilRange = 0x85800000;
constexpr uint64_t kPilRangeSize = 0x600000;

// VMs whose pages are zeroed when an earlier record is found at start-up.
constexpr uint32_t kScrubbedVms =
    (1u << 8) | (1u << 9) | (1u << 10) | (1u << 11) | (1u << 13) | (1u << 17) | (1u << 18);

uint32_t read32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
uint64_t read64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

uint32_t parity_of(uint8_t b) { return static_cast<uint32_t>(__builtin_popcount(b)) & 1; }

// Gives pages [first, first + n) the owner byte value and its parity bit: the
// owner bytes in one fill, the parity bits of whole bitmap bytes in another,
// and the odd bits at the two ends one at a time.
void set_owners(uint64_t first, uint64_t n, uint8_t value) {
  if (n == 0) return;
  memset(g_tzbsp_ac_table.owners + first, value, n);
  const bool odd = parity_of(value) != 0;
  uint64_t page = first;
  const uint64_t end = first + n;
  auto set_bit = [odd](uint64_t p) {
    uint8_t& bits = g_tzbsp_ac_parity[p / 8];
    const uint8_t bit = static_cast<uint8_t>(1u << (p % 8));
    bits = odd ? (bits | bit) : (bits & ~bit);
  };
  for (; page < end && page % 8 != 0; ++page) set_bit(page);
  const uint64_t whole = (end - page) / 8;
  memset(g_tzbsp_ac_parity + page / 8, odd ? 0xff : 0, whole);
  for (page += whole * 8; page < end; ++page) set_bit(page);
}

uint64_t first_page(uint64_t start) { return (start - g_tzbsp_ac_table.ddr_base) / TZBSP_AC_PAGE; }
uint64_t page_count(uint64_t length) {
  return length < TZBSP_AC_PAGE ? 1 : (length + TZBSP_AC_PAGE - 1) / TZBSP_AC_PAGE;
}

// The VM number as the owner bytes store it.
uint32_t stored_vm(uint32_t vm) { return vm == 21 ? 1 : vm; }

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

// The partition set of a class-1 VM (VMs 2 and 15), or 0.
uint32_t part_set_of(uint32_t vm) { return vm == 15 ? 30 : vm == 2 ? 29 : 0; }
bool class1(uint32_t vm) { return vm == 2 || vm == 15; }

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

// Links a new record after the last one that starts below it; 0 or 1.
int insert_record(uint64_t start, uint64_t length, uint32_t read, uint32_t write) {
  tzbsp_ac_shared* r = new_record(start, length, read, write);
  if (r == nullptr) return 1;
  tzbsp_ac_shared** at = &g_tzbsp_ac_table.shared;
  while (*at != nullptr && (*at)->start < start) at = &(*at)->next;
  r->next = *at;
  *at = r;
  return 0;
}

// Inserts records for [start, start + length). A record's length has 32
// bits: a longer range becomes consecutive records with the same sets, as
// otherwise its shared pages would be left without a record. 0 or 1.
int insert_records(uint64_t start, uint64_t length, uint32_t read, uint32_t write) {
  constexpr uint64_t kLongest = (uint64_t{1} << 32) - TZBSP_AC_PAGE;
  for (uint64_t at = start, left = length; left > 0;) {
    const uint64_t piece = left < kLongest ? left : kLongest;
    if (insert_record(at, piece, read, write) != 0) return 1;
    at += piece;
    left -= piece;
  }
  return 0;
}

// Removes [a, a + n) from the list, keeping the parts of records outside it;
// 0 or 1 (a node could not be allocated).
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
    if ((rs < a && left == nullptr) || (re > b && right == nullptr)) {
      if (left) release_record(left);
      if (right) release_record(right);
      return 1;
    }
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

// Blocks of the record that an earlier range of the same request went
// through already (checked, or written with the request's owner byte). A
// range list may name the same memory any number of times: a later range
// looks only at its pages outside those blocks, so each range costs the
// stretches of the record it adds, not the pages it covers again.
class seen_blocks {
 public:
  static constexpr uint64_t kPages = 512;

  void clear() { memset(bits_, 0, sizeof(bits_)); }

  // Calls visit(a, b) for every stretch [a, b] of pages [first, last] outside
  // the blocks seen, in order; false as soon as visit answers false.
  template <typename Visit>
  bool each_unseen(uint64_t first, uint64_t last, Visit visit) const {
    const uint64_t end_block = last / kPages + 1;
    for (uint64_t p = first; p <= last;) {
      uint64_t b = p / kPages;
      if (seen(b)) {
        b = next(b, end_block, false);
        if (b == end_block) break;
        p = b * kPages;
      }
      const uint64_t stop = next(b, end_block, true);
      const uint64_t q = stop == end_block ? last : stop * kPages - 1;
      if (!visit(p, q)) return false;
      p = q + 1;
    }
    return true;
  }

  // Marks the blocks that lie wholly inside pages [first, last].
  void mark(uint64_t first, uint64_t last) {
    uint64_t b = (first + kPages - 1) / kPages;
    const uint64_t end = (last + 1) / kPages;
    for (; b < end && b % 64 != 0; ++b) bits_[b / 64] |= uint64_t{1} << (b % 64);
    for (; b + 64 <= end; b += 64) bits_[b / 64] = ~uint64_t{0};
    for (; b < end; ++b) bits_[b / 64] |= uint64_t{1} << (b % 64);
  }

 private:
  bool seen(uint64_t b) const { return (bits_[b / 64] >> (b % 64)) & 1; }

  // The first block in [b, end) whose mark is want, else end.
  uint64_t next(uint64_t b, uint64_t end, bool want) const {
    while (b < end) {
      uint64_t w = want ? bits_[b / 64] : ~bits_[b / 64];
      w >>= b % 64;
      if (w != 0) {
        const uint64_t at = b + static_cast<uint64_t>(__builtin_ctzll(w));
        return at < end ? at : end;
      }
      b = (b / 64 + 1) * 64;
    }
    return end;
  }

  uint64_t bits_[TZBSP_AC_TABLE_PAGES / kPages / 64];
};
static_assert(TZBSP_AC_TABLE_PAGES % (seen_blocks::kPages * 64) == 0, "whole words of blocks");

// One per walk of an assignment; requests are serialised, so one set each.
seen_blocks g_checked, g_written;

uint64_t last_page(const tzbsp_ac_mem_range& r) {
  return first_page(r.start) + page_count(r.length) - 1;
}

// Whether no page of any range carries the in-use mark.
bool none_in_use(const tzbsp_ac_mem_range* ranges, uint32_t ranges_len) {
  g_checked.clear();
  for (uint32_t i = 0; i < ranges_len; ++i) {
    const uint64_t p = first_page(ranges[i].start), last = last_page(ranges[i]);
    if (!g_checked.each_unseen(
            p, last, [](uint64_t a, uint64_t b) { return tzbsp_ac_first_in_use(a, b) > b; })) {
      return false;
    }
    g_checked.mark(p, last);
  }
  return true;
}

// Whether every page of every range is held by exactly the source VMs.
bool sources_hold(const tzbsp_ac_mem_range* ranges, uint32_t ranges_len, const uint32_t* src_vms,
                  uint32_t src_len) {
  uint32_t sources = 0;
  for (uint32_t i = 0; i < src_len; ++i) {
    if (src_vms[i] > 31) return false;
    sources |= tzbsp_vm_bit(stored_vm(src_vms[i]));
  }
  auto held = [sources](uint64_t a, uint64_t b) {
    for (uint64_t k = a, end = a; k <= b; k = end) {
      if (tzbsp_ac_holders_run(k, b, &end) != sources) return false;
    }
    return true;
  };
  g_checked.clear();
  for (uint32_t i = 0; i < ranges_len; ++i) {
    const uint64_t p = first_page(ranges[i].start), last = last_page(ranges[i]);
    if (!g_checked.each_unseen(p, last, held)) return false;
    g_checked.mark(p, last);
  }
  return true;
}

// The shared state of pages [first, last] (0 all shared, 1 none, 2 some),
// the blocks written earlier in the request holding value.
int shared_state(uint64_t first, uint64_t last, uint8_t value) {
  bool some = false, all = true;
  uint64_t looked_at = 0;
  g_written.each_unseen(first, last, [&](uint64_t a, uint64_t b) {
    const int st = tzbsp_ac_shared_state(g_tzbsp_ac_table.ddr_base + a * TZBSP_AC_PAGE,
                                         (b - a + 1) * TZBSP_AC_PAGE);
    some = some || st != 1;
    all = all && st == 0;
    looked_at += b - a + 1;
    return true;
  });
  if (looked_at < last - first + 1) {
    const bool shared = (value & TZBSP_AC_SHARED) != 0;
    some = some || shared;
    all = all && shared;
  }
  return all ? 0 : some ? 2 : 1;
}

void log_code(const char* text, int code) {
  tzbsp_log(TZBSP_LOG_ERROR, text, static_cast<int64_t>(code));
}

// Zeroes the pages of the scrubbed VMs that an earlier record describes.
void scrub_pages(uint64_t record) {
  if (g_tzbsp_ac_marker != TZBSP_AC_MARKER || g_tzbsp_ac_table.owners == nullptr ||
      g_tzbsp_ac_parity == nullptr) {
    return;
  }
  for (uint64_t i = 0; i < TZBSP_AC_TABLE_PAGES; ++i) {
    uint8_t b = g_tzbsp_ac_table.owners[i];
    if ((kScrubbedVms & tzbsp_vm_bit(b & TZBSP_AC_VM_MASK)) == 0 || !tzbsp_ac_parity_ok(i))
      continue;
    uint64_t pa = g_tzbsp_ac_table.ddr_base + i * TZBSP_AC_PAGE;
    if (pa >= record) continue;
    if (void* p = phys_ptr(pa, TZBSP_AC_PAGE)) memset(p, 0, TZBSP_AC_PAGE);
  }
}

// The partition and remap work of step 5 (sources leaving) or 6 (new
// holders) for one class-1 VM.
int update_set(uint32_t vm, const tzbsp_ac_mem_range* ranges, uint32_t ranges_len, bool remove,
               bool remap_add) {
  uint32_t set = part_set_of(vm);
  if (set == 0) return TZBSP_AC_ERR_NO_SET;
  for (uint32_t k = 0; k < ranges_len; ++k) {
    uint64_t s = ranges[k].start, len = ranges[k].length;
    if (tzbsp_vm_part_update(set, s, s + len, remove) != 0) {
      return remove ? TZBSP_AC_ERR_SET_REMOVE : TZBSP_AC_ERR_SET_ADD;
    }
    if (set != 30 || (!remove && !remap_add)) continue;
    if (tzbsp_mmu_remap(s, s, len / 1024, remove ? kSet30RemoveAttr : kSet30AddAttr) != 0) {
      return remove ? TZBSP_AC_ERR_REMAP_REMOVE : TZBSP_AC_ERR_REMAP_ADD;
    }
    tzbsp_tlb_inval_all();
  }
  return 0;
}

}  // namespace

extern "C" {

bool tzbsp_ac_parity_ok(uint64_t page) {
  if (g_tzbsp_ac_parity == nullptr || page >= TZBSP_AC_TABLE_PAGES) return false;
  uint32_t stored = (g_tzbsp_ac_parity[page / 8] >> (page % 8)) & 1;
  return stored == parity_of(g_tzbsp_ac_table.owners[page]);
}

int tzbsp_ac_ddr_regions_scan(const uint8_t* item, uint32_t size, uint64_t* ddr_base,
                              uint32_t* top_entry) {
  if (item == nullptr || size < kSmemEntriesAt) return TZBSP_AC_ERR_NO_SMEM;
  uint32_t count = read32(item + kSmemCountAt);
  if (count == 0) return TZBSP_AC_ERR_NO_REGION;
  // Entries beyond the item's end are not read.
  uint32_t room = (size - kSmemEntriesAt) / kSmemEntrySize;
  if (count > room) count = room;
  uint64_t base = UINT64_MAX, top = 0;
  bool found = false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = item + kSmemEntriesAt + i * kSmemEntrySize;
    if (read32(e + kEntryTypeAt) != 14 || read32(e + kEntryCategoryAt) != 1) continue;
    uint64_t start = read64(e + kEntryStartAt), usable = read64(e + kEntryUsableAt);
    if (start < base) base = start;
    // A region whose end wraps cannot hold the record.
    if (usable > TZBSP_AC_RECORD_SIZE - 1 && start + usable > start && start + usable > top) {
      top = start + usable;
      *top_entry = i;
      found = true;
    }
  }
  if (!found) return TZBSP_AC_ERR_NO_REGION;
  *ddr_base = base;
  return 0;
}

int tzbsp_ac_ddr_init(void) {
  uint32_t size = 0;
  uint8_t* item = static_cast<uint8_t*>(smem_get_item(TZBSP_SMEM_DDR_REGIONS, &size));
  uint64_t base = 0;
  uint32_t index = 0;
  int rc = tzbsp_ac_ddr_regions_scan(item, size, &base, &index);
  if (rc != 0) return rc;
  uint8_t* top_entry = item + kSmemEntriesAt + index * kSmemEntrySize;
  uint64_t usable = read64(top_entry + kEntryUsableAt);
  const uint64_t record = read64(top_entry + kEntryStartAt) + usable - TZBSP_AC_RECORD_SIZE;
  usable -= TZBSP_AC_RECORD_SIZE;
  memcpy(top_entry + kEntryUsableAt, &usable, 8);

  uint32_t cls = 0;
  tzbsp_ac_classify_range(record, TZBSP_AC_RECORD_SIZE, &cls);
  if (cls == 0) return TZBSP_AC_ERR_NOT_DDR;
  if (cls == 2) return TZBSP_AC_ERR_STRADDLE;
  tzbsp_mmu_remap(record, record, TZBSP_AC_RECORD_SIZE / 1024, kRecordAttr);
  uint8_t* mem = static_cast<uint8_t*>(phys_ptr(record, TZBSP_AC_RECORD_SIZE));
  if (mem == nullptr) return TZBSP_AC_ERR_NO_REGION;
  scrub_pages(record);

  g_tzbsp_ac_table.ddr_base = base;
  g_tzbsp_ac_table.owners = mem + TZBSP_AC_PARITY_SIZE;
  g_tzbsp_ac_parity = mem;
  g_tzbsp_ac_table.shared = nullptr;
  g_tzbsp_ac_table.shared_bytes = 0;
  memset(g_tzbsp_ac_table.owners, TZBSP_AC_START_OWNER, TZBSP_AC_TABLE_PAGES);
  memset(g_tzbsp_ac_parity, 0xff, TZBSP_AC_PARITY_SIZE);
  // On a target with less RAM than the record covers, the pages past the end
  // of its RAM hold no memory: no VM owns them, so no range check lets a
  // caller hand them to the secure side.
  uint64_t ram_end = 0;
  for (const tzbsp_layout::range& r : tzbsp_layout::kNormalRanges) {
    ram_end = r.base + r.size > ram_end ? r.base + r.size : ram_end;
  }
  if (ram_end > base) {
    const uint64_t p = first_page(ram_end);
    if (p < TZBSP_AC_TABLE_PAGES) set_owners(p, TZBSP_AC_TABLE_PAGES - p, 0);
  }
  g_tzbsp_ac_marker = TZBSP_AC_MARKER;

  const tzbsp_ac_mem_range pil = {kPilRange, kPilRangeSize};
  const uint32_t from[] = {3};
  const tzbsp_ac_dst_vm to[] = {{4, 7, {}}};
  rc = tzbsp_ac_assign_ranges(&pil, sizeof(pil), from, sizeof(from), to, sizeof(to));
  if (rc != 0) return rc;
  if (tzbsp_ac_lock_range(record, record + TZBSP_AC_RECORD_SIZE, kLockClientRecord) != 0) {
    return TZBSP_AC_ERR_LOCK;
  }
  return 0;
}

int tzbsp_ac_check_assign_args(uint64_t ranges, uint64_t ranges_len, uint64_t src_vms,
                               uint64_t src_len, uint64_t dst, uint64_t dst_len) {
  if (src_len / sizeof(uint32_t) == 0) return TZBSP_AC_ERR_NO_SOURCES;
  if (src_vms == 0) return TZBSP_AC_ERR_NULL_SOURCES;
  if (dst_len / sizeof(tzbsp_ac_dst_vm) == 0) return TZBSP_AC_ERR_NO_DESTINATIONS;
  if (dst == 0) return TZBSP_AC_ERR_NULL_DESTINATIONS;
  if (ranges == 0) return TZBSP_AC_ERR_NULL_RANGES;
  if (ranges_len / sizeof(tzbsp_ac_mem_range) == 0) return TZBSP_AC_ERR_NO_RANGES;
  return 0;
}

int ACValidateInputParams(uint64_t start, uint64_t length) {
  if (g_tzbsp_ac_table.owners == nullptr || start < g_tzbsp_ac_table.ddr_base) {
    tzbsp_log(TZBSP_LOG_ERROR, "AC_ERR_NOT_DDR_MEMORY");
    return TZBSP_AC_ERR_NOT_DDR;
  }
  if (first_page(start) > TZBSP_AC_TABLE_PAGES - 1) return TZBSP_AC_ERR_INDEX;
  if (start % TZBSP_AC_PAGE != 0 || length % TZBSP_AC_PAGE != 0) return TZBSP_AC_ERR_ALIGN;
  if (start + length < start) return TZBSP_AC_ERR_OVERFLOW;
  if (first_page(start) + page_count(length) > TZBSP_AC_TABLE_PAGES) return TZBSP_AC_ERR_INDEX;
  return 0;
}

int ACMarkMemoryInUse(uint64_t start, uint64_t length, bool in_use) {
  int rc = ACValidateInputParams(start, length);
  if (rc != 0) {
    log_code("ACValidateInputParams %d", rc);
    return rc;
  }
  const uint64_t p = first_page(start), last = p + page_count(length) - 1;
  // A stretch of equal owner bytes takes one new byte; a page never set up
  // ends the walk with the pages before it already marked.
  for (uint64_t k = p; k <= last;) {
    const uint8_t b = g_tzbsp_ac_table.owners[k];
    if (b == 0) {
      log_code("ACMarkMemoryInUse %d", TZBSP_AC_ERR_NOT_SET_UP);
      return TZBSP_AC_ERR_NOT_SET_UP;
    }
    const uint64_t end = tzbsp_ac_same_owner_end(k, last);
    set_owners(k, end - k, static_cast<uint8_t>((b & 0x7f) | (in_use ? TZBSP_AC_IN_USE : 0)));
    k = end;
  }
  return 0;
}

int tzbsp_ac_assign_ranges(const tzbsp_ac_mem_range* ranges, uint32_t ranges_len,
                           const uint32_t* src_vms, uint32_t src_len, const tzbsp_ac_dst_vm* dst,
                           uint32_t dst_len) {
  int rc = tzbsp_ac_check_assign_args(reinterpret_cast<uintptr_t>(ranges), ranges_len,
                                      reinterpret_cast<uintptr_t>(src_vms), src_len,
                                      reinterpret_cast<uintptr_t>(dst), dst_len);
  if (rc != 0) return rc;
  src_len /= sizeof(uint32_t);
  dst_len /= sizeof(tzbsp_ac_dst_vm);
  ranges_len /= sizeof(tzbsp_ac_mem_range);
  if (dst_len > TZBSP_AC_MAX_DST) dst_len = TZBSP_AC_MAX_DST;
  for (uint32_t i = 0; i < ranges_len; ++i) {
    rc = ACValidateInputParams(ranges[i].start, ranges[i].length);
    if (rc != 0) return rc;
  }
  if (!none_in_use(ranges, ranges_len)) return TZBSP_AC_ERR_IN_USE;
  // Only the VMs that hold the memory may give it away.
  if (!sources_hold(ranges, ranges_len, src_vms, src_len)) return TZBSP_AC_ERR_NOT_HOLDER;
  // An owner byte holds VMs 0..31: a larger number would be stored as
  // another VM (33 as the secure VM 1) without that VM's partition work.
  for (uint32_t i = 0; i < dst_len; ++i) {
    if (dst[i].vm > 31) return TZBSP_AC_ERR_VM;
  }

  bool d1 = dst_names(dst, dst_len, 1), s1 = names(src_vms, src_len, 1);
  if (d1 && s1) return TZBSP_AC_ERR_BOTH_SIDES;
  if (s1) {
    for (uint32_t i = 0; i < ranges_len; ++i) {
      if (tzbsp_ac_slot_release(ranges[i].start, ranges[i].start + ranges[i].length) != 0) {
        return TZBSP_AC_ERR_PARTITION;
      }
    }
  } else if (d1) {
    bool write_sharing = false, read_sharing = false;
    for (uint32_t i = 0; i < dst_len; ++i) {
      if (dst[i].vm == 1) continue;
      if (dst[i].vm == 15) return TZBSP_AC_ERR_BOTH_SIDES;
      if (dst[i].perm & 4) {
        read_sharing = true;
      } else if (dst[i].perm & 2) {
        write_sharing = true;
      } else {
        return TZBSP_AC_ERR_PERM;
      }
    }
    uint32_t read = write_sharing || read_sharing ? 0xffffffffu : 0;
    uint32_t write = write_sharing ? 0xffffffffu : 0;
    for (uint32_t i = 0; i < ranges_len; ++i) {
      if (tzbsp_ac_slot_protect(ranges[i].start, ranges[i].start + ranges[i].length, read, write) !=
          0) {
        return TZBSP_AC_ERR_PARTITION;
      }
    }
  }

  uint32_t read_set = 0, write_set = 0;
  for (uint32_t i = 0; i < dst_len; ++i) {
    if (dst[i].vm > 31) continue;
    uint32_t vm = stored_vm(dst[i].vm);
    if (dst[i].perm & 4) read_set |= tzbsp_vm_bit(vm);
    if (dst[i].perm & 2) write_set |= tzbsp_vm_bit(vm);
  }
  uint8_t value = TZBSP_AC_SHARED;
  if (dst_len == 1) {
    uint32_t vm = stored_vm(dst[0].vm);
    value = static_cast<uint8_t>((vm & TZBSP_AC_VM_MASK) | ((dst[0].perm & 2) ? 0x20 : 0));
  }
  // Every range's pages get the same byte: blocks an earlier range wrote
  // already hold it.
  g_written.clear();
  for (uint32_t i = 0; i < ranges_len; ++i) {
    const tzbsp_ac_mem_range& r = ranges[i];
    const uint64_t p = first_page(r.start), n = page_count(r.length), last = p + n - 1;
    if (shared_state(p, last, value) != 1 && remove_records(r.start, n * TZBSP_AC_PAGE) != 0) {
      return TZBSP_AC_ERR_LIST;
    }
    g_written.each_unseen(p, last, [value](uint64_t a, uint64_t b) {
      set_owners(a, b - a + 1, value);
      return true;
    });
    g_written.mark(p, last);
    if (dst_len > 1 && insert_records(r.start, n * TZBSP_AC_PAGE, read_set, write_set) != 0) {
      return TZBSP_AC_ERR_INSERT;
    }
  }

  for (uint32_t i = 0; i < src_len; ++i) {
    if (!class1(src_vms[i]) || dst_names(dst, dst_len, src_vms[i])) continue;
    int rc = update_set(src_vms[i], ranges, ranges_len, true, false);
    if (rc != 0) return rc;
  }
  bool secure_dst =
      dst_names(dst, dst_len, 1) || dst_names(dst, dst_len, 20) || dst_names(dst, dst_len, 21);
  for (uint32_t i = 0; i < dst_len; ++i) {
    if (!class1(dst[i].vm) || names(src_vms, src_len, dst[i].vm)) continue;
    if ((dst[i].perm & 6) == 0) return TZBSP_AC_ERR_PERM;
    int rc = update_set(dst[i].vm, ranges, ranges_len, false, !secure_dst);
    if (rc != 0) return rc;
  }
  return 0;
}

int tzbsp_ac_assign_xpu_regions(void) {
  const tzbsp_xpu_unit_entry* unit = tzbsp_xpu_static_entry(TZBSP_XPU_DDR0);
  if (unit == nullptr || (unit->flags & TZBSP_XPU_CONFIG_AT_START) == 0) return 0;
  const auto* parts = static_cast<const tzbsp_xpu_part_record*>(unit->records);
  const uint32_t from[] = {3};
  const tzbsp_ac_dst_vm to[] = {{21, 6, {}}};
  for (uint32_t i = 0; i < unit->record_count; ++i) {
    if (parts[i].start == parts[i].end) continue;
    const tzbsp_ac_mem_range range = {parts[i].start, parts[i].end - parts[i].start};
    int rc = tzbsp_ac_assign_ranges(&range, sizeof(range), from, sizeof(from), to, sizeof(to));
    // The start-up already shared the secondary context's page with VM 15;
    // a range the normal world no longer holds alone stays as it is.
    if (rc == TZBSP_AC_ERR_NOT_HOLDER) continue;
    if (rc != 0) return rc;
  }
  return 0;
}

uint32_t tzbsp_ac_pil_check(void) { return 0; }
uint32_t tzbsp_ac_pil_notify(uint32_t value) {
  (void)value;
  return 0;
}

}  // extern "C"
