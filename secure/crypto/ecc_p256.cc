#include "secure/crypto/ecc_p256.h"

#include "secure/crypto/crypto_interim.h"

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
const ecc_affine_point ecc_infinity = {ecc_const_zero, ecc_const_zero, 1};

namespace {

// n = sum of d[k] 2^(32k), with the top digits 0 and +-1.
const int64_t kNDigits[9] = {
    -0x039CDAAFll, -0x0C46353Dll, -0x58E8617Bll, -0x43190552ll, 0, 0, 1, -1, 1};

constexpr int kMaxScalarDraws = 64;

inline uint32_t mask_if(uint32_t bit) { return 0u - (bit & 1); }
// All ones when a is zero.
uint32_t zero_mask(const ecc_bigval *a) {
  uint32_t acc = 0;
  for (int i = 0; i < 9; ++i) acc |= a->w[i];
  return ~(0u - ((acc | (0u - acc)) >> 31));
}
void select_val(ecc_bigval *dst, const ecc_bigval *src, uint32_t mask) {
  for (int i = 0; i < 9; ++i) dst->w[i] = (dst->w[i] & ~mask) | (src->w[i] & mask);
}
void select_point(ecc_jacobian_point *dst, const ecc_jacobian_point *src, uint32_t mask) {
  select_val(&dst->X, &src->X, mask);
  select_val(&dst->Y, &src->Y, mask);
  select_val(&dst->Z, &src->Z, mask);
}
bool is_p(const ecc_bigval *m) { return ecc_compare(m, &ecc_const_p) == 0; }

const ecc_jacobian_point kJacobianInfinity = {ecc_const_one, ecc_const_one, ecc_const_zero};

// Field shorthands (mod p, loosely reduced).
void fmul(ecc_bigval *out, const ecc_bigval *a, const ecc_bigval *b) { ecc_mod_mul(out, a, b, 0); }
void fsqr(ecc_bigval *out, const ecc_bigval *a) { ecc_mod_mul(out, a, a, 0); }

// value - m without a branch: the borrow decides which of the two is kept.
void sub_if_not_below(ecc_bigval *a, const ecc_bigval *m) {
  ecc_bigval d;
  ecc_sub(&d, a, m);
  select_val(a, &d, ~mask_if(d.w[8] >> 31));
}

}  // namespace

// Word-level operations -------------------------------------------------------------

void ecc_add(ecc_bigval *out, const ecc_bigval *a, const ecc_bigval *b) {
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
  for (int i = 0; i < 8; ++i) out->w[i] = (a->w[i] >> 1) | (a->w[i + 1] << 31);
  out->w[8] = (uint32_t)((int32_t)a->w[8] >> 1);
}

int ecc_compare(const ecc_bigval *a, const ecc_bigval *b) {
  int32_t a8 = (int32_t)a->w[8], b8 = (int32_t)b->w[8];
  if (a8 != b8) return a8 > b8 ? 1 : -1;
  for (int i = 7; i >= 0; --i)
    if (a->w[i] != b->w[i]) return a->w[i] > b->w[i] ? 1 : -1;
  return 0;
}

int ecc_is_zero(const ecc_bigval *a) { return zero_mask(a) & 1; }

int ecc_is_one(const ecc_bigval *a) {
  ecc_bigval t = *a;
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
    carry = t >> 32;
  }
}

void ecc_mod_p_add(ecc_bigval *out, const ecc_bigval *a, const ecc_bigval *b) {
  ecc_add(out, a, b);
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
  uint64_t sum = 0;
  uint32_t high = 0;
  for (int i = 0; i < 18; ++i) {
    for (int j = i < 9 ? 0 : i - 8; j <= (i < 9 ? i : 8); ++j)
      ecc_mul_acc(&high, &sum, a->w[j], b->w[i - j]);
    col[i] = (uint32_t)sum;
    sum = (sum >> 32) | ((uint64_t)high << 32);
    high = 0;
  }
  // Signed operands: a negative word 8 stands for -2^288 more.
  const int64_t neg_a = (int64_t)(int32_t)mask_if(a->w[8] >> 31);
  const int64_t neg_b = (int64_t)(int32_t)mask_if(b->w[8] >> 31);
  for (int j = 0; j < 9; ++j) {
    col[9 + j] -= (int64_t)b->w[j] & neg_a;
    col[9 + j] -= (int64_t)a->w[j] & neg_b;
  }
  col[17] += (int64_t)(1ll << 32) & neg_a & neg_b;

  if (mode == 0) {
    // 2^256 = 2^224 - 2^192 - 2^96 + 1 (mod p).
    for (int i = 17; i >= 8; --i) {
      int64_t c = col[i];
      col[i] = 0;
      col[i - 1] += c;
      col[i - 2] -= c;
      col[i - 5] -= c;
      col[i - 8] += c;
    }
    int64_t carry = 0;
    for (int i = 0; i < 8; ++i) {
      int64_t t = col[i] + carry;
      out->w[i] = (uint32_t)t;
      carry = t >> 32;
    }
    out->w[8] = (uint32_t)carry;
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
      for (int j = 0; j < 9; ++j) col[i - 8 + j] -= c * kNDigits[j];
      carry = 0;
      for (int j = i - 8; j < i; ++j) {
        int64_t t = col[j] + carry;
        col[j] = (uint32_t)t;
        carry = t >> 32;
      }
      col[i] += carry;
    }
  }
  for (int i = 0; i < 9; ++i) out->w[i] = (uint32_t)col[i];
  ecc_bigval t;
  ecc_mul_word(&t, &ecc_const_n, (int32_t)out->w[8]);
  ecc_sub(out, out, &t);
}

void ecc_mod_reduce(ecc_bigval *out, const ecc_bigval *a, const ecc_bigval *m) {
  const bool mod_p = is_p(m);
  ecc_bigval v = *a, t;
  // Each round folds word 8 back; four rounds bring it to zero from any
  // loosely reduced value.
  for (int round = 0; round < 4; ++round) {
    int32_t excess = (int32_t)v.w[8];
    if (mod_p) {
      ecc_add_p_multiple(&v, &v, -(int64_t)excess);
    } else {
      ecc_mul_word(&t, m, excess);
      ecc_sub(&v, &v, &t);
    }
  }
  sub_if_not_below(&v, m);
  sub_if_not_below(&v, m);
  ecc_add(&t, &v, m);
  select_val(&v, &t, mask_if(v.w[8] >> 31));
  *out = v;
}

void ecc_mod_div(ecc_bigval *out, const ecc_bigval *b, const ecc_bigval *c, const ecc_bigval *m) {
  ecc_bigval u, v = *m, x1 = *b, x2 = ecc_const_zero;
  ecc_mod_reduce(&u, c, m);
  if (ecc_is_zero(&u)) {  // no inverse: the halving loop would not end
    *out = ecc_const_zero;
    return;
  }
  while (!ecc_is_one(&u) && !ecc_is_one(&v)) {
    while (!(u.w[0] & 1)) {
      ecc_halve(&u, &u);
      if (x1.w[0] & 1) ecc_add(&x1, &x1, m);
      ecc_halve(&x1, &x1);
    }
    while (!(v.w[0] & 1)) {
      ecc_halve(&v, &v);
      if (x2.w[0] & 1) ecc_add(&x2, &x2, m);
      ecc_halve(&x2, &x2);
    }
    if (ecc_compare(&u, &v) < 0) {
      ecc_sub(&v, &v, &u);
      ecc_sub(&x2, &x2, &x1);
    } else {
      ecc_sub(&u, &u, &v);
      ecc_sub(&x1, &x1, &x2);
    }
  }
  ecc_mod_reduce(out, ecc_is_one(&u) ? &x1 : &x2, m);
}

void ecc_mod_inv_consttime(ecc_bigval *out, const ecc_bigval *a, const ecc_bigval *m) {
  const int mode = is_p(m) ? 0 : 1;
  ecc_bigval e, r = ecc_const_one, t;
  ecc_bigval two = {{2, 0, 0, 0, 0, 0, 0, 0, 0}};
  ecc_sub(&e, m, &two);  // public exponent m - 2
  for (int bit = 255; bit >= 0; --bit) {
    ecc_mod_mul(&t, &r, &r, mode);
    r = t;
    if ((e.w[bit / 32] >> (bit % 32)) & 1) {
      ecc_mod_mul(&t, &r, a, mode);
      r = t;
    }
  }
  ecc_mod_reduce(out, &r, m);
}

// Points ----------------------------------------------------------------------------

void ecc_point_double(ecc_jacobian_point *out, const ecc_jacobian_point *in) {
  ecc_bigval zz, t1, t2, m, z3, t, s, u, x3, y3;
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
  ecc_add_p_multiple(&u, &u, u.w[0] & 1);
  ecc_halve(&u, &u);
  fsqr(&x3, &m);
  ecc_mod_p_add(&t1, &s, &s);
  ecc_mod_p_sub(&x3, &x3, &t1);  // X3 = M^2 - 2S
  ecc_mod_p_sub(&t1, &s, &x3);
  fmul(&y3, &m, &t1);
  ecc_mod_p_sub(&y3, &y3, &u);  // Y3 = M (S - X3) - 8 Y^4
  ecc_jacobian_point r = {x3, y3, z3};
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
  select_point(&result, &kJacobianInfinity, h_zero & ~r_zero);
  select_point(&result, &q_jacobian, p_infinite);
  select_point(&result, p, q_infinite);
  *out = result;
}

}  // namespace

void ecc_point_add_mixed(ecc_jacobian_point *out, const ecc_jacobian_point *p,
                         const ecc_affine_point *q) {
  ecc_jacobian_point q_jacobian = {q->x, q->y, ecc_const_one}, doubled;
  ecc_point_double(&doubled, &q_jacobian);
  add_mixed(out, p, q, &doubled);
}

void ecc_point_to_affine(ecc_affine_point *out, const ecc_jacobian_point *in) {
  ecc_bigval z, w, ww, www, x, y;
  ecc_mod_reduce(&z, &in->Z, &ecc_const_p);
  const uint32_t infinite = zero_mask(&z);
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
  ecc_jacobian_point p = {*px, *py, ecc_const_one}, r;
  ecc_point_add_mixed(&r, &p, q);
  ecc_point_to_affine(out, &r);
}

int ecc_point_on_curve(const ecc_affine_point *p) {
  if (p->infinity) return 1;
  ecc_bigval t, x3, yy;
  fsqr(&t, &p->x);
  fmul(&x3, &t, &p->x);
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
  // Double and always add, keeping the sum only under the scalar bit's
  // mask; word 8 of a scalar below n is zero, so 256 bits suffice then.
  const int bits = k->w[8] ? 288 : 256;
  ecc_jacobian_point r = kJacobianInfinity, t, p_doubled;
  ecc_jacobian_point p_jacobian = {p->x, p->y, ecc_const_one};
  ecc_point_double(&p_doubled, &p_jacobian);
  for (int bit = bits - 1; bit >= 0; --bit) {
    ecc_point_double(&r, &r);
    add_mixed(&t, &r, p, &p_doubled);
    select_point(&r, &t, mask_if(k->w[bit / 32] >> (bit % 32)));
  }
  ecc_point_to_affine(out, &r);
}

int ecc_point_mul_base(ecc_affine_point *out, const ecc_bigval *k) {
  ecc_point_mul(out, k, &ecc_base_point);
  return 0;
}

// Protocols -------------------------------------------------------------------------

int ecc_random_scalar(ecc_bigval *out) {
  for (int draw = 0; draw < kMaxScalarDraws; ++draw) {
    uint8_t bytes[32];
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
  if (ecc_random_scalar(private_key) != 0) return -1;
  ecc_point_mul_base(public_key, private_key);
  return 0;
}

int ecc_ecdh_point(ecc_affine_point *out, const ecc_bigval *k, const ecc_affine_point *q) {
  if (q->infinity || (int32_t)q->x.w[8] < 0 || (int32_t)q->y.w[8] < 0 ||
      ecc_compare(&q->x, &ecc_const_p) >= 0 || ecc_compare(&q->y, &ecc_const_p) >= 0 ||
      !ecc_point_on_curve(q))
    return 0;
  ecc_point_mul(out, k, q);
  return out->infinity ? 0 : 1;
}

int ecc_ecdh_shared_x(ecc_bigval *out, const ecc_bigval *k, const ecc_affine_point *q) {
  ecc_affine_point shared;
  int ok = ecc_ecdh_point(&shared, k, q);
  if (ok == 1) *out = shared.x;
  tzbsp_memset_byte(&shared, 0, sizeof(shared));
  return ok;
}

int ecc_ecdsa_sign(const ecc_bigval *z, const ecc_bigval *d, ecc_bigval signature[2]) {
  for (int attempt = 0; attempt < kMaxScalarDraws; ++attempt) {
    ecc_bigval k, k_inv, t, s;
    ecc_affine_point r_point;
    if (ecc_keypair_generate(&r_point, &k) != 0) return -1;
    ecc_mod_reduce(&signature[0], &r_point.x, &ecc_const_n);
    if (ecc_is_zero(&signature[0])) continue;
    ecc_mod_mul(&t, &signature[0], d, 1);  // s = (z + r d) / k mod n
    ecc_add(&t, &t, z);
    ecc_mod_reduce(&t, &t, &ecc_const_n);
    ecc_mod_inv_consttime(&k_inv, &k, &ecc_const_n);
    ecc_mod_mul(&s, &t, &k_inv, 1);
    ecc_mod_reduce(&signature[1], &s, &ecc_const_n);
    tzbsp_memset_byte(&k, 0, sizeof(k));
    tzbsp_memset_byte(&k_inv, 0, sizeof(k_inv));
    if (!ecc_is_zero(&signature[1])) return 0;
  }
  return -1;
}

int ecc_ecdsa_verify(const ecc_bigval *z, const ecc_affine_point *q,
                     const ecc_bigval signature[2]) {
  const ecc_bigval *r = &signature[0], *s = &signature[1];
  for (int i = 0; i < 2; ++i) {
    const ecc_bigval *v = &signature[i];
    if ((int32_t)v->w[8] < 0 || ecc_is_zero(v) || ecc_compare(v, &ecc_const_n) >= 0) return 0;
  }
  ecc_bigval w, u1, u2;
  ecc_mod_div(&w, &ecc_const_one, s, &ecc_const_n);
  ecc_mod_mul(&u1, z, &w, 1);
  ecc_mod_reduce(&u1, &u1, &ecc_const_n);
  ecc_mod_mul(&u2, r, &w, 1);
  ecc_mod_reduce(&u2, &u2, &ecc_const_n);
  ecc_affine_point p1, p2, x;
  ecc_point_mul(&p1, &u1, &ecc_base_point);
  ecc_point_mul(&p2, &u2, q);
  ecc_jacobian_point sum = {p2.x, p2.y, ecc_const_one};
  if (p2.infinity) sum = kJacobianInfinity;  // an infinite P2 must not become (0, 0)
  ecc_point_add_mixed(&sum, &sum, &p1);
  ecc_point_to_affine(&x, &sum);
  if (x.infinity) return 0;
  ecc_mod_reduce(&w, &x.x, &ecc_const_n);
  return ecc_compare(&w, r) == 0 ? 1 : 0;
}

// Byte helpers ----------------------------------------------------------------------

int ecc_bigval_from_bytes(ecc_bigval *out, const uint8_t *bytes, uint32_t length) {
  if (!out || !bytes || length > 36) return 16;
  *out = ecc_const_zero;
  for (uint32_t i = 0; i < length; ++i)
    out->w[i / 4] |= (uint32_t)bytes[length - 1 - i] << (8 * (i % 4));
  return 0;
}

void ecc_hash_to_bigval(ecc_bigval *out, const uint8_t *digest, uint32_t length) {
  ecc_bigval_from_bytes(out, digest, length < 32 ? length : 32);
}

void ecc_bigval_to_bytes(uint8_t *out, uint32_t length, const ecc_bigval *a) {
  const uint8_t fill = ((int32_t)a->w[8] < 0) ? 0xff : 0x00;
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t from_end = length - 1 - i;
    out[i] = from_end < 36 ? (uint8_t)(a->w[from_end / 4] >> (8 * (from_end % 4))) : fill;
  }
}

int ecc_flip_random_bit(uint8_t *buffer, uint32_t length) {
  if (!buffer || length == 0) return 16;
  uint8_t r[16];
  if (ecc_os_random(r, 16) != 0) return -1;
  uint64_t index = 0;
  for (int i = 0; i < 8; ++i) index = index << 8 | r[i];
  buffer[index % length] ^= (uint8_t)(1u << (r[8] & 7));
  return 0;
}
