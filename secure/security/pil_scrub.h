// Start-up scrub of the memory that peripheral images were loaded into, and
// the small fixed-answer hooks of the image loaders and the fatal path.
//
// The boot chain leaves a 256-byte region record: 14 {u64 base, u64 size}
// entries followed by the SHA-256 digest of those 224 bytes. Entry 7 names
// the region to scrub; entry 0 the subsystem load window. A record whose
// digest does not hold is distrusted: the whole peripheral-image area is
// scrubbed and the record is rewritten with entry 0 alone.
#ifndef SECURE_SECURITY_PIL_SCRUB_H_
#define SECURE_SECURITY_PIL_SCRUB_H_

#include <stdint.h>

// The kernel's own window, never scrubbed.
constexpr uint64_t TZBSP_SCRUB_KERNEL_START = 0x86300000;
constexpr uint64_t TZBSP_SCRUB_KERNEL_END = 0x87400000;
constexpr uint32_t TZBSP_REGION_RECORD_ENTRIES = 14;
constexpr uint32_t TZBSP_REGION_RECORD_DIGEST_AT = 0xe0;
constexpr uint32_t TZBSP_REGION_RECORD_SIZE = 256;

extern "C" {

// Runs first in the platform start-up.
void tzbsp_pil_region_scrub(void);
// Zeroes [start, start + length) except what lies in the kernel window, in
// 128-byte blocks (a tail shorter than a block stays).
void tzbsp_scrub_outside_kernel(uint64_t start, uint64_t length);
// The subsystem load window that entry 0 describes: 0.
int tzbsp_pil_region_get(uint64_t* start, uint64_t* end);

// Loader hooks with fixed answers on this platform.
int tzbsp_pil_hook_load(void);
int tzbsp_pil_hook_prepare(uint32_t peripheral, int32_t entry);
int tzbsp_pil_hook_state(uint32_t peripheral, uint32_t state);
uint32_t tzbsp_platform_value_32(void);
uint32_t tzbsp_platform_value_16(void);
uint32_t tzbsp_loader_table_size(void);
// 0 for an index inside the loader's four-entry table, else -16.
int tzbsp_loader_index_check(uint32_t index);
uint32_t tzbsp_loader_flag(void);

// The fatal path's last writes before the target halts.
void tzbsp_crash_halt_hook(void);

}  // extern "C"

#endif  // SECURE_SECURITY_PIL_SCRUB_H_
