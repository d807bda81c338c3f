// The kernel's own stack guard on the image (the monitor keeps its own).
#ifndef SECURE_KERNEL_KERNEL_GUARD_H_
#define SECURE_KERNEL_KERNEL_GUARD_H_

#include <stdint.h>

// The value the guard holds until the cold boot seeds it.
constexpr uintptr_t TZBSP_KERNEL_GUARD_INITIAL = 0x3c2b9e0d7a61f458;

extern "C" {

extern uintptr_t g_tzbsp_kernel_stack_guard;
// Fills the guard from the random source (4 bytes, in both halves); a
// failing random source stops the CPU.
void tzbsp_kernel_stack_guard_seed(void);

}  // extern "C"

#endif  // SECURE_KERNEL_KERNEL_GUARD_H_
