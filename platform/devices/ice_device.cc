/*
 * Keeps a bank of key slots in a word array; a key write also changes its slot's status word.
 */
#include "platform/devices/ice_device.h"

extern "C" {

uint32_t ice_device_read(const ice_device* dev, uint64_t offset) {
  if (offset >= kIceDeviceSize) return 0;
  return dev->regs[offset / 4];
}

void ice_device_write(ice_device* dev, uint64_t offset, uint32_t value) {
  if (offset >= kIceDeviceSize) return;
  dev->regs[offset / 4] = value;
  uint64_t in_slot = offset % kIceSlotStride;
  if (in_slot == kIceSlotKeyWrite && value == kIceKeyWriteMark) {
    // A write at 0xC4 has in_slot 0x44, giving status 0xC0.
    uint64_t status = offset - in_slot + kIceSlotStatus;
    dev->regs[status / 4] = dev->refuse_keys ? 0 : kIceKeyWriteMark;
  }
}

}  // extern "C"
