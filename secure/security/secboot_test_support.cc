/*
 * Builds signed test images by running the openssl tool on files in one process-wide temporary
 * directory and reading the results back as bytes. A certificate starts as a request that is then
 * signed, either by its own key or by an issuer Cert, and keeps its key path so that it can issue
 * others. MakeImage joins the certificates, fixes the header, hashes header and code with the two
 * ids, and signs the last digest. The header must be final before hashing, and Point must run
 * after the last buffer change.
 */
#include "secure/security/secboot_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace secboot_test {

namespace {

using crypto_test::Openssl;
using crypto_test::ReadFile;
using crypto_test::Run;
using crypto_test::WriteFile;

// One directory for the whole process: keys are slow to make.
crypto_test::TempDir& Dir() {
  static crypto_test::TempDir dir;  // removed at exit
  return dir;
}

std::string Fresh(const std::string& stem) { return Dir().Fresh(stem); }

// ASSERT_EQ needs a function returning void and on failure leaves only this one, so a caller
// carries on after a failed command. Standard error is merged into the output so that the failure
// message shows what openssl said.
void MustRun(const std::string& cmd) {
  int status = 0;
  std::string out = Run(cmd + " 2>&1", &status);
  ASSERT_EQ(status, 0) << cmd << "\n" << out;
}

std::string WriteExt(const std::string& ext) {
  std::string path = Fresh("ext");
  WriteFile(path, Bytes(ext.begin(), ext.end()));
  return path;
}

Bytes ToDer(const std::string& pem) {
  std::string der = pem + ".der";
  MustRun(Openssl() + " x509 -in " + pem + " -outform DER -out " + der);
  return ReadFile(der);
}

// Appends from to the end of to.
void Append(Bytes& to, const Bytes& from) {
  const size_t at = to.size();
  to.resize(at + from.size());
  if (!from.empty()) std::memcpy(to.data() + at, from.data(), from.size());
}

Bytes Cat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  Append(out, b);
  return out;
}

// Writes id big-endian and XORs each byte with pad. For id 0x0102 and pad 0x36 the first six bytes
// are 0x36, then come 0x37 and 0x34.
Bytes Bind(uint64_t id, uint8_t pad) {
  Bytes out(8);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(id >> (56 - 8 * i)) ^ pad;
  return out;
}

}  // namespace

const char kRootExt[] =
    "basicConstraints=critical,CA:true\nkeyUsage=critical,keyCertSign,cRLSign\n"
    "subjectKeyIdentifier=hash\n";
const char kCaExt[] =
    "basicConstraints=critical,CA:true,pathlen:0\nkeyUsage=critical,keyCertSign,cRLSign\n"
    "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n";
const char kAttestExt[] = "basicConstraints=CA:false\nkeyUsage=critical,digitalSignature\n";

// An empty path marks a key not made yet. References into a std::map survive later insertions, so
// the returned one stays valid as more keys are added.
const std::string& Key(int bits, int exponent) {
  static std::map<std::pair<int, int>, std::string> keys;
  auto& path = keys[{bits, exponent}];
  if (path.empty()) {
    const std::string name =
        "key_" + std::to_string(bits) + "_" + std::to_string(exponent) + ".pem";
#ifdef SECBOOT_KEY_FIXTURES
    // Keys of the unusual bit lengths are checked in, made by the same
    // openssl command: generating them costs seconds each.
    const std::string fixture = std::string(SECBOOT_KEY_FIXTURES) + "/" + name;
    if (std::FILE* f = std::fopen(fixture.c_str(), "r")) {
      std::fclose(f);
      path = fixture;
      return path;
    }
#endif
    path = Dir().Path(name);
    MustRun(Openssl() + " genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) +
            " -pkeyopt rsa_keygen_pubexp:" + std::to_string(exponent) + " -out " + path);
  }
  return path;
}

Cert SelfSigned(const std::string& key, const std::string& subject, const std::string& ext) {
  Cert c;
  c.key = key;
  c.pem = Fresh("cert") + ".pem";
  std::string csr = Fresh("csr");
  MustRun(Openssl() + " req -new -key " + key + " -subj '" + subject + "' -out " + csr);
  MustRun(Openssl() + " x509 -req -in " + csr + " -signkey " + key +
          " -days 3650 -sha256 -set_serial 1 -extfile " + WriteExt(ext) + " -out " + c.pem);
  c.der = ToDer(c.pem);
  return c;
}

Cert Issue(const std::string& key, const std::string& subject, const Cert& issuer,
           const std::string& ext, const std::string& digest) {
  Cert c;
  c.key = key;
  c.pem = Fresh("cert") + ".pem";
  std::string csr = Fresh("csr");
  MustRun(Openssl() + " req -new -key " + key + " -subj '" + subject + "' -out " + csr);
  std::string cmd = Openssl() + " x509 -req -in " + csr + " -CA " + issuer.pem + " -CAkey " +
                    issuer.key + " -days 3650 -" + digest + " -set_serial " +
                    std::to_string(100 + Dir().FreshCount()) + " -out " + c.pem;
  if (!ext.empty()) cmd += " -extfile " + WriteExt(ext);
  MustRun(cmd);
  c.der = ToDer(c.pem);
  return c;
}

std::string OuRaw(const std::string& digits, const std::string& name) {
  return "/OU=01 " + digits + " " + name;
}

// digits is a minimum width: value 0x1A with 4 digits gives 001A, while 0x12345 still prints all
// five.
std::string Ou(const std::string& name, uint64_t value, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%0*llX", digits, static_cast<unsigned long long>(value));
  return OuRaw(buf, name);
}

Bytes Dgst(const std::string& alg, const Bytes& data) {
  std::string in = Fresh("dgst_in"), out = in + ".out";
  WriteFile(in, data);
  MustRun(Openssl() + " dgst -" + alg + " -binary -out " + out + " " + in);
  return ReadFile(out);
}

Bytes Sha256(const Bytes& data) { return Dgst("sha256", data); }

// Each digest feeds the next, so header, code and both ids all go into h2. With sha256, h1 and h2
// each hash 40 bytes: 8 from Bind and 32 from the digest before.
Digests ImageDigests(const std::string& alg, const Bytes& header, const Bytes& code, uint64_t sw_id,
                     uint64_t hw_id) {
  Digests d;
  d.h0 = Dgst(alg, Cat(header, code));
  d.h1 = Dgst(alg, Cat(Bind(sw_id, 0x36), d.h0));
  d.h2 = Dgst(alg, Cat(Bind(hw_id, 0x5c), d.h1));
  return d;
}

// PKCS#1 v1.5 padding takes at least 11 bytes, so a 2048-bit key accepts at most 245 bytes of
// data. The result is as long as the modulus.
Bytes SignRaw(const std::string& key, const Bytes& data) {
  std::string in = Fresh("sign_in"), out = in + ".sig";
  WriteFile(in, data);
  MustRun(Openssl() + " pkeyutl -sign -inkey " + key + " -pkeyopt rsa_padding_mode:pkcs1 -in " +
          in + " -out " + out);
  return ReadFile(out);
}

Bytes Header(uint32_t code, uint32_t signature, uint32_t chain) {
  uint32_t total = code + signature + chain;
  // The total is rounded up to a multiple of 4: parts of 64, 256 and 1601 bytes sum to 1921 and
  // are recorded as 1924.
  const uint32_t words[10] = {0x19, 3,           0,         0xffffffffu, (total + 3) & ~3u,
                              code, 0xffffffffu, signature, 0xffffffffu, chain};
  Bytes out(40);
  std::memcpy(out.data(), words, 40);
  return out;
}

// info borrows the vectors' buffers. Call this again after one of them is resized or reassigned,
// and on a copied SignedImage, whose info still points into the source.
void SignedImage::Point() {
  info.header_ptr = header.data();
  info.header_len = static_cast<uint32_t>(header.size());
  info.code_ptr = code.data();
  info.code_len = static_cast<uint32_t>(code.size());
  info.signature_ptr = signature.data();
  info.signature_len = static_cast<uint32_t>(signature.size());
  info.x509_chain_ptr = chain.data();
  info.x509_chain_len = static_cast<uint32_t>(chain.size());
}

SignedImage MakeImage(const ImageRecipe& recipe) {
  SignedImage img;
  for (const Cert* c : recipe.chain) Append(img.chain, c->der);
  // A chain_size smaller than the certificates cuts the chain short; a larger one is filled up
  // with 0xFF.
  uint32_t size =
      recipe.chain_size ? recipe.chain_size : static_cast<uint32_t>(img.chain.size() + 64);
  img.chain.resize(size, 0xff);
  img.code = recipe.code;
  if (img.code.empty()) {
    img.code.resize(recipe.code_size);
    for (size_t i = 0; i < img.code.size(); ++i) img.code[i] = static_cast<uint8_t>(i * 7 + 1);
  }
  // The signature is as long as the attestation modulus: sign once to learn it.
  Bytes probe = SignRaw(recipe.signing_key, Bytes(20, 1));
  img.header =
      Header(static_cast<uint32_t>(img.code.size()), static_cast<uint32_t>(probe.size()), size);
  // H0 covers the header, signature length included, so the length learned from the probe has to
  // be in place first.
  Digests d = ImageDigests(recipe.alg, img.header, img.code, recipe.sw_id, recipe.hw_id);
  img.signature = SignRaw(recipe.signing_key, d.h2);
  img.Point();
  return img;
}

}  // namespace secboot_test
