// The object layer between the kernel and its trusted apps. Each app has a
// process: a handle table naming the kernel objects the app holds, a
// request queue of invocations of the app's own objects, and an invocation
// frame at the start of the app's kernel work area through which the app's
// thread receives requests and answers them (the serve loop). Remote
// objects are the kernel's references to objects an app implements. The
// normal-world object table lets the normal world invoke kernel objects by
// table index. The memory checks decide which app addresses a kernel
// service may touch.
#ifndef SECURE_APPS_APP_OBJECTS_H_
#define SECURE_APPS_APP_OBJECTS_H_

#include <stdint.h>

#include "secure/apps/app_deps.h"
#include "secure/apps/app_modules.h"
#include "secure/apps/app_object.h"
#include "secure/kernel/sched.h"

// Results of the object layer.
constexpr int32_t TZBSP_OBJ_DEAD = -90;     // the object's process has ended
constexpr int32_t TZBSP_OBJ_ABORTED = -91;  // the wait ended: the process is dying
constexpr int32_t TZBSP_OBJ_BAD_HANDLE = -92;
constexpr int32_t TZBSP_OBJ_NO_HANDLE = -93;    // no free handle
constexpr int32_t TZBSP_OBJ_TOO_MANY = -94;     // too many arguments
constexpr int32_t TZBSP_OBJ_NO_SPACE = -95;     // work area exhausted
constexpr int32_t TZBSP_OBJ_NOT_PASSED = -96;   // not passed on, or no thread
constexpr int32_t TZBSP_OBJ_NO_REMOTE = -97;    // a remote object could not be made
constexpr int32_t TZBSP_OBJ_BAD_CONTROL = -98;  // other operations with bit 15 set

constexpr uint32_t TZBSP_APP_MAX_ARGS = 12;
constexpr uint32_t TZBSP_NW_MAX_ARGS = 16;
// The app-to-kernel path marks the operations it forwards.
constexpr uint32_t TZBSP_OP_FROM_APP = 0x10000;

// Access bits of the memory checks.
constexpr uint32_t TZBSP_ACCESS_READ = 4;
constexpr uint32_t TZBSP_ACCESS_WRITE = 6;

// Frame offsets for 64-bit and 32-bit apps.
struct tzbsp_frame_layout {
  uint32_t size, handle, target, args;
};
constexpr tzbsp_frame_layout TZBSP_FRAME_64 = {240, 16, 32, 48};
constexpr tzbsp_frame_layout TZBSP_FRAME_32 = {128, 16, 24, 32};
constexpr uint32_t TZBSP_FRAME_OP = 0, TZBSP_FRAME_COUNTS = 4, TZBSP_FRAME_RESULT = 8,
                   TZBSP_FRAME_NO_WAIT = 12;

constexpr uint32_t tzbsp_counts_total(uint32_t counts) {
  return (counts & 0xf) + (counts >> 4 & 0xf) + (counts >> 8 & 0xf) + (counts >> 12 & 0xf);
}

struct tzbsp_remote_obj;

// A caller's invocation waiting in a process's request queue (it lives in
// the caller's frame), or a release notice (no caller).
struct tzbsp_obj_request {
  tzbsp_obj_request* next;
  tzbsp_thread* caller;
  tzbsp_remote_obj* target;
  uint32_t op;
  tzbsp_app_arg* args;
  uint32_t counts;
  int32_t result;
  bool queued;
  // A call the kernel makes into app code itself (no caller thread waits):
  // answered in place, never signalled.
  bool direct;
};

struct tzbsp_remote_obj {
  uint32_t refs;
  tzbsp_process* process;  // counted; null once the process has ended
  uint64_t invoke;         // the app's own {invoke, context}
  uint64_t ctx;
  tzbsp_remote_obj* next_exported;
  tzbsp_obj_request notice;  // the release notice, queued at the last release
  uint8_t release_notice;
};

struct tzbsp_process {
  uint32_t refs;
  uint32_t number;
  uint32_t capacity;
  tzbsp_app_obj* handles;
  uint32_t* handle_counts;
  uint64_t proxy;        // the app's proxy invoke address: marks handles
  uint64_t serve_entry;  // where the app's thread starts
  uint32_t pointer_width;
  tzbsp_app_ctx* app;  // the app's thread record
  tzbsp_obj_request* queue_head;
  tzbsp_obj_request* queue_tail;
  tzbsp_remote_obj* exported;
  uint8_t busy;
  uint8_t dead;
  uint8_t serving;  // the app's thread has entered the serve loop
  uint64_t frame;   // app address of the invocation frame
  uint64_t alloc_next, alloc_left;
  uint64_t work_start, work_size;
  uint32_t served_counts;
};

extern "C" {

// App-facing calls (system calls -0xf3 and -0xf2). The invocation answers
// the result in the low 32 bits and the kept-object mask in the high ones.
uint64_t tzbsp_obj_invoke_handle(uint32_t handle, uint32_t op, uint64_t args, uint32_t counts);
#if defined(TZBSP_TARGET_QEMU)
// Ends a call the kernel made into app code at EL0 (an app ended by an
// unassigned system call or an abort): back to the calling kernel code,
// which ends the app's process. Returns when no such call is in progress.
void tzbsp_el0_call_end(void);
#endif
// The app whose code a kernel call runs at EL0 on the board (no thread of
// the app runs then: the calling kernel thread stands for it); null
// elsewhere and outside such a call.
tzbsp_app_ctx* tzbsp_el0_call_ctx(void);
// The same for a given process (its app's memory holds the array).
uint64_t tzbsp_process_invoke_handle(tzbsp_process* p, uint32_t handle, uint32_t op, uint64_t args,
                                     uint32_t counts);
[[noreturn]] void tzbsp_obj_serve_leave(void);

// Processes. The handle capacity is the app's `o` value (40 when 0).
tzbsp_process* tzbsp_process_create(uint32_t handles, uint64_t proxy, uint64_t serve_entry,
                                    uint32_t pointer_width);
uint32_t tzbsp_process_handles(const tzbsp_process* p);
// Creates the app's thread record and thread: 0, or -1.
int tzbsp_process_thread_start(tzbsp_process* p, int32_t priority, uint64_t stack,
                               uint64_t stack_size, const char* name, uint32_t app_id,
                               const uint8_t* image_hash, const uint8_t* name_hash,
                               const tzbsp_region_record* regions);
// Lays the invocation frame out at the start of the kernel work area and
// gives the app a handle to its own process: 0, or 1 when already done or
// the area cannot hold the frame.
int tzbsp_process_start(tzbsp_process* p, uint64_t work_start, uint64_t work_size);
tzbsp_app_ctx* tzbsp_process_app(const tzbsp_process* p);
// Ends the process: exported objects detached, requests answered -90,
// handles released. 0, or 1 when it has no thread or is already dead.
int tzbsp_process_terminate(tzbsp_process* p, bool kill);
void tzbsp_process_retain(tzbsp_process* p);
void tzbsp_process_release(tzbsp_process* p);
uint32_t tzbsp_process_live_count(void);
int32_t tzbsp_process_invoke(void* process, uint32_t op, tzbsp_app_arg* args, uint32_t counts);

// The app's handle table.
// The object an app-side reference names, retained: 0, -92 or -97.
// `consume` hands a handle's reference over and turns an app object into a
// remote object with the release notice on.
int32_t tzbsp_obj_from_app(tzbsp_process* p, const uint64_t ref[2], bool consume,
                           tzbsp_app_obj* out);
// Writes the app-side reference of a kernel object (a new handle unless it
// is the app's own object): 0 or -93.
int32_t tzbsp_obj_to_app(tzbsp_process* p, const tzbsp_app_obj& obj, uint64_t ref[2]);
void tzbsp_app_ref_release(tzbsp_process* p, const uint64_t ref[2]);
// Drops one reference of a handle; -92 for a free or unknown handle.
int32_t tzbsp_handle_release(tzbsp_process* p, uint32_t handle);

// Remote objects: {tzbsp_remote_obj_invoke, object}, or a null pair.
tzbsp_app_obj tzbsp_remote_obj_create(tzbsp_process* p, uint64_t invoke, uint64_t ctx,
                                      uint32_t flag);
int32_t tzbsp_remote_obj_invoke(void* remote, uint32_t op, tzbsp_app_arg* args, uint32_t counts);

// The serve loop's kernel side: hands the app's answer back to its caller
// and waits for the next request. 0 when a request is in the frame, -91
// when the process is dying.
int32_t tzbsp_process_serve(tzbsp_process* p);

// Memory checks: 0 accessible, 1 not.
int tzbsp_app_buf_accessible(uint64_t address, uint64_t length, const tzbsp_app_ctx* ctx,
                             uint32_t access);
int tzbsp_app_buf_readable(uint64_t address, uint64_t length);
int tzbsp_app_buf_writable(uint64_t address, uint64_t length);
bool tzbsp_region_list_contains(const tzbsp_region_record* records, uint32_t count,
                                uint64_t address, uint64_t length, uint32_t access);
int tzbsp_region_list_check(const tzbsp_region_record* records, uint32_t count, uint64_t address,
                            uint64_t length, uint32_t access);

// The normal-world object table (one kernel-wide instance).
void* tzbsp_nw_obj_table_create(const char* desc, uint32_t length, uint64_t callback,
                                uint64_t* results);
void tzbsp_nw_obj_table_release(void* table);
void tzbsp_nw_obj_table_init(void);
int tzbsp_nw_obj_table_set_callback(tzbsp_module_callback_fn fn, void* ctx);
void tzbsp_nw_obj_table_destroy(void);
// Puts a kernel object into the first free entry (count 1, retained):
// its index, or -93.
int32_t tzbsp_nw_obj_table_add(const tzbsp_app_obj& obj);
// The normal world's invocation: request {handle, operation, counts,
// argument-array address}; result word 1 receives the result.
int32_t tzbsp_nw_obj_invoke(const uint64_t* request, uint64_t* results);

void tzbsp_objects_reset(void);

}  // extern "C"

#endif  // SECURE_APPS_APP_OBJECTS_H_
