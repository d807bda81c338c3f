// The common library's AArch64 image for the board: the least of the
// library the kernel and provisioning_app need. The kernel loads it
// (SMC 0x32000107), maps it read-only for every app and calls, at EL1, its
// registration routine and cache operations through the kernel table named
// by the first word of its data (image/vortal_head.S). An app calls the
// image's entry at EL0 when it is opened: the hand-shake gives the app its
// service table and heap operations.
//
// Everything the library writes at run time is the app's memory: its data
// is read-only once loaded. So each app's service table and heap operations
// live at the start of that app's heap, which the app may write (it stores
// its own allocators in the heap operations), and the allocator works on the
// rest. The log sink and its mask find the app they serve through the
// thread's read-only pointer, the app's callback table: the mask is kept in
// the data area the app reserves for the library (callback 6), the texts go
// to the app's environment log (callback 5). The key derivation goes through
// the app's own key object (callback 3); the big-number and RSA slots are
// not provided: the app's stubs give their missing values.
#include <stdint.h>

#include "platform/vortal/vortal_app.h"

namespace {

typedef uint64_t (*fn6)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
typedef uint64_t (*register_fn)(const uint64_t* service_record);

// Kernel side, run at EL1 on the kernel's stack.

uint64_t register_routine(const uint64_t* service_record) {
  (void)service_record;
  return 0;
}

// The lent buffers' cache maintenance: clean and invalidate every data
// cache line of [address, address + length), which serves both directions
// (what the normal world wrote becomes visible to the secure side, what the
// secure side wrote reaches memory) and the flush.
uint64_t cache_op(uint64_t address, uint64_t length, uint64_t, uint64_t, uint64_t, uint64_t) {
  const uint32_t n = static_cast<uint32_t>(length);
  if (address == 0 || n == 0) return 0;
  uint64_t ctr;
  __asm__ volatile("mrs %0, ctr_el0" : "=r"(ctr));
  const uint64_t line = uint64_t{4} << ((ctr >> 16) & 0xf);
  for (uint64_t at = address & ~(line - 1); at < address + n; at += line) {
    __asm__ volatile("dc civac, %0" : : "r"(at) : "memory");
  }
  __asm__ volatile("dsb sy" : : : "memory");
  return 0;
}

// Sub-table 1: the registration routine (word 1) and the cache operations
// (words 3, 9 and 11); the platform callbacks (words 13 to 19) of the
// privileged service image are not provided.
struct sub_table1 {
  uint64_t w0;
  register_fn registration;
  uint64_t w2;
  fn6 prep_secure_read;
  uint64_t w4_8[5];
  fn6 prep_nosecure_read;
  uint64_t w10;
  fn6 flush;
  uint64_t w12_19[8];
};
static_assert(sizeof(sub_table1) == 20 * 8, "sub-table 1 has 20 words");

const sub_table1 kSub1 = {0, &register_routine, 0, &cache_op, {}, &cache_op, 0, &cache_op, {}};

// App side, run at EL0 in the app opening the library.

// What the library keeps at the start of an app's heap.
struct app_tables {
  vortal_service_table table;
  uint64_t heap_ops[VORTAL_HEAP_OPS];
};
constexpr uint32_t kTablesSize = (sizeof(app_tables) + 15) & ~15u;

template <typename F>
uint64_t addr(F f) {
  return reinterpret_cast<uint64_t>(f);
}

// The app's callback table (vesk_app_callbacks): slot 5 its environment
// log, slot 6 the data area it keeps for the library.
constexpr uint32_t kCallbackLog = 5, kCallbackData = 6;
typedef void (*vlog_fn)(const char* format, ...);

// The running app's callback table, or null.
const uint64_t* app_callbacks() {
  uint64_t tp;
  __asm__ volatile("mrs %0, tpidrro_el0" : "=r"(tp));
  return reinterpret_cast<const uint64_t*>(tp);
}

// The running app's log mask (the first word of its data area), or null.
uint32_t* log_mask() {
  const uint64_t* callbacks = app_callbacks();
  return callbacks != nullptr ? reinterpret_cast<uint32_t*>(callbacks[kCallbackData]) : nullptr;
}

// Group 32: the log sink (word 2) and the mask's set (word 33) and get
// (word 34). A level of 8 or more is always logged, a lower one when its
// bit of the mask is set.
uint64_t log_text(uint64_t level, uint64_t text, uint64_t, uint64_t, uint64_t, uint64_t) {
  const uint32_t* mask = log_mask();
  if (mask == nullptr || text == 0) return 0;
  if (level < 8 && ((*mask >> level) & 1) == 0) return 0;
  const uint64_t* callbacks = app_callbacks();
  if (callbacks[kCallbackLog] != 0) {
    reinterpret_cast<vlog_fn>(callbacks[kCallbackLog])("%s", reinterpret_cast<const char*>(text));
  }
  return 0;
}
uint64_t log_set_mask(uint64_t value, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {
  if (uint32_t* mask = log_mask()) *mask = static_cast<uint32_t>(value);
  return 0;
}
uint64_t log_get_mask(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {
  const uint32_t* mask = log_mask();
  return mask != nullptr ? *mask : 0;
}

// The app's service objects, as its callback 3 hands them out (cached by
// the app, which keeps them): {invoke, context}, invoked with (context,
// operation, arguments of {address, length}, counts).
struct lib_arg {
  const void* ptr;
  uint64_t size;
};
struct lib_obj {
  int32_t (*invoke)(void* ctx, uint32_t op, lib_arg* args, uint32_t counts);
  void* ctx;
};
typedef lib_obj (*service_fn)(uint32_t id);
constexpr uint32_t kCallbackService = 3, kAppKeyService = 0x0b;

// Group 32 word 1, the key derivation: (key, its length, label, label
// length, context, context length, output, output length); 0 or -1. It
// derives through the app's key object (operation 1: three input buffers,
// one output): without a key, under the app's own key.
int64_t kdf(const uint8_t* key, uint32_t key_len, const uint8_t* label, uint32_t label_len,
            const uint8_t* context, uint32_t context_len, uint8_t* out, uint32_t out_len) {
  const uint64_t* callbacks = app_callbacks();
  if (callbacks == nullptr || callbacks[kCallbackService] == 0 || out == nullptr) return -1;
  const lib_obj keys = reinterpret_cast<service_fn>(callbacks[kCallbackService])(kAppKeyService);
  if (keys.invoke == nullptr) return -1;
  lib_arg a[4];
  a[0] = {key, key != nullptr ? key_len : 0};
  a[1] = {label, label_len};
  a[2] = {context, context_len};
  a[3] = {out, out_len};
  return keys.invoke(keys.ctx, 1, a, 3 | 1 << 4) == 0 ? 0 : -1;
}

typedef int64_t (*kdf_fn)(const uint8_t*, uint32_t, const uint8_t*, uint32_t, const uint8_t*,
                          uint32_t, uint8_t*, uint32_t);

struct group32_table {
  uint64_t w0;
  kdf_fn kdf;
  fn6 log;
  uint64_t w3_32[30];
  fn6 set_mask;
  fn6 get_mask;
};
static_assert(sizeof(group32_table) == 35 * 8, "group 32 has 35 words");

const group32_table kGroup32 = {0, &kdf, &log_text, {}, &log_set_mask, &log_get_mask};

// The teardown wipes the allocator's part of the heap; the tables stay.
void heap_teardown(void*, void* ctx, void*) { vortal_heap_wipe(static_cast<vortal_heap*>(ctx)); }

}  // namespace

extern "C" {

// The kernel table: word 1 is sub-table 1.
struct vortal_kernel_table_words {
  uint64_t w0;
  const sub_table1* sub1;
  uint64_t w2_13[12];
};
static_assert(sizeof(vortal_kernel_table_words) == 14 * 8, "the kernel table has 14 words");
extern const vortal_kernel_table_words vortal_kernel_table;
const vortal_kernel_table_words vortal_kernel_table = {0, &kSub1, {}};

// The image entry: an app's hand-shake. `request` is the address of the
// app's service-table pointer, `a1` its vortal_lib_config; 0 when the
// library is up for the app, -1 when the configuration, its heap or its
// callback table does not serve.
__attribute__((section(".text.image_entry"))) int32_t vortal_image_entry(uint64_t request,
                                                                         uint64_t a1) {
  if (request == 0 || a1 == 0) return -1;
  const auto* config = reinterpret_cast<const vortal_lib_config*>(a1);
  vortal_heap heap = {};
  if (!vortal_heap_of(config, &heap)) return -1;
  if (heap.base == nullptr || (addr(heap.base) & 15) != 0 || heap.size <= kTablesSize) return -1;
  const auto* callbacks = reinterpret_cast<const uint64_t*>(config->callbacks);
  if (callbacks == nullptr || callbacks[kCallbackData] == 0 ||
      (callbacks[kCallbackData] & 3) != 0) {
    return -1;
  }
  auto* tables = reinterpret_cast<app_tables*>(heap.base);
  heap.base += kTablesSize;
  heap.size -= kTablesSize;
  vortal_heap_wipe(&heap);
  // Everything is logged until the app sets its mask.
  *reinterpret_cast<uint32_t*>(callbacks[kCallbackData]) = 0xff;
  tables->table = {addr(tables->heap_ops), 0, 0, 0, addr(&kGroup32)};
  for (uint64_t& slot : tables->heap_ops) slot = 0;
  tables->heap_ops[VORTAL_HEAP_ALLOC] = addr(&vortal_heap_alloc);
  tables->heap_ops[VORTAL_HEAP_USABLE] = addr(&vortal_heap_usable);
  tables->heap_ops[VORTAL_HEAP_REALLOC] = addr(&vortal_heap_realloc);
  tables->heap_ops[VORTAL_HEAP_FREE] = addr(&vortal_heap_free);
  tables->heap_ops[VORTAL_HEAP_TEARDOWN] = addr(&heap_teardown);
  *reinterpret_cast<vortal_heap*>(config->heap_context) = heap;
  *reinterpret_cast<uint64_t*>(request) = addr(&tables->table);
  return 0;
}

}  // extern "C"
