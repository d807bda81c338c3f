// Small services of the system-debug collector: the ring of its last 32
// events, the finish marker of the system-debug area and the PMIC's raw
// power-on reasons.
#ifndef SECURE_DRIVERS_SYSDBG_TRACE_H_
#define SECURE_DRIVERS_SYSDBG_TRACE_H_

#include <stdint.h>

constexpr uint32_t TZBSP_SYSDBG_TRACE_ENTRIES = 32;
constexpr uint32_t TZBSP_SYSDBG_FINISHED = 0xdeadd00d;
// Offsets in the system-debug area (the published diagnostic page).
constexpr uint64_t TZBSP_SYSDBG_TABLE_OFF = 0x10;
constexpr uint64_t TZBSP_SYSDBG_RESET_STATUS_OFF = 0x764;
constexpr uint64_t TZBSP_SYSDBG_CLEARED_OFF = 0xaf8;
constexpr uint64_t TZBSP_SYSDBG_MARKER_OFF = 0xb14;

struct tzbsp_sysdbg_trace_entry {
  uint32_t tag;
  uint64_t a, b, c;
};

struct tzbsp_sysdbg_trace_ring {
  uint32_t initialised;
  uint32_t index;
  tzbsp_sysdbg_trace_entry entries[TZBSP_SYSDBG_TRACE_ENTRIES];
};

extern "C" {

extern tzbsp_sysdbg_trace_ring g_tzbsp_sysdbg_trace;

// The physical address of the system-debug area.
uint64_t tzbsp_sysdbg_area(void);
// First call: index 0 and the initialised flag; later calls do nothing.
void tzbsp_sysdbg_trace_init(void);
// Stores one event at the ring index and advances it modulo 32.
void tzbsp_sysdbg_trace(uint32_t tag, uint64_t a, uint64_t b, uint64_t c);
// Writes 0xDEADD00D into the area's finish word; answers the area.
uint64_t tzbsp_sysdbg_mark_dead(void);
// Words 1-3 of a 16-byte record: the PMIC's power-on status; word 0 is left
// to the caller.
void tzbsp_pmic_raw_pon_reasons(uint32_t* record);

}  // extern "C"

#endif  // SECURE_DRIVERS_SYSDBG_TRACE_H_
