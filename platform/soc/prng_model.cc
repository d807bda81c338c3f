#include "platform/soc/prng_model.h"

namespace soc {

uint32_t PrngModel::Read32(uint64_t offset) {
  uint32_t value = 0;
  prng_device_read(&dev_, offset, &value);
  return value;
}

void PrngModel::Write32(uint64_t offset, uint32_t value) {
  prng_device_write(&dev_, offset, value);
}

PrngModel& Prng() {
  static PrngModel prng;
  return prng;
}

}  // namespace soc
