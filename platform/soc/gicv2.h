// Register model of the chip's interrupt controller: a GICv2 distributor
// and CPU interface with security extensions (registers 0-31 banked per
// CPU), plus the redistributor frames of which the kernel uses only the
// wake register.
#ifndef PLATFORM_SOC_GICV2_H_
#define PLATFORM_SOC_GICV2_H_

#include <stdint.h>

#include <set>

#include "platform/soc/soc.h"

namespace soc {

class Gicv2 {
 public:
  static constexpr int kCpus = 4;
  static constexpr uint32_t kLines = 640;
  static constexpr uint64_t kDistBase = 0x09bc0000;
  static constexpr uint64_t kCpuIfBase = 0x065c0000;
  static constexpr uint64_t kRedistBase = 0x09c00000;
  static constexpr uint64_t kRedistStride = 0x40000;

  Gicv2();
  // Attaches the three blocks at the chip's addresses.
  void Attach();

  // Device side: an interrupt line is raised (pending) or lowered.
  void Raise(uint32_t irq, uint32_t cpu = 0);
  void Lower(uint32_t irq, uint32_t cpu = 0);

  // State, as the registers hold it, for the tests.
  bool Enabled(uint32_t irq, uint32_t cpu = 0) const;
  bool Pending(uint32_t irq, uint32_t cpu = 0) const;
  bool Group1(uint32_t irq, uint32_t cpu = 0) const;
  bool Edge(uint32_t irq) const;
  uint8_t Priority(uint32_t irq, uint32_t cpu = 0) const;
  uint8_t Targets(uint32_t irq) const;
  uint32_t DistCtlr() const { return dist_ctlr_; }
  uint32_t CpuCtlr(uint32_t cpu) const { return cpu_[cpu].ctlr; }
  uint32_t Pmr(uint32_t cpu) const { return cpu_[cpu].pmr; }
  uint32_t Wake(uint32_t frame) const { return wake_[frame]; }
  // (id | source << 10) values written to the end-of-interrupt register.
  const std::multiset<uint32_t>& Eois() const { return eois_; }
  // How often the distributor register at `dist_offset` was written.
  uint32_t Writes(uint64_t dist_offset) const;

 private:
  struct Bits {
    uint32_t group[20], enable[20], pending[20], active[20];
    uint8_t priority[kLines], targets[kLines];
    uint32_t config[40];
  };
  struct CpuIf {
    uint32_t ctlr, pmr, bpr;
    uint32_t sgi_source[16];
  };
  class Dist : public Model {
   public:
    explicit Dist(Gicv2* g) : g_(g) {}
    uint32_t Read32(uint64_t offset) override;
    void Write32(uint64_t offset, uint32_t value) override;

   private:
    Gicv2* g_;
  };
  class CpuIface : public Model {
   public:
    explicit CpuIface(Gicv2* g) : g_(g) {}
    uint32_t Read32(uint64_t offset) override;
    void Write32(uint64_t offset, uint32_t value) override;

   private:
    Gicv2* g_;
  };
  class Redist : public Model {
   public:
    explicit Redist(Gicv2* g) : g_(g) {}
    uint32_t Read32(uint64_t offset) override;
    void Write32(uint64_t offset, uint32_t value) override;

   private:
    Gicv2* g_;
  };

  // The bank that holds register word `word` for `cpu` (words of
  // interrupts 0-31 are banked).
  Bits& Bank(uint32_t irq, uint32_t cpu) { return irq < 32 ? banked_[cpu] : shared_; }
  const Bits& Bank(uint32_t irq, uint32_t cpu) const { return irq < 32 ? banked_[cpu] : shared_; }
  static bool Bit(const uint32_t* a, uint32_t n) { return (a[n / 32] >> (n % 32)) & 1; }
  // The highest-priority pending, enabled interrupt for `cpu`, or 1023.
  uint32_t HighestPending(uint32_t cpu) const;
  void SendSgi(uint32_t value);

  Dist dist_;
  CpuIface cpuif_;
  Redist redist_;
  Bits shared_;
  Bits banked_[kCpus];
  CpuIf cpu_[kCpus];
  uint32_t dist_ctlr_ = 0;
  uint32_t dist_regs_[0x40] = {};  // offsets 0x00-0xfc not modelled otherwise
  uint32_t wake_[kCpus] = {};
  std::multiset<uint32_t> eois_;
  uint32_t writes_[0x1000 / 4] = {};
};

}  // namespace soc

#endif  // PLATFORM_SOC_GICV2_H_
