// Normal-world payload for PSCI on all four CPUs: CPU 0 turns CPUs 1-3 on
// (each reports the context id it entered with), checks AFFINITY_INFO and
// the CPU_ON errors, lets all four CPUs issue SMCs at once and checks every
// answer, turns CPU 3 off and on again (it comes back through the warm
// boot with the new context id), does the same for the whole second
// cluster, and asks for SYSTEM_OFF and SYSTEM_RESET.
#include <stdint.h>

#include "tests/qemu/payload_lib.h"

extern "C" void payload_secondary_entry(void);

namespace {

using namespace payload;

constexpr uint64_t kPsciVersion = 0x84000000;
constexpr uint64_t kCpuSuspend = 0xc4000001;
constexpr uint64_t kCpuOff = 0x84000002;
constexpr uint64_t kCpuOn = 0xc4000003;
constexpr uint64_t kAffinityInfo = 0x84000004;
constexpr uint64_t kSystemOff = 0x84000008;
constexpr uint64_t kSystemReset = 0x84000009;
constexpr uint32_t kRounds = 200;
// CPU_OFF passes this in its unused argument registers: a CPU that came
// back from CPU_OFF through the call's return would see it in x1.
constexpr uint64_t kOffMarker = 0x5a5a;

enum : uint32_t { kIdle = 0, kRunMix = 1, kTurnOff = 2 };

struct cpu_slot {
  volatile uint64_t context;  // the context id the CPU entered with
  volatile uint64_t x1;
  volatile uint64_t el;
  volatile uint32_t command;
  volatile uint32_t rounds;  // SMC rounds done
  volatile uint32_t wrong;   // wrong answers among them
  volatile uint64_t off_answer;
};
cpu_slot g_cpu[4];

// One round of the SMC mix; the number of wrong answers.
uint32_t smc_round(uint32_t cpu) {
  struct mix_case {
    uint64_t regs[4];
    int words;
    int64_t expect[4];
  };
  // The table SMC gets this CPU's own normal-world buffer in x2.
  constexpr uint64_t kTableId = 0x02000302;
  static const mix_case kCases[] = {
      {{0x8200ff00}, 1, {81}},
      {{0x8200ff01}, 4, {1, 2, 3, 4}},
      {{kTableId, 0x22, 0, 16}, 2, {-2, -4}},
      {{0x02000601, 0x1, 0x0200030f}, 2, {0, 1}},
      {{kPsciVersion}, 1, {0x10000}},
  };
  uint32_t wrong = 0;
  for (const mix_case& c : kCases) {
    uint64_t out[4];
    uint64_t x2 = c.regs[0] == kTableId ? kNsBuffer + 0x1000 * cpu : c.regs[2];
    smc(c.regs[0], c.regs[1], x2, c.regs[3], out);
    for (int i = 0; i < c.words; ++i) {
      if (static_cast<int64_t>(out[i]) != c.expect[i]) {
        ++wrong;
        break;
      }
    }
  }
  return wrong;
}

void run_mix(uint32_t cpu) {
  for (uint32_t i = 0; i < kRounds; ++i) {
    g_cpu[cpu].wrong = g_cpu[cpu].wrong + smc_round(cpu);
    g_cpu[cpu].rounds = i + 1;
  }
}

bool cpu_on(uint32_t cpu, uint64_t context) {
  g_cpu[cpu].context = 0;
  puts("CPU_ON cpu ");
  puthex(cpu);
  if (!expect("", smc(kCpuOn, cpu, reinterpret_cast<uint64_t>(&payload_secondary_entry), context),
              0)) {
    return false;
  }
  if (!wait_for([cpu] { return g_cpu[cpu].context != 0; }, 5000)) {
    puts("cpu ");
    puthex(cpu);
    puts(" did not start\n");
    return false;
  }
  puts("cpu ");
  puthex(cpu);
  puts(" entered at EL");
  putc(static_cast<char>('0' + g_cpu[cpu].el));
  puts(" with context id ");
  puthex(g_cpu[cpu].context);
  puts(", x1 ");
  puthex(g_cpu[cpu].x1);
  puts("\n");
  return g_cpu[cpu].context == context && g_cpu[cpu].el == 2;
}

}  // namespace

extern "C" void payload_secondary(uint64_t context, uint64_t x1, uint64_t cpu) {
  cpu_slot& me = g_cpu[cpu & 3];
  uint64_t el;
  asm volatile("mrs %0, currentel" : "=r"(el));
  me.command = kIdle;
  me.x1 = x1;
  me.el = (el >> 2) & 3;
  asm volatile("dmb sy" ::: "memory");
  me.context = context;
  for (;;) {
    uint32_t command = me.command;
    if (command == kRunMix) {
      me.command = kIdle;
      run_mix(static_cast<uint32_t>(cpu));
    } else if (command == kTurnOff) {
      me.command = kIdle;
      me.off_answer = smc(kCpuOff, kOffMarker, kOffMarker, kOffMarker);
    }
  }
}

extern "C" [[noreturn]] void payload_main(void) {
  int failures = 0;
  auto check = [&failures](bool ok) { failures += ok ? 0 : 1; };
  puts("payload: smp\n");

  check(expect("AFFINITY_INFO cpu 0x1 before CPU_ON", smc(kAffinityInfo, 1, 0), 1));
  for (uint32_t cpu = 1; cpu < 4; ++cpu) check(cpu_on(cpu, 0x1000 + cpu));
  for (uint32_t cpu = 1; cpu < 4; ++cpu) {
    check(expect("AFFINITY_INFO after CPU_ON", smc(kAffinityInfo, cpu, 0), 0));
  }
  check(expect("AFFINITY_INFO cpu 0x1 level 1", smc(kAffinityInfo, 1, 1), 0));
  check(expect("AFFINITY_INFO above the root", smc(kAffinityInfo, 1, 3), -2));
  check(expect("AFFINITY_INFO unknown MPIDR", smc(kAffinityInfo, 4, 0), -2));
  check(expect("CPU_ON running cpu 0x1",
               smc(kCpuOn, 1, reinterpret_cast<uint64_t>(&payload_secondary_entry), 0x77), -4));
  check(expect("CPU_ON unknown MPIDR 0x4",
               smc(kCpuOn, 4, reinterpret_cast<uint64_t>(&payload_secondary_entry), 0x77), -2));
  check(expect("CPU_ON unknown MPIDR 0x100",
               smc(kCpuOn, 0x100, reinterpret_cast<uint64_t>(&payload_secondary_entry), 0x77), -2));

  // All four CPUs issue SMCs at once.
  for (uint32_t cpu = 1; cpu < 4; ++cpu) g_cpu[cpu].command = kRunMix;
  run_mix(0);
  bool all_done = wait_for(
      [] {
        for (const cpu_slot& c : g_cpu) {
          if (c.rounds != kRounds) return false;
        }
        return true;
      },
      20000);
  for (uint32_t cpu = 0; cpu < 4; ++cpu) {
    puts("cpu ");
    puthex(cpu);
    puts(": ");
    puthex(g_cpu[cpu].rounds);
    puts(" rounds of 5 SMCs, wrong answers ");
    puthex(g_cpu[cpu].wrong);
    puts("\n");
    if (g_cpu[cpu].wrong != 0) ++failures;
  }
  if (!all_done) ++failures;

  // CPU 3 turns itself off; once it is down, CPU_ON brings it back through
  // the warm boot with a new context id, one that needs all 64 bits.
  g_cpu[3].command = kTurnOff;
  bool off = wait_for([] { return smc(kAffinityInfo, 3, 0) == 1; }, 5000);
  check(expect("AFFINITY_INFO cpu 0x3 after CPU_OFF", smc(kAffinityInfo, 3, 0), 1) && off);
  wait_for([] { return false; }, 100);
  check(cpu_on(3, 0x123400002003));
  check(g_cpu[3].x1 != kOffMarker);
  check(expect("AFFINITY_INFO cpu 0x3 after CPU_ON", smc(kAffinityInfo, 3, 0), 0));

  // CPUs 2 and 3 both off take their cluster off; CPU_ON brings both back.
  for (uint32_t cpu = 3; cpu >= 2; --cpu) {
    g_cpu[cpu].command = kTurnOff;
    check(wait_for([cpu] { return smc(kAffinityInfo, cpu, 0) == 1; }, 5000));
  }
  // The last CPU of the cluster takes the cluster down after it is itself
  // reported off: wait for the cluster too.
  wait_for([] { return smc(kAffinityInfo, 2, 1) == 1; }, 5000);
  check(expect("AFFINITY_INFO cluster of cpu 0x2 with both off", smc(kAffinityInfo, 2, 1), 1));
  check(expect("AFFINITY_INFO cluster of cpu 0x0", smc(kAffinityInfo, 0, 1), 0));
  wait_for([] { return false; }, 100);
  check(cpu_on(2, 0x3002));
  check(cpu_on(3, 0x3003));
  check(expect("AFFINITY_INFO cluster of cpu 0x2 after CPU_ON", smc(kAffinityInfo, 2, 1), 0));

  // CPU_SUSPEND requests this board refuses before any wait: CPU state 2
  // has no sleep-sequencer mode here, a cluster state above the other CPU's
  // vote is denied, and there is no power level 3.
  const uint64_t entry = reinterpret_cast<uint64_t>(&payload_secondary_entry);
  check(expect("CPU_SUSPEND CPU state 2", smc(kCpuSuspend, 0x00000002, entry, 1), -2));
  check(expect("CPU_SUSPEND cluster state 2 over a running CPU",
               smc(kCpuSuspend, 0x01000021, entry, 1), -3));
  check(expect("CPU_SUSPEND power level 3", smc(kCpuSuspend, 0x03000000, entry, 1), -2));

  check(expect("SYSTEM_OFF", smc(kSystemOff), -1));
  check(expect("SYSTEM_RESET", smc(kSystemReset), -1));

  puts(failures == 0 ? "payload: PASS\n" : "payload: FAIL\n");
  semihost_exit(failures == 0 ? 0 : 1);
}
