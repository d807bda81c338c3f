// The cryptography of the quorvel protocol: the device's P-256 private keys
// derived from the crypto engine's hardware key, ECDSA over SHA-256 of
// protocol messages, and ECIES with associated data (P-256 ECDH, KDF2 over
// SHA-256 with a little-endian block counter, AES-128-CBC with PKCS#7
// padding, HMAC-SHA256).
//
// ECIES-AD ciphertext, m the message length, A the associated-data length,
// P = m + 16 - m % 16 the padded length:
//   0 ephemeral X (32) | 32 ephemeral Y (32) | 64 A (4, big-endian) |
//   68 associated data (A) | 68+A P (4) | 72+A ciphertext (P) |
//   72+A+P HMAC-SHA256 tag over bytes 64 .. 72+A+P (32)
// Total A + P + 104.
//
// Keys, shared secrets and KDF output live on the stack of one call and are
// wiped before it returns; none is ever logged.
#ifndef SECURE_SECURITY_QUORVEL_CRYPTO_H_
#define SECURE_SECURITY_QUORVEL_CRYPTO_H_

#include <stdint.h>

#include "secure/crypto/ecc_p256.h"

// A buffer argument of the protocol.
struct quorvel_buffer {
  uint8_t* pu8Buffer;
  uint32_t u32Len;
};

// Result codes.
enum : uint32_t {
  QUORVEL_BAD_ARGUMENT = 4,
  QUORVEL_SIGNATURE_TOO_SHORT = 20,
  QUORVEL_SIGN_FAILED = 21,
  QUORVEL_VERIFY_MISMATCH = 22,
  QUORVEL_BUFFER_TOO_SMALL = 40,
  QUORVEL_NO_SIGNED_DATA = 41,
  QUORVEL_STATE_UNREADABLE = 60,
  QUORVEL_HASH_INIT_FAILED = 90,
  QUORVEL_HASH_UPDATE_FAILED = 91,
  QUORVEL_HASH_FINAL_FAILED = 92,
  QUORVEL_HASH_FREE_FAILED = 93,
  QUORVEL_CIPHER_INIT_FAILED = 94,
  QUORVEL_CIPHER_KEY_FAILED = 95,
  QUORVEL_CIPHER_MODE_FAILED = 96,
  QUORVEL_CIPHER_IV_FAILED = 97,
  QUORVEL_ENCRYPT_FAILED = 98,
  QUORVEL_DECRYPT_FAILED = 99,
  QUORVEL_CIPHER_FREE_FAILED = 100,
  QUORVEL_BAD_DATA = 101,
  QUORVEL_INVALID_ARGUMENTS = 102,
  QUORVEL_HMAC_FAILED = 103,
  QUORVEL_TAG_MISMATCH = 104,
  QUORVEL_KEYGEN_FAILED = 105,
  QUORVEL_ECDH_FAILED = 106,
  QUORVEL_NOT_ON_CURVE = 108,
  QUORVEL_NOT_BLOCK_MULTIPLE = 109,
  QUORVEL_ENGINE_RELEASE_FAILED = 130,
};

// Key types of quorvel_derive_private_key: 0..2 signing keys, 3..5
// encryption keys; 0 and 3 follow the secure status (hardware key when set,
// the open-device key otherwise), 1 and 4 always use the hardware key, 2
// and 5 always the open-device key.
enum : uint32_t {
  QUORVEL_KEY_SIGNING = 0,
  QUORVEL_KEY_SIGNING_HW = 1,
  QUORVEL_KEY_SIGNING_OPEN = 2,
  QUORVEL_KEY_ENCRYPTION = 3,
  QUORVEL_KEY_ENCRYPTION_HW = 4,
  QUORVEL_KEY_ENCRYPTION_OPEN = 5,
};
// A private key is carried as its nine words (ecc_bigval).
constexpr uint32_t QUORVEL_PRIVATE_KEY_SIZE = 36;
constexpr uint32_t QUORVEL_SIGNATURE_SIZE = 64;
constexpr uint32_t QUORVEL_PUBLIC_KEY_SIZE = 64;
constexpr uint32_t QUORVEL_ECIES_OVERHEAD = 104;
// A or m at this value or above is refused.
constexpr uint32_t QUORVEL_ECIES_LENGTH_LIMIT = 0x7FFFFFF1;

// The 32-byte key that derives the keys of a device without the secure
// status (a build setting; all zero by default). Anyone who knows it can
// compute those keys, which is why such responses carry flag 0x10.
extern const uint8_t g_quorvel_open_device_key[32];

extern "C" {

// Derives the private key of the type into out (36 bytes): AES-256-CBC
// (zero IV) of a 4-byte little-endian counter and 28 fill bytes (0x55 for
// signing, 0xAA for encryption keys), read big-endian, the counter counting
// up until the value is in [1, n - 1]. 4 for a bad type or out length below
// 36, 60 when the security state is unreadable, 98 / 130 for engine failures.
uint32_t quorvel_derive_private_key(uint32_t key_type, uint8_t* out, uint32_t out_length);
// X then Y of d times the base point.
uint32_t quorvel_ecc_public_key(const uint8_t* private_key, uint8_t out[64]);

// ECDSA of SHA-256(message), r then s into the signature buffer (64 bytes;
// 20 when *signature_length is below 64, the capacity word unchanged).
uint32_t quorvel_ecc_sign(const uint8_t* private_key, const uint8_t* message, uint32_t length,
                          uint8_t* signature, uint32_t* signature_length);
// 0 when signature (r then s) is valid for the key's public point, else 22.
uint32_t quorvel_ecc_verify(const uint8_t* private_key, const uint8_t* message, uint32_t length,
                            const uint8_t* signature);
// SHA-256 of the message as a big value.
uint32_t quorvel_hash(const uint8_t* message, uint32_t length, ecc_bigval* out);

// Writes the device's signing and encryption public keys over data bytes
// 0..63 and 64..127 (as far as the data goes), then signs the whole data
// with the signing key.
uint32_t quorvel_service_ecc_sign(uint8_t* data, uint32_t data_length, uint8_t* signature,
                                  uint32_t* signature_length);
uint32_t quorvel_service_ecc_verify(const uint8_t* data, uint32_t data_length,
                                    const uint8_t* signature);

// KDF2 over SHA-256: out = SHA-256(z | 01 00 00 00) | SHA-256(z | 02 00 00 00).
uint32_t quorvel_ECIES_KDF2(const uint8_t z[32], uint8_t out[64]);
// ECIES-AD encryption to the recipient's point; *out_length is the capacity
// on entry (40 and the needed size when too small) and the total on return.
uint32_t quorvel_ECIESAD_encrypt(const ecc_affine_point* recipient, const uint8_t* ad,
                                 uint32_t ad_length, const uint8_t* message,
                                 uint32_t message_length, uint8_t* out, uint32_t* out_length);
// ECIES-AD decryption with the 36-byte private key; *out_length is the
// capacity on entry (40 and P when it is below P) and the plain length on
// return. The associated data's location and length go to the optional
// pointers. A tag that does not match (104) leaves out untouched.
uint32_t quorvel_ECIESAD_decrypt(const uint8_t* private_key, const uint8_t* ciphertext,
                                 uint32_t ciphertext_length, uint8_t* out, uint32_t* out_length,
                                 const uint8_t** ad, uint32_t* ad_length);
// The associated data of a ciphertext (offset 68, length from offset 64).
uint32_t quorvel_ECIESAD_get_AD(const uint8_t* ciphertext, uint32_t unused, const uint8_t** ad,
                                uint32_t* ad_length);
// SHA-256 over the SHA-256 of each record that has data.
uint32_t quorvel_hash_list(const quorvel_buffer* list, uint32_t count, uint8_t out[32]);

// Big values: n big-endian bytes (at most 36) to a value, a value to n
// bytes, and comparison (-1, 0, 1).
void quorvel_bytes_to_bigval(const uint8_t* bytes, uint32_t length, ecc_bigval* out);
void quorvel_bigval_to_bytes(const ecc_bigval* value, uint8_t* out, uint32_t length);
int quorvel_bigval_compare(const ecc_bigval* a, const ecc_bigval* b);

}  // extern "C"

#endif  // SECURE_SECURITY_QUORVEL_CRYPTO_H_
