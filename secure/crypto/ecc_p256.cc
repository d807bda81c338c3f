/*
 * Implements arithmetic on the P-256 curve and builds key generation, ECDH and ECDSA on top of it.
 * Callers hand over numbers as nine 32-bit words, lowest first, where word 8 holds sign and
 * overflow, so intermediate results may lie outside the modulus until ecc_mod_reduce makes them
 * canonical. Scalar multiplication converts its input to four Montgomery limbs, works on Jacobian
 * points to put off division, and returns to affine form with a single inversion. Key generation
 * draws a scalar and multiplies the base point, and signing uses the same path for its
 * per-signature key. ECDH checks the peer point before multiplying, while verification combines
 * two public multiplications in one chain.
 */
#include "secure/crypto/ecc_p256.h"

#include "secure/crypto/crypto_interim.h"

// Words run from least to most significant, so ecc_const_one has its 1 in word 0. In all the
// constants word 8 is zero, which marks a non-negative value below 2^256.
const ecc_bigval ecc_const_zero = {{0, 0, 0, 0, 0, 0, 0, 0, 0}};
const ecc_bigval ecc_const_one = {{1, 0, 0, 0, 0, 0, 0, 0, 0}};
const ecc_bigval ecc_const_p = {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 1, 0xFFFFFFFF, 0}};
const ecc_bigval ecc_const_n = {
    {0xFC632551, 0xF3B9CAC2, 0xA7179E84, 0xBCE6FAAD, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0}};
const ecc_bigval ecc_const_b = {{0x27D2604B, 0x3BCE3C3E, 0xCC53B0F6, 0x651D06B0, 0x769886BC,
                                 0xB3EBBD55, 0xAA3A93E7, 0x5AC635D8, 0}};
const ecc_bigval ecc_const_gx = {{0xD898C296, 0xF4A13945, 0x2DEB33A0, 0x77037D81, 0x63A440F2,
                                  0xF8BCE6E5, 0xE12C4247, 0x6B17D1F2, 0}};
const ecc_bigval ecc_const_gy = {{0x37BF51F5, 0xCBB64068, 0x6B315ECE, 0x2BCE3357, 0x7C0F9E16,
                                  0x8EE7EB4A, 0xFE1A7F9B, 0x4FE342E2, 0}};
const ecc_affine_point ecc_base_point = {ecc_const_gx, ecc_const_gy, 0};
// The coordinates are only placeholders here; the third field is what marks the point as infinity,
// and it has to be tested before x and y mean anything.
const ecc_affine_point ecc_infinity = {ecc_const_zero, ecc_const_zero, 1};

namespace {

// n = sum of d[k] 2^(32k), with the top digits 0 and +-1.
const int64_t kNDigits[9] = {
    -0x039CDAAFll, -0x0C46353Dll, -0x58E8617Bll, -0x43190552ll, 0, 0, 1, -1, 1};

// Bounds both the rejection loop in ecc_random_scalar and the retry loop in ecc_ecdsa_sign, so
// neither can run forever when values keep being refused.
constexpr int kMaxScalarDraws = 64;

// Only the lowest bit counts: 1 gives 0xFFFFFFFF and 0 gives 0. Callers that test a sign shift it
// down by 31 first.
inline uint32_t mask_if(uint32_t bit) { return 0u - (bit & 1); }
// All ones when a is zero.
uint32_t zero_mask(const ecc_bigval *a) {
  // For a nonzero acc, either acc or its negation has the top bit set, so the shift yields 1 and
  // the complement yields 0. A zero acc yields all ones.
  uint32_t acc = 0;
  for (int i = 0; i < 9; ++i) acc |= a->w[i];
  return ~(0u - ((acc | (0u - acc)) >> 31));
}
// The mask has to be all ones or zero, since anything else would mix bits of both values. Every
// word is read and written either way, so the memory accesses don't show which value won.
void select_val(ecc_bigval *dst, const ecc_bigval *src, uint32_t mask) {
  for (int i = 0; i < 9; ++i) dst->w[i] = (dst->w[i] & ~mask) | (src->w[i] & mask);
}
void select_point(ecc_jacobian_point *dst, const ecc_jacobian_point *src, uint32_t mask) {
  select_val(&dst->X, &src->X, mask);
  select_val(&dst->Y, &src->Y, mask);
  select_val(&dst->Z, &src->Z, mask);
}
// Compares the value and not the pointer, so a copy of p is recognised too. Callers treat a
// modulus that isn't p as n.
bool is_p(const ecc_bigval *m) { return ecc_compare(m, &ecc_const_p) == 0; }

// Z = 0 alone makes this infinity; X = Y = 1 are conventional fillers.
const ecc_jacobian_point kJacobianInfinity = {ecc_const_one, ecc_const_one, ecc_const_zero};

// Field shorthands (mod p, loosely reduced).
void fmul(ecc_bigval *out, const ecc_bigval *a, const ecc_bigval *b) { ecc_mod_mul(out, a, b, 0); }
void fsqr(ecc_bigval *out, const ecc_bigval *a) { ecc_mod_mul(out, a, a, 0); }

// value - m without a branch: the borrow decides which of the two is kept.
void sub_if_not_below(ecc_bigval *a, const ecc_bigval *m) {
  // A negative difference means a was below m, and a is then kept. A negative a therefore passes
  // through unchanged, and ecc_mod_reduce relies on that before its final addition.
  ecc_bigval d;
  ecc_sub(&d, a, m);
  select_val(a, &d, ~mask_if(d.w[8] >> 31));
}

}  // namespace

// Fast core on 64-bit limbs ----------------------------------------------------------
//
// Scalar multiplication, inversion and the ECDSA scalar arithmetic run on four
// 64-bit limbs in Montgomery form (R = 2^256), every value fully reduced.
// Values enter from ecc_bigval through ecc_mod_reduce and leave canonical, so
// the results are those of the nine-word arithmetic below. Nothing here
// branches on or indexes by a value, except where a comment says the values
// are public.

namespace {

typedef unsigned __int128 u128;

// A Montgomery modulus: m, -m^-1 mod 2^64, R^2 mod m and R mod m.
struct Modulus4 {
  uint64_t m[4];
  // Makes the low limb cancel in each round of mod4_mul. For p the lowest limb is 2^64 - 1, which
  // is -1 mod 2^64, so the factor is simply 1.
  uint64_t n0;
  // Multiplying a plain value by R^2 in mod4_mul, which divides by R, leaves it in Montgomery
  // form.
  uint64_t rr[4];
  // This is the number 1 in Montgomery form. It serves as Z of an affine point and as the start of
  // power tables.
  uint64_t one[4];
};

constexpr Modulus4 kFieldP = {
    {0xffffffffffffffffull, 0x00000000ffffffffull, 0, 0xffffffff00000001ull},
    1,
    {3, 0xfffffffbffffffffull, 0xfffffffffffffffeull, 0x00000004fffffffdull},
    {1, 0xffffffff00000000ull, 0xffffffffffffffffull, 0x00000000fffffffeull}};
constexpr Modulus4 kOrderN = {
    {0xf3b9cac2fc632551ull, 0xbce6faada7179e84ull, 0xffffffffffffffffull, 0xffffffff00000000ull},
    0xccd1c8aaee00bc4full,
    {0x83244c95be79eea2ull, 0x4699799c49bd6fa6ull, 0x2845b2392b6bec59ull, 0x66e12d94f3d95620ull},
    {0x0c46353d039cdaafull, 0x4319055258e8617bull, 0, 0x00000000ffffffffull}};

typedef uint64_t fe[4];

// t (five limbs, below 2m) less m when not below m, by mask.
inline void mod4_final(uint64_t *out, const uint64_t *t, const uint64_t *m) {
  // Subtracts m from the lower four limbs without looking at the outcome yet. On underflow the
  // upper half of the 128-bit difference is all ones, so its lowest bit is the borrow.
  uint64_t d[4], borrow = 0;
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) {
    u128 diff = (u128)t[j] - m[j] - borrow;
    d[j] = (uint64_t)diff;
    borrow = (uint64_t)(diff >> 64) & 1;
  }
  // The top limb minus the borrow is negative only for t[4] = 0 with a borrow, which means t is
  // below m. If t[4] = 1, the borrow is paid from it and the difference is used.
  const uint64_t keep_t = 0 - (uint64_t)((t[4] - borrow) >> 63);
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) out[j] = (t[j] & keep_t) | (d[j] & ~keep_t);
}

// out = a b / R mod m; out may be a or b.
inline __attribute__((always_inline)) void mod4_mul(uint64_t *out, const uint64_t *a,
                                                    const uint64_t *b, const Modulus4 &md) {
  // Interleaves multiplication and reduction: each round adds a[i] b and a multiple of m that
  // zeroes the lowest limb, then drops that limb, which divides by 2^64. Four rounds divide by R
  // in all. out is written only by mod4_final at the end, which is why it may alias an input.
  uint64_t t[5] = {0, 0, 0, 0, 0};
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    const uint64_t ai = a[i];
    u128 s = (u128)ai * b[0] + t[0];
    uint64_t c1 = (uint64_t)(s >> 64);
    // Picks u so that the low limb of s + u m[0] is zero. For p, with n0 = 1, u is the low limb of
    // s itself: u (2^64 - 1) + u = u 2^64, so the low limb vanishes and c2 becomes u.
    const uint64_t u = (uint64_t)s * md.n0;
    u128 r = (u128)u * md.m[0] + (uint64_t)s;
    uint64_t c2 = (uint64_t)(r >> 64);
#pragma GCC unroll 4
    for (int j = 1; j < 4; ++j) {
      // Can't overflow: the largest product plus two full limbs is (2^64 - 1)^2 + 2 (2^64 - 1) =
      // 2^128 - 1.
      s = (u128)ai * b[j] + t[j] + c1;
      c1 = (uint64_t)(s >> 64);
      r = (u128)u * md.m[j] + (uint64_t)s + c2;
      c2 = (uint64_t)(r >> 64);
      t[j - 1] = (uint64_t)r;
    }
    u128 top = (u128)t[4] + c1 + c2;
    t[3] = (uint64_t)top;
    t[4] = (uint64_t)(top >> 64);
  }
  mod4_final(out, t, md.m);
}

// Both inputs must be below m, so that the sum stays below 2m and the single subtraction in
// mod4_final is enough.
inline void mod4_add(uint64_t *out, const uint64_t *a, const uint64_t *b, const uint64_t *m) {
  uint64_t t[5], carry = 0;
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) {
    u128 s = (u128)a[j] + b[j] + carry;
    t[j] = (uint64_t)s;
    carry = (uint64_t)(s >> 64);
  }
  t[4] = carry;
  mod4_final(out, t, m);
}

inline void mod4_sub(uint64_t *out, const uint64_t *a, const uint64_t *b, const uint64_t *m) {
  uint64_t d[4], borrow = 0;
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) {
    u128 diff = (u128)a[j] - b[j] - borrow;
    d[j] = (uint64_t)diff;
    borrow = (uint64_t)(diff >> 64) & 1;
  }
  // A borrow means the result wrapped around 2^256, so m is added back, and the carry out of that
  // addition cancels the wrap and is dropped. With a = 0 and b = 1, d is 2^256 - 1 and out becomes
  // m - 1.
  const uint64_t add_m = 0 - borrow;
  uint64_t carry = 0;
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) {
    u128 s = (u128)d[j] + (m[j] & add_m) + carry;
    out[j] = (uint64_t)s;
    carry = (uint64_t)(s >> 64);
  }
}

void fe_mul(fe out, const fe a, const fe b) { mod4_mul(out, a, b, kFieldP); }
void fe_sqr(fe out, const fe a) { mod4_mul(out, a, a, kFieldP); }
void fe_add(fe out, const fe a, const fe b) { mod4_add(out, a, b, kFieldP.m); }
void fe_sub(fe out, const fe a, const fe b) { mod4_sub(out, a, b, kFieldP.m); }
// The only multiplication modulo n on limbs. Field elements and scalars share the type fe, so the
// compiler won't notice if the two moduli are mixed up.
void sc_mul(fe out, const fe a, const fe b) { mod4_mul(out, a, b, kOrderN); }

void fe_copy(fe dst, const fe src) {
  for (int j = 0; j < 4; ++j) dst[j] = src[j];
}
// All ones when a is zero.
uint64_t fe_zero_mask(const fe a) {
  // Depends on full reduction: m would also stand for zero but would be read as nonzero here. Zero
  // is the same in plain and Montgomery form.
  uint64_t acc = a[0] | a[1] | a[2] | a[3];
  return ((acc | (0 - acc)) >> 63) - 1;
}
void fe_select(fe dst, const fe src, uint64_t mask) {
  for (int j = 0; j < 4; ++j) dst[j] = (dst[j] & ~mask) | (src[j] & mask);
}

// Canonical value of a (mod m, m = p or n) in Montgomery form.
void mod4_from_bigval(fe out, const ecc_bigval *a, const ecc_bigval *m, const Modulus4 &md) {
  // The limb routines need inputs below m, and callers pass loosely reduced or negative values, so
  // this reduction has to come first.
  ecc_bigval v;
  ecc_mod_reduce(&v, a, m);
  fe t;
  // Joins words 2j and 2j + 1 into one limb. Word 8 can be left out because it is zero after the
  // reduction.
  for (int j = 0; j < 4; ++j) t[j] = (uint64_t)v.w[2 * j] | (uint64_t)v.w[2 * j + 1] << 32;
  mod4_mul(out, t, md.rr, md);
}
void mod4_to_bigval(ecc_bigval *out, const fe a, const Modulus4 &md) {
  const fe one = {1, 0, 0, 0};
  fe t;
  // Multiplying by a plain 1 leaves just the division by R, which undoes the Montgomery form.
  mod4_mul(t, a, one, md);
  // Even words take the low half of a limb and odd words the high half; word 3, for example, is
  // t[1] >> 32.
  for (int j = 0; j < 8; ++j) out->w[j] = (uint32_t)(t[j / 2] >> (32 * (j & 1)));
  out->w[8] = 0;
}

// Raises a to the power 2^n, which shifts the exponent left by n bits. n = 0 is a plain copy, and
// out may be a.
void fe_sqr_n(fe out, const fe a, int n) {
  fe_copy(out, a);
  for (int i = 0; i < n; ++i) fe_sqr(out, out);
}

// a^(p-2) by an addition chain over x_k = a^(2^k - 1):
// p - 2 = (2^32 - 1) 2^224 + 2^192 + (2^96 - 1) - 2.
void fe_inv(fe out, const fe a) {
  // The sequence of squarings and multiplications is fixed, whatever a is. Zero comes out as zero,
  // and jac_to_affine counts on that for points at infinity.
  fe x2, x3, x6, x12, x15, x30, x32, t;
  fe_sqr(x2, a);
  fe_mul(x2, x2, a);
  fe_sqr(x3, x2);
  fe_mul(x3, x3, a);
  // Blocks of ones grow by x_(j+k) = x_j^(2^k) x_k. Here 7 shifted left by 3 is 56, and adding 7
  // gives 63 = 2^6 - 1.
  fe_sqr_n(x6, x3, 3);
  fe_mul(x6, x6, x3);
  fe_sqr_n(x12, x6, 6);
  fe_mul(x12, x12, x6);
  fe_sqr_n(x15, x12, 3);
  fe_mul(x15, x15, x3);
  fe_sqr_n(x30, x15, 15);
  fe_mul(x30, x30, x15);
  fe_sqr_n(x32, x30, 2);
  fe_mul(x32, x32, x2);
  fe_sqr_n(t, x32, 32);
  fe_mul(t, t, a);  // bits 255..192: 32 ones, 31 zeros, a one
  fe_sqr_n(t, t, 128);
  fe_mul(t, t, x32);  // 96 zeros, then bits 95..64
  fe_sqr_n(t, t, 32);
  fe_mul(t, t, x32);  // bits 63..32
  fe_sqr_n(t, t, 30);
  fe_mul(t, t, x30);  // bits 31..2
  fe_sqr_n(t, t, 2);
  fe_mul(out, t, a);  // bits 1..0: 01
}

// a^(n-2) mod n with a 4-bit window over the public exponent.
void sc_inv(fe out, const fe a) {
  // This is n - 2, lowest limb first. Branches and table indexes follow only this constant, so
  // direct indexing tells nothing about a.
  static const uint64_t kExponent[4] = {0xf3b9cac2fc63254full, 0xbce6faada7179e84ull,
                                        0xffffffffffffffffull, 0xffffffff00000000ull};
  fe table[16], acc;
  fe_copy(table[0], kOrderN.one);
  fe_copy(table[1], a);
  for (int i = 2; i < 16; ++i) sc_mul(table[i], table[i - 1], a);
  // The top digit is consumed here, which is why the loop starts at digit 62 and not 63.
  fe_copy(acc, table[kExponent[3] >> 60]);
  for (int d = 62; d >= 0; --d) {
    for (int s = 0; s < 4; ++s) sc_mul(acc, acc, acc);
    // A zero digit still multiplies, by table[0], the Montgomery one, so the sequence of
    // operations stays regular.
    sc_mul(acc, acc, table[(kExponent[d / 16] >> (4 * (d % 16))) & 15]);
  }
  // out is written only now, after the last use of a; ecc_ecdsa_sign inverts in place and needs
  // this.
  fe_copy(out, acc);
}

// Jacobian points (X / Z^2, Y / Z^3) in Montgomery form; Z = 0 is infinity.
struct Jac {
  fe x, y, z;
};

void jac_select(Jac *dst, const Jac &src, uint64_t mask) {
  fe_select(dst->x, src.x, mask);
  fe_select(dst->y, src.y, mask);
  fe_select(dst->z, src.z, mask);
}

// 2P for a = -3: 3M + 5S. Z = 0 stays 0, so infinity doubles to itself.
void jac_double(Jac *out, const Jac &in) {
  // Works entirely in locals and stores at the end, since the multiplication loops pass the same
  // point as input and output.
  fe delta, gamma, beta, alpha, t1, t2, beta4, x3, y3, z3;
  fe_sqr(delta, in.z);
  fe_sqr(gamma, in.y);
  fe_mul(beta, in.x, gamma);
  fe_sub(t1, in.x, delta);
  fe_add(t2, in.x, delta);
  fe_mul(t1, t1, t2);
  fe_add(alpha, t1, t1);
  fe_add(alpha, alpha, t1);  // 3 (X - Z^2)(X + Z^2)
  // Gets 2 Y Z from one squaring, reusing Y^2 and Z^2 that are needed anyway, instead of a
  // separate multiplication.
  fe_add(t1, in.y, in.z);
  fe_sqr(t1, t1);
  fe_sub(t1, t1, gamma);
  fe_sub(z3, t1, delta);  // (Y + Z)^2 - Y^2 - Z^2 = 2 Y Z
  fe_add(beta4, beta, beta);
  fe_add(beta4, beta4, beta4);
  fe_sqr(x3, alpha);
  fe_sub(x3, x3, beta4);
  fe_sub(x3, x3, beta4);  // alpha^2 - 8 beta
  fe_sub(t1, beta4, x3);
  fe_mul(t1, alpha, t1);
  fe_sqr(t2, gamma);
  fe_add(t2, t2, t2);
  fe_add(t2, t2, t2);
  fe_add(t2, t2, t2);
  fe_sub(y3, t1, t2);  // alpha (4 beta - X3) - 8 gamma^2
  fe_copy(out->x, x3);
  fe_copy(out->y, y3);
  fe_copy(out->z, z3);
}

// P + Q for any two points: the sum, the doubling for P = Q and the
// infinities are all computed and chosen by masks. out may be p or q.
void jac_add(Jac *out, const Jac &p, const Jac &q) {
  // Scaling each point's coordinates by powers of the other's Z gives both a common denominator,
  // so h and r compare x and y without any division.
  fe z1z1, z2z2, u1, u2, s1, s2, h, i, j, r, v, t;
  fe_sqr(z1z1, p.z);
  fe_sqr(z2z2, q.z);
  fe_mul(u1, p.x, z2z2);
  fe_mul(u2, q.x, z1z1);
  fe_mul(t, q.z, z2z2);
  fe_mul(s1, p.y, t);
  fe_mul(t, p.z, z1z1);
  fe_mul(s2, q.y, t);
  fe_sub(h, u2, u1);
  fe_sub(r, s2, s1);
  // Both differences being zero means equal points, where the general formula would collapse to Z
  // = 0. Two infinities also give zero here, so the mask is narrowed with p_inf and q_inf before
  // it is used.
  const uint64_t same = fe_zero_mask(h) & fe_zero_mask(r);
  fe_add(r, r, r);
  fe_add(t, h, h);
  fe_sqr(i, t);
  fe_mul(j, h, i);
  fe_mul(v, u1, i);
  Jac sum;
  fe_sqr(sum.x, r);
  fe_sub(sum.x, sum.x, j);
  fe_sub(sum.x, sum.x, v);
  fe_sub(sum.x, sum.x, v);  // r^2 - J - 2V
  fe_sub(t, v, sum.x);
  fe_mul(sum.y, r, t);
  fe_mul(t, s1, j);
  fe_add(t, t, t);
  fe_sub(sum.y, sum.y, t);  // r (V - X3) - 2 S1 J
  fe_add(t, p.z, q.z);
  fe_sqr(t, t);
  fe_sub(t, t, z1z1);
  fe_sub(t, t, z2z2);
  fe_mul(sum.z, t, h);  // 2 Z1 Z2 H; 0 when H = 0 and r != 0 (P = -Q)
  const uint64_t p_inf = fe_zero_mask(p.z), q_inf = fe_zero_mask(q.z);
  Jac doubled;
  jac_double(&doubled, p);
  jac_select(&sum, doubled, same & ~p_inf & ~q_inf);
  // These overrides come after the doubling and replace whatever the formula made of an infinite
  // input. If both points are infinite, the last one copies p, which is infinity as well.
  jac_select(&sum, q, p_inf);
  jac_select(&sum, p, q_inf);
  *out = sum;
}

void jac_from_affine(Jac *out, const ecc_affine_point *a) {
  mod4_from_bigval(out->x, &a->x, &ecc_const_p, kFieldP);
  mod4_from_bigval(out->y, &a->y, &ecc_const_p, kFieldP);
  fe_copy(out->z, kFieldP.one);
  const fe zero = {0, 0, 0, 0};
  // Turns the affine flag into Z = 0. The coordinates of an infinite point are still converted but
  // no longer matter.
  fe_select(out->z, zero, 0 - (uint64_t)(a->infinity != 0));
}

void jac_to_affine(ecc_affine_point *out, const Jac &in) {
  // The mask is taken from Z before inversion. With Z = 0 the inverse is 0, so the same steps run
  // for infinity, and the result has the zero coordinates and flag 1 of ecc_infinity.
  const uint64_t infinite = fe_zero_mask(in.z);
  fe w, ww, x, y;
  fe_inv(w, in.z);
  fe_sqr(ww, w);
  fe_mul(x, in.x, ww);
  fe_mul(ww, ww, w);
  fe_mul(y, in.y, ww);
  const fe zero = {0, 0, 0, 0};
  fe_select(x, zero, infinite);
  fe_select(y, zero, infinite);
  mod4_to_bigval(&out->x, x, kFieldP);
  mod4_to_bigval(&out->y, y, kFieldP);
  out->infinity = (uint32_t)(infinite & 1);
}

// table[i] = i P for i = 0..15 (table[0] infinity).
void window_table(Jac table[16], const Jac &p) {
  // p has to be in Montgomery form with reduced coordinates. Entry 0 is a real infinity, so a zero
  // digit can be added like any other digit.
  const fe zero = {0, 0, 0, 0};
  fe_copy(table[0].x, kFieldP.one);
  fe_copy(table[0].y, kFieldP.one);
  fe_copy(table[0].z, zero);
  table[1] = p;
  // 2P is doubled directly; the later entries add P to the one before, so entry 5 is 4P + P.
  jac_double(&table[2], p);
  for (int i = 3; i < 16; ++i) jac_add(&table[i], table[i - 1], p);
}

// Digit 0 is the least significant, with eight digits to a word. Digit 9, for example, is bits 4
// to 7 of k[1].
uint32_t scalar_digit(const uint32_t *k, int digit) {
  return (k[digit / 8] >> (4 * (digit % 8))) & 15;
}

// k P over the words of k with a fixed 4-bit window: four doublings and one
// addition per digit, every table entry read under the digit's mask.
void mul_consttime(Jac *out, const uint32_t *k, int words, const Jac &p) {
  // k is read as an unsigned number of the given word count. Leading zero digits just keep the
  // accumulator at infinity, so small scalars take the same steps as large ones.
  Jac table[16], pick;
  window_table(table, p);
  auto select_entry = [&](Jac *dst, uint32_t digit) {
    *dst = table[0];
    for (uint32_t i = 1; i < 16; ++i) {
      // diff is zero only where i equals the digit, and the expression then gives all ones; for
      // every other i it gives zero. All fifteen entries are read whichever digit is wanted.
      uint64_t diff = digit ^ i;
      jac_select(dst, table[i], ((diff | (0 - diff)) >> 63) - 1);
    }
  };
  const int digits = 8 * words;
  select_entry(out, scalar_digit(k, digits - 1));
  for (int d = digits - 2; d >= 0; --d) {
    // Four doublings multiply by 16 to make room for the next digit. For final digits 2 and 5, the
    // accumulator goes from 2P to 32P and then to 37P.
    for (int s = 0; s < 4; ++s) jac_double(out, *out);
    select_entry(&pick, scalar_digit(k, d));
    jac_add(out, *out, pick);
  }
  // pick still holds the entry for the last digit of k, so it is cleared along with the table. The
  // result in out is left for the caller to clear.
  tzbsp_memset_byte(table, 0, sizeof(table));
  tzbsp_memset_byte(&pick, 0, sizeof(pick));
}

// Affine points in Montgomery form.
struct Aff {
  // Without a Z there is no way to express infinity, so jac_add_affine takes that as a separate
  // mask.
  fe x, y;
};

// The base-point comb: kBaseComb[c][v - 1] = (v0 + v1 2^64 + v2 2^128 +
// v3 2^192) 2^(32 c) G for the bits v0..v3 of v, affine, in Montgomery form.
const Aff kBaseComb[2][15] = {
    {
        {{0x79e730d418a9143c, 0x75ba95fc5fedb601, 0x79fb732b77622510, 0x18905f76a53755c6},
         {0xddf25357ce95560a, 0x8b4ab8e4ba19e45c, 0xd2e88688dd21f325, 0x8571ff1825885d85}},
        {{0x4f922fc516a0d2bb, 0x0d5cc16c1a623499, 0x9241cf3a57c62c8b, 0x2f5e6961fd1b667f},
         {0x5c15c70bf5a01797, 0x3d20b44d60956192, 0x04911b37071fdb52, 0xf648f9168d6f0f7b}},
        {{0x9e566847e137bbbc, 0xe434469e8a6a0bec, 0xb1c4276179d73463, 0x5abe0285133d0015},
         {0x92aa837cc04c7dab, 0x573d9f4c43260c07, 0x0c93156278e6cc37, 0x94bb725b6b6f7383}},
        {{0x62a8c244bfe20925, 0x91c19ac38fdce867, 0x5a96a5d5dd387063, 0x61d587d421d324f6},
         {0xe87673a2a37173ea, 0x2384800853778b65, 0x10f8441e05bab43e, 0xfa11fe124621efbe}},
        {{0x1c891f2b2cb19ffd, 0x01ba8d5bb1923c23, 0xb6d03d678ac5ca8e, 0x586eb04c1f13bedc},
         {0x0c35c6e527e8ed09, 0x1e81a33c1819ede2, 0x278fd6c056c652fa, 0x19d5ac0870864f11}},
        {{0x62577734d2b533d5, 0x673b8af6a1bdddc0, 0x577e7c9aa79ec293, 0xbb6de651c3b266b1},
         {0xe7e9303ab65259b3, 0xd6a0afd3d03a7480, 0xc5ac83d19b3cfc27, 0x60b4619a5d18b99b}},
        {{0xbd6a38e11ae5aa1c, 0xb8b7652b49e73658, 0x0b130014ee5f87ed, 0x9d0f27b2aeebffcd},
         {0xca9246317a730a55, 0x9c955b2fddbbc83a, 0x07c1dfe0ac019a71, 0x244a566d356ec48d}},
        {{0x56f8410ef4f8b16a, 0x97241afec47b266a, 0x0a406b8e6d9c87c1, 0x803f3e02cd42ab1b},
         {0x7f0309a804dbec69, 0xa83b85f73bbad05f, 0xc6097273ad8e197f, 0xc097440e5067adc1}},
        {{0x846a56f2c379ab34, 0xa8ee068b841df8d1, 0x20314459176c68ef, 0xf1af32d5915f1f30},
         {0x99c375315d75bd50, 0x837cffbaf72f67bc, 0x0613a41848d7723f, 0x23d0f130e2d41c8b}},
        {{0xed93e225d5be5a2b, 0x6fe799835934f3c6, 0x4314092622626ffc, 0x50bbb4d97990216a},
         {0x378191c6e57ec63e, 0x65422c40181dcdb2, 0x41a8099b0236e0f6, 0x2b10011801fe49c3}},
        {{0xfc68b5c59b391593, 0xc385f5a2598270fc, 0x7144f3aad19adcbb, 0xdd55899983fbae0c},
         {0x93b88b8e74b82ff4, 0xd2e03c4071e734c9, 0x9a7a9eaf43c0322a, 0xe6e4c551149d6041}},
        {{0x5fe14bfe80ec21fe, 0xf6ce116ac255be82, 0x98bc5a072f4a5d67, 0xfad27148db7e63af},
         {0x90c0b6ac29ab05b3, 0x37a9a83c4e251ae6, 0x0a7dc875c2aade7d, 0x77387de39f0e1a84}},
        {{0x1e9ecc49a56c0dd7, 0xa5cffcd846086c74, 0x8f7a1408f505aece, 0xb37b85c0bef0c47e},
         {0x3596b6e4cc0e6a8f, 0xfd6d4bbf6b388f23, 0xaba453fac39cef4e, 0x9c135ac8f9f628d5}},
        {{0x0a1c729495c8f8be, 0x2961c4803bf362bf, 0x9e418403df63d4ac, 0xc109f9cb91ece900},
         {0xc2d095d058945705, 0xb9083d96ddeb85c0, 0x84692b8d7a40449b, 0x9bc3344f2eee1ee1}},
        {{0x0d5ae35642913074, 0x55491b2748a542b1, 0x469ca665b310732a, 0x29591d525f1a4cc1},
         {0xe76f5b6bb84f983f, 0xbe7eef419f5f84e1, 0x1200d49680baa189, 0x6376551f18ef332c}},
    },
    {
        {{0x202886024147519a, 0xd0981eac26b372f0, 0xa9d4a7caa785ebc8, 0xd953c50ddbdf58e9},
         {0x9d6361ccfd590f8f, 0x72e9626b44e6c917, 0x7fd9611022eb64cf, 0x863ebb7e9eb288f3}},
        {{0x4fe7ee31b0e63d34, 0xf4600572a9e54fab, 0xc0493334d5e7b5a4, 0x8589fb9206d54831},
         {0xaa70f5cc6583553a, 0x0879094ae25649e5, 0xcc90450710044652, 0xebb0696d02541c4f}},
        {{0xabbaa0c03b89da99, 0xa6f2d79eb8284022, 0x27847862b81c05e8, 0x337a4b5905e54d63},
         {0x3c67500d21f7794a, 0x207005b77d6d7f61, 0x0a5a378104cfd6e8, 0x0d65e0d5f4c2fbd6}},
        {{0xd433e50f6d3549cf, 0x6f33696ffacd665e, 0x695bfdacce11fcb4, 0x810ee252af7c9860},
         {0x65450fe17159bb2c, 0xf7dfbebe758b357b, 0x2b057e74d69fea72, 0xd485717a92731745}},
        {{0xce1f69bbe83f7669, 0x09f8ae8272877d6b, 0x9548ae543244278d, 0x207755dee3c2c19c},
         {0x87bd61d96fef1945, 0x18813cefb12d28c3, 0x9fbcd1d672df64aa, 0x48dc5ee57154b00d}},
        {{0xef0f469ef49a3154, 0x3e85a5956e2b2e9a, 0x45aaec1eaa924a9c, 0xaa12dfc8a09e4719},
         {0x26f272274df69f1d, 0xe0e4c82ca2ff5e73, 0xb9d8ce73b7a9dd44, 0x6c036e73e48ca901}},
        {{0xe1e421e1a47153f0, 0xb86c3b79920418c9, 0x93bdce87705d7672, 0xf25ae793cab79a77},
         {0x1f3194a36d869d0c, 0x9d55c8824986c264, 0x49fb5ea3096e945e, 0x39b8e65313db0a3e}},
        {{0xe3417bc035d0b34a, 0x440b386b8327c0a7, 0x8fb7262dac0362d1, 0x2c41114ce0cdf943},
         {0x2ba5cef1ad95a0b1, 0xc09b37a867d54362, 0x26d6cdd201e486c9, 0x20477abf42ff9297}},
        {{0x0f121b41bc0a67d2, 0x62d4760a444d248a, 0x0e044f1d659b4737, 0x08fde365250bb4a8},
         {0xaceec3da848bf287, 0xc2a62182d3369d6e, 0x3582dfdc92449482, 0x2f7e2fd2565d6cd7}},
        {{0x0a0122b5178a876b, 0x51ff96ff085104b4, 0x050b31ab14f29f76, 0x84abb28b5f87d4e6},
         {0xd5ed439f8270790a, 0x2d6cb59d85e3f46b, 0x75f55c1b6c1e2212, 0xe5436f6717655640}},
        {{0xc2965ecc9aeb596d, 0x01ea03e7023c92b4, 0x4704b4b62e013961, 0x0ca8fd3f905ea367},
         {0x92523a42551b2b61, 0x1eb7a89c390fcd06, 0xe7f1d2be0392a63e, 0x96dca2644ddb0c33}},
        {{0x231c210e15339848, 0xe87a28e870778c8d, 0x9d1de6616956e170, 0x4ac3c9382bb09c0b},
         {0x19be05516998987d, 0x8b2376c4ae09f4d6, 0x1de0b7651a3f933d, 0x380d94c7e39705f4}},
        {{0x3685954b8c31c31d, 0x68533d005bf21a0c, 0x0bd7626e75c79ec9, 0xca17754742c69d54},
         {0xcc6edafff6d2dbb2, 0xfd0d8cbd174a9d18, 0x875e8793aa4578e8, 0xa976a7139cab2ce6}},
        {{0xce37ab11b43ea1db, 0x0a7ff1a95259d292, 0x851b02218f84f186, 0xa7222beadefaad13},
         {0xa2ac78ec2b0a9144, 0x5a024051f2fa59c5, 0x91d1eca56147ce38, 0xbe94d523bc2ac690}},
        {{0x2d8daefd79ec1a0f, 0x3bbcd6fdceb39c97, 0xf5575ffc58f61a95, 0xdbd986c4adf7b420},
         {0x81aa881415f39eb7, 0x6ee2fcf5b98d976c, 0x5465475dcf2f717d, 0x8e24d3c46860bbd0}},
    },
};

// P + Q for an affine Q (infinity where q_inf is all ones); the doubling for
// P = Q and the infinities chosen by masks as in jac_add. out may be p.
void jac_add_affine(Jac *out, const Jac &p, const Aff &q, uint64_t q_inf) {
  // The same formulas as jac_add with Z2 = 1: U1 and S1 are simply X1 and Y1, which saves several
  // multiplications per addition.
  fe z1z1, u2, s2, h, hh, i, j, r, v, t;
  fe_sqr(z1z1, p.z);
  fe_mul(u2, q.x, z1z1);
  fe_mul(t, p.z, z1z1);
  fe_mul(s2, q.y, t);
  fe_sub(h, u2, p.x);
  fe_sub(r, s2, p.y);
  const uint64_t same = fe_zero_mask(h) & fe_zero_mask(r);
  fe_sqr(hh, h);
  // Two doublings give 4 H^2, the square of 2H, so it can stand in for i in jac_add while hh stays
  // available for Z3.
  fe_add(i, hh, hh);
  fe_add(i, i, i);
  fe_mul(j, h, i);
  fe_add(r, r, r);
  fe_mul(v, p.x, i);
  Jac sum;
  fe_sqr(sum.x, r);
  fe_sub(sum.x, sum.x, j);
  fe_sub(sum.x, sum.x, v);
  fe_sub(sum.x, sum.x, v);  // r^2 - J - 2V
  fe_sub(t, v, sum.x);
  fe_mul(sum.y, r, t);
  fe_mul(t, p.y, j);
  fe_add(t, t, t);
  fe_sub(sum.y, sum.y, t);  // r (V - X3) - 2 Y1 J
  fe_add(t, p.z, h);
  fe_sqr(t, t);
  fe_sub(t, t, z1z1);
  fe_sub(sum.z, t, hh);  // 2 Z1 H
  const uint64_t p_inf = fe_zero_mask(p.z);
  Jac doubled, qj;
  jac_double(&doubled, p);
  // Q gets Z = 1 for the case where P is infinity and the sum is Q itself.
  fe_copy(qj.x, q.x);
  fe_copy(qj.y, q.y);
  fe_copy(qj.z, kFieldP.one);
  jac_select(&sum, doubled, same & ~p_inf & ~q_inf);
  jac_select(&sum, qj, p_inf);
  jac_select(&sum, p, q_inf);
  *out = sum;
}

// k G for k below 2^256 over the comb: 31 doublings and 64 additions, each
// addition's entry read from all 15 under the digit's mask.
void mul_base_consttime(Jac *out, const uint32_t *k) {
  const fe zero = {0, 0, 0, 0};
  fe_copy(out->x, kFieldP.one);
  fe_copy(out->y, kFieldP.one);
  fe_copy(out->z, zero);
  Aff pick;
  for (int j = 31; j >= 0; --j) {
    // Skipped in the first round, where out is still infinity. Each later doubling shifts the bits
    // already added up by one place.
    if (j != 31) jac_double(out, *out);
    for (int c = 0; c < 2; ++c) {
      uint32_t v = 0;
      for (int t = 0; t < 4; ++t) {
        // Gathers four bits that lie 64 positions apart. For j = 0, c = 1 and t = 2 this is bit
        // 160; the matching table entry contains 2^(128 + 32) G, and as j = 0 no doublings follow.
        const int bit = 64 * t + 32 * c + j;
        v |= ((k[bit / 32] >> (bit % 32)) & 1) << t;
      }
      // With v = 0 no entry matches and pick stays at (0, 0). That isn't a usable point, so the
      // mask in empty makes the addition return out unchanged.
      fe_copy(pick.x, zero);
      fe_copy(pick.y, zero);
      for (uint32_t e = 1; e < 16; ++e) {
        uint64_t diff = v ^ e;
        const uint64_t mask = ((diff | (0 - diff)) >> 63) - 1;
        fe_select(pick.x, kBaseComb[c][e - 1].x, mask);
        fe_select(pick.y, kBaseComb[c][e - 1].y, mask);
      }
      const uint64_t empty = (uint64_t)((v | (0u - v)) >> 31) - 1;  // v = 0: add nothing
      jac_add_affine(out, *out, pick, empty);
    }
  }
  tzbsp_memset_byte(&pick, 0, sizeof(pick));
}

// a G + b Q with one chain of doublings for both; a and b are public, so
// digits of zero are skipped and the tables indexed directly.
void mul_double_public(Jac *out, const uint32_t *a, const Jac &g, const uint32_t *b, const Jac &q) {
  // Reads 64 digits, so a and b must both fit in eight words. Sharing the doublings means one set
  // of 256 serves both scalars.
  Jac tg[16], tq[16];
  window_table(tg, g);
  window_table(tq, q);
  *out = tg[0];
  for (int d = 63; d >= 0; --d) {
    for (int s = 0; s < 4; ++s) jac_double(out, *out);
    uint32_t da = scalar_digit(a, d), db = scalar_digit(b, d);
    // The accumulator may already equal or oppose the table point; jac_add covers those cases, so
    // no check is needed here.
    if (da) jac_add(out, *out, tg[da]);
    if (db) jac_add(out, *out, tq[db]);
  }
}

}  // namespace

// Word-level operations -------------------------------------------------------------

void ecc_add(ecc_bigval *out, const ecc_bigval *a, const ecc_bigval *b) {
  // Works modulo 2^288 and drops the carry out of word 8, which makes it correct for negative
  // two's complement values too. Each word is read before it is written, so out may be a or b.
  uint64_t carry = 0;
  for (int i = 0; i < 9; ++i) {
    uint64_t s = (uint64_t)a->w[i] + b->w[i] + carry;
    out->w[i] = (uint32_t)s;
    carry = s >> 32;
  }
}

void ecc_sub(ecc_bigval *out, const ecc_bigval *a, const ecc_bigval *b) {
  uint64_t borrow = 0;
  for (int i = 0; i < 9; ++i) {
    uint64_t d = (uint64_t)a->w[i] - b->w[i] - borrow;
    out->w[i] = (uint32_t)d;
    // On underflow the 64-bit difference wraps and its upper half is all ones, so bit 32 is the
    // borrow.
    borrow = (d >> 32) & 1;
  }
}

void ecc_triple(ecc_bigval *out, const ecc_bigval *a) {
  uint64_t carry = 0;
  for (int i = 0; i < 9; ++i) {
    uint64_t s = (uint64_t)a->w[i] * 3 + carry;
    out->w[i] = (uint32_t)s;
    carry = s >> 32;
  }
}

void ecc_mul_word(ecc_bigval *out, const ecc_bigval *a, int32_t w) {
  // a * |w| modulo 2^288, negated for a negative w: the two's complement
  // product.
  uint32_t neg = mask_if((uint32_t)w >> 31);
  // Widening to 64 bits before negating keeps the most negative w valid: its magnitude is 2^31,
  // which an int32_t can't hold.
  uint64_t magnitude = w < 0 ? (uint64_t)(-(int64_t)w) : (uint64_t)w;
  uint64_t carry = 0;
  ecc_bigval t;
  for (int i = 0; i < 9; ++i) {
    uint64_t p = (uint64_t)a->w[i] * magnitude + carry;
    t.w[i] = (uint32_t)p;
    carry = p >> 32;
  }
  // Conditional negation: complement and add one under the mask.
  uint64_t c = neg & 1;
  for (int i = 0; i < 9; ++i) {
    uint64_t s = (uint64_t)(t.w[i] ^ neg) + c;
    out->w[i] = (uint32_t)s;
    c = s >> 32;
  }
}

void ecc_halve(ecc_bigval *out, const ecc_bigval *a) {
  // Word i takes its new top bit from word i + 1, which hasn't been changed yet, so halving in
  // place works. The lowest bit is lost, so callers make the value even first.
  for (int i = 0; i < 8; ++i) out->w[i] = (a->w[i] >> 1) | (a->w[i + 1] << 31);
  // The arithmetic shift repeats the sign bit, so a negative value stays negative.
  out->w[8] = (uint32_t)((int32_t)a->w[8] >> 1);
}

int ecc_compare(const ecc_bigval *a, const ecc_bigval *b) {
  // Only word 8 carries a sign. Once it is equal on both sides, the lower words compare as
  // unsigned, and this holds for two negative values as well.
  int32_t a8 = (int32_t)a->w[8], b8 = (int32_t)b->w[8];
  if (a8 != b8) return a8 > b8 ? 1 : -1;
  for (int i = 7; i >= 0; --i)
    if (a->w[i] != b->w[i]) return a->w[i] > b->w[i] ? 1 : -1;
  return 0;
}

int ecc_is_zero(const ecc_bigval *a) { return zero_mask(a) & 1; }

int ecc_is_one(const ecc_bigval *a) {
  ecc_bigval t = *a;
  // Flipping bit 0 turns 1, and only 1, into zero.
  t.w[0] ^= 1;
  return ecc_is_zero(&t);
}

void ecc_add_p_multiple(ecc_bigval *out, const ecc_bigval *a, int64_t k) {
  // p = 2^256 - 2^224 + 2^192 + 2^96 - 1.
  const int64_t delta[9] = {-k, 0, 0, k, 0, 0, k, -k, k};
  int64_t carry = 0;
  for (int i = 0; i < 9; ++i) {
    int64_t t = (int64_t)a->w[i] + delta[i] + carry;
    out->w[i] = (uint32_t)t;
    // The carry is signed, and the shift has to keep its sign because the -k terms can make a
    // column negative.
    carry = t >> 32;
  }
}

void ecc_mod_p_add(ecc_bigval *out, const ecc_bigval *a, const ecc_bigval *b) {
  ecc_add(out, a, b);
  // Takes word 8 as the number of multiples of p to remove. A word 8 of 1 subtracts p once, and a
  // negative one adds p. The result is loosely reduced: it may still be p or more, so it needs
  // ecc_mod_reduce before a comparison or zero test.
  ecc_add_p_multiple(out, out, -(int64_t)(int32_t)out->w[8]);
}

void ecc_mod_p_sub(ecc_bigval *out, const ecc_bigval *a, const ecc_bigval *b) {
  ecc_sub(out, a, b);
  ecc_add_p_multiple(out, out, -(int64_t)(int32_t)out->w[8]);
}

// Modular operations ----------------------------------------------------------------

void ecc_mod_mul(ecc_bigval *out, const ecc_bigval *a, const ecc_bigval *b, int mode) {
  // Product scanning over all nine words (no word is skipped, so the time
  // does not depend on the values), each column reduced to 32 bits.
  int64_t col[18];
  // sum and high together form a 96-bit accumulator, since up to nine 64-bit products fall into
  // one column and don't fit in 64 bits.
  uint64_t sum = 0;
  uint32_t high = 0;
  for (int i = 0; i < 18; ++i) {
    // Keeps both indexes within 0 to 8: column 10, for instance, pairs j = 2 to 8 with i - j = 8
    // to 2.
    for (int j = i < 9 ? 0 : i - 8; j <= (i < 9 ? i : 8); ++j)
      ecc_mul_acc(&high, &sum, a->w[j], b->w[i - j]);
    col[i] = (uint32_t)sum;
    sum = (sum >> 32) | ((uint64_t)high << 32);
    high = 0;
  }
  // Signed operands: a negative word 8 stands for -2^288 more.
  const int64_t neg_a = (int64_t)(int32_t)mask_if(a->w[8] >> 31);
  const int64_t neg_b = (int64_t)(int32_t)mask_if(b->w[8] >> 31);
  // The unsigned product counted a negative a as a + 2^288, so it is too large by b 2^288; that is
  // removed from column 9 upwards. The same goes for a negative b.
  for (int j = 0; j < 9; ++j) {
    col[9 + j] -= (int64_t)b->w[j] & neg_a;
    col[9 + j] -= (int64_t)a->w[j] & neg_b;
  }
  // With both operands negative, the two corrections take off 2^576 too much. Column 17 weighs
  // 2^544, so adding 2^32 there restores it.
  col[17] += (int64_t)(1ll << 32) & neg_a & neg_b;

  if (mode == 0) {
    // 2^256 = 2^224 - 2^192 - 2^96 + 1 (mod p).
    for (int i = 17; i >= 8; --i) {
      // Column i stands for 2^256 times column i - 8, so the relation above spreads it over four
      // lower columns; column 17 goes to 16, 15, 12 and 9. Running downwards matters, because
      // columns 8 and above receive amounts that must be folded later.
      int64_t c = col[i];
      col[i] = 0;
      col[i - 1] += c;
      col[i - 2] -= c;
      col[i - 5] -= c;
      col[i - 8] += c;
    }
    // The columns hold signed sums by now, so the carry may be negative.
    int64_t carry = 0;
    for (int i = 0; i < 8; ++i) {
      int64_t t = col[i] + carry;
      out->w[i] = (uint32_t)t;
      carry = t >> 32;
    }
    out->w[8] = (uint32_t)carry;
    // The last carry is the multiple of 2^256 that remains, and folding it once more leaves only a
    // small word 8.
    ecc_add_p_multiple(out, out, -carry);
    return;
  }

  // Mode 1: columns to 32 bits, then each top column cancelled with n's
  // signed digits, three passes each.
  int64_t carry = 0;
  for (int i = 0; i < 17; ++i) {
    int64_t t = col[i] + carry;
    col[i] = (uint32_t)t;
    carry = t >> 32;
  }
  col[17] += carry;
  for (int i = 17; i >= 8; --i) {
    for (int pass = 0; pass < 3; ++pass) {
      int64_t c = col[i];
      // The digit at position 8 is 1, so this clears column i completely and moves its value into
      // the eight columns below.
      for (int j = 0; j < 9; ++j) col[i - 8 + j] -= c * kNDigits[j];
      carry = 0;
      for (int j = i - 8; j < i; ++j) {
        int64_t t = col[j] + carry;
        col[j] = (uint32_t)t;
        carry = t >> 32;
      }
      // The carry from the lower columns lands in column i again, far smaller than before, and
      // this is what the next pass removes.
      col[i] += carry;
    }
  }
  for (int i = 0; i < 9; ++i) out->w[i] = (uint32_t)col[i];
  ecc_bigval t;
  // Removes what is left in word 8 as a multiple of n. The result is loosely reduced modulo n and
  // may still need ecc_mod_reduce.
  ecc_mul_word(&t, &ecc_const_n, (int32_t)out->w[8]);
  ecc_sub(out, out, &t);
}

void ecc_mod_reduce(ecc_bigval *out, const ecc_bigval *a, const ecc_bigval *m) {
  const bool mod_p = is_p(m);
  ecc_bigval v = *a, t;
  // Each round folds word 8 back; four rounds bring it to zero from any
  // loosely reduced value.
  for (int round = 0; round < 4; ++round) {
    // Works because m lies just under 2^256: removing word 8 times m leaves about word 8 times
    // 2^224. With word 8 = 5, roughly 5 times 2^224 is added to the lower words, so word 8 becomes
    // 0 or 1.
    int32_t excess = (int32_t)v.w[8];
    if (mod_p) {
      ecc_add_p_multiple(&v, &v, -(int64_t)excess);
    } else {
      ecc_mul_word(&t, m, excess);
      ecc_sub(&v, &v, &t);
    }
  }
  // What is left can be m or more, or slightly negative. The two subtractions handle the first
  // case and ignore negative values; the masked addition after them handles the second.
  sub_if_not_below(&v, m);
  sub_if_not_below(&v, m);
  ecc_add(&t, &v, m);
  select_val(&v, &t, mask_if(v.w[8] >> 31));
  *out = v;
}

void ecc_mod_div(ecc_bigval *out, const ecc_bigval *b, const ecc_bigval *c, const ecc_bigval *m) {
  // A binary extended Euclid for b / c that keeps x1 c = u b and x2 c = v b (mod m). When u or v
  // reaches 1, its partner is the quotient. With b = 1, c = 3 and m = 7, v goes 7, 4, 2, 1 while
  // x2 goes 0, -1, 3, 5, and 3 times 5 is 15 = 1 mod 7.
  ecc_bigval u, v = *m, x1 = *b, x2 = ecc_const_zero;
  ecc_mod_reduce(&u, c, m);
  if (ecc_is_zero(&u)) {  // no inverse: the halving loop would not end
    *out = ecc_const_zero;
    return;
  }
  while (!ecc_is_one(&u) && !ecc_is_one(&v)) {
    while (!(u.w[0] & 1)) {
      ecc_halve(&u, &u);
      // m is odd, so adding it to an odd x1 makes it even without changing it modulo m, and the
      // halving is exact.
      if (x1.w[0] & 1) ecc_add(&x1, &x1, m);
      ecc_halve(&x1, &x1);
    }
    while (!(v.w[0] & 1)) {
      ecc_halve(&v, &v);
      if (x2.w[0] & 1) ecc_add(&x2, &x2, m);
      ecc_halve(&x2, &x2);
    }
    // Both u and v are odd here, so the difference is even and the next round can halve it. Taking
    // the smaller from the larger keeps both from going negative.
    if (ecc_compare(&u, &v) < 0) {
      ecc_sub(&v, &v, &u);
      ecc_sub(&x2, &x2, &x1);
    } else {
      ecc_sub(&u, &u, &v);
      ecc_sub(&x1, &x1, &x2);
    }
  }
  // x1 and x2 are signed and not confined to the range of m, so the chosen one is reduced before
  // it is returned.
  ecc_mod_reduce(out, ecc_is_one(&u) ? &x1 : &x2, m);
}

void ecc_mod_inv_consttime(ecc_bigval *out, const ecc_bigval *a, const ecc_bigval *m) {
  // m is public: the field prime or the group order.
  const bool mod_p = is_p(m);
  const Modulus4 &md = mod_p ? kFieldP : kOrderN;
  fe x, r;
  // Reduces a first, so loosely reduced and negative inputs are accepted. An input that is a
  // multiple of m yields 0 and no error.
  mod4_from_bigval(x, a, m, md);
  if (mod_p) {
    fe_inv(r, x);
  } else {
    sc_inv(r, x);
  }
  mod4_to_bigval(out, r, md);
  tzbsp_memset_byte(x, 0, sizeof(x));
  tzbsp_memset_byte(r, 0, sizeof(r));
}

// Points ----------------------------------------------------------------------------

void ecc_point_double(ecc_jacobian_point *out, const ecc_jacobian_point *in) {
  ecc_bigval zz, t1, t2, m, z3, t, s, u, x3, y3;
  // Z may be loosely reduced and so a nonzero multiple of p; it has to be canonical before
  // zero_mask can recognise infinity.
  ecc_mod_reduce(&t, &in->Z, &ecc_const_p);
  const uint32_t infinite = zero_mask(&t);
  fsqr(&zz, &in->Z);
  ecc_mod_p_sub(&t1, &in->X, &zz);
  ecc_mod_p_add(&t2, &in->X, &zz);
  fmul(&m, &t1, &t2);
  ecc_triple(&m, &m);  // M = 3 (X - Z^2)(X + Z^2)
  fmul(&z3, &in->Y, &in->Z);
  ecc_mod_p_add(&z3, &z3, &z3);
  ecc_mod_reduce(&z3, &z3, &ecc_const_p);  // Z3 = 2 Y Z
  ecc_mod_p_add(&t, &in->Y, &in->Y);
  fsqr(&t, &t);          // T = 4 Y^2
  fmul(&s, &t, &in->X);  // S = T X
  fsqr(&u, &t);          // 16 Y^4, made even and halved: 8 Y^4
  // p is odd, so adding it to an odd value makes it even while keeping it the same modulo p;
  // ecc_halve would otherwise lose the low bit.
  ecc_add_p_multiple(&u, &u, u.w[0] & 1);
  ecc_halve(&u, &u);
  fsqr(&x3, &m);
  ecc_mod_p_add(&t1, &s, &s);
  ecc_mod_p_sub(&x3, &x3, &t1);  // X3 = M^2 - 2S
  ecc_mod_p_sub(&t1, &s, &x3);
  fmul(&y3, &m, &t1);
  ecc_mod_p_sub(&y3, &y3, &u);  // Y3 = M (S - X3) - 8 Y^4
  ecc_jacobian_point r = {x3, y3, z3};
  // Replaces the computed coordinates by the standard infinity under the mask, so the formula runs
  // in full for infinity too.
  select_point(&r, &kJacobianInfinity, infinite);
  *out = r;
}

namespace {

// P + Q with 2Q given, for the case P = Q.
void add_mixed(ecc_jacobian_point *out, const ecc_jacobian_point *p, const ecc_affine_point *q,
               const ecc_jacobian_point *q_doubled) {
  ecc_bigval zz, zzz, u2, s2, h, r, hh, hhh, v, x3, y3, z3, t;
  ecc_mod_reduce(&t, &p->Z, &ecc_const_p);
  const uint32_t p_infinite = zero_mask(&t);
  const uint32_t q_infinite = mask_if(q->infinity != 0);
  fsqr(&zz, &p->Z);
  fmul(&zzz, &zz, &p->Z);
  fmul(&u2, &q->x, &zz);
  fmul(&s2, &q->y, &zzz);
  ecc_mod_p_sub(&h, &u2, &p->X);
  // h and r are tested for zero below, and a loosely reduced zero could appear as p, so both are
  // made canonical first.
  ecc_mod_reduce(&h, &h, &ecc_const_p);
  ecc_mod_p_sub(&r, &s2, &p->Y);
  ecc_mod_reduce(&r, &r, &ecc_const_p);
  const uint32_t h_zero = zero_mask(&h), r_zero = zero_mask(&r);
  fsqr(&hh, &h);
  fmul(&hhh, &hh, &h);
  fmul(&v, &p->X, &hh);
  fsqr(&x3, &r);
  ecc_mod_p_add(&t, &v, &v);
  ecc_mod_p_sub(&x3, &x3, &t);
  ecc_mod_p_sub(&x3, &x3, &hhh);  // X3 = R^2 - 2 X1 H^2 - H^3
  ecc_mod_p_sub(&t, &v, &x3);
  fmul(&y3, &r, &t);
  fmul(&t, &p->Y, &hhh);
  ecc_mod_p_sub(&y3, &y3, &t);  // Y3 = R (X1 H^2 - X3) - Y1 H^3
  fmul(&z3, &p->Z, &h);
  ecc_mod_reduce(&z3, &z3, &ecc_const_p);  // Z3 = Z1 H

  // The special cases are computed as well and chosen by masks.
  ecc_jacobian_point result = {x3, y3, z3};
  ecc_jacobian_point q_jacobian = {q->x, q->y, ecc_const_one};
  select_point(&result, q_doubled, h_zero & r_zero);
  // Same x with a different y means Q = -P, whose sum is infinity.
  select_point(&result, &kJacobianInfinity, h_zero & ~r_zero);
  // From here on the infinities override the earlier choices. Q comes last, so an infinite Q
  // returns p unchanged even when p is infinite too.
  select_point(&result, &q_jacobian, p_infinite);
  select_point(&result, p, q_infinite);
  *out = result;
}

}  // namespace

void ecc_point_add_mixed(ecc_jacobian_point *out, const ecc_jacobian_point *p,
                         const ecc_affine_point *q) {
  // Takes Q with Z = 1 whatever its infinity flag says. For an infinite Q the doubled point is
  // meaningless, but add_mixed then selects p instead.
  ecc_jacobian_point q_jacobian = {q->x, q->y, ecc_const_one}, doubled;
  ecc_point_double(&doubled, &q_jacobian);
  add_mixed(out, p, q, &doubled);
}

void ecc_point_to_affine(ecc_affine_point *out, const ecc_jacobian_point *in) {
  ecc_bigval z, w, ww, www, x, y;
  ecc_mod_reduce(&z, &in->Z, &ecc_const_p);
  const uint32_t infinite = zero_mask(&z);
  // Infinity has no inverse for Z; the routine returns 0 for it, so no branch is needed and the
  // selects below set the coordinates to zero.
  ecc_mod_inv_consttime(&w, &z, &ecc_const_p);
  fsqr(&ww, &w);
  fmul(&www, &ww, &w);
  fmul(&x, &in->X, &ww);
  fmul(&y, &in->Y, &www);
  ecc_mod_reduce(&out->x, &x, &ecc_const_p);
  ecc_mod_reduce(&out->y, &y, &ecc_const_p);
  select_val(&out->x, &ecc_const_zero, infinite);
  select_val(&out->y, &ecc_const_zero, infinite);
  out->infinity = infinite & 1;
}

void ecc_point_add_affine(ecc_affine_point *out, const ecc_bigval *px, const ecc_bigval *py,
                          const ecc_affine_point *q) {
  // The first point is given by coordinates alone, so it can't be infinity; only q can, through
  // its flag.
  ecc_jacobian_point p = {*px, *py, ecc_const_one}, r;
  ecc_point_add_mixed(&r, &p, q);
  ecc_point_to_affine(out, &r);
}

int ecc_point_on_curve(const ecc_affine_point *p) {
  // Infinity counts as a point of the curve here. Callers that must refuse it, such as
  // ecc_ecdh_point, test the flag themselves.
  if (p->infinity) return 1;
  ecc_bigval t, x3, yy;
  fsqr(&t, &p->x);
  fmul(&x3, &t, &p->x);
  // Builds x^3 - 3x + b - y^2, which is zero modulo p exactly for points on the curve. The terms
  // are loosely reduced, so the sum is reduced before the zero test.
  ecc_triple(&t, &p->x);
  ecc_mod_p_sub(&t, &x3, &t);
  ecc_mod_p_add(&t, &t, &ecc_const_b);
  fsqr(&yy, &p->y);
  ecc_mod_p_sub(&t, &t, &yy);
  ecc_mod_reduce(&t, &t, &ecc_const_p);
  return ecc_is_zero(&t);
}

void ecc_point_mul(ecc_affine_point *out, const ecc_bigval *k, const ecc_affine_point *p) {
  if ((int32_t)k->w[8] < 0) {
    *out = ecc_infinity;
    return;
  }
  // Word 8 of a scalar below n is zero, so 256 bits suffice then.
  Jac pj, r;
  jac_from_affine(&pj, p);
  // A nonzero word 8 needs 72 digits instead of 64. Negative scalars have already returned above,
  // so the words can be read as unsigned.
  mul_consttime(&r, k->w, k->w[8] ? 9 : 8, pj);
  jac_to_affine(out, r);
  tzbsp_memset_byte(&r, 0, sizeof(r));
}

int ecc_point_mul_base(ecc_affine_point *out, const ecc_bigval *k) {
  // The comb covers scalars below 2^256; longer and negative ones take the
  // general multiplication.
  if (k->w[8] != 0) {
    // mul_base_consttime reads only eight words and would ignore word 8, so such scalars must not
    // reach it.
    ecc_point_mul(out, k, &ecc_base_point);
    return 0;
  }
  Jac r;
  mul_base_consttime(&r, k->w);
  jac_to_affine(out, r);
  tzbsp_memset_byte(&r, 0, sizeof(r));
  return 0;
}

// Protocols -------------------------------------------------------------------------

int ecc_random_scalar(ecc_bigval *out) {
  // Draws until the value lies in 1 to n - 1. Rejecting values keeps the distribution even, where
  // reducing modulo n would favour small scalars. n is within about 2^224 of 2^256, so a draw is
  // rejected roughly once in 2^32.
  for (int draw = 0; draw < kMaxScalarDraws; ++draw) {
    uint8_t bytes[32];
    // A failure of the random source ends the call at once and isn't counted as a rejected draw.
    if (ecc_os_random(bytes, 32) != 0) return -1;
    for (int i = 0; i < 8; ++i)
      out->w[i] = (uint32_t)bytes[4 * i] | (uint32_t)bytes[4 * i + 1] << 8 |
                  (uint32_t)bytes[4 * i + 2] << 16 | (uint32_t)bytes[4 * i + 3] << 24;
    out->w[8] = 0;
    tzbsp_memset_byte(bytes, 0, sizeof(bytes));
    if (!ecc_is_zero(out) && ecc_compare(out, &ecc_const_n) < 0) return 0;
  }
  return -1;
}

int ecc_keypair_generate(ecc_affine_point *public_key, ecc_bigval *private_key) {
  // A failed draw returns before public_key is written. On success the scalar is in 1 to n - 1, so
  // the public point can't be infinity.
  if (ecc_random_scalar(private_key) != 0) return -1;
  ecc_point_mul_base(public_key, private_key);
  return 0;
}

int ecc_ecdh_point(ecc_affine_point *out, const ecc_bigval *k, const ecc_affine_point *q) {
  // The signs are checked separately because ecc_compare is signed and would take a negative
  // coordinate as below p. The curve equation is tested last, on coordinates known to be
  // canonical, and out is not written if a check fails.
  if (q->infinity || (int32_t)q->x.w[8] < 0 || (int32_t)q->y.w[8] < 0 ||
      ecc_compare(&q->x, &ecc_const_p) >= 0 || ecc_compare(&q->y, &ecc_const_p) >= 0 ||
      !ecc_point_on_curve(q))
    return 0;
  ecc_point_mul(out, k, q);
  // The product is infinity for a negative k or a multiple of n; that is reported as 0, the same
  // as a refused point.
  return out->infinity ? 0 : 1;
}

int ecc_ecdh_shared_x(ecc_bigval *out, const ecc_bigval *k, const ecc_affine_point *q) {
  ecc_affine_point shared;
  int ok = ecc_ecdh_point(&shared, k, q);
  // out is written only on success, so a caller has to look at the return value before using it.
  if (ok == 1) *out = shared.x;
  tzbsp_memset_byte(&shared, 0, sizeof(shared));
  return ok;
}

int ecc_ecdsa_sign(const ecc_bigval *z, const ecc_bigval *d, ecc_bigval signature[2]) {
  for (int attempt = 0; attempt < kMaxScalarDraws; ++attempt) {
    ecc_bigval k;
    ecc_affine_point r_point;
    // Every attempt gets a new k along with k G, and a random source failure ends signing with -1.
    if (ecc_keypair_generate(&r_point, &k) != 0) return -1;
    // The x coordinate is below p but may be n or more, as p is larger than n, so it is reduced to
    // get r.
    ecc_mod_reduce(&signature[0], &r_point.x, &ecc_const_n);
    if (ecc_is_zero(&signature[0])) continue;
    // s = (z + r d) / k mod n
    fe r, dm, zm, km, t;
    mod4_from_bigval(r, &signature[0], &ecc_const_n, kOrderN);
    mod4_from_bigval(dm, d, &ecc_const_n, kOrderN);
    mod4_from_bigval(zm, z, &ecc_const_n, kOrderN);
    mod4_from_bigval(km, &k, &ecc_const_n, kOrderN);
    // Both factors carry R and the multiplication divides by it once, so the product is r d still
    // in Montgomery form and can be added to zm directly.
    sc_mul(t, r, dm);
    mod4_add(t, t, zm, kOrderN.m);
    sc_inv(km, km);
    sc_mul(t, t, km);
    mod4_to_bigval(&signature[1], t, kOrderN);
    // Anyone holding k and the signature can compute d = (s k - z) / r, so k and its inverse are
    // cleared, along with d and the final product.
    tzbsp_memset_byte(&k, 0, sizeof(k));
    tzbsp_memset_byte(km, 0, sizeof(km));
    tzbsp_memset_byte(dm, 0, sizeof(dm));
    tzbsp_memset_byte(t, 0, sizeof(t));
    // s = 0 has no inverse for verification, so the loop starts over with another k.
    if (!ecc_is_zero(&signature[1])) return 0;
  }
  return -1;
}

int ecc_ecdsa_verify(const ecc_bigval *z, const ecc_affine_point *q,
                     const ecc_bigval signature[2]) {
  const ecc_bigval *r = &signature[0], *s = &signature[1];
  // Both halves must lie in 1 to n - 1. The sign is tested first because the comparison with n
  // alone would let negative values through.
  for (int i = 0; i < 2; ++i) {
    const ecc_bigval *v = &signature[i];
    if ((int32_t)v->w[8] < 0 || ecc_is_zero(v) || ecc_compare(v, &ecc_const_n) >= 0) return 0;
  }
  // u1 = z / s, u2 = r / s mod n; then u1 G + u2 Q, all public.
  fe w, zm, rm, t;
  mod4_from_bigval(t, s, &ecc_const_n, kOrderN);
  // One inversion of s serves both u1 and u2. The range check has already excluded zero, which has
  // no inverse.
  sc_inv(w, t);
  mod4_from_bigval(zm, z, &ecc_const_n, kOrderN);
  mod4_from_bigval(rm, r, &ecc_const_n, kOrderN);
  ecc_bigval u1, u2, x_mod_n;
  sc_mul(t, zm, w);
  mod4_to_bigval(&u1, t, kOrderN);
  sc_mul(t, rm, w);
  mod4_to_bigval(&u2, t, kOrderN);
  Jac g, qj, sum;
  jac_from_affine(&g, &ecc_base_point);
  jac_from_affine(&qj, q);
  // For a valid signature s = (z + r d) / k, so u1 G + u2 Q = ((z + r d) / s) G = k G, the point
  // whose x gave r.
  mul_double_public(&sum, u1.w, g, u2.w, qj);
  ecc_affine_point x;
  jac_to_affine(&x, sum);
  if (x.infinity) return 0;
  // Signing reduced x modulo n to get r, so the same reduction is needed before comparing.
  ecc_mod_reduce(&x_mod_n, &x.x, &ecc_const_n);
  return ecc_compare(&x_mod_n, r) == 0 ? 1 : 0;
}

// Byte helpers ----------------------------------------------------------------------

int ecc_bigval_from_bytes(ecc_bigval *out, const uint8_t *bytes, uint32_t length) {
  // Anything over 36 bytes wouldn't fit into nine words. A full 36-byte input also fills word 8,
  // so its top bit becomes the sign.
  if (!out || !bytes || length > 36) return 16;
  *out = ecc_const_zero;
  // The input is big-endian, so the last byte goes to the low end of word 0. The bytes 01 02 03 04
  // 05 give word 0 = 0x02030405 and word 1 = 1.
  for (uint32_t i = 0; i < length; ++i)
    out->w[i / 4] |= (uint32_t)bytes[length - 1 - i] << (8 * (i % 4));
  return 0;
}

void ecc_hash_to_bigval(ecc_bigval *out, const uint8_t *digest, uint32_t length) {
  // Longer digests are cut to their first 32 bytes, as ECDSA takes the leftmost bits for a 256-bit
  // order; shorter ones are used whole. The value may still be n or more, and signing and
  // verifying reduce it.
  ecc_bigval_from_bytes(out, digest, length < 32 ? length : 32);
}

void ecc_bigval_to_bytes(uint8_t *out, uint32_t length, const ecc_bigval *a) {
  // Bytes beyond the 36 stored ones repeat the sign, so a length of 40 begins with four fill
  // bytes. A length under 36 drops the high bytes: 32 leaves out word 8.
  const uint8_t fill = ((int32_t)a->w[8] < 0) ? 0xff : 0x00;
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t from_end = length - 1 - i;
    out[i] = from_end < 36 ? (uint8_t)(a->w[from_end / 4] >> (8 * (from_end % 4))) : fill;
  }
}

int ecc_flip_random_bit(uint8_t *buffer, uint32_t length) {
  if (!buffer || length == 0) return 16;
  uint8_t r[16];
  // If the random source fails, the buffer is left unchanged and -1 is returned, distinct from 16
  // for bad arguments.
  if (ecc_os_random(r, 16) != 0) return -1;
  uint64_t index = 0;
  // Builds a 64-bit number to pick the byte; as length has only 32 bits, the modulo favours no
  // position noticeably. The next random byte picks one of the eight bits, so exactly one bit
  // changes.
  for (int i = 0; i < 8; ++i) index = index << 8 | r[i];
  buffer[index % length] ^= (uint8_t)(1u << (r[8] & 7));
  return 0;
}
