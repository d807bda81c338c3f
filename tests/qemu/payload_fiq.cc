// Normal-world payload of the secure-FIQ test: a test-only SMC starts a
// periodic software timer on the secure side (the board's secure physical
// timer, delivered as FIQs) that counts its expiries into a word of this
// payload's RAM. With distinct patterns in x0..x30, q0..q31 and FPCR the payload
// spins until many FIQs were taken while it ran, then checks that every
// register came back unchanged. It does so twice, with a different scratch
// register each time, so that each of x0..x30 is checked in at least one
// pass. The secure side's own count and the interrupt statistics are then
// compared with what the payload saw. Before that, a test-only SMC shows how
// the board's interrupt controller holds the kernel's interrupts.
#include <stdint.h>

#include "tests/qemu/payload_lib.h"

namespace {

using namespace payload;

constexpr uint64_t kTickStart = 0x3f000004;
constexpr uint64_t kTickStop = 0x3f000005;
constexpr uint64_t kIntState = 0x3f000006;
constexpr uint64_t kTickWait = 0x3f000007;
constexpr uint64_t kPeriodMs = 1;
constexpr uint64_t kFiqsPerPass = 200;

// The page the secure side counts into; behind the counter the hold loops
// store the registers they ended with.
struct alignas(16) fiq_page {
  volatile uint64_t count;
  uint64_t pad;
  uint64_t x[31];
  uint64_t fpcr;
  uint64_t q[32][2];
};
static_assert(__builtin_offsetof(fiq_page, x) == 0x10, "x0..x30 at +0x10");
static_assert(__builtin_offsetof(fiq_page, fpcr) == 0x108, "FPCR at +0x108");
static_assert(__builtin_offsetof(fiq_page, q) == 0x110, "q0..q31 at +0x110");

struct alignas(16) pattern_table {
  uint64_t x[31];
  uint64_t fpcr;
  uint64_t q[32][2];
};
static_assert(__builtin_offsetof(pattern_table, fpcr) == 0xf8, "FPCR at 0xf8");
static_assert(__builtin_offsetof(pattern_table, q) == 0x100, "q0..q31 at 0x100");

fiq_page* const kPage = reinterpret_cast<fiq_page*>(kNsBuffer + 0x10000);
pattern_table g_table;

uint64_t pattern(uint64_t pass, uint64_t reg, uint64_t half) {
  return (0xa5a5000000000000ull ^ (pass << 56)) | (reg << 40) | (half << 32) |
         (0x01010101u * static_cast<uint32_t>(reg + 1));
}

// Rounding mode, flush-to-zero and default NaN: bits the FIQ path must keep.
constexpr uint64_t kFpcrPattern[] = {0, 0x03c00000, 0x02400000};

void fill(uint64_t pass) {
  g_table.fpcr = kFpcrPattern[pass];
  for (uint64_t r = 0; r < 31; ++r) g_table.x[r] = pattern(pass, r, 0);
  for (uint64_t r = 0; r < 32; ++r) {
    g_table.q[r][0] = pattern(pass, r + 32, 1);
    g_table.q[r][1] = pattern(pass, r + 32, 2);
  }
}

extern "C" void payload_fiq_hold_a(const pattern_table* table);
extern "C" void payload_fiq_hold_b(const pattern_table* table);

// One pass: the address, target and scratch registers by number.
bool hold_pass(uint64_t pass, int address, int target, int scratch) {
  fill(pass);
  uint64_t goal = kPage->count + kFiqsPerPass;
  g_table.x[address] = reinterpret_cast<uint64_t>(kPage);
  g_table.x[target] = goal;
  uint64_t t0 = counter();
  if (pass == 1) {
    payload_fiq_hold_a(&g_table);
  } else {
    payload_fiq_hold_b(&g_table);
  }
  uint64_t elapsed = counter() - t0;
  int wrong = 0;
  for (int r = 0; r < 31; ++r) {
    bool ok = r == scratch ? kPage->x[r] >= goal : kPage->x[r] == g_table.x[r];
    if (!ok) {
      puts("payload: x");
      puthex(static_cast<uint64_t>(r));
      puts(" changed to ");
      puthex(kPage->x[r]);
      puts("\n");
      ++wrong;
    }
  }
  if (kPage->fpcr != g_table.fpcr) {
    puts("payload: FPCR changed to ");
    puthex(kPage->fpcr);
    puts("\n");
    ++wrong;
  }
  for (int r = 0; r < 32; ++r) {
    if (kPage->q[r][0] != g_table.q[r][0] || kPage->q[r][1] != g_table.q[r][1]) {
      puts("payload: q");
      puthex(static_cast<uint64_t>(r));
      puts(" changed to ");
      puthex(kPage->q[r][1]);
      puts(" ");
      puthex(kPage->q[r][0]);
      puts("\n");
      ++wrong;
    }
  }
  // Each expiry comes at least one period after the one before: the FIQs
  // cannot have come faster than the counter's rate allows.
  uint64_t freq;
  asm volatile("mrs %0, cntfrq_el0" : "=r"(freq));
  uint64_t min_elapsed = freq / 1000 * kPeriodMs * (kFiqsPerPass - 1);
  if (elapsed < min_elapsed) {
    puts("payload: FIQs came faster than their period: ");
    puthex(elapsed);
    puts(" counter ticks\n");
    ++wrong;
  }
  puts(wrong == 0 ? "payload: pass " : "payload: FAIL in pass ");
  puthex(pass);
  puts(wrong == 0 ? ": x0..x30, q0..q31 and FPCR kept over the FIQs\n" : "\n");
  return wrong == 0;
}

}  // namespace

extern "C" [[noreturn]] void payload_main(void) {
  puts("payload: running\n");
  int failures = 0;
  kPage->count = ~uint64_t{0};
  uint64_t start[8] = {kTickStart, 0x23, reinterpret_cast<uint64_t>(kPage), 8, kPeriodMs};
  payload_smc(start);
  // The start clears the count; on a loaded host the first expiry may
  // already have come before the SMC returns.
  if (start[0] != 0 || kPage->count == ~uint64_t{0}) {
    puts("payload: FAIL: the tick did not start\n");
    semihost_exit(1);
  }
  puts("payload: secure tick started\n");

  // How the board's interrupt controller holds the kernel's interrupts: in
  // the table or not, then enabled (bit 0), group 0 (bit 1), edge (bit 2),
  // priority (bits 15-8), targets (bits 23-16).
  static const smc_case kStates[] = {
      {"state: secure timer, carrying the tick", {kIntState, 0x1, 29}, 4, {0, 0, 1, 0x10003}},
      {"state: watchdog bark", {kIntState, 0x1, 213}, 4, {0, 0, 1, 0x10007}},
      {"state: normal-world watchdog bite, all CPUs", {kIntState, 0x1, 61}, 4, {0, 0, 1, 0xf0003}},
      {"state: wake-up SGI", {kIntState, 0x1, 8}, 4, {0, 0, 1, 0x10007}},
      {"state: normal-world timer, not secure", {kIntState, 0x1, 30}, 4, {0, 0, 0, 0x18000}},
  };
  for (const smc_case& c : kStates) failures += run(c) ? 0 : 1;
  failures += hold_pass(1, 28, 27, 29) ? 0 : 1;
  failures += hold_pass(2, 1, 2, 0) ? 0 : 1;

  // FIQs also reach the kernel while it runs an SMC handler; the handler
  // goes on with its own registers intact and answers. A loaded host runs the
  // emulated CPU in bursts, so late expiries of the periodic timer fold into
  // one: only their arrival and the upper bound are fixed.
  uint64_t wait[8] = {kTickWait, 0x1, 50};
  payload_smc(wait);
  bool wait_ok = wait[0] == 0 && wait[1] == 0 && wait[2] >= 1 && wait[2] <= 60;
  puts("payload: expiries during a 50 ms handler ");
  puthex(wait[2]);
  puts(wait_ok ? "  ok\n" : "  WRONG\n");
  if (!wait_ok) ++failures;

  uint64_t stop[8] = {kTickStop, 0};
  payload_smc(stop);
  uint64_t seen = kPage->count;
  // The secure side counted every expiry it wrote here, and the interrupt
  // statistics counted every FIQ of the timer.
  bool counts_ok = stop[0] == 0 && stop[1] == 0 && stop[2] == seen && stop[3] >= seen &&
                   seen >= 2 * kFiqsPerPass;
  puts("payload: secure ticks ");
  puthex(stop[2]);
  puts(", timer FIQs counted ");
  puthex(stop[3]);
  puts(", seen ");
  puthex(seen);
  puts(counts_ok ? "  ok\n" : "  WRONG\n");
  if (!counts_ok) ++failures;

  // Refused starts and a stop with no tick running.
  static const smc_case kCases[] = {
      {"tick on a secure page", {kTickStart, 0x23, 0x0e000000, 8, 1}, 1, {-8}},
      {"tick with a short page", {kTickStart, 0x23, kNsBuffer + 0x10000, 4, 1}, 2, {-2, -16}},
      {"tick stop when stopped", {kTickStop, 0}, 2, {-2, -4}},
  };
  for (const smc_case& c : kCases) failures += run(c) ? 0 : 1;
  puts(failures == 0 ? "payload: PASS\n" : "payload: FAIL\n");
  semihost_exit(failures == 0 ? 0 : 1);
}
