// The kernel's EL1 entry paths for trusted applications and the small
// assembly stubs that other code calls: entering an application at EL0 and
// coming back, the system-call path and its copy-back routines, the FP/SIMD
// trap, application faults, fast zeroing, 64-bit atomics and the call with
// saved context.
#ifndef SECURE_KERNEL_EL1_ENTRY_H_
#define SECURE_KERNEL_EL1_ENTRY_H_

#include <stdint.h>

// Failure event of the FP/SIMD trap.
constexpr uint32_t TZBSP_EV_FP_TRAP = 0x07000056;

// Register-area word offsets (the thread's saved registers): x0..x29 at
// their slots, the resume address in the x30 slot, SP_EL0, the caller's x30
// in the spare word, the kernel stack pointer, SPSR.
constexpr uint32_t TZBSP_AREA_ELR = 30;
constexpr uint32_t TZBSP_AREA_SP_EL0 = 31;
constexpr uint32_t TZBSP_AREA_X30 = 32;
constexpr uint32_t TZBSP_AREA_SPSR = 34;

extern "C" {

// Fault records of the last application fault.
extern uint64_t g_tzbsp_app_fault_esr;
extern uint64_t g_tzbsp_app_fault_far;
extern uint64_t g_tzbsp_app_fault_elr;
// A system call with this number stays on the system-call stack instead of
// moving to the running thread's exception stack.
extern uint64_t g_tzbsp_syscall_marker;
// Set by tzbsp_app_enter: the entry address, the SPSR the application runs
// with, the kernel's interrupt mask and where the kernel stack was saved.
extern uint64_t g_tzbsp_app_entry;
extern uint64_t g_tzbsp_app_spsr;
extern uint64_t g_tzbsp_app_kernel_daif;
extern uint64_t* g_tzbsp_app_stack_save;

// Enters an application at EL0: pushes x7..x30, stores the kernel stack
// pointer through stack_save, masks IRQ and FIQ and returns to `entry`
// (AArch64, or AArch32 with Thumb for an odd address when aarch32 is set)
// with x3 as given, x13, x14 from start_block[0..1] and x0, x1 from
// start_block[2..3]; every other register is cleared. Returns the result passed to
// tzbsp_app_return.
uint64_t tzbsp_app_enter(uint64_t entry, uint64_t x3, uint64_t* stack_save,
                         const uint64_t* start_block, uint64_t reserved, uint64_t aarch32);
// Restores the registers tzbsp_app_enter pushed at saved_sp and returns
// from that call with `result`.
[[noreturn]] void tzbsp_app_return(uint64_t saved_sp, uint64_t result);

// The register area of the running thread, or the kernel's own area while
// no thread runs.
uint64_t* tzbsp_syscall_regs(void);
// Copy-back of a system call's results into the caller's register area:
// words 0-7 and the stack word (word 31), or all 32 words.
void tzbsp_syscall_set_args(const uint64_t* words);
void tzbsp_syscall_set_all(const uint64_t* words);
// The system-call gate (secure/apps/app_syscall.h): called on the
// system-call (or exception) stack with the call number and the interrupt
// mask in effect.
void tzbsp_syscall_entry(uint64_t number, uint64_t daif);
// Ends the current application with the code; the application-fault path
// passes 1 (the application ends, as -0x100 from an app thread does).
void tzbsp_app_exit(uint32_t code);
// The FP/SIMD trap's body: 1 when the thread has its FP/SIMD area.
int tzbsp_fp_trap_el0(void);

void tzbsp_zero128(void* p);
void tzbsp_zero64(void* p);
void tzbsp_zero32(void* p);
int tzbsp_atomic_store64(uint64_t* p, uint64_t value);
uint64_t tzbsp_atomic_load64(uint64_t* p);
// Calls fn (further service table 1, further table 2, class table) with
// SError, IRQ and FIQ masked and the caller's registers saved: 0, or -1
// for a null fn or a non-zero answer.
int tzbsp_call_saved(int (*fn)(uint64_t, uint64_t, uint64_t));

// The interrupt-error entry (registered with monitor service 0x1a).
void tzbsp_kernel_irq_error_entry(void);

}  // extern "C"

#endif  // SECURE_KERNEL_EL1_ENTRY_H_
