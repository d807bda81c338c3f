// The P-256 calls that the security services use: thin wrappers over the
// curve code of secure/crypto/ecc_p256.h that check their pointers and fold
// its results into the values below.
#ifndef SECURE_SECURITY_P256_H_
#define SECURE_SECURITY_P256_H_

#include <stdint.h>

#include "secure/crypto/ecc_p256.h"

// A missing argument.
constexpr int TZBSP_P256_NULL = 16;

extern "C" {

// A random private key in [1, n - 1] and its public point: 0, 1 when the
// random source fails, 16.
int tzbsp_p256_gen_keypair(ecc_affine_point* public_key, ecc_bigval* private_key);
// d times the peer point, which must be a valid point: non-zero on success,
// 0 for an invalid peer, a result at infinity or a missing argument.
int tzbsp_p256_ecdh(ecc_affine_point* out, const ecc_bigval* private_key,
                    const ecc_affine_point* peer);
// ECDSA signature {r, s} of the digest value with a fresh random nonce: 0, 1
// when the random source fails, 16.
int tzbsp_p256_ecdsa_sign(const ecc_bigval* digest, const ecc_bigval* private_key,
                          ecc_bigval signature[2]);
// 0 when the signature is valid, 1 when it is not, 16.
int tzbsp_p256_ecdsa_verify(const ecc_bigval* digest, const ecc_affine_point* public_key,
                            const ecc_bigval signature[2]);
// Non-zero when the point satisfies the curve equation (0 for a missing one).
int tzbsp_p256_is_on_curve(const ecc_affine_point* point);
// d times the base point: 0 or 16.
int tzbsp_p256_mult_base(ecc_affine_point* out, const ecc_bigval* private_key);

}  // extern "C"

#endif  // SECURE_SECURITY_P256_H_
