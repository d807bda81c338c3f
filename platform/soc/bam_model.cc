/*
 * Ties a shared BAM device body to a replaceable peripheral and implements two peripherals, a
 * loopback and a T=1 secure element. The device body calls the hooks set by Attach, which forward
 * commands and data and log served descriptors. Bytes given to a peripheral's Input are queued, as
 * an echo or an answer, until Output takes them.
 */
#include "platform/soc/bam_model.h"

#include <stddef.h>

namespace soc {

// The device body calls back with the model itself as context; the
// peripheral is looked up on every call, so Connect may change it.
void BamModel::Attach() {
  dev_.peripheral.context = this;
  dev_.peripheral.command = [](void* c, uint32_t pipe, uint32_t reg, uint32_t command,
                               uint32_t data, uint32_t mask) {
    BamPeripheral* p = static_cast<BamModel*>(c)->peripheral_;
    if (p != nullptr) p->Command(pipe, reg, command, data, mask);
  };
  dev_.peripheral.input = [](void* c, uint32_t pipe, const uint8_t* data, uint32_t size) {
    BamPeripheral* p = static_cast<BamModel*>(c)->peripheral_;
    if (p != nullptr) p->Input(pipe, data, size);
  };
  dev_.peripheral.output = [](void* c, uint32_t pipe, uint8_t* dst, uint32_t max) -> uint32_t {
    BamPeripheral* p = static_cast<BamModel*>(c)->peripheral_;
    return p != nullptr ? p->Output(pipe, dst, max) : 0;
  };
  // Logs the descriptor whether or not a peripheral is connected.
  dev_.peripheral.served = [](void* c, uint32_t pipe, uint64_t address, uint32_t size,
                              uint32_t flags) {
    static_cast<BamModel*>(c)->served_.push_back({pipe, address, size, flags});
  };
}

uint32_t BamPeripheral::Drain(std::deque<uint8_t>* q, uint8_t* dst, uint32_t max) {
  uint32_t n = 0;
  for (; n < max && !q->empty(); ++n) {
    dst[n] = q->front();
    q->pop_front();
  }
  return n;
}

BamModel::BamModel(uint32_t pipes, uint32_t revision) {
  bam_dma_device_reset(&dev_, revision, pipes);
  Attach();
}

void SpiLoopback::Input(uint32_t pipe, const uint8_t* data, uint32_t size) {
  sent_[pipe].insert(sent_[pipe].end(), data, data + size);
  pending_[pipe + 1].insert(pending_[pipe + 1].end(), data, data + size);
}

uint32_t SpiLoopback::Output(uint32_t pipe, uint8_t* dst, uint32_t max) {
  return Drain(&pending_[pipe], dst, max);
}

uint8_t SpiSecureElement::Lrc(const uint8_t* data, size_t size) {
  uint8_t lrc = 0;
  for (size_t i = 0; i < size; ++i) lrc ^= data[i];
  return lrc;
}

void SpiSecureElement::Input(uint32_t, const uint8_t* data, uint32_t size) {
  partial_.insert(partial_.end(), data, data + size);
  // The 4 added to LEN covers NAD, PCB, LEN and LRC, so LEN 2 needs 6 bytes. One transfer may
  // complete several blocks; an incomplete tail stays for the next call.
  while (partial_.size() >= 3 && partial_.size() >= partial_[2] + 4u) {
    const size_t n = partial_[2] + 4u;
    std::vector<uint8_t> block(partial_.begin(), partial_.begin() + static_cast<ptrdiff_t>(n));
    partial_.erase(partial_.begin(), partial_.begin() + static_cast<ptrdiff_t>(n));
    received_.push_back(block);
    Answer(block);
  }
}

void SpiSecureElement::Answer(const std::vector<uint8_t>& block) {
  const uint8_t pcb = block[1];
  std::vector<uint8_t> answer;
  // Checked before the block type. The shift moves an I-block's sequence bit from bit 6 to bit 4:
  // PCB 0x40 gives 0x91.
  if (Lrc(block.data(), block.size() - 1) != block.back()) {
    // R-block, EDC error, asking again for the block it did not take.
    answer = {kNad, static_cast<uint8_t>(0x81 | ((pcb >> 2) & 0x10)), 0};
  } else if ((pcb & 0x80) == 0) {
    std::vector<uint8_t> inf = response_;
    if (inf.empty()) inf.assign(block.begin() + 3, block.end() - 1);
    answer = {kNad, static_cast<uint8_t>(send_seq_ << 6), static_cast<uint8_t>(inf.size())};
    answer.insert(answer.end(), inf.begin(), inf.end());
    // Flips only here, so successive I-block answers carry PCB 0x00, 0x40, 0x00.
    send_seq_ ^= 1;
  } else if ((pcb & 0xc0) == 0x80 && !answered_.empty()) {
    answer = answered_.back();
    // Drops the stored LRC, because the common tail appends it again.
    answer.pop_back();
  } else {
    // Bit 5 turns a request into its response: 0xc1 becomes 0xe1.
    answer = {kNad, static_cast<uint8_t>(pcb | 0x20), block[2]};
    answer.insert(answer.end(), block.begin() + 3, block.end() - 1);
  }
  answer.push_back(Lrc(answer.data(), answer.size()));
  answered_.push_back(answer);
  // Replaces any unread bytes of the previous answer.
  pending_.assign(answer.begin(), answer.end());
  wait_ = delay_;
}

uint32_t SpiSecureElement::Output(uint32_t, uint8_t* dst, uint32_t max) {
  if (silent_) return 0;
  // Sampled once, so a whole call counts as one delayed read whatever max is: with a delay of 2,
  // two calls return zeros and the third starts the answer.
  const bool busy = wait_ > 0;
  if (busy) --wait_;
  for (uint32_t n = 0; n < max; ++n) {
    if (busy || pending_.empty()) {
      dst[n] = 0;
    } else {
      dst[n] = pending_.front();
      pending_.pop_front();
    }
  }
  return max;
}

BamModel::BamModel(const BamModel& other)
    : Model(other), dev_(other.dev_), peripheral_(other.peripheral_), served_(other.served_) {
  // The copied dev_ still carries the source model as context; without this its hooks would log
  // into the source. The peripheral itself is shared, not copied.
  Attach();
}

BamModel& BamModel::operator=(const BamModel& other) {
  dev_ = other.dev_;
  peripheral_ = other.peripheral_;
  served_ = other.served_;
  Attach();
  return *this;
}

}  // namespace soc
