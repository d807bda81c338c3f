// Interim bodies of the kernel services declared in crypto_interim.h.
#include "secure/crypto/crypto_interim.h"

#include <stdlib.h>

#include "secure/crypto/sw_hash.h"

namespace {

int64_t g_malloc_left = -1;
uint64_t g_prng_state = 0x243f6a8885a308d3ull;
int64_t g_prng_left = -1;

// splitmix64: a fixed, repeatable sequence for host tests.
uint64_t next_random() {
  uint64_t z = (g_prng_state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

}  // namespace

void *tzbsp_malloc(uint32_t size) {
  if (g_malloc_left == 0) return nullptr;
  if (g_malloc_left > 0) --g_malloc_left;
  return malloc(size ? size : 1);
}

void tzbsp_free(void *ptr) { free(ptr); }

uint32_t tzbsp_prng_getdata(uint8_t *buffer, uint32_t length) {
  if (!buffer || length == 0) return 0;
  uint32_t n = length;
  if (g_prng_left >= 0 && (int64_t)n > g_prng_left) n = (uint32_t)g_prng_left;
  if (g_prng_left >= 0) g_prng_left -= n;
  for (uint32_t i = 0; i < n; i += 8) {
    uint64_t word = next_random();
    for (uint32_t j = 0; j < 8 && i + j < n; ++j) buffer[i + j] = (uint8_t)(word >> (56 - 8 * j));
  }
  return n;
}

void crypto_interim_prng_seed(uint64_t seed) { g_prng_state = seed; }
void crypto_interim_prng_limit(int64_t bytes) { g_prng_left = bytes < 0 ? -1 : bytes; }
void crypto_interim_malloc_limit(int64_t allocations) {
  g_malloc_left = allocations < 0 ? -1 : allocations;
}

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

int tzbsp_memcmp_consttime(const void *a, const void *b, uint32_t n) {
  const uint8_t *x = static_cast<const uint8_t *>(a);
  const uint8_t *y = static_cast<const uint8_t *>(b);
  uint8_t acc = 0;
  for (uint32_t i = 0; i < n; ++i) acc |= x[i] ^ y[i];
  return (int)((acc | (uint8_t)-acc) >> 7) & 1;
}

void *tzbsp_memset_byte(void *ptr, int value, uint32_t length) {
  volatile uint8_t *p = static_cast<volatile uint8_t *>(ptr);
  for (uint32_t i = 0; i < length; ++i) p[i] = (uint8_t)value;
  return ptr;
}

uint32_t ce_words_add_into(uint32_t *out, const uint32_t *a, const uint32_t *b, uint64_t count) {
  uint64_t carry = 0;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t s = (uint64_t)a[i] + b[i] + carry;
    out[i] = (uint32_t)s;
    carry = s >> 32;
  }
  return (uint32_t)carry;
}

void ecc_mul_acc(uint32_t *carry, uint64_t *sum, uint32_t a, uint32_t b) {
  uint64_t p = (uint64_t)a * b;
  *sum += p;
  if (*sum < p) ++*carry;
}

int ecc_os_random(uint8_t *buffer, uint32_t length) {
  if (!buffer || length == 0) return 16;
  return tzbsp_prng_getdata(buffer, length) == length ? 0 : 1;
}
