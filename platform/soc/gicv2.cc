/*
 * Models an interrupt controller for several CPUs behind three bus windows that share the owning
 * Gicv2's state through g_. An interrupt becomes pending through Raise, a set-pending write or an
 * SGI; HighestPending then chooses one for the reading CPU, a read of kIar moves it from pending
 * to active, and a write to kEoir ends it. In the distributor and CPU interface, CurrentCpu
 * decides whose copy of the per-CPU state an access touches, while the redistributor goes by
 * address.
 */
#include "platform/soc/gicv2.h"

#include <cstring>

namespace soc {

namespace {
// Register families of the distributor.
constexpr uint64_t kCtlr = 0x000, kTyper = 0x004, kIidr = 0x008;
constexpr uint64_t kGroup = 0x080, kSetEnable = 0x100, kClearEnable = 0x180;
constexpr uint64_t kSetPending = 0x200, kClearPending = 0x280, kSetActive = 0x300;
constexpr uint64_t kClearActive = 0x380, kPriority = 0x400, kTargets = 0x800;
constexpr uint64_t kConfig = 0xc00, kSgir = 0xf00;
// CPU interface.
constexpr uint64_t kCCtlr = 0x00, kPmr = 0x04, kBpr = 0x08, kIar = 0x0c, kEoir = 0x10;
constexpr uint64_t kRpr = 0x14, kHppir = 0x18;
// Redistributor wake register bits.
constexpr uint32_t kSleep = 1u << 0, kProcessorSleep = 1u << 1, kChildrenAsleep = 1u << 2;
constexpr uint32_t kQuiescent = 1u << 31;

// Sizes are in 32-bit words: 20 words of one bit, 40 words of two bits and 160 words of one byte
// per interrupt each span 640 interrupts.
bool In(uint64_t off, uint64_t base, uint64_t words) {
  return off >= base && off < base + 4 * words;
}
}  // namespace

// Zeroed state leaves each interrupt disabled and each pmr at 0, which masks all priorities, so a
// CPU gets nothing until both are programmed.
Gicv2::Gicv2() : dist_(this), cpuif_(this), redist_(this) {
  std::memset(&shared_, 0, sizeof(shared_));
  std::memset(banked_, 0, sizeof(banked_));
  std::memset(cpu_, 0, sizeof(cpu_));
}

void Gicv2::Attach() {
  AttachModel(kDistBase, 0x10000, &dist_);
  AttachModel(kCpuIfBase, 0x2000, &cpuif_);
  AttachModel(kRedistBase, kRedistStride * kCpus, &redist_);
}

// Pending is a latch, not a line level: acknowledging through kIar clears it, and another delivery
// needs a new Raise or pending write.
void Gicv2::Raise(uint32_t irq, uint32_t cpu) {
  Bits& b = Bank(irq, cpu);
  b.pending[irq / 32] |= 1u << (irq % 32);
}

void Gicv2::Lower(uint32_t irq, uint32_t cpu) {
  Bits& b = Bank(irq, cpu);
  b.pending[irq / 32] &= ~(1u << (irq % 32));
}

bool Gicv2::Enabled(uint32_t irq, uint32_t cpu) const { return Bit(Bank(irq, cpu).enable, irq); }
bool Gicv2::Pending(uint32_t irq, uint32_t cpu) const { return Bit(Bank(irq, cpu).pending, irq); }
bool Gicv2::Group1(uint32_t irq, uint32_t cpu) const { return Bit(Bank(irq, cpu).group, irq); }
bool Gicv2::Edge(uint32_t irq) const {
  // Two bits per interrupt, the upper one meaning edge: interrupt 35 is bit 7 of config[2]. Bank 0
  // will do, as config writes reach all banks alike.
  return (Bank(irq, 0).config[irq / 16] >> (2 * (irq % 16) + 1)) & 1;
}
uint8_t Gicv2::Priority(uint32_t irq, uint32_t cpu) const { return Bank(irq, cpu).priority[irq]; }
uint8_t Gicv2::Targets(uint32_t irq) const { return shared_.targets[irq]; }
// Counters are per 32-bit register, so an offset inside a word finds the count of the whole word.
uint32_t Gicv2::Writes(uint64_t dist_offset) const { return writes_[(dist_offset & 0xfff) / 4]; }

// Returns the deliverable interrupt with the lowest priority value, or 1023 if there is none. The
// strict comparison keeps the lowest number on a tie. Priority must be below pmr: with pmr 0xf0,
// 0xe0 passes and 0xf0 does not. The control registers and the priorities of interrupts already
// active play no part in the choice.
uint32_t Gicv2::HighestPending(uint32_t cpu) const {
  uint32_t best = 1023;
  uint32_t best_prio = 0x100;
  for (uint32_t n = 0; n < kLines; ++n) {
    const Bits& b = Bank(n, cpu);
    if (!Bit(b.pending, n) || !Bit(b.enable, n) || Bit(b.active, n)) continue;
    // Interrupts from 32 up go just to CPUs named in their target byte.
    if (n >= 32 && ((b.targets[n] >> cpu) & 1) == 0) continue;
    if (b.priority[n] >= cpu_[cpu].pmr) continue;
    if (b.priority[n] < best_prio) {
      best = n;
      best_prio = b.priority[n];
    }
  }
  return best;
}

// Filter 1 means all CPUs but the sender, 2 the sender alone, and other values use the list:
// 0x00020003 sends SGI 3 to CPU 1. List bits beyond kCpus are ignored.
void Gicv2::SendSgi(uint32_t value) {
  uint32_t id = value & 0xf;
  uint32_t filter = (value >> 24) & 3;
  uint32_t list = (value >> 16) & 0xff;
  uint32_t self = CurrentCpu();
  if (filter == 1) list = 0xff & ~(1u << self);
  if (filter == 2) list = 1u << self;
  for (uint32_t cpu = 0; cpu < kCpus; ++cpu) {
    if ((list >> cpu) & 1) {
      banked_[cpu].pending[0] |= 1u << id;
      // One sender is kept per SGI and receiving CPU, so a second send before the acknowledge
      // replaces the first.
      cpu_[cpu].sgi_source[id] = self;
    }
  }
}

uint32_t Gicv2::Dist::Read32(uint64_t off) {
  uint32_t cpu = CurrentCpu();
  if (off == kCtlr) return g_->dist_ctlr_;
  if (off == kTyper) return (1u << 10) | (3u << 5) | (kLines / 32 - 1);
  if (off == kIidr) return 0x0200143b;
  if (In(off, kGroup, 20)) {
    uint32_t i = static_cast<uint32_t>(off - kGroup) / 4;
    return g_->Bank(i * 32, cpu).group[i];
  }
  if (In(off, kSetEnable, 20) || In(off, kClearEnable, 20)) {
    // Set and clear registers read back the same state. Word i covers interrupts 32*i to 32*i+31,
    // so offset 0x104 is word 1, interrupts 32 to 63.
    uint32_t i = static_cast<uint32_t>(off - (off >= kClearEnable ? kClearEnable : kSetEnable)) / 4;
    return g_->Bank(i * 32, cpu).enable[i];
  }
  if (In(off, kSetPending, 20) || In(off, kClearPending, 20)) {
    uint32_t i =
        static_cast<uint32_t>(off - (off >= kClearPending ? kClearPending : kSetPending)) / 4;
    return g_->Bank(i * 32, cpu).pending[i];
  }
  if (In(off, kSetActive, 20) || In(off, kClearActive, 20)) {
    uint32_t i = static_cast<uint32_t>(off - (off >= kClearActive ? kClearActive : kSetActive)) / 4;
    return g_->Bank(i * 32, cpu).active[i];
  }
  if (In(off, kPriority, 160) || In(off, kTargets, 160)) {
    bool prio = off < kTargets;
    // With one byte per interrupt, the offset in the family is the interrupt number, and a 32-bit
    // access covers four of them.
    uint32_t n = static_cast<uint32_t>(off - (prio ? kPriority : kTargets));
    const Bits& b = g_->Bank(n, cpu);
    uint32_t v;
    std::memcpy(&v, (prio ? b.priority : b.targets) + n, 4);
    if (!prio && n < 32) v = 0x01010101u << cpu;  // banked targets read as this CPU
    return v;
  }
  if (In(off, kConfig, 40)) return g_->shared_.config[(off - kConfig) / 4];
  if (off < 0x100) return g_->dist_regs_[off / 4];
  return 0;
}

void Gicv2::Dist::Write32(uint64_t off, uint32_t v) {
  uint32_t cpu = CurrentCpu();
  // Counted before decoding, so writes that change nothing are counted too.
  ++g_->writes_[(off & 0xfff) / 4];
  if (off == kCtlr) {
    g_->dist_ctlr_ = v & 3;
    return;
  }
  if (In(off, kGroup, 20)) {
    uint32_t i = static_cast<uint32_t>(off - kGroup) / 4;
    g_->Bank(i * 32, cpu).group[i] = v;
    return;
  }
  // Ones in v set or clear bits and zeros leave them alone, so no read-modify-write is needed by
  // the caller. field picks the array, and takes Bits by reference so that the write lands in the
  // real bank.
  auto set_clear = [&](uint64_t set, uint64_t clear, uint32_t* (*field)(Bits&)) {
    if (In(off, set, 20)) {
      uint32_t i = static_cast<uint32_t>(off - set) / 4;
      field(g_->Bank(i * 32, cpu))[i] |= v;
      return true;
    }
    if (In(off, clear, 20)) {
      uint32_t i = static_cast<uint32_t>(off - clear) / 4;
      field(g_->Bank(i * 32, cpu))[i] &= ~v;
      return true;
    }
    return false;
  };
  if (set_clear(kSetEnable, kClearEnable, [](Bits& b) { return b.enable; })) return;
  if (set_clear(kSetPending, kClearPending, [](Bits& b) { return b.pending; })) return;
  if (set_clear(kSetActive, kClearActive, [](Bits& b) { return b.active; })) return;
  if (In(off, kPriority, 160) || In(off, kTargets, 160)) {
    bool prio = off < kTargets;
    uint32_t n = static_cast<uint32_t>(off - (prio ? kPriority : kTargets));
    Bits& b = g_->Bank(n, cpu);
    if (!prio && n < 32) return;  // read-only for SGIs and PPIs
    std::memcpy((prio ? b.priority : b.targets) + n, &v, 4);
    return;
  }
  if (In(off, kConfig, 40)) {
    g_->shared_.config[(off - kConfig) / 4] = v;
    // Copied into each CPU's bank so that Edge and the shared read above agree whichever bank they
    // use.
    for (Bits& b : g_->banked_) b.config[(off - kConfig) / 4] = v;
    return;
  }
  if (off == kSgir) {
    g_->SendSgi(v);
    return;
  }
  if (off < 0x100) g_->dist_regs_[off / 4] = v;
}

uint32_t Gicv2::CpuIface::Read32(uint64_t off) {
  uint32_t cpu = CurrentCpu();
  CpuIf& c = g_->cpu_[cpu];
  switch (off) {
    case kCCtlr:
      return c.ctlr;
    case kPmr:
      return c.pmr;
    case kBpr:
      return c.bpr;
    // This read has side effects: it acknowledges the interrupt, and the active bit keeps it from
    // being chosen again until kEoir. For an SGI the sender sits from bit 10 up, so SGI 3 from CPU
    // 1 reads 0x403.
    case kIar: {
      uint32_t id = g_->HighestPending(cpu);
      if (id == 1023) return 1023;
      Bits& b = g_->Bank(id, cpu);
      b.pending[id / 32] &= ~(1u << (id % 32));
      b.active[id / 32] |= 1u << (id % 32);
      uint32_t source = id < 16 ? c.sgi_source[id] : 0;
      return id | (source << 10);
    }
    case kRpr:
      return 0xff;
    // Same choice as kIar, but nothing changes state.
    case kHppir: {
      uint32_t id = g_->HighestPending(cpu);
      return id < 16 ? id | (c.sgi_source[id] << 10) : id;
    }
    default:
      return 0;
  }
}

void Gicv2::CpuIface::Write32(uint64_t off, uint32_t v) {
  uint32_t cpu = CurrentCpu();
  CpuIf& c = g_->cpu_[cpu];
  switch (off) {
    case kCCtlr:
      c.ctlr = v & 0x1f;
      break;
    case kPmr:
      c.pmr = v & 0xff;
      break;
    case kBpr:
      c.bpr = v & 7;
      break;
    case kEoir: {
      uint32_t id = v & 0x3ff;
      // The record keeps the sender bits along with the number. An id of kLines or more, such as
      // an answered 1023, is recorded but clears no active bit.
      g_->eois_.insert(v & 0x1fff);
      if (id < kLines) g_->Bank(id, cpu).active[id / 32] &= ~(1u << (id % 32));
      break;
    }
    default:
      break;
  }
}

// The wake register's status bits follow their request bits at once.
uint32_t Gicv2::Redist::Read32(uint64_t off) {
  uint32_t frame = static_cast<uint32_t>(off / kRedistStride);
  // Each CPU has one frame, and the wake register at 0x14 is the only one answered there.
  if (frame >= kCpus || off % kRedistStride != 0x14) return 0;
  return g_->wake_[frame];
}

void Gicv2::Redist::Write32(uint64_t off, uint32_t v) {
  uint32_t frame = static_cast<uint32_t>(off / kRedistStride);
  if (frame >= kCpus || off % kRedistStride != 0x14) return;
  // Status bits in the written value are dropped and derived afresh: writing 2 reads back 6, and
  // writing 0 clears both status bits, so a poll after waking ends on its first read.
  uint32_t w = v & (kSleep | kProcessorSleep);
  if (w & kProcessorSleep) w |= kChildrenAsleep;
  if (w & kSleep) w |= kQuiescent;
  g_->wake_[frame] = w;
}

}  // namespace soc
