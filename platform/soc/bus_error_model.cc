/*
 * Keeps each error block as a sparse map from offset to value, where an offset not yet written
 * reads 0. A test latches an error with TimeOut, Latch or Set, the code under test reads it over
 * the bus, and a write to the block's clear register zeroes the status while the report registers
 * keep their values.
 */
#include "platform/soc/bus_error_model.h"

namespace soc {

namespace {
uint32_t Find(const std::map<uint64_t, uint32_t>& m, uint64_t k) {
  auto it = m.find(k);
  return it == m.end() ? 0 : it->second;
}
}  // namespace

uint32_t AbtSlaveModel::At(uint64_t offset) const { return Find(regs_, offset); }

void AbtSlaveModel::Write32(uint64_t offset, uint32_t value) {
  if (offset == 0x00) return;  // version is read-only
  regs_[offset] = value;
  if (offset == 0x24 && (value & 1)) regs_[0x20] = 0;
}

void AbtSlaveModel::TimeOut(uint32_t id, uint32_t addr0, uint32_t addr1, uint32_t hready,
                            uint32_t slaves) {
  regs_[0x20] = 1;
  regs_[0x28] = id;
  regs_[0x2c] = addr0;
  regs_[0x30] = addr1;
  regs_[0x34] = hready;
  regs_[0x08] = slaves;
}

NocLoggerModel::NocLoggerModel(uint32_t layout, uint32_t revision) : layout_(layout) {
  regs_[0x04] = revision;
}

bool NocLoggerModel::Present(uint64_t offset) const {
  // The last log register bounds each layout: six from 0x10 end at 0x24, seven from 0x14 end at
  // 0x2c.
  return offset <= (layout_ == 1 ? 0x24u : 0x2cu) && offset % 4 == 0;
}

uint32_t NocLoggerModel::At(uint64_t offset) const { return Find(regs_, offset); }

uint32_t NocLoggerModel::Read32(uint64_t offset) {
  if (!Present(offset)) {
    ++stray_;
    return 0;
  }
  return At(offset);
}

void NocLoggerModel::Write32(uint64_t offset, uint32_t value) {
  if (!Present(offset)) {
    ++stray_;
    return;
  }
  if (offset == 0x04) return;
  regs_[offset] = value;
  if (layout_ == 1 && offset == 0x0c && (value & 4)) regs_[0x0c] = 0;  // ERRSTATUS clear
  // Here the clear register is separate from the status and drops back to 0 as well.
  if (layout_ == 2 && offset == 0x10 && (value & 1)) {
    regs_[0x0c] = 0;  // error valid
    regs_[0x10] = 0;
  }
}

void NocLoggerModel::Latch(uint32_t status, const uint32_t errlog[7]) {
  const uint64_t first = layout_ == 1 ? 0x10 : 0x14;
  regs_[0x0c] = status;
  for (uint32_t k = 0; k < (layout_ == 1 ? 6u : 7u); ++k) regs_[first + 4 * k] = errlog[k];
}

uint32_t BimcErrorModel::At(uint64_t offset) const { return Find(regs_, offset); }

void BimcErrorModel::Write32(uint64_t offset, uint32_t value) {
  regs_[offset] = value;
  auto it = pairs_.find(offset);
  // Any nonzero value clears the whole status word, whichever bits it has; zero clears nothing.
  if (it != pairs_.end() && value != 0) regs_[it->second] = 0;
}

}  // namespace soc
