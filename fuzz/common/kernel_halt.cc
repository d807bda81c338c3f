#include "fuzz/common/kernel_halt.h"

#include <setjmp.h>

namespace {

jmp_buf* g_armed = nullptr;
uint32_t g_code = 0;

// Leaves the running kernel code for fuzz_run_kernel's caller.
[[noreturn]] void Unwind(uint32_t code) {
  g_code = code;
  jmp_buf* at = g_armed;
  g_armed = nullptr;
  longjmp(*at, 1);
}

}  // namespace

// The link maps every call of the target's halt and of the endless loop from
// another object to these.
extern "C" void __real_tzbsp_target_halt(uint32_t code);
extern "C" void __wrap_tzbsp_target_halt(uint32_t code) {
  if (g_armed == nullptr) __real_tzbsp_target_halt(code);
  Unwind(code);
}

extern "C" [[noreturn]] void __real_tzbsp_loop_forever(void);
extern "C" [[noreturn]] void __wrap_tzbsp_loop_forever(void) {
  if (g_armed == nullptr) __real_tzbsp_loop_forever();
  Unwind(kFuzzKernelSpin);
}

bool fuzz_run_kernel(void (*fn)(void* ctx), void* ctx, uint32_t* code) {
  // Only the jump buffer lives across the jump; the rest is read after it.
  static jmp_buf env;
  if (setjmp(env) != 0) {
    if (code != nullptr) *code = g_code;
    return false;
  }
  g_armed = &env;
  fn(ctx);
  g_armed = nullptr;
  return true;
}
