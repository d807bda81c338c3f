// Kernel service classes handed to the OEM extension code, the remote
// objects of the secondary secure context, notifications ("SGI Notify",
// SMC 0x3300fa01) and the EXEC interrupt and timer slots.
#ifndef SECURE_KERNEL_SERVICE_CLASSES_H_
#define SECURE_KERNEL_SERVICE_CLASSES_H_

#include <stdarg.h>
#include <stdint.h>

// {function id, routine} rows ended by id 0xffffffff.
struct tzbsp_service_entry {
  uint64_t id;
  uint64_t routine;
};
// {class, function table} rows ended by class 0xffffffff.
struct tzbsp_service_class {
  uint64_t cls;
  uint64_t table;
};
constexpr uint64_t TZBSP_SERVICE_END = 0xffffffff;

// One argument of an object call: a buffer {address, length} or an object
// {invoke routine, context}.
struct tzbsp_obj_arg {
  uint64_t a;
  uint64_t b;
};
// Call record: {result block to defer into (0: at once), object context}.
typedef int (*tzbsp_obj_invoke_fn)(uint64_t* rec, uint32_t op, tzbsp_obj_arg* args,
                                   uint32_t counts);
struct tzbsp_obj {
  tzbsp_obj_invoke_fn invoke;
  uint64_t context;
};

constexpr uint64_t TZBSP_MSG_BUF = 0x862c6000;
constexpr uint64_t TZBSP_MSG_BUF_SIZE = 0x1000;
constexpr uint32_t TZBSP_OBJ_OP_RELEASE = 0xffff;
constexpr uint32_t TZBSP_SGI_NOTIFY = 14;
constexpr uint32_t TZBSP_EXEC_SLOTS = 32;
constexpr uint32_t TZBSP_EXEC_FREE = 0x3ff;

// EXEC state word.
enum : uint32_t {
  TZBSP_EXEC_IDLE = 2,
  TZBSP_EXEC_IN_SMC = 3,
  TZBSP_EXEC_IN_NOTIFY = 4,
  TZBSP_EXEC_COMPLETED = 5,
};

// Callbacks copied in by class 1 function 1.
struct tzbsp_exec_callbacks {
  int (*request)(uint64_t a, uint64_t a_len, uint64_t b, uint64_t b_len);
  void (*slot_pending)(uint32_t slot);
  int (*request_n)(uint64_t n, uint64_t a, uint64_t a_len, uint64_t b, uint64_t b_len);
  void (*warm_boot)(void);
  void (*power_collapse)(void);
};

extern "C" {

extern const tzbsp_service_class g_tzbsp_service_classes[];

int tzbsp_remote_invoke(uint64_t* rec, uint32_t op, tzbsp_obj_arg* args, uint32_t counts);
int tzbsp_yield_smc(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t* results);
int tzbsp_sgi_notify_register(uint64_t a, uint64_t a_len, uint64_t b, uint64_t b_len,
                              uint64_t* results);
void* tzbsp_notify_isr(void* context);
int tzbsp_notify_obj_install(void);
int tzbsp_notify_obj_release(void);
void tzbsp_notify_complete(uint64_t* block, uint32_t value);
// The installed notification object (invoke null when none).
tzbsp_obj* tzbsp_notify_obj(void);
uint32_t tzbsp_exec_state(void);

// Class 1.
void tzbsp_exec_set_callbacks(const tzbsp_exec_callbacks* record);
void tzbsp_exec_log(const char* format, va_list* ap);
void tzbsp_svc_nop(void);
uint64_t tzbsp_exec_msg_bounds(void);
void tzbsp_exec_set_state(uint32_t value);
uint64_t tzbsp_exec_complete_routine(void);

// Class 2.
int tzbsp_exec_int_register(uint32_t number, uint32_t flags, uint32_t enable);
int tzbsp_exec_int_unregister(uint32_t number, uint32_t flags);
uint32_t tzbsp_exec_pending_get(void);
uint32_t tzbsp_exec_pending_clear(uint32_t bits);
int tzbsp_exec_set_pending(uint32_t number);
int tzbsp_exec_sgi_self(uint32_t id);

// Class 3.
int tzbsp_exec_timer_set(uint32_t ms, uint32_t periodic);
void tzbsp_exec_timer_stop(void);
uint64_t tzbsp_exec_time_ms(void);
void tzbsp_svc_wdog_disable(void);
void tzbsp_svc_wdog_pet(void);

// Class 4: the crypto calls of ce_kernel_api.h and prng.h, and id 14, which
// answers 1.
int tzbsp_svc_crypto_stub(void);

// Class 5 (kernel core rows).
int tzbsp_svc_not_supported(void);
uint32_t tzbsp_sec_reg_read_a(void);
uint32_t tzbsp_sec_reg_read_b(void);
int tzbsp_svc_set_debug_enable_regs(uint8_t enable);

// Class 6 (with the cache, barrier and move routines of the monitor
// library): TLB invalidation by monitor calls 27 and 28.
void tzbsp_svc_tlbi(void);
void tzbsp_svc_tlbi_is(void);

// EXEC slots.
int tzbsp_exec_slot_alloc(uint32_t type, uint32_t number, uint32_t flags, uint32_t enable);
int tzbsp_exec_timer_start(uint32_t number, uint32_t type);
void tzbsp_exec_timer_stop_other(void);
int tzbsp_exec_fwd_bufs(uint64_t a, uint64_t a_len, uint64_t b, uint64_t b_len);
int tzbsp_exec_fwd_req(uint64_t n, uint64_t a, uint64_t a_len, uint64_t b, uint64_t b_len);
void* tzbsp_exec_pending_isr(void* context);
void* tzbsp_exec_notify_isr(void* context);
// The slot holding an interrupt number (TZBSP_EXEC_FREE when free).
uint32_t tzbsp_exec_slot(uint32_t index);
uint32_t tzbsp_exec_timer_slot(void);
uint32_t tzbsp_notify_pending(void);

// Back to the start-up state (host tests).
void tzbsp_service_reset(void);

}  // extern "C"

#endif  // SECURE_KERNEL_SERVICE_CLASSES_H_
