/*
 * Serves register accesses from a 64-bit xorshift generator. Seeding mixes a value into the state,
 * each data read outside a stall advances it one step, and the output is a scrambled half of it.
 */
#include "platform/devices/prng_device.h"

namespace {

// xorshift64* over a state that is never zero.
uint64_t step(uint64_t x) {
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  return x;
}

uint32_t output(uint64_t x) { return static_cast<uint32_t>((x * 0x2545f4914f6cdd1dull) >> 32); }

}  // namespace

extern "C" {

void prng_device_seed(prng_device* dev, uint64_t seed) {
  // One splitmix64 round spreads small seeds over the whole state.
  uint64_t z = seed + 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  z ^= z >> 31;
  // Zero steps to zero, so a zero state would give out zeros forever.
  dev->state = z != 0 ? z : 1;
}

uint32_t prng_device_peek(const prng_device* dev) { return output(step(dev->state)); }

bool prng_device_read(prng_device* dev, uint64_t offset, uint32_t* value) {
  switch (offset) {
    case kPrngDataOut:
      // A stalled read succeeds with zero but leaves the state alone, so the sequence resumes at
      // the same word.
      if (dev->stalled) {
        *value = 0;
        return true;
      }
      // Covers a zero-filled device that was read before being seeded.
      if (dev->state == 0) dev->state = 1;
      dev->state = step(dev->state);
      *value = output(dev->state);
      ++dev->words_read;
      return true;
    case kPrngStatus:
      *value = dev->stalled ? 0 : 1;
      return true;
    case kPrngConfigA:
      *value = dev->config_a;
      return true;
    case kPrngConfigB:
      *value = dev->config_b;
      return true;
    case kPrngExtraControl:
      *value = dev->extra_control;
      return true;
    case kPrngSeedLow:
    case kPrngSeedHigh:
      *value = 0;
      return true;
    default:
      return false;
  }
}

bool prng_device_write(prng_device* dev, uint64_t offset, uint32_t value) {
  switch (offset) {
    case kPrngConfigA:
      dev->config_a = value;
      ++dev->config_writes;
      return true;
    case kPrngConfigB:
      dev->config_b = value;
      ++dev->config_writes;
      return true;
    case kPrngExtraControl:
      dev->extra_control = value;
      ++dev->config_writes;
      return true;
    case kPrngSeedLow:
      dev->seed_low = value;
      return true;
    case kPrngSeedHigh:
      // Applies the low half stored last, so the low word has to be written first; a later high
      // write alone reuses it.
      prng_device_seed(dev, (uint64_t{value} << 32) | dev->seed_low);
      return true;
    case kPrngDataOut:
    case kPrngStatus:
      return true;  // read-only
    default:
      return false;
  }
}

}  // extern "C"
