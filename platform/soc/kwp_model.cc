#include "platform/soc/kwp_model.h"

namespace soc {

void KwpI2cModel::Attach(uint64_t base) { AttachModel(base, 0x1000, this); }

I2cSlave* KwpI2cModel::Slave(uint8_t address) {
  auto it = slaves_.find(address);
  return it == slaves_.end() ? nullptr : &it->second;
}

uint32_t KwpI2cModel::Read32(uint64_t offset) {
  switch (offset) {
    case 0x004:
      return state_ | 4;
    case 0x214:
      return static_cast<uint32_t>((input_.size() + 3) / 4) & 0x1ff;
    case 0x218: {
      uint32_t word = 0;
      for (int i = 0; i < 4 && !input_.empty(); ++i) {
        word |= uint32_t{input_.front()} << (8 * i);
        input_.pop_front();
      }
      return word;
    }
    case 0x400:
      return clock_;
    case 0x404:
      return (hold_ > 0 ? 0x100 : 0) | errors_;
    default:
      return 0;
  }
}

void KwpI2cModel::Write32(uint64_t offset, uint32_t value) {
  switch (offset) {
    case 0x004:
      state_ = (value & 3) == 2 ? 0 : value & 3;
      if (state_ == 1) Play();
      break;
    case 0x00c:
      ++resets_;
      errors_ = 0;
      state_ = 0;
      stream_.clear();
      played_ = 0;
      input_.clear();
      current_ = -1;
      break;
    case 0x400:
      clock_ = value;
      break;
    case 0x40c:
      ++bus_clears_;
      if (hold_ > 0) --hold_;
      break;
    case kOutputFifo:
      for (int i = 0; i < 4; ++i) stream_.push_back(static_cast<uint8_t>(value >> (8 * i)));
      if (state_ == 1) Play();
      break;
    default:
      break;
  }
}

// Plays every complete tag of the stream: START and address select the slave
// (an absent one NACKs: the address error bit 3 of the I2C status), write
// tags hand their data to it and read tags queue its answer.
void KwpI2cModel::Play() {
  while (played_ < stream_.size()) {
    const uint8_t tag = stream_[played_];
    const size_t left = stream_.size() - played_;
    if (tag == 0x81 || tag == 0x8a) {
      if (left < 2) return;
      const uint8_t addr = stream_[played_ + 1];
      current_ = addr >> 1;
      reading_ = addr & 1;
      if (Slave(static_cast<uint8_t>(current_)) == nullptr) errors_ |= 0x8;
      if (tag == 0x8a && Slave(static_cast<uint8_t>(current_)))
        Slave(static_cast<uint8_t>(current_))->writes.push_back({});
      played_ += 2;
    } else if (tag == 0x82 || tag == 0x83) {
      if (left < 2 || left < 2u + stream_[played_ + 1]) return;
      const uint8_t n = stream_[played_ + 1];
      if (I2cSlave* s = Slave(static_cast<uint8_t>(current_))) {
        std::vector<uint8_t> data(stream_.begin() + played_ + 2, stream_.begin() + played_ + 2 + n);
        if (!data.empty()) s->next = data[0];
        s->writes.push_back(data);
      }
      played_ += 2 + n;
    } else if (tag == 0x85 || tag == 0x87) {
      if (left < 2) return;
      const uint8_t n = stream_[played_ + 1];
      if (I2cSlave* s = Slave(static_cast<uint8_t>(current_))) {
        input_.push_back(tag);
        input_.push_back(n);
        for (uint32_t i = 0; i < n; ++i) input_.push_back(s->next++);
        ++s->reads;
      }
      played_ += 2;
    } else {
      ++played_;  // flush filler
    }
  }
}

}  // namespace soc
