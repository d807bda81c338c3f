#include "tests/qemu/payload_lib.h"

namespace payload {

void putc(char c) {
  volatile uint32_t* uart = reinterpret_cast<volatile uint32_t*>(kUart);
  while (uart[0x18 / 4] & (1u << 5)) {
  }
  uart[0] = static_cast<uint8_t>(c);
}

void puts(const char* s) {
  for (; *s; ++s) {
    if (*s == '\n') putc('\r');
    putc(*s);
  }
}

void puthex(uint64_t v) {
  char digits[17];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[v & 0xf];
    v >>= 4;
  } while (v != 0);
  puts("0x");
  while (n > 0) putc(digits[--n]);
}

void semihost_exit(uint32_t status) {
  static volatile uint64_t block[2];
  block[0] = 0x20026;
  block[1] = status;
  register uint64_t op asm("x0") = 0x18;
  register uint64_t param asm("x1") = reinterpret_cast<uint64_t>(block);
  asm volatile("hlt #0xf000" : "+r"(op) : "r"(param) : "memory");
  for (;;) {
  }
}

bool run(const smc_case& c) {
  uint64_t regs[8];
  for (int i = 0; i < 8; ++i) regs[i] = c.regs[i];
  // Cases that pass nothing in x4..x7 fill them with a pattern.
  bool fill = (c.regs[4] | c.regs[5] | c.regs[6] | c.regs[7]) == 0;
  if (fill) {
    for (int i = 4; i < 8; ++i) regs[i] = 0x1111 * i;
  }
  payload_smc(regs);
  bool ok = true;
  for (int i = 0; i < c.expected_words; ++i) {
    if (static_cast<int64_t>(regs[i]) != c.expect[i]) ok = false;
  }
  // Results come back in x0..x3 with x4 upwards cleared; the monitor's own
  // answers leave the other registers as they were.
  for (int i = 4; i < 8; ++i) {
    if (regs[i] != (c.by_monitor && fill ? 0x1111u * i : 0)) ok = false;
  }
  puts("smc ");
  puthex(c.regs[0]);
  puts(" x1=");
  puthex(c.regs[1]);
  puts(" ->");
  for (int i = 0; i < 4; ++i) {
    puts(" ");
    puthex(regs[i]);
  }
  puts(ok ? "  ok  " : "  WRONG  ");
  puts(c.what);
  puts("\n");
  return ok;
}

uint64_t smc(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3, uint64_t* out) {
  uint64_t regs[8] = {x0, x1, x2, x3, 0, 0, 0, 0};
  payload_smc(regs);
  if (out != nullptr) {
    for (int i = 0; i < 4; ++i) out[i] = regs[i];
  }
  return regs[0];
}

uint64_t counter() {
  uint64_t v;
  asm volatile("isb\n\tmrs %0, cntpct_el0" : "=r"(v));
  return v;
}

uint64_t ticks_per_ms() {
  uint64_t f;
  asm volatile("mrs %0, cntfrq_el0" : "=r"(f));
  return f / 1000;
}

bool expect(const char* what, uint64_t got, int64_t want) {
  bool ok = static_cast<int64_t>(got) == want;
  puts(what);
  puts(" -> ");
  puthex(got);
  puts(ok ? "  ok\n" : "  WRONG\n");
  return ok;
}

}  // namespace payload
