// The kernel layer of the crypto API: hash, HMAC, CMAC, cipher and key
// derivation over small heap handles. Results: 0, -16 bad argument, -4
// unknown parameter or mode, -1 failure (every engine failure).
#ifndef SECURE_CRYPTO_CE_KERNEL_API_H_
#define SECURE_CRYPTO_CE_KERNEL_API_H_

#include <stdint.h>

// Kernel hash numbers: 2 SHA-1, 3 SHA-256 (kHashSha1/kHashSha256 of
// sw_hash.h). tzbsp_hmac and tzbsp_hmac_init take the engine's 1 and 2.
struct tzbsp_hash_ctx;
struct tzbsp_cipher_ctx;

int tzbsp_hash(uint32_t alg, const uint8_t *data, uint32_t length, uint8_t *digest,
               uint32_t digest_length);
int tzbsp_hash_init(uint32_t alg, tzbsp_hash_ctx **ctx);
int tzbsp_hash_update(tzbsp_hash_ctx *ctx, const uint8_t *data, uint32_t length);
int tzbsp_hash_final(tzbsp_hash_ctx *ctx, uint8_t *digest, uint32_t digest_length);
int tzbsp_hash_free_ctx(tzbsp_hash_ctx *ctx);
int tzbsp_hash_reset(tzbsp_hash_ctx *ctx);
// 0 mode (u32 0 hash, 1 HMAC), 1 HMAC key (value, length), 2 position flag
// (u32 0 or 1).
int tzbsp_hash_set_param(tzbsp_hash_ctx *ctx, uint32_t param, const void *value, uint32_t length);

int tzbsp_hmac(uint32_t alg, const uint8_t *msg, uint32_t length, const uint8_t *key,
               uint16_t key_length, uint8_t *mac);
int tzbsp_hmac_init(uint32_t alg, tzbsp_hash_ctx **ctx);
int tzbsp_hmac_update(tzbsp_hash_ctx *ctx, const uint8_t *data, uint32_t length);
int tzbsp_hmac_final(tzbsp_hash_ctx *ctx, uint8_t *mac, uint32_t mac_length);
int tzbsp_hmac_free_ctx(tzbsp_hash_ctx *ctx);
// Host tests' power-on: no live hash or HMAC handles.
void tzbsp_hash_handles_forget(void);

// alg 1 AES-128, 2 AES-256.
int tzbsp_cmac(uint32_t alg, const uint8_t *msg, uint32_t length, const uint8_t *key,
               uint32_t key_length, uint8_t *mac, uint32_t mac_length);

// Cipher handles: algorithm 0 AES-128, 1 AES-256, 2 Triple DES.
enum : uint32_t {
  TZBSP_CIPHER_PARAM_KEY = 0,
  TZBSP_CIPHER_PARAM_IV = 1,
  TZBSP_CIPHER_PARAM_MODE = 2,
  TZBSP_CIPHER_PARAM_PAD = 3,
  TZBSP_CIPHER_PARAM_NONCE = 4,
  TZBSP_CIPHER_PARAM_XTS_KEY = 5,
  TZBSP_CIPHER_PARAM_XTS_DU_SIZE = 6,
  TZBSP_CIPHER_PARAM_CCM_PAYLOAD_LEN = 7,
  TZBSP_CIPHER_PARAM_CCM_MAC_LEN = 8,
  TZBSP_CIPHER_PARAM_CCM_AAD_LEN = 9,
  TZBSP_CIPHER_PARAM_HW_KEY = 10,
};
// Padding modes: 0 random bytes then a length byte, 1 PKCS#7, 2 none.
enum : uint32_t {
  TZBSP_CIPHER_PAD_RANDOM = 0,
  TZBSP_CIPHER_PAD_PKCS7 = 1,
  TZBSP_CIPHER_PAD_NONE = 2
};
int tzbsp_cipher_init(uint32_t alg, tzbsp_cipher_ctx **ctx);
int tzbsp_cipher_free_ctx(tzbsp_cipher_ctx *ctx);
int tzbsp_cipher_set_param(tzbsp_cipher_ctx *ctx, uint32_t param, const void *value,
                           uint32_t length);
int tzbsp_cipher_get_param(tzbsp_cipher_ctx *ctx, uint32_t param, void *value, uint32_t *length);
int tzbsp_cipher_encrypt(tzbsp_cipher_ctx *ctx, const uint8_t *in, uint32_t length, uint8_t *out,
                         uint32_t *out_length);
int tzbsp_cipher_decrypt(tzbsp_cipher_ctx *ctx, const uint8_t *in, uint32_t length, uint8_t *out,
                         uint32_t *out_length);
// Cipher and hash in one pass: the cipher handle's data ciphered into out
// (which holds length bytes; no padding) and hashed with the hash handle
// (the input, or the output with its position flag set) and finished; the
// digest needs 20 (SHA-1) or 32 (SHA-256) bytes.
int tzbsp_cipher_hash_encrypt(tzbsp_cipher_ctx *ctx, tzbsp_hash_ctx *hash, const uint8_t *in,
                              uint32_t length, uint8_t *out, uint32_t *out_length, uint8_t *digest,
                              uint32_t digest_length);
int tzbsp_cipher_hash_decrypt(tzbsp_cipher_ctx *ctx, tzbsp_hash_ctx *hash, const uint8_t *in,
                              uint32_t length, uint8_t *out, uint32_t *out_length, uint8_t *digest,
                              uint32_t digest_length);

// Key derivation (counter mode, AES-CMAC) as tzbsp_derive_key (ce_api.h);
// 0, or -1 for any failure.
int tzbsp_kdf(const uint8_t *key, uint32_t key_length, const uint8_t *label, uint32_t label_length,
              const uint8_t *context, uint32_t context_length, uint8_t *output,
              uint32_t output_length);

#endif  // SECURE_CRYPTO_CE_KERNEL_API_H_
