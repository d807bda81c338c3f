// The longest time one SMC of the kernel's table, and one command of the bus
// load monitor, holds the CPU on the host chip, whatever arguments the normal
// world passes. Every table row is called through the dispatcher with each
// of a set of hostile argument shapes, from a freshly reset kernel each time:
// buffers over the whole page-ownership record, 4 GiB ranges that end inside
// it, cross its end or start past it, ranges below DDR and wrapping ones, and
// the largest values. Then each bus-monitor command runs on a channel
// configured with the slowest filter settings the commands accept: the
// longest windows, a one-tick sample period and the filter shifts and busy
// thresholds that take longest to settle. Prints one line per id or command
// with its slowest call in microseconds and the arguments that took it, and
// the slowest of all. Last come the calls whose cost follows a buffer with
// memory behind it: the metadata search, the memory clear and assignments
// of many ranges that each cover a large part of the record.
// Run: smc_worst_case_bench [repeats, default 3] [buffers: only those last].
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/common/kernel_halt.h"
#include "platform/soc/soc.h"
#include "secure/access/ac_assign.h"
#include "secure/access/ac_lock.h"
#include "secure/access/ac_range.h"
#include "secure/access/busmon.h"
#include "secure/apps/app_deps.h"
#include "secure/apps/app_mgr.h"
#include "secure/crypto/ce_api.h"
#include "secure/crypto/ce_engine.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/sched.h"
#include "secure/kernel/smc.h"
#include "secure/kernel/testing/host_kernel.h"

namespace {

using Clock = std::chrono::steady_clock;

// Not timed: the stops the services define for a request.
constexpr uint32_t kSkippedIds[] = {0x02000108, 0x0200010d};

void FreshKernel() {
  tzbsp_host_kernel_reset();
  tzbsp_heap_deinit();
  tzbsp_smc_results_forget();
  tzbsp_ce_driver_forget();
  tzbsp_ce_api_forget();
  tzbsp_app_deps_reset();
  tzbsp_sched_core_init();
  tzbsp_app_mgr_init();
  busmon_reset();
  g_tzbsp_ddr_ranges[0][0] = {kTestDdrBase, kTestDdrSize, 0, {}};
}

struct Span {
  uint64_t addr, len;
};

std::vector<Span> HostileBuffers() {
  const uint64_t base = g_tzbsp_ac_table.ddr_base;
  const uint64_t end = base + uint64_t{TZBSP_AC_TABLE_PAGES} * TZBSP_AC_PAGE;
  const uint64_t four_gib = uint64_t{1} << 32;
  return {
      {base, end - base},             // the whole record, all the normal world's
      {base, four_gib},               // 4 GiB ending inside it
      {end - 0x80000000, four_gib},   // 4 GiB across its end
      {end, four_gib},                // 4 GiB past it
      {base + 0x1000, four_gib - 1},  // unaligned, ending inside
      {0x3d, 0x6f58954c},             // from below DDR
      {end - 0x1000, ~uint64_t{0}},   // wrapping
      {base, 0xffffffff},
  };
}

const uint64_t kValues[] = {0, 1, 0xffffffff, ~uint64_t{0}, 0x80000000};

// Argument registers x2.. for one row, with buffer pairs from b and values
// from v.
void Shape(const tzbsp_smc_entry& row, const Span& b, uint64_t v, uint64_t* block,
           uint64_t* extra) {
  const uint32_t n = row.param_spec & 0xf;
  uint64_t args[10];
  for (uint64_t& a : args) a = v;
  for (uint32_t i = 0; i < n && i < 10; ++i) {
    const uint32_t type = (row.param_spec >> (4 + 2 * i)) & 3;
    if ((type == 1 || type == 2) && i + 1 < 10) {
      args[i] = b.addr;
      args[i + 1] = b.len;
      ++i;
    }
  }
  block[0] = row.id;
  block[1] = row.param_spec;
  for (int i = 0; i < 6; ++i) block[2 + i] = args[i];
  if (n >= 5) {
    for (int i = 3; i < 10; ++i) extra[i - 3] = args[i];
    (void)extra;
    block[5] = kTestDdrBase;
  }
}

// One dispatch in microseconds; negative when the kernel stopped.
double TimeDispatch(uint64_t* block) {
  uint32_t code = 0;
  double us = -1;
  const auto t0 = Clock::now();
  const bool returned = fuzz_run_kernel([&] { tzbsp_smc_dispatch(block); }, &code);
  const auto t1 = Clock::now();
  if (returned) us = std::chrono::duration<double, std::micro>(t1 - t0).count();
  return us;
}

struct Worst {
  double us = 0;
  uint64_t regs[8] = {};
};

void Report(const char* what, uint64_t id, const Worst& w) {
  std::printf("%-10s %#010llx  %9.1f us  x2..x5 = %#llx %#llx %#llx %#llx\n", what,
              static_cast<unsigned long long>(id), w.us, static_cast<unsigned long long>(w.regs[2]),
              static_cast<unsigned long long>(w.regs[3]),
              static_cast<unsigned long long>(w.regs[4]),
              static_cast<unsigned long long>(w.regs[5]));
}

double TableRows(int repeats) {
  double slowest = 0;
  for (uint32_t r = 0; r < g_tzbsp_smc_table_size; ++r) {
    const tzbsp_smc_entry& row = g_tzbsp_smc_table[r];
    bool halts = false;
    for (uint32_t id : kSkippedIds) halts = halts || row.id == id;
    if (halts) continue;
    Worst worst;
    FreshKernel();
    for (const Span& b : HostileBuffers()) {
      for (uint64_t v : kValues) {
        for (int k = 0; k < repeats; ++k) {
          FreshKernel();
          // The rest of a long argument list lies at the start of DDR.
          uint64_t* extra = static_cast<uint64_t*>(phys_ptr(kTestDdrBase, 0x1000));
          uint64_t block[8];
          Shape(row, b, v, block, extra);
          uint64_t request[8];
          std::memcpy(request, block, sizeof(request));
          const double us = TimeDispatch(block);
          if (us > worst.us) {
            worst.us = us;
            std::memcpy(worst.regs, request, sizeof(request));
          }
        }
      }
    }
    Report("smc", row.id, worst);
    if (worst.us > slowest) slowest = worst.us;
  }
  return slowest;
}

// The bus monitor's SMC with one command.
double Busmon(uint64_t cmd, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0, uint64_t a4 = 0,
              uint64_t a5 = 0) {
  uint64_t block[8] = {0x02000904, 0x6, cmd, a1, a2, a3, a4, a5};
  return TimeDispatch(block);
}

// Configures channel c with the slowest filter the commands accept; the last
// configuration word starts it (and computes its first two thresholds).
void SlowChannel(uint32_t c) {
  Busmon(5, c, 2, 3, 4);
  Busmon(6, c, 9, 19, 1);  // rise and fall shifts, a one-tick period
  Busmon(7, c, 1, 2);      // clock thresholds
  for (uint64_t cmd = 8; cmd <= 10; ++cmd) Busmon(cmd, c, 7, 5001);
  for (uint64_t cmd = 11; cmd <= 16; ++cmd) Busmon(cmd, c, 0xffffffff, 100000000);
  Busmon(18, c, 1, 1, 1000, 1);
  Busmon(17, c, 1);
}

double BusmonCommands(int repeats) {
  double slowest = 0;
  struct Command {
    uint64_t cmd, a1, a2, a3, a4, a5;
  };
  const Command kCommands[] = {
      {0, 0, 0, 0, 0, 0},
      {1, 0, 0, 0, 0, 0},
      {2, 0, 0, 0, 0, 0},
      {3, 0, 0xffffffff, 0, 0, 0},
      {3, 0, 0, 0, 0, 0},
      {4, 0, 0, 0, 0, 0},
      {5, 0, 2, 3, 4, 0},
      {6, 0, 9, 19, 1, 0},
      {6, 0, 18, 4, 1, 0},
      {7, 0, 0xffffffff, 0xffffffff, 0, 0},
      {8, 0, 7, 5001, 0, 0},
      {9, 0, 6667, 1, 0, 0},
      {10, 0, 5001, 7, 0, 0},
      {11, 0, 0xffffffff, 0xffffffff, 0, 0},
      {12, 0, 100000000, 0xffffffff, 0, 0},
      {13, 0, 0xffffffff, 1000000, 0, 0},
      {14, 0, 0xffffffff, 0xffffffff, 0, 0},
      {15, 0, 0xffffffff, 100000000, 0, 0},
      {16, 0, 0xffffffff, 0xffffffff, 0, 0},
      {17, 0, 0xffffffff, 0, 0, 0},
      {18, 0, 0xffffffff, 1, 0xffffffff, 0xffffffff},
      {19, 0, 3, 0x7f, 7, 3},
      {20, 1, 0, 0, 0, 0},
  };
  for (const Command& c : kCommands) {
    Worst worst;
    for (int k = 0; k < repeats; ++k) {
      FreshKernel();
      SlowChannel(0);
      SlowChannel(1);
      uint64_t block[8] = {0x02000904, 0x6, c.cmd, c.a1, c.a2, c.a3, c.a4, c.a5};
      uint64_t request[8];
      std::memcpy(request, block, sizeof(request));
      const double us = TimeDispatch(block);
      if (us > worst.us) {
        worst.us = us;
        std::memcpy(worst.regs, request, sizeof(request));
      }
    }
    char what[16];
    std::snprintf(what, sizeof(what), "busmon %llu", static_cast<unsigned long long>(c.cmd));
    Report(what, 0x02000904, worst);
    if (worst.us > slowest) slowest = worst.us;
  }
  // The configuration that starts a channel computes two thresholds.
  Worst start;
  for (int k = 0; k < repeats; ++k) {
    FreshKernel();
    SlowChannel(0);
    Busmon(4, 0);
    Busmon(17, 0, 0);
    uint64_t block[8] = {0x02000904, 0x6, 17, 0, 1, 0, 0, 0};
    const double us = TimeDispatch(block);
    if (us > start.us) {
      start.us = us;
      std::memcpy(start.regs, block, sizeof(block));
    }
  }
  Report("busmon cfg", 0x02000904, start);
  return slowest > start.us ? slowest : start.us;
}

// The download service's metadata parse (0x02000706) searches the buffer it
// is given for the metadata's opening tag, so with memory behind the whole
// buffer its cost follows the length the caller passes: one call over a
// buffer of len bytes at at filled with fill and without the tag, in
// microseconds (negative: the call did not reach the search).
double MetadataSearch(uint64_t at, uint64_t len, uint8_t fill) {
  FreshKernel();
  uint8_t* mem = static_cast<uint8_t*>(soc::MapArena(at, len));
  if (mem == nullptr) return -1;
  std::memset(mem, fill, len);
  uint64_t block[8] = {0x02000706, 0x82, len, at, 0, 0, 0, 0};
  TimeDispatch(block);  // the first call also brings the arena's pages in
  block[0] = 0x02000706;
  block[1] = 0x82;
  block[2] = len;
  block[3] = at;
  const double us = TimeDispatch(block);
  return block[0] == 0 ? us : -1;
}

// The memory clear (0x02000c04) over len bytes of normal-world memory at at:
// the buffer lock, the zeroing and the unlock, in microseconds (negative:
// the call failed).
double MemoryClear(uint64_t at, uint64_t len) {
  FreshKernel();
  // The host chip's protection units are not set up here: the buffer lock
  // leaves them alone, as on a target whose start-up skips them.
  g_tzbsp_ac_mode_word = 1;
  if (soc::MapArena(at, len) == nullptr) return -1;
  uint64_t block[8] = {0x02000c04, 0x23, at, len, 0, 0, 0, 0};
  TimeDispatch(block);  // brings the arena's pages in
  uint64_t again[8] = {0x02000c04, 0x23, at, len, 0, 0, 0, 0};
  const double us = TimeDispatch(again);
  return again[0] == 0 ? us : -1;
}

// A memory assignment (0x02000c16) whose range list holds n copies of one
// range, from VM 3 to VM 3 read-write, with the lists in memory given to VM
// 4: in microseconds, *code the request's outcome.
double ManyRanges(uint32_t n, uint64_t start, uint64_t length, uint64_t* code) {
  const uint64_t lists = 0x82000000;  // apart from the other rows' arenas
  FreshKernel();
  g_tzbsp_ac_mode_word = 1;  // as for the memory clear
  uint8_t* mem = static_cast<uint8_t*>(soc::MapArena(lists, 0x600000));
  if (mem == nullptr || n * 16ull > 0x400000) return -1;
  const tzbsp_ac_mem_range area = {lists, 0x600000};
  const uint32_t from[] = {3};
  const tzbsp_ac_dst_vm to[] = {{4, 6, {}}};
  if (tzbsp_ac_assign_ranges(&area, sizeof(area), from, sizeof(from), to, sizeof(to)) != 0) {
    return -1;
  }
  for (uint32_t i = 0; i < n; ++i) {
    std::memcpy(mem + 16 * i, &start, 8);
    std::memcpy(mem + 16 * i + 8, &length, 8);
  }
  const uint32_t src = 3, dst[6] = {3, 6, 0, 0, 0, 0};
  std::memcpy(mem + 0x400000, &src, 4);
  std::memcpy(mem + 0x401000, dst, sizeof(dst));
  // The arguments past the third, 32-bit words in VM 4's memory as well.
  const uint32_t extra[4] = {4, static_cast<uint32_t>(lists + 0x401000), sizeof(dst), 0};
  std::memcpy(mem + 0x402000, extra, sizeof(extra));
  uint64_t block[8] = {0x02000c16,       0x1117,           lists, n * 16ull,
                       lists + 0x400000, lists + 0x402000, 0,     0};
  const double us = TimeDispatch(block);
  *code = block[1];
  if (block[0] != 0) std::printf("assignment: status %lld\n", static_cast<long long>(block[0]));
  return block[0] == 0 ? us : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::atoi(argv[1]) : 3;
  tzbsp_host_kernel_reset();
  // Normal-world memory for the argument lists of long calls.
  soc::MapArena(kTestDdrBase, 0x100000);
  soc::SetHostMemoryOutsideArenas(false);
  // A second argument "buffers" times only the calls over large buffers.
  const bool all = argc < 3 || std::strcmp(argv[2], "buffers") != 0;
  const double table = all ? TableRows(repeats) : 0;
  const double busmon = all ? BusmonCommands(repeats) : 0;
  // Searches, clears and assignments over buffers with real memory behind
  // them: their cost follows the buffer, so each prints ms per GiB too.
  const uint64_t kMiB = 1 << 20;
  for (uint64_t len : {4 * kMiB, 256 * kMiB, uint64_t{0x78000000}}) {
    for (uint8_t fill : {uint8_t{0}, uint8_t{'<'}}) {
      const double us = MetadataSearch(len > 4 * kMiB ? 0x88000000 : 0x84000000, len, fill);
      std::printf("metadata search over %7.1f MiB of %s  %10.1f us  %7.1f ms/GiB\n",
                  len / double(kMiB), fill ? "'<'" : "0s ", us, us / 1e3 * (1 << 30) / len);
    }
  }
  // The largest normal-world range below 4 GiB past the secure carve-out.
  // The clear zeroes the buffer, and its unlock once more: beside it, one
  // plain memset of the same buffer.
  for (uint64_t len : {256 * kMiB, uint64_t{0x100000000} - 0x88000000}) {
    const double us = MemoryClear(0x88000000, len);
    std::printf("memory clear of %7.1f MiB              %10.1f us  %7.1f ms/GiB\n",
                len / double(kMiB), us, us / 1e3 * (1 << 30) / len);
    void* mem = soc::MapArena(0x88000000, len);
    const auto t0 = Clock::now();
    std::memset(mem, 0, len);
    const double set_us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    std::printf("  memset of the same buffer              %10.1f us  %7.1f ms/GiB\n", set_us,
                set_us / 1e3 * (1 << 30) / len);
  }
  const uint64_t record_end = kTestDdrBase + uint64_t{TZBSP_AC_TABLE_PAGES} * TZBSP_AC_PAGE;
  const struct {
    const char* what;
    uint64_t start, length;
  } kAssigned[] = {
      {"whole record", kTestDdrBase, record_end - kTestDdrBase},
      {"4 GiB of VM 3", 0x100000000ull, 0x100000000ull},
  };
  for (const auto& a : kAssigned) {
    for (uint32_t n : {1u, 1024u, 65536u}) {
      uint64_t code = 0;
      const double us = ManyRanges(n, a.start, a.length, &code);
      std::printf("assignment of %5u ranges, %-13s %10.1f us  outcome %llu\n", n, a.what, us,
                  static_cast<unsigned long long>(code));
    }
  }
  std::printf("slowest SMC of the table: %.1f us\n", table);
  std::printf("slowest bus-monitor command: %.1f us\n", busmon);
  return 0;
}
