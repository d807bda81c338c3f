/*
 * Checks the big-number functions on seeded random operands and on chosen edge values. GMP
 * computes the expected products, quotients, shifts and powers, and a small wrapper turns its
 * integers into little-endian word vectors, so that results compare as whole vectors. The three
 * exponentiations run on equal operands and must agree with GMP and with a plain exponentiation
 * built here from single Montgomery products. Byte conversion, lengths and comparisons use numbers
 * short enough to follow by hand. The generators have fixed seeds, so a failure repeats with the
 * same operands.
 */
#include "secure/crypto/ce_bignum.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "secure/crypto/crypto_interim.h"
#include "secure/crypto/crypto_test_fixture.h"

namespace {

using Words = std::vector<uint32_t>;

// GMP is the reference for the word-array and Montgomery layers.
class Mpz {
 public:
  Mpz() { mpz_init(v_); }
  explicit Mpz(const Words &w) : Mpz() {
    // Order -1 means least significant word first. An empty vector skips the import and leaves the
    // value 0.
    if (!w.empty()) mpz_import(v_, w.size(), -1, sizeof(uint32_t), 0, 0, w.data());
  }
  ~Mpz() { mpz_clear(v_); }
  // A copy would share the limb storage, and both destructors would clear it.
  Mpz(const Mpz &) = delete;
  Mpz &operator=(const Mpz &) = delete;
  mpz_t &get() { return v_; }
  // The low n words, zero-padded. mpz_export writes as many words as the value needs, so the
  // buffer first covers the whole value (two words for a 64-bit limb) and is cut to n afterwards.
  // Higher words are dropped without notice, and zero exports nothing, which leaves the zero fill.
  Words ToWords(size_t n) const {
    Words w(std::max<size_t>(n, mpz_size(v_) * 2 + 1), 0);
    size_t count = 0;
    mpz_export(w.data(), &count, -1, sizeof(uint32_t), 0, 0, v_);
    w.resize(n);
    return w;
  }

 private:
  mpz_t v_;
};

Words RandomWords(std::mt19937 &rng, size_t n) {
  Words w(n);
  for (auto &x : w) x = rng();
  return w;
}

// An odd modulus of k words whose top word is at least 2^30.
Words RandomModulus(std::mt19937 &rng, size_t k) {
  Words m = RandomWords(rng, k);
  // Montgomery arithmetic needs an odd modulus: an even m[0] has no inverse mod 2^32.
  m[0] |= 1;
  m[k - 1] |= 0x40000000u;
  return m;
}

using CeWordsTest = CryptoTest;
using CeMontTest = CryptoTest;
using CeBignumTest = CryptoTest;

// The reference base^e mod m, padded to the length of m so that it compares equal to a k-word
// result vector.
Words PowMod(const Words &base, const Words &e, const Words &m) {
  Mpz b(base), x(e), n(m), r;
  mpz_powm(r.get(), b.get(), x.get(), n.get());
  return r.ToWords(m.size());
}

TEST_F(CeWordsTest, ArithmeticAgainstGmp) {
  std::mt19937 rng(1);
  for (int iter = 0; iter < 300; ++iter) {
    // The lengths are drawn independently, so the dividend is sometimes shorter than the divisor;
    // the quotient is then 0 and the remainder is a.
    size_t n = 1 + rng() % 40, m = 1 + rng() % 40;
    Words a = RandomWords(rng, n), b = RandomWords(rng, m);
    // Sparse operands exercise the zero-word skipping and the long
    // division's correction steps.
    if (iter % 3 == 0) b[rng() % m] = 0;
    // A divisor whose top bit is already set needs no normalising shift.
    if (iter % 5 == 0) b[m - 1] = 0x80000000u;
    Mpz ma(a), mb(b), ref;

    Words prod(n + m);
    ce_words_mul(prod.data(), a.data(), n, b.data(), m);
    mpz_mul(ref.get(), ma.get(), mb.get());
    EXPECT_EQ(prod, ref.ToWords(n + m));

    // With m = 1 the word zeroed above is the whole divisor. GMP traps on division by zero, so
    // such a round ends after the product.
    if (mpz_sgn(mb.get()) == 0) continue;
    // The division shifts its divisor while it works, so it gets a copy that can be compared with
    // the original.
    Words q(n), r(n), b_copy = b;
    ASSERT_EQ(ce_words_divmod(q.data(), r.data(), a.data(), n, b_copy.data(), m), 0);
    EXPECT_EQ(b_copy, b) << "the divisor is restored";
    Mpz mq, mr;
    mpz_tdiv_qr(mq.get(), mr.get(), ma.get(), mb.get());
    EXPECT_EQ(q, mq.ToWords(n)) << n << " / " << m;
    EXPECT_EQ(r, mr.ToWords(n)) << n << " % " << m;

    uint32_t w = rng() | 1;
    Words qw(n);
    uint32_t rw = ce_words_div_word(qw.data(), a.data(), n, w);
    // GMP returns the remainder and stores the quotient in mq, which the next check reads.
    EXPECT_EQ(rw, mpz_tdiv_q_ui(mq.get(), ma.get(), w));
    EXPECT_EQ(qw, mq.ToWords(n));

    // 0 to 32n - 1, so zero shifts, whole-word shifts and shifts across words all occur.
    unsigned bits = rng() % (32 * n);
    Words shl(n), shr(n);
    ce_words_shl(shl.data(), a.data(), n, bits);
    ce_words_shr(shr.data(), a.data(), n, bits);
    mpz_mul_2exp(ref.get(), ma.get(), bits);
    // The left shift drops what leaves the top word, so the reference is reduced mod 2^(32n).
    mpz_fdiv_r_2exp(ref.get(), ref.get(), 32 * n);
    EXPECT_EQ(shl, ref.ToWords(n));
    mpz_fdiv_q_2exp(ref.get(), ma.get(), bits);
    EXPECT_EQ(shr, ref.ToWords(n));
  }
}

TEST_F(CeWordsTest, CarriesBorrowsAndHelpers) {
  Words a = {0xffffffff, 0xffffffff}, b = {1, 0};
  // The next checks form a chain on a: 2^64 - 1 plus 1 wraps to 0 with a carry, 0 minus 1 borrows
  // back to all ones, and the single-word forms repeat the round trip. Changing one step changes
  // the input of those after it.
  EXPECT_EQ(ce_words_add(a.data(), b.data(), 2), 1u);
  EXPECT_EQ(a, (Words{0, 0}));
  EXPECT_EQ(ce_words_sub(a.data(), b.data(), 2), -1);
  EXPECT_EQ(a, (Words{0xffffffff, 0xffffffff}));
  EXPECT_EQ(ce_words_add_word(a.data(), 1, 2), 1u);
  EXPECT_EQ(ce_words_sub_word(a.data(), 1, 2), 1u);
  // The answer is 1 whenever the carry or borrow leaves the top word, also
  // for an empty array, which the whole word leaves.
  EXPECT_EQ(ce_words_add_word(a.data(), 5, 0), 1u);
  EXPECT_EQ(ce_words_sub_word(a.data(), 5, 0), 1u);
  EXPECT_EQ(ce_words_add_word(a.data(), 0, 0), 0u);
  Words c = {5, 0};
  ce_words_negate(c.data(), 2);
  // -5 mod 2^64.
  EXPECT_EQ(c, (Words{0xfffffffb, 0xffffffff}));
  // a is all ones again here; the top words are equal, so the low words decide.
  EXPECT_EQ(ce_words_cmp(c.data(), a.data(), 2), -1);
  EXPECT_EQ(ce_words_top_bit(b.data(), 2), 0);
  EXPECT_EQ(ce_words_top_bit(Words{0, 0}.data(), 2), -1);
  // a has two words, so this count has to be refused before the array is read.
  EXPECT_EQ(ce_words_top_bit(a.data(), 0x3ffffff), -2);
  // Bit 16 is the highest set bit: 31 - 16 = 15.
  EXPECT_EQ(ce_words_clz(0x00010000), 15u);
  uint32_t q = 7;
  EXPECT_EQ(ce_words_div_word(&q, a.data(), 1, 0), 0u);
  EXPECT_EQ(q, 7u) << "a zero divisor leaves the quotient alone";
  Words zero = {0, 0}, qq(2), rr(2);
  EXPECT_EQ(ce_words_divmod(qq.data(), rr.data(), a.data(), 2, zero.data(), 2), -1);
  std::mt19937 rng(2);
  for (int i = 0; i < 1000; ++i) {
    uint32_t odd = rng() | 1;
    // The product is taken mod 2^32 by unsigned wrap-around.
    EXPECT_EQ(odd * ce_words_inv32(odd), 1u);
  }
}

TEST_F(CeMontTest, ExponentiationsAgainstGmp) {
  std::mt19937 rng(3);
  // Odd sizes leave the top 64-bit limb half filled; 129 words is the capacity of a ce_bignum.
  for (size_t k : {2, 3, 8, 17, 33, 64, 129}) {
    for (int iter = 0; iter < 3; ++iter) {
      Words m = RandomModulus(rng, k);
      Words base = RandomWords(rng, k);
      // A top word strictly below the modulus's makes base < m, which the exponentiations require.
      // The modulus's top word is at least 2^30, so this never divides by zero.
      base[k - 1] = rng() % m[k - 1];
      size_t e_len = 1 + rng() % std::min<size_t>(k, 24);
      Words e = RandomWords(rng, e_len);
      Words ref = PowMod(base, e, m);
      Words out(k), w0(k), w1(k), w2(k), w3(k);
      EXPECT_EQ(ce_mont_exp_window(out.data(), base.data(), e.data(), m.data(), k, e_len, w0.data(),
                                   w1.data(), w2.data(), w3.data()),
                0);
      EXPECT_EQ(out, ref) << "window, k = " << k;
      EXPECT_EQ(ce_mont_exp_ladder(out.data(), base.data(), e.data(), m.data(), k, e_len), 0);
      EXPECT_EQ(out, ref) << "ladder, k = " << k;
      EXPECT_EQ(ce_mont_exp_fixed_window(out.data(), base.data(), e.data(), m.data(), k, e_len), 0);
      EXPECT_EQ(out, ref) << "fixed window, k = " << k;
    }
  }
}

// The exponentiation as it was on the word layer: a fixed 2-bit window of
// ce_mont_mul products over every bit of e. The exponentiations on 64-bit
// limbs must give the same words.
Words FormerWordExp(const Words &base, const Words &e, const Words &m) {
  const uint32_t k = m.size();
  // For m[0] = 3 the inverse is 0xaaaaaaab and n0 is 0x55555555: 3 * 0x55555555 = 0xffffffff,
  // which is -1 mod 2^32.
  const uint32_t n0 = 0u - ce_words_inv32(m[0]);
  Words table[4] = {Words(k), Words(k), Words(k), Words(k)}, acc(k), t(k), one(k, 0);
  one[0] = 1;
  // table[i] holds base^i * R mod m, so entry 0 is the Montgomery form of 1. A zero digit can then
  // be multiplied in like the others.
  EXPECT_EQ(ce_mont_to_consttime(table[0].data(), one.data(), m.data(), k), 0);
  EXPECT_EQ(ce_mont_to_consttime(table[1].data(), base.data(), m.data(), k), 0);
  EXPECT_EQ(ce_mont_mul(table[2].data(), table[1].data(), table[1].data(), m.data(), k, n0), 0);
  EXPECT_EQ(ce_mont_mul(table[3].data(), table[2].data(), table[1].data(), m.data(), k, n0), 0);
  acc = table[0];
  // The exponent is read from the top, two bits at a time. pos stays even, so a digit never
  // straddles two words. An empty exponent skips the loop and leaves 1.
  for (uint32_t pos = 32 * e.size(); pos >= 2;) {
    pos -= 2;
    // Two squarings make acc^4, then the digit's power is multiplied in: the digits 1, 2 give 1 *
    // 4 + 2 = 6. Results alternate between t and acc because ce_mont_mul's output must not overlap
    // its inputs.
    ce_mont_mul(t.data(), acc.data(), acc.data(), m.data(), k, n0);
    ce_mont_mul(acc.data(), t.data(), t.data(), m.data(), k, n0);
    ce_mont_mul(t.data(), acc.data(), table[(e[pos / 32] >> (pos % 32)) & 3].data(), m.data(), k,
                n0);
    acc = t;
  }
  Words out(k);
  ce_mont_from(out.data(), acc.data(), m.data(), k, n0);
  return out;
}

TEST_F(CeMontTest, LimbExponentiationsMatchTheFormerWordForm) {
  std::mt19937 rng(9);
  // Sizes on both sides of 4, 16, 32, 64 and 128 words, up to the 141 words of the work arrays.
  for (size_t k : {2, 3, 4, 5, 16, 17, 32, 33, 63, 64, 65, 67, 96, 128, 129, 132, 141}) {
    for (int iter = 0; iter < 4; ++iter) {
      Words m = RandomModulus(rng, k);
      if (iter == 1) m.assign(k, 0xffffffffu);  // every limb at its largest
      if (iter == 2) m[k - 1] = 0x40000000u;    // the smallest top word
      Words base = RandomWords(rng, k);
      base[k - 1] %= m[k - 1];
      // The low word of m is 0xffffffff here, so the subtraction needs no borrow. m - 1 is -1 mod
      // m and the all-ones exponent is odd, so the result is m - 1 again.
      if (iter == 1) base = m, base[0] -= 1;  // m - 1
      size_t e_len = iter == 3 ? 1 : 1 + rng() % 6;
      Words e = RandomWords(rng, e_len);
      if (iter == 1) e.assign(e_len, 0xffffffffu);
      Words former = FormerWordExp(base, e, m);
      Words out(k), w0(k), w1(k), w2(k), w3(k);
      EXPECT_EQ(ce_mont_exp_window(out.data(), base.data(), e.data(), m.data(), k, e_len, w0.data(),
                                   w1.data(), w2.data(), w3.data()),
                0);
      EXPECT_EQ(out, former) << "window, k = " << k << ", case " << iter;
      EXPECT_EQ(ce_mont_exp_ladder(out.data(), base.data(), e.data(), m.data(), k, e_len), 0);
      EXPECT_EQ(out, former) << "ladder, k = " << k << ", case " << iter;
      EXPECT_EQ(ce_mont_exp_fixed_window(out.data(), base.data(), e.data(), m.data(), k, e_len), 0);
      EXPECT_EQ(out, former) << "fixed window, k = " << k << ", case " << iter;
    }
  }
}

TEST_F(CeMontTest, SmallExponentsAndRefusals) {
  std::mt19937 rng(4);
  const size_t k = 4;
  Words m = RandomModulus(rng, k), base = RandomWords(rng, k);
  base[k - 1] = 1;
  Words out(k), w0(k), w1(k), w2(k), w3(k);
  // out and base are captured by reference: each call overwrites out, and later changes of base
  // take effect. mod must have k words.
  auto window = [&](const Words &e, const Words &mod) {
    return ce_mont_exp_window(out.data(), base.data(), e.data(), mod.data(), k, e.size(), w0.data(),
                              w1.data(), w2.data(), w3.data());
  };
  // 0 to 3 cover the four values of the lowest 2-bit digit, 4 carries into the second digit, and
  // 65537 has a long run of zero digits between its two set bits.
  for (uint32_t e : {0u, 1u, 2u, 3u, 4u, 65537u}) {
    EXPECT_EQ(window({e}, m), 0);
    EXPECT_EQ(out, PowMod(base, {e}, m)) << e;
  }
  // An exponent without words is zero: the private forms give 1 too.
  const Words one = PowMod(base, {0}, m);
  // Gives the calls a valid pointer although the length is 0.
  const uint32_t no_exponent = 0;
  ASSERT_EQ(ce_mont_exp_ladder(out.data(), base.data(), &no_exponent, m.data(), k, 0), 0);
  EXPECT_EQ(out, one);
  ASSERT_EQ(ce_mont_exp_fixed_window(out.data(), base.data(), &no_exponent, m.data(), k, 0), 0);
  EXPECT_EQ(out, one);
  // A top word below 2^30 works as well; one of zero does not.
  Words top_small = m;
  top_small[k - 1] = 0x3fffffff;
  EXPECT_EQ(window({65537}, top_small), 0);
  EXPECT_EQ(out, PowMod(base, {65537}, top_small));
  Words top_zero = m;
  top_zero[k - 1] = 0;
  EXPECT_EQ(window({65537}, top_zero), -1);
  EXPECT_EQ(out, Words(k, 0)) << "zeroed on failure";
  Words top_ok = m;
  top_ok[k - 1] = 0x40000000;
  EXPECT_EQ(window({65537}, top_ok), 0);
  EXPECT_EQ(out, PowMod(base, {65537}, top_ok));
  Words even = m;
  even[0] &= ~1u;
  EXPECT_EQ(window({3}, even), -1);
  Words big_base = m;  // base == m
  base = big_base;
  // The base must be below the modulus; one equal to it is refused, not reduced.
  EXPECT_EQ(window({3}, m), -1);

  // x R mod m and back.
  base = RandomWords(rng, k);
  // A zero top word puts base below m and below each of the shortened moduli used next.
  base[k - 1] = 0;
  Words mont(k), back(k);
  ASSERT_EQ(ce_mont_to(mont.data(), base.data(), m.data(), k), 0);
  Mpz r, mm(m), mb(base);
  mpz_mul_2exp(r.get(), mb.get(), 32 * k);
  mpz_mod(r.get(), r.get(), mm.get());
  EXPECT_EQ(mont, r.ToWords(k));
  ce_mont_from(back.data(), mont.data(), m.data(), k, 0u - ce_words_inv32(m[0]));
  EXPECT_EQ(back, base);
  // Top words with 2, 19 and 31 leading zero bits, up to the largest shift inside one word.
  for (uint32_t top : {0x3fffffffu, 0x1234u, 1u}) {
    Words short_top = m;
    short_top[k - 1] = top;
    base = RandomWords(rng, k);
    base[k - 1] = 0;
    ASSERT_EQ(ce_mont_to(mont.data(), base.data(), short_top.data(), k), 0) << top;
    Mpz rs, ms(short_top), bs(base);
    mpz_mul_2exp(rs.get(), bs.get(), 32 * k);
    mpz_mod(rs.get(), rs.get(), ms.get());
    EXPECT_EQ(mont, rs.ToWords(k)) << top;
  }
  EXPECT_EQ(ce_mont_to(mont.data(), base.data(), top_zero.data(), k), -1);
}

TEST_F(CeBignumTest, BytesAndLengths) {
  ce_bignum *bn = nullptr;
  ASSERT_EQ(ce_bn_alloc(&bn), 0);
  EXPECT_EQ(ce_bn_alloc(nullptr), kCeBadArgument);
  // One byte more than the 516 that a number holds.
  std::vector<uint8_t> bytes(517, 0xab);
  EXPECT_EQ(ce_bn_from_bytes(bn, bytes.data(), 517), kCeTooSmall);
  EXPECT_EQ(ce_bn_from_bytes(bn, bytes.data(), 516), 0);
  EXPECT_EQ(bn->used, 129);
  EXPECT_EQ(ce_bn_from_bytes(bn, bytes.data(), 0), kCeBadArgument);
  std::vector<uint8_t> zeros(9, 0);
  EXPECT_EQ(ce_bn_from_bytes(bn, zeros.data(), 9), 0);
  // Leading zero words are dropped, but zero itself keeps one word in use.
  EXPECT_EQ(bn->used, 1);
  EXPECT_EQ(bn->words[0], 0u);
  EXPECT_EQ(ce_bn_bit_length(bn), 0);

  // Two leading zero bytes, then a top word of 0x100 over a low word of 0x12345678.
  const uint8_t value[] = {0x00, 0x00, 0x01, 0x00, 0x12, 0x34, 0x56, 0x78};
  ASSERT_EQ(ce_bn_from_bytes(bn, value, sizeof(value)), 0);
  EXPECT_EQ(bn->used, 2);
  EXPECT_EQ(bn->words[1], 0x100u);
  // 0x100 needs 9 bits but takes two bytes, so it counts as 16.
  EXPECT_EQ(ce_bn_bit_length(bn), 32 + 16) << "whole bytes of the top word";
  EXPECT_EQ(ce_bn_byte_length(bn), 6);
  uint8_t out[16];
  int32_t capacity = 6;
  EXPECT_EQ(ce_bn_to_bytes(bn, out, &capacity), 0);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), std::vector<uint8_t>(value + 2, value + 8));
  capacity = 5;
  EXPECT_EQ(ce_bn_to_bytes(bn, out, &capacity), kCeNoMemory);
  EXPECT_EQ(ce_bn_to_word_bytes(bn, out, 7), kCeTooSmall);
  EXPECT_EQ(ce_bn_to_word_bytes(bn, out, 8), 0);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(value, value + 8));
  // One word above the largest count; the number must be refused before its words are read.
  bn->used = 130;
  EXPECT_EQ(ce_bn_to_word_bytes(bn, out, 1000), kCeBadArgument);
  bn->used = 2;

  EXPECT_EQ(ce_bn_compare_word(bn, 5), 1);
  // Hides the top word, so the value is now 0x12345678.
  bn->used = 1;
  EXPECT_EQ(ce_bn_compare_word(bn, 0x12345678), 0);
  EXPECT_EQ(ce_bn_compare_word(bn, 0x12345679), -1);
  bn->sign = 1;
  EXPECT_EQ(ce_bn_compare_word(bn, 0), -1);
  ce_bignum *other = nullptr;
  ASSERT_EQ(ce_bn_alloc(&other), 0);
  other->used = 3;  // leading zero words do not count
  other->words[0] = 0x12345678;
  // bn is still marked negative, so the equal result also shows that the sign is ignored here.
  EXPECT_EQ(ce_bn_compare(bn, other), 0);
  other->words[0] = 0x12345679;
  EXPECT_EQ(ce_bn_compare(bn, other), -1);
  uint8_t rev[] = {1, 2, 3};
  ce_bn_reverse_bytes(rev, 3);
  EXPECT_EQ(rev[0], 3);
  uint8_t copy[3];
  ce_bn_reverse_copy(copy, rev, 3);
  EXPECT_EQ(copy[0], 1);
  ce_bn_free(bn);
  ce_bn_free(other);
  ce_bn_free(nullptr);
  {
    // bn was freed above, so the failing allocation may use the same pointer.
    HeapExhausted exhausted;
    EXPECT_EQ(ce_bn_alloc(&bn), kCeNoMemory);
  }
}

}  // namespace
