/*
 * Builds and checks the padded blocks that go into and come out of the raw RSA operation, in
 * PKCS#1 v1.5, PSS and OAEP form, and joins them with ce_rsa_primitive to sign and verify. Signing
 * encodes a block first and then runs the private operation on it; verifying runs the public
 * operation first and then judges the block that comes out. PSS and OAEP both mask their data with
 * xor_mask, which draws its stream from ce_rsa_mgf1. The constant tables are indexed by hash id or
 * OAEP mode, so their rows must stay in step. No state is kept between calls: work buffers come
 * from the kernel heap and are given back before each function returns.
 */
#include "secure/crypto/ce_rsa_padding.h"

#include "secure/crypto/crypto_interim.h"

// Indexed by hash id. Rows 0, 1 and 7 are empty: digest_length() gives 0 for them, and a PKCS#1
// block built from them carries no prefix. Moving a row would also break kEmptyDigest and
// kOaepModes, which use the same ids.
const ce_hash_info ce_hash_info_table[8] = {
    {},
    {},
    {20,
     64,
     {1, 3, 14, 3, 2, 26},
     6,
     {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14},
     15},
    {32,
     64,
     {2, 16, 840, 1, 101, 3, 4, 2, 1},
     9,
     {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01,
      0x05, 0x00, 0x04, 0x20},
     19},
    {28,
     64,
     {2, 16, 840, 1, 101, 3, 4, 2, 4},
     9,
     {0x30, 0x2d, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x04,
      0x05, 0x00, 0x04, 0x1c},
     19},
    {48,
     128,
     {2, 16, 840, 1, 101, 3, 4, 2, 2},
     9,
     {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02,
      0x05, 0x00, 0x04, 0x30},
     19},
    {64,
     128,
     {2, 16, 840, 1, 101, 3, 4, 2, 3},
     9,
     {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03,
      0x05, 0x00, 0x04, 0x40},
     19},
    {},
};

namespace {

constexpr uint8_t kPssTrailer = 0xbc;
// Size of the stack buffers that receive a digest; it equals the largest digest length in the
// table, so a longer hash would need it raised.
constexpr uint32_t kMaxDigest = 64;

// Digests of the empty string, by hash id, for OAEP without a label.
const uint8_t kEmptySha1[] = {0xda, 0x39, 0xa3, 0xee, 0x5e, 0x6b, 0x4b, 0x0d, 0x32, 0x55,
                              0xbf, 0xef, 0x95, 0x60, 0x18, 0x90, 0xaf, 0xd8, 0x07, 0x09};
const uint8_t kEmptySha256[] = {0xe3, 0xb0, 0xc4, 0x42, 0x98, 0xfc, 0x1c, 0x14, 0x9a, 0xfb, 0xf4,
                                0xc8, 0x99, 0x6f, 0xb9, 0x24, 0x27, 0xae, 0x41, 0xe4, 0x64, 0x9b,
                                0x93, 0x4c, 0xa4, 0x95, 0x99, 0x1b, 0x78, 0x52, 0xb8, 0x55};
const uint8_t kEmptySha224[] = {0xd1, 0x4a, 0x02, 0x8c, 0x2a, 0x3a, 0x2b, 0xc9, 0x47, 0x61,
                                0x02, 0xbb, 0x28, 0x82, 0x34, 0xc4, 0x15, 0xa2, 0xb0, 0x1f,
                                0x82, 0x8e, 0xa6, 0x2a, 0xc5, 0xb3, 0xe4, 0x2f};
const uint8_t kEmptySha384[] = {
    0x38, 0xb0, 0x60, 0xa7, 0x51, 0xac, 0x96, 0x38, 0x4c, 0xd9, 0x32, 0x7e, 0xb1, 0xb1, 0xe3, 0x6a,
    0x21, 0xfd, 0xb7, 0x11, 0x14, 0xbe, 0x07, 0x43, 0x4c, 0x0c, 0xc7, 0xbf, 0x63, 0xf6, 0xe1, 0xda,
    0x27, 0x4e, 0xde, 0xbf, 0xe7, 0x6f, 0x65, 0xfb, 0xd5, 0x1a, 0xd2, 0xf1, 0x48, 0x98, 0xb9, 0x5b};
const uint8_t kEmptySha512[] = {
    0xcf, 0x83, 0xe1, 0x35, 0x7e, 0xef, 0xb8, 0xbd, 0xf1, 0x54, 0x28, 0x50, 0xd6, 0x6d, 0x80, 0x07,
    0xd6, 0x20, 0xe4, 0x05, 0x0b, 0x57, 0x15, 0xdc, 0x83, 0xf4, 0xa9, 0x21, 0xd3, 0x6c, 0xe9, 0xce,
    0x47, 0xd0, 0xd1, 0x3c, 0x5d, 0x85, 0xf2, 0xb0, 0xff, 0x83, 0x18, 0xd2, 0x87, 0x7e, 0xec, 0x2f,
    0x63, 0xb9, 0x31, 0xbd, 0x47, 0x41, 0x7a, 0x81, 0xa5, 0x38, 0x32, 0x7a, 0xf9, 0x27, 0xda, 0x3e};
const uint8_t *const kEmptyDigest[8] = {nullptr,      nullptr,      kEmptySha1,   kEmptySha256,
                                        kEmptySha224, kEmptySha384, kEmptySha512, nullptr};

// The two hashes of one OAEP mode: hash covers the label and sets the seed length, mgf_hash drives
// the masks only.
struct OaepMode {
  uint32_t hash;
  uint32_t mgf_hash;
};
// Indexed by OAEP mode. Modes 2 to 6 use the hash of the same id for both jobs; mode 7 mixes them,
// hashing the label with id 3 and masking with id 2. Rows 0 and 1 are fillers that the mode range
// checks keep out of reach.
const OaepMode kOaepModes[8] = {{0, 0}, {0, 0}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {3, 2}};

// The kernel heap and the hash API take 32-bit lengths.
constexpr uint64_t kMax32 = 0xffffffffull;

// An id past the table gives 0 instead of reading beyond it, and so does an empty row. Callers
// therefore check the id range themselves before they divide a block by this length.
uint32_t digest_length(uint32_t hash_id) {
  return hash_id < 8 ? ce_hash_info_table[hash_id].digest_length : 0;
}

// With n equal to 0 neither pointer is read, which lets callers pass a null message or hash
// together with a zero length.
void copy_bytes(uint8_t *dst, const uint8_t *src, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i) dst[i] = src[i];
}

// Clears the buffer before the heap gets it back, since it may hold a salt, a seed or a recovered
// message. A null p is accepted, so callers can pass the result of a failed allocation. n is cut
// to 32 bits, which loses nothing because callers have already bounded the size they allocated.
void wipe_free(void *p, uint64_t n) {
  if (!p) return;
  tzbsp_memset_byte(p, 0, (uint32_t)n);
  tzbsp_free(p);
}

// Every byte differs in no bit: 0 when equal, else non-zero, no early exit.
uint8_t diff_bytes(const uint8_t *a, const uint8_t *b, uint64_t n) {
  uint8_t acc = 0;
  for (uint64_t i = 0; i < n; ++i) acc |= a[i] ^ b[i];
  return acc;
}

// buffer ^= MGF1(seed); 0, or the failing code.
int xor_mask(uint32_t hash_id, const uint8_t *seed, uint64_t seed_length, uint8_t *buffer,
             uint64_t length) {
  // Tested before the cast below; a longer length would be cut down and the loop would then run
  // past a mask that is too small.
  if (length > kMax32) return kCeNoMemory;
  uint8_t *mask = static_cast<uint8_t *>(tzbsp_malloc((uint32_t)length));
  if (!mask) return kCeNoMemory;
  // The whole mask is made before buffer is touched, so a failure here leaves buffer as it was. As
  // XOR undoes itself, the same call both masks and unmasks.
  int rc = ce_rsa_mgf1(hash_id, seed, seed_length, mask, length);
  if (rc == 0)
    for (uint64_t i = 0; i < length; ++i) buffer[i] ^= mask[i];
  wipe_free(mask, length);
  return rc;
}

// H = hash(8 zero bytes || mHash || salt) with the one-shot hash.
int pss_hash(uint32_t hash_id, const uint8_t *mhash, uint64_t hash_length, const uint8_t *salt,
             uint64_t salt_length, uint8_t *h) {
  // M' must fit one heap block; the sum is formed only when it cannot wrap.
  if (salt_length > kMax32 - 8 || hash_length > kMax32 - 8 - salt_length) return kCeNoMemory;
  // For a 32-byte hash and a 32-byte salt this is 8 + 32 + 32 = 72 bytes.
  uint64_t length = 8 + hash_length + salt_length;
  uint8_t *m = static_cast<uint8_t *>(tzbsp_malloc((uint32_t)length));
  if (!m) return kCeNoMemory;
  // Only the first 8 bytes need clearing, as the two copies fill the rest exactly.
  tzbsp_memset_byte(m, 0, 8);
  copy_bytes(m + 8, mhash, hash_length);
  copy_bytes(m + 8 + hash_length, salt, salt_length);
  int rc = tzbsp_hash(hash_id, m, (uint32_t)length, h, kMaxDigest) ? kCeFailed : kCeOk;
  wipe_free(m, length);
  return rc;
}

// The EMSA-PSS verification of an em_length-byte block; salt_length < 0
// takes the salt length from the block (at least 20 bytes).
int pss_check(const uint8_t *mhash, uint64_t hash_length, const uint8_t *em, uint64_t em_length,
              uint64_t em_bits, int64_t salt_length, uint32_t hash_id) {
  // Callers guarantee em_length >= h_length + 2, plus the salt length when it is given. Without
  // that, the subtractions here and the one that finds the separator would wrap.
  const uint64_t h_length = digest_length(hash_id);
  const uint64_t db_length = em_length - h_length - 1;
  // Keeps the bits of the first byte that belong to em_bits. For a 2048-bit modulus em_bits is
  // 2047 and em_length 256, so the shift is 2048 - 2047 = 1 and the mask 0x7f; for 2047 bits it is
  // 0x3f.
  const uint8_t top_mask = (uint8_t)(0xff >> (8 * em_length - em_bits));
  // Cheap checks on the block as it stands, done before anything is allocated: the last byte must
  // be the trailer, and the bits above em_bits must be clear.
  if (em[em_length - 1] != kPssTrailer || (em[0] & ~top_mask)) return kCePssInconsistent;
  if (db_length > kMax32) return kCeNoMemory;
  uint8_t *db = static_cast<uint8_t *>(tzbsp_malloc((uint32_t)db_length));
  if (!db) return kCeNoMemory;
  // The unmasking works on a copy because em is the caller's const block.
  copy_bytes(db, em, db_length);
  const uint8_t *h = em + db_length;
  int rc = xor_mask(hash_id, h, h_length, db, db_length) ? kCeFailed : kCeOk;
  if (rc == kCeOk) {
    // The mask stream also covers the top bits that the encoder cleared after masking, so
    // unmasking turns them into noise. They must be cleared again before the zero run is examined.
    db[0] &= top_mask;
    uint64_t zeros;
    if (salt_length < 0) {
      // The scan stops at the last byte at the latest, so an all-zero block gives a salt length of
      // 0 and is refused by the minimum below.
      zeros = 0;
      while (zeros < db_length - 1 && db[zeros] == 0) ++zeros;
      salt_length = (int64_t)(db_length - 1 - zeros);
      if (salt_length < 20) rc = kCePssInconsistent;
    } else {
      // Index of the 0x01 separator. With em_length 256, a 32-byte hash and a 32-byte salt,
      // db_length is 223 and zeros is 223 - 1 - 32 = 190, which leaves the salt at 191 to 222.
      zeros = db_length - 1 - (uint64_t)salt_length;
    }
    if (rc == kCeOk) {
      // Collects every deviation in one value: the separator must be exactly 0x01 and all bytes
      // before it zero. In the scanned case the zeros hold already, but the first non-zero byte
      // may still be something other than 0x01.
      uint8_t bad = db[zeros] ^ 0x01;
      for (uint64_t i = 0; i < zeros; ++i) bad |= db[i];
      uint8_t expect[kMaxDigest];
      rc = bad ? kCePssInconsistent
               : pss_hash(hash_id, mhash, hash_length, db + zeros + 1, (uint64_t)salt_length,
                          expect);
      // The block is accepted only if hashing the caller's mhash with the recovered salt gives the
      // H stored in the block.
      if (rc == kCeOk && diff_bytes(expect, h, h_length)) rc = kCePssInconsistent;
    }
  }
  wipe_free(db, db_length);
  return rc;
}

// Leading bytes beyond the emLen-byte encoding must be zero.
bool leading_zeros(const uint8_t *block, uint64_t count) {
  uint8_t acc = 0;
  for (uint64_t i = 0; i < count; ++i) acc |= block[i];
  return acc == 0;
}

}  // namespace

// Replaces just the zero bytes and leaves the others alone, so the caller must have filled the
// buffer with random data first. Each zero byte gets up to 64 fresh one-byte draws; if all give
// zero, or the generator delivers nothing, the call fails instead of looping on.
int ce_rsa_fill_nonzero(uint8_t *buffer, uint32_t length) {
  for (uint32_t i = length; i-- > 0;) {
    for (int tries = 0; buffer[i] == 0; ++tries) {
      if (tries == 64 || tzbsp_prng_getdata(buffer + i, 1) != 1) return kCeFailed;
    }
  }
  return kCeOk;
}

// Lays out 00, block type, padding, 00, prefix, data over exactly k bytes, k being the modulus
// length rounded up to bytes. *length is the capacity on entry and k on success. Type 1 pads with
// 0xff and puts the hash's prefix before the data; type 2 pads with random non-zero bytes and has
// no prefix.
int ce_rsa_pkcs1_encode(const uint8_t *data, int32_t data_length, uint32_t block_type,
                        int32_t modulus_bits, uint32_t hash_id, uint8_t *out, int32_t *length) {
  if ((!data && data_length != 0) || data_length < 0 || !out || !length || *length == 0 ||
      modulus_bits <= 0)
    return kCeBadArgument;
  if (block_type != 1 && block_type != 2) return kCePadUnsupported;
  if (block_type == 1 && (hash_id < 1 || hash_id > 7)) return kCePadUnsupported;
  const int32_t k = modulus_bits / 8 + (modulus_bits % 8 != 0);  // no sum that can overflow
  const ce_hash_info &info = ce_hash_info_table[block_type == 1 ? hash_id : 0];
  const int32_t prefix = (int32_t)info.prefix_length;
  // Eleven bytes are the three fixed ones plus at least eight of padding. When k is below 11 the
  // right side is negative, and since data_length is not, the call is refused.
  if (block_type == 2 && data_length > k - 11) return kCeMessageTooLong;
  // k is tested against the prefix first, so a modulus too short for the prefix alone is refused
  // as well.
  if (block_type == 1 && (k < prefix + 11 || data_length > k - 11 - prefix))
    return kCeMessageTooLong;
  // Reports the needed size, so a caller can learn k from a first call with a small capacity.
  // Nothing has been written to out at this point.
  if (*length < k) {
    *length = k;
    return kCeTooSmall;
  }
  out[0] = 0x00;
  out[1] = (uint8_t)block_type;
  if (block_type == 2) {
    uint32_t pad = (uint32_t)(k - 3 - data_length);
    if (tzbsp_prng_getdata(out + 2, pad) < pad) return kCeFailed;
    // A zero inside the padding would be read as the separator when the block is decoded, cutting
    // the padding short and putting padding bytes into the message.
    if (ce_rsa_fill_nonzero(out + 2, pad)) return kCeFailed;
    out[2 + pad] = 0x00;
    copy_bytes(out + 3 + pad, data, (uint64_t)data_length);
  } else {
    // Hash id 1 takes data of any length that fits and adds no prefix. The other ids demand
    // exactly the digest length from the table; a mismatch returns the same code as a small buffer
    // but leaves *length unchanged.
    if (hash_id != 1) {
      if (!data) return kCeBadArgument;
      if ((uint32_t)data_length != info.digest_length) return kCeTooSmall;
    }
    // For 2048 bits, hash id 3 and a 32-byte digest this is 256 - 3 - 19 - 32 = 202 bytes. The
    // length checks above keep it at 8 or more.
    uint32_t ff = (uint32_t)(k - 3 - prefix - data_length);
    tzbsp_memset_byte(out + 2, 0xff, ff);
    out[2 + ff] = 0x00;
    copy_bytes(out + 3 + ff, info.prefix, (uint64_t)prefix);
    copy_bytes(out + 3 + ff + prefix, data, (uint64_t)data_length);
  }
  *length = k;
  return kCeOk;
}

// Takes apart type 2 blocks only. *length is the capacity on entry and the message length on
// success; on failure neither it nor out is changed.
int ce_rsa_pkcs1_decode(const uint8_t *block, int32_t block_length, uint32_t block_type,
                        int32_t modulus_bits, uint8_t *out, int32_t *length) {
  if (block_type != 2) return kCeFailed;
  if (!block || block_length <= 0 || !out || !length || *length <= 0) return kCeBadArgument;
  const int32_t k = modulus_bits / 8 + (modulus_bits % 8 != 0);  // no sum that can overflow
  if (k < block_length || k < 11) return kCeFailed;
  // The separator is looked for inside the block only.
  int32_t sep = 2;
  while (sep < block_length && block[sep] != 0) ++sep;
  // The separator may come at index 10 at the earliest, which leaves eight padding bytes at
  // indexes 2 to 9.
  if (sep >= block_length || sep - 2 < 8 || block[0] != 0x00 || block[1] != 0x02) return kCeFailed;
  // May be 0 when the separator is the last byte; an empty message is a success.
  int32_t message_length = block_length - (sep + 1);
  if (*length < message_length) return kCeFailed;
  copy_bytes(out, block + sep + 1, (uint64_t)message_length);
  *length = message_length;
  return kCeOk;
}

// Fills mask with hash(seed || counter) for counter 0, 1, 2 and so on, the counter being four
// big-endian bytes. Every round opens and frees its own hash context. On failure the mask may be
// partly written.
int ce_rsa_mgf1(uint32_t hash_id, const uint8_t *seed, uint64_t seed_length, uint8_t *mask,
                uint64_t mask_length) {
  if (hash_id < 2 || hash_id > 6 || !seed || !mask || seed_length == 0 || mask_length == 0)
    return kCeBadArgument;
  const uint64_t h_length = digest_length(hash_id);
  // The hash API takes a 32-bit seed length, and the 4-byte counter numbers
  // at most 2^32 digests ("mask too long").
  if (seed_length > kMax32 || mask_length > (kMax32 + 1) * h_length) return kCeBadArgument;
  for (uint32_t counter = 0; (uint64_t)counter * h_length < mask_length; ++counter) {
    uint8_t c[4] = {(uint8_t)(counter >> 24), (uint8_t)(counter >> 16), (uint8_t)(counter >> 8),
                    (uint8_t)counter};
    tzbsp_hash_ctx *ctx = nullptr;
    int rc = tzbsp_hash_init(hash_id, &ctx);
    if (rc) return rc;
    rc = tzbsp_hash_update(ctx, seed, (uint32_t)seed_length);
    if (rc == 0) rc = tzbsp_hash_update(ctx, c, 4);
    uint64_t at = (uint64_t)counter * h_length;
    uint64_t left = mask_length - at;
    if (rc == 0) {
      // Whole digests go straight into the mask. For 223 bytes and a 32-byte hash that is counters
      // 0 to 5; counter 6 starts at 192 with 31 bytes left, so its digest goes through a temporary
      // buffer to keep the last byte from landing past the mask.
      if (left >= h_length) {
        rc = tzbsp_hash_final(ctx, mask + at, (uint32_t)h_length);
      } else {
        uint8_t *digest = static_cast<uint8_t *>(tzbsp_malloc((uint32_t)h_length));
        rc = digest ? tzbsp_hash_final(ctx, digest, (uint32_t)h_length) : kCeNoMemory;
        if (rc == 0) copy_bytes(mask + at, digest, left);
        wipe_free(digest, h_length);
      }
    }
    // The context is freed after failures of update and final too, and the first error wins over
    // the result of the free.
    int free_rc = tzbsp_hash_free_ctx(ctx);
    if (rc == 0) rc = free_rc;
    if (rc) return rc;
  }
  return kCeOk;
}

// Builds the block in place in out: H goes to its final position first, then the zero run,
// separator and salt are laid before it and masked with H as the seed. Only hash ids 2 and 3 are
// accepted, though verification takes 2 to 6. *length changes only on success, but out may be
// partly written after a failure.
int ce_rsa_pss_encode(const uint8_t *mhash, uint64_t hash_length, uint64_t salt_length,
                      uint64_t modulus_bits, uint32_t hash_id, uint8_t *out, uint64_t *length) {
  if ((!mhash && hash_length != 0) || (hash_id != 2 && hash_id != 3) || !out || !length ||
      modulus_bits < 2)
    return kCeBadArgument;
  const uint64_t em_bits = modulus_bits - 1, em_length = (em_bits + 7) / 8;
  const uint64_t h_length = digest_length(hash_id);
  // salt_length is compared with em_length by itself first, so the sum in the last test cannot
  // wrap for a huge value.
  if (*length < em_length || salt_length > em_length || em_length < h_length + salt_length + 2)
    return kCeMessageTooLong;
  if (salt_length >= kMax32) return kCeNoMemory;
  // The extra byte keeps the request above zero when there is no salt.
  uint8_t *salt = static_cast<uint8_t *>(tzbsp_malloc((uint32_t)(salt_length + 1)));
  if (!salt) return kCeNoMemory;
  int rc = kCeOk;
  if (salt_length && tzbsp_prng_getdata(salt, (uint32_t)salt_length) < salt_length) rc = kCeFailed;
  const uint64_t db_length = em_length - h_length - 1;
  uint8_t *h = out + db_length;
  if (rc == kCeOk) rc = pss_hash(hash_id, mhash, hash_length, salt, salt_length, h);
  if (rc == kCeOk) {
    tzbsp_memset_byte(out, 0, (uint32_t)(db_length - salt_length - 1));
    out[db_length - salt_length - 1] = 0x01;
    copy_bytes(out + db_length - salt_length, salt, salt_length);
    rc = xor_mask(hash_id, h, h_length, out, db_length) ? kCeFailed : kCeOk;
  }
  if (rc == kCeOk) {
    out[em_length - 1] = kPssTrailer;
    // Comes after the masking, which sets these bits at random. Clearing them keeps the block
    // within em_bits bits and so below the modulus; pss_check refuses a block where they are set.
    out[0] &= (uint8_t)(0xff >> (8 * em_length - em_bits));
    *length = em_length;
  }
  wipe_free(salt, salt_length + 1);
  return rc;
}

// Checks a block against a salt length the caller fixes; a block made with another length fails at
// the separator. block may be longer than the encoding as long as the surplus in front is zero.
int ce_rsa_pss_verify(const uint8_t *mhash, uint64_t hash_length, const uint8_t *block,
                      uint64_t block_length, uint64_t salt_length, uint64_t modulus_bits,
                      uint32_t hash_id) {
  if (!block || block_length == 0 || (!mhash && hash_length != 0)) return kCeBadArgument;
  if (hash_id < 2 || hash_id > 6 || modulus_bits < 2) return kCeBadArgument;
  const uint64_t em_bits = modulus_bits - 1, em_length = (em_bits + 7) / 8;
  const uint64_t h_length = digest_length(hash_id);
  if (block_length < em_length || salt_length > em_length || em_length < h_length + salt_length + 2)
    return kCePssInconsistent;
  // For a 2049-bit modulus em_bits is 2048 and em_length 256, so a 257-byte block has one surplus
  // byte in front.
  const uint64_t extra = block_length - em_length;
  if (!leading_zeros(block, extra)) return kCePssInconsistent;
  return pss_check(mhash, hash_length, block + extra, em_length, em_bits, (int64_t)salt_length,
                   hash_id);
}

int ce_rsa_pss_verify_any_salt(const uint8_t *mhash, uint64_t hash_length, const uint8_t *block,
                               uint64_t block_length, uint64_t modulus_bits, uint32_t hash_id) {
  if (!block || block_length == 0 || (!mhash && hash_length != 0)) return kCeBadArgument;
  if (hash_id < 2 || hash_id > 6 || modulus_bits < 2) return kCeBadArgument;
  // With such a modulus the encoding is a whole byte shorter than the modulus. This variant
  // refuses it, whereas ce_rsa_pss_verify handles it through the surplus bytes.
  if (modulus_bits % 8 == 1) return kCePadUnsupported;
  const uint64_t em_bits = modulus_bits - 1, em_length = (em_bits + 7) / 8;
  const uint64_t h_length = digest_length(hash_id);
  // The block must also hold the separator and the trailer beside the hash.
  if (block_length < em_length || em_length < h_length + 2) return kCePssInconsistent;
  const uint64_t extra = block_length - em_length;
  if (!leading_zeros(block, extra)) return kCePssInconsistent;
  // The negative salt length tells pss_check to find the salt by scanning for the separator.
  return pss_check(mhash, hash_length, block + extra, em_length, em_bits, -1, hash_id);
}

// Produces 00, masked seed, masked data block, k bytes in all. The data block holds the label
// hash, zeros, 0x01 and the message. *capacity is the room in out on entry and k on success; out
// is written only once every step has succeeded.
int ce_rsa_oaep_encode(const uint8_t *message, uint64_t length, const uint8_t *label,
                       uint64_t label_length, uint64_t modulus_bits, uint32_t mode, uint8_t *out,
                       uint64_t *capacity) {
  if ((!message && length != 0) || modulus_bits == 0 || !out || !capacity || mode < 2 || mode > 7 ||
      label_length > kMax32)
    return kCeBadArgument;
  const OaepMode &m = kOaepModes[mode];
  const uint64_t k = (modulus_bits + 7) / 8, h_length = digest_length(m.hash);
  // The order matters: k is known to cover two digests and two bytes before they are subtracted
  // from it. In mode 3 with 2048 bits the longest message is 256 - 64 - 2 = 190 bytes.
  if (*capacity < k || k < 2 * h_length + 2 || length > k - 2 * h_length - 2)
    return kCeMessageTooLong;
  const uint64_t db_length = k - h_length - 1;
  if (db_length > kMax32) return kCeNoMemory;
  uint8_t *db = static_cast<uint8_t *>(tzbsp_malloc((uint32_t)db_length));
  uint8_t *seed = static_cast<uint8_t *>(tzbsp_malloc((uint32_t)h_length));
  int rc = db && seed ? kCeOk : kCeNoMemory;
  if (rc == kCeOk) {
    tzbsp_memset_byte(db, 0, (uint32_t)db_length);
    if (label && label_length) {
      if (tzbsp_hash(m.hash, label, (uint32_t)label_length, db, (uint32_t)h_length)) rc = kCeFailed;
    } else {
      // A null label and one of zero length count as the same thing, and decoding treats them
      // alike.
      copy_bytes(db, kEmptyDigest[m.hash], h_length);
    }
  }
  if (rc == kCeOk) {
    // The message sits at the very end. With db_length 223 and the full 190 bytes, the 0x01 is at
    // index 32, right after a 32-byte label hash, and no zeros remain between them.
    db[db_length - length - 1] = 0x01;
    copy_bytes(db + db_length - length, message, length);
    if (tzbsp_prng_getdata(seed, (uint32_t)h_length) < h_length) rc = kCeFailed;
  }
  if (rc == kCeOk && xor_mask(m.mgf_hash, seed, h_length, db, db_length)) rc = kCeFailed;
  // The seed is masked with the data block as already masked, so this must follow the line above;
  // decoding undoes the two in the opposite order.
  if (rc == kCeOk && xor_mask(m.mgf_hash, db, db_length, seed, h_length)) rc = kCeFailed;
  if (rc == kCeOk) {
    out[0] = 0x00;
    copy_bytes(out + 1, seed, h_length);
    copy_bytes(out + 1 + h_length, db, db_length);
    *capacity = k;
  }
  wipe_free(db, db_length);
  wipe_free(seed, h_length);
  return rc;
}

// Reverses ce_rsa_oaep_encode. *length must allow k bytes on entry even though the message is
// shorter, and becomes the message length on success. Out and *length stay untouched unless all
// checks pass.
int ce_rsa_oaep_decode(const uint8_t *block, uint64_t block_length, const uint8_t *label,
                       uint64_t label_length, uint64_t modulus_bits, uint32_t mode, uint8_t *out,
                       uint64_t *length) {
  if (!block || block_length == 0 || modulus_bits == 0 || !out || !length || mode < 2 || mode > 7 ||
      label_length > kMax32)
    return kCeBadArgument;
  const OaepMode &m = kOaepModes[mode];
  const uint64_t k = (modulus_bits + 7) / 8, h_length = digest_length(m.hash);
  if (*length < k) return kCeBadArgument;
  if (block_length != k || k < 2 * h_length + 2) return kCeFailed;
  const uint64_t db_length = k - h_length - 1;
  if (db_length > kMax32) return kCeNoMemory;
  uint8_t *db = static_cast<uint8_t *>(tzbsp_malloc((uint32_t)db_length));
  uint8_t *seed = static_cast<uint8_t *>(tzbsp_malloc((uint32_t)h_length));
  uint8_t lhash[kMaxDigest];
  int rc = db && seed ? kCeOk : kCeNoMemory;
  if (rc == kCeOk) {
    copy_bytes(seed, block + 1, h_length);
    copy_bytes(db, block + 1 + h_length, db_length);
    // The seed has to be recovered first, from the data block while that is still masked; only
    // then can it unmask the data block.
    if (xor_mask(m.mgf_hash, db, db_length, seed, h_length) ||
        xor_mask(m.mgf_hash, seed, h_length, db, db_length))
      rc = kCeFailed;
  }
  if (rc == kCeOk) {
    if (label && label_length) {
      if (tzbsp_hash(m.hash, label, (uint32_t)label_length, lhash, kMaxDigest)) rc = kCeFailed;
    } else {
      copy_bytes(lhash, kEmptyDigest[m.hash], h_length);
    }
  }
  if (rc == kCeOk) {
    // One verdict for every kind of damage, found without an early exit.
    uint8_t bad = block[0] | diff_bytes(lhash, db, h_length);
    // Index of the first 0x01 after the label hash. The loop walks the whole rest of the data
    // block, and found keeps later 0x01 bytes, which belong to the message, from moving sep.
    uint64_t sep = 0;
    uint8_t found = 0;
    for (uint64_t i = h_length; i < db_length; ++i) {
      uint8_t is_one = (uint8_t)(db[i] == 0x01), is_zero = (uint8_t)(db[i] == 0x00);
      uint8_t first = is_one & (uint8_t)!found;
      sep = first ? i : sep;
      // Before the separator only zeros are allowed, so any other value there spoils the block.
      bad |= (uint8_t)(!found & !is_zero & !is_one);
      found |= is_one;
    }
    // Without a separator sep is still 0, so the block must be refused before a message length is
    // derived from it.
    bad |= (uint8_t)!found;
    if (bad) {
      rc = kCeFailed;
    } else {
      uint64_t message_length = db_length - sep - 1;
      copy_bytes(out, db + sep + 1, message_length);
      *length = message_length;
    }
  }
  if (db) wipe_free(db, db_length);
  if (seed) wipe_free(seed, h_length);
  tzbsp_memset_byte(lhash, 0, sizeof(lhash));
  return rc;
}

namespace {

// The modulus's length in bits, counted to its highest set bit: PSS works on
// emBits = that length - 1, which whole bytes would overstate by up to 7
// for a modulus such as a 2047-bit one.
int32_t modulus_bits(const ce_bignum *n) {
  return ce_words_top_bit(n->words, (uint32_t)n->used) + 1;
}

}  // namespace

// Pads the hash and runs the private operation over the result. The PSS choices take their hash id
// and salt length from params and ignore hash_id; here kCePaddingPssAnySalt behaves like
// kCePaddingPss, because a signer has to pick a length. Apart from bad arguments, all failures
// come back as kCeFailed.
int ce_rsa_sign(const ce_rsa_key *key, uint32_t padding, const ce_rsa_pss_params *params,
                uint32_t hash_id, const uint8_t *hash, int32_t hash_length, uint8_t *signature,
                int32_t *signature_length) {
  if ((padding == kCePaddingRaw && !hash) || !signature || !signature_length || !key || !key->n ||
      key->n->used < 0 || key->n->used > kCeBignumWords)
    return kCeBadArgument;
  if (padding != kCePaddingPkcs1 && padding != kCePaddingPss && padding != kCePaddingRaw &&
      padding != kCePaddingPssAnySalt)
    return kCeFailed;
  const int32_t bits = modulus_bits(key->n), k = ce_bn_byte_length(key->n);
  // The capacity is checked before any padding or key work; k also sizes the block that the
  // encoders fill.
  if (*signature_length < k || k == 0) return kCeFailed;
  uint8_t *block = static_cast<uint8_t *>(tzbsp_malloc((uint32_t)k));
  if (!block) return kCeFailed;
  int rc = kCeOk;
  const uint8_t *input = block;
  uint32_t input_length = (uint32_t)k;
  if (padding == kCePaddingPkcs1) {
    int32_t length = k;
    rc = ce_rsa_pkcs1_encode(hash, hash_length, 1, bits, hash_id, block, &length);
  } else if (padding == kCePaddingRaw) {
    // The value itself is the block, of its own length: the private
    // operation refuses an empty one and one not below the modulus.
    if (hash_length < 0) {
      rc = kCeFailed;
    } else {
      input = hash;
      input_length = (uint32_t)hash_length;
    }
  } else if (!params || params->salt_length < 0) {
    rc = kCeFailed;
  } else {
    // The encoded block is emLen = ceil((bits - 1) / 8) bytes, one short of
    // k when bits is 1 more than a multiple of 8: it goes in right-aligned.
    const uint32_t em_at = (uint32_t)k - (uint32_t)((bits + 6) / 8);
    uint64_t length = (uint64_t)(k - em_at);
    tzbsp_memset_byte(block, 0, em_at);
    rc = ce_rsa_pss_encode(hash, (uint64_t)(hash_length < 0 ? 0 : hash_length),
                           (uint64_t)params->salt_length, (uint64_t)bits, params->hash_id,
                           block + em_at, &length);
  }
  if (rc == kCeOk) rc = ce_rsa_primitive(key, input, input_length, signature, signature_length, 1);
  tzbsp_free(block);
  return rc == kCeOk ? kCeOk : kCeFailed;
}

// Opens the signature with the public operation and compares the result with the hash according to
// the padding. As in signing, PSS reads the hash id and salt length from params, and failures past
// the argument checks become kCeFailed.
int ce_rsa_verify_signature(const ce_rsa_key *key, uint32_t padding,
                            const ce_rsa_pss_params *params, uint32_t hash_id, const uint8_t *hash,
                            int32_t hash_length, const uint8_t *signature,
                            int32_t signature_length) {
  if (!signature || (padding == kCePaddingRaw && !hash) || !key || !key->n || key->n->used < 0 ||
      key->n->used > kCeBignumWords)
    return kCeBadArgument;
  if (padding != kCePaddingPkcs1 && padding != kCePaddingPss && padding != kCePaddingRaw &&
      padding != kCePaddingPssAnySalt)
    return kCeFailed;
  const int32_t bits = modulus_bits(key->n), k = ce_bn_byte_length(key->n);
  if (signature_length <= 0 || (padding != kCePaddingRaw && signature_length != k))
    return kCeFailed;
  uint8_t *opened = static_cast<uint8_t *>(tzbsp_malloc((uint32_t)signature_length));
  uint8_t *expect = padding == kCePaddingPkcs1
                        ? static_cast<uint8_t *>(tzbsp_malloc((uint32_t)signature_length))
                        : nullptr;
  int rc = opened && (expect || padding != kCePaddingPkcs1) ? kCeOk : kCeFailed;
  int32_t opened_length = signature_length;
  if (rc == kCeOk)
    rc = ce_rsa_primitive(key, signature, (uint32_t)signature_length, opened, &opened_length, 0);
  // The operation writes as many bytes as the modulus has, so this also holds raw signatures,
  // which skipped the length test above, to that size.
  if (rc == kCeOk && opened_length != signature_length) rc = kCeFailed;
  if (rc == kCeOk) {
    switch (padding) {
      case kCePaddingPkcs1: {
        int32_t length = k;
        // The expected block is built afresh and compared whole, so no field of the opened block
        // is ever parsed. This works because type 1 padding is fixed by the hash and the modulus
        // length.
        rc = ce_rsa_pkcs1_encode(hash, hash_length, 1, bits, hash_id, expect, &length);
        if (rc == kCeOk && tzbsp_memcmp_consttime(expect, opened, (uint32_t)k)) rc = kCeFailed;
        break;
      }
      case kCePaddingPss:
        rc = !params || params->salt_length < 0
                 ? kCeFailed
                 : ce_rsa_pss_verify(hash, (uint64_t)(hash_length < 0 ? 0 : hash_length), opened,
                                     (uint64_t)k, (uint64_t)params->salt_length, (uint64_t)bits,
                                     params->hash_id);
        break;
      case kCePaddingPssAnySalt:
        rc = !params
                 ? kCeFailed
                 : ce_rsa_pss_verify_any_salt(hash, (uint64_t)(hash_length < 0 ? 0 : hash_length),
                                              opened, (uint64_t)k, (uint64_t)bits, params->hash_id);
        break;
      default:  // raw
        if (hash_length < 0 || hash_length > opened_length ||
            tzbsp_memcmp_consttime(opened, hash, (uint32_t)hash_length))
          rc = kCeFailed;
        break;
    }
  }
  tzbsp_free(opened);
  tzbsp_free(expect);
  return rc == kCeOk ? kCeOk : kCeFailed;
}
