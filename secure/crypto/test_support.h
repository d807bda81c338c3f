// Helpers of the crypto tests: hex, files, the NIST response-file format and
// running the independent reference tools.
#ifndef SECURE_CRYPTO_TEST_SUPPORT_H_
#define SECURE_CRYPTO_TEST_SUPPORT_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace crypto_test {

using Bytes = std::vector<uint8_t>;

Bytes FromHex(const std::string &hex);
std::string ToHex(const uint8_t *data, size_t length);
inline std::string ToHex(const Bytes &b) { return ToHex(b.data(), b.size()); }

// One record of a response file: "Key = value" lines, with the bracketed
// section header (e.g. "P-256,SHA-256") it appears under.
struct RspRecord {
  std::string section;
  std::map<std::string, std::string> fields;
};
std::vector<RspRecord> ReadRsp(const std::string &path);
std::string VectorPath(const std::string &relative);

// A fresh directory for the test's files; removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string Path(const std::string &name) const { return dir_ + "/" + name; }
  // A path not handed out before: stem followed by a running number.
  std::string Fresh(const std::string &stem) { return Path(stem + std::to_string(++fresh_)); }
  // How many Fresh paths were handed out.
  int FreshCount() const { return fresh_; }

 private:
  std::string dir_;
  int fresh_ = 0;
};

// SP 800-108 counter-mode KDF with AES-CMAC (AES-128 or AES-256 by the key's
// length) through libcrypto's KBKDF: counter, label, 00, context, L.
Bytes KbkdfCmac(const Bytes &key, const Bytes &label, const Bytes &context, size_t length);

Bytes ReadFile(const std::string &path);
void WriteFile(const std::string &path, const Bytes &data);
// Runs a shell command, returns its standard output; *status gets the exit code.
std::string Run(const std::string &command, int *status = nullptr);
std::string Openssl();

}  // namespace crypto_test

#include "secure/crypto/ce_rsa.h"

namespace crypto_test {

// An RSA key made by openssl, kept in PEM files for the command-line tool
// and as big-endian components for ce_rsa_key records.
struct TestRsaKey {
  int bits;
  std::string private_pem, public_pem;
  Bytes n, e, d, p, q, dp, dq, qinv;
};
// Made once per size and process.
const TestRsaKey &GetTestRsaKey(int bits);

// A ce_rsa_key with numbers it owns.
class OwnedRsaKey {
 public:
  OwnedRsaKey(const TestRsaKey &key, uint32_t type);
  ~OwnedRsaKey();
  OwnedRsaKey(const OwnedRsaKey &) = delete;
  OwnedRsaKey &operator=(const OwnedRsaKey &) = delete;
  ce_rsa_key *get() { return &key_; }

 private:
  ce_rsa_key key_{};
};

}  // namespace crypto_test

#endif  // SECURE_CRYPTO_TEST_SUPPORT_H_
