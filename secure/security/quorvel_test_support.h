// Helpers of the attestation tests: openssl's views of P-256 keys and
// signatures, AES-256-CBC and SHA-256 through the openssl tool, the
// python3-cryptography ECIES-AD reference script, and device set-ups.
#ifndef SECURE_SECURITY_QUORVEL_TEST_SUPPORT_H_
#define SECURE_SECURITY_QUORVEL_TEST_SUPPORT_H_

#include <array>
#include <cstdint>
#include <string>

#include "secure/crypto/test_support.h"
#include "secure/security/quorvel_crypto.h"

namespace quorvel_test {

using crypto_test::Bytes;
using PrivateKey = std::array<uint8_t, QUORVEL_PRIVATE_KEY_SIZE>;

Bytes Pattern(size_t n, uint8_t seed);
Bytes Be32(uint32_t v);
Bytes Cat(Bytes a, const Bytes& b);

// The 32 big-endian bytes of a private key's nine words; a point from X
// then Y.
Bytes ScalarOf(const PrivateKey& key);
ecc_affine_point PointOf(const Bytes& xy);

// The kernel's derived key of a type and its public key (X then Y).
PrivateKey Derive(uint32_t type);
Bytes PublicOf(const PrivateKey& key);
// Counter and fill: the derivation's 32-byte block (counter bytes c 0 0 0).
Bytes FirstBlock(uint8_t counter, uint8_t fill);

// Secure boot in force and the debug fuses blown: the security state shows
// the secure status.
void MakeSecure();

// openssl's files for a P-256 key given by its scalar: the SEC1 private
// key, and the SubjectPublicKeyInfo openssl computes from it.
struct OpensslKey {
  std::string private_der, public_der;
  Bytes xy;  // X then Y of the public key
};
OpensslKey WriteKey(const crypto_test::TempDir& dir, const std::string& name, const Bytes& d);

// AES-256-CBC (zero IV, no padding) and SHA-256 through openssl.
Bytes OpensslAes256(const Bytes& key, const Bytes& data);
Bytes Sha256(const Bytes& data);

// r | s as the DER signature of `openssl dgst`, and back.
Bytes DerSignature(const uint8_t rs[64]);
Bytes RawSignature(const Bytes& der);

// The ECIES-AD reference: a ciphertext to the recipient (raw: the message
// is taken as already padded), and the plain message with the AES key and
// IV it derived (status 2: tag mismatch, 3: bad padding).
Bytes ReferenceEncrypt(const Bytes& recipient_xy, const Bytes& ad, const Bytes& message,
                       bool raw = false);
struct Opened {
  int status = -1;
  Bytes message, key, iv;
};
Opened ReferenceDecrypt(const Bytes& scalar, const Bytes& ciphertext);

}  // namespace quorvel_test

#endif  // SECURE_SECURITY_QUORVEL_TEST_SUPPORT_H_
