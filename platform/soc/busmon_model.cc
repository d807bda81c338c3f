/*
 * Holds the values behind five bus windows in one map keyed by physical address, so bus accesses
 * and test calls see the same registers.
 */
#include "platform/soc/busmon_model.h"

namespace soc {

namespace {

constexpr uint64_t kPort0 = 0x00408278;
constexpr uint64_t kPort1 = 0x0040c278;
constexpr uint64_t kSelectors = 0x007a701c;

}  // namespace

void BusmonModel::Attach() {
  // Each window adds its own base, so this order must match windows_.
  AttachModel(kMonitor, 0x1000, &windows_[0]);
  AttachModel(kClock, 4, &windows_[1]);
  AttachModel(kPort0, 4, &windows_[2]);
  AttachModel(kPort1, 4, &windows_[3]);
  AttachModel(kSelectors, 32 * 4, &windows_[4]);
}

uint32_t BusmonModel::At(uint64_t pa) const {
  auto it = regs_.find(pa);
  return it == regs_.end() ? 0 : it->second;
}

void BusmonModel::Write(uint64_t pa, uint32_t value) {
  if ((pa == kPort0 && refused_port_[0]) || (pa == kPort1 && refused_port_[1])) return;
  if (pa >= kSelectors && pa < kSelectors + 32 * 4) {
    uint32_t i = static_cast<uint32_t>((pa - kSelectors) / 4);
    // Writing 0x80001234 stores 0x80000034.
    if (narrow_selector_.count(i) != 0) value &= 0x800000ffu;
  }
  regs_[pa] = value;
}

}  // namespace soc
