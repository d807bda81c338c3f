// Normal-world payload for the low-power calls that wait for an interrupt.
// Each CPU that CPU 0 turns on enables its own interface of the interrupt
// controller for the normal world's group 1. CPU 1 (beside CPU 0 in its
// cluster) asks for a retention CPU_SUSPEND, a power-down CPU_SUSPEND
// (plain, and through the kernel's power collapse) and the power-collapse
// SMC 0x02000102; CPU 3 (whose cluster's other CPU stays off) suspends with
// its cluster and makes the power-collapse SMC as the last of its cluster.
// Each time CPU 0 checks that the CPU stays in the call until CPU 0 sends
// it a group-1 software interrupt, and then that it came back the way the
// call says: the call returns 0 (retention) or 3 (power collapse), or the
// CPU starts again at the given entry with the given context id
// (power-down).
#include <stdint.h>

#include "tests/qemu/payload_lib.h"

extern "C" void payload_secondary_entry(void);

namespace {

using namespace payload;

constexpr uint64_t kCpuSuspend = 0xc4000001;
constexpr uint64_t kCpuOn = 0xc4000003;
constexpr uint64_t kAffinityInfo = 0x84000004;
constexpr uint64_t kPowerCollapse = 0x02000102;

// The board's interrupt controller as the normal world sees it.
constexpr uint64_t kGicd = 0x08000000;
constexpr uint64_t kGicc = 0x08010000;
constexpr uint64_t kGicdCtlr = 0x000, kGicdSetEnable = 0x100, kGicdSgir = 0xf00;
constexpr uint64_t kGiccCtlr = 0x00, kGiccIar = 0x0c, kGiccEoir = 0x10;
constexpr uint32_t kSpurious = 1023;
// The wake-up: software interrupt 1 (group 1 after the kernel's set-up).
constexpr uint32_t kWakeSgi = 1;
// How long a CPU must stay in a call before CPU 0 wakes it.
constexpr uint64_t kStayMs = 100;

enum : uint32_t { kIdle = 0, kSuspend = 1, kCollapse = 2 };

struct cpu_slot {
  volatile uint32_t entries;    // entries into payload_secondary
  volatile uint64_t context;    // the context id of the last entry
  volatile uint32_t entry_iar;  // interrupt acknowledged at that entry
  volatile uint32_t command;
  volatile uint64_t argument;  // power state or collapse state
  volatile uint64_t context_id;
  volatile uint32_t in_call;   // set just before the SMC
  volatile uint32_t returned;  // set when the SMC returned
  volatile uint64_t answer;
  volatile uint32_t iar;  // interrupt acknowledged after the return
};
cpu_slot g_cpu[4];

void write32(uint64_t pa, uint32_t v) { *reinterpret_cast<volatile uint32_t*>(pa) = v; }
uint32_t read32(uint64_t pa) { return *reinterpret_cast<volatile uint32_t*>(pa); }

// This CPU's interface takes group-1 interrupts, the wake-up among them.
void enable_cpu_interface() {
  write32(kGicd + kGicdSetEnable, 1u << kWakeSgi);
  write32(kGicc + kGiccCtlr, 1);
}

// Acknowledges and ends the pending group-1 interrupt; its id, or 1023.
uint32_t acknowledge() {
  uint32_t iar = read32(kGicc + kGiccIar);
  uint32_t id = iar & 0x3ff;
  if (id < 1020) write32(kGicc + kGiccEoir, iar);
  return id;
}

void send_wake(uint32_t cpu) { write32(kGicd + kGicdSgir, (1u << (16 + cpu)) | kWakeSgi); }

bool cpu_on(uint32_t cpu, uint64_t context) {
  uint32_t entries = g_cpu[cpu].entries;
  puts("CPU_ON cpu ");
  puthex(cpu);
  if (!expect("", smc(kCpuOn, cpu, reinterpret_cast<uint64_t>(&payload_secondary_entry), context),
              0)) {
    return false;
  }
  return wait_for([cpu, entries] { return g_cpu[cpu].entries != entries; }, 5000) &&
         g_cpu[cpu].context == context;
}

void put_cpu(uint32_t cpu, const char* what) {
  puts("cpu ");
  puthex(cpu);
  puts(what);
}

// CPU `cpu` makes the call `command`; once it is in it, CPU 0 checks that
// it stays there (neither returning nor starting again) and that PSCI
// still reports it and its cluster on, then wakes it.
bool start_and_wake(uint32_t cpu, uint32_t command, uint64_t argument, uint64_t context_id) {
  cpu_slot& s = g_cpu[cpu];
  uint32_t entries = s.entries;
  s.in_call = 0;
  s.argument = argument;
  s.context_id = context_id;
  asm volatile("dmb sy" ::: "memory");
  s.command = command;
  if (!wait_for([&s] { return s.in_call != 0; }, 5000)) {
    put_cpu(cpu, " did not take the command\n");
    return false;
  }
  asm volatile("dmb sy" ::: "memory");
  bool stayed =
      !wait_for([&s, entries] { return s.returned != 0 || s.entries != entries; }, kStayMs);
  put_cpu(cpu, stayed ? " waits in the call\n" : " left the call without an interrupt\n");
  bool on = expect("AFFINITY_INFO in the call", smc(kAffinityInfo, cpu, 0), 0);
  on = expect("AFFINITY_INFO of its cluster in the call", smc(kAffinityInfo, cpu, 1), 0) && on;
  send_wake(cpu);
  return stayed && on;
}

// A call that comes back as a return with `want` in x0.
bool returns(uint32_t cpu, const char* what, uint32_t command, uint64_t argument, int64_t want) {
  cpu_slot& s = g_cpu[cpu];
  bool ok = start_and_wake(cpu, command, argument, 0);
  if (!wait_for([&s] { return s.returned != 0; }, 5000)) {
    puts(what);
    put_cpu(cpu, ": did not come back\n");
    return false;
  }
  ok = expect(what, s.answer, want) && ok;
  return expect("interrupt pending after the return", s.iar, kWakeSgi) && ok;
}

// A power-down CPU_SUSPEND: the CPU comes back at its entry with the
// context id.
bool powers_down(uint32_t cpu, const char* what, uint64_t power_state, uint64_t context_id) {
  cpu_slot& s = g_cpu[cpu];
  uint32_t entries = s.entries;
  puts(what);
  puts("\n");
  bool ok = start_and_wake(cpu, kSuspend, power_state, context_id);
  if (!wait_for([&s, entries] { return s.entries != entries; }, 5000)) {
    put_cpu(cpu, " did not start again\n");
    return false;
  }
  ok = expect("started again with context id", s.context, context_id) && ok;
  ok = expect("the call returned", s.returned, 0) && ok;
  return expect("interrupt pending at the entry", s.entry_iar, kWakeSgi) && ok;
}

}  // namespace

extern "C" void payload_secondary(uint64_t context, uint64_t x1, uint64_t cpu) {
  (void)x1;
  cpu_slot& me = g_cpu[cpu & 3];
  enable_cpu_interface();
  me.command = kIdle;
  me.entry_iar = acknowledge();
  me.context = context;
  asm volatile("dmb sy" ::: "memory");
  me.entries = me.entries + 1;
  for (;;) {
    uint32_t command = me.command;
    if (command == kIdle) continue;
    me.command = kIdle;
    me.returned = 0;
    me.iar = kSpurious;
    asm volatile("dmb sy" ::: "memory");
    me.in_call = 1;
    const uint64_t entry = reinterpret_cast<uint64_t>(&payload_secondary_entry);
    uint64_t answer = command == kSuspend ? smc(kCpuSuspend, me.argument, entry, me.context_id)
                                          : smc(kPowerCollapse, 0, me.argument);
    me.answer = answer;
    me.iar = acknowledge();
    asm volatile("dmb sy" ::: "memory");
    me.returned = 1;
  }
}

extern "C" [[noreturn]] void payload_main(void) {
  int failures = 0;
  auto check = [&failures](bool ok) { failures += ok ? 0 : 1; };
  puts("payload: suspend\n");

  // The normal world's group 1 in the distributor; each CPU enables its own
  // interface when it starts.
  write32(kGicd + kGicdCtlr, 1);

  // CPU 1, with CPU 0 running in its cluster: CPU-level states only.
  check(cpu_on(1, 0x1001));
  check(returns(1, "CPU_SUSPEND retention (power state 0x1)", kSuspend, 0x00000001, 0));
  check(powers_down(1, "CPU_SUSPEND power-down (power state 0x40000004)", 0x40000004, 0x5004));
  check(powers_down(1, "CPU_SUSPEND power-down through the power collapse (power state 0x40000005)",
                    0x40000005, 0x5005));
  check(returns(1, "CPU_SUSPEND retention after the power-downs", kSuspend, 0x00000001, 0));

  // The power-collapse SMC: CPU only, and CPU with its shared interrupts.
  check(returns(1, "power collapse, state 0x0", kCollapse, 0x0, 3));
  check(returns(1, "power collapse, state 0x10", kCollapse, 0x10, 3));

  // CPU 3, whose cluster's other CPU (2) stays off: the cluster takes a
  // state of its own with it (1, and the deeper 4).
  check(cpu_on(3, 0x1003));
  check(returns(3, "CPU_SUSPEND retention, cluster state 1 (power state 0x1000011)", kSuspend,
                0x01000011, 0));
  check(powers_down(3, "CPU_SUSPEND power-down, cluster state 1 (power state 0x41000014)",
                    0x41000014, 0x5314));
  check(powers_down(3, "CPU_SUSPEND power-down, cluster state 4 (power state 0x41000044)",
                    0x41000044, 0x5344));
  // The power-collapse SMC as the last CPU of its cluster to go down: the
  // cluster modes 4 (state 0x3) and 1 (state 0x1).
  check(returns(3, "power collapse, last of its cluster, state 0x3", kCollapse, 0x3, 3));
  check(returns(3, "power collapse, last of its cluster, state 0x1", kCollapse, 0x1, 3));

  check(expect("AFFINITY_INFO cpu 0x1 at the end", smc(kAffinityInfo, 1, 0), 0));
  check(expect("AFFINITY_INFO cpu 0x3 at the end", smc(kAffinityInfo, 3, 0), 0));
  puts(failures == 0 ? "payload: PASS\n" : "payload: FAIL\n");
  semihost_exit(failures == 0 ? 0 : 1);
}
