// Step 5 of the cold chain: the boot-debug policy sampled into the
// debug-allowed byte, with a countermeasure against fault injection: a
// delay of random length whose completion is verified, then a second
// sampling that must agree with the first.
#ifndef SECURE_KERNEL_BOOT_DEBUG_H_
#define SECURE_KERNEL_BOOT_DEBUG_H_

#include <stdint.h>

extern "C" {

// What the sampling reads: the policy (tzbsp_boot_debug_allowed) and the
// random source (tzbsp_prng_getdata: the number of bytes delivered).
struct tzbsp_boot_debug_ops {
  bool (*policy)(void);
  uint32_t (*random)(uint8_t* out, uint32_t length);
};

// The results of tzbsp_boot_debug_sample; they are the answers of the cold
// chain's sample_debug operation.
enum : int {
  TZBSP_BOOT_DEBUG_OK = 0,
  TZBSP_BOOT_DEBUG_NO_RANDOM = 1,  // the chain stops with event 0x0700007c
  TZBSP_BOOT_DEBUG_FAULT = 2,      // the chain stops the system (fatal path)
};

// Samples the policy into *allowed (1 or 0). *allowed is written only when
// the result is TZBSP_BOOT_DEBUG_OK.
int tzbsp_boot_debug_sample(const tzbsp_boot_debug_ops* ops, uint8_t* allowed);

// The same over tzbsp_boot_debug_allowed and tzbsp_prng_getdata.
int tzbsp_boot_debug_sample_policy(uint8_t* allowed);

}  // extern "C"

#endif  // SECURE_KERNEL_BOOT_DEBUG_H_
