// The access-control layer's mode byte and status word, which the kernel
// service module reads and sets for trusted applications, and the layer's
// step in a CPU's start-up.
#ifndef SECURE_ACCESS_AC_SERVICES_H_
#define SECURE_ACCESS_AC_SERVICES_H_

#include <stdint.h>

extern "C" {

// Stores the low byte of value as the mode byte.
void tzbsp_ac_mode_set(uint32_t value);
uint8_t tzbsp_ac_mode_get(void);
// The layer's 32-bit status word (0 from power-on).
uint32_t tzbsp_ac_status_get(void);
// Per-CPU access-control step of a CPU's start-up. The access-control units
// are system-wide and programmed once by the cold-boot start-up, so no CPU
// has anything of its own to program.
void tzbsp_xpu_cpu_setup(void);

// Host tests' power-on state.
void tzbsp_ac_services_reset(void);

}  // extern "C"

#endif  // SECURE_ACCESS_AC_SERVICES_H_
