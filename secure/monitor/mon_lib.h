// Low-level routines shared by the EL3 monitor and the EL1 kernel: memory
// copy and fill, the terminal stop, cache maintenance by range, spin and
// bakery locks, interrupt masks, CPU identification and barriers.
#ifndef SECURE_MONITOR_MON_LIB_H_
#define SECURE_MONITOR_MON_LIB_H_

#include <stddef.h>
#include <stdint.h>

// A spin lock: one owner word (0 free, else CPU number + 1) alone in a
// 128-byte block, a cache line's worth. The memory pools keep theirs in a lock
// area that starts at 16 bytes, so the type asks no more alignment than that.
struct alignas(16) tzbsp_spin_lock_t {
  volatile uint32_t owner;
  uint8_t pad[124];
};

// Bakery lock for up to four CPUs, usable before exclusives work.
struct tzbsp_bakery_lock_t {
  volatile uint32_t owner;  // CPU number, 0xffffffff when free
  volatile uint8_t choosing[4];
  volatile uint32_t number[4];
};

// DAIF mask bits.
constexpr uint32_t TZBSP_DAIF_FIQ = 0x40;
constexpr uint32_t TZBSP_DAIF_IRQ = 0x80;
constexpr uint32_t TZBSP_DAIF_SERROR = 0x100;
constexpr uint32_t TZBSP_DAIF_AIF = 0x1c0;

extern "C" {

// Memory.
size_t tzbsp_memcpy_bounded(void* dst, size_t dst_size, const void* src, size_t src_len);
void tzbsp_memcpy(void* dst, const void* src, size_t n);
void* tzbsp_memmove(void* dst, const void* src, size_t n);
void tzbsp_mon_memset(void* dst, int value, size_t n);
// Zeroes n bytes (a multiple of 128) at addr with the cache-zeroing
// instruction, two 64-byte blocks per step, IRQ and FIQ masked.
void tzbsp_zero_dczva(void* addr, size_t n);
[[noreturn]] void tzbsp_loop_forever(void);

// Cache maintenance by virtual range (nothing for length 0), IRQ masked.
void tzbsp_dcache_flush_region(const void* start, size_t len);
void tzbsp_dcache_inval_region(const void* start, size_t len);
void tzbsp_dcache_clean_region(const void* start, size_t len);
// Whole data cache clean and invalidate, IRQ masked.
void tzbsp_dcache_flush_all(void);

// How far a pass by set and way goes over the data and unified cache levels:
// up to the level of coherency, up to the level of unification
// inner-shareable, or one level beyond that (levels as CLIDR_EL1 gives them).
enum tzbsp_cache_reach : uint32_t { TZBSP_TO_LOC, TZBSP_TO_LOUIS, TZBSP_TO_LOUIS_1 };
// Clean, clean and invalidate, or invalidate by set and way, IRQ masked;
// each ends with a barrier and CSSELR_EL1 back at 0.
void tzbsp_dcache_clean_sw(tzbsp_cache_reach reach);
void tzbsp_dcache_flush_sw(tzbsp_cache_reach reach);
void tzbsp_dcache_inval_sw(tzbsp_cache_reach reach);
// Clean and invalidate one cache level by set and way, then a barrier;
// CSSELR_EL1 is left selecting the level and interrupts are not masked.
void tzbsp_dcache_flush_sw_level(uint32_t level);

// Locks.
void tzbsp_spin_lock(tzbsp_spin_lock_t* lock);
void tzbsp_spin_unlock(tzbsp_spin_lock_t* lock);
bool tzbsp_spin_lock_held(const tzbsp_spin_lock_t* lock);
int tzbsp_spin_init(tzbsp_spin_lock_t* lock);
int tzbsp_clear_block128(void* block);
int tzbsp_lock_init(int type, void* lock);
int tzbsp_bakery_lock(tzbsp_bakery_lock_t* lock);
int tzbsp_bakery_unlock(tzbsp_bakery_lock_t* lock);
bool tzbsp_bakery_held(const tzbsp_bakery_lock_t* lock);

// CPU identification: CPU number = affinity 0 + 2 x affinity 1.
uint32_t tzbsp_cur_cpu_num(void);
uint32_t tzbsp_cur_cluster_num(void);

// Interrupt masks.
uint32_t tzbsp_int_save_disable(void);
void tzbsp_int_restore(uint32_t bits);
void tzbsp_int_enable(uint32_t bits);
void tzbsp_int_disable(uint32_t bits);
uint32_t tzbsp_int_read(void);

// Barriers.
void tzbsp_dsb(void);
void tzbsp_dmb(void);
void tzbsp_isb(void);
uint64_t tzbsp_dsb_value(uint64_t v);

// Debug communications channel: 0, or -1 when `tries` polls ran out.
int tzbsp_dcc_write(char c, uint32_t tries);

}  // extern "C"

#endif  // SECURE_MONITOR_MON_LIB_H_
