#include "secure/kernel/boot_info.h"

#include <string.h>

#include "secure/kernel/debug_policy.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/platform_interim.h"
#include "secure/kernel/target_hooks.h"
#include "secure/kernel/target_layout.h"
#include "secure/security/secboot.h"

extern "C" {
tzbsp_boot_info g_tzbsp_boot_info;
}

namespace {

bool g_secboot_read = false;
uint32_t g_secboot_enabled = 1;

// An inconsistent block leaves nothing to return to: the CPU stops.
[[noreturn]] void boot_stop() {
  tzbsp_target_halt(0);
  for (;;) {
  }
}

uint32_t checked_count() {
  uint32_t n = g_tzbsp_boot_info.count;
  if (n < 1 || n > TZBSP_BOOT_RECORDS) boot_stop();
  return n;
}

const tzbsp_boot_record& record0() {
  return g_tzbsp_boot_info.records[tzbsp_boot_entry_index(TZBSP_BOOT_ID_CHAIN)];
}

}  // namespace

extern "C" {

void tzbsp_boot_info_copy(const void* src) {
  if (src != nullptr) memcpy(&g_tzbsp_boot_info, src, sizeof(g_tzbsp_boot_info));
}

void tzbsp_boot_info_reset(void) {
  memset(&g_tzbsp_boot_info, 0, sizeof(g_tzbsp_boot_info));
  g_secboot_read = false;
  g_secboot_enabled = 1;
}

uint32_t tzbsp_boot_entry_index(uint32_t id) {
  uint32_t n = checked_count();
  for (uint32_t i = 0; i < n; ++i) {
    if (g_tzbsp_boot_info.records[i].image_id == id) return i;
  }
  boot_stop();
}

uint32_t tzbsp_boot_first_image(uint64_t* address, uint32_t* state, uint32_t* mode) {
  uint32_t i = tzbsp_boot_entry_index(TZBSP_BOOT_ID_FIRST);
  *address = g_tzbsp_boot_info.records[i].entry;
  *state = g_tzbsp_boot_info.records[i].exec_state;
  *mode = 2;
  return i;
}

uint32_t tzbsp_boot_next_image(uint64_t* address, uint32_t* state) {
  uint32_t i;
  if (g_tzbsp_boot_info.version < 3) {
    i = tzbsp_boot_entry_index(TZBSP_BOOT_ID_NEXT);
  } else {
    i = g_tzbsp_boot_info.selected;
    if (i >= g_tzbsp_boot_info.count || i == 0xffffffffu || i >= TZBSP_BOOT_RECORDS) boot_stop();
  }
  *address = g_tzbsp_boot_info.records[i].entry;
  *state = g_tzbsp_boot_info.records[i].exec_state;
  return i;
}

int tzbsp_get_debug_policy_entry(uint64_t* address) {
  if (address == nullptr) return 0;
  uint32_t n = checked_count();
  for (uint32_t i = 0; i < n; ++i) {
    if (g_tzbsp_boot_info.records[i].image_id == TZBSP_BOOT_ID_DEBUG_POLICY) {
      *address = g_tzbsp_boot_info.records[i].entry;
      return 1;
    }
  }
  return 0;
}

bool tzbsp_boot_debug_allowed(void) {
  return record0().debug_state == TZBSP_BOOT_DEBUG_STATE_ALLOWED || tzbsp_debug_policy_allows(2);
}

bool tzbsp_boot_state_flag(void) { return (record0().flags & 1) && !tzbsp_boot_debug_allowed(); }

bool tzbsp_boot_rec0_word_is_zero(void) { return record0().word_64 == 0; }

bool tzbsp_boot_mode_is_1(void) { return g_tzbsp_boot_info.boot_mode == 1; }

bool tzbsp_secboot_is_enabled(uint32_t image_class) {
  if (!g_secboot_read) {
    tzbsp_map_hw_region(3);
    if (tzbsp_secboot_auth_enabled(image_class, &g_secboot_enabled) != 0) g_secboot_enabled = 1;
    tzbsp_unmap_hw_region(3);
    g_secboot_read = true;
  }
  return g_secboot_enabled == 1;
}

bool tzbsp_secboot_debug_on(void) {
  return tzbsp_secboot_is_enabled(1) && tzbsp_boot_debug_allowed();
}

bool tzbsp_is_debug_allowed(void) {
  return !tzbsp_secboot_is_enabled(1) || tzbsp_boot_debug_allowed() || tzbsp_debug_policy_allows(1);
}

bool tzbsp_debug_scratch_bit(void) {
  uint32_t v = hwio_read32(tzbsp_layout::kChipVersionReg);
  if (((v >> 16) & 0xfff) == 0 && ((v >> 8) & 0xff) < 3) {
    return (hwio_read32(tzbsp_layout::kOldScratchReg) & (1u << 20)) != 0;
  }
  return (hwio_read32(tzbsp_layout::kBootScratchReg) & (1u << 4)) != 0;
}

bool tzbsp_debug_fuse_check(void) { return tzbsp_is_debug_allowed() && tzbsp_debug_scratch_bit(); }

int tzbsp_boot_rollback_check(void) {
  if (!tzbsp_secboot_is_enabled(1)) return 0;
  uint32_t n = checked_count();
  for (uint32_t i = 0; i < n; ++i) {
    const tzbsp_boot_record& r = g_tzbsp_boot_info.records[i];
    int rc = tzbsp_rollback_check(r.rollback_id, r.rollback_version);
    if (rc != 0) {
      tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx %lx %lx)", uint64_t{0x06000033}, int64_t{rc},
                uint64_t{r.rollback_id}, uint64_t{r.rollback_version});
      return -1;
    }
  }
  return 0;
}

int tzbsp_image_auth(uint64_t image, uint32_t length) {
  static const uint32_t kMap[] = {0, 2, 1, 3};
  static const uint32_t kUnmap[] = {3, 0, 2, 1};
  for (uint32_t id : kMap) tzbsp_map_hw_region(id);
  void* ctx = tzbsp_image_auth_ctx_create();
  int rc = -1;
  if (ctx != nullptr) {
    rc = tzbsp_secboot_auth_image(1, image, length, ctx) == 0 ? 0 : -1;
    tzbsp_image_auth_ctx_release(ctx);
  }
  for (uint32_t id : kUnmap) tzbsp_unmap_hw_region(id);
  return rc;
}

}  // extern "C"
