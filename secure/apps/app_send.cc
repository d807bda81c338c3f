// Client commands: the send path with its buffer lending, the five send
// SMCs and the filling of the result words.
//
// The span lent to the secure side runs from the lower buffer start to the
// higher buffer end, so a gap between request and response is lent as well.
// While an app waits for a listener its lent buffers stay recorded, and a
// second send to it is refused with -17 without touching them.
#include "secure/apps/app_send.h"

#include <string.h>

#include "secure/access/ac_lock.h"
#include "secure/apps/app_mgr.h"
#include "secure/apps/app_shared_buf.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/phys.h"

namespace {

constexpr int32_t kEvUnknownApp = -19, kEvZeroId = -33, kEvResultUnknown = -50;
constexpr int32_t kEvReqOverflow = -60, kEvRespOverflow = -61;
constexpr int32_t kEvReqNotNs = -5, kEvRespNotNs = -6, kEvLent = -17, kEvLend = -8;
constexpr uint32_t kEvSend2 = 0x400001d, kEvSend3 = 0x400001e, kEvSend4 = 0x400001f;
constexpr uint32_t kEvReject = 0x4000021, kEvUuid = 0x400003c;
constexpr int kErrShort = -17;

constexpr uint32_t kMapAttr = 0x8002, kReadWrite = 6;
constexpr uint32_t kHeaderLen = 16;

uint64_t ev(int32_t e) { return static_cast<uint32_t>(e); }

void set_results(uint64_t* results, uint64_t a, uint64_t b, uint64_t c) {
  if (results == nullptr) return;
  results[0] = a;
  results[1] = b;
  results[2] = c;
}

// The buffer check of a send: each end must not overflow and the span
// must be normal-world memory. Answers the span on success.
int check_bufs(uint64_t request, uint64_t request_len, uint64_t response, uint64_t response_len,
               uint64_t* start, uint64_t* length) {
  if (request + request_len < request) {
    tzbsp_log(TZBSP_LOG_APP, "(%x %lx %lx)", ev(kEvReqOverflow), request, request_len);
    return kEvReqOverflow;
  }
  if (response + response_len < response) {
    tzbsp_log(TZBSP_LOG_APP, "(%x %lx %lx)", ev(kEvRespOverflow), response, response_len);
    return kEvRespOverflow;
  }
  const uint64_t lo = request < response ? request : response;
  const uint64_t req_end = request + request_len, resp_end = response + response_len;
  const uint64_t hi = req_end > resp_end ? req_end : resp_end;
  // The lending call takes a 32-bit length: a larger span is not lent.
  if (hi - lo > 0xffffffffu || !tzbsp_is_ns_range(lo, hi - lo)) {
    tzbsp_log(TZBSP_LOG_APP, "(%x %lx %lx)", ev(kEvReqNotNs), request, request_len);
    tzbsp_log(TZBSP_LOG_APP, "(%x %lx %lx)", ev(kEvRespNotNs), response, response_len);
    return kEvReqNotNs;
  }
  *start = lo;
  *length = hi - lo;
  return 0;
}

uint64_t span_start(const tzbsp_app_slot* s) {
  return s->request < s->response ? s->request : s->response;
}
uint64_t span_length(const tzbsp_app_slot* s) {
  const uint64_t a = s->request + s->request_len, b = s->response + s->response_len;
  return (a > b ? a : b) - span_start(s);
}

void map_bufs(const tzbsp_app_slot* s, uint32_t user) {
  tzbsp_app_mmu_map(s->request, s->request, static_cast<uint32_t>(s->request_len), kReadWrite,
                    kMapAttr, user);
  tzbsp_app_mmu_map(s->response, s->response, static_cast<uint32_t>(s->response_len), kReadWrite,
                    kMapAttr, user);
}

int send_command(uint32_t app_id, uint64_t request, uint64_t request_len, uint64_t response,
                 uint64_t response_len, uint32_t flag) {
  tzbsp_app_ctx* ctx = tzbsp_app_ctx_by_id(app_id);
  if (app_id == 0 || ctx == nullptr || ctx->run_state == 0) {
    tzbsp_log(TZBSP_LOG_APP, "(%x %lx)", ev(kEvUnknownApp), uint64_t{app_id});
    return kEvUnknownApp;
  }
  tzbsp_app_slot* slot = tzbsp_find_app_slot(app_id);
  if (slot == nullptr) return -1;
  if (ctx->wait_state == TZBSP_APP_WAIT_REQUEST) {
    // The app parked itself waiting for this request: its recorded buffers
    // are used as they are.
    ctx->wait_state = TZBSP_APP_WAIT_NONE;
  } else {
    if (ctx->wait_state != TZBSP_APP_WAIT_NONE) return -1;
    uint64_t start = 0, length = 0;
    int rc = check_bufs(request, request_len, response, response_len, &start, &length);
    if (rc != 0) return rc;
    if (slot->request != 0 && slot->response != 0) {
      tzbsp_log(TZBSP_LOG_APP, "(%x %lx %lx %lx)", ev(kEvLent), uint64_t{app_id}, span_start(slot),
                span_length(slot));
      return kEvLent;
    }
    if (tzbsp_protect_range(start, static_cast<uint32_t>(length), 2, 1, 0) != 0) {
      tzbsp_log(TZBSP_LOG_APP, "(%x %lx %lx)", ev(kEvLend), start, length);
      return kEvLend;
    }
    slot->request = request;
    slot->request_len = request_len;
    slot->response = response;
    slot->response_len = response_len;
  }
  int rc = 0;
  if (tzbsp_app_mmu_map(slot->request, slot->request, static_cast<uint32_t>(slot->request_len),
                        kReadWrite, kMapAttr, 1) != 0 ||
      (rc = tzbsp_app_mmu_map(slot->response, slot->response,
                              static_cast<uint32_t>(slot->response_len), kReadWrite, kMapAttr,
                              1)) != 0) {
    map_bufs(slot, 0);
    return rc != 0 ? rc : -1;
  }
  // The app reads what the client wrote: both buffers are made visible to
  // the secure side first. Before the common library has registered its
  // cache callbacks there is no way to do so, and the command fails.
  if (tzbsp_cache_prep_secure_read(slot->request, static_cast<uint32_t>(slot->request_len)) != 0 ||
      tzbsp_cache_prep_secure_read(slot->response, static_cast<uint32_t>(slot->response_len)) !=
          0) {
    map_bufs(slot, 0);
    return -1;
  }
  tzbsp_app_resume_masks(ctx);
  tz_app_request block = {slot->request, slot->request_len, slot->response, slot->response_len,
                          flag};
  tzbsp_app_arg args[1];
  args[0].b = {&block, sizeof(block)};
  rc = tzbsp_app_obj_call(slot->command, 0, args, tzbsp_counts(1, 0, 0, 0));
  // The app may have been unloaded by its own command. Otherwise what it
  // wrote is made visible to the normal world before the buffers go back.
  if (tzbsp_find_app_slot(app_id) == slot) {
    tzbsp_cache_prep_nosecure_read(slot->request, static_cast<uint32_t>(slot->request_len));
    tzbsp_cache_prep_nosecure_read(slot->response, static_cast<uint32_t>(slot->response_len));
    map_bufs(slot, 0);
  }
  return rc;
}

// Gives the lent span back to the normal world once the app no longer
// uses it (gone, idle or waiting for its next request).
void release_bufs(uint32_t app_id) {
  tzbsp_app_slot* slot = tzbsp_find_app_slot(app_id);
  if (slot == nullptr || slot->request == 0 || slot->response == 0) return;
  const tzbsp_app_ctx* ctx = tzbsp_app_ctx_by_id(app_id);
  if (ctx != nullptr && ctx->run_state != 0 && ctx->wait_state != TZBSP_APP_WAIT_NONE &&
      ctx->wait_state != TZBSP_APP_WAIT_REQUEST) {
    return;  // waits for a listener: the suspended send finishes later
  }
  tzbsp_protect_range(span_start(slot), static_cast<uint32_t>(span_length(slot)), 2, 0, 0);
  slot->request = slot->request_len = slot->response = slot->response_len = 0;
}

// The 16-byte header the session-style sends preset in the response.
bool write_header(uint64_t response, uint64_t response_len, const uint32_t (&words)[4]) {
  if (response_len < kHeaderLen || !tzbsp_is_ns_range(response, kHeaderLen)) return false;
  void* at = phys_ptr(response, kHeaderLen);
  if (at == nullptr) return false;
  memcpy(at, words, sizeof(words));
  return true;
}

bool preset_header(uint64_t response, uint64_t response_len, uint32_t type) {
  uint32_t words[4] = {0, 0, type, 3};
  if (response_len < kHeaderLen || !tzbsp_is_ns_range(response, kHeaderLen)) return false;
  const void* at = phys_ptr(response, 8);
  if (at != nullptr) memcpy(words, at, 8);  // bytes 0-7 stay as the client left them
  return write_header(response, response_len, words);
}

// The first 16 bytes of the request must be the app's UUID.
bool check_uuid(uint32_t app_id, uint64_t request, uint64_t request_len) {
  if (app_id == 0) {
    tzbsp_log(TZBSP_LOG_APP, "(%x %lx)", ev(kEvZeroId), uint64_t{0});
    return false;
  }
  const tzbsp_app_slot* slot = tzbsp_find_app_slot(app_id);
  if (slot == nullptr || request_len < 16 || !tzbsp_is_ns_range(request, 16)) return false;
  const auto* uuid = static_cast<const uint8_t*>(phys_ptr(request, 16));
  if (uuid == nullptr) return false;
  uint8_t copy[16];
  memcpy(copy, uuid, sizeof(copy));
  return tzbsp_module_uuid_equals(tzbsp_module_of(slot->module), copy, sizeof(copy)) == 1;
}

int session_send(uint32_t event, uint32_t header, uint32_t kind, uint32_t flag, uint64_t app_id,
                 uint64_t request, uint64_t request_len, uint64_t response, uint64_t response_len,
                 uint64_t* results, bool uuid) {
  tzbsp_log(TZBSP_LOG_APP, "(%x)", uint64_t{event});
  if (!preset_header(response, response_len, header)) return kErrShort;
  if (uuid && !check_uuid(static_cast<uint32_t>(app_id), request, request_len)) {
    tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{kEvUuid});
    return 0;
  }
  tzbsp_app_send(static_cast<uint32_t>(app_id), request, request_len, response, response_len,
                 results, kind, flag);
  return 0;
}

}  // namespace

extern "C" {

void tzbsp_app_fill_result(uint32_t kind, uint32_t app_id, uint64_t* results) {
  const bool start_or_send = kind == TZBSP_KIND_START || kind == TZBSP_KIND_SEND ||
                             (kind >= TZBSP_KIND_SEND_2 && kind <= TZBSP_KIND_REJECT);
  if (app_id == 0) {
    if (!start_or_send) set_results(results, 0xffffffff, 0, 0);
    return;
  }
  tzbsp_app_ctx* ctx = tzbsp_app_ctx_by_id(app_id);
  if (ctx == nullptr) {
    tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx)", ev(kEvResultUnknown), uint64_t{app_id});
    set_results(results, ev(kEvResultUnknown), 0, 0);
    return;
  }
  if (!start_or_send || ctx->run_state == 0) {
    set_results(results, 0xffffffff, 0, 0);
    return;
  }
  set_results(results, 0, TZBSP_RESP_COMPLETED, app_id);
  if (kind != TZBSP_KIND_START && ctx->exit_requested != 0) tzbsp_app_unload(ctx);
}

int tzbsp_app_send(uint32_t app_id, uint64_t request, uint64_t request_len, uint64_t response,
                   uint64_t response_len, uint64_t* results, uint32_t kind, uint32_t flag) {
  tzbsp_ns_irq_snapshot();
  int rc = send_command(app_id, request, request_len, response, response_len, flag);
  // The span goes back before the results are filled: an app that asked
  // to exit is unloaded there, and its slot with the span's record. Buffers
  // an earlier send still holds are that send's to give back.
  if (rc != kEvLent) release_bufs(app_id);
  if (rc == 0) tzbsp_app_fill_result(kind, app_id, results);
  return rc;
}

int tzbsp_app_send_data_smc(uint64_t app_id, uint64_t request, uint64_t request_len,
                            uint64_t response, uint64_t response_len, uint64_t* results) {
  int rc = tzbsp_app_send(static_cast<uint32_t>(app_id), request, request_len, response,
                          response_len, results, TZBSP_KIND_SEND, 0);
  return rc == 0 && results != nullptr ? static_cast<int>(results[0]) : rc;
}

int tzbsp_app_send_data_smc_2(uint64_t app_id, uint64_t request, uint64_t request_len,
                              uint64_t response, uint64_t response_len, uint64_t* results) {
  return session_send(kEvSend2, 0xFFFF0008, TZBSP_KIND_SEND_2, 5, app_id, request, request_len,
                      response, response_len, results, true);
}

int tzbsp_app_send_data_smc_3(uint64_t app_id, uint64_t request, uint64_t request_len,
                              uint64_t response, uint64_t response_len, uint64_t* results) {
  return session_send(kEvSend3, 0xFFFF3024, TZBSP_KIND_SEND_3, 6, app_id, request, request_len,
                      response, response_len, results, false);
}

int tzbsp_app_send_data_smc_4(uint64_t app_id, uint64_t request, uint64_t request_len,
                              uint64_t response, uint64_t response_len, uint64_t* results) {
  return session_send(kEvSend4, 0xFFFF3024, TZBSP_KIND_SEND_4, 7, app_id, request, request_len,
                      response, response_len, results, false);
}

// Answers "not supported" for the app without running any of its code.
int tzbsp_app_send_data_smc_5(uint64_t app_id, uint64_t request, uint64_t request_len,
                              uint64_t response, uint64_t response_len, uint64_t* results) {
  tzbsp_log(TZBSP_LOG_APP, "(%x)", uint64_t{kEvReject});
  tzbsp_ns_irq_snapshot();
  const uint32_t id = static_cast<uint32_t>(app_id);
  if (id == 0) {
    tzbsp_log(TZBSP_LOG_APP, "(%x %lx)", ev(kEvZeroId), uint64_t{0});
    return kEvZeroId;
  }
  // A stopped app is still known: its answer comes from the result filling.
  if (tzbsp_app_ctx_by_id(id) == nullptr) {
    tzbsp_log(TZBSP_LOG_APP, "(%x %lx)", ev(kEvUnknownApp), uint64_t{id});
    return kEvUnknownApp;
  }
  if (tzbsp_find_app_slot(id) == nullptr) return -1;
  uint64_t start = 0, length = 0;
  int rc = check_bufs(request, request_len, response, response_len, &start, &length);
  if (rc != 0) return rc;
  const uint32_t header[4] = {id, 0, 0xFFFF000A, 3};
  if (!write_header(response, response_len, header)) return kErrShort;
  tzbsp_app_fill_result(TZBSP_KIND_REJECT, id, results);
  return results != nullptr ? static_cast<int>(results[0]) : 0;
}

}  // extern "C"
