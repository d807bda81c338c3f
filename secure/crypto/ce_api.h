// The kernel's crypto API over the crypto engine. The engine layer
// (tzbsp_ce_*) keeps the engine's reference count and bandwidth vote, owns
// the hash and cipher contexts, buffers hash input in 64-byte blocks, splits
// data into pieces the engine takes, and builds HMAC and AES-CMAC on the
// engine's hash and AES; its results are 0, 1 (failure or engine not
// acquired), 2 (bad argument) and 3 (not supported by this engine). The
// kernel layer (tzbsp_hash*, tzbsp_hmac*, tzbsp_cipher*, tzbsp_cmac,
// tzbsp_kdf; declared in crypto_interim.h where callers already find them)
// wraps it in small heap handles and answers 0, -16 (bad argument), -4
// (unknown parameter or mode) or -1 (failure).
//
// Hash numbers stay at their interfaces: the engine's 1 SHA-1 and 2 SHA-256
// (also tzbsp_hmac's), the kernel hash calls' 2 SHA-1 and 3 SHA-256.
#ifndef SECURE_CRYPTO_CE_API_H_
#define SECURE_CRYPTO_CE_API_H_

#include <stdint.h>

#include "secure/crypto/ce_engine.h"

// A {pointer, length} list entry of the engine-layer calls.
struct tzbsp_ce_buf {
  void* data;
  uint32_t length;
};

extern "C" {

int tzbsp_ce_acquire(void);
int tzbsp_ce_release(void);
// The reference count (for tests).
uint32_t tzbsp_ce_refs(void);
// Host tests' power-on: no references, the engine not yet started.
void tzbsp_ce_api_forget(void);

int tzbsp_ce_hash_ctx_alloc(tzbsp_ce_hash_ctx** ref, uint32_t alg);
int tzbsp_ce_hash_ctx_free(tzbsp_ce_hash_ctx** ref);
int tzbsp_ce_hash_reset(tzbsp_ce_hash_ctx* ctx);
int tzbsp_ce_hash_update(tzbsp_ce_hash_ctx* ctx, const tzbsp_ce_buf* in, uint32_t count);
int tzbsp_ce_hash_final(tzbsp_ce_hash_ctx* ctx, tzbsp_ce_buf* digest, uint32_t count);
enum : uint32_t {
  TZBSP_CE_HASH_PARAM_MODE = 1,
  TZBSP_CE_HASH_PARAM_HMAC_KEY = 2,
  TZBSP_CE_HASH_PARAM_CMAC_KEY = 3,
  TZBSP_CE_HASH_PARAM_POSITION = 4,
};
int tzbsp_ce_hash_set_param(tzbsp_ce_hash_ctx* ctx, uint32_t param, const void* value,
                            uint32_t length, uint32_t alg);

int tzbsp_ce_hmac(const uint8_t* key, uint32_t key_length, const tzbsp_ce_buf* msg, uint32_t count,
                  tzbsp_ce_buf* mac, uint32_t alg);
int tzbsp_ce_hmac_init(tzbsp_ce_hash_ctx** ref, uint32_t alg);
int tzbsp_ce_hmac_update(tzbsp_ce_hash_ctx* ctx, const tzbsp_ce_buf* in, uint32_t count);
int tzbsp_ce_hmac_final(tzbsp_ce_hash_ctx* ctx, tzbsp_ce_buf* mac, uint32_t count);
// key_size 0: AES-128, 1: AES-256. The MAC list's length (8..16) is how much
// of the MAC is copied.
int tzbsp_ce_cmac(const uint8_t* key, uint32_t key_length, const tzbsp_ce_buf* msg, uint32_t count,
                  tzbsp_ce_buf* mac, uint32_t key_size);

int tzbsp_ce_cipher_ctx_alloc(tzbsp_ce_cipher_ctx** ref, uint32_t alg);
int tzbsp_ce_cipher_ctx_free(tzbsp_ce_cipher_ctx** ref);
int tzbsp_ce_cipher_reset(tzbsp_ce_cipher_ctx* ctx);
enum : uint32_t {
  TZBSP_CE_CIPHER_PARAM_DIRECTION = 1,
  TZBSP_CE_CIPHER_PARAM_KEY = 2,
  TZBSP_CE_CIPHER_PARAM_IV = 3,
  TZBSP_CE_CIPHER_PARAM_MODE = 4,
  TZBSP_CE_CIPHER_PARAM_NONCE = 5,
  TZBSP_CE_CIPHER_PARAM_XTS_KEY = 6,
  TZBSP_CE_CIPHER_PARAM_XTS_DU_SIZE = 7,
  TZBSP_CE_CIPHER_PARAM_CCM_PAYLOAD_LEN = 8,
  TZBSP_CE_CIPHER_PARAM_CCM_MAC_LEN = 9,
  TZBSP_CE_CIPHER_PARAM_HW_KEY = 10,
  TZBSP_CE_CIPHER_PARAM_CCM_AAD_LEN = 16,
};
int tzbsp_ce_cipher_set_param(tzbsp_ce_cipher_ctx* ctx, uint32_t param, const void* value,
                              uint32_t length);
int tzbsp_ce_cipher_get_param(tzbsp_ce_cipher_ctx* ctx, uint32_t param, void* value,
                              uint32_t length);
// Ciphers in into out in pieces the engine takes; the context's IV carries
// from piece to piece and call to call. XTS pieces end on a data-unit
// boundary, so a call over one data unit longer than a piece is refused (2).
int tzbsp_ce_cipher_data(tzbsp_ce_cipher_ctx* ctx, const tzbsp_ce_buf* in, uint32_t count,
                         tzbsp_ce_buf* out);
// Ciphers in into out and hashes the same data in one pass per piece (the
// input, or the output when the hash context's position flag is set): the
// whole data as the rest of the hash context's message, finished at the end
// (HMAC contexts included); the 20- or 32-byte digest goes to digest, which
// holds digest_length (at most 32) bytes. CCM is not combined (3).
int tzbsp_ce_cipher_hash_data(tzbsp_ce_cipher_ctx* ctx, tzbsp_ce_hash_ctx* hash,
                              const tzbsp_ce_buf* in, uint32_t count, tzbsp_ce_buf* out,
                              uint8_t* digest, uint32_t digest_length);

// One-call forms. tzbsp_ce_hash_oneshot feeds each of the count buffers to
// the context in turn and writes the digest, as update and final would;
// the first failure is returned. tzbsp_ce_cipher_oneshot runs AES over the
// data with the given key (16 bytes AES-128, 32 AES-256) in the engine's
// block mode, direction 0 encrypting and 1 decrypting, through a context of
// its own: 0, 2 for bad arguments, else the engine's failure.
int tzbsp_ce_hash_oneshot(tzbsp_ce_hash_ctx* ctx, const tzbsp_ce_buf* in, uint32_t count,
                          tzbsp_ce_buf* digest);
int tzbsp_ce_cipher_oneshot(const uint8_t* key, uint32_t key_length, const tzbsp_ce_buf* in,
                            uint32_t count, tzbsp_ce_buf* out, uint32_t direction);

// SP 800-108 counter-mode key derivation with AES-CMAC: output_length bytes
// from the key (16 bytes AES-128, 32 AES-256, null the engine's hardware
// key), the label and the context. 0; 1 for bad arguments or a failure; 4
// when the device's derive-key gate refuses. tzbsp_kdf (ce_kernel_api.h)
// answers -1 for any of these.
int tzbsp_derive_key(const uint8_t* key, uint32_t key_length, const uint8_t* label,
                     uint32_t label_length, const uint8_t* context, uint32_t context_length,
                     uint8_t* output, uint32_t output_length);

}  // extern "C"

#endif  // SECURE_CRYPTO_CE_API_H_
