// Small kernel services of the per-CPU start-up and of the trusted
// applications that have no larger home: the debug override word and the
// image loaders' debug predicate over it, the start-up clock vote, and the
// applications' one-shot timers.
#ifndef SECURE_KERNEL_CORE_SERVICES_H_
#define SECURE_KERNEL_CORE_SERVICES_H_

#include <stdint.h>

struct tzbsp_thread;

extern "C" {

// Stores flag as the kernel's debug override word and programs the debug
// enable registers with it.
void tzbsp_debug_setup(uint8_t flag);
// The image loaders' debug predicate: true when the override word is set,
// when the debug policy allows flag 1, or when image authentication is off
// for class 1 and bit 5 of the fuse word at 0x70190 (read once) is clear.
bool tzbsp_pil_debug_allowed(void);

// The start-up clock vote, taken (on) and dropped (off) around a CPU's
// start-up steps; tzbsp_boot_clk_voted tells whether it is held.
void tzbsp_boot_clk_vote(bool on);
bool tzbsp_boot_clk_voted(void);

// Application timers: four kernel timer records shared by all applications,
// at most one running per application. Start cancels the calling
// application's running timer, then arms a free record for ms milliseconds
// (0; 1 when every record is in use; ms below 1 stops the kernel). When it
// expires the record is freed and the application's own event is set, which
// ends its wait. Stop cancels it: 0, or 1 when none was running. The _for
// forms act for a given application thread (the system call passes the
// calling one).
int tzbsp_app_timer_start(int32_t ms);
int tzbsp_app_timer_stop(void);
int tzbsp_app_timer_start_for(tzbsp_thread* app, int32_t ms);
int tzbsp_app_timer_stop_for(tzbsp_thread* app);

// Host tests' power-on state: no override, no vote, no timer, fuse unread.
void tzbsp_core_services_reset(void);

}  // extern "C"

constexpr uint32_t TZBSP_APP_TIMER_RECORDS = 4;
// Fatal code of an application timer started with less than 1 ms.
constexpr uint32_t TZBSP_ERR_APP_TIMER = 46;

#endif  // SECURE_KERNEL_CORE_SERVICES_H_
