// Register models of the secure watchdog and the memory-mapped timer frame.
#ifndef PLATFORM_SOC_TIMER_MODELS_H_
#define PLATFORM_SOC_TIMER_MODELS_H_

#include <stdint.h>

#include "platform/soc/soc.h"

namespace soc {

// The secure watchdog: pet, control, a millisecond count that tests advance,
// and bark/bite registers whose bit 31 reads 1 once a write has taken
// effect (after `sync_reads` reads of the register).
class WatchdogModel : public Model {
 public:
  uint32_t Read32(uint64_t offset) override;
  void Write32(uint64_t offset, uint32_t value) override;

  void Advance(uint32_t ms) { count_ms_ += ms; }
  bool enabled() const { return (control_ & 1) != 0; }
  uint32_t control() const { return control_; }
  uint32_t bark_ticks() const { return bark_ & 0xfffff; }
  uint32_t bite_ticks() const { return bite_ & 0xfffff; }
  uint32_t pets() const { return pets_; }
  void set_sync_reads(int n) { sync_reads_ = n; }

 private:
  uint32_t control_ = 0;
  uint32_t bark_ = 0;
  uint32_t bite_ = 0;
  uint32_t count_ms_ = 0;
  uint32_t pets_ = 0;
  int sync_reads_ = 1;
  int bark_pending_ = 0;
  int bite_pending_ = 0;
};

// The timer frame: a 56-bit counter (low word, high word bits 23-0), a
// 64-bit compare value and an enable bit. The counter moves only when a test
// advances it; `carry_on_read` makes the low word wrap into the high word
// between the two halves of one read sequence.
class TimerFrameModel : public Model {
 public:
  uint32_t Read32(uint64_t offset) override;
  void Write32(uint64_t offset, uint32_t value) override;

  void Advance(uint64_t ticks) { counter_ += ticks; }
  void set_counter(uint64_t ticks) { counter_ = ticks; }
  uint64_t counter() const { return counter_; }
  uint64_t compare() const { return compare_; }
  bool enabled() const { return (control_ & 1) != 0; }
  // Whether the compare value has been reached while enabled.
  bool fired() const { return enabled() && counter_ >= compare_; }
  // Advance the counter by one tick after the next read of the high word.
  void TickAfterHighRead() { tick_after_high_ = true; }
  // A free-running counter moves one tick per read of its low word.
  void set_free_running(bool on) { free_running_ = on; }

 private:
  uint64_t counter_ = 0;
  uint64_t compare_ = 0;
  uint32_t control_ = 0;
  bool free_running_ = false;
  bool tick_after_high_ = false;
};

}  // namespace soc

#endif  // PLATFORM_SOC_TIMER_MODELS_H_
