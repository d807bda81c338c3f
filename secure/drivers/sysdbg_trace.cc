/*
 * Records debug events in a global ring that overwrites its oldest entry, and stamps a finish
 * marker into the published diagnostic page.
 */
#include "secure/drivers/sysdbg_trace.h"

#include "secure/kernel/phys.h"
#include "secure/kernel/target_layout.h"

tzbsp_sysdbg_trace_ring g_tzbsp_sysdbg_trace;

uint64_t tzbsp_sysdbg_area(void) { return tzbsp_layout::kDiagPublished; }

void tzbsp_sysdbg_trace_init(void) {
  if (g_tzbsp_sysdbg_trace.initialised) return;
  g_tzbsp_sysdbg_trace.index = 0;
  g_tzbsp_sysdbg_trace.initialised = 1;
}

void tzbsp_sysdbg_trace(uint32_t tag, uint64_t a, uint64_t b, uint64_t c) {
  tzbsp_sysdbg_trace_ring& r = g_tzbsp_sysdbg_trace;
  // Reduced here as well, so an index of 32 or more still lands inside the array.
  r.entries[r.index % TZBSP_SYSDBG_TRACE_ENTRIES] = {tag, a, b, c};
  r.index = (r.index + 1) % TZBSP_SYSDBG_TRACE_ENTRIES;
}

uint64_t tzbsp_sysdbg_mark_dead(void) {
  phys_write32(tzbsp_sysdbg_area() + TZBSP_SYSDBG_MARKER_OFF, TZBSP_SYSDBG_FINISHED);
  return tzbsp_sysdbg_area();
}
