// The GPIO controller on the host bus: one 4 KiB register page per GPIO, a
// configuration register and an input/output register whose bit 0 is the
// pin's input level (set by the test) and bit 1 the output value.
#ifndef PLATFORM_SOC_TLMM_MODEL_H_
#define PLATFORM_SOC_TLMM_MODEL_H_

#include <stdint.h>

#include <map>

#include "platform/soc/soc.h"

namespace soc {

class TlmmModel : public Model {
 public:
  explicit TlmmModel(uint32_t gpio_count) : count_(gpio_count) {}
  void Attach(uint64_t base) { AttachModel(base, uint64_t{count_} * 0x1000, this); }
  uint32_t Read32(uint64_t offset) override;
  void Write32(uint64_t offset, uint32_t value) override;

  uint32_t Config(uint32_t gpio) const;
  bool Output(uint32_t gpio) const;
  void SetInput(uint32_t gpio, bool high) { pins_[gpio].input = high; }

 private:
  struct Pin {
    uint32_t config = 0;
    bool output = false;
    bool input = false;
  };
  uint32_t count_;
  std::map<uint32_t, Pin> pins_;
};

}  // namespace soc

#endif  // PLATFORM_SOC_TLMM_MODEL_H_
