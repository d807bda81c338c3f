// Client commands: the normal world names a running app by its id and
// passes a request and a response buffer in its own memory; the kernel
// checks the two buffers, lends the span they cover to the secure side,
// maps them into the app and hands the app a command block through its
// command object. The SMC handlers are in app_smc.h.
#ifndef SECURE_APPS_APP_SEND_H_
#define SECURE_APPS_APP_SEND_H_

#include <stdint.h>

// The command block an app's command object receives (36 bytes, packed,
// little-endian). The addresses are the normal world's physical addresses,
// mapped at the same address in the app.
struct __attribute__((packed)) tz_app_request {
  uint64_t request;
  uint64_t request_len;
  uint64_t response;
  uint64_t response_len;
  uint32_t flag;  // 0 plain command; 5, 6, 7 the session-style sends
};
static_assert(sizeof(tz_app_request) == 36, "the command block is 36 bytes");

// Kinds of the result filling.
constexpr uint32_t TZBSP_KIND_START = 1, TZBSP_KIND_SEND = 6;
constexpr uint32_t TZBSP_KIND_SEND_2 = 0x17, TZBSP_KIND_SEND_3 = 0x18, TZBSP_KIND_SEND_4 = 0x19;
constexpr uint32_t TZBSP_KIND_REJECT = 0x1a;

extern "C" {

// Sends one command (SMCs 0x30000001 to 0x30000004): 0 with the result
// words filled, or a negative code.
int tzbsp_app_send(uint32_t app_id, uint64_t request, uint64_t request_len, uint64_t response,
                   uint64_t response_len, uint64_t* results, uint32_t kind, uint32_t flag);
// Fills the result words for an app after a start or a send; an app that
// asked to exit is unloaded after its answer.
void tzbsp_app_fill_result(uint32_t kind, uint32_t app_id, uint64_t* results);

}  // extern "C"

#endif  // SECURE_APPS_APP_SEND_H_
