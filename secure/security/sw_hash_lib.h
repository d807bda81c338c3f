// The software hash and HMAC library: heap contexts over the software hash
// cores (SHA-1, SHA-224, SHA-256, SHA-384, SHA-512, MD5), fed through
// one-record buffer lists, and HMAC (RFC 2104) over them. The keystore and
// the replay-protected storage use it where the crypto engine is not wanted.
//
// Results: 0; 15 no memory; 16 misuse (a bad algorithm, argument or list; a
// misused context is freed); -16 a missing context or buffer on the plain
// update and final; 1 a failed hash step inside HMAC.
#ifndef SECURE_SECURITY_SW_HASH_LIB_H_
#define SECURE_SECURITY_SW_HASH_LIB_H_

#include <stdint.h>

#include "secure/crypto/sw_hash.h"

struct tzbsp_sw_hash_ctx;

// One record of a buffer list.
struct tzbsp_sw_buf {
  const uint8_t* data;
  uint32_t length;
};
struct tzbsp_sw_out_buf {
  uint8_t* data;
  uint32_t length;
};

extern "C" {

// Digest length of an algorithm code (2..7), 0 for any other.
uint32_t tzbsp_sw_hash_digest_length(uint32_t alg);

int tzbsp_sw_hash_create(tzbsp_sw_hash_ctx** ctx, uint32_t alg);
int tzbsp_sw_hash_update(tzbsp_sw_hash_ctx* ctx, const uint8_t* data, uint32_t length);
// Only a count of 1 is accepted.
int tzbsp_sw_hash_update_list(tzbsp_sw_hash_ctx* ctx, const tzbsp_sw_buf* list, uint32_t count);
// Write the full digest (the buffer must hold it) and free the context.
int tzbsp_sw_hash_final(tzbsp_sw_hash_ctx* ctx, uint8_t* out, uint32_t out_length);
int tzbsp_sw_hash_final_list(tzbsp_sw_hash_ctx* ctx, const tzbsp_sw_out_buf* out);
int tzbsp_sw_hash_reset(tzbsp_sw_hash_ctx* ctx);
int tzbsp_sw_hash(uint32_t alg, const uint8_t* data, uint32_t length, uint8_t* out,
                  uint32_t out_length);

int tzbsp_sw_hmac(const uint8_t* key, uint32_t key_length, const tzbsp_sw_buf* message,
                  uint32_t count, const tzbsp_sw_out_buf* out, uint32_t alg);

// The library's only contact with the kernel: heap, copy, fill, compare.
int tzbsp_sw_hash_malloc(void** out, uint32_t size);
void tzbsp_sw_hash_free(void* p);
void tzbsp_sw_hash_memcpy(void* dst, const void* src, uint32_t length);
void tzbsp_sw_hash_memset(void* dst, uint8_t value, uint32_t length);
// 0 when equal, 1 otherwise (time independent of where they differ).
int tzbsp_sw_hash_memcmp(const void* a, const void* b, uint32_t length);

}  // extern "C"

#endif  // SECURE_SECURITY_SW_HASH_LIB_H_
