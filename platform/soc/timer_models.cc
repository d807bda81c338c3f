#include "platform/soc/timer_models.h"

namespace soc {

uint32_t WatchdogModel::Read32(uint64_t offset) {
  switch (offset) {
    case 0x04:
      return control_;
    case 0x08:
      return (count_ms_ & 0x7fff) << 5;
    case 0x0c:
      if (bark_pending_ > 0) --bark_pending_;
      return bark_ | (bark_pending_ == 0 ? 0x80000000u : 0);
    case 0x10:
      if (bite_pending_ > 0) --bite_pending_;
      return bite_ | (bite_pending_ == 0 ? 0x80000000u : 0);
    default:
      return 0;
  }
}

void WatchdogModel::Write32(uint64_t offset, uint32_t value) {
  switch (offset) {
    case 0x00:
      if (value & 1) {
        count_ms_ = 0;
        ++pets_;
      }
      break;
    case 0x04:
      control_ = value;
      break;
    case 0x0c:
      bark_ = value & 0xfffff;
      bark_pending_ = sync_reads_;
      break;
    case 0x10:
      bite_ = value & 0xfffff;
      bite_pending_ = sync_reads_;
      break;
    default:
      break;
  }
}

uint32_t TimerFrameModel::Read32(uint64_t offset) {
  switch (offset) {
    case 0x00:
      return static_cast<uint32_t>(free_running_ ? counter_++ : counter_);
    case 0x04: {
      uint32_t hi = static_cast<uint32_t>(counter_ >> 32) & 0xffffff;
      if (tick_after_high_) {
        tick_after_high_ = false;
        counter_ = (counter_ | 0xffffffffu) + 1;
      }
      return hi;
    }
    case 0x20:
      return static_cast<uint32_t>(compare_);
    case 0x24:
      return static_cast<uint32_t>(compare_ >> 32);
    case 0x2c:
      return control_;
    default:
      return 0;
  }
}

void TimerFrameModel::Write32(uint64_t offset, uint32_t value) {
  switch (offset) {
    case 0x20:
      compare_ = (compare_ & ~uint64_t{0xffffffff}) | value;
      break;
    case 0x24:
      compare_ = (compare_ & 0xffffffff) | (uint64_t{value} << 32);
      break;
    case 0x2c:
      control_ = value;
      break;
    default:
      break;
  }
}

}  // namespace soc
