#include "secure/security/ssd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/normal_world/normal_world.h"
#include "platform/soc/soc.h"
#include "secure/crypto/ce_api.h"
#include "secure/crypto/ce_engine.h"
#include "secure/crypto/test_support.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/security/keystore.h"

namespace {

using crypto_test::Bytes;
using normal_world::NormalWorld;

const Bytes kOemId(32, 0x0e), kRsaIekId(32, 0x1e), kAesIekId(32, 0x2e);

Bytes Seq(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + 29 * i);
  return b;
}
Bytes Pad256(const Bytes& v) {
  Bytes out(256 - v.size(), 0);
  out.insert(out.end(), v.begin(), v.end());
  return out;
}

// The openssl tool over files in a temporary directory.
class Tool {
 public:
  Bytes Run(const std::string& args, const Bytes& in) {
    crypto_test::WriteFile(dir_.Path("in"), in);
    crypto_test::Run(crypto_test::Openssl() + " " + args + " -out " + dir_.Path("out") + " < " +
                     dir_.Path("in"));
    return crypto_test::ReadFile(dir_.Path("out"));
  }
  std::string Path(const std::string& name) { return dir_.Path(name); }

 private:
  crypto_test::TempDir dir_;
};

std::string B64(Tool& t, const Bytes& v) {
  const Bytes text = t.Run("base64", v);  // a line break every 64 characters
  return std::string(text.begin(), text.end());
}

std::string El(const std::string& name, const std::string& value) {
  return "<" + name + ">" + value + "</" + name + ">";
}

// What an image is made of; the defaults give a valid RSA-wrapped image.
struct Wrapping {
  std::string img_algo = "AES-128-ENCRYPT";
  std::string iek_algo = "RSA-2048";
  std::string iek_padding = "PKCS#1-V1.5";
  bool aes_iek = false;
  std::string seed_b64;         // replaces the IV seed's encoding
  bool corrupt_signed = false;  // a byte of MD_SIGN changed after signing
  bool drop_signature_close = false;
};

class SsdTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_heap_deinit();
    tzbsp_ce_driver_forget();
    tzbsp_ce_api_forget();
    tzbsp_keystore_reset();
    tzbsp_ssd_reset();
    tzbsp_test_debug_policy_flag(3);
    nw_ = std::make_unique<NormalWorld>();
    key_ = &crypto_test::GetTestRsaKey(2048);
    OpenKeystore();
  }

  // The SSD keystore, open in its region: the device maker's public key,
  // the RSA unwrapping key and the AES one, under the tags of a device
  // without secure boot.
  void OpenKeystore() {
    tzbsp_keystore_handle* h = tzbsp_keystore_ssd_handle();
    h->image = static_cast<uint8_t*>(phys_ptr(TZBSP_KEYSTORE_REGION, TZBSP_KEYSTORE_REGION_SIZE));
    std::memset(h->image, 0, TZBSP_KEYSTORE_REGION_SIZE);
    h->capacity = TZBSP_KEYSTORE_REGION_SIZE;
    h->name = "SSD";
    h->loaded = 0;
    ASSERT_EQ(tzbsp_keystore_create(h), 0);
    Bytes oem(294, 0);
    const Bytes n = Pad256(key_->n);
    std::copy(n.begin(), n.end(), oem.begin() + 33);
    const Bytes e = key_->e;
    ASSERT_LE(e.size(), 3u);
    std::copy(e.begin(), e.end(), oem.end() - e.size());
    Bytes rsa(560, 0);
    std::copy(n.begin(), n.end(), rsa.begin() + 38);  // byte 37 is 0
    const Bytes d = Pad256(key_->d);
    std::copy(d.begin(), d.end(), rsa.begin() + 304);  // byte 303 is 0
    uint32_t tag = 1;
    ASSERT_EQ(tzbsp_keystore_add_entry(h, oem.data(), oem.size(), kOemId.data(), &tag), 0);
    tag = 3;
    ASSERT_EQ(tzbsp_keystore_add_entry(h, rsa.data(), rsa.size(), kRsaIekId.data(), &tag), 0);
    tag = 5;
    ASSERT_EQ(tzbsp_keystore_add_entry(h, aes_key_.data(), 16, kAesIekId.data(), &tag), 0);
  }

  // The segment IV: the first half of SHA-256(seed || BE32(n)), by openssl.
  Bytes SegmentIv(uint32_t n) {
    Bytes in = seed_;
    for (int s = 24; s >= 0; s -= 8) in.push_back(static_cast<uint8_t>(n >> s));
    Bytes d = tool_.Run("dgst -sha256 -binary", in);
    d.resize(16);
    return d;
  }
  Bytes Encrypt(const Bytes& plain, const Bytes& key, const Bytes& iv) {
    return tool_.Run(
        "enc -aes-128-cbc -nopad -K " + crypto_test::ToHex(key) + " -iv " + crypto_test::ToHex(iv),
        plain);
  }

  // The metadata text of an image.
  std::string Metadata(const Wrapping& s) {
    const Bytes wrapped =
        s.aes_iek ? Encrypt(iek_, aes_key_, iek_iv_)
                  : tool_.Run("pkeyutl -encrypt -pubin -inkey " + key_->public_pem, iek_);
    std::string iek = El("IEK_ENC_ALGO", s.aes_iek ? "AES-128" : s.iek_algo) +
                      El("IEK_ENC_PADDING_TYPE", s.aes_iek ? "NULL" : s.iek_padding) +
                      El("IEK_ENC_PUB_KEY_ID", B64(tool_, s.aes_iek ? kAesIekId : kRsaIekId)) +
                      (s.aes_iek ? El("IEK_ENC_IV", B64(tool_, iek_iv_)) : "") +
                      El("IEK_CIPHER_VALUE", B64(tool_, wrapped));
    std::string sign =
        El("MD_SIGN",
           El("MD_VERSION", "1") + El("MFG_ID", "maker") + El("SW_VERSION", "7") +
               El("IMG_ENC_INFO",
                  El("IMG_ENC_ALGO", s.img_algo) + El("IMG_ENC_PADDING_TYPE", "NO_PAD") +
                      El("IMG_ENC_OPERATION_MODE", "CBC_MODE") +
                      El("IMG_ENC_IV", s.seed_b64.empty() ? B64(tool_, seed_) : s.seed_b64)) +
               El("IEK_ENC_INFO", iek) +
               El("MD_SIG_INFO", El("MD_SIG_DGST_ALGO", "SHA-256") + El("MD_SIG_ALGO", "RSA-2048") +
                                     El("MD_SIG_PADDING_TYPE", "PKCS#1-V1.5") +
                                     El("MD_SIG_OEM_PUB_KEY_ID", B64(tool_, kOemId))));
    // PKCS#1 v1.5 over the raw digest, no digest information.
    const Bytes digest = tool_.Run("dgst -sha256 -binary", Bytes(sign.begin(), sign.end()));
    const Bytes signature = tool_.Run("pkeyutl -sign -inkey " + key_->private_pem, digest);
    if (s.corrupt_signed) sign[sign.find("maker")] = 'M';
    std::string sig = El("MD_SIGNATURE", B64(tool_, signature));
    if (s.drop_signature_close) sig.resize(sig.size() - std::strlen("</MD_SIGNATURE>"));
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + El("SSD_METADATA", sign + sig);
  }

  // The wrapped image: metadata at offset `at`, then the payload at the next
  // 4-byte boundary; *payload_at gets that offset.
  Bytes Image(const Wrapping& s, const Bytes& payload, size_t* payload_at = nullptr,
              size_t at = 0) {
    const std::string md = Metadata(s);
    Bytes image(at, ' ');
    image.insert(image.end(), md.begin(), md.end());
    while (image.size() % 4 != 0) image.push_back(0);
    if (payload_at != nullptr) *payload_at = image.size();
    image.insert(image.end(), payload.begin(), payload.end());
    return image;
  }

  // SMC 0x2000708: its arguments from the fourth on travel in a normal-world
  // block of 32-bit words.
  uint64_t Fragment(uint64_t ctx, uint64_t segment, uint64_t last_image, uint64_t last, uint64_t at,
                    uint64_t n) {
    const uint32_t rest[3] = {static_cast<uint32_t>(last), static_cast<uint32_t>(n),
                              static_cast<uint32_t>(at)};
    normal_world::SmcAnswer a =
        nw_->Smc(0x02000708, {ctx, segment, last_image, nw_->Put(rest, sizeof(rest))});
    EXPECT_EQ(a.value, 0);
    return a.results[0];
  }

  std::unique_ptr<NormalWorld> nw_;
  const crypto_test::TestRsaKey* key_ = nullptr;
  Tool tool_;
  Bytes seed_ = Seq(16, 3), iek_ = Seq(16, 0x40), aes_key_ = Seq(16, 0x70), iek_iv_ = Seq(16, 9);
};

TEST_F(SsdTest, WholeImageDecryptsInPlaceAgainstTheReference) {
  for (bool aes : {false, true}) {
    // 100 bytes: 96 decrypt, the last 4 stay as they are.
    const Bytes plain = Seq(100, 0x11);
    Bytes cipher = Encrypt(Bytes(plain.begin(), plain.begin() + 96), iek_, SegmentIv(0));
    cipher.insert(cipher.end(), plain.begin() + 96, plain.end());
    Wrapping s;
    s.aes_iek = aes;
    size_t at = 0;
    const Bytes image = Image(s, cipher, &at);
    const uint64_t buffer = nw_->Put(image.data(), image.size());
    const uint64_t cells = nw_->Alloc(12);
    uint32_t length = static_cast<uint32_t>(image.size());
    std::memcpy(nw_->At(cells), &buffer, 8);
    std::memcpy(nw_->At(cells + 8), &length, 4);
    EXPECT_EQ(nw_->Smc(0x02000701, {cells, cells + 8}).value, 0) << aes;
    uint64_t address;
    std::memcpy(&address, nw_->At(cells), 8);
    std::memcpy(&length, nw_->At(cells + 8), 4);
    EXPECT_EQ(address, buffer + at);
    ASSERT_EQ(length, 100u);
    EXPECT_EQ(Bytes(nw_->At(address), nw_->At(address) + 100), plain) << aes;
  }
}

TEST_F(SsdTest, MetadataOutcomes) {
  Wrapping three_pads;
  three_pads.seed_b64 = "AAAAAAAAAAAAAAAAAAAAA===";
  Wrapping rsa_null;
  rsa_null.iek_padding = "NULL";
  Wrapping plain;
  plain.img_algo = "NULL";
  Wrapping corrupt;
  corrupt.corrupt_signed = true;
  Wrapping open_end;
  open_end.drop_signature_close = true;
  struct Case {
    const char* what;
    Wrapping wrapping;
    size_t at;  // offset of the declaration
    uint8_t code;
  } cases[] = {
      {"valid", Wrapping(), 0, 0},
      {"unaligned declaration", Wrapping(), 1, 3},
      {"no </MD_SIGNATURE>", open_end, 0, 6},
      {"payload not encrypted", plain, 0, 1},
      {"RSA without padding", rsa_null, 0, 7},
      {"three =", three_pads, 0, 7},
      {"signed text changed", corrupt, 0, 7},
  };
  for (const Case& c : cases) {
    size_t payload_at = 0;
    const Bytes image = Image(c.wrapping, Bytes(32, 0x5c), &payload_at, c.at);
    const uint64_t buffer = nw_->Put(image.data(), image.size());
    normal_world::SmcAnswer a = nw_->Smc(0x02000706, {image.size(), buffer});
    EXPECT_EQ(a.value, 0) << c.what;
    EXPECT_EQ(a.results[0] & 0xff, c.code) << c.what;
    if (c.code == 0 || c.code == 1) {
      EXPECT_EQ(a.results[1], buffer + payload_at) << c.what;
      EXPECT_EQ(a.results[0] >> 32, c.code == 0 ? 1u : 0u) << c.what;
    }
    if (c.code == 3) {
      EXPECT_EQ(a.results[1], buffer) << c.what;
    }
    if (c.code == 1) {
      EXPECT_EQ(Bytes(nw_->At(buffer + payload_at), nw_->At(buffer + payload_at) + 32),
                Bytes(32, 0x5c));
    }
    // A last fragment of the last image ends the context a valid parse left.
    Fragment(1, 0, 1, 1, nw_->Alloc(16), 16);
  }
  const std::string none = "no metadata here";
  EXPECT_EQ(nw_->Smc(0x02000706, {none.size(), nw_->Put(none.data(), none.size())}).results[0], 3u);
}

TEST_F(SsdTest, FragmentsAndSegments) {
  const Bytes plain = Seq(256, 0x21);
  const Bytes seg0 = Encrypt(plain, iek_, SegmentIv(0)), seg1 = Encrypt(plain, iek_, SegmentIv(1));
  const Bytes image = Image(Wrapping(), {});
  const uint64_t md = nw_->Put(image.data(), image.size());
  ASSERT_EQ(nw_->Smc(0x02000706, {image.size(), md}).results[0], 1ull << 32);
  EXPECT_EQ(nw_->Smc(0x02000706, {image.size(), md}).results[0] & 0xff, 4u) << "one at a time";

  EXPECT_EQ(Fragment(2, 0, 0, 0, nw_->Alloc(16), 16), 2u) << "another context id";
  const uint64_t a = nw_->Put(seg0.data(), seg0.size());
  EXPECT_EQ(Fragment(1, 0, 0, 0, a, 100), 3u) << "a continuation of 100 bytes";
  // Two fragments of segment 0, then segment 1 at once from its own IV.
  EXPECT_EQ(Fragment(1, 0, 0, 0, a, 160), 0u);
  EXPECT_EQ(Fragment(1, 0, 0, 1, a + 160, 96), 0u);
  EXPECT_EQ(Bytes(nw_->At(a), nw_->At(a) + 256), plain);
  const uint64_t b = nw_->Put(seg1.data(), seg1.size());
  EXPECT_EQ(Fragment(1, 1, 1, 1, b, 256), 0u);
  EXPECT_EQ(Bytes(nw_->At(b), nw_->At(b) + 256), plain);
  EXPECT_EQ(Fragment(1, 1, 0, 1, b, 16), 2u) << "the last image ended the context";
}

// The payload of an image whose metadata ends within 3 bytes of the buffer
// end starts past the buffer: refused, never decrypted with a wrapped length.
TEST_F(SsdTest, PayloadPastTheBufferEnd) {
  const std::string md = Metadata(Wrapping());
  ASSERT_NE(md.size() % 4, 0u) << "the fixture needs an unaligned metadata end";
  Bytes image(md.begin(), md.end());
  image.push_back(0x77);  // beyond the length handed in
  const uint64_t buffer = nw_->Put(image.data(), image.size());
  const uint64_t cells = nw_->Alloc(12);
  const uint32_t length = static_cast<uint32_t>(md.size());
  std::memcpy(nw_->At(cells), &buffer, 8);
  std::memcpy(nw_->At(cells + 8), &length, 4);
  // The dispatcher answers a failed handler with -2 and its result.
  normal_world::SmcAnswer a = nw_->Smc(0x02000701, {cells, cells + 8});
  EXPECT_EQ(a.value, -2);
  EXPECT_EQ(static_cast<int64_t>(a.results[0]), -1);
  EXPECT_EQ(nw_->At(buffer)[md.size()], 0x77);
  uint32_t after;
  std::memcpy(&after, nw_->At(cells + 8), 4);
  EXPECT_EQ(after, length);
}

TEST_F(SsdTest, Base64LineBreaksAndKeystoreSize) {
  // openssl's base64 breaks the 256-byte values over lines: the valid image
  // above decodes them; here a break inside the 16-byte seed.
  Wrapping broken;
  broken.seed_b64 = "AyA9WneUsc7r\nCCVCX3yZtg==";
  broken.img_algo = "NULL";
  const Bytes image = Image(broken, {});
  EXPECT_EQ(
      nw_->Smc(0x02000706, {image.size(), nw_->Put(image.data(), image.size())}).results[0] & 0xff,
      1u);
  const uint64_t ks = nw_->Alloc(807);
  EXPECT_EQ(nw_->Smc(0x02000705, {ks, 807}).results[0], 2u);
}

TEST_F(SsdTest, StatusBits) {
  uint8_t refused_bit[1];
  // The dispatcher answers a failed handler with -2 (and its result when
  // the handler keeps no result words of its own).
  normal_world::SmcAnswer refused = nw_->Smc(0x02000801, {11});
  EXPECT_EQ(refused.value, -2);
  EXPECT_EQ(static_cast<int64_t>(refused.results[0]), -4);
  EXPECT_EQ(nw_->Smc(0x02000802, {10}).results[0], 0u);
  EXPECT_EQ(nw_->Smc(0x02000801, {10}).value, 0);
  normal_world::SmcAnswer a = nw_->Smc(0x02000802, {10});
  EXPECT_EQ(a.value, 0);
  EXPECT_EQ(a.results[0], 1u);
  EXPECT_EQ(nw_->Smc(0x02000802, {9}).results[0], 0u);
  EXPECT_EQ(nw_->Smc(0x02000802, {11}).value, -2);
  EXPECT_EQ(tzbsp_read_status_bit(11, refused_bit, 1), -4);
  EXPECT_EQ(tzbsp_read_status_bit(10, refused_bit, 0), -16);
}

}  // namespace
