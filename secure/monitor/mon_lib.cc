#include "secure/monitor/mon_lib.h"

#include "secure/kernel/sysreg.h"

namespace {

constexpr uint32_t kBakeryFree = 0xffffffff;

uint32_t line_size() {
  // CTR_EL0.DminLine: log2 of the smallest data line in 4-byte words.
  uint64_t ctr = sysreg_read(SYSREG_CTR_EL0);
  uint32_t words_log2 = (ctr >> 16) & 0xf;
  return words_log2 ? 4u << words_log2 : 64;
}

void dcache_range(tzbsp_sysop op, const void* start, size_t len) {
  if (len == 0) return;
  uint32_t saved = tzbsp_int_save_disable();
  uint64_t line = line_size();
  uint64_t addr = reinterpret_cast<uint64_t>(start) & ~(line - 1);
  uint64_t end = reinterpret_cast<uint64_t>(start) + len;
  sysreg_op(SYSOP_DSB_SY, 0);
  for (; addr < end; addr += line) sysreg_op(op, addr);
  sysreg_op(SYSOP_DSB_SY, 0);
  tzbsp_int_restore(saved);
}

// One pass by set and way over one cache level; CSSELR_EL1 is left
// selecting it.
void setway_level(tzbsp_sysop op, uint32_t level) {
  sysreg_write(SYSREG_CSSELR_EL1, level << 1);
  sysreg_op(SYSOP_ISB, 0);
  uint64_t ccsidr = sysreg_read(SYSREG_CCSIDR_EL1);
  uint32_t line_log2 = (ccsidr & 7) + 4;
  uint32_t ways = ((ccsidr >> 3) & 0x3ff) + 1;
  uint32_t sets = ((ccsidr >> 13) & 0x7fff) + 1;
  uint32_t way_shift = ways > 1 ? __builtin_clz(ways - 1) : 0;
  for (uint32_t way = 0; way < ways; ++way) {
    for (uint32_t set = 0; set < sets; ++set) {
      uint64_t sw = (static_cast<uint64_t>(way) << way_shift) |
                    (static_cast<uint64_t>(set) << line_log2) | (level << 1);
      sysreg_op(op, sw);
    }
  }
}

// One pass by set and way over the data and unified levels below `reach`.
void dcache_setway(tzbsp_sysop op, tzbsp_cache_reach reach) {
  uint32_t saved = tzbsp_int_save_disable();
  uint64_t clidr = sysreg_read(SYSREG_CLIDR_EL1);
  uint32_t louis = (clidr >> 21) & 7;
  uint32_t levels = reach == TZBSP_TO_LOC     ? (clidr >> 24) & 7
                    : reach == TZBSP_TO_LOUIS ? louis
                                              : louis + 1;
  if (levels > 7) levels = 7;
  sysreg_op(SYSOP_DSB_SY, 0);
  for (uint32_t level = 0; level < levels; ++level) {
    uint32_t type = (clidr >> (3 * level)) & 7;
    if (type < 2) continue;  // no data or unified cache at this level
    setway_level(op, level);
  }
  sysreg_write(SYSREG_CSSELR_EL1, 0);
  sysreg_op(SYSOP_DSB_SY, 0);
  sysreg_op(SYSOP_ISB, 0);
  tzbsp_int_restore(saved);
}

}  // namespace

extern "C" {

size_t tzbsp_memcpy_bounded(void* dst, size_t dst_size, const void* src, size_t src_len) {
  size_t n = dst_size < src_len ? dst_size : src_len;
  tzbsp_memcpy(dst, src, n);
  return n;
}

void tzbsp_memcpy(void* dst, const void* src, size_t n) {
  auto* d = static_cast<uint8_t*>(dst);
  auto* s = static_cast<const uint8_t*>(src);
  if (((reinterpret_cast<uintptr_t>(d) | reinterpret_cast<uintptr_t>(s)) & 7) == 0) {
    for (; n >= 8; n -= 8, d += 8, s += 8) {
      *reinterpret_cast<uint64_t*>(d) = *reinterpret_cast<const uint64_t*>(s);
    }
  }
  for (; n > 0; --n) *d++ = *s++;
}

void* tzbsp_memmove(void* dst, const void* src, size_t n) {
  auto* d = static_cast<uint8_t*>(dst);
  auto* s = static_cast<const uint8_t*>(src);
  if (d > s && d < s + n) {
    while (n > 0) {
      --n;
      d[n] = s[n];
    }
  } else {
    for (size_t i = 0; i < n; ++i) d[i] = s[i];
  }
  return dst;
}

void tzbsp_mon_memset(void* dst, int value, size_t n) {
  auto* d = static_cast<uint8_t*>(dst);
  uint8_t b = static_cast<uint8_t>(value);
  while (n > 0 && (reinterpret_cast<uintptr_t>(d) & 3) != 0) {
    *d++ = b;
    --n;
  }
  uint32_t word = b * 0x01010101u;
  for (; n >= 4; n -= 4, d += 4) *reinterpret_cast<uint32_t*>(d) = word;
  while (n-- > 0) *d++ = b;
}

void tzbsp_zero_dczva(void* addr, size_t n) {
  const uint32_t saved = tzbsp_int_read() & (TZBSP_DAIF_IRQ | TZBSP_DAIF_FIQ);
  tzbsp_int_disable(TZBSP_DAIF_IRQ | TZBSP_DAIF_FIQ);
  uint64_t p = reinterpret_cast<uint64_t>(addr);
  for (; n >= 128; n -= 128, p += 128) {
    sysreg_op(SYSOP_DC_ZVA, p);
    sysreg_op(SYSOP_DC_ZVA, p + 64);
  }
  tzbsp_int_enable((TZBSP_DAIF_IRQ | TZBSP_DAIF_FIQ) & ~saved);
}

[[noreturn]] void tzbsp_loop_forever(void) {
  static volatile int spin = 1;
  while (spin) sysreg_op(SYSOP_WFE, 0);
  __builtin_unreachable();
}

void tzbsp_dcache_flush_region(const void* start, size_t len) {
  dcache_range(SYSOP_DC_CIVAC, start, len);
}

void tzbsp_dcache_inval_region(const void* start, size_t len) {
  dcache_range(SYSOP_DC_IVAC, start, len);
}

void tzbsp_dcache_clean_region(const void* start, size_t len) {
  dcache_range(SYSOP_DC_CVAC, start, len);
}

void tzbsp_dcache_flush_all(void) { tzbsp_dcache_flush_sw(TZBSP_TO_LOC); }

void tzbsp_dcache_flush_sw_level(uint32_t level) {
  setway_level(SYSOP_DC_CISW, level);
  sysreg_op(SYSOP_DSB_SY, 0);
}

void tzbsp_dcache_clean_sw(tzbsp_cache_reach reach) { dcache_setway(SYSOP_DC_CSW, reach); }
void tzbsp_dcache_flush_sw(tzbsp_cache_reach reach) { dcache_setway(SYSOP_DC_CISW, reach); }
void tzbsp_dcache_inval_sw(tzbsp_cache_reach reach) { dcache_setway(SYSOP_DC_ISW, reach); }

void tzbsp_spin_lock(tzbsp_spin_lock_t* lock) {
  uint32_t me = tzbsp_cur_cpu_num() + 1;
  for (;;) {
    uint32_t expected = 0;
    if (__atomic_compare_exchange_n(&lock->owner, &expected, me, false, __ATOMIC_ACQUIRE,
                                    __ATOMIC_RELAXED)) {
      break;
    }
    while (__atomic_load_n(&lock->owner, __ATOMIC_RELAXED) != 0) sysreg_op(SYSOP_WFE, 0);
  }
  sysreg_op(SYSOP_DSB_SY, 0);
}

void tzbsp_spin_unlock(tzbsp_spin_lock_t* lock) {
  sysreg_op(SYSOP_DSB_SY, 0);
  __atomic_store_n(&lock->owner, 0, __ATOMIC_RELEASE);
  sysreg_op(SYSOP_DSB_SY, 0);
  sysreg_op(SYSOP_SEV, 0);
}

bool tzbsp_spin_lock_held(const tzbsp_spin_lock_t* lock) {
  return lock->owner == tzbsp_cur_cpu_num() + 1;
}

int tzbsp_spin_init(tzbsp_spin_lock_t* lock) {
  lock->owner = 0;
  return 1;
}

int tzbsp_clear_block128(void* block) {
  if (block == nullptr) return -16;
  tzbsp_mon_memset(block, 0, 128);
  return 0;
}

int tzbsp_lock_init(int type, void* lock) {
  if (type == 1) return tzbsp_clear_block128(lock);
  if (type == 2) {
    if (lock == nullptr) return -16;
    auto* b = static_cast<tzbsp_bakery_lock_t*>(lock);
    b->owner = kBakeryFree;
    for (int i = 0; i < 4; ++i) {
      b->choosing[i] = 0;
      b->number[i] = 0;
    }
    return 0;
  }
  return -4;
}

int tzbsp_bakery_lock(tzbsp_bakery_lock_t* lock) {
  if (lock == nullptr) return -16;
  uint32_t me = tzbsp_cur_cpu_num();
  if (lock->owner == me) return -13;
  lock->choosing[me] = 1;
  sysreg_op(SYSOP_DMB_SY, 0);
  uint32_t highest = 0;
  for (int j = 0; j < 4; ++j) {
    if (lock->number[j] > highest) highest = lock->number[j];
  }
  lock->number[me] = highest + 1;
  sysreg_op(SYSOP_DMB_SY, 0);
  lock->choosing[me] = 0;
  sysreg_op(SYSOP_DSB_SY, 0);
  sysreg_op(SYSOP_SEV, 0);
  uint32_t mine = lock->number[me] * 256 + me;
  for (uint32_t j = 0; j < 4; ++j) {
    if (j == me) continue;
    while (lock->choosing[j]) sysreg_op(SYSOP_WFE, 0);
    for (;;) {
      uint32_t n = lock->number[j];
      if (n == 0 || n * 256 + j > mine) break;
      sysreg_op(SYSOP_WFE, 0);
    }
  }
  lock->owner = me;
  sysreg_op(SYSOP_DMB_SY, 0);
  return 0;
}

int tzbsp_bakery_unlock(tzbsp_bakery_lock_t* lock) {
  if (lock == nullptr) return -16;
  uint32_t me = tzbsp_cur_cpu_num();
  if (lock->owner != me) return -2;
  sysreg_op(SYSOP_DMB_SY, 0);
  lock->owner = kBakeryFree;
  lock->number[me] = 0;
  sysreg_op(SYSOP_DSB_SY, 0);
  sysreg_op(SYSOP_SEV, 0);
  return 0;
}

bool tzbsp_bakery_held(const tzbsp_bakery_lock_t* lock) {
  return lock != nullptr && lock->owner == tzbsp_cur_cpu_num();
}

uint32_t tzbsp_cur_cpu_num(void) {
  uint64_t mpidr = sysreg_read(SYSREG_MPIDR_EL1);
  return (mpidr & 0xff) + 2 * ((mpidr >> 8) & 0xff);
}

uint32_t tzbsp_cur_cluster_num(void) { return (sysreg_read(SYSREG_MPIDR_EL1) >> 8) & 1; }

uint32_t tzbsp_int_save_disable(void) {
  uint32_t bits = static_cast<uint32_t>(sysreg_read(SYSREG_DAIF)) & TZBSP_DAIF_AIF;
  tzbsp_int_disable(TZBSP_DAIF_AIF);
  return bits;
}

void tzbsp_int_restore(uint32_t bits) {
  uint64_t daif = sysreg_read(SYSREG_DAIF);
  sysreg_write(SYSREG_DAIF, (daif & ~uint64_t{TZBSP_DAIF_AIF}) | (bits & TZBSP_DAIF_AIF));
}

void tzbsp_int_enable(uint32_t bits) {
  sysreg_write(SYSREG_DAIF, sysreg_read(SYSREG_DAIF) & ~uint64_t{bits & 0x3c0});
}

void tzbsp_int_disable(uint32_t bits) {
  sysreg_write(SYSREG_DAIF, sysreg_read(SYSREG_DAIF) | (bits & 0x3c0));
}

uint32_t tzbsp_int_read(void) { return static_cast<uint32_t>(sysreg_read(SYSREG_DAIF)); }

void tzbsp_dsb(void) { sysreg_op(SYSOP_DSB_SY, 0); }
void tzbsp_dmb(void) { sysreg_op(SYSOP_DMB_SY, 0); }
void tzbsp_isb(void) { sysreg_op(SYSOP_ISB, 0); }

uint64_t tzbsp_dsb_value(uint64_t v) {
  sysreg_op(SYSOP_DSB_SY, 0);
  return v;
}

int tzbsp_dcc_write(char c, uint32_t tries) {
  constexpr uint64_t kTxFull = 1u << 29;
  for (uint32_t i = 0; i < tries; ++i) {
    if ((sysreg_read(SYSREG_MDSCR_EL1) & kTxFull) == 0) {
      sysreg_write(SYSREG_DBGDTRTX_EL0, static_cast<uint8_t>(c));
      return 0;
    }
  }
  return -1;
}

}  // extern "C"
