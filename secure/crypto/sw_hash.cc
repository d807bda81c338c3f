/*
 * Computes SHA-1, SHA-2 and MD5 digests in software, one block at a time. An init loads the
 * starting words and zeroes the bit count, an update counts the input and compresses whole blocks
 * while the rest waits in a block buffer, and a final sends padding and the bit count down the
 * same path before it writes out the state words. The number of waiting bytes is derived from the
 * bit count, so the 64-byte families need the same untouched buffer from the first update to the
 * final. SHA-224 and SHA-384 run on the SHA-256 and SHA-512 code with other starting words and
 * shorter output.
 */
#include "secure/crypto/sw_hash.h"

#include "secure/crypto/crypto_interim.h"

namespace {

// For these three helpers n must lie between 1 and the word size less one: n = 0 would shift by
// the full width, which is undefined. The callers pass constants inside that range.
inline uint32_t rotl32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint64_t rotr64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// One round of SHA-256 or SHA-512 on the working variables a..h, with kw =
// K[t] + W[t]: d and h take the new e and a. Ch and Maj in their shorter
// equivalent forms.
inline void sha256_round(uint32_t a, uint32_t b, uint32_t c, uint32_t &d, uint32_t e, uint32_t f,
                         uint32_t g, uint32_t &h, uint32_t kw) {
  // t1 needs the old h, so it is taken before anything is written. g ^ (e & (f ^ g)) picks the bit
  // of f where e is 1 and the bit of g where e is 0.
  uint32_t t1 = h + (rotr32(e, 6) ^ rotr32(e, 11) ^ rotr32(e, 25)) + (g ^ (e & (f ^ g))) + kw;
  uint32_t t2 = (rotr32(a, 2) ^ rotr32(a, 13) ^ rotr32(a, 22)) + ((a & b) | (c & (a | b)));
  d += t1;
  h = t1 + t2;
}
inline void sha512_round(uint64_t a, uint64_t b, uint64_t c, uint64_t &d, uint64_t e, uint64_t f,
                         uint64_t g, uint64_t &h, uint64_t kw) {
  uint64_t t1 = h + (rotr64(e, 14) ^ rotr64(e, 18) ^ rotr64(e, 41)) + (g ^ (e & (f ^ g))) + kw;
  uint64_t t2 = (rotr64(a, 28) ^ rotr64(a, 34) ^ rotr64(a, 39)) + ((a & b) | (c & (a | b)));
  d += t1;
  h = t1 + t2;
}

// Goes byte by byte, so p needs no alignment and the host's byte order does not matter. The casts
// keep a top byte of 0x80 or more out of an int's sign bit. Bytes 01 02 03 04 give 0x01020304 here
// and 0x04030201 in load_le32.
inline uint32_t load_be32(const uint8_t *p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
inline uint32_t load_le32(const uint8_t *p) {
  return (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}
inline uint64_t load_be64(const uint8_t *p) {
  return (uint64_t)load_be32(p) << 32 | load_be32(p + 4);
}
inline void store_be32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}
inline void store_le32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

void copy_bytes(uint8_t *dst, const uint8_t *src, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i) dst[i] = src[i];
}

// The 64-byte-block families share their buffering: a 64-bit bit count in two
// words, a caller-held block buffer and a compression function.
template <typename Ctx>
uint32_t absorb64(Ctx *ctx, uint8_t buffer[64], const uint8_t *data, uint32_t length,
                  void (*transform)(Ctx *, const uint8_t *)) {
  // The bytes waiting in buffer are worked out before the count is advanced: 800 bits are 100
  // bytes, and 100 & 63 = 36 of them wait.
  uint32_t index = (ctx->count_lo >> 3) & 63;
  uint32_t old = ctx->count_lo;
  // length << 3 drops the top three bits of length, and count_hi gets them through length >> 29. A
  // sum smaller than before means that the low word wrapped and carries one. For length 0x20000000
  // the low word gains 0 and count_hi gains 1, which is 2^32 bits.
  ctx->count_lo += length << 3;
  if (ctx->count_lo < old) ctx->count_hi++;
  ctx->count_hi += length >> 29;
  uint32_t i = 0;
  uint32_t room = 64 - index;
  if (length >= room) {
    copy_bytes(buffer + index, data, room);
    transform(ctx, buffer);
    // Further whole blocks are compressed straight from data. With 60 bytes waiting and length
    // 100, 4 bytes complete the first block, one more block is read at data + 4, and 32 bytes
    // remain. Testing length - i instead of i + 64 cannot overflow for lengths near 2^32.
    for (i = room; length - i >= 64; i += 64) transform(ctx, data + i);
    index = 0;
  }
  // Also serves input too short to fill the block, where i is still 0. At most 63 bytes are left
  // waiting.
  copy_bytes(buffer + index, data + i, length - i);
  return index + (length - i);
}

// Appends 0x80, zeros to 56 mod 64 and the 8-byte bit count.
template <typename Ctx>
void pad64(Ctx *ctx, uint8_t buffer[64], bool little_endian,
           void (*transform)(Ctx *, const uint8_t *)) {
  // The count is saved first, because absorbing the padding below advances count_lo and count_hi.
  uint8_t count[8];
  if (little_endian) {
    store_le32(count, ctx->count_lo);
    store_le32(count + 4, ctx->count_hi);
  } else {
    store_be32(count, ctx->count_hi);
    store_be32(count + 4, ctx->count_lo);
  }
  uint32_t index = (ctx->count_lo >> 3) & 63;
  static const uint8_t kPadding[64] = {0x80};
  // The result is 1 to 64 bytes, so kPadding is long enough. 55 waiting bytes need 1; with 56 the
  // count no longer fits, so 120 - 56 = 64 bytes run on into a second block.
  uint32_t pad = index < 56 ? 56 - index : 120 - index;
  absorb64(ctx, buffer, kPadding, pad, transform);
  // The index is now 56, so these 8 bytes complete the block and trigger the last transform.
  absorb64(ctx, buffer, count, 8, transform);
}

void sha1_block(sha1_ctx *ctx, const uint8_t *block) { sha1_transform(ctx, block); }
void sha256_block(sha256_ctx *ctx, const uint8_t *block) { sha256_transform(ctx, block); }
void md5_block(md5_ctx *ctx, const uint8_t *block) { md5_transform(ctx, block); }

const uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The upper halves of the first 64 entries equal kSha256K, which gives a quick check after an edit
// of either table.
const uint64_t kSha512K[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

}  // namespace

// SHA-1 ---------------------------------------------------------------------

void sha1_init(sha1_ctx *ctx) {
  // Clears the bit count too, so the first update starts at index 0. The caller's block buffer
  // needs no clearing, as its bytes are overwritten before they are compressed.
  tzbsp_memset_byte(ctx, 0, sizeof(*ctx));
  ctx->h[0] = 0x67452301;
  ctx->h[1] = 0xefcdab89;
  ctx->h[2] = 0x98badcfe;
  ctx->h[3] = 0x10325476;
  ctx->h[4] = 0xc3d2e1f0;
}

void sha1_transform(sha1_ctx *ctx, const uint8_t block[64]) {
  uint32_t w[80];
  for (int t = 0; t < 16; ++t) w[t] = load_be32(block + 4 * t);
  for (int t = 16; t < 80; ++t) w[t] = rotl32(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  uint32_t a = ctx->h[0], b = ctx->h[1], c = ctx->h[2], d = ctx->h[3], e = ctx->h[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t f, k;
    // Twenty rounds for each function: bitwise choice by b, parity, majority, then parity again
    // with another constant.
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5a827999;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ed9eba1;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8f1bbcdc;
    } else {
      f = b ^ c ^ d;
      k = 0xca62c1d6;
    }
    // temp needs the old a and e, so it comes first. The moves then start at e and end at a, so
    // that each variable is read before it is overwritten.
    uint32_t temp = rotl32(a, 5) + f + e + k + w[t];
    e = d;
    d = c;
    c = rotl32(b, 30);
    b = a;
    a = temp;
  }
  ctx->h[0] += a;
  ctx->h[1] += b;
  ctx->h[2] += c;
  ctx->h[3] += d;
  ctx->h[4] += e;
}

uint32_t sha1_update(sha1_ctx *ctx, uint8_t buffer[64], uint32_t *buffered, const uint8_t *data,
                     uint32_t length) {
  // *buffered is an output only: the value the caller left there is not read. Empty input
  // compresses nothing and just reports the current count.
  uint32_t waiting = absorb64(ctx, buffer, data, length, sha1_block);
  if (buffered) *buffered = waiting;
  return waiting;
}

void sha1_final(sha1_ctx *ctx, uint8_t buffer[64], uint32_t buffered, uint8_t digest[20]) {
  // buffered is not consulted, since pad64 takes the index from the bit count. The digest has to
  // be written before the wipe, and the context then needs sha1_init before another use.
  pad64(ctx, buffer, false, sha1_block);
  for (int i = 0; i < 5; ++i) store_be32(digest + 4 * i, ctx->h[i]);
  tzbsp_memset_byte(ctx, 0, sizeof(*ctx));
}

// SHA-256 and SHA-224 ---------------------------------------------------------

void sha256_init(sha256_ctx *ctx) {
  if (!ctx) return;
  static const uint32_t kIv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  tzbsp_memset_byte(ctx, 0, sizeof(*ctx));
  for (int i = 0; i < 8; ++i) ctx->h[i] = kIv[i];
}

// Only the starting words differ from SHA-256, and the context does not record which set was
// loaded. It must be closed with sha224_final; sha256_final would write eight words of a SHA-224
// state.
void sha224_init(sha256_ctx *ctx) {
  if (!ctx) return;
  static const uint32_t kIv[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                  0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
  tzbsp_memset_byte(ctx, 0, sizeof(*ctx));
  for (int i = 0; i < 8; ++i) ctx->h[i] = kIv[i];
}

void sha256_transform(sha256_ctx *ctx, const uint8_t block[64]) {
  uint32_t w[64];
  for (int t = 0; t < 16; ++t) w[t] = load_be32(block + 4 * t);
  for (int t = 16; t < 64; ++t) {
    // The last term of s0 and of s1 is a plain shift, not a rotation. Word 16, for example, comes
    // from words 0, 1, 9 and 14.
    uint32_t s0 = rotr32(w[t - 15], 7) ^ rotr32(w[t - 15], 18) ^ (w[t - 15] >> 3);
    uint32_t s1 = rotr32(w[t - 2], 17) ^ rotr32(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  uint32_t a = ctx->h[0], b = ctx->h[1], c = ctx->h[2], d = ctx->h[3];
  uint32_t e = ctx->h[4], f = ctx->h[5], g = ctx->h[6], h = ctx->h[7];
  // Eight rounds per pass, the working variables renamed instead of moved.
  for (int t = 0; t < 64; t += 8) {
    sha256_round(a, b, c, d, e, f, g, h, kSha256K[t] + w[t]);
    // The round before left its new a in h and its new e in d, so the arguments move one place to
    // the right. After eight rounds the names are back in their first roles and the next pass can
    // begin with a again.
    sha256_round(h, a, b, c, d, e, f, g, kSha256K[t + 1] + w[t + 1]);
    sha256_round(g, h, a, b, c, d, e, f, kSha256K[t + 2] + w[t + 2]);
    sha256_round(f, g, h, a, b, c, d, e, kSha256K[t + 3] + w[t + 3]);
    sha256_round(e, f, g, h, a, b, c, d, kSha256K[t + 4] + w[t + 4]);
    sha256_round(d, e, f, g, h, a, b, c, kSha256K[t + 5] + w[t + 5]);
    sha256_round(c, d, e, f, g, h, a, b, kSha256K[t + 6] + w[t + 6]);
    sha256_round(b, c, d, e, f, g, h, a, kSha256K[t + 7] + w[t + 7]);
  }
  ctx->h[0] += a;
  ctx->h[1] += b;
  ctx->h[2] += c;
  ctx->h[3] += d;
  ctx->h[4] += e;
  ctx->h[5] += f;
  ctx->h[6] += g;
  ctx->h[7] += h;
}

void sha256_update(sha256_ctx *ctx, uint8_t buffer[64], uint32_t, const uint8_t *data,
                   uint32_t length) {
  if (length == 0) return;
  absorb64(ctx, buffer, data, length, sha256_block);
}

void sha224_update(sha256_ctx *ctx, uint8_t buffer[64], uint32_t unused, const uint8_t *data,
                   uint32_t length) {
  sha256_update(ctx, buffer, unused, data, length);
}

namespace {
void sha256_finish(sha256_ctx *ctx, uint8_t buffer[64], uint8_t *digest, int words) {
  pad64(ctx, buffer, false, sha256_block);
  // The padding has been absorbed by now, so after a call with a null digest the context cannot
  // take more message bytes and needs a new init.
  if (!digest) return;
  for (int i = 0; i < words; ++i) store_be32(digest + 4 * i, ctx->h[i]);
  tzbsp_memset_byte(ctx, 0, sizeof(*ctx));
}
}  // namespace

void sha256_final(sha256_ctx *ctx, uint8_t buffer[64], uint32_t, uint8_t digest[32]) {
  sha256_finish(ctx, buffer, digest, 8);
}

void sha224_final(sha256_ctx *ctx, uint8_t buffer[64], uint32_t, uint8_t digest[28]) {
  sha256_finish(ctx, buffer, digest, 7);
}

// SHA-512 and SHA-384 ---------------------------------------------------------

void sha512_init(sha512_ctx *ctx) {
  if (!ctx) return;
  static const uint64_t kIv[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                  0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                  0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
  tzbsp_memset_byte(ctx, 0, sizeof(*ctx));
  for (int i = 0; i < 8; ++i) ctx->h[i] = kIv[i];
}

// As with SHA-224, the context does not show which starting words it holds, so this init belongs
// with sha384_final.
void sha384_init(sha512_ctx *ctx) {
  if (!ctx) return;
  static const uint64_t kIv[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                  0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                  0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
  tzbsp_memset_byte(ctx, 0, sizeof(*ctx));
  for (int i = 0; i < 8; ++i) ctx->h[i] = kIv[i];
}

void sha512_transform(sha512_ctx *ctx, const uint8_t block[128]) {
  uint64_t w[80];
  for (int t = 0; t < 16; ++t) w[t] = load_be64(block + 8 * t);
  for (int t = 16; t < 80; ++t) {
    uint64_t s0 = rotr64(w[t - 15], 1) ^ rotr64(w[t - 15], 8) ^ (w[t - 15] >> 7);
    uint64_t s1 = rotr64(w[t - 2], 19) ^ rotr64(w[t - 2], 61) ^ (w[t - 2] >> 6);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  uint64_t a = ctx->h[0], b = ctx->h[1], c = ctx->h[2], d = ctx->h[3];
  uint64_t e = ctx->h[4], f = ctx->h[5], g = ctx->h[6], h = ctx->h[7];
  // Eight rounds per pass, the working variables renamed instead of moved.
  for (int t = 0; t < 80; t += 8) {
    sha512_round(a, b, c, d, e, f, g, h, kSha512K[t] + w[t]);
    sha512_round(h, a, b, c, d, e, f, g, kSha512K[t + 1] + w[t + 1]);
    sha512_round(g, h, a, b, c, d, e, f, kSha512K[t + 2] + w[t + 2]);
    sha512_round(f, g, h, a, b, c, d, e, kSha512K[t + 3] + w[t + 3]);
    sha512_round(e, f, g, h, a, b, c, d, kSha512K[t + 4] + w[t + 4]);
    sha512_round(d, e, f, g, h, a, b, c, kSha512K[t + 5] + w[t + 5]);
    sha512_round(c, d, e, f, g, h, a, b, kSha512K[t + 6] + w[t + 6]);
    sha512_round(b, c, d, e, f, g, h, a, kSha512K[t + 7] + w[t + 7]);
  }
  ctx->h[0] += a;
  ctx->h[1] += b;
  ctx->h[2] += c;
  ctx->h[3] += d;
  ctx->h[4] += e;
  ctx->h[5] += f;
  ctx->h[6] += g;
  ctx->h[7] += h;
}

void sha512_update(sha512_ctx *ctx, const uint8_t *data, uint64_t length) {
  // The same scheme as absorb64, with 128-byte blocks, 64-bit count words and the buffer inside
  // the context, so the caller keeps nothing but the context between calls.
  uint64_t index = (ctx->count_lo >> 3) & 127;
  uint64_t old = ctx->count_lo;
  ctx->count_lo += length << 3;
  if (ctx->count_lo < old) ctx->count_hi++;
  ctx->count_hi += length >> 61;
  uint64_t i = 0;
  uint64_t room = 128 - index;
  if (length >= room) {
    copy_bytes(ctx->buffer + index, data, room);
    sha512_transform(ctx, ctx->buffer);
    for (i = room; length - i >= 128; i += 128) sha512_transform(ctx, data + i);
    index = 0;
  }
  copy_bytes(ctx->buffer + index, data + i, length - i);
}

void sha384_update(sha512_ctx *ctx, const uint8_t *data, uint64_t length) {
  sha512_update(ctx, data, length);
}

namespace {
void sha512_finish(uint8_t *digest, sha512_ctx *ctx, int words) {
  // The 128-bit count is laid out high word first, and before the padding, whose length
  // sha512_update would add to it.
  uint8_t count[16];
  store_be32(count, (uint32_t)(ctx->count_hi >> 32));
  store_be32(count + 4, (uint32_t)ctx->count_hi);
  store_be32(count + 8, (uint32_t)(ctx->count_lo >> 32));
  store_be32(count + 12, (uint32_t)ctx->count_lo);
  uint64_t index = (ctx->count_lo >> 3) & 127;
  static const uint8_t kPadding[128] = {0x80};
  // Pads to 112 mod 128: 111 waiting bytes take 1 byte, and 112 take 240 - 112 = 128, the whole of
  // kPadding. The 16 count bytes then complete the last block.
  sha512_update(ctx, kPadding, index < 112 ? 112 - index : 240 - index);
  sha512_update(ctx, count, 16);
  // The state words turn big-endian in place before they are copied out.
  uint8_t *state = reinterpret_cast<uint8_t *>(ctx->h);
  for (int i = 0; i < 8; ++i) {
    // v takes the word first, because the two stores overwrite h[i] itself.
    uint64_t v = ctx->h[i];
    store_be32(state + 8 * i, (uint32_t)(v >> 32));
    store_be32(state + 8 * i + 4, (uint32_t)v);
  }
  if (digest) copy_bytes(digest, state, 8 * words);
  tzbsp_memset_byte(ctx, 0, sizeof(*ctx));
}
}  // namespace

void sha512_final(uint8_t *digest, sha512_ctx *ctx) { sha512_finish(digest, ctx, 8); }
void sha384_final(uint8_t *digest, sha512_ctx *ctx) { sha512_finish(digest, ctx, 6); }

// MD5 ---------------------------------------------------------------------

void md5_init(md5_ctx *ctx) {
  ctx->count_lo = 0;
  ctx->count_hi = 0;
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
}

void md5_transform(md5_ctx *ctx, const uint8_t block[64]) {
  static const uint32_t kT[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
      0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
      0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
      0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
      0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
      0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
      0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
      0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
      0xeb86d391};
  // The row is the round and the column is i & 3: step 17 falls in round 1, column 1, and rotates
  // by 9.
  static const int kShift[4][4] = {
      {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = load_le32(block + 4 * i);
  uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3];
  for (int i = 0; i < 64; ++i) {
    int round = i / 16;
    uint32_t f;
    int g;
    // g picks the message word. The multipliers 5, 3 and 7 are odd, so & 15 yields each of the 16
    // words once per round. In round 1, i = 16 gives 81 & 15 = 1 and i = 17 gives 86 & 15 = 6.
    switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        g = i;
        break;
      case 1:
        f = (b & d) | (c & ~d);
        g = (5 * i + 1) & 15;
        break;
      case 2:
        f = b ^ c ^ d;
        g = (3 * i + 5) & 15;
        break;
      default:
        f = c ^ (b | ~d);
        g = (7 * i) & 15;
        break;
    }
    // next is built from the four old values before they move along one place, and b is added
    // after the rotation, not before.
    uint32_t next = b + rotl32(a + f + kT[i] + x[g], kShift[round][i & 3]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  ctx->state[0] += a;
  ctx->state[1] += b;
  ctx->state[2] += c;
  ctx->state[3] += d;
}

uint32_t md5_update(md5_ctx *ctx, uint8_t buffer[64], uint32_t *buffered, const uint8_t *data,
                    uint32_t length) {
  uint32_t waiting = absorb64(ctx, buffer, data, length, md5_block);
  if (buffered) *buffered = waiting;
  return waiting;
}

void md5_final(md5_ctx *ctx, uint8_t buffer[64], uint32_t, uint8_t digest[16]) {
  // MD5 stores its bit count and its digest little-endian, hence true here and store_le32 below,
  // where the SHA finals use the big-endian forms.
  pad64(ctx, buffer, true, md5_block);
  for (int i = 0; i < 4; ++i) store_le32(digest + 4 * i, ctx->state[i]);
  tzbsp_memset_byte(ctx, 0, sizeof(*ctx));
}
