#include "platform/devices/bam_dma_device.h"

#include "secure/drivers/bam.h"
#include "secure/kernel/phys.h"

namespace {

bool read_descriptor(uint64_t ring, uint32_t offset, uint64_t* address, uint32_t* size,
                     uint32_t* flags) {
  const uint32_t* d = static_cast<const uint32_t*>(phys_ptr(ring + offset, 8));
  if (d == nullptr) return false;
  *address = d[0] | (static_cast<uint64_t>((d[1] >> 16) & 0xf) << 32);
  *size = d[1] & 0xffff;
  *flags = (d[1] >> 24) << 4;
  return true;
}

uint64_t ring_of(const bam_dma_pipe& p) {
  return p.ring_lo | (static_cast<uint64_t>(p.ring_hi) << 32);
}

bool serve_input(bam_dma_device* dev, bam_dma_pipe& p, uint32_t num) {
  const bam_dma_peripheral& per = dev->peripheral;
  uint64_t address;
  uint32_t size, flags;
  if (!read_descriptor(ring_of(p), p.read, &address, &size, &flags)) {
    p.error = 1;
    return false;
  }
  const uint8_t* mem = static_cast<const uint8_t*>(phys_ptr(address, size));
  if (mem == nullptr || per.input == nullptr) {
    p.error = 1;
    return false;
  }
  if (per.served != nullptr) per.served(per.context, num, address, size, flags);
  if (flags & BAM_FLAG_CMD) {
    for (uint32_t i = 0; i + 16 <= size; i += 16) {
      const uint32_t* e = reinterpret_cast<const uint32_t*>(mem + i);
      per.command(per.context, e[0] & 0x00ffffff, e[0] >> 24, e[1], e[2]);
    }
  } else {
    per.input(per.context, mem, size);
  }
  return true;
}

bool serve_output(bam_dma_device* dev, bam_dma_pipe& p, uint32_t num) {
  const bam_dma_peripheral& per = dev->peripheral;
  if (per.output == nullptr) return false;
  uint64_t address;
  uint32_t size, flags;
  if (!read_descriptor(ring_of(p), p.read, &address, &size, &flags)) {
    p.error = 1;
    return false;
  }
  uint8_t* data = static_cast<uint8_t*>(phys_ptr(address, size));
  if (data == nullptr && size != 0) {
    p.error = 1;
    return false;
  }
  if (p.filled < size) p.filled += per.output(per.context, data + p.filled, size - p.filled);
  if (p.filled < size) return false;
  p.filled = 0;
  if (per.served != nullptr) per.served(per.context, num, address, size, flags);
  return true;
}

// Serves every pipe until none makes progress: input first, so that the
// peripheral's output is there for the pipes out of it.
void pump(bam_dma_device* dev) {
  for (bool progress = true; progress;) {
    progress = false;
    for (uint32_t n = 0; n < 8; ++n) {
      bam_dma_pipe& p = dev->pipes[n];
      if (!(p.ctrl & 1) || p.ring_size == 0 || p.error) continue;
      while (p.read != p.write && !p.error) {
        bool served = (p.ctrl & 2) ? serve_output(dev, p, n) : serve_input(dev, p, n);
        if (!served) break;
        p.read = (p.read + 8) % p.ring_size;
        progress = true;
      }
    }
  }
}

}  // namespace

extern "C" {

uint32_t bam_dma_device_read(const bam_dma_device* dev, uint64_t offset) {
  if (offset == BAM_CTRL) return dev->ctrl;
  if (offset == BAM_THRESHOLD) return dev->threshold;
  if (offset < BAM_PIPE_BASE) return 0;
  uint64_t n = (offset - BAM_PIPE_BASE) / BAM_PIPE_STRIDE;
  if (n >= 8) return 0;
  const bam_dma_pipe& p = dev->pipes[n];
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

void bam_dma_device_write(bam_dma_device* dev, uint64_t offset, uint32_t value) {
  if (offset == BAM_CTRL) {
    dev->ctrl = value;
    return;
  }
  if (offset == BAM_THRESHOLD) {
    dev->threshold = value;
    return;
  }
  if (offset < BAM_PIPE_BASE) return;
  uint64_t n = (offset - BAM_PIPE_BASE) / BAM_PIPE_STRIDE;
  if (n >= 8) return;
  bam_dma_pipe& p = dev->pipes[n];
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
      pump(dev);
      return;
  }
}

}  // extern "C"
