// The listener table, its four SMCs, the kernel-service exchange and the
// app request path.
//
// The table takes no lock: a listener serves one request at a time and
// every other requester loops on its own event until the listener is idle.
#include "secure/apps/app_listener.h"

#include <string.h>

#include "secure/access/ac_lock.h"
#include "secure/access/ac_range.h"
#include "secure/apps/app_mgr.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/sched.h"
#include "secure/kernel/smc.h"

namespace {

constexpr uint32_t kEvAppUnknown = 0x4000027, kEvAppNotNs = 0x4000028;
constexpr uint32_t kEvAppReqLong = 0x4000066, kEvAppRespLong = 0x4000067;
constexpr uint32_t kEvRegZero = 0x400002b, kEvRegOverflow = 0x400002c, kEvRegNotNs = 0x400002d;
constexpr uint32_t kEvRegReserved = 0x400002e, kEvRegInUse = 0x400002f, kEvRegFull = 0x4000030;
constexpr uint32_t kEvDeregister = 0x4000031, kEvOwnerGone = 0x4000032;
constexpr uint32_t kEvAcqUnknown = 0x4000033, kEvAcqNoBlock = 0x4000034, kEvAcqLend = 0x4000035;
constexpr uint32_t kEvNoPending = 0x4000036, kEvSendState = 0x4000037;
constexpr uint32_t kEvSendNoBlock = 0x4000038, kEvSendLend = 0x4000039;
constexpr uint32_t kEvResumeUnknown = 0x400003a, kEvResumeNotWaiting = 0x400003b;

// The shared buffers are lent and given back as type-5 ranges.
constexpr uint32_t kLendType = 5;

constexpr tzbsp_listener kFree = {TZBSP_LISTENER_FREE, 0, 0, 0, 0, TZBSP_LISTENER_IDLE};

// Every entry starts free, also before the scheduler's start-up has run.
struct listener_table {
  tzbsp_listener e[TZBSP_LISTENERS];
  constexpr listener_table() : e() {
    for (tzbsp_listener& l : e) l = kFree;
  }
};
listener_table g_listeners;
tzbsp_listener (&g_table)[TZBSP_LISTENERS] = g_listeners.e;

void clear(tzbsp_listener* l) { *l = kFree; }

bool reserved(uint32_t id) { return id == 0xffff0000u || id == 0xffff0001u || id == 0xffffffffu; }

tzbsp_listener* find(uint32_t id) {
  for (tzbsp_listener& l : g_table) {
    if (l.id == id) return &l;
  }
  return nullptr;
}

bool any_pending(void) {
  for (const tzbsp_listener& l : g_table) {
    if (l.id != TZBSP_LISTENER_FREE && l.state == TZBSP_LISTENER_PENDING) return true;
  }
  return false;
}

tzbsp_app_ctx* app_of(tzbsp_thread* t) {
  return t != nullptr ? static_cast<tzbsp_app_ctx*>(t->app) : nullptr;
}

bool no_block(void) {
  const tzbsp_app_ctx* ctx = app_of(tzbsp_cur_app());
  return ctx != nullptr && ctx->no_block != 0;
}

void set_wait_state(uint32_t state) {
  if (tzbsp_app_ctx* ctx = app_of(tzbsp_cur_app())) ctx->wait_state = state;
}

// The owner word: the requesting thread's id, sign-extended.
uint64_t cur_owner(void) {
  const tzbsp_thread* t = tzbsp_cur_app();
  return t != nullptr ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(t->id)))
                      : 0;
}

void result_words(uint64_t* results, uint64_t status, uint64_t id) {
  if (results == nullptr) return;
  results[0] = status;
  results[1] = TZBSP_RESP_LISTENER;
  results[2] = id;
}

#if defined(TZBSP_TARGET_QEMU)
struct listener_wait {
  const tzbsp_listener* l;
  uint32_t until;
};
bool listener_state_is(void* ctx) {
  const auto* w = static_cast<const listener_wait*>(ctx);
  return w->l->state == w->until;
}
#endif

// Waits until the normal world has moved l to state `until` (answered, or
// idle again), the SMC's result words `words` telling it what to do. On
// the board app code runs on the SMC loop's own stack: no other thread
// could return to the normal world meanwhile, so the wait hands it those
// words itself and serves its SMCs until the listener is there.
void block_on_own_event(const tzbsp_listener* l, uint32_t until, const uint64_t* words) {
#if defined(TZBSP_TARGET_QEMU)
  if (words != nullptr) {
    const uint64_t answer[4] = {0, words[0], words[1], words[2]};
    listener_wait want = {l, until};
    tzbsp_smc_serve_until(answer, listener_state_is, &want);
    tzbsp_app_clear_event();
    return;
  }
#else
  (void)l;
  (void)until;
  (void)words;
#endif
  tzbsp_app_wait_event();
  tzbsp_app_clear_event();
}

int lend(const tzbsp_listener* l, uint32_t lock) {
  return tzbsp_protect_range(l->buffer, static_cast<uint32_t>(l->size), kLendType, lock, 0);
}

// Waits while the listener is busy; the normal world wakes the thread with
// the resume SMC once the request that kept the listener busy is answered.
void wait_idle(tzbsp_listener* l) {
  while (l->state != TZBSP_LISTENER_IDLE) {
    result_words(tzbsp_smc_cur_results(), 2, l->id);
    set_wait_state(TZBSP_APP_WAIT_LISTENER_BUSY);
    block_on_own_event(l, TZBSP_LISTENER_IDLE, tzbsp_smc_cur_results());
    set_wait_state(TZBSP_APP_WAIT_NONE);
  }
}

// Puts the interrupt masks of the normal world's last request into a woken
// app's saved status and wakes it.
void wake(tzbsp_thread* t) {
  if (tzbsp_app_ctx* ctx = app_of(t)) {
    tzbsp_app_resume_masks(ctx);
    ctx->wait_state = TZBSP_APP_WAIT_NONE;
  }
  tzbsp_thread_signal_event(t, TZBSP_WAKE_RESCHEDULE);
}

void log_event(uint32_t event) { tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{event}); }
void log_event(uint32_t event, uint64_t a) {
  tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx)", uint64_t{event}, a);
}
void log_event(uint32_t event, uint64_t a, uint64_t b) {
  tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx %lx)", uint64_t{event}, a, b);
}

}  // namespace

extern "C" {

void tzbsp_listener_init(void) {
  for (tzbsp_listener& l : g_table) clear(&l);
}

tzbsp_listener* tzbsp_listener_table(void) { return g_table; }

int tzbsp_listener_register(uint32_t id, uint64_t buffer, uint64_t size) {
  if (size == 0) {
    log_event(kEvRegZero);
    return -1;
  }
  if (buffer + size < buffer) {
    log_event(kEvRegOverflow, buffer, size);
    return -1;
  }
  if (!tzbsp_is_ns_range(buffer, size)) {
    log_event(kEvRegNotNs, buffer, size);
    return -5;
  }
  if (reserved(id)) {
    log_event(kEvRegReserved, id);
    return -1;
  }
  if (find(id) != nullptr) {
    log_event(kEvRegInUse, id);
    return -1;
  }
  tzbsp_listener* l = nullptr;
  for (tzbsp_listener& e : g_table) {
    if (e.id == TZBSP_LISTENER_FREE) {
      l = &e;
      break;
    }
  }
  if (l == nullptr) {
    log_event(kEvRegFull, id);
    return -16;
  }
  l->id = id;
  l->buffer = buffer;
  l->size = size;
  return 0;
}

int tzbsp_listener_deregister(uint32_t id) {
  tzbsp_listener* l = reserved(id) ? nullptr : find(id);
  if (l == nullptr || l->state != TZBSP_LISTENER_IDLE) {
    log_event(kEvDeregister, id);
    return -1;
  }
  clear(l);
  return 0;
}

int tzbsp_listener_acquire(uint32_t id, tzbsp_listener** out) {
  tzbsp_listener* l = reserved(id) ? nullptr : find(id);
  if (l == nullptr) {
    log_event(kEvAcqUnknown, id);
    return -1;
  }
  if (no_block()) {
    // Such a thread never waits: it fails while any request is pending.
    if (any_pending()) {
      log_event(kEvAcqNoBlock);
      return -1;
    }
  } else {
    wait_idle(l);
  }
  if (lend(l, 1) != 0) {
    log_event(kEvAcqLend);
    return -1;
  }
  l->state = TZBSP_LISTENER_ACQUIRED;
  if (out != nullptr) *out = l;
  return 0;
}

uint64_t tzbsp_listener_get_buf(const tzbsp_listener* l) { return l != nullptr ? l->buffer : 0; }
uint64_t tzbsp_listener_get_buf_len(const tzbsp_listener* l) { return l != nullptr ? l->size : 0; }

int tzbsp_listener_send(tzbsp_listener* l, uint64_t* results) {
  if (l == nullptr) return -1;
  if (l->state == TZBSP_LISTENER_ANSWERED) {
    l->owner = 0;
    l->response = 0;
    l->state = TZBSP_LISTENER_ACQUIRED;
  } else if (l->state != TZBSP_LISTENER_ACQUIRED) {
    log_event(kEvSendState, l->id, l->state);
    return -1;
  }
  if (no_block() && any_pending()) {
    tzbsp_listener_release(l);
    log_event(kEvSendNoBlock);
    return -1;
  }
  l->owner = cur_owner();
  l->state = TZBSP_LISTENER_PENDING;
  set_wait_state(static_cast<uint32_t>(l->id));
  lend(l, 0);
  result_words(results, 1, l->id);
  block_on_own_event(l, TZBSP_LISTENER_ANSWERED, results);
  if (lend(l, 1) != 0) {
    log_event(kEvSendLend);
    l->state = TZBSP_LISTENER_IDLE;
    l->owner = 0;
    l->response = 0;
    return -48;
  }
  return static_cast<int32_t>(l->response);
}

void tzbsp_listener_release(tzbsp_listener* l) {
  if (l == nullptr) return;
  if (l->state != TZBSP_LISTENER_ACQUIRED && l->state != TZBSP_LISTENER_ANSWERED) return;
  l->response = 0;
  l->state = TZBSP_LISTENER_IDLE;
  l->owner = 0;
  lend(l, 0);
}

int tzbsp_listener_app_request(uint32_t id, const void* request, uint32_t request_len,
                               void* response, uint32_t response_len) {
  tzbsp_listener* l = reserved(id) ? nullptr : find(id);
  if (l == nullptr) {
    log_event(kEvAppUnknown, id);
    return -1;
  }
  if (request_len > l->size) {
    log_event(kEvAppReqLong, request_len, id);
    return -1;
  }
  if (response_len > l->size) {
    log_event(kEvAppRespLong, response_len, id);
    return -1;
  }
  // An app thread that must not block has no way to wait for the answer.
  if (no_block()) tzbsp_err_fatal(TZBSP_ERR_VESK);
  wait_idle(l);
  // The normal world keeps access to the buffer throughout: it is checked
  // before each copy, not lent.
  void* shared =
      tzbsp_is_ns_range(l->buffer, request_len) ? phys_ptr(l->buffer, request_len) : nullptr;
  if (request_len != 0 && shared == nullptr) {
    log_event(kEvAppNotNs, l->buffer, request_len);
    return -255;
  }
  l->owner = cur_owner();
  l->state = TZBSP_LISTENER_PENDING;
  set_wait_state(id);
  if (request_len != 0) memcpy(shared, request, request_len);
  result_words(tzbsp_smc_cur_results(), 1, id);
  block_on_own_event(l, TZBSP_LISTENER_ANSWERED, tzbsp_smc_cur_results());
  shared = tzbsp_is_ns_range(l->buffer, response_len) ? phys_ptr(l->buffer, response_len) : nullptr;
  if (response_len != 0 && shared == nullptr) {
    log_event(kEvAppNotNs, l->buffer, response_len);
    l->state = TZBSP_LISTENER_IDLE;
    l->owner = 0;
    l->response = 0;
    return -255;
  }
  if (response_len != 0) memcpy(response, shared, response_len);
  const int value = static_cast<int32_t>(l->response);
  l->owner = 0;
  l->response = 0;
  l->state = TZBSP_LISTENER_IDLE;
  return value;
}

int tzbsp_listener_response(uint32_t id, uint32_t value) {
  tzbsp_listener* l = reserved(id) ? nullptr : find(id);
  if (l == nullptr || l->state != TZBSP_LISTENER_PENDING) {
    log_event(kEvNoPending, id);
    return -1;
  }
  tzbsp_thread* owner = tzbsp_find_app_by_id(static_cast<uint32_t>(l->owner));
  if (owner == nullptr) {
    log_event(kEvOwnerGone, l->owner);
    return -30;
  }
  l->response = value;
  l->state = TZBSP_LISTENER_ANSWERED;
  wake(owner);
  return 0;
}

int tzbsp_listener_resume(uint32_t app_id) {
  tzbsp_thread* t = tzbsp_find_app_by_id(app_id);
  if (t == nullptr) {
    log_event(kEvResumeUnknown, app_id);
    return -2;
  }
  const tzbsp_app_ctx* ctx = app_of(t);
  if (ctx == nullptr || ctx->wait_state != TZBSP_APP_WAIT_LISTENER_BUSY) {
    log_event(kEvResumeNotWaiting);
    return -2;
  }
  wake(t);
  return 0;
}

int tzbsp_listener_register_smc(uint64_t id, uint64_t buffer, uint64_t size, uint64_t* results) {
  (void)results;
  return tzbsp_listener_register(static_cast<uint32_t>(id), buffer, size);
}
int tzbsp_listener_deregister_smc(uint64_t id, uint64_t* results) {
  (void)results;
  return tzbsp_listener_deregister(static_cast<uint32_t>(id));
}
// The answer and the resume let an app run again: like every such SMC they
// first record the interrupt masks the normal world called with.
int tzbsp_listener_response_smc(uint64_t id, uint64_t value, uint64_t* results) {
  (void)results;
  tzbsp_ns_irq_snapshot();
  return tzbsp_listener_response(static_cast<uint32_t>(id), static_cast<uint32_t>(value));
}
int tzbsp_listener_resume_smc(uint64_t app_id, uint64_t* results) {
  (void)results;
  tzbsp_ns_irq_snapshot();
  return tzbsp_listener_resume(static_cast<uint32_t>(app_id));
}

uint64_t tzbsp_listener_busy_id(void) {
  for (const tzbsp_listener& l : g_table) {
    if (l.id == TZBSP_LISTENER_FREE) continue;
    if (l.state == TZBSP_LISTENER_ACQUIRED || l.state == TZBSP_LISTENER_PENDING) return l.id;
  }
  return ~uint64_t{0};
}

uint64_t tzbsp_listener_pending_owner(uint64_t id) {
  for (const tzbsp_listener& l : g_table) {
    if (l.id != TZBSP_LISTENER_FREE && l.id == id && l.state == TZBSP_LISTENER_PENDING) {
      return l.owner;
    }
  }
  return 0;
}

// The SMC queue's admission rule: the owner of the request pending in the
// busy listener (0 when none).
uint64_t tzbsp_listener_request_id(void) {
  return tzbsp_listener_pending_owner(tzbsp_listener_busy_id());
}

}  // extern "C"
