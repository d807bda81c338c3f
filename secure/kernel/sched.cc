#include "secure/kernel/sched.h"

#include <stddef.h>
#include <string.h>

#include "secure/kernel/fatal.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/sysreg.h"
#include "secure/monitor/mon_lib.h"
#include "secure/monitor/world_ctx.h"

static_assert(offsetof(tzbsp_thread, regs) == TZBSP_THREAD_REGS, "switch code offsets");
static_assert(offsetof(tzbsp_thread, exc_stack) == TZBSP_THREAD_EXC_STACK, "switch code offsets");
static_assert(offsetof(tzbsp_thread_regs, ksp) == 33 * 8, "switch code offsets");
static_assert(offsetof(tzbsp_thread_regs, spsr) == 34 * 8, "switch code offsets");

namespace {

constexpr uint32_t kEvtSchedReady = 0x4000026;
constexpr uint32_t kEvtAppMapFailed = 0x4000025;
constexpr uint32_t kEvtSharedBufferGone = 0x400006d;
constexpr uint32_t kEvtWorkerBusy = 0x70000a8;
constexpr int kWorkersBusy = -12;
constexpr uint64_t kSpsrAif = 0x1c0;
constexpr uint64_t kSpsrDaif = 0x3c0;
constexpr uint64_t kSpsrD = 0x200;
constexpr uint64_t kCpacrFpen = 3u << 20;
constexpr uint64_t kCpacrFpenTrapEl0 = 1u << 20;

tzbsp_list g_runq[TZBSP_PRIORITIES];
uint32_t g_ready_mask;
tzbsp_list g_threads;
tzbsp_thread* g_running;
tzbsp_thread* g_idle;
uint32_t g_next_id;
int32_t g_lock_count = 1;
tzbsp_thread g_boot;
tzbsp_worker g_workers[TZBSP_WORKERS];
alignas(16) uint8_t g_worker_stacks[TZBSP_WORKERS][TZBSP_WORKER_STACK];

uint64_t g_app_log_addr;
uint32_t g_app_log_size;
tzbsp_log_header g_app_log_header;  // private: never read back from the buffer

void list_init(tzbsp_list* l) { l->next = l->prev = l; }
bool list_empty(const tzbsp_list* l) { return l->next == l; }
void list_unlink(tzbsp_list* n) {
  n->prev->next = n->next;
  n->next->prev = n->prev;
  n->next = n->prev = n;
}
void list_add_tail(tzbsp_list* head, tzbsp_list* n) {
  n->prev = head->prev;
  n->next = head;
  head->prev->next = n;
  head->prev = n;
}
void list_add_head(tzbsp_list* head, tzbsp_list* n) {
  n->next = head->next;
  n->prev = head;
  head->next->prev = n;
  head->next = n;
}

template <typename T>
T* owner(tzbsp_list* link, size_t offset) {
  return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(link) - offset);
}
tzbsp_thread* by_queue(tzbsp_list* l) {
  return owner<tzbsp_thread>(l, offsetof(tzbsp_thread, queue));
}
tzbsp_thread* by_all(tzbsp_list* l) { return owner<tzbsp_thread>(l, offsetof(tzbsp_thread, all)); }

uint32_t prio_index(int32_t p) { return static_cast<uint32_t>(p) & (TZBSP_PRIORITIES - 1); }

// The running thread becomes ready behind the others of its priority that
// are enqueued after it.
void requeue_running() {
  if (g_running != nullptr && g_running->state == TZBSP_THREAD_RUNNING) {
    g_running->state = TZBSP_THREAD_READY;
    tzbsp_thread_enqueue(g_running);
  }
}

void copy_name(char* dst, const char* src) {
  size_t n = src ? strlen(src) : 0;
  if (n > TZBSP_NAME_LEN) n = TZBSP_NAME_LEN;
  memset(dst, 0, TZBSP_NAME_LEN);
  if (n) memcpy(dst, src, n);
}

size_t name_len(const tzbsp_thread* t) { return strnlen(t->name, TZBSP_NAME_LEN); }

bool is_start_frame_thread(const tzbsp_thread* t) {
  return t->kind == TZBSP_THREAD_KIND_KERNEL ||
         (name_len(t) == 13 && memcmp(t->name, "subsys_config", 13) == 0);
}

// Takes a waiter off its queue and makes it ready with `value`.
void release_waiter(tzbsp_thread* t, int32_t value) {
  tzbsp_waitq* q = t->blocked_on;
  list_unlink(&t->queue);
  if (q != nullptr) --q->count;
  t->blocked_on = nullptr;
  t->wait_result = value;
  t->state = TZBSP_THREAD_READY;
}

void fp_save(tzbsp_thread* t) {
  tzbsp_fp_save(reinterpret_cast<tzbsp_fp_ctx*>(t->fp_area));
  sysreg_write(SYSREG_CPACR_EL1, (sysreg_read(SYSREG_CPACR_EL1) & ~kCpacrFpen) | kCpacrFpenTrapEl0);
  t->fp_state = 2;
}

}  // namespace

extern "C" {

void tzbsp_sched_lock_hook(void) {}
void tzbsp_sched_unlock_hook(void) {}

void tzbsp_sched_lock(void) {
  if (g_lock_count++ == 0) tzbsp_sched_lock_hook();
}

void tzbsp_sched_unlock(void) {
  if (--g_lock_count == 0) tzbsp_sched_unlock_hook();
}

int32_t tzbsp_sched_lock_count(void) { return g_lock_count; }

void tzbsp_thread_enqueue(tzbsp_thread* t) {
  uint32_t p = prio_index(t->priority);
  list_add_tail(&g_runq[p], &t->queue);
  g_ready_mask |= 1u << p;
}

void tzbsp_schedule(void) {
  if (g_running == nullptr || g_ready_mask == 0) return;  // before the scheduler is started
  uint32_t p = 31 - static_cast<uint32_t>(__builtin_clz(g_ready_mask));
  tzbsp_list* tail = g_runq[p].prev;
  list_unlink(tail);
  if (list_empty(&g_runq[p])) g_ready_mask &= ~(1u << p);
  tzbsp_thread* next = by_queue(tail);
  next->state = TZBSP_THREAD_RUNNING;
  tzbsp_thread* prev = g_running;
  if (next == prev) return;
  if (prev != nullptr) {
    uint32_t saved = tzbsp_int_save_disable();
    if (prev->fp_state == 1) fp_save(prev);
    tzbsp_int_restore(saved);
  }
  g_running = next;
  if (prev != nullptr) prev->lock_count = g_lock_count;
  g_lock_count = next->lock_count;
  tzbsp_context_switch(prev, next);
}

void tzbsp_context_switch(tzbsp_thread* prev, tzbsp_thread* next) {
  if (prev != nullptr && prev->app != nullptr) {
    tzbsp_app_regions_switch(prev, 0);
    if (prev->app != nullptr) {
      bool next_el0t = (next->regs.spsr & 0xf) == 0;
      bool both_el0t = next_el0t && (prev->regs.spsr & 0xf) == 0;
      if (next->mask_carry == 1) prev->regs.spsr &= ~(next_el0t ? kSpsrDaif : kSpsrAif);
      if (next->app != nullptr) {
        next->regs.spsr &= ~(both_el0t ? kSpsrDaif : kSpsrAif);
        next->regs.spsr |= prev->regs.spsr & kSpsrAif;
        if (both_el0t) next->regs.spsr |= prev->regs.spsr & kSpsrD;
      }
    }
  }
  if (next->app != nullptr) {
    tzbsp_app_regions_switch(next, 1);
    tzbsp_app_switch_notify(next->id);
  }
  if (next->kind == TZBSP_THREAD_KIND_KERNEL) {
    tzbsp_switch_to_frame(prev, next);
  } else {
    tzbsp_switch_to_eret(prev, next);
  }
}

void tzbsp_thread_init_frame(tzbsp_thread* t) {
  uint64_t top = (t->stack_base + t->stack_size) & ~uint64_t{7};
  t->regs.x[30] = reinterpret_cast<uint64_t>(t->entry);
  t->regs.x[0] = static_cast<uint32_t>(t->argument);
  t->regs.ksp = top;
  t->regs.spsr = 0;  // EL0t, nothing masked
  if (!is_start_frame_thread(t)) {
    t->regs.x[13] = top;
    t->regs.sp_el0 = top;
    return;
  }
  uint8_t* frame = reinterpret_cast<uint8_t*>(top - TZBSP_SWITCH_FRAME);
  memset(frame, 0, TZBSP_SWITCH_FRAME);
  uint64_t tramp = reinterpret_cast<uint64_t>(&tzbsp_thread_trampoline);
  memcpy(frame + TZBSP_FRAME_X30, &tramp, sizeof(tramp));
  t->regs.ksp = top - TZBSP_SWITCH_FRAME;
  t->fp_state = 0;
}

tzbsp_thread* tzbsp_thread_create(const char* name, tzbsp_thread_fn entry, uint64_t argument,
                                  int32_t priority, tzbsp_thread* tcb, uint64_t stack_size,
                                  void* stack_base, uint32_t id, uint64_t value, uint32_t kind,
                                  uint32_t mask_carry, const uint8_t* ident) {
  if (tcb == nullptr || stack_base == nullptr) return nullptr;
  tzbsp_sched_lock();
  memset(tcb, 0, sizeof(*tcb));
  tcb->tag = TZBSP_TAG_THREAD;
  list_init(&tcb->all);
  list_init(&tcb->queue);
  tcb->priority = static_cast<int32_t>(prio_index(priority));
  tcb->id = id != 0 ? id : g_next_id++;
  tcb->kind = kind;
  tcb->mask_carry = mask_carry;
  tcb->state = TZBSP_THREAD_STOPPED;
  tcb->lock_count = 1;
  tzbsp_event_init(&tcb->own_event, false, true);
  tcb->stack_base = reinterpret_cast<uint64_t>(stack_base);
  tcb->stack_size = stack_size;
  tcb->value = value;
  tcb->entry = entry;
  tcb->argument = argument;
  tcb->inherited = g_running != nullptr ? g_running->inherited : 0;
  copy_name(tcb->name, name);
  if (ident != nullptr) memcpy(tcb->ident, ident, sizeof(tcb->ident));
  tzbsp_thread_init_frame(tcb);
  list_add_tail(&g_threads, &tcb->all);
  tzbsp_sched_unlock();
  return tcb;
}

int tzbsp_thread_start(tzbsp_thread* t) {
  if (t == nullptr) return TZBSP_ERR_BAD_ARG;
  // Only a thread that was created and never ran starts: a blocked one is
  // linked into its wait queue and would leave it holding a thread that no
  // longer waits; an exited one would resume inside its own exit.
  if (t->state != TZBSP_THREAD_STOPPED || t->exited) return TZBSP_ERR_STARTED;
  tzbsp_sched_lock();
  if (t->app != nullptr) t->regs.x[0] = t->argument;
  requeue_running();
  t->state = TZBSP_THREAD_READY;
  tzbsp_thread_enqueue(t);
  tzbsp_schedule();
  tzbsp_sched_unlock();
  return 0;
}

void tzbsp_thread_yield(void) {
  tzbsp_sched_lock();
  if (g_running != nullptr) {
    g_running->state = TZBSP_THREAD_READY;
    uint32_t p = prio_index(g_running->priority);
    list_add_head(&g_runq[p], &g_running->queue);
    g_ready_mask |= 1u << p;
  }
  tzbsp_schedule();
  tzbsp_sched_unlock();
}

void tzbsp_reschedule(void) {
  tzbsp_sched_lock();
  requeue_running();
  tzbsp_schedule();
  tzbsp_sched_unlock();
}

void tzbsp_thread_trampoline(void) {
  tzbsp_sched_unlock();
  tzbsp_thread* self = g_running;
  self->entry(self->argument);
  tzbsp_thread_exit();
}

[[noreturn]] void tzbsp_thread_exit(void) {
  tzbsp_sched_lock();
  g_running->state = TZBSP_THREAD_STOPPED;
  g_running->exited = 1;
  tzbsp_schedule();
  tzbsp_err_fatal(TZBSP_ERR_NONE);
}

void tzbsp_thread_destroy(tzbsp_thread* t) {
  if (t == nullptr) return;
  tzbsp_sched_lock();
  tzbsp_free(t->fp_alloc);
  t->fp_alloc = nullptr;
  t->fp_area = nullptr;
  list_unlink(&t->all);
  tzbsp_sched_unlock();
}

void tzbsp_waitq_init(tzbsp_waitq* q) {
  q->tag = TZBSP_TAG_WAITQ;
  list_init(&q->waiters);
  q->count = 0;
}

void tzbsp_wait_timer_init(tzbsp_thread* t) { (void)t; }
void tzbsp_wait_timer_arm(int64_t timeout, int (*expiry)(tzbsp_thread*), tzbsp_thread* t) {
  (void)timeout;
  (void)expiry;
  (void)t;
}
void tzbsp_wait_timer_cancel(tzbsp_thread* t) { (void)t; }

namespace {
int wait_expired(tzbsp_thread* t) { return tzbsp_waitq_cancel(t, 0, TZBSP_ERR_TIMEOUT); }
}  // namespace

int tzbsp_waitq_wait(tzbsp_waitq* q, int64_t timeout) {
  if (timeout == 0) return TZBSP_ERR_TIMEOUT;
  tzbsp_sched_lock();
  tzbsp_thread* self = g_running;
  list_add_head(&q->waiters, &self->queue);
  self->blocked_on = q;
  ++q->count;
  self->state = TZBSP_THREAD_BLOCKED;
  self->wait_result = 0;
  if (timeout == TZBSP_WAIT_FOREVER) {
    tzbsp_schedule();
  } else {
    // The wait timer's hooks are empty: a finite timeout waits like -1.
    tzbsp_wait_timer_init(self);
    tzbsp_wait_timer_arm(timeout, wait_expired, self);
    tzbsp_schedule();
    tzbsp_wait_timer_cancel(self);
  }
  int result = self->wait_result;
  tzbsp_sched_unlock();
  return result;
}

int tzbsp_waitq_wake_one(tzbsp_waitq* q, uint32_t flags, int32_t value) {
  tzbsp_sched_lock();
  if (list_empty(&q->waiters)) {
    tzbsp_sched_unlock();
    return 0;
  }
  tzbsp_thread* t = by_queue(q->waiters.prev);
  release_waiter(t, value);
  if (flags & TZBSP_WAKE_RESCHEDULE) {
    requeue_running();
    tzbsp_thread_enqueue(t);
    tzbsp_schedule();
  } else {
    tzbsp_thread_enqueue(t);
  }
  tzbsp_sched_unlock();
  return 1;
}

int tzbsp_waitq_wake_all(tzbsp_waitq* q, uint32_t flags, int32_t value) {
  tzbsp_sched_lock();
  bool resched = (flags & TZBSP_WAKE_RESCHEDULE) != 0 && !list_empty(&q->waiters);
  if (resched) requeue_running();
  int n = 0;
  while (!list_empty(&q->waiters)) {
    tzbsp_thread* t = by_queue(q->waiters.prev);
    release_waiter(t, value);
    tzbsp_thread_enqueue(t);
    ++n;
  }
  if (resched) tzbsp_schedule();
  tzbsp_sched_unlock();
  return n;
}

void tzbsp_waitq_destroy(tzbsp_waitq* q, uint32_t flags) {
  tzbsp_waitq_wake_all(q, flags, TZBSP_ERR_DESTROYED);
  q->tag = 0;
}

int tzbsp_waitq_cancel(tzbsp_thread* t, uint32_t flags, int32_t value) {
  tzbsp_sched_lock();
  if (t == nullptr || t->state != TZBSP_THREAD_BLOCKED) {
    tzbsp_sched_unlock();
    return TZBSP_ERR_NOT_BLOCKED;
  }
  release_waiter(t, value);
  tzbsp_thread_enqueue(t);
  if (flags & TZBSP_WAKE_RESCHEDULE) {
    requeue_running();
    tzbsp_schedule();
  }
  tzbsp_sched_unlock();
  return 0;
}

void tzbsp_event_init(tzbsp_event* e, bool signalled, bool auto_reset) {
  e->tag = TZBSP_TAG_EVENT;
  e->signalled = signalled ? 1 : 0;
  e->mode = auto_reset ? 1 : 0;
  tzbsp_waitq_init(&e->queue);
}

int tzbsp_event_wait(tzbsp_event* e, int64_t timeout) {
  tzbsp_sched_lock();
  int result = 0;
  if (e->signalled) {
    if (e->mode & 1) e->signalled = 0;
  } else {
    result = tzbsp_waitq_wait(&e->queue, timeout);
    if (result >= 0 && (e->mode & 1)) e->signalled = 0;
  }
  tzbsp_sched_unlock();
  return result;
}

int tzbsp_event_wait_forever(tzbsp_event* e) { return tzbsp_event_wait(e, TZBSP_WAIT_FOREVER); }

int tzbsp_event_signal(tzbsp_event* e, uint32_t flags) {
  tzbsp_sched_lock();
  if (!e->signalled) {
    if (e->mode & 1) {
      if (tzbsp_waitq_wake_one(&e->queue, flags, 0) == 0) e->signalled = 1;
    } else {
      e->signalled = 1;
      tzbsp_waitq_wake_all(&e->queue, flags, 0);
    }
  }
  tzbsp_sched_unlock();
  return 0;
}

void tzbsp_event_clear(tzbsp_event* e) { e->signalled = 0; }

// Clears the event; its waiters stay blocked.
void tzbsp_event_reset_all(tzbsp_event* e) { e->signalled = 0; }

int tzbsp_app_wait_event(void) { return tzbsp_event_wait_forever(&g_running->own_event); }

int tzbsp_thread_signal_event(tzbsp_thread* t, uint32_t flags) {
  return tzbsp_event_signal(&t->own_event, flags);
}

void tzbsp_app_clear_event(void) { tzbsp_event_clear(&g_running->own_event); }

tzbsp_thread* tzbsp_cur_app(void) { return g_running; }

tzbsp_thread* tzbsp_find_app_by_id(uint32_t id) {
  for (tzbsp_list* l = g_threads.next; l != &g_threads; l = l->next) {
    if (by_all(l)->id == id) return by_all(l);
  }
  return nullptr;
}

uint32_t tzbsp_find_app_by_name(const char* name) {
  if (name == nullptr) return 0;
  for (tzbsp_list* l = g_threads.next; l != &g_threads; l = l->next) {
    if (strncmp(by_all(l)->name, name, TZBSP_NAME_LEN) == 0) return by_all(l)->id;
  }
  return 0;
}

int tzbsp_thread_ident_free(const uint8_t* ident) {
  for (tzbsp_list* l = g_threads.next; l != &g_threads; l = l->next) {
    if (memcmp(by_all(l)->ident, ident, 8) == 0) return 0;
  }
  return 1;
}

int tzbsp_app_get_name(char* buffer, size_t len) {
  if (buffer == nullptr || len == 0) return TZBSP_ERR_BAD_ARG;
  size_t n = name_len(g_running);
  size_t k = n < len - 1 ? n : len - 1;
  memcpy(buffer, g_running->name, k);
  buffer[k] = '\0';
  return n >= len ? TZBSP_ERR_TRUNCATED : 0;
}

int tzbsp_cur_app_ident(tzbsp_ident_ref* out) {
  if (out == nullptr) return -1;
  out->ident = g_running->ident;
  out->length = 8;
  return 0;
}

uint64_t* tzbsp_cur_regs(void) { return g_running->regs.x; }

void tzbsp_thread_set_results(tzbsp_thread* t, const uint64_t* words) {
  for (int i = 0; i < 5; ++i) t->regs.x[i] = words[i];
}

void tzbsp_thread_set_name(const char* name) { copy_name(g_running->name, name); }
void tzbsp_thread_set_priority(int32_t p) {
  g_running->priority = static_cast<int32_t>(prio_index(p));
}
void tzbsp_thread_set_kstack(tzbsp_thread* t, uint64_t sp) { t->exc_stack = sp; }
uint64_t tzbsp_thread_get_kstack(void) { return g_running ? g_running->exc_stack : 0; }

void tzbsp_sched_core_init(void) {
  for (tzbsp_list& q : g_runq) list_init(&q);
  g_ready_mask = 0;
  list_init(&g_threads);
  g_next_id = 0;
  g_running = nullptr;
  g_idle = nullptr;
  memset(&g_boot, 0, sizeof(g_boot));
  g_boot.tag = TZBSP_TAG_THREAD;
  list_init(&g_boot.queue);
  copy_name(g_boot.name, "bootstrap");
  tzbsp_event_init(&g_boot.own_event, false, true);
  g_boot.priority = 31;
  g_boot.id = g_next_id++;
  g_boot.state = TZBSP_THREAD_RUNNING;
  g_boot.kind = TZBSP_THREAD_KIND_KERNEL;
  g_boot.mask_carry = 1;
  g_boot.lock_count = 1;
  g_lock_count = 1;
  list_add_tail(&g_threads, &g_boot.all);
  g_running = &g_boot;
}

void tzbsp_worker_threads_create(void) {
  static const char* const kNames[TZBSP_WORKERS] = {"service0", "service1", "service2"};
  for (uint32_t i = 0; i < TZBSP_WORKERS; ++i) {
    tzbsp_thread* t = tzbsp_thread_create(kNames[i], tzbsp_worker_loop, i, 29, &g_workers[i].thread,
                                          TZBSP_WORKER_STACK, g_worker_stacks[i], 0, 0,
                                          TZBSP_THREAD_KIND_KERNEL, 1, nullptr);
    if (t == nullptr || tzbsp_thread_start(t) != 0) tzbsp_err_fatal(TZBSP_ERR_VESK);
  }
}

void tzbsp_become_idle(void) {
  copy_name(g_running->name, "idle");
  g_running->priority = 0;
  g_idle = g_running;
  tzbsp_thread_yield();
}

void tzbsp_sched_init(void) {
  tzbsp_app_mgr_init();
  tzbsp_commonlib_register();
  tzbsp_sched_core_init();
  tzbsp_worker_threads_create();
  tzbsp_become_idle();
  tzbsp_log(TZBSP_LOG_APP, "(%x)", uint64_t{kEvtSchedReady});
}

tzbsp_worker* tzbsp_worker_record(uint32_t index) {
  return index < TZBSP_WORKERS ? &g_workers[index] : nullptr;
}

tzbsp_thread* tzbsp_idle_thread(void) { return g_idle; }

void tzbsp_worker_loop(uint64_t argument) {
  (void)argument;
  for (;;) {
    tzbsp_app_wait_event();
    tzbsp_worker* w = nullptr;
    for (tzbsp_worker& c : g_workers) {
      if (&c.thread == g_running) w = &c;
    }
    if (w == nullptr) continue;
    w->thread.busy = 1;
    w->thread.result = 0;
    int r = w->fn(w->args[0], w->args[1], w->args[2], w->args[3]);
    w->thread.result = static_cast<uint32_t>(r);
    w->thread.busy = 0;
  }
}

int tzbsp_worker_run(tzbsp_worker_fn fn, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4) {
  tzbsp_sched_lock();
  tzbsp_worker* w = nullptr;
  for (tzbsp_worker& c : g_workers) {
    if (c.thread.tag == TZBSP_TAG_THREAD && c.thread.busy == 0) {
      w = &c;
      break;
    }
  }
  if (w == nullptr) {
    tzbsp_sched_unlock();
    return -1;
  }
  w->fn = fn;
  w->args[0] = a1;
  w->args[1] = a2;
  w->args[2] = a3;
  w->args[3] = a4;
  tzbsp_sched_unlock();
  tzbsp_thread_signal_event(&w->thread, TZBSP_WAKE_RESCHEDULE);
  return static_cast<int32_t>(w->thread.result);
}

int tzbsp_worker_run_u32(tzbsp_worker_fn fn, uint64_t a1, uint64_t a2, uint64_t a3, uint32_t a4) {
  return tzbsp_worker_run(fn, a1, a2, a3, a4);
}

int tzbsp_smc_run_on_worker(tzbsp_worker_fn fn, uint64_t a1, uint64_t a2, uint64_t a3,
                            uint32_t smc_id) {
  uint32_t free_workers = 0;
  bool pending_on_worker = false;
  uint64_t pending = tzbsp_listener_request_id();
  for (tzbsp_worker& w : g_workers) {
    if (w.thread.busy == 0) ++free_workers;
    if (w.thread.id == pending) pending_on_worker = true;
  }
  bool run = free_workers == TZBSP_WORKERS;
  run = run || smc_id == 0x32000203 || smc_id == 0x32000204;
  run = run || (free_workers >= 2 && !pending_on_worker && (smc_id & 0x3e000000) <= 0x31000000);
  if (!run) {
    tzbsp_log(TZBSP_LOG_ERROR, "(%x %x)", uint64_t{kEvtWorkerBusy}, uint64_t{smc_id});
    return kWorkersBusy;
  }
  return tzbsp_worker_run(fn, a1, a2, a3, 0);
}

int tzbsp_fp_first_use(void) {
  tzbsp_thread* t = g_running;
  if (t->fp_area == nullptr) {
    void* raw = tzbsp_malloc(TZBSP_FP_ALLOC);
    if (raw == nullptr) return 0;
    t->fp_alloc = raw;
    t->fp_area =
        reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + 15) & ~uintptr_t{15});
    memset(t->fp_area, 0, TZBSP_FP_AREA);
  } else if (t->fp_state == 2) {
    tzbsp_fp_restore(reinterpret_cast<const tzbsp_fp_ctx*>(t->fp_area));
  }
  sysreg_write(SYSREG_CPACR_EL1, sysreg_read(SYSREG_CPACR_EL1) | kCpacrFpen);
  t->fp_state = 1;
  return 1;
}

void tzbsp_fp_save_running(void) {
  if (g_running != nullptr && g_running->fp_state == 1 && g_running->fp_area != nullptr) {
    fp_save(g_running);
  }
}

int tzbsp_app_mmu_map(uint64_t virt, uint64_t phys, uint32_t length, uint32_t type,
                      uint32_t attributes, uint32_t user) {
  if (((virt ^ phys) & 0x1fffff) != 0) return TZBSP_ERR_APP_OFFSET;
  uint64_t end = (virt + length + 0xfff) & ~uint64_t{0xfff};
  uint64_t start = virt & ~uint64_t{0xfff};
  uint64_t pa = phys & ~uint64_t{0xfff};
  static const uint32_t kTypeAttr[4][2] = {
      {0x1060, 0x1070}, {0x60, 0x1030}, {0x1040, 0x1050}, {0x40, 0x1010}};
  if (type >= 4 && type <= 7) attributes |= kTypeAttr[type - 4][user == 1 ? 1 : 0];
  int rc = tzbsp_mmu_remap(start, pa, (end - start) >> 10, attributes);
  if (rc != 0) {
    tzbsp_log(TZBSP_LOG_APP, "(%x %x)", uint64_t{kEvtAppMapFailed},
              static_cast<uint64_t>(static_cast<int64_t>(rc)));
  }
  return rc;
}

void tzbsp_app_regions_switch(tzbsp_thread* t, uint32_t map) {
  for (const tzbsp_app_region& r : t->regions) {
    if (r.phys == 0) continue;
    if (map) {
      tzbsp_app_mmu_map(r.virt, r.phys, r.size, r.attributes & 7, 0x8005, 1);
    } else {
      if (r.attributes & 2) {
        tzbsp_dcache_clean_region(reinterpret_cast<const void*>(r.virt), r.size);
      }
      tzbsp_app_mmu_map(r.virt, r.virt, r.size, 6, 0x800, 0);
    }
  }
  for (tzbsp_shared_buffer& b : t->shared) {
    if (b.size == 0) continue;
    if (!tzbsp_is_ns_range(b.base, b.size)) {
      tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx)", uint64_t{kEvtSharedBufferGone}, b.base);
      b = {};
      continue;
    }
    if (!map) tzbsp_dcache_clean_region(reinterpret_cast<const void*>(b.base), b.size);
    const uint64_t end = b.base + b.size;
    bool vm_access =
        tzbsp_svc_vm_can_access(0x11, b.base, end) || tzbsp_svc_vm_can_access(0x12, b.base, end);
    tzbsp_app_mmu_map(b.base, b.base, b.size, 6, vm_access ? 0x8005 : 0x8002, map);
  }
  tzbsp_app_mappings_active(t->id, map != 0);
}

void tzbsp_app_region_map_range(tzbsp_thread* t, uint32_t map, uint64_t address, uint64_t length) {
  // A range whose end wraps past 2^64 lies inside no region.
  if (length > ~uint64_t{0} - 0xfff - address) return;
  uint64_t start = address & ~uint64_t{0xfff};
  uint64_t end = (address + length + 0xfff) & ~uint64_t{0xfff};
  for (const tzbsp_app_region& r : t->regions) {
    if (r.phys == 0 || start < r.virt || end - r.virt > r.size) continue;
    uint64_t pa = start - r.virt + r.phys;
    uint32_t len = static_cast<uint32_t>(end - start);
    if (map) {
      tzbsp_app_mmu_map(start, pa, len, r.attributes & 7, 0x8005, 0);
    } else {
      tzbsp_dcache_clean_region(reinterpret_cast<const void*>(start), len);
      tzbsp_app_mmu_map(start, start, len, 6, 0x800, 0);
    }
  }
}

void tzbsp_app_log_set_buffer(uint64_t address, uint32_t size) {
  if (size <= 4) return;
  g_app_log_addr = address;
  g_app_log_size = size;
  g_app_log_header = {};
  // The positions in front of the text start over too, where the buffer is
  // normal-world memory that the kernel may write.
  if (!tzbsp_is_ns_range(address, size)) return;
  void* positions = phys_ptr(address, sizeof(tzbsp_log_header));
  if (positions != nullptr) memset(positions, 0, sizeof(tzbsp_log_header));
}

void tzbsp_app_log_va(const char* format, va_list ap) {
  if (g_app_log_size <= 4 || !tzbsp_is_ns_range(g_app_log_addr, g_app_log_size)) return;
  char* buffer = static_cast<char*>(phys_ptr(g_app_log_addr, g_app_log_size));
  if (buffer == nullptr) return;
  tzbsp_log_write(format, ap, buffer + sizeof(tzbsp_log_header), &g_app_log_header,
                  g_app_log_size - sizeof(tzbsp_log_header));
}

void tzbsp_app_log(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  tzbsp_app_log_va(format, ap);
  va_end(ap);
}

tzbsp_cb_ref tzbsp_cb_obj_create(tzbsp_cb_obj* parent, tzbsp_cb_fn fn, void* data, uint32_t flag) {
  tzbsp_cb_obj* o = static_cast<tzbsp_cb_obj*>(tzbsp_malloc(sizeof(tzbsp_cb_obj)));
  if (o == nullptr) return {nullptr, nullptr};
  memset(o, 0, sizeof(*o));
  o->refs = 1;
  o->parent = parent;
  o->fn = fn;
  o->data = data;
  o->flag = flag & 1;
  list_init(&o->children);
  list_init(&o->sibling);
  if (parent != nullptr) {
    ++parent->refs;
    if (parent->children.next == nullptr) list_init(&parent->children);
    list_add_tail(&parent->children, &o->sibling);
  }
  return {tzbsp_obj_invoke, o};
}

void tzbsp_cb_obj_notify(tzbsp_cb_obj* obj) {
  if (obj != nullptr && obj->fn != nullptr) obj->fn(obj->data);
}

void tzbsp_cb_obj_wait(tzbsp_cb_obj* obj, tzbsp_cb_fn fn, void* data) {
  if (obj == nullptr) return;
  obj->fn = fn;
  obj->data = data;
  while (tzbsp_obj_invoke_step(obj) != 0) {
  }
}

}  // extern "C"
