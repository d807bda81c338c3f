/*
 * Reads go straight to the bus's register store, while writes pass through the device body, which
 * is given two callbacks onto the same store.
 */
#include "platform/soc/clock_model.h"

namespace soc {
namespace {

// Takes full physical addresses, not window offsets.
uint32_t store_read(void*, uint64_t pa) { return PeekRegister(pa); }
void store_write(void*, uint64_t pa, uint32_t value) { PokeRegister(pa, value); }

}  // namespace

ClockModel::ClockModel() { dev_.store = {store_read, store_write, nullptr}; }

uint32_t ClockModel::Read32(uint64_t offset) { return PeekRegister(kClockDeviceBase + offset); }

void ClockModel::Write32(uint64_t offset, uint32_t value) {
  clock_device_write(&dev_, kClockDeviceBase + offset, value);
}

ClockModel& Clocks() {
  static ClockModel clocks;
  return clocks;
}

}  // namespace soc
