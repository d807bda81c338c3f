// What each target provides beside the four seams: its console for the log
// and the end of a fatal stop.
#ifndef SECURE_KERNEL_TARGET_HOOKS_H_
#define SECURE_KERNEL_TARGET_HOOKS_H_

#include <stdint.h>

extern "C" {

// Called last by the fatal halt step. The QEMU board prints a final marker
// and ends the run through semihosting; the host model records the call and
// returns so that the fatal path's final spin can be left by the test.
void tzbsp_target_halt(uint32_t code);

}  // extern "C"

#endif  // SECURE_KERNEL_TARGET_HOOKS_H_
