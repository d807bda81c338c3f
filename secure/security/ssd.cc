/*
 * Finds signed XML metadata in front of an image, verifies it, unwraps the image key it carries
 * and decrypts the payload in place. Parsing fills a context, checks the RSA signature over a
 * private copy of the signed element and loads the key into a crypto engine cipher; later fragment
 * calls derive an IV per segment and carry the CBC chain in the context. The key lookups need an
 * opened keystore, so that comes first. The engine cipher is shared by the whole file and is
 * released whenever a context is freed. The in-place, pil and smc entry points wrap the same parse
 * and fragment functions, and a small set of status bits is kept alongside.
 */
#include "secure/security/ssd.h"

#include <string.h>

#include "secure/access/ac_range.h"
#include "secure/crypto/ce_api.h"
#include "secure/crypto/ce_bignum.h"
#include "secure/crypto/ce_kernel_api.h"
#include "secure/crypto/ce_rsa.h"
#include "secure/kernel/debug_policy.h"
#include "secure/kernel/devcfg.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/platform.h"
#include "secure/security/keystore.h"

namespace {

constexpr char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr uint32_t kDeclLen = sizeof(kDecl) - 1;  // 38
// A multiple of 16, so that splitting a payload into pieces of this size never cuts an AES block.
constexpr uint32_t kChunk = 32768;
// Valid status bits are 0 to 10; the smc entry points repeat this limit on the 64-bit argument
// before narrowing it.
constexpr uint32_t kBits = 11;
constexpr uint32_t kMinKeystore = 808, kMaxKeystore = 8192;

// Lives across smc calls: the parse call fills it and the fragment calls use it until the last one
// frees it.
tzbsp_ssd_ctx* g_smc_ctx;
// The payload cipher of the context whose key is loaded, on the engine, and
// whether the engine reference taken for it is held.
tzbsp_ce_cipher_ctx* g_payload_cipher;
bool g_payload_engine;
uint32_t g_status_bits;

void ev(uint32_t event) { tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{event}); }

// Writes through a volatile pointer cannot be dropped by the compiler, as a plain memset just
// before a free or a return could be.
void wipe(void* p, uint32_t n) {
  volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
  while (n-- != 0) *b++ = 0;
}

// The first position at or after `from` whose byte is `b`, or `n`. Eight
// bytes a step in general registers (the secure image has no vector unit
// state to spare).
uint32_t next_byte(const uint8_t* p, uint32_t from, uint32_t n, uint8_t b) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  const uint64_t pattern = kOnes * b;
  uint32_t i = from;
  // `from` must not exceed n, or n - i would wrap. The caller's loop condition keeps it at most n
  // - 1.
  while (n - i >= 8) {
    // memcpy loads the word from any alignment.
    uint64_t w;
    memcpy(&w, p + i, 8);
    const uint64_t x = w ^ pattern;
    // The XOR turns a matching byte into 0. Subtracting 1 from a zero byte sets its top bit, and
    // ~x masks bytes whose top bit was already set, so the result is non-zero exactly when the
    // word holds a match. The byte loop below then finds which one, whatever the byte order.
    if (((x - kOnes) & ~x & kHighs) != 0) break;
    i += 8;
  }
  while (i < n && p[i] != b) ++i;
  return i;
}

// The offset of the first needle in hay, or -1. The tag may stand anywhere
// in a buffer of any length the caller passes, so the search skips a word at
// a time to the next place where the needle's last byte could stand, and
// after a failed comparison moves on by the needle's own shift for that
// byte. Every needle searched here ends in a byte it holds nowhere else, so
// no byte of the buffer is compared more than twice, whatever it holds.
int64_t find(const uint8_t* hay, uint32_t hay_len, const char* needle, uint32_t needle_len) {
  if (needle_len == 0 || needle_len > hay_len) return -1;
  const uint8_t* pat = reinterpret_cast<const uint8_t*>(needle);
  const uint32_t last = needle_len - 1;
  uint32_t after_match = needle_len;
  for (uint32_t i = 0; i < last; ++i) {
    // The distance from the latest earlier copy of the last byte to the end. For "abab" it is 2;
    // for "<MD_SIGN>", whose '>' stands only at the end, it stays the full 9.
    if (pat[i] == pat[last]) after_match = last - i;
  }
  uint32_t pos = 0;
  while (pos <= hay_len - needle_len) {
    const uint32_t end = next_byte(hay, pos + last, hay_len, pat[last]);
    if (end == hay_len) return -1;
    pos = end - last;
    // The last byte is known to match already, so only the bytes before it are compared.
    if (memcmp(hay + pos, pat, last) == 0) return pos;
    pos += after_match;
  }
  return -1;
}

// A byte range of the metadata.
struct span {
  // Only a view: it points into the caller's buffer or the heap copy of the signed text, and owns
  // nothing.
  const uint8_t* p;
  uint32_t n;
};

// The whole contents must match, letter case and surrounding spaces included: "NO_PAD " is not
// "NO_PAD".
bool word_is(span v, const char* word) {
  const uint32_t n = static_cast<uint32_t>(strlen(word));
  return v.n == n && memcmp(v.p, word, n) == 0;
}

int b64_value(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard base64; characters outside the alphabet are skipped. The value
// must decode to exactly `size` bytes.
bool b64_decode(span v, uint8_t* out, uint32_t size) {
  if (v.p == nullptr || out == nullptr) {
    ev(0x08000348);
    return false;
  }
  // A first pass counts without writing, so a value of the wrong size leaves out untouched. For 16
  // bytes there are 22 characters and 2 pads: 24 / 4 * 3 - 2 = 16.
  uint32_t chars = 0, pads = 0;
  for (uint32_t i = 0; i < v.n; ++i) {
    if (v.p[i] == '=')
      ++pads;
    else if (b64_value(v.p[i]) >= 0)
      ++chars;
  }
  if ((chars + pads) % 4 != 0) {
    ev(0x0800034a);
    return false;
  }
  if (pads >= 3) {
    ev(0x0800034b);
    return false;
  }
  const uint64_t decoded = uint64_t{chars + pads} / 4 * 3 - pads;
  if (decoded != size || (pads != 0 && chars % 4 + pads != 4)) {
    ev(0x0800034c);
    return false;
  }
  uint32_t acc = 0, bits = 0, at = 0;
  for (uint32_t i = 0; i < v.n; ++i) {
    const int x = b64_value(v.p[i]);
    if (x < 0) continue;
    // Old bits run off the top of acc, which is harmless since at most 14 low bits are still in
    // use. After the 22 characters of a 16-byte value, 4 bits are left over and dropped.
    acc = (acc << 6) | static_cast<uint32_t>(x);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      if (at < size) out[at++] = static_cast<uint8_t>(acc >> bits);
    }
  }
  return at == size;
}

// Parse results: 0 done, 1 a closing tag missing, -1 failed.
constexpr int kIncomplete = 1, kFailed = -1;

// Only the missing closing tag counts as incomplete, because more input could still supply it. The
// other structural faults end the parse as failed.
int structural(uint32_t event, uint32_t element) {
  ev(event);
  ev(0x0800032c);
  tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx)", uint64_t{0x0800032c}, uint64_t{element});
  return event == 0x08000341 ? kIncomplete : kFailed;
}

// k is the offset of the logged event: 16 logs 0x0800033c.
int value_failed(uint32_t k) {
  ev(0x0800032c + k);
  return kFailed;
}

// Element `number` named `name` inside parent: its contents, and the whole
// element with its tags.
int element(span parent, const char* name, uint32_t number, span* contents, span* whole) {
  // Names may have up to 37 characters, since the closing tag adds three. The tags are not
  // zero-terminated; their lengths travel separately.
  char open[40], close[40];
  const uint32_t len = static_cast<uint32_t>(strlen(name));
  open[0] = '<';
  memcpy(open + 1, name, len);
  open[len + 1] = '>';
  close[0] = '<';
  close[1] = '/';
  memcpy(close + 2, name, len);
  close[len + 2] = '>';
  const uint32_t open_len = len + 2, close_len = len + 3;
  if (parent.p == nullptr || parent.n == 0) return structural(0x0800033e, number);
  if (close_len > parent.n) return structural(0x0800033f, number);
  const int64_t o = find(parent.p, parent.n, open, open_len);
  if (o < 0) return structural(0x08000340, number);
  // Both searches start at the parent's beginning and take the first hit, so a closing tag
  // standing before its opening tag is refused instead of skipped. The match is on the bare tag,
  // which means a tag with attributes or inner spaces is not found.
  const int64_t c = find(parent.p, parent.n, close, close_len);
  if (c < 0) return structural(0x08000341, number);
  if (c < o + open_len) return structural(0x08000342, number);
  *contents = {parent.p + o + open_len, static_cast<uint32_t>(c - o - open_len)};
  if (whole != nullptr) *whole = {parent.p + o, static_cast<uint32_t>(c + close_len - o)};
  return 0;
}

bool secure() { return tzbsp_secboot_is_enabled(1); }

// Fails while no keystore is loaded. Callers that only ask whether a key exists pass null for data
// and length.
bool keystore_entry(const uint8_t* key_id, uint32_t tag, uint8_t** data, uint32_t* length) {
  tzbsp_keystore_handle* h = tzbsp_keystore_ssd_handle();
  return h->loaded && tzbsp_keystore_find_entry(h, key_id, &tag, data, length) == 0;
}
uint32_t oem_tag() { return secure() ? 2 : 1; }
// Keys are filed under separate tags for each secure boot state, so a key stored for one state is
// not found in the other.
uint32_t iek_tag(uint32_t alg) {
  return alg == TZBSP_SSD_ALG_RSA2048 ? (secure() ? 4 : 3) : (secure() ? 6 : 5);
}

// The XML of the metadata region into ctx; the MD_SIGN element into
// *signed_text (a heap copy).
int parse_xml(span region, tzbsp_ssd_ctx* ctx, uint8_t** signed_text, uint32_t* signed_len) {
  if (region.p == nullptr || ctx == nullptr) {
    ev(0x0800032a);
    return kFailed;
  }
  if (region.n < kDeclLen || memcmp(region.p, kDecl, kDeclLen) != 0) {
    ev(0x0800032b);
    return kFailed;
  }
  span md, md_whole, sign, sign_whole, v, img, iek, sig_info;
  int rc;
  if ((rc = element(region, "SSD_METADATA", 0, &md, &md_whole)) != 0) return rc;
  // Counted from the XML declaration to the end of the closing tag, because the payload address is
  // worked out from it. It is set before the inner elements are read.
  ctx->md_length = static_cast<uint32_t>(md_whole.p + md_whole.n - region.p);
  if ((rc = element(md, "MD_SIGN", 1, &sign, &sign_whole)) != 0) return rc;
  *signed_text = static_cast<uint8_t*>(tzbsp_malloc(sign_whole.n));
  // The copy belongs to the caller from here on, also when a later element fails;
  // tzbsp_ssd_parse_md frees it after the signature check.
  if (*signed_text == nullptr) return value_failed(1);  // 0x800032d
  memcpy(*signed_text, sign_whole.p, sign_whole.n);
  *signed_len = sign_whole.n;
  // The normal world can rewrite its buffer at any time: the values used
  // are read from the copy that is digested, never from the buffer again.
  sign = {*signed_text + (sign.p - sign_whole.p), sign.n};
  // These three only have to be present; their contents are not looked at. 2 + i gives them
  // element numbers 2 to 4 in the log.
  const char* present[] = {"MD_VERSION", "MFG_ID", "SW_VERSION"};
  for (uint32_t i = 0; i < 3; ++i) {
    if ((rc = element(sign, present[i], 2 + i, &v, nullptr)) != 0) return rc;
  }
  if ((rc = element(sign, "IMG_ENC_INFO", 5, &img, nullptr)) != 0) return rc;
  if ((rc = element(img, "IMG_ENC_ALGO", 6, &v, nullptr)) != 0) return rc;
  // NULL marks a plain payload, but the rest of the metadata must still parse and its signature
  // must still verify.
  if (word_is(v, "NULL"))
    ctx->payload_enc = 0;
  else if (word_is(v, "AES-128-ENCRYPT"))
    ctx->payload_enc = 1;
  else
    return value_failed(2);
  if ((rc = element(img, "IMG_ENC_PADDING_TYPE", 7, &v, nullptr)) != 0) return rc;
  if (!word_is(v, "NO_PAD")) return value_failed(3);
  if ((rc = element(img, "IMG_ENC_OPERATION_MODE", 8, &v, nullptr)) != 0) return rc;
  if (!word_is(v, "CBC_MODE")) return value_failed(4);
  if ((rc = element(img, "IMG_ENC_IV", 9, &v, nullptr)) != 0) return rc;
  // This is not used as an IV itself: tzbsp_ssd_decrypt_frag hashes it with the segment number.
  if (!b64_decode(v, ctx->iv_seed, 16)) return value_failed(16);
  if ((rc = element(sign, "IEK_ENC_INFO", 10, &iek, nullptr)) != 0) return rc;
  if ((rc = element(iek, "IEK_ENC_ALGO", 11, &v, nullptr)) != 0) return rc;
  if (word_is(v, "AES-128"))
    ctx->iek_alg = TZBSP_SSD_ALG_AES128;
  else if (word_is(v, "RSA-2048"))
    ctx->iek_alg = TZBSP_SSD_ALG_RSA2048;
  else
    return value_failed(5);
  // The wrapping algorithm decides the expected padding word, whether an IV element is required,
  // and the wrapped size: 256 bytes for RSA, 16 for AES.
  const bool rsa = ctx->iek_alg == TZBSP_SSD_ALG_RSA2048;
  if ((rc = element(iek, "IEK_ENC_PADDING_TYPE", 12, &v, nullptr)) != 0) return rc;
  if (!word_is(v, rsa ? "PKCS#1-V1.5" : "NULL")) return value_failed(rsa ? 7 : 6);
  if ((rc = element(iek, "IEK_ENC_PUB_KEY_ID", 13, &v, nullptr)) != 0) return rc;
  if (!b64_decode(v, ctx->iek_key_id, 32)) return value_failed(8);
  // Only existence is checked here, so unknown keys fail early; unwrap_iek fetches the bytes
  // itself.
  if (!keystore_entry(ctx->iek_key_id, iek_tag(ctx->iek_alg), nullptr, nullptr)) {
    return value_failed(9);
  }
  if (!rsa) {
    if ((rc = element(iek, "IEK_ENC_IV", 14, &v, nullptr)) != 0) return rc;
    if (!b64_decode(v, ctx->iek_iv, 16)) return value_failed(10);
  }
  if ((rc = element(iek, "IEK_CIPHER_VALUE", 15, &v, nullptr)) != 0) return rc;
  if (!b64_decode(v, ctx->iek_cipher, rsa ? 256 : 16)) return value_failed(11);
  if ((rc = element(sign, "MD_SIG_INFO", 16, &sig_info, nullptr)) != 0) return rc;
  if ((rc = element(sig_info, "MD_SIG_DGST_ALGO", 17, &v, nullptr)) != 0) return rc;
  if (!word_is(v, "SHA-256")) return value_failed(14);
  if ((rc = element(sig_info, "MD_SIG_ALGO", 18, &v, nullptr)) != 0) return rc;
  if (!word_is(v, "RSA-2048")) return value_failed(13);
  if ((rc = element(sig_info, "MD_SIG_PADDING_TYPE", 19, &v, nullptr)) != 0) return rc;
  if (!word_is(v, "PKCS#1-V1.5")) return value_failed(12);
  if ((rc = element(sig_info, "MD_SIG_OEM_PUB_KEY_ID", 20, &v, nullptr)) != 0) return rc;
  if (!b64_decode(v, ctx->oem_key_id, 32)) return value_failed(17);
  if (!keystore_entry(ctx->oem_key_id, oem_tag(), nullptr, nullptr)) return value_failed(18);
  // The signature stands outside the text it signs, so it is read from the region and kept in ctx
  // from then on.
  if ((rc = element(md, "MD_SIGNATURE", 21, &v, nullptr)) != 0) return rc;
  if (!b64_decode(v, ctx->signature, 256)) return value_failed(15);
  return 0;
}

// out = base ^ exponent mod modulus as 256 big-endian bytes; false when a
// number cannot be formed or the exponentiation fails.
bool modexp_256(const uint8_t* base, const uint8_t* exponent, uint32_t exponent_len,
                const uint8_t* modulus, bool private_key, uint8_t* out, uint32_t fail_base) {
  // All four start as null so that the clean-up loop can run after a partly failed allocation.
  ce_bignum* n = nullptr;
  ce_bignum* e = nullptr;
  ce_bignum* b = nullptr;
  ce_bignum* m = nullptr;
  bool ok = false;
  if (ce_bn_alloc(&n) != 0 || ce_bn_alloc(&e) != 0 || ce_bn_alloc(&b) != 0 ||
      ce_bn_alloc(&m) != 0) {
    ev(fail_base);
  } else if (ce_bn_from_bytes(n, modulus, 256) != 0 ||
             ce_bn_from_bytes(e, exponent, exponent_len) != 0 ||
             ce_bn_from_bytes(b, base, 256) != 0) {
    ev(fail_base + 1);
  } else if ((n->words[0] & 1) == 0 || ce_bn_compare(b, n) >= 0 ||
             (private_key ? ce_rsa_exp_private(m, b, e, n) : ce_rsa_exp_public(m, b, e, n)) != 0) {
    ev(fail_base + 2);
  } else {
    // Exactly 256 bytes, leading zeros kept.
    memset(out, 0, 256);
    for (int32_t i = 0; i < m->used && i < 64; ++i) {
      const uint32_t w = m->words[i];
      // Words run from least to most significant: the low byte of word 0 goes to out[255] and the
      // high byte of word 63 to out[0].
      for (int k = 0; k < 4; ++k) out[255 - 4 * i - k] = static_cast<uint8_t>(w >> (8 * k));
    }
    ok = true;
  }
  ce_bignum* numbers[] = {n, e, b, m};
  for (ce_bignum* x : numbers) {
    if (x != nullptr) {
      // The numbers can hold the private exponent and the unwrapped key block, so they are cleared
      // before their memory goes back to the heap.
      wipe(x, sizeof(*x));
      ce_bn_free(x);
    }
  }
  return ok;
}

// SHA-256 of the signed text on the crypto engine.
bool digest_of(const uint8_t* text, uint32_t text_len, uint8_t digest[32]) {
  if (tzbsp_ce_acquire() != 0) {
    ev(0x080002b3);
    return false;
  }
  tzbsp_ce_hash_ctx* hash = nullptr;
  bool ok = false;
  if (tzbsp_ce_hash_ctx_alloc(&hash, TZBSP_CE_HASH_SHA256) != 0) {
    ev(0x080002d1);
  } else {
    const tzbsp_ce_buf in = {const_cast<uint8_t*>(text), text_len};
    tzbsp_ce_buf out = {digest, 32};
    if (tzbsp_ce_hash_update(hash, &in, 1) != 0) {
      ev(0x080002d2);
    } else if (tzbsp_ce_hash_final(hash, &out, 1) != 0) {
      ev(0x080002d3);
    } else {
      ok = true;
    }
    // A context that cannot be freed makes the digest fail as well, even when the hash itself was
    // finished.
    if (tzbsp_ce_hash_ctx_free(&hash) != 0) {
      ev(0x080002d4);
      ok = false;
    }
  }
  tzbsp_ce_release();
  return ok;
}

bool verify_signature(const tzbsp_ssd_ctx* ctx, const uint8_t* text, uint32_t text_len) {
  uint8_t digest[32];
  if (!digest_of(text, text_len, digest)) return false;
  uint8_t* key = nullptr;
  uint32_t key_len = 0;
  if (!keystore_entry(ctx->oem_key_id, oem_tag(), &key, &key_len)) {
    ev(0x080002d5);
    return false;
  }
  // The code reads the modulus from bytes 33 to 288 and the exponent from 291 to 293, so an entry
  // must have at least 294 bytes.
  if (key_len < 294) {
    ev(0x0800030c);
    ev(0x080002d6);
    return false;
  }
  uint8_t m[256];
  if (!modexp_256(ctx->signature, key + 291, 3, key + 33, false, m, 0x080002d7)) return false;
  // The block must be 00 01, then 221 bytes of ff, a 00 and the 32 digest bytes, 256 in all. The
  // digest follows the 00 directly, without the algorithm identifier of standard PKCS#1 v1.5
  // signatures, so signing tools must leave that out too.
  uint32_t bad = 0;
  if (m[0] != 0 || m[1] != 1) bad = 0x080002e6;
  for (uint32_t i = 2; bad == 0 && i < 223; ++i) {
    if (m[i] != 0xff) bad = 0x080002e6;
  }
  if (bad == 0 && m[223] != 0) bad = 0x080002e7;
  if (bad == 0 && tzbsp_memcmp_consttime(m + 224, digest, 32) != 0) bad = 0x080002e8;
  if (bad != 0) {
    ev(bad);
    ev(0x080002dc);
    return false;
  }
  return true;
}

// The image key from its wrapped form.
bool unwrap_iek(const tzbsp_ssd_ctx* ctx, uint8_t* iek) {
  uint8_t* key = nullptr;
  uint32_t key_len = 0;
  if (!keystore_entry(ctx->iek_key_id, iek_tag(ctx->iek_alg), &key, &key_len)) {
    ev(0x080002ee);
    return false;
  }
  if (ctx->iek_alg == TZBSP_SSD_ALG_RSA2048) {
    // A zero byte in front of either number is skipped, moving its start by one. With both zeros
    // present the entry must reach 304 + 256 = 560 bytes; the check below runs before either
    // number is read.
    const uint32_t n_at = key_len > 37 && key[37] == 0 ? 38 : 37;
    const uint32_t d_at = key_len > 303 && key[303] == 0 ? 304 : 303;
    if (key_len < n_at + 256 || key_len < d_at + 256) {
      ev(0x08000316);
      ev(0x080002f9);
      return false;
    }
    uint8_t m[256];
    if (!modexp_256(ctx->iek_cipher, key + d_at, 256, key + n_at, true, m, 0x080002fa)) {
      return false;
    }
    // The key is the block's last 16 bytes; the padding before it is not read.
    memcpy(iek, m + 240, 16);
    wipe(m, sizeof(m));
    return true;
  }
  tzbsp_cipher_ctx* c = nullptr;
  if (tzbsp_cipher_init(0, &c) != 0) {
    ev(0x08000302);
    return false;
  }
  const uint32_t mode = 1, pad = TZBSP_CIPHER_PAD_NONE;
  uint32_t out_len = 16;
  bool ok = false;
  // The keystore's bytes sit at any alignment; the cipher takes its own copy.
  alignas(4) uint8_t aes_key[32];
  // An entry longer than 32 bytes counts as length 0: nothing is copied, and the test below
  // refuses it together with an empty one.
  const uint32_t aes_len = key_len <= sizeof(aes_key) ? key_len : 0;
  memcpy(aes_key, key, aes_len);
  if (aes_len == 0 || tzbsp_cipher_set_param(c, TZBSP_CIPHER_PARAM_KEY, aes_key, aes_len) != 0) {
    ev(0x08000303);
  } else if (tzbsp_cipher_set_param(c, TZBSP_CIPHER_PARAM_IV, ctx->iek_iv, 16) != 0) {
    ev(0x08000304);
  } else if (tzbsp_cipher_set_param(c, TZBSP_CIPHER_PARAM_MODE, &mode, 4) != 0) {
    ev(0x08000305);
  } else if (tzbsp_cipher_set_param(c, TZBSP_CIPHER_PARAM_PAD, &pad, 4) != 0) {
    ev(0x08000306);
  } else if (tzbsp_cipher_decrypt(c, ctx->iek_cipher, 16, iek, &out_len) != 0) {
    ev(0x08000307);
  } else if (out_len != 16) {
    ev(0x08000308);
  } else {
    ok = true;
  }
  // Reached on success and on failure alike, so the key copy never outlives the call.
  wipe(aes_key, sizeof(aes_key));
  tzbsp_cipher_free_ctx(c);
  return ok;
}

// Can be called in any state and more than once: pointer and flag are cleared, so each engine
// reference is released once. The cipher goes first, while the engine is still held.
void free_payload_cipher() {
  if (g_payload_cipher != nullptr) tzbsp_ce_cipher_ctx_free(&g_payload_cipher);
  g_payload_cipher = nullptr;
  if (g_payload_engine) tzbsp_ce_release();
  g_payload_engine = false;
}

// The engine cipher that decrypts the payload, AES-128-CBC under the image
// key; on failure what was set up stays for the context's free.
bool load_payload_cipher(const tzbsp_ssd_ctx* ctx, const uint8_t* iek) {
  // Drops an earlier key first, so that references to the engine do not pile up.
  free_payload_cipher();
  if (tzbsp_ce_acquire() != 0) {
    ev(0x080002b3);
    return false;
  }
  // Set right after the acquire, so that any failure below leaves the release to
  // free_payload_cipher.
  g_payload_engine = true;
  if (ctx->payload_enc != 1) {
    ev(0x080002b4);
    return false;
  }
  if (tzbsp_ce_cipher_ctx_alloc(&g_payload_cipher, TZBSP_CE_AES128) != 0) {
    g_payload_cipher = nullptr;
    ev(0x080002b5);
    return false;
  }
  const uint32_t decrypt = 1, cbc = TZBSP_CE_MODE_CBC;
  if (tzbsp_ce_cipher_set_param(g_payload_cipher, TZBSP_CE_CIPHER_PARAM_DIRECTION, &decrypt, 4) !=
      0) {
    ev(0x080002b6);
    return false;
  }
  if (tzbsp_ce_cipher_set_param(g_payload_cipher, TZBSP_CE_CIPHER_PARAM_MODE, &cbc, 4) != 0) {
    ev(0x080002b7);
    return false;
  }
  // No IV is set here, because each fragment sets its own before decrypting.
  if (tzbsp_ce_cipher_set_param(g_payload_cipher, TZBSP_CE_CIPHER_PARAM_KEY, iek, 16) != 0) {
    ev(0x080002b8);
    return false;
  }
  return true;
}

void set_status(tzbsp_ssd_status* s, uint8_t code, uint64_t address = 0, uint8_t enc = 0) {
  // Callers pass an uninitialised status, so it is cleared whole before the fields are filled in.
  memset(s, 0, sizeof(*s));
  s->code = code;
  s->encrypted = enc;
  s->address = address;
}

// Addresses in a status are pointer values of this kind; tzbsp_ssd_parse_md_smc converts them back
// to the caller's numbering.
uint64_t pa_of(const uint8_t* p) { return reinterpret_cast<uintptr_t>(p); }

// A normal-world buffer: non-null, 4-byte aligned, not wrapping, inside
// normal-world memory; its bytes, or null.
uint8_t* ns_buffer(uint64_t address, uint64_t length) {
  if (address == 0 || length == 0 || (address & 3) != 0 || address + length < address ||
      !tzbsp_is_ns_range(address, length)) {
    return nullptr;
  }
  return static_cast<uint8_t*>(phys_ptr(address, length));
}

}  // namespace

extern "C" {

// An empty slot returns early and leaves the payload cipher alone. Otherwise the cipher goes with
// the context, so a key stays in the engine no longer than its context lives.
void tzbsp_ssd_ctx_free(tzbsp_ssd_ctx** slot) {
  if (slot == nullptr || *slot == nullptr) return;
  wipe(*slot, sizeof(**slot));
  tzbsp_free(*slot);
  *slot = nullptr;
  free_payload_cipher();
}

// Starting from an empty slot, the slot holds a context afterwards only when the status is
// TZBSP_SSD_KEY_LOADED; the other outcomes leave it empty. A slot already in use is reported busy
// and kept as it is.
void tzbsp_ssd_parse_md(uint32_t length, const uint8_t* buffer, tzbsp_ssd_status* status,
                        tzbsp_ssd_ctx** slot) {
  if (*slot != nullptr) {
    set_status(status, TZBSP_SSD_BUSY);
    return;
  }
  const int64_t md = find(buffer, length, "<SSD_METADATA>", 14);
  if (md < 0) {
    ev(0x08000320);
    set_status(status, TZBSP_SSD_NO_METADATA, pa_of(buffer));
    return;
  }
  if (md < kDeclLen) {
    ev(0x08000321);
    set_status(status, TZBSP_SSD_NO_METADATA, pa_of(buffer));
    return;
  }
  // The declaration is searched for only in front of the tag, so at least 38 bytes must precede
  // it. It must also start on a 4-byte boundary.
  const int64_t decl = find(buffer, static_cast<uint32_t>(md), kDecl, kDeclLen);
  if (decl < 0 || (pa_of(buffer + decl) & 3) != 0) {
    ev(decl < 0 ? 0x08000322 : 0x08000323);
    set_status(status, TZBSP_SSD_NO_METADATA, pa_of(buffer));
    return;
  }
  const span region = {buffer + decl, length - static_cast<uint32_t>(decl)};
  if (region.n == 0) {
    ev(0x080002bc);
    set_status(status, TZBSP_SSD_PARSE_FAILED);
    return;
  }
  tzbsp_ssd_ctx* ctx = static_cast<tzbsp_ssd_ctx*>(tzbsp_malloc(sizeof(tzbsp_ssd_ctx)));
  if (ctx == nullptr) {
    ev(0x080002bd);
    set_status(status, TZBSP_SSD_PARSE_FAILED);
    return;
  }
  memset(ctx, 0, sizeof(*ctx));
  // No segment has started yet. tzbsp_ssd_decrypt_frag refuses -1 as a segment number, so the
  // first fragment always derives its IV.
  ctx->segment = -1;
  // Stands in until the closing SSD_METADATA tag is found; while that is missing, the incomplete
  // status points at the region's end.
  ctx->md_length = region.n;
  *slot = ctx;

  uint8_t* text = nullptr;
  uint32_t text_len = 0;
  const int rc = parse_xml(region, ctx, &text, &text_len);
  bool ok = rc == 0;
  if (rc == kIncomplete) {
    // Rounded down to 4 bytes: a length of 1001 gives offset 1000.
    set_status(status, TZBSP_SSD_INCOMPLETE, pa_of(region.p) + (ctx->md_length & ~3u));
  } else if (rc != 0) {
    ev(0x080002be);
    set_status(status, TZBSP_SSD_PARSE_FAILED);
  } else if (!verify_signature(ctx, text, text_len)) {
    ev(0x080002bf);
    set_status(status, TZBSP_SSD_PARSE_FAILED);
    ok = false;
  }
  if (text != nullptr) tzbsp_free(text);
  if (!ok) {
    tzbsp_ssd_ctx_free(slot);
    return;
  }
  // Rounded up to 4 bytes: metadata ending at 5097 puts the payload at 5100. This can pass the end
  // of the buffer, which callers must check.
  const uint64_t payload = (pa_of(region.p) + ctx->md_length + 3) & ~uint64_t{3};
  if (ctx->payload_enc == 0) {
    set_status(status, TZBSP_SSD_PLAIN, payload);
    tzbsp_ssd_ctx_free(slot);
    return;
  }
  alignas(4) uint8_t iek[16];
  ok = unwrap_iek(ctx, iek) && load_payload_cipher(ctx, iek);
  // Cleared on both outcomes; on success the key remains only in the engine cipher.
  wipe(iek, sizeof(iek));
  if (!ok) {
    ev(0x080002b2);
    ev(0x0800029f);
    set_status(status, TZBSP_SSD_KEY_FAILED);
    tzbsp_ssd_ctx_free(slot);
    return;
  }
  // Set last, after the signature check and the key load, since the pil and smc decrypt calls
  // accept a context only when this is 1.
  ctx->ready = 1;
  set_status(status, TZBSP_SSD_KEY_LOADED, payload, 1);
}

int tzbsp_ssd_decrypt_frag(tzbsp_ssd_ctx** slot, int32_t segment, uint32_t last_image,
                           uint32_t last_fragment, uint32_t length, uint8_t* buffer) {
  tzbsp_ssd_ctx* ctx = *slot;
  if (segment == -1) {
    ev(0x08000296);
    ev(0x08000295);
    return 4;
  }
  // A new segment gets its own IV: the first 16 bytes of a digest over the seed and the segment
  // number in big-endian, so segment 2 appends 00 00 00 02. Going back to an earlier segment
  // starts its chain afresh.
  if (segment != ctx->segment) {
    uint8_t seed[20], digest[32];
    memcpy(seed, ctx->iv_seed, 16);
    const uint32_t n = static_cast<uint32_t>(segment);
    seed[16] = static_cast<uint8_t>(n >> 24);
    seed[17] = static_cast<uint8_t>(n >> 16);
    seed[18] = static_cast<uint8_t>(n >> 8);
    seed[19] = static_cast<uint8_t>(n);
    if (tzbsp_hash(3, seed, sizeof(seed), digest, sizeof(digest)) != 0) {
      ev(0x08000297);
      return 4;
    }
    // The segment counts as started only with its IV.
    memcpy(ctx->iv, digest, 16);
    ctx->segment = segment;
  }
  uint8_t next_iv[16] = {};
  if (!last_fragment) {
    if (length % 16 != 0 || length < 16 || buffer == nullptr) {
      ev(0x08000294);
      return 3;
    }
    // In CBC the next IV is the last ciphertext block, and decryption in place overwrites it, so
    // it has to be saved first. A last fragment has no successor and may have any non-zero length.
    memcpy(next_iv, buffer + length - 16, 16);
  }
  if (ctx->payload_enc != 0) {
    if (buffer == nullptr || length == 0 || g_payload_cipher == nullptr) {
      ev(0x080002a8);
      ev(0x08000295);
      return 4;
    }
    if (tzbsp_ce_cipher_set_param(g_payload_cipher, TZBSP_CE_CIPHER_PARAM_IV, ctx->iv, 16) != 0) {
      ev(0x080002a9);
      ev(0x08000295);
      return 4;
    }
    // The engine carries the CBC chain from piece to piece.
    for (uint32_t done = 0, whole = length & ~15u; done < whole;) {
      // Only whole blocks are decrypted: of a 40-byte last fragment, 32 bytes are processed and
      // the final 8 stay as they are. If the engine fails midway, the pieces before it are already
      // plaintext in the buffer.
      const uint32_t n = whole - done < kChunk ? whole - done : kChunk;
      tzbsp_ce_buf piece = {buffer + done, n};
      if (tzbsp_ce_cipher_data(g_payload_cipher, &piece, 1, &piece) != 0) {
        ev(0x080002c6);
        ev(0x080002aa);
        ev(0x08000295);
        return 4;
      }
      done += n;
    }
  }
  // The chain moves on only after the fragment has succeeded. After a last fragment the stored IV
  // is left as it was, so the next call must name a different segment.
  if (!last_fragment) {
    memcpy(ctx->iv, next_iv, 16);
  } else if (last_image) {
    tzbsp_ssd_ctx_free(slot);
  }
  return 0;
}

// Gives 0 when the payload is ready, -1 when buffer or metadata are refused and 1 when decryption
// fails. In that last case address and length have already been moved past the metadata.
int tzbsp_ssd_decrypt_in_place(uint64_t* address, uint32_t* length) {
  uint8_t* buffer = *length != 0 ? static_cast<uint8_t*>(phys_ptr(*address, *length)) : nullptr;
  if (buffer == nullptr) return -1;
  tzbsp_ssd_ctx* local = nullptr;
  tzbsp_ssd_status s;
  tzbsp_ssd_parse_md(*length, buffer, &s, &local);
  // An image without metadata counts as success, with address and length unchanged.
  if (s.code == TZBSP_SSD_NO_METADATA) return 0;
  if (s.code != TZBSP_SSD_KEY_LOADED && s.code != TZBSP_SSD_PLAIN) return -1;
  // The payload starts at the aligned address after the metadata, which can
  // lie up to 3 bytes past the buffer's end: such a payload is refused, so
  // that the remaining length never wraps.
  const uint64_t offset = s.address - pa_of(buffer);
  // An offset equal to the length passes and leaves an empty payload; that is accepted for a plain
  // image, while an encrypted one then fails in the fragment call.
  if (offset > *length) {
    tzbsp_ssd_ctx_free(&local);
    return -1;
  }
  *length -= static_cast<uint32_t>(offset);
  *address += offset;
  uint8_t* payload = buffer + offset;
  if (s.code == TZBSP_SSD_PLAIN) return 0;
  // The whole payload goes in one call as the last fragment of the last image, so on success the
  // context is freed inside it.
  if (tzbsp_ssd_decrypt_frag(&local, 0, 1, 1, *length, payload) != 0) {
    tzbsp_ssd_ctx_free(&local);
    return 1;
  }
  return 0;
}

int tzbsp_pil_ssd_parse_md(const uint8_t* buffer, uint32_t length, tzbsp_ssd_ctx** slot) {
  if (buffer == nullptr || (pa_of(buffer) & 3) != 0 || length == 0 ||
      pa_of(buffer) + length < pa_of(buffer)) {
    ev(0x0800028a);
    return -1;
  }
  tzbsp_ssd_status s;
  tzbsp_ssd_parse_md(length, buffer, &s, slot);
  // Codes 0, 1 and 3 are passed on as success. With the others, whatever the slot holds is freed.
  if (s.code == 2 || s.code > 3) {
    tzbsp_ssd_ctx_free(slot);
    return -1;
  }
  return 0;
}

// Takes a whole segment per call, always as its last fragment. Any failure frees the context, so
// the remaining segments are refused until the metadata is parsed again.
int tzbsp_pil_ssd_decrypt_segment(tzbsp_ssd_ctx** slot, int32_t segment, uint32_t last_image,
                                  uint32_t length, uint8_t* buffer) {
  int rc = 0;
  if (buffer == nullptr || (pa_of(buffer) & 3) != 0 || pa_of(buffer) + length < pa_of(buffer)) {
    ev(0x08000280);
    rc = -1;
  } else if (*slot == nullptr || (*slot)->ready != 1) {
    ev(0x08000281);
    rc = -1;
  } else if (tzbsp_ssd_decrypt_frag(slot, segment, last_image, 1, length, buffer) != 0) {
    ev(0x08000282);
    rc = -1;
  }
  if (rc != 0) tzbsp_ssd_ctx_free(slot);
  return rc;
}

int tzbsp_read_status_bit(uint32_t bit, uint8_t* out, uint32_t out_length) {
  if (out_length == 0 || out == nullptr) return -16;
  if (bit >= kBits) return -4;
  *out = static_cast<uint8_t>((g_status_bits >> bit) & 1);
  return 0;
}

int tzbsp_set_status_bit(uint32_t bit) {
  if (bit >= kBits) return -4;
  // Bits are only ever added here; tzbsp_ssd_reset is what clears them.
  g_status_bits |= 1u << bit;
  return 0;
}

int tzbsp_ssd_smc_01(uint64_t address_cell, uint64_t length_cell, uint64_t* results) {
  (void)results;
  // Cells that lie in the normal world's memory but that no memory backs
  // are refused like cells outside it.
  void* address_at = nullptr;
  void* length_at = nullptr;
  if (!tzbsp_is_ns_range(address_cell, 8) || !tzbsp_is_ns_range(length_cell, 4) ||
      (address_at = phys_ptr(address_cell, 8)) == nullptr ||
      (length_at = phys_ptr(length_cell, 4)) == nullptr) {
    ev(0x08000263);
    return -18;
  }
  // Address and length are copied out of the caller's cells once, so the values checked are the
  // ones used. The cells are written back only on success.
  uint64_t address = 0;
  uint32_t length = 0;
  memcpy(&address, address_at, 8);
  memcpy(&length, length_at, 4);
  if ((address & 3) != 0 || address + length < address) {
    ev(0x08000264);
    return -18;
  }
  if (!tzbsp_is_ns_range(address, length)) {
    ev(0x08000265);
    return -18;
  }
  if (address == 0 || length == 0) {
    ev(0x08000266);
    return -18;
  }
  const int rc = tzbsp_ssd_decrypt_in_place(&address, &length);
  if (rc == 0) {
    memcpy(address_at, &address, 8);
    memcpy(length_at, &length, 4);
  }
  return rc;
}

// Refusals are reported in results[0] while the call itself returns 0; only a null results pointer
// gives -18.
int tzbsp_ssd_smc_05(uint64_t image, uint64_t length, uint64_t* results) {
  if (results == nullptr) return -18;
  results[0] = 0;
  if (length < kMinKeystore || image + length < image) {
    ev(0x0800025b);
    results[0] = 2;
    return 0;
  }
  // A longer image is cut, not refused: of 10000 bytes, the first 8192 are used. This also makes
  // the later casts to 32 bits lossless.
  if (length > kMaxKeystore) length = kMaxKeystore;
  if (image == 0 || !tzbsp_is_ns_range(image, length)) {
    ev(0x0800025c);
    results[0] = 1;
    return 0;
  }
  if ((image & 3) != 0) {
    ev(0x0800025d);
    results[0] = 3;
    return 0;
  }
  tzbsp_keystore_handle* h = tzbsp_keystore_ssd_handle();
  // The keystore is loaded once. Later calls with acceptable arguments report 0 without reading
  // the image.
  if (h->loaded) return 0;
  tzbsp_ssd_ctx_free(&g_smc_ctx);
  // Opened in the secure region, where the normal world cannot change it
  // between the check and the use.
  tzbsp_named_buffer record = {
      image, static_cast<uint32_t>(length), static_cast<uint32_t>(length), {}, 1};
  int rc = tzbsp_ssd_buffer_relocate(&record);
  if (rc == 0) {
    *h = {static_cast<uint8_t*>(phys_ptr(record.buffer, record.capacity)), record.capacity,
          record.capacity, "SSD", 1};
    rc = tzbsp_keystore_open(h, 0);
  }
  // Covers a failed relocation as well as a failed open, so no half-set handle remains for
  // keystore_entry to find.
  if (rc != 0) tzbsp_keystore_handle_reset(h);
  results[0] = rc == 0 ? 0 : rc == -19 ? 5 : rc == -17 ? 2 : 6;
  return 0;
}

int tzbsp_ssd_parse_md_smc(uint64_t length, uint64_t buffer, uint64_t* results) {
  if (results == nullptr) return -18;
  tzbsp_ssd_status s;
  const uint8_t* p = ns_buffer(buffer, length);
  // The limit on length makes the cast below lossless. A refused buffer is reported as a status,
  // and the call still returns 0.
  if (p == nullptr || length > 0xffffffffu) {
    ev(0x08000277);
    set_status(&s, TZBSP_SSD_BAD_BUFFER);
  } else {
    tzbsp_ssd_parse_md(static_cast<uint32_t>(length), p, &s, &g_smc_ctx);
    // Addresses come back as the normal world sees them.
    if (s.address != 0) s.address = s.address - pa_of(p) + buffer;
  }
  // The code takes the low 32 bits and the encrypted flag sits at bit 32.
  results[0] = s.code | uint64_t{s.encrypted} << 32;
  results[1] = s.address;
  return 0;
}

int tzbsp_ssd_decrypt_frag_smc(uint64_t ctx_id, uint64_t segment, uint64_t last_image,
                               uint64_t last_fragment, uint64_t length, uint64_t buffer,
                               uint64_t* results) {
  if (results == nullptr) return -18;
  // The id is compared with the ready field, so 1 is the only one that can match, and only after a
  // key has been loaded.
  if (g_smc_ctx == nullptr || ctx_id != g_smc_ctx->ready || g_smc_ctx->ready != 1) {
    results[0] = 2;
    return 0;
  }
  // An empty last fragment ends the context without decrypting anything, whatever last_image says.
  if (length == 0 && last_fragment != 0) {
    tzbsp_ssd_ctx_free(&g_smc_ctx);
    results[0] = 0;
    return 0;
  }
  uint8_t* p = ns_buffer(buffer, length);
  if (p == nullptr || length > 0xffffffffu) {
    results[0] = 1;
    return 0;
  }
  // The fragment call adds 0, 3 and 4 to the 1 and 2 used above, so the codes stay distinct. A
  // segment of 0xffffffff becomes -1 and is refused there with 4.
  results[0] = static_cast<uint64_t>(
      tzbsp_ssd_decrypt_frag(&g_smc_ctx, static_cast<int32_t>(segment), last_image != 0,
                             last_fragment != 0, static_cast<uint32_t>(length), p));
  return 0;
}

int tzbsp_ssd_decrypt_smc(uint64_t ctx_id, uint64_t last, uint64_t length, uint64_t buffer,
                          uint64_t* results) {
  // The image is a single segment 0: calls with last at 0 continue its chain, and the one with
  // last set also frees the context.
  return tzbsp_ssd_decrypt_frag_smc(ctx_id, 0, last, last, length, buffer, results);
}

int tzbsp_smc_801(uint64_t bit, uint64_t* results) {
  (void)results;
  // Checked at 64 bits before the cast; otherwise 0x100000000 would pass as bit 0.
  return bit > 10 ? -4 : tzbsp_set_status_bit(static_cast<uint32_t>(bit));
}

int tzbsp_read_status_bit_smc(uint64_t bit, uint64_t* results) {
  if (results == nullptr) return -18;
  uint8_t value = 0;
  const int rc = bit > 10 ? -4 : tzbsp_read_status_bit(static_cast<uint32_t>(bit), &value, 1);
  // The results are filled for a refused bit too, with the value 0.
  results[0] = value;
  results[1] = 0;
  results[2] = 0;
  return rc;
}

// Only forgets the state: neither the context's memory nor the engine reference is given back
// here.
void tzbsp_ssd_reset(void) {
  g_smc_ctx = nullptr;
  g_payload_cipher = nullptr;
  g_payload_engine = false;
  g_status_bits = 0;
}

}  // extern "C"
