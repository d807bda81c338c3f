/*
 * Computes one-shot and incremental digests, and HMAC on top of them, by dispatching on an
 * algorithm code to separate hash cores. A context goes through create, any number of updates,
 * then final, which writes the digest and frees it, so the pointer is dead afterwards; reset
 * starts it over instead. The plain update and final wrap their pointer in a one-record list and
 * pass it to the list variants, where the work and most argument checks sit. Ownership on failure
 * depends on the code returned: 16 from an update or final given a context means it is gone, -16
 * means it was left alone.
 */
#include "secure/security/sw_hash_lib.h"

#include <string.h>

#include "secure/crypto/crypto_interim.h"
#include "secure/kernel/kernel_deps.h"

// The running state of one hash: the algorithm, the block buffer the cores
// of the 64-byte-block hashes keep outside their context, and the core's
// context. Zeroed at creation and wiped before it is freed.
struct tzbsp_sw_hash_ctx {
  uint32_t alg;
  uint32_t buffered;
  uint8_t buffer[64];
  // One algorithm is live per context, so the cores share storage. SHA-224 runs on the sha256
  // member and SHA-384 on the sha512 member.
  union {
    sha1_ctx sha1;
    sha256_ctx sha256;
    md5_ctx md5;
    sha512_ctx sha512;
  } core;
};

namespace {

constexpr int kMisuse = 16;
constexpr int kNoMemory = 15;
// Unlike kMisuse, this code tells the caller that a context it passed in has not been freed;
// tzbsp_sw_hash relies on the difference.
constexpr int kMissing = -16;

// Serves both create and reset. It reads ctx->alg, so that field must be set before the call even
// on fresh heap memory.
void start(tzbsp_sw_hash_ctx* ctx) {
  const uint32_t alg = ctx->alg;
  // Clears everything, including buffered and any old core state, which is why alg is saved first
  // and put back after.
  tzbsp_memset_byte(ctx, 0, sizeof(*ctx));
  ctx->alg = alg;
  switch (alg) {
    case kHashSha1:
      sha1_init(&ctx->core.sha1);
      break;
    case kHashSha256:
      sha256_init(&ctx->core.sha256);
      break;
    case kHashSha224:
      sha224_init(&ctx->core.sha256);
      break;
    case kHashSha384:
      sha384_init(&ctx->core.sha512);
      break;
    case kHashSha512:
      sha512_init(&ctx->core.sha512);
      break;
    // Create refuses codes without a digest length, so the only one left to land here is MD5. The
    // same holds for the default cases in feed and finish.
    default:
      md5_init(&ctx->core.md5);
      break;
  }
}

void feed(tzbsp_sw_hash_ctx* ctx, const uint8_t* data, uint32_t length) {
  switch (ctx->alg) {
    case kHashSha1:
      sha1_update(&ctx->core.sha1, ctx->buffer, &ctx->buffered, data, length);
      break;
    case kHashSha256:
      // SHA-256 and SHA-224 get a literal 0 where SHA-1 and MD5 get &ctx->buffered, so buffered
      // stays 0 for these two; finish passes the same 0.
      sha256_update(&ctx->core.sha256, ctx->buffer, 0, data, length);
      break;
    case kHashSha224:
      sha224_update(&ctx->core.sha256, ctx->buffer, 0, data, length);
      break;
    case kHashSha384:
      sha384_update(&ctx->core.sha512, data, length);
      break;
    case kHashSha512:
      sha512_update(&ctx->core.sha512, data, length);
      break;
    default:
      md5_update(&ctx->core.md5, ctx->buffer, &ctx->buffered, data, length);
      break;
  }
}

// Writes the whole digest with no length check of its own; tzbsp_sw_hash_final_list checks the
// room first. The SHA-384 and SHA-512 cores take the digest as first argument, the others as last.
void finish(tzbsp_sw_hash_ctx* ctx, uint8_t* digest) {
  switch (ctx->alg) {
    case kHashSha1:
      sha1_final(&ctx->core.sha1, ctx->buffer, ctx->buffered, digest);
      break;
    case kHashSha256:
      sha256_final(&ctx->core.sha256, ctx->buffer, 0, digest);
      break;
    case kHashSha224:
      sha224_final(&ctx->core.sha256, ctx->buffer, 0, digest);
      break;
    case kHashSha384:
      sha384_final(digest, &ctx->core.sha512);
      break;
    case kHashSha512:
      sha512_final(digest, &ctx->core.sha512);
      break;
    default:
      md5_final(&ctx->core.md5, ctx->buffer, ctx->buffered, digest);
      break;
  }
}

void destroy(tzbsp_sw_hash_ctx* ctx) {
  tzbsp_memset_byte(ctx, 0, sizeof(*ctx));
  tzbsp_sw_hash_free(ctx);
}

uint32_t block_length(uint32_t alg) { return alg == kHashSha384 || alg == kHashSha512 ? 128 : 64; }

// One whole hash of two pieces into digest; 0 or the first failure.
int hash2(uint32_t alg, const uint8_t* a, uint32_t a_length, const uint8_t* b, uint32_t b_length,
          uint8_t* digest) {
  tzbsp_sw_hash_ctx* ctx = nullptr;
  int rc = tzbsp_sw_hash_create(&ctx, alg);
  if (rc == 0) rc = tzbsp_sw_hash_update(ctx, a, a_length);
  // An empty second piece is skipped, not fed: the key-hashing call passes nullptr with length 0,
  // and update would answer a null pointer with kMissing.
  if (rc == 0 && b_length != 0) rc = tzbsp_sw_hash_update(ctx, b, b_length);
  if (rc == 0) return tzbsp_sw_hash_final(ctx, digest, tzbsp_sw_hash_digest_length(alg));
  // A failed update has freed the context already.
  return rc;
}

}  // namespace

extern "C" {

uint32_t tzbsp_sw_hash_digest_length(uint32_t alg) {
  switch (alg) {
    case kHashSha1:
      return 20;
    case kHashSha256:
      return 32;
    case kHashSha224:
      return 28;
    case kHashSha384:
      return 48;
    case kHashSha512:
      return 64;
    case kHashMd5:
      return 16;
    default:
      return 0;
  }
}

// On failure *ctx is not written, so callers should not read it unless the result is 0.
int tzbsp_sw_hash_create(tzbsp_sw_hash_ctx** ctx, uint32_t alg) {
  if (ctx == nullptr || tzbsp_sw_hash_digest_length(alg) == 0) return kMisuse;
  void* p = nullptr;
  // The allocator wrapper returns 0 even when the heap gives back null, so the pointer has to be
  // tested as well.
  if (tzbsp_sw_hash_malloc(&p, sizeof(tzbsp_sw_hash_ctx)) != 0 || p == nullptr) return kNoMemory;
  tzbsp_sw_hash_ctx* c = static_cast<tzbsp_sw_hash_ctx*>(p);
  c->alg = alg;
  start(c);
  *ctx = c;
  return 0;
}

int tzbsp_sw_hash_update(tzbsp_sw_hash_ctx* ctx, const uint8_t* data, uint32_t length) {
  if (ctx == nullptr || data == nullptr) return kMissing;
  const tzbsp_sw_buf one = {data, length};
  return tzbsp_sw_hash_update_list(ctx, &one, 1);
}

int tzbsp_sw_hash_update_list(tzbsp_sw_hash_ctx* ctx, const tzbsp_sw_buf* list, uint32_t count) {
  if (ctx == nullptr) return kMisuse;
  // A null data pointer is refused even with length 0. The context is freed here, so the caller
  // must drop its pointer after a 16.
  if (count != 1 || list == nullptr || list->data == nullptr) {
    destroy(ctx);
    return kMisuse;
  }
  feed(ctx, list->data, list->length);
  return 0;
}

int tzbsp_sw_hash_final(tzbsp_sw_hash_ctx* ctx, uint8_t* out, uint32_t out_length) {
  if (ctx == nullptr || out == nullptr) return kMissing;
  const tzbsp_sw_out_buf one = {out, out_length};
  return tzbsp_sw_hash_final_list(ctx, &one);
}

int tzbsp_sw_hash_final_list(tzbsp_sw_hash_ctx* ctx, const tzbsp_sw_out_buf* out) {
  if (ctx == nullptr) return kMisuse;
  // A larger buffer is accepted and only the digest's bytes are written: SHA-224 into 32 bytes
  // fills the first 28.
  if (out == nullptr || out->data == nullptr ||
      out->length < tzbsp_sw_hash_digest_length(ctx->alg)) {
    destroy(ctx);
    return kMisuse;
  }
  finish(ctx, out->data);
  destroy(ctx);
  return 0;
}

int tzbsp_sw_hash_reset(tzbsp_sw_hash_ctx* ctx) {
  if (ctx == nullptr) return kMisuse;
  start(ctx);
  return 0;
}

int tzbsp_sw_hash(uint32_t alg, const uint8_t* data, uint32_t length, uint8_t* out,
                  uint32_t out_length) {
  tzbsp_sw_hash_ctx* ctx = nullptr;
  int rc = tzbsp_sw_hash_create(&ctx, alg);
  if (rc != 0) return rc;
  // The plain update and final leave the context alive when a pointer is
  // missing; nothing else holds it here.
  rc = tzbsp_sw_hash_update(ctx, data, length);
  if (rc == 0) rc = tzbsp_sw_hash_final(ctx, out, out_length);
  // Only kMissing leaves the context alive. A too short out gives kMisuse from final, which has
  // freed it already, so destroying on every error would free it twice.
  if (rc == kMissing) destroy(ctx);
  return rc;
}

int tzbsp_sw_hmac(const uint8_t* key, uint32_t key_length, const tzbsp_sw_buf* message,
                  uint32_t count, const tzbsp_sw_out_buf* out, uint32_t alg) {
  const uint32_t digest_length = tzbsp_sw_hash_digest_length(alg);
  // An empty key or empty message is refused along with the missing pointers.
  if (digest_length == 0 || key == nullptr || key_length == 0 || count != 1 || message == nullptr ||
      message->data == nullptr || message->length == 0 || out == nullptr || out->data == nullptr ||
      out->length < digest_length) {
    return kMisuse;
  }
  const uint32_t block = block_length(alg);
  uint8_t k[128];
  uint8_t pad[128];
  uint8_t inner[64];
  tzbsp_sw_hash_memset(k, 0, sizeof(k));
  int rc = 0;
  // The key is brought to exactly one block, zero-filled at the end. With SHA-384 (block 128), a
  // 200-byte key becomes its 48-byte digest and 80 zeros, while a 128-byte key is used as it is.
  if (key_length > block) {
    rc = hash2(alg, key, key_length, nullptr, 0, k);
  } else {
    tzbsp_sw_hash_memcpy(k, key, key_length);
  }
  if (rc == 0) {
    for (uint32_t i = 0; i < block; ++i) pad[i] = k[i] ^ 0x36;
    rc = hash2(alg, pad, block, message->data, message->length, inner);
  }
  if (rc == 0) {
    for (uint32_t i = 0; i < block; ++i) pad[i] = k[i] ^ 0x5c;
    // The outer hash is the only step that writes out->data, so a failure before it leaves the
    // caller's buffer untouched.
    rc = hash2(alg, pad, block, inner, digest_length, out->data);
  }
  // Each step above is skipped on failure instead of returning, so the key material is wiped on
  // every path from here.
  tzbsp_memset_byte(k, 0, sizeof(k));
  tzbsp_memset_byte(pad, 0, sizeof(pad));
  tzbsp_memset_byte(inner, 0, sizeof(inner));
  return rc == 0 ? 0 : 1;
}

int tzbsp_sw_hash_malloc(void** out, uint32_t size) {
  if (out == nullptr || size == 0) return kMisuse;
  *out = tzbsp_malloc(size);
  return 0;
}

void tzbsp_sw_hash_free(void* p) { tzbsp_free(p); }

void tzbsp_sw_hash_memcpy(void* dst, const void* src, uint32_t length) { memcpy(dst, src, length); }

void tzbsp_sw_hash_memset(void* dst, uint8_t value, uint32_t length) {
  tzbsp_memset_byte(dst, value, length);
}

int tzbsp_sw_hash_memcmp(const void* a, const void* b, uint32_t length) {
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  // Differences are gathered with OR and the loop never stops early. Comparing 01 02 with 01 03
  // leaves diff at 1; a length of 0 counts as equal.
  uint8_t diff = 0;
  for (uint32_t i = 0; i < length; ++i) diff |= x[i] ^ y[i];
  return diff == 0 ? 0 : 1;
}

}  // extern "C"
