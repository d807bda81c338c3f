// The secure kernel's stops inside a fuzz target. On the host the halt ends
// the process and the endless loop spins for ever; a fuzz target runs the
// kernel through fuzz_run_kernel instead, so that either returns to the
// target with its code and the next input starts from a fresh kernel.
#ifndef FUZZ_COMMON_KERNEL_HALT_H_
#define FUZZ_COMMON_KERNEL_HALT_H_

#include <stdint.h>

// The code fuzz_run_kernel reports for the endless loop (tzbsp_loop_forever).
constexpr uint32_t kFuzzKernelSpin = 0xffffffffu;

// Runs fn(ctx). True when it returned; false when the kernel stopped inside
// it, with the halt's code (or kFuzzKernelSpin) in *code.
bool fuzz_run_kernel(void (*fn)(void* ctx), void* ctx, uint32_t* code);

template <typename Fn>
bool fuzz_run_kernel(const Fn& fn, uint32_t* code) {
  return fuzz_run_kernel([](void* ctx) { (*static_cast<const Fn*>(ctx))(); }, const_cast<Fn*>(&fn),
                         code);
}

#endif  // FUZZ_COMMON_KERNEL_HALT_H_
