// The ultrasonic sensor chip behind an SPI device's BAM pipes. Every
// transfer the TX pipe carries is parsed as the chip's frames and answered
// in place on the RX pipe after it, byte for byte:
// - 8-bit and 32-bit writes land in the register file;
// - an 8-bit read answers the register's value in byte 12;
// - a burst read answers zeros;
// - a block read answers as many readout bytes as register 0x350 last
//   announced (the readout restarts when register 0x2E4 is written);
// - four-byte raw frames are taken as they are: {0xBA, 0xDA, 0x00, 0x00}
//   resets the chip's interface.
// The OTP (128 bytes) answers the load sequence on register 0x250 by
// mirroring itself into the window 0x100..0x17E and reporting status 1 on
// register 0x251, and the program sequence by taking the window's first
// count bytes (count in register 0x17F) and reporting status 3.
// A locked-up chip answers every read with 0 until it has seen a given
// number of interface resets.
#ifndef PLATFORM_SOC_BRANTOR_MODEL_H_
#define PLATFORM_SOC_BRANTOR_MODEL_H_

#include <stdint.h>

#include <array>
#include <deque>
#include <map>
#include <vector>

#include "platform/soc/bam_model.h"

namespace soc {

class BrantorChipModel : public BamPeripheral {
 public:
  static constexpr uint32_t kChipId = 0x02100300;

  // A register write as the chip saw it.
  struct Write {
    uint32_t reg;
    uint32_t value;
    bool wide;  // a 32-bit write
    bool operator==(const Write& o) const {
      return reg == o.reg && value == o.value && wide == o.wide;
    }
  };

  BrantorChipModel();

  void Command(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
  void Input(uint32_t pipe, const uint8_t* data, uint32_t size) override;
  uint32_t Output(uint32_t pipe, uint8_t* dst, uint32_t max) override;

  // The 8-bit register file (32-bit writes keep their full value apart).
  uint8_t Reg8(uint32_t reg) const;
  void SetReg8(uint32_t reg, uint8_t value) { regs_[reg] = value; }
  uint32_t Reg32(uint32_t reg) const;
  void SetChipId(uint32_t id);

  std::array<uint8_t, 128>& Otp() { return otp_; }
  // Status the next load or program reports instead of the good one.
  void FailOtpLoad(bool fail) { fail_load_ = fail; }
  void FailOtpProgram(bool fail) { fail_program_ = fail; }
  uint32_t otp_loads() const { return otp_loads_; }
  uint32_t otp_programs() const { return otp_programs_; }

  // The bytes block reads deliver, in order; past its end, byte i of the
  // readout is i & 0xff.
  void SetReadout(const std::vector<uint8_t>& bytes) { readout_ = bytes; }

  // Every read answers 0 until `resets` interface resets have been seen.
  void LockUp(uint32_t resets) { lock_resets_ = resets; }
  bool locked() const { return lock_resets_ > 0; }
  uint32_t interface_resets() const { return interface_resets_; }

  // What the chip received since the last ClearLog: every register write in
  // order, every transfer's bytes, and every raw frame.
  const std::vector<Write>& writes() const { return writes_; }
  const std::vector<std::vector<uint8_t>>& transfers() const { return transfers_; }
  const std::vector<std::array<uint8_t, 4>>& raw_frames() const { return raw_; }
  std::vector<uint32_t> ReadRegs() const { return reads_; }
  void ClearLog();
  // Writes to one register, in order.
  std::vector<uint32_t> WritesTo(uint32_t reg) const;

 private:
  // Answers one frame starting at data[0] of at most size bytes into out;
  // the frame's length.
  uint32_t Frame(const uint8_t* data, uint32_t size, uint8_t* out);
  void WriteReg(uint32_t reg, uint32_t value, bool wide);
  uint8_t ReadReg(uint32_t reg);

  std::map<uint32_t, uint8_t> regs_;
  std::map<uint32_t, uint32_t> regs32_;
  std::array<uint8_t, 128> otp_ = {};
  std::vector<uint8_t> readout_;
  size_t readout_pos_ = 0;
  std::map<uint32_t, std::deque<uint8_t>> pending_;  // by RX pipe
  std::vector<Write> writes_;
  std::vector<uint32_t> reads_;
  std::vector<std::vector<uint8_t>> transfers_;
  std::vector<std::array<uint8_t, 4>> raw_;
  uint32_t lock_resets_ = 0, interface_resets_ = 0;
  uint32_t otp_loads_ = 0, otp_programs_ = 0;
  bool fail_load_ = false, fail_program_ = false;
};

}  // namespace soc

#endif  // PLATFORM_SOC_BRANTOR_MODEL_H_
