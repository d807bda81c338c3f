#include "secure/security/ice_key_smc.h"

#include <string.h>

#include "secure/crypto/ce_keys.h"
#include "secure/crypto/crypto_interim.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/phys.h"

namespace {

// The key's bytes, or null when they are not normal-world memory.
const void* ns_key(uint64_t at) {
  if (!tzbsp_is_ns_range(at, TZBSP_ICE_SMC_KEY_LEN)) return nullptr;
  return phys_ptr(at, TZBSP_ICE_SMC_KEY_LEN);
}

// The slot as the engine numbers it: an index beyond 32 bits names no slot
// rather than the one its low word would.
uint32_t slot_index(uint64_t slot) {
  return slot > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(slot);
}

}  // namespace

extern "C" {

int tzbps_es_set_ice_key(uint64_t slot, uint64_t key1, uint64_t length1, uint64_t key2,
                         uint64_t length2, uint64_t* results) {
  (void)results;
  if (key1 == 0 || key2 == 0 || length1 != TZBSP_ICE_SMC_KEY_LEN ||
      length2 != TZBSP_ICE_SMC_KEY_LEN) {
    tzbsp_log(TZBSP_LOG_ERROR, "tzbps_es_set_ice_key: invalid request parameter(s)\n");
    return -16;
  }
  const void* in1 = ns_key(key1);
  const void* in2 = ns_key(key2);
  if (in1 == nullptr || in2 == nullptr) {
    tzbsp_log(TZBSP_LOG_ERROR, "tzbps_es_set_ice_key: invalid buf\n");
    return -18;
  }
  // Kernel copies: the normal world cannot change the keys while the slot
  // is programmed, and the copies are wiped afterwards.
  uint8_t k1[TZBSP_ICE_SMC_KEY_LEN];
  uint8_t k2[TZBSP_ICE_SMC_KEY_LEN];
  memcpy(k1, in1, sizeof(k1));
  memcpy(k2, in2, sizeof(k2));
  int rc = tzbsp_ice_load_key(slot_index(slot), k1, k2);
  tzbsp_memset_byte(k1, 0, sizeof(k1));
  tzbsp_memset_byte(k2, 0, sizeof(k2));
  return rc;
}

int tzbsp_ice_clear_key_smc(uint64_t slot, uint64_t* results) {
  (void)results;
  return tzbsp_ice_clear_key(slot_index(slot));
}

}  // extern "C"
