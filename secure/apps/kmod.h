// The kernel service module kmod: the module through which trusted apps
// fetch kernel service objects by service id, the small system services
// behind those ids (random bytes, time, cache maintenance, timers, shared
// buffers, interrupt masks, memory queries, calls to another app, listener
// requests, address translation, a shared page and a register window), and
// the normal-world size-table SMC. The peripheral buses and the
// secure-element channel are in kmod_periph.h. Ids whose services are not in
// this kernel (attestation among them) answer 10 like any id without a
// service.
//
// Every service object follows the object layer's conventions: results 0
// success, 1 the operation failed, 2 unsupported operation or counts or a
// buffer of the wrong length, 10/11/12 argument errors where a service says
// so, 19 not supported; retain (0xfffe) and release (0xffff) are answered by
// every object.
#ifndef SECURE_APPS_KMOD_H_
#define SECURE_APPS_KMOD_H_

#include <stdint.h>

#include "secure/apps/app_object.h"

constexpr int32_t TZBSP_SVC_OK = 0;
constexpr int32_t TZBSP_SVC_FAILED = 1;
constexpr int32_t TZBSP_SVC_UNSUPPORTED = 2;
constexpr int32_t TZBSP_SVC_ARG = 10;
constexpr int32_t TZBSP_SVC_ARG2 = 11;
constexpr int32_t TZBSP_SVC_ARG3 = 12;
constexpr int32_t TZBSP_SVC_NOT_SUPPORTED = 19;
// Service 0x20: no running app has the asked module UUID.
constexpr int32_t TZBSP_SVC_NO_APP = -99;

// The kmod descriptor: the privilege set is ids 0..0x20 and 0x32; the
// service set the ids the object layer routes to kmod.
constexpr char TZBSP_KMOD_DESC[] =
    "n=kmod;p=0:ffffffff,32;"
    "s=0,1,5,b,c,e,f,10,11,12,13,14,17,19,1c,20,23,24,25,26,27,28,29,2a,2b,2c,2d,30,31,33,34,35,"
    "36,38,ff;o=0";

// The shared page and the register window.
constexpr uint32_t TZBSP_KMOD_PAGE_SIZE = 4096;
constexpr uint64_t TZBSP_KMOD_REG_WINDOW = 0xa0c000;
constexpr uint32_t TZBSP_KMOD_REG_LIMIT = 0xff0;
constexpr uint32_t TZBSP_KMOD_REG_REFUSED = 0xdeaddead;

// A service constructor: fills *out with the service object for id; 0, or
// 1 with *out cleared when its state cannot be allocated. cred is the
// requester's credentials object.
typedef int32_t (*tzbsp_kmod_ctor_fn)(uint32_t id, const tzbsp_app_obj* cred, tzbsp_app_obj* out);

// A reference-counted service record's first word.
struct tzbsp_svc_counted {
  uint32_t refs;
};

// The record of a service that keeps the requester's credentials object.
struct tzbsp_svc_holder {
  tzbsp_svc_counted count;
  tzbsp_app_obj caller;
};

extern "C" {

// Creates the kmod module with tzbsp_kmod_invoke as its provider and keeps
// its object; 0, or 1 when the module cannot be created.
int tzbsp_kmod_init(void);
// kmod's module object (null before tzbsp_kmod_init).
tzbsp_app_obj tzbsp_kmod_module(void);

// kmod's handler: operation 0 with counts 0x1101 and a 4-byte service id
// puts the service object into the output object entry.
int32_t tzbsp_kmod_invoke(void* ctx, uint32_t op, tzbsp_app_arg* args, uint32_t counts);

// The size table of SMC 0x02000603: results[0] the key's value (0 when the
// key is absent), results[1] and [2] 0; -18 for a null result pointer.
int tzbsp_size_table_smc(uint64_t key, uint64_t* results);

// 1 when every 4 KiB page of [start, end) is assigned to the owner (0..24)
// alone, else 0.
int tzbsp_mem_range_owned(uint32_t owner, uint64_t start, uint64_t end);

// 0x35: the calling thread's interrupt masks and 0x36: address translation
// (kmod_masks.cc).
int32_t tzbsp_kmod_int_mask_invoke(void* ctx, uint32_t op, tzbsp_app_arg* args, uint32_t counts);
int32_t tzbsp_kmod_translate_invoke(void* ctx, uint32_t op, tzbsp_app_arg* args, uint32_t counts);

// 0x20: calls to another app (kmod_app_call.cc); keeps cred.
int32_t tzbsp_kmod_app_call_ctor(uint32_t id, const tzbsp_app_obj* cred, tzbsp_app_obj* out);

// The shared page (for tests and the kernel's own readers).
uint8_t* tzbsp_kmod_shared_page(void);

// Retain and release of a reference-counted service record; the release
// that drops the last reference calls destroy (when set) and frees it.
int32_t tzbsp_svc_counted_op(tzbsp_svc_counted* rec, uint32_t op, void (*destroy)(void* rec));

// A holder with one reference that keeps cred (retained); null when the heap
// is short.
tzbsp_svc_holder* tzbsp_svc_holder_new(const tzbsp_app_obj* cred);
// Retain and release of a holder; the last release releases the object too.
int32_t tzbsp_svc_holder_op(tzbsp_svc_holder* rec, uint32_t op);

// 0x31: attestation and service keys (kmod_quorvel.cc); keeps cred.
int32_t tzbsp_kmod_quorvel_ctor(uint32_t id, const tzbsp_app_obj* cred, tzbsp_app_obj* out);
// The service's entries to the protocol: lengths as 32-bit values, word 0
// of the result words the produced length (for provisioning also the key
// capacity on entry), word 1 the protocol's status; 0.
int32_t tzbsp_quorvel_sign_service_data(const uint8_t* data, uint32_t length, uint8_t* out,
                                        uint32_t capacity, uint32_t* words);
int32_t tzbsp_quorvel_authenticate_device(const uint8_t* service_nonce,
                                          uint32_t service_nonce_length,
                                          const uint8_t* device_nonce, uint32_t device_nonce_length,
                                          const uint8_t* opaque, uint32_t opaque_length,
                                          uint8_t* out, uint32_t capacity, uint32_t* words);
int32_t tzbsp_quorvel_provision_service_key(const uint8_t* message, uint32_t message_length,
                                            uint8_t* out, uint32_t capacity, uint32_t* words,
                                            const uint8_t* device_nonce,
                                            uint32_t device_nonce_length);

// Back to the state before tzbsp_kmod_init (host tests).
void tzbsp_kmod_reset(void);

}  // extern "C"

// Argument helpers shared by the service objects.
inline uint32_t tzbsp_svc_nib(uint32_t counts, int i) { return (counts >> (4 * i)) & 0xf; }
bool tzbsp_svc_buf_is(const tzbsp_app_arg& a, uint64_t size);
uint32_t tzbsp_svc_u32(const tzbsp_app_arg& a, uint32_t index);
uint64_t tzbsp_svc_u64(const tzbsp_app_arg& a, uint32_t index);
void tzbsp_svc_put_u32(tzbsp_app_arg& a, uint32_t value);

#endif  // SECURE_APPS_KMOD_H_
