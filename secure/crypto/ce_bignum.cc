#include "secure/crypto/ce_bignum.h"

#include "secure/crypto/crypto_interim.h"

namespace {

constexpr uint32_t kMaxMontWords = kCeWorkWords + 1;

// All ones when v is non-zero, else zero; no branch.
inline uint32_t mask_nonzero(uint32_t v) { return (uint32_t)0 - ((v | (0u - v)) >> 31); }
inline uint64_t mask_nonzero64(uint64_t v) { return (uint64_t)0 - ((v | (0ull - v)) >> 63); }

void copy_words(uint32_t *dst, const uint32_t *src, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) dst[i] = src[i];
}
void zero_words(uint32_t *a, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) a[i] = 0;
}
// dst = mask ? src : dst, word by word.
void select_words(uint32_t *dst, const uint32_t *src, uint32_t n, uint32_t mask) {
  for (uint32_t i = 0; i < n; ++i) dst[i] = (dst[i] & ~mask) | (src[i] & mask);
}
uint32_t significant_words(const uint32_t *a, uint32_t n) {
  while (n > 0 && a[n - 1] == 0) --n;
  return n;
}
// a - m into out over k words; returns the borrow (0 or 1).
uint32_t sub_words_into(uint32_t *out, const uint32_t *a, const uint32_t *m, uint32_t k) {
  uint64_t borrow = 0;
  for (uint32_t i = 0; i < k; ++i) {
    uint64_t d = (uint64_t)a[i] - m[i] - borrow;
    out[i] = (uint32_t)d;
    borrow = (d >> 32) & 1;
  }
  return (uint32_t)borrow;
}
// a := a - m when a >= m, without a branch on the values.
void reduce_once(uint32_t *a, const uint32_t *m, uint32_t k) {
  uint32_t t[kMaxMontWords];
  uint32_t borrow = sub_words_into(t, a, m, k);
  select_words(a, t, k, borrow - 1);
}

bool bignum_ok(const ce_bignum *bn) { return bn && bn->used >= 0 && bn->used <= kCeBignumWords; }

}  // namespace

// Number layer ------------------------------------------------------------------

int ce_bn_alloc(ce_bignum **out) {
  if (!out) return kCeBadArgument;
  ce_bignum *bn = static_cast<ce_bignum *>(tzbsp_malloc(sizeof(ce_bignum)));
  if (!bn) return kCeNoMemory;
  tzbsp_memset_byte(bn, 0, sizeof(*bn));
  *out = bn;
  return kCeOk;
}

void ce_bn_free(ce_bignum *bn) {
  if (bn) tzbsp_free(bn);
}

int ce_bn_from_bytes(ce_bignum *bn, const uint8_t *bytes, uint32_t length) {
  if (!bn || !bytes || length == 0) return kCeBadArgument;
  if (length > (uint32_t)kCeBignumMaxBytes) return kCeTooSmall;
  zero_words(bn->words, kCeBignumWords);
  for (uint32_t i = 0; i < length; ++i)
    bn->words[i / 4] |= (uint32_t)bytes[length - 1 - i] << (8 * (i % 4));
  bn->used = (int32_t)((length + 3) / 4);
  while (bn->used >= 2 && bn->words[bn->used - 1] == 0) --bn->used;
  return kCeOk;
}

int ce_bn_to_bytes(const ce_bignum *bn, uint8_t *out, const int32_t *capacity) {
  if (!bignum_ok(bn) || !out || !capacity) return kCeBadArgument;
  int32_t written = 0;
  bool started = false;
  for (int32_t w = bn->used - 1; w >= 0; --w) {
    for (int b = 3; b >= 0; --b) {
      uint8_t byte = (uint8_t)(bn->words[w] >> (8 * b));
      if (!started && byte == 0) continue;
      started = true;
      if (written >= *capacity) return kCeNoMemory;
      out[written++] = byte;
    }
  }
  return kCeOk;
}

int ce_bn_to_word_bytes(const ce_bignum *bn, uint8_t *out, uint32_t capacity) {
  if (!bignum_ok(bn) || !out) return kCeBadArgument;
  if (capacity < 4u * (uint32_t)bn->used) return kCeTooSmall;
  uint32_t at = 0;
  for (int32_t w = bn->used - 1; w >= 0; --w)
    for (int b = 3; b >= 0; --b) out[at++] = (uint8_t)(bn->words[w] >> (8 * b));
  return kCeOk;
}

int32_t ce_bn_bit_length(const ce_bignum *bn) {
  if (!bignum_ok(bn)) return 0;
  int32_t t = bn->used - 1;
  while (t >= 0 && bn->words[t] == 0) --t;
  if (t < 0) return 0;
  uint32_t top = bn->words[t];
  int32_t bytes = 0;
  while (top) {
    ++bytes;
    top >>= 8;
  }
  return 32 * t + 8 * bytes;
}

int32_t ce_bn_byte_length(const ce_bignum *bn) { return ce_bn_bit_length(bn) / 8; }

int ce_bn_compare(const ce_bignum *a, const ce_bignum *b) {
  uint32_t la = a->used < 0 ? 0 : (a->used > kCeBignumWords ? kCeBignumWords : a->used);
  uint32_t lb = b->used < 0 ? 0 : (b->used > kCeBignumWords ? kCeBignumWords : b->used);
  la = significant_words(a->words, la);
  lb = significant_words(b->words, lb);
  if (la != lb) return la > lb ? 1 : -1;
  return ce_words_cmp(a->words, b->words, la);
}

int ce_bn_compare_word(const ce_bignum *bn, uint32_t w) {
  if (bn->sign == 1 || (bn->used == 0 && w != 0)) return -1;
  if (bn->used > 1) return 1;
  uint32_t low = bn->used == 0 ? 0 : bn->words[0];
  return low > w ? 1 : (low < w ? -1 : 0);
}

void ce_bn_reverse_bytes(uint8_t *buffer, uint32_t length) {
  for (uint32_t i = 0; i < length / 2; ++i) {
    uint8_t t = buffer[i];
    buffer[i] = buffer[length - 1 - i];
    buffer[length - 1 - i] = t;
  }
}

void ce_bn_reverse_copy(uint8_t *dst, const uint8_t *src, uint8_t length) {
  for (uint32_t i = 0; i < length; ++i) dst[i] = src[length - 1 - i];
}

// Word-array layer --------------------------------------------------------------

uint32_t ce_words_add(uint32_t *a, const uint32_t *b, uint32_t n) {
  return ce_words_add3(a, a, b, n);
}

uint32_t ce_words_add3(uint32_t *out, const uint32_t *a, const uint32_t *b, uint32_t n) {
  uint64_t carry = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t s = (uint64_t)a[i] + b[i] + carry;
    out[i] = (uint32_t)s;
    carry = s >> 32;
  }
  return (uint32_t)carry;
}

int ce_words_sub(uint32_t *a, const uint32_t *b, uint32_t n) {
  return sub_words_into(a, a, b, n) ? -1 : 0;
}

uint32_t ce_words_add_word(uint32_t *a, uint32_t w, uint32_t n) {
  uint64_t carry = w;
  for (uint32_t i = 0; i < n && carry; ++i) {
    uint64_t s = (uint64_t)a[i] + carry;
    a[i] = (uint32_t)s;
    carry = s >> 32;
  }
  return carry != 0 ? 1u : 0u;
}

uint32_t ce_words_sub_word(uint32_t *a, uint32_t w, uint32_t n) {
  uint64_t borrow = w;
  for (uint32_t i = 0; i < n && borrow; ++i) {
    uint64_t d = (uint64_t)a[i] - borrow;
    a[i] = (uint32_t)d;
    borrow = (d >> 32) & 1;
  }
  return borrow != 0 ? 1u : 0u;
}

int ce_words_cmp(const uint32_t *a, const uint32_t *b, uint32_t n) {
  for (uint32_t i = n; i-- > 0;) {
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
  }
  return 0;
}

void ce_words_negate(uint32_t *a, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) a[i] = ~a[i];
  ce_words_add_word(a, 1, n);
}

void ce_words_mul(uint32_t *out, const uint32_t *a, uint32_t n, const uint32_t *b, uint32_t m) {
  zero_words(out, n + m);
  for (uint32_t j = 0; j < m; ++j) {
    uint32_t bj = b[j];
    if (bj == 0) continue;
    uint64_t carry = 0;
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
      for (uint32_t u = 0; u < 4; ++u) {
        uint64_t t = (uint64_t)a[i + u] * bj + out[i + u + j] + carry;
        out[i + u + j] = (uint32_t)t;
        carry = t >> 32;
      }
    }
    for (; i < n; ++i) {
      uint64_t t = (uint64_t)a[i] * bj + out[i + j] + carry;
      out[i + j] = (uint32_t)t;
      carry = t >> 32;
    }
    out[n + j] = (uint32_t)carry;
  }
}

uint32_t ce_words_shl(uint32_t *dst, const uint32_t *src, uint32_t n, uint32_t bits) {
  uint32_t word_shift = bits / 32, bit_shift = bits % 32;
  uint32_t out_bits = 0;
  if (word_shift >= n) {
    zero_words(dst, n);
    return 0;
  }
  if (bit_shift) out_bits = src[n - 1 - word_shift] >> (32 - bit_shift);
  for (uint32_t i = n; i-- > 0;) {
    if (i < word_shift) {
      dst[i] = 0;
      continue;
    }
    uint32_t v = src[i - word_shift] << bit_shift;
    if (bit_shift && i > word_shift) v |= src[i - word_shift - 1] >> (32 - bit_shift);
    dst[i] = v;
  }
  return out_bits;
}

void ce_words_shr(uint32_t *dst, const uint32_t *src, uint32_t n, uint32_t bits) {
  uint32_t word_shift = bits / 32, bit_shift = bits % 32;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t from = i + word_shift;
    if (from >= n) {
      dst[i] = 0;
      continue;
    }
    uint32_t v = src[from] >> bit_shift;
    if (bit_shift && from + 1 < n) v |= src[from + 1] << (32 - bit_shift);
    dst[i] = v;
  }
}

void ce_words_shr_inplace(uint32_t *a, uint32_t n, uint32_t bits) { ce_words_shr(a, a, n, bits); }

uint32_t ce_words_div64(uint32_t hi, uint32_t lo, uint32_t w) {
  return (uint32_t)((((uint64_t)hi << 32) | lo) / w);
}

uint32_t ce_words_div_word(uint32_t *quotient, const uint32_t *a, uint32_t n, uint32_t w) {
  if (w == 0 || n == 0) return 0;
  uint64_t r = 0;
  for (uint32_t i = n; i-- > 0;) {
    uint64_t cur = (r << 32) | a[i];
    quotient[i] = (uint32_t)(cur / w);
    r = cur % w;
  }
  return (uint32_t)r;
}

int ce_words_divmod(uint32_t *quotient, uint32_t *remainder, const uint32_t *a, uint32_t a_len,
                    uint32_t *b, uint32_t b_len) {
  zero_words(quotient, a_len);
  zero_words(remainder, a_len);
  uint32_t n = significant_words(b, b_len);
  if (n == 0) return -1;
  uint32_t la = significant_words(a, a_len);
  if (n == 1) {
    remainder[0] = ce_words_div_word(quotient, a, la, b[0]);
    return 0;
  }
  if (la < n || (la == n && ce_words_cmp(a, b, n) < 0)) {
    copy_words(remainder, a, la);
    return 0;
  }
  uint32_t shift = ce_words_clz(b[n - 1]);
  ce_words_shl(b, b, n, shift);
  uint32_t u[kCeWorkWords + 1];
  u[la] = shift ? a[la - 1] >> (32 - shift) : 0;
  ce_words_shl(u, a, la, shift);
  const uint64_t kBase = 1ull << 32;
  for (uint32_t j = la - n + 1; j-- > 0;) {
    uint64_t top = ((uint64_t)u[j + n] << 32) | u[j + n - 1];
    uint64_t qhat = top / b[n - 1];
    uint64_t rhat = top % b[n - 1];
    while (qhat >= kBase || qhat * b[n - 2] > ((rhat << 32) | u[j + n - 2])) {
      --qhat;
      rhat += b[n - 1];
      if (rhat >= kBase) break;
    }
    // u[j..j+n] -= qhat * b
    int64_t borrow = 0;
    uint64_t carry = 0;
    for (uint32_t i = 0; i < n; ++i) {
      uint64_t p = qhat * b[i] + carry;
      carry = p >> 32;
      int64_t t = (int64_t)u[i + j] - (int64_t)(uint32_t)p + borrow;
      u[i + j] = (uint32_t)t;
      borrow = t >> 32;
    }
    int64_t t = (int64_t)u[j + n] - (int64_t)carry + borrow;
    u[j + n] = (uint32_t)t;
    if (t < 0) {
      --qhat;
      u[j + n] += tzbsp_bn_add_words(u + j, u + j, b, n);
    }
    quotient[j] = (uint32_t)qhat;
  }
  ce_words_shr(remainder, u, n, shift);
  ce_words_shr_inplace(b, n, shift);
  return 0;
}

int ce_words_mod(uint32_t *out, const uint32_t *a, uint32_t a_len, uint32_t *m, uint32_t m_len) {
  uint32_t q[kCeWorkWords], r[kCeWorkWords];
  if (a_len > (uint32_t)kCeWorkWords) return -1;
  int rc = ce_words_divmod(q, r, a, a_len, m, m_len);
  copy_words(out, r, m_len < a_len ? m_len : a_len);
  for (uint32_t i = a_len; i < m_len; ++i) out[i] = 0;
  tzbsp_memset_byte(q, 0, sizeof(q));
  tzbsp_memset_byte(r, 0, sizeof(r));
  return rc;
}

int32_t ce_words_top_bit(const uint32_t *a, uint32_t n) {
  if (n > 0x3fffffe) return -2;
  for (uint32_t i = n; i-- > 0;)
    if (a[i]) return (int32_t)(32 * i + 31 - ce_words_clz(a[i]));
  return -1;
}

uint32_t ce_words_clz(uint32_t w) {
  if (w == 0) return 32;
  uint32_t n = 0;
  while (!(w & 0x80000000u)) {
    w <<= 1;
    ++n;
  }
  return n;
}

uint32_t ce_words_inv32(uint32_t a) {
  uint32_t x = 1, product = a;
  for (uint32_t i = 1; i < 32; ++i) {
    if (product & (1u << i)) {
      product += a << i;
      x |= 1u << i;
    }
  }
  return x;
}

// Montgomery layer ---------------------------------------------------------------

namespace {

// floor(2^126 / t) for t >= 2^62, by restoring division; 2^64 - 1 for t = 2^62.
uint64_t reciprocal(uint64_t t) {
  if (t == (1ull << 62)) return ~0ull;
  uint64_t r = 0, q = 0;
  for (int i = 126; i >= 0; --i) {
    uint64_t top = r >> 63;
    r = (r << 1) | (i == 126 ? 1 : 0);
    if (top || r >= t) {
      r -= t;
      if (i < 64) q |= 1ull << i;
    }
  }
  return q;
}

// floor(a * b / 2^94), from the high half of the 128-bit product.
uint64_t mul_shift94(uint64_t a, uint64_t b) {
  uint64_t a0 = (uint32_t)a, a1 = a >> 32, b0 = (uint32_t)b, b1 = b >> 32;
  uint64_t mid1 = a1 * b0, mid2 = a0 * b1, low = a0 * b0;
  uint64_t mid = (low >> 32) + (uint32_t)mid1 + (uint32_t)mid2;
  uint64_t high = a1 * b1 + (mid1 >> 32) + (mid2 >> 32) + (mid >> 32);
  return high >> 30;
}

// value (k words, plus overflow word) := value * 2^32 mod m, for m's top
// word >= 2^30. With constant_time every step runs its full correction count
// and masked subtractions.
int mont_shift_word(uint32_t *value, const uint32_t *m, uint32_t k, uint64_t v,
                    bool constant_time) {
  uint64_t x = ((uint64_t)value[k - 1] << 32) | value[k - 2];
  uint64_t q = mul_shift94(v, x);
  q = q > 0xffffffffull ? 0xffffffffull : q;
  // value * 2^32 - q * m, low k words and a signed overflow word.
  int64_t borrow = 0;
  uint64_t carry = 0;
  uint32_t prev = 0;
  for (uint32_t i = 0; i < k; ++i) {
    uint64_t p = q * m[i] + carry;
    carry = p >> 32;
    uint32_t w = prev;
    prev = value[i];
    int64_t t = (int64_t)w - (int64_t)(uint32_t)p + borrow;
    value[i] = (uint32_t)t;
    borrow = t >> 32;
  }
  int64_t overflow = (int64_t)prev - (int64_t)carry + borrow;
  int corrections = 0;
  while (constant_time ? corrections < 15 : overflow != 0) {
    if (!constant_time && corrections == 15) return -1;
    // One pass: subtract m when overflow > 0, add it when overflow < 0.
    uint32_t neg = (uint32_t)((uint64_t)overflow >> 63) * 0xffffffffu;
    uint32_t pos = (uint32_t)mask_nonzero64((uint64_t)overflow) & ~neg;
    int64_t c = 0;
    for (uint32_t i = 0; i < k; ++i) {
      int64_t t = (int64_t)value[i] + (int64_t)(m[i] & neg) - (int64_t)(m[i] & pos) + c;
      value[i] = (uint32_t)t;
      c = t >> 32;
    }
    overflow += c;
    ++corrections;
  }
  if (overflow != 0) return -1;
  // Below 2^(32k) <= 4m: at most three subtractions remain.
  if (constant_time) {
    for (int i = 0; i < 3; ++i) reduce_once(value, m, k);
  } else {
    while (ce_words_cmp(value, m, k) >= 0) sub_words_into(value, value, m, k);
  }
  return 0;
}

// out = x * 2^(32 steps) mod m. A modulus whose top word is below 2^30
// (a length not within two bits of a multiple of 32) is shifted up by its
// leading zero bits, which are public, together with x:
// (x 2^s) 2^(32 steps) mod (m 2^s) is 2^s (x 2^(32 steps) mod m).
int mont_to(uint32_t *out, const uint32_t *x, const uint32_t *m, uint32_t k, uint32_t steps,
            bool constant_time) {
  if (k < 2 || k > kMaxMontWords || m[k - 1] == 0) return -1;
  if (m[k - 1] < 0x40000000u) {
    const uint32_t s = ce_words_clz(m[k - 1]);
    uint32_t shifted[kMaxMontWords];
    ce_words_shl(shifted, m, k, s);
    if (ce_words_shl(out, x, k, s) != 0) return -1;
    int rc = mont_to(out, out, shifted, k, steps, constant_time);
    ce_words_shr_inplace(out, k, s);
    return rc;
  }
  copy_words(out, x, k);
  uint64_t v = reciprocal(((uint64_t)m[k - 1] << 32) | m[k - 2]);
  int rc = 0;
  for (uint32_t i = 0; i < steps; ++i) rc |= mont_shift_word(out, m, k, v, constant_time);
  return rc ? -1 : 0;
}

bool mont_n0(const uint32_t *m, uint32_t *n0) {
  *n0 = 0u - ce_words_inv32(m[0]);
  return m[0] * *n0 == 0xffffffffu;
}

}  // namespace

int ce_mont_to(uint32_t *out, const uint32_t *x, const uint32_t *m, uint32_t k) {
  return mont_to(out, x, m, k, k, false);
}

int ce_mont_to_consttime(uint32_t *out, const uint32_t *x, const uint32_t *m, uint32_t k) {
  return mont_to(out, x, m, k, k, true);
}

int ce_mont_mul(uint32_t *out, const uint32_t *a, const uint32_t *b, const uint32_t *m, uint32_t k,
                uint32_t n0) {
  uint32_t t[kMaxMontWords + 1];
  zero_words(t, k + 2);
  for (uint32_t i = 0; i < k; ++i) {
    uint64_t carry = 0;
    uint32_t ai = a[i];
    for (uint32_t j = 0; j < k; ++j) {
      uint64_t s = (uint64_t)ai * b[j] + t[j] + carry;
      t[j] = (uint32_t)s;
      carry = s >> 32;
    }
    uint64_t s = (uint64_t)t[k] + carry;
    t[k] = (uint32_t)s;
    t[k + 1] = (uint32_t)(s >> 32);
    uint32_t u = t[0] * n0;
    s = (uint64_t)u * m[0] + t[0];
    carry = s >> 32;
    for (uint32_t j = 1; j < k; ++j) {
      s = (uint64_t)u * m[j] + t[j] + carry;
      t[j - 1] = (uint32_t)s;
      carry = s >> 32;
    }
    s = (uint64_t)t[k] + carry;
    t[k - 1] = (uint32_t)s;
    t[k] = t[k + 1] + (uint32_t)(s >> 32);
  }
  // A carry word is cancelled by one subtraction of m.
  uint32_t has_carry = mask_nonzero(t[k]);
  uint32_t reduced[kMaxMontWords];
  uint32_t borrow = sub_words_into(reduced, t, m, k);
  select_words(t, reduced, k, has_carry);
  copy_words(out, t, k);
  uint32_t left = (t[k] - borrow) & has_carry;
  return left ? -1 : 0;
}

int ce_mont_from(uint32_t *out, const uint32_t *x, const uint32_t *m, uint32_t k, uint32_t n0) {
  uint32_t one[kMaxMontWords];
  zero_words(one, k);
  one[0] = 1;
  uint32_t t[kMaxMontWords];
  int rc = ce_mont_mul(t, x, one, m, k, n0);
  reduce_once(t, m, k);
  copy_words(out, t, k);
  return rc;
}

// Exponentiations on 64-bit limbs ------------------------------------------------
//
// The exponentiations run their Montgomery products on 64-bit limbs with
// 128-bit intermediate products; numbers enter and leave as 32-bit words.
// For a k-word modulus the limb count is L = ceil(k / 2) and R = 2^(64L):
// the limb products keep every value fully reduced (below m), so the results
// are exactly those of the word layer.

namespace {

typedef unsigned __int128 u128;

constexpr uint32_t kMaxLimbs = (kMaxMontWords + 1) / 2;
// Table storage of the fixed window, in limbs, held to the stack budget of the
// private operation: sixteen entries (a 4-bit window) for moduli up to 1024
// bits, eight up to 2048 bits, four up to 4096 bits, two beyond.
constexpr uint32_t kWindowTableLimbs = 16 * 16;

struct Mont64 {
  uint64_t m[kMaxLimbs];
  uint32_t limbs;
  uint64_t n0;  // -m^-1 mod 2^64
};

void limbs_from_words(uint64_t *out, const uint32_t *w, uint32_t k) {
  for (uint32_t i = 0; i < k / 2; ++i) out[i] = (uint64_t)w[2 * i] | (uint64_t)w[2 * i + 1] << 32;
  if (k & 1) out[k / 2] = w[k - 1];
}

void words_from_limbs(uint32_t *out, const uint64_t *l, uint32_t k) {
  for (uint32_t i = 0; i < k; ++i) out[i] = (uint32_t)(l[i / 2] >> (32 * (i & 1)));
}

void copy_limbs(uint64_t *dst, const uint64_t *src, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) dst[i] = src[i];
}

void swap_limbs(uint64_t *a, uint64_t *b, uint32_t n, uint64_t mask) {
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t t = (a[i] ^ b[i]) & mask;
    a[i] ^= t;
    b[i] ^= t;
  }
}

// m is odd and checked by the caller. Each Newton step doubles the correct
// low bits: 5 (from 3m xor 2) to 10, 20, 40, 80.
uint64_t inv64(uint64_t a) {
  uint64_t x = (3 * a) ^ 2;
  for (int i = 0; i < 4; ++i) x *= 2 - a * x;
  return x;
}

void mont64_init(Mont64 *ctx, const uint32_t *m, uint32_t k) {
  ctx->limbs = (k + 1) / 2;
  limbs_from_words(ctx->m, m, k);
  ctx->n0 = 0 - inv64(ctx->m[0]);
}

// t (limbs + 1 limbs, below 2m) into out, less m when not below m; the
// subtraction always runs and a mask keeps one of the two.
void mont64_final(uint64_t *out, const uint64_t *t, const Mont64 &ctx) {
  const uint32_t n = ctx.limbs;
  uint64_t d[kMaxLimbs];
  uint64_t borrow = 0;
  for (uint32_t j = 0; j < n; ++j) {
    u128 diff = (u128)t[j] - ctx.m[j] - borrow;
    d[j] = (uint64_t)diff;
    borrow = (uint64_t)(diff >> 64) & 1;
  }
  // t >= m unless the subtraction borrowed beyond the top limb.
  uint64_t keep_t = 0 - (uint64_t)((t[n] - borrow) >> 63);
  for (uint32_t j = 0; j < n; ++j) out[j] = (t[j] & keep_t) | (d[j] & ~keep_t);
}

// out = t / R mod m for t (2 n + 1 limbs) below m R: one limb of t cleared
// per pass, the carries of the passes collected in the top limb. out may be t.
void mont64_reduce(uint64_t *out, uint64_t *t, const Mont64 &ctx) {
  const uint32_t n = ctx.limbs;
  const uint64_t *m = ctx.m;
  uint64_t carry_top = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t u = t[i] * ctx.n0;
    uint64_t c = 0;
#pragma GCC unroll 4
    for (uint32_t j = 0; j < n; ++j) {
      u128 s = (u128)u * m[j] + t[i + j] + c;
      t[i + j] = (uint64_t)s;
      c = (uint64_t)(s >> 64);
    }
    u128 s = (u128)t[i + n] + c + carry_top;
    t[i + n] = (uint64_t)s;
    carry_top = (uint64_t)(s >> 64);
  }
  t[2 * n] = carry_top;
  mont64_final(out, t + n, ctx);
}

// out = a b / R mod m for a, b below m; out may be a or b. The whole product
// first, a row per limb of a, then the reduction.
void mont64_mul(uint64_t *out, const uint64_t *a, const uint64_t *b, const Mont64 &ctx) {
  const uint32_t n = ctx.limbs;
  uint64_t t[2 * kMaxLimbs + 1];
  for (uint32_t j = 0; j < n; ++j) t[j] = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t ai = a[i];
    uint64_t c = 0;
#pragma GCC unroll 4
    for (uint32_t j = 0; j < n; ++j) {
      u128 s = (u128)ai * b[j] + t[i + j] + c;
      t[i + j] = (uint64_t)s;
      c = (uint64_t)(s >> 64);
    }
    t[i + n] = c;
  }
  mont64_reduce(out, t, ctx);
}

// out = a^2 / R mod m: the cross products once and doubled, the squares on
// the diagonal, then the reduction; out may be a.
void mont64_sqr(uint64_t *out, const uint64_t *a, const Mont64 &ctx) {
  const uint32_t n = ctx.limbs;
  uint64_t t[2 * kMaxLimbs + 1];
  for (uint32_t j = 0; j <= 2 * n; ++j) t[j] = 0;
  for (uint32_t i = 0; i + 1 < n; ++i) {
    const uint64_t ai = a[i];
    uint64_t c = 0;
#pragma GCC unroll 4
    for (uint32_t j = i + 1; j < n; ++j) {
      u128 s = (u128)ai * a[j] + t[i + j] + c;
      t[i + j] = (uint64_t)s;
      c = (uint64_t)(s >> 64);
    }
    t[i + n] = c;
  }
  uint64_t top_bit = 0;
  for (uint32_t j = 0; j < 2 * n; ++j) {
    uint64_t v = t[j];
    t[j] = (v << 1) | top_bit;
    top_bit = v >> 63;
  }
  uint64_t c = 0;
  for (uint32_t i = 0; i < n; ++i) {
    u128 sq = (u128)a[i] * a[i];
    u128 s = (u128)t[2 * i] + (uint64_t)sq + c;
    t[2 * i] = (uint64_t)s;
    s = (u128)t[2 * i + 1] + (uint64_t)(sq >> 64) + (uint64_t)(s >> 64);
    t[2 * i + 1] = (uint64_t)s;
    c = (uint64_t)(s >> 64);
  }
  mont64_reduce(out, t, ctx);
}

// x (k words, below m) into limbs of x R mod m.
int mont64_to(uint64_t *out, const uint32_t *x, const uint32_t *m, uint32_t k, bool constant_time) {
  uint32_t w[kMaxMontWords];
  int rc = mont_to(w, x, m, k, k + (k & 1), constant_time);
  limbs_from_words(out, w, k);
  tzbsp_memset_byte(w, 0, sizeof(w));
  return rc;
}

// limbs of x R mod m back to k words of x: the reduction alone, x / R.
void mont64_from(uint32_t *out, const uint64_t *x, const Mont64 &ctx, uint32_t k) {
  uint64_t t[2 * kMaxLimbs + 1];
  for (uint32_t j = 0; j <= 2 * ctx.limbs; ++j) t[j] = j < ctx.limbs ? x[j] : 0;
  mont64_reduce(t, t, ctx);  // the result overwrites only limbs already read
  words_from_limbs(out, t, k);
  tzbsp_memset_byte(t, 0, sizeof(t));
}

// The width-bit digit of d (d_len words) whose lowest bit is pos; bits
// above the top word read as zero.
uint32_t exponent_digit(const uint32_t *d, uint32_t d_len, uint32_t pos, uint32_t width) {
  uint32_t word = pos / 32, shift = pos % 32;
  uint64_t bits = d[word];
  if (word + 1 < d_len) bits |= (uint64_t)d[word + 1] << 32;
  return (uint32_t)(bits >> shift) & ((1u << width) - 1);
}

}  // namespace

int ce_mont_exp_window(uint32_t *out, const uint32_t *base, const uint32_t *e, const uint32_t *m,
                       uint32_t k, uint32_t e_len, uint32_t *w0, uint32_t *w1, uint32_t *w2,
                       uint32_t *w3) {
  // w0..w3 stay unused: the limbs live on the stack.
  uint32_t n0;
  if (k < 2 || k > kMaxMontWords - 1 || ce_words_cmp(base, m, k) >= 0 || m[k - 1] == 0 ||
      !mont_n0(m, &n0)) {
    zero_words(out, k);
    return -1;
  }
  int32_t top = ce_words_top_bit(e, e_len);
  if (top == -2) {
    zero_words(out, k);
    return -1;
  }
  if (top == -1) {
    zero_words(out, k);
    out[0] = 1;
    return 0;
  }
  if (top == 0) {
    copy_words(out, base, k);
    return 0;
  }
  Mont64 ctx;
  mont64_init(&ctx, m, k);
  const uint32_t n = ctx.limbs;
  uint64_t x[kMaxLimbs], x2[kMaxLimbs], x3[kMaxLimbs], acc[kMaxLimbs];
  int rc = mont64_to(x, base, m, k, false);
  mont64_sqr(x2, x, ctx);
  bool need_cube = false;
  for (int32_t pos = 0; pos <= top; pos += 2)
    if (((e[pos / 32] >> (pos % 32)) & 3) == 3) need_cube = true;
  if (need_cube) mont64_mul(x3, x2, x, ctx);
  const uint64_t *table[4] = {nullptr, x, x2, x3};

  // The top digit 1 starts from x^2 with one squaring owed.
  int32_t pos = top & ~1;
  uint32_t digit = (e[pos / 32] >> (pos % 32)) & 3;
  copy_limbs(acc, digit == 1 ? x2 : table[digit], n);
  int owed = digit == 1 ? 1 : 2;
  for (pos -= 2; pos >= 0; pos -= 2) {
    for (int s = 0; s < owed; ++s) mont64_sqr(acc, acc, ctx);
    owed = 2;
    digit = (e[pos / 32] >> (pos % 32)) & 3;
    if (digit) mont64_mul(acc, acc, table[digit], ctx);
  }
  mont64_from(out, acc, ctx, k);
  if (rc) {
    zero_words(out, k);
    return -1;
  }
  return 0;
}

int ce_mont_exp_ladder(uint32_t *out, const uint32_t *base, const uint32_t *d, const uint32_t *m,
                       uint32_t k, uint32_t d_len) {
  uint32_t n0;
  if (k < 2 || k > kMaxMontWords - 1 || !mont_n0(m, &n0)) {
    zero_words(out, k);
    return -1;
  }
  Mont64 ctx;
  mont64_init(&ctx, m, k);
  const uint32_t n = ctx.limbs;
  uint64_t r0[kMaxLimbs], r1[kMaxLimbs];
  // out holds the number 1 until the result: base is read first.
  int rc = mont64_to(r1, base, m, k, true);
  zero_words(out, k);
  out[0] = 1;
  rc |= mont64_to(r0, out, m, k, true);
  // Invariant r1 = r0 * base; leading zero bits keep r0 = 1, so every bit of
  // d_len words is processed the same way.
  for (uint32_t bit = 32 * d_len; bit-- > 0;) {
    uint64_t mask = 0 - (uint64_t)((d[bit / 32] >> (bit % 32)) & 1);
    swap_limbs(r0, r1, n, mask);
    mont64_mul(r1, r0, r1, ctx);
    mont64_sqr(r0, r0, ctx);
    swap_limbs(r0, r1, n, mask);
  }
  mont64_from(out, r0, ctx, k);
  tzbsp_memset_byte(r0, 0, sizeof(r0));
  tzbsp_memset_byte(r1, 0, sizeof(r1));
  if (rc) {
    zero_words(out, k);
    return -1;
  }
  return 0;
}

int ce_mont_exp_fixed_window(uint32_t *out, const uint32_t *base, const uint32_t *d,
                             const uint32_t *m, uint32_t k, uint32_t d_len) {
  uint32_t n0;
  if (k < 2 || k > kMaxMontWords - 1 || !mont_n0(m, &n0)) {
    zero_words(out, k);
    return -1;
  }
  Mont64 ctx;
  mont64_init(&ctx, m, k);
  const uint32_t n = ctx.limbs;
  // The widest window whose table fits.
  uint32_t width = 4;
  while ((n << width) > kWindowTableLimbs) --width;
  const uint32_t entries = 1u << width;
  uint64_t table[kWindowTableLimbs], acc[kMaxLimbs], pick[kMaxLimbs];
  // out holds the number 1 until the result: base is read first.
  int rc = mont64_to(table + n, base, m, k, true);
  zero_words(out, k);
  out[0] = 1;
  rc |= mont64_to(table, out, m, k, true);
  for (uint32_t i = 2; i < entries; ++i)
    mont64_mul(table + i * n, table + (i - 1) * n, table + n, ctx);

  // Every entry is read for every digit and kept under the digit's mask.
  auto select_entry = [&](uint64_t *dst, uint32_t digit) {
    for (uint32_t j = 0; j < n; ++j) dst[j] = 0;
    for (uint32_t i = 0; i < entries; ++i) {
      uint64_t mask = 0 - (uint64_t)(~mask_nonzero(digit ^ i) & 1);
      for (uint32_t j = 0; j < n; ++j) dst[j] |= table[i * n + j] & mask;
    }
  };
  // An exponent without words is zero: the result is 1 (table entry 0).
  const uint32_t bits = 32 * d_len;
  uint32_t pos = bits == 0 ? 0 : (bits - 1) / width * width;
  select_entry(acc, bits == 0 ? 0 : exponent_digit(d, d_len, pos, width));
  while (pos > 0) {
    pos -= width;
    for (uint32_t s = 0; s < width; ++s) mont64_sqr(acc, acc, ctx);
    select_entry(pick, exponent_digit(d, d_len, pos, width));
    mont64_mul(acc, acc, pick, ctx);
  }
  mont64_from(out, acc, ctx, k);
  tzbsp_memset_byte(table, 0, sizeof(table));
  tzbsp_memset_byte(acc, 0, sizeof(acc));
  tzbsp_memset_byte(pick, 0, sizeof(pick));
  if (rc) {
    zero_words(out, k);
    return -1;
  }
  return 0;
}
