// Software SHA-1, SHA-224, SHA-256, SHA-384, SHA-512 (FIPS 180-4) and MD5
// (RFC 1321) for kernel code that hashes without the crypto engine.
//
// SHA-1, SHA-224/256 and MD5 keep their 64-byte block buffer outside the
// context: the caller passes it to every update and final. Their contexts are
// 384-byte records with the bit count in words 16 and 17; the SHA-384/512
// context holds its own buffer (208 bytes). Finals wipe the context.
#ifndef SECURE_CRYPTO_SW_HASH_H_
#define SECURE_CRYPTO_SW_HASH_H_

#include <stdint.h>

// Algorithm ids, shared with the RSA paddings.
enum : uint32_t {
  kHashSha1 = 2,
  kHashSha256 = 3,
  kHashSha224 = 4,
  kHashSha384 = 5,
  kHashSha512 = 6,
  kHashMd5 = 7,
};

struct sha1_ctx {
  uint32_t h[5];
  uint32_t reserved[11];
  uint32_t count_lo;  // bits, modulo 2^64
  uint32_t count_hi;
  uint32_t spare[78];
};

struct sha256_ctx {
  uint32_t h[8];
  uint32_t reserved[8];
  uint32_t count_lo;
  uint32_t count_hi;
  uint32_t spare[78];
};

struct md5_ctx {
  uint32_t state[4];
  uint32_t reserved[12];
  uint32_t count_lo;
  uint32_t count_hi;
  uint32_t spare[78];
};

struct sha512_ctx {
  uint64_t h[8];
  uint64_t count_lo;  // bits, modulo 2^128
  uint64_t count_hi;
  uint8_t buffer[128];
};

static_assert(sizeof(sha1_ctx) == 384, "sha1_ctx is a 384-byte block");
static_assert(sizeof(sha256_ctx) == 384, "sha256_ctx is a 384-byte block");
static_assert(sizeof(md5_ctx) == 384, "md5_ctx is a 384-byte block");
static_assert(sizeof(sha512_ctx) == 208, "sha512_ctx is 208 bytes");

void sha1_init(sha1_ctx *ctx);
uint32_t sha1_update(sha1_ctx *ctx, uint8_t buffer[64], uint32_t *buffered, const uint8_t *data,
                     uint32_t length);
void sha1_final(sha1_ctx *ctx, uint8_t buffer[64], uint32_t buffered, uint8_t digest[20]);
void sha1_transform(sha1_ctx *ctx, const uint8_t block[64]);

// sha224 shares the SHA-256 context. The third update argument is not used:
// the buffered count follows from the bit count. The finals wipe the context
// only when a digest pointer is given.
void sha256_init(sha256_ctx *ctx);
void sha224_init(sha256_ctx *ctx);
void sha256_update(sha256_ctx *ctx, uint8_t buffer[64], uint32_t unused, const uint8_t *data,
                   uint32_t length);
void sha224_update(sha256_ctx *ctx, uint8_t buffer[64], uint32_t unused, const uint8_t *data,
                   uint32_t length);
void sha256_final(sha256_ctx *ctx, uint8_t buffer[64], uint32_t buffered, uint8_t digest[32]);
void sha224_final(sha256_ctx *ctx, uint8_t buffer[64], uint32_t buffered, uint8_t digest[28]);
void sha256_transform(sha256_ctx *ctx, const uint8_t block[64]);

// The finals write the digest when one is given and wipe the context always.
void sha512_init(sha512_ctx *ctx);
void sha384_init(sha512_ctx *ctx);
void sha512_update(sha512_ctx *ctx, const uint8_t *data, uint64_t length);
void sha384_update(sha512_ctx *ctx, const uint8_t *data, uint64_t length);
void sha512_final(uint8_t *digest, sha512_ctx *ctx);
void sha384_final(uint8_t *digest, sha512_ctx *ctx);
void sha512_transform(sha512_ctx *ctx, const uint8_t block[128]);

void md5_init(md5_ctx *ctx);
uint32_t md5_update(md5_ctx *ctx, uint8_t buffer[64], uint32_t *buffered, const uint8_t *data,
                    uint32_t length);
void md5_final(md5_ctx *ctx, uint8_t buffer[64], uint32_t buffered, uint8_t digest[16]);
void md5_transform(md5_ctx *ctx, const uint8_t block[64]);

#endif  // SECURE_CRYPTO_SW_HASH_H_
