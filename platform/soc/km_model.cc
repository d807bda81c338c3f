#include "platform/soc/km_model.h"

#include "secure/kernel/target_layout.h"

namespace soc {
namespace {

constexpr uint32_t kIdle = 1;
constexpr uint32_t kAnswer = 22;
constexpr uint32_t kBlobWords = 258;
constexpr uint32_t kRequestWords = 513;
constexpr uint32_t kRequestAnswerWords = 67;

bool rests_on_complete(uint32_t s) { return s == 0 || (s >= 2 && s <= 8) || s == 12; }

}  // namespace

KeyManagerModel& KeyManager() {
  static KeyManagerModel km;
  return km;
}

void KeyManagerModel::DeliverKey(uint32_t slot, uint32_t tag, const uint8_t* key, uint32_t len) {
  slot &= 15;
  slot_a_[slot] = (tag & 0x3ff) << 6;
  slot_b_[slot] = 1u | (len == 32 ? 0x40u : 0u);
  for (uint32_t w = 0; w < 8; ++w) {
    uint32_t word = 0;
    for (uint32_t b = 0; b < 4 && 4 * w + b < len; ++b) word |= uint32_t{key[4 * w + b]} << (8 * b);
    window_[w] = word;
  }
}

bool KeyManagerModel::SlotPresent(uint32_t slot) const { return (slot_b_[slot & 15] & 1) != 0; }

void KeyManagerModel::StepAfterRead() {
  if (stuck_) return;
  if (words_expected_ != 0) return;  // waiting for data in
  if (state_ == kAnswer && answer_taken_ < answer_words_) return;
  if (!next_.empty()) {
    state_ = next_.front();
    next_.erase(next_.begin());
  }
}

void KeyManagerModel::Command(uint32_t value) {
  command_ = value;
  if (stuck_) return;
  const uint32_t arg = (value >> 8) & 0xf;
  next_.clear();
  words_expected_ = 0;
  answer_words_ = answer_taken_ = 0;
  switch (value & 0xff) {
    case 0:
      if (rests_on_complete(state_)) state_ = kIdle;
      break;
    case 1:
      state_ = kIdle;
      break;
    case 2:
      state_ = 2;
      words_expected_ = kBlobWords;
      status_only_ = arg == 1;
      break;
    case 3:
      state_ = 3;
      words_expected_ = kRequestWords;
      next_ = {5, arg == 11 ? 9u : 7u, kAnswer, kIdle};
      answer_words_ = kRequestAnswerWords;
      break;
    case 4:
      state_ = 16;
      next_ = {kIdle};
      break;
    case 6:
      state_ = 13;
      next_ = {kAnswer, kIdle};
      break;
    default:
      break;
  }
  data_in_.clear();
}

uint32_t KeyManagerModel::Read32(uint64_t offset) {
  if (offset >= kKmMailbox) {
    const uint64_t r = offset - kKmMailbox;
    if (r == 0x008) {
      ++state_reads_;
      if (us_per_read_ != 0) {
        Reg(SYSREG_CNTPCT_EL0) += us_per_read_ * tzbsp_layout::kCounterTicksPer10Us / 10;
      }
      uint32_t s = state_;
      StepAfterRead();
      return s;
    }
    if (r == 0x028) return command_;
    if (r == 0x02c) return corrupt_ ? data_in_word_ ^ 1u : data_in_word_;
    if (r == 0x030) {
      if (state_ != kAnswer || answer_taken_ >= answer_words_) return 0;
      return Answer(answer_taken_);
    }
    auto it = regs_.find(r);
    return it == regs_.end() ? 0 : it->second;
  }
  if (offset >= kKmTable) {
    const uint64_t r = offset - kKmTable;
    if (r == 0x004) return slot_count_;
    if (r == 0x00c) {
      uint32_t s = table_status_ | (table_error_ ? 4u : 0u);
      table_status_ &= ~2u;  // busy for one read
      return s;
    }
    if (r >= 0x010 && r < 0x010 + 16 * 16) {
      const uint32_t slot = static_cast<uint32_t>((r - 0x010) / 16);
      if ((r - 0x010) % 16 == 0) return slot_a_[slot];
      if ((r - 0x010) % 16 == 8) return slot_b_[slot];
    }
    return 0;
  }
  if (offset >= kKmWindow && offset < kKmWindow + 32) return window_[(offset - kKmWindow) / 4];
  return 0;
}

void KeyManagerModel::Write32(uint64_t offset, uint32_t value) {
  if (offset >= kKmMailbox) {
    const uint64_t r = offset - kKmMailbox;
    if (r == 0x028) {
      Command(value);
    } else if (r == 0x02c) {
      data_in_word_ = value;
      data_in_.push_back(value);
      if (words_expected_ != 0 && --words_expected_ == 0) {
        if (state_ == 2) {
          state_ = kAnswer;
          answer_words_ = status_only_ ? 1 : 257;
          next_ = {kIdle};
        }
        // A request moves on through its states as it is polled.
      }
    } else if (r == 0x030) {
      if (state_ == kAnswer && answer_taken_ < answer_words_ && value == Answer(answer_taken_)) {
        if (++answer_taken_ == answer_words_) {
          state_ = kIdle;
          next_.clear();
        }
      }
    } else {
      regs_[r] = value;
    }
    return;
  }
  if (offset >= kKmTable) {
    if (offset - kKmTable == 0x00c) {
      table_status_ = 0;
      table_error_ = false;
    }
    return;
  }
  if (offset == kKmTableCommand) {
    table_status_ |= 2;
    if ((value & 0xf) == 6) slot_b_[(value >> 4) & 15] = 0;
  }
}

}  // namespace soc
