/*
 * Clears memory left over from earlier peripheral images, guided by a region record whose digest
 * is checked before its entries are believed. The scrub entry point picks one of three paths:
 * clear just the record, scrub the whole image area and rebuild the record, or scrub the region of
 * entry 7. Both scrubbing paths go through one range function that cuts out the kernel window and
 * hands the rest to a block-wise zeroing loop. The area and window limits come from shared
 * settings that are loaded on first use.
 */
#include "secure/security/pil_scrub.h"

#include <string.h>

#include "secure/crypto/ce_kernel_api.h"
#include "secure/kernel/debug_policy.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/log.h"
#include "secure/kernel/oem_config.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/target_hooks.h"
#include "secure/monitor/mon_lib.h"

namespace {

constexpr uint32_t kEvHashFailed = 0x070000a2;
constexpr uint32_t kEvDigestMismatch = 0x070000a3;
constexpr uint32_t kEvLoaderIndex = 0x0700004f;
constexpr uint64_t kScrubBlock = 128;
constexpr uint32_t kScrubEntry = 7;
constexpr uint32_t kLoaderTableSize = 4;

void log_event(uint32_t event) { tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{event}); }

// Zeroes whole 128-byte blocks from start, each with interrupts masked so
// that no handler sees a half-cleared block.
void zero_blocks(uint64_t start, uint64_t length) {
  // The count rounds down, so a tail shorter than a block stays: 0x1ff bytes give 3 blocks, or
  // 0x180 bytes.
  for (uint64_t n = length / kScrubBlock, at = start; n != 0; --n, at += kScrubBlock) {
    void* p = phys_ptr(at, kScrubBlock);
    // A block without a mapping is skipped and the loop goes on with the next one.
    if (p == nullptr) continue;
    const uint32_t saved = tzbsp_int_save_disable();
    memset(p, 0, kScrubBlock);
    tzbsp_int_restore(saved);
  }
}

// The peripheral-image area and the subsystem window, as start-up read them
// from the device maker's settings.
const tzbsp_pil_regions* pil_regions() {
  const tzbsp_pil_regions* r = tzbsp_oem_pil_region_values();
  // An end address of 0 is taken to mean that the settings have not been read yet.
  if (r->secure_app_end == 0) tzbsp_oem_get_pil_load_regions();
  return r;
}

}  // namespace

extern "C" {

void tzbsp_scrub_outside_kernel(uint64_t start, uint64_t length) {
  // An empty range, or one whose end wraps past 64 bits, clears nothing.
  if (length == 0 || start + length < start) return;
  const uint64_t end = start + length;
  if (start < TZBSP_SCRUB_KERNEL_START) {
    const uint64_t stop = end < TZBSP_SCRUB_KERNEL_START ? end : TZBSP_SCRUB_KERNEL_START;
    zero_blocks(start, stop - start);
  }
  if (end > TZBSP_SCRUB_KERNEL_END) {
    const uint64_t from = start > TZBSP_SCRUB_KERNEL_END ? start : TZBSP_SCRUB_KERNEL_END;
    const uint64_t above = end - TZBSP_SCRUB_KERNEL_END;
    // The smaller value is right in both cases. For start 0x873fff00 and length 0x300, above is
    // 0x200, so clearing runs from 0x87400000 to 0x87400200; a range wholly above the window keeps
    // its own length.
    zero_blocks(from, length < above ? length : above);
  }
}

int tzbsp_pil_region_get(uint64_t* start, uint64_t* end) {
  const tzbsp_pil_regions* r = pil_regions();
  if (start != nullptr) *start = r->subsys_start;
  if (end != nullptr) *end = r->subsys_end;
  return 0;
}

void tzbsp_pil_region_scrub(void) {
  const uint64_t at = tzbsp_region_table_addr();
  uint8_t* record =
      at != 0 ? static_cast<uint8_t*>(phys_ptr(at, TZBSP_REGION_RECORD_SIZE)) : nullptr;
  if (record == nullptr) return;
  // Debugging and crash dumps want the previous images kept.
  if (tzbsp_crash_dump_allowed() || !tzbsp_oem_get_clear_pil_region()) {
    memset(record, 0, TZBSP_REGION_RECORD_SIZE);
    return;
  }
  uint8_t digest[32];
  const int rc = tzbsp_hash(3, record, TZBSP_REGION_RECORD_DIGEST_AT, digest, sizeof(digest));
  uint8_t* entry7 = record + kScrubEntry * 16;
  const uint64_t zero = 0;
  // rc is tested first because digest holds nothing usable when hashing failed.
  if (rc != 0 || memcmp(digest, record + TZBSP_REGION_RECORD_DIGEST_AT, 32) != 0) {
    log_event(rc != 0 ? kEvHashFailed : kEvDigestMismatch);
    const tzbsp_pil_regions* r = pil_regions();
    const uint64_t area = TZBSP_PIL_SECURE_APP_START;
    // The comparison keeps the subtraction from wrapping when the area is empty.
    if (r->secure_app_end > area) tzbsp_scrub_outside_kernel(area, r->secure_app_end - area);
    memset(record, 0, TZBSP_REGION_RECORD_DIGEST_AT);
    const uint64_t size = r->subsys_end - r->subsys_start;
    memcpy(record, &r->subsys_start, 8);
    memcpy(record + 8, &size, 8);
    return;
  }
  uint64_t base = 0, size = 0;
  memcpy(&base, entry7, 8);
  memcpy(&size, entry7 + 8, 8);
  // With base 0x87400123 and size 0x1085, clearing starts at 0x87400000 and covers 33 blocks, up
  // to 0x87401080.
  if (size != 0) tzbsp_scrub_outside_kernel(base & ~uint64_t{0xfff}, size);
  memcpy(entry7 + 8, &zero, 8);
}

int tzbsp_pil_hook_load(void) { return 0; }
int tzbsp_pil_hook_prepare(uint32_t peripheral, int32_t entry) {
  (void)peripheral;
  (void)entry;
  return 0;
}
int tzbsp_pil_hook_state(uint32_t peripheral, uint32_t state) {
  (void)peripheral;
  (void)state;
  return 0;
}
uint32_t tzbsp_platform_value_32(void) { return 0x20; }
uint32_t tzbsp_platform_value_16(void) { return 0x10; }
uint32_t tzbsp_loader_table_size(void) { return kLoaderTableSize; }
int tzbsp_loader_index_check(uint32_t index) {
  // Indices 0 to 3 pass; 4 is the first one logged and refused.
  if (index < kLoaderTableSize) return 0;
  log_event(kEvLoaderIndex);
  return -16;
}
uint32_t tzbsp_loader_flag(void) { return 1; }

void tzbsp_crash_halt_hook(void) {
  tzbsp_fatal_hw_signal();  // 2 into the halt-request register
  hwio_write32(0x09300040, 1);
  hwio_write32(0x01c00040, 1);
  hwio_write32(0x02080040, 1);
}

}  // extern "C"
