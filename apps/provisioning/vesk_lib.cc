// The trusted-app library (vesk_lib.h).
#include "apps/provisioning/vesk_lib.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "apps/provisioning/gp_store.h"

extern "C" {
vesk_obj vesk_env_object;
uint64_t vesk_service_table_ptr;
uint64_t* vesk_heap_ops;
uint8_t vesk_heap_context[80];
uint8_t vesk_heap_descriptor[24];
}

namespace {

// The service ids with a cache slot; any other id has no kernel object.
constexpr uint32_t kCachedIds[19] = {0x0B, 0x0C, 0x0F, 0x10, 0x11, 0x13, 0x14, 0x17, 0x19, 0x1C,
                                     0x2B, 0x2D, 0x30, 0x33, 0x34, 0x35, 0x36, 0x38, 0xFF};
vesk_obj g_cache[19];
uint32_t g_sfs_error;

int cache_slot(uint32_t id) {
  for (int i = 0; i < 19; ++i) {
    if (kCachedIds[i] == id) return i;
  }
  return -1;
}

int32_t call(const vesk_obj& o, uint32_t op, vesk_arg* args, uint32_t counts) {
  return o.invoke != nullptr ? o.invoke(o.ctx, op, args, counts) : -1;
}

// A call on a cached service object: -1 without the object.
int32_t service_call(uint32_t id, uint32_t op, vesk_arg* args, uint32_t counts) {
  vesk_obj o = vesk_get_service_object(id);
  if (o.invoke == nullptr) return -1;
  return call(o, op, args, counts);
}

vesk_arg in_buf(const void* p, uint64_t n) {
  vesk_arg a;
  a.b = {const_cast<void*>(p), n};
  return a;
}

// Slot k (a byte offset) of a service-table group, or null.
uint64_t table_slot(uint32_t group, uint32_t offset) {
  if (vesk_service_table_ptr == 0) return 0;
  const auto* t = reinterpret_cast<const vesk_service_table*>(vesk_service_table_ptr);
  const uint64_t g = group == 16 ? t->group16 : group == 24 ? t->group24 : t->group32;
  if (g == 0) return 0;
  return reinterpret_cast<const uint64_t*>(g)[offset / 8];
}

typedef uint64_t (*slot_fn)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
template <typename T>
uint64_t w(T v) {
  return (uint64_t)(v);
}

void sfs_fail(const char* where, int line, uint32_t error) {
  vesk_log(8, "\"%s:%d retvalue=[0x%x]\"", where, line, error);
  switch (error) {
    case TEE_ERROR_CORRUPT_OBJECT:
      g_sfs_error = 9;
      break;
    case TEE_ERROR_STORAGE_NOT_AVAILABLE:
      g_sfs_error = 4;
      break;
    case TEE_ERROR_OUT_OF_MEMORY:
      g_sfs_error = 3;
      break;
    case TEE_ERROR_ITEM_NOT_FOUND:
      g_sfs_error = 5;
      break;
    default:
      g_sfs_error = 0;
      break;
  }
}

// Open secure-file-system handles: the 32-bit handle n names the object
// handle in slot n - 1 (the app's pointers are wider on the host).
gpObjectHandle* g_handles[GP_MAX_HANDLES];

gpObjectHandle* handle_of(uint32_t handle) {
  return handle == 0 || handle > GP_MAX_HANDLES ? nullptr : g_handles[handle - 1];
}

// A call that reported the object corrupt has released its handle: the
// slot is given up with it.
void sfs_drop_if_corrupt(uint32_t handle, uint32_t r) {
  if (r == TEE_ERROR_CORRUPT_OBJECT) g_handles[handle - 1] = nullptr;
}

}  // namespace

extern "C" {

void vesk_lib_reset(void) {
  for (vesk_obj& o : g_cache) vesk_obj_release(&o);
  vesk_service_table_ptr = 0;
  vesk_heap_ops = nullptr;
}

// ----- System calls.

void vesk_app_exit(int32_t status, uint64_t record) {
  const uint64_t a[2] = {static_cast<uint32_t>(status), record};
  vesk_syscall(VESK_SYS_EXIT, a, 2, nullptr);
  for (;;) {
  }
}

void vesk_app_abort(void) {
  vesk_syscall(VESK_SYS_ABORT, nullptr, 0, nullptr);
  for (;;) {
  }
}

int64_t vesk_kernel_object_call(uint64_t handle, uint32_t op, vesk_arg* args, uint32_t counts,
                                uint32_t* kept_mask) {
  const uint64_t a[4] = {handle, op, w(args), counts};
  uint64_t high = 0;
  const int64_t r = vesk_syscall(VESK_SYS_OBJECT_CALL, a, 4, &high);
  if (kept_mask != nullptr) *kept_mask = static_cast<uint32_t>(high);
  return r;
}

void vesk_thread_end(void) { vesk_syscall(VESK_SYS_THREAD_END, nullptr, 0, nullptr); }

int32_t vesk_prepare_shared_buf_for_nosecure_read(uint64_t address, uint32_t length) {
  const uint64_t a[2] = {address, length};
  return static_cast<int32_t>(vesk_syscall(VESK_SYS_PREPARE_NS_READ, a, 2, nullptr));
}

int32_t vesk_prepare_shared_buf_for_secure_read(uint64_t address, uint32_t length) {
  const uint64_t a[2] = {address, length};
  return static_cast<int32_t>(vesk_syscall(VESK_SYS_PREPARE_SECURE_READ, a, 2, nullptr));
}

int32_t vesk_get_secure_state(uint8_t* state8) {
  const uint64_t a[1] = {w(state8)};
  return static_cast<int32_t>(vesk_syscall(VESK_SYS_SECURE_STATE, a, 1, nullptr));
}

int32_t vesk_rpmb_config_read(void* record) {
  if (record == nullptr) return -2;
  const uint64_t a[1] = {w(record)};
  return static_cast<int32_t>(vesk_syscall(VESK_SYS_RPMB_CONFIG_READ, a, 1, nullptr));
}

int32_t vesk_rpmb_config_write(const void* record) {
  if (record == nullptr) return -2;
  const uint64_t a[1] = {w(record)};
  return static_cast<int32_t>(vesk_syscall(VESK_SYS_RPMB_CONFIG_WRITE, a, 1, nullptr));
}

int32_t vesk_wait_for_request(void) {
  return static_cast<int32_t>(vesk_syscall(VESK_SYS_WAIT_FOR_REQUEST, nullptr, 0, nullptr));
}

int32_t vesk_read_fixed_fuse_word(uint32_t* out) {
  const uint64_t a[1] = {w(out)};
  return static_cast<int32_t>(vesk_syscall(VESK_SYS_FIXED_FUSE_WORD, a, 1, nullptr));
}

int32_t vesk_store_kernel_word(uint32_t value) {
  const uint64_t a[1] = {value};
  return static_cast<int32_t>(vesk_syscall(VESK_SYS_STORE_KERNEL_WORD, a, 1, nullptr));
}

int32_t vesk_read_kernel_word(void) {
  return static_cast<int32_t>(vesk_syscall(VESK_SYS_READ_KERNEL_WORD, nullptr, 0, nullptr));
}

int32_t vesk_check_buffers(uint32_t a, uint32_t a_len, uint32_t b, uint32_t b_len) {
  const uint64_t args[4] = {a, a_len, b, b_len};
  return static_cast<int32_t>(vesk_syscall(VESK_SYS_CHECK_BUFFERS, args, 4, nullptr));
}

int32_t vesk_seal_data(uint32_t name, uint32_t data, uint32_t length, uint32_t out,
                       uint32_t out_len) {
  const uint64_t a[5] = {name, data, length, out, out_len};
  return static_cast<int32_t>(vesk_syscall(VESK_SYS_SEAL, a, 5, nullptr));
}

int32_t vesk_unseal_data(uint32_t name, uint32_t blob, uint32_t length, uint32_t out,
                         uint32_t out_len) {
  const uint64_t a[5] = {name, blob, length, out, out_len};
  return static_cast<int32_t>(vesk_syscall(VESK_SYS_UNSEAL, a, 5, nullptr));
}

namespace {
// The 32-byte record of the keystore entry calls.
struct keystore_record {
  uint64_t data;
  uint32_t length;
  uint32_t reserved;
  uint64_t name;
  uint8_t from_app;
  uint8_t reserved2[7];
};
static_assert(sizeof(keystore_record) == 32, "keystore entry records are 32 bytes");
}  // namespace

int32_t vesk_keystore_entry(uint64_t data, uint32_t length) {
  char name[32] = {};
  keystore_record record = {data, length, 0, w(name), 0, {}};
  const uint64_t a[1] = {w(&record)};
  return static_cast<int32_t>(vesk_syscall(VESK_SYS_KEYSTORE_ENTRY, a, 1, nullptr));
}

int32_t vesk_keystore_entry_out(uint64_t data, uint32_t length, uint64_t a5, uint64_t a6,
                                uint64_t a7, uint64_t a8) {
  char name[32] = {};
  keystore_record record = {data, length, 0, w(name), 0, {}};
  const uint64_t a[5] = {w(&record), a5, a6, a7, a8};
  return static_cast<int32_t>(vesk_syscall(VESK_SYS_KEYSTORE_ENTRY_OUT, a, 5, nullptr));
}

int32_t vesk_keystore_service(uint32_t word, uint64_t first32, uint64_t second32) {
  const uint64_t a[3] = {word, first32, second32};
  return static_cast<int32_t>(vesk_syscall(VESK_SYS_KEYSTORE_SERVICE, a, 3, nullptr));
}

int32_t vesk_pipe_key_derive(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint64_t input64) {
  const uint64_t a[5] = {a0, a1, a2, a3, input64};
  return static_cast<int32_t>(vesk_syscall(VESK_SYS_PIPE_KEY_DERIVE, a, 5, nullptr));
}

int32_t vesk_pipe_set_key(uint32_t slot, uint32_t key_type) {
  const uint64_t a[2] = {slot, key_type};
  return static_cast<int32_t>(vesk_syscall(VESK_SYS_PIPE_SET_KEY, a, 2, nullptr));
}

int32_t vesk_pipe_config(uint32_t slot, uint32_t mode, const uint8_t bytes[4]) {
  const uint64_t a[6] = {slot, mode, bytes[0], bytes[1], bytes[2], bytes[3]};
  return static_cast<int32_t>(vesk_syscall(VESK_SYS_PIPE_CONFIG, a, 6, nullptr));
}

int32_t vesk_serial_gpio_lock(uint32_t a0, uint32_t a1) {
  const uint64_t a[2] = {a0, a1};
  return static_cast<int32_t>(vesk_syscall(VESK_SYS_SERIAL_GPIO_LOCK, a, 2, nullptr));
}

int32_t vesk_flag_unsupported(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t bit) {
  const uint64_t a[4] = {a0, a1, a2, bit & 1u};
  return static_cast<int32_t>(vesk_syscall(VESK_SYS_FLAG_UNSUPPORTED, a, 4, nullptr));
}

int32_t vesk_read_flag_bit(uint32_t bit, uint8_t* out, uint32_t out_len) {
  const uint64_t a[3] = {bit, w(out), out_len};
  return static_cast<int32_t>(vesk_syscall(VESK_SYS_FLAG_READ, a, 3, nullptr));
}

int32_t vesk_set_flag_bit(uint32_t bit) {
  const uint64_t a[1] = {bit};
  return static_cast<int32_t>(vesk_syscall(VESK_SYS_FLAG_SET, a, 1, nullptr));
}

// ----- Service objects.

int32_t vesk_fetch_service_object(uint32_t id, vesk_obj* out) {
  *out = {nullptr, nullptr};
  uint32_t id_copy = id;
  vesk_arg args[2];
  args[0] = in_buf(&id_copy, sizeof(id_copy));
  args[1].o = {nullptr, nullptr};
  const int32_t r = call(vesk_env_object, 0, args, vesk_counts(1, 0, 0, 1));
  if (r != 0) return r;
  if (args[1].o.invoke == nullptr) return 1;
  *out = args[1].o;
  return 0;
}

vesk_obj vesk_get_service_object(uint32_t id) {
  const int slot = cache_slot(id);
  if (slot < 0) return {nullptr, nullptr};
  if (g_cache[slot].invoke == nullptr) vesk_fetch_service_object(id, &g_cache[slot]);
  return g_cache[slot];
}

void vesk_obj_release(vesk_obj* o) {
  if (o->invoke != nullptr) o->invoke(o->ctx, VESK_OP_RELEASE, nullptr, 0);
  *o = {nullptr, nullptr};
}

int32_t vesk_fuse_read_row(uint32_t row, uint32_t* low, uint32_t* high, uint32_t* status) {
  const uint32_t in[2] = {row, 0};
  uint32_t out[3] = {};
  vesk_arg a[2] = {in_buf(in, sizeof(in)), in_buf(out, sizeof(out))};
  if (service_call(VESK_SVC_FUSE_ROWS, 0, a, vesk_counts(1, 1, 0, 0)) != 0) return -1;
  *low = out[0];
  *high = out[1];
  *status = out[2];
  return 0;
}

int32_t vesk_fuse_write_row(uint32_t row, uint32_t low, uint32_t high, uint32_t* status) {
  const uint32_t in[3] = {row, low, high};
  uint32_t out = 0;
  vesk_arg a[2] = {in_buf(in, sizeof(in)), in_buf(&out, sizeof(out))};
  if (service_call(VESK_SVC_FUSE_ROWS, 1, a, vesk_counts(1, 1, 0, 0)) != 0) return -1;
  *status = out;
  return 0;
}

int32_t vesk_is_ns_range(uint64_t address, uint64_t length) {
  const uint64_t in[2] = {address, length};
  vesk_arg a[1] = {in_buf(in, sizeof(in))};
  return service_call(VESK_SVC_MEM_OWNER, 1, a, vesk_counts(1, 0, 0, 0)) == 0 ? 1 : 0;
}

uint32_t vesk_read_status_word(void) {
  uint8_t out[8] = {};
  vesk_arg a[1] = {in_buf(out, sizeof(out))};
  if (service_call(VESK_SVC_DEVICE_ID, 1, a, vesk_counts(0, 1, 0, 0)) != 0) return 0;
  uint32_t v;
  memcpy(&v, out, 4);
  return v;
}

uint32_t vesk_get_random(void* out, uint32_t length) {
  vesk_arg a[1] = {in_buf(out, length)};
  if (service_call(VESK_SVC_RANDOM, 0, a, vesk_counts(0, 1, 0, 0)) != 0) return 0;
  return a[0].b.size < length ? static_cast<uint32_t>(a[0].b.size) : length;
}

int32_t vesk_register_shared_buffer(uint64_t address, uint64_t length) {
  vesk_obj o = vesk_get_service_object(VESK_SVC_SHARED_BUF);
  if (o.invoke == nullptr) {
    vesk_log(8, "\" In vesk_shared_buffer: vesk_register_shared_buffer: Object is NULL!!!\"");
    return -1;
  }
  const uint64_t in[2] = {address, length};
  vesk_arg a[1] = {in_buf(in, sizeof(in))};
  const int32_t r = call(o, 0, a, vesk_counts(1, 0, 0, 0));
  if (r != 0) {
    vesk_log(8, "\" In vesk_shared_buffer: ISharedBuffer_registerSharedBuffer returned =%d\"", r);
    return -1;
  }
  return 0;
}

int32_t vesk_deregister_shared_buffer(uint64_t address) {
  vesk_obj o = vesk_get_service_object(VESK_SVC_SHARED_BUF);
  if (o.invoke == nullptr) {
    vesk_log(8, "\" In vesk_shared_buffer: vesk_deregister_shared_buffer: Object is NULL !!!\"");
    return -1;
  }
  const uint64_t in[2] = {address, 0};
  vesk_arg a[1] = {in_buf(in, sizeof(in))};
  return call(o, 1, a, vesk_counts(1, 0, 0, 0)) == 0 ? 0 : -1;
}

int32_t vesk_tlmm_get_gpio_id(const char* name, uint32_t name_len, uint32_t* id) {
  vesk_arg a[2] = {in_buf(name, name_len), in_buf(id, sizeof(*id))};
  return service_call(VESK_SVC_GPIO, 0, a, vesk_counts(1, 1, 0, 0)) == 0 ? 0 : -1;
}

int32_t vesk_tlmm_release_gpio_id(uint32_t id) {
  vesk_arg a[1] = {in_buf(&id, sizeof(id))};
  return service_call(VESK_SVC_GPIO, 1, a, vesk_counts(1, 0, 0, 0)) == 0 ? 0 : -1;
}

int32_t vesk_tlmm_config_gpio_id(uint32_t id, uint32_t direction, uint32_t pull, uint32_t drive) {
  if (direction > 1 || pull >= 4 || drive >= 8) return -1;
  const uint32_t in[4] = {id, direction, pull, drive};
  vesk_arg a[1] = {in_buf(in, sizeof(in))};
  return service_call(VESK_SVC_GPIO, 2, a, vesk_counts(1, 0, 0, 0)) == 0 ? 0 : -1;
}

int32_t vesk_tlmm_select_gpio_id_out(uint32_t id, uint32_t level) {
  if (level > 1) return -1;
  const uint32_t in[2] = {id, level};
  vesk_arg a[1] = {in_buf(in, sizeof(in))};
  return service_call(VESK_SVC_GPIO, 3, a, vesk_counts(1, 0, 0, 0)) == 0 ? 0 : -1;
}

int32_t vesk_tlmm_select_gpio_id_mode(uint32_t id, uint32_t mode) {
  if (mode > 1) return -1;
  const uint32_t in[2] = {id, mode == 0 ? 1u : 0u};  // the service counts the other way
  vesk_arg a[1] = {in_buf(in, sizeof(in))};
  return service_call(VESK_SVC_GPIO, 5, a, vesk_counts(1, 0, 0, 0)) == 0 ? 0 : -1;
}

// ----- Cipher and digest contexts.

namespace {
int32_t new_ctx(uint32_t service, vesk_ctx** out) {
  *out = nullptr;
  auto* c = static_cast<vesk_ctx*>(vesk_malloc(sizeof(vesk_ctx)));
  if (c == nullptr) return -1;
  if (vesk_fetch_service_object(service, &c->obj) != 0) {
    vesk_free(c);
    return -1;
  }
  *out = c;
  return 0;
}
void free_ctx(vesk_ctx* ctx) {
  if (ctx == nullptr) return;
  vesk_obj_release(&ctx->obj);
  vesk_free(ctx);
}
int32_t crypt(vesk_ctx* ctx, uint32_t op, const void* in, uint32_t in_len, void* out,
              uint32_t* out_len) {
  if (ctx == nullptr || out_len == nullptr) return -1;
  vesk_arg a[2] = {in_buf(in, in_len), in_buf(out, *out_len)};
  if (call(ctx->obj, op, a, vesk_counts(1, 1, 0, 0)) != 0) return -1;
  *out_len = static_cast<uint32_t>(a[1].b.size);
  return 0;
}
}  // namespace

int32_t vesk_cipher_init(uint32_t index, vesk_ctx** ctx) {
  if (ctx == nullptr || index > 2) return -1;
  return new_ctx(VESK_SVC_CIPHER + index, ctx);
}

int32_t vesk_cipher_set_param(vesk_ctx* ctx, uint32_t param, const void* value, uint32_t length) {
  if (ctx == nullptr || value == nullptr) return -1;
  const bool integer = param == 2 || param == 3 || (param >= 6 && param <= 9);
  if (integer) {
    uint32_t v;
    if (length == 4) {
      memcpy(&v, value, 4);
    } else if (length == 8) {
      uint64_t v64;
      memcpy(&v64, value, 8);
      if (v64 > 0xffffffffu) return -1;
      v = static_cast<uint32_t>(v64);
    } else {
      return -1;
    }
    const uint32_t in[2] = {param, v};
    vesk_arg a[1] = {in_buf(in, sizeof(in))};
    return call(ctx->obj, 0, a, vesk_counts(1, 0, 0, 0)) == 0 ? 0 : -1;
  }
  vesk_arg a[2] = {in_buf(&param, sizeof(param)), in_buf(value, length)};
  return call(ctx->obj, 2, a, vesk_counts(2, 0, 0, 0)) == 0 ? 0 : -1;
}

int32_t vesk_cipher_get_param(vesk_ctx* ctx, uint32_t param, void* out, uint32_t length) {
  if (ctx == nullptr || out == nullptr || length < 4) return -1;
  vesk_arg a[2] = {in_buf(&param, sizeof(param)), in_buf(out, 4)};
  return call(ctx->obj, 1, a, vesk_counts(1, 1, 0, 0)) == 0 ? 0 : -1;
}

int32_t vesk_cipher_encrypt(vesk_ctx* ctx, const void* in, uint32_t in_len, void* out,
                            uint32_t* out_len) {
  return crypt(ctx, 4, in, in_len, out, out_len);
}

int32_t vesk_cipher_decrypt(vesk_ctx* ctx, const void* in, uint32_t in_len, void* out,
                            uint32_t* out_len) {
  return crypt(ctx, 5, in, in_len, out, out_len);
}

void vesk_cipher_free_ctx(vesk_ctx* ctx) { free_ctx(ctx); }

int32_t vesk_hash_init(uint32_t algorithm, vesk_ctx** ctx) {
  if (ctx == nullptr || algorithm < 1 || algorithm > 3) return 1;
  return new_ctx(VESK_SVC_HASH + algorithm - 1, ctx) == 0 ? 0 : 1;
}

int32_t vesk_hash_update(vesk_ctx* ctx, const void* data, uint32_t length) {
  if (ctx == nullptr) return -1;
  vesk_arg a[1] = {in_buf(data, length)};
  return call(ctx->obj, 0, a, vesk_counts(1, 0, 0, 0)) == 0 ? 0 : -1;
}

int32_t vesk_hash_final(vesk_ctx* ctx, void* digest, uint32_t length) {
  if (ctx == nullptr) return -1;
  vesk_arg a[1] = {in_buf(digest, length)};
  return call(ctx->obj, 1, a, vesk_counts(0, 1, 0, 0)) == 0 ? 0 : -1;
}

void vesk_hash_free_ctx(vesk_ctx* ctx) { free_ctx(ctx); }

int32_t vesk_hash(uint32_t algorithm, const void* data, uint32_t length, void* digest,
                  uint32_t digest_len) {
  vesk_ctx* ctx = nullptr;
  if (vesk_hash_init(algorithm, &ctx) != 0) return 1;
  const bool ok =
      vesk_hash_update(ctx, data, length) == 0 && vesk_hash_final(ctx, digest, digest_len) == 0;
  vesk_hash_free_ctx(ctx);
  return ok ? 0 : 1;
}

int32_t vesk_hmac(uint32_t algorithm, const void* key, uint32_t key_len, const void* data,
                  uint32_t length, void* mac, uint32_t mac_len) {
  if ((algorithm != 1 && algorithm != 2) || key == nullptr || mac == nullptr ||
      mac_len < (algorithm == 1 ? 20u : 32u)) {
    return -1;
  }
  vesk_ctx* ctx = nullptr;
  if (new_ctx(0x29 + algorithm - 1, &ctx) != 0) return -1;
  uint32_t param = 1;
  vesk_arg k[2] = {in_buf(&param, sizeof(param)), in_buf(key, key_len)};
  vesk_arg d[1] = {in_buf(data, length)};
  vesk_arg m[1] = {in_buf(mac, mac_len)};
  // An empty message has no update step.
  const bool ok = call(ctx->obj, 2, k, vesk_counts(2, 0, 0, 0)) == 0 &&
                  (length == 0 || call(ctx->obj, 0, d, vesk_counts(1, 0, 0, 0)) == 0) &&
                  call(ctx->obj, 1, m, vesk_counts(0, 1, 0, 0)) == 0;
  free_ctx(ctx);
  return ok ? 0 : -1;
}

int32_t vesk_listener_request(uint32_t listener, const void* request, uint32_t request_len,
                              void* response, uint32_t response_len) {
  uint32_t id = listener;
  vesk_arg a[3] = {in_buf(&id, sizeof(id)), in_buf(request, request_len),
                   in_buf(response, response_len)};
  return service_call(VESK_SVC_LISTENER, 0, a, vesk_counts(2, 1, 0, 0)) == 0 ? 0 : 1;
}

int32_t vesk_get_config_prop(const char* name, uint32_t name_len, void* out, uint32_t out_size,
                             uint32_t* result_len) {
  const uint64_t a[6] = {w(name), name_len, 0, w(out), out_size, w(result_len)};
  return static_cast<int32_t>(vesk_syscall(VESK_SYS_GET_CONFIG_PROP, a, 6, nullptr));
}

int32_t vesk_get_app_id_info(void* buffer, uint32_t length) {
  const uint64_t a[2] = {w(buffer), length};
  return static_cast<int32_t>(vesk_syscall(VESK_SYS_GET_APP_ID_INFO, a, 2, nullptr));
}

// ----- Service-table stubs.

// The big-number and RSA slots answer 1 when the library did not provide
// them (or no number is given).
int32_t vesk_bn_from_bytes(void* bn, const void* bytes, uint32_t length) {
  const uint64_t f = table_slot(16, 8);
  if (f == 0 || bn == nullptr) return 1;
  return static_cast<int32_t>(reinterpret_cast<slot_fn>(f)(w(bn), w(bytes), length, 0, 0, 0));
}

int32_t vesk_bn_byte_length(const void* bn) {
  const uint64_t f = table_slot(24, 72);
  if (f == 0 || bn == nullptr) return 1;
  return static_cast<int32_t>(reinterpret_cast<slot_fn>(f)(w(bn), 0, 0, 0, 0, 0));
}

int32_t vesk_rsa_exptmod(const void* key, const uint8_t* block, uint32_t k, uint8_t* out,
                         int32_t* out_len, uint32_t key_type) {
  const uint64_t f = table_slot(24, 80);
  if (f == 0) return 1;
  return static_cast<int32_t>(
      reinterpret_cast<slot_fn>(f)(w(key), w(block), k, w(out), w(out_len), key_type));
}

int32_t vesk_kdf(const void* key, uint32_t key_len, const void* label, uint32_t label_len,
                 const void* context, uint32_t context_len, void* out, uint32_t out_len) {
  const uint64_t f = table_slot(32, 8);
  if (f == 0) return -1;
  typedef int64_t (*kdf_fn)(const uint8_t*, uint32_t, const uint8_t*, uint32_t, const uint8_t*,
                            uint32_t, uint8_t*, uint32_t);
  return static_cast<int32_t>(reinterpret_cast<kdf_fn>(f)(
      static_cast<const uint8_t*>(key), key_len, static_cast<const uint8_t*>(label), label_len,
      static_cast<const uint8_t*>(context), context_len, static_cast<uint8_t*>(out), out_len));
}

int64_t vesk_service_slot(uint32_t group, uint32_t offset, uint64_t a0, uint64_t a1, uint64_t a2,
                          uint64_t a3, uint64_t a4, uint64_t a5) {
  const uint64_t f = group == 16 || group == 24 || group == 32 ? table_slot(group, offset) : 0;
  if (f != 0) return static_cast<int64_t>(reinterpret_cast<slot_fn>(f)(a0, a1, a2, a3, a4, a5));
  if (group == 32) return -1;
  return group == 24 && offset == 64 ? static_cast<int64_t>(a0) : 1;
}

uint32_t vesk_log_set_mask(uint32_t mask) {
  const uint64_t f = table_slot(32, 264);
  if (f == 0) return 255;
  return static_cast<uint32_t>(reinterpret_cast<slot_fn>(f)(mask, 0, 0, 0, 0, 0));
}

uint32_t vesk_log_get_mask(void) {
  const uint64_t f = table_slot(32, 272);
  if (f == 0) return 255;
  return static_cast<uint32_t>(reinterpret_cast<slot_fn>(f)(0, 0, 0, 0, 0, 0));
}

// ----- Logging.

void vesk_log(uint32_t level, const char* format, ...) {
  const uint64_t f = table_slot(32, 16);
  if (f == 0) return;
  char text[120];
  memset(text, 0, sizeof(text));
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof(text), format, ap);
  va_end(ap);
  reinterpret_cast<slot_fn>(f)(level, w(text), 0, 0, 0, 0);
}

void vesk_env_vlog(const char* format, ...) {
  char text[160];
  va_list ap;
  va_start(ap, format);
  const int n = vsnprintf(text, sizeof(text), format, ap);
  va_end(ap);
  if (n < 0) return;
  const uint32_t len = n < 159 ? static_cast<uint32_t>(n) : 159;
  vesk_arg a[1] = {in_buf(text, len)};
  call(vesk_env_object, 1, a, vesk_counts(1, 0, 0, 0));
}

// ----- Heap.

void* vesk_realloc(void* block, uint32_t size, uint32_t* old_size) {
  if (vesk_heap_ops == nullptr) return nullptr;
  typedef uint32_t (*usable_fn)(void*);
  typedef void* (*realloc_fn)(void*, void*, void*, uint32_t);
  const uint32_t old =
      block != nullptr ? reinterpret_cast<usable_fn>(vesk_heap_ops[VESK_HEAP_USABLE])(block) : 0;
  if (old_size != nullptr) *old_size = old;
  auto* grown = static_cast<uint8_t*>(reinterpret_cast<realloc_fn>(
      vesk_heap_ops[VESK_HEAP_REALLOC])(vesk_heap_context, vesk_heap_descriptor, block, size));
  if (grown != nullptr && size > old) memset(grown + old, 0, size - old);
  return grown;
}

void* vesk_malloc(uint32_t size) { return vesk_realloc(nullptr, size, nullptr); }

void vesk_free(void* block) {
  if (vesk_heap_ops == nullptr) return;
  typedef void (*free_fn)(void*, void*, void*);
  reinterpret_cast<free_fn>(vesk_heap_ops[VESK_HEAP_FREE])(vesk_heap_context, vesk_heap_descriptor,
                                                           block);
}

void* vesk_lib_malloc(uint32_t size) {
  if (vesk_heap_ops == nullptr) return nullptr;
  typedef void* (*alloc_fn)(void*, void*, uint32_t);
  return reinterpret_cast<alloc_fn>(vesk_heap_ops[VESK_HEAP_ALLOC])(vesk_heap_context,
                                                                    vesk_heap_descriptor, size);
}

void vesk_lib_free(void* block) { vesk_free(block); }

// ----- Secure file system.

uint32_t vesk_sfs_open(const char* path, uint32_t flags) {
  if (path == nullptr) return 0;
  uint32_t slot = 0;
  while (slot < GP_MAX_HANDLES && g_handles[slot] != nullptr) ++slot;
  if (slot == GP_MAX_HANDLES) {
    sfs_fail("vesk_sfs_open", 1, TEE_ERROR_OUT_OF_MEMORY);
    return 0;
  }
  // Every handle may change the metadata: read (5), write (6) or both (7).
  const uint32_t access =
      TEE_DATA_FLAG_ACCESS_WRITE_META |
      ((flags & VESK_O_RDWR) != 0     ? TEE_DATA_FLAG_ACCESS_READ | TEE_DATA_FLAG_ACCESS_WRITE
       : (flags & VESK_O_WRONLY) != 0 ? TEE_DATA_FLAG_ACCESS_WRITE
                                      : TEE_DATA_FLAG_ACCESS_READ);
  const uint32_t length = static_cast<uint32_t>(strlen(path));
  gpObjectHandle* h = nullptr;
  uint32_t r = TEE_OpenPersistentObject(TEE_STORAGE_PRIVATE, path, length, access, &h);
  if (r == TEE_ERROR_ITEM_NOT_FOUND && (flags & VESK_O_CREAT) != 0) {
    r = TEE_CreatePersistentObject(TEE_STORAGE_PRIVATE, path, length, access, nullptr, nullptr, 0,
                                   &h);
  }
  if (r != TEE_SUCCESS) {
    sfs_fail("vesk_sfs_open", 2, r);
    return 0;
  }
  if ((flags & VESK_O_TRUNC) != 0 && (r = TEE_TruncateObjectData(h, 0)) != TEE_SUCCESS) {
    if (r != TEE_ERROR_CORRUPT_OBJECT) gpCommon_Close_Object(h);  // else already released
    sfs_fail("vesk_sfs_open", 3, r);
    return 0;
  }
  if ((flags & VESK_O_APPEND) != 0 &&
      (r = TEE_SeekObjectData(h, 0, TEE_DATA_SEEK_END)) != TEE_SUCCESS) {
    gpCommon_Close_Object(h);
    sfs_fail("vesk_sfs_open", 4, r);
    return 0;
  }
  g_handles[slot] = h;
  return slot + 1;
}

int32_t vesk_sfs_close(uint32_t handle) {
  gpObjectHandle* h = handle_of(handle);
  if (h == nullptr) {
    sfs_fail("vesk_sfs_close", 1, TEE_ERROR_BAD_PARAMETERS);
    return static_cast<int32_t>(TEE_ERROR_BAD_PARAMETERS);
  }
  g_handles[handle - 1] = nullptr;
  const uint32_t r = gpCommon_Close_Object(h);
  if (r != TEE_SUCCESS) sfs_fail("vesk_sfs_close", 2, r);
  return static_cast<int32_t>(r);
}

int32_t vesk_sfs_read(uint32_t handle, void* buffer, int32_t count) {
  gpObjectHandle* h = handle_of(handle);
  if (h == nullptr || count < 0) {
    sfs_fail("vesk_sfs_read", 1, TEE_ERROR_BAD_PARAMETERS);
    return -1;
  }
  if (count == 0) return 0;  // nothing to move
  uint32_t got = 0;
  const uint32_t r = TEE_ReadObjectData(h, buffer, static_cast<uint32_t>(count), &got);
  if (r != TEE_SUCCESS) {
    sfs_drop_if_corrupt(handle, r);
    sfs_fail("vesk_sfs_read", 2, r);
    return -1;
  }
  return static_cast<int32_t>(got);
}

int32_t vesk_sfs_write(uint32_t handle, const void* buffer, int32_t count) {
  gpObjectHandle* h = handle_of(handle);
  if (h == nullptr || count < 0) {
    sfs_fail("vesk_sfs_write", 1, TEE_ERROR_BAD_PARAMETERS);
    return -1;
  }
  if (count == 0) return 0;
  const uint32_t r = TEE_WriteObjectData(h, buffer, static_cast<uint32_t>(count));
  if (r != TEE_SUCCESS) {
    sfs_drop_if_corrupt(handle, r);
    sfs_fail("vesk_sfs_write", 2, r);
    return -1;
  }
  return count;
}

int32_t vesk_sfs_seek(uint32_t handle, int32_t offset, uint32_t whence) {
  gpObjectHandle* h = handle_of(handle);
  if (h == nullptr || whence > 2) {
    sfs_fail("vesk_sfs_seek", 1, TEE_ERROR_BAD_PARAMETERS);
    return -1;
  }
  const uint32_t r = TEE_SeekObjectData(h, offset, whence);
  if (r != TEE_SUCCESS || h->data_position > 0x7fffffff) {
    sfs_fail("vesk_sfs_seek", 2, r != TEE_SUCCESS ? r : TEE_ERROR_OVERFLOW);
    return -1;
  }
  return static_cast<int32_t>(h->data_position);
}

int32_t vesk_sfs_getSize(uint32_t handle, uint32_t* size) {
  gpObjectHandle* h = handle_of(handle);
  gpObjectInfo info;
  const uint32_t r = h == nullptr || size == nullptr ? TEE_ERROR_BAD_PARAMETERS
                                                     : gpCommon_Get_Object_Info(h, &info);
  if (r != TEE_SUCCESS) {
    sfs_fail("vesk_sfs_getSize", 1, r);
    return -1;
  }
  *size = info.data_size;
  return 0;
}

int32_t vesk_sfs_rm(const char* path) {
  if (path == nullptr) return 1;
  gpObjectHandle* h = nullptr;
  uint32_t r =
      TEE_OpenPersistentObject(TEE_STORAGE_PRIVATE, path, static_cast<uint32_t>(strlen(path)),
                               TEE_DATA_FLAG_ACCESS_WRITE_META, &h);
  if (r == TEE_SUCCESS) r = TEE_CloseAndDeletePersistentObject1(h);
  if (r != TEE_SUCCESS) {
    sfs_fail("vesk_sfs_rm", 1, r);
    return 1;
  }
  return 0;
}

int32_t vesk_sfs_put(const char* path, const void* data, uint32_t count) {
  if (path == nullptr || (data == nullptr && count != 0)) {
    sfs_fail("vesk_sfs_put", 1, TEE_ERROR_BAD_PARAMETERS);
    return static_cast<int32_t>(TEE_ERROR_BAD_PARAMETERS);
  }
  const uint32_t length = static_cast<uint32_t>(strlen(path));
  const uint32_t access =
      TEE_DATA_FLAG_ACCESS_READ | TEE_DATA_FLAG_ACCESS_WRITE | TEE_DATA_FLAG_ACCESS_WRITE_META;
  gpObjectHandle* h = nullptr;
  uint32_t r = TEE_OpenPersistentObject(TEE_STORAGE_PRIVATE, path, length, access, &h);
  if (r == TEE_SUCCESS) {
    r = gp_Replace_Object_Data(h, data, count);
    if (r != TEE_ERROR_CORRUPT_OBJECT) {
      const uint32_t c = gpCommon_Close_Object(h);
      if (r == TEE_SUCCESS) r = c;
    }
  } else if (r == TEE_ERROR_ITEM_NOT_FOUND) {
    // A new file comes with its data in the same update.
    r = TEE_CreatePersistentObject(TEE_STORAGE_PRIVATE, path, length, access, nullptr, data, count,
                                   &h);
    if (r == TEE_SUCCESS) r = gpCommon_Close_Object(h);
  }
  if (r != TEE_SUCCESS) sfs_fail("vesk_sfs_put", 2, r);
  return static_cast<int32_t>(r);
}

int32_t vesk_sfs_get_file_list(vesk_sfs_file** list, uint32_t* count) {
  if (list == nullptr || count == nullptr) {
    sfs_fail("vesk_sfs_get_file_list", 1, TEE_ERROR_BAD_PARAMETERS);
    return 1;
  }
  *list = nullptr;
  *count = 0;
  gpEnumerator* e = nullptr;
  uint32_t r = TEE_AllocatePersistentObjectEnumerator(&e);
  if (r != TEE_SUCCESS) {
    sfs_fail("vesk_sfs_get_file_list", 2, r);
    return 1;
  }
  r = TEE_StartPersistentObjectEnumerator(e, TEE_STORAGE_PRIVATE);
  if (r != TEE_SUCCESS) {
    TEE_FreePersistentObjectEnumerator(e);
    if (r == TEE_ERROR_ITEM_NOT_FOUND) return 0;  // no objects: an empty list
    sfs_fail("vesk_sfs_get_file_list", 3, r);
    return 1;
  }
  const uint32_t total = e->object_count;
  auto* entries = static_cast<vesk_sfs_file*>(vesk_malloc(total * sizeof(vesk_sfs_file)));
  if (entries == nullptr) {
    TEE_FreePersistentObjectEnumerator(e);
    sfs_fail("vesk_sfs_get_file_list", 4, TEE_ERROR_OUT_OF_MEMORY);
    return 1;
  }
  uint32_t n = 0;
  while (n < total) {
    uint8_t id[GP_OBJECT_ID_MAX];
    uint32_t id_len = 0;
    gpObjectInfo info;
    r = TEE_GetNextPersistentObject(e, &info, id, &id_len);
    if (r == TEE_ERROR_ITEM_NOT_FOUND) break;
    if (r != TEE_SUCCESS) {
      vesk_free(entries);
      TEE_FreePersistentObjectEnumerator(e);
      sfs_fail("vesk_sfs_get_file_list", 5, r);
      return 1;
    }
    const uint32_t name_len = id_len < 129 ? id_len : 129;
    memcpy(entries[n].name, id, name_len);  // the rest stays zero
    entries[n].data_size = info.data_size;
    ++n;
  }
  TEE_FreePersistentObjectEnumerator(e);
  if (n == 0) {
    vesk_free(entries);
    entries = nullptr;
  }
  *list = entries;
  *count = n;
  return 0;
}

void vesk_sfs_clean_file_list(vesk_sfs_file* list) {
  if (list != nullptr) vesk_free(list);
}

int32_t vesk_sfs_is_anti_rollback_enabled(uint32_t* enabled) {
  if (enabled == nullptr) return 1;
  *enabled = version_Is_Rpmb_Usage_Enabled(nullptr);
  return 0;
}

void vesk_sfs_reset(void) {
  memset(g_handles, 0, sizeof(g_handles));
  g_sfs_error = 0;
}

uint32_t vesk_sfs_last_error(void) { return g_sfs_error; }

// ----- Small helpers.

uint32_t vesk_memcpy_bounded(void* dst, uint32_t dst_size, const void* src, uint32_t src_size) {
  const uint32_t n = dst_size < src_size ? dst_size : src_size;
  if (n != 0) memcpy(dst, src, n);
  return n;
}

void* vesk_memset(void* dst, int byte, uint32_t count) {
  if (count != 0) memset(dst, byte, count);
  return dst;
}

int32_t vesk_memcmp_consttime(const void* a, const void* b, uint32_t length) {
  const auto* x = static_cast<const volatile uint8_t*>(a);
  const auto* y = static_cast<const volatile uint8_t*>(b);
  uint8_t d = 0;
  for (uint32_t i = 0; i < length; ++i) d |= static_cast<uint8_t>(x[i] ^ y[i]);
  return static_cast<int32_t>((static_cast<uint32_t>(d) + 0xff) >> 8);
}

uint32_t vesk_strlcat(char* dst, const char* src, uint32_t size) {
  const uint32_t dlen = static_cast<uint32_t>(strnlen(dst, size));
  const uint32_t slen = static_cast<uint32_t>(strlen(src));
  if (dlen == size) return size + slen;
  const uint32_t room = size - dlen - 1;
  const uint32_t n = slen < room ? slen : room;
  memcpy(dst + dlen, src, n);
  dst[dlen + n] = '\0';
  return dlen + slen;
}

void vesk_panic_hook(uint32_t code) { (void)code; }

uint32_t vesk_check_hook(const void* object) {
  (void)object;
  return 0;
}

}  // extern "C"
