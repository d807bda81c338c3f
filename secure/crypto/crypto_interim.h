// The kernel services that the software cryptography calls. The heap, the
// constant-time comparison and the random-number generator are the kernel's
// own (their declarations are included from secure/kernel). The wiping
// memset and a few small helpers of the secure-boot library are interim
// bodies in crypto_interim.cc, with the names and signatures of the real
// services.
#ifndef SECURE_CRYPTO_CRYPTO_INTERIM_H_
#define SECURE_CRYPTO_CRYPTO_INTERIM_H_

#include <stddef.h>
#include <stdint.h>

// tzbsp_malloc and tzbsp_free: the kernel heap.
#include "secure/kernel/kernel_deps.h"
// tzbsp_memcmp_consttime: 0 when the n bytes are equal, 1 otherwise; reads
// all n bytes whatever they hold.
#include "secure/kernel/devcfg.h"
// tzbsp_prng_getdata: fills the buffer from the random-number generator and
// returns the number of bytes written (0 for a null buffer or zero length).
#include "secure/crypto/prng.h"

// The kernel hash API and key derivation (ce_kernel_api.cc and ce_api.cc over
// the crypto engine).
#include "secure/crypto/ce_kernel_api.h"

// tzbsp_bn_add_words: the multi-word addition of the big-number code.
#include "secure/security/bn_words.h"

// Fills length bytes with the byte value and returns ptr; the writes are not
// optimised away, so it also serves to wipe secrets (secure/security/
// fuse_rows.cc).
void *tzbsp_memset_byte(void *ptr, int value, uint32_t length);

// Adds a*b to the 64-bit column sum and increments *carry when it wraps.
void ecc_mul_acc(uint32_t *carry, uint64_t *sum, uint32_t a, uint32_t b);

// Fills the buffer from tzbsp_prng_getdata: 0 when every byte came, 1 when
// fewer came, 16 for a null buffer or zero length (secure/security/p256.cc).
int ecc_os_random(uint8_t *buffer, uint32_t length);

#endif  // SECURE_CRYPTO_CRYPTO_INTERIM_H_
