#include "platform/soc/bam_model.h"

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
  dev_.peripheral.served = [](void* c, uint32_t pipe, uint64_t address, uint32_t size,
                              uint32_t flags) {
    static_cast<BamModel*>(c)->served_.push_back({pipe, address, size, flags});
  };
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
  std::deque<uint8_t>& q = pending_[pipe];
  uint32_t n = 0;
  for (; n < max && !q.empty(); ++n) {
    dst[n] = q.front();
    q.pop_front();
  }
  return n;
}

BamModel::BamModel(const BamModel& other)
    : Model(other), dev_(other.dev_), peripheral_(other.peripheral_), served_(other.served_) {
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
