// Device keys, ECDSA and ECIES-AD of the quorvel protocol (quorvel_crypto.h)
// over the crypto engine, the kernel hash and cipher calls and the checked
// P-256 calls of p256.h.
#include "secure/security/quorvel_crypto.h"

#include <string.h>

#include "secure/crypto/ce_api.h"
#include "secure/crypto/ce_kernel_api.h"
#include "secure/crypto/crypto_interim.h"
#include "secure/kernel/log.h"
#include "secure/security/p256.h"
#include "secure/security/quorvel.h"

namespace {

constexpr uint32_t kHashSha256 = 3;    // kernel hash number
constexpr uint32_t kHmacSha256 = 2;    // tzbsp_hmac's number
constexpr uint32_t kCipherAes128 = 0;  // tzbsp_cipher_init
constexpr uint32_t kModeCbc = 1;
constexpr uint32_t kBlock = 16;

// Offsets of an ECIES-AD ciphertext.
constexpr uint32_t kAdLengthAt = 64;
constexpr uint32_t kAdAt = 68;
constexpr uint32_t kMinCiphertext = 96;

uint64_t w(uint32_t v) { return v; }
uint64_t ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

void wipe(void* p, uint32_t n) { tzbsp_memset_byte(p, 0, n); }

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
void put_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// A 36-byte private key in its nine words.
ecc_bigval key_value(const uint8_t* private_key) {
  ecc_bigval d;
  memcpy(&d, private_key, sizeof(d));
  return d;
}

// X then Y, 32 big-endian bytes each.
void point_to_bytes(const ecc_affine_point& p, uint8_t out[64]) {
  ecc_bigval_to_bytes(out, 32, &p.x);
  ecc_bigval_to_bytes(out + 32, 32, &p.y);
}
ecc_affine_point point_from_bytes(const uint8_t in[64]) {
  ecc_affine_point p;
  ecc_bigval_from_bytes(&p.x, in, 32);
  ecc_bigval_from_bytes(&p.y, in + 32, 32);
  p.infinity = 0;
  return p;
}

// The little-endian block counter: byte 0 first, carrying upwards.
void count_up(uint8_t counter[4]) {
  for (int i = 0; i < 4 && ++counter[i] == 0; ++i) {
  }
}

// The log lines of one caller's cipher set-up steps, in the caller's own
// wording.
struct CbcOpenTexts {
  const char* init;
  const char* key;
  const char* mode;
  const char* iv;
};
constexpr CbcOpenTexts kEncryptOpenTexts = {"Error: init failed {%d}", "Error: set key failed {%d}",
                                            "Error: set mode failed {%d}",
                                            "Error: set iv failed {%d}"};
constexpr CbcOpenTexts kDecryptOpenTexts = {
    "Error: set algo failed  {%d}", "Error: set key failed  {%d}", "Error: set mode failed  {%d}",
    "Error: set iv failed  {%d}"};

// Opens an AES-128-CBC context with key and iv into *ctx; the first step
// that fails is logged and its error returned (*ctx then still needs its
// free when set).
uint32_t open_cbc(const uint8_t key[16], const uint8_t iv[16], tzbsp_cipher_ctx** ctx,
                  const CbcOpenTexts& texts) {
  int r = tzbsp_cipher_init(kCipherAes128, ctx);
  if (r != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, texts.init, int64_t{r});
    return QUORVEL_CIPHER_INIT_FAILED;
  }
  if ((r = tzbsp_cipher_set_param(*ctx, TZBSP_CIPHER_PARAM_KEY, key, 16)) != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, texts.key, int64_t{r});
    return QUORVEL_CIPHER_KEY_FAILED;
  }
  if ((r = tzbsp_cipher_set_param(*ctx, TZBSP_CIPHER_PARAM_MODE, &kModeCbc, 4)) != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, texts.mode, int64_t{r});
    return QUORVEL_CIPHER_MODE_FAILED;
  }
  if ((r = tzbsp_cipher_set_param(*ctx, TZBSP_CIPHER_PARAM_IV, iv, 16)) != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, texts.iv, int64_t{r});
    return QUORVEL_CIPHER_IV_FAILED;
  }
  return 0;
}

// One AES-256-CBC pass (zero IV) over the 32-byte block on the engine, with
// the hardware key or the open-device key: 0, 98, or 130 when the engine
// cannot be released.
uint32_t engine_encrypt(const uint8_t in[32], uint8_t out[32], bool hardware_key) {
  if (tzbsp_ce_acquire() != 0) {
    tzbsp_ce_release();
    return QUORVEL_ENCRYPT_FAILED;
  }
  uint32_t rc = 0;
  tzbsp_ce_cipher_ctx* ctx = nullptr;
  if (tzbsp_ce_cipher_ctx_alloc(&ctx, TZBSP_CE_AES256) != 0) rc = QUORVEL_ENCRYPT_FAILED;
  const uint32_t mode = TZBSP_CE_MODE_CBC, key_source = 1;
  const uint8_t iv[16] = {};
  if (rc == 0 && tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_MODE, &mode, 4) != 0)
    rc = QUORVEL_ENCRYPT_FAILED;
  if (rc == 0 && tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_IV, iv, 16) != 0)
    rc = QUORVEL_ENCRYPT_FAILED;
  if (rc == 0) {
    const int set =
        hardware_key ? tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_HW_KEY, &key_source, 4)
                     : tzbsp_ce_cipher_set_param(ctx, TZBSP_CE_CIPHER_PARAM_KEY,
                                                 g_quorvel_open_device_key, 32);
    if (set != 0) rc = QUORVEL_ENCRYPT_FAILED;
  }
  if (rc == 0) {
    tzbsp_ce_buf i = {const_cast<uint8_t*>(in), 32}, o = {out, 32};
    if (tzbsp_ce_cipher_data(ctx, &i, 1, &o) != 0) rc = QUORVEL_ENCRYPT_FAILED;
  }
  if (ctx != nullptr && tzbsp_ce_cipher_ctx_free(&ctx) != 0 && rc == 0) rc = QUORVEL_ENCRYPT_FAILED;
  if (tzbsp_ce_release() != 0 && rc == 0) rc = QUORVEL_ENGINE_RELEASE_FAILED;
  return rc;
}

// AES-128-CBC of the message with PKCS#7 padding into out (P bytes).
uint32_t sc1_encrypt(const uint8_t key[16], const uint8_t iv[16], const uint8_t* message,
                     uint32_t length, uint8_t* out) {
  const uint32_t tail = length % kBlock, head = length - tail;
  uint8_t last[kBlock];
  memcpy(last, message + head, tail);
  memset(last + tail, static_cast<int>(kBlock - tail), kBlock - tail);
  tzbsp_cipher_ctx* ctx = nullptr;
  uint32_t rc = open_cbc(key, iv, &ctx, kEncryptOpenTexts);
  int r = 0;
  if (rc == 0 && head != 0) {
    uint32_t produced = head;
    r = tzbsp_cipher_encrypt(ctx, message, head, out, &produced);
    if (r != 0 || produced != head) {
      tzbsp_log(TZBSP_LOG_ERROR, "Error: tzbsp_cipher_encrypt failed {%d}", int64_t{r});
      rc = QUORVEL_ENCRYPT_FAILED;
    }
  }
  if (rc == 0) {
    uint32_t produced = kBlock;
    r = tzbsp_cipher_encrypt(ctx, last, kBlock, out + head, &produced);
    if (r != 0 || produced != kBlock) {
      tzbsp_log(TZBSP_LOG_ERROR, "Error: tzbsp_cipher_encrypt 2 failed {%d}", int64_t{r});
      rc = QUORVEL_ENCRYPT_FAILED;
    }
  }
  wipe(last, sizeof(last));
  if (ctx != nullptr && tzbsp_cipher_free_ctx(ctx) != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "Error: Cipher DeInit failed!");
    if (rc == 0) rc = QUORVEL_CIPHER_FREE_FAILED;
  }
  tzbsp_log(TZBSP_LOG_ERROR, "quorvel_SC1_encrypt returns {%d}", w(rc));
  return rc;
}

// AES-128-CBC decryption of the P padded bytes into out and the padding
// check; *plain_length receives P minus the padding byte's value. A padding
// byte of 0 or 1 needs no further check, as the server's format allows.
uint32_t sc1_decrypt(const uint8_t key[16], const uint8_t iv[16], const uint8_t* in,
                     uint32_t padded, uint8_t* out, uint32_t* plain_length) {
  if (padded % kBlock != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "msg_len %% AES_BLOCKSIZE = 0");
    return QUORVEL_NOT_BLOCK_MULTIPLE;
  }
  tzbsp_cipher_ctx* ctx = nullptr;
  uint32_t rc = open_cbc(key, iv, &ctx, kDecryptOpenTexts);
  int r = 0;
  if (rc == 0) {
    uint32_t produced = padded;
    r = tzbsp_cipher_decrypt(ctx, in, padded, out, &produced);
    if (r != 0 || produced != padded) {
      tzbsp_log(TZBSP_LOG_ERROR, "Error: cipher decryption failed  {%d}", int64_t{r});
      rc = QUORVEL_DECRYPT_FAILED;
    }
  }
  if (rc == 0) {
    const uint32_t p = out[padded - 1];
    if (p > padded) {
      tzbsp_log(TZBSP_LOG_ERROR, "Error: bad data 2 {%d}", w(p));
      rc = QUORVEL_BAD_DATA;
    } else {
      for (uint32_t i = 2; i <= p && rc == 0; ++i) {
        if (out[padded - i] != p) {
          tzbsp_log(TZBSP_LOG_ERROR, "Error: bad data  {%d}", w(p));
          rc = QUORVEL_BAD_DATA;
        }
      }
      if (rc == 0) *plain_length = padded - p;
    }
  }
  if (ctx != nullptr && tzbsp_cipher_free_ctx(ctx) != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "Error: Cipher DeInit failed.");
    if (rc == 0) rc = QUORVEL_CIPHER_FREE_FAILED;
  }
  if (rc != 0) {
    wipe(out, padded);
    return rc;
  }
  tzbsp_log(TZBSP_LOG_ERROR, "quorvel_SC1_decrypt succeeded.");
  return 0;
}

// The shared secret Z of d and the peer: the X coordinate, big-endian.
bool shared_secret(const ecc_bigval& d, const ecc_affine_point& peer, uint8_t z[32]) {
  ecc_affine_point shared;
  if (tzbsp_p256_ecdh(&shared, &d, &peer) == 0) return false;
  ecc_bigval_to_bytes(z, 32, &shared.x);
  wipe(&shared, sizeof(shared));
  return true;
}

}  // namespace

extern "C" {

uint32_t quorvel_derive_private_key(uint32_t key_type, uint8_t* out, uint32_t out_length) {
  if (key_type > QUORVEL_KEY_ENCRYPTION_OPEN || out == nullptr ||
      out_length < QUORVEL_PRIVATE_KEY_SIZE) {
    return QUORVEL_BAD_ARGUMENT;
  }
  uint8_t block[32];
  memset(block, 0, 4);
  memset(block + 4, key_type < QUORVEL_KEY_ENCRYPTION ? 0x55 : 0xAA, 28);
  const uint32_t kind = key_type % 3;  // 0 by secure status, 1 hardware, 2 open device
  uint8_t cipher[32];
  ecc_bigval d;
  for (;;) {
    bool hardware = kind == 1;
    if (kind == 0) {
      uint8_t secure = 0;
      const uint32_t rc = quorvel_secure_status(&secure);
      if (rc != 0) return rc;
      hardware = secure != 0;
    }
    const uint32_t rc = engine_encrypt(block, cipher, hardware);
    if (rc != 0) {
      wipe(cipher, sizeof(cipher));
      return rc;
    }
    ecc_bigval_from_bytes(&d, cipher, 32);
    if (!ecc_is_zero(&d) && ecc_compare(&d, &ecc_const_n) < 0) break;
    count_up(block);
  }
  memcpy(out, &d, QUORVEL_PRIVATE_KEY_SIZE);
  wipe(&d, sizeof(d));
  wipe(cipher, sizeof(cipher));
  return 0;
}

uint32_t quorvel_ecc_public_key(const uint8_t* private_key, uint8_t out[64]) {
  ecc_bigval d = key_value(private_key);
  ecc_affine_point q;
  tzbsp_p256_mult_base(&q, &d);
  point_to_bytes(q, out);
  wipe(&d, sizeof(d));
  return 0;
}

uint32_t quorvel_hash(const uint8_t* message, uint32_t length, ecc_bigval* out) {
  uint8_t digest[32];
  const int r = tzbsp_hash(kHashSha256, message, length, digest, sizeof(digest));
  if (r != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "quorvel_ecc_sign() tzbsp_hash fail and returns %d\n", int64_t{r});
    return QUORVEL_SIGN_FAILED;
  }
  ecc_hash_to_bigval(out, digest, sizeof(digest));
  return 0;
}

uint32_t quorvel_ecc_sign(const uint8_t* private_key, const uint8_t* message, uint32_t length,
                          uint8_t* signature, uint32_t* signature_length) {
  if (private_key == nullptr || signature == nullptr || signature_length == nullptr) {
    return QUORVEL_BAD_ARGUMENT;
  }
  ecc_bigval e;
  uint32_t rc = quorvel_hash(message, length, &e);
  if (rc != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "quorvel_ecc_sign() quorvel_hash_bigval fail and returns %d\n",
              w(rc));
    return rc;
  }
  ecc_bigval d = key_value(private_key), rs[2];
  const int r = tzbsp_p256_ecdsa_sign(&e, &d, rs);
  wipe(&d, sizeof(d));
  if (r != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "quorvel_ecc_sign() ECDSA_sign fail and returns %d\n", int64_t{r});
    return QUORVEL_SIGN_FAILED;
  }
  if (*signature_length < QUORVEL_SIGNATURE_SIZE) {
    tzbsp_log(TZBSP_LOG_ERROR, "quorvel_ecc_sign() signature len is too short %d\n",
              w(*signature_length));
    return QUORVEL_SIGNATURE_TOO_SHORT;
  }
  ecc_bigval_to_bytes(signature, 32, &rs[0]);
  ecc_bigval_to_bytes(signature + 32, 32, &rs[1]);
  return 0;
}

uint32_t quorvel_ecc_verify(const uint8_t* private_key, const uint8_t* message, uint32_t length,
                            const uint8_t* signature) {
  if (private_key == nullptr || signature == nullptr) return QUORVEL_BAD_ARGUMENT;
  ecc_bigval e;
  uint32_t rc = quorvel_hash(message, length, &e);
  if (rc != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "quorvel_ecc_verify() quorvel_hash_bigval fail and returns %d\n",
              w(rc));
    return rc;
  }
  ecc_bigval d = key_value(private_key), rs[2];
  ecc_affine_point q;
  tzbsp_p256_mult_base(&q, &d);
  wipe(&d, sizeof(d));
  ecc_bigval_from_bytes(&rs[0], signature, 32);
  ecc_bigval_from_bytes(&rs[1], signature + 32, 32);
  if (tzbsp_p256_ecdsa_verify(&e, &q, rs) == 0) {
    tzbsp_log(TZBSP_LOG_APP, "quorvel_ecc_verify ECDSA verify is sucessful");
    return 0;
  }
  tzbsp_log(TZBSP_LOG_ERROR, "quorvel_ecc_verify ECDSA signature doesn't match %d",
            w(QUORVEL_VERIFY_MISMATCH));
  return QUORVEL_VERIFY_MISMATCH;
}

uint32_t quorvel_service_ecc_sign(uint8_t* data, uint32_t data_length, uint8_t* signature,
                                  uint32_t* signature_length) {
  if (data_length == 0 || signature_length == nullptr) {
    tzbsp_log(TZBSP_LOG_ERROR, "signed_data_len == NULL or signature_len == NULL");
    return QUORVEL_NO_SIGNED_DATA;
  }
  if (data == nullptr || signature == nullptr) return QUORVEL_BAD_ARGUMENT;
  tzbsp_log(TZBSP_LOG_APP,
            "quorvel_service_ecc_sign() signed data 0x%x, signed data length %d, signature 0x%x, "
            "signature_len %d\n",
            ptr(data), w(data_length), ptr(signature), w(*signature_length));
  uint8_t signing[QUORVEL_PRIVATE_KEY_SIZE], encryption[QUORVEL_PRIVATE_KEY_SIZE];
  uint32_t rc = quorvel_derive_private_key(QUORVEL_KEY_SIGNING, signing, sizeof(signing));
  if (rc != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "quorvel_service_ecc_sign() signing key gen fail and returns %d\n",
              w(rc));
    return rc;
  }
  rc = quorvel_derive_private_key(QUORVEL_KEY_ENCRYPTION, encryption, sizeof(encryption));
  if (rc != 0) {
    wipe(signing, sizeof(signing));
    tzbsp_log(TZBSP_LOG_ERROR,
              "quorvel_service_ecc_sign() encryption key gen fail and returns %d\n", w(rc));
    return rc;
  }
  uint8_t keys[2 * QUORVEL_PUBLIC_KEY_SIZE];
  quorvel_ecc_public_key(signing, keys);
  quorvel_ecc_public_key(encryption, keys + QUORVEL_PUBLIC_KEY_SIZE);
  wipe(encryption, sizeof(encryption));
  memcpy(data, keys, data_length < sizeof(keys) ? data_length : sizeof(keys));
  rc = quorvel_ecc_sign(signing, data, data_length, signature, signature_length);
  wipe(signing, sizeof(signing));
  if (rc != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "quorvel_service_ecc_sign() ecc_sign fail and returns %d\n", w(rc));
  }
  return rc;
}

uint32_t quorvel_service_ecc_verify(const uint8_t* data, uint32_t data_length,
                                    const uint8_t* signature) {
  uint8_t signing[QUORVEL_PRIVATE_KEY_SIZE];
  uint32_t rc = quorvel_derive_private_key(QUORVEL_KEY_SIGNING, signing, sizeof(signing));
  if (rc != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "quorvel_service_ecc_verify() signing key gen fail and returns %d\n",
              w(rc));
    return rc;
  }
  rc = quorvel_ecc_verify(signing, data, data_length, signature);
  wipe(signing, sizeof(signing));
  if (rc != 0) {
    tzbsp_log(TZBSP_LOG_ERROR,
              "quorvel_service_ecc_verify(): verify Signature failure and returns %d\n", w(rc));
  }
  return rc;
}

uint32_t quorvel_ECIES_KDF2(const uint8_t z[32], uint8_t out[64]) {
  uint8_t counter[4] = {};
  uint32_t rc = 0;
  for (uint32_t block = 0; block < 2 && rc == 0; ++block) {
    count_up(counter);
    tzbsp_hash_ctx* ctx = nullptr;
    if (tzbsp_hash_init(kHashSha256, &ctx) != 0) {
      tzbsp_log(TZBSP_LOG_ERROR, "Error: tzbsp_hash_init failed");
      rc = QUORVEL_HASH_INIT_FAILED;
      break;
    }
    if (tzbsp_hash_update(ctx, z, 32) != 0) {
      tzbsp_log(TZBSP_LOG_ERROR, "Error: tzbsp_hash_update failed");
      rc = QUORVEL_HASH_UPDATE_FAILED;
    } else if (tzbsp_hash_update(ctx, counter, 4) != 0) {
      tzbsp_log(TZBSP_LOG_ERROR, "Error: tzbsp_hash_update 2 failed");
      rc = QUORVEL_HASH_UPDATE_FAILED;
    } else if (tzbsp_hash_final(ctx, out + 32 * block, 32) != 0) {
      tzbsp_log(TZBSP_LOG_ERROR, "Error: tzbsp_hash_final failed");
      rc = QUORVEL_HASH_FINAL_FAILED;
    }
    if (tzbsp_hash_free_ctx(ctx) != 0) {
      tzbsp_log(TZBSP_LOG_ERROR, "Error: hash free failed");
      rc = QUORVEL_HASH_FREE_FAILED;
    }
  }
  if (rc != 0) {
    wipe(out, 64);
    tzbsp_log(TZBSP_LOG_ERROR, "quorvel_ECIES_KDF2 failed {%d}", w(rc));
  } else {
    tzbsp_log(TZBSP_LOG_ERROR, "quorvel_ECIES_KDF2 succeeded.");
  }
  return rc;
}

uint32_t quorvel_ECIESAD_encrypt(const ecc_affine_point* recipient, const uint8_t* ad,
                                 uint32_t ad_length, const uint8_t* message,
                                 uint32_t message_length, uint8_t* out, uint32_t* out_length) {
  if (message_length == 0 || message_length >= QUORVEL_ECIES_LENGTH_LIMIT ||
      ad_length >= QUORVEL_ECIES_LENGTH_LIMIT || recipient == nullptr || message == nullptr ||
      out == nullptr || out_length == nullptr) {
    tzbsp_log(TZBSP_LOG_ERROR, "Error: invalid arguments");
    tzbsp_log(TZBSP_LOG_ERROR, "recipient_public_key = 0x%x", ptr(recipient));
    tzbsp_log(TZBSP_LOG_ERROR, "msg = 0x%x, out = 0x%x", ptr(message), ptr(out));
    tzbsp_log(TZBSP_LOG_ERROR, "msg_len = %d, AD_len = %d", w(message_length), w(ad_length));
    return QUORVEL_INVALID_ARGUMENTS;
  }
  if (ad_length != 0 && ad == nullptr) {
    tzbsp_log(TZBSP_LOG_ERROR, "Error: invalid argument");
    return QUORVEL_INVALID_ARGUMENTS;
  }
  uint32_t rc = 0;
  const uint32_t padded = message_length + kBlock - message_length % kBlock;
  const uint64_t needed = uint64_t{ad_length} + padded + QUORVEL_ECIES_OVERHEAD;
  uint32_t total = 0;  // what a failure wipes
  uint8_t z[32] = {}, keys[64] = {};
  ecc_affine_point ephemeral = {};
  ecc_bigval ephemeral_d = {};
  if (tzbsp_p256_is_on_curve(recipient) == 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "Error: Point not in curve");
    rc = QUORVEL_NOT_ON_CURVE;
  } else if (needed > UINT32_MAX) {
    tzbsp_log(TZBSP_LOG_ERROR, "Error: invalid arguments");
    rc = QUORVEL_INVALID_ARGUMENTS;
  } else if (*out_length < needed) {
    tzbsp_log(TZBSP_LOG_ERROR, "Error: output buffer size too small {%d}<{%d}", w(*out_length),
              needed);
    *out_length = static_cast<uint32_t>(needed);
    // The buffer cannot hold the total: it is left as it was.
    tzbsp_log(TZBSP_LOG_ERROR, "Error: quorvel_ECIESAD_encrypt returns {%d}",
              w(QUORVEL_BUFFER_TOO_SMALL));
    return QUORVEL_BUFFER_TOO_SMALL;
  }
  if (rc == 0) {
    total = static_cast<uint32_t>(needed);
    put_be32(out + kAdLengthAt, ad_length);
    if (ad_length != 0) memcpy(out + kAdAt, ad, ad_length);
    put_be32(out + kAdAt + ad_length, padded);
    const int r = tzbsp_p256_gen_keypair(&ephemeral, &ephemeral_d);
    if (r != 0) {
      tzbsp_log(TZBSP_LOG_ERROR, "ECDH generate failed {%d}", int64_t{r});
      rc = QUORVEL_KEYGEN_FAILED;
    }
  }
  if (rc == 0) {
    point_to_bytes(ephemeral, out);
    if (!shared_secret(ephemeral_d, *recipient, z)) {
      tzbsp_log(TZBSP_LOG_ERROR, "ECDH derive failed");
      rc = QUORVEL_ECDH_FAILED;
    }
  }
  if (rc == 0 && (rc = quorvel_ECIES_KDF2(z, keys)) != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "Error: quorvel_ECIES_KDF2 failed {%d}", w(rc));
  }
  uint8_t* body = out + kAdAt + ad_length + 4;
  if (rc == 0 && (rc = sc1_encrypt(keys, keys + 16, message, message_length, body)) != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "Error: quorvel_SC1_encrypt failed {%d}", w(rc));
  }
  if (rc == 0) {
    const int r = tzbsp_hmac(kHmacSha256, out + kAdLengthAt, 8 + ad_length + padded, keys + 32, 32,
                             body + padded);
    if (r != 0) {
      tzbsp_log(TZBSP_LOG_ERROR, "Error: vesk hmac failed {%d}", int64_t{r});
      rc = QUORVEL_HMAC_FAILED;
    }
  }
  wipe(&ephemeral_d, sizeof(ephemeral_d));
  wipe(z, sizeof(z));
  wipe(keys, sizeof(keys));
  if (rc != 0) {
    wipe(out, total);
    tzbsp_log(TZBSP_LOG_ERROR, "Error: quorvel_ECIESAD_encrypt returns {%d}", w(rc));
    return rc;
  }
  *out_length = total;
  tzbsp_log(TZBSP_LOG_ERROR, "quorvel_ECIESAD_encrypt succeeded");
  return 0;
}

uint32_t quorvel_ECIESAD_decrypt(const uint8_t* private_key, const uint8_t* ciphertext,
                                 uint32_t ciphertext_length, uint8_t* out, uint32_t* out_length,
                                 const uint8_t** ad, uint32_t* ad_length) {
  if (ciphertext_length < kMinCiphertext || private_key == nullptr || ciphertext == nullptr ||
      out == nullptr || out_length == nullptr) {
    tzbsp_log(TZBSP_LOG_ERROR, "Error: invalid arguments!");
    tzbsp_log(TZBSP_LOG_ERROR, "quorvel_ECIESAD_decrypt failed {%d}", w(QUORVEL_INVALID_ARGUMENTS));
    return QUORVEL_INVALID_ARGUMENTS;
  }
  uint32_t rc = 0;
  const uint32_t a = be32(ciphertext + kAdLengthAt);
  uint32_t padded = 0;
  if (a >= QUORVEL_ECIES_LENGTH_LIMIT) {
    tzbsp_log(TZBSP_LOG_ERROR, "Error: bad AD data len");
    rc = QUORVEL_BAD_DATA;
  } else {
    if (ad != nullptr) *ad = ciphertext + kAdAt;
    if (ad_length != nullptr) *ad_length = a;
    // P, the ciphertext and the tag must lie inside what was given, and a
    // padded message holds at least one block.
    if (uint64_t{kAdAt} + a + 4 > ciphertext_length) {
      tzbsp_log(TZBSP_LOG_ERROR, "Error: bad AD data %d", w(a));
      rc = QUORVEL_BAD_DATA;
    } else {
      padded = be32(ciphertext + kAdAt + a);
      if (padded >= QUORVEL_ECIES_LENGTH_LIMIT || padded == 0 ||
          uint64_t{a} + padded + QUORVEL_ECIES_OVERHEAD > ciphertext_length) {
        tzbsp_log(TZBSP_LOG_ERROR, "Error: bad AD data %d", w(padded));
        rc = QUORVEL_BAD_DATA;
      }
    }
  }
  if (rc == 0 && *out_length < padded) {
    tzbsp_log(TZBSP_LOG_ERROR, "Error: output buffer size too small {%d}<{%d}", w(*out_length),
              w(padded));
    *out_length = padded;
    rc = QUORVEL_BUFFER_TOO_SMALL;
  }
  ecc_affine_point ephemeral = {};
  if (rc == 0) {
    ephemeral = point_from_bytes(ciphertext);
    if (tzbsp_p256_is_on_curve(&ephemeral) == 0) {
      tzbsp_log(TZBSP_LOG_ERROR, "Error: point is not in curve");
      rc = QUORVEL_NOT_ON_CURVE;
    }
  }
  uint8_t z[32] = {}, keys[64] = {}, tag[32], iv[16] = {};
  ecc_bigval d = key_value(private_key);
  if (rc == 0 && !shared_secret(d, ephemeral, z)) {
    tzbsp_log(TZBSP_LOG_ERROR, "ECDH derive failed");
    rc = QUORVEL_ECDH_FAILED;
  }
  wipe(&d, sizeof(d));
  if (rc == 0 && (rc = quorvel_ECIES_KDF2(z, keys)) != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "quorvel_ECIES_KDF2 failed {%d}", w(rc));
  }
  const uint8_t* body = ciphertext + kAdAt + a + 4;
  if (rc == 0) {
    if (tzbsp_hmac(kHmacSha256, ciphertext + kAdLengthAt, 8 + a + padded, keys + 32, 32, tag) !=
        0) {
      tzbsp_log(TZBSP_LOG_ERROR, "tzbsp_hmac256 failed!");
      rc = QUORVEL_HMAC_FAILED;
    } else if (tzbsp_memcmp_consttime(tag, body + padded, sizeof(tag)) != 0) {
      tzbsp_log(TZBSP_LOG_ERROR, "memcmp failed: hmac digest incorrect");
      rc = QUORVEL_TAG_MISMATCH;
    }
  }
  if (rc == 0) {
    memcpy(iv, keys + 16, sizeof(iv));
    uint32_t plain = 0;
    rc = sc1_decrypt(keys, iv, body, padded, out, &plain);
    if (rc != 0) {
      tzbsp_log(TZBSP_LOG_ERROR, "Error: quorvel_SC1_decrypt failed {%d}", w(rc));
      tzbsp_log(TZBSP_LOG_ERROR, "quorvel_SC1_decrypt failed");
    } else {
      *out_length = plain;
      tzbsp_log(TZBSP_LOG_ERROR, "quorvel_SC1_decrypt succeeded");
    }
  }
  wipe(z, sizeof(z));
  wipe(keys, sizeof(keys));
  wipe(iv, sizeof(iv));
  if (rc != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "quorvel_ECIESAD_decrypt failed {%d}", w(rc));
    return rc;
  }
  tzbsp_log(TZBSP_LOG_ERROR, "quorvel_ECIESAD_decrypt succeeded.");
  return 0;
}

uint32_t quorvel_ECIESAD_get_AD(const uint8_t* ciphertext, uint32_t unused, const uint8_t** ad,
                                uint32_t* ad_length) {
  (void)unused;
  if (ciphertext == nullptr || ad == nullptr || ad_length == nullptr) {
    tzbsp_log(TZBSP_LOG_ERROR, "failed!");
    return QUORVEL_INVALID_ARGUMENTS;
  }
  *ad = ciphertext + kAdAt;
  *ad_length = be32(ciphertext + kAdLengthAt);
  tzbsp_log(TZBSP_LOG_ERROR, "succeed!");
  return 0;
}

uint32_t quorvel_hash_list(const quorvel_buffer* list, uint32_t count, uint8_t out[32]) {
  if (list == nullptr || out == nullptr) return QUORVEL_BAD_LENGTH;
  tzbsp_hash_ctx* ctx = nullptr;
  if (tzbsp_hash_init(kHashSha256, &ctx) != 0) return QUORVEL_HASH_INIT_FAILED;
  uint32_t rc = 0;
  for (uint32_t i = 0; i < count && rc == 0; ++i) {
    if (list[i].pu8Buffer == nullptr) continue;
    uint8_t item[32];
    if (tzbsp_hash(kHashSha256, list[i].pu8Buffer, list[i].u32Len, item, sizeof(item)) != 0) {
      rc = QUORVEL_NO_IMAGE_HASH;
    } else if (tzbsp_hash_update(ctx, item, sizeof(item)) != 0) {
      rc = QUORVEL_HASH_UPDATE_FAILED;
    }
  }
  if (rc == 0 && tzbsp_hash_final(ctx, out, 32) != 0) rc = QUORVEL_HASH_FINAL_FAILED;
  if (tzbsp_hash_free_ctx(ctx) != 0) rc = QUORVEL_HASH_FREE_FAILED;
  return rc;
}

void quorvel_bytes_to_bigval(const uint8_t* bytes, uint32_t length, ecc_bigval* out) {
  memset(out, 0, sizeof(*out));
  ecc_bigval_from_bytes(out, bytes, length);
}

void quorvel_bigval_to_bytes(const ecc_bigval* value, uint8_t* out, uint32_t length) {
  ecc_bigval_to_bytes(out, length, value);
}

int quorvel_bigval_compare(const ecc_bigval* a, const ecc_bigval* b) { return ecc_compare(a, b); }

}  // extern "C"
