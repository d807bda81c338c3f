// A BAM DMA block on the host bus, over the shared device body
// (platform/devices/bam_dma_device.h): each enabled pipe walks its
// descriptor ring from its hardware offset to the published write offset,
// command descriptors into the peripheral's registers, data descriptors
// into its input, output descriptors filled from its output. Addresses
// reach memory through phys_ptr. Tests read the descriptors served.
#ifndef PLATFORM_SOC_BAM_MODEL_H_
#define PLATFORM_SOC_BAM_MODEL_H_

#include <stdint.h>

#include <deque>
#include <map>
#include <vector>

#include "platform/devices/bam_dma_device.h"
#include "platform/soc/soc.h"

namespace soc {

// What sits behind a BAM's pipes.
class BamPeripheral {
 public:
  virtual ~BamPeripheral() = default;
  // A command element: write data under mask to the register at the 24-bit
  // address (command 0), or read it (command 1).
  virtual void Command(uint32_t pipe, uint32_t reg, uint32_t command, uint32_t data,
                       uint32_t mask) = 0;
  // Bytes of a data descriptor on a pipe into the peripheral.
  virtual void Input(uint32_t pipe, const uint8_t* data, uint32_t size) = 0;
  // Moves up to max bytes the peripheral has produced for a pipe to dst;
  // how many.
  virtual uint32_t Output(uint32_t pipe, uint8_t* dst, uint32_t max) = 0;

 protected:
  // Moves up to max bytes from the front of a pipe's queue to dst; how many.
  static uint32_t Drain(std::deque<uint8_t>* q, uint8_t* dst, uint32_t max);
};

// An SPI slave that answers every word with the word it received: what a
// BAM's TX pipe carries out comes back on its RX pipe, the one after it.
class SpiLoopback : public BamPeripheral {
 public:
  void Command(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
  void Input(uint32_t pipe, const uint8_t* data, uint32_t size) override;
  uint32_t Output(uint32_t pipe, uint8_t* dst, uint32_t max) override;
  // Bytes sent on a TX pipe since the last reset.
  const std::vector<uint8_t>& Sent(uint32_t tx_pipe) { return sent_[tx_pipe]; }

 private:
  std::map<uint32_t, std::deque<uint8_t>> pending_;  // by RX pipe
  std::map<uint32_t, std::vector<uint8_t>> sent_;
};

// A secure element on an SPI bus that speaks ISO/IEC 7816-3 T=1 behind the
// address byte 0xA5. Every complete block written to it (NAD, PCB, LEN, LEN
// information bytes, LRC) is answered with one block:
// - an I-block gets an I-block carrying the set response (the command's
//   information field when none is set) and the element's own send
//   sequence bit;
// - an S-block request gets its response with the same information field;
// - an R-block gets the last answer again;
// - a block whose LRC is wrong gets an R-block reporting an EDC error.
// Until the answer is ready each byte read is 0x00. A silent element
// answers no read at all; a slow one answers `delay` one-byte reads with
// 0x00 before its answer starts.
class SpiSecureElement : public BamPeripheral {
 public:
  static constexpr uint8_t kNad = 0xa5;
  void Command(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
  void Input(uint32_t pipe, const uint8_t* data, uint32_t size) override;
  uint32_t Output(uint32_t pipe, uint8_t* dst, uint32_t max) override;

  // The XOR of all bytes: the check byte of a T=1 block.
  static uint8_t Lrc(const uint8_t* data, size_t size);

  void SetResponse(const std::vector<uint8_t>& inf) { response_ = inf; }
  void SetSilent(bool silent) { silent_ = silent; }
  void SetDelay(uint32_t reads) { delay_ = reads; }
  // Every complete block received, and every block answered, in order.
  const std::vector<std::vector<uint8_t>>& Received() const { return received_; }
  const std::vector<std::vector<uint8_t>>& Answered() const { return answered_; }

 private:
  void Answer(const std::vector<uint8_t>& block);

  std::vector<uint8_t> partial_;
  std::deque<uint8_t> pending_;
  std::vector<uint8_t> response_;
  std::vector<std::vector<uint8_t>> received_, answered_;
  uint32_t delay_ = 0, wait_ = 0;
  bool silent_ = false;
  uint8_t send_seq_ = 0;
};

class BamModel : public Model {
 public:
  static constexpr uint32_t kRevision = 0x19;
  // A BAM of the given revision and number of pipes.
  explicit BamModel(uint32_t pipes = kBamDmaDevicePipes, uint32_t revision = kRevision);
  BamModel(const BamModel& other);
  BamModel& operator=(const BamModel& other);
  uint32_t Read32(uint64_t offset) override { return bam_dma_device_read(&dev_, offset); }
  void Write32(uint64_t offset, uint32_t value) override {
    bam_dma_device_write(&dev_, offset, value);
  }

  void Connect(BamPeripheral* peripheral) { peripheral_ = peripheral; }

  struct Descriptor {
    uint32_t pipe;
    uint64_t address;
    uint32_t size;
    uint32_t flags;
  };
  uint64_t Size() const { return bam_dma_device_size(dev_.num_pipes); }
  const bam_dma_device& Device() const { return dev_; }
  // Every descriptor served since the last reset, in order.
  const std::vector<Descriptor>& Served() const { return served_; }
  void ClearServed() { served_.clear(); }

 private:
  void Attach();

  bam_dma_device dev_ = {};
  BamPeripheral* peripheral_ = nullptr;
  std::vector<Descriptor> served_;
};

}  // namespace soc

#endif  // PLATFORM_SOC_BAM_MODEL_H_
