// The word primitives against GMP's integers on random operands.
#include "secure/security/bn_words.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Words = std::vector<uint32_t>;

void to_mpz(mpz_t out, const Words &w) {
  mpz_import(out, w.size(), -1, sizeof(uint32_t), 0, 0, w.data());
}

// (a + b) as n + 1 words from GMP: n words of sum and the carry word.
Words reference_sum(const Words &a, const Words &b) {
  mpz_t x, y;
  mpz_inits(x, y, nullptr);
  to_mpz(x, a);
  to_mpz(y, b);
  mpz_add(x, x, y);
  Words out(a.size() + 1, 0);
  size_t count = 0;
  mpz_export(out.data(), &count, -1, sizeof(uint32_t), 0, 0, x);
  mpz_clears(x, y, nullptr);
  return out;
}

Words random_words(std::mt19937 &rng, size_t n, int style) {
  Words w(n);
  for (auto &v : w) {
    switch (style) {
      case 0:
        v = rng();
        break;
      case 1:
        v = 0xFFFFFFFFu;
        break;  // long carry chains
      default:
        v = (rng() & 1) ? 0xFFFFFFFFu : rng();
        break;
    }
  }
  return w;
}

TEST(BnAddWordsTest, MatchesGmpOnRandomOperandsOfEveryLengthResidue) {
  std::mt19937 rng(1106);
  for (size_t n = 1; n <= 41; ++n) {
    for (int style = 0; style < 3; ++style) {
      const Words a = random_words(rng, n, style);
      const Words b = random_words(rng, n, (style + 1) % 3);
      const Words want = reference_sum(a, b);
      Words out(n, 0xA5A5A5A5u);
      const uint32_t carry = tzbsp_bn_add_words(out.data(), a.data(), b.data(), n);
      EXPECT_EQ(Words(want.begin(), want.end() - 1), out) << "n=" << n << " style=" << style;
      EXPECT_EQ(want.back(), carry) << "n=" << n << " style=" << style;

      // In place: result is the first operand.
      Words in_place = a;
      EXPECT_EQ(want.back(), tzbsp_bn_add_words(in_place.data(), in_place.data(), b.data(), n));
      EXPECT_EQ(out, in_place) << "n=" << n;
    }
  }
}

TEST(BnAddWordsTest, AllOnesPlusOneWrapsToZeroWithCarry) {
  for (size_t n : {1u, 3u, 4u, 5u, 129u}) {
    Words a(n, 0xFFFFFFFFu), b(n, 0);
    b[0] = 1;
    EXPECT_EQ(1u, tzbsp_bn_add_words(a.data(), a.data(), b.data(), n)) << n;
    EXPECT_EQ(Words(n, 0), a) << n;
  }
}

TEST(BnAddWordsTest, ZeroLengthWritesNothing) {
  uint32_t out = 0x12345678u;
  const uint32_t a = 0xFFFFFFFFu, b = 0xFFFFFFFFu;
  EXPECT_EQ(0u, tzbsp_bn_add_words(&out, &a, &b, 0));
  EXPECT_EQ(0x12345678u, out);
}

TEST(BnMulWordTest, MatchesDoubleWidthProduct) {
  std::mt19937 rng(7);
  const uint32_t fixed[][2] = {
      {0xFFFFFFFFu, 0xFFFFFFFFu}, {0, 0xFFFFFFFFu}, {1, 1}, {0x10000u, 0x10000u}};
  std::vector<std::pair<uint32_t, uint32_t>> cases;
  for (auto &f : fixed) cases.emplace_back(f[0], f[1]);
  for (int i = 0; i < 200; ++i) cases.emplace_back(rng(), rng());
  for (auto [a, b] : cases) {
    uint32_t r[2] = {0, 0};
    EXPECT_EQ(0u, tzbsp_bn_mul_word(r, a, b));
    const unsigned __int128 p = (unsigned __int128)a * b;
    EXPECT_EQ((uint32_t)p, r[0]) << a << "*" << b;
    EXPECT_EQ((uint32_t)(p >> 32), r[1]) << a << "*" << b;
  }
  uint32_t r[2];
  tzbsp_bn_mul_word(r, 0xFFFFFFFFu, 0xFFFFFFFFu);
  EXPECT_EQ(1u, r[0]);
  EXPECT_EQ(0xFFFFFFFEu, r[1]);
}

}  // namespace
