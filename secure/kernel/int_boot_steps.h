// The interrupt steps of the kernel's cold and warm chains and of a CPU's
// per-CPU start-up, over the interrupt framework and the watchdog.
#ifndef SECURE_KERNEL_INT_BOOT_STEPS_H_
#define SECURE_KERNEL_INT_BOOT_STEPS_H_

#include <stdint.h>

extern "C" {

// The interrupt part of this CPU's per-CPU start-up: on the CPU's first
// start the controller set-up and the kernel's named interrupts, on later
// starts only the CPU interface's group enables. 0, or -1 when a named
// interrupt could not be registered (the others still are).
int tzbsp_int_cpu_start(void);

// Adds this CPU to the targets of every shared interrupt (cold step 9, warm
// step 2).
void tzbsp_shared_int_add_cpu(void);

// Wakes this CPU's interrupt-controller interface (warm step 2).
void tzbsp_int_wake_cpu(void);

// Adds this CPU to the targets of the watchdog-bark interrupt (warm step 2).
void tzbsp_wdog_bark_add_cpu(void);

// Unmasks FIQ and SError on this CPU (cold step 14, warm step 4).
void tzbsp_unmask_fiq_serror(void);

// Back to the state before any CPU started (host tests).
void tzbsp_int_cpu_start_reset(void);

}  // extern "C"

#endif  // SECURE_KERNEL_INT_BOOT_STEPS_H_
