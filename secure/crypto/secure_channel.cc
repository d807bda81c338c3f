// The secure channel's start-up, wrap and unwrap. Nothing here takes a lock:
// like every kernel service, they run under the kernel entry lock.
#include "secure/crypto/secure_channel.h"

#include <string.h>

#include "secure/crypto/ce_kernel_api.h"
#include "secure/crypto/prng.h"
#include "secure/kernel/devcfg.h"
#include "secure/kernel/log.h"
#include "secure/kernel/phys.h"
#include "secure/monitor/mon_lib.h"

namespace {

constexpr uint32_t kPageSize = 0x1000;
// Clients are numbered from 1 and index the arrays directly. Slot 0 is never filled, so its magic
// stays zero and wrap and unwrap refuse client 0 at the record check.
constexpr uint32_t kIndexes = TZBSP_SC_CLIENTS + 1;
// Wrap sends the stored number plus one, so a client's first message carries 0x40000000.
constexpr uint32_t kSendStart = 0x3fffffff;
constexpr uint32_t kHeader = 16;
constexpr uint32_t kIv = 16;
constexpr uint32_t kMac = 32;
constexpr uint32_t kCipherAes128 = 0;
constexpr uint32_t kModeCtr = 2;
constexpr uint32_t kHmacSha256 = 2;

// Events.
constexpr uint32_t kEvAlloc = 0x0d000003, kEvMode = 0x0d000004, kEvKey = 0x0d000005,
                   kEvIv = 0x0d000006, kEvEncrypt = 0x0d000007, kEvDecrypt = 0x0d000008,
                   kEvMac = 0x0d000009;
constexpr uint32_t kEvSender = 0x0d00000b, kEvReceiver = 0x0d00000c, kEvType = 0x0d00000d,
                   kEvByte4 = 0x0d00000e, kEvByte5 = 0x0d00000f, kEvByte6 = 0x0d000010,
                   kEvByte7 = 0x0d000011, kEvLength = 0x0d000012, kEvBodyTooLong = 0x0d000013,
                   kEvMacCompute = 0x0d000014, kEvMacMismatch = 0x0d000015;
// A body length below 16 (the header check's last step).
constexpr uint32_t kEvBodyTooShort = 0x0d000016;
constexpr uint32_t kEvNoCipherKey = 0x0d000019, kEvNoMacKey = 0x0d00001a, kEvIndex = 0x0d00001b,
                   kEvArgs = 0x0d00001c, kEvTooLong = 0x0d00001d, kEvCapacity = 0x0d00001e,
                   kEvNotReady = 0x0d00001f, kEvWrapRecord = 0x0d000020, kEvWrapCipher = 0x0d000025,
                   kEvWrapMac = 0x0d000026, kEvIvExhausted = 0x0d000027,
                   kEvUnwrapRecord = 0x0d00002a, kEvHeader = 0x0d00002b, kEvUnwrapMac = 0x0d00002c,
                   kEvReplay = 0x0d00002d, kEvUnwrapDecrypt = 0x0d00002e, kEvAgain = 0x0d00002f,
                   kEvInitDone = 0x0d000030, kEvWrapDone = 0x0d000031, kEvUnwrapDone = 0x0d000032;

// The private copies hold the keys and sequence numbers that wrap and unwrap use. Later changes to
// a client page do not reach them.
tzbsp_sc_record g_records[kIndexes];
// Initial counter blocks: bytes 0-11 zero, bytes 12-15 the client's counter,
// big-endian as the engine counts them, so consecutive messages never share
// a counter block.
uint8_t g_ivs[kIndexes][16];
bool g_initialised;

void event(int level, uint32_t code, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0) {
  tzbsp_log(level, "(%x %lx %lx %lx)", uint64_t{code}, a, b, c);
}
void failure(uint32_t code, uint64_t a = 0, uint64_t b = 0) { event(TZBSP_LOG_ERROR, code, a, b); }

uint8_t* client_page(uint32_t client) {
  return static_cast<uint8_t*>(
      phys_ptr(TZBSP_SC_CLIENT_PAGE + kPageSize * (client - 1), kPageSize));
}

// Big-endian, unlike the message's own integers, which go through get32 and put32. A counter of
// 0x102 is stored as 00 00 01 02.
uint32_t iv_counter(uint32_t client) {
  const uint8_t* c = g_ivs[client] + 12;
  return uint32_t{c[0]} << 24 | uint32_t{c[1]} << 16 | uint32_t{c[2]} << 8 | c[3];
}
void set_iv_counter(uint32_t client, uint32_t value) {
  uint8_t* c = g_ivs[client] + 12;
  c[0] = static_cast<uint8_t>(value >> 24);
  c[1] = static_cast<uint8_t>(value >> 16);
  c[2] = static_cast<uint8_t>(value >> 8);
  c[3] = static_cast<uint8_t>(value);
}

uint32_t get32(const uint8_t* p) {
  // The casts to uint32_t keep a top byte of 0x80 or more from being shifted into the sign bit of
  // an int.
  return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// AES-128-CTR under the client's cipher key from the given counter block.
bool cipher_step(uint32_t client, const uint8_t iv[16], bool encrypt, const uint8_t* in,
                 uint32_t length, uint8_t* out, uint32_t* out_length) {
  tzbsp_cipher_ctx* ctx = nullptr;
  if (tzbsp_cipher_init(kCipherAes128, &ctx) != 0) {
    failure(kEvAlloc);
    return false;
  }
  const uint32_t mode = kModeCtr;
  // Stays false unless the engine call itself succeeds. The else-if chain stops at the first
  // failing step yet still reaches the one place that frees the context.
  bool ok = false;
  if (tzbsp_cipher_set_param(ctx, TZBSP_CIPHER_PARAM_MODE, &mode, 4) != 0) {
    failure(kEvMode);
  } else if (tzbsp_cipher_set_param(ctx, TZBSP_CIPHER_PARAM_KEY, g_records[client].cipher_key,
                                    16) != 0) {
    failure(kEvKey);
  } else if (tzbsp_cipher_set_param(ctx, TZBSP_CIPHER_PARAM_IV, iv, 16) != 0) {
    failure(kEvIv);
  } else if (encrypt) {
    // out_length goes in as the room in out; wrap reads it afterwards as the ciphertext length.
    ok = tzbsp_cipher_encrypt(ctx, in, length, out, out_length) == 0;
    if (!ok) failure(kEvEncrypt);
  } else {
    ok = tzbsp_cipher_decrypt(ctx, in, length, out, out_length) == 0;
    if (!ok) failure(kEvDecrypt);
  }
  tzbsp_cipher_free_ctx(ctx);
  return ok;
}

// Mac must have room for 32 bytes. Wrap points it just past the authenticated data in the same
// buffer, unwrap at a local array for comparison.
bool mac_step(uint32_t client, const uint8_t* data, uint32_t length, uint8_t mac[32]) {
  if (tzbsp_hmac(kHmacSha256, data, length, g_records[client].mac_key, 32, mac) != 0) {
    failure(kEvMac);
    return false;
  }
  return true;
}

// The checked header bytes of a client's message, in order; 0 when they
// pass, else the result (-1, or 1 for a body length too large).
int check_header(const uint8_t* m, uint32_t length, uint8_t type) {
  const uint32_t body = get32(m + 12);
  struct {
    bool bad;
    uint32_t code;
  } const checks[] = {
      {m[0] < 1 || m[0] > TZBSP_SC_CLIENTS, kEvSender},
      {m[1] != 0, kEvReceiver},
      {m[2] != type, kEvType},
      {m[4] != 1, kEvByte4},
      {m[5] != 0, kEvByte5},
      {m[6] != 2, kEvByte6},
      {m[7] != 1, kEvByte7},
  };
  for (const auto& c : checks) {
    if (c.bad) {
      failure(c.code);
      return -1;
    }
  }
  // The sum is taken modulo 2^32. A body of 0xffffffe0 plus 48 wraps to 16 and would match a
  // 16-byte message, which is why the next check refuses bodies from 0xffffffd0 up.
  if (length != body + kHeader + kMac) {
    failure(kEvLength, length, uint32_t{body + kHeader + kMac});
    return -1;
  }
  if (body >= 0xffffffd0u) {
    failure(kEvBodyTooLong, length, 1);
    return 1;
  }
  // Unwrap subtracts the 16-byte counter block from the body to get the ciphertext length, so a
  // smaller body would underflow there.
  if (body < kIv) {
    failure(kEvBodyTooShort, body);
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" {

int tzbsp_secure_channel_init(void) {
  int rc = 0;
  if (g_initialised) {
    event(TZBSP_LOG_APP, kEvAgain);
    rc = -13;
  } else {
    // All client pages are cleared before any key is made, so a later failure leaves no old
    // content in the pages not yet reached.
    for (uint32_t client = 1; client <= TZBSP_SC_CLIENTS; ++client) {
      memset(client_page(client), 0, kPageSize);
    }
    for (uint32_t client = 1; client <= TZBSP_SC_CLIENTS && rc == 0; ++client) {
      uint8_t* page = client_page(client);
      tzbsp_dcache_inval_region(page, sizeof(tzbsp_sc_record));
      tzbsp_sc_record* rec = reinterpret_cast<tzbsp_sc_record*>(page);
      rec->magic = TZBSP_SC_MAGIC;
      // A short read counts as failure, so a key is never used with only part of its bytes random.
      // The cipher takes just the first 16 of these 32.
      if (tzbsp_prng_getdata(rec->cipher_key, 32) < 32) {
        failure(kEvNoCipherKey);
        rc = -1;
        break;
      }
      if (tzbsp_prng_getdata(rec->mac_key, 32) < 32) {
        failure(kEvNoMacKey);
        rc = -1;
        break;
      }
      rec->recv_seq = 0;
      rec->send_seq = kSendStart;
      g_initialised = true;
      memset(&g_records[client], 0, sizeof(g_records[client]));
      // Copied only after both keys and both sequence numbers are in place, so the private record
      // starts out identical to the client's page.
      memcpy(&g_records[client], page, sizeof(tzbsp_sc_record));
      memset(g_ivs[client], 0, 4);
      set_iv_counter(client, 0);
    }
  }
  // Widening through int64_t keeps the sign, so a result of -1 is logged as ffffffffffffffff.
  event(TZBSP_LOG_APP, kEvInitDone, static_cast<uint64_t>(static_cast<int64_t>(rc)));
  return rc;
}

int tzbsp_secure_channel_wrap(uint32_t client, uint8_t type, const uint8_t* plaintext,
                              uint32_t length, uint8_t* out, uint32_t* out_length) {
  if (client >= kIndexes) {
    failure(kEvIndex, client);
    return -1;
  }
  if (plaintext == nullptr || length == 0 || out == nullptr || out_length == nullptr) {
    failure(kEvArgs);
    return -1;
  }
  // Keeps the capacity sum below from wrapping: the largest length let through, 0xffffff9a, gives
  // 0xfffffffe.
  if (length >= 0xffffff9bu) {
    failure(kEvTooLong);
    return 1;
  }
  // Asks for 36 bytes more than the 64 a message adds, so a buffer of exactly the message size is
  // refused.
  if (*out_length < length + 100) {
    failure(kEvCapacity);
    return -1;
  }
  if (!g_initialised) {
    failure(kEvNotReady);
    return -1;
  }
  tzbsp_sc_record& rec = g_records[client];
  if (rec.magic != TZBSP_SC_MAGIC) {
    failure(kEvWrapRecord);
    return -1;
  }
  int rc = 0;
  const uint32_t blocks = length / 16;
  const uint32_t counter = iv_counter(client);
  // Makes sure that counter + blocks + 2, stored after success, still fits in 32 bits. The
  // subtraction cannot underflow, as blocks is at most 0x0fffffff.
  if (counter > 0xfffffffdu - blocks) {
    failure(kEvIvExhausted, counter);
    rc = 1;
  } else {
    // The counter block travels in clear ahead of the ciphertext, because the receiver needs it to
    // decrypt; the MAC covers it.
    memcpy(out + kHeader, g_ivs[client], kIv);
    uint32_t cipher_length = *out_length - kHeader - kIv;
    if (!cipher_step(client, g_ivs[client], true, plaintext, length, out + kHeader + kIv,
                     &cipher_length)) {
      failure(kEvWrapCipher);
      rc = -1;
    } else {
      const uint32_t body = kIv + cipher_length;
      // Sender 0 stands for the kernel and the client is the receiver, the reverse of what
      // check_header demands of incoming messages.
      const uint8_t head[8] = {0, static_cast<uint8_t>(client), type, 0, 1, 0, 2, 1};
      memcpy(out, head, sizeof(head));
      put32(out + 8, rec.send_seq + 1);
      put32(out + 12, body);
      // Runs last because it covers the finished header, the counter block and the ciphertext, and
      // writes its 32 bytes directly behind them.
      if (!mac_step(client, out, kHeader + body, out + kHeader + body)) {
        failure(kEvWrapMac);
        rc = -1;
      } else {
        *out_length = body + kHeader + kMac;
        // Sequence number, counter and *out_length change only on success; a failed wrap leaves
        // all three as they were, though out may be partly written.
        rec.send_seq += 1;
        // A 20-byte message has blocks = 1 and uses two counter blocks, c and c + 1; the next
        // message starts at c + 3, past both.
        set_iv_counter(client, counter + blocks + 2);
      }
    }
  }
  event(TZBSP_LOG_APP, kEvWrapDone, static_cast<uint64_t>(static_cast<int64_t>(rc)));
  return rc;
}

int tzbsp_secure_channel_unwrap(uint32_t client, uint8_t type, const uint8_t* message,
                                uint32_t length, uint8_t* out, uint32_t* out_length) {
  if (client >= kIndexes) {
    failure(kEvIndex, client);
    return -1;
  }
  if (message == nullptr || out == nullptr || out_length == nullptr || length < kHeader) {
    failure(kEvArgs);
    return -1;
  }
  // Compares with the whole message, not the plaintext, so the caller needs 64 bytes more room
  // than the result fills.
  if (*out_length < length) {
    failure(kEvCapacity);
    return -1;
  }
  if (!g_initialised) {
    failure(kEvNotReady);
    return -1;
  }
  tzbsp_sc_record& rec = g_records[client];
  if (rec.magic != TZBSP_SC_MAGIC) {
    failure(kEvUnwrapRecord);
    return -1;
  }
  int rc = check_header(message, length, type);
  if (rc != 0) {
    failure(kEvHeader);
  } else {
    const uint32_t body = get32(message + 12);
    uint8_t mac[kMac];
    // The MAC is recomputed and compared before the sequence number is used or anything is
    // decrypted, so a message that fails it changes neither out nor the channel's state.
    if (!mac_step(client, message, kHeader + body, mac)) {
      failure(kEvMacCompute);
      failure(kEvUnwrapMac);
      rc = -1;
    } else if (tzbsp_memcmp_consttime(mac, message + kHeader + body, kMac) != 0) {
      failure(kEvMacMismatch);
      failure(kEvUnwrapMac);
      // Numbers must rise strictly but may skip: after 5, a 5 or 4 is refused and a 9 accepted.
      // With recv_seq starting at 0, a message numbered 0 is never accepted.
      rc = -1;
    } else if (get32(message + 8) <= rec.recv_seq) {
      failure(kEvReplay);
      rc = -1;
    } else {
      // Recorded before decryption, so a message whose decryption fails has still used up its
      // number and cannot be presented again.
      rec.recv_seq = get32(message + 8);
      // Decryption starts from the counter block inside the message; the client's entry in g_ivs
      // serves wrap alone.
      if (!cipher_step(client, message + kHeader, false, message + kHeader + kIv, body - kIv, out,
                       out_length)) {
        failure(kEvUnwrapDecrypt);
        rc = -1;
      }
    }
  }
  event(TZBSP_LOG_APP, kEvUnwrapDone, static_cast<uint64_t>(static_cast<int64_t>(rc)));
  return rc;
}

// Clears the private keys and counters but leaves the client pages alone; the next init clears
// those and makes new keys.
void tzbsp_secure_channel_forget(void) {
  memset(g_records, 0, sizeof(g_records));
  memset(g_ivs, 0, sizeof(g_ivs));
  g_initialised = false;
}

uint32_t tzbsp_secure_channel_iv_counter(uint32_t client) {
  // An index out of range gives 0, the same value as a counter that has not moved yet.
  return client < kIndexes ? iv_counter(client) : 0;
}

}  // extern "C"
