// The memory-controller load monitor and the registers around it: the
// monitor block (event status, interrupt enable, counter start, hold and the
// per-counter configuration and threshold registers), the two port-enable
// registers, the port clock and the counters' event selectors. Registers
// hold what was written; a test raises events, sets the port clock and makes
// a port or a selector refuse.
#ifndef PLATFORM_SOC_BUSMON_MODEL_H_
#define PLATFORM_SOC_BUSMON_MODEL_H_

#include <stdint.h>

#include <map>

#include "platform/soc/soc.h"

namespace soc {

class BusmonModel {
 public:
  // Attaches the monitor, the port registers and the selectors.
  void Attach();
  uint32_t Read(uint64_t pa) const { return At(pa); }
  void Write(uint64_t pa, uint32_t value);

  void RaiseEvents(uint32_t counters) { regs_[kMonitor + 0x04] |= counters; }
  void SetPortClock(uint32_t value) { regs_[kClock] = value; }
  void RefusePort(int channel) { refused_port_[channel] = true; }
  // The selector of counter i keeps only bits 0-7 and 31 of what is written.
  void NarrowSelector(uint32_t i) { narrow_selector_[i] = true; }
  // The register at a physical address.
  uint32_t At(uint64_t pa) const;

 private:
  static constexpr uint64_t kMonitor = 0x0004a000;
  static constexpr uint64_t kClock = 0x00400028;
  std::map<uint64_t, uint32_t> regs_;
  bool refused_port_[2] = {false, false};
  std::map<uint32_t, bool> narrow_selector_;

  // One attachment: bus offsets of its window turned into addresses.
  class Window : public Model {
   public:
    Window(BusmonModel* owner, uint64_t base) : owner_(owner), base_(base) {}
    uint32_t Read32(uint64_t offset) override { return owner_->Read(base_ + offset); }
    void Write32(uint64_t offset, uint32_t value) override { owner_->Write(base_ + offset, value); }

   private:
    BusmonModel* owner_;
    uint64_t base_;
  };
  Window windows_[5] = {
      {this, kMonitor}, {this, kClock}, {this, 0x00408278}, {this, 0x0040c278}, {this, 0x007a701c}};
};

}  // namespace soc

#endif  // PLATFORM_SOC_BUSMON_MODEL_H_
