// A byte fill for the kernel's access-control and shared-memory code: eight
// copies at a time where the destination is 8-byte aligned, single bytes
// elsewhere.
#ifndef SECURE_DRIVERS_MEMFILL_H_
#define SECURE_DRIVERS_MEMFILL_H_

#include <stddef.h>
#include <stdint.h>

extern "C" {

// Writes value into length bytes from dst; length 0 writes nothing.
void tzbsp_memfill(void* dst, uint8_t value, size_t length);

}  // extern "C"

#endif  // SECURE_DRIVERS_MEMFILL_H_
