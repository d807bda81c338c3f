// Normal-world payload of the FP/SIMD test: around SMCs of every path (ids
// the monitor answers, ids of the kernel's table, PSCI calls, the secure
// side's remote-invoke id, and calls during which secure FIQs arrive) the
// payload holds patterns in q0..q31, FPCR and FPSR and checks that each
// comes back unchanged. Runs on the test image, whose test-only periodic
// tick delivers the secure FIQs.
#include <stdint.h>

#include "tests/qemu/payload_lib.h"

namespace {

using namespace payload;

struct alignas(16) fp_state {
  uint64_t q[32][2];
  uint64_t fpcr;
  uint64_t fpsr;
  // What FPCR and FPSR took when loaded (not every bit is writable).
  uint64_t fpcr_loaded;
  uint64_t fpsr_loaded;
};
static_assert(__builtin_offsetof(fp_state, fpcr) == 0x200, "FPCR at 0x200");
static_assert(__builtin_offsetof(fp_state, fpcr_loaded) == 0x210, "loaded FPCR at 0x210");

extern "C" void payload_fp_smc(uint64_t* regs, const fp_state* in, fp_state* out);

constexpr uint64_t kTickStart = 0x3f000004;
constexpr uint64_t kTickStop = 0x3f000005;
constexpr uint64_t kTickWait = 0x3f000007;
constexpr uint64_t kTickPage = kNsBuffer + 0x10000;
constexpr uint64_t kClearPage = kNsBuffer + 0x20000;

struct fp_case {
  const char* what;
  uint64_t regs[8];
};

const fp_case kCases[] = {
    {"monitor: id 3", {3}},
    {"monitor: remote-invoke return id", {0x3400fa04}},
    {"monitor: CPU feature refused", {0x02000112, 0x0}},
    {"monitor: scratch read", {0x02000501, 0x2, 0x007b3000}},
    {"table: availability query", {0x02000601, 0x1, 0x0200030f}},
    {"table: unknown id", {0x02000999}},
    {"table: wrong argument count", {0x02000302, 0x1, kNsBuffer, 16}},
    {"table: security flags", {0x02000310, 0x0}},
    {"table: memory clear", {0x02000c04, 0x23, kClearPage, 0x1000}},
    {"table: watchdog configuration", {0x02000107, 0x1, 0x1}},
    {"table: remote invoke", {0x3300fa01, 0x224, kClearPage, 0x10, kClearPage + 0x100, 8}},
    {"PSCI: version", {0x84000000}},
    {"PSCI: features", {0x8400000a, 0x84000004}},
    {"PSCI: affinity info", {0x84000004, 0x1, 0x0}},
    {"FIQs during the call", {kTickWait, 0x1, 20}},
};

uint64_t pattern(uint64_t pass, uint64_t reg, uint64_t half) {
  return (0x5a5a000000000000ull ^ (pass << 52)) | (reg << 40) | (half << 36) |
         (0x01010101u * static_cast<uint32_t>(reg + 7 * pass + 1));
}

// Rounding mode, flush-to-zero, default NaN and alternative half precision;
// the condition flags, saturation and every cumulative exception flag.
constexpr uint64_t kFpcr[] = {0x07c00000, 0x02400000};
constexpr uint64_t kFpsr[] = {0xf800009f, 0x50000015};

fp_state g_in;
fp_state g_out;

// One call under the patterns of `pass`; prints what changed.
bool check(const fp_case& c, uint64_t pass) {
  for (uint64_t r = 0; r < 32; ++r) {
    g_in.q[r][0] = pattern(pass, r, 0);
    g_in.q[r][1] = pattern(pass, r, 1);
  }
  g_in.fpcr = kFpcr[pass];
  g_in.fpsr = kFpsr[pass];
  uint64_t regs[8];
  for (int i = 0; i < 8; ++i) regs[i] = c.regs[i];
  payload_fp_smc(regs, &g_in, &g_out);
  int wrong = 0;
  for (int r = 0; r < 32; ++r) {
    if (g_out.q[r][0] == g_in.q[r][0] && g_out.q[r][1] == g_in.q[r][1]) continue;
    puts("  q");
    puthex(static_cast<uint64_t>(r));
    puts(" became ");
    puthex(g_out.q[r][1]);
    puts(" ");
    puthex(g_out.q[r][0]);
    puts("\n");
    ++wrong;
  }
  if (g_out.fpcr != g_out.fpcr_loaded || g_out.fpcr_loaded != kFpcr[pass]) {
    puts("  FPCR became ");
    puthex(g_out.fpcr);
    puts("\n");
    ++wrong;
  }
  if (g_out.fpsr != g_out.fpsr_loaded || g_out.fpsr_loaded == 0) {
    puts("  FPSR became ");
    puthex(g_out.fpsr);
    puts("\n");
    ++wrong;
  }
  puts("fp: ");
  puts(c.what);
  puts(" -> ");
  puthex(regs[0]);
  puts(wrong == 0 ? "  kept\n" : "  CLOBBERED\n");
  return wrong == 0;
}

}  // namespace

extern "C" [[noreturn]] void payload_main(void) {
  puts("payload: running\n");
  int failures = 0;
  for (uint64_t pass = 0; pass < 2; ++pass) {
    for (const fp_case& c : kCases) failures += check(c, pass) ? 0 : 1;
  }
  // Again with the secure tick running: FIQs come between the calls and
  // during them.
  uint64_t start[8] = {kTickStart, 0x23, kTickPage, 8, 1};
  payload_smc(start);
  if (start[0] != 0) {
    puts("payload: FAIL: the tick did not start\n");
    semihost_exit(1);
  }
  for (int round = 0; round < 8; ++round) {
    for (const fp_case& c : kCases) failures += check(c, round & 1) ? 0 : 1;
  }
  uint64_t stop[8] = {kTickStop, 0};
  payload_smc(stop);
  // The tick ran during the calls. A loaded host runs the emulated CPU in
  // bursts, so a wait can end before a late expiry is taken: only that the
  // tick came at all is fixed.
  bool ticked = stop[0] == 0 && stop[2] >= 1;
  puts("payload: secure ticks during the calls ");
  puthex(stop[2]);
  puts(ticked ? "  ok\n" : "  WRONG\n");
  if (!ticked) ++failures;
  puts(failures == 0 ? "payload: PASS\n" : "payload: FAIL\n");
  semihost_exit(failures == 0 ? 0 : 1);
}
