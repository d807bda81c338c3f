// Normal-world payload of the hostile-argument tests: SMCs of the kernel's
// table with arguments a careless or malicious normal world may pass.
//
// PAYLOAD_CLEAR_RANGE: the memory-clear SMC over normal-world pages and
// ranges it must refuse.
// PAYLOAD_FUZZ (the seed): a few thousand calls (PAYLOAD_FUZZ_CALLS when
// given) of table ids with their layouts and hostile values (zero, secure
// RAM, wrapping, unaligned, ranges off a page or past the end of RAM, any
// 32- or 64-bit length); every call must return.
// PAYLOAD_SEQUENCE: a fixed sequence of calls that once left the secure side
// waiting for ever on a register the board lacks; every call must return.
#include <stdint.h>

#include "tests/qemu/payload_lib.h"

namespace {

using namespace payload;

struct call {
  uint64_t x[4];
};

// Issues c with x4..x7 from `high`; prints the call and its answer.
[[maybe_unused]] uint64_t issue(const call& c, const uint64_t* high, uint64_t n) {
  uint64_t regs[8] = {c.x[0], c.x[1], c.x[2], c.x[3], high[0], high[1], high[2], high[3]};
  puts("call ");
  puthex(n);
  for (int i = 0; i < 8; ++i) {
    puts(" ");
    puthex(regs[i]);
  }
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

#if defined(PAYLOAD_FUZZ)
// The kernel's table entries with their parameter layouts (count in bits
// 3-0, then two bits per argument: 2 = buffer address, its length next).
// Left out: the halt SMC and the watchdog debug stop, whose specified end
// is the fatal halt.
struct table_id {
  uint32_t id;
  uint32_t layout;
};
const table_id kTable[] = {
    {0x02000c18, 0x84},
    {0x02000302, 0x22},
    {0x02000304, 0x22},
    {0x02000306, 0x83},
    {0x02000307, 0x22},
    {0x02000308, 0x83},
    {0x02000806, 0x884},
    {0x02000402, 0x2},
    {0x02000e01, 0x256},
    {0x02000e02, 0x0},
    {0x02000e03, 0x1},
    {0x02000105, 0x4},
    {0x02000106, 0x4},
    {0x02000c05, 0x2},
    {0x02000c03, 0x1},
    {0x02000c04, 0x23},
    {0x0200030e, 0x2},
    {0x0200030c, 0x204},
    {0x0200030f, 0x1},
    {0x02001401, 0x22},
    {0x02000107, 0x1},
    {0x02000601, 0x1},
    {0x3300fa01, 0x224},
    {0x3400fa04, 0x4},
    {0x02000c02, 0x2},
    {0x02000310, 0x0},
    {0x0200030d, 0x0},
    {0x0200020b, 0x4},
    {0x02000a01, 0x22},
    {0x02000a02, 0x22},
    {0x32000504, 0x22},
    {0x32001501, 0x12},
    {0x32001502, 0x2},
    // Memory protection.
    {0x02000c0e, 0x2},
    {0x02000c0f, 0x1},
    {0x02000c16, 0x1117},
    {0x02000c17, 0x225},
    {0x02000c19, 0x5},
    {0x02000c23, 0x2},
    {0x02000d07, 0x0},
    {0x02000d0a, 0x3},
    {0x02000d08, 0x21},
    {0x02000d0b, 0x22},
    {0x02000d09, 0x21},
    {0x02000904, 0x6},
    // Limits management.
    {0x02001301, 0x1},
    {0x02001302, 0x23},
    {0x02001303, 0x2},
    {0x02001304, 0x0},
    {0x02001305, 0x3},
    {0x02001306, 0x22},
    {0x02001307, 0x22},
    {0x02001308, 0x15},
    {0x02001309, 0x0},
    {0x0200130a, 0x22},
    {0x0200130b, 0x24},
    {0x0200130c, 0x4},
    {0x0200130d, 0x2},
    {0x0200130e, 0x23},
    {0x0200130f, 0x5},
    // The trusted-app manager.
    {0x32000101, 0x3},
    {0x32000102, 0x1},
    {0x32000103, 0x22},
    {0x32000104, 0x1},
    {0x32000105, 0x22},
    {0x32000106, 0x22},
    {0x32000107, 0x3},
    {0x32000108, 0x0},
    {0x32000201, 0x83},
    {0x32000202, 0x1},
    {0x32000203, 0x2},
    {0x32000204, 0x1},
    {0x32000301, 0x3},
    {0x32000302, 0x0},
    {0x32000401, 0x1},
    {0x32000402, 0x0},
    {0x32000403, 0x0},
    {0x32000501, 0x22},
    {0x32000502, 0x22},
    {0x32000503, 0x1},
    {0x32000505, 0x22},
    // Ids the monitor answers, PSCI queries and ids nobody serves.
    {0x00000003, 0x0},
    {0x02000112, 0x2},
    {0x02000501, 0x2},
    {0x02000502, 0x3},
    {0x02000109, 0x2},
    {0x02000305, 0x0},
    {0x84000000, 0x0},
    {0x8400000a, 0x1},
    {0x84000004, 0x2},
    {0x02000999, 0x2},
    {0x0200ffff, 0x4},
    {0x8200ff00, 0x0},
};

// The normal-world memory the fuzzer lends the secure side: far from the
// payload's image, stack and the other tests' pages.
constexpr uint64_t kArena = kNsBuffer + 0x100000;
constexpr uint64_t kArenaSize = 0x100000;
constexpr uint64_t kRamEnd = 0xc0000000;

uint64_t g_state = PAYLOAD_FUZZ;
uint64_t next() {
  g_state ^= g_state << 13;
  g_state ^= g_state >> 7;
  g_state ^= g_state << 17;
  return g_state;
}
uint64_t below(uint64_t n) { return next() % n; }

uint64_t hostile_address() {
  switch (below(12)) {
    case 0:
      return 0;
    case 1:
      return kArena + below(kArenaSize);  // unaligned
    case 2:
      return kArena + (below(kArenaSize) & ~uint64_t{0xfff});  // a page
    case 3:
      return 0x0e000000 + below(0x01000000);  // secure RAM
    case 4:
      return 0x0e800000;  // on-chip data
    case 5:
      return kRamEnd - 0x1000 + below(0x1000);  // the end of RAM
    case 6:
      return 0xfffff000 + below(0x1000);  // wraps in 32 bits
    case 7:
      return ~uint64_t{0} - below(0x2000);  // wraps in 64 bits
    case 8:
      return 0x80000000 + below(0x3fff0000);  // high RAM
    case 9:
      return 0x3ffff000 + below(0x2000);  // below RAM
    case 10:
      return next();
    default:
      return kArena + 0xff0;  // the last bytes of a page
  }
}

uint64_t hostile_length() {
  switch (below(13)) {
    case 11:
      return next() & 0xffffffff;  // any 32-bit length
    case 12:
      return next();  // any 64-bit length
    case 0:
      return 0;
    case 1:
      return 1;
    case 2:
      return 8;
    case 3:
      return 0x1000;
    case 4:
      return 0x1001;
    case 5:
      return below(0x10000);
    case 6:
      return 0xffffffff;
    case 7:
      return uint64_t{1} << 32;
    case 8:
      return ~uint64_t{0} - below(0x1000);
    case 9:
      return 0x2000;
    default:
      return below(0x100);
  }
}

uint64_t hostile_value() {
  switch (below(8)) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 2:
      return below(0x40);
    case 3:
      return 0xffffffff;
    case 4:
      return ~uint64_t{0};
    case 5:
      return hostile_address();
    case 6:
      return 0x80000000;
    default:
      return next();
  }
}

// A clear of memory the normal world owns outside the board's RAM is the
// specified halt (another test shows it), and one of the payload's own
// memory would end the run: such clears are kept inside the arena.
void keep_clear_inside(uint64_t* regs) {
  uint64_t start = regs[2] & 0xffffffff, len = regs[3] & 0xffffffff;
  uint64_t first = start & ~uint64_t{0xfff}, end = (start + len + 0xfff) & ~uint64_t{0xfff};
  bool refused = len == 0 || end <= 0x40000000 || (first < 0x0f000000 && end > 0x0e000000);
  bool in_arena = first >= kArena && end <= kArena + kArenaSize;
  if (!refused && !in_arena) {
    regs[2] = kArena + (start & 0xfff);
    regs[3] = len & 0x3fff;
  }
}

// Fills x1..x7 for one table id: its layout or now and then another, and
// per argument a hostile value of its kind. With five arguments or more,
// x5 points at the rest, in the arena or somewhere hostile.
void fill(const table_id& t, uint64_t* regs) {
  regs[0] = t.id;
  if (below(8) == 0) regs[0] |= 0x40000000;  // the SMC64 form
  regs[1] = below(10) == 0 ? next() & 0xfff : t.layout;
  uint32_t n = t.layout & 0xf;
  uint64_t args[10];
  for (uint32_t i = 0; i < 10; ++i) args[i] = hostile_value();
  for (uint32_t i = 0; i < n && i < 10; ++i) {
    uint32_t type = (t.layout >> (4 + 2 * i)) & 3;
    if ((type == 1 || type == 2) && i + 1 < 10) {
      args[i] = hostile_address();
      args[i + 1] = hostile_length();
      ++i;
    }
  }
  for (uint32_t i = 0; i < 6; ++i) regs[2 + i] = args[i];
  if (n >= 5) {
    uint64_t* extra = reinterpret_cast<uint64_t*>(kArena + kArenaSize - 0x100);
    for (uint32_t i = 3; i < 10; ++i) extra[i - 3] = args[i];
    regs[5] = below(4) == 0 ? hostile_address() : reinterpret_cast<uint64_t>(extra);
  }
  if ((t.id & 0x3fffffff) == 0x02000c04) keep_clear_inside(regs);
  // Writes of the boot scratch register: the debug bit is the monitor's.
  if ((t.id & 0x3fffffff) == 0x02000502) regs[3] &= 0xffff;
}
#endif

#if defined(PAYLOAD_CLEAR_RANGE)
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
  // x4..x7 with small patterns, page-sized ones and normal-world addresses.
  static const uint64_t kHigh[][4] = {{0x4, 0x5, 0x6, 0x7},
                                      {0x1111, 0x2222, 0x3333, 0x4444},
                                      {0x1000, 0x2000, 0x3000, 0x4000},
                                      {0x6a35, 0x40400935, 0xff0e, 0x40401bf8}};
  uint64_t n = 0;
  for (const uint64_t* high : kHigh) {
    for (const call& c : kSequence) issue(c, high, ++n);
  }
  puts("payload: every call returned\n");
#endif
  int failures = 0;
#if defined(PAYLOAD_FUZZ)
#if defined(PAYLOAD_FUZZ_CALLS)
  constexpr uint64_t kCalls = PAYLOAD_FUZZ_CALLS;
#else
  constexpr uint64_t kCalls = 4000;
#endif
  puts("payload: fuzzing with seed ");
  puthex(PAYLOAD_FUZZ);
  puts("\n");
  for (uint64_t i = 0; i < kCalls; ++i) {
    const table_id& t = kTable[below(sizeof(kTable) / sizeof(kTable[0]))];
    uint64_t regs[8];
    fill(t, regs);
    puts("f ");
    puthex(i);
    for (int r = 0; r < 8; ++r) {
      puts(" ");
      puthex(regs[r]);
    }
    payload_smc(regs);
    puts(" -> ");
    puthex(regs[0]);
    puts("\n");
  }
  puts("payload: every call of the fuzz run returned\n");
#endif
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
      {"clear: across the end of RAM", {kClearRange, kClearLayout, 0xbffff000, 0x2000}, 1, {-8}},
      {"clear: wrapping", {kClearRange, kClearLayout, 0xfffff000, 0x2000}, 1, {-8}},
      {"clear: nothing", {kClearRange, kClearLayout, kPages, 0}, 1, {-8}},
  };
  for (const smc_case& c : kRefused) failures += run(c) ? 0 : 1;
#endif
  puts(failures == 0 ? "payload: PASS\n" : "payload: FAIL\n");
  semihost_exit(failures == 0 ? 0 : 1);
}
