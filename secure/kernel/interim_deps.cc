// Interim bodies of the services in kernel_deps.h and debug_policy.h. Each
// comment says what the body does today; the owning code replaces it.
#include "secure/kernel/debug_policy.h"
#include "secure/kernel/kernel_deps.h"

extern "C" {

tzbsp_interim_debug_state g_tzbsp_interim_debug = {};

// Set by the tests that exercise the call gate's busy answer.
bool g_tzbsp_interim_env_busy = false;

// Interim: calls fn at once; answers -12 while g_tzbsp_interim_env_busy is set.
int tzbsp_env_call_gate(int (*fn)(void* ctx), void* ctx) {
  if (g_tzbsp_interim_env_busy) return -12;
  return fn(ctx);
}

namespace {
uint64_t g_notify_block[7];
}  // namespace

// Interim: a static block that nothing requests a call through yet.
uint64_t* tzbsp_notify_block(void) { return g_notify_block; }

// Interim handlers of the named kernel interrupts whose owners are not built
// yet: each returns its context unchanged.
void* tzbsp_notify_sgi_isr(void* context) { return context; }

}  // extern "C"
