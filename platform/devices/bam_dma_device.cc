/*
 * Register writes drive the work: a write to the block's control, a pipe's control or a pipe's
 * event register stores its value and then calls pump, which walks the rings before the write
 * returns. pump asks runs whether a pipe may move and passes the descriptor to serve_input or
 * serve_output, which decode it and call the peripheral's hooks. Offsets and the filled count stay
 * in the pipe, so a half-filled output descriptor resumes at a later pump. Write a ring's size
 * before its event register, because the published offset is reduced by that size.
 */
#include "platform/devices/bam_dma_device.h"

#include "secure/drivers/bam.h"
#include "secure/kernel/phys.h"

namespace {

constexpr uint32_t kErrorStatus = 1u << 4;

// Word 0 holds the low address; word 1 packs the size in bits 0-15, address bits 32-35 in bits
// 16-19 and the flags in bits 24-31. The flags come back shifted left by 4, the position in which
// BAM_FLAG_CMD is tested. For d[1] = 0x80031000 the size is 0x1000, the high address 3 and the
// flags 0x800.
bool read_descriptor(const bam_dma_pipe& p, uint64_t* address, uint32_t* size, uint32_t* flags) {
  const uint64_t ring = p.desc_addr | (static_cast<uint64_t>(p.desc_addr_hi & 0xf) << 32);
  const uint32_t* d = static_cast<const uint32_t*>(phys_ptr(ring + p.hw_offset, 8));
  if (d == nullptr) return false;
  *address = d[0] | (static_cast<uint64_t>((d[1] >> 16) & 0xf) << 32);
  *size = d[1] & 0xffff;
  *flags = (d[1] >> 24) << 4;
  return true;
}

bool serve_input(bam_dma_device* dev, bam_dma_pipe& p, uint32_t num) {
  const bam_dma_peripheral& per = dev->peripheral;
  uint64_t address;
  uint32_t size, flags;
  if (!read_descriptor(p, &address, &size, &flags)) return false;
  const uint8_t* mem = static_cast<const uint8_t*>(phys_ptr(address, size));
  // An empty descriptor needs no memory, so null is a failure only when there are bytes to reach.
  if (mem == nullptr && size != 0) return false;
  if (per.served != nullptr) per.served(per.context, num, address, size, flags);
  if (flags & BAM_FLAG_CMD) {
    // Elements are 16 bytes and a trailing part is ignored: a size of 40 yields the elements at 0
    // and 16.
    for (uint32_t i = 0; i + 16 <= size; i += 16) {
      const uint32_t* e = reinterpret_cast<const uint32_t*>(mem + i);
      if (per.command != nullptr) {
        per.command(per.context, num, e[0] & 0x00ffffff, e[0] >> 24, e[1], e[2]);
      }
    }
  } else if (per.input != nullptr && size != 0) {
    per.input(per.context, num, mem, size);
  }
  return true;
}

// 1 served, 0 waiting for output, -1 not servable.
int serve_output(bam_dma_device* dev, bam_dma_pipe& p, uint32_t num) {
  const bam_dma_peripheral& per = dev->peripheral;
  uint64_t address;
  uint32_t size, flags;
  if (!read_descriptor(p, &address, &size, &flags)) return -1;
  uint8_t* data = static_cast<uint8_t*>(phys_ptr(address, size));
  if (data == nullptr && size != 0) return -1;
  if (p.filled < size && per.output != nullptr) {
    // Output may arrive in pieces: if 60 of 100 bytes come now, filled stays 60 and the next call
    // asks for 40 more at data + 60. Until the descriptor is full, the hardware offset does not
    // move and served is not called.
    p.filled += per.output(per.context, num, data + p.filled, size - p.filled);
  }
  if (p.filled < size) return 0;
  p.filled = 0;
  if (per.served != nullptr) per.served(per.context, num, address, size, flags);
  return 1;
}

// The size test also protects pump, which takes offsets modulo desc_size. An error stays in
// irq_status, so a failed pipe remains stopped until that bit is cleared or the pipe is reset.
bool runs(const bam_dma_device* dev, const bam_dma_pipe& p) {
  return (dev->ctrl & BAM_CTRL_ENABLE) && (p.ctrl & 2) && p.desc_size >= 8 &&
         !(p.irq_status & kErrorStatus);
}

// Serves every pipe until none makes progress: input first, so that the
// peripheral's output is there for the pipes out of it.
void pump(bam_dma_device* dev) {
  // Pipes are visited in number order, so another pass is needed when a later input pipe produces
  // data for an earlier output pipe.
  for (bool progress = true; progress;) {
    progress = false;
    for (uint32_t n = 0; n < dev->num_pipes; ++n) {
      bam_dma_pipe& p = dev->pipes[n];
      while (runs(dev, p) && p.hw_offset != p.write_offset) {
        const int served =
            (p.ctrl & (1u << 3)) ? serve_output(dev, p, n) : (serve_input(dev, p, n) ? 1 : -1);
        if (served < 0) p.irq_status |= kErrorStatus;
        if (served <= 0) break;
        // Advancing wraps at the ring's end: in a ring of 0x20 bytes, 0x18 is followed by 0. A
        // failed descriptor is not passed, so the offset still points at it.
        p.hw_offset = (p.hw_offset + 8) % p.desc_size;
        progress = true;
      }
    }
  }
}

// Restarts the ring position but keeps the pipe's control, interrupt enable and ring address and
// size, unlike the reset bit of BAM_CTRL, which clears the whole pipe.
void reset_pipe(bam_dma_pipe& p) {
  p.hw_offset = p.write_offset = p.filled = 0;
  p.irq_status = 0;
}

}  // namespace

extern "C" {

void bam_dma_device_reset(bam_dma_device* dev, uint32_t revision, uint32_t pipes) {
  const bam_dma_peripheral per = dev->peripheral;
  *dev = {};
  dev->peripheral = per;
  dev->revision = revision;
  // The clamp keeps every pipe number accepted by the register functions inside the pipes array.
  dev->num_pipes = pipes > kBamDmaDevicePipes ? kBamDmaDevicePipes : pipes;
}

uint32_t bam_dma_device_read(const bam_dma_device* dev, uint64_t offset) {
  switch (offset) {
    case BAM_CTRL:
      return dev->ctrl;
    case BAM_DESC_THRESHOLD:
      return dev->threshold;
    case BAM_IRQ_EN:
      return dev->irq_en[0];
    case BAM_IRQ_EN2:
      return dev->irq_en[1];
    case BAM_CNFG_BITS:
      return dev->cnfg_bits;
    case BAM_REVISION:
      return dev->revision;
    case BAM_NUM_PIPES:
      return dev->num_pipes | (1u << 14);
    case BAM_TRUST:
      return dev->trust;
  }
  if (offset >= BAM_P_TRUST && offset < BAM_P_TRUST + 4 * kBamDmaDevicePipes) {
    return dev->pipe_trust[(offset - BAM_P_TRUST) / 4];
  }
  if (offset >= BAM_IRQ_SRCS_MSK_EE && offset < BAM_IRQ_SRCS_MSK_EE + 4 * BAM_EE_STRIDE &&
      (offset - BAM_IRQ_SRCS_MSK_EE) % BAM_EE_STRIDE == 0) {
    return dev->irq_mask[(offset - BAM_IRQ_SRCS_MSK_EE) / BAM_EE_STRIDE];
  }
  if (offset < BAM_P_BASE) return 0;
  const uint64_t n = (offset - BAM_P_BASE) / BAM_P_STRIDE;
  if (n >= dev->num_pipes) return 0;
  const bam_dma_pipe& p = dev->pipes[n];
  switch ((offset - BAM_P_BASE) % BAM_P_STRIDE) {
    case BAM_P_CTRL:
      return p.ctrl;
    case BAM_P_IRQ_STTS:
      return p.irq_status;
    case BAM_P_IRQ_EN:
      return p.irq_en;
    case BAM_P_HW_OFFSET:
      return p.hw_offset;
    case BAM_P_EVNT_REG:
      return p.write_offset;
    case BAM_P_DESC_ADDR:
      return p.desc_addr;
    case BAM_P_DESC_SIZE:
      return p.desc_size;
    case BAM_P_DATA_FIFO:
      return p.data_fifo;
    case BAM_P_DESC_ADDR_HI:
      return p.desc_addr_hi;
  }
  return 0;
}

void bam_dma_device_write(bam_dma_device* dev, uint64_t offset, uint32_t value) {
  switch (offset) {
    case BAM_CTRL:
      if (value & BAM_CTRL_RESET) {
        // The reset pulse returns every pipe to power-on.
        for (bam_dma_pipe& p : dev->pipes) p = {};
      }
      dev->ctrl = value & ~BAM_CTRL_RESET;
      pump(dev);
      return;
    case BAM_DESC_THRESHOLD:
      dev->threshold = value;
      return;
    case BAM_IRQ_EN:
      dev->irq_en[0] = value;
      return;
    case BAM_IRQ_EN2:
      dev->irq_en[1] = value;
      return;
    case BAM_CNFG_BITS:
      dev->cnfg_bits = value;
      return;
    // The test looks at the old value, so the write that sets bit 13 is itself stored. The reset
    // bit of BAM_CTRL leaves trust alone; bam_dma_device_reset clears it.
    case BAM_TRUST:
      // The lock bit holds the register until the next reset.
      if (!(dev->trust & (1u << 13))) dev->trust = value;
      return;
  }
  if (offset >= BAM_P_TRUST && offset < BAM_P_TRUST + 4 * kBamDmaDevicePipes) {
    dev->pipe_trust[(offset - BAM_P_TRUST) / 4] = value;
    return;
  }
  if (offset >= BAM_IRQ_SRCS_MSK_EE && offset < BAM_IRQ_SRCS_MSK_EE + 4 * BAM_EE_STRIDE &&
      (offset - BAM_IRQ_SRCS_MSK_EE) % BAM_EE_STRIDE == 0) {
    dev->irq_mask[(offset - BAM_IRQ_SRCS_MSK_EE) / BAM_EE_STRIDE] = value;
    return;
  }
  if (offset < BAM_P_BASE) return;
  const uint64_t n = (offset - BAM_P_BASE) / BAM_P_STRIDE;
  if (n >= dev->num_pipes) return;
  bam_dma_pipe& p = dev->pipes[n];
  switch ((offset - BAM_P_BASE) % BAM_P_STRIDE) {
    case BAM_P_CTRL:
      p.ctrl = value;
      pump(dev);
      return;
    case BAM_P_RST:
      if (value & 1) reset_pipe(p);
      return;
    case BAM_P_IRQ_CLR:
      p.irq_status &= ~value;
      return;
    case BAM_P_IRQ_EN:
      p.irq_en = value;
      return;
    case BAM_P_EVNT_REG:
      // A one-past-the-end offset wraps to the start: 0x20 in a ring of 0x20 bytes becomes 0. With
      // no size set yet the offset is forced to 0, which avoids a division by zero.
      p.write_offset = p.desc_size ? (value & 0xffff) % p.desc_size : 0;
      pump(dev);
      return;
    case BAM_P_DESC_ADDR:
      p.desc_addr = value;
      return;
    case BAM_P_DESC_SIZE:
      p.desc_size = value & 0xffff;
      return;
    case BAM_P_DATA_FIFO:
      p.data_fifo = value;
      return;
    case BAM_P_DESC_ADDR_HI:
      p.desc_addr_hi = value & 0xf;
      return;
  }
}

}  // extern "C"
