/*
 * Writes byte by byte until the pointer is 8-byte aligned, then whole words while eight bytes
 * remain, then the tail singly.
 */
#include "secure/drivers/memfill.h"

#include <string.h>

extern "C" void tzbsp_memfill(void* dst, uint8_t value, size_t length) {
  auto* d = static_cast<uint8_t*>(dst);
  const uint64_t word = value * 0x0101010101010101ull;
  while (length > 0) {
    if ((reinterpret_cast<uintptr_t>(d) & 7) == 0 && length >= 8) {
      memcpy(d, &word, 8);  // one aligned 8-byte store
      d += 8;
      length -= 8;
    } else {
      *d++ = value;
      --length;
    }
  }
}
