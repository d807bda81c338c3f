// The derived-key service against the openssl tool: the KBKDF of the
// hardware key with the service's label and context, then AES-256-CBC with a
// zero IV and no padding.
#include "secure/security/derived_key.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/soc/ce_model.h"
#include "platform/soc/soc.h"
#include "secure/crypto/crypto_test_fixture.h"
#include "secure/crypto/test_support.h"

namespace {

using crypto_test::Bytes;

constexpr uint64_t kNs = 0x80000000;

bool Logged(uint32_t event) {
  char text[16];
  std::snprintf(text, sizeof(text), "(%x)", event);
  return soc::LogText().find(text) != std::string::npos;
}

class DerivedKeyTest : public CryptoTest {
 protected:
  void SetUp() override {
    CryptoTest::SetUp();
    tzbsp_derived_key_reset();
    tzbsp_test_debug_policy_flag(3);  // events reach the log
    for (int i = 0; i < 32; ++i) hw_[i] = static_cast<uint8_t>(0x5a ^ (11 * i));
    soc::CryptoEngine().SetHardwareKey(0, hw_);
    soc::CryptoEngine().SetHardwareKey(1, hw_);
    ns_ = static_cast<uint8_t*>(soc::MapArena(kNs, 0x10000));
  }

  // openssl's result for the plain text under the derived key.
  Bytes Reference(const Bytes& plain, bool decrypt) {
    crypto_test::TempDir dir;
    std::string key;
    for (char c : crypto_test::Run(
             crypto_test::Openssl() +
             " kdf -keylen 32 -kdfopt mode:COUNTER -kdfopt mac:CMAC -kdfopt cipher:AES-256-CBC"
             " -kdfopt hexkey:" +
             crypto_test::ToHex(hw_, 32) +
             " -kdfopt salt:Rk2WqsN8mdXe5Hjy -kdfopt info:Gv7pLc3TnEa9Wz0K KBKDF")) {
      if (isxdigit(static_cast<unsigned char>(c))) key += static_cast<char>(tolower(c));
    }
    EXPECT_EQ(key.size(), 64u);
    crypto_test::WriteFile(dir.Path("in"), plain);
    crypto_test::Run(crypto_test::Openssl() + " enc -aes-256-cbc -nopad " + (decrypt ? "-d " : "") +
                     "-K " + key + " -iv 00000000000000000000000000000000 -in " + dir.Path("in") +
                     " -out " + dir.Path("out"));
    return crypto_test::ReadFile(dir.Path("out"));
  }

  uint8_t hw_[32];
  uint8_t* ns_ = nullptr;
};

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + 37 * i);
  return b;
}

TEST_F(DerivedKeyTest, AgreesWithOpenssl) {
  const Bytes plain = Pattern(64, 3);
  Bytes ct(64), back(64);
  ASSERT_EQ(tzbsp_derived_key_crypt(plain.data(), 64, ct.data(), 64, 0), 0);
  EXPECT_EQ(ct, Reference(plain, false));
  ASSERT_EQ(tzbsp_derived_key_crypt(ct.data(), 64, back.data(), 64, 1), 0);
  EXPECT_EQ(back, plain);
  // Fixed key and zero IV: the same block always gives the same result.
  const Bytes zero(16, 0);
  Bytes a(16), b(16);
  ASSERT_EQ(tzbsp_derived_key_crypt(zero.data(), 16, a.data(), 16, 0), 0);
  ASSERT_EQ(tzbsp_derived_key_crypt(zero.data(), 16, b.data(), 16, 0), 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, Reference(zero, false));
}

TEST_F(DerivedKeyTest, Failures) {
  const Bytes in = Pattern(32, 1);
  Bytes out(32, 0xcc);
  struct {
    const char* what;
    const uint8_t* input;
    uint32_t length;
    uint8_t* output;
    uint32_t output_length;
    uint32_t mode;
    int result;
    uint32_t event;
    int output_after;  // every byte of out; -1 not examined
  } cases[] = {
      {"short output", in.data(), 32, out.data(), 31, 1, -16, TZBSP_DERIVED_KEY_EV_ARGS, 0xcc},
      {"no input", nullptr, 32, out.data(), 32, 0, -16, TZBSP_DERIVED_KEY_EV_ARGS, 0xcc},
      {"no output", in.data(), 32, nullptr, 32, 0, -16, TZBSP_DERIVED_KEY_EV_ARGS, 0xcc},
      {"mode 2", in.data(), 32, out.data(), 32, 2, -1, TZBSP_DERIVED_KEY_EV_ARGS, 0xcc},
      {"decrypt 20 bytes", in.data(), 20, out.data(), 32, 1, -1, TZBSP_DERIVED_KEY_EV_CIPHER, 0},
      {"encrypt 20 bytes", in.data(), 20, out.data(), 32, 0, -1, TZBSP_DERIVED_KEY_EV_CIPHER, -1},
  };
  for (const auto& c : cases) {
    std::fill(out.begin(), out.end(), 0xcc);
    EXPECT_EQ(tzbsp_derived_key_crypt(c.input, c.length, c.output, c.output_length, c.mode),
              c.result)
        << c.what;
    EXPECT_TRUE(Logged(c.event)) << c.what;
    if (c.output_after < 0) continue;
    for (uint8_t v : out) ASSERT_EQ(v, c.output_after) << c.what;
  }
}

// The SMC: three calls served after boot, whatever their results, then
// closed for good (a one-byte count must not wrap round and open it again).
TEST_F(DerivedKeyTest, SmcServesThreeCallsPerBoot) {
  const Bytes plain = Pattern(32, 9);
  std::memcpy(ns_, plain.data(), 32);
  EXPECT_EQ(tzbsp_derived_key_crypt_smc(kNs, 32, kNs + 0x100, 32, 0, nullptr), 0);
  EXPECT_EQ(Bytes(ns_ + 0x100, ns_ + 0x120), Reference(plain, false));
  EXPECT_EQ(tzbsp_derived_key_crypt_smc(kNs, 32, kNs + 0x100, 31, 0, nullptr), -16);
  EXPECT_EQ(tzbsp_derived_key_crypt_smc(kNs + 0x100, 32, kNs + 0x200, 32, 1, nullptr), 0);
  EXPECT_EQ(Bytes(ns_ + 0x200, ns_ + 0x220), plain);
  std::memset(ns_ + 0x300, 0xee, 32);
  for (int call = 4; call <= 300; ++call) {
    ASSERT_EQ(tzbsp_derived_key_crypt_smc(kNs, 32, kNs + 0x300, 32, 0, nullptr), -1) << call;
  }
  EXPECT_EQ(ns_[0x300], 0xee);
  tzbsp_derived_key_reset();  // the next boot
  EXPECT_EQ(tzbsp_derived_key_crypt_smc(kNs, 32, kNs + 0x300, 32, 0, nullptr), 0);
}

}  // namespace
