// Access-policy modules of the object layer. A module is made from a policy
// descriptor: key=value entries separated by semicolons (a value may carry
// %XX escapes) that name an app or kernel component, its UUID and handle
// capacity, the service ids it may ask for (`p`) and those it provides
// (`s`). Module objects answer service lookups by walking every module in
// creation order; a provider receives the requester's credentials object,
// through which it reads the requester's descriptor and attributes.
#ifndef SECURE_APPS_APP_MODULES_H_
#define SECURE_APPS_APP_MODULES_H_

#include <stddef.h>
#include <stdint.h>

#include "secure/apps/app_object.h"

// Results of the module layer.
constexpr int32_t TZBSP_OBJ_UNSUPPORTED = 2;
constexpr int32_t TZBSP_MOD_NOT_FOUND = 10;
constexpr int32_t TZBSP_MOD_DENIED = 11;  // also: key buffer too small
constexpr int32_t TZBSP_MOD_VALUE_SHORT = 12;

// Module operations.
constexpr uint32_t TZBSP_MOD_OP_GET_SERVICE = 0;
constexpr uint32_t TZBSP_MOD_OP_LOG = 1;
constexpr uint32_t TZBSP_MOD_OP_CALLBACK = 2;
// Credentials operations.
constexpr uint32_t TZBSP_CRED_OP_ENTRY = 0;
constexpr uint32_t TZBSP_CRED_OP_VALUE = 1;

constexpr uint32_t TZBSP_MODULE_NAME_LEN = 32;

// What a module keeps of its descriptor besides the id sets.
struct tzbsp_module_attrs {
  char name[TZBSP_MODULE_NAME_LEN];  // zero-terminated
  uint8_t uuid[16];
  uint32_t o;
  uint8_t m;
  uint8_t cid[8];
};

// One chunk of an id set: two slots, each covering the 32 ids that share
// their upper bits (tag = id | 0x1f; tag 0 marks an empty slot).
struct tzbsp_id_slot {
  uint32_t tag;
  uint32_t bits;
};
struct tzbsp_id_chunk {
  tzbsp_id_slot slot[2];
  tzbsp_id_chunk* next;
};

typedef void (*tzbsp_module_callback_fn)(void* ctx, uint32_t value);

struct tzbsp_module {
  uint32_t refs;
  tzbsp_module* prev;  // the kernel-wide module list, in creation order
  tzbsp_module* next;
  tzbsp_id_chunk privs;
  tzbsp_id_chunk services;
  tzbsp_app_obj provider;
  tzbsp_module_callback_fn callback;  // not counted
  void* callback_ctx;
  char* desc;  // heap copy of the descriptor
  uint32_t desc_len;
  tzbsp_module_attrs attrs;
};

extern "C" {

// The app certificate id of the image being loaded; a module made now keeps
// it as its "cid" attribute.
extern uint8_t g_tzbsp_app_cert_id[8];

// The module made from the descriptor (count 1), as an object, or a null
// object when memory runs out. A null descriptor gives a module with only
// the cid attribute.
tzbsp_app_obj tzbsp_module_create(const char* desc, uint32_t length);
// The module behind a module object, or null for any other object.
tzbsp_module* tzbsp_module_of(const tzbsp_app_obj& obj);
tzbsp_app_obj tzbsp_module_ref(tzbsp_module* m);
void tzbsp_module_retain(tzbsp_module* m);
void tzbsp_module_release(tzbsp_module* m);
int32_t tzbsp_module_invoke(void* module, uint32_t op, tzbsp_app_arg* args, uint32_t counts);
// The credentials object a provider receives: its context is the requester.
int32_t tzbsp_cred_invoke(void* module, uint32_t op, tzbsp_app_arg* args, uint32_t counts);

bool tzbsp_module_has_priv(const tzbsp_module* m, uint32_t id);
bool tzbsp_module_provides(const tzbsp_module* m, uint32_t id);
// The handle capacity the descriptor asks for (`o`; 0 when absent).
uint32_t tzbsp_module_handles(const tzbsp_module* m);

tzbsp_app_obj tzbsp_module_provider(const tzbsp_module* m);
// Makes obj the provider (retained; the previous one is released).
void tzbsp_module_set_provider(tzbsp_module* m, const tzbsp_app_obj& obj);
// Invokes the provider with operation 1 (its shutdown), then drops it.
void tzbsp_module_stop_provider(tzbsp_module* m);
// Drops the provider without telling it.
void tzbsp_module_clear_provider(tzbsp_module* m);
void tzbsp_module_set_callback(tzbsp_module* m, tzbsp_module_callback_fn fn, void* ctx);

tzbsp_module_attrs* tzbsp_module_get_attrs(tzbsp_module* m);
// Only "cid" (8 bytes) can be set: 0, -3 another key, -16 a null argument,
// -23 a length other than 8.
int tzbsp_attrs_set(tzbsp_module_attrs* a, const char* key, uint32_t key_len, const void* value,
                    uint32_t length);
// "cid" (8 bytes) or "u" (16 bytes): 0 and the length; a smaller out buffer
// receives the first bytes, length 0 and -23; other keys -3.
int tzbsp_attrs_get(const tzbsp_module_attrs* a, const char* key, uint32_t key_len, void* out,
                    uint32_t out_size, uint32_t* length);

// 0 when the module's UUID equals the 16 bytes, 10 otherwise (an all-zero
// UUID on either side never matches).
int tzbsp_module_uuid_match(const tzbsp_module* m, const uint8_t* uuid, uint32_t length);
// The same as a truth value: 1 when equal.
int tzbsp_module_uuid_equals(const tzbsp_module* m, const uint8_t* uuid, uint32_t length);

// The name of the descriptor's first n entry, decoded and cut to 31 bytes;
// false when there is none.
bool tzbsp_desc_get_name(const char* desc, uint32_t length, char* out, uint32_t out_size);
// The decoded value of the first entry whose key starts with `key` into out
// (terminated): its length, or -1 when there is none or it does not fit.
int tzbsp_policy_value(const char* desc, uint32_t length, char key, char* out, uint32_t capacity);

uint32_t tzbsp_module_live_count(void);
// Forgets every module (a fresh boot: their heap is gone).
void tzbsp_modules_reset(void);

}  // extern "C"

#endif  // SECURE_APPS_APP_MODULES_H_
