// The object layer (app_objects.h): processes and their handle tables, the
// app's handle invocation, remote objects and the serve loop, the memory
// checks and the normal-world object table.
#include "secure/apps/app_objects.h"

#include <string.h>

#include "secure/apps/app_mgr.h"
#include "secure/apps/app_modules.h"
#include "secure/kernel/core_services.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/phys.h"

#if defined(TZBSP_TARGET_QEMU)
#include "secure/apps/app_seal.h"
#include "secure/apps/app_shared_buf.h"
#include "secure/apps/app_syscall.h"
#include "secure/kernel/el1_entry.h"
#include "secure/kernel/sysreg.h"
#endif

namespace {

constexpr uint32_t kDefaultHandles = 40;
constexpr uint32_t kOpMask = 0xffff;
constexpr uint32_t kControlBit = 0x8000;
constexpr int32_t kNotAccessible = 1;
constexpr int32_t kBadBuffer = -18;

uint32_t g_process_number;
uint32_t g_live_processes;

bool is_control(uint32_t op) { return (op & kControlBit) != 0; }

uint32_t in_bufs(uint32_t c) { return c & 0xf; }
uint32_t out_bufs(uint32_t c) { return c >> 4 & 0xf; }
uint32_t in_objs(uint32_t c) { return c >> 8 & 0xf; }
uint32_t out_objs(uint32_t c) { return c >> 12 & 0xf; }

const tzbsp_frame_layout& layout_of(const tzbsp_process* p) {
  return p->pointer_width == 8 ? TZBSP_FRAME_64 : TZBSP_FRAME_32;
}

// Words of the app's pointer width in app memory.
uint64_t load_word(const uint8_t* at, uint32_t width) {
  uint64_t v = 0;
  memcpy(&v, at, width);
  return v;
}
void store_word(uint8_t* at, uint32_t width, uint64_t v) { memcpy(at, &v, width); }

// The kernel's view of app or normal-world bytes (null for a zero length at
// an address nothing maps).
void* kernel_view(uint64_t address, uint64_t size) {
  if (address == 0) return nullptr;
  return phys_ptr(address, size != 0 ? size : 1);
}

bool handle_held(const tzbsp_process* p, uint64_t h) {
  return h < p->capacity && p->handle_counts[h] != 0;
}

// Gives obj the first free handle (count 1, retained): its index, or -1.
int64_t handle_alloc(tzbsp_process* p, const tzbsp_app_obj& obj) {
  for (uint32_t h = 0; h < p->capacity; ++h) {
    if (p->handle_counts[h] != 0) continue;
    obj.invoke(obj.ctx, TZBSP_OP_RETAIN, nullptr, 0);
    p->handles[h] = obj;
    p->handle_counts[h] = 1;
    return h;
  }
  return -1;
}

void handle_clear(tzbsp_process* p, uint32_t h) {
  tzbsp_app_obj o = p->handles[h];
  p->handles[h] = {nullptr, nullptr};
  p->handle_counts[h] = 0;
  tzbsp_app_obj_release(o);
}

tzbsp_remote_obj* remote_of(const tzbsp_app_obj& o) {
  return o.invoke == tzbsp_remote_obj_invoke ? static_cast<tzbsp_remote_obj*>(o.ctx) : nullptr;
}

void remote_detach(tzbsp_remote_obj* r) {
  tzbsp_process* p = r->process;
  if (p == nullptr) return;
  for (tzbsp_remote_obj** at = &p->exported; *at != nullptr; at = &(*at)->next_exported) {
    if (*at == r) {
      *at = r->next_exported;
      break;
    }
  }
  r->next_exported = nullptr;
  r->process = nullptr;
  tzbsp_process_release(p);
}

void remote_free(tzbsp_remote_obj* r) {
  remote_detach(r);
  tzbsp_free(r);
}

void queue_append(tzbsp_process* p, tzbsp_obj_request* q) {
  q->next = nullptr;
  q->queued = true;
  (p->queue_tail != nullptr ? p->queue_tail->next : p->queue_head) = q;
  p->queue_tail = q;
}

void queue_unlink(tzbsp_process* p, tzbsp_obj_request* q) {
  tzbsp_obj_request* prev = nullptr;
  for (tzbsp_obj_request* at = p->queue_head; at != nullptr; prev = at, at = at->next) {
    if (at != q) continue;
    (prev != nullptr ? prev->next : p->queue_head) = q->next;
    if (p->queue_tail == q) p->queue_tail = prev;
    break;
  }
  q->next = nullptr;
  q->queued = false;
}

// The app's thread takes requests through its serve loop only once it has
// entered it; before that (host app code whose thread does not run) the
// kernel calls the app's function itself.
bool serves(const tzbsp_process* p) { return p->serving != 0 && p->frame != 0; }

// The serve loop's bump allocator over the kernel work area, after the
// frame: 8-byte aligned blocks, 0 when exhausted.
void alloc_restart(tzbsp_process* p) {
  const uint64_t frame = layout_of(p).size;
  p->alloc_next = p->work_start + frame;
  p->alloc_left = p->work_size - frame;
}
uint64_t alloc_block(tzbsp_process* p, uint64_t size) {
  const uint64_t rounded = (size + 7) & ~uint64_t{7};
  if (rounded < size || rounded > p->alloc_left) return 0;
  const uint64_t at = p->alloc_next;
  p->alloc_next += rounded;
  p->alloc_left -= rounded;
  return at;
}

uint8_t* frame_bytes(const tzbsp_process* p) {
  return static_cast<uint8_t*>(kernel_view(p->frame, layout_of(p).size));
}
uint8_t* frame_arg(const tzbsp_process* p, uint32_t i) {
  return frame_bytes(p) + layout_of(p).args + i * 2 * p->pointer_width;
}
void frame_ref(const tzbsp_process* p, uint32_t i, uint64_t ref[2]) {
  const uint8_t* at = frame_arg(p, i);
  ref[0] = load_word(at, p->pointer_width);
  ref[1] = load_word(at + p->pointer_width, p->pointer_width);
}
void frame_set_ref(const tzbsp_process* p, uint32_t i, const uint64_t ref[2]) {
  uint8_t* at = frame_arg(p, i);
  store_word(at, p->pointer_width, ref[0]);
  store_word(at + p->pointer_width, p->pointer_width, ref[1]);
}
uint32_t frame_u32(const tzbsp_process* p, uint32_t offset) {
  uint32_t v;
  memcpy(&v, frame_bytes(p) + offset, 4);
  return v;
}
void frame_set_u32(const tzbsp_process* p, uint32_t offset, uint32_t v) {
  memcpy(frame_bytes(p) + offset, &v, 4);
}

// Answers the request at the head of the queue with the app's result, as
// the app left it in the frame.
void serve_answer(tzbsp_process* p) {
  const uint32_t counts = p->served_counts;
  const uint32_t nb = in_bufs(counts) + out_bufs(counts);
  // The handles the request's input objects became are the app's no more.
  for (uint32_t k = 0; k < in_objs(counts); ++k) {
    uint64_t ref[2];
    frame_ref(p, nb + k, ref);
    if (ref[0] == p->proxy && ref[0] != 0) tzbsp_handle_release(p, static_cast<uint32_t>(ref[1]));
  }
  p->busy = 0;
  p->served_counts = 0;
  tzbsp_obj_request* q = p->queue_head;
  if (q == nullptr) return;
  int32_t result = static_cast<int32_t>(frame_u32(p, TZBSP_FRAME_RESULT));
  const bool call = q->caller != nullptr || q->direct;
  if (call) {
    tzbsp_app_arg* a = q->args;
    const uint32_t first_out = nb + in_objs(counts);
    if (result == 0) {
      alloc_restart(p);
      for (uint32_t i = 0; i < nb && result == 0; ++i) {
        const uint64_t block = alloc_block(p, a[i].b.size);
        if (block == 0 && a[i].b.size != 0) {
          result = TZBSP_OBJ_NO_SPACE;
          break;
        }
        if (i < in_bufs(counts)) continue;
        uint64_t ref[2];
        frame_ref(p, i, ref);
        const uint64_t n = ref[1] < a[i].b.size ? ref[1] : a[i].b.size;
        const void* src = kernel_view(block, n);
        if (n != 0 && (src == nullptr || a[i].b.ptr == nullptr)) {
          result = TZBSP_OBJ_NOT_PASSED;
          break;
        }
        if (n != 0) memcpy(a[i].b.ptr, src, n);
        a[i].b.size = n;
      }
      uint32_t converted = 0;
      for (uint32_t k = 0; k < out_objs(counts) && result == 0; ++k) {
        uint64_t ref[2];
        frame_ref(p, first_out + k, ref);
        const uint64_t null_ref[2] = {0, 0};
        frame_set_ref(p, first_out + k, null_ref);
        const int32_t r = tzbsp_obj_from_app(p, ref, true, &a[first_out + k].o);
        if (r != 0) {
          result = r == TZBSP_OBJ_NO_REMOTE ? r : TZBSP_OBJ_NOT_PASSED;
          break;
        }
        ++converted;
      }
      if (result != 0) {
        for (uint32_t k = 0; k < converted; ++k) tzbsp_app_obj_release(a[first_out + k].o);
      } else {
        frame_set_u32(p, TZBSP_FRAME_NO_WAIT, 0);
      }
    }
    if (result != 0) {
      for (uint32_t k = 0; k < out_objs(counts); ++k) a[first_out + k].o = {nullptr, nullptr};
    }
  }
  queue_unlink(p, q);
  if (q->direct) {
    q->result = result;
  } else if (q->caller != nullptr) {
    q->result = result;
    tzbsp_thread_signal_event(q->caller, 0);
  } else {
    remote_free(q->target);  // a release notice
  }
}

// Answers a queued request that never reached the app with `result`.
void answer_now(tzbsp_process* p, tzbsp_obj_request* q, int32_t result) {
  queue_unlink(p, q);
  if (q->direct) {
    q->result = result;
    return;
  }
  if (q->caller == nullptr) {
    remote_free(q->target);
    return;
  }
  for (uint32_t k = 0; k < out_objs(q->counts); ++k) {
    q->args[in_bufs(q->counts) + out_bufs(q->counts) + in_objs(q->counts) + k].o = {nullptr,
                                                                                    nullptr};
  }
  q->result = result;
  tzbsp_thread_signal_event(q->caller, 0);
}

// Puts the head request into the frame: 0, or the answer it got at once.
int32_t serve_deliver(tzbsp_process* p, tzbsp_obj_request* q) {
  const bool call = q->caller != nullptr || q->direct;
  const uint32_t op = call ? q->op & ~TZBSP_OP_FROM_APP : TZBSP_OP_RELEASE;
  const uint32_t counts = call ? q->counts : 0;
  if (tzbsp_counts_total(counts) > TZBSP_APP_MAX_ARGS) return TZBSP_OBJ_NO_SPACE;
  const uint32_t w = p->pointer_width;
  uint8_t* f = frame_bytes(p);
  frame_set_u32(p, TZBSP_FRAME_OP, op);
  frame_set_u32(p, TZBSP_FRAME_COUNTS, counts);
  store_word(f + layout_of(p).target, w, q->target->invoke);
  store_word(f + layout_of(p).target + w, w, q->target->ctx);
  alloc_restart(p);
  const uint32_t nb = in_bufs(counts) + out_bufs(counts);
  for (uint32_t i = 0; i < nb; ++i) {
    const uint64_t size = q->args[i].b.size;
    const uint64_t block = alloc_block(p, size);
    if (block == 0 && size != 0) return TZBSP_OBJ_NO_SPACE;
    const uint64_t ref[2] = {block, size};
    frame_set_ref(p, i, ref);
    if (i < in_bufs(counts) && size != 0) {
      void* dst = kernel_view(block, size);
      if (dst == nullptr || q->args[i].b.ptr == nullptr) return TZBSP_OBJ_NOT_PASSED;
      memcpy(dst, q->args[i].b.ptr, size);
    }
  }
  for (uint32_t k = 0; k < in_objs(counts); ++k) {
    uint64_t ref[2];
    if (tzbsp_obj_to_app(p, q->args[nb + k].o, ref) != 0) {
      for (uint32_t j = 0; j < k; ++j) {
        uint64_t given[2];
        frame_ref(p, nb + j, given);
        tzbsp_app_ref_release(p, given);
      }
      return TZBSP_OBJ_NOT_PASSED;
    }
    frame_set_ref(p, nb + k, ref);
  }
  const uint64_t null_ref[2] = {0, 0};
  for (uint32_t k = 0; k < out_objs(counts); ++k)
    frame_set_ref(p, nb + in_objs(counts) + k, null_ref);
  p->served_counts = counts;
  p->busy = 1;
  return 0;
}

#if defined(TZBSP_TARGET_QEMU)
// A call of app code at EL0 made by kernel code while no thread of the app
// runs: the app's serve entry is entered on its own stack with its frame;
// its first wait takes the request, its next wait gives the answer, and
// that system call comes back here instead of returning to the app.
struct el0_call {
  tzbsp_process* process;
  tzbsp_obj_request* request;
  uint64_t saved_sp;  // the kernel stack of the entry at EL0
  bool done;
};
el0_call g_el0;

bool app_code(const tzbsp_process* p, uint64_t address) {
  return tzbsp_region_list_contains(p->app->regions, TZBSP_IMAGE_REGIONS, address, 4, TZBSP_PERM_X);
}

int32_t call_app_el0(tzbsp_remote_obj* r, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  tzbsp_process* p = r->process;
  if (g_el0.process != nullptr || p == nullptr || p->app == nullptr || p->frame == 0 ||
      !app_code(p, r->invoke) || !app_code(p, p->serve_entry)) {
    return TZBSP_OBJ_NOT_PASSED;
  }
  const tzbsp_thread& t = p->app->thread;
  const uint64_t stack_top = (t.stack_base + t.stack_size) & ~uint64_t{15};
  if (t.stack_base == 0 || stack_top <= t.stack_base) return TZBSP_OBJ_NOT_PASSED;
  tzbsp_obj_request q = {};
  q.direct = true;
  q.target = r;
  q.op = op;
  q.args = args;
  q.counts = counts;
  q.result = TZBSP_OBJ_DEAD;  // unless the app answers
  tzbsp_process_retain(p);
  queue_append(p, &q);
  g_el0 = {p, &q, 0, false};
  frame_set_u32(p, TZBSP_FRAME_NO_WAIT, 0);  // the serve loop starts by waiting
  const uint64_t daif = sysreg_read(SYSREG_DAIF);
  // The app's thread registers, as the scheduler sets them for its threads:
  // its read-only thread pointer (the common library finds the app's
  // callbacks through it) and the unaligned-access bit.
  tzbsp_app_set_thread_regs(p->app->app_id);
  sysreg_write(SYSREG_SP_EL0, stack_top);
  // The kernel thread making the call stands for the app while its code
  // runs: the app's system calls and object calls find the app's context
  // (its regions, shared buffers and what it waits for) through it.
  tzbsp_thread* self = tzbsp_cur_app();
  void* const self_app = self != nullptr ? self->app : nullptr;
  if (self != nullptr) self->app = p->app;
  const uint64_t start[4] = {0, 0, p->frame, 0};
  tzbsp_app_enter(p->serve_entry, 0, &g_el0.saved_sp, start, 0, p->pointer_width == 4 ? 1 : 0);
  if (self != nullptr) self->app = self_app;
  sysreg_write(SYSREG_DAIF, daif);
  const bool answered = g_el0.done;
  g_el0 = {};
  if (q.queued) {
    // The app ended (a fault, an unassigned call) before it answered.
    if (p->busy && p->queue_head == &q) {
      p->busy = 0;
      p->served_counts = 0;
    }
    queue_unlink(p, &q);
  }
  if (!answered) {
    // The app has ended: its process goes as an aborted app's does.
    if (!p->dead && p->app != nullptr) {
      tzbsp_seal_counters_clear(p->app->app_id);
      tzbsp_shared_buf_release_all(p->app);
      tzbsp_process_terminate(p, false);
    }
    for (uint32_t k = 0; k < out_objs(counts); ++k) {
      args[in_bufs(counts) + out_bufs(counts) + in_objs(counts) + k].o = {nullptr, nullptr};
    }
    q.result = TZBSP_OBJ_DEAD;
  }
  tzbsp_process_release(p);
  return q.result;
}

// The serve loop's wait while a call at EL0 is in progress.
int32_t el0_serve(tzbsp_process* p) {
  if (p->busy) {
    serve_answer(p);
    g_el0.done = true;
    return 0;
  }
  tzbsp_obj_request* q = g_el0.request;
  if (!q->queued || p->queue_head != q) {
    g_el0.done = true;
    return 0;
  }
  const int32_t r = serve_deliver(p, q);
  if (r != 0) {
    answer_now(p, q, r);
    g_el0.done = true;
  }
  return 0;
}
#endif

int32_t call_app_directly(tzbsp_remote_obj* r, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
#if defined(TZBSP_TARGET_QEMU)
  if (!tzbsp_host_code_known(r->invoke)) return call_app_el0(r, op, args, counts);
#endif
  if (!tzbsp_host_code_known(r->invoke)) return TZBSP_OBJ_NOT_PASSED;
  // App code of its own argument type is entered through the kernel-typed
  // entry registered with it.
  tzbsp_app_invoke_fn fn = tzbsp_host_code_invoke(r->invoke);
  if (fn == nullptr) fn = reinterpret_cast<tzbsp_app_invoke_fn>(r->invoke);
  return fn(reinterpret_cast<void*>(r->ctx), op, args, counts);
}

// Drops the process's thread record. The app's running timer goes first:
// its expiry would otherwise signal the freed record.
void thread_destroy(tzbsp_process* p) {
  tzbsp_app_ctx* ctx = p->app;
  if (ctx == nullptr) return;
  p->app = nullptr;
  tzbsp_app_timer_stop_for(&ctx->thread);
  tzbsp_thread_destroy(&ctx->thread);
  memset(ctx, 0, sizeof(*ctx));  // sealing keys included
  tzbsp_free(ctx);
}

// The normal-world object table.
struct nw_table {
  tzbsp_app_obj* entries;
  uint32_t* counts;
  int32_t capacity;
  tzbsp_module* module;
  tzbsp_module_callback_fn callback;
  void* callback_ctx;
};
nw_table* g_nw_table;

bool nw_held(const nw_table* t, uint64_t h) {
  return h < static_cast<uint64_t>(t->capacity) && t->counts[h] != 0;
}

void nw_clear(nw_table* t, uint32_t h) {
  tzbsp_app_obj o = t->entries[h];
  t->entries[h] = {nullptr, nullptr};
  t->counts[h] = 0;
  tzbsp_app_obj_release(o);
}

void nw_table_free(nw_table* t) {
  if (t == nullptr) return;
  for (int32_t h = 0; t->entries != nullptr && h < t->capacity; ++h) {
    if (!tzbsp_app_obj_null(t->entries[h])) tzbsp_app_obj_release(t->entries[h]);
  }
  tzbsp_free(t->entries);
  tzbsp_free(t->counts);
  tzbsp_module_release(t->module);
  tzbsp_free(t);
}

}  // namespace

extern "C" {

tzbsp_process* tzbsp_process_create(uint32_t handles, uint64_t proxy, uint64_t serve_entry,
                                    uint32_t pointer_width) {
  if (g_tzbsp_app_interim.process_create_fails) return nullptr;
  if (handles == 0) handles = kDefaultHandles;
  auto* p = static_cast<tzbsp_process*>(tzbsp_malloc(sizeof(tzbsp_process)));
  if (p == nullptr) return nullptr;
  memset(p, 0, sizeof(*p));
  const uint64_t n = handles;
  p->handles = static_cast<tzbsp_app_obj*>(tzbsp_malloc(n * sizeof(tzbsp_app_obj)));
  p->handle_counts = static_cast<uint32_t*>(tzbsp_malloc(n * sizeof(uint32_t)));
  if (p->handles == nullptr || p->handle_counts == nullptr) {
    tzbsp_free(p->handles);
    tzbsp_free(p->handle_counts);
    tzbsp_free(p);
    return nullptr;
  }
  memset(p->handles, 0, n * sizeof(tzbsp_app_obj));
  memset(p->handle_counts, 0, n * sizeof(uint32_t));
  p->refs = 1;
  p->number = ++g_process_number;
  p->capacity = handles;
  p->proxy = proxy;
  p->serve_entry = serve_entry;
  p->pointer_width = pointer_width == 4 ? 4 : 8;
  ++g_live_processes;
  return p;
}

uint32_t tzbsp_process_handles(const tzbsp_process* p) { return p ? p->capacity : 0; }

int tzbsp_process_start(tzbsp_process* p, uint64_t work_start, uint64_t work_size) {
  if (p == nullptr || p->frame != 0) return 1;
  const uint32_t size = layout_of(p).size;
  void* frame = work_size >= size ? kernel_view(work_start, size) : nullptr;
  if (frame == nullptr) return 1;
  memset(frame, 0, size);
  p->work_start = work_start;
  p->work_size = work_size;
  p->frame = work_start;
  alloc_restart(p);
  uint64_t own[2] = {0, 0};
  const int64_t h = handle_alloc(p, {tzbsp_process_invoke, p});
  if (h >= 0) {  // the handle holds a process reference
    own[0] = p->proxy;
    own[1] = static_cast<uint64_t>(h);
  }
  auto* f = static_cast<uint8_t*>(frame);
  store_word(f + layout_of(p).handle, p->pointer_width, own[0]);
  store_word(f + layout_of(p).handle + p->pointer_width, p->pointer_width, own[1]);
  return 0;
}

tzbsp_app_ctx* tzbsp_process_app(const tzbsp_process* p) { return p ? p->app : nullptr; }

void tzbsp_process_retain(tzbsp_process* p) {
  if (p != nullptr) ++p->refs;
}

int tzbsp_process_terminate(tzbsp_process* p, bool kill) {
  if (p == nullptr || p->app == nullptr || p->dead) return 1;
  while (p->exported != nullptr) remote_detach(p->exported);
  p->dead = 1;
  p->app->run_state = 0;
  tzbsp_thread* t = &p->app->thread;
  if (kill) tzbsp_thread_signal_event(t, 0);
  const bool other = tzbsp_cur_app() != t;
  if (other) tzbsp_app_regions_switch(t, 1);
  if (p->busy && p->frame != 0) {
    frame_set_u32(p, TZBSP_FRAME_RESULT, static_cast<uint32_t>(TZBSP_OBJ_DEAD));
    serve_answer(p);
  }
  while (p->queue_head != nullptr) answer_now(p, p->queue_head, TZBSP_OBJ_DEAD);
  for (uint32_t h = 0; h < p->capacity; ++h) {
    if (!tzbsp_app_obj_null(p->handles[h])) handle_clear(p, h);
  }
  if (other) tzbsp_app_regions_switch(t, 0);
  return 0;
}

void tzbsp_process_release(tzbsp_process* p) {
  if (p == nullptr || --p->refs != 0) return;
  // Releases made while tearing down (the own handle, detached remote
  // objects) must not come back here.
  p->refs = 0x40000000;
  tzbsp_process_terminate(p, true);
  for (uint32_t h = 0; h < p->capacity; ++h) {
    if (!tzbsp_app_obj_null(p->handles[h])) handle_clear(p, h);
  }
  thread_destroy(p);
  tzbsp_free(p->handles);
  tzbsp_free(p->handle_counts);
  memset(p, 0, sizeof(*p));
  tzbsp_free(p);
  --g_live_processes;
}

uint32_t tzbsp_process_live_count(void) { return g_live_processes; }

int32_t tzbsp_process_invoke(void* process, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  (void)args;
  (void)counts;
  auto* p = static_cast<tzbsp_process*>(process);
  switch (op & kOpMask) {
    case TZBSP_OP_RETAIN:
      tzbsp_process_retain(p);
      return 0;
    case TZBSP_OP_RELEASE:
      tzbsp_process_release(p);
      return 0;
    case 0:
      return tzbsp_process_serve(p);
    default:
      return TZBSP_OBJ_UNSUPPORTED;
  }
}

int32_t tzbsp_handle_release(tzbsp_process* p, uint32_t handle) {
  if (p == nullptr || !handle_held(p, handle)) return TZBSP_OBJ_BAD_HANDLE;
  if (--p->handle_counts[handle] == 0) {
    p->handle_counts[handle] = 1;  // cleared by handle_clear
    handle_clear(p, handle);
  }
  return 0;
}

int32_t tzbsp_obj_from_app(tzbsp_process* p, const uint64_t ref[2], bool consume,
                           tzbsp_app_obj* out) {
  *out = {nullptr, nullptr};
  if (ref[0] == 0) return 0;
  if (ref[0] == p->proxy) {
    if (!handle_held(p, ref[1])) return TZBSP_OBJ_BAD_HANDLE;
    const tzbsp_app_obj o = p->handles[ref[1]];
    o.invoke(o.ctx, TZBSP_OP_RETAIN, nullptr, 0);
    if (consume) tzbsp_handle_release(p, static_cast<uint32_t>(ref[1]));
    *out = o;
    return 0;
  }
  *out = tzbsp_remote_obj_create(p, ref[0], ref[1], consume ? 1 : 0);
  return tzbsp_app_obj_null(*out) ? TZBSP_OBJ_NO_REMOTE : 0;
}

int32_t tzbsp_obj_to_app(tzbsp_process* p, const tzbsp_app_obj& obj, uint64_t ref[2]) {
  ref[0] = ref[1] = 0;
  if (tzbsp_app_obj_null(obj)) return 0;
  const tzbsp_remote_obj* r = remote_of(obj);
  if (r != nullptr && r->process == p) {
    ref[0] = r->invoke;
    ref[1] = r->ctx;
    return 0;
  }
  const int64_t h = handle_alloc(p, obj);
  if (h < 0) return TZBSP_OBJ_NO_HANDLE;
  ref[0] = p->proxy;
  ref[1] = static_cast<uint64_t>(h);
  return 0;
}

void tzbsp_app_ref_release(tzbsp_process* p, const uint64_t ref[2]) {
  if (p != nullptr && ref[0] != 0 && ref[0] == p->proxy) {
    tzbsp_handle_release(p, static_cast<uint32_t>(ref[1]));
  }
}

uint64_t tzbsp_process_invoke_handle(tzbsp_process* p, uint32_t handle, uint32_t op, uint64_t args,
                                     uint32_t counts) {
  auto answer = [](int32_t r, uint32_t mask) {
    return uint64_t{mask} << 32 | static_cast<uint32_t>(r);
  };
  if (p == nullptr) return answer(TZBSP_OBJ_BAD_HANDLE, 0);
  const uint32_t o = op & kOpMask;
  if (o == TZBSP_OP_RETAIN || o == TZBSP_OP_RELEASE) {
    if (handle >= p->capacity) return answer(0, 0);
    // A free entry holds no object: counting it would make it look held.
    if (!handle_held(p, handle)) return answer(TZBSP_OBJ_BAD_HANDLE, 0);
    if (o == TZBSP_OP_RETAIN) {
      if (p->handle_counts[handle] == 0xffffffffu) return answer(TZBSP_OBJ_BAD_HANDLE, 0);
      ++p->handle_counts[handle];
      return answer(0, 0);
    }
    return answer(tzbsp_handle_release(p, handle), 0);
  }
  if (is_control(o)) return answer(TZBSP_OBJ_BAD_CONTROL, 0);
  const uint32_t total = tzbsp_counts_total(counts);
  if (total > TZBSP_APP_MAX_ARGS) return answer(TZBSP_OBJ_TOO_MANY, 0);
  if (!handle_held(p, handle)) return answer(TZBSP_OBJ_BAD_HANDLE, 0);

  const tzbsp_app_obj target = p->handles[handle];
  target.invoke(target.ctx, TZBSP_OP_RETAIN, nullptr, 0);
  const uint32_t w = p->pointer_width;
  const tzbsp_app_ctx* ctx = p->app;
  tzbsp_app_arg kargs[TZBSP_APP_MAX_ARGS] = {};
  uint64_t refs[TZBSP_APP_MAX_ARGS][2] = {};
  const uint32_t nb = in_bufs(counts) + out_bufs(counts);
  const uint32_t first_out = nb + in_objs(counts);
  uint32_t objs_in = 0;
  uint32_t mask = 0;
  int32_t result = 0;
  uint8_t* array = nullptr;
  do {
    const uint64_t bytes = uint64_t{total} * 2 * w;
    if (tzbsp_app_buf_accessible(args, bytes, ctx, TZBSP_ACCESS_WRITE) != 0) {
      result = kNotAccessible;
      break;
    }
    array = static_cast<uint8_t*>(kernel_view(args, bytes));
    if (total != 0 && array == nullptr) {
      result = kNotAccessible;
      break;
    }
    // One read of every entry: the app may change its array meanwhile.
    for (uint32_t i = 0; i < total; ++i) {
      refs[i][0] = load_word(array + i * 2 * w, w);
      refs[i][1] = load_word(array + i * 2 * w + w, w);
    }
    for (uint32_t i = 0; i < nb; ++i) {
      const uint32_t access = i < in_bufs(counts) ? TZBSP_ACCESS_READ : TZBSP_ACCESS_WRITE;
      if (tzbsp_app_buf_accessible(refs[i][0], refs[i][1], ctx, access) != 0) {
        result = kNotAccessible;
        break;
      }
      kargs[i].b = {kernel_view(refs[i][0], refs[i][1]), refs[i][1]};
    }
    if (result != 0) break;
    for (; objs_in < in_objs(counts); ++objs_in) {
      result = tzbsp_obj_from_app(p, refs[nb + objs_in], false, &kargs[nb + objs_in].o);
      if (result != 0) break;
    }
    if (result != 0) break;
    result = tzbsp_app_obj_call(target, o | TZBSP_OP_FROM_APP, kargs, counts);
    if (result == 0) {
      for (uint32_t i = in_bufs(counts); i < nb; ++i) {
        store_word(array + i * 2 * w + w, w, kargs[i].b.size);
      }
      uint32_t k = 0;
      for (; k < out_objs(counts); ++k) {
        uint64_t ref[2];
        result = tzbsp_obj_to_app(p, kargs[first_out + k].o, ref);
        if (result != 0) break;
        store_word(array + (first_out + k) * 2 * w, w, ref[0]);
        store_word(array + (first_out + k) * 2 * w + w, w, ref[1]);
      }
      if (result != 0) {
        const uint64_t null_ref[2] = {0, 0};
        for (uint32_t j = 0; j < out_objs(counts); ++j) {
          uint8_t* at = array + (first_out + j) * 2 * w;
          if (j < k) {
            uint64_t given[2] = {load_word(at, w), load_word(at + w, w)};
            tzbsp_app_ref_release(p, given);
          }
          store_word(at, w, null_ref[0]);
          store_word(at + w, w, null_ref[1]);
        }
      }
    }
    for (uint32_t k = 0; k < out_objs(counts); ++k) tzbsp_app_obj_release(kargs[first_out + k].o);
  } while (false);
  for (uint32_t k = 0; k < objs_in; ++k) {
    tzbsp_remote_obj* r = remote_of(kargs[nb + k].o);
    if (r != nullptr && r->process == p) {
      // Someone besides this call holds it: the app hears of its release.
      r->release_notice = r->refs >= 2 ? 1 : 0;
      if (r->release_notice) mask |= 1u << k;
    }
    tzbsp_app_obj_release(kargs[nb + k].o);
  }
  tzbsp_app_obj_release(target);
  return answer(result, mask);
}

uint64_t tzbsp_obj_invoke_handle(uint32_t handle, uint32_t op, uint64_t args, uint32_t counts) {
  tzbsp_thread* t = tzbsp_cur_app();
  auto* ctx = t != nullptr ? static_cast<tzbsp_app_ctx*>(t->app) : nullptr;
  tzbsp_process* p = ctx != nullptr ? ctx->process : nullptr;
#if defined(TZBSP_TARGET_QEMU)
  if (p == nullptr) p = g_el0.process;
  const uint64_t answer = tzbsp_process_invoke_handle(p, handle, op, args, counts);
  if (g_el0.process != nullptr && g_el0.done) {
    // The app's answer: back to the kernel code that made the call.
    tzbsp_clear_cur_syscall();
    tzbsp_app_return(g_el0.saved_sp, 0);
  }
  return answer;
#else
  return tzbsp_process_invoke_handle(p, handle, op, args, counts);
#endif
}

void tzbsp_obj_serve_leave(void) { tzbsp_thread_exit(); }

tzbsp_app_ctx* tzbsp_el0_call_ctx(void) {
#if defined(TZBSP_TARGET_QEMU)
  return g_el0.process != nullptr ? g_el0.process->app : nullptr;
#else
  return nullptr;
#endif
}

#if defined(TZBSP_TARGET_QEMU)
void tzbsp_el0_call_end(void) {
  if (g_el0.process == nullptr) return;
  tzbsp_clear_cur_syscall();
  tzbsp_app_return(g_el0.saved_sp, 1);
}
#endif

tzbsp_app_obj tzbsp_remote_obj_create(tzbsp_process* p, uint64_t invoke, uint64_t ctx,
                                      uint32_t flag) {
  if (p == nullptr || invoke == 0) return {nullptr, nullptr};
  auto* r = static_cast<tzbsp_remote_obj*>(tzbsp_malloc(sizeof(tzbsp_remote_obj)));
  if (r == nullptr) return {nullptr, nullptr};
  memset(r, 0, sizeof(*r));
  r->refs = 1;
  r->process = p;
  ++p->refs;
  r->invoke = invoke;
  r->ctx = ctx;
  r->release_notice = flag != 0 ? 1 : 0;
  r->next_exported = p->exported;
  p->exported = r;
  return {tzbsp_remote_obj_invoke, r};
}

int32_t tzbsp_remote_obj_invoke(void* remote, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  auto* r = static_cast<tzbsp_remote_obj*>(remote);
  const uint32_t o = op & kOpMask;
  if (o == TZBSP_OP_RETAIN) {
    ++r->refs;
    return 0;
  }
  if (o == TZBSP_OP_RELEASE) {
    if (--r->refs != 0) return 0;
    tzbsp_process* p = r->process;
    if (r->release_notice && p != nullptr && p->app != nullptr && !p->dead) {
      if (serves(p)) {
        r->notice = {};
        r->notice.target = r;
        queue_append(p, &r->notice);
        tzbsp_thread_signal_event(&p->app->thread, 0);
        return 0;
      }
      call_app_directly(r, TZBSP_OP_RELEASE, nullptr, 0);
    }
    remote_free(r);
    return 0;
  }
  if (is_control(o)) return TZBSP_OBJ_BAD_CONTROL;
  tzbsp_process* p = r->process;
  if (p == nullptr || p->dead) return TZBSP_OBJ_DEAD;
  if (p->app == nullptr) return TZBSP_OBJ_NOT_PASSED;
  if (!serves(p)) return call_app_directly(r, op & ~TZBSP_OP_FROM_APP, args, counts);
  tzbsp_thread* caller = tzbsp_cur_app();
  if (caller == nullptr || caller == &p->app->thread) return TZBSP_OBJ_NOT_PASSED;
  tzbsp_obj_request q = {};
  q.caller = caller;
  q.target = r;
  q.op = op;
  q.args = args;
  q.counts = counts;
  tzbsp_process_retain(p);
  queue_append(p, &q);
  tzbsp_thread_signal_event(&p->app->thread, 0);
  while (q.queued) {
    if (tzbsp_app_wait_event() < 0 && q.queued) {
      // The record lives here: it must not stay queued.
      if (p->busy && p->queue_head == &q) {
        p->busy = 0;
        p->served_counts = 0;
      }
      queue_unlink(p, &q);
      q.result = TZBSP_OBJ_ABORTED;
    }
  }
  tzbsp_process_release(p);
  return q.result;
}

int32_t tzbsp_process_serve(tzbsp_process* p) {
  if (p == nullptr || p->app == nullptr || p->frame == 0) return TZBSP_OBJ_NOT_PASSED;
#if defined(TZBSP_TARGET_QEMU)
  if (g_el0.process == p) return el0_serve(p);
#endif
  p->serving = 1;
  for (;;) {
    if (p->busy) serve_answer(p);
    if (frame_u32(p, TZBSP_FRAME_NO_WAIT) != 0) return 0;
    while (p->queue_head == nullptr) {
      if (p->dead || tzbsp_app_wait_event() < 0) return TZBSP_OBJ_ABORTED;
    }
    if (p->dead) return TZBSP_OBJ_ABORTED;
    tzbsp_obj_request* q = p->queue_head;
    const int32_t r = serve_deliver(p, q);
    if (r == 0) return 0;
    answer_now(p, q, r);
  }
}

bool tzbsp_region_list_contains(const tzbsp_region_record* records, uint32_t count,
                                uint64_t address, uint64_t length, uint32_t access) {
  if (records == nullptr || address + length < address) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const tzbsp_region_record& r = records[i];
    if (r.virt == 0 || r.size == 0 || (r.perm & access) != access) continue;
    if (r.virt <= address && address + length <= r.virt + r.size) return true;
  }
  return false;
}

int tzbsp_region_list_check(const tzbsp_region_record* records, uint32_t count, uint64_t address,
                            uint64_t length, uint32_t access) {
  if (length == 0) return 0;
  if (address == 0 || address + length < address) return 1;
  return tzbsp_region_list_contains(records, count, address, length, access) ? 0 : 1;
}

int tzbsp_app_buf_accessible(uint64_t address, uint64_t length, const tzbsp_app_ctx* ctx,
                             uint32_t access) {
  if (length == 0) return 0;
  if (ctx == nullptr || address == 0 || address + length < address) return 1;
  if (tzbsp_region_list_contains(ctx->regions, TZBSP_IMAGE_REGIONS, address, length, access)) {
    return 0;
  }
  static const uint32_t kWidths[] = {64, 32};
  for (uint32_t width : kWidths) {
    if (tzbsp_region_list_contains(tzbsp_lib_regions(width), TZBSP_IMAGE_REGIONS, address, length,
                                   access)) {
      return 0;
    }
  }
  if (tzbsp_app_in_request_bufs(ctx->app_id, address, address + length - 1)) return 0;
  for (const tzbsp_shared_buffer& s : ctx->thread.shared) {
    if (s.base != 0 && s.base <= address && address + length <= s.base + s.size) return 0;
  }
  return 1;
}

int tzbsp_app_buf_readable(uint64_t address, uint64_t length) {
  tzbsp_thread* t = tzbsp_cur_app();
  return tzbsp_app_buf_accessible(address, length,
                                  t != nullptr ? static_cast<tzbsp_app_ctx*>(t->app) : nullptr,
                                  TZBSP_ACCESS_READ);
}

int tzbsp_app_buf_writable(uint64_t address, uint64_t length) {
  tzbsp_thread* t = tzbsp_cur_app();
  return tzbsp_app_buf_accessible(address, length,
                                  t != nullptr ? static_cast<tzbsp_app_ctx*>(t->app) : nullptr,
                                  TZBSP_ACCESS_WRITE);
}

void* tzbsp_nw_obj_table_create(const char* desc, uint32_t length, uint64_t callback,
                                uint64_t* results) {
  (void)results;
  if (g_nw_table != nullptr) return nullptr;
  auto* t = static_cast<nw_table*>(tzbsp_malloc(sizeof(nw_table)));
  if (t == nullptr) return nullptr;
  memset(t, 0, sizeof(*t));
  t->module = tzbsp_module_of(tzbsp_module_create(desc, length));
  const uint32_t capacity = t->module != nullptr ? tzbsp_module_handles(t->module) : 0;
  if (t->module == nullptr || capacity == 0 || capacity > 0x7fffffff) {
    nw_table_free(t);
    return nullptr;
  }
  t->capacity = static_cast<int32_t>(capacity);
  t->entries =
      static_cast<tzbsp_app_obj*>(tzbsp_malloc(uint64_t{capacity} * sizeof(tzbsp_app_obj)));
  t->counts = static_cast<uint32_t*>(tzbsp_malloc(uint64_t{capacity} * sizeof(uint32_t)));
  if (t->entries == nullptr || t->counts == nullptr) {
    t->capacity = 0;
    nw_table_free(t);
    return nullptr;
  }
  memset(t->entries, 0, uint64_t{capacity} * sizeof(tzbsp_app_obj));
  memset(t->counts, 0, uint64_t{capacity} * sizeof(uint32_t));
  tzbsp_module_retain(t->module);
  t->entries[0] = tzbsp_module_ref(t->module);
  t->counts[0] = 1;
  // The library's callback runs only when it is code the kernel was given.
  if (tzbsp_host_code_known(callback)) {
    t->callback = reinterpret_cast<tzbsp_module_callback_fn>(callback);
  }
  g_nw_table = t;
  return t;
}

void tzbsp_nw_obj_table_release(void* table) {
  if (table == nullptr || table != g_nw_table) return;
  tzbsp_nw_obj_table_destroy();
}

int tzbsp_nw_obj_table_set_callback(tzbsp_module_callback_fn fn, void* ctx) {
  if (g_nw_table == nullptr) return -1;
  g_nw_table->callback = fn;
  g_nw_table->callback_ctx = ctx;
  return 0;
}

void tzbsp_nw_obj_table_destroy(void) {
  nw_table* t = g_nw_table;
  g_nw_table = nullptr;
  nw_table_free(t);
}

int32_t tzbsp_nw_obj_table_add(const tzbsp_app_obj& obj) {
  nw_table* t = g_nw_table;
  if (t == nullptr || tzbsp_app_obj_null(obj)) return TZBSP_OBJ_NO_HANDLE;
  for (int32_t h = 0; h < t->capacity; ++h) {
    if (t->counts[h] != 0) continue;
    obj.invoke(obj.ctx, TZBSP_OP_RETAIN, nullptr, 0);
    t->entries[h] = obj;
    t->counts[h] = 1;
    return h;
  }
  return TZBSP_OBJ_NO_HANDLE;
}

int32_t tzbsp_nw_obj_invoke(const uint64_t* request, uint64_t* results) {
  nw_table* t = g_nw_table;
  auto finish = [results](int32_t r) {
    if (results != nullptr) results[1] = static_cast<uint64_t>(int64_t{r});
    return r;
  };
  if (t == nullptr) {
    if (results != nullptr) results[1] = ~uint64_t{0};
    return -1;
  }
  tzbsp_module_set_callback(t->module, t->callback, t->callback_ctx);
  const int32_t handle = static_cast<int32_t>(request[0]);
  const uint32_t op = static_cast<uint32_t>(request[1]) & kOpMask;
  const uint32_t counts = static_cast<uint32_t>(request[2]);
  const uint64_t array_at = request[3];
  if (op == TZBSP_OP_RETAIN || op == TZBSP_OP_RELEASE) {
    if (handle < 0 || handle >= t->capacity) return finish(0);
    if (!nw_held(t, static_cast<uint32_t>(handle))) return finish(TZBSP_OBJ_BAD_HANDLE);
    if (op == TZBSP_OP_RETAIN) {
      if (t->counts[handle] == 0xffffffffu) return finish(TZBSP_OBJ_BAD_HANDLE);
      ++t->counts[handle];
    } else if (--t->counts[handle] == 0) {
      t->counts[handle] = 1;
      nw_clear(t, static_cast<uint32_t>(handle));
    }
    return finish(0);
  }
  if (is_control(op)) return finish(TZBSP_OBJ_BAD_CONTROL);
  const uint32_t total = tzbsp_counts_total(counts);
  if (total > TZBSP_NW_MAX_ARGS) return finish(TZBSP_OBJ_TOO_MANY);
  if (handle < 0 || !nw_held(t, static_cast<uint32_t>(handle))) {
    return finish(TZBSP_OBJ_BAD_HANDLE);
  }
  // The array and every buffer must be normal-world memory; the array is
  // read once into kernel memory.
  uint64_t entries[TZBSP_NW_MAX_ARGS][2] = {};
  const uint64_t bytes = uint64_t{total} * 16;
  if (total != 0) {
    const void* at = tzbsp_is_ns_range(array_at, bytes) ? kernel_view(array_at, bytes) : nullptr;
    if (at == nullptr) return finish(kBadBuffer);
    memcpy(entries, at, bytes);
  }
  const uint32_t nb = in_bufs(counts) + out_bufs(counts);
  tzbsp_app_arg kargs[TZBSP_NW_MAX_ARGS] = {};
  for (uint32_t i = 0; i < nb; ++i) {
    const uint64_t address = entries[i][0], size = entries[i][1];
    if (size != 0 && (!tzbsp_is_ns_range(address, size) || address + size < address)) {
      return finish(kBadBuffer);
    }
    kargs[i].b = {size != 0 ? kernel_view(address, size) : nullptr, size};
    if (size != 0 && kargs[i].b.ptr == nullptr) return finish(kBadBuffer);
  }
  const tzbsp_app_obj target = t->entries[handle];
  target.invoke(target.ctx, TZBSP_OP_RETAIN, nullptr, 0);
  const uint32_t first_out = nb + in_objs(counts);
  int32_t result = 0;
  uint32_t taken = 0;
  for (; taken < in_objs(counts); ++taken) {
    const uint64_t kind = entries[nb + taken][0], value = entries[nb + taken][1];
    if (kind == 0) continue;
    if (kind != 1 || !nw_held(t, value)) {
      result = TZBSP_OBJ_BAD_HANDLE;
      break;
    }
    const tzbsp_app_obj o = t->entries[value];
    o.invoke(o.ctx, TZBSP_OP_RETAIN, nullptr, 0);
    kargs[nb + taken].o = o;
  }
  if (result == 0) result = tzbsp_app_obj_call(target, op, kargs, counts);
  if (total != 0 && result == 0) {
    uint64_t out[TZBSP_NW_MAX_ARGS][2] = {};
    uint32_t k = 0;
    for (; k < out_objs(counts); ++k) {
      if (tzbsp_app_obj_null(kargs[first_out + k].o)) continue;
      const int32_t h = tzbsp_nw_obj_table_add(kargs[first_out + k].o);
      if (h < 0) {
        result = TZBSP_OBJ_NO_HANDLE;
        break;
      }
      out[k][0] = 1;
      out[k][1] = static_cast<uint64_t>(h);
    }
    if (result != 0) {
      for (uint32_t j = 0; j < k; ++j) {
        if (out[j][0] == 1) {
          const uint32_t h = static_cast<uint32_t>(out[j][1]);
          if (--t->counts[h] == 0) {
            t->counts[h] = 1;
            nw_clear(t, h);
          }
        }
        out[j][0] = out[j][1] = 0;
      }
    }
    // The array was checked as normal-world memory above.
    auto* at = static_cast<uint8_t*>(kernel_view(array_at, bytes));
    for (uint32_t j = 0; at != nullptr && j < out_objs(counts); ++j) {
      memcpy(at + (first_out + j) * 16, out[j], 16);
    }
  }
  for (uint32_t k = 0; k < out_objs(counts); ++k) tzbsp_app_obj_release(kargs[first_out + k].o);
  for (uint32_t k = 0; k < taken; ++k) tzbsp_app_obj_release(kargs[nb + k].o);
  tzbsp_app_obj_release(target);
  return finish(result);
}

// SMC 0x3400fa04: the normal world's invocation, with the SMC's argument
// words from the third on as the request.
int tzbsp_obj_resume(uint64_t* args, uint64_t* results) {
  if (args == nullptr) return -1;
  return tzbsp_nw_obj_invoke(args, results);
}

// Callback objects (the kernel core's): counted, listed under a parent;
// operation 0 runs the stored function.
int tzbsp_obj_invoke(tzbsp_cb_obj* obj, uint32_t op, void* args) {
  (void)args;
  if (obj == nullptr) return TZBSP_OBJ_BAD_HANDLE;
  switch (op & kOpMask) {
    case TZBSP_OP_RETAIN:
      ++obj->refs;
      return 0;
    case TZBSP_OP_RELEASE:
      if (--obj->refs == 0) {
        if (obj->sibling.next != nullptr && obj->sibling.next != &obj->sibling) {
          obj->sibling.prev->next = obj->sibling.next;
          obj->sibling.next->prev = obj->sibling.prev;
        }
        tzbsp_cb_obj* parent = obj->parent;
        tzbsp_free(obj);
        if (parent != nullptr) tzbsp_obj_invoke(parent, TZBSP_OP_RELEASE, nullptr);
      }
      return 0;
    case 0:
      tzbsp_cb_obj_notify(obj);
      return 0;
    default:
      return is_control(op) ? TZBSP_OBJ_BAD_CONTROL : TZBSP_OBJ_UNSUPPORTED;
  }
}

int tzbsp_obj_invoke_step(tzbsp_cb_obj* obj) {
  (void)obj;
  return tzbsp_app_wait_event();
}

void tzbsp_objects_reset(void) {
  g_nw_table = nullptr;  // a fresh boot: its heap is gone
  g_live_processes = 0;
  g_process_number = 0;
}

}  // extern "C"
