// The trusted-app manager: the sixteen app slots and each app's kernel
// context, the management SMCs (start, shut down, look up, query, the
// secure-app region, the app log buffer, the common library `vortal` and
// the privileged service image), the forwards to the replay-protected
// memory and key services, the start-up call of an app's image, and the
// per-app facts (name, name hash, certificate id, image hash) that other
// kernel services read.
#ifndef SECURE_APPS_APP_MGR_H_
#define SECURE_APPS_APP_MGR_H_

#include <stdint.h>

#include "secure/apps/app_deps.h"
#include "secure/apps/app_object.h"
#include "secure/apps/app_smc.h"
#include "secure/kernel/sched.h"

constexpr uint32_t TZBSP_APP_SLOTS = 16;
constexpr uint32_t TZBSP_APP_NAME_MAX = 31;
constexpr uint32_t TZBSP_APP_HANDLES_DEFAULT = 40;
constexpr uint32_t TZBSP_APP_PRIORITY = 31;
constexpr uint32_t TZBSP_START_RECORD_WORDS = 14;

// Response types of the result words.
constexpr uint64_t TZBSP_RESP_COMPLETED = 0xee01;
constexpr uint64_t TZBSP_RESP_LISTENER = 0xee02;
constexpr uint64_t TZBSP_RESP_APP_STATE = 0xee03;

// Wait states.
constexpr uint32_t TZBSP_APP_WAIT_NONE = 0xffffffff;
constexpr uint32_t TZBSP_APP_WAIT_REQUEST = 0xffff0000;
constexpr uint32_t TZBSP_APP_WAIT_LISTENER_BUSY = 0xffff0001;

// Start-up status of a start-up call that ended in a fault or an abort.
constexpr uint32_t TZBSP_STARTUP_FAILED = 0xffffffff;

// The start record's words.
enum tzbsp_start_word : uint32_t {
  TZBSP_SR_STATUS = 0,
  TZBSP_SR_OPENER = 1,
  TZBSP_SR_SERVE_ENTRY = 2,
  TZBSP_SR_WORK_SIZE = 3,
  TZBSP_SR_WORK_START = 4,
  TZBSP_SR_KWORK_START = 5,
  TZBSP_SR_KWORK_SIZE = 6,
  TZBSP_SR_PROXY = 7,
  TZBSP_SR_DESC = 8,
  TZBSP_SR_DESC_LEN = 9,
  TZBSP_SR_TP_VALUE = 10,
  TZBSP_SR_TP_SIZE = 11,
  TZBSP_SR_GUARD = 12,
  TZBSP_SR_GUARD_LEN = 13,
};

// An app's kernel context: the scheduler's record of the app's thread
// (whose `app` points back here and whose owner identifier is the name
// hash), extended for apps.
struct tzbsp_app_ctx {
  tzbsp_thread thread;
  uint32_t app_id;
  uint8_t unloading;
  uint32_t exit_requested;
  uint32_t no_block;
  uint32_t wait_state;
  uint32_t run_state;
  uint32_t in_service;  // 1 while a blocking system call's service runs
  tzbsp_process* process;
  uint8_t name_hash[8];
  uint8_t sealing_key[16];
  uint8_t sealing_mac_key[32];
  uint8_t cert_id[8];
  uint8_t image_hash[32];
  tzbsp_region_record regions[TZBSP_IMAGE_REGIONS];  // the app's copy of its image's records
};

struct tzbsp_app_slot {
  uint32_t app_id;
  tzbsp_app_obj module;
  tzbsp_app_obj command;
  uint64_t request;
  uint64_t request_len;
  uint64_t response;
  uint64_t response_len;
  uint64_t tp_value;
};

extern "C" {

// Start-up of the manager (the scheduler step): every slot free, no
// library, no start-up call.
void tzbsp_app_mgr_init(void);

// The RPMB forwards' translation of a service result.
int tzbsp_smc_err_translate(int r);

// Records the normal world's IRQ and FIQ mask bits; later resumes of an app
// on behalf of a request put them into its saved program status.
void tzbsp_ns_irq_snapshot(void);
// The recorded bits (IRQ bit 7, FIQ bit 6).
uint64_t tzbsp_ns_irq_snapshot_bits(void);
// Puts the recorded mask bits into the app's saved program status.
void tzbsp_app_resume_masks(tzbsp_app_ctx* ctx);

// The next app id: a kernel-wide count of the threads created for apps
// (the first app after boot gets 1).
uint32_t tzbsp_next_thread_id(void);

// Functions other services call.
int tzbsp_hash_app_name(const char* name, uint8_t* out, uint32_t out_len);
int vesk_get_app_cert_id(uint8_t* buffer, uint32_t length);
int vesk_get_app_img_hash(uint8_t* buffer, uint32_t length);
tzbsp_app_slot* tzbsp_find_app_slot(uint32_t app_id);
uint64_t* tzbsp_app_slot_bufs(uint32_t app_id);
int tzbsp_app_in_request_bufs(uint32_t app_id, uint64_t first, uint64_t last);
void tzbsp_app_set_thread_regs(uint32_t app_id);
uint32_t tzbsp_app_unload(tzbsp_app_ctx* ctx);
tzbsp_app_obj tzbsp_app_command_object_by_uuid(const uint8_t* uuid, uint32_t length);
tzbsp_app_ctx* tzbsp_app_ctx_by_id(uint32_t app_id);
// The context in app slot index, or null.
tzbsp_app_ctx* tzbsp_app_ctx_at(uint32_t index);
// The name of the running app, or "" for a kernel thread.
const char* tzbsp_thread_name(void);
// The 64-bit and 32-bit common libraries' entries (0 when none is loaded).
uint64_t tzbsp_lib_entry(uint32_t width);
const tzbsp_region_record* tzbsp_lib_regions(uint32_t width);
// The privileged service image's platform callbacks (the common library's).
tzbsp_lib_desc_words tzbsp_lib_platform_desc(void);
void tzbsp_lib_platform_notify(uint32_t state);
void tzbsp_lib_platform_unload(void);
uint64_t tzbsp_lib_platform_value(void);

// System calls whose kernel side is the manager's.
void tzbsp_app_abort(uint32_t terminate);
void tzbsp_app_word_set(uint32_t value);
uint32_t tzbsp_app_word_get(void);
int tzbsp_app_wait_request(void);

// The start-up call: enters the image's entry at EL0 with (2, 1) and ends
// with the app's system call -0x100, whose status it returns with the start
// record copied into `record`; 0xffffffff when the app faulted or aborted.
uint32_t tzbsp_app_startup_call(uint64_t entry, uint32_t width, const tzbsp_region_record* regions,
                                uint64_t* record);
// System call -0x100: the start record at `record_addr` is checked against
// the regions of the image being started and copied; does not return to
// the app while a start-up call is in progress.
int tzbsp_app_startup_return(uint32_t status, uint64_t record_addr);
bool tzbsp_app_startup_in_progress(void);
// Ends the start-up call in progress with the status and no record (does
// nothing when none is in progress).
void tzbsp_app_startup_end(uint32_t status);

}  // extern "C"

#endif  // SECURE_APPS_APP_MGR_H_
