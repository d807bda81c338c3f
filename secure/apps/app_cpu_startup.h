// The trusted-app environment's part of each CPU's start-up: user access to
// the performance monitor, and the per-CPU start-up step that the kernel
// core runs as a CPU starts.
#ifndef SECURE_APPS_APP_CPU_STARTUP_H_
#define SECURE_APPS_APP_CPU_STARTUP_H_

#include <stdint.h>

extern "C" {

// Non-zero: apps may read the performance monitor (PMCR_EL0 bit 5 clear,
// PMUSERENR_EL0 = 1); zero: they may not (bit 5 set, PMUSERENR_EL0 = 0).
void tzbsp_pmu_user_access(uint32_t flag);

// One CPU's start: hardware and power-domain set-up under the boot clock
// vote, the performance-monitor and debug access the flag gives, the
// interrupt controller (all of it on the CPU's first start, its CPU
// interface on later ones), the secure-app partitions of the on-chip memory
// when the OEM withdraws it, and the CPU's access-control step. Returns 0.
int tzbsp_cpu_startup(uint8_t debug_flag);

}  // extern "C"

#endif  // SECURE_APPS_APP_CPU_STARTUP_H_
