/*
 * Raises numbers to a public exponent and checks RSA signatures, choosing between the crypto
 * library and a local Montgomery loop by the size of the modulus. Both entry points make that
 * choice with library_modulus, so they agree on the path for a given key. On the local path a
 * signature becomes a number, is exponentiated, and is written back at fixed width before the
 * padding is compared. No state is kept between calls.
 */
#include "secure/security/rsa_public.h"

#include <string.h>

#include "secure/kernel/devcfg.h"

namespace {

// The moduli the crypto library's windowed exponentiation takes.
bool library_modulus(const ce_bignum& n) {
  // A 2047-bit modulus has 31 bits in its top word and goes to the library; a 2045-bit one has 29
  // and takes the local loop.
  return n.used >= 2 && n.words[n.used - 1] >= (1u << 30);
}

// s^e mod n for the other moduli: Montgomery products over the word layer,
// R = 2^(32k); s R mod n comes from doubling s 32k times.
bool exp_any_modulus(ce_bignum* out, const ce_bignum& s, const ce_bignum& e, const ce_bignum& n) {
  const uint32_t k = static_cast<uint32_t>(n.used);
  const uint32_t* m = n.words;
  uint32_t x[kCeBignumWords] = {}, acc[kCeBignumWords], t[kCeBignumWords];
  for (uint32_t i = 0; i < k && i < static_cast<uint32_t>(s.used); ++i) x[i] = s.words[i];
  // Each round doubles x modulo n. The bit shifted out of the top word counts as 2^(32k), so a
  // carry calls for a subtraction even when the remaining words compare below m. Because x starts
  // below n, one subtraction per round is enough.
  for (uint32_t i = 0; i < 32 * k; ++i) {
    const uint32_t carry = x[k - 1] >> 31;
    for (uint32_t j = k - 1; j > 0; --j) x[j] = (x[j] << 1) | (x[j - 1] >> 31);
    x[0] <<= 1;
    if (carry != 0 || ce_words_cmp(x, m, k) >= 0) ce_words_sub(x, m, k);
  }
  const uint32_t n0 = 0u - ce_words_inv32(m[0]);
  const int32_t top = ce_words_top_bit(e.words, static_cast<uint32_t>(e.used));
  if (top < 0) return false;
  memcpy(acc, x, sizeof(acc));
  int rc = 0;
  // The top exponent bit is already used up by starting acc at x. For e = 65537, top is 16:
  // sixteen squarings follow, and only bit 0 adds a multiplication.
  for (int32_t bit = top - 1; bit >= 0; --bit) {
    rc |= ce_mont_mul(t, acc, acc, m, k, n0);
    if ((e.words[bit / 32] >> (bit % 32)) & 1) {
      rc |= ce_mont_mul(acc, t, x, m, k, n0);
    } else {
      memcpy(acc, t, sizeof(acc));
    }
  }
  rc |= ce_mont_from(out->words, acc, m, k, n0);
  out->used = static_cast<int32_t>(k);
  return rc == 0;
}

bool number_ok(const ce_bignum* bn) {
  return bn != nullptr && bn->used >= 0 && bn->used <= kCeBignumWords;
}

}  // namespace

void rsa_public_fixed_bytes(const ce_bignum& bn, uint8_t* out, uint32_t len) {
  for (uint32_t i = 0; i < len; ++i) {
    const uint32_t w = i / 4;
    // Byte i counts from the least significant end: with len 6, word 0 fills out[5] down to out[2]
    // and word 1 fills out[1] and out[0].
    out[len - 1 - i] =
        w < static_cast<uint32_t>(bn.used) ? uint8_t(bn.words[w] >> (8 * (i % 4))) : 0;
  }
}

int rsa_public_exp(ce_bignum* out, const ce_bignum* s, const ce_bignum* e, const ce_bignum* n) {
  // The used test comes before words[0] is read. An even modulus has no inverse modulo 2^32, which
  // the Montgomery step needs.
  if (out == nullptr || !number_ok(s) || !number_ok(e) || !number_ok(n) || n->used == 0 ||
      (n->words[0] & 1) == 0 || ce_bn_compare(s, n) >= 0) {
    return kCeFailed;
  }
  if (!library_modulus(*n)) return exp_any_modulus(out, *s, *e, *n) ? kCeOk : kCeFailed;
  ce_bignum base = *s;  // the library widens its base in place
  return ce_rsa_exp_public(out, &base, e, n) == 0 ? kCeOk : kCeFailed;
}

int rsa_public_verify_signature(const ce_rsa_key* key, uint32_t padding,
                                const ce_rsa_pss_params* params, uint32_t hash_id,
                                const uint8_t* hash, int32_t hash_length, const uint8_t* signature,
                                int32_t signature_length) {
  if (signature == nullptr || key == nullptr || !number_ok(key->n)) return kCeBadArgument;
  if (library_modulus(*key->n)) {
    return ce_rsa_verify_signature(key, padding, params, hash_id, hash, hash_length, signature,
                                   signature_length);
  }
  // The same checks over the word-level exponentiation (RSAVP1, then the
  // encoding), for PKCS#1 v1.5 and PSS.
  if (padding != kCePaddingPkcs1 && padding != kCePaddingPss) return kCeFailed;
  if (key->type != kCeRsaPublic || !number_ok(key->e)) return kCeBadArgument;
  const int32_t k = ce_bn_byte_length(key->n);
  // The exact bit length matters to the padding: a 2045-bit modulus still has k = 256 bytes, but
  // bits is 2045.
  const int32_t bits = ce_words_top_bit(key->n->words, static_cast<uint32_t>(key->n->used)) + 1;
  if (k <= 0 || signature_length != k) return kCeFailed;
  ce_bignum s, m = {};
  if (ce_bn_from_bytes(&s, signature, static_cast<uint32_t>(k)) != 0 ||
      rsa_public_exp(&m, &s, key->e, key->n) != 0) {
    return kCeFailed;
  }
  uint8_t opened[kCeBignumMaxBytes], expect[kCeBignumMaxBytes];
  rsa_public_fixed_bytes(m, opened, static_cast<uint32_t>(k));
  int rc = kCeFailed;
  if (padding == kCePaddingPkcs1) {
    int32_t length = k;
    rc = ce_rsa_pkcs1_encode(hash, hash_length, 1, bits, hash_id, expect, &length);
    if (rc == kCeOk && (length != k || tzbsp_memcmp_consttime(expect, opened, uint32_t(k)) != 0)) {
      rc = kCeFailed;
    }
  } else if (params != nullptr && params->salt_length >= 0 && hash_length >= 0) {
    rc = ce_rsa_pss_verify(hash, uint64_t(hash_length), opened, uint64_t(k),
                           uint64_t(params->salt_length), uint64_t(bits), params->hash_id);
  }
  return rc == kCeOk ? kCeOk : kCeFailed;
}
