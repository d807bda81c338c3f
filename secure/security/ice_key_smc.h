// The normal world's inline-crypto-engine key calls: load a pair of 32-byte
// keys into an engine key slot, and clear a slot.
#ifndef SECURE_SECURITY_ICE_KEY_SMC_H_
#define SECURE_SECURITY_ICE_KEY_SMC_H_

#include <stdint.h>

constexpr uint64_t TZBSP_ICE_SMC_KEY_LEN = 32;

extern "C" {

// SMC 0x02001002: the slot's result, -16 for a null key or a length other
// than 32, -18 for a key outside normal-world memory.
int tzbps_es_set_ice_key(uint64_t slot, uint64_t key1, uint64_t length1, uint64_t key2,
                         uint64_t length2, uint64_t* results);
// SMC 0x02001003: the engine's result of clearing the slot.
int tzbsp_ice_clear_key_smc(uint64_t slot, uint64_t* results);

}  // extern "C"

#endif  // SECURE_SECURITY_ICE_KEY_SMC_H_
