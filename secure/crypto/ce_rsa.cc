#include "secure/crypto/ce_rsa.h"

#include "secure/crypto/crypto_interim.h"

namespace {

constexpr uint32_t kHalfWords = 64;  // longest CRT prime
constexpr uint32_t kBlindedWords = kCeBignumWords + 3;

// Four work numbers for every public exponentiation, allocated on first use
// and kept; public exponentiations must not run on two CPUs at once.
uint32_t *g_public_scratch = nullptr;

void copy_words(uint32_t *dst, const uint32_t *src, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) dst[i] = src[i];
}
void zero_words(uint32_t *a, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) a[i] = 0;
}
uint32_t significant_words(const uint32_t *a, uint32_t n) {
  while (n > 0 && a[n - 1] == 0) --n;
  return n;
}
// out (n + m words) = a x b without skipping zero words: for key material.
void mul_consttime(uint32_t *out, const uint32_t *a, uint32_t n, const uint32_t *b, uint32_t m) {
  zero_words(out, n + m);
  for (uint32_t j = 0; j < m; ++j) {
    uint64_t carry = 0;
    for (uint32_t i = 0; i < n; ++i) {
      uint64_t t = (uint64_t)a[i] * b[j] + out[i + j] + carry;
      out[i + j] = (uint32_t)t;
      carry = t >> 32;
    }
    out[n + j] = (uint32_t)carry;
  }
}

// a += w over n words, carrying through every word.
void add_word_consttime(uint32_t *a, uint32_t w, uint32_t n) {
  uint64_t carry = w;
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t s = (uint64_t)a[i] + carry;
    a[i] = (uint32_t)s;
    carry = s >> 32;
  }
}

bool number_ok(const ce_bignum *bn) { return bn && bn->used >= 0 && bn->used <= kCeBignumWords; }

// Zero-extends base to k words; false when base has significant words
// above k (it is then not below a k-word modulus).
bool extend_base(ce_bignum *base, uint32_t k) {
  if ((uint32_t)base->used > k) {
    if (significant_words(base->words, base->used) > k) return false;
  } else {
    zero_words(base->words + base->used, k - base->used);
  }
  return true;
}

int random_words(uint32_t *out, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t b[4];
    if (tzbsp_prng_getdata(b, 4) < 4) return -1;
    out[i] = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
  }
  return 0;
}

// base^d mod n computed on m' = n * r2 with base' = base + n * r1, so the
// ladder never sees the operands themselves.
int exp_blinded(uint32_t *out, const uint32_t *base, const uint32_t *d, const uint32_t *n,
                uint32_t k, uint32_t d_len) {
  uint32_t r[6];
  if (random_words(r, 6)) return -1;
  uint32_t r1[3] = {r[0], r[2], r[4]};
  uint32_t r2[3] = {r[1], r[3], r[5]};
  r2[2] |= 0x80000000u;
  r2[0] |= 1;
  uint32_t blinded[kBlindedWords], modulus[kBlindedWords], reduced[kBlindedWords];
  uint32_t y[kBlindedWords], n_copy[kCeBignumWords];
  const uint32_t kb = k + 3;
  ce_words_mul(blinded, n, k, r1, 3);
  uint32_t carry = tzbsp_bn_add_words(blinded, blinded, base, k);
  ce_words_add_word(blinded + k, carry, 3);
  ce_words_mul(modulus, n, k, r2, 3);
  int rc = ce_words_mod(reduced, blinded, kb, modulus, kb);
  if (rc == 0) rc = ce_mont_exp_ladder(y, reduced, d, modulus, kb, d_len);
  if (rc == 0) {
    copy_words(n_copy, n, k);
    rc = ce_words_mod(out, y, kb, n_copy, k);
  }
  tzbsp_memset_byte(r, 0, sizeof(r));
  tzbsp_memset_byte(r1, 0, sizeof(r1));
  tzbsp_memset_byte(r2, 0, sizeof(r2));
  tzbsp_memset_byte(blinded, 0, sizeof(blinded));
  tzbsp_memset_byte(reduced, 0, sizeof(reduced));
  tzbsp_memset_byte(y, 0, sizeof(y));
  return rc;
}

// Any length: a prime whose top word is short reduces through the same
// Montgomery steps, and the primes of a key may differ in length.
bool prime_ok(const ce_bignum *p) {
  return p && p->used >= 1 && p->used <= (int32_t)kHalfWords && p->words[p->used - 1] != 0 &&
         (p->words[0] & 1);
}
bool component_ok(const ce_bignum *c) {
  return c && c->used >= 0 && c->used <= (int32_t)kHalfWords;
}

// Whether a (a_len words, at most 2 lm) is below m R, R = 2^(32 lm): its
// words from lm up, as a number, are below m.
bool below_m_r(const uint32_t *a, uint32_t a_len, const ce_bn_span &m) {
  uint32_t high[kHalfWords] = {0};
  if (a_len > m.count) copy_words(high, a + m.count, a_len - m.count);
  // The borrow of a subtraction, which reads every word whatever they hold.
  const bool below = ce_words_sub(high, m.words, m.count) != 0;
  tzbsp_memset_byte(high, 0, sizeof(high));
  return below;
}

// out (lm words) = a mod m for a below m R: a Montgomery reduction (a / R,
// below 2 m), full reduction without branches, then back into the ordinary
// domain (x R). Other inputs take the long division; of a key's own
// numbers only those of a prime at least twice as long as the other do.
int span_mod(uint32_t *out, const uint32_t *a, uint32_t a_len, const ce_bn_span &m) {
  const uint32_t lm = m.count;
  a_len = significant_words(a, a_len);
  if (a_len > 2 * lm || !below_m_r(a, a_len, m)) {
    uint32_t m_copy[kHalfWords];
    copy_words(m_copy, m.words, lm);
    return ce_words_mod(out, a, a_len, m_copy, lm);
  }
  uint32_t t[2 * kHalfWords + 2];
  zero_words(t, 2 * lm + 2);
  copy_words(t, a, a_len);
  uint32_t n0 = 0u - ce_words_inv32(m.words[0]);
  for (uint32_t i = 0; i < lm; ++i) {
    uint32_t u = t[i] * n0;
    uint64_t carry = 0;
    for (uint32_t j = 0; j < lm; ++j) {
      uint64_t s = (uint64_t)u * m.words[j] + t[i + j] + carry;
      t[i + j] = (uint32_t)s;
      carry = s >> 32;
    }
    for (uint32_t j = i + lm; j < 2 * lm + 2; ++j) {
      uint64_t s = (uint64_t)t[j] + carry;
      t[j] = (uint32_t)s;
      carry = s >> 32;
    }
  }
  // t[lm .. 2lm] < 2m: the masked subtractions bring it below m.
  uint32_t *x = t + lm;
  for (int round = 0; round < 4; ++round) {
    uint32_t diff[kHalfWords + 1];
    uint64_t borrow = 0;
    for (uint32_t j = 0; j <= lm; ++j) {
      uint64_t d = (uint64_t)x[j] - (j < lm ? m.words[j] : 0) - borrow;
      diff[j] = (uint32_t)d;
      borrow = (d >> 32) & 1;
    }
    uint32_t keep = 0u - (uint32_t)borrow;  // all ones: x < m, keep x
    for (uint32_t j = 0; j <= lm; ++j) x[j] = (x[j] & keep) | (diff[j] & ~keep);
  }
  int rc = ce_mont_to_consttime(out, x, m.words, lm);
  tzbsp_memset_byte(t, 0, sizeof(t));
  return rc;
}

// m1 = c^dP mod p with the exponent blinded as dP + r (p - 1).
int span_exp(uint32_t *out, const ce_bn_span &c, const ce_bn_span &p, const ce_bn_span &dp) {
  const uint32_t lp = p.count;
  // The exponent is used whole: dP may be longer than p (an unreduced d mod
  // (p - 1) is still a valid exponent), so the sum runs over the longer of
  // r (p - 1) and dP, and one word more for its carry.
  const uint32_t ld = dp.count > lp + 2 ? dp.count + 1 : lp + 2;
  uint32_t base[kHalfWords] = {0}, exponent[kHalfWords + 2] = {0}, p_minus_1[kHalfWords] = {0};
  uint32_t r[2];
  if (random_words(r, 2)) return -1;
  int rc = span_mod(base, c.words, c.count, p);
  copy_words(p_minus_1, p.words, lp);
  p_minus_1[0] &= ~1u;
  mul_consttime(exponent, p_minus_1, lp, r, 2);
  uint32_t d_ext[kHalfWords + 2];
  zero_words(d_ext, ld);
  copy_words(d_ext, dp.words, dp.count);
  ce_words_add(exponent, d_ext, ld);
  if (rc == 0) rc = ce_mont_exp_fixed_window(out, base, exponent, p.words, lp, ld);
  tzbsp_memset_byte(base, 0, sizeof(base));
  tzbsp_memset_byte(exponent, 0, sizeof(exponent));
  tzbsp_memset_byte(d_ext, 0, sizeof(d_ext));
  tzbsp_memset_byte(r, 0, sizeof(r));
  return rc;
}

ce_bn_span span_of(const ce_bignum *bn) {
  return ce_bn_span{const_cast<uint32_t *>(bn->words), (uint32_t)bn->used};
}

struct CrtWork {
  uint32_t m1[kHalfWords], m2[kHalfWords], m2p[kHalfWords], h[kHalfWords], h2[kHalfWords];
  uint32_t product[2 * kHalfWords];
  uint32_t result[kCeBignumWords];
  uint32_t check[kCeBignumWords], n_copy[kCeBignumWords];
  uint32_t w[4][kCeBignumWords];
};

// out = c^d mod n through the CRT: m1 = c^dP mod p, m2 = c^dQ mod q,
// h = (m1 - m2) qInv mod p, out = m2 + h q; then out^e must give c back.
int crt_exp(const ce_rsa_key *key, const ce_bignum *in, ce_bignum *out) {
  ce_bn_span p = span_of(key->p), q = span_of(key->q), c = span_of(in);
  const uint32_t lp = p.count, lq = q.count, l = lp > lq ? lp : lq;
  CrtWork *w = static_cast<CrtWork *>(tzbsp_malloc(sizeof(CrtWork)));
  if (!w) return kCeNoMemory;
  tzbsp_memset_byte(w, 0, sizeof(*w));
  int rc = span_exp(w->m1, c, p, span_of(key->dP));
  if (rc == 0) rc = span_exp(w->m2, c, q, span_of(key->dQ));
  // m2 is below q, which may be far longer than p: it is taken modulo p
  // first, so that one addition of p repairs a negative difference.
  if (rc == 0) rc = span_mod(w->m2p, w->m2, lq, p);
  if (rc == 0) {
    // h = m1 - (m2 mod p) over l words; add p back (at most three times)
    // while it is negative, with masks instead of branches.
    uint32_t p_ext[kHalfWords] = {0};
    copy_words(p_ext, p.words, lp);
    copy_words(w->h, w->m1, l);
    uint32_t negative = (uint32_t)(-ce_words_sub(w->h, w->m2p, l));
    for (int round = 0; round < 3; ++round) {
      uint32_t masked[kHalfWords];
      for (uint32_t j = 0; j < l; ++j) masked[j] = p_ext[j] & (0u - negative);
      uint32_t carry = ce_words_add(w->h, masked, l);
      negative &= ~carry;
    }
    if (negative) rc = kCeFailed;
  }
  if (rc == 0) {
    // qInv is used whole as well: an unreduced one (longer than p) makes a
    // longer product, which the reduction takes by long division.
    const uint32_t lqi = (uint32_t)key->qInv->used > lp ? (uint32_t)key->qInv->used : lp;
    uint32_t qinv[kHalfWords] = {0};
    copy_words(qinv, key->qInv->words, key->qInv->used);
    mul_consttime(w->product, w->h, lp, qinv, lqi);
    rc = span_mod(w->h2, w->product, lp + lqi, p);
  }
  if (rc == 0) {
    mul_consttime(w->result, w->h2, lp, q.words, lq);
    uint32_t carry = tzbsp_bn_add_words(w->result, w->result, w->m2, lq);
    add_word_consttime(w->result + lq, carry, lp);
  }
  // Below p q, so nothing may stand above n's words (else the key is bad).
  const uint32_t kn = (uint32_t)key->n->used;
  uint32_t above = 0;
  for (uint32_t i = kn; i < lp + lq; ++i) above |= w->result[i];
  if (rc == 0 && above) rc = kCeFailed;
  if (rc == 0) {
    // Fault check on the primes, so that it needs nothing of n's top word:
    // n must be p q, and the result raised to e must give the input back
    // modulo p and modulo q (hence modulo n).
    mul_consttime(w->check, p.words, lp, q.words, lq);
    copy_words(w->n_copy, key->n->words, kn);
    if (ce_words_cmp(w->check, w->n_copy, kCeBignumWords) != 0) rc = kCeFailed;
    const ce_bn_span primes[2] = {p, q};
    for (int i = 0; rc == 0 && i < 2; ++i) {
      const ce_bn_span &m = primes[i];
      zero_words(w->h, kHalfWords);
      zero_words(w->h2, kHalfWords);
      rc = span_mod(w->h, w->result, lp + lq, m);
      if (rc == 0) rc = span_mod(w->h2, c.words, c.count, m);
      if (rc == 0)
        rc = ce_mont_exp_window(w->m1, w->h, key->e->words, m.words, m.count, key->e->used, w->w[0],
                                w->w[1], w->w[2], w->w[3]);
      if (rc == 0 && tzbsp_memcmp_consttime(w->m1, w->h2, 4 * m.count) != 0) rc = kCeFailed;
    }
  }
  if (rc == 0) {
    uint32_t len = significant_words(w->result, lp + lq);
    zero_words(out->words, kCeBignumWords);
    copy_words(out->words, w->result, len);
    out->used = (int32_t)(len ? len : 1);
  }
  tzbsp_memset_byte(w, 0, sizeof(*w));
  tzbsp_free(w);
  return rc;
}

}  // namespace

int ce_rsa_exp_public(ce_bignum *out, ce_bignum *base, const ce_bignum *e, const ce_bignum *n) {
  if (!number_ok(out) || !number_ok(base) || !number_ok(e) || !number_ok(n)) return kCeFailed;
  const uint32_t k = (uint32_t)n->used;
  if (!g_public_scratch) {
    g_public_scratch = static_cast<uint32_t *>(tzbsp_malloc(4 * kCeBignumWords * sizeof(uint32_t)));
    if (!g_public_scratch) return kCeFailed;
  }
  if (!extend_base(base, k)) return kCeFailed;
  out->used = (int32_t)k;
  uint32_t *s = g_public_scratch;
  int rc = ce_mont_exp_window(out->words, base->words, e->words, n->words, k, (uint32_t)e->used, s,
                              s + kCeBignumWords, s + 2 * kCeBignumWords, s + 3 * kCeBignumWords);
  return rc ? kCeFailed : kCeOk;
}

void ce_rsa_release_public_scratch(void) {
  if (g_public_scratch) tzbsp_free(g_public_scratch);
  g_public_scratch = nullptr;
}

int ce_rsa_exp_private(ce_bignum *out, ce_bignum *base, const ce_bignum *d, const ce_bignum *n) {
  if (!number_ok(out) || !number_ok(base) || !number_ok(d) || !number_ok(n)) return kCeFailed;
  const uint32_t k = (uint32_t)n->used;
  if (k < 2 || !extend_base(base, k)) return kCeFailed;
  out->used = (int32_t)k;
  int rc = exp_blinded(out->words, base->words, d->words, n->words, k, (uint32_t)d->used);
  return rc ? kCeFailed : kCeOk;
}

int ce_rsa_crt(const ce_rsa_key *key, const ce_bignum *in, ce_bignum *out) {
  if (!key || key->type != kCeRsaPrivateCrt || !prime_ok(key->p) || !prime_ok(key->q) ||
      !component_ok(key->qInv) || !component_ok(key->dP) || !component_ok(key->dQ) ||
      !number_ok(in) || !out || !number_ok(key->n) || key->n->used < 2 || !number_ok(key->e))
    return kCeBadArgument;
  return crt_exp(key, in, out);
}

int ce_rsa_primitive(const ce_rsa_key *key, const uint8_t *input, uint32_t input_length,
                     uint8_t *output, int32_t *output_length, uint32_t mode) {
  if (mode > 1 || !key || !input || !output || !output_length || key->type > 2)
    return kCeBadArgument;
  if ((mode == 1 && key->type == kCeRsaPublic) || (mode == 0 && key->type != kCeRsaPublic))
    return kCeBadArgument;
  const ce_bignum *exponent = key->type == kCeRsaPublic ? key->e : key->d;
  if (!number_ok(key->n)) return kCeBadArgument;
  if (key->type != kCeRsaPrivateCrt && !number_ok(exponent)) return kCeBadArgument;

  ce_bignum *in = nullptr, *result = nullptr;
  int rc = ce_bn_alloc(&in);
  if (rc == 0) rc = ce_bn_alloc(&result);
  if (rc == 0) rc = ce_bn_from_bytes(in, input, input_length);
  // The private operation takes any input as the number it spells, but only
  // a value below n (RSADP: 0 <= c < n): the CRT form would otherwise answer
  // for a value congruent to it. The k-byte ciphertext length is a rule of
  // the decryption operations that call this one.
  if (rc == 0 && mode == 1 && ce_bn_compare(in, key->n) >= 0) rc = kCeFailed;
  if (rc == 0) {
    in->used = (int32_t)((input_length + 3) / 4);
    if (mode == 0) {
      rc = ce_rsa_exp_public(result, in, key->e, key->n);
    } else if (key->type == kCeRsaPrivateCrt) {
      rc = ce_rsa_crt(key, in, result);
    } else {
      rc = ce_rsa_exp_private(result, in, key->d, key->n);
    }
  }
  if (rc == 0) {
    int32_t k = ce_bn_byte_length(key->n);
    if (*output_length < k) {
      *output_length = k;
      rc = kCeTooSmall;
    } else if (ce_bn_byte_length(result) > k) {
      rc = kCeFailed;
    } else {
      *output_length = k;
      tzbsp_memset_byte(output, 0, (uint32_t)k);
      int32_t len = ce_bn_byte_length(result);
      int32_t capacity = len;
      rc = ce_bn_to_bytes(result, output + (k - len), &capacity);
    }
  }
  if (in) tzbsp_memset_byte(in, 0, sizeof(*in));
  if (result) tzbsp_memset_byte(result, 0, sizeof(*result));
  ce_bn_free(in);
  ce_bn_free(result);
  return rc;
}
