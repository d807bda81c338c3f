#include "secure/kernel/core_services.h"

#include "secure/kernel/debug_policy.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/kernel_v_deps.h"
#include "secure/kernel/sched.h"
#include "secure/monitor/mon_lib.h"

namespace {

constexpr uint64_t kPilDebugFuse = 0x70190;
constexpr uint32_t kPilDebugFuseBit = 1u << 5;
constexpr uint32_t kFuseRegion = 0;  // hardware register region 0 covers 0x70000..

uint8_t g_debug_override = 0;
bool g_fuse_read = false;
uint32_t g_fuse_word = 0;
bool g_boot_clk_vote = false;

struct app_timer {
  tzbsp_thread* owner;  // null while the record is free
  void* handle;
};
app_timer g_app_timers[TZBSP_APP_TIMER_RECORDS];

app_timer* timer_of(tzbsp_thread* app) {
  for (app_timer& t : g_app_timers) {
    if (t.owner != nullptr && t.owner == app) return &t;
  }
  return nullptr;
}

// Expiry, under the timer list's lock; the list drops the software timer
// once this returns.
void app_timer_expired(uint32_t arg, void* context) {
  (void)arg;
  auto* t = static_cast<app_timer*>(context);
  uint32_t saved = tzbsp_int_save_disable();
  tzbsp_thread* owner = t->owner;
  t->owner = nullptr;
  t->handle = nullptr;
  tzbsp_int_restore(saved);
  if (owner != nullptr) tzbsp_thread_signal_event(owner, 1);
}

}  // namespace

extern "C" {

void tzbsp_debug_setup(uint8_t flag) {
  g_debug_override = flag;
  tzbsp_set_debug_enable_regs(flag);
}

bool tzbsp_pil_debug_allowed(void) {
  if (g_debug_override != 0 || tzbsp_debug_policy_allows(1)) return true;
  if (tzbsp_secboot_is_enabled(1)) return false;
  if (!g_fuse_read) {
    tzbsp_map_hw_region(kFuseRegion);
    g_fuse_word = hwio_read32(kPilDebugFuse);
    tzbsp_unmap_hw_region(kFuseRegion);
    g_fuse_read = true;
  }
  return (g_fuse_word & kPilDebugFuseBit) == 0;
}

// The clock driver's one-argument form for its clock group 0x2.
void tzbsp_boot_clk_vote(bool on) {
  tzbsp_clk_enable_id(on, 0x2);
  g_boot_clk_vote = on;
}

bool tzbsp_boot_clk_voted(void) { return g_boot_clk_vote; }

int tzbsp_app_timer_stop_for(tzbsp_thread* app) {
  uint32_t saved = tzbsp_int_save_disable();
  app_timer* t = app == nullptr ? nullptr : timer_of(app);
  void* handle = nullptr;
  if (t != nullptr) {
    handle = t->handle;
    t->owner = nullptr;
    t->handle = nullptr;
  }
  tzbsp_int_restore(saved);
  if (t == nullptr) return 1;
  tzbsp_sw_timer_stop(handle);
  return 0;
}

int tzbsp_app_timer_start_for(tzbsp_thread* app, int32_t ms) {
  if (ms < 1) tzbsp_err_fatal(TZBSP_ERR_APP_TIMER);
  if (app == nullptr) return 1;
  tzbsp_app_timer_stop_for(app);
  uint32_t saved = tzbsp_int_save_disable();
  app_timer* t = nullptr;
  for (app_timer& r : g_app_timers) {
    if (r.owner == nullptr) {
      t = &r;
      break;
    }
  }
  if (t != nullptr) t->owner = app;
  tzbsp_int_restore(saved);
  if (t == nullptr) return 1;
  void* handle = nullptr;
  // ms x 1000 microseconds: the software timers count in milliseconds.
  if (tzbsp_sw_timer_start(static_cast<uint32_t>(ms), app_timer_expired, t, &handle) != 0) {
    t->owner = nullptr;
    return 1;
  }
  t->handle = handle;
  return 0;
}

int tzbsp_app_timer_start(int32_t ms) { return tzbsp_app_timer_start_for(tzbsp_cur_app(), ms); }

int tzbsp_app_timer_stop(void) { return tzbsp_app_timer_stop_for(tzbsp_cur_app()); }

void tzbsp_core_services_reset(void) {
  g_debug_override = 0;
  g_fuse_read = false;
  g_fuse_word = 0;
  g_boot_clk_vote = false;
  for (app_timer& t : g_app_timers) t = {};
}

}  // extern "C"
