// memset of the secure image, in general-purpose registers only.
//
// The C library's AArch64 memset fills through a SIMD register. The kernel
// and the monitor call memset on nearly every request (and the compiler
// emits calls to it for zeroed objects), while the normal world's FP/SIMD
// registers are live: they are saved only around a trusted application's
// first FP/SIMD use. Defining memset here keeps the library's version out of
// the image, so the secure world leaves those registers as it found them.
// Only the image links this file; host builds use the host's own library.
#include <stddef.h>
#include <stdint.h>

extern "C" void* memset(void* dst, int value, size_t n) {
  auto* d = static_cast<uint8_t*>(dst);
  const uint8_t b = static_cast<uint8_t>(value);
  while (n > 0 && (reinterpret_cast<uintptr_t>(d) & 7) != 0) {
    *d++ = b;
    --n;
  }
  const uint64_t word = b * 0x0101010101010101ull;
  for (; n >= 32; n -= 32, d += 32) {
    auto* w = reinterpret_cast<uint64_t*>(d);
    w[0] = word;
    w[1] = word;
    w[2] = word;
    w[3] = word;
  }
  for (; n >= 8; n -= 8, d += 8) *reinterpret_cast<uint64_t*>(d) = word;
  while (n > 0) {
    *d++ = b;
    --n;
  }
  return dst;
}
