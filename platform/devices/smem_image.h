// Shared memory as the boot chain and the other processors leave it for the
// secure kernel: the fixed area with initialised heap information, the item
// table, and items placed the way another processor allocates them. One
// freestanding body lays it out for the host's simulated chip and for the
// QEMU board's hand-over alike.
#ifndef PLATFORM_DEVICES_SMEM_IMAGE_H_
#define PLATFORM_DEVICES_SMEM_IMAGE_H_

#include <stdint.h>

extern "C" {

// Zeroes nothing: writes the heap information (initialised, first free byte
// after the fixed area, everything up to the table of contents remaining)
// over a region of size bytes at mem.
void smem_image_init(uint8_t* mem, uint32_t size);
// Allocates item type (size rounded up to 8) from the heap, copies data in
// (when given) and answers the item's memory, or null when the heap is short.
uint8_t* smem_image_place(uint8_t* mem, uint32_t type, const void* data, uint32_t size);
// Marks item type unallocated.
void smem_image_remove(uint8_t* mem, uint32_t type);

}  // extern "C"

#endif  // PLATFORM_DEVICES_SMEM_IMAGE_H_
