// Interim stand-ins for the kernel services that the software cryptography
// calls: the kernel heap, the kernel hash API, the random-number generator,
// the constant-time comparison and a few small helpers of the secure-boot
// library. Each keeps the name and signature of the real service so that the
// real one replaces it by deleting this header and crypto_interim.cc.
#ifndef SECURE_CRYPTO_CRYPTO_INTERIM_H_
#define SECURE_CRYPTO_CRYPTO_INTERIM_H_

#include <stddef.h>
#include <stdint.h>

// Kernel heap. Today: the host's malloc and free.
void *tzbsp_malloc(uint32_t size);
void tzbsp_free(void *ptr);

// Random-number generator: fills the buffer and returns the number of bytes
// written (0 for a null buffer or zero length). Today: a deterministic
// generator (see crypto_interim_prng_seed) instead of the hardware block.
uint32_t tzbsp_prng_getdata(uint8_t *buffer, uint32_t length);

// Kernel hash API, algorithms 2 (SHA-1) and 3 (SHA-256); 0 or a negative code.
// Today: the software hashes of sw_hash.h instead of the crypto engine.
struct tzbsp_hash_ctx;
int tzbsp_hash(uint32_t alg, const uint8_t *data, uint32_t length, uint8_t *digest,
               uint32_t digest_length);
int tzbsp_hash_init(uint32_t alg, tzbsp_hash_ctx **ctx);
int tzbsp_hash_update(tzbsp_hash_ctx *ctx, const uint8_t *data, uint32_t length);
int tzbsp_hash_final(tzbsp_hash_ctx *ctx, uint8_t *digest, uint32_t digest_length);
int tzbsp_hash_free_ctx(tzbsp_hash_ctx *ctx);

// 0 when the n bytes are equal, 1 otherwise; reads all n bytes whatever they
// hold. Today: a local copy of the device layer's routine.
int tzbsp_memcmp_consttime(const void *a, const void *b, uint32_t n);

// Fills length bytes with the byte value and returns ptr; the writes are not
// optimised away, so it also serves to wipe secrets. Today: a byte loop.
void *tzbsp_memset_byte(void *ptr, int value, uint32_t length);

// out = a + b over count words, returns the carry (out may be a).
// Today: a word loop.
uint32_t ce_words_add_into(uint32_t *out, const uint32_t *a, const uint32_t *b, uint64_t count);

// Adds a*b to the 64-bit column sum and increments *carry when it wraps.
void ecc_mul_acc(uint32_t *carry, uint64_t *sum, uint32_t a, uint32_t b);

// Fills the buffer from tzbsp_prng_getdata: 0 when every byte came, 1 when
// fewer came, 16 for a null buffer or zero length.
int ecc_os_random(uint8_t *buffer, uint32_t length);

// Test controls of the interim layers (host builds only).
// Restarts the deterministic random sequence.
void crypto_interim_prng_seed(uint64_t seed);
// Lets only the next `bytes` random bytes through; later reads come short.
// A negative value removes the limit.
void crypto_interim_prng_limit(int64_t bytes);
// Makes every tzbsp_malloc after the next `allocations` ones fail; negative
// removes the limit.
void crypto_interim_malloc_limit(int64_t allocations);

#endif  // SECURE_CRYPTO_CRYPTO_INTERIM_H_
