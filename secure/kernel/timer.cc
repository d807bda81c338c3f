#include "secure/kernel/timer.h"

#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_v_deps.h"
#include "secure/kernel/sysreg.h"
#include "secure/kernel/target_layout.h"
#include "secure/monitor/mon_lib.h"

namespace {

// The hardware timer that carries the software timers: timer 1 on the
// phone; a target without the timer frame names timer 0.
constexpr uint32_t kSw = tzbsp_layout::kSwTimerHw;
// The system counter's rate, in ticks per 10 microseconds.
constexpr uint64_t kTicksPer10Us = tzbsp_layout::kCounterTicksPer10Us;

tzbsp_sw_timer g_timers[TZBSP_SW_TIMERS];
// The list is circular through the sentinel; sentinel.next is the first
// record, the one that expires next.
tzbsp_sw_timer g_sentinel;
bool g_list_ready;
tzbsp_spin_lock_t g_timer_lock;
// The carrying timer's time when the first record's delta was last brought
// up to date.
uint64_t g_first_since_us;

uint64_t read_timer1_ticks() {
  uint32_t hi1 = hwio_read32(TZBSP_TIMER1_BASE + TZBSP_TIMER1_CNT_HI) & 0xffffff;
  uint32_t lo1 = hwio_read32(TZBSP_TIMER1_BASE + TZBSP_TIMER1_CNT_LO);
  uint32_t hi2 = hwio_read32(TZBSP_TIMER1_BASE + TZBSP_TIMER1_CNT_HI) & 0xffffff;
  uint32_t lo2 = hwio_read32(TZBSP_TIMER1_BASE + TZBSP_TIMER1_CNT_LO);
  if (hi2 > hi1) return (uint64_t{hi2} << 32) | lo2;
  return (uint64_t{hi1} << 32) | lo1;
}

tzbsp_sw_timer* first() { return g_sentinel.next; }

void list_init() {
  g_sentinel.next = g_sentinel.prev = &g_sentinel;
  g_sentinel.delta = ~uint64_t{0};
  g_sentinel.active = 0;
  g_list_ready = true;
}

bool list_empty() { return g_sentinel.next == &g_sentinel; }

// The first record's delta becomes its remaining time from now.
void refresh_first() {
  tzbsp_sw_timer* f = first();
  uint64_t now = tzbsp_timer_get_us(kSw);
  if (f != &g_sentinel && f->active) {
    uint64_t elapsed = now - g_first_since_us;
    f->delta = f->delta > elapsed ? f->delta - elapsed : 0;
  }
  g_first_since_us = now;
}

void arm_first() {
  g_first_since_us = tzbsp_timer_get_us(kSw);
  tzbsp_timer_arm(kSw, first()->delta);
}

void insert(tzbsp_sw_timer* t) {
  uint64_t d = t->period;
  if (first()->active) refresh_first();
  tzbsp_sw_timer* r = first();
  while (d > r->delta) {
    d -= r->delta;
    r = r->next;
  }
  t->next = r;
  t->prev = r->prev;
  r->prev->next = t;
  r->prev = t;
  t->delta = d;
  t->active = 1;
  if (r != &g_sentinel) r->delta -= d;
  if (first() == t) {
    tzbsp_timer_int_unmask(kSw);
    arm_first();
  }
}

void remove(tzbsp_sw_timer* t) {
  if (!t->active || t->next == nullptr) return;
  const bool was_first = first() == t;
  if (was_first) refresh_first();
  tzbsp_sw_timer* succ = t->next;
  t->prev->next = succ;
  succ->prev = t->prev;
  if (succ != &g_sentinel) succ->delta += t->delta;
  t->next = t->prev = nullptr;
  t->active = 0;
  t->delta = 0;
  if (first()->active && first()->delta != 0) {
    // The timer is armed again from now, so a first record that stayed first
    // is armed with what is left of its time.
    if (!was_first) refresh_first();
    arm_first();
  }
}

bool is_record(const void* handle) {
  for (const tzbsp_sw_timer& t : g_timers) {
    if (&t == handle) return true;
  }
  return false;
}

int start(uint32_t ms, tzbsp_sw_timer_fn callback, void* context, void** handle, bool periodic) {
  // A periodic timer of no period would expire again inside its own expiry.
  if (periodic && ms == 0) return -1;
  uint32_t saved = tzbsp_int_save_disable();
  tzbsp_spin_lock(&g_timer_lock);
  int result = -1;
  for (tzbsp_sw_timer& t : g_timers) {
    if (t.active) continue;
    t.period = uint64_t{ms} * 1000;
    t.periodic = periodic ? 1 : 0;
    t.callback = callback;
    t.context = context;
    if (!g_list_ready) {
      list_init();
      tzbsp_timer_register_isr(kSw, tzbsp_sw_timer_expire, nullptr);
    }
    insert(&t);
    if (handle) *handle = &t;
    result = 0;
    break;
  }
  tzbsp_spin_unlock(&g_timer_lock);
  tzbsp_int_restore(saved);
  return result;
}

}  // namespace

extern "C" {

uint64_t tzbsp_ticks_to_us(uint64_t ticks) { return ticks * 10 / kTicksPer10Us; }
uint64_t tzbsp_us_to_ticks(uint64_t us) { return us * kTicksPer10Us / 10; }

uint64_t tzbsp_get_ticks(void) { return sysreg_read(SYSREG_CNTPCT_EL0); }

uint64_t tzbsp_timer_get_us(uint32_t which) {
  if (which == 0) return tzbsp_ticks_to_us(tzbsp_get_ticks());
  if (which == 1) return tzbsp_ticks_to_us(read_timer1_ticks());
  return 0;
}

uint64_t tzbsp_cur_time_us(void) { return tzbsp_timer_get_us(0); }

void tzbsp_timer_arm(uint32_t which, uint64_t us) {
  if (which == 0) {
    uint64_t cval = tzbsp_get_ticks() + tzbsp_us_to_ticks(us);
    sysreg_write(SYSREG_CNTPS_CTL_EL1, 0);
    sysreg_write(SYSREG_CNTPS_CVAL_EL1, cval);
    sysreg_write(SYSREG_CNTPS_CTL_EL1, 1);
    sysreg_op(SYSOP_ISB, 0);
  } else if (which == 1) {
    uint64_t cval = read_timer1_ticks() + tzbsp_us_to_ticks(us);
    hwio_clear32(TZBSP_TIMER1_BASE + TZBSP_TIMER1_CTL, TZBSP_TIMER1_CTL_ENABLE);
    hwio_write32(TZBSP_TIMER1_BASE + TZBSP_TIMER1_CVAL_LO, static_cast<uint32_t>(cval));
    hwio_write32(TZBSP_TIMER1_BASE + TZBSP_TIMER1_CVAL_HI, static_cast<uint32_t>(cval >> 32));
    hwio_set32(TZBSP_TIMER1_BASE + TZBSP_TIMER1_CTL, TZBSP_TIMER1_CTL_ENABLE);
    hwio_barrier();
  }
}

void tzbsp_timer_disarm(uint32_t which) {
  if (which == 0) {
    sysreg_write(SYSREG_CNTPS_CTL_EL1, 0);
    sysreg_op(SYSOP_ISB, 0);
  } else if (which == 1) {
    hwio_clear32(TZBSP_TIMER1_BASE + TZBSP_TIMER1_CTL, TZBSP_TIMER1_CTL_ENABLE);
    hwio_barrier();
  }
}

int tzbsp_timer_register_isr(uint32_t which, tzbsp_isr_fn handler, void* context) {
  if (which == 0)
    return tzbsp_register_isr(TZBSP_TIMER0_IRQ, "TWTIMER CPU SEC", handler, context, 0, true);
  if (which == 1)
    return tzbsp_register_isr(TZBSP_TIMER1_IRQ, "TWTIMER APCS SEC", handler, context, 0, true);
  return -4;
}

void tzbsp_timer_int_unmask(uint32_t which) {
  if (which == 0) tzbsp_int_unmask(TZBSP_TIMER0_IRQ);
  if (which == 1) tzbsp_int_unmask(TZBSP_TIMER1_IRQ);
}

void tzbsp_timer_int_mask(uint32_t which) {
  if (which == 0) tzbsp_int_mask(TZBSP_TIMER0_IRQ);
  if (which == 1) tzbsp_int_mask(TZBSP_TIMER1_IRQ);
}

int tzbsp_sw_timer_start(uint32_t ms, tzbsp_sw_timer_fn callback, void* context, void** handle) {
  return start(ms, callback, context, handle, false);
}

int tzbsp_sw_timer_start_periodic(uint32_t ms, tzbsp_sw_timer_fn callback, void* context,
                                  void** handle) {
  return start(ms, callback, context, handle, true);
}

int tzbsp_sw_timer_find(tzbsp_sw_timer_fn callback, void* context, void** handle) {
  if (handle == nullptr) return -1;
  *handle = nullptr;
  uint32_t saved = tzbsp_int_save_disable();
  tzbsp_spin_lock(&g_timer_lock);
  int result = -1;
  for (tzbsp_sw_timer& t : g_timers) {
    if (t.active && t.callback == callback && t.context == context) {
      *handle = &t;
      result = 0;
      break;
    }
  }
  tzbsp_spin_unlock(&g_timer_lock);
  tzbsp_int_restore(saved);
  return result;
}

int tzbsp_sw_timer_stop(void* handle) {
  if (!is_record(handle)) return -1;
  uint32_t saved = tzbsp_int_save_disable();
  tzbsp_spin_lock(&g_timer_lock);
  if (g_list_ready) remove(static_cast<tzbsp_sw_timer*>(handle));
  tzbsp_spin_unlock(&g_timer_lock);
  tzbsp_int_restore(saved);
  return 0;
}

void* tzbsp_sw_timer_expire(void* arg) {
  tzbsp_spin_lock(&g_timer_lock);
  if (g_list_ready && !list_empty()) {
    tzbsp_sw_timer* t = first();
    t->delta = 0;
    g_first_since_us = tzbsp_timer_get_us(kSw);
    while (t != &g_sentinel && t->delta == 0) {
      tzbsp_sw_timer* succ = t->next;
      if (t->callback)
        t->callback(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg)), t->context);
      remove(t);
      if (t->periodic) {
        insert(t);
        t = first();
      } else {
        t = succ;
      }
    }
  }
  if (!g_list_ready || list_empty()) {
    tzbsp_timer_int_mask(kSw);
    tzbsp_timer_disarm(kSw);
  }
  tzbsp_spin_unlock(&g_timer_lock);
  return arg;
}

void tzbsp_sw_timer_reset(void) {
  for (tzbsp_sw_timer& t : g_timers) t = {};
  g_sentinel = {};
  g_list_ready = false;
  g_first_since_us = 0;
  tzbsp_spin_init(&g_timer_lock);
}

}  // extern "C"
