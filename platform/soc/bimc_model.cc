/*
 * Serves two bus windows from one shared controller body: each window adds its own origin to the
 * bus offset, so both act on the same device state.
 */
#include "platform/soc/bimc_model.h"

namespace soc {

void BimcModel::Attach() {
  // Runs through the last byte of the 32-bit register at kBimcDeviceInfo2.
  AttachModel(kBimcDeviceBase + kBimcDeviceInfo, kBimcDeviceInfo2 + 4 - kBimcDeviceInfo, &info_);
  AttachModel(kBimcDeviceBase + kBimcDeviceSegments, kBimcDeviceChannelStride * kBimcDeviceChannels,
              &decoders_);
  Reset(2, 0x21);
  Map(0, 0, 0x80000000, 0x80000000);
  Map(1, 0, 0x100000000, 0x100000000);
}

uint32_t BimcModel::Window::Read32(uint64_t offset) {
  uint32_t value = 0;
  bimc_device_read(dev_, origin_ + offset, &value);
  return value;
}

void BimcModel::Window::Write32(uint64_t offset, uint32_t value) {
  bimc_device_write(dev_, origin_ + offset, value);
}

BimcModel& Bimc() {
  static BimcModel bimc;
  return bimc;
}

}  // namespace soc
