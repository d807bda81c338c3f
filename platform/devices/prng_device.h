// The chip's pseudo-random number generator as a device model: one body,
// freestanding, behind the host's register-model bus and the QEMU board's
// register store alike. Offsets are relative to the block's base (0x00081000).
//
// The data-out register hands out one 32-bit word of a seeded generator per
// read while the status register's bit 0 says a word is ready. Two registers
// the chip does not have let the test harness or the board's start-up seed the
// generator (low word, then high word, which applies the seed). A stalled block
// (a model switch) never reports a word ready, which is how the reader's
// short-read paths are reached.
#ifndef PLATFORM_DEVICES_PRNG_DEVICE_H_
#define PLATFORM_DEVICES_PRNG_DEVICE_H_

#include <stdint.h>

constexpr uint64_t kPrngDeviceBase = 0x00081000;
constexpr uint64_t kPrngDeviceSize = 0x1000;
constexpr uint64_t kPrngDataOut = 0x000;
constexpr uint64_t kPrngStatus = 0x004;
constexpr uint64_t kPrngConfigA = 0x100;
constexpr uint64_t kPrngConfigB = 0x104;
constexpr uint64_t kPrngExtraControl = 0x144;
// Model-only seed registers.
constexpr uint64_t kPrngSeedLow = 0xf00;
constexpr uint64_t kPrngSeedHigh = 0xf04;

struct prng_device {
  uint64_t state;
  uint32_t seed_low;
  uint32_t config_a;
  uint32_t config_b;
  uint32_t extra_control;
  uint32_t config_writes;  // writes to the three configuration registers
  uint32_t words_read;
  bool stalled;
};

extern "C" {

void prng_device_seed(prng_device* dev, uint64_t seed);
// The word the next data read returns (the generator does not move).
uint32_t prng_device_peek(const prng_device* dev);
// A register read or write at offset; false when the offset is not a register.
bool prng_device_read(prng_device* dev, uint64_t offset, uint32_t* value);
bool prng_device_write(prng_device* dev, uint64_t offset, uint32_t value);

}  // extern "C"

#endif  // PLATFORM_DEVICES_PRNG_DEVICE_H_
