// The cryptographic service objects (kmod_crypto.h).
#include "secure/apps/kmod_crypto.h"

#include <string.h>

#include "secure/apps/kmod.h"
#include "secure/crypto/ce_api.h"
#include "secure/crypto/crypto_interim.h"
#include "secure/crypto/prng.h"
#include "secure/kernel/service_classes.h"
#include "secure/monitor/mon_lib.h"

const char g_tzbsp_device_uuid_label[65] =
    "5c1e0f9a73b24d68e0a9c3f71b5d2e8407f6a3c95e1b8d2740c6f9a3e1d75b20";
const char g_tzbsp_device_uuid_context[65] =
    "b47d20e9c5a13f86d2e07b4c9a61f35e8c0d7a2b6e4f9130a5c8e27d1b6f40a9";

namespace {

constexpr uint32_t kOpMask = 0xffff;
constexpr uint64_t kMaxLength = 0xffffffffu;

bool lifetime_op(uint32_t op) { return op == TZBSP_OP_RETAIN || op == TZBSP_OP_RELEASE; }

// Masks op to its operation. A retain or release is carried out on the
// counted record obj (destroy frees it at the last release) and its result
// stored in result; returns whether op was one of them.
bool counted_lifetime(void* obj, uint32_t& op, void (*destroy)(void*), int32_t& result) {
  op &= kOpMask;
  if (!lifetime_op(op)) return false;
  result = tzbsp_svc_counted_op(static_cast<tzbsp_svc_counted*>(obj), op, destroy);
  return true;
}

// Whether the caller's output buffer arg holds size bytes.
bool out_holds(const tzbsp_app_arg& arg, uint32_t size) {
  return arg.b.ptr != nullptr && arg.b.size >= size;
}

// A buffer the engine calls can take: non-null with a 32-bit length.
bool engine_buf(const tzbsp_app_arg& a) { return a.b.ptr != nullptr && a.b.size <= kMaxLength; }
// The same, where an empty buffer may also be null.
bool engine_buf_or_empty(const tzbsp_app_arg& a) { return a.b.size == 0 || engine_buf(a); }
uint32_t len32(const tzbsp_app_arg& a) { return static_cast<uint32_t>(a.b.size); }
tzbsp_ce_buf ce_buf(const tzbsp_app_arg& a) { return {a.b.ptr, len32(a)}; }

// ---- Application key object (0x0B) ----

int32_t app_key_invoke(void* ctx, uint32_t op, tzbsp_app_arg* args, uint32_t counts);

void app_key_destroy(void* rec) { tzbsp_memset_byte(rec, 0, sizeof(tzbsp_app_key_obj)); }

// Operation 0: a one-shot cipher under the caller's key.
int32_t app_key_cipher(tzbsp_app_arg* args) {
  if (!tzbsp_svc_buf_is(args[0], 4)) return TZBSP_SVC_FAILED;
  const uint32_t direction = tzbsp_svc_u32(args[0], 0);
  const tzbsp_app_arg &data = args[1], &key = args[2], &dest = args[3];
  if (!engine_buf(data) || !engine_buf(key) || !engine_buf(dest) || data.b.size == 0 ||
      key.b.size == 0 || (direction != 1 && direction != 2)) {
    return TZBSP_SVC_FAILED;
  }
  if (tzbsp_ce_acquire() != 0) {
    tzbsp_ce_release();
    return TZBSP_SVC_FAILED;
  }
  const tzbsp_ce_buf in = ce_buf(data);
  tzbsp_ce_buf out = ce_buf(dest);
  const int r = tzbsp_ce_cipher_oneshot(static_cast<const uint8_t*>(key.b.ptr), len32(key), &in, 1,
                                        &out, direction - 1);
  tzbsp_ce_release();
  if (r == 0) return 0;
  return r == 2 ? TZBSP_SVC_UNSUPPORTED : TZBSP_SVC_FAILED;
}

// Operation 1: a derivation with the caller's label and context. A given
// key is used as it is; without one the object's app key is used. The
// hardware key itself is never used with a caller's label and context: the
// kernel derives its own keys from it with fixed texts, which any app could
// otherwise reproduce.
int32_t app_key_derive(const tzbsp_app_key_obj* obj, tzbsp_app_arg* args) {
  const tzbsp_app_arg &key = args[0], &label = args[1], &context = args[2], &out = args[3];
  if (key.b.size > kMaxLength || label.b.size > kMaxLength || context.b.size > kMaxLength ||
      out.b.size > kMaxLength) {
    return TZBSP_SVC_FAILED;
  }
  const uint8_t* k = static_cast<const uint8_t*>(key.b.ptr);
  uint32_t k_len = len32(key);
  if (k == nullptr || k_len == 0) {
    if (!obj->key_valid) return TZBSP_SVC_FAILED;
    k = obj->key;
    k_len = sizeof(obj->key);
  }
  const int r = tzbsp_derive_key(k, k_len, static_cast<const uint8_t*>(label.b.ptr), len32(label),
                                 static_cast<const uint8_t*>(context.b.ptr), len32(context),
                                 static_cast<uint8_t*>(out.b.ptr), len32(out));
  if (r == 0) return 0;
  return r == 2 ? TZBSP_SVC_UNSUPPORTED : TZBSP_SVC_FAILED;
}

int32_t app_key_invoke(void* ctx, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  auto* obj = static_cast<tzbsp_app_key_obj*>(ctx);
  int32_t lifetime = 0;
  if (counted_lifetime(obj, op, app_key_destroy, lifetime)) return lifetime;
  if (obj == nullptr || counts != tzbsp_counts(3, 1, 0, 0)) return TZBSP_SVC_UNSUPPORTED;
  if (op == 0) return app_key_cipher(args);
  if (op == 1) return app_key_derive(obj, args);
  return TZBSP_SVC_UNSUPPORTED;
}

// ---- Device identity (0x0C) ----

int32_t device_uuid(tzbsp_app_arg& out) {
  if (out.b.ptr == nullptr || out.b.size < 16) return TZBSP_SVC_FAILED;
  uint8_t derived[32];
  const int r = tzbsp_derive_key(
      nullptr, 0, reinterpret_cast<const uint8_t*>(g_tzbsp_device_uuid_label),
      TZBSP_DEVICE_UUID_INPUT_LEN, reinterpret_cast<const uint8_t*>(g_tzbsp_device_uuid_context),
      TZBSP_DEVICE_UUID_INPUT_LEN, derived, sizeof(derived));
  if (r != 0) {
    tzbsp_memset_byte(derived, 0, sizeof(derived));
    return TZBSP_SVC_FAILED;
  }
  // The variant and version fields: byte 8 is 01xxxxxx, the version nibble
  // (the high nibble of byte 7) is 4.
  derived[8] = static_cast<uint8_t>((derived[8] & 0x3f) | 0x40);
  uint16_t version = static_cast<uint16_t>(derived[6] | derived[7] << 8);
  version = static_cast<uint16_t>((version & 0x0fff) | 0x4000);
  derived[6] = static_cast<uint8_t>(version);
  derived[7] = static_cast<uint8_t>(version >> 8);
  memcpy(out.b.ptr, derived, 16);
  out.b.size = 16;
  tzbsp_memset_byte(derived, 0, sizeof(derived));
  return 0;
}

int32_t device_id_invoke(void*, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  op &= kOpMask;
  if (lifetime_op(op)) return 0;
  if (counts != tzbsp_counts(0, 1, 0, 0)) return TZBSP_SVC_UNSUPPORTED;
  switch (op) {
    case 0:
      if (!tzbsp_svc_buf_is(args[0], 4)) return TZBSP_SVC_UNSUPPORTED;
      tzbsp_svc_put_u32(args[0], tzbsp_sec_reg_read_a());
      return 0;
    case 1: {
      if (!tzbsp_svc_buf_is(args[0], 8)) return TZBSP_SVC_UNSUPPORTED;
      const uint64_t word = tzbsp_sec_reg_read_b();
      memcpy(args[0].b.ptr, &word, 8);
      return 0;
    }
    case 2:
      return device_uuid(args[0]);
    default:
      return TZBSP_SVC_UNSUPPORTED;
  }
}

// ---- Engine-backed objects: cipher, digest, HMAC ----

struct cipher_obj {
  uint32_t refs;
  uint8_t held;
  tzbsp_ce_cipher_ctx* ctx;
  uint32_t padding;
  uint32_t block;
};

struct hash_obj {
  uint32_t refs;
  uint8_t held;
  tzbsp_ce_hash_ctx* ctx;
  uint32_t alg;
};

void cipher_destroy(void* rec) {
  auto* c = static_cast<cipher_obj*>(rec);
  if (c->ctx != nullptr) tzbsp_ce_cipher_ctx_free(&c->ctx);
  if (c->held) tzbsp_ce_release();
}

void hash_destroy(void* rec) {
  auto* h = static_cast<hash_obj*>(rec);
  if (h->ctx != nullptr) tzbsp_ce_hash_ctx_free(&h->ctx);
  if (h->held) tzbsp_ce_release();
}

// Allocates a record of type T with its count set and the engine taken.
template <typename T>
T* engine_record() {
  auto* rec = static_cast<T*>(tzbsp_malloc(sizeof(T)));
  if (rec == nullptr) return nullptr;
  memset(rec, 0, sizeof(T));
  rec->refs = 1;
  if (tzbsp_ce_acquire() != 0) {
    tzbsp_ce_release();
    return rec;  // held stays 0: the context allocation below fails
  }
  rec->held = 1;
  return rec;
}

// The app's cipher parameter ids and the engine's.
constexpr uint32_t kCipherParamPadding = 3;
constexpr uint32_t kCipherParamMode = 2;
uint32_t engine_cipher_param(uint32_t id) {
  static const uint32_t kMap[] = {2, 3, 4, 0, 5, 6, 7, 8, 9, 16};
  return id < sizeof(kMap) / sizeof(kMap[0]) ? kMap[id] : 17;
}

int32_t cipher_invoke(void* ctx, uint32_t op, tzbsp_app_arg* args, uint32_t counts);

int32_t cipher_set_direction(cipher_obj* c, uint32_t direction) {
  return tzbsp_ce_cipher_set_param(c->ctx, TZBSP_CE_CIPHER_PARAM_DIRECTION, &direction, 4) == 0
             ? 0
             : TZBSP_SVC_FAILED;
}

// Operation 4: pad (modes 0 and 1) and encrypt.
int32_t cipher_encrypt(cipher_obj* c, const tzbsp_app_arg& in, tzbsp_app_arg& out) {
  if (!engine_buf_or_empty(in) || !engine_buf(out)) return TZBSP_SVC_FAILED;
  const uint64_t capacity = out.b.size;
  if (cipher_set_direction(c, 0) != 0) return TZBSP_SVC_FAILED;
  tzbsp_ce_buf src = ce_buf(in), dst = ce_buf(out);
  if (c->padding == TZBSP_PAD_RANDOM || c->padding == TZBSP_PAD_PKCS7) {
    const uint64_t n = in.b.size, p = c->block - n % c->block;
    if (n > capacity || n + p > capacity) {
      out.b.size = capacity;
      return TZBSP_SVC_FAILED;
    }
    auto* bytes = static_cast<uint8_t*>(out.b.ptr);
    if (n != 0 && out.b.ptr != in.b.ptr) tzbsp_memmove(bytes, in.b.ptr, static_cast<size_t>(n));
    if (c->padding == TZBSP_PAD_PKCS7) {
      memset(bytes + n, static_cast<int>(p), static_cast<size_t>(p));
    } else {
      if (tzbsp_prng_getdata(bytes + n, static_cast<uint32_t>(p - 1)) < p - 1) {
        out.b.size = capacity;
        return TZBSP_SVC_FAILED;
      }
      bytes[n + p - 1] = static_cast<uint8_t>(p);
    }
    src = {bytes, static_cast<uint32_t>(n + p)};
  }
  if (tzbsp_ce_cipher_data(c->ctx, &src, 1, &dst) != 0) {
    out.b.size = capacity;
    return TZBSP_SVC_FAILED;
  }
  out.b.size = dst.length;
  return 0;
}

// Operation 5: decrypt and strip the pad (modes 0 and 1; only its last byte
// is examined).
int32_t cipher_decrypt(cipher_obj* c, const tzbsp_app_arg& in, tzbsp_app_arg& out) {
  if (!engine_buf(in) || !engine_buf(out)) return TZBSP_SVC_FAILED;
  const uint64_t capacity = out.b.size;
  if (cipher_set_direction(c, 1) != 0) return TZBSP_SVC_FAILED;
  const tzbsp_ce_buf src = ce_buf(in);
  tzbsp_ce_buf dst = ce_buf(out);
  if (tzbsp_ce_cipher_data(c->ctx, &src, 1, &dst) != 0) {
    out.b.size = capacity;
    return TZBSP_SVC_FAILED;
  }
  if (c->padding == TZBSP_PAD_NONE) {
    out.b.size = dst.length;
    return 0;
  }
  const uint32_t produced = dst.length;
  const uint32_t p = produced != 0 ? static_cast<const uint8_t*>(out.b.ptr)[produced - 1] : 0;
  if (p == 0 || p > c->block || p > produced) {
    out.b.size = capacity;
    return TZBSP_SVC_FAILED;
  }
  out.b.size = produced - p;
  return 0;
}

int32_t cipher_invoke(void* ctx, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  auto* c = static_cast<cipher_obj*>(ctx);
  int32_t lifetime = 0;
  if (counted_lifetime(c, op, cipher_destroy, lifetime)) return lifetime;
  if (c == nullptr) return TZBSP_SVC_FAILED;
  switch (op) {
    case 0: {
      if (counts != tzbsp_counts(1, 0, 0, 0) || !tzbsp_svc_buf_is(args[0], 8)) break;
      const uint32_t param = tzbsp_svc_u32(args[0], 0);
      uint32_t value = tzbsp_svc_u32(args[0], 1);
      if (param == kCipherParamPadding) {
        c->padding = value;
        return 0;
      }
      if (param == kCipherParamMode && value > 5) value = 6;
      return tzbsp_ce_cipher_set_param(c->ctx, engine_cipher_param(param), &value, 4) == 0
                 ? 0
                 : TZBSP_SVC_FAILED;
    }
    case 1: {
      if (counts != tzbsp_counts(1, 1, 0, 0) || !tzbsp_svc_buf_is(args[0], 4) ||
          !tzbsp_svc_buf_is(args[1], 4)) {
        break;
      }
      const uint32_t param = tzbsp_svc_u32(args[0], 0);
      if (param == kCipherParamPadding) {
        tzbsp_svc_put_u32(args[1], c->padding);
        return 0;
      }
      uint32_t value = 0;
      if (tzbsp_ce_cipher_get_param(c->ctx, engine_cipher_param(param), &value, 4) != 0) {
        return TZBSP_SVC_FAILED;
      }
      if (param == kCipherParamMode && value > 5) value = 0xffffffffu;
      tzbsp_svc_put_u32(args[1], value);
      return 0;
    }
    case 2: {
      if (counts != tzbsp_counts(2, 0, 0, 0) || !tzbsp_svc_buf_is(args[0], 4)) break;
      const uint32_t param = tzbsp_svc_u32(args[0], 0);
      if (args[1].b.size > kMaxLength) return TZBSP_SVC_FAILED;
      if ((args[1].b.ptr == nullptr || args[1].b.size == 0) && param != 4) return TZBSP_SVC_FAILED;
      return tzbsp_ce_cipher_set_param(c->ctx, engine_cipher_param(param), args[1].b.ptr,
                                       len32(args[1])) == 0
                 ? 0
                 : TZBSP_SVC_FAILED;
    }
    case 3: {
      if (counts != tzbsp_counts(1, 1, 0, 0) || !tzbsp_svc_buf_is(args[0], 4)) break;
      if (!engine_buf(args[1])) return TZBSP_SVC_FAILED;
      const uint32_t engine = engine_cipher_param(tzbsp_svc_u32(args[0], 0));
      if (tzbsp_ce_cipher_get_param(c->ctx, engine, args[1].b.ptr, len32(args[1])) != 0) {
        return TZBSP_SVC_FAILED;
      }
      const bool block_value =
          engine == TZBSP_CE_CIPHER_PARAM_IV || engine == TZBSP_CE_CIPHER_PARAM_NONCE;
      args[1].b.size = block_value ? 16 : 4;
      return 0;
    }
    case 4:
    case 5:
      if (counts != tzbsp_counts(1, 1, 0, 0)) break;
      return op == 4 ? cipher_encrypt(c, args[0], args[1]) : cipher_decrypt(c, args[0], args[1]);
    case 6:
      return tzbsp_ce_cipher_reset(c->ctx) == 0 ? 0 : TZBSP_SVC_FAILED;
    default:
      break;
  }
  return TZBSP_SVC_UNSUPPORTED;
}

uint32_t digest_size(uint32_t alg) { return alg == TZBSP_CE_HASH_SHA1 ? 20 : 32; }

uint32_t engine_digest_param(uint32_t id) {
  static const uint32_t kMap[] = {1, 2, 4};
  return id < sizeof(kMap) / sizeof(kMap[0]) ? kMap[id] : 0x7fffffffu;
}

// Digest operations 4 and 5: cipher with the given cipher object and digest
// the same data in one pass.
int32_t cipher_and_digest(hash_obj* h, uint32_t direction, tzbsp_app_arg* args) {
  tzbsp_app_arg &in = args[0], &text = args[1], &digest = args[2];
  const tzbsp_app_obj cipher = args[3].o;
  const uint32_t size = digest_size(h->alg);
  auto fail = [&]() {
    text.b.size = 0;
    digest.b.size = 0;
    return TZBSP_SVC_FAILED;
  };
  if (cipher.invoke != cipher_invoke || cipher.ctx == nullptr) return TZBSP_SVC_FAILED;
  if (!out_holds(digest, size)) return TZBSP_SVC_FAILED;
  if (!engine_buf(in) || !engine_buf(text)) return fail();
  auto* c = static_cast<cipher_obj*>(cipher.ctx);
  if (cipher_set_direction(c, direction) != 0) return fail();
  const tzbsp_ce_buf src = ce_buf(in);
  tzbsp_ce_buf dst = ce_buf(text);
  if (tzbsp_ce_cipher_hash_data(c->ctx, h->ctx, &src, 1, &dst, static_cast<uint8_t*>(digest.b.ptr),
                                size) != 0) {
    return fail();
  }
  text.b.size = dst.length;
  digest.b.size = size;
  return 0;
}

int32_t digest_invoke(void* ctx, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  auto* h = static_cast<hash_obj*>(ctx);
  int32_t lifetime = 0;
  if (counted_lifetime(h, op, hash_destroy, lifetime)) return lifetime;
  if (h == nullptr) return TZBSP_SVC_FAILED;
  const uint32_t size = digest_size(h->alg);
  switch (op) {
    case 0: {
      if (counts != tzbsp_counts(1, 0, 0, 0)) break;
      if (args[0].b.size > kMaxLength) return TZBSP_SVC_FAILED;
      const tzbsp_ce_buf in = ce_buf(args[0]);
      return tzbsp_ce_hash_update(h->ctx, &in, 1) == 0 ? 0 : TZBSP_SVC_FAILED;
    }
    case 1: {
      if (counts != tzbsp_counts(0, 1, 0, 0)) break;
      if (!out_holds(args[0], size)) return TZBSP_SVC_FAILED;
      tzbsp_ce_buf out = {args[0].b.ptr, size};
      const bool ok = tzbsp_ce_hash_final(h->ctx, &out, 1) == 0;
      args[0].b.size = ok ? size : 0;
      return ok ? 0 : TZBSP_SVC_FAILED;
    }
    case 2: {
      if (counts != tzbsp_counts(1, 0, 0, 0) || !tzbsp_svc_buf_is(args[0], 8)) break;
      const uint32_t value = tzbsp_svc_u32(args[0], 1);
      return tzbsp_ce_hash_set_param(h->ctx, engine_digest_param(tzbsp_svc_u32(args[0], 0)), &value,
                                     4, h->alg) == 0
                 ? 0
                 : TZBSP_SVC_FAILED;
    }
    case 3:
      if (counts != tzbsp_counts(2, 0, 0, 0) || !tzbsp_svc_buf_is(args[0], 4)) break;
      if (args[1].b.size > kMaxLength) return TZBSP_SVC_FAILED;
      return tzbsp_ce_hash_set_param(h->ctx, engine_digest_param(tzbsp_svc_u32(args[0], 0)),
                                     args[1].b.ptr, len32(args[1]), h->alg) == 0
                 ? 0
                 : TZBSP_SVC_FAILED;
    case 4:
    case 5:
      if (counts != tzbsp_counts(1, 2, 1, 0)) break;
      return cipher_and_digest(h, op == 4 ? 0 : 1, args);
    case 6:
      return tzbsp_ce_hash_reset(h->ctx) == 0 ? 0 : TZBSP_SVC_FAILED;
    default:
      break;
  }
  return TZBSP_SVC_UNSUPPORTED;
}

int32_t hmac_invoke(void* ctx, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  auto* h = static_cast<hash_obj*>(ctx);
  int32_t lifetime = 0;
  if (counted_lifetime(h, op, hash_destroy, lifetime)) return lifetime;
  if (h == nullptr) return TZBSP_SVC_FAILED;
  const uint32_t size = digest_size(h->alg);
  switch (op) {
    case 0: {
      if (counts != tzbsp_counts(1, 0, 0, 0)) break;
      if (!engine_buf(args[0])) return TZBSP_SVC_FAILED;
      const tzbsp_ce_buf in = ce_buf(args[0]);
      return tzbsp_ce_hmac_update(h->ctx, &in, 1) == 0 ? 0 : TZBSP_SVC_FAILED;
    }
    case 1: {
      if (counts != tzbsp_counts(0, 1, 0, 0)) break;
      if (!out_holds(args[0], size)) return TZBSP_SVC_FAILED;
      uint8_t mac[32];
      tzbsp_ce_buf out = {mac, sizeof(mac)};
      if (tzbsp_ce_hmac_final(h->ctx, &out, 1) != 0) return TZBSP_SVC_FAILED;
      tzbsp_memcpy_bounded(args[0].b.ptr, static_cast<size_t>(args[0].b.size), mac, size);
      tzbsp_memset_byte(mac, 0, sizeof(mac));
      args[0].b.size = size;
      return 0;
    }
    case 2:
      if (counts != tzbsp_counts(2, 0, 0, 0) || !tzbsp_svc_buf_is(args[0], 4)) break;
      if (tzbsp_svc_u32(args[0], 0) != 1 || !engine_buf(args[1])) return TZBSP_SVC_FAILED;
      return tzbsp_ce_hash_set_param(h->ctx, TZBSP_CE_HASH_PARAM_HMAC_KEY, args[1].b.ptr,
                                     len32(args[1]), h->alg) == 0
                 ? 0
                 : TZBSP_SVC_FAILED;
    default:
      break;
  }
  return TZBSP_SVC_UNSUPPORTED;
}

// Hands out a finished engine-backed record, or destroys a partial one.
template <typename T>
int32_t finish(T* rec, bool ok, tzbsp_app_invoke_fn invoke, void (*destroy)(void*),
               tzbsp_app_obj* out) {
  if (rec == nullptr || !ok) {
    if (rec != nullptr) {
      destroy(rec);
      tzbsp_free(rec);
    }
    *out = {nullptr, nullptr};
    return TZBSP_SVC_FAILED;
  }
  *out = {invoke, rec};
  return 0;
}

}  // namespace

extern "C" {

int32_t tzbsp_kmod_app_key_ctor(uint32_t, const tzbsp_app_obj* cred, tzbsp_app_obj* out) {
  auto* obj = static_cast<tzbsp_app_key_obj*>(tzbsp_malloc(sizeof(tzbsp_app_key_obj)));
  if (obj == nullptr) {
    *out = {nullptr, nullptr};
    return TZBSP_SVC_FAILED;
  }
  memset(obj, 0, sizeof(*obj));
  obj->refs = 1;
  if (cred != nullptr && !tzbsp_app_obj_null(*cred)) {
    char name[3] = {'c', 'i', 'd'};
    uint8_t cid[8] = {};
    tzbsp_app_arg a[2] = {};
    a[0].b = {name, sizeof(name)};
    a[1].b = {cid, sizeof(cid)};
    tzbsp_app_obj_call(*cred, 1, a, tzbsp_counts(1, 1, 0, 0));
    uint8_t any = 0;
    for (uint8_t b : cid) any |= b;
    if (a[1].b.size == sizeof(cid) && any != 0 &&
        tzbsp_derive_key(nullptr, 0, reinterpret_cast<const uint8_t*>(TZBSP_APP_KEY_LABEL),
                         sizeof(TZBSP_APP_KEY_LABEL) - 1, cid, sizeof(cid), obj->key,
                         sizeof(obj->key)) == 0) {
      obj->key_valid = 1;
    } else {
      tzbsp_memset_byte(obj->key, 0, sizeof(obj->key));
    }
  }
  *out = {app_key_invoke, obj};
  return 0;
}

int32_t tzbsp_kmod_device_id_ctor(uint32_t, const tzbsp_app_obj*, tzbsp_app_obj* out) {
  *out = {device_id_invoke, nullptr};
  return 0;
}

int32_t tzbsp_kmod_cipher_ctor(uint32_t id, const tzbsp_app_obj*, tzbsp_app_obj* out) {
  auto* c = engine_record<cipher_obj>();
  const uint32_t alg = id - 0x23;
  if (c != nullptr) {
    c->padding = TZBSP_PAD_NONE;
    c->block = alg == TZBSP_CE_DES3 ? 8 : 16;
  }
  const bool ok = c != nullptr && c->held && tzbsp_ce_cipher_ctx_alloc(&c->ctx, alg) == 0;
  return finish(c, ok, cipher_invoke, cipher_destroy, out);
}

int32_t tzbsp_kmod_digest_ctor(uint32_t id, const tzbsp_app_obj*, tzbsp_app_obj* out) {
  if (id == 0x26) {
    *out = {nullptr, nullptr};
    return TZBSP_SVC_FAILED;
  }
  auto* h = engine_record<hash_obj>();
  const uint32_t alg = id == 0x27 ? TZBSP_CE_HASH_SHA1 : TZBSP_CE_HASH_SHA256;
  if (h != nullptr) h->alg = alg;
  const bool ok = h != nullptr && h->held && tzbsp_ce_hash_ctx_alloc(&h->ctx, alg) == 0;
  return finish(h, ok, digest_invoke, hash_destroy, out);
}

int32_t tzbsp_kmod_hmac_ctor(uint32_t id, const tzbsp_app_obj*, tzbsp_app_obj* out) {
  auto* h = engine_record<hash_obj>();
  const uint32_t alg = id == 0x29 ? TZBSP_CE_HASH_SHA1 : TZBSP_CE_HASH_SHA256;
  if (h != nullptr) h->alg = alg;
  const bool ok = h != nullptr && h->held && tzbsp_ce_hmac_init(&h->ctx, alg) == 0;
  return finish(h, ok, hmac_invoke, hash_destroy, out);
}

}  // extern "C"
