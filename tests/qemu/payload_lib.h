// Shared pieces of the normal-world test payloads: the normal-world UART,
// semihosting exit and one SMC case with its printed transcript line.
#ifndef TESTS_QEMU_PAYLOAD_LIB_H_
#define TESTS_QEMU_PAYLOAD_LIB_H_

#include <stdint.h>

// Issues one SMC with x0..x7 from regs and stores the returned x0..x7 back.
extern "C" void payload_smc(uint64_t* regs);

namespace payload {

constexpr uint64_t kUart = 0x09000000;
constexpr uint64_t kNsBuffer = 0x40400000;

void putc(char c);
void puts(const char* s);
void puthex(uint64_t v);
[[noreturn]] void semihost_exit(uint32_t status);

struct smc_case {
  const char* what;
  uint64_t regs[8];
  int expected_words;
  int64_t expect[4];
  // x4..x7 come back as they were: answered by the monitor without entering
  // the kernel, or a PSCI call (which keeps them, as SMCCC asks).
  bool by_monitor = false;
};

// One SMC with x0..x3 (x4..x7 zero); answers x0, and x0..x3 through out.
uint64_t smc(uint64_t x0, uint64_t x1 = 0, uint64_t x2 = 0, uint64_t x3 = 0,
             uint64_t* out = nullptr);

// The normal world's view of the generic timer: the physical count and
// its ticks per millisecond.
uint64_t counter();
uint64_t ticks_per_ms();

// Waits until done() holds, at most ms milliseconds; whether it did.
template <typename F>
bool wait_for(F done, uint64_t ms) {
  uint64_t end = counter() + ms * ticks_per_ms();
  while (!done()) {
    if (counter() > end) return false;
  }
  return true;
}

// Prints "<what> -> <got>  ok|WRONG" and answers whether got is want.
bool expect(const char* what, uint64_t got, int64_t want);

// Runs one case, prints "smc <id> x1=<x1> -> x0 x1 x2 x3  ok|WRONG  <what>"
// and answers whether every expected word (and x4..x7) came back right.
bool run(const smc_case& c);

}  // namespace payload

#endif  // TESTS_QEMU_PAYLOAD_LIB_H_
