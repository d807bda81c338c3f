// The certificate helpers, parser and provisioning-certificate check over
// certificates made by openssl (secx509_test_support.h): times against
// `date -u -d`, TBS digests against `openssl asn1parse -strparse` and
// `openssl dgst`, message signatures from `openssl dgst -sign` with PSS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "platform/soc/fuserom_model.h"
#include "secure/apps/app_mgr.h"
#include "secure/crypto/crypto_test_fixture.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/psci_platform.h"
#include "secure/kernel/sched.h"
#include "secure/security/quorvel.h"
#include "secure/security/quorvel_cert.h"
#include "secure/security/secx509.h"
#include "secure/security/secx509_helpers.h"
#include "secure/security/secx509_test_support.h"

namespace {

using secx509_test::Bytes;
using secx509_test::CertRecipe;
using secx509_test::DeviceSeconds;
using secx509_test::IdList;
using secx509_test::MakeCert;
using secx509_test::PrivateExt;
using secx509_test::TestAuthority;

// A parsed certificate whose record goes back to the pool at the end.
class Parsed {
 public:
  // Copies the DER into bytes_ and appends extra zero bytes, so that a test can give the parser
  // more bytes than the encoding declares. cert_ is null at the call, which makes the parser take
  // a record from the pool, and that record then points into bytes_.
  explicit Parsed(const Bytes& der, size_t extra = 0, quorvel_ext_lists* ctx = nullptr)
      : bytes_(der) {
    bytes_.resize(der.size() + extra, 0);
    rc_ =
        secx509_parse_certificate(bytes_.data(), static_cast<uint16_t>(bytes_.size()), &cert_, ctx);
  }
  // The parser leaves the record taken when parsing fails, so the release depends on cert_ and not
  // on rc_. The body runs before bytes_ is destroyed, so the bytes outlive the record's use of
  // them.
  ~Parsed() {
    if (cert_ != nullptr) secx509_release_cert(cert_);
  }
  int rc() const { return rc_; }
  // Dereferences cert_, which stays null when no record was handed out: callers look at rc()
  // first.
  const secx509_cert& cert() const { return *cert_; }

 private:
  Bytes bytes_;
  secx509_cert* cert_ = nullptr;
  int rc_;
};

// Gives each test an initialised pool. The pool is set up after the base fixture and freed before
// it is torn down. A Parsed that is local to a test body releases its record before TearDown runs.
class Secx509Test : public CryptoTest {
 protected:
  void SetUp() override {
    CryptoTest::SetUp();
    ASSERT_EQ(secx509_init(), 0);
  }
  void TearDown() override {
    secx509_deinit();
    CryptoTest::TearDown();
  }
};

// Borrows the authority's modulus and exponent without copying them, so the key may be used only
// as long as the authority's byte vectors exist.
secx509_pubkey KeyOf(const secx509_test::Authority& a) {
  return {SECX509_PUBKEY_RSA, static_cast<uint16_t>(a.modulus.size()), a.modulus.data(),
          static_cast<uint16_t>(a.exponent.size()), a.exponent.data()};
}

TEST(Secx509TimeTest, TextsConvertAsDateDoes) {
  // The two-digit year turns at 50: "49" gives 2049 and "50" gives 1950, which lies before 1980. A
  // well-formed text with an impossible or unrepresentable date still converts with result 0 and
  // stores 0 seconds, so rc and date are separate columns.
  struct Case {
    const char* text;
    uint8_t utc;
    int rc;
    const char* date;  // for `date -u -d`; null: 0 seconds
  } cases[] = {
      {"491231235959Z", 1, 0, "2049-12-31 23:59:59"},
      {"500101000000Z", 1, 0, nullptr},  // 1950: before the epoch
      {"20240229120000Z", 0, 0, "2024-02-29 12:00:00"},
      {"20230229120000Z", 0, 0, nullptr},  // no 29 February in 2023
      {"19800106000000Z", 0, 0, "1980-01-06 00:00:00"},
      {"19800105235959Z", 0, 0, nullptr},
      {"20991231235959Z", 0, 0, "2099-12-31 23:59:59"},
      {"21000101000000Z", 0, 0, nullptr},
      {"20240431000000Z", 0, 0, nullptr},                  // 31 April
      {"2401011230Z", 1, 0, "2024-01-01 12:30:00"},        // no seconds
      {"240101123015+0130", 1, 0, "2024-01-01 12:30:15"},  // offset not applied
      {"240101123015-0130", 1, 0, "2024-01-01 12:30:15"},
      {"20240101123015.125Z", 0, 0, "2024-01-01 12:30:15"},
      {"2401011230", 1, SECX509_TIME_MALFORMED, nullptr},    // too short
      {"240101123015", 1, SECX509_TIME_MALFORMED, nullptr},  // no zone
      {"2401011230150000Z", 1, SECX509_TIME_MALFORMED, nullptr},
      {"24010112301X", 1, SECX509_TIME_MALFORMED, nullptr},
      {"202401011230", 0, SECX509_TIME_MALFORMED, nullptr},
      {"2024010112301", 0, SECX509_TIME_MALFORMED, nullptr},  // one seconds digit
      {"2A240101123015Z", 0, SECX509_TIME_MALFORMED, nullptr},
      {"24010112301500000Z", 1, SECX509_TIME_MALFORMED, nullptr},  // 18 bytes
  };
  // Examples of the position checks: "2401011230Z" has its zone at byte 10, so the seconds stay 0.
  // "240101123015" reads its seconds up to byte 12, the end, and fails for want of a zone.
  // "2024010112301" fails because two seconds digits would need 14 bytes and it has 13.
  for (const Case& c : cases) {
    const secx509_element e = {reinterpret_cast<const uint8_t*>(c.text),
                               static_cast<uint16_t>(strlen(c.text))};
    // A value that no row expects, so a conversion that returned 0 without storing anything would
    // be noticed, also in the rows that expect 0 seconds.
    uint32_t seconds = 0xdeadbeef;
    ASSERT_EQ(secx509_asn1_time_to_seconds(&e, &seconds, c.utc), c.rc) << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(seconds, c.date ? DeviceSeconds(c.date) : 0u) << c.text;
    }
  }
  uint32_t seconds;
  // A null data pointer is reported as missing before the length is looked at; otherwise length 0
  // would give the malformed result.
  const secx509_element none = {nullptr, 0};
  EXPECT_EQ(secx509_asn1_time_to_seconds(&none, &seconds, 1), SECX509_TIME_MISSING);
  EXPECT_EQ(secx509_asn1_time_to_seconds(nullptr, &seconds, 1), SECX509_TIME_MISSING);
  // Goes to the calendar conversion directly, without text. 2096 is the last leap year before
  // 2100, the first year that the table above shows being turned into 0.
  const secx509_calendar leap = {2096, 2, 29, 0, 0, 0};
  EXPECT_EQ(secx509_calendar_to_seconds(&leap), DeviceSeconds("2096-02-29 00:00:00"));
}

// A signature value whose first byte is zero (about one in 256) is kept
// without that byte, yet must verify. The fixture pair was made once with
// openssl, re-signing with new serials until the signature began with 00.
TEST_F(Secx509Test, ASignatureWithALeadingZeroByteVerifies) {
  const std::string dir = SECX509_TESTDATA;
  const std::string cert_path = dir + "/leading_zero_signature.der";
  const std::string issuer_path = dir + "/leading_zero_signature_issuer.der";
  // openssl, not this parser, says the pair is sound.
  crypto_test::TempDir tmp;
  const std::string o = crypto_test::Openssl();
  int status = 1;
  // The steps are joined with &&, so a failing conversion also gives a non-zero status. The error
  // output of the last step, verify, is merged into the text that the assertion prints.
  const std::string verdict = crypto_test::Run(
      o + " x509 -inform DER -in " + issuer_path + " -out " + tmp.Path("issuer.pem") + " && " + o +
          " x509 -inform DER -in " + cert_path + " -out " + tmp.Path("cert.pem") + " && " + o +
          " verify -CAfile " + tmp.Path("issuer.pem") + " " + tmp.Path("cert.pem") + " 2>&1",
      &status);
  ASSERT_EQ(status, 0) << verdict;
  std::string modulus =
      crypto_test::Run(o + " x509 -inform DER -in " + issuer_path + " -noout -modulus");
  // The output has the form "Modulus=" and hex digits. Without a '=' the position is npos, and
  // npos + 1 wraps to 0, so substr keeps the whole text instead of throwing.
  modulus = modulus.substr(modulus.find('=') + 1);
  while (!modulus.empty() && (modulus.back() == '\n' || modulus.back() == '\r')) modulus.pop_back();
  const Bytes n = crypto_test::FromHex(modulus);
  // 65537, big-endian. It is set here and not read from the issuer certificate, so a replacement
  // fixture needs an issuer with this exponent.
  const Bytes e = {0x01, 0x00, 0x01};
  // The modulus length decides how far VerifySignature widens the signature: 256 bytes against a
  // stored 255 means one zero byte in front.
  ASSERT_EQ(n.size(), 256u);
  const secx509_pubkey issuer = {SECX509_PUBKEY_RSA, static_cast<uint16_t>(n.size()), n.data(),
                                 static_cast<uint16_t>(e.size()), e.data()};

  Bytes der = crypto_test::ReadFile(cert_path);
  {
    Parsed p(der);
    ASSERT_EQ(p.rc(), 0);
    // Makes sure that the fixture really takes the widening path; with 256 stored bytes the test
    // would pass without exercising it.
    ASSERT_EQ(p.cert().signature.len, 255);  // the zero byte is not kept
    EXPECT_EQ(secx509_verify_certificate(&p.cert(), &issuer), 0);
    const secx509_pubkey other = KeyOf(TestAuthority("primary"));
    EXPECT_EQ(VerifySignature(&p.cert(), &other), 1);
  }
  // The restored zero must not let a changed signature through.
  der.back() ^= 1;
  // The last byte of the certificate is the last byte of the signature, so the flip leaves the
  // TBS, its digest and the DER structure as they were. Parsing still succeeds and the RSA check
  // alone can notice the change.
  Parsed changed(der);
  ASSERT_EQ(changed.rc(), 0);
  EXPECT_EQ(secx509_verify_certificate(&changed.cert(), &issuer), 1);
}

TEST_F(Secx509Test, TbsDigestAndSignatureAgreeWithOpenssl) {
  std::string path;
  const Bytes der = MakeCert({}, &path);
  Parsed p(der);
  ASSERT_EQ(p.rc(), 0);
  // tbs_offset is the length of the outer SEQUENCE's header, which is where the TBS element
  // begins. The expected digest is thus taken over the TBS with its own tag and length, as tbs_len
  // also counts them.
  const Bytes tbs = secx509_test::TbsOf(path, p.cert().tbs_offset);
  EXPECT_EQ(p.cert().tbs_len, tbs.size());
  EXPECT_EQ(Bytes(p.cert().tbs_hash, p.cert().tbs_hash + 32), secx509_test::Sha256(tbs));
  EXPECT_EQ(p.cert().tbs_hash_len, 32u);

  const secx509_pubkey primary = KeyOf(TestAuthority("primary"));
  const secx509_pubkey other = KeyOf(TestAuthority("other"));
  EXPECT_EQ(VerifySignature(&p.cert(), &primary), 0);
  EXPECT_EQ(secx509_verify_certificate(&p.cert(), &primary), 0);
  EXPECT_EQ(VerifySignature(&p.cert(), &other), 1);
  secx509_pubkey ec = primary;
  // The modulus and exponent are still the right ones, so result 4 shows that the key type is
  // checked before any arithmetic.
  ec.type = SECX509_PUBKEY_OTHER;
  EXPECT_EQ(VerifySignature(&p.cert(), &ec), 4);

  // An outer algorithm that differs from the TBS's only warns: the TBS
  // algorithm decides.
  Bytes outer = der;
  // The outer AlgorithmIdentifier follows the TBS: two bytes of SEQUENCE header, two of OID
  // header, then nine OID bytes at 4 to 12. Offset 12 is therefore the last arc, and changing it
  // keeps all lengths valid.
  const size_t oid_end = p.cert().tbs_offset + p.cert().tbs_len + 12;
  ASSERT_EQ(outer[oid_end], 0x0B);  // sha256WithRSAEncryption's last arc
  outer[oid_end] = 0x05;            // sha1WithRSAEncryption
  Parsed mismatch(outer);
  ASSERT_EQ(mismatch.rc(), 0);
  EXPECT_EQ(mismatch.cert().outer_sig_alg, SECX509_SHA1_RSA);
  EXPECT_EQ(mismatch.cert().sig_alg, SECX509_SHA256_RSA);
  EXPECT_NE(soc::LogText().find("X509: Outer sig algorithm does not match inner sig algorithm"),
            std::string::npos);

  // Only SHA-256 certificates are digested.
  secx509_cert sha1 = p.cert();
  // Changes a copy of the record, so p keeps its algorithm for the checks below. The copy is not a
  // pool record and needs no release.
  sha1.sig_alg = SECX509_SHA1_RSA;
  EXPECT_EQ(secx509_hash_tbs(&sha1, der.data()), 1);
  // The parsed key of a certificate verifies what its owner issued.
  Parsed authority(TestAuthority("primary").der);
  ASSERT_EQ(authority.rc(), 0);
  // The key points into the SubjectPublicKeyInfo copy inside the authority's record, so that
  // record has to stay taken during the verification.
  EXPECT_EQ(VerifySignature(&p.cert(), &authority.cert().key), 0);
  {
    // While this object lives, the bignum allocations fail. The result is the same 1 as for a
    // wrong signature, so the log line checked below is what tells the two apart.
    HeapExhausted full;
    EXPECT_EQ(VerifySignature(&p.cert(), &primary), 1);
  }
  EXPECT_NE(soc::LogText().find("VerifySignature failed: Out of Memory when initialize rsaKey"),
            std::string::npos);
}

// One table over openssl-made certificates: the parse result and what the
// record must hold.
TEST_F(Secx509Test, CertificatesParseAsTheirEncodingSays) {
  // The section that "dirName:alt" refers to. Its two entries become two SETs in the directory
  // name, which is where the expected num_attrs of 2 comes from.
  const std::string kSanConfig = "[alt]\nCN = alternative name\nO = Test\n";
  // check may be null and runs only for a successful parse, since a record left by a failed one is
  // not complete.
  struct Case {
    const char* what;
    CertRecipe recipe;
    size_t extra;  // bytes given beyond the encoding
    int rc;
    std::function<void(const secx509_cert&)> check;
  };
  const auto v3 = [](std::vector<std::string> ext) {
    CertRecipe r;
    r.addext = std::move(ext);
    return r;
  };
  // Takes the recipe by value and returns the edited copy, so one table entry can change a recipe
  // in place without affecting the others.
  auto with = [](CertRecipe r, const std::function<void(CertRecipe&)>& f) {
    f(r);
    return r;
  };
  const Case cases[] = {
      {"version 3, UTCTime and GeneralizedTime", v3({"keyUsage=critical,digitalSignature"}), 0, 0,
       [](const secx509_cert& c) {
         EXPECT_EQ(c.version, 2);
         EXPECT_EQ(c.sig_alg, SECX509_SHA256_RSA);
         EXPECT_EQ(c.outer_sig_alg, SECX509_SHA256_RSA);
         // The two dates force the two encodings: UTCTime reaches only to 2049, so 2051 has to be
         // written as GeneralizedTime, with a four-digit year and two bytes more.
         EXPECT_EQ(c.not_before, DeviceSeconds("2024-01-01 00:00:00"));
         EXPECT_EQ(c.not_after, DeviceSeconds("2051-01-01 00:00:00"));
         EXPECT_EQ(c.not_before_element.len, 13);  // UTCTime
         EXPECT_EQ(c.not_after_element.len, 15);   // GeneralizedTime
         EXPECT_EQ(c.issuer.num_attrs, 1);
         EXPECT_EQ(c.subject.num_attrs, 1);
         EXPECT_EQ(c.has_extensions, 1);
         EXPECT_EQ(c.has_key_usage, 1);
         // digitalSignature is 0x80 in the first content byte, and the shift left by one makes it
         // 0x100. In the two-byte case further down, keyCertSign goes from 0x04 to 0x08, and
         // decipherOnly, from the second byte, lands in bit 0.
         EXPECT_EQ(c.key_usage, SECX509_KEY_USAGE_DIGITAL_SIGNATURE);
         EXPECT_EQ(c.aki.present, 1);  // the authority adds its key id
         EXPECT_EQ(c.aki.key_id.len, 20);
         EXPECT_EQ(c.key.type, SECX509_PUBKEY_RSA);
         EXPECT_EQ(c.key.mod_len, 256);
         EXPECT_EQ(c.key.exp_len, 3);
         // Both ends must lie inside the record's own spki copy: key, unlike public_key, does not
         // point into the certificate.
         EXPECT_GE(c.key.mod, c.spki);
         EXPECT_LE(c.key.mod + c.key.mod_len, c.spki + c.spki_len);
         // 256 signature bytes, less the leading zero bytes the parser
         // skips (a signature starts with one about once in 256 runs).
         ASSERT_LE(c.signature.len, 256);
         // Negative indexes are in bounds here: the bytes skipped stand in the certificate
         // directly before signature.data. With a length of 254, for instance, the loop looks at
         // data[-1] and data[-2].
         for (int skipped = 1; skipped <= 256 - c.signature.len; ++skipped) {
           EXPECT_EQ(c.signature.data[-skipped], 0);
         }
         // Fewer than 250 bytes would need at least seven leading zero bytes, a chance of about 1
         // in 2^56, so a shorter value points to a parser error and not to bad luck.
         EXPECT_GE(c.signature.len, 250);
         // The record starts zeroed, and -1 is stored when basic constraints are present without a
         // pathlen, as in the "cA false without pathlen" case. A reader of path_len therefore has
         // to look at has_basic_constraints first, or it takes this 0 for a real limit.
         EXPECT_EQ(c.path_len, 0);  // no basic constraints: never set
       }},
      {"one byte too long", v3({"keyUsage=digitalSignature"}), 1, SECX509_FAILURE, nullptr},
      {"version 1", CertRecipe{}, 0, 0,
       [](const secx509_cert& c) {
         EXPECT_EQ(c.version, 0);
         EXPECT_EQ(c.has_extensions, 0);
       }},
      {"sha1WithRSA: no digest", with(v3({}), [](CertRecipe& r) { r.digest = "sha1"; }), 0,
       SECX509_MALFORMED, nullptr},
      {"md5WithRSA: no digest", with(CertRecipe{}, [](CertRecipe& r) { r.digest = "md5"; }), 0,
       SECX509_MALFORMED, nullptr},
      {"sha384WithRSA: unknown", with(CertRecipe{}, [](CertRecipe& r) { r.digest = "sha384"; }), 0,
       SECX509_UNSUPPORTED, nullptr},
      {"EC subject key", with(CertRecipe{}, [](CertRecipe& r) { r.key_kind = "ec"; }), 0,
       SECX509_UNSUPPORTED, nullptr},
      {"4096-bit key is cut", with(CertRecipe{}, [](CertRecipe& r) { r.key_kind = "rsa4096"; }), 0,
       0, [](const secx509_cert& c) { EXPECT_EQ(c.key.mod_len, SECX509_KEY_PART_MAX); }},
      {"critical subject key identifier", v3({"subjectKeyIdentifier=critical,hash"}), 0,
       SECX509_MALFORMED, nullptr},
      {"non-critical subject key identifier", v3({"subjectKeyIdentifier=hash"}), 0, 0,
       [](const secx509_cert& c) { EXPECT_EQ(c.ski.present, 0); }},
      {"empty subject, non-critical alternative name",
       with(v3({"subjectAltName=DNS:a.example,dirName:alt"}),
            [&](CertRecipe& r) {
              // "/" makes the subject name empty. The name must then come from a critical
              // alternative name, so this non-critical one is refused.
              r.subject = "/";
              r.req_config = kSanConfig;
            }),
       0, SECX509_MALFORMED, nullptr},
      {"empty subject, critical alternative name",
       with(v3({"subjectAltName=critical,DNS:a.example,dirName:alt"}),
            [&](CertRecipe& r) {
              r.subject = "/";
              r.req_config = kSanConfig;
            }),
       0, 0,
       [](const secx509_cert& c) {
         // The subject itself is empty, so these two attributes come from the alternative name's
         // directoryName. In the next case the subject is not empty and keeps its single
         // attribute.
         EXPECT_EQ(c.subject.num_attrs, 2);
         EXPECT_NE(c.subject_alt_name.len, 0);
       }},
      {"subject and alternative name", v3({"subjectAltName=DNS:a.example"}), 0, 0,
       [](const secx509_cert& c) { EXPECT_EQ(c.subject.num_attrs, 1); }},
      {"pathlen with cA false", v3({"basicConstraints=CA:false,pathlen:1"}), 0, SECX509_MALFORMED,
       nullptr},
      {"pathlen with cA true", v3({"basicConstraints=critical,CA:true,pathlen:3"}), 0, 0,
       [](const secx509_cert& c) {
         EXPECT_EQ(c.has_basic_constraints, 1);
         EXPECT_EQ(c.is_ca, 1);
         EXPECT_EQ(c.path_len, 3);
       }},
      {"cA false without pathlen", v3({"basicConstraints=CA:false"}), 0, 0,
       [](const secx509_cert& c) {
         EXPECT_EQ(c.is_ca, 0);
         EXPECT_EQ(c.path_len, -1);
       }},
      {"key usage across two bytes", v3({"keyUsage=keyCertSign,decipherOnly"}), 0, 0,
       [](const secx509_cert& c) { EXPECT_EQ(c.key_usage, SECX509_KEY_USAGE_KEY_CERT_SIGN | 1); }},
      {"extended key usage", v3({"extendedKeyUsage=serverAuth,OCSPSigning,1.2.3.4"}), 0, 0,
       [](const secx509_cert& c) {
         EXPECT_EQ(c.has_ext_key_usage, 1);
         EXPECT_EQ(c.ext_key_usage, SECX509_EKU_SERVER_AUTH | SECX509_EKU_OCSP_SIGNING);
       }},
      {"OCSP no-check", v3({"noCheck=ignored"}), 0, 0,
       [](const secx509_cert& c) { EXPECT_EQ(c.ocsp_nocheck, 1); }},
      {"OCSP no-check that is not NULL", v3({"1.3.6.1.5.5.7.48.1.5=DER:0101ff"}), 0,
       SECX509_MALFORMED, nullptr},
      {"unknown critical extension", v3({"1.2.3.4=critical,DER:0500"}), 0, SECX509_MALFORMED,
       nullptr},
      {"unknown non-critical extension", v3({"1.2.3.4=DER:0500"}), 0, 0, nullptr},
      {"critical certificate policies are skipped", v3({"certificatePolicies=critical,1.2.3.4"}), 0,
       0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Parsed appends c.extra zero bytes after the certificate. With one such byte the given length
    // is one more than the encoding's, which gives SECX509_FAILURE and not SECX509_MALFORMED.
    Parsed p(MakeCert(c.recipe), c.extra);
    EXPECT_EQ(p.rc(), c.rc);
    if (p.rc() == 0 && c.check) c.check(p.cert());
  }
  EXPECT_NE(soc::LogText().find("X509: Unknown Extension Marked Critical"), std::string::npos);

  // The key bits of a key that is not RSA are not looked at: an unused-bit
  // count no BIT STRING may have still gives "unsupported key", not "bad DER".
  CertRecipe ec;
  ec.key_kind = "ec";
  Bytes der = MakeCert(ec);
  const Bytes ec_oid = {0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
  auto at = std::search(der.begin(), der.end(), ec_oid.begin(), ec_oid.end());
  const Bytes key_bits = {0x03, 0x42, 0x00, 0x04};  // BIT STRING, 0 unused, uncompressed point
  // Searches from the algorithm OID onward, so the BIT STRING found is the subject's key and not a
  // chance match earlier on. If the OID is not found, this search starts at the end and returns
  // it, so one assertion covers both.
  at = std::search(at, der.end(), key_bits.begin(), key_bits.end());
  ASSERT_NE(at, der.end());
  // The third byte is the count of unused bits, which may be 0 to 7 in a BIT STRING; 8 is the
  // first value that is not allowed.
  at[2] = 8;
  Parsed odd_bits(der);
  EXPECT_EQ(odd_bits.rc(), SECX509_UNSUPPORTED);
}

TEST_F(Secx509Test, A4096BitAuthorityNeverVerifies) {
  const auto& big = TestAuthority("big", "rsa4096");
  CertRecipe r;
  r.issuer = "big";
  Parsed leaf(MakeCert(r));
  Parsed authority(big.der);
  ASSERT_EQ(leaf.rc(), 0);
  ASSERT_EQ(authority.rc(), 0);
  // The stored modulus is the first 256 of 512 bytes and so a different number. Parsing such an
  // authority succeeds, and the failure shows at verification, where the 512-byte signature is
  // also longer than the cut modulus.
  EXPECT_EQ(authority.cert().key.mod_len, SECX509_KEY_PART_MAX);
  EXPECT_EQ(secx509_verify_certificate(&leaf.cert(), &authority.cert().key), 1);
}

TEST_F(Secx509Test, MalformedEncodingsAreRefusedWithinTheirLength) {
  const Bytes der = MakeCert({});
  // Shared by the parses below: once a call has put a record here, the later ones fill the same
  // record. One release at the end is then enough, where a null pointer per call would use up the
  // pool.
  secx509_cert* cert = nullptr;
  struct Case {
    const char* what;
    Bytes bytes;
    size_t length;  // given to the parser
    int rc;
  } cases[] = {
      {"empty", {0x30}, 0, SECX509_MALFORMED},
      // Read past the given length, this header would claim 4 + 65535
      // bytes, which is 3 in 16 bits.
      {"a header beyond the length", {0x30, 0x82, 0xff, 0xff}, 3, SECX509_MALFORMED},
      {"contents beyond the length", {0x30, 0x82, 0xff, 0xfe}, 4, SECX509_FAILURE},
      {"indefinite length", {0x30, 0x80, 0x00, 0x00}, 4, SECX509_MALFORMED},
      {"not a SEQUENCE", {0x31, 0x00}, 2, SECX509_MALFORMED},
      {"cut short", Bytes(der.begin(), der.begin() + 40), 40, SECX509_FAILURE},
  };
  // For "contents beyond the length" the header is complete and claims 65534 content bytes, while
  // none follow: a length mismatch, hence FAILURE. A header that cannot be read within the given
  // length is MALFORMED instead.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Exactly the given bytes, so that the sanitizers see any read beyond.
    std::vector<uint8_t> heap(c.bytes);
    EXPECT_EQ(
        secx509_parse_certificate(heap.data(), static_cast<uint16_t>(c.length), &cert, nullptr),
        c.rc);
  }
  // Every byte of the TBS changed in turn never reads past the buffer.
  for (size_t i = 4; i < der.size(); i += 7) {
    // Starts from the good certificate in each round, so exactly one byte differs. The loop begins
    // at offset 4, behind the outer header, moves on by 7 and also reaches the signature.
    Bytes bad = der;
    bad[i] ^= 0x5a;
    // The result is not compared, because some changes, such as one in the signature, still leave
    // a certificate that parses.
    secx509_parse_certificate(bad.data(), static_cast<uint16_t>(bad.size()), &cert, nullptr);
  }
  EXPECT_EQ(secx509_release_cert(cert), 0);
  EXPECT_EQ(secx509_parse_certificate(nullptr, 10, &cert, nullptr), SECX509_NULL);
  EXPECT_EQ(secx509_parse_certificate(der.data(), 10, nullptr, nullptr), SECX509_NULL);
}

TEST_F(Secx509Test, ValidityBoundsAndThePool) {
  Parsed p(MakeCert({}));
  ASSERT_EQ(p.rc(), 0);
  const secx509_cert& c = p.cert();
  // The period is half-open: not_before itself is valid and not_after itself is not. The skip flag
  // makes even the latter pass.
  EXPECT_EQ(secx509_check_cert_validity(&c, 0, c.not_before), 0);
  EXPECT_EQ(secx509_check_cert_validity(&c, 0, c.not_before - 1), SECX509_INVALID_TIME);
  EXPECT_EQ(secx509_check_cert_validity(&c, 0, c.not_after - 1), 0);
  EXPECT_EQ(secx509_check_cert_validity(&c, 0, c.not_after), SECX509_INVALID_TIME);
  EXPECT_EQ(secx509_check_cert_validity(&c, 1, c.not_after), 0);
  const std::string log = soc::LogText();
  EXPECT_NE(log.find("X509: Certificate is not yet valid"), std::string::npos);
  EXPECT_NE(log.find("X509: Certificate is already expired"), std::string::npos);

  // Three records at start-up, the rest on demand up to 50.
  EXPECT_NE(secx509_pool_record(2), nullptr);
  // Has to run before the loop below, which takes records until the pool has grown to its full
  // size.
  EXPECT_EQ(secx509_pool_record(3), nullptr);
  std::vector<secx509_cert*> taken;
  while (secx509_cert* r = secx509_get_cert_buffer()) taken.push_back(r);
  EXPECT_EQ(taken.size(), SECX509_POOL_SIZE - 1);  // one is p's
  // A null record pointer makes the parser ask the pool, which is now exhausted. With a record of
  // its own the call would not need one.
  secx509_cert* none = nullptr;
  const Bytes der = MakeCert({});
  EXPECT_EQ(
      secx509_parse_certificate(der.data(), static_cast<uint16_t>(der.size()), &none, nullptr),
      SECX509_NO_RECORD);
  EXPECT_NE(soc::LogText().find("X509: Cannot allocate memory for cert"), std::string::npos);
  // A record on the stack has the right type but is not one of the pool's, so the release has to
  // refuse it.
  secx509_cert foreign = {};
  EXPECT_EQ(secx509_release_cert(&foreign), SECX509_FAILURE);
  EXPECT_NE(soc::LogText().find("X509: Cert Memory does not belong to secx509 cert memory"),
            std::string::npos);
  EXPECT_EQ(secx509_release_cert(nullptr), SECX509_NULL);
  for (secx509_cert* r : taken) EXPECT_EQ(secx509_release_cert(r), 0);
  // With the taken records free again, the first free one is handed out, the same as at the start
  // of the loop, so reuse goes in pool order.
  EXPECT_EQ(secx509_get_cert_buffer(), taken[0]);  // released records are reused

  // While the pool is initialised, secx509_init returns 0 at once; it has to be torn down for the
  // exhausted heap to be met at all.
  secx509_deinit();
  {
    HeapExhausted full;
    EXPECT_EQ(secx509_init(), SECX509_FAILURE);
  }
  EXPECT_NE(soc::LogText().find("SECX509: Could not allocate memory for certificate buffer"),
            std::string::npos);
  EXPECT_EQ(secx509_init(), 0);
  // The first call succeeds after the failed one, so a failed init does not leave the pool marked
  // as initialised. The second finds it initialised and returns 0.
  EXPECT_EQ(secx509_init(), 0);
}

TEST_F(Secx509Test, IdentifierListsInThreeWidths) {
  struct Case {
    const char* what;
    uint32_t width;
    Bytes encoding;
    bool parses;
    std::vector<uint64_t> in, out;
  } cases[] = {
      {"16-bit", 2, IdList(2, {{0x10, 0x20}}, {5}), true, {0x10, 0x20, 5}, {0x21, 0xf, 6}},
      {"32-bit",
       4,
       IdList(4, {{1, 3}, {0xfffffff0, 0xffffffff}}, {}),
       true,
       {2, 0xffffffff},
       {0, 4}},
      {"64-bit", 8, IdList(8, {}, {0x0123456789abcdef}), true, {0x0123456789abcdef}, {0}},
      {"empty", 4, IdList(4, {}, {}), true, {}, {0}},
      {"ranges past the end", 4, {0, 0, 0, 2, 0, 0, 0, 1}, false, {}, {}},
      {"a huge range count", 8, {0xff, 0xff, 0xff, 0xff}, false, {}, {}},
      {"a partial value", 2, {0, 0, 0, 1, 2}, false, {}, {}},
      {"no count", 4, {0, 0}, false, {}, {}},
  };
  // Both ends of a range belong to it: {0x10, 0x20} holds 0x10 and 0x20 but not 0xf or 0x21, and
  // {0xfffffff0, 0xffffffff} holds the largest 32-bit value.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    quorvel_id_list* list =
        quorvel_id_list_parse(c.encoding.data(), static_cast<uint16_t>(c.encoding.size()), c.width);
    ASSERT_EQ(list != nullptr, c.parses);
    for (uint64_t v : c.in) EXPECT_TRUE(quorvel_id_list_contains(list, v)) << v;
    for (uint64_t v : c.out) EXPECT_FALSE(quorvel_id_list_contains(list, v)) << v;
    if (list != nullptr) {
      // Works as long as each non-empty list in the table names at least one value in its "in"
      // column; a new row has to keep to that.
      EXPECT_EQ(quorvel_id_list_is_empty(list), c.in.empty());
    }
    quorvel_id_list_free(list);
  }
  EXPECT_FALSE(quorvel_id_list_contains(nullptr, 0));
}

// The provisioning-certificate check as the protocol calls it.
class KpskCertTest : public Secx509Test {
 protected:
  // The three identifiers have the widths of their lists: 32 bits for the OEM, 16 for the hardware
  // version and 64 for the app.
  static constexpr uint32_t kOemId = 0x0000abcd;
  static constexpr uint16_t kHwVersion = 0x2051;
  static constexpr uint64_t kAppCertId = 0x00000000cafe0001;

  void SetUp() override {
    Secx509Test::SetUp();
    // Undoes the base fixture's init. With the pool already up, the check's own init would do
    // nothing, and its out-of-memory path could not be reached.
    secx509_deinit();  // the check brackets itself with init and deinit
    primary_ = KeyOf(TestAuthority("primary"));
    other_ = KeyOf(TestAuthority("other"));
    // A device without secure boot uses the non-secure authority.
    g_quorvel_authority_nonsecure = primary_;
    g_quorvel_authority_secure = other_;
    // The version sits in the upper half of the register, which becomes 0x205100e1. The lower half
    // is filled too, so a check that compared the whole word or the wrong half would fail.
    hwio_write32(TZBSP_HW_VERSION_REG, uint32_t{kHwVersion} << 16 | 0x00e1);
    soc::PokeRegister(0x760F8, kOemId);  // the OEM identifier fuse word
    tzbsp_sched_core_init();
    memset(&app_, 0, sizeof(app_));
    // The identifier is copied in the host's byte order into the zeroed context, so the memset has
    // to come first.
    memcpy(app_.cert_id, &kAppCertId, 8);
  }
  void TearDown() override {
    g_quorvel_authority_nonsecure = {};
    g_quorvel_authority_secure = {};
    // app_ is a member of the fixture and goes away with it, so the current app context must not
    // keep pointing to it.
    if (tzbsp_cur_app() != nullptr) tzbsp_cur_app()->app = nullptr;
    Secx509Test::TearDown();
  }
  // The check as an app would meet it; answers its result and frees the key.
  uint32_t Check(const Bytes& der, uint32_t now, bool as_app = true, ce_rsa_key* out = nullptr) {
    tzbsp_cur_app()->app = as_app ? &app_ : nullptr;
    // The three number pointers start as null, so after a check that fails early the cleanup below
    // does not read uninitialised pointers.
    ce_rsa_key key = {};
    const uint32_t rc = process_kpsk_cert(der.data(), static_cast<uint32_t>(der.size()), &key, now);
    if (out != nullptr) {
      *out = key;
    } else {
      // Without out the numbers are freed here. With out they pass to the caller, who then has to
      // free e, d and n.
      for (ce_bignum* bn : {key.e, key.d, key.n}) ce_bn_free(bn);
    }
    return rc;
  }

  secx509_pubkey primary_, other_;
  tzbsp_app_ctx app_;
};

TEST_F(KpskCertTest, ResultsOfTheCheck) {
  // The check takes Unix seconds, while certificate times count from 1980-01-06.
  // QUORVEL_CERT_EPOCH marks that date in Unix time, and one second less is the table's "time
  // before" row.
  const uint32_t now = secx509_test::UnixSeconds("2026-06-01 00:00:00");
  const auto ext = [](std::vector<std::string> e) {
    CertRecipe r;
    r.addext = std::move(e);
    return r;
  };
  const std::string oem = PrivateExt(1, IdList(4, {{kOemId - 1, kOemId + 1}}, {}));
  const std::string hw = PrivateExt(2, IdList(2, {}, {0x1000, kHwVersion}));
  // A list with entries needs a calling app to compare with, so the row without one ends in
  // NO_APP_ID. An empty ServiceId list passes even without an app.
  const std::string svc = PrivateExt(3, IdList(8, {}, {7, kAppCertId}));
  CertRecipe other_issuer;
  other_issuer.issuer = "other";
  CertRecipe expired;
  // Ends exactly at now, which is already too late because not_after is exclusive. not_yet starts
  // one second after now, so it is refused at now and accepted at now + 1.
  expired.end = "260601000000Z";
  CertRecipe not_yet;
  not_yet.start = "260601000001Z";
  struct Case {
    const char* what;
    CertRecipe recipe;
    uint32_t now;
    bool as_app;
    uint32_t rc;
    const char* log;
  } cases[] = {
      {"no private extensions", CertRecipe{}, now, false, 0, nullptr},
      {"all three lists hold this device and app", ext({oem, hw, svc}), now, true, 0,
       "X509: Quorvel ServiceId Extension"},
      {"empty lists restrict nothing",
       ext({PrivateExt(1, IdList(4, {}, {})), PrivateExt(3, IdList(8, {}, {}))}), now, false, 0,
       nullptr},
      {"an undecodable OEMId is no restriction", ext({PrivateExt(1, {0, 0, 0, 9})}), now, true, 0,
       "X509: Unrecoginized Non-Critical Extension"},
      {"another OEM", ext({PrivateExt(1, IdList(4, {}, {kOemId + 1}))}), now, true,
       QUORVEL_CERT_BAD_OEM_ID, nullptr},
      {"another hardware version", ext({PrivateExt(2, IdList(2, {{1, 0x2050}}, {}))}), now, true,
       QUORVEL_CERT_BAD_HW_VERSION, "quorvel_verify_private_extensions failed: invalid HWVersion"},
      {"another app", ext({PrivateExt(3, IdList(8, {{0, kAppCertId - 1}}, {kAppCertId + 1}))}), now,
       true, QUORVEL_CERT_BAD_SERVICE_ID, nullptr},
      {"a ServiceId list and no calling app", ext({svc}), now, false, QUORVEL_CERT_NO_APP_ID,
       nullptr},
      {"not a certificate", CertRecipe{}, 0, true, QUORVEL_CERT_PARSE_FAILED,
       "process_kpsk_cert failed: parse certificate 21"},
      {"another authority", other_issuer, now, true, QUORVEL_CERT_VERIFY_FAILED,
       "process_kpsk_cert failed: verify certificate 1"},
      {"time before 1980-01-06", CertRecipe{}, QUORVEL_CERT_EPOCH - 1, true, QUORVEL_CERT_BAD_TIME,
       "error[123] quorvel utcSeconds"},
      {"notAfter is now", expired, now, true, QUORVEL_CERT_EXPIRED,
       "X509: Certificate check validity (time) failed[22]"},
      {"notBefore is now", not_yet, now + 1, true, 0, nullptr},
      {"a second before notBefore", not_yet, now, true, QUORVEL_CERT_EXPIRED, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes der = MakeCert(c.recipe);
    // Turns the outer SEQUENCE tag into a SET, which the parser refuses with 21, the number in the
    // expected log line.
    if (c.rc == QUORVEL_CERT_PARSE_FAILED) der[0] = 0x31;
    // A now of 0 in a row stands for the common time above, so a row cannot test time 0 itself.
    EXPECT_EQ(Check(der, c.now == 0 ? now : c.now, c.as_app), c.rc);
    if (c.log != nullptr) {
      EXPECT_NE(soc::LogText().find(c.log), std::string::npos);
    }
    // Nothing outlives the check.
    EXPECT_EQ(secx509_pool_record(0), nullptr);
  }
}

// The device's secure status picks the authority: blown authentication
// fuses with debugging disabled make a secure device.
TEST_F(KpskCertTest, TheSecureStatusPicksTheAuthority) {
  const uint32_t now = secx509_test::UnixSeconds("2026-06-01 00:00:00");
  const Bytes der = MakeCert({});  // issued by the primary authority
  // Neither 0 nor 1, so a call that reported success without writing the status would be caught.
  uint8_t secure = 0xff;
  ASSERT_EQ(quorvel_secure_status(&secure), 0u);
  EXPECT_EQ(secure, 0);
  EXPECT_EQ(Check(der, now), 0u);

  soc::FuseRom().SetWord(0x7604c, 0x20);
  soc::FuseRom().SetWord(0x76050, 0x20);
  soc::FuseRom().SetWord(0x7418c, 0xf7bfbde0);
  soc::FuseRom().SetWord(0x74190, 0x6ba);
  ASSERT_EQ(quorvel_secure_status(&secure), 0u);
  ASSERT_EQ(secure, 1);
  // The certificate and time are those that passed above. The device now counts as secure and uses
  // the other authority, which did not issue the certificate.
  EXPECT_EQ(Check(der, now), QUORVEL_CERT_VERIFY_FAILED);
  // Putting the issuer in the secure slot makes the same certificate pass, so the failure before
  // came from the choice of authority and not from the changed fuses as such.
  g_quorvel_authority_secure = primary_;
  EXPECT_EQ(Check(der, now), 0u);
}

// Every RSA key of up to 2048 bits verifies, also one whose bit length is
// not a multiple of 32 (its modulus's top word is short): a certificate's
// key checks the message signature (a changed message fails, and the log
// says so), an issuer's key the certificate. The keys, certificates and
// signatures are openssl's.
TEST_F(KpskCertTest, KeysWhoseLengthIsNoMultipleOf32Verify) {
  const uint32_t now = secx509_test::UnixSeconds("2026-06-01 00:00:00");
  const Bytes message = {'s', 'e', 'r', 'v', 'i', 'c', 'e', ' ', 'k', 'e', 'y'};
  // 2048 = 64 * 32 is the even case. 1030 = 32 * 32 + 6, 2040 = 63 * 32 + 24 and 2046 = 63 * 32 +
  // 30 leave 6, 24 and 30 bits in the top word.
  for (const char* kind : {"rsa2048", "rsa1030", "rsa2040", "rsa2046"}) {
    SCOPED_TRACE(kind);
    CertRecipe leaf;
    leaf.key_kind = kind;
    ce_rsa_key key = {};
    // Keeps the key that the check built from the certificate, since the message checks need it;
    // the loop at the end of this round frees its numbers.
    ASSERT_EQ(Check(MakeCert(leaf), now, true, &key), 0u);
    const Bytes signature = secx509_test::SignPss(kind, message);
    EXPECT_EQ(verify_message_signature(message.data(), message.size(), signature.data(),
                                       signature.size(), &key),
              0u);
    Bytes changed = message;
    changed[0] ^= 1;
    EXPECT_EQ(verify_message_signature(changed.data(), changed.size(), signature.data(),
                                       signature.size(), &key),
              1u);
    EXPECT_NE(soc::LogText().find("verify_message_signature: ce_rsa_verify_signature failed"),
              std::string::npos);
    for (ce_bignum* bn : {key.e, key.d, key.n}) {
      memset(bn, 0, sizeof(*bn));
      ce_bn_free(bn);
    }
  }
  // 2046 bits still fill 256 bytes, with the two highest bits zero, so the modulus has as many
  // bytes as the primary authority's. The mismatches below thus come from the key and not from a
  // difference in length.
  const secx509_pubkey issuer = KeyOf(TestAuthority("short", "rsa2046"));
  CertRecipe issued;
  issued.issuer = "short";
  Parsed p(MakeCert(issued));
  ASSERT_EQ(p.rc(), 0);
  EXPECT_EQ(secx509_verify_certificate(&p.cert(), &issuer), 0);
  EXPECT_EQ(VerifySignature(&p.cert(), &primary_), 1);
  Parsed by_primary(MakeCert({}));
  ASSERT_EQ(by_primary.rc(), 0);
  EXPECT_EQ(VerifySignature(&by_primary.cert(), &issuer), 1);
}

TEST_F(KpskCertTest, LogLinesAndMemoryFailures) {
  const uint32_t now = secx509_test::UnixSeconds("2026-06-01 00:00:00");
  const Bytes der = MakeCert({});
  ASSERT_EQ(Check(der, now), 0u);
  // Taken before the heap is exhausted, so these lines belong to the check that succeeded.
  const std::string log = soc::LogText();
  for (const char* line :
       {"calling secx509_parse_certificate(0x", "calling secx509_check_cert_validity(",
        "calling secx509_verify_certificate(", "calling quorvel_verify_private_extensions",
        "X509:  done calculating the signature "}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  // Stays in force until the test body ends and is gone before TearDown runs. The pool's init is
  // the step that fails, and the 1 in the log line is its SECX509_FAILURE.
  HeapExhausted full;
  EXPECT_EQ(Check(der, now), QUORVEL_CERT_NO_MEMORY);
  EXPECT_NE(soc::LogText().find("process_kpsk_cert failed: secx509_init error 1"),
            std::string::npos);
}

}  // namespace
