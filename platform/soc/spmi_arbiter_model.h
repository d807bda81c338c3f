// The PMIC arbiter on the host bus and the PMIC slaves behind it: the shared
// device body (platform/devices/spmi_arbiter_device.h) over maps, recording
// the commands and slave writes. Tests can make the next commands stall
// (status stays 0) or finish with an error status.
#ifndef PLATFORM_SOC_SPMI_ARBITER_MODEL_H_
#define PLATFORM_SOC_SPMI_ARBITER_MODEL_H_

#include <stdint.h>

#include <map>
#include <vector>

#include "platform/devices/spmi_arbiter_device.h"
#include "platform/soc/soc.h"

namespace soc {

constexpr uint64_t kSpmiArbiterBase = kSpmiArbiterDeviceBase;
constexpr uint64_t kSpmiArbiterSize = kSpmiArbiterDeviceSize;

class SpmiArbiterModel : public Model {
 public:
  using Command = spmi_arbiter_command;

  uint32_t Read32(uint64_t offset) override;
  void Write32(uint64_t offset, uint32_t value) override;

  // Register by offset from the arbiter base.
  uint32_t Reg(uint32_t offset) const;
  void SetReg(uint32_t offset, uint32_t value) { regs_[offset] = value; }

  // Slave registers (slave id 0..15, 16-bit address).
  uint8_t Byte(uint32_t slave, uint32_t address) const;
  void SetByte(uint32_t slave, uint32_t address, uint8_t value);
  // Writes each slave register took, in order: {slave << 16 | address, value}.
  const std::vector<std::pair<uint32_t, uint8_t>>& SlaveWrites() const { return slave_writes_; }

  // The status commands finish with (1: done; 0: never finishes).
  void SetCompletionStatus(uint32_t status) { completion_ = status; }
  const std::vector<Command>& Commands() const { return commands_; }

 private:
  // The device body over this model's maps (built per access: the model is
  // copied when a test attaches a fresh one).
  spmi_arbiter_device Device();

  std::map<uint32_t, uint32_t> regs_;
  std::map<uint32_t, uint8_t> slave_;
  std::vector<std::pair<uint32_t, uint8_t>> slave_writes_;
  std::vector<Command> commands_;
  uint32_t completion_ = 1;
};

// The arbiter instance; AttachSpmiArbiter resets it and attaches it over
// [base, base + kSpmiArbiterSize) (its windows overlap other blocks of the
// host map, so a test attaches it where it needs it).
SpmiArbiterModel& SpmiArbiter();
SpmiArbiterModel& AttachSpmiArbiter(uint64_t base = kSpmiArbiterBase);

}  // namespace soc

#endif  // PLATFORM_SOC_SPMI_ARBITER_MODEL_H_
