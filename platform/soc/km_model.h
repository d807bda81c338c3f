// The hardware key manager on the host bus: its register mailbox at 0x0007C000,
// the key table at 0x0007B000 and the key-table command and read-out window at
// 0x00078100/0x00078200, written from what the kernel's driver expects.
//
// Mailbox protocol of this model (the command register's low byte is the
// command, bits 11-8 its argument):
//   0  complete: states 0, 2-8 and 12 come to rest (state 1)
//   1  reset: state 1
//   2  load a blob: state 2 takes 258 data-in words (1030 bytes), then state
//      22 offers the answer (argument 0: 256 words and a status word;
//      argument 1: the status word only)
//   3  request (argument 9, 10 or 11): state 3 takes 513 words (2052 bytes),
//      then states 5, 7 (9 for argument 11) and 22, which offers 67 words
//   4  state 16, then 1
//   6  state 13, then 22, then 1
// Each read of the state register shows the state and then lets a passing
// state move on, so a poller sees every step. A data-in word reads back as
// written; a data-out word is taken by writing it back, and taking the last
// one brings the manager to rest. Answer word i is Answer(i).
//
// Key table: 0x0007B004 slot count, 0x0007B00C status (bit 1 busy for one
// read after a table command, bit 2 error; writing acknowledges and clears
// the error), per slot word A (tag in bits 15-6) and word B (bit 0 present,
// bit 6 a 256-bit key). Table command slot x 16 + 6 empties the slot. The
// window holds the key last delivered with DeliverKey.
//
// Time: every state read can advance the current CPU's system counter (the
// clock behind tzbsp_get_ticks) by a set number of microseconds.
#ifndef PLATFORM_SOC_KM_MODEL_H_
#define PLATFORM_SOC_KM_MODEL_H_

#include <stdint.h>

#include <map>
#include <vector>

#include "platform/soc/soc.h"

namespace soc {

constexpr uint64_t kKmBase = 0x00078000;
constexpr uint64_t kKmSize = 0x5000;
constexpr uint64_t kKmMailbox = 0x4000;  // offsets of the model's window
constexpr uint64_t kKmTable = 0x3000;
constexpr uint64_t kKmTableCommand = 0x100;
constexpr uint64_t kKmWindow = 0x200;

class KeyManagerModel : public Model {
 public:
  uint32_t Read32(uint64_t offset) override;
  void Write32(uint64_t offset, uint32_t value) override;

  // A plain mailbox register (identification, status, results, counters).
  void SetRegister(uint64_t mailbox_offset, uint32_t value) { regs_[mailbox_offset] = value; }
  uint32_t state() const { return state_; }
  void SetState(uint32_t state) { state_ = state; }
  void SetSlotCount(uint32_t n) { slot_count_ = n; }
  void SetTableError(bool on) { table_error_ = on; }
  // A key in a slot's table entry and in the read-out window.
  void DeliverKey(uint32_t slot, uint32_t tag, const uint8_t* key, uint32_t len);
  bool SlotPresent(uint32_t slot) const;
  // The manager stops moving: its state never changes again.
  void SetStuck(bool stuck) { stuck_ = stuck; }
  // Data-in words read back with bit 0 flipped.
  void SetCorruptDataIn(bool on) { corrupt_ = on; }
  void SetMicrosPerStateRead(uint64_t us) { us_per_read_ = us; }
  uint32_t state_reads() const { return state_reads_; }
  const std::vector<uint32_t>& data_in() const { return data_in_; }
  uint32_t last_command() const { return command_; }
  static uint32_t Answer(uint32_t i) { return 0xa5000000u ^ (i * 0x01010101u); }

 private:
  void Command(uint32_t value);
  void StepAfterRead();

  std::map<uint64_t, uint32_t> regs_;
  uint32_t state_ = 1;
  uint32_t command_ = 0;
  std::vector<uint32_t> next_;  // states still to pass through
  uint32_t words_expected_ = 0;
  uint32_t answer_words_ = 0;
  uint32_t answer_taken_ = 0;
  bool status_only_ = false;
  uint32_t data_in_word_ = 0;
  std::vector<uint32_t> data_in_;
  bool stuck_ = false;
  bool corrupt_ = false;
  uint64_t us_per_read_ = 0;
  uint32_t state_reads_ = 0;

  uint32_t slot_count_ = 4;
  uint32_t table_status_ = 0;
  bool table_error_ = false;
  uint32_t slot_a_[16] = {};
  uint32_t slot_b_[16] = {};
  uint32_t window_[8] = {};
};

// The key manager soc::Reset attached.
KeyManagerModel& KeyManager();

}  // namespace soc

#endif  // PLATFORM_SOC_KM_MODEL_H_
