// Bus-error blocks: an AHB-timeout slave, a NoC error logger (either
// register layout) and the memory controller's error block. Tests attach
// them at the addresses the platform data gives.
#ifndef PLATFORM_SOC_BUS_ERROR_MODEL_H_
#define PLATFORM_SOC_BUS_ERROR_MODEL_H_

#include <stdint.h>

#include <map>

#include "platform/soc/soc.h"

namespace soc {

class AbtSlaveModel : public Model {
 public:
  static constexpr uint64_t kWindow = 0x1000;
  explicit AbtSlaveModel(uint32_t version = 0x10000000) { regs_[0] = version; }
  uint32_t Read32(uint64_t offset) override { return At(offset); }
  void Write32(uint64_t offset, uint32_t value) override;
  uint32_t At(uint64_t offset) const;
  // A timed-out access latched with its report registers.
  void TimeOut(uint32_t id, uint32_t addr0, uint32_t addr1, uint32_t hready, uint32_t slaves);

 private:
  std::map<uint64_t, uint32_t> regs_;
};

class NocLoggerModel : public Model {
 public:
  static constexpr uint64_t kWindow = 0x1000;
  NocLoggerModel(uint32_t layout, uint32_t revision);
  uint32_t Read32(uint64_t offset) override;
  void Write32(uint64_t offset, uint32_t value) override;
  uint32_t At(uint64_t offset) const;
  // An error latched: ERRSTATUS (layout 1) or error valid (layout 2) set,
  // ERRLOG0-ERRLOG6 as given (ERRLOG6 only in layout 2).
  void Latch(uint32_t status, const uint32_t errlog[7]);
  // Accesses to offsets the layout has no register at.
  uint32_t stray() const { return stray_; }

 private:
  bool Present(uint64_t offset) const;
  uint32_t layout_;
  uint32_t stray_ = 0;
  std::map<uint64_t, uint32_t> regs_;
};

// One source window of the memory controller's error block: a write to the
// clear register at `clear` zeroes the status register at `status`.
class BimcErrorModel : public Model {
 public:
  static constexpr uint64_t kWindow = 0x1000;
  void AddSource(uint32_t status, uint32_t clear) { pairs_[clear] = status; }
  uint32_t Read32(uint64_t offset) override { return At(offset); }
  void Write32(uint64_t offset, uint32_t value) override;
  uint32_t At(uint64_t offset) const;
  void Set(uint64_t offset, uint32_t value) { regs_[offset] = value; }

 private:
  std::map<uint64_t, uint32_t> pairs_;
  std::map<uint64_t, uint32_t> regs_;
};

}  // namespace soc

#endif  // PLATFORM_SOC_BUS_ERROR_MODEL_H_
