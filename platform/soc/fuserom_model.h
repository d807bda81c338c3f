// The fuse ROM block (0x00070000-0x00077FFF) on the host bus: its words are
// the bus's plain registers (so soc::PokeRegister presets them as before),
// and the block counts the writes each word takes. On top of that it
// behaves as the chip's fuse controller does:
// - the fuse rows read through two windows, raw (0x70130-0x707FF) and
//   corrected (the same rows at + 0x4000); both windows read the bits
//   preset at either address, and blown bits are kept at the corrected one;
// - a write through the raw window blows bits while programming is set up
//   (0x7203C holds 5): bits only ever gain, and a write outside programming
//   changes nothing;
// - the status word 0x72048 reads 0 (done) unless a test sets another;
// - the flag word 0x72058 (bit 0: a corrected-read error, bit 7: the
//   image-encryption status) holds what was last written or preset;
// - the sense check: bit 26 of 0x72064 reads 1 while 0x72060 holds bit 0.
#ifndef PLATFORM_SOC_FUSEROM_MODEL_H_
#define PLATFORM_SOC_FUSEROM_MODEL_H_

#include <stdint.h>

#include <map>
#include <set>

#include "platform/soc/soc.h"

namespace soc {

constexpr uint64_t kFuseRomBase = 0x00070000;
constexpr uint64_t kFuseRomSize = 0x8000;

class FuseRomModel : public Model {
 public:
  uint32_t Read32(uint64_t offset) override;
  void Write32(uint64_t offset, uint32_t value) override;

  // By physical address; both windows name the same row word.
  uint32_t Word(uint64_t pa) const;
  void SetWord(uint64_t pa, uint32_t value) { PokeRegister(Stored(pa), value); }
  uint32_t Writes(uint64_t pa) const;

  // The status bits 0x72048 reads (1 busy, 0 done, others an error).
  void SetStatus(uint32_t status) { status_ = status; }
  // The controller answers busy for the next n status reads.
  void SetBusyReads(uint32_t n) { busy_reads_ = n; }
  // The sense check never completes.
  void SetSenseDead(bool dead) { sense_dead_ = dead; }
  // Programming the row at pa (raw or corrected) leaves it as it was.
  void DropWrites(uint64_t pa) { dropped_.insert(Stored(pa & ~7ull)); }

  // Where a row word is kept: raw-window words at their corrected address.
  static uint64_t Stored(uint64_t pa);

 private:
  std::map<uint64_t, uint32_t> writes_;
  std::set<uint64_t> dropped_;
  uint32_t status_ = 0;
  uint32_t busy_reads_ = 0;
  bool sense_dead_ = false;
};

// The block soc::Reset attached.
FuseRomModel& FuseRom();

}  // namespace soc

#endif  // PLATFORM_SOC_FUSEROM_MODEL_H_
