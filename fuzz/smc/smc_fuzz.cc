// The SMC dispatcher over the host chip model, fed sequences of calls with
// arbitrary x0..x7 and arbitrary normal-world memory. Each input starts from a
// fresh kernel. The normal world owns one 1 MiB window of DDR (every other DDR
// page is marked secure), only arenas back physical addresses, and a secure
// page the kernel never uses holds a pattern: after every call the pattern
// must be whole, so nothing was written outside normal-world memory. The
// kernel may stop only through the halts the services define for hostile
// requests; any other halt or memory error is a finding.
//
// Input: a 16-bit little-endian length and that many bytes for the start of
// the normal-world window, then up to 16 calls of 66 bytes each: a 16-bit
// selector and x0..x7. Selector bits 2i-4..2i-3 shape register xi (i = 2..7):
// 0 a small value, 1 an address in the normal-world window, 2 an address in
// the secure pattern page, 3 the value as given when bit 13 is set (else a
// small one: a range check walks every page of a range of up to 4 GiB, and
// long walks in every call would slow the search); bit 12 takes x0 (as a row
// index, with its bits 62 and 63 as the call's convention bits) and x1 from
// the kernel's table, so that most calls reach a handler.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "fuzz/common/fuzz_fail.h"
#include "fuzz/common/kernel_halt.h"
#include "platform/soc/lmh_model.h"
#include "platform/soc/soc.h"
#include "secure/access/ac_range.h"
#include "secure/access/lmh.h"
#include "secure/apps/app_deps.h"
#include "secure/apps/app_mgr.h"
#include "secure/crypto/ce_api.h"
#include "secure/crypto/ce_engine.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/sched.h"
#include "secure/kernel/smc.h"
#include "secure/kernel/target_layout.h"
#include "secure/kernel/testing/host_kernel.h"

extern "C" bool g_tzbsp_interim_env_busy;

namespace {

constexpr uint64_t kNsBase = 0x80000000;
constexpr uint64_t kNsSize = 0x100000;
// Secure memory no service uses: the start of the kernel's region.
constexpr uint64_t kCanary = tzbsp_layout::kKernelRegionBase;
constexpr uint64_t kCanarySize = 0x4000;
constexpr uint8_t kPattern = 0xa5;
constexpr size_t kCallBytes = 66;
constexpr size_t kMaxCalls = 16;
// The board's chip (72) and limits-management nodes with three entries,
// eight pairs in two banks and two positions each, so that the
// limits-management commands reach real nodes.
constexpr uint32_t kChipVersion = 0x30000100;
constexpr uint32_t kLmhVersion = 0x10020000;
constexpr uint32_t kLmhCaps = 8 | 9u << 5 | 3u << 9 | 8u << 13 | 3u << 18 | 2u << 22;

// The stops the services define for a request (table id, halt code).
struct AllowedHalt {
  uint32_t id;
  uint32_t code;
};
const AllowedHalt kAllowedHalts[] = {
    // When crash dumps are allowed: the watchdog debug request stops through
    // the fatal path, the halt request spins with interrupts masked.
    {0x02000108, TZBSP_ERR_SEC_WDT_TIM_TRIG},
    {0x0200010d, kFuzzKernelSpin},
};

bool HaltAllowed(uint64_t x0, uint32_t code) {
  const tzbsp_smc_entry* row = tzbsp_smc_lookup(static_cast<uint32_t>(x0));
  if (row == nullptr) return false;
  for (const AllowedHalt& h : kAllowedHalts) {
    if (h.id == row->id && h.code == code) return true;
  }
  return false;
}

uint8_t* g_canary;
soc::LmhModel g_lmh_model;

uint64_t Word(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

void FreshKernel() {
  tzbsp_host_kernel_reset();
  // The heap, the dispatcher's result words and the crypto engine's driver
  // state of the last input lived in memory the reset cleared.
  tzbsp_heap_deinit();
  tzbsp_smc_results_forget();
  tzbsp_ce_driver_forget();
  tzbsp_ce_api_forget();
  tzbsp_app_deps_reset();
  // The scheduler is up before any SMC: the listener answers find threads by
  // id.
  tzbsp_sched_core_init();
  tzbsp_app_mgr_init();
  // The normal-world object table a loaded privileged service image brings,
  // so that SMC 0x3400fa04 reaches it.
  static const char kTableDesc[] = "o=20;p=2,3,4,5";
  tzbsp_nw_obj_table_create(kTableDesc, sizeof(kTableDesc) - 1, 0, nullptr);
  // The platform start-up brings the limits manager up before the SMC loop
  // serves anything: its commands act on the controller that start-up
  // creates (without it every command that takes the controller stops the
  // kernel, which no booted kernel can meet).
  soc::PokeRegister(tzbsp_layout::kChipVersionReg, kChipVersion);
  g_lmh_model = soc::LmhModel();
  g_lmh_model.Attach();
  g_lmh_model.SetIdentity(kLmhVersion, kLmhCaps);
  tzbsp_lmh_reset();
  uint32_t code = 0;
  if (!fuzz_run_kernel([] { tzbsp_lmh_init(); }, &code)) {
    fuzz_fail("the limits-management start-up halted the kernel with code %u", code);
  }
  // The DDR channel that holds the normal world's pages, as the board
  // describes it: locking such a page programs a partition on it.
  g_tzbsp_ddr_ranges[0][0] = {kTestDdrBase, kTestDdrSize, 0, {}};
  g_tzbsp_interim_env_busy = false;
  memset(g_canary, kPattern, kCanarySize);
  // Every DDR page outside the window goes to the secure side.
  tzbsp_ac_table& t = g_tzbsp_ac_table;
  if (t.ddr_base > kNsBase) fuzz_fail("DDR starts above the normal-world window");
  const uint64_t first = (kNsBase - t.ddr_base) / TZBSP_AC_PAGE;
  const uint64_t after = first + kNsSize / TZBSP_AC_PAGE;
  memset(t.owners, TZBSP_AC_WRITABLE | 1, first);
  memset(t.owners + after, TZBSP_AC_WRITABLE | 1, TZBSP_AC_TABLE_PAGES - after);
}

uint64_t Shape(uint32_t how, bool as_given, uint64_t raw) {
  switch (how & 3) {
    case 1:
      return kNsBase + raw % kNsSize;
    case 2:
      return kCanary + raw % kCanarySize;
    case 3:
      if (as_given) return raw;
      [[fallthrough]];
    default:
      return raw & 0xffff;
  }
}

void CheckCanary(uint64_t id) {
  static uint8_t pattern[kCanarySize];
  if (pattern[0] != kPattern) memset(pattern, kPattern, sizeof(pattern));
  if (memcmp(g_canary, pattern, kCanarySize) == 0) return;
  for (uint64_t i = 0; i < kCanarySize; ++i) {
    if (g_canary[i] != kPattern) {
      fuzz_fail("SMC %#llx wrote secure memory at %#llx", static_cast<unsigned long long>(id),
                static_cast<unsigned long long>(kCanary + i));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tzbsp_host_kernel_reset();
  soc::MapArena(kNsBase, kNsSize);
  g_canary = static_cast<uint8_t*>(soc::MapArena(kCanary, kCanarySize));
  soc::SetHostMemoryOutsideArenas(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t ns_length = (data[0] | data[1] << 8) % 0x2000;
  if (size < 2 + ns_length) return 0;
  FreshKernel();
  memcpy(phys_ptr(kNsBase, kNsSize), data + 2, ns_length);
  const uint8_t* call = data + 2 + ns_length;
  size_t left = size - 2 - ns_length;

  for (size_t n = 0; n < kMaxCalls && left >= kCallBytes; ++n, call += kCallBytes) {
    left -= kCallBytes;
    const uint32_t selector = call[0] | call[1] << 8;
    uint64_t block[8];
    for (int i = 0; i < 8; ++i) block[i] = Word(call + 2 + 8 * i);
    if (selector & (1u << 12)) {
      const tzbsp_smc_entry& row = g_tzbsp_smc_table[block[0] % g_tzbsp_smc_table_size];
      block[0] = row.id | (block[0] >> 32 & 0xc0000000u);
      block[1] = row.param_spec;
    }
    const bool as_given = (selector & (1u << 13)) != 0;
    for (int i = 2; i < 8; ++i) block[i] = Shape(selector >> (2 * i - 4), as_given, block[i]);

    uint64_t request[8];
    memcpy(request, block, sizeof(request));
    uint32_t code = 0;
    if (!fuzz_run_kernel([&] { tzbsp_smc_dispatch(block); }, &code)) {
      // A defined stop ends the sequence; the next input boots afresh.
      if (HaltAllowed(request[0], code)) return 0;
      fuzz_fail("SMC %#llx (%#llx, %#llx, %#llx) halted the kernel with code %u",
                static_cast<unsigned long long>(request[0]),
                static_cast<unsigned long long>(request[1]),
                static_cast<unsigned long long>(request[2]),
                static_cast<unsigned long long>(request[3]), code);
    }
    CheckCanary(request[0]);
  }
  return 0;
}
