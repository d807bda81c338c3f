// The random-number generator block on the host bus, over the shared device
// body. Every simulated chip has one (soc::Reset attaches it with a fixed
// seed); tests reseed it, stall it, or read what the driver programmed.
#ifndef PLATFORM_SOC_PRNG_MODEL_H_
#define PLATFORM_SOC_PRNG_MODEL_H_

#include <stdint.h>

#include "platform/devices/prng_device.h"
#include "platform/soc/soc.h"

namespace soc {

class PrngModel : public Model {
 public:
  PrngModel() { Seed(kDefaultSeed); }
  uint32_t Read32(uint64_t offset) override;
  void Write32(uint64_t offset, uint32_t value) override;

  void Seed(uint64_t seed) { prng_device_seed(&dev_, seed); }
  // The next word a data read returns.
  uint32_t PeekWord() const { return prng_device_peek(&dev_); }
  // A stalled block never reports a word ready.
  void SetStalled(bool stalled) { dev_.stalled = stalled; }
  const prng_device& device() const { return dev_; }

  static constexpr uint64_t kDefaultSeed = 0x5eed;

 private:
  prng_device dev_ = {};
};

// The generator soc::Reset attached.
PrngModel& Prng();

}  // namespace soc

#endif  // PLATFORM_SOC_PRNG_MODEL_H_
