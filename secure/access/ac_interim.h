// Services of the access-control start-up and protection unit layer that the range queries and
// buffer locks call, with their final names and signatures. The bodies in ac_interim.cc are
// interim: each comment there says what the body does until the owning code lands.
#ifndef SECURE_ACCESS_AC_INTERIM_H_
#define SECURE_ACCESS_AC_INTERIM_H_

#include <stdint.h>

#include "secure/access/ac_assign.h"
#include "secure/access/ac_lock.h"

extern "C" {

// The memory partitions of the static entry of protection unit 3 that are
// not empty, as ranges; their count.
uint32_t tzbsp_xpu_ddr_unit_ranges(const tzbsp_ac_mem_range** out);

// Protection-unit layer.
bool tzbsp_xpu_unit_configured(uint32_t unit);
int tzbsp_xpu_configure_ddr_units(void);
int tzbsp_xpu_partition_count(uint32_t unit, uint32_t* out);
int tzbsp_xpu_read_partition(uint32_t unit, uint32_t index, tzbsp_xpu_partition* out);
int tzbsp_xpu_write_partition(uint32_t unit, uint32_t index, const tzbsp_xpu_partition* part);
void tzbsp_xpu_interim_reset(void);

// The bus clock around protection-unit configuration.
void tzbsp_ac_bus_clock(bool on);
// The kernel's clear-skip condition for unlocked buffers.
bool tzbsp_ac_clear_skip(void);
// Halts this CPU with its registers cleared.
void tzbsp_cpu_halt_cleared(void);

}  // extern "C"

// Test control of the interim unit layer: a unit that refuses every write.
extern "C" uint32_t g_tzbsp_interim_xpu_refuse;
extern "C" bool g_tzbsp_interim_clear_skip;

#endif  // SECURE_ACCESS_AC_INTERIM_H_
