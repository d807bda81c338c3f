// The raw RSA operation over ce_bignum numbers: public exponentiation with
// the 2-bit window, private exponentiation blinded on a multiple of the
// modulus, and the private operation in CRT form.
#ifndef SECURE_CRYPTO_CE_RSA_H_
#define SECURE_CRYPTO_CE_RSA_H_

#include <stdint.h>

#include "secure/crypto/ce_bignum.h"

enum : uint32_t {
  kCeRsaPublic = 0,
  kCeRsaPrivate = 1,
  kCeRsaPrivateCrt = 2,
};

// The caller owns the record and its numbers. Every key carries n (the
// output length is n's byte length); a CRT key carries e as well, which is
// used to check each result.
struct ce_rsa_key {
  uint32_t type;
  ce_bignum *e;
  ce_bignum *d;
  ce_bignum *n;
  ce_bignum *p;
  ce_bignum *q;
  ce_bignum *qInv;
  ce_bignum *dP;
  ce_bignum *dQ;
};

// CRT view of a number.
struct ce_bn_span {
  uint32_t *words;
  uint32_t count;
};

// out = base^e mod n over n.used words. 0 or 1. base is zero-extended to
// n.used words in place. Uses one scratch block shared by all callers.
int ce_rsa_exp_public(ce_bignum *out, ce_bignum *base, const ce_bignum *e, const ce_bignum *n);
// Gives the public exponentiation's work numbers back to the kernel heap;
// the next public exponentiation allocates them again (host tests, which set
// the kernel heap up afresh for every case).
void ce_rsa_release_public_scratch(void);
// out = base^d mod n, blinded. 0 or 1.
int ce_rsa_exp_private(ce_bignum *out, ce_bignum *base, const ce_bignum *d, const ce_bignum *n);
// out = in^d mod n through the CRT components of a type-2 key. 0; 6 key or
// arguments refused; 1 recombination or result check failed; 4; 5; -1.
int ce_rsa_crt(const ce_rsa_key *key, const ce_bignum *in, ce_bignum *out);
// The raw RSA operation on big-endian bytes; mode 0 public, 1 private. An
// input of up to 516 bytes is the number it spells; a value not below n
// fails (1). The result is written right-aligned over the
// modulus length, which is stored in *output_length (also with result 4
// when the capacity is too small).
int ce_rsa_primitive(const ce_rsa_key *key, const uint8_t *input, uint32_t input_length,
                     uint8_t *output, int32_t *output_length, uint32_t mode);

#endif  // SECURE_CRYPTO_CE_RSA_H_
