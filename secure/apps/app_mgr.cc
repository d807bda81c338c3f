// The trusted-app manager (app_mgr.h) and the kernel core's calls into it:
// the scheduler's switch notice, the common library's start values and the
// calling thread's name.
#include "secure/apps/app_mgr.h"

#include "secure/apps/app_syscall.h"

#include <string.h>

#include "secure/access/ac_range.h"
#include "secure/apps/app_listener.h"
#include "secure/apps/app_objects.h"
#include "secure/apps/app_shared_buf.h"
#include "secure/apps/elf_loader.h"
#include "secure/crypto/ce_kernel_api.h"
#include "secure/crypto/ce_keys.h"
#include "secure/crypto/crypto_interim.h"
#include "secure/crypto/prng.h"
#include "secure/kernel/el1_entry.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/monitor_call.h"
#include "secure/kernel/oem_config.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/platform_interim.h"
#include "secure/kernel/sysreg.h"
#include "secure/monitor/mmu.h"
#include "secure/monitor/mon_lib.h"
#include "secure/security/keystore.h"
#include "secure/security/rpmb.h"

namespace {

// Events.
constexpr int32_t kEvStart = 0x400001b;
constexpr int32_t kEvShutdown = 0x400001c;
constexpr int32_t kEvGuardShort = 0x400006f;
constexpr int32_t kEvNotNs = -261;
constexpr int32_t kEvBadClass = -262;
constexpr int32_t kEvLib64 = -258, kEvLib32 = -257, kEvLibClass = -259, kLibNotNs = -260;
constexpr int32_t kEvLogBuffer = -43;
constexpr int32_t kEvUnknownApp = -2;
constexpr int32_t kEvAppWaits = -28;
constexpr int32_t kEvQueryUnknown = -33;
constexpr int32_t kEvNoProcess = -94;
constexpr int32_t kEvRpmb[3] = {-44, -49, -279};
constexpr int32_t kEvHashLen = -264, kEvNameEmpty = -46, kEvHashFailed = -265, kEvHashZero = -266;
constexpr int32_t kEvAbort = -23, kEvDump = -267, kEvDumpSpsr = -268, kEvAbortStartup = -278;
constexpr uint32_t kLogUuid = 4;

// Creation failures (no event).
constexpr int kErrNameMemory = -280, kErrNoName = -46, kErrNameHash = -263, kErrHashInUse = -38;
constexpr int kErrNoSlot = -96, kErrNoModule = -100, kErrThread = -95, kErrOpener = -14;
constexpr int kErrAppIdZero = -37, kErrGuard = -281;

#if defined(TZBSP_TARGET_QEMU)
// Write-back memory, read-only at EL1 and EL0, executable at both.
constexpr uint32_t kLibCodeAttr = 0x8035;
#endif
constexpr uint64_t kMaskBits = 0xc0;  // IRQ and FIQ in a saved program status
constexpr uint64_t kSctlrUma = 1u << 9;
constexpr uint32_t kPrivMasks = 0x35;

// The privileged service image's built-in descriptor (100 characters).
constexpr uint32_t kServiceDescLen = 100;
constexpr char kServiceDesc[kServiceDescLen + 1] =
    "o=20;u=012345678ABCDEF012345678ABCDEF;p=2,3,4,5,6,7,8,9,A,B,C,D,E,F,11,12,19,23,24,25,27,28,"
    "29,2A,2B";

tzbsp_app_slot g_slots[TZBSP_APP_SLOTS];
tzbsp_app_ctx* g_slot_ctx[TZBSP_APP_SLOTS];
uint32_t g_next_app_id;
uint8_t g_creating_hash[8];
uint32_t g_word;
uint64_t g_irq_snapshot;

// Common libraries: index 0 the 64-bit one, 1 the 32-bit one.
uint64_t g_lib_entry[2];
tzbsp_region_record g_lib_regions[2][TZBSP_IMAGE_REGIONS];
bool g_lib_installed;

struct service_image {
  bool loaded;
  uint64_t start, end, size, load;
  tzbsp_region_record regions[TZBSP_IMAGE_REGIONS];
  void* table;
};
service_image g_service;

uint64_t word(int64_t v) { return static_cast<uint64_t>(v); }
uint64_t ev(int32_t e) { return static_cast<uint32_t>(e); }

void log0(uint32_t level, int32_t e) { tzbsp_log(level, "(%x)", ev(e)); }
void log1(uint32_t level, int32_t e, uint64_t a) { tzbsp_log(level, "(%x %lx)", ev(e), a); }
void log2(uint32_t level, int32_t e, uint64_t a, uint64_t b) {
  tzbsp_log(level, "(%x %lx %lx)", ev(e), a, b);
}
void log4(uint32_t level, int32_t e, uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  tzbsp_log(level, "(%x %lx %lx %lx %lx)", ev(e), a, b, c, d);
}

void set_results(uint64_t* results, uint64_t a, uint64_t b, uint64_t c) {
  if (results == nullptr) return;
  results[0] = a;
  results[1] = b;
  results[2] = c;
}

int slot_index(uint32_t app_id) {
  for (uint32_t i = 0; i < TZBSP_APP_SLOTS; ++i) {
    if (g_slots[i].app_id == app_id) return static_cast<int>(i);
  }
  return -1;
}

void resume_masks(tzbsp_app_ctx* ctx) {
  ctx->thread.regs.spsr = (ctx->thread.regs.spsr & ~kMaskBits) | g_irq_snapshot;
}

void slot_free(tzbsp_app_slot* slot) {
  if (slot == nullptr) return;
  tzbsp_module* m = tzbsp_module_of(slot->module);
  tzbsp_app_obj provider = tzbsp_module_provider(m);
  if (!tzbsp_app_obj_null(provider)) {
    tzbsp_app_obj_call(provider, 1, nullptr, 0);  // the app's shutdown
    tzbsp_module_clear_provider(m);
  }
  tzbsp_app_obj_release(slot->module);
  tzbsp_app_obj_release(slot->command);
  int i = static_cast<int>(slot - g_slots);
  g_slot_ctx[i] = nullptr;
  memset(slot, 0, sizeof(*slot));
}

uint32_t lib_index(uint32_t width) { return width == 32 ? 1 : 0; }

// The ELF class byte of an image whose first 52 bytes are normal-world
// memory, or -1.
int elf_class(uint64_t image) {
  if (!tzbsp_is_ns_range(image, 52)) return -1;
  const auto* at = static_cast<const uint8_t*>(phys_ptr(image, 52));
  return at != nullptr ? at[4] : -1;
}

// Loads an image with the loader options of its kind: apps and the common
// library are placed for EL0 (apps report their hash), the privileged
// service image stays kernel-only and runs at its physical addresses. The
// loaded entry is then bound: on the target it is the image's own code, on
// the host the host-compiled code the image names.
int load_image(uint32_t mode, int cls, uint64_t meta_len, uint64_t image_len, uint64_t image,
               tzbsp_loaded_image* img, bool want_hash) {
  const bool privileged = mode == TZBSP_ELF_PRIVILEGED;
  const tzbsp_elf_options o = {privileged ? cls != 1 : cls == 2, privileged, privileged, want_hash};
  int rc = tzbsp_elf_load_image(image, meta_len, image_len, &o, img);
  if (rc == 0 && (rc = tzbsp_host_entry_bind(img)) != 0) {
    tzbsp_app_regions_release(img->regions, true);
  }
  return rc;
}

// Gives a loaded image's pages back to the secure-app region; with remap
// they are mapped kernel-only again first.
void release_image(tzbsp_region_record* regions, bool remap) {
  tzbsp_app_regions_release(regions, remap);
}

// Hex field of a UUID text; a character that is no hex digit makes the
// whole field all one bits.
uint64_t hex_field(const char* text, uint32_t digits) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < digits; ++i) {
    char c = text[i];
    uint32_t d;
    if (c >= '0' && c <= '9') {
      d = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return ~uint64_t{0};
    }
    v = v << 4 | d;
  }
  return v;
}

bool parse_uuid(const char* text, uint8_t* uuid) {
  if (text[8] != '-' || text[13] != '-' || text[18] != '-') return false;
  uint32_t a = static_cast<uint32_t>(hex_field(text, 8));
  uint16_t b = static_cast<uint16_t>(hex_field(text + 9, 4));
  uint16_t c = static_cast<uint16_t>(hex_field(text + 14, 4));
  uint64_t d = hex_field(text + 19, 16);
  for (int i = 0; i < 4; ++i) uuid[i] = static_cast<uint8_t>(a >> (8 * i));
  for (int i = 0; i < 2; ++i) uuid[4 + i] = static_cast<uint8_t>(b >> (8 * i));
  for (int i = 0; i < 2; ++i) uuid[6 + i] = static_cast<uint8_t>(c >> (8 * i));
  for (int i = 0; i < 8; ++i) uuid[8 + i] = static_cast<uint8_t>(d >> (56 - 8 * i));
  return true;
}

void release_and_clear(tzbsp_app_obj* o) {
  tzbsp_app_obj_release(*o);
  *o = {nullptr, nullptr};
}

// Creates the app of a finished start-up call: the app id, or a negative
// code with nothing of the app left behind.
int app_create(const uint64_t* record, uint32_t width, const uint8_t* image_hash,
               const tzbsp_region_record* regions) {
  uint64_t desc_len = record[TZBSP_SR_DESC_LEN];
  const auto* desc = static_cast<const char*>(phys_ptr(record[TZBSP_SR_DESC], desc_len));
  if (desc == nullptr || desc_len > 0xffff) return kErrNoName;
  const uint32_t len = static_cast<uint32_t>(desc_len);
  char* name = static_cast<char*>(tzbsp_malloc(len + 1));
  if (name == nullptr) return kErrNameMemory;
  int rc = 0;
  int slot_at = -1;
  tzbsp_process* process = nullptr;
  tzbsp_app_obj opener = {nullptr, nullptr}, app = {nullptr, nullptr};
  uint32_t app_id = 0;
  do {
    if (tzbsp_policy_value(desc, len, 'n', name, len + 1) < 0) {
      rc = kErrNoName;
      break;
    }
    if (tzbsp_hash_app_name(name, g_creating_hash, 8) != 0) {
      rc = kErrNameHash;
      break;
    }
    if (!tzbsp_thread_ident_free(g_creating_hash)) {
      rc = kErrHashInUse;
      break;
    }
    slot_at = slot_index(0);
    if (slot_at < 0) {
      rc = kErrNoSlot;
      break;
    }
    tzbsp_app_slot& slot = g_slots[slot_at];
    slot.module = tzbsp_module_create(desc, len);
    tzbsp_module* module = tzbsp_module_of(slot.module);
    if (module == nullptr) {
      rc = kErrNoModule;
      break;
    }
    uint32_t handles = tzbsp_module_handles(module);
    if (handles == 0) handles = TZBSP_APP_HANDLES_DEFAULT;
    process = tzbsp_process_create(handles, record[TZBSP_SR_PROXY], record[TZBSP_SR_SERVE_ENTRY],
                                   width == 32 ? 4 : 8);
    if (process == nullptr) {
      log4(TZBSP_LOG_APP, kEvNoProcess, reinterpret_cast<uint64_t>(name), handles,
           record[TZBSP_SR_KWORK_START], record[TZBSP_SR_KWORK_SIZE]);
      rc = kEvNoProcess;
      break;
    }
    app_id = tzbsp_next_thread_id();
    slot.app_id = app_id;
    slot.tp_value = record[TZBSP_SR_TP_VALUE];
    if (tzbsp_process_thread_start(process, TZBSP_APP_PRIORITY, record[TZBSP_SR_WORK_START],
                                   record[TZBSP_SR_WORK_SIZE], name, app_id, image_hash,
                                   g_creating_hash, regions) != 0) {
      rc = kErrThread;
      break;
    }
    if (tzbsp_process_start(process, record[TZBSP_SR_KWORK_START], record[TZBSP_SR_KWORK_SIZE]) !=
        0) {
      rc = kErrThread;
      break;
    }
    tzbsp_app_ctx* ctx = tzbsp_process_app(process);
    g_slot_ctx[slot_at] = ctx;
    memcpy(ctx->regions, regions, sizeof(ctx->regions));
    opener = tzbsp_remote_obj_create(process, record[TZBSP_SR_OPENER], 0, 0);
    if (tzbsp_app_obj_null(opener)) {
      rc = kErrOpener;
      break;
    }
    uint64_t lib = g_lib_entry[lib_index(width)];
    tzbsp_app_arg args[3] = {};
    args[0].b = {&lib, sizeof(lib)};
    args[1].o = slot.module;
    if (tzbsp_app_obj_call(opener, 0, args, tzbsp_counts(1, 0, 1, 1)) != 0 ||
        tzbsp_app_obj_null(args[2].o)) {
      rc = kErrOpener;
      break;
    }
    app = args[2].o;
    tzbsp_module_set_provider(module, app);
    uint32_t object_id = 0;
    tzbsp_app_arg cmd[3] = {};
    cmd[0].b = {&object_id, sizeof(object_id)};
    if (tzbsp_app_obj_call(app, 0, cmd, tzbsp_counts(1, 0, 1, 1)) != 0 ||
        tzbsp_app_obj_null(cmd[2].o)) {
      rc = kErrOpener;
      break;
    }
    slot.command = cmd[2].o;
  } while (false);
  tzbsp_free(name);
  release_and_clear(&app);
  release_and_clear(&opener);
  if (rc == 0) return static_cast<int>(app_id);
  // An open may have registered shared buffers before it failed.
  if (process != nullptr) tzbsp_shared_buf_release_all(tzbsp_process_app(process));
  if (process != nullptr) tzbsp_process_terminate(process, true);
  if (slot_at >= 0) slot_free(&g_slots[slot_at]);
  tzbsp_process_release(process);
  return rc;
}

using owner_call = int (*)(void);

int rpmb_forward(int index, int r, uint64_t* results) {
  int t = 0;
  if (r != 0) {
    log1(TZBSP_LOG_ERROR, kEvRpmb[index], word(r));
    t = tzbsp_smc_err_translate(r);
  }
  set_results(results, word(t), 0, 0);
  return t;
}

// Copies a fixed-size request out of normal-world memory; false when the
// buffer is shorter.
bool copy_request(uint64_t request, uint64_t length, void* out, uint32_t size) {
  memset(out, 0, size);
  if (length < size) return false;
  const void* at = phys_ptr(request, size);
  if (at == nullptr) return false;
  memcpy(out, at, size);
  return true;
}

struct key_request {
  uint32_t id;
  uint8_t fields[3][32];
};

}  // namespace

extern "C" {

uint32_t tzbsp_next_thread_id(void) { return ++g_next_app_id; }

void tzbsp_app_mgr_init(void) {
  memset(g_slots, 0, sizeof(g_slots));
  memset(g_slot_ctx, 0, sizeof(g_slot_ctx));
  memset(g_lib_entry, 0, sizeof(g_lib_entry));
  memset(g_lib_regions, 0, sizeof(g_lib_regions));
  memset(&g_service, 0, sizeof(g_service));
  memset(g_creating_hash, 0, sizeof(g_creating_hash));
  // No app is live yet, so no pair has a sealing counter.
  memset(tzbsp_seal_counter_table(), 0, sizeof(tzbsp_seal_counter) * TZBSP_SEAL_COUNTERS);
  g_lib_installed = false;
  g_next_app_id = 0;
  g_word = 0;
  g_irq_snapshot = 0;
  tzbsp_handle_table_init();
  tzbsp_listener_init();
}

void tzbsp_app_resume_masks(tzbsp_app_ctx* ctx) {
  if (ctx != nullptr) resume_masks(ctx);
}

uint64_t tzbsp_ns_irq_snapshot_bits(void) { return g_irq_snapshot; }

void tzbsp_ns_irq_snapshot(void) {
  g_irq_snapshot = tzbsp_mon_call(TZBSP_MON_SPSR_EL2_READ) & kMaskBits;
}

int tzbsp_hash_app_name(const char* name, uint8_t* out, uint32_t out_len) {
  if (out_len != 8 || out == nullptr) {
    log0(TZBSP_LOG_APP, kEvHashLen);
    return -1;
  }
  if (name == nullptr || name[0] == '\0') {
    log0(TZBSP_LOG_APP, kEvNameEmpty);
    return -1;
  }
  uint8_t digest[32];
  int rc = tzbsp_hash(3, reinterpret_cast<const uint8_t*>(name),
                      static_cast<uint32_t>(strlen(name)), digest, sizeof(digest));
  if (rc != 0) {
    log2(TZBSP_LOG_APP, kEvHashFailed, reinterpret_cast<uint64_t>(name), word(rc));
    return rc;
  }
  static const uint8_t kZero[8] = {};
  if (memcmp(digest, kZero, 8) == 0) {
    log2(TZBSP_LOG_APP, kEvHashZero, 8, reinterpret_cast<uint64_t>(name));
    return -1;
  }
  memcpy(out, digest, 8);
  return 0;
}

int tzbsp_app_start_smc(uint64_t meta_len, uint64_t image_len, uint64_t image, uint64_t* results) {
  log0(TZBSP_LOG_APP, kEvStart);
  tzbsp_ns_irq_snapshot();
  if (!tzbsp_is_ns_range(image, 52)) {
    log0(TZBSP_LOG_ERROR, kEvNotNs);
    return kEvNotNs;
  }
  int cls = elf_class(image);
  if (cls != 1 && cls != 2) {
    log0(TZBSP_LOG_ERROR, kEvBadClass);
    return kEvBadClass;
  }
  const uint32_t width = cls == 2 ? 64 : 32;
  tzbsp_loaded_image img;
  int rc = load_image(TZBSP_ELF_APP, cls, meta_len, image_len, image, &img, true);
  if (rc != 0) return rc;
  uint64_t record[TZBSP_START_RECORD_WORDS] = {};
  uint32_t status = tzbsp_app_startup_call(img.entry, width, img.regions, record);
  if (status != 0) {
    rc = static_cast<int32_t>(status);
  } else if (record[TZBSP_SR_GUARD_LEN] != 0) {
    // The start record's guard span was checked as writable app memory.
    uint64_t n = record[TZBSP_SR_GUARD_LEN];
    auto* guard = static_cast<uint8_t*>(phys_ptr(record[TZBSP_SR_GUARD], n));
    if (guard == nullptr || n > 0xffffffffu ||
        tzbsp_prng_getdata(guard, static_cast<uint32_t>(n)) < n) {
      log0(TZBSP_LOG_ERROR, kEvGuardShort);
      rc = kErrGuard;
    }
  }
  if (rc == 0) {
    rc = app_create(record, width, img.hash, img.regions);
    if (rc == 0) rc = kErrAppIdZero;
  }
  if (rc < 0 || status != 0) {
    release_image(img.regions, true);
    return rc;
  }
  set_results(results, 0, TZBSP_RESP_COMPLETED, static_cast<uint32_t>(rc));
  return 0;
}

uint32_t tzbsp_app_unload(tzbsp_app_ctx* ctx) {
  if (ctx == nullptr) return 0;
  ctx->unloading = 1;
  resume_masks(ctx);
  const uint32_t id = ctx->app_id;
  tzbsp_region_record regions[TZBSP_IMAGE_REGIONS];
  memcpy(regions, ctx->regions, sizeof(regions));
  tzbsp_process* process = ctx->process;
  // Its shared buffers go with it: a later app may map the same memory.
  tzbsp_shared_buf_release_all(ctx);
  slot_free(tzbsp_find_app_slot(id));
  tzbsp_process_terminate(process, true);
  tzbsp_process_release(process);
  release_image(regions, false);
  tzbsp_seal_counters_clear(id);
  return id;
}

tzbsp_app_ctx* tzbsp_app_ctx_at(uint32_t index) {
  return index < TZBSP_APP_SLOTS ? g_slot_ctx[index] : nullptr;
}

tzbsp_app_ctx* tzbsp_app_ctx_by_id(uint32_t app_id) {
  if (app_id == 0) return nullptr;
  int i = slot_index(app_id);
  return i < 0 ? nullptr : g_slot_ctx[i];
}

int tzbsp_app_shutdown_smc(uint64_t app_id, uint64_t* results) {
  log0(TZBSP_LOG_APP, kEvShutdown);
  // The app runs its shutdown operation with the masks this SMC came with.
  tzbsp_ns_irq_snapshot();
  const uint32_t id = static_cast<uint32_t>(app_id);
  tzbsp_app_ctx* ctx = tzbsp_app_ctx_by_id(id);
  if (ctx == nullptr) {
    log1(TZBSP_LOG_ERROR, kEvUnknownApp, id);
    return kEvUnknownApp;
  }
  if (ctx->wait_state != TZBSP_APP_WAIT_NONE) {
    log1(TZBSP_LOG_ERROR, kEvAppWaits, id);
    return -1;
  }
  tzbsp_app_unload(ctx);
  set_results(results, 0, TZBSP_RESP_COMPLETED, id);
  return 0;
}

int tzbsp_app_query_smc(uint64_t app_id, uint64_t* results) {
  tzbsp_ns_irq_snapshot();
  const uint32_t id = static_cast<uint32_t>(app_id);
  tzbsp_app_ctx* ctx = tzbsp_app_ctx_by_id(id);
  if (ctx == nullptr) {
    log1(TZBSP_LOG_ERROR, kEvQueryUnknown, id);
    return kEvQueryUnknown;
  }
  set_results(results, 0, TZBSP_RESP_APP_STATE, ctx->run_state == 0 ? 1 : 2);
  return 0;
}

int tzbsp_app_lookup_smc(uint64_t text, uint64_t length, uint64_t* results) {
  tzbsp_ns_irq_snapshot();
  if (text == 0) return -1;
  if (length == 35) {
    char buf[36];
    const void* at = phys_ptr(text, 35);
    if (at == nullptr) return -1;
    memcpy(buf, at, 35);
    buf[35] = '\0';
    tzbsp_log(kLogUuid, "uuid_len[%d] uuid_str[%s]", 35, buf);
    uint8_t uuid[16];
    if (parse_uuid(buf, uuid)) {
      for (const tzbsp_app_slot& s : g_slots) {
        if (s.app_id != 0 && tzbsp_module_uuid_equals(tzbsp_module_of(s.module), uuid, 16)) {
          set_results(results, 0, TZBSP_RESP_COMPLETED, s.app_id);
          return 0;
        }
      }
    }
  }
  if (length > 36) return -1;
  char name[37] = {};
  if (length != 0) {
    const void* at = phys_ptr(text, length);
    if (at == nullptr) return -1;
    memcpy(name, at, length);
  }
  for (uint32_t i = 0; i < TZBSP_APP_SLOTS; ++i) {
    const tzbsp_app_ctx* ctx = g_slot_ctx[i];
    if (ctx != nullptr && strncmp(ctx->thread.name, name, TZBSP_NAME_LEN) == 0) {
      set_results(results, 0, TZBSP_RESP_COMPLETED, g_slots[i].app_id);
      return 0;
    }
  }
  set_results(results, 0xffffffff, 0, 0);
  return 0;
}

int tzbsp_app_region_smc(uint64_t start, uint64_t size, uint64_t* results) {
  (void)results;
  return tzbsp_app_region_set(start, size);
}

int tzbsp_app_set_log_buffer_smc(uint64_t buffer, uint64_t size, uint64_t* results) {
  (void)results;
  if (!tzbsp_is_ns_range(buffer, size)) {
    log2(TZBSP_LOG_ERROR, kEvLogBuffer, buffer, size);
    return kEvLogBuffer;
  }
  if (size >= 5 && size <= 0xffffffffu) {
    void* ring = phys_ptr(buffer, 4);
    if (ring != nullptr) memset(ring, 0, 4);
    tzbsp_app_log_set_buffer(buffer, static_cast<uint32_t>(size));
  }
  return 0;
}

int tzbsp_lib_image_load_smc(uint64_t meta_len, uint64_t image_len, uint64_t image,
                             uint64_t* results) {
  (void)results;
  if (!tzbsp_is_ns_range(image, 52)) return kLibNotNs;
  int cls = elf_class(image);
  if (cls != 1 && cls != 2) {
    log0(TZBSP_LOG_ERROR, kEvLibClass);
    return kEvLibClass;
  }
  const uint32_t i = cls == 2 ? 0 : 1;
  const int32_t failed = cls == 2 ? kEvLib64 : kEvLib32;
  if (g_lib_entry[i] != 0) return 0;
  tzbsp_loaded_image img;
  int rc = load_image(TZBSP_ELF_APP, cls, meta_len, image_len, image, &img, false);
  if (rc != 0) {
    log1(TZBSP_LOG_ERROR, failed, word(rc));
    return failed;
  }
  // The library's data is read-only for every app.
  for (tzbsp_region_record& r : img.regions) {
#if defined(TZBSP_TARGET_QEMU)
    // The kernel calls the library's registration routine and callbacks
    // itself: on the board its code runs at EL1 as well as in the apps
    // (read-only for both, executable for both).
    if (r.size != 0 && (r.perm & TZBSP_PERM_X) != 0) {
      tzbsp_app_mmu_map(r.virt, r.phys, static_cast<uint32_t>(r.size), 0, kLibCodeAttr, 1);
      continue;
    }
#endif
    if (r.size == 0 || (r.perm & TZBSP_PERM_W) == 0) continue;
    r.perm &= ~TZBSP_PERM_W;
    tzbsp_app_mmu_map(r.virt, r.phys, static_cast<uint32_t>(r.size), r.perm & 5, 0x8005, 1);
  }
  memcpy(g_lib_regions[i], img.regions, sizeof(img.regions));
  g_lib_entry[i] = img.entry;
  tzbsp_commonlib_register();
  return 0;
}

int tzbsp_lib_image_unload_smc(uint64_t* results) {
  (void)results;
  // The kernel forgets the library's callbacks before its pages go back:
  // they would be called at pages that are no longer its code.
  tzbsp_commonlib_forget();
  for (uint32_t i = 0; i < 2; ++i) {
    release_image(g_lib_regions[i], true);
    g_lib_entry[i] = 0;
  }
  g_lib_installed = false;
  return 0;
}

int tzbsp_service_image_load_smc(uint64_t meta_len, uint64_t image_len, uint64_t image,
                                 uint64_t* results) {
  if (g_service.loaded) return -38;
  int cls = elf_class(image);
  if (cls < 0) return -18;
  tzbsp_loaded_image img;
  int rc = load_image(TZBSP_ELF_PRIVILEGED, cls, meta_len, image_len, image, &img, false);
  if (rc != 0) return rc;
  uint64_t start = ~uint64_t{0}, end = 0;
  for (const tzbsp_region_record& r : img.regions) {
    if (r.size == 0) continue;
    if (r.virt < start) start = r.virt;
    if (r.virt + r.size > end) end = r.virt + r.size;
  }
  tzbsp_lib_desc_words d = tzbsp_lib_platform_desc();
  uint64_t* desc = d.w[0] != 0 ? static_cast<uint64_t*>(phys_ptr(d.w[0], 56)) : nullptr;
  uint64_t desc_pa = 0;
  if (desc == nullptr || tzbsp_va_to_pa(d.w[0], &desc_pa) != 0) {
    release_image(img.regions, true);
    return -1;
  }
  const uint64_t words[7] = {56, start, end, 0, d.w[0], d.w[1], d.w[2]};
  memcpy(desc, words, sizeof(words));
  tzbsp_lib_platform_notify(1);
  tzbsp_dcache_clean_region(reinterpret_cast<const void*>(start), end - start);
  if (results != nullptr) {
    results[0] = 0x34;
    results[1] = img.entry;
    results[2] = desc_pa;
    results[3] = static_cast<uint64_t>(cls);
    results[6] = 1;
  }
  tzbsp_lib_platform_notify(2);
  void* table =
      tzbsp_nw_obj_table_create(kServiceDesc, kServiceDescLen, tzbsp_lib_platform_value(), results);
  if (table == nullptr) {
    // The image goes back: the monitor must not be asked to launch it.
    if (results != nullptr) memset(results, 0, 7 * sizeof(uint64_t));
    release_image(img.regions, true);
    return -1;
  }
  g_service = {true, start, end, end - start, img.entry, {}, table};
  memcpy(g_service.regions, img.regions, sizeof(img.regions));
  return 0;
}

int tzbsp_service_image_unload_smc(uint64_t* results) {
  (void)results;
  if (g_service.loaded) {
    release_image(g_service.regions, true);
    void* table = g_service.table;
    g_service = {};
    tzbsp_lib_platform_unload();
    tzbsp_nw_obj_table_release(table);
  }
  return 0;
}

int tzbsp_smc_err_translate(int r) {
  if (r >= -18 && r <= -8) return r - 235;
  if (r == -2) return -242;
  return -241;
}

int tzbsp_rpmb_smc_401(uint64_t selector, uint64_t* results) {
  tzbsp_ns_irq_snapshot();
  return rpmb_forward(0, tzbsp_rpmb_provision_key(static_cast<uint32_t>(selector)), results);
}

int tzbsp_rpmb_smc_402(uint64_t* results) {
  tzbsp_ns_irq_snapshot();
  return rpmb_forward(1, tzbsp_rpmb_erase(), results);
}

int tzbsp_rpmb_smc_403(uint64_t* results) {
  tzbsp_ns_irq_snapshot();
  return rpmb_forward(2, tzbsp_rpmb_read_counter(), results);
}

int tzbsp_keystore_smc_501(uint64_t request, uint64_t length, uint64_t* results) {
  tzbsp_ns_irq_snapshot();
  key_request req;
  if (!copy_request(request, length, &req, 68)) return -1;
  int r = tzbsp_keystore_generate_key(req.id, req.fields[0], req.fields[1]);
  tzbsp_memset_byte(&req, 0, sizeof(req));
  set_results(results, word(r), 0, 0);
  return r;
}

int tzbsp_keystore_smc_502(uint64_t request, uint64_t length, uint64_t* results) {
  tzbsp_ns_irq_snapshot();
  key_request req;
  if (!copy_request(request, length, &req, 68)) return -1;
  int r = tzbsp_keystore_delete_key(req.id, req.fields[0], req.fields[1]);
  tzbsp_memset_byte(&req, 0, sizeof(req));
  set_results(results, word(r), 0, 0);
  return r;
}

int tzbsp_keystore_smc_503(uint64_t value, uint64_t* results) {
  tzbsp_ns_irq_snapshot();
  uint32_t out = 0;
  int r = tzbsp_keystore_max_keys(static_cast<uint32_t>(value), &out);
  set_results(results, static_cast<uint32_t>(r), 0, out);
  return r;
}

int tzbsp_keystore_smc_505(uint64_t request, uint64_t length, uint64_t* results) {
  tzbsp_ns_irq_snapshot();
  key_request req;
  if (!copy_request(request, length, &req, 100)) return -1;
  int r = tzbsp_keystore_update_key(req.id, req.fields[0], req.fields[1], req.fields[2]);
  tzbsp_memset_byte(&req, 0, sizeof(req));
  set_results(results, word(r), 0, 0);
  return r;
}

int tzbsp_ce_pipe_user_key_smc(uint64_t request, uint64_t length, uint64_t* results) {
  tzbsp_ns_irq_snapshot();
  tzbsp_ce_user_key_req req;
  if (!copy_request(request, length, &req, sizeof(req))) return -1;
  int r = tzbsp_ce_pipe_user_key_derive(req.engine, req.slot, req.mask, req.flags, req.blob);
  tzbsp_memset_byte(&req, 0, sizeof(req));
  set_results(results, word(r), 0, 0);
  return r;
}

int vesk_get_app_cert_id(uint8_t* buffer, uint32_t length) {
  tzbsp_thread* t = tzbsp_cur_app();
  auto* ctx = t != nullptr ? static_cast<tzbsp_app_ctx*>(t->app) : nullptr;
  if (buffer == nullptr || length < 8 || ctx == nullptr) return -1;
  tzbsp_memcpy_bounded(buffer, length, ctx->cert_id, sizeof(ctx->cert_id));
  return 0;
}

int vesk_get_app_img_hash(uint8_t* buffer, uint32_t length) {
  tzbsp_thread* t = tzbsp_cur_app();
  auto* ctx = t != nullptr ? static_cast<tzbsp_app_ctx*>(t->app) : nullptr;
  if (buffer == nullptr || length < 32 || ctx == nullptr) return -1;
  tzbsp_memcpy_bounded(buffer, length, ctx->image_hash, sizeof(ctx->image_hash));
  return 0;
}

tzbsp_app_slot* tzbsp_find_app_slot(uint32_t app_id) {
  int i = slot_index(app_id);
  return i < 0 ? nullptr : &g_slots[i];
}

uint64_t* tzbsp_app_slot_bufs(uint32_t app_id) {
  tzbsp_app_slot* s = app_id != 0 ? tzbsp_find_app_slot(app_id) : nullptr;
  return s != nullptr ? &s->request : nullptr;
}

int tzbsp_app_in_request_bufs(uint32_t app_id, uint64_t first, uint64_t last) {
  const tzbsp_app_slot* s = app_id != 0 ? tzbsp_find_app_slot(app_id) : nullptr;
  if (s == nullptr || s->request == 0 || s->response == 0) return 0;
  uint64_t lo = s->request < s->response ? s->request : s->response;
  uint64_t req_end = s->request + s->request_len, resp_end = s->response + s->response_len;
  uint64_t hi = req_end > resp_end ? req_end : resp_end;
  return first >= lo && last >= first && last < hi ? 1 : 0;
}

void tzbsp_app_set_thread_regs(uint32_t app_id) {
  const tzbsp_app_slot* s = app_id != 0 ? tzbsp_find_app_slot(app_id) : nullptr;
  if (s == nullptr) return;
  sysreg_write(SYSREG_TPIDRRO_EL0, s->tp_value);
  const tzbsp_module* m = tzbsp_module_of(s->module);
  if (m == nullptr) return;
  uint64_t sctlr = sysreg_read(SYSREG_SCTLR_EL1);
  sctlr = tzbsp_module_has_priv(m, kPrivMasks) ? sctlr | kSctlrUma : sctlr & ~kSctlrUma;
  sysreg_write(SYSREG_SCTLR_EL1, sctlr);
}

tzbsp_app_obj tzbsp_app_command_object_by_uuid(const uint8_t* uuid, uint32_t length) {
  if (length != 16) return {nullptr, nullptr};
  for (const tzbsp_app_slot& s : g_slots) {
    if (s.app_id != 0 && tzbsp_module_uuid_equals(tzbsp_module_of(s.module), uuid, length)) {
      return s.command;
    }
  }
  return {nullptr, nullptr};
}

uint64_t tzbsp_lib_entry(uint32_t width) { return g_lib_entry[lib_index(width)]; }
const tzbsp_region_record* tzbsp_lib_regions(uint32_t width) {
  return g_lib_regions[lib_index(width)];
}

// The common library's platform callbacks: slots 13 to 19 of its sub-table 1.
tzbsp_lib_desc_words tzbsp_lib_platform_desc(void) {
  tzbsp_lib_desc_words d = {};
  if (g_lib_installed) tzbsp_vortal_call(1, 13, reinterpret_cast<uint64_t>(d.w), 0, 0, 0, 0, 0);
  return d;
}
void tzbsp_lib_platform_notify(uint32_t state) {
  if (g_lib_installed) tzbsp_vortal_call(1, 15, state, 0, 0, 0, 0, 0);
}
void tzbsp_lib_platform_unload(void) {
  if (g_lib_installed) tzbsp_vortal_call(1, 17, 0, 0, 0, 0, 0, 0);
}
uint64_t tzbsp_lib_platform_value(void) {
  if (!g_lib_installed) return 0;
  int64_t v = tzbsp_vortal_call(1, 19, 0, 0, 0, 0, 0, 0);
  return v == -1 ? 0 : static_cast<uint64_t>(v);
}

void tzbsp_app_abort(uint32_t terminate) {
  log0(TZBSP_LOG_APP, kEvAbort);
  tzbsp_thread* t = tzbsp_cur_app();
  const uint64_t* x = t != nullptr ? t->regs.x : nullptr;
  const uint64_t spsr = t != nullptr ? t->regs.spsr : 0;
  const uint32_t dumped = (spsr & 0x10) == 0 ? 32 : 16;
  for (uint32_t i = 0; x != nullptr && i < dumped; i += 4) {
    auto reg = [&](uint32_t k) { return k < 31 ? x[k] : t->regs.sp_el0; };
    log4(TZBSP_LOG_APP, kEvDump, reg(i), reg(i + 1), reg(i + 2), reg(i + 3));
  }
#if defined(TZBSP_TARGET_QEMU)
  const uint64_t fault[3] = {g_tzbsp_app_fault_esr, g_tzbsp_app_fault_far, g_tzbsp_app_fault_elr};
#else
  const uint64_t fault[3] = {0, 0, 0};  // host app code takes no exceptions
#endif
  tzbsp_log(TZBSP_LOG_APP, "(%x %lx %lx %lx)", ev(kEvDump), fault[0], fault[1], fault[2]);
  log1(TZBSP_LOG_APP, kEvDumpSpsr, spsr);
  if (terminate == 0) {
    log0(TZBSP_LOG_APP, kEvAbortStartup);
    if (tzbsp_app_startup_in_progress()) tzbsp_app_startup_return(TZBSP_STARTUP_FAILED, 0);
    return;
  }
  auto* ctx = t != nullptr ? static_cast<tzbsp_app_ctx*>(t->app) : nullptr;
#if defined(TZBSP_TARGET_QEMU)
  // App code the kernel entered itself, on a kernel thread that stands for
  // the app meanwhile: back to that kernel code.
  if (ctx == nullptr || ctx == tzbsp_el0_call_ctx()) tzbsp_el0_call_end();
#endif
  if (ctx == nullptr) return;
  tzbsp_seal_counters_clear(ctx->app_id);
  // Shared buffers go on every way an app ends, not only at unload: the
  // memory goes back to the normal world and a later app may map it.
  tzbsp_shared_buf_release_all(ctx);
  tzbsp_process_terminate(ctx->process, false);
  tzbsp_thread_exit();
}

void tzbsp_app_word_set(uint32_t value) { g_word = value; }
uint32_t tzbsp_app_word_get(void) { return g_word; }

int tzbsp_app_wait_request(void) {
  tzbsp_thread* t = tzbsp_cur_app();
  auto* ctx = t != nullptr ? static_cast<tzbsp_app_ctx*>(t->app) : nullptr;
  if (ctx == nullptr) return -1;
  ctx->wait_state = TZBSP_APP_WAIT_REQUEST;
  tzbsp_app_wait_event();
  tzbsp_app_clear_event();
  return 0;
}

// Kernel core glue. The scheduler's switch notice loads the app's thread
// registers; its mapping notice has nothing to record here (the regions and
// shared buffers are the thread's own).
void tzbsp_app_switch_notify(uint32_t app_id) { tzbsp_app_set_thread_regs(app_id); }
void tzbsp_app_mappings_active(uint32_t app_id, bool active) {
  (void)app_id;
  (void)active;
}
bool tzbsp_svc_vm_can_access(uint32_t vm, uint64_t start, uint64_t end) {
  return tzbsp_ac_vm_can_access(vm, start, end);
}

// The common library's start values: the two libraries' entries and the
// kernel table whose address the library keeps in the first word of its
// first data segment (the 64-bit library's, else the 32-bit one's).
uint64_t tzbsp_commonlib_entry_a(void) { return g_lib_entry[0]; }
uint64_t tzbsp_commonlib_entry_b(void) { return g_lib_entry[1]; }
uint64_t tzbsp_commonlib_table(void) {
  for (uint32_t i = 0; i < 2; ++i) {
    if (g_lib_entry[i] == 0) continue;
    for (const tzbsp_region_record& r : g_lib_regions[i]) {
      if (r.file_size < 8 || (r.perm & TZBSP_PERM_X) != 0) continue;
      const void* at = phys_ptr(r.phys, 8);
      if (at == nullptr) continue;
      uint64_t table;
      memcpy(&table, at, sizeof(table));
      return table;
    }
  }
  return 0;
}

int tzbsp_env_entry_call(int (*fn)(uint64_t, uint64_t, uint64_t), uint64_t a, uint64_t b,
                         uint64_t c) {
  return fn != nullptr ? fn(a, b, c) : -1;
}

void tzbsp_app_commonlib_install(uint64_t table) { g_lib_installed = table != 0; }

const char* tzbsp_thread_name(void) {
  tzbsp_thread* t = tzbsp_cur_app();
  return t != nullptr ? t->name : "";
}

}  // extern "C"
