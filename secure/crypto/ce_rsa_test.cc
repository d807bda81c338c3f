#include "secure/crypto/ce_rsa.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <random>

#include "secure/crypto/crypto_interim.h"
#include "secure/crypto/crypto_test_fixture.h"
#include "secure/crypto/test_support.h"

namespace {

using crypto_test::Bytes;
using crypto_test::GetTestRsaKey;
using crypto_test::OwnedRsaKey;
using crypto_test::TestRsaKey;

Bytes RandomBelowModulus(std::mt19937 &rng, const Bytes &n) {
  Bytes m(n.size());
  for (auto &b : m) b = static_cast<uint8_t>(rng());
  m[0] = static_cast<uint8_t>(m[0] % n[0]);
  return m;
}

// Raw RSA through the command-line tool: the public operation with
// -encrypt and the private one with -decrypt, both without padding.
Bytes OpensslRaw(const TestRsaKey &key, const Bytes &in, bool private_op) {
  crypto_test::TempDir dir;
  crypto_test::WriteFile(dir.Path("in"), in);
  std::string cmd = crypto_test::Openssl() + " pkeyutl " +
                    (private_op ? "-decrypt -inkey " + key.private_pem
                                : "-encrypt -pubin -inkey " + key.public_pem) +
                    " -pkeyopt rsa_padding_mode:none -in " + dir.Path("in") + " -out " +
                    dir.Path("out");
  int status = 0;
  crypto_test::Run(cmd, &status);
  EXPECT_EQ(status, 0) << cmd;
  return crypto_test::ReadFile(dir.Path("out"));
}

Bytes Primitive(ce_rsa_key *key, const Bytes &in, uint32_t mode, int *rc) {
  Bytes out(600);
  int32_t length = static_cast<int32_t>(out.size());
  *rc = ce_rsa_primitive(key, in.data(), in.size(), out.data(), &length, mode);
  out.resize(*rc == 0 ? length : 0);
  return out;
}

class CeRsaTest : public CryptoTest, public ::testing::WithParamInterface<int> {};

// Public, private and CRT-private operations agree with openssl, including
// a result with leading zero bytes (written right-aligned).
TEST_P(CeRsaTest, RawOperationsAgainstOpenssl) {
  const TestRsaKey &key = GetTestRsaKey(GetParam());
  ASSERT_FALSE(key.n.empty());
  OwnedRsaKey pub(key, kCeRsaPublic), priv(key, kCeRsaPrivate), crt(key, kCeRsaPrivateCrt);
  std::mt19937 rng(GetParam());
  for (int i = 0; i < 3; ++i) {
    Bytes m = RandomBelowModulus(rng, key.n);
    if (i == 2) {  // 2^e mod n may have leading zero bytes
      std::fill(m.begin(), m.end(), 0);
      m.back() = 2;
    }
    int rc;
    Bytes c = Primitive(pub.get(), m, 0, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(c, OpensslRaw(key, m, false));
    EXPECT_EQ(Primitive(priv.get(), c, 1, &rc), m);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Primitive(crt.get(), c, 1, &rc), m);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Primitive(crt.get(), m, 1, &rc), OpensslRaw(key, m, true));
  }
}

using CeRsaPrimitiveTest = CryptoTest;

INSTANTIATE_TEST_SUITE_P(Sizes, CeRsaTest, ::testing::Values(1024, 2048));

// x^d mod n by libcrypto's own exponentiation, right-aligned in k bytes.
Bytes LibcryptoModExp(const Bytes &x, const Bytes &d, const Bytes &n) {
  BN_CTX *ctx = BN_CTX_new();
  BIGNUM *bx = BN_bin2bn(x.data(), static_cast<int>(x.size()), nullptr);
  BIGNUM *bd = BN_bin2bn(d.data(), static_cast<int>(d.size()), nullptr);
  BIGNUM *bn = BN_bin2bn(n.data(), static_cast<int>(n.size()), nullptr);
  BIGNUM *r = BN_new();
  BN_mod_exp(r, bx, bd, bn, ctx);
  Bytes out(n.size());
  BN_bn2binpad(r, out.data(), static_cast<int>(out.size()));
  BN_free(r);
  BN_free(bn);
  BN_free(bd);
  BN_free(bx);
  BN_CTX_free(ctx);
  return out;
}

// The raw private operation raises any input of up to 516 bytes to d as the
// number it spells: inputs shorter than the modulus (1 byte, 127 bytes,
// random lengths) and longer ones with leading zero bytes, in the CRT and
// the blinded form, agree with libcrypto. Only a value not below n fails.
TEST_P(CeRsaTest, PrivateOperationTakesAnyLengthBelowTheModulus) {
  const int bits = GetParam() - 1 + (GetParam() % 2);  // 1023 and 2047 too
  for (int b : {bits, GetParam()}) {
    const TestRsaKey &key = GetTestRsaKey(b);
    ASSERT_FALSE(key.n.empty()) << b;
    OwnedRsaKey priv(key, kCeRsaPrivate), crt(key, kCeRsaPrivateCrt);
    std::vector<ce_rsa_key *> keys = {crt.get(), priv.get()};
    std::mt19937 rng(b);
    const size_t k = key.n.size();
    std::vector<Bytes> inputs = {Bytes{0x01}, Bytes{0x5c}};
    for (size_t length : {size_t{127}, k - 1, k / 2}) {
      Bytes x(length);
      for (auto &v : x) v = static_cast<uint8_t>(rng());
      inputs.push_back(x);
    }
    Bytes padded = RandomBelowModulus(rng, key.n);
    padded.insert(padded.begin(), 3, 0);  // k + 3 bytes, value below n
    inputs.push_back(padded);
    padded.insert(padded.begin(), 516 - padded.size(), 0);  // the longest input
    inputs.push_back(padded);
    for (const Bytes &x : inputs) {
      const Bytes expect = LibcryptoModExp(x, key.d, key.n);
      for (ce_rsa_key *k_form : keys) {
        int rc;
        EXPECT_EQ(Primitive(k_form, x, 1, &rc), expect) << b << " " << x.size();
        EXPECT_EQ(rc, 0) << b << " " << x.size();
      }
    }
    Bytes above = key.n;
    above.insert(above.begin(), 0);  // n itself, one byte longer
    for (ce_rsa_key *k_form : keys) {
      int rc;
      Primitive(k_form, above, 1, &rc);
      EXPECT_EQ(rc, kCeFailed) << b;
    }
  }
}

// The public operation reads an input longer than the modulus as the whole
// number it spells too: a value below n (leading zero bytes) gives x^e mod n
// as libcrypto computes it, and a value not below n fails however its words
// above the modulus's length look (2^(8k) has all of n's low words zero).
TEST_P(CeRsaTest, PublicOperationRefusesLongInputsNotBelowTheModulus) {
  const TestRsaKey &key = GetTestRsaKey(GetParam());
  ASSERT_FALSE(key.n.empty());
  OwnedRsaKey pub(key, kCeRsaPublic);
  const size_t k = key.n.size();
  std::mt19937 rng(GetParam() + 1);
  Bytes below = RandomBelowModulus(rng, key.n);
  below.insert(below.begin(), 4, 0);
  int rc;
  EXPECT_EQ(Primitive(pub.get(), below, 0, &rc), LibcryptoModExp(below, key.e, key.n));
  EXPECT_EQ(rc, 0);
  for (size_t extra : {size_t{1}, size_t{4}, size_t{5}}) {
    Bytes above(k + extra, 0);
    above[extra - 1] = 1;  // 2^(8k): low k bytes zero
    Bytes with_low = above;
    with_low[k + extra - 1] = 5;  // 2^(8k) + 5
    for (const Bytes &x : {above, with_low}) {
      Primitive(pub.get(), x, 0, &rc);
      EXPECT_EQ(rc, kCeFailed) << x.size();
    }
  }
}

TEST_F(CeRsaPrimitiveTest, OutputLengthAndRefusals) {
  const TestRsaKey &key = GetTestRsaKey(1024);
  OwnedRsaKey pub(key, kCeRsaPublic), crt(key, kCeRsaPrivateCrt), priv(key, kCeRsaPrivate);
  Bytes m(key.n.size(), 0x11), out(key.n.size());
  int32_t length = static_cast<int32_t>(key.n.size()) - 1;
  EXPECT_EQ(ce_rsa_primitive(pub.get(), m.data(), m.size(), out.data(), &length, 0), kCeTooSmall);
  EXPECT_EQ(length, static_cast<int32_t>(key.n.size()));

  struct {
    ce_rsa_key *key;
    uint32_t mode;
  } kMismatches[] = {{pub.get(), 1}, {crt.get(), 0}, {priv.get(), 0}, {pub.get(), 2}};
  for (const auto &c : kMismatches)
    EXPECT_EQ(ce_rsa_primitive(c.key, m.data(), m.size(), out.data(), &length, c.mode),
              kCeBadArgument);
  EXPECT_EQ(ce_rsa_primitive(pub.get(), nullptr, 4, out.data(), &length, 0), kCeBadArgument);
  Bytes too_long(517, 1);
  length = 600;
  EXPECT_EQ(ce_rsa_primitive(pub.get(), too_long.data(), 517, out.data(), &length, 0), kCeTooSmall);

  // A base not below the modulus fails.
  int rc;
  Primitive(pub.get(), Bytes(key.n.size(), 0xff), 0, &rc);
  EXPECT_EQ(rc, kCeFailed);

  // A failing random source stops the blinded private operation.
  {
    RandomSourceFails no_random;
    Primitive(priv.get(), m, 1, &rc);
    EXPECT_EQ(rc, kCeFailed);
    Primitive(crt.get(), m, 1, &rc);
    EXPECT_EQ(rc, -1);
  }

  {
    HeapExhausted exhausted;
    Primitive(pub.get(), m, 0, &rc);
    EXPECT_EQ(rc, kCeNoMemory);
  }
}

TEST_F(CeRsaPrimitiveTest, CrtKeyChecksAndFaultDetection) {
  const TestRsaKey &key = GetTestRsaKey(1024);
  Bytes m(key.n.size(), 0x22);
  int rc;
  {
    OwnedRsaKey crt(key, kCeRsaPrivateCrt);
    crt.get()->p->words[0] &= ~1u;  // even prime
    Primitive(crt.get(), m, 1, &rc);
    EXPECT_EQ(rc, kCeBadArgument);
  }
  {
    OwnedRsaKey crt(key, kCeRsaPrivateCrt);
    crt.get()->q->words[crt.get()->q->used - 1] = 0;  // a top word of zero
    Primitive(crt.get(), m, 1, &rc);
    EXPECT_EQ(rc, kCeBadArgument);
  }
  {
    OwnedRsaKey crt(key, kCeRsaPrivateCrt);
    ce_bignum *e = crt.get()->e;  // a CRT key without e cannot be checked
    crt.get()->e = nullptr;
    Primitive(crt.get(), m, 1, &rc);
    EXPECT_EQ(rc, kCeBadArgument);
    crt.get()->e = e;
  }
  {
    // A wrong CRT exponent gives a wrong half result: the check catches it.
    OwnedRsaKey crt(key, kCeRsaPrivateCrt);
    crt.get()->dP->words[3] ^= 0x10;
    Bytes out(key.n.size(), 0x5a);
    int32_t length = static_cast<int32_t>(out.size());
    EXPECT_EQ(ce_rsa_primitive(crt.get(), m.data(), m.size(), out.data(), &length, 1), kCeFailed);
    EXPECT_EQ(out, Bytes(key.n.size(), 0x5a)) << "output untouched on failure";
  }
}

// CRT components are used as the numbers they are, whatever their length: a
// key whose dP and dQ are d itself (twice the primes' length, congruent to
// the reduced ones), the reduced ones plus (p - 1) or (q - 1) times a large
// factor, or whose qInv is qInv plus p times that factor gives x^d mod n as
// libcrypto computes it.
TEST_F(CeRsaPrimitiveTest, CrtComponentsLongerThanThePrimes) {
  const TestRsaKey &key = GetTestRsaKey(1024);
  auto bn = [](const Bytes &b) { return BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr); };
  // x + (prime - less) * 2^(8 * 40): 40 bytes longer than the prime.
  auto lengthen = [&](const Bytes &x, const Bytes &prime, unsigned less) {
    BIGNUM *v = bn(x), *m = bn(prime), *f = BN_new();
    BN_sub_word(m, less);
    BN_lshift(f, m, 8 * 40);
    BN_add(v, v, f);
    Bytes out(BN_num_bytes(v));
    BN_bn2bin(v, out.data());
    BN_free(v);
    BN_free(m);
    BN_free(f);
    return out;
  };
  const Bytes longer_dp = lengthen(key.dp, key.p, 1), longer_dq = lengthen(key.dq, key.q, 1);
  const Bytes longer_qinv = lengthen(key.qinv, key.p, 0);
  struct {
    const Bytes *dp, *dq, *qinv;
  } kCases[] = {{&key.d, &key.d, &key.qinv},
                {&longer_dp, &longer_dq, &key.qinv},
                {&key.dp, &longer_dq, &key.qinv},
                {&key.dp, &key.dq, &longer_qinv}};
  std::mt19937 rng(7);
  const Bytes m = RandomBelowModulus(rng, key.n);
  const Bytes expect = LibcryptoModExp(m, key.d, key.n);
  for (const auto &c : kCases) {
    TestRsaKey changed = key;
    changed.dp = *c.dp;
    changed.dq = *c.dq;
    changed.qinv = *c.qinv;
    OwnedRsaKey crt(changed, kCeRsaPrivateCrt);
    int rc;
    EXPECT_EQ(Primitive(crt.get(), m, 1, &rc), expect)
        << c.dp->size() << " " << c.dq->size() << " " << c.qinv->size();
    EXPECT_EQ(rc, 0);
  }
}

// The CRT form computes on p and q only, so it serves keys whose primes
// qualify while n's top word lies below 2^30 (1022- and 2046-bit keys of two
// equal-length primes), as libcrypto's x^d mod n gives it. A key whose n is
// not p q is refused by the result check (1).
TEST_F(CeRsaPrimitiveTest, CrtFormServesModuliWithASmallTopWord) {
  for (int bits : {1022, 2046}) {
    const TestRsaKey &key = GetTestRsaKey(bits);
    ASSERT_FALSE(key.n.empty()) << bits;
    OwnedRsaKey crt(key, kCeRsaPrivateCrt);
    ASSERT_LT(crt.get()->n->words[crt.get()->n->used - 1], 0x40000000u) << bits;
    std::mt19937 rng(bits);
    for (int i = 0; i < 3; ++i) {
      const Bytes m = RandomBelowModulus(rng, key.n);
      int rc;
      EXPECT_EQ(Primitive(crt.get(), m, 1, &rc), LibcryptoModExp(m, key.d, key.n)) << bits;
      EXPECT_EQ(rc, 0) << bits;
    }
    crt.get()->n->words[0] ^= 2;  // still odd, no longer p q
    int rc;
    Primitive(crt.get(), Bytes{0x07}, 1, &rc);
    EXPECT_EQ(rc, kCeFailed) << bits;
  }
}

// A CRT key of two primes of the given lengths with e = 65537, made with
// libcrypto (n = p q, qInv = q^-1 mod p).
TestRsaKey KeyOfPrimes(int p_bits, int q_bits) {
  BN_CTX *ctx = BN_CTX_new();
  BIGNUM *e = BN_new(), *p = BN_new(), *q = BN_new(), *one = BN_new();
  BIGNUM *p1 = BN_new(), *q1 = BN_new(), *phi = BN_new(), *gcd = BN_new();
  BN_set_word(e, 65537);
  BN_one(one);
  auto prime = [&](BIGNUM *out, int bits, BIGNUM *minus_one) {
    do {
      BN_generate_prime_ex(out, bits, 0, nullptr, nullptr, nullptr);
      BN_sub(minus_one, out, one);
      BN_gcd(gcd, minus_one, e, ctx);
    } while (!BN_is_one(gcd));
  };
  prime(p, p_bits, p1);
  prime(q, q_bits, q1);
  BIGNUM *n = BN_new(), *d = BN_new(), *dp = BN_new(), *dq = BN_new(), *qinv = BN_new();
  BN_mul(n, p, q, ctx);
  BN_mul(phi, p1, q1, ctx);
  BN_mod_inverse(d, e, phi, ctx);
  BN_mod(dp, d, p1, ctx);
  BN_mod(dq, d, q1, ctx);
  BN_mod_inverse(qinv, q, p, ctx);
  auto bytes = [](const BIGNUM *v) {
    Bytes out(BN_num_bytes(v));
    BN_bn2bin(v, out.data());
    return out;
  };
  TestRsaKey key;
  key.bits = BN_num_bits(n);
  key.n = bytes(n);
  key.e = bytes(e);
  key.d = bytes(d);
  key.p = bytes(p);
  key.q = bytes(q);
  key.dp = bytes(dp);
  key.dq = bytes(dq);
  key.qinv = bytes(qinv);
  for (BIGNUM *v : {e, p, q, one, p1, q1, phi, gcd, n, d, dp, dq, qinv}) BN_free(v);
  BN_CTX_free(ctx);
  return key;
}

// CRT keys whose primes differ in length, the shorter one with a top word
// below 2^30 (or a word fewer, or half as many), in either order: the private operation
// gives x^d mod n as libcrypto computes it, for inputs below p, between the
// primes and just below n.
TEST_F(CeRsaPrimitiveTest, CrtKeysWithAShortPrime) {
  const int kPairs[][2] = {{490, 512},  {512, 490}, {470, 512}, {512, 470},
                           {990, 1024}, {250, 512}, {512, 250}};
  for (const auto &bits : kPairs) {
    const TestRsaKey key = KeyOfPrimes(bits[0], bits[1]);
    OwnedRsaKey crt(key, kCeRsaPrivateCrt);
    std::mt19937 rng(bits[0] * 3 + bits[1]);
    Bytes below_n = key.n;  // n - 2, the borrow carried up
    for (int i = static_cast<int>(below_n.size()) - 1, sub = 2; sub != 0 && i >= 0; --i) {
      const int v = below_n[i] - sub;
      below_n[i] = static_cast<uint8_t>(v);
      sub = v < 0 ? 1 : 0;
    }
    const Bytes &shorter = bits[0] < bits[1] ? key.p : key.q;
    Bytes below_prime = shorter;
    below_prime.back() ^= 1;  // prime - 1
    for (const Bytes &x :
         {RandomBelowModulus(rng, key.n), RandomBelowModulus(rng, key.n), below_n, below_prime}) {
      int rc;
      EXPECT_EQ(Primitive(crt.get(), x, 1, &rc), LibcryptoModExp(x, key.d, key.n))
          << bits[0] << " " << bits[1] << " " << x.size();
      EXPECT_EQ(rc, 0) << bits[0] << " " << bits[1];
    }
  }
}

// Moduli with a short top word (0x40000000, 0x3fff...): the public and the
// blinded private operation agree with libcrypto.
TEST_F(CeRsaPrimitiveTest, SmallTopWordModulus) {
  Bytes n(128, 0);
  n[0] = 0x40;
  n[127] = 0x01;
  n[100] = 0x35;
  TestRsaKey fake;
  fake.n = n;
  fake.e = {0x01, 0x00, 0x01};
  fake.d = {0x12, 0x34, 0x57};
  OwnedRsaKey pub(fake, kCeRsaPublic), priv(fake, kCeRsaPrivate);
  int rc;
  EXPECT_EQ(Primitive(pub.get(), Bytes{5}, 0, &rc), LibcryptoModExp(Bytes{5}, fake.e, n));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Primitive(priv.get(), Bytes{5}, 1, &rc), LibcryptoModExp(Bytes{5}, fake.d, n));
  EXPECT_EQ(rc, 0);
  Bytes small_top = n;
  small_top[0] = 0x3f;
  small_top[1] = 0xff;
  fake.n = small_top;
  OwnedRsaKey pub_small(fake, kCeRsaPublic), priv_small(fake, kCeRsaPrivate);
  EXPECT_EQ(Primitive(pub_small.get(), Bytes{5}, 0, &rc),
            LibcryptoModExp(Bytes{5}, fake.e, small_top));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Primitive(priv_small.get(), Bytes{5}, 1, &rc),
            LibcryptoModExp(Bytes{5}, fake.d, small_top));
  EXPECT_EQ(rc, 0);
}

}  // namespace
