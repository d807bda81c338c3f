// Arithmetic on the NIST P-256 curve (y^2 = x^3 - 3x + b over the prime p,
// base point G of prime order n): field and scalar arithmetic on nine-word
// numbers, Jacobian points with mixed addition, scalar multiplication, key
// pairs, ECDH and ECDSA.
//
// Scalar multiplication, inversion of secret values and the field arithmetic
// under them run without branches or table indices that depend on the
// values, so signing and ECDH do not leak their scalars through timing.
// Scalar multiplication, inversion and the ECDSA arithmetic compute on 64-bit
// limbs in Montgomery form and give the canonical values; verification, whose
// scalars are public, runs both multiplications over one chain of doublings.
#ifndef SECURE_CRYPTO_ECC_P256_H_
#define SECURE_CRYPTO_ECC_P256_H_

#include <stdint.h>

// Nine little-endian words; word 8 is a signed excess word, so the value is
// a two's complement number over 288 bits. Field values are kept loosely
// reduced; ecc_mod_reduce gives the canonical value in [0, m).
struct ecc_bigval {
  uint32_t w[9];
};

struct ecc_affine_point {
  ecc_bigval x, y;
  uint32_t infinity;  // non-zero: the point at infinity
};

// (X / Z^2, Y / Z^3); Z = 0 is the point at infinity, stored as (1, 1, 0).
struct ecc_jacobian_point {
  ecc_bigval X, Y, Z;
};

extern const ecc_bigval ecc_const_zero, ecc_const_one, ecc_const_p, ecc_const_n, ecc_const_b,
    ecc_const_gx, ecc_const_gy;
extern const ecc_affine_point ecc_base_point, ecc_infinity;

// Word-level operations; outputs may alias inputs.
void ecc_add(ecc_bigval *out, const ecc_bigval *a, const ecc_bigval *b);
void ecc_sub(ecc_bigval *out, const ecc_bigval *a, const ecc_bigval *b);
void ecc_triple(ecc_bigval *out, const ecc_bigval *a);
void ecc_mul_word(ecc_bigval *out, const ecc_bigval *a, int32_t w);
void ecc_halve(ecc_bigval *out, const ecc_bigval *a);
int ecc_compare(const ecc_bigval *a, const ecc_bigval *b);
int ecc_is_zero(const ecc_bigval *a);
int ecc_is_one(const ecc_bigval *a);
void ecc_add_p_multiple(ecc_bigval *out, const ecc_bigval *a, int64_t k);
void ecc_mod_p_add(ecc_bigval *out, const ecc_bigval *a, const ecc_bigval *b);
void ecc_mod_p_sub(ecc_bigval *out, const ecc_bigval *a, const ecc_bigval *b);

// out = a * b modulo p (mode 0) or n (mode 1), loosely reduced.
void ecc_mod_mul(ecc_bigval *out, const ecc_bigval *a, const ecc_bigval *b, int mode);
// m is ecc_const_p or ecc_const_n.
void ecc_mod_reduce(ecc_bigval *out, const ecc_bigval *a, const ecc_bigval *m);
// out = b / c mod m by the binary extended Euclid; its running time depends
// on c, so it serves public values only. c = 0 mod m gives 0.
void ecc_mod_div(ecc_bigval *out, const ecc_bigval *b, const ecc_bigval *c, const ecc_bigval *m);
// out = 1 / a mod m as a^(m-2), in constant time; 0 for a = 0 mod m.
void ecc_mod_inv_consttime(ecc_bigval *out, const ecc_bigval *a, const ecc_bigval *m);

void ecc_point_double(ecc_jacobian_point *out, const ecc_jacobian_point *in);
void ecc_point_add_mixed(ecc_jacobian_point *out, const ecc_jacobian_point *p,
                         const ecc_affine_point *q);
void ecc_point_to_affine(ecc_affine_point *out, const ecc_jacobian_point *in);
void ecc_point_add_affine(ecc_affine_point *out, const ecc_bigval *px, const ecc_bigval *py,
                          const ecc_affine_point *q);
int ecc_point_on_curve(const ecc_affine_point *p);
// k * P; k = 0 or negative gives infinity. P is not validated.
void ecc_point_mul(ecc_affine_point *out, const ecc_bigval *k, const ecc_affine_point *p);
int ecc_point_mul_base(ecc_affine_point *out, const ecc_bigval *k);

int ecc_random_scalar(ecc_bigval *out);  // 0 with out in [1, n-1], -1
int ecc_keypair_generate(ecc_affine_point *public_key, ecc_bigval *private_key);
// 1 when Q is a valid point and k * Q is not infinity, else 0; out is
// written only after Q passed.
int ecc_ecdh_point(ecc_affine_point *out, const ecc_bigval *k, const ecc_affine_point *q);
int ecc_ecdh_shared_x(ecc_bigval *out, const ecc_bigval *k, const ecc_affine_point *q);
// signature = {r, s}. Sign: 0 or -1; verify: 1 valid, 0 invalid.
int ecc_ecdsa_sign(const ecc_bigval *z, const ecc_bigval *d, ecc_bigval signature[2]);
int ecc_ecdsa_verify(const ecc_bigval *z, const ecc_affine_point *q, const ecc_bigval signature[2]);

// Up to 36 big-endian bytes into a zeroed number; 16 for null or longer.
int ecc_bigval_from_bytes(ecc_bigval *out, const uint8_t *bytes, uint32_t length);
// The first min(length, 32) digest bytes as a big-endian number.
void ecc_hash_to_bigval(ecc_bigval *out, const uint8_t *digest, uint32_t length);
// The low min(length, 36) bytes, big-endian and right-aligned; longer
// outputs are led by 0x00 or 0xFF after the sign of word 8.
void ecc_bigval_to_bytes(uint8_t *out, uint32_t length, const ecc_bigval *a);
// Flips one random bit of the buffer; 16 for null or empty, -1.
int ecc_flip_random_bit(uint8_t *buffer, uint32_t length);

#endif  // SECURE_CRYPTO_ECC_P256_H_
