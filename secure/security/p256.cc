// The checked P-256 calls (p256.h) and the random source the curve code
// draws its scalars from.
#include "secure/security/p256.h"

#include "secure/crypto/crypto_interim.h"

// Draws exactly length bytes. A short count from tzbsp_prng_getdata gives 1, so a partly filled
// scalar is reported as a failure. A null buffer or a zero length gives 16.
int ecc_os_random(uint8_t* buffer, uint32_t length) {
  if (buffer == nullptr || length == 0) return 16;
  return tzbsp_prng_getdata(buffer, length) == length ? 0 : 1;
}

extern "C" {

int tzbsp_p256_gen_keypair(ecc_affine_point* public_key, ecc_bigval* private_key) {
  if (public_key == nullptr || private_key == nullptr) return TZBSP_P256_NULL;
  return ecc_keypair_generate(public_key, private_key) == 0 ? 0 : 1;
}

int tzbsp_p256_ecdh(ecc_affine_point* out, const ecc_bigval* private_key,
                    const ecc_affine_point* peer) {
  if (out == nullptr || private_key == nullptr || peer == nullptr) return 0;
  // The curve code's result passes through unchanged, with non-zero meaning success, the reverse
  // of the signing calls. That is why a missing argument gives 0 here: TZBSP_P256_NULL would read
  // as success.
  return ecc_ecdh_point(out, private_key, peer);
}

int tzbsp_p256_ecdsa_sign(const ecc_bigval* digest, const ecc_bigval* private_key,
                          ecc_bigval signature[2]) {
  if (digest == nullptr || private_key == nullptr || signature == nullptr) return TZBSP_P256_NULL;
  return ecc_ecdsa_sign(digest, private_key, signature) == 0 ? 0 : 1;
}

int tzbsp_p256_ecdsa_verify(const ecc_bigval* digest, const ecc_affine_point* public_key,
                            const ecc_bigval signature[2]) {
  if (digest == nullptr || public_key == nullptr || signature == nullptr) return TZBSP_P256_NULL;
  // Exactly 1 from the curve code counts as valid; whatever else it returns becomes 1, a refusal.
  return ecc_ecdsa_verify(digest, public_key, signature) == 1 ? 0 : 1;
}

int tzbsp_p256_is_on_curve(const ecc_affine_point* point) {
  // The null test comes first, so the curve code is not called for a missing point.
  return point != nullptr && ecc_point_on_curve(point) ? 1 : 0;
}

int tzbsp_p256_mult_base(ecc_affine_point* out, const ecc_bigval* private_key) {
  if (out == nullptr || private_key == nullptr) return TZBSP_P256_NULL;
  return ecc_point_mul_base(out, private_key);
}

}  // extern "C"
