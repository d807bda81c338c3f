// Shared buffers: ranges of normal-world memory that an app maps into its
// own address space (at their own addresses) for bulk exchange with its
// client, six slots per app, and the common library's cache-maintenance
// callbacks that keep the secure and normal views of them coherent.
#ifndef SECURE_APPS_APP_SHARED_BUF_H_
#define SECURE_APPS_APP_SHARED_BUF_H_

#include <stdint.h>

struct tzbsp_app_ctx;

constexpr uint32_t TZBSP_SHARED_BUFS = 6;

extern "C" {

// System calls -0xfc to -0xf9 of the calling app. Register answers 0, -53
// (the buffer would reach past 64 GiB) or -1; the others 0 or -1.
int tzbsp_shared_buf_register(uint64_t address, uint32_t length);
int tzbsp_shared_buf_deregister(uint64_t address);
int tzbsp_shared_buf_prep_nosecure_read(uint64_t address, uint32_t length);
int tzbsp_shared_buf_prep_secure_read(uint64_t address, uint32_t length);
// 1 when the range overlaps a buffer any live app has registered.
int tzbsp_shared_buf_overlaps(uint64_t address, uint32_t length);
// An ending app's buffers: each is remapped kernel-only and its slot freed.
void tzbsp_shared_buf_release_all(tzbsp_app_ctx* ctx);

// The common library's cache operations over (address, length): 0, or -1
// while the library has not registered its callbacks.
int tzbsp_cache_prep_secure_read(uint64_t address, uint32_t length);
int tzbsp_cache_prep_nosecure_read(uint64_t address, uint32_t length);
int tzbsp_cache_flush(uint64_t address, uint32_t length);

}  // extern "C"

#endif  // SECURE_APPS_APP_SHARED_BUF_H_
