// Interim bodies of the services declared in crypto_interim.h.
#include "secure/crypto/crypto_interim.h"

void ecc_mul_acc(uint32_t *carry, uint64_t *sum, uint32_t a, uint32_t b) {
  uint64_t p = (uint64_t)a * b;
  *sum += p;
  if (*sum < p) ++*carry;
}
