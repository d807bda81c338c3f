// The kernel's statistics in its diagnostic area and the SMC that copies the
// area out: one record per registered secure interrupt (name and deliveries
// per CPU) and the per-CPU counters of the power-down and warm-boot paths.
// The record and counter hooks the kernel core calls, and the debug-output
// gate, are declared in secure/kernel/debug_policy.h.
#ifndef SECURE_SECURITY_INT_STATS_H_
#define SECURE_SECURITY_INT_STATS_H_

#include <stdint.h>

#include "secure/kernel/debug_policy.h"

extern "C" {

// The index (0..63) of the record in use for irq, or -1.
int tzbsp_int_stats_find(uint32_t irq);

// SMC 0x02000602: copies the whole 8 KB diagnostic area to a normal-world
// buffer of at least that length. -17 for a shorter buffer, -18 for one
// that wraps or is not normal-world memory.
int tzbsp_int_stats_smc(uint64_t buffer, uint64_t length, uint64_t* results);

}  // extern "C"

#endif  // SECURE_SECURITY_INT_STATS_H_
