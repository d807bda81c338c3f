#include "platform/soc/tlmm_model.h"

namespace soc {

uint32_t TlmmModel::Read32(uint64_t offset) {
  const uint32_t gpio = static_cast<uint32_t>(offset / 0x1000);
  if (gpio >= count_) return 0;
  const Pin& p = pins_[gpio];
  switch (offset % 0x1000) {
    case 0x0:
      return p.config & 0x3ff;
    case 0x4:
      return (p.input ? 1u : 0u) | (p.output ? 2u : 0u);
    default:
      return 0;
  }
}

void TlmmModel::Write32(uint64_t offset, uint32_t value) {
  const uint32_t gpio = static_cast<uint32_t>(offset / 0x1000);
  if (gpio >= count_) return;
  Pin& p = pins_[gpio];
  if (offset % 0x1000 == 0x0) p.config = value & 0x3ff;
  if (offset % 0x1000 == 0x4) p.output = (value & 2) != 0;
}

uint32_t TlmmModel::Config(uint32_t gpio) const {
  auto it = pins_.find(gpio);
  return it == pins_.end() ? 0 : it->second.config;
}

bool TlmmModel::Output(uint32_t gpio) const {
  auto it = pins_.find(gpio);
  return it != pins_.end() && it->second.output;
}

}  // namespace soc
