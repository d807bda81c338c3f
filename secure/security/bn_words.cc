#include "secure/security/bn_words.h"

namespace {

// One column: s = a + carry, then s += b, modulo 2^32; the carry out is 1 when
// either addition wrapped.
inline uint32_t add_column(uint32_t a, uint32_t b, uint32_t *carry) {
  uint32_t s = a + *carry;
  uint32_t wrapped = s < *carry;
  s += b;
  wrapped |= s < b;
  *carry = wrapped;
  return s;
}

}  // namespace

uint32_t tzbsp_bn_add_words(uint32_t *result, const uint32_t *a, const uint32_t *b, uint64_t n) {
  uint32_t carry = 0;
  uint64_t i = 0;
  // The n mod 4 lowest words one by one, then four words per pass.
  for (const uint64_t head = n & 3; i < head; ++i) result[i] = add_column(a[i], b[i], &carry);
  for (; i < n; i += 4) {
    result[i] = add_column(a[i], b[i], &carry);
    result[i + 1] = add_column(a[i + 1], b[i + 1], &carry);
    result[i + 2] = add_column(a[i + 2], b[i + 2], &carry);
    result[i + 3] = add_column(a[i + 3], b[i + 3], &carry);
  }
  return carry;
}

uint32_t tzbsp_bn_mul_word(uint32_t result[2], uint32_t a, uint32_t b) {
  const uint64_t p = (uint64_t)a * b;
  result[0] = (uint32_t)p;
  result[1] = (uint32_t)(p >> 32);
  return 0;
}
