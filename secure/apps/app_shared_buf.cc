// The per-app shared-buffer slots and the cache-maintenance wrappers.
//
// A slot whose length is 0 is free. At most three registered buffers may
// have an address or length that is not a multiple of 2 MiB; aligned ones
// fill the remaining slots.
#include "secure/apps/app_shared_buf.h"

#include "secure/access/ac_range.h"
#include "secure/apps/app_mgr.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/log.h"
#include "secure/kernel/oem_config.h"
#include "secure/kernel/sched.h"

namespace {

// Tracks which normal-world ranges each app has mapped, in a slot array kept inside the app's
// thread. Registration runs the range checks, maps the range and only then fills a slot;
// deregistration and release-all remap the range with the kernel attribute and clear the slot. The
// prepare calls act only on a range that exactly matches one of the caller's slots, then go
// through the common library's callback table.
constexpr int32_t kEvBeyond = -53, kEvNotRegion = -55, kEvOverlap = -64, kEvNotOneVm = -54;
constexpr int32_t kEvNoSlot = -26;
constexpr uint64_t kLimit = 0x1000000000;  // 64 GiB
constexpr uint64_t kAlign = 0x200000;      // 2 MiB
constexpr uint32_t kMaxUnaligned = 3;
constexpr uint32_t kReadWrite = 6, kAttrShared = 0x8005, kAttrKernel = 0x8002;

// The library's sub-table 1 slots of the three cache operations.
constexpr uint32_t kSlotPrepSecureRead = 3, kSlotPrepNosecureRead = 9, kSlotFlush = 11;

// Goes through 32 bits so a negative event is not sign-extended in the 64-bit log argument: -53 is
// logged as 0xffffffcb.
uint64_t ev(int32_t e) { return static_cast<uint32_t>(e); }

void note(int32_t event, uint64_t address, uint32_t length) {
  tzbsp_log(TZBSP_LOG_APP, "(%x %lx %lx)", ev(event), address, uint64_t{length});
}

// Null when no app thread is current, which the register, deregister and prepare calls turn into
// -1.
tzbsp_app_ctx* caller(void) {
  tzbsp_thread* t = tzbsp_cur_app();
  return t != nullptr ? static_cast<tzbsp_app_ctx*>(t->app) : nullptr;
}

// Either value alone is enough: address 0x80000000 with length 0x201000 counts as unaligned, as
// 0x1000 is left over.
bool unaligned(uint64_t address, uint64_t length) {
  return (address % kAlign) != 0 || (length % kAlign) != 0;
}

tzbsp_shared_buffer* find_exact(tzbsp_app_ctx* ctx, uint64_t address, uint32_t length) {
  if (ctx == nullptr) return nullptr;
  for (tzbsp_shared_buffer& s : ctx->thread.shared) {
    // The size test keeps a cleared slot (base 0, size 0) from matching a request for address 0
    // and length 0.
    if (s.size != 0 && s.base == address && s.size == length) return &s;
  }
  return nullptr;
}

int cache_call(uint32_t slot, uint64_t address, uint32_t length) {
  // Until the library registers its table there is nothing to call through.
  return tzbsp_vortal_call(1, slot, address, length, 0, 0, 0, 0) == -1 ? -1 : 0;
}

}  // namespace

extern "C" {

int tzbsp_shared_buf_overlaps(uint64_t address, uint32_t length) {
  if (length == 0) return 0;
  // Both ends are inclusive, so neighbours do not collide: a buffer at 0x80000000 of 0x1000 bytes
  // ends at 0x80000fff, and a range starting at 0x80001000 is free of it.
  const uint64_t a = address, b = address + length - 1;
  for (uint32_t i = 0; i < TZBSP_APP_SLOTS; ++i) {
    const tzbsp_app_ctx* ctx = tzbsp_app_ctx_at(i);
    if (ctx == nullptr) continue;
    for (const tzbsp_shared_buffer& s : ctx->thread.shared) {
      if (s.size == 0) continue;
      const uint64_t start = s.base, end = s.base + s.size - 1;
      // In order: the range starts inside the buffer, strictly encloses it, or ends inside it.
      if ((start <= a && a <= end) || (a < start && end < b) || (start <= b && b <= end)) return 1;
    }
  }
  return 0;
}

int tzbsp_shared_buf_register(uint64_t address, uint32_t length) {
  // Subtracting a 32-bit length from the limit cannot underflow, whereas address + length could
  // wrap. A 0x1000-byte buffer may start at 0xffffff000 at the latest. This test must stay ahead
  // of the overlap check, which adds the two without a wrap test.
  if (address > kLimit - length) {
    note(kEvBeyond, address, length);
    return kEvBeyond;
  }
  if (tzbsp_is_range_in_region_list(address, length) == 0) {
    note(kEvNotRegion, address, length);
    return -1;
  }
  // Covers the slots of every live app, the caller's included, so registering the same range twice
  // is refused.
  if (tzbsp_shared_buf_overlaps(address, length) != 0) {
    note(kEvOverlap, address, length);
    return -1;
  }
  if (!tzbsp_is_one_vm_range(address, length)) {
    note(kEvNotOneVm, address, length);
    return -1;
  }
  tzbsp_app_ctx* ctx = caller();
  if (ctx == nullptr) return -1;
  tzbsp_shared_buffer* free_slot = nullptr;
  uint32_t unaligned_count = 0;
  // Runs through all slots even after a free one is found, because the unaligned count needs each
  // occupied slot.
  for (tzbsp_shared_buffer& s : ctx->thread.shared) {
    if (s.size == 0) {
      if (free_slot == nullptr) free_slot = &s;
    } else if (unaligned(s.base, s.size)) {
      ++unaligned_count;
    }
  }
  // The unaligned limit binds only a new unaligned buffer: with three already held, a 2 MiB buffer
  // at a 2 MiB boundary still gets a free slot.
  if (free_slot == nullptr || (unaligned(address, length) && unaligned_count >= kMaxUnaligned)) {
    tzbsp_log(TZBSP_LOG_APP, "(%x)", ev(kEvNoSlot));
    return -1;
  }
  // Mapped before the slot is filled, so a failed mapping leaves the slot free.
  if (tzbsp_app_mmu_map(address, address, length, kReadWrite, kAttrShared, 1) != 0) return -1;
  free_slot->base = address;
  free_slot->size = length;
  return 0;
}

int tzbsp_shared_buf_deregister(uint64_t address) {
  tzbsp_app_ctx* ctx = caller();
  if (ctx == nullptr) return -1;
  for (tzbsp_shared_buffer& s : ctx->thread.shared) {
    // The base alone identifies the buffer, since registration refuses overlapping ranges.
    if (s.size == 0 || s.base != address) continue;
    tzbsp_app_mmu_map(s.base, s.base, s.size, kReadWrite, kAttrKernel, 0);
    // Cleared after the remap, which still reads the base and size from the slot.
    s = {};
    return 0;
  }
  return -1;
}

void tzbsp_shared_buf_release_all(tzbsp_app_ctx* ctx) {
  if (ctx == nullptr) return;
  for (tzbsp_shared_buffer& s : ctx->thread.shared) {
    if (s.size == 0) continue;
    tzbsp_app_mmu_map(s.base, s.base, s.size, kReadWrite, kAttrKernel, 0);
    s = {};
  }
}

int tzbsp_shared_buf_prep_nosecure_read(uint64_t address, uint32_t length) {
  // Base and length must both equal the registered ones; part of a buffer is refused.
  if (find_exact(caller(), address, length) == nullptr) return -1;
  tzbsp_cache_prep_nosecure_read(address, length);
  return 0;
}

int tzbsp_shared_buf_prep_secure_read(uint64_t address, uint32_t length) {
  if (find_exact(caller(), address, length) == nullptr) return -1;
  tzbsp_cache_prep_secure_read(address, length);
  return 0;
}

int tzbsp_cache_prep_secure_read(uint64_t address, uint32_t length) {
  return cache_call(kSlotPrepSecureRead, address, length);
}
int tzbsp_cache_prep_nosecure_read(uint64_t address, uint32_t length) {
  return cache_call(kSlotPrepNosecureRead, address, length);
}
int tzbsp_cache_flush(uint64_t address, uint32_t length) {
  return cache_call(kSlotFlush, address, length);
}

}  // extern "C"
