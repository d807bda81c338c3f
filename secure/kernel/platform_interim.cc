// Interim bodies of platform_interim.h. Start-up steps append a short tag
// to g_tzbsp_platform_interim.trace and answer the field named beside them
// in the header (0 by default), until their owning code replaces them.
#include "secure/kernel/platform_interim.h"

#include <string.h>

#include "secure/kernel/kernel_deps.h"

extern "C" {
tzbsp_platform_interim g_tzbsp_platform_interim;
}

namespace {

void trace(const char* tag) {
  char* t = g_tzbsp_platform_interim.trace;
  size_t used = strnlen(t, sizeof(g_tzbsp_platform_interim.trace));
  size_t n = strlen(tag);
  if (used + n + 2 > sizeof(g_tzbsp_platform_interim.trace)) return;
  memcpy(t + used, tag, n);
  t[used + n] = ' ';
  t[used + n + 1] = '\0';
}

uint8_t g_notify_state[128];

}  // namespace

void tzbsp_platform_interim_reset(void) {
  memset(&g_tzbsp_platform_interim, 0, sizeof(g_tzbsp_platform_interim));
}

extern "C" {

// Interim: the final platform step runs a fuse and security-state start-up
// whose work is not given (the fuse rows and the security state are read
// when asked); it only records that it ran.
void tzbsp_fuse_state_init(void) { trace("fuse_state"); }

// Interim: the SMMU's start-up and stream ownership give no check of a
// serial-engine client's streams, so what decides client types 1 and 19 is
// open; every client passes unless g_tzbsp_platform_interim.smmu_check_fails.
bool tzbsp_smmu_check(uint64_t a, uint64_t b, uint64_t c, uint32_t client_type) {
  (void)a;
  (void)b;
  (void)c;
  (void)client_type;
  return !g_tzbsp_platform_interim.smmu_check_fails;
}

uint8_t* tzbsp_notify_state(void) { return g_notify_state; }

}  // extern "C"
