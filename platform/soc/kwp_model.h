// A KWP serial core in its I2C mini-core mode, with the slaves on its bus.
// The output FIFO's tag stream is kept as written and played against the
// slaves once the core runs; read data comes back through the input FIFO as
// tag, count and data bytes.
#ifndef PLATFORM_SOC_KWP_MODEL_H_
#define PLATFORM_SOC_KWP_MODEL_H_

#include <stdint.h>

#include <deque>
#include <map>
#include <vector>

#include "platform/soc/soc.h"

namespace soc {

// An I2C slave: keeps every write it receives and answers reads with
// pattern bytes (first + i) & 0xff, the first byte set by the last write's
// first data byte.
struct I2cSlave {
  std::vector<std::vector<uint8_t>> writes;
  uint32_t reads = 0;
  uint8_t next = 0;
};

class KwpI2cModel : public Model {
 public:
  static constexpr uint64_t kOutputFifo = 0x110;
  static constexpr uint32_t kFifoWords = 16;

  void Attach(uint64_t base);
  uint32_t Read32(uint64_t offset) override;
  void Write32(uint64_t offset, uint32_t value) override;

  void AddSlave(uint8_t address) { slaves_[address]; }
  I2cSlave* Slave(uint8_t address);
  // Every byte the driver put into the output FIFO since the last reset.
  const std::vector<uint8_t>& tag_stream() const { return stream_; }
  // A slave holding the bus: the bus stays active until `clears` bus-clear
  // writes have been seen.
  void HoldBus(uint32_t clears) { hold_ = clears; }
  uint32_t bus_clears() const { return bus_clears_; }
  uint32_t clock_control() const { return clock_; }
  uint32_t resets() const { return resets_; }

 private:
  void Play();

  std::map<uint8_t, I2cSlave> slaves_;
  std::vector<uint8_t> stream_;
  size_t played_ = 0;
  std::deque<uint8_t> input_;
  uint32_t state_ = 0;
  uint32_t hold_ = 0;
  uint32_t bus_clears_ = 0;
  uint32_t clock_ = 0;
  uint32_t resets_ = 0;
  uint32_t errors_ = 0;
  int current_ = -1;
  bool reading_ = false;
};

}  // namespace soc

#endif  // PLATFORM_SOC_KWP_MODEL_H_
