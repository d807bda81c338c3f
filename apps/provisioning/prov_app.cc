// provisioning_app's start-up and request entry (prov_app.h).
#include "apps/provisioning/prov_app.h"

#include "apps/provisioning/gp_store.h"
#include "apps/provisioning/prov_cmds.h"
#include "apps/provisioning/vesk_stor.h"

#include <string.h>

extern "C" {
uint32_t g_prov_app_refs;
}

namespace {

constexpr char kAppName[] = "prov";

// The heap handed to the common library, and the area kept for it.
alignas(16) uint8_t g_heap[PROV_HEAP_SIZE];
uint64_t g_heap_words[2];  // the heap descriptor's two app-owned words
uint8_t g_lib_data[64];
// Set once the library has come up at an open; commands need it.
bool g_lib_up;

template <typename T>
uint64_t addr(T v) {
  return (uint64_t)(v);
}

bool is_buffer(const vesk_arg& a, uint64_t size) { return a.b.ptr != nullptr && a.b.size == size; }

// The common library's hand-shake: the callbacks, its start routine, and
// the app's allocators in its heap operations. False when the library did
// not come up.
bool lib_init(uint64_t routine) {
  prov_image_data* d = prov_image_locate().data;
  memset(d->callbacks, 0, sizeof(d->callbacks));
  d->callbacks[0] = addr(&vesk_lib_malloc);
  d->callbacks[1] = addr(&vesk_lib_free);
  d->callbacks[2] = addr(kAppName);
  d->callbacks[3] = addr(&vesk_get_service_object);
  d->callbacks[4] = addr(&vesk_fetch_service_object);
  d->callbacks[5] = addr(&vesk_env_vlog);
  d->callbacks[6] = addr(g_lib_data);
  reinterpret_cast<uint8_t*>(d->callbacks)[60] = 24;
  vesk_service_table_ptr = 0;
  vesk_heap_ops = nullptr;
  if (routine != 0) {
    g_heap_words[0] = addr(g_heap);
    g_heap_words[1] = PROV_HEAP_SIZE;
    memset(vesk_heap_descriptor, 0, sizeof(vesk_heap_descriptor));
    const uint64_t words[2] = {addr(&g_heap_words[0]), addr(&g_heap_words[1])};
    memcpy(vesk_heap_descriptor, words, sizeof(words));
    const vesk_lib_config config = {addr(vesk_heap_context), addr(vesk_heap_descriptor),
                                    static_cast<uint32_t>(addr(g_heap)), PROV_HEAP_SIZE,
                                    addr(d->callbacks)};
    if (reinterpret_cast<vesk_lib_init_fn>(routine)(addr(&vesk_service_table_ptr), addr(&config)) !=
        0) {
      vesk_service_table_ptr = 0;
      return false;
    }
  }
  if (vesk_service_table_ptr != 0) {
    const auto* t = reinterpret_cast<const vesk_service_table*>(vesk_service_table_ptr);
    vesk_heap_ops = reinterpret_cast<uint64_t*>(static_cast<uintptr_t>(t->heap_ops));
    if (vesk_heap_ops != nullptr) {
      vesk_heap_ops[VESK_HEAP_APP_MALLOC] = addr(&vesk_malloc);
      vesk_heap_ops[VESK_HEAP_APP_FREE] = addr(&vesk_free);
    }
  }
  tz_app_init();
  return true;
}

void lib_teardown(void) {
  // Contexts live on the heap the teardown wipes: close them first.
  prov_cmds_release();
  if (vesk_service_table_ptr == 0 || vesk_heap_ops == nullptr) return;
  typedef void (*teardown_fn)(void*, void*, void*);
  reinterpret_cast<teardown_fn>(vesk_heap_ops[VESK_HEAP_TEARDOWN])(
      reinterpret_cast<void*>(static_cast<uintptr_t>(vesk_service_table_ptr)), vesk_heap_context,
      vesk_heap_descriptor);
}

void retain(const vesk_obj& o) {
  if (o.invoke != nullptr) o.invoke(o.ctx, VESK_OP_RETAIN, nullptr, 0);
}

// The stack guard's address for the kernel: the image's compiler guard, or
// the image data's word where the host's compiler keeps its own.
uint64_t prov_stack_guard_addr(const prov_image_view& v) {
  uint64_t* guard = prov_stack_guard();
  if (guard == nullptr) return v.kernel_addr + offsetof(prov_image_data, stack_guard);
  return addr(guard);
}

}  // namespace

extern "C" {

void prov_app_reset(void) {
  prov_cmds_reset();
  vesk_stor_reset();
  gp_store_reset();
  gp_handles_reset();
  vesk_sfs_reset();
  vesk_lib_reset();
  vesk_obj_release(&vesk_env_object);
  g_prov_app_refs = 0;
  g_lib_up = false;
  memset(g_heap, 0, sizeof(g_heap));
}

void vesk_app_entry(uint64_t a0, uint64_t a1) {
  if (a0 != 2 || a1 != 1) vesk_app_exit(-34, 0);
  const prov_image_view v = prov_image_locate();
  prov_image_data* d = v.data;
  const uint64_t k = v.kernel_addr;
  memcpy(d->policy, PROV_POLICY, sizeof(PROV_POLICY));
  const uint64_t words[PROV_START_WORDS] = {
      0,
      addr(&tz_app_opener_invoke),
      addr(&vesk_app_serve),
      PROV_WORK_SIZE,
      k + offsetof(prov_image_data, work),
      k + offsetof(prov_image_data, kwork),
      PROV_KWORK_SIZE,
      addr(&vesk_kernel_object_invoke),
      k + offsetof(prov_image_data, policy),
      strlen(d->policy),
      k + offsetof(prov_image_data, callbacks),
      sizeof(d->callbacks),
      prov_stack_guard_addr(v),
      4,
  };
  memcpy(d->record, words, sizeof(words));
  vesk_app_exit(0, k + offsetof(prov_image_data, record));
}

int32_t tz_app_opener_invoke(void*, uint32_t op, vesk_arg* args, uint32_t counts) {
  if (op == VESK_OP_RETAIN || op == VESK_OP_RELEASE) return 0;
  if (op != 0 || counts != vesk_counts(1, 0, 1, 1) || args == nullptr || !is_buffer(args[0], 8)) {
    return 2;
  }
  uint64_t routine;
  memcpy(&routine, args[0].b.ptr, 8);
  // A new open holds the new environment object only.
  vesk_lib_reset();
  vesk_obj_release(&vesk_env_object);
  vesk_env_object = args[1].o;
  retain(vesk_env_object);
  g_lib_up = lib_init(routine);
  if (!g_lib_up) {
    // Without its library the app cannot serve: the open fails and no app
    // object is handed out.
    args[2].o = {nullptr, nullptr};
    vesk_obj_release(&vesk_env_object);
    return 1;
  }
  g_prov_app_refs = 1;
  args[2].o = {tz_app_object_invoke, &g_prov_app_refs};
  return 0;
}

int32_t tz_app_object_invoke(void* ctx, uint32_t op, vesk_arg* args, uint32_t counts) {
  auto* refs = static_cast<uint32_t*>(ctx);
  switch (op) {
    case VESK_OP_RETAIN:
      ++*refs;
      return 0;
    case VESK_OP_RELEASE:
      if (*refs != 0 && --*refs == 0) lib_teardown();
      return 0;
    case 0: {
      if (counts != vesk_counts(1, 0, 1, 1) || args == nullptr || !is_buffer(args[0], 4)) return 2;
      uint32_t id;
      memcpy(&id, args[0].b.ptr, 4);
      if (id != 0) {
        args[2].o = {nullptr, nullptr};
        return -1;
      }
      args[2].o = {tz_app_dispatch, nullptr};
      return 0;
    }
    case 1:
      tz_app_shutdown();
      return 0;
    default:
      return 2;
  }
}

int32_t tz_app_dispatch(void*, uint32_t op, vesk_arg* args, uint32_t counts) {
  if (op == VESK_OP_RETAIN || op == VESK_OP_RELEASE) return 0;
  if (op != 0 || counts != vesk_counts(1, 0, 0, 0) || args == nullptr ||
      !is_buffer(args[0], sizeof(prov_request))) {
    return 2;
  }
  prov_request req;
  memcpy(&req, args[0].b.ptr, sizeof(req));
  if (req.flag != 0) return 1;
  if (!g_lib_up) return 2;
  // The handler is given the lengths cut to 32 bits, and only those bytes
  // are mapped: every check below is on the cut lengths.
  const auto request_len = static_cast<uint32_t>(req.request_len);
  const auto response_len = static_cast<uint32_t>(req.response_len);
  // The buffers are normal-world memory the kernel has mapped for the app.
  auto* request = static_cast<uint8_t*>(const_cast<void*>(
      req.request != 0 ? vesk_shared_buf_view(req.request, request_len) : nullptr));
  auto* response = static_cast<uint8_t*>(const_cast<void*>(
      req.response != 0 ? vesk_shared_buf_view(req.response, response_len) : nullptr));
  if ((req.request != 0 && request == nullptr) || (req.response != 0 && response == nullptr)) {
    return 2;
  }
  // A command whose buffers are shorter than what it reads and writes runs
  // nothing.
  if (request != nullptr && response != nullptr) {
    if (request_len < 4) return 2;
    uint32_t id;
    memcpy(&id, request, 4);
    uint32_t need_req = 0, need_rsp = 0;
    if (prov_cmd_extent(id, &need_req, &need_rsp) &&
        (request_len < need_req || response_len < need_rsp)) {
      return 2;
    }
  }
  tz_app_cmd_handler(request, request_len, response, response_len);
  return 0;
}

void tz_app_init(void) {
  vesk_log_set_mask(0x1f);
  vesk_log(1, "\"Prov service Init \"");
}

void tz_app_shutdown(void) { vesk_log(1, "\"Shutdown of secure app prov\""); }

void vesk_app_serve(vesk_call_record* r) {
  for (;;) {
    if (r->wait(r->wait_ctx, 0, nullptr, 0) != 0) break;
    const uint32_t ib = vesk_counts_in_bufs(r->counts), ob = vesk_counts_out_bufs(r->counts),
                   io = vesk_counts_in_objs(r->counts), oo = vesk_counts_out_objs(r->counts);
    if (r->pending_release == 0) {
      r->result = r->target(r->target_ctx, r->op, r->args, r->counts);
      if (r->result == 0 && oo != 0) r->pending_release = 1;
      continue;
    }
    // The kernel has taken the previous call's output objects: drop ours.
    for (uint32_t i = 0; i < oo && ib + ob + io + i < 16; ++i) {
      vesk_obj_release(&r->args[ib + ob + io + i].o);
    }
    r->pending_release = 0;
  }
  vesk_thread_end();
}

int32_t vesk_kernel_object_invoke(void* handle, uint32_t op, vesk_arg* args, uint32_t counts) {
  uint32_t mask = 0;
  const int32_t result =
      static_cast<int32_t>(vesk_kernel_object_call(addr(handle), op, args, counts, &mask));
  const uint32_t ib = vesk_counts_in_bufs(counts), ob = vesk_counts_out_bufs(counts),
                 io = vesk_counts_in_objs(counts), oo = vesk_counts_out_objs(counts);
  for (uint32_t i = 0; i < io; ++i) {
    if ((mask >> i & 1) != 0) retain(args[ib + ob + i].o);
  }
  if (result == 0) {
    for (uint32_t i = 0; i < oo; ++i) {
      const vesk_obj& o = args[ib + ob + io + i].o;
      if (o.invoke != nullptr && o.invoke != vesk_kernel_object_invoke) retain(o);
    }
  }
  return result;
}

}  // extern "C"
