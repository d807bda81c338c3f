/*
 * Simulates a sensor chip that is spoken to in byte frames. Input logs a transfer, has Frame parse
 * it piece by piece, and queues an equally long answer under the next pipe number for Output to
 * drain. Frame passes register accesses to WriteReg and ReadReg, where writes to a few 8-bit
 * registers also drive the OTP and the readout position. A lock-up count silences reads until
 * enough interface resets arrive, while writes still take effect.
 */
#include "platform/soc/brantor_model.h"

#include <string.h>

namespace soc {

namespace {

constexpr uint32_t kOtpWindow = 0x100, kOtpWindowLen = 127, kOtpCount = 0x17f;
constexpr uint32_t kOtpControl = 0x250, kOtpStatus = 0x251;
constexpr uint32_t kBlockLength = 0x350, kReadoutStart = 0x2e4;
constexpr uint32_t kChipIdReg = 0x53, kBandgapStatus = 0x57;

// The address comes as two 16-bit halves, high half first, each low byte first: 00 00 50 02 in
// f[4..7] is register 0x250.
uint32_t reg_of(const uint8_t* f) {
  return uint32_t{f[6]} | uint32_t{f[7]} << 8 | uint32_t{f[4]} << 16 | uint32_t{f[5]} << 24;
}

}  // namespace

BrantorChipModel::BrantorChipModel() {
  // Factory records 0..3: the frequency calibration words at bytes 8..11,
  // the lot bytes at 0x11..0x1F and the trim and serial bytes at 0x21..0x24.
  // The user records 4..7 are unprogrammed.
  for (uint32_t i = 0; i < 64; ++i) otp_[i] = static_cast<uint8_t>(0x30 + i);
  const uint8_t calibration[4] = {0x64, 0x00, 0xd0, 0x07};  // c0 = 100, c1 = 2000
  memcpy(&otp_[8], calibration, sizeof(calibration));
  for (uint32_t i = 64; i < otp_.size(); ++i) otp_[i] = 0xff;
  // Stops at 127 bytes because the next address, 0x17f, holds the program count; OTP byte 127 is
  // never mirrored.
  for (uint32_t i = 0; i < kOtpWindowLen; ++i) regs_[kOtpWindow + i] = otp_[i];
  SetChipId(kChipId);
  regs_[kBandgapStatus] = 1;
  regs_[0x245] = 0x5a;
  regs_[0x24b] = 0xa5;
}

void BrantorChipModel::SetChipId(uint32_t id) {
  // Low byte first: kChipId puts 00, 03, 10, 02 in registers 0x53 to 0x56.
  for (uint32_t i = 0; i < 4; ++i) regs_[kChipIdReg + i] = static_cast<uint8_t>(id >> (8 * i));
}

uint8_t BrantorChipModel::Reg8(uint32_t reg) const {
  auto it = regs_.find(reg);
  return it == regs_.end() ? 0 : it->second;
}

uint32_t BrantorChipModel::Reg32(uint32_t reg) const {
  auto it = regs32_.find(reg);
  return it == regs32_.end() ? 0 : it->second;
}

// Only the logs go; registers, OTP, lock-up state and the load, program and reset counters carry
// on.
void BrantorChipModel::ClearLog() {
  writes_.clear();
  reads_.clear();
  transfers_.clear();
  raw_.clear();
}

std::vector<uint32_t> BrantorChipModel::WritesTo(uint32_t reg) const {
  std::vector<uint32_t> v;
  for (const Write& w : writes_) {
    if (w.reg == reg) v.push_back(w.value);
  }
  return v;
}

void BrantorChipModel::WriteReg(uint32_t reg, uint32_t value, bool wide) {
  writes_.push_back({reg, value, wide});
  // Wide writes stay in their own map and return here, so a 32-bit write to the control register
  // starts no OTP sequence.
  if (wide) {
    regs32_[reg] = value;
    return;
  }
  const uint8_t v = static_cast<uint8_t>(value);
  regs_[reg] = v;
  if (reg == kReadoutStart) readout_pos_ = 0;
  if (reg != kOtpControl) return;
  if (v == 0x4c) {
    // Load: the OTP into the window.
    ++otp_loads_;
    for (uint32_t i = 0; i < kOtpWindowLen; ++i) regs_[kOtpWindow + i] = otp_[i];
    // A failing load still fills the window; just the status tells.
    regs_[kOtpStatus] = fail_load_ ? 0 : 1;
  } else if (v == 0x4b) {
    // Program: the window's first count bytes into the OTP.
    ++otp_programs_;
    const uint32_t count = Reg8(kOtpCount);
    if (!fail_program_) {
      // The count register can hold up to 255, so the window length caps the copy.
      for (uint32_t i = 0; i < count && i < kOtpWindowLen; ++i) otp_[i] = Reg8(kOtpWindow + i);
    }
    regs_[kOtpStatus] = fail_program_ ? 0 : 3;
  }
}

uint8_t BrantorChipModel::ReadReg(uint32_t reg) {
  reads_.push_back(reg);
  if (locked()) return 0;
  return Reg8(reg);
}

uint32_t BrantorChipModel::Frame(const uint8_t* f, uint32_t size, uint8_t* out) {
  uint32_t length = 4;
  if (size >= 8) {
    if (f[1] == 0x84 && f[0] == 2) {
      length = 10;
    } else if (f[1] == 0x84 && f[0] == 0) {
      length = 12;
    } else if (f[1] == 0x83 && f[0] == 2) {
      length = 14;
    } else if (f[1] == 0x83 && f[0] == 0 && f[2] == 0xfe) {
      length = 270;
    } else if (f[1] == 0x86 && f[0] == 1) {
      length = 12 + Reg32(kBlockLength);
    }
  }
  if (length > size) return size;  // a cut frame is ignored; zeros come back
  if (length == 4) {
    raw_.push_back({f[0], f[1], f[2], f[3]});
    if (f[0] == 0xba && f[1] == 0xda && f[2] == 0 && f[3] == 0) {
      ++interface_resets_;
      if (lock_resets_ > 0) --lock_resets_;
      // An interface reset also discards window bytes that were staged but not programmed, without
      // touching the load counter or status.
      for (uint32_t i = 0; i < kOtpWindowLen; ++i) regs_[kOtpWindow + i] = otp_[i];
    }
    return length;
  }
  const uint32_t reg = reg_of(f);
  switch (length) {
    case 10:
      WriteReg(reg, f[9], false);
      break;
    case 12:
      WriteReg(reg,
               uint32_t{f[10]} | uint32_t{f[11]} << 8 | uint32_t{f[8]} << 16 | uint32_t{f[9]} << 24,
               true);
      break;
    case 14:
      out[12] = ReadReg(reg);
      break;
    case 270:
      break;
    default:
      // Data starts at byte 12, and readout_pos_ carries over to the next block read. A locked
      // chip leaves zeros but still moves the position on.
      for (uint32_t i = 12; i < length; ++i, ++readout_pos_) {
        if (locked()) continue;
        out[i] = readout_pos_ < readout_.size() ? readout_[readout_pos_]
                                                : static_cast<uint8_t>(readout_pos_);
      }
      break;
  }
  return length;
}

void BrantorChipModel::Input(uint32_t pipe, const uint8_t* data, uint32_t size) {
  transfers_.emplace_back(data, data + size);
  std::vector<uint8_t> answer(size, 0);
  for (uint32_t pos = 0; pos < size;) pos += Frame(data + pos, size - pos, answer.data() + pos);
  std::deque<uint8_t>& q = pending_[pipe + 1];
  q.insert(q.end(), answer.begin(), answer.end());
}

uint32_t BrantorChipModel::Output(uint32_t pipe, uint8_t* dst, uint32_t max) {
  return Drain(&pending_[pipe], dst, max);
}

}  // namespace soc
