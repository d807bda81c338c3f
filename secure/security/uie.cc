/*
 * Checks the encryption header of a peripheral image, unwraps its segment keys and decrypts
 * segments in place. The caller fetches the device key from the fuses and passes it to the context
 * constructor, which copies the header, checks its records and stores one unwrapped key per level.
 * Segment decryption then reads only that context: it looks up which levels cover the segment and
 * runs one CBC pass for each. Hashing and deciphering go through the crypto engine, which is
 * acquired and released around each operation. Freeing the context wipes the keys.
 */
#include "secure/security/uie.h"

#include <string.h>

#include "secure/crypto/ce_api.h"
#include "secure/crypto/crypto_interim.h"
#include "secure/crypto/uie_ccm.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/security/secboot.h"

namespace {

constexpr int kLogLevel = 5;
constexpr uint32_t kFuseRegionA = 2;
constexpr uint32_t kFuseRegionB = 3;
// Level 1 starts at byte 16 and level 2 at 16 + 192 = 208, which ends exactly at the 400-byte
// header size.
constexpr uint32_t kRecordOffset[2] = {16, 16 + TZBSP_UIE_RECORD_SIZE};

// Which fuse regions this code mapped (bit 0 region 2, bit 1 region 3), so
// that it unmaps only those; set only for the duration of a fuse read.
uint8_t g_fuse_mapped;

void map_fuses(void) {
  if (tzbsp_map_hw_region(kFuseRegionA) == 0) g_fuse_mapped |= 1;
  if (tzbsp_map_hw_region(kFuseRegionB) == 0) g_fuse_mapped |= 2;
}

// Must follow each map_fuses; it releases in reverse order and clears the record, so the next read
// starts from nothing mapped.
void unmap_fuses(void) {
  if (g_fuse_mapped & 2) tzbsp_unmap_hw_region(kFuseRegionB);
  if (g_fuse_mapped & 1) tzbsp_unmap_hw_region(kFuseRegionA);
  g_fuse_mapped = 0;
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  // The top byte is widened to unsigned before the shift, because a value of 0x80 or more shifted
  // by 24 would not fit a signed int. Reading byte by byte also lets p have any alignment.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool zero(const uint8_t* p, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

uint32_t bit_count(uint32_t w) {
  uint32_t n = 0;
  // Each round clears the lowest set bit, so the loop runs once per set bit: 12 becomes 8, then 0,
  // and the count is 2.
  for (; w != 0; w &= w - 1) ++n;
  return n;
}

// The B0 block copy: flags 0x79, the nonce, payload length 16.
bool b0_ok(const uint8_t* b0) { return b0[0] == 0x79 && b0[14] == 0x00 && b0[15] == 0x10; }

// Levels count from 1, so level must be 1 or 2.
const uint8_t* record_of(const tzbsp_uie_ctx* ctx, int level) {
  return ctx->header + kRecordOffset[level - 1];
}

uint8_t version_of(const tzbsp_uie_ctx* ctx) { return ctx->header[4]; }

// A nonzero byte 124 selects all segments. Otherwise the four little-endian words at 128 are a
// bitmap: segment 37 is bit 5 of the second word. The segment must be below 128 to stay within
// them.
bool record_covers(const uint8_t* record, uint32_t segment) {
  if (record[124] != 0) return true;
  return (le32(record + 128 + 4 * (segment / 32)) >> (segment % 32)) & 1;
}

// Two chained unwraps: the device key opens k1, and k1 opens the segment key, which goes into the
// context. Each nonce is the 13 bytes after the flags byte of its B0 copy, at 16 and 96. The
// second step runs only if the first succeeded.
int unwrap_key(tzbsp_uie_ctx* ctx, int level, const uint8_t* device_key) {
  const uint8_t* r = record_of(ctx, level);
  uint8_t k1[16];
  int rc = tzbsp_uie_ccm_process(TZBSP_UIE_KEY_CALLER, device_key, 16, r + 17, 13, r + 64, 16,
                                 r + 32, 32, r + 80, 16, k1, sizeof(k1));
  if (rc == 0) {
    rc = tzbsp_uie_ccm_process(TZBSP_UIE_KEY_CALLER, k1, 16, r + 97, 13, r + 144, 16, r + 112, 32,
                               r + 160, 16, ctx->key[level - 1], 16);
  }
  // The intermediate key is wiped from the stack on success and failure alike.
  tzbsp_memset_byte(k1, 0xff, sizeof(k1));
  return rc;
}

bool header_ok(tzbsp_uie_ctx* ctx, const uint8_t* device_key) {
  const uint8_t* h = ctx->header;
  const uint8_t version = h[4];
  // The form is checked in full, both records included, before the device key is used for
  // anything. The context's key_block_version must already be set, since the header is compared
  // with it.
  if (le32(h) != TZBSP_UIE_HEADER_MAGIC || (version != 1 && version != 2) || !zero(h + 5, 3) ||
      le16(h + 8) == 0 || le16(h + 10) != ctx->key_block_version) {
    return false;
  }
  if (version == 2 && (le16(h + 12) == 0 || le16(h + 14) != ctx->key_block_version)) return false;
  if (!tzbsp_uie_check_record(record_of(ctx, 1))) return false;
  if (version == 2 && !tzbsp_uie_check_record(record_of(ctx, 2))) return false;
  if (unwrap_key(ctx, 1, device_key) != 0) return false;
  // A version 1 header is complete after level 1; its second record is neither checked nor
  // unwrapped.
  return version != 2 || unwrap_key(ctx, 2, device_key) == 0;
}

// The IV is the last 16 bytes of the SHA-256 over the level's 16-byte seed and the segment number,
// so each segment gets its own. Input and output are the same buffer.
int decrypt_layer(const tzbsp_uie_ctx* ctx, int level, uint32_t segment, uint8_t* buffer,
                  uint32_t length, uint8_t* digest) {
  const uint8_t* r = record_of(ctx, level);
  uint8_t seed[20];
  memcpy(seed, r + 176, 16);
  seed[16] = 0;
  seed[17] = 0;
  seed[18] = 0;
  // The number is stored as four bytes, high byte first. Callers keep it below 128, so the last
  // byte holds all of it.
  seed[19] = static_cast<uint8_t>(segment);
  uint8_t iv_digest[32];
  if (tzbsp_uie_sha256(seed, sizeof(seed), iv_digest) != 0) return TZBSP_UIE_IV_FAILED;
  const int rc = tzbsp_uie_decrypt_data(ctx->key[level - 1], 16, iv_digest + 16, 16, buffer, length,
                                        buffer, length, digest);
  return rc == 0 ? 0 : TZBSP_UIE_CIPHER_FAILED;
}

}  // namespace

extern "C" {

const uint8_t* tzbsp_uie_header_in_segment(const uint8_t* segment, uint32_t segment_length) {
  if (segment == nullptr || segment_length < SECBOOT_HEADER_SIZE) return nullptr;
  signed_image_header h;
  // Copied out so that the fields can be read whatever the alignment of segment.
  memcpy(&h, segment, sizeof(h));
  if (!secboot_header_ok(&h)) return nullptr;
  // The sums do not wrap (checked above); widen for the last addition.
  const uint64_t at =
      uint64_t{SECBOOT_HEADER_SIZE} + h.code_size + h.signature_size + h.cert_chain_size;
  if (at + TZBSP_UIE_HEADER_SIZE > segment_length) return nullptr;
  return segment + at;
}

bool tzbsp_uie_enabled(void) {
  map_fuses();
  const uint32_t word = hwio_read32(TZBSP_UIE_ENABLE_FUSE);
  unmap_fuses();
  return (word & TZBSP_UIE_ENABLE_BIT) != 0;
}

bool tzbsp_uie_is_encrypted(const uint8_t* header) {
  // The order matters: null is ruled out first, and the header's magic is read only when the fuse
  // enables decryption.
  return header != nullptr && tzbsp_uie_enabled() && le32(header) == TZBSP_UIE_HEADER_MAGIC;
}

int tzbsp_uie_get_key(uint8_t* out, uint32_t length) {
  if (out == nullptr || length != 16) return TZBSP_UIE_BAD_ARGUMENT;
  uint32_t ignore = 0, second_root = 0, serial_bound = 0;
  if (secboot_hw_get_rot_config(1, &ignore, &second_root, &serial_bound) != 0) {
    return TZBSP_UIE_ROT_UNREADABLE;
  }
  // The second key set is used only when ignore is 0 and second_root is 1; the other combinations
  // take the first set.
  const uint64_t base = ignore == 0 && second_root == 1 ? TZBSP_UIE_KEY_SET2 : TZBSP_UIE_KEY_SET1;
  map_fuses();
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t w = hwio_read32(base + 4 * i);
    // memcpy, because out is a byte pointer and need not be aligned for 32-bit words.
    memcpy(out + 4 * i, &w, 4);
  }
  unmap_fuses();
  return 0;
}

// Checks the fixed fields of one record without any key. A single wrong byte among them rejects
// the record.
bool tzbsp_uie_check_record(const uint8_t* r) {
  if (le32(r) != TZBSP_UIE_RECORD_MAGIC || le16(r + 4) != TZBSP_UIE_RECORD_SIZE || r[6] != 1 ||
      r[7] != 1 || r[8] != 0 || r[9] > 2 || !zero(r + 10, 6)) {
    return false;
  }
  // W1: B0, then its associated data.
  if (!b0_ok(r + 16)) return false;
  if (r[32] != 0x00 || r[33] != 0x20 || !zero(r + 34, 2) ||
      le16(r + 36) != TZBSP_UIE_KEY_BLOCK_VERSION || r[38] != 3 || r[39] != 0 ||
      (le32(r + 40) & 0xff830060u) != 0 || !zero(r + 44, 20)) {
    return false;
  }
  // W2: B0, then its associated data with the segment selection.
  if (!b0_ok(r + 96)) return false;
  if (r[112] != 0x00 || r[113] != 0x20 || !zero(r + 114, 2) || r[116] != 1 || r[117] != 1 ||
      !zero(r + 118, 6) || r[124] > 1) {
    return false;
  }
  // With a bitmap selection, byte 125 must equal the number of bits set in all four words: 0x6, 0,
  // 0 and 0x1 need a 3. When all segments are selected the count is not looked at.
  if (r[124] == 0) {
    uint32_t bits = 0;
    for (uint32_t i = 0; i < 4; ++i) bits += bit_count(le32(r + 128 + 4 * i));
    if (bits != r[125]) return false;
  }
  return zero(r + 126, 2);
}

// Returns null for bad arguments, for lack of memory and for a header that fails its checks. A
// returned context belongs to the caller, who ends it with tzbsp_uie_ctx_free.
tzbsp_uie_ctx* tzbsp_uie_ctx_create(const uint8_t* header, const uint8_t* key,
                                    uint32_t key_length) {
  if (header == nullptr || key == nullptr || key_length != 16) return nullptr;
  tzbsp_uie_ctx* ctx = static_cast<tzbsp_uie_ctx*>(tzbsp_malloc(sizeof(tzbsp_uie_ctx)));
  if (ctx == nullptr) return nullptr;
  // Set before header_ok, which compares the versions in the header with it.
  ctx->key_block_version = TZBSP_UIE_KEY_BLOCK_VERSION;
  memset(ctx->key, 0, sizeof(ctx->key));
  memcpy(ctx->header, header, TZBSP_UIE_HEADER_SIZE);
  if (!header_ok(ctx, key)) {
    // Level 1 may already be unwrapped when level 2 fails, so the context goes through the wiping
    // free.
    tzbsp_uie_ctx_free(ctx);
    return nullptr;
  }
  tzbsp_log(kLogLevel, "Begin UIE logging\n");
  return ctx;
}

bool tzbsp_uie_seg_encrypted(const tzbsp_uie_ctx* ctx, uint32_t segment) {
  if (ctx == nullptr || segment >= TZBSP_UIE_MAX_SEGMENTS) return false;
  if (record_covers(record_of(ctx, 1), segment)) return true;
  // The second record counts only in version 2, the one case in which header_ok has checked it.
  return version_of(ctx) == 2 && record_covers(record_of(ctx, 2), segment);
}

// A segment that no level covers is refused, not passed through. Decryption is in place, so after
// an error the buffer may be partly changed, and a second call on the same segment would decipher
// it again.
int tzbsp_uie_decrypt_seg(const tzbsp_uie_ctx* ctx, uint32_t segment, uint8_t* buffer,
                          uint32_t length, uint8_t* digest) {
  if (ctx == nullptr || segment >= TZBSP_UIE_MAX_SEGMENTS || buffer == nullptr || length == 0 ||
      !tzbsp_uie_seg_encrypted(ctx, segment)) {
    return TZBSP_UIE_BAD_ARGUMENT;
  }
  const bool c1 = record_covers(record_of(ctx, 1), segment);
  const bool c2 = version_of(ctx) == 2 && record_covers(record_of(ctx, 2), segment);
  uint8_t local[32];
  memset(local, 0, sizeof(local));
  // Level 2 is the outer layer; the last pass yields the digest.
  if (c2) {
    // If level 1 also covers the segment, this pass yields data that is still encrypted, so no
    // digest is asked for. Otherwise this is the last pass and has to supply it.
    const int rc = decrypt_layer(ctx, 2, segment, buffer, length, c1 ? nullptr : local);
    if (rc != 0) return rc;
  }
  if (c1) {
    const int rc = decrypt_layer(ctx, 1, segment, buffer, length, local);
    if (rc != 0) return rc;
  }
  // The caller's digest is written only after all passes have succeeded.
  if (digest != nullptr) memcpy(digest, local, sizeof(local));
  return 0;
}

void tzbsp_uie_ctx_free(tzbsp_uie_ctx* ctx) {
  if (ctx == nullptr) return;
  tzbsp_log(kLogLevel, "End UIE logging\n");
  // The wipe has to come before the free, as the context holds the unwrapped segment keys.
  tzbsp_memset_byte(ctx, 0xff, sizeof(*ctx));
  tzbsp_free(ctx);
}

int tzbsp_uie_sha256(const uint8_t* input, uint32_t length, uint8_t* digest) {
  if (input == nullptr || digest == nullptr) return TZBSP_UIE_BAD_ARGUMENT;
  int rc = tzbsp_ce_acquire();
  if (rc != 0) return rc;
  tzbsp_ce_hash_ctx* hash = nullptr;
  rc = tzbsp_ce_hash_ctx_alloc(&hash, TZBSP_CE_HASH_SHA256);
  if (rc == 0) {
    const tzbsp_ce_buf in = {const_cast<uint8_t*>(input), length};
    tzbsp_ce_buf out = {digest, 32};
    rc = tzbsp_ce_hash_oneshot(hash, &in, 1, &out);
  }
  if (hash != nullptr) {
    // A failed free is reported only if nothing failed before it, and the release below follows
    // the same rule, so the first error is the one returned.
    const int f = tzbsp_ce_hash_ctx_free(&hash);
    if (rc == 0) rc = f;
  }
  const int r = tzbsp_ce_release();
  return rc != 0 ? rc : r;
}

int tzbsp_uie_decrypt_data(const uint8_t* key, uint32_t key_length, const uint8_t* iv,
                           uint32_t iv_length, const uint8_t* input, uint32_t input_length,
                           uint8_t* output, uint32_t output_length, uint8_t* digest) {
  if (key == nullptr || iv == nullptr || input == nullptr || output == nullptr) {
    return TZBSP_UIE_BAD_ARGUMENT;
  }
  // Empty input succeeds without touching the engine, and digest is then left unwritten.
  if (input_length == 0 && output_length == 0) return 0;
  int rc = tzbsp_ce_acquire();
  if (rc != 0) return rc;
  tzbsp_ce_cipher_ctx* cipher = nullptr;
  tzbsp_ce_hash_ctx* hash = nullptr;
  const uint32_t mode = TZBSP_CE_MODE_CBC_ANY, decrypt = 1, zero = 0, one = 1;
  // From here on nothing returns early: each step runs only while rc is 0, so control always
  // reaches the frees and the release at the end.
  rc = tzbsp_ce_cipher_ctx_alloc(&cipher, key_length == 32 ? TZBSP_CE_AES256 : TZBSP_CE_AES128);
  if (rc == 0) rc = tzbsp_ce_cipher_set_param(cipher, TZBSP_CE_CIPHER_PARAM_MODE, &mode, 4);
  if (rc == 0) rc = tzbsp_ce_cipher_set_param(cipher, TZBSP_CE_CIPHER_PARAM_DIRECTION, &decrypt, 4);
  if (rc == 0) rc = tzbsp_ce_cipher_set_param(cipher, TZBSP_CE_CIPHER_PARAM_IV, iv, iv_length);
  if (rc == 0) rc = tzbsp_ce_cipher_set_param(cipher, TZBSP_CE_CIPHER_PARAM_KEY, key, key_length);
  const tzbsp_ce_buf in = {const_cast<uint8_t*>(input), input_length};
  tzbsp_ce_buf out = {output, output_length};
  if (rc == 0 && digest == nullptr) {
    rc = tzbsp_ce_cipher_data(cipher, &in, 1, &out);
  } else if (rc == 0) {
    // The digest is of the deciphered data: the hash reads the output.
    rc = tzbsp_ce_hash_ctx_alloc(&hash, TZBSP_CE_HASH_SHA256);
    if (rc == 0) {
      rc = tzbsp_ce_hash_set_param(hash, TZBSP_CE_HASH_PARAM_MODE, &zero, 4, TZBSP_CE_HASH_SHA256);
    }
    if (rc == 0) {
      rc = tzbsp_ce_hash_set_param(hash, TZBSP_CE_HASH_PARAM_POSITION, &one, 4,
                                   TZBSP_CE_HASH_SHA256);
    }
    if (rc == 0) rc = tzbsp_ce_cipher_hash_data(cipher, hash, &in, 1, &out, digest, 32);
  }
  if (hash != nullptr) {
    const int f = tzbsp_ce_hash_ctx_free(&hash);
    if (rc == 0) rc = f;
  }
  if (cipher != nullptr) {
    const int f = tzbsp_ce_cipher_ctx_free(&cipher);
    if (rc == 0) rc = f;
  }
  const int r = tzbsp_ce_release();
  return rc != 0 ? rc : r;
}

}  // extern "C"
