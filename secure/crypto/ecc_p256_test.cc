/*
 * Checks the P-256 arithmetic against GMP, against slower reference routines defined here, against
 * published test vectors and against the openssl tool. Numbers reach the checks as hex: library
 * values through Hex, GMP values through MpzHex, so that both sides compare as 64-digit strings.
 * The Former* routines rebuild affine conversion, scalar multiplication, inversion and
 * verification from the nine-word field and point functions, and the limb-based library functions
 * must agree with them. Pseudo-random inputs come from fixed seeds and so repeat from run to run,
 * while generated keys and signatures differ. The vector tests also count their records, so a file
 * that yields none cannot pass unnoticed.
 */
#include "secure/crypto/ecc_p256.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "secure/crypto/crypto_interim.h"
#include "secure/crypto/crypto_test_fixture.h"
#include "secure/crypto/test_support.h"

namespace {

using crypto_test::Bytes;
using crypto_test::FromHex;

// The hex must decode to at most 36 bytes, the room in nine words; a failure prints the offending
// string.
ecc_bigval FromHexVal(const std::string &hex) {
  Bytes b = FromHex(hex);
  ecc_bigval v;
  EXPECT_EQ(ecc_bigval_from_bytes(&v, b.data(), b.size()), 0) << hex;
  return v;
}

// Shows only the low 256 bits. Word 8 is not printed, so 2^256 + 5 looks like 5, and tests that
// care about the excess word check it separately.
std::string Hex(const ecc_bigval &v) {
  uint8_t b[32];
  ecc_bigval_to_bytes(b, 32, &v);
  return crypto_test::ToHex(b, 32);
}

// The signed 288-bit value as a GMP integer.
void ToMpz(mpz_t out, const ecc_bigval &v) {
  // Order -1 puts the least significant word first, and 4 is the word size in bytes. The import is
  // unsigned, so a negative value arrives 2^288 too large: nine words of 0xffffffff import as
  // 2^288 - 1 and become -1 after the subtraction below.
  mpz_import(out, 9, -1, 4, 0, 0, v.w);
  if (static_cast<int32_t>(v.w[8]) < 0) {
    mpz_t wrap;
    mpz_init(wrap);
    mpz_ui_pow_ui(wrap, 2, 288);
    mpz_sub(out, out, wrap);
    mpz_clear(wrap);
  }
}

// Needs v in [0, 2^256): a longer string would make the unsigned padding length 64 - size wrap
// around. GMP drops leading zeros, so they are put back to match the fixed width of Hex.
std::string MpzHex(const mpz_t v) {
  char *s = mpz_get_str(nullptr, 16, v);
  std::string out(64 - std::string(s).size(), '0');
  out += s;
  free(s);
  return out;
}

using EccP256Test = CryptoTest;

// Loosely reduced field values: small positive and negative excess words.
ecc_bigval RandomLoose(std::mt19937 &rng) {
  ecc_bigval v;
  for (int i = 0; i < 8; ++i) v.w[i] = rng();
  // Listing 0 twice gives it two draws in seven. The last two entries are -1 and -2 as signed
  // words, so values run from -2 * 2^256 to just below 4 * 2^256.
  const uint32_t kExcess[] = {0, 0, 1, 2, 3, 0xffffffff, 0xfffffffe};
  v.w[8] = kExcess[rng() % 7];
  return v;
}

TEST_F(EccP256Test, FieldAndScalarArithmeticAgainstGmp) {
  std::mt19937 rng(11);
  mpz_t a, b, m, ref, got;
  mpz_inits(a, b, m, ref, got, nullptr);
  for (int mode = 0; mode < 2; ++mode) {
    const ecc_bigval &modulus = mode == 0 ? ecc_const_p : ecc_const_n;
    ToMpz(m, modulus);
    for (int i = 0; i < 2000; ++i) {
      ecc_bigval x = RandomLoose(rng), y = RandomLoose(rng), out;
      // For i = 0 to 3 this gives m, m - 1, m - 2 and m - 3. The low word of either modulus is
      // large enough that no borrow is needed.
      if (i < 4) x = modulus, x.w[0] -= i;  // values next to the modulus
      ecc_mod_mul(&out, &x, &y, mode);
      ToMpz(a, x);
      ToMpz(b, y);
      mpz_mul(ref, a, b);
      mpz_mod(ref, ref, m);
      ToMpz(got, out);
      // mpz_mod gives a non-negative result even for a negative operand, so any loosely reduced
      // representative of the right residue passes here.
      mpz_mod(got, got, m);
      ASSERT_EQ(mpz_cmp(got, ref), 0) << "mode " << mode << " " << i;
      EXPECT_LT(static_cast<int32_t>(out.w[8]), 4) << "loosely reduced";
      EXPECT_GT(static_cast<int32_t>(out.w[8]), -4);

      // Reducing in place also exercises aliasing. From here the value must equal the reference
      // exactly, not just modulo m.
      ecc_mod_reduce(&out, &out, &modulus);
      ASSERT_EQ(MpzHex(ref), Hex(out));
      EXPECT_EQ(out.w[8], 0u);

      // Inverses are tried on one round in ten to save time. The zero test matters at i = 0, where
      // x is the modulus and the product is 0, which mpz_invert cannot invert.
      if (i % 10 == 0 && mpz_sgn(ref) != 0) {
        ecc_bigval inv, div;
        ecc_mod_inv_consttime(&inv, &out, &modulus);
        ecc_mod_div(&div, &ecc_const_one, &out, &modulus);
        mpz_invert(ref, ref, m);
        EXPECT_EQ(Hex(inv), MpzHex(ref));
        EXPECT_EQ(Hex(div), MpzHex(ref));
      }
    }
  }
  // A negative value reduces to itself plus m.
  ecc_bigval minus_five = ecc_const_zero, out;
  // All words set to 0xffffffff is -1 in two's complement; lowering word 0 to 0xfffffffb makes it
  // -5.
  for (int i = 0; i < 9; ++i) minus_five.w[i] = 0xffffffff;
  minus_five.w[0] = 0xfffffffb;
  ecc_mod_reduce(&out, &minus_five, &ecc_const_p);
  ecc_bigval expect;
  // Subtracting zero copies p. Its low word is 0xffffffff, so taking 5 off that word gives p - 5
  // without a borrow.
  ecc_sub(&expect, &ecc_const_p, &ecc_const_zero);
  expect.w[0] -= 5;
  EXPECT_EQ(Hex(out), Hex(expect));
  ecc_mod_div(&out, &ecc_const_one, &ecc_const_p, &ecc_const_p);
  EXPECT_TRUE(ecc_is_zero(&out)) << "0 has no inverse";
  mpz_clears(a, b, m, ref, got, nullptr);
}

// The forms the scalar multiplication, the inversion and the verification
// had on the nine-word arithmetic; the limb forms must give the same values.
ecc_affine_point FormerAffine(const ecc_jacobian_point &p) {
  ecc_bigval z, w, ww, www, t;
  // Z may be loosely reduced, so a zero can be stored as a multiple of p. It has to be made
  // canonical before the test for infinity.
  ecc_mod_reduce(&z, &p.Z, &ecc_const_p);
  if (ecc_is_zero(&z)) return ecc_infinity;
  // A single inversion gives w = 1/Z; its square and cube then turn X and Y into X / Z^2 and Y /
  // Z^3.
  ecc_mod_div(&w, &ecc_const_one, &z, &ecc_const_p);
  ecc_mod_mul(&ww, &w, &w, 0);
  ecc_mod_mul(&www, &ww, &w, 0);
  ecc_affine_point out;
  ecc_mod_mul(&t, &p.X, &ww, 0);
  ecc_mod_reduce(&out.x, &t, &ecc_const_p);
  ecc_mod_mul(&t, &p.Y, &www, 0);
  ecc_mod_reduce(&out.y, &t, &ecc_const_p);
  out.infinity = 0;
  return out;
}

// Double and add over all 256 (or 288) bits.
ecc_affine_point FormerPointMul(const ecc_bigval &k, const ecc_affine_point &p) {
  if (static_cast<int32_t>(k.w[8]) < 0) return ecc_infinity;
  ecc_jacobian_point r = {ecc_const_one, ecc_const_one, ecc_const_zero};
  // Bits are taken from the top, with 32 more when word 8 is in use. Leading zero bits only double
  // infinity. For k = 5, binary 101, r goes from P to 2P, then to 4P + P.
  for (int bit = (k.w[8] ? 288 : 256) - 1; bit >= 0; --bit) {
    ecc_point_double(&r, &r);
    if ((k.w[bit / 32] >> (bit % 32)) & 1) ecc_point_add_mixed(&r, &r, &p);
  }
  return FormerAffine(r);
}

// Raises a to the power m - 2, which is the inverse by Fermat's theorem because p and n are both
// prime; a = 0 gives 0. Bit 255 is the highest one needed, since both moduli are below 2^256. The
// mode must match m: 0 for p, 1 for n.
ecc_bigval FormerInverse(const ecc_bigval &a, const ecc_bigval &m, int mode) {
  ecc_bigval e, r = ecc_const_one, two = {{2, 0, 0, 0, 0, 0, 0, 0, 0}};
  ecc_sub(&e, &m, &two);
  for (int bit = 255; bit >= 0; --bit) {
    ecc_mod_mul(&r, &r, &r, mode);
    if ((e.w[bit / 32] >> (bit % 32)) & 1) ecc_mod_mul(&r, &r, &a, mode);
  }
  ecc_mod_reduce(&r, &r, &m);
  return r;
}

// Refuses r or s outside [1, n-1], then computes u1 = z/s and u2 = r/s and compares the x
// coordinate of u1 G + u2 Q with r. Unlike the range of r and s, q is not checked, so it must
// already be a valid point.
int FormerVerify(const ecc_bigval &z, const ecc_affine_point &q, const ecc_bigval sig[2]) {
  for (int i = 0; i < 2; ++i)
    if (static_cast<int32_t>(sig[i].w[8]) < 0 || ecc_is_zero(&sig[i]) ||
        ecc_compare(&sig[i], &ecc_const_n) >= 0)
      return 0;
  ecc_bigval w, u1, u2;
  ecc_mod_div(&w, &ecc_const_one, &sig[1], &ecc_const_n);
  ecc_mod_mul(&u1, &z, &w, 1);
  ecc_mod_reduce(&u1, &u1, &ecc_const_n);
  ecc_mod_mul(&u2, &sig[0], &w, 1);
  ecc_mod_reduce(&u2, &u2, &ecc_const_n);
  ecc_affine_point p1 = FormerPointMul(u1, ecc_base_point), p2 = FormerPointMul(u2, q);
  ecc_jacobian_point sum = {p2.x, p2.y, ecc_const_one};
  // A mixed addition recognises an infinite first operand by Z = 0, so an infinite p2 cannot go in
  // with Z = 1. An infinite p1, which arises when z is 0 mod n, is carried by its own flag.
  if (p2.infinity) sum = {ecc_const_one, ecc_const_one, ecc_const_zero};
  ecc_point_add_mixed(&sum, &sum, &p1);
  ecc_affine_point x = FormerAffine(sum);
  if (x.infinity) return 0;
  // x is reduced modulo p, which is larger than n, so it can be n or more while r is below n.
  // Without this reduction such a signature would be refused.
  ecc_mod_reduce(&w, &x.x, &ecc_const_n);
  return ecc_compare(&w, &sig[0]) == 0 ? 1 : 0;
}

// Fills all 256 bits without reducing modulo n, so the result can be n or more, but it is never
// negative because word 8 stays 0.
ecc_bigval RandomScalar(std::mt19937 &rng) {
  ecc_bigval k = ecc_const_zero;
  for (int i = 0; i < 8; ++i) k.w[i] = rng();
  return k;
}

// The coordinates are compared for infinite points as well, so the library must store the same x
// and y at infinity as ecc_infinity has.
void ExpectSamePoint(const ecc_affine_point &got, const ecc_affine_point &want,
                     const std::string &what) {
  EXPECT_EQ(got.infinity, want.infinity) << what;
  EXPECT_EQ(Hex(got.x), Hex(want.x)) << what;
  EXPECT_EQ(Hex(got.y), Hex(want.y)) << what;
}

TEST_F(EccP256Test, LimbFormsMatchTheFormerForms) {
  std::mt19937 rng(21);
  // These scalars sit around the group order: n P is infinity for a point of order n, and (n + 1)
  // P must come back to P. Changing the low word alone suffices, as n's low word neither carries
  // nor borrows here.
  ecc_bigval n_plus_1 = ecc_const_n, n_minus_1 = ecc_const_n, wide = RandomScalar(rng);
  n_plus_1.w[0] += 1;
  n_minus_1.w[0] -= 1;
  wide.w[8] = 0xff;  // a 288-bit scalar
  std::vector<ecc_bigval> scalars = {ecc_const_zero, ecc_const_one, n_minus_1,
                                     ecc_const_n,    n_plus_1,      wide};
  // 16 m + 1 with 16 m = 1 mod n: the last window addition meets the point
  // it adds, so the sum must come from the doubling.
  scalars.push_back({{0xc9cf2fc1, 0x47e2e16c, 0xca6249ca, 0x1188b02c, 0xfffffffc, 0xffffffff,
                      0x0000000e, 0xfffffff1, 0x0000000e}});
  // 15 is a single hex digit, while 16 and 17 have two, with low digits 0 and 1; 0xffffffff fills
  // word 0 exactly. The inner braces leave the other words zero.
  for (uint32_t small : {2u, 15u, 16u, 17u, 0xffffffffu}) scalars.push_back({{small}});
  for (int i = 0; i < 6; ++i) scalars.push_back(RandomScalar(rng));
  ecc_affine_point points[4] = {ecc_base_point, FormerPointMul(RandomScalar(rng), ecc_base_point),
                                ecc_infinity, ecc_base_point};
  // Point addition and doubling do not use b, so the altered point lies on a curve with another b.
  // Its order need not be n, which is why results are compared with FormerPointMul and not with
  // known multiples.
  points[3].y.w[0] ^= 4;  // off the curve: the same formulas on another curve
  for (int pi = 0; pi < 4; ++pi) {
    for (size_t si = 0; si < scalars.size(); ++si) {
      ecc_affine_point got;
      ecc_point_mul(&got, &scalars[si], &points[pi]);
      ExpectSamePoint(got, FormerPointMul(scalars[si], points[pi]),
                      "point " + std::to_string(pi) + ", scalar " + std::to_string(si));
    }
  }
  // The base point through its precomputed comb.
  for (int i = 0; i < 8; ++i) scalars.push_back(RandomScalar(rng));
  for (size_t si = 0; si < scalars.size(); ++si) {
    ecc_affine_point got;
    // The return value is 0 even for scalars such as 0 and n, whose result is infinity.
    EXPECT_EQ(ecc_point_mul_base(&got, &scalars[si]), 0);
    ExpectSamePoint(got, FormerPointMul(scalars[si], ecc_base_point),
                    "base point, scalar " + std::to_string(si));
  }

  for (int mode = 0; mode < 2; ++mode) {
    const ecc_bigval &m = mode == 0 ? ecc_const_p : ecc_const_n;
    for (int i = 0; i < 40; ++i) {
      // The first two rounds use 0 and m, both zero modulo m, for which both forms must give 0.
      // The rest are loosely reduced, possibly negative, inputs.
      ecc_bigval a = i == 0 ? ecc_const_zero : (i == 1 ? m : RandomLoose(rng)), inv;
      ecc_mod_inv_consttime(&inv, &a, &m);
      EXPECT_EQ(Hex(inv), Hex(FormerInverse(a, m, mode))) << "mode " << mode << " " << i;
      // Checked on its own because Hex leaves word 8 out.
      EXPECT_EQ(inv.w[8], 0u);
    }
  }

  for (int i = 0; i < 8; ++i) {
    ecc_affine_point q;
    ecc_bigval d, z = RandomScalar(rng), sig[2];
    ASSERT_EQ(ecc_keypair_generate(&q, &d), 0);
    ASSERT_EQ(ecc_ecdsa_sign(&z, &d, sig), 0);
    // Odd rounds flip one bit: in r for i = 1 and 5, in s for i = 3 and 7. Even rounds keep the
    // signature intact.
    if (i % 2) sig[i % 4 == 1 ? 0 : 1].w[rng() % 8] ^= 1u << (rng() % 32);
    EXPECT_EQ(ecc_ecdsa_verify(&z, &q, sig), FormerVerify(z, q, sig)) << i;
    // Agreement with FormerVerify alone would also hold if both were wrong in the same way, so the
    // expected answer is stated too.
    EXPECT_EQ(ecc_ecdsa_verify(&z, &q, sig), i % 2 ? 0 : 1) << i;
  }
}

TEST_F(EccP256Test, PointSpecialCases) {
  ecc_affine_point two_g, four_g, r;
  // With Z = 1 this is G itself. The general mixed addition breaks down for equal points, since
  // the differences of both x and y are 0, so the sum has to be obtained by doubling.
  ecc_jacobian_point g = {ecc_const_gx, ecc_const_gy, ecc_const_one}, sum;
  // P + P doubles.
  ecc_point_add_mixed(&sum, &g, &ecc_base_point);
  ecc_point_to_affine(&two_g, &sum);
  ecc_bigval two = {{2, 0, 0, 0, 0, 0, 0, 0, 0}};
  ecc_point_mul_base(&r, &two);
  EXPECT_EQ(Hex(two_g.x), Hex(r.x));
  EXPECT_EQ(Hex(two_g.y), Hex(r.y));
  // A fixed value for the x coordinate of 2G, so that a mistake shared by the addition and the
  // base multiplication still shows.
  EXPECT_EQ(Hex(two_g.x), "7cf27b188d034f7e8a52380304b51ac3c08969e277f21b35a60b48fc47669978");
  ecc_point_add_affine(&four_g, &two_g.x, &two_g.y, &two_g);
  EXPECT_EQ(Hex(four_g.x), "e2534a3532d08fbba02dde659ee62bd0031fe2db785596ef509302446b030852");
  // P + (-P) is infinity; infinity on either side gives the other point.
  ecc_affine_point minus_g = ecc_base_point;
  // The negative of (x, y) is (x, p - y); as the y of G lies between 0 and p, the result is
  // already canonical.
  ecc_sub(&minus_g.y, &ecc_const_p, &ecc_const_gy);
  ecc_point_add_mixed(&sum, &g, &minus_g);
  ecc_point_to_affine(&r, &sum);
  EXPECT_EQ(r.infinity, 1u);
  ecc_jacobian_point inf = {ecc_const_one, ecc_const_one, ecc_const_zero};
  ecc_point_add_mixed(&sum, &inf, &ecc_base_point);
  ecc_point_to_affine(&r, &sum);
  EXPECT_EQ(Hex(r.x), Hex(ecc_const_gx));
  ecc_point_add_mixed(&sum, &g, &ecc_infinity);
  ecc_point_to_affine(&r, &sum);
  EXPECT_EQ(Hex(r.y), Hex(ecc_const_gy));
  ecc_point_double(&sum, &inf);
  EXPECT_TRUE(ecc_is_zero(&sum.Z));

  // k = 0, k = n and a negative k give infinity; k = n - 1 gives -G.
  ecc_bigval negative = ecc_const_one;
  // Setting the top bit of word 8 makes the number 1 - 2^287, which is negative.
  negative.w[8] = 0x80000000;
  // The cast gives all three list elements the same type, const ecc_bigval *, which a braced list
  // in a range loop needs.
  for (const ecc_bigval *k :
       {&ecc_const_zero, &ecc_const_n, const_cast<const ecc_bigval *>(&negative)}) {
    ecc_point_mul(&r, k, &ecc_base_point);
    EXPECT_EQ(r.infinity, 1u);
  }
  ecc_bigval n_minus_1 = ecc_const_n;
  n_minus_1.w[0] -= 1;
  ecc_point_mul(&r, &n_minus_1, &ecc_base_point);
  EXPECT_EQ(Hex(r.y), Hex(minus_g.y));
  EXPECT_TRUE(ecc_point_on_curve(&ecc_infinity));
  EXPECT_TRUE(ecc_point_on_curve(&ecc_base_point));
  ecc_affine_point off = ecc_base_point;
  // For a given x only y and p - y lie on the curve, so changing one bit of G's y leaves it.
  off.y.w[0] ^= 1;
  EXPECT_FALSE(ecc_point_on_curve(&off));
}

// NIST CAVP public-key validation, through the peer-point check of ECDH.
TEST_F(EccP256Test, PublicKeyValidationVectors) {
  int count = 0;
  for (const auto &rec :
       crypto_test::ReadRsp(crypto_test::VectorPath("asymmetric/ECDSA/FIPS_186-3/PKV.rsp"))) {
    if (rec.section != "P-256" || !rec.fields.count("Qx")) continue;
    ecc_affine_point q;
    Bytes qx = FromHex(rec.fields.at("Qx")), qy = FromHex(rec.fields.at("Qy"));
    // Some bad keys may have coordinates wider than the field. Up to 36 bytes still fit and must
    // be refused by the check itself; longer ones cannot be represented and are skipped.
    if (qx.size() > 36 || qy.size() > 36) continue;
    ecc_bigval_from_bytes(&q.x, qx.data(), qx.size());
    ecc_bigval_from_bytes(&q.y, qy.data(), qy.size());
    q.infinity = 0;
    ecc_affine_point out;
    bool valid = rec.fields.at("Result")[0] == 'P';
    // With k = 1 the product is Q, which is finite, so the return value depends only on whether Q
    // passed the check.
    EXPECT_EQ(ecc_ecdh_point(&out, &ecc_const_one, &q), valid ? 1 : 0) << rec.fields.at("Qx");
    ++count;
  }
  EXPECT_GE(count, 10);
  // x = p is out of range even though it reduces onto the curve's x = 0 line.
  ecc_affine_point q = {ecc_const_p, ecc_const_gy, 0}, out = ecc_base_point;
  EXPECT_EQ(ecc_ecdh_point(&out, &ecc_const_one, &q), 0);
  EXPECT_EQ(Hex(out.x), Hex(ecc_const_gx)) << "not written";
  EXPECT_EQ(ecc_ecdh_point(&out, &ecc_const_one, &ecc_infinity), 0);
}

// Takes the digest name after the comma, so "P-256,SHA-1" gives "SHA-1". Without a comma, find
// returns npos, npos + 1 wraps to 0 and the whole section is used.
const EVP_MD *DigestFor(const std::string &section) {
  const std::string sha = section.substr(section.find(',') + 1);
  return EVP_get_digestbyname(sha.c_str());
}

TEST_F(EccP256Test, SignatureVerificationVectors) {
  int count = 0;
  for (const auto &rec :
       crypto_test::ReadRsp(crypto_test::VectorPath("asymmetric/ECDSA/FIPS_186-3/SigVer.rsp"))) {
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    if (rec.section.rfind("P-256,", 0) != 0 || !rec.fields.count("Msg")) continue;
    Bytes msg = FromHex(rec.fields.at("Msg"));
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int digest_length = 0;
    EVP_Digest(msg.data(), msg.size(), digest, &digest_length, DigestFor(rec.section), nullptr);
    ecc_bigval z;
    // ECDSA with a 256-bit order uses the leftmost 256 bits of the digest: a longer one is cut to
    // 32 bytes, and a 20-byte one is used whole.
    ecc_hash_to_bigval(&z, digest, digest_length);
    ecc_affine_point q = {FromHexVal(rec.fields.at("Qx")), FromHexVal(rec.fields.at("Qy")), 0};
    ecc_bigval sig[2] = {FromHexVal(rec.fields.at("R")), FromHexVal(rec.fields.at("S"))};
    EXPECT_EQ(ecc_ecdsa_verify(&z, &q, sig), rec.fields.at("Result")[0] == 'P' ? 1 : 0)
        << rec.section << " " << rec.fields.at("Msg").substr(0, 16);
    ++count;
  }
  EXPECT_EQ(count, 75);

  ecc_bigval z = ecc_const_one;
  // The pairs put r and then s at 0 and at n, the values just outside either end of the allowed
  // range.
  ecc_bigval bad[][2] = {{ecc_const_zero, ecc_const_one},
                         {ecc_const_one, ecc_const_zero},
                         {ecc_const_n, ecc_const_one},
                         {ecc_const_one, ecc_const_n}};
  for (auto &sig : bad) EXPECT_EQ(ecc_ecdsa_verify(&z, &ecc_base_point, sig), 0);
  // r = s = 1 is within range, so the refusal must come from the key.
  ecc_bigval ok[2] = {ecc_const_one, ecc_const_one};
  EXPECT_EQ(ecc_ecdsa_verify(&z, &ecc_infinity, ok), 0) << "an infinite key verifies nothing";
}

// The KAS ECC CDH primitive vectors: Z is the x coordinate of d_IUT Q_CAVS;
// the failing records have a bad peer key, a bad own key pair or a wrong Z.
TEST_F(EccP256Test, SharedSecretVectors) {
  int count = 0;
  for (const char *file : {"KASValidityTest_ECCStaticUnified_NOKC_ZZOnly_init.fax",
                           "KASValidityTest_ECCStaticUnified_NOKC_ZZOnly_resp.fax"}) {
    for (const auto &rec :
         crypto_test::ReadRsp(crypto_test::VectorPath(std::string("asymmetric/ECDH/") + file))) {
      if (rec.section != "EC - SHA256" || !rec.fields.count("Z")) continue;
      ecc_affine_point peer = {FromHexVal(rec.fields.at("QsCAVSx")),
                               FromHexVal(rec.fields.at("QsCAVSy")), 0};
      ecc_bigval d = FromHexVal(rec.fields.at("dsIUT")), shared;
      ecc_affine_point own;
      ecc_point_mul_base(&own, &d);
      // The x coordinate is read only after ecc_ecdh_shared_x returned 1. The own key pair is
      // checked as well, so that a record failing for any of the three reasons makes ok false.
      // Passing Z through FromHex and ToHex evens out the letter case.
      bool ok = ecc_ecdh_shared_x(&shared, &d, &peer) == 1 &&
                Hex(shared) == crypto_test::ToHex(FromHex(rec.fields.at("Z"))) &&
                Hex(own.x) == Hex(FromHexVal(rec.fields.at("QsIUTx"))) &&
                Hex(own.y) == Hex(FromHexVal(rec.fields.at("QsIUTy")));
      EXPECT_EQ(ok, rec.fields.at("Result")[0] == 'P') << file << " " << rec.fields.at("Result");
      ++count;
    }
  }
  EXPECT_EQ(count, 60);
}

// Our signatures verify with openssl, and openssl's with ours, on a key
// pair made here.
TEST_F(EccP256Test, CrossSigningWithOpenssl) {
  ecc_affine_point pub;
  ecc_bigval priv;
  ASSERT_EQ(ecc_keypair_generate(&pub, &priv), 0);
  // An uncompressed point: the byte 0x04, then x and y as 32 bytes each, with leading zeros kept.
  uint8_t raw[65] = {0x04};
  ecc_bigval_to_bytes(raw + 1, 32, &pub.x);
  ecc_bigval_to_bytes(raw + 33, 32, &pub.y);
  uint8_t priv_bytes[32];
  ecc_bigval_to_bytes(priv_bytes, 32, &priv);
  // A DER private key for the tool, built through the library.
  crypto_test::TempDir dir;
  {
    // The lengths inside the DER are fixed, so the private key must take exactly 32 bytes and the
    // public point 65. Stripping leading zeros from either would make the file malformed.
    Bytes der = FromHex("30770201010420");
    der.insert(der.end(), priv_bytes, priv_bytes + 32);
    Bytes tail = FromHex("a00a06082a8648ce3d030107a144034200");
    der.insert(der.end(), tail.begin(), tail.end());
    der.insert(der.end(), raw, raw + 65);
    crypto_test::WriteFile(dir.Path("key.der"), der);
  }
  std::string key = dir.Path("key.der"), pem = dir.Path("key.pem");
  int status = 0;
  crypto_test::Run(
      crypto_test::Openssl() + " ec -inform DER -in " + key + " -out " + pem + " 2>/dev/null",
      &status);
  // Stops the test here, as the later openssl calls need the PEM file.
  ASSERT_EQ(status, 0);
  const Bytes msg = {'p', '-', '2', '5', '6'};
  crypto_test::WriteFile(dir.Path("msg"), msg);
  uint8_t digest[32];
  unsigned int digest_length = 0;
  EVP_Digest(msg.data(), msg.size(), digest, &digest_length, EVP_sha256(), nullptr);
  ecc_bigval z;
  ecc_hash_to_bigval(&z, digest, 32);

  // Signing draws on the random source, so repeating it tries different r and s for the same
  // digest.
  for (int i = 0; i < 3; ++i) {
    ecc_bigval sig[2];
    ASSERT_EQ(ecc_ecdsa_sign(&z, &priv, sig), 0);
    EXPECT_EQ(ecc_ecdsa_verify(&z, &pub, sig), 1);
    uint8_t r[32], s[32];
    ecc_bigval_to_bytes(r, 32, &sig[0]);
    ecc_bigval_to_bytes(s, 32, &sig[1]);
    ECDSA_SIG *es = ECDSA_SIG_new();
    // Ownership of both numbers passes to es, so ECDSA_SIG_free releases them too.
    ECDSA_SIG_set0(es, BN_bin2bn(r, 32, nullptr), BN_bin2bn(s, 32, nullptr));
    unsigned char *der = nullptr;
    // With der null, the encoder allocates the buffer, which the caller then releases with
    // OPENSSL_free.
    int der_length = i2d_ECDSA_SIG(es, &der);
    crypto_test::WriteFile(dir.Path("sig"), Bytes(der, der + der_length));
    OPENSSL_free(der);
    ECDSA_SIG_free(es);
    // The tool hashes the message file itself, so it agrees only if z was taken from the SHA-256
    // digest of the same bytes.
    crypto_test::Run(crypto_test::Openssl() + " dgst -sha256 -prverify " + pem + " -signature " +
                         dir.Path("sig") + " " + dir.Path("msg") + " 2>&1",
                     &status);
    EXPECT_EQ(status, 0);
  }

  crypto_test::Run(crypto_test::Openssl() + " dgst -sha256 -sign " + pem + " -out " +
                       dir.Path("osig") + " " + dir.Path("msg"),
                   &status);
  ASSERT_EQ(status, 0);
  Bytes osig = crypto_test::ReadFile(dir.Path("osig"));
  // d2i_ECDSA_SIG moves the pointer past what it has read, so it gets a copy.
  const unsigned char *p = osig.data();
  ECDSA_SIG *es = d2i_ECDSA_SIG(nullptr, &p, osig.size());
  ASSERT_NE(es, nullptr);
  uint8_t r[32], s[32];
  // Pads with leading zeros to 32 bytes; r and s still belong to es, so they are copied out before
  // it is freed.
  BN_bn2binpad(ECDSA_SIG_get0_r(es), r, 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(es), s, 32);
  ECDSA_SIG_free(es);
  ecc_bigval sig[2];
  ecc_bigval_from_bytes(&sig[0], r, 32);
  ecc_bigval_from_bytes(&sig[1], s, 32);
  EXPECT_EQ(ecc_ecdsa_verify(&z, &pub, sig), 1);
  z.w[0] ^= 1;
  EXPECT_EQ(ecc_ecdsa_verify(&z, &pub, sig), 0);

  {
    // Without randomness both calls must report -1. This comes last because sig and priv are
    // passed as outputs and are not relied on afterwards.
    RandomSourceFails no_random;
    EXPECT_EQ(ecc_ecdsa_sign(&z, &priv, sig), -1);
    EXPECT_EQ(ecc_random_scalar(&priv), -1);
  }
}

TEST_F(EccP256Test, ByteHelpers) {
  uint8_t digest[48];
  // Distinct bytes from 1 to 48 show which end was kept: the last 32 would start at 17 instead of
  // 1.
  for (int i = 0; i < 48; ++i) digest[i] = static_cast<uint8_t>(i + 1);
  ecc_bigval v;
  ecc_hash_to_bigval(&v, digest, 48);
  EXPECT_EQ(Hex(v), crypto_test::ToHex(digest, 32)) << "the first 32 bytes";
  uint8_t out[40];
  ecc_bigval negative = v;
  negative.w[8] = 0xffffffff;
  // 40 bytes are four more than the number holds, so the first four are filled from the sign, here
  // 0xff.
  ecc_bigval_to_bytes(out, 40, &negative);
  EXPECT_EQ(crypto_test::ToHex(out, 4), "ffffffff");
  EXPECT_EQ(ecc_bigval_from_bytes(&v, digest, 37), 16);
  uint8_t buffer[8] = {0};
  EXPECT_EQ(ecc_flip_random_bit(buffer, 8), 0);
  // The buffer starts as zeros, so the number of set bits equals the number of bits flipped.
  int set = 0;
  for (uint8_t b : buffer) set += __builtin_popcount(b);
  EXPECT_EQ(set, 1);
  EXPECT_EQ(ecc_flip_random_bit(nullptr, 8), 16);
}

}  // namespace
