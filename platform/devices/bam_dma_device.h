// A BAM DMA block as a device model: one body, freestanding, behind the
// host's register-model bus and the QEMU board alike (the register layout is
// the driver's, secure/drivers/bam.h). Each enabled pipe's descriptor ring
// is walked when its doorbell (the write offset) is rung: command
// descriptors go element by element to the peripheral's registers, data
// descriptors to its input, and a pipe out of the peripheral fills its
// descriptors from the peripheral's output as that becomes available.
// Descriptor and data addresses are physical (36 bits) and reach memory
// through phys_ptr.
#ifndef PLATFORM_DEVICES_BAM_DMA_DEVICE_H_
#define PLATFORM_DEVICES_BAM_DMA_DEVICE_H_

#include <stdint.h>

// What sits behind the pipes.
struct bam_dma_peripheral {
  void* context;
  // A command element: write data under mask to the register at the 24-bit
  // address (command 0), or read it (command 1).
  void (*command)(void* context, uint32_t reg, uint32_t command, uint32_t data, uint32_t mask);
  // Bytes of a data descriptor on a pipe into the peripheral.
  void (*input)(void* context, const uint8_t* data, uint32_t size);
  // Moves up to max bytes of the peripheral's output to dst; the number moved.
  uint32_t (*output)(void* context, uint8_t* dst, uint32_t max);
  // Optional: told of every descriptor served.
  void (*served)(void* context, uint32_t pipe, uint64_t address, uint32_t size, uint32_t flags);
};

struct bam_dma_pipe {
  uint32_t ctrl;
  uint32_t ring_lo;
  uint32_t ring_hi;
  uint32_t ring_size;
  uint32_t write;
  uint32_t read;
  uint32_t filled;  // bytes of the current output descriptor already filled
  uint32_t error;
};

struct bam_dma_device {
  uint32_t ctrl;
  uint32_t threshold;
  bam_dma_pipe pipes[8];
  bam_dma_peripheral peripheral;
};

extern "C" {

uint32_t bam_dma_device_read(const bam_dma_device* dev, uint64_t offset);
void bam_dma_device_write(bam_dma_device* dev, uint64_t offset, uint32_t value);

}  // extern "C"

#endif  // PLATFORM_DEVICES_BAM_DMA_DEVICE_H_
