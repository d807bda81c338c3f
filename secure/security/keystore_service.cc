// The keystore's kernel state and services: loading and saving the SSD and
// dynamic images through listener 0x3000, the version counter kept as the
// global anti-rollback version, the password-wrapped key records of the
// dynamic keystore with their wrong-password delays, the SSD image sealing
// SMC and the application images of system calls -0x42 and -0x43.
#include <string.h>

#include "secure/apps/app_listener.h"
#include "secure/crypto/ce_kernel_api.h"
#include "secure/crypto/crypto_interim.h"
#include "secure/crypto/prng.h"
#include "secure/kernel/debug_policy.h"
#include "secure/kernel/devcfg.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/oem_config.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/platform.h"
#include "secure/kernel/sched.h"
#include "secure/kernel/smc.h"
#include "secure/kernel/timer.h"
#include "secure/security/keystore.h"
#include "secure/security/keystore_internal.h"
#include "secure/security/rollback.h"
#include "secure/security/sw_hash_lib.h"

namespace {

constexpr char kSsdName[] = "SSD";
constexpr char kDynamicName[] = "VESK_Dynamic";
constexpr char kSsdMagic[] = "ssdksimg";
constexpr uint32_t kMaxTransfer = 0x2000;
constexpr uint32_t kCounterExhausted = 0xffffffffu;
constexpr uint32_t kWrappingRounds = 10000;
constexpr uint32_t kEraseAfter = 30;
constexpr uint64_t kSliceMs = 2000;
constexpr uint64_t kResumeSliceMs = 500;
constexpr uint32_t kCipherAes256 = 1;
constexpr uint32_t kModeCcm = 4;

// Key record fields.
constexpr uint32_t kSalt = 0, kSaltLength = 28;
constexpr uint32_t kNonce = 28, kNonceLength = 12;
constexpr uint32_t kTag = 40, kTagLength = 16;
constexpr uint32_t kWrapped = 56;
constexpr uint32_t kFailures = 88;

tzbsp_keystore_handle g_ssd, g_dynamic;
uint32_t g_counter;
bool g_counter_read, g_counter_unavailable;
// The counter that replay-protected memory holds, and whether the images in
// memory still wait to be stored with their counter recorded: a save whose
// images or counter did not land is completed before the next change.
uint32_t g_committed;
bool g_save_pending;

// The pending wrong-password delay of one get_key call: it belongs to that
// call's (key identifier, tag, hash, caller), and only the same call may
// resume it.
struct wrong_password_state {
  bool pending;
  uint64_t start_ms, delay_ms;
  int result;
  uint32_t failures;
  uint8_t key_id[32];
  uint8_t hash[32];
  uint32_t tag;
  uint32_t mode;
  uint64_t caller;
  uint8_t key[32];  // the verified key while a right password waits
};
wrong_password_state g_wrong;

uint32_t rd32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
void wr32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

void wipe(void* p, uint32_t n) { tzbsp_memset_byte(p, 0, n); }

uint8_t* region() {
  return static_cast<uint8_t*>(phys_ptr(TZBSP_KEYSTORE_REGION, TZBSP_KEYSTORE_REGION_SIZE));
}

uint64_t now_ms() { return tzbsp_timer_get_us(1) / 1000; }

// Who is calling: the trusted application whose thread runs, or 0 for the
// normal world and the kernel.
uint64_t caller_id() {
  tzbsp_thread* t = tzbsp_cur_app();
  return t != nullptr ? reinterpret_cast<uint64_t>(t->app) : 0;
}

bool rpmb_option() { return tzbsp_oem_get_keystore_enable_rpmb() != 0; }

uint32_t mac_counter() { return rpmb_option() ? g_counter : 0; }

int version_load() {
  if (!rpmb_option() || g_counter_read || g_counter_unavailable) return 0;
  uint32_t v = 0;
  int rc = tzbsp_rollback_get_version(TZBSP_ROLLBACK_ID_GLOBAL, &v);
  if (rc == 0) {
    g_counter = g_committed = v;
    g_counter_read = true;
    return 0;
  }
  g_counter = 0;
  if (tzbsp_secboot_is_enabled(1) && rc != -21) {
    tzbsp_keystore_event(1202);
    return -1;
  }
  g_counter_unavailable = true;
  return 0;
}

bool counter_bound() { return rpmb_option() && g_counter_read; }

// Whether the images may be saved, before anything is sent: 0, or -1 when
// the counter should be bound but was never read.
int version_ready() {
  if (counter_bound()) return 0;
  if (rpmb_option() && tzbsp_secboot_is_enabled(1) && !g_counter_unavailable) {
    tzbsp_keystore_event(1201);
    return -1;
  }
  g_counter = 0;
  return 0;
}

// Records the counter the stored images carry, once they are stored: the
// images are always written before the counter that binds them, so that a
// lost or refused save leaves the stored images readable under one of the
// two counters the load tries.
int version_store() {
  if (!counter_bound()) return 0;
  if (tzbsp_rollback_record_version(TZBSP_ROLLBACK_ID_GLOBAL, g_counter) != 0) {
    tzbsp_keystore_event(1200);
    return -1;
  }
  g_committed = g_counter;
  return 0;
}

// The listener's buffer, lent to the kernel while acquired.
struct exchange {
  tzbsp_listener* l = nullptr;
  uint64_t pa = 0;
  uint32_t length = 0;
  uint8_t* buf = nullptr;

  bool acquire() {
    if (tzbsp_listener_acquire(TZBSP_KEYSTORE_LISTENER, &l) != 0) return false;
    pa = tzbsp_listener_get_buf(l);
    const uint64_t n = tzbsp_listener_get_buf_len(l);
    length = n > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(n);
    buf = static_cast<uint8_t*>(phys_ptr(pa, length));
    return true;
  }
  int send() { return tzbsp_listener_send(l, tzbsp_smc_cur_results()); }
  void release(bool zero) {
    if (zero && buf != nullptr) wipe(buf, length);
    tzbsp_listener_release(l);
  }
  uint32_t request_length() const { return length < kMaxTransfer ? length : kMaxTransfer; }
};

// Loads the images the listener sent; 0, or the event-logged failure.
int load_from(exchange& x) {
  if (x.length < 12 || x.buf == nullptr) {
    tzbsp_keystore_event(1160);
    return -1;
  }
  wr32(x.buf, TZBSP_KEYSTORE_CMD_LOAD);
  wr32(x.buf + 4, x.request_length());
  const int rc = x.send();
  const uint32_t total = rd32(x.buf + 8);
  if (rc < 0 || rd32(x.buf) != TZBSP_KEYSTORE_CMD_LOAD || rd32(x.buf + 4) != 0 ||
      total > x.length || total < 12) {
    tzbsp_keystore_event(1162);
    return -1;
  }
  const uint32_t stored = total - 12;
  if (!g_ssd.loaded) {
    g_ssd = {x.buf + 12, stored, stored, kSsdName, 1};
    if (tzbsp_keystore_open(&g_ssd, 0) == 0) {
      tzbsp_named_buffer record = {x.pa + 12, g_ssd.used, g_ssd.used, {}, 1};
      if (tzbsp_ssd_buffer_relocate(&record) == 0) {
        g_ssd.image = region();
        g_ssd.capacity = record.capacity;
      } else {
        tzbsp_keystore_handle_reset(&g_ssd);
      }
    } else {
      tzbsp_keystore_handle_reset(&g_ssd);
    }
  }
  const uint32_t ssd = g_ssd.loaded ? g_ssd.used : 0;
  const uint32_t dynamic = stored > ssd ? stored - ssd : 0;
  const uint32_t capacity = TZBSP_KEYSTORE_REGION_SIZE - ssd;
  if (dynamic > capacity) {
    tzbsp_keystore_event(1191);
    tzbsp_keystore_handle_reset(&g_dynamic);
    tzbsp_keystore_event(1163);
    return -1;
  }
  uint8_t* place = region() + ssd;
  if (dynamic == 0) {
    // Nothing stored yet: the first dynamic keystore.
    wipe(place, capacity);
    g_dynamic = {place, 0, capacity, kDynamicName, 0};
    if (tzbsp_keystore_create(&g_dynamic) != 0) {
      tzbsp_keystore_event(1164);
      tzbsp_keystore_handle_reset(&g_dynamic);
      return -1;
    }
    return 0;
  }
  // The stored image opens under the recorded counter, or under the next
  // one when its save landed but the counter's record did not; that record
  // is then owed.
  for (int ahead = 0; ahead < (counter_bound() ? 2 : 1); ++ahead) {
    const uint32_t counter = (counter_bound() ? g_committed : mac_counter()) + ahead;
    memcpy(place, x.buf + 12 + ssd, dynamic);
    g_dynamic = {place, dynamic, dynamic, kDynamicName, 1};
    if (tzbsp_keystore_open(&g_dynamic, counter) == 0) {
      wipe(place + g_dynamic.used, capacity - g_dynamic.used);
      g_dynamic.capacity = capacity;
      if (ahead != 0) {
        g_counter = counter;
        g_save_pending = true;
      }
      return 0;
    }
  }
  // A stored image that does not open (damaged, or an older copy) is never
  // replaced: the load fails, the stored keys stay, and the next call loads
  // again.
  wipe(place, capacity);
  tzbsp_keystore_handle_reset(&g_dynamic);
  tzbsp_keystore_event(1163);
  return -1;
}

int save_to(exchange& x) {
  const uint32_t ssd = g_ssd.loaded ? g_ssd.used : 0;
  const uint32_t dynamic = g_dynamic.loaded ? g_dynamic.used : 0;
  // Room for the images behind the load response's 12-byte header too, so
  // that what is saved can come back.
  const uint64_t need = 12ull + ssd + dynamic;
  if (x.buf == nullptr || need > x.request_length()) {
    tzbsp_keystore_event(1150);
    return -1;
  }
  if (ssd != 0) {
    memcpy(x.buf + 8, g_ssd.image, ssd);
    if (tzbsp_keystore_seal(x.buf + 8, ssd, 0) != 0) {
      tzbsp_keystore_event(1152);
      return -1;
    }
  }
  if (dynamic != 0) {
    memcpy(x.buf + 8 + ssd, g_dynamic.image, dynamic);
    if (tzbsp_keystore_seal(x.buf + 8 + ssd, dynamic, mac_counter()) != 0) {
      tzbsp_keystore_event(1153);
      return -1;
    }
  }
  wr32(x.buf, TZBSP_KEYSTORE_CMD_SAVE);
  wr32(x.buf + 4, x.request_length());
  const int rc = x.send();
  if (rc < 0 || rd32(x.buf) != TZBSP_KEYSTORE_CMD_SAVE || rd32(x.buf + 4) != 0) {
    tzbsp_keystore_event(1154);
    return -1;
  }
  return 0;
}

// P = SHA-256 of the password hash.
bool password_key(const uint8_t* hash, uint8_t p[32]) {
  if (tzbsp_sw_hash(kHashSha256, hash, 32, p, 32) != 0) {
    tzbsp_keystore_event(1216);
    return false;
  }
  return true;
}

bool hmac(const uint8_t* key, const uint8_t* data, uint32_t n, uint8_t out[32]) {
  const tzbsp_sw_buf in = {data, n};
  const tzbsp_sw_out_buf o = {out, 32};
  return tzbsp_sw_hmac(key, 32, &in, 1, &o, kHashSha256) == 0;
}

// The wrapping key T: U1 = HMAC(P, salt || 00 10 00 00), U(j+1) = HMAC(P,
// U(j)), T = U1 xor ... xor U10000.
bool wrapping_key(const uint8_t p[32], const uint8_t* salt, uint8_t t[32]) {
  uint8_t first[kSaltLength + 4];
  memcpy(first, salt, kSaltLength);
  wr32(first + kSaltLength, 0x1000);
  uint8_t u[32];
  bool ok = hmac(p, first, sizeof(first), u);
  memcpy(t, u, 32);
  for (uint32_t j = 1; ok && j < kWrappingRounds; ++j) {
    ok = hmac(p, u, 32, u);
    for (int i = 0; i < 32; ++i) t[i] ^= u[i];
  }
  wipe(u, sizeof(u));
  if (!ok) {
    wipe(t, 32);
    tzbsp_keystore_event(1218);
  }
  return ok;
}

// AES-256-CCM with key T, the 12-byte nonce, no associated data and a
// 16-byte tag: wrapping turns 32 key bytes into 32 + 16, unwrapping back.
int ccm(const uint8_t t[32], const uint8_t* nonce, const uint8_t* in, uint32_t in_length,
        uint8_t* out, uint32_t out_room, bool wrap) {
  tzbsp_cipher_ctx* ctx = nullptr;
  if (tzbsp_cipher_init(kCipherAes256, &ctx) != 0) {
    tzbsp_keystore_event(1233);
    return -1;
  }
  const uint32_t mode = kModeCcm, payload = 32, tag = kTagLength, aad = 0;
  uint32_t n = out_room;
  int rc = -1;
  if (tzbsp_cipher_set_param(ctx, TZBSP_CIPHER_PARAM_KEY, t, 32) != 0) {
    tzbsp_keystore_event(1225);
  } else if (tzbsp_cipher_set_param(ctx, TZBSP_CIPHER_PARAM_MODE, &mode, 4) != 0) {
    tzbsp_keystore_event(1226);
  } else if (tzbsp_cipher_set_param(ctx, TZBSP_CIPHER_PARAM_CCM_PAYLOAD_LEN, &payload, 4) != 0) {
    tzbsp_keystore_event(1227);
  } else if (tzbsp_cipher_set_param(ctx, TZBSP_CIPHER_PARAM_NONCE, nonce, kNonceLength) != 0) {
    tzbsp_keystore_event(1228);
  } else if (tzbsp_cipher_set_param(ctx, TZBSP_CIPHER_PARAM_CCM_AAD_LEN, &aad, 4) != 0) {
    tzbsp_keystore_event(1229);
  } else if (tzbsp_cipher_set_param(ctx, TZBSP_CIPHER_PARAM_CCM_MAC_LEN, &tag, 4) != 0) {
    tzbsp_keystore_event(1230);
  } else if (wrap) {
    if (tzbsp_cipher_encrypt(ctx, in, in_length, out, &n) != 0 || n != 32 + kTagLength) {
      tzbsp_keystore_event(1231);
    } else {
      rc = 0;
    }
  } else if (tzbsp_cipher_decrypt(ctx, in, in_length, out, &n) != 0 || n != 32) {
    tzbsp_keystore_event(1232);
  } else {
    rc = 0;
  }
  tzbsp_cipher_free_ctx(ctx);
  return rc;
}

// Wraps key under a new salt, nonce and the password hash into record.
int wrap_record(const uint8_t* hash, const uint8_t* key, uint8_t* record) {
  uint8_t p[32], t[32], out[48];
  int rc = -1;
  if (!password_key(hash, p)) {
  } else if (tzbsp_prng_getdata(record + kSalt, kSaltLength) != kSaltLength) {
    tzbsp_keystore_event(1217);
  } else if (!wrapping_key(p, record + kSalt, t)) {
  } else if (tzbsp_prng_getdata(record + kNonce, kNonceLength) != kNonceLength) {
    tzbsp_keystore_event(1219);
  } else if (ccm(t, record + kNonce, key, 32, out, sizeof(out), true) != 0) {
    tzbsp_keystore_event(1220);
  } else {
    memcpy(record + kWrapped, out, 32);
    memcpy(record + kTag, out + 32, kTagLength);
    rc = 0;
  }
  wipe(p, sizeof(p));
  wipe(t, sizeof(t));
  wipe(out, sizeof(out));
  return rc;
}

int new_key_record(const uint8_t* key_id, const uint8_t* hash, const uint8_t* key,
                   uint32_t key_length, uint32_t tag) {
  if (key_id == nullptr || hash == nullptr || key == nullptr ||
      (key_length != 16 && key_length != 32)) {
    return -16;
  }
  if (g_counter == kCounterExhausted) {
    tzbsp_keystore_event(1212);
    return -1;
  }
  // Only 32-byte keys are wrapped.
  if (key_length != 32) return -16;
  uint8_t* record = static_cast<uint8_t*>(tzbsp_malloc(TZBSP_KEYSTORE_RECORD));
  if (record == nullptr) {
    tzbsp_keystore_event(1214);
    return -15;
  }
  memset(record, 0, TZBSP_KEYSTORE_RECORD);
  int rc = wrap_record(hash, key, record);
  if (rc == 0) {
    rc = tzbsp_keystore_add_entry(&g_dynamic, record, TZBSP_KEYSTORE_RECORD, key_id, &tag);
    if (rc == 0) ++g_counter;
  }
  wipe(record, TZBSP_KEYSTORE_RECORD);
  tzbsp_free(record);
  return rc;
}

uint8_t* find_record(const uint8_t* key_id, uint32_t tag) {
  uint8_t* data = nullptr;
  uint32_t length = 0;
  if (tzbsp_keystore_find_entry(&g_dynamic, key_id, &tag, &data, &length) != 0 ||
      length != TZBSP_KEYSTORE_RECORD) {
    return nullptr;
  }
  return data;
}

uint64_t delay_for(uint32_t failures) {
  return failures <= 5 ? 20 : uint64_t{failures} * 2000 - 9980;
}

// Dummy HMACs until delay_ms have passed since start_ms; false when the
// slice of slice_ms ends first.
bool serve_delay(uint64_t start_ms, uint64_t delay_ms, uint64_t slice_ms) {
  static const uint8_t kDummyKey[32] = {1};
  uint8_t block[32] = {};
  const uint64_t slice_start = now_ms();
  for (;;) {
    const uint64_t now = now_ms();
    if (now - start_ms >= delay_ms) return true;
    if (now - slice_start >= slice_ms) return false;
    hmac(kDummyKey, block, sizeof(block), block);
  }
}

bool same_call(const uint8_t* key_id, const uint8_t* hash, uint32_t tag, uint32_t mode,
               uint64_t caller) {
  return g_wrong.tag == tag && g_wrong.mode == mode && g_wrong.caller == caller &&
         memcmp(g_wrong.key_id, key_id, 32) == 0 &&
         tzbsp_memcmp_consttime(g_wrong.hash, hash, 32) == 0;
}

void forget_wrong() { wipe(&g_wrong, sizeof(g_wrong)); }

// The end of a served delay: a right password clears the record's count.
int finish(const uint8_t* key_id, uint32_t tag, uint8_t* key) {
  int result = g_wrong.result;
  if (result == 0) {
    memcpy(key, g_wrong.key, 32);
    if (g_wrong.failures != 0) {
      uint8_t* record = find_record(key_id, tag);
      if (record == nullptr) {
        result = -1;
      } else {
        wr32(record + kFailures, 0);
        ++g_counter;
        if (tzbsp_keystore_save() != 0) result = -1;
      }
      if (result != 0) wipe(key, 32);
    }
  }
  forget_wrong();
  return result;
}

// Serves the pending delay; -73 while it has not passed.
int serve_pending(const uint8_t* key_id, uint32_t tag, uint8_t* key, uint64_t slice_ms) {
  if (!serve_delay(g_wrong.start_ms, g_wrong.delay_ms, slice_ms)) {
    wipe(key, 32);
    return TZBSP_KEYSTORE_CALL_AGAIN;
  }
  return finish(key_id, tag, key);
}

// Completes a save that did not land before the next change is made, so
// that every image stored under one counter holds the same keys and counts.
int settle() {
  if (!g_save_pending || !counter_bound()) return 0;
  return tzbsp_keystore_save();
}

}  // namespace

extern "C" {

tzbsp_keystore_handle* tzbsp_keystore_ssd_handle(void) { return &g_ssd; }
tzbsp_keystore_handle* tzbsp_keystore_dynamic_handle(void) { return &g_dynamic; }
uint32_t* tzbsp_keystore_version_counter(void) { return &g_counter; }

void tzbsp_keystore_reset(void) {
  tzbsp_keystore_handle_reset(&g_ssd);
  tzbsp_keystore_handle_reset(&g_dynamic);
  g_counter = g_committed = 0;
  g_counter_read = g_counter_unavailable = g_save_pending = false;
  forget_wrong();
}

int tzbsp_keystore_load(void) {
  if (version_load() != 0) {
    tzbsp_keystore_event(1170);
    return -1;
  }
  if (g_dynamic.loaded) return 0;
  exchange x;
  if (!x.acquire()) {
    tzbsp_keystore_event(1161);
    tzbsp_keystore_event(1171);
    return -1;
  }
  const int rc = load_from(x);
  x.release(true);
  if (rc != 0) tzbsp_keystore_event(1171);
  return rc;
}

int tzbsp_keystore_save(void) {
  if (version_ready() != 0) {
    tzbsp_keystore_event(1180);
    return -1;
  }
  g_save_pending = true;
  exchange x;
  if (!x.acquire()) {
    tzbsp_keystore_event(1151);
    tzbsp_keystore_event(1181);
    return -1;
  }
  int rc = save_to(x);
  // The images are copied into the shared buffer open and sealed there: a
  // save that fails part-way leaves no open image behind.
  x.release(rc != 0);
  if (rc != 0) {
    tzbsp_keystore_event(1181);
    return rc;
  }
  if (version_store() != 0) {
    tzbsp_keystore_event(1180);
    return -1;
  }
  g_save_pending = false;
  return 0;
}

int tzbsp_keystore_get_key(const uint8_t* key_id, const uint8_t* hash, uint32_t* tag, uint8_t* key,
                           uint32_t* capacity, uint32_t mode) {
  if (key_id == nullptr || hash == nullptr || tag == nullptr || key == nullptr ||
      capacity == nullptr) {
    return -16;
  }
  if (g_counter == kCounterExhausted) {
    tzbsp_keystore_event(1210);
    return -1;
  }
  uint8_t* record = find_record(key_id, *tag);
  if (record == nullptr) {
    tzbsp_keystore_event(1211);
    return -1;
  }
  if (*capacity < 32) return -16;
  const uint64_t caller = caller_id();
  if (g_wrong.pending) {
    if (same_call(key_id, hash, *tag, mode, caller)) {
      *capacity = 32;
      return serve_pending(key_id, *tag, key, kResumeSliceMs);
    }
    // Another call's delay: nobody else gets its result. Once it has been
    // served in full its caller has had its chance, and the state goes.
    if (now_ms() - g_wrong.start_ms < g_wrong.delay_ms) return TZBSP_KEYSTORE_CALL_AGAIN;
    forget_wrong();
  }

  // A wrong password counts only once its count is stored.
  if (settle() != 0) return -1;
  const uint64_t start = now_ms();
  uint8_t copy[TZBSP_KEYSTORE_RECORD];
  memcpy(copy, record, sizeof(copy));
  uint32_t failures = rd32(copy + kFailures);
  uint8_t p[32], t[32], sealed[48], out[48];
  int result = 0;
  if (!password_key(hash, p) || !wrapping_key(p, copy + kSalt, t)) result = -1;
  if (result == 0) {
    *capacity = 32;
    memcpy(sealed, copy + kWrapped, 32);
    memcpy(sealed + 32, copy + kTag, kTagLength);
    if (ccm(t, copy + kNonce, sealed, sizeof(sealed), out, sizeof(out), false) == 0) {
      memcpy(g_wrong.key, out, 32);
    } else {
      ++failures;
      if (failures >= kEraseAfter) {
        int rc = 0;
        if (mode == 1) {
          if (tzbsp_keystore_delete_entry(&g_dynamic, key_id, tag) != 0) {
            tzbsp_keystore_event(1223);
            rc = -1;
          }
        } else {
          wr32(record + kFailures, 0);
        }
        if (rc == 0) {
          // The erasure and the counts guard the key: each is bound into
          // the image by the counter, so no older copy brings them back.
          ++g_counter;
          tzbsp_keystore_save();
          tzbsp_keystore_event(1224);
          rc = TZBSP_KEYSTORE_NO_KEY;
        }
        result = rc;
      } else {
        wr32(record + kFailures, failures);
        ++g_counter;
        if (tzbsp_keystore_save() != 0) {
          result = -1;
        } else {
          tzbsp_keystore_event(1220);
          result = TZBSP_KEYSTORE_WRONG_PASSWORD;
        }
      }
    }
  }
  wipe(p, sizeof(p));
  wipe(t, sizeof(t));
  wipe(out, sizeof(out));
  wipe(copy, sizeof(copy));
  wipe(key, *capacity < 32 ? *capacity : 32);
  if (result != 0 && result != TZBSP_KEYSTORE_WRONG_PASSWORD) {
    forget_wrong();
    return result;
  }
  g_wrong.pending = true;
  g_wrong.start_ms = start;
  g_wrong.delay_ms = delay_for(failures);
  g_wrong.result = result;
  g_wrong.failures = failures;
  memcpy(g_wrong.key_id, key_id, 32);
  memcpy(g_wrong.hash, hash, 32);
  g_wrong.tag = *tag;
  g_wrong.mode = mode;
  g_wrong.caller = caller;
  return serve_pending(key_id, *tag, key, kSliceMs);
}

int tzbsp_keystore_generate_key(uint32_t flags, const uint8_t* key_id, const uint8_t* hash) {
  (void)flags;
  if (key_id == nullptr || hash == nullptr) return -16;
  uint8_t id[32], h[32];
  memcpy(id, key_id, 32);
  memcpy(h, hash, 32);
  int result = 0;
  uint8_t key[32];
  if (tzbsp_keystore_load() != 0) {
    tzbsp_keystore_event(1250);
    result = TZBSP_KEYSTORE_LOAD_FAILED;
  } else if (settle() != 0) {
    tzbsp_keystore_event(1256);
    result = TZBSP_KEYSTORE_SAVE_FAILED;
  } else if (tzbsp_prng_getdata(key, 32) != 32) {
    tzbsp_keystore_event(1251);
    result = TZBSP_KEYSTORE_OTHER;
  } else {
    const int rc = new_key_record(id, h, key, 32, TZBSP_KEYSTORE_KEY_TAG);
    if (rc == -13) {
      tzbsp_keystore_event(1252);
      result = TZBSP_KEYSTORE_DUPLICATE;
    } else if (rc == -51) {
      tzbsp_keystore_event(1253);
      result = TZBSP_KEYSTORE_FULL;
    } else if (rc == -15) {
      tzbsp_keystore_event(1254);
      result = TZBSP_KEYSTORE_OTHER;
    } else if (rc != 0) {
      tzbsp_keystore_event(1255);
      result = TZBSP_KEYSTORE_OTHER;
    } else if (tzbsp_keystore_save() != 0) {
      tzbsp_keystore_event(1256);
      result = TZBSP_KEYSTORE_SAVE_FAILED;
    }
  }
  wipe(key, sizeof(key));
  wipe(h, sizeof(h));
  return result;
}

int tzbsp_keystore_delete_key(uint32_t flags, const uint8_t* key_id, const uint8_t* hash) {
  (void)flags;
  if (key_id == nullptr || hash == nullptr) return -16;
  uint8_t id[32], h[32];
  memcpy(id, key_id, 32);
  memcpy(h, hash, 32);
  if (tzbsp_keystore_load() != 0) {
    tzbsp_keystore_event(1260);
    return TZBSP_KEYSTORE_LOAD_FAILED;
  }
  if (settle() != 0) {
    tzbsp_keystore_event(1263);
    return TZBSP_KEYSTORE_SAVE_FAILED;
  }
  if (g_counter == kCounterExhausted) {
    tzbsp_keystore_event(1210);
    return -1;
  }
  uint32_t tag = TZBSP_KEYSTORE_KEY_TAG;
  if (find_record(id, tag) == nullptr) {
    tzbsp_keystore_event(1261);
    return TZBSP_KEYSTORE_NOT_FOUND;
  }
  // Only the owner of the password may delete: the key is unwrapped first,
  // and a wrong password counts as a failed get_key.
  uint8_t key[32];
  uint32_t capacity = sizeof(key);
  int rc = tzbsp_keystore_get_key(id, h, &tag, key, &capacity, 1);
  wipe(key, sizeof(key));
  wipe(h, sizeof(h));
  if (rc != 0) return rc;
  rc = tzbsp_keystore_delete_entry(&g_dynamic, id, &tag);
  if (rc == -13) {
    tzbsp_keystore_event(1261);
    return TZBSP_KEYSTORE_NOT_FOUND;
  }
  if (rc != 0) {
    tzbsp_keystore_event(1262);
    return TZBSP_KEYSTORE_OTHER;
  }
  ++g_counter;
  if (tzbsp_keystore_save() != 0) {
    tzbsp_keystore_event(1263);
    return TZBSP_KEYSTORE_SAVE_FAILED;
  }
  return 0;
}

int tzbsp_keystore_max_keys(uint32_t flags, uint32_t* count) {
  (void)flags;
  if (count == nullptr) return -16;
  *count = TZBSP_KEYSTORE_MAX_KEYS;
  return 0;
}

int tzbsp_keystore_update_key(uint32_t flags, const uint8_t* key_id, const uint8_t* hash,
                              const uint8_t* new_hash) {
  (void)flags;
  if (key_id == nullptr || hash == nullptr || new_hash == nullptr) return -16;
  uint8_t id[32], h[32], nh[32];
  memcpy(id, key_id, 32);
  memcpy(h, hash, 32);
  memcpy(nh, new_hash, 32);
  const uint64_t start = now_ms();
  int result = 0;
  uint8_t key[32] = {};
  if (tzbsp_keystore_load() != 0) {
    tzbsp_keystore_event(1270);
    result = TZBSP_KEYSTORE_LOAD_FAILED;
  } else if (settle() != 0) {
    tzbsp_keystore_event(1272);
    result = TZBSP_KEYSTORE_SAVE_FAILED;
  } else if (g_counter == kCounterExhausted) {
    tzbsp_keystore_event(1210);
    result = -1;
  } else {
    uint32_t tag = TZBSP_KEYSTORE_KEY_TAG, capacity = sizeof(key);
    result = tzbsp_keystore_get_key(id, h, &tag, key, &capacity, 2);
    uint8_t* record = result == 0 ? find_record(id, tag) : nullptr;
    if (result == 0 && record == nullptr) {
      tzbsp_keystore_event(1211);
      result = -1;
    }
    if (result == 0) {
      uint8_t fresh[TZBSP_KEYSTORE_RECORD] = {};
      if (wrap_record(nh, key, fresh) != 0) {
        result = -1;
      } else {
        memcpy(record, fresh, TZBSP_KEYSTORE_RECORD);
        serve_delay(start, 20, kSliceMs);
        ++g_counter;
        if (tzbsp_keystore_save() != 0) {
          tzbsp_keystore_event(1272);
          result = TZBSP_KEYSTORE_SAVE_FAILED;
        }
      }
      wipe(fresh, sizeof(fresh));
    }
    if (result != 0 && result != TZBSP_KEYSTORE_CALL_AGAIN) tzbsp_keystore_event(1271);
  }
  wipe(key, sizeof(key));
  wipe(h, sizeof(h));
  wipe(nh, sizeof(nh));
  return result;
}

int tzbsp_ssd_keystore_smc(uint64_t address_cell, uint64_t length_cell, uint64_t* results) {
  (void)results;
  // Cells that no memory backs are refused like cells outside the normal
  // world's memory.
  void* address_at = nullptr;
  void* length_at = nullptr;
  if (!tzbsp_is_ns_range(address_cell, 8) || !tzbsp_is_ns_range(length_cell, 4) ||
      (address_at = phys_ptr(address_cell, 8)) == nullptr ||
      (length_at = phys_ptr(length_cell, 4)) == nullptr) {
    tzbsp_keystore_event(1241);
    return -18;
  }
  uint64_t address = 0;
  uint32_t length = 0;
  memcpy(&address, address_at, 8);
  memcpy(&length, length_at, 4);
  if (length > TZBSP_KEYSTORE_REGION_SIZE || (address & 3) != 0 ||
      address + length > 0x100000000ull) {
    tzbsp_keystore_event(1242);
    return -18;
  }
  if (!tzbsp_is_ns_range(address, length)) {
    tzbsp_keystore_event(1243);
    return -18;
  }
  if (length < TZBSP_KEYSTORE_EMPTY_IMAGE + 1 + 8) {
    tzbsp_keystore_event(1245);
    return -1;
  }
  uint8_t* nw = address != 0 ? static_cast<uint8_t*>(phys_ptr(address, length)) : nullptr;
  if (nw == nullptr || memcmp(nw, kSsdMagic, 8) != 0) {
    tzbsp_keystore_event(1244);
    return -1;
  }
  const uint32_t n = length - 8;
  uint8_t* copy = static_cast<uint8_t*>(tzbsp_malloc(n));
  if (copy == nullptr) {
    tzbsp_keystore_event(1246);
    return -1;
  }
  memcpy(copy, nw + 8, n);
  // Only SSD images are sealed here: an image naming anything else (an
  // application, the dynamic keystore) would be a forgery the kernel signs.
  char* name = reinterpret_cast<char*>(copy + TZBSP_KEYSTORE_NAME_OFFSET);
  if (name[0] == '\0') memcpy(name, kSsdName, sizeof(kSsdName));
  int rc = 0;
  if (strncmp(name, kSsdName, 32) != 0 || tzbsp_keystore_seal(copy, n, 0) != 0) {
    tzbsp_keystore_event(1247);
    rc = -1;
  } else {
    memcpy(nw + 8, copy, n);
    const uint64_t sealed_at = address + 8;
    const uint32_t sealed_length = n;
    memcpy(address_at, &sealed_at, 8);
    memcpy(length_at, &sealed_length, 4);
  }
  wipe(copy, n);
  tzbsp_free(copy);
  return rc;
}

int tzbsp_keystore_app_open(uint8_t* image, uint32_t length, const char* name) {
  if (image == nullptr || name == nullptr) return -1;
  tzbsp_keystore_handle h = {image, length, length, name, 1};
  return tzbsp_keystore_open(&h, 0);
}

int tzbsp_keystore_app_find(const uint8_t* image, uint32_t length, const uint8_t* key_id,
                            const uint32_t* tag, uint32_t* offset, uint32_t* data_length) {
  if (image == nullptr || offset == nullptr || data_length == nullptr) return -1;
  tzbsp_keystore_handle h = {const_cast<uint8_t*>(image), length, length, "", 1};
  uint8_t* data = nullptr;
  int rc = tzbsp_keystore_find_entry(&h, key_id, tag, &data, data_length);
  if (rc != 0) return rc;
  *offset = static_cast<uint32_t>(data - image);
  return 0;
}

}  // extern "C"
