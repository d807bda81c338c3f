// RPMB frames, key and write counter: the exchanges with the normal-world
// RPMB listener and the checks of what it returns. Everything that comes
// back from the listener is outside data: lengths and offsets are checked
// against the buffer before a frame is read, and every response frame is
// authenticated before its data or counter is used.
#include <string.h>

#include "secure/apps/app_listener.h"
#include "secure/crypto/ce_kernel_api.h"
#include "secure/crypto/crypto_interim.h"
#include "secure/crypto/prng.h"
#include "secure/kernel/log.h"
#include "secure/kernel/oem_config.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/smc.h"
#include "secure/security/fuse_rows.h"
#include "secure/security/rpmb.h"
#include "secure/security/rpmb_internal.h"
#include "secure/security/sw_hash_lib.h"

namespace {

// Exchanges 512-byte frames with the device through a buffer shared with the normal-world
// listener. An exchange acquires the listener, writes six header words and the request frames,
// sends, then judges the answer in a fixed order: status word, shape, then the frame checks.
// Building and checking share the kept write counter, the reliable-write group size and the device
// type, so the device query must set the last two and a counter read must set the first before
// writes can succeed. Building a write already advances the counter, and a failed write ends by
// reading it back from the device. The key is derived afresh where it is needed and wiped
// afterwards.
constexpr char kKeyLabel[] = "tzbsp application rpmb version rollback label";
// The label goes into the key derivation without its terminating zero. Changing a single character
// gives another key, and a device already programmed with the old one would no longer accept or
// produce matching MACs.
static_assert(sizeof(kKeyLabel) - 1 == 45, "the label is 45 characters");
// The software library and the crypto engine number the same algorithm differently, so the two
// constants cannot be swapped.
constexpr uint32_t kSwHmacSha256 = 3;
constexpr uint32_t kCeHmacSha256 = 2;

// Kept device state.
uint32_t g_counter;
// Frames per reliable write. The setter accepts 0, so the places that divide or group by it take 0
// as 1.
uint32_t g_rel_write = 1;
uint32_t g_device_type = TZBSP_RPMB_EMMC;

// The value means nothing until read is true; clearing the whole struct makes the next query go to
// the fuses again.
struct cached_flag {
  bool read;
  uint32_t value;
};
cached_flag g_mark, g_secured, g_test_fuse;

// The reader runs on the first call only. A fuse blown later stays unseen until the reset, unless
// the code that blew it also updates the flag, as tzbsp_rpmb_mark_provisioned does.
uint32_t cached(cached_flag* f, uint32_t (*read)(void)) {
  if (!f->read) {
    f->value = read();
    f->read = true;
  }
  return f->value;
}

uint32_t read_mark(void) { return tzbsp_fuse_fld_74178_b24() != 0 ? 1 : 0; }
uint32_t read_secured(void) {
  return tzbsp_fuse_fld_debug_combo() == 1 && tzbsp_fuse_perm_check() != 0 &&
                 tzbsp_fuse_fld_7208c() != 0
             ? 1
             : 0;
}
uint32_t read_test_fuse(void) { return tzbsp_fuse_fld_760cc() != 0 ? 1 : 0; }

// A production device derives its key from the crypto engine's hardware key.
bool hardware_key(void) { return tzbsp_rpmb_test_key_fuse() == 0 && tzbsp_rpmb_device_secured(); }

// Locked means that the provisioned mark is blown and the OEM configuration does not permit
// provisioning again. Provisioning is then refused, and an answer claiming that no key is
// programmed must itself carry a valid MAC.
bool locked(void) {
  return tzbsp_rpmb_provisioned_mark() != 0 && !tzbsp_oem_get_rpmb_key_provision();
}

void zero_key(uint8_t* key) { tzbsp_memset_byte(key, 0, TZBSP_RPMB_KEY_LEN); }

// A short count from the generator is a failure too: a partly filled nonce would weaken the proof
// that an answer is fresh.
bool nonce(uint8_t* out) {
  return tzbsp_prng_getdata(out, TZBSP_RPMB_NONCE_LEN) == TZBSP_RPMB_NONCE_LEN;
}

// HMAC-SHA-256 of the software library over one span.
int sw_mac(const uint8_t* key, const uint8_t* data, uint32_t length, uint8_t* mac) {
  const tzbsp_sw_buf in = {data, length};
  const tzbsp_sw_out_buf out = {mac, 32};
  return tzbsp_sw_hmac(key, TZBSP_RPMB_KEY_LEN, &in, 1, &out, kSwHmacSha256);
}

uint32_t per_exchange(uint32_t length) { return tzbsp_rpmb_frames_per_exchange(length); }

}  // namespace

// --- Listener exchange helpers (shared with the partition layer) ---------

uint16_t rpmb_be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t rpmb_be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
void rpmb_put_be16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void rpmb_put_be32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Words use the processor's own byte order, unlike the big-endian frame fields. A word outside the
// buffer reads as 0 and a write to one is dropped; the 64-bit sum keeps a large index from
// wrapping past the check.
uint32_t rpmb_exchange::word(uint32_t i) const {
  uint32_t v = 0;
  if (uint64_t{i} * 4 + 4 <= length) memcpy(&v, buffer + i * 4, 4);
  return v;
}
void rpmb_exchange::set_word(uint32_t i, uint32_t v) {
  if (uint64_t{i} * 4 + 4 <= length) memcpy(buffer + i * 4, &v, 4);
}

// On success the caller owns the listener until rpmb_release. On failure nothing is held and the
// pointers are null, so there is nothing to release.
int rpmb_acquire(rpmb_exchange* x) {
  x->listener = nullptr;
  x->buffer = nullptr;
  x->length = 0;
  if (tzbsp_listener_acquire(TZBSP_RPMB_LISTENER_ID, &x->listener) != 0) return -1;
  const uint64_t size = tzbsp_listener_get_buf_len(x->listener);
  // Lengths are kept in 32 bits, so a larger buffer is used only up to 0xffffffff bytes instead of
  // having its size truncated.
  x->length = size > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(size);
  x->buffer = static_cast<uint8_t*>(phys_ptr(tzbsp_listener_get_buf(x->listener), x->length));
  if (x->buffer == nullptr) {
    tzbsp_listener_release(x->listener);
    x->listener = nullptr;
    return -1;
  }
  return 0;
}

// Reports only whether the call itself went through. The listener's own status lies in the buffer,
// and the caller must still read it after a 0 from here.
int rpmb_send(rpmb_exchange* x) {
  const int r = tzbsp_listener_send(x->listener, tzbsp_smc_cur_results());
  return r < 0 ? -1 : 0;
}

// Clearing the pointer makes a second release do nothing.
void rpmb_release(rpmb_exchange* x) {
  if (x->listener != nullptr) tzbsp_listener_release(x->listener);
  x->listener = nullptr;
  x->buffer = nullptr;
}

bool rpmb_is_ufs(void) { return g_device_type == TZBSP_RPMB_UFS; }

void rpmb_log(uint32_t event) { tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{event}); }
void rpmb_log(uint32_t event, int64_t value) {
  tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx)", uint64_t{event}, static_cast<uint64_t>(value));
}

void rpmb_counter_advance(void) { ++g_counter; }

// The MAC covers bytes 228 to 511 and lands in bytes 196 to 227, so the data, nonce, counter,
// address, block count and type must all be in place before this call. Returns -1 when the key
// cannot be derived and -15 when the MAC fails.
int rpmb_mac_frame(uint8_t* frame) {
  uint8_t key[TZBSP_RPMB_KEY_LEN];
  if (tzbsp_rpmb_get_key(key) != 0) {
    zero_key(key);
    return -1;
  }
  const int r =
      sw_mac(key, frame + TZBSP_RPMB_OFF_DATA, TZBSP_RPMB_TAIL, frame + TZBSP_RPMB_OFF_MAC);
  zero_key(key);
  return r != 0 ? -15 : 0;
}

// Clears 536 bytes, the 24-byte header area and one frame, without looking at the length, so
// callers check the size first. It must run before the frame is built, since it would wipe it.
void rpmb_single_frame_request(rpmb_exchange& x, uint32_t command, uint32_t word4, uint32_t word5) {
  memset(x.buffer, 0, 536);
  x.set_word(0, command);
  x.set_word(1, 1);
  x.set_word(2, TZBSP_RPMB_FRAME);
  x.set_word(3, TZBSP_RPMB_FRAMES_AT);
  x.set_word(4, word4);
  x.set_word(5, word5);
}

int rpmb_read_single_frame(rpmb_exchange& x, const uint8_t* nonce, uint32_t type,
                           uint32_t fail_event, uint32_t shape_event, uint8_t** frame) {
  // The status word is judged before anything else in the answer, and a nonzero one is returned
  // unchanged. The frame pointer may be set even when the later check fails, so the caller may use
  // it only after a 0.
  int r = rpmb_send(&x);
  if (r != 0 || (r = static_cast<int32_t>(x.word(1))) != 0) {
    rpmb_log(fail_event, r);
    return r;
  }
  if (!rpmb_read_response_fits(x, 1)) {
    rpmb_log(shape_event);
    return -2;
  }
  *frame = x.buffer + x.word(3);
  r = tzbsp_rpmb_check_read_response(*frame, 1, nonce, type, x.listener);
  if (r != 0) rpmb_log(fail_event, r);
  return r;
}

// A read-type response of n frames: command, zero status checked by the
// caller; length word n x 512, and the frames plus their MAC scratch inside
// the buffer.
bool rpmb_read_response_fits(const rpmb_exchange& x, uint32_t n) {
  const uint64_t frames = uint64_t{n} * TZBSP_RPMB_FRAME;
  const uint64_t scratch = uint64_t{n} * TZBSP_RPMB_TAIL;
  if (x.word(0) != TZBSP_RPMB_CMD_READ || x.word(2) != frames) return false;
  // This test comes first so that the subtraction below cannot wrap. For one frame in an 816-byte
  // buffer the scratch takes 284 bytes, which leaves 532 and lets the frame start at offset 20 at
  // the latest.
  if (x.length < frames + scratch) return false;
  return uint64_t{x.word(3)} + frames <= x.length - scratch;
}

// Each frame of a read response names the address its group was read
// from (the MACed address field): one for the whole read on eMMC, one per
// request frame of the reliable-write count on UFS. A validly MACed frame
// of another address is the device's answer to another read and is refused
// like one with another nonce.
int rpmb_check_read_addresses(const uint8_t* frames, uint32_t m, uint32_t sector) {
  const uint32_t r = g_rel_write == 0 ? 1 : g_rel_write;
  for (uint32_t i = 0; i < m; ++i) {
    // With a group size of 4 and sector 10 on UFS, frame 5 belongs to the second group: 5 / 4 * 4
    // = 4, so its address must be 24. On eMMC every frame names 20. Only the low 16 bits are
    // compared because the field holds no more.
    const uint32_t want = rpmb_is_ufs() ? 2 * sector + i / r * r : 2 * sector;
    if (rpmb_be16(frames + uint64_t{i} * TZBSP_RPMB_FRAME + TZBSP_RPMB_OFF_ADDRESS) !=
        (want & 0xffff)) {
      rpmb_log(0x5000064);
      return -17;
    }
  }
  return 0;
}

// The offset is compared with the length before the subtraction, which therefore cannot wrap. No
// scratch space is required here, because the MAC of a single write answer is computed over the
// frame in place.
bool rpmb_write_response_fits(const rpmb_exchange& x) {
  return x.word(0) == TZBSP_RPMB_CMD_WRITE && x.word(2) == TZBSP_RPMB_FRAME &&
         x.word(3) <= x.length && x.length - x.word(3) >= TZBSP_RPMB_FRAME;
}

extern "C" {

// A frame costs 796 bytes: 512 for itself and 284 for its copied MAC input, after 20 bytes set
// aside. The result is rounded down to even so that full exchanges end on a sector boundary. 20480
// bytes give 25, hence 24; 816 bytes give 1, hence 0.
uint32_t tzbsp_rpmb_frames_per_exchange(uint32_t length) {
  if (length < 20) return 0;
  return ((length - 20) / (TZBSP_RPMB_FRAME + TZBSP_RPMB_TAIL)) & ~1u;
}

uint32_t tzbsp_rpmb_provisioned_mark(void) { return cached(&g_mark, read_mark); }
uint32_t tzbsp_rpmb_device_secured(void) { return cached(&g_secured, read_secured); }
uint32_t tzbsp_rpmb_test_key_fuse(void) { return cached(&g_test_fuse, read_test_fuse); }

int tzbsp_rpmb_mark_provisioned(void) {
  if (tzbsp_rpmb_provisioned_mark() != 0) return 0;
  const int r = tzbsp_fuse_blow_arb_enable();
  // The kept flag is updated along with the fuse, so locked() sees the mark at once. A failed blow
  // leaves the flag as it was.
  if (r == 0) g_mark = {true, 1};
  return r;
}

void tzbsp_rpmb_set_rel_write_count(uint32_t count) { g_rel_write = count; }
uint32_t tzbsp_rpmb_get_rel_write_count(void) { return g_rel_write; }
void tzbsp_rpmb_set_device_type(uint32_t type) { g_device_type = type; }
uint32_t tzbsp_rpmb_get_device_type(void) { return g_device_type; }
uint32_t tzbsp_rpmb_get_counter(void) { return g_counter; }

// Takes the counter without checking the frame, so the frame must already have passed the nonce
// and MAC checks.
int tzbsp_rpmb_store_counter(const uint8_t* frame) {
  if (frame == nullptr) {
    rpmb_log(0x500003A);
    return -2;
  }
  g_counter = rpmb_be32(frame + TZBSP_RPMB_OFF_COUNTER);
  return 0;
}

int tzbsp_rpmb_map_result(uint32_t device_result) {
  // The index is the device's result code: 2 gives -9 and 7 gives -14, the code for a missing key
  // that several callers treat specially. Codes above 10, including any with bit 7 set, give -2.
  static const int kMap[] = {0, -8, -9, -10, -11, -12, -13, -14, -23, -24, -25};
  return device_result < sizeof(kMap) / sizeof(kMap[0]) ? kMap[device_result] : -2;
}

// The caller owns the key in out and must wipe it. After a failed derivation out holds zeros, not
// a partial key.
int tzbsp_rpmb_get_key(uint8_t* out) {
  if (out == nullptr) return -16;
  tzbsp_memset_byte(out, 0, TZBSP_RPMB_KEY_LEN);
  uint8_t input[TZBSP_RPMB_KEY_LEN], context[TZBSP_RPMB_KEY_LEN];
  tzbsp_oem_get_rpmb_key_context(context);
  const bool hw = hardware_key();
  if (!hw) tzbsp_oem_get_rpmb_test_key(input);
  // A null input key selects the crypto engine's hardware key; otherwise the key from the OEM
  // configuration is used. The label and context are the same in both cases.
  const int r = tzbsp_kdf(hw ? nullptr : input, TZBSP_RPMB_KEY_LEN,
                          reinterpret_cast<const uint8_t*>(kKeyLabel), sizeof(kKeyLabel) - 1,
                          context, sizeof(context), out, TZBSP_RPMB_KEY_LEN);
  zero_key(input);
  if (r != 0) {
    zero_key(out);
    return -1;
  }
  return 0;
}

int tzbsp_rpmb_build_key_frame(uint8_t* frame, const uint8_t* key) {
  if (frame == nullptr || key == nullptr) return -2;
  memset(frame, 0, TZBSP_RPMB_FRAME);
  // The key travels in the MAC field, in clear, so this frame carries no MAC. The buffer it is
  // built in has to be wiped after the exchange.
  memcpy(frame + TZBSP_RPMB_OFF_MAC, key, TZBSP_RPMB_KEY_LEN);
  rpmb_put_be16(frame + TZBSP_RPMB_OFF_TYPE, TZBSP_RPMB_REQ_KEY);
  return 0;
}

int tzbsp_rpmb_build_counter_frame(uint8_t* frame, uint8_t* nonce_out) {
  if (frame == nullptr || nonce_out == nullptr) return -2;
  memset(frame, 0, TZBSP_RPMB_FRAME);
  if (!nonce(frame + TZBSP_RPMB_OFF_NONCE)) {
    rpmb_log(0x5000026);
    return -16;
  }
  rpmb_put_be16(frame + TZBSP_RPMB_OFF_TYPE, TZBSP_RPMB_REQ_COUNTER);
  // The caller's copy is what the answer is compared with, since the frame lies in the buffer that
  // the listener writes to.
  memcpy(nonce_out, frame + TZBSP_RPMB_OFF_NONCE, TZBSP_RPMB_NONCE_LEN);
  return 0;
}

int tzbsp_rpmb_build_read_frames(uint8_t* frames, uint32_t q, uint32_t sector, uint32_t m,
                                 uint8_t* nonce_out) {
  if (frames == nullptr || nonce_out == nullptr || q == 0) {
    rpmb_log(0x5000027);
    return -2;
  }
  memset(frames, 0, uint64_t{q} * TZBSP_RPMB_FRAME);
  if (!nonce(nonce_out)) {
    rpmb_log(0x5000028);
    return -16;
  }
  const uint32_t r = g_rel_write == 0 ? 1 : g_rel_write;
  // On eMMC one request frame covers the whole read and the other q - 1 stay zero; the frame's
  // block count stays 0 as well. UFS needs one request for each group.
  const uint32_t built = rpmb_is_ufs() ? q : 1;
  uint32_t remaining = m;
  for (uint32_t j = 0; j < built; ++j) {
    uint8_t* f = frames + j * TZBSP_RPMB_FRAME;
    memcpy(f + TZBSP_RPMB_OFF_NONCE, nonce_out, TZBSP_RPMB_NONCE_LEN);
    rpmb_put_be16(f + TZBSP_RPMB_OFF_TYPE, TZBSP_RPMB_REQ_READ);
    if (rpmb_is_ufs()) {
      // For 10 frames and a group size of 4, the three UFS requests ask for 4, 4 and 2 frames at
      // addresses 2 * sector, plus 4 and plus 8.
      const uint32_t count = remaining < r ? remaining : r;
      rpmb_put_be16(f + TZBSP_RPMB_OFF_ADDRESS, 2 * sector + j * r);
      rpmb_put_be16(f + TZBSP_RPMB_OFF_BLOCKS, count);
      remaining -= count;
    } else {
      rpmb_put_be16(f + TZBSP_RPMB_OFF_ADDRESS, 2 * sector);
    }
  }
  return 0;
}

int tzbsp_rpmb_build_write_frames(uint32_t zero_mode, uint32_t* group, uint32_t* built,
                                  uint32_t sector, uint32_t n, const uint8_t* data,
                                  uint8_t* frames) {
  if (data == nullptr || frames == nullptr || group == nullptr || built == nullptr || n == 0) {
    rpmb_log(0x5000029);
    return -2;
  }
  // Picks the group size g, the frames that one MAC and one counter value cover, and the number f
  // of frames to build. On eMMC f can be smaller than n, so the caller must continue from built
  // and not from what it asked for.
  const uint32_t r = g_rel_write == 0 ? 1 : g_rel_write;
  const uint32_t a = 2 * sector;
  uint32_t g, f = n;
  if (rpmb_is_ufs()) {
    g = n < r ? n : r;
  } else {
    g = n % r == 0 ? r : (n % 2 == 0 ? 2 : 1);
    if (a % g != 0) {
      // An unaligned start is built in small groups up to the next boundary. With a group size of
      // 32, sector 5 and 32 frames, the address is 10, so f = 22 and g = 2; the next call then
      // starts aligned at address 32.
      f = (a / g + 1) * g - a;
      g = g > 2 ? 2 : 1;
    }
  }
  uint8_t key[TZBSP_RPMB_KEY_LEN];
  if (tzbsp_rpmb_get_key(key) != 0) {
    zero_key(key);
    rpmb_log(0x500002A);
    return -1;
  }
  memset(frames, 0, uint64_t{f} * TZBSP_RPMB_FRAME);
  // Scratch space directly behind the frames, reused by each group. Frames are not contiguous in
  // their MACed parts, so the 284-byte tails are copied together to form one span.
  uint8_t* tails = frames + f * TZBSP_RPMB_FRAME;
  for (uint32_t start = 0; start < f; start += g) {
    const uint32_t count = f - start < g ? f - start : g;
    for (uint32_t j = 0; j < count; ++j) {
      uint8_t* fr = frames + (start + j) * TZBSP_RPMB_FRAME;
      rpmb_put_be16(fr + TZBSP_RPMB_OFF_TYPE, TZBSP_RPMB_REQ_WRITE);
      // All frames of a group carry the same block count, start address and counter, because the
      // device takes the group as one write.
      rpmb_put_be16(fr + TZBSP_RPMB_OFF_BLOCKS, count);
      rpmb_put_be16(fr + TZBSP_RPMB_OFF_ADDRESS, a + start);
      rpmb_put_be32(fr + TZBSP_RPMB_OFF_COUNTER, g_counter);
      // In zero mode data is a single 256-byte block used for every frame, so the offset must not
      // be applied.
      memcpy(fr + TZBSP_RPMB_OFF_DATA, zero_mode ? data : data + (start + j) * 256, 256);
      memcpy(tails + j * TZBSP_RPMB_TAIL, fr + TZBSP_RPMB_OFF_DATA, TZBSP_RPMB_TAIL);
    }
    // Only the last frame of a group carries the MAC, which covers the tails of the whole group in
    // order.
    uint8_t* last = frames + (start + count - 1) * TZBSP_RPMB_FRAME;
    if (sw_mac(key, tails, count * TZBSP_RPMB_TAIL, last + TZBSP_RPMB_OFF_MAC) != 0) {
      zero_key(key);
      rpmb_log(0x500002B);
      return -15;
    }
    // The counter moves once per group, before the device has confirmed anything: 22 frames in
    // groups of 2 advance it by 11. The answer is checked against this advanced value, and after a
    // failure it may be ahead of the device.
    ++g_counter;
  }
  zero_key(key);
  *group = g;
  *built = f;
  return 0;
}

int tzbsp_rpmb_check_read_response(uint8_t* frames, uint32_t n, const uint8_t* nonce, uint32_t type,
                                   const tzbsp_listener* l) {
  uint8_t* base = nullptr;
  uint64_t length = 0;
  if (l != nullptr) {
    length = tzbsp_listener_get_buf_len(l);
    base = static_cast<uint8_t*>(phys_ptr(tzbsp_listener_get_buf(l), length));
  }
  // The frames and an equal number of tails must lie inside the listener's buffer, because the
  // loop writes the tails behind the frames.
  const uint64_t span = uint64_t{n} * (TZBSP_RPMB_FRAME + TZBSP_RPMB_TAIL);
  if (frames == nullptr || nonce == nullptr || base == nullptr || n == 0 || frames < base ||
      static_cast<uint64_t>(frames - base) > length || length - (frames - base) < span) {
    rpmb_log(0x500002C);
    return -2;
  }
  uint8_t key[TZBSP_RPMB_KEY_LEN];
  if (tzbsp_rpmb_get_key(key) != 0) {
    zero_key(key);
    rpmb_log(0x5000030);
    return -1;
  }
  uint8_t* tails = frames + n * TZBSP_RPMB_FRAME;
  const uint32_t r = g_rel_write == 0 ? 1 : g_rel_write;
  // Keeps the first type, result or nonce error while the loop goes on to the MAC. A bad MAC
  // returns -9 at once and so overrides it: a kept error is only reported for an answer that was
  // authenticated.
  int result = 0;
  uint32_t group_start = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* fr = frames + i * TZBSP_RPMB_FRAME;
    if (rpmb_be16(fr + TZBSP_RPMB_OFF_TYPE) != type * 0x100 && result == 0) {
      rpmb_log(0x500002D);
      result = -2;
    }
    const uint16_t device = rpmb_be16(fr + TZBSP_RPMB_OFF_RESULT);
    if (device != 0) {
      rpmb_log(0x500002E);
      const int mapped = tzbsp_rpmb_map_result(device);
      if (result == 0) result = mapped;
      // A device without a key cannot MAC its answer, so -14 is returned straight away while
      // provisioning is still open. On a locked device the claim has to pass the MAC check like
      // any other answer.
      if (mapped == -14 &&
          (tzbsp_rpmb_provisioned_mark() == 0 || tzbsp_oem_get_rpmb_key_provision())) {
        zero_key(key);
        return -14;
      }
    }
    if (tzbsp_memcmp_consttime(fr + TZBSP_RPMB_OFF_NONCE, nonce, TZBSP_RPMB_NONCE_LEN) != 0 &&
        result == 0) {
      rpmb_log(0x500002F);
      result = -17;
    }
    memcpy(tails + i * TZBSP_RPMB_TAIL, fr + TZBSP_RPMB_OFF_DATA, TZBSP_RPMB_TAIL);
    // On eMMC one MAC in the last frame covers the whole answer. On UFS each group has its own: 10
    // frames with a group size of 4 are checked at frames 3, 7 and 9, the last group holding two.
    const uint32_t group = rpmb_is_ufs() ? r : n;
    if (i + 1 == n || i + 1 - group_start == group) {
      uint8_t mac[32];
      if (tzbsp_hmac(kCeHmacSha256, tails + group_start * TZBSP_RPMB_TAIL,
                     (i + 1 - group_start) * TZBSP_RPMB_TAIL, key, TZBSP_RPMB_KEY_LEN, mac) != 0) {
        zero_key(key);
        rpmb_log(0x5000031);
        return -15;
      }
      if (tzbsp_memcmp_consttime(mac, fr + TZBSP_RPMB_OFF_MAC, sizeof(mac)) != 0) {
        zero_key(key);
        rpmb_log(0x5000032);
        return -9;
      }
      group_start = i + 1;
    }
  }
  zero_key(key);
  return result;
}

int tzbsp_rpmb_check_write_response(const uint8_t* frame, uint32_t type) {
  if (frame == nullptr) {
    rpmb_log(0x5000033);
    return -2;
  }
  if (rpmb_be16(frame + TZBSP_RPMB_OFF_TYPE) != type * 0x100) {
    rpmb_log(0x5000034);
    return -2;
  }
  int r = 0;
  const uint16_t device = rpmb_be16(frame + TZBSP_RPMB_OFF_RESULT);
  // Key answers always enter this block, even with result 0, so the event is logged for a success
  // too.
  if (device != 0 || type == TZBSP_RPMB_REQ_KEY) {
    rpmb_log(0x5000035);
    r = tzbsp_rpmb_map_result(device);
    // On a locked device every answer goes on to the MAC and counter checks. Otherwise a key
    // answer returns its mapped result here, except -14, and a write answer returns here only for
    // -14; other write errors must be authenticated before they are reported.
    const bool go_on = locked() || (type == TZBSP_RPMB_REQ_KEY && r == -14) ||
                       (type != TZBSP_RPMB_REQ_KEY && r != -14);
    if (!go_on) return r;
  }
  uint8_t key[TZBSP_RPMB_KEY_LEN];
  if (tzbsp_rpmb_get_key(key) != 0) {
    zero_key(key);
    rpmb_log(0x5000036);
    return -1;
  }
  uint8_t mac[32];
  const int h = sw_mac(key, frame + TZBSP_RPMB_OFF_DATA, TZBSP_RPMB_TAIL, mac);
  zero_key(key);
  if (h != 0) {
    rpmb_log(0x5000037);
    return -15;
  }
  if (tzbsp_memcmp_consttime(mac, frame + TZBSP_RPMB_OFF_MAC, sizeof(mac)) != 0) {
    rpmb_log(0x5000038);
    return -9;
  }
  // The kept counter already includes the groups just sent, so the device's value must equal it
  // exactly. An answer to an earlier write carries a lower value and gives -10.
  if (rpmb_be32(frame + TZBSP_RPMB_OFF_COUNTER) != g_counter) {
    rpmb_log(0x5000039);
    return -10;
  }
  // Still the device's mapped error if there was one: passing the checks proves who answered, not
  // that the write succeeded.
  return r;
}

int tzbsp_rpmb_read_counter(void) {
  rpmb_exchange x;
  if (rpmb_acquire(&x) != 0) {
    rpmb_log(0x5000002);
    return -1;
  }
  int r = 0;
  uint8_t expected[TZBSP_RPMB_NONCE_LEN];
  // 816 is 20 plus 512 for the frame and 284 for its MAC input, the same sum that
  // tzbsp_rpmb_frames_per_exchange uses.
  if (x.length < 816) {
    rpmb_log(0x500004F);
    r = -2;
  } else {
    rpmb_single_frame_request(x, TZBSP_RPMB_CMD_READ, 0, 0);
    r = tzbsp_rpmb_build_counter_frame(x.buffer + TZBSP_RPMB_FRAMES_AT, expected);
    uint8_t* frame = nullptr;
    if (r != 0) {
      rpmb_log(0x5000003, r);
    } else if ((r = rpmb_read_single_frame(x, expected, TZBSP_RPMB_REQ_COUNTER, 0x5000005,
                                           0x5000004, &frame)) == 0) {
      tzbsp_rpmb_store_counter(frame);
    }
  }
  rpmb_release(&x);
  return r;
}

int tzbsp_rpmb_query_device(uint32_t* total, uint32_t version) {
  if (total == nullptr) {
    rpmb_log(0x5000006);
    return -2;
  }
  // Once the service is open the listener is not asked again, so the group size and device type
  // cannot change between exchanges through this call.
  if (tzbsp_rpmb_device_record()->initialised) {
    *total = tzbsp_rpmb_device_record()->total;
    return 0;
  }
  rpmb_exchange x;
  if (rpmb_acquire(&x) != 0) {
    rpmb_log(0x5000007);
    return -1;
  }
  int r = 0;
  if (x.length < 40) {
    rpmb_log(0x500004D);
    r = -2;
  } else {
    x.set_word(0, TZBSP_RPMB_CMD_QUERY);
    x.set_word(1, version);
    if ((r = rpmb_send(&x)) != 0) {
      rpmb_log(0x500000A, r);
    } else if (x.word(2) != 0) {
      r = static_cast<int32_t>(x.word(2));
      rpmb_log(0x500000A, r);
    } else if (x.word(1) != version) {
      rpmb_log(0x5000008, version);
      r = -5;
    } else if (x.word(0) != TZBSP_RPMB_CMD_QUERY || x.word(3) < 256 || x.word(3) > 32768 ||
               x.word(4) == 0) {
      rpmb_log(0x5000009);
      r = -2;
    } else {
      *total = x.word(3);
      g_rel_write = x.word(4);
      // Version 1 answers carry no device type, so the kept one stays in force.
      if (x.word(1) > 1) g_device_type = x.word(5);
    }
  }
  rpmb_release(&x);
  return r;
}

// Splits the read into exchanges that fit the buffer. Data reaches out only after its exchange has
// passed all checks, but a later failure leaves the earlier exchanges' data there, so out is
// complete only when 0 is returned. A count of 0 gives -1.
int tzbsp_rpmb_read_frames(uint32_t sector, uint32_t frames, uint8_t* out) {
  if (out == nullptr) return -2;
  rpmb_exchange x;
  if (rpmb_acquire(&x) != 0) {
    rpmb_log(0x500000B);
    return -1;
  }
  const uint32_t m_max = per_exchange(x.length);
  int r = 0;
  if (x.length < 20 || m_max == 0) {
    r = -2;
  } else if (frames == 0) {
    r = -1;
  }
  const uint32_t rel = g_rel_write == 0 ? 1 : g_rel_write;
  for (uint32_t done = 0; r == 0 && done < frames; done += m_max) {
    const uint32_t m = frames - done < m_max ? frames - done : m_max;
    // Two frames make a sector, and m_max is even, so each new exchange starts on a whole sector.
    const uint32_t at = sector + done / 2;
    // Rounded up: 10 frames with a group size of 4 need 3 request frames.
    const uint32_t q = m > rel ? (m + rel - 1) / rel : 1;
    if (x.length < uint64_t{q} * TZBSP_RPMB_FRAME + 24 ||
        x.length < uint64_t{m} * (TZBSP_RPMB_FRAME + TZBSP_RPMB_TAIL) + 20) {
      rpmb_log(0x5000050);
      r = -2;
      break;
    }
    memset(x.buffer, 0, TZBSP_RPMB_FRAMES_AT + q * TZBSP_RPMB_FRAME);
    x.set_word(0, TZBSP_RPMB_CMD_READ);
    // The answer's status comes back in this same word. If the listener leaves the buffer
    // untouched, the nonzero frame count is taken as a failure.
    x.set_word(1, m);
    x.set_word(2, q * TZBSP_RPMB_FRAME);
    x.set_word(3, TZBSP_RPMB_FRAMES_AT);
    uint8_t expected[TZBSP_RPMB_NONCE_LEN];
    r = tzbsp_rpmb_build_read_frames(x.buffer + TZBSP_RPMB_FRAMES_AT, q, at, m, expected);
    if (r != 0) {
      rpmb_log(0x500000C, r);
      break;
    }
    if ((r = rpmb_send(&x)) != 0) {
      rpmb_log(0x500000E, r);
      break;
    }
    if (x.word(1) != 0) {
      r = static_cast<int32_t>(x.word(1));
      rpmb_log(0x500000E, r);
      break;
    }
    if (!rpmb_read_response_fits(x, m)) {
      rpmb_log(0x500000D);
      r = -2;
      break;
    }
    uint8_t* response = x.buffer + x.word(3);
    r = tzbsp_rpmb_check_read_response(response, m, expected, TZBSP_RPMB_REQ_READ, x.listener);
    // The address check comes after the MAC check, because an address field proves something only
    // once it is authenticated.
    if (r == 0) r = rpmb_check_read_addresses(response, m, at);
    if (r != 0) {
      rpmb_log(0x500000E, r);
      break;
    }
    for (uint32_t i = 0; i < m; ++i) {
      memcpy(out + uint64_t{done + i} * 256, response + i * TZBSP_RPMB_FRAME + TZBSP_RPMB_OFF_DATA,
             256);
    }
  }
  rpmb_release(&x);
  return r;
}

// Sends the frames in as many exchanges as the buffer requires. In zero mode data may be null,
// since a block of zeros is written instead. Earlier exchanges stay written when a later one
// fails.
int tzbsp_rpmb_write_frames(uint32_t sector, uint32_t frames, const uint8_t* data,
                            uint32_t zero_mode) {
  static const uint8_t kZeros[256] = {};
  if (data == nullptr && !zero_mode) return -2;
  rpmb_exchange x;
  if (rpmb_acquire(&x) != 0) {
    rpmb_log(0x500000F);
    return -1;
  }
  if (x.length < 20) {
    rpmb_release(&x);
    return -2;
  }
  const uint32_t m = per_exchange(x.length);
  const uint32_t rel = g_rel_write == 0 ? 1 : g_rel_write;
  uint32_t g0 = rel;
  // When one full group does not fit, UFS takes as many frames as the buffer holds, and eMMC falls
  // back to groups of 2. With room for 24 frames and a group size of 32 that gives 24 and 2.
  if (m / rel == 0) g0 = rpmb_is_ufs() ? m : 2;
  int r = frames == 0 ? -1 : 0;
  // A UFS buffer without room for one frame has no group size to divide by:
  // the buffer is too small for any exchange.
  if (r == 0 && g0 == 0) {
    rpmb_log(0x5000051);
    r = -2;
  }
  uint32_t at = sector, done = 0;
  while (r == 0 && done < frames) {
    const uint32_t remaining = frames - done;
    const uint32_t p = m / g0;
    uint32_t f0;
    // Sends whole groups while it can and leaves the rest for a shorter exchange. With room for 24
    // frames, a group size of 8 and 20 frames left, this sends 16 and then 4.
    if (remaining > p * g0) {
      f0 = p * g0;
    } else if (remaining < g0) {
      f0 = remaining;
    } else {
      f0 = remaining / g0 * g0;
    }
    // f0 is 0 when an eMMC buffer has no room for two frames; stopping here also keeps the loop
    // from running without progress.
    if (f0 == 0 || x.length < uint64_t{f0} * (TZBSP_RPMB_FRAME + TZBSP_RPMB_TAIL) + 24 ||
        x.length < 536) {
      rpmb_log(0x5000051);
      r = -2;
      break;
    }
    uint32_t g = 0, f = 0;
    const uint8_t* from = zero_mode ? kZeros : data + uint64_t{done} * 256;
    r = tzbsp_rpmb_build_write_frames(zero_mode, &g, &f, at, f0, from,
                                      x.buffer + TZBSP_RPMB_FRAMES_AT);
    if (r != 0) {
      rpmb_log(0x5000010, r);
      break;
    }
    x.set_word(0, TZBSP_RPMB_CMD_WRITE);
    x.set_word(1, f);
    x.set_word(2, f * TZBSP_RPMB_FRAME);
    x.set_word(3, TZBSP_RPMB_FRAMES_AT);
    x.set_word(4, 256);
    x.set_word(5, g);
    if ((r = rpmb_send(&x)) != 0) {
      rpmb_log(0x5000012, r);
      break;
    }
    if (x.word(1) != 0) {
      r = static_cast<int32_t>(x.word(1));
      rpmb_log(0x5000012, r);
      break;
    }
    if (!rpmb_write_response_fits(x)) {
      rpmb_log(0x5000011);
      r = -2;
      break;
    }
    r = tzbsp_rpmb_check_write_response(x.buffer + x.word(3), TZBSP_RPMB_REQ_WRITE);
    if (r != 0) {
      rpmb_log(0x5000012, r);
      break;
    }
    // Steps by what was built, not by f0: if 22 of 32 frames were built to reach a boundary, the
    // address moves on by 11 sectors and 10 frames remain.
    at += f / 2;
    done += f;
  }
  // Released before the counter is read again, because tzbsp_rpmb_read_counter acquires the
  // listener for itself.
  rpmb_release(&x);
  // The kept counter follows the device again after any failure.
  if (r != 0) tzbsp_rpmb_read_counter();
  return r;
}

int tzbsp_rpmb_zero_sectors(uint32_t sector, uint32_t count) {
  // Keeps 2 * count within 32 bits; a wrapped product would clear fewer sectors than asked and
  // still report success.
  if (count > 0x7fffffffu) return -2;
  return tzbsp_rpmb_write_frames(sector, 2 * count, nullptr, 1);
}

int tzbsp_rpmb_program_key(uint8_t* key, uint32_t length) {
  if (key == nullptr || length != TZBSP_RPMB_KEY_LEN) return -2;
  // A counter answer that passes its checks proves that the device already holds this key, so
  // there is nothing to program. This runs before the listener is acquired, as it makes an
  // exchange of its own.
  if (tzbsp_rpmb_read_counter() == 0) {
    rpmb_log(0x500001F);
    zero_key(key);
    return -18;
  }
  rpmb_exchange x;
  if (rpmb_acquire(&x) != 0) {
    rpmb_log(0x5000020);
    zero_key(key);
    return -1;
  }
  int r = 0;
  if (x.length < 816) {
    rpmb_log(0x5000053);
    r = -2;
  } else {
    rpmb_single_frame_request(x, TZBSP_RPMB_CMD_WRITE, 256, 1);
    r = tzbsp_rpmb_build_key_frame(x.buffer + TZBSP_RPMB_FRAMES_AT, key);
    if (r != 0) {
      rpmb_log(0x5000021, r);
    } else {
      r = rpmb_send(&x);
      // Wiped as soon as the frame is sent, whatever the outcome; the check of the answer derives
      // the key again when it needs it.
      zero_key(key);
      if (r != 0) {
        rpmb_log(0x5000023, r);
      } else if (x.word(1) != 0) {
        r = static_cast<int32_t>(x.word(1));
        rpmb_log(0x5000023, r);
      } else if (!rpmb_write_response_fits(x)) {
        rpmb_log(0x5000022);
        r = -2;
      } else {
        r = tzbsp_rpmb_check_write_response(x.buffer + x.word(3), TZBSP_RPMB_REQ_KEY);
        if (r != 0) rpmb_log(0x5000023, r);
      }
    }
    // The request frame in the shared buffer held the key: no copy of it
    // stays behind once the exchange is over.
    zero_key(x.buffer + TZBSP_RPMB_FRAMES_AT + TZBSP_RPMB_OFF_MAC);
  }
  zero_key(key);
  rpmb_release(&x);
  return r;
}

int tzbsp_rpmb_provision_key(uint32_t selector) {
  if (selector > 1) return -16;
  if (locked()) return -13;
  const uint32_t t = tzbsp_rpmb_test_key_fuse(), d = tzbsp_rpmb_device_secured();
  // Selector 0 needs exactly the state in which tzbsp_rpmb_get_key uses the hardware key. Selector
  // 1 needs an unsecured device, where that function takes the OEM configuration's key, so the
  // selector and the derived key always agree.
  const bool allowed = selector == 0 ? (t == 0 && d == 1) : d == 0;
  if (!allowed) return -2;
  uint8_t key[TZBSP_RPMB_KEY_LEN];
  int r = tzbsp_rpmb_get_key(key);
  if (r == 0) r = tzbsp_rpmb_program_key(key, sizeof(key));
  zero_key(key);
  if (r != 0) return r;
  // The mark is blown only after the key was programmed. Blown earlier, it could lock the device
  // after a failed attempt and block a retry with -13.
  return selector == 0 ? tzbsp_rpmb_mark_provisioned() : 0;
}

// Returns to boot values: the fuse flags are read again at their next use, and the counter is 0
// until a counter read fetches the device's value.
void tzbsp_rpmb_frames_reset(void) {
  g_counter = 0;
  g_rel_write = 1;
  g_device_type = TZBSP_RPMB_EMMC;
  g_mark = g_secured = g_test_fuse = {};
}

}  // extern "C"
