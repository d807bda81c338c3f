// An inline crypto engine's key-slot registers as a device model: one body,
// freestanding, for the host's register-model bus and the QEMU board. Every
// register stores what is written and reads it back; writing 0x00FF00FF to a
// slot's key-write register marks the slot's key as accepted (status bytes
// 23-16 and 7-0 read 0xFF) unless the model is set to refuse keys.
#ifndef PLATFORM_DEVICES_ICE_DEVICE_H_
#define PLATFORM_DEVICES_ICE_DEVICE_H_

#include <stdint.h>

constexpr uint64_t kIceUfsBase = 0x00632000;
constexpr uint64_t kIceEmmcBase = 0x07445000;
constexpr uint64_t kIceDeviceSize = 0x1000;
constexpr uint32_t kIceSlots = 32;
constexpr uint64_t kIceSlotStride = 0x80;
constexpr uint64_t kIceSlotStatus = 0x40;
constexpr uint64_t kIceSlotKeyWrite = 0x44;
constexpr uint64_t kIceSlotConfig = 0x60;
constexpr uint32_t kIceKeyWriteMark = 0x00ff00ff;

struct ice_device {
  uint32_t regs[kIceDeviceSize / 4];
  bool refuse_keys;
};

extern "C" {

uint32_t ice_device_read(const ice_device* dev, uint64_t offset);
void ice_device_write(ice_device* dev, uint64_t offset, uint32_t value);

}  // extern "C"

#endif  // PLATFORM_DEVICES_ICE_DEVICE_H_
