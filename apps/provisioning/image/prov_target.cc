// What the AArch64 image of provisioning_app adds around the app's code:
// the system-call gate (SVC 0x1400), the image data in the image itself,
// and the stack guard.
#include <stdint.h>

#include "apps/provisioning/prov_app.h"
#include "apps/provisioning/vesk_lib.h"

extern "C" {

// The stack guard the compiler's checks compare with: a fixed value of the
// image whose low four bytes the kernel replaces with random bytes at load.
uint64_t __stack_chk_guard = 0x5a17c0de9e3779b9ull;
[[noreturn]] void __stack_chk_fail(void) { vesk_app_abort(); }

}  // extern "C"

namespace {
prov_image_data g_image;
}

extern "C" {

int64_t vesk_syscall(int32_t number, const uint64_t* args, uint32_t count, uint64_t* high) {
  register uint64_t x0 __asm__("x0") = static_cast<uint32_t>(number);
  register uint64_t x1 __asm__("x1");
  register uint64_t x4 __asm__("x4") = count > 0 ? args[0] : 0;
  register uint64_t x5 __asm__("x5") = count > 1 ? args[1] : 0;
  register uint64_t x6 __asm__("x6") = count > 2 ? args[2] : 0;
  register uint64_t x7 __asm__("x7") = count > 3 ? args[3] : 0;
  register uint64_t x8 __asm__("x8") = count > 4 ? args[4] : 0;
  register uint64_t x9 __asm__("x9") = count > 5 ? args[5] : 0;
  // The kernel answers in x0 and x1 and zeroes x2..x4; every other
  // register is kept.
  __asm__ volatile("svc #0x1400"
                   : "+r"(x0), "=r"(x1), "+r"(x4)
                   : "r"(x5), "r"(x6), "r"(x7), "r"(x8), "r"(x9)
                   : "x2", "x3", "memory");
  if (high != nullptr) *high = static_cast<uint32_t>(x1);
  return static_cast<int32_t>(x0);
}

prov_image_view prov_image_locate(void) { return {&g_image, reinterpret_cast<uint64_t>(&g_image)}; }

uint64_t* prov_stack_guard(void) { return &__stack_chk_guard; }

const void* vesk_shared_buf_view(uint64_t address, uint32_t length) {
  (void)length;
  return reinterpret_cast<const void*>(static_cast<uintptr_t>(address));
}

}  // extern "C"
