// The kernel's cooperative thread scheduler: thread control blocks, 32
// priority run queues, wait queues and events, the three SMC worker threads
// with their admission rule, lazy FP/SIMD switching, and the glue that maps
// a trusted app's memory around a switch and writes its log.
//
// A switch happens only when a thread blocks, yields, starts or wakes
// another with a reschedule request, or exits; interrupts never switch.
#ifndef SECURE_KERNEL_SCHED_H_
#define SECURE_KERNEL_SCHED_H_

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "secure/kernel/sched_layout.h"

constexpr uint32_t TZBSP_TAG_EVENT = 0x00ffff01;
constexpr uint32_t TZBSP_TAG_WAITQ = 0x00ffff03;
constexpr uint32_t TZBSP_TAG_THREAD = 0x00ffff04;

enum tzbsp_thread_state : uint32_t {
  TZBSP_THREAD_STOPPED = 0,
  TZBSP_THREAD_READY = 1,
  TZBSP_THREAD_RUNNING = 2,
  TZBSP_THREAD_BLOCKED = 3,
};

constexpr uint32_t TZBSP_THREAD_KIND_KERNEL = 1;
constexpr uint32_t TZBSP_PRIORITIES = 32;
constexpr uint32_t TZBSP_NAME_LEN = 36;
constexpr uint32_t TZBSP_WAKE_RESCHEDULE = 0x1;
constexpr int64_t TZBSP_WAIT_FOREVER = -1;

constexpr int TZBSP_ERR_STARTED = -10;
constexpr int TZBSP_ERR_DESTROYED = -11;
constexpr int TZBSP_ERR_NOT_BLOCKED = -12;
constexpr int TZBSP_ERR_TIMEOUT = -13;
constexpr int TZBSP_ERR_BAD_ARG = -16;
constexpr int TZBSP_ERR_TRUNCATED = -17;
constexpr int TZBSP_ERR_APP_OFFSET = -0x700012b;

struct tzbsp_list {
  tzbsp_list* next;
  tzbsp_list* prev;
};

struct tzbsp_waitq {
  uint32_t tag;
  tzbsp_list waiters;
  int32_t count;
};

struct tzbsp_event {
  uint32_t tag;
  uint8_t signalled;
  uint64_t mode;  // bit 0: auto-reset
  tzbsp_waitq queue;
};

typedef void (*tzbsp_thread_fn)(uint64_t argument);

// Saved registers: x0..x30, SP_EL0, a spare word, the kernel stack pointer
// saved at the last switch, the saved SPSR.
struct tzbsp_thread_regs {
  uint64_t x[31];
  uint64_t sp_el0;
  uint64_t spare;
  uint64_t ksp;
  uint64_t spsr;
};

struct tzbsp_shared_buffer {
  uint64_t base;
  uint32_t size;
};

struct tzbsp_app_region {
  uint64_t phys;
  uint64_t virt;
  uint32_t size;
  uint32_t reserved;
  uint32_t attributes;  // bits 0-2 memory type; bit 1 also: clean caches on unmap
  uint32_t reserved2[3];
};
static_assert(sizeof(tzbsp_app_region) == 40, "app regions are 40 bytes");

struct tzbsp_thread {
  uint32_t tag;
  tzbsp_list all;    // the global thread list
  tzbsp_list queue;  // one run queue or one wait queue
  int32_t priority;
  uint32_t id;
  uint32_t kind;
  uint32_t mask_carry;
  uint32_t state;
  int32_t lock_count;
  tzbsp_waitq* blocked_on;
  int32_t wait_result;
  tzbsp_event own_event;
  tzbsp_thread_regs regs;
  uint64_t stack_base;
  uint64_t stack_size;
  uint64_t exc_stack;
  uint64_t value;
  tzbsp_thread_fn entry;
  uint64_t argument;
  void* app;
  uint32_t result;
  uint64_t inherited;
  char name[TZBSP_NAME_LEN];
  tzbsp_shared_buffer shared[6];
  tzbsp_app_region regions[7];
  uint8_t ident[8];
  uint8_t busy;
  uint8_t* fp_area;
  void* fp_alloc;
  uint8_t fp_state;  // 0 none, 1 live in the registers, 2 saved in the area
  uint8_t exited;    // 1 once the thread has exited: it is stopped for good
};

typedef int (*tzbsp_worker_fn)(uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4);

// A worker: a thread followed by the posted function and its arguments.
struct tzbsp_worker {
  tzbsp_thread thread;
  tzbsp_worker_fn fn;
  uint64_t args[4];
};

constexpr uint32_t TZBSP_WORKERS = 3;
constexpr uint32_t TZBSP_WORKER_STACK = 16 * 1024;
constexpr uint32_t TZBSP_FP_ALLOC = 543;
constexpr uint32_t TZBSP_FP_AREA = 528;

// Callback object of the object-invocation layer (80 bytes). Parents are
// callback objects too: they count their references and list their children.
typedef void (*tzbsp_cb_fn)(void* data);
struct tzbsp_cb_obj {
  uint32_t refs;
  uint32_t flag;
  tzbsp_cb_obj* parent;
  tzbsp_cb_fn fn;
  void* data;
  tzbsp_list children;
  tzbsp_list sibling;
  uint64_t reserved[2];
};
static_assert(sizeof(tzbsp_cb_obj) == 80, "callback objects are 80 bytes");
typedef int (*tzbsp_obj_invoke_fn)(tzbsp_cb_obj* obj, uint32_t op, void* args);
struct tzbsp_cb_ref {
  tzbsp_obj_invoke_fn invoke;
  tzbsp_cb_obj* obj;
};

struct tzbsp_ident_ref {
  const uint8_t* ident;
  uint32_t length;
};

extern "C" {

// Threads.
tzbsp_thread* tzbsp_thread_create(const char* name, tzbsp_thread_fn entry, uint64_t argument,
                                  int32_t priority, tzbsp_thread* tcb, uint64_t stack_size,
                                  void* stack_base, uint32_t id, uint64_t value, uint32_t kind,
                                  uint32_t mask_carry, const uint8_t* ident);
int tzbsp_thread_start(tzbsp_thread* t);
void tzbsp_thread_yield(void);
void tzbsp_reschedule(void);
[[noreturn]] void tzbsp_thread_exit(void);
void tzbsp_thread_destroy(tzbsp_thread* t);
void tzbsp_schedule(void);
void tzbsp_thread_enqueue(tzbsp_thread* t);
void tzbsp_thread_trampoline(void);
void tzbsp_thread_init_frame(tzbsp_thread* t);

// Scheduler lock (a count; both hooks are empty).
void tzbsp_sched_lock(void);
void tzbsp_sched_unlock(void);
int32_t tzbsp_sched_lock_count(void);

// Switching: the portable part, then the target's frame or exception-return
// switch (AArch64 assembly on the image, host stacks in the host build).
void tzbsp_context_switch(tzbsp_thread* prev, tzbsp_thread* next);
void tzbsp_switch_to_frame(tzbsp_thread* prev, tzbsp_thread* next);
void tzbsp_switch_to_eret(tzbsp_thread* prev, tzbsp_thread* next);

// Wait queues and events.
void tzbsp_waitq_init(tzbsp_waitq* q);
int tzbsp_waitq_wait(tzbsp_waitq* q, int64_t timeout);
int tzbsp_waitq_wake_one(tzbsp_waitq* q, uint32_t flags, int32_t value);
int tzbsp_waitq_wake_all(tzbsp_waitq* q, uint32_t flags, int32_t value);
void tzbsp_waitq_destroy(tzbsp_waitq* q, uint32_t flags);
int tzbsp_waitq_cancel(tzbsp_thread* t, uint32_t flags, int32_t value);
void tzbsp_wait_timer_init(tzbsp_thread* t);
void tzbsp_wait_timer_arm(int64_t timeout, int (*expiry)(tzbsp_thread*), tzbsp_thread* t);
void tzbsp_wait_timer_cancel(tzbsp_thread* t);

void tzbsp_event_init(tzbsp_event* e, bool signalled, bool auto_reset);
int tzbsp_event_wait(tzbsp_event* e, int64_t timeout);
int tzbsp_event_wait_forever(tzbsp_event* e);
int tzbsp_event_signal(tzbsp_event* e, uint32_t flags);
void tzbsp_event_clear(tzbsp_event* e);
void tzbsp_event_reset_all(tzbsp_event* e);
int tzbsp_app_wait_event(void);
int tzbsp_thread_signal_event(tzbsp_thread* t, uint32_t flags);
void tzbsp_app_clear_event(void);

// Lookup and per-thread state.
tzbsp_thread* tzbsp_cur_app(void);
tzbsp_thread* tzbsp_find_app_by_id(uint32_t id);
uint32_t tzbsp_find_app_by_name(const char* name);
int tzbsp_thread_ident_free(const uint8_t* ident);
int tzbsp_app_get_name(char* buffer, size_t len);
int tzbsp_cur_app_ident(tzbsp_ident_ref* out);
uint64_t* tzbsp_cur_regs(void);
void tzbsp_thread_set_results(tzbsp_thread* t, const uint64_t* words);
void tzbsp_thread_set_name(const char* name);
void tzbsp_thread_set_priority(int32_t p);
void tzbsp_thread_set_kstack(tzbsp_thread* t, uint64_t sp);
uint64_t tzbsp_thread_get_kstack(void);

// Start-up and workers.
void tzbsp_sched_init(void);
void tzbsp_sched_core_init(void);
void tzbsp_worker_threads_create(void);
void tzbsp_become_idle(void);
void tzbsp_worker_loop(uint64_t argument);
int tzbsp_worker_run(tzbsp_worker_fn fn, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4);
int tzbsp_worker_run_u32(tzbsp_worker_fn fn, uint64_t a1, uint64_t a2, uint64_t a3, uint32_t a4);
int tzbsp_smc_run_on_worker(tzbsp_worker_fn fn, uint64_t a1, uint64_t a2, uint64_t a3,
                            uint32_t smc_id);
tzbsp_worker* tzbsp_worker_record(uint32_t index);
tzbsp_thread* tzbsp_idle_thread(void);

// FP/SIMD.
int tzbsp_fp_first_use(void);
// The IRQ path's save of the running thread's live FP/SIMD state.
void tzbsp_fp_save_running(void);

// Trusted-app memory and log.
int tzbsp_app_mmu_map(uint64_t virt, uint64_t phys, uint32_t length, uint32_t type,
                      uint32_t attributes, uint32_t user);
void tzbsp_app_regions_switch(tzbsp_thread* t, uint32_t map);
void tzbsp_app_region_map_range(tzbsp_thread* t, uint32_t map, uint64_t address, uint64_t length);
void tzbsp_app_log_set_buffer(uint64_t address, uint32_t size);
void tzbsp_app_log(const char* format, ...);
void tzbsp_app_log_va(const char* format, va_list ap);

// Callback objects.
tzbsp_cb_ref tzbsp_cb_obj_create(tzbsp_cb_obj* parent, tzbsp_cb_fn fn, void* data, uint32_t flag);
void tzbsp_cb_obj_notify(tzbsp_cb_obj* obj);
void tzbsp_cb_obj_wait(tzbsp_cb_obj* obj, tzbsp_cb_fn fn, void* data);

}  // extern "C"

#endif  // SECURE_KERNEL_SCHED_H_
