/*
 * Models the arbiter's registers on top of a store the owner supplies. A write is stored first; if
 * it lands on offset 0 of an owner's page in a window, it also runs as a command. The command
 * takes its data words from the same page, records its status under a separate key and, when
 * completion is 1, moves up to eight bytes between data words and slave registers. Data words
 * therefore have to be written before the command word, and read data fetched after it.
 */
#include "platform/devices/spmi_arbiter_device.h"

namespace {

constexpr uint32_t kCmdWindow = 0x400000;
constexpr uint32_t kObsWindow = 0xC00000;
constexpr uint32_t kWindowsEnd = 0x1400000;
constexpr uint32_t kChannelStride = 0x8000;
constexpr uint32_t kOwnerStride = 0x1000;
constexpr uint32_t kChannelTable = 0xF800;
constexpr uint32_t kStatusReg = 0x08;
constexpr uint32_t kWdata0 = 0x10;
constexpr uint32_t kWdata1 = 0x14;
constexpr uint32_t kRdata0 = 0x18;
constexpr uint32_t kRdata1 = 0x1C;
// A window's command status is kept apart from what was written at its
// offset: under the window's base with a bit no register offset has.
constexpr uint32_t kStatusKey = 0x80000000u;

bool in_window(uint32_t offset) { return offset >= kCmdWindow && offset < kWindowsEnd; }
uint32_t window_base(uint32_t offset) { return offset & ~(kOwnerStride - 1); }

uint32_t reg(const spmi_arbiter_device* dev, uint32_t key) {
  // reg_get leaves value alone for a register never written, so such a register reads as 0.
  uint32_t value = 0;
  dev->store.reg_get(dev->store.ctx, key, &value);
  return value;
}

uint32_t byte_key(uint32_t slave, uint32_t address) { return slave << 16 | (address & 0xFFFF); }

}  // namespace

extern "C" {

uint8_t spmi_arbiter_device_byte(const spmi_arbiter_device* dev, uint32_t slave, uint32_t address) {
  return dev->store.byte_get(dev->store.ctx, byte_key(slave, address));
}

void spmi_arbiter_device_set_byte(spmi_arbiter_device* dev, uint32_t slave, uint32_t address,
                                  uint8_t value) {
  dev->store.byte_set(dev->store.ctx, byte_key(slave, address), value);
}

void spmi_arbiter_device_add_pmic(spmi_arbiter_device* dev, uint32_t slave, uint8_t model,
                                  uint8_t revision, uint8_t metal) {
  spmi_arbiter_device_set_byte(dev, slave, 0x102, metal);
  spmi_arbiter_device_set_byte(dev, slave, 0x103, revision);
  spmi_arbiter_device_set_byte(dev, slave, 0x104, 0x51);
  spmi_arbiter_device_set_byte(dev, slave, 0x105, model);
  spmi_arbiter_device_set_byte(dev, slave, 0x804, 1);  // the power-on peripheral's type
  spmi_arbiter_device_set_byte(dev, slave, 0x801, 1);  // its newer register layout
}

uint32_t spmi_arbiter_device_read(spmi_arbiter_device* dev, uint32_t offset) {
  if (in_window(offset) && (offset & (kOwnerStride - 1)) == kStatusReg) {
    // An idle window reports its last command done.
    uint32_t status = 1;
    dev->store.reg_get(dev->store.ctx, window_base(offset) | kStatusKey, &status);
    return status;
  }
  return reg(dev, offset);
}

void spmi_arbiter_device_write(spmi_arbiter_device* dev, uint32_t offset, uint32_t value) {
  const spmi_arbiter_store& s = dev->store;
  s.reg_set(s.ctx, offset, value);
  if (!in_window(offset) || (offset & (kOwnerStride - 1)) != 0) return;
  const uint32_t window = window_base(offset);
  const bool observer = offset >= kObsWindow;
  // Offset 0x40A000 gives rel 0xA000, which is channel 1 and owner 2.
  const uint32_t rel = window - (observer ? kObsWindow : kCmdWindow);
  const spmi_arbiter_command c = {
      observer, rel / kChannelStride,       (rel % kChannelStride) / kOwnerStride,
      value,    reg(dev, window + kWdata0), reg(dev, window + kWdata1)};
  if (s.on_command != nullptr) s.on_command(s.ctx, &c);
  // Completion is read after on_command returns, so a callback that changes it decides the outcome
  // of this very command.
  s.reg_set(s.ctx, window | kStatusKey, dev->completion);
  if (dev->completion != 1) return;
  const uint32_t entry = reg(dev, kChannelTable + 4 * c.channel);
  const uint32_t slave = (entry >> 16) & 0xF;
  const uint32_t peripheral = (entry >> 8) & 0xFF;
  // A word of 0x08000423 is opcode 1, first register 0x42 and count 4.
  const uint32_t opcode = value >> 27;
  const uint32_t first = (value >> 4) & 0xFF;
  const uint32_t count = (value & 7) + 1;
  // A write opcode through an observer window moves no bytes, though its status is recorded all
  // the same.
  if (opcode == 0 && !observer) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t word = i < 4 ? c.wdata0 : c.wdata1;
      const uint8_t byte = static_cast<uint8_t>(word >> (8 * (i % 4)));
      // The register number wraps within the peripheral: first 0xFE with count 4 writes 0xFE,
      // 0xFF, 0x00 and 0x01.
      const uint32_t key = byte_key(slave, peripheral << 8 | ((first + i) & 0xFF));
      s.byte_set(s.ctx, key, byte);
      if (s.on_slave_write != nullptr) s.on_slave_write(s.ctx, key, byte);
    }
  } else if (opcode == 1) {
    uint32_t data[2] = {0, 0};
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t key = byte_key(slave, peripheral << 8 | ((first + i) & 0xFF));
      data[i / 4] |= uint32_t{s.byte_get(s.ctx, key)} << (8 * (i % 4));
    }
    // Both words are replaced, so bytes beyond count read as 0.
    s.reg_set(s.ctx, window + kRdata0, data[0]);
    s.reg_set(s.ctx, window + kRdata1, data[1]);
  }
}

}  // extern "C"
