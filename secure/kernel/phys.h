// Memory at fixed physical addresses: the diagnostic area, the crash-dump
// memory, shared boot words and normal-world buffers. On the chip and on QEMU
// the secure side runs with physical addresses mapped one to one; the host
// build backs the ranges it knows with arenas.
#ifndef SECURE_KERNEL_PHYS_H_
#define SECURE_KERNEL_PHYS_H_

#include <stdint.h>

extern "C" {

// A pointer through which [pa, pa + len) can be read and written, or null when
// no memory backs the whole range.
void* phys_ptr(uint64_t pa, uint64_t len);

}  // extern "C"

inline uint32_t phys_read32(uint64_t pa) {
  volatile uint32_t* p = static_cast<volatile uint32_t*>(phys_ptr(pa, 4));
  return p ? *p : 0;
}

inline void phys_write32(uint64_t pa, uint32_t value) {
  volatile uint32_t* p = static_cast<volatile uint32_t*>(phys_ptr(pa, 4));
  if (p) *p = value;
}

inline uint64_t phys_read64(uint64_t pa) {
  volatile uint64_t* p = static_cast<volatile uint64_t*>(phys_ptr(pa, 8));
  return p ? *p : 0;
}

inline void phys_write64(uint64_t pa, uint64_t value) {
  volatile uint64_t* p = static_cast<volatile uint64_t*>(phys_ptr(pa, 8));
  if (p) *p = value;
}

#endif  // SECURE_KERNEL_PHYS_H_
