/*
 * Puts fuse behaviour on top of the bus's plain register store: reads merge the two row windows
 * and compute the status and sense words, and raw-window writes are filtered before they reach the
 * corrected address. The object itself holds just write counts and the test's settings.
 */
#include "platform/soc/fuserom_model.h"

namespace soc {

namespace {

constexpr uint64_t kRawFirst = 0x00070130;
constexpr uint64_t kRawEnd = 0x00070800;
constexpr uint64_t kCorrectedOffset = 0x4000;
constexpr uint64_t kProgSetup = 0x0007203c;
constexpr uint64_t kStatus = 0x00072048;
constexpr uint64_t kSense = 0x00072060;
constexpr uint64_t kSenseDone = 0x00072064;

bool raw_row(uint64_t pa) { return pa >= kRawFirst && pa < kRawEnd; }
// For pa below 0x4000 the subtraction wraps to a huge value, which the upper bound rejects.
bool corrected_row(uint64_t pa) { return raw_row(pa - kCorrectedOffset); }

}  // namespace

FuseRomModel& FuseRom() {
  static FuseRomModel block;
  return block;
}

uint64_t FuseRomModel::Stored(uint64_t pa) { return raw_row(pa) ? pa + kCorrectedOffset : pa; }

uint32_t FuseRomModel::Word(uint64_t pa) const {
  if (!raw_row(pa) && !corrected_row(pa)) return PeekRegister(pa);
  const uint64_t corrected = raw_row(pa) ? pa + kCorrectedOffset : pa;
  return PeekRegister(corrected) | PeekRegister(corrected - kCorrectedOffset);
}

uint32_t FuseRomModel::Read32(uint64_t offset) {
  const uint64_t pa = kFuseRomBase + offset;
  if (pa == kStatus) {
    if (busy_reads_ > 0) {
      --busy_reads_;
      return 1;
    }
    return status_;
  }
  if (raw_row(pa) || corrected_row(pa)) return Word(pa);
  uint32_t v = PeekRegister(pa);
  if (pa == kSenseDone && !sense_dead_ && (PeekRegister(kSense) & 1) != 0) v |= 1u << 26;
  return v;
}

void FuseRomModel::Write32(uint64_t offset, uint32_t value) {
  const uint64_t pa = kFuseRomBase + offset;
  // Counts the attempt, even if the fuse rules below discard it.
  ++writes_[offset];
  if (raw_row(pa)) {
    const uint64_t at = Stored(pa);
    // dropped_ holds 8-byte row addresses in corrected form, so one entry blocks both words of a
    // row.
    if (PeekRegister(kProgSetup) == 5 && dropped_.count(at & ~7ull) == 0) {
      PokeRegister(at, PeekRegister(at) | value);
    }
    return;
  }
  PokeRegister(pa, value);
}

uint32_t FuseRomModel::Writes(uint64_t pa) const {
  // Counts are kept by window offset, so a row's raw and corrected addresses count apart.
  auto it = writes_.find(pa - kFuseRomBase);
  return it == writes_.end() ? 0 : it->second;
}

}  // namespace soc
