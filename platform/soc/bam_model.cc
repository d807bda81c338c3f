#include "platform/soc/bam_model.h"

#include "secure/drivers/bam.h"
#include "secure/kernel/phys.h"

namespace soc {

uint32_t BamModel::Read32(uint64_t offset) {
  if (offset == BAM_CTRL) return ctrl_;
  if (offset == BAM_THRESHOLD) return threshold_;
  if (offset < BAM_PIPE_BASE) return 0;
  uint64_t n = (offset - BAM_PIPE_BASE) / BAM_PIPE_STRIDE;
  if (n >= 8) return 0;
  const Pipe& p = pipes_[n];
  switch ((offset - BAM_PIPE_BASE) % BAM_PIPE_STRIDE) {
    case BAM_P_CTRL:
      return p.ctrl;
    case BAM_P_RING_LO:
      return p.ring_lo;
    case BAM_P_RING_HI:
      return p.ring_hi;
    case BAM_P_RING_SIZE:
      return p.ring_size;
    case BAM_P_WRITE_OFFSET:
      return p.write;
    case BAM_P_READ_OFFSET:
      return p.read;
    case BAM_P_ERROR:
      return p.error;
  }
  return 0;
}

void BamModel::Write32(uint64_t offset, uint32_t value) {
  if (offset == BAM_CTRL) {
    ctrl_ = value;
    return;
  }
  if (offset == BAM_THRESHOLD) {
    threshold_ = value;
    return;
  }
  if (offset < BAM_PIPE_BASE) return;
  uint64_t n = (offset - BAM_PIPE_BASE) / BAM_PIPE_STRIDE;
  if (n >= 8) return;
  Pipe& p = pipes_[n];
  switch ((offset - BAM_PIPE_BASE) % BAM_PIPE_STRIDE) {
    case BAM_P_CTRL:
      // Enabling a pipe starts its ring from the beginning.
      p.ctrl = value;
      p.write = p.read = p.filled = p.error = 0;
      return;
    case BAM_P_RING_LO:
      p.ring_lo = value;
      return;
    case BAM_P_RING_HI:
      p.ring_hi = value & 0xf;
      return;
    case BAM_P_RING_SIZE:
      p.ring_size = value;
      return;
    case BAM_P_WRITE_OFFSET:
      p.write = value;
      Pump();
      return;
  }
}

// Serves every pipe until none makes progress: input first, so that the
// peripheral's output is there for the pipes out of it.
void BamModel::Pump() {
  for (bool progress = true; progress;) {
    progress = false;
    for (uint32_t n = 0; n < 8; ++n) {
      Pipe& p = pipes_[n];
      if (!(p.ctrl & 1) || p.ring_size == 0 || p.error) continue;
      while (p.read != p.write && !p.error) {
        bool served = (p.ctrl & 2) ? ServeOutput(p, n) : ServeInput(p, n);
        if (!served) break;
        p.read = (p.read + 8) % p.ring_size;
        progress = true;
      }
    }
  }
}

static bool ReadDescriptor(uint64_t ring, uint32_t offset, uint64_t* address, uint32_t* size,
                           uint32_t* flags) {
  const uint32_t* d = static_cast<const uint32_t*>(phys_ptr(ring + offset, 8));
  if (d == nullptr) return false;
  *address = d[0] | (static_cast<uint64_t>((d[1] >> 16) & 0xf) << 32);
  *size = d[1] & 0xffff;
  *flags = (d[1] >> 24) << 4;
  return true;
}

// The BAM reads physical memory, not C++ objects: a peripheral that takes
// whole 64-byte lines reads the neighbours of a buffer in its first and last
// line, which the address sanitizer would report as the caller's overflow.
__attribute__((no_sanitize("address"))) static void DmaRead(const uint8_t* src, uint32_t n,
                                                            std::vector<uint8_t>* out) {
  out->resize(n);
  for (uint32_t i = 0; i < n; ++i) (*out)[i] = src[i];
}

bool BamModel::ServeInput(Pipe& p, uint32_t num) {
  uint64_t ring = p.ring_lo | (static_cast<uint64_t>(p.ring_hi) << 32);
  uint64_t address;
  uint32_t size, flags;
  if (!ReadDescriptor(ring, p.read, &address, &size, &flags)) {
    p.error = 1;
    return false;
  }
  const uint8_t* mem = static_cast<const uint8_t*>(phys_ptr(address, size));
  if (mem == nullptr || peripheral_ == nullptr) {
    p.error = 1;
    return false;
  }
  std::vector<uint8_t> bytes;
  DmaRead(mem, size, &bytes);
  const uint8_t* data = bytes.data();
  served_.push_back({num, address, size, flags});
  if (flags & BAM_FLAG_CMD) {
    for (uint32_t i = 0; i + 16 <= size; i += 16) {
      const uint32_t* e = reinterpret_cast<const uint32_t*>(data + i);
      peripheral_->Command(e[0] & 0x00ffffff, e[0] >> 24, e[1], e[2]);
    }
  } else {
    peripheral_->Input(data, size);
  }
  return true;
}

bool BamModel::ServeOutput(Pipe& p, uint32_t num) {
  if (peripheral_ == nullptr) return false;
  uint64_t ring = p.ring_lo | (static_cast<uint64_t>(p.ring_hi) << 32);
  uint64_t address;
  uint32_t size, flags;
  if (!ReadDescriptor(ring, p.read, &address, &size, &flags)) {
    p.error = 1;
    return false;
  }
  uint8_t* data = static_cast<uint8_t*>(phys_ptr(address, size));
  if (data == nullptr && size != 0) {
    p.error = 1;
    return false;
  }
  std::deque<uint8_t>& out = peripheral_->Output();
  while (p.filled < size && !out.empty()) {
    data[p.filled++] = out.front();
    out.pop_front();
  }
  if (p.filled < size) return false;
  p.filled = 0;
  served_.push_back({num, address, size, flags});
  return true;
}

}  // namespace soc
