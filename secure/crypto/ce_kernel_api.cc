/*
 * Offers hash, HMAC, CMAC and cipher calls by handle or in one shot on top of the crypto engine's
 * contexts, checking arguments first and reducing engine errors to a few negative codes. An init
 * call takes a reference on the engine, allocates an engine context and returns a heap handle that
 * owns both, so a successful init must be matched by one free. Hash and HMAC handles also sit in a
 * global list that is searched before a handle is read. Cipher padding is added and removed here,
 * around the engine run, and a CCM MAC is counted into the lengths.
 */
#include "secure/crypto/ce_kernel_api.h"

#include "secure/crypto/ce_api.h"
#include "secure/crypto/crypto_interim.h"
#include "secure/crypto/sw_hash.h"
#include "secure/kernel/log.h"

// Hash and HMAC handles (16 bytes): the engine's algorithm and its context.
struct tzbsp_hash_ctx {
  // The engine's algorithm number, not the kernel's; digest_size depends on that.
  uint32_t alg;
  tzbsp_ce_hash_ctx* ref;
};
static_assert(sizeof(tzbsp_hash_ctx) == 16, "hash handle is 16 bytes");

// Cipher handles (24 bytes): algorithm, engine context, padding mode.
struct tzbsp_cipher_ctx {
  uint32_t alg;
  tzbsp_ce_cipher_ctx* ref;
  // Kept here because padding is done in software; the engine context is never told about it.
  uint32_t padding;
};
static_assert(sizeof(tzbsp_cipher_ctx) == 24, "cipher handle is 24 bytes");

namespace {

// kBadArg mostly means an unusable pointer, handle or algorithm, kUnknown a parameter number or
// value that is not supported, and kFailed an engine error, lack of memory or a buffer that is too
// short.
constexpr int kBadArg = -16;
constexpr int kUnknown = -4;
constexpr int kFailed = -1;
constexpr uint32_t kNullKeyEvent = 0x0E000001;

// The one mapping from the kernel's hash numbers to the engine's.
uint32_t engine_hash_alg(uint32_t kernel_alg) {
  // Zero means no such algorithm, and tzbsp_hash_init refuses it. The HMAC calls do not come
  // through here: they take the engine's numbers directly.
  if (kernel_alg == kHashSha1) return TZBSP_CE_HASH_SHA1;
  if (kernel_alg == kHashSha256) return TZBSP_CE_HASH_SHA256;
  return 0;
}

// Whatever is not SHA-256 counts as SHA-1, so the algorithm must have been checked before.
uint32_t digest_size(uint32_t engine_alg) { return engine_alg == TZBSP_CE_HASH_SHA256 ? 32 : 20; }

// Each hash or HMAC handle sits at the start of a heap node that links it
// into the list of live handles. A failed HMAC update frees the handle on
// the caller's behalf, so every handle call first looks its pointer up here:
// a freed handle is refused without reading or freeing its block again.
struct hash_handle_node {
  // Must stay the first member, so that the handle given to the caller and the block to be freed
  // have the same address.
  tzbsp_hash_ctx handle;
  hash_handle_node* next;
};

hash_handle_node* g_live_hash_handles;

// Compares addresses only and never reads through h, which is why a pointer to a freed block can
// be passed in.
bool hash_handle_live(const tzbsp_hash_ctx* h) {
  if (h == nullptr) return false;
  for (const hash_handle_node* n = g_live_hash_handles; n != nullptr; n = n->next) {
    if (&n->handle == h) return true;
  }
  return false;
}

// A handle of its own engine reference around an engine context.
int handle_init(uint32_t engine_alg, bool hmac, tzbsp_hash_ctx** out) {
  // The node joins the list and *out is written only after every step has worked. A failure
  // therefore undoes just the steps taken so far and leaves both untouched.
  auto* node = static_cast<hash_handle_node*>(tzbsp_malloc(sizeof(hash_handle_node)));
  if (node == nullptr) return kFailed;
  tzbsp_hash_ctx* h = &node->handle;
  h->alg = engine_alg;
  h->ref = nullptr;
  if (tzbsp_ce_acquire() != 0) {
    // Release is called after a failed acquire too, the same pairing as in tzbsp_hmac and
    // tzbsp_cipher_init.
    tzbsp_ce_release();
    tzbsp_free(node);
    return kFailed;
  }
  int rc =
      hmac ? tzbsp_ce_hmac_init(&h->ref, engine_alg) : tzbsp_ce_hash_ctx_alloc(&h->ref, engine_alg);
  if (rc != 0) {
    tzbsp_ce_release();
    tzbsp_free(node);
    return kFailed;
  }
  node->next = g_live_hash_handles;
  g_live_hash_handles = node;
  *out = h;
  return 0;
}

int handle_free(tzbsp_hash_ctx* h) {
  if (!hash_handle_live(h)) return kBadArg;
  // The walk needs no end check, because the lookup above has just shown that h is in the list.
  // Keeping a pointer to the link rather than to the node lets the head be removed like any other
  // entry.
  hash_handle_node** link = &g_live_hash_handles;
  while (&(*link)->handle != h) link = &(*link)->next;
  hash_handle_node* node = *link;
  *link = node->next;
  // The context goes first, while the engine reference is still held. Results are only collected,
  // so a failure here does not keep the reference or the node from being given back.
  int rc = h->ref ? tzbsp_ce_hash_ctx_free(&h->ref) : 0;
  rc |= tzbsp_ce_release();
  tzbsp_memset_byte(node, 0, sizeof(*node));
  tzbsp_free(node);
  return rc ? kFailed : 0;
}

// A live handle with its engine context.
bool hash_handle_usable(const tzbsp_hash_ctx* h) {
  // The order matters: h->ref may be read only once the lookup has accepted h.
  return hash_handle_live(h) && h->ref != nullptr;
}

}  // namespace

// Empties the list without freeing nodes, contexts or engine references. From then on every
// earlier handle is refused with kBadArg, even by the free calls.
void tzbsp_hash_handles_forget(void) { g_live_hash_handles = nullptr; }

int tzbsp_hash_init(uint32_t alg, tzbsp_hash_ctx** ctx) {
  uint32_t e = engine_hash_alg(alg);
  if (ctx == nullptr || e == 0) return kBadArg;
  return handle_init(e, false, ctx);
}

int tzbsp_hash_update(tzbsp_hash_ctx* ctx, const uint8_t* data, uint32_t length) {
  // Null data is accepted with a zero length, so an empty message can be hashed.
  if (!hash_handle_usable(ctx) || (data == nullptr && length != 0)) return kBadArg;
  tzbsp_ce_buf b = {const_cast<uint8_t*>(data), length};
  return tzbsp_ce_hash_update(ctx->ref, &b, 1) ? kFailed : 0;
}

int tzbsp_hash_final(tzbsp_hash_ctx* ctx, uint8_t* digest, uint32_t digest_length) {
  if (!hash_handle_usable(ctx) || digest == nullptr) return kBadArg;
  // A short buffer is refused before the engine finishes the hash, so the caller can try again
  // with a larger one.
  if (digest_length < digest_size(ctx->alg)) return kFailed;
  tzbsp_ce_buf b = {digest, digest_length};
  return tzbsp_ce_hash_final(ctx->ref, &b, 1) ? kFailed : 0;
}

int tzbsp_hash_free_ctx(tzbsp_hash_ctx* ctx) { return handle_free(ctx); }

int tzbsp_hash_reset(tzbsp_hash_ctx* ctx) {
  if (!hash_handle_usable(ctx)) return kBadArg;
  return tzbsp_ce_hash_reset(ctx->ref) ? kFailed : 0;
}

int tzbsp_hash_set_param(tzbsp_hash_ctx* ctx, uint32_t param, const void* value, uint32_t length) {
  if (!hash_handle_usable(ctx) || value == nullptr) return kBadArg;
  uint32_t engine_param;
  switch (param) {
    case 0:
      engine_param = TZBSP_CE_HASH_PARAM_MODE;
      // The value is read as a whole word before length is looked at, so callers must supply four
      // readable bytes here and for the position flag. An unsupported mode gives kUnknown, a bad
      // position kBadArg.
      if (*static_cast<const uint32_t*>(value) > 1) return kUnknown;
      break;
    case 1:
      engine_param = TZBSP_CE_HASH_PARAM_HMAC_KEY;
      break;
    case 2:
      engine_param = TZBSP_CE_HASH_PARAM_POSITION;
      if (*static_cast<const uint32_t*>(value) > 1) return kBadArg;
      break;
    default:
      return kUnknown;
  }
  // The mode and the position flag are words whatever length is given.
  if (engine_param != TZBSP_CE_HASH_PARAM_HMAC_KEY) length = 4;
  return tzbsp_ce_hash_set_param(ctx->ref, engine_param, value, length, ctx->alg) ? kFailed : 0;
}

int tzbsp_hash(uint32_t alg, const uint8_t* data, uint32_t length, uint8_t* digest,
               uint32_t digest_length) {
  // Once init has succeeded, the handle is freed on every path, whether or not the update or final
  // worked. A null digest is noticed only by the final call, after the data has been hashed, and
  // its kBadArg is passed on unchanged.
  tzbsp_hash_ctx* ctx = nullptr;
  int rc = tzbsp_hash_init(alg, &ctx);
  if (rc) return rc;
  rc = tzbsp_hash_update(ctx, data, length);
  if (rc == 0) rc = tzbsp_hash_final(ctx, digest, digest_length);
  int free_rc = tzbsp_hash_free_ctx(ctx);
  if (rc == kBadArg) return rc;
  return rc || free_rc ? kFailed : 0;
}

int tzbsp_hmac(uint32_t alg, const uint8_t* msg, uint32_t length, const uint8_t* key,
               uint16_t key_length, uint8_t* mac) {
  if ((alg != TZBSP_CE_HASH_SHA1 && alg != TZBSP_CE_HASH_SHA256) || key == nullptr ||
      key_length == 0 || mac == nullptr || (msg == nullptr && length != 0)) {
    return kBadArg;
  }
  if (tzbsp_ce_acquire() != 0) {
    tzbsp_ce_release();
    return kFailed;
  }
  tzbsp_ce_buf m = {const_cast<uint8_t*>(msg), length};
  // No MAC length is passed in, so the caller's buffer must hold the full digest: 20 bytes for
  // SHA-1 or 32 for SHA-256.
  tzbsp_ce_buf out = {mac, digest_size(alg)};
  int rc = tzbsp_ce_hmac(key, key_length, &m, 1, &out, alg);
  int release_rc = tzbsp_ce_release();
  return rc || release_rc ? kFailed : 0;
}

int tzbsp_hmac_init(uint32_t alg, tzbsp_hash_ctx** ctx) {
  if (ctx == nullptr || (alg != TZBSP_CE_HASH_SHA1 && alg != TZBSP_CE_HASH_SHA256)) {
    return kBadArg;
  }
  return handle_init(alg, true, ctx);
}

int tzbsp_hmac_update(tzbsp_hash_ctx* ctx, const uint8_t* data, uint32_t length) {
  if (!hash_handle_usable(ctx) || (data == nullptr && length != 0)) return kBadArg;
  tzbsp_ce_buf b = {const_cast<uint8_t*>(data), length};
  if (tzbsp_ce_hmac_update(ctx->ref, &b, 1) != 0) {
    // The handle is gone after a failed update, unlike in tzbsp_hash_update, which leaves its
    // handle alive. A later tzbsp_hmac_free_ctx on it finds nothing in the list and returns
    // kBadArg.
    handle_free(ctx);
    return kFailed;
  }
  return 0;
}

int tzbsp_hmac_final(tzbsp_hash_ctx* ctx, uint8_t* mac, uint32_t mac_length) {
  if (!hash_handle_usable(ctx) || mac == nullptr) return kBadArg;
  if (mac_length < digest_size(ctx->alg)) return kFailed;
  tzbsp_ce_buf b = {mac, mac_length};
  return tzbsp_ce_hmac_final(ctx->ref, &b, 1) ? kFailed : 0;
}

int tzbsp_hmac_free_ctx(tzbsp_hash_ctx* ctx) { return handle_free(ctx); }

int tzbsp_cmac(uint32_t alg, const uint8_t* msg, uint32_t length, const uint8_t* key,
               uint32_t key_length, uint8_t* mac, uint32_t mac_length) {
  // Algorithm 1 needs a 16-byte key and 2 a 32-byte key. The MAC may be cut short, but not below 8
  // bytes.
  if ((alg != 1 && alg != 2) || mac == nullptr || (msg == nullptr && length != 0) ||
      key == nullptr || key_length != (alg == 1 ? 16u : 32u) || mac_length < 8 || mac_length > 16) {
    return kBadArg;
  }
  tzbsp_ce_buf m = {const_cast<uint8_t*>(msg), length};
  tzbsp_ce_buf out = {mac, mac_length};
  // The engine call counts the same two algorithms from 0.
  return tzbsp_ce_cmac(key, key_length, &m, 1, &out, alg - 1) ? kFailed : 0;
}

// ---- Ciphers ----

int tzbsp_cipher_init(uint32_t alg, tzbsp_cipher_ctx** ctx) {
  if (ctx == nullptr || alg > TZBSP_CE_DES3) return kBadArg;
  tzbsp_cipher_ctx* h = static_cast<tzbsp_cipher_ctx*>(tzbsp_malloc(sizeof(tzbsp_cipher_ctx)));
  if (h == nullptr) return kFailed;
  h->alg = alg;
  h->ref = nullptr;
  // A new handle does not pad; the caller has to ask for it through TZBSP_CIPHER_PARAM_PAD.
  h->padding = TZBSP_CIPHER_PAD_NONE;
  if (tzbsp_ce_acquire() != 0) {
    tzbsp_ce_release();
    tzbsp_free(h);
    return kFailed;
  }
  if (tzbsp_ce_cipher_ctx_alloc(&h->ref, alg) != 0) {
    tzbsp_ce_release();
    tzbsp_free(h);
    return kFailed;
  }
  *ctx = h;
  return 0;
}

int tzbsp_cipher_free_ctx(tzbsp_cipher_ctx* ctx) {
  // Cipher handles are not kept in a list, so null is the only pointer refused here. The caller
  // must drop its pointer after this call.
  if (ctx == nullptr) return kBadArg;
  int rc = ctx->ref ? tzbsp_ce_cipher_ctx_free(&ctx->ref) : 0;
  rc |= tzbsp_ce_release();
  tzbsp_memset_byte(ctx, 0, sizeof(*ctx));
  tzbsp_free(ctx);
  return rc ? kFailed : 0;
}

int tzbsp_cipher_set_param(tzbsp_cipher_ctx* ctx, uint32_t param, const void* value,
                           uint32_t length) {
  if (ctx == nullptr || ctx->ref == nullptr) return kBadArg;
  // The hardware key is the highest parameter number, so this check also bounds the index into
  // kEngineParam below.
  if (param > TZBSP_CIPHER_PARAM_HW_KEY) return kUnknown;
  if (value == nullptr) {
    if (param == TZBSP_CIPHER_PARAM_KEY) {
      tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{kNullKeyEvent});
    }
    return kBadArg;
  }
  // A value shorter than a word is not read and counts as 0. Cases that use word therefore check
  // the length themselves before they rely on it.
  const uint32_t word = length >= 4 ? *static_cast<const uint32_t*>(value) : 0;
  // Indexed by the kernel's parameter number, so its order must follow the TZBSP_CIPHER_PARAM
  // values. Padding returns from the switch before the table is read and needs no engine number.
  static const uint32_t kEngineParam[] = {
      TZBSP_CE_CIPHER_PARAM_KEY,         TZBSP_CE_CIPHER_PARAM_IV,
      TZBSP_CE_CIPHER_PARAM_MODE,        0,
      TZBSP_CE_CIPHER_PARAM_NONCE,       TZBSP_CE_CIPHER_PARAM_XTS_KEY,
      TZBSP_CE_CIPHER_PARAM_XTS_DU_SIZE, TZBSP_CE_CIPHER_PARAM_CCM_PAYLOAD_LEN,
      TZBSP_CE_CIPHER_PARAM_CCM_MAC_LEN, TZBSP_CE_CIPHER_PARAM_CCM_AAD_LEN,
      TZBSP_CE_CIPHER_PARAM_HW_KEY};
  switch (param) {
    case TZBSP_CIPHER_PARAM_PAD:
      if (length < 4) return kBadArg;
      if (word > TZBSP_CIPHER_PAD_NONE) return kUnknown;
      ctx->padding = word;
      return 0;
    case TZBSP_CIPHER_PARAM_MODE:
      if (length < 4) return kBadArg;
      if (word > TZBSP_CE_MODE_CBC_ANY) return kUnknown;
      break;
    case TZBSP_CIPHER_PARAM_XTS_DU_SIZE:
    case TZBSP_CIPHER_PARAM_CCM_PAYLOAD_LEN:
    case TZBSP_CIPHER_PARAM_CCM_MAC_LEN:
    case TZBSP_CIPHER_PARAM_CCM_AAD_LEN:
      if (length < 4) return kBadArg;
      break;
    case TZBSP_CIPHER_PARAM_HW_KEY: {
      // Callers number the hardware keys 1 and 2, while the engine takes index 0 or 1.
      if (length < 4 || (word != 1 && word != 2)) return kFailed;
      uint32_t index = word - 1;
      return tzbsp_ce_cipher_set_param(ctx->ref, TZBSP_CE_CIPHER_PARAM_HW_KEY, &index, 4) ? kFailed
                                                                                          : 0;
    }
  }
  return tzbsp_ce_cipher_set_param(ctx->ref, kEngineParam[param], value, length) ? kFailed : 0;
}

int tzbsp_cipher_get_param(tzbsp_cipher_ctx* ctx, uint32_t param, void* value, uint32_t* length) {
  if (ctx == nullptr || ctx->ref == nullptr || value == nullptr || length == nullptr) {
    return kBadArg;
  }
  if (param > TZBSP_CIPHER_PARAM_CCM_PAYLOAD_LEN) return kUnknown;
  uint32_t engine_param, size = 4;
  switch (param) {
    case TZBSP_CIPHER_PARAM_PAD:
      if (*length < 4) return kBadArg;
      tzbsp_ce_memcpy(value, &ctx->padding, 4);
      *length = 4;
      return 0;
    case TZBSP_CIPHER_PARAM_IV:
      engine_param = TZBSP_CE_CIPHER_PARAM_IV;
      size = 16;
      break;
    case TZBSP_CIPHER_PARAM_NONCE:
      engine_param = TZBSP_CE_CIPHER_PARAM_NONCE;
      size = 16;
      break;
    case TZBSP_CIPHER_PARAM_MODE:
      engine_param = TZBSP_CE_CIPHER_PARAM_MODE;
      break;
    case TZBSP_CIPHER_PARAM_XTS_DU_SIZE:
      engine_param = TZBSP_CE_CIPHER_PARAM_XTS_DU_SIZE;
      break;
    default:  // the keys and the CCM payload length are not read back
      return kFailed;
  }
  // On entry *length is the room the caller has; on success it becomes the size of the value, 16
  // for the IV and nonce and 4 for words. After a failure it keeps its old value.
  if (tzbsp_ce_cipher_get_param(ctx->ref, engine_param, value, *length) != 0) return kFailed;
  *length = size;
  return 0;
}

// Zero for every mode but CCM, so the length sums in encrypt and decrypt need no special case.
static uint32_t ccm_mac_length(const tzbsp_cipher_ctx* ctx) {
  return ctx->ref->mode == TZBSP_CE_MODE_CCM ? ctx->ref->ccm_mac_length : 0;
}

static int run_cipher(tzbsp_cipher_ctx* ctx, uint32_t dir, const uint8_t* in, uint32_t length,
                      uint8_t* out, uint32_t out_capacity) {
  // One context serves both ways, so the direction (0 encrypts, 1 decrypts) is set again before
  // every run.
  if (tzbsp_ce_cipher_set_param(ctx->ref, TZBSP_CE_CIPHER_PARAM_DIRECTION, &dir, 4) != 0) {
    return kFailed;
  }
  tzbsp_ce_buf i = {const_cast<uint8_t*>(in), length};
  tzbsp_ce_buf o = {out, out_capacity};
  return tzbsp_ce_cipher_data(ctx->ref, &i, 1, &o) ? kFailed : 0;
}

int tzbsp_cipher_encrypt(tzbsp_cipher_ctx* ctx, const uint8_t* in, uint32_t length, uint8_t* out,
                         uint32_t* out_length) {
  if (ctx == nullptr || ctx->ref == nullptr || in == nullptr || out == nullptr ||
      out_length == nullptr) {
    return kBadArg;
  }
  bool pad = ctx->padding != TZBSP_CIPHER_PAD_NONE;
  // CCM writes its MAC after the ciphered data.
  const uint32_t mac = ccm_mac_length(ctx);
  // Keeps length + 16 + mac within 32 bits. If the sum wrapped, a tiny output buffer would pass
  // the next check.
  if (length > UINT32_MAX - 16 - mac) return kFailed;
  // Padding asks for a full 16 spare bytes whatever is really added: 20 bytes of input need room
  // for 36, although only 32 are produced.
  if (*out_length < (pad ? length + 16 : length) + mac) return kFailed;
  // The data is moved to the output first and ciphered there in place, so the padding can be
  // appended without writing to the caller's input.
  tzbsp_ce_memcpy(out, in, length);
  uint32_t total = length;
  if (pad) {
    // Between 1 and 16: 20 bytes get 12 more, and 32 bytes get a whole extra block, so there is
    // always a length byte for decryption to find.
    uint32_t p = 16 - length % 16;
    if (ctx->padding == TZBSP_CIPHER_PAD_PKCS7) {
      tzbsp_memset_byte(out + length, static_cast<int>(p), p);
    } else {
      // The other padding mode fills with random bytes and puts the count in the last one. A
      // single byte of padding is the count alone, so no random data is fetched.
      if (p > 1 && tzbsp_prng_getdata(out + length, p - 1) != p - 1) return kFailed;
      out[length + p - 1] = static_cast<uint8_t>(p);
    }
    total = length + p;
  }
  int rc = run_cipher(ctx, 0, out, total, out, total + mac);
  if (rc) return rc;
  *out_length = total + mac;
  return 0;
}

// The padding's length byte v must lie in 1..16 (and within the data); for
// PKCS#7 the v bytes must all equal v. Every pad position is examined
// whatever the bytes hold, so the answer takes the same path for any data.
static uint32_t padding_length(const uint8_t* data, uint32_t length, uint32_t mode) {
  if (length == 0) return 0;
  uint32_t v = data[length - 1];
  // Joined with the bitwise operator so that all three comparisons are made; a logical one would
  // stop at the first that holds.
  uint32_t bad = (v == 0) | (v > 16) | (v > length);
  if (mode == TZBSP_CIPHER_PAD_PKCS7) {
    // Shorter data limits the scan, so it never reads before the start of the buffer.
    uint32_t span = length < 16 ? length : 16;
    for (uint32_t i = 0; i < span; ++i) {
      // For v = 3, i = 2 wraps to 0xffffffff and gives 1, while i = 3 gives 0. It works because i
      // stays below 16 and v below 256, so the top bit is set only by a wrap.
      uint32_t in_pad = static_cast<uint32_t>((i - v) >> 31);  // 1 when i < v
      bad |= in_pad & (data[length - 1 - i] != v);
    }
  }
  // Valid padding is at least 1 byte long, so 0 can stand for an error.
  return bad ? 0 : v;
}

int tzbsp_cipher_decrypt(tzbsp_cipher_ctx* ctx, const uint8_t* in, uint32_t length, uint8_t* out,
                         uint32_t* out_length) {
  if (ctx == nullptr || ctx->ref == nullptr || in == nullptr || out == nullptr ||
      out_length == nullptr) {
    return kBadArg;
  }
  // A CCM message ends with its MAC, which the plaintext does not keep.
  const uint32_t mac = ccm_mac_length(ctx);
  // The first test keeps the subtraction in the second from wrapping.
  if (length < mac || *out_length < length - mac) return kFailed;
  // The engine gets the full length including the MAC, which is taken off only afterwards.
  int rc = run_cipher(ctx, 1, in, length, out, *out_length);
  if (rc) return rc;
  length -= mac;
  if (ctx->padding == TZBSP_CIPHER_PAD_NONE) {
    *out_length = length;
    return 0;
  }
  uint32_t v = padding_length(out, length, ctx->padding);
  if (v == 0) {
    // After bad padding the plaintext is wiped, and *out_length is not updated, so the caller is
    // left with nothing to use.
    tzbsp_memset_byte(out, 0, length);
    return kFailed;
  }
  *out_length = length - v;
  return 0;
}

// The combined calls: no padding; the output holds the input's length.
static int cipher_hash(tzbsp_cipher_ctx* ctx, tzbsp_hash_ctx* hash, uint32_t dir, const uint8_t* in,
                       uint32_t length, uint8_t* out, uint32_t* out_length, uint8_t* digest,
                       uint32_t digest_length) {
  if (ctx == nullptr || ctx->ref == nullptr || !hash_handle_usable(hash) || in == nullptr ||
      out == nullptr || out_length == nullptr || digest == nullptr) {
    return kBadArg;
  }
  // The hash handle's own algorithm decides how much digest room is needed.
  if (digest_length < digest_size(hash->alg) || *out_length < length) return kFailed;
  if (tzbsp_ce_cipher_set_param(ctx->ref, TZBSP_CE_CIPHER_PARAM_DIRECTION, &dir, 4) != 0) {
    return kFailed;
  }
  tzbsp_ce_buf i = {const_cast<uint8_t*>(in), length};
  tzbsp_ce_buf o = {out, *out_length};
  // 32 bytes is the largest digest, so a longer buffer is only partly offered to the engine.
  uint32_t n = digest_length < 32 ? digest_length : 32;
  // *out_length is written only once both the cipher and the hash have succeeded.
  if (tzbsp_ce_cipher_hash_data(ctx->ref, hash->ref, &i, 1, &o, digest, n) != 0) return kFailed;
  *out_length = length;
  return 0;
}

int tzbsp_cipher_hash_encrypt(tzbsp_cipher_ctx* ctx, tzbsp_hash_ctx* hash, const uint8_t* in,
                              uint32_t length, uint8_t* out, uint32_t* out_length, uint8_t* digest,
                              uint32_t digest_length) {
  return cipher_hash(ctx, hash, 0, in, length, out, out_length, digest, digest_length);
}

int tzbsp_cipher_hash_decrypt(tzbsp_cipher_ctx* ctx, tzbsp_hash_ctx* hash, const uint8_t* in,
                              uint32_t length, uint8_t* out, uint32_t* out_length, uint8_t* digest,
                              uint32_t digest_length) {
  return cipher_hash(ctx, hash, 1, in, length, out, out_length, digest, digest_length);
}
