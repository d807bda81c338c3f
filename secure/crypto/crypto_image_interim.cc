// The kernel hash API of the QEMU image over the software hashes, until the
// board models the crypto engine and its BAM; host builds hash through the
// engine (ce_kernel_api.cc).
#include "secure/crypto/crypto_interim.h"
#include "secure/crypto/sw_hash.h"

struct tzbsp_hash_ctx {
  uint32_t alg;
  uint8_t buffer[64];
  union {
    sha1_ctx sha1;
    sha256_ctx sha256;
  };
};

int tzbsp_hash_init(uint32_t alg, tzbsp_hash_ctx **ctx) {
  if (!ctx || (alg != kHashSha1 && alg != kHashSha256)) return -16;
  tzbsp_hash_ctx *c = static_cast<tzbsp_hash_ctx *>(tzbsp_malloc(sizeof(tzbsp_hash_ctx)));
  if (!c) return -1;
  c->alg = alg;
  if (alg == kHashSha1) {
    sha1_init(&c->sha1);
  } else {
    sha256_init(&c->sha256);
  }
  *ctx = c;
  return 0;
}

int tzbsp_hash_update(tzbsp_hash_ctx *ctx, const uint8_t *data, uint32_t length) {
  if (!ctx || (!data && length)) return -16;
  if (length == 0) return 0;
  uint32_t buffered;
  if (ctx->alg == kHashSha1) {
    sha1_update(&ctx->sha1, ctx->buffer, &buffered, data, length);
  } else {
    sha256_update(&ctx->sha256, ctx->buffer, 0, data, length);
  }
  return 0;
}

int tzbsp_hash_final(tzbsp_hash_ctx *ctx, uint8_t *digest, uint32_t digest_length) {
  if (!ctx || !digest) return -16;
  if (digest_length < (ctx->alg == kHashSha1 ? 20u : 32u)) return -1;
  if (ctx->alg == kHashSha1) {
    sha1_final(&ctx->sha1, ctx->buffer, 0, digest);
  } else {
    sha256_final(&ctx->sha256, ctx->buffer, 0, digest);
  }
  return 0;
}

int tzbsp_hash_free_ctx(tzbsp_hash_ctx *ctx) {
  if (!ctx) return -16;
  tzbsp_memset_byte(ctx, 0, sizeof(*ctx));
  tzbsp_free(ctx);
  return 0;
}

int tzbsp_hash(uint32_t alg, const uint8_t *data, uint32_t length, uint8_t *digest,
               uint32_t digest_length) {
  tzbsp_hash_ctx *ctx = nullptr;
  int rc = tzbsp_hash_init(alg, &ctx);
  if (rc) return rc;
  rc = tzbsp_hash_update(ctx, data, length);
  if (rc == 0) rc = tzbsp_hash_final(ctx, digest, digest_length);
  int free_rc = tzbsp_hash_free_ctx(ctx);
  return rc ? rc : free_rc;
}

// Key derivation needs the engine's AES, which the board does not model yet:
// every request fails.
int tzbsp_kdf(const uint8_t *key, uint32_t key_length, const uint8_t *label, uint32_t label_length,
              const uint8_t *context, uint32_t context_length, uint8_t *output,
              uint32_t output_length) {
  (void)key;
  (void)key_length;
  (void)label;
  (void)label_length;
  (void)context;
  (void)context_length;
  (void)output;
  (void)output_length;
  return -1;
}

// HMAC and the cipher handles need the engine too: until the board models it,
// no handle is made and no MAC computed (the secure channel's wrap and unwrap
// fail with its allocation and MAC events).
int tzbsp_hmac(uint32_t alg, const uint8_t *msg, uint32_t length, const uint8_t *key,
               uint16_t key_length, uint8_t *mac) {
  (void)alg;
  (void)msg;
  (void)length;
  (void)key;
  (void)key_length;
  (void)mac;
  return -1;
}

int tzbsp_cipher_init(uint32_t alg, tzbsp_cipher_ctx **ctx) {
  (void)alg;
  if (ctx) *ctx = nullptr;
  return -1;
}

int tzbsp_cipher_free_ctx(tzbsp_cipher_ctx *ctx) { return ctx ? -1 : -16; }

int tzbsp_cipher_set_param(tzbsp_cipher_ctx *ctx, uint32_t param, const void *value,
                           uint32_t length) {
  (void)ctx;
  (void)param;
  (void)value;
  (void)length;
  return -16;
}

int tzbsp_cipher_encrypt(tzbsp_cipher_ctx *ctx, const uint8_t *in, uint32_t length, uint8_t *out,
                         uint32_t *out_length) {
  (void)ctx;
  (void)in;
  (void)length;
  (void)out;
  (void)out_length;
  return -16;
}

int tzbsp_cipher_decrypt(tzbsp_cipher_ctx *ctx, const uint8_t *in, uint32_t length, uint8_t *out,
                         uint32_t *out_length) {
  (void)ctx;
  (void)in;
  (void)length;
  (void)out;
  (void)out_length;
  return -16;
}
