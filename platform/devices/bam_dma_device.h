// A BAM DMA block as a device model: one body, freestanding, behind the
// host's register-model bus and the QEMU board alike (the register layout is
// the driver's, secure/drivers/bam.h). Each enabled pipe walks its
// descriptor ring from its hardware offset up to the write offset the
// driver publishes in the pipe's event register, advancing the hardware
// offset past every descriptor it served: on a pipe toward the peripheral,
// command descriptors go element by element to the peripheral's registers
// and data descriptors to its input; a pipe from the peripheral fills its
// descriptors from the peripheral's output as that becomes available. A
// descriptor it cannot serve (memory outside every arena) stops the pipe
// with bit 4 of its interrupt status. Descriptor and data addresses are
// physical (36 bits) and reach memory through phys_ptr.
#ifndef PLATFORM_DEVICES_BAM_DMA_DEVICE_H_
#define PLATFORM_DEVICES_BAM_DMA_DEVICE_H_

#include <stdint.h>

constexpr uint32_t kBamDmaDevicePipes = 32;
// The register span of a BAM with n pipes.
constexpr uint64_t bam_dma_device_size(uint32_t pipes) {
  return 0x13000 + 0x1000 * uint64_t{pipes};
}

// What sits behind the pipes; pipe is the number of the pipe served.
struct bam_dma_peripheral {
  void* context;
  // A command element: write data under mask to the register at the 24-bit
  // address (command 0), or read it (command 1).
  void (*command)(void* context, uint32_t pipe, uint32_t reg, uint32_t command, uint32_t data,
                  uint32_t mask);
  // Bytes of a data descriptor on a pipe into the peripheral.
  void (*input)(void* context, uint32_t pipe, const uint8_t* data, uint32_t size);
  // Moves up to max bytes of the peripheral's output for a pipe to dst; the
  // number moved.
  uint32_t (*output)(void* context, uint32_t pipe, uint8_t* dst, uint32_t max);
  // Optional: told of every descriptor served.
  void (*served)(void* context, uint32_t pipe, uint64_t address, uint32_t size, uint32_t flags);
};

struct bam_dma_pipe {
  uint32_t ctrl;
  uint32_t irq_status;
  uint32_t irq_en;
  uint32_t hw_offset;
  uint32_t write_offset;
  uint32_t desc_addr;
  uint32_t desc_addr_hi;
  uint32_t desc_size;
  uint32_t data_fifo;
  uint32_t filled;  // bytes of the current output descriptor already filled
};

struct bam_dma_device {
  uint32_t revision;
  uint32_t num_pipes;
  uint32_t ctrl;
  uint32_t threshold;
  uint32_t irq_en[2];
  uint32_t cnfg_bits;
  uint32_t trust;
  uint32_t pipe_trust[kBamDmaDevicePipes];
  uint32_t irq_mask[4];
  bam_dma_pipe pipes[kBamDmaDevicePipes];
  bam_dma_peripheral peripheral;
};

extern "C" {

// Power-on state of a BAM of the given revision and pipe count (36-bit
// descriptor addresses); the peripheral is kept.
void bam_dma_device_reset(bam_dma_device* dev, uint32_t revision, uint32_t pipes);
uint32_t bam_dma_device_read(const bam_dma_device* dev, uint64_t offset);
void bam_dma_device_write(bam_dma_device* dev, uint64_t offset, uint32_t value);

}  // extern "C"

#endif  // PLATFORM_DEVICES_BAM_DMA_DEVICE_H_
