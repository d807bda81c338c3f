// RSA paddings of RFC 8017 (PKCS#1 v1.5, PSS and OAEP with MGF1) and the
// signature operations over the raw RSA operation of ce_rsa.h.
//
// Hash ids: 1 (PKCS#1 v1.5 signatures only) means data placed without a
// DigestInfo prefix; 2 SHA-1, 3 SHA-256, 4 SHA-224, 5 SHA-384, 6 SHA-512.
// MGF1, PSS and OAEP hash through the kernel hash API, which serves SHA-1 and
// SHA-256.
#ifndef SECURE_CRYPTO_CE_RSA_PADDING_H_
#define SECURE_CRYPTO_CE_RSA_PADDING_H_

#include <stdint.h>

#include "secure/crypto/ce_rsa.h"

enum : int {
  kCePadUnsupported = 8,
  kCePssInconsistent = 0x1000,
  kCeMessageTooLong = 0x1004,
};

// Padding types of ce_rsa_sign and ce_rsa_verify_signature.
enum : uint32_t {
  kCePaddingPkcs1 = 1,
  kCePaddingPss = 4,
  kCePaddingRaw = 5,
  kCePaddingPssAnySalt = 6,  // verification takes the salt length (>= 20) from the block
};

struct ce_rsa_pss_params {
  uint32_t hash_id;  // for the hash and for MGF1
  int32_t salt_length;
};

// One row per hash id (rows 0, 1 and 7 are empty).
struct ce_hash_info {
  uint32_t digest_length;
  uint32_t block_length;
  uint32_t oid[16];
  uint32_t oid_arcs;
  uint8_t prefix[32];  // DER DigestInfo up to the digest
  uint32_t prefix_length;
};
extern const ce_hash_info ce_hash_info_table[8];

// Block type 1 (signature) or 2 (encryption) over ceil(modulus_bits / 8)
// bytes; *length holds the capacity and receives the block length.
int ce_rsa_pkcs1_encode(const uint8_t *data, int32_t data_length, uint32_t block_type,
                        int32_t modulus_bits, uint32_t hash_id, uint8_t *out, int32_t *length);
// Type 2 only; *length holds the capacity and receives the message length.
int ce_rsa_pkcs1_decode(const uint8_t *block, int32_t block_length, uint32_t block_type,
                        int32_t modulus_bits, uint8_t *out, int32_t *length);
int ce_rsa_mgf1(uint32_t hash_id, const uint8_t *seed, uint64_t seed_length, uint8_t *mask,
                uint64_t mask_length);
int ce_rsa_pss_encode(const uint8_t *mhash, uint64_t hash_length, uint64_t salt_length,
                      uint64_t modulus_bits, uint32_t hash_id, uint8_t *out, uint64_t *length);
int ce_rsa_pss_verify(const uint8_t *mhash, uint64_t hash_length, const uint8_t *block,
                      uint64_t block_length, uint64_t salt_length, uint64_t modulus_bits,
                      uint32_t hash_id);
int ce_rsa_pss_verify_any_salt(const uint8_t *mhash, uint64_t hash_length, const uint8_t *block,
                               uint64_t block_length, uint64_t modulus_bits, uint32_t hash_id);
// Modes 2..7: {SHA-1, SHA-1}, {SHA-256, SHA-256}, {SHA-224, SHA-224},
// {SHA-384, SHA-384}, {SHA-512, SHA-512}, {SHA-256, SHA-1 for MGF1}.
int ce_rsa_oaep_encode(const uint8_t *message, uint64_t length, const uint8_t *label,
                       uint64_t label_length, uint64_t modulus_bits, uint32_t mode, uint8_t *out,
                       uint64_t *capacity);
int ce_rsa_oaep_decode(const uint8_t *block, uint64_t block_length, const uint8_t *label,
                       uint64_t label_length, uint64_t modulus_bits, uint32_t mode, uint8_t *out,
                       uint64_t *length);
// 0; 6 bad argument; 1 for every other failure.
int ce_rsa_sign(const ce_rsa_key *key, uint32_t padding, const ce_rsa_pss_params *params,
                uint32_t hash_id, const uint8_t *hash, int32_t hash_length, uint8_t *signature,
                int32_t *signature_length);
// 0 valid; 1 invalid or failed; 6 bad argument.
int ce_rsa_verify_signature(const ce_rsa_key *key, uint32_t padding,
                            const ce_rsa_pss_params *params, uint32_t hash_id, const uint8_t *hash,
                            int32_t hash_length, const uint8_t *signature,
                            int32_t signature_length);
// Replaces every zero byte with a non-zero random one; 1 when the random
// source keeps failing.
int ce_rsa_fill_nonzero(uint8_t *buffer, uint32_t length);

#endif  // SECURE_CRYPTO_CE_RSA_PADDING_H_
