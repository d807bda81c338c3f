#include "platform/qemu/qemu_psci.h"

#include "secure/kernel/monitor_call.h"
#include "secure/kernel/target_layout.h"
#include "secure/monitor/mon_lib.h"
#include "secure/monitor/monitor.h"

extern "C" char tzbsp_mon_warm_entry[];

namespace {

constexpr uint64_t kRegionBase = 0x9800000;
constexpr uint64_t kRegionSize = 0x400000;
constexpr uint32_t kCpus = 4;

// The eight sleep sequencers (block offsets from the region base) and the
// CPU each of the first four CPU blocks belongs to (-1: cluster or L3).
constexpr uint64_t kSeqOffset[8] = {0x180000, 0x190000, 0x1a0000, 0x1b0000,
                                    0x1c0000, 0x1d0000, 0x200000, 0x210000};
constexpr int kSeqCpu[8] = {0, 1, -1, 2, 3, -1, -1, -1};
constexpr uint64_t kSeqInfo = 0x04;
constexpr uint64_t kSeqControl = 0x30;
constexpr uint64_t kSeqCmdMem = 0x400;
// Command memory of each sequencer, in 32-bit words, and its data registers.
constexpr uint32_t kCmdWords = 64;
constexpr uint32_t kDataRegs = 2;
uint32_t g_cmd[8][kCmdWords];

// The power-controller block of each CPU (block offsets).
constexpr uint64_t kCpuBlock[kCpus] = {0x181000, 0x191000, 0x1b1000, 0x1c1000};
constexpr uint64_t kClusterBlock[2] = {0x1a1000, 0x1d1000};
// Power-up: register 0 gets 0x100 last; status bit 14 of 0x30, 0x38 and
// 0x40 reports each step done at once.
constexpr uint32_t kPowerUp = 0x100;

// Control word of each CPU's sequencer: bit 0 enable; bits 16:15 the depth
// of its modes, 3 for the modes that cut the CPU's power (4 and 5).
uint32_t g_seq_control[kCpus];

// Per CPU: never powered by the model (in the pen since reset), running, a
// wake-up interrupt pending while running, or powered down in the pen.
enum : uint32_t { kUnpowered = 0, kRunning = 1, kWakePending = 2, kOff = 3 };
uint32_t g_power[kCpus];

bool cas(uint32_t* word, uint32_t expected, uint32_t desired) {
  return __atomic_compare_exchange_n(word, &expected, desired, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE);
}

volatile uint64_t* mailbox(uint32_t cpu) {
  return reinterpret_cast<volatile uint64_t*>(tzbsp_layout::kPenBase + 8 + 8 * cpu);
}

// The pen mailbox of `cpu` gets the monitor's warm entry.
void release(uint32_t cpu) {
  *mailbox(cpu) = reinterpret_cast<uint64_t>(tzbsp_mon_warm_entry);
  asm volatile("dsb sy\n\tsev" ::: "memory");
}

// An IRQ or FIQ is signalled to this CPU by its interrupt controller
// interface (whatever PSTATE masks).
bool interrupt_signalled() {
  uint64_t isr;
  asm volatile("mrs %0, isr_el1" : "=r"(isr));
  return (isr & 0xc0) != 0;
}

void power_up(uint32_t cpu) {
  __atomic_store_n(&g_power[cpu], kRunning, __ATOMIC_RELEASE);
  release(cpu);
}

// Which sequencer (0..7) holds pa, with the offset inside its block.
int sequencer(uint64_t pa, uint64_t* reg) {
  for (int i = 0; i < 8; ++i) {
    uint64_t base = kRegionBase + kSeqOffset[i];
    if (pa >= base && pa < base + 0x1000) {
      *reg = pa - base;
      return i;
    }
  }
  return -1;
}

bool in_block(uint64_t pa, uint64_t offset, uint64_t* reg) {
  uint64_t base = kRegionBase + offset;
  if (pa < base || pa >= base + 0x1000) return false;
  *reg = pa - base;
  return true;
}

uint32_t current_el() {
  uint64_t el;
  asm volatile("mrs %0, currentel" : "=r"(el));
  return static_cast<uint32_t>((el >> 2) & 3);
}

bool cuts_power(uint32_t control) { return (control & 1) != 0 && ((control >> 15) & 3) == 3; }

}  // namespace

extern "C" {

bool tzbsp_qemu_power_read(uint64_t pa, uint32_t* value) {
  if (pa < kRegionBase || pa >= kRegionBase + kRegionSize) return false;
  uint64_t reg = 0;
  int s = sequencer(pa, &reg);
  if (s >= 0) {
    if (reg == kSeqInfo) {
      *value = (kCmdWords << 24) | (kDataRegs << 4);
      return true;
    }
    if (reg >= kSeqCmdMem && reg < kSeqCmdMem + 4 * kCmdWords) {
      *value = g_cmd[s][(reg - kSeqCmdMem) / 4];
      return true;
    }
    return false;
  }
  for (uint64_t block : kCpuBlock) {
    if (in_block(pa, block, &reg) && (reg == 0x30 || reg == 0x38 || reg == 0x40)) {
      *value = 1u << 14;
      return true;
    }
  }
  for (uint64_t block : kClusterBlock) {
    if (in_block(pa, block, &reg) && (reg == 0x30 || reg == 0x38 || reg == 0x40)) {
      *value = 1u << 14;
      return true;
    }
  }
  return false;
}

bool tzbsp_qemu_power_write(uint64_t pa, uint32_t value) {
  if (pa < kRegionBase || pa >= kRegionBase + kRegionSize) return false;
  uint64_t reg = 0;
  int s = sequencer(pa, &reg);
  if (s >= 0) {
    if (reg >= kSeqCmdMem && reg < kSeqCmdMem + 4 * kCmdWords) {
      g_cmd[s][(reg - kSeqCmdMem) / 4] = value;
      return true;
    }
    if (reg == kSeqControl && kSeqCpu[s] >= 0) g_seq_control[kSeqCpu[s]] = value;
    return false;
  }
  for (uint32_t cpu = 0; cpu < kCpus; ++cpu) {
    if (in_block(pa, kCpuBlock[cpu], &reg) && reg == 0 && value == kPowerUp) power_up(cpu);
  }
  return false;
}

void tzbsp_qemu_power_sgi(uint32_t sgir, uint32_t sender) {
  uint32_t filter = (sgir >> 24) & 3;
  uint32_t targets = (sgir >> 16) & 0xff;
  if (filter == 1) targets = 0xff & ~(1u << sender);
  if (filter == 2) targets = 1u << sender;
  for (uint32_t cpu = 0; cpu < kCpus; ++cpu) {
    if ((targets & (1u << cpu)) == 0) continue;
    if (cas(&g_power[cpu], kOff, kRunning)) {
      release(cpu);
    } else {
      cas(&g_power[cpu], kRunning, kWakePending);
    }
  }
}

void tzbsp_qemu_wfi(void) {
  uint32_t cpu = tzbsp_cur_cpu_num();
  if (current_el() == 1 && cpu < kCpus &&
      cuts_power(__atomic_load_n(&g_seq_control[cpu], __ATOMIC_ACQUIRE))) {
    if (cas(&g_power[cpu], kRunning, kOff) || cas(&g_power[cpu], kUnpowered, kOff)) {
      tzbsp_mon_call(TZBSP_MON_BOARD_POWER_OFF);
      tzbsp_loop_forever();
    }
    // A wake-up interrupt is already pending: the wait ends at once.
    __atomic_store_n(&g_power[cpu], kRunning, __ATOMIC_RELEASE);
    return;
  }
  asm volatile("wfi" ::: "memory");
}

// EL3, at the end of the monitor's power-off service: the CPU stays down
// until its power controller powers it up again (CPU_ON, or a software
// interrupt the kernel sends it) or, as on the chip, an interrupt is
// signalled to it; then it leaves through the holding pen.
[[noreturn]] void tzbsp_mon_target_cpu_off(void) {
  asm volatile("msr daifset, #0xf" ::: "memory");
  uint32_t cpu = tzbsp_cur_cpu_num();
  while (*mailbox(cpu) == 0) {
    if (interrupt_signalled() && cas(&g_power[cpu], kOff, kRunning)) release(cpu);
    asm volatile("yield" ::: "memory");
  }
  tzbsp_qemu_pen();
}

}  // extern "C"
