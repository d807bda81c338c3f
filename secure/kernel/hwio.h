// Device register access. Every read or write of a hardware block in the
// secure kernel goes through these calls, so that the same code runs on the
// chip, on the QEMU board and against the register models of the host build.
#ifndef SECURE_KERNEL_HWIO_H_
#define SECURE_KERNEL_HWIO_H_

#include <stdint.h>

extern "C" {

uint32_t hwio_read32(uint64_t pa);
void hwio_write32(uint64_t pa, uint32_t value);
uint64_t hwio_read64(uint64_t pa);
void hwio_write64(uint64_t pa, uint64_t value);
// Full-system barrier after device writes (DSB SY on the chip).
void hwio_barrier(void);

}  // extern "C"

// Read-modify-write helpers used by the start-up sequences.
inline void hwio_set32(uint64_t pa, uint32_t bits) { hwio_write32(pa, hwio_read32(pa) | bits); }
inline void hwio_clear32(uint64_t pa, uint32_t bits) { hwio_write32(pa, hwio_read32(pa) & ~bits); }

#endif  // SECURE_KERNEL_HWIO_H_
