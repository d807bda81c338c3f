// The engine layer of the kernel crypto API; the kernel layer is in
// ce_kernel_api.cc.
#include "secure/crypto/ce_api.h"

#include "secure/crypto/ce_kernel_api.h"
#include "secure/crypto/crypto_interim.h"
#include "secure/kernel/debug_policy.h"
#include "secure/kernel/hwio.h"

namespace {

// Number of outstanding acquisitions; each live context holds one. The update, final and cipher
// data calls return 1 while it is zero, before they reach the engine.
uint32_t g_refs;
// Set once the engine has been initialised. Dropping the last reference does not clear it, so a
// later acquisition votes for the clock again but skips the initialisation; only
// tzbsp_ce_api_forget makes it run again.
uint8_t g_once;
// Set by every acquisition: pieces are then at most TZBSP_CE_MAX_PIECE bytes.
uint8_t g_piece_flag;
// The derive-key gate's hardware indications: the fuse bit and whether both
// register bits are set; 0xDEADD00D until first read.
uint32_t g_kdf_gate[2] = {1, 0xDEADD00D};
// kdf_gate_refuses tests bit 1 of the fuse word and bits 5 and 6 (mask 0x60) of the register word.
constexpr uint64_t kKdfFuse = 0x0007208C;
constexpr uint64_t kKdfReg = 0x00074190;

// FIPS 180-4 initial hash values, each word stored byte-reversed as the
// engine's IV registers take them.
const uint32_t kSha1Init[5] = {0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210, 0xf0e1d2c3};
// The first word, 6a09e667 in the standard, is written 0x67e6096a, so little-endian memory holds
// 6a 09 e6 67. That is the byte order of a digest, and tzbsp_ce_hash_final copies the state out
// with no swap of its own.
const uint32_t kSha256Init[8] = {0x67e6096a, 0x85ae67bb, 0x72f36e3c, 0x3af54fa5,
                                 0x7f520e51, 0x8c68059b, 0xabd9831f, 0x19cde05b};

// Whatever is not SHA-256 counts as SHA-1; tzbsp_ce_hash_ctx_alloc admits only these two values.
uint32_t digest_size(const tzbsp_ce_hash_ctx* ctx) {
  return ctx->alg == TZBSP_CE_HASH_SHA256 ? 32 : 20;
}

uint32_t piece_limit() { return TZBSP_CE_MAX_PIECE; }

// The longest cipher piece for ctx. The engine starts a new XTS data unit
// at the start of every piece, so XTS pieces end on a data-unit boundary:
// the most whole units a piece holds. 0 when one data unit is longer than
// a piece and so cannot be cut.
uint32_t cipher_piece_limit(const tzbsp_ce_cipher_ctx* ctx) {
  // A unit size of zero is caught here because the next line divides by it. That division rounds
  // down: if the limit were 1000 bytes, 512-byte units would give 512 and 1024-byte units 0.
  if (ctx->mode != TZBSP_CE_MODE_XTS || ctx->xts_du_size == 0) return piece_limit();
  return piece_limit() / ctx->xts_du_size * ctx->xts_du_size;
}

// Hashes whole blocks straight from data in pieces the engine takes.
int hash_blocks(tzbsp_ce_hash_ctx* ctx, const uint8_t* data, uint32_t length) {
  // The callers pass multiples of 64 and keep the tail of the message in pending. A zero length
  // makes no engine call, which tzbsp_ce_hash_update relies on when there are no blocks in
  // between.
  while (length > 0) {
    uint32_t n = length < piece_limit() ? length : piece_limit();
    // These blocks are never the end of the message; tzbsp_ce_hash_final alone sets last for a
    // plain hash, because it holds the final bytes.
    ctx->last = 0;
    if (tzbsp_ce_hash_cfg(ctx, data, n)) return 1;
    // Cleared only after a piece succeeds, so that the following pieces continue from the state
    // instead of starting a new hash.
    ctx->first = 0;
    data += n;
    length -= n;
  }
  return 0;
}

// 64 is the block size of both SHA-1 and SHA-256. A shorter key works because hmac_key is
// zero-filled behind it.
void xor_pad(uint8_t* out, const uint8_t* key, uint8_t pad) {
  for (uint32_t i = 0; i < 64; ++i) out[i] = key[i] ^ pad;
}

// No separate flag is kept. Hashing the inner pad leaves 64 bytes in pending, and later updates
// leave 1 to 64 there, so the sum is nonzero from the first start until the context is reset.
bool hmac_started(const tzbsp_ce_hash_ctx* ctx) {
  return (ctx->count[0] | ctx->count[1] | ctx->pending_count) != 0;
}

// Hashes the inner-pad block and keeps the outer-pad block, once.
int hmac_start(tzbsp_ce_hash_ctx* ctx) {
  // The pads are derived from the key just once, so the key has to be set before the first update;
  // a key set later would not change either pad.
  if (hmac_started(ctx)) return 0;
  xor_pad(ctx->opad, ctx->hmac_key, 0x5c);
  uint8_t ipad[64];
  xor_pad(ipad, ctx->hmac_key, 0x36);
  tzbsp_ce_buf b = {ipad, 64};
  int rc = tzbsp_ce_hash_update(ctx, &b, 1);
  // The pad is the key XORed with a constant, so leaving it on the stack would leave the key
  // there.
  tzbsp_memset_byte(ipad, 0, sizeof(ipad));
  return rc;
}

// Finishes an HMAC whose inner hash gave inner (when rc is 0): the outer
// hash in the same context, started afresh; the pads and key are cleared.
int hmac_outer(tzbsp_ce_hash_ctx* ctx, int rc, uint8_t inner[32], tzbsp_ce_buf* mac) {
  // The outer hash covers the outer pad and then the inner digest, 64 + 32 bytes for SHA-256 or 64
  // + 20 for SHA-1. It calls the plain hash functions because tzbsp_ce_hmac_update would start
  // another inner pad after the reset.
  if (rc == 0) {
    uint8_t opad[64];
    tzbsp_ce_memcpy(opad, ctx->opad, 64);
    tzbsp_ce_hash_reset(ctx);
    tzbsp_ce_buf o = {opad, 64};
    tzbsp_ce_buf i = {inner, digest_size(ctx)};
    rc = tzbsp_ce_hash_update(ctx, &o, 1) || tzbsp_ce_hash_update(ctx, &i, 1) ||
         tzbsp_ce_hash_final(ctx, mac, 1);
    tzbsp_memset_byte(opad, 0, sizeof(opad));
  }
  // The clearing runs on failure too. Reusing the context for another HMAC therefore takes both a
  // reset, as pending_count is left nonzero, and a new key.
  tzbsp_memset_byte(inner, 0, 32);
  tzbsp_memset_byte(ctx->opad, 0, sizeof(ctx->opad));
  tzbsp_memset_byte(ctx->hmac_key, 0, sizeof(ctx->hmac_key));
  return rc ? 1 : 0;
}

}  // namespace

extern "C" {

int tzbsp_ce_acquire(void) {
  g_piece_flag = 1;
  // Only the first holder votes for the clock, and the vote comes before the engine is
  // initialised. A failed vote returns with the count unchanged.
  if (g_refs == 0 && tzbsp_ce_clk_vote() != 0) return 1;
  ++g_refs;
  if (!g_once) {
    g_once = 1;
    if (tzbsp_ce_engine_init() != 0) return 1;
  }
  return 0;
}

int tzbsp_ce_release(void) {
  // The zero test comes before the decrement, so the count cannot wrap. The result is that of the
  // clock unvote when the count reaches zero, and 0 while other holders remain.
  if (g_refs == 0 || --g_refs == 0) return tzbsp_ce_clk_unvote();
  return 0;
}

uint32_t tzbsp_ce_refs(void) { return g_refs; }

// Returns the cached state to its starting values without unvoting the clock or freeing contexts.
// The next acquisition votes and initialises again, and the next key derivation under secure boot
// reads the gate's hardware again.
void tzbsp_ce_api_forget(void) {
  g_kdf_gate[0] = 1;
  g_kdf_gate[1] = 0xDEADD00D;
  g_refs = 0;
  g_once = 0;
  g_piece_flag = 0;
  tzbsp_hash_handles_forget();
}

// Prepares the context for a new message but keeps alg, mode, the keys and opad. A context has to
// be reset between messages because tzbsp_ce_hash_final leaves the finished state and the pending
// bytes in place.
int tzbsp_ce_hash_reset(tzbsp_ce_hash_ctx* ctx) {
  if (ctx == nullptr) return 2;
  tzbsp_memset_byte(ctx->pending, 0, sizeof(ctx->pending));
  ctx->pending_count = 0;
  ctx->count[0] = ctx->count[1] = 0;
  ctx->first = 1;
  ctx->last = 0;
  // SHA-1 fills only 20 bytes of the state, so the rest is zeroed first and does not keep words of
  // an earlier hash.
  tzbsp_memset_byte(ctx->state, 0, sizeof(ctx->state));
  if (ctx->alg == TZBSP_CE_HASH_SHA256) {
    tzbsp_ce_memcpy(ctx->state, kSha256Init, sizeof(kSha256Init));
  } else {
    tzbsp_ce_memcpy(ctx->state, kSha1Init, sizeof(kSha1Init));
  }
  return 0;
}

// A successful call takes one engine reference, which the matching tzbsp_ce_hash_ctx_free gives
// back. On failure *ref is not written, and a failed allocation drops the reference at once.
int tzbsp_ce_hash_ctx_alloc(tzbsp_ce_hash_ctx** ref, uint32_t alg) {
  if (ref == nullptr || (alg != TZBSP_CE_HASH_SHA1 && alg != TZBSP_CE_HASH_SHA256)) return 2;
  if (tzbsp_ce_acquire() != 0) return 1;
  tzbsp_ce_hash_ctx* ctx = static_cast<tzbsp_ce_hash_ctx*>(tzbsp_ce_malloc(sizeof(*ctx)));
  if (ctx == nullptr) {
    tzbsp_ce_release();
    return 1;
  }
  tzbsp_memset_byte(ctx, 0, sizeof(*ctx));
  ctx->alg = alg;
  // Has to follow the assignment of alg, which decides the initial hash values that the reset
  // loads.
  tzbsp_ce_hash_reset(ctx);
  *ref = ctx;
  return 0;
}

int tzbsp_ce_hash_ctx_free(tzbsp_ce_hash_ctx** ref) {
  if (ref == nullptr || *ref == nullptr) return 2;
  // The context can hold HMAC and CMAC keys, so it is wiped while the pointer is still valid.
  // Clearing *ref afterwards makes a second free through the same pointer return 2 instead of
  // dropping a reference that belongs to another holder.
  tzbsp_memset_byte(*ref, 0, sizeof(**ref));
  tzbsp_ce_free(*ref);
  *ref = nullptr;
  return tzbsp_ce_release();
}

// Buffers input so that the engine gets whole blocks and at least one byte stays back for
// tzbsp_ce_hash_final, which must mark the last piece. Input may come in any split; an empty
// buffer with null data is accepted and changes nothing.
int tzbsp_ce_hash_update(tzbsp_ce_hash_ctx* ctx, const tzbsp_ce_buf* in, uint32_t count) {
  if (ctx == nullptr || in == nullptr || count != 1 || (in->data == nullptr && in->length)) {
    return 2;
  }
  if (g_refs == 0) return 1;
  const uint8_t* data = static_cast<const uint8_t*>(in->data);
  uint32_t p = ctx->pending_count, n = in->length;
  // Tested before p + n is formed below, as that sum would otherwise wrap and a huge input would
  // look as if it fitted in pending.
  if (p > 64 || n > UINT32_MAX - p) return 1;
  // Exactly 64 bytes are kept rather than hashed, because they may turn out to be the final block.
  if (p + n <= 64) {
    tzbsp_ce_memcpy(ctx->pending + p, data, n);
    ctx->pending_count = p + n;
    return 0;
  }
  // Complete the pending block, hash the blocks in between, keep 1..64 bytes.
  uint32_t fill = 64 - p;
  tzbsp_ce_memcpy(ctx->pending + p, data, fill);
  if (hash_blocks(ctx, ctx->pending, 64)) return 1;
  uint32_t r = n - fill;
  // n is greater than fill here, so r is at least 1. With p = 10 and n = 200, fill is 54, r is 146
  // and t is 18: 64 + 128 bytes are hashed and 18 kept. With r = 128, t is 64, so a full block
  // still stays back.
  uint32_t t = r % 64 ? r % 64 : 64;
  if (hash_blocks(ctx, data + fill, r - t)) return 1;
  tzbsp_ce_memcpy(ctx->pending, data + fill + (r - t), t);
  ctx->pending_count = t;
  return 0;
}

int tzbsp_ce_hash_final(tzbsp_ce_hash_ctx* ctx, tzbsp_ce_buf* digest, uint32_t count) {
  if (ctx == nullptr || digest == nullptr || count != 1 || digest->data == nullptr) return 2;
  if (digest->length < digest_size(ctx)) return 2;
  if (g_refs == 0 || ctx->pending_count > 64) return 1;
  // Overwrites what earlier blocks left behind the pending bytes. The fill is not part of the
  // message: the engine call gets pending_count as its length, which is 0 for an empty message.
  tzbsp_memset_byte(ctx->pending + ctx->pending_count, 0, 64 - ctx->pending_count);
  ctx->last = 1;
  int rc = tzbsp_ce_hash_cfg(ctx, ctx->pending, ctx->pending_count);
  ctx->last = 0;
  if (rc) return 1;
  tzbsp_ce_memcpy(digest->data, ctx->state, digest_size(ctx));
  // Tells the caller the real digest size, as the buffer may be larger than needed.
  digest->length = digest_size(ctx);
  return 0;
}

int tzbsp_ce_hash_set_param(tzbsp_ce_hash_ctx* ctx, uint32_t param, const void* value,
                            uint32_t length, uint32_t alg) {
  if (ctx == nullptr || value == nullptr) return 2;
  // The word parameters are read as 4 bytes: a shorter value is refused.
  const bool word_param =
      param == TZBSP_CE_HASH_PARAM_MODE || param == TZBSP_CE_HASH_PARAM_POSITION;
  if (word_param && length < 4) return 2;
  switch (param) {
    case TZBSP_CE_HASH_PARAM_MODE: {
      uint32_t mode = *static_cast<const uint32_t*>(value);
      if (mode > 1) return 2;
      ctx->mode = mode;
      return 0;
    }
    case TZBSP_CE_HASH_PARAM_HMAC_KEY: {
      // The zero fill pads a short key to 64 bytes. It also covers the hashed case: a SHA-1 digest
      // sets 20 bytes and the other 44 stay zero.
      tzbsp_memset_byte(ctx->hmac_key, 0, sizeof(ctx->hmac_key));
      if (length <= 64) {
        tzbsp_ce_memcpy(ctx->hmac_key, value, length);
        return 0;
      }
      // A long key is replaced by its hash.
      tzbsp_ce_hash_ctx* h = nullptr;
      // alg is used only here and has to be the hash of the HMAC itself, since HMAC defines the
      // shortened key that way. A 65-byte key, for example, becomes its 20- or 32-byte digest.
      if (tzbsp_ce_hash_ctx_alloc(&h, alg)) return 1;
      tzbsp_ce_buf in = {const_cast<void*>(value), length};
      tzbsp_ce_buf out = {ctx->hmac_key, 32};
      int rc = tzbsp_ce_hash_update(h, &in, 1) || tzbsp_ce_hash_final(h, &out, 1);
      // The helper context took its own engine reference, so it is freed whether or not the hash
      // succeeded.
      tzbsp_ce_hash_ctx_free(&h);
      return rc ? 1 : 0;
    }
    case TZBSP_CE_HASH_PARAM_CMAC_KEY:
      if (length > 32) return 2;
      tzbsp_memset_byte(ctx->cmac_key, 0, sizeof(ctx->cmac_key));
      tzbsp_ce_memcpy(ctx->cmac_key, value, length);
      return 0;
    case TZBSP_CE_HASH_PARAM_POSITION:
      ctx->auth_position = *static_cast<const uint32_t*>(value);
      return 0;
  }
  return 2;
}

int tzbsp_ce_hmac_init(tzbsp_ce_hash_ctx** ref, uint32_t alg) {
  // Mode 1 is what the HMAC update and final calls demand, while tzbsp_ce_hash_update does not
  // look at it. No key is set here: until the caller sets one, hmac_key is all zeros from the
  // allocation.
  int rc = tzbsp_ce_hash_ctx_alloc(ref, alg);
  if (rc) return rc;
  (*ref)->mode = 1;
  (*ref)->first = 1;
  return 0;
}

int tzbsp_ce_hmac_update(tzbsp_ce_hash_ctx* ctx, const tzbsp_ce_buf* in, uint32_t count) {
  if (ctx == nullptr || ctx->mode != 1) return 2;
  if (hmac_start(ctx)) return 1;
  return tzbsp_ce_hash_update(ctx, in, count);
}

int tzbsp_ce_hmac_final(tzbsp_ce_hash_ctx* ctx, tzbsp_ce_buf* mac, uint32_t count) {
  if (ctx == nullptr || ctx->mode != 1 || mac == nullptr || count != 1 || mac->data == nullptr) {
    return 2;
  }
  // Checked before anything is hashed, so a caller with too short a buffer gets 2 and can call
  // again with the context unchanged.
  if (mac->length < digest_size(ctx)) return 2;
  // Does nothing after an update. For an HMAC over no message at all, this is where the inner pad
  // gets hashed.
  if (hmac_start(ctx)) return 1;
  uint8_t inner[32];
  tzbsp_ce_buf d = {inner, sizeof(inner)};
  int rc = tzbsp_ce_hash_final(ctx, &d, 1);
  // Called even if the inner hash failed, because hmac_outer also clears the key and pads.
  return hmac_outer(ctx, rc, inner, mac);
}

int tzbsp_ce_hmac(const uint8_t* key, uint32_t key_length, const tzbsp_ce_buf* msg, uint32_t count,
                  tzbsp_ce_buf* mac, uint32_t alg) {
  if (key == nullptr || msg == nullptr || count != 1 || mac == nullptr) return 2;
  tzbsp_ce_hash_ctx* ctx = nullptr;
  int rc = tzbsp_ce_hmac_init(&ctx, alg);
  if (rc) return rc;
  rc = tzbsp_ce_hash_set_param(ctx, TZBSP_CE_HASH_PARAM_HMAC_KEY, key, key_length, alg);
  if (rc == 0) rc = tzbsp_ce_hmac_update(ctx, msg, 1);
  if (rc == 0) rc = tzbsp_ce_hmac_final(ctx, mac, 1);
  // From a successful init on, each path ends here, so the reference is returned and the key wiped
  // after an error as well.
  tzbsp_ce_hash_ctx_free(&ctx);
  return rc;
}

// Computes an AES-CMAC on the engine through a hash context. A null key selects the hardware key,
// and mac->length, 8 to 16, chooses how many leading bytes of the result are copied.
int tzbsp_ce_cmac(const uint8_t* key, uint32_t key_length, const tzbsp_ce_buf* msg, uint32_t count,
                  tzbsp_ce_buf* mac, uint32_t key_size) {
  if (msg == nullptr || count != 1 || mac == nullptr || mac->data == nullptr ||
      (msg->data == nullptr && msg->length) || mac->length < 8 || mac->length > 16 ||
      key_size > 1 || (key != nullptr && key_length > 32)) {
    return 2;
  }
  tzbsp_ce_hash_ctx* ctx = nullptr;
  int rc = tzbsp_ce_hash_ctx_alloc(&ctx, TZBSP_CE_HASH_SHA1);
  if (rc) return rc;
  if (key == nullptr) {
    ctx->use_hw_key = 1;
  } else {
    rc = tzbsp_ce_hash_set_param(ctx, TZBSP_CE_HASH_PARAM_CMAC_KEY, key, key_length, 0);
  }
  // Becomes 1 or 2, so it differs from the zero that contexts allocated for hashing or HMAC keep.
  ctx->cmac_key_size = key_size + 1;
  const uint8_t* data = static_cast<const uint8_t*>(msg->data);
  uint32_t left = msg->length;
  while (rc == 0) {
    uint32_t n = left < piece_limit() ? left : piece_limit();
    // A message of exactly the piece limit is a single piece with last set. One that is 5 bytes
    // longer gives a full piece with last clear and then 5 bytes with last set.
    ctx->last = n == left;
    // The loop runs at least once, so an empty message still gets its MAC. Its data may be null,
    // so pending stands in as a valid pointer for the zero length.
    rc = tzbsp_ce_hash_cfg(ctx, n ? data : ctx->pending, n);
    ctx->first = 0;
    data += n;
    left -= n;
    if (ctx->last) break;
  }
  if (rc == 0) tzbsp_ce_memcpy(mac->data, ctx->state, mac->length);
  tzbsp_ce_hash_ctx_free(&ctx);
  return rc ? 1 : 0;
}

// Drops the IV and the chaining state but keeps the key, nonce, mode and direction. The IV
// therefore has to be set after a reset, not before it.
int tzbsp_ce_cipher_reset(tzbsp_ce_cipher_ctx* ctx) {
  if (ctx == nullptr) return 2;
  tzbsp_memset_byte(ctx->iv, 0, sizeof(ctx->iv));
  tzbsp_memset_byte(ctx->ccm_a0, 0, sizeof(ctx->ccm_a0));
  tzbsp_memset_byte(ctx->ccm_b0, 0, sizeof(ctx->ccm_b0));
  ctx->ccm_count[0] = ctx->ccm_count[1] = 0;
  tzbsp_memset_byte(ctx->ccm_mac_state, 0, sizeof(ctx->ccm_mac_state));
  ctx->first = 1;
  ctx->last = 0;
  return 0;
}

// Takes an engine reference that tzbsp_ce_cipher_ctx_free returns. The context starts zeroed, with
// first set by the reset, so the key, mode and direction have to be set before data is passed.
int tzbsp_ce_cipher_ctx_alloc(tzbsp_ce_cipher_ctx** ref, uint32_t alg) {
  if (ref == nullptr || alg > TZBSP_CE_DES3) return 2;
  if (tzbsp_ce_acquire() != 0) return 1;
  tzbsp_ce_cipher_ctx* ctx = static_cast<tzbsp_ce_cipher_ctx*>(tzbsp_ce_malloc(sizeof(*ctx)));
  if (ctx == nullptr) {
    tzbsp_ce_release();
    return 1;
  }
  tzbsp_memset_byte(ctx, 0, sizeof(*ctx));
  ctx->alg = alg;
  tzbsp_ce_cipher_reset(ctx);
  *ref = ctx;
  return 0;
}

int tzbsp_ce_cipher_ctx_free(tzbsp_ce_cipher_ctx** ref) {
  if (ref == nullptr || *ref == nullptr) return 2;
  tzbsp_memset_byte(*ref, 0, sizeof(**ref));
  tzbsp_ce_free(*ref);
  *ref = nullptr;
  return tzbsp_ce_release();
}

static uint32_t key_bytes(uint32_t alg) {
  return alg == TZBSP_CE_DES3 ? 24 : (alg == TZBSP_CE_AES256 ? 32 : 16);
}

int tzbsp_ce_cipher_set_param(tzbsp_ce_cipher_ctx* ctx, uint32_t param, const void* value,
                              uint32_t length) {
  if (ctx == nullptr) return 2;
  // Every parameter but the key, IV, nonce and XTS key is a word: a value
  // shorter than 4 bytes is refused before it is read.
  const bool word_param =
      param == TZBSP_CE_CIPHER_PARAM_DIRECTION || param == TZBSP_CE_CIPHER_PARAM_MODE ||
      param == TZBSP_CE_CIPHER_PARAM_XTS_DU_SIZE ||
      param == TZBSP_CE_CIPHER_PARAM_CCM_PAYLOAD_LEN ||
      param == TZBSP_CE_CIPHER_PARAM_CCM_MAC_LEN || param == TZBSP_CE_CIPHER_PARAM_HW_KEY ||
      param == TZBSP_CE_CIPHER_PARAM_CCM_AAD_LEN;
  if (word_param && length < 4) return 2;
  const uint32_t* word = static_cast<const uint32_t*>(value);
  bool aes = ctx->alg != TZBSP_CE_DES3;
  switch (param) {
    case TZBSP_CE_CIPHER_PARAM_DIRECTION:
      if (word == nullptr || *word > 1) return 2;
      ctx->dir = *word;
      return 0;
    case TZBSP_CE_CIPHER_PARAM_KEY:
      // A null value selects the hardware key and a real key turns it off again, so the last call
      // decides which one is used.
      if (value == nullptr) {
        ctx->use_hw_key = 1;
        return 0;
      }
      // The length must match the algorithm exactly: 16 for AES-128, 32 for AES-256, 24 for triple
      // DES.
      if (length != key_bytes(ctx->alg)) return 2;
      tzbsp_ce_memcpy(ctx->key, value, length);
      ctx->use_hw_key = 0;
      return 0;
    case TZBSP_CE_CIPHER_PARAM_IV:
      if (value == nullptr || length != (aes ? 16u : 8u)) return 2;
      tzbsp_ce_memcpy(ctx->iv, value, length);
      return 0;
    case TZBSP_CE_CIPHER_PARAM_MODE:
      if (word == nullptr || *word > TZBSP_CE_MODE_CBC_ANY) return 2;
      if (!aes && *word != TZBSP_CE_MODE_ECB && *word != TZBSP_CE_MODE_CBC) return 2;
      ctx->mode = *word;
      return 0;
    case TZBSP_CE_CIPHER_PARAM_NONCE:
      // CCM splits 15 bytes between the nonce and the payload length field, so 7 to 13 nonce bytes
      // leave 8 to 2 for the length.
      if (value == nullptr || !aes || length < 7 || length > 13) return 2;
      // Removes the tail of a longer nonce set earlier.
      tzbsp_memset_byte(ctx->nonce, 0, sizeof(ctx->nonce));
      tzbsp_ce_memcpy(ctx->nonce, value, length);
      ctx->nonce_length = length;
      return 0;
    case TZBSP_CE_CIPHER_PARAM_XTS_KEY:
      if (value == nullptr || !aes || length != key_bytes(ctx->alg)) return 2;
      tzbsp_ce_memcpy(ctx->xts_key, value, length);
      return 0;
    case TZBSP_CE_CIPHER_PARAM_XTS_DU_SIZE:
      if (word == nullptr) return 2;
      ctx->xts_du_size = *word;
      return 0;
    case TZBSP_CE_CIPHER_PARAM_CCM_PAYLOAD_LEN:
      if (word == nullptr) return 2;
      ctx->ccm_payload_length = *word;
      return 0;
    case TZBSP_CE_CIPHER_PARAM_CCM_MAC_LEN:
      // Only the range is checked here; ccm_data also refuses odd lengths.
      if (word == nullptr || *word < 4 || *word > 16) return 2;
      ctx->ccm_mac_length = *word;
      return 0;
    case TZBSP_CE_CIPHER_PARAM_HW_KEY:
      if (word == nullptr || *word > 1) return 2;
      ctx->hw_key_index = *word;
      // Choosing a hardware key by index also switches to it, even if a software key was set
      // before.
      ctx->use_hw_key = 1;
      return 0;
    case TZBSP_CE_CIPHER_PARAM_CCM_AAD_LEN:
      if (word == nullptr) return 2;
      ctx->ccm_aad_length = ctx->ccm_aad_left = *word;
      return 0;
  }
  return 2;
}

int tzbsp_ce_cipher_get_param(tzbsp_ce_cipher_ctx* ctx, uint32_t param, void* value,
                              uint32_t length) {
  if (ctx == nullptr || value == nullptr) return 2;
  uint32_t word;
  switch (param) {
    case TZBSP_CE_CIPHER_PARAM_DIRECTION:
      word = ctx->dir;
      break;
    case TZBSP_CE_CIPHER_PARAM_MODE:
      word = ctx->mode;
      break;
    case TZBSP_CE_CIPHER_PARAM_XTS_DU_SIZE:
      if (ctx->mode != TZBSP_CE_MODE_XTS) return 2;
      word = ctx->xts_du_size;
      break;
    case TZBSP_CE_CIPHER_PARAM_IV:
    case TZBSP_CE_CIPHER_PARAM_NONCE:
      // The IV and the nonce are returned as 16 bytes whatever length was set, so the caller's
      // buffer must hold all of them.
      if (length < 16) return 2;
      tzbsp_ce_memcpy(value, param == TZBSP_CE_CIPHER_PARAM_IV ? ctx->iv : ctx->nonce, 16);
      return 0;
    // Keys end up here too, so they can be set but not read back through this call.
    default:
      return 2;
  }
  if (length < 4) return 2;
  tzbsp_ce_memcpy(value, &word, 4);
  return 0;
}

}  // extern "C"

namespace {

// CCM (SP 800-38C) over the whole message in in: the associated data's
// length field (written here into the first bytes), the associated data,
// the payload and, when decrypting, the MAC. Encryption writes the same
// layout with the payload ciphered and the MAC after it; decryption writes
// it without the MAC. The output list's length is left as given.
int ccm_data(tzbsp_ce_cipher_ctx* ctx, const tzbsp_ce_buf* in, tzbsp_ce_buf* out) {
  if (tzbsp_ce_is_v50()) return 3;
  const uint32_t mac = ctx->ccm_mac_length, aad = ctx->ccm_aad_length;
  const uint32_t payload = ctx->ccm_payload_length, length = in->length;
  if (ctx->alg == TZBSP_CE_DES3 || mac < 4 || mac > 16 || mac % 2 != 0) return 2;
  // Keeps length + mac within 32 bits for the output size and the running offsets.
  if (ctx->dir == 0 && length > 0xFFFFFFFEu - mac) return 2;
  // Under 0xFF00 the associated data length takes 2 bytes; from there on it takes FF FE and 4
  // bytes. With no associated data there is no field.
  const uint32_t field = aad == 0 ? 0 : (aad < 0xFF00 ? 2 : 6);
  // The lengths must describe the buffers exactly, or the MAC would cover
  // other bytes than the caller's (and the output overrun its buffer).
  const uint64_t body = uint64_t{field} + aad + payload;
  // The sum is 64-bit so that it cannot wrap. With 20 bytes of associated data, 32 of payload and
  // an 8-byte MAC, body is 2 + 20 + 32 = 54: encryption takes 54 bytes and needs room for 62,
  // decryption takes 62 and needs room for 54.
  if (body + (ctx->dir == 1 ? mac : 0) != length) return 2;
  if (out->length < body + (ctx->dir == 0 ? mac : 0)) return 2;
  uint32_t nonce = ctx->nonce_length;
  // q is the size in bytes of the payload length field in B0. Without a nonce length, the smallest
  // q from 2 to 4 that fits the payload is taken.
  uint32_t q = 15 - nonce;
  if (nonce == 0) q = payload <= 0xFFFF ? 2 : (payload <= 0xFFFFFF ? 3 : 4);
  if (nonce != 0 && (nonce < 7 || nonce > 13)) return 2;
  // A 13-byte nonce leaves q = 2, so payloads over 65535 bytes are refused. From q = 4 on each
  // 32-bit length fits, and shifting by 32 would be undefined, hence the first test.
  if (q < 4 && payload >> (8 * q) != 0) return 2;
  // B0 and the counter block A0.
  uint8_t* b0 = ctx->ccm_b0;
  // The flag byte: with associated data, an 8-byte MAC and q = 2 it is 0x40 | 3 << 3 | 1 = 0x59.
  b0[0] = static_cast<uint8_t>(((aad != 0) << 6) | (((mac - 2) / 2) << 3) | (q - 1));
  tzbsp_ce_memcpy(b0 + 1, ctx->nonce, 15 - q);
  for (uint32_t i = 0; i < q; ++i) {
    // The length is stored big-endian at the end of B0: a payload of 300 (0x012C) with q = 2 gives
    // 01 2C. Bytes beyond the fourth are zero, as payload has only 32 bits.
    b0[15 - i] = static_cast<uint8_t>(i < 4 ? payload >> (8 * i) : 0);
  }
  ctx->iv[0] = static_cast<uint8_t>(q - 1);
  tzbsp_ce_memcpy(ctx->iv + 1, ctx->nonce, 15 - q);
  tzbsp_memset_byte(ctx->iv + 16 - q, 0, q);
  uint8_t* src = static_cast<uint8_t*>(in->data);
  uint8_t* dst = static_cast<uint8_t*>(out->data);
  if (field == 2) {
    // The length field goes into the caller's own input, so that buffer must be writable and must
    // reserve these bytes in front of the associated data.
    src[0] = static_cast<uint8_t>(aad >> 8);
    src[1] = static_cast<uint8_t>(aad);
  } else if (field == 6) {
    src[0] = 0xFF;
    src[1] = 0xFE;
    for (uint32_t i = 0; i < 4; ++i) src[2 + i] = static_cast<uint8_t>(aad >> (24 - 8 * i));
  }
  ctx->ccm_aad_left = field + aad;
  ctx->ccm_count[0] = ctx->ccm_count[1] = 0;
  tzbsp_memset_byte(ctx->ccm_mac_state, 0, sizeof(ctx->ccm_mac_state));
  ctx->first = 1;
  // Pieces of at most the engine's limit; a piece that is not the last ends
  // on a block boundary of the associated data or of the payload, and the
  // MAC of a decryption stays whole in the last piece.
  const uint32_t tail = ctx->dir == 1 ? mac : 0;
  uint32_t aad_left = field + aad, pay_left = payload, done = 0, out_done = 0;
  int rc = 0;
  for (bool last = false; !last && rc == 0;) {
    uint32_t n;
    // With a limit of 64, 22 bytes of field and associated data, 100 of payload and an 8-byte MAC,
    // the pieces are 22 + 32 = 54, then 64, then 4 + 8 = 12 as the last.
    if (uint64_t{aad_left} + pay_left + tail <= piece_limit()) {
      n = aad_left + pay_left + tail;
      last = true;
    } else if (aad_left >= piece_limit()) {
      n = piece_limit();
    } else {
      uint32_t pay = (piece_limit() - aad_left) & ~15u;
      // Reached when the payload would fit but the MAC behind it would not. At least one payload
      // byte is held back: with a limit of 64, 60 bytes left and a 16-byte MAC, this piece takes
      // 48 and the last one 12 + 16.
      if (pay >= pay_left) pay = pay_left ? (pay_left - 1) & ~15u : 0;
      n = aad_left + pay;
    }
    uint32_t a = aad_left < n ? aad_left : n;
    ctx->last = last;
    rc = tzbsp_ce_cipher_cfg(ctx, src + done, n, dst + out_done);
    ctx->first = 0;
    aad_left -= a;
    pay_left -= n - a - (last ? tail : 0);
    done += n;
    out_done += n;
  }
  ctx->last = 0;
  if (rc) {
    // Earlier pieces may already have written output, and for a decryption that is plaintext whose
    // MAC was not confirmed. The whole output is cleared so that none of it can be used.
    tzbsp_memset_byte(dst, 0, static_cast<uint32_t>(body + (ctx->dir == 0 ? mac : 0)));
    return rc == 3 ? 3 : 1;
  }
  return 0;
}

}  // namespace

extern "C" {

int tzbsp_ce_cipher_data(tzbsp_ce_cipher_ctx* ctx, const tzbsp_ce_buf* in, uint32_t count,
                         tzbsp_ce_buf* out) {
  if (ctx == nullptr || in == nullptr || out == nullptr || count != 1 || in->data == nullptr ||
      out->data == nullptr) {
    return 2;
  }
  if (g_refs == 0) return 1;
  // CCM is left out because its output can be longer or shorter than its input; ccm_data does its
  // own size checks.
  if (ctx->mode != TZBSP_CE_MODE_CCM && out->length < in->length) return 2;
  uint32_t length = in->length;
  uint32_t block = ctx->alg == TZBSP_CE_DES3 ? 8 : 16;
  bool block_modes = ctx->mode == TZBSP_CE_MODE_ECB || ctx->mode == TZBSP_CE_MODE_CBC ||
                     ctx->mode == TZBSP_CE_MODE_XTS || ctx->alg == TZBSP_CE_DES3;
  if (block_modes && length % block != 0) return 2;
  if (ctx->mode == TZBSP_CE_MODE_CCM) return ccm_data(ctx, in, out);
  if (length == 0) return 2;
  // A limit of 0 means one XTS data unit exceeds a piece. The message is then tried as a single
  // piece, and the next line refuses it if it is too long for that.
  const uint32_t piece = cipher_piece_limit(ctx) ? cipher_piece_limit(ctx) : length;
  if (piece > piece_limit()) return 2;
  uint32_t saved_mode = ctx->mode;
  // CBC_ANY has passed the whole-block check above without being tested, and the engine is driven
  // in plain CBC. The mode is put back after the loop so that the context keeps the caller's
  // choice.
  if (ctx->mode == TZBSP_CE_MODE_CBC_ANY) ctx->mode = TZBSP_CE_MODE_CBC;
  const uint8_t* src = static_cast<const uint8_t*>(in->data);
  uint8_t* dst = static_cast<uint8_t*>(out->data);
  uint32_t saved_length = out->length;
  int rc = 0;
  for (uint32_t done = 0; done < length && rc == 0;) {
    uint32_t n = length - done < piece ? length - done : piece;
    ctx->last = done + n == length;
    rc = tzbsp_ce_cipher_cfg(ctx, src + done, n, dst + done);
    // Stays 0 after the call returns, so a further call continues the same stream until
    // tzbsp_ce_cipher_reset sets it again.
    ctx->first = 0;
    done += n;
  }
  ctx->mode = saved_mode;
  if (rc) {
    out->length = saved_length;
    // Clears the pieces written before the failure as well, so the caller never gets partial
    // output. When working in place, this clears the input too.
    tzbsp_memset_byte(dst, 0, length);
    return rc == 3 ? 3 : 1;
  }
  out->length = length;
  return 0;
}

}  // extern "C"

// Ciphers and hashes the input in one engine pass per piece, for a plain hash or an HMAC. The pass
// finishes the hash itself, so the digest is read straight from the state without
// tzbsp_ce_hash_final.
extern "C" int tzbsp_ce_cipher_hash_data(tzbsp_ce_cipher_ctx* ctx, tzbsp_ce_hash_ctx* hash,
                                         const tzbsp_ce_buf* in, uint32_t count, tzbsp_ce_buf* out,
                                         uint8_t* digest, uint32_t digest_length) {
  if (ctx == nullptr || hash == nullptr || in == nullptr || out == nullptr || count != 1 ||
      in->data == nullptr || out->data == nullptr || digest == nullptr || in->length == 0 ||
      out->length < in->length || digest_length > 32 || digest_length < digest_size(hash)) {
    return 2;
  }
  if (g_refs == 0) return 1;
  const uint32_t length = in->length;
  const uint32_t block = ctx->alg == TZBSP_CE_DES3 ? 8 : 16;
  bool block_modes = ctx->mode == TZBSP_CE_MODE_ECB || ctx->mode == TZBSP_CE_MODE_CBC ||
                     ctx->mode == TZBSP_CE_MODE_XTS || ctx->alg == TZBSP_CE_DES3;
  if (block_modes && length % block != 0) return 2;
  if (ctx->mode == TZBSP_CE_MODE_CCM) return 3;
  // An HMAC context starts with its inner pad; the pass then continues the
  // hash from a block boundary, which data buffered before does not allow.
  if (hash->mode == 1 && hmac_start(hash)) return 1;
  // A full block can be hashed now because the input is not empty and so this block is not the
  // last. For a new HMAC it is the inner pad; any other amount of buffered data is refused below.
  if (hash->pending_count == 64) {
    if (hash_blocks(hash, hash->pending, 64)) return 1;
    hash->pending_count = 0;
  }
  if (hash->pending_count != 0) return 2;
  const uint32_t piece = cipher_piece_limit(ctx) ? cipher_piece_limit(ctx) : length;
  if (piece > piece_limit()) return 2;
  uint32_t saved_mode = ctx->mode;
  if (ctx->mode == TZBSP_CE_MODE_CBC_ANY) ctx->mode = TZBSP_CE_MODE_CBC;
  const uint8_t* src = static_cast<const uint8_t*>(in->data);
  uint8_t* dst = static_cast<uint8_t*>(out->data);
  int rc = 0;
  for (uint32_t done = 0; done < length && rc == 0;) {
    uint32_t n = length - done < piece ? length - done : piece;
    ctx->last = hash->last = done + n == length;
    rc = tzbsp_ce_cipher_hash_cfg(hash, ctx, src + done, n, dst + done);
    ctx->first = hash->first = 0;
    done += n;
  }
  ctx->last = hash->last = 0;
  ctx->mode = saved_mode;
  // The digest is built here first, so the caller's digest buffer is written only when the whole
  // operation has succeeded.
  uint8_t result[32];
  tzbsp_ce_buf mac = {result, sizeof(result)};
  if (hash->mode == 1) {
    uint8_t inner[32];
    tzbsp_ce_memcpy(inner, hash->state, digest_size(hash));
    // Takes rc along so that the key and pads are cleared even if the pass failed; the outer hash
    // is run only when rc is 0.
    rc = hmac_outer(hash, rc, inner, &mac) ? 1 : 0;
  } else if (rc == 0) {
    tzbsp_ce_memcpy(result, hash->state, digest_size(hash));
  }
  if (rc) {
    tzbsp_memset_byte(dst, 0, length);
    tzbsp_memset_byte(result, 0, sizeof(result));
    return rc == 3 ? 3 : 1;
  }
  tzbsp_ce_memcpy(digest, result, digest_size(hash));
  tzbsp_memset_byte(result, 0, sizeof(result));
  out->length = length;
  return 0;
}

// ---- Key derivation: SP 800-108 counter mode with AES-CMAC (RFC 4493) ----
namespace {

// k1 is mixed into a final block that is full and k2 into one that had to be padded. Both depend
// only on the key, so one record serves all the output blocks of a derivation.
struct cmac_key_rec {
  const uint8_t* key;  // null: the engine's hardware key
  uint32_t key_length;
  uint8_t k1[16];
  uint8_t k2[16];
};

// x is the chaining value and has to start as zero; buffered runs from 0 to 16. Each message needs
// a new stream.
struct cmac_stream {
  const cmac_key_rec* key;
  uint8_t x[16];
  uint8_t block[16];
  int32_t buffered;
};

// One AES-ECB block on the engine.
int ecb_block(const cmac_key_rec* k, const uint8_t in[16], uint8_t out[16]) {
  tzbsp_ce_cipher_ctx* ctx = nullptr;
  uint32_t alg = k->key_length == 16 ? TZBSP_CE_AES128 : TZBSP_CE_AES256;
  if (tzbsp_ce_cipher_ctx_alloc(&ctx, alg)) return 1;
  uint32_t zero = 0;
  uint8_t buf[16];
  tzbsp_ce_memcpy(buf, in, 16);
  tzbsp_ce_buf i = {buf, 16}, o = {buf, 16};
  // A null k->key makes set_param choose the hardware key, and key_length then only selects
  // AES-128 or AES-256.
  int rc = tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_KEY, k->key, k->key_length) ||
           tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_DIRECTION, &zero, 4) ||
           tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_MODE, &zero, 4) ||
           tzbsp_ce_cipher_data(ctx, &i, 1, &o);
  if (rc == 0) tzbsp_ce_memcpy(out, buf, 16);
  tzbsp_memset_byte(buf, 0, sizeof(buf));
  tzbsp_ce_cipher_ctx_free(&ctx);
  return rc ? 1 : 0;
}

// Doubles a big-endian 128-bit value: shifts it left by one bit and, if a bit falls out, XORs 0x87
// into the last byte. 80 00 .. 00 becomes 00 .. 00 87, and 00 .. 01 becomes 00 .. 02.
void gf_double(const uint8_t in[16], uint8_t out[16]) {
  uint8_t carry = in[0] >> 7;
  for (int i = 0; i < 15; ++i) out[i] = static_cast<uint8_t>((in[i] << 1) | (in[i + 1] >> 7));
  out[15] = static_cast<uint8_t>((in[15] << 1) ^ (carry ? 0x87 : 0));
}

int cmac_subkeys(cmac_key_rec* k) {
  uint8_t l[16] = {};
  // l goes in as the zero block and comes back as its encryption, from which both subkeys are
  // doubled.
  if (ecb_block(k, l, l)) return 1;
  gf_double(l, k->k1);
  gf_double(k->k1, k->k2);
  tzbsp_memset_byte(l, 0, sizeof(l));
  return 0;
}

// After exactly 16 bytes the block is still only buffered, because cmac_final has to mix a subkey
// into the last block before it is encrypted.
int cmac_update(cmac_stream* s, const uint8_t* data, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    // A full block is chained only once more data follows it.
    if (s->buffered == 16) {
      for (int j = 0; j < 16; ++j) s->x[j] ^= s->block[j];
      if (ecb_block(s->key, s->x, s->x)) return 1;
      s->buffered = 0;
    }
    s->block[s->buffered++] = data[i];
  }
  return 0;
}

int cmac_final(cmac_stream* s, uint8_t mac[16]) {
  const uint8_t* k = s->key->k1;
  // A short last block gets 0x80 and zeros and uses k2. An empty message comes this way as well,
  // as the block 80 00 .. 00.
  if (s->buffered < 16) {
    s->block[s->buffered] = 0x80;
    for (int j = s->buffered + 1; j < 16; ++j) s->block[j] = 0;
    k = s->key->k2;
  }
  for (int j = 0; j < 16; ++j) s->x[j] ^= s->block[j] ^ k[j];
  int rc = ecb_block(s->key, s->x, mac);
  tzbsp_memset_byte(s, 0, sizeof(*s));
  return rc;
}

// True when p + length would pass the top of the address space. The subtraction is used because
// the sum itself would wrap.
bool wraps(const void* p, uint32_t length) {
  return reinterpret_cast<uintptr_t>(p) > UINTPTR_MAX - length;
}

// Refused when secure boot is on, the fuse bit is clear and both register
// bits are set.
bool kdf_gate_refuses() {
  // Asked on every call, while the two hardware indications below are read once and cached. Both
  // regions are mapped only around their single read.
  if (!tzbsp_secboot_is_enabled(1)) return false;
  if (g_kdf_gate[1] == 0xDEADD00D) {
    tzbsp_map_hw_region(1);
    g_kdf_gate[0] = (hwio_read32(kKdfFuse) >> 1) & 1;
    tzbsp_unmap_hw_region(1);
    tzbsp_map_hw_region(2);
    // Stores 0 or 1, which can never equal the marker, so this also records that the read was
    // done. Both bits are needed: 0x20 alone gives 0.
    g_kdf_gate[1] = (hwio_read32(kKdfReg) & 0x60) == 0x60;
    tzbsp_unmap_hw_region(2);
  }
  return g_kdf_gate[0] == 0 && g_kdf_gate[1] != 0;
}

void store_be32(uint32_t v, uint8_t* p) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace

extern "C" int tzbsp_derive_key(const uint8_t* key, uint32_t key_length, const uint8_t* label,
                                uint32_t label_length, const uint8_t* context,
                                uint32_t context_length, uint8_t* output, uint32_t output_length) {
  if (kdf_gate_refuses()) return 4;
  // Below 2^29 bytes the length in bits still fits the 32-bit field: (2^29 - 1) * 8 = 4294967288.
  // The rounding up to blocks further down cannot overflow either.
  if (output_length >= (1u << 29) || (label_length && label == nullptr) ||
      (context_length && context == nullptr) || (output_length && output == nullptr) ||
      wraps(label, label_length) || wraps(context, context_length) ||
      wraps(output, output_length)) {
    return 1;
  }
  // Length 16 names AES-128, any other AES-256, whose 32 key bytes are the
  // first 32 of a longer key; a given key shorter than its AES key is refused.
  if (key_length > 512 || (key != nullptr && key_length != 16 && key_length < 32)) return 1;
  // Comes after the gate and the argument checks, so a request for no output still reports their
  // errors, but does not touch the engine.
  if (output_length == 0) return 0;
  cmac_key_rec k = {key, key_length == 16 ? 16u : 32u, {}, {}};
  if (tzbsp_ce_acquire()) {
    tzbsp_ce_release();
    return 1;
  }
  int rc = cmac_subkeys(&k);
  uint8_t l_bits[4], zero = 0, block[16];
  store_be32(output_length * 8, l_bits);
  // For 40 bytes of output there are 3 blocks, the length field holds 320, and the last block
  // supplies only 8 bytes.
  uint32_t blocks = (output_length + 15) / 16;
  for (uint32_t i = 1; i <= blocks && rc == 0; ++i) {
    cmac_stream s = {&k, {}, {}, 0};
    uint8_t counter[4];
    store_be32(i, counter);
    // Each block is the CMAC of the counter, label, a zero byte, context and output length in
    // bits. The counter starts at 1, and the zero byte separates label from context. The order is
    // fixed: changing it changes every derived key.
    rc = cmac_update(&s, counter, 4) || cmac_update(&s, label, label_length) ||
         cmac_update(&s, &zero, 1) || cmac_update(&s, context, context_length) ||
         cmac_update(&s, l_bits, 4) || cmac_final(&s, block);
    if (rc == 0) {
      uint32_t n = (i == blocks && output_length % 16) ? output_length % 16 : 16;
      tzbsp_ce_memcpy(output + 16 * (i - 1), block, n);
    }
  }
  tzbsp_memset_byte(&k, 0, sizeof(k));
  tzbsp_memset_byte(block, 0, sizeof(block));
  int release_rc = tzbsp_ce_release();
  // A failed release is reported as an error even though the output has already been written.
  return rc || release_rc ? 1 : 0;
}

// Folds every error of tzbsp_derive_key, including the 4 for a refused gate, into -1.
int tzbsp_kdf(const uint8_t* key, uint32_t key_length, const uint8_t* label, uint32_t label_length,
              const uint8_t* context, uint32_t context_length, uint8_t* output,
              uint32_t output_length) {
  return tzbsp_derive_key(key, key_length, label, label_length, context, context_length, output,
                          output_length)
             ? -1
             : 0;
}

// The context must be newly allocated or reset, because this call continues whatever it already
// holds. It neither resets nor frees it. A count of 0 gives the digest of the bytes taken so far,
// which for a new context is that of the empty message.
extern "C" int tzbsp_ce_hash_oneshot(tzbsp_ce_hash_ctx* ctx, const tzbsp_ce_buf* in, uint32_t count,
                                     tzbsp_ce_buf* digest) {
  if (ctx == nullptr || (in == nullptr && count != 0) || digest == nullptr) return 2;
  for (uint32_t i = 0; i < count; ++i) {
    int rc = tzbsp_ce_hash_update(ctx, &in[i], 1);
    if (rc != 0) return rc;
  }
  return tzbsp_ce_hash_final(ctx, digest, 1);
}

// Runs AES-ECB, so the input has to be a nonzero multiple of 16 bytes. A null key is refused here
// instead of selecting the hardware key. A count above 1 passes this check, but
// tzbsp_ce_cipher_data then returns 2.
extern "C" int tzbsp_ce_cipher_oneshot(const uint8_t* key, uint32_t key_length,
                                       const tzbsp_ce_buf* in, uint32_t count, tzbsp_ce_buf* out,
                                       uint32_t direction) {
  if (key == nullptr || in == nullptr || out == nullptr || count == 0 || direction > 1) return 2;
  if (key_length != 16 && key_length != 32) return 2;
  tzbsp_ce_cipher_ctx* ctx = nullptr;
  int rc = tzbsp_ce_cipher_ctx_alloc(&ctx, key_length == 16 ? TZBSP_CE_AES128 : TZBSP_CE_AES256);
  if (rc != 0) return rc;
  uint32_t mode = TZBSP_CE_MODE_ECB;
  rc = tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_KEY, key, key_length);
  if (rc == 0) rc = tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_MODE, &mode, 4);
  if (rc == 0) rc = tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_DIRECTION, &direction, 4);
  if (rc == 0) rc = tzbsp_ce_cipher_data(ctx, in, count, out);
  // The context is cleared (key included) before it is freed.
  int freed = tzbsp_ce_cipher_ctx_free(&ctx);
  // An error of the cipher steps takes precedence over one from the release, which is reported
  // only if all else succeeded.
  return rc != 0 ? rc : freed;
}
