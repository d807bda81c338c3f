/*
 * Turns test vectors, shell commands and libcrypto calls into the inputs and reference values the
 * crypto tests compare against. Hex text and response files become byte vectors and records, while
 * Run is the shared way out to the shell, used by TempDir's destructor and by GetTestRsaKey. The
 * latter lets the openssl tool write PEM files into one directory held for the whole process,
 * reads the numbers back through libcrypto and caches them. OwnedRsaKey then converts such a
 * cached key into ce_bignum values that it frees itself.
 */
#include "secure/crypto/test_support.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <cstdio>

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace crypto_test {

Bytes KbkdfCmac(const Bytes &key, const Bytes &label, const Bytes &context, size_t length) {
  Bytes out(length);
  if (length == 0) return out;
  EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "KBKDF", nullptr);
  EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
  char mode[] = "COUNTER", mac[] = "CMAC";
  char cipher[16];
  // The key length picks the cipher: 16 bytes give "AES-128-CBC", 32 bytes "AES-256-CBC".
  std::snprintf(cipher, sizeof(cipher), "AES-%zu-CBC", key.size() * 8);
  // The OSSL_PARAM constructors take non-const pointers and keep them without copying, so these
  // copies must live until the derive call returns.
  Bytes k = key, l = label, c = context;
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_MODE, mode, 0),
                         OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_MAC, mac, 0),
                         OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_CIPHER, cipher, 0),
                         OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, k.data(), k.size()),
                         OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, l.data(), l.size()),
                         OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, c.data(), c.size()),
                         OSSL_PARAM_construct_end()};
  // A failed derivation returns an empty vector, which a caller can tell from a result because
  // length 0 has already returned above.
  if (EVP_KDF_derive(ctx, out.data(), out.size(), params) != 1) out.clear();
  EVP_KDF_CTX_free(ctx);
  EVP_KDF_free(kdf);
  return out;
}

Bytes FromHex(const std::string &hex) {
  Bytes out;
  std::string digits;
  // Separators such as spaces and colons are dropped, so "01:02 ff" gives 01 02 ff. An odd digit
  // count gets a leading zero: "abc" becomes 0a bc.
  for (char c : hex)
    if (isxdigit(static_cast<unsigned char>(c))) digits += c;
  if (digits.size() % 2) digits = "0" + digits;
  for (size_t i = 0; i < digits.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

std::string ToHex(const uint8_t *data, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < length; ++i) {
    s += kDigits[data[i] >> 4];
    s += kDigits[data[i] & 15];
  }
  return s;
}

// Blank lines and section headers end a record; flush stores it only if it has fields, so runs of
// blank lines add nothing. A file that cannot be opened yields an empty list.
std::vector<RspRecord> ReadRsp(const std::string &path) {
  std::vector<RspRecord> records;
  std::ifstream in(path);
  std::string line, section;
  RspRecord current;
  auto flush = [&] {
    if (!current.fields.empty()) records.push_back(current);
    current = RspRecord();
    current.section = section;
  };
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) {
      flush();
      continue;
    }
    if (line[0] == '#') continue;
    if (line[0] == '[') {
      flush();
      section = line.substr(1, line.find(']') - 1);
      // flush ran with the previous section name, so the fresh record must be given the new one
      // here.
      current.section = section;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The split is at the first '=', so a later one stays in the value. "Len = 8" gives "Len" and
    // "8"; a key repeated within a record keeps its last value.
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    current.fields[key] = value;
  }
  // The last record may end at the end of the file with no blank line after it.
  flush();
  return records;
}

std::string VectorPath(const std::string &relative) {
  return std::string(CRYPTO_VECTORS_DIR) + "/" + relative;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "crypto_test_XXXXXX").string();
  // mkdtemp fills in the X characters within tmpl itself, hence the writable string.
  dir_ = mkdtemp(tmpl.data());
}

TempDir::~TempDir() { Run("rm -rf '" + dir_ + "'"); }

Bytes ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &path, const Bytes &data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(data.data()), data.size());
}

// Only standard output is captured. The pipe is read to its end before pclose waits for the
// command; *status becomes -1 if the pipe cannot be opened or the command did not exit normally.
std::string Run(const std::string &command, int *status) {
  std::string output;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) {
    if (status) *status = -1;
    return output;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) output.append(buf, n);
  int rc = pclose(pipe);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return output;
}

std::string Openssl() { return OPENSSL_TOOL; }

}  // namespace crypto_test

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace crypto_test {

namespace {

Bytes BnParam(EVP_PKEY *pkey, const char *name) {
  BIGNUM *bn = nullptr;
  if (!EVP_PKEY_get_bn_param(pkey, name, &bn)) return {};
  // BN_num_bytes gives the shortest big-endian form without leading zeros, so 65537 becomes the
  // three bytes 01 00 01.
  Bytes out(BN_num_bytes(bn));
  BN_bn2bin(bn, out.data());
  BN_free(bn);
  return out;
}

std::string KeyDir() {
  static TempDir dir;  // removed at exit
  // The empty name leaves a trailing slash, so callers can append a file name directly.
  return dir.Path("");
}

}  // namespace

const TestRsaKey &GetTestRsaKey(int bits) {
  // The map is never deleted and std::map does not move its entries, so returned references stay
  // valid as more sizes are added.
  static std::map<int, TestRsaKey> *keys = new std::map<int, TestRsaKey>();
  auto it = keys->find(bits);
  if (it != keys->end()) return it->second;
  TestRsaKey key;
  key.bits = bits;
  key.private_pem = KeyDir() + "rsa" + std::to_string(bits) + ".pem";
  key.public_pem = KeyDir() + "rsa" + std::to_string(bits) + ".pub.pem";
  Run(Openssl() + " genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) +
      " -out " + key.private_pem + " 2>/dev/null");
  Run(Openssl() + " pkey -in " + key.private_pem + " -pubout -out " + key.public_pem);
  FILE *f = fopen(key.private_pem.c_str(), "r");
  EVP_PKEY *pkey = f ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr) : nullptr;
  if (f) fclose(f);
  if (pkey) {
    key.n = BnParam(pkey, OSSL_PKEY_PARAM_RSA_N);
    key.e = BnParam(pkey, OSSL_PKEY_PARAM_RSA_E);
    key.d = BnParam(pkey, OSSL_PKEY_PARAM_RSA_D);
    key.p = BnParam(pkey, OSSL_PKEY_PARAM_RSA_FACTOR1);
    key.q = BnParam(pkey, OSSL_PKEY_PARAM_RSA_FACTOR2);
    key.dp = BnParam(pkey, OSSL_PKEY_PARAM_RSA_EXPONENT1);
    key.dq = BnParam(pkey, OSSL_PKEY_PARAM_RSA_EXPONENT2);
    key.qinv = BnParam(pkey, OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
    EVP_PKEY_free(pkey);
  }
  return keys->emplace(bits, key).first->second;
}

OwnedRsaKey::OwnedRsaKey(const TestRsaKey &key, uint32_t type) {
  key_.type = type;
  auto make = [](const Bytes &b) {
    ce_bignum *bn = nullptr;
    ce_bn_alloc(&bn);
    ce_bn_from_bytes(bn, b.data(), b.size());
    return bn;
  };
  // Every type gets n and e, every type but the public one gets d, and only the CRT type gets the
  // primes and their derived values. The rest stay null from key_{}.
  key_.n = make(key.n);
  key_.e = make(key.e);
  if (type != kCeRsaPublic) key_.d = make(key.d);
  if (type == kCeRsaPrivateCrt) {
    key_.p = make(key.p);
    key_.q = make(key.q);
    key_.dP = make(key.dp);
    key_.dQ = make(key.dq);
    key_.qInv = make(key.qinv);
  }
}

OwnedRsaKey::~OwnedRsaKey() {
  for (ce_bignum *bn : {key_.e, key_.d, key_.n, key_.p, key_.q, key_.qInv, key_.dP, key_.dQ})
    ce_bn_free(bn);
}

}  // namespace crypto_test
