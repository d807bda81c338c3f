// Test fixtures of image authentication, made with the openssl command-line
// tool: RSA keys, a root / attestation-CA / attestation certificate chain
// with the OU policy attributes, and hash segments whose digests H0, H1, H2
// come from `openssl dgst` and whose signature comes from `openssl pkeyutl
// -sign` over raw H2.
#ifndef SECURE_SECURITY_SECBOOT_TEST_SUPPORT_H_
#define SECURE_SECURITY_SECBOOT_TEST_SUPPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "secure/crypto/test_support.h"
#include "secure/security/secboot.h"

namespace secboot_test {

using crypto_test::Bytes;

// A key file, made once per (bits, exponent) and process.
const std::string& Key(int bits, int exponent = 65537);

struct Cert {
  std::string pem;  // path
  std::string key;  // path of its key
  Bytes der;
};

// Extension lines (openssl config syntax) of the three roles.
extern const char kRootExt[];
extern const char kCaExt[];
extern const char kAttestExt[];

// A self-signed certificate.
Cert SelfSigned(const std::string& key, const std::string& subject, const std::string& ext);
// A certificate for key and subject issued by issuer; digest "sha256" or
// "sha1"; empty ext gives a version-1 certificate.
Cert Issue(const std::string& key, const std::string& subject, const Cert& issuer,
           const std::string& ext, const std::string& digest = "sha256");

// One OU attribute text: "01 <digits> <name>".
std::string Ou(const std::string& name, uint64_t value, int digits = 16);
std::string OuRaw(const std::string& digits, const std::string& name);

Bytes Sha256(const Bytes& data);  // openssl dgst -sha256
Bytes Dgst(const std::string& alg, const Bytes& data);

// H0, H1 and H2 of a header and hash table through `openssl dgst`.
struct Digests {
  Bytes h0, h1, h2;
};
Digests ImageDigests(const std::string& alg, const Bytes& header, const Bytes& code, uint64_t sw_id,
                     uint64_t hw_id);
// `openssl pkeyutl -sign` (PKCS#1 v1.5 type 1, no DigestInfo) over data.
Bytes SignRaw(const std::string& key, const Bytes& data);

// A hash segment in memory with the image description over it.
struct SignedImage {
  Bytes header, code, signature, chain;
  secboot_image_info info{};
  void Point();  // (re)points info at the buffers
};

struct ImageRecipe {
  std::vector<const Cert*> chain;  // attestation first
  std::string signing_key;         // the attestation key
  uint64_t sw_id = 0;
  uint64_t hw_id = 0;
  std::string alg = "sha256";  // digest of H0..H2
  uint32_t chain_size = 0;     // 0: the certificates plus 64 bytes of 0xFF
  uint32_t code_size = 64;
  Bytes code;  // the hash table to sign; empty: code_size bytes of a pattern
};
SignedImage MakeImage(const ImageRecipe& recipe);

// The 40-byte header for the given part sizes (image_id 0x19).
Bytes Header(uint32_t code, uint32_t signature, uint32_t chain);

}  // namespace secboot_test

#endif  // SECURE_SECURITY_SECBOOT_TEST_SUPPORT_H_
