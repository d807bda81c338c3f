// Big numbers of 32-bit words and Montgomery arithmetic for the kernel's
// software RSA.
//
// Numbers are little-endian word arrays (word 0 least significant). The
// word-array layer works on plain arrays with word counts; the Montgomery
// layer takes an odd modulus of any bit length (one whose top word is below
// 2^30 is brought into the Montgomery domain shifted up to a full top word).
// The exponentiations take and give 32-bit words but compute on 64-bit limbs.
#ifndef SECURE_CRYPTO_CE_BIGNUM_H_
#define SECURE_CRYPTO_CE_BIGNUM_H_

#include <stdint.h>

// Result codes of the number layer and the RSA operation.
enum : int {
  kCeOk = 0,
  kCeFailed = 1,
  kCeTooSmall = 4,  // output too small, or input too long
  kCeNoMemory = 5,
  kCeBadArgument = 6,
};

constexpr int kCeBignumWords = 129;  // 4128 bits: byte strings up to 516 bytes
constexpr int kCeBignumMaxBytes = 4 * kCeBignumWords;
// Work arrays of the long division and the blinded exponentiation.
constexpr int kCeWorkWords = 141;

struct ce_bignum {
  uint32_t words[kCeBignumWords];
  int32_t used;  // words in use, 0..129
  int32_t sign;  // 1 = negative; read only by ce_bn_compare_word
};

// Number layer ------------------------------------------------------------

// *out = a zeroed number from the kernel heap. 0, 6 (null out), 5.
int ce_bn_alloc(ce_bignum **out);
void ce_bn_free(ce_bignum *bn);
// Big-endian bytes into bn. 0; 6 null or zero length; 4 above 516 bytes.
int ce_bn_from_bytes(ce_bignum *bn, const uint8_t *bytes, uint32_t length);
// ce_bn_byte_length bytes, big-endian, no leading zero bytes; *capacity is
// only read. 0; 6 bad number; 5 capacity used up.
int ce_bn_to_bytes(const ce_bignum *bn, uint8_t *out, const int32_t *capacity);
// Exactly 4 x used bytes, big-endian. 0; 6; 4 capacity below 4 x used.
int ce_bn_to_word_bytes(const ce_bignum *bn, uint8_t *out, uint32_t capacity);
// 32 x (top non-zero word) + 8 x (bytes of that word up to its top non-zero
// byte): always whole bytes; 0 for zero.
int32_t ce_bn_bit_length(const ce_bignum *bn);
int32_t ce_bn_byte_length(const ce_bignum *bn);
// Magnitudes: 1, -1 or 0.
int ce_bn_compare(const ce_bignum *a, const ce_bignum *b);
int ce_bn_compare_word(const ce_bignum *bn, uint32_t w);
void ce_bn_reverse_bytes(uint8_t *buffer, uint32_t length);
void ce_bn_reverse_copy(uint8_t *dst, const uint8_t *src, uint8_t length);

// Word-array layer ----------------------------------------------------------

uint32_t ce_words_add(uint32_t *a, const uint32_t *b, uint32_t n);  // a += b, carry
uint32_t ce_words_add3(uint32_t *out, const uint32_t *a, const uint32_t *b, uint32_t n);
int ce_words_sub(uint32_t *a, const uint32_t *b, uint32_t n);  // a -= b; -1 on borrow
uint32_t ce_words_add_word(uint32_t *a, uint32_t w, uint32_t n);
uint32_t ce_words_sub_word(uint32_t *a, uint32_t w, uint32_t n);
int ce_words_cmp(const uint32_t *a, const uint32_t *b, uint32_t n);
void ce_words_negate(uint32_t *a, uint32_t n);
// out (n + m words, cleared here) = a (n words) x b (m words).
void ce_words_mul(uint32_t *out, const uint32_t *a, uint32_t n, const uint32_t *b, uint32_t m);
// Shifts of n-word arrays by any number of bits; shl returns the bits that
// leave the top word.
uint32_t ce_words_shl(uint32_t *dst, const uint32_t *src, uint32_t n, uint32_t bits);
void ce_words_shr(uint32_t *dst, const uint32_t *src, uint32_t n, uint32_t bits);
void ce_words_shr_inplace(uint32_t *a, uint32_t n, uint32_t bits);
// quotient = a / w (n words), returns the remainder; w = 0 or n = 0 returns 0
// and leaves the quotient alone.
uint32_t ce_words_div_word(uint32_t *quotient, const uint32_t *a, uint32_t n, uint32_t w);
// (hi:lo) / w; hi must be below w.
uint32_t ce_words_div64(uint32_t hi, uint32_t lo, uint32_t w);
// Knuth's algorithm D. Both outputs are cleared over a_len words; a_len at
// most 141. b is normalised in place and restored. 0, or -1 for b = 0.
int ce_words_divmod(uint32_t *quotient, uint32_t *remainder, const uint32_t *a, uint32_t a_len,
                    uint32_t *b, uint32_t b_len);
// out (m_len words) = a mod m.
int ce_words_mod(uint32_t *out, const uint32_t *a, uint32_t a_len, uint32_t *m, uint32_t m_len);
int32_t ce_words_top_bit(const uint32_t *a, uint32_t n);
uint32_t ce_words_clz(uint32_t w);
uint32_t ce_words_inv32(uint32_t a);  // a odd: a * x = 1 mod 2^32

// Montgomery layer: R = 2^(32k), n0 = -m[0]^-1 mod 2^32. Results 0 or -1. ------

int ce_mont_to(uint32_t *out, const uint32_t *x, const uint32_t *m, uint32_t k);
// The same with every correction step run and masked, for secret x or m.
int ce_mont_to_consttime(uint32_t *out, const uint32_t *x, const uint32_t *m, uint32_t k);
// a * b / R mod m, below 2^(32k) but not always below m. out must not overlap
// a or b.
int ce_mont_mul(uint32_t *out, const uint32_t *a, const uint32_t *b, const uint32_t *m, uint32_t k,
                uint32_t n0);
int ce_mont_from(uint32_t *out, const uint32_t *x, const uint32_t *m, uint32_t k, uint32_t n0);
// base^e mod m with the 2-bit window, for public exponents. The four k-word
// work arrays are the callers' (the limbs live on the stack). out is zeroed
// on failure.
int ce_mont_exp_window(uint32_t *out, const uint32_t *base, const uint32_t *e, const uint32_t *m,
                       uint32_t k, uint32_t e_len, uint32_t *w0, uint32_t *w1, uint32_t *w2,
                       uint32_t *w3);
// base^d mod m, one product and one square for every bit of d's d_len words,
// with no branch or table index that depends on d. For private exponents.
int ce_mont_exp_ladder(uint32_t *out, const uint32_t *base, const uint32_t *d, const uint32_t *m,
                       uint32_t k, uint32_t d_len);
// base^d mod m with a fixed window over all d_len words (4 bits for moduli up
// to 1024 bits, narrower above, so that the table fits the stack budget):
// w squarings and one product per w bits, every table entry read for every
// digit and kept under a mask. For the private CRT exponents.
int ce_mont_exp_fixed_window(uint32_t *out, const uint32_t *base, const uint32_t *d,
                             const uint32_t *m, uint32_t k, uint32_t d_len);

#endif  // SECURE_CRYPTO_CE_BIGNUM_H_
