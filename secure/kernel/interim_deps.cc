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

// The notification block's result view: the "SGI Notify" handler leaves its
// deferred call here, and the loop issues it.
uint64_t* tzbsp_notify_block(void) { return g_notify_block; }

}  // extern "C"
