// provisioning_app's start-up and request entry: the image entry and its
// start record, the opener, the app object and the command object through
// which the kernel reaches the app, the library hand-shake run at open, the
// serve loop and the proxy of the kernel's objects.
#ifndef APPS_PROVISIONING_PROV_APP_H_
#define APPS_PROVISIONING_PROV_APP_H_

#include <stdint.h>

#include "apps/provisioning/vesk_lib.h"

constexpr uint32_t PROV_WORK_SIZE = 32768;
// The app heap holds the persistent objects' transfer buffers (an 8192-byte
// index with its request header among them) beside the key store's open
// cipher and digest slots.
constexpr uint32_t PROV_HEAP_SIZE = 131072;
constexpr uint32_t PROV_KWORK_SIZE = 4096;
constexpr uint32_t PROV_START_WORDS = 14;
constexpr char PROV_POLICY[] = "n=prov;p=b:db8018ff29001";

// The command block of a client command: 36 bytes, packed.
struct __attribute__((packed)) prov_request {
  uint64_t request;
  uint64_t request_len;
  uint64_t response;
  uint64_t response_len;
  uint32_t flag;
};
static_assert(sizeof(prov_request) == 36, "the command block is 36 bytes");

// The record a serve-loop thread works on (filled by the kernel).
struct vesk_call_record {
  uint32_t op;
  uint32_t counts;
  int32_t result;
  uint32_t pending_release;
  vesk_invoke_fn wait;
  void* wait_ctx;
  vesk_invoke_fn target;
  void* target_ctx;
  vesk_arg args[16];
};

// The image's writable data the kernel is told about in the start record.
struct prov_image_data {
  uint8_t startup_stack[128];
  uint64_t record[PROV_START_WORDS];
  char policy[32];
  uint64_t callbacks[8];  // vesk_app_callbacks, 64 bytes
  uint64_t stack_guard;
  uint8_t kwork[PROV_KWORK_SIZE];
  uint8_t work[PROV_WORK_SIZE];
};

// Where the image data lies: the app's own view and the kernel's address
// of it. On the image both are the same; the host's kernel sees the app's
// memory through its physical-memory model.
struct prov_image_view {
  prov_image_data* data;
  uint64_t kernel_addr;
};
extern "C" prov_image_view prov_image_locate(void);
// The stack guard the compiler's checks use, or null where the image data's
// own word stands for it.
extern "C" uint64_t* prov_stack_guard(void);

extern "C" {

// The image entry: (2, 1) fills the start record and leaves with it;
// anything else leaves with -34 and no record.
void vesk_app_entry(uint64_t a0, uint64_t a1);

int32_t tz_app_opener_invoke(void* ctx, uint32_t op, vesk_arg* args, uint32_t counts);
int32_t tz_app_object_invoke(void* ctx, uint32_t op, vesk_arg* args, uint32_t counts);
int32_t tz_app_dispatch(void* ctx, uint32_t op, vesk_arg* args, uint32_t counts);
void vesk_app_serve(vesk_call_record* record);
int32_t vesk_kernel_object_invoke(void* handle, uint32_t op, vesk_arg* args, uint32_t counts);
void tz_app_init(void);
void tz_app_shutdown(void);

// The app object's reference count.
extern uint32_t g_prov_app_refs;

// The command handler (prov_cmds.cc).
void tz_app_cmd_handler(uint8_t* request, uint32_t request_len, uint8_t* response,
                        uint32_t response_len);
// Forgets the provisioning state of memory (a new load of the app).
void prov_cmds_reset(void);
// Closes the service contexts a command left open (the hash).
void prov_cmds_release(void);

// Test access: the app is loaded afresh (every global at its initial value).
void prov_app_reset(void);

}  // extern "C"

#endif  // APPS_PROVISIONING_PROV_APP_H_
