// The memory controller's information and address-decoder registers as a
// device model: one freestanding body for the host's simulated chip and the
// QEMU board, each of which programs the decoders with its own RAM as the
// boot chain leaves them. Offsets are relative to the controller's base.
//
// The information register (0x1020) reads the channel count in byte 1 and
// the major version in byte 3; the second information register (0x1030)
// reads 0. Channel c, segment s has four registers from 0x2200 + 0x80 c +
// 0x10 s: base lower (bit 0 enable, bit 1 subtractive, bit 10 interleave,
// address bits 20-31), base upper (address bits 32-35), mask lower (bit 10
// interleave, mask bits 20-31) and mask upper (mask bits 32-35). The
// information registers are read-only; the decoder registers keep what is
// written.
#ifndef PLATFORM_DEVICES_BIMC_DEVICE_H_
#define PLATFORM_DEVICES_BIMC_DEVICE_H_

#include <stdint.h>

constexpr uint64_t kBimcDeviceBase = 0x00400000;
constexpr uint64_t kBimcDeviceInfo = 0x1020;
constexpr uint64_t kBimcDeviceInfo2 = 0x1030;
constexpr uint64_t kBimcDeviceSegments = 0x2200;
constexpr uint64_t kBimcDeviceChannelStride = 0x80;
constexpr uint64_t kBimcDeviceSegmentStride = 0x10;
constexpr uint32_t kBimcDeviceChannels = 2;
constexpr uint32_t kBimcDeviceSegmentSlots = 8;  // per channel
// The major version from which the decoders take address bits 32-35.
constexpr uint32_t kBimcDeviceWideVersion = 0x21;

// Interleave modes of a segment: the bit in neither register, in the base
// and the mask, or in the mask only.
enum : uint32_t {
  BIMC_INTERLEAVE_NONE = 0,
  BIMC_INTERLEAVE_BASE_AND_MASK = 1,
  BIMC_INTERLEAVE_MASK_ONLY = 2,
};

struct bimc_device {
  uint32_t info;
  uint32_t segment[kBimcDeviceChannels][kBimcDeviceSegmentSlots][4];
};

extern "C" {

// Power-on: channels and the major version in the information register, every
// decoder disabled.
void bimc_device_reset(bimc_device* dev, uint32_t channels, uint32_t major_version);
// Programs decoder (channel, segment) for [start, start + size) as a boot
// chain does: false (nothing written) for a decoder the controller lacks, a
// size that is not a power of two of at least 1 MiB, a start off a 1 MiB
// boundary, or a range beyond the controller's address width.
bool bimc_device_map(bimc_device* dev, uint32_t channel, uint32_t segment, uint64_t start,
                     uint64_t size, bool subtractive, uint32_t interleave);
// A register read or write at offset; false when the offset is not one of
// the model's registers (the caller answers it).
bool bimc_device_read(const bimc_device* dev, uint64_t offset, uint32_t* value);
bool bimc_device_write(bimc_device* dev, uint64_t offset, uint32_t value);

}  // extern "C"

#endif  // PLATFORM_DEVICES_BIMC_DEVICE_H_
