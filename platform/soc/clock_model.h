// The clock controller on the host bus, over the shared device body. Its
// registers live in the plain register store (tests peek and poke them as
// any other); writes update the status bits that follow them. Every
// simulated chip has one (soc::Reset attaches it).
#ifndef PLATFORM_SOC_CLOCK_MODEL_H_
#define PLATFORM_SOC_CLOCK_MODEL_H_

#include <stdint.h>

#include "platform/devices/clock_device.h"
#include "platform/soc/soc.h"

namespace soc {

class ClockModel : public Model {
 public:
  ClockModel();
  uint32_t Read32(uint64_t offset) override;
  void Write32(uint64_t offset, uint32_t value) override;
  // The register at pa keeps its status bits whatever is written.
  void Stick(uint64_t pa) { clock_device_stick(&dev_, pa); }

 private:
  clock_device dev_ = {};
};

ClockModel& Clocks();

}  // namespace soc

#endif  // PLATFORM_SOC_CLOCK_MODEL_H_
