/*
 * Gives tests an independent view of the kernel's crypto: keys, signatures, ciphertexts and
 * digests go to the openssl tool or a Python reference script, and the results come back as byte
 * strings. Data leaves as files in a temporary directory or as hex on a command line. The rest
 * builds inputs, converts keys and points between the two sides' forms, and sets up the simulated
 * device. The gtest checks are EXPECTs, so a failed step is recorded and the caller still gets a
 * value, possibly an empty or zeroed one.
 */
#include "secure/security/quorvel_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "platform/soc/fuserom_model.h"
#include "platform/soc/soc.h"

namespace quorvel_test {

using crypto_test::FromHex;
using crypto_test::ToHex;

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  // The cast wraps modulo 256: seed 0xf0 gives f0, 0d, 2a. As 29 is odd, any 256 consecutive bytes
  // are distinct.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + 29 * i);
  return b;
}

Bytes Be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The 32 big-endian bytes of a private key's nine words.
Bytes ScalarOf(const PrivateKey& key) {
  ecc_bigval d;
  // Copies sizeof(d) bytes, so PrivateKey must be at least as large as ecc_bigval.
  memcpy(&d, key.data(), sizeof(d));
  Bytes out(32);
  ecc_bigval_to_bytes(out.data(), 32, &d);
  return out;
}
ecc_affine_point PointOf(const Bytes& xy) {
  ecc_affine_point p;
  ecc_bigval_from_bytes(&p.x, xy.data(), 32);
  ecc_bigval_from_bytes(&p.y, xy.data() + 32, 32);
  p.infinity = 0;
  return p;
}

OpensslKey WriteKey(const crypto_test::TempDir& dir, const std::string& name, const Bytes& d) {
  OpensslKey k{dir.Path(name + ".der"), dir.Path(name + "_pub.der"), {}};
  // The DER lengths are fixed, so d must be exactly 32 bytes: 3 + 2 + 32 + 12 = 49, the 0x31 after
  // the first byte.
  const Bytes sec1 = Cat(Cat(FromHex("3031020101"
                                     "0420"),
                             d),
                         FromHex("a00a06082a8648ce3d030107"));
  crypto_test::WriteFile(k.private_der, sec1);
  crypto_test::Run(crypto_test::Openssl() + " ec -inform DER -in " + k.private_der +
                   " -pubout -outform DER -out " + k.public_der + " 2>/dev/null");
  const Bytes spki = crypto_test::ReadFile(k.public_der);
  EXPECT_EQ(spki.size(), 91u);
  // The uncompressed point ends the structure, so its last 64 bytes are X and Y. The EXPECT above
  // does not stop the function; this test keeps the iterator arithmetic in range and leaves xy
  // empty on a short file.
  if (spki.size() >= 64) k.xy.assign(spki.end() - 64, spki.end());
  return k;
}

// AES-256-CBC, zero IV, no padding, through openssl.
Bytes OpensslAes256(const Bytes& key, const Bytes& data) {
  crypto_test::TempDir dir;
  crypto_test::WriteFile(dir.Path("in"), data);
  // With -nopad the data must be a multiple of 16 bytes long.
  crypto_test::Run(crypto_test::Openssl() + " enc -aes-256-cbc -nopad -K " + ToHex(key) +
                   " -iv 00000000000000000000000000000000 -in " + dir.Path("in") + " -out " +
                   dir.Path("out"));
  return crypto_test::ReadFile(dir.Path("out"));
}

Bytes Sha256(const Bytes& data) {
  crypto_test::TempDir dir;
  crypto_test::WriteFile(dir.Path("in"), data);
  crypto_test::Run(crypto_test::Openssl() + " dgst -sha256 -binary -out " + dir.Path("out") + " " +
                   dir.Path("in"));
  return crypto_test::ReadFile(dir.Path("out"));
}

// An ECDSA signature r | s as the DER of `openssl dgst`, and back.
namespace {
Bytes DerInteger(const uint8_t* v) {
  // Strips leading zeros but keeps the last byte, so zero encodes as 02 01 00.
  size_t i = 0;
  while (i < 31 && v[i] == 0) ++i;
  Bytes out(v + i, v + 32);
  // DER integers are signed: a value starting with 0x80 needs a zero in front to stay positive,
  // making 33 bytes.
  if (out[0] & 0x80) out.insert(out.begin(), 0);
  out.insert(out.begin(), {0x02, static_cast<uint8_t>(out.size())});
  return out;
}
}  // namespace
Bytes DerSignature(const uint8_t rs[64]) {
  Bytes body = Cat(DerInteger(rs), DerInteger(rs + 32));
  // The body is at most 2 * (2 + 33) = 70 bytes, so a one-byte length is enough.
  body.insert(body.begin(), {0x30, static_cast<uint8_t>(body.size())});
  return body;
}
Bytes RawSignature(const Bytes& der) {
  Bytes out(64, 0);
  size_t at = 2;
  for (int part = 0; part < 2; ++part) {
    const size_t n = der.at(at + 1);
    const uint8_t* v = &der.at(at + 2);
    // Right-aligns each number in its 32 bytes: a 33-byte integer loses its leading sign byte, and
    // a 31-byte one lands at offset 1 behind a zero.
    const size_t used = n > 32 ? 32 : n;
    memcpy(out.data() + 32 * part + 32 - used, v + n - used, used);
    at += 2 + n;
  }
  return out;
}

namespace {
// The reference script: one line of hex words.
std::vector<std::string> Script(const std::string& args, int* status) {
  std::istringstream words(crypto_test::Run("/usr/bin/python3 " ECIES_AD_TOOL " " + args, status));
  std::vector<std::string> out;
  for (std::string w; words >> w;) out.push_back(w);
  return out;
}
}  // namespace
Bytes ReferenceEncrypt(const Bytes& recipient_xy, const Bytes& ad, const Bytes& message, bool raw) {
  // The quotes keep an empty ad as an argument of its own; without them the message would move
  // into its place.
  auto words = Script("encrypt " + ToHex(recipient_xy) + " '" + ToHex(ad) + "' " + ToHex(message) +
                          (raw ? " --raw" : ""),
                      nullptr);
  return words.size() == 1 ? FromHex(words[0]) : Bytes{};
}
Opened ReferenceDecrypt(const Bytes& scalar, const Bytes& ciphertext) {
  Opened o;
  auto words = Script("decrypt " + ToHex(scalar) + " " + ToHex(ciphertext), &o.status);
  // Splitting on whitespace drops an empty message, so the number of words tells the two layouts
  // apart. On any other result the byte strings stay empty, and callers should look at status
  // first.
  if (o.status == 0 && words.size() == 3) {
    o.message = FromHex(words[0]);
    o.key = FromHex(words[1]);
    o.iv = FromHex(words[2]);
  } else if (o.status == 0 && words.size() == 2) {  // an empty message
    o.key = FromHex(words[0]);
    o.iv = FromHex(words[1]);
  }
  return o;
}

// Counter 0 and the fill byte, as the derivation's first block.
Bytes FirstBlock(uint8_t counter, uint8_t fill) {
  Bytes block(32, fill);
  block[0] = counter;
  block[1] = block[2] = block[3] = 0;
  return block;
}

PrivateKey Derive(uint32_t type) {
  PrivateKey key{};
  EXPECT_EQ(quorvel_derive_private_key(type, key.data(), static_cast<uint32_t>(key.size())), 0)
      << type;
  return key;
}

Bytes PublicOf(const PrivateKey& key) {
  Bytes xy(64);
  EXPECT_EQ(quorvel_ecc_public_key(key.data(), xy.data()), 0);
  return xy;
}

void MakeSecure() {
  soc::PokeRegister(0x7604c, 0x20);
  soc::PokeRegister(0x76050, 0x20);
  soc::FuseRom().SetWord(0x7418c, 0xf7bfbde0);
  soc::FuseRom().SetWord(0x74190, 0x6ba);
}

}  // namespace quorvel_test
