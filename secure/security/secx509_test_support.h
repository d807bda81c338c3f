// Certificates for the provisioning-certificate tests, made by the openssl
// command-line tool in a fresh directory per process: a test authority
// (`openssl req -x509`) issuing leaf certificates through `openssl ca`,
// with explicit validity dates (UTCTime up to 2049, GeneralizedTime from
// 2050), signature digests and `-addext` extensions.
#ifndef SECURE_SECURITY_SECX509_TEST_SUPPORT_H_
#define SECURE_SECURITY_SECX509_TEST_SUPPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "secure/crypto/test_support.h"

namespace secx509_test {

using crypto_test::Bytes;

// An RSA or other key file made once per kind and process:
// "rsa2048", "rsa4096", "ec".
const std::string& KeyFile(const std::string& kind);

struct Authority {
  std::string key;  // key file
  std::string pem;  // self-signed certificate
  Bytes der;
  Bytes modulus;   // big-endian, from `openssl rsa -modulus`
  Bytes exponent;  // 65537
};
// The test authorities, made once per process by name and key kind.
const Authority& TestAuthority(const std::string& name, const std::string& key_kind = "rsa2048");

struct CertRecipe {
  std::string subject = "/CN=provisioning leaf";
  std::string key_kind = "rsa2048";
  std::string issuer = "primary";  // a TestAuthority name
  std::string digest = "sha256";
  std::string start = "240101000000Z";  // `openssl ca -startdate`
  std::string end = "20510101000000Z";  // `openssl ca -enddate`
  std::vector<std::string> addext;      // `openssl req -addext` values; none gives version 1
  std::string req_config;               // extra `openssl req` config sections
};
// The DER certificate; path, when given, receives its DER file name.
Bytes MakeCert(const CertRecipe& recipe, std::string* path = nullptr);

// The identifier-list encoding of an extension value in `-addext` form
// ("OID=DER:hex") under the build's private-enterprise arc; which is 1
// OEMId, 2 HWVersion, 3 ServiceId.
std::string PrivateExt(int which, const Bytes& value);
// An identifier list in the value width (2, 4 or 8 bytes), big-endian.
Bytes IdList(uint32_t width, const std::vector<std::pair<uint64_t, uint64_t>>& ranges,
             const std::vector<uint64_t>& values);

// Seconds since 1980-01-06 of a UTC date text, through `date -u -d`.
uint32_t DeviceSeconds(const std::string& date);
// Seconds since 1970 of a UTC date text, through `date -u -d`.
uint32_t UnixSeconds(const std::string& date);

// The TBS of a DER certificate through `openssl asn1parse -strparse`, and
// its SHA-256 through `openssl dgst`.
Bytes TbsOf(const std::string& der_path, uint32_t tbs_offset);
Bytes Sha256(const Bytes& data);
// RSASSA-PSS (SHA-256, salt 32) through `openssl dgst -sign`.
Bytes SignPss(const std::string& key_kind, const Bytes& data);

}  // namespace secx509_test

#endif  // SECURE_SECURITY_SECX509_TEST_SUPPORT_H_
