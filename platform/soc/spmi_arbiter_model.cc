#include "platform/soc/spmi_arbiter_model.h"

namespace soc {

SpmiArbiterModel& SpmiArbiter() {
  static SpmiArbiterModel arbiter;
  return arbiter;
}

SpmiArbiterModel& AttachSpmiArbiter(uint64_t base) {
  SpmiArbiter() = SpmiArbiterModel();
  AttachModel(base, kSpmiArbiterSize, &SpmiArbiter());
  return SpmiArbiter();
}

spmi_arbiter_device SpmiArbiterModel::Device() {
  spmi_arbiter_store store = {
      [](void* ctx, uint32_t key, uint32_t* value) {
        const auto& regs = static_cast<SpmiArbiterModel*>(ctx)->regs_;
        auto it = regs.find(key);
        if (it == regs.end()) return false;
        *value = it->second;
        return true;
      },
      [](void* ctx, uint32_t key, uint32_t value) {
        static_cast<SpmiArbiterModel*>(ctx)->regs_[key] = value;
      },
      [](void* ctx, uint32_t key) {
        const auto& slave = static_cast<SpmiArbiterModel*>(ctx)->slave_;
        auto it = slave.find(key);
        return it == slave.end() ? uint8_t{0} : it->second;
      },
      [](void* ctx, uint32_t key, uint8_t value) {
        static_cast<SpmiArbiterModel*>(ctx)->slave_[key] = value;
      },
      [](void* ctx, const spmi_arbiter_command* c) {
        static_cast<SpmiArbiterModel*>(ctx)->commands_.push_back(*c);
      },
      [](void* ctx, uint32_t key, uint8_t value) {
        static_cast<SpmiArbiterModel*>(ctx)->slave_writes_.push_back({key, value});
      },
      this};
  return {store, completion_};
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
  spmi_arbiter_device dev = Device();
  spmi_arbiter_device_set_byte(&dev, slave, address, value);
}

uint32_t SpmiArbiterModel::Read32(uint64_t offset) {
  spmi_arbiter_device dev = Device();
  return spmi_arbiter_device_read(&dev, static_cast<uint32_t>(offset));
}

void SpmiArbiterModel::Write32(uint64_t offset, uint32_t value) {
  spmi_arbiter_device dev = Device();
  spmi_arbiter_device_write(&dev, static_cast<uint32_t>(offset), value);
}

}  // namespace soc
