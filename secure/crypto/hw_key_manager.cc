// The hardware key manager: the service (handles, session, cache slots) and,
// beneath it, the mailbox and key-table driver. No lock: the system calls that
// reach the service are serialised by the kernel.
#include "secure/crypto/hw_key_manager.h"

#include <string.h>

#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/timer.h"

namespace {

// Mailbox register offsets.
constexpr uint64_t kIdentA = 0x000;
constexpr uint64_t kIdentB = 0x004;
constexpr uint64_t kState = 0x008;
constexpr uint64_t kFlags = 0x00c;
constexpr uint64_t kStatus = 0x010;
constexpr uint64_t kFields = 0x014;
constexpr uint64_t kResult0 = 0x018;
constexpr uint64_t kResult1 = 0x01c;
constexpr uint64_t kCommand = 0x028;
constexpr uint64_t kDataIn = 0x02c;
constexpr uint64_t kDataOut = 0x030;
constexpr uint64_t kResult2 = 0x034;
constexpr uint64_t kStatusBits = 0x038;
constexpr uint64_t kErrorBits = 0x03c;
constexpr uint64_t kCounters1 = 0x060;
constexpr uint64_t kCounters2 = 0x070;
constexpr uint64_t kId1 = 0x0f0;
constexpr uint64_t kId2 = 0x0f8;

// Key-table register offsets.
constexpr uint64_t kSlotCount = 0x004;
constexpr uint64_t kTableStatus = 0x00c;
constexpr uint64_t kSlotWordA = 0x010;
constexpr uint64_t kSlotWordB = 0x018;
constexpr uint32_t kTableBusy = 1u << 1;
constexpr uint32_t kTableError = 1u << 2;

// Mailbox states and commands.
constexpr uint32_t kIdle = 1;
constexpr uint32_t kAnswer = 22;
constexpr uint32_t kCmdComplete = 0;
constexpr uint32_t kCmdReset = 1;
constexpr uint32_t kCmdLoad = 2;
constexpr uint32_t kCmdRequest = 3;
constexpr uint32_t kCmdFour = 4;
constexpr uint32_t kCmdSix = 6;

constexpr uint32_t kMaxPolls = 101;
// Polls a reset has to reach idle in.
constexpr uint32_t kResetPolls = 100;
constexpr uint64_t kPollLimitUs = 100000;
constexpr uint32_t kStallPolls = 100;
constexpr uint64_t kSlotHoldUs = 100001;

// Exact buffer size per command.
constexpr uint32_t kSizes[14] = {24, 32, 10, 12, 12, 4, 1030, 1030, 1030, 2318, 2318, 2318, 24, 4};
constexpr uint32_t kBlobBytes = 1030;
constexpr uint32_t kBlobAnswerAt = 5;
constexpr uint32_t kBlobAnswerBytes = 1024;
constexpr uint32_t kBlobStatusAt = 1029;
constexpr uint32_t kRequestBytes = 2052;
constexpr uint32_t kRequestAnswerBytes = 266;
constexpr uint32_t kLastResultBytes = 10;
constexpr uint32_t kCountersAt = 12;  // command 12: counter set 2 after the last result

const char kInitMsg[] = "tz_km_init: %d (%u)\n";
const char kInitCountMsg[] = "tz_km_init: cache_slot_cnt: %d (%u)\n";
const char kOpenMsg[] = "tz_km_open_cm_session: %d (%u)\n";
const char kCmdMsg[] = "tz_km_cmd_service: %d (%u)\n";
const char kCmdNullMsg[] = "tz_km_cmd_service: NULL PTR (%u)\n";
const char kFreeSlotNullMsg[] = "tz_km_find_free_slot: Null SLOT PTR (%u)\n";
const char kGetKeyMsg[] = "tz_km_getkey: %d (%u)\n";
const char kGetKeyHandleMsg[] = "tz_km_getkey: hm_hdl_ptr (%u)\n";
const char kGetSlotNullMsg[] = "tz_km_get_slot: Null SLOT PTR (%u)\n";
const char kCloseMsg[] = "tz_km_close_cm_session: %d (%u)\n";
const char kCloseHandleMsg[] = "tz_km_close_cm_session: hm_hdl_ptr (%u)\n";
const char kDeinitMsg[] = "tz_km_deinit: %d (%u)\n";
const char kDeinitHandleMsg[] = "tz_km_deinit: hm_hdl_ptr (%u)\n";

bool g_inited;
uint64_t g_session_owner;
uint64_t g_session_us;
tz_km_slot* g_slots;
uint32_t g_slot_count;

uint64_t handle_id(void* h) { return reinterpret_cast<uint64_t>(h); }
uint64_t text_ref(const char* msg) { return reinterpret_cast<uint64_t>(msg); }

void log_failure(const char* msg, int64_t error, uint32_t where) {
  tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx %lx)", text_ref(msg), static_cast<uint64_t>(error),
            uint64_t{where});
}

void log_trace(const char* msg, uint32_t where) {
  tzbsp_log(TZBSP_LOG_APP, "(%x %lx)", text_ref(msg), uint64_t{where});
}

int hw_error(uint32_t error) { return -static_cast<int>(11 + error); }

// ---- Mailbox ----

uint32_t mbox_read(uint64_t r) { return hwio_read32(TZ_KM_MAILBOX + r); }
void mbox_write(uint64_t r, uint32_t v) { hwio_write32(TZ_KM_MAILBOX + r, v); }
uint32_t mbox_state() { return mbox_read(kState) & 0xff; }

// Polls until the state differs from `from` (into *now): at most 101 polls
// or 100 ms, whichever ends first.
int wait_change(uint32_t from, uint32_t* now) {
  const uint64_t start = tzbsp_cur_time_us();
  for (uint32_t i = 0; i < kMaxPolls; ++i) {
    uint32_t s = mbox_state();
    if (s != from) {
      if (now != nullptr) *now = s;
      return 0;
    }
    if (tzbsp_cur_time_us() - start >= kPollLimitUs) break;
  }
  return TZ_KM_MBOX_TIMEOUT;
}

// Polls until the state is `want`: at most `polls` polls (101 unless
// given) or 100 ms, whichever ends first.
int wait_for(uint32_t want, uint32_t polls = kMaxPolls) {
  const uint64_t start = tzbsp_cur_time_us();
  for (uint32_t i = 0; i < polls; ++i) {
    if (mbox_state() == want) return 0;
    if (tzbsp_cur_time_us() - start >= kPollLimitUs) break;
  }
  return TZ_KM_MBOX_TIMEOUT;
}

void start_command(uint32_t command, uint32_t arg) {
  mbox_write(kCommand, (arg & 0xf) << 8 | command);
}

// Brings the manager to idle: resting states complete, passing states are
// waited out, the rest are reset.
int to_idle() {
  const uint32_t s = mbox_state();
  if (s == kIdle) return 0;
  if (s == 0 || (s >= 2 && s <= 8) || s == 12) {
    mbox_write(kCommand, (mbox_read(kCommand) & 0xf00) | kCmdComplete);
    int rc = wait_change(s, nullptr);
    if (rc != 0) return rc;
  } else if (s == 9 || s == 13 || s == 14 || s == 16 || s == 20 || s == 21 || s == kAnswer) {
    int rc = wait_change(s, nullptr);
    if (rc != 0) return rc;
  } else if (s != 10 && s != 11 && s != 15) {
    return TZ_KM_MBOX_BAD_STATE;
  }
  if (mbox_state() == kIdle) return 0;
  mbox_write(kCommand, (mbox_read(kCommand) & 0xf00) | kCmdReset);
  return wait_for(kIdle, kResetPolls);
}

// Sends bytes through the data-in register while the manager stays in
// `state`, each word read back; then waits for the state to move on and
// gives the state it moved to.
int data_in(const uint8_t* bytes, uint32_t len, uint32_t state, uint32_t* next) {
  for (uint32_t at = 0; at < len; at += 4) {
    uint32_t s = mbox_state();
    if (s != state) {  // the transfer ended early
      *next = s;
      return 0;
    }
    uint32_t word = 0;
    for (uint32_t b = 0; b < 4 && at + b < len; ++b) word |= uint32_t{bytes[at + b]} << (8 * b);
    mbox_write(kDataIn, word);
    if (mbox_read(kDataIn) != word) return TZ_KM_MBOX_READBACK;
  }
  for (uint32_t i = 0; i < kStallPolls; ++i) {
    uint32_t s = mbox_state();
    if (s != state) {
      *next = s;
      return 0;
    }
  }
  return TZ_KM_MBOX_STALLED;
}

// Takes bytes from the data-out register while the answer is offered.
int data_out(uint8_t* bytes, uint32_t len) {
  for (uint32_t at = 0; at < len; at += 4) {
    if (mbox_state() != kAnswer) return 0;
    uint32_t word = mbox_read(kDataOut);
    mbox_write(kDataOut, word);
    for (uint32_t b = 0; b < 4 && at + b < len; ++b)
      bytes[at + b] = static_cast<uint8_t>(word >> (8 * b));
  }
  return 0;
}

void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

void read_words(uint64_t first, uint32_t count, uint8_t* out) {
  for (uint32_t i = 0; i < count; ++i) put32(out + 4 * i, mbox_read(first + 4 * i));
}

// The read commands fill records whose fields sit at their natural
// alignment; the gaps between them read as zero.
void read_last_result(uint8_t* out) {
  const uint32_t r0 = mbox_read(kResult0);
  const uint32_t r1 = mbox_read(kResult1);
  memset(out, 0, kLastResultBytes);
  out[0] = static_cast<uint8_t>(mbox_read(kResult2));
  out[1] = static_cast<uint8_t>(r0);
  out[2] = static_cast<uint8_t>(r0 >> 8);
  put16(out + 4, (r0 >> 16) & 0x7fff);
  put16(out + 6, r1 & 0xffff);
  put16(out + 8, r1 >> 16);
}

int step(int rc, int where) { return rc == 0 ? 0 : rc + where; }

// Commands 7 and 8: a blob in, the answer (or only its status) back.
int load_blob(uint8_t* buf, bool status_only) {
  int rc = step(to_idle(), TZ_KM_STEP_IDLE);
  if (rc != 0) return rc;
  start_command(kCmdLoad, status_only ? 1 : 0);
  uint32_t state = 0;
  rc = step(data_in(buf, kBlobBytes, 2, &state), TZ_KM_STEP_DATA_IN);
  if (rc != 0) return rc;
  if (state != kAnswer) return TZ_KM_MBOX_BAD_STATE + TZ_KM_STEP_STATES;
  if (!status_only) {
    rc = step(data_out(buf + kBlobAnswerAt, kBlobAnswerBytes), TZ_KM_STEP_DATA_OUT);
    if (rc != 0) return rc;
  }
  uint8_t status[4] = {};
  data_out(status, 4);
  buf[kBlobStatusAt] = status[0];
  return 0;
}

// Commands 9-11: a request in, the manager stepped through its states, the
// answer after the request.
int run_request(uint32_t command, uint8_t* buf) {
  int rc = step(to_idle(), TZ_KM_STEP_IDLE);
  if (rc != 0) return rc;
  start_command(kCmdRequest, command);
  uint32_t state = 0;
  rc = step(data_in(buf, kRequestBytes, 3, &state), TZ_KM_STEP_DATA_IN);
  if (rc != 0) return rc;
  const uint32_t walk[] = {5, command == 11 ? 9u : 7u};
  for (uint32_t want : walk) {
    if (state != want) return TZ_KM_MBOX_BAD_STATE + TZ_KM_STEP_STATES;
    rc = step(wait_change(state, &state), TZ_KM_STEP_STATES);
    if (rc != 0) return rc;
  }
  if (state != kAnswer) return TZ_KM_MBOX_BAD_STATE + TZ_KM_STEP_STATES;
  return step(data_out(buf + kRequestBytes, kRequestAnswerBytes), TZ_KM_STEP_DATA_OUT);
}

// ---- Key table ----

uint32_t table_read(uint64_t r) { return hwio_read32(TZ_KM_TABLE + r); }

// Waits until the table is not busy (no time limit); an error is
// acknowledged and reported.
uint32_t table_settle() {
  uint32_t s;
  do {
    s = table_read(kTableStatus);
  } while (s & kTableBusy);
  hwio_write32(TZ_KM_TABLE + kTableStatus, 0);
  return (s & kTableError) ? TZ_KM_ERR_TABLE : 0;
}

uint32_t table_slot_count(uint32_t* count) {
  uint32_t err = table_settle();
  if (err != 0) return err + TZ_KM_HW_ERROR;
  *count = table_read(kSlotCount) & 0xf;
  return 0;
}

// Readies the table for a key a command will deliver.
uint32_t table_prepare() {
  uint32_t err = table_settle();
  if (err != 0) return err + TZ_KM_HW_ERROR;
  hwio_write32(TZ_KM_TABLE_COMMAND, 0);
  if ((table_read(kTableStatus) & kTableBusy) == 0) return TZ_KM_ERR_NOT_BUSY + TZ_KM_HW_ERROR;
  return 0;
}

uint32_t table_read_key(uint32_t slot, uint8_t* key, uint32_t len, uint32_t tag) {
  if (key == nullptr) return TZ_KM_ERR_NULL_BUFFER;
  if (len == 0) return TZ_KM_ERR_ZERO_LENGTH;
  if (tag == 0) return TZ_KM_ERR_NULL_TAG;
  if (slot >= g_slot_count) return TZ_KM_ERR_SLOT_INDEX + TZ_KM_HW_ERROR;
  uint32_t err = table_settle();
  if (err != 0) return err + TZ_KM_HW_ERROR;
  if (((table_read(kSlotWordA + 16 * slot) >> 6) & 0x3ff) != tag)
    return TZ_KM_ERR_TAG + TZ_KM_HW_ERROR;
  const uint32_t b = table_read(kSlotWordB + 16 * slot);
  if ((b & 1) == 0) return TZ_KM_ERR_NO_KEY + TZ_KM_HW_ERROR;
  if (len != 16 && len != 32) return TZ_KM_ERR_LENGTH + TZ_KM_HW_ERROR;
  if ((len == 32) != ((b & 0x40) != 0)) return TZ_KM_ERR_NO_KEY + TZ_KM_HW_ERROR;
  hwio_write32(TZ_KM_TABLE_COMMAND, 0);
  err = table_settle();
  if (err != 0) return err + TZ_KM_HW_ERROR;
  for (uint32_t w = 0; w < len / 4; ++w)
    put32(key + 4 * w, hwio_read32(TZ_KM_TABLE_WINDOW + 4 * w));
  hwio_write32(TZ_KM_TABLE_COMMAND, 1);
  hwio_write32(TZ_KM_TABLE_COMMAND, slot * 16 + 6);
  err = table_settle();
  return err != 0 ? err + TZ_KM_HW_ERROR : 0;
}

// ---- Service ----

tz_km_slot* reserve_slot(uint64_t owner, int* rc) {
  if (g_slots == nullptr) {
    log_trace(kFreeSlotNullMsg, 123);
    *rc = -13;
    return nullptr;
  }
  const uint64_t now = tzbsp_cur_time_us();
  tz_km_slot* slot = nullptr;
  for (uint32_t i = 0; i < g_slot_count && slot == nullptr; ++i) {
    if (!g_slots[i].in_use) slot = &g_slots[i];
  }
  if (slot == nullptr) {
    if (g_slot_count == 0 || now - g_slots[0].taken_us < kSlotHoldUs) {
      log_trace(kCmdNullMsg, 358);
      *rc = -15;
      return nullptr;
    }
    slot = &g_slots[0];  // held longer than 100 ms: reclaimed
    slot->owner = 0;
  }
  slot->in_use = 1;
  slot->taken_us = now;
  slot->owner = owner;
  *rc = 0;
  return slot;
}

}  // namespace

extern "C" {

int tz_km_mbox_command(uint32_t command, uint8_t* buf, uint32_t size) {
  if (command > 13) return -6;
  if (buf == nullptr) return -2;
  if (size != kSizes[command]) return -3;
  switch (command) {
    case 0: {
      const uint32_t b = mbox_read(kIdentB);
      memset(buf, 0, size);
      put16(buf, mbox_read(kIdentA) & 0xffff);
      buf[2] = static_cast<uint8_t>(b >> 16);
      put16(buf + 4, b & 0xffff);
      put32(buf + 8, mbox_read(kId1));
      put32(buf + 12, mbox_read(kId1 + 4));
      put32(buf + 16, mbox_read(kId2));
      put16(buf + 20, mbox_read(kId2 + 4) & 0xffff);
      return 0;
    }
    case 1: {
      memset(buf, 0, size);
      buf[0] = static_cast<uint8_t>(mbox_state());
      put32(buf + 4, mbox_read(kFlags) & 0x111111);
      put32(buf + 8, mbox_read(kStatus));
      const uint32_t fields = mbox_read(kFields);
      for (uint32_t i = 0; i < 16; ++i) buf[12 + i] = (fields >> (2 * i)) & 3;
      buf[28] = mbox_read(kStatusBits) & 3;
      return 0;
    }
    case 2:
      read_last_result(buf);
      return 0;
    case 3:
      read_words(kCounters1, 3, buf);
      return 0;
    case 4:
      read_words(kCounters2, 3, buf);
      return 0;
    case 5:
      put32(buf, mbox_read(kErrorBits) & 0x8000003f);
      return 0;
    case 6: {
      if (mbox_state() != kAnswer) return TZ_KM_MBOX_NOT_READY - 6000;
      int rc = step(data_out(buf + kBlobAnswerAt, kBlobAnswerBytes), -6000);
      if (rc != 0) return rc;
      uint8_t status[4] = {};
      data_out(status, 4);
      buf[kBlobStatusAt] = status[0];
      return 0;
    }
    case 7:
    case 8:
      return load_blob(buf, command == 8);
    case 9:
    case 10:
    case 11:
      return run_request(command, buf);
    case 12: {
      int rc = step(to_idle(), TZ_KM_STEP_IDLE);
      if (rc != 0) return rc;
      start_command(kCmdSix, buf[0] & 0xf);
      rc = step(wait_for(13), TZ_KM_STEP_START);
      if (rc == 0) rc = step(wait_for(kAnswer), TZ_KM_STEP_STATES);
      if (rc != 0) return rc;
      memset(buf, 0, size);
      read_last_result(buf);
      read_words(kCounters2, 3, buf + kCountersAt);
      return 0;
    }
    default: {  // 13
      int rc = step(to_idle(), TZ_KM_STEP_IDLE);
      if (rc != 0) return rc;
      start_command(kCmdFour, 0);
      rc = step(wait_for(16), TZ_KM_STEP_START);
      if (rc != 0) return rc;
      put32(buf, mbox_read(kErrorBits) & 0x8000003f);
      return 0;
    }
  }
}

int tz_km_init(void** handle) {
  if (!g_inited) {
    g_session_owner = 0;
    g_session_us = 0;
    uint32_t count = 0;
    uint32_t err = table_slot_count(&count);
    if (err != 0) {
      log_failure(kInitMsg, err, 229);
      return hw_error(err);
    }
    tzbsp_log(TZBSP_LOG_APP, "(%x %lx %lx)", text_ref(kInitCountMsg), uint64_t{count},
              uint64_t{232});
    tz_km_slot* slots =
        static_cast<tz_km_slot*>(tzbsp_malloc(sizeof(tz_km_slot) * (count ? count : 1)));
    if (slots == nullptr) {
      log_failure(kInitMsg, -12, 240);
      return -12;
    }
    for (uint32_t i = 0; i < count; ++i) slots[i] = {i, 0, 0, 0, 0};
    g_slots = slots;
    g_slot_count = count;
    g_inited = true;
  }
  if (handle == nullptr) {
    log_failure(kInitMsg, -13, 257);
    return -13;
  }
  void* h = tzbsp_malloc(8);
  if (h == nullptr) {
    log_failure(kInitMsg, -14, 265);
    return -14;
  }
  memset(h, 0, 8);
  *handle = h;
  return 0;
}

int tz_km_open_cm_session(void* handle) {
  if (handle == nullptr) {
    log_failure(kOpenMsg, -13, 297);
    return -13;
  }
  const uint64_t now = tzbsp_cur_time_us();
  if (g_session_owner != 0 && ((now - g_session_us) >> 5) <= 3124) {
    log_failure(kOpenMsg, -16, 310);
    return -16;
  }
  g_session_owner = handle_id(handle);
  g_session_us = now;
  return 0;
}

int tz_km_cmd_service(void* handle, uint32_t command, uint32_t flags, uint32_t key_tag,
                      uint8_t* buffer, uint32_t size) {
  if (handle == nullptr) {
    log_failure(kCmdMsg, -13, 338);
    return -13;
  }
  if (handle_id(handle) != g_session_owner) {
    log_failure(kCmdMsg, -19, 349);
    return -19;
  }
  if (flags & 1) {
    int rc = 0;
    tz_km_slot* slot = reserve_slot(handle_id(handle), &rc);
    if (slot == nullptr) return rc;
    uint32_t err = table_prepare();
    if (err != 0) {
      log_failure(kCmdMsg, err, 368);
      return hw_error(err);
    }
    slot->tag = key_tag;
  }
  int rc = tz_km_mbox_command(command, buffer, size);
  if (rc < 0) {
    log_failure(kCmdMsg, rc, 379);
    return rc + TZ_KM_CMD_FAILED;
  }
  return 0;
}

int tz_km_getkey(void* handle, uint8_t* key, uint32_t key_len, uint32_t key_tag) {
  log_trace(kGetKeyHandleMsg, 406);
  if (handle == nullptr) {
    log_failure(kGetKeyMsg, -13, 406);
    return -13;
  }
  if (g_slots == nullptr) {
    log_trace(kGetSlotNullMsg, 187);
    log_failure(kGetKeyMsg, -18, 416);
    return -18;
  }
  tz_km_slot* slot = nullptr;
  for (uint32_t i = 0; i < g_slot_count && slot == nullptr; ++i) {
    if (g_slots[i].in_use && g_slots[i].owner == handle_id(handle)) slot = &g_slots[i];
  }
  if (slot == nullptr) {
    log_failure(kGetKeyMsg, -18, 416);
    return -18;
  }
  if (slot->tag != key_tag) {
    log_failure(kGetKeyMsg, -17, 423);
    return -17;
  }
  uint32_t err = table_read_key(slot->index, key, key_len, key_tag);
  if (err != 0) {
    log_failure(kGetKeyMsg, err, 433);
    return hw_error(err);
  }
  slot->owner = 0;
  slot->in_use = 0;
  return 0;
}

int tz_km_close_cm_session(void* handle) {
  log_trace(kCloseHandleMsg, 458);
  if (handle == nullptr) {
    log_failure(kCloseMsg, -13, 458);
    return -13;
  }
  if (g_session_owner == handle_id(handle)) {
    g_session_owner = 0;
    g_session_us = 0;
  }
  return 0;
}

int tz_km_deinit(void* handle) {
  log_trace(kDeinitHandleMsg, 490);
  if (handle == nullptr) {
    log_failure(kDeinitMsg, -13, 490);
    return -13;
  }
  // A handle that goes away gives up the session and its slots.
  tz_km_close_cm_session(handle);
  for (uint32_t i = 0; g_slots != nullptr && i < g_slot_count; ++i) {
    if (g_slots[i].owner == handle_id(handle)) g_slots[i] = {i, 0, 0, 0, 0};
  }
  tzbsp_free(handle);
  return 0;
}

void tz_km_forget(void) {
  if (g_slots != nullptr) tzbsp_free(g_slots);
  g_inited = false;
  g_session_owner = 0;
  g_session_us = 0;
  g_slots = nullptr;
  g_slot_count = 0;
}

const tz_km_slot* tz_km_slots(uint32_t* count) {
  if (count != nullptr) *count = g_slot_count;
  return g_slots;
}

}  // extern "C"
