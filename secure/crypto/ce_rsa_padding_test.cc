/*
 * Checks the paddings in two ways: fixed blocks whose bytes and error codes are worked out by
 * hand, and exchanges with openssl in which one side signs or encrypts and the other verifies or
 * decrypts. The exchanges run either through the command-line tool in a temporary directory
 * (RunOpenssl) or in process through libcrypto contexts (PkeyCtx). The OAEP functions handle only
 * the block, so those tests join them to ce_rsa_primitive for the RSA step. Length arguments are
 * capacity on entry and result on return, which is why the tests set them again before calls that
 * depend on them.
 */
#include "secure/crypto/ce_rsa_padding.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <random>
#include <vector>

#include "secure/crypto/crypto_interim.h"
#include "secure/crypto/crypto_test_fixture.h"
#include "secure/crypto/test_support.h"

namespace {

using crypto_test::Bytes;
using crypto_test::GetTestRsaKey;
using crypto_test::OwnedRsaKey;
using crypto_test::TestRsaKey;

// The buffer starts at the largest digest size libcrypto knows and is then cut to the n bytes
// written, so SHA1 gives 20 bytes and SHA256 gives 32.
Bytes Sha(const char *name, const Bytes &msg) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  EVP_Digest(msg.data(), msg.size(), out.data(), &n, EVP_get_digestbyname(name), nullptr);
  out.resize(n);
  return out;
}

// Runs openssl in a fresh directory holding the file "msg" (and "sig" or
// "in" when given); returns the exit status and the file "out".
struct OpensslRun {
  int status;
  Bytes out;
};
// In args, @msg, @extra and @out stand for files in the temporary directory. The third argument
// goes to the file extra, which is written even when empty, so a command can name it for a
// signature or a ciphertext.
OpensslRun RunOpenssl(const std::string &args, const Bytes &msg, const Bytes &extra = {}) {
  crypto_test::TempDir dir;
  crypto_test::WriteFile(dir.Path("msg"), msg);
  crypto_test::WriteFile(dir.Path("extra"), extra);
  std::string cmd = crypto_test::Openssl() + " " + args;
  for (const char *name : {"msg", "extra", "out"}) {
    std::string token = std::string("@") + name;
    // Replaces every occurrence of the token. Each search restarts at the beginning of cmd, so the
    // loop ends only because the substituted path does not itself contain the token.
    for (size_t at; (at = cmd.find(token)) != std::string::npos;)
      cmd.replace(at, token.size(), dir.Path(name));
  }
  OpensslRun r;
  crypto_test::Run(cmd + " 2>&1", &r.status);
  // Read while dir is still in scope, because the path belongs to that directory.
  r.out = crypto_test::ReadFile(dir.Path("out"));
  return r;
}

using CeRsaPaddingTest = CryptoTest;

// Matches the parameters {3, 32} used on our side: hash id 3 (SHA-256) for the hash and for MGF1,
// and a 32-byte salt. The leading space lets the string be appended straight after a file path.
const char *const kPssOpts =
    " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -sigopt rsa_mgf1_md:sha256";

// A 2048-bit modulus gives 256 bytes, split as 2 header bytes, 202 bytes of 0xff, 1 zero
// separator, 19 prefix bytes and 32 digest bytes. The offsets checked below (2, 204, 205, 224)
// follow from that sum.
TEST_F(CeRsaPaddingTest, Pkcs1Type1Layout) {
  Bytes digest(32, 0xab), block(256);
  int32_t length = 256;
  ASSERT_EQ(ce_rsa_pkcs1_encode(digest.data(), 32, 1, 2048, 3, block.data(), &length), 0);
  EXPECT_EQ(length, 256);
  EXPECT_EQ(block[0], 0x00);
  EXPECT_EQ(block[1], 0x01);
  EXPECT_EQ(Bytes(block.begin() + 2, block.begin() + 204), Bytes(202, 0xff));
  EXPECT_EQ(block[204], 0x00);
  EXPECT_EQ(crypto_test::ToHex(block.data() + 205, 19), "3031300d060960864801650304020105000420");
  EXPECT_EQ(Bytes(block.begin() + 224, block.end()), digest);

  // One byte short of the block: the call fails and reports the needed size, 256, through length.
  length = 255;
  EXPECT_EQ(ce_rsa_pkcs1_encode(digest.data(), 32, 1, 2048, 3, block.data(), &length), kCeTooSmall);
  EXPECT_EQ(length, 256);
  length = 256;
  // A digest whose length differs from the 32 bytes of hash id 3 is refused with the same code as
  // a short buffer.
  EXPECT_EQ(ce_rsa_pkcs1_encode(digest.data(), 31, 1, 2048, 3, block.data(), &length), kCeTooSmall);
  EXPECT_EQ(ce_rsa_pkcs1_encode(nullptr, 0, 1, 2048, 3, block.data(), &length), kCeBadArgument);
  EXPECT_EQ(ce_rsa_pkcs1_encode(digest.data(), 32, 3, 2048, 3, block.data(), &length),
            kCePadUnsupported);
  // The hash table has rows 0 to 7, so id 8 is the first index beyond it.
  EXPECT_EQ(ce_rsa_pkcs1_encode(digest.data(), 32, 1, 2048, 8, block.data(), &length),
            kCePadUnsupported);
  // Hash id 1: the data goes in without a prefix.
  ASSERT_EQ(ce_rsa_pkcs1_encode(digest.data(), 10, 1, 2048, 1, block.data(), &length), 0);
  // Ten data bytes fill 246 to 255, which puts the separator at 245. A prefix would have pushed it
  // further to the front.
  EXPECT_EQ(block[256 - 11], 0x00);
}

// The longest message for a 128-byte block is 117 bytes: 2 header bytes, the minimum of 8 padding
// bytes and 1 separator take the other 11.
TEST_F(CeRsaPaddingTest, Pkcs1Type2) {
  const int32_t k = 128;
  Bytes msg(k - 11, 0x42), block(k), back(k);
  int32_t length = k;
  ASSERT_EQ(ce_rsa_pkcs1_encode(msg.data(), k - 11, 2, 1024, 0, block.data(), &length), 0);
  EXPECT_EQ(block[0], 0x00);
  EXPECT_EQ(block[1], 0x02);
  // The padding must not hold a zero, since the decoder takes the first zero after the header as
  // the separator and would cut the padding there.
  for (int i = 2; i < 10; ++i) EXPECT_NE(block[i], 0) << i;
  EXPECT_EQ(block[10], 0x00);
  int32_t back_length = k;
  ASSERT_EQ(ce_rsa_pkcs1_decode(block.data(), k, 2, 1024, back.data(), &back_length), 0);
  back.resize(back_length);
  EXPECT_EQ(back, msg);
  // At 118 bytes only 7 padding bytes would remain, one below the minimum.
  msg.push_back(0x42);
  EXPECT_EQ(ce_rsa_pkcs1_encode(msg.data(), k - 10, 2, 1024, 0, block.data(), &length),
            kCeMessageTooLong);
  {
    // Twenty bytes fit easily, so the failure here comes from the random source that type 2 needs
    // for its padding. The source fails while no_random is in scope.
    RandomSourceFails no_random;
    EXPECT_EQ(ce_rsa_pkcs1_encode(msg.data(), 20, 2, 1024, 0, block.data(), &length), kCeFailed);
  }

  // Short padding, a wrong type byte, no separator.
  Bytes bad(k, 0x11);
  bad[0] = 0;
  bad[1] = 2;
  // A separator at index 9 leaves indices 2 to 8 as padding, which is 7 bytes.
  bad[9] = 0;
  back_length = k;
  EXPECT_EQ(ce_rsa_pkcs1_decode(bad.data(), k, 2, 1024, back.data(), &back_length), kCeFailed);
  // Filling index 9 again leaves no zero after the header, so there is no separator to find.
  bad[9] = 0x11;
  EXPECT_EQ(ce_rsa_pkcs1_decode(bad.data(), k, 2, 1024, back.data(), &back_length), kCeFailed);
  // A separator at index 50 gives 48 padding bytes, which is enough, so the type byte 1 is the
  // only thing wrong with this block.
  bad[50] = 0;
  bad[1] = 1;
  EXPECT_EQ(ce_rsa_pkcs1_decode(bad.data(), k, 2, 1024, back.data(), &back_length), kCeFailed);
  // Asking for type 1 to match the block does not help: the decoder serves type 2 only.
  EXPECT_EQ(ce_rsa_pkcs1_decode(bad.data(), k, 1, 1024, back.data(), &back_length), kCeFailed);
}

// openssl signs, we verify: PKCS#1 v1.5 with SHA-256 and SHA-1, PSS with a
// 32-byte salt (given and taken from the block). Then the other way round.
TEST_F(CeRsaPaddingTest, SignaturesInteroperateWithOpenssl) {
  const TestRsaKey &key = GetTestRsaKey(2048);
  // One key in three forms: public for verifying, and the CRT and plain private forms, which must
  // both produce acceptable signatures.
  OwnedRsaKey pub(key, kCeRsaPublic), crt(key, kCeRsaPrivateCrt), priv(key, kCeRsaPrivate);
  const Bytes msg = {'s', 'i', 'g', 'n', ' ', 'm', 'e'};
  const Bytes h256 = Sha("SHA256", msg), h1 = Sha("SHA1", msg);
  const ce_rsa_pss_params pss = {3, 32};
  const int32_t k = static_cast<int32_t>(key.n.size());

  OpensslRun v15 = RunOpenssl("dgst -sha256 -sign " + key.private_pem + " -out @out @msg", msg);
  ASSERT_EQ(v15.status, 0);
  EXPECT_EQ(ce_rsa_verify_signature(pub.get(), 1, nullptr, 3, h256.data(), 32, v15.out.data(), k),
            0);
  Bytes tampered = v15.out;
  // A single flipped bit in the signature changes the whole opened block, so the comparison must
  // fail with 1 rather than an argument error.
  tampered[100] ^= 1;
  EXPECT_EQ(ce_rsa_verify_signature(pub.get(), 1, nullptr, 3, h256.data(), 32, tampered.data(), k),
            1);
  // The signature opens correctly but carries the SHA-256 prefix and digest, so checking it as
  // SHA-1 over the same message must fail.
  EXPECT_EQ(ce_rsa_verify_signature(pub.get(), 1, nullptr, 2, h1.data(), 20, v15.out.data(), k), 1);
  OpensslRun v15_sha1 = RunOpenssl("dgst -sha1 -sign " + key.private_pem + " -out @out @msg", msg);
  EXPECT_EQ(
      ce_rsa_verify_signature(pub.get(), 1, nullptr, 2, h1.data(), 20, v15_sha1.out.data(), k), 0);

  OpensslRun ps =
      RunOpenssl("dgst -sha256 -sign " + key.private_pem + kPssOpts + " -out @out @msg", msg);
  ASSERT_EQ(ps.status, 0);
  EXPECT_EQ(ce_rsa_verify_signature(pub.get(), 4, &pss, 3, h256.data(), 32, ps.out.data(), k), 0);
  // Padding 6 ignores the need for a known salt length and finds the 32 bytes in the block itself,
  // which passes the lower bound of 20.
  EXPECT_EQ(ce_rsa_verify_signature(pub.get(), 6, &pss, 3, h256.data(), 32, ps.out.data(), k), 0);
  // The signature holds a 32-byte salt. With padding 4 the length given must be exact, so 20 is
  // refused although the signature is genuine.
  const ce_rsa_pss_params wrong_salt = {3, 20};
  EXPECT_EQ(
      ce_rsa_verify_signature(pub.get(), 4, &wrong_salt, 3, h256.data(), 32, ps.out.data(), k), 1);
  // PSS without parameters counts as a failed verification (1), not as a bad argument (6).
  EXPECT_EQ(ce_rsa_verify_signature(pub.get(), 4, nullptr, 3, h256.data(), 32, ps.out.data(), k),
            1);

  for (ce_rsa_key *signer : {crt.get(), priv.get()}) {
    Bytes sig(k);
    int32_t length = k;
    ASSERT_EQ(ce_rsa_sign(signer, 1, nullptr, 3, h256.data(), 32, sig.data(), &length), 0);
    EXPECT_EQ(length, k);
    EXPECT_EQ(
        RunOpenssl("dgst -sha256 -verify " + key.public_pem + " -signature @extra @msg", msg, sig)
            .status,
        0);
    // This padding has no random part, so both private forms must give the very bytes openssl
    // produced for the same key and message.
    EXPECT_EQ(sig, v15.out) << "PKCS#1 v1.5 signatures are deterministic";
    // Guards against a verify command that would report success whatever it is given.
    sig[5] ^= 0x40;
    EXPECT_NE(
        RunOpenssl("dgst -sha256 -verify " + key.public_pem + " -signature @extra @msg", msg, sig)
            .status,
        0);
    length = k;
    // The salt is random, so the bytes cannot be compared with openssl's signature as above. The
    // check is that openssl and our own verifier both accept it.
    ASSERT_EQ(ce_rsa_sign(signer, 4, &pss, 3, h256.data(), 32, sig.data(), &length), 0);
    EXPECT_EQ(
        RunOpenssl("dgst -sha256 -verify " + key.public_pem + kPssOpts + " -signature @extra @msg",
                   msg, sig)
            .status,
        0);
    EXPECT_EQ(ce_rsa_verify_signature(pub.get(), 4, &pss, 3, h256.data(), 32, sig.data(), k), 0);
  }
}

// Separates the two failure codes: a null key, hash or signature gives 6, while wrong lengths,
// unknown paddings and the wrong kind of key give 1. One valid signature is made first so that
// each verification below has a single thing wrong with it.
TEST_F(CeRsaPaddingTest, SignatureRefusals) {
  const TestRsaKey &key = GetTestRsaKey(1024);
  OwnedRsaKey pub(key, kCeRsaPublic), crt(key, kCeRsaPrivateCrt);
  const int32_t k = static_cast<int32_t>(key.n.size());
  Bytes h(32, 7), sig(k);
  int32_t length = k;
  ASSERT_EQ(ce_rsa_sign(crt.get(), 1, nullptr, 3, h.data(), 32, sig.data(), &length), 0);
  EXPECT_EQ(ce_rsa_verify_signature(pub.get(), 1, nullptr, 3, h.data(), 32, sig.data(), k - 1), 1);
  // None of these values is a padding type; the defined ones are 1, 4, 5 and 6.
  for (uint32_t padding : {0u, 2u, 3u, 7u})
    EXPECT_EQ(ce_rsa_verify_signature(pub.get(), padding, nullptr, 3, h.data(), 32, sig.data(), k),
              1);
  EXPECT_EQ(ce_rsa_verify_signature(pub.get(), 5, nullptr, 3, nullptr, 32, sig.data(), k), 6);
  EXPECT_EQ(ce_rsa_verify_signature(nullptr, 1, nullptr, 3, h.data(), 32, sig.data(), k), 6);
  EXPECT_EQ(ce_rsa_verify_signature(pub.get(), 1, nullptr, 3, h.data(), 32, nullptr, k), 6);
  EXPECT_EQ(ce_rsa_sign(crt.get(), 2, nullptr, 3, h.data(), 32, sig.data(), &length), 1);
  EXPECT_EQ(ce_rsa_sign(crt.get(), 5, nullptr, 3, nullptr, 32, sig.data(), &length), 6);
  EXPECT_EQ(ce_rsa_sign(pub.get(), 1, nullptr, 3, h.data(), 32, sig.data(), &length), 1)
      << "a public key cannot sign";
  // The signature needs k bytes. The short buffer is reported as the general failure 1, not as the
  // kCeTooSmall that the raw operation uses.
  length = k - 1;
  EXPECT_EQ(ce_rsa_sign(crt.get(), 1, nullptr, 3, h.data(), 32, sig.data(), &length), 1);

  // Raw: the hash is the block.
  Bytes raw(k, 0);
  // The block spells the number 9, which is below the modulus. Padding 5 adds nothing, so a hash
  // id of 0 and null parameters are accepted.
  raw[k - 1] = 9;
  length = k;
  ASSERT_EQ(ce_rsa_sign(crt.get(), 5, nullptr, 0, raw.data(), k, sig.data(), &length), 0);
  EXPECT_EQ(ce_rsa_verify_signature(pub.get(), 5, nullptr, 0, raw.data(), k, sig.data(), k), 0);
  // The same signature still opens to 9, so comparing it with a block that spells 8 must fail.
  raw[k - 1] = 8;
  EXPECT_EQ(ce_rsa_verify_signature(pub.get(), 5, nullptr, 0, raw.data(), k, sig.data(), k), 1);
}

// Raw signing hands the value to the private operation as it stands: an
// empty value is refused, and a value longer than the modulus but below it
// (leading zero bytes) is signed as the number it spells, as libcrypto's
// s^e mod n shows.
TEST_F(CeRsaPaddingTest, RawSigningTakesTheValueAsItStands) {
  const TestRsaKey &key = GetTestRsaKey(1024);
  OwnedRsaKey crt(key, kCeRsaPrivateCrt), plain(key, kCeRsaPrivate);
  const int32_t k = static_cast<int32_t>(key.n.size());
  Bytes value(k + 2, 0), sig(k);
  // Bytes 0 and 1 stay zero, so the value is k + 2 = 130 bytes long but spells a number of at most
  // k bytes.
  for (int32_t i = 2; i < k + 2; ++i) value[i] = static_cast<uint8_t>(i * 37);
  value[2] = 0x11;  // below n, whose top byte is at least 0x80
  for (ce_rsa_key *priv : {crt.get(), plain.get()}) {
    int32_t length = k;
    // Length 0 with a valid pointer: the refusal is about the empty value, not a null argument.
    EXPECT_EQ(ce_rsa_sign(priv, 5, nullptr, 0, value.data(), 0, sig.data(), &length), 1);
    length = k;
    ASSERT_EQ(ce_rsa_sign(priv, 5, nullptr, 0, value.data(), k + 2, sig.data(), &length), 0);
    ASSERT_EQ(length, k);
    BN_CTX *ctx = BN_CTX_new();
    BIGNUM *s = BN_bin2bn(sig.data(), k, nullptr),
           *e = BN_bin2bn(key.e.data(), (int)key.e.size(), nullptr),
           *n = BN_bin2bn(key.n.data(), k, nullptr), *m = BN_new();
    // Opens the signature with libcrypto alone, so a fault shared by our private and public
    // operations could not hide here.
    BN_mod_exp(m, s, e, n, ctx);
    Bytes opened(k + 2);
    // Padding to k + 2 bytes restores the two leading zeros, which lets the result be compared
    // with value byte for byte.
    BN_bn2binpad(m, opened.data(), k + 2);
    EXPECT_EQ(opened, value);
    BN_free(s);
    BN_free(e);
    BN_free(n);
    BN_free(m);
    BN_CTX_free(ctx);
  }
}

// Drives the PSS block functions without any RSA step, so each refusal comes from the block, the
// lengths or the hash id.
TEST_F(CeRsaPaddingTest, PssBlocks) {
  const Bytes mhash(32, 0x3c);
  Bytes block(256);
  uint64_t length = 256;
  for (uint32_t id : {4u, 5u, 6u})
    EXPECT_EQ(ce_rsa_pss_encode(mhash.data(), 32, 32, 2048, id, block.data(), &length),
              kCeBadArgument);
  // A salt taken from the block must be at least 20 bytes long.
  for (uint64_t salt : {19u, 20u}) {
    length = 256;
    ASSERT_EQ(ce_rsa_pss_encode(mhash.data(), 32, salt, 2048, 3, block.data(), &length), 0);
    EXPECT_EQ(length, 256u);
    EXPECT_EQ(ce_rsa_pss_verify(mhash.data(), 32, block.data(), 256, salt, 2048, 3), 0);
    // With 19 bytes the block is consistent and verifies when the length is given, but the search
    // refuses it; 20 is the first length it takes.
    EXPECT_EQ(ce_rsa_pss_verify_any_salt(mhash.data(), 32, block.data(), 256, 2048, 3),
              salt == 20 ? 0 : kCePssInconsistent);
  }
  // A 2049-bit modulus takes 257 bytes, so this 256-byte block does not match it.
  EXPECT_EQ(ce_rsa_pss_verify_any_salt(mhash.data(), 32, block.data(), 256, 2049, 3),
            kCePadUnsupported);
  // The last byte of a PSS block must be 0xbc. The block left by the loop has a 20-byte salt, and
  // 20 is passed here, so the trailer is the only mismatch.
  block[255] = 0xbd;
  EXPECT_EQ(ce_rsa_pss_verify(mhash.data(), 32, block.data(), 256, 20, 2048, 3),
            kCePssInconsistent);
  // Hash, salt, separator and trailer need 32 + 32 + 2 = 66 bytes, more than the 40 offered. The
  // code is kCeMessageTooLong, not kCeTooSmall.
  length = 40;
  EXPECT_EQ(ce_rsa_pss_encode(mhash.data(), 32, 32, 2048, 3, block.data(), &length),
            kCeMessageTooLong);
  length = 256;
  // 32 + 223 + 2 = 257, one byte over the 256-byte block; 222 would be the longest salt that fits.
  EXPECT_EQ(ce_rsa_pss_encode(mhash.data(), 32, 223, 2048, 3, block.data(), &length),
            kCeMessageTooLong);
  // In 64 bits, 32 + (2^64 - 1) + 2 wraps to 33, which would pass a plain comparison of the sum
  // with 256.
  EXPECT_EQ(ce_rsa_pss_verify(mhash.data(), 32, block.data(), 256, ~0ull, 2048, 3),
            kCePssInconsistent)
      << "a salt length that wraps the length sum";
  // A block too short for a hash, separator and trailer.
  EXPECT_EQ(ce_rsa_pss_verify_any_salt(mhash.data(), 32, block.data(), 33, 264, 3),
            kCePssInconsistent);
  {
    // PSS encoding draws its salt from the random source, so it must fail rather than go on with a
    // salt that was not filled.
    RandomSourceFails no_random;
    length = 256;
    EXPECT_EQ(ce_rsa_pss_encode(mhash.data(), 32, 32, 2048, 3, block.data(), &length), kCeFailed);
  }
  uint8_t mask[5];
  // Two different refusals: id 7 has no hash behind it and is a bad argument, while id 4 is a
  // known hash whose error from the hash API comes back unchanged.
  EXPECT_EQ(ce_rsa_mgf1(7, block.data(), 4, mask, 5), kCeBadArgument);
  EXPECT_EQ(ce_rsa_mgf1(4, block.data(), 4, mask, 5), -16) << "the hash API serves SHA-1/256";
}

// Lengths that the 32-bit heap and hash API cannot take are refused before
// anything is copied or hashed: an mHash of 2^32 bytes or one whose M' length
// sum wraps (5), an MGF1 seed over 32 bits and a mask longer than 2^32
// digests (6), an OAEP label over 32 bits (6). The buffers here are small:
// reading or writing as far as the lengths say would run off them.
TEST_F(CeRsaPaddingTest, LengthsBeyondThirtyTwoBitsAreRefused) {
  const Bytes mhash(32, 0x3c);
  const uint64_t k4G = uint64_t{1} << 32;
  Bytes block(256);
  uint64_t length = 256;
  // A valid block, so that the verifications below can fail only because of the hash length.
  ASSERT_EQ(ce_rsa_pss_encode(mhash.data(), 32, 32, 2048, 3, block.data(), &length), 0);
  // The first length becomes 0 when cut to 32 bits. The second is 2^64 - 8: M' is 8 zero bytes,
  // the hash and the salt, and 8 + (2^64 - 8) + 32 wraps to 32.
  for (uint64_t hash_length : {k4G, ~uint64_t{0} - 7}) {
    // Encodes into a separate buffer so that block stays valid for the verification.
    Bytes out(256);
    length = 256;
    EXPECT_EQ(ce_rsa_pss_encode(mhash.data(), hash_length, 32, 2048, 3, out.data(), &length),
              kCeNoMemory)
        << hash_length;
    EXPECT_EQ(ce_rsa_pss_verify(mhash.data(), hash_length, block.data(), 256, 32, 2048, 3),
              kCeNoMemory)
        << hash_length;
  }
  uint8_t mask[40];
  // Cut to 32 bits this seed length would be 4, a plausible value, so the check has to come before
  // any narrowing.
  EXPECT_EQ(ce_rsa_mgf1(3, mhash.data(), k4G + 4, mask, sizeof(mask)), kCeBadArgument);
  // MGF1 numbers its digests with a 32-bit counter. 2^32 digests of 32 bytes use up every counter
  // value, and one more mask byte would need another.
  EXPECT_EQ(ce_rsa_mgf1(3, mhash.data(), 4, mask, k4G * 32 + 1), kCeBadArgument);
  uint64_t capacity = 256;
  EXPECT_EQ(
      ce_rsa_oaep_encode(mhash.data(), 4, mhash.data(), k4G + 1, 2048, 3, block.data(), &capacity),
      kCeBadArgument);
  Bytes message(256);
  length = 256;
  EXPECT_EQ(ce_rsa_oaep_decode(block.data(), 256, mhash.data(), k4G + 1, 2048, 3, message.data(),
                               &length),
            kCeBadArgument);
  // The largest modulus bit count gives k = 2^28 bytes, not a wrapped sum:
  // the type-2 encoder asks for that capacity.
  int32_t capacity32 = 256;
  // INT32_MAX bits round up to 2^28 bytes, but adding 7 before the division would overflow a
  // signed 32-bit integer. The call stops at the capacity check and reports the size.
  EXPECT_EQ(ce_rsa_pkcs1_encode(mhash.data(), 1, 2, INT32_MAX, 3, block.data(), &capacity32),
            kCeTooSmall);
  EXPECT_EQ(capacity32, 1 << 28);
}

// OAEP both ways with openssl: SHA-256 with SHA-1 for MGF1 (mode 7),
// SHA-256 (mode 3) with a label, SHA-1 (mode 2).
TEST_F(CeRsaPaddingTest, OaepInteroperatesWithOpenssl) {
  // Each mode is run in both directions. Openssl encrypts and the raw private operation followed
  // by our decoder opens it; then our encoder and the raw public operation encrypt and openssl
  // decrypts.
  const TestRsaKey &key = GetTestRsaKey(2048);
  OwnedRsaKey pub(key, kCeRsaPublic), crt(key, kCeRsaPrivateCrt);
  const uint64_t bits = 8 * key.n.size();
  const int32_t k = static_cast<int32_t>(key.n.size());
  const Bytes msg = {'s', 'e', 'c', 'r', 'e', 't', '!'};
  const Bytes label = {'l', 'a', 'b'};
  // Each row pairs one of our modes with the openssl options that mean the same. The label option
  // is written in hex and must equal the bytes of label above.
  const struct {
    uint32_t mode;
    const char *opts;
    bool with_label;
  } kModes[] = {
      {7, "-pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha1", false},
      {3, "-pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha256 -pkeyopt rsa_oaep_label:6c6162",
       true},
      {2, "-pkeyopt rsa_oaep_md:sha1 -pkeyopt rsa_mgf1_md:sha1", false},
  };
  for (const auto &m : kModes) {
    std::string opts = std::string(" -pkeyopt rsa_padding_mode:oaep ") + m.opts;
    const uint8_t *lab = m.with_label ? label.data() : nullptr;
    const uint64_t lab_len = m.with_label ? label.size() : 0;

    OpensslRun enc = RunOpenssl(
        "pkeyutl -encrypt -pubin -inkey " + key.public_pem + opts + " -in @msg -out @out", msg);
    ASSERT_EQ(enc.status, 0) << m.mode;
    Bytes block(k);
    int32_t block_length = k;
    // Undoes only the RSA step; the result is the full k-byte OAEP block, with its leading zero
    // byte, as the decoder expects it.
    ASSERT_EQ(ce_rsa_primitive(crt.get(), enc.out.data(), k, block.data(), &block_length, 1), 0);
    Bytes plain(k);
    uint64_t plain_length = k;
    ASSERT_EQ(ce_rsa_oaep_decode(block.data(), k, lab, lab_len, bits, m.mode, plain.data(),
                                 &plain_length),
              0)
        << m.mode;
    plain.resize(plain_length);
    EXPECT_EQ(plain, msg);
    // Byte 40 lies in the masked label hash in all three modes: bytes 33 to 64 with a 32-byte
    // hash, 21 to 40 with a 20-byte one. The change also spoils the recovered seed, so the data
    // block unmasks to different bytes.
    block[40] ^= 1;
    plain_length = k;
    EXPECT_EQ(ce_rsa_oaep_decode(block.data(), k, lab, lab_len, bits, m.mode, plain.data(),
                                 &plain_length),
              kCeFailed);

    uint64_t capacity = k;
    ASSERT_EQ(ce_rsa_oaep_encode(msg.data(), msg.size(), lab, lab_len, bits, m.mode, block.data(),
                                 &capacity),
              0);
    Bytes cipher(k);
    int32_t cipher_length = k;
    ASSERT_EQ(ce_rsa_primitive(pub.get(), block.data(), k, cipher.data(), &cipher_length, 0), 0);
    OpensslRun dec = RunOpenssl(
        "pkeyutl -decrypt -inkey " + key.private_pem + opts + " -in @extra -out @out", {}, cipher);
    EXPECT_EQ(dec.status, 0);
    EXPECT_EQ(dec.out, msg) << m.mode;
  }
  Bytes block(k);
  uint64_t capacity = k;
  // The block holds a zero byte, the seed, the label hash and a separator besides the message, so
  // with SHA-256 the limit is 256 - 64 - 2 = 190 bytes. One byte more is refused below.
  Bytes longest(k - 2 * 32 - 2, 1);
  EXPECT_EQ(ce_rsa_oaep_encode(longest.data(), longest.size(), nullptr, 0, bits, 3, block.data(),
                               &capacity),
            0);
  longest.push_back(1);
  EXPECT_EQ(ce_rsa_oaep_encode(longest.data(), longest.size(), nullptr, 0, bits, 3, block.data(),
                               &capacity),
            kCeMessageTooLong);
  // Mode 8 lies outside 2 to 7 and is a bad argument, whereas mode 6 below is a defined mode that
  // fails only when its hash is needed.
  EXPECT_EQ(
      ce_rsa_oaep_encode(msg.data(), msg.size(), nullptr, 0, bits, 8, block.data(), &capacity),
      kCeBadArgument);
  EXPECT_EQ(
      ce_rsa_oaep_encode(msg.data(), msg.size(), nullptr, 0, bits, 6, block.data(), &capacity),
      kCeFailed)
      << "SHA-512 is not served by the hash API";
}

// ---- Through libcrypto's own RSA: PSS over odd modulus lengths and the
// range of the decryption's input ----

EVP_PKEY *ReadPem(const std::string &path, bool private_key) {
  // Returns null when the file cannot be opened or parsed; otherwise the caller owns the key and
  // must free it.
  FILE *f = fopen(path.c_str(), "r");
  if (!f) return nullptr;
  EVP_PKEY *pkey = private_key ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr)
                               : PEM_read_PUBKEY(f, nullptr, nullptr, nullptr);
  fclose(f);
  return pkey;
}

// A libcrypto operation context for key with the padding of PSS (SHA-256,
// MGF1 with SHA-256, 32-byte salt) or of OAEP (SHA-256 with MGF1-SHA-256).
struct PkeyCtx {
  // ctx is made from pkey, so pkey must stay declared before it: members are initialised in the
  // order of declaration, not of this list.
  PkeyCtx(const TestRsaKey &key, bool private_key)
      : pkey(ReadPem(private_key ? key.private_pem : key.public_pem, private_key)),
        ctx(EVP_PKEY_CTX_new(pkey, nullptr)) {}
  // Frees both pointers, so an object must not be copied; the helpers below each keep one as a
  // local.
  ~PkeyCtx() {
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(pkey);
  }
  // Call after the matching EVP_PKEY_*_init, since the context needs an operation first. The
  // padding is set before the MGF1 hash and the salt length because libcrypto accepts those only
  // once the padding mode is chosen.
  bool Pss() {
    return EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING) > 0 &&
           EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) > 0 &&
           EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) > 0 &&
           EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, 32) > 0;
  }
  bool Oaep() {
    return EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) > 0 &&
           EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) > 0 &&
           EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) > 0;
  }
  EVP_PKEY *pkey;
  EVP_PKEY_CTX *ctx;
};

// Signs a finished digest, not a message. The first EVP_PKEY_sign call, with a null buffer, only
// asks for the size; the second writes the signature and the true length. Any failure gives an
// empty result, which the caller's size check catches.
Bytes LibcryptoPssSign(const TestRsaKey &key, const Bytes &digest) {
  PkeyCtx c(key, true);
  size_t length = 0;
  if (EVP_PKEY_sign_init(c.ctx) <= 0 || !c.Pss() ||
      EVP_PKEY_sign(c.ctx, nullptr, &length, digest.data(), digest.size()) <= 0)
    return {};
  Bytes sig(length);
  if (EVP_PKEY_sign(c.ctx, sig.data(), &length, digest.data(), digest.size()) <= 0) return {};
  sig.resize(length);
  return sig;
}

bool LibcryptoPssVerify(const TestRsaKey &key, const Bytes &digest, const Bytes &sig) {
  PkeyCtx c(key, false);
  // Compared with 1 because EVP_PKEY_verify returns 0 for a wrong signature and a negative value
  // for an error, and both must count as a refusal.
  return EVP_PKEY_verify_init(c.ctx) > 0 && c.Pss() &&
         EVP_PKEY_verify(c.ctx, sig.data(), sig.size(), digest.data(), digest.size()) == 1;
}

// OAEP draws a new random seed for each call, so encrypting the same message again gives a
// different ciphertext. The range test below relies on this to search for one with a leading zero
// byte.
Bytes LibcryptoOaepEncrypt(const TestRsaKey &key, const Bytes &msg) {
  PkeyCtx c(key, false);
  size_t length = 0;
  if (EVP_PKEY_encrypt_init(c.ctx) <= 0 || !c.Oaep() ||
      EVP_PKEY_encrypt(c.ctx, nullptr, &length, msg.data(), msg.size()) <= 0)
    return {};
  Bytes out(length);
  if (EVP_PKEY_encrypt(c.ctx, out.data(), &length, msg.data(), msg.size()) <= 0) return {};
  out.resize(length);
  return out;
}

// Whether libcrypto's OAEP decryption accepts the input at all.
bool LibcryptoOaepDecrypts(const TestRsaKey &key, const Bytes &in) {
  PkeyCtx c(key, true);
  Bytes out(key.n.size() + 1);
  size_t length = out.size();
  // Reports acceptance only; the recovered message is not compared with anything.
  return EVP_PKEY_decrypt_init(c.ctx) > 0 && c.Oaep() &&
         EVP_PKEY_decrypt(c.ctx, out.data(), &length, in.data(), in.size()) > 0;
}

// PSS with the modulus's true bit length: 1023- and 2047-bit moduli clear
// two top bits of the encoded block, whole-byte moduli one. Signatures made
// by libcrypto verify here, ours verify there and here.
TEST_F(CeRsaPaddingTest, PssAgreesWithLibcryptoForOddModulusLengths) {
  const ce_rsa_pss_params pss = {3, 32};
  for (int bits : {1023, 2047, 2048}) {
    const TestRsaKey &key = GetTestRsaKey(bits);
    ASSERT_FALSE(key.n.empty()) << bits;
    OwnedRsaKey pub(key, kCeRsaPublic), crt(key, kCeRsaPrivateCrt), priv(key, kCeRsaPrivate);
    const int32_t k = static_cast<int32_t>(key.n.size());
    // Repeated because salts are random: a mistake in clearing the top bits would show only in the
    // signatures whose masked block happens to have them set.
    for (int i = 0; i < 16; ++i) {
      const Bytes digest =
          Sha("SHA256", Bytes{static_cast<uint8_t>(i), static_cast<uint8_t>(bits)});
      const Bytes theirs = LibcryptoPssSign(key, digest);
      // Also stops the test when libcrypto failed to sign, since the helper then returns an empty
      // vector.
      ASSERT_EQ(theirs.size(), key.n.size()) << bits;
      EXPECT_EQ(ce_rsa_verify_signature(pub.get(), 4, &pss, 3, digest.data(), 32, theirs.data(), k),
                0)
          << bits << " bits, signature " << i;
      EXPECT_EQ(ce_rsa_verify_signature(pub.get(), 6, &pss, 3, digest.data(), 32, theirs.data(), k),
                0)
          << bits << " bits, signature " << i;

      Bytes ours(k);
      int32_t length = k;
      // The blinded non-CRT operation needs the modulus's top bit set.
      ce_rsa_key *signer = bits % 32 == 0 && i % 2 ? priv.get() : crt.get();
      // For 1023 and 2047 bits the CRT key makes every signature; for 2048 bits the two private
      // forms take turns, the plain one at odd i.
      ASSERT_EQ(ce_rsa_sign(signer, 4, &pss, 3, digest.data(), 32, ours.data(), &length), 0);
      ASSERT_EQ(length, k);
      EXPECT_TRUE(LibcryptoPssVerify(key, digest, ours)) << bits << " bits, signature " << i;
      EXPECT_EQ(ce_rsa_verify_signature(pub.get(), 4, &pss, 3, digest.data(), 32, ours.data(), k),
                0)
          << bits << " bits, signature " << i;
      // One changed digest bit must be refused, so the acceptances above do not come from a
      // verifier that accepts everything.
      Bytes other = digest;
      other[0] ^= 1;
      EXPECT_EQ(ce_rsa_verify_signature(pub.get(), 4, &pss, 3, other.data(), 32, ours.data(), k),
                1);
    }
  }
}

// The raw private operation refuses only a value not below n: an OAEP
// ciphertext c decrypts, and so do c with a leading zero byte added and c
// without its leading zero byte (the same number; the k-byte length of
// RSAES-OAEP-DECRYPT step 1b, by which libcrypto refuses the longer form, is
// the decryption operation's rule); c + n is refused as libcrypto refuses
// it, and the output is left as it was.
TEST_F(CeRsaPaddingTest, DecryptionRefusesInputsOutsideTheModulusRange) {
  const Bytes msg = {'r', 'a', 'n', 'g', 'e'};
  for (int bits : {2047, 2048}) {
    const TestRsaKey &key = GetTestRsaKey(bits);
    ASSERT_FALSE(key.n.empty()) << bits;
    OwnedRsaKey crt(key, kCeRsaPrivateCrt), priv(key, kCeRsaPrivate);
    const size_t k = key.n.size();
    // A ciphertext whose first byte is zero, so that it also has a k-1-byte form.
    Bytes c;
    // For a 2048-bit modulus the first byte is zero with a chance between 1/256 and 1/128, so
    // 20000 tries practically never run out. The asserts below stop the test if they do.
    for (int tries = 0; tries < 20000 && (c.empty() || c[0] != 0); ++tries)
      c = LibcryptoOaepEncrypt(key, msg);
    ASSERT_EQ(c.size(), k);
    ASSERT_EQ(c[0], 0);

    BIGNUM *bc = BN_bin2bn(c.data(), static_cast<int>(k), nullptr);
    BIGNUM *bn = BN_bin2bn(key.n.data(), static_cast<int>(k), nullptr);
    // c + n has the same remainder modulo n as c, so an operation that reduced its input silently
    // would decrypt it. Only a range check can tell the two apart.
    BN_add(bc, bc, bn);
    // The sum may carry into another byte, so the buffer takes k + 1 bytes when needed and k
    // otherwise.
    Bytes plus_n(BN_num_bytes(bc) > static_cast<int>(k) ? k + 1 : k);
    BN_bn2binpad(bc, plus_n.data(), static_cast<int>(plus_n.size()));
    BN_free(bc);
    BN_free(bn);
    Bytes leading_zero = c;
    leading_zero.insert(leading_zero.begin(), 0);
    const Bytes short_form(c.begin() + 1, c.end());

    // valid is what our raw operation must do, libcrypto_decrypts what libcrypto's full OAEP
    // decryption does. They differ only for the longer form of c. The in members are references,
    // so the vectors above must outlive the table.
    const struct {
      const char *name;
      const Bytes &in;
      bool valid;
      bool libcrypto_decrypts;
    } kCases[] = {{"c", c, true, true},
                  {"c + n", plus_n, false, false},
                  {"00 || c", leading_zero, true, false},
                  {"c without its leading zero", short_form, true, true}};
    for (const auto &cs : kCases) {
      EXPECT_EQ(LibcryptoOaepDecrypts(key, cs.in), cs.libcrypto_decrypts) << bits << " " << cs.name;
      // The blinded non-CRT operation needs the modulus's top bit set.
      std::vector<ce_rsa_key *> decrypters = {crt.get()};
      if (bits % 32 == 0) decrypters.push_back(priv.get());
      for (ce_rsa_key *decrypter : decrypters) {
        // Filled with 0x5a, and one byte longer than the modulus, so that any write shows when the
        // operation refuses its input.
        Bytes block(k + 1, 0x5a);
        int32_t block_length = static_cast<int32_t>(block.size());
        const int rc =
            ce_rsa_primitive(decrypter, cs.in.data(), cs.in.size(), block.data(), &block_length, 1);
        // A refused value must leave the whole buffer as it was, not just return an error; there
        // is then no block to decode.
        if (!cs.valid) {
          EXPECT_EQ(rc, kCeFailed) << bits << " " << cs.name;
          EXPECT_TRUE(block == Bytes(k + 1, 0x5a)) << "output written: " << bits << " " << cs.name;
          continue;
        }
        ASSERT_EQ(rc, 0) << bits;
        Bytes plain(k);
        uint64_t plain_length = k;
        // Decoding proves that the accepted forms all gave the same block: the message has to come
        // back whichever spelling of c went in. The true bit count is passed, and 2047 bits still
        // make a 256-byte block.
        ASSERT_EQ(
            ce_rsa_oaep_decode(block.data(), k, nullptr, 0, bits, 3, plain.data(), &plain_length),
            0)
            << bits;
        plain.resize(plain_length);
        EXPECT_EQ(plain, msg) << bits;
      }
    }
  }
}

}  // namespace
