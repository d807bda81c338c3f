/*
 * Keeps the controller's registers as plain words: bimc_device_map encodes a memory range into a
 * decoder, and the read and write functions reach the same words by offset. The info word, set at
 * reset, governs the rest, since its channel count limits which decoders exist and its major
 * version sets the address width. Call bimc_device_reset first; a zeroed info word means no
 * channels.
 */
#include "platform/devices/bimc_device.h"

namespace {

constexpr uint32_t kEnable = 1u << 0;
constexpr uint32_t kSubtractive = 1u << 1;
constexpr uint32_t kInterleave = 1u << 10;
constexpr uint32_t kAddressLow = 0xfff00000u;
constexpr uint64_t kMiB = 1ull << 20;

uint32_t channels(const bimc_device* dev) { return (dev->info >> 8) & 0xff; }
uint32_t major_version(const bimc_device* dev) { return dev->info >> 24; }

// The decoder register at offset, or null.
uint32_t* decoder_reg(bimc_device* dev, uint64_t offset) {
  if (offset < kBimcDeviceSegments || (offset & 3) != 0) return nullptr;
  const uint64_t rel = offset - kBimcDeviceSegments;
  const uint64_t c = rel / kBimcDeviceChannelStride;
  const uint64_t s = (rel % kBimcDeviceChannelStride) / kBimcDeviceSegmentStride;
  if (c >= kBimcDeviceChannels || c >= channels(dev)) return nullptr;
  // Offset 0x22a4 gives rel 0xa4, hence channel 1, segment 2, word 1 (base upper). A channel
  // stride holds exactly eight segment strides, so s cannot leave the array.
  return &dev->segment[c][s][(rel % kBimcDeviceSegmentStride) / 4];
}

}  // namespace

extern "C" {

void bimc_device_reset(bimc_device* dev, uint32_t channel_count, uint32_t major) {
  *dev = {};
  if (channel_count > kBimcDeviceChannels) channel_count = kBimcDeviceChannels;
  dev->info = (major & 0xff) << 24 | channel_count << 8;
}

bool bimc_device_map(bimc_device* dev, uint32_t channel, uint32_t segment, uint64_t start,
                     uint64_t size, bool subtractive, uint32_t interleave) {
  const uint64_t limit = major_version(dev) >= kBimcDeviceWideVersion ? 1ull << 36 : 1ull << 32;
  // Testing start against limit first keeps limit - start from wrapping.
  if (channel >= channels(dev) || segment >= kBimcDeviceSegmentSlots || size < kMiB ||
      (size & (size - 1)) != 0 || (start & (kMiB - 1)) != 0 || start >= limit ||
      size > limit - start || interleave > BIMC_INTERLEAVE_MASK_ONLY) {
    return false;
  }
  // The mask keeps the address bits that must match: 512 MiB under the 36-bit limit gives
  // 0xfe0000000, split into 0xe0000000 and 0xf.
  const uint64_t mask = (limit - 1) & ~(size - 1);
  uint32_t* r = dev->segment[channel][segment];
  r[0] = (static_cast<uint32_t>(start) & kAddressLow) | kEnable | (subtractive ? kSubtractive : 0) |
         (interleave == BIMC_INTERLEAVE_BASE_AND_MASK ? kInterleave : 0);
  r[1] = static_cast<uint32_t>(start >> 32) & 0xf;
  r[2] = (static_cast<uint32_t>(mask) & kAddressLow) |
         (interleave != BIMC_INTERLEAVE_NONE ? kInterleave : 0);
  r[3] = static_cast<uint32_t>(mask >> 32) & 0xf;
  return true;
}

bool bimc_device_read(const bimc_device* dev, uint64_t offset, uint32_t* value) {
  if (offset == kBimcDeviceInfo || offset == kBimcDeviceInfo2) {
    *value = offset == kBimcDeviceInfo ? dev->info : 0;
    return true;
  }
  const uint32_t* r = decoder_reg(const_cast<bimc_device*>(dev), offset);
  if (r == nullptr) return false;
  *value = *r;
  return true;
}

bool bimc_device_write(bimc_device* dev, uint64_t offset, uint32_t value) {
  // Writes to the information registers are claimed but dropped, so the caller does not answer
  // them.
  if (offset == kBimcDeviceInfo || offset == kBimcDeviceInfo2) return true;
  uint32_t* r = decoder_reg(dev, offset);
  if (r == nullptr) return false;
  *r = value;
  return true;
}

}  // extern "C"
