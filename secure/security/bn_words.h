// Word-level primitives of the kernel's big-number arithmetic. Numbers are
// arrays of 32-bit words, least significant word first.
#ifndef SECURE_SECURITY_BN_WORDS_H_
#define SECURE_SECURITY_BN_WORDS_H_

#include <stdint.h>

extern "C" {

// result = a + b over n words; returns the carry out of the top word (0 or
// 1). result may be a itself (every word of a is read before the result word
// at its position is written) but not b. With n = 0 nothing is written and
// the result is 0.
uint32_t tzbsp_bn_add_words(uint32_t *result, const uint32_t *a, const uint32_t *b, uint64_t n);

// The 64-bit product a * b: low word in result[0], high word in result[1].
// Always 0.
uint32_t tzbsp_bn_mul_word(uint32_t result[2], uint32_t a, uint32_t b);

}  // extern "C"

#endif  // SECURE_SECURITY_BN_WORDS_H_
