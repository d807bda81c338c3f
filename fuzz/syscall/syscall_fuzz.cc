// The system-call gate over the host chip model, fed sequences of calls an
// app makes with arbitrary argument registers and arbitrary app memory.
// Each input starts from a fresh kernel with one app whose image has a
// writable region, a read-only region and nothing else; a secure page the
// app does not own holds a pattern. After every call the pattern and the
// read-only region must be whole (the kernel wrote only where the app may
// write), and the kernel may not stop.
//
// Input: a 16-bit little-endian length and that many bytes for the start of
// the writable region, then up to 16 calls of 51 bytes each: a byte that
// picks the call number, a 16-bit selector and six 64-bit arguments.
// Selector bits 2i..2i+1 shape argument i: 0 a small value, 1 an address in
// the writable region, 2 an address in the read-only region, 3 an address
// in the secure page.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "fuzz/common/fuzz_fail.h"
#include "fuzz/common/kernel_halt.h"
#include "platform/soc/soc.h"
#include "secure/apps/app_deps.h"
#include "secure/apps/app_mgr.h"
#include "secure/apps/app_syscall.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/sched.h"
#include "secure/kernel/smc.h"
#include "secure/kernel/target_layout.h"
#include "secure/kernel/testing/host_kernel.h"

namespace {

constexpr uint64_t kRw = 0x84000000, kRwSize = 0x8000;
constexpr uint64_t kRo = kRw + kRwSize, kRoSize = 0x1000;
constexpr uint64_t kCanary = tzbsp_layout::kKernelRegionBase;
constexpr uint64_t kCanarySize = 0x1000;
constexpr uint8_t kPattern = 0xa5;
constexpr size_t kCallBytes = 51;
constexpr size_t kMaxCalls = 16;

// Every number the gate serves that neither ends the app nor parks its
// thread.
const int32_t kNumbers[] = {
    -0xfc, -0xfb, -0xfa, -0xf9, -0xf8, -0xf7, -0xf6, -0xf5, -0xf3, -0x7a, -0x79, -0x73, -0x72,
    -0x6e, -0x6d, -0x6c, -0x6b, -0x6a, -0x69, -0x68, -0x67, -0x61, -0x60, -0x5f, -0x5e, -0x5d,
    -0x5c, -0x5b, -0x53, -0x4f, -0x4b, -0x43, -0x42, -0x3b, -0x3a, -0x39, -0x38, -0x32, -0x30,
    -0x2f, -0x2b, -0x2a, -0x29, -0x28, -0x27, -0x26, -0x25, -0x24, -0x23, -0x22, -0x21, -0x20,
    -0x1f, -0x1e, -0xe,  -0xd,  -0xa,  -0x9,  -0x8,  -0x3,  -0x2,  -0x1};

tzbsp_app_ctx g_ctx;
uint8_t* g_rw;
uint8_t* g_ro;
uint8_t* g_canary;
uint8_t g_ro_copy[kRoSize];

uint64_t Word(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

void FreshKernel() {
  tzbsp_host_kernel_reset();
  tzbsp_heap_deinit();
  tzbsp_smc_results_forget();
  tzbsp_app_deps_reset();
  tzbsp_app_mgr_init();
  tzbsp_sched_core_init();
  memset(&g_ctx, 0, sizeof(g_ctx));
  g_ctx.app_id = 1;
  g_ctx.run_state = 1;
  g_ctx.wait_state = TZBSP_APP_WAIT_NONE;
  g_ctx.regions[0] = {kRw, kRw, kRwSize, TZBSP_PERM_R | TZBSP_PERM_W, 0, kRwSize};
  g_ctx.regions[1] = {kRo, kRo, kRoSize, TZBSP_PERM_R, 0, kRoSize};
  tzbsp_cur_app()->app = &g_ctx;
  memset(g_rw, 0, kRwSize);
  for (uint64_t i = 0; i < kRoSize; ++i) g_ro[i] = static_cast<uint8_t>(i * 7);
  memcpy(g_ro_copy, g_ro, kRoSize);
  memset(g_canary, kPattern, kCanarySize);
}

uint64_t Shape(uint32_t how, uint64_t raw) {
  switch (how & 3) {
    case 1:
      return kRw + raw % kRwSize;
    case 2:
      return kRo + raw % kRoSize;
    case 3:
      return kCanary + raw % kCanarySize;
    default:
      return raw & 0xffff;
  }
}

void Check(int32_t number) {
  for (uint64_t i = 0; i < kCanarySize; ++i) {
    if (g_canary[i] != kPattern) fuzz_fail("call %d wrote the secure page", number);
  }
  if (memcmp(g_ro, g_ro_copy, kRoSize) != 0) fuzz_fail("call %d wrote read-only memory", number);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tzbsp_host_kernel_reset();
  g_rw = static_cast<uint8_t*>(soc::MapArena(kRw, kRwSize));
  g_ro = static_cast<uint8_t*>(soc::MapArena(kRo, kRoSize));
  g_canary = static_cast<uint8_t*>(soc::MapArena(kCanary, kCanarySize));
  soc::SetHostMemoryOutsideArenas(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t rw_length = (data[0] | data[1] << 8) % 0x1000;
  if (size < 2 + rw_length) return 0;
  FreshKernel();
  memcpy(g_rw, data + 2, rw_length);
  const uint8_t* call = data + 2 + rw_length;
  size_t left = size - 2 - rw_length;
  for (size_t n = 0; n < kMaxCalls && left >= kCallBytes; ++n, call += kCallBytes) {
    left -= kCallBytes;
    const int32_t number = kNumbers[call[0] % (sizeof(kNumbers) / sizeof(kNumbers[0]))];
    const uint32_t selector = call[1] | call[2] << 8;
    tzbsp_host_regs regs = {};
    for (int i = 0; i < 6; ++i) regs.x[4 + i] = Shape(selector >> (2 * i), Word(call + 3 + 8 * i));
    uint32_t code = 0;
    if (!fuzz_run_kernel([&] { syscall(number, regs); }, &code)) {
      fuzz_fail("call %d halted the kernel with code %u", number, code);
    }
    if (regs.x[2] != 0 || regs.x[3] != 0 || regs.x[4] != 0 || regs.x[1] > 0xffffffffu) {
      if (number != -0xf3 && number != -0x1)
        fuzz_fail("call %d broke the result registers", number);
    }
    Check(number);
  }
  return 0;
}
