// The limits-management blocks of the application CPU subsystem: one
// register window per manager node. Registers hold what was written, except
// that the request bits (1-2) of the control word clear themselves after a
// settable number of control reads and the bank commit bit (2 of 0x064)
// clears on the next read. A test sets each node's version and capabilities.
#ifndef PLATFORM_SOC_LMH_MODEL_H_
#define PLATFORM_SOC_LMH_MODEL_H_

#include <stdint.h>

#include <map>
#include <vector>

#include "platform/soc/soc.h"

namespace soc {

class LmhModel {
 public:
  static constexpr uint32_t kNodes = 9;
  static constexpr uint64_t kBases[kNodes] = {0x09960000, 0x06410000, 0x06411000,
                                              0x06490000, 0x06510000, 0x06491000,
                                              0x09940000, 0x06492000, 0x06412000};
  void Attach();
  // Version and capability words of every node.
  void SetIdentity(uint32_t version, uint32_t caps);
  void SetIdentity(uint32_t node, uint32_t version, uint32_t caps);
  // Control reads a request takes before the hardware clears its bits.
  void SetRequestDelay(uint32_t reads) { delay_ = reads; }
  uint32_t At(uint64_t pa) const;
  void Set(uint64_t pa, uint32_t value) { regs_[pa] = value; }
  // Every value written to a register, in order.
  std::vector<uint32_t> Writes(uint64_t pa) const;
  // The number of writes that carried request bits.
  uint32_t requests() const { return requests_; }

 private:
  uint32_t Read(uint64_t pa);
  void Write(uint64_t pa, uint32_t value);
  std::map<uint64_t, uint32_t> regs_;
  std::map<uint64_t, uint32_t> pending_;  // control address -> reads left
  std::vector<std::pair<uint64_t, uint32_t>> writes_;
  uint32_t delay_ = 2;
  uint32_t requests_ = 0;

  class Window : public Model {
   public:
    void Bind(LmhModel* owner, uint64_t base) {
      owner_ = owner;
      base_ = base;
    }
    uint32_t Read32(uint64_t offset) override { return owner_->Read(base_ + offset); }
    void Write32(uint64_t offset, uint32_t value) override { owner_->Write(base_ + offset, value); }

   private:
    LmhModel* owner_ = nullptr;
    uint64_t base_ = 0;
  };
  Window windows_[kNodes];
};

}  // namespace soc

#endif  // PLATFORM_SOC_LMH_MODEL_H_
