/*
 * Builds and edits the three-level translation tables of two contexts, one for EL3 and one for
 * EL1, and turns on the MMU at either level. Most entry points pick the context from the running
 * exception level, take its lock, then change its region list, its tables, or both. The list is
 * the lasting record: a rebuild empties the tables and writes them again from it, so a change made
 * in the tables alone is lost. Level-2 and level-3 tables come from fixed pools in the context. A
 * context has to be installed and then built before regions can be applied, because the build
 * marks the pool tables free.
 */
#include "secure/monitor/mmu.h"

#include "secure/kernel/sysreg.h"
#include "secure/monitor/mon_lib.h"

namespace {

constexpr uint64_t kPage = 0x1000;
constexpr uint64_t k2M = 0x200000;
constexpr uint64_t k1G = 0x40000000;
constexpr uint64_t kSpace = 8 * k1G;  // 33-bit address space
constexpr uint64_t kValid = 1;
constexpr uint64_t kTable = 3;
constexpr uint64_t kAddrMask = 0x0000fffffffff000ull;
// Sits in entry 0 of an unused pool table. Bit 0 is clear, so it is no valid descriptor, and an
// entry deliberately written as invalid still carries bit 10, so a table in use cannot look free.
constexpr uint64_t kFreeMark = 2;
// The context record as the monitor reads the kernel's: every field up to
// the region list's capacity.
constexpr uint64_t kCtxSharedBytes = 112;
static_assert(sizeof(tzbsp_mmu_ctx) <= kCtxSharedBytes, "the shared record covers the context");

tzbsp_mmu_ctx* g_ctx_el3;
tzbsp_mmu_ctx* g_ctx_el1;

// CurrentEL holds the level in bits 3-2: 0xc gives 3 and 0x4 gives 1. Other levels have no slot,
// which the entry points report as -1.
tzbsp_mmu_ctx** slot() {
  uint64_t el = (sysreg_read(SYSREG_CURRENTEL) >> 2) & 3;
  if (el == 3) return &g_ctx_el3;
  if (el == 1) return &g_ctx_el1;
  return nullptr;
}

tzbsp_mmu_ctx* current() {
  tzbsp_mmu_ctx** s = slot();
  return s ? *s : nullptr;
}

// Meaningful at levels 1 and 2 only; at level 3 the same two bits mark a page, which is why
// free_table looks for children only in level-2 tables.
bool is_table(uint64_t d) { return (d & 3) == kTable; }
bool is_valid(uint64_t d) { return (d & kValid) != 0; }
// The descriptor's physical address is used as a pointer, so the pools must be mapped at their
// physical addresses wherever this code runs.
uint64_t* table_of(uint64_t d) { return reinterpret_cast<uint64_t*>(d & kAddrMask); }

// Scoped: the context's lock with IRQ masked while tables change.
class table_lock {
 public:
  // IRQs are masked before the lock is taken and restored after its release, so no IRQ handler on
  // this CPU can run while it is held. Without lock hooks only the masking remains.
  explicit table_lock(tzbsp_mmu_ctx* ctx) : ctx_(ctx) {
    saved_ = tzbsp_int_save_disable();
    if (ctx_->lock) ctx_->lock(ctx_->lock_data);
  }
  ~table_lock() {
    if (ctx_->unlock) ctx_->unlock(ctx_->lock_data);
    tzbsp_int_restore(saved_);
  }

 private:
  tzbsp_mmu_ctx* ctx_;
  uint32_t saved_;
};

// Takes the first pool table carrying the free mark and returns it zeroed, or null when none does.
// Pools that never went through clear_tables have no marks, so nothing can be allocated from them.
// used[1] counts level 2 and used[2] level 3.
uint64_t* alloc_table(tzbsp_mmu_ctx* ctx, int level) {
  uint64_t* pool = level == 2 ? ctx->l2_pool : ctx->l3_pool;
  uint32_t count = level == 2 ? ctx->l2_count : ctx->l3_count;
  for (uint32_t t = 0; t < count; ++t) {
    uint64_t* table = pool + t * TZBSP_MMU_TABLE_ENTRIES;
    if (table[0] == kFreeMark) {
      for (uint32_t i = 0; i < TZBSP_MMU_TABLE_ENTRIES; ++i) table[i] = 0;
      ++ctx->used[level - 1];
      return table;
    }
  }
  return nullptr;
}

void free_table(tzbsp_mmu_ctx* ctx, uint64_t* table, int level) {
  if (level == 2) {
    for (uint32_t i = 0; i < TZBSP_MMU_TABLE_ENTRIES; ++i) {
      if (is_table(table[i])) free_table(ctx, table_of(table[i]), 3);
    }
  }
  for (uint32_t i = 0; i < TZBSP_MMU_TABLE_ENTRIES; ++i) table[i] = 0;
  table[0] = kFreeMark;
  // Stops at zero because clear_tables also frees pool tables that were never counted as
  // allocated.
  if (ctx->used[level - 1] > 0) --ctx->used[level - 1];
}

void invalidate(tzbsp_mmu_ctx* ctx, uint64_t va) {
  // Before the first build has finished, active is still clear and no TLB maintenance is issued.
  // The EL1 form covers all ASIDs and is broadcast to the inner shareable domain.
  if (!ctx->active) return;
  bool el3 = ctx == g_ctx_el3;
  sysreg_op(el3 ? SYSOP_TLBI_VAE3 : SYSOP_TLBI_VAAE1IS, va >> 12);
}

// Replaces an entry; a replaced valid entry leaves the TLB.
void write_entry(tzbsp_mmu_ctx* ctx, uint64_t* entry, uint64_t value, uint64_t va) {
  uint64_t old = *entry;
  *entry = value;
  if (is_valid(old)) invalidate(ctx, va);
}

uint64_t block_or_page(uint64_t pa, uint64_t addr_mask, uint32_t attr, uint64_t kind) {
  uint64_t bits = tzbsp_mmu_attr_bits(attr);
  if (!(bits & kValid)) return (pa & addr_mask) | bits;
  return (pa & addr_mask) | (bits & ~uint64_t{3}) | kind;
}

// The next-level table of an entry, made when missing; a block entry is
// split into a table whose entries reproduce its mapping.
uint64_t* next_table(tzbsp_mmu_ctx* ctx, uint64_t* entry, int next_level, uint64_t va,
                     uint64_t entry_size) {
  if (is_table(*entry)) return table_of(*entry);
  uint64_t* table = alloc_table(ctx, next_level);
  if (table == nullptr) return nullptr;
  // Splitting a 1 GiB block at 0x40000000 gives 2 MiB steps, so entry 3 maps 0x40600000 with the
  // old attributes. The children are blocks at level 2 but pages at level 3, whose type bits
  // differ. An invalid entry has nothing to reproduce and leaves the new table zeroed.
  if (is_valid(*entry)) {
    uint64_t old = *entry;
    uint64_t attrs = old & ~kAddrMask & ~uint64_t{3};
    uint64_t upper = old & 0xfff0000000000000ull;
    uint64_t base = old & kAddrMask & ~(entry_size - 1);
    uint64_t sub = entry_size / TZBSP_MMU_TABLE_ENTRIES;
    uint64_t kind = next_level == 3 ? kTable : kValid;
    for (uint32_t i = 0; i < TZBSP_MMU_TABLE_ENTRIES; ++i) {
      table[i] = ((base + i * sub) & kAddrMask) | (attrs & 0xfff) | upper | kind;
    }
  }
  // Linked only once filled, so a table walk never finds a half-written table here.
  write_entry(ctx, entry, reinterpret_cast<uint64_t>(table) | kTable, va);
  return table;
}

// How many new level-2 and level-3 tables a region needs.
void count_tables(tzbsp_mmu_ctx* ctx, uint64_t va, uint64_t pa, uint64_t size, uint32_t* need2,
                  uint32_t* need3) {
  // Addresses only rise within a region, so remembering the last index is enough to count each new
  // table once. For va = pa = 0x1ff000 and 8 KiB in empty tables, the two pages straddle a 2 MiB
  // boundary: one level-2 and two level-3 tables.
  int64_t last_l1 = -1, last_l2 = -1;
  while (size > 0) {
    uint64_t i = va / k1G, j = (va % k1G) / k2M;
    uint64_t step;
    bool l1_table = is_table(ctx->l1_table[i]);
    if (va % k1G == 0 && pa % k1G == 0 && size >= k1G) {
      step = k1G;
    } else {
      if (!l1_table && static_cast<int64_t>(i) != last_l1) ++*need2;
      last_l1 = static_cast<int64_t>(i);
      if (va % k2M == 0 && pa % k2M == 0 && size >= k2M) {
        step = k2M;
      } else {
        bool l2_table = l1_table && is_table(table_of(ctx->l1_table[i])[j]);
        int64_t key = static_cast<int64_t>(i * TZBSP_MMU_TABLE_ENTRIES + j);
        if (!l2_table && key != last_l2) ++*need3;
        last_l2 = key;
        step = kPage;
      }
    }
    va += step;
    pa += step;
    size -= step;
  }
}

// Returns -18 for a misaligned or out-of-range start, -17 for a bad size (6 KiB is not whole
// pages) and -15 when the pools run short. The caller holds the context's lock.
int apply_region(tzbsp_mmu_ctx* ctx, uint64_t va, uint64_t pa, uint64_t size_kb, uint32_t attr) {
  if ((va | pa) % kPage != 0 || va >= kSpace || pa >= kSpace) return -18;
  // Checked in KiB first: a byte count of a larger size would wrap.
  if (size_kb > kSpace / 1024) return -17;
  uint64_t size = size_kb * 1024;
  if (size % kPage != 0 || va + size > kSpace || pa + size > kSpace) return -17;
  uint32_t need2 = 0, need3 = 0;
  count_tables(ctx, va, pa, size, &need2, &need3);
  // Checked before the first write, so a region that does not fit leaves the tables as they were.
  // Tables this region would itself free are not credited.
  if (need2 > ctx->l2_count - ctx->used[1] || need3 > ctx->l3_count - ctx->used[2]) return -15;
  if (ctx->active) sysreg_op(SYSOP_DSB_SY, 0);
  while (size > 0) {
    uint64_t i = va / k1G, j = (va % k1G) / k2M, k = (va % k2M) / kPage;
    uint64_t* l1e = &ctx->l1_table[i];
    uint64_t step;
    // Each step uses the largest unit that both addresses and the remaining size allow. Mapping 1
    // GiB from va 0x40000000 to pa 0x80200000 therefore takes 2 MiB blocks, as pa is not 1 GiB
    // aligned.
    if (va % k1G == 0 && pa % k1G == 0 && size >= k1G) {
      if (is_table(*l1e)) {
        free_table(ctx, table_of(*l1e), 2);
        *l1e = 0;
        invalidate(ctx, va);
      }
      write_entry(ctx, l1e, block_or_page(pa, 0xffc0000000ull, attr, kValid), va);
      step = k1G;
    } else {
      uint64_t* l2 = next_table(ctx, l1e, 2, va, k1G);
      if (l2 == nullptr) return -15;
      uint64_t* l2e = &l2[j];
      if (va % k2M == 0 && pa % k2M == 0 && size >= k2M) {
        if (is_table(*l2e)) {
          free_table(ctx, table_of(*l2e), 3);
          *l2e = 0;
          invalidate(ctx, va);
        }
        write_entry(ctx, l2e, block_or_page(pa, 0xffffe00000ull, attr, kValid), va);
        step = k2M;
      } else {
        uint64_t* l3 = next_table(ctx, l2e, 3, va, k2M);
        if (l3 == nullptr) return -15;
        write_entry(ctx, &l3[k], block_or_page(pa, 0xfffffff000ull, attr, kTable), va);
        step = kPage;
      }
    }
    va += step;
    pa += step;
    size -= step;
  }
  // The DSB waits for the entry writes and TLB invalidations to complete; the ISB makes the
  // following instructions run with the new mappings.
  if (ctx->active) {
    sysreg_op(SYSOP_DSB_SY, 0);
    sysreg_op(SYSOP_ISB, 0);
  }
  return 0;
}

void clear_tables(tzbsp_mmu_ctx* ctx) {
  for (uint32_t i = 0; i < TZBSP_MMU_L1_ENTRIES; ++i) {
    if (is_table(ctx->l1_table[i])) free_table(ctx, table_of(ctx->l1_table[i]), 2);
    if (is_valid(ctx->l1_table[i])) invalidate(ctx, i * k1G);
    ctx->l1_table[i] = 0;
  }
  // Tables not reached from level 1 are marked here too, such as a zero-filled pool at the first
  // build. Without the mark alloc_table would never hand them out.
  for (uint32_t t = 0; t < ctx->l2_count; ++t) {
    uint64_t* table = ctx->l2_pool + t * TZBSP_MMU_TABLE_ENTRIES;
    if (table[0] != kFreeMark) free_table(ctx, table, 2);
  }
  for (uint32_t t = 0; t < ctx->l3_count; ++t) {
    uint64_t* table = ctx->l3_pool + t * TZBSP_MMU_TABLE_ENTRIES;
    if (table[0] != kFreeMark) free_table(ctx, table, 3);
  }
  ctx->used[1] = ctx->used[2] = 0;
}

uint32_t list_length(const tzbsp_mmu_region* list) {
  uint32_t n = 0;
  while (list[n].pa != TZBSP_MMU_REGION_END) ++n;
  return n;
}

// Ascending physical address, larger region first on a tie. As apply_list lets later entries
// overwrite earlier ones, a small region inside a larger one with the same start keeps its own
// attributes.
bool orders_before(const tzbsp_mmu_region& a, const tzbsp_mmu_region& b) {
  return a.pa < b.pa || (a.pa == b.pa && a.size_kb > b.size_kb);
}

// Appends after the last used entry and keeps the list sorted; a list with
// no room left for its terminator stops the CPU.
void add_regions(tzbsp_mmu_ctx* ctx, const tzbsp_mmu_region* add, uint32_t n) {
  uint32_t used = list_length(ctx->regions);
  // The capacity includes the terminator: with 5 used of 8, two more fit and three do not.
  if (used + n + 1 > ctx->capacity) tzbsp_loop_forever();
  for (uint32_t i = 0; i < n; ++i) {
    tzbsp_mmu_region r = add[i];
    uint32_t pos = used;
    // The first move overwrites the old terminator, so the list has no valid end until the new one
    // is written after the loop.
    while (pos > 0 && orders_before(r, ctx->regions[pos - 1])) {
      ctx->regions[pos] = ctx->regions[pos - 1];
      --pos;
    }
    ctx->regions[pos] = r;
    ++used;
  }
  ctx->regions[used] = {0, TZBSP_MMU_REGION_END, 0, 0, 0};
}

int apply_list(tzbsp_mmu_ctx* ctx, const tzbsp_mmu_region* list) {
  for (uint32_t i = 0; list[i].pa != TZBSP_MMU_REGION_END; ++i) {
    int r = apply_region(ctx, list[i].va, list[i].pa, list[i].size_kb, list[i].attr);
    if (r != 0) return r;
  }
  return 0;
}

// Makes the list the context's list, empties the tables and writes every
// region's entries up to the first that fails, whose status is returned.
int build(tzbsp_mmu_ctx* ctx, tzbsp_mmu_region* list, uint32_t capacity) {
  if (ctx == nullptr || list == nullptr) return -1;
  table_lock l(ctx);
  // The list is kept by reference, so it must stay in place and have room for later additions. It
  // is applied in the order given, without sorting.
  ctx->regions = list;
  ctx->capacity = capacity;
  clear_tables(ctx);
  int r = apply_list(ctx, list);
  // Set even when a region failed, so later changes issue TLB maintenance.
  ctx->active = 1;
  return r;
}

}  // namespace

extern "C" {

// Translates the region attribute word into descriptor bits. For example 0x8041 gives memory index
// 1 (0x4), access flag (0x400), inner shareable (0x300), valid (1) and execute-never (bit 54):
// 0x0040000000000705.
uint64_t tzbsp_mmu_attr_bits(uint32_t attr) {
  uint64_t index = attr & 0xf;
  if (index >= 8) index = 0;
  uint64_t d = (index << 2) | (uint64_t{(attr >> 4) & 3} << 6) | (1u << 10);
  if (attr & (1u << 6)) d |= uint64_t{1} << 54;
  if (attr & (1u << 12)) d |= uint64_t{1} << 53;
  if (attr & (1u << 13)) d |= uint64_t{1} << 5;
  // Values 1 and 2 become the descriptor's outer (2) and inner (3) shareable codes; 0 and 3 leave
  // the mapping non-shareable.
  uint32_t share = (attr >> 14) & 3;
  if (share == 1) d |= uint64_t{2} << 8;
  if (share == 2) d |= uint64_t{3} << 8;
  if (!(attr & (1u << 11))) d |= kValid;
  return d;
}

// Installing null detaches the level's context. Installing a context clears its lock data, so it
// must not happen while a CPU holds that lock.
int tzbsp_mmu_ctx_install(tzbsp_mmu_ctx* ctx) {
  tzbsp_mmu_ctx** s = slot();
  if (s == nullptr) return -1;
  *s = ctx;
  if (ctx && ctx->lock_data) tzbsp_clear_block128(ctx->lock_data);
  return 0;
}

// Only records the region; the tables follow at the next rebuild. Note that pa comes before va
// here, the reverse of tzbsp_mmu_remap.
int tzbsp_mmu_map(uint64_t pa, uint64_t va, uint64_t size_kb, uint32_t attr) {
  tzbsp_mmu_ctx* ctx = current();
  if (ctx == nullptr) return -1;
  table_lock l(ctx);
  tzbsp_mmu_region r = {va, pa, size_kb, attr, 0};
  add_regions(ctx, &r, 1);
  return 0;
}

// Changes the tables but not the list, so tzbsp_mmu_rebuild drops the mapping.
int tzbsp_mmu_remap(uint64_t va, uint64_t pa, uint64_t size_kb, uint32_t attr) {
  tzbsp_mmu_ctx* ctx = current();
  if (ctx == nullptr) return -1;
  table_lock l(ctx);
  return apply_region(ctx, va, pa, size_kb, attr);
}

int tzbsp_mmu_add_records(const tzbsp_mmu_region* list) {
  tzbsp_mmu_ctx* ctx = current();
  if (ctx == nullptr || list == nullptr) return -1;
  table_lock l(ctx);
  add_regions(ctx, list, list_length(list));
  return 0;
}

// The records stay in the list even if applying them fails, and the tables are written in the
// caller's order rather than the sorted one.
int tzbsp_mmu_map_apply(const tzbsp_mmu_region* list) {
  tzbsp_mmu_ctx* ctx = current();
  if (ctx == nullptr) return -1;
  table_lock l(ctx);
  add_regions(ctx, list, list_length(list));
  return apply_list(ctx, list);
}

int tzbsp_mmu_apply(const tzbsp_mmu_region* list) {
  tzbsp_mmu_ctx* ctx = current();
  if (ctx == nullptr || list == nullptr) return -1;
  table_lock l(ctx);
  return apply_list(ctx, list);
}

int tzbsp_mmu_build(tzbsp_mmu_region* list, uint32_t capacity) {
  return build(current(), list, capacity);
}

// Works on the EL1 context whatever level it is called from. The invalidation has to come before
// build reads the first field, or stale cached values could be used.
int tzbsp_mmu_build_el1(tzbsp_mmu_region* list, uint32_t capacity) {
  tzbsp_mmu_ctx* ctx = g_ctx_el1;
  if (ctx == nullptr) return -1;
  // The kernel filled the record with its caches off.
  tzbsp_dcache_inval_region(ctx, kCtxSharedBytes);
  return build(ctx, list, capacity);
}

int tzbsp_mmu_rebuild(void) {
  tzbsp_mmu_ctx* ctx = current();
  if (ctx == nullptr) return -1;
  table_lock l(ctx);
  clear_tables(ctx);
  return apply_list(ctx, ctx->regions);
}

int tzbsp_va_to_pa(uint64_t va, uint64_t* pa_out) {
  uint32_t saved = tzbsp_int_save_disable();
  // Always translates through the EL1 stage 1 tables, as an EL1 read. IRQs are masked so that no
  // handler can replace PAR_EL1 before it is read, and the ISB makes the result visible. Bit 0 of
  // PAR_EL1 reports a failed translation, which leaves pa_out untouched.
  sysreg_op(SYSOP_AT_S1E1R, va);
  sysreg_op(SYSOP_ISB, 0);
  uint64_t par = sysreg_read(SYSREG_PAR_EL1);
  tzbsp_int_restore(saved);
  if (par & 1) return -1;
  *pa_out = (par & kAddrMask) | (va & (kPage - 1));
  return 0;
}

// The tables must already map the running code at its current address, because instruction fetches
// are translated as soon as the MMU is on.
void tzbsp_mmu_enable_el3(uint64_t root, uint64_t mair, uint64_t tcr) {
  sysreg_op(SYSOP_IC_IALLU, 0);
  sysreg_op(SYSOP_TLBI_ALLE3, 0);
  sysreg_op(SYSOP_DSB_SY, 0);
  sysreg_write(SYSREG_TTBR0_EL3, root & 0x0000ffffffffffffull);
  sysreg_write(SYSREG_MAIR_EL3, mair);
  sysreg_write(SYSREG_TCR_EL3, tcr);
  // The root, attributes and translation control must take effect before the next write enables
  // the MMU.
  sysreg_op(SYSOP_ISB, 0);
  sysreg_write(SYSREG_SCTLR_EL3, 0x81005);
  sysreg_op(SYSOP_ISB, 0);
}

// The data cache is flushed before the switch to the new tables. Unlike at EL3, root is written
// unmasked, so its top 16 bits reach the ASID field.
void tzbsp_mmu_enable_el1(uint64_t root, uint64_t mair, uint64_t tcr) {
  tzbsp_dcache_flush_all();
  sysreg_op(SYSOP_IC_IALLU, 0);
  sysreg_write(SYSREG_TTBR0_EL1, root);
  sysreg_write(SYSREG_MAIR_EL1, mair);
  sysreg_write(SYSREG_TCR_EL1, tcr);
  sysreg_op(SYSOP_ISB, 0);
  sysreg_write(SYSREG_SCTLR_EL1, 0x81005);
  sysreg_op(SYSOP_ISB, 0);
}

}  // extern "C"
