// The RSA public operation for keys of any bit length. The crypto library's
// windowed exponentiation takes only moduli of two or more words whose top
// word is at least 2^30; these routines send every other odd modulus
// through a word-level Montgomery exponentiation, so that a key whose bit
// length is not within two bits of a multiple of 32 verifies as well.
// Public values only: nothing here runs in constant time.
#ifndef SECURE_SECURITY_RSA_PUBLIC_H_
#define SECURE_SECURITY_RSA_PUBLIC_H_

#include <stdint.h>

#include "secure/crypto/ce_bignum.h"
#include "secure/crypto/ce_rsa.h"
#include "secure/crypto/ce_rsa_padding.h"

// out = s ^ e mod n over n.used words for an odd n and s below n. 0, or 1
// when the numbers are refused or the exponentiation fails.
int rsa_public_exp(ce_bignum* out, const ce_bignum* s, const ce_bignum* e, const ce_bignum* n);

// Writes the number as exactly len big-endian bytes (leading zeros kept,
// higher words dropped).
void rsa_public_fixed_bytes(const ce_bignum& bn, uint8_t* out, uint32_t len);

// ce_rsa_verify_signature for a public key of any length, with its
// arguments and results (0 valid; 1 invalid or failed; 6 bad argument),
// for PKCS#1 v1.5 and PSS signatures.
int rsa_public_verify_signature(const ce_rsa_key* key, uint32_t padding,
                                const ce_rsa_pss_params* params, uint32_t hash_id,
                                const uint8_t* hash, int32_t hash_length, const uint8_t* signature,
                                int32_t signature_length);

#endif  // SECURE_SECURITY_RSA_PUBLIC_H_
