// Listeners: normal-world services (file storage, the replay-protected
// memory block, key storage) that the secure side calls through a buffer
// the normal world registered. The kernel writes a request into the buffer,
// returns from the current SMC with a listener result and suspends the
// requesting thread until the normal world answers with another SMC.
//
// Kernel services use acquire / send / release; apps reach the request path
// through a system call. The SMC queue asks which listener is busy and whose
// request is pending in it.
#ifndef SECURE_APPS_APP_LISTENER_H_
#define SECURE_APPS_APP_LISTENER_H_

#include <stdint.h>

constexpr uint32_t TZBSP_LISTENERS = 16;

// Entry states.
constexpr uint32_t TZBSP_LISTENER_IDLE = 1, TZBSP_LISTENER_ACQUIRED = 2, TZBSP_LISTENER_PENDING = 3,
                   TZBSP_LISTENER_ANSWERED = 4;
constexpr uint64_t TZBSP_LISTENER_FREE = ~uint64_t{0};

// One entry of the listener table (48 bytes).
struct tzbsp_listener {
  uint64_t id;  // TZBSP_LISTENER_FREE when the entry is free
  uint64_t buffer;
  uint64_t size;
  uint64_t owner;  // app id of the thread whose request occupies it
  uint64_t response;
  uint32_t state;
};
static_assert(sizeof(tzbsp_listener) == 48, "listener entries are 48 bytes");

extern "C" {

// Start-up: every entry free.
void tzbsp_listener_init(void);

// SMCs 0x32000201-0x32000204; the result words are left to whatever the
// resumed thread completes.
int tzbsp_listener_register_smc(uint64_t id, uint64_t buffer, uint64_t size, uint64_t* results);
int tzbsp_listener_deregister_smc(uint64_t id, uint64_t* results);
int tzbsp_listener_response_smc(uint64_t id, uint64_t value, uint64_t* results);
int tzbsp_listener_resume_smc(uint64_t app_id, uint64_t* results);

int tzbsp_listener_register(uint32_t id, uint64_t buffer, uint64_t size);
int tzbsp_listener_deregister(uint32_t id);
int tzbsp_listener_response(uint32_t id, uint32_t value);
int tzbsp_listener_resume(uint32_t app_id);

// Kernel-service interface. Acquire waits until the listener is idle and
// lends its buffer to the secure side; send hands the filled buffer to the
// normal world and blocks until answered (the listener's answer, -1 or
// -48); release gives it back.
int tzbsp_listener_acquire(uint32_t id, tzbsp_listener** out);
uint64_t tzbsp_listener_get_buf(const tzbsp_listener* l);
uint64_t tzbsp_listener_get_buf_len(const tzbsp_listener* l);
int tzbsp_listener_send(tzbsp_listener* l, uint64_t* results);
void tzbsp_listener_release(tzbsp_listener* l);

// An app's request: copies the request into the listener's buffer, waits
// for the answer and copies response_len bytes back; the answer, -1 or
// -255. The buffers are the app's, already checked by the caller.
int tzbsp_listener_app_request(uint32_t id, const void* request, uint32_t request_len,
                               void* response, uint32_t response_len);

// Queries of the SMC queue: the id of the first listener acquired or
// pending (all ones when none), and the owner of a pending listener's
// request (0 when that listener has none pending).
uint64_t tzbsp_listener_busy_id(void);
uint64_t tzbsp_listener_pending_owner(uint64_t id);

// The table (tests).
tzbsp_listener* tzbsp_listener_table(void);

}  // extern "C"

#endif  // SECURE_APPS_APP_LISTENER_H_
