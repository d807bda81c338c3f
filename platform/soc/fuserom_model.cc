#include "platform/soc/fuserom_model.h"

namespace soc {

FuseRomModel& FuseRom() {
  static FuseRomModel block;
  return block;
}

uint32_t FuseRomModel::Read32(uint64_t offset) { return PeekRegister(kFuseRomBase + offset); }

void FuseRomModel::Write32(uint64_t offset, uint32_t value) {
  PokeRegister(kFuseRomBase + offset, value);
  ++writes_[offset];
}

uint32_t FuseRomModel::Writes(uint64_t pa) const {
  auto it = writes_.find(pa - kFuseRomBase);
  return it == writes_.end() ? 0 : it->second;
}

}  // namespace soc
