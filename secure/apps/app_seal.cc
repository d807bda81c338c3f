/*
 * Encrypts and authenticates data that one running app passes to another, and checks and opens it
 * on the receiving side. Both directions hold the whole blob in a buffer from the secure-app pool,
 * transform it there in place, and copy to the caller's output only once every step has succeeded.
 * They share g_counters: sealing numbers a blob within its sealer and target pair, and opening
 * needs that pair's entry and a number above the last one accepted. So a pair must have sealed
 * something before it can open anything.
 */
#include "secure/apps/app_seal.h"

#include <string.h>

#include "secure/apps/app_mgr.h"
#include "secure/apps/elf_loader.h"
#include "secure/crypto/ce_kernel_api.h"
#include "secure/crypto/prng.h"
#include "secure/kernel/devcfg.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/sched.h"

namespace {

constexpr uint32_t kName = 32;
// The 88 bytes in front of the data and the 32-byte MAC behind it add up to TZBSP_SEAL_OVERHEAD,
// so these offsets and that constant must change together.
constexpr uint32_t kSenderAt = 0, kReceiverAt = 32, kCounterBlockAt = 64, kCountAt = 80,
                   kDataAt = 88, kMac = 32;
// Longest data whose blob length still fits 32 bits: 0xFFFFFF87 + 120 = 0xFFFFFFFF, while one byte
// more would wrap to 0.
constexpr uint32_t kMaxData = 0xFFFFFFFFu - TZBSP_SEAL_OVERHEAD;
// Events of the failing cipher parameter, logged before the parameter code.
constexpr uint32_t kEvKey = 0xFF000FE8, kEvMode = 0xFF000FE7, kEvCounterBlock = 0xFF000FE6;

// Static storage starts zeroed, so every entry begins free. Direction matters: A sealing for B and
// B sealing for A use two entries.
tzbsp_seal_counter g_counters[TZBSP_SEAL_COUNTERS];

uint32_t fail(uint32_t code) {
  tzbsp_log(TZBSP_LOG_APP, "(%x)", uint64_t{code});
  return code;
}
uint32_t fail_with(uint32_t code, int rc) {
  // Sign-extended before the cast, so an rc of -1 is logged as sixteen f digits.
  tzbsp_log(TZBSP_LOG_APP, "(%x %lx)", uint64_t{code},
            static_cast<uint64_t>(static_cast<int64_t>(rc)));
  return code;
}

// A name that ends within its 32-byte field.
bool terminated(const char* name) { return name != nullptr && strnlen(name, kName) < kName; }

// The low 16 bits of the id of the live app called `name`, or 0.
uint32_t live_app(const char* name) { return tzbsp_find_app_by_name(name) & 0xffff; }

tzbsp_app_ctx* caller() {
  tzbsp_thread* t = tzbsp_cur_app();
  return t != nullptr ? static_cast<tzbsp_app_ctx*>(t->app) : nullptr;
}

tzbsp_seal_counter* find_counter(uint32_t sealer, uint32_t target) {
  for (tzbsp_seal_counter& c : g_counters) {
    // The last test keeps a lookup of 0 and 0 from matching a free entry.
    if (c.sealer == sealer && c.target == target && (sealer | target) != 0) return &c;
  }
  return nullptr;
}

// A working buffer of the secure-app memory pool: its pool address and the
// kernel's view of it.
struct work_buffer {
  uint64_t virt;
  uint8_t* at;
  uint32_t length;
};

// On false nothing stays allocated, so release() is called only after a successful take().
bool take(uint32_t length, work_buffer* w) {
  w->length = length;
  w->virt = tzbsp_app_pool_alloc(length);
  w->at = w->virt != 0 ? static_cast<uint8_t*>(tzbsp_app_mem_ptr(w->virt, length)) : nullptr;
  if (w->at != nullptr) return true;
  if (w->virt != 0) tzbsp_app_pool_free(w->virt, length, false);
  return false;
}

// Zeroed before it goes back: it may hold plaintext.
void release(const work_buffer& w) {
  memset(w.at, 0, w.length);
  tzbsp_app_pool_free(w.virt, w.length, false);
}

// AES-128 in counter mode over data in place: counter mode decrypts with the
// same operation. 0 or the failure code, logged.
uint32_t ctr_crypt(const uint8_t* key, const uint8_t* counter_block, uint8_t* data, uint32_t length,
                   uint32_t* produced) {
  tzbsp_cipher_ctx* ctx = nullptr;
  int rc = tzbsp_cipher_init(0, &ctx);
  if (rc != 0) return fail_with(TZBSP_SEAL_E_CIPHER_INIT, rc);
  const uint32_t mode = 2;
  uint32_t code = 0;
  // The first parameter that fails ends the chain. It logs its own event with rc, then the common
  // code, which is the one returned.
  if ((rc = tzbsp_cipher_set_param(ctx, TZBSP_CIPHER_PARAM_KEY, key, 16)) != 0) {
    fail_with(kEvKey, rc);
    code = fail(TZBSP_SEAL_E_CIPHER_PARAM);
  } else if ((rc = tzbsp_cipher_set_param(ctx, TZBSP_CIPHER_PARAM_MODE, &mode, 4)) != 0) {
    fail_with(kEvMode, rc);
    code = fail(TZBSP_SEAL_E_CIPHER_PARAM);
  } else if ((rc = tzbsp_cipher_set_param(ctx, TZBSP_CIPHER_PARAM_IV, counter_block, 16)) != 0) {
    fail_with(kEvCounterBlock, rc);
    code = fail(TZBSP_SEAL_E_CIPHER_PARAM);
  } else {
    *produced = length;
    rc = tzbsp_cipher_encrypt(ctx, data, length, data, produced);
    // The unseal path copies out as many bytes as produced says, so a count above length is
    // treated as a failure.
    if (rc != 0 || *produced > length) code = fail_with(TZBSP_SEAL_E_CIPHER, rc);
  }
  // Reached on success and after a failed parameter or encryption; only a failed init returns
  // earlier.
  tzbsp_cipher_free_ctx(ctx);
  return code;
}

}  // namespace

extern "C" {

tzbsp_seal_counter* tzbsp_seal_counter_table(void) { return g_counters; }

uint32_t tzbsp_app_seal_data(const char* receiver, const uint8_t* data, uint32_t length,
                             uint8_t* out, uint32_t capacity, uint32_t* out_length) {
  // Must precede the addition below, which could otherwise wrap to a small total and pass the
  // capacity check.
  if (length > kMaxData) return fail(TZBSP_SEAL_E_DATA_TOO_LONG);
  const uint32_t total = length + TZBSP_SEAL_OVERHEAD;
  if (capacity < total) return fail(TZBSP_SEAL_E_OUTPUT_SMALL);
  if (length == 0) return fail(TZBSP_SEAL_E_NO_DATA);
  const uint32_t target = terminated(receiver) ? live_app(receiver) : 0;
  if (target == 0) return fail(TZBSP_SEAL_E_BAD_RECEIVER);
  // The lookup by id gets the full id; only the counter table works with the low 16 bits.
  tzbsp_thread* rt = tzbsp_find_app_by_id(tzbsp_find_app_by_name(receiver));
  tzbsp_app_ctx* rx = rt != nullptr ? static_cast<tzbsp_app_ctx*>(rt->app) : nullptr;
  tzbsp_app_ctx* self = caller();
  if (rx == nullptr || self == nullptr) return fail(TZBSP_SEAL_E_NO_RECEIVER_CTX);

  // The counter is taken before anything else can fail, and stays taken.
  const uint32_t sealer = self->app_id & 0xffff;
  tzbsp_seal_counter* c = find_counter(sealer, target);
  if (c != nullptr) {
    // A wrap to 0 would produce numbers that the receiver refuses as already accepted, so the pair
    // stops here instead.
    if (c->sealed == 0xFFFFFFFFu) return fail(TZBSP_SEAL_E_COUNTER_EXHAUSTED);
    ++c->sealed;
  } else {
    for (tzbsp_seal_counter& e : g_counters) {
      if (e.sealer == 0 && e.target == 0) {
        c = &e;
        break;
      }
    }
    // A new pair starts with sealed 1 and accepted 0, so its first blob carries number 1 and
    // passes the receiver's check.
    if (c == nullptr) return fail(TZBSP_SEAL_E_TABLE_FULL);
    *c = {sealer, target, 1, 0};
  }
  *out_length = total;

  work_buffer work;
  if (!take(total, &work)) return fail(TZBSP_SEAL_E_NO_BUFFER);
  uint8_t* blob = work.at;
  // Clears what the pool buffer held before, so the bytes behind the two name terminators go out
  // as zeros.
  memset(blob, 0, kDataAt);
  memcpy(blob + kDataAt, data, length);
  uint32_t code = 0;
  // tzbsp_strlcpy answers the full source length, so 32 or more means the name was cut.
  if (tzbsp_strlcpy(reinterpret_cast<char*>(blob + kSenderAt), self->thread.name, kName) >= kName ||
      tzbsp_strlcpy(reinterpret_cast<char*>(blob + kReceiverAt), receiver, kName) >= kName) {
    code = fail(TZBSP_SEAL_E_NAME_TOO_LONG);
  }
  if (code == 0) {
    const uint64_t count = c->sealed;
    memcpy(blob + kCountAt, &count, 8);
    if (tzbsp_prng_getdata(blob + kCounterBlockAt, 16) != 16) code = fail(TZBSP_SEAL_E_RANDOM);
  }
  uint32_t produced = 0;
  if (code == 0)
    code = ctr_crypt(rx->sealing_key, blob + kCounterBlockAt, blob + kDataAt, length, &produced);
  // Computed after encryption, so it covers the names, the counter block, the count and the
  // encrypted data as they are sent.
  if (code == 0 && tzbsp_hmac(2, blob, kDataAt + length, rx->sealing_mac_key, kMac,
                              blob + kDataAt + length) != 0) {
    code = fail(TZBSP_SEAL_E_MAC);
  }
  if (code == 0) memcpy(out, blob, total);
  release(work);
  return code;
}

uint32_t tzbsp_app_unseal_data(char* sender, const uint8_t* blob, uint32_t length, uint8_t* out,
                               uint32_t capacity, uint32_t* out_length) {
  // A blob of exactly 120 bytes carries no data and is refused; 121 gives n = 1. This also keeps
  // the subtraction from wrapping.
  if (length <= TZBSP_SEAL_OVERHEAD) return fail(TZBSP_SEAL_E_BLOB_TOO_SHORT);
  const uint32_t n = length - TZBSP_SEAL_OVERHEAD;
  if (capacity < n) return fail(TZBSP_SEAL_E_OUTPUT_SMALL);
  work_buffer buffer;
  if (!take(length, &buffer)) return fail(TZBSP_SEAL_E_NO_BUFFER);
  uint8_t* work = buffer.at;
  // Everything below reads the kernel's copy, which the app cannot change
  // between the check and the use.
  memcpy(work, blob, length);
  const char* from = reinterpret_cast<const char*>(work + kSenderAt);
  const char* to = reinterpret_cast<const char*>(work + kReceiverAt);
  tzbsp_app_ctx* self = caller();
  uint32_t code = 0;
  uint32_t sealer = 0, target = 0;
  // Order matters: the name is proved to end within its field before live_app reads it as a
  // string.
  if (sender == nullptr || !terminated(from) || (sealer = live_app(from)) == 0) {
    code = fail(TZBSP_SEAL_E_BAD_SENDER);
  } else if (!terminated(to) || (target = live_app(to)) == 0) {
    code = fail(TZBSP_SEAL_E_BAD_RECEIVER);
  } else if (self == nullptr || strncmp(to, self->thread.name, kName) != 0) {
    code = fail(TZBSP_SEAL_E_NOT_RECEIVER);
  }
  tzbsp_seal_counter* c = code == 0 ? find_counter(sealer, target) : nullptr;
  if (code == 0 && c == nullptr) code = fail(TZBSP_SEAL_E_NO_COUNTER);
  if (code == 0) {
    uint8_t* mac = static_cast<uint8_t*>(tzbsp_malloc(kMac));
    if (mac == nullptr) {
      code = fail(TZBSP_SEAL_E_NO_MAC_MEMORY);
    } else {
      // Covers everything except the trailing 32 bytes and uses the running app's own MAC key.
      if (tzbsp_hmac(2, work, length - kMac, self->sealing_mac_key, kMac, mac) != 0) {
        code = fail(TZBSP_SEAL_E_MAC);
      } else if (tzbsp_memcmp_consttime(mac, work + length - kMac, kMac) != 0) {
        code = fail(TZBSP_SEAL_E_MAC_MISMATCH);
      }
      tzbsp_free(mac);
    }
  }
  if (code == 0) {
    uint32_t number = 0;
    // The sealer's count is a 32-bit value widened to 8 bytes, so the low four hold all of it.
    memcpy(&number, work + kCountAt, 4);
    // Numbers must rise but may skip: with accepted at 5, blob 7 opens and blob 6 is refused from
    // then on, even if it was never opened.
    if (number <= c->accepted) {
      code = fail(TZBSP_SEAL_E_REPLAY);
    } else {
      c->accepted = number;  // before decryption: a blob is accepted once
    }
  }
  uint32_t produced = 0;
  if (code == 0) {
    code = ctr_crypt(self->sealing_key, work + kCounterBlockAt, work + kDataAt, n, &produced);
  }
  if (code == 0) {
    memcpy(out, work + kDataAt, produced);
    *out_length = produced;
    // The name is read from the working buffer, so this copy has to come before release() wipes
    // it.
    tzbsp_strlcpy(sender, from, kName);
  }
  release(buffer);
  return code;
}

void tzbsp_seal_counters_clear(uint32_t app_id) {
  const uint32_t id = app_id & 0xffff;
  for (tzbsp_seal_counter& c : g_counters) {
    // Drops the app's entries as sealer and as target, which frees them for new pairs.
    if (c.sealer == id || c.target == id) c = {};
  }
}

}  // extern "C"
