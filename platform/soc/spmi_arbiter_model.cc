#include "platform/soc/spmi_arbiter_model.h"

namespace soc {

namespace {

constexpr uint32_t kCmdWindow = 0x400000;
constexpr uint32_t kObsWindow = 0xC00000;
constexpr uint32_t kWindowsEnd = 0x1400000;
constexpr uint32_t kChannelStride = 0x8000;
constexpr uint32_t kOwnerStride = 0x1000;
constexpr uint32_t kChannelTable = 0xF800;

bool InWindow(uint32_t offset) { return offset >= kCmdWindow && offset < kWindowsEnd; }
uint32_t WindowBase(uint32_t offset) { return offset & ~(kOwnerStride - 1); }

}  // namespace

SpmiArbiterModel& SpmiArbiter() {
  static SpmiArbiterModel arbiter;
  return arbiter;
}

SpmiArbiterModel& AttachSpmiArbiter(uint64_t base) {
  SpmiArbiter() = SpmiArbiterModel();
  AttachModel(base, kSpmiArbiterSize, &SpmiArbiter());
  return SpmiArbiter();
}

uint32_t SpmiArbiterModel::Reg(uint32_t offset) const {
  auto it = regs_.find(offset);
  return it == regs_.end() ? 0 : it->second;
}

uint8_t SpmiArbiterModel::Byte(uint32_t slave, uint32_t address) const {
  auto it = slave_.find(slave << 16 | (address & 0xFFFF));
  return it == slave_.end() ? 0 : it->second;
}

void SpmiArbiterModel::SetByte(uint32_t slave, uint32_t address, uint8_t value) {
  slave_[slave << 16 | (address & 0xFFFF)] = value;
}

uint32_t SpmiArbiterModel::Read32(uint64_t offset64) {
  const uint32_t offset = static_cast<uint32_t>(offset64);
  if (InWindow(offset) && (offset & (kOwnerStride - 1)) == 0x08) {
    // An idle window reports its last command done.
    auto it = window_status_.find(WindowBase(offset));
    return it == window_status_.end() ? 1 : it->second;
  }
  return Reg(offset);
}

void SpmiArbiterModel::Write32(uint64_t offset64, uint32_t value) {
  const uint32_t offset = static_cast<uint32_t>(offset64);
  regs_[offset] = value;
  if (!InWindow(offset) || (offset & (kOwnerStride - 1)) != 0) return;
  const uint32_t window = WindowBase(offset);
  const bool observer = offset >= kObsWindow;
  const uint32_t rel = window - (observer ? kObsWindow : kCmdWindow);
  Command c = {observer, rel / kChannelStride, (rel % kChannelStride) / kOwnerStride,
               value,    Reg(window + 0x10),   Reg(window + 0x14)};
  commands_.push_back(c);
  window_status_[window] = completion_;
  if (completion_ != 1) return;
  const uint32_t entry = Reg(kChannelTable + 4 * c.channel);
  const uint32_t slave = (entry >> 16) & 0xF;
  const uint32_t peripheral = (entry >> 8) & 0xFF;
  const uint32_t opcode = value >> 27;
  const uint32_t reg = (value >> 4) & 0xFF;
  const uint32_t count = (value & 7) + 1;
  if (opcode == 0 && !observer) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t word = i < 4 ? c.wdata0 : c.wdata1;
      const uint8_t byte = static_cast<uint8_t>(word >> (8 * (i % 4)));
      const uint32_t address = peripheral << 8 | ((reg + i) & 0xFF);
      SetByte(slave, address, byte);
      slave_writes_.push_back({slave << 16 | address, byte});
    }
  } else if (opcode == 1) {
    uint32_t data[2] = {0, 0};
    for (uint32_t i = 0; i < count; ++i) {
      data[i / 4] |= uint32_t{Byte(slave, peripheral << 8 | ((reg + i) & 0xFF))} << (8 * (i % 4));
    }
    regs_[window + 0x18] = data[0];
    regs_[window + 0x1C] = data[1];
  }
}

}  // namespace soc
