#include "secure/kernel/boot_debug.h"

#include "secure/kernel/debug_policy.h"
#include "secure/crypto/prng.h"

namespace {

// Policy values kept with their complement: a single corrupted word no
// longer reads as a valid answer.
constexpr uint32_t kAllowed = 0x5a3cc3a5u;
constexpr uint32_t kRefused = 0x96e1691eu;

uint32_t encode(bool allowed) { return allowed ? kAllowed : kRefused; }

// Counts the delay down and up at once; a loop cut short leaves them apart.
bool delay_completed(uint32_t iterations) {
  volatile uint32_t down = iterations;
  volatile uint32_t up = 0;
  while (down != 0) {
    down = down - 1;
    up = up + 1;
  }
  return down == 0 && up == iterations;
}

}  // namespace

extern "C" {

int tzbsp_boot_debug_sample(const tzbsp_boot_debug_ops* ops, uint8_t* allowed) {
  volatile uint32_t first = encode(ops->policy());
  volatile uint32_t first_check = ~first;

  uint8_t random[4] = {};
  if (ops->random(random, sizeof(random)) != sizeof(random)) return TZBSP_BOOT_DEBUG_NO_RANDOM;
  uint32_t r =
      random[0] | uint32_t{random[1]} << 8 | uint32_t{random[2]} << 16 | uint32_t{random[3]} << 24;
  // Between 64 and 1087 iterations, so that the second sampling does not
  // come at a fixed time after the first.
  if (!delay_completed(64 + (r & 0x3ff))) return TZBSP_BOOT_DEBUG_FAULT;

  volatile uint32_t second = encode(ops->policy());
  if ((first ^ first_check) != 0xffffffffu) return TZBSP_BOOT_DEBUG_FAULT;
  if (first != kAllowed && first != kRefused) return TZBSP_BOOT_DEBUG_FAULT;
  if (second != first) return TZBSP_BOOT_DEBUG_FAULT;
  *allowed = first == kAllowed ? 1 : 0;
  return TZBSP_BOOT_DEBUG_OK;
}

int tzbsp_boot_debug_sample_policy(uint8_t* allowed) {
  static const tzbsp_boot_debug_ops ops = {tzbsp_boot_debug_allowed, tzbsp_prng_getdata};
  return tzbsp_boot_debug_sample(&ops, allowed);
}

}  // extern "C"
