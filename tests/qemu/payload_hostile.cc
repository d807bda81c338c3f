// Normal-world payload of the hostile-argument tests: SMCs of the kernel's
// table with arguments a careless or malicious normal world may pass.
//
// PAYLOAD_CLEAR_RANGE: the memory-clear SMC over normal-world pages and
// ranges it must refuse. PAYLOAD_CLEAR_NO_CHANNEL: a clear of a range on no
// DDR channel, which halts the system.
// PAYLOAD_SEQUENCE: a fixed sequence of calls that once left the secure side
// waiting for ever on a register the board lacks; every call must return.
#include <stdint.h>

#include "tests/qemu/payload_lib.h"

namespace {

using namespace payload;

#ifndef PAYLOAD_X4
#define PAYLOAD_X4 0x4
#endif
constexpr uint64_t kPattern[4] = {PAYLOAD_X4, PAYLOAD_X4 + 1, PAYLOAD_X4 + 2, PAYLOAD_X4 + 3};

struct call {
  uint64_t x[4];
};

// x4..x7 hold small patterns; prints the call and its answer.
[[maybe_unused]] uint64_t issue(const call& c, uint64_t n) {
  uint64_t regs[8] = {c.x[0],      c.x[1],      c.x[2],      c.x[3],
                      kPattern[0], kPattern[1], kPattern[2], kPattern[3]};
  puts("call ");
  puthex(n);
  puts(": ");
  puthex(c.x[0]);
  puts(" ");
  puthex(c.x[1]);
  puts(" ");
  puthex(c.x[2]);
  puts(" ");
  puthex(c.x[3]);
  payload_smc(regs);
  puts(" -> ");
  puthex(regs[0]);
  puts("\n");
  return regs[0];
}

#if defined(PAYLOAD_SEQUENCE)
const call kSequence[] = {
    {{0x2000310, 0x0, 0xe000, 0x0}},
    {{0x200030c, 0x204, 0x40402d32, 0x77e8}},
    {{0x2000107, 0x1, 0x40406a35, 0x40400935}},
    {{0x2000c18, 0x84, 0x0, 0xfffffffffffff443}},
    {{0x2000308, 0x83, 0x87db4209, 0x40400641}},
    {{0x2000306, 0x90e, 0x0, 0x4000}},
    {{0x2000302, 0x22, 0xfffffffffffff6e7, 0x0}},
    {{0x2000106, 0x4, 0xedcb290, 0x2a}},
    {{0x2000308, 0x83, 0x4040ff0e, 0x885c11c6}},
    {{0x2000306, 0x83, 0xdebf118a, 0xa49a251ea15c6df3}},
    {{0x2000306, 0x83, 0x40410005, 0x40400ab1}},
    {{0x200572f, 0x83, 0x9c3ce1c7b2323c6b, 0xaf5f5bbc22eb1256}},
    {{0x2000c18, 0x84, 0xe12fea4, 0x9e2c6ca9fb054ffd}},
    {{0x200030c, 0x204, 0x40401bf8, 0xecf}},
};
#endif

#if defined(PAYLOAD_CLEAR_RANGE) || defined(PAYLOAD_CLEAR_NO_CHANNEL)
constexpr uint64_t kClearRange = 0x02000c04;
constexpr uint64_t kClearLayout = 0x23;
#endif

#if defined(PAYLOAD_CLEAR_RANGE)
constexpr uint64_t kPages = kNsBuffer + 0x6000;  // three pages: before, target, after

void fill_pages(uint8_t value) {
  auto* p = reinterpret_cast<volatile uint8_t*>(kPages);
  for (uint64_t i = 0; i < 0x3000; ++i) p[i] = value;
}

// The bytes of [from, to) that differ from `value`.
uint64_t differing(uint64_t from, uint64_t to, uint8_t value) {
  uint64_t n = 0;
  for (uint64_t a = from; a < to; ++a) n += *reinterpret_cast<volatile uint8_t*>(a) != value;
  return n;
}

// Clears [start, start + length) and checks that exactly [zero_from,
// zero_to) became zero: a cleared range is taken from the normal world a
// page at a time and every page it touches comes back zeroed.
bool clear_and_check(const char* what, uint64_t start, uint64_t length, uint64_t zero_from,
                     uint64_t zero_to) {
  fill_pages(0xa5);
  uint64_t regs[8] = {kClearRange, kClearLayout, start, length, 0, 0, 0, 0};
  payload_smc(regs);
  bool ok = regs[0] == 0 && differing(kPages, zero_from, 0xa5) == 0 &&
            differing(zero_from, zero_to, 0) == 0 && differing(zero_to, kPages + 0x3000, 0xa5) == 0;
  puts("clear ");
  puthex(start);
  puts(" ");
  puthex(length);
  puts(" -> ");
  puthex(regs[0]);
  puts(ok ? "  ok  " : "  WRONG  ");
  puts(what);
  puts("\n");
  return ok;
}
#endif

}  // namespace

extern "C" [[noreturn]] void payload_main(void) {
  puts("payload: running\n");
#if defined(PAYLOAD_SEQUENCE)
  uint64_t n = 0;
  for (const call& c : kSequence) issue(c, ++n);
  puts("payload: every call returned\n");
#endif
  int failures = 0;
#if defined(PAYLOAD_CLEAR_RANGE)
  // Clears within the board's RAM lock the range on its DDR channel, clear
  // it and give it back; more clears than there are lock slots show that
  // every lock was released.
  failures +=
      clear_and_check("aligned page", kPages + 0x1000, 0x1000, kPages + 0x1000, kPages + 0x2000)
          ? 0
          : 1;
  failures += clear_and_check("unaligned bytes, their page cleared", kPages + 0x1a35, 0x10,
                              kPages + 0x1000, kPages + 0x2000)
                  ? 0
                  : 1;
  failures +=
      clear_and_check("two pages", kPages + 0x1800, 0x1000, kPages + 0x1000, kPages + 0x3000) ? 0
                                                                                              : 1;
  for (int i = 0; i < 8; ++i) {
    failures +=
        clear_and_check("again", kPages + 0x1000, 0x1000, kPages + 0x1000, kPages + 0x2000) ? 0 : 1;
  }
  // Ranges that are not the normal world's are refused before any lock.
  static const smc_case kRefused[] = {
      {"clear: secure RAM", {kClearRange, kClearLayout, 0x0e000000, 0x1000}, 1, {-8}},
      {"clear: address 0", {kClearRange, kClearLayout, 0, 0x1000}, 1, {-8}},
      {"clear: nothing", {kClearRange, kClearLayout, kPages, 0}, 1, {-8}},
  };
  for (const smc_case& c : kRefused) failures += run(c) ? 0 : 1;
#endif
#if defined(PAYLOAD_CLEAR_NO_CHANNEL)
  // Memory the access-control record gives the normal world but that lies
  // on no DDR channel (past the end of the board's RAM): the lock stops the
  // system.
  puts("payload: clearing across the end of RAM\n");
  smc(kClearRange, kClearLayout, 0xbffff000, 0x2000);
  puts("payload: FAIL: the clear returned\n");
  ++failures;
#endif
  puts(failures == 0 ? "payload: PASS\n" : "payload: FAIL\n");
  semihost_exit(failures == 0 ? 0 : 1);
}
