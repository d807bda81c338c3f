// A BAM DMA block on the host bus. Each enabled pipe's descriptor ring is
// walked when its doorbell (the write offset) is rung: command descriptors
// are written element by element into the peripheral's registers, data
// descriptors into its input, and a pipe out of the peripheral fills its
// descriptors from the peripheral's output as that becomes available.
// Descriptor and data addresses are physical (36 bits) and reach memory
// through phys_ptr, so buffers must lie in an arena.
#ifndef PLATFORM_SOC_BAM_MODEL_H_
#define PLATFORM_SOC_BAM_MODEL_H_

#include <stdint.h>

#include <deque>
#include <vector>

#include "platform/soc/soc.h"

namespace soc {

// What sits behind a BAM's pipes.
class BamPeripheral {
 public:
  virtual ~BamPeripheral() = default;
  // A command element: write data under mask to the register at the 24-bit
  // address (command 0), or read it (command 1).
  virtual void Command(uint32_t reg, uint32_t command, uint32_t data, uint32_t mask) = 0;
  // Bytes of a data descriptor on a pipe into the peripheral.
  virtual void Input(const uint8_t* data, uint32_t size) = 0;
  // Bytes the peripheral has produced that no output descriptor took yet.
  virtual std::deque<uint8_t>& Output() = 0;
};

class BamModel : public Model {
 public:
  uint32_t Read32(uint64_t offset) override;
  void Write32(uint64_t offset, uint32_t value) override;

  void Connect(BamPeripheral* peripheral) { peripheral_ = peripheral; }

  struct Descriptor {
    uint32_t pipe;
    uint64_t address;
    uint32_t size;
    uint32_t flags;
  };
  // Every descriptor served since the last reset, in order.
  const std::vector<Descriptor>& Served() const { return served_; }
  void ClearServed() { served_.clear(); }

 private:
  struct Pipe {
    uint32_t ctrl = 0;
    uint32_t ring_lo = 0;
    uint32_t ring_hi = 0;
    uint32_t ring_size = 0;
    uint32_t write = 0;
    uint32_t read = 0;
    uint32_t filled = 0;  // bytes of the current output descriptor already filled
    uint32_t error = 0;
  };
  void Pump();
  bool ServeInput(Pipe& p, uint32_t num);
  bool ServeOutput(Pipe& p, uint32_t num);

  uint32_t ctrl_ = 0;
  uint32_t threshold_ = 0;
  Pipe pipes_[8];
  BamPeripheral* peripheral_ = nullptr;
  std::vector<Descriptor> served_;
};

}  // namespace soc

#endif  // PLATFORM_SOC_BAM_MODEL_H_
