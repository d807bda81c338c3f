// The attestation protocol's cryptography against independent references:
// device keys against `openssl enc -aes-256-cbc` of the counter and fill
// block, ECDSA against `openssl dgst -sha256 -sign/-verify`, ECDH against
// `openssl pkeyutl -derive`, KDF2 against `openssl dgst -sha256`, the SC1
// cipher against `openssl enc -aes-128-cbc`, and whole ECIES-AD ciphertexts
// against a python3-cryptography script (tools/ecies_ad.py) in both
// directions.
#include "secure/security/quorvel_crypto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/soc/ce_model.h"
#include "platform/soc/fuserom_model.h"
#include "platform/soc/soc.h"
#include "secure/crypto/ce_api.h"
#include "secure/crypto/crypto_test_fixture.h"
#include "secure/crypto/test_support.h"
#include "secure/security/fuserom.h"
#include "secure/security/p256.h"
#include "secure/security/quorvel_test_support.h"

namespace {

using crypto_test::Bytes;
using crypto_test::FromHex;
using crypto_test::ToHex;
using namespace quorvel_test;

// Every test starts from the same hardware key and the same reset fuse-ROM state, so derived keys
// are repeatable. A test that calls MakeSecure or SetHardwareKey does not affect the next one,
// because SetUp runs again before each test.
class QuorvelCryptoTest : public CryptoTest {
 protected:
  void SetUp() override {
    CryptoTest::SetUp();
    tzbsp_fuserom_reset();
    // This comes after the base SetUp and the fuse reset, and before any Derive, since a
    // derivation reads the key that the engine model holds at that moment.
    SetHardwareKey(Pattern(32, 0x3c));
  }
  void TearDown() override {
    // Checked after every test, so the refusal and failure tests also prove that each early return
    // gave the engine back. It runs before the base TearDown, while the count is still the one the
    // test left.
    EXPECT_EQ(tzbsp_ce_refs(), 0u) << "crypto engine still held";
    CryptoTest::TearDown();
  }

  // Loads one key into both key slots of the engine model and keeps a copy, so that the openssl
  // reference enciphers under the key the kernel uses. Changing the model directly would leave
  // hw_key_ stale and make the comparisons fail.
  void SetHardwareKey(const Bytes& key) {
    hw_key_ = key;
    soc::CryptoEngine().SetHardwareKey(0, key.data());
    soc::CryptoEngine().SetHardwareKey(1, key.data());
  }

  Bytes hw_key_;
};

// The expected scalar is computed outside the kernel: the 32-byte block of counter 0 and 28 fill
// bytes goes through openssl's AES-256-CBC, and the result read big-endian must equal the derived
// key. Only the four fixed types are used here, so the secure status plays no part.
TEST_F(QuorvelCryptoTest, DeviceKeysAreTheCipheredCounterBlock) {
  const Bytes zero_key(32, 0);
  struct Case {
    uint32_t type;
    uint8_t fill;
    bool hardware;
  } cases[] = {{1, 0x55, true}, {2, 0x55, false}, {4, 0xAA, true}, {5, 0xAA, false}};
  crypto_test::TempDir dir;
  for (const Case& c : cases) {
    const PrivateKey key = Derive(c.type);
    const Bytes d = OpensslAes256(c.hardware ? hw_key_ : zero_key, FirstBlock(0, c.fill));
    EXPECT_EQ(ScalarOf(key), d) << c.type;
    // A 256-bit scalar fills eight of the nine words, bytes 0..31. The ninth word, bytes 32..35,
    // must be zero, or the big value would be larger than the scalar.
    EXPECT_EQ(key[32] | key[33] | key[34] | key[35], 0) << "ninth word";
    // The public key is openssl's for that scalar.
    EXPECT_EQ(PublicOf(key), WriteKey(dir, "k" + std::to_string(c.type), d).xy) << c.type;
  }
  // Another device: the hardware-key types change, the open-device types
  // do not.
  const PrivateKey before[] = {Derive(1), Derive(2), Derive(4), Derive(5)};
  // The keys above were taken under the old hardware key. Types 1 and 4 must now differ, which
  // also shows that a derivation does not return a remembered result.
  SetHardwareKey(Pattern(32, 0x99));
  EXPECT_NE(Derive(1), before[0]);
  EXPECT_EQ(Derive(2), before[1]);
  EXPECT_NE(Derive(4), before[2]);
  EXPECT_EQ(Derive(5), before[3]);
}

// A hardware key whose first block ciphers to a value at or above the group
// order (FF FF FF FF in its first bytes): the derivation counts on to the
// block with counter bytes 01 00 00 00.
TEST_F(QuorvelCryptoTest, DerivationRetriesWhileTheValueIsNotBelowTheOrder) {
  SetHardwareKey(FromHex("515e6b7885929facb9c6d3e0edfa0714212e3b4855626f7c4b2e81ad01000000"));
  const Bytes first = OpensslAes256(hw_key_, FirstBlock(0, 0x55));
  ASSERT_EQ(ToHex(Bytes(first.begin(), first.begin() + 4)), "ffffffff");
  ecc_bigval v;
  ecc_bigval_from_bytes(&v, first.data(), 32);
  // The leading FF FF FF FF alone does not prove the point: the order of P-256 begins FF FF FF FF
  // 00 00 00 00, so a value with that first word can still lie below it. The full comparison makes
  // sure the retry is really exercised.
  ASSERT_GE(ecc_compare(&v, &ecc_const_n), 0);
  // Equality with the counter 1 block shows both that block 0 was rejected and that the derivation
  // stopped at the first value in range.
  EXPECT_EQ(ScalarOf(Derive(1)), OpensslAes256(hw_key_, FirstBlock(1, 0x55)));
}

// Types 0 and 3 are compared with the fixed types of the same fill, so the test needs no openssl
// run. The order matters: the open-device half must run before MakeSecure changes the status.
TEST_F(QuorvelCryptoTest, StatusKeysFollowTheSecureStatus) {
  // Without the secure status types 0 and 3 are the open-device keys...
  EXPECT_EQ(Derive(0), Derive(2));
  EXPECT_EQ(Derive(3), Derive(5));
  // ...with it, the hardware keys.
  MakeSecure();
  EXPECT_EQ(Derive(0), Derive(1));
  EXPECT_EQ(Derive(3), Derive(4));

  PrivateKey key{};
  // 6 is the first value past the last key type, and 35 is one byte below the nine words a key
  // needs. All three bad arguments share one code.
  EXPECT_EQ(quorvel_derive_private_key(6, key.data(), 36), QUORVEL_BAD_ARGUMENT);
  EXPECT_EQ(quorvel_derive_private_key(0, key.data(), 35), QUORVEL_BAD_ARGUMENT);
  EXPECT_EQ(quorvel_derive_private_key(0, nullptr, 36), QUORVEL_BAD_ARGUMENT);
}

TEST_F(QuorvelCryptoTest, EcdsaAgreesWithOpensslBothWays) {
  crypto_test::TempDir dir;
  const PrivateKey key = Derive(2);
  const OpensslKey ref = WriteKey(dir, "signer", ScalarOf(key));
  const Bytes message = Pattern(300, 7);
  crypto_test::WriteFile(dir.Path("msg"), message);

  // The kernel's signature verifies with openssl.
  uint8_t sig[64];
  // The length word is the capacity on entry, so it has to be set before each call. 64 is the
  // smallest value that is accepted.
  uint32_t capacity = 64;
  ASSERT_EQ(quorvel_ecc_sign(key.data(), message.data(), 300, sig, &capacity), 0);
  EXPECT_EQ(capacity, 64u);
  // The kernel writes r and s as two raw 32-byte numbers, while openssl dgst reads a DER sequence
  // of two integers, so the signature is converted on the way out and again, by RawSignature, on
  // the way back.
  crypto_test::WriteFile(dir.Path("sig"), DerSignature(sig));
  EXPECT_EQ(
      crypto_test::Run(crypto_test::Openssl() + " dgst -sha256 -keyform DER -verify " +
                       ref.public_der + " -signature " + dir.Path("sig") + " " + dir.Path("msg")),
      "Verified OK\n");
  EXPECT_EQ(quorvel_ecc_verify(key.data(), message.data(), 300, sig), 0);

  // openssl's signature verifies in the kernel; a changed byte does not.
  crypto_test::Run(crypto_test::Openssl() + " dgst -sha256 -keyform DER -sign " + ref.private_der +
                   " -out " + dir.Path("osig") + " " + dir.Path("msg"));
  Bytes theirs = RawSignature(crypto_test::ReadFile(dir.Path("osig")));
  EXPECT_EQ(quorvel_ecc_verify(key.data(), message.data(), 300, theirs.data()), 0);
  // Byte 40 lies in s (bytes 32..63), so r stays intact and the mismatch comes from s alone.
  theirs[40] ^= 1;
  EXPECT_EQ(quorvel_ecc_verify(key.data(), message.data(), 300, theirs.data()),
            QUORVEL_VERIFY_MISMATCH);
  // The signature itself is good here, but type 5 yields another scalar than type 2, and
  // verification uses the public point of the key it is given.
  EXPECT_EQ(quorvel_ecc_verify(Derive(5).data(), message.data(), 300, sig),
            QUORVEL_VERIFY_MISMATCH);

  // A capacity of 63 fails after signing, before anything is written.
  uint8_t untouched[64];
  memset(untouched, 0xee, sizeof(untouched));
  capacity = 63;
  EXPECT_EQ(quorvel_ecc_sign(key.data(), message.data(), 300, untouched, &capacity),
            QUORVEL_SIGNATURE_TOO_SHORT);
  EXPECT_EQ(capacity, 63u);
  EXPECT_EQ(Bytes(untouched, untouched + 64), Bytes(64, 0xee));
}

// Service signing writes both device public keys over the data's first 128
// bytes (as far as the data goes) and signs the whole.
TEST_F(QuorvelCryptoTest, ServiceSigningCarriesTheDeviceKeys) {
  const Bytes signing = PublicOf(Derive(0)), encryption = PublicOf(Derive(3));
  // 200 bytes hold both keys and leave 72 bytes of the caller's data. 100 bytes cut the encryption
  // key short: 64 bytes of signing key, then only 36 of the other.
  for (uint32_t length : {200u, 100u}) {
    Bytes data = Pattern(length, 1);
    uint8_t sig[64];
    uint32_t capacity = 64;
    ASSERT_EQ(quorvel_service_ecc_sign(data.data(), length, sig, &capacity), 0);
    const Bytes keys = Cat(signing, encryption);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + (length < 128 ? length : 128)),
              Bytes(keys.begin(), keys.begin() + (length < 128 ? length : 128)));
    if (length > 128) {
      // Byte 128 is the first one after the two keys and must keep the caller's value.
      EXPECT_EQ(data[128], Pattern(length, 1)[128]);
    }
    // The signature covers the data as rewritten, keys included, so a verifier must be given the
    // buffer after signing and not the caller's original bytes.
    EXPECT_EQ(quorvel_service_ecc_verify(data.data(), length, sig), 0);
    // With 200 bytes the flipped last byte is the caller's own; with 100 it is byte 99, inside the
    // embedded encryption key. Both are covered by the signature.
    data[length - 1] ^= 0x80;
    EXPECT_EQ(quorvel_service_ecc_verify(data.data(), length, sig), QUORVEL_VERIFY_MISMATCH);
  }
  uint8_t data[8] = {}, sig[64];
  uint32_t capacity = 64;
  // An empty length and a missing capacity word give the same code, 41, while a missing data or
  // signature pointer gives 4.
  EXPECT_EQ(quorvel_service_ecc_sign(data, 0, sig, &capacity), QUORVEL_NO_SIGNED_DATA);
  EXPECT_EQ(quorvel_service_ecc_sign(data, 8, sig, nullptr), QUORVEL_NO_SIGNED_DATA);
  EXPECT_EQ(quorvel_service_ecc_sign(nullptr, 8, sig, &capacity), QUORVEL_BAD_ARGUMENT);
  EXPECT_EQ(quorvel_service_ecc_sign(data, 8, nullptr, &capacity), QUORVEL_BAD_ARGUMENT);
}

TEST_F(QuorvelCryptoTest, EcdhAgreesWithPkeyutlDerive) {
  crypto_test::TempDir dir;
  const PrivateKey key = Derive(5);
  const OpensslKey ours = WriteKey(dir, "ours", ScalarOf(key));
  crypto_test::Run(crypto_test::Openssl() +
                   " genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 " +
                   "-outform DER -out " + dir.Path("peer.der"));
  crypto_test::Run(crypto_test::Openssl() + " pkey -inform DER -in " + dir.Path("peer.der") +
                   " -pubout -outform DER -out " + dir.Path("peer_pub.der"));
  const Bytes spki = crypto_test::ReadFile(dir.Path("peer_pub.der"));
  // A P-256 public key in this DER form is 26 bytes of header, the uncompressed-point marker 04,
  // then X and Y: 26 + 1 + 64 = 91. The check guards the next line, which takes the last 64 bytes
  // as the point.
  ASSERT_EQ(spki.size(), 91u);
  const ecc_affine_point peer = PointOf(Bytes(spki.end() - 64, spki.end()));
  // openssl combines the peer's private key with our public key, and the kernel below combines our
  // private key with the peer's public key. Both products are the same point.
  crypto_test::Run(crypto_test::Openssl() + " pkeyutl -derive -keyform DER -inkey " +
                   dir.Path("peer.der") + " -peerform DER -peerkey " + ours.public_der + " -out " +
                   dir.Path("z"));

  ecc_bigval d;
  // A derived key already has the word layout of a big value, so it is copied as it stands, with
  // no byte-order conversion.
  memcpy(&d, key.data(), sizeof(d));
  ecc_affine_point shared;
  // Success is non-zero for this call, unlike the quorvel functions, where 0 means success.
  ASSERT_NE(tzbsp_p256_ecdh(&shared, &d, &peer), 0);
  Bytes x(32);
  ecc_bigval_to_bytes(x.data(), 32, &shared.x);
  // pkeyutl writes the bare shared X coordinate as 32 big-endian bytes, with no hashing, so it
  // compares directly with the converted x.
  EXPECT_EQ(x, crypto_test::ReadFile(dir.Path("z")));

  ecc_affine_point off = peer;
  // One flipped bit of y takes the point off the curve, and the exchange must refuse it instead of
  // computing with it.
  off.y.w[0] ^= 1;
  EXPECT_EQ(tzbsp_p256_ecdh(&shared, &d, &off), 0);
}

// The wrappers' checks: 16 (or 0 where non-zero means success) for a
// missing argument.
TEST_F(QuorvelCryptoTest, CheckedCurveCallsRefuseMissingArguments) {
  ecc_affine_point p = ecc_base_point;
  ecc_bigval d = ecc_const_one, rs[2] = {ecc_const_one, ecc_const_one};
  EXPECT_EQ(tzbsp_p256_gen_keypair(nullptr, &d), TZBSP_P256_NULL);
  EXPECT_EQ(tzbsp_p256_ecdsa_sign(&d, nullptr, rs), TZBSP_P256_NULL);
  EXPECT_EQ(tzbsp_p256_ecdsa_verify(&d, &p, nullptr), TZBSP_P256_NULL);
  EXPECT_EQ(tzbsp_p256_mult_base(nullptr, &d), TZBSP_P256_NULL);
  EXPECT_EQ(tzbsp_p256_ecdh(&p, &d, nullptr), 0);
  EXPECT_EQ(tzbsp_p256_is_on_curve(nullptr), 0);
  EXPECT_NE(tzbsp_p256_is_on_curve(&ecc_base_point), 0);
  EXPECT_EQ(tzbsp_p256_ecdsa_verify(&d, &p, rs), 1);  // not a signature of d
  {
    // The random source fails only while this object lives, so the failure ends with the block.
    // Both calls then return 1, distinct from the code for a missing argument.
    RandomSourceFails stalled;
    EXPECT_EQ(tzbsp_p256_gen_keypair(&p, &d), 1);
    EXPECT_EQ(tzbsp_p256_ecdsa_sign(&d, &d, rs), 1);
  }
}

TEST_F(QuorvelCryptoTest, Kdf2CountsLittleEndianFromOne) {
  const Bytes z = Pattern(32, 0x42);
  uint8_t out[64];
  ASSERT_EQ(quorvel_ECIES_KDF2(z.data(), out), 0);
  // The counter's byte order is what this pins down: a big-endian counter would append 00 00 00 01
  // and give a different digest.
  EXPECT_EQ(Bytes(out, out + 32), Sha256(Cat(z, FromHex("01000000"))));
  EXPECT_EQ(Bytes(out + 32, out + 64), Sha256(Cat(z, FromHex("02000000"))));
}

// Kernel ciphertexts open in the reference; their body is openssl's
// AES-128-CBC with PKCS#7 under the key and IV the reference derived.
TEST_F(QuorvelCryptoTest, KernelCiphertextsOpenInTheReference) {
  // The cases sit around the block boundary: 15 bytes pad to 16, 16 gain a whole block and become
  // 32, and 17 also become 32. For the last case the total is 40 + 112 + 104 = 256.
  const PrivateKey recipient = Derive(5);
  const ecc_affine_point point = PointOf(PublicOf(recipient));
  struct Case {
    uint32_t m, a, padded;
  } cases[] = {{15, 0, 16}, {16, 0, 32}, {1, 5, 16}, {17, 3, 32}, {100, 40, 112}};
  for (const Case& c : cases) {
    const Bytes message = Pattern(c.m, 3), ad = Pattern(c.a, 9);
    // Eight spare bytes make the capacity larger than the total, so the check of length below
    // proves that the word was rewritten and not merely left alone.
    Bytes out(c.a + c.padded + 104 + 8, 0xcc);
    uint32_t length = static_cast<uint32_t>(out.size());
    ASSERT_EQ(
        quorvel_ECIESAD_encrypt(&point, ad.data(), c.a, message.data(), c.m, out.data(), &length),
        0)
        << c.m;
    EXPECT_EQ(length, c.a + c.padded + 104) << c.m;
    out.resize(length);
    EXPECT_EQ(Bytes(out.begin() + 64, out.begin() + 68), Be32(c.a));
    EXPECT_EQ(Bytes(out.begin() + 68 + c.a, out.begin() + 72 + c.a), Be32(c.padded));
    EXPECT_EQ(Bytes(out.begin() + 68, out.begin() + 68 + c.a), ad);
    // Encryption picks a fresh ephemeral key, so the AES key and IV differ from run to run. The
    // reference recovers them from the ciphertext, and openssl then repeats the encryption with
    // them.
    const Opened o = ReferenceDecrypt(ScalarOf(recipient), out);
    ASSERT_EQ(o.status, 0) << c.m;
    EXPECT_EQ(o.message, message) << c.m;

    crypto_test::TempDir dir;
    crypto_test::WriteFile(dir.Path("msg"), message);
    crypto_test::Run(crypto_test::Openssl() + " enc -aes-128-cbc -K " + ToHex(o.key) + " -iv " +
                     ToHex(o.iv) + " -in " + dir.Path("msg") + " -out " + dir.Path("body"));
    // The body starts after the point (64), the two length fields (4 each) and the associated
    // data, hence at 72 + A.
    const Bytes body(out.begin() + 72 + c.a, out.begin() + 72 + c.a + c.padded);
    EXPECT_EQ(body, crypto_test::ReadFile(dir.Path("body"))) << c.m;
  }
  // The final block of a 16-byte message is sixteen 0x10 bytes.
  const Bytes message = Pattern(16, 3);
  Bytes out(152);
  uint32_t length = 152;
  ASSERT_EQ(quorvel_ECIESAD_encrypt(&point, nullptr, 0, message.data(), 16, out.data(), &length),
            0);
  const Opened o = ReferenceDecrypt(ScalarOf(recipient), out);
  ASSERT_EQ(o.status, 0);
  crypto_test::TempDir dir;
  crypto_test::WriteFile(dir.Path("body"), Bytes(out.begin() + 72, out.begin() + 104));
  // With -nopad openssl leaves the padding in its output; otherwise it would check and strip the
  // very bytes this test wants to see.
  crypto_test::Run(crypto_test::Openssl() + " enc -d -nopad -aes-128-cbc -K " + ToHex(o.key) +
                   " -iv " + ToHex(o.iv) + " -in " + dir.Path("body") + " -out " +
                   dir.Path("plain"));
  EXPECT_EQ(crypto_test::ReadFile(dir.Path("plain")), Cat(message, Bytes(16, 0x10)));
}

TEST_F(QuorvelCryptoTest, ReferenceCiphertextsOpenInTheKernel) {
  const PrivateKey recipient = Derive(3);
  const Bytes xy = PublicOf(recipient);
  // 1 and 15 pad to one block, 16 to two and 33 to three. For m = 33 the ciphertext has 7 + 48 +
  // 104 = 159 bytes.
  for (uint32_t m : {1u, 15u, 16u, 33u}) {
    const Bytes message = Pattern(m, 5), ad = Pattern(7, 11);
    const Bytes ct = ReferenceEncrypt(xy, ad, message);
    ASSERT_EQ(ct.size(), 7 + (m + 16 - m % 16) + 104u);
    Bytes out(64, 0);
    // The capacity must cover the padded length and not just the message: m = 33 needs 48 bytes of
    // room though only 33 are returned.
    uint32_t length = 64;
    const uint8_t* ad_at = nullptr;
    uint32_t ad_length = 0;
    ASSERT_EQ(quorvel_ECIESAD_decrypt(recipient.data(), ct.data(), static_cast<uint32_t>(ct.size()),
                                      out.data(), &length, &ad_at, &ad_length),
              0)
        << m;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + length), message) << m;
    // The associated data is not copied out. The pointer refers into the ciphertext buffer and is
    // valid only as long as that buffer is.
    EXPECT_EQ(ad_at, ct.data() + 68);
    EXPECT_EQ(ad_length, 7u);
    const uint8_t* located = nullptr;
    uint32_t located_length = 0;
    EXPECT_EQ(quorvel_ECIESAD_get_AD(ct.data(), 0, &located, &located_length), 0);
    EXPECT_EQ(located, ad_at);
    EXPECT_EQ(located_length, 7u);
  }
}

// Refusals of decryption over one reference ciphertext (m = 20, A = 3, so
// P = 32 and 139 bytes in all).
TEST_F(QuorvelCryptoTest, DecryptionRefusals) {
  const PrivateKey recipient = Derive(3);
  const Bytes good = ReferenceEncrypt(PublicOf(recipient), Pattern(3, 1), Pattern(20, 2));
  ASSERT_EQ(good.size(), 139u);
  // With A = 3 the fields lie at 64..67 (A), 68..70 (data), 71..74 (P), 75..106 (ciphertext) and
  // 107..138 (tag). So byte 120 is tag and byte 80 ciphertext, ct[66] = 1 makes A 0x103 = 259, and
  // ct[73] = 0x30 makes P 0x3020 = 12320. With ct[74] = 0x1f, P = 31 still fits, but the tag is
  // then taken from byte 106, so the tag mismatch is reported before the block-multiple rule.
  struct Case {
    const char* what;
    void (*change)(Bytes& ct);
    uint32_t length;    // 0: the whole ciphertext
    uint32_t capacity;  // of the 48-byte output
    uint32_t rc;
    // Only the too-small case changes the capacity word, from 31 to the needed 32; every other
    // refusal leaves it as given.
    uint32_t capacity_after;
    bool untouched;  // the output is as it was
  } cases[] = {
      {"tag changed in one byte", [](Bytes& ct) { ct[120] ^= 4; }, 0, 48, QUORVEL_TAG_MISMATCH, 48,
       true},
      {"ciphertext changed", [](Bytes& ct) { ct[80] ^= 1; }, 0, 48, QUORVEL_TAG_MISMATCH, 48, true},
      {"capacity P - 1", [](Bytes&) {}, 0, 31, QUORVEL_BUFFER_TOO_SMALL, 32, true},
      {"95 bytes", [](Bytes&) {}, 95, 48, QUORVEL_INVALID_ARGUMENTS, 48, true},
      {"one byte short of the tag", [](Bytes&) {}, 138, 48, QUORVEL_BAD_DATA, 48, true},
      {"A at the limit", [](Bytes& ct) { ct[64] = 0x7f, ct[65] = ct[66] = 0xff, ct[67] = 0xf1; }, 0,
       48, QUORVEL_BAD_DATA, 48, true},
      {"A beyond the ciphertext", [](Bytes& ct) { ct[66] = 1; }, 0, 48, QUORVEL_BAD_DATA, 48, true},
      {"P beyond the ciphertext", [](Bytes& ct) { ct[73] = 0x30; }, 0, 48, QUORVEL_BAD_DATA, 48,
       true},
      {"P zero", [](Bytes& ct) { ct[74] = 0; }, 0, 48, QUORVEL_BAD_DATA, 48, true},
      {"P not a block multiple", [](Bytes& ct) { ct[74] = 0x1f; }, 0, 48, QUORVEL_TAG_MISMATCH, 48,
       true},
      {"ephemeral point off the curve", [](Bytes& ct) { ct[63] ^= 1; }, 0, 48, QUORVEL_NOT_ON_CURVE,
       48, true},
  };
  for (const Case& c : cases) {
    // Each case alters its own copy, so the changes do not add up. The ephemeral point is outside
    // the bytes the tag covers, which is why its bad last byte shows up as a curve error and not
    // as a tag error.
    Bytes ct = good;
    c.change(ct);
    Bytes out(48, 0xee);
    uint32_t capacity = c.capacity;
    EXPECT_EQ(quorvel_ECIESAD_decrypt(recipient.data(), ct.data(),
                                      c.length ? c.length : static_cast<uint32_t>(ct.size()),
                                      out.data(), &capacity, nullptr, nullptr),
              c.rc)
        << c.what;
    EXPECT_EQ(capacity, c.capacity_after) << c.what;
    if (c.untouched) {
      EXPECT_EQ(out, Bytes(48, 0xee)) << c.what;
    }
  }
  uint32_t capacity = 48;
  uint8_t out[48];
  EXPECT_EQ(quorvel_ECIESAD_decrypt(nullptr, good.data(), 139, out, &capacity, nullptr, nullptr),
            QUORVEL_INVALID_ARGUMENTS);
  EXPECT_EQ(
      quorvel_ECIESAD_decrypt(recipient.data(), good.data(), 139, out, nullptr, nullptr, nullptr),
      QUORVEL_INVALID_ARGUMENTS);
}

// The padding rules over padded messages the reference enciphers as they
// stand: a last byte p of 0 or 1 needs nothing more, 2..P needs p - 1 bytes
// of p before it, and a refusal leaves the output zeroed.
TEST_F(QuorvelCryptoTest, DecryptionPaddingRules) {
  const PrivateKey recipient = Derive(3);
  const Bytes xy = PublicOf(recipient);
  // Fills up to the given size with pattern bytes and ends with the given tail, which becomes the
  // padding under test.
  auto block = [](const std::string& tail_hex, size_t size) {
    const Bytes tail = FromHex(tail_hex);
    Bytes b = Pattern(size - tail.size(), 0x61);
    return Cat(b, tail);
  };
  // The number of plain bytes is P - p: tail 00 keeps all 16, 01 gives 15, and 03 03 03 gives 13.
  // The limit on p is the whole padded length and not one block, so 32 bytes of 0x20 are valid and
  // leave an empty message. 0x11 = 17 exceeds P = 16 and is refused.
  struct Case {
    const char* what;
    Bytes padded;
    uint32_t rc;
    uint32_t plain;
  } cases[] = {
      {"padding byte 0", block("00", 16), 0, 16},
      {"padding byte 1", block("01", 16), 0, 15},
      {"three bytes of 3", block("030303", 16), 0, 13},
      {"two whole blocks of 0x20", Bytes(32, 0x20), 0, 0},
      {"2 after a 5", block("0502", 16), QUORVEL_BAD_DATA, 0},
      {"17 in one block", block("11", 16), QUORVEL_BAD_DATA, 0},
  };
  for (const Case& c : cases) {
    // The last argument makes the reference encipher the block without padding it again. The tag
    // is therefore right, and any refusal comes from the padding check.
    const Bytes ct = ReferenceEncrypt(xy, {}, c.padded, true);
    ASSERT_FALSE(ct.empty()) << c.what;
    Bytes out(32, 0xee);
    uint32_t capacity = 32;
    EXPECT_EQ(quorvel_ECIESAD_decrypt(recipient.data(), ct.data(), static_cast<uint32_t>(ct.size()),
                                      out.data(), &capacity, nullptr, nullptr),
              c.rc)
        << c.what;
    if (c.rc == 0) {
      EXPECT_EQ(capacity, c.plain) << c.what;
      EXPECT_EQ(Bytes(out.begin(), out.begin() + c.plain),
                Bytes(c.padded.begin(), c.padded.begin() + c.plain))
          << c.what;
    } else {
      // Padding can be judged only after decryption, so P bytes of output are cleared here, unlike
      // a tag mismatch, which leaves the output alone. The 0xee fill tells cleared bytes from
      // unwritten ones.
      EXPECT_EQ(Bytes(out.begin(), out.begin() + c.padded.size()), Bytes(c.padded.size(), 0))
          << c.what;
    }
  }
}

TEST_F(QuorvelCryptoTest, EncryptionRefusals) {
  const ecc_affine_point point = PointOf(PublicOf(Derive(5)));
  ecc_affine_point off = point;
  off.x.w[3] ^= 8;
  const Bytes message = Pattern(15, 1);
  uint8_t out[160];
  // The last row needs 4 + 16 + 104 = 124 bytes and offers 123, so the needed size comes back in
  // the capacity word.
  struct Case {
    const char* what;
    const ecc_affine_point* recipient;
    const uint8_t* ad;
    uint32_t a, m, capacity;
    uint32_t rc, capacity_after;
  } cases[] = {
      {"empty message", &point, nullptr, 0, 0, 160, QUORVEL_INVALID_ARGUMENTS, 160},
      {"message at the limit", &point, nullptr, 0, QUORVEL_ECIES_LENGTH_LIMIT, 160,
       QUORVEL_INVALID_ARGUMENTS, 160},
      {"associated data at the limit", &point, message.data(), QUORVEL_ECIES_LENGTH_LIMIT, 15, 160,
       QUORVEL_INVALID_ARGUMENTS, 160},
      {"associated data missing", &point, nullptr, 4, 15, 160, QUORVEL_INVALID_ARGUMENTS, 160},
      {"recipient off the curve", &off, nullptr, 0, 15, 160, QUORVEL_NOT_ON_CURVE, 160},
      {"one byte short", &point, message.data(), 4, 15, 123, QUORVEL_BUFFER_TOO_SMALL, 124},
  };
  for (const Case& c : cases) {
    memset(out, 0xee, sizeof(out));
    uint32_t capacity = c.capacity;
    // The message buffer holds only 15 bytes even in the rows with a length at the limit, so those
    // lengths have to be refused before any input is read.
    EXPECT_EQ(quorvel_ECIESAD_encrypt(c.recipient, c.ad, c.a, message.data(), c.m, out, &capacity),
              c.rc)
        << c.what;
    EXPECT_EQ(capacity, c.capacity_after) << c.what;
    EXPECT_EQ(Bytes(out, out + sizeof(out)), Bytes(sizeof(out), 0xee)) << c.what;
  }
}

// Failures of the engine and the kernel heap end each construction with its
// code, give back what was taken, and leave no partial output: encryption
// zeroes the total length it had laid out, decryption leaves its output as
// it was.
TEST_F(QuorvelCryptoTest, EngineAndHeapFailures) {
  const PrivateKey recipient = Derive(5);
  const ecc_affine_point point = PointOf(PublicOf(recipient));
  // The recipient key and the reference ciphertext are made before the heap is exhausted, because
  // deriving a key needs the heap too, as the first check below shows.
  const Bytes ct = ReferenceEncrypt(PublicOf(recipient), {}, Pattern(20, 2));
  const Bytes z = Pattern(32, 1), message = Pattern(20, 2);
  uint8_t kdf[64];
  Bytes out(200, 0xee);
  uint32_t capacity = 200;
  PrivateKey key{};
  {
    HeapExhausted exhausted;
    EXPECT_EQ(quorvel_derive_private_key(2, key.data(), 36), QUORVEL_ENCRYPT_FAILED);
    EXPECT_EQ(quorvel_ECIES_KDF2(z.data(), kdf), QUORVEL_HASH_INIT_FAILED);
    // The code is that of the first hash in the KDF, so the ephemeral key and the shared secret
    // were already computed when the call failed.
    EXPECT_EQ(
        quorvel_ECIESAD_encrypt(&point, nullptr, 0, message.data(), 20, out.data(), &capacity),
        QUORVEL_HASH_INIT_FAILED);
    EXPECT_EQ(capacity, 200u);
    // A 20-byte message pads to 32, so the total is 0 + 32 + 104 = 136. Those bytes are cleared,
    // and the 64 beyond them keep the fill.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 136), Bytes(136, 0)) << "the laid-out total";
    EXPECT_EQ(Bytes(out.begin() + 136, out.end()), Bytes(64, 0xee));
    // Encryption has just zeroed part of the buffer, so it is filled again; otherwise the check
    // after decryption could not show that nothing was written.
    std::fill(out.begin(), out.end(), 0xee);
    EXPECT_EQ(quorvel_ECIESAD_decrypt(recipient.data(), ct.data(), static_cast<uint32_t>(ct.size()),
                                      out.data(), &capacity, nullptr, nullptr),
              QUORVEL_HASH_INIT_FAILED);
    EXPECT_EQ(out, Bytes(200, 0xee));
  }
  {
    RandomSourceFails stalled;
    capacity = 200;
    // Here the ephemeral key cannot be generated. Signing fails in the same way below, as it needs
    // a fresh random number for each signature.
    EXPECT_EQ(
        quorvel_ECIESAD_encrypt(&point, nullptr, 0, message.data(), 20, out.data(), &capacity),
        QUORVEL_KEYGEN_FAILED);
    uint8_t sig[64];
    uint32_t sig_capacity = 64;
    EXPECT_EQ(quorvel_ecc_sign(recipient.data(), message.data(), 20, sig, &sig_capacity),
              QUORVEL_SIGN_FAILED);
  }
}

TEST_F(QuorvelCryptoTest, HashListHashesTheItemDigests) {
  Bytes a = Pattern(10, 1), b = Pattern(70, 2);
  // The middle record has a length but no data. It must be skipped entirely, not hashed as an
  // empty item, which would add a third digest to the outer hash.
  const quorvel_buffer list[] = {{a.data(), 10}, {nullptr, 5}, {b.data(), 70}};
  uint8_t out[32];
  ASSERT_EQ(quorvel_hash_list(list, 3, out), 0);
  // The outer hash runs over the two 32-byte digests in list order, 64 bytes in all, and not over
  // the 80 bytes of the items themselves.
  EXPECT_EQ(Bytes(out, out + 32), Sha256(Cat(Sha256(a), Sha256(b))));
  EXPECT_EQ(quorvel_hash_list(nullptr, 3, out), 68u);
}

}  // namespace
