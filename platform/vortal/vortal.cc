// The vortal stand-in (vortal.h).
#include "platform/vortal/vortal.h"

#include <string.h>

#include "secure/apps/app_deps.h"
#include "secure/apps/app_mgr.h"
#include "secure/apps/app_modules.h"
#include "secure/apps/kmod_crypto.h"
#include "secure/crypto/ce_bignum.h"
#include "secure/crypto/ce_kernel_api.h"
#include "secure/crypto/ce_rsa.h"
#include "secure/monitor/mon_lib.h"
#include "secure/security/rsa_public.h"

extern "C" {
vortal_record g_vortal;
}

namespace {

typedef uint64_t (*fn6)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);

template <typename F>
uint64_t addr(F f) {
  return reinterpret_cast<uint64_t>(f);
}

// Kernel side: registration, cache operations and platform callbacks.
uint64_t register_routine(const uint64_t* service_record) {
  (void)service_record;
  ++g_vortal.registrations;
  return 0;
}
uint64_t cache_op(uint64_t a, uint64_t b, uint64_t, uint64_t, uint64_t, uint64_t) {
  if (a != 0 && b != 0) tzbsp_dcache_clean_region(reinterpret_cast<const void*>(a), b);
  ++g_vortal.cache_ops;
  return 0;
}
uint64_t platform_desc(uint64_t out, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {
  auto* w = reinterpret_cast<uint64_t*>(out);
  w[0] = reinterpret_cast<uint64_t>(g_vortal.desc);
  w[1] = 0x76;
  w[2] = 0x77;
  return 0;
}
uint64_t platform_notify(uint64_t state, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {
  g_vortal.notify_states[g_vortal.notifies++ & 3] = static_cast<uint32_t>(state);
  return 0;
}
uint64_t platform_unload(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {
  ++g_vortal.unloads;
  return 0;
}
uint64_t platform_value(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {
  return addr(&platform_unload);
}

uint64_t g_sub1[20];
uint64_t g_kernel_table[14];

// App side: the shared heap operations; the stand-in counts teardowns.
void heap_teardown(void*, void* ctx, void*) {
  ++g_vortal.teardowns;
  vortal_heap_wipe(static_cast<vortal_heap*>(ctx));
}

uint64_t g_heap_ops[VORTAL_HEAP_OPS];

uint64_t log_text(uint64_t level, uint64_t text, uint64_t, uint64_t, uint64_t, uint64_t) {
  if (((g_vortal.log_mask >> (level & 7)) & 1) == 0 && level < 8) return 0;
  const char* t = reinterpret_cast<const char*>(text);
  size_t n = t != nullptr ? strnlen(t, sizeof(g_vortal.last_log) - 1) : 0;
  memcpy(g_vortal.last_log, t, n);
  g_vortal.last_log[n] = '\0';
  return 0;
}
uint64_t log_set_mask(uint64_t mask, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {
  g_vortal.log_mask = static_cast<uint32_t>(mask);
  return 0;
}
uint64_t log_get_mask(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {
  return g_vortal.log_mask;
}
tzbsp_app_obj g_credentials;

// The credentials of the app the library serves: those set for it, else the
// module of the app running.
tzbsp_app_obj app_credentials() {
  if (g_credentials.invoke != nullptr) return g_credentials;
  tzbsp_thread* t = tzbsp_cur_app();
  const auto* ctx = t != nullptr ? static_cast<const tzbsp_app_ctx*>(t->app) : nullptr;
  const tzbsp_app_slot* slot = ctx != nullptr ? tzbsp_find_app_slot(ctx->app_id) : nullptr;
  tzbsp_module* m = slot != nullptr ? tzbsp_module_of(slot->module) : nullptr;
  return m != nullptr ? tzbsp_app_obj{tzbsp_cred_invoke, m} : tzbsp_app_obj{nullptr, nullptr};
}

// vesk_kdf: (key, its length, label, label length, context, context length,
// output, output length); 0 or -1. It derives through the app's key object
// of the kernel service module: without a key, under the app's own key.
int64_t kdf(const uint8_t* key, uint32_t key_len, const uint8_t* label, uint32_t label_len,
            const uint8_t* context, uint32_t context_len, uint8_t* out, uint32_t out_len) {
  const tzbsp_app_obj cred = app_credentials();
  tzbsp_app_obj obj;
  if (tzbsp_kmod_app_key_ctor(0x0b, &cred, &obj) != 0) return -1;
  tzbsp_app_arg a[4] = {};
  a[0].b = {const_cast<uint8_t*>(key), key != nullptr ? key_len : 0};
  a[1].b = {const_cast<uint8_t*>(label), label_len};
  a[2].b = {const_cast<uint8_t*>(context), context_len};
  a[3].b = {out, out_len};
  const int32_t r = tzbsp_app_obj_call(obj, 1, a, tzbsp_counts(3, 1, 0, 0));
  tzbsp_app_obj_release(obj);
  return r == 0 ? 0 : -1;
}
uint64_t bn_from_bytes(uint64_t bn, uint64_t bytes, uint64_t length, uint64_t, uint64_t, uint64_t) {
  return static_cast<uint64_t>(ce_bn_from_bytes(reinterpret_cast<ce_bignum*>(bn),
                                                reinterpret_cast<const uint8_t*>(bytes),
                                                static_cast<uint32_t>(length)));
}
uint64_t bn_byte_length(uint64_t bn, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {
  return static_cast<uint64_t>(ce_bn_byte_length(reinterpret_cast<const ce_bignum*>(bn)));
}
// The public raise takes every modulus length, also one whose top word is
// short, through the exponentiation that verifies signatures: the block
// must be below the modulus; the output takes k bytes (else 4, with k in
// the output length).
uint64_t raise_public(const ce_rsa_key& key, uint64_t block, uint64_t k, uint64_t out,
                      uint64_t out_len) {
  ce_bignum in, result = {};
  auto* length = reinterpret_cast<int32_t*>(out_len);
  if (key.e == nullptr ||
      ce_bn_from_bytes(&in, reinterpret_cast<const uint8_t*>(block), static_cast<uint32_t>(k)) !=
          0 ||
      rsa_public_exp(&result, &in, key.e, key.n) != 0) {
    return 1;
  }
  if (*length < static_cast<int32_t>(k)) {
    *length = static_cast<int32_t>(k);
    return 4;
  }
  *length = static_cast<int32_t>(k);
  rsa_public_fixed_bytes(result, reinterpret_cast<uint8_t*>(out), static_cast<uint32_t>(k));
  return 0;
}

// The RSA service: (key record, block, k, output, output length, key type).
// The record is {u32 key type; e, d, n, p, q, qInv, dP, dQ}, the key type
// word of the request being the record's type: 0 raises to the public
// exponent, 1 to the private exponent, 2 through the CRT numbers (which
// need e as well, to check the result). The block must be exactly as long
// as the modulus. 0, or the raw operation's nonzero result.
uint64_t rsa_raise(uint64_t key, uint64_t block, uint64_t k, uint64_t out, uint64_t out_len,
                   uint64_t key_type) {
  auto* record = reinterpret_cast<ce_rsa_key*>(key);
  if (record == nullptr || block == 0 || out == 0 || out_len == 0 || key_type > kCeRsaPrivateCrt ||
      record->n == nullptr) {
    return 6;
  }
  record->type = static_cast<uint32_t>(key_type);
  if (static_cast<int32_t>(k) != ce_bn_byte_length(record->n)) return 6;
  if (key_type == kCeRsaPublic) return raise_public(*record, block, k, out, out_len);
  return static_cast<uint64_t>(static_cast<uint32_t>(
      ce_rsa_primitive(record, reinterpret_cast<const uint8_t*>(block), static_cast<uint32_t>(k),
                       reinterpret_cast<uint8_t*>(out), reinterpret_cast<int32_t*>(out_len), 1)));
}

uint64_t g_group16[3], g_group24[11], g_group32[35];
vortal_service_table g_service_table;

void build_tables(void) {
  memset(g_sub1, 0, sizeof(g_sub1));
  g_sub1[1] = addr(&register_routine);
  g_sub1[3] = g_sub1[9] = g_sub1[11] = addr(&cache_op);
  g_sub1[13] = addr(&platform_desc);
  g_sub1[15] = addr(&platform_notify);
  g_sub1[17] = addr(&platform_unload);
  g_sub1[19] = addr(&platform_value);
  memset(g_kernel_table, 0, sizeof(g_kernel_table));
  g_kernel_table[1] = addr(g_sub1);
  g_heap_ops[VORTAL_HEAP_ALLOC] = addr(&vortal_heap_alloc);
  g_heap_ops[VORTAL_HEAP_USABLE] = addr(&vortal_heap_usable);
  g_heap_ops[VORTAL_HEAP_REALLOC] = addr(&vortal_heap_realloc);
  g_heap_ops[VORTAL_HEAP_FREE] = addr(&vortal_heap_free);
  g_heap_ops[VORTAL_HEAP_TEARDOWN] = addr(&heap_teardown);
  g_group16[1] = addr(&bn_from_bytes);
  g_group24[9] = addr(&bn_byte_length);
  g_group24[10] = addr(&rsa_raise);
  g_group32[1] = addr(&kdf);
  g_group32[2] = addr(&log_text);
  g_group32[33] = addr(&log_set_mask);
  g_group32[34] = addr(&log_get_mask);
  g_service_table = {addr(g_heap_ops), 0, addr(g_group16), addr(g_group24), addr(g_group32)};
}

}  // namespace

extern "C" {

void vortal_set_credentials(tzbsp_app_obj credentials) { g_credentials = credentials; }

void vortal_reset(void) {
  memset(&g_vortal, 0, sizeof(g_vortal));
  g_credentials = {nullptr, nullptr};
  g_vortal.log_mask = 0xff;
  build_tables();
}

int32_t vortal_entry(uint64_t request, uint64_t a1) {
  if (request == VORTAL_GET_SERVICE_TABLE) {
    if (a1 != 0) *reinterpret_cast<uint64_t*>(a1) = addr(&g_service_table);
    return 0;
  }
  // The hand-shake of an app being opened: request is where the app keeps
  // the table's address, a1 the app's configuration.
  if (request == 0 || a1 == 0) return -1;
  ++g_vortal.lib_inits;
  if (g_vortal.init_result != 0) return g_vortal.init_result;
  const auto* config = reinterpret_cast<const vortal_lib_config*>(a1);
  vortal_heap heap = {};
  if (!vortal_heap_of(config, &heap)) return -1;
  memcpy(reinterpret_cast<void*>(config->heap_context), &heap, sizeof(heap));
  g_vortal.app_callbacks = config->callbacks;
  *reinterpret_cast<uint64_t*>(request) = addr(&g_service_table);
  return 0;
}

const char kVortalEntryName[16] = "vortal host lib";

uint64_t vortal_host_register(void) {
  build_tables();
  tzbsp_host_entry_register(kVortalEntryName, addr(&vortal_entry));
  return addr(g_kernel_table);
}

}  // extern "C"
