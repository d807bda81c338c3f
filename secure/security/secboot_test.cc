// The authentication engine over chains and images made by openssl.
#include "secure/security/secboot.h"

#include <gtest/gtest.h>

#include <cstring>

#include "secure/crypto/crypto_test_fixture.h"
#include "secure/security/secboot_cert.h"
#include "secure/security/secboot_test_support.h"

namespace {

using namespace secboot_test;
using crypto_test::FromHex;

// Runs the authentication engine on generated certificate chains and images, and checks its
// statuses and reported values along with the header, OU, fuse-reader and time helpers. Image
// builds a signed image under a shared root and CA, and Authenticate takes it through init, fuse
// override, authentication and deinit on a fresh context. The fixture's fuses_ is the device that
// the engine sees, so a case changes the device by editing that struct. The reader tests poke
// registers instead, because an override would bypass the readers.
constexpr uint64_t kHwId = 0x0009a0e100010000ull;
constexpr uint32_t kSerial = 0x5eed1234;
constexpr uint64_t kSwId = (uint64_t{20} << 32) | 3;  // version 20, type 3

// The chain every case shares: root, attestation CA and a default
// attestation certificate, each 2048-bit.
struct Pki {
  Cert root, ca, att;
  Bytes root_hash;
};
// Built once, on first use, and kept until the process ends, because key and certificate
// generation is slow and the cases only read it. The CA key uses exponent 3, so the ordinary chain
// covers that exponent too.
const Pki& SharedPki() {
  static Pki* pki = [] {
    auto* p = new Pki;
    p->root = SelfSigned(Key(2048), "/CN=Test Root", kRootExt);
    p->ca = Issue(Key(2048, 3), "/CN=Test Attestation CA", p->root, kCaExt);
    p->att = Issue(
        Key(2048),
        "/CN=Test Attestation" + Ou("SW_ID", kSwId) + Ou("HW_ID", kHwId) + OuRaw("0000", "SHA256"),
        p->ca, kAttestExt);
    // The root of trust is the SHA-256 of the whole DER certificate, not of its key.
    p->root_hash = Sha256(p->root.der);
    return p;
  }();
  return *pki;
}

class SecbootTest : public CryptoTest {
 protected:
  void SetUp() override {
    CryptoTest::SetUp();
    fuses_ = {};
    std::memcpy(fuses_.root_of_trust, SharedPki().root_hash.data(), 32);
    fuses_.hw_id = kHwId;
    fuses_.serial_num = kSerial;
    // The engine passes this through: the first test expects it back as rot_disabled.
    fuses_.rot_ignore = 1;
  }

  // One engine run with the device values in fuses_ as the override.
  uint32_t Authenticate(const SignedImage& img, uint32_t sw_type = 3, uint32_t floor = 0) {
    secboot_context ctx;
    EXPECT_EQ(secboot_init(nullptr, &ctx), 0u);
    EXPECT_EQ(secboot_set_fuse_info(&ctx, &fuses_), 0u);
    // Type and floor are set on a copy, so one image can be run against several expectations. The
    // copy still points at img's buffers.
    secboot_image_info info = img.info;
    info.sw_type = sw_type;
    info.sw_version = floor;
    uint32_t status = secboot_authenticate(&ctx, 1, &info, &verified_);
    EXPECT_EQ(secboot_deinit(&ctx), 0u);
    return status;
  }

  // sw_id and hw_id here go into the signature only; the certificate has its own values in its OU
  // attributes. Cases pass different ones to tell a certificate check from a signature failure.
  // alg must match the digest the certificate names.
  SignedImage Image(const Cert& att, uint64_t sw_id = kSwId, uint64_t hw_id = kHwId,
                    const std::string& alg = "sha256") {
    ImageRecipe recipe;
    recipe.chain = {&att, &SharedPki().ca, &SharedPki().root};
    recipe.signing_key = att.key;
    recipe.sw_id = sw_id;
    recipe.hw_id = hw_id;
    recipe.alg = alg;
    return MakeImage(recipe);
  }

  secboot_fuse_info fuses_;
  secboot_verified_info verified_{};
};

TEST_F(SecbootTest, AuthenticatesAndReportsTheOpensslDigest) {
  const Pki& pki = SharedPki();
  SignedImage img = Image(pki.att);
  ASSERT_EQ(Authenticate(img), 0u);
  Digests d = ImageDigests("sha256", img.header, img.code, kSwId, kHwId);
  EXPECT_EQ(Bytes(verified_.image_hash, verified_.image_hash + 32), d.h0);
  EXPECT_EQ(verified_.image_hash_len, 32u);
  EXPECT_EQ(verified_.version, SECBOOT_VERSION);
  EXPECT_EQ(verified_.sw_id, kSwId);
  EXPECT_EQ(verified_.hw_id, kHwId);
  EXPECT_EQ(verified_.enable_debug, 2u);  // no DEBUG attribute
  EXPECT_EQ(verified_.rot_disabled, 1u);
  // The report points into the caller's buffer instead of copying the code, so that buffer must
  // outlive the use of the report.
  EXPECT_EQ(verified_.code_ptr, img.code.data());
  // The image signature is over H2 itself: a signature over H1 fails.
  SignedImage wrong = img;
  wrong.signature = SignRaw(pki.att.key, d.h1);
  // Point() follows a change to a copied image, so that info describes the copy's own buffers and
  // not those of the original.
  wrong.Point();
  EXPECT_EQ(Authenticate(wrong), SECBOOT_IMAGE_SIGNATURE);
  // So does any change to the hash table.
  SignedImage changed = img;
  // One flipped bit changes the digest of the code, and the signature no longer matches the result
  // built from it.
  changed.code[5] ^= 1;
  changed.Point();
  EXPECT_EQ(Authenticate(changed), SECBOOT_IMAGE_SIGNATURE);
}

TEST_F(SecbootTest, WithoutADigestAttributeTheImageDigestIsSha1) {
  const Pki& pki = SharedPki();
  Cert att =
      Issue(Key(2048), "/CN=a" + Ou("SW_ID", kSwId) + Ou("HW_ID", kHwId), pki.ca, kAttestExt);
  // The image has to be signed with SHA-1 as well, since the engine takes the digest from the
  // certificate and not from the image.
  SignedImage img = Image(att, kSwId, kHwId, "sha1");
  ASSERT_EQ(Authenticate(img), 0u);
  EXPECT_EQ(verified_.image_hash_len, 20u);
  EXPECT_EQ(Bytes(verified_.image_hash, verified_.image_hash + 20),
            ImageDigests("sha1", img.header, img.code, kSwId, kHwId).h0);
}

TEST(SecbootHeader, WellFormedRules) {
  // image_size must equal the three lengths added together and rounded up to 4, and none of them
  // may be 0. For 64 + 256 + 4001 = 4321 only 4324 is right. In the first wrapping row the sum is
  // 0x100000014, which 32-bit arithmetic would turn into the claimed 0x14. In the second the sum
  // still fits, but rounding 0xfffffffd up would wrap to 0.
  struct {
    uint32_t code, sig, chain, image_size;
    bool ok;
  } cases[] = {
      {64, 256, 4000, 4320, true},
      {64, 256, 4001, 4324, true},   // rounded up to 4
      {64, 256, 4001, 4321, false},  // not rounded
      {0, 256, 4000, 4256, false},
      {64, 0, 4000, 4064, false},
      {64, 256, 0, 320, false},
      {0xfffffff0u, 0x20, 4, 0x14, false},      // wraps
      {0xfffffff0u, 8, 5, 0xfffffffcu, false},  // total 0xfffffffd
  };
  for (const auto& c : cases) {
    signed_image_header h = {0x19,   3,           0,     0xffffffffu, c.image_size,
                             c.code, 0xffffffffu, c.sig, 0xffffffffu, c.chain};
    EXPECT_EQ(secboot_header_ok(&h), c.ok) << c.code << " " << c.sig << " " << c.chain;
  }
}

TEST(SecbootOu, AttributeTexts) {
  // A value is exactly 16 upper-case hex digits, or 4 for the short attributes. Digits keep their
  // place when the value ends early: 1234567 followed by 'a' gives 0x1234567000000000, not
  // 0x1234567.
  struct {
    const char* text;
    uint64_t sw_id, debug;
    uint32_t hash_alg;
    uint16_t soc;
  } cases[] = {
      {"01 0000000E00000003 SW_ID", 0x0000000e00000003ull, 2, 0, 0},
      {"01 1234567a00000000 SW_ID", 0x1234567000000000ull, 2, 0, 0},  // 'a' ends the value
      {"01 0000000000000003 SW_IDX", 0, 2, 0, 0},                     // other name: ignored
      {"01 000000000000003 SW_ID", 0, 2, 0, 0},                       // 15 digits: ignored
      {"01 0000000000000000 DEBUG", 0, 0, 0, 0},
      {"07 0000 SHA256", 0, 2, 2, 0},
      {"07 0000 SHA1", 0, 2, 1, 0},
      {"01 0001 IN_USE_SOC_HW_VERSION", 0, 2, 0, 1},
  };
  for (const auto& c : cases) {
    secboot_ou_fields ou = {};
    // 2 is the debug value that means no DEBUG attribute. The parser leaves fields alone that the
    // text does not name, so the caller has to preset it.
    ou.debug = 2;
    secboot_parse_ou_value(reinterpret_cast<const uint8_t*>(c.text),
                           static_cast<uint32_t>(strlen(c.text)), &ou);
    EXPECT_EQ(ou.sw_id, c.sw_id) << c.text;
    EXPECT_EQ(ou.debug, c.debug) << c.text;
    EXPECT_EQ(ou.hash_alg, c.hash_alg) << c.text;
    EXPECT_EQ(ou.in_use_soc_hw_version, c.soc) << c.text;
  }
}

// Attestation certificates with other OU values or keys, each under the
// shared CA, checked against the expected software type and version floor.
TEST_F(SecbootTest, AttestationPolicyFields) {
  const Pki& pki = SharedPki();
  const std::string hw = Ou("HW_ID", kHwId) + OuRaw("0000", "SHA256");
  // sw_type can hold two accepted types, one in each half: 0x00020003 admits 2 and 3. An empty
  // upper half adds no second type, so 0x0000ffff admits 0xFFFF alone. The version is the upper
  // word of SW_ID, so 0x0e is 14 and meets a floor of 14, while 0x0d is 13 and does not. DEBUG 3
  // counts only with the device's serial number in its upper word.
  struct {
    const char* what;
    std::string ou;
    uint64_t sw_id;
    uint32_t sw_type, floor, status, debug;
  } cases[] = {
      {"type 2 of a pair", Ou("SW_ID", 0x14'00000002ull), 0x14'00000002ull, 0x00020003, 0, 0, 2},
      {"type 3 of a pair", Ou("SW_ID", 0x14'00000003ull), 0x14'00000003ull, 0x00020003, 0, 0, 2},
      {"type 4 not in the pair", Ou("SW_ID", 0x14'00000004ull), 0x14'00000004ull, 0x00020003, 0,
       SECBOOT_SW_TYPE, 2},
      {"0xFFFF alone", Ou("SW_ID", 0x14'0000ffffull), 0x14'0000ffffull, 0x0000ffff, 0, 0, 2},
      {"3 against 0xFFFF", Ou("SW_ID", kSwId), kSwId, 0x0000ffff, 0, SECBOOT_SW_TYPE, 2},
      {"version at the floor", Ou("SW_ID", 0x0e'00000003ull), 0x0e'00000003ull, 3, 14, 0, 2},
      {"version below the floor", Ou("SW_ID", 0x0d'00000003ull), 0x0d'00000003ull, 3, 14,
       SECBOOT_SW_VERSION, 2},
      {"DEBUG 0", Ou("SW_ID", kSwId) + Ou("DEBUG", 0), kSwId, 3, 0, 0, 0},
      {"DEBUG 1", Ou("SW_ID", kSwId) + Ou("DEBUG", 1), kSwId, 3, 0, SECBOOT_DEBUG, 2},
      {"DEBUG 3 for this serial", Ou("SW_ID", kSwId) + Ou("DEBUG", uint64_t{kSerial} << 32 | 3),
       kSwId, 3, 0, 0, 3},
      {"DEBUG 3 for another serial", Ou("SW_ID", kSwId) + Ou("DEBUG", uint64_t{7} << 32 | 3), kSwId,
       3, 0, SECBOOT_DEBUG, 2},
      {"CRASH_DUMP 2", Ou("SW_ID", kSwId) + Ou("CRASH_DUMP", 2), kSwId, 3, 0, SECBOOT_CRASH_DUMP,
       2},
      {"USE_SERIAL_NUMBER_IN_SIGNING 2",
       Ou("SW_ID", kSwId) + Ou("USE_SERIAL_NUMBER_IN_SIGNING", 2, 4), kSwId, 3, 0,
       SECBOOT_USE_SERIAL, 2},
  };
  for (const auto& c : cases) {
    Cert att = Issue(Key(2048), "/CN=a" + c.ou + hw, pki.ca, kAttestExt);
    EXPECT_EQ(Authenticate(Image(att, c.sw_id), c.sw_type, c.floor), c.status) << c.what;
    // A failed run leaves no debug value to compare, so the debug column of those rows is not
    // used.
    if (c.status == 0) {
      EXPECT_EQ(verified_.enable_debug, c.debug) << c.what;
    }
  }
  // HW_ID must be the device's unless the device binds to its serial number.
  Cert other = Issue(Key(2048), "/CN=b" + Ou("SW_ID", kSwId) + Ou("HW_ID", 1), pki.ca, kAttestExt);
  EXPECT_EQ(Authenticate(Image(other, kSwId, kHwId, "sha1")), SECBOOT_HW_ID);
  // Binding to the serial number turns off the comparison with the certificate's HW_ID.
  fuses_.auth_use_serial_num = 1;
  EXPECT_EQ(Authenticate(Image(other, kSwId, kHwId, "sha1")), 0u)
      << "signed for the device's own hardware id";
  // The hardware id in the signed digest is still the device's own. Signing for the certificate's
  // id of 1 therefore moves the failure from the id check to the signature.
  EXPECT_EQ(Authenticate(Image(other, kSwId, 1, "sha1")), SECBOOT_IMAGE_SIGNATURE);
}

// Key sizes and exponents: certificate keys need 2048-4096 bits and e of 3
// or 65537 (else 10); the image key any size but the same exponents (else 3).
// Bit lengths that are not a multiple of 32 leave the modulus's top word
// short: such keys verify like any other.
TEST_F(SecbootTest, KeySizesAndExponents) {
  const Pki& pki = SharedPki();
  const std::string ou = Ou("SW_ID", kSwId) + Ou("HW_ID", kHwId) + OuRaw("0000", "SHA256");
  // Widths off the word boundary cover the short top word: 2050 bits are 64 words and 2 bits, and
  // 540 bits are 16 words and 28 bits.
  struct {
    const char* what;
    int ca_bits, ca_e, att_bits, att_e;
    uint32_t status;
  } cases[] = {
      {"1024-bit attestation key", 2048, 65537, 1024, 65537, 0},
      {"1024-bit CA key", 1024, 65537, 2048, 65537, SECBOOT_CERT_SIGNATURE},
      {"CA exponent 17", 2048, 17, 2048, 65537, SECBOOT_CERT_SIGNATURE},
      {"attestation exponent 17", 2048, 65537, 2048, 17, SECBOOT_BAD_IMAGE_KEY},
      {"4096-bit CA key", 4096, 65537, 2048, 3, 0},
      {"2050-bit CA key", 2050, 65537, 2048, 65537, 0},
      {"3000-bit CA key", 3000, 65537, 2048, 65537, 0},
      {"4066-bit CA key, exponent 3", 4066, 3, 2048, 65537, 0},
      {"540-bit attestation key", 2048, 65537, 540, 65537, 0},
      {"2046-bit attestation key", 2048, 65537, 2046, 65537, 0},
      {"3070-bit attestation key, exponent 3", 2048, 65537, 3070, 3, 0},
      {"4090-bit attestation key", 2048, 65537, 4090, 65537, 0},
  };
  for (const auto& c : cases) {
    // The CA is issued by the shared root, so the root still matches the fuses and only the key
    // under test decides. A CA key that is refused shows up as a bad signature on the certificate
    // it issued.
    Cert ca = Issue(Key(c.ca_bits, c.ca_e), "/CN=Other CA", pki.root, kCaExt);
    Cert att = Issue(Key(c.att_bits, c.att_e), "/CN=a" + ou, ca, kAttestExt);
    ImageRecipe recipe;
    recipe.chain = {&att, &ca, &pki.root};
    recipe.signing_key = att.key;
    recipe.sw_id = kSwId;
    recipe.hw_id = kHwId;
    EXPECT_EQ(Authenticate(MakeImage(recipe)), c.status) << c.what;
  }
}

TEST_F(SecbootTest, ChainAreaRules) {
  const Pki& pki = SharedPki();
  SignedImage good = Image(pki.att);
  {  // a byte other than 0xFF after the last certificate
    SignedImage img = good;
    // The chain area is filled up with 0xFF behind the certificates, so its last byte is padding
    // and the certificates themselves stay intact.
    img.chain.back() = 0x00;
    img.Point();
    EXPECT_EQ(Authenticate(img), SECBOOT_CHAIN_UNPARSABLE);
  }
  {  // two certificates, the second the root
    ImageRecipe recipe;
    Cert att =
        Issue(Key(2048), "/CN=a" + Ou("SW_ID", kSwId) + Ou("HW_ID", kHwId), pki.root, kAttestExt);
    // The root may issue the attestation certificate directly, so the CA in the middle is
    // optional.
    recipe.chain = {&att, &pki.root};
    recipe.signing_key = att.key;
    recipe.sw_id = kSwId;
    recipe.hw_id = kHwId;
    recipe.alg = "sha1";
    EXPECT_EQ(Authenticate(MakeImage(recipe)), 0u);
  }
  // The two rows fail at different stages: the first while the chain is being read, the second
  // only when each certificate is matched with its issuer.
  struct {
    const char* what;
    std::vector<const Cert*> chain;
    uint32_t status;
  } cases[] = {
      {"self-signed first certificate", {&pki.root}, SECBOOT_CHAIN_UNPARSABLE},
      {"three certificates, none self-signed: parsed, the issuer link fails",
       {&pki.att, &pki.ca, &pki.ca},
       SECBOOT_CHAIN_POLICY},
  };
  for (const auto& c : cases) {
    ImageRecipe recipe;
    recipe.chain = c.chain;
    recipe.signing_key = pki.att.key;
    recipe.sw_id = kSwId;
    recipe.hw_id = kHwId;
    EXPECT_EQ(Authenticate(MakeImage(recipe)), c.status) << c.what;
  }
  // Version-1 certificates carry no explicit [0] version: refused.
  Cert v1 = Issue(Key(2048), "/CN=v1" + Ou("SW_ID", kSwId) + Ou("HW_ID", kHwId), pki.ca, "");
  EXPECT_EQ(Authenticate(Image(v1)), SECBOOT_CHAIN_UNPARSABLE);
  // Another device root.
  fuses_.root_of_trust[0] ^= 1;
  EXPECT_EQ(Authenticate(good), SECBOOT_ROOT_MISMATCH);
}

TEST_F(SecbootTest, KeyUsageOfTheAttestationCertificate) {
  const Pki& pki = SharedPki();
  const std::string ou = Ou("SW_ID", kSwId) + Ou("HW_ID", kHwId);
  struct {
    const char* ext;
    uint32_t status;
  } cases[] = {
      {"keyUsage=keyEncipherment\n", SECBOOT_CHAIN_POLICY},
      {"basicConstraints=CA:false\n", SECBOOT_CHAIN_POLICY},  // extensions without keyUsage
      {"keyUsage=digitalSignature\ncertificatePolicies=critical,1.2.3.4\n", 0},
      {"keyUsage=digitalSignature\n1.2.3.4=critical,DER:0500\n", SECBOOT_CHAIN_UNPARSABLE},
  };
  for (const auto& c : cases) {
    Cert att = Issue(Key(2048), "/CN=a" + ou, pki.ca, c.ext);
    EXPECT_EQ(Authenticate(Image(att, kSwId, kHwId, "sha1")), c.status) << c.ext;
  }
}

TEST_F(SecbootTest, ArgumentsAndContext) {
  SignedImage img = Image(SharedPki().att);
  secboot_context ctx;
  EXPECT_EQ(secboot_init(nullptr, nullptr), SECBOOT_NULL_CONTEXT);
  EXPECT_EQ(secboot_deinit(nullptr), SECBOOT_DEINIT_NULL);
  secboot_hash_ops partial = g_secboot_ce_hash_ops;
  partial.oneshot = nullptr;
  EXPECT_EQ(secboot_init(&partial, &ctx), SECBOOT_INCOMPLETE_HASH_OPS);
  // A failed init leaves the context without its magic, and that is how the authentication below
  // recognises that it must not use it.
  EXPECT_EQ(ctx.magic, 0u);
  EXPECT_EQ(secboot_authenticate(&ctx, 1, &img.info, &verified_), SECBOOT_BAD_ARGUMENT);
  ASSERT_EQ(secboot_init(nullptr, &ctx), 0u);
  // The sizes sit just past the limits: 9217 against 9216 for the chain, 516 against 512 for the
  // signature. The last row cuts a 256-byte signature to 252, less than the 2048-bit modulus
  // needs.
  struct {
    const char* what;
    void (*change)(secboot_image_info*);
  } cases[] = {
      {"null chain", [](secboot_image_info* i) { i->x509_chain_ptr = nullptr; }},
      {"chain above 9216", [](secboot_image_info* i) { i->x509_chain_len = 9217; }},
      {"signature above 512", [](secboot_image_info* i) { i->signature_len = 516; }},
      {"empty code", [](secboot_image_info* i) { i->code_len = 0; }},
      {"signature shorter than the modulus", [](secboot_image_info* i) { i->signature_len -= 4; }},
  };
  for (const auto& c : cases) {
    // Every row starts again from the valid image, so its one change is the only possible cause.
    secboot_image_info info = img.info;
    info.sw_type = 3;
    c.change(&info);
    ASSERT_EQ(secboot_set_fuse_info(&ctx, &fuses_), 0u);
    EXPECT_EQ(secboot_authenticate(&ctx, 1, &info, &verified_), SECBOOT_BAD_ARGUMENT) << c.what;
  }
  EXPECT_EQ(secboot_authenticate(&ctx, 1, &img.info, nullptr), SECBOOT_BAD_ARGUMENT);
  EXPECT_EQ(secboot_deinit(&ctx), 0u);
}

TEST_F(SecbootTest, FindOuValueReadsTheDigitsBeforeTheName) {
  const Pki& pki = SharedPki();
  Cert app = Issue(Key(2048), "/CN=app" + Ou("APP_ID", 0x0123456789ABCDEFull), pki.ca, kAttestExt);
  uint64_t v = 1;
  EXPECT_EQ(secboot_find_ou_value(&v, "APP_ID", 6, app.der.data(), app.der.size()), 0u);
  EXPECT_EQ(v, 0x0123456789ABCDEFull);
  // A name that is not there is no error: the call succeeds and sets the value to 0. A caller
  // cannot tell a missing attribute from one whose value is zero.
  EXPECT_EQ(secboot_find_ou_value(&v, "NO_SUCH", 7, app.der.data(), app.der.size()), 0u);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(secboot_find_ou_value(nullptr, "APP_ID", 6, app.der.data(), 1), SECBOOT_BAD_ARGUMENT);
}

// The readers over the class word and the other fuse words.
TEST_F(SecbootTest, DeviceValueReaders) {
  const uint64_t word1 = tzbsp_layout::kSecbootClassBase + 4;
  uint32_t v = 9;
  // 0 and 29 lie just outside the class numbers the reader accepts.
  EXPECT_EQ(tzbsp_secboot_auth_enabled(0, &v), SECBOOT_BAD_ARGUMENT);
  EXPECT_EQ(tzbsp_secboot_auth_enabled(29, &v), SECBOOT_BAD_ARGUMENT);
  EXPECT_EQ(tzbsp_secboot_auth_enabled(1, &v), 0u);
  EXPECT_EQ(v, 0u);
  soc::PokeRegister(tzbsp_layout::kSecbootSharedAuth, 1u << 10);
  EXPECT_EQ(tzbsp_secboot_auth_enabled(2, &v), 0u);
  EXPECT_EQ(v, 1u) << "classes 2 and 3 fall back on the shared bit";
  EXPECT_EQ(tzbsp_secboot_auth_enabled(1, &v), 0u);
  EXPECT_EQ(v, 0u);

  uint8_t root[32];
  soc::PokeRegister(word1, 12);  // built-in index 12
  EXPECT_EQ(secboot_hw_get_root_of_trust(1, root), SECBOOT_BAD_IMAGE_KEY);
  secboot_context ctx;
  ASSERT_EQ(secboot_init(nullptr, &ctx), 0u);
  SignedImage img = Image(SharedPki().att);
  img.info.sw_type = 3;
  // No override is set on this context, so the engine asks the readers itself. The reader's
  // refusal of index 12 comes back as SECBOOT_READER_FAILED and not as the reader's own status.
  EXPECT_EQ(secboot_authenticate(&ctx, 1, &img.info, &verified_), SECBOOT_READER_FAILED);

  soc::PokeRegister(word1, 2);
  g_secboot_root_table[2][0] = 0xab;
  EXPECT_EQ(secboot_hw_get_root_of_trust(1, root), 0u);
  EXPECT_EQ(root[0], 0xab);
  // The table is global and outlives this test, so the entry is put back for whatever runs next.
  g_secboot_root_table[2][0] = 0;

  // A fused key hash; the second one when the flags select it, which clears
  // the fuse controller's bit 0 and reports 4.
  soc::PokeRegister(word1, 1u << 4);
  soc::PokeRegister(tzbsp_layout::kSecbootKeyHash1, 0x11223344);
  soc::PokeRegister(tzbsp_layout::kSecbootKeyHash2, 0x55667788);
  EXPECT_EQ(secboot_hw_get_root_of_trust(1, root), 0u);
  // Key hash words are read lowest byte first, so 0x11223344 begins with 0x44.
  EXPECT_EQ(root[0], 0x44);
  soc::PokeRegister(tzbsp_layout::kSecbootSecondRoot, 1);
  EXPECT_EQ(secboot_hw_get_root_of_trust(1, root), 0u);
  EXPECT_EQ(root[0], 0x88);
  soc::PokeRegister(tzbsp_layout::kSecbootFuseCtl, 0xffff);
  EXPECT_EQ(secboot_hw_get_root_of_trust(1, root), 4u);
  // Bits 14 and 15 go as well as bit 0: 0xffff & 0x3ffe is 0x3ffe. With bit 0 already clear, the
  // call before returned 0 for the same second root.
  EXPECT_EQ(soc::PeekRegister(tzbsp_layout::kSecbootFuseCtl), 0x3ffeu);
  uint32_t ignore, second, bound;
  soc::PokeRegister(tzbsp_layout::kSecbootRotFlags, 3u << 20);
  EXPECT_EQ(secboot_hw_get_rot_config(1, &ignore, &second, &bound), 0u);
  // Weighting the flags 1, 2 and 4 checks all three at once: a sum of 1 means ignore is set and
  // the other two are clear.
  EXPECT_EQ(ignore + second * 2 + bound * 4, 1u);

  // Hardware id: chip id above; the OEM word, the serial number or 0x10000.
  soc::PokeRegister(tzbsp_layout::kSecbootChipId, 0xf009a0e1);
  soc::PokeRegister(tzbsp_layout::kSecbootOemId, 0x00aa00bb);
  soc::PokeRegister(tzbsp_layout::kSecbootSerial, kSerial);
  uint8_t other[32] = {1};
  // The chip id 0xf009a0e1 loses its top four bits in each result. Class word bit 8 replaces the
  // fixed 0x00010000 with the OEM word, and bit 6 in addition selects the serial number. Under a
  // root from the built-in table the OEM word is used even with bit 6 set.
  struct {
    uint32_t word;
    const uint8_t* root;
    uint64_t hw_id;
  } cases[] = {
      {0, other, 0x0009a0e100010000ull},
      {1u << 8, other, 0x0009a0e100aa00bbull},
      {1u << 8 | 1u << 6, other, 0x0009a0e100000000ull | kSerial},
      {1u << 8 | 1u << 6, g_secboot_root_table[0], 0x0009a0e100aa00bbull},
  };
  for (const auto& c : cases) {
    soc::PokeRegister(word1, c.word);
    uint64_t id = 0;
    EXPECT_EQ(secboot_hw_get_hw_id(1, c.root, &id), 0u);
    EXPECT_EQ(id, c.hw_id) << std::hex << c.word;
  }
  soc::PokeRegister(tzbsp_layout::kChipVersionReg, 0x30040100);
  EXPECT_EQ(secboot_hw_get_soc_hw_version(&v), 0u);
  EXPECT_EQ(v, 0x30000000u);
}

TEST_F(SecbootTest, IdsFromTheSocVersionAndTheSerialNumber) {
  const Pki& pki = SharedPki();
  fuses_.soc_hw_version = 0x30000000;
  fuses_.auth_use_serial_num = 1;
  Cert soc = Issue(Key(2048),
                   "/CN=s" + Ou("SW_ID", kSwId) + Ou("IN_USE_SOC_HW_VERSION", 1, 4) +
                       Ou("USE_SERIAL_NUMBER_IN_SIGNING", 1, 4),
                   pki.ca, kAttestExt);
  // With both attributes and a device bound to its serial number, the signed id is the SoC version
  // above the serial number, 0x300000005eed1234. It replaces kHwId altogether, as the signature
  // failure below shows.
  const uint64_t bound = 0x3000000000000000ull | kSerial;
  EXPECT_EQ(Authenticate(Image(soc, kSwId, bound, "sha1")), 0u);
  EXPECT_EQ(verified_.hw_id, bound);
  EXPECT_EQ(Authenticate(Image(soc, kSwId, kHwId, "sha1")), SECBOOT_IMAGE_SIGNATURE);
  // A serial number of 0 would not tie an image to one device, so it gets its own status.
  fuses_.serial_num = 0;
  EXPECT_EQ(Authenticate(Image(soc, kSwId, bound, "sha1")), SECBOOT_SERIAL_ZERO);
}

TEST(SecbootTime, SecondsSince1980January6) {
  // Dates before the start, days that do not exist and the year 2100 give 0, the same value as the
  // start itself, so 0 cannot be told apart from a refusal. For 1 March 1980 the leap day counts:
  // 31 + 29 - 5 = 55 days. The 2024 row subtracts the Unix time of 6 January 1980 from that of the
  // date.
  struct {
    uint32_t y, mo, d, h, mi, s, expected;
  } cases[] = {
      {1980, 1, 6, 0, 0, 0, 0},  {1980, 1, 7, 0, 0, 1, 86401},
      {1980, 1, 5, 23, 0, 0, 0}, {1980, 3, 1, 0, 0, 0, (31 + 29 - 5) * 86400u},
      {2023, 2, 29, 0, 0, 0, 0}, {2024, 2, 29, 0, 0, 0, 1709164800u - 315964800u},
      {2023, 4, 31, 0, 0, 0, 0}, {2100, 1, 1, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(secboot_time_to_seconds(c.y, c.mo, c.d, c.h, c.mi, c.s), c.expected)
        << c.y << "-" << c.mo << "-" << c.d;
  }
}

using SecbootDeathTest = SecbootTest;

TEST_F(SecbootDeathTest, DelayCounterMismatchStopsTheSystem) {
  secboot_delay_check(0x55aa + 3 * 7, 7);  // matches: returns
  // The counter stands at 0x55aa + 21, while three steps of 8 would need 0x55aa + 24. The mismatch
  // halts the system, so the check runs in a child process and its exit status is compared.
  EXPECT_EXIT(secboot_delay_check(0x55aa + 3 * 7, 8),
              ::testing::ExitedWithCode(soc::kHaltExitStatus), "");
}

}  // namespace
