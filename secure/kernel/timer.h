// Hardware timers and the software timers that run on timer 1.
//
// Timer 0 is the CPU's secure physical timer against the system counter;
// timer 1 is the memory-mapped timer frame. Up to four software timers
// (one-shot or periodic, millisecond periods) are kept in a delta list on
// timer 1 (a target without the timer frame carries them on timer 0, see
// target_layout.h): each record's delta is its expiry in microseconds after
// the previous record's, so only the first one arms the hardware.
#ifndef SECURE_KERNEL_TIMER_H_
#define SECURE_KERNEL_TIMER_H_

#include <stdint.h>

#include "secure/kernel/kernel_deps.h"

// Timer frame registers (timer 1).
constexpr uint64_t TZBSP_TIMER1_BASE = 0x09880000;
constexpr uint64_t TZBSP_TIMER1_CNT_LO = 0x00;
constexpr uint64_t TZBSP_TIMER1_CNT_HI = 0x04;
constexpr uint64_t TZBSP_TIMER1_CVAL_LO = 0x20;
constexpr uint64_t TZBSP_TIMER1_CVAL_HI = 0x24;
constexpr uint64_t TZBSP_TIMER1_CTL = 0x2c;
constexpr uint32_t TZBSP_TIMER1_CTL_ENABLE = 0x1;

// Interrupts of the two timers.
constexpr uint32_t TZBSP_TIMER0_IRQ = 29;  // "TWTIMER CPU SEC"
constexpr uint32_t TZBSP_TIMER1_IRQ = 65;  // "TWTIMER APCS SEC"

constexpr int TZBSP_SW_TIMERS = 4;

struct tzbsp_sw_timer {
  tzbsp_sw_timer* next;
  tzbsp_sw_timer* prev;
  uint64_t period;  // microseconds
  uint64_t delta;   // microseconds after the previous record's expiry
  tzbsp_sw_timer_fn callback;
  void* context;
  uint8_t active;
  uint8_t periodic;
};

extern "C" {

// Conversions at the system counter's rate (19.2 ticks per microsecond on
// the phone).
uint64_t tzbsp_ticks_to_us(uint64_t ticks);
uint64_t tzbsp_us_to_ticks(uint64_t us);

uint64_t tzbsp_get_ticks(void);
uint64_t tzbsp_timer_get_us(uint32_t which);
uint64_t tzbsp_cur_time_us(void);
void tzbsp_timer_arm(uint32_t which, uint64_t us);
void tzbsp_timer_disarm(uint32_t which);
int tzbsp_timer_register_isr(uint32_t which, tzbsp_isr_fn handler, void* context);
void tzbsp_timer_int_unmask(uint32_t which);
void tzbsp_timer_int_mask(uint32_t which);

int tzbsp_sw_timer_start_periodic(uint32_t ms, tzbsp_sw_timer_fn callback, void* context,
                                  void** handle);
int tzbsp_sw_timer_find(tzbsp_sw_timer_fn callback, void* context, void** handle);
// Handler of the carrying timer's interrupt (65 on the phone): runs every
// record that has expired.
void* tzbsp_sw_timer_expire(void* arg);

// Back to the state before first use (cold boot; host tests).
void tzbsp_sw_timer_reset(void);

}  // extern "C"

#endif  // SECURE_KERNEL_TIMER_H_
