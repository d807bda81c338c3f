// The twelve system MMUs: each instance a register file over its window
// (global space 0, global space 1 and the context banks) that holds what is
// written, acknowledges halt requests, finishes TLB syncs and dump commands
// at once and reports an address translation busy for a few reads. A test
// latches global or bank faults with chosen syndromes.
#ifndef PLATFORM_SOC_SMMU_MODEL_H_
#define PLATFORM_SOC_SMMU_MODEL_H_

#include <stdint.h>

#include <map>

#include "platform/soc/soc.h"

namespace soc {

class SmmuModel {
 public:
  static constexpr uint32_t kInstances = 12;
  static constexpr uint64_t kWindow = 0x20000;
  // Reset identification: 64 stream-match groups with stream matching and
  // security extensions; 16 banks, 4 KiB pages, banks 16 pages up, a
  // 256-entry security-state table.
  static constexpr uint32_t kIdr0 = 0x88000040;
  static constexpr uint32_t kIdr1 = 0x30000810;
  static const uint64_t kBases[kInstances];

  void Attach();
  void Reset();
  uint32_t Read(uint32_t instance, uint64_t offset);
  void Write(uint32_t instance, uint64_t offset, uint32_t value);
  // The register as it stands, without read side effects.
  uint32_t At(uint32_t instance, uint64_t offset) const;
  void Set(uint32_t instance, uint64_t offset, uint32_t value) { regs_[instance][offset] = value; }

  // Offset of context bank n under the instance's current IDR1.
  uint64_t BankOffset(uint32_t instance, uint32_t bank) const;
  // A secure (sGFSR) or non-secure (NSGFSR) global fault.
  void InjectGlobalFault(uint32_t instance, bool secure, uint32_t fsr, uint64_t far,
                         const uint32_t syndrome[3]);
  // A fault latched in a context bank; the bank is switched on.
  void InjectBankFault(uint32_t instance, uint32_t bank, uint32_t fsr, uint64_t far,
                       uint32_t fsynr0);
  // Reads of the translation status that answer busy after a request.
  void SetAtsBusyReads(uint32_t n) { ats_busy_reads_ = n; }
  uint32_t HaltRequests(uint32_t instance) const { return halts_[instance]; }

 private:
  std::map<uint64_t, uint32_t> regs_[kInstances];
  uint32_t ats_busy_reads_ = 2;
  uint32_t ats_pending_[kInstances] = {};
  uint32_t halts_[kInstances] = {};

  class Window : public Model {
   public:
    void Bind(SmmuModel* owner, uint32_t instance) {
      owner_ = owner;
      instance_ = instance;
    }
    uint32_t Read32(uint64_t offset) override { return owner_->Read(instance_, offset); }
    void Write32(uint64_t offset, uint32_t value) override {
      owner_->Write(instance_, offset, value);
    }

   private:
    SmmuModel* owner_ = nullptr;
    uint32_t instance_ = 0;
  };
  Window windows_[kInstances];
};

// The chip's models, attached by the simulated chip.
SmmuModel& Smmus();

}  // namespace soc

#endif  // PLATFORM_SOC_SMMU_MODEL_H_
