#include "platform/soc/smmu_model.h"

namespace soc {

const uint64_t SmmuModel::kBases[kInstances] = {
    0x01640000, 0x01660000, 0x01680000, 0x01620000, 0x01600000, 0x00d60000,
    0x00d80000, 0x00d00000, 0x00d20000, 0x00d40000, 0x00da0000, 0x00b40000,
};

namespace {

constexpr uint64_t kIdr0Offset = 0x020;
constexpr uint64_t kIdr1Offset = 0x024;
constexpr uint64_t kSecureFsr = 0x048;
constexpr uint64_t kNonSecureFsr = 0x448;
constexpr uint64_t kTlbDumpStatus = 0x084;
constexpr uint64_t kAtsRequest = 0x530;
constexpr uint64_t kAtsStatus = 0x588;
constexpr uint64_t kHalt = 0x6000;
constexpr uint32_t kHaltRequest = 1u << 2;
constexpr uint32_t kHaltAck = 1u << 3;

}  // namespace

SmmuModel& Smmus() {
  static SmmuModel model;
  return model;
}

void SmmuModel::Attach() {
  Reset();
  for (uint32_t i = 0; i < kInstances; ++i) {
    windows_[i].Bind(this, i);
    AttachModel(kBases[i], kWindow, &windows_[i]);
  }
}

void SmmuModel::Reset() {
  for (uint32_t i = 0; i < kInstances; ++i) {
    regs_[i].clear();
    regs_[i][kIdr0Offset] = kIdr0;
    regs_[i][kIdr1Offset] = kIdr1;
    ats_pending_[i] = 0;
    halts_[i] = 0;
  }
  ats_busy_reads_ = 2;
}

uint32_t SmmuModel::At(uint32_t instance, uint64_t offset) const {
  auto it = regs_[instance].find(offset);
  return it == regs_[instance].end() ? 0 : it->second;
}

uint64_t SmmuModel::BankOffset(uint32_t instance, uint32_t bank) const {
  uint32_t idr1 = At(instance, kIdr1Offset);
  uint64_t page = (idr1 >> 31) ? 0x10000 : 0x1000;
  return page * (1ull << (((idr1 >> 28) & 7) + 1)) + bank * 0x1000ull;
}

uint32_t SmmuModel::Read(uint32_t instance, uint64_t offset) {
  if (offset == kAtsStatus) {
    if (ats_pending_[instance] == 0) return 0;
    --ats_pending_[instance];
    return 1;
  }
  // Syncs and dump commands complete at once.
  if (offset == 0x074 || offset == kTlbDumpStatus) return 0;
  if (offset >= BankOffset(instance, 0) && (offset & 0xfff) == 0x7f4) return 0;
  return At(instance, offset);
}

void SmmuModel::Write(uint32_t instance, uint64_t offset, uint32_t value) {
  if (offset == kHalt) {
    if (value & kHaltRequest) {
      value |= kHaltAck;
      ++halts_[instance];
    } else {
      value &= ~kHaltAck;
    }
  }
  if (offset == kAtsRequest) ats_pending_[instance] = ats_busy_reads_;
  regs_[instance][offset] = value;
}

void SmmuModel::InjectGlobalFault(uint32_t instance, bool secure, uint32_t fsr, uint64_t far,
                                  const uint32_t syndrome[3]) {
  uint64_t base = secure ? 0x040 : 0x440;
  regs_[instance][secure ? kSecureFsr : kNonSecureFsr] = fsr;
  regs_[instance][base] = static_cast<uint32_t>(far);
  regs_[instance][base + 4] = static_cast<uint32_t>(far >> 32);
  for (uint32_t i = 0; i < 3; ++i) regs_[instance][base + 0x10 + 4 * i] = syndrome[i];
}

void SmmuModel::InjectBankFault(uint32_t instance, uint32_t bank, uint32_t fsr, uint64_t far,
                                uint32_t fsynr0) {
  uint64_t cb = BankOffset(instance, bank);
  regs_[instance][cb + 0x000] |= 1;
  regs_[instance][cb + 0x058] = fsr;
  regs_[instance][cb + 0x060] = static_cast<uint32_t>(far);
  regs_[instance][cb + 0x064] = static_cast<uint32_t>(far >> 32);
  regs_[instance][cb + 0x068] = fsynr0;
}

}  // namespace soc
