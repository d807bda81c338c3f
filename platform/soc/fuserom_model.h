// The fuse ROM block (0x00070000-0x00077FFF) on the host bus: its words are
// the bus's plain registers (so soc::PokeRegister presets them as before),
// and the block counts the writes each word takes. The UIE status word
// (0x00072058) lives here.
#ifndef PLATFORM_SOC_FUSEROM_MODEL_H_
#define PLATFORM_SOC_FUSEROM_MODEL_H_

#include <stdint.h>

#include <map>

#include "platform/soc/soc.h"

namespace soc {

constexpr uint64_t kFuseRomBase = 0x00070000;
constexpr uint64_t kFuseRomSize = 0x8000;

class FuseRomModel : public Model {
 public:
  uint32_t Read32(uint64_t offset) override;
  void Write32(uint64_t offset, uint32_t value) override;

  // By physical address.
  uint32_t Word(uint64_t pa) const { return PeekRegister(pa); }
  void SetWord(uint64_t pa, uint32_t value) { PokeRegister(pa, value); }
  uint32_t Writes(uint64_t pa) const;

 private:
  std::map<uint64_t, uint32_t> writes_;
};

// The block soc::Reset attached.
FuseRomModel& FuseRom();

}  // namespace soc

#endif  // PLATFORM_SOC_FUSEROM_MODEL_H_
