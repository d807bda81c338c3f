// The start-up call of an app's image and its end, system call -0x100: the
// start record is checked against the regions of the image being started
// (every range it names must be app memory with the access its use needs)
// and copied. On the target the image is entered at EL0 with (2, 1) in x0
// and x1 and the call ends by returning out of that entry; on the host the
// image's entry is host-compiled app code, called as a function with (2, 1),
// and the call ends by jumping back.
#include <string.h>

#include "secure/apps/app_mgr.h"
#include "secure/kernel/log.h"
#include "secure/kernel/phys.h"

#if defined(TZBSP_TARGET_QEMU)
#include "secure/kernel/el1_entry.h"
#else
#include <setjmp.h>
#endif

namespace {

constexpr int32_t kEvBadRecord = 0x4000064;
constexpr uint32_t kBadRecord = static_cast<uint32_t>(-9);

struct startup_state {
  bool active;
  uint32_t status;
  uint64_t* record;
  const tzbsp_region_record* regions;
#if defined(TZBSP_TARGET_QEMU)
  uint64_t saved_sp;  // the kernel stack of the entry at EL0
#else
  jmp_buf back;
#endif
};
startup_state g_startup;

// An empty range passes wherever it lies; any other must lie whole in one
// region with the access asked for.
bool in_regions(uint64_t address, uint64_t length, uint32_t perm) {
  if (length == 0) return true;
  if (address + length < address) return false;
  for (uint32_t i = 0; i < TZBSP_IMAGE_REGIONS; ++i) {
    const tzbsp_region_record& r = g_startup.regions[i];
    if (r.size == 0 || (r.perm & perm) != perm) continue;
    if (address >= r.virt && address + length <= r.virt + r.size) return true;
  }
  return false;
}

bool code_ok(uint64_t address) {
#if !defined(TZBSP_TARGET_QEMU)
  // Host app code lies outside the image's regions; only code the host
  // registered is ever called.
  if (tzbsp_host_code_known(address)) return true;
#endif
  return in_regions(address, 4, TZBSP_PERM_X);
}

bool record_ok(uint64_t at, const uint64_t* w) {
  using W = tzbsp_start_word;
  const uint32_t r = TZBSP_PERM_R, rw = TZBSP_PERM_R | TZBSP_PERM_W;
  return code_ok(w[W::TZBSP_SR_OPENER]) && code_ok(w[W::TZBSP_SR_SERVE_ENTRY]) &&
         code_ok(w[W::TZBSP_SR_PROXY]) && in_regions(at, 112, r) &&
         in_regions(w[TZBSP_SR_WORK_START], w[TZBSP_SR_WORK_SIZE], rw) &&
         in_regions(w[TZBSP_SR_KWORK_START], w[TZBSP_SR_KWORK_SIZE], rw) &&
         in_regions(w[TZBSP_SR_DESC], w[TZBSP_SR_DESC_LEN], r) &&
         in_regions(w[TZBSP_SR_TP_VALUE], w[TZBSP_SR_TP_SIZE], rw) &&
         in_regions(w[TZBSP_SR_GUARD], w[TZBSP_SR_GUARD_LEN], rw);
}

[[noreturn]] void end_startup(void) {
#if defined(TZBSP_TARGET_QEMU)
  tzbsp_app_return(g_startup.saved_sp, 0);
#else
  longjmp(g_startup.back, 1);
#endif
}

}  // namespace

extern "C" {

bool tzbsp_app_startup_in_progress(void) { return g_startup.active; }

uint64_t tzbsp_host_image_base(void) {
  if (!g_startup.active) return 0;
  for (uint32_t i = 0; i < TZBSP_IMAGE_REGIONS; ++i) {
    const tzbsp_region_record& r = g_startup.regions[i];
    if (r.size != 0 && (r.perm & TZBSP_PERM_W) != 0) return r.virt;
  }
  return 0;
}

uint32_t tzbsp_app_startup_call(uint64_t entry, uint32_t width, const tzbsp_region_record* regions,
                                uint64_t* record) {
  if (g_startup.active || record == nullptr || regions == nullptr) return TZBSP_STARTUP_FAILED;
  g_startup.active = true;
  g_startup.status = TZBSP_STARTUP_FAILED;
  g_startup.record = record;
  g_startup.regions = regions;
#if defined(TZBSP_TARGET_QEMU)
  // The image sets up its own stack; its start-up call, -0x100, comes back
  // here through tzbsp_app_return.
  const uint64_t start[4] = {0, 0, 2, 1};
  tzbsp_app_enter(entry, 0, &g_startup.saved_sp, start, 0, width == 32 ? 1 : 0);
#else
  (void)width;
  if (setjmp(g_startup.back) == 0) {
    // Interrupts stay masked for the whole call: the host has none here.
    reinterpret_cast<tzbsp_host_entry_fn>(entry)(2, 1);
    g_startup.status = TZBSP_STARTUP_FAILED;  // an entry that returns has faulted
  }
#endif
  g_startup.active = false;
  return g_startup.status;
}

void tzbsp_app_startup_end(uint32_t status) {
  if (!g_startup.active) return;
  g_startup.status = status;
  end_startup();
}

int tzbsp_app_startup_return(uint32_t status, uint64_t record_addr) {
  if (!g_startup.active) return -1;
  if (status == TZBSP_STARTUP_FAILED && record_addr == 0) {
    g_startup.status = TZBSP_STARTUP_FAILED;
    end_startup();
  }
  uint64_t words[TZBSP_START_RECORD_WORDS];
  const void* at = phys_ptr(record_addr, sizeof(words));
  if (at == nullptr) {
    g_startup.status = kBadRecord;
    tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx %lx %lx)", uint64_t{kEvBadRecord},
              uint64_t{static_cast<uint32_t>(-0x100)}, record_addr, uint64_t{112});
    end_startup();
  }
  memcpy(words, at, sizeof(words));  // checked and used as this one copy
  if (!record_ok(record_addr, words)) {
    g_startup.status = kBadRecord;
    tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx %lx %lx)", uint64_t{kEvBadRecord},
              uint64_t{static_cast<uint32_t>(-0x100)}, record_addr, uint64_t{112});
    end_startup();
  }
  words[TZBSP_SR_STATUS] = status;
  memcpy(g_startup.record, words, sizeof(words));
  g_startup.status = status;
  end_startup();
}

}  // extern "C"
